/*
 * Unit tests fix the behaviour of the measurement rules declared in MeasureRules.h using
 * table-driven cases. They cover when thumbnail or check requests fire, how frame rate, bitrate
 * and camera drop rates are smoothed, which status wins and how it is reposted, and how the frame
 * rate is lowered and restored from queue lengths. They also cover automatic restart, memory
 * alerts and processor load read from /proc/stat text. Several rules keep caller-owned state, such
 * as a state struct or an in/out reference, so each case builds fresh state and steps it forward
 * in time, with times in milliseconds.
 */
#include "Commanders/encoding/MeasureRules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace measure;

TEST(MeasureRules, ThumbnailAndCheckMarks)
{
    // Broadcast seconds of successive steps and the requests they make.
    struct Case
    {
        const char *name;
        int period;
        std::vector<int> seconds;
        std::vector<int> marks; // mark after each step, -1: no request
    };
    // With period 60, second 60 asks for nothing and 61 sets mark to 60. Second 62 then asks
    // nothing because mark already holds 60. A first step at 185 jumps straight to mark 180 and
    // does not make one request per missed period.
    const Case cases[] = {
        {"thumbnail at 61 only", 60, {59, 60, 61, 62, 121}, {-1, -1, 60, -1, 120}},
        {"check at 31, 61, 91", 30, {30, 31, 32, 61, 91}, {-1, 30, -1, 60, 90}},
        {"a late first step catches up once", 60, {185, 186}, {180, -1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // TakeMark reads and writes mark, so it must persist across the steps of one case; its
        // value is checked only when a request is made.
        int mark = 0;
        for (size_t i = 0; i < c.seconds.size(); ++i) {
            const bool asked = TakeMark(c.seconds[i], c.period, mark);
            EXPECT_EQ(asked, c.marks[i] >= 0) << "second " << c.seconds[i];
            if (asked) {
                EXPECT_EQ(mark, c.marks[i]);
            }
        }
    }
    // A stream started 61.2 s before a step: second 61, so a thumbnail at 60.
    EXPECT_EQ(RoundedSeconds(61200), 61);
    // These two cases put the boundary between rounding down and up between 444 and 445 ms.
    EXPECT_EQ(RoundedSeconds(444), 0);
    EXPECT_EQ(RoundedSeconds(445), 1);
}

TEST(MeasureRules, FrameRateAndBitrateSmoothing)
{
    struct Case
    {
        const char *name;
        double old;
        int frames;
        double interval;
        int elapsed;
        double fps;
    };
    // Up to 6 s elapsed, the rate is frames over the interval: 25 in 1000 ms and 5 in 200 ms both
    // give 25. Past 6 s, the old value keeps 0.8 weight: 0.8*25 + 0.2*15 = 23. A zero interval
    // gives 0.
    const Case cases[] = {
        {"instant while young", 10, 25, 1000, 6, 25},
        {"short first interval", 0, 5, 200, 0, 25},
        {"smoothed after 6 s", 25, 15, 1000, 7, 23},
        {"no interval gives no rate", 0, 3, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(StepFps(c.old, c.frames, c.interval, c.elapsed), c.fps);
    }
    // Bitrate switches at the same point: at 6 s the new 500 is taken as is, and at 7 s it becomes
    // 0.8*100 + 0.2*500 = 180.
    EXPECT_DOUBLE_EQ(StepBitrate(100, 500, 6), 500);
    EXPECT_DOUBLE_EQ(StepBitrate(100, 500, 7), 180);

    // A steady 25 frames per second settles near 25 from a wrong start.
    double fps = StepFps(0, 5, 200, 0);
    for (int e = 1; e < 40; ++e)
        fps = StepFps(fps, 25, 1000, e);
    EXPECT_NEAR(fps, 25, 0.01);
}

TEST(MeasureRules, StatusConditions)
{
    struct Case
    {
        const char *name;
        double cpu;
        bool antilag;
        int drop, prevDrop, queue, limit;
        bool lost;
        int condition;
    };
    // The cases fix a priority: a lost stream (4) beats everything. Rising drops with antilag on
    // (100 to 120, giving 1) beat a busy processor, which gives 3 above 80 but not at 80. A queue
    // over its limit gives 2 only with antilag off, and then rising drops do not give 1.
    const Case cases[] = {
        {"calm", 50, true, 0, 0, 0, 300, false, 0},
        {"busy processor", 85, true, 0, 0, 0, 300, false, 3},
        {"exactly 80 is not busy", 80, true, 0, 0, 0, 300, false, 0},
        {"network drops with antilag", 85, true, 120, 100, 0, 300, false, 1},
        {"long queue counts only without antilag", 10, true, 0, 0, 400, 300, false, 0},
        {"long queue without antilag", 10, false, 120, 100, 400, 300, false, 2},
        {"a lost stream beats everything", 95, false, 0, 0, 400, 300, true, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatusCondition(c.cpu, c.antilag, c.drop, c.prevDrop, c.queue, c.limit, c.lost), c.condition);
    }
}

TEST(MeasureRules, StatusPostsRepeatsAndClears)
{
    // CPU busy for one second, then calm: status 3 at once, repeats about
    // every 3 s with sequence 0, 1, 2, and back to 0 after 15 s.
    StatusState s;
    std::vector<std::pair<double, std::pair<int, int>>> posts;
    for (int second = 0; second <= 20; ++second) {
        const double now = 100000 + second * 1000.0;
        int status = -1;
        int sequence = -1;
        if (StepStatus(s, second == 0 ? 3 : 0, now, status, sequence))
            posts.push_back({now, {status, sequence}});
    }
    // Status 3 is posted at once, then reposted every 3000 ms while the step reports 0, with
    // sequences 0, 0, 1, 2, 3, 4. Status 0 is first posted at 116000.
    const std::vector<std::pair<double, std::pair<int, int>>> expected = {
        {100000, {3, 0}}, {103000, {3, 0}}, {106000, {3, 1}}, {109000, {3, 2}},
        {112000, {3, 3}}, {115000, {3, 4}}, {116000, {0, 0}},
    };
    EXPECT_EQ(posts, expected);

    // A new condition while another is shown takes over with sequence 0.
    int status = -1;
    int sequence = -1;
    // s carries over from the run above, so 1 replaces the posted 0, and one second later 4
    // replaces 1.
    ASSERT_TRUE(StepStatus(s, 1, 200000, status, sequence));
    EXPECT_EQ(status, 1);
    ASSERT_TRUE(StepStatus(s, 4, 201000, status, sequence));
    EXPECT_EQ(status, 4);
    EXPECT_EQ(sequence, 0);
    EXPECT_FALSE(StepStatus(s, 4, 202000, status, sequence)) << "the same status again within 2.8 s";
}

namespace {

// Defaults put tick 6000 ms after the first packet, past the start-up grace, so each call varies
// only queues, time and sync loss.
struct AdaptRig
{
    FpsState s;
    double threshold = 25;
    double affect = 10000;
    double first = 1000;
    double tick = 7000; // past the grace
    FpsDecision step(FpsQueues q, double now, bool syncLost = false)
    {
        return StepFpsAdaptation(s, q, threshold, affect, syncLost, tick, first, now);
    }
};

// Argument order is muxer video, muxer audio, video encoder, processor.
FpsQueues Queues(int v, int a, int ve, int p)
{
    FpsQueues q;
    q.muxerVideo = v;
    q.muxerAudio = a;
    q.videoEncoder = ve;
    q.processor = p;
    return q;
}

} // namespace

TEST(MeasureRules, AdaptationLowersByTheExcessAndRestoresOnce)
{
    struct Case
    {
        const char *name;
        double current;
        FpsQueues queues;
        double threshold;
        FpsAction action;
        double rate;
    };
    // With base 30 and threshold 25, the cases fit one frame off the base per 10 items over
    // threshold, summed over encoder and processor. So 20 over gives 28, 20 + 10 over gives 27,
    // and 375 + 375 over is clamped at 3. A result with the current integer part (28 vs 28.4)
    // sends nothing. Muxer queues never lower, but 30001 video or 50001 audio trips Runaway where
    // 29000 and 40000 do not. Encoder or processor at 1001 trips it too.
    const Case cases[] = {
        {"encoder 20 over", 30, Queues(0, 0, 45, 10), 25, FpsAction::Lower, 28},
        {"same integer part sends nothing", 28.4, Queues(0, 0, 45, 10), 25, FpsAction::None, 0},
        {"both over add up", 30, Queues(0, 0, 45, 35), 25, FpsAction::Lower, 27},
        {"floor of 3", 30, Queues(0, 0, 400, 400), 25, FpsAction::Lower, 3},
        {"at the threshold restores", 28, Queues(0, 0, 25, 25), 25, FpsAction::Restore, 30},
        {"at the base nothing to restore", 30, Queues(0, 0, 25, 0), 25, FpsAction::None, 0},
        {"muxer queues do not lower", 30, Queues(29000, 40000, 0, 0), 25, FpsAction::None, 0},
        {"threshold 0 turns lowering off", 30, Queues(0, 0, 400, 0), 0, FpsAction::None, 0},
        {"runaway muxer video", 30, Queues(30001, 0, 0, 0), 25, FpsAction::Runaway, 0},
        {"runaway muxer audio", 30, Queues(0, 50001, 0, 0), 25, FpsAction::Runaway, 0},
        {"runaway encoder", 30, Queues(0, 0, 1001, 0), 25, FpsAction::Runaway, 0},
        {"runaway processor", 30, Queues(0, 0, 0, 1001), 25, FpsAction::Runaway, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AdaptRig rig;
        rig.s.base = 30;
        rig.s.current = c.current;
        rig.threshold = c.threshold;
        // Each case gets a fresh rig, so now 60000 has no earlier decision or log line to interact
        // with.
        const FpsDecision d = rig.step(c.queues, 60000);
        EXPECT_EQ(int(d.action), int(c.action));
        if (c.action == FpsAction::Lower || c.action == FpsAction::Restore) {
            EXPECT_DOUBLE_EQ(d.rate, c.rate);
            EXPECT_DOUBLE_EQ(rig.s.current, c.rate);
        } else if (c.action != FpsAction::Runaway) {
            EXPECT_DOUBLE_EQ(rig.s.current, c.current) << "the current rate stays";
        }
    }

    // A restore happens once: the next calm report has nothing to do.
    AdaptRig rig;
    rig.s.base = 30;
    rig.s.current = 30;
    EXPECT_EQ(int(rig.step(Queues(0, 0, 45, 0), 60000).action), int(FpsAction::Lower));
    // Encoder 45 lowers to 28. Empty queues 100 ms later restore 30, and the next empty report
    // finds current already at base.
    EXPECT_EQ(int(rig.step(Queues(0, 0, 0, 0), 60100).action), int(FpsAction::Restore));
    EXPECT_EQ(int(rig.step(Queues(0, 0, 0, 0), 60200).action), int(FpsAction::None));
}

TEST(MeasureRules, AdaptationWaitsOutTheGraceAndLogsAtMostEachSecond)
{
    struct Case
    {
        const char *name;
        double first;
        double tick;
        bool acts;
    };
    // Grace is measured from the first packet to tick, not to now. A 4 s gap is too early, 5 s
    // acts, and first -1 means no packet yet. The encoder queue of 2000 makes any case past the
    // grace act.
    const Case cases[] = {
        {"4 s after the first packet", 1000, 5000, false},
        {"5 s after the first packet", 1000, 6000, true},
        {"no packet yet", -1, -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AdaptRig rig;
        rig.s.base = 30;
        rig.s.current = 30;
        rig.first = c.first;
        rig.tick = c.tick;
        EXPECT_EQ(rig.step(Queues(40000, 0, 2000, 0), 60000).action != FpsAction::None, c.acts);
    }

    AdaptRig rig;
    rig.s.base = 30;
    rig.s.current = 30;
    // Drop log lines are limited to one per 1000 ms: 60500 is too soon after 60000, and 61001 is
    // past it.
    EXPECT_TRUE(rig.step(Queues(0, 0, 45, 0), 60000).logDrop);
    EXPECT_FALSE(rig.step(Queues(0, 0, 55, 0), 60500).logDrop) << "half a second after the last line";
    EXPECT_TRUE(rig.step(Queues(0, 0, 65, 0), 61001).logDrop);
}

TEST(MeasureRules, LostDeviceSyncRestoresAndNeverLowersAgain)
{
    AdaptRig rig;
    rig.s.base = 30;
    rig.s.current = 30;
    // Lowering works even at 3000 ms because no sync loss has been seen. Current is then set back
    // to 30 so the next lowering starts from base again.
    EXPECT_EQ(int(rig.step(Queues(0, 0, 45, 0), 3000).action), int(FpsAction::Lower))
        << "no loss yet: lowering starts with the program";
    rig.s.current = 30;
    EXPECT_EQ(int(rig.step(Queues(0, 0, 45, 0), 60000).action), int(FpsAction::Lower));
    // The first report with sync lost restores the base. Every later report returns None, even
    // with encoder and processor at 200, which is far over threshold but under the runaway level.
    const FpsDecision back = rig.step(Queues(0, 0, 45, 0), 61000, true);
    EXPECT_EQ(int(back.action), int(FpsAction::Restore));
    for (double now = 62000; now < 120000; now += 5000) {
        SCOPED_TRACE(now);
        EXPECT_EQ(int(rig.step(Queues(0, 0, 200, 200), now, true).action), int(FpsAction::None));
    }
}

TEST(MeasureRules, CameraDropsStopOnlyWhileTheCameraSettles)
{
    struct Case
    {
        const char *name;
        double threshold;
        double settle; // the camera's settle time
        std::vector<CameraDropVerdict> verdicts;
    };
    // Reports 1 s apart with 0, 3 and 6 dropped frames: rate 1.2 then 1.92.
    const Case cases[] = {
        {"settling", 1.0, 9000, {CameraDropVerdict::None, CameraDropVerdict::Stop, CameraDropVerdict::Stop}},
        {"settled", 1.0, -10000, {CameraDropVerdict::None, CameraDropVerdict::Log, CameraDropVerdict::Log}},
        {"rule off", 0, 9000, {CameraDropVerdict::None, CameraDropVerdict::None, CameraDropVerdict::None}},
        {"negative threshold is off too", -1, 9000, {CameraDropVerdict::None, CameraDropVerdict::None, CameraDropVerdict::None}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CameraDropState s;
        s.threshold = c.threshold;
        std::vector<CameraDropVerdict> got;
        std::vector<double> rates;
        for (int i = 0; i < 3; ++i) {
            // The cases fit cumulative counts 0, 3, 6 one second apart, meaning 3 drops per
            // second, with the rate moving 0.4 of the way toward it. That gives 0.4*3 = 1.2, then
            // 1.2 + 0.4*(3 - 1.2) = 1.92. Both exceed threshold 1, so settle 9000 yields Stop and
            // -10000 yields Log. The first report gives None.
            got.push_back(StepCameraDrop(s, 3 * i, c.settle, 10000 + 1000.0 * i));
            rates.push_back(s.rate);
        }
        EXPECT_EQ(got, c.verdicts);
        // At threshold 0 or below the rule is off, so the rates are not checked.
        if (c.threshold > 0) {
            EXPECT_DOUBLE_EQ(rates[1], 1.2);
            EXPECT_DOUBLE_EQ(rates[2], 1.92);
        }
    }
    // Two reports in one clock millisecond give no division by zero.
    CameraDropState s;
    s.threshold = 1;
    // Both reports arrive at 5000 ms, and the zero elapsed time leaves the rate at 0.
    StepCameraDrop(s, 0, 0, 5000);
    StepCameraDrop(s, 4, 0, 5000);
    EXPECT_DOUBLE_EQ(s.rate, 0);
}

TEST(MeasureRules, AutomaticRestartInterval)
{
    struct Case
    {
        const char *name;
        bool restart;
        int hours;
        double span; // ms from the first video packet to the step
        bool due;
    };
    // RestartInterval is in seconds, with 24 h giving 86400. Span is ms since the first packet at
    // 1000: exactly 3600000 is not due, one ms more is. Off or 0 hours is never due, even after
    // 9e9 ms.
    const Case cases[] = {
        {"1 h passed", true, 1, 3600001, true},
        {"exactly 1 h", true, 1, 3600000, false},
        {"default 24 h not yet", true, 24, 3600001, false},
        {"restart off", false, 1, 9e9, false},
        {"0 hours is off", true, 0, 9e9, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AutoRestartDue(RestartInterval(c.restart, c.hours), 1000 + c.span, 1000), c.due);
    }
    EXPECT_DOUBLE_EQ(RestartInterval(true, 24), 86400);
}

TEST(MeasureRules, MemoryThresholds)
{
    struct Case
    {
        const char *name;
        double before;    // percent reported last
        double usedGiB;   // of the 4 GiB budget
        int alert;
        bool suggest;
        bool stats;
        double after;
    };
    // Used GiB is scaled to KiB against a 4 GiB budget, so 3 GiB is 75 %. The cases give alert 1
    // at 75 %, 2 at 77.5 % and 3 with a suggestion at 85 %. Stats are written and percent updated
    // only on a large enough move: 0.8 point keeps 40, and 1.2 points write 41.2.
    const Case cases[] = {
        {"3 GiB is 75 %", 0, 3.0, 1, false, true, 75},
        {"3.1 GiB", 75, 3.1, 2, false, true, 77.5},
        {"3.4 GiB is 85 %", 0, 3.4, 3, true, true, 85},
        {"40.0 to 40.8 %", 40, 1.632, 0, false, false, 40},
        {"40.0 to 41.2 %", 40, 1.648, 0, false, true, 41.2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        double percent = c.before;
        const MemoryVerdict v = MemoryRule(c.usedGiB * 1048576, kMemoryBudgetKb, percent);
        EXPECT_EQ(v.alertLevel, c.alert);
        EXPECT_EQ(v.suggest, c.suggest);
        EXPECT_EQ(v.writeStats, c.stats);
        EXPECT_NEAR(percent, c.after, 1e-9);
    }
    // The budget follows machine memory below the constant, and the constant for larger or unknown
    // (0) memory.
    EXPECT_DOUBLE_EQ(MemoryBudgetKb(2097152), 2097152) << "a 2 GiB machine";
    EXPECT_DOUBLE_EQ(MemoryBudgetKb(67108864), kMemoryBudgetKb);
    EXPECT_DOUBLE_EQ(MemoryBudgetKb(0), kMemoryBudgetKb) << "unknown machine memory";
}

TEST(MeasureRules, MemoryBoxRules)
{
    struct Case
    {
        const char *name;
        bool off;
        double boxTime;
        double now;
        bool opens;
    };
    // A box may open when none is shown and either none has opened yet (box time 0, even at 1000
    // ms) or 30000 ms have passed since the last one opened.
    const Case cases[] = {
        {"first box", false, 0, 40000, true},
        {"first box in the program's first 30 s", false, 0, 1000, true},
        {"open box keeps others out", true, 40000, 41000, false},
        {"closed 10 s after: not before 30 s", false, 40000, 69999, false},
        {"closed: 30 s after the first", false, 40000, 70000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MemoryBoxMayOpen(c.off, c.boxTime, c.now), c.opens);
    }

    struct Close
    {
        const char *name;
        int type;
        bool ticked;
        bool off;
        bool never;
    };
    // Both outputs start true, showing they are always overwritten. Only OK (type 1) sets off, and
    // it sets never only when ticked. The close button (12) ignores the tick.
    const Close closes[] = {
        {"ok", 1, false, true, false},
        {"ok, ticked", 1, true, true, true},
        {"close button", 12, true, false, false},
        {"dismissed", 0, false, false, false},
    };
    for (const Close &c : closes) {
        SCOPED_TRACE(c.name);
        bool off = true;
        bool never = true;
        MemoryBoxClosed(c.type, c.ticked, off, never);
        EXPECT_EQ(off, c.off);
        EXPECT_EQ(never, c.never);
    }
}

TEST(MeasureRules, CpuLoadFromProcStat)
{
    // Two processors' deltas summed: user 50, system 20, nice 10, idle 120.
    const char *before = "cpu  1000 100 200 5000 7 0 3 0 0 0\ncpu0 500 50 100 2500\n";
    const char *after = "cpu  1050 110 220 5120 9 0 4 0 0 0\ncpu0 525 55 110 2560\n";
    CpuTicks a;
    CpuTicks b;
    ASSERT_TRUE(ParseCpuTicks(before, std::strlen(before), a));
    ASSERT_TRUE(ParseCpuTicks(after, std::strlen(after), b));
    // From the cpu line, user + nice + system moved 80 ticks and idle 120, so 80 busy of 200 gives
    // the expected 40.
    EXPECT_DOUBLE_EQ(CpuLoad(a, b, 0), 40);
    EXPECT_DOUBLE_EQ(CpuLoad(a, a, 33), 33) << "no tick passed: the load stays";

    struct Bad
    {
        const char *name;
        const char *text;
    };
    // Parsing fails on empty text, on text whose first line is not a cpu line, and on a cpu line
    // cut short with too few fields.
    const Bad bads[] = {
        {"empty", ""},
        {"another line first", "intr 5 6 7 8\n"},
        {"cut short", "cpu  1 2 3"},
    };
    for (const Bad &c : bads) {
        SCOPED_TRACE(c.name);
        CpuTicks t;
        EXPECT_FALSE(ParseCpuTicks(c.text, std::strlen(c.text), t));
    }
}
