// bench-libs: ImageProcessing
// Per-frame cost of the colour correction, the anaglyph and the rotations on
// a 1280 x 720 frame, generic against SSE2 where both exist.
#include "ImageProcessing/Anaglyph.h"
#include "ImageProcessing/PixelTransform.h"
#include "ImageProcessing/Rotate.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// Every benchmark here works on one 1280 x 720 frame; only the bytes per pixel change.
constexpr int kW = 1280, kH = 720;

// BM_ColourMatrixGeneric reads this as nine consecutive doubles starting at x00.
const CMatrix3x3<double> kMatrix{1.2, -0.1, 0.05, 0.02, 0.9, -0.2, 0.1, 0.15, 1.1};

std::vector<std::uint8_t> Frame(int bpp)
{
    std::vector<std::uint8_t> f(static_cast<size_t>(kW) * kH * bpp);
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
    return f;
}

void BM_ColourMatrixGeneric(benchmark::State &state)
{
    const int bpp = static_cast<int>(state.range(0));
    std::vector<std::uint8_t> f = Frame(bpp);
    const double *e = &kMatrix.x00;
    // The generic routines take float coefficients, so the double matrix is narrowed once, outside
    // the timed loop.
    const float c[9] = {float(e[0]), float(e[1]), float(e[2]), float(e[3]), float(e[4]),
                        float(e[5]), float(e[6]), float(e[7]), float(e[8])};
    for (auto _ : state) {
        (bpp == 3 ? PixelTransformBgr24_Generic : PixelTransformBgra32_Generic)(c, f.data(), kW, kH, kW * bpp);
        benchmark::ClobberMemory();
    }
    // Bytes per iteration are the whole frame, for example 1280 * 720 * 4 = 3,686,400 at 32 bits.
    state.SetBytesProcessed(state.iterations() * f.size());
}
BENCHMARK(BM_ColourMatrixGeneric)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_ColourMatrixSse2(benchmark::State &state)
{
    const int bpp = static_cast<int>(state.range(0));
    std::vector<std::uint8_t> f = Frame(bpp);
    // Both SSE2 transforms are built before the loop, so their setup is never timed.
    const CLinearTransformBgr24_SSE2 t24(kMatrix);
    const CLinearTransformBgra32_SSE2 t32(kMatrix);
    for (auto _ : state) {
        if (bpp == 3)
            t24.Transform(f.data(), kW, kH, kW * 3);
        else
            t32.Transform(f.data(), kW, kH, kW * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * f.size());
}
BENCHMARK(BM_ColourMatrixSse2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_Anaglyph(benchmark::State &state)
{
    std::vector<std::uint8_t> left = Frame(4), right = Frame(4), dst(left.size());
    for (auto _ : state) {
        AnaglyphFrom2Bgr(dst.data(), 1, kW * 4, left.data(), 1, kW * 4, right.data(), 1, kW * 4, kW, kH);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * dst.size());
}
BENCHMARK(BM_Anaglyph)->Unit(benchmark::kMillisecond);

void BM_RotateRgb32(benchmark::State &state)
{
    using Fn = void (*)(const void *, int, int, int, void *, int);
    // Argument 1 times the tiled routine and 0 the plain one.
    const Fn fn = state.range(0) ? Rotate_RGB32_90_opt : Rotate_RGB32_90;
    std::vector<std::uint8_t> src = Frame(4), dst(src.size());
    for (auto _ : state) {
        // A 90-degree turn makes the output kH pixels wide, so its stride is kH * 4 = 2880 bytes.
        fn(src.data(), kW, kH, kW * 4, dst.data(), kH * 4);
        benchmark::ClobberMemory();
    }
    state.SetLabel(state.range(0) ? "tiled" : "plain");
}
BENCHMARK(BM_RotateRgb32)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
