/*
 * Checks the conversions between 8-bit BT.709 gamma codes and linear values from 0 to 32767
 * against the transfer function worked in double precision. Each conversion handles count pixels
 * of three channels; a pad of 1 adds one skipped byte after each 8-bit triple, while the linear
 * side stays packed. The tests cover every linear value, every code's round trip, clamping of
 * negative input, and that skipped bytes and a zero or negative count leave memory alone.
 */
#include "ImageProcessing/Gamma.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// The BT.709 transfer function and its inverse, straight from their definition.
double ToLinear(double v)
{
    return v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1 / 0.45);
}

double ToGamma(double l)
{
    return l < 0.018 ? 4.5 * l : 1.099 * std::pow(l, 0.45) - 0.099;
}

int ExpectedLinear(int code)
{
    // Scales to 0..32767 and rounds halves up; code 1 gives 32767 * (1/255)/4.5 = 28.56, so 29.
    return static_cast<int>(std::floor(32767 * ToLinear(code / 255.0) + 0.5));
}

int ExpectedCode(int d)
{
    // Converts the middle of linear step d, then rounds and clamps; d = 14 gives about 0.508, so
    // 1, and d = 13 about 0.473, so 0.
    const double c = std::floor(255 * ToGamma((d + 0.5) / 32767) + 0.5);
    return c < 0 ? 0 : (c > 255 ? 255 : static_cast<int>(c));
}

int CodeOf(short d)
{
    // Puts the same value in all three channels with no pad and reads back the first.
    const short px[3] = {d, d, d};
    std::uint8_t out[3] = {};
    LinearInt16x3ToBTGamma8x3Pad(out, 0, px, 1);
    return out[0];
}

TEST(Gamma, ToLinearFollowsTheInverseTransferFunction)
{
    std::uint8_t codes[256 * 3];
    for (int v = 0; v < 256; ++v)
        codes[v * 3] = codes[v * 3 + 1] = codes[v * 3 + 2] = static_cast<std::uint8_t>(v);
    std::vector<short> lin(256 * 3);
    BTGamma8x3PadToLinearInt16x3(lin.data(), codes, 0, 256);
    for (int v = 0; v < 256; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(ExpectedLinear(v), lin[v * 3]);
        EXPECT_EQ(lin[v * 3], lin[v * 3 + 1]);
        EXPECT_EQ(lin[v * 3], lin[v * 3 + 2]);
    }
    EXPECT_EQ(0, lin[0]);
    EXPECT_EQ(29, lin[3]);
    EXPECT_EQ(32767, lin[255 * 3]);
}

TEST(Gamma, EveryLinearValueGivesTheTransferFunctionsCode)
{
    int mismatches = 0;
    // Stops after ten mismatches to keep the failure output short.
    for (int d = 0; d <= 32767 && mismatches < 10; ++d)
        if (CodeOf(static_cast<short>(d)) != ExpectedCode(d)) {
            ADD_FAILURE() << "linear " << d << ": code " << CodeOf(static_cast<short>(d)) << ", expected "
                          << ExpectedCode(d);
            ++mismatches;
        }
    EXPECT_EQ(1, CodeOf(14));
    EXPECT_EQ(0, CodeOf(13));
    EXPECT_EQ(255, CodeOf(32767));
}

TEST(Gamma, EveryCodeSurvivesTheRoundTrip)
{
    for (int v = 0; v < 256; ++v) {
        // The fixed 0 and 255 in the other channels show that channels do not leak into each
        // other.
        const std::uint8_t px[3] = {static_cast<std::uint8_t>(v), 0, 255};
        short lin[3];
        BTGamma8x3PadToLinearInt16x3(lin, px, 0, 1);
        std::uint8_t back[3] = {};
        LinearInt16x3ToBTGamma8x3Pad(back, 0, lin, 1);
        EXPECT_EQ(v, back[0]);
        EXPECT_EQ(0, back[1]);
        EXPECT_EQ(255, back[2]);
    }
}

TEST(Gamma, NegativeLinearValuesClampToBlack)
{
    EXPECT_EQ(0, CodeOf(-1));
    EXPECT_EQ(0, CodeOf(-32768));
}

TEST(Gamma, ExtraBytesAreNeitherReadNorWritten)
{
    // Three 32-bit pixels; the fourth bytes are markers that must survive.
    std::uint8_t src[12] = {10, 20, 30, 0xEE, 40, 50, 60, 0xDD, 70, 80, 90, 0xCC};
    short lin[9 + 3];
    for (short &v : lin)
        v = -7;
    // With pad 1 each pixel takes four source bytes and the fourth is skipped, so lin[3] comes
    // from byte 4 and lin[8] from byte 10.
    BTGamma8x3PadToLinearInt16x3(lin, src, 1, 3);
    EXPECT_EQ(ExpectedLinear(40), lin[3]);
    EXPECT_EQ(ExpectedLinear(90), lin[8]);
    EXPECT_EQ(-7, lin[9]) << "nothing written past count triples";

    std::uint8_t dst[12 + 4];
    for (std::uint8_t &b : dst)
        b = 0xA5;
    // Written back with a 4-byte stride, the codes come out exact while each fourth byte and the
    // last four bytes keep 0xA5.
    LinearInt16x3ToBTGamma8x3Pad(dst, 1, lin, 3);
    const std::uint8_t want[16] = {10, 20, 30, 0xA5, 40, 50, 60, 0xA5, 70, 80, 90, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(want[i], dst[i]) << "byte " << i;
}

TEST(Gamma, ZeroOrNegativeCountDoesNothing)
{
    const std::uint8_t src[3] = {1, 2, 3};
    short lin[3] = {-7, -7, -7};
    // Counts of 0 and -1 leave the buffer unchanged.
    BTGamma8x3PadToLinearInt16x3(lin, src, 0, 0);
    BTGamma8x3PadToLinearInt16x3(lin, src, 0, -1);
    EXPECT_EQ(-7, lin[0]);
    std::uint8_t dst[3] = {9, 9, 9};
    LinearInt16x3ToBTGamma8x3Pad(dst, 0, lin, 0);
    LinearInt16x3ToBTGamma8x3Pad(dst, 0, lin, -2);
    EXPECT_EQ(9, dst[0]);
}

} // namespace
