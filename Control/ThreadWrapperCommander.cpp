/*
 * Moves packets from their senders' threads onto the wrapper's own thread and applies flow control
 * along the way. On each sender's thread, the notification hooks do several jobs. They count
 * packets, spot a stage that stopped taking packets, and drop queued video on a memory alert. They
 * report queue sizes and, for the muxer kind, mark packets the network writer skips. A start or
 * stop packet is recorded in m_inFlight, and its sender then blocks in
 * ReceivePacketPostNotification until the wrapper's thread passes that very packet on. That
 * thread's loop merges pins 0 and 1 oldest first in GetPacketFromQ, and PassCommandPacket removes
 * the record and wakes the waiting sender through m_flightCv.
 */
#include "Control/ThreadWrapperCommander.h"

#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/MemoryCommands.h"
#include "Control/commands/PreviewCommands.h"
#include "Control/DebugLog.h"
#include "Control/Packet.h"
#include "Control/PacketQueue.h"
#include "Control/RootTarget.h"
#include "Control/SystemTime.h"
#include "Control/VideoFrame.h"

#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cstdint>

namespace {

// The stuck limit is this factor times tcpTimeOutMs; with the default 20000 ms, a stage must show
// no progress for 200000 ms before a reset.
constexpr int kStuckLimitFactor = 10;
// Spacing of the marked-percentage samples, in the units of the packets' creation times.
constexpr double kStatisticsSampleMs = 5000.0;
// How often a start/stop sender's wait looks whether the program quits.
constexpr int kQuitLookMs = 100;

// A function-local static, so the lock is built on first use from whichever thread gets there
// first, whatever the order of static initialisation.
Mutex &SettingsLock()
{
    static Mutex lock;
    return lock;
}

std::function<ThreadWrapperSettings()> &SettingsReader() // guarded by SettingsLock()
{
    static std::function<ThreadWrapperSettings()> reader;
    return reader;
}

std::function<QString(int)> &LevelNameFn() // guarded by SettingsLock()
{
    static std::function<QString(int)> fn;
    return fn;
}

// The start or stop packet this thread has just queued to a wrapper, handed
// from the notification hook to the post-notification hook of one SendPacket.
struct PendingCommand
{
    const ThreadWrapperCommander *wrapper = nullptr;
    const Packet *packet = nullptr;
    uint64_t seq = 0;
};
// Both hooks of one SendPacket run on the same sender thread, so a thread_local hands the record
// from one to the other without a lock; the wrapper field lets the post hook ignore calls meant
// for another wrapper.
thread_local PendingCommand t_pendingCommand;

} // namespace

ThreadWrapperCommander::ThreadWrapperCommander(CommandTarget *parent, const char *name)
    : CommandTarget(parent, name, true), m_lastProgressTime(GetSystemTimeMillisec())
{
    DebugLog("Creating ThreadWrapperCommander");
    setKind(node_kind::ThreadWrapperPlain);
    DebugLog("Creating ThreadWrapperCommander Done");
}

ThreadWrapperCommander::~ThreadWrapperCommander()
{
    // The thread is stopped before its pending packets are deleted, so its loop can no longer be
    // using m_pendingPin0 or m_pendingPin1 while they go.
    WaitForThreadBeforeDestruction();
    MutexLocker locker(nodeLock());
    delete m_pendingPin0;
    delete m_pendingPin1;
    m_pendingPin0 = m_pendingPin1 = nullptr;
    freeIncomingConnections();
}

void ThreadWrapperCommander::SetSettingsReader(std::function<ThreadWrapperSettings()> reader)
{
    MutexLocker locker(SettingsLock());
    SettingsReader() = std::move(reader);
}

void ThreadWrapperCommander::SetLevelNameFunction(std::function<QString(int)> name)
{
    MutexLocker locker(SettingsLock());
    LevelNameFn() = std::move(name);
}

QString ThreadWrapperCommander::LevelName(int level) const
{
    std::function<QString(int)> fn;
    {
        MutexLocker locker(SettingsLock());
        // The function is copied under the lock and called outside it, so a slow name function
        // never holds SettingsLock; with none set, level 10 prints as "10".
        fn = LevelNameFn();
    }
    return fn ? fn(level) : QString::number(level);
}

void ThreadWrapperCommander::execCommand(Command *cmd)
{
    if (!cmd)
        return;
    switch (cmd->type()) {
    case cmd_id::StartBroadcastBeginCmd: {
        ExecCommandLogScope scope(this, cmd);
        DebugLog("ThreadWrapperCommander::onStartBroadcastBeginCmd");
        MutexLocker locker(m_sendLock);
        // With the counter back at 0, the first media packet of the new broadcast reports the
        // queue sizes at once (the counter is checked modulo 5).
        m_notificationCounter = 0;
        break;
    }
    case cmd_id::StopBroadcastFinishedCmd: {
        ExecCommandLogScope scope(this, cmd);
        DebugLog("ThreadWrapperCommander::onStopBroadcastFinishedCmd");
        break;
    }
    case cmd_id::ForceResetCommanderOnStuckCmd: {
        ExecCommandLogScope scope(this, cmd); // the stage behind answers it, not the wrapper
        break;
    }
    case cmd_id::MemoryShortageAlertCmd:
        // Only stored here; the next media notification takes it with exchange(0) and drops queued
        // video then, on that sender's thread.
        m_memoryShortageLevel.store(static_cast<MemoryShortageAlertCmd *>(cmd)->m_level);
        break;
    case cmd_id::DisplayDebugInfoCmd:
        m_debugInfo.store(static_cast<DisplayDebugInfoCmd *>(cmd)->m_on);
        break;
    default:
        break;
    }
}

void ThreadWrapperCommander::ReceivePacket(Packet *packet, int)
{
    delete packet;
}

void ThreadWrapperCommander::IncomingConnectionsChanged()
{
    // Under the node lock; the senders read the copies under m_sendLock.
    MutexLocker locker(m_sendLock);
    m_pinQueue[0] = m_pinQueue[1] = nullptr;
    for (size_t i = 0; i < inPinCount() && i < 2; ++i) {
        const IncomingPinConnection &c = inPinAt(i);
        // Only the first two records are looked at, and the first record found for a pin wins;
        // later duplicates for the same pin are ignored.
        if ((c.pin == 0 || c.pin == 1) && !m_pinQueue[c.pin])
            m_pinQueue[c.pin] = c.queue.get();
    }
}

PacketQueue *ThreadWrapperCommander::queueOfPin(int pin)
{
    // Any pin other than 0 or 1 gives null, so callers treat it as an empty queue.
    return pin == 0 || pin == 1 ? m_pinQueue[pin] : nullptr;
}

int ThreadWrapperCommander::ReportedSize(int pin0Size, int pin1Size) const
{
    return kind() == node_kind::ThreadWrapperAudioEncoder ? pin1Size : pin0Size;
}

// ---------------------------------------------------------------- sender side

void ThreadWrapperCommander::ReceivePacketNotification(Packet *packet, int inPin)
{
    if (!packet) {
        DebugLog("ThreadWrapperCommander::ReceivePacketNotification Bad situation. Empty packet");
        return;
    }
    if (packet->GetType() != Packet::PAK_COMMAND) {
        MediaNotification(packet, inPin);
        return;
    }
    const int code = CommandPacket::CodeOf(packet);
    if (code == CMD_START || code == CMD_STOP) {
        {
            std::lock_guard<std::mutex> g(m_flightMutex);
            // The sequence number keeps each record unique even if a later packet reuses the same
            // address; the waiter and PassCommandPacket match on both fields.
            t_pendingCommand = {this, packet, ++m_flightSeq};
            m_inFlight.push_back({packet, m_flightSeq});
            // The atomic count lets MediaNotification see an in-flight start or stop with one
            // load, without taking m_flightMutex on every packet.
            m_inFlightCount.fetch_add(1);
        }
        // Settings are read and the broadcast state is reset only when CountStart() returns 0; a
        // stop packet is only recorded here.
        if (code == CMD_START && CountStart() == 0)
            StartBroadcast(packet);
    } else if (code == CMD_TICK) {
        DebugLog("ThreadWrapperCommander:: Get Frame receive (IT is Impossible), FIX ME!!");
    }
}

void ThreadWrapperCommander::StartBroadcast(Packet *startPacket)
{
    // A null start packet falls back to profile 10, the same value m_profile holds before any
    // start.
    const int profile = startPacket ? startPacket->GetProfile() : 10;
    DebugLog("ThreadWrapperCommander::(%s)StartBroadcast Level(%s)", name(), LevelName(profile));

    ThreadWrapperSettings s;
    {
        std::function<ThreadWrapperSettings()> reader;
        {
            MutexLocker locker(SettingsLock());
            // The reader is copied under the lock and called outside it, so a reader that blocks
            // never holds SettingsLock; without a reader, the ThreadWrapperSettings defaults stay.
            reader = SettingsReader();
        }
        if (reader)
            s = reader();
    }

    {
        // m_lastShown belongs to the wrapper's thread under the node lock, so it is reset under
        // that lock. It is released before m_sendLock is taken, so the two locks are never held
        // together here.
        MutexLocker locker(nodeLock());
        std::fill(std::begin(m_lastShown), std::end(m_lastShown), -1);
    }
    MutexLocker locker(m_sendLock);
    m_profile.store(profile);
    m_lastPinSize[0] = m_lastPinSize[1] = 0;
    m_lastProgressTime = GetSystemTimeMillisec();
    // With the default tcpTimeOutMs of 20000, this gives 10 × 20000 = 200000 ms.
    m_stuckLimit = double(kStuckLimitFactor) * double(s.tcpTimeOutMs);
    m_startStopTimeOut.store(s.startStopTimeOutMs);
    m_debugInfo.store(s.displayDebugInfo);
    DebugLog("ThreadWrapperCommander: Time out %.3f accept", m_stuckLimit);
    m_antilag = s.antilagUse;
    m_muxerLimit = s.muxerQueueSizeMax;
    m_muxerDrop = s.muxerQueueSizeDrop;
    m_muxerErrorPercent = s.muxerQueueSizeErrorPercent;
    DebugLog("ThreadWrapperCommander: Muxer (internet) queue limit size(%d) drop(%d) ErrorPrc(%d)", m_muxerLimit,
             m_muxerDrop, m_muxerErrorPercent);
    m_markedVideoTotal = m_markedAudioTotal = 0;
    m_markedDuration = 0.0;
    // A value of -1 means no sample yet, so the next statistics pass only stores a baseline and
    // computes no percentage.
    m_lastSampleVideoCount = m_lastSampleMarkedTotal = -1;
    m_lastSampleTime = -1.0;
    m_smoothedMarkedPercentage = 0.0;
    m_videoPacketsReceived = 0;
}

// Per-packet path on the sender's thread: allocates nothing unless it
// reports, takes the pass lock only while a start or stop is in flight, and
// shares no lock with the wrapper's thread but the queue's own.
void ThreadWrapperCommander::MediaNotification(Packet *packet, int inPin)
{
    // Read once, so the same value decides both the lock and the unlock; a count that changes
    // during the call cannot unbalance m_passLock.
    const bool serialise = m_inFlightCount.load() > 0;
    if (serialise)
        m_passLock.lock();
    {
        MutexLocker locker(m_sendLock);
        if (packet->GetType() == Packet::PAK_VIDEO)
            ++m_videoPacketsReceived;
        PacketQueue *q0 = queueOfPin(0);
        PacketQueue *q1 = queueOfPin(1);
        int size0 = q0 ? q0->Size() : 0;
        int size1 = q1 ? q1->Size() : 0;

        // Memory shortage: drop queued video once, at the next media packet.
        const int level = m_memoryShortageLevel.exchange(0);
        if (level > 0 &&
            (kind() == node_kind::ThreadWrapperProcessor || kind() == node_kind::ThreadWrapperVideoEncoder)) {
            // For example, level 3 with 250 queued gives 3*10*250/100 = 75 packets dropped;
            // integer division makes small queues drop nothing.
            const int n = level * 10 * size0 / 100;
            DebugLog("ThreadWrapperCommander(%s): Drop %d video %d main frame", name(), n, 0);
            if (n > 0 && q0) {
                q0->EraseRandom(n);
                size0 = q0->Size();
            }
        }

        // Only the packet's own pin's size is passed; a pin other than 0 or 1 passes 0 and can
        // never count as progress.
        StuckDetection(inPin, inPin == 1 ? size1 : (inPin == 0 ? size0 : 0));

        // Every fifth notification reports. The sizes were read before this packet joined its
        // queue, so its pin gets +1.
        if (m_notificationCounter % 5 == 0)
            QueueSizeNotification(size0 + (inPin == 0 ? 1 : 0), size1 + (inPin == 1 ? 1 : 0));

        if (kind() == node_kind::ThreadWrapperMuxer && m_antilag) {
            // Pin 1 carries audio and pin 0 carries video, hence the order of the arguments.
            CheckMuxerQueue(q1, q0);
            // Statistics sample.
            const double t = packet->GetCreationTime();
            if (m_lastSampleTime < 0.0 || t > m_lastSampleTime + kStatisticsSampleMs) {
                // The percentage is computed only when video has arrived since the last sample,
                // which also keeps the divisor above zero.
                if (m_lastSampleTime >= 0.0 && m_videoPacketsReceived > m_lastSampleVideoCount) {
                    // For example, 50 newly marked out of 500 new video packets gives 10%;
                    // starting from 0, the smoothed value becomes 0.08*10 = 0.8.
                    const double pct = double(m_markedVideoTotal - m_lastSampleMarkedTotal) * 100.0 /
                                       double(m_videoPacketsReceived - m_lastSampleVideoCount);
                    m_smoothedMarkedPercentage = 0.92 * m_smoothedMarkedPercentage + 0.08 * pct;
                }
                m_lastSampleVideoCount = m_videoPacketsReceived;
                m_lastSampleMarkedTotal = m_markedVideoTotal;
                m_lastSampleTime = t;
            }
        }
        ++m_notificationCounter;
    }
    if (serialise)
        m_passLock.unlock();
}

int ThreadWrapperCommander::StuckErrorCode() const
{
    switch (kind()) {
    case node_kind::ThreadWrapperVideoEncoder:
        return BEC_STUCK_VIDEO_ENCODER;
    case node_kind::ThreadWrapperAudioEncoder:
        return BEC_STUCK_AUDIO_ENCODER;
    default:
        return BEC_STUCK_THREAD;
    }
}

// Caller holds m_sendLock. sizeBefore: the pin's queue before this packet.
void ThreadWrapperCommander::StuckDetection(int inPin, int sizeBefore)
{
    const double now = GetSystemTimeMillisec();
    if (inPin == 0 || inPin == 1) {
        // Progress means the queue size differs from what the previous packet left behind. If the
        // last packet saw 4, then 5 is stored; seeing 5 now means the wrapper took nothing, while
        // seeing 3 means it did.
        const int previous = m_lastPinSize[inPin];
        m_lastPinSize[inPin] = sizeBefore + 1;
        if (sizeBefore != previous) {
            m_lastProgressTime = now;
            return;
        }
    }
    // A reset fires only after m_stuckLimit ms with no progress. Restarting the timer afterwards
    // allows at most one reset per window.
    const double elapsed = now - m_lastProgressTime;
    if (elapsed <= m_stuckLimit)
        return;
    DebugLog("ThreadWrapperCommander(%s): thread stuck %.3f ms timeout (Sending De freeze)", name(), elapsed);
    ForceResetCommanderOnStuckCmd reset;
    ExecuteThroughRoot(&reset);
    m_lastProgressTime = now;
    // A stuck muxer wrapper only triggers the reset; the other kinds also post an error to the
    // main thread.
    if (kind() != node_kind::ThreadWrapperMuxer)
        PostCommandToMainThread(new BroadcastErrorNotifyCmd(StuckErrorCode()));
}

void ThreadWrapperCommander::QueueSizeNotification(int pin0Size, int pin1Size)
{
    // The plain kind and any unknown kind report nothing; the audio encoder reports the pin-1 size
    // through ReportedSize.
    switch (kind()) {
    case node_kind::ThreadWrapperMuxer: {
        NotifyAudioVideoMuxerQueueSizeCmd cmd(pin0Size, pin1Size, m_profile.load());
        ExecuteThroughRoot(&cmd);
        break;
    }
    case node_kind::ThreadWrapperVideoEncoder: {
        NotifyVideoEncoderQueueSizeCmd cmd(pin0Size);
        ExecuteThroughRoot(&cmd);
        break;
    }
    case node_kind::ThreadWrapperAudioEncoder: {
        NotifyAudioEncoderQueueSizeCmd cmd(ReportedSize(pin0Size, pin1Size));
        ExecuteThroughRoot(&cmd);
        break;
    }
    case node_kind::ThreadWrapperProcessor: {
        NotifyProcessorQueueSizeCmd cmd(pin0Size);
        ExecuteThroughRoot(&cmd);
        break;
    }
    default:
        break;
    }
}

// Wrapper's thread, under the node lock.
void ThreadWrapperCommander::QueueSizeDisplayDebugInfo(int packetType, int totalSize)
{
    // Each kind has its own slot and line. The muxer and the audio encoder redraw every fifth
    // delivery, while the video encoder and the processor redraw only on sync-source packets. A
    // slot redraws only when its total has changed.
    if (!m_debugInfo.load())
        return;
    int slot = -1;
    int line = 0;
    const char *text = nullptr;
    switch (kind()) {
    case node_kind::ThreadWrapperMuxer:
        if (m_deliveryCounter % 5 == 0)
            slot = 2, line = 5, text = "Audio-Video muxer queue: %1";
        break;
    case node_kind::ThreadWrapperVideoEncoder:
        if (packetType == Packet::PAK_SYNC_SOURCE)
            slot = 0, line = 2, text = "H264 encoder queue: %1";
        break;
    case node_kind::ThreadWrapperAudioEncoder:
        if (m_deliveryCounter % 5 == 0)
            slot = 1, line = 4, text = "MP3 encoder queue: %1";
        break;
    case node_kind::ThreadWrapperProcessor:
        if (packetType == Packet::PAK_SYNC_SOURCE)
            slot = 3, line = 7, text = "Processor queue: %1";
        break;
    default:
        break;
    }
    if (slot < 0 || m_lastShown[slot] == totalSize)
        return;
    m_lastShown[slot] = totalSize;
    DisplayTextCmd cmd(QString::fromLatin1(text).arg(totalSize), line, 0xff000000u, 0xffffffffu);
    ExecuteThroughRoot(&cmd);
}

int ThreadWrapperCommander::QueueCalcInternetMarketPacket(PacketQueue *queue)
{
    // Walks the raw list, which is why the caller must hold the queue's lock; a null queue counts
    // as 0.
    if (!queue)
        return 0;
    int n = 0;
    for (Packet *p : queue->GetPacketQueueUnsafe())
        n += p->InternetWriteSkip() ? 0 : 1;
    return n;
}

// Caller holds m_sendLock.
void ThreadWrapperCommander::CheckMuxerQueue(PacketQueue *audio, PacketQueue *video)
{
    const int audioSize = audio ? audio->Size() : 0;
    const int videoSize = video ? video->Size() : 0;
    // The cheap size check comes first, so queue locks are taken only when one of the queues is
    // over the limit.
    if (audioSize <= m_muxerLimit && videoSize <= m_muxerLimit)
        return;
    // Audio is locked before video, following the wrapper's lock order, and the locks are released
    // in reverse.
    if (audio)
        audio->Lock();
    if (video)
        video->Lock();
    const int unmarkedAudio = QueueCalcInternetMarketPacket(audio);
    const int unmarkedVideo = QueueCalcInternetMarketPacket(video);
    // A cut happens only when both unmarked counts exceed the limit. With no audio queue, the
    // unmarked audio count is 0, so no cut is ever made.
    if (video && unmarkedAudio > m_muxerLimit && unmarkedVideo > m_muxerLimit)
        MuxerQueueDropFrames(audio, video);
    if (video)
        video->Unlock();
    if (audio)
        audio->Unlock();
}

static bool IsKeyFrame(const Packet *p)
{
    if (p->GetType() != Packet::PAK_VIDEO)
        return false;
    const auto *v = static_cast<const VideoFrame *>(p);
    return v->m_format == VideoFrame::H264VSOFTS && v->m_key_frame;
}

// Caller holds m_sendLock and both queue locks (audio may be null).
void ThreadWrapperCommander::MuxerQueueDropFrames(PacketQueue *audio, PacketQueue *video)
{
    auto &vq = video->GetPacketQueueUnsafe();
    // The cut starts at the first video packet not yet marked, so repeated cuts move forward
    // through the queue.
    auto start = std::find_if(vq.begin(), vq.end(), [](Packet *p) { return !p->InternetWriteSkip(); });
    if (start == vq.end()) {
        DebugLog("ThreadWrapperCommander: Muxer drop fail: No keyframe found (It is strange)");
        return;
    }
    auto end = vq.end();
    int number = 0;
    // Each key frame after the start becomes the new end, and the scan stops at the first one at
    // least m_muxerDrop packets in. For example, with a drop of 60 and key frames at 30 and 90
    // packets in, the end lands on the one at 90.
    for (auto it = std::next(start); it != vq.end(); ++it) {
        ++number;
        if (!IsKeyFrame(*it))
            continue;
        end = it;
        if (number >= m_muxerDrop)
            break;
    }
    if (end == vq.end())
        return; // no key frame after the start: nothing can resume cleanly

    int videoCount = 0;
    const double first = (*start)->GetCreationTime();
    double last = first;
    // The range is half-open, so the key frame at the end is not marked and the writer resumes on
    // it. In the example above, 90 packets are marked.
    for (auto it = start; it != end; ++it) {
        (*it)->SetInternetWriteSkip(true);
        last = (*it)->GetCreationTime();
        ++videoCount;
    }
    int audioCount = 0;
    if (audio) {
        for (Packet *p : audio->GetPacketQueueUnsafe()) {
            const double t = p->GetCreationTime();
            // Audio is marked by creation time, inside the span of the marked video.
            if (t >= first && t <= last) {
                p->SetInternetWriteSkip(true);
                ++audioCount;
            }
        }
    }
    // These totals add up over the whole broadcast; StartBroadcast resets them, and each cut posts
    // the running totals.
    m_markedVideoTotal += videoCount;
    m_markedAudioTotal += audioCount;
    m_markedDuration += last - first;
    PostCommandToMainThread(new NotifyMuxerInternetDropCmd(m_markedVideoTotal, m_markedAudioTotal, m_markedDuration,
                                                           m_smoothedMarkedPercentage));
    DebugLog("ThreadWrapperCommander: Muxer[%s] drop %d video and %d audio frames (V%d A%d) TS(%.2f - %.2f)",
             LevelName(m_profile.load()), videoCount, audioCount, int(vq.size()),
             audio ? int(audio->GetPacketQueueUnsafe().size()) : 0, first, last);
}

bool ThreadWrapperCommander::InFlightLocked(const InFlight &mine) const
{
    // Matches on both the address and the sequence number, so a newer record for a reused address
    // does not count as this one.
    for (const InFlight &f : m_inFlight)
        if (f.packet == mine.packet && f.seq == mine.seq)
            return true;
    return false;
}

void ThreadWrapperCommander::ReceivePacketPostNotification(int)
{
    // Acts only when this thread's notification hook has just recorded a start or stop for this
    // wrapper.
    if (t_pendingCommand.wrapper != this)
        return;
    const InFlight mine{t_pendingCommand.packet, t_pendingCommand.seq};
    // The record is cleared before the wait, so a later SendPacket on this thread cannot wait for
    // the same packet again.
    t_pendingCommand = PendingCommand();
    // m_passLock is held for the whole wait, so media notifications that see a packet in flight
    // block until it is passed or abandoned.
    MutexLocker pass(m_passLock);
    WaitForPass(mine);
}

// Sender's thread, holding m_passLock: waits for this sender's own start or
// stop packet to be passed on by the wrapper's thread.
void ThreadWrapperCommander::WaitForPass(const InFlight &mine)
{
    // A negative time-out is treated as 0, which leaves only an immediate check.
    const int timeout = std::max(0, m_startStopTimeOut.load());
    std::unique_lock<std::mutex> lk(m_flightMutex);
    if (WaitPassed(lk, mine, timeout, QuitStopMsLeft))
        return;
    // m_flightMutex is a leaf lock, so it is released before logging and before the reset, which
    // runs through the root.
    lk.unlock();
    DebugLog("ThreadWrapperCommander(%s)(%i):: *******Waiting thread time out (%dms). Force Reset Call", name(),
             int(reinterpret_cast<intptr_t>(this)), CutToQuit(timeout, QuitStopMsLeft()));
    ForceResetCommanderOnStuckCmd reset;
    ExecuteThroughRoot(&reset);
    lk.lock();
    // Bounded, unlike the first wait's sequel used to be: a stage that stays
    // stuck must not hold its sender (often the main thread) forever.
    if (WaitPassed(lk, mine, timeout, QuitDrainMsLeft))
        return;
    // Giving up removes this sender's own record and lowers the count, so media senders stop
    // serialising. A late pass then finds nothing to erase and does not lower the count again.
    m_inFlight.erase(std::remove_if(m_inFlight.begin(), m_inFlight.end(),
                                    [&](const InFlight &f) { return f.packet == mine.packet && f.seq == mine.seq; }),
                     m_inFlight.end());
    m_inFlightCount.fetch_sub(1);
    lk.unlock();
    DebugLog("ThreadWrapperCommander(%s): start/stop packet not passed %d ms after the forced reset; sender goes on",
             name(), CutToQuit(timeout, QuitDrainMsLeft()));
    PostCommandToMainThread(new BroadcastErrorNotifyCmd(StuckErrorCode()));
}

// Caller holds lk on m_flightMutex. A quit that comes meanwhile is seen
// within kQuitLookMs: the wait then ends by quitLeft's deadline.
bool ThreadWrapperCommander::WaitPassed(std::unique_lock<std::mutex> &lk, const InFlight &mine, int ms,
                                        int (*quitLeft)())
{
    using Clock = std::chrono::steady_clock;
    auto passed = [&] { return !InFlightLocked(mine); };
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (passed())
            return true;
        const Clock::time_point now = Clock::now();
        Clock::time_point until = end;
        const int left = quitLeft();
        // quitLeft returns a negative value while no quit is pending; once a quit comes, its
        // deadline can shorten the wait.
        if (left >= 0)
            until = std::min(until, now + std::chrono::milliseconds(left));
        if (now >= until)
            return false;
        // A quit does not notify m_flightCv, so the wait wakes at least every kQuitLookMs to read
        // quitLeft again. For example, if a quit leaves 2000 ms during a 300000 ms wait, the next
        // round ends within 2000 ms.
        until = std::min(until, now + std::chrono::milliseconds(kQuitLookMs));
        if (m_flightCv.wait_until(lk, until, passed))
            return true;
    }
}

// ---------------------------------------------------------------- wrapper thread

Packet *ThreadWrapperCommander::GetPacketFromQ(bool &fromPin1, int &pin1Size, int &pin0Size)
{
    // Keeps one pending packet per pin, refilled from its queue. Pin 1's packet wins only when
    // strictly older, so ties go to pin 0, and the packet not chosen stays pending for the next
    // call.
    MutexLocker locker(nodeLock());
    for (size_t i = 0; i < inPinCount() && i < 2; ++i) {
        IncomingPinConnection &c = inPinAt(i);
        if (c.pin == 0) {
            pin0Size += c.queue->Size();
            if (!m_pendingPin0)
                m_pendingPin0 = c.queue->FrontPop();
        } else if (c.pin == 1) {
            pin1Size += c.queue->Size();
            if (!m_pendingPin1)
                m_pendingPin1 = c.queue->FrontPop();
        }
    }
    Packet *out = nullptr;
    fromPin1 = false;
    if (!m_pendingPin1) {
        out = m_pendingPin0;
        m_pendingPin0 = nullptr;
    } else if (!m_pendingPin0 || m_pendingPin1->GetCreationTime() < m_pendingPin0->GetCreationTime()) {
        out = m_pendingPin1;
        m_pendingPin1 = nullptr;
        fromPin1 = true;
    } else {
        out = m_pendingPin0;
        m_pendingPin0 = nullptr;
    }
    // Every seventh call reports sizes, even a call that found nothing to deliver.
    if (m_deliveryCounter % 7 == 0)
        QueueSizeNotification(pin0Size, pin1Size);
    if (out)
        QueueSizeDisplayDebugInfo(out->GetType(), pin0Size + pin1Size);
    ++m_deliveryCounter;
    return out;
}

int ThreadWrapperCommander::ThreadFunction()
{
    ThreadLoopBegin();
    while (isRunning()) {
        WaitForWork();
        // Checked again after waking, so a stop that came during the wait delivers no further
        // packet.
        if (!isRunning())
            break;
        bool fromPin1 = false;
        int size1 = 0;
        int size0 = 0;
        Packet *p = GetPacketFromQ(fromPin1, size1, size0);
        // Null means both pins are empty, so the loop goes back to waiting.
        if (!p)
            continue;
        if (p->GetType() == Packet::PAK_COMMAND) {
            ProcessCommandPacket(p, fromPin1);
            continue;
        }
        // Media is stamped with the wrapper's id and its own pin's queue size; SendPacket then
        // hands the packet over.
        p->SetThreadWrapperId(m_wrapperId);
        p->SetThreadWrapperQSize(fromPin1 ? size1 : size0);
        SendPacket(p, fromPin1 ? 1 : 0);
    }
    // Every stop ends here; nothing for the console.
    DebugLog("%s exited from it's thread loop", name());
    ThreadLoopEnd();
    return 1;
}

void ThreadWrapperCommander::PassCommandPacket(Packet *packet, bool fromPin1, bool signal)
{
    uint64_t seq = 0;
    // The sequence number is looked up before SendPacket, because the packet may be deleted once
    // it is passed; afterwards only its address is compared, never dereferenced.
    if (signal) {
        std::lock_guard<std::mutex> g(m_flightMutex);
        for (const InFlight &f : m_inFlight)
            if (f.packet == packet)
                seq = f.seq;
    }
    const Packet *key = packet;
    SendPacket(packet, fromPin1 ? 1 : 0); // packet is not ours any more
    // A seq of 0 means no record was found, since numbering starts at 1.
    if (!signal || seq == 0)
        return;
    {
        std::lock_guard<std::mutex> g(m_flightMutex);
        const auto before = m_inFlight.size();
        m_inFlight.erase(std::remove_if(m_inFlight.begin(), m_inFlight.end(),
                                        [&](const InFlight &f) { return f.packet == key && f.seq == seq; }),
                         m_inFlight.end());
        // The count is lowered only if the record was still there; a sender that timed out has
        // already removed it.
        if (m_inFlight.size() != before)
            m_inFlightCount.fetch_sub(1);
    }
    // Notified outside the lock, and to all waiters, because several senders can be waiting on
    // different packets.
    m_flightCv.notify_all();
}

void ThreadWrapperCommander::ProcessCommandPacket(Packet *packet, bool fromPin1)
{
    if (!packet) {
        DebugLog("ThreadWrapperCommander::ProcessCommandPacket: Bad situation. Empty packet");
        return;
    }
    switch (CommandPacket::CodeOf(packet)) {
    case CMD_START:
        PassCommandPacket(packet, fromPin1, true);
        break;
    case CMD_STOP: {
        // StopBroadcast runs only when CountStop() returns 1, and before the stop packet is passed
        // on.
        if (CountStop() == 1)
            StopBroadcast();
        PassCommandPacket(packet, fromPin1, true);
        break;
    }
    case CMD_AUDIO_LAST:
        // Nobody waits for the end-of-audio packet, so it is passed on without a signal.
        PassCommandPacket(packet, fromPin1, false);
        break;
    default:
        DebugLog("ThreadWrapperCommander:: Bad Command =(");
        // Unknown command packets are deleted here, since no one takes them over.
        delete packet;
        break;
    }
}

void ThreadWrapperCommander::StopBroadcast()
{
    DebugLog("ThreadWrapperCommander::StopBroadcast");
    // The node lock keeps GetPacketFromQ from popping or refilling while queues and pending slots
    // are cleared; each queue's own lock covers its edits.
    MutexLocker locker(nodeLock());
    // Media of the ending broadcast must not reach the next one; command
    // packets queued behind the stop (end of audio, a new start) stay. What
    // each pin carried before its own stop has passed by now: only media
    // sent after it is left, and is counted in the log.
    int dropped = 0;
    for (size_t i = 0; i < inPinCount(); ++i) {
        PacketQueue *q = inPinAt(i).queue.get();
        q->Lock();
        auto &list = q->GetPacketQueueUnsafe();
        for (auto it = list.begin(); it != list.end();) {
            if ((*it)->GetType() != Packet::PAK_COMMAND) {
                delete *it;
                it = list.erase(it);
                ++dropped;
            } else {
                ++it;
            }
        }
        q->Unlock();
    }
    for (Packet **pending : {&m_pendingPin0, &m_pendingPin1}) {
        if (*pending && (*pending)->GetType() != Packet::PAK_COMMAND) {
            delete *pending;
            *pending = nullptr;
            ++dropped;
        }
    }
    if (dropped > 0)
        DebugLog("ThreadWrapperCommander(%s): %d media packets behind the stop dropped", name(), dropped);
}

int ThreadWrapperCommander::MarkedVideoTotal()
{
    // MediaNotification and MuxerQueueDropFrames update these totals under m_sendLock, so the
    // getters read them under it too.
    MutexLocker locker(m_sendLock);
    return m_markedVideoTotal;
}

int ThreadWrapperCommander::MarkedAudioTotal()
{
    MutexLocker locker(m_sendLock);
    return m_markedAudioTotal;
}

double ThreadWrapperCommander::MarkedDuration()
{
    MutexLocker locker(m_sendLock);
    return m_markedDuration;
}

double ThreadWrapperCommander::SmoothedMarkedPercentage()
{
    MutexLocker locker(m_sendLock);
    return m_smoothedMarkedPercentage;
}
