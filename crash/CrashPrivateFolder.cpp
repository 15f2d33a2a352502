#include "crash/CrashPrivateFolder.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BreakpadQt {

namespace {

void SetWhy(QString *why, const QString &text)
{
    if (why)
        *why = text;
}

QString ErrnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

int OpenPrivateFolder(const QString &path, QString *why)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        SetWhy(why, QStringLiteral("cannot create: ") + ErrnoText());
        return -1;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        SetWhy(why, errno == ELOOP || errno == ENOTDIR ? QStringLiteral("not a folder (a link?)")
                                                       : QStringLiteral("cannot open: ") + ErrnoText());
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetWhy(why, QStringLiteral("not a folder"));
        ::close(fd);
        return -1;
    }
    if (st.st_uid != ::geteuid()) {
        SetWhy(why, QStringLiteral("owned by another user"));
        ::close(fd);
        return -1;
    }
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        SetWhy(why, QStringLiteral("cannot make private: ") + ErrnoText());
        ::close(fd);
        return -1;
    }
    return fd;
}

bool MakePrivateFolder(const QString &path, QString *why)
{
    const int fd = OpenPrivateFolder(path, why);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool ParentIsSafe(const QString &path, QString *why)
{
    const QString parent = QFileInfo(QDir::cleanPath(path)).absolutePath();
    struct stat st;
    if (::stat(QFile::encodeName(parent).constData(), &st) != 0) {
        SetWhy(why, QStringLiteral("parent folder missing: ") + ErrnoText());
        return false;
    }
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        SetWhy(why, QStringLiteral("parent folder owned by another user"));
        return false;
    }
    if ((st.st_mode & 022) != 0) {
        SetWhy(why, QStringLiteral("parent folder writable by others"));
        return false;
    }
    return true;
}

} // namespace BreakpadQt
