/*
 * Pure rule functions that the measure node calls under its own locks: each reads the figures and
 * the "now" it is handed and writes only the state passed by reference. Frame-rate and bitrate
 * figures are taken raw in the broadcast's first seconds, then smoothed 80/20. The status step
 * picks one condition by priority and turns it into repeated messages. Frame-rate adaptation
 * lowers the source rate in proportion to queue overrun and restores the base once the queues
 * drain. Memory and CPU rules turn raw KB and /proc/stat tick counts into percentages.
 */
#include "Commanders/encoding/MeasureRules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace measure {

int RoundedSeconds(double spanMs)
{
    // int() truncates first, then +555 rounds: 1445 ms gives 2000/1000 = 2, while 1444 ms gives
    // 1999/1000 = 1.
    return (int(spanMs) + 555) / 1000;
}

bool TakeMark(int s, int period, int &mark)
{
    // Fires only once s is more than a whole period past mark. With period 60 and mark 0, s = 61
    // fires and sets mark to 60; s = 120 does not fire; s = 121 fires and sets mark to 120.
    if (period <= 0 || !(s - period > mark && s != mark))
        return false;
    mark = s / period * period;
    return true;
}

double StepFps(double old, int frames, double intervalMs, int elapsedSeconds)
{
    // The first step after a start can come at once: no interval, no rate.
    const double instant = intervalMs > 0 ? frames * 1000.0 / intervalMs : 0.0;
    // For 15 frames in 1000 ms the instant rate is 15; after 6 s, an old rate of 30 becomes 0.8*30
    // + 0.2*15 = 27.
    return elapsedSeconds <= 6 ? instant : 0.8 * old + 0.2 * instant;
}

double StepBitrate(double old, double answer, int elapsedSeconds)
{
    return elapsedSeconds < 7 ? answer : 0.8 * old + 0.2 * answer;
}

int StatusCondition(double cpuLoad, bool antilag, int dropTime, int previousDropTime, int muxerVideoQueue,
                    int muxerLimit, bool anyLost)
{
    // Priority runs from lowest to highest: busy CPU (3), then network drops (1) or the long muxer
    // queue (2), then a lost stream (4), which overrides all. With antilag on, the muxer queue is
    // never checked.
    int c = cpuLoad > 80 ? 3 : 0;
    if (antilag) {
        if (dropTime > previousDropTime)
            c = 1;
    } else if (muxerVideoQueue > muxerLimit) {
        c = 2;
    }
    if (anyLost)
        c = 4;
    return c;
}

bool StepStatus(StatusState &s, int condition, double now, int &status, int &sequence)
{
    // A new non-zero condition posts at once with sequence 0 and restarts the repeat timer.
    if (condition != 0) {
        s.seen = now;
        if (condition != s.status) {
            s.status = condition;
            s.sequence = 0;
            s.sent = now;
            status = condition;
            sequence = 0;
            return true;
        }
    } else if (s.status != 0 && now - s.seen > 15000) {
        s.status = 0;
        status = 0;
        sequence = 0;
        return true;
    }
    // While a status is set, it is reposted every 2800 ms with the stored sequence, which then
    // counts up.
    if (s.status != 0 && now - s.sent > 2800) {
        status = s.status;
        sequence = s.sequence;
        s.sent = now;
        ++s.sequence;
        return true;
    }
    return false;
}

FpsDecision StepFpsAdaptation(FpsState &s, const FpsQueues &q, double threshold, double affect, bool deviceSyncLost,
                              double tickTime, double firstPacketTime, double now)
{
    FpsDecision d;
    // Packets within 5000 ms of the first packet are never judged.
    if (5000 + firstPacketTime > tickTime)
        return d; // grace: the broadcast's first seconds, or no packet yet
    // Queue sizes at these limits end the broadcast rather than being adapted to.
    if (q.muxerVideo > 30000 || q.muxerAudio > 50000 || q.videoEncoder > 1000 || q.processor > 1000) {
        d.action = FpsAction::Runaway;
        return d;
    }
    if (deviceSyncLost)
        s.deviceSyncTime = now;
    // deviceSyncTime 0: no device lost its clock, even in the program's
    // first 15 s; after a loss the rate is held at the base.
    const bool syncSettled = s.deviceSyncTime <= 0 || now - s.deviceSyncTime >= 15000;
    // With base 15, threshold 5, affect 10000 and a video encoder queue of 25: r = 15 -
    // 20*10000/100000 = 13.
    if (syncSettled && (q.processor > threshold || q.videoEncoder > threshold) && threshold > 0) {
        double r = s.base;
        if (q.videoEncoder > threshold)
            r -= (q.videoEncoder - threshold) * affect / 100000;
        if (q.processor > threshold)
            r -= (q.processor - threshold) * affect / 100000;
        r = std::min(s.base, std::max(3.0, r));
        // Only the integer parts are compared, so a change of less than one frame yields no
        // decision.
        if (int(r) == int(s.current))
            return d;
        d.action = FpsAction::Lower;
        d.rate = r;
        if (now - s.dropLogTime > 1000) {
            s.dropLogTime = now;
            d.logDrop = true;
        }
        s.current = r;
        return d;
    }
    // Reached when the queues are back within the threshold, or while a lost device clock is still
    // settling.
    if (s.current != s.base) {
        s.current = s.base;
        d.action = FpsAction::Restore;
        d.rate = s.base;
    }
    return d;
}

CameraDropVerdict StepCameraDrop(CameraDropState &s, int dropped, double settleTime, double now)
{
    CameraDropVerdict v = CameraDropVerdict::None;
    if (s.threshold > 0) {
        // Two reports within one clock millisecond give no rate.
        if (s.reportTime > 0 && now > s.reportTime)
            s.rate = 0.6 * s.rate + 0.4 * (dropped - s.droppedCount) * 1000.0 / (now - s.reportTime);
        if (s.rate > s.threshold)
            v = now - settleTime < 15000 ? CameraDropVerdict::Stop : CameraDropVerdict::Log;
    }
    // The report is recorded even when the rule is off, so a later threshold starts from a fresh
    // count.
    s.reportTime = now;
    s.droppedCount = dropped;
    return v;
}

double RestartInterval(bool restart, int hours)
{
    const double seconds = restart ? hours * 3600.0 : -1;
    // Intervals under a minute, including 0 hours, turn restarts off.
    return seconds < 60 ? -1 : seconds;
}

bool AutoRestartDue(double intervalSeconds, double lastStepTime, double firstVideoTime)
{
    return intervalSeconds > 0 && (lastStepTime - firstVideoTime) / 1000 > intervalSeconds;
}

double MemoryBudgetKb(int64_t physicalKb)
{
    return physicalKb > 0 ? std::min(kMemoryBudgetKb, double(physicalKb)) : kMemoryBudgetKb;
}

MemoryVerdict MemoryRule(double usedKb, double budgetKb, double &memoryPercent)
{
    MemoryVerdict v;
    v.percent = budgetKb > 0 ? 100 * usedKb / budgetKb : 0;
    // Above 70 % the verdict always counts as changed: 72 gives alert 1, 78 gives 2, and 85 gives
    // 3 and a suggestion.
    v.changed = std::fabs(memoryPercent - v.percent) > 1;
    if (v.changed)
        memoryPercent = v.percent;
    if (v.percent > 70) {
        v.alertLevel = v.percent > 80 ? 3 : v.percent > 75 ? 2 : 1;
        v.changed = true;
    }
    if (v.percent > 80) {
        v.suggest = true;
        v.writeStats = true;
    } else {
        v.writeStats = v.changed;
    }
    return v;
}

bool MemoryBoxMayOpen(bool boxOff, double boxTime, double now)
{
    // boxTime 0: no box yet in this broadcast, even in the program's first 30 s.
    return !boxOff && (boxTime <= 0 || now - boxTime >= 30000);
}

void MemoryBoxClosed(int type, bool ticked, bool &boxOff, bool &neverAgain)
{
    const bool ok = type == 1;
    // Any button other than Ok turns the box back on.
    boxOff = ok;
    neverAgain = ok && ticked;
}

bool ParseCpuTicks(const char *text, size_t length, CpuTicks &out)
{
    // "cpu  user nice system idle ...", the machine's sum over processors.
    if (length < 4 || std::strncmp(text, "cpu ", 4) != 0)
        return false;
    const char *p = text + 4;
    const char *end = text + length;
    double v[4];
    for (double &x : v) {
        while (p < end && *p == ' ')
            ++p;
        if (p >= end || *p < '0' || *p > '9')
            return false;
        char *next = nullptr;
        x = double(std::strtoull(p, &next, 10));
        p = next;
    }
    out.user = v[0];
    // The fields are user, nice, system and idle; nice is counted as system time.
    out.system = v[2] + v[1];
    out.idle = v[3];
    return true;
}

double CpuLoad(const CpuTicks &previous, const CpuTicks &current, double previousLoad)
{
    const double busy = (current.user - previous.user) + (current.system - previous.system);
    const double all = busy + (current.idle - previous.idle);
    // When no tick passed between samples, the previous load is kept.
    const double load = all > 0 ? busy * 100 / all : previousLoad;
    return std::clamp(load, 0.0, 100.0);
}

} // namespace measure
