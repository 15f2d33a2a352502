// bench-libs: Commanders
//
// The audio preview node per 20 ms frame of 16-bit stereo at 44.1 kHz:
// the frame handed to the system's player (over a queue whose clock the
// benchmark turns, every chunk played as it is queued) and forwarded, next
// to a memcpy of the same bytes. "news" counts operator-new calls per frame
// once warm (target: none; the player reuses its chunk buffers).
#include "BenchSettings.h"
#include "CountAllocations.h"

#include "Commanders/audio/PreviewAudioCommander.h"
#include "Control/AudioFrame.h"
#include "platform/AudioOutputQueue.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kFrames = 882;
constexpr int kBytes = kFrames * 4;

// Hands every packet back to the benchmark instead of deleting it.
class Returner : public CommandTarget
{
public:
    Returner() : CommandTarget(nullptr, "Returner", false) {}
    void ReceivePacket(Packet *p, int) override { back = p; }
    void ReceiveCommandPacket(Packet *p, int pin) override { CommandTarget::ReceiveCommandPacket(p, pin); }
    Packet *back = nullptr;
};

void BM_PreviewAudioFrame(benchmark::State &state)
{
    BenchSettings settings;
    ManualAudioOutputQueue *queue = nullptr;
    SetAudioOutputQueueMaker(ManualAudioOutputQueue::Maker(nullptr, [&](ManualAudioOutputQueue *q) { queue = q; }));
    {
        CommandTarget source(nullptr, "Source", false);
        PreviewAudioCommander preview(nullptr, "PreviewCommander");
        Returner sink;
        source.ConnectTo(preview, 0, 0);
        preview.ConnectTo(sink, 0, 0);
        source.SendPacket(new CommandPacket(CMD_START), 0);
        AudioPreviewSetCmd on(true);
        preview.execCommand(&on);
        auto *frame = new AudioFrame(unsigned(kBytes), 0, true);
        std::memset(frame->GetData(), 7, kBytes);
        frame->m_channels = 2;
        frame->m_sample_rate = 44100;
        frame->m_format = SF_S16LE;
        frame->m_sample_frames = kFrames;
        Packet *p = frame;
        double t = 0;
        auto pass = [&] {
            p->SetCreationTime(t += 20.0);
            source.SendPacket(p, 0);
            p = sink.back;
            while (queue && queue->PlayNext()) {
            }
        };
        for (int i = 0; i < 20; ++i)
            pass();
        if (!preview.HasPlayer() || !queue) {
            state.SkipWithError("the player did not open");
            return;
        }
        const long before = AllocationCount().load();
        for (auto _ : state)
            pass();
        state.counters["news"] = double(AllocationCount().load() - before) / double(state.iterations());
        delete p;
        source.SendPacket(new CommandPacket(CMD_STOP), 0);
    }
    SetAudioOutputQueueMaker(nullptr);
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_PreviewAudioFrame);

void BM_PreviewAudioMemcpy(benchmark::State &state)
{
    std::vector<char> src(kBytes, 7), dst(kBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kBytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_PreviewAudioMemcpy);

} // namespace
