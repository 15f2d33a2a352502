// bench-libs: Commanders
//
// The measure node's packet path. BM_MeasurePacket: one encoded video
// packet through the node to a sink that hands it back (frame numbers that
// are no multiple of 7 and one creation time, so neither the statistics post
// nor the per-second step runs), beside BM_LockedHop: the same packet
// through a node that takes one Mutex around passing it on, the least a
// measuring node under one lock can do (target: within 2x), and BM_PlainHop
// without the lock, for scale. "news" counts operator-new calls per packet,
// target 0.
#include "Commanders/encoding/MeasureCommander.h"
#include "Control/Packet.h"
#include "Control/Sync.h"

#include "CountAllocations.h"

#include <benchmark/benchmark.h>

namespace {

class ReturningSink : public CommandTarget
{
public:
    ReturningSink() : CommandTarget(nullptr, "ReturningSink") {}
    void ReceivePacket(Packet *p, int) override { packet = p; }
    Packet *packet = nullptr;
};

class PlainHop : public CommandTarget
{
public:
    PlainHop() : CommandTarget(nullptr, "PlainHop") {}
    void ReceivePacket(Packet *p, int pin) override { SendPacket(p, pin); }
};

class LockedHop : public CommandTarget
{
public:
    LockedHop() : CommandTarget(nullptr, "LockedHop") {}
    void ReceivePacket(Packet *p, int pin) override
    {
        m_lock.lock();
        m_bytes += p->GetSize();
        m_lock.unlock();
        SendPacket(p, pin);
    }

private:
    Mutex m_lock;
    long m_bytes = 0;
};

Packet *EncodedPacket()
{
    auto *p = new Packet(4000, 1, Packet::PAK_VIDEO, true);
    p->SetSize(4000);
    p->SetCreationTime(500);
    return p;
}

template <class Node>
void RunHop(benchmark::State &state, Node &node)
{
    ReturningSink sink;
    node.ConnectTo(sink, 0, 0);
    Packet *p = EncodedPacket();
    for (int i = 0; i < 16; ++i) {
        node.ReceivePacket(p, 0);
        p = sink.packet;
    }
    unsigned number = 1;
    const long before = AllocationCount().load();
    for (auto _ : state) {
        if (++number % 7 == 0)
            ++number;
        p->SetFrameNumber(number);
        node.ReceivePacket(p, 0);
        p = sink.packet;
    }
    state.counters["news"] = benchmark::Counter(double(AllocationCount().load() - before) / double(state.iterations()));
    delete p;
}

void BM_MeasurePacket(benchmark::State &state)
{
    MeasureCommander node(nullptr, "MeasureCommander");
    RunHop(state, node);
}
BENCHMARK(BM_MeasurePacket);

void BM_LockedHop(benchmark::State &state)
{
    LockedHop node;
    RunHop(state, node);
}
BENCHMARK(BM_LockedHop);

void BM_PlainHop(benchmark::State &state)
{
    PlainHop node;
    RunHop(state, node);
}
BENCHMARK(BM_PlainHop);

} // namespace
