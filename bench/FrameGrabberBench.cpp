// bench-libs: Commanders
// Tick-period error of the frame clock beside a bare clock_nanosleep
// (TIMER_ABSTIME) loop at the same rate, in one run. Each reports the 99th
// percentile of |interval - nominal| in ms over its ticks; the clock's may be
// at most 1.5 times the bare loop's. The clock's run also counts global heap
// allocations per tick once warm (packets come from their own recycler; the
// once-a-second rate report is the only expected allocation).
#include "Commanders/sources/FrameGrabberCommander.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/Sync.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/EncodingCommands.h"

#include "support/NodeTestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <new>
#include <vector>

namespace {

std::atomic<long> g_allocations{0};

constexpr double kFps = 100.0;
constexpr int kWarmTicks = 50;
constexpr int kTicks = 300;

double P99ErrorMs(const std::vector<double> &times)
{
    std::vector<double> errors;
    for (size_t i = 1; i < times.size(); ++i)
        errors.push_back(std::fabs(times[i] - times[i - 1] - 1000.0 / kFps));
    std::sort(errors.begin(), errors.end());
    return errors.empty() ? 0.0 : errors[size_t(double(errors.size() - 1) * 0.99)];
}

// Notes the arrival of each sync packet on the clock thread, into room made beforehand.
class TimingSink : public CommandTarget
{
public:
    TimingSink() : CommandTarget(nullptr, "TimingSink", false) { times.reserve(kWarmTicks + kTicks + 16); }
    void ReceivePacket(Packet *p, int) override
    {
        if (p->GetType() == Packet::PAK_SYNC_SOURCE && times.size() < times.capacity()) {
            if (times.size() == kWarmTicks)
                warmAllocations.store(g_allocations.load());
            times.push_back(double(MonotonicNanos()) / 1e6);
            count.store(long(times.size()), std::memory_order_release);
        }
        delete p;
    }
    void ReceiveCommandPacket(Packet *p, int) override { delete p; }
    std::vector<double> times; // clock thread until count says done
    std::atomic<long> count{0};
    std::atomic<long> warmAllocations{0};
};

void BM_FrameGrabberTickError(benchmark::State &state)
{
    CommandTarget root(nullptr, "Root", false);
    SetRootCommandTarget(&root);
    SetPostCommandFunction([](Command *cmd) { delete cmd; });
    FrameGrabberCommander::SetQueries({});
    for (auto _ : state) {
        SourceNode source;
        FrameGrabberCommander clock(nullptr, "FrameGrabberCommander");
        TimingSink sink;
        source.ConnectTo(clock, 0, 0);
        clock.ConnectTo(sink, 0, 0);
        clock.initialize();
        // Without a settings object the start keeps this rate.
        ChangeSourceFpsCmd rate(kFps, kFps);
        clock.execCommand(&rate);
        source.SendPacket(new CommandPacket(CMD_START), 0);
        // The posted notice is dropped above, so the clock is released here.
        StartBroadcastFinishedCmd finished;
        clock.execCommand(&finished);
        while (sink.count.load(std::memory_order_acquire) < kWarmTicks + kTicks)
            QThread::msleep(5);
        const long allocs = g_allocations.load() - sink.warmAllocations.load();
        source.SendPacket(new CommandPacket(CMD_STOP), 0);
        QThread::msleep(50);
        clock.TerminateThread(false);
        std::vector<double> warm(sink.times.begin() + kWarmTicks, sink.times.end());
        state.counters["p99_error_ms"] = P99ErrorMs(warm);
        state.counters["allocs_per_tick"] = double(allocs) / kTicks;
    }
    SetPostCommandFunction({});
    SetRootCommandTarget(nullptr);
}
BENCHMARK(BM_FrameGrabberTickError)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BareNanosleepTickError(benchmark::State &state)
{
    for (auto _ : state) {
        std::vector<double> times;
        times.reserve(kTicks);
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        const long periodNs = long(1e9 / kFps);
        for (int i = 0; i < kTicks; ++i) {
            next.tv_nsec += periodNs;
            while (next.tv_nsec >= 1000000000L) {
                next.tv_nsec -= 1000000000L;
                ++next.tv_sec;
            }
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
            }
            times.push_back(double(MonotonicNanos()) / 1e6);
        }
        state.counters["p99_error_ms"] = P99ErrorMs(times);
    }
}
BENCHMARK(BM_BareNanosleepTickError)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

void *operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
