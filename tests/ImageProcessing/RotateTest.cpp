/*
 * Unit tests for the image rotation routines: packed pixels of four, three and one bytes, packed
 * 4:2:2, planar 4:2:0, and the in-place vertical flip. Each test fills a source with a seeded byte
 * pattern and rotates it into a new buffer. It then checks where pixels land, that quarter and
 * half turns undo each other, and that the optimised variants match the plain ones. Every
 * destination row is followed by guard bytes, and each check also requires those guards to come
 * back untouched.
 */
#include "ImageProcessing/Rotate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Fill value for every byte the code under test must not write. Buffers start with it, so an
// untouched byte still reads as kGuard afterwards.
constexpr std::uint8_t kGuard = 0xA5;
constexpr int kPad = 5; // bytes after every row that no operation may touch

// A picture with kPad guard bytes after each row.
struct Picture {
    // width and height are in pixels, bpp is in bytes, and rowBytes is the stride: the pixel bytes
    // plus kPad guards.
    int width, height, bpp, rowBytes;
    std::vector<std::uint8_t> bytes;

    // A zero or negative height still allocates one row, so data() points into a real buffer even
    // for empty pictures.
    Picture(int w, int h, int bytesPerPixel)
        : width(w), height(h), bpp(bytesPerPixel), rowBytes(w * bytesPerPixel + kPad),
          bytes(static_cast<size_t>(rowBytes) * (h > 0 ? h : 1), kGuard)
    {
    }

    std::uint8_t *data() { return bytes.data(); }
    // Address of pixel (x, y), found by stepping whole strides and then whole pixels.
    std::uint8_t *px(int x, int y) { return bytes.data() + y * rowBytes + x * bpp; }

    // Writes only the pixel bytes and leaves the row padding at kGuard. Shifting the unsigned
    // product right by 24 keeps its high bits, so neighbouring bytes differ, and different seeds
    // give different pictures.
    void FillPattern(unsigned seed)
    {
        for (int y = 0; y < height; ++y)
            for (int i = 0; i < width * bpp; ++i)
                bytes[y * rowBytes + i] = static_cast<std::uint8_t>((y * 131 + i * 7 + seed) * 2654435761u >> 24);
    }

    // Checks only the kPad bytes after each row's pixels.
    bool GuardsIntact() const
    {
        for (int y = 0; y < height; ++y)
            for (int i = width * bpp; i < rowBytes; ++i)
                if (bytes[y * rowBytes + i] != kGuard)
                    return false;
        return true;
    }

    // Compares pixel bytes row by row, each side with its own stride. Guards are ignored, and o
    // must be at least as large as this picture.
    bool SamePixels(const Picture &o) const
    {
        for (int y = 0; y < height; ++y)
            for (int i = 0; i < width * bpp; ++i)
                if (bytes[y * rowBytes + i] != o.bytes[y * o.rowBytes + i])
                    return false;
        return true;
    }
};

using RotateFn = void (*)(const void *, int, int, int, void *, int);

// One pixel layout and its rotation functions, so each test can loop over every layout.
struct Layout {
    const char *name;
    int bpp;
    RotateFn r90, r180, r270, r90opt, r270opt; // _opt may be null
};

// The byte layout has no optimised variants, so the checks on them are skipped for it.
const Layout kLayouts[] = {
    {"RGB32", 4, Rotate_RGB32_90, Rotate_RGB32_180, Rotate_RGB32_270, Rotate_RGB32_90_opt, Rotate_RGB32_270_opt},
    {"RGB24", 3, Rotate_RGB24_90, Rotate_RGB24_180, Rotate_RGB24_270, Rotate_RGB24_90_opt, Rotate_RGB24_270_opt},
    {"byte", 1, Rotate_byte_90, Rotate_byte_180, Rotate_byte_270, nullptr, nullptr},
};

struct Size {
    int w, h;
};
// Odd sizes and sizes beyond one 128-pixel tile with partial tiles.
const Size kSizes[] = {{1, 1}, {1, 4}, {5, 1}, {3, 7}, {8, 3}, {130, 3}, {129, 131}, {257, 5}};

// For a quarter turn the destination swaps width and height; for a half turn it keeps them. The
// destination starts all kGuard, so unwritten bytes stay detectable.
Picture Rotated(RotateFn fn, Picture &src, bool quarter)
{
    Picture dst(quarter ? src.height : src.width, quarter ? src.width : src.height, src.bpp);
    fn(src.data(), src.width, src.height, src.rowBytes, dst.data(), dst.rowBytes);
    return dst;
}

// Clockwise 90 sends (x, y) to (h-1-y, x); for example, on a 3x7 picture, pixel (0, 0) lands at
// (6, 0). 270 sends it to (y, w-1-x), and 180 sends it to (w-1-x, h-1-y).
TEST(Rotate, WholePixelsLandWhereTheDirectionSays)
{
    for (const Layout &l : kLayouts) {
        for (const Size &s : kSizes) {
            SCOPED_TRACE(testing::Message() << l.name << " " << s.w << "x" << s.h);
            Picture src(s.w, s.h, l.bpp);
            src.FillPattern(1);
            Picture d90 = Rotated(l.r90, src, true);
            Picture d180 = Rotated(l.r180, src, false);
            Picture d270 = Rotated(l.r270, src, true);
            bool ok = true;
            for (int y = 0; y < s.h && ok; ++y) {
                for (int x = 0; x < s.w && ok; ++x) {
                    for (int b = 0; b < l.bpp; ++b) {
                        const std::uint8_t v = src.px(x, y)[b];
                        ok = ok && d90.px(s.h - 1 - y, x)[b] == v;
                        ok = ok && d270.px(y, s.w - 1 - x)[b] == v;
                        ok = ok && d180.px(s.w - 1 - x, s.h - 1 - y)[b] == v;
                    }
                    // Once ok turns false the loops stop, so only the first misplaced pixel is
                    // reported.
                    if (!ok)
                        ADD_FAILURE() << "pixel " << x << "," << y << " misplaced";
                }
            }
            EXPECT_TRUE(d90.GuardsIntact());
            EXPECT_TRUE(d180.GuardsIntact());
            EXPECT_TRUE(d270.GuardsIntact());
        }
    }
}

// Four 90° turns, 90 then 270, and two 180° turns must each return the source pixels exactly.
TEST(Rotate, QuarterTurnsRoundTripAndTiledEqualsPlain)
{
    for (const Layout &l : kLayouts) {
        for (const Size &s : kSizes) {
            SCOPED_TRACE(testing::Message() << l.name << " " << s.w << "x" << s.h);
            Picture src(s.w, s.h, l.bpp);
            src.FillPattern(2);

            Picture a = Rotated(l.r90, src, true);
            Picture b = Rotated(l.r90, a, true);
            Picture c = Rotated(l.r90, b, true);
            Picture d = Rotated(l.r90, c, true);
            EXPECT_TRUE(d.SamePixels(src)) << "four quarter turns";

            Picture back = Rotated(l.r270, a, true);
            EXPECT_TRUE(back.SamePixels(src)) << "90 then 270";

            Picture half = Rotated(l.r180, src, false);
            EXPECT_TRUE(Rotated(l.r180, half, false).SamePixels(src)) << "180 twice";

            // The two optimised entries are always filled together, so testing r90opt alone
            // decides both. Their output must equal the plain quarter turns.
            if (l.r90opt) {
                Picture t90 = Rotated(l.r90opt, src, true);
                Picture t270 = Rotated(l.r270opt, src, true);
                EXPECT_TRUE(t90.SamePixels(a));
                EXPECT_TRUE(t270.SamePixels(Rotated(l.r270, src, true)));
                EXPECT_TRUE(t90.GuardsIntact());
                EXPECT_TRUE(t270.GuardsIntact());
            }
        }
    }
}

// Zero width, zero height and negative width must each leave the destination untouched.
TEST(Rotate, EmptyPictureWritesNothing)
{
    for (const Layout &l : kLayouts) {
        SCOPED_TRACE(l.name);
        // The 64-byte buffers cover four rows at stride 16, the size the calls would use if they
        // wrote anything.
        std::vector<std::uint8_t> src(64, 1), dst(64, kGuard);
        for (RotateFn fn : {l.r90, l.r180, l.r270}) {
            fn(src.data(), 0, 4, 16, dst.data(), 16);
            fn(src.data(), 4, 0, 16, dst.data(), 16);
            fn(src.data(), -3, 4, 16, dst.data(), 16);
        }
        EXPECT_EQ(std::vector<std::uint8_t>(64, kGuard), dst);
    }
}

// --- packed 4:2:2 ---

struct Format422 {
    // Byte offsets of the two luma samples and the shared Cb and Cr samples within one 4-byte,
    // two-pixel group.
    const char *name;
    int y0, cb, y1, cr;
    RotateFn r90, r180, r270;
};

const Format422 k422[] = {
    {"yuyv", 0, 1, 2, 3, Rotate_yuyv_90, Rotate_yuyv_180, Rotate_yuyv_270},
    {"uyvy", 1, 0, 3, 2, Rotate_uyvy_90, Rotate_uyvy_180, Rotate_uyvy_270},
};

// Source pixel (x, y) of a 4:2:2 picture: luma and its group's chroma.
struct Sample {
    int y, cb, cr;
};

// Pixel x lives in group x/2, and its parity picks y0 or y1; both pixels of a group share the same
// chroma.
Sample At(Picture &p, const Format422 &f, int x, int y)
{
    const std::uint8_t *g = p.data() + y * p.rowBytes + (x / 2) * 4;
    return {g[(x & 1) ? f.y1 : f.y0], g[f.cb], g[f.cr]};
}

// Source rows 2i and 2i+1 of one column become one destination group, with their chroma averaged
// and truncated. After the clockwise turn, group pairs-1-i of destination row x holds low in y0
// and up in y1. The 270 turn puts up in y0 of group i in row w-1-x.
TEST(Rotate422, QuarterTurnsPairRowsAndAverageChroma)
{
    // Odd sizes included: an odd height leaves the last destination column
    // unwritten, an odd width leaves the last source column unread.
    const Size sizes[] = {{2, 2}, {4, 2}, {6, 5}, {5, 6}, {7, 3}};
    for (const Format422 &f : k422) {
        for (const Size &s : sizes) {
            SCOPED_TRACE(testing::Message() << f.name << " " << s.w << "x" << s.h);
            // The width is in groups, so an odd pixel width drops its last column from the source.
            Picture src(s.w / 2, s.h, 4); // groups as 4-byte "pixels"
            src.FillPattern(3);
            // The destination is (h+1)/2 groups wide. An odd height adds a half-filled group at
            // the end of each row; for 6x5 that is 3 groups, with only groups 0 and 1 written.
            Picture d90((s.h + 1) / 2, s.w, 4), d270((s.h + 1) / 2, s.w, 4);
            f.r90(src.data(), s.w, s.h, src.rowBytes, d90.data(), d90.rowBytes);
            f.r270(src.data(), s.w, s.h, src.rowBytes, d270.data(), d270.rowBytes);

            const int pairs = s.h / 2;
            // Rounds the width down to even, so only columns that actually exist in the source are
            // checked.
            const int cols = s.w & ~1;
            for (int x = 0; x < cols; ++x) {
                for (int i = 0; i < pairs; ++i) {
                    const Sample up = At(src, f, x, 2 * i), low = At(src, f, x, 2 * i + 1);
                    const int cb = (up.cb + low.cb) >> 1, cr = (up.cr + low.cr) >> 1;
                    // Clockwise: row 2i+1 is on the left, groups counted from the right.
                    const std::uint8_t *g = d90.px(pairs - 1 - i, x);
                    EXPECT_EQ(low.y, g[f.y0]);
                    EXPECT_EQ(up.y, g[f.y1]);
                    EXPECT_EQ(cb, g[f.cb]);
                    EXPECT_EQ(cr, g[f.cr]);
                    const std::uint8_t *h = d270.px(i, s.w - 1 - x);
                    EXPECT_EQ(up.y, h[f.y0]);
                    EXPECT_EQ(low.y, h[f.y1]);
                    EXPECT_EQ(cb, h[f.cb]);
                    EXPECT_EQ(cr, h[f.cr]);
                }
            }
            // The trailing group is at index pairs. Checking its first byte against kGuard shows
            // it was not written.
            if (s.h % 2) {
                // The half group at the end of every destination row stays unwritten.
                for (int y = 0; y < s.w; ++y) {
                    EXPECT_EQ(kGuard, d90.px(pairs, y)[0]);
                    EXPECT_EQ(kGuard, d270.px(pairs, y)[0]);
                }
            }
            EXPECT_TRUE(d90.GuardsIntact());
            EXPECT_TRUE(d270.GuardsIntact());
        }
    }
}

// Cb is (100+103)>>1 = 101, not 102, and Cr is (7+8)>>1 = 7. This shows the mean is truncated
// rather than rounded.
TEST(Rotate422, ChromaOfAGroupIsTheTruncatedMean)
{
    const Format422 &f = k422[1]; // UYVY
    Picture src(1, 2, 4);
    std::uint8_t *a = src.px(0, 0), *b = src.px(0, 1);
    a[f.cb] = 100, a[f.cr] = 7, a[f.y0] = 16, a[f.y1] = 17;
    b[f.cb] = 103, b[f.cr] = 8, b[f.y0] = 18, b[f.y1] = 19;
    Picture dst(1, 2, 4);
    Rotate_uyvy_90(src.data(), 2, 2, src.rowBytes, dst.data(), dst.rowBytes);
    EXPECT_EQ(101, dst.px(0, 0)[f.cb]);
    EXPECT_EQ(7, dst.px(0, 0)[f.cr]);
    // Column 0 has up 16 and low 18, and the clockwise turn puts low first, giving 18 then 16.
    // Column 1 likewise gives 19 then 17.
    EXPECT_EQ(18, dst.px(0, 0)[f.y0]);
    EXPECT_EQ(16, dst.px(0, 0)[f.y1]);
    EXPECT_EQ(19, dst.px(0, 1)[f.y0]);
    EXPECT_EQ(17, dst.px(0, 1)[f.y1]);
}

// Six pixels make three groups per row. The 180 turn moves pixel x to 5-x, which flips its parity,
// so luma swaps within the group while chroma stays with it.
TEST(Rotate422, HalfTurnReversesGroupsAndSwapsLuma)
{
    for (const Format422 &f : k422) {
        SCOPED_TRACE(f.name);
        Picture src(3, 2, 4);
        src.FillPattern(4);
        Picture dst(3, 2, 4);
        f.r180(src.data(), 6, 2, src.rowBytes, dst.data(), dst.rowBytes);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 6; ++x) {
                const Sample s = At(src, f, x, y), d = At(dst, f, 5 - x, 1 - y);
                EXPECT_EQ(s.y, d.y);
                EXPECT_EQ(s.cb, d.cb);
                EXPECT_EQ(s.cr, d.cr);
            }
        Picture back(3, 2, 4);
        f.r180(dst.data(), 6, 2, dst.rowBytes, back.data(), back.rowBytes);
        EXPECT_TRUE(back.SamePixels(src));
        EXPECT_TRUE(dst.GuardsIntact());
    }
}

// Width 1 or height 1 is too small for a two-pixel group, and the whole destination must stay
// kGuard.
TEST(Rotate422, BelowTwoPixelsWritesNothing)
{
    for (const Format422 &f : k422) {
        SCOPED_TRACE(f.name);
        std::vector<std::uint8_t> src(64, 9), dst(64, kGuard);
        for (RotateFn fn : {f.r90, f.r180, f.r270}) {
            fn(src.data(), 1, 4, 16, dst.data(), 16);
            fn(src.data(), 4, 1, 16, dst.data(), 16);
        }
        EXPECT_EQ(std::vector<std::uint8_t>(64, kGuard), dst);
    }
}

// --- planar 4:2:0 ---

struct Planes {
    Picture y, cb, cr;
    // The chroma planes are half size in both directions, with w/2 and h/2 rounding down.
    Planes(int w, int h) : y(w, h, 1), cb(w / 2, h / 2, 1), cr(w / 2, h / 2, 1) {}
};

using RotateYuvFn = void (*)(const void *, int, const void *, int, const void *, int, int, int, void *, int,
                             void *, int, void *, int);

void RunYuv(RotateYuvFn fn, Planes &s, Planes &d, int w, int h)
{
    fn(s.y.data(), s.y.rowBytes, s.cb.data(), s.cb.rowBytes, s.cr.data(), s.cr.rowBytes, w, h, d.y.data(),
       d.y.rowBytes, d.cb.data(), d.cb.rowBytes, d.cr.data(), d.cr.rowBytes);
}

// All sizes are even so the chroma planes hold whole 2x2 blocks; 132 goes beyond 128.
TEST(RotateYuv12, QuarterAndHalfTurnsRoundTrip)
{
    const Size sizes[] = {{2, 2}, {6, 4}, {10, 14}, {132, 6}};
    for (const Size &s : sizes) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        Planes src(s.w, s.h);
        src.y.FillPattern(5);
        src.cb.FillPattern(6);
        src.cr.FillPattern(7);
        Planes q(s.h, s.w), back(s.w, s.h), half(s.w, s.h), back2(s.w, s.h);
        RunYuv(Rotate_YUV12_90, src, q, s.w, s.h);
        // Clockwise, the top-left chroma sample moves to the right end of the first chroma row of
        // the turned picture.
        EXPECT_EQ(src.cb.px(0, 0)[0], q.cb.px(s.h / 2 - 1, 0)[0]);
        RunYuv(Rotate_YUV12_270, q, back, s.h, s.w);
        RunYuv(Rotate_YUV12_180, src, half, s.w, s.h);
        RunYuv(Rotate_YUV12_180, half, back2, s.w, s.h);
        for (Planes *p : {&back, &back2}) {
            EXPECT_TRUE(p->y.SamePixels(src.y));
            EXPECT_TRUE(p->cb.SamePixels(src.cb));
            EXPECT_TRUE(p->cr.SamePixels(src.cr));
        }
        EXPECT_TRUE(q.y.GuardsIntact() && q.cb.GuardsIntact() && q.cr.GuardsIntact());
    }
}

// A one-pixel-wide picture has no chroma, and the single Cb and Cr bytes, used as both source and
// destination, must keep kGuard. The luma is still rotated.
TEST(RotateYuv12, ChromaUntouchedBelowTwoPixels)
{
    Planes src(1, 3), dst(3, 1);
    src.y.FillPattern(8);
    std::uint8_t cb = kGuard, cr = kGuard;
    Rotate_YUV12_90(src.y.data(), src.y.rowBytes, &cb, 1, &cr, 1, 1, 3, dst.y.data(), dst.y.rowBytes, &cb, 1,
                    &cr, 1);
    // With h = 3, source (0, 0) goes to (h-1-0, 0) = (2, 0).
    EXPECT_EQ(src.y.px(0, 0)[0], dst.y.px(2, 0)[0]);
    EXPECT_EQ(kGuard, cb);
    EXPECT_EQ(kGuard, cr);
}

// --- flip ---

TEST(ImageFlipVertical, ExchangesRowsInPlace)
{
    struct Case {
        const char *name;
        int rowBytes, rows;
        // When false, the whole buffer must equal its original. When true, rows must come back in
        // reverse order.
        bool changes;
    };
    const Case cases[] = {
        {"one row", 8, 1, false},
        {"row of three bytes", 3, 4, false},
        {"odd rows keep the middle", 8, 3, true},
        {"even rows", 12, 4, true},
        {"row not a whole number of words", 10, 5, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // kPad guard bytes follow the last row so that writes past the image show up.
        std::vector<std::uint8_t> img(static_cast<size_t>(c.rowBytes) * c.rows + kPad, kGuard);
        for (int i = 0; i < c.rowBytes * c.rows; ++i)
            img[i] = static_cast<std::uint8_t>(i * 37 + 1);
        const std::vector<std::uint8_t> orig = img;
        ImageFlipVertical(img.data(), c.rowBytes, c.rows);
        if (!c.changes) {
            EXPECT_EQ(orig, img);
            continue;
        }
        for (int r = 0; r < c.rows; ++r)
            for (int i = 0; i < c.rowBytes; ++i)
                ASSERT_EQ(orig[(c.rows - 1 - r) * c.rowBytes + i], img[r * c.rowBytes + i]) << "row " << r;
        for (int i = 0; i < kPad; ++i)
            EXPECT_EQ(kGuard, img[c.rowBytes * c.rows + i]);
        // Flipping is its own inverse, so a second call must restore the original bytes, guards
        // included.
        ImageFlipVertical(img.data(), c.rowBytes, c.rows);
        EXPECT_EQ(orig, img) << "twice restores";
    }
}

} // namespace
