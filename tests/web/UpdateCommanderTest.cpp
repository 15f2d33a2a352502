/*
 * Tests the UpdateCommander node inside an UpdateTestRoot tree. Node adds the node to the root and
 * initializes it, which creates an Updater parented to the application and reports an initializing
 * message. StartUpdateCmd creates the single global g_updateTimer, and its ticks run an update
 * check every ticksPerCheck ticks, starting with tick 0. A check falling on a tick while a
 * broadcast is live is dropped. Most tests use an hour-long interval and call Tick by hand; one
 * uses a 20 ms interval. The node's destructor clears the global timer.
 */
#include "web/UpdateCommander.h"

#include "Control/commands/BroadcastCommands.h"
#include "UpdateTestSupport.h"
#include "WebTestSupport.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"
#include "web/Updater.h"

#include <QCoreApplication>

namespace {

using webfake::Answer;

// Each start of a check logs this line once, so its count is the number of checks made.
const QString kCheckLine = QStringLiteral("Updater::check_update: start check update");

class UpdateCommanderTest : public WebServiceTest
{
protected:
    void SetUp() override
    {
        WebServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        // A bare <update/> manifest ends every check without a dialog or download.
        ASSERT_TRUE(s_service->load({{"/vex/quillon_updates_mac.xml", {Answer::Ok("<update/>")}}}));
    }

    // A node under the test root; with a long tick the test drives the ticks.
    std::shared_ptr<UpdateCommander> Node(int tickMs, unsigned ticksPerCheck)
    {
        auto node = std::make_shared<UpdateCommander>(&root, "UpdateCommander", tickMs, ticksPerCheck);
        // The node joins the root before initialize, and the answerer records the initializing
        // message that initialize sends.
        root.addCommandTarget(node);
        node->initialize();
        return node;
    }

    // Commands are executed from the root so they travel the tree as in the program; the rvalue
    // lets a temporary command be passed.
    void Send(Command &&cmd) { root.execCommand(&cmd); }

    UpdateTestRoot root;
};

TEST_F(UpdateCommanderTest, InitializeMakesTheUpdaterOnTheApplication)
{
    auto node = Node(3600000, 720);
    EXPECT_EQ(root.answerer->initializing, QStringList{QStringLiteral("Initialize Updater")});
    ASSERT_NE(node->updater(), nullptr);
    EXPECT_EQ(node->updater()->parent(), QCoreApplication::instance());
    EXPECT_EQ(g_updateTimer, nullptr) << "no timer before a login";
}

TEST_F(UpdateCommanderTest, ChecksFallOnTheFirstTickAndEveryPeriodWhileNotLive)
{
    // With three ticks per check, checks fall on ticks 0, 3 and 6.
    auto node = Node(3600000, 3);
    TestLogCapture log;
    Send(StartUpdateCmd());
    ASSERT_NE(g_updateTimer, nullptr);
    UpdateTimer *timer = g_updateTimer;
    Send(StartUpdateCmd());
    EXPECT_EQ(g_updateTimer, timer) << "one timer, however often the user logs in";
    EXPECT_EQ(log.count(kCheckLine), 0) << "StartUpdateCmd itself checks nothing";

    // Ticks 0..8: live during ticks 3..4, so the check of tick 3 is dropped,
    // and the end of the broadcast at tick 5 does not bring it forward.
    struct Step
    {
        const char *name;
        int live; // 1 start, 0 stop, -1 nothing before the tick
        int checksAfter;
    };
    // Tick 0 makes the first check. Tick 3 falls inside the broadcast and is dropped, and ticks 4
    // and 5 add nothing. Tick 6 makes the second check.
    const Step steps[] = {
        {"tick 0", -1, 1}, {"tick 1", -1, 1}, {"tick 2", -1, 1}, {"tick 3 live", 1, 1}, {"tick 4", -1, 1},
        {"tick 5 after the stop", 0, 1}, {"tick 6", -1, 2}, {"tick 7", -1, 2}, {"tick 8", -1, 2},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        if (s.live == 1)
            Send(StartBroadcastBeginCmd());
        if (s.live == 0)
            Send(StopBroadcastBeginCmd());
        // Calling Tick directly keeps the test independent of the hour-long interval.
        timer->Tick();
        EXPECT_EQ(log.count(kCheckLine), s.checksAfter);
    }
    EXPECT_FALSE(node->broadcastActive());
    // The check from tick 6 may still be running, so the test waits for it to end before the node
    // goes away.
    WaitFor([&] { return !node->updater()->Busy(); });
}

TEST_F(UpdateCommanderTest, TheTimerChecksOneTickAfterTheStart)
{
    // With a 20 ms tick, the first check comes one tick after the start, not when StartUpdateCmd
    // is handled.
    auto node = Node(20, 1000);
    TestLogCapture log;
    Send(StartUpdateCmd());
    ASSERT_TRUE(WaitFor([&] { return log.count(kCheckLine) == 1; }));
    EXPECT_GE(g_updateTimer->ticks(), 1u);
    EXPECT_TRUE(WaitFor([&] { return s_service->requests().size() == 1; }));
    EXPECT_TRUE(WaitFor([&] { return !node->updater()->Busy(); }));
}

TEST_F(UpdateCommanderTest, OnlyItsThreeCommandsAreLogged)
{
    auto node = Node(3600000, 720);
    TestLogCapture log;
    Send(ShowWindowsCmd(4));
    Send(StopBroadcastRequestCmd());
    Send(UpdateBoxCmd());
    // Commands the node does not handle leave no log line naming it.
    EXPECT_EQ(log.count(QStringLiteral("\"UpdateCommander\"")), 0);
    Send(StartBroadcastBeginCmd());
    Send(StopBroadcastBeginCmd());
    Send(StartUpdateCmd());
    const QStringList lines = log.messages();
    // Each of the three handled commands logs exactly one enter and one leave line.
    for (const char *type : {"StartBroadcastBeginCmd", "StopBroadcastBeginCmd", "StartUpdateCmd"}) {
        SCOPED_TRACE(type);
        const QString enter = QStringLiteral("execCommand(%1) to \"UpdateCommander\" enter").arg(QLatin1String(type));
        const QString leave = QStringLiteral("execCommand(%1) to \"UpdateCommander\" leave").arg(QLatin1String(type));
        EXPECT_EQ(log.count(enter), 1);
        EXPECT_EQ(log.count(leave), 1);
    }
    EXPECT_EQ(log.count(QStringLiteral("UpdateCommander::onStartBroadcastBeginCmd")), 1);
    EXPECT_EQ(log.count(QStringLiteral("UpdateCommander::onStopBroadcastBeginCmd")), 1);
}

TEST_F(UpdateCommanderTest, DestroyingTheNodeEndsTheTimer)
{
    {
        // This node is not added to the root; leaving the block destroys it, and the global timer
        // must be null afterwards.
        UpdateCommander node(&root, "UpdateCommander", 3600000, 720);
        node.initialize();
        StartUpdateCmd start;
        node.execCommand(&start);
        EXPECT_NE(g_updateTimer, nullptr);
    }
    EXPECT_EQ(g_updateTimer, nullptr);
}

} // namespace
