// bench-libs: capture
//
// The capture callback's copy: a 1920x1080 UYVY picture through the video
// handler (top-down, and bottom-up so that rows are turned over) next to a
// memcpy of the same bytes in the same run (target: within 1.25x), and the
// extraction of one channel pair from a 16-channel 32-bit block next to a
// memcpy of the kept bytes. The target deletes each packet at once. The
// "news" counter is operator-new calls per frame once warm: the packet object
// itself (its buffer comes from PacketData).
#include "Control/CommandTarget.h"
#include "capture/DeviceCallbackHandler.h"

#include "CountAllocations.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

class DeletingTarget : public CommandTarget
{
public:
    DeletingTarget() : CommandTarget(nullptr, "DeletingTarget") {}
    void AddPacket(Packet *packet) override
    {
        benchmark::DoNotOptimize(packet->GetData());
        delete packet;
    }
};

constexpr int kW = 1920, kH = 1080, kBpl = kW * 2;

void CountNews(benchmark::State &state, long before)
{
    state.counters["news"] = benchmark::Counter(double(AllocationCount().load() - before) / double(state.iterations()));
}

void BM_VideoHandler(benchmark::State &state)
{
    const bool bottomUp = state.range(0) != 0;
    std::vector<char> picture(size_t(kBpl) * kH, 0x40);
    DeletingTarget target;
    DeviceCallbackHandlerVideo handler;
    handler.SetAllocator(&target, 0);
    double t = 0.0;
    handler.ProcessVideoFrameCallback(t, t, int(picture.size()), picture.data(), kW, kH, VideoFrame::UYVY, kBpl,
                                      bottomUp, nullptr); // warm
    const long before = AllocationCount().load();
    for (auto _ : state) {
        t += 33.0;
        handler.ProcessVideoFrameCallback(t, t, int(picture.size()), picture.data(), kW, kH, VideoFrame::UYVY, kBpl,
                                          bottomUp, nullptr);
    }
    CountNews(state, before);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(picture.size()));
}
BENCHMARK(BM_VideoHandler)->Arg(0)->Arg(1)->ArgName("bottomUp");

void BM_MemcpyPicture(benchmark::State &state)
{
    std::vector<char> picture(size_t(kBpl) * kH, 0x40), copy(picture.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), picture.data(), picture.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(picture.size()));
}
BENCHMARK(BM_MemcpyPicture);

constexpr int kChannels = 16, kFrames = 1024;

void BM_AudioChannelPair(benchmark::State &state)
{
    std::vector<char> block(size_t(kChannels) * kFrames * 4, 0x11);
    DeletingTarget target;
    DeviceCallbackHandlerAudio handler;
    handler.SetAllocator(&target, 0);
    handler.EnableChannelsDrop(true);
    handler.SetRequiredChannels(3, 4);
    handler.ProcessAudioFrameCallback(0, 0, int(block.size()), block.data(), kChannels, SF_S32LE, 48000);
    const long before = AllocationCount().load();
    for (auto _ : state)
        handler.ProcessAudioFrameCallback(0, 0, int(block.size()), block.data(), kChannels, SF_S32LE, 48000);
    CountNews(state, before);
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * 2 * 4);
}
BENCHMARK(BM_AudioChannelPair);

void BM_MemcpyKeptBytes(benchmark::State &state)
{
    std::vector<char> src(size_t(kFrames) * 2 * 4, 0x11), dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_MemcpyKeptBytes);

} // namespace

