#include "Control/SafeFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t CurrentUmask()
{
    // Read, not set and reset: another thread may be creating files now.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777);
            }
        }
    }
    return 022;
}

mode_t ModeFor(const QByteArray &target, int mode)
{
    if (mode >= 0)
        return mode_t(mode) & 07777;
    struct stat st {};
    if (::lstat(target.constData(), &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 07777;
    return 0666 & ~CurrentUmask();
}

bool Fail(QString *error, const char *step, int code)
{
    if (error)
        *error = QString::fromLatin1(step) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code));
    return false;
}

} // namespace

bool WriteFileReplacing(const QString &path, const QByteArray &bytes, int mode, QString *error,
                        void (*beforeRename)())
{
    const QByteArray target = QFile::encodeName(path);
    QByteArray temp = target + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return Fail(error, "create", errno);
    auto abandon = [&](const char *step, int code) {
        ::close(fd);
        ::unlink(temp.constData());
        return Fail(error, step, code);
    };
    if (::fchmod(fd, ModeFor(target, mode)) != 0)
        return abandon("chmod", errno);
    const char *p = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return abandon("write", n < 0 ? errno : ENOSPC);
        p += n;
        left -= size_t(n);
    }
    // Some file systems report a full disk only when the data reaches it.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        return abandon("sync", errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temp.constData());
        return Fail(error, "close", code);
    }
    if (beforeRename)
        beforeRename();
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int code = errno;
        ::unlink(temp.constData());
        return Fail(error, "rename", code);
    }
    return true;
}
