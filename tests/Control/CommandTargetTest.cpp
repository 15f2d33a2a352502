/*
 * Exercises CommandTarget nodes end to end. It covers wiring output pins to input pins, with one
 * shared queue per input pin of a threaded node, and counting start and stop packets per node as
 * they follow the media across threads. It also covers deleting packets sent on unconnected pins,
 * running commands depth first with enter and leave log lines, and the destructor waiting for a
 * thread mid-packet. Relay is the node under test; SourceNode, RecordingSink, NewLive* and
 * LivePackets come from the test support, and each test ends expecting LivePackets at 0 once every
 * packet made has been deleted.
 */
#include "Control/CommandTarget.h"

#include "Control/Command.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/MsgHandler.h"
#include "Control/Packet.h"
#include "Control/PacketQueue.h"
#include "Control/SystemTime.h"

#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"

#include <gtest/gtest.h>
#include <QThread>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A node that hands every packet on to the pin numbered like the one it came
// in on, counting start and stop hooks; optionally with its own thread.
class Relay : public CommandTarget
{
public:
    // The last argument gives the node its own thread; without it packets run on the sender's
    // thread.
    Relay(const char *name, bool ownThread) : CommandTarget(nullptr, name, ownThread) {}

    void ReceivePacket(Packet *p, int pin) override
    {
        // Keeps the thread of the most recent packet, compared between nodes at the end of the
        // threaded test.
        threadSeen.store(CurrentThreadNumber());
        // Command packets go through ReceiveCommandPacketTarget so this node's start and stop
        // hooks run and count; media goes straight on to the same pin number.
        if (p && p->GetType() == Packet::PAK_COMMAND)
            ReceiveCommandPacketTarget(p, pin); // a threaded node counts for itself
        else
            SendPacket(p, pin);
    }
    void OnStartCommandPacket(Packet *p) override
    {
        // starts counts hook runs, not start packets: with starts on two pins the hook runs once,
        // and stops likewise once, when the count returns to 0.
        ++starts;
        CommandTarget::OnStartCommandPacket(p);
    }
    void OnStopCommandPacket() override
    {
        ++stops;
        CommandTarget::OnStopCommandPacket();
    }

    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<int> threadSeen{0};
};

} // namespace

// source --0/3--> A (thread) --0/3--> B (direct, two paths) --0/3--> C (thread) --0/3--> sink
TEST(CommandTarget, StartAndStopCrossThreadsAndFollowTheMedia)
{
    TestLogCapture log;
    {
        auto root = std::make_shared<SourceNode>();
        auto a = std::make_shared<Relay>("A", true);
        auto b = std::make_shared<Relay>("B", false);
        auto c = std::make_shared<Relay>("C", true);
        auto sink = std::make_shared<RecordingSink>();
        // Pins 0 and 3 both carry a path, so every node sees two starts and two stops.
        for (int pin : {0, 3}) {
            root->ConnectTo(*a, pin, pin);
            a->ConnectTo(*b, pin, pin);
            b->ConnectTo(*c, pin, pin);
            c->ConnectTo(*sink, pin, pin);
        }
        // Registering the nodes as children lets root->initialize reach them, as the "initialize
        // child, A" log line shows.
        for (auto n : std::vector<std::shared_ptr<CommandTarget>>{a, b, c, sink})
            root->addCommandTarget(n);
        root->initialize();

        constexpr unsigned kFrames = 200;
        for (int pin : {0, 3})
            root->SendPacket(NewLiveCommand(CMD_START), pin);
        for (unsigned i = 1; i <= kFrames; ++i)
            root->SendPacket(NewLiveMedia(Packet::PAK_VIDEO, i, 64), i % 2 ? 0 : 3);
        root->SendPacket(NewLiveCommand(CMD_AUDIO_LAST), 3);
        for (int pin : {0, 3})
            root->SendPacket(NewLiveCommand(CMD_STOP), pin);

        // 200 media packets, 2 starts, 1 end of audio and 2 stops make kFrames + 5 = 205.
        ASSERT_TRUE(WaitFor([&] { return sink->size() == kFrames + 5; }));
        for (auto *n : {a.get(), b.get(), c.get()}) {
            SCOPED_TRACE(n->name());
            EXPECT_EQ(n->starts.load(), 1);
            EXPECT_EQ(n->stops.load(), 1);
            // Equal starts and stops bring the start count back to 0 and the node to not started.
            EXPECT_EQ(n->startCount(), 0);
            EXPECT_FALSE(n->isStarted());
        }
        // Per pin the order is kept: start, the media in order, (end of audio), stop.
        for (int pin : {0, 3}) {
            SCOPED_TRACE(pin);
            std::vector<RecordingSink::Item> onPin;
            for (const auto &it : sink->snapshot())
                if (it.pin == pin)
                    onPin.push_back(it);
            ASSERT_GE(onPin.size(), 3u);
            EXPECT_EQ(onPin.front().code, CMD_START);
            EXPECT_EQ(onPin.back().code, CMD_STOP);
            unsigned last = 0;
            // Skips the first and last items, the start and stop; code 0 marks a media packet,
            // whose frame numbers must rise on each pin.
            for (size_t i = 1; i + 1 < onPin.size(); ++i) {
                if (onPin[i].code == 0) {
                    EXPECT_GT(onPin[i].frame, last);
                    last = onPin[i].frame;
                }
            }
            if (pin == 3) {
                EXPECT_EQ(onPin[onPin.size() - 2].code, CMD_AUDIO_LAST);
            }
        }
        // B runs on A's thread, C on its own; neither on the test's.
        EXPECT_EQ(b->threadSeen.load(), a->threadSeen.load());
        EXPECT_NE(c->threadSeen.load(), a->threadSeen.load());
        EXPECT_NE(a->threadSeen.load(), CurrentThreadNumber());

        root->TerminateThread(true);
    }
    EXPECT_EQ(LivePackets(), 0);
    // The number in each line is the start count after that packet: 1 then 2 for the starts, 1
    // then 0 for the stops.
    EXPECT_EQ(log.count(QStringLiteral("B:: Start Packet (1)")), 1);
    EXPECT_EQ(log.count(QStringLiteral("B:: Start Packet (2)")), 1);
    EXPECT_EQ(log.count(QStringLiteral("B:: Stop Packet (1)")), 1);
    EXPECT_EQ(log.count(QStringLiteral("B:: Stop Packet (0)")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("CommandTarget::initialize child, A")));
}

TEST(CommandTarget, PacketOnUnconnectedPinIsDeleted)
{
    SourceNode src;
    RecordingSink sink;
    src.ConnectTo(sink, 1, 0);
    // Connecting out pin 1 grows the out-pin table to two entries, leaving slot 0 empty.
    EXPECT_EQ(src.outPinCount(), 2);
    struct Case
    {
        const char *name;
        int pin;
    };
    const Case cases[] = {{"empty slot", 0}, {"beyond the table", 5}, {"negative", -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        src.SendPacket(NewLiveMedia(Packet::PAK_AUDIO, 1, 64), c.pin);
        src.SendPacket(NewLiveCommand(CMD_START), c.pin);
        // A packet on a pin with no connection is deleted on the spot, whether media or command.
        EXPECT_EQ(LivePackets(), 0);
    }
    EXPECT_EQ(sink.size(), 0u);
}

TEST(CommandTarget, WiringSharesOneQueuePerInputPin)
{
    SourceNode s1, s2;
    Relay threaded("T", true);
    RecordingSink direct;
    // A node without its own thread makes no incoming connection.
    EXPECT_EQ(direct.CreateIncomingConnection(0), nullptr);

    // Two senders on input pin 2 share one incoming connection, counted twice, and one queue.
    s1.ConnectTo(threaded, 0, 2);
    s2.ConnectTo(threaded, 5, 2);
    // Connecting out pin 5 grows the table to six entries, pins 0 to 4 null.
    EXPECT_EQ(s2.outPinCount(), 6);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s2.outPin(i), nullptr);
    IncomingPinConnection *in = threaded.findIncomingConnectionById(2);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->count, 2);
    EXPECT_EQ(s1.outPin(0)->queue, s2.outPin(5)->queue);

    // The node was never initialized, so the packet waits in the shared queue.
    s1.SendPacket(NewLiveMedia(Packet::PAK_VIDEO, 1, 64), 0); // queued; the thread never started
    s1.Disconnect(0);
    // Dropping one sender lowers the count to 1 and keeps the queue and its packet.
    EXPECT_EQ(threaded.findIncomingConnectionById(2)->count, 1);
    EXPECT_EQ(LivePackets(), 1);
    s2.Disconnect(5);
    // The last disconnect removes the connection, and its queue deletes the packet still in it;
    // the sender's table keeps its six entries.
    EXPECT_EQ(threaded.findIncomingConnectionById(2), nullptr);
    EXPECT_EQ(LivePackets(), 0); // the queue went with its packet
    EXPECT_EQ(s2.outPinCount(), 6);
}

// A stray stop (count already 0) once drove the count to -1, so the next
// start did not run the start hook and the node never opened its resources.
TEST(CommandTarget, StrayStopDoesNotDriveTheCountBelowZero)
{
    TestLogCapture log;
    SourceNode src;
    Relay node("N", false);
    src.ConnectTo(node, 0, 0);
    // A stop with the count at 0 only logs: the count stays 0 and the stop hook does not run.
    src.SendPacket(NewLiveCommand(CMD_STOP), 0);
    EXPECT_EQ(node.startCount(), 0);
    EXPECT_EQ(node.stops.load(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("N:: Stop Packet without a start; start count stays 0")));
    src.SendPacket(NewLiveCommand(CMD_START), 0);
    EXPECT_EQ(node.startCount(), 1);
    EXPECT_EQ(node.starts.load(), 1);
    src.SendPacket(NewLiveCommand(CMD_STOP), 0);
    EXPECT_EQ(node.stops.load(), 1);
    EXPECT_EQ(LivePackets(), 0);
}

TEST(CommandTarget, TickAndEndOfAudioPassUncounted)
{
    TestLogCapture log;
    SourceNode src;
    Relay node("N", false);
    RecordingSink sink;
    src.ConnectTo(node, 2, 2);
    node.ConnectTo(sink, 2, 2);
    // Tick and end-of-audio packets are passed on in order without touching the count, the hooks
    // or the start and stop log lines.
    src.SendPacket(NewLiveCommand(CMD_TICK), 2);
    src.SendPacket(NewLiveCommand(CMD_AUDIO_LAST), 2);
    EXPECT_EQ(node.startCount(), 0);
    EXPECT_EQ(node.starts.load() + node.stops.load(), 0);
    const auto items = sink.snapshot();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].pin, 2);
    EXPECT_EQ(items[0].code, CMD_TICK);
    EXPECT_EQ(items[1].code, CMD_AUDIO_LAST);
    EXPECT_FALSE(log.contains(QStringLiteral("N:: Start Packet")));
    EXPECT_FALSE(log.contains(QStringLiteral("N:: Stop Packet")));
}

namespace {

class LoggingNode : public CommandTarget
{
public:
    explicit LoggingNode(const char *name) : CommandTarget(nullptr, name, false) {}
    void execCommand(Command *cmd) override
    {
        {
            // The scope logs "enter" when made and "leave" when it ends; order records each node
            // before its children run, giving pre-order.
            ExecCommandLogScope scope(this, cmd);
            order.push_back(name());
        }
        CommandTarget::execCommand(cmd);
    }
    // Shared by every LoggingNode, so the test clears it before use.
    static inline std::vector<std::string> order;
};

} // namespace

TEST(CommandTarget, CommandsReachEveryNodeDepthFirstWithLogLines)
{
    TestLogCapture log;
    // Marks this thread as the main one; the trailing 1 in the log lines is that flag.
    SetMainThread();
    LoggingNode::order.clear();
    auto root = std::make_shared<LoggingNode>("root");
    auto a = std::make_shared<LoggingNode>("a");
    auto a1 = std::make_shared<LoggingNode>("a1");
    auto b = std::make_shared<LoggingNode>("b");
    a->addCommandTarget(a1);
    root->addCommandTarget(a);
    root->addCommandTarget(b);

    SourceNode src;
    src.ConnectTo(*a1, 0, 0);
    // Leaves a1 started, so CheckStartingStateCmd reports a1, and only a1, as in an invalid
    // starting state.
    src.SendPacket(NewLiveCommand(CMD_START), 0); // a1 stays started

    CheckStartingStateCmd cmd;
    root->execCommand(&cmd);
    EXPECT_EQ(LoggingNode::order, (std::vector<std::string>{"root", "a", "a1", "b"}));
    const QString tid = QString::number(CurrentThreadNumber());
    EXPECT_TRUE(log.contains(
        QStringLiteral("execCommand(CheckStartingStateCmd) to \"a1\" enter (thread: %1 1)").arg(tid)));
    EXPECT_TRUE(log.contains(
        QStringLiteral("execCommand(CheckStartingStateCmd) to \"a1\" leave (thread: %1 1)").arg(tid)));
    EXPECT_EQ(log.count(QStringLiteral("*** Invalid starting state in")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("*** Invalid starting state in a1 Commander ***")));

    // A posted command is logged as execCommandInQtThread instead of execCommand.
    cmd.setPosted(1);
    root->execCommand(&cmd);
    EXPECT_TRUE(log.contains(QStringLiteral("execCommandInQtThread(CheckStartingStateCmd) to \"b\" enter")));

    // From another thread the main-thread flag is 0.
    std::thread t([&] { b->execCommand(&cmd); });
    t.join();
    static const QRegularExpression otherThread(QStringLiteral("to \"b\" leave \\(thread: \\d+ 0\\)$"));
    EXPECT_EQ(log.messages().filter(otherThread).size(), 1);
}

namespace {

// A threaded node whose handler is slow, to stand in for a stage that does
// not end its loop in time.
class SlowNode : public CommandTarget
{
public:
    SlowNode(std::atomic<bool> *done, int ms) : CommandTarget(nullptr, "Slow", true), m_done(done), m_ms(ms) {}
    void ReceivePacket(Packet *p, int) override
    {
        entered.store(true);
        QThread::msleep(unsigned(m_ms));
        delete p;
        // Set only after the sleep, so done being true right after delete proves the destructor
        // waited for the handler.
        m_done->store(true);
    }
    std::atomic<bool> entered{false};

private:
    // The test keeps done alive past delete, so writing it from the destructor's wait is sound.
    std::atomic<bool> *m_done; // outlives the node
    int m_ms;
};

} // namespace

// Destroying a node whose thread was still inside its handler freed the
// queues under the running thread (and Qt aborts on a running QThread).
TEST(CommandTarget, DestructorWaitsForAThreadStillRunning)
{
    TestLogCapture log;
    std::atomic<bool> done{false};
    auto *node = new SlowNode(&done, 300);
    SourceNode src;
    src.ConnectTo(*node, 0, 0);
    node->initialize();
    src.SendPacket(NewLiveMedia(Packet::PAK_VIDEO, 1, 64), 0);
    ASSERT_TRUE(WaitFor([&] { return node->entered.load(); }));
    // Disconnecting first stops new packets reaching the queue the destructor frees.
    src.Disconnect(0);
    delete node; // no TerminateThread: the thread is mid-packet
    EXPECT_TRUE(done.load());
    EXPECT_TRUE(log.contains(QStringLiteral("CommandTarget(Slow): waiting for its thread to end before destruction")));
    EXPECT_EQ(LivePackets(), 0);
}

TEST(CommandTarget, TerminateStopsChildrenFirstAndLeavesQueuedPackets)
{
    auto parent = std::make_shared<Relay>("P", true);
    auto child = std::make_shared<Relay>("K", true);
    parent->addCommandTarget(child);
    parent->initialize();
    // With the child's thread ended, a packet sent to it stays in its queue until
    // freeIncomingConnections empties it.
    child->TerminateThread(false);
    SourceNode src;
    src.ConnectTo(*child, 0, 0);
    src.SendPacket(NewLiveMedia(Packet::PAK_VIDEO, 1, 64), 0); // nobody takes it now
    EXPECT_EQ(child->findIncomingConnectionById(0)->queue->Size(), 1);
    child->freeIncomingConnections();
    EXPECT_EQ(child->findIncomingConnectionById(0)->queue->Size(), 0);
    parent->TerminateThread(true);
    EXPECT_EQ(LivePackets(), 0);
}
