// bench-libs: ImageProcessing PkgConfig::SWSCALE
// RGB32 resize kernels on the two frame-path reductions (1920x1080 to
// 1280x720 and 1280x720 to 640x360), each beside the libswscale scaler that
// does the same kind of work, in the same run: nearest against its point
// sampling, the two-tap bilinear kernels against its fast bilinear, and the
// box kernels (2x, 3x and what the rescaler node picks) against its area
// filter. Last, the whole of a screen picture's scaling and conversion on
// its way to the encoder: the rescaler's resize and the YUV 4:2:0
// conversion (also with the screen out of the cache, and held to SSE2),
// beside libswscale doing the same scale and convert in one call. And the
// layered encoder's shrinks of its small streams.
#include "ImageProcessing/AreaShrink.h"
#include "ImageProcessing/ColorConvert.h"
#include "ImageProcessing/CpuFeatures.h"
#include "ImageProcessing/Resize.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Kernel = void (*)(const uint8_t *, int, int, int, int, int, int, int, uint8_t *, int, int, int);

struct Frames {
    int srcW, srcH, dstW, dstH;
    std::vector<uint8_t> src, dst;
    Frames(int sw, int sh, int dw, int dh)
        : srcW(sw), srcH(sh), dstW(dw), dstH(dh), src(static_cast<size_t>(sw) * sh * 4),
          dst(static_cast<size_t>(dw) * dh * 4)
    {
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
    }
};

// Sizes by index: 0 is 1920x1080 -> 1280x720, 1 is 1280x720 -> 640x360.
Frames MakeFrames(int which)
{
    return which == 0 ? Frames(1920, 1080, 1280, 720) : Frames(1280, 720, 640, 360);
}

void RunKernel(benchmark::State &state, Kernel k)
{
    Frames f = MakeFrames(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        k(f.src.data(), f.srcW, f.srcH, f.srcW * 4, 0, 0, f.srcW, f.srcH, f.dst.data(), f.dstW, f.dstH, f.dstW * 4);
        benchmark::DoNotOptimize(f.dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * f.dstW * f.dstH);
}

#define KERNEL_BENCH(fn)                                                                           \
    void BM_##fn(benchmark::State &state) { RunKernel(state, fn); }                               \
    BENCHMARK(BM_##fn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)

// Times libswscale with the given flags on the frames of the benchmark's
// size argument.
void RunSwscale(benchmark::State &state, int flags)
{
    Frames f = MakeFrames(static_cast<int>(state.range(0)));
    const uint8_t *srcPlanes[4] = {f.src.data(), nullptr, nullptr, nullptr};
    uint8_t *dstPlanes[4] = {f.dst.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {f.srcW * 4, 0, 0, 0};
    const int dstStride[4] = {f.dstW * 4, 0, 0, 0};
    if (TimeSwscale(state, f.srcW, f.srcH, AV_PIX_FMT_BGRA, f.dstW, f.dstH, AV_PIX_FMT_BGRA, flags, srcPlanes,
                    srcStride, dstPlanes, dstStride))
        state.SetItemsProcessed(state.iterations() * f.dstW * f.dstH);
}

#define SWSCALE_BENCH(name, flags)                                                                 \
    void BM_##name(benchmark::State &state) { RunSwscale(state, flags); }                         \
    BENCHMARK(BM_##name)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)

// Nearest neighbour.
KERNEL_BENCH(ResizeNearest_32);
SWSCALE_BENCH(SwscalePoint, SWS_POINT);

// Two-tap bilinear.
KERNEL_BENCH(ResizeBiline_32);
KERNEL_BENCH(ResizeBiline_32_sse2);
SWSCALE_BENCH(SwscaleFastBilinear, SWS_FAST_BILINEAR);

// Box (area) averaging.
KERNEL_BENCH(ResizeBicube_32_2x);
KERNEL_BENCH(ResizeBicube_32_2x_sse2);
KERNEL_BENCH(ResizeBicube_32_2x_mmx);
KERNEL_BENCH(ResizeBicube_32_3x);
KERNEL_BENCH(ResizeBicube_32_3x_sse2);
KERNEL_BENCH(ResizeBicube_32_3x_mmx);

// What the rescaler node runs: flags 3 picks the 2x box for the first size
// and the 3x box for the second.
void BM_ImageResizeFlags3(benchmark::State &state)
{
    Frames f = MakeFrames(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ImageResize(f.src.data(), f.srcW, f.srcH, f.srcW * 4, 0, 0, f.srcW, f.srcH, f.dst.data(), f.dstW, f.dstH,
                    f.dstW * 4, 32, 3);
        benchmark::DoNotOptimize(f.dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * f.dstW * f.dstH);
}
BENCHMARK(BM_ImageResizeFlags3)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
SWSCALE_BENCH(SwscaleArea, SWS_AREA);

// Times one call of body a round. Cold: what it reads is out of the cache,
// as when a picture comes from another thread or process (each round first
// writes 256 MiB elsewhere, untimed).
template <typename Body> void TimeRounds(benchmark::State &state, bool cold, Body body)
{
    std::vector<uint8_t> elsewhere(cold ? size_t(256) << 20 : 0);
    int round = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            memset(elsewhere.data(), ++round, elsewhere.size());
            benchmark::ClobberMemory();
            state.ResumeTiming();
        }
        body();
        benchmark::ClobberMemory();
    }
}

// RGB32 at the screen's size to YUV 4:2:0 at the programme's size. Cold:
// the screen is not in the cache, as in the programme chain (the grab wrote
// it from another process, and the encoder's threads ran since the last
// picture).
void RunScaleConvert(benchmark::State &state, bool cold)
{
    Frames f = MakeFrames(static_cast<int>(state.range(0)));
    std::vector<uint8_t> yuv(size_t(f.dstW) * f.dstH * 3 / 2);
    const double a = double(f.dstW) / f.dstH;
    TimeRounds(state, cold, [&] {
        ImageResizeAspect(f.src.data(), f.srcW, f.srcH, f.srcW * 4, 0, 0, f.srcW, f.srcH, f.dst.data(), f.dstW,
                          f.dstH, f.dstW * 4, 32, a, a, 3, 0, 0, 0);
        ColordepthConvert_RGB_yuv12(f.dst.data(), yuv.data(), f.dstW, f.dstH, 32, 0);
        benchmark::DoNotOptimize(yuv.data());
    });
    state.SetItemsProcessed(state.iterations() * f.dstW * f.dstH);
}
void BM_ScaleConvert_Ours(benchmark::State &state) { RunScaleConvert(state, false); }
BENCHMARK(BM_ScaleConvert_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Cold; the second argument 1 holds the kernels to SSE2.
void BM_ScaleConvert_OursColdCache(benchmark::State &state)
{
    LimitImageFormsToSse2(static_cast<int>(state.range(1)));
    RunScaleConvert(state, true);
    LimitImageFormsToSse2(0);
}
BENCHMARK(BM_ScaleConvert_OursColdCache)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);
// The same with the kernels held to SSE2 (what a processor without AVX2 runs).
void BM_ScaleConvert_OursSse2Only(benchmark::State &state)
{
    LimitImageFormsToSse2(1);
    BM_ScaleConvert_Ours(state);
    LimitImageFormsToSse2(0);
}
BENCHMARK(BM_ScaleConvert_OursSse2Only)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void RunSwscaleToYuv(benchmark::State &state, int flags)
{
    Frames f = MakeFrames(static_cast<int>(state.range(0)));
    std::vector<uint8_t> yuv(size_t(f.dstW) * f.dstH * 3 / 2);
    const uint8_t *srcPlanes[4] = {f.src.data(), nullptr, nullptr, nullptr};
    uint8_t *dstPlanes[4] = {yuv.data(), yuv.data() + f.dstW * f.dstH, yuv.data() + f.dstW * f.dstH * 5 / 4,
                             nullptr};
    const int srcStride[4] = {f.srcW * 4, 0, 0, 0};
    const int dstStride[4] = {f.dstW, f.dstW / 2, f.dstW / 2, 0};
    if (TimeSwscale(state, f.srcW, f.srcH, AV_PIX_FMT_BGRA, f.dstW, f.dstH, AV_PIX_FMT_YUV420P, flags, srcPlanes,
                    srcStride, dstPlanes, dstStride))
        state.SetItemsProcessed(state.iterations() * f.dstW * f.dstH);
}
void BM_ScaleConvert_SwscaleBilinear(benchmark::State &state)
{
    RunSwscaleToYuv(state, SWS_BILINEAR);
}
BENCHMARK(BM_ScaleConvert_SwscaleBilinear)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
void BM_ScaleConvert_SwscaleArea(benchmark::State &state)
{
    RunSwscaleToYuv(state, SWS_AREA);
}
BENCHMARK(BM_ScaleConvert_SwscaleArea)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The layered encoder's small streams, each shrunk from the next larger
// stream's YUV 4:2:0 picture: 1920x1080 to 854x480 (argument 0) and 854x480
// to 426x240 (1), by our area shrink (as the encoder runs it, and held to
// SSE2) beside libswscale's area filter and its bilinear one.
struct LayerPictures {
    int srcW, srcH, dstW, dstH;
    std::vector<uint8_t> src, dst;
    explicit LayerPictures(bool first)
        : srcW(first ? 1920 : 854), srcH(first ? 1080 : 480), dstW(first ? 854 : 426), dstH(first ? 480 : 240),
          src(size_t(srcW) * srcH * 3 / 2), dst(size_t(dstW) * dstH * 3 / 2)
    {
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
    }
    const uint8_t *SrcPlane(int i) const { return src.data() + (i == 0 ? 0 : srcW * srcH * (i == 1 ? 4 : 5) / 4); }
    uint8_t *DstPlane(int i) { return dst.data() + (i == 0 ? 0 : dstW * dstH * (i == 1 ? 4 : 5) / 4); }
};

// libswscale over the pictures with one filter; cold as TimeRounds.
void RunSwscaleLayer(benchmark::State &state, int flags, bool cold)
{
    LayerPictures p(state.range(0) == 0);
    const uint8_t *srcPlanes[4] = {p.SrcPlane(0), p.SrcPlane(1), p.SrcPlane(2), nullptr};
    uint8_t *dstPlanes[4] = {p.DstPlane(0), p.DstPlane(1), p.DstPlane(2), nullptr};
    const int srcStride[4] = {p.srcW, p.srcW / 2, p.srcW / 2, 0};
    const int dstStride[4] = {p.dstW, p.dstW / 2, p.dstW / 2, 0};
    if (!cold) {
        if (TimeSwscale(state, p.srcW, p.srcH, AV_PIX_FMT_YUV420P, p.dstW, p.dstH, AV_PIX_FMT_YUV420P, flags,
                        srcPlanes, srcStride, dstPlanes, dstStride))
            state.SetItemsProcessed(state.iterations() * p.dstW * p.dstH);
        return;
    }
    SwsContext *ctx = sws_getContext(p.srcW, p.srcH, AV_PIX_FMT_YUV420P, p.dstW, p.dstH, AV_PIX_FMT_YUV420P, flags,
                                     nullptr, nullptr, nullptr);
    if (!ctx) {
        state.SkipWithError("sws_getContext failed");
        return;
    }
    TimeRounds(state, true, [&] { sws_scale(ctx, srcPlanes, srcStride, 0, p.srcH, dstPlanes, dstStride); });
    sws_freeContext(ctx);
    state.SetItemsProcessed(state.iterations() * p.dstW * p.dstH);
}
void BM_LayerShrink_SwscaleArea(benchmark::State &state) { RunSwscaleLayer(state, SWS_AREA, false); }
BENCHMARK(BM_LayerShrink_SwscaleArea)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
void BM_LayerShrink_SwscaleBilinear(benchmark::State &state) { RunSwscaleLayer(state, SWS_BILINEAR, false); }
BENCHMARK(BM_LayerShrink_SwscaleBilinear)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
void BM_LayerShrink_SwscaleAreaCold(benchmark::State &state) { RunSwscaleLayer(state, SWS_AREA, true); }
BENCHMARK(BM_LayerShrink_SwscaleAreaCold)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Our shrink, planes as the encoder lays them out (chroma half size); the
// second argument 1 holds it to SSE2, the third 1 runs it cold.
void BM_LayerShrink_Ours(benchmark::State &state)
{
    LayerPictures p(state.range(0) == 0);
    AreaShrinkTables luma{}, chroma{};
    if (!AreaShrinkPrepare(&luma, p.srcW, p.srcH, p.dstW, p.dstH) ||
        !AreaShrinkPrepare(&chroma, p.srcW / 2, p.srcH / 2, p.dstW / 2, p.dstH / 2)) {
        state.SkipWithError("AreaShrinkPrepare failed");
        return;
    }
    LimitImageFormsToSse2(static_cast<int>(state.range(1)));
    TimeRounds(state, state.range(2) != 0, [&] {
        AreaShrinkPlane(&luma, p.SrcPlane(0), p.srcW, p.DstPlane(0), p.dstW);
        AreaShrinkPlane(&chroma, p.SrcPlane(1), p.srcW / 2, p.DstPlane(1), p.dstW / 2);
        AreaShrinkPlane(&chroma, p.SrcPlane(2), p.srcW / 2, p.DstPlane(2), p.dstW / 2);
    });
    LimitImageFormsToSse2(0);
    AreaShrinkFree(&luma);
    AreaShrinkFree(&chroma);
    state.SetItemsProcessed(state.iterations() * p.dstW * p.dstH);
}
BENCHMARK(BM_LayerShrink_Ours)
    ->Args({0, 0, 0})
    ->Args({0, 1, 0})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({0, 0, 1})
    ->Args({1, 0, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace
