#pragma once
// The measure node's rules as plain functions over the times and figures
// they take: each gets "now" (ms of the program clock) as an argument and
// changes only the state it is handed, so the node calls them under its own
// locks and tests drive them with any clock they like. No function here
// allocates or locks.

#include <cstddef>
#include <cstdint>

namespace measure {

// Whole seconds in a span of milliseconds, rounded up from .445 s.
int RoundedSeconds(double spanMs);

// The thumbnail and availability marks: true when broadcast second s calls
// for a new request, which moves mark to the period's last multiple.
bool TakeMark(int s, int period, int &mark);

// Frame rate over one step of intervalMs: the instant rate while the
// broadcast is at most 6 s old, afterwards smoothed into old.
double StepFps(double old, int frames, double intervalMs, int elapsedSeconds);
// The writers' bitrate sum: as answered before 7 s, afterwards smoothed.
double StepBitrate(double old, double answer, int elapsedSeconds);

// The control bar's status: 0 normal, 1 network drops, 2 long muxer queue,
// 3 busy processor, 4 a lost stream.
int StatusCondition(double cpuLoad, bool antilag, int dropTime, int previousDropTime, int muxerVideoQueue,
                    int muxerLimit, bool anyLost);

struct StatusState
{
    int status = 0;
    double seen = 0;   // last time a condition held
    double sent = 0;   // last BroadcastStatusMessageCmd
    int sequence = 0;  // running number of the repeats
};

// One step of the status with this second's condition; true when a status
// message {status, sequence} is to be posted.
bool StepStatus(StatusState &s, int condition, double now, int &status, int &sequence);

// Frame-rate adaptation over the queue sizes of one report.
struct FpsQueues
{
    int muxerVideo = 0;
    int muxerAudio = 0;
    int videoEncoder = 0;
    int processor = 0;
};

struct FpsState
{
    double base = 15;           // the level's broadcast rate
    double current = 15;        // last rate asked of the sources
    double dropLogTime = 0;     // last "Drop fps" line
    double deviceSyncTime = 0;  // last step while a device had lost its clock
};

enum class FpsAction { None, Runaway, Lower, Restore };

struct FpsDecision
{
    FpsAction action = FpsAction::None;
    double rate = 0;        // Lower: the new rate; Restore: the base
    bool logDrop = false;   // Lower: write the "Drop fps" line and the statistics
};

// tickTime and firstPacketTime: the measuring times of the broadcast (the
// grace lasts until the tick time is 5 s past the first packet).
FpsDecision StepFpsAdaptation(FpsState &s, const FpsQueues &q, double threshold, double affect, bool deviceSyncLost,
                              double tickTime, double firstPacketTime, double now);

// Camera drops.
struct CameraDropState
{
    double threshold = -1;  // dropped frames per second; <= 0: rule off
    double rate = 0;        // smoothed dropped frames per second
    double reportTime = -1; // last report; <= 0: none yet
    int droppedCount = 0;   // device count of the last report
};

enum class CameraDropVerdict { None, Log, Stop };

// One camera report: the device's dropped count and the camera's settle time.
CameraDropVerdict StepCameraDrop(CameraDropState &s, int dropped, double settleTime, double now);

// Seconds of broadcast after which a restart is asked; -1 for none.
double RestartInterval(bool restart, int hours);
bool AutoRestartDue(double intervalSeconds, double lastStepTime, double firstVideoTime);

// Memory: used and budget in KB.
constexpr double kMemoryBudgetKb = 4194304; // 4 GiB

// The budget: 4 GiB, or the machine's memory when that is smaller.
double MemoryBudgetKb(int64_t physicalKb);

struct MemoryVerdict
{
    double percent = 0;
    bool changed = false;
    int alertLevel = 0;      // MemoryShortageAlertCmd level, 0: none
    bool suggest = false;    // MemorySuggestionCmd
    bool writeStats = false; // WriteStatsToLogCmd
};

// memoryPercent: the last use reported as a change, updated here.
MemoryVerdict MemoryRule(double usedKb, double budgetKb, double &memoryPercent);

// Whether a memory box may open now; boxTime 0: none opened yet.
bool MemoryBoxMayOpen(bool boxOff, double boxTime, double now);
// The box closed with button type (1 Ok); sets boxOff, and neverAgain when
// the setting that keeps the box off is to be written.
void MemoryBoxClosed(int type, bool ticked, bool &boxOff, bool &neverAgain);

// CPU ticks summed over the processors; system includes nice.
struct CpuTicks
{
    double user = 0;
    double system = 0;
    double idle = 0;
};

// The "cpu" line (the first) of /proc/stat text; false when absent.
bool ParseCpuTicks(const char *text, size_t length, CpuTicks &out);
// Load in percent between two samples, clamped to 0..100; the previous
// load when no tick passed.
double CpuLoad(const CpuTicks &previous, const CpuTicks &current, double previousLoad);

} // namespace measure
