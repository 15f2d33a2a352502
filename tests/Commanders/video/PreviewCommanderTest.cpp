// The preview node between a source and a recording sink, with a root that
// records what the node sends it and audio players the test installs. The
// pacing steps are driven one by one on a node whose thread is not started
// (its waits then return at once); the last cases run the node's own thread.
#include "Commanders/video/PreviewCommander.h"

#include "Commanders/video/PreviewOverlay.h"
#include "Control/AudioFrame.h"
#include "Control/CommandIds.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/VideoFrame.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/PreviewCommands.h"
#include "Control/commands/WindowCommands.h"
#include "capture/AudioPlayBase.h"
#include "settings/GlobalSettings.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"
#include "support/PrivateSettings.h"
#include "QuillonTestPaths.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr int kW = 320;
constexpr int kH = 240;

// What the root was sent.
struct Shown
{
    int width, height, bpp, channel;
    bool flip;
    int mark;      // the first pixel byte: the test's picture number
    bool allZero;
};

class PreviewRoot : public CommandTarget
{
public:
    PreviewRoot() : CommandTarget(nullptr, "Root", false)
    {
        SetRootCommandTarget(this);
        SetPostCommandFunction([this](Command *cmd) {
            std::lock_guard<std::mutex> g(lock);
            if (auto *p = dynamic_cast<ShowStartingProgressCmd *>(cmd))
                posted.push_back(p->m_text);
            delete cmd;
        });
    }
    ~PreviewRoot() override
    {
        SetPostCommandFunction(nullptr);
        SetRootCommandTarget(nullptr);
    }
    void execCommand(Command *cmd) override
    {
        std::lock_guard<std::mutex> g(lock);
        if (auto *p = dynamic_cast<PreviewCmd *>(cmd)) {
            const size_t bytes = size_t(p->m_width) * p->m_height * p->m_bits_per_pixel / 8;
            bool zero = true;
            for (size_t i = 0; i < bytes && zero; ++i)
                zero = p->m_pixels[i] == 0;
            shown.push_back({p->m_width, p->m_height, p->m_bits_per_pixel, p->m_channel, p->m_flip,
                             bytes ? p->m_pixels[0] : -1, zero});
        } else if (auto *t = dynamic_cast<DisplayTextCmd *>(cmd)) {
            texts.push_back({t->m_line, t->m_text});
        } else if (auto *i = dynamic_cast<ShowInitializingProgressCmd *>(cmd)) {
            initializing.push_back(i->m_text);
        }
    }
    std::vector<Shown> Pictures()
    {
        std::lock_guard<std::mutex> g(lock);
        return shown;
    }
    // The test's picture numbers shown, the blank start picture left out.
    std::vector<int> Marks()
    {
        std::vector<int> m;
        for (const Shown &s : Pictures())
            if (s.width != 320 || s.bpp != 24)
                m.push_back(s.mark);
        return m;
    }

    std::mutex lock;
    std::vector<Shown> shown;
    std::vector<std::pair<int, QString>> texts;
    std::vector<QString> initializing;
    std::vector<QString> posted;
};

struct PlayerLog
{
    std::mutex lock;
    int made = 0, live = 0, destroyed = 0;
    std::vector<std::vector<int>> createArgs;
    std::vector<double> played;
    bool failCreate = false;
    double playTs = 0.0;
    double buffered = 0.0; // grows by each played frame's length
};

class ScriptedPlayer : public AudioPlayBase
{
public:
    explicit ScriptedPlayer(PlayerLog &log) : m_log(log)
    {
        std::lock_guard<std::mutex> g(m_log.lock);
        ++m_log.made;
        ++m_log.live;
    }
    ~ScriptedPlayer() override
    {
        std::lock_guard<std::mutex> g(m_log.lock);
        --m_log.live;
    }
    bool Create(int rate, int channels, int bits) override
    {
        std::lock_guard<std::mutex> g(m_log.lock);
        m_log.createArgs.push_back({rate, channels, bits});
        return !m_log.failCreate;
    }
    void Destroy() override
    {
        std::lock_guard<std::mutex> g(m_log.lock);
        ++m_log.destroyed;
    }
    void PlayAudio(char *, int size, double stamp) override
    {
        std::lock_guard<std::mutex> g(m_log.lock);
        m_log.played.push_back(stamp);
        m_log.buffered += size / 4 / 44.1;
    }
    double PlayingTimeStamp() override
    {
        std::lock_guard<std::mutex> g(m_log.lock);
        return m_log.playTs;
    }
    double BufferedDuration() override
    {
        std::lock_guard<std::mutex> g(m_log.lock);
        return m_log.buffered;
    }

private:
    PlayerLog &m_log;
};

VideoFrame *Picture(int mark, double t, int format = VideoFrame::RGB32, bool bottomUp = false)
{
    const int bpp = format == VideoFrame::RGB24 ? 3 : 4;
    auto *f = new VideoFrame(unsigned(kW * kH * bpp), unsigned(mark), true);
    std::memset(f->GetData(), 0, f->GetSize());
    f->GetData()[0] = uint8_t(mark);
    f->m_format = format;
    f->m_width = kW;
    f->m_height = kH;
    f->m_bytes_per_line = kW * bpp;
    f->m_bottom_up = bottomUp;
    f->SetCreationTime(t);
    return f;
}

// 20 ms of 16-bit stereo at 44100 Hz, silent but for an optional click.
AudioFrame *Sound(double t, int clickAt = -1)
{
    auto *a = new AudioFrame(882u * 4u, 0, true);
    std::memset(a->GetData(), 0, a->GetSize());
    if (clickAt >= 0)
        reinterpret_cast<int16_t *>(a->GetData())[clickAt] = 32000;
    a->m_channels = 2;
    a->m_sample_rate = 44100;
    a->m_sample_frames = 882;
    a->m_format = SF_S16LE;
    a->m_encoding = AudioFrame::ENC_PCM;
    a->SetCreationTime(t);
    return a;
}

class PreviewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AudioPlayBase::SetAudioPlayMaker([this] { return new ScriptedPlayer(players); });
        source.ConnectTo(preview, 0, 0);
        source.ConnectTo(preview, 1, 1);
        preview.ConnectTo(sink, 0, 0);
        preview.ConnectTo(sink, 1, 1);
    }
    void TearDown() override
    {
        // As the root does: the thread ends (awaited) before the node goes.
        preview.TerminateThread(false);
        AudioPlayBase::SetAudioPlayMaker(nullptr);
    }

    void Start() { source.SendPacket(new CommandPacket(CMD_START), 0); }
    void Stop() { source.SendPacket(new CommandPacket(CMD_STOP), 0); }
    void Send(Packet *p, int pin) { source.SendPacket(p, pin); }
    // Feeds a node of the test's own (one that runs its thread) instead.
    void Rewire(PreviewCommander &node)
    {
        source.Disconnect(0);
        source.Disconnect(1);
        source.ConnectTo(node, 0, 0);
        source.ConnectTo(node, 1, 1);
    }
    void AudioPreview(bool on)
    {
        AudioPreviewSetCmd cmd(on);
        preview.execCommand(&cmd);
    }
    // Pictures every 33 ms and sound every 20 ms from `from` up to `to`.
    void Feed(double from, double to, bool pictures = true, bool sound = true)
    {
        for (int k = int(std::ceil(from / 33)); pictures && k * 33 < to; ++k)
            Send(Picture(k % 250 + 1, 33.0 * k), 0);
        for (int k = int(std::ceil(from / 20)); sound && k * 20 < to; ++k)
            Send(Sound(20.0 * k), 1);
    }
    void SetPlayer(double playTs, double buffered)
    {
        std::lock_guard<std::mutex> g(players.lock);
        players.playTs = playTs;
        players.buffered = buffered;
    }

    PrivateSettings settings{{"display_debug_info", "async_test_detect", "preview_audio", "AudioMixerTimeRange",
                              "AudioMixerPreview"}};
    PlayerLog players;
    PreviewRoot root;
    SourceNode source;
    RecordingSink sink;
    PreviewCommander preview{nullptr, "PreviewCommander"};
};

} // namespace

TEST_F(PreviewTest, EveryPacketGoesOnAtOnceAndStartBlanksThePreview)
{
    EXPECT_EQ(preview.kind(), node_kind::PreviewCommander);
    TestLogCapture log;
    Start();
    EXPECT_TRUE(preview.Running());
    EXPECT_TRUE(log.contains("PreviewCommander::StartBroadcast"));
    ASSERT_EQ(root.Pictures().size(), 1u);
    const Shown blank = root.Pictures()[0];
    EXPECT_EQ(blank.width, 320);
    EXPECT_EQ(blank.height, 240);
    EXPECT_EQ(blank.bpp, 24);
    EXPECT_EQ(blank.channel, 2);
    EXPECT_FALSE(blank.flip);
    EXPECT_TRUE(blank.allZero);
    EXPECT_EQ(root.posted, std::vector<QString>{"Initializing preview"});

    // Every missing key is written with its default; no player without
    // audio preview.
    auto global = settings.store().GetGlobal();
    for (const char *key : {"display_debug_info", "async_test_detect", "preview_audio", "AudioMixerPreview"})
        EXPECT_EQ(global->GetItemValue(key).Text(), "false") << key;
    EXPECT_EQ(global->GetItemValue("AudioMixerTimeRange").Text(), "4000");
    EXPECT_FALSE(preview.HasPlayer());

    Send(Picture(1, 0), 0);
    Send(Sound(0), 1);
    Send(Picture(2, 33, VideoFrame::RGB24, true), 0);
    Stop();
    const auto got = sink.snapshot();
    ASSERT_EQ(got.size(), 5u);
    const int expected[][3] = {{0, Packet::PAK_COMMAND, CMD_START}, {0, Packet::PAK_VIDEO, 0},
                               {1, Packet::PAK_AUDIO, 0}, {0, Packet::PAK_VIDEO, 0},
                               {0, Packet::PAK_COMMAND, CMD_STOP}};
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].pin, expected[i][0]);
        EXPECT_EQ(got[i].type, expected[i][1]);
        EXPECT_EQ(got[i].code, expected[i][2]);
    }
    EXPECT_FALSE(preview.Running());
    EXPECT_EQ(preview.VideoQueueSize(), 0);
    EXPECT_TRUE(log.contains("PreviewCommander::StopBroadcast enter"));
    EXPECT_TRUE(log.contains("PreviewCommander::StopBroadcast leave"));
}

TEST_F(PreviewTest, PictureWithoutBufferIsDroppedFromTheWholeChain)
{
    Start();
    TestLogCapture log;
    Send(new VideoFrame(0u, 9, true), 0);
    EXPECT_TRUE(log.contains("PreviewCommander:: *** NO Memory!!"));
    EXPECT_EQ(sink.snapshot().size(), 1u); // the start packet only
    EXPECT_EQ(preview.VideoQueueSize(), 0);
}

TEST_F(PreviewTest, BitsPerPixelByFormat)
{
    const std::pair<int, int> cases[] = {
        {VideoFrame::RGB24, 24}, {VideoFrame::RGB32, 32}, {VideoFrame::BGR32, 32}, {VideoFrame::YUV12, 12},
        {VideoFrame::UYVY, 16},  {VideoFrame::HDYC, 16},  {VideoFrame::YUVS422, 16}, {VideoFrame::V210, 20},
        {VideoFrame::ARGB32, 0}, {VideoFrame::YUVU, 0},   {VideoFrame::H264VSOFTS, 0},
    };
    for (const auto &[format, bits] : cases) {
        SCOPED_TRACE(format);
        EXPECT_EQ(PreviewCommander::PreviewBitsPerPixel(format), bits);
    }
}

TEST_F(PreviewTest, WithoutAudioEachStepShowsOnePictureBehindTheNewest)
{
    Start();
    Send(Picture(1, 0), 0);
    preview.PreviewFrameNoAudio(); // a single picture waits for the next
    EXPECT_TRUE(root.Marks().empty());
    EXPECT_EQ(preview.VideoQueueSize(), 1);

    Send(Picture(2, 33), 0);
    Send(Picture(3, 66), 0);
    preview.PreviewFrameNoAudio();
    preview.PreviewFrameNoAudio();
    EXPECT_EQ(root.Marks(), (std::vector<int>{1, 2}));
    EXPECT_EQ(preview.VideoQueueSize(), 1);
    const Shown last = root.Pictures().back();
    EXPECT_EQ(last.width, kW);
    EXPECT_EQ(last.bpp, 32);
    EXPECT_EQ(last.channel, 2);

    // Above 10 queued pictures 8 stay (one of them is then shown).
    for (int i = 0; i < 11; ++i)
        Send(Picture(10 + i, 100 + 33 * i), 0);
    ASSERT_EQ(preview.VideoQueueSize(), 12);
    preview.PreviewFrameNoAudio();
    EXPECT_EQ(preview.VideoQueueSize(), 7);
    EXPECT_EQ(root.Marks().size(), 3u);

    // Stopped: the queue is emptied and steps show nothing.
    Stop();
    Send(Picture(40, 900), 0);
    Send(Picture(41, 933), 0);
    preview.PreviewFrameNoAudio();
    EXPECT_EQ(root.Marks().size(), 3u);
    EXPECT_EQ(preview.VideoQueueSize(), 2);
}

TEST_F(PreviewTest, WithAudioThePictureFollowsTheSoundBeingPlayed)
{
    Start();
    AudioPreview(true);
    preview.AudioPlayerCheck();
    ASSERT_TRUE(preview.HasPlayer());
    const int rate = int(settings.store().GetGeneralLevel()->GetItemValue("audio_samples_per_seconds").ToInt(0));
    const int channels = int(settings.store().GetGeneralLevel()->GetItemValue("audio_num_channels").ToInt(0));
    EXPECT_EQ(players.createArgs.at(0), (std::vector<int>{rate, channels, 16}));

    // 60 ms in common: buffering starts, nothing is played or shown.
    Feed(0, 70);
    preview.PreviewFrameWithAudio();
    EXPECT_TRUE(preview.Buffering());
    EXPECT_TRUE(players.played.empty());
    EXPECT_TRUE(root.Marks().empty());

    // Still below 400 ms: buffering goes on.
    Feed(70, 300);
    preview.PreviewFrameWithAudio();
    EXPECT_TRUE(preview.Buffering());
    EXPECT_TRUE(players.played.empty());

    // 400 ms gathered: buffering ends, the player is topped up to 400 ms and
    // the picture level with the playing sound is shown.
    Feed(300, 500);
    SetPlayer(0, 0);
    preview.PreviewFrameWithAudio();
    EXPECT_FALSE(preview.Buffering());
    EXPECT_EQ(players.played.size(), 20u);
    EXPECT_EQ(players.played.front(), 0.0);
    EXPECT_EQ(root.Marks(), std::vector<int>{1});

    // The next picture (33 ms) is early for sound at 0 ms: it waits.
    preview.PreviewFrameWithAudio();
    EXPECT_EQ(root.Marks(), std::vector<int>{1});
    EXPECT_EQ(players.played.size(), 20u); // 400 ms still buffered

    // Sound at 200 ms: 33 .. 165 are late and dropped unseen, 198 is shown.
    SetPlayer(200, 100);
    preview.PreviewFrameWithAudio();
    EXPECT_EQ(root.Marks(), (std::vector<int>{1, 7}));
    EXPECT_EQ(players.played.size(), 25u);
}

TEST_F(PreviewTest, WithAudioBothQueuesAreTrimmedOnlyWhenBothAreOver)
{
    struct Case
    {
        int pictures, sounds, picturesLeft, soundsLeft;
    } cases[] = {{21, 21, 15, 15}, {30, 5, 30, 5}, {21, 20, 21, 20}, {40, 25, 15, 15}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pictures << " pictures, " << c.sounds << " sounds");
        Start();
        AudioPreview(true);
        preview.AudioPlayerCheck();
        ASSERT_TRUE(preview.HasPlayer());
        for (int i = 0; i < c.pictures; ++i)
            Send(Picture(i + 1, 1000 + 10 * i), 0);
        for (int i = 0; i < c.sounds; ++i)
            Send(Sound(1000 + 20 * i), 1);
        // Enough buffered that nothing is topped up; every picture early.
        SetPlayer(0, 1000);
        preview.PreviewFrameWithAudio();
        EXPECT_EQ(preview.VideoQueueSize(), c.picturesLeft);
        EXPECT_EQ(preview.AudioQueueSize(), c.soundsLeft);
        EXPECT_TRUE(root.Marks().empty());
        Stop();
        preview.AudioPlayerCheck();
    }
}

TEST_F(PreviewTest, AudioPreviewSwitchEmptiesTheQueueAndThePlayerFollowsAfterTheStep)
{
    Start();
    Send(Sound(0), 1);
    EXPECT_EQ(preview.AudioQueueSize(), 0); // no player: sound is not kept
    TestLogCapture log;
    AudioPreview(true);
    EXPECT_TRUE(log.contains("execCommand(AudioPreviewSetCmd) to \"PreviewCommander\" enter"));
    EXPECT_TRUE(log.contains("execCommand(AudioPreviewSetCmd) to \"PreviewCommander\" leave"));
    EXPECT_FALSE(preview.HasPlayer());
    preview.AudioPlayerCheck();
    ASSERT_TRUE(preview.HasPlayer());
    Feed(0, 100, false, true);
    EXPECT_EQ(preview.AudioQueueSize(), 5);

    AudioPreview(false);
    EXPECT_EQ(preview.AudioQueueSize(), 0);
    EXPECT_TRUE(preview.HasPlayer()); // released by the node thread's check
    preview.AudioPlayerCheck();
    EXPECT_FALSE(preview.HasPlayer());
    EXPECT_EQ(players.live, 0);
    EXPECT_EQ(players.destroyed, 1);

    // Opens that fail are released and tried again after every step.
    players.failCreate = true;
    AudioPreview(true);
    preview.AudioPlayerCheck();
    preview.AudioPlayerCheck();
    EXPECT_EQ(players.made, 3);
    EXPECT_EQ(players.live, 0);
    EXPECT_FALSE(preview.HasPlayer());
    players.failCreate = false;
    preview.AudioPlayerCheck();
    EXPECT_TRUE(preview.HasPlayer());
    EXPECT_EQ(players.made, 4);
}

TEST_F(PreviewTest, StartWithAudioPreviewOnOpensThePlayerWithTheLevelsFormat)
{
    settings.store().GetGlobal()->Set(settings::gkey::preview_audio, true);
    Start();
    EXPECT_TRUE(preview.HasPlayer());
    EXPECT_EQ(players.made, 1);
    Stop();
    // The stop leaves the player to the node thread; a new start replaces it.
    EXPECT_EQ(players.live, 1);
    Start();
    EXPECT_EQ(players.made, 2);
    EXPECT_EQ(players.live, 1);
}

// A level without an audio format (a multi-quality level's own section) once
// left the player unopened and the headphones silent; the mixer mixes at
// 44100 Hz stereo then, and so the player plays.
TEST_F(PreviewTest, ALevelWithoutAudioFormatPlaysWhatTheMixerMakes)
{
    settings.store().GetGlobal()->Set(settings::gkey::preview_audio, true);
    const char *cases[][2] = {{"0", "2"}, {"44100", "0"}, {"", ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c[0] << " Hz, " << c[1] << " channels");
        settings.store().GetGeneralLevel()->SetItemContent("audio_samples_per_seconds", c[0]);
        settings.store().GetGeneralLevel()->SetItemContent("audio_num_channels", c[1]);
        TestLogCapture log;
        Start();
        EXPECT_TRUE(preview.HasPlayer());
        EXPECT_EQ(players.createArgs.back(), (std::vector<int>{44100, 2, 16}));
        EXPECT_TRUE(log.contains("PreviewCommander: no audio format in the level"));
        Stop();
        preview.AudioPlayerCheck();
    }
}

TEST_F(PreviewTest, TextLinesFollowTheOverlaySwitchAndAreCapped)
{
    preview.initialize();
    EXPECT_EQ(root.initializing, std::vector<QString>{"Initialize preview"});
    EXPECT_EQ(preview.TextLines().size(), 10u);

    DisplayTextCmd early(QStringLiteral("ignored"), 3);
    preview.execCommand(&early);
    EXPECT_TRUE(preview.TextLines()[3].text.isEmpty());

    DisplayDebugInfoCmd on(true);
    preview.execCommand(&on);
    struct Case
    {
        int line;
        size_t lines; // list length afterwards
        bool stored;
    } cases[] = {{3, 10, true}, {12, 13, true}, {63, 64, true}, {64, 64, false}, {100000, 64, false}, {-1, 64, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        TestLogCapture log;
        DisplayTextCmd text(QStringLiteral("line %1").arg(c.line), c.line, 0xff112233u, 0xff445566u);
        preview.execCommand(&text);
        const auto lines = preview.TextLines();
        EXPECT_EQ(lines.size(), c.lines);
        if (c.stored) {
            EXPECT_EQ(lines[size_t(c.line)].text, text.m_text);
            EXPECT_EQ(lines[size_t(c.line)].foreground, 0xff112233u);
            EXPECT_EQ(lines[size_t(c.line)].background, 0xff445566u);
            EXPECT_TRUE(lines[size_t(c.line) - 1].text.isEmpty() || c.line == 3);
        } else {
            EXPECT_TRUE(log.contains(QStringLiteral("text for line %1 ignored").arg(c.line)));
        }
    }
    // Start clears the text and keeps the colours.
    Start();
    const auto lines = preview.TextLines();
    EXPECT_TRUE(lines[12].text.isEmpty());
    EXPECT_EQ(lines[12].foreground, 0xff112233u);
    Stop();
}

TEST_F(PreviewTest, OverlaysAreBurntIntoThePassingPictures)
{
    settings.store().GetGlobal()->Set(settings::gkey::display_debug_info, true);
    settings.store().GetGlobal()->Set(settings::gkey::AudioMixerPreview, true);
    preview.initialize();
    Start();
    DisplayTextCmd two(QStringLiteral("Camera queue: 2"), 2);
    DisplayTextCmd eight(QStringLiteral("TestAsync 12.50"), 8);
    preview.execCommand(&two);
    preview.execCommand(&eight);
    AudioMixerUvMeterValueCmd uv;
    uv.m_time = 5000;
    for (double t : {5000.0, 4000.0, 7000.0, 0.0}) {
        AudioMixerUvMeterValueCmd::ChannelUv record;
        record.m_sourceId = int(t / 1000);
        record.m_time = t;
        uv.m_channels.push_back(record);
    }
    preview.execCommand(&uv);
    EXPECT_EQ(preview.ChannelTimes().size(), 3u);

    for (bool bottomUp : {false, true}) {
        SCOPED_TRACE(bottomUp);
        Send(Picture(0, 3723004, VideoFrame::RGB32, bottomUp), 0);
    }
    EXPECT_TRUE(preview.TextLines()[0].text.startsWith("Frame 0 Ts(01:02:03:004)"));
    // The node's own frame line is not sent through the root.
    for (const auto &[line, text] : root.texts)
        EXPECT_NE(line, 0);

    // Draw the same into a picture kept here, to see the bands and keep a PNG.
    for (bool bottomUp : {false, true}) {
        SCOPED_TRACE(bottomUp);
        std::unique_ptr<VideoFrame> p(Picture(0, 3723004, VideoFrame::RGB32, bottomUp));
        p->GetData()[0] = 0;
        VideoFrame *copy = new VideoFrame(*p); // shares the buffer: what the node draws, we see
        Send(copy, 0);
        std::set<int> bands;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW * 4; ++x)
                if (p->GetData()[size_t(y) * kW * 4 + x] != 0) {
                    // Displayed band from the top.
                    const int shown = bottomUp ? kH - 1 - y : y;
                    bands.insert(shown);
                    break;
                }
        // Text bands 0, 2 and 8 counted from the bottom as shown.
        for (int line : {0, 2, 8}) {
            const int top = kH - 16 * line - 16;
            bool any = false;
            for (int r = top; r < top + 16; ++r)
                any = any || bands.count(r);
            EXPECT_TRUE(any) << "text line " << line;
        }
        for (int line : {1, 3, 5}) {
            const int top = kH - 16 * line - 16;
            for (int r = top; r < top + 16; ++r)
                EXPECT_FALSE(bands.count(r)) << "text line " << line;
        }
        // Mixer channels 0..2 from the top as shown.
        for (int channel : {0, 1, 2})
            EXPECT_TRUE(bands.count(20 * channel + 1)) << "channel " << channel;
        EXPECT_FALSE(bands.count(61));
        if (!bottomUp) {
            const QImage image(p->GetData(), kW, kH, kW * 4, QImage::Format_RGB32);
            image.save((QuillonTestBuildDir() + QStringLiteral("/preview_overlays.png")));
        }
    }
    Stop();
}

TEST_F(PreviewTest, MixerTableFollowsItsSwitch)
{
    auto uvWith = [](int records) {
        auto *uv = new AudioMixerUvMeterValueCmd;
        uv->m_time = 100;
        for (int i = 0; i < records; ++i) {
            AudioMixerUvMeterValueCmd::ChannelUv record;
            record.m_sourceId = i;
            record.m_time = 100 + i;
            uv->m_channels.push_back(record);
        }
        return std::unique_ptr<AudioMixerUvMeterValueCmd>(uv);
    };
    preview.execCommand(uvWith(4).get());
    EXPECT_TRUE(preview.ChannelTimes().empty()); // off: ignored

    TestLogCapture log;
    MixerDebugPreviewCmd on(true);
    preview.execCommand(&on);
    EXPECT_TRUE(log.contains("execCommand(MixerDebugPreviewCmd) to \"PreviewCommander\" enter"));
    EXPECT_TRUE(log.contains("execCommand(MixerDebugPreviewCmd) to \"PreviewCommander\" leave"));
    const std::pair<int, size_t> cases[] = {{4, 3}, {1, 0}, {0, 0}, {33, 32}};
    for (const auto &[records, entries] : cases) {
        SCOPED_TRACE(records);
        preview.execCommand(uvWith(records).get());
        const auto table = preview.ChannelTimes();
        ASSERT_EQ(table.size(), entries);
        if (entries) {
            EXPECT_EQ(table.back().sourceId, int(entries) - 1);
            EXPECT_EQ(table.back().time, 100.0 + double(entries) - 1);
        }
    }
}

TEST_F(PreviewTest, SyncTestMeasuresTheOffsetBetweenFlashAndClick)
{
    settings.store().GetGlobal()->Set(settings::gkey::async_test_detect, true);
    Start();
    auto flash = [](double t) {
        VideoFrame *p = Picture(1, t);
        std::memset(p->GetData(), 0xff, p->GetSize());
        return p;
    };
    struct Step
    {
        bool video;
        double t;
        int clickAt; // sample index for sound
        const char *report; // the log line expected, or null
    } steps[] = {
        {false, 1000, 80, nullptr},                    // click first: no flash yet
        {true, 1030, 0, "Async From video -29.09ms"}, // beep at 1000 + 40 frames = 1000.907
        {true, 1100, 0, nullptr},                      // within 200 ms of the last flash: not looked at
        {false, 1500, -1, nullptr},                    // no click
        {true, 2000, 0, nullptr},                      // flash, no beep near
        {false, 2050, 882, "Async From audio 60.00ms"},  // 441 frames = 10 ms after 2050
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.t);
        TestLogCapture log;
        if (s.video)
            Send(flash(s.t), 0);
        else
            Send(Sound(s.t, s.clickAt), 1);
        if (s.report)
            EXPECT_TRUE(log.contains(s.report)) << s.report;
        else
            EXPECT_FALSE(log.contains("Async From"));
    }
    std::vector<QString> line8;
    for (const auto &[line, text] : root.texts)
        if (line == 8)
            line8.push_back(text);
    EXPECT_EQ(line8, (std::vector<QString>{"TestAsync -29.09", "TestAsync 60.00"}));
    Stop();
}

// The node's own thread from here on.

TEST_F(PreviewTest, ThreadPacesPicturesInOrderAndExitsWithItsLine)
{
    TestLogCapture log;
    {
        PreviewCommander threaded{nullptr, "PreviewCommander"};
        source.Disconnect(0);
        source.ConnectTo(threaded, 0, 0);
        threaded.initialize();
        Start();
        const auto begin = std::chrono::steady_clock::now();
        for (int i = 0; i < 12; ++i) {
            Send(Picture(i + 1, 33.0 * i), 0);
            std::this_thread::sleep_until(begin + std::chrono::milliseconds(33 * (i + 1)));
        }
        ASSERT_TRUE(WaitFor([&] { return root.Marks().size() >= 11; }, 5000));
        const auto marks = root.Marks();
        for (size_t i = 1; i < marks.size(); ++i)
            EXPECT_LT(marks[i - 1], marks[i]);
        Stop();
        threaded.TerminateThread(false);
    }
    EXPECT_TRUE(log.contains("PreviewCommander exited from it's thread loop"));
}

TEST_F(PreviewTest, StopAmidPacingStepsFreesNothingInUse)
{
    settings.store().GetGlobal()->Set(settings::gkey::preview_audio, true);
    PreviewCommander threaded{nullptr, "PreviewCommander"};
    Rewire(threaded);
    threaded.initialize();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        Start();
        ASSERT_TRUE(threaded.HasPlayer());
        std::atomic<bool> feeding{true};
        std::thread commands([&] {
            for (int i = 0; feeding.load(); ++i) {
                AudioPreviewSetCmd cmd(i % 3 != 0);
                threaded.execCommand(&cmd);
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });
        SetPlayer(0, 0);
        for (int i = 0; i < 60; ++i) {
            Send(Picture(i % 250 + 1, 20.0 * i), 0);
            Send(Sound(20.0 * i), 1);
            if (i % 10 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        Stop();
        feeding.store(false);
        commands.join();
        EXPECT_EQ(threaded.VideoQueueSize(), 0);
        // The node thread lets go of the player once its step ends.
        EXPECT_TRUE(WaitFor([&] { return !threaded.HasPlayer(); }, 5000));
        EXPECT_TRUE(WaitFor([&] {
            std::lock_guard<std::mutex> g(players.lock);
            return players.live == 0;
        }, 5000));
    }
    threaded.TerminateThread(false);
}

// A step waiting out a ten-minute stamp gap ends as soon as its run is
// stopped, even when a start follows at once (the wait once outlived such a
// restart and froze the preview), and when the thread is ended; nothing is
// freed under it and nothing is left behind.
TEST_F(PreviewTest, StopRestartOrExitAmidALongWaitEndsTheStep)
{
    enum Action { kStop, kStopAndStart, kExit };
    struct Case
    {
        const char *name;
        bool audio;
        Action action;
    } cases[] = {
        {"stop, pictures only", false, kStop},
        {"stop, with sound", true, kStop},
        {"stop and start at once, pictures only", false, kStopAndStart},
        {"stop and start at once, with sound", true, kStopAndStart},
        {"thread ends, pictures only", false, kExit},
        {"thread ends, with sound", true, kExit},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings.store().GetGlobal()->Set(settings::gkey::preview_audio, c.audio);
        TestLogCapture log;
        {
            PreviewCommander threaded{nullptr, "PreviewCommander"};
            Rewire(threaded);
            threaded.initialize();
            // Sound plays at 0 with plenty buffered: the picture at 0 is in time.
            SetPlayer(0, 1000);
            Start();
            ASSERT_EQ(threaded.HasPlayer(), c.audio);
            // Picture `first` (at 0) is shown once the next one is queued.
            auto showFirst = [&](int first, double nextAt) {
                const size_t shown = root.Marks().size();
                Send(Picture(first, 0), 0);
                if (c.audio)
                    Send(Sound(0), 1);
                Send(Picture(first + 1, nextAt), 0);
                return WaitFor([&] { return root.Marks().size() > shown; }, 5000);
            };
            ASSERT_TRUE(showFirst(1, 600000));
            // Picture 1 is shown: the step now waits for picture 2's stamp.
            switch (c.action) {
            case kStop:
                Stop();
                // The node thread lets go of the player only once its step ended.
                EXPECT_TRUE(WaitFor([&] {
                    std::lock_guard<std::mutex> g(players.lock);
                    return players.live == 0;
                }, 5000));
                break;
            case kStopAndStart: {
                Stop();
                Start();
                EXPECT_TRUE(showFirst(3, 33));
                EXPECT_EQ(root.Marks().back(), 3);
                Stop();
                break;
            }
            case kExit:
                threaded.TerminateThread(false);
                EXPECT_TRUE(log.contains("PreviewCommander exited from it's thread loop"));
                break;
            }
            threaded.TerminateThread(false);
        }
        std::lock_guard<std::mutex> g(players.lock);
        EXPECT_EQ(players.live, 0);
    }
}
