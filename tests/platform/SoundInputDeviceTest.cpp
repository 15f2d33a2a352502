// The sound input device over the synthetic tone, a private PulseAudio
// server and ALSA's "null" PCM.
#include "platform/SoundInputDevice.h"

#include "support/PrivatePulseAudio.h"
#include "platform/SyntheticCaptureDevices.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

struct Block
{
    int bytes, bits, rate, frames, channels;
    DeviceFrameTimeInfo time;
    unsigned long formatId, flags;
    std::vector<float> samples; // first channel, as floats
};

// Keeps every block the device hands over (its thread).
struct Receiver
{
    std::mutex lock;
    std::vector<Block> blocks;

    // Copies the first channel out as floats. Interleaved data has that channel's frame i at
    // element i*channels, planar data at element i. Floats take 4 bytes each, and 16-bit integers
    // are divided by 32768 so -32768..32767 maps onto -1..just under 1; any other format leaves
    // samples empty. memcpy keeps the reads free of alignment rules.
    static void Audio(void *, void *user, void *data, int bytes, int bits, int rate, int frames, int channels,
                      double, DeviceFrameTimeInfo time, unsigned long formatId, unsigned long flags)
    {
        auto *self = static_cast<Receiver *>(user);
        Block b{bytes, bits, rate, frames, channels, time, formatId, flags, {}};
        const bool planar = flags & kSoundFlagNonInterleaved;
        for (int i = 0; i < frames; ++i) {
            const int index = planar ? i : i * channels;
            if (flags & kSoundFlagFloat) {
                float f;
                std::memcpy(&f, static_cast<char *>(data) + index * 4, 4);
                b.samples.push_back(f);
            } else if (bits == 16) {
                int16_t s;
                std::memcpy(&s, static_cast<char *>(data) + index * 2, 2);
                b.samples.push_back(s / 32768.0f);
            }
        }
        // Only the push is locked; the device thread appends here while the test thread counts and
        // copies.
        std::lock_guard<std::mutex> g(self->lock);
        self->blocks.push_back(std::move(b));
    }
    size_t count()
    {
        std::lock_guard<std::mutex> g(lock);
        return blocks.size();
    }
    // Returns a copy and keeps the blocks, so count keeps growing across calls.
    std::vector<Block> take()
    {
        std::lock_guard<std::mutex> g(lock);
        return blocks;
    }
};

// Every delivered block should carry this value as its clock_ms.
int64_t FixedClock() { return 777; }

// Rising zero crossings per second of the first channel.
double Frequency(const std::vector<Block> &blocks)
{
    // The rate is taken from the last block, so all blocks are expected to share one rate.
    std::vector<float> all;
    int rate = 0;
    for (const auto &b : blocks) {
        all.insert(all.end(), b.samples.begin(), b.samples.end());
        rate = b.rate;
    }
    int crossings = 0;
    for (size_t i = 1; i < all.size(); ++i)
        crossings += all[i - 1] < 0 && all[i] >= 0;
    // For example, 10 rising crossings over 480 samples at 48000 Hz give 10 * 48000 / 480 = 1000
    // Hz; with no samples the result is 0, avoiding a division by zero.
    return all.empty() ? 0.0 : crossings * double(rate) / double(all.size());
}

class SoundInputDeviceTest : public ::testing::Test
{
protected:
    // Each test starts from the default device list and tone settings, and TearDown resets both so
    // no test inherits another's changes.
    void SetUp() override
    {
        devices = SyntheticCaptureDevices::WithDefaultDevices();
        SetSystemCaptureDevices(devices);
        SetSyntheticToneSettings(SyntheticToneSettings{});
    }
    void TearDown() override
    {
        SetSyntheticToneSettings(SyntheticToneSettings{});
        SetSystemCaptureDevices(nullptr);
    }

    // The receiver is the user pointer handed back to Receiver::Audio, and FixedClock supplies the
    // clock reading.
    bool Open(SoundInputDevice &device, const std::string &name, const std::string &devClass)
    {
        return device.openDeviceOfName(name, devClass, &Receiver::Audio, &FixedClock, &receiver, nullptr);
    }

    std::shared_ptr<SyntheticCaptureDevices> devices;
    Receiver receiver;
};

TEST(SoundFormatText, FlagsAndCodes)
{
    struct Case
    {
        int flags;
        const char *text;
    } cases[] = {
        {0, ""},
        {0x4 | 0x8, "Int Pack "},
        {0x1 | 0x8 | 0x20, "Float Pack NonInterl "},
        {int(0x80000000u), "AllClear "},
        {0x2 | 0x10 | 0x40, "Be AlignHight NonMixable "},
    };
    // Each flag name carries a trailing space, and no flags give an empty string.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AudioQtFlagsToStr(c.flags), c.text);
    }
    // The code is read as four characters from its highest byte down, stopping at the first zero
    // byte, as the second case shows.
    EXPECT_EQ(AudioQtFormatToStr(0x6C70636D), "lpcm");
    EXPECT_EQ(AudioQtFormatToStr(0x61620000), "ab"); // ends at the zero byte
}

TEST_F(SoundInputDeviceTest, ToneBlocksFlowOnlyBetweenStartAndStop)
{
    SyntheticToneSettings s;
    s.manualClock = true;
    SetSyntheticToneSettings(s);
    TestLogCapture log;
    SoundInputDevice device;
    ASSERT_TRUE(Open(device, "Synthetic Tone", "synthetic:tone"));
    EXPECT_TRUE(device.isValidDevice());
    EXPECT_FALSE(device.isVideo());

    // With the manual clock each step produces one block; these two come before start, so both are
    // refused and logged.
    AdvanceSyntheticToneClock(2); // before start: refused
    ASSERT_TRUE(WaitFor([&] { return log.count("this callback called a not existing device(Synthetic Tone)") == 2; }));
    EXPECT_EQ(receiver.count(), 0u);

    ASSERT_EQ(device.start(), 0);
    AdvanceSyntheticToneClock(3);
    ASSERT_TRUE(WaitFor([&] { return receiver.count() == 3; }));
    device.stop();
    AdvanceSyntheticToneClock(1); // after stop: refused
    ASSERT_TRUE(WaitFor([&] { return log.count("this callback called a not existing device") == 3; }));
    device.close();

    const auto blocks = receiver.take();
    // 480 frames at 48000 Hz is 10 ms, and 480 frames of two 16-bit channels take 480 * 4 = 1920
    // bytes.
    ASSERT_EQ(blocks.size(), 3u);
    // The two refused blocks advance the sample clock, so block i starts at (2 + i) * 480: 960,
    // 1440, 1920.
    for (size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(i);
        const Block &b = blocks[i];
        EXPECT_EQ(b.rate, 48000);
        EXPECT_EQ(b.channels, 2);
        EXPECT_EQ(b.bits, 16);
        EXPECT_EQ(b.frames, 480);
        EXPECT_EQ(b.bytes, 480 * 4);
        EXPECT_EQ(b.formatId, kSoundFormatLinearPCM);
        EXPECT_EQ(b.flags, kSoundFlagSignedInteger | kSoundFlagPacked);
        // The sample clock counts the refused blocks too.
        EXPECT_EQ(b.time.time_value, int64_t(2 + i) * 480);
        EXPECT_EQ(b.time.time_scale, 48000);
        EXPECT_EQ(b.time.clock_ms, 777);
    }
    EXPECT_NEAR(Frequency(blocks), 1000.0, 110.0);
    EXPECT_TRUE(log.contains("QtAudio: Input Format 'lpcm' 48000x2x16 (Int Pack )"));
    EXPECT_TRUE(log.contains("QtKit Audio[Synthetic Tone]: CLOSE"));
}

TEST_F(SoundInputDeviceTest, OpenFailsForWhatIsNotListedOrHasNoBackEnd)
{
    // "Not There" is not in the list at all, while "Unknown Kind" is listed but its class has no
    // back end; both must fail to open.
    devices->SetDevices(PlatformMediaType::Sound, {{"x", "other:x", "Unknown Kind"}});
    struct Case
    {
        const char *name;
        const char *devClass;
        const char *line;
    } cases[] = {
        {"Not There", "pulse:none", "QtAudio: openDeviceOfName: Not There is not finded for Unknown Kind"},
        {"Unknown Kind", "other:x", "QtAudio: **ERROR** opening device: no back-end for other:x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        SoundInputDevice device;
        EXPECT_FALSE(Open(device, c.name, c.devClass));
        EXPECT_FALSE(device.isValidDevice());
        // start on a device that failed to open must report a nonzero error.
        EXPECT_NE(device.start(), 0);
        EXPECT_TRUE(log.contains(c.line)) << log.messages().join('\n').toStdString();
        EXPECT_TRUE(log.contains("QtAudio: **ERROR** setDevice"));
    }
}

TEST_F(SoundInputDeviceTest, SameNameTwiceOpensTheOneOfTheClass)
{
    SyntheticToneSettings s;
    s.manualClock = true;
    s.channels = 1;
    SetSyntheticToneSettings(s);
    // Both devices share the name Twin, so the class decides; a single channel shows the synthetic
    // one was opened.
    devices->SetDevices(PlatformMediaType::Sound,
                        {{"a", "other:a", "Twin"}, {"b", "synthetic:b", "Twin"}});
    SoundInputDevice device;
    ASSERT_TRUE(Open(device, "Twin", "synthetic:b"));
    EXPECT_EQ(device.Format().channels, 1);
}

TEST_F(SoundInputDeviceTest, PulseSineSourceAtItsRateAndFrequency)
{
    PrivatePulseAudio pulse;
    // The private server may be unavailable, in which case the test is skipped rather than failed.
    if (!pulse.ready())
        GTEST_SKIP() << "no private PulseAudio server";
    QString list;
    pulse.pactl({"list", "short", "sources"}, &list);
    ASSERT_TRUE(list.contains("quillon_sine"));
    devices->SetDevices(PlatformMediaType::Sound, {{"quillon_sine", "pulse:quillon_sine", "Sine"}});

    TestLogCapture log;
    SoundInputDevice device;
    ASSERT_TRUE(Open(device, "Sine", "pulse:quillon_sine"));
    const SoundStreamFormat f = device.Format();
    EXPECT_GT(f.rate, 0);
    EXPECT_GT(f.channels, 0);
    ASSERT_EQ(device.start(), 0);
    // About half a second of sound.
    ASSERT_TRUE(WaitFor([&] {
        // Waits until the delivered frames add up to at least half a second at the device's rate.
        int64_t frames = 0;
        for (const auto &b : receiver.take())
            frames += b.frames;
        return frames >= f.rate / 2;
    }));
    device.stop();
    // Nothing may arrive between stop and close.
    const size_t atStop = receiver.count();
    device.close();
    EXPECT_EQ(receiver.count(), atStop);

    const auto blocks = receiver.take();
    // Each block must start on the sample where the previous one ended, with no gaps or overlaps.
    int64_t expected = blocks.front().time.time_value;
    for (const auto &b : blocks) {
        EXPECT_EQ(b.time.time_scale, f.rate);
        EXPECT_EQ(b.time.time_value, expected); // continuous sample clock
        EXPECT_EQ(b.bytes, b.frames * f.BytesPerFrame());
        expected += b.frames;
    }
    // module-sine-source plays 440 Hz unless told otherwise.
    EXPECT_NEAR(Frequency(blocks), 440.0, 40.0);
    EXPECT_TRUE(log.contains("QtAudio: Input Format 'lpcm'"));
}

TEST_F(SoundInputDeviceTest, PulseWithoutServerFailsWithinTheWait)
{
    // Open must fail and log the reason instead of waiting indefinitely for an absent server.
    NoPulseServer noServer;
    devices->SetDevices(PlatformMediaType::Sound, {{"quillon_sine", "pulse:quillon_sine", "Sine"}});
    TestLogCapture log;
    SoundInputDevice device;
    EXPECT_FALSE(Open(device, "Sine", "pulse:quillon_sine"));
    EXPECT_TRUE(log.contains("QtAudio: **ERROR** opening device: no PulseAudio server answered"));
}

TEST_F(SoundInputDeviceTest, AlsaNullOpensAndRuns)
{
    devices->SetDevices(PlatformMediaType::Sound, {{"null", "alsa:null", "Null"}});
    SoundInputDevice device;
    // Without a null PCM the test is skipped rather than failed.
    if (!Open(device, "Null", "alsa:null"))
        GTEST_SKIP() << "ALSA has no null PCM here";
    EXPECT_EQ(device.Format().bitsPerChannel, 16);
    ASSERT_EQ(device.start(), 0);
    EXPECT_TRUE(WaitFor([&] { return receiver.count() >= 2; }, 3000));
    device.stop();
    device.close();
    const auto blocks = receiver.take();
    // Same continuity rule as for PulseAudio: each block's time is the previous block's time plus
    // its frame count.
    for (size_t i = 1; i < blocks.size(); ++i)
        EXPECT_EQ(blocks[i].time.time_value, blocks[i - 1].time.time_value + blocks[i - 1].frames);
}

} // namespace
