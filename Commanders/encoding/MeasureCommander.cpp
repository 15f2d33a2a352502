/*
 * Measures a running broadcast from the packets passing through it and from notices sent by other
 * nodes, and turns the figures into status, frame-rate, memory, CPU, auto-restart and reconnection
 * actions. ReceivePacket counts frames and bytes under m_statsLock. About once per second of
 * packet time it runs PerSecondStep, which smooths fps and bitrate, checks memory, CPU and
 * auto-restart, and updates the broadcast status. Queue-size notices drive frame-rate adaptation
 * under m_adaptLock, and camera-drop notices are judged under m_cameraDropLock. Lost-stream
 * notices fill per-level flags and times, which the packet path hands to LostStreamRecovery.
 * OnStartCommandPacket resets all of this state and rereads the settings. Results go to the main
 * thread as posted commands or are sent through the root.
 */
#include "Commanders/encoding/MeasureCommander.h"

#include "Commanders/sources/CameraCommander.h"
#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/ModelessBox.h"
#include "Control/Packet.h"
#include "Control/PacketData.h"
#include "Control/RootTarget.h"
#include "Control/SystemTime.h"
#include "Control/ThreadWrapperCommander.h"
#include "Control/Translate.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/ConnectionCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/MemoryCommands.h"
#include "Control/commands/PreviewCommands.h"
#include "Control/commands/SourceCommands.h"
#include "Control/commands/StatsCommands.h"
#include "Control/commands/WindowCommands.h"
#include "settings/BroadcastFrameRate.h"
#include "settings/SettingsObject.h"
#include "tools/MemoryInfo.h"
#include "web/APIModule.h"

#include <QPointer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

using namespace settings;

namespace {

// Reads a global key, writing its default when it is missing.
template <class T>
T ReadGlobal(const gkey::DefaultedKey<T> &key)
{
    return GlobalValue(key);
}

// The first line of /proc/stat into buf (null-terminated); its length, or 0.
size_t ReadProcStatHead(char *buf, size_t size)
{
    // O_CLOEXEC keeps the descriptor from being inherited by child processes started later.
    const int fd = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // At most size - 1 bytes are read so the terminator always fits. The buffer may hold more than
    // the first line, and the parser reads from its start.
    const ssize_t n = ::read(fd, buf, size - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    buf[n] = '\0';
    return size_t(n);
}

} // namespace

MeasureCommander::MeasureCommander(CommandTarget *parent, const char *name) : QObject(), CommandTarget(parent, name, false)
{
    setKind(node_kind::MeasureCommander);
    // A false flag with time -1 means the level is not lost. TakeDueLevels skips any level whose
    // time is below 0.
    for (auto &lost : m_lost)
        lost.store(false);
    for (auto &time : m_lostTime)
        time.store(-1);
    m_web = APIModule::getInstance();
    // The callback runs on the recovery worker thread, not on the packet thread that asked for the
    // lookup.
    m_recovery = std::make_unique<LostStreamRecovery>([this](int level, bool found) { OnRecoveryResult(level, found); });
}

MeasureCommander::~MeasureCommander() = default;

double MeasureCommander::outputFps() const
{
    // const_cast lets a const getter take the lock; the same pattern is used by the getters below.
    MutexLocker lock(const_cast<Mutex &>(m_statsLock));
    // In multi-quality mode the reported rate is that of the slowest profile.
    return m_multiQuality.load() ? GetMinProfileFps() : m_outputFps;
}

double MeasureCommander::rtmpBitrate() const
{
    MutexLocker lock(const_cast<Mutex &>(m_statsLock));
    return m_rtmpBitrate;
}

double MeasureCommander::currentFps() const
{
    MutexLocker lock(const_cast<Mutex &>(m_adaptLock));
    // The current rate belongs to the adaptation state, so it is guarded by m_adaptLock rather
    // than the statistics lock.
    return m_fps.current;
}

int MeasureCommander::status() const
{
    MutexLocker lock(const_cast<Mutex &>(m_statsLock));
    return m_status.status;
}

void MeasureCommander::execCommand(Command *cmd)
{
    if (!cmd)
        return;
    // The first switch handles the frequent notices without log lines and filters out unknown ids.
    // The second runs the remaining ids between enter and leave log lines.
    switch (cmd->type()) {
    // Frequent: no enter and leave lines.
    case cmd_id::GetTotalFramesCmd:
        onGetTotalFramesCmd(cmd);
        return;
    case cmd_id::NotifyAudioVideoMuxerQueueSizeCmd:
        onNotifyAudioVideoMuxerQueueSizeCmd(cmd);
        return;
    case cmd_id::NotifyVideoEncoderQueueSizeCmd:
        onNotifyVideoEncoderQueueSizeCmd(cmd);
        return;
    case cmd_id::NotifyProcessorQueueSizeCmd:
        onNotifyProcessorQueueSizeCmd(cmd);
        return;
    case cmd_id::NotifyCameraDropFramesCmd:
        onNotifyCameraDropFramesCmd(cmd);
        return;
    case cmd_id::NotifyMuxerInternetDropCmd:
        onNotifyMuxerInternetDropCmd(cmd);
        return;
    case cmd_id::DisplayDebugInfoCmd:
        onDisplayDebugInfoCmd(cmd);
        return;
    case cmd_id::DeviceSyncLostCmd:
    case cmd_id::GetAverageBandWidthCmd:
    case cmd_id::SendStatsCmd:
    case cmd_id::MemorySuggestionCmd:
    case cmd_id::MeasureResetCmd:
    case cmd_id::NotifyConnectionLostCmd:
    case cmd_id::NotifyConnectionLostReconnectSuccessfullCmd:
        break;
    default:
        return; // no children: nothing goes further
    }
    LogExecCommand(cmd, true);
    switch (cmd->type()) {
    case cmd_id::DeviceSyncLostCmd:
        onDeviceSyncLostCmd(cmd);
        break;
    case cmd_id::GetAverageBandWidthCmd:
        onGetAverageBandWidthCmd(cmd);
        break;
    case cmd_id::SendStatsCmd:
        onSendStatsCmd(cmd);
        break;
    case cmd_id::MemorySuggestionCmd:
        onMemorySuggestionCmd(cmd);
        break;
    case cmd_id::MeasureResetCmd:
        onMeasureResetCmd(cmd);
        break;
    case cmd_id::NotifyConnectionLostCmd:
        onNotifyConnectionLostCmd(cmd);
        break;
    case cmd_id::NotifyConnectionLostReconnectSuccessfullCmd:
        onNotifyConnectionLostReconnectSuccessfullCmd(cmd);
        break;
    default:
        break;
    }
    LogExecCommand(cmd, false);
}

// ---- start and stop -------------------------------------------------------

void MeasureCommander::CreateProfiles()
{
    HarvolySettings *s = GetSettings();
    int n = 0;
    if (s) {
        // Profiles beyond the capacity of m_profiles are ignored. The count is stored only after
        // the entries are filled, and it counts just the entries that were taken.
        for (SettingsLevelType level : s->GetMultiQualityProfiles(s->GetCurrentSettingsLevel())) {
            if (n >= int(m_profiles.size()))
                break;
            ProfileFpsInfo &p = m_profiles[size_t(n++)];
            p.totalFrames.store(0);
            p.secondFrames = 0;
            p.fps = 0;
            p.level = int(level);
        }
    }
    m_profileCount.store(n);
}

void MeasureCommander::OnStartCommandPacket(Packet *packet)
{
    DebugLog("MeasureCommander::StartBroadcast");
    HarvolySettings *s = GetSettings();
    // Without settings the level falls back to custom, multi-quality is off, and the base rate
    // keeps its previous value.
    const SettingsLevelType level = s ? s->GetCurrentSettingsLevel() : SETTINGS_LEVEL_CUSTOM;
    const bool multi = s && HarvolySettings::IsMultiQualityLevel(level);
    // The base rate may ask the capture nodes through the root: outside
    // this node's locks.
    double base = 0;
    {
        MutexLocker adapt(m_adaptLock);
        base = m_fps.base;
    }
    if (s) {
        // In multi-quality mode the base rate comes from the highest profile of the level.
        const SettingsLevelType rateLevel = multi ? s->GetHighestProfileForMultiQualityLevel(level) : level;
        long ticksPerFrame = 0;
        long ticksPerSecond = 0;
        GetSettingsBroadcastFrameRate(ticksPerFrame, ticksPerSecond, s->GetGlobal(), s->GetGeneralLevel(rateLevel));
        // Example: 10000000 ticks per second over 333333 ticks per frame gives a base of about
        // 30.0 fps. A ticks-per-frame value of 0 or less keeps the previous base.
        if (ticksPerFrame > 0)
            base = double(ticksPerSecond) / double(ticksPerFrame);
    }
    {
        MutexLocker lock(m_statsLock);
        m_multiQuality.store(multi);
        if (multi)
            CreateProfiles();

        m_outputFps = 0;
        m_rtmpBitrate = 0;
        m_memoryBoxTime.store(0);
        m_memoryBoxOff.store(false);
        // When the never-show setting is on, the memory box starts suppressed for this broadcast.
        if (ReadGlobal(gkey::neverresolutionscreen))
            m_memoryBoxOff.store(true);

        // Read in this order, each writing its default when missing; three
        // are read only for that.
        ReadGlobal(gkey::fps_network_drop_treshold);
        ReadGlobal(gkey::fps_network_drop_affect);
        m_debugDisplay.store(ReadGlobal(gkey::display_debug_info));
        m_shownFps = -1;
        m_shownEncoderQueue.store(-1);
        m_previewOnly.store(ReadGlobal(gkey::rtmp_preview_only));
        const int threshold = ReadGlobal(gkey::fps_encoder_drop_treshold);
        const int affect = ReadGlobal(gkey::fps_encoder_drop_affect);
        ReadGlobal(gkey::muxer_queue_size_error_percent);
        m_antilag = ReadGlobal(gkey::antilag_use);
        m_muxerQueueLimit = ReadGlobal(gkey::muxer_queue_size_max);
        const bool restart = ReadGlobal(gkey::restart_stream);
        const int restartHours = restart ? ReadGlobal(gkey::restart_stream_interval) : 0;
        const int cameraDrop = ReadGlobal(gkey::device_drop_frame_treshold);

        {
            // m_adaptLock nests inside m_statsLock here, while ProcessFps takes m_adaptLock on its
            // own.
            MutexLocker adapt(m_adaptLock);
            m_queueThreshold = threshold;
            m_queueAffect = affect;
            m_fps.base = base;
            m_fps.current = base;
            m_fps.deviceSyncTime = 0;
        }

        // A value of -1 means unset: the first video packet sets the video start and step times,
        // and the first packet of any kind sets the tick and first-packet times.
        m_firstVideoTime = -1;
        m_lastStepTime = -1;
        m_tickTime.store(-1);
        m_firstPacketTime.store(-1);
        m_videoEncoderQueue.store(0);
        m_muxerVideoQueue.store(0);
        m_muxerVideoPeak.store(0);
        m_muxerAudioQueue.store(0);
        m_processorQueue.store(0);
        m_totalFrames.store(0);
        m_secondFrames = 0;
        m_secondBytes = 0;
        m_totalBytes = 0;
        m_averageBandwidth.store(0);
        m_memoryPercent = 0;
        m_dropTotal.store(0);
        m_dropNow.store(0);
        m_dropTime.store(0);
        m_dropReportTime.store(0);
        m_previousDropTime = 0;
        m_cpuTicks = measure::CpuTicks();
        // -1 makes the first CpuCheck only store ticks, so the load is computed from the second
        // sample on.
        m_cpuSampleTime = -1;
        m_cpuLoad.store(0);
        m_deviceSyncLost.store(false);
        for (auto &lost : m_lost)
            lost.store(false);
        for (auto &time : m_lostTime)
            time.store(-1);
        for (auto &failed : m_failedReconnects)
            failed.store(0);
        m_gaveUp.store(false);

        m_restartInterval = measure::RestartInterval(restart, restartHours);
        if (m_restartInterval > 0)
            DebugLog("MeasureCommander: restarting interval %.2f sec", m_restartInterval);

        {
            MutexLocker drop(m_cameraDropLock);
            m_cameraDrop = measure::CameraDropState();
            // The device drop setting is read in tenths: a value of 25 gives a threshold of 2.5.
            m_cameraDrop.threshold = cameraDrop / 10.0;
        }

        m_status = measure::StatusState();
        m_thumbnailSecond = 0;
        m_checkSecond = 0;
        // The thumbnail and takedown marks restart from 0, and a thumbnail is due every 60 stream
        // seconds.
        m_thumbnailPeriod = 60;

        // Passing true logs the memory usage once at start.
        MemoryCheck(true);
    }
    // Status 0 with sequence 0 resets the main thread's status display for the new broadcast.
    PostCommandToMainThread(new BroadcastStatusMessageCmd(0, 0));
    CommandTarget::OnStartCommandPacket(packet);
}

void MeasureCommander::OnStopCommandPacket()
{
    DebugLog("MeasureCommander::OnStopCommandPacket() enter");
    // The final statistics are posted before the stop travels further down the chain.
    SendStats();
    DebugLog("MeasureCommander::OnStopCommandPacket() leave");
    CommandTarget::OnStopCommandPacket();
}

void MeasureCommander::SendStats()
{
    // Four queries are executed synchronously through the root. A single posted command then
    // carries their answers together with this process's resident size.
    GetServerIpCmd ip;
    ExecuteThroughRoot(&ip);
    GetReconnectCountCmd reconnects;
    ExecuteThroughRoot(&reconnects);
    GetPingTimeCmd ping;
    ExecuteThroughRoot(&ping);
    GetAverageBandWidthCmd bandwidth;
    ExecuteThroughRoot(&bandwidth);
    const MemoryInfo memory = ::GetMemoryInfo();
    PostCommandToMainThread(
        new SendStatsCmd(ip.m_ip, reconnects.m_count, ping.m_ping, bandwidth.m_bandwidth, memory.ownResidentSize));
}

// ---- packet path ----------------------------------------------------------

int MeasureCommander::GetProfileFpsIndex(const Packet *packet) const
{
    // Returns -1 for a packet whose profile was not set up at start, and ReceivePacket then leaves
    // that frame uncounted.
    const int n = m_profileCount.load();
    for (int i = 0; i < n; ++i)
        if (m_profiles[size_t(i)].level == packet->GetProfile())
            return i;
    return -1;
}

double MeasureCommander::GetMinProfileFps() const
{
    const int n = m_profileCount.load();
    double fps = 0;
    // Example: profile rates 29.9 and 15.0 give 15.0. With no profiles the result is 0.
    for (int i = 0; i < n; ++i)
        fps = i == 0 ? m_profiles[0].fps : std::min(fps, m_profiles[size_t(i)].fps);
    return fps;
}

int MeasureCommander::GetMinProfileFrames() const
{
    const int n = m_profileCount.load();
    int frames = 0;
    for (int i = 0; i < n; ++i) {
        const int t = m_profiles[size_t(i)].totalFrames.load();
        frames = i == 0 ? t : std::min(frames, t);
    }
    return frames;
}

void MeasureCommander::ReceivePacket(Packet *packet, int inPin)
{
    // A null packet is neither counted nor forwarded.
    if (!packet)
        return;
    const bool video = packet->GetType() == Packet::PAK_VIDEO;
    // The lock is taken by hand so that it can be released before SendPacket, letting the next
    // node run without m_statsLock.
    m_statsLock.lock();
    if (inPin == 0 && video) {
        // The test is < 1 rather than < 0, so both the reset value -1 and a time of 0 count as
        // unset.
        if (m_firstVideoTime < 1) {
            m_firstVideoTime = GetSystemTimeMillisec();
            m_lastStepTime = m_firstVideoTime;
        }
        if (m_multiQuality.load()) {
            const int i = GetProfileFpsIndex(packet);
            if (i >= 0) {
                m_profiles[size_t(i)].totalFrames.fetch_add(1);
                ++m_profiles[size_t(i)].secondFrames;
            }
        } else {
            m_totalFrames.fetch_add(1);
            ++m_secondFrames;
        }
        // Video bytes from pin 0 and audio bytes from pin 1 add up to the second's byte total;
        // only video frames are counted as frames.
        m_secondBytes += int(packet->GetSize());
    } else if (inPin == 1 && packet->GetType() == Packet::PAK_AUDIO) {
        m_secondBytes += int(packet->GetSize());
    }
    // The first packet after a start or after MeasureResetCmd sets both the tick and the
    // first-packet time.
    if (m_tickTime.load() < 0) {
        m_tickTime.store(packet->GetCreationTime());
        m_firstPacketTime.store(packet->GetCreationTime());
    }
    if (video) {
        // Runs on every video packet, whatever its pin, so lost levels are checked about as often
        // as frames arrive.
        ConnectionLostProcess();
        if (packet->GetCreationTime() - m_tickTime.load() >= 1000)
            PerSecondStep(packet);
        // Every seventh frame number posts the output info. The debug text is sent only when the
        // rate, rounded to hundredths, changes.
        if (packet->FrameNumber() % 7 == 0) {
            const bool multi = m_multiQuality.load();
            const double fps = multi ? GetMinProfileFps() : m_outputFps;
            const int frames = multi ? GetMinProfileFrames() : m_totalFrames.load();
            PostCommandToMainThread(
                new OutPutInfoCmd(int(1000 * fps), frames, m_totalBytes, int(packet->GetCreationTime())));
            const int shown = int(100 * fps);
            if (m_debugDisplay.load() && shown != m_shownFps) {
                m_shownFps = shown;
                DisplayTextCmd text(QStringLiteral("OutPut fps: %1").arg(fps, 0, 'f', 2), 6, 0xff000000u, 0xffffffffu);
                ExecuteThroughRoot(&text);
            }
        }
    }
    m_statsLock.unlock();
    SendPacket(packet, inPin);
}

void MeasureCommander::PerSecondStep(const Packet *packet)
{
    const double now = GetSystemTimeMillisec();
    CalcFpsBitrate(now);
    MemoryCheck(false);
    CpuCheck();
    CheckAutoRestart();
    // The tick is rounded down to a whole second of packet time, so steps stay on second
    // boundaries even when packets arrive late. For example, a packet created at 4010 sets the
    // tick to 4000.
    m_tickTime.store(double(int(packet->GetCreationTime() / 1000) * 1000));
    StatusStep(now);
}

void MeasureCommander::CalcFpsBitrate(double now)
{
    // In preview-only mode no thumbnail or takedown marks are taken.
    if (!m_previewOnly.load()) {
        RequestStreamStartTime start;
        ExecuteThroughRoot(&start);
        if (start.m_time > 0) {
            const int s = measure::RoundedSeconds(GetSystemTimeMillisec() - start.m_time);
            if (s > 0) {
                if (measure::TakeMark(s, m_thumbnailPeriod, m_thumbnailSecond))
                    PostCommandToMainThread(new SaveNextFrameCmd(m_thumbnailSecond));
                if (measure::TakeMark(s, 30, m_checkSecond) && m_web)
                    m_web->CheckBroadcastTakenDown();
            }
        } else {
            // Without a start time the marks reset, so counting begins again once the stream has
            // started.
            m_thumbnailSecond = 0;
            m_checkSecond = 0;
        }
    }
    // e is the whole seconds since the first video packet, and d is the milliseconds since the
    // previous step; both go to the smoothing helpers.
    const int e = measure::RoundedSeconds(now - m_firstVideoTime);
    const double d = now - m_lastStepTime;
    if (m_multiQuality.load()) {
        const int n = m_profileCount.load();
        for (int i = 0; i < n; ++i) {
            ProfileFpsInfo &p = m_profiles[size_t(i)];
            p.fps = measure::StepFps(p.fps, p.secondFrames, d, e);
            p.secondFrames = 0;
        }
    } else {
        m_outputFps = measure::StepFps(m_outputFps, m_secondFrames, d, e);
        m_secondFrames = 0;
    }
    // The bytes of the finished second are added to the running total, and the per-second count is
    // cleared below.
    m_totalBytes += m_secondBytes;

    RequestRtmpBitrateCmd bitrate;
    ExecuteThroughRoot(&bitrate);
    m_rtmpBitrate = measure::StepBitrate(m_rtmpBitrate, bitrate.m_bitrate, e);
    PostCommandToMainThread(
        new ControlBarSetInfoCmd(-1.0, int(m_rtmpBitrate), e / 3600, e / 60 % 60, e % 60, int(m_cpuLoad.load())));
    m_secondBytes = 0;
    m_lastStepTime = now;
}

void MeasureCommander::StatusStep(double now)
{
    bool anyLost = false;
    for (const auto &lost : m_lost)
        anyLost = anyLost || lost.load();
    const int dropTime = m_dropTime.load();
    // A profile's network lag has two reporters, the chain wrapper (its
    // queue) and the RTMP writer (that queue and its own, cut at the limit):
    // the largest figure since the previous step, so that neither a smaller
    // report of the same moment nor the writer's cut hides a long queue.
    const int muxerVideo = std::max(m_muxerVideoPeak.exchange(0), m_muxerVideoQueue.load());
    const int c = measure::StatusCondition(m_cpuLoad.load(), m_antilag, dropTime, m_previousDropTime, muxerVideo,
                                           m_muxerQueueLimit, anyLost);
    // The drop time is kept so that the next step can compare against it.
    m_previousDropTime = dropTime;
    int status = 0;
    int sequence = 0;
    // A message is posted only when StepStatus reports a change.
    if (measure::StepStatus(m_status, c, now, status, sequence))
        PostCommandToMainThread(new BroadcastStatusMessageCmd(status, sequence));
}

// ---- queries and notices --------------------------------------------------

void MeasureCommander::onGetTotalFramesCmd(Command *cmd)
{
    auto *q = static_cast<GetTotalFramesCmd *>(cmd);
    q->m_total_frames = m_multiQuality.load() ? GetMinProfileFrames() : m_totalFrames.load();
}

void MeasureCommander::onGetAverageBandWidthCmd(Command *cmd)
{
    static_cast<GetAverageBandWidthCmd *>(cmd)->m_bandwidth = m_averageBandwidth.load();
}

void MeasureCommander::onSendStatsCmd(Command *)
{
}

void MeasureCommander::onNotifyMuxerInternetDropCmd(Command *cmd)
{
    // The four figures in the order the wrapper sends them.
    auto *c = static_cast<NotifyMuxerInternetDropCmd *>(cmd);
    m_dropTotal.exchange(c->m_markedVideoTotal);
    m_dropNow.exchange(c->m_markedAudioTotal);
    m_dropTime.exchange(int(c->m_markedDurationMs));
    m_dropReportTime.exchange(int(c->m_smoothedMarkedPercentage));
}

void MeasureCommander::onDisplayDebugInfoCmd(Command *cmd)
{
    m_debugDisplay.store(static_cast<DisplayDebugInfoCmd *>(cmd)->m_on);
}

// ---- frame-rate adaptation and queue watch --------------------------------

void MeasureCommander::onNotifyAudioVideoMuxerQueueSizeCmd(Command *cmd)
{
    auto *c = static_cast<NotifyAudioVideoMuxerQueueSizeCmd *>(cmd);
    m_muxerVideoQueue.exchange(c->m_videoQueueSize);
    m_muxerAudioQueue.exchange(c->m_audioQueueSize);
    // Lock-free maximum: compare_exchange_weak reloads peak on failure, and the loop ends once the
    // stored peak is at least the new size. StatusStep takes the peak and resets it to 0.
    int peak = m_muxerVideoPeak.load();
    while (c->m_videoQueueSize > peak && !m_muxerVideoPeak.compare_exchange_weak(peak, c->m_videoQueueSize)) {
    }
    ProcessFps();
}

void MeasureCommander::onNotifyVideoEncoderQueueSizeCmd(Command *cmd)
{
    const int size = static_cast<NotifyVideoEncoderQueueSizeCmd *>(cmd)->m_queueSize;
    m_videoEncoderQueue.exchange(size);
    // exchange stores the new size and returns the old one, so the text is sent only when the size
    // changes.
    if (m_debugDisplay.load() && m_shownEncoderQueue.exchange(size) != size) {
        DisplayTextCmd text(QStringLiteral("H264 encoder queue: %1").arg(size), 2, 0xff000000u, 0xffffffffu);
        ExecuteThroughRoot(&text);
    }
    ProcessFps();
}

void MeasureCommander::onNotifyProcessorQueueSizeCmd(Command *cmd)
{
    // The processor queue is only stored here; ProcessFps reads it at the next muxer or encoder
    // notice.
    m_processorQueue.exchange(static_cast<NotifyProcessorQueueSizeCmd *>(cmd)->m_queueSize);
}

void MeasureCommander::ProcessFps()
{
    // The queue sizes are read from atomics without the lock; only the decision and m_fps are
    // under m_adaptLock.
    measure::FpsQueues q;
    q.muxerVideo = m_muxerVideoQueue.load();
    q.muxerAudio = m_muxerAudioQueue.load();
    q.videoEncoder = m_videoEncoderQueue.load();
    q.processor = m_processorQueue.load();

    MutexLocker lock(m_adaptLock);
    const measure::FpsDecision d =
        measure::StepFpsAdaptation(m_fps, q, m_queueThreshold, m_queueAffect, m_deviceSyncLost.load(), m_tickTime.load(),
                                   m_firstPacketTime.load(), GetSystemTimeMillisec());
    switch (d.action) {
    case measure::FpsAction::None:
        break;
    case measure::FpsAction::Runaway:
        DebugLog("MeasureCommander: Queue grows to much, What a shame (V %d, A %d, VE %d, P %d). STOP...", q.muxerVideo,
                 q.muxerAudio, q.videoEncoder, q.processor);
        PostCommandToMainThread(new BroadcastErrorNotifyCmd(BEC_INTERNET_QUEUE));
        PostCommandToMainThread(new WriteStatsToLogCmd);
        break;
    case measure::FpsAction::Lower: {
        // Both the base rate and the new rate are sent, so the sources see the configured rate
        // alongside the lowered one.
        ChangeSourceFpsCmd change(m_fps.base, d.rate);
        ExecuteThroughRoot(&change);
        if (d.logDrop) {
            DebugLog("MeasureCommander: Drop fps to %.2f RtmpQ(V %d, A %d) VE (%d) P(%d)", d.rate, q.muxerVideo,
                     q.muxerAudio, q.videoEncoder, q.processor);
            PostCommandToMainThread(new WriteStatsToLogCmd);
        }
        break;
    }
    case measure::FpsAction::Restore: {
        // Restore sends the base rate as the new rate, which undoes any earlier lowering.
        ChangeSourceFpsCmd change(m_fps.base, m_fps.base);
        ExecuteThroughRoot(&change);
        DebugLog("MeasureCommander: FPS normalized (%.2f)", m_fps.base);
        break;
    }
    }
}

void MeasureCommander::onNotifyCameraDropFramesCmd(Command *cmd)
{
    auto *c = static_cast<NotifyCameraDropFramesCmd *>(cmd);
    MutexLocker lock(m_cameraDropLock);
    const measure::CameraDropVerdict v =
        measure::StepCameraDrop(m_cameraDrop, c->m_device_dropped, c->m_warmup_time, GetSystemTimeMillisec());
    if (v == measure::CameraDropVerdict::Stop) {
        DebugLog("MeasureCommander::Drop factor %.2f > %.2f, *** Stop Broadcast ***", m_cameraDrop.rate,
                 m_cameraDrop.threshold);
        PostCommandToMainThread(new BroadcastErrorNotifyCmd(BEC_CAPTURE_CPU_SLOW));
    } else if (v == measure::CameraDropVerdict::Log) {
        DebugLog("MeasureCommander::Drop factor %.2f > %.2f", m_cameraDrop.rate, m_cameraDrop.threshold);
    }
}

void MeasureCommander::onDeviceSyncLostCmd(Command *)
{
    m_deviceSyncLost.store(true);
}

void MeasureCommander::onMeasureResetCmd(Command *)
{
    // With the tick at -1, the next packet sets a fresh tick and first-packet time, which restarts
    // the per-second timing.
    m_tickTime.store(-1);
}

void MeasureCommander::CheckAutoRestart()
{
    if (measure::AutoRestartDue(m_restartInterval, m_lastStepTime, m_firstVideoTime)) {
        DebugLog("MeasureCommander: Auto restarting.. Nice User :)");
        PostCommandToMainThread(new BroadcastErrorNotifyCmd(BEC_AUTO_RESTART));
    }
}

// ---- memory and CPU watch -------------------------------------------------

bool MeasureCommander::GetMemoryInfo(double &used, double &total, bool log)
{
    const MemoryInfo info = ::GetMemoryInfo();
    // Without a resident size there are no figures to judge, and MemoryCheck then does nothing.
    if (info.ownResidentSize <= 0)
        return false;
    used = info.ownResidentSize;
    total = measure::MemoryBudgetKb(info.physicalMemory);
    if (log)
        DebugLog("MeasureCommander: Memory usage: useVirt(%.2fMB), used(%.2f)", double(info.ownResidentSize >> 10),
                 used * 100 / total);
    return true;
}

void MeasureCommander::MemoryCheck(bool log)
{
    double used = 0;
    double total = 0;
    if (!GetMemoryInfo(used, total, log))
        return;
    // m_memoryPercent is passed by reference, so MemoryRule can carry its state from one check to
    // the next.
    const measure::MemoryVerdict v = measure::MemoryRule(used, total, m_memoryPercent);
    PostCommandToMainThread(new NotifyMemoryInfoCmd(double(PacketData::TotalBufferSize()) / 1024, used, total));
    if (v.alertLevel > 0) {
        DebugLog("MeasureCommander: Drop and Limit queue");
        PostCommandToMainThread(new MemoryShortageAlertCmd(v.alertLevel));
    }
    if (v.suggest) {
        DebugLog("MeasureCommander: Ohhh NO MEMORY!! Stop it");
        PostCommandToMainThread(new MemorySuggestionCmd);
    }
    if (v.writeStats)
        PostCommandToMainThread(new WriteStatsToLogCmd);
}

void MeasureCommander::CpuCheck()
{
    char buf[512];
    const size_t n = ReadProcStatHead(buf, sizeof buf);
    measure::CpuTicks ticks;
    double load = m_cpuLoad.load();
    if (n > 0 && measure::ParseCpuTicks(buf, n, ticks)) {
        // The first successful sample only stores ticks, because the load needs two samples.
        if (m_cpuSampleTime > 0)
            load = measure::CpuLoad(m_cpuTicks, ticks, load);
        m_cpuTicks = ticks;
        m_cpuSampleTime = GetSystemTimeMillisec();
        // The clock starts at 0 with the program: a sample in its first
        // millisecond still counts as taken.
        if (m_cpuSampleTime <= 0)
            m_cpuSampleTime = 1;
    }
    // The load is kept within 0 to 100. When the read or the parse fails, the previous load stays.
    m_cpuLoad.store(std::clamp(load, 0.0, 100.0));
}

void MeasureCommander::onMemorySuggestionCmd(Command *)
{
    const double now = GetSystemTimeMillisec();
    if (!measure::MemoryBoxMayOpen(m_memoryBoxOff.load(), m_memoryBoxTime.load(), now))
        return;
    m_memoryBoxTime.store(now);
    m_memoryBoxOff.store(true); // no second box while this one is open

    ModelessBoxRequest box;
    box.title = TranslateText("Memory Warning");
    box.text = TranslateText("Your computer is about to run out of physical memory and will start to use disk memory, "
                             "which might hurt performance. Please close some programs to resolve this issue");
    box.buttons = {msgbox::Ok};
    box.image = msgbox::WarningImage;
    box.checkText = TranslateText("Don't show me any more memory suggestions");
    box.checked = false;
    // The QPointer becomes null if this node is destroyed before the box closes, and the callback
    // then does nothing.
    QPointer<MeasureCommander> self(this);
    ShowModelessBox(box, [self](int type, bool checked) {
        if (self)
            self->btnMessageBoxClose(type, checked);
    });
}

void MeasureCommander::btnMessageBoxClose(int type, bool checked)
{
    bool off = false;
    bool never = false;
    // MemoryBoxClosed turns the button and the checkbox into whether boxes stay off and whether
    // the never-show setting is saved.
    measure::MemoryBoxClosed(type, checked, off, never);
    m_memoryBoxOff.store(off);
    if (never) {
        if (HarvolySettings *s = GetSettings())
            s->GetGlobal()->Set(gkey::neverresolutionscreen, true);
    }
}

// ---- lost streams -----------------------------------------------------------

void MeasureCommander::onNotifyConnectionLostCmd(Command *command)
{
    // dynamic_cast rejects a command of another type, and a level outside 0 to LEVELS_COUNT - 1 is
    // ignored.
    auto *cmd = dynamic_cast<NotifyConnectionLostCmd *>(command);
    if (!cmd || cmd->m_level < 0 || cmd->m_level >= LEVELS_COUNT)
        return;
    const size_t level = size_t(cmd->m_level);
    // A notice for a profile already lost is a failed reconnection: past
    // the attempts the user allows the broadcast ends with a message.
    if (m_lost[level].load()) {
        // Example: with reconnect_count 3, the third notice after the first loss gives failed = 3
        // and ends the broadcast. m_gaveUp lets this happen only once per start, across all
        // levels.
        const int failed = ++m_failedReconnects[level];
        const int limit = ReadGlobal(gkey::reconnect_count);
        if (failed >= limit && !m_gaveUp.exchange(true)) {
            DebugLog("MeasureCommander: lost stream of level %d not restored after %d attempts", cmd->m_level, failed);
            PostCommandToMainThread(new BroadcastErrorNotifyCmd(BEC_RECONNECT_GAVE_UP));
        }
    }
    // Each notice restarts the 10 s wait from the current time.
    m_lostTime[level] = GetSystemTimeMillisec();
    m_lost[level] = true;
}

void MeasureCommander::onNotifyConnectionLostReconnectSuccessfullCmd(Command *command)
{
    auto *cmd = dynamic_cast<NotifyConnectionLostReconnectSuccessfullCmd *>(command);
    if (!cmd || cmd->m_level < 0 || cmd->m_level >= LEVELS_COUNT)
        return;
    // Success clears the flag, the time and the failure count, so a later loss of this level
    // starts over.
    m_lost[size_t(cmd->m_level)] = false;
    m_lostTime[size_t(cmd->m_level)] = -1;
    m_failedReconnects[size_t(cmd->m_level)] = 0;
}

void MeasureCommander::ConnectionLostProcess()
{
    // Called on every video packet. When nothing is due, TakeDueLevels returns 0 and Request
    // returns at once, so the worker starts only after a loss has waited long enough.
    m_recovery->Request(LostStreamRecovery::TakeDueLevels(m_lost, m_lostTime, &GetSystemTimeMillisec));
}

void MeasureCommander::OnRecoveryResult(int level, bool found)
{
    if (!found) {
        // Still waiting: the next try follows 10 s later.
        m_lostTime[size_t(level)] = GetSystemTimeMillisec();
        return;
    }
    // The level's time stays -1, so no further request is made for it until a new loss notice or a
    // success notice arrives.
    PostCommandToMainThread(new ConnectionLostReconnectCmd(true));
}
