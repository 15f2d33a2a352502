/*
 * Drives the pipeline's clock on its own thread: each period sends a tick and a numbered sync
 * packet down out-pin 0, and the period is corrected for the lateness of the last wake-up. The
 * start and stop hooks run on the sender's thread. They keep copies of their packets in atomic
 * pointers and raise pending flags, and RunPeriod picks these up at the top of a period: the start
 * goes out before any tick, and the stop goes out in place of one. Command handlers set the source
 * flags, the rate and the sync mode, which decide whether the camera or the timer paces a tick.
 * The free functions hold the arithmetic for the period, the pacing and the drop factor. The rate
 * queries are process-wide and are installed under a static mutex.
 */
#include "Commanders/sources/FrameGrabberCommander.h"

#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/Packet.h"
#include "Control/PacketQueue.h"
#include "Control/RootTarget.h"
#include "Control/SystemTime.h"
#include "Control/Thread.h"
#include "Control/Translate.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/SourceCommands.h"
#include "Control/commands/WindowCommands.h"
#include "settings/HarvolySettings.h"
#include "settings/SettingsObject.h"

#include <QThread>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <typeinfo>

namespace {

// Upper bound in ms on SendStart's wait for StartBroadcastFinishedCmd.
constexpr int kStartFinishedWaitMs = 20000;
// Extra pause in ms before a limit is reported.
constexpr int kLimitExtraWaitMs = 300;
// broadcastState value for which ReadStartSettings switches both time limits off.
constexpr int kAudioTestState = 5;

// Function-local statics are built on first use, so SetQueries may run before any node exists.
std::mutex &QueriesLock()
{
    static std::mutex lock;
    return lock;
}

FrameGrabberQueries &Queries() // guarded by QueriesLock()
{
    static FrameGrabberQueries queries;
    return queries;
}

// Returns a copy, so the std::function calls in ReadStartSettings run without the lock held.
FrameGrabberQueries CurrentQueries()
{
    std::lock_guard<std::mutex> g(QueriesLock());
    return Queries();
}

} // namespace

// Example: fps 25 gives nominal 40. A wake at now 1050 after lastWake 1000 with previousPeriod 40
// is 10 late, so the next period is 30. A lateness of 30 is clamped to 20 and gives 20; an early
// wake lengthens the period in the same way.
double FrameGrabberPeriod(double fps, double now, double lastWake, double previousPeriod)
{
    const double nominal = 1000.0 / std::max(fps, 1.0);
    const double lateness = lastWake < 0 ? 0.0 : now - lastWake - previousPeriod;
    return nominal - std::clamp(lateness, -nominal / 2, nominal / 2);
}

// Example: device 30.05 against broadcast 30 gives 0.05 <= 0.1, so the camera paces; device 60
// against broadcast 30 does not.
bool FrameGrabberCameraPaces(bool cameraSource, bool desktopSource, double deviceFps, double fps)
{
    return cameraSource && !desktopSource && deviceFps - fps <= 0.1;
}

// Example: device 30, broadcast 20, previous factor 0: the excess is 10 / 30 = 0.333 and the
// result 0.0667. A device no faster than the broadcast gives an excess of 0, and the factor then
// shrinks by 20 % per call.
double FrameGrabberNextDropFactor(double dropFactor, double deviceFps, double fps)
{
    const double excess = deviceFps > 0 ? std::max(0.0, deviceFps - fps) / deviceFps : 0.0;
    return 0.8 * dropFactor + 0.2 * excess;
}

FrameGrabberCommander::FrameGrabberCommander(CommandTarget *parent, const char *name)
    : CommandTarget(parent, name, true)
{
    setKind(node_kind::FrameGrabberCommander);
}

FrameGrabberCommander::~FrameGrabberCommander()
{
    // The loop below uses this object's members: it must end first.
    WaitForThreadBeforeDestruction();
    // Held packets that the loop never sent or dropped are still owned here.
    delete m_start_packet.exchange(nullptr);
    delete m_stop_packet.exchange(nullptr);
}

void FrameGrabberCommander::SetQueries(FrameGrabberQueries queries)
{
    std::lock_guard<std::mutex> g(QueriesLock());
    Queries() = std::move(queries);
}

double FrameGrabberCommander::NowMs()
{
    return double(MonotonicNanos()) / 1e6;
}

void FrameGrabberCommander::initialize()
{
    ShowInitializingProgressCmd progress(TranslateText("Initialize Frame Grabber"));
    ExecuteThroughRoot(&progress);
    CommandTarget::initialize();
}

void FrameGrabberCommander::execCommand(Command *cmd)
{
    switch (cmd->type()) {
    case cmd_id::StartBroadcastFinishedCmd: {
        ExecCommandLogScope log(this, cmd);
        // Releases SendStart's bounded wait.
        m_start_finished.Notify();
        break;
    }
    case cmd_id::StartSourceCmd: {
        ExecCommandLogScope log(this, cmd);
        const uint8_t flags = static_cast<StartSourceCmd *>(cmd)->m_flags;
        // Each bit switches only its own source; a command that names neither changes nothing.
        if (flags & SOURCE_CAMERA)
            m_camera_source.store(true);
        if (flags & SOURCE_SCREEN)
            m_desktop_source.store(true);
        break;
    }
    case cmd_id::StopSourceCmd: {
        ExecCommandLogScope log(this, cmd);
        const uint8_t flags = static_cast<StopSourceCmd *>(cmd)->m_flags;
        if (flags & SOURCE_CAMERA)
            m_camera_source.store(false);
        if (flags & SOURCE_SCREEN)
            m_desktop_source.store(false);
        break;
    }
    case cmd_id::ChangeSourceFpsCmd:
        // Sent on the measure node's path every adaptation: no log lines.
        m_fps.store(float(static_cast<ChangeSourceFpsCmd *>(cmd)->m_newFps), std::memory_order_release);
        break;
    case cmd_id::SetFrameGrabberSync: {
        ExecCommandLogScope log(this, cmd);
        m_frame_grabber_sync.store(static_cast<SetFrameGrabberSync *>(cmd)->m_keep_own_timer);
        break;
    }
    default:
        break;
    }
}

void FrameGrabberCommander::ReceivePacketNotification(Packet *packet, int)
{
    // Null and non-command packets return before the start and stop counters are touched.
    if (!packet || packet->GetType() != Packet::PAK_COMMAND)
        return;
    const int code = CommandPacket::CodeOf(packet);
    if (code == CMD_START) {
        if (CountStart() == 0)
            OnStartCommandPacket(packet);
    } else if (code == CMD_STOP) {
        if (CountStop() == 1)
            OnStopCommandPacket(packet);
    }
}

void FrameGrabberCommander::ReadStartSettings()
{
    // The queries are copied once, so a concurrent SetQueries cannot change them partway through.
    const FrameGrabberQueries queries = CurrentQueries();
    settings::HarvolySettings *store = GetSettings();
    // Without the query or the store, m_fps keeps its earlier value.
    if (store && queries.broadcastFrameRate) {
        settings::SettingsLevelType level = store->GetCurrentSettingsLevel();
        // A multi-quality level takes the rate of its highest profile.
        if (settings::HarvolySettings::IsMultiQualityLevel(level))
            level = store->GetHighestProfileForMultiQualityLevel(level);
        long scale = 0;
        long rate = 0;
        queries.broadcastFrameRate(scale, rate, store->GetGlobal(), store->GetGeneralLevel(level));
        // Example: scale 1001 and rate 30000 give 29.97 fps; a scale of 0 would divide by zero and
        // is skipped.
        if (scale > 0)
            m_fps.store(float(double(rate) / double(scale)), std::memory_order_release);
    }
    if (queries.deviceFps)
        m_device_fps.store(queries.deviceFps(), std::memory_order_release);
    const float fps = m_fps.load(std::memory_order_acquire);
    DebugLog("FrameGrabberCommander: Fps %.2f (%.2f dev)", double(fps), m_device_fps.load());

    // The average is seeded with the target rate, so the first smoothed value in RunPeriod starts
    // near it.
    m_average_fps.store(double(fps));
    m_drop_factor.store(0.0);
    m_drop_factor_logged.store(0.0);

    // The settings are in seconds and are stored as ms, 0 meaning no limit: 600 becomes 600000.
    double preview = GlobalValue(settings::gkey::preview_only_time_limit) * 1000.0;
    double broadcast = GlobalValue(settings::gkey::rtmp_broadcast_time_limit) * 1000.0;
    if (!GlobalValue(settings::gkey::rtmp_preview_only))
        preview = 0.0;
    if (!GlobalValue(settings::gkey::rtmp_broadcast_limit))
        broadcast = 0.0;
    // The audio test runs without either time limit.
    if (queries.broadcastState && queries.broadcastState() == kAudioTestState) {
        preview = 0.0;
        broadcast = 0.0;
    }
    m_preview_time_limit.store(preview);
    m_broadcast_time_limit.store(broadcast);
    if (preview > 0)
        DebugLog("FrameGrabberCommander: Limit recording time %.2f ms", preview);
    if (broadcast > 0)
        DebugLog("FrameGrabberCommander: Limit broadcasting time %.2f ms", broadcast);
}

void FrameGrabberCommander::OnStartCommandPacket(Packet *packet)
{
    DebugLog("FrameGrabberCommander::StartBroadcast");
    // 0 means no frame limit; RunPeriod checks it against limitTicks.
    m_frame_limit.store(GlobalValue(settings::gkey::encode_only_x_frames));

    // Reset before the start is published, so a notification left from the last broadcast cannot
    // end SendStart's wait early.
    m_start_finished.Reset();
    // The copy shares the buffer and keeps every header field.
    delete m_start_packet.exchange(new CommandPacket(*static_cast<CommandPacket *>(packet)), std::memory_order_acq_rel);
    // A stop left from an earlier broadcast is discarded so that it cannot end the new one.
    delete m_stop_packet.exchange(nullptr, std::memory_order_acq_rel);
    // The stop flag is cleared before the start flag is raised, so the loop never sees both from
    // this hook.
    m_stop_pending.store(false, std::memory_order_release);
    m_start_pending.store(true, std::memory_order_release);

    ReadStartSettings();

    // The start packet queued behind this hook wakes the loop.
    m_broadcasting.store(true, std::memory_order_release);
    CommandTarget::OnStartCommandPacket(packet);
}

void FrameGrabberCommander::OnStopCommandPacket(Packet *packet)
{
    DebugLog("FrameGrabberCommander::StopBroadcast");
    delete m_stop_packet.exchange(new CommandPacket(*static_cast<CommandPacket *>(packet)), std::memory_order_acq_rel);
    // Cleared first so that the loop does not go after the start that is taken below.
    m_start_pending.store(false, std::memory_order_release);
    // A start the loop has not sent yet never goes out: the loop then drops
    // the stop too, so no stop reaches a graph that was never started.
    if (CommandPacket *start = m_start_packet.exchange(nullptr, std::memory_order_acq_rel)) {
        DebugLog("FrameGrabberCommander: Stop before the start went out; both are dropped");
        delete start;
    }
    m_stop_pending.store(true, std::memory_order_release);
    CommandTarget::OnStopCommandPacket();
}

void FrameGrabberCommander::DrainInput()
{
    // Drained under the node lock so that no queue changes while it is emptied.
    MutexLocker locker(nodeLock());
    for (size_t i = 0; i < inPinCount(); ++i)
        while (Packet *p = inPinAt(i).queue->FrontPop())
            delete p;
}

int FrameGrabberCommander::ThreadFunction()
{
    // Qt's priority is lost on the default scheduler; the short slice is
    // what keeps ticks on time on a busy machine, where a tick more than
    // half a period late becomes a repeated picture. No real-time rights
    // are asked for.
    QThread::currentThread()->setPriority(QThread::HighPriority);
    const bool shortSlice = AskShortSchedulerSlice();
    DebugLog("FrameGrabberCommander: short scheduler slice %s", shortSlice ? "taken" : "not available");
    ThreadLoopBegin();
    while (isRunning()) {
        // Blocks until a packet arrives; DrainInput then frees it, since the hooks hold their own
        // copies.
        WaitForWork();
        DrainInput();
        // Fresh loop state for each wake-up, so counters, sync numbers and limits restart with
        // each broadcast.
        LoopState s;
        s.fpsWindowStart = s.limitStart = GetSystemTimeMillisec();
        // Ends when RunPeriod has sent the stop, when m_broadcasting drops, or when the thread is
        // told to stop.
        while (isRunning() && m_broadcasting.load(std::memory_order_acquire)) {
            if (!RunPeriod(s))
                break;
        }
    }
    ThreadLoopEnd();
    return 1;
}

void FrameGrabberCommander::SendStart(LoopState &s)
{
    CommandPacket *start = m_start_packet.exchange(nullptr, std::memory_order_acq_rel);
    if (!start)
        return; // a stop took it first
    PostCommandToMainThread(new ShowStartingProgressCmd(TranslateText("Starting Source")));
    SendPacket(start, 0);
    // Tells SendStop to send the stop rather than drop it.
    s.startSent = true;
    PostCommandToMainThread(new StartBroadcastFinishedCmd);
    DebugLog("FrameGrabberCommander: Waiting for start finished command");
    // In slices, so that the root's destruction does not wait the whole bound.
    for (int waited = 0; waited < kStartFinishedWaitMs && isRunning(); waited += 100)
        if (m_start_finished.Wait(100))
            break;
    // The windows and counters restart after the wait, so its length counts toward neither the fps
    // measure nor the limits.
    s.fpsWindowStart = s.limitStart = GetSystemTimeMillisec();
    s.syncCounter = 0;
    s.windowTicks = 0;
    s.limitTicks = 0;
}

void FrameGrabberCommander::SendStop(const LoopState &s)
{
    CommandPacket *stop = m_stop_packet.exchange(nullptr, std::memory_order_acq_rel);
    m_stop_pending.store(false, std::memory_order_release);
    // With no start sent, the graph below never started, so the stop is deleted instead of sent.
    if (s.startSent) {
        // The sound is cut where the last picture ends, however much of it
        // a late input still hands on.
        SetStopTimePointCmd point(s.lastPictureEnd >= 0 ? s.lastPictureEnd : GetSystemTimeMillisec());
        ExecuteThroughRoot(&point);
        StopBroadcastBreakSourceCmd breakSource;
        ExecuteThroughRoot(&breakSource);
        m_broadcasting.store(false, std::memory_order_release);
        SendPacket(stop, 0);
    } else {
        m_broadcasting.store(false, std::memory_order_release);
        delete stop;
    }
    // Posted on both paths, so the main thread learns of the end either way.
    PostCommandToMainThread(new StopBroadcastFinishedCmd);
}

bool FrameGrabberCommander::RunPeriod(LoopState &s)
{
    // 1. The held start goes out first.
    if (m_start_pending.load(std::memory_order_acquire)) {
        SendStart(s);
        // Cleared after SendStart even when a stop had already taken the packet.
        m_start_pending.store(false, std::memory_order_release);
    }

    // 2. The rate floor.
    float fps = m_fps.load(std::memory_order_acquire);
    // Rates below 1, 0 included, are raised and written back, so fps() reports the floor.
    if (fps < 1.0f) {
        fps = 1.0f;
        m_fps.store(fps, std::memory_order_release);
    }

    // 3. The period, started before the tick so that the graph's work is
    // inside it. "The last wake time" is this period's start: the next
    // period's lateness is how far it begins behind this one's end.
    const double now = NowMs();
    const double period = FrameGrabberPeriod(double(fps), now, s.lastWake, s.previousPeriod);
    s.previousPeriod = period;
    // The timer runs from here, so the tick's synchronous work below falls inside the period.
    m_timer.Start(period);

    // 4. A held stop ends the loop.
    if (m_stop_pending.load(std::memory_order_acquire)) {
        SendStop(s);
        return false;
    }

    // 5. Limits.
    const int frameLimit = m_frame_limit.load();
    // limitTicks counts only when a frame limit is set. Example: with a limit of 100, ticks 1 to
    // 100 pass and the 101st period hits the limit.
    if (frameLimit != 0)
        ++s.limitTicks;
    const double elapsed = GetSystemTimeMillisec() - s.limitStart;
    const double previewLimit = m_preview_time_limit.load();
    const double broadcastLimit = m_broadcast_time_limit.load();
    const bool frameHit = frameLimit != 0 && s.limitTicks > frameLimit;
    const bool timeHit = (previewLimit > 0 && elapsed > previewLimit) || (broadcastLimit > 0 && elapsed > broadcastLimit);
    // Once a limit hits, no further ticks go out and each period only waits. The first such period
    // also waits 300 ms more and posts the errors, and limitReported keeps that from happening
    // again.
    if (frameHit || timeHit) {
        m_timer.Wait();
        s.lastWake = now;
        if (s.limitReported)
            return true;
        m_timer.Start(kLimitExtraWaitMs);
        m_timer.Wait();
        if (frameHit) {
            DebugLog("FrameGrabberCommander: Broadcast stopped after %d frames", frameLimit);
            PostCommandToMainThread(new BroadcastErrorNotifyCmd(BEC_FRAME_LIMIT));
        }
        if (timeHit) {
            DebugLog("FrameGrabberCommander: Broadcast stopped after %.2f ms", elapsed);
            PostCommandToMainThread(new BroadcastErrorNotifyCmd(BEC_TIME_LIMIT));
        }
        s.lastWake = now;
        s.limitReported = true;
        return true;
    }

    // 6. Pacing and the camera's drop factor.
    const bool camera = m_camera_source.load();
    const double deviceFps = m_device_fps.load(std::memory_order_acquire);
    const bool cameraPaces = FrameGrabberCameraPaces(camera, m_desktop_source.load(), deviceFps, double(fps));
    auto *tick = new CommandPacket(CMD_TICK);
    tick->setWaitForCamera(cameraPaces);
    // When the camera does not pace, its frames are thinned by the smoothed drop factor that the
    // tick carries.
    if (camera && !cameraPaces) {
        const double drop = FrameGrabberNextDropFactor(m_drop_factor.load(), deviceFps, double(fps));
        m_drop_factor.store(drop);
        const double logged = m_drop_factor_logged.load();
        // Logged only on a change of more than 0.1 or on the first nonzero value, which keeps the
        // log short.
        if (std::fabs(logged - drop) > 0.1 || (logged == 0.0 && drop != 0.0)) {
            DebugLog("FrameGrabberCommander: Dropping camera frame factor %.3f", drop);
            m_drop_factor_logged.store(drop);
        }
        tick->setCameraDropFactor(drop);
    }

    // 7. A stop that raced in after step 4: logged, the tick goes out all the same.
    if (!isStarted())
        DebugLog("%s::ReceivePacket: INVALID call (Start - Stop - Processing ERROR)", typeid(*this).name());

    // 8., 9. The tick, then the sync packet.
    SendPacket(tick, 0);
    // The timer is skipped only when the camera paces and SetFrameGrabberSync has not asked to
    // keep the own timer.
    const bool skipWait = cameraPaces && !m_frame_grabber_sync.load();
    auto *sync = new Packet(0u, s.syncCounter, Packet::PAK_SYNC_SOURCE, false);
    // Example: a sync packet made at 5000 ms at 25 fps gives lastPictureEnd 5040, the point where
    // SendStop cuts the sound.
    s.lastPictureEnd = sync->GetCreationTime() + 1000.0 / double(fps);
    SendPacket(sync, 0);
    ++s.syncCounter;

    // 10. Wait out the period unless the camera paces (it blocks in the tick).
    s.lastWake = -1;
    if (!skipWait) {
        m_timer.Wait();
        s.lastWake = now;
    }

    // 11. The measured tick rate, once a second.
    ++s.windowTicks;
    const double clock = GetSystemTimeMillisec();
    const double window = clock - s.fpsWindowStart;
    if (window >= 1000.0) {
        // Example: 24 ticks in 1000 ms with an average of 25 gives a rate of 24 and a new average
        // of 24.8.
        const double rate = s.windowTicks * 1000.0 / window;
        const double average = 0.8 * m_average_fps.load() + 0.2 * rate;
        m_average_fps.store(average);
        PostCommandToMainThread(new ControlBarSetInfoCmd(average));
        s.fpsWindowStart = clock;
        s.windowTicks = 0;
    }
    return true;
}
