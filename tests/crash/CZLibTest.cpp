/*
 * Checks the CZLib archive writer by building real archives in a temporary folder and reading them
 * back through the ziptest helpers. Each test opens an archive with Open, adds files with AddFile
 * under a name prefix, and inspects entries, contents or details only after the archive is closed,
 * either by Close or by the destructor. The cases cover file sizes around 4096 bytes, how prefixes
 * become relative entry names, the compression settings, missing input files, replacing an
 * existing archive or link, and opening in a folder that does not exist.
 */
#include "crash/CZLib.h"

#include "CrashTestZip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds size bytes that change from position to position, so a dropped, repeated or shifted piece
// changes the content. For example, byte 1 is 7, and byte 13 is 13*7 + 13/13 = 91 + 1 = 92. A size
// of 0 gives an empty array.
QByteArray Pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 13) & 0xff);
    return bytes;
}

// Succeeds only when the file opens for writing and every byte is written. An existing file is
// truncated, and an empty array counts as written once the open works.
bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class CZLibTest : public ::testing::Test
{
protected:
    // Every path lies inside one temporary folder per test, which QTemporaryDir removes when the
    // fixture is destroyed.
    QString Path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

// Regression: an empty file, or one whose size is a whole number of 4096-byte
// pieces, was reported as not added although its entry was complete.
TEST_F(CZLibTest, AddFileReportsSuccessForEverySizeAndKeepsTheBytes)
{
    struct Case
    {
        const char *name;
        int size;
    };
    // The sizes sit on both sides of 4096. Zero and exact multiples (4096, 8192) are the boundary
    // cases, while 1, 4095 and 10001 leave a partial last piece.
    const Case cases[] = {
        {"empty", 0}, {"one", 1}, {"short", 4095}, {"piece", 4096},
        {"two_pieces", 8192}, {"odd", 10001},
    };
    const QString archive = Path("sizes.zip");
    CZLib zip;
    ASSERT_TRUE(zip.Open(archive, 0));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile(Path(c.name), Pattern(c.size)));
        // An empty prefix puts each file at the archive's top level under its own name, which the
        // readback by c.name below depends on.
        EXPECT_TRUE(zip.AddFile(Path(c.name), QString()));
    }
    zip.Close();

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int status = -1;
        // status starts at -1, so a Content call that never sets it cannot pass the check against
        // 0.
        EXPECT_EQ(ziptest::Content(archive, c.name, &status), Pattern(c.size));
        EXPECT_EQ(status, 0);
    }
}

TEST_F(CZLibTest, EntryNamesAreThePrefixAndNameMadeRelative)
{
    struct Case
    {
        const char *name;
        const char *prefix;
        const char *file;
        const char *entry;
    };
    // Traced example for the last row: "x/./../y//" plus "f.txt" splits into x, ., .., y, an empty
    // part and f.txt. Dropping the ".", ".." and empty parts leaves x/y/f.txt, so ".." is removed
    // rather than resolved. The "pre_" row shows the prefix is joined as text, with no separator
    // added.
    const Case cases[] = {
        {"no prefix", "", "a.txt", "a.txt"},
        {"folder prefix", "sub/", "b.txt", "sub/b.txt"},
        {"no separator added", "pre_", "c.txt", "pre_c.txt"},
        {"absolute prefix", "/tmp/temp/", "d.dmp", "tmp/temp/d.dmp"},
        {"climbing prefix", "../../", "e.txt", "e.txt"},
        {"dots inside", "x/./../y//", "f.txt", "x/y/f.txt"},
    };
    const QString archive = Path("names.zip");
    CZLib zip;
    ASSERT_TRUE(zip.Open(archive, 0));
    QStringList expected;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile(Path(c.file), QByteArray(c.name)));
        EXPECT_TRUE(zip.AddFile(Path(c.file), QString::fromLatin1(c.prefix)));
        expected << QString::fromLatin1(c.entry);
    }
    zip.Close();

    // The entries must come back in the order they were added, not sorted.
    EXPECT_EQ(ziptest::Entries(archive), expected);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ziptest::Content(archive, c.entry), QByteArray(c.name));
    }
}

TEST_F(CZLibTest, EntriesAreDeflatedAtMaximumWithoutTheFilesDate)
{
    // 20000 identical bytes, so the entry's details can show deflation at the maximum setting.
    ASSERT_TRUE(WriteFile(Path("qt.log"), QByteArray(20000, 'x')));
    const QString archive = Path("level.zip");
    {
        CZLib zip; // closed by its destructor
        ASSERT_TRUE(zip.Open(archive, 0));
        ASSERT_TRUE(zip.AddFile(Path("qt.log"), QString()));
    }
    const QString details = ziptest::Details(archive);
    // The strings match the padded label layout of the details text, so their spacing matters.
    EXPECT_TRUE(details.contains("compression method:                             deflated")) << details.toStdString();
    EXPECT_TRUE(details.contains("compression sub-type (deflation):               maximum")) << details.toStdString();
    // The date record is zero; the file's own year must not appear.
    EXPECT_FALSE(details.contains(QString::number(QDate::currentDate().year()))) << details.toStdString();
}

TEST_F(CZLibTest, AddFileOfAMissingFileAddsNothing)
{
    ASSERT_TRUE(WriteFile(Path("present.txt"), "here"));
    const QString archive = Path("missing.zip");
    CZLib zip;
    ASSERT_TRUE(zip.Open(archive, 0));
    // A failed AddFile must leave no entry behind, and the archive must still accept the next
    // AddFile; afterwards only present.txt is listed.
    EXPECT_FALSE(zip.AddFile(Path("absent.txt"), QString()));
    EXPECT_TRUE(zip.AddFile(Path("present.txt"), QString()));
    zip.Close();
    EXPECT_EQ(ziptest::Entries(archive), QStringList{"present.txt"});
}

TEST_F(CZLibTest, OpenReplacesAFileAndNeverWritesThroughALink)
{
    struct Case
    {
        const char *name;
        bool link;
    };
    const Case cases[] = {{"old archive", false}, {"planted link", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The names carry the bool as 0 or 1, so the two rows never share an archive or a target.
        const QString archive = Path(QStringLiteral("replace_%1.zip").arg(c.link));
        const QString target = Path(QStringLiteral("target_%1").arg(c.link));
        ASSERT_TRUE(WriteFile(target, "keep me"));
        // In the link row, the archive path is a link to target. Open must replace the link with a
        // new file rather than write through it, which would overwrite "keep me".
        if (c.link)
            ASSERT_TRUE(QFile::link(target, archive));
        else
            ASSERT_TRUE(WriteFile(archive, "old archive bytes"));

        CZLib zip;
        ASSERT_TRUE(zip.Open(archive, 0));
        // The target is also the file that gets added, so its bytes are read while the new archive
        // is being written.
        ASSERT_TRUE(zip.AddFile(target, QString()));
        zip.Close();

        EXPECT_FALSE(QFileInfo(archive).isSymLink());
        // Neither the group nor others may read the new archive. The masked flags are converted to
        // an int, so zero means the file is private.
        EXPECT_FALSE((QFileInfo(archive).permissions() & (QFile::ReadGroup | QFile::ReadOther)).toInt());
        QFile kept(target);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
        // Only the one added entry is present, so nothing of the old archive bytes survives.
        EXPECT_EQ(ziptest::Entries(archive), QStringList{QFileInfo(target).fileName()});
    }
}

TEST_F(CZLibTest, OpenFailsInAMissingFolderAndAddFileNeedsAnArchive)
{
    CZLib zip;
    // Open does not create missing folders. After it fails, IsOpen is false, and AddFile returns
    // false instead of writing anywhere.
    EXPECT_FALSE(zip.Open(Path("no/such/folder/a.zip"), 0));
    EXPECT_FALSE(zip.IsOpen());
    ASSERT_TRUE(WriteFile(Path("f.txt"), "x"));
    EXPECT_FALSE(zip.AddFile(Path("f.txt"), QString()));
}

} // namespace
