/*
 * Shows the programme picture, and optionally plays the mixed audio, as a paced preview on the
 * node's own thread. ReceivePacketNotification draws the debug text and mixer status onto each
 * picture. It queues copies of pictures (pin 0) and audio (pin 1), then passes the original on.
 * The node thread serves the queues, timed by the gaps between picture time stamps, or by the
 * audio player's playing time stamp when there is a player. Commands from other threads set atomic
 * flags, and under their own mutexes the overlay lines and channel times. A stop bumps m_stops so
 * waits begun before it end early.
 */
#include "Commanders/video/PreviewCommander.h"

#include "Commanders/video/PreviewOverlay.h"
#include "Control/AudioFrame.h"
#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/SystemTime.h"
#include "Control/Translate.h"
#include "Control/VideoFrame.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/PreviewCommands.h"
#include "Control/commands/WindowCommands.h"
#include "capture/AudioPlayBase.h"
#include "settings/GlobalSettings.h"
#include "settings/SettingsObject.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace {

// This is the longest single wait, so a stop or a new run is noticed within about 50 ms.
constexpr double kWaitSliceMs = 50.0;
// Flashes or clicks closer together than this count as one event, and an offset is reported only
// when it is smaller than this.
constexpr double kAsyncGapMs = 200.0;
constexpr int kBlankWidth = 320;
constexpr int kBlankHeight = 240;
constexpr int kFallbackRate = 44100;
constexpr int kFallbackChannels = 2;

double Now() { return GetSystemTimeMillisec(); }

// Both read an entry of the ring, so callers check its size first.
double FirstTime(PacketRing &ring) { return ring.at(0)->GetCreationTime(); }
double LastTime(PacketRing &ring) { return ring.at(ring.size() - 1)->GetCreationTime(); }

} // namespace

PreviewCommander::PreviewCommander(CommandTarget *parent, const char *name)
    : CommandTarget(parent, name, true), m_videoQueue(nullptr), m_audioQueue(nullptr)
{
    setKind(node_kind::PreviewCommander);
}

PreviewCommander::~PreviewCommander()
{
    // The thread goes before the player because the node thread's step reads m_player.
    WaitForThreadBeforeDestruction();
    ReleasePlayer();
}

void PreviewCommander::initialize()
{
    ShowInitializingProgressCmd progress(TranslateText("Initialize preview"));
    ExecuteThroughRoot(&progress);
    {
        MutexLocker lock(m_textLock);
        // Lines are preallocated here; onDisplayTextCmd grows the vector further, up to kMaxLines.
        m_lines.resize(kInitialLines);
    }
    CommandTarget::initialize();
}

void PreviewCommander::execCommand(Command *cmd)
{
    if (!cmd)
        return;
    switch (cmd->type()) {
    case cmd_id::AudioMixerUvMeterValueCmd:
        onAudioMixerUvMeterValueCmd(static_cast<AudioMixerUvMeterValueCmd *>(cmd));
        break;
    case cmd_id::DisplayTextCmd: onDisplayTextCmd(static_cast<DisplayTextCmd *>(cmd)); break;
    case cmd_id::DisplayDebugInfoCmd: onDisplayDebugInfoCmd(static_cast<DisplayDebugInfoCmd *>(cmd)); break;
    case cmd_id::MixerDebugPreviewCmd: {
        ExecCommandLogScope log(this, cmd);
        onMixerDebugPreviewCmd(static_cast<MixerDebugPreviewCmd *>(cmd));
        break;
    }
    case cmd_id::AudioPreviewSetCmd: {
        ExecCommandLogScope log(this, cmd);
        onAudioPreviewSetCmd(static_cast<AudioPreviewSetCmd *>(cmd));
        break;
    }
    default: break;
    }
}

void PreviewCommander::onAudioMixerUvMeterValueCmd(AudioMixerUvMeterValueCmd *cmd)
{
    // Channel times are recorded only while the mixer preview is on; otherwise the update is
    // dropped.
    if (!m_mixerStatus.load())
        return;
    MutexLocker lock(m_channelLock);
    // The last record is the mix itself.
    const int records = cmd->m_channels.size();
    // Example: 5 records give 4 channels. An empty list gives 0 through the clamp, and more than
    // kMaxChannels + 1 records are cut to kMaxChannels.
    m_channelCount = std::clamp(records - 1, 0, kMaxChannels);
    m_mixTime = cmd->m_time;
    for (int i = 0; i < m_channelCount; ++i)
        m_channels[i] = {cmd->m_channels[i].m_sourceId, cmd->m_channels[i].m_time};
}

void PreviewCommander::onDisplayTextCmd(DisplayTextCmd *cmd)
{
    if (!m_debugOverlay.load())
        return;
    if (cmd->m_line < 0 || cmd->m_line >= kMaxLines) {
        DebugLog("PreviewCommander: text for line %d ignored (lines 0 to %d)", cmd->m_line, kMaxLines - 1);
        return;
    }
    MutexLocker lock(m_textLock);
    if (size_t(cmd->m_line) >= m_lines.size())
        m_lines.resize(size_t(cmd->m_line) + 1);
    DisplayTextInfo &line = m_lines[size_t(cmd->m_line)];
    line.text = cmd->m_text;
    line.foreground = cmd->m_color;
    line.background = cmd->m_background;
}

void PreviewCommander::onDisplayDebugInfoCmd(DisplayDebugInfoCmd *cmd) { m_debugOverlay.store(cmd->m_on); }

void PreviewCommander::onMixerDebugPreviewCmd(MixerDebugPreviewCmd *cmd) { m_mixerStatus.store(cmd->m_on); }

void PreviewCommander::onAudioPreviewSetCmd(AudioPreviewSetCmd *cmd)
{
    // Turning preview audio on builds nothing here; AudioPlayerCheck on the node thread builds the
    // player while running.
    m_audioPreview.store(cmd->m_enabled);
    if (!cmd->m_enabled)
        m_audioQueue.Clear(); // the player goes after the node thread's step
}

std::vector<PreviewCommander::DisplayTextInfo> PreviewCommander::TextLines()
{
    MutexLocker lock(m_textLock);
    // Returns a copy, so callers read the lines without holding the lock.
    return m_lines;
}

std::vector<PreviewCommander::ChannelTime> PreviewCommander::ChannelTimes()
{
    MutexLocker lock(m_channelLock);
    // Copies only the first m_channelCount entries set by the last meter update.
    return std::vector<ChannelTime>(m_channels, m_channels + m_channelCount);
}

// Gives the bits per pixel handed to the preview command, and 0 for any format not listed.
int PreviewCommander::PreviewBitsPerPixel(int format)
{
    switch (format) {
    case VideoFrame::RGB24: return 24;
    case VideoFrame::RGB32:
    case VideoFrame::BGR32: return 32;
    case VideoFrame::YUV12: return 12;
    case VideoFrame::UYVY:
    case VideoFrame::HDYC:
    case VideoFrame::YUVS422: return 16;
    case VideoFrame::V210: return 20;
    default: return 0;
    }
}

void PreviewCommander::ReceivePacketNotification(Packet *packet, int inPin)
{
    if (!packet)
        return;
    // The async check sees every packet before any overlay is drawn on it.
    if (m_asyncTest.load())
        DetectAudioVideoAsync(packet);
    const Packet::PACKET_TYPE type = packet->GetType();
    if (inPin == 0 && type == Packet::PAK_VIDEO) {
        auto *frame = static_cast<VideoFrame *>(packet);
        // Overlays are drawn into the original frame, which then goes on to the next node carrying
        // them.
        if (m_debugOverlay.load())
            DrawDebugInfo(*frame);
        if (m_mixerStatus.load())
            DrawMixerStatus(*frame);
        // The queue gets a copy because the original is sent on below. When the copy has no data,
        // the original is deleted too and never sent.
        auto *copy = new VideoFrame(*frame);
        if (!copy->GetData()) {
            DebugLog("PreviewCommander:: *** NO Memory!!");
            delete copy;
            delete packet;
            return;
        }
        m_videoQueue.Add(copy);
    } else if (inPin == 1 && type == Packet::PAK_AUDIO && m_hasPlayer.load()) {
        auto *copy = new AudioFrame(*static_cast<AudioFrame *>(packet));
        if (copy->GetData())
            m_audioQueue.Add(copy);
        else
            delete copy;
    } else if (type == Packet::PAK_COMMAND) {
        const int code = CommandPacket::CodeOf(packet);
        if (code == CMD_START) {
            if (CountStart() == 0)
                OnStartCommandPacket(packet);
        } else if (code == CMD_STOP) {
            if (CountStop() == 1)
                OnStopCommandPacket();
        }
    }
    // Every packet that reaches here, commands included, goes on to the same pin.
    SendPacket(packet, inPin);
}

void PreviewCommander::ReceivePacketPostNotification(int)
{
    // The framework queued the packet that was already passed on (it belongs
    // to the next node now): take it back out without touching it.
    MutexLocker lock(nodeLock());
    for (size_t i = 0; i < inPinCount(); ++i)
        while (inPinAt(i).queue->FrontPop()) {
        }
}

void PreviewCommander::OnStartCommandPacket(Packet *packet)
{
    PostCommandToMainThread(new ShowStartingProgressCmd(TranslateText("Initializing preview")));
    DebugLog("PreviewCommander::StartBroadcast");
    settings::HarvolySettings *s = GetSettings();
    if (s) {
        m_debugOverlay.store(s->GetGlobal()->Get(settings::gkey::display_debug_info));
        m_asyncTest.store(s->GetGlobal()->Get(settings::gkey::async_test_detect));
    }
    // A negative time tells DrawDebugInfo to start over. The flash and click times are cleared so
    // the async check begins fresh.
    m_previousDebugTime = -1.0;
    m_lastFlash = 0.0;
    m_lastBeep = 0.0;
    // m_carry and m_buffering belong to the node thread, so the reset is only requested here and
    // applied in TakePacingReset.
    m_resetPacing.store(true);
    m_running.store(true);
    {
        // Blank the window: a zero-filled 320 x 240 24-bit picture.
        std::vector<uint8_t> black(size_t(kBlankWidth) * kBlankHeight * 3, 0);
        PreviewCmd blank(false, black.data(), kBlankWidth, kBlankHeight, 24, 2);
        ExecuteThroughRoot(&blank);
    }
    {
        MutexLocker lock(m_playerLock);
        // A player left from an earlier run is destroyed before one is built for the new format.
        if (m_player) {
            m_player->Destroy();
            delete m_player;
            m_player = nullptr;
            m_hasPlayer.store(false);
        }
        m_audioRate = 0;
        m_audioChannels = 0;
        bool audio = false;
        if (s) {
            auto general = s->GetGeneralLevel();
            m_audioRate = int(general->GetItemValue("audio_samples_per_seconds").ToInt(0));
            m_audioChannels = int(general->GetItemValue("audio_num_channels").ToInt(0));
            audio = s->GetGlobal()->Get(settings::gkey::preview_audio);
            m_mixerRange.store(double(s->GetGlobal()->Get(settings::gkey::AudioMixerTimeRange)));
            m_mixerStatus.store(s->GetGlobal()->Get(settings::gkey::AudioMixerPreview));
        }
        if (m_audioRate <= 0 || m_audioChannels <= 0) {
            // The mixer then mixes at 44100 Hz stereo (a multi-quality
            // level's own section has no rate): play what it makes.
            DebugLog("PreviewCommander: no audio format in the level (%d Hz, %d channels), playing 44100 Hz stereo",
                     m_audioRate, m_audioChannels);
            m_audioRate = kFallbackRate;
            m_audioChannels = kFallbackChannels;
        }
        m_audioPreview.store(audio);
        // With preview audio off, no player is made here; AudioPlayerCheck builds one later if the
        // switch is turned on while running.
        if (audio)
            CreatePlayerLocked();
    }
    {
        MutexLocker lock(m_textLock);
        // Only the texts are cleared; the lines and their colours stay.
        for (DisplayTextInfo &line : m_lines)
            line.text.clear();
    }
    CommandTarget::OnStartCommandPacket(packet);
    // The start packet's own queueing wakes the node thread.
}

void PreviewCommander::OnStopCommandPacket()
{
    DebugLog("PreviewCommander::StopBroadcast enter");
    m_running.store(false);
    // Bumping the run counter makes any WaitPacingTimer started with the old value return at its
    // next slice.
    m_stops.fetch_add(1);
    // The queued copies are dropped; a step that then finds too few entries idles.
    m_videoQueue.Clear();
    m_audioQueue.Clear();
    // The player is released by the node thread when its step ends (the
    // stop packet's queueing wakes it).
    CommandTarget::OnStopCommandPacket();
    DebugLog("PreviewCommander::StopBroadcast leave");
}

int PreviewCommander::ThreadFunction()
{
    ThreadLoopBegin();
    while (isRunning()) {
        WaitForWork();
        // Each pass serves one picture or idles. AudioPlayerCheck then creates or releases the
        // player as the preview audio switch asks.
        while (isRunning() && m_running.load()) {
            if (m_hasPlayer.load())
                PreviewFrameWithAudio();
            else
                PreviewFrameNoAudio();
            AudioPlayerCheck();
        }
        // After a stop the player is released here, on the node thread, once no step is using it.
        if (!m_running.load())
            ReleasePlayer();
    }
    // Every stop ends here; nothing for the console.
    DebugLog("%s exited from it's thread loop", name());
    ThreadLoopEnd();
    return 1;
}

void PreviewCommander::Idle(unsigned run)
{
    // Idling waits kIdleMs, but still ends early on a stop or when the thread stops.
    m_timer.Start(kIdleMs);
    WaitPacingTimer(run);
}

void PreviewCommander::WaitPacingTimer(unsigned run)
{
    // The wait runs in slices of at most 50 ms. It returns at the deadline, or early when the run
    // ends, the thread stops or a stop has come since run was read. Example: 130 ms left is waited
    // as 50, 50 and 30.
    const uint64_t deadline = m_timer.deadlineNanos();
    WaitableTimer slice;
    while (m_running.load() && isRunning() && m_stops.load() == run) {
        const uint64_t now = MonotonicNanos();
        if (now >= deadline)
            return;
        slice.Start(std::min(kWaitSliceMs, double(deadline - now) / 1e6));
        slice.Wait();
    }
}

void PreviewCommander::LimitVideoQueueSize()
{
    const int size = m_videoQueue.Size();
    // Over the limit, size minus kVideoQueueTrimmed entries are erased.
    if (size > kVideoQueueLimit)
        m_videoQueue.EraseRandom(size - kVideoQueueTrimmed);
}

void PreviewCommander::LimitAudioVideoQueueSize()
{
    const int video = m_videoQueue.Size();
    const int audio = m_audioQueue.Size();
    // The two queues are trimmed only when both are over the limit, so one long queue alone keeps
    // all its entries.
    if (video > kAvQueueLimit && audio > kAvQueueLimit) {
        m_videoQueue.EraseRandom(video - kAvQueueTrimmed);
        m_audioQueue.EraseRandom(audio - kAvQueueTrimmed);
    }
}

void PreviewCommander::SendPreview(VideoFrame *frame)
{
    // The frame is this node's copy and is deleted once the command has run.
    PreviewCmd cmd(frame->m_bottom_up, frame->GetData(), frame->m_width, frame->m_height,
                   PreviewBitsPerPixel(frame->m_format), 2);
    ExecuteThroughRoot(&cmd);
    delete frame;
}

void PreviewCommander::TakePacingReset()
{
    // The exchange consumes the request, so one start's reset is applied by exactly one step.
    if (m_resetPacing.exchange(false)) {
        m_carry = 0.0;
        m_buffering = false;
    }
}

void PreviewCommander::PreviewFrameNoAudio()
{
    TakePacingReset();
    const unsigned run = m_stops.load();
    // At least two pictures are needed, because the wait is the gap to the next picture's time
    // stamp.
    if (!m_running.load() || m_videoQueue.Size() <= 1) {
        Idle(run);
        return;
    }
    const double t0 = Now();
    LimitVideoQueueSize();
    m_videoQueue.Lock();
    PacketRing &video = m_videoQueue.GetPacketQueueUnsafe();
    if (video.size() < 2) { // emptied by a stop meanwhile
        m_videoQueue.Unlock();
        Idle(run);
        return;
    }
    auto *p = static_cast<VideoFrame *>(video.front());
    video.pop_front();
    const double next = FirstTime(video);
    m_videoQueue.Unlock();
    // The delay is the time-stamp gap plus what the last step was owed or overran. Example: a 40
    // ms gap with a carry of -5 waits 35 ms.
    const double delay = next - p->GetCreationTime() + m_carry;
    m_timer.Start(delay);
    SendPreview(p);
    WaitPacingTimer(run);
    // The carry is the planned time minus the time taken. It is negative after an overrun and
    // shortens the next wait.
    m_carry = delay - (Now() - t0);
}

void PreviewCommander::PreviewFrameWithAudio()
{
    TakePacingReset();
    const unsigned run = m_stops.load();
    if (!m_running.load() || m_videoQueue.Size() == 0 || m_audioQueue.Size() == 0) {
        Idle(run);
        return;
    }
    const double t0 = Now();
    LimitAudioVideoQueueSize();
    VideoFrame *p = nullptr;
    double next = 0.0;
    m_videoQueue.Lock();
    // The locks are taken in the order video, audio, then player, and released in reverse.
    m_audioQueue.Lock();
    PacketRing &video = m_videoQueue.GetPacketQueueUnsafe();
    PacketRing &audio = m_audioQueue.GetPacketQueueUnsafe();
    auto unlockBoth = [&] {
        m_audioQueue.Unlock();
        m_videoQueue.Unlock();
    };
    m_playerLock.lock();
    // The player may have gone since m_hasPlayer was read, so it is checked again under its lock.
    if (!m_player || video.empty() || audio.empty()) {
        m_playerLock.unlock();
        unlockBoth();
        Idle(run);
        return;
    }
    const double vFirst = FirstTime(video), vLast = LastTime(video);
    const double aFirst = FirstTime(audio), aLast = LastTime(audio);
    const double playTs = m_player->PlayingTimeStamp();
    const double buffered = m_player->BufferedDuration();
    // The span is the overlap of queued video and audio plus what the player holds. Example: video
    // 1000 to 1400, audio 1100 to 1500 and 100 ms buffered give 1400 - 1100 + 100 = 400.
    const double span = std::min(vLast, aLast) - std::max(vFirst, aFirst) + buffered;
    bool idle = false;
    // Buffering begins when the span falls below kBufferingEnterMs and ends only once it reaches
    // kBufferingLeaveMs. While buffering, nothing is played or shown.
    if (m_buffering) {
        if (span >= kBufferingLeaveMs)
            m_buffering = false;
        else
            idle = true;
    } else if (span < kBufferingEnterMs) {
        m_buffering = true;
        idle = true;
    }
    if (!idle) {
        // Feeds queued audio until the player holds kTopUpMs, deleting each packet once it has
        // been handed over.
        while (m_player->BufferedDuration() < kTopUpMs && !audio.empty()) {
            Packet *a = audio.front();
            audio.pop_front();
            m_player->PlayAudio(reinterpret_cast<char *>(a->GetData()), int(a->GetSize()), a->GetCreationTime());
            delete a;
        }
    }
    m_playerLock.unlock();
    while (!idle) {
        // A picture needs a follower, whose time stamp sets the wait.
        if (video.size() < 2) {
            idle = true;
            break;
        }
        auto *first = static_cast<VideoFrame *>(video.front());
        // A picture within kInTimeMs of the playing time stamp on either side is shown. A later
        // one stays queued, and an earlier one is deleted and the next one tried.
        if (first->GetCreationTime() - playTs > kInTimeMs) {
            idle = true; // early: it stays queued
            break;
        }
        video.pop_front();
        if (playTs - first->GetCreationTime() > kInTimeMs) {
            delete first; // late
            continue;
        }
        p = first;
        break;
    }
    if (idle || !p) {
        unlockBoth();
        Idle(run);
        return;
    }
    // At least one picture remains, because two were there before the pop.
    next = FirstTime(video);
    unlockBoth();
    const double delay = next - p->GetCreationTime() + m_carry;
    m_timer.Start(delay);
    SendPreview(p);
    WaitPacingTimer(run);
    m_carry = delay - (Now() - t0);
}

void PreviewCommander::CreatePlayerLocked()
{
    m_player = AudioPlayBase::AllocateAudioPlay();
    // Callers hold m_playerLock. Audio is played at 16 bits per sample. A player whose Create
    // fails is destroyed and m_hasPlayer is left false.
    if (!m_player->Create(m_audioRate, m_audioChannels, 16)) {
        m_player->Destroy();
        delete m_player;
        m_player = nullptr;
    }
    m_hasPlayer.store(m_player != nullptr);
}

void PreviewCommander::ReleasePlayer()
{
    MutexLocker lock(m_playerLock);
    if (!m_player)
        return;
    // Clearing the flag first stops packet handling from queueing more audio for this player.
    m_hasPlayer.store(false);
    m_player->Destroy();
    delete m_player;
    m_player = nullptr;
}

void PreviewCommander::AudioPlayerCheck()
{
    const bool on = m_audioPreview.load();
    if (!on && m_hasPlayer.load()) {
        ReleasePlayer();
        return;
    }
    // The player is built only while running, and m_player is checked again under the lock in case
    // a start has built one meanwhile.
    if (on && !m_hasPlayer.load() && m_running.load()) {
        MutexLocker lock(m_playerLock);
        if (!m_player)
            CreatePlayerLocked();
    }
}

void PreviewCommander::DrawDebugInfo(VideoFrame &frame)
{
    const double created = frame.GetCreationTime();
    // For the first picture of a run, the previous time is its own.
    if (m_previousDebugTime < 0)
        m_previousDebugTime = created;
    DisplayTextCmd line(preview_overlay::FrameLineText(frame.FrameNumber(), created, m_previousDebugTime), 0,
                        0xff000000u, 0xffffff00u);
    execCommand(&line);
    m_previousDebugTime = created;
    MutexLocker lock(m_textLock);
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (!m_lines[i].text.isEmpty())
            preview_overlay::DrawTextLine(frame, int(i), m_lines[i].text, m_lines[i].foreground,
                                          m_lines[i].background);
}

void PreviewCommander::DrawMixerStatus(VideoFrame &frame)
{
    const double range = m_mixerRange.load();
    MutexLocker lock(m_channelLock);
    for (int i = 0; i < m_channelCount; ++i)
        preview_overlay::DrawMixerChannel(frame, i, m_channels[i].sourceId, m_channels[i].time - m_mixTime, range);
}

void PreviewCommander::ReportAsync(double offset, const char *format)
{
    DisplayTextCmd text(QStringLiteral("TestAsync %1").arg(offset, 0, 'f', 2), 8, 0xff000000u, 0xffffffffu);
    ExecuteThroughRoot(&text);
    DebugLog(format, offset);
}

void PreviewCommander::DetectAudioVideoAsync(Packet *packet)
{
    const double created = packet->GetCreationTime();
    if (packet->GetType() == Packet::PAK_VIDEO) {
        auto *frame = static_cast<VideoFrame *>(packet);
        const int bpp = preview_overlay::OverlayBytesPerPixel(frame->m_format);
        const bool rgb = frame->m_format == VideoFrame::RGB24 || frame->m_format == VideoFrame::RGB32;
        // Only RGB pictures whose pixels fit in the buffer are scanned, and only when more than
        // 200 ms have passed since the last flash.
        if (created - m_lastFlash <= kAsyncGapMs || !rgb || frame->m_height == 0 ||
            uint64_t(frame->m_width) * frame->m_height * bpp > frame->GetSize())
            return;
        if (!preview_overlay::IsFlash(frame->GetData(), frame->m_width, frame->m_height, bpp))
            return;
        m_lastFlash = created;
        // The offset is the click time minus the flash time, positive when the sound comes later.
        if (m_lastBeep > 0 && std::fabs(m_lastBeep - m_lastFlash) < kAsyncGapMs)
            ReportAsync(m_lastBeep - m_lastFlash, "Async From video %.2fms");
    } else if (packet->GetType() == Packet::PAK_AUDIO) {
        auto *frame = static_cast<AudioFrame *>(packet);
        if (created - m_lastBeep <= kAsyncGapMs || frame->m_format != SF_S16LE || frame->m_channels <= 0 ||
            frame->m_sample_rate <= 0)
            return;
        const long i = preview_overlay::FirstClick(reinterpret_cast<const int16_t *>(frame->GetData()),
                                                   long(frame->GetSize() / 2));
        if (i < 0)
            return;
        // The sample index divided by the channel count gives the frame. Example: index 8820 in
        // stereo at 44100 Hz is frame 4410, 100 ms after the packet's time.
        m_lastBeep = created + double(i / frame->m_channels) * 1000.0 / frame->m_sample_rate;
        if (m_lastFlash > 0 && std::fabs(m_lastBeep - m_lastFlash) < kAsyncGapMs)
            ReportAsync(m_lastBeep - m_lastFlash, "Async From audio %.2fms");
    }
}
