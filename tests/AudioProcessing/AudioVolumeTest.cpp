/*
 * Checks the volume (gain) functions for many sample formats. A Form wraps one function, either
 * writing into a separate buffer or working in place, and Apply runs it with eight guard samples
 * after the data, checks that the guards survive and returns the samples. For 16-bit little-endian
 * samples the forms come in three groups: floating-point gain (scalar and SSE2), 16.16 fixed-point
 * scalar, and a 14-bit fixed-point SSE2 form, and the tests pin how each rounds and clamps.
 * Further tests cover SSE2 against scalar, unity gain, byte, 24-bit, 32-bit and float formats, and
 * counts of zero or less.
 */
#include "AudioProcessing/AudioVolume.h"

#include "ImageProcessing/CpuFeatures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Apart = void (*)(const void *, int, void *, float);
using InPlace = void (*)(void *, int, float);

// One volume function in either placement, run on 16-bit samples (or bytes,
// floats) with guard samples after the destination.
struct Form
{
    // Shown in failure messages.
    const char *name;
    // When set, Apply uses the out-of-place call; otherwise inPlace must be set.
    Apart apart = nullptr;
    InPlace inPlace = nullptr;

    // Means "use the whole vector"; INT32_MIN is used so that tests can pass 0 and negative counts
    // on purpose.
    static constexpr int kAll = INT32_MIN;

    // Takes samples by value, so callers' vectors are never changed; count is in samples and may
    // be smaller than the vector.
    template <typename T>
    std::vector<T> Apply(std::vector<T> samples, float gain, int count = kAll) const
    {
        // Without an explicit count, the whole vector is processed.
        if (count == kAll)
            count = int(samples.size());
        const T guard = T(99);
        std::vector<T> out(samples.size() + 8, guard);
        // Out-of-place leaves every sample past count as the guard 99, while in place starts from
        // a full copy of the input; the zero-count test relies on this difference.
        if (apart) {
            apart(samples.data(), count, out.data(), gain);
        } else {
            std::copy(samples.begin(), samples.end(), out.begin());
            inPlace(out.data(), count, gain);
        }
        // Checks the eight trailing guards.
        for (size_t i = samples.size(); i < out.size(); ++i)
            EXPECT_EQ(out[i], guard) << name << " guard " << i;
        out.resize(samples.size());
        return out;
    }
};

using V16 = std::vector<int16_t>;

// Order matters: tests use index 0 for scalar out-of-place, 1 for scalar in place, 2 for SSE2
// out-of-place and 3 for SSE2 in place.
const Form kFloat16[] = {{"Volume", AudioConvert_Volume_SignShortIntLe},
                         {"VolumeSame", nullptr, AudioConvert_VolumeSame_SignShortIntLe},
                         {"Volume Sse2", AudioConvert_Volume_SignShortIntLeSse2},
                         {"VolumeSame Sse2", nullptr, AudioConvert_VolumeSame_SignShortIntLeSse2}};
// 16.16 fixed-point scalar forms, which floor where the float forms truncate.
const Form kFixed16[] = {{"VolumeFast", AudioConvert_VolumeFast_SignShortIntLe},
                         {"VolumeSameFast", nullptr, AudioConvert_VolumeSameFast_SignShortIntLe}};
// SSE2 fixed-point forms, out-of-place then in place.
const Form kFixedSse2[] = {{"VolumeFast Sse2", AudioConvert_VolumeFast_SignShortIntLeSse2},
                           {"VolumeSameFast Sse2", nullptr, AudioConvert_VolumeSameFast_SignShortIntLeSse2}};

// Every 16-bit value once, padded to whole SSE2 blocks and a tail.
V16 AllValues()
{
    // 65536 values plus 5, so the run ends in a tail shorter than one SSE2 block.
    V16 v(65536 + 5);
    // Value i is i mod 65536 − 32768: −32768 to 32767, then −32768 to −32764 again.
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = int16_t(int(i % 65536) - 32768);
    return v;
}

// Reference 16.16 result: the gain becomes int(g·65536), and the product is shifted right by 16,
// which floors; for −1 at 0.5 it is (−1·32768) >> 16 = −1.
int16_t Floor16(int16_t s, float g)
{
    return int16_t((int64_t(s) * int64_t(g * 65536.0f)) >> 16);
}

} // namespace

// Each case gives the float-gain result and the fixed-point result for one input at one gain.
TEST(AudioVolume, SixteenBitExamples)
{
    struct Case
    {
        const char *name;
        float gain;
        int16_t in, floating, fixed;
    };
    // 0.7 of −32768 is −22937.6, which truncates to −22937 but floors (−32768·45875 >> 16 =
    // −22937.5) to −22938; the fixed multiplier is capped at 128×, so 200 at 200.0 gives 200·128 =
    // 25600.
    const Case cases[] = {
        {"2.0 clamps up", 2.0f, 20000, 32767, 32767},
        {"2.0 clamps down", 2.0f, -20000, -32768, -32768},
        {"0.5 of -1: truncation against floor", 0.5f, -1, 0, -1},
        {"0.5 of 3", 0.5f, 3, 1, 1},
        {"1.5 of 1001", 1.5f, 1001, 1501, 1501},
        {"0.7 of -32768", 0.7f, -32768, -22937, -22938},
        {"fixed multiplier stops at 128x", 200.0f, 200, 32767, 25600},
        {"0 silences", 0.0f, -32768, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Past one SSE2 block and in the tail.
        const V16 in(11, c.in);
        for (const Form &f : kFloat16)
            EXPECT_EQ(f.Apply(in, c.gain), V16(11, c.floating)) << f.name;
        for (const Form &f : kFixed16)
            EXPECT_EQ(f.Apply(in, c.gain), V16(11, c.fixed)) << f.name;
    }
}

// The SSE2 fast forms use a 14-bit multiplier m = int(g·16384) and shift by 14, so each output is
// that formula exactly and lies within 2 of the 16.16 floor.
TEST(AudioVolume, FourteenBitSse2FormDiffersOnlyAsDocumented)
{
    const V16 all = AllValues();
    for (const Form &f : kFixedSse2) {
        SCOPED_TRACE(f.name);
        for (float g : {0.0f, 0.25f, 0.5f, 0.7f, 0.123f, 0.999f, 1.0f}) {
            SCOPED_TRACE(g);
            const V16 got = f.Apply(all, g);
            // For 0.7, m = int(11468.8) = 11468.
            const int32_t m = int32_t(g * 16384.0f);
            int maxDiff = 0;
            for (size_t i = 0; i < all.size(); ++i) {
                ASSERT_EQ(got[i], int16_t((int32_t(all[i]) * m) >> 14)) << all[i];
                maxDiff = std::max(maxDiff, std::abs(got[i] - Floor16(all[i], g)));
            }
            EXPECT_LE(maxDiff, 2);
            // These gains are exact in 14 bits, so the result equals Floor16 exactly.
            if (g == 0.25f || g == 0.5f || g == 1.0f || g == 0.0f) {
                EXPECT_EQ(maxDiff, 0);
            }
        }
        // −32768·11468 >> 14 = −22936, one and two away from the float and 16.16 results.
        EXPECT_EQ(f.Apply(V16(9, -32768), 0.7f), V16(9, -22936));
        // Above unity the floating-point SSE2 form takes over.
        EXPECT_EQ(f.Apply(all, 1.7f), kFloat16[2].Apply(all, 1.7f));
    }
}

// Requires exact equality between each SSE2 form and its scalar twin, which the scalar forms alone
// cannot show on hardware without SSE2.
TEST(AudioVolume, Sse2FormsEqualTheirScalarTwins)
{
    if (!SSE2Support())
        GTEST_SKIP() << "no SSE2";
    const V16 all = AllValues();
    for (float g : {0.0f, 0.3f, 1.0f, 1.5f, 3.0f, 1000.0f})
        for (int count = 0; count <= 40; ++count) {
            SCOPED_TRACE(testing::Message() << g << " count " << count);
            // Forty consecutive values starting at −2768.
            const V16 part(all.begin() + 30000, all.begin() + 30040);
            EXPECT_EQ(kFloat16[2].Apply(part, g, count), kFloat16[0].Apply(part, g, count));
            EXPECT_EQ(kFloat16[3].Apply(part, g, count), kFloat16[1].Apply(part, g, count));
        }
    // Over the full 16-bit range, and for float samples, SSE2 and scalar must agree for each gain.
    for (float g : {0.0f, 0.3f, 1.0f, 1.5f, 1000.0f}) {
        EXPECT_EQ(kFloat16[2].Apply(all, g), kFloat16[0].Apply(all, g));
        const std::vector<float> fl = {2.0f, -0.5f, 1e-3f, 3.0f, -7.0f, 0.25f, 1.0f};
        const Form sse2{"float Sse2", AudioConvert_Volume_FloatLeSse2};
        const Form same{"float same Sse2", nullptr, AudioConvert_VolumeSame_FloatLeSse2};
        const Form scalar{"float", AudioConvert_Volume_FloatLe};
        EXPECT_EQ(sse2.Apply(fl, g), scalar.Apply(fl, g));
        EXPECT_EQ(same.Apply(fl, g), scalar.Apply(fl, g));
    }
}

// At gain 1.0, every 16-bit form in the three groups must return all 65541 samples unchanged.
TEST(AudioVolume, UnityLeavesSamplesUnchanged)
{
    const V16 all = AllValues();
    for (const Form *forms : {kFloat16, kFixed16, kFixedSse2}) {
        // The counts of kFloat16 and of the other two arrays.
        const size_t n = forms == kFloat16 ? 4 : 2;
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(forms[i].Apply(all, 1.0f), all) << forms[i].name;
    }
    // 32-bit little-endian keeps single precision up to unity.
    const std::vector<int32_t> big = {16777217, 2147483647, -2147483647 - 1, 5};
    const Form le32{"SignInt32Le", AudioConvert_Volume_SignInt32Le};
    // 16777217 is 2^24 + 1, which a float cannot hold, so it comes back as 16777216; the two
    // extremes come back unchanged.
    EXPECT_EQ(le32.Apply(big, 1.0f), (std::vector<int32_t>{16777216, 2147483647, -2147483647 - 1, 5}));
    const Form be32{"SignInt32Be", AudioConvert_Volume_SignInt32Be};
    // The big-endian form returns all four values unchanged.
    EXPECT_EQ(be32.Apply(big, 1.0f), big);
}

TEST(AudioVolume, OtherFormats)
{
    struct Case
    {
        const char *name;
        std::vector<uint8_t> got, want;
    };
    // count in samples; by default one per byte.
    auto bytes = [](const Form &f, std::vector<uint8_t> in, float g, int width = 1) {
        // Count is size divided by width, so two bytes of 16-bit data are one sample.
        return f.Apply(in, g, int(in.size()) / width);
    };
    const Form u8{"u8", AudioConvert_Volume_UnsignByte}, u8same{"u8 same", nullptr, AudioConvert_VolumeSame_UnsignByte};
    const Form u8fast{"u8 fast", AudioConvert_VolumeFast_UnsignByte};
    const Form u8samefast{"u8 same fast", nullptr, AudioConvert_VolumeSameFast_UnsignByte};
    const Form s8{"s8", AudioConvert_Volume_SignByte}, s8fast{"s8 fast", AudioConvert_VolumeFast_SignByte};
    const Form s8samefast{"s8 same fast", nullptr, AudioConvert_VolumeSameFast_SignByte};
    const Form be16fast{"16 BE fast", AudioConvert_VolumeFast_SignShortIntBe};
    const Form be16{"16 BE", AudioConvert_Volume_SignShortIntBe};
    const Form s24{"24 LE", AudioConvert_Volume_SignInt24Le}, s24be{"24 BE", nullptr, AudioConvert_VolumeSame_SignInt24Be};
    // Unsigned bytes scale around 128: 200 at 2.0 is 72·2 + 128 = 272, clamped to 255, and 30
    // gives −68, clamped to 0; 0x03E9 = 1001 times 1.5 is 1501 = 0x05DD; 24-bit 0x400000 times 4
    // overflows and clamps to 0x7FFFFF, and 0xC00000 clamps to 0x800000.
    const Case cases[] = {
        {"u8 2.0 clamps high", bytes(u8, {200, 30}, 2.0f), {255, 0}},
        {"u8 same 2.0", bytes(u8same, {200, 30}, 2.0f), {255, 0}},
        {"u8 fast 2.0", bytes(u8fast, {200, 30}, 2.0f), {255, 0}},
        {"u8 same fast 0.5 floors", bytes(u8samefast, {127, 130}, 0.5f), {127, 129}},
        {"u8 0.5 truncates", bytes(u8, {127, 130}, 0.5f), {127, 129}},
        {"s8 100 on 2", bytes(s8, {2, 0xFE}, 100.0f), {127, 0x80}},
        {"s8 fast 100 on 2", bytes(s8fast, {2, 0xFE}, 100.0f), {127, 0x80}},
        {"s8 fast 10000 on 1 (multiplier 8388608)", bytes(s8fast, {1, 0xFF, 0}, 10000.0f), {127, 0x80, 0}},
        {"s8 same fast 0.5 of -1", bytes(s8samefast, {0xFF}, 0.5f), {0xFF}},
        {"16 BE fast 1.5 of 1001", bytes(be16fast, {0x03, 0xE9}, 1.5f, 2), {0x05, 0xDD}},
        {"16 BE 2.0 clamps", bytes(be16, {0x4E, 0x20}, 2.0f, 2), {0x7F, 0xFF}},
        {"24 LE 0.5 truncates", bytes(s24, {0xFF, 0xFF, 0xFF, 0x03, 0x00, 0x00}, 0.5f, 3),
         {0x00, 0x00, 0x00, 0x01, 0x00, 0x00}},
        {"24 LE 4.0 clamps", bytes(s24, {0x00, 0x00, 0x40, 0x00, 0x00, 0xC0}, 4.0f, 3),
         {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80}},
        {"24 BE 2.0 in place", bytes(s24be, {0x00, 0x01, 0x00}, 2.0f, 3), {0x00, 0x02, 0x00}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
    const Form fl{"float", AudioConvert_Volume_FloatLe};
    EXPECT_EQ(fl.Apply(std::vector<float>{2.0f}, 2.0f), std::vector<float>{4.0f});
    // A big-endian float is reversed, multiplied and reversed back.
    const Form flbe{"float BE", nullptr, AudioConvert_VolumeSame_FloatBe};
    // The IEEE-754 single-precision patterns for 2.0 and 8.0, stored most significant byte first.
    const std::vector<uint8_t> twoBe = {0x40, 0x00, 0x00, 0x00}, eightBe = {0x41, 0x00, 0x00, 0x00};
    EXPECT_EQ(flbe.Apply(twoBe, 4.0f, 1), eightBe);
    const Form s32be{"32 BE", AudioConvert_Volume_SignInt32Be};
    // 0x40000000 is 2^30; doubling reaches 2^31, which clamps to 0x7FFFFFFF.
    EXPECT_EQ(s32be.Apply(std::vector<uint8_t>{0x40, 0, 0, 0}, 2.0f, 1), (std::vector<uint8_t>{0x7F, 0xFF, 0xFF, 0xFF}));
}

// Counts of 0, −1 and −9 must leave out-of-place destinations full of 99 guards and in-place data
// equal to its input, for every form listed.
TEST(AudioVolume, CountOfZeroOrLessWritesNothing)
{
    const Form all[] = {kFloat16[0], kFloat16[1], kFloat16[2], kFloat16[3], kFixed16[0],  kFixed16[1],
                        kFixedSse2[0], kFixedSse2[1],
                        {"dec", AudioConvert_VolumeFast_SignShortIntLe_dec_Sse2},
                        {"dec same", nullptr, AudioConvert_VolumeSameFast_SignShortIntLe_dec_Sse2},
                        {"24", AudioConvert_Volume_SignInt24Le}, {"float same", nullptr, AudioConvert_VolumeSame_FloatLe}};
    const V16 in(16, 1000);
    for (const Form &f : all)
        for (int count : {0, -1, -9})
            for (float g : {0.5f, 2.0f}) {
                SCOPED_TRACE(testing::Message() << f.name << " " << count << " " << g);
                const V16 out = f.Apply(in, g, count);
                EXPECT_EQ(out, f.apart ? V16(16, 99) : in);
            }
}
