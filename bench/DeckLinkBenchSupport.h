#pragma once
// Shared by the DeckLink benchmarks: an allocation counter over the global
// operator new (include this header in one file of a program only) and the
// memcpy of one 1080-line 8-bit 4:2:2 frame they are measured against, into
// as many destination frames in turn as the measured path writes into.

#include "platform/SimulatedDeckLink.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace decklinkbench {

// Allocations are counted on a thread while its flag is set.
inline thread_local bool t_CountAllocations = false;
inline std::atomic<long> g_Allocations{0};

inline long long NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The simulator's arrival hooks: allocations on the input thread are counted
// during the card's call, whose start is noted.
inline std::atomic<long long> g_ArrivalStart{0};
inline void BeforeArrival()
{
    t_CountAllocations = true;
    g_ArrivalStart = NowNs();
}
inline void AfterArrival()
{
    t_CountAllocations = false;
}

constexpr long kLineBytes = 1920 * 2;
constexpr long kRows = 1080;

inline void MemcpyFrame(benchmark::State &state, size_t destinations)
{
    const size_t bytes = size_t(kLineBytes * kRows);
    std::vector<uint8_t> src(bytes, 9);
    std::vector<std::vector<uint8_t>> dst(destinations, std::vector<uint8_t>(bytes));
    size_t next = 0;
    for (auto _ : state) {
        std::memcpy(dst[next].data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst[next].data());
        benchmark::ClobberMemory();
        next = (next + 1) % destinations;
    }
    state.SetBytesProcessed(state.iterations() * kLineBytes * kRows);
}

// The one card of sim: a 1080p30 mode (8-bit YUV) on an SDI input or output.
inline IDeckLink *OneCard1080(simdecklink::CSimulator &sim, bool output)
{
    simdecklink::SCardScript script;
    (output ? script.outputConnections : script.inputConnections) = bmdVideoConnectionSDI;
    script.modes = {{DeckLinkFourCC("hp30"), "HD 1080p 30", 1920, 1080, 1000, 30000, 0,
                     bmdDisplayModeColorspaceRec709}};
    sim.SetCards({script});
    IDeckLinkIterator *it = sim.CreateIterator();
    IDeckLink *card = nullptr;
    it->Next(&card);
    it->Release();
    return card;
}

} // namespace decklinkbench

void *operator new(size_t size)
{
    if (decklinkbench::t_CountAllocations)
        ++decklinkbench::g_Allocations;
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, size_t) noexcept
{
    std::free(p);
}
