// bench-libs: Commanders
//
// The audio grabber's capture path: 1, 4 and 8 capture threads hand 10 ms
// frames (16-bit stereo at 48 kHz) to the grabber's frame callback as fast
// as they can, while the benchmark thread plays the frame clock, one tick
// per iteration (at most 150 frames leave per tick). Frames come back to
// their thread's pool from the sink, so only pointers move. "frames/s" is
// what leaves the grabber; "x32" puts it against what 32 inputs delivering
// 10 ms frames need (3200 frames/s; target at least 1). "news/tick" counts
// operator-new calls per tick once warm: the queue-size report of every
// tenth tick gives 0.1 (packets come from their own pool), and the target
// is nothing more: no frame allocates. Beside it the same hand-over through a
// std::mutex and std::deque, the queue one would write by hand.

#include "Commanders/audio/AudioGrabberCommander.h"
#include "Control/AudioFrame.h"
#include "Control/CommandIds.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"

#include "BenchSettings.h"
#include "CountAllocations.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Frames in flight in all: below the grabber's 50-frame warning, as in
// a broadcast that keeps up.
constexpr int kFramesInFlight = 48;
constexpr int kFrameSamples = 480;
constexpr double kNeedFor32Inputs = 32 * 100.0;

// Each capture thread's frames; the sink returns them here.
struct Pool
{
    std::mutex lock;
    std::vector<AudioFrame *> free; // reserved: push and pop never allocate
    std::vector<std::unique_ptr<AudioFrame>> owned;
};

// Capture threads that hand their pooled frames to `hand` until stopped.
class CaptureThreads
{
public:
    CaptureThreads(int count, const std::function<void(AudioFrame *)> &hand) : m_pools(size_t(count))
    {
        const int perThread = kFramesInFlight / count;
        for (int i = 0; i < count; ++i) {
            Pool &p = m_pools[size_t(i)];
            p.free.reserve(size_t(perThread));
            for (int k = 0; k < perThread; ++k) {
                auto f = std::make_unique<AudioFrame>(unsigned(kFrameSamples * 4), 0u, true);
                f->m_channels = 2;
                f->m_sample_rate = 48000;
                f->m_format = SF_S16LE;
                f->m_sample_frames = kFrameSamples;
                f->m_source_id = i;
                p.free.push_back(f.get());
                p.owned.push_back(std::move(f));
            }
        }
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this, i, hand] {
                Pool &p = m_pools[size_t(i)];
                while (m_running.load(std::memory_order_relaxed)) {
                    AudioFrame *f = nullptr;
                    {
                        std::lock_guard<std::mutex> g(p.lock);
                        if (!p.free.empty()) {
                            f = p.free.back();
                            p.free.pop_back();
                        }
                    }
                    if (f)
                        hand(f);
                    else
                        std::this_thread::yield();
                }
            });
    }
    // Stops the threads; frames still queued elsewhere stay owned here.
    void Stop()
    {
        m_running = false;
        for (auto &t : m_threads)
            t.join();
        m_threads.clear();
    }
    ~CaptureThreads() { Stop(); }
    void GiveBack(AudioFrame *f)
    {
        Pool &p = m_pools[size_t(f->m_source_id)];
        std::lock_guard<std::mutex> g(p.lock);
        p.free.push_back(f);
    }

private:
    std::vector<Pool> m_pools;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_running{true};
};

// Gives every frame back to its pool, counting them.
class ReturningSink : public CommandTarget
{
public:
    ReturningSink() : CommandTarget(nullptr, "Sink", false) {}
    void ReceivePacket(Packet *p, int) override
    {
        ++received;
        threads->GiveBack(static_cast<AudioFrame *>(p));
    }
    void ReceiveCommandPacket(Packet *p, int) override { delete p; }
    CaptureThreads *threads = nullptr;
    long received = 0;
};

void Report(benchmark::State &state, long frames, long news, double seconds)
{
    const double rate = seconds > 0.0 ? double(frames) / seconds : 0.0;
    state.counters["frames/s"] = rate;
    state.counters["x32"] = rate / kNeedFor32Inputs;
    state.counters["news/tick"] = state.iterations() ? double(news) / double(state.iterations()) : 0.0;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_GrabberCaptureToTick(benchmark::State &state)
{
    BenchSettings settings;
    SetPostCommandFunction([](Command *cmd) { delete cmd; });
    long frames = 0, news = 0;
    double seconds = 0.0;
    {
        AudioGrabberCommander grabber(nullptr, "AudioGrabberCommander");
        ReturningSink sink;
        grabber.ConnectTo(sink, 1, 0);
        CaptureThreads threads(int(state.range(0)),
                               [&](AudioFrame *f) { AudioGrabberCommander::callbackSetData(&grabber, f); });
        sink.threads = &threads;
        auto tick = [&] { grabber.ReceivePacket(new CommandPacket(CMD_TICK), 0); };
        for (int i = 0; i < 200; ++i) // warm: the queue's ring at its size
            tick();
        const long before = AllocationCount().load();
        const long sentBefore = sink.received;
        const auto begin = std::chrono::steady_clock::now();
        for (auto _ : state)
            tick();
        seconds = Seconds(begin);
        news = AllocationCount().load() - before;
        frames = sink.received - sentBefore;
        threads.Stop();
        grabber.ProcessAudioQueue(1 << 20);
    }
    Report(state, frames, news, seconds);
    SetPostCommandFunction(nullptr);
}

void BM_MutexDequeReference(benchmark::State &state)
{
    std::mutex lock;
    std::deque<AudioFrame *> queue;
    long frames = 0, news = 0;
    double seconds = 0.0;
    {
        CaptureThreads *self = nullptr;
        CaptureThreads threads(int(state.range(0)), [&](AudioFrame *f) {
            std::lock_guard<std::mutex> g(lock);
            queue.push_back(f);
        });
        self = &threads;
        auto tick = [&] {
            for (int n = 0; n < 150; ++n) {
                AudioFrame *f = nullptr;
                {
                    std::lock_guard<std::mutex> g(lock);
                    if (queue.empty())
                        break;
                    f = queue.front();
                    queue.pop_front();
                }
                ++frames;
                self->GiveBack(f);
            }
        };
        for (int i = 0; i < 200; ++i)
            tick();
        frames = 0;
        const long before = AllocationCount().load();
        const auto begin = std::chrono::steady_clock::now();
        for (auto _ : state)
            tick();
        seconds = Seconds(begin);
        news = AllocationCount().load() - before;
        threads.Stop();
        std::lock_guard<std::mutex> g(lock);
        queue.clear();
    }
    Report(state, frames, news, seconds);
}

BENCHMARK(BM_GrabberCaptureToTick)->Arg(1)->Arg(4)->Arg(8)->ArgName("threads")->UseRealTime();
BENCHMARK(BM_MutexDequeReference)->Arg(1)->Arg(4)->Arg(8)->ArgName("threads")->UseRealTime();

} // namespace
