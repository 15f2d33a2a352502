#include "settings/SecretStore.h"

#include "Control/DebugLog.h"
#include "Control/SafeFile.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings {

namespace {

const char kService[] = "TolvaneQuillon";
const char kFileName[] = "secrets.json";
const char kSecretServiceName[] = "org.freedesktop.secrets";
// Long enough for an unlock prompt answered at once, short enough that a
// stuck keyring does not look like a hung program.
constexpr int kKeyringTimeoutMs = 10000;
constexpr int kBusQueryTimeoutMs = 1000;
std::atomic<void (*)()> g_backendWaitHook{nullptr};

// A handful of tokens; anything larger is not our file.
constexpr qint64 kMaxFileBytes = 1 << 20;

// Runs job to completion or time-out; true when it finished.
bool RunJob(QKeychain::Job &job)
{
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(kKeyringTimeoutMs, &loop, &QEventLoop::quit);
    job.start();
    if (!finished)
        loop.exec();
    return finished;
}

bool BusNameKnown(QDBusConnection &bus, const char *method, const QString &argument,
                  const QString &expect)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method);
    if (!argument.isEmpty())
        message << argument;
    const QDBusMessage reply = bus.call(message, QDBus::Block, kBusQueryTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const QVariant answer = reply.arguments().first();
    if (answer.typeId() == QMetaType::Bool)
        return answer.toBool();
    return answer.toStringList().contains(expect);
}

} // namespace

SecretStore &SecretStore::Instance()
{
    static SecretStore store;
    return store;
}

void SecretStore::SetBackendWaitHook(void (*hook)())
{
    g_backendWaitHook = hook;
}

SecretStore::SecretStore()
{
    m_folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
               "/TolvaneQuillon/private";
}

bool SecretStore::KeyringServiceRunning()
{
    if (!QCoreApplication::instance())
        return false;
    // Without a session bus there is no Secret Service; asking would only
    // wait for a time-out.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
        !QFileInfo::exists(QStringLiteral("/run/user/%1/bus").arg(getuid())))
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    return BusNameKnown(bus, "NameHasOwner", kSecretServiceName, {}) ||
           BusNameKnown(bus, "ListActivatableNames", {}, kSecretServiceName);
}

SecretStore::Backend SecretStore::ChosenBackend()
{
    if (m_backend == Backend::Unknown) {
        m_backend = KeyringServiceRunning() ? Backend::Keyring : Backend::File;
        DebugLog("SecretStore: secrets kept in %s",
                 m_backend == Backend::Keyring ? "the desktop keyring" : "a private file");
    }
    return m_backend;
}

void SecretStore::UseFileStore(const QString &folder)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_backend = Backend::File;
    m_folder = folder;
    m_cache.clear();
}

void SecretStore::ForgetCache()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_cache.clear();
}

QString SecretStore::FileStorePath()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_folder + "/" + kFileName;
}

bool SecretStore::UsesKeyring()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return ChosenBackend() == Backend::Keyring;
}

bool SecretStore::Read(const QString &name, QString &value)
{
    Backend backend;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        auto cached = m_cache.constFind(name);
        if (cached != m_cache.constEnd()) {
            value = *cached;
            return !value.isEmpty();
        }
        backend = ChosenBackend();
    }
    // The keyring is asked without m_lock: other threads keep reading the
    // values already known while it waits.
    if (void (*hook)() = g_backendWaitHook.load())
        hook();
    QString stored;
    bool found = false;
    bool keyringFailed = false;
    if (backend == Backend::Keyring)
        keyringFailed = !KeyringRead(name, stored, found);
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (keyringFailed && m_backend == Backend::Keyring) {
        DebugLog("SecretStore: keyring unavailable; using a private file from now on");
        m_backend = Backend::File;
    }
    if (!found && m_backend == Backend::File)
        found = FileRead(name, stored);
    // A value written meanwhile is newer than the one just read.
    auto cached = m_cache.constFind(name);
    if (cached == m_cache.constEnd())
        cached = m_cache.insert(name, found ? stored : QString());
    value = *cached;
    return !value.isEmpty();
}

bool SecretStore::Write(const QString &name, const QString &value)
{
    Backend backend;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_cache.insert(name, value);
        backend = ChosenBackend();
    }
    if (backend == Backend::Keyring && KeyringWrite(name, value))
        return true;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_backend == Backend::Keyring) {
        DebugLog("SecretStore: keyring unavailable; using a private file from now on");
        m_backend = Backend::File;
    }
    return FileWrite(name, value);
}

bool SecretStore::KeyringRead(const QString &name, QString &value, bool &found)
{
    QKeychain::ReadPasswordJob job(QString::fromLatin1(kService));
    job.setAutoDelete(false);
    job.setKey(name);
    if (!RunJob(job))
        return false;
    if (job.error() == QKeychain::EntryNotFound) {
        found = false;
        return true;
    }
    if (job.error() != QKeychain::NoError)
        return false;
    value = job.textData();
    found = true;
    return true;
}

bool SecretStore::KeyringWrite(const QString &name, const QString &value)
{
    if (value.isEmpty()) {
        QKeychain::DeletePasswordJob job(QString::fromLatin1(kService));
        job.setAutoDelete(false);
        job.setKey(name);
        return RunJob(job) && (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound);
    }
    QKeychain::WritePasswordJob job(QString::fromLatin1(kService));
    job.setAutoDelete(false);
    job.setKey(name);
    job.setTextData(value);
    return RunJob(job) && job.error() == QKeychain::NoError;
}

int SecretStore::OpenPrivateFolder(bool create)
{
    if (create)
        QDir().mkpath(QFileInfo(m_folder).absolutePath());
    // Opened without following a link, then checked and tightened through
    // the descriptor, so what is checked is what is used.
    QString why;
    bool narrowed = false;
    const int fd = ::OpenPrivateFolder(m_folder, &why, create, &narrowed);
    if (fd < 0) {
        if (errno != ENOENT)
            DebugLog("SecretStore: %s is not a folder that can be used (%s); not used", m_folder, why);
        return -1;
    }
    if (narrowed)
        DebugLog("SecretStore: %s was open to other users; closed", m_folder);
    return fd;
}

bool SecretStore::ReadFileStore(QJsonObject &all)
{
    const int dir = OpenPrivateFolder(false);
    if (dir < 0)
        return false;
    const int fd = ::openat(dir, kFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir);
    if (fd < 0) {
        if (errno != ENOENT)
            DebugLog("SecretStore: %s/%s cannot be read safely (%s); ignored", m_folder,
                     QString::fromLatin1(kFileName), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st {};
    bool usable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
                  st.st_size <= kMaxFileBytes;
    if (!usable) {
        DebugLog("SecretStore: %s/%s is not a file of this user; ignored", m_folder,
                 QString::fromLatin1(kFileName));
    } else if ((st.st_mode & 077) != 0) {
        if (::fchmod(fd, 0600) == 0) {
            DebugLog("SecretStore: %s/%s was readable by other users; closed", m_folder,
                     QString::fromLatin1(kFileName));
        } else {
            DebugLog("SecretStore: %s/%s is readable by other users and cannot be closed; ignored",
                     m_folder, QString::fromLatin1(kFileName));
            usable = false;
        }
    }
    QByteArray bytes;
    if (usable) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                usable = n == 0;
                break;
            }
            bytes.append(buffer, n);
            if (bytes.size() > kMaxFileBytes) {
                usable = false;
                break;
            }
        }
    }
    ::close(fd);
    if (usable)
        all = QJsonDocument::fromJson(bytes).object();
    return usable;
}

bool SecretStore::FileRead(const QString &name, QString &value)
{
    QJsonObject all;
    if (!ReadFileStore(all) || !all.contains(name))
        return false;
    value = all.value(name).toString();
    return true;
}

bool SecretStore::FileWrite(const QString &name, const QString &value)
{
    const int dir = OpenPrivateFolder(true);
    if (dir < 0) {
        DebugLog("SecretStore: private folder %s cannot be used; secret kept for this run only",
                 m_folder);
        return false;
    }
    ::close(dir);
    const QString path = m_folder + "/" + kFileName;
    QJsonObject all;
    ReadFileStore(all);
    if (value.isEmpty())
        all.remove(name);
    else
        all.insert(name, value);
    QString error;
    if (!WriteFileReplacing(path, QJsonDocument(all).toJson(QJsonDocument::Compact), 0600, &error)) {
        DebugLog("SecretStore: cannot write %s: %s; secret kept for this run only", path, error);
        return false;
    }
    return true;
}

} // namespace settings
