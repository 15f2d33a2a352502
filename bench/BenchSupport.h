#pragma once
// Helpers shared by the benchmarks that measure libswscale beside our kernels.

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdint>

// Times libswscale turning a srcW x srcH frame in srcFormat into a dstW x dstH
// one in dstFormat, with the given scaler flags, from and to the caller's
// planes. libswscale reads four plane pointers and strides whatever the
// format, so the arrays have four entries (unused ones null and 0). The
// context is made and freed outside the timed loop. Returns false, with the
// benchmark marked as failed, when libswscale has no such conversion.
inline bool TimeSwscale(benchmark::State &state, int srcW, int srcH, AVPixelFormat srcFormat, int dstW, int dstH,
                        AVPixelFormat dstFormat, int flags, const uint8_t *const (&src)[4], const int (&srcStride)[4],
                        uint8_t *const (&dst)[4], const int (&dstStride)[4])
{
    SwsContext *ctx = sws_getContext(srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, nullptr, nullptr, nullptr);
    if (!ctx) {
        state.SkipWithError("sws_getContext failed");
        return false;
    }
    for (auto _ : state) {
        sws_scale(ctx, src, srcStride, 0, srcH, dst, dstStride);
        benchmark::DoNotOptimize(dst[0]);
        benchmark::ClobberMemory();
    }
    sws_freeContext(ctx);
    return true;
}
