/*
 * Tests the log archive writer: each test fills a fresh Resources folder in a temporary directory,
 * calls SaveLogs::SaveAllLogs to write QuillonLogs.zip into a Desktop folder beside it, and reads
 * the result back only through the ziptest unzip helpers. The tests pin down which files go in (no
 * packages, hidden files, linked folders or unreadable settings backups), that settings XML goes
 * in with secret elements emptied, what the boolean result means, and that a second save replaces
 * the archive. StripSecrets is also tested directly on small XML snippets.
 */
#include "crash/SaveLogs.h"

#include "crash/CZLib.h"
#include "crash/SaveLogsSecrets.h"

#include "CrashTestZip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

// A global settings file as the settings store writes it, with every
// account value filled in.
const char kGlobalXml[] =
    "<?xml version=\"1.0\"?>\n"
    "<settings>\n"
    "  <global>\n"
    "    <user_name>SECRET-user-7</user_name>\n"
    "    <password>SECRET-pass-7</password>\n"
    "    <RefreshToken>SECRET-token-7</RefreshToken>\n"
    "    <StaticPrimaryPoint>SECRET-primary-7</StaticPrimaryPoint>\n"
    "    <StaticBackupPoint>SECRET-backup-7</StaticBackupPoint>\n"
    "    <argument_live>SECRET-live-7</argument_live>\n"
    "    <argument_event>SECRET-event-7</argument_event>\n"
    "    <remember_user>true</remember_user>\n"
    "    <tcp_time_out>20000</tcp_time_out>\n"
    "  </global>\n"
    "</settings>\n";

// Returns true only when the file opened and every byte was written, so an empty byte array counts
// as success.
bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// QTemporaryDir gives each test its own tree, removed when the fixture ends, so no archive carries
// over between tests.
class SaveLogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_resources = m_dir.filePath("Resources");
        m_desktop = m_dir.filePath("home/Desktop"); // missing until the first save
        ASSERT_TRUE(QDir().mkpath(m_resources));
    }
    QString Res(const QString &name) const { return m_resources + "/" + name; }
    // SaveAllLogs is given only the folder; the archive name checked here is the one it must
    // choose.
    QString Archive() const { return m_desktop + "/QuillonLogs.zip"; }

    QTemporaryDir m_dir;
    QString m_resources;
    QString m_desktop;
};

// The .pkg file, tool.exe.bak, the hidden file and everything under the hidden folder must all
// stay out, while files in subfolders go in under paths relative to Resources.
TEST_F(SaveLogsTest, ArchiveHoldsTheResourcesTreeWithoutPackagesOrHiddenFiles)
{
    ASSERT_TRUE(WriteFile(Res("qt.log"), "INFO - line one\n"));
    ASSERT_TRUE(WriteFile(Res("qt.log_old.log"), "INFO - older\n"));
    ASSERT_TRUE(WriteFile(Res("settings.xml"), "<settings><general><a>1</a></general></settings>"));
    ASSERT_TRUE(WriteFile(Res("updater.pkg"), "package"));
    ASSERT_TRUE(WriteFile(Res("tool.exe.bak"), "program"));
    ASSERT_TRUE(WriteFile(Res(".hidden"), "hidden"));
    ASSERT_TRUE(WriteFile(Res("sub/a.txt"), "a"));
    ASSERT_TRUE(WriteFile(Res("sub/deeper/b.txt"), "b"));
    ASSERT_TRUE(WriteFile(Res(".hiddendir/c.txt"), "c"));

    ASSERT_TRUE(SaveLogs::SaveAllLogs(m_resources, m_desktop));

    // QStringList equality also compares order, so this fixes the order in which unzip -Z1 lists
    // the entries.
    const QStringList expected = {"qt.log", "qt.log_old.log", "settings.xml", "sub/a.txt", "sub/deeper/b.txt"};
    EXPECT_EQ(ziptest::Entries(Archive()), expected) << ziptest::Listing(Archive()).toStdString();
    EXPECT_EQ(ziptest::Content(Archive(), "qt.log"), QByteArray("INFO - line one\n"));
    EXPECT_EQ(ziptest::Content(Archive(), "sub/deeper/b.txt"), QByteArray("b"));
}

// The two readable settings files go in stripped; the damaged backup cannot be parsed and must be
// left out entirely rather than copied raw.
TEST_F(SaveLogsTest, SettingsFilesGoInWithoutTheirSecrets)
{
    ASSERT_TRUE(WriteFile(Res("qt.log"), "INFO - start\n"));
    ASSERT_TRUE(WriteFile(Res("quillon_global.xml"), kGlobalXml));
    ASSERT_TRUE(WriteFile(Res("quillon_global.xml.bak"), kGlobalXml));
    ASSERT_TRUE(WriteFile(Res("level_high.xml.bak"), "<settings><global><password>SECRET-damaged")); // unreadable

    ASSERT_TRUE(SaveLogs::SaveAllLogs(m_resources, m_desktop));

    const QStringList entries = ziptest::Entries(Archive());
    // level_high.xml.bak is missing from this list because its XML cannot be read.
    EXPECT_EQ(entries, (QStringList{"qt.log", "quillon_global.xml", "quillon_global.xml.bak"}));
    for (const QString &entry : entries) {
        SCOPED_TRACE(entry.toStdString());
        const QByteArray text = ziptest::Content(Archive(), entry);
        // Every entry is checked, including the log and the backup, so a secret copied into any
        // file fails here.
        EXPECT_FALSE(text.contains("SECRET")) << text.constData();
    }
    const QByteArray global = ziptest::Content(Archive(), "quillon_global.xml");
    EXPECT_TRUE(global.contains("<tcp_time_out>20000</tcp_time_out>")) << global.constData();
    EXPECT_TRUE(global.contains("password")) << global.constData(); // the key stays, empty
    // Reading to the end proves the stripped file is still well-formed XML and not just a text
    // with values cut out.
    QXmlStreamReader reader(global);
    while (!reader.atEnd())
        reader.readNext();
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
}

TEST_F(SaveLogsTest, StripSecretsEmptiesSecretElementsWhereverTheySit)
{
    struct Case
    {
        const char *name;
        const char *xml;
        const char *kept; // must still be there
        bool ok;
    };
    const Case cases[] = {
        {"nested content", "<s><g><password>SECRET<i>SECRET</i></password><k>v</k></g></s>", "<k>v</k>", true},
        {"attribute kept", "<s><RefreshToken a=\"1\">SECRET</RefreshToken></s>", "a=\"1\"", true},
        {"deep in a list", "<s><l><item><user_name>SECRET</user_name></item></l></s>", "<item>", true},
        {"empty element", "<s><password/><k>v</k></s>", "<k>v</k>", true},
        {"similar names stay", "<s><password_hint>shown</password_hint></s>", "shown", true},
        {"damaged", "<s><password>SECRET</s>", "", false},
        {"empty file", "", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // ok starts as the opposite of the expected value, so the check below only passes if
        // StripSecrets actually sets it.
        bool ok = !c.ok;
        const QByteArray out = SaveLogs::StripSecrets(QByteArray(c.xml), &ok);
        EXPECT_EQ(ok, c.ok);
        EXPECT_FALSE(out.contains("SECRET")) << out.constData();
        // For the failing cases kept is empty, and an empty needle is always found, so only the
        // SECRET check applies to them.
        EXPECT_TRUE(out.contains(c.kept)) << out.constData();
    }
}

// Regression: the walk's result ignored a file that was added completely when
// it was empty.
TEST_F(SaveLogsTest, AnEmptyTopLevelFileCountsAsAdded)
{
    ASSERT_TRUE(WriteFile(Res("empty.log"), ""));
    ASSERT_TRUE(SaveLogs::SaveAllLogs(m_resources, m_desktop));
    EXPECT_EQ(ziptest::Entries(Archive()), QStringList{"empty.log"});
    // status starts at -1 and Content replaces it with unzip's exit code; 0 shows the empty entry
    // extracts cleanly.
    int status = -1;
    EXPECT_EQ(ziptest::Content(Archive(), "empty.log", &status), QByteArray());
    EXPECT_EQ(status, 0);
}

// The top-level .pkg file is skipped and only translations/de.qm goes in, so the result is false
// although the archive is written and holds that entry.
TEST_F(SaveLogsTest, ResultIsFalseWhenOnlySubfolderFilesWentIn)
{
    ASSERT_TRUE(WriteFile(Res("updater.pkg"), "package"));
    ASSERT_TRUE(WriteFile(Res("translations/de.qm"), "qm"));
    EXPECT_FALSE(SaveLogs::SaveAllLogs(m_resources, m_desktop));
    EXPECT_EQ(ziptest::Entries(Archive()), QStringList{"translations/de.qm"});
}

// gone.log is deleted between the saves; its absence afterwards shows the second save does not add
// to the old archive.
TEST_F(SaveLogsTest, SavingTwiceReplacesTheFirstArchive)
{
    ASSERT_TRUE(WriteFile(Res("qt.log"), "first"));
    ASSERT_TRUE(WriteFile(Res("gone.log"), "soon removed"));
    ASSERT_TRUE(SaveLogs::SaveAllLogs(m_resources, m_desktop));
    ASSERT_TRUE(QFile::remove(Res("gone.log")));
    ASSERT_TRUE(WriteFile(Res("qt.log"), "second"));
    ASSERT_TRUE(SaveLogs::SaveAllLogs(m_resources, m_desktop));

    EXPECT_EQ(ziptest::Entries(Archive()), QStringList{"qt.log"});
    EXPECT_EQ(ziptest::Content(Archive(), "qt.log"), QByteArray("second"));
}

// Regression: a linked folder that leads back up the tree made the walk
// recurse until the stack ran out.
TEST_F(SaveLogsTest, LinkedSubfoldersAreNotWalked)
{
    ASSERT_TRUE(WriteFile(Res("qt.log"), "x"));
    ASSERT_TRUE(WriteFile(Res("sub/a.txt"), "a"));
    // The link points back at Resources itself, so walking it would descend forever; the expected
    // entries leave both the link and anything under it out.
    ASSERT_TRUE(QFile::link(m_resources, Res("sub/loop")));
    ASSERT_TRUE(SaveLogs::SaveAllLogs(m_resources, m_desktop));
    EXPECT_EQ(ziptest::Entries(Archive()), (QStringList{"qt.log", "sub/a.txt"}));
}

TEST_F(SaveLogsTest, WalkNeedsAZipWriter)
{
    ASSERT_TRUE(WriteFile(Res("qt.log"), "x"));
    // The three-argument overload with a null writer must report failure even though qt.log is
    // there to add.
    EXPECT_FALSE(SaveLogs::SaveAllLogs(nullptr, m_resources + "/", QString()));
}

TEST_F(SaveLogsTest, FailsWhenTheArchiveCannotBeCreated)
{
    ASSERT_TRUE(WriteFile(Res("qt.log"), "x"));
    // A folder in the archive's place can be neither removed nor replaced.
    ASSERT_TRUE(QDir().mkpath(Archive() + "/inside"));
    // The folder standing at the archive path must remain a folder after the failed save.
    EXPECT_FALSE(SaveLogs::SaveAllLogs(m_resources, m_desktop));
    EXPECT_TRUE(QFileInfo(Archive()).isDir());
}

} // namespace
