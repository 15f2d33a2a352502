/*
 * Checks WriteSystemSummary on a writable folder and on each full disk that ForEachFullDisk sets
 * up, where a failed write must return false and leave the earlier file's text unchanged.
 */
#include "app/SystemSummary.h"

#include "support/FullDisk.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so it fails the comparisons that follow.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(SystemSummary, WritesTheSummary)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("systeminfo.log");
    ASSERT_TRUE(WriteSystemSummary(path));
    const QByteArray text = ReadAll(path);
    EXPECT_TRUE(text.startsWith("System summary\n"));
    EXPECT_TRUE(text.contains("\nMemory: "));
}

// A write on a full disk used to leave an empty file and report success.
TEST(SystemSummary, FullDiskKeepsTheOldFileAndReportsFailure)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ForEachFullDisk(dir.path(), [&](FullDisk &disk) {
        const QString path = disk.Folder() + "/systeminfo.log";
        {
            // The inner scope closes the file, so its text is written out before Fill is called.
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("the summary of the last run\n");
        }
        disk.Fill();
        EXPECT_FALSE(WriteSystemSummary(path));
        disk.Clear();
        EXPECT_EQ(ReadAll(path), QByteArray("the summary of the last run\n"));
        // Afterwards the folder must hold the summary file and nothing else.
        EXPECT_EQ(disk.Entries(), QStringList{"systeminfo.log"});
    });
}

} // namespace
