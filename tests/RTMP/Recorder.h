#pragma once
// The recorder node (RTMPFileWriterCommander) between a source and a
// collecting sink, over a private settings store, writing into a temporary
// recordings folder; what it wrote is read back with ffprobe, ffmpeg and
// mp4_walk.py.
//
// What the recorder rows share: the test stream, the stand-in root, the
// chain, the readers and the fixture, and a row run again in a child
// process. Each Recorder*Test.cpp beside it (and RTMPFileWriterCommanderTest.cpp)
// holds the rows of one concern; RecorderSupport.cpp holds what exists once.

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
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>
#include <sys/types.h>

namespace recorder {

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

Media &TheMedia();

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
std::vector<std::pair<int, unsigned>> Fed(size_t n);

struct Probe {
    int videoFrames = -1, audioFrames = -1, width = 0, height = 0;
    double videoDuration = -1, audioDuration = -1;
    QString videoCodec, audioCodec, format;
};

Probe ProbeFile(const QString &path);

// ffmpeg decodes the whole input (a file or a playlist) without an error.
// A live playlist is read from its first entry, and given up after one
// reload that brings nothing new (it is never ended).
bool Plays(const QString &input, int *frames = nullptr, bool live = false);

QString Read(const QString &path);

// Files below folder, relative, sorted.
QStringList FilesBelow(const QString &folder);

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

// A test run again in a child process (RunThisTestAsChild) sees its part
// in the first and where to work in the second.
const char *const kChildRole = "QUILLON_RECORDER_CHILD";
const char *const kChildArea = "QUILLON_RECORDER_AREA";

QString ChildRole();
QString ChildArea();

struct ChildEnd {
    bool exited = false;  // ended by itself, with code
    int code = -1;        // its exit code, or the signal that ended it
    QByteArray output;
};

// Runs the current test again in a child process, with role and area.
ChildEnd RunThisTestAsChild(const QString &role, const QString &area);

void WriteFile(const QString &path, const QByteArray &bytes = "left");
void ChownAll(const QString &path, uid_t uid);

} // namespace recorder
