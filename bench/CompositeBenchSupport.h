#pragma once
// What the compositing benchmarks share: the two output sizes, patterned
// pictures, a timed loop that reports the share of a 30 fps frame period
// and the allocations per picture once warm, and the memcpy reference.
// Include once per program, after CountAllocations.h.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

struct Size {
    int w, h;
};
// Size index 0 is 1280x720, 1 is 1920x1080.
inline Size SizeOf(int64_t i) { return i == 0 ? Size{1280, 720} : Size{1920, 1080}; }

inline std::vector<uint8_t> Pattern(int w, int h, unsigned seed)
{
    std::vector<uint8_t> p(size_t(w) * h * 4);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = uint8_t((i * 7 + seed) ^ (i >> 11));
    return p;
}

// Runs work twice to warm it (textures made, scratch grown, read-back
// buffers holding a picture), then times it per iteration.
template <class Work>
void TimePictures(benchmark::State &state, int pixels, Work &&work, void *out)
{
    work();
    work();
    const long allocs0 = AllocationCount().load();
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    const long allocs = AllocationCount().load() - allocs0;
    const double n = double(state.iterations());
    state.counters["share_33ms"] = seconds / n / (1.0 / 30.0);
    state.counters["allocs"] = double(allocs) / n;
    state.SetItemsProcessed(state.iterations() * int64_t(pixels));
}

// The reference: one picture copied. arg: size index.
inline void BM_MemcpyPicture(benchmark::State &state)
{
    const Size s = SizeOf(state.range(0));
    auto src = Pattern(s.w, s.h, 4);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(s.w) * s.h);
}
