/*
 * Tests DeinterlaceDiscard, DeinterlaceBlend and DeinterlaceBlendField against small byte-level
 * models written from the filter formulas, in each form that Forms() yields and FormScope selects.
 * The models also encode when the dispatcher falls back to truncating generic arithmetic and which
 * bytes each form writes, including padding. That lets whole destination buffers, sentinels
 * included, be compared. Width, padding and depth sweeps exercise tail handling, and hand-built
 * pictures pin the arithmetic and the edge heights. A full-HD frame bounds the difference between
 * the forms to one step.
 */
#include "ImageProcessing/Deinterlace.h"

#include "ImageProcessing/CpuFeatures.h"
#include "ImageProcessing/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace image_test;

// Pixel bytes in a row. Depth 20 packs 6 pixels into 16 bytes and drops a partial group, so width
// 12 gives 32 and width 8 gives 16. Other depths give width*bpp/8, so 8 pixels at 24 bpp give 24.
int RowBytes(int width, int bpp)
{
    switch (bpp) {
    case 20: return width / 6 * 16;
    default: return width * bpp / 8;
    }
}

// ---- models, written from the formulas ----

uint8_t Mean(int a, int b, bool generic)
{
    // The generic form truncates and the other rounds halves up: 10 and 21 give 15 and 16.
    return static_cast<uint8_t>(generic ? (a + b) >> 1 : (a + b + 1) >> 1);
}

uint8_t Filter(int a, int c, int b, bool generic)
{
    // Averages the centre c with the mean of its neighbours a and b, halving twice. Generic
    // truncates both halvings and the other form rounds both up, so a 1, c 0, b 0 gives 0 and 1.
    return static_cast<uint8_t>(generic ? (c + ((a + b) >> 1)) >> 1 : (((a + b + 1) >> 1) + c + 1) >> 1);
}

// Whether the dispatcher takes an SSE2 form for Discard.
bool DiscardUsesSse2(int w, int bpp, int rl)
{
    // For 16 bpp the whole stride must be a multiple of 8 bytes, and for 24 bpp the pixel bytes 3w
    // must be. Other depths only need an even width. At 24 bpp, width 8 gives 24 bytes and takes
    // SSE2, while width 7 gives 21 and runs generic.
    switch (bpp) {
    case 16: return rl % 8 == 0;
    case 24: return (3 * w) % 8 == 0;
    default: return w % 2 == 0;
    }
}

// Rewrites odd rows in place, using the truncating mean whenever the dispatcher would choose the
// generic form.
void ModelDiscard(Bytes &pic, int w, int h, int bpp, int rl, bool generic)
{
    const bool g = generic || !DiscardUsesSse2(w, bpp, rl);
    // An odd 16 bpp width leaves the last pixel's two bytes alone: width 7 gives 12 bytes, not 14.
    const int n = bpp == 16 ? w / 2 * 4 : RowBytes(w, bpp); // 4:2:2 in whole groups
    // The bound h/2 - 2 sets which rows change. Height 6 rewrites rows 1 and 3 but not 5, heights
    // 4 and 5 rewrite only row 1, and height 3 rewrites none.
    for (int i = 0; i <= h / 2 - 2; ++i)
        for (int x = 0; x < n; ++x)
            pic[(2 * i + 1) * rl + x] = Mean(pic[2 * i * rl + x], pic[(2 * i + 2) * rl + x], g);
}

// Builds the expected blend: first and last rows are copied and interior rows are filtered from
// the source rows above and below.
void ModelBlend(const Bytes &src, int w, int h, int bpp, int rl, Bytes &dst, bool generic)
{
    int n = RowBytes(w, bpp);
    bool g = generic;
    // In the non-generic form, pixel bytes that are a multiple of 16 are filtered across the whole
    // stride, padding included. Pixel bytes that are not a multiple of 8 fall back to truncation.
    // At 32 bpp, width 4 gives 16 bytes (whole stride), width 6 gives 24 (rounded, pixel bytes
    // only) and width 5 gives 20 (generic).
    if (bpp != 20 && !generic) {
        if (n % 16 == 0)
            n = rl; // the whole-picture form filters the padding too
        else if (n % 8 != 0)
            g = true;
    }
    // Nothing is written for an empty picture, so the destination keeps its sentinels.
    if (h <= 0 || n <= 0)
        return;
    std::memcpy(&dst[0], &src[0], n);
    // Only rows with both neighbours are filtered, so heights 1 and 2 come out as plain copies.
    for (int r = 1; r < h - 1; ++r) {
        // Each 32-bit word holds three 10-bit samples in bits 0-29, filtered with truncation
        // whatever the form. That is why the full-frame test expects identical V210 output from
        // both forms.
        if (bpp == 20) {
            for (int x = 0; x < n; x += 4) {
                const uint32_t a = Le32(&src[(r - 1) * rl + x]), c = Le32(&src[r * rl + x]), b = Le32(&src[(r + 1) * rl + x]);
                uint32_t out = 0;
                // Bits 30 and 31 are never set, so they come out zero.
                for (int s = 0; s < 30; s += 10) {
                    const uint32_t sa = (a >> s) & 0x3ff, sb = (b >> s) & 0x3ff, sc = (c >> s) & 0x3ff;
                    out |= ((sc + ((sa + sb) >> 1)) >> 1) << s;
                }
                for (int k = 0; k < 4; ++k)
                    dst[r * rl + x + k] = static_cast<uint8_t>(out >> (8 * k));
            }
        } else {
            for (int x = 0; x < n; ++x)
                dst[r * rl + x] = Filter(src[(r - 1) * rl + x], src[r * rl + x], src[(r + 1) * rl + x], g);
        }
    }
    // For height 1 the first-row copy already covered the only row.
    if (h >= 2)
        std::memcpy(&dst[(h - 1) * rl], &src[(h - 1) * rl], n);
}

// Weaves two fields of n rows into 2n rows. Row 0 copies the first field's row 0 and the last row
// copies the second field's last row. Each row between is filtered from its neighbours in woven
// order, so n 1 gives two plain copies.
void ModelBlendField(const Bytes &f, const Bytes &s, int w, int n, int bpp, int rl, Bytes &dst, bool generic)
{
    // The non-generic form runs over the whole stride, padding included, while generic stops at
    // the pixel bytes.
    const int bytes = generic ? RowBytes(w, bpp) : rl;
    std::memcpy(&dst[0], &f[0], bytes);
    for (int i = 0; i <= n - 2; ++i)
        for (int x = 0; x < bytes; ++x) {
            // Output row 2i+1 is second-field row i, centred between first-field rows i and i+1.
            dst[(2 * i + 1) * rl + x] = Filter(f[i * rl + x], s[i * rl + x], f[(i + 1) * rl + x], generic);
            // Output row 2i+2 is first-field row i+1, centred between second-field rows i and i+1.
            dst[(2 * i + 2) * rl + x] = Filter(s[i * rl + x], f[(i + 1) * rl + x], s[(i + 1) * rl + x], generic);
        }
    std::memcpy(&dst[(2 * n - 1) * rl], &s[(n - 1) * rl], bytes);
}

// ---- discard ----

// Even rows hold 10 and 21 alternately, odd rows 99: the mean of 10 and 21 is
// 15 truncated (generic) and 16 rounded up (SSE2).
TEST(Deinterlace, DiscardReplacesOddRowsByTheMeanOfTheirNeighbours)
{
    struct Case {
        const char *name;
        int height;
        std::vector<int> changed; // odd rows that take the mean
    };
    // Height 3 leaves row 1 alone even though rows 0 and 2 exist, as the model's loop bound gives.
    const Case cases[] = {
        {"height 6", 6, {1, 3}},
        {"height 5", 5, {1}},
        {"height 4", 4, {1}},
        {"height 3", 3, {}},
        {"height 1", 1, {}},
    };
    for (const auto &c : cases)
        for (int bpp : {16, 24, 32})
            for (bool generic : Forms()) {
                SCOPED_TRACE(std::string(c.name) + " bpp " + std::to_string(bpp) + " " + FormName(generic));
                FormScope scope(generic);
                // Width 8 makes every depth take SSE2: a 16-byte stride at 16 bpp, 24 pixel bytes
                // at 24 bpp, and an even width otherwise. So the non-generic form must give the
                // rounded 16.
                const int w = 8, rl = RowBytes(w, bpp);
                Bytes pic(size_t(rl) * c.height);
                for (int r = 0; r < c.height; ++r)
                    std::memset(&pic[r * rl], r % 2 ? 99 : (r % 4 == 0 ? 10 : 21), rl);
                const Bytes before = pic;
                DeinterlaceDiscard(pic.data(), w, c.height, bpp, rl);
                for (int r = 0; r < c.height; ++r) {
                    const bool changed = std::find(c.changed.begin(), c.changed.end(), r) != c.changed.end();
                    for (int x = 0; x < rl; ++x)
                        ASSERT_EQ(changed ? (generic ? 15 : 16) : before[r * rl + x], pic[r * rl + x])
                            << "row " << r << " byte " << x;
                }
            }
}

TEST(Deinterlace, DiscardOfAUyvyPictureReplacesWholeGroups)
{
    // Even rows all one colour: processed odd rows take it in all four bytes.
    for (bool generic : Forms()) {
        SCOPED_TRACE(FormName(generic));
        FormScope scope(generic);
        // A 12-byte stride is not a multiple of 8, so both forms run generic. With equal
        // neighbours the mean is the colour either way.
        const int w = 6, h = 6, rl = w * 2;
        const uint8_t colour[4] = {90, 200, 150, 201};
        Bytes pic(size_t(rl) * h, 7);
        for (int r = 0; r < h; r += 2)
            for (int x = 0; x < rl; ++x)
                pic[r * rl + x] = colour[x % 4];
        DeinterlaceDiscard(pic.data(), w, h, 16, rl);
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < rl; ++x)
                ASSERT_EQ(r == h - 1 ? 7 : colour[x % 4], pic[r * rl + x]) << "row " << r << " byte " << x;
    }
}

TEST(Deinterlace, UnsupportedDepthOrSizeChangesNothing)
{
    std::mt19937 rng(1);
    struct Case {
        const char *name;
        int w, h, bpp;
    };
    const Case cases[] = {{"V210 discard", 12, 6, 20}, {"YUV12", 12, 6, 12}, {"8 bits", 12, 6, 8},
                          {"width 0", 0, 6, 32},       {"height 0", 12, 0, 32}, {"negative width", -4, 6, 32}};
    for (const auto &c : cases)
        for (bool generic : Forms()) {
            SCOPED_TRACE(std::string(c.name) + " " + FormName(generic));
            FormScope scope(generic);
            const int rl = 64;
            Bytes pic = Random(size_t(rl) * 6, rng);
            const Bytes before = pic;
            DeinterlaceDiscard(pic.data(), c.w, c.h, c.bpp, rl);
            EXPECT_EQ(before, pic);
            // Depth 20 is valid for blending, so only the other cases are expected to leave the
            // sentinel destination untouched.
            if (c.bpp != 20) {
                Bytes dst(pic.size(), kSentinel);
                DeinterlaceBlend(pic.data(), c.w, c.h, c.bpp, rl, dst.data());
                EXPECT_EQ(Bytes(pic.size(), kSentinel), dst) << "blend";
                // Half the height gives the field rows, so height 0 asks for no rows.
                DeinterlaceBlendField(pic.data(), pic.data(), c.w, c.h / 2, c.bpp, rl, dst.data());
                EXPECT_EQ(Bytes(pic.size(), kSentinel), dst) << "blend of fields";
            }
        }
}

TEST(Deinterlace, DiscardWidthSweepMatchesTheModelAndKeepsPadding)
{
    std::mt19937 rng(5);
    for (int bpp : {16, 24, 32})
        for (int w = 1; w <= 40; ++w)
            for (int padding : {0, 3, 8})
                for (bool generic : Forms()) {
                    SCOPED_TRACE("bpp " + std::to_string(bpp) + " width " + std::to_string(w) + " padding " +
                                 std::to_string(padding) + " " + FormName(generic));
                    FormScope scope(generic);
                    // Padding changes the stride without changing the pixel bytes. At 16 bpp it
                    // moves rl % 8 and so the chosen form, and the model checks that bytes past
                    // the pixels keep their random values.
                    const int h = 7, rl = w * bpp / 8 + padding;
                    Bytes pic = Random(size_t(rl) * h, rng), want = pic;
                    DeinterlaceDiscard(pic.data(), w, h, bpp, rl);
                    ModelDiscard(want, w, h, bpp, rl, generic);
                    ASSERT_EQ(want, pic);
                }
}

// ---- blend ----

TEST(Deinterlace, BlendOfAlternatingRowsGivesTheMidValueInBothForms)
{
    // Rows 0 and 200 alternately: a 0 row gives (0 + ((200 + 200) >> 1)) >> 1
    // and a 200 row (200 + ((0 + 0) >> 1)) >> 1, both 100.
    for (int bpp : {16, 24, 32})
        for (int w : {4, 6, 8, 5})
            for (bool generic : Forms()) {
                SCOPED_TRACE("bpp " + std::to_string(bpp) + " width " + std::to_string(w) + " " + FormName(generic));
                FormScope scope(generic);
                // Widths 5 and 6 send some depths to the fallback or the pixel-bytes path. The
                // result is 100 in every form because no halving leaves a remainder once rounding
                // is applied.
                const int h = 6, n = RowBytes(w, bpp), rl = w * bpp / 8;
                Bytes src(size_t(rl) * h);
                for (int r = 0; r < h; ++r)
                    std::memset(&src[r * rl], r % 2 ? 200 : 0, rl);
                Bytes dst(src.size(), kSentinel);
                DeinterlaceBlend(src.data(), w, h, bpp, rl, dst.data());
                for (int r = 0; r < h; ++r)
                    for (int x = 0; x < n; ++x)
                        ASSERT_EQ(r == 0 ? 0 : (r == h - 1 ? 200 : 100), dst[r * rl + x]) << "row " << r << " byte " << x;
            }
}

TEST(Deinterlace, BlendOfOneOrTwoRowsCopiesThem)
{
    std::mt19937 rng(2);
    for (int h : {1, 2})
        for (int bpp : {16, 20, 24, 32})
            for (bool generic : Forms()) {
                SCOPED_TRACE("height " + std::to_string(h) + " bpp " + std::to_string(bpp) + " " + FormName(generic));
                FormScope scope(generic);
                // The stride equals the pixel bytes, two 16-byte groups for depth 20, so the
                // destination must equal the source byte for byte.
                const int w = 12, rl = RowBytes(w, bpp);
                const Bytes src = Random(size_t(rl) * h, rng);
                Bytes dst(src.size(), kSentinel);
                DeinterlaceBlend(src.data(), w, h, bpp, rl, dst.data());
                EXPECT_EQ(src, dst);
            }
}

// Widths 1-40 in every depth, rows with padding as guard bytes: the whole
// destination equals the model, which leaves padding alone except in the
// whole-picture SSE2 form.
TEST(Deinterlace, BlendWidthSweepMatchesTheModelAndKeepsPadding)
{
    std::mt19937 rng(9);
    for (int bpp : {16, 20, 24, 32})
        for (int w = 1; w <= 40; ++w)
            for (int h : {3, 6})
                for (int padding : {0, 5})
                    for (bool generic : Forms()) {
                        SCOPED_TRACE("bpp " + std::to_string(bpp) + " width " + std::to_string(w) + " height " +
                                     std::to_string(h) + " padding " + std::to_string(padding) + " " + FormName(generic));
                        FormScope scope(generic);
                        // Depth 20 below width 6 has no pixel bytes, and without padding the zero
                        // stride is skipped.
                        const int rl = RowBytes(w, bpp) + padding;
                        if (rl == 0)
                            continue;
                        const Bytes src = Random(size_t(rl) * h, rng);
                        Bytes dst(src.size(), kSentinel), want = dst;
                        DeinterlaceBlend(src.data(), w, h, bpp, rl, dst.data());
                        ModelBlend(src, w, h, bpp, rl, want, generic);
                        ASSERT_EQ(want, dst);
                    }
}

TEST(Deinterlace, BlendKeepsTheLastRowInEveryForm)
{
    std::mt19937 rng(4);
    for (int bpp : {16, 20, 24, 32})
        for (int w : {6, 8, 12, 30})
            for (bool generic : Forms()) {
                SCOPED_TRACE("bpp " + std::to_string(bpp) + " width " + std::to_string(w) + " " + FormName(generic));
                FormScope scope(generic);
                // Only n bytes of the outer rows are compared, so this holds whether or not the
                // form also filtered padding.
                const int h = 5, rl = RowBytes(w, bpp), n = RowBytes(w, bpp);
                const Bytes src = Random(size_t(rl) * h, rng);
                Bytes dst(src.size(), kSentinel);
                DeinterlaceBlend(src.data(), w, h, bpp, rl, dst.data());
                EXPECT_TRUE(std::equal(src.begin() + (h - 1) * rl, src.begin() + (h - 1) * rl + n, dst.begin() + (h - 1) * rl));
                EXPECT_TRUE(std::equal(src.begin(), src.begin() + n, dst.begin())) << "first row";
            }
}

TEST(Deinterlace, FormsAgreeOnFullFramesWithinOneStep)
{
    if (!SSE2Support())
        GTEST_SKIP() << "no SSE2";
    std::mt19937 rng(31);
    // Every depth divides evenly here: 3840 and 7680 bytes are multiples of 16 and V210 gives 320
    // groups. So the non-generic form takes its whole-picture path.
    const int w = 1920, h = 1080;
    for (int bpp : {16, 20, 32}) {
        SCOPED_TRACE("bpp " + std::to_string(bpp));
        const int rl = RowBytes(w, bpp);
        const Bytes src = Random(size_t(rl) * h, rng);
        Bytes g(src.size()), s(src.size()), model(src.size());
        {
            FormScope scope(true);
            DeinterlaceBlend(src.data(), w, h, bpp, rl, g.data());
        }
        DeinterlaceBlend(src.data(), w, h, bpp, rl, s.data());
        // The rounding model must match the SIMD output exactly, not just within one.
        ModelBlend(src, w, h, bpp, rl, model, false);
        EXPECT_EQ(model, s);
        if (bpp == 20) {
            EXPECT_EQ(g, s) << "V210 forms give the same samples";
            continue;
        }
        // Truncated and rounded filters of the same bytes differ by at most one, whatever the
        // sum's parity.
        int worst = 0;
        for (size_t i = 0; i < g.size(); ++i)
            worst = std::max(worst, std::abs(int(g[i]) - int(s[i])));
        EXPECT_LE(worst, 1);

        // With this much random data some neighbour pair almost surely has an odd sum, so the
        // largest discard difference is exactly one.
        Bytes dg = src, ds = src;
        {
            FormScope scope(true);
            DeinterlaceDiscard(dg.data(), w, h, bpp, rl);
        }
        DeinterlaceDiscard(ds.data(), w, h, bpp, rl);
        worst = 0;
        for (size_t i = 0; i < dg.size(); ++i)
            worst = std::max(worst, std::abs(int(dg[i]) - int(ds[i])));
        EXPECT_EQ(1, worst) << "discard rounds halves up in SSE2 only";
    }
}

// ---- two fields ----

TEST(Deinterlace, BlendFieldWeavesTheFieldsWithTheFilter)
{
    // First field rows 0 and 40, second field 100 and 200:
    //   row 0 = 0, row 1 = (100 + ((0 + 40) >> 1)) >> 1 = 60,
    //   row 2 = (40 + ((100 + 200) >> 1)) >> 1 = 95, row 3 = 200.
    // SSE2: row 1 = ((20 + 100 + 1) >> 1) = 60, row 2 = (150 + 40 + 1) >> 1 = 95.
    for (int bpp : {16, 24, 32})
        for (bool generic : Forms()) {
            SCOPED_TRACE("bpp " + std::to_string(bpp) + " " + FormName(generic));
            FormScope scope(generic);
            const int w = 4, rl = w * bpp / 8;
            Bytes f(size_t(rl) * 2), s(size_t(rl) * 2);
            std::memset(&f[0], 0, rl);
            std::memset(&f[rl], 40, rl);
            std::memset(&s[0], 100, rl);
            std::memset(&s[rl], 200, rl);
            Bytes dst(size_t(rl) * 4, kSentinel);
            DeinterlaceBlendField(f.data(), s.data(), w, 2, bpp, rl, dst.data());
            const uint8_t want[4] = {0, 60, 95, 200};
            for (int r = 0; r < 4; ++r)
                for (int x = 0; x < rl; ++x)
                    ASSERT_EQ(want[r], dst[r * rl + x]) << "row " << r << " byte " << x;
        }
}

TEST(Deinterlace, BlendFieldSweepMatchesTheModel)
{
    std::mt19937 rng(12);
    for (int bpp : {16, 24, 32})
        for (int w = 1; w <= 40; w += 3)
            for (int n : {1, 2, 3})
                for (bool generic : Forms()) {
                    SCOPED_TRACE("bpp " + std::to_string(bpp) + " width " + std::to_string(w) + " field height " +
                                 std::to_string(n) + " " + FormName(generic));
                    FormScope scope(generic);
                    // Three padding bytes catch any write past the pixel bytes in the generic
                    // form. They also confirm the non-generic form rewrites the whole stride as
                    // the model does.
                    const int rl = w * bpp / 8 + 3;
                    const Bytes f = Random(size_t(rl) * n, rng), s = Random(size_t(rl) * n, rng);
                    // The destination holds 2n rows, and any row the function skips still shows
                    // sentinels.
                    Bytes dst(size_t(rl) * 2 * n, kSentinel), want = dst;
                    DeinterlaceBlendField(f.data(), s.data(), w, n, bpp, rl, dst.data());
                    ModelBlendField(f, s, w, n, bpp, rl, want, generic);
                    ASSERT_EQ(want, dst);
                }
}

} // namespace
