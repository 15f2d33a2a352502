// bench-libs: capture
//
// One 1280x720 YUYV camera frame from the V4L2 dequeue on the camera's
// streaming thread, through the capture manager's video callback and video
// handler, to the node that receives it, next to a memcpy of the frame's
// bytes in the same run (target: within 1.3x). The camera is the user-space
// V4L2 fake of the tests, set not to write its buffers (a real camera's DMA
// costs the program nothing). Each iteration hands over a batch of frames
// and waits for the last to arrive. "news" counts operator-new calls per
// frame once warm: the packet object the handler makes (its buffer comes
// from the packet pool).
// Two references: the memcpy of one frame from a source the cache holds, and
// the memcpy of each frame from the next of as many buffers as the camera
// streams through, which is the memory traffic the camera path has (a
// camera's buffers are written by the device, not by the program, so the
// program's copy reads them from memory).
#include "Control/CommandTarget.h"
#include "capture/MacCaptureManager.h"
#include "platform/SyntheticCaptureDevices.h"
#include "platform/V4L2VideoDevice.h"

#include "CountAllocations.h"
#include "support/FakeV4L2.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int kW = 1280, kH = 720, kBytes = kW * 2 * kH;
constexpr int kBatch = 32;

class CountingTarget : public CommandTarget
{
public:
    CountingTarget() : CommandTarget(nullptr, "CountingTarget") {}
    void AddPacket(Packet *packet) override
    {
        benchmark::DoNotOptimize(packet->GetData());
        delete packet;
        arrived.fetch_add(1, std::memory_order_release);
    }
    std::atomic<long> arrived{0};
};

// False when the frames did not all arrive within 10 s.
bool WaitArrived(CountingTarget &target, long count)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (target.arrived.load(std::memory_order_acquire) < count)
        if (std::chrono::steady_clock::now() > end)
            return false;
        else
            std::this_thread::yield();
    return true;
}

void BM_CameraFrameToNode(benchmark::State &state)
{
    FakeV4L2 fake;
    FakeV4L2Camera camera;
    camera.card = "Bench Camera";
    fake.AddNode("video0", camera);
    fake.SetFillFrames(false);
    auto devices = std::make_shared<SyntheticCaptureDevices>();
    devices->SetDevices(PlatformMediaType::Video, {{fake.devRoot() + "/video0", "bench", "Bench Camera"}});
    SetSystemCaptureDevices(devices);
    {
        MacCaptureManager manager;
        CountingTarget target;
        manager.SetVideoAllocator(&target, 0);
        manager.SelectDevice("MacDevice://bench:Bench Camera");
        manager.PickMediaType(kW, kH, 30.0);
        manager.StartMonitoring();
        const std::vector<FakeV4L2Frame> batch(kBatch, FakeV4L2Frame{-1, -1, 0, 0, 0});
        // Warm: the frames dropped at start and while the time model settles,
        // then whole batches until frames arrive.
        for (int i = 0; i < 20 && target.arrived.load() < kBatch; ++i) {
            fake.PushFrames("video0", batch);
            while (fake.pendingFrames("video0") > 0)
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        long expected = target.arrived.load();
        if (expected < kBatch)
            state.SkipWithError("the warming frames did not arrive");
        const long before = AllocationCount().load();
        for (auto _ : state) {
            fake.PushFrames("video0", batch);
            expected += kBatch;
            if (!WaitArrived(target, expected)) {
                state.SkipWithError("frames did not arrive");
                break;
            }
        }
        state.counters["news"] =
            benchmark::Counter(double(AllocationCount().load() - before) / double(state.iterations() * kBatch));
        manager.StopMonitoring();
        manager.SetVideoAllocator(nullptr, 0);
    }
    SetSystemCaptureDevices(nullptr);
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
    state.SetBytesProcessed(int64_t(state.iterations()) * kBatch * kBytes);
}
BENCHMARK(BM_CameraFrameToNode)->UseRealTime();

void BM_MemcpyFrame(benchmark::State &state)
{
    std::vector<char> src(kBytes, 0x40), dst(kBytes);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            std::memcpy(dst.data(), src.data(), src.size());
            benchmark::DoNotOptimize(dst.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
    state.SetBytesProcessed(int64_t(state.iterations()) * kBatch * kBytes);
}
BENCHMARK(BM_MemcpyFrame)->UseRealTime();

void BM_MemcpyFrameFromBufferRing(benchmark::State &state)
{
    std::vector<std::vector<char>> ring(V4L2VideoDevice::kBufferCount, std::vector<char>(kBytes, 0x40));
    std::vector<char> dst(kBytes);
    size_t next = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            std::memcpy(dst.data(), ring[next].data(), kBytes);
            next = (next + 1) % ring.size();
            benchmark::DoNotOptimize(dst.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
    state.SetBytesProcessed(int64_t(state.iterations()) * kBatch * kBytes);
}
BENCHMARK(BM_MemcpyFrameFromBufferRing)->UseRealTime();

} // namespace
