// bench-libs: utils platform
// PassVideoFrame with 1080-line pictures into the simulated card's output
// (the row-by-row copy into a card frame and its scheduling, and the
// allocations on that path) beside a memcpy of the same bytes.
#include "mmedia/CBlackMagicStreamingDevice.h"
#include "platform/SimulatedDeckLink.h"

#include "DeckLinkBenchSupport.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {


class CQuietObserver : public mmedia::IStreamingDevice::IObserver
{
public:
    void EventComplete(long long, unsigned) override {}
    void OnFailed() override {}
    void OnStopped() override {}
};

using decklinkbench::kLineBytes;
using decklinkbench::kRows;

void BM_PassVideoFrame1080(benchmark::State &state)
{
    simdecklink::CSimulator sim;
    IDeckLink *card = decklinkbench::OneCard1080(sim, true);
    auto *device = mmedia::CBlackMagicStreamingDevice::Create(base::CSharedComObj<IDeckLink>(card));
    CQuietObserver observer;
    device->StartStreaming(&observer); // 8-bit YUV, no audio
    std::vector<uint8_t> picture(size_t(kLineBytes * kRows), 9);
    const mmedia::SImageScanRef scan{picture.data(), int32_t(kLineBytes)};
    long long time = 0;
    long pictures = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        decklinkbench::t_CountAllocations = true;
        device->PassVideoFrame(time, &scan);
        decklinkbench::t_CountAllocations = false;
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        time += 1000;
        ++pictures;
        sim.WaitOutputIdle(); // the frame comes back before the next picture
    }
    device->StopStreaming();
    device->Release();
    state.counters["allocs_per_picture"] = double(decklinkbench::g_Allocations.load()) / double(pictures);
    state.SetBytesProcessed(state.iterations() * kLineBytes * kRows);
}
BENCHMARK(BM_PassVideoFrame1080)->UseManualTime()->Iterations(300);

void BM_Memcpy1080(benchmark::State &state)
{
    decklinkbench::MemcpyFrame(state, 16); // the device copies into 16 frames in turn
}
BENCHMARK(BM_Memcpy1080);

} // namespace
