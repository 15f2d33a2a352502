// The statistics and progress display of the main window's controller:
// the pipeline's measurements into the statistics record, the record into
// the debug statistics window and the log, the progress commands into the
// waiting window, and the blinking tray icon while live.

#include "ui/main/MainDialogStatistics.h"

#include "Control/Command.h"
#include "Control/DebugLog.h"
#include "Control/MsgHandler.h"
#include "Control/SystemTime.h"
#include "Control/ThreadWrapperCommander.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/EffectsCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/StatsCommands.h"
#include "Control/commands/WindowCommands.h"
#include "core/GlobalCommander.h"
#include "toolkit/Label.h"
#include "toolkit/ProgressBar.h"
#include "toolkit/WaitingWindow.h"
#include "tools/Fonts.h"
#include "ui/main/DebugStatsWindow.h"
#include "ui/main/MainDialogCommander.h"
#include "ui/main/MainWindow.h"

#include <QTimerEvent>

#include <algorithm>
#include <cmath>
#include <cstdint>

// Shared by all instances and flipped on each timer tick. When it is true, the next tick shows the
// "on" icon.
bool MainDialogCommander::s_trayBlink = true;

namespace {

using Stats = MainDialogStats;

// Fewer milliseconds than this between two refreshes of the debug window
// and the totals: the second does nothing.
constexpr double kRefreshInterval = 50.0;

// A profile out of range is written into the nearest edge slot: -1 goes to slot 0, and kSlots+3
// goes to kSlots-1.
int32_t ClampSlot(int32_t profile)
{
    return std::clamp<int32_t>(profile, 0, Stats::kSlots - 1);
}

// Example: 3000000000 becomes INT32_MAX, and -3000000000 becomes INT32_MIN.
int32_t Saturate(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Summed in 64 bits so that adding the 32-bit slots cannot overflow before Saturate.
int64_t Sum(const Stats::Int (&queues)[Stats::kSlots])
{
    int64_t sum = 0;
    for (const Stats::Int &slot : queues)
        sum += Stats::Get(slot);
    return sum;
}

// Uses the unit codes set by OutPutInfoCmd's handler: 1 is KB, 2 is MB, and anything else is
// bytes.
const char *UnitText(int32_t unit)
{
    switch (unit) {
    case 1: return "KB";
    case 2: return "MB";
    default: return "B";
    }
}

// The waiting window's step and background texts.
QFont ProgressFont()
{
    // Shared by the step label and the background label. Each call builds a new font.
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(10);
    font.setWeight(Qt4FontWeight(63));
    return font;
}

} // namespace

// NaN gives 0, and values beyond the range give the nearest limit. Others are truncated toward
// zero: 29.97 gives 29 and -0.5 gives 0.
int32_t ClampToInt32(double v)
{
    if (std::isnan(v))
        return 0;
    if (v <= double(INT32_MIN))
        return INT32_MIN;
    if (v >= double(INT32_MAX))
        return INT32_MAX;
    return int32_t(v);
}

// Zero and below give 0, and fractions are truncated: 1.9 gives 1.
uint32_t ClampToUInt32(double v)
{
    if (!(v > 0.0))
        return 0; // negative or NaN
    if (v >= double(UINT32_MAX))
        return UINT32_MAX;
    return uint32_t(v);
}

MainDialogCommanderTimer::~MainDialogCommanderTimer()
{
    // An id of 0 means no timer is running, so there is nothing to kill.
    if (m_timerId)
        killTimer(m_timerId);
}

void MainDialogCommanderTimer::timerEvent(QTimerEvent *)
{
    // Each tick is forwarded to the owner; without an owner, ticks are ignored.
    if (m_owner)
        m_owner->OnTimerEvent();
}

// --- The measurements. 103, 105 to 107, 177 and 178 run on pipeline
// threads: a few relaxed stores, no allocation, no lock, no widget.

void MainDialogStatistics::Take(const NotifyAudioVideoMuxerQueueSizeCmd &c)
{
    // The muxer and internal queues are kept one per slot, and Refresh adds the slots together
    // into totals.
    const int32_t slot = ClampSlot(c.m_profile);
    Stats::Put(m_record.muxerVideoQueues[slot], c.m_videoQueueSize);
    Stats::Put(m_record.muxerAudioQueues[slot], c.m_audioQueueSize);
}

void MainDialogStatistics::Take(const NotifyAudioVideoMuxerInternalQueueSizeCmd &c)
{
    const int32_t slot = ClampSlot(c.m_profile);
    Stats::Put(m_record.internalVideoQueues[slot], c.m_videoQueueSize);
    Stats::Put(m_record.internalAudioQueues[slot], c.m_audioQueueSize);
}

void MainDialogStatistics::Take(const NotifyVideoEncoderQueueSizeCmd &c)
{
    Stats::Put(m_record.videoEncoderQueue, c.m_queueSize);
}

void MainDialogStatistics::Take(const NotifyAudioEncoderQueueSizeCmd &c)
{
    Stats::Put(m_record.audioEncoderQueue, c.m_queueSize);
}

void MainDialogStatistics::Take(const NotifyProcessorQueueSizeCmd &c)
{
    Stats::Put(m_record.processorQueue, c.m_queueSize);
}

void MainDialogStatistics::Take(const NotifyVideoBitrateCmd &c)
{
    Stats::Put(m_record.videoBitrate, c.m_kbps);
}

void MainDialogStatistics::Take(const NotifyAudioBitrateCmd &c)
{
    Stats::Put(m_record.audioBitrate, c.m_kbps);
}

void MainDialogStatistics::Take(const NotifyCameraDropFramesCmd &c)
{
    // The mapping is not one to one by name: m_gap_frames goes to cameraDrops and m_dropped_frames
    // goes to cameraDropLimit.
    Stats::Put(m_record.cameraDrops, c.m_gap_frames);
    Stats::Put(m_record.cameraDropLimit, c.m_dropped_frames);
    Stats::Put(m_record.cameraQueue, c.m_queue_size);
    Stats::Put(m_record.sourceDrops, c.m_device_dropped);
}

void MainDialogStatistics::Take(const NotifyEffectFrameDropCmd &c)
{
    // m_second carries the desktop value.
    Stats::Put(m_record.compositorCameraDrops, c.m_drops);
    Stats::Put(m_record.compositorDesktopDrops, c.m_second);
}

void MainDialogStatistics::Take(const NotifyEffectQueueSizeCmd &c)
{
    Stats::Put(m_record.compositorCameraQueue, c.m_frames);
    Stats::Put(m_record.compositorDesktopQueue, c.m_second);
}

void MainDialogStatistics::Take(const NotifyMuxerInternetDropCmd &c)
{
    Stats::Put(m_record.networkDropsVideo, c.m_markedVideoTotal);
    Stats::Put(m_record.networkDropsAudio, c.m_markedAudioTotal);
    // The duration arrives as a double in milliseconds and is clamped before it is stored.
    Stats::Put(m_record.networkDropTime, ClampToInt32(c.m_markedDurationMs));
}

void MainDialogStatistics::Take(const NotifyAudioGrabberQueueSizeCmd &c)
{
    Stats::Put(m_record.audioGrabberQueue, c.m_queueSize);
}

void MainDialogStatistics::Take(const NotifyMemoryInfoCmd &c)
{
    // The values are clamped to unsigned 32 bits. The display later divides them by 1024 and
    // appends "M".
    Stats::Put(m_record.memoryAllocated, ClampToUInt32(c.m_buffers));
    Stats::Put(m_record.memoryUsageFirst, ClampToUInt32(c.m_used));
    Stats::Put(m_record.memoryUsageSecond, ClampToUInt32(c.m_total));
}

void MainDialogStatistics::Take(const ControlBarSetInfoCmd &c)
{
    // The control bar's "no change" (-1) leaves the last values standing.
    if (c.m_fps > 0.0)
        Stats::Put(m_record.frameRate, ClampToInt32(c.m_fps));
    // As with the frame rate, only a positive bitrate replaces the last one.
    if (c.m_bitrate > 0)
        Stats::Put(m_record.bandwidth, c.m_bitrate);
}

void MainDialogStatistics::Take(const OutPutInfoCmd &c)
{
    // The frame rate is stored times 1000; the display divides it back, so 29970 shows as 29.9700.
    Stats::Put(m_record.broadcastFps1000, c.m_fps);
    Stats::Put(m_record.frameCount, c.m_frames);
    const int64_t size = c.m_bytes;
    int32_t unit = 0;
    int64_t shown = size;
    // A negative size keeps only its low 32 bits, reinterpreted as signed, and is shown in bytes.
    if (size < 0) {
        shown = int32_t(uint32_t(uint64_t(size))); // the low 32 bits
    } else if (size > 20 * 1048576LL) {
        unit = 2;
        shown = size / 1048576;
    } else if (size > 20480) {
        unit = 1;
        shown = size / 1024;
    }
    Stats::Put(m_record.sizeUnit, unit);
    Stats::Put(m_record.dataSize, Saturate(shown));
    Stats::Put(m_record.time, c.m_time);
}

void MainDialogStatistics::Reset()
{
    Stats &s = m_record;
    for (Stats::Int *f : {&s.videoEncoderQueue, &s.audioEncoderQueue, &s.processorQueue, &s.muxerVideoTotal,
                          &s.muxerAudioTotal, &s.internalVideoTotal, &s.internalAudioTotal, &s.totalQueueSize,
                          &s.audioGrabberQueue, &s.frameRate, &s.bandwidth, &s.cameraDrops, &s.cameraDropLimit,
                          &s.cameraQueue, &s.sourceDrops, &s.compositorAsync, &s.compositorCameraDrops,
                          &s.compositorDesktopDrops, &s.compositorCameraQueue, &s.compositorDesktopQueue,
                          &s.videoBitrate, &s.audioBitrate, &s.networkDropsVideo, &s.networkDropsAudio,
                          &s.networkDropTime, &s.dataSize, &s.sizeUnit})
        Stats::Put(*f, 0);
    // Every slot of the four per-profile queue arrays is zeroed as well.
    for (int i = 0; i < Stats::kSlots; ++i) {
        for (Stats::Int *queues : {s.muxerVideoQueues, s.muxerAudioQueues, s.internalVideoQueues, s.internalAudioQueues})
            Stats::Put(queues[i], 0);
    }
    // Kept: the broadcast frame rate, frame count, time, the memory
    // figures, the last refresh time and the stop reference.
}

void MainDialogStatistics::ClearStopReference()
{
    // -1 means no reference; Refresh shows background progress only while the reference is above
    // 0.
    Stats::Put(m_record.stopReferenceTotal, -1.0);
}

void MainDialogStatistics::TakeStopReference()
{
    // Takes the total from the last refresh as the starting point for measuring drain. A total of
    // 0 leaves no reference above 0, so no background progress is shown.
    Stats::Put(m_record.stopReferenceTotal, double(Stats::Get(m_record.totalQueueSize)));
}

// --- The controller's handlers forward the measurements.

void MainDialogCommander::onNotifyAudioVideoMuxerQueueSizeCmd(Command *cmd)
{
    m_statistics.Take(*static_cast<NotifyAudioVideoMuxerQueueSizeCmd *>(cmd));
}

void MainDialogCommander::onNotifyAudioVideoMuxerInternalQueueSizeCmd(Command *cmd)
{
    m_statistics.Take(*static_cast<NotifyAudioVideoMuxerInternalQueueSizeCmd *>(cmd));
    // Only this handler and the effect, control bar and output handlers trigger a refresh. The
    // other measurements appear at the next refresh.
    UpdateDebugStatsWindow();
}

void MainDialogCommander::onNotifyVideoEncoderQueueSizeCmd(Command *cmd)
{
    m_statistics.Take(*static_cast<NotifyVideoEncoderQueueSizeCmd *>(cmd));
}

void MainDialogCommander::onNotifyAudioEncoderQueueSizeCmd(Command *cmd)
{
    m_statistics.Take(*static_cast<NotifyAudioEncoderQueueSizeCmd *>(cmd));
}

void MainDialogCommander::onNotifyProcessorQueueSizeCmd(Command *cmd)
{
    m_statistics.Take(*static_cast<NotifyProcessorQueueSizeCmd *>(cmd));
}

void MainDialogCommander::onNotifyVideoBitrateCmd(Command *cmd)
{
    m_statistics.Take(*static_cast<NotifyVideoBitrateCmd *>(cmd));
}

void MainDialogCommander::onNotifyAudioBitrateCmd(Command *cmd)
{
    m_statistics.Take(*static_cast<NotifyAudioBitrateCmd *>(cmd));
}

void MainDialogCommander::onNotifyCameraDropFramesCmd(Command *cmd)
{
    m_statistics.Take(*static_cast<NotifyCameraDropFramesCmd *>(cmd));
}

void MainDialogCommander::onNotifyEffectFrameDropCmd(Command *cmd)
{
    m_statistics.Take(*static_cast<NotifyEffectFrameDropCmd *>(cmd));
    UpdateDebugStatsWindow();
}

void MainDialogCommander::onNotifyEffectQueueSizeCmd(Command *cmd)
{
    m_statistics.Take(*static_cast<NotifyEffectQueueSizeCmd *>(cmd));
    UpdateDebugStatsWindow();
}

void MainDialogCommander::onNotifyMuxerInternetDropCmd(Command *cmd)
{
    m_statistics.Take(*static_cast<NotifyMuxerInternetDropCmd *>(cmd));
}

void MainDialogCommander::onNotifyAudioGrabberQueueSizeCmd(Command *cmd)
{
    m_statistics.Take(*static_cast<NotifyAudioGrabberQueueSizeCmd *>(cmd));
}

void MainDialogCommander::onNotifyMemoryInfoCmd(Command *cmd)
{
    m_statistics.Take(*static_cast<NotifyMemoryInfoCmd *>(cmd));
}

void MainDialogCommander::onControlBarSetInfoCmd(Command *cmd)
{
    m_statistics.Take(*static_cast<ControlBarSetInfoCmd *>(cmd));
    // Once a second while measuring: long enough after a start to see
    // whether its stream got through.
    if (m_live)
        NoteStreamPublished();
    UpdateDebugStatsWindow();
}

void MainDialogCommander::onOutPutInfoCmd(Command *cmd)
{
    m_statistics.Take(*static_cast<OutPutInfoCmd *>(cmd));
    UpdateDebugStatsWindow();
}

void MainDialogCommander::ResetStats()
{
    // Clears the live figures only; the stop reference is left unchanged.
    m_statistics.Reset();
}

// --- The debug statistics window and the log (main thread).

void MainDialogCommander::UpdateDebugStatsWindow()
{
    m_statistics.Refresh(m_debugStatsWindow);
}

void MainDialogStatistics::Refresh(DebugStatsWindow *w)
{
    // Reached only through main-thread commands; a stray call from a
    // pipeline thread must not touch the widgets or send GUI commands.
    if (!IsMainThread())
        return;
    Stats &s = m_record;
    const double now = GetSystemTimeMillisec();
    // Throttles refreshes: after one at 1000 ms, a call at 1030 returns early and a call at 1050
    // goes ahead. The time is stored before the work is done.
    if (now - Stats::Get(s.lastWindowUpdate) < kRefreshInterval)
        return;
    Stats::Put(s.lastWindowUpdate, now);

    const int64_t muxerVideo = Sum(s.muxerVideoQueues);
    const int64_t muxerAudio = Sum(s.muxerAudioQueues);
    const int64_t internalVideo = Sum(s.internalVideoQueues);
    const int64_t internalAudio = Sum(s.internalAudioQueues);
    // The totals are stored so that WriteToLog and the display read the same figures as this
    // refresh.
    Stats::Put(s.muxerVideoTotal, Saturate(muxerVideo));
    Stats::Put(s.muxerAudioTotal, Saturate(muxerAudio));
    Stats::Put(s.internalVideoTotal, Saturate(internalVideo));
    Stats::Put(s.internalAudioTotal, Saturate(internalAudio));
    // The total covers the encoder, processor, muxer and internal queues. It does not include the
    // audio grabber or compositor queues.
    const int32_t total =
        Saturate(int64_t(Stats::Get(s.videoEncoderQueue)) + Stats::Get(s.audioEncoderQueue) +
                 Stats::Get(s.processorQueue) + muxerVideo + muxerAudio + internalVideo + internalAudio);
    Stats::Put(s.totalQueueSize, total);

    // The total is sent on every refresh that passes the throttle, even when the window is hidden.
    NotifyTotalQueueSizeCmd notify(total);
    getGlobalCommander()->execCommand(&notify);

    const double reference = Stats::Get(s.stopReferenceTotal);
    if (reference > 0.0) {
        // Measures how much has drained since the reference: a reference of 200 and a total of 50
        // give 75%. A total above the reference clamps to 0.
        const double percent = std::clamp(100.0 - double(total) * 100.0 / reference, 0.0, 100.0);
        ShowBackGroundProgressCmd progress(percent);
        getGlobalCommander()->execCommand(&progress);
    }

    // Only the label updates need the window to exist and be visible.
    if (!w || !w->isVisible())
        return;
    const auto number = [](int64_t v) { return QString::number(v); };
    const auto fixed = [](double v, int decimals) { return QStringLiteral("%1").arg(v, 0, 'f', decimals); };
    const int32_t unit = Stats::Get(s.sizeUnit);
    // Example: unit 2 with a data size of 30 shows "30MB"; unit 0 shows just the number.
    const QString size = QString::fromLatin1(unit == 2 ? "%1MB" : unit == 1 ? "%1KB" : "%1")
                             .arg(Stats::Get(s.dataSize));
    // Pairs each label with its text so that all of them are set in one loop.
    const struct
    {
        Label *label;
        QString text;
    } values[] = {
        {w->m_valFps, number(Stats::Get(s.frameRate))},
        {w->m_valBdw, number(Stats::Get(s.bandwidth))},
        {w->m_valCamD, number(Stats::Get(s.cameraDrops))},
        {w->m_valCamDl, number(Stats::Get(s.cameraDropLimit))},
        {w->m_valCamQ, number(Stats::Get(s.cameraQueue))},
        {w->m_valVEncQ, number(Stats::Get(s.videoEncoderQueue))},
        {w->m_valAEncQ, number(Stats::Get(s.audioEncoderQueue))},
        {w->m_valSyncVQ, number(int64_t(Stats::Get(s.muxerVideoTotal)) + Stats::Get(s.internalVideoTotal))},
        {w->m_valSyncAQ, number(int64_t(Stats::Get(s.muxerAudioTotal)) + Stats::Get(s.internalAudioTotal))},
        {w->m_valAudioQ, number(Stats::Get(s.audioGrabberQueue))},
        {w->m_valTime, number(Stats::Get(s.time))},
        {w->m_valFpsB, fixed(Stats::Get(s.broadcastFps1000) / 1000.0, 4)},
        {w->m_valFrame, number(Stats::Get(s.frameCount))},
        {w->m_valSize, size},
        {w->m_valProcQ, number(Stats::Get(s.processorQueue))},
        {w->m_val3Dasc, fixed(Stats::Get(s.compositorAsync) / 1000.0, 2)},
        {w->m_val3DcamQ, number(Stats::Get(s.compositorCameraQueue))},
        {w->m_val3DdeskQ, number(Stats::Get(s.compositorDesktopQueue))},
        {w->m_val3DcamD, number(Stats::Get(s.compositorCameraDrops))},
        {w->m_val3DdeskD, number(Stats::Get(s.compositorDesktopDrops))},
        {w->m_valVbitr, number(Stats::Get(s.videoBitrate))},
        {w->m_valAbitr, number(Stats::Get(s.audioBitrate))},
        {w->m_valNtVd, number(Stats::Get(s.networkDropsVideo))},
        {w->m_valNtAd, number(Stats::Get(s.networkDropsAudio))},
        {w->m_valNtTd, number(Stats::Get(s.networkDropTime))},
    };
    for (const auto &v : values)
        v.label->setText(v.text);
    // Divides kilobytes by 1024 and shows one decimal: 2048 becomes "2.0".
    const auto mb = [&](const Stats::UInt &kb) { return fixed(Stats::Get(kb) / 1024.0, 1); };
    const struct
    {
        Label *label;
        QString text;
    } captions[] = {
        {w->m_lblSourceD, QStringLiteral("SourceD: %1").arg(Stats::Get(s.sourceDrops))},
        {w->m_lblQSizeAll, QStringLiteral("QSizeAll: %1").arg(total)},
        {w->m_lblMemAlloc, QStringLiteral("Mem-alloc: %1M").arg(mb(s.memoryAllocated))},
        {w->m_lblMemUsage, QStringLiteral("Mem-usage: %1M/%2M").arg(mb(s.memoryUsageFirst), mb(s.memoryUsageSecond))},
    };
    for (const auto &c : captions)
        c.label->setText(c.text);
}

void MainDialogCommander::onWriteStatsToLogCmd(Command *)
{
    m_statistics.WriteToLog();
}

void MainDialogStatistics::WriteToLog() const
{
    // The totals of the last refresh: nothing is recomputed here.
    const Stats &s = m_record;
    // The 32-bit figures match %d. The scaled values are converted to float and printed with %f.
    DebugLog("  Fps: %d; Bdw: %d", Stats::Get(s.frameRate), Stats::Get(s.bandwidth));
    DebugLog("  CamDrop: %d; CamDropLimit: %d; CamQsize: %d; SourceDrop: %d ", Stats::Get(s.cameraDrops),
             Stats::Get(s.cameraDropLimit), Stats::Get(s.cameraQueue), Stats::Get(s.sourceDrops));
    DebugLog("  3dAsync: %.2f; 3dDropCam: %d; 3dDropDesk: %d; 3dCamQsize: %d; 3dDeskQsize: %d",
             float(Stats::Get(s.compositorAsync) / 1000.0), Stats::Get(s.compositorCameraDrops),
             Stats::Get(s.compositorDesktopDrops), Stats::Get(s.compositorCameraQueue),
             Stats::Get(s.compositorDesktopQueue));
    DebugLog("  VEncoderQsize: %d; AEncoderQsize: %d; ProcessorQsize: %d", Stats::Get(s.videoEncoderQueue),
             Stats::Get(s.audioEncoderQueue), Stats::Get(s.processorQueue));
    DebugLog("  VsyncQsize: %d; AsyncQsize: %d; VsyncIntQsize: %d; AsyncIntQsize: %d; AudioQsize: %d",
             Stats::Get(s.muxerVideoTotal), Stats::Get(s.muxerAudioTotal), Stats::Get(s.internalVideoTotal),
             Stats::Get(s.internalAudioTotal), Stats::Get(s.audioGrabberQueue));
    DebugLog("  Time:  %d; FpsB:  %.4f; Frame: %d; DataSize: %d%s", Stats::Get(s.time),
             Stats::Get(s.broadcastFps1000) / 1000.0, Stats::Get(s.frameCount), Stats::Get(s.dataSize),
             UnitText(Stats::Get(s.sizeUnit)));
    DebugLog("  NetworkDrop: video %d; audio %d; time %d ms", Stats::Get(s.networkDropsVideo),
             Stats::Get(s.networkDropsAudio), Stats::Get(s.networkDropTime));
    DebugLog("  Memory: Alloc %.2f; Usage %.2f/%.2f", float(Stats::Get(s.memoryAllocated) / 1024.0),
             float(Stats::Get(s.memoryUsageFirst) / 1024.0), float(Stats::Get(s.memoryUsageSecond) / 1024.0));
}

void MainDialogCommander::onDisplayDebugStatsCmd(Command *cmd)
{
    // Shows or hides the window as the command asks; without a window the command is ignored.
    if (m_debugStatsWindow)
        m_debugStatsWindow->setVisible(static_cast<DisplayDebugStatsCmd *>(cmd)->m_show);
}

// --- Progress in the waiting window (main thread).

void MainDialogCommander::onShowProgressCmd(Command *cmd)
{
    const auto *c = static_cast<ShowProgressCmd *>(cmd);
    ShowProgress(c->m_percent, c->m_text);
}

void MainDialogCommander::onShowBackGroundProgressCmd(Command *cmd)
{
    ShowBackGroundProgress(static_cast<ShowBackGroundProgressCmd *>(cmd)->m_percent);
}

void MainDialogCommander::onSetProgressMaxCmd(Command *cmd)
{
    // A maximum below 1 becomes 1, so NextStep never divides by zero. The step count and the bar
    // start again from 0.
    m_progressMax = std::max(1, static_cast<SetProgressMaxCmd *>(cmd)->m_max);
    m_progressCount = 0;
    if (m_waitingWindow) {
        m_waitingWindow->progressBar->value = 0;
        m_waitingWindow->progressBar->repaint();
    }
}

namespace {

// The next step's percent of the maximum, and the count moves on.
int NextStep(int &count, int max)
{
    // The percent uses the count from before the increment. With max 4, successive calls give 0,
    // 25, 50, 75, then 100, and stay clamped at 100 after that.
    const int64_t percent = int64_t(count) * 100 / std::max(1, max);
    // The count stops at INT32_MAX instead of overflowing.
    if (count < INT32_MAX)
        ++count;
    return int(std::clamp<int64_t>(percent, 0, 100));
}

} // namespace

void MainDialogCommander::onShowInitializingProgressCmd(Command *cmd)
{
    ShowProgress(NextStep(m_progressCount, m_progressMax), static_cast<ShowInitializingProgressCmd *>(cmd)->m_text);
}

void MainDialogCommander::onShowStartingProgressCmd(Command *cmd)
{
    ShowProgress(NextStep(m_progressCount, m_progressMax), static_cast<ShowStartingProgressCmd *>(cmd)->m_text);
}

void MainDialogCommander::onShowStoppingProgressCmd(Command *cmd)
{
    ShowProgress(NextStep(m_progressCount, m_progressMax), static_cast<ShowStoppingProgressCmd *>(cmd)->m_text);
}

void MainDialogCommander::ShowProgress(int percent, QString text)
{
    if (!m_waitingWindow)
        return;
    // Painted at once: the start-up work that follows holds the event loop.
    m_waitingWindow->progressBar->value = percent;
    m_waitingWindow->progressBar->repaint();
    Label *step = m_waitingWindow->stepLabel;
    // The font is set again on every step before the text.
    step->setFont(ProgressFont());
    step->setText(text);
    step->repaint();
}

void MainDialogCommander::ShowBackGroundProgress(double percent)
{
    if (!m_waitingWindow)
        return;
    Label *label = m_waitingWindow->backgroundLabel;
    // Any negative percent hides the label.
    if (percent < 0.0) { // the end of a stop
        label->hide();
        return;
    }
    label->show();
    label->setFont(ProgressFont());
    // Example: 75 shows as "Processing 75.00%".
    label->setText(GlobalCommander::tr("Processing %1%").arg(percent, 0, 'f', 2));
    label->repaint();
}

// --- The blinking tray icon (main thread).

void MainDialogCommander::OnTimerEvent()
{
    // The first tick shows the "on" icon, and later ticks alternate between the two icons.
    const bool on = s_trayBlink;
    s_trayBlink = !on;
    if (m_mainWindow)
        m_mainWindow->setTrayIcon(on ? ":/res/transp/wrenmark-icon-mac-menubar-on.png"
                                     : ":/res/transp/wrenmark-icon-mac-menubar-off.png");
}
