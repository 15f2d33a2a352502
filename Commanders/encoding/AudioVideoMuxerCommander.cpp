/*
 * Interleaves encoded video from in pin 0 and audio from in pin 1 by creation time when audio is
 * enabled, and passes packets straight through otherwise. Both queues are guarded by m_lock: each
 * arrival is queued, Drain then sends the earlier of the two queue fronts while both hold packets,
 * and video that has waited longer than kAudioWaitLimitMs with no audio is let go. A stop time set
 * from another thread cuts off later packets. The stop sends all queued video, then the audio,
 * leaving out audio that starts after the last picture's end.
 */
#include "Commanders/encoding/AudioVideoMuxerCommander.h"

#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/Translate.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/StatsCommands.h"
#include "Control/commands/WindowCommands.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace {

std::mutex g_queryMutex;
// Process-wide, so every muxer reads the same query.
std::function<bool()> g_audioEnabled; // guarded by g_queryMutex

bool AudioEnabled()
{
    // The query is copied under the lock and called outside it, so it may run long or set a new
    // query without blocking on g_queryMutex.
    std::function<bool()> query;
    {
        std::lock_guard<std::mutex> g(g_queryMutex);
        query = g_audioEnabled;
    }
    // With no query set, audio counts as enabled and the muxer interleaves.
    return query ? query() : true;
}

// The queues' semaphores: nothing waits on them.
std::shared_ptr<Semaphore> UnwaitedSemaphore()
{
    return std::make_shared<Semaphore>(0);
}

} // namespace

void AudioVideoMuxerCommander::SetAudioEnabledQuery(std::function<bool()> query)
{
    std::lock_guard<std::mutex> g(g_queryMutex);
    g_audioEnabled = std::move(query);
}

AudioVideoMuxerCommander::AudioVideoMuxerCommander(CommandTarget *parent, const char *name)
    : CommandTarget(parent, name, false), m_videoQueue(UnwaitedSemaphore()), m_audioQueue(UnwaitedSemaphore())
{
    setKind(node_kind::AudioVideoMuxerCommander);
}

AudioVideoMuxerCommander::~AudioVideoMuxerCommander()
{
    FreeBuffers();
}

void AudioVideoMuxerCommander::initialize()
{
    ShowInitializingProgressCmd progress(TranslateText("Initialize Muxer"));
    ExecuteThroughRoot(&progress);
    CommandTarget::initialize();
}

void AudioVideoMuxerCommander::execCommand(Command *cmd)
{
    // The forced reset is only logged here; both commands then go to the base as well.
    if (cmd->type() == cmd_id::ForceResetCommanderOnStuckCmd) {
        ExecCommandLogScope log(this, cmd);
    } else if (cmd->type() == cmd_id::SetStopTimePointFromSourceCmd) {
        ExecCommandLogScope log(this, cmd);
        onSetStopTimePointFromSourceCmd(cmd);
    }
    CommandTarget::execCommand(cmd);
}

void AudioVideoMuxerCommander::onSetStopTimePointFromSourceCmd(Command *command)
{
    auto *cmd = static_cast<SetStopTimePointFromSourceCmd *>(command);
    // The time is stored before the flag is released, so a reader that sees the flag with acquire
    // order also sees this time.
    m_stopTime.store(cmd->m_time, std::memory_order_relaxed);
    m_stopTimeSet.store(true, std::memory_order_release);
    DebugLog("AudioVideoMuxerCommander:: Cutting frame time %.2f", cmd->m_time);
}

void AudioVideoMuxerCommander::FreeBuffers()
{
    m_videoQueue.Clear();
    m_audioQueue.Clear();
}

void AudioVideoMuxerCommander::PostQueueSizes(int video, int audio)
{
    PostCommandToMainThread(new NotifyAudioVideoMuxerInternalQueueSizeCmd(video, audio, m_profile));
}

void AudioVideoMuxerCommander::ReceivePacket(Packet *packet, int inPin)
{
    // Packets outside a run are deleted.
    if (!isStarted()) {
        DebugLog("%s::ReceivePacket: INVALID call (Start - Stop - Processing ERROR)", "AudioVideoMuxerCommander");
        delete packet;
        return;
    }
    if (m_stopTimeSet.load(std::memory_order_acquire) &&
        packet->GetCreationTime() >= m_stopTime.load(std::memory_order_relaxed)) {
        delete packet;
        return;
    }
    // Without interleaving each packet passes on the pin it came in on.
    if (!m_interleave.load(std::memory_order_relaxed)) {
        SendPacket(packet, inPin);
        return;
    }
    // Queue sizes are posted for frame numbers divisible by 7.
    if (packet->FrameNumber() % 7 == 0)
        PostQueueSizes(m_videoQueue.Size(), m_audioQueue.Size());

    MutexLocker locker(m_lock);
    if (packet->GetType() == Packet::PAK_VIDEO && inPin == 0) {
        const double time = packet->GetCreationTime();
        // The period is the smallest positive step between consecutive video times, e.g. times 0,
        // 80, 40, 120 give steps 80, 40, 80 and a period of 40.
        if (m_videoSeen) {
            // Pictures reordered for decoding step back and forth.
            const double step = std::fabs(time - m_videoBackTime);
            if (step > 0 && (m_videoPeriod <= 0 || step < m_videoPeriod))
                m_videoPeriod = step;
        }
        m_videoSeen = true;
        m_videoBackTime = time;
        // Reordered pictures arrive out of time order, so the end is the largest time seen, not
        // the last.
        m_videoEndTime = std::max(m_videoEndTime, time);
        m_videoQueue.Add(packet);
    } else if (packet->GetType() == Packet::PAK_AUDIO && inPin == 1) {
        m_audioQueue.Add(packet);
    } else {
        DebugLog("AudioVideoMuxerCommander::ReceivePacket !!Invalid Packet!!");
        delete packet;
        return;
    }
    Drain();
    ReleaseVideoWithoutAudio();
}

void AudioVideoMuxerCommander::Drain()
{
    while (m_videoQueue.Size() > 0 && m_audioQueue.Size() > 0) {
        // On equal times audio goes first.
        if (m_audioQueue.Front()->GetCreationTime() <= m_videoQueue.Front()->GetCreationTime())
            SendPacket(m_audioQueue.FrontPop(), 1);
        else
            SendPacket(m_videoQueue.FrontPop(), 0);
    }
}

void AudioVideoMuxerCommander::ReleaseVideoWithoutAudio()
{
    // Video is released only while no audio waits, and at least one picture is kept.
    if (m_audioQueue.Size() > 0)
        return;
    while (m_videoQueue.Size() > 1) {
        const double span = m_videoBackTime - m_videoQueue.Front()->GetCreationTime();
        // Pictures older than the limit relative to the newest arrival go on, e.g. a front at 1000
        // and the newest at 1000 + limit + 1.
        if (span <= kAudioWaitLimitMs)
            return;
        // The lag is logged once per run.
        if (!m_lagLogged) {
            m_lagLogged = true;
            DebugLog("AudioVideoMuxerCommander:: no audio for %.2f ms of video; video goes on without it", span);
        }
        SendPacket(m_videoQueue.FrontPop(), 0);
    }
}

void AudioVideoMuxerCommander::OnStartCommandPacket(Packet *packet)
{
    DebugLog("AudioVideoMuxerCommander::OnStartCommandPacket");
    {
        MutexLocker locker(m_lock);
        // Queues and video timing are reset under the lock before the new run's packets.
        FreeBuffers();
        m_lagLogged = false;
        m_videoSeen = false;
        m_videoPeriod = 0.0;
        m_videoEndTime = 0.0;
    }
    m_profile = packet ? packet->GetProfile() : Packet::kCustomProfile;
    m_stopTimeSet.store(false, std::memory_order_relaxed);
    m_stopTime.store(0.0, std::memory_order_relaxed);
    // The query is read once per start; a change takes effect at the next start.
    m_interleave.store(AudioEnabled(), std::memory_order_relaxed);
    CommandTarget::OnStartCommandPacket(packet);
}

void AudioVideoMuxerCommander::OnStopCommandPacket()
{
    DebugLog("AudioVideoMuxerCommander::OnStopCommandPacket() enter");
    // Cleared first, so packets arriving during the flush pass straight through instead of
    // entering the queues.
    const bool interleaving = m_interleave.exchange(false, std::memory_order_relaxed);
    {
        MutexLocker locker(m_lock);
        while (Packet *p = m_videoQueue.FrontPop())
            SendPacket(p, 0);
        // Every picture of the broadcast has come by now (its stop follows
        // them), and sound waits here for the picture of its time: what is
        // left past the last picture's end would outlast the pictures.
        const double end = m_videoEndTime + m_videoPeriod;
        // Nothing is trimmed when not interleaving or when no period is known, i.e. fewer than two
        // distinct video times.
        const bool trim = interleaving && m_videoPeriod > 0; // two pictures at least
        int after = 0;
        while (Packet *p = m_audioQueue.FrontPop()) {
            if (trim && p->GetCreationTime() >= end) {
                ++after;
                delete p;
                continue;
            }
            SendPacket(p, 1);
        }
        if (after > 0)
            DebugLog("AudioVideoMuxerCommander:: %d audio frames after the last picture's end (%.2f) left out", after,
                     end);
    }
    // Zero sizes are posted after the flush.
    PostQueueSizes(0, 0);
    FreeBuffers();
    DebugLog("AudioVideoMuxerCommander::OnStopCommandPacket() leave");
    CommandTarget::OnStopCommandPacket();
}
