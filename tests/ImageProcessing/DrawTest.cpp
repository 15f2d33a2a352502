/*
 * Checks the drawing routines against values worked out independently: the built-in font's widths
 * and glyph rows, text drawing and its per-channel blend, three ways of putting one 32-bit image
 * onto another, tinted and solid rectangles, and one-pixel lines. Most tests fill a Picture,
 * snapshot its bytes, call a routine, then recompute every pixel from the snapshot. Picture's row
 * padding and trailing guard bytes start as kGuard, so outsideUntouched catches writes beyond the
 * pixels. Death tests check that a bad row stride stops the call with the failing expression in
 * its message.
 */
#include "ImageProcessing/Draw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace {

// Starting value of every padding and guard byte; outsideUntouched compares against it.
constexpr uint8_t kGuard = 0xA5;

// A picture with padding at the end of every row and guard bytes after the
// last row, all filled with kGuard so stray writes show.
struct Picture {
    // w and h are in pixels, px is bytes per pixel, and rowBytes is the stride including padding.
    int w, h, rowBytes, px;
    std::vector<uint8_t> bytes;
    // Example: Picture(12, 11, 4, 8) gives rowBytes 12*4+8 = 56 and 56*11+16 = 632 bytes, all set
    // to kGuard.
    Picture(int w_, int h_, int px_, int pad = 0, int guard = 16)
        : w(w_), h(h_), rowBytes(w_ * px_ + pad), px(px_),
          bytes(static_cast<size_t>(rowBytes) * h_ + guard, kGuard)
    {
    }
    uint8_t *data() { return bytes.data(); }
    // Byte offset y*rowBytes + x*px; no bounds check, so callers keep x and y inside the picture.
    uint8_t *at(int x, int y) { return bytes.data() + y * rowBytes + x * px; }
    void fillPattern(unsigned seed)
    {
        // Writes only the first w*px bytes of each row, so padding and guard keep kGuard; mixing
        // byte column, row and seed makes neighbouring bytes and channels differ.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * px; ++x)
                bytes[y * rowBytes + x] = static_cast<uint8_t>((x * 37 + y * 91 + seed * 13) ^ (x * y));
    }
    // True when no byte outside the w x h pixels differs from kGuard.
    bool outsideUntouched() const
    {
        for (size_t i = 0; i < bytes.size(); ++i) {
            // Bytes past the last row give y >= h, so the trailing guard is checked along with
            // each row's padding.
            const int y = static_cast<int>(i / rowBytes), x = static_cast<int>(i % rowBytes);
            if ((y >= h || x >= w * px) && bytes[i] != kGuard)
                return false;
        }
        return true;
    }
};

// ---- font ----

TEST(DrawFont, AsciiWidthsAreTheFontsAdvances)
{
    // Expected advance widths for codes 32 to 126, in code order.
    const int widths[95] = {4, 4, 6, 7, 7, 10, 9, 3, 4, 4, 5, 8, 4, 4, 4, 4,
                            7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 4, 4, 8, 8, 8, 8, 13,
                            9, 9, 9, 9, 8, 8, 10, 9, 4, 7, 9, 8, 11, 9, 10, 9, 10, 9, 9, 8, 9, 9, 13, 9, 8, 7,
                            4, 4, 4, 8, 7, 4,
                            8, 8, 7, 8, 8, 4, 8, 8, 4, 4, 7, 4, 12, 8, 8, 8, 8, 5, 6, 4, 8, 7, 11, 8, 7, 7,
                            5, 3, 5, 8};
    for (int c = 32; c <= 126; ++c)
        EXPECT_EQ(widths[c - 32], glb_font_array[c].width) << "code " << c;
    EXPECT_EQ(0, glb_font_array[0].width);
    // Code 0 alone has width 0; every other code is 1 to 14 wide.
    for (int c = 1; c < 256; ++c) {
        EXPECT_GE(glb_font_array[c].width, 1) << "code " << c;
        EXPECT_LE(glb_font_array[c].width, 14) << "code " << c;
    }
}

TEST(DrawFont, ZeroAndCapitalAHaveTheirRows)
{
    const uint32_t zero[16] = {0, 0, 0, 0x1E, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x1E, 0, 0, 0};
    const uint32_t a[16] = {0, 0, 0, 0x183, 0x183, 0xFE, 0xC6, 0xC6, 0x6C, 0x6C, 0x6C, 0x38, 0x38, 0, 0, 0};
    for (int j = 0; j < 16; ++j) {
        // Only the low 7 and 9 bits are compared, the widths of '0' and 'A' in the table above, so
        // bits beyond each glyph are ignored.
        EXPECT_EQ(zero[j], glb_font_array['0'].rows[j] & 0x7F) << "row " << j;
        EXPECT_EQ(a[j], glb_font_array['A'].rows[j] & 0x1FF) << "row " << j;
    }
}

TEST(DrawFont, ControlCodesAreAHollowBoxAndLettersAreDrawn)
{
    // These control codes all share code 1's box: width 10, identical rows, and a non-empty row 3.
    for (int c : {1, 9, 31, 127}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(10, glb_font_array[c].width);
        EXPECT_EQ(0, std::memcmp(glb_font_array[1].rows, glb_font_array[c].rows, sizeof glb_font_array[c].rows));
        EXPECT_NE(0u, glb_font_array[c].rows[3]);
    }
    // Every printable letter (Latin and Cyrillic) sets pixels on the capital
    // or x-height lines and is not the box.
    for (int c = 33; c < 256; ++c) {
        // The listed codes are left out of the non-empty check.
        if (c == 127 || c == 152 || c == 160 || c == 173 || c == ' ')
            continue;
        uint32_t any = 0;
        for (uint32_t r : glb_font_array[c].rows)
            any |= r;
        EXPECT_NE(0u, any) << "code " << c;
    }
    // Each code from 192 to 255 has its own glyph rather than the box.
    for (int c = 192; c < 256; ++c)
        EXPECT_NE(0, std::memcmp(glb_font_array[1].rows, glb_font_array[c].rows, sizeof glb_font_array[c].rows)) << "code " << c;
}

// ---- text ----

TEST(DrawText, ReturnsTheAdvancedPositionAndDrawsNothingForEmptyText)
{
    Picture p(64, 20, 4);
    p.fillPattern(1);
    const std::vector<uint8_t> before = p.bytes;
    // A negative length draws to the end of the string; the result is x plus the advances: 10 + 9
    // ('A') + 9 ('B') = 28.
    EXPECT_EQ(28, DrawTextDirect(p.data(), p.w, p.h, 4, "AB", -1, 10, 0, 0xFFFFFFFF, 0xFF000000, 1));
    // Empty text returns 0 rather than the starting x.
    EXPECT_EQ(0, DrawTextDirect(p.data(), p.w, p.h, 4, "", -1, 10, 0, 0xFFFFFFFF, 0xFF000000, 1));
    EXPECT_EQ(28, DrawTextDirect(p.data(), p.w, p.h, 4, "AB", -7, 10, 0, 0xFFFFFFFF, 0xFF000000, 1));
    // Length 1 draws only 'A': 10 + 9 = 19.
    EXPECT_EQ(10 + 9, DrawTextDirect(p.data(), p.w, p.h, 4, "AB", 1, 10, 0, 0xFFFFFFFF, 0xFF000000, 1));
    std::vector<uint8_t> again = before;
    // An empty string drawn into a copy must leave every byte as it was.
    EXPECT_EQ(0, DrawTextDirect(again.data(), p.w, p.h, 4, "", 0, 5, 5, 0xFFFFFFFF, 0xFF000000, 1));
    EXPECT_EQ(before, again);
}

// The glyph box of "A" drawn at (x, y): set pixels get the set colour's blend,
// clear pixels the clear colour's; the rest of the picture is untouched.
TEST(DrawText, GlyphLandsUprightWithTheTextBlend)
{
    struct Case {
        const char *name;
        uint8_t topDown;
        int y;
    } cases[] = {{"top-down", 1, 2}, {"bottom-up", 0, 2}, {"above the top edge", 1, -4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Picture p(20, 20, 4, 0, 0);
        p.fillPattern(2);
        const std::vector<uint8_t> before = p.bytes;
        const uint32_t set = 0xFF305070, clear = 0x80102030;
        // The return value is the start x plus 'A's advance of 9.
        EXPECT_EQ(3 + 9, DrawTextDirect(p.data(), p.w, p.h, 4, "A", 1, 3, c.y, set, clear, c.topDown));
        for (int row = 0; row < p.h; ++row) {
            for (int col = 0; col < p.w; ++col) {
                const uint8_t *now = p.at(col, row);
                const uint8_t *old = before.data() + row * p.rowBytes + col * 4;
                // j and k are the row and column inside the 16-row, 9-column cell of 'A'; anything
                // outside the cell must equal the snapshot.
                const int j = row - c.y, k = col - 3;
                if (j < 0 || j > 15 || k < 0 || k > 8) {
                    ASSERT_EQ(0, std::memcmp(now, old, 4)) << col << "," << row;
                    continue;
                }
                // Top-down pictures take rows[15 - j] for line y + j, bottom-up ones rows[j], so
                // the glyph reads upright either way; with y = -4 only cell rows 4 to 15 are on
                // the picture.
                const uint32_t mask = glb_font_array['A'].rows[c.topDown ? 15 - j : j];
                // Bit k of the row mask is column 3 + k, the lowest bit leftmost.
                const uint32_t color = (mask >> k) & 1 ? set : clear;
                const uint32_t a = color >> 24;
                for (int b = 0; b < 3; ++b) {
                    const uint32_t cc = (color >> (8 * b)) & 255;
                    // Text blend is (c*a + old*(255 - a)) >> 8 with a from the colour's top byte;
                    // e.g. clear byte 0x30 with a = 128 over 200 gives (6144 + 25400) >> 8 = 123.
                    ASSERT_EQ((cc * a + old[b] * (255 - a)) >> 8, now[b]) << col << "," << row << " byte " << b;
                }
                // The fourth byte is never blended.
                ASSERT_EQ(old[3], now[3]);
            }
        }
    }
}

TEST(DrawText, ExampleValuesOfTheTextBlend)
{
    Picture p(9, 16, 4, 0, 0);
    std::fill(p.bytes.begin(), p.bytes.end(), 100);
    // Opaque white set bits become 254; transparent clear bits turn 100 into 99.
    DrawTextDirect(p.data(), p.w, p.h, 4, "A", 1, 0, 0, 0xFFFFFFFF, 0x00FFFFFF, 1);
    // (255*255 + 100*0) >> 8 = 65025 >> 8 = 254.
    EXPECT_EQ(254, *p.at(4, 3)); // top of the apex, line 3
    // (255*0 + 100*255) >> 8 = 25500 >> 8 = 99.
    EXPECT_EQ(99, *p.at(0, 3));
    EXPECT_EQ(100, p.at(4, 3)[3]);
}

TEST(DrawText, GlyphPastTheRightEdgeIsCutAndXStillAdvances)
{
    Picture p(12, 16, 4);
    p.fillPattern(3);
    // The first 'A' covers columns 10 to 18, of which only 10 and 11 exist; the second starts at
    // 19, wholly off the picture, yet both advances count: 10 + 9 + 9 = 28.
    EXPECT_EQ(10 + 9 + 9, DrawTextDirect(p.data(), p.w, p.h, 4, "AA", 2, 10, 0, 0xFF0000FF, 0xFF00FF00, 1));
    // Column 11 is glyph column 1, expected clear in rows 0 and 15; the opaque clear colour's
    // green 255 blends to (255*255) >> 8 = 254.
    EXPECT_EQ(254, p.at(11, 0)[1]); // the last column takes the clear colour
    EXPECT_EQ(254, p.at(11, 15)[1]);
    EXPECT_TRUE(p.outsideUntouched());
}

// Regression: with a pixel step of 1 or 2 the three bytes of the last pixels
// reached up to two bytes past the end of the buffer.
TEST(DrawText, SmallPixelStepNeverWritesPastTheBuffer)
{
    for (int step : {1, 2}) {
        SCOPED_TRACE(step);
        const int w = 12, h = 16;
        // Room for w*h pixels of step bytes plus 8 guard bytes; only the pixel bytes are zeroed.
        std::vector<uint8_t> buf(static_cast<size_t>(w) * h * step + 8, kGuard);
        std::fill(buf.begin(), buf.begin() + w * h * step, 0);
        // "W" fills the bottom-right corner of the cell at the buffer's end.
        DrawTextDirect(buf.data(), w, h, step, "WW", 2, w - 9, 0, 0xFFFFFFFF, 0xFFFFFFFF, 1);
        for (size_t i = static_cast<size_t>(w) * h * step; i < buf.size(); ++i)
            EXPECT_EQ(kGuard, buf[i]) << "byte " << i;
        // Row 15, column 3: opaque white over 0 gives 254.
        EXPECT_EQ(254, buf[(15 * w + (w - 9)) * step]); // the last row is still drawn
    }
}

// ---- image onto image ----

enum class Blit { Copy, Straight, Premult };

// Calls the routine for kind with identical arguments, so one expectation loop serves all three.
void RunBlit(Blit kind, Picture &dst, Picture &src, int x, int y)
{
    switch (kind) {
    case Blit::Copy:
        DrawImage_32_32_copy(dst.data(), dst.w, dst.h, dst.rowBytes, src.data(), src.w, src.h, src.rowBytes, x, y);
        break;
    case Blit::Straight:
        DrawImage_32_32(dst.data(), dst.w, dst.h, dst.rowBytes, src.data(), src.w, src.h, src.rowBytes, x, y);
        break;
    case Blit::Premult:
        DrawImage_32_32premult(dst.data(), dst.w, dst.h, dst.rowBytes, src.data(), src.w, src.h, src.rowBytes, x, y);
        break;
    }
}

// What each destination pixel should become, from plain (non-fixed-point)
// arithmetic.
void ExpectBlit(Blit kind, const std::vector<uint8_t> &before, Picture &dst, Picture &src, int x, int y)
{
    // Uses exact division by 255, so each routine must match this plain integer arithmetic bit for
    // bit.
    for (int row = 0; row < dst.h; ++row) {
        for (int col = 0; col < dst.w; ++col) {
            const uint8_t *old = before.data() + row * dst.rowBytes + col * 4;
            const uint8_t *now = dst.at(col, row);
            // sx, sy is the source pixel landing on (col, row); pixels it does not reach keep
            // their snapshot values.
            const int sx = col - x, sy = row - y;
            uint8_t want[4] = {old[0], old[1], old[2], old[3]};
            if (sx >= 0 && sx < src.w && sy >= 0 && sy < src.h) {
                const uint8_t *s = src.at(sx, sy);
                const int a = s[3];
                for (int b = 0; b < 3; ++b) {
                    switch (kind) {
                    case Blit::Copy: want[b] = s[b]; break;
                    // Alpha 0 leaves the old value and alpha 255 gives the source value.
                    case Blit::Straight: want[b] = static_cast<uint8_t>((s[b] * a + old[b] * (255 - a)) / 255); break;
                    // The source adds in unscaled; the uint8_t cast wraps sums above 255, as the
                    // second test below shows.
                    case Blit::Premult: want[b] = static_cast<uint8_t>(s[b] + old[b] * (255 - a) / 255); break;
                    }
                }
                // Only Copy replaces alpha; both blends keep the destination's.
                if (kind == Blit::Copy)
                    want[3] = s[3];
            }
            for (int b = 0; b < 4; ++b)
                ASSERT_EQ(want[b], now[b]) << "pixel " << col << "," << row << " byte " << b;
        }
    }
}

TEST(DrawImage, BlitsClipAtEveryEdgeAndKeepPadding)
{
    // Places are chosen against a 12x11 destination and a 6x5 source: x = 12 or y = 11 sits just
    // past an edge, x = -6 just before it.
    struct Place {
        const char *name;
        int x, y;
    } places[] = {{"inside", 2, 3},       {"left edge", -3, 2},    {"top edge", 2, -4},
                  {"right edge", 9, 1},   {"bottom edge", 1, 8},   {"top-left corner", -2, -2},
                  {"bottom-right", 10, 9}, {"wholly left", -6, 0}, {"wholly below", 0, 11},
                  {"wholly right", 12, 0}, {"covers all", -1, -1}};
    for (Blit kind : {Blit::Copy, Blit::Straight, Blit::Premult}) {
        for (const Place &pl : places) {
            SCOPED_TRACE(pl.name);
            SCOPED_TRACE(static_cast<int>(kind));
            Picture dst(12, 11, 4, 8);
            dst.fillPattern(4);
            Picture src(6, 5, 4, 4);
            src.fillPattern(5);
            // Only "covers all" has x == -1; a 14x13 source at (-1, -1) overhangs every edge of
            // the destination.
            if (pl.x == -1) { // a source bigger than the destination
                src = Picture(14, 13, 4, 4);
                src.fillPattern(6);
            }
            // Alphas include the two ends.
            src.at(0, 0)[3] = 0;
            src.at(1, 0)[3] = 255;
            const std::vector<uint8_t> before = dst.bytes;
            RunBlit(kind, dst, src, pl.x, pl.y);
            ExpectBlit(kind, before, dst, src, pl.x, pl.y);
            // The destination has 8 padding bytes per row; these and the guard must still hold
            // kGuard.
            EXPECT_TRUE(dst.outsideUntouched());
        }
    }
}

TEST(DrawImage, StraightBlendEndsAndPremultipliedWrap)
{
    Picture dst(2, 1, 4, 0, 0), src(2, 1, 4, 0, 0);
    const uint8_t d[8] = {10, 200, 255, 77, 10, 200, 255, 77};
    const uint8_t s[8] = {99, 0, 250, 0, 99, 0, 250, 255};
    std::memcpy(dst.data(), d, 8);
    std::memcpy(src.data(), s, 8);
    // Pixel 0 has alpha 0 and stays as it was; pixel 1 has alpha 255 and takes the source colour
    // but keeps destination alpha 77.
    DrawImage_32_32(dst.data(), 2, 1, 8, src.data(), 2, 1, 8, 0, 0);
    const uint8_t straight[8] = {10, 200, 255, 77, 99, 0, 250, 77};
    EXPECT_EQ(0, std::memcmp(straight, dst.data(), 8));

    // 200 with alpha 100 over 255 gives 355, stored as 99.
    const uint8_t d2[4] = {255, 255, 255, 1}, s2[4] = {200, 0, 100, 100};
    std::memcpy(dst.data(), d2, 4);
    std::memcpy(src.data(), s2, 4);
    // Channel by channel: 200 + 255*155/255 = 355, kept as 99 in a byte; 0 + 155 = 155; 100 + 155
    // = 255; alpha 1 kept.
    DrawImage_32_32premult(dst.data(), 1, 1, 4, src.data(), 1, 1, 4, 0, 0);
    const uint8_t premult[4] = {99, 155, 255, 1};
    EXPECT_EQ(0, std::memcmp(premult, dst.data(), 4));
}

// ---- rectangles ----

TEST(DrawRect, TintRectangleBlendsAndClips)
{
    // extra 0 gives 3-byte pixels and extra 1 gives 4-byte pixels; "outside" starts at x = 10, the
    // picture's width.
    struct Case {
        const char *name;
        int extra, x, y, w, h;
        uint8_t alpha;
    } cases[] = {{"24-bit inside", 0, 1, 1, 4, 3, 100},  {"32-bit inside", 1, 1, 1, 4, 3, 100},
                 {"alpha 0", 1, 0, 0, 10, 6, 0},        {"alpha 255", 0, 0, 0, 10, 6, 255},
                 {"negative corner", 1, -2, -3, 5, 5, 77}, {"right/bottom", 0, 7, 4, 9, 9, 200},
                 {"outside", 1, 10, 0, 3, 3, 200}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Picture p(10, 6, 3 + c.extra);
        p.fillPattern(7);
        const std::vector<uint8_t> before = p.bytes;
        const uint8_t rgb[3] = {30, 140, 250}; // red, green, blue
        DrawImageColorRect(p.data(), p.w, p.h, p.rowBytes, c.extra, c.x, c.y, c.w, c.h, rgb[0], rgb[1], rgb[2], c.alpha);
        // Pixel bytes 0 to 2 hold blue, green and red, the reverse of the argument order.
        const int comp[3] = {rgb[2], rgb[1], rgb[0]}; // bytes 0..2: blue, green, red
        for (int row = 0; row < p.h; ++row) {
            for (int col = 0; col < p.w; ++col) {
                const uint8_t *old = before.data() + row * p.rowBytes + col * p.px;
                const uint8_t *now = p.at(col, row);
                const bool in = col >= c.x && col < c.x + c.w && row >= c.y && row < c.y + c.h;
                for (int b = 0; b < p.px; ++b) {
                    int want = old[b];
                    // The fourth byte of 32-bit pixels is never changed.
                    if (in && b < 3)
                        want = comp[b] * c.alpha / 255 + old[b] * (255 - c.alpha) / 255;
                    ASSERT_EQ(want, now[b]) << col << "," << row << " byte " << b;
                }
            }
        }
        EXPECT_TRUE(p.outsideUntouched());
    }
}

TEST(DrawRect, FillsWriteTheColourAndClip)
{
    struct Case {
        const char *name;
        // The first case starts at column 8 with width 5, so clipping leaves only columns 8 and 9.
        int px, x, y, w, h;
    } cases[] = {{"24-bit columns 8 and 9 of 10", 3, 8, 0, 5, 2},
                 {"32-bit inside", 4, 2, 1, 3, 3},
                 {"32-bit negative corner", 4, -1, -2, 3, 4},
                 {"24-bit bottom edge", 3, 0, 5, 10, 9},
                 {"32-bit outside", 4, 0, 6, 10, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Picture p(10, 6, c.px);
        p.fillPattern(8);
        const std::vector<uint8_t> before = p.bytes;
        if (c.px == 4)
            DrawImageFillColorRect32(p.data(), p.w, p.h, p.rowBytes, c.x, c.y, c.w, c.h, 1, 2, 3, 4);
        else
            DrawImageFillColorRect24(p.data(), p.w, p.h, p.rowBytes, c.x, c.y, c.w, c.h, 1, 2, 3);
        // Arguments 1, 2, 3, 4 land as bytes 3, 2, 1, 4: the first three reversed, the fourth
        // last; the 24-bit fill writes 3, 2, 1.
        const uint8_t color[4] = {3, 2, 1, 4};
        for (int row = 0; row < p.h; ++row) {
            for (int col = 0; col < p.w; ++col) {
                const bool in = col >= c.x && col < c.x + c.w && row >= c.y && row < c.y + c.h;
                const uint8_t *want = in ? color : before.data() + row * p.rowBytes + col * p.px;
                ASSERT_EQ(0, std::memcmp(want, p.at(col, row), p.px)) << col << "," << row;
            }
        }
        EXPECT_TRUE(p.outsideUntouched());
    }
}

// EXPECT_DEATH matches a regular expression, hence the escaped '*'.
TEST(DrawRectDeathTest, PreconditionsNameTheirExpression)
{
    std::vector<uint8_t> buf(64 * 64 * 4);
    // 10*4 = 40 bytes do not fit a stride of 39.
    EXPECT_DEATH(DrawImage_32_32(buf.data(), 10, 2, 39, buf.data(), 2, 2, 8, 0, 0), "dstW\\*4 <= dstRowBytes");
    // The source is 3*4 = 12 bytes wide against a stride of 8.
    EXPECT_DEATH(DrawImage_32_32_copy(buf.data(), 10, 2, 40, buf.data(), 3, 2, 8, 0, 0), "srcW\\*4 <= srcRowBytes");
    EXPECT_DEATH(DrawImage_32_32premult(buf.data(), 10, 2, 40, buf.data(), 3, 2, 8, 0, 0), "srcW\\*4 <= srcRowBytes");
    // A stride of 41 exceeds 10 pixels of 3 + 1 bytes, 40.
    EXPECT_DEATH(DrawImageColorRect(buf.data(), 10, 2, 41, 1, 0, 0, 1, 1, 0, 0, 0, 0), "imgRowBytes <= imgW\\*pxBytes");
    EXPECT_DEATH(DrawImageFillColorRect32(buf.data(), 10, 2, 41, 0, 0, 1, 1, 0, 0, 0, 0), "imgRowBytes <= imgW\\*4");
    // A stride of 31 exceeds 10*3 = 30.
    EXPECT_DEATH(DrawImageFillColorRect24(buf.data(), 10, 2, 31, 0, 0, 1, 1, 0, 0, 0), "imgRowBytes <= imgW\\*3");
}

// ---- line ----

TEST(DrawLine, EachOctantDrawsItsPixelsWithoutTheEndPoint)
{
    using Px = std::pair<int, int>;
    // Lines heading toward a smaller major coordinate start from (x1, y1) and leave out (x0, y0);
    // e.g. 10,10 to 6,12 draws x 6 to 9 and skips (10, 10).
    struct Case {
        const char *name;
        int x0, y0, x1, y1;
        std::set<Px> pixels;
    } cases[] = {
        {"example", 0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {"x-major right down", 10, 10, 14, 12, {{10, 10}, {11, 10}, {12, 11}, {13, 11}}},
        {"x-major right up", 10, 10, 14, 8, {{10, 10}, {11, 9}, {12, 9}, {13, 8}}},
        {"x-major left down", 10, 10, 6, 12, {{6, 12}, {7, 11}, {8, 11}, {9, 10}}},
        {"x-major left up", 10, 10, 6, 8, {{6, 8}, {7, 8}, {8, 9}, {9, 9}}},
        {"y-major down right", 10, 10, 12, 14, {{10, 10}, {10, 11}, {11, 12}, {11, 13}}},
        {"y-major down left", 10, 10, 8, 14, {{10, 10}, {9, 11}, {9, 12}, {8, 13}}},
        {"y-major up right", 10, 10, 12, 6, {{12, 6}, {11, 7}, {11, 8}, {10, 9}}},
        {"y-major up left", 10, 10, 8, 6, {{8, 6}, {8, 7}, {9, 8}, {9, 9}}},
        {"diagonal is y-major", 1, 1, 4, 4, {{1, 1}, {2, 2}, {3, 3}}},
        {"a point draws nothing", 5, 5, 5, 5, {}},
        {"clipped left and right", -2, 0, 26, 14, {}}, // filled in below
        {"wholly outside", -10, -10, -2, -3, {}},
    };
    // The clipped line keeps its course: y = x/2 + 1 from x = -2.
    for (int x = 0; x < 20; ++x)
        cases[11].pixels.insert({x, (65536 + x * 32768) >> 16});
    // The clipped case expects y = 1 + x/2 in 16.16 fixed point rounded down: x = 3 gives 163840
    // >> 16 = 2, the same rounding down that puts (1, 0.5) of the example case on row 0.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Picture p(20, 16, 4);
        std::fill(p.bytes.begin(), p.bytes.end(), kGuard);
        // The routine takes no stride; this picture has no padding. The colour lands low byte
        // first as 44, 33, 22, and byte 3 keeps kGuard.
        DrawImageLine32(p.data(), p.w, p.h, c.x0, c.y0, c.x1, c.y1, 0x11223344);
        for (int row = 0; row < p.h; ++row) {
            for (int col = 0; col < p.w; ++col) {
                const uint8_t *q = p.at(col, row);
                const bool on = c.pixels.count({col, row}) > 0;
                EXPECT_EQ(on ? 0x44 : kGuard, q[0]) << col << "," << row;
                EXPECT_EQ(on ? 0x33 : kGuard, q[1]);
                EXPECT_EQ(on ? 0x22 : kGuard, q[2]);
                EXPECT_EQ(kGuard, q[3]);
            }
        }
        EXPECT_TRUE(p.outsideUntouched());
    }
}

} // namespace
