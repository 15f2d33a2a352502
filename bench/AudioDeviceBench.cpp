// bench-libs: capture
//
// The system audio paths, each beside a memcpy of the same bytes in the same
// run (target: within 1.5x of it):
//   a captured 10 ms block (16-bit stereo, 48 kHz) from the input's sample
//   callback to the AudioFrame handed to the recorder's node;
//   PlayAudio of a 100 ms block (cut into four chunks) over a queue whose
//   clock the benchmark turns, every chunk played as it is queued.
// "news" counts operator-new calls per block once warm: the captured block
// makes its packet (object and buffer), PlayAudio none (chunks are reused).
#include "BenchSettings.h"
#include "CountAllocations.h"

#include "Control/CommandTarget.h"
#include "Control/SystemTime.h"
#include "capture/AudioPlayMac.h"
#include "capture/AudioRecorderQuickTime.h"
#include "capture/QTKitDevices.h"
#include "platform/AudioOutputQueue.h"
#include "platform/SoundInputDevice.h"
#include "platform/SyntheticCaptureDevices.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kCaptureFrames = 480;
constexpr int kCaptureBytes = kCaptureFrames * 4;
constexpr int kPlayBytes = 17640; // 100 ms of 16-bit stereo at 44.1 kHz

class Discard : public CommandTarget
{
public:
    Discard() : CommandTarget(nullptr, "Discard", false) {}
    void AddPacket(Packet *packet) override
    {
        ++taken;
        delete packet;
    }
    long taken = 0;
};

void BM_CaptureBlockToFrame(benchmark::State &state)
{
    BenchSettings settings;
    SetSystemCaptureDevices(SyntheticCaptureDevices::WithDefaultDevices());
    InstallSystemSoundInputs();
    SyntheticToneSettings tone;
    tone.manualClock = true; // the benchmark feeds the callback itself
    SetSyntheticToneSettings(tone);
    Discard node;
    {
        AudioRecorderQuickTime recorder;
        recorder.Setparent(&node);
        recorder.SetDevice("synthetic:tone|Synthetic Tone");
        if (!recorder.Init() || !recorder.Start()) {
            state.SkipWithError("the tone did not open");
            return;
        }
        AudioRecorderQuickTime::CallbackContext context{&recorder, 0, "Synthetic Tone", "synthetic:tone"};
        std::vector<char> block(kCaptureBytes, 3);
        auto feed = [&] {
            // A device clock that keeps pace with ours, so the time model runs.
            DeviceFrameTimeInfo time;
            time.time_value = int64_t(GetSystemTimeMillisec() * 48.0);
            time.time_scale = 48000;
            AudioRecorderQuickTime::AudioCallback(&context, &context, block.data(), kCaptureBytes, 16, 48000,
                                                  kCaptureFrames, 2, 0.5, time, kSoundFormatLinearPCM,
                                                  kSoundFlagSignedInteger | kSoundFlagPacked);
        };
        for (int i = 0; i < 100; ++i)
            feed();
        const long before = AllocationCount().load();
        for (auto _ : state)
            feed();
        state.counters["news"] = double(AllocationCount().load() - before) / double(state.iterations());
        state.counters["delivered"] = double(node.taken);
        recorder.Stop();
    }
    SetCaptureDeviceObjectMaker(nullptr);
    qlobalDeviceController.Clear();
    SetSystemCaptureDevices(nullptr);
    state.SetBytesProcessed(int64_t(state.iterations()) * kCaptureBytes);
}
BENCHMARK(BM_CaptureBlockToFrame);

void BM_CaptureBlockMemcpy(benchmark::State &state)
{
    std::vector<char> src(kCaptureBytes, 3), dst(kCaptureBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kCaptureBytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kCaptureBytes);
}
BENCHMARK(BM_CaptureBlockMemcpy);

void BM_PlayAudioChunking(benchmark::State &state)
{
    ManualAudioOutputQueue *queue = nullptr;
    SetAudioOutputQueueMaker(ManualAudioOutputQueue::Maker(nullptr, [&](ManualAudioOutputQueue *q) { queue = q; }));
    struct Uninstall
    {
        ~Uninstall() { SetAudioOutputQueueMaker(nullptr); }
    } uninstall; // after the player is gone, on every path
    {
        AudioPlayMac player;
        // Without an output queue PlayAudio drops every block at once.
        if (!player.Create(44100, 2, 16) || !queue) {
            state.SkipWithError("the output did not open");
            return;
        }
        std::vector<char> block(kPlayBytes, 5);
        double stamp = 0;
        auto play = [&] {
            player.PlayAudio(block.data(), kPlayBytes, stamp += 100.0);
            while (queue->PlayNext()) {
            }
        };
        for (int i = 0; i < 10; ++i)
            play();
        const long before = AllocationCount().load();
        for (auto _ : state)
            play();
        state.counters["news"] = double(AllocationCount().load() - before) / double(state.iterations());
        state.counters["chunks"] = double(player.ChunksMade());
        // Nothing left queued: Destroy returns after its one wait.
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPlayBytes);
}
BENCHMARK(BM_PlayAudioChunking);

void BM_PlayAudioMemcpy(benchmark::State &state)
{
    std::vector<char> src(kPlayBytes, 5), dst(kPlayBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kPlayBytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPlayBytes);
}
BENCHMARK(BM_PlayAudioMemcpy);

} // namespace
