/*
 * Checks every sample-format converter against bytes built independently of the library by Encode
 * and EncodeFloat. Formats are numbered 0 to 9: unsigned byte, signed byte, 16, 24 and 32-bit in
 * LE then BE order, then float LE and BE. kCells[from][to] holds each converter. Convert runs one
 * into a destination followed by 16 guard bytes that must stay 0xA5, optionally starting both
 * buffers off alignment. The tests pin the integer rule of keeping the most significant bytes, the
 * float scaling and clamping, the handling of counts of zero or less, and the SSE2 forms against
 * their scalar twins.
 */
#include "AudioProcessing/AudioConvertFormats.h"

#include "ImageProcessing/CpuFeatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// Expands to the ten converters from format T in the format order, so row and column indices match
// the format numbers.
#define ROW(T)                                                                                                        \
    {                                                                                                                 \
        AudioConvert_##T##_UnsignByte, AudioConvert_##T##_SignByte, AudioConvert_##T##_SignShortIntLe,                \
            AudioConvert_##T##_SignShortIntBe, AudioConvert_##T##_SignInt24Le, AudioConvert_##T##_SignInt24Be,        \
            AudioConvert_##T##_SignInt32Le, AudioConvert_##T##_SignInt32Be, AudioConvert_##T##_FloatLe,               \
            AudioConvert_##T##_FloatBe                                                                                \
    }
const AudioConvertFunc kCells[10][10] = {ROW(UnsignByte),  ROW(SignByte),    ROW(SignShortIntLe), ROW(SignShortIntBe),
                                         ROW(SignInt24Le), ROW(SignInt24Be), ROW(SignInt32Le),    ROW(SignInt32Be),
                                         ROW(FloatLe),     ROW(FloatBe)};
#undef ROW

// kWidth gives the bytes per sample for each format number.
const int kWidth[10] = {1, 1, 2, 2, 3, 3, 4, 4, 4, 4};

struct Sse2Form
{
    int from, to;
    AudioConvertFunc sse2;
};
// Lists each SSE2 form by source and destination format number. Every one of them outputs an 8- or
// 16-bit format.
const Sse2Form kSse2[] = {
    {0, 2, AudioConvert_UnsignByte_SignShortIntLeSse2}, {1, 2, AudioConvert_SignByte_SignShortIntLeSse2},
    {3, 2, AudioConvert_SignShortIntBe_SignShortIntLeSse2}, {6, 2, AudioConvert_SignInt32Le_SignShortIntLeSse2},
    {7, 2, AudioConvert_SignInt32Be_SignShortIntLeSse2}, {8, 2, AudioConvert_FloatLe_SignShortIntLeSse2},
    {9, 2, AudioConvert_FloatBe_SignShortIntLeSse2},     {0, 3, AudioConvert_UnsignByte_SignShortIntBeSse2},
    {1, 3, AudioConvert_SignByte_SignShortIntBeSse2},     {8, 3, AudioConvert_FloatLe_SignShortIntBeSse2},
    {9, 3, AudioConvert_FloatBe_SignShortIntBeSse2},     {1, 0, AudioConvert_SignByte_UnsignByteSse2},
    {2, 0, AudioConvert_SignShortIntLe_UnsignByteSse2},  {8, 0, AudioConvert_FloatLe_UnsignByteSse2},
    {9, 0, AudioConvert_FloatBe_UnsignByteSse2},         {8, 1, AudioConvert_FloatLe_SignByteSse2},
    {9, 1, AudioConvert_FloatBe_SignByteSse2},
};

// Sample bytes written independently of the library: value v of format f.
std::vector<uint8_t> Encode(int f, int64_t v)
{
    // Unsigned bytes are stored offset by 128, and the others as two's complement with the low
    // byte first unless the format is BE (3, 5, 7). Encode(3, 18432) gives {0x48, 0x00}.
    const int w = kWidth[f];
    const bool be = f == 3 || f == 5 || f == 7;
    if (f == 0)
        return {uint8_t(v + 128)};
    std::vector<uint8_t> b(w);
    for (int i = 0; i < w; ++i)
        b[be ? w - 1 - i : i] = uint8_t(uint64_t(v) >> (8 * i));
    return b;
}

std::vector<uint8_t> EncodeFloat(int f, float x)
{
    uint8_t b[4];
    // The bytes memcpy gives are taken as the LE form, and format 9 reverses them.
    std::memcpy(b, &x, 4);
    if (f == 9)
        return {b[3], b[2], b[1], b[0]};
    return {b[0], b[1], b[2], b[3]};
}

// Runs a converter on the given source bytes into a destination followed by
// guard bytes, which must survive.
// Both buffers start misalign bytes past an allocation's start.
std::vector<uint8_t> Convert(AudioConvertFunc fn, const std::vector<uint8_t> &src, int to, int count,
                             int misalign = 0)
{
    std::vector<uint8_t> in(misalign + src.size());
    std::copy(src.begin(), src.end(), in.begin() + misalign);
    // A negative count is sized as zero, so the buffer holds only the guard bytes, and the
    // returned vector leaves out both the offset and the guards.
    std::vector<uint8_t> dst(misalign + size_t(std::max(count, 0)) * kWidth[to] + 16, 0xA5);
    fn(in.data() + misalign, dst.data() + misalign, count);
    for (size_t i = dst.size() - 16; i < dst.size(); ++i)
        EXPECT_EQ(dst[i], 0xA5) << "guard byte " << i << " overwritten";
    return std::vector<uint8_t>(dst.begin() + misalign, dst.end() - 16);
}

int64_t FullScale(int f)
{
    // 2^(8w-1): 128 for 8-bit, 32768 for 16-bit and 2^31 for 32-bit.
    return int64_t(1) << (8 * kWidth[f] - 1);
}

} // namespace

TEST(AudioConvertFormats, IntegerRuleKeepsMostSignificantBytes)
{
    struct Case
    {
        const char *name;
        int from, to;
        std::vector<uint8_t> in, out;
    };
    // 16-bit -1 keeps its top byte 0xFF, which is -1 and becomes 127 unsigned. Unsigned 200 is
    // signed 72, and 72<<8 = 18432. The top byte 0x44 of a 32-bit sample plus 128 gives 0xC4.
    const Case cases[] = {
        {"16 to u8: -32768", 2, 0, Encode(2, -32768), {0}},
        {"16 to u8: -1", 2, 0, Encode(2, -1), {127}},
        {"16 to u8: 0", 2, 0, Encode(2, 0), {128}},
        {"16 to u8: 32767", 2, 0, Encode(2, 32767), {255}},
        {"u8 200 to 16", 0, 2, {200}, Encode(2, 18432)},
        {"u8 200 to 16 BE", 0, 3, {200}, {72, 0}},
        {"24 LE to u8: 00 00 80", 4, 0, {0x00, 0x00, 0x80}, {0}},
        {"24 LE to u8: FF FF 7F", 4, 0, {0xFF, 0xFF, 0x7F}, {255}},
        {"32 LE to u8 takes the fourth byte", 6, 0, {0x11, 0x22, 0x33, 0x44}, {0xC4}},
        {"24 to 16 keeps two top bytes", 4, 2, {0x12, 0x34, 0x56}, {0x34, 0x56}},
        {"32 to 24 keeps three top bytes", 6, 4, {0x12, 0x34, 0x56, 0x78}, {0x34, 0x56, 0x78}},
        {"negative 24 to 16 shifts arithmetically", 4, 2, Encode(4, -1), Encode(2, -1)},
        {"8 signed to 32 BE appends zero bytes", 1, 7, {0x81}, {0x81, 0, 0, 0}},
        {"16 LE to BE swaps", 2, 3, {0x01, 0x02}, {0x02, 0x01}},
        {"32 LE to BE swaps", 6, 7, {0x04, 0x03, 0x02, 0x01}, {0x01, 0x02, 0x03, 0x04}},
        {"24 BE to LE swaps", 5, 4, {0x01, 0x02, 0x03}, {0x03, 0x02, 0x01}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Convert(kCells[c.from][c.to], c.in, c.to, 1), c.out);
    }
}

TEST(AudioConvertFormats, EveryEightAndSixteenBitValueFollowsItsRule)
{
    for (int from = 0; from < 4; ++from) {
        const int64_t fs = FullScale(from);
        std::vector<uint8_t> src;
        for (int64_t v = -fs; v < fs; ++v) {
            const std::vector<uint8_t> b = Encode(from, v);
            src.insert(src.end(), b.begin(), b.end());
        }
        const int count = int(2 * fs);
        for (int to = 0; to < 10; ++to) {
            SCOPED_TRACE(testing::Message() << from << " -> " << to);
            std::vector<uint8_t> want;
            for (int64_t v = -fs; v < fs; ++v) {
                std::vector<uint8_t> b;
                if (to >= 8) {
                    b = EncodeFloat(to, float(double(v) / double(fs)));
                } else {
                    // Widening multiplies by 2^shift. Narrowing floor-divides, which is the same
                    // as an arithmetic shift, so -1 stays -1. A float target gets v/fs.
                    const int shift = 8 * (kWidth[to] - kWidth[from]);
                    const int64_t r = shift >= 0 ? v * (int64_t(1) << shift)
                                                 : int64_t(std::floor(double(v) / double(int64_t(1) << -shift)));
                    b = Encode(to, r);
                }
                want.insert(want.end(), b.begin(), b.end());
            }
            ASSERT_EQ(Convert(kCells[from][to], src, to, count), want);
        }
    }
}

TEST(AudioConvertFormats, SixteenBitThroughFloatAndBackIsExact)
{
    std::vector<int16_t> in(65536), back(65536);
    for (int i = 0; i < 65536; ++i)
        in[i] = int16_t(i - 32768);
    std::vector<float> f(65536);
    AudioConvert_SignShortIntLe_FloatLe(in.data(), f.data(), 65536);
    AudioConvert_FloatLe_SignShortIntLe(f.data(), back.data(), 65536);
    EXPECT_EQ(back, in);
    // -32768 maps to -1.0 and 32767 to 32767/32768 = 0.999969482421875, and both come back
    // exactly.
    EXPECT_EQ(f[0], -1.0f);
    EXPECT_EQ(f[65535], 0.999969482421875f);
}

TEST(AudioConvertFormats, IntegerToFloatScales)
{
    struct Case
    {
        const char *name;
        int from;
        int64_t v;
        float want;
    };
    // Near 2^31 floats are 128 apart. INT32_MAX-63 = 2^31-64 is a tie that rounds to the even
    // 2^31, giving 1.0, while 2^31-65 rounds down to 2^31-128, giving 1 - 2^-24.
    const Case cases[] = {
        {"u8 0", 0, -128, -1.0f},
        {"u8 255", 0, 127, 0.9921875f},
        {"24 min", 4, -8388608, -1.0f},
        {"24 max", 5, 8388607, 8388607.0f / 8388608.0f},
        {"32 min", 6, INT32_MIN, -1.0f},
        {"32 max rounds to 1.0", 7, INT32_MAX, 1.0f},
        {"32 max - 63 rounds to 1.0", 6, INT32_MAX - 63, 1.0f},
        {"32 max - 64 rounds down", 6, INT32_MAX - 64, 1.0f - 1.0f / 16777216.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int to : {8, 9})
            EXPECT_EQ(Convert(kCells[c.from][to], Encode(c.from, c.v), to, 1), EncodeFloat(to, c.want));
    }
}

TEST(AudioConvertFormats, FloatToIntegerClampsAndTruncates)
{
    struct Case
    {
        float in;
        int64_t want[8]; // for destinations 0..7, as signed values (u8 as byte - 128)
    };
    // Values outside -1..1 clamp to the destination's limits, and others truncate toward zero:
    // -0.3*32768 = -9830.4 gives -9830.
    const Case cases[] = {
        {1.0f, {127, 127, 32767, 32767, 8388607, 8388607, 2147483647, 2147483647}},
        {-1.0f, {-128, -128, -32768, -32768, -8388608, -8388608, -2147483647, -2147483647LL - 1}},
        {2.0f, {127, 127, 32767, 32767, 8388607, 8388607, 2147483647, 2147483647}},
        {-2.0f, {-128, -128, -32768, -32768, -8388608, -8388608, -2147483647LL - 1, -2147483647LL - 1}},
        {0.5f, {64, 64, 16384, 16384, 4194304, 4194304, 1073741823, 1073741824}},
        {0.99999f, {127, 127, 32767, 32767, 8388524, 8388524, 2147462143, 2147462144}},
        {0.0f, {0, 0, 0, 0, 0, 0, 0, 0}},
        {-0.3f, {-39, -38, -9830, -9830, -2516582, -2516582, -644245119, -644245120}},
    };
    for (const Case &c : cases) {
        for (int from : {8, 9}) {
            for (int to = 0; to < 8; ++to) {
                SCOPED_TRACE(testing::Message() << c.in << " " << from << " -> " << to);
                EXPECT_EQ(Convert(kCells[from][to], EncodeFloat(from, c.in), to, 1), Encode(to, c.want[to]));
            }
        }
    }
}

TEST(AudioConvertFormats, CopyAndFloatSwapMoveBitsUnchanged)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    uint32_t payloadNan = 0x7FA12345; // a NaN with a payload
    float odd;
    std::memcpy(&odd, &payloadNan, 4);
    // A NaN with a payload, -0.0 and a large value must pass through a byte swap or a copy bit for
    // bit.
    for (float x : {nan, odd, -0.0f, 1e30f}) {
        const std::vector<uint8_t> le = EncodeFloat(8, x), be = EncodeFloat(9, x);
        EXPECT_EQ(Convert(AudioConvert_FloatLe_FloatBe, le, 9, 1), be);
        EXPECT_EQ(Convert(AudioConvert_FloatBe_FloatLe, be, 8, 1), le);
        EXPECT_EQ(Convert(AudioConvert_FloatLe_FloatLe, le, 8, 1), le);
    }
    for (int f = 0; f < 8; ++f) {
        SCOPED_TRACE(f);
        std::vector<uint8_t> bytes(size_t(kWidth[f]) * 3);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(0x31 * (i + 1));
        EXPECT_EQ(Convert(kCells[f][f], bytes, f, 3), bytes);
    }
}

TEST(AudioConvertFormats, CountOfZeroOrLessWritesNothing)
{
    std::vector<uint8_t> src(64, 0x33);
    for (int from = 0; from < 10; ++from)
        for (int to = 0; to < 10; ++to)
            for (int count : {0, -1, -100}) {
                SCOPED_TRACE(testing::Message() << from << " -> " << to << " count " << count);
                // A count of zero or less must leave every guard byte untouched, and Convert
                // checks this itself.
                Convert(kCells[from][to], src, to, count); // the guard checks
            }
    for (const Sse2Form &f : kSse2)
        for (int count : {0, -1, -17})
            Convert(f.sse2, src, f.to, count);
    // AudioConvert_Null is expected to leave the buffer as it was.
    AudioConvert_Null(src.data(), src.data(), 64);
    EXPECT_EQ(src, std::vector<uint8_t>(64, 0x33));
}

TEST(AudioConvertFormats, Sse2FormsEqualTheirScalarTwin)
{
    if (!SSE2Support())
        GTEST_SKIP() << "no SSE2";
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> inRange(-2.0f, 2.0f);
    for (const Sse2Form &f : kSse2) {
        SCOPED_TRACE(testing::Message() << f.from << " -> " << f.to);
        // Sources: every 8- or 16-bit value, random 32-bit integers, floats
        // in -2..2 with the exact edges mixed in.
        std::vector<uint8_t> src;
        if (kWidth[f.from] <= 2) {
            const int64_t fs = FullScale(f.from);
            for (int64_t v = -fs; v < fs; ++v) {
                const auto b = Encode(f.from, v);
                src.insert(src.end(), b.begin(), b.end());
            }
        } else if (f.from < 8) {
            for (int i = 0; i < 4096; ++i) {
                const auto b = Encode(f.from, int32_t(rng()));
                src.insert(src.end(), b.begin(), b.end());
            }
        } else {
            const float edges[] = {-2.0f, -1.0f, -0.0f, 0.0f, 1.0f, 2.0f, 0.99999f, -1.00001f, 1.0f / 65536};
            for (int i = 0; i < 4096; ++i) {
                const auto b = EncodeFloat(f.from, i < 9 ? edges[i] : inRange(rng));
                src.insert(src.end(), b.begin(), b.end());
            }
        }
        const int total = int(src.size()) / kWidth[f.from];
        // The whole source is compared in one call first, so the SSE2 block path runs over every
        // 8- or 16-bit value.
        ASSERT_EQ(Convert(f.sse2, src, f.to, total), Convert(kCells[f.from][f.to], src, f.to, total));
        // Block part, tail and both, from an unaligned start.
        for (int count = 1; count <= 40; ++count)
            for (int misalign : {0, 1, 3}) {
                SCOPED_TRACE(testing::Message() << "count " << count << " misalign " << misalign);
                // The run starts at sample 7. Counts from 1 to 40 with offsets of 0, 1 and 3 bytes
                // cover a tail alone, whole blocks and both, from unaligned addresses.
                const std::vector<uint8_t> part(src.begin() + 7 * kWidth[f.from],
                                                src.begin() + (7 + count) * kWidth[f.from]);
                ASSERT_EQ(Convert(f.sse2, part, f.to, count, misalign),
                          Convert(kCells[f.from][f.to], part, f.to, count));
            }
    }
}

TEST(AudioConvertFormats, BestPicksTheFormByTheProcessorTest)
{
    // Far out of range the forms part ways: the scalar one saturates, the
    // SSE2 one gives the most negative value.
    // Four samples: one SSE2 block.
    std::vector<uint8_t> big;
    std::vector<uint8_t> saturated, negative;
    for (int i = 0; i < 4; ++i) {
        const auto f = EncodeFloat(8, 1e6f), hi = Encode(2, 32767), lo = Encode(2, -32768);
        big.insert(big.end(), f.begin(), f.end());
        saturated.insert(saturated.end(), hi.begin(), hi.end());
        negative.insert(negative.end(), lo.begin(), lo.end());
    }
    // With the generic switch on, the Best form must act like the scalar form and saturate 1e6 to
    // 32767. It is turned off before the SSE2 check.
    ForceGenericImageForms(1);
    EXPECT_EQ(Convert(AudioConvert_FloatLe_SignShortIntLe_Best, big, 2, 4), saturated);
    ForceGenericImageForms(0);
    if (SSE2Support()) {
        EXPECT_EQ(Convert(AudioConvert_FloatLe_SignShortIntLe_Best, big, 2, 4), negative);
    }
}
