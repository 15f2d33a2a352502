#pragma once
// One running copy per user: a lock file that the first copy holds while it
// runs. A copy that crashed leaves a stale file, which the next start
// recognises (its process is gone) and takes over.
//
// Threads: main thread.

#include <QString>
#include <memory>

class QLockFile;

class InstanceLock
{
public:
    // lockDir: the folder of the lock file (empty: the per-user runtime
    // folder, XDG_RUNTIME_DIR, else a private folder of our own).
    explicit InstanceLock(const QString &lockDir = QString());
    ~InstanceLock(); // releases the lock when held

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
    std::unique_ptr<QLockFile> m_lock;
};
