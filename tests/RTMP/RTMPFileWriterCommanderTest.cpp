// What a recording is made of, whole: one MP4 with every picture and sound
// frame fed, the decoder record as the encoder sent it, the sound before the
// first picture as the setting says; no file without a picture; starts that
// record nothing pass every packet on.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "Recorder.h"

namespace recorder {

TEST_F(RecorderTest, WholeFileRecordsOneMp4AndPassesEveryPacketOn)
{
    Chain c(settings::SETTINGS_LEVEL_HIGH, "stream1");
    c.Start();
    EXPECT_TRUE(c.node.recording());
    c.FeedAll();
    c.Stop();

    const Media &m = TheMedia();
    EXPECT_EQ(c.Out(), Fed(m.units.size())) << "every packet leaves unchanged on the pin it came in on";

    const QStringList files = FilesBelow(m_rec);
    ASSERT_EQ(files.size(), 1) << files.join(", ").toStdString();
    EXPECT_TRUE(QRegularExpression("^Tolvane Quillon-\\d{8}-\\d{6}_1628\\.mp4$").match(files[0]).hasMatch())
        << files[0].toStdString();

    const auto reported = m_root.Files();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].m_fileName.fullName, m_rec + "/" + files[0]);
    EXPECT_EQ(reported[0].m_fileName.folder, m_rec);
    EXPECT_EQ(reported[0].m_fileName.prefix, "Tolvane Quillon");
    EXPECT_EQ(reported[0].m_fileName.bitrate, "1628");
    EXPECT_FALSE(reported[0].m_fileName.chunked);
    EXPECT_EQ(reported[0].m_level, int(settings::SETTINGS_LEVEL_HIGH));
    EXPECT_EQ(m_root.Posted(cmd_id::ShowStartingProgressCmd), 1);
    EXPECT_EQ(m_root.Posted(cmd_id::ShowStoppingProgressCmd), 1);

    const Probe p = ProbeFile(m_rec + "/" + files[0]);
    EXPECT_EQ(p.videoCodec, "h264");
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.height, 240);
    EXPECT_EQ(p.videoFrames, m.videoCount);
    EXPECT_NEAR(p.videoDuration, 8.0, 0.05) << "durations as fed";
    EXPECT_EQ(p.audioCodec, "aac");
    EXPECT_EQ(p.audioFrames, m.audioCount);
    EXPECT_NEAR(p.audioDuration, 8.0, 0.1);
    int decoded = 0;
    EXPECT_TRUE(Plays(m_rec + "/" + files[0], &decoded));
    EXPECT_EQ(decoded, m.videoCount);
    EXPECT_TRUE(QDir(m_rec).entryList({"*.hdr_tmp"}, QDir::Files).isEmpty());
}

TEST_F(RecorderTest, SkipAudioBeforeVideoLeavesEarlyAudioUnrecorded)
{
    // Audio units ahead of the first video frame are fed first, then all.
    const Media &m = TheMedia();
    int leading = 0; // audio the stream itself has before its first video
    for (size_t i = 0; i < m.units.size() && !m.units[i].video; ++i)
        ++leading;
    struct Case { const char *name; bool skip; int expectedAudio; };
    const Case cases[] = {{"skip on", true, m.audioCount - leading}, {"skip off", false, m.audioCount + 5}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        FileNameRoot root;
        Global()->Set(settings::gkey::file_writer_skip_audio_before_video, k.skip);
        Chain c(settings::SETTINGS_LEVEL_HIGH, "s");
        TestLogCapture log;
        c.Start();
        // Five audio frames before any video (the first five audio units).
        size_t sent = 0;
        for (size_t i = 0; i < m.units.size() && sent < 5; ++i)
            if (!m.units[i].video) {
                c.Feed(i, i + 1);
                ++sent;
            }
        c.FeedAll();
        c.Stop();
        EXPECT_EQ(int(c.Out().size()), int(m.units.size() + 5)) << "everything passes on";
        EXPECT_EQ(log.count("FileWriterSkipAudioBeforeVideo Enabled"), k.skip ? 1 : 0);
        ASSERT_EQ(root.Files().size(), 1u);
        EXPECT_EQ(ProbeFile(root.Files()[0].m_fileName.fullName).audioFrames, k.expectedAudio);
    }
}

// Regression: a broadcast that failed before its first picture left a movie
// without a decoder configuration (636 bytes) that ffmpeg cannot open. No
// picture: no file, no table files, no side file listing it; what came in
// still passes on.
TEST_F(RecorderTest, NoPictureLeavesNoFile)
{
    const Media &m = TheMedia();
    std::vector<size_t> audio; // the first ten audio units
    for (size_t i = 0; i < m.units.size() && audio.size() < 10; ++i)
        if (!m.units[i].video)
            audio.push_back(i);
    struct Case {
        const char *name;
        bool chunks, convert, feedAudio;
    } cases[] = {
        {"whole file, nothing came", false, false, false},
        {"whole file, sound only", false, false, true},
        {"converted chunks, sound only", true, true, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        FileNameRoot root;
        const QString rec = m_dir.filePath(QString("nopicture-%1").arg(k.name).replace(' ', '_').remove(','));
        QDir().mkpath(rec);
        Global()->VideoSaveFolder(rec);
        Chunks(k.chunks, k.convert);
        Chain c(settings::SETTINGS_LEVEL_HIGH, "s");
        TestLogCapture log;
        c.Start();
        ASSERT_TRUE(c.node.recording());
        if (k.feedAudio)
            for (size_t i : audio)
                c.Feed(i, i + 1);
        c.Stop();
        EXPECT_EQ(int(c.Out().size()), k.feedAudio ? int(audio.size()) : 0);
        ASSERT_EQ(root.Files().size(), 1u) << "the file was reported when it was opened";
        EXPECT_FALSE(QFile::exists(root.Files()[0].m_fileName.fullName));
        EXPECT_TRUE(FilesBelow(rec).isEmpty()) << FilesBelow(rec).join(", ").toStdString();
        EXPECT_EQ(log.count("no picture recorded"), 1);
    }
}

// Starts that must not record: packets pass on, no file, the stop step still
// posts; a node never started drops what it is given.
TEST_F(RecorderTest, UnrecordedStartsPassEverythingOn)
{
    struct Case {
        const char *name;
        bool saveToFile;
        int useVsoftMp4;
        int heldError;
        bool start;
    };
    const Case cases[] = {
        {"savetofile off", false, 0, 0, true},
        {"other recorder chosen", true, 1, 0, true},
        // Regression: a held error left the node unstarted and every packet
        // of the broadcast was dropped on its way to the streaming writer.
        {"broadcast error held", true, 0, BEC_CAMERA, true},
        {"never started", true, 0, 0, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        FileNameRoot root;
        root.heldError = k.heldError;
        const QString rec = m_dir.filePath(QString("pass-%1").arg(k.name).replace(' ', '_'));
        QDir().mkpath(rec);
        Global()->VideoSaveFolder(rec);
        Global()->Set(settings::gkey::savetofile, k.saveToFile);
        Global()->SetItemContent("UseVsoftMp4", std::to_string(k.useVsoftMp4));
        const int livePackets = LivePackets();
        Chain c(settings::SETTINGS_LEVEL_HIGH, "s");
        TestLogCapture log;
        if (k.start)
            c.Start();
        c.Feed(0, 60);
        if (k.start)
            c.Stop();
        EXPECT_FALSE(c.node.recording());
        EXPECT_EQ(c.Out(), (k.start ? Fed(60) : std::vector<std::pair<int, unsigned>>{}));
        EXPECT_EQ(log.count("INVALID call (Start - Stop - Processing ERROR)"), k.start ? 0 : 60);
        EXPECT_TRUE(root.Files().empty());
        EXPECT_TRUE(FilesBelow(rec).isEmpty());
        EXPECT_EQ(root.Posted(cmd_id::ShowStoppingProgressCmd), k.start ? 1 : 0);
        EXPECT_EQ(root.Posted(cmd_id::ShowStartingProgressCmd), 0);
        EXPECT_EQ(LivePackets(), livePackets);
    }
    Global()->SetItemContent("UseVsoftMp4", "0");
}

TEST_F(RecorderTest, LongDecoderRecordIsCutTo512Bytes)
{
    Chain c(settings::SETTINGS_LEVEL_HIGH, "s");
    std::vector<unsigned char> record(TheMedia().avcc);
    record.resize(600, 0xEE);
    InitRTMPWriterCmd init(record.data(), int32_t(record.size()), settings::SETTINGS_LEVEL_HIGH);
    c.node.execCommand(&init);
    c.Start();
    c.Feed(0, 40);
    c.Stop();
    ASSERT_EQ(m_root.Files().size(), 1u);
    const QString out =
        RunForOutput("python3", {kSource + "/tests/support/mp4_walk.py", m_root.Files()[0].m_fileName.fullName});
    QString avcc;
    for (const QJsonValue &v : QJsonDocument::fromJson(out.toUtf8()).object()["boxes"].toArray())
        if (v.toObject()["path"].toString().endsWith("avcC"))
            avcc = v.toObject()["hex"].toString();
    EXPECT_EQ(avcc, QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(record.data()), 512).toHex()));
}

} // namespace recorder
