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
// MainDialogCommanderTimer makes the tray icon blink while live: each tick
// of its Qt timer calls its owner's OnTimerEvent. Main thread only.

#include <QObject>

#include <atomic>
#include <cstdint>

class MainDialogCommander;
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
