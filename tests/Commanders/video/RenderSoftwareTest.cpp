#include "Commanders/video/RenderSoftware.h"

#include "Commanders/video/TextureBase.h"
#include "CompositeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

TEST(RenderSoftwareTest, KindLimitsAndRowOrder)
{
    RenderSoftware r;
    ASSERT_TRUE(r.Create(64, 32));
    EXPECT_EQ(r.Type(), 2);
    EXPECT_TRUE(r.DirectAlphaSupported());
    EXPECT_TRUE(r.TestTexture(4096, 4096));
    EXPECT_FALSE(r.TestTexture(4097, 16));
    bool bottomUp = false;
    EXPECT_TRUE(r.GetBuffer(nullptr, bottomUp));
    EXPECT_TRUE(bottomUp);
}

// A full-picture quad shows every texel in its place, the picture's top row
// at the top (the last stored row, since rows run bottom-up). The
// rasteriser samples without a pixel-centre offset, so a picture may stand
// one texel off as a whole (its edge row or column repeated), never torn or
// scaled: every interior pixel is off by the same amount, at most one.
TEST(RenderSoftwareTest, FullPictureQuadShowsEveryTexelInPlace)
{
    struct Case {
        int w, h;
        bool flip;
    } cases[] = {{64, 48, false}, {64, 48, true}, {200, 120, false}, {33, 17, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.flip ? " bottom-up" : ""));
        RenderSoftware r;
        r.Create(c.w, c.h);
        Composer comp(&r);
        GlEffectAnimation layout;
        layout.SetDesktopState(GlEffectAnimation::DESKTOP_FULL, false);
        const Picture screen = CoordPicture(c.w, c.h);
        Picture stored = c.flip ? screen.RowsReversed() : screen;
        Picture *pics[4] = {&stored, nullptr, nullptr, nullptr};
        const bool flips[4] = {c.flip, false, false, false};
        const Picture out = comp.Compose(layout, pics, flips);
        const int shiftX = BlueOf(out.at(c.w / 2, c.h / 2)) - c.w / 2;
        const int shiftY = GreenOf(out.at(c.w / 2, c.h / 2)) - c.h / 2;
        EXPECT_LE(std::abs(shiftX), 1);
        EXPECT_LE(std::abs(shiftY), 1);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const uint32_t p = out.at(x, y);
                ASSERT_EQ(RedOf(p), 200) << x << "," << y;
                const int dx = BlueOf(p) - x, dy = GreenOf(p) - y;
                const bool edgeX = x == 0 || x == c.w - 1, edgeY = y == 0 || y == c.h - 1;
                if (edgeX)
                    ASSERT_LE(std::abs(dx), 1) << x << "," << y;
                else
                    ASSERT_EQ(dx, shiftX) << x << "," << y;
                if (edgeY)
                    ASSERT_LE(std::abs(dy), 1) << x << "," << y;
                else
                    ASSERT_EQ(dy, shiftY) << x << "," << y;
            }
        WriteStrip(QStringLiteral("software-full-%1x%2%3").arg(c.w).arg(c.h).arg(c.flip ? "-flip" : ""),
                   {screen, out});
    }
}

// The background gradient: grey 0.3 along the top edge to black along the
// bottom, drawn bottom-up.
TEST(RenderSoftwareTest, BackgroundGradientRunsFromTheTopEdge)
{
    const int W = 40, H = 100;
    RenderSoftware r;
    r.Create(W, H);
    r.SetBackground(0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0, 0, 0, 0, 0, 0);
    Picture out(W, H, 0);
    r.RenderBegin(reinterpret_cast<unsigned char *>(out.data()));
    r.SetCurrentColor(255, 255, 255, 255);
    r.RenderBackGround();
    r.RenderEnd();
    // Stored row 0 is the bottom of the picture.
    for (int row = 0; row < H; ++row) {
        const double want = 0.3 * 255 * row / (H - 1);
        for (int x = 0; x < W; ++x) {
            const uint32_t p = out.at(x, row);
            ASSERT_NEAR(GreenOf(p), want, 2.0) << "row " << row;
            ASSERT_EQ(RedOf(p), GreenOf(p));
            ASSERT_EQ(BlueOf(p), GreenOf(p));
        }
    }
}

// The second background pass of the render effect, at alpha 128, covers
// what lies below at 128 / 255.
TEST(RenderSoftwareTest, TranslucentQuadsBlendAtTheCurrentAlpha)
{
    struct Case {
        int alpha;
        int below;
        double want;
    } cases[] = {{128, 200, 200 * (1 - 128 / 255.0)}, {255, 200, 0}, {64, 100, 100 * (1 - 64 / 255.0)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.alpha);
        RenderSoftware r;
        r.Create(16, 16);
        r.SetBackground(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        Picture out(16, 16, Bgra(c.below, c.below, c.below));
        r.RenderBegin(reinterpret_cast<unsigned char *>(out.data()));
        r.SetCurrentColor(255, 255, 255, (unsigned char)c.alpha);
        r.RenderBackGround();
        r.RenderEnd();
        for (uint32_t p : out.px)
            ASSERT_NEAR(RedOf(p), c.want, 1.5);
    }
}

// The inset of the screen-with-camera layout lands in the bottom-left
// quarter, i.e. the first stored rows; a quad behind the picture plane
// (the turned screen) is drawn smaller towards its far edge.
TEST(RenderSoftwareTest, InsetAndPerspectiveLandWhereTheLayoutSays)
{
    const int W = 160, H = 96;
    RenderSoftware r;
    r.Create(W, H);
    Composer c(&r);
    Picture screen(W, H, Bgra(10, 20, 30));
    Picture camera = BlockPicture(80, 60);
    Picture *pics[4] = {&screen, &camera, nullptr, nullptr};

    std::unique_ptr<GlEffectAnimation> layout;
    EffectsLayout::InitializeAnimation(layout, 1, 2, 2);
    const Picture inset = c.Compose(*layout, pics);
    const int iw = W / 4, ih = H / 4;
    for (int by = 0; by < 4; ++by)
        for (int bx = 0; bx < 4; ++bx) {
            const int x = (2 * bx + 1) * iw / 8, y = H - ih + (2 * by + 1) * ih / 8;
            EXPECT_EQ(inset.at(x, y) & 0xFFFFFF, BlockColour(bx, by) & 0xFFFFFF) << "block " << bx << "," << by;
        }
    EXPECT_EQ(inset.at(iw + 2, H - 2) & 0xFFFFFF, Bgra(10, 20, 30) & 0xFFFFFF);
    EXPECT_EQ(inset.at(2, H - ih - 2) & 0xFFFFFF, Bgra(10, 20, 30) & 0xFFFFFF);

    // Perspective mix: the screen's left edge sits at x = -0.6 / 1.3 of the
    // half width, at 1 / 1.3 of the height; left of it the background shows.
    EffectsLayout::InitializeAnimation(layout, 1, 4, 4);
    const Picture mix = c.Compose(*layout, pics);
    const int edge = int((1 - 0.6 / 1.3) * W / 2);
    const int top = int((1 - 1 / 1.3) * H / 2);
    EXPECT_EQ(mix.at(edge + 2, H / 2) & 0xFFFFFF, Bgra(10, 20, 30) & 0xFFFFFF);
    EXPECT_NE(mix.at(edge + 2, top - 2) & 0xFFFFFF, Bgra(10, 20, 30) & 0xFFFFFF);
    EXPECT_EQ(mix.at(W - 2, 1) & 0xFFFFFF, Bgra(10, 20, 30) & 0xFFFFFF);
}

TEST(RenderSoftwareTest, BackgroundPictureTakesThePlaceOfTheColours)
{
    const int W = 32, H = 24;
    RenderSoftware r;
    r.Create(W, H);
    Picture bg = CoordPicture(W, H);
    EXPECT_FALSE(r.SetBgImage(reinterpret_cast<unsigned char *>(bg.data()), 4097, 4, 32));
    EXPECT_FALSE(r.HasBgImage());
    ASSERT_TRUE(r.SetBgImage(reinterpret_cast<unsigned char *>(bg.data()), W, H, 32));
    EXPECT_TRUE(r.HasBgImage());
    Picture out(W, H, 0);
    r.RenderBegin(reinterpret_cast<unsigned char *>(out.data()));
    r.SetCurrentColor(255, 255, 255, 255);
    r.RenderBackGround();
    r.RenderEnd();
    // Top row first in the picture, so the last stored row shows row 0.
    // (within the one texel of the rasteriser's sampling).
    EXPECT_EQ(BlueOf(out.at(W / 2, H - 2)), W / 2);
    EXPECT_NEAR(GreenOf(out.at(W / 2, H - 2)), 1, 1);
    EXPECT_NEAR(GreenOf(out.at(W / 2, 1)), H - 2, 1);
    r.Destroy();
    EXPECT_FALSE(r.HasBgImage());
}

namespace {

// Draws everything, as if no quad ever covered the picture.
class DrawEverything : public RenderSoftware
{
public:
    bool RectCoversPicture(const float (&)[4][3]) override { return false; }
};

// Counts the covering answers.
class CountCovers : public RenderSoftware
{
public:
    bool RectCoversPicture(const float (&corners)[4][3]) override
    {
        const bool covers = RenderSoftware::RectCoversPicture(corners);
        covered += covers;
        return covers;
    }
    int covered = 0;
};

} // namespace

// Leaving out what a full-frame source hides changes no byte of the picture,
// with colours or a picture as background, and a quad short of the frame
// leaves the background drawn.
TEST(RenderSoftwareTest, CoveredBackgroundIsLeftOutWithTheSameBytes)
{
    struct Case {
        const char *name;
        int mode, desktop, camera; // layout, as InitializeAnimation takes them
        bool bgPicture;
        bool covered;
    } cases[] = {
        {"inset", 1, 2, 2, false, true},
        {"inset over a background picture", 1, 2, 2, true, true},
        {"perspective mix", 1, 4, 4, false, false},
    };
    const int W = 160, H = 96;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Picture screen = CoordPicture(W, H);
        Picture camera = BlockPicture(80, 60);
        Picture *pics[4] = {&screen, &camera, nullptr, nullptr};
        std::unique_ptr<GlEffectAnimation> layout;
        EffectsLayout::InitializeAnimation(layout, c.mode, c.desktop, c.camera);
        Picture bg = BlockPicture(W, H);

        CountCovers fast;
        fast.Create(W, H);
        DrawEverything full;
        full.Create(W, H);
        if (c.bgPicture) {
            fast.SetBgImage(reinterpret_cast<unsigned char *>(bg.data()), W, H, 32);
            full.SetBgImage(reinterpret_cast<unsigned char *>(bg.data()), W, H, 32);
        }
        Composer fastComposer(&fast);
        Composer fullComposer(&full);
        for (int round = 0; round < 2; ++round) {
            const Picture a = fastComposer.Compose(*layout, pics);
            const Picture b = fullComposer.Compose(*layout, pics);
            int differ = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    differ += a.at(x, y) != b.at(x, y);
            EXPECT_EQ(0, differ) << "round " << round;
        }
        EXPECT_EQ(c.covered ? 2 : 0, fast.covered);
    }
}
