// bench-libs: Commanders
//
// One tick of the frame clock through the source node to a capture node that
// answers with one sound frame, which the node re-times and routes to the
// processor side (BM_SourceNodeTick), beside the same packets through a plain
// node that only copies the tick out and passes the frame on (BM_PlainNodeTick),
// in one run. Target: within 1.5x of the plain node; "news" counts operator-new
// calls per tick once warm (target 0).
#include "Commanders/sources/SourceCommander.h"
#include "Control/AudioFrame.h"
#include "Control/Packet.h"
#include "Control/VideoFrame.h"
#include "Control/commands/BroadcastCommands.h"
#include "capture/DesktopGrabberBase.h"
#include "platform/ScreenSource.h"

#include "CountAllocations.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The capture node: each tick is answered with one sound frame on out 1.
class AnsweringCapture : public CommandTarget
{
public:
    AnsweringCapture(CommandTarget *parent, const char *name) : CommandTarget(parent, name, false) {}
    void ReceiveCommandPacket(Packet *p, int) override
    {
        if (CommandPacket::CodeOf(p) != CMD_TICK) {
            CommandTarget::ReceiveCommandPacket(p, 1);
            return;
        }
        auto *frame = new AudioFrame(0u, m_number, true);
        frame->m_channels = 2;
        frame->m_sample_rate = 48000;
        frame->m_format = SF_S16LE;
        frame->SetCreationTime(double(m_number++));
        delete p;
        SendPacket(frame, 1);
    }

private:
    unsigned m_number = 1;
};

class CountingEnd : public CommandTarget
{
public:
    CountingEnd() : CommandTarget(nullptr, "Processor", false) {}
    void ReceivePacket(Packet *p, int) override
    {
        ++frames;
        delete p;
    }
    void ReceiveCommandPacket(Packet *p, int) override { delete p; }
    long frames = 0;
};

// The same hops without the source node's work.
class PlainFan : public CommandTarget
{
public:
    PlainFan() : CommandTarget(nullptr, "Plain", false)
    {
        m_child = std::make_shared<AnsweringCapture>(this, "Capture");
        ConnectTo(*m_child, 8, 0);
        m_child->ConnectTo(*this, 1, 2);
    }
    void ReceiveCommandPacket(Packet *p, int inPin) override
    {
        if (inPin == 9 && CommandPacket::CodeOf(p) == CMD_TICK) {
            SendPacket(new CommandPacket(*static_cast<CommandPacket *>(p)), 8);
            delete p;
            return;
        }
        delete p;
    }
    void ReceivePacket(Packet *p, int) override { SendPacket(p, 5); }

private:
    std::shared_ptr<CommandTarget> m_child;
};

void Report(benchmark::State &state, long before, const CountingEnd &end)
{
    state.counters["news"] = benchmark::Counter(double(AllocationCount().load() - before) / double(state.iterations()));
    state.counters["frames"] = benchmark::Counter(double(end.frames) / double(state.iterations()));
}

void BM_SourceNodeTick(benchmark::State &state)
{
    DesktopGrabberBase::SetScreenSourceMaker([](ScreenReadKind, std::string &) -> std::unique_ptr<ScreenSource> {
        return std::make_unique<SyntheticScreenSource>(std::vector<ScreenRect>{{0, 0, 64, 48}});
    });
    SourceRootAccess access;
    access.audioEnabled = [] { return true; };
    SourceCommander::SetRootAccess(access);
    {
        SourceCommander node(nullptr, "SourceCommander", [](CommandTarget *parent) {
            return std::make_shared<AnsweringCapture>(parent, "AudioGrabberCommander");
        });
        CountingEnd end;
        node.ConnectTo(end, 3, 0);
        node.ConnectTo(end, 5, 3);
        node.ReceiveCommandPacketTarget(new CommandPacket(CMD_START), 9);
        BroadcastingModeCmd mode(0);
        node.execCommand(&mode);
        auto *first = new VideoFrame(16u, 0, true);
        first->m_source_id = SourceCommander::kScreenSourceId;
        node.ReceivePacket(first, 0); // time zero
        for (int i = 0; i < 64; ++i)
            node.ReceiveCommandPacketTarget(new CommandPacket(CMD_TICK), 9);
        end.frames = 0;
        const long before = AllocationCount().load();
        for (auto _ : state)
            node.ReceiveCommandPacketTarget(new CommandPacket(CMD_TICK), 9);
        Report(state, before, end);
        node.ReceiveCommandPacketTarget(new CommandPacket(CMD_STOP), 9);
    }
    SourceCommander::SetRootAccess({});
    DesktopGrabberBase::SetScreenSourceMaker({});
}
BENCHMARK(BM_SourceNodeTick);

void BM_PlainNodeTick(benchmark::State &state)
{
    PlainFan node;
    CountingEnd end;
    node.ConnectTo(end, 5, 3);
    for (int i = 0; i < 64; ++i)
        node.ReceiveCommandPacketTarget(new CommandPacket(CMD_TICK), 9);
    end.frames = 0;
    const long before = AllocationCount().load();
    for (auto _ : state)
        node.ReceiveCommandPacketTarget(new CommandPacket(CMD_TICK), 9);
    Report(state, before, end);
}
BENCHMARK(BM_PlainNodeTick);

} // namespace
