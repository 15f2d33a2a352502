// bench-libs: ImageProcessing PkgConfig::SWSCALE
//
// The broadcast path's conversions per frame at 1280x720 and 1920x1080: UYVY
// and V210 to RGB32 for every captured frame, RGB32 to YUV 4:2:0 for every
// encoded one. Each runs in its generic and SSE2 form, next to libswscale doing
// the same conversion in the same run (ratio = ours / libswscale). libswscale
// has no V210 input, so its V210 figure is the same 10-bit 4:2:2 samples
// unpacked to planes (yuv422p10le), the closest conversion it offers.
// Buffers and scaler contexts are made before the timed loop, which allocates
// nothing.

#include "ImageProcessing/ColorConvert.h"
#include "ImageProcessing/CpuFeatures.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

std::vector<uint8_t> RandomBytes(size_t n)
{
    std::mt19937 rng(42);
    std::vector<uint8_t> b(n);
    for (auto &v : b)
        v = static_cast<uint8_t>(rng());
    return b;
}

// Video-level 4:2:2 samples so that no path spends its time clamping.
std::vector<uint8_t> Uyvy(int w, int h)
{
    std::vector<uint8_t> b = RandomBytes(size_t(w) * 2 * h);
    for (auto &v : b)
        v = static_cast<uint8_t>(16 + v % 220);
    return b;
}

std::vector<uint8_t> V210(int w, int h)
{
    std::vector<uint8_t> b(size_t(w / 6) * 16 * h);
    std::mt19937 rng(3);
    for (size_t i = 0; i < b.size(); i += 4) {
        uint32_t word = 0;
        for (int s = 0; s < 3; ++s)
            word |= uint32_t(64 + rng() % 876) << (10 * s);
        for (int k = 0; k < 4; ++k)
            b[i + k] = static_cast<uint8_t>(word >> (8 * k));
    }
    return b;
}

void SetFrames(benchmark::State &state, int w, int h)
{
    state.SetItemsProcessed(state.iterations());
    state.counters["px"] = double(w) * h;
}

// ---- UYVY to RGB32 ----

template <void (*Convert)(const unsigned char *, int, int, int, unsigned char *, int)>
void BM_Uyvy(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto src = Uyvy(w, h);
    std::vector<uint8_t> dst(size_t(w) * 4 * h);
    for (auto _ : state) {
        Convert(src.data(), w, h, w * 2, dst.data(), w * 4);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    SetFrames(state, w, h);
}

void BM_UyvySwscale(benchmark::State &state, int flags)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto src = Uyvy(w, h);
    std::vector<uint8_t> dst(size_t(w) * 4 * h);
    const uint8_t *in[4] = {src.data(), nullptr, nullptr, nullptr};
    const int inStride[4] = {w * 2, 0, 0, 0};
    uint8_t *out[4] = {dst.data(), nullptr, nullptr, nullptr};
    const int outStride[4] = {w * 4, 0, 0, 0};
    if (TimeSwscale(state, w, h, AV_PIX_FMT_UYVY422, w, h, AV_PIX_FMT_BGRA, flags, in, inStride, out, outStride))
        SetFrames(state, w, h);
}

// ---- V210 to RGB32 ----

template <void (*Convert)(const unsigned char *, int, int, int, unsigned char *, int)>
void BM_V210(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto src = V210(w, h);
    std::vector<uint8_t> dst(size_t(w) * 4 * h);
    for (auto _ : state) {
        Convert(src.data(), w, h, w / 6 * 16, dst.data(), w * 4);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    SetFrames(state, w, h);
}

void BM_V210Swscale(benchmark::State &state, int flags)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    // Planar 10-bit 4:2:2 in 16-bit little-endian samples.
    std::vector<uint16_t> luma(size_t(w) * h), cb(size_t(w / 2) * h), cr(size_t(w / 2) * h);
    std::mt19937 rng(3);
    for (auto *plane : {&luma, &cb, &cr})
        for (auto &v : *plane)
            v = static_cast<uint16_t>(64 + rng() % 876);
    std::vector<uint8_t> dst(size_t(w) * 4 * h);
    const uint8_t *in[4] = {reinterpret_cast<const uint8_t *>(luma.data()), reinterpret_cast<const uint8_t *>(cb.data()),
                            reinterpret_cast<const uint8_t *>(cr.data()), nullptr};
    const int inStride[4] = {w * 2, w, w, 0};
    uint8_t *out[4] = {dst.data(), nullptr, nullptr, nullptr};
    const int outStride[4] = {w * 4, 0, 0, 0};
    if (TimeSwscale(state, w, h, AV_PIX_FMT_YUV422P10LE, w, h, AV_PIX_FMT_BGRA, flags, in, inStride, out, outStride))
        SetFrames(state, w, h);
}

// ---- RGB32 to YUV 4:2:0 ----

template <void (*Convert)(const unsigned char *, int, unsigned char *, int, unsigned char *, int, unsigned char *, int, int, int)>
void BM_ToYuv12(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto src = RandomBytes(size_t(w) * 4 * h);
    std::vector<uint8_t> dst(size_t(w) * h * 3 / 2);
    uint8_t *luma = dst.data();
    uint8_t *cb = luma + w * h;
    uint8_t *cr = cb + w * h / 4;
    for (auto _ : state) {
        Convert(src.data(), w, luma, w, cb, w / 2, cr, w / 2, w, h);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    SetFrames(state, w, h);
}

void BM_ToYuv12Swscale(benchmark::State &state, int flags)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto src = RandomBytes(size_t(w) * 4 * h);
    std::vector<uint8_t> dst(size_t(w) * h * 3 / 2);
    const uint8_t *in[4] = {src.data(), nullptr, nullptr, nullptr};
    const int inStride[4] = {w * 4, 0, 0, 0};
    uint8_t *out[4] = {dst.data(), dst.data() + w * h, dst.data() + w * h + w * h / 4, nullptr};
    const int outStride[4] = {w, w / 2, w / 2, 0};
    if (TimeSwscale(state, w, h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_YUV420P, flags, in, inStride, out, outStride))
        SetFrames(state, w, h);
}

void Sizes(benchmark::internal::Benchmark *b)
{
    b->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(BM_Uyvy<ColordepthConvert_uyvy_32>)->Name("UyvyToRgb32/generic")->Apply(Sizes);
BENCHMARK(BM_Uyvy<ColordepthConvert_uyvy_32_sse2>)->Name("UyvyToRgb32/sse2")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_UyvySwscale, point, SWS_POINT)->Name("UyvyToRgb32/swscale_point")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_UyvySwscale, bilinear, SWS_BILINEAR)->Name("UyvyToRgb32/swscale_bilinear")->Apply(Sizes);

BENCHMARK(BM_V210<ColordepthConvert_v210_32>)->Name("V210ToRgb32/generic")->Apply(Sizes);
BENCHMARK(BM_V210<ColordepthConvert_v210_32_sse2>)->Name("V210ToRgb32/sse2")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_V210Swscale, point, SWS_POINT)->Name("V210ToRgb32/swscale_point_yuv422p10")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_V210Swscale, bilinear, SWS_BILINEAR)->Name("V210ToRgb32/swscale_bilinear_yuv422p10")->Apply(Sizes);

BENCHMARK(BM_ToYuv12<ColordepthConvert_32_yuv12>)->Name("Rgb32ToYuv420/generic")->Apply(Sizes);
BENCHMARK(BM_ToYuv12<ColordepthConvert_32_yuv12_sse2_2x>)->Name("Rgb32ToYuv420/sse2")->Apply(Sizes);
// The SSE2 form does the bulk of its rows with AVX2 where it runs; held to
// SSE2 here, as a processor without AVX2 runs it.
void BM_ToYuv12Sse2Only(benchmark::State &state)
{
    LimitImageFormsToSse2(1);
    BM_ToYuv12<ColordepthConvert_32_yuv12_sse2_2x>(state);
    LimitImageFormsToSse2(0);
}
BENCHMARK(BM_ToYuv12Sse2Only)->Name("Rgb32ToYuv420/sse2_only")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ToYuv12Swscale, point, SWS_POINT)->Name("Rgb32ToYuv420/swscale_point")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ToYuv12Swscale, bilinear, SWS_BILINEAR)->Name("Rgb32ToYuv420/swscale_bilinear")->Apply(Sizes);
