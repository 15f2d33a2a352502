/*
 * Tests LoginItems, which keeps one autostart desktop entry under a given config folder for a
 * given program path. add() writes the entry, remove() deletes it only when it is this program's,
 * and indexOf() gives 0 for an enabled entry of its own and -1 otherwise. execLine() turns the
 * program path into the quoted Exec value, or an empty text when the path cannot be written. The
 * last test runs the write on each full-disk setup from ForEachFullDisk.
 */
#include "platform/LoginItems.h"

#include "support/FullDisk.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

// A missing or unreadable file reads as empty, so a before-and-after comparison still works once
// the entry is gone.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(LoginItems, AddWritesAnAutostartEntryAndRemoveDeletesIt)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    LoginItems items(config.path(), QStringLiteral("/opt/quillon/bin/quillon"));
    EXPECT_EQ(items.entryPath(), config.path() + QStringLiteral("/autostart/tolvane-quillon.desktop"));
    EXPECT_EQ(items.indexOf(), -1);
    EXPECT_TRUE(items.remove()) << "nothing to remove is no failure";

    ASSERT_TRUE(items.add()); // creates the autostart folder too
    EXPECT_EQ(items.indexOf(), 0);
    const QByteArray text = ReadAll(items.entryPath());
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    EXPECT_TRUE(text.contains("\nExec=\"/opt/quillon/bin/quillon\"\n"));
    ASSERT_TRUE(items.add()) << "adding twice keeps one entry";
    EXPECT_EQ(items.indexOf(), 0);

    EXPECT_TRUE(items.remove());
    EXPECT_FALSE(QFile::exists(items.entryPath()));
    EXPECT_EQ(items.indexOf(), -1);
}

TEST(LoginItems, EntryOfAnotherProgramOrDisabledIsNotOurs)
{
    QTemporaryDir config;
    LoginItems ours(config.path(), QStringLiteral("/opt/quillon/bin/quillon"));
    LoginItems other(config.path(), QStringLiteral("/usr/local/bin/quillon"));
    ASSERT_TRUE(other.add());
    EXPECT_EQ(ours.indexOf(), -1);
    // Both objects share one file path; whether the entry is ours depends on its Exec line, so
    // remove() refuses and leaves the file.
    EXPECT_FALSE(ours.remove()) << "another program's entry stays";
    EXPECT_TRUE(QFile::exists(ours.entryPath()));

    ASSERT_TRUE(ours.add());
    QFile f(ours.entryPath());
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("Hidden=true\n");
    f.close();
    EXPECT_EQ(ours.indexOf(), -1) << "the user switched it off";
}

TEST(LoginItems, ExecLineQuotesThePath)
{
    // The expected texts are C literals. In the entry, a quote, dollar or backtick gets two
    // backslashes before it, so /x/"$`/q becomes "/x/\\"\\$\\`/q". One backslash becomes four, and
    // % becomes %%. A line break or an empty path gives an empty text.
    struct Case
    {
        const char *name;
        const char *path;
        const char *exec;
    } cases[] = {
        {"plain", "/usr/bin/quillon", "\"/usr/bin/quillon\""},
        {"blank", "/home/a b/quillon", "\"/home/a b/quillon\""},
        {"quote, dollar and backtick", "/x/\"$`/q", "\"/x/\\\\\"\\\\$\\\\`/q\""},
        {"backslash", "/x\\y/q", "\"/x\\\\\\\\y/q\""},
        {"percent starts a field code", "/x/100%/q", "\"/x/100%%/q\""},
        {"line break could add keys", "/x\nHidden=true/q", ""},
        {"empty", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoginItems::execLine(QString::fromUtf8(c.path)), QString::fromUtf8(c.exec));
    }
}

TEST(LoginItems, PathWithLineBreakIsNotWritten)
{
    QTemporaryDir config;
    // When execLine() refuses the path, add() fails before any file is created.
    LoginItems items(config.path(), QStringLiteral("/x\nX-Evil=1/q"));
    EXPECT_FALSE(items.add());
    EXPECT_FALSE(QFile::exists(items.entryPath()));
}

// A write on a full disk used to replace the entry by an empty file.
TEST(LoginItems, FullDiskKeepsTheOldEntry)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    // The body runs once for each full-disk setup, with its folder inside config.
    ForEachFullDisk(config.path(), [&](FullDisk &disk) {
        ASSERT_TRUE(LoginItems(disk.Folder(), QStringLiteral("/opt/old/quillon")).add());
        LoginItems items(disk.Folder(), QStringLiteral("/opt/quillon/bin/quillon"));
        const QByteArray before = ReadAll(items.entryPath());
        // With the disk filled, add() must fail without touching the old entry; Clear() frees
        // space so the entry can be read back and compared.
        disk.Fill();
        EXPECT_FALSE(items.add());
        disk.Clear();
        EXPECT_EQ(ReadAll(items.entryPath()), before);
        // Hidden files are listed too, so a leftover temporary or dot file beside the entry would
        // fail the check.
        EXPECT_EQ(QDir(disk.Folder() + "/autostart").entryList(QDir::Files | QDir::Hidden),
                  QStringList{"tolvane-quillon.desktop"});
    });
}

} // namespace
