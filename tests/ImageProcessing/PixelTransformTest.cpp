/*
 * Checks the in-place 3x3 colour transforms for 24-bit and 32-bit pixel rows: the floating-point
 * generic functions, the fixed-point SSE2 classes, and the CPixelTransform objects that use one or
 * the other. Picture makes rows of varied bytes with guard bytes after each row. VectorModel,
 * TailModel and GenericModel write out, per pixel, the arithmetic each form should use, and
 * ExpectPixels compares every byte, picking the model by column and requiring alpha and guards
 * unchanged. Matrices are CMatrix3x3<double>, whose entry in row b, column a weights input
 * component a in output component b.
 */
#include "ImageProcessing/PixelTransform.h"

#include "ImageProcessing/CpuFeatures.h"
#include "ImageProcessing/ImageLibraryLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using M = CMatrix3x3<double>;

constexpr std::uint8_t kGuard = 0xA5;
constexpr int kPad = 7;

M Identity(double s = 1.0)
{
    return M{s, 0, 0, 0, s, 0, 0, 0, s};
}

// Saturation gain s around BT.601 luma: x_ab = (1 - s) * K_a + s * [a == b].
M Saturation(double s)
{
    // Weights in byte order, blue first. With s = 0 each output is 0.114 B + 0.587 G + 0.299 R,
    // the same for all three; s = 1 gives the identity.
    const double k[3] = {0.114, 0.587, 0.299};
    double e[3][3]; // e[b][a]
    for (int b = 0; b < 3; ++b)
        for (int a = 0; a < 3; ++a)
            e[b][a] = (1 - s) * k[a] + (a == b ? s : 0);
    return M{e[0][0], e[0][1], e[0][2], e[1][0], e[1][1], e[1][2], e[2][0], e[2][1], e[2][2]};
}

// Entry weighting input a in output b.
double At(const M &m, int a, int b)
{
    // Reads the nine entries as consecutive doubles starting at x00, with row b holding the
    // weights for output b.
    const double *e = &m.x00;
    return e[b * 3 + a];
}

struct MatrixCase {
    const char *name;
    M m;
};

// Matrices every form must handle (all within the fixed-point range).
const MatrixCase kMatrices[] = {
    {"double", Identity(2.0)},
    {"half", Identity(0.5)},
    {"swap red and blue", M{0, 0, 1, 0, 1, 0, 1, 0, 0}},
    {"saturation 1.6", Saturation(1.6)},
    {"grey", Saturation(0.0)},
    {"negative weights", M{0.9, -0.3, 0.45, 0.1, 1.2, -0.7, -0.25, 0.33, 0.8}},
    {"largest entries", M{7.9998, -7.9998, 0.5, -8 + 1e-9, 7.5, -3, 0.001, 2.2, -7.9}},
};

// A picture with kPad guard bytes after each row and varied bytes including 0
// and 255.
struct Picture {
    int width, height, bpp;
    long rowBytes;
    std::vector<std::uint8_t> bytes;

    // rowBytes leaves kPad guard bytes after each row's w * b pixel bytes. The whole buffer starts
    // as kGuard and only pixel bytes are overwritten.
    Picture(int w, int h, int b, unsigned seed) : width(w), height(h), bpp(b), rowBytes(w * b + kPad)
    {
        bytes.assign(static_cast<size_t>(rowBytes) * h, kGuard);
        unsigned s = seed * 747796405u + 1;
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < w * b; ++i) {
                s = s * 1664525u + 1013904223u;
                const unsigned r = s >> 24;
                // The top byte r of each step maps r < 16 to 0 and r > 240 to 255, so both
                // clamping ends appear often.
                bytes[y * rowBytes + i] = static_cast<std::uint8_t>(r < 16 ? 0 : (r > 240 ? 255 : r));
            }
    }
    std::uint8_t *data() { return bytes.data(); }
    const std::uint8_t *px(int x, int y) const { return bytes.data() + y * rowBytes + x * bpp; }
    // True when every byte between the pixels and the end of each row still holds kGuard.
    bool GuardsIntact() const
    {
        for (int y = 0; y < height; ++y)
            for (long i = width * bpp; i < rowBytes; ++i)
                if (bytes[y * rowBytes + i] != kGuard)
                    return false;
        return true;
    }
};

// --- the arithmetic of each form, written out per pixel ---

int Fixed(double x)
{
    // Twelve fraction bits: 0.5 becomes 2048 and 7.9998 becomes 32767, while 8.0 would give 32768,
    // one past what a signed 16-bit weight holds.
    return static_cast<int>(std::round(x * 4096));
}

int Clamp255(long v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int>(v));
}

int Sat16(int v)
{
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
}

// Vector path: each product truncated (signed high half of 128 * v * c),
// saturating sums diagonal, next, after next, then >> 3.
int VectorModel(const M &m, const std::uint8_t *in, int b)
{
    // 128 * in * c >> 16 is in * c / 512 floored, and the later >> 3 makes the total scale 1/4096.
    // Input 255 at weight 2048 gives 1020, then 127.
    auto term = [&](int a) { return (128 * in[a] * Fixed(At(m, a, b))) >> 16; };
    const int sum = Sat16(Sat16(term(b) + term((b + 1) % 3)) + term((b + 2) % 3));
    // The shift floors negative sums, which Clamp255 then turns into 0.
    return Clamp255(sum >> 3);
}

// One-by-one path: exact sum, divided with truncation toward zero.
int TailModel(const M &m, const std::uint8_t *in, int b)
{
    long sum = 0;
    for (int a = 0; a < 3; ++a)
        sum += static_cast<long>(Fixed(At(m, a, b))) * in[a];
    // For 255 at weight 2048 the sum is 522240, and 522240 / 4096 gives 127, truncating 127.5.
    return Clamp255(sum / 4096);
}

// Floating-point form: single-precision sum, rounded half up.
int GenericModel(const M &m, const std::uint8_t *in, int b)
{
    const float s = static_cast<float>(At(m, 0, b)) * in[0] + static_cast<float>(At(m, 1, b)) * in[1]
                  + static_cast<float>(At(m, 2, b)) * in[2];
    // Adding 0.5 and truncating after the clamp at 0 rounds half up, so 127.5 gives 128. fmax
    // returns 0 for a NaN sum, so a NaN entry gives 0.
    return static_cast<int>(std::fmin(std::fmax(static_cast<double>(s) + 0.5, 0.0), 255.0));
}

using Model = int (*)(const M &, const std::uint8_t *, int);

// Compares every pixel of out (transformed from in) with the model chosen per
// column; alpha must be unchanged and guards intact.
void ExpectPixels(const M &m, const Picture &in, const Picture &out, int vectorPixels, Model vector, Model tail)
{
    // Once five mismatches are reported the column loop ends for every later row too, keeping the
    // log short.
    int failures = 0;
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width && failures < 5; ++x)
            for (int b = 0; b < in.bpp; ++b) {
                // Byte 3 exists only for 32-bit pixels and must equal the input.
                const int want = b == 3 ? in.px(x, y)[3] : (x < vectorPixels ? vector : tail)(m, in.px(x, y), b);
                if (out.px(x, y)[b] != want) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " component " << b << ": " << int(out.px(x, y)[b])
                                  << " expected " << want;
                    ++failures;
                }
            }
    EXPECT_TRUE(out.GuardsIntact());
}

// The nine coefficients as floats in row order, the form the generic functions take.
std::vector<float> AsFloats(const M &m)
{
    const double *e = &m.x00;
    return std::vector<float>(e, e + 9);
}

// The floating-point form must match GenericModel at every column of every width from 1 to 40.
TEST(PixelTransformGeneric, RoundsHalfUpAndClampsEveryWidth)
{
    for (const MatrixCase &c : kMatrices) {
        SCOPED_TRACE(c.name);
        const std::vector<float> coeffs = AsFloats(c.m);
        for (int bpp : {3, 4}) {
            for (int w = 1; w <= 40; ++w) {
                SCOPED_TRACE(testing::Message() << bpp * 8 << " bit, width " << w);
                const Picture in(w, 2, bpp, w);
                Picture out = in;
                (bpp == 3 ? PixelTransformBgr24_Generic : PixelTransformBgra32_Generic)(coeffs.data(), out.data(),
                                                                                        w, 2, out.rowBytes);
                ExpectPixels(c.m, in, out, w, GenericModel, GenericModel);
            }
        }
    }
}

TEST(PixelTransformGeneric, EdgeSums)
{
    struct Case {
        const char *name;
        M m;
        std::uint8_t in[3];
        int out0;
    };
    // Sums for output 0: 0.5 * 255 = 127.5 rounds up to 128, 7 - 10 = -3 clamps to 0, 150 + 150 =
    // 300 clamps to 255, and 1e6 * 1 is held by the floats and clamps to 255.
    const Case cases[] = {
        {"127.5 rounds up", M{0.5, 0, 0, 0, 1, 0, 0, 0, 1}, {255, 0, 0}, 128},
        {"-3 clamps to 0", M{1, -1, 0, 0, 1, 0, 0, 0, 1}, {7, 10, 0}, 0},
        {"300 clamps to 255", M{1, 1, 0, 0, 1, 0, 0, 0, 1}, {150, 150, 0}, 255},
        {"entry far beyond the fixed-point range", M{1e6, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 2, 3}, 255},
        {"NaN entry gives 0", M{std::numeric_limits<double>::quiet_NaN(), 0, 0, 0, 1, 0, 0, 0, 1}, {1, 2, 3}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> coeffs = AsFloats(c.m);
        // One BGRA pixel with alpha 77 and a row of 4 bytes.
        std::uint8_t px[4] = {c.in[0], c.in[1], c.in[2], 77};
        PixelTransformBgra32_Generic(coeffs.data(), px, 1, 1, 4);
        EXPECT_EQ(c.out0, px[0]);
        EXPECT_EQ(77, px[3]) << "alpha untouched";
    }
}

// The 24-bit class takes w / 16 * 16 pixels through the vector path and the 32-bit class w / 4 *
// 4. For width 37 that is 32 and 36 pixels, and the remaining pixels follow TailModel.
TEST(PixelTransformSse2, VectorPathThenOneByOneEveryWidth)
{
    if (!SSE2Support())
        GTEST_SKIP() << "no SSE2";
    for (const MatrixCase &c : kMatrices) {
        SCOPED_TRACE(c.name);
        const CLinearTransformBgr24_SSE2 t24(c.m);
        const CLinearTransformBgra32_SSE2 t32(c.m);
        for (int w = 1; w <= 40; ++w) {
            SCOPED_TRACE(testing::Message() << "width " << w);
            // Different seeds give the two depths different bytes; each of the three rows is
            // expected to begin on the vector path.
            const Picture in24(w, 3, 3, w), in32(w, 3, 4, w + 100);
            Picture out24 = in24, out32 = in32;
            t24.Transform(out24.data(), w, 3, out24.rowBytes);
            t32.Transform(out32.data(), w, 3, out32.rowBytes);
            ExpectPixels(c.m, in24, out24, w / 16 * 16, VectorModel, TailModel);
            ExpectPixels(c.m, in32, out32, w / 4 * 4, VectorModel, TailModel);
        }
    }
}

TEST(PixelTransformSse2, DoubleIdentitySaturatesAndKeepsAlpha)
{
    if (!SSE2Support())
        GTEST_SKIP() << "no SSE2";
    // Weight 2 is 8192 in fixed point, so 100 becomes 200 and 200 becomes 400, which saturates to
    // 255, on both paths.
    const CLinearTransformBgra32_SSE2 t(Identity(2.0));
    // Seven pixels: four on the vector path, three one by one.
    std::uint8_t row[7 * 4];
    for (int i = 0; i < 7; ++i) {
        row[i * 4 + 0] = 100;
        row[i * 4 + 1] = 200;
        row[i * 4 + 2] = 0;
        row[i * 4 + 3] = static_cast<std::uint8_t>(250 - i);
    }
    t.Transform(row, 7, 1, sizeof row);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(200, row[i * 4 + 0]);
        EXPECT_EQ(255, row[i * 4 + 1]);
        EXPECT_EQ(0, row[i * 4 + 2]);
        EXPECT_EQ(250 - i, row[i * 4 + 3]);
    }
}

// Across 37 pixels (32 on the vector path, 5 one by one), no byte of the fixed-point result may
// differ from the floating-point one by more than 2. The guard bytes are equal on both sides.
TEST(PixelTransformSse2, StaysWithinTwoOfTheFloatingPointForm)
{
    if (!SSE2Support())
        GTEST_SKIP() << "no SSE2";
    for (const MatrixCase &c : kMatrices) {
        SCOPED_TRACE(c.name);
        const std::vector<float> coeffs = AsFloats(c.m);
        const Picture in(37, 4, 3, 99);
        Picture fixed = in, floating = in;
        CLinearTransformBgr24_SSE2(c.m).Transform(fixed.data(), 37, 4, fixed.rowBytes);
        PixelTransformBgr24_Generic(coeffs.data(), floating.data(), 37, 4, floating.rowBytes);
        int worst = 0;
        for (size_t i = 0; i < in.bytes.size(); ++i)
            worst = std::max(worst, std::abs(int(fixed.bytes[i]) - int(floating.bytes[i])));
        EXPECT_LE(worst, 2);
    }
}

// Entry 8 is 32768 in fixed point. With assertions the SSE2 constructors must abort with a message
// containing "fabs"; without them the coefficient saturates to 32767.
TEST(PixelTransformSse2, EntryOfEightIsAProgrammingError)
{
    const M eight = Identity(8.0);
#ifdef NDEBUG
    if (!SSE2Support())
        GTEST_SKIP() << "no SSE2";
    // Without assertions the coefficient saturates instead of wrapping round
    // to a negative weight.
    std::uint8_t px[3] = {100, 0, 1};
    // One pixel goes one by one: 32767 / 4096 truncates to 7 for red input 1, and 100 * 32767 /
    // 4096 = 799 clamps to 255. A weight wrapped to -32768 would have given 0.
    CLinearTransformBgr24_SSE2(eight).Transform(px, 1, 1, 3);
    EXPECT_EQ(255, px[0]);
    EXPECT_EQ(7, px[2]);
#else
    EXPECT_DEATH(CLinearTransformBgr24_SSE2{eight}, "fabs");
    EXPECT_DEATH(CLinearTransformBgra32_SSE2{eight}, "fabs");
#endif
}

// --- the objects the colour correction holds ---

template <typename T>
void ExpectNoOp(T &t, int bpp)
{
    // A nine-pixel, three-row picture whose bytes, guards included, must come back unchanged.
    const Picture in(9, 3, bpp, 5);
    Picture out = in;
    t.Transform(out.data(), 9, 3, out.rowBytes);
    EXPECT_EQ(in.bytes, out.bytes);
}

TEST(CPixelTransform, NearIdentityLeavesFramesUntouched)
{
    // Entries within this distance of the identity count as no change, and a distance of exactly
    // 1/256 still counts as within.
    const double bound = 1.0 / 256;
    struct Case {
        const char *name;
        M m;
        bool runs;
    };
    const Case cases[] = {
        {"identity", Identity(), false},
        {"within 1/256", M{1.0039, -0.0039, 0, 0, 1, 0.002, 0, 0, 0.9962}, false},
        {"the bound itself", M{1 + bound, bound, -bound, bound, 1 - bound, bound, -bound, bound, 1}, false},
        {"one entry just past the bound", M{1, -bound - 0.0001, 0, 0, 1, 0, 0, 0, 1}, true},
        {"diagonal just past the bound", M{1, 0, 0, 0, 1 - bound - 0.0001, 0, 0, 0, 1}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CPixelTransformBgr24 t24(c.m);
        // Default construction followed by SetMatrix must behave like construction with the
        // matrix.
        CPixelTransformBgra32 t32;
        t32.SetMatrix(c.m);
        if (!c.runs) {
            ExpectNoOp(t24, 3);
            ExpectNoOp(t32, 4);
            continue;
        }
        // Green 255 meets the entry that moved: blue or green falls by one.
        std::uint8_t px[4] = {100, 255, 0, 9};
        // A weight of -0.00400625 on green makes blue about 100 - 1.02 = 98.98, and 0.99599375 on
        // the diagonal makes green about 253.98. The floating-point and one-by-one forms give 99
        // and 254.
        t32.Transform(px, 1, 1, 4);
        EXPECT_TRUE(px[0] == 99 || px[1] == 254) << int(px[0]) << " " << int(px[1]);
        EXPECT_EQ(9, px[3]);
    }
    // Objects built without a matrix must also leave frames untouched.
    CPixelTransformBgr24 fresh24;
    CPixelTransformBgra32 fresh32;
    ExpectNoOp(fresh24, 3);
    ExpectNoOp(fresh32, 4);
}

// With SSE2 the objects must match the SSE2 classes byte for byte, and otherwise the generic
// functions. A width of 23 covers both the vector path and the one-by-one tail.
TEST(CPixelTransform, UsesTheImplementationChosenAtStartUp)
{
    for (const MatrixCase &c : kMatrices) {
        SCOPED_TRACE(c.name);
        const std::vector<float> coeffs = AsFloats(c.m);
        const Picture in24(23, 3, 3, 1), in32(23, 3, 4, 2);
        Picture got24 = in24, want24 = in24, got32 = in32, want32 = in32;
        CPixelTransformBgr24(c.m).Transform(got24.data(), 23, 3, got24.rowBytes);
        CPixelTransformBgra32(c.m).Transform(got32.data(), 23, 3, got32.rowBytes);
        if (SSE2Support()) {
            CLinearTransformBgr24_SSE2(c.m).Transform(want24.data(), 23, 3, want24.rowBytes);
            CLinearTransformBgra32_SSE2(c.m).Transform(want32.data(), 23, 3, want32.rowBytes);
        } else {
            PixelTransformBgr24_Generic(coeffs.data(), want24.data(), 23, 3, want24.rowBytes);
            PixelTransformBgra32_Generic(coeffs.data(), want32.data(), 23, 3, want32.rowBytes);
        }
        EXPECT_EQ(want24.bytes, got24.bytes);
        EXPECT_EQ(want32.bytes, got32.bytes);
    }
}

// Messages passed to the warning hook; the test that reads them clears them first.
std::vector<std::string> g_warnings;

void CollectWarning(const char *message)
{
    g_warnings.emplace_back(message);
}

// Regression: an entry of 8 or more from the user's colour settings stopped
// the program (or wrapped round to a negative fixed-point weight).
TEST(CPixelTransform, EntriesBeyondTheFixedPointRangeUseFloatsAndWarnOnce)
{
    g_warnings.clear();
    SetImageLibraryWarningHook(&CollectWarning);
    // Entries of 8, -9.5, 1e9 and NaN cannot be held as 16-bit weights with 12 fraction bits. Each
    // matrix must give exactly the floating-point form's bytes.
    const M extremes[] = {
        Identity(8.0),
        M{1, 0, 0, 0, -9.5, 0, 0, 0, 1},
        M{7.99995, 0, 0, 0, 1, 0, 0, 0, 1}, // rounds to 32768, one past 16 bits
        M{1, 0, 0, 0, 1, 0, 0, 0, 1e9},
        M{1, 0, 0, 0, 1, std::numeric_limits<double>::quiet_NaN(), 0, 0, 1},
    };
    for (const M &m : extremes) {
        const std::vector<float> coeffs = AsFloats(m);
        const Picture in24(21, 2, 3, 3), in32(21, 2, 4, 4);
        Picture got24 = in24, want24 = in24, got32 = in32, want32 = in32;
        // Ten objects get out-of-range matrices here, yet with SSE2 only two messages may arrive:
        // one naming each class, the first containing 8.
        CPixelTransformBgr24 t24;
        CPixelTransformBgra32 t32;
        t24.SetMatrix(m);
        t32.SetMatrix(m);
        t24.Transform(got24.data(), 21, 2, got24.rowBytes);
        t32.Transform(got32.data(), 21, 2, got32.rowBytes);
        PixelTransformBgr24_Generic(coeffs.data(), want24.data(), 21, 2, want24.rowBytes);
        PixelTransformBgra32_Generic(coeffs.data(), want32.data(), 21, 2, want32.rowBytes);
        EXPECT_EQ(want24.bytes, got24.bytes);
        EXPECT_EQ(want32.bytes, got32.bytes);
    }
    if (SSE2Support()) {
        ASSERT_EQ(2u, g_warnings.size()) << "one line per pixel format";
        EXPECT_NE(std::string::npos, g_warnings[0].find("CPixelTransformBgr24"));
        EXPECT_NE(std::string::npos, g_warnings[0].find("8"));
        EXPECT_NE(std::string::npos, g_warnings[1].find("CPixelTransformBgra32"));
    } else {
        EXPECT_TRUE(g_warnings.empty()) << "the floating-point form holds any matrix";
    }

    // A matrix back in range returns to the start-up implementation.
    CPixelTransformBgr24 t(Identity(8.0));
    // Identity(2.0) is in range, so 100 becomes 200 and 200 saturates at 255.
    t.SetMatrix(Identity(2.0));
    std::uint8_t px[3] = {100, 200, 0};
    t.Transform(px, 1, 1, 3);
    EXPECT_EQ(200, px[0]);
    EXPECT_EQ(255, px[1]);
    // Removing the hook keeps later tests from writing into g_warnings.
    SetImageLibraryWarningHook(nullptr);
}

// Zero width, zero height and negative width must all leave the buffer as it was.
TEST(CPixelTransform, EmptyPictureWritesNothing)
{
    CPixelTransformBgra32 t(Identity(2.0));
    std::uint8_t px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    t.Transform(px, 0, 2, 4);
    t.Transform(px, 2, 0, 8);
    t.Transform(px, -1, 2, 4);
    EXPECT_EQ(1, px[0]);
    EXPECT_EQ(5, px[4]);
}

} // namespace
