// bench-libs: Control
// Packets per second through one thread wrapper: a sender thread queues
// media, the wrapper's thread merges and passes it to a counting sink, with
// the program pinned to one core and to four, side by side. The plain kind
// does the hand-over only; the muxer kind also reports every fifth and
// seventh packet and checks its queues for marking; the processor kind
// reports too. The root is a node that ignores the reports, or the root of a
// tree of about 100 nodes that each receive them.
#include "Control/CommandTarget.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/ThreadWrapperCommander.h"

#include "CountAllocations.h"
#include "CountingSink.h"
#include "NodeBenchSupport.h"

#include <benchmark/benchmark.h>
#include <QThread>
#include <atomic>
#include <memory>

namespace {

// A node of the report tree: counts the commands that reach it and passes
// them on to its children, as every node of the program does.
class TreeNode : public CommandTarget
{
public:
    TreeNode() : CommandTarget(nullptr, "TreeNode", false) {}
    void execCommand(Command *cmd) override
    {
        seen.fetch_add(1, std::memory_order_relaxed);
        CommandTarget::execCommand(cmd);
    }
    std::atomic<long> seen{0};
};

// root -> 10 branches -> 9 leaves each: 101 nodes.
void BuildTree(CommandTarget &root, std::vector<std::shared_ptr<TreeNode>> &all)
{
    for (int b = 0; b < 10; ++b) {
        auto branch = std::make_shared<TreeNode>();
        for (int l = 0; l < 9; ++l) {
            auto leaf = std::make_shared<TreeNode>();
            all.push_back(leaf);
            branch->addCommandTarget(leaf);
        }
        all.push_back(branch);
        root.addCommandTarget(branch);
    }
}

// Sends batches through a wrapper of the kind to a counting sink; the root
// has a tree of about 100 nodes when tree is set.
void RunWrapper(benchmark::State &state, int kind, bool twoPins, int cores, bool tree)
{
    constexpr int kBatch = 1000;
    CorePin pin(cores);
    TreeNode root;
    std::vector<std::shared_ptr<TreeNode>> nodes;
    if (tree)
        BuildTree(root, nodes);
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
    auto batch = [&] {
        for (int i = 0; i < kBatch; ++i) {
            const int p = twoPins ? (i & 1) : 0;
            auto *packet = new Packet(0u, unsigned(i), p ? Packet::PAK_AUDIO : Packet::PAK_VIDEO, false);
            packet->SetCreationTime(t += 1.0);
            source.SendPacket(packet, p);
        }
        expected += kBatch;
        while (sink.received.load(std::memory_order_acquire) < expected)
            QThread::usleep(20); // the waiting takes no core from the wrapper
    };
    batch(); // warm the pools
    const long first = expected;
    const long allocationsBefore = AllocationCount().load();
    for (auto _ : state)
        batch();
    const long packets = expected - first;
    state.counters["packets_per_s"] = benchmark::Counter(double(packets), benchmark::Counter::kIsRate);
    state.counters["new_per_packet"] =
        packets ? double(AllocationCount().load() - allocationsBefore) / double(packets) : 0.0;
    state.counters["cores"] = pin.cores();
    if (tree) {
        long reached = 0;
        for (const auto &n : nodes)
            reached += n->seen.load() > 0 ? 1 : 0;
        state.counters["tree_nodes_reached"] = double(reached + 1);
    }
    wrapper.TerminateThread(false);
    SetRootCommandTarget(nullptr);
}

void BM_ThreadWrapper(benchmark::State &state)
{
    RunWrapper(state, int(state.range(0)), state.range(1) != 0, int(state.range(2)), false);
}
BENCHMARK(BM_ThreadWrapper)
    ->ArgNames({"kind", "two_pins", "cores"})
    ->Args({23, 0, 1})
    ->Args({23, 0, 4})
    ->Args({24, 1, 1})
    ->Args({24, 1, 4})
    ->Args({28, 0, 1})
    ->Args({28, 0, 4})
    ->UseRealTime();

// The processor wrapper's queue-size reports (every fifth packet from the
// sender, every seventh from the wrapper's thread) through a root with no
// children beside one with a tree of 101 nodes.
void BM_ThreadWrapperReportTree(benchmark::State &state)
{
    RunWrapper(state, node_kind::ThreadWrapperProcessor, false, 4, state.range(0) != 0);
}
BENCHMARK(BM_ThreadWrapperReportTree)->ArgNames({"tree"})->Arg(0)->Arg(1)->UseRealTime();

} // namespace
