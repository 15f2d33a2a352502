/*
 * These tests bind a RenderEffect to a RecordingRenderer and check DrawAll's call list. They cover
 * the order and alpha of its passes, the corner coordinates of quads and of the screen's mirrored
 * reflection, and how SetFrame makes, reuses and replaces textures. They also cover
 * FrameCenterScale's arithmetic and EffectFinish forwarding. Each Fixture creates a 640 x 360
 * renderer before binding the effect to it.
 */
#include "Commanders/video/RenderEffect.h"

#include "Commanders/video/TextureBase.h"
#include "RecordingRenderer.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Call = RecordingRenderer::Call;

// Four corners (x, y, z) in the order the quads list them, then a horizontal and a vertical
// fraction of 1: the whole -1..1 square at depth 0, shown in full.
const FrameState kFull(-1, -1, 0, -1, 1, 0, 1, 1, 0, 1, -1, 0, 1, 1);

// Corner k (1..4) of a textured call: x, y, z, u, v.
struct Corner {
    float x, y, z, u, v;
};
Corner CornerOf(const Call &c, int k)
{
    // Corner k's five floats start at (k - 1) * 5; corner 3, for example, reads f[10] to f[14].
    const float *p = c.f.data() + (k - 1) * 5;
    return {p[0], p[1], p[2], p[3], p[4]};
}

void ExpectCorner(const Call &c, int k, Corner want)
{
    const Corner got = CornerOf(c, k);
    SCOPED_TRACE(testing::Message() << "corner " << k);
    EXPECT_FLOAT_EQ(got.x, want.x);
    EXPECT_FLOAT_EQ(got.y, want.y);
    EXPECT_FLOAT_EQ(got.z, want.z);
    EXPECT_FLOAT_EQ(got.u, want.u);
    EXPECT_FLOAT_EQ(got.v, want.v);
}

struct Fixture {
    // The renderer member is declared before the effect, so it is built first and destroyed last,
    // and its aliveTextures counter outlives the effect's textures. The 1280 x 720 x 4 pixel
    // buffer covers the largest SetFrame any test makes.
    explicit Fixture(bool direct) : renderer(direct)
    {
        renderer.Create(640, 360);
        effect.Create(&renderer);
    }
    RecordingRenderer renderer;
    RenderEffect effect;
    std::vector<char> pixels = std::vector<char>(1280 * 720 * 4);
};

} // namespace

TEST(RenderEffectTest, DrawAllPassesInOrderForEachKindOfRenderer)
{
    struct Case {
        const char *name;
        bool direct;
        // Sequence of (kind, alpha) after DrawAll.
        std::vector<std::pair<std::string, int>> want;
    } cases[] = {
        {"blends directly",
         true,
         {{"color", 255}, {"coloured", 255}, {"color", 128}, {"textured", 128}, {"color", 255}, {"textured", 255},
          {"textured", 255}}},
        {"cannot blend directly",
         false,
         {{"color", 255},
          {"coloured", 255},
          {"color", 255},
          {"textured", 255},
          {"color", 128},
          {"coloured", 128},
          {"color", 255},
          {"textured", 255},
          {"textured", 255}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx(c.direct);
        fx.effect.SetFrame(RenderEffect::FRAME_DESKTOP, fx.pixels.data(), 1280, 720, 32, false);
        fx.effect.SetFrame(RenderEffect::FRAME_CAMERA3, fx.pixels.data(), 640, 480, 32, false);
        fx.effect.SetFrameState(RenderEffect::FRAME_DESKTOP, &kFull);
        fx.effect.SetFrameState(RenderEffect::FRAME_CAMERA3, &kFull);
        // Clearing the list drops the activate and colour calls made by SetFrame, so only
        // DrawAll's calls are compared.
        fx.renderer.calls.clear();
        EXPECT_TRUE(fx.effect.DrawAll());
        ASSERT_EQ(fx.renderer.calls.size(), c.want.size());
        for (size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_EQ(fx.renderer.calls[i].what, c.want[i].first) << i;
            EXPECT_EQ(int(fx.renderer.calls[i].alpha), c.want[i].second) << i;
        }
        // The reflection is the screen's; the quads go screen first, camera 3
        // on top; the background's corner colours carry the current alpha.
        const auto textured = fx.renderer.Of("textured");
        EXPECT_EQ(textured[0].texture, fx.effect.Texture(0));
        EXPECT_EQ(textured[1].texture, fx.effect.Texture(0));
        EXPECT_EQ(textured[2].texture, fx.effect.Texture(3));
        // In the coloured layout each corner takes 7 floats, so f[k * 7 + 6] is corner k's alpha;
        // at 255 it is 1.0f.
        for (const Call &bg : fx.renderer.Of("coloured"))
            for (int k = 0; k < 4; ++k)
                EXPECT_FLOAT_EQ(bg.f[k * 7 + 6], bg.alpha / 255.0f);
    }
}

TEST(RenderEffectTest, BackgroundCornersTakeTheStoredColours)
{
    Fixture fx(true);
    // Top-left, top-right, bottom-left, bottom-right.
    fx.renderer.SetBackground(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 0.0f, 0.5f);
    fx.effect.DrawAll();
    const auto bg = fx.renderer.Of("coloured");
    ASSERT_EQ(bg.size(), 1u);
    // The corner at (-1, -1) takes the bottom-left colour, (-1, 1) the top-left, (1, 1) the
    // top-right and (1, -1) the bottom-right. Alpha is 1 because DrawAll sets alpha 255 before
    // this pass.
    const float want[28] = {-1, -1, 0, 0.7f, 0.8f, 0.9f, 1, -1, 1, 0, 0.1f, 0.2f, 0.3f, 1,
                            1,  1,  0, 0.4f, 0.5f, 0.6f, 1, 1,  -1, 0, 1.0f, 0.0f, 0.5f, 1};
    for (int i = 0; i < 28; ++i)
        EXPECT_FLOAT_EQ(bg[0].f[i], want[i]) << i;
}

TEST(RenderEffectTest, QuadCornersCarryTheTextureExtentsAndFlip)
{
    struct Case {
        const char *name;
        FrameState state;
        bool flip;
        Corner c[4];
    };
    // A 640 x 360 picture sits in a 1024 x 512 texture: umax 0.625,
    // vmax 0.703125.
    const float U = 0.625f, V = 0.703125f;
    // Flipping swaps the v values of the top and bottom corners. In the inset case
    // FrameCenterScale(-1.2, -0.3, 0.6) gives x -1.02 and -0.48 with u from 0.2U to 0.8U. In the
    // last case both spans of length 1 shrink by 0.5 about their middles, each corner keeps its
    // own z, and u and v run from 0.25 to 0.75 of their maxima.
    const Case cases[] = {
        {"full picture", kFull, false, {{-1, -1, 0, 0, V}, {-1, 1, 0, 0, 0}, {1, 1, 0, U, 0}, {1, -1, 0, U, V}}},
        {"full picture flipped", kFull, true, {{-1, -1, 0, 0, 0}, {-1, 1, 0, 0, V}, {1, 1, 0, U, V}, {1, -1, 0, U, 0}}},
        {"inset beside the turned screen",
         FrameState(-1.2f, -0.45f, 0, -1.2f, 0.45f, 0, -0.3f, 0.45f, 0, -0.3f, -0.45f, 0, 0.6f, 1),
         false,
         {{-1.02f, -0.45f, 0, 0.2f * U, V},
          {-1.02f, 0.45f, 0, 0.2f * U, 0},
          {-0.48f, 0.45f, 0, 0.8f * U, 0},
          {-0.48f, -0.45f, 0, 0.8f * U, V}}},
        {"both fractions, flipped, behind the plane",
         FrameState(-1, -1, -0.5f, -1, 0, -0.5f, 0, 0, 0, 0, -1, 0, 0.5f, 0.5f),
         true,
         {{-0.75f, -0.75f, -0.5f, 0.25f * U, 0.25f * V},
          {-0.75f, -0.25f, -0.5f, 0.25f * U, 0.75f * V},
          {-0.25f, -0.25f, 0, 0.75f * U, 0.75f * V},
          {-0.25f, -0.75f, 0, 0.75f * U, 0.25f * V}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx(true);
        fx.effect.SetFrame(RenderEffect::FRAME_CAMERA1, fx.pixels.data(), 640, 360, 32, c.flip);
        fx.effect.SetFrameState(RenderEffect::FRAME_CAMERA1, &c.state);
        fx.effect.DrawAll();
        const auto quads = fx.renderer.Of("textured");
        ASSERT_EQ(quads.size(), 1u); // only the screen is reflected
        for (int k = 1; k <= 4; ++k)
            ExpectCorner(quads[0], k, c.c[k - 1]);
    }
}

TEST(RenderEffectTest, ScreenReflectionFoldsDownAboutTheBottomEdge)
{
    struct Case {
        const char *name;
        FrameState state;
        bool flip;
        Corner c[4];
    };
    // 640 x 360 in 1024 x 512: vEdge = 0.703125 - 1 / 360.
    const float U = 0.625f, V = 0.703125f - 1.0f / 360.0f;
    // Each side's top corner is mirrored about that side's bottom corner: y' = 2 * bottom - top.
    // With kFull, 1 becomes -3; in the turned case -0.5 and 1 give -2, and -0.2 and 1 give -1.4.
    // The reflection is the first textured call and is drawn at alpha 128.
    const Case cases[] = {
        {"whole picture", kFull, false, {{-1, -1, 0, 0, V}, {-1, -3, 0, 0, 0}, {1, -3, 0, U, 0}, {1, -1, 0, U, V}}},
        {"whole picture flipped", kFull, true, {{-1, -1, 0, 0, 0}, {-1, -3, 0, 0, V}, {1, -3, 0, U, V}, {1, -1, 0, U, 0}}},
        {"turned away, fractions ignored",
         FrameState(-0.6f, -0.5f, -0.3f, -0.6f, 1, -0.3f, 1, 1, 0, 1, -0.2f, 0, 0.5f, 0.5f),
         false,
         {{-0.6f, -0.5f, -0.3f, 0, V}, {-0.6f, -2, -0.3f, 0, 0}, {1, -1.4f, 0, U, 0}, {1, -0.2f, 0, U, V}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx(true);
        fx.effect.SetFrame(RenderEffect::FRAME_DESKTOP, fx.pixels.data(), 640, 360, 32, c.flip);
        fx.effect.SetFrameState(RenderEffect::FRAME_DESKTOP, &c.state);
        fx.effect.DrawAll();
        const auto quads = fx.renderer.Of("textured");
        ASSERT_EQ(quads.size(), 2u);
        EXPECT_EQ(quads[0].alpha, 128);
        for (int k = 1; k <= 4; ++k)
            ExpectCorner(quads[0], k, c.c[k - 1]);
    }
}

TEST(RenderEffectTest, SetFrameMakesReusesAndReplacesTextures)
{
    TestLogCapture log;
    Fixture fx(true);
    char *a = fx.pixels.data();
    char *b = a + 16;
    fx.effect.SetFrame(RenderEffect::FRAME_CAMERA2, a, 640, 480, 32, false);
    auto *first = static_cast<RecordingTexture *>(fx.effect.Texture(2));
    ASSERT_NE(first, nullptr);
    fx.effect.SetFrame(RenderEffect::FRAME_CAMERA2, b, 640, 480, 32, true);
    EXPECT_EQ(fx.effect.Texture(2), first);
    EXPECT_EQ(fx.renderer.allocations, 1);
    EXPECT_EQ(first->creates, 1);
    EXPECT_EQ(first->uploads, 2);
    EXPECT_EQ(first->last, b);
    EXPECT_TRUE(first->Flip());
    EXPECT_EQ(fx.renderer.Of("activate").size(), 1u);

    // Null pixels keep the texture and upload nothing.
    fx.effect.SetFrame(RenderEffect::FRAME_CAMERA2, nullptr, 640, 480, 32, false);
    EXPECT_EQ(first->uploads, 2);
    EXPECT_FALSE(first->Flip());

    // Another size, then another depth: the line once each, a new texture.
    fx.effect.SetFrame(RenderEffect::FRAME_CAMERA2, a, 1280, 720, 32, false);
    EXPECT_EQ(log.count(QStringLiteral("RenderEffect::SetFrame Texture (2) Changed from (640x480x32) to (1280x720x32)")),
              1);
    EXPECT_EQ(fx.renderer.allocations, 2);
    EXPECT_EQ(fx.renderer.aliveTextures, 1);
    fx.effect.SetFrame(RenderEffect::FRAME_CAMERA2, nullptr, 1280, 720, 24, false);
    EXPECT_EQ(log.count(QStringLiteral("Changed from (1280x720x32) to (1280x720x24)")), 1);
    auto *third = static_cast<RecordingTexture *>(fx.effect.Texture(2));
    EXPECT_EQ(third->creates, 1);
    EXPECT_EQ(third->uploads, 0);
    EXPECT_EQ(fx.renderer.aliveTextures, 1);

    // Slots above 3 are refused and change nothing.
    fx.effect.SetFrame(static_cast<RenderEffect::FrameSourceId>(4), a, 640, 480, 32, false);
    EXPECT_TRUE(log.contains(QStringLiteral("RenderEffect::SetFrame Invalid frame id (4)")));
    EXPECT_EQ(fx.renderer.allocations, 3);
    EXPECT_EQ(fx.effect.Texture(2), third);

    fx.effect.Destroy();
    EXPECT_EQ(fx.renderer.aliveTextures, 0);
    EXPECT_EQ(fx.effect.Texture(2), nullptr);
}

TEST(RenderEffectTest, SlotsWithoutPicturesDrawNothingAndDestructionFreesTextures)
{
    // The renderer lives outside the inner block, so its counter can still be read after the
    // effect's destructor has run, and it must be back to 0 there.
    RecordingRenderer renderer(false);
    renderer.Create(64, 64);
    {
        RenderEffect effect;
        effect.Create(&renderer);
        std::vector<char> px(64 * 64 * 4);
        effect.SetFrame(RenderEffect::FRAME_CAMERA1, px.data(), 64, 64, 32, false);
        effect.SetFrameState(RenderEffect::FRAME_CAMERA1, &kFull);
        effect.DrawAll();
        EXPECT_EQ(renderer.Of("textured").size(), 1u); // no screen: no reflection
        EXPECT_EQ(renderer.aliveTextures, 1);
    }
    EXPECT_EQ(renderer.aliveTextures, 0);
}

TEST(RenderEffectTest, FrameCenterScaleShrinksAboutTheMiddle)
{
    // Both ends move towards their midpoint so that their distance scales by f: for (-1.2, -0.3,
    // 0.6) the midpoint is -0.75 and the half-span 0.45 * 0.6 = 0.27. A reversed pair stays
    // reversed, and f = 0 collapses both ends to the midpoint, 3.
    struct Case {
        float a, b, f, wantA, wantB;
    } cases[] = {{-1.2f, -0.3f, 0.6f, -1.02f, -0.48f}, {0, 1, 0.5f, 0.25f, 0.75f}, {1, 0, 0.5f, 0.75f, 0.25f},
                 {-1, 1, 1, -1, 1},                   {2, 4, 0, 3, 3}};
    for (const Case &c : cases) {
        float a = c.a, b = c.b;
        RenderEffect::FrameCenterScale(a, b, c.f);
        EXPECT_FLOAT_EQ(a, c.wantA);
        EXPECT_FLOAT_EQ(b, c.wantB);
    }
}

TEST(RenderEffectTest, EffectFinishReachesTheRenderer)
{
    struct Finishing : RecordingRenderer {
        Finishing() : RecordingRenderer(true) {}
        // Counts the calls that reach the renderer; only the call made after Create may arrive.
        void EffectFinish() override { ++finished; }
        int finished = 0;
    } renderer;
    RenderEffect effect;
    effect.EffectFinish(); // no renderer bound yet: nothing happens
    effect.Create(&renderer);
    effect.EffectFinish();
    EXPECT_EQ(renderer.finished, 1);
}
