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
    m_sentCount = 0;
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
    // ahead of it. A stall caught up only in part leaves periods before the
    // last picture's own unserved, and no later picture will catch them up:
    // the last picture covers them, so that the pictures end where it was
    // taken, as the sound does. It covers no more than any input picture
    // may: after a long stall every encoder would otherwise get a burst of
    // thousands of frames at the stop.
    if (!m_disabled && m_held) {
        const int64_t behind = PeriodOf(m_held) - int64_t(m_sentCount);
        if (behind > 0)
            DebugLog("ConstantFrameRate:: the stop fills %lld of %lld periods up to the last picture",
                     (long long)std::min<int64_t>(behind, kMaxPicturesPerInput - 1), (long long)behind);
        SendHeld(std::clamp<int64_t>(behind + 1, 1, kMaxPicturesPerInput));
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
    const int64_t d = PeriodOf(frame) - int64_t(m_sentCount);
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
    frame->SetCreationTime(double(m_sentCount) * 1000.0 * double(m_frameDuration) / double(m_timeScale));
    SendPacket(frame, 0);
    ++m_sentCount;
}
