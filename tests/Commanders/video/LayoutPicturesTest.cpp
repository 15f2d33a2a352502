// The layouts as pictures: two patterned sources composed in every mode by
// both CPU renderers, and mode changes frame by frame, written as PNG strips
// under build/test-output/compositor for a person to look at. The checks
// hold the renderers to each other and to the sources where the layout
// decides the outcome.

#include "Commanders/video/RenderSimple.h"
#include "Commanders/video/RenderSoftware.h"
#include "CompositeTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int W = 320, H = 180;

struct Sources {
    Picture screen = PaintedPicture(W, H, QStringLiteral("SCREEN"), QColor(30, 60, 140));
    Picture camera = PaintedPicture(W, H, QStringLiteral("CAMERA"), QColor(150, 60, 30));
};

std::unique_ptr<RenderBase> MakeRenderer(int kind)
{
    std::unique_ptr<RenderBase> r;
    if (kind == 1)
        r = std::make_unique<RenderSimple>();
    else
        r = std::make_unique<RenderSoftware>();
    r->Create(W, H);
    return r;
}

// Pixels of a and b agree, each allowed to match the other one row up or
// down (the software rasteriser's sampling).
int Disagreements(const Picture &a, const Picture &b)
{
    int n = 0;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            bool ok = false;
            for (int d = -1; d <= 1 && !ok; ++d) {
                const int yy = y + d;
                ok = yy >= 0 && yy < a.h && (a.at(x, y) & 0xFFFFFF) == (b.at(x, yy) & 0xFFFFFF);
            }
            n += !ok;
        }
    return n;
}

} // namespace

TEST(LayoutPicturesTest, EveryModeThroughBothRenderers)
{
    Sources src;
    Picture *pics[4] = {&src.screen, &src.camera, nullptr, nullptr};
    Picture composed[2][4];
    const int modes[4] = {0, 1, 2, 4};
    for (int k = 0; k < 2; ++k) {
        auto renderer = MakeRenderer(k + 1);
        Composer c(renderer.get());
        std::vector<Picture> strip;
        for (int m = 0; m < 4; ++m) {
            std::unique_ptr<GlEffectAnimation> layout;
            EffectsLayout::InitializeAnimation(layout, 1, modes[m], modes[m]);
            composed[k][m] = c.Compose(*layout, pics);
            strip.push_back(composed[k][m]);
        }
        WriteStrip(k == 0 ? QStringLiteral("modes-simple") : QStringLiteral("modes-software"), strip);
    }
    // Screen alone and camera alone show their source whole and upright.
    EXPECT_EQ(composed[0][0].px, src.screen.px);
    EXPECT_EQ(composed[0][1].px, src.camera.px);
    EXPECT_EQ(Disagreements(composed[1][0], src.screen), 0);
    EXPECT_EQ(Disagreements(composed[1][1], src.camera), 0);
    // The inset layout is axis-aligned, so both renderers agree on it.
    EXPECT_LT(Disagreements(composed[0][2], composed[1][2]), W * H / 100);
    // The perspective mix differs (the simple renderer draws rectangles),
    // but the software one shows the background left of the turned screen
    // and the simple one does not draw the reflection.
    EXPECT_NE(composed[1][3].at(W / 2 - int(0.6 / 1.3 * W / 2) - 3, 2) & 0xFFFFFF,
              src.screen.at(0, 0) & 0xFFFFFF);
}

TEST(LayoutPicturesTest, ModeChangesFrameByFrame)
{
    Sources src;
    Picture *pics[4] = {&src.screen, &src.camera, nullptr, nullptr};
    struct Change {
        const char *name;
        int from, to;
    } changes[] = {{"0-to-2", 0, 2}, {"2-to-4", 2, 4}, {"4-to-1", 4, 1}, {"1-to-0", 1, 0}};
    for (int kind = 1; kind <= 2; ++kind)
        for (const Change &ch : changes) {
            SCOPED_TRACE(testing::Message() << ch.name << " renderer " << kind);
            auto renderer = MakeRenderer(kind);
            Composer c(renderer.get());
            std::unique_ptr<GlEffectAnimation> layout;
            EffectsLayout::InitializeAnimation(layout, 1, ch.from, ch.from);
            const Picture start = c.Compose(*layout, pics);
            EffectsLayout::SetAnimatorMode(layout.get(), ch.to);
            std::vector<Picture> strip{start};
            for (int i = 0; i < 5; ++i) {
                layout->AplyAnimation(0.25f);
                strip.push_back(c.Compose(*layout, pics));
            }
            EXPECT_EQ(layout->AnimationTime(), 1.0f);
            std::unique_ptr<GlEffectAnimation> settled;
            EffectsLayout::InitializeAnimation(settled, 1, ch.to, ch.to);
            EXPECT_EQ(strip.back().px, c.Compose(*settled, pics).px);
            // Something moved between neighbouring frames of the move.
            EXPECT_NE(strip[1].px, strip[2].px);
            WriteStrip(QStringLiteral("change-%1-%2").arg(QLatin1String(ch.name),
                                                          kind == 1 ? QLatin1String("simple") : QLatin1String("software")),
                       strip);
        }
}
