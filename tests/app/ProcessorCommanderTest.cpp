/*
 * Builds the processing root with its real children and connects its outputs 1 and 4 to a sink
 * that records each packet's pin and type. The first test starts inputs 0 and 3, sends one picture
 * and one sound frame plus a frame on input 2, and waits for those to come back with the start
 * commands. It then checks that the root's own start handler left it unstarted while counting four
 * starts. The second test checks the child order and that the meter has no out pins.
 */
#include "Control/AudioFrame.h"
#include "Control/CommandIds.h"
#include "Control/Packet.h"
#include "Control/VideoFrame.h"
#include "app/ProcessorCommander.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Collects what leaves the processing root, on whatever thread it arrives.
class Sink : public CommandTarget
{
public:
    Sink() : CommandTarget(nullptr, "Sink", false) {}
    // Data packets are stored by type, and command packets by negated code in the same list, so
    // they cannot clash with type values. The sink deletes every packet.
    void ReceivePacket(Packet *p, int inPin) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_arrivals.push_back({inPin, p->GetType()});
        delete p;
    }
    void ReceiveCommandPacket(Packet *p, int inPin) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_arrivals.push_back({inPin, -CommandPacket::CodeOf(p)});
        delete p;
    }
    std::vector<std::pair<int, int>> arrivals()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_arrivals;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<int, int>> m_arrivals; // (sink input pin, packet type or -code)
};

// Polls every 2 ms for up to 5 s. The final call decides the result, so a condition met at the
// deadline still passes.
bool WaitFor(const std::function<bool()> &done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
}

} // namespace

TEST(ProcessorCommander, RelaysEachInputThroughTheChainToTheMatchingOutput)
{
    ProcessorCommander processor(nullptr, "ProcessorCommander");
    Sink sink;
    processor.ConnectTo(sink, 1, 1);
    processor.ConnectTo(sink, 4, 4);
    processor.initialize();

    processor.ReceiveCommandPacketTarget(new CommandPacket(CMD_START), 0);
    processor.ReceiveCommandPacketTarget(new CommandPacket(CMD_START), 3);
    processor.ReceivePacket(new VideoFrame(64, 1, true), 0);
    processor.ReceivePacket(new AudioFrame(64, 1, true), 3);
    processor.ReceivePacket(new VideoFrame(64, 2, true), 2); // output 2 is not connected: deleted

    // Four arrivals are expected: two frames and the two start commands relayed out.
    ASSERT_TRUE(WaitFor([&] { return sink.arrivals().size() >= 4; }));
    int video = 0, audio = 0, starts = 0;
    for (const auto &[pin, type] : sink.arrivals()) {
        video += pin == 1 && type == Packet::PAK_VIDEO;
        audio += pin == 4 && type == Packet::PAK_AUDIO;
        starts += type == -CMD_START;
    }
    EXPECT_EQ(1, video) << "captured video comes back processed on output 1";
    EXPECT_EQ(1, audio) << "captured audio comes back processed on output 4";
    EXPECT_EQ(2, starts);
    EXPECT_FALSE(processor.isStarted()) << "the processing root's own start handler does nothing";
    EXPECT_EQ(4, processor.startCount()) << "counted going in (0, 3) and coming back (1, 4)";

    processor.ReceiveCommandPacketTarget(new CommandPacket(CMD_STOP), 0);
    processor.ReceiveCommandPacketTarget(new CommandPacket(CMD_STOP), 3);
    // Stopping both inputs comes before TerminateThread(true).
    processor.TerminateThread(true);
}

TEST(ProcessorCommander, ChildrenInCommandOrderAndTheMeterHasNoPins)
{
    ProcessorCommander processor(nullptr, "ProcessorCommander");
    std::vector<std::string> names;
    for (const auto &c : processor.children())
        names.push_back(c->name());
    // Children are listed in the order commands reach them.
    EXPECT_EQ((std::vector<std::string>{"ProcessorThreadWrapperCommander", "ColorspaceConverterCommander",
                                        "ColorCorrectionCommander", "RescalerCommander", "ConstantFrameRateCommander",
                                        "EffectsCommander", "MixerCommander", "PreviewCommander", "UvMeter",
                                        "MultiQualityCommander"}),
              names);
    EXPECT_EQ(node_kind::ThreadWrapperProcessor, processor.m_threadWrapper->kind());
    EXPECT_EQ(node_kind::ProcessorCommander, processor.kind());
    // The meter is a child with zero out pins.
    EXPECT_EQ(0, processor.m_uvMeter->outPinCount());
}
