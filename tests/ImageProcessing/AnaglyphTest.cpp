/*
 * Tests AnaglyphFrom2Bgr, which merges a left and a right BGR picture into one. The Picture helper
 * fills whole buffers with a guard byte and writes only the three colour bytes of each pixel, so
 * GuardsIntact can show that padding and optional fourth bytes were never touched. Cases cover
 * pure colours, a pixel-by-pixel reference built from the gamma, transform and sum routines,
 * output written over a source, a negative stride for bottom-up rows, empty sizes, too-short rows
 * and concurrent calls.
 */
#include "ImageProcessing/Anaglyph.h"

#include "ImageProcessing/BufferSum.h"
#include "ImageProcessing/Gamma.h"
#include "ImageProcessing/LinearTransform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

constexpr std::uint8_t kGuard = 0xA5;
constexpr int kPad = 6;

// Rows of 3 + extra bytes per pixel with kPad guard bytes after each row.
struct Picture {
    // extra is 0 or 1 and doubles as the fourth-byte flag passed to the routine; for 5 pixels with
    // extra 1, rowBytes is 5*4+6 = 26.
    int width, height, extra;
    long rowBytes;
    std::vector<std::uint8_t> bytes;

    Picture(int w, int h, int x) : width(w), height(h), extra(x), rowBytes(w * (3 + x) + kPad)
    {
        bytes.assign(static_cast<size_t>(rowBytes) * h, kGuard);
    }
    std::uint8_t *px(int x, int y) { return bytes.data() + y * rowBytes + x * (3 + extra); }
    // Writes only the three colour bytes, leaving guard values in any fourth bytes and in the
    // padding.
    void Fill(std::uint8_t b, std::uint8_t g, std::uint8_t r)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                px(x, y)[0] = b, px(x, y)[1] = g, px(x, y)[2] = r;
    }
    void FillPattern(unsigned seed)
    {
        unsigned s = seed;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) {
                    s = s * 1664525u + 1013904223u;
                    px(x, y)[c] = static_cast<std::uint8_t>(s >> 24);
                }
    }
    bool GuardsIntact() const
    {
        for (int y = 0; y < height; ++y) {
            // First the kPad bytes past the last pixel are checked, then, only when pixels have a
            // fourth byte, each of those.
            for (long i = width * (3 + extra); i < rowBytes; ++i)
                if (bytes[y * rowBytes + i] != kGuard)
                    return false;
            for (int x = 0; x < width && extra; ++x)
                if (bytes[y * rowBytes + x * (3 + extra) + 3] != kGuard)
                    return false;
        }
        return true;
    }
};

void MakeAnaglyph(Picture &dst, Picture &left, Picture &right)
{
    // Width and height come from dst alone, so both sources must be at least as large.
    AnaglyphFrom2Bgr(dst.bytes.data(), dst.extra, static_cast<unsigned long>(dst.rowBytes), left.bytes.data(),
                     left.extra, left.rowBytes, right.bytes.data(), right.extra, right.rowBytes, dst.width,
                     dst.height);
}

TEST(AnaglyphFrom2Bgr, RedForTheLeftEyeCyanForTheRight)
{
    struct Case {
        const char *name;
        std::uint8_t left, right; // grey level of each whole picture
        std::uint8_t b, g, r;
    };
    const Case cases[] = {
        {"white left, black right: red", 255, 0, 0, 0, 255},
        {"black left, white right: cyan", 0, 255, 255, 255, 0},
        {"both black: black", 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        for (int extra : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.name << ", extra bytes " << extra);
            // The two sources always differ in pixel size, so each source's layout must be read on
            // its own terms.
            Picture left(5, 3, extra), right(5, 3, 1 - extra), dst(5, 3, extra);
            left.Fill(c.left, c.left, c.left);
            right.Fill(c.right, c.right, c.right);
            MakeAnaglyph(dst, left, right);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x) {
                    EXPECT_EQ(c.b, dst.px(x, y)[0]);
                    EXPECT_EQ(c.g, dst.px(x, y)[1]);
                    EXPECT_EQ(c.r, dst.px(x, y)[2]);
                }
            EXPECT_TRUE(dst.GuardsIntact()) << "padding or fourth byte written";
        }
    }
}

// Every pixel: both eyes to linear light, each eye's transform, the sum at
// gain 4, back to gamma codes.
TEST(AnaglyphFrom2Bgr, EveryPixelIsTheSumOfBothEyesInLinearLight)
{
    // The test expects the routine's output to match these matrices: the reference below applies
    // them and must agree on every byte.
    const std::int16_t leftEye[3][3] = {{-279, -819, -786}, {-393, -1016, -1016}, {2687, 7356, 7160}};
    const std::int16_t rightEye[3][3] = {{20218, -1524, -426}, {147, 12468, 6177}, {-115, -524, -180}};
    const CLinearTransformInt16x3 tl(leftEye), tr(rightEye);
    for (int w : {1, 7, 8, 9, 23}) {
        SCOPED_TRACE(w);
        Picture left(w, 4, 1), right(w, 4, 0), dst(w, 4, 1);
        left.FillPattern(1);
        right.FillPattern(2);
        MakeAnaglyph(dst, left, right);
        // ChosenTransform returns a pointer to the member function that applies a transform;
        // calling it through tl and tr transforms each eye's linear row in place.
        const auto transform = CLinearTransformInt16x3::ChosenTransform();
        for (int y = 0; y < 4; ++y) {
            std::vector<short> l(w * 3), r(w * 3);
            BTGamma8x3PadToLinearInt16x3(l.data(), left.px(0, y), 1, w);
            BTGamma8x3PadToLinearInt16x3(r.data(), right.px(0, y), 0, w);
            (tl.*transform)(l.data(), w);
            (tr.*transform)(r.data(), w);
            // The sum lands in l, which is then converted back to gamma codes without a fourth
            // byte (pad 0).
            Int16BufAdd4_Generic(l.data(), r.data(), w * 3ul);
            std::vector<std::uint8_t> want(w * 3);
            LinearInt16x3ToBTGamma8x3Pad(want.data(), 0, l.data(), w);
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(want[x * 3 + c], dst.px(x, y)[c]) << "pixel " << x << "," << y << " component " << c;
        }
        EXPECT_TRUE(dst.GuardsIntact());
    }
}

TEST(AnaglyphFrom2Bgr, WritingOverEitherSourceGivesTheSameResult)
{
    Picture left(17, 5, 1), right(17, 5, 1), separate(17, 5, 1);
    left.FillPattern(3);
    right.FillPattern(4);
    MakeAnaglyph(separate, left, right);
    // The copies keep left and right intact for the other call and for the comparison with
    // separate.
    Picture overLeft = left, overRight = right;
    MakeAnaglyph(overLeft, overLeft, right);
    MakeAnaglyph(overRight, left, overRight);
    EXPECT_EQ(separate.bytes, overLeft.bytes);
    EXPECT_EQ(separate.bytes, overRight.bytes);
}

TEST(AnaglyphFrom2Bgr, BottomUpSourceReadsRowsInReverse)
{
    Picture left(6, 4, 0), right(6, 4, 0), flipped(6, 4, 0), a(6, 4, 0), b(6, 4, 0);
    left.FillPattern(5);
    right.FillPattern(6);
    // flipped holds left's rows in reverse order; 18 bytes is one row of six 3-byte pixels.
    for (int y = 0; y < 4; ++y)
        for (int i = 0; i < 18; ++i)
            flipped.px(0, y)[i] = left.px(0, 3 - y)[i];
    MakeAnaglyph(a, left, right);
    // Starting at flipped's last row with a negative stride reads its rows bottom up, which gives
    // left again, so the result must equal a.
    AnaglyphFrom2Bgr(b.bytes.data(), 0, static_cast<unsigned long>(b.rowBytes), flipped.px(0, 3), 0,
                     -flipped.rowBytes, right.bytes.data(), 0, right.rowBytes, 6, 4);
    EXPECT_EQ(a.bytes, b.bytes);
}

TEST(AnaglyphFrom2Bgr, EmptyPictureWritesNothing)
{
    Picture left(4, 2, 0), right(4, 2, 0), dst(4, 2, 0);
    left.Fill(255, 255, 255);
    const std::vector<std::uint8_t> before = dst.bytes;
    // Zero width, then zero height: nothing is written even though left is white.
    AnaglyphFrom2Bgr(dst.bytes.data(), 0, 12, left.bytes.data(), 0, 12, right.bytes.data(), 0, 12, 0, 2);
    AnaglyphFrom2Bgr(dst.bytes.data(), 0, 12, left.bytes.data(), 0, 12, right.bytes.data(), 0, 12, 4, 0);
    EXPECT_EQ(before, dst.bytes);
}

TEST(AnaglyphFrom2Bgr, RowShorterThanTheWidthIsAProgrammingError)
{
    Picture left(4, 2, 0), right(4, 2, 0), dst(4, 2, 0);
    left.Fill(255, 255, 255);
    // A stride of 11 is one byte short of four 3-byte pixels; shortLeft gives the same shortfall
    // as a bottom-up stride of -11.
    auto shortDst = [&] {
        AnaglyphFrom2Bgr(dst.bytes.data(), 0, 11, left.bytes.data(), 0, 12, right.bytes.data(), 0, 12, 4, 2);
    };
    auto shortLeft = [&] {
        AnaglyphFrom2Bgr(dst.bytes.data(), 0, 12, left.bytes.data(), 0, -11, right.bytes.data(), 0, 12, 4, 2);
    };
#ifdef NDEBUG
    // Without assertions the call refuses instead of running past the rows.
    const std::vector<std::uint8_t> before = dst.bytes;
    shortDst();
    shortLeft();
    EXPECT_EQ(before, dst.bytes);
#else
    // In assertion builds the call aborts; EXPECT_DEATH runs it in a child process and matches the
    // failed assertion's text.
    EXPECT_DEATH(shortDst(), "width\\*3 <= \\(ptrdiff_t\\)imgRowBytes");
    EXPECT_DEATH(shortLeft(), "width\\*3 <= \\(ptrdiff_t\\)imgRowBytes");
#endif
}

TEST(AnaglyphFrom2Bgr, ConcurrentCallsOnDifferentPictures)
{
    // Each thread gets its own pictures, with widths 40, 53, 66 and 79 and the left pixel size
    // alternating; the single-threaded result is computed first as the expected value.
    constexpr int kThreads = 4;
    std::vector<Picture> lefts, rights, want, got;
    for (int t = 0; t < kThreads; ++t) {
        const int w = 40 + 13 * t;
        lefts.emplace_back(w, 30, t % 2);
        rights.emplace_back(w, 30, 0);
        lefts.back().FillPattern(10 + t);
        rights.back().FillPattern(20 + t);
        want.emplace_back(w, 30, 1);
        got.emplace_back(w, 30, 1);
        MakeAnaglyph(want.back(), lefts.back(), rights.back());
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Twenty repeats per thread raise the chance that calls overlap.
            for (int i = 0; i < 20; ++i)
                MakeAnaglyph(got[t], lefts[t], rights[t]);
        });
    for (std::thread &th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(want[t].bytes, got[t].bytes) << "thread " << t;
}

} // namespace
