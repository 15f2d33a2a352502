#pragma once
// Where secrets live instead of the settings files: the desktop's keyring
// (qtkeychain over the Secret Service) when one runs, otherwise a file
// readable by the user alone (mode 0600) in a private folder (mode 0700).
// Values are also kept in memory for the run, so a keyring is asked at most
// once per name. Nothing here ever logs a value.
//
// The private file and its folder are trusted only when they belong to the
// user, are not links and are closed to others (loose modes are tightened,
// logged); the same checks hold for reading and writing. The file is
// replaced atomically and never through a link.
//
// Locking: m_lock guards every member; it nests inside StoreMutex() when a
// caller holds that. Keyring calls run a local event loop with a time-out
// and without m_lock, so a missing or stuck keyring never hangs the caller
// for long nor holds up other threads; call them without StoreMutex() held.

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <mutex>

namespace settings {

class SecretStore
{
public:
    static SecretStore &Instance();

    // True and the value when name holds a non-empty secret.
    bool Read(const QString &name, QString &value);
    // Stores value under name (an empty value removes it). The value is kept
    // in memory in any case; false when it could not be stored durably.
    bool Write(const QString &name, const QString &value);

    // Uses the file store in folder from now on (tests and headless runs).
    void UseFileStore(const QString &folder);
    // Drops the in-memory copies so the next reads go to the backend.
    void ForgetCache();
    // The file of the file store (used or not).
    QString FileStorePath();
    bool UsesKeyring();

    // Test seam: runs on the reading thread just before a backend is asked
    // for a value not in memory, without any lock of the store held (where a
    // keyring would wait). Null in the program.
    static void SetBackendWaitHook(void (*hook)());

private:
    enum class Backend { Unknown, Keyring, File };

    SecretStore();
    // Called with m_lock held.
    Backend ChosenBackend();
    static bool KeyringServiceRunning();
    bool KeyringRead(const QString &name, QString &value, bool &found);
    bool KeyringWrite(const QString &name, const QString &value);
    // The file store; called with m_lock held.
    bool FileRead(const QString &name, QString &value);
    bool FileWrite(const QString &name, const QString &value);
    // The whole file when it passes the checks; false otherwise (logged
    // unless it is just missing).
    bool ReadFileStore(QJsonObject &all);
    // A descriptor of the checked private folder (made when create is set
    // and it is missing), or -1 (logged).
    int OpenPrivateFolder(bool create);

    std::recursive_mutex m_lock;
    Backend m_backend = Backend::Unknown; // guarded by m_lock
    QString m_folder;                     // guarded by m_lock
    QHash<QString, QString> m_cache;      // guarded by m_lock
};

} // namespace settings
