// bench-libs: Control
// Packets per second through one thread wrapper: a sender thread queues
// media, the wrapper's thread merges and passes it to a counting sink. The
// plain kind does the hand-over only; the muxer kind also reports every
// fifth and seventh packet and checks its queues for marking. The root is a
// node that ignores the reports.
#include "Control/CommandTarget.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/ThreadWrapperCommander.h"

#include "CountingSink.h"

#include <benchmark/benchmark.h>
#include <QThread>
#include <atomic>

namespace {

void BM_ThreadWrapper(benchmark::State &state)
{
    const int kind = int(state.range(0));
    const bool twoPins = state.range(1) != 0;
    constexpr int kBatch = 1000;
    CommandTarget root(nullptr, "Root", false);
    SetRootCommandTarget(&root);
    ThreadWrapperCommander::SetSettingsReader({});
    CommandTarget source(nullptr, "Source", false);
    ThreadWrapperCommander wrapper(nullptr, "Wrapper");
    wrapper.setKind(kind);
    CountingSink sink;
    source.ConnectTo(wrapper, 0, 0);
    source.ConnectTo(wrapper, 1, 1);
    wrapper.ConnectTo(sink, 0, 0);
    wrapper.ConnectTo(sink, 1, 1);
    wrapper.initialize();

    long expected = 0;
    double t = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            const int pin = twoPins ? (i & 1) : 0;
            auto *p = new Packet(0u, unsigned(i), pin ? Packet::PAK_AUDIO : Packet::PAK_VIDEO, false);
            p->SetCreationTime(t += 1.0);
            source.SendPacket(p, pin);
        }
        expected += kBatch;
        while (sink.received.load(std::memory_order_acquire) < expected)
            QThread::yieldCurrentThread();
    }
    state.counters["packets_per_s"] = benchmark::Counter(double(expected), benchmark::Counter::kIsRate);
    wrapper.TerminateThread(false);
    SetRootCommandTarget(nullptr);
}
BENCHMARK(BM_ThreadWrapper)
    ->ArgNames({"kind", "two_pins"})
    ->Args({23, 0})
    ->Args({24, 1})
    ->Args({28, 0})
    ->UseRealTime();

} // namespace
