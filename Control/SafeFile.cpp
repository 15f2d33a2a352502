/*
 * Writes a file through a temporary sibling that is renamed over the target only after every
 * write, the sync and the close have succeeded. It also removes such temporaries left by a killed
 * process, and opens folders without following links while refusing folders the effective user
 * does not own. WriteFileReplacing picks the new file's mode through ModeFor, which falls back on
 * the umask; OpenPrivateFolder is OpenFolderAt followed by MakeOpenFolderPrivate.
 */
#include "Control/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Marks the temporary files of a replacement, so the clean-up after a kill
// knows them from anything a user keeps beside the target.
constexpr char kReplacingInfix[] = ".quillon-saving-";

// Parses the "Umask:" line of /proc/self/status as octal, so "0022" gives 022; when the file or
// the line cannot be read, 022 is assumed.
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

// An explicit mode keeps its permission, set-id and sticky bits. Otherwise an existing regular
// file's bits are copied; lstat means a link at the target is not followed and gets the default.
// The default is 0666 less the umask, so 0644 under umask 022.
mode_t ModeFor(const QByteArray &target, int mode)
{
    if (mode >= 0)
        return mode_t(mode) & 07777;
    struct stat st {};
    if (::lstat(target.constData(), &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 07777;
    return 0666 & ~CurrentUmask();
}

// Always returns false, so callers can return it directly; error may be null.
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
    QByteArray temp = target + kReplacingInfix + "XXXXXX";
    // mkostemp replaces the six X with unique characters and creates the file exclusively with
    // mode 0600; fchmod then sets the final mode before any byte is written.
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
        // A zero-byte write counts as a full disk, so the loop cannot spin forever.
        if (n <= 0)
            return abandon("write", n < 0 ? errno : ENOSPC);
        p += n;
        left -= size_t(n);
    }
    // Some file systems report a full disk only when the data reaches it.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        return abandon("sync", errno);
    // The descriptor is released even when close fails, so this path unlinks directly instead of
    // calling abandon, which would close fd a second time.
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temp.constData());
        return Fail(error, "close", code);
    }
    if (beforeRename)
        beforeRename();
    // The temporary lies in the target's folder, so rename replaces the target in one step:
    // readers see either the old file or the complete new one.
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int code = errno;
        ::unlink(temp.constData());
        return Fail(error, "rename", code);
    }
    return true;
}

QStringList RemoveReplacingLeftovers(const QString &folder, const QString &targetSuffix)
{
    // The save's own infix and mkostemp's six characters after the target's
    // name. Older saves put only a full stop before the six: such a name
    // cannot be told from a user's "quillon_global.xml.backup", so those stay.
    const QRegularExpression temporary(QStringLiteral("^.+") + QRegularExpression::escape(targetSuffix) +
                                       QRegularExpression::escape(QString::fromLatin1(kReplacingInfix)) +
                                       QStringLiteral("[A-Za-z0-9]{6}$"));
    QStringList removed;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString &name : names) {
        // With targetSuffix ".xml", "a.xml.quillon-saving-Ab12Cd" matches, while "a.xml.Ab12Cd"
        // and "a.xml.quillon-saving-Ab12" do not.
        if (!temporary.match(name).hasMatch())
            continue;
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
        struct stat st {};
        // lstat means a link with a matching name is skipped rather than judged by what it points
        // to; files of other users are left alone too.
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (::unlink(path.constData()) == 0)
            removed << name;
    }
    return removed;
}

namespace {

void SetWhy(QString *why, const QString &text)
{
    if (why)
        *why = text;
}

} // namespace

// errno is set on every failure (ENOTDIR, EPERM or fchmod's own) so that callers can pass it on.
// The mode changes only when group or other bits are set: 0755 becomes 0700, and narrowed reports
// true.
bool MakeOpenFolderPrivate(int fd, QString *why, bool *narrowed)
{
    if (narrowed)
        *narrowed = false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetWhy(why, QStringLiteral("not a folder"));
        errno = ENOTDIR;
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        SetWhy(why, QStringLiteral("owned by another user"));
        errno = EPERM;
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        if (::fchmod(fd, 0700) != 0) {
            const int code = errno;
            SetWhy(why, QStringLiteral("cannot make private: ") + QString::fromLocal8Bit(std::strerror(code)));
            errno = code;
            return false;
        }
        if (narrowed)
            *narrowed = true;
    }
    return true;
}

int OpenFolderAt(int dirFd, const QByteArray &name, bool create, mode_t mode, bool ownOnly, QString *why)
{
    // EEXIST is accepted so that an existing entry is opened instead; openat below decides whether
    // it is a folder.
    if (create && ::mkdirat(dirFd, name.constData(), mode) != 0 && errno != EEXIST) {
        const int code = errno;
        SetWhy(why, QStringLiteral("cannot create: ") + QString::fromLocal8Bit(std::strerror(code)));
        errno = code;
        return -1;
    }
    // O_NOFOLLOW makes a link at name fail with ELOOP, and O_DIRECTORY makes anything but a folder
    // fail with ENOTDIR; both are reported as "not a folder (a link?)".
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        SetWhy(why, code == ELOOP || code == ENOTDIR ? QStringLiteral("not a folder (a link?)")
                                                     : QStringLiteral("cannot open: ") +
                                                           QString::fromLocal8Bit(std::strerror(code)));
        errno = code;
        return -1;
    }
    struct stat st {};
    if (ownOnly && (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid())) {
        ::close(fd);
        SetWhy(why, QStringLiteral("belongs to another user"));
        errno = EPERM;
        return -1;
    }
    return fd;
}

int OpenPrivateFolder(const QString &path, QString *why, bool create, bool *narrowed)
{
    // ownOnly is false because MakeOpenFolderPrivate checks the owner itself; its errno is saved
    // across the close, which may change it.
    const int fd = OpenFolderAt(AT_FDCWD, QFile::encodeName(path), create, 0700, false, why);
    if (fd < 0)
        return -1;
    if (!MakeOpenFolderPrivate(fd, why, narrowed)) {
        const int code = errno;
        ::close(fd);
        errno = code;
        return -1;
    }
    return fd;
}
