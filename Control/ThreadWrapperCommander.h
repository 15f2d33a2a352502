#pragma once
// ThreadWrapperCommander: moves packets from their senders' threads onto a
// thread of its own, with the pipeline's flow control.
//
// Role, by kind (written by the creating node after construction):
//   23 plain hand-over (the constructor's value), 24 in front of a
//   per-profile muxer and broadcast chain, 25 in front of a reporting video
//   encoder, 27 in front of an audio encoder, 28 in front of the processing
//   chain. All but 23 report their queue sizes; 25 and 28 drop queued video
//   on a memory-shortage alert; 24 marks packets the network writer skips.
// Pins: in 0 video, in 1 audio (the audio-encoder wrapper is wired on in 1
//   alone); out 0 / out 1 likewise. Other input pins are never served.
// Threads: the notification hooks run on each sender's thread (bookkeeping,
//   stuck detection, memory drops, marking, the start/stop wait); the
//   wrapper's thread merges pins 0 and 1 oldest first and passes packets on
//   without holding any lock of its own; command handlers run on their
//   sender's thread. Per packet, a sender and the wrapper's thread share no
//   lock: the sender pushes onto the queue's lock-free intake and only the
//   wrapper's thread (or a walker that marks or drops) takes the queue lock.
// Locks, in this order: m_passLock (serialises senders while a start or stop
//   is in flight), the node lock (the merge and the wrapper thread's state;
//   per packet only the wrapper's thread takes it), m_sendLock (the senders'
//   bookkeeping and the copies of the pin queues), then the queue locks
//   (audio before video) during marking. m_flightMutex is a leaf: it guards
//   the set of start/stop packets in flight.
// Start and stop: a sender of a start or stop packet waits until the
//   wrapper's thread has passed that very packet on, at most the start/stop
//   time-out; then the root executes ForceResetCommanderOnStuckCmd and the
//   sender waits once more, as long again, before it gives up and posts
//   BroadcastErrorNotifyCmd. Once the program quits, the first wait ends by
//   the quit's stop deadline and the second by its drain deadline
//   (SetQuitDeadlines), whatever the time-out.
// Ownership: packets queued or pending belong to the wrapper until passed on;
//   the destructor deletes what is left.

#include "Control/Command.h"
#include "Control/CommandTarget.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class Packet;
class PacketQueue;

// The global settings the wrapper reads at the first start packet of each
// broadcast, with the defaults that apply when the key is missing.
struct ThreadWrapperSettings
{
    int tcpTimeOutMs = 20000;            // tcp_time_out; stuck limit = 10 times
    int startStopTimeOutMs = 300000;     // start_stop_time_out
    bool displayDebugInfo = false;       // display_debug_info
    bool antilagUse = true;              // antilag_use
    int muxerQueueSizeMax = 300;         // muxer_queue_size_max
    int muxerQueueSizeDrop = 60;         // muxer_queue_size_drop
    int muxerQueueSizeErrorPercent = 30; // muxer_queue_size_error_percent
};

class ThreadWrapperCommander : public CommandTarget
{
public:
    ThreadWrapperCommander(CommandTarget *parent, const char *name);
    // Stops the thread first, then deletes every packet queued or pending.
    ~ThreadWrapperCommander() override;

    // Ids 3, 10, 52 with the enter/leave lines; 119 and 170 without; the
    // rest is ignored (the wrapper has no children).
    void execCommand(Command *cmd) override;
    // Packets only arrive through the queues; one that comes here is deleted.
    void ReceivePacket(Packet *packet, int inPin) override;
    void ReceivePacketNotification(Packet *packet, int inPin) override;
    void ReceivePacketPostNotification(int inPin) override;
    int ThreadFunction() override;

    // Sender's thread, first start packet: reads the settings, resets the
    // broadcast state.
    void StartBroadcast(Packet *startPacket);
    // Wrapper's thread, last stop packet: deletes the media still waiting
    // (queued or pending), so none leaks into the next broadcast; command
    // packets behind the stop (end of audio) still go through.
    void StopBroadcast();
    void ProcessCommandPacket(Packet *packet, bool fromPin1);
    // The merge; sizes are added to pin0Size/pin1Size. Takes the node lock.
    Packet *GetPacketFromQ(bool &fromPin1, int &pin1Size, int &pin0Size);
    void QueueSizeNotification(int pin0Size, int pin1Size);
    void QueueSizeDisplayDebugInfo(int packetType, int totalSize);
    void CheckMuxerQueue(PacketQueue *audio, PacketQueue *video);
    // Packets not marked to be skipped; the caller holds the queue's lock.
    static int QueueCalcInternetMarketPacket(PacketQueue *queue);
    void MuxerQueueDropFrames(PacketQueue *audio, PacketQueue *video);

    void SetWrapperId(int id) { m_wrapperId = id; }
    int WrapperId() const { return m_wrapperId; }

    // Where the settings come from (the settings store, from above the
    // framework); without a reader the defaults apply. Any thread.
    static void SetSettingsReader(std::function<ThreadWrapperSettings()> reader);
    // The display name of a quality level for the log lines; without one the
    // level's number is printed.
    static void SetLevelNameFunction(std::function<QString(int)> name);

    // Statistics, for the statistics window and tests. Any thread.
    int MarkedVideoTotal();
    int MarkedAudioTotal();
    double MarkedDuration();
    double SmoothedMarkedPercentage();

private:
    struct InFlight
    {
        const Packet *packet;
        uint64_t seq;
    };

    // Refreshes m_pinQueue from the in-pin records.
    void IncomingConnectionsChanged() override;
    // The queue of input pin 0 or 1, by pin number; null when not wired.
    // Caller holds m_sendLock.
    PacketQueue *queueOfPin(int pin);
    void MediaNotification(Packet *packet, int inPin);
    void StuckDetection(int inPin, int sizeBefore);
    int StuckErrorCode() const;
    void PassCommandPacket(Packet *packet, bool fromPin1, bool signal);
    void WaitForPass(const InFlight &mine);
    bool WaitPassed(std::unique_lock<std::mutex> &lk, const InFlight &mine, int ms, int (*quitLeft)());
    bool InFlightLocked(const InFlight &mine) const;
    QString LevelName(int level) const;
    // Sender-side reports follow the pin-1 queue for the audio-encoder
    // wrapper, which is wired on pin 1 alone; pin 0's for the others.
    int ReportedSize(int pin0Size, int pin1Size) const;

    Mutex m_passLock;
    Mutex m_sendLock;
    PacketQueue *m_pinQueue[2] = {nullptr, nullptr};    // guarded by m_sendLock; the first records of pins 0, 1
    int32_t m_videoPacketsReceived = 0;                 // guarded by m_sendLock
    int32_t m_lastPinSize[2] = {0, 0};                  // guarded by m_sendLock
    double m_lastProgressTime;                          // guarded by m_sendLock
    double m_stuckLimit = 30000.0;                      // guarded by m_sendLock
    std::atomic<int32_t> m_startStopTimeOut{60000};     // atomic
    int32_t m_notificationCounter = 0;                  // guarded by m_sendLock
    int32_t m_deliveryCounter = 0;                      // guarded by the node lock
    int32_t m_wrapperId = -1;                           // set before initialize
    std::atomic<bool> m_debugInfo{false};               // atomic
    int32_t m_lastShown[4] = {-1, -1, -1, -1};          // guarded by the node lock; kinds 25, 27, 24, 28
    std::atomic<int32_t> m_memoryShortageLevel{0};      // atomic
    bool m_antilag = true;                              // guarded by m_sendLock
    int32_t m_muxerLimit = 900;                         // guarded by m_sendLock
    int32_t m_muxerDrop = 30;                           // guarded by m_sendLock
    int32_t m_muxerErrorPercent = 30;                   // guarded by m_sendLock
    int32_t m_markedVideoTotal = 0;                     // guarded by m_sendLock
    int32_t m_markedAudioTotal = 0;                     // guarded by m_sendLock
    double m_markedDuration = 0.0;                      // guarded by m_sendLock
    int32_t m_lastSampleVideoCount = -1;                // guarded by m_sendLock
    int32_t m_lastSampleMarkedTotal = -1;               // guarded by m_sendLock
    double m_lastSampleTime = -1.0;                     // guarded by m_sendLock
    double m_smoothedMarkedPercentage = 0.0;            // guarded by m_sendLock
    std::atomic<int> m_profile{10};                     // atomic; the custom level until a start
    Packet *m_pendingPin1 = nullptr; // guarded by the node lock
    Packet *m_pendingPin0 = nullptr; // guarded by the node lock

    std::mutex m_flightMutex;
    std::condition_variable m_flightCv;
    std::vector<InFlight> m_inFlight; // guarded by m_flightMutex
    uint64_t m_flightSeq = 0;         // guarded by m_flightMutex
    std::atomic<int> m_inFlightCount{0};
};

// ---- Commands of the thread wrapper ----

// Executed through the root by a wrapper that finds its stage stuck or whose
// start/stop wait timed out, on that thread. Handled by the RTMP writer
// (closes its socket so a blocked send ends); the wrapper and the muxer
// ignore it.
class ForceResetCommanderOnStuckCmd : public Command
{
public:
    QUILLON_COMMAND_TYPE(ForceResetCommanderOnStuckCmd)
};

// Kind-24 wrapper, synchronously through the root; handled by the measure
// node and the statistics window.
class NotifyAudioVideoMuxerQueueSizeCmd : public Command
{
public:
    NotifyAudioVideoMuxerQueueSizeCmd(int32_t video = 0, int32_t audio = 0, int32_t profile = 10)
        : m_videoQueueSize(video), m_audioQueueSize(audio), m_profile(profile)
    {
    }
    QUILLON_COMMAND_TYPE(NotifyAudioVideoMuxerQueueSizeCmd)
    int32_t m_videoQueueSize;
    int32_t m_audioQueueSize;
    int32_t m_profile; // settings::SettingsLevelType
};

// Kind-25 wrapper, synchronously through the root.
class NotifyVideoEncoderQueueSizeCmd : public Command
{
public:
    explicit NotifyVideoEncoderQueueSizeCmd(int32_t size = 0) : m_queueSize(size) {}
    QUILLON_COMMAND_TYPE(NotifyVideoEncoderQueueSizeCmd)
    int32_t m_queueSize;
};

// Kind-27 wrapper, synchronously through the root.
class NotifyAudioEncoderQueueSizeCmd : public Command
{
public:
    explicit NotifyAudioEncoderQueueSizeCmd(int32_t size = 0) : m_queueSize(size) {}
    QUILLON_COMMAND_TYPE(NotifyAudioEncoderQueueSizeCmd)
    int32_t m_queueSize;
};

// Kind-28 wrapper, synchronously through the root.
class NotifyProcessorQueueSizeCmd : public Command
{
public:
    explicit NotifyProcessorQueueSizeCmd(int32_t size = 0) : m_queueSize(size) {}
    QUILLON_COMMAND_TYPE(NotifyProcessorQueueSizeCmd)
    int32_t m_queueSize;
};

// Posted to the main thread by a kind-24 wrapper after each cut.
class NotifyMuxerInternetDropCmd : public Command
{
public:
    NotifyMuxerInternetDropCmd(int32_t video = 0, int32_t audio = 0, double durationMs = 0.0, double percent = 0.0)
        : m_markedVideoTotal(video), m_markedAudioTotal(audio), m_markedDurationMs(durationMs),
          m_smoothedMarkedPercentage(percent)
    {
    }
    QUILLON_COMMAND_TYPE(NotifyMuxerInternetDropCmd)
    int32_t m_markedVideoTotal;
    int32_t m_markedAudioTotal;
    double m_markedDurationMs;
    double m_smoothedMarkedPercentage;
};
