#include "settings/SecretStore.h"

#include "Control/DebugLog.h"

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
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include <qt6keychain/keychain.h>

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
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    auto cached = m_cache.constFind(name);
    if (cached != m_cache.constEnd()) {
        value = *cached;
        return !value.isEmpty();
    }
    QString stored;
    bool found = false;
    if (ChosenBackend() == Backend::Keyring) {
        if (!KeyringRead(name, stored, found)) {
            DebugLog("SecretStore: keyring unavailable; using a private file from now on");
            m_backend = Backend::File;
        }
    }
    if (!found && m_backend == Backend::File)
        found = FileRead(name, stored);
    m_cache.insert(name, found ? stored : QString());
    value = found ? stored : QString();
    return !value.isEmpty();
}

bool SecretStore::Write(const QString &name, const QString &value)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_cache.insert(name, value);
    if (ChosenBackend() == Backend::Keyring) {
        if (KeyringWrite(name, value))
            return true;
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

bool SecretStore::EnsurePrivateFolder()
{
    if (!QDir().mkpath(m_folder))
        return false;
    const QFileInfo info(m_folder);
    // A folder that is a link or belongs to someone else is not private.
    if (info.isSymLink() || info.ownerId() != getuid())
        return false;
    return ::chmod(QFile::encodeName(m_folder).constData(), 0700) == 0;
}

bool SecretStore::FileRead(const QString &name, QString &value)
{
    QFile file(m_folder + "/" + kFileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonObject all = QJsonDocument::fromJson(file.readAll()).object();
    if (!all.contains(name))
        return false;
    value = all.value(name).toString();
    return true;
}

bool SecretStore::FileWrite(const QString &name, const QString &value)
{
    if (!EnsurePrivateFolder()) {
        DebugLog("SecretStore: private folder %s cannot be used; secret kept for this run only",
                 m_folder);
        return false;
    }
    const QString path = m_folder + "/" + kFileName;
    QJsonObject all;
    {
        QFile old(path);
        if (old.open(QIODevice::ReadOnly))
            all = QJsonDocument::fromJson(old.readAll()).object();
    }
    if (value.isEmpty())
        all.remove(name);
    else
        all.insert(name, value);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        DebugLog("SecretStore: cannot write %s; secret kept for this run only", path);
        return false;
    }
    file.write(QJsonDocument(all).toJson(QJsonDocument::Compact));
    if (!file.commit()) {
        DebugLog("SecretStore: cannot write %s; secret kept for this run only", path);
        return false;
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    return true;
}

} // namespace settings
