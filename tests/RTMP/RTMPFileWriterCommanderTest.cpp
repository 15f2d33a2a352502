#include "RTMP/RTMPFileWriterCommander.h"

#include "Control/AudioFrame.h"
#include "Control/RootTarget.h"
#include "Control/VideoFrame.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/RecordingCommands.h"
#include "settings/HarvolySettings.h"
#include "settings/SettingsObject.h"
#include "support/FullDisk.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"
#include "support/PrivateSettings.h"
#include "support/RecordingMedia.h"
#include "support/RtmpTestPeers.h"
#include "QuillonTestPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <map>
#include <csignal>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSource = QuillonTestSourceDir();
const QString kPrefix = QStringLiteral("http://media.test/rec/");

// Eight seconds of 320x240 H.264 (25 fps, a key frame every 25 frames, no
// B-frames) and 44.1 kHz stereo AAC, made once by ffmpeg.
struct Media {
    QTemporaryDir dir;
    std::vector<MediaUnit> units;
    std::vector<unsigned char> avcc;
    int videoCount = 0, audioCount = 0;
    bool ok = false;

    Media()
    {
        // A test run again in a child reads its parent's.
        const QString parents = qEnvironmentVariable("QUILLON_RECORDER_MEDIA");
        const QString flv = parents.isEmpty() ? dir.filePath("source.flv") : parents;
        if ((parents.isEmpty() && !MakeH264AacFlv(flv, 8.0)) || !ReadMediaUnits(flv, units, avcc))
            return;
        for (const MediaUnit &u : units)
            ++(u.video ? videoCount : audioCount);
        ok = videoCount == 200;
    }
};

Media &TheMedia()
{
    static Media m;
    return m;
}

// Stands for the root: keeps every LocalFileNameCmd and the types of the
// posted commands; answers the held broadcast error.
class FileNameRoot : public CommandTarget
{
public:
    FileNameRoot() : CommandTarget(nullptr, "GlobalCommander", false)
    {
        SetRootCommandTarget(this);
        SetPostCommandFunction([this](Command *cmd) {
            std::lock_guard<std::mutex> g(m_mutex);
            posted.push_back(cmd->type());
            if (auto *error = dynamic_cast<BroadcastErrorNotifyCmd *>(cmd))
                errorCodes.push_back(error->m_code);
            delete cmd;
        });
        SetBroadcastErrorCodeFunction([this] { return heldError.load(); });
    }
    ~FileNameRoot() override
    {
        SetBroadcastErrorCodeFunction({});
        SetPostCommandFunction({});
        SetRootCommandTarget(nullptr);
    }
    void execCommand(Command *cmd) override
    {
        if (auto *c = dynamic_cast<LocalFileNameCmd *>(cmd)) {
            std::lock_guard<std::mutex> g(m_mutex);
            files.push_back(*c);
        }
    }
    std::vector<LocalFileNameCmd> Files()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return files;
    }
    int Posted(int type)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return int(std::count(posted.begin(), posted.end(), type));
    }
    // The codes of the posted BroadcastErrorNotifyCmd, in order.
    std::vector<int> ErrorCodes()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return errorCodes;
    }
    std::atomic<int> heldError{0};

private:
    std::mutex m_mutex;
    std::vector<LocalFileNameCmd> files;
    std::vector<int> posted;
    std::vector<int> errorCodes;
};

// One profile's chain: source -> recorder -> sink (out 0 and out 1).
struct Chain {
    SourceNode source;
    RTMPFileWriterCommander node{nullptr, "RTMPFileWriterCommander"};
    RecordingSink sink;

    Chain(int level, const QString &stream, const QString &userFolder = QString())
    {
        source.ConnectTo(node, 0, 0);
        source.ConnectTo(node, 1, 1);
        node.ConnectTo(sink, 0, 0);
        node.ConnectTo(sink, 1, 1);
        SetProfileLevelTypeCmd levelCmd(level);
        node.execCommand(&levelCmd);
        if (!userFolder.isNull()) {
            SetUserNameFolderCmd folder(userFolder);
            node.execCommand(&folder);
        }
        SetStreamNameCmd name(stream);
        node.execCommand(&name);
        if (settings::HarvolySettings *s = GetSettings())
            s->GetH264Level(settings::SettingsLevelType(level))->CurrentStreamName(stream);
        const Media &m = TheMedia();
        InitRTMPWriterCmd init(m.avcc.data(), int32_t(m.avcc.size()), level);
        node.execCommand(&init);
    }
    void Start() { source.SendPacket(new CommandPacket(CMD_START), 0); }
    void Stop() { source.SendPacket(new CommandPacket(CMD_STOP), 0); }
    // Sends media units [from, to); video frame numbers count from 0.
    void Feed(size_t from, size_t to)
    {
        const Media &m = TheMedia();
        for (size_t i = from; i < to && i < m.units.size(); ++i)
            source.SendPacket(NewMediaPacket<Live<VideoFrame>, Live<AudioFrame>>(m.units[i], unsigned(i)),
                              m.units[i].video ? 0 : 1);
    }
    void FeedAll() { Feed(0, TheMedia().units.size()); }
    // Sends the units up to and including the n-th video frame; returns how
    // many units that was.
    size_t FeedVideo(int n)
    {
        const Media &m = TheMedia();
        size_t end = 0;
        for (int seen = 0; end < m.units.size() && seen < n; ++end)
            seen += m.units[end].video;
        Feed(0, end);
        return end;
    }
    // The media packets that came out: (pin, frame number) in order.
    std::vector<std::pair<int, unsigned>> Out()
    {
        std::vector<std::pair<int, unsigned>> out;
        for (const RecordingSink::Item &i : sink.snapshot())
            if (i.code == 0)
                out.emplace_back(i.pin, i.frame);
        return out;
    }
};

// What came in, as the sink should see it: units [0, n) on their pins.
std::vector<std::pair<int, unsigned>> Fed(size_t n)
{
    std::vector<std::pair<int, unsigned>> out;
    const Media &m = TheMedia();
    for (size_t i = 0; i < n && i < m.units.size(); ++i)
        out.emplace_back(m.units[i].video ? 0 : 1, unsigned(i));
    return out;
}

struct Probe {
    int videoFrames = -1, audioFrames = -1, width = 0, height = 0;
    double videoDuration = -1, audioDuration = -1;
    QString videoCodec, audioCodec, format;
};

Probe ProbeFile(const QString &path)
{
    Probe p;
    const QString out = RunForOutput(
        "ffprobe", {"-v", "error", "-count_packets", "-show_entries",
                    "stream=codec_type,codec_name,width,height,nb_read_packets,duration:format=format_name", "-of",
                    "json", path});
    const QJsonObject root = QJsonDocument::fromJson(out.toUtf8()).object();
    p.format = root["format"].toObject()["format_name"].toString();
    for (const QJsonValue &v : root["streams"].toArray()) {
        const QJsonObject s = v.toObject();
        if (s["codec_type"] == "video") {
            p.videoCodec = s["codec_name"].toString();
            p.videoFrames = s["nb_read_packets"].toString().toInt();
            p.videoDuration = s["duration"].toString().toDouble();
            p.width = s["width"].toInt();
            p.height = s["height"].toInt();
        } else if (s["codec_type"] == "audio") {
            p.audioCodec = s["codec_name"].toString();
            p.audioFrames = s["nb_read_packets"].toString().toInt();
            p.audioDuration = s["duration"].toString().toDouble();
        }
    }
    return p;
}

// ffmpeg decodes the whole input (a file or a playlist) without an error.
// A live playlist is read from its first entry, and given up after one
// reload that brings nothing new (it is never ended).
bool Plays(const QString &input, int *frames = nullptr, bool live = false)
{
    QStringList args{"-nostdin", "-v", "error"};
    if (live)
        args << "-live_start_index" << "0" << "-m3u8_hold_counters" << "1";
    args << "-i" << input << "-map" << "0:v" << "-f" << "framemd5" << "-";
    QProcess ff;
    ff.setProcessChannelMode(QProcess::MergedChannels);
    ff.start("ffmpeg", args);
    if (!ff.waitForFinished(60000)) {
        ff.kill();
        ff.waitForFinished(5000);
        return false;
    }
    const QString out = QString::fromUtf8(ff.readAll());
    if (frames)
        *frames = int(out.split('\n').filter(QRegularExpression("^0,")).size());
    return ff.exitStatus() == QProcess::NormalExit && ff.exitCode() == 0 && !out.contains("rror");
}

QString Read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Files below folder, relative, sorted.
QStringList FilesBelow(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

// The settings object over a private copy of the shipped resources; the
// high level is 320x240 at 25 fps, 1500 + 128 kbit/s; recordings go to
// <tmp>/rec.
class RecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TheMedia().ok) << "ffmpeg could not make the test stream";
        ASSERT_TRUE(m_dir.isValid());
        m_settings->SetCurrentSettingsLevel(settings::SETTINGS_LEVEL_HIGH);
        for (auto level : {settings::SETTINGS_LEVEL_HIGH, settings::SETTINGS_LEVEL_MEDIUM, settings::SETTINGS_LEVEL_MOBILE})
            Level(level, 320, 240, 1500, 128, 25);
        m_rec = m_dir.filePath("rec");
        QDir().mkpath(m_rec);
        Global()->VideoSaveFolder(m_rec);
    }
    void TearDown() override { SetSettingsObject(nullptr); }

    void Level(settings::SettingsLevelType level, int w, int h, int videoKbps, int audioKbps, int keyEvery)
    {
        auto general = m_settings->GetGeneralLevel(level);
        general->Widget_width(w);
        general->Widget_height(h);
        general->Frames_per_second(25.0);
        general->KeyFramesEvery(keyEvery);
        general->Audio_num_channels(2);
        general->SetItemContent("audio_bitrate", std::to_string(audioKbps));
        general->SetItemContent("audio_samples_per_seconds", "44100");
        m_settings->GetH264Level(level)->Video_bitrate(videoKbps);
    }
    settings::SettingsHandler<settings::GlobalSettings> Global() { return m_settings->GetGlobal(); }
    void Chunks(bool on, bool convert = false)
    {
        Global()->Set(settings::gkey::enableMP4chunks, on);
        Global()->Set(settings::gkey::enableMp4Convert, convert);
    }

    QTemporaryDir m_dir;
    QString m_rec;
    PrivateSettings m_private;
    settings::HarvolySettings *const m_settings = &m_private.store();
    FileNameRoot m_root;
};

} // namespace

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

// Chunk length against key frames every 25 frames, 200 frames in all.
TEST_F(RecorderTest, ChunksAreCutAtKeyFramesAfterTheChunkLength)
{
    struct Case {
        const char *name;
        int keyFramesEvery;
        std::vector<int> firstIndex; // per chunk, from chunk 1
        std::vector<int> frames;     // video frames per chunk
    };
    const Case cases[] = {
        {"one key-frame interval", 25, {0, 25, 50, 75, 100, 125, 150, 175}, {25, 25, 25, 25, 25, 25, 25, 25}},
        {"between two key frames", 30, {0, 50, 100, 150}, {50, 50, 50, 50}},
        // Every key frame cuts, the very first too: chunk 1 stays empty
        // and its file goes.
        {"zero", 0, {0, 0, 25, 50, 75, 100, 125, 150, 175}, {0, 25, 25, 25, 25, 25, 25, 25, 25}},
        // A negative length compares as a huge unsigned number.
        {"negative", -1, {0}, {200}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        FileNameRoot root;
        const QString rec = m_dir.filePath(QString("chunks-%1").arg(k.keyFramesEvery));
        QDir().mkpath(rec);
        Global()->VideoSaveFolder(rec);
        Chunks(true);
        Level(settings::SETTINGS_LEVEL_HIGH, 320, 240, 1500, 128, k.keyFramesEvery);
        Chain c(settings::SETTINGS_LEVEL_HIGH, "stream1");
        c.Start();
        EXPECT_EQ(c.node.recordingFolder(), rec + "/stream1");
        c.FeedAll();
        c.Stop();
        EXPECT_EQ(c.Out(), Fed(TheMedia().units.size()));

        const auto reported = root.Files();
        ASSERT_EQ(reported.size(), k.firstIndex.size());
        int totalVideo = 0;
        for (size_t i = 0; i < reported.size(); ++i) {
            SCOPED_TRACE(i + 1);
            const Mp4FileName &n = reported[i].m_fileName;
            EXPECT_TRUE(n.chunked);
            const QRegularExpression pattern(QString("^%1/stream1/%2_stream1_\\d{8}-\\d{6}_%3\\.mp4$")
                                                 .arg(QRegularExpression::escape(rec))
                                                 .arg(i + 1, 5, 10, QChar('0'))
                                                 .arg(k.firstIndex[i], 5, 10, QChar('0')));
            EXPECT_TRUE(pattern.match(n.fullName).hasMatch()) << n.fullName.toStdString();
            if (k.frames[i] == 0) {
                EXPECT_FALSE(QFile::exists(n.fullName)) << "no picture, no file";
                continue;
            }
            ASSERT_TRUE(QFile::exists(n.fullName));
            const Probe p = ProbeFile(n.fullName);
            EXPECT_EQ(p.videoFrames, k.frames[i]);
            EXPECT_NEAR(p.videoDuration, k.frames[i] / 25.0, 0.05) << "each chunk from 0";
            EXPECT_GT(p.audioFrames, 0);
            EXPECT_NEAR(p.audioDuration, p.videoDuration, 0.15) << "audio shifted with the chunk";
            totalVideo += p.videoFrames;
            EXPECT_TRUE(Plays(n.fullName));
        }
        EXPECT_EQ(totalVideo, 200);
        const int withPictures = int(std::count_if(k.frames.begin(), k.frames.end(), [](int f) { return f > 0; }));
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
    for (const MediaUnit &u : m.units)
        if (u.video)
            showEndMs = u.timeMs + 40;
    Chunks(true);
    Level(settings::SETTINGS_LEVEL_HIGH, 320, 240, 1500, 128, 25);
    Chain c(settings::SETTINGS_LEVEL_HIGH, "stream1");
    c.Start();
    int video = -1, audioFed = 0;
    for (size_t i = 0; i < m.units.size(); ++i) {
        video += m.units[i].video;
        if (m.units[i].video ? video >= 25 && video < 50 : m.units[i].timeMs >= showEndMs)
            continue;
        audioFed += !m.units[i].video;
        c.Feed(i, i + 1);
    }
    c.Stop();

    const auto reported = m_root.Files();
    ASSERT_EQ(reported.size(), 7u) << "pictures 0-24 with the gap, then a chunk a second from picture 50";
    qint64 showTicks = 0;
    int audioFrames = 0;
    for (const LocalFileNameCmd &f : reported) {
        SCOPED_TRACE(f.m_fileName.fullName.toStdString());
        const QString out = RunForOutput("python3", {kSource + "/tests/support/mp4_walk.py", f.m_fileName.fullName});
        int stts = 0;
        for (const QJsonValue &v : QJsonDocument::fromJson(out.toUtf8()).object()["boxes"].toArray()) {
            const QJsonObject box = v.toObject();
            if (box["path"] == "moov/mvhd") {
                EXPECT_EQ(box["timescale"].toInteger(), 90000);
                showTicks += box["duration"].toInteger();
            } else if (box["path"].toString().endsWith("stts") && stts++ == 1) {
                // A chunk's first sound frame starts it at 0 and lasts until
                // the second (the sound ahead of it is in the chunk before).
                int inChunk = 0;
                for (const QJsonValue &e : box["entries"].toArray()) {
                    const int frames = e.toArray()[0].toInt();
                    if (inChunk > 0 || frames > 1) {
                        EXPECT_EQ(e.toArray()[1].toInteger(), 1024) << "every sound frame keeps its samples";
                    }
                    inChunk += frames;
                }
                audioFrames += inChunk;
            }
        }
        EXPECT_EQ(stts, 2) << "a picture track and a sound track";
    }
    EXPECT_EQ(audioFrames, audioFed);
    EXPECT_EQ(showTicks, qint64(showEndMs * 90)) << "the chunks together last as long as the show";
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

TEST_F(RecorderTest, EmptyStreamNameRecordsInTheBaseFolder)
{
    Chunks(true);
    Chain c(settings::SETTINGS_LEVEL_HIGH, "");
    c.Start();
    c.Feed(0, 10);
    c.Stop();
    const auto reported = m_root.Files();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(QRegularExpression("/00001__\\d{8}-\\d{6}_00000\\.mp4$").match(reported[0].m_fileName.fullName).hasMatch())
        << reported[0].m_fileName.fullName.toStdString();
    EXPECT_EQ(QFileInfo(reported[0].m_fileName.fullName).absolutePath(), m_rec);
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

// ---- converting mode

namespace {

QString Entry(const QString &url)
{
    return "#EXTINF:1, \n" + url + "\n";
}

QString Playlist(int sequence, const QStringList &entries, bool ended)
{
    return "#EXTM3U\n#EXT-X-ALLOW-CACHE:NO\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" +
           QString::number(sequence) + "\n" + entries.join(QString()) + (ended ? "#EXT-X-ENDLIST" : "");
}

const char *const kPageHead = "<!DOCTYPE html>\n<html>\n <head>\n  <title>Video TS test</title>\n </head>\n <body>\n"
                              "  <video id=\"movie\" autoplay=\"true\" preload controls> <source src=\"";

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
        Global()->Set(settings::gkey::TsUrlString, k.prefix);
        Chunks(true, true);
        Level(settings::SETTINGS_LEVEL_HIGH, 320, 240, 1500, 128, 25);
        Chain c(settings::SETTINGS_LEVEL_HIGH, "stream1");
        c.Start();
        c.FeedAll();
        c.Stop();

        const QString folder = rec + "/stream1";
        QStringList paths;
        const QStringList names = BaseNames(root.Files(), &paths).split(',');
        ASSERT_EQ(names.size(), 8);
        for (int i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i].toStdString());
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
        EXPECT_EQ(Read(folder + "/archive.m3u8"), Playlist(1, entries, true));
        EXPECT_EQ(Read(folder + "/live.m3u8"), Playlist(3, entries.mid(2), false));
        EXPECT_EQ(Read(folder + "/viewer.html"),
                  QString(kPageHead) + "live.m3u8\" /> NO HTML5 </video> </body>\n</html>");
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
        if (k.prefix.isEmpty()) {
            int frames = 0;
            EXPECT_TRUE(Plays(folder + "/archive.m3u8", &frames));
            EXPECT_EQ(frames, 200);
            EXPECT_TRUE(Plays(folder + "/live.m3u8", &frames, true));
            EXPECT_EQ(frames, 150) << "chunks 3 to 8";
        }
    }
}

TEST_F(RecorderTest, ConvertingOffOnlyRecordsChunks)
{
    Chunks(true, false);
    Chain c(settings::SETTINGS_LEVEL_HIGH, "stream1");
    c.Start();
    c.FeedVideo(60);
    c.Stop();
    const QStringList files = FilesBelow(m_rec + "/stream1");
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
        const QString rec = m_dir.filePath(QString("fail-%1").arg(k.name).replace(' ', '_'));
        QDir().mkpath(rec);
        Global()->VideoSaveFolder(rec);
        Global()->Set(settings::gkey::ts_converter_path, k.program);
        Chunks(true, true);
        Chain c(settings::SETTINGS_LEVEL_HIGH, "stream1");
        c.Start();
        c.FeedVideo(60);
        c.Stop();
        EXPECT_EQ(root.Files().size(), 3u);
        EXPECT_FALSE(QFile::exists(rec + "/stream1/live.m3u8"));
        EXPECT_FALSE(QFile::exists(rec + "/stream1/archive.m3u8"));
        EXPECT_TRUE(QDir(rec + "/stream1/ts").entryList(QDir::Files).isEmpty());
    }
}

TEST_F(RecorderTest, MultiQualityWritesMasterPlaylistsOnceForEveryMember)
{
    m_settings->SetCurrentSettingsLevel(settings::SETTINGS_LEVEL_MEDIUM_MOBILE);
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
    for (Chain *c : {&medium, &mobile}) {
        c->Start();
        c->FeedAll();
        c->Stop();
    }
    int frames = 0;
    EXPECT_TRUE(Plays(m_rec + "/" + user + "/archive.m3u8", &frames));
    EXPECT_EQ(frames, 200);
}

TEST_F(RecorderTest, HostileNamesStayInTheRecordingsFolder)
{
    struct Case { const char *name; QString stream, user; QString urlPart; };
    const Case cases[] = {
        {"parent folder", "..", "..", "__/__/"},
        {"separators", "../../etc/x", "a/../../b", "a_.._.._b/.._.._etc_x/"},
        {"space and percent", "my stream%", "u", "u/my%20stream%25/"},
    };
    m_settings->SetCurrentSettingsLevel(settings::SETTINGS_LEVEL_MEDIUM_MOBILE);
    Global()->Set(settings::gkey::TsUrlString, kPrefix);
    Chunks(true, true);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        FileNameRoot root;
        QTemporaryDir outer;
        const QString rec = outer.filePath("a/b/rec");
        QDir().mkpath(rec);
        Global()->VideoSaveFolder(rec);
        Chain c(settings::SETTINGS_LEVEL_MEDIUM, k.stream, k.user);
        c.Start();
        c.Feed(0, 60);
        c.Stop();
        const QString canonicalRec = QFileInfo(rec).canonicalFilePath();
        EXPECT_TRUE(QFileInfo(c.node.recordingFolder()).canonicalFilePath().startsWith(canonicalRec + "/"))
            << c.node.recordingFolder().toStdString();
        QStringList outside = FilesBelow(outer.path());
        outside = outside.filter(QRegularExpression("^(?!a/b/rec/)"));
        EXPECT_TRUE(outside.isEmpty()) << outside.join(", ").toStdString();
        ASSERT_FALSE(root.Files().empty());
        const QString archive = Read(c.node.recordingFolder() + "/archive.m3u8");
        EXPECT_TRUE(archive.contains("\n" + kPrefix + k.urlPart + "ts/")) << archive.toStdString();
    }
}

// Regression: hard links to files elsewhere, planted at every name a
// recording started in the next seconds would take (the MP4 and its eleven
// side files), were emptied and overwritten when the broadcast went live;
// a file of another user there received the recording and stayed theirs;
// a link at a playlist's name had the playlist put in place of the file it
// led to. Now what lies at those names, and beyond them, is left as it
// was: a recording takes the next free name, a side file replaces a link
// or hard link by a file of its own, and another user's file stays.
TEST_F(RecorderTest, FilesPlantedAtTheNextNamesAreLeftAsTheyWere)
{
    enum Kind { HardLink, OtherUser, SymLink };
    struct Case {
        const char *name;
        bool chunks;
        Kind kind;      // at the recordings' names
        Kind sideKind;  // at the segments', playlists', manifests' and pages' names
    } cases[] = {
        {"whole file: hard links", false, HardLink, HardLink},
        {"whole file: another user's files", false, OtherUser, OtherUser},
        {"converted chunks: hard links, and links at the side files", true, HardLink, SymLink},
        {"converted chunks: another user's files", true, OtherUser, OtherUser},
    };
    const QStringList sides{"", "_indexroom.hdr_tmp"};
    QStringList tables;
    for (const char *track : {"_0_Video", "_1_Audio"})
        for (const char *t : {"_frameduration", "_keyframe", "_framesize", "_framepos", "_track"})
            tables << QString(track) + t + ".hdr_tmp";
    const QStringList suffixes = sides + tables;
    ASSERT_EQ(suffixes.size(), 12);
    const QStringList sideFiles{"live.m3u8", "archive.m3u8", "live.f4m", "viewer.html", "archive.html"};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        FileNameRoot root;
        QTemporaryDir outside;
        const QString rec = m_dir.filePath(QString("planted-%1-%2").arg(int(k.kind)).arg(k.chunks));
        const QString folder = k.chunks ? rec + "/stream1" : rec;
        QDir().mkpath(folder + "/mp4");
        QDir().mkpath(folder + "/ts");
        Global()->VideoSaveFolder(rec);
        Chunks(k.chunks, k.chunks);
        // One file outside per kind of name, each 10,000 bytes.
        auto plant = [&](const QString &name, const QString &kind, Kind how) {
            const QString victim = outside.filePath(kind);
            if (!QFile::exists(victim)) {
                QFile f(victim);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(QByteArray(10000, 'v') + kind.toUtf8());
            }
            const QByteArray n = QFile::encodeName(name), v = QFile::encodeName(victim);
            if (how == HardLink) {
                ASSERT_EQ(link(v.constData(), n.constData()), 0) << std::strerror(errno);
            } else if (how == SymLink) {
                ASSERT_EQ(symlink(v.constData(), n.constData()), 0) << std::strerror(errno);
            } else {
                ASSERT_TRUE(QFile::copy(victim, name));
                ASSERT_EQ(lchown(n.constData(), 65534, 65534), 0) << std::strerror(errno);
            }
        };
        QSet<QString> planted;
        const QDateTime now = QDateTime::currentDateTime();
        for (int second = -1; second <= 10; ++second) {
            const QString stamp = now.addSecs(second).toString("yyyyMMdd-hhmmss");
            QStringList names;
            if (!k.chunks) {
                names << folder + "/Tolvane Quillon-" + stamp + "_1628.mp4";
            } else {
                for (int chunk = 1; chunk <= 8; ++chunk) {
                    const QString base = QString("%1_stream1_%2_%3").arg(chunk, 5, 10, QChar('0')).arg(stamp)
                                             .arg((chunk - 1) * 25, 5, 10, QChar('0'));
                    names << folder + "/mp4/" + base + ".mp4";
                    plant(folder + "/ts/" + base + ".ts", "segment", k.sideKind);
                }
            }
            for (const QString &mp4 : names) {
                planted << mp4;
                for (int i = 0; i < suffixes.size(); ++i)
                    plant(mp4 + suffixes[i], QString("side%1").arg(i), k.kind);
            }
        }
        if (k.chunks)
            for (const QString &s : sideFiles)
                plant(folder + "/" + s, s, k.sideKind);
        const std::map<QString, QString> outsideBefore = FolderSnapshot(outside.path());
        const std::map<QString, QString> plantedBefore = FolderSnapshot(rec);

        TestLogCapture log;
        Chain c(settings::SETTINGS_LEVEL_HIGH, "stream1");
        c.Start();
        ASSERT_TRUE(c.node.recording());
        c.FeedAll();
        c.Stop();
        EXPECT_EQ(c.Out(), Fed(TheMedia().units.size()));

        EXPECT_TRUE(FolderSnapshot(outside.path()) == outsideBefore) << "nothing outside is written";
        // The planted names are left, but those the side files replace.
        const std::map<QString, QString> after = FolderSnapshot(rec);
        for (const auto &[name, was] : plantedBefore) {
            const bool sideFile = sideFiles.contains(QFileInfo(name).fileName());
            if (sideFile && k.sideKind != OtherUser) {
                struct stat st {};
                ASSERT_EQ(lstat(QFile::encodeName(rec + "/" + name).constData(), &st), 0) << name.toStdString();
                EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid()) << name.toStdString();
                continue;
            }
            ASSERT_TRUE(after.count(name)) << name.toStdString();
            EXPECT_EQ(after.at(name).toStdString(), was.toStdString()) << name.toStdString();
        }
        const auto reported = root.Files();
        ASSERT_EQ(reported.size(), k.chunks ? 8u : 1u);
        int video = 0;
        for (const LocalFileNameCmd &f : reported) {
            const QString name = f.m_fileName.fullName;
            SCOPED_TRACE(name.toStdString());
            EXPECT_FALSE(planted.contains(name));
            EXPECT_TRUE(QRegularExpression(k.chunks ? "/mp4/\\d{5}_stream1_\\d{8}-\\d{6}_\\d{5}(-\\d+)?\\.mp4$"
                                                    : "/Tolvane Quillon-\\d{8}-\\d{6}_1628(-\\d+)?\\.mp4$")
                            .match(name)
                            .hasMatch());
            struct stat st {};
            ASSERT_EQ(lstat(QFile::encodeName(name).constData(), &st), 0);
            EXPECT_EQ(st.st_uid, geteuid());
            EXPECT_EQ(st.st_nlink, 1u);
            const Probe p = ProbeFile(name);
            EXPECT_EQ(p.videoCodec, "h264");
            EXPECT_EQ(p.audioCodec, "aac");
            video += p.videoFrames;
        }
        EXPECT_EQ(video, 200);
        if (!k.chunks) {
            EXPECT_TRUE(Plays(reported[0].m_fileName.fullName));
        } else if (k.sideKind != OtherUser) {
            EXPECT_EQ(ProbeFile(folder + "/archive.m3u8").videoFrames, 200) << "every segment is listed and read";
            // Names were planted for the test's first seconds only: a chunk
            // opened later (a loaded machine converts slowly) keeps its name.
            int plantedNames = 0;
            for (const LocalFileNameCmd &f : reported)
                plantedNames +=
                    planted.contains(QString(f.m_fileName.fullName).remove(QRegularExpression("-\\d+(?=\\.mp4$)")));
            EXPECT_GE(plantedNames, 1);
            EXPECT_EQ(Read(folder + "/archive.m3u8").count(QRegularExpression("-\\d+\\.ts\\n")), plantedNames);
        }
        if (k.chunks && k.sideKind == OtherUser) {
            EXPECT_GE(log.count("it belongs to another user"), 5) << "each side file left is named in the log";
        }
    }
}

// Regression: a link at a folder a recording reaches (the stream folder,
// the multi-quality user folder, or mp4/ and ts/ in a real stream folder)
// led the recording through it: the outside folder's pages, playlists and
// manifests were replaced, the chunks and segments written there, and the
// recording made nothing of its own in the recordings folder. Another
// user's folder at those names took the recording too. Now such a folder is
// refused and the recording takes the next free name of its own.
TEST_F(RecorderTest, FolderLinksAndOtherUsersFoldersAtTheRecordingsFoldersAreRefused)
{
    enum Where { StreamFolder, UserFolder, Mp4AndTs };
    struct Case {
        const char *name;
        Where where;
        bool otherUser;      // another user's folder rather than a link
        const char *folder;  // where the recording goes, below the recordings folder
    } cases[] = {
        {"a link at the stream folder", StreamFolder, false, "carol/s1-2"},
        {"a link at the user folder", UserFolder, false, "carol-2/s1"},
        {"links at mp4 and ts in the stream folder", Mp4AndTs, false, "carol/s1-2"},
        {"another user's stream folder", StreamFolder, true, "carol/s1-2"},
        {"another user's user folder", UserFolder, true, "carol-2/s1"},
        {"another user's mp4 and ts", Mp4AndTs, true, "carol/s1-2"},
    };
    m_settings->SetCurrentSettingsLevel(settings::SETTINGS_LEVEL_MEDIUM_MOBILE);
    Global()->Set(settings::gkey::TsUrlString, kPrefix);
    Chunks(true, true);
    const QStringList sideFiles{"live.m3u8", "archive.m3u8", "live.f4m", "viewer.html", "archive.html"};
    // A published folder's files, with mp4/, ts/ and a stream folder s1/
    // inside; root's, or the other user's.
    auto fill = [&](const QString &folder, bool theirs) {
        for (const char *sub : {"", "/mp4", "/ts", "/s1", "/s1/mp4", "/s1/ts"}) {
            ASSERT_TRUE(QDir().mkpath(folder + sub));
            for (const QString &s : sideFiles + QStringList{"kept.ts", "kept.mp4"}) {
                QFile f(folder + sub + "/" + s);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(QByteArray(5000, 'r') + s.toUtf8());
            }
        }
        if (theirs) {
            QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            QStringList all{folder};
            while (it.hasNext())
                all << it.next();
            for (const QString &p : all)
                ASSERT_EQ(lchown(QFile::encodeName(p).constData(), 65534, 65534), 0) << std::strerror(errno);
        }
    };
    auto link = [](const QString &target, const QString &name) {
        ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()), 0)
            << std::strerror(errno);
    };
    int row = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        FileNameRoot root;
        QTemporaryDir outside;
        const QString rec = m_dir.filePath(QString("folders-%1").arg(row++));
        Global()->VideoSaveFolder(rec);
        QStringList watched;  // what must stay as it was: the outside folder, or the other user's
        if (k.where != UserFolder) {
            ASSERT_TRUE(QDir().mkpath(rec + "/carol/s1"));
        }
        if (!k.otherUser) {
            const QString victim = outside.filePath("published");
            fill(victim, false);
            watched << outside.path();
            if (k.where == UserFolder) {
                ASSERT_TRUE(QDir().mkpath(rec));
                link(victim, rec + "/carol");
            } else if (k.where == StreamFolder) {
                ASSERT_TRUE(QDir().rmdir(rec + "/carol/s1"));
                link(victim, rec + "/carol/s1");
            } else {
                link(victim + "/mp4", rec + "/carol/s1/mp4");
                link(victim + "/ts", rec + "/carol/s1/ts");
            }
        } else if (k.where == Mp4AndTs) {
            watched << rec + "/carol/s1/mp4" << rec + "/carol/s1/ts";
        } else {
            watched << (k.where == UserFolder ? rec + "/carol" : rec + "/carol/s1");
        }
        if (k.otherUser)
            for (const QString &w : watched)
                fill(w, true);
        auto snapshot = [&] {
            std::map<QString, QString> all;
            for (const QString &w : watched) {
                struct stat st {};
                all[w] = lstat(QFile::encodeName(w).constData(), &st) == 0 ? QString::number(st.st_uid) : "gone";
                for (const auto &[name, was] : FolderSnapshot(w))
                    all[w + "/" + name] = was;
            }
            return all;
        };
        const std::map<QString, QString> before = snapshot();
        ASSERT_GT(before.size(), 40u);

        TestLogCapture log;
        Chain c(settings::SETTINGS_LEVEL_MEDIUM, "s1", "carol");
        c.Start();
        ASSERT_TRUE(c.node.recording());
        const size_t fed = c.FeedVideo(60);  // three chunks
        c.Stop();
        EXPECT_EQ(c.Out(), Fed(fed));

        EXPECT_TRUE(snapshot() == before) << "nothing of the planted folder or beyond it is written";
        EXPECT_GE(log.count("refused"), 1) << "the refused folder is named in the log";

        // The recording is in a folder of its own, reached without a link.
        const QString folder = rec + "/" + k.folder;
        const QString user = QString(k.folder).section('/', 0, 0), stream = QString(k.folder).section('/', 1, 1);
        EXPECT_EQ(c.node.recordingFolder(), folder);
        auto ownPath = [&](const QString &p) {
            struct stat st {};
            return QFileInfo(p).canonicalFilePath() ==
                       QFileInfo(rec).canonicalFilePath() + "/" + QDir(rec).relativeFilePath(p) &&
                   lstat(QFile::encodeName(p).constData(), &st) == 0 && st.st_uid == geteuid();
        };
        const auto reported = root.Files();
        ASSERT_EQ(reported.size(), 3u);
        int video = 0;
        for (const LocalFileNameCmd &f : reported) {
            const QString name = f.m_fileName.fullName;
            SCOPED_TRACE(name.toStdString());
            EXPECT_TRUE(name.startsWith(folder + "/mp4/"));
            EXPECT_TRUE(ownPath(name));
            EXPECT_TRUE(ownPath(folder + "/ts/" + QFileInfo(name).completeBaseName() + ".ts"));
            video += ProbeFile(name).videoFrames;
        }
        EXPECT_EQ(video, 60);
        for (const QString &s : sideFiles) {
            EXPECT_TRUE(ownPath(folder + "/" + s)) << s.toStdString();
            EXPECT_TRUE(ownPath(rec + "/" + user + "/" + s)) << s.toStdString();
        }
        EXPECT_EQ(ProbeFile(folder + "/ts/" + QFileInfo(reported[0].m_fileName.fullName).completeBaseName() + ".ts")
                      .videoFrames,
                  25);
        // The lists name the folders taken.
        EXPECT_TRUE(Read(folder + "/archive.m3u8").contains("\n" + kPrefix + user + "/" + stream + "/ts/00001_s1_"))
            << Read(folder + "/archive.m3u8").toStdString();
        EXPECT_TRUE(Read(rec + "/" + user + "/archive.m3u8").contains(kPrefix + user + "/" + stream + "/archive.m3u8\n"))
            << Read(rec + "/" + user + "/archive.m3u8").toStdString();
    }
}

// ---- a run cut short, and a run as an ordinary user

namespace {

// A test run again in a child process (RunThisTestAsChild) sees its part
// in the first and where to work in the second.
const char *const kChildRole = "QUILLON_RECORDER_CHILD";
const char *const kChildArea = "QUILLON_RECORDER_AREA";

QString ChildRole()
{
    return qEnvironmentVariable(kChildRole);
}

QString ChildArea()
{
    return qEnvironmentVariable(kChildArea);
}

struct ChildEnd {
    bool exited = false;  // ended by itself, with code
    int code = -1;        // its exit code, or the signal that ended it
    QByteArray output;
};

ChildEnd RunThisTestAsChild(const QString &role, const QString &area)
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildRole, role);
    env.insert(kChildArea, area);
    env.insert("QUILLON_RECORDER_MEDIA", TheMedia().dir.filePath("source.flv"));
    // Its own temporary folders go there too, since a killed child or one
    // run as another user leaves them behind.
    const QString temporary = area + "/tmp";
    QDir().mkpath(temporary);
    env.insert("TMPDIR", temporary);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    ChildEnd end;
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished(5000);
    }
    end.exited = child.exitStatus() == QProcess::NormalExit;
    end.code = child.exitCode();
    end.output = child.readAll();
    return end;
}

// The folder names of a broadcast started at stamp, as the broadcast makes
// them: the stream number 0000, the start time, the member's level in a
// multi-quality broadcast and the video plus audio kbit/s (1628 at every
// level here); the multi-quality user folder.
struct BroadcastNames {
    QString stamp;
    QString stream(const QString &user, const QString &level = QString()) const
    {
        return user + "0000" + stamp + level + "_1628";
    }
    QString userFolder(const QString &user) const { return user + stamp + "_multibitrate"; }
};

QStringList TablesIn(const QString &folder)
{
    return QDir(folder).entryList({"*.hdr_tmp"}, QDir::Files | QDir::Hidden);
}

// The recordings in folder that have tables beside them.
QStringList UnfinishedIn(const QString &folder)
{
    QStringList out;
    for (const QString &mp4 : QDir(folder).entryList({"*.mp4"}, QDir::Files, QDir::Name))
        if (QFile::exists(folder + "/" + mp4 + "_0_Video_framesize.hdr_tmp"))
            out << folder + "/" + mp4;
    return out;
}

void WriteFile(const QString &path, const QByteArray &bytes = "left")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

void ChownAll(const QString &path, uid_t uid)
{
    QStringList all{path};
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        all << it.next();
    for (const QString &p : all)
        ASSERT_EQ(lchown(QFile::encodeName(p).constData(), uid, uid), 0) << p.toStdString() << std::strerror(errno);
}

} // namespace

// Regression: a chunk a kill left open, with its tables, was never
// finished, and the kill's temporaries stayed for ever: each broadcast
// names its folders by its start time, and the next start looked only in
// the recordings folder itself. It now finishes and tidies the folders
// earlier broadcasts made below it as well, and nothing but those: their
// own temporaries only; no link, other user's folder or folder of another
// name is read.
TEST_F(RecorderTest, AKilledBroadcastsChunksAndTemporariesAreTidiedAtTheNextStart)
{
    // "kill <start time>" or "start" in a child.
    const QString role = ChildRole().section(' ', 0, 0);
    const BroadcastNames names{ChildRole().section(' ', 1)};
    if (role == "kill") {
        // The killed run: a broadcast of one quality in chunks, its third
        // chunk open; then a multi-quality one converting both members'
        // chunks, the mobile one's third chunk open, killed while the
        // medium one's second chunk is converted.
        const QString area = ChildArea();
        Global()->VideoSaveFolder(area + "/rec");
        Global()->Set(settings::gkey::ts_converter_path, area + "/converter.sh");
        Chunks(true, false);
        Chain single(settings::SETTINGS_LEVEL_HIGH, names.stream("ann"));
        single.Start();
        single.FeedVideo(60);
        m_settings->SetCurrentSettingsLevel(settings::SETTINGS_LEVEL_MEDIUM_MOBILE);
        Chunks(true, true);
        Chain mobile(settings::SETTINGS_LEVEL_MOBILE, names.stream("ann", "-mobile"), names.userFolder("ann"));
        Chain medium(settings::SETTINGS_LEVEL_MEDIUM, names.stream("ann", "-medium"), names.userFolder("ann"));
        mobile.Start();
        mobile.FeedVideo(60);
        medium.Start();
        const size_t fed = medium.FeedVideo(30);
        WriteFile(area + "/kill");
        medium.Feed(fed, TheMedia().units.size());
        FAIL() << "the converter did not end the process";
    }
    if (role == "start") {
        // The next start: the first recorder's initialize starts the scan,
        // which the node's end would cut short.
        Global()->VideoSaveFolder(ChildArea() + "/rec");
        TestLogCapture log;
        RTMPFileWriterCommander node(nullptr, "RTMPFileWriterCommander");
        node.initialize();
        EXPECT_TRUE(WaitFor([&] { return log.contains("scanned"); }, 60000));
        return;
    }
    if (geteuid() != 0)
        GTEST_SKIP() << "another user's files are made as root";
    QTemporaryDir area;
    ASSERT_TRUE(area.isValid());
    const QString rec = area.filePath("rec");
    ASSERT_TRUE(QDir().mkpath(rec));
    // The converter ends the program it was started by once told to.
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    ASSERT_FALSE(ffmpeg.isEmpty());
    WriteFile(area.filePath("converter.sh"),
              QString("#!/bin/sh\nif [ -e '%1' ]; then kill -KILL \"$PPID\"; exit 1; fi\nexec '%2' \"$@\"\n")
                  .arg(area.filePath("kill"), ffmpeg)
                  .toUtf8());
    ASSERT_EQ(chmod(QFile::encodeName(area.filePath("converter.sh")).constData(), 0755), 0);
    const BroadcastNames made{QDateTime::currentDateTime().toString("yyyyMMdd-hhmmss")};
    const ChildEnd killed = RunThisTestAsChild("kill " + made.stamp, area.path());
    ASSERT_TRUE(!killed.exited && killed.code == SIGKILL) << killed.output.constData();

    const QString single = rec + "/" + made.stream("ann"), user = rec + "/" + made.userFolder("ann");
    const QString mobile = user + "/" + made.stream("ann", "-mobile");
    const QString medium = user + "/" + made.stream("ann", "-medium");
    // What the kill left: two open chunks with their tables, and the
    // converter's folder.
    const QStringList unfinished = UnfinishedIn(single) + UnfinishedIn(mobile + "/mp4");
    ASSERT_EQ(unfinished.size(), 2) << FilesBelow(rec).join(", ").toStdString();
    for (const QString &f : unfinished)
        ASSERT_TRUE(ProbeFile(f).videoFrames <= 0) << f.toStdString() << " was finished by the kill";
    const QStringList converting = QDir(medium + "/ts").entryList({".converting-*"}, QDir::Dirs | QDir::Hidden);
    ASSERT_EQ(converting.size(), 1);
    // Beside them, the temporaries of side files a kill cut short, ours ...
    const QStringList ours{medium + "/.live.m3u8.0a1b2c3d4e5f6", medium + "/.viewer.html.3w5e11264sgsf",
                           user + "/.archive.m3u8.00000000000zz", user + "/.live.f4m.1234567890abc",
                           mobile + "/ts/.converting-0123456789xyz", mobile + "/ts/.converting-Ab12Cd"};
    for (const QString &p : ours) {
        if (p.contains(".converting-")) {
            ASSERT_TRUE(QDir().mkpath(p));
            WriteFile(p + "/segment.ts");
        } else {
            WriteFile(p);
        }
    }
    // ... and what is not: a user's own names, another user's files at our
    // forms, a link.
    QTemporaryDir outside;
    WriteFile(outside.filePath("target"));
    const QStringList kept{medium + "/.live.m3u8.backup", medium + "/.archive.m3u8.0a1b2c3d4e5f6x",
                           medium + "/live.m3u8.0a1b2c3d4e5f6", user + "/.viewer.html.0000000000000",
                           medium + "/ts/.converting-0000000000001/segment.ts", medium + "/.live.m3u8.0000000000002"};
    for (const QString &p : kept.mid(0, 4))
        WriteFile(p);
    ASSERT_TRUE(QDir().mkpath(medium + "/ts/.converting-0000000000001"));
    WriteFile(kept[4]);
    ChownAll(kept[3], 65534);
    ChownAll(medium + "/ts/.converting-0000000000001", 65534);
    ASSERT_EQ(
        symlink(QFile::encodeName(outside.filePath("target")).constData(), QFile::encodeName(kept[5]).constData()), 0);
    // Folders that are not read: a link at a stream folder's name, another
    // user's stream and user folders, a folder of the user's own name; each
    // with a copy of the killed chunk and its tables, and a converter's
    // folder.
    const QString killedChunk = UnfinishedIn(single).value(0);
    auto copyKilled = [&](const QString &folder) {
        ASSERT_TRUE(QDir().mkpath(folder + "/.converting-0000000000003"));
        for (const QString &f : QDir(single).entryList({QFileInfo(killedChunk).fileName() + "*"}, QDir::Files))
            ASSERT_TRUE(QFile::copy(single + "/" + f, folder + "/" + f));
    };
    copyKilled(outside.filePath("published"));
    ASSERT_EQ(symlink(QFile::encodeName(outside.filePath("published")).constData(),
                      QFile::encodeName(rec + "/" + made.stream("eve")).constData()),
              0);
    const QString theirs = rec + "/" + made.stream("mallory"), theirUser = rec + "/" + made.userFolder("mallory");
    copyKilled(theirs);
    copyKilled(theirUser + "/" + made.stream("mallory", "-medium") + "/mp4");
    ChownAll(theirs, 65534);
    ChownAll(theirUser, 65534);
    copyKilled(rec + "/holiday");
    auto untouched = [&] {
        std::map<QString, QString> all;
        for (const QString &folder : {outside.path(), theirs, theirUser, rec + "/holiday"})
            for (const auto &[name, was] : FolderSnapshot(folder))
                all[folder + "/" + name] = was;
        return all;
    };
    const std::map<QString, QString> before = untouched();
    ASSERT_GT(before.size(), 40u);
    // A recording at work meanwhile, as another copy of the program makes
    // it: its open chunk and its temporaries are its own.
    Global()->VideoSaveFolder(rec);
    Chunks(true, true);
    Chain live(settings::SETTINGS_LEVEL_HIGH, made.stream("bob"));
    live.Start();
    const size_t liveFed = live.FeedVideo(30);
    const QString liveFolder = rec + "/" + made.stream("bob");
    const QStringList liveTemporaries{liveFolder + "/.live.m3u8.0000000000004",
                                      liveFolder + "/ts/.converting-0000000000005"};
    WriteFile(liveTemporaries[0]);
    ASSERT_TRUE(QDir().mkpath(liveTemporaries[1]));
    ASSERT_EQ(UnfinishedIn(liveFolder + "/mp4").size(), 1);

    const ChildEnd started = RunThisTestAsChild("start", area.path());
    EXPECT_TRUE(started.exited && started.code == 0) << started.output.constData();
    EXPECT_EQ(UnfinishedIn(liveFolder + "/mp4").size(), 1) << "the chunk being written is left to its writer";
    for (const QString &p : liveTemporaries)
        EXPECT_TRUE(QFileInfo::exists(p)) << p.toStdString() << " was taken from the recording at work";
    live.Feed(liveFed, TheMedia().units.size());
    live.Stop();
    int liveFrames = 0;
    EXPECT_TRUE(Plays(liveFolder + "/archive.m3u8", &liveFrames));
    EXPECT_EQ(liveFrames, 200);

    for (const QString &folder : {single, mobile + "/mp4", medium + "/mp4"})
        EXPECT_TRUE(TablesIn(folder).isEmpty()) << folder.toStdString() << TablesIn(folder).join(", ").toStdString();
    for (const QString &f : unfinished) {
        SCOPED_TRACE(f.toStdString());
        const Probe p = ProbeFile(f);
        EXPECT_GT(p.videoFrames, 0) << "the killed chunk is finished from its tables";
        EXPECT_GT(p.audioFrames, 0);
        int frames = 0;
        EXPECT_TRUE(Plays(f, &frames));
        EXPECT_EQ(frames, p.videoFrames);
    }
    EXPECT_FALSE(QFileInfo::exists(medium + "/ts/" + converting[0])) << "the kill's converter folder goes";
    for (const QString &p : ours)
        EXPECT_FALSE(QFileInfo::exists(p)) << p.toStdString();
    for (const QString &p : kept) {
        struct stat st {};
        EXPECT_EQ(lstat(QFile::encodeName(p).constData(), &st), 0) << p.toStdString();
    }
    EXPECT_TRUE(untouched() == before) << "a link, another user's folder or a folder of another name was read";
}

namespace {

// Rows run as an ordinary user: each in a child of this test that drops to
// the unprivileged user nobody and records a member of a multi-quality
// broadcast in converted chunks (60 pictures, three chunks); another user's
// folder (mode 0700) may lie at one of the names it takes first.
class OrdinaryUserRecorderTest : public RecorderTest
{
protected:
    enum Theirs { Nowhere, StreamFolder, UserFolder, Mp4 };
    struct Case {
        const char *name;
        Theirs where;
        bool dumpable;
        const char *folder;  // where the recording goes, below the recordings folder
    };
    static constexpr uid_t kUser = 65534, kOther = 65533;

    // In the parent: each row in a child; the other user's folder is left
    // as it was.
    template <size_t N>
    void RunRows(const Case (&cases)[N])
    {
        if (!ChildRole().isEmpty()) {
            RecordAsOrdinaryUser(cases[ChildRole().toInt()]);
            return;
        }
        if (geteuid() != 0)
            GTEST_SKIP() << "the rows drop from root to an ordinary user";
        for (size_t i = 0; i < N; ++i) {
            const Case &k = cases[i];
            SCOPED_TRACE(k.name);
            QTemporaryDir area;
            ASSERT_EQ(chmod(QFile::encodeName(area.path()).constData(), 0755), 0);
            const QString rec = area.filePath("rec");
            const QString theirs = k.where == StreamFolder ? rec + "/carol/s1"
                                   : k.where == UserFolder ? rec + "/carol"
                                   : k.where == Mp4        ? rec + "/carol/s1/mp4"
                                                           : QString();
            ASSERT_TRUE(QDir().mkpath(theirs.isEmpty() ? rec : theirs));
            if (!theirs.isEmpty()) {
                WriteFile(theirs + "/live.m3u8", "theirs");
                ChownAll(theirs, kOther);
                ASSERT_EQ(chmod(QFile::encodeName(theirs).constData(), 0700), 0);
            }
            for (QString mine = QFileInfo(theirs.isEmpty() ? rec + "/x" : theirs).path(); mine.startsWith(rec);
                 mine = QFileInfo(mine).path())
                ASSERT_EQ(lchown(QFile::encodeName(mine).constData(), kUser, kUser), 0);
            const std::map<QString, QString> before =
                theirs.isEmpty() ? std::map<QString, QString>() : FolderSnapshot(theirs);

            const ChildEnd end = RunThisTestAsChild(QString::number(i), area.path());
            EXPECT_TRUE(end.exited && end.code == 0) << end.output.constData();
            if (!theirs.isEmpty()) {
                EXPECT_TRUE(FolderSnapshot(theirs) == before) << "the other user's folder is left as it was";
            }
        }
    }

    // In the child: the recording as the ordinary user, and what it made.
    void RecordAsOrdinaryUser(const Case &k)
    {
        const QString rec = ChildArea() + "/rec";
        ASSERT_EQ(setgroups(0, nullptr), 0) << std::strerror(errno);
        ASSERT_EQ(setresgid(kUser, kUser, kUser), 0) << std::strerror(errno);
        ASSERT_EQ(setresuid(kUser, kUser, kUser), 0) << std::strerror(errno);
        ASSERT_EQ(prctl(PR_SET_DUMPABLE, k.dumpable ? 1 : 0), 0);
        ASSERT_EQ(prctl(PR_GET_DUMPABLE), k.dumpable ? 1 : 0);
        m_settings->SetCurrentSettingsLevel(settings::SETTINGS_LEVEL_MEDIUM_MOBILE);
        Global()->VideoSaveFolder(rec);
        Global()->Set(settings::gkey::TsUrlString, QString());
        Chunks(true, true);
        Chain c(settings::SETTINGS_LEVEL_MEDIUM, "s1", "carol");
        c.Start();
        ASSERT_TRUE(c.node.recording());
        const size_t fed = c.FeedVideo(60);
        c.Stop();
        EXPECT_EQ(c.Out(), Fed(fed));
        const QString folder = rec + "/" + k.folder;
        const QString user = QString(k.folder).section('/', 0, 0), stream = QString(k.folder).section('/', 1, 1);
        EXPECT_EQ(c.node.recordingFolder(), folder);
        const auto reported = m_root.Files();
        ASSERT_EQ(reported.size(), 3u);
        const int pictures[] = {25, 25, 10};
        for (size_t i = 0; i < reported.size(); ++i) {
            const QString name = reported[i].m_fileName.fullName;
            SCOPED_TRACE(name.toStdString());
            EXPECT_TRUE(name.startsWith(folder + "/mp4/"));
            EXPECT_EQ(ProbeFile(folder + "/ts/" + QFileInfo(name).completeBaseName() + ".ts").videoFrames, pictures[i])
                << "every chunk is converted";
        }
        // The master playlist names the stream's folder, which lists them.
        EXPECT_TRUE(Read(rec + "/" + user + "/archive.m3u8").contains("\n" + stream + "/archive.m3u8\n"))
            << Read(rec + "/" + user + "/archive.m3u8").toStdString();
        int frames = 0;
        EXPECT_TRUE(Plays(folder + "/archive.m3u8", &frames));
        EXPECT_EQ(frames, 60);
        // The leak checker looks into this process as it ends.
        prctl(PR_SET_DUMPABLE, 1);
    }
};

} // namespace

// Regression, as an ordinary user: another user's folder it may not enter
// at the stream folder's, the user folder's or mp4's name did not move the
// recording on to the next name (EACCES was not taken for a refusal): the
// stream recorded in the user folder over its master playlists, or nothing
// recorded. The child stays dumpable here, as an ordinary program is.
TEST_F(OrdinaryUserRecorderTest, AnotherUsersFolderItMayNotEnterMovesTheRecordingToTheNextName)
{
    const Case cases[] = {
        {"another user's stream folder", StreamFolder, true, "carol/s1-2"},
        {"another user's user folder", UserFolder, true, "carol-2/s1"},
        {"another user's mp4 in the stream folder", Mp4, true, "carol/s1-2"},
    };
    RunRows(cases);
}

// Regression: an ordinary user's program that may not be inspected (not
// dumpable: started with file capabilities or set-group-id) had every
// chunk's conversion fail, the converter reaching its folders through the
// program's /proc.
TEST_F(OrdinaryUserRecorderTest, AProgramThatMayNotBeInspectedConvertsItsChunks)
{
    const Case cases[] = {{"not dumpable", Nowhere, false, "carol/s1"}};
    RunRows(cases);
}
