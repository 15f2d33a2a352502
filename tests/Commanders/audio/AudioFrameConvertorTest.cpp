/*
 * Tests AudioFrameConvertor, which turns each AudioFrame into the target sample format, rate and
 * channel count, applies the frame's volume and mute, and meters each source channel for ChannelUv
 * and ChannelOvr. Frame, Frame24 and Samples build PCM frames from sample vectors and read them
 * back, and Convertor makes a 16-bit converter with metering on. Each input is released into
 * Convert, which returns that same frame, a new one, or null when it refuses; the refusals are
 * checked through the log.
 */
#include "Commanders/audio/AudioFrameConvertor.h"

#include "support/LogCapture.h"
#include "Control/VideoFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr double kMin = -90.0, kFall = 0.14, kCal = 18.0;

// The frame count is samples divided by channels. Source id 3 is what the refusal log lines below
// report as channel 3.
template <typename T>
std::unique_ptr<AudioFrame> Frame(const std::vector<T> &samples, int channels, int rate, SampleFormat format)
{
    const unsigned bytes = unsigned(samples.size() * sizeof(T));
    auto f = std::make_unique<AudioFrame>(bytes, 0, true);
    std::memcpy(f->GetData(), samples.data(), bytes);
    f->m_channels = channels;
    f->m_sample_rate = rate;
    f->m_format = format;
    f->m_sample_frames = int64_t(samples.size()) / channels;
    f->m_source_id = 3;
    f->m_encoding = AudioFrame::ENC_PCM;
    return f;
}

// Writes the low 24 bits of value, little-endian, into every sample. Frame counts uint8_t
// elements, so its frame count (480 for 160 stereo frames) is replaced by the real 160.
std::unique_ptr<AudioFrame> Frame24(int frames, int channels, int rate, int32_t value)
{
    std::vector<uint8_t> b(size_t(frames) * channels * 3);
    for (size_t i = 0; i < b.size(); i += 3) {
        b[i] = uint8_t(value);
        b[i + 1] = uint8_t(value >> 8);
        b[i + 2] = uint8_t(value >> 16);
    }
    auto f = Frame(b, channels, rate, SF_S24LE);
    f->m_sample_frames = frames;
    return f;
}

template <typename T>
std::vector<T> Samples(const AudioFrame &f)
{
    std::vector<T> v(f.GetSize() / sizeof(T));
    std::memcpy(v.data(), f.GetData(), v.size() * sizeof(T));
    return v;
}

using V16 = std::vector<int16_t>;

// A convertor to 16-bit at the given rate and channels, metering on.
AudioFrameConvertor Convertor(int rate, int channels, MonoMode mode = MONO_SUM_CLIP)
{
    return AudioFrameConvertor(SF_S16LE, rate, channels, mode, true, kMin, kFall, kCal);
}

} // namespace

TEST(AudioFrameConvertor, FrameAlreadyInTargetFormIsReturnedMetered)
{
    AudioFrameConvertor c = Convertor(48000, 2);
    V16 s(480 * 2, 0);
    s[10] = 32767;
    AudioFrame *in = Frame(s, 2, 48000, SF_S16LE).release();
    std::unique_ptr<AudioFrame> out(c.Convert(in));
    EXPECT_EQ(out.get(), in);
    // The meter reports 20*log10(peak) − 72, so 32767 gives about 18.3 dB. Index 10 is frame 5 of
    // channel 0, so channel 1 stays silent and reads −72, and the one full-scale sample counts one
    // over.
    EXPECT_NEAR(c.ChannelUv(0), 20 * std::log10(32767.0) - 72.0, 1e-9);
    EXPECT_EQ(c.ChannelUv(1), -72.0);
    EXPECT_EQ(c.ChannelOvr(0), 1);
    EXPECT_EQ(c.DestSampleRate(), 48000);
    EXPECT_EQ(c.DestChannelCount(), 2);
}

TEST(AudioFrameConvertor, FloatMonoToSixteenBitStereoAtAnotherRateInOrder)
{
    AudioFrameConvertor c = Convertor(44100, 2);
    const int n = 960;
    std::vector<float> s(n, 0.5f);
    s[0] = 1.0f;
    auto in = Frame(s, 1, 48000, SF_F32LE);
    in->m_sample_position = 48000;
    std::unique_ptr<AudioFrame> out(c.Convert(in.release()));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->m_format, SF_S16LE);
    EXPECT_EQ(out->m_channels, 2);
    EXPECT_EQ(out->m_sample_rate, 44100);
    // 48000 to 44100 is a step of 160 to 147, so (959*147 + 159) / 160 gives 882 output frames,
    // 3528 bytes in stereo 16-bit. The source position of 48000 frames, one second, becomes 44100.
    EXPECT_EQ(out->m_sample_frames, ((n - 1) * 147 + 159) / 160);
    EXPECT_EQ(out->GetSize(), unsigned(out->m_sample_frames * 4));
    EXPECT_EQ(out->m_sample_position, 44100);
    // Metered after the conversion to 16 bits, on the one source channel: the
    // last window held 16384 only, the block one full-scale sample.
    EXPECT_NEAR(c.ChannelUv(0), 20 * std::log10(16384.0) - 72.0, 1e-9);
    EXPECT_EQ(c.ChannelOvr(0), 1);
    EXPECT_EQ(c.ChannelUv(1), kMin);
    const V16 v = Samples<int16_t>(*out);
    // The full-scale first sample clips to 32767, and the mono source is copied to both output
    // channels. Every later sample is 0.5 scaled to 16384.
    EXPECT_EQ(v[0], 32767);
    EXPECT_EQ(v[1], 32767);
    for (size_t i = 4; i < v.size(); ++i)
        ASSERT_NEAR(v[i], 16384, 1) << i;
}

TEST(AudioFrameConvertor, StereoToMonoByMode)
{
    struct Case
    {
        const char *name;
        MonoMode mode;
        int16_t want;
    };
    // With 30000 left and 12000 right, the sum 42000 clips to 32767 and the average is 21000.
    // SetDestMonoMode overrides the mode given at construction.
    const Case cases[] = {
        {"sum clips", MONO_SUM_CLIP, 32767}, {"average", MONO_AVERAGE, 21000},
        {"left", MONO_LEFT, 30000},          {"right", MONO_RIGHT, 12000},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        AudioFrameConvertor c = Convertor(48000, 1, MONO_SUM_CLIP);
        c.SetDestMonoMode(k.mode);
        const V16 s = {30000, 12000, 30000, 12000};
        std::unique_ptr<AudioFrame> out(c.Convert(Frame(s, 2, 48000, SF_S16LE).release()));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->m_channels, 1);
        EXPECT_EQ(Samples<int16_t>(*out), V16(2, k.want));
    }
    // For one channel, the code depends on the mono mode, and an unknown mode (7) gives 0. The
    // codes for 0 to 9 channels are compared as listed.
    EXPECT_EQ(AudioFrameConvertor::ChannelFormatFromCount(1, MONO_RIGHT), 3);
    EXPECT_EQ(AudioFrameConvertor::ChannelFormatFromCount(1, static_cast<MonoMode>(7)), 0);
    const int codes[] = {9, 0, 4, 5, 6, 9, 7, 9, 8, 9};
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(AudioFrameConvertor::ChannelFormatFromCount(n, MONO_SUM_CLIP), codes[n]) << n;
}

TEST(AudioFrameConvertor, VolumeThenMeterThenMute)
{
    AudioFrameConvertor c = Convertor(48000, 2);
    auto in = Frame(V16(480 * 2, 20000), 2, 48000, SF_S16LE);
    in->m_volume = 0.5;
    in->m_mute = true;
    std::unique_ptr<AudioFrame> out(c.Convert(in.release()));
    ASSERT_TRUE(out);
    // Volume and mute are used up: the output carries unity volume and no mute, and its samples,
    // 20000 halved, are muted to silence.
    EXPECT_EQ(out->m_volume, 1.0);
    EXPECT_FALSE(out->m_mute);
    EXPECT_EQ(Samples<int16_t>(*out), V16(480 * 2, 0));
    // The meter saw the samples after volume (the 14-bit SSE2 or the 16-bit
    // fixed-point rule: 10000 either way) and before the mute.
    EXPECT_NEAR(c.ChannelUv(0), 20 * std::log10(10000.0) - 72.0, 1e-9);
}

TEST(AudioFrameConvertor, TwentyFourBitIsConvertedThenResampled)
{
    AudioFrameConvertor c = Convertor(44100, 2);
    std::unique_ptr<AudioFrame> out(c.Convert(Frame24(160, 2, 48000, 0x123456).release()));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->m_format, SF_S16LE);
    // 0x123456 keeps its top 16 bits, 0x1234, and 160 frames at 147/160 give (159*147 + 159) / 160
    // = 147 frames.
    EXPECT_EQ(out->m_sample_frames, (159 * 147 + 159) / 160);
    // Each interpolation product is truncated, so a constant may dip by one.
    for (int16_t v : Samples<int16_t>(*out))
        ASSERT_NEAR(v, 0x1234, 1);
}

// A change of source rate, 48000 to 44100, is treated as a new source and drops the resampler
// history. A third block at the same rate blends with the second.
TEST(AudioFrameConvertor, SourceSwitchStartsWithoutHistory)
{
    AudioFrameConvertor c = Convertor(32000, 1);
    std::unique_ptr<AudioFrame> first(c.Convert(Frame(V16(480, 1000), 1, 48000, SF_S16LE).release()));
    ASSERT_TRUE(first);
    std::unique_ptr<AudioFrame> second(c.Convert(Frame(V16(100, 5000), 1, 44100, SF_S16LE).release()));
    ASSERT_TRUE(second);
    for (int16_t v : Samples<int16_t>(*second))
        ASSERT_NEAR(v, 5000, 1); // nothing of the 1000s before the switch
    // In a steady stream the next block does blend with the history.
    std::unique_ptr<AudioFrame> third(c.Convert(Frame(V16(100, 7000), 1, 44100, SF_S16LE).release()));
    ASSERT_TRUE(third);
    const V16 v = Samples<int16_t>(*third);
    EXPECT_GT(v[0], 5000);
    EXPECT_LT(v[0], 7000);
}

TEST(AudioFrameConvertor, RefusesInvalidFormatsAndOversizedFrames)
{
    TestLogCapture log;
    AudioFrameConvertor c = Convertor(44100, 2);
    EXPECT_EQ(c.Convert(nullptr), nullptr);

    // A copy from a video packet keeps the invalid format and is refused.
    VideoFrame video(16, 0, true);
    auto copied = std::make_unique<AudioFrame>(&video, 16);
    EXPECT_TRUE(log.contains(QStringLiteral("AudioFrame:: Copy from not Audio Frame (PAK_VIDEO)")));
    EXPECT_EQ(c.Convert(copied.release()), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("AudioFrameConvertor: Invalid audio frame format 10 (Invalid (Max)), "
                                            "channel 0")));

    auto odd = Frame(V16(8, 1), 2, 44100, static_cast<SampleFormat>(12));
    EXPECT_EQ(c.Convert(odd.release()), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("AudioFrameConvertor: Invalid audio frame format 12 (Invalid), channel 3")));

    // Regression: a frame larger than the resampler's one-frame history
    // overran it. 130 float channels are 520 bytes a frame.
    AudioFrameConvertor wide(SF_F32LE, 44100, 130, MONO_SUM_CLIP, false, kMin, kFall, kCal);
    auto big = Frame(std::vector<float>(130 * 64, 0.25f), 130, 48000, SF_F32LE);
    EXPECT_EQ(wide.Convert(big.release()), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("AudioFrameConvertor: frame of 520 bytes too large to resample, channel 3")));

    // Regression: a level's sound rate of 0 divided by zero in the
    // resampler once live. Either side at 0 or below is refused, once in
    // the log.
    struct Case {
        const char *name;
        int target, source;
    } rates[] = {{"to 0 Hz", 0, 44100}, {"to -1 Hz", -1, 48000}, {"from 0 Hz", 44100, 0}};
    for (const Case &r : rates) {
        SCOPED_TRACE(r.name);
        TestLogCapture rateLog;
        AudioFrameConvertor zero = Convertor(r.target, 2);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(zero.Convert(Frame(V16(64, 1000), 2, r.source, SF_S16LE).release()), nullptr);
        EXPECT_EQ(rateLog.count(QStringLiteral("AudioFrameConvertor: cannot convert %1 Hz to %2 Hz, channel 3; "
                                               "sound dropped").arg(r.source).arg(r.target)), 1);
    }
}

// Levels queried before any frame, past the last source channel or at a negative index read the
// floor kMin, and overs read 0.
TEST(AudioFrameConvertor, ChannelQueriesOutsideTheSourceChannels)
{
    AudioFrameConvertor c = Convertor(48000, 2);
    EXPECT_EQ(c.ChannelUv(0), kMin); // before any frame
    std::unique_ptr<AudioFrame> out(c.Convert(Frame(V16(4, 100), 2, 48000, SF_S16LE).release()));
    EXPECT_EQ(c.ChannelUv(5), kMin);
    EXPECT_EQ(c.ChannelUvPeek(2), kMin);
    EXPECT_EQ(c.ChannelUvPeek(-1), kMin);
    EXPECT_EQ(c.ChannelOvr(-1), 0);
    EXPECT_EQ(c.ChannelOvr(2), 0);
}
