// The audio mixer node between a test source and a collector, with the
// shipped settings; level reports are kept by a stand-in root. Dither is off
// unless a test turns it on, so that sums can be checked exactly.
#include "Commanders/audio/MixerCommander.h"

#include "Commanders/audio/AudioFrameConvertor.h"
#include "Control/CommandIds.h"
#include "Control/SystemTime.h"
#include "Control/VideoFrame.h"
#include "capture/AudioRecorderQuickTime.h"
#include "capture/DeviceAccess.h"
#include "capture/QTKitDevices.h"
#include "platform/CaptureDeviceObject.h"
#include "platform/CaptureDeviceSource.h"
#include "platform/SoundInputDevice.h"

#include "MixerSupport.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"
#include "support/PrivatePulseAudio.h"
#include "QuillonTestPaths.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <thread>

namespace {

// A run of equal samples in an expected stream.
struct Span
{
    int64_t count;
    int16_t value;
};

std::vector<int16_t> Expand(const std::vector<Span> &runs)
{
    std::vector<int16_t> out;
    for (const Span &r : runs)
        out.insert(out.end(), size_t(r.count), r.value);
    return out;
}

class MixerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_settings.SetFormat(48000, 2, 25); // chunks of 1920 sample frames, 3840 samples
        m_settings.Set("AudioAddNoise", "false");
    }

    void Start(MixerCommander &mixer, Collector &out)
    {
        mixer.initialize();
        mixer.ConnectTo(out, 0, 0);
        mixer.ConnectTo(out, 1, 1);
        mixer.ReceiveCommandPacketTarget(new CommandPacket(CMD_START), 1);
    }
    void Start() { Start(m_mixer, m_out); }
    template <class C>
    void Exec(C cmd, MixerCommander *mixer = nullptr)
    {
        (mixer ? mixer : &m_mixer)->execCommand(&cmd);
    }
    void Enable(int n) { Exec(EnableAudioDeviceMixerCmd(n)); }
    void Feed(AudioFrame *f) { m_mixer.ReceivePacket(f, 1); }
    void Sync(double ms) { m_mixer.ReceivePacket(Tick(ms), 1); }
    void AudioLast() { m_mixer.ReceiveCommandPacketTarget(new CommandPacket(CMD_AUDIO_LAST), 1); }
    // A creation time that maps onto exactly this interleaved position at
    // 48000 Hz stereo.
    static double TimeOf(int64_t position) { return (double(position) + 0.5) * 1000.0 / 96000.0; }

    ReportRoot m_root;
    TestSettings m_settings;
    MixerCommander m_mixer{nullptr, "MixerCommander"};
    Collector m_out;
};

} // namespace

TEST_F(MixerTest, ChunksOfOneVideoFrameAtEachRateFrameRateAndChannelCount)
{
    struct Case
    {
        const char *name;
        int rate, channels;
        double fps;
        int chunk;
    } cases[] = {
        {"48000 Hz mono at 25 fps", 48000, 1, 25.0, 1920},
        {"44100 Hz stereo at 30000/1001 fps counts 29 frames", 44100, 2, 29.97, 3040},
        {"44100 Hz stereo at 30 fps", 44100, 2, 30.0, 2940},
        {"48000 Hz 5.1 at 30 fps", 48000, 6, 30.0, 9600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_settings.SetFormat(c.rate, c.channels, c.fps);
        MixerCommander mixer(nullptr, "MixerCommander");
        Collector out;
        Start(mixer, out);
        ASSERT_EQ(mixer.state().chunk, c.chunk);
        Exec(EnableAudioDeviceMixerCmd(0), &mixer);
        // Three chunks and a half of one source.
        mixer.ReceivePacket(Constant16(0, c.rate, c.channels, (c.chunk * 7 / 2) / c.channels, 0.0, 1234), 1);
        mixer.ReceivePacket(Tick(100.0), 1);
        ASSERT_EQ(out.frames.size(), 3u) << "only whole chunks leave";
        for (size_t i = 0; i < out.frames.size(); ++i) {
            const Collector::Frame &f = out.frames[i];
            const int64_t position = int64_t(i) * c.chunk / c.channels;
            EXPECT_EQ(f.pin, 1);
            EXPECT_EQ(f.sourceId, 65536);
            EXPECT_EQ(f.rate, c.rate);
            EXPECT_EQ(f.channels, c.channels);
            EXPECT_EQ(f.format, SF_S16LE);
            EXPECT_EQ(f.samples.size(), size_t(c.chunk));
            EXPECT_EQ(f.sampleFrames, c.chunk / c.channels);
            EXPECT_EQ(f.position, position);
            EXPECT_DOUBLE_EQ(f.time, double(position) * 1000.0 / c.rate);
            EXPECT_EQ(f.number, unsigned(i));
            EXPECT_TRUE(std::all_of(f.samples.begin(), f.samples.end(), [](int16_t s) { return s == 1234; }));
        }
        EXPECT_EQ(mixer.state().basePosition, 3 * c.chunk);
    }
}

TEST_F(MixerTest, StartReadsItsSettingsAndWritesMissingKeysBack)
{
    struct Key
    {
        const char *key;
        const char *written;
    } keys[] = {
        {"AudioAddNoise", "true"},        {"AudioMixerTimeRange", "4000"}, {"AudioMixerChannelTimeOut", "3000"},
        {"uvmeter_minimum", "-90"},       {"uvmeter_fall", "140"},         {"uvmeter_calibration", "18"},
        {"uvmeter_ovr_treshold", "50"},   {"audio_mono_mode", "0"},
    };
    std::vector<std::string> missing;
    for (const Key &k : keys)
        missing.push_back(k.key);
    m_settings.RemoveGlobalKeys(missing);
    m_settings.SetFormat(32000, 1, 25);
    m_settings.global()->Audio_volume(0.5);
    Start();
    for (const Key &k : keys) {
        SCOPED_TRACE(k.key);
        EXPECT_EQ(m_settings.global()->GetItemContent(k.key), k.written);
    }
    EXPECT_EQ(m_mixer.state().sampleRate, 32000);
    EXPECT_EQ(m_mixer.state().channelCount, 1);
    EXPECT_DOUBLE_EQ(m_mixer.state().masterVolume, 0.5);
    EXPECT_EQ(m_root.progress, std::vector<std::string>{"Initialize Mixer"});

    // Stored values are taken as they are at the next start.
    m_settings.Set("audio_mono_mode", "3");
    m_mixer.ReceiveCommandPacketTarget(new CommandPacket(CMD_STOP), 1);
    m_mixer.ReceiveCommandPacketTarget(new CommandPacket(CMD_START), 1);
    EXPECT_EQ(m_mixer.state().monoMode, 3);
}

TEST_F(MixerTest, FramesArePlacedByTheirTimeStamps)
{
    struct Feed
    {
        double time;
        int frames;
        int16_t value;
    };
    struct Case
    {
        const char *name;
        std::vector<Feed> feeds;
        bool syncAfterFirst; // emits the first chunk before the second frame
        int64_t end;          // the channel's end position afterwards
        std::vector<Span> stream;
    } cases[] = {
        {"10 samples after the end: laid end to end",
         {{0.0, 960, 100}, {TimeOf(1930), 960, 1000}},
         false,
         3840,
         {{1920, 100}, {1920, 1000}}},
        {"overlap within the snap distance: laid end to end, its first sample frame left out",
         {{0.0, 960, 100}, {TimeOf(920), 960, 1000}},
         false,
         3838,
         {{1920, 100}, {1918, 1000}}},
        {"11 ms after the end: laid end to end, its first sample frame said twice",
         {{0.0, 960, 100}, {TimeOf(2976), 960, 1000}},
         false,
         3842,
         {{1920, 100}, {1922, 1000}}},
        {"2000 samples after the end: silence between",
         {{0.0, 960, 100}, {TimeOf(3920), 960, 1000}},
         false,
         5840,
         {{1920, 100}, {2000, 0}, {1920, 1000}}},
        {"an overlap past the snap distance adds on top",
         {{0.0, 960, 100}, {TimeOf(520), 960, 1000}},
         false,
         2440,
         {{520, 100}, {1400, 1100}, {520, 1000}}},
        {"before time zero: the samples before position 0 are lost",
         {{-5.0, 960, 100}},
         false,
         1440,
         {{1440, 100}}},
        {"behind the emitted part: left out, the channel's end its own",
         {{0.0, 1920, 100}, {0.0, 960, 1000}},
         true,
         1920,
         {{3840, 100}}},
        {"partly behind the emitted part: the rest at its own time",
         {{0.0, 1920, 100}, {TimeOf(2000), 1920, 1000}},
         true,
         5840,
         {{3840, 100}, {2000, 1000}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MixerCommander mixer(nullptr, "MixerCommander");
        Collector out;
        Start(mixer, out);
        Exec(EnableAudioDeviceMixerCmd(0), &mixer);
        for (size_t i = 0; i < c.feeds.size(); ++i) {
            const Feed &f = c.feeds[i];
            mixer.ReceivePacket(Constant16(0, 48000, 2, f.frames, f.time, f.value), 1);
            if (i == 0 && c.syncAfterFirst) {
                mixer.ReceivePacket(Tick(40.0), 1);
                ASSERT_EQ(out.frames.size(), 1u);
            }
        }
        EXPECT_EQ(mixer.state().endPosition[0], c.end);
        mixer.ReceiveCommandPacketTarget(new CommandPacket(CMD_AUDIO_LAST), 1);
        const std::vector<int16_t> got = out.stream();
        std::vector<int16_t> want = Expand(c.stream);
        ASSERT_GE(got.size(), want.size());
        EXPECT_EQ(got.size() % 3840, 0u);
        want.resize(got.size(), 0);
        EXPECT_EQ(got, want);
    }
}

// A channel whose stamps slew away from its sample count (a device clock's
// drift, followed by the capture, at most 200 ppm; here 800 ppm) is laid end
// to end but for single sample frames left out or said twice, and stays
// with its stamps.
// Regression: the frames were snapped end to end until the stamps were
// 12.5 ms away, and then laid at their stamps, a jump in the sound.
TEST_F(MixerTest, AChannelFollowsItsSlewingStampsOneSampleFrameAtATime)
{
    for (double skew : {0.0008, -0.0008}) {
        SCOPED_TRACE(skew);
        MixerCommander mixer(nullptr, "MixerCommander");
        Collector out;
        Start(mixer, out);
        Exec(EnableAudioDeviceMixerCmd(0), &mixer);
        long long worstStep = 0, worstAway = 0;
        int64_t end = 0;
        for (int k = 0; k < 1500; ++k) { // 20 ms frames, half a minute
            const double t = 100.0 + 20.0 * (1.0 + skew) * k;
            mixer.ReceivePacket(Tone16(0, 48000, 2, 960, t, 960 * k, 440.0, 6000.0), 1);
            const int64_t now = mixer.state().endPosition[0];
            if (k > 0)
                worstStep = std::max(worstStep, std::llabs(now - end - 1920));
            worstAway = std::max(worstAway, std::llabs(now - int64_t(std::llround((t + 20.0) * 96.0))));
            end = now;
            mixer.ReceivePacket(Tick(t), 1);
        }
        EXPECT_LE(worstStep, 2) << "interleaved samples from one frame's end to the next one's start";
        EXPECT_LE(worstAway, MixerCommander::kFollowAfterMs * 96 + 4)
            << "interleaved samples between the laid frames and their stamps";
        // A sample frame left out or said twice moves the tone by one sample
        // (at most about 700 from one sample to the next); an overlap or a
        // gap would be a click.
        mixer.ReceiveCommandPacketTarget(new CommandPacket(CMD_AUDIO_LAST), 1);
        const std::vector<int16_t> sound = out.stream();
        int worstClick = 0;
        for (size_t i = 2; i + 2 < sound.size() && i < size_t(end); ++i)
            worstClick = std::max(worstClick, std::abs(int(sound[i]) - int(sound[i - 2])));
        EXPECT_LT(worstClick, 1000);
    }
}

// The snap and follow distances are times, whatever the channel count: at
// 48000 Hz a frame 15 ms after its channel's end leaves a hole, one 10 ms
// before it is laid end to end (its first sample frame left out, as the
// line follows the stamps).
// Regression: the snap distance counted interleaved samples, 25 ms in mono
// and 12.5 ms in stereo, 4.2 ms with six channels.
TEST_F(MixerTest, SnapAndFollowDistancesAreTheSameAtEveryChannelCount)
{
    struct Case
    {
        const char *name;
        int channels;
        double second; // the second frame's stamp, ms; the first ends at 20 ms
        int64_t end;   // the channel's end afterwards, sample frames
        int64_t hole;  // silent sample frames between the two
    } cases[] = {
        {"mono, 15 ms after", 1, 35.0, 2640, 720},   {"stereo, 15 ms after", 2, 35.0, 2640, 720},
        {"six, 15 ms after", 6, 35.0, 2640, 720},    {"mono, 10 ms before", 1, 10.0, 1919, 0},
        {"stereo, 10 ms before", 2, 10.0, 1919, 0}, {"six, 10 ms before", 6, 10.0, 1919, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_settings.SetFormat(48000, c.channels, 25);
        MixerCommander mixer(nullptr, "MixerCommander");
        Collector out;
        Start(mixer, out);
        Exec(EnableAudioDeviceMixerCmd(0), &mixer);
        mixer.ReceivePacket(Constant16(0, 48000, c.channels, 960, 0.0, 100), 1);
        mixer.ReceivePacket(Constant16(0, 48000, c.channels, 960, c.second, 1000), 1);
        EXPECT_EQ(mixer.state().endPosition[0], c.end * c.channels);
        mixer.ReceiveCommandPacketTarget(new CommandPacket(CMD_AUDIO_LAST), 1);
        const std::vector<int16_t> got = out.stream();
        std::vector<int16_t> want = Expand({{960 * c.channels, 100},
                                            {c.hole * c.channels, 0},
                                            {(c.end - 960 - c.hole) * c.channels, 1000}});
        ASSERT_GE(got.size(), want.size());
        want.resize(got.size(), 0);
        EXPECT_EQ(got, want);
    }
}

TEST_F(MixerTest, ASourceChangingRateAndChannelsKeepsBeingPlacedByTime)
{
    Start();
    Enable(0);
    // A 1 kHz tone in 20 ms frames: 48000 Hz stereo, then 44100 Hz mono,
    // then 48000 Hz stereo again, each frame stamped with its own time.
    const double hz = 1000.0, amplitude = 2000.0;
    for (int i = 0; i < 15; ++i) {
        const double t = 20.0 * i;
        if (i >= 5 && i < 10)
            Feed(Tone16(0, 44100, 1, 882, t, int64_t(882) * i, hz, amplitude));
        else
            Feed(Tone16(0, 48000, 2, 960, t, int64_t(960) * i, hz, amplitude));
        if (i % 2)
            Sync(t);
    }
    AudioLast();
    const std::vector<int16_t> s = m_out.stream();
    ASSERT_GE(s.size(), size_t(15 * 1920 - 3840));
    // Without gaps or overlaps the tone runs on: neighbouring samples of a
    // channel stay close, and both channels carry it.
    // (A step of 262 is the tone's own; the resampler may start its first
    // block a sample frame off.) A gap would show as a run of silence.
    int worst = 0, quiet = 0, longestQuiet = 0;
    for (size_t i = 2; i + 2 < size_t(14 * 1920); ++i) {
        worst = std::max(worst, std::abs(int(s[i]) - int(s[i - 2])));
        quiet = std::abs(int(s[i])) < 40 ? quiet + 1 : 0;
        longestQuiet = std::max(longestQuiet, quiet);
    }
    EXPECT_LT(worst, 800);
    EXPECT_LT(longestQuiet, 8);
    EXPECT_EQ(s[2 * 6 * 960 + 100], s[2 * 6 * 960 + 101]) << "the mono part spread to both channels";
}

TEST_F(MixerTest, ASilentChannelHoldsTheMixForTheTimeOutThenStepsBehind)
{
    struct Case
    {
        const char *name;
        int ticksDelivered; // by channel 1
        int64_t heldAt;     // base position while it holds
    } cases[] = {
        {"a channel that stops delivering", 3, 3 * 3840},
        {"a channel enabled that never delivers", 0, 0},
    };
    m_settings.Set("AudioMixerChannelTimeOut", "300"); // steps of 10 ms
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MixerCommander mixer(nullptr, "MixerCommander");
        Collector out;
        m_root.clearReports();
        Start(mixer, out);
        Exec(EnableAudioDeviceMixerCmd(0), &mixer);
        Exec(EnableAudioDeviceMixerCmd(1), &mixer);
        for (int k = 0; k <= 20; ++k) {
            const double t = 40.0 * k;
            mixer.ReceivePacket(Constant16(0, 48000, 2, 1920, t, 100), 1);
            if (k < c.ticksDelivered)
                mixer.ReceivePacket(Constant16(1, 48000, 2, 1920, t, 1000), 1);
            mixer.ReceivePacket(Tick(t), 1);
            if (k == 7) { // 280 ms: inside the time-out
                EXPECT_EQ(mixer.state().basePosition, c.heldAt);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        // Dead at the last tick (800 ms): its end 290 ms behind, at 510 ms.
        EXPECT_EQ(mixer.state().endPosition[1], 48960);
        EXPECT_EQ(mixer.state().basePosition, 48960 / 3840 * 3840);
        const AudioMixerUvMeterValueCmd last = m_root.reports().back();
        ASSERT_EQ(last.m_channels.size(), 3);
        const auto &silent = last.m_channels[1];
        EXPECT_EQ(silent.m_sourceId, 1);
        EXPECT_EQ(silent.m_level[0], -90.0);
        EXPECT_EQ(silent.m_peak[1], -90.0);
        EXPECT_TRUE(silent.m_overload[0] && silent.m_overload[1]);
        EXPECT_DOUBLE_EQ(silent.m_time, 510.0);
        // What left is channel 0, mixed with channel 1 where it delivered.
        const std::vector<int16_t> s = out.stream();
        const size_t mixed = size_t(c.ticksDelivered) * 3840;
        for (size_t i = 0; i < s.size(); ++i)
            ASSERT_EQ(s[i], i < mixed ? 1100 : 100) << i;
    }
}

TEST_F(MixerTest, OverflowCountsLaggingChannelsAsSilentAndReportsOncePerInterval)
{
    m_settings.Set("AudioMixerTimeRange", "500"); // overflow past 48000 samples ahead
    TestLogCapture log;
    Start();
    Enable(0);
    Enable(1); // never delivers; its time-out (3000 ms) is not reached
    for (int k = 0; k < 40; ++k) {
        Feed(Constant16(0, 48000, 2, 1920, 40.0 * k, 700));
        Sync(40.0 * k);
        ASSERT_LE(m_mixer.state().endPosition[0] - m_mixer.state().basePosition, 48000 + 3840) << k;
    }
    EXPECT_GT(m_mixer.state().basePosition, 20 * 3840);
    EXPECT_EQ(log.count("Mixer commander overflow at"), 1);
    EXPECT_EQ(log.count("          [0] T("), 1);
    EXPECT_EQ(log.count("          [1] T("), 1);
    const std::vector<int16_t> s = m_out.stream();
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](int16_t v) { return v == 700; })) << "nothing lost or doubled";
}

TEST_F(MixerTest, ClippingHappensOnlyWhenTheMixIsEmitted)
{
    struct Case
    {
        const char *name;
        std::vector<int16_t> sources;
        int16_t want;
    } cases[] = {
        {"two at +20000 clip to 32767", {20000, 20000}, 32767},
        {"two at -20000 clip to -32768", {-20000, -20000}, -32768},
        {"a sum that passes the range on the way is not clipped", {30000, 30000, -30000}, 30000},
        {"opposite sources cancel", {30000, -20000}, 10000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MixerCommander mixer(nullptr, "MixerCommander");
        Collector out;
        Start(mixer, out);
        for (size_t i = 0; i < c.sources.size(); ++i)
            Exec(EnableAudioDeviceMixerCmd(int(i)), &mixer);
        for (size_t i = 0; i < c.sources.size(); ++i)
            mixer.ReceivePacket(Constant16(int(i), 48000, 2, 1920, 0.0, c.sources[i]), 1);
        mixer.ReceivePacket(Tick(0.0), 1);
        const std::vector<int16_t> s = out.stream();
        ASSERT_EQ(s.size(), 3840u);
        EXPECT_TRUE(std::all_of(s.begin(), s.end(), [&](int16_t v) { return v == c.want; }));
    }
}

TEST_F(MixerTest, MasterVolumeAndMuteActOnTheMixWithDitherOverEverySample)
{
    struct Case
    {
        const char *name;
        double volume, mute;
        bool noise;
    } cases[] = {
        {"half volume", 0.5, 0.0, false},
        {"muted with dither", 1.0, 1.0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_settings.Set("AudioAddNoise", c.noise ? "true" : "false");
        MixerCommander mixer(nullptr, "MixerCommander");
        Collector out;
        m_root.clearReports();
        Start(mixer, out);
        Exec(SetVolAudioMixerCmd(c.volume, c.mute), &mixer);
        EXPECT_EQ(mixer.state().masterMute, c.mute != 0.0);
        Exec(EnableAudioDeviceMixerCmd(0), &mixer);
        mixer.ReceivePacket(Constant16(0, 48000, 2, 1920, 0.0, 10000), 1);
        mixer.ReceivePacket(Tick(0.0), 1);
        ASSERT_EQ(out.frames.size(), 1u);
        const std::vector<int16_t> &s = out.frames[0].samples;
        const AudioMixerUvMeterValueCmd report = m_root.reports().back();
        const auto &master = report.m_channels[report.m_channels.size() - 1];
        EXPECT_EQ(master.m_sourceId, 65536);
        EXPECT_EQ(master.m_mute, c.mute != 0.0);
        EXPECT_GT(master.m_level[0], -90.0) << "the meters show the mix before muting";
        if (!c.noise) {
            EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](int16_t v) { return v == 5000; }));
            continue;
        }
        EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](int16_t v) { return v >= -1 && v <= 1; }));
        // Regression: dither reached only the first half of a stereo chunk.
        int tailNoise = 0;
        for (size_t i = s.size() / 2; i < s.size(); ++i)
            tailNoise += s[i] != 0;
        EXPECT_GT(tailNoise, 100);
    }
}

TEST_F(MixerTest, FlushPadsEveryChannelAndSendsWholeChunksOnly)
{
    TestLogCapture log;
    Start();
    Enable(0);
    Enable(1);
    Feed(Constant16(0, 48000, 2, 2000, 0.0, 100));
    Feed(Constant16(1, 48000, 2, 1950, 0.0, 200)); // 100 samples behind channel 0
    Sync(0.0);
    ASSERT_EQ(m_out.frames.size(), 1u);

    AudioLast();
    EXPECT_EQ(log.count("MixerCommander:: Receive CMD_AUDIO_LAST command!"), 1);
    EXPECT_EQ(log.count("MixerCommander::OnStopCommandPacket Send rest Mixer audio (7840)"), 1);
    EXPECT_EQ(m_mixer.state().endPosition[0], 4000 + 2 * 3840);
    EXPECT_EQ(m_mixer.state().endPosition[1], 4000 + 2 * 3840);
    ASSERT_EQ(m_out.frames.size(), 3u) << "7840 samples padded: two whole chunks";
    EXPECT_EQ(m_out.stream(), Expand({{3900, 300}, {100, 100}, {11520 - 4000, 0}}));
    EXPECT_TRUE(std::none_of(m_out.others.begin(), m_out.others.end(),
                             [](const Collector::Other &o) { return o.code == CMD_AUDIO_LAST; }))
        << "the end-of-audio packet is not passed on";
    EXPECT_TRUE(m_mixer.isStarted()) << "the node keeps running";

    m_mixer.ReceiveCommandPacketTarget(new CommandPacket(CMD_STOP), 1);
    EXPECT_EQ(log.count("MixerCommander::OnStopCommandPacket Send rest Mixer audio"), 2);
    EXPECT_EQ(m_out.frames.size(), 5u);
    EXPECT_FALSE(m_mixer.isStarted());
    ASSERT_FALSE(m_out.others.empty());
    EXPECT_EQ(m_out.others.back().code, CMD_STOP);
    EXPECT_EQ(m_out.others.back().pin, 1);
}

TEST_F(MixerTest, ALevelReportPerSyncInChannelOrderThenTheMix)
{
    Start();
    for (int k = 0; k < 3; ++k)
        Sync(40.0 * k);
    auto reports = m_root.reports();
    ASSERT_EQ(reports.size(), 3u) << "also with no channel";
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(reports[k].m_time, 40.0 * k);
        ASSERT_EQ(reports[k].m_channels.size(), 1);
        EXPECT_EQ(reports[k].m_channels[0].m_sourceId, -1) << "the mix before its first chunk";
        EXPECT_EQ(reports[k].m_channels[0].m_channels, 2);
        EXPECT_EQ(reports[k].m_channels[0].m_time, 0.0);
    }

    // Full-scale samples: 30 per frame against the threshold of 50.
    auto clipped = [](int source, double t) {
        return Pcm16(source, 48000, 2, 1920, t, [](int64_t i, int) { return int16_t(i < 30 ? 32767 : 1000); });
    };
    m_root.clearReports();
    Enable(5);
    Enable(2);
    Feed(clipped(5, 120.0));
    Feed(clipped(5, 160.0)); // accumulated: 60 clipped samples since the last report
    Feed(Pcm16(2, 44100, 1, 1764, 120.0, [](int64_t, int) { return int16_t(50); }));
    Sync(120.0);
    Feed(clipped(5, 200.0)); // restarted: 30
    Sync(160.0);
    reports = m_root.reports();
    ASSERT_EQ(reports.size(), 2u);
    const auto &first = reports[0].m_channels;
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first[0].m_sourceId, 2);
    EXPECT_EQ(first[0].m_channels, 1) << "channels before conversion";
    EXPECT_EQ(first[1].m_sourceId, 5);
    EXPECT_DOUBLE_EQ(first[1].m_time, 160.0);
    EXPECT_TRUE(first[1].m_overload[0] && first[1].m_overload[1]);
    EXPECT_EQ(first[2].m_sourceId, 65536);
    EXPECT_GT(first[1].m_level[0], first[0].m_level[0]);
    const auto &second = reports[1].m_channels;
    ASSERT_EQ(second.size(), 3);
    EXPECT_FALSE(second[1].m_overload[0]) << "levels restart after each report";
    EXPECT_EQ(second[0].m_level[0], first[0].m_level[0]) << "no frame since: kept";
}

TEST_F(MixerTest, PacketsBeforeTheStartAreRefusedAndOthersPassOnTheirPin)
{
    TestLogCapture log;
    m_mixer.initialize();
    m_mixer.ConnectTo(m_out, 0, 0);
    m_mixer.ConnectTo(m_out, 1, 1);
    const int live = LivePackets();
    m_mixer.ReceivePacket(new Live<Packet>(0u, 1u, Packet::PAK_SYNC_SOURCE, true), 1);
    m_mixer.ReceivePacket(new Live<VideoFrame>(64u, 2u, true), 0);
    EXPECT_EQ(log.count("MixerCommander::ReceivePacket: INVALID call (Start - Stop - Processing ERROR)"), 2);
    EXPECT_EQ(LivePackets(), live);
    EXPECT_EQ(m_root.reportCount(), 0u);
    m_mixer.ReceiveCommandPacketTarget(new CommandPacket(CMD_START), 1);
    m_out.clear();

    struct Case
    {
        const char *name;
        Packet *packet;
        int pin;
        int wantPin; // -1: consumed
        size_t reports;
    } cases[] = {
        {"video on 0 leaves on 0", new VideoFrame(64u, 3u, true), 0, 0, 0},
        {"audio on 0 leaves on 0 unmixed", Constant16(0, 48000, 2, 10, 0.0, 5), 0, 0, 0},
        {"a tick on 0 is consumed and reported", Tick(0.0), 0, -1, 1},
        {"a tick on 1 is consumed and reported", Tick(40.0), 1, -1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_out.clear();
        m_root.clearReports();
        m_mixer.ReceivePacket(c.packet, c.pin);
        const size_t arrived = m_out.frames.size() + m_out.others.size();
        EXPECT_EQ(arrived, c.wantPin < 0 ? 0u : 1u);
        if (c.wantPin >= 0 && arrived == 1) {
            EXPECT_EQ(m_out.frames.empty() ? m_out.others[0].pin : m_out.frames[0].pin, c.wantPin);
        }
        EXPECT_EQ(m_root.reportCount(), c.reports);
    }
}

TEST_F(MixerTest, ChannelCommandsAndRefusedFramesAreLogged)
{
    TestLogCapture log;
    Start();
    Enable(3);
    Enable(3);
    Exec(DisableAudioDeviceMixerCmd(4));
    Enable(32);
    Enable(-1);
    Feed(Constant16(40, 48000, 2, 10, 0.0, 1));
    Feed(Constant16(7, 48000, 2, 10, 0.0, 1));
    Feed(Constant16(3, 48000, 2, 10, 5000.0, 1));
    Feed(Constant16(3, 48000, 2, 10, -5000.0, 1));
    struct Line
    {
        const char *text;
        int count;
    } lines[] = {
        {"MixerCommander:: Audio channel already activated 3", 1},
        {"MixerCommander:: Audio channel activated [3]", 2},
        {"MixerCommander:: Audio channel already disabled 4", 1},
        {"MixerCommander:: Audio channel disables [4]", 1},
        {"[32]", 0},
        {"[-1]", 0},
        {"MixerCommander::ConvertAudioFrame Invalid audio frame number", 2},
        {"(Bad channel number processor 7)", 1},
        {"MixerCommander: Channel out of range 3 Delta 5000.00ms, Discard AudioFrame", 1},
        {"Delta -5000.00ms", 0}, // within the report interval of the first
        {"execCommand(EnableAudioDeviceMixerCmd) to \"MixerCommander\" enter", 4},
    };
    for (const Line &l : lines) {
        SCOPED_TRACE(l.text);
        EXPECT_EQ(log.count(l.text), l.count);
    }
    EXPECT_EQ(m_mixer.state().endPosition[3], 0) << "discarded frames are not placed";

    // The settings notice disables every channel again.
    Exec(AudioMixerSettingsCmd());
    EXPECT_FALSE(m_mixer.state().enabled[3]);
    EXPECT_EQ(log.count("MixerCommander::InitAudio() Enter"), 3);

    // The master slider runs without enter and leave lines.
    Exec(SetVolAudioMixerCmd(0.25, 0.0));
    EXPECT_EQ(log.count("execCommand(SetVolAudioMixerCmd)"), 0);
    EXPECT_DOUBLE_EQ(m_mixer.state().masterVolume, 0.25);
}

TEST_F(MixerTest, MonoModeReachesTheConverterOfEveryChannel)
{
    struct Case
    {
        const char *name;
        int mode;
        int16_t want;
    } cases[] = {
        {"sum", MONO_SUM_CLIP, 1000},
        {"average", MONO_AVERAGE, 500},
        {"left", MONO_LEFT, 100},
        {"right", MONO_RIGHT, 900},
    };
    m_settings.SetFormat(48000, 1, 25);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MixerCommander mixer(nullptr, "MixerCommander");
        Collector out;
        Start(mixer, out);
        Exec(EnableAudioDeviceMixerCmd(0), &mixer); // made before the mode changes
        Exec(SetMonoModeCmd(c.mode), &mixer);
        mixer.ReceivePacket(Pcm16(0, 48000, 2, 1920, 0.0, [](int64_t, int k) { return int16_t(k ? 900 : 100); }), 1);
        mixer.ReceivePacket(Tick(0.0), 1);
        const std::vector<int16_t> s = out.stream();
        ASSERT_EQ(s.size(), 1920u);
        EXPECT_EQ(s[10], c.want);
    }
}

// ---- mended faults

TEST_F(MixerTest, GrowingTheAccumulatorKeepsTheSamplesNotYetSent)
{
    struct Case
    {
        const char *name;
        const char *timeRange;
        int64_t keptOfSecond; // samples of the second frame that fit
        const char *line;
    } cases[] = {
        {"within the limit: grown", "4000", 3840, "MixerCommander::MixAudio Resize buffer 192000 to 198720"},
        // Regression: a clamped size smaller than the accumulator dropped
        // everything unsent, and the count went negative.
        {"past the limit: only what does not fit is cut", "100", 960,
         "MixerCommander::MixAudio Invalid resizing size 198720 (audio ID: 0)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_settings.Set("AudioMixerTimeRange", c.timeRange);
        TestLogCapture log;
        MixerCommander mixer(nullptr, "MixerCommander");
        Collector out;
        Start(mixer, out);
        ASSERT_EQ(mixer.state().accumulatorSize, 192000);
        Exec(EnableAudioDeviceMixerCmd(0), &mixer);
        Exec(EnableAudioDeviceMixerCmd(1), &mixer); // holds the mix back
        mixer.ReceivePacket(Constant16(0, 48000, 2, 1920, 0.0, 500), 1);
        mixer.ReceivePacket(Tick(1990.0), 1);
        ASSERT_EQ(out.frames.size(), 0u);
        mixer.ReceivePacket(Constant16(0, 48000, 2, 1920, TimeOf(191040), 700), 1);
        EXPECT_EQ(log.count(c.line), 1);
        EXPECT_EQ(mixer.state().endPosition[0], 191040 + c.keptOfSecond);
        mixer.ReceiveCommandPacketTarget(new CommandPacket(CMD_AUDIO_LAST), 1);
        const std::vector<int16_t> s = out.stream();
        ASSERT_GE(s.size(), size_t(191040 + c.keptOfSecond));
        EXPECT_TRUE(std::all_of(s.begin(), s.begin() + 3840, [](int16_t v) { return v == 500; }));
        EXPECT_TRUE(std::all_of(s.begin() + 191040, s.begin() + 191040 + c.keptOfSecond,
                                [](int16_t v) { return v == 700; }));
    }
}

TEST_F(MixerTest, AnAccumulatorThatCannotBeHadIsDroppedAndMadeAgain)
{
    // Regression: sizes were 32-bit and wrapped. A frame 30000 s in needs
    // more samples than the sample functions can count.
    m_settings.Set("AudioMixerTimeRange", "100000000");
    TestLogCapture log;
    Start();
    Enable(0);
    Sync(30000000.0);
    Feed(Constant16(0, 48000, 2, 1920, 30000000.0, 1));
    EXPECT_EQ(log.count("MixerCommander::MixAudio Invalid Resize buffer"), 1);
    EXPECT_EQ(m_mixer.state().accumulatorSize, 0);
    Feed(Constant16(0, 48000, 2, 1920, 0.0, 321));
    EXPECT_EQ(log.count("MixerCommander::MixAudio Resize buffer 0 to 7680"), 1);
    EXPECT_EQ(m_mixer.state().accumulatorSize, 7680);
    AudioLast();
    const std::vector<int16_t> s = m_out.stream();
    ASSERT_GE(s.size(), 3840u);
    EXPECT_TRUE(std::all_of(s.begin(), s.begin() + 3840, [](int16_t v) { return v == 321; }));
}

TEST_F(MixerTest, ASilentChannelStepsToAWholeSampleFrame)
{
    // Regression: the end was only made even, so with three channels the
    // channel's next frame landed one or two channels off.
    m_settings.SetFormat(44100, 3, 25); // chunks of 5292 samples
    m_settings.Set("AudioMixerChannelTimeOut", "300");
    Start();
    Enable(0);
    Enable(1);
    auto voices = [](int16_t a, int16_t b, int16_t c) {
        return [=](int64_t, int k) { return int16_t(k == 0 ? a : (k == 1 ? b : c)); };
    };
    double t = 0.0;
    for (int k = 0; k <= 8; ++k) {
        t = 17.0 + 40.0 * k; // 337 ms last: the step puts the end at 47 ms, 6218.1 samples
        Feed(Pcm16(0, 44100, 3, 1764, t, voices(100, 200, 300)));
        Sync(t);
        std::this_thread::sleep_for(std::chrono::milliseconds(45));
    }
    ASSERT_EQ(m_mixer.state().endPosition[1], 6216);
    Feed(Pcm16(1, 44100, 3, 1000, 47.0, voices(1000, 2000, 3000)));
    EXPECT_EQ(m_mixer.state().endPosition[1], 6216 + 3000);
    AudioLast();
    const std::vector<int16_t> s = m_out.stream();
    ASSERT_GT(s.size(), 9216u);
    for (size_t i = 0; i < s.size(); ++i) {
        const int k = int(i % 3), v = s[i];
        const int a = 100 * (k + 1), b = 1000 * (k + 1);
        ASSERT_TRUE(v == 0 || v == a || v == b || v == a + b) << "sample " << i << " carries " << v;
    }
    EXPECT_EQ(s[6216], 1100);
    EXPECT_EQ(s[6217], 2200);
}

// ---- threads and a file to listen to

TEST_F(MixerTest, CommandsFromTheMainThreadDuringTheFlow)
{
    Start();
    Enable(0);
    Enable(1);
    std::atomic<bool> done{false};
    std::thread flow([&] {
        for (int k = 0; k < 300; ++k) {
            const double t = 40.0 * k;
            Feed(Tone16(0, 48000, 2, 1920, t, 1920 * k, 440.0, 3000.0));
            Feed(Tone16(1, 44100, 1, 1764, t, 1764 * k, 660.0, 3000.0));
            Feed(Tone16(2, 48000, 2, 1920, t, 1920 * k, 880.0, 3000.0));
            Sync(t);
        }
        done = true;
    });
    int round = 0;
    while (!done) {
        Exec(SetVolAudioMixerCmd(0.5 + 0.1 * (round % 5), round % 7 == 0 ? 1.0 : 0.0));
        Exec(SetMonoModeCmd(round % 4));
        if (round % 3 == 0)
            Exec(EnableAudioDeviceMixerCmd(2));
        else
            Exec(DisableAudioDeviceMixerCmd(2));
        if (round % 11 == 0)
            Exec(AudioMixerFlushCmd());
        (void)m_mixer.state().basePosition;
        ++round;
        std::this_thread::yield();
    }
    flow.join();
    AudioLast();
    ASSERT_GT(m_out.frames.size(), 100u);
    for (const Collector::Frame &f : m_out.frames) {
        ASSERT_EQ(f.samples.size(), 3840u);
        ASSERT_EQ(f.sourceId, 65536);
    }
    EXPECT_GE(m_root.reportCount(), 300u);
}

TEST_F(MixerTest, TwoTonesOneJitteredOneFallingSilentMakeAWavToListenTo)
{
    // 440 Hz at 48000 Hz stereo with time stamps up to 5 ms off, and 660 Hz
    // at 44100 Hz mono that stops after 2 s; dither on, as in a broadcast.
    m_settings.Set("AudioAddNoise", "true");
    m_settings.Set("AudioMixerChannelTimeOut", "200");
    Start();
    Enable(0);
    Enable(1);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> jitter(-5.0, 5.0);
    for (int k = 0; k < 100; ++k) { // 4 s at 25 fps
        const double t = 40.0 * k;
        Feed(Tone16(0, 48000, 2, 1920, t + jitter(rng), 1920 * k, 440.0, 6000.0));
        if (k < 50)
            Feed(Tone16(1, 44100, 1, 1764, t, 1764 * k, 660.0, 6000.0));
        Sync(t);
        if (k >= 50) // real time, so that the silent channel times out
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    AudioLast();
    const std::vector<int16_t> s = m_out.stream();
    ASSERT_GT(s.size(), size_t(3 * 96000));

    // Laid end to end despite the jitter: no jumps in the first 2 s.
    int worst = 0;
    for (size_t i = 2; i < size_t(2 * 96000); ++i)
        worst = std::max(worst, std::abs(int(s[i]) - int(s[i - 2])));
    EXPECT_LT(worst, 1500);

    const QString path = (QuillonTestBuildDir() + QStringLiteral("/tests/mixer_two_tones.wav"));
    QFile wav(path);
    ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
    auto u32 = [&](uint32_t v) { wav.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](uint16_t v) { wav.write(reinterpret_cast<const char *>(&v), 2); };
    const uint32_t bytes = uint32_t(s.size() * 2);
    wav.write("RIFF", 4);
    u32(36 + bytes);
    wav.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(48000);
    u32(48000 * 4);
    u16(4);
    u16(16);
    wav.write("data", 4);
    u32(bytes);
    wav.write(reinterpret_cast<const char *>(s.data()), bytes);
    wav.close();

    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_entries", "stream=sample_rate,channels,duration", "-of",
                            "default=nw=1", path});
    ASSERT_TRUE(probe.waitForFinished(20000));
    const QString info = QString::fromUtf8(probe.readAllStandardOutput());
    EXPECT_TRUE(info.contains("sample_rate=48000")) << info.toStdString();
    EXPECT_TRUE(info.contains("channels=2")) << info.toStdString();
    std::printf("listen: %s\n", qPrintable(path));
}

// ---- a source added on air

namespace {

// The recorders' parent, as the grabber is: keeps what they hand on, in
// order, until the clock's side takes it.
class FrameQueue : public CommandTarget
{
public:
    FrameQueue() : CommandTarget(nullptr, "AudioGrabberCommander", false) {}
    ~FrameQueue() override
    {
        for (Packet *p : m_frames)
            delete p;
    }
    void AddPacket(Packet *p) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_frames.push_back(p);
    }
    std::vector<Packet *> Take()
    {
        std::lock_guard<std::mutex> g(m_lock);
        std::vector<Packet *> out;
        out.swap(m_frames);
        return out;
    }

private:
    std::mutex m_lock;
    std::vector<Packet *> m_frames;
};

// RMS of each 10 ms block of the first channel of stereo sound at 48000 Hz,
// from sample frame `from` on.
std::vector<double> BlockLevels(const std::vector<int16_t> &s, size_t from, size_t blocks)
{
    std::vector<double> out;
    for (size_t b = 0; b < blocks; ++b) {
        double sum = 0.0;
        for (size_t i = 0; i < 480; ++i) {
            const size_t at = 2 * (from + b * 480 + i);
            if (at >= s.size())
                return out;
            sum += double(s[at]) * s[at];
        }
        out.push_back(std::sqrt(sum / 480.0));
    }
    return out;
}

} // namespace

// The capture and the mixer as a broadcast runs them: a source already on
// air (silence, stamped on the clock), then the sine source of a private
// PulseAudio added mid-stream through the real recorder and its time model,
// its frames handed on in order at each tick with the stream's time, as the
// grabber's queue and the source node do.
// Regression: the new source came out about 8 dB above its steady level for
// 20-30 ms, clipped: the sound it had captured before the mix's emitted end
// was all laid at the start of the accumulator, block on block.
TEST_F(MixerTest, ASourceAddedOnAirEntersAtItsLevelAndNothingClips)
{
    PrivatePulseAudio pulse;
    if (!pulse.ready())
        GTEST_SKIP() << "no private PulseAudio server";
    SetSystemCaptureDevices(nullptr);
    qlobalDeviceController.Clear();
    InstallSystemSoundInputs();
    struct Restore
    {
        ~Restore()
        {
            SetCaptureDeviceObjectMaker(nullptr);
            qlobalDeviceController.Clear();
            SetSystemCaptureDevices(nullptr);
        }
    } restore;
    std::vector<AudioDevice> list;
    AppendSystemAudioDevices(list);
    const AudioDevice *sine = nullptr;
    for (const AudioDevice &d : list)
        if (d.id.rfind("pulse:quillon_sine|", 0) == 0)
            sine = &d;
    ASSERT_NE(sine, nullptr);

    Start();
    Enable(0);
    FrameQueue grabber;
    AudioRecorderQuickTime recorder;
    recorder.Setparent(&grabber);
    recorder.SetSourceId(1);
    recorder.SetDevice(sine->id);
    recorder.SetDeviceType(sine->type);
    ASSERT_TRUE(recorder.Init());
    ASSERT_TRUE(recorder.SetFormat(48000, SF_S16LE, 2));

    const double t0 = GetSystemTimeMillisec();
    double fed = 0.0, ticked = 0.0, heardFrom = -1.0;
    bool added = false;
    for (;;) {
        const double now = GetSystemTimeMillisec() - t0;
        // The source on air: 20 ms of silence at a time, 30 ms after it was taken.
        for (; fed + 50.0 <= now; fed += 20.0)
            Feed(Constant16(0, 48000, 2, 960, fed, 0));
        if (!added && now >= 1000.0) {
            // As ADD SOURCE does: the recorder starts, then the mixer's
            // channel is switched on by a posted command.
            ASSERT_TRUE(recorder.Start());
            Enable(1);
            added = true;
        }
        for (Packet *p : grabber.Take()) {
            if (heardFrom < 0.0)
                heardFrom = now;
            p->SetCreationTime(p->GetCreationTime() - t0);
            Feed(static_cast<AudioFrame *>(p));
        }
        for (; ticked + 40.0 <= now; ticked += 40.0)
            Sync(ticked);
        if ((heardFrom >= 0.0 && now > heardFrom + 3000.0) || now > 15000.0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    recorder.Stop();
    recorder.Destroy();
    AudioLast();
    ASSERT_GE(heardFrom, 0.0) << "the new source delivered";

    const std::vector<int16_t> s = m_out.stream();
    // The mix is the new source alone: where it starts, and its steady level
    // over its last second.
    size_t first = 0;
    while (2 * first < s.size() && std::abs(int(s[2 * first])) < 200)
        ++first;
    ASSERT_LT(2 * first, s.size()) << "the new source is heard";
    ASSERT_GT(s.size() / 2, first + 2 * 48000) << "two seconds of it";
    std::vector<double> steady = BlockLevels(s, first + 48000, 100);
    std::sort(steady.begin(), steady.end());
    const double level = steady[steady.size() / 2];
    ASSERT_GT(level, 200.0);
    // Its first 100 ms: no 10 ms block above that level (the blocks of a
    // 440 Hz tone differ by a few per cent), no sample at full scale.
    const std::vector<double> start = BlockLevels(s, first, 10);
    double above = -100.0;
    for (size_t b = 0; b < start.size(); ++b) {
        SCOPED_TRACE(b);
        EXPECT_LE(20.0 * std::log10(start[b] / level), 1.0) << "10 ms block above its steady level, in dB";
        above = std::max(above, 20.0 * std::log10(start[b] / level));
    }
    const auto loudest = std::max_element(s.begin() + long(2 * first), s.begin() + long(2 * (first + 4800)),
                                          [](int16_t a, int16_t b) { return std::abs(int(a)) < std::abs(int(b)); });
    EXPECT_LT(std::abs(int(*loudest)), 32767) << "a sample at full scale";
    std::printf("new source: steady %.1f dBFS, its first 100 ms at most %.1f dB above, peak %d\n",
                20.0 * std::log10(level / 32768.0), above, std::abs(int(*loudest)));
}
