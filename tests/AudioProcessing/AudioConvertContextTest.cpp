/*
 * Checks the audio conversion context end to end. AudioConvertInit's fast and noSse2 switches fill
 * the volume and converter tables. Sample-rate setup reduces the two rates and drives the linear
 * and nearest resamplers, which keep history and the consumed and produced counters across blocks.
 * The file also covers the level meter, the dither noise tables and channel-count mixing. Each
 * test builds its own context through Make, so no state passes between tests except the global
 * ForceGenericImageForms switch, which every test that sets it turns back off.
 */
#include "AudioProcessing/AudioConvertContext.h"

#include "AudioProcessing/AudioChannels.h"
#include "AudioProcessing/AudioVolume.h"
#include "ImageProcessing/CpuFeatures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

// Lets unique_ptr free the context through AudioConvertDestroy, so it is released even when an
// ASSERT leaves the test early.
struct ContextDeleter
{
    void operator()(AudioConvert *c) const { AudioConvertDestroy(c); }
};
using Context = std::unique_ptr<AudioConvert, ContextDeleter>;

// A nonzero fast selects the Fast volume forms and a nonzero noSse2 keeps the scalar forms, as the
// table test below checks row by row.
Context Make(unsigned char fast, unsigned char noSse2)
{
    return Context(AudioConvertInit(fast, noSse2));
}

using V16 = std::vector<int16_t>;

} // namespace

TEST(AudioConvertContext, TablesFollowTheSwitches)
{
    const bool sse2 = SSE2Support() != 0;
    struct Case
    {
        const char *name;
        unsigned char fast, noSse2;
        AudioVolumeFunc v2, v8;
        AudioVolumeSameFunc s2, s3, s8;
        AudioConvertFunc c82, c23;
    };
    // Converter slots are indexed from*10+to, so converters[8*10+2] is float LE to 16-bit LE. In
    // the SSE2 rows the Be-to-Le SSE2 function is expected in the Le-to-Be slot, because a 16-bit
    // byte swap is the same in both directions. In the fixed SSE2 row only the 16-bit volume forms
    // take SSE2, while the float entries stay scalar.
    const Case cases[] = {
        {"floating, scalar", 0, 1, AudioConvert_Volume_SignShortIntLe, AudioConvert_Volume_FloatLe,
         AudioConvert_VolumeSame_SignShortIntLe, AudioConvert_VolumeSame_SignShortIntBe, AudioConvert_VolumeSame_FloatLe,
         AudioConvert_FloatLe_SignShortIntLe, AudioConvert_SignShortIntLe_SignShortIntBe},
        {"fixed, scalar", 1, 1, AudioConvert_VolumeFast_SignShortIntLe, AudioConvert_Volume_FloatLe,
         AudioConvert_VolumeSameFast_SignShortIntLe, AudioConvert_VolumeSame_SignShortIntBe,
         AudioConvert_VolumeSame_FloatLe, AudioConvert_FloatLe_SignShortIntLe,
         AudioConvert_SignShortIntLe_SignShortIntBe},
        {"floating, SSE2", 0, 0, AudioConvert_Volume_SignShortIntLeSse2, AudioConvert_Volume_FloatLeSse2,
         AudioConvert_VolumeSame_SignShortIntLeSse2, AudioConvert_VolumeSame_SignShortIntBe,
         AudioConvert_VolumeSame_FloatLeSse2, AudioConvert_FloatLe_SignShortIntLeSse2,
         AudioConvert_SignShortIntBe_SignShortIntLeSse2},
        {"fixed, SSE2", 1, 0, AudioConvert_VolumeFast_SignShortIntLeSse2, AudioConvert_Volume_FloatLe,
         AudioConvert_VolumeSameFast_SignShortIntLeSse2, AudioConvert_VolumeSame_SignShortIntBe,
         AudioConvert_VolumeSame_FloatLe, AudioConvert_FloatLe_SignShortIntLeSse2,
         AudioConvert_SignShortIntBe_SignShortIntLeSse2},
    };
    for (const Case &c : cases) {
        // SSE2 rows are skipped on a processor without SSE2, because their expected entries would
        // not hold there.
        if (!c.noSse2 && !sse2)
            continue;
        SCOPED_TRACE(c.name);
        Context ctx = Make(c.fast, c.noSse2);
        EXPECT_EQ(ctx->volume[2], c.v2);
        EXPECT_EQ(ctx->volume[8], c.v8);
        EXPECT_EQ(ctx->volumeInSame[2], c.s2);
        EXPECT_EQ(ctx->volumeInSame[3], c.s3);
        EXPECT_EQ(ctx->volumeInSame[8], c.s8);
        // The 24-bit volume, the 24-to-16 converter and, apart from fast, the unsigned-byte volume
        // are expected to be the same in every row.
        EXPECT_EQ(ctx->volume[5], AudioConvert_Volume_SignInt24Be);
        EXPECT_EQ(ctx->volume[0], c.fast ? AudioConvert_VolumeFast_UnsignByte : AudioConvert_Volume_UnsignByte);
        EXPECT_EQ(ctx->converters[8 * 10 + 2], c.c82);
        EXPECT_EQ(ctx->converters[2 * 10 + 3], c.c23);
        EXPECT_EQ(ctx->converters[4 * 10 + 2], AudioConvert_SignInt24Le_SignShortIntLe);
    }
    // Forcing the generic forms off makes a context scalar too.
    ForceGenericImageForms(1);
    // Asks for SSE2 forms with the generic switch on, and turns the switch off right after so
    // later contexts and tests see the processor's real forms again.
    Context generic = Make(1, 0);
    ForceGenericImageForms(0);
    EXPECT_EQ(generic->converters[8 * 10 + 2], AudioConvert_FloatLe_SignShortIntLe);
}

TEST(AudioConvertContext, PrimeReduction)
{
    int a, b, g;
    // Both rates are divided by their greatest common divisor g: 48000/300 = 160 and 44100/300 =
    // 147, and equal rates reduce to 1 and 1.
    AudioConvertGetPrime(48000, 44100, &a, &b, &g);
    EXPECT_EQ(a, 160);
    EXPECT_EQ(b, 147);
    EXPECT_EQ(g, 300);
    AudioConvertGetPrime(22050, 44100, &a, &b, &g);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    AudioConvertGetPrime(48000, 48000, &a, &b, &g);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
}

TEST(AudioConvertContext, LinearUpsamplingByTwoCarriesTheHistory)
{
    Context ctx = Make(1, 0);
    // 22050 to 44100 reduces to 1:2, so every other output frame falls halfway between two inputs.
    AudioConvertInitSampleRate(ctx.get(), 22050, 44100);
    const V16 first = {100, 201, -300, -401};
    // Six, not eight, because a linear output needs the input after it: ((4-1)*2 + 1-1)/1 = 6 by
    // the total formula used in the long-run test.
    ASSERT_EQ(AudioConvert_Rate_GetDestFrameCount_Linear(ctx.get(), 4), 6);
    V16 out(6);
    AudioConvert_Rate_Linear(ctx.get(), first.data(), out.data(), 4, 2, 1);
    // Each half truncated toward zero: 100/2 + 201/2 = 50 + 100.
    EXPECT_EQ(out, (V16{100, 150, 201, -50, -300, -350}));

    const V16 second = {11, 12, 13};
    ASSERT_EQ(AudioConvert_Rate_GetDestFrameCount_Linear(ctx.get(), 3), 6);
    out.assign(6, 0);
    // The last frame of the first block, -401, is kept as history. The outputs sit at stream
    // positions 3, 3.5, 4, 4.5, 5 and 5.5, so the first is -401 and the second is -401/2 + 11/2 =
    // -200 + 5 = -195.
    AudioConvert_Rate_Linear(ctx.get(), second.data(), out.data(), 3, 2, 1);
    EXPECT_EQ(out, (V16{-401, -195, 11, 11, 12, 12}));

    // A remade context starts without history.
    AudioConvertInitSampleRate(ctx.get(), 22050, 44100);
    out.assign(4, 0);
    AudioConvert_Rate_Linear(ctx.get(), second.data(), out.data(), 3, 2, 1);
    EXPECT_EQ(out, (V16{11, 11, 12, 12}));
}

TEST(AudioConvertContext, LongRunKeepsPhaseAcrossBlocksAndWraps)
{
    // Uneven blocks of stereo over the whole 16-bit range: every output frame
    // is the interpolation at its place in the whole stream, and the total is
    // the formula's, so nothing drifts across the counter wraps. The second
    // pair has a reduced output rate near 2^16, the edge of the 32-bit
    // products.
    struct Pair
    {
        int in, out, seconds;
        int64_t S, D;
    };
    // The first pair reduces to 160/147. The second pair is expected to come back unreduced, so
    // its output rate stays at 65521.
    for (const Pair p : {Pair{48000, 44100, 60, 160, 147}, Pair{44100, 65521, 3, 44100, 65521}}) {
        SCOPED_TRACE(p.out);
        Context ctx = Make(1, 0);
        AudioConvertInitSampleRate(ctx.get(), p.in, p.out);
        ASSERT_EQ(ctx->reducedInputRate, p.S);
        ASSERT_EQ(ctx->reducedOutputRate, p.D);
        // Stepping by a fixed multiplier modulo 65536 walks the samples over the full signed
        // 16-bit range, and both stereo channels get the same value.
        auto input = [](int64_t j) { return int16_t((j * 7919) % 65536 - 32768); };
        // The block sizes cycle through uneven lengths, including 1 and 7, so some blocks give one
        // output frame or none.
        const int blocks[] = {512, 441, 1000, 7, 1, 2048, 480};
        int64_t in = 0, produced = 0;
        V16 src, dst;
        for (int b = 0; in < int64_t(p.in) * p.seconds; ++b) {
            const int n = blocks[b % 7];
            src.resize(size_t(n) * 2);
            for (int i = 0; i < n; ++i)
                src[2 * i] = src[2 * i + 1] = input(in + i);
            const int count = AudioConvert_Rate_GetDestFrameCount_Linear(ctx.get(), n);
            dst.assign(size_t(count) * 2, 0);
            AudioConvert_Rate_Linear(ctx.get(), src.data(), dst.data(), n, 2, 2);
            for (int i = 0; i < count; ++i) {
                const int64_t k = produced + i;
                // The reference puts output k at input position S*k/D with remainder r and weights
                // the two neighbours by (D-r)/D and r/D, truncating each product separately. For
                // the first pair, k = 1 gives t = 1 and r = 13.
                const int64_t t = p.S * k / p.D, r = p.S * k % p.D;
                const int16_t want =
                    int16_t(int64_t(input(t)) * (p.D - r) / p.D + int64_t(input(t + 1)) * r / p.D);
                ASSERT_EQ(dst[2 * i], want) << "output frame " << k;
                ASSERT_EQ(dst[2 * i + 1], want);
            }
            in += n;
            produced += count;
            // The context's consumed counter must stay within one second of input plus the largest
            // block, so it has to be reduced as the stream runs rather than grow without bound.
            ASSERT_LE(ctx->consumed, p.in + 2048);
        }
        // This equals the number of k with S*k < (in-1)*D, which is every output whose position
        // lies before the last input frame, so each output has a following frame to interpolate
        // with.
        EXPECT_EQ(produced, ((in - 1) * p.D + p.S - 1) / p.S);
    }
}

TEST(AudioConvertContext, FirstBlockOf512At48kGives470)
{
    Context ctx = Make(1, 0);
    AudioConvertInitSampleRate(ctx.get(), 48000, 44100);
    // ((512-1)*147 + 160-1)/160 = 75276/160 gives 470 linear frames. The nearest-neighbour count
    // for the same block is expected to be one higher.
    EXPECT_EQ(AudioConvert_Rate_GetDestFrameCount_Linear(ctx.get(), 512), 470);
    EXPECT_EQ(AudioConvert_Rate_GetDestFrameCount(ctx.get(), 512), 471);
    EXPECT_EQ(AudioConvert_Rate_GetDestFrameCount_Linear(ctx.get(), 0), 0);
    // Other formats get silence but keep the counters going.
    std::vector<uint8_t> src(512 * 3, 0x7F), dst(470 * 3, 0x55);
    AudioConvert_Rate_Linear(ctx.get(), src.data(), dst.data(), 512, 4, 1);
    EXPECT_EQ(dst, std::vector<uint8_t>(470 * 3, 0));
    EXPECT_EQ(ctx->produced, 470);
    EXPECT_EQ(ctx->consumed, 512);
}

// Regression: an output rate of 0 (from a damaged level file) divided by
// zero in the linear resampler. No frames come out; the input is consumed.
TEST(AudioConvertContext, RateOfZeroGivesNoFramesAndNoFault)
{
    struct Case {
        const char *name;
        int in, out;
    } cases[] = {{"to 0", 44100, 0}, {"from 0", 0, 44100}, {"both 0", 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Context ctx = Make(1, 0);
        AudioConvertInitSampleRate(ctx.get(), c.in, c.out);
        // The destination is pre-filled with 0x55 so that any write by either resampler would
        // show.
        std::vector<int16_t> src(2 * 64, 1000), dst(2 * 64, 0x55);
        EXPECT_EQ(AudioConvert_Rate_GetDestFrameCount_Linear(ctx.get(), 64), 0);
        AudioConvert_Rate_Linear(ctx.get(), src.data(), dst.data(), 64, 2 /* 16-bit */, 2);
        AudioConvert_Rate_Nearest(ctx.get(), src.data(), dst.data(), 64, 2, 2);
        EXPECT_EQ(dst, std::vector<int16_t>(2 * 64, 0x55)) << "nothing written";
    }
}

TEST(AudioConvertContext, NearestStepsInFixedPointWithFastFlag)
{
    V16 src(10);
    for (int i = 0; i < 10; ++i)
        src[i] = int16_t(i);
    for (unsigned char fast : {0, 1}) {
        SCOPED_TRACE(int(fast));
        Context ctx = Make(fast, 0);
        AudioConvertInitSampleRate(ctx.get(), 22050, 44100);
        const int count = AudioConvert_Rate_GetDestFrameCount(ctx.get(), 10);
        ASSERT_EQ(count, 20);
        V16 out(20);
        AudioConvert_Rate_Nearest(ctx.get(), src.data(), out.data(), 10, 2, 1);
        V16 want(20);
        for (int i = 0; i < 20; ++i)
            want[i] = fast ? int16_t((int64_t(i) * ((8 * 65536) / 20)) >> 16) : int16_t(i / 2);
        EXPECT_EQ(out, want);
        EXPECT_EQ(ctx->produced, 20);
    }
}

TEST(AudioConvertContext, MeterWindowsLevelsAndFall)
{
    Context ctx = Make(1, 0);
    struct Window
    {
        int rate, length;
    };
    // The expected window lengths are rate/100 taken down to a multiple of 16, with 16 as the
    // minimum: 441 gives 432, 220 gives 208 and 8 gives 16.
    for (const Window w : {Window{44100, 432}, Window{48000, 480}, Window{22050, 208}, Window{800, 16}}) {
        AudioConvertInitUvMeter(ctx.get(), 2, 2, w.rate / 100, -90.0, 0.14, 18.0);
        EXPECT_EQ(ctx->windowLength, w.length) << w.rate;
    }

    AudioConvertInitUvMeter(ctx.get(), 2, 2, 480, -90.0, 0.14, 18.0);
    double level[2] = {1, 1}, peak[2] = {1, 1};
    int overload[2] = {9, 9};
    V16 block(480 * 2, 0);
    // Less than a window: level and peak keep the caller's values.
    AudioConvert_CalculateUv_16le(ctx.get(), block.data(), 100, level, peak, overload);
    EXPECT_EQ(level[0], 1);
    EXPECT_EQ(overload[0], 0);
    // The meter is set up again so the next window starts with no frames already counted.
    AudioConvertInitUvMeter(ctx.get(), 2, 2, 480, -90.0, 0.14, 18.0);
    // One window: channel 0 one full-scale sample, channel 1 only -32768.
    for (int i = 0; i < 480; ++i) {
        block[2 * i] = int16_t(i == 7 ? 32767 : 0);
        block[2 * i + 1] = -32768;
    }
    AudioConvert_CalculateUv_16le(ctx.get(), block.data(), 480, level, peak, overload);
    EXPECT_NEAR(level[0], 20 * std::log10(32767.0) - 72.0, 1e-9);
    EXPECT_NEAR(level[0], 18.3, 0.01);
    // Overload counts samples at either extreme: channel 0 has a single 32767 and channel 1 has
    // all 480 samples at -32768.
    EXPECT_EQ(overload[0], 1);
    EXPECT_EQ(overload[1], 480);
    EXPECT_NEAR(level[1], 20 * std::log10(32768.0) - 72.0, 1e-9);
    // Channel 1's magnitude of 32768 reads about 0.31 dB above 18, slightly higher than channel
    // 0's 32767.
    EXPECT_NEAR(level[1] - 18.0, 0.31, 0.01);

    // Silence: the level drops at once, the peak falls 0.14 dB per window.
    std::fill(block.begin(), block.end(), 0);
    double lastPeak = peak[1];
    // During silence the level drops straight to -72, while the held peak falls by the 0.14 passed
    // to the meter setup for each full window.
    for (int w = 0; w < 5; ++w) {
        AudioConvert_CalculateUv_16le(ctx.get(), block.data(), 480, level, peak, overload);
        EXPECT_EQ(level[1], -72.0);
        EXPECT_NEAR(lastPeak - peak[1], 0.14, 1e-9);
        lastPeak = peak[1];
    }
}

TEST(AudioConvertContext, FloatMeterUsesTheSixteenBitScale)
{
    Context ctx = Make(1, 0);
    // Format 8 is float LE, mono, with a window of 16 frames.
    AudioConvertInitUvMeter(ctx.get(), 8, 1, 16, -90.0, 0.14, 18.0);
    std::vector<float> block(16, 0.0f);
    block[3] = 1.0f;
    block[4] = -0.5f;
    double level = 0, peak = 0;
    int overload = 0;
    AudioConvert_CalculateUv_Float_le(ctx.get(), block.data(), 16, &level, &peak, &overload);
    // A float sample of 1.0 counts as 65536, giving 20*log10(65536) - 72, about 24.3. Only the 1.0
    // sample counts as an overload, not the -0.5.
    EXPECT_NEAR(level, 20 * std::log10(65536.0) - 72.0, 1e-9);
    EXPECT_EQ(peak, level);
    EXPECT_EQ(overload, 1);
    std::fill(block.begin(), block.end(), 0.0f);
    AudioConvert_CalculateUv_Float_le(ctx.get(), block.data(), 16, &level, &peak, &overload);
    EXPECT_EQ(level, -72.0);
}

TEST(AudioConvertContext, Sse2ScanEqualsScalarForEveryTail)
{
    if (!SSE2Support())
        GTEST_SKIP() << "no SSE2";
    std::mt19937 rng(3);
    V16 s(80);
    for (auto &v : s)
        v = int16_t(rng());
    s[5] = 32767;
    s[17] = -32768;
    s[70] = 32767;
    // Running every count from 0 to 80 covers every tail length after the 8-sample blocks. Min and
    // max start at 0, and overload is added to the value the caller passed in, here 3.
    for (int count = 0; count <= 80; ++count) {
        SCOPED_TRACE(count);
        int mn = 0, mx = 0, ov = 3;
        AudioConvert_CalculateUv_16le_1_sse2_loop(s.data(), count, &mn, &mx, &ov);
        int wmn = 0, wmx = 0, wov = 3;
        for (int i = 0; i < count; ++i) {
            wmn = std::min<int>(wmn, s[i]);
            wmx = std::max<int>(wmx, s[i]);
            wov += (s[i] == 32767 || s[i] == -32768);
        }
        EXPECT_EQ(mn, wmn);
        EXPECT_EQ(mx, wmx);
        EXPECT_EQ(ov, wov);
    }
    // Stereo: lanes alternate between the channels.
    for (int frames = 0; frames <= 40; ++frames) {
        SCOPED_TRACE(testing::Message() << "stereo " << frames);
        // Even indices belong to channel 0 and odd ones to channel 1, and each channel's overload
        // count starts from its own value.
        int mn[2] = {0, 0}, mx[2] = {0, 0}, ov[2] = {1, 2};
        AudioConvert_CalculateUv_16le_2_sse2_loop(s.data(), frames, mn, mx, ov);
        int wmn[2] = {0, 0}, wmx[2] = {0, 0}, wov[2] = {1, 2};
        for (int i = 0; i < 2 * frames; ++i) {
            wmn[i % 2] = std::min<int>(wmn[i % 2], s[i]);
            wmx[i % 2] = std::max<int>(wmx[i % 2], s[i]);
            wov[i % 2] += (s[i] == 32767 || s[i] == -32768);
        }
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(mn[c], wmn[c]);
            EXPECT_EQ(mx[c], wmx[c]);
            EXPECT_EQ(ov[c], wov[c]);
        }
    }
    // Long enough for the lane counters to be flushed on the way.
    V16 loud(8 * 40000 + 3, -32768);
    int mn = 0, mx = 0, ov = 0;
    AudioConvert_CalculateUv_16le_1_sse2_loop(loud.data(), int(loud.size()), &mn, &mx, &ov);
    EXPECT_EQ(ov, int(loud.size()));
}

TEST(AudioConvertContext, DitherStaysWithinOneAndLeavesTheSse2Tail)
{
    for (const int16_t *table : {AudioConvertNoiseTable1, AudioConvertNoiseTable2}) {
        // shares counts the -1, 0 and +1 entries, and each must make up between 30% and 37% of the
        // 4096.
        int shares[3] = {};
        for (int i = 0; i < 4096; ++i) {
            ASSERT_GE(table[i], -1);
            ASSERT_LE(table[i], 1);
            ++shares[table[i] + 1];
        }
        for (int s : shares) {
            EXPECT_GT(s, 4096 * 3 / 10);
            EXPECT_LT(s, 4096 * 37 / 100);
        }
    }
    EXPECT_NE(std::vector<int16_t>(AudioConvertNoiseTable1, AudioConvertNoiseTable1 + 4096),
              std::vector<int16_t>(AudioConvertNoiseTable2, AudioConvertNoiseTable2 + 4096));

    for (int force : {1, 0}) {
        ForceGenericImageForms(force);
        // With 13 samples the SSE2 form covers one block of 8 and leaves a tail of 5. Dither may
        // move each sample by at most 1, even at 32767 and -32768.
        V16 s = {0, 32767, -32768, 5, -5, 100, 0, 1, 2, 3, 4, 5, 6};
        const V16 before = s;
        for (int round = 0; round < 50; ++round) {
            V16 t = before;
            AudioConvert_AddNoise_16le(t.data(), int(t.size()));
            for (size_t i = 0; i < t.size(); ++i)
                ASSERT_LE(std::abs(t[i] - before[i]), 1) << i;
            // When the SSE2 form is active, the samples from index 8 onward are expected
            // unchanged.
            if (!force && SSE2Support()) {
                EXPECT_EQ(V16(t.begin() + 8, t.end()), V16(before.begin() + 8, before.end()));
            }
        }
    }
    ForceGenericImageForms(0);
    // The SSE2 form starts at the offset rounded down to eight entries.
    V16 z(16, 0);
    // With zero input the output is the noise itself. An offset of 2*4095 selects entry 4095,
    // which is rounded down to 4088, and after the last entry the noise wraps back to entry 0.
    AudioConvert_AddNoise_16le_sse2(z.data(), 16, 2 * 4095);
    EXPECT_EQ(V16(z.begin(), z.begin() + 8), V16(AudioConvertNoiseTable2 + 4088, AudioConvertNoiseTable2 + 4096));
    EXPECT_EQ(V16(z.begin() + 8, z.end()), V16(AudioConvertNoiseTable2, AudioConvertNoiseTable2 + 8));
}

TEST(AudioConvertContext, ChannelCountByLayouts)
{
    struct Case
    {
        const char *name;
        int srcLayout, srcCh, dstLayout, dstCh;
        V16 in, want;
    };
    // Layouts 0 to 3 to mono give sum, average, left and right. The 5.1 case expects each side to
    // get its own channel plus channels 2, 3 and one of 4 or 5: 1000+300+40+5 = 1345. Sums clamp,
    // so 30000+30000 gives 32767, and the average of -3 and 0 gives -2.
    const Case cases[] = {
        {"sum", 4, 2, 0, 1, {30000, 30000, 1, 2}, {32767, 3}},
        {"average", 4, 2, 1, 1, {-3, 0, 100, 50}, {-2, 75}},
        {"left", 4, 2, 2, 1, {7, 8}, {7}},
        {"right", 4, 2, 3, 1, {7, 8}, {8}},
        {"mono to stereo", 0, 1, 4, 2, {5, 6}, {5, 5, 6, 6}},
        {"mono to three", 0, 1, 5, 3, {5}, {5, 5, 5}},
        {"stereo to six", 4, 2, 7, 6, {5, 6}, {5, 6, 5, 6, 5, 6}},
        {"5.1 to stereo", 7, 6, 4, 2, {1000, 2000, 300, 40, 5, 6}, {1345, 2346}},
        {"quadro pairs", 6, 4, 4, 2, {1, 2, 30000, 4}, {30001 > 32767 ? 32767 : 30001, 6}},
        {"three to stereo", 5, 3, 4, 2, {100, 200, 300}, {400, 500}},
        {"eight to three", 8, 8, 5, 3, {1, 2, 3, 4, 5, 6, 7, 8}, {1 + 5 + 7, 2 + 6 + 8, 3 + 4}},
        {"three to four", 5, 3, 6, 4, {1, 2, 3}, {1, 2, 3, 2}},
        {"same count copies", 4, 2, 4, 2, {1, 2}, {1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int frames = int(c.in.size()) / c.srcCh;
        // Four extra entries of 77 follow the output and must survive, so a mixer that writes past
        // frames*dstCh would be caught.
        V16 out(size_t(frames) * c.dstCh + 4, 77);
        // The argument after the source pointer is the sample width in bytes and the last one is
        // the format index, as the float (4, 8) and 24-bit (3, 4) calls show.
        AudioConvertChannelCount(c.srcLayout, c.srcCh, c.in.data(), 2, frames, c.dstLayout, c.dstCh, out.data(), 2);
        EXPECT_EQ(V16(out.begin(), out.end() - 4), c.want);
        EXPECT_EQ(V16(out.end() - 4, out.end()), V16(4, 77));
    }
    // Float follows the same steps with its own clamp.
    const std::vector<float> fin = {0.75f, 0.75f};
    std::vector<float> fout(1);
    AudioConvertChannelCount(4, 2, fin.data(), 4, 1, 0, 1, fout.data(), 8);
    EXPECT_EQ(fout[0], 1.0f);
    // Other formats: equal counts copy, anything else is silence.
    std::vector<uint8_t> b24 = {1, 2, 3, 4, 5, 6}, o24(9, 0x55), same(6, 0);
    // 24-bit with unequal channel counts is expected to fill all 9 output bytes with silence.
    AudioConvertChannelCount(4, 2, b24.data(), 3, 1, 7, 3, o24.data(), 4);
    EXPECT_EQ(o24, std::vector<uint8_t>(9, 0));
    AudioConvertChannelCount(4, 2, b24.data(), 3, 1, 4, 2, same.data(), 4);
    EXPECT_EQ(same, b24);
}

TEST(AudioConvertContext, Sse2StereoFormsAgainstScalar)
{
    if (!SSE2Support())
        GTEST_SKIP() << "no SSE2";
    std::mt19937 rng(8);
    V16 in(2 * 37);
    for (auto &v : in)
        v = int16_t(rng());
    in[0] = in[1] = 32767;
    in[2] = in[3] = -32768;
    in[4] = in[5] = 1; // both odd: the SSE2 average gives 0, the scalar one 1
    // Frame counts up to 37 cover empty input, whole SSE2 blocks and every tail.
    for (int frames = 0; frames <= 37; ++frames) {
        SCOPED_TRACE(frames);
        V16 sum(frames + 1, 77), sumScalar(frames + 1, 77), avg(frames + 1, 77);
        AudioConvert_Stereo_Mono_SignShortIntLeSse2(in.data(), 2, sum.data(), 1, frames);
        AudioConvert_Stereo_Mono(in.data(), 2, sumScalar.data(), 1, frames, 2);
        EXPECT_EQ(sum, sumScalar);
        AudioConvert_Stereo_MonoAvg_SignShortIntLeSse2(in.data(), 2, avg.data(), 1, frames);
        for (int i = 0; i < frames; ++i)
            ASSERT_EQ(avg[i], (in[2 * i] >> 1) + (in[2 * i + 1] >> 1)) << i;
        EXPECT_EQ(avg[frames], 77);
    }
    V16 avg(1);
    AudioConvert_Stereo_MonoAvg_SignShortIntLeSse2(in.data() + 4, 2, avg.data(), 1, 1);
    EXPECT_EQ(avg[0], 0);

    // The running sum keeps a saturation met on the way.
    const V16 three = {30000, 30000, -30000};
    V16 out(1), scalar(1);
    // The SSE2 form saturates at every step: 30000+30000 becomes 32767, then minus 30000 gives
    // 2767. The scalar form is expected to give 30000.
    AudioConvert_Universal_Mono_SignShortIntLeSse2(three.data(), 3, out.data(), 1, 1);
    AudioConvert_Universal_Mono_SignShortIntLe(three.data(), 3, scalar.data(), 1, 1);
    EXPECT_EQ(out[0], 32767 - 30000);
    EXPECT_EQ(scalar[0], 30000);
    V16 many(9 * 3, 1000), mout(9);
    AudioConvert_Universal_Mono_SignShortIntLeSse2(many.data(), 3, mout.data(), 1, 9);
    EXPECT_EQ(mout, V16(9, 3000));
}
