/*
 * Checks that RenderSimple paints a fixed grey-to-black gradient into the caller's buffer and
 * copies only full, opaque textured quads over it. The first test traces the 16.16 fixed-point row
 * arithmetic, and the second checks the reported kind and the texture size limits. The last three
 * drive the renderer through Composer, a layout and pictures, and compare the output with the
 * source or with a snapshot of the gradient.
 */
#include "Commanders/video/RenderSimple.h"

#include "Commanders/video/TextureBase.h"
#include "CompositeTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const FrameState kFull(-1, -1, 0, -1, 1, 0, 1, 1, 0, 1, -1, 0, 1, 1);

} // namespace

TEST(RenderSimpleTest, GradientRowsFadeFromGreyToBlack)
{
    struct Case {
        int w, h;
    } cases[] = {{8, 480}, {3, 720}, {5, 1}, {2, 7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        RenderSimple r;
        ASSERT_TRUE(r.Create(c.w, c.h));
        // The buffer is prefilled with 0x12345678 so that any pixel RenderBegin leaves unwritten
        // fails the row check.
        Picture out(c.w, c.h, 0x12345678u);
        r.RenderBegin(reinterpret_cast<unsigned char *>(out.data()));
        r.RenderEnd();
        // 4980736 is grey 76 in 16.16 fixed point, and each row takes off one truncated step; for
        // 2x7 the step is 711533, so row 6 gets 4980736 − 6·711533 = 711538, which shifts down to
        // grey 10.
        const int step = 4980736 / c.h;
        for (int y = 0; y < c.h; ++y) {
            // The grey level goes into all three colour bytes through 0x10101, under an opaque
            // 0xFF alpha.
            const uint32_t g = uint32_t((4980736 - y * step) >> 16);
            for (int x = 0; x < c.w; ++x)
                ASSERT_EQ(out.at(x, y), 0xFF000000u + g * 0x10101u) << "row " << y;
        }
        EXPECT_EQ(out.at(0, 0), 0xFF4C4C4Cu); // grey 76 on top
        bool bottomUp = true;
        EXPECT_TRUE(r.GetBuffer(out.data(), bottomUp));
        // GetBuffer reports rows top-down for this renderer, the reverse of the software
        // renderer's answer.
        EXPECT_FALSE(bottomUp);
    }
    // 480 rows: 10376 per row in 16.16, so the last row is black.
    RenderSimple r;
    r.Create(1, 480);
    Picture out(1, 480);
    // Only RenderBegin is called here, so the gradient is already in the buffer without RenderEnd.
    r.RenderBegin(reinterpret_cast<unsigned char *>(out.data()));
    EXPECT_EQ(out.at(0, 479), 0xFF000000u);
    // Row 1 is (4980736 − 10376) >> 16 = 75, one below the top grey; row 479 keeps 10632, which
    // shifts to 0.
    EXPECT_EQ(out.at(0, 1), 0xFF000000u + ((4980736u - 10376u) >> 16) * 0x10101u);
}

TEST(RenderSimpleTest, TextureLimitsAndKind)
{
    RenderSimple r;
    r.Create(320, 240);
    EXPECT_EQ(r.Type(), 1);
    EXPECT_TRUE(r.DirectAlphaSupported());
    // 4096 is the largest side accepted, and 4097 in either dimension is refused.
    EXPECT_TRUE(r.TestTexture(4096, 4096));
    EXPECT_FALSE(r.TestTexture(4097, 16));
    EXPECT_FALSE(r.TestTexture(16, 4097));
}

// A full-picture quad is a straight copy; a bottom-up picture comes out
// upright; translucent quads (the reflection) and coloured quads are not
// drawn at all.
TEST(RenderSimpleTest, FullPictureQuadIsAStraightUprightCopy)
{
    const int W = 96, H = 64;
    Picture screen = CoordPicture(W, H);
    for (bool flip : {false, true}) {
        SCOPED_TRACE(flip ? "bottom-up picture" : "top-down picture");
        RenderSimple r;
        r.Create(W, H);
        Composer c(&r);
        GlEffectAnimation layout;
        layout.SetDesktopState(GlEffectAnimation::DESKTOP_FULL, false);
        Picture stored = flip ? screen.RowsReversed() : screen;
        Picture *pics[4] = {&stored, nullptr, nullptr, nullptr};
        // The flag tells Compose that the stored rows run bottom-up, and both cases must yield the
        // upright screen byte for byte.
        const bool flips[4] = {flip, false, false, false};
        const Picture out = c.Compose(layout, pics, flips);
        EXPECT_EQ(out.px, screen.px);
    }
}

TEST(RenderSimpleTest, TranslucentAndColouredQuadsAreSkipped)
{
    const int W = 16, H = 16;
    RenderSimple r;
    r.Create(W, H);
    Picture tex = CoordPicture(W, H);
    std::unique_ptr<TextureBase> t(r.AllocateTexture());
    t->Create(W, H, 32);
    t->NewImage(reinterpret_cast<char *>(tex.data()));
    Picture out(W, H);
    r.RenderBegin(reinterpret_cast<unsigned char *>(out.data()));
    // This snapshot of the bare gradient is what the output must still equal after both quads and
    // the background pass.
    const Picture gradient = out;
    r.SetCurrentColor(255, 255, 255, 128);
    // This quad is textured but drawn at alpha 128, so it counts as translucent and is skipped.
    r.DrawRect(-1, -1, 0, 0, 1, -1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, -1, 0, 1, 1, t.get());
    r.SetCurrentColor(255, 255, 255, 255);
    // This quad passes no texture, only colour data, so it counts as coloured and is skipped.
    r.DrawRect(-1, -1, 0, 1, 1, 1, 1, -1, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, -1, 0, 1, 1, 1, 1);
    // RenderBackGround must not change the gradient either.
    r.RenderBackGround();
    r.RenderEnd();
    EXPECT_EQ(out.px, gradient.px);
}

// The camera inset of the screen-with-camera layout lands in the bottom-left
// quarter: rows 3H/4 to H, columns 0 to W/4, with the camera scaled down;
// the screen fills the rest.
TEST(RenderSimpleTest, InsetCornerSitsBottomLeftOverTheScreen)
{
    const int W = 160, H = 96;
    RenderSimple r;
    r.Create(W, H);
    Composer c(&r);
    std::unique_ptr<GlEffectAnimation> layout;
    EffectsLayout::InitializeAnimation(layout, 1, 2, 2);
    Picture screen(W, H, Bgra(10, 20, 30));
    Picture camera = BlockPicture(80, 60);
    Picture *pics[4] = {&screen, &camera, nullptr, nullptr};
    const Picture out = c.Compose(*layout, pics);
    const int iw = W / 4, ih = H / 4;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool inset = x < iw && y >= H - ih;
            if (!inset) {
                ASSERT_EQ(out.at(x, y), Bgra(10, 20, 30)) << x << "," << y;
                continue;
            }
            // Block centres of the scaled camera.
            const int bx = x * 4 / iw, by = (y - (H - ih)) * 4 / ih;
            // For W=160, H=96 the inset is 40x24, so block centres fall at x 5, 15, 25, 35 and y
            // 75, 81, 87, 93. Only those pixels are checked, away from the block boundaries that
            // scaling moves.
            const int cx = (2 * bx + 1) * iw / 8, cy = H - ih + (2 * by + 1) * ih / 8;
            if (x == cx && y == cy) {
                EXPECT_EQ(out.at(x, y), BlockColour(bx, by)) << "block " << bx << "," << by;
            }
        }
    WriteStrip(QStringLiteral("simple-inset"), {screen, camera, out});
}
