// bench-libs: Control
// Packets through a chain of three nodes with their own threads:
// source -> T1 -> T2 -> T3 -> sink, all on pin 0, with the program pinned to
// one core and to four, side by side. Reports packets per second and
// allocations per packet once warm (every operator new of the program is
// counted, the buffer pool's aligned ones included), and what sending one
// packet costs the source ("send_ns"). Target for empty packets: at least
// 2 M/s, and four cores at least as fast as one.
//
// The same chain carries a stream of 1080p RGB32 frames (8 MB each); beside
// it, what one such buffer costs when taken from and given back to the C
// allocator per frame.
#include "Control/CommandTarget.h"
#include "Control/Packet.h"
#include "Control/VideoFrame.h"

#include "CountAllocations.h"
#include "CpuTime.h"
#include "CountingSink.h"
#include "NodeBenchSupport.h"

#include <benchmark/benchmark.h>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr unsigned k1080pBytes = 1920 * 1080 * 4;

class Relay : public CommandTarget
{
public:
    Relay() : CommandTarget(nullptr, "Relay", true) {}
    void ReceivePacket(Packet *p, int pin) override { SendPacket(p, pin); }
};

// source -> T1 -> T2 -> T3 -> sink; the threads start in the constructor
// (so they take the caller's processor mask) and stop in the destructor.
struct Chain
{
    Chain()
    {
        source->ConnectTo(*t1, 0, 0);
        t1->ConnectTo(*t2, 0, 0);
        t2->ConnectTo(*t3, 0, 0);
        t3->ConnectTo(*sink, 0, 0);
        source->addCommandTarget(t1);
        source->addCommandTarget(t2);
        source->addCommandTarget(t3);
        source->initialize();
    }
    ~Chain() { source->TerminateThread(true); }

    // Sends n packets made by make(i) and waits until the sink has them all,
    // sleeping meanwhile so that the waiting takes no core from the chain.
    template <class Make>
    void Run(int n, Make make)
    {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i)
            source->SendPacket(make(i), 0);
        sendNanos += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        expected += n;
        while (sink->received.load(std::memory_order_acquire) < expected)
            QThread::usleep(20);
    }

    std::shared_ptr<CommandTarget> source = std::make_shared<CommandTarget>(nullptr, "Source", false);
    std::shared_ptr<Relay> t1 = std::make_shared<Relay>(), t2 = std::make_shared<Relay>(),
                           t3 = std::make_shared<Relay>();
    std::shared_ptr<CountingSink> sink = std::make_shared<CountingSink>();
    long expected = 0;
    double sendNanos = 0;
};

void BM_ThreeThreadChain(benchmark::State &state)
{
    const unsigned payload = unsigned(state.range(0));
    CorePin pin(int(state.range(1)));
    constexpr int kBatch = 1000;
    Chain chain;
    auto make = [payload](int i) { return new Packet(payload, unsigned(i), Packet::PAK_VIDEO, true); };
    chain.Run(kBatch, make); // warm the pools
    const long before = AllocationCount().load();
    const long sentBefore = chain.expected;
    for (auto _ : state)
        chain.Run(kBatch, make);
    const long packets = chain.expected - sentBefore;
    state.counters["packets_per_s"] = benchmark::Counter(double(packets), benchmark::Counter::kIsRate);
    state.counters["new_per_packet"] = packets ? double(AllocationCount().load() - before) / double(packets) : 0.0;
    state.counters["cores"] = pin.cores();
    state.counters["send_ns"] = chain.sendNanos / double(chain.expected);
}
BENCHMARK(BM_ThreeThreadChain)
    ->ArgNames({"payload", "cores"})
    ->Args({0, 1})
    ->Args({0, 4})
    ->Args({4096, 1})
    ->Args({4096, 4})
    ->UseRealTime();

void BM_Stream1080p(benchmark::State &state)
{
    CorePin pin(int(state.range(0)));
    constexpr int kBatch = 8; // frames in flight at most
    Chain chain;
    auto make = [](int i) {
        auto *f = new VideoFrame(k1080pBytes, unsigned(i), false);
        f->m_format = VideoFrame::RGB32;
        f->m_width = 1920;
        f->m_height = 1080;
        f->m_bytes_per_line = 1920 * 4;
        if (unsigned char *d = f->GetData())
            d[0] = uint8_t(i); // the source writes its picture here
        return f;
    };
    chain.Run(kBatch, make);
    const long before = AllocationCount().load();
    const long sentBefore = chain.expected;
    for (auto _ : state)
        chain.Run(kBatch, make);
    const long frames = chain.expected - sentBefore;
    state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["new_per_frame"] = frames ? double(AllocationCount().load() - before) / double(frames) : 0.0;
    state.counters["cores"] = pin.cores();
}
BENCHMARK(BM_Stream1080p)->ArgNames({"cores"})->Arg(4)->UseRealTime();

// The same chain fed as a broadcast feeds it: a video and an audio packet
// every 33 ms. What the three node threads spend on waiting for them is CPU
// time the encoders do not get; reported as CPU microseconds a second.
void BM_ChainAtFrameRate(benchmark::State &state)
{
    CorePin pin(4);
    Chain chain;
    auto make = [](int i) { return new Packet(1024u, unsigned(i), Packet::PAK_VIDEO, true); };
    chain.Run(2, make);
    // The node threads' time: the process's less this thread's, which sends
    // and waits for the sink.
    const double cpu0 = ProcessCpuSeconds() - ThreadCpuSeconds();
    long ticks = 0;
    for (auto _ : state) {
        chain.Run(2, make);
        QThread::usleep(33333);
        ++ticks;
    }
    const double seconds = double(ticks) / 30.0;
    const double cpu = ProcessCpuSeconds() - ThreadCpuSeconds() - cpu0;
    state.counters["cpu_us_per_s"] = seconds > 0 ? cpu * 1e6 / seconds : 0.0;
}
BENCHMARK(BM_ChainAtFrameRate)->Iterations(150)->UseRealTime();

// The reference: one 1080p buffer from the C allocator per frame, touched
// as the source would, and freed.
void BM_Malloc1080p(benchmark::State &state)
{
    for (auto _ : state) {
        auto *d = static_cast<unsigned char *>(std::malloc(k1080pBytes));
        d[0] = 1;
        benchmark::DoNotOptimize(d);
        std::free(d);
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Malloc1080p)->UseRealTime();

} // namespace
