// The one opener of private folders: what it makes, what it narrows and what
// it refuses (a link, a file, a folder of another user).

#include "Control/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t ModeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(PrivateFolder, MakesNarrowsAndRefuses)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString own = tmp.filePath(QStringLiteral("own"));
    // A folder of another user: as root one made and given away, else the
    // root folder, which root owns.
    QString foreign = QStringLiteral("/");
    if (::geteuid() == 0) {
        foreign = tmp.filePath(QStringLiteral("foreign"));
        ASSERT_EQ(::mkdir(QFile::encodeName(foreign).constData(), 0700), 0);
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    }

    struct Case
    {
        const char *name;
        std::function<QString()> plant; // makes what lies at the path, answers the path
        bool create;
        bool opened;
        bool narrowed;
        const char *why;
    };
    const Case cases[] = {
        {"missing folder is made", [&] { return tmp.filePath(QStringLiteral("new")); }, true, true, false, ""},
        {"missing folder without create", [&] { return tmp.filePath(QStringLiteral("absent")); }, false, false, false,
         "cannot open"},
        {"own private folder", [&] {
             QDir().mkpath(own);
             ::chmod(QFile::encodeName(own).constData(), 0700);
             return own;
         }, true, true, false, ""},
        {"own folder open to others is narrowed", [&] {
             ::chmod(QFile::encodeName(own).constData(), 0755);
             return own;
         }, true, true, true, ""},
        {"a link to an own folder", [&] {
             const QString link = tmp.filePath(QStringLiteral("link"));
             QFile::link(own, link);
             return link;
         }, true, false, false, "not a folder (a link?)"},
        {"a file", [&] {
             const QString file = tmp.filePath(QStringLiteral("file"));
             QFile f(file);
             f.open(QIODevice::WriteOnly);
             return file;
         }, true, false, false, "not a folder (a link?)"},
        {"a folder of another user", [&] { return foreign; }, true, false, false, "owned by another user"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.plant();
        QString why;
        bool narrowed = false;
        errno = 0;
        const int fd = OpenPrivateFolder(path, &why, c.create, &narrowed);
        const int code = errno;
        EXPECT_EQ(c.opened, fd >= 0) << why.toStdString();
        if (c.opened)
            EXPECT_TRUE(why.isEmpty()) << why.toStdString();
        else
            EXPECT_TRUE(why.startsWith(QLatin1String(c.why))) << why.toStdString();
        if (fd >= 0) {
            EXPECT_EQ(ModeOf(path), mode_t(0700));
            EXPECT_EQ(narrowed, c.narrowed);
            ::close(fd);
        } else if (!c.create) {
            EXPECT_EQ(code, ENOENT);
        }
    }
}

} // namespace
