// bench-libs: utils platform
// A 1080-line frame from the simulated card's input thread to the capture
// device's observer (the time from the card's call to the observer, and the
// allocations on that path), beside a memcpy of the same frame's bytes.
#include "mmedia/CBlackMagicCaptureDevice.h"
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

std::atomic<long long> g_DeliveryNs{0};

class CTimingObserver : public mmedia::ICaptureDevice::IObserver
{
public:
    void OnVideoFrame(long long, const mmedia::SImageScanRef *scans) override
    {
        g_DeliveryNs += decklinkbench::NowNs() - decklinkbench::g_ArrivalStart.load();
        benchmark::DoNotOptimize(scans[0].pixels);
    }
    void OnAudioSamples(long long, const void *, unsigned long) override {}
    void OnFailed() override {}
    void OnStopped() override {}
};


void BM_CaptureDelivery1080(benchmark::State &state)
{
    simdecklink::CSimulator sim;
    IDeckLink *card = decklinkbench::OneCard1080(sim, false);
    auto *device = mmedia::CBlackMagicCaptureDevice::Create(base::CSharedComObj<IDeckLink>(card));
    CTimingObserver observer;
    device->StartCapture(&observer); // 8-bit YUV, no audio
    sim.SetArrivalHooks(&decklinkbench::BeforeArrival, &decklinkbench::AfterArrival);
    sim.QueueArrivals(simdecklink::SArrival(), 3); // warm up
    sim.WaitInputIdle();
    g_DeliveryNs = 0;
    decklinkbench::g_Allocations = 0;
    long frames = 0;
    for (auto _ : state) {
        sim.QueueArrivals(simdecklink::SArrival());
        sim.WaitInputIdle();
        ++frames;
    }
    device->StopCapture();
    device->Release();
    state.counters["delivery_us"] = double(g_DeliveryNs.load()) / 1000.0 / double(frames);
    state.counters["allocs_per_frame"] = double(decklinkbench::g_Allocations.load()) / double(frames);
}
BENCHMARK(BM_CaptureDelivery1080)->UseRealTime()->Iterations(200);

void BM_Memcpy1080(benchmark::State &state)
{
    decklinkbench::MemcpyFrame(state, 1);
}
BENCHMARK(BM_Memcpy1080);

} // namespace
