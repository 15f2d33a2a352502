#pragma once
// The main window controller's statistics record and its tray-blinking
// timer.
//
// MainDialogStats holds the latest value of every pipeline measurement the
// controller shows in the debug statistics window and writes to the log.
// Pipeline threads (queue sizes of the thread wrappers, encoder bitrates)
// and the main thread write it while the main thread reads it, so every
// field is an atomic, stored and loaded relaxed: each value stands alone
// and no reader needs two of them to agree. Lock-free; no allocation.
//
// MainDialogStatistics is the controller's statistics state: the record,
// what each measurement command puts in it, the refresh of the debug
// statistics window and the log lines. The controller's handlers forward to
// it. Take runs on its command's sender's thread (a pipeline thread for the
// queue sizes and bitrates): relaxed stores only, no allocation, no lock,
// no widget. Refresh and WriteToLog run on the main thread.
//
// MainDialogCommanderTimer makes the tray icon blink while live: each tick
// of its Qt timer calls its owner's OnTimerEvent. Main thread only.

#include <QObject>

#include <atomic>
#include <cstdint>

class ControlBarSetInfoCmd;
class DebugStatsWindow;
class MainDialogCommander;
class NotifyAudioBitrateCmd;
class NotifyAudioEncoderQueueSizeCmd;
class NotifyAudioGrabberQueueSizeCmd;
class NotifyAudioVideoMuxerInternalQueueSizeCmd;
class NotifyAudioVideoMuxerQueueSizeCmd;
class NotifyCameraDropFramesCmd;
class NotifyEffectFrameDropCmd;
class NotifyEffectQueueSizeCmd;
class NotifyMemoryInfoCmd;
class NotifyMuxerInternetDropCmd;
class NotifyProcessorQueueSizeCmd;
class NotifyVideoBitrateCmd;
class NotifyVideoEncoderQueueSizeCmd;
class OutPutInfoCmd;
class QTimerEvent;

struct MainDialogStats
{
    using Int = std::atomic<int32_t>;
    using UInt = std::atomic<uint32_t>;
    using Real = std::atomic<double>;
    static constexpr int kSlots = 32; // one per quality profile
    static_assert(Int::is_always_lock_free && UInt::is_always_lock_free && Real::is_always_lock_free);

    static void Put(Int &field, int32_t v) { field.store(v, std::memory_order_relaxed); }
    static void Put(UInt &field, uint32_t v) { field.store(v, std::memory_order_relaxed); }
    static void Put(Real &field, double v) { field.store(v, std::memory_order_relaxed); }
    static int32_t Get(const Int &field) { return field.load(std::memory_order_relaxed); }
    static uint32_t Get(const UInt &field) { return field.load(std::memory_order_relaxed); }
    static double Get(const Real &field) { return field.load(std::memory_order_relaxed); }

    Int videoEncoderQueue{0};
    Int audioEncoderQueue{0};
    Int processorQueue{0};
    Int muxerVideoQueues[kSlots]{};
    Int muxerAudioQueues[kSlots]{};
    Int muxerVideoTotal{0};
    Int muxerAudioTotal{0};
    Int internalVideoQueues[kSlots]{};
    Int internalAudioQueues[kSlots]{};
    Int internalVideoTotal{0};
    Int internalAudioTotal{0};
    Int totalQueueSize{0};
    Int audioGrabberQueue{0};
    Int frameRate{0}; // as the control bar shows it
    Int bandwidth{0};
    Int cameraDrops{0};
    Int cameraDropLimit{0};
    Int cameraQueue{0};
    Int compositorAsync{0}; // nothing sets it; shown divided by 1000
    Int compositorCameraDrops{0};
    Int compositorDesktopDrops{0};
    Int compositorCameraQueue{0};
    Int compositorDesktopQueue{0};
    Int sourceDrops{0};
    Int broadcastFps1000{0};
    Int frameCount{0};
    Int dataSize{0};
    Int sizeUnit{0}; // 0 bytes, 1 KB, 2 MB
    Int time{0};     // ms, creation time of the last measured packet
    Int videoBitrate{0};
    Int audioBitrate{0};
    Real lastWindowUpdate{0.0}; // ms, GetSystemTimeMillisec of the last refresh
    Int networkDropsVideo{0};
    Int networkDropsAudio{0};
    Int networkDropTime{0}; // ms
    // The total queue size when the sources stopped during a stop; -1 while
    // live. Above 0 it drives the background progress.
    Real stopReferenceTotal{0.0};
    UInt memoryUsageFirst{0};  // KB in use
    UInt memoryUsageSecond{0}; // KB it is measured against
    UInt memoryAllocated{0};   // KB of packet buffers
};

// A double as a 32-bit integer, truncated toward zero: NaN is 0 and values
// beyond the range take its nearest end.
int32_t ClampToInt32(double v);
// The same into 0..4294967295.
uint32_t ClampToUInt32(double v);

class MainDialogStatistics
{
public:
    // One measurement into the record.
    void Take(const NotifyAudioVideoMuxerQueueSizeCmd &c);
    void Take(const NotifyAudioVideoMuxerInternalQueueSizeCmd &c);
    void Take(const NotifyVideoEncoderQueueSizeCmd &c);
    void Take(const NotifyAudioEncoderQueueSizeCmd &c);
    void Take(const NotifyProcessorQueueSizeCmd &c);
    void Take(const NotifyVideoBitrateCmd &c);
    void Take(const NotifyAudioBitrateCmd &c);
    void Take(const NotifyCameraDropFramesCmd &c);
    void Take(const NotifyEffectFrameDropCmd &c);
    void Take(const NotifyEffectQueueSizeCmd &c);
    void Take(const NotifyMuxerInternetDropCmd &c);
    void Take(const NotifyAudioGrabberQueueSizeCmd &c);
    void Take(const NotifyMemoryInfoCmd &c);
    void Take(const ControlBarSetInfoCmd &c); // the control bar's frame rate and bandwidth
    void Take(const OutPutInfoCmd &c);

    // Zeroes a broadcast's measurements at its start.
    void Reset();
    // While live there is no stop reference: no background progress.
    void ClearStopReference();
    // The sources stopped: the queues still held are the stop's 0 %.
    void TakeStopReference();
    // At most every 50 ms: the totals, the total queue size and the stop's
    // background progress to the root, and the figures into the window when
    // it is visible. Returns at once off the main thread.
    void Refresh(DebugStatsWindow *window);
    // The figures of the last refresh into the log.
    void WriteToLog() const;

    MainDialogStats &record() { return m_record; }

private:
    MainDialogStats m_record; // atomics, written from any thread
};

class MainDialogCommanderTimer : public QObject
{
public:
    explicit MainDialogCommanderTimer(MainDialogCommander *owner) : QObject(nullptr), m_owner(owner) {}
    ~MainDialogCommanderTimer() override;

    int m_timerId = 0;                     // of startTimer; 0 while none runs
    MainDialogCommander *m_owner = nullptr; // not owned

protected:
    void timerEvent(QTimerEvent *event) override;
};
