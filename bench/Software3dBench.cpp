// bench-libs: ImageProcessing
// One compositor frame through the software rasteriser: a full-frame textured
// quad at 1280 x 720, opaque and at opacity 0.5, with the SSE2 fillers and
// with the generic ones.

#include "ImageProcessing/CpuFeatures.h"
#include "ImageProcessing/Software3d.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// Frame size in pixels; the texture, the output buffer and the items-processed count all use the
// same 1280 x 720.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

void TexturedQuadFrame(benchmark::State &state)
{
    const bool generic = state.range(0) != 0;
    // The second argument picks the vertex alpha: 0 gives opaque quads (1.0), any other value
    // gives 0.5 so the blending fillers are measured.
    const float alpha = state.range(1) != 0 ? 0.5f : 1.0f;
    // The generic-filler flag is set only around Software3dCreate and put back to 0 right after,
    // so the next benchmark case starts from the default.
    ForceGenericImageForms(generic ? 1 : 0);
    Software3d *c = Software3dCreate(kWidth, kHeight);
    ForceGenericImageForms(0);
    Software3dSetClearColor(c, 0);
    Software3dViewport(c, 0, 0, kWidth, kHeight);
    Software3dFrustum(c, -1, 1, -1, 1, 0, 1000);

    std::vector<uint32_t> texture(size_t(kWidth) * kHeight);
    for (size_t i = 0; i < texture.size(); ++i)
        texture[i] = uint32_t(i * 2654435761u);
    // Prefilled with a non-zero value so the translucent runs blend over real destination pixels.
    std::vector<uint32_t> out(size_t(kWidth) * kHeight, 0x80808080u);

    for (auto _ : state) {
        Software3dPushMatrix(c);
        // Inside the push/pop, so each iteration starts from the same matrix and the translation
        // never accumulates.
        Software3dTranslate(c, 0, 0, 1);
        // The context's own buffer is swapped for the caller's vector and restored before the pop,
        // so Software3dDestroy later sees its own buffer.
        uint32_t *own = c->frameBuffer;
        c->frameBuffer = out.data();
        Software3dBindTexture(c, texture.data(), kWidth, kHeight, kWidth * 4, 32);
        // Each vertex takes nine values, alpha last; this triangle and the next share the diagonal
        // from (-1,-1) to (1,1) and together cover the viewport.
        Software3dDrawPoly(c, -1, -1, 0, 0, 0, 1, 1, 1, alpha, 1, -1, 0, 1, 0, 1, 1, 1, alpha, 1, 1, 0, 1, 1, 1, 1, 1,
                           alpha);
        Software3dDrawPoly(c, -1, -1, 0, 0, 0, 1, 1, 1, alpha, 1, 1, 0, 1, 1, 1, 1, 1, alpha, -1, 1, 0, 0, 1, 1, 1, 1,
                           alpha);
        c->frameBuffer = own;
        Software3dPopMatrix(c);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // One item is one output pixel, so the rate reads as pixels per second.
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
    Software3dDestroy(c);
}

} // namespace

BENCHMARK(TexturedQuadFrame)
    ->ArgNames({"generic", "translucent"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);
