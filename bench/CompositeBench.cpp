// bench-libs: Commanders PkgConfig::SWSCALE
// One composed picture by each CPU renderer, in the screen-alone (0), inset
// (2) and perspective (4) layouts at 1280x720 and 1920x1080: two uploads,
// drawing and read-back, as the compositor does per tick. Beside them, in
// the same run: a memcpy of the picture against the full-picture quad alone
// (target at most 4x), and libswscale's bilinear scale of the camera to the
// inset size against drawing the inset quad alone (target at most 1.5x).
// "share_33ms" is the part of a 30 fps frame period one picture takes;
// "allocs" counts allocations per picture once warm (target 0).

#include "Commanders/video/EffectsLayout.h"
#include "Commanders/video/GlEffectAnimation.h"
#include "Commanders/video/RenderEffect.h"
#include "Commanders/video/RenderSimple.h"
#include "Commanders/video/RenderSoftware.h"
#include "Commanders/video/TextureBase.h"

#include "BenchSupport.h"
#include "CountAllocations.h"
#include "CompositeBenchSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Null, with the benchmark failed, when the renderer did not start: it
// would draw nothing and the times would be too low.
std::unique_ptr<RenderBase> MakeRenderer(benchmark::State &state, int64_t kind, Size s)
{
    std::unique_ptr<RenderBase> r;
    if (kind == 1)
        r = std::make_unique<RenderSimple>();
    else
        r = std::make_unique<RenderSoftware>();
    if (!r->Create(s.w, s.h)) {
        state.SkipWithError("the renderer did not start");
        return nullptr;
    }
    r->SetBackground(0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0, 0, 0, 0, 0, 0);
    return r;
}

// args: renderer kind (1 simple, 2 software), mode, size index.
void BM_ComposePicture(benchmark::State &state)
{
    const Size s = SizeOf(state.range(2));
    auto renderer = MakeRenderer(state, state.range(0), s);
    if (!renderer)
        return;
    RenderEffect effect;
    if (!effect.Create(renderer.get())) {
        state.SkipWithError("the effect did not start");
        return;
    }
    std::unique_ptr<GlEffectAnimation> layout;
    EffectsLayout::InitializeAnimation(layout, 1, int(state.range(1)), int(state.range(1)));
    auto screen = Pattern(s.w, s.h, 1), camera = Pattern(s.w, s.h, 2);
    std::vector<uint8_t> out(size_t(s.w) * s.h * 4);
    auto picture = [&] {
        effect.SetFrame(RenderEffect::FRAME_DESKTOP, screen.data(), s.w, s.h, 32, false);
        effect.SetFrame(RenderEffect::FRAME_CAMERA1, camera.data(), s.w, s.h, 32, false);
        for (int slot = 0; slot < 4; ++slot) {
            const FrameState st = layout->CurrentState(slot);
            effect.SetFrameState(RenderEffect::FrameSourceId(slot), &st);
        }
        renderer->Activate();
        renderer->RenderBegin(out.data());
        effect.DrawAll();
        renderer->RenderEnd();
        bool bottomUp = true;
        renderer->GetBuffer(out.data(), bottomUp);
    };
    TimePictures(state, s.w * s.h, picture, out.data());
}
BENCHMARK(BM_ComposePicture)
    ->ArgNames({"renderer", "mode", "1080p"})
    ->ArgsProduct({{1, 2}, {0, 2, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// One textured quad drawn alone into the output, after the texture holds
// its picture: corners from the layout table.
void DrawQuadAlone(benchmark::State &state, const FrameState &quad, Size out, Size tex)
{
    auto renderer = MakeRenderer(state, state.range(0), out);
    if (!renderer)
        return;
    std::unique_ptr<TextureBase> t(renderer->AllocateTexture());
    auto pixels = Pattern(tex.w, tex.h, 3);
    if (!t || !t->Create(tex.w, tex.h, 32)) {
        state.SkipWithError("the texture was not made");
        return;
    }
    t->NewImage(reinterpret_cast<char *>(pixels.data()));
    std::vector<uint8_t> dst(size_t(out.w) * out.h * 4);
    auto draw = [&] {
        renderer->RenderBegin(dst.data());
        renderer->SetCurrentColor(255, 255, 255, 255);
        renderer->DrawRect(quad.X(1), quad.Y(1), quad.Z(1), 0, 1, quad.X(2), quad.Y(2), quad.Z(2), 0, 0, quad.X(3),
                           quad.Y(3), quad.Z(3), 1, 0, quad.X(4), quad.Y(4), quad.Z(4), 1, 1, t.get());
        renderer->RenderEnd();
    };
    TimePictures(state, out.w * out.h, draw, dst.data());
}

// args: renderer kind, size index. Includes the simple renderer's gradient.
void BM_FullPictureQuad(benchmark::State &state)
{
    GlEffectAnimation table;
    const Size s = SizeOf(state.range(1));
    DrawQuadAlone(state, table.TableState(0), s, s);
}
BENCHMARK(BM_FullPictureQuad)->ArgNames({"renderer", "1080p"})->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

BENCHMARK(BM_MemcpyPicture)->ArgNames({"1080p"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The camera, at the output size, into the quarter-size corner inset
// (camera state 3 of the one-camera table).
void BM_CameraInsetQuad(benchmark::State &state)
{
    GlEffectAnimation table;
    const Size s = SizeOf(state.range(1));
    DrawQuadAlone(state, table.TableState(3 + GlEffectAnimation::CAMERA_INSET), s, s);
}
BENCHMARK(BM_CameraInsetQuad)->ArgNames({"renderer", "1080p"})->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_SwscaleBilinearInset(benchmark::State &state)
{
    const Size s = SizeOf(state.range(0));
    const int dw = s.w / 4, dh = s.h / 4;
    auto src = Pattern(s.w, s.h, 5);
    std::vector<uint8_t> dst(size_t(dw) * dh * 4);
    const uint8_t *srcPlanes[4] = {src.data(), nullptr, nullptr, nullptr};
    uint8_t *dstPlanes[4] = {dst.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {s.w * 4, 0, 0, 0};
    const int dstStride[4] = {dw * 4, 0, 0, 0};
    if (TimeSwscale(state, s.w, s.h, AV_PIX_FMT_BGRA, dw, dh, AV_PIX_FMT_BGRA, SWS_BILINEAR, srcPlanes, srcStride,
                    dstPlanes, dstStride))
        state.SetItemsProcessed(state.iterations() * int64_t(dw) * dh);
}
BENCHMARK(BM_SwscaleBilinearInset)->ArgNames({"1080p"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
