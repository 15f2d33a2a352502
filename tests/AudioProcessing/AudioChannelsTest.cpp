/*
 * Checks the channel layout converters against expected sample values. It covers hand-worked
 * examples for 16-bit and float samples, formats and frame counts that must write nothing, the
 * unrolled mono converters against their generic _internal loops, the reduce converter against the
 * group rule written out, and channel counts beyond the tables. Every call goes through Mix, which
 * places guard samples after the output, so any write past the expected size fails the test.
 */
#include "AudioProcessing/AudioChannels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using Layout = void (*)(const void *, int, void *, int, int, int);
using Layout16 = void (*)(const void *, int, void *, int, int);

// Passed as the trailing format argument: kS16 always with int16_t buffers and kF32 with float
// buffers.
constexpr int kS16 = 2, kF32 = 8;

// Runs a layout function on one or more frames into a destination with guard
// samples after it; the guards must survive.
template <typename T, typename Fn, typename... Format>
std::vector<T> Mix(Fn fn, const std::vector<T> &src, int srcCh, int dstCh, int frames, Format... format)
{
    const T guard = T(77);
    // Output size is frames times destination channels, floored at zero so that frames of -1 give
    // an empty result. Eight guard samples of 77 follow, and the converter must leave them alone.
    std::vector<T> dst(size_t(std::max(0, frames * std::max(dstCh, 0))) + 8, guard);
    // The Format pack lets one helper call both shapes: Layout converters take a trailing format,
    // and Layout16 converters take none.
    fn(src.data(), srcCh, dst.data(), dstCh, frames, format...);
    for (size_t i = dst.size() - 8; i < dst.size(); ++i)
        EXPECT_EQ(dst[i], guard) << "guard " << i;
    dst.resize(dst.size() - 8);
    return dst;
}

using V16 = std::vector<int16_t>;
using VF = std::vector<float>;

// The group rule written out plainly.
V16 ReduceByGroups(const V16 &src, int srcCh, int dstCh, int frames)
{
    V16 out;
    for (int i = 0; i < frames; ++i)
        for (int z = 0; z < dstCh; ++z) {
            // Summed in 32 bits and clamped once, so two samples of 30000 give 32767 rather than a
            // wrapped value.
            int32_t sum = 0;
            for (int k = 0; k < srcCh; ++k)
                if (AudioConvertChannelGroup[k] == AudioConvertChannelGroup[z])
                    sum += src[size_t(i) * srcCh + k];
            out.push_back(int16_t(std::clamp(sum, -32768, 32767)));
        }
    return out;
}

V16 Random16(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    V16 v(n);
    // Each sample takes the low 16 bits of the generator output. A fixed seed gives every run the
    // same input.
    for (auto &s : v)
        s = int16_t(rng());
    return v;
}

} // namespace

TEST(AudioChannels, ExamplesOfEachLayout)
{
    struct Case
    {
        const char *name;
        V16 got, want;
    };
    const V16 surround = {1000, 2000, 300, 40, 5, 6};
    V16 nine(9, 0);
    // The 1s at channels 0 and 4 must stay out of the right mix, which should sum only 10 + 200 +
    // 3000 = 3210.
    nine[1] = 10, nine[5] = 200, nine[7] = 3000, nine[0] = 1, nine[4] = 1;
    // The two averages differ on odd sums: -3 + 0 halves to -1.5, expected as -2 from the stereo
    // form and -1 from the universal form. The 5.1 stereo case expects 1000 + 300 + 40 + 5 = 1345
    // on the left and 2000 + 300 + 40 + 6 = 2346 on the right, while reduce expects only 1000 + 5
    // and 2000 + 6.
    const Case cases[] = {
        {"sum clamps up", Mix(AudioConvert_Stereo_Mono, V16{30000, 30000}, 2, 1, 1, kS16), {32767}},
        {"sum clamps down", Mix(AudioConvert_Stereo_Mono, V16{-30000, -30000}, 2, 1, 1, kS16), {-32768}},
        {"average", Mix(AudioConvert_Stereo_MonoAvg, V16{30000, 30000, -30000, -30000}, 2, 1, 2, kS16),
         {30000, -30000}},
        {"stereo average floors", Mix(AudioConvert_Stereo_MonoAvg, V16{-3, 0}, 2, 1, 1, kS16), {-2}},
        {"universal average truncates",
         Mix(AudioConvert_Universal_MonoAvg_SignShortIntLe, V16{-3, 0}, 2, 1, 1),
         {-1}},
        {"universal sum", Mix(AudioConvert_Universal_Mono_SignShortIntLe, V16{20000, 20000, -100}, 3, 1, 1), {32767}},
        {"left of stereo", Mix(AudioConvert_Stereo_MonoLeft, V16{4, 5}, 2, 1, 1, kS16), {4}},
        {"right of stereo", Mix(AudioConvert_Stereo_MonoRight, V16{4, 5}, 2, 1, 1, kS16), {5}},
        {"mono to stereo", Mix(AudioConvert_Mono_Stereo, V16{9, -9}, 1, 2, 2, kS16), {9, 9, -9, -9}},
        {"5.1 to stereo", Mix(AudioConvert_51_Stereo, surround, 6, 2, 1, kS16), {1345, 2346}},
        {"5.1 reduced", Mix(AudioConvert_Universal_Reduce, surround, 6, 2, 1, kS16), {1005, 2006}},
        {"quadro", Mix(AudioConvert_Quadro_Stereo, V16{1, 2, 3, 4}, 4, 2, 1, kS16), {4, 6}},
        {"universal stereo of three", Mix(AudioConvert_Universal_Stereo, V16{100, 200, 300}, 3, 2, 1, kS16),
         {400, 500}},
        {"universal stereo of one", Mix(AudioConvert_Universal_Stereo, V16{7}, 1, 2, 1, kS16), {7, 0}},
        {"universal stereo of none", Mix(AudioConvert_Universal_Stereo, V16{7}, 0, 2, 1, kS16), {0, 0}},
        {"increase stereo to six", Mix(AudioConvert_Universal_Increase, V16{5, 6}, 2, 6, 1, kS16),
         {5, 6, 5, 6, 5, 6}},
        {"increase three to five", Mix(AudioConvert_Universal_Increase, V16{1, 2, 3}, 3, 5, 1, kS16),
         {1, 2, 3, 2, 1}},
        {"increase mono to stereo", Mix(AudioConvert_Universal_Increase, V16{8}, 1, 2, 1, kS16), {8, 8}},
        {"increase to the same count copies", Mix(AudioConvert_Universal_Increase, V16{1, 2, 3}, 3, 3, 1, kS16),
         {1, 2, 3}},
        {"reduce stereo to mono keeps left", Mix(AudioConvert_Universal_Reduce, V16{3, 4}, 2, 1, 1, kS16), {3}},
        {"reduce three to two drops centre", Mix(AudioConvert_Universal_Reduce, V16{1, 2, 3}, 3, 2, 1, kS16),
         {1, 2}},
        {"reduce five to four", Mix(AudioConvert_Universal_Reduce, V16{1, 2, 3, 4, 5}, 5, 4, 1, kS16),
         {6, 2, 7, 7}},
        {"reduce from none", Mix(AudioConvert_Universal_Reduce, V16{1}, 0, 2, 1, kS16), {0, 0}},
        {"right of one channel is silence",
         Mix(AudioConvert_Universal_MonoRight_SignShortIntLe, V16{1234}, 1, 1, 1),
         {0}},
        {"left of one channel is itself", Mix(AudioConvert_Universal_MonoLeft_SignShortIntLe, V16{1234}, 1, 1, 1),
         {1234}},
        {"right of nine sums 1, 5, 7", Mix(AudioConvert_Universal_MonoRight_SignShortIntLe, nine, 9, 1, 1),
         {3210}},
        {"mono to four", Mix(AudioConvert_Mono_Universal, V16{3}, 1, 4, 1, kS16), {3, 3, 3, 3}},
        {"mono from no channels", Mix(AudioConvert_Universal_Mono_SignShortIntLe, V16{3}, 0, 1, 2), {0, 0}},
    };
    // All cases share one EXPECT_EQ, so SCOPED_TRACE labels a failure with the case name.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
}

TEST(AudioChannels, FloatFormsClampAtUnity)
{
    struct Case
    {
        const char *name;
        VF got, want;
    };
    // Float sums clamp to [-1, 1], so 0.75 + 0.75 gives 1.0, but averages do not clamp: 2.0 and
    // 2.0 average to 2.0. The 5.1 case expects 0.1 + 0.25 + 0 + 0.5 = 0.85 on the left.
    const Case cases[] = {
        {"sum clamps", Mix(AudioConvert_Stereo_Mono, VF{0.75f, 0.75f, -0.75f, -0.75f}, 2, 1, 2, kF32), {1.0f, -1.0f}},
        {"average", Mix(AudioConvert_Stereo_MonoAvg, VF{0.75f, 0.75f}, 2, 1, 1, kF32), {0.75f}},
        {"average does not clamp", Mix(AudioConvert_Stereo_MonoAvg, VF{2.0f, 2.0f}, 2, 1, 1, kF32), {2.0f}},
        {"left and right exact", Mix(AudioConvert_Stereo_MonoRight, VF{0.1f, 0.3f}, 2, 1, 1, kF32), {0.3f}},
        {"5.1", Mix(AudioConvert_51_Stereo, VF{0.1f, 0.2f, 0.25f, 0.0f, 0.5f, 0.5f}, 6, 2, 1, kF32),
         {0.85f, 0.95f}},
        {"universal stereo", Mix(AudioConvert_Universal_Stereo, VF{0.125f, 0.25f, 0.5f}, 3, 2, 1, kF32),
         {0.625f, 0.75f}},
        {"reduce clamps", Mix(AudioConvert_Universal_Reduce, VF{0.75f, 0.0f, 0.0f, 0.0f, 0.75f, 0.0f}, 6, 2, 1, kF32),
         {1.0f, 0.0f}},
        {"increase", Mix(AudioConvert_Universal_Increase, VF{0.5f, -0.5f}, 2, 4, 1, kF32), {0.5f, -0.5f, 0.5f, -0.5f}},
        {"mono to universal", Mix(AudioConvert_Mono_Universal, VF{0.5f}, 1, 3, 1, kF32), {0.5f, 0.5f, 0.5f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Sizes are checked first so the per-sample loop never indexes past want. EXPECT_FLOAT_EQ
        // then allows for the rounding in sums such as 0.85.
        ASSERT_EQ(c.got.size(), c.want.size());
        for (size_t i = 0; i < c.got.size(); ++i)
            EXPECT_FLOAT_EQ(c.got[i], c.want[i]) << i;
    }
}

TEST(AudioChannels, OtherFormatsAndNoFramesWriteNothing)
{
    const Layout withFormat[] = {AudioConvert_Stereo_Mono,       AudioConvert_Stereo_MonoAvg,   AudioConvert_Stereo_MonoLeft,
                                 AudioConvert_Stereo_MonoRight,  AudioConvert_Mono_Stereo,      AudioConvert_Universal_Stereo,
                                 AudioConvert_51_Stereo,         AudioConvert_Quadro_Stereo,    AudioConvert_Mono_Universal,
                                 AudioConvert_Universal_Reduce,  AudioConvert_Universal_Increase};
    // 64 samples cover 6 channels times 2 frames with room to spare. Each is 1000, so any write
    // would differ from the guard value.
    const V16 src(64, 1000);
    for (Layout fn : withFormat) {
        for (int format : {0, 3, 4, 6, 9, 10})
            EXPECT_EQ(Mix(fn, src, 6, 6, 2, format), V16(12, 77));
        // Zero and negative frame counts give an empty output, and Mix still checks the 8 guards
        // after it.
        EXPECT_EQ(Mix(fn, src, 6, 6, 0, kS16), V16());
        EXPECT_EQ(Mix(fn, src, 6, 6, -1, kF32), V16());
    }
    const Layout16 fixed[] = {AudioConvert_Universal_Mono_SignShortIntLe, AudioConvert_Universal_MonoAvg_SignShortIntLe,
                              AudioConvert_Universal_MonoLeft_SignShortIntLe,
                              AudioConvert_Universal_MonoRight_SignShortIntLe};
    for (Layout16 fn : fixed)
        EXPECT_EQ(Mix(fn, src, 6, 1, 0), V16());
}

TEST(AudioChannels, UnrolledCountsEqualTheGenericLoops)
{
    struct Pair
    {
        const char *name;
        Layout16 unrolled, generic;
    };
    const Pair pairs[] = {
        {"sum", AudioConvert_Universal_Mono_SignShortIntLe, AudioConvert_Universal_Mono_SignShortIntLe_internal},
        {"average", AudioConvert_Universal_MonoAvg_SignShortIntLe,
         AudioConvert_Universal_MonoAvg_SignShortIntLe_internal},
        {"left", AudioConvert_Universal_MonoLeft_SignShortIntLe, AudioConvert_Universal_MonoLeft_SignShortIntLe_internal},
        {"right", AudioConvert_Universal_MonoRight_SignShortIntLe,
         AudioConvert_Universal_MonoRight_SignShortIntLe_internal},
    };
    const int frames = 37;
    for (const Pair &p : pairs)
        for (int ch = -1; ch <= 12; ++ch) {
            SCOPED_TRACE(testing::Message() << p.name << " channels " << ch);
            const V16 src = Random16(size_t(frames) * std::max(ch, 1), ch + 100);
            EXPECT_EQ(Mix(p.unrolled, src, ch, 1, frames), Mix(p.generic, src, ch, 1, frames));
        }
    // The reduce rule's fixed counts against the rule written out.
    for (int s = 1; s <= 12; ++s)
        for (int d = 1; d < s; ++d) {
            SCOPED_TRACE(testing::Message() << "reduce " << s << " to " << d);
            const V16 src = Random16(size_t(frames) * s, s * 20 + d);
            EXPECT_EQ(Mix(AudioConvert_Universal_Reduce, src, s, d, frames, kS16), ReduceByGroups(src, s, d, frames));
        }
}

TEST(AudioChannels, ChannelsPastTheTablesReadAsZero)
{
    // Regression: a device with more channels than the tables cover read past
    // their ends. Channels 64 and up of a mask-based mix count for nothing;
    // past 18, the group and source tables read 0.
    const int ch = 70;
    V16 src(ch, 0);
    src[0] = 10;
    src[1] = 20;
    for (int k = 64; k < ch; ++k)
        src[k] = 1000;
    // Below channel 64 only channels 0 and 1 are nonzero, so both mixes must return exactly their
    // values.
    EXPECT_EQ(Mix(AudioConvert_Universal_Stereo, src, ch, 2, 1, kS16), (V16{10, 20}));
    EXPECT_EQ(Mix(AudioConvert_Universal_MonoLeft_SignShortIntLe, src, ch, 1, 1), V16{10});

    V16 twenty(20);
    for (int k = 0; k < 20; ++k)
        twenty[k] = int16_t(k + 1);
    // Channels 18 and 19 (group 0) go together into destination 18 only.
    const V16 reduced = Mix(AudioConvert_Universal_Reduce, twenty, 20, 19, 1, kS16);
    // Destination 18 expects the sum of source channels 18 and 19, which hold 19 and 20.
    EXPECT_EQ(reduced[18], 19 + 20);
    EXPECT_EQ(reduced[0], 1 + 5 + 7 + 10 + 13 + 16);
    // Destination channels 18 and 19 take source channel 0.
    const V16 increased = Mix(AudioConvert_Universal_Increase, V16{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                                                    16, 17, 18},
                              18, 20, 1, kS16);
    EXPECT_EQ(increased[18], 1);
    EXPECT_EQ(increased[19], 1);
}
