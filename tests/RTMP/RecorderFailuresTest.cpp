// Failures told to the root: a disk that stops taking the file, a
// recording or a chunk whose file cannot be made; the stream goes on.

#include <QDateTime>
#include <QFileInfo>

#include <functional>
#include <unistd.h>

#include "Recorder.h"

namespace recorder {

// Regression: a full disk while recording went unnoticed and left a file
// nothing played. The first failed write finishes the file, which plays up
// to the failure; the root is told once and the stream goes on.
TEST_F(RecorderTest, FullDiskFinishesAPlayableFileTellsOnceAndPassesEveryPacketOn)
{
    FullDisk disk(DiskFault::FullTmpfs, m_dir.filePath("full"));
    if (!disk.Usable())
        GTEST_SKIP() << disk.WhyNot().toStdString();
    Global()->VideoSaveFolder(disk.Folder());
    TestLogCapture log;
    Chain c(settings::SETTINGS_LEVEL_HIGH, "stream1");
    c.Start();
    ASSERT_TRUE(c.node.recording());
    const size_t before = c.FeedVideo(50); // two seconds
    disk.Fill();
    const Media &m = TheMedia();
    c.Feed(before, m.units.size());
    EXPECT_FALSE(c.node.recording()) << "recording stops at the failure";
    c.Stop();

    EXPECT_EQ(c.Out(), Fed(m.units.size())) << "the stream goes on";
    EXPECT_EQ(m_root.ErrorCodes(), std::vector<int>{BEC_RECORDING_FAILED});
    EXPECT_EQ(log.count("cannot be written; recording stopped"), 1);
    const QStringList files = disk.Entries();
    ASSERT_EQ(files.size(), 1) << files.join(", ").toStdString();
    const QString file = disk.Folder() + "/" + files[0];
    const Probe p = ProbeFile(file);
    EXPECT_EQ(p.videoCodec, "h264");
    EXPECT_EQ(p.audioCodec, "aac");
    EXPECT_GE(p.videoFrames, 50) << "every picture before the failure";
    EXPECT_LT(p.videoFrames, m.videoCount);
    EXPECT_GT(p.audioFrames, 50);
    int decoded = 0;
    EXPECT_TRUE(Plays(file, &decoded));
    EXPECT_EQ(decoded, p.videoFrames);
}

namespace {

// Empty files at every name (the first and "-2" to "-100") of the MP4 that
// name makes for each of the next seconds, in folder.
void TakeEveryName(const QString &folder, const std::function<QString(const QString &stamp)> &name)
{
    const QDateTime now = QDateTime::currentDateTime();
    for (int second = -1; second <= 10; ++second) {
        const QString base = folder + "/" + name(now.addSecs(second).toString("yyyyMMdd-hhmmss"));
        for (int variant = 1; variant <= RTMPFileWriterCommander::kNameVariants; ++variant) {
            QFile f(base + (variant > 1 ? QString("-%1").arg(variant) : QString()) + ".mp4");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << f.fileName().toStdString();
        }
    }
}

} // namespace

// Regression: a recording whose file could not be made at the start (its
// folder missing, not a folder, not writable, or every name taken) was told
// only to the log while the broadcast claimed a local recording. Now the
// root is told, once, and every packet still passes on.
TEST_F(RecorderTest, ARecordingThatCannotStartIsTold)
{
    struct Case {
        const char *name;
        bool chunks;
        enum { FileAtFolder, Missing, Unwritable, NamesTaken } how;
    };
    std::vector<Case> cases = {
        {"whole file, a file at the folder's name", false, Case::FileAtFolder},
        {"chunks, a file at the folder's name", true, Case::FileAtFolder},
        {"whole file, a missing folder", false, Case::Missing},
        {"whole file, every name taken", false, Case::NamesTaken},
    };
    // Permission bits do not hold back root.
    if (geteuid() != 0)
        cases.push_back({"whole file, a folder the user may not write in", false, Case::Unwritable});
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        FileNameRoot root;
        const QString rec = m_dir.filePath(QString("unmade-%1-%2").arg(int(k.how)).arg(k.chunks));
        if (k.how == Case::FileAtFolder) {
            ASSERT_TRUE(QFile(rec).open(QIODevice::WriteOnly));
        }
        if (k.how == Case::Unwritable || k.how == Case::NamesTaken) {
            ASSERT_TRUE(QDir().mkpath(rec));
        }
        if (k.how == Case::NamesTaken)
            TakeEveryName(rec, [](const QString &stamp) { return "Tolvane Quillon-" + stamp + "_1628"; });
        const QStringList before = QFileInfo(rec).isDir() ? FilesBelow(rec) : QStringList();
        if (k.how == Case::Unwritable) {
            ASSERT_TRUE(QFile::setPermissions(rec, QFile::ReadOwner | QFile::ExeOwner));
        }
        Global()->VideoSaveFolder(rec);
        Chunks(k.chunks);
        Chain c(settings::SETTINGS_LEVEL_HIGH, "stream1");
        c.Start();
        EXPECT_FALSE(c.node.recording());
        c.Feed(0, 100);
        c.Stop();
        QFile::setPermissions(rec, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        EXPECT_EQ(root.ErrorCodes(), std::vector<int>{BEC_RECORDING_NOT_STARTED});
        EXPECT_EQ(c.Out(), Fed(100)) << "the broadcast goes on";
        EXPECT_TRUE(root.Files().empty());
        EXPECT_EQ(QFileInfo(rec).isDir() ? FilesBelow(rec) : QStringList(), before) << "nothing made";
    }
}

// Regression: a chunk whose file could not be made was told only to the
// log. Now the root is told once a broadcast; the next chunk that can be
// made records again and every packet passes on.
TEST_F(RecorderTest, AChunkThatCannotStartIsToldOnce)
{
    Chunks(true);
    Level(settings::SETTINGS_LEVEL_HIGH, 320, 240, 1500, 128, 25);
    Chain c(settings::SETTINGS_LEVEL_HIGH, "stream1");
    c.Start();
    const size_t sent = c.FeedVideo(25); // chunk 1: pictures 0 to 24
    // Chunks 2 and 3 (from pictures 25 and 50) find every name taken.
    for (int chunk : {2, 3})
        TakeEveryName(m_rec + "/stream1", [chunk](const QString &stamp) {
            return QString("%1_stream1_%2_%3").arg(chunk, 5, 10, QChar('0')).arg(stamp).arg((chunk - 1) * 25, 5, 10,
                                                                                             QChar('0'));
        });
    const Media &m = TheMedia();
    c.Feed(sent, m.units.size());
    EXPECT_TRUE(c.node.recording());
    c.Stop();

    EXPECT_EQ(m_root.ErrorCodes(), std::vector<int>{BEC_RECORDING_PART_NOT_STARTED});
    EXPECT_EQ(c.Out(), Fed(m.units.size())) << "the broadcast goes on";
    std::vector<int> firstFrames;
    for (const LocalFileNameCmd &f : m_root.Files()) {
        firstFrames.push_back(QFileInfo(f.m_fileName.fullName).completeBaseName().section('_', -1).toInt());
        EXPECT_TRUE(Plays(f.m_fileName.fullName)) << f.m_fileName.fullName.toStdString();
    }
    EXPECT_EQ(firstFrames, (std::vector<int>{0, 75, 100, 125, 150, 175}));
}

} // namespace recorder
