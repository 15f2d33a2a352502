#include "Commanders/video/MultiQualityCommander.h"

#include "Commanders/video/ColorspaceConverterCommander.h"
#include "Control/Command.h"
#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/RootTarget.h"
#include "Control/VideoFrame.h"
#include "Control/commands/EncodingCommands.h"
#include "ImageProcessing/Resize.h"
#include "settings/GlobalSettings.h"
#include "settings/LevelSettings.h"
#include "settings/SettingsObject.h"

#include <cmath>
#include <cstdint>

namespace {

// Bilinear when the copy grows, box filtering when it shrinks.
constexpr int kResizeMode = 3;
// Copies kept per picture as sources for smaller ones (a level has at most
// four members).
constexpr int kMaxCopySources = 4;

} // namespace

MultiQualityCommander::MultiQualityCommander(CommandTarget *parent, const char *name)
    : CommandTarget(parent, name, false)
{
    setKind(node_kind::MultiQualityCommander);
}

MultiQualityCommander::~MultiQualityCommander() = default;

void MultiQualityCommander::OnStartCommandPacket(Packet *packet)
{
    DebugLog("MultiQualityCommander::onStartBroadcastCmd");
    m_running = true;
    bool copies = false;
    settings::HarvolySettings *s = GetSettings();
    if (s && settings::HarvolySettings::IsMultiQualityLevel(s->GetCurrentSettingsLevel())) {
        // One encoder making every profile needs the programme picture only.
        copies = !s->GetGlobal()->Get(settings::gkey::parallel_stream);
        if (copies)
            CreateProfiles();
    }
    m_copiesOn = copies;
    CommandTarget::OnStartCommandPacket(packet);
}

void MultiQualityCommander::CreateProfiles()
{
    m_profiles.clear();
    settings::HarvolySettings *s = GetSettings();
    if (!s)
        return;
    for (const settings::SettingsLevelType member : s->GetMultiQualityProfiles(s->GetCurrentSettingsLevel())) {
        TryToApplyVideoSettingsCmd cmd =
            TryCommand(ReadVideoValues(*s->GetGeneralLevel(member), *s->GetH264Level(member)));
        // Answered in place by the video encoder; unanswered, the request
        // values stand.
        ExecuteThroughRoot(&cmd);
        m_profiles.push_back(ProfileInfo{Answered(cmd), member});
    }
}

void MultiQualityCommander::execCommand(Command *cmd)
{
    if (cmd->type() == cmd_id::StopBroadcastFinishedCmd) {
        ExecCommandLogScope log(this, cmd);
        onStopBroadcastFinishedCmd(cmd);
    }
    CommandTarget::execCommand(cmd);
}

void MultiQualityCommander::onStopBroadcastFinishedCmd(Command *)
{
    DebugLog("MultiQualityCommander::onStopBroadcastFinishedCmd");
    m_running = false;
}

void MultiQualityCommander::ReceivePacket(Packet *packet, int inPin)
{
    // Ticks end here, and so do pictures before the start or after the
    // broadcast's stop has finished.
    if (!m_running || packet->GetType() != Packet::PAK_VIDEO) {
        delete packet;
        return;
    }
    auto *frame = static_cast<VideoFrame *>(packet);
    if (m_copiesOn) {
        const int w = frame->m_width;
        const int h = frame->m_height;
        const int b = VideoFrame::BitsPerPixel(frame->m_format);
        const int srcRow = frame->m_bytes_per_line;
        // Copies are made of RGB pictures whose rows lie inside the buffer;
        // the programme picture goes on whatever it is.
        const bool readable = (b == 24 || b == 32) && w > 0 && h > 0 && frame->GetData() &&
                              srcRow >= VideoFrame::RowBytes(frame->m_format, w) &&
                              int64_t(srcRow) * h <= int64_t(frame->GetSize());
        // Each copy is scaled from the smallest picture made so far that
        // covers it (the programme picture or an earlier copy without bars),
        // so that a small profile reads the next larger copy, not the whole
        // picture.
        struct Made
        {
            PacketData data; // held while later copies may read it
            int width, height, rowBytes;
        } made[kMaxCopySources];
        int madeCount = 0;
        for (const ProfileInfo &p : m_profiles) {
            if (p.width == w && p.height == h) {
                frame->SetMainProfile(true);
                frame->SetProfile(p.level);
                continue;
            }
            if (!readable || p.width <= 0 || p.height <= 0)
                continue;
            const unsigned char *from = frame->GetData();
            int fromW = w, fromH = h, fromRow = srcRow;
            for (int m = 0; m < madeCount; ++m) {
                const Made &c = made[m];
                if (c.width >= p.width && c.height >= p.height && int64_t(c.width) * c.height < int64_t(fromW) * fromH) {
                    from = c.data.data();
                    fromW = c.width;
                    fromH = c.height;
                    fromRow = c.rowBytes;
                }
            }
            const double a = double(p.width) / double(p.height);
            const unsigned r = unsigned(p.width) * unsigned(b) / 8u;
            auto *copy = new VideoFrame(frame, r * unsigned(p.height), false);
            if (!copy->GetData()) {
                delete copy;
                ReportPictureBufferRefused("MultiQualityCommander");
                continue;
            }
            copy->m_width = p.width;
            copy->m_height = p.height;
            copy->m_bytes_per_line = int32_t(r);
            copy->UpdateAspect();
            copy->SetMainProfile(false);
            copy->SetProfile(p.level);
            ImageResizeAspect(from, fromW, fromH, fromRow, 0, 0, fromW, fromH, copy->GetData(), p.width, p.height,
                              int(r), b, a, a, kResizeMode, 0, 0, 0);
            // Only a copy without bars (the resize's own 0.02 rule) shows the
            // whole picture and may stand in for it.
            const bool whole = std::fabs(double(w) / p.width - double(h) / p.height) <= 0.02;
            if (whole && madeCount < kMaxCopySources)
                made[madeCount++] = Made{copy->GetPacketData(), p.width, p.height, int(r)};
            SendPacket(copy, inPin);
        }
    }
    SendPacket(frame, inPin);
}
