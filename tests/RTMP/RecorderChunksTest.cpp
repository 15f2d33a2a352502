// Recording in chunks: where the chunks are cut and how long each lasts; in
// the converting mode the segments, playlists, manifests and pages of one
// quality and the master lists of a multi-quality broadcast.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <thread>

#include "Recorder.h"

namespace recorder {

// Chunk length against key frames every 25 frames, 200 frames in all.
TEST_F(RecorderTest, ChunksAreCutAtKeyFramesAfterTheChunkLength)
{
    // Each row gives the fifth argument of Level together with the chunks it must yield: the
    // trailing index in each chunk's name and the picture count that ffprobe-style probing finds
    // in it.
    struct Case {
        const char *name;
        int keyFramesEvery;
        std::vector<int> firstIndex; // per chunk, from chunk 1
        std::vector<int> frames;     // video frames per chunk
    };
    // A chunk is cut at the first key frame once it has reached the length. Key frames here come
    // every 25 pictures, so with 30 the cuts fall at 50, 100 and 150, giving four chunks of 50.
    const Case cases[] = {
        {"one key-frame interval", 25, {0, 25, 50, 75, 100, 125, 150, 175}, {25, 25, 25, 25, 25, 25, 25, 25}},
        {"between two key frames", 30, {0, 50, 100, 150}, {50, 50, 50, 50}},
        // Every key frame cuts, the very first too: chunk 1 stays empty
        // and its file goes.
        {"zero", 0, {0, 0, 25, 50, 75, 100, 125, 150, 175}, {0, 25, 25, 25, 25, 25, 25, 25, 25}},
        // A negative length compares as a huge unsigned number.
        {"negative", -1, {0}, {200}},
    };
    // Each row gets its own FileNameRoot and its own folder under m_dir, so the reported names and
    // the files counted on disk never mix between rows.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        FileNameRoot root;
        // The folder is named from the value, e.g. "chunks-30", or "chunks--1" for the negative
        // row.
        const QString rec = m_dir.filePath(QString("chunks-%1").arg(k.keyFramesEvery));
        QDir().mkpath(rec);
        Global()->VideoSaveFolder(rec);
        Chunks(true);
        Level(settings::SETTINGS_LEVEL_HIGH, 320, 240, 1500, 128, k.keyFramesEvery);
        Chain c(settings::SETTINGS_LEVEL_HIGH, "stream1");
        c.Start();
        // The chunks go into a folder named after the stream, below the save folder.
        EXPECT_EQ(c.node.recordingFolder(), rec + "/stream1");
        c.FeedAll();
        c.Stop();
        // Every fed unit must come out of the chain, whatever the chunking does.
        EXPECT_EQ(c.Out(), Fed(TheMedia().units.size()));

        const auto reported = root.Files();
        // An empty chunk is still reported, so the "zero" row expects nine names for eight files.
        ASSERT_EQ(reported.size(), k.firstIndex.size());
        int totalVideo = 0;
        for (size_t i = 0; i < reported.size(); ++i) {
            SCOPED_TRACE(i + 1);
            const Mp4FileName &n = reported[i].m_fileName;
            EXPECT_TRUE(n.chunked);
            // For chunk 2 of the row with 30 this must match "<rec>/stream1/00002_stream1_<8
            // digits>-<6 digits>_00050.mp4": the chunk number and the first picture's index, each
            // padded to five digits.
            const QRegularExpression pattern(QString("^%1/stream1/%2_stream1_\\d{8}-\\d{6}_%3\\.mp4$")
                                                 .arg(QRegularExpression::escape(rec))
                                                 .arg(i + 1, 5, 10, QChar('0'))
                                                 .arg(k.firstIndex[i], 5, 10, QChar('0')));
            EXPECT_TRUE(pattern.match(n.fullName).hasMatch()) << n.fullName.toStdString();
            // Only the "zero" row has an empty chunk, and only as chunk 1.
            if (k.frames[i] == 0) {
                EXPECT_FALSE(QFile::exists(n.fullName)) << "no picture, no file";
                continue;
            }
            ASSERT_TRUE(QFile::exists(n.fullName));
            const Probe p = ProbeFile(n.fullName);
            EXPECT_EQ(p.videoFrames, k.frames[i]);
            // Each chunk's timeline restarts at 0, so at 25 pictures a second 25 pictures last 1 s
            // and 50 last 2 s.
            EXPECT_NEAR(p.videoDuration, k.frames[i] / 25.0, 0.05) << "each chunk from 0";
            EXPECT_GT(p.audioFrames, 0);
            EXPECT_NEAR(p.audioDuration, p.videoDuration, 0.15) << "audio shifted with the chunk";
            totalVideo += p.videoFrames;
            EXPECT_TRUE(Plays(n.fullName));
        }
        // Across the chunks all 200 pictures are found, none lost and none doubled.
        EXPECT_EQ(totalVideo, 200);
        const int withPictures = int(std::count_if(k.frames.begin(), k.frames.end(), [](int f) { return f > 0; }));
        // The folder holds just the chunks that have pictures: eight files in the "zero" row
        // against nine reported names.
        EXPECT_EQ(FilesBelow(rec + "/stream1").size(), withPictures) << "nothing but the chunks";
    }
}

// Regression: a stall just before a chunk's key (the picture stamps jump a
// second) ended the closed chunk with its last picture, one period long; the
// sound sent into it over the gap got 10 ticks a frame and that second was
// in no chunk. Now the last picture lasts until the next chunk's key.
TEST_F(RecorderTest, AStampJumpBeforeAChunksKeyKeepsItsTimeAndSound)
{
    const Media &m = TheMedia();
    // Pictures 25 to 49 are never taken: picture 24 is followed by the key
    // of picture 50, a second later than the next period. The sound goes on,
    // and the show ends with its last picture's period.
    double showEndMs = 0;
    // The show ends one 40 ms period after its last picture, the length of one picture at 25 a
    // second.
    for (const MediaUnit &u : m.units)
        if (u.video)
            showEndMs = u.timeMs + 40;
    Chunks(true);
    Level(settings::SETTINGS_LEVEL_HIGH, 320, 240, 1500, 128, 25);
    Chain c(settings::SETTINGS_LEVEL_HIGH, "stream1");
    c.Start();
    // video starts at -1, so the first picture counts up to index 0 before the skip test.
    int video = -1, audioFed = 0;
    for (size_t i = 0; i < m.units.size(); ++i) {
        video += m.units[i].video;
        // Pictures 25 to 49 are dropped. Sound stamped at or after the show's end is dropped too,
        // so the sound stops where the pictures do.
        if (m.units[i].video ? video >= 25 && video < 50 : m.units[i].timeMs >= showEndMs)
            continue;
        audioFed += !m.units[i].video;
        // Units are fed one at a time, in stream order.
        c.Feed(i, i + 1);
    }
    c.Stop();

    const auto reported = m_root.Files();
    // Picture 0 with the gap forms one chunk, then pictures 50, 75, …, 175 each start a chunk: 1 +
    // 6 = 7.
    ASSERT_EQ(reported.size(), 7u) << "pictures 0-24 with the gap, then a chunk a second from picture 50";
    qint64 showTicks = 0;
    int audioFrames = 0;
    for (const LocalFileNameCmd &f : reported) {
        SCOPED_TRACE(f.m_fileName.fullName.toStdString());
        // The helper prints the file's boxes as JSON, and the loop below reads that output.
        const QString out = RunForOutput("python3", {kSource + "/tests/support/mp4_walk.py", f.m_fileName.fullName});
        // The second stts box found in the file is taken as the sound track's; the counter also
        // checks below that there are exactly two.
        int stts = 0;
        for (const QJsonValue &v : QJsonDocument::fromJson(out.toUtf8()).object()["boxes"].toArray()) {
            const QJsonObject box = v.toObject();
            if (box["path"] == "moov/mvhd") {
                // Durations are in 90 kHz ticks, so summing mvhd durations gives the chunks' total
                // length.
                EXPECT_EQ(box["timescale"].toInteger(), 90000);
                showTicks += box["duration"].toInteger();
            } else if (box["path"].toString().endsWith("stts") && stts++ == 1) {
                // A chunk's first sound frame starts it at 0 and lasts until
                // the second (the sound ahead of it is in the chunk before).
                int inChunk = 0;
                // Each stts entry is a pair of frame count and per-frame ticks. Only a leading
                // entry of a single frame may differ from 1024: that is the chunk's first sound
                // frame, stretched to the second.
                for (const QJsonValue &e : box["entries"].toArray()) {
                    const int frames = e.toArray()[0].toInt();
                    if (inChunk > 0 || frames > 1) {
                        EXPECT_EQ(e.toArray()[1].toInteger(), 1024) << "every sound frame keeps its samples";
                    }
                    // The counts summed over the entries give the sound frames in this chunk.
                    inChunk += frames;
                }
                audioFrames += inChunk;
            }
        }
        EXPECT_EQ(stts, 2) << "a picture track and a sound track";
    }
    EXPECT_EQ(audioFrames, audioFed);
    // Milliseconds times 90 gives 90 kHz ticks; a show ending at 8000 ms, for instance, must total
    // 720000 ticks.
    EXPECT_EQ(showTicks, qint64(showEndMs * 90)) << "the chunks together last as long as the show";
}

// ---- converting mode

namespace {

// The expected text of one playlist entry, declared one second long.
QString Entry(const QString &url)
{
    return "#EXTINF:1, \n" + url + "\n";
}

// The expected m3u8 text. The end tag is added only for a finished list, with no newline after it.
QString Playlist(int sequence, const QStringList &entries, bool ended)
{
    return "#EXTM3U\n#EXT-X-ALLOW-CACHE:NO\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" +
           QString::number(sequence) + "\n" + entries.join(QString()) + (ended ? "#EXT-X-ENDLIST" : "");
}

// The start shared by every expected page; the pages differ only in the source they name and in
// their tail.
const char *const kPageHead = "<!DOCTYPE html>\n<html>\n <head>\n  <title>Video TS test</title>\n </head>\n <body>\n"
                              "  <video id=\"movie\" autoplay=\"true\" preload controls> <source src=\"";

// Returns the base names joined with commas, and appends the full paths to paths when it is given.
// Callers split the result on commas, which holds because the chunk names here contain none.
QString BaseNames(const std::vector<LocalFileNameCmd> &files, QStringList *paths = nullptr)
{
    QStringList names;
    for (const LocalFileNameCmd &f : files) {
        names << QFileInfo(f.m_fileName.fullName).completeBaseName();
        if (paths)
            *paths << f.m_fileName.fullName;
    }
    return names.join(',');
}

} // namespace

TEST_F(RecorderTest, ConvertingWritesSegmentsAndSideFilesOfOneQuality)
{
    struct Case { const char *name; QString prefix; };
    const Case cases[] = {{"with a URL prefix", kPrefix}, {"relative", ""}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        FileNameRoot root;
        const QString rec = m_dir.filePath(QString("conv-%1").arg(k.prefix.isEmpty()));
        QDir().mkpath(rec);
        Global()->VideoSaveFolder(rec);
        // The prefix put in front of each list entry; when it is empty the entries are relative
        // paths.
        Global()->Set(settings::gkey::TsUrlString, k.prefix);
        // The second argument turns on converting; with false only MP4 chunks are written, as the
        // next test shows.
        Chunks(true, true);
        Level(settings::SETTINGS_LEVEL_HIGH, 320, 240, 1500, 128, 25);
        Chain c(settings::SETTINGS_LEVEL_HIGH, "stream1");
        c.Start();
        c.FeedAll();
        c.Stop();

        const QString folder = rec + "/stream1";
        QStringList paths;
        const QStringList names = BaseNames(root.Files(), &paths).split(',');
        // 200 pictures in chunks of 25 make eight chunks.
        ASSERT_EQ(names.size(), 8);
        for (int i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i].toStdString());
            // An MP4 chunk lies in mp4/ and its converted segment in ts/, both under the same base
            // name.
            EXPECT_EQ(paths[i], folder + "/mp4/" + names[i] + ".mp4");
            const Probe p = ProbeFile(folder + "/ts/" + names[i] + ".ts");
            EXPECT_EQ(p.format, "mpegts");
            EXPECT_EQ(p.videoCodec, "h264");
            EXPECT_EQ(p.audioCodec, "aac");
            EXPECT_EQ(p.videoFrames, 25);
        }
        QStringList entries;
        for (const QString &n : names)
            entries << Entry((k.prefix.isEmpty() ? QString() : k.prefix + "stream1/") + "ts/" + n + ".ts");
        // The archive list holds all eight entries from sequence 1 and is closed.
        EXPECT_EQ(Read(folder + "/archive.m3u8"), Playlist(1, entries, true));
        // The live list holds only the last six entries, from sequence 3, and stays open.
        EXPECT_EQ(Read(folder + "/live.m3u8"), Playlist(3, entries.mid(2), false));
        EXPECT_EQ(Read(folder + "/viewer.html"),
                  QString(kPageHead) + "live.m3u8\" /> NO HTML5 </video> </body>\n</html>");
        // The archive page differs from the viewer page in its source and in a double space before
        // </body>.
        EXPECT_EQ(Read(folder + "/archive.html"),
                  QString(kPageHead) + "archive.m3u8\" /> NO HTML5 </video>  </body>\n</html>");
        // The final step writes no manifest: it names chunk 7.
        EXPECT_EQ(Read(folder + "/live.f4m"),
                  "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n <manifest xmlns=\"http://ns.adobe.com/f4m/1.0\">\n"
                  " <id>Test</id>\n <duration>1</duration>\n <mimeType>video/mp4</mimeType>\n"
                  " <streamType>recorded</streamType>\n <deliveryType>streaming</deliveryType>\n <baseURL>" +
                      (k.prefix.isEmpty() ? QString() : k.prefix + "stream1/") + "mp4</baseURL>\n<media url=\"/" +
                      names[6] + ".mp4\" bitrate=\"1628\" width=\"320\" height=\"240\" />\n</manifest>");
        EXPECT_FALSE(QFile::exists(rec + "/live.m3u8")) << "one quality writes no root files";
        // Playback is checked only for the relative lists, whose entries are paths beside the
        // playlist.
        if (k.prefix.isEmpty()) {
            int frames = 0;
            EXPECT_TRUE(Plays(folder + "/archive.m3u8", &frames));
            EXPECT_EQ(frames, 200);
            EXPECT_TRUE(Plays(folder + "/live.m3u8", &frames, true));
            // Chunks 3 to 8 at 25 pictures each give 150.
            EXPECT_EQ(frames, 150) << "chunks 3 to 8";
        }
    }
}

TEST_F(RecorderTest, ConvertingOffOnlyRecordsChunks)
{
    Chunks(true, false);
    Chain c(settings::SETTINGS_LEVEL_HIGH, "stream1");
    c.Start();
    // 60 pictures make three chunks of 25, 25 and 10.
    c.FeedVideo(60);
    c.Stop();
    const QStringList files = FilesBelow(m_rec + "/stream1");
    // Only the three MP4 chunks lie below the stream folder.
    ASSERT_EQ(files.size(), 3);
    for (const QString &f : files)
        EXPECT_TRUE(f.endsWith(".mp4")) << f.toStdString();
}

TEST_F(RecorderTest, FailingConverterListsNothing)
{
    struct Case { const char *name; QString program; };
    const Case cases[] = {{"exits with an error", "/bin/false"},
                          {"succeeds without output", "/bin/true"},
                          {"not an absolute path", "ffmpeg"},
                          {"missing", "/nonexistent/converter"}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        FileNameRoot root;
        // The folder is named from the row, e.g. "fail-exits_with_an_error".
        const QString rec = m_dir.filePath(QString("fail-%1").arg(k.name).replace(' ', '_'));
        QDir().mkpath(rec);
        Global()->VideoSaveFolder(rec);
        Global()->Set(settings::gkey::ts_converter_path, k.program);
        Chunks(true, true);
        Chain c(settings::SETTINGS_LEVEL_HIGH, "stream1");
        c.Start();
        c.FeedVideo(60);
        c.Stop();
        // The chunks are still recorded and reported; only the conversion's outputs are missing.
        EXPECT_EQ(root.Files().size(), 3u);
        EXPECT_FALSE(QFile::exists(rec + "/stream1/live.m3u8"));
        EXPECT_FALSE(QFile::exists(rec + "/stream1/archive.m3u8"));
        EXPECT_TRUE(QDir(rec + "/stream1/ts").entryList(QDir::Files).isEmpty());
    }
}

TEST_F(RecorderTest, MultiQualityWritesMasterPlaylistsOnceForEveryMember)
{
    // This level records two members, medium and mobile, into one user folder.
    m_settings->SetCurrentSettingsLevel(settings::SETTINGS_LEVEL_MEDIUM_MOBILE);
    // The bitrates add up per member: 800 + 96 = 896 gives BANDWIDTH=896000, and 300 + 64 = 364000
    // for mobile.
    Level(settings::SETTINGS_LEVEL_MEDIUM, 320, 240, 800, 96, 25);
    Level(settings::SETTINGS_LEVEL_MOBILE, 320, 240, 300, 64, 25);
    Global()->Set(settings::gkey::TsUrlString, kPrefix);
    Chunks(true, true);
    const QString user = "alice20140312-153045_multibitrate";
    // Both chains exist before either starts, as the fan-out builds them.
    Chain medium(settings::SETTINGS_LEVEL_MEDIUM, "alice_medium", user);
    Chain mobile(settings::SETTINGS_LEVEL_MOBILE, "alice_mobile", user);
    // Two profiles on two threads, as the broadcast runs them.
    std::thread a([&] {
        medium.Start();
        medium.FeedAll();
        medium.Stop();
    });
    std::thread b([&] {
        mobile.Start();
        mobile.FeedAll();
        mobile.Stop();
    });
    a.join();
    b.join();

    const QString rootFolder = m_rec + "/" + user;
    EXPECT_EQ(medium.node.recordingFolder(), rootFolder + "/alice_medium");
    const QString bw = ",CODECS=\"avc1.42E01E, mp4a.40.2\",RESOLUTION=320x240\n";
    // Member lines in the master lists, with %1 filled by the list's own name.
    const QString members = "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=896000" + bw + kPrefix + user +
                            "/alice_medium/%1\n#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=364000" + bw + kPrefix + user +
                            "/alice_mobile/%1\n";
    EXPECT_EQ(Read(rootFolder + "/live.m3u8"), "#EXTM3U\n" + members.arg("live.m3u8"));
    EXPECT_EQ(Read(rootFolder + "/archive.m3u8"), "#EXTM3U\n" + members.arg("archive.m3u8"));
    EXPECT_EQ(Read(rootFolder + "/viewer.html"),
              QString(kPageHead) + "live.m3u8\" /> NO HTML5 </video>\n </body>\n</html>");
    EXPECT_EQ(Read(rootFolder + "/archive.html"),
              QString(kPageHead) + "archive.m3u8\" /> NO HTML5 </video>\n </body>\n</html>");
    // Whole, and naming a chunk of each member that exists.
    const QString f4m = Read(rootFolder + "/live.f4m");
    // The manifest must match as a whole. The captures hold the chunk names it gives for each
    // member, checked on disk below.
    const QRegularExpression whole(
        "^<\\?xml version=\"1.0\" encoding=\"utf-8\" \\?>\n <manifest xmlns=\"http://ns.adobe.com/f4m/1.0\">\n"
        " <id>Test</id>\n <duration>1</duration>\n <mimeType>video/mp4</mimeType>\n <streamType>recorded</streamType>\n"
        " <deliveryType>streaming</deliveryType>\n"
        "<media url=\"http://media.test/rec/" + user + "/alice_medium/mp4/(\\d{5}_alice_medium_[0-9_-]+)\\.mp4\" "
        "bitrate=\"896\" width=\"320\" height=\"240\" />\n"
        "<media url=\"http://media.test/rec/" + user + "/alice_mobile/mp4/(\\d{5}_alice_mobile_[0-9_-]+)\\.mp4\" "
        "bitrate=\"364\" width=\"320\" height=\"240\" />\n</manifest>$");
    const auto match = whole.match(f4m);
    ASSERT_TRUE(match.hasMatch()) << f4m.toStdString();
    EXPECT_TRUE(QFile::exists(rootFolder + "/alice_medium/mp4/" + match.captured(1) + ".mp4"));
    EXPECT_TRUE(QFile::exists(rootFolder + "/alice_mobile/mp4/" + match.captured(2) + ".mp4"));
    // Each stream's entries carry the user folder.
    EXPECT_TRUE(Read(rootFolder + "/alice_mobile/archive.m3u8").contains("\n" + kPrefix + user + "/alice_mobile/ts/00001_alice_mobile_"));
    EXPECT_EQ(Read(rootFolder + "/alice_mobile/live.f4m").count("<baseURL>" + kPrefix + user + "/alice_mobile/mp4</baseURL>"), 1);
    EXPECT_EQ(medium.Out(), Fed(TheMedia().units.size()));
    EXPECT_EQ(mobile.Out(), Fed(TheMedia().units.size()));
}

TEST_F(RecorderTest, MultiQualityPlaysFromTheMasterPlaylist)
{
    m_settings->SetCurrentSettingsLevel(settings::SETTINGS_LEVEL_MEDIUM_MOBILE);
    Chunks(true, true);
    const QString user = "bob_multibitrate";
    Chain medium(settings::SETTINGS_LEVEL_MEDIUM, "m1", user);
    Chain mobile(settings::SETTINGS_LEVEL_MOBILE, "m2", user);
    // Here the members run one after the other, not on threads.
    for (Chain *c : {&medium, &mobile}) {
        c->Start();
        c->FeedAll();
        c->Stop();
    }
    int frames = 0;
    // Playing the master list must decode all 200 pictures.
    EXPECT_TRUE(Plays(m_rec + "/" + user + "/archive.m3u8", &frames));
    EXPECT_EQ(frames, 200);
}

} // namespace recorder
