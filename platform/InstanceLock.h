#pragma once
// One running copy per settings folder: the kernel's exclusive flock on the
// hidden file ".tolvane-quillon.lock" in that folder, held while the copy
// runs. The kernel drops it when the process ends however it ends, so a
// file left by a copy that crashed, empty or garbled included, is taken
// over by the next start.
//
// Threads: main thread.

#include <QString>

class InstanceLock
{
public:
    // lockDir: the folder of the lock file, the settings folder in the
    // program, so that one place counts whatever the environment (empty:
    // the per-user runtime folder, XDG_RUNTIME_DIR, else a private folder of
    // our own).
    explicit InstanceLock(const QString &lockDir = QString());
    ~InstanceLock(); // releases the lock when held
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    enum Result { Acquired, HeldByOther, Failed };

    // Tries once, without waiting. Failed (with a log line) when the lock
    // file cannot be made at all.
    Result tryAcquire();

    QString lockPath() const { return m_path; }

    // The per-user folder for the lock: the runtime folder, or when the
    // session has none, "<temp>/tolvane-quillon-<uid>" created with mode
    // 0700 and accepted only when it is a real folder owned by us with no
    // access for others. Empty when neither can be had.
    static QString defaultLockDir();

private:
    QString m_path;
    int m_fd = -1; // holds the flock while open
};
