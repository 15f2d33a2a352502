#pragma once
// Where secrets live instead of the settings files: the desktop's keyring
// (qtkeychain over the Secret Service) when one runs, otherwise a file
// readable by the user alone (mode 0600) in a private folder (mode 0700).
// Values are also kept in memory for the run, so a keyring is asked at most
// once per name. Nothing here ever logs a value.
//
// Locking: m_lock guards every member; it nests inside StoreMutex() (the
// settings store calls in with that lock held). Keyring calls run a local
// event loop with a time-out, so a missing or stuck keyring never hangs the
// caller for long.

#include <QHash>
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

private:
    enum class Backend { Unknown, Keyring, File };

    SecretStore();
    // Called with m_lock held.
    Backend ChosenBackend();
    static bool KeyringServiceRunning();
    bool KeyringRead(const QString &name, QString &value, bool &found);
    bool KeyringWrite(const QString &name, const QString &value);
    bool FileRead(const QString &name, QString &value);
    bool FileWrite(const QString &name, const QString &value);
    bool EnsurePrivateFolder();

    std::recursive_mutex m_lock;
    Backend m_backend = Backend::Unknown; // guarded by m_lock
    QString m_folder;                     // guarded by m_lock
    QHash<QString, QString> m_cache;      // guarded by m_lock
};

} // namespace settings
