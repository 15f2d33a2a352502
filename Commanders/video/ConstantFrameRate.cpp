#include "Commanders/video/ConstantFrameRate.h"

#include "Commanders/video/ColorspaceConverterCommander.h"
#include "Control/CommandIds.h"
#include "Control/Command.h"
#include "Control/DebugLog.h"
#include "Control/VideoFrame.h"
#include "settings/BroadcastFrameRate.h"
#include "settings/HarvolySettings.h"
#include "settings/SettingsObject.h"

#include <algorithm>

ConstantFrameRate::ConstantFrameRate(CommandTarget *parent, const char *name) : CommandTarget(parent, name, false)
{
    setKind(node_kind::ConstantFrameRate);
}

ConstantFrameRate::~ConstantFrameRate()
{
    ClearQueue();
}

void ConstantFrameRate::ClearQueue()
{
    delete m_held;
    m_held = nullptr;
}

void ConstantFrameRate::OnStartCommandPacket(Packet *packet)
{
    DebugLog("ConstantFrameRate::onStartBroadcast");
    m_nextPeriod = 0;
    m_lastSent = -1;
    m_lastLag = 0;
    m_disabled = false;
    if (settings::HarvolySettings *s = GetSettings()) {
        settings::SettingsLevelType level = s->GetCurrentSettingsLevel();
        if (settings::HarvolySettings::IsMultiQualityLevel(level))
            level = s->GetHighestProfileForMultiQualityLevel(level);
        long duration = 0, scale = 0;
        GetSettingsBroadcastFrameRate(duration, scale, s->GetGlobal(), s->GetGeneralLevel(level));
        // A clock without ticks would divide by zero below; the last good
        // one stays.
        if (duration > 0 && scale > 0) {
            m_frameDuration = int32_t(duration);
            m_timeScale = int32_t(scale);
        }
    }
    DebugLog("ConstantFrameRate:: Fps(%.2f), FrameDuration(%ld) TimeScale(%ld)",
             double(m_timeScale) / double(m_frameDuration), long(m_frameDuration), long(m_timeScale));
    ClearQueue();
    CommandTarget::OnStartCommandPacket(packet);
}

void ConstantFrameRate::OnStopCommandPacket()
{
    // The stop packet leaves after this returns, so the last picture goes
    // ahead of it. No later picture will catch up the periods a stall left
    // unserved. The last picture lands on its own period whatever the lag,
    // so the pictures end where it was taken and the muxer keeps the sound
    // up to there. It covers no more than any input picture may: copies
    // serve up to nine empty periods just before its own, and the periods
    // before those stay a gap, which players and the recording fill by
    // holding the picture before it, rather than a burst to every encoder.
    // The copies come last so that the final step is one period: a
    // recording gives its last picture the length of the step before it.
    if (!m_disabled && m_held) {
        const int64_t own = PeriodOf(m_held);
        if (own >= m_nextPeriod) {
            const int64_t empty = own - (m_lastSent + 1);
            const int64_t first = std::max(m_lastSent + 1, own - (kMaxPicturesPerInput - 1));
            if (empty > 0)
                DebugLog("ConstantFrameRate:: the stop fills %lld of %lld periods up to the last picture",
                         (long long)(own - first), (long long)empty);
            m_nextPeriod = first;
            SendHeld(own - first + 1);
        } else {
            SendHeld(1);
        }
    }
    CommandTarget::OnStopCommandPacket();
}

void ConstantFrameRate::execCommand(Command *cmd)
{
    if (cmd->type() != cmd_id::MemoryShortageAlertCmd)
        return;
    m_disabled = true;
    DebugLog("ConstantFrameRate: *** Disabled!! Memory Problem");
}

void ConstantFrameRate::ReceivePacket(Packet *packet, int inPin)
{
    if (packet->GetType() != Packet::PAK_VIDEO) {
        SendPacket(packet, inPin);
        return;
    }
    auto *frame = static_cast<VideoFrame *>(packet);
    if (m_disabled) {
        SendPacket(frame, 0);
        return;
    }
    if (!m_held) {
        m_held = frame;
        return;
    }
    ExtractFrames(frame);
}

int64_t ConstantFrameRate::PeriodOf(const VideoFrame *frame) const
{
    const double t = frame->GetCreationTime();
    return int64_t(t * double(m_timeScale) / (double(m_frameDuration) * 1000.0) + 0.5);
}

void ConstantFrameRate::ExtractFrames(VideoFrame *frame)
{
    const int64_t d = PeriodOf(frame) - m_nextPeriod;
    if (d <= 0) {
        // The same period as the held picture, or one already served: the
        // newest picture of a period wins.
        delete m_held;
        m_held = frame;
        return;
    }
    int64_t n = d;
    if (d > kMaxPicturesPerInput) {
        DebugLog("ConstantFrameRate:: to many frames to duplicate %d", int(int32_t(d)));
        n = kMaxPicturesPerInput;
    }
    SendHeld(n);
    m_held = frame;
    KeepToTheClock();
}

void ConstantFrameRate::KeepToTheClock()
{
    const int64_t own = PeriodOf(m_held);
    const int64_t lag = own - m_nextPeriod;
    if (lag <= 0) {
        m_lastLag = 0;
        return;
    }
    // A stall of up to a second is caught up nine periods per picture, as
    // a viewer barely sees. Beyond that, or when pictures come ten or more
    // periods apart so that the lag grows at every one, counting on would
    // leave the pictures further and further behind their sound.
    const int64_t second = std::max<int64_t>(kMaxPicturesPerInput, int64_t(double(m_timeScale) / m_frameDuration + 0.5));
    if (lag > second || (m_lastLag > 0 && lag >= m_lastLag)) {
        DebugLog("ConstantFrameRate:: %lld periods behind the picture's time (period %lld), the stamps jump to it",
                 (long long)lag, (long long)own);
        m_nextPeriod = own;
        m_lastLag = 0;
        return;
    }
    m_lastLag = lag;
}

void ConstantFrameRate::SendHeld(int64_t n)
{
    for (int64_t i = 0; i + 1 < n; ++i) {
        // Shares the held picture's pixels; only the header is new.
        auto *copy = new VideoFrame(*m_held);
        if (!copy->GetData()) {
            // Only a held picture without pixels gets here. It goes with
            // the copy, and nothing leaks.
            delete copy;
            ReportPictureBufferRefused("ConstantFrameRate");
            delete m_held;
            m_held = nullptr;
            return;
        }
        SendFrame(copy);
    }
    SendFrame(m_held);
    m_held = nullptr;
}

void ConstantFrameRate::SendFrame(VideoFrame *frame)
{
    frame->SetCreationTime(double(m_nextPeriod) * 1000.0 * double(m_frameDuration) / double(m_timeScale));
    SendPacket(frame, 0);
    m_lastSent = m_nextPeriod++;
}
