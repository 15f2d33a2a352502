// The recording when things go wrong: a full disk leaves a file that plays
// and the broadcast live; the recording of a killed program is finished at
// the next start.

#include "core/BroadcastErrors.h"
#include "support/FullDisk.h"
#include "support/LogCapture.h"

#include <sys/stat.h>

#include "GoLive.h"

namespace golive {

// Regression: a full disk while recording went unnoticed and left a file
// nothing played. The recording disk fills up while live: one message, the
// broadcast stays live with its whole stream, and the file plays up to the
// moment the disk was full.
TEST_F(GoLive, FullRecordingDiskLeavesThePlayableFileAndTheBroadcastLive)
{
    FullDisk disk(DiskFault::FullTmpfs, m_dir.path() + QStringLiteral("/disk"), "64m");
    if (!disk.Usable())
        GTEST_SKIP() << disk.WhyNot().toStdString();
    m_settings->GetGlobal()->VideoSaveFolder(disk.Folder());
    TestLogCapture log;
    ASSERT_NO_FATAL_FAILURE(LiveAt(SETTINGS_LEVEL_HD, {{SETTINGS_LEVEL_HD, "HD"}}));
    QElapsedTimer live;
    live.start();
    Run(3000);
    // On a busy machine the encoder can lag the show by seconds: the disk
    // fills once the recording holds a second and a half of pictures (its
    // size table has a four-byte record per picture written), however long
    // that took.
    const auto recorded = [&] {
        qint64 pictures = 0;
        for (const QString &f : FilesUnder(disk.Folder(), QStringLiteral("*_Video_framesize.hdr_tmp")))
            pictures += QFileInfo(f).size() / 4;
        return pictures;
    };
    EXPECT_TRUE(WaitFor([&] { return recorded() >= 45; }, 30000)) << recorded() << " pictures recorded";
    std::printf("disk| filled %.1f s into the show, %lld pictures recorded\n", live.elapsed() / 1000.0,
                static_cast<long long>(recorded()));
    disk.Fill();
    const double filled = live.elapsed() / 1000.0;
    const bool stayedLive = StaysLive(4000);
    const double seconds = live.elapsed() / 1000.0;
    ASSERT_TRUE(PostStop()) << "stopped";
    EXPECT_TRUE(stayedLive) << "the broadcast ended";
    const BroadcastErrorMessage told = BroadcastErrorMessageFor(BEC_RECORDING_FAILED, 0, 0);
    ASSERT_EQ(m_boxes.boxes.size(), 1u);
    EXPECT_EQ(m_boxes.boxes[0].title, told.title);

    const LevelPicture level = PictureOf(*m_settings, SETTINGS_LEVEL_HD);
    ExpectLevelVideo(Flv(0), level, seconds, QuietShow(), StampGapsOf(log.messages()));
    const QStringList mp4 = FilesUnder(disk.Folder(), QStringLiteral("*.mp4"));
    ASSERT_EQ(mp4.size(), 1) << mp4.join(' ').toStdString();
    const Probe p = ProbeFile(mp4[0]);
    ASSERT_TRUE(p.of("video") && p.of("audio")) << "both streams";
    EXPECT_GT(p.duration, 1.0);
    EXPECT_LT(p.duration, filled + 0.5) << "up to the moment the disk was full";
    EXPECT_EQ(DecodeErrors(mp4[0]), QString());
}

// Regression: a kill while recording lost the whole recording: the file had
// no index, and the next start deleted the tables that said where its
// frames lie. The next start finishes it from them.
TEST_F(GoLive, RecordingOfAKilledProgramIsFinishedAtTheNextStart)
{
    ASSERT_TRUE(QFile::exists(kProgram)) << "build the TolvaneQuillon target first";
    webfake::Service &service = *TheServers().service;
    ASSERT_NO_FATAL_FAILURE(StartIngests({{SETTINGS_LEVEL_MOBILE, "Mobile"}}));
    RealProgram run;
    ASSERT_TRUE(run.ok() && service.loadRoutes(DeskRoutes(service, m_points)) &&
                run.configure(SETTINGS_LEVEL_MOBILE, service.base(), 2, true));
    ASSERT_TRUE(run.startAtMainWindow(service, TheServers().pulse)) << "no main window; log:\n" << run.log();
    ASSERT_TRUE(run.goLive()) << "not live; log:\n" << run.log();
    RunEvents(5000);
    EXPECT_TRUE(run.endBy(SIGKILL, 5000));
    const QStringList files = FilesUnder(run.recordings(), QStringLiteral("*.mp4"));
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    EXPECT_FALSE(FilesUnder(run.recordings(), QStringLiteral("*.hdr_tmp")).isEmpty());
    EXPECT_TRUE(ProbeFile(files[0]).videoTimes.empty()) << "the kill left a file with an index";
    // Beside it another unfinished recording whose track description is a
    // FIFO no one writes: reading it would hold the start for ever.
    const QDir folder = QFileInfo(files[0]).dir();
    const QString planted = folder.filePath(QStringLiteral("planted.mp4"));
    const QString fifo = planted + QStringLiteral("_0_Video_track.hdr_tmp");
    ASSERT_TRUE(QFile::copy(files[0], planted));
    ASSERT_TRUE(QFile::copy(files[0] + QStringLiteral("_0_Video_framesize.hdr_tmp"),
                            planted + QStringLiteral("_0_Video_framesize.hdr_tmp")));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    // Started again: the start does not wait for the repair, which finishes
    // the recording and leaves the planted one as it is.
    ASSERT_TRUE(run.startAtMainWindow(service, TheServers().pulse)) << "no main window; log:\n" << run.log();
    EXPECT_TRUE(WaitFor([&] { return run.fullLog().contains("finished from its tables"); }, 30000)) << run.log();
    EXPECT_TRUE(WaitFor([&] { return run.fullLog().contains("planted.mp4 kept as it is"); }, 30000)) << run.log();
    EXPECT_EQ(FilesUnder(run.recordings(), QStringLiteral("*.hdr_tmp")),
              QStringList{planted + QStringLiteral("_0_Video_framesize.hdr_tmp")});
    EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
    ASSERT_EQ(FilesUnder(run.recordings(), QStringLiteral("*.mp4")), QStringList(files) << planted);
    const Probe p = ProbeFile(files[0]);
    ASSERT_NE(p.of("video"), nullptr);
    ASSERT_NE(p.of("audio"), nullptr);
    EXPECT_EQ(p.of("video")->codec, QStringLiteral("h264"));
    EXPECT_EQ(p.of("audio")->codec, QStringLiteral("aac"));
    // Most of the 5 s live, at 30 pictures a second.
    EXPECT_GT(p.videoTimes.size(), 90u);
    EXPECT_EQ(DecodeErrors(files[0]), QString());
    // The screen's counter goes forward through the recovered pictures.
    const std::vector<unsigned> counters = Counters(files[0], true);
    ASSERT_GT(counters.size(), 90u);
    for (size_t i = 1; i < counters.size(); ++i)
        ASSERT_GE(counters[i], counters[i - 1]) << "picture " << i;
    EXPECT_TRUE(run.endBy(SIGTERM, kQuitMs)) << run.log();
}

} // namespace golive
