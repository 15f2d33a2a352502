/*
 * Tests the frame grabber's pure helpers for its tick period, camera pacing and drop factor, and
 * then the running clock node. The fixture replaces the node's queries for the broadcast rate, the
 * device rate and the broadcast state with its own fields. It sends posted commands to a FakeRoot
 * that the test thread pumps, and wires source out 0 to clock in 0 and clock out 0 to a TickSink.
 * The clock's loop runs on a thread of its own, so tests wait with PumpUntil, which runs posted
 * commands until a condition holds. TearDown stops the thread and runs any leftover posts before
 * releasing the clock and the root.
 */
#include "Commanders/sources/FrameGrabberCommander.h"

#include "Control/CommandIds.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/SourceCommands.h"
#include "settings/HarvolySettings.h"
#include "settings/SettingsObject.h"
#include "support/CameraTestSupport.h"
#include "support/NodeTestSupport.h"
#include "support/PrivateSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// ---- the pure parts

TEST(FrameGrabberPeriod, LatenessIsCorrectedAndClampedBothWays)
{
    // The period is 1000 / fps, corrected by how late the wake-up was against the previous period.
    // Trace for "10 ms late": 143.34 - 100 = 43.34 elapsed, 10 more than 33.34, so 33.33 - 10 =
    // 23.33. The correction stays between half a period and one and a half periods, so 20 ms late
    // gives 16.67 and 30 ms early gives 50. A lastWake of -1 means no correction, and fps below 1
    // counts as 1.
    struct Case
    {
        const char *name;
        double fps, now, lastWake, previous, expected;
    } cases[] = {
        {"no timed wake-up", 30, 500, -1, 0, 1000.0 / 30},
        {"on time", 30, 133.34, 100, 33.34, 1000.0 / 30},
        {"10 ms late", 30, 143.34, 100, 33.34, 1000.0 / 30 - 10},
        {"20 ms late: at most half a period", 30, 153.34, 100, 33.34, 1000.0 / 60},
        {"10 ms early", 30, 123.34, 100, 33.34, 1000.0 / 30 + 10},
        {"30 ms early: at most half a period", 30, 103.34, 100, 33.34, 1000.0 / 20},
        {"below 1 fps counts as 1", 0.5, 0, -1, 0, 1000},
        {"0 fps counts as 1", 0, 0, -1, 0, 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.expected, FrameGrabberPeriod(c.fps, c.now, c.lastWake, c.previous), 1e-6);
    }
}

TEST(FrameGrabberPacing, CameraPacesOnlyAloneAndNotFaster)
{
    // The camera sets the pace only when it is the sole source and its rate is not clearly above
    // the broadcast's. Being faster by 0.05 still paces, faster by 0.2 no longer does, and a NaN
    // device rate never paces.
    struct Case
    {
        const char *name;
        bool camera, screen;
        double deviceFps, fps;
        bool paces;
    } cases[] = {
        {"camera 30 for 29.97", true, false, 30.0, 29.97, true},
        {"camera slower than the broadcast", true, false, 15.0, 30.0, true},
        {"camera 30 for 15", true, false, 30.0, 15.0, false},
        {"camera 0.05 faster still paces", true, false, 30.0, 29.95, true},
        {"camera 0.2 faster does not", true, false, 30.0, 29.8, false},
        {"camera and screen at equal rates", true, true, 30.0, 30.0, false},
        {"screen only", false, true, 30.0, 30.0, false},
        {"no source", false, false, 30.0, 30.0, false},
        {"NaN device rate", true, false, std::nan(""), 30.0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.paces, FrameGrabberCameraPaces(c.camera, c.screen, c.deviceFps, c.fps));
    }
}

TEST(FrameGrabberPacing, DropFactorApproachesTheExcessShare)
{
    double f = 0;
    // Each step moves a fifth of the way to (30 - 15) / 30 = 0.5, that is f' = 0.8 f + 0.1: 0 goes
    // to 0.1, then 0.18, then 0.244, and after 100 more steps f is at 0.5.
    const double expected[] = {0.1, 0.18, 0.244};
    for (double e : expected) {
        f = FrameGrabberNextDropFactor(f, 30, 15);
        EXPECT_NEAR(e, f, 1e-9);
    }
    for (int i = 0; i < 100; ++i)
        f = FrameGrabberNextDropFactor(f, 30, 15);
    EXPECT_NEAR(0.5, f, 1e-6);
    EXPECT_EQ(0.0, FrameGrabberNextDropFactor(0, 15, 30)) << "a slower device drops nothing";
}

// ---- the running clock

// The root as the clock sees it: the pumping test root, which also notes
// where the stop, the errors and the start's end fell.
class FakeRoot : public CameraTestRoot
{
public:
    explicit FakeRoot(RecordingSink &sink) : m_sink(sink) {}

    // Notes run on whatever thread executes the command, hence the mutex. At the break it records
    // whether the tagged stop had already reached the sink. At the start's end it records how many
    // items the sink held. The command is then still run by the pumping root.
    void execCommand(Command *cmd) override
    {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            if (cmd->type() == cmd_id::StopBroadcastBreakSourceCmd)
                stopOutAtBreak.push_back(m_sink.has(CMD_STOP, kStopTag));
            if (cmd->type() == cmd_id::BroadcastErrorNotifyCmd)
                errors.push_back(static_cast<BroadcastErrorNotifyCmd *>(cmd)->m_code);
            if (cmd->type() == cmd_id::StartBroadcastFinishedCmd)
                ticksAtStartFinished.push_back(m_sink.size());
        }
        CameraTestRoot::execCommand(cmd);
    }
    std::vector<int> errorCodes()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return errors;
    }

    // The frame field of the test's stop, so the stop can be found in the sink.
    static constexpr unsigned kStopTag = 77;
    std::vector<bool> stopOutAtBreak;  // guarded by m_mutex
    std::vector<int> errors;           // guarded by m_mutex
    std::vector<size_t> ticksAtStartFinished; // guarded by m_mutex

private:
    RecordingSink &m_sink;
    std::mutex m_mutex;
};

// Records each tick's pacing fields beside the sink's own record.
class TickSink : public RecordingSink
{
public:
    struct Tick
    {
        bool waitForCamera;
        double dropFactor;
    };
    // The pacing fields are read before RecordingSink takes the packet and keeps its own record.
    void ReceiveCommandPacket(Packet *p, int pin) override
    {
        if (CommandPacket::CodeOf(p) == CMD_TICK) {
            auto *c = static_cast<CommandPacket *>(p);
            std::lock_guard<std::mutex> g(m_tickMutex);
            m_ticks.push_back({c->waitForCamera(), c->cameraDropFactor()});
        }
        RecordingSink::ReceiveCommandPacket(p, pin);
    }
    std::vector<Tick> ticks()
    {
        std::lock_guard<std::mutex> g(m_tickMutex);
        return m_ticks;
    }
    int count(int code)
    {
        int n = 0;
        for (const Item &i : snapshot())
            n += i.code == code;
        return n;
    }
    std::vector<unsigned> syncNumbers()
    {
        std::vector<unsigned> n;
        for (const Item &i : snapshot())
            if (i.type == Packet::PAK_SYNC_SOURCE)
                n.push_back(i.frame);
        return n;
    }

private:
    std::mutex m_tickMutex;
    std::vector<Tick> m_ticks; // guarded by m_tickMutex
};

class FrameGrabberClock : public ::testing::Test
{
protected:
    void SetUp() override
    {

        // The root comes first, because the post hook runs through it. The queries are installed
        // before the clock is built and initialised.
        root = std::make_unique<FakeRoot>(sink);
        SetRootCommandTarget(root.get());
        SetPostCommandFunction([this](Command *cmd) { root->Post(cmd); });
        FrameGrabberQueries q;
        q.broadcastFrameRate = [this](long &scale, long &rate, auto, auto) {
            scale = 1000;
            // The rate is scaled by 1000 so that fractional rates survive: 29.97 becomes 29970 /
            // 1000.
            rate = long(broadcastFps * 1000);
        };
        q.deviceFps = [this] { return deviceFps; };
        q.broadcastState = [this] { return rootState; };
        FrameGrabberCommander::SetQueries(q);

        clock = std::make_shared<FrameGrabberCommander>(root.get(), "FrameGrabberCommander");
        root->addCommandTarget(clock);
        source.ConnectTo(*clock, 0, 0);
        clock->ConnectTo(sink, 0, 0);
        clock->initialize();
    }

    void TearDown() override
    {
        // After the thread ends, one more pump runs and deletes the commands it posted. That lets
        // the LivePackets check find any queued start or stop that was never deleted.
        clock->TerminateThread(false);
        root->Pump();
        clock.reset();
        root.reset();
        FrameGrabberCommander::SetQueries({});
        SetPostCommandFunction({});
        SetRootCommandTarget(nullptr);
        SetSettingsObject(nullptr);
        EXPECT_EQ(0, LivePackets()) << "every queued start and stop was deleted";
    }

    // Waits, pumping the posted commands, until done() or 10 s.
    bool PumpUntil(const std::function<bool()> &done, int ms = 10000)
    {
        return WaitFor([&] {
            root->Pump();
            return done();
        }, ms);
    }
    // The start carries tag 1 and the stop carries kStopTag in their frame field.
    void Start() { source.SendPacket(NewLiveCommand(CMD_START, 1), 0); }
    void Stop() { source.SendPacket(NewLiveCommand(CMD_STOP, FakeRoot::kStopTag), 0); }
    bool StopAndWait()
    {
        Stop();
        return PumpUntil([&] { return root->count("StopBroadcastFinishedCmd") > 0; });
    }
    settings::SettingsHandler<settings::GlobalSettings> global() { return m_settings.store().GetGlobal(); }

    PrivateSettings m_settings;
    // At 100 fps a period is 10 ms, so the tests reach their counts quickly.
    double broadcastFps = 100;
    double deviceFps = 30;
    int rootState = 1;
    SourceNode source;
    TickSink sink;
    std::unique_ptr<FakeRoot> root;
    std::shared_ptr<FrameGrabberCommander> clock;
};

TEST_F(FrameGrabberClock, StartGoesFirstThenTicksAndNumberedSyncsThenTheStop)
{
    Start();
    ASSERT_TRUE(PumpUntil([&] { return sink.syncNumbers().size() >= 5; }));
    ASSERT_TRUE(StopAndWait());

    const auto items = sink.snapshot();
    // 12 items is the smallest possible: one start, five tick and sync pairs, and one stop. At odd
    // i the item is a tick and the next is a sync numbered (i - 1) / 2, so i = 1 gives 0 and i = 3
    // gives 1.
    ASSERT_GE(items.size(), 12u);
    EXPECT_EQ(CMD_START, items.front().code);
    EXPECT_EQ(CMD_STOP, items.back().code);
    EXPECT_EQ(FakeRoot::kStopTag, items.back().frame) << "the held copy keeps the header";
    for (size_t i = 1; i + 1 < items.size(); i += 2) {
        EXPECT_EQ(CMD_TICK, items[i].code) << i;
        EXPECT_EQ(int(Packet::PAK_SYNC_SOURCE), items[i + 1].type) << i;
        EXPECT_EQ((i - 1) / 2, items[i + 1].frame) << "sync packets count from 0";
    }
    EXPECT_EQ(1, root->count("ShowStartingProgressCmd"));
    EXPECT_EQ(1, root->count("StartBroadcastFinishedCmd"));
    EXPECT_EQ(std::vector<bool>{false}, root->stopOutAtBreak) << "the sources break off before the stop leaves";

    // The next broadcast numbers its sync packets from 0 again.
    const size_t before = sink.size();
    Start();
    // The three items after before are the start, a tick and a sync, and that sync must be
    // numbered 0.
    ASSERT_TRUE(PumpUntil([&] { return sink.size() >= before + 3; }));
    ASSERT_TRUE(StopAndWait());
    const auto again = sink.snapshot();
    EXPECT_EQ(CMD_START, again[before].code);
    EXPECT_EQ(0u, again[before + 2].frame);
}

TEST_F(FrameGrabberClock, NoTickBeforeTheRootHandledStartFinished)
{
    Start();
    // Nobody runs the posted StartBroadcastFinishedCmd yet.
    EXPECT_FALSE(WaitFor([&] { return sink.count(CMD_TICK) > 0; }, 300));
    EXPECT_EQ(1u, sink.size()) << "only the start went out";
    ASSERT_TRUE(PumpUntil([&] { return sink.count(CMD_TICK) > 0; }));
    // When the root ran StartBroadcastFinishedCmd, the sink held only the start, so no tick went
    // out before it.
    EXPECT_EQ(std::vector<size_t>{1}, root->ticksAtStartFinished);
    ASSERT_TRUE(StopAndWait());
}

TEST_F(FrameGrabberClock, FrameLimitSendsExactlyThatManyTicksThenCode19Once)
{
    struct Case
    {
        const char *name;
        int limit;
        int ticks;
    } cases[] = {{"limit 5", 5, 5}, {"a negative limit is already passed", -3, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        global()->Set(settings::gkey::encode_only_x_frames, c.limit);
        // Baselines, since both cases share one fixture and one sink.
        const int ticksBefore = sink.count(CMD_TICK);
        const size_t errorsBefore = root->errorCodes().size();
        Start();
        ASSERT_TRUE(PumpUntil([&] { return root->errorCodes().size() > errorsBefore; }));
        // More periods pass while the limit holds: no tick and no second report.
        WaitFor([&] {
            root->Pump();
            return false;
        }, 200);
        EXPECT_EQ(c.ticks, sink.count(CMD_TICK) - ticksBefore);
        const std::vector<int> codes = root->errorCodes();
        EXPECT_EQ(std::vector<int>{BEC_FRAME_LIMIT}, std::vector<int>(codes.begin() + long(errorsBefore), codes.end()));
        // The stop still ends the loop cleanly.
        const int finished = root->count("StopBroadcastFinishedCmd");
        Stop();
        ASSERT_TRUE(PumpUntil([&] { return root->count("StopBroadcastFinishedCmd") > finished; }));
        EXPECT_EQ(CMD_STOP, sink.snapshot().back().code);
    }
}

TEST_F(FrameGrabberClock, TimeLimitPostsCode20ButNotInTheAudioTest)
{
    global()->Set(settings::gkey::rtmp_broadcast_limit, true);
    global()->Set(settings::gkey::rtmp_broadcast_time_limit, 1);
    global()->Set(settings::gkey::rtmp_preview_only, false); // its 300 s default has no effect then

    // With state 5 no limit is reported within 1600 ms. The same settings with state 1 report
    // BEC_TIME_LIMIT once, and the ticks stop after it.
    rootState = 5;
    Start();
    EXPECT_FALSE(PumpUntil([&] { return !root->errorCodes().empty(); }, 1600)) << "no time limit in state 5";
    ASSERT_TRUE(StopAndWait());

    rootState = 1;
    const int ticksBefore = sink.count(CMD_TICK);
    Start();
    ASSERT_TRUE(PumpUntil([&] { return !root->errorCodes().empty(); }));
    EXPECT_EQ(std::vector<int>{BEC_TIME_LIMIT}, root->errorCodes());
    EXPECT_GT(sink.count(CMD_TICK), ticksBefore);
    const int frozen = sink.count(CMD_TICK);
    WaitFor([&] {
        root->Pump();
        return false;
    }, 200);
    EXPECT_EQ(frozen, sink.count(CMD_TICK)) << "no tick after the limit";
    ASSERT_TRUE(StopAndWait());
}

TEST_F(FrameGrabberClock, TicksCarryPacingAndDropFactor)
{
    struct Case
    {
        const char *name;
        uint8_t sources;
        double deviceFps, fps;
        bool waits;
        std::vector<double> drops;
    } cases[] = {
        {"camera paces at 29.97", SOURCE_CAMERA, 30, 29.97, true, {0, 0, 0}},
        {"timer paces a fast camera", SOURCE_CAMERA, 30, 15, false, {0.1, 0.18, 0.244}},
        {"camera and screen: timer", SOURCE_CAMERA | SOURCE_SCREEN, 30, 30, false, {0, 0, 0}},
        {"screen only: no drops", SOURCE_SCREEN, 30, 15, false, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case clears both sources and then turns on its own set, because the fixture carries
        // the clock over from case to case.
        StopSourceCmd off(SOURCE_CAMERA | SOURCE_SCREEN);
        clock->execCommand(&off);
        StartSourceCmd on(c.sources);
        clock->execCommand(&on);
        deviceFps = c.deviceFps;
        broadcastFps = c.fps;
        const size_t before = sink.ticks().size();
        Start();
        ASSERT_TRUE(PumpUntil([&] { return sink.ticks().size() >= before + 3; }));
        ASSERT_TRUE(StopAndWait());
        const auto ticks = sink.ticks();
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(c.waits, ticks[before + i].waitForCamera) << i;
            EXPECT_NEAR(c.drops[i], ticks[before + i].dropFactor, 1e-3) << i;
        }
    }
}

TEST_F(FrameGrabberClock, ChangeSourceFpsSetsTheRateWithAFloorOfOne)
{
    broadcastFps = 50;
    Start();
    ASSERT_TRUE(PumpUntil([&] { return sink.count(CMD_TICK) > 0; }));
    EXPECT_FLOAT_EQ(50.0f, clock->fps());
    // The new rate takes effect at once. The floor of 1 applies at the next period, which is why
    // the check waits for it.
    ChangeSourceFpsCmd slower(50, 20);
    clock->execCommand(&slower);
    EXPECT_FLOAT_EQ(20.0f, clock->fps());
    ChangeSourceFpsCmd tooSlow(50, 0.5);
    clock->execCommand(&tooSlow);
    EXPECT_TRUE(WaitFor([&] { return clock->fps() == 1.0f; }, 2000)) << "the next period raises it to 1";
    ASSERT_TRUE(StopAndWait());
}

// The stop of a start that never went out: both are dropped, nothing goes
// down the graph, and the root still hears that the stop finished.
TEST_F(FrameGrabberClock, StopBeforeTheStartWentOutDropsBoth)
{
    // The hooks run as SendPacket would run them, but nothing is queued yet,
    // so the loop sleeps until the media packet below wakes it.
    std::unique_ptr<Packet> start(NewLiveCommand(CMD_START, 1));
    std::unique_ptr<Packet> stop(NewLiveCommand(CMD_STOP, FakeRoot::kStopTag));
    // The notification hooks run as SendPacket would run them, but no packet is queued. The test
    // keeps ownership of both packets, and the media packet only wakes the loop. The root must
    // still hear once that the stop finished, while the sink, the break and the start-finished
    // count all stay empty.
    clock->ReceivePacketNotification(start.get(), 0);
    clock->ReceivePacketNotification(stop.get(), 0);
    source.SendPacket(NewLiveMedia(Packet::PAK_VIDEO, 1), 0);

    ASSERT_TRUE(PumpUntil([&] { return root->count("StopBroadcastFinishedCmd") == 1; }));
    EXPECT_EQ(0u, sink.size()) << "neither start, tick nor stop went down";
    EXPECT_EQ(0, root->count("StopBroadcastBreakSourceCmd"));
    EXPECT_EQ(0, root->count("StartBroadcastFinishedCmd"));
    EXPECT_EQ(0, clock->startCount());
}

} // namespace
