/*
 * Opens a folder path one component at a time from the root, each step relative to the previous
 * descriptor, so no step follows a link. Folders above the tail get ownership and write checks,
 * and the tail folders are handed to MakeOpenFolderPrivate. OpenPrivatePath answers the last
 * descriptor; MakePrivatePath only makes and checks the path, then closes it.
 */
#include "crash/CrashPrivateFolder.h"

#include "Control/SafeFile.h"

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

// Checks a folder reached on the way and, for the private tail, narrows it.
bool FolderIsSafe(int fd, bool privateTail, const QByteArray &name, QString *why)
{
    struct stat st;
    // A failing fstat and a non-folder are refused alike; the reason names the path walked so far.
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetWhy(why, QString::fromLocal8Bit(name) + QStringLiteral(": not a folder"));
        return false;
    }
    if (privateTail) {
        QString reason;
        if (MakeOpenFolderPrivate(fd, &reason))
            return true;
        SetWhy(why, QString::fromLocal8Bit(name) + QStringLiteral(": ") + reason);
        return false;
    }
    // Above the private tail, a folder must belong to root or to the effective user.
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        SetWhy(why, QString::fromLocal8Bit(name) + QStringLiteral(": owned by another user"));
        return false;
    }
    const bool sticky = (st.st_mode & S_ISVTX) != 0;
    const bool othersWrite = (st.st_mode & 002) != 0;
    // Group write counts only when the folder's group is not the effective group. A sticky folder,
    // such as the shared temporary one, passes despite its write bits.
    const bool groupWrite = (st.st_mode & 020) != 0 && st.st_gid != ::getegid();
    if ((othersWrite || groupWrite) && !sticky) {
        SetWhy(why, QString::fromLocal8Bit(name) + QStringLiteral(": others can change it"));
        return false;
    }
    return true;
}

} // namespace

int OpenPrivatePath(const QString &path, int privateLevels, QString *why)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The walk starts at the root, so the path is made absolute and cleaned first. A path of "/"
    // alone answers the root descriptor with no check.
    int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        SetWhy(why, QStringLiteral("cannot open /: ") + ErrnoText());
        return -1;
    }
    QByteArray walked;
    for (int i = 0; i < parts.size(); ++i) {
        const QByteArray name = QFile::encodeName(parts.at(i));
        walked += '/' + name;
        QString reason;
        // The previous descriptor is closed right after this call, so at most one descriptor is
        // held at a time.
        const int next = OpenFolderAt(fd, name, true, 0700, false, &reason);
        ::close(fd);
        if (next < 0) {
            SetWhy(why, QString::fromLocal8Bit(walked) + QStringLiteral(": ") + reason);
            return -1;
        }
        fd = next;
        // With three parts and privateLevels 1, only i = 2 satisfies 2 >= 3 - 1 and is narrowed;
        // the earlier folders get the ownership checks.
        if (!FolderIsSafe(fd, i >= parts.size() - privateLevels, walked, why)) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

bool MakePrivatePath(const QString &path, QString *why)
{
    const int fd = OpenPrivatePath(path, 1, why);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace BreakpadQt
