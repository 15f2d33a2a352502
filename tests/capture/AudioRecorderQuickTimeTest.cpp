// The system-input recorder through the real device layer: the synthetic
// tone, a private PulseAudio server (sine source, and a tone played into
// the null sink heard back on its monitor), and the sample callback fed by
// hand for the block rules.
#include "capture/AudioRecorderQuickTime.h"

#include "Control/CommandTarget.h"
#include "capture/AudioPlayMac.h"
#include "capture/QTKitDevices.h"
#include "platform/SoundInputDevice.h"
#include "platform/SyntheticCaptureDevices.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"
#include "support/PrivateSettings.h"
#include "support/PrivatePulseAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The recorder's parent: keeps every frame handed to AddPacket.
class FrameKeeper : public CommandTarget
{
public:
    FrameKeeper() : CommandTarget(nullptr, "Keeper", false) {}
    // Frames arrive while the test thread reads, so every accessor takes m_lock; the cast assumes
    // the recorder hands only AudioFrames, and the keeper owns each one from here on.
    void AddPacket(Packet *packet) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_frames.emplace_back(static_cast<AudioFrame *>(packet));
    }
    size_t count()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_frames.size();
    }
    int64_t sampleFrames()
    {
        std::lock_guard<std::mutex> g(m_lock);
        int64_t n = 0;
        for (const auto &f : m_frames)
            n += f->m_sample_frames;
        return n;
    }
    std::vector<std::unique_ptr<AudioFrame>> take()
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Hands every kept frame to the caller; the tests then expect count() to read 0.
        return std::move(m_frames);
    }
    size_t countOf(int source)
    {
        std::lock_guard<std::mutex> g(m_lock);
        return size_t(std::count_if(m_frames.begin(), m_frames.end(),
                                    [&](const auto &f) { return f->m_source_id == source; }));
    }
    // The frames of one source, in arrival order; the others stay.
    std::vector<std::unique_ptr<AudioFrame>> takeOf(int source)
    {
        std::lock_guard<std::mutex> g(m_lock);
        std::vector<std::unique_ptr<AudioFrame>> out, rest;
        for (auto &f : m_frames)
            (f->m_source_id == source ? out : rest).push_back(std::move(f));
        m_frames = std::move(rest);
        return out;
    }

private:
    std::mutex m_lock;
    std::vector<std::unique_ptr<AudioFrame>> m_frames;
};

// Samples of the first channel as floats.
std::vector<float> FirstChannel(const AudioFrame &f)
{
    std::vector<float> out;
    const char *data = reinterpret_cast<const char *>(f.GetData());
    for (int64_t i = 0; i < f.m_sample_frames; ++i) {
        // Byte offset of the first channel in sample frame i; for example, 16-bit stereo at i = 3
        // gives 3 × 2 × 2 = 12.
        const size_t at = size_t(i * f.m_channels) * size_t(AudioFormatBits(f.m_format) / 8);
        if (f.m_format == SF_F32LE) {
            float v;
            std::memcpy(&v, data + at, 4);
            out.push_back(v);
        } else if (f.m_format == SF_S16LE) {
            int16_t v;
            std::memcpy(&v, data + at, 2);
            // 16-bit samples are scaled by 1/32768 into [-1, 1); formats other than float and
            // 16-bit add no samples.
            out.push_back(v / 32768.0f);
        }
    }
    return out;
}

// Rising zero crossings per second over all frames.
double Frequency(const std::vector<std::unique_ptr<AudioFrame>> &frames, size_t from = 0)
{
    std::vector<float> all;
    int rate = 0;
    for (size_t i = from; i < frames.size(); ++i) {
        const auto s = FirstChannel(*frames[i]);
        all.insert(all.end(), s.begin(), s.end());
        // Uses the rate of the last frame read, so every frame from `from` onward is assumed to
        // share one rate.
        rate = frames[i]->m_sample_rate;
    }
    int crossings = 0;
    for (size_t i = 1; i < all.size(); ++i)
        crossings += all[i - 1] < 0 && all[i] >= 0;
    // Example: 48000 samples at 48000 Hz with 1000 rising crossings give 1000 Hz; with no samples
    // the result is 0.
    return all.empty() ? 0.0 : crossings * double(rate) / double(all.size());
}

class AudioRecorderQuickTimeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The synthetic devices stand as the system capture devices for every test of this
        // fixture; TearDown undoes each step.
        devices = SyntheticCaptureDevices::WithDefaultDevices();
        SetSystemCaptureDevices(devices);
        qlobalDeviceController.Clear();
        InstallSystemSoundInputs();
        // In real time: the time model starts from arrivals that keep pace
        // with the device clock, and drops the first blocks meanwhile.
        SetSyntheticToneSettings(SyntheticToneSettings{});
    }
    void TearDown() override
    {
        // Restores the default tone, because one test shortens its blocks.
        SetSyntheticToneSettings(SyntheticToneSettings{});
        SetCaptureDeviceObjectMaker(nullptr);
        qlobalDeviceController.Clear();
        SetSystemCaptureDevices(nullptr);
    }

    // The parent, source id and device id are all set before Init.
    void Prepare(AudioRecorderQuickTime &recorder, const std::string &id, int sourceId = 3)
    {
        recorder.Setparent(&keeper);
        recorder.SetSourceId(sourceId);
        recorder.SetDevice(id);
        ASSERT_TRUE(recorder.Init());
    }

    PrivateSettings settings;
    std::shared_ptr<SyntheticCaptureDevices> devices;
    FrameKeeper keeper;
};

TEST_F(AudioRecorderQuickTimeTest, ToneFramesKeepTheDeviceFormatAndItsClock)
{
    AudioRecorderQuickTime recorder;
    Prepare(recorder, "synthetic:tone|Synthetic Tone");
    ASSERT_TRUE(recorder.Start());
    EXPECT_TRUE(recorder.DeviceOpen());
    ASSERT_TRUE(WaitFor([&] { return keeper.count() >= 30; }));
    ASSERT_TRUE(recorder.Stop());
    const auto frames = keeper.take();
    EXPECT_FALSE(recorder.DeviceOpen());
    EXPECT_EQ(keeper.count(), 0u); // nothing after Stop
    ASSERT_GE(frames.size(), 30u);
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const AudioFrame &f = *frames[i];
        // The tone delivers blocks of 480 sample frames of 48 kHz 16-bit stereo, stamped with the
        // source id given to Prepare.
        EXPECT_EQ(f.m_sample_frames, 480);
        EXPECT_EQ(f.m_channels, 2);
        EXPECT_EQ(f.m_sample_rate, 48000);
        EXPECT_EQ(f.m_format, SF_S16LE);
        EXPECT_EQ(f.m_source_id, 3);
        EXPECT_EQ(f.m_source_kind, AudioFrame::SRC_OTHER_INPUT);
        if (i > 0) { // 480 frames at 48 kHz: 10 ms apart on the device clock
            EXPECT_EQ(f.m_device_time, frames[i - 1]->m_device_time + 10);
        }
        if (i > 0) {
            // Creation times may be equal but never go backwards.
            EXPECT_GE(f.GetCreationTime(), frames[i - 1]->GetCreationTime());
        }
    }
    EXPECT_NEAR(Frequency(frames), 1000.0, 50.0);
}

TEST_F(AudioRecorderQuickTimeTest, VolumeAndMuteReachTheFrames)
{
    struct Case
    {
        double volume;
        bool mute;
        double frameVolume;
    } cases[] = {{0.5, false, 0.5}, {1.2345, false, 1.234}, {1.0, true, 1.0}};
    AudioRecorderQuickTime recorder;
    Prepare(recorder, "synthetic:tone|Synthetic Tone");
    ASSERT_TRUE(recorder.Start());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.volume);
        recorder.SetVolume(c.volume);
        recorder.SetMute(c.mute);
        // Discards frames made before the change, so the next one taken must carry the new values.
        keeper.take(); // made before the change
        ASSERT_TRUE(WaitFor([&] { return keeper.count() >= 1; }));
        const auto frames = keeper.take();
        EXPECT_DOUBLE_EQ(frames[0]->m_volume, c.frameVolume);
        EXPECT_EQ(frames[0]->m_mute, c.mute);
        EXPECT_DOUBLE_EQ(recorder.GetVolume(), c.volume);
    }
}

TEST_F(AudioRecorderQuickTimeTest, DeviceIdsAndFailedOpens)
{
    struct Case
    {
        const char *id;
        bool started;
        const char *line;
    } cases[] = {
        {"synthetic:tone|Synthetic Tone", true, "AudioRecorderQuickTime: Start device("},
        {"Synthetic Tone", false, "AudioRecorderQuickTime: Start incorrect audio device ID."},
        {"synthetic:tone|No Such Input", false,
         "AudioRecorderQuickTime::OpenAudioDevice audioDevice:synthetic:tone is not valid ( - 0)"},
        {"|", false, "AudioRecorderQuickTime::OpenAudioDevice audioDevice: is not valid"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        TestLogCapture log;
        AudioRecorderQuickTime recorder;
        Prepare(recorder, c.id);
        EXPECT_EQ(recorder.Start(), c.started);
        // DeviceOpen follows Start's result, so a failed open leaves no device behind.
        EXPECT_EQ(recorder.DeviceOpen(), c.started);
        EXPECT_TRUE(log.contains(c.line)) << log.messages().join('\n').toStdString();
        // Exactly one open was tried; a failed one leaves nothing behind.
        EXPECT_LE(log.count("QtAudio: Try open audio device name="), 1);
        // Stop succeeds even when Start failed, as long as Init ran.
        EXPECT_TRUE(recorder.Stop());
        EXPECT_FALSE(recorder.DeviceOpen());
        // A second Start opens afresh.
        if (c.started) {
            EXPECT_TRUE(recorder.Start());
            EXPECT_TRUE(recorder.Stop());
        }
    }
}

TEST_F(AudioRecorderQuickTimeTest, StopBeforeStartAndDestroyWhileRecording)
{
    TestLogCapture log;
    {
        AudioRecorderQuickTime recorder;
        // Stop before Init fails; after Init it succeeds without closing any device, because none
        // was opened.
        EXPECT_FALSE(recorder.Stop()); // not initialised
        Prepare(recorder, "synthetic:tone|Synthetic Tone");
        EXPECT_TRUE(recorder.Stop());
        EXPECT_EQ(log.count("CloseDevice"), 0);
        ASSERT_TRUE(recorder.Start());
        // Leaving the block destroys a recorder that is still recording; the log must then show
        // Destroy, a full device close and the destructor.
        EXPECT_FALSE(recorder.Start()); // already recording
    }
    EXPECT_TRUE(log.contains("AudioRecorderQuickTime: Destroy Enter"));
    EXPECT_TRUE(log.contains("QtAudio: Full close audio device"));
    EXPECT_TRUE(log.contains("AudioRecorderQuickTime: ~"));
}

// A device delivering while a recorder starts and a stop racing a delivery:
// the tone hands a block every millisecond to one recorder that keeps
// recording and to one started and stopped again and again, so the device
// registry, the time models and the handlers change while samples are
// stamped (the sanitizer build checks the locks).
TEST_F(AudioRecorderQuickTimeTest, RestartsWhileAnotherRecorderDeliversKeepEveryStreamWhole)
{
    SyntheticToneSettings fast;
    // 48 sample frames at 48 kHz give a block every millisecond.
    fast.blockFrames = 48;
    SetSyntheticToneSettings(fast);
    AudioRecorderQuickTime steady, cycled;
    Prepare(steady, "synthetic:tone|Synthetic Tone", 3);
    Prepare(cycled, "synthetic:tone|Synthetic Tone", 4);
    ASSERT_TRUE(steady.Start());
    const auto expectNumberedFromZero = [](const std::vector<std::unique_ptr<AudioFrame>> &frames) {
        for (size_t i = 0; i < frames.size(); ++i)
            ASSERT_EQ(frames[i]->FrameNumber(), unsigned(i)) << "frame " << i;
    };
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(cycled.Start());
        ASSERT_TRUE(WaitFor([&] { return keeper.countOf(4) >= 5; }));
        ASSERT_TRUE(cycled.Stop());
        const auto frames = keeper.takeOf(4);
        expectNumberedFromZero(frames);
        // Checked after takeOf emptied source 4, so any frame found here arrived after Stop
        // returned.
        EXPECT_EQ(keeper.countOf(4), 0u) << "a block after the stop";
    }
    ASSERT_TRUE(WaitFor([&] { return keeper.countOf(3) >= 20; }));
    ASSERT_TRUE(steady.Stop());
    expectNumberedFromZero(keeper.takeOf(3));
}

// The block rules, fed straight into the sample callback of a started
// recorder.
TEST_F(AudioRecorderQuickTimeTest, BlocksThatArePlanarShortOrEmpty)
{
    AudioRecorderQuickTime recorder;
    Prepare(recorder, "synthetic:tone|Synthetic Tone");
    ASSERT_TRUE(recorder.Start());
    ASSERT_TRUE(WaitFor([&] { return keeper.count() > 0; })); // the time model runs
    // Built by hand with the same recorder, source id and device names that Prepare used.
    AudioRecorderQuickTime::CallbackContext context{&recorder, 3, "Synthetic Tone", "synthetic:tone"};
    // The tone's own blocks have 480 frames; ours 512.
    auto ours = [&] {
        std::vector<std::unique_ptr<AudioFrame>> out;
        for (auto &f : keeper.take())
            if (f->m_sample_frames == 512)
                out.push_back(std::move(f));
        return out;
    };

    // 512 frames, 2 channels, 32-bit planes: left counts up, right down.
    std::vector<int32_t> planes(1024);
    for (int i = 0; i < 512; ++i) {
        planes[size_t(i)] = i;
        planes[size_t(512 + i)] = -i;
    }
    DeviceFrameTimeInfo time;
    // 44099/44100 s is 999.977 ms, which the recorder is expected to cut to 999.
    time.time_value = 44099;
    time.time_scale = 44100;
    const unsigned long lpcm = 0x6C70636D;
    TestLogCapture log;
    AudioRecorderQuickTime::AudioCallback(&context, &context, planes.data(), 4096, 32, 44100, 512, 2, 0.5, time, lpcm,
                                          0x4 | 0x8 | 0x20);
    auto frames = ours();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->GetSize(), 4096u);
    EXPECT_EQ(frames[0]->m_format, SF_S32LE);
    EXPECT_EQ(frames[0]->m_device_time, 999); // cut, not rounded
    const auto *s = reinterpret_cast<const int32_t *>(frames[0]->GetData());
    // The delivered frame is interleaved: sample frame i holds left i, then right -i.
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(s[2 * i], i);
        ASSERT_EQ(s[2 * i + 1], -i);
    }

    struct Case
    {
        const char *name;
        void *data;
        int size;
        void *context;
        const char *line;
    } cases[] = {
        {"short", planes.data(), 2048, &context, "SOURCE:[a] Error user data size!!!!"},
        {"no data", nullptr, 4096, &context, "SOURCE:[a] Error data!!!!"},
        {"no context", planes.data(), 4096, nullptr, "SOURCE:[a] Error devise user data!!!!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AudioRecorderQuickTime::AudioCallback(c.context, c.context, c.data, c.size, 32, 44100, 512, 2, 0.5, time, lpcm,
                                              0x4 | 0x8);
        EXPECT_TRUE(ours().empty());
        EXPECT_TRUE(log.contains(c.line));
    }
    // A value-initialised context has no recorder, so the callback logs an error and delivers
    // nothing.
    AudioRecorderQuickTime::CallbackContext orphan{};
    AudioRecorderQuickTime::AudioCallback(&orphan, &orphan, planes.data(), 4096, 32, 44100, 512, 2, 0.5, time, lpcm, 0x4);
    EXPECT_TRUE(log.contains("ERROR: AudioCallbackWithHandler"));
    EXPECT_TRUE(ours().empty());
}

TEST_F(AudioRecorderQuickTimeTest, AverageOfTimeDifferences)
{
    AudioRecorderQuickTime recorder;
    // The first value seeds the average; the expected numbers match a step of one twentieth: 100 +
    // (200 − 100)/20 = 105, then 105 + (0 − 105)/20 = 99.75.
    EXPECT_EQ(recorder.AddDtToAverage(100), 100);
    EXPECT_EQ(recorder.AddDtToAverage(200), 105);
    EXPECT_EQ(recorder.AddDtToAverage(0), 99); // 99.75 cut
}

class AudioRecorderPulseTest : public AudioRecorderQuickTimeTest
{
protected:
    void SetUp() override
    {
        AudioRecorderQuickTimeTest::SetUp();
        if (!pulse.ready())
            GTEST_SKIP() << "no private PulseAudio server";
        SetSystemCaptureDevices(nullptr); // the Linux source, over the private server
    }
    // The listed id of a PulseAudio source.
    std::string IdOf(const std::string &sourceName)
    {
        for (const auto &d : SystemCaptureDevices()->Devices(PlatformMediaType::Sound))
            if (d.uniqueId == sourceName)
                return d.modelId + "|" + d.displayName;
        return std::string();
    }

    PrivatePulseAudio pulse;
};

TEST_F(AudioRecorderPulseTest, SineSourceAsAnInput)
{
    const std::string id = IdOf("quillon_sine");
    ASSERT_FALSE(id.empty());
    AudioRecorderQuickTime recorder;
    Prepare(recorder, id);
    ASSERT_TRUE(recorder.Start());
    ASSERT_TRUE(WaitFor([&] { return keeper.sampleFrames() >= 22050; }));
    recorder.Stop();
    const auto frames = keeper.take();
    ASSERT_FALSE(frames.empty());
    for (const auto &f : frames) {
        EXPECT_EQ(f->m_source_kind, AudioFrame::SRC_OTHER_INPUT);
        // All frames are expected to share the first frame's rate, which Frequency assumes.
        EXPECT_EQ(f->m_sample_rate, frames[0]->m_sample_rate);
    }
    // module-sine-source plays 440 Hz unless told otherwise.
    EXPECT_NEAR(Frequency(frames), 440.0, 40.0);
}

TEST_F(AudioRecorderPulseTest, ToneIntoTheNullSinkHeardOnItsMonitor)
{
    const std::string id = IdOf("quillon_sink.monitor");
    ASSERT_FALSE(id.empty());
    AudioRecorderQuickTime recorder;
    recorder.SetDeviceType(103);
    Prepare(recorder, id);
    ASSERT_TRUE(recorder.Start());

    // Two seconds of 600 Hz, 16-bit stereo at 48 kHz, in 100 ms blocks.
    AudioPlayMac player;
    ASSERT_TRUE(player.Create(48000, 2, 16));
    // 4800 sample frames are 100 ms at 48 kHz; stereo doubles them to 9600 samples, which are
    // passed as 19200 bytes.
    std::vector<int16_t> block(4800 * 2);
    int64_t n = 0;
    for (int b = 0; b < 20; ++b) {
        for (int i = 0; i < 4800; ++i, ++n) {
            // n runs across blocks, so the phase stays continuous; the amplitude of 12000/32768 ≈
            // 0.37 stays above the 0.2 loudness threshold.
            const auto v = int16_t(std::lround(12000.0 * std::sin(2.0 * M_PI * 600.0 * double(n) / 48000.0)));
            block[size_t(2 * i)] = block[size_t(2 * i + 1)] = v;
        }
        player.PlayAudio(reinterpret_cast<char *>(block.data()), int(block.size() * 2), 100.0 * b);
    }
    // Waits, up to the given limit, until the player has nothing buffered, then allows 200 ms more
    // before stopping the recorder.
    ASSERT_TRUE(WaitFor([&] { return player.BufferedDuration() == 0.0; }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    recorder.Stop();
    player.Destroy();

    const auto frames = keeper.take();
    ASSERT_FALSE(frames.empty());
    for (const auto &f : frames)
        EXPECT_EQ(f->m_source_kind, AudioFrame::SRC_DESKTOP_AUDIO);
    // The loud part: frames whose first sample is not silence.
    std::vector<std::unique_ptr<AudioFrame>> loud;
    for (auto &f : const_cast<std::vector<std::unique_ptr<AudioFrame>> &>(frames)) {
        float peak = 0;
        for (float v : FirstChannel(*f))
            peak = std::max(peak, std::fabs(v));
        // Counts a frame as loud when any first-channel sample exceeds 0.2 in magnitude.
        if (peak > 0.2f)
            loud.push_back(std::move(f));
    }
    ASSERT_GE(loud.size(), 5u);
    EXPECT_NEAR(Frequency(loud), 600.0, 40.0);
}

} // namespace
