// bench-libs: Commanders
// The GL renderer on Mesa's llvmpipe (surfaceless EGL, no display server)
// beside the software renderer: one composed picture of the inset layout
// (two uploads, drawing, read-back) at 1280x720 and 1920x1080, with the
// read-back through pack buffers and without. The read-back alone is set
// beside a memcpy of the picture (target at most 3x). "share_33ms" is the
// part of a 30 fps frame period one picture takes; "allocs" counts
// allocations per picture once warm (target 0).

#include "Commanders/video/EffectsLayout.h"
#include "Commanders/video/GlEffectAnimation.h"
#include "Commanders/video/RenderEffect.h"
#include "Commanders/video/RenderGlMac.h"
#include "Commanders/video/RenderSoftware.h"

#include "CountAllocations.h"
#include "CompositeBenchSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const bool kEnvironment = [] {
    setenv("EGL_PLATFORM", "surfaceless", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    return true;
}();

// kind 3: GL (pbo selects the read-back), 2: software.
std::unique_ptr<RenderBase> MakeRenderer(benchmark::State &state, int kind, bool pbo, Size s)
{
    std::unique_ptr<RenderBase> r;
    if (kind == 3)
        r = std::make_unique<RenderGlMac>();
    else
        r = std::make_unique<RenderSoftware>();
    r->UsePbo(pbo);
    if (!r->Create(s.w, s.h)) {
        state.SkipWithError("EGL could not start a GL context");
        return nullptr;
    }
    r->SetBackground(0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0, 0, 0, 0, 0, 0);
    return r;
}

// args: renderer kind (3 GL, 2 software), pack buffers, size index.
void BM_ComposeInset(benchmark::State &state)
{
    const Size s = SizeOf(state.range(2));
    auto renderer = MakeRenderer(state, int(state.range(0)), state.range(1) != 0, s);
    if (!renderer)
        return;
    RenderEffect effect;
    if (!effect.Create(renderer.get())) {
        state.SkipWithError("the effect did not start");
        return;
    }
    std::unique_ptr<GlEffectAnimation> layout;
    EffectsLayout::InitializeAnimation(layout, 1, 2, 2);
    auto screen = Pattern(s.w, s.h, 1), camera = Pattern(s.w, s.h, 2);
    std::vector<uint8_t> out(size_t(s.w) * s.h * 4);
    auto picture = [&] {
        renderer->Activate();
        effect.SetFrame(RenderEffect::FRAME_DESKTOP, screen.data(), s.w, s.h, 32, false);
        effect.SetFrame(RenderEffect::FRAME_CAMERA1, camera.data(), s.w, s.h, 32, false);
        for (int slot = 0; slot < 4; ++slot) {
            const FrameState st = layout->CurrentState(slot);
            effect.SetFrameState(RenderEffect::FrameSourceId(slot), &st);
        }
        renderer->RenderBegin(out.data());
        effect.DrawAll();
        renderer->RenderEnd();
        bool bottomUp = true;
        renderer->GetBuffer(out.data(), bottomUp);
    };
    TimePictures(state, s.w * s.h, picture, out.data());
    effect.Destroy();
    renderer->Destroy();
}
BENCHMARK(BM_ComposeInset)
    ->ArgNames({"kind", "pbo", "1080p"})
    ->Args({3, 1, 0})
    ->Args({3, 0, 0})
    ->Args({2, 0, 0})
    ->Args({3, 1, 1})
    ->Args({3, 0, 1})
    ->Args({2, 0, 1})
    ->Unit(benchmark::kMillisecond);

// The GL read-back alone, of a picture drawn once. args: pack buffers, size.
void BM_GlReadBack(benchmark::State &state)
{
    const Size s = SizeOf(state.range(1));
    auto renderer = MakeRenderer(state, 3, state.range(0) != 0, s);
    if (!renderer)
        return;
    renderer->RenderBegin(nullptr);
    renderer->SetCurrentColor(255, 255, 255, 255);
    renderer->RenderBackGround();
    renderer->RenderEnd();
    std::vector<uint8_t> out(size_t(s.w) * s.h * 4);
    auto readBack = [&] {
        bool bottomUp = true;
        renderer->GetBuffer(out.data(), bottomUp);
    };
    TimePictures(state, s.w * s.h, readBack, out.data());
    renderer->Destroy();
}
BENCHMARK(BM_GlReadBack)->ArgNames({"pbo", "1080p"})->ArgsProduct({{1, 0}, {0, 1}})->Unit(benchmark::kMillisecond);

BENCHMARK(BM_MemcpyPicture)->ArgNames({"1080p"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
