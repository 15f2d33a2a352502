// The one opener of private folders: what it makes, what it narrows and what
// it refuses (a link, a file, a folder of another user).

#include "Control/SafeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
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

void ExitBeforeRename()
{
    _exit(42);
}

// A kill between writing a settings file's new content and the rename used
// to leave its temporary file behind for good; the next start removes
// exactly those and nothing that merely looks alike. Regression: a user's
// "quillon_global.xml.backup" was taken for one and deleted.
TEST(ReplacingLeftovers, OnlyTheTemporaryFilesOfTheTargetsGo)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString folder = tmp.path();
    const QString outside = tmp.filePath(QStringLiteral("sub/kept.txt"));
    ASSERT_TRUE(QDir().mkpath(tmp.filePath(QStringLiteral("sub"))));
    auto file = [&](const QString &name) {
        QFile f(folder + QLatin1Char('/') + name);
        return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
    };
    ASSERT_TRUE(file(QStringLiteral("sub/kept.txt")));

    // The real thing: a save killed before its rename.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QString error;
        WriteFileReplacing(folder + QStringLiteral("/quillon_global.xml"), "<settings/>", kKeepFileMode, &error,
                           &ExitBeforeRename);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42);
    const QStringList killed = QDir(folder).entryList({QStringLiteral("quillon_global.xml.*")}, QDir::Files);
    ASSERT_EQ(killed.size(), 1) << killed.join(' ').toStdString();

    struct Case
    {
        const char *name;
        QString file;
        std::function<bool()> plant;
        bool removed;
    };
    auto plain = [&](const char *name) { return [&, name] { return file(QString::fromLatin1(name)); }; };
    const Case cases[] = {
        {"left by the killed save", killed.first(), [] { return true; }, true},
        {"another settings file's", QStringLiteral("level_hd.xml.quillon-saving-Ab12Cd"),
         plain("level_hd.xml.quillon-saving-Ab12Cd"), true},
        {"the settings file itself", QStringLiteral("level_high.xml"), plain("level_high.xml"), false},
        {"a backup", QStringLiteral("level_high.xml.bak"), plain("level_high.xml.bak"), false},
        {"a numbered backup", QStringLiteral("level_high.xml.bak.1"), plain("level_high.xml.bak.1"), false},
        // A user's copies with six letters or digits after the name.
        {"a user's backup", QStringLiteral("quillon_global.xml.backup"), plain("quillon_global.xml.backup"), false},
        {"a user's copy before a change", QStringLiteral("level_hd.xml.before"), plain("level_hd.xml.before"), false},
        {"a user's versioned copy", QStringLiteral("notes.xml.2024v1"), plain("notes.xml.2024v1"), false},
        // What a save of an older version left: not told from a user's copy.
        {"an older save's", QStringLiteral("level_hd.xml.Ab12Cd"), plain("level_hd.xml.Ab12Cd"), false},
        {"five characters", QStringLiteral("level_high.xml.quillon-saving-Ab12C"),
         plain("level_high.xml.quillon-saving-Ab12C"), false},
        {"seven characters", QStringLiteral("level_high.xml.quillon-saving-Ab12Cde"),
         plain("level_high.xml.quillon-saving-Ab12Cde"), false},
        {"not a settings file's", QStringLiteral("systeminfo.log.quillon-saving-Ab12Cd"),
         plain("systeminfo.log.quillon-saving-Ab12Cd"), false},
        {"no name before the suffix", QStringLiteral(".xml.quillon-saving-Ab12Cd"), plain(".xml.quillon-saving-Ab12Cd"),
         false},
        {"a link", QStringLiteral("link.xml.quillon-saving-Ab12Cd"),
         [&] { return QFile::link(outside, folder + QStringLiteral("/link.xml.quillon-saving-Ab12Cd")); }, false},
        {"a folder", QStringLiteral("dir.xml.quillon-saving-Ab12Cd"),
         [&] { return QDir().mkpath(folder + QStringLiteral("/dir.xml.quillon-saving-Ab12Cd")); }, false},
        {"a FIFO", QStringLiteral("fifo.xml.quillon-saving-Ab12Cd"),
         [&] { return ::mkfifo(QFile::encodeName(folder + QStringLiteral("/fifo.xml.quillon-saving-Ab12Cd")).constData(),
                               0600) == 0; },
         false},
        {"in a folder below", QStringLiteral("sub/inner.xml.quillon-saving-Ab12Cd"), plain("sub/inner.xml.quillon-saving-Ab12Cd"), false},
        {"another user's", QStringLiteral("foreign.xml.quillon-saving-Ab12Cd"),
         [&] {
             // As root the file is given away; elsewhere there is no other
             // user to give it to and the row checks a file of our own.
             return file(QStringLiteral("foreign.xml.quillon-saving-Ab12Cd")) &&
                    (::geteuid() != 0 ||
                     ::chown(QFile::encodeName(folder + QStringLiteral("/foreign.xml.quillon-saving-Ab12Cd")).constData(), 65534,
                             65534) == 0);
         },
         ::geteuid() != 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.plant());
    }
    const QStringList removed = RemoveReplacingLeftovers(folder, QStringLiteral(".xml"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QFileInfo info(folder + QLatin1Char('/') + c.file);
        EXPECT_EQ(c.removed, !info.exists() && !info.isSymLink());
        EXPECT_EQ(c.removed, removed.contains(c.file));
    }
    EXPECT_TRUE(QFile::exists(outside));
}

} // namespace
