// Lock-file form of InstanceLock: the kernel's flock on a file, which goes
// with the process that holds it, whatever the file says.
#include "platform/InstanceLock.h"

#include "Control/DebugLog.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kLockName[] = ".tolvane-quillon.lock";

// A folder we made ourselves in the shared temporary folder: refuse a link,
// a file, or a folder someone else owns or can enter. Ours means the
// effective user's, as for OpenPrivateFolder (Control/SafeFile.h); unlike
// there a folder others can enter is refused, not narrowed: this program
// makes the lock's folder 0700, so one that is not was not made by it.
bool IsPrivateDir(const QByteArray &path)
{
    struct stat st;
    if (lstat(path.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

} // namespace

InstanceLock::InstanceLock(const QString &lockDir)
{
    const QString dir = lockDir.isEmpty() ? defaultLockDir() : lockDir;
    if (!dir.isEmpty())
        m_path = dir + QLatin1Char('/') + QLatin1String(kLockName);
}

InstanceLock::~InstanceLock()
{
    // The file stays: removing it would let a copy that opened it just now
    // lock an unlinked file while a third creates a new one.
    if (m_fd >= 0)
        ::close(m_fd);
}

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
    if (m_fd >= 0)
        return Acquired;
    if (m_path.isEmpty())
        return Failed;
    // The settings folder may not exist yet on a first start.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const QByteArray path = QFile::encodeName(m_path);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        DebugLog("InstanceLock: cannot create the lock file %s: %s", m_path,
                 QString::fromLocal8Bit(std::strerror(errno)));
        return Failed;
    }
    // Only a running owner holds the kernel lock; an empty or garbled file
    // left by a copy that died is simply taken over.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        ::close(fd);
        if (code == EWOULDBLOCK)
            return HeldByOther;
        DebugLog("InstanceLock: cannot lock %s: %s", m_path, QString::fromLocal8Bit(std::strerror(code)));
        return Failed;
    }
    // For a person looking at the file; the lock does not depend on it.
    const QByteArray owner = QByteArray::number(qint64(::getpid())) + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, owner.constData(), size_t(owner.size()), 0) != owner.size())
        DebugLog("InstanceLock: %s holds the lock but not its owner's name", m_path);
    m_fd = fd;
    return Acquired;
}
