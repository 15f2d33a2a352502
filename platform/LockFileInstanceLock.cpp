// QLockFile form of InstanceLock.
#include "platform/InstanceLock.h"

#include "Control/DebugLog.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kLockName[] = "tolvane-quillon.lock";

// A folder we made ourselves in the shared temporary folder: refuse a link,
// a file, or a folder someone else owns or can enter.
bool IsPrivateDir(const QByteArray &path)
{
    struct stat st;
    if (lstat(path.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

} // namespace

InstanceLock::InstanceLock(const QString &lockDir)
{
    const QString dir = lockDir.isEmpty() ? defaultLockDir() : lockDir;
    if (!dir.isEmpty())
        m_path = dir + QLatin1Char('/') + QLatin1String(kLockName);
}

InstanceLock::~InstanceLock() = default;

QString InstanceLock::defaultLockDir()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (!runtime.isEmpty())
            return runtime;
    }
    const QString dir = QDir::tempPath() + QLatin1String("/tolvane-quillon-") + QString::number(getuid());
    const QByteArray native = QFile::encodeName(dir);
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        DebugLog("InstanceLock: cannot create %s", dir);
        return QString();
    }
    if (!IsPrivateDir(native)) {
        DebugLog("InstanceLock: %s is not a private folder of this user", dir);
        return QString();
    }
    return dir;
}

InstanceLock::Result InstanceLock::tryAcquire()
{
    if (m_lock && m_lock->isLocked())
        return Acquired;
    if (m_path.isEmpty())
        return Failed;
    m_lock = std::make_unique<QLockFile>(m_path);
    // Only a dead owner makes the file stale, never its age: a copy that has
    // run for days still holds it.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return Acquired;
    const QLockFile::LockError error = m_lock->error();
    m_lock.reset();
    if (error == QLockFile::LockFailedError)
        return HeldByOther;
    DebugLog("InstanceLock: cannot create the lock file %s", m_path);
    return Failed;
}
