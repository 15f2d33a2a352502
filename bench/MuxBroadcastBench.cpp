// bench-libs: Commanders
// Media packets per second through the fan-out to the per-profile chains,
// and the allocations the fan-out makes per packet (the target is none): a
// single quality level (everything to chain 0) and a three-member level
// (each packet looked up by its profile). After the start, the node's
// outputs go to a counting sink, so only the routing is measured; the
// packets are made before the allocation count is read.
#include "Commanders/encoding/MuxBroadcastCommander.h"
#include "Control/Packet.h"

#include "BenchSettings.h"
#include "CountAllocations.h"
#include "CountingSink.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_MuxBroadcastRouting(benchmark::State &state)
{
    constexpr int kBatch = 1000;
    const bool multi = state.range(0) != 0;
    BenchSettings settings;
    settings.settings().SetCurrentSettingsLevel(multi ? settings::SETTINGS_LEVEL_HD_MEDIUM_MOBILE
                                                      : settings::SETTINGS_LEVEL_NORMAL);
    MuxBroadcastCommander node(nullptr, "MuxBroadcastCommander");
    node.OnStartCommandPacket(nullptr);
    CountingSink sink;
    std::vector<int> profiles;
    for (const MuxBroadcastProfile &chain : node.chains())
        if (chain.active)
            profiles.push_back(multi ? int(chain.level) : int(settings::SETTINGS_LEVEL_NORMAL));
    for (int pin = 0; pin < 2 * int(profiles.size()); ++pin) {
        node.Disconnect(pin);
        node.ConnectTo(sink, pin, pin);
    }

    std::vector<Packet *> batch(kBatch);
    long sent = 0, allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kBatch; ++i) {
            const bool video = (i & 1) == 0;
            batch[i] = new Packet(0u, unsigned(i), video ? Packet::PAK_VIDEO : Packet::PAK_AUDIO, false);
            batch[i]->SetProfile(profiles[size_t(i / 2) % profiles.size()]);
        }
        const long before = AllocationCount().load();
        state.ResumeTiming();
        for (int i = 0; i < kBatch; ++i)
            node.ReceivePacket(batch[i], i & 1);
        allocations += AllocationCount().load() - before;
        sent += kBatch;
    }
    state.counters["packets_per_s"] = benchmark::Counter(double(sent), benchmark::Counter::kIsRate);
    state.counters["new_per_packet"] = sent ? double(allocations) / double(sent) : 0.0;
    state.counters["chains"] = double(profiles.size());
    if (sink.received.load() != sent)
        state.SkipWithError("packets were lost on the way");
}
BENCHMARK(BM_MuxBroadcastRouting)->ArgName("multi")->Arg(0)->Arg(1);

} // namespace
