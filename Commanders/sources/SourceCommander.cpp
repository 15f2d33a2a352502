/*
 * Sits between the frame clock and the three capture nodes. Clock packets on pin 9 go out as
 * copies to the child nodes, and their frames come back on pins 0 to 2 into ReceivePacket. There
 * each time stamp may first be mapped through the device sync model, then the packet is either
 * held until broadcast time zero or rebased and forwarded. Time zero is fixed once every source id
 * that onBroadcastingModeCmd marked not ready has delivered a video frame. The start hook resets
 * this state and rewires the children from the root's flags; the stop hook frees held packets.
 */
#include "Commanders/sources/SourceCommander.h"

#include "Commanders/sources/CameraCommander.h"
#include "Commanders/sources/DesktopGrabberCommander.h"
#include "Commanders/sources/PerformanceLog.h"
#include "Control/AudioFrame.h"
#include "Control/Command.h"
#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/InstalledAccess.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/SystemTime.h"
#include "Control/Translate.h"
#include "Control/VideoFrame.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/SourceCommands.h"
#include "Control/commands/WindowCommands.h"
#include "capture/DeviceCallbackHandler.h"
#include "settings/BroadcastFrameRate.h"
#include "settings/SettingsObject.h"

#include <cmath>
#include <mutex>
#include <typeinfo>

namespace {

// Start value of both last-time tables; any frame rebased to 0 ms or later is past it, so the
// first frame of each id passes the backwards check.
constexpr double kUnsetTime = -100.0;
constexpr double kModelLogEveryMs = 600000.0;

// A function-local static shared by all instances: SetRootAccess fills it and AskRoot reads it.
InstalledAccess<SourceRootAccess> &Installed()
{
    static InstalledAccess<SourceRootAccess> access;
    return access;
}

// Copies the chosen member out of the installed access and calls it; an empty function answers
// false.
bool AskRoot(std::function<bool()> SourceRootAccess::*which)
{
    const std::function<bool()> get = Installed().Get(which);
    return get ? get() : false;
}

// Keeps an id inside the 64-entry tables; for example, -3 becomes 0 and 70 becomes 63.
int ClampSourceId(int id)
{
    return id < 0 ? 0 : (id >= SourceCommander::kSourceIds ? SourceCommander::kSourceIds - 1 : id);
}

// The id clamped into the tables, with the log line for one outside them.
int CheckedVideoId(int id)
{
    if (id < 0 || id >= SourceCommander::kSourceIds)
        DebugLog("SourceCommander:: Frame with invalid ID detected (%d)", id);
    return ClampSourceId(id);
}

// Milliseconds of sound in an audio frame; 0 when its format is unknown.
double AudioDurationMs(const AudioFrame &frame)
{
    // For example, 2 channels x 48000 Hz x 16 bits / 8 gives 192000 bytes per second, so 3840
    // bytes last 20 ms.
    const long long bytesPerSecond =
        (long long)frame.m_channels * frame.m_sample_rate * AudioFormatBits(frame.m_format) / 8;
    return bytesPerSecond > 0 ? double(frame.GetSize()) * 1000.0 / double(bytesPerSecond) : 0.0;
}

} // namespace

SourceCommander::SourceCommander(CommandTarget *parent, const char *name, const AudioNodeFactory &makeAudio)
    : CommandTarget(parent, name, false)
{
    setKind(node_kind::SourceCommander);
    // Every source starts ready, so none is awaited until a mode command marks some not ready;
    // while all stay ready, video before time zero is dropped and time zero is never set.
    for (auto &ready : m_source_ready)
        ready.store(true);
    m_last_audio_time.fill(kUnsetTime);
    m_last_video_time.fill(kUnsetTime);
    DebugLog("Creating SourceCommander");
    CreateChilds(makeAudio);
    DebugLog("Creating SourceCommander Done");
}

SourceCommander::~SourceCommander()
{
    ClosePerfomanceLog();
    for (Packet *p : m_buffered)
        delete p;
}

void SourceCommander::SetRootAccess(SourceRootAccess access)
{
    Installed().Set(std::move(access));
}

void SourceCommander::CreateChilds(const AudioNodeFactory &makeAudio)
{
    m_desktop = std::make_shared<DesktopGrabberCommander>(this, "DesktopGrabberCommander");
    m_camera = std::make_shared<CameraCommander>(this, "CameraCommander");
    // The audio child exists only when a factory is given and it returns a node, which is why
    // every later use checks m_audio.
    if (makeAudio)
        m_audio = makeAudio(this);
    addCommandTarget(m_desktop);
    addCommandTarget(m_camera);
    if (m_audio)
        addCommandTarget(m_audio);
}

void SourceCommander::MakeConnections()
{
    // Our out 6 feeds the screen node's in 0, and its out 2 returns on our in 0; the camera and
    // audio nodes use out 7 and 8 and return on in 1 and 2, and are wired only when enabled.
    ConnectTo(*m_desktop, 6, 0);
    m_desktop->ConnectTo(*this, 2, 0);
    if (m_camera_enabled.load()) {
        ConnectTo(*m_camera, 7, 0);
        m_camera->ConnectTo(*this, 1, 1);
    }
    if (m_audio_enabled && m_audio) {
        ConnectTo(*m_audio, 8, 0);
        m_audio->ConnectTo(*this, 1, 2);
    }
}

// Undoes MakeConnections with the same enabled flags, so it must run before the start hook
// overwrites those flags.
void SourceCommander::MakeDisconnections()
{
    Disconnect(6);
    m_desktop->Disconnect(2);
    if (m_camera_enabled.load()) {
        Disconnect(7);
        m_camera->Disconnect(1);
    }
    if (m_audio_enabled && m_audio) {
        Disconnect(8);
        m_audio->Disconnect(1);
    }
}

void SourceCommander::initialize()
{
    ShowInitializingProgressCmd progress(TranslateText("Initialize Source"));
    ExecuteThroughRoot(&progress);
    CommandTarget::initialize();
}

void SourceCommander::execCommand(Command *cmd)
{
    switch (cmd->type()) {
    case cmd_id::StartSourceCmd: onStartSourceCmd(cmd); break;
    case cmd_id::StopSourceCmd: onStopSourceCmd(cmd); break;
    case cmd_id::BroadcastingModeCmd: onBroadcastingModeCmd(cmd); break;
    case cmd_id::ReservedRestartAudioDevicesCmd: onRestartAudioDevicesCmd(cmd); break;
    case cmd_id::ReservedSetStopTimePointCmd: onSetStopTimePointCmd(cmd); break;
    case cmd_id::FindCameraSourceCommanderCmd: onFindCameraSourceCommanderCmd(cmd); break;
    default: break;
    }
    CommandTarget::execCommand(cmd);
}

void SourceCommander::onStartSourceCmd(Command *cmd)
{
    ExecCommandLogScope log(this, cmd);
    const uint8_t flags = static_cast<StartSourceCmd *>(cmd)->m_flags;
    // A camera start or stop is ignored while the camera is disabled for this run.
    if ((flags & SOURCE_CAMERA) && m_camera_enabled.load())
        m_camera_active.store(true);
    if (flags & SOURCE_SCREEN)
        m_desktop_active.store(true);
}

void SourceCommander::onStopSourceCmd(Command *cmd)
{
    ExecCommandLogScope log(this, cmd);
    const uint8_t flags = static_cast<StopSourceCmd *>(cmd)->m_flags;
    if ((flags & SOURCE_CAMERA) && m_camera_enabled.load())
        m_camera_active.store(false);
    if (flags & SOURCE_SCREEN)
        m_desktop_active.store(false);
}

void SourceCommander::onBroadcastingModeCmd(Command *cmd)
{
    ExecCommandLogScope log(this, cmd);
    // Applies at most once per start and never after time zero, so a late mode cannot make sources
    // awaited again.
    if (m_time_zero_set.load() || m_mode_applied.load())
        return;
    const int mode = static_cast<BroadcastingModeCmd *>(cmd)->m_mode;
    // Mode 0 awaits the screen only, mode 1 only the camera ids, and any other value both.
    const bool screen = mode != 1;
    const bool camera = mode != 0;
    if (screen)
        m_source_ready[kScreenSourceId].store(false);
    if (camera)
        for (int i = 0; i < m_camera_count.load() && i < kSourceIds; ++i)
            m_source_ready[i].store(false);
    m_mode_applied.store(true);
}

void SourceCommander::onRestartAudioDevicesCmd(Command *cmd)
{
    ExecCommandLogScope log(this, cmd);
    if (!m_running.load())
        return;
    GetAllAudioDevicesCmd all;
    ExecuteThroughRoot(&all);
    // Each current input whose device is in the device list is removed and created again with its
    // source, volume, mute and mono; inputs without a known device are skipped.
    for (const AudioCurDevice *input : all.m_current) {
        if (!input)
            continue;
        const AudioDevice *known = nullptr;
        for (const AudioDevice &device : all.m_devices)
            if (device.id == input->deviceId) {
                known = &device;
                break;
            }
        if (!known)
            continue;
        // Devices of type 102 are left running.
        if (known->type == 102) {
            DebugLog(" Don't restart device [%s] [%s]", known->name.c_str(), known->id.c_str());
            continue;
        }
        // Read before the delete, which may free the input's record.
        const std::string deviceId = input->deviceId;
        const int sourceId = input->sourceId;
        const double volume = input->volume;
        const bool mute = input->mute;
        const bool mono = input->mono;
        DeleteAudioDeviceCmd remove(-1, deviceId, false);
        ExecuteThroughRoot(&remove);
        CreateAudioDeviceCmd create(true, sourceId, deviceId, volume, mute, mono);
        ExecuteThroughRoot(&create);
    }
}

void SourceCommander::onSetStopTimePointCmd(Command *cmd)
{
    ExecCommandLogScope log(this, cmd);
    // Turns clock time into broadcast time by subtracting time zero.
    double point = static_cast<SetStopTimePointCmd *>(cmd)->m_time - m_time_zero.load();
    // The programme's pictures take whole periods from time zero, each the
    // one nearest its time: a point where a picture ends goes to its place
    // on that grid, so that the sound lasts exactly as long as they do.
    const double period = GetSettings() ? BroadcastFramePeriodMs(*GetSettings()) : 0.0;
    // Rounds to the nearest multiple of the period: with 40 ms, 1019 gives floor(25.975) x 40 =
    // 1000 and 1021 gives 1040. Points at or below zero, or no period, pass unchanged.
    if (period > 0.0 && point > 0.0)
        point = std::floor(point / period + 0.5) * period;
    SetStopTimePointFromSourceCmd stop(point);
    ExecuteThroughRoot(&stop);
}

void SourceCommander::onFindCameraSourceCommanderCmd(Command *cmd)
{
    ExecCommandLogScope log(this, cmd);
    // The pointer stays owned by m_camera; the command only borrows it.
    static_cast<FindCameraSourceCommanderCmd *>(cmd)->m_cameraNode = m_camera.get();
}

void SourceCommander::ClosePerfomanceLog()
{
    if (m_perf_log) {
        std::fclose(m_perf_log);
        m_perf_log = nullptr;
    }
}

void SourceCommander::OpenPerfomanceLog()
{
    m_perf_log = OpenPerformanceLog("PerfomanceSource.csv");
}

void SourceCommander::OnStartCommandPacket(Packet *packet)
{
    DebugLog("SourceCommander::OnStartCommandPacket");
    m_time_zero.store(0.0);
    m_time_zero_set.store(false);

    // Disconnects with the previous run's flags before reading the new ones; MakeConnections below
    // then wires with the new ones.
    MakeDisconnections();
    m_camera_enabled.store(AskRoot(&SourceRootAccess::cameraEnabled));
    m_audio_enabled = AskRoot(&SourceRootAccess::audioEnabled);
    m_camera_active.store(false);
    m_desktop_active.store(false);

    m_last_audio_time.fill(kUnsetTime);
    m_last_video_time.fill(kUnsetTime);
    for (auto &ready : m_source_ready)
        ready.store(true);
    m_mode_applied.store(false);
    for (Packet *p : m_buffered)
        delete p;
    m_buffered.clear();
    // The hold span is read once per run from source_time_out.
    m_hold_limit = double(GlobalValue(settings::gkey::source_time_out));
    m_hold_logged = false;

    MakeConnections();

    ClosePerfomanceLog();
    if (GlobalValue(settings::gkey::performance_log))
        OpenPerfomanceLog();
    m_camera_count.store(1);
    if (m_perf_log)
        std::fputs("Source;Frame;TimeSt;Time\n", m_perf_log);
    m_perf_tick = 0;

    m_blackmagic_sync = GlobalValue(settings::gkey::BlackMagicSync);
    m_sync_locked = m_sync_valid = false;
    m_sync_rate = 1.0;
    m_sync_offset = m_sync_base = m_sync_log_time = m_lost_base = m_lost_offset = 0.0;
    m_lost_rate = 1.0;

    m_running.store(true);
    CommandTarget::OnStartCommandPacket(packet);
}

void SourceCommander::OnStopCommandPacket()
{
    DebugLog("SourceCommander::OnStopCommandPacket() enter");
    m_running.store(false);
    for (Packet *p : m_buffered)
        delete p;
    m_buffered.clear();
    m_sync_locked = m_sync_valid = false;
    m_sync_rate = 1.0;
    m_sync_offset = m_sync_base = m_lost_base = m_lost_offset = 0.0;
    m_lost_rate = 1.0;
    ClosePerfomanceLog();
    DebugLog("SourceCommander::OnStopCommandPacket() leave");
    CommandTarget::OnStopCommandPacket();
}

void SourceCommander::HandleTick(Packet *tick)
{
    const auto &source = *static_cast<CommandPacket *>(tick);
    const bool desktop = m_desktop_active.load();
    const bool camera = m_camera_active.load() && m_camera_enabled.load();
    // Sends one copy of the tick. With the log open, it also writes the label, tick number, send
    // start time and how long the synchronous send took, in ms.
    auto pass = [&](const char *label, int outPin, bool takeNewest) {
        auto *copy = new CommandPacket(source);
        if (takeNewest)
            copy->setTakeNewest(true);
        if (!m_perf_log) {
            SendPacket(copy, outPin);
            return;
        }
        const double before = GetSystemTimeMillisec();
        SendPacket(copy, outPin);
        std::fprintf(m_perf_log, "%s;%d;%.3f;%.3f\n", label, m_perf_tick, before, GetSystemTimeMillisec() - before);
    };
    if (m_desktop && desktop)
        pass("desktop", 6, false);
    // The camera tick is flagged take-newest only when the screen node also gets a tick this
    // round.
    if (m_camera && camera)
        pass("camera", 7, desktop);
    if (m_audio && m_audio_enabled)
        pass("audio", 8, false);
    ++m_perf_tick;
    // Only copies were sent, so the original tick is freed here.
    delete tick;
}

void SourceCommander::ReceiveCommandPacket(Packet *packet, int inPin)
{
    // Once the model is locked, command packets take the same time mapping as frames.
    if (m_blackmagic_sync && m_sync_locked)
        packet->SetCreationTime((packet->GetCreationTime() - m_sync_offset) / m_sync_rate + m_sync_base);
    const int code = CommandPacket::CodeOf(packet);
    if (inPin == 9) {
        if (code == CMD_TICK) {
            HandleTick(packet);
            return;
        }
        // The start hook runs only when startCount() is 1; the start packet itself still goes to
        // the children below.
        if (code == CMD_START && startCount() == 1)
            OnStartCommandPacket(packet);
        const auto &source = *static_cast<CommandPacket *>(packet);
        // Non-tick commands reach the screen node always and the camera and audio nodes only when
        // enabled, each as its own copy.
        SendPacket(new CommandPacket(source), 6);
        if (m_camera_enabled.load())
            SendPacket(new CommandPacket(source), 7);
        if (m_audio_enabled)
            SendPacket(new CommandPacket(source), 8);
        delete packet;
        return;
    }
    if (inPin >= 0 && inPin <= 2) {
        // The stop hook runs when a child's stop leaves startCount() at 0; the stop is still
        // forwarded.
        if (code == CMD_STOP && startCount() == 0)
            OnStopCommandPacket();
        if (code == CMD_TICK) {
            delete packet;
            return;
        }
        // Forwarded to out inPin + 3: 0 to 3, 1 to 4, 2 to 5.
        SendPacket(packet, inPin + 3);
        return;
    }
    DebugLog("SourceCommander::ReceiveCommandPacket Invalid pin %d", inPin);
    delete packet;
}

void SourceCommander::HandleSyncModel(Packet *packet)
{
    // Only sync packets refresh the model; -1 from GetGlobalSynkDevice means there is no model
    // now.
    if (packet->GetType() == Packet::PAK_SYNC_SOURCE) {
        double rate = m_sync_rate;
        double offset = m_sync_offset;
        const bool valid = DeviceCallbackHandler::GetGlobalSynkDevice(rate, offset) != -1;
        if (valid) {
            m_sync_rate = rate;
            m_sync_offset = offset;
            // At the first lock the base equals the offset, so (t - offset) / rate + offset leaves
            // t = offset where it is and keeps nearby times close.
            if (!m_sync_locked) {
                m_sync_base = m_sync_offset;
                DebugLog("SourceCommander BlackMagicSynk Start Device Offset B %.2f", m_sync_base);
            }
        }
        if (!m_sync_valid && valid) {
            if (m_sync_locked) {
                // The model came back: the packet's time maps to the same
                // point under the old and the new model, so no jump.
                DeviceSyncLostCmd lost;
                ExecuteThroughRoot(&lost);
                const double t = packet->GetCreationTime();
                const double oldTime = (t - m_lost_offset) / m_lost_rate + m_lost_base;
                // For example, an old model with base 100, offset 100 and rate 1 maps t = 500 to
                // 500; a new offset 300 with rate 1 gives base 500 - 200 = 300, and (500 - 300) +
                // 300 is 500 again.
                m_sync_base = oldTime - (t - m_sync_offset) / m_sync_rate;
                DebugLog("SourceCommander BlackMagicSynk Restart Device Offset B %.2f", m_sync_base);
            }
            m_sync_valid = true;
            m_sync_locked = true;
        } else if (m_sync_valid && !valid) {
            DeviceSyncLostCmd lost;
            ExecuteThroughRoot(&lost);
            m_lost_base = m_sync_base;
            m_lost_offset = m_sync_offset;
            m_lost_rate = m_sync_rate;
            DebugLog("SourceCommander BlackMagicSynk Lost Device Synk");
            m_sync_valid = false;
        }
    }
    if (!m_sync_locked)
        return;
    const double t = packet->GetCreationTime();
    if (t - m_sync_log_time > kModelLogEveryMs) {
        DebugLog("SourceCommander BlackMagicSynk Device Model %.2f %.5f, Asynk(%.2f)", m_sync_offset, m_sync_rate,
                 m_sync_offset - m_sync_base);
        m_sync_log_time = t;
    }
    packet->SetCreationTime((t - m_sync_offset) / m_sync_rate + m_sync_base);
}

void SourceCommander::ReceivePacket(Packet *packet, int inPin)
{
    if (!packet)
        return;
    if (!isStarted()) {
        DebugLog("%s::ReceivePacket: INVALID call (Start - Stop - Processing ERROR)", typeid(*this).name());
        delete packet;
        return;
    }
    if (m_blackmagic_sync)
        HandleSyncModel(packet);
    // Sync packets carry no frame: before time zero they are dropped, and after it they are
    // rebased and leave on out 3, with a copy on out 5.
    if (packet->GetType() == Packet::PAK_SYNC_SOURCE) {
        if (!m_time_zero_set.load()) {
            delete packet;
            return;
        }
        packet->SetCreationTime(packet->GetCreationTime() - m_time_zero.load());
        Packet *copy = new Packet(*packet);
        SendPacket(packet, 3);
        SendPacket(copy, 5);
        return;
    }
    if (m_time_zero_set.load()) {
        SendSourcePacket(packet, inPin);
        return;
    }
    HoldBeforeTimeZero(packet, inPin);
}

void SourceCommander::HoldBeforeTimeZero(Packet *packet, int inPin)
{
    if (packet->GetType() != Packet::PAK_VIDEO) {
        m_buffered.push_back(packet);
        // Bounded: when no awaited source delivers, what is held would
        // otherwise grow until the stop.
        int dropped = 0;
        // Keeps the held span within m_hold_limit: with 30000 ms, a front at 0 ms is freed once a
        // packet at 30001 ms arrives. The newest packet is always kept.
        while (m_buffered.size() > 1 &&
               m_buffered.back()->GetCreationTime() - m_buffered.front()->GetCreationTime() > m_hold_limit) {
            delete m_buffered.front();
            m_buffered.pop_front();
            ++dropped;
        }
        if (dropped && !m_hold_logged) {
            DebugLog("SourceCommander:: No time zero after %.0f ms, dropping the oldest held packets", m_hold_limit);
            m_hold_logged = true;
        }
        return;
    }
    auto *frame = static_cast<VideoFrame *>(packet);
    const int id = CheckedVideoId(frame->m_source_id);
    // Frames from ids that are already ready, either not awaited or already seen, are dropped.
    if (m_source_ready[id].load()) {
        delete packet;
        return;
    }
    DebugLog("SourceCommander:: Device %d Ready (%.2f)", id, frame->GetCreationTime());
    m_source_ready[id].store(true);
    // Time zero waits until every id is ready; the frame that completes the set becomes time zero
    // and is itself sent at 0 ms.
    for (const auto &ready : m_source_ready)
        if (!ready.load()) {
            delete packet;
            return;
        }
    m_time_zero.store(frame->GetCreationTime());
    DebugLog("SourceCommander:: StartBroadcastingTime %.2fms At %.2f", m_time_zero.load(), GetSystemTimeMillisec());
    m_time_zero_set.store(true);
    PostCommandToMainThread(new ShowBroadcastingUiCmd());
    DebugLog("SourceCommander:: Send buffered %d frames", int(m_buffered.size()));
    while (!m_buffered.empty()) {
        Packet *held = m_buffered.front();
        m_buffered.pop_front();
        // Held packets go out as if from pin 2, so held audio leaves on out 5 after the same
        // checks, and other held types end as invalid.
        SendSourcePacket(held, 2);
    }
    SendSourcePacket(packet, inPin);
}

void SourceCommander::SendSourcePacket(Packet *packet, int inPin)
{
    const double time = packet->GetCreationTime() - m_time_zero.load();
    packet->SetCreationTime(time);
    const auto type = packet->GetType();
    if (type == Packet::PAK_AUDIO) {
        // Audio is kept while any of it ends after zero: a 20 ms frame at -15 ms passes, and one
        // at -25 ms is freed. Other packets need a time of 0 or more.
        if (time + AudioDurationMs(*static_cast<AudioFrame *>(packet)) < 0.0) {
            delete packet;
            return;
        }
    } else if (time < 0.0) {
        delete packet;
        return;
    }
    if (type == Packet::PAK_VIDEO && (inPin == 0 || inPin == 1)) {
        auto *frame = static_cast<VideoFrame *>(packet);
        const int id = CheckedVideoId(frame->m_source_id);
        // Per id, times may repeat but never go back; a frame that goes back is logged and freed.
        if (time < m_last_video_time[id]) {
            DebugLog("SourceCommander:: Negative frame timestamp flow detected Id(%d) (%.2fms)<(%.2fms) ", id, time,
                     m_last_video_time[id]);
            delete packet;
            return;
        }
        m_last_video_time[id] = time;
        SendPacket(packet, inPin == 0 ? 3 : 4);
        return;
    }
    if (type == Packet::PAK_AUDIO && inPin == 2) {
        const int id = ClampSourceId(static_cast<AudioFrame *>(packet)->m_source_id);
        // Audio ids are clamped without the log that video gets, and a frame earlier than the last
        // one from its id is freed silently.
        if (m_last_audio_time[id] > time) {
            delete packet;
            return;
        }
        m_last_audio_time[id] = time;
        SendPacket(packet, 5);
        return;
    }
    delete packet;
    DebugLog("SourceCommander:: Invalid packet");
}
