// The frame clock under the real root: the start hand-over through the
// root's event loop and the stop of a live broadcast.

#include "support/RootTestSupport.h"

#include "Control/CommandIds.h"
#include "support/NodeTestSupport.h"

#include <atomic>

namespace {

// Notes the root's broadcast state when the first tick arrives.
class StateAtFirstTickSink : public RecordingSink
{
public:
    explicit StateAtFirstTickSink(GlobalCommander *root) : m_root(root) {}
    void ReceiveCommandPacket(Packet *p, int pin) override
    {
        if (CommandPacket::CodeOf(p) == CMD_TICK && firstTickState.load() < 0)
            firstTickState.store(m_root->broadcast().state());
        RecordingSink::ReceiveCommandPacket(p, pin);
    }
    std::atomic<int> firstTickState{-1};

private:
    GlobalCommander *m_root;
};

class FrameGrabberRoot : public RootFixture
{
};

} // namespace

TEST_F(FrameGrabberRoot, TicksBeginOnlyOnceTheRootIsLiveAndTheStopEndsThem)
{
    global()->Set(settings::gkey::device_rate, false);
    CommandTarget *clock = root->frameGrabberCommander();
    StateAtFirstTickSink sink(root);
    root->Disconnect(0);
    root->ConnectTo(*clock, 0, 0);
    clock->Disconnect(0);
    clock->ConnectTo(sink, 0, 0);
    clock->initialize();

    Exec(StartBroadcastRequestCmd());
    ASSERT_TRUE(WaitFor([&] { return sink.firstTickState.load() >= 0; }));
    EXPECT_EQ(BS_LIVE, sink.firstTickState.load()) << "StartBroadcastFinishedCmd was handled before the first tick";
    EXPECT_EQ(CMD_START, sink.snapshot().front().code);

    Exec(StopBroadcastRequestCmd());
    ASSERT_TRUE(WaitFor([&] { return root->broadcast().state() == BS_IDLE; }));
    EXPECT_EQ(CMD_STOP, sink.snapshot().back().code);
    clock->TerminateThread(false);
    clock->Disconnect(0);
}
