// bench-libs: Control
// Packets through a chain of three nodes with their own threads:
// source -> T1 -> T2 -> T3 -> sink, all on pin 0. Reports packets per second
// and operator-new calls per packet (each packet with a payload also takes
// one buffer block from the C allocator).
#include "Control/CommandTarget.h"
#include "Control/Packet.h"

#include "CountingSink.h"

#include <benchmark/benchmark.h>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> g_news{0};

class Relay : public CommandTarget
{
public:
    Relay() : CommandTarget(nullptr, "Relay", true) {}
    void ReceivePacket(Packet *p, int pin) override { SendPacket(p, pin); }
};

void BM_ThreeThreadChain(benchmark::State &state)
{
    const unsigned payload = unsigned(state.range(0));
    constexpr int kBatch = 1000;
    auto source = std::make_shared<CommandTarget>(nullptr, "Source", false);
    auto t1 = std::make_shared<Relay>(), t2 = std::make_shared<Relay>(), t3 = std::make_shared<Relay>();
    auto sink = std::make_shared<CountingSink>();
    source->ConnectTo(*t1, 0, 0);
    t1->ConnectTo(*t2, 0, 0);
    t2->ConnectTo(*t3, 0, 0);
    t3->ConnectTo(*sink, 0, 0);
    source->addCommandTarget(t1);
    source->addCommandTarget(t2);
    source->addCommandTarget(t3);
    source->initialize();

    long expected = 0;
    long newsBefore = g_news.load();
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            source->SendPacket(new Packet(payload, unsigned(i), Packet::PAK_VIDEO, true), 0);
        expected += kBatch;
        while (sink->received.load(std::memory_order_acquire) < expected)
            QThread::yieldCurrentThread();
    }
    const long news = g_news.load() - newsBefore;
    state.counters["packets_per_s"] = benchmark::Counter(double(expected), benchmark::Counter::kIsRate);
    state.counters["new_per_packet"] = expected ? double(news) / double(expected) : 0.0;
    source->TerminateThread(true);
}
BENCHMARK(BM_ThreeThreadChain)->Arg(0)->Arg(4096)->UseRealTime();

} // namespace

void *operator new(std::size_t n)
{
    g_news.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
