/*
 * Captures audio from the chosen input devices and hands it on, one tick at a time, to the mixer
 * downstream. Recorder capture threads call callbackSetData, which goes into AddPacket, which
 * queues frames under m_queueLock and drops the oldest beyond a byte bound. Each CMD_TICK arriving
 * on an in pin drains up to kTickDrain frames through getFrame to out 1. Start and stop arrive as
 * command packets on the packet thread. The actual work is done on the main thread through posted
 * commands, while the packet thread waits on m_startStopEvent. The lists of known devices and the
 * chosen devices are guarded by m_deviceLock. The set of recorders is kept in the settings as a
 * scrambled binary record, which saveAudioDevices writes and loadAudioDevices replays as commands.
 */
#include "Commanders/audio/AudioGrabberCommander.h"

#include "Commanders/audio/AudioDevicesBlob.h"
#include "Commanders/sources/CameraCommander.h"
#include "Control/InstalledAccess.h"
#include "Control/AudioFrame.h"
#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/SystemTime.h"
#include "Control/Translate.h"
#include "Control/commands/PreviewCommands.h"
#include "Control/commands/WindowCommands.h"
#include "Commanders/audio/MixerCommander.h"
#include "Commanders/audio/PreviewAudioCommander.h"
#include "Commanders/encoding/SinkCommander.h"
#include "Commanders/sources/FrameGrabberCommander.h"
#include "settings/BroadcastFrameRate.h"
#include "Control/commands/BroadcastCommands.h"
#include "capture/DeviceAccess.h"
#include "capture/QTKitDevices.h"
#include "settings/GlobalSettings.h"
#include "settings/HarvolySettings.h"
#include "settings/ScrambledValue.h"
#include "settings/SettingsObject.h"
#include "settings/XmlValue.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// How long the system is given to settle after a device notice.
constexpr int kDeviceSettleMs = 500;
// Frames sent per tick, and at most by the drain of a stop. A burst of
// sound (a source that hands seconds at once) passes whole, over as many
// ticks as it needs; only a queue the tick cannot empty is worth a line.
constexpr int kTickDrain = 150;
// Large enough that the drain at a stop empties the queue in all but the most extreme backlogs.
constexpr int kStopDrain = 9999;
// The queue's bound: far above any burst (40 s of 8-channel 48 kHz float
// sound, minutes of the usual stereo), so that only a clock that stopped
// taking frames makes it drop, the oldest first.
constexpr int64_t kMaxQueuedBytes = int64_t(64) << 20;
// Frames created this long after the stop's break are dropped.
constexpr double kStopGraceMs = 1500.0;
// At the stop, sound up to the break is awaited this long from the break
// from every input heard within the last kLiveInputMs: one that hands its
// sound in bursts gives the last of it only with its next burst. Both are
// the mixer's usual channel time-out, after which it no longer waits for
// an input either.
constexpr double kStopWaitMs = 3000.0;
constexpr double kLiveInputMs = 3000.0;

// A function-local static, so it is built on first use and shared by every instance. SetRootAccess
// installs the root callbacks, and RootAccess reads them back.
InstalledAccess<AudioGrabberRootAccess> &Installed()
{
    static InstalledAccess<AudioGrabberRootAccess> access;
    return access;
}


// The setting's volume: volume × 1000, clamped to the unsigned range.
unsigned int VolumeSetting(double volume)
{
    // For example, a volume of 0.75 gives 750. A negative value or NaN fails `v > 0.0` and gives
    // 0.
    const double v = volume * 1000.0;
    if (!(v > 0.0))
        return 0;
    if (v >= double(std::numeric_limits<unsigned int>::max()))
        return std::numeric_limits<unsigned int>::max();
    return static_cast<unsigned int>(v);
}

// An empty `part` is found in any text, so it always returns true.
bool Contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

void AudioGrabberCommander::SetRootAccess(AudioGrabberRootAccess access)
{
    Installed().Set(std::move(access));
}

AudioGrabberRootAccess AudioGrabberCommander::RootAccess()
{
    return Installed().Get();
}

// The frame queue is built on a semaphore starting at 0. The test-chain nodes are added as
// children, so they also receive every command forwarded by execCommand. A value of -1 in the
// heard arrays means "never heard", which AwaitSoundUpToTheBreak skips.
AudioGrabberCommander::AudioGrabberCommander(CommandTarget *parent, const char *name)
    : CommandTarget(parent, name, false), m_frameQueue(std::make_shared<Semaphore>(0))
{
    setKind(node_kind::AudioGrabberCommander);
    m_testMixer = std::make_shared<MixerCommander>(this, "MixerCommander");
    m_testClock = std::make_shared<FrameGrabberCommander>(this, "FrameGrabberCommander");
    m_sink = std::make_shared<SinkCommander>(this);
    m_testPreview = std::make_shared<PreviewAudioCommander>(this, "PreviewCommander");
    addCommandTarget(m_testMixer);
    addCommandTarget(m_testClock);
    addCommandTarget(m_sink);
    addCommandTarget(m_testPreview);
    for (int id = 0; id < kHeardInputs; ++id) {
        m_heardAt[id].store(-1.0);
        m_heardUntil[id].store(-1.0);
    }
}

AudioGrabberCommander::~AudioGrabberCommander()
{
    // The test clock's thread may still tick into this node, and the
    // recorders' capture threads call into its queue and locks until they
    // are stopped: both end before any member goes.
    TerminateThread(true);
    DeleteRecorderSet();
    ClearQueue();
}

// The byte count is reset together with the queue under the same lock, so AddPacket's bound starts
// again from an empty queue.
void AudioGrabberCommander::ClearQueue()
{
    MutexLocker g(m_queueLock);
    m_frameQueue.Clear();
    m_queuedBytes.store(0);
}

namespace {

// The commands this node handles and logs; volume, mono and master volume
// come with every slider move and the debug switch with a hot key, so those
// four are handled without a line.
bool LoggedHere(int type)
{
    switch (type) {
    case cmd_id::CreateAudioDeviceCmd:
    case cmd_id::DeleteAudioDeviceCmd:
    case cmd_id::GetAllAudioDevicesCmd:
    case cmd_id::GetAudioDeviceListCmd:
    case cmd_id::GetAudioDeviceInfCmd:
    case cmd_id::SaveAudioMixerDevicesCmd:
    case cmd_id::AudioRecordingCaptureManagerEnableCheckCmd:
    case cmd_id::AudioDevicesChangedCmd:
    case cmd_id::SelectedDeviceChangedCmd:
    case cmd_id::HideAudioMixerCmd:
    case cmd_id::StopBroadcastFinishedCmd:
    case cmd_id::StartBroadcastFinishedCmd:
    case cmd_id::StopBroadcastBreakSourceCmd:
    case cmd_id::ShowAudioMixerCmd:
    case cmd_id::GetAllAudioDeviceCountCmd:
    case cmd_id::BroadcastingModeCmd:
    case cmd_id::StartAudioPacketInMainThreadCmd:
    case cmd_id::StopAudioPacketInMainThreadCmd:
    case cmd_id::AudioMixSetCmd:
    case cmd_id::AudioGrabberStartForSettingCmd:
    case cmd_id::AudioGrabberStopForSettingCmd:
        return true;
    default:
        return false;
    }
}

} // namespace

// Runs on the main thread. Per-node state that the tick and capture threads also read, such as the
// mode, the debug switch and auto mix, is stored in atomics.
void AudioGrabberCommander::execCommand(Command *cmd)
{
    if (!cmd)
        return;
    {
        // The log scope is built only for the listed commands. It closes at the end of the block,
        // before the children get the command.
        std::optional<ExecCommandLogScope> log;
        if (LoggedHere(cmd->type()))
            log.emplace(this, cmd);
        switch (cmd->type()) {
        case cmd_id::CreateAudioDeviceCmd:
            onCreateAudioDeviceCmd(static_cast<CreateAudioDeviceCmd *>(cmd));
            break;
        case cmd_id::DeleteAudioDeviceCmd:
            onDeleteAudioDeviceCmd(static_cast<DeleteAudioDeviceCmd *>(cmd));
            break;
        case cmd_id::GetAllAudioDevicesCmd:
            onGetAllAudioDevicesCmd(static_cast<GetAllAudioDevicesCmd *>(cmd));
            break;
        case cmd_id::GetAudioDeviceListCmd:
            onGetAudioDeviceListCmd(static_cast<GetAudioDeviceListCmd *>(cmd));
            break;
        case cmd_id::GetAudioDeviceInfCmd:
            onGetAudioDeviceInfCmd(static_cast<GetAudioDeviceInfCmd *>(cmd));
            break;
        case cmd_id::SaveAudioMixerDevicesCmd:
            onSaveAudioMixerDevicesCmd();
            break;
        case cmd_id::AudioRecordingCaptureManagerEnableCheckCmd:
            onAudioRecordingCaptureManagerEnableCheckCmd(
                static_cast<AudioRecordingCaptureManagerEnableCheckCmd *>(cmd));
            break;
        case cmd_id::AudioDevicesChangedCmd:
            onAudioDevicesChangedCmd(static_cast<AudioDevicesChangedCmd *>(cmd));
            break;
        case cmd_id::SelectedDeviceChangedCmd:
            onSelectedDeviceChangedCmd(cmd);
            break;
        case cmd_id::SetVolAudioDeviceCmd:
            onSetVolAudioDeviceCmd(static_cast<SetVolAudioDeviceCmd *>(cmd));
            break;
        case cmd_id::HideAudioMixerCmd:
            onHideAudioMixerCmd();
            break;
        case cmd_id::StopBroadcastFinishedCmd:
            onStopBroadcastFinishedCmd();
            break;
        case cmd_id::StartBroadcastFinishedCmd:
            onStartBroadcastFinishedCmd();
            break;
        case cmd_id::StopBroadcastBreakSourceCmd:
            onStopBroadcastBreakSourceCmd();
            break;
        case cmd_id::ShowAudioMixerCmd:
            m_mixerShown = true;
            break;
        case cmd_id::SetMonoAudioDeviceCmd:
            onSetMonoAudioDeviceCmd(static_cast<SetMonoAudioDeviceCmd *>(cmd));
            break;
        case cmd_id::UpdateMasterVolAudioCmd:
            onUpdateMasterVolAudioCmd();
            break;
        case cmd_id::GetAllAudioDeviceCountCmd:
            // Counts every known device (system devices plus the camera's audio), not just the
            // recorders in use.
            static_cast<GetAllAudioDeviceCountCmd *>(cmd)->m_count = int(m_knownDevices.size());
            break;
        case cmd_id::BroadcastingModeCmd:
            // Stored atomically because getFrame reads it on the tick thread.
            m_broadcastingMode.exchange(static_cast<BroadcastingModeCmd *>(cmd)->m_mode);
            break;
        case cmd_id::StartAudioPacketInMainThreadCmd:
            onStartAudioPacketInMainThreadCmd(cmd);
            break;
        case cmd_id::StopAudioPacketInMainThreadCmd:
            onStopAudioPacketInMainThreadCmd();
            break;
        case cmd_id::AudioMixSetCmd:
            onAudioMixSetCmd(static_cast<AudioMixSetCmd *>(cmd));
            break;
        case cmd_id::AudioGrabberStartForSettingCmd:
            onAudioGrabberStartForSettingCmd(cmd);
            break;
        case cmd_id::AudioGrabberStopForSettingCmd:
            onAudioGrabberStopForSettingCmd(cmd);
            break;
        case cmd_id::DisplayDebugInfoCmd:
            // AddPacket reads this switch on the capture threads to decide whether to show the
            // queue size.
            m_debugInfo.store(static_cast<DisplayDebugInfoCmd *>(cmd)->m_on);
            break;
        default:
            break;
        }
    }
    // Every command, handled or not, reaches the children too.
    CommandTarget::execCommand(cmd);
}

// ---- the road of a frame ---------------------------------------------------

void AudioGrabberCommander::ReceivePacket(Packet *packet, int inPin)
{
    // Packets that are not commands, such as sync packets, pass straight to out 1. During the
    // test, sync times are rebased by the same m_timeBase as the frames in getFrame, so both count
    // from the start of the test.
    if (!packet)
        return;
    if (packet->GetType() == Packet::PAK_COMMAND) {
        ReceiveCommandPacketTarget(packet, inPin);
        return;
    }
    if (m_audioTest.load() && packet->GetType() == Packet::PAK_SYNC_SOURCE)
        packet->SetCreationTime(packet->GetCreationTime() - m_timeBase.load());
    SendPacket(packet, 1);
}

// Ticks drive the queue; every other command code goes to the base handler.
void AudioGrabberCommander::ReceiveCommandPacket(Packet *packet, int inPin)
{
    (void)inPin;
    if (CommandPacket::CodeOf(packet) != CMD_TICK) {
        // Start and stop are counted by the base, which forwards on out 1.
        CommandTarget::ReceiveCommandPacket(packet, 1);
        return;
    }
    // The counter only sets how often the size is reported: ticks 10, 20, 30 and so on post the
    // queue size to the main thread.
    const int ticks = m_ticks.fetch_add(1, std::memory_order_relaxed) + 1;
    const int size = m_frameQueue.Size();
    if (ticks % 10 == 0)
        PostCommandToMainThread(new NotifyAudioGrabberQueueSizeCmd(size));
    if (size > kTickDrain)
        DebugLog("AudioGrabberCommander:: To many audio frames in queue (%d) !!", size);
    ProcessAudioQueue(kTickDrain);
    delete packet;
}

// Runs on the recorders' capture threads through callbackSetData. Everything that touches the
// queue and the stop deadline is done under m_queueLock.
void AudioGrabberCommander::AddPacket(Packet *packet)
{
    if (!packet)
        return;
    {
        MutexLocker g(m_queueLock);
        // A deadline of -1 means no stop is pending. After a break, only frames created within
        // kStopGraceMs of it are still queued.
        if (m_stopDeadline > -1.0 && packet->GetCreationTime() > m_stopDeadline) {
            delete packet;
            return;
        }
        NoteHeard(packet);
        // `queued` is the total after this packet. The loop below pops from the front until the
        // total is within the bound, so a single packet larger than the bound is dropped as well.
        int64_t queued = m_queuedBytes.fetch_add(packet->GetSize()) + packet->GetSize();
        m_frameQueue.Add(packet);
        int dropped = 0;
        while (queued > kMaxQueuedBytes) {
            Packet *oldest = m_frameQueue.FrontPop();
            if (!oldest)
                break;
            queued = m_queuedBytes.fetch_sub(oldest->GetSize()) - oldest->GetSize();
            delete oldest;
            ++dropped;
        }
        // Logged once per start; OnStartCommandPacketHandler clears the flag.
        if (dropped && !m_overflowLogged) {
            DebugLog("AudioGrabberCommander:: Audio queue full (%d frames), oldest frames dropped",
                     m_frameQueue.Size());
            m_overflowLogged = true;
        }
    }

    // The on-screen display is done outside the lock. The exchange means text is sent only when
    // the size differs from the last size shown, and the -1 set at start forces the first one.
    if (!m_debugInfo.load())
        return;
    const int size = m_frameQueue.Size();
    if (m_lastShownQueue.exchange(size) != size) {
        DisplayTextCmd text(QStringLiteral("Audio queue: %1").arg(size), 3, 0xff000000u, 0xffffffffu);
        ExecuteThroughRoot(&text);
    }
}

// Takes at most `max` frames. Empty frames are deleted and still count toward `max`. Returns how
// many frames were actually sent on out 1.
int AudioGrabberCommander::ProcessAudioQueue(int max)
{
    int sent = 0;
    for (int taken = 0; taken < max && m_frameQueue.Size() > 0; ++taken) {
        AudioFrame *frame = getFrame();
        if (!frame)
            break;
        if (frame->GetSize() == 0) {
            delete frame;
            continue;
        }
        SendPacket(frame, 1);
        ++sent;
    }
    return sent;
}

// The queued byte count is reduced as each frame leaves, so AddPacket's bound tracks what is
// really held.
AudioFrame *AudioGrabberCommander::getFrame()
{
    auto *frame = static_cast<AudioFrame *>(m_frameQueue.FrontPop());
    if (!frame)
        return nullptr;
    m_queuedBytes.fetch_sub(frame->GetSize());
    if (m_audioTest.load())
        frame->SetCreationTime(frame->GetCreationTime() - m_timeBase.load());
    // The mute is only marked here; the mixer's convertor zeroes the samples when it applies the
    // frame's mute.
    if (m_autoMix.load())
        ApplyBroadcatingMode(frame);
    return frame;
}

void AudioGrabberCommander::ApplyBroadcatingMode(AudioFrame *frame)
{
    // Camera only: the desktop audio is silenced while the screen is hidden.
    if (m_autoMix.load() && m_broadcastingMode.load() == 1 && frame->m_source_kind != AudioFrame::SRC_DEVICE_CALLBACK
        && frame->m_source_kind != AudioFrame::SRC_OTHER_INPUT)
        frame->m_mute = true;
}

// ---- start and stop ----------------------------------------------------------

void AudioGrabberCommander::OnStartCommandPacket(Packet *packet)
{
    // Runs on the packet thread. The real start happens on the main thread, and this thread blocks
    // until it answers or m_waitTime (the source time-out setting) runs out. If it runs out, error
    // 3 is posted.
    PostCommandToMainThread(new ShowStartingProgressCmd(TranslateText("Starting Audio Grabbing")));
    // The event is reset before the command is posted, so a Notify left over from an earlier start
    // or stop cannot end this wait early.
    m_startStopEvent.Reset();
    PostCommandToMainThread(new StartAudioPacketInMainThreadCmd(packet));
    if (!WaitForMainThreadAnswer(m_startStopEvent, m_waitTime)) {
        DebugLog("AudioGrabberCommander::OnStartCommandPacket - error while waiting for audio started event (%dms)",
                 m_waitTime);
        PostCommandToMainThread(new BroadcastErrorNotifyCmd(3));
    }
}

// The order matters. Sound reaching the break is awaited first, then the queue is drained, then
// CMD_AUDIO_LAST is sent, so the marker follows every frame downstream. The recorders are stopped
// only after that, on the main thread.
void AudioGrabberCommander::OnStopCommandPacket()
{
    DebugLog("AudioGrabberCommander::OnStopCommandPacket() enter");
    PostCommandToMainThread(new ShowStoppingProgressCmd(TranslateText("Stopping Audio Capturing")));
    AwaitSoundUpToTheBreak();
    ProcessAudioQueue(kStopDrain);
    DebugLog("AudioGrabberCommander::Send CMD_AUDIO_LAST packet");
    SendPacket(new CommandPacket(CMD_AUDIO_LAST), 1);
    m_startStopEvent.Reset();
    PostCommandToMainThread(new StopAudioPacketInMainThreadCmd());
    if (!WaitForMainThreadAnswer(m_startStopEvent, m_waitTime))
        DebugLog("AudioGrabberCommander::OnStopCommandPacket - error while waiting for audio stopped event");
    DebugLog("AudioGrabberCommander::OnStopCommandPacket() leave");
}

// Notifies even when the handler returned early (for example, when no audio is available), so the
// waiting packet thread is always released.
void AudioGrabberCommander::onStartAudioPacketInMainThreadCmd(Command *cmd)
{
    OnStartCommandPacketHandler(static_cast<StartAudioPacketInMainThreadCmd *>(cmd)->m_packet);
    m_startStopEvent.Notify();
}

// The m_started guard makes a second stop do nothing but release the waiter.
void AudioGrabberCommander::onStopAudioPacketInMainThreadCmd()
{
    if (m_started) {
        m_started = false;
        OnStopCommandPacketHandler();
    }
    m_startStopEvent.Notify();
}

// Resets the per-run state first, builds a new set of recorders, creates the inputs from the
// stored record (or the chosen devices if the record gives none), and then starts them all.
void AudioGrabberCommander::OnStartCommandPacketHandler(Packet *)
{
    DebugLog("AudioGrabberCommander::StartBroadcast");
    settings::HarvolySettings *s = GetSettings();
    bool sourceLog = false;
    if (s) {
        auto global = s->GetGlobal();
        sourceLog = global->Get(settings::gkey::source_log);
        m_debugInfo.store(global->Get(settings::gkey::display_debug_info));
    } else {
        m_debugInfo.store(false);
    }
    m_needLog.store(sourceLog);
    // The time base in milliseconds. During the audio test, getFrame and ReceivePacket subtract it
    // from creation times.
    m_timeBase.store(GetSystemTimeMillisec());
    {
        // Set under the queue lock because AddPacket reads the deadline on the capture threads.
        MutexLocker g(m_queueLock);
        m_stopDeadline = -1.0;
        m_stopBreak = -1.0;
        m_overflowLogged = false;
    }
    // Clears the heard marks, so inputs from an earlier run do not keep the next stop waiting.
    for (int id = 0; id < kHeardInputs; ++id) {
        m_heardAt[id].store(-1.0);
        m_heardUntil[id].store(-1.0);
    }
    m_lastShownQueue.store(-1);
    m_ticks.store(0, std::memory_order_relaxed);

    const AudioGrabberRootAccess root = RootAccess();
    // Without audio, it returns before m_started is set and before any recorder exists, and the
    // packet thread is still released.
    if (!root.audioAvailable || !root.audioAvailable())
        return;

    AudioMixerSettingsCmd mixerSettings;
    ExecuteThroughRoot(&mixerSettings);

    double fps = 0.0;
    if (s) {
        auto global = s->GetGlobal();
        m_autoMix.store(global->Get(settings::gkey::AudioAutoMix));
        const int effectMode = global->Get(settings::gkey::effect_mode);
        // Maps the stored effect mode to a broadcasting mode: 3 gives 2, 4 gives 4, 2 gives 1 (the
        // mode in which ApplyBroadcatingMode mutes), and anything else gives 0.
        m_broadcastingMode.exchange(effectMode == 3 ? 2 : effectMode == 4 ? 4 : effectMode == 2 ? 1 : 0);
        settings::SettingsLevelType level = s->GetCurrentSettingsLevel();
        // A multi-quality level takes its frame rate from its highest profile.
        if (settings::HarvolySettings::IsMultiQualityLevel(level))
            level = s->GetHighestProfileForMultiQualityLevel(level);
        long ticksPerFrame = 0, ticksPerSecond = 0;
        GetSettingsBroadcastFrameRate(ticksPerFrame, ticksPerSecond, global, s->GetGeneralLevel(level));
        // For example, 30000 ticks per second at 1000 ticks per frame gives 30 fps. A zero tick
        // count leaves fps at 0.
        if (ticksPerFrame > 0)
            fps = double(ticksPerSecond) / double(ticksPerFrame);
    } else {
        m_autoMix.store(true);
        m_broadcastingMode.exchange(1);
    }
    m_devicesChanged = false;

    NewRecorderSet();
    m_audioDevices->SetVideoFPS(fps);
    m_audioDevices->setCallback(this, &AudioGrabberCommander::callbackSetData);
    // Milliseconds × 10000 gives the start time in 100-nanosecond units.
    m_audioDevices->SetAudioStartTime(static_cast<long long>(GetSystemTimeMillisec() * 10000.0));
    m_audioDevices->SetNeedLog(sourceLog);

    {
        MutexLocker g(m_deviceLock);
        int counter = 0;
        loadAudioDevices(counter, false);
        // The chosen camera and screen devices are created only when the stored record produced no
        // inputs.
        if (m_audioDevices->CurrentDevices().empty())
            CreateChosenDevices(counter);
    }
    // Started outside the device lock: a failing start shows its message.
    if (!m_audioDevices->Start()) {
        DebugLog("AudioGrabberCommander: Starting audio error");
        PostCommandToMainThread(new BroadcastErrorNotifyCmd(3));
    }
    m_started = true;
}

// Creates the chosen camera and screen inputs, skipping any that already exist. `counter` carries
// on from the stored record's source ids, so the ids stay consecutive. Stored volumes are ×1000,
// so a setting of 750 becomes 0.75.
void AudioGrabberCommander::CreateChosenDevices(int &counter)
{
    settings::HarvolySettings *s = GetSettings();
    unsigned int camVolume = 1000, screenVolume = 1000;
    bool camMute = false, screenMute = false;
    if (s) {
        auto global = s->GetGlobal();
        camVolume = global->Get(settings::gkey::AudioVolCam);
        camMute = global->Get(settings::gkey::AudioMuteCam);
        screenVolume = global->Get(settings::gkey::AudioVolScreen);
        screenMute = global->Get(settings::gkey::AudioMuteScreen);
    }
    auto create = [&](const std::vector<AudioDevice> &list, int index, unsigned int volume, bool mute) {
        if (index < 0 || list.empty() || size_t(index) >= list.size())
            return;
        const std::string &id = list[size_t(index)].id;
        if (isDeviceExists(id))
            return;
        CreateAudioDeviceCmd create(false, counter, id, double(volume) / 1000.0, mute, false);
        ExecuteThroughRoot(&create);
        ++counter;
    };
    create(m_camAudioList, m_camAudioIndex, camVolume, camMute);
    create(m_screenAudioList, m_screenAudioIndex, screenVolume, screenMute);
}

// The recorders are stopped quietly before the save, and saved before they are deleted because the
// save reads their volume and mute. The queue is cleared last, once no capture thread can add to
// it.
void AudioGrabberCommander::OnStopCommandPacketHandler()
{
    DebugLog("AudioGrabberCommander::StopBroadcast Enter");
    if (m_audioDevices) {
        m_audioDevices->SetQuiet(true);
        m_audioDevices->Stop();
        DebugLog("AudioGrabberCommander::StopBroadcast Stoped Audio record");
    }
    saveAudioDevices();
    DeleteRecorderSet();
    DebugLog("AudioGrabberCommander::StopBroadcast Deleted Audio record");
    ClearQueue();
    DebugLog("AudioGrabberCommander::StopBroadcast Leave");
}

// The break is recorded under the queue lock. From here, AddPacket drops frames created more than
// kStopGraceMs after it.
void AudioGrabberCommander::onStopBroadcastBreakSourceCmd()
{
    MutexLocker g(m_queueLock);
    m_stopBreak = GetSystemTimeMillisec();
    m_stopDeadline = m_stopBreak + kStopGraceMs;
}

// Called from AddPacket under the queue lock. heardUntil is when the frame's sound ends: for
// example, 480 frames at 48000 Hz created at t ends at t + 10 ms. Sources with ids outside 0 ..
// kHeardInputs - 1 are not tracked.
void AudioGrabberCommander::NoteHeard(const Packet *packet)
{
    if (packet->GetType() != Packet::PAK_AUDIO)
        return;
    const auto *frame = static_cast<const AudioFrame *>(packet);
    const int id = frame->m_source_id;
    if (id < 0 || id >= kHeardInputs || frame->m_sample_rate <= 0)
        return;
    m_heardUntil[id].store(frame->GetCreationTime() + double(frame->m_sample_frames) * 1000.0 / frame->m_sample_rate);
    m_heardAt[id].store(GetSystemTimeMillisec());
}

// Polls every 5 ms. It ends once no input that was heard in the last kLiveInputMs still lacks
// sound up to the break, or when kStopWaitMs have passed since the break. If no break was
// recorded, it returns at once.
void AudioGrabberCommander::AwaitSoundUpToTheBreak()
{
    double stopBreak = -1.0;
    {
        MutexLocker g(m_queueLock);
        stopBreak = m_stopBreak;
    }
    if (stopBreak < 0.0)
        return;
    for (;;) {
        const double now = GetSystemTimeMillisec();
        bool missing = false;
        for (int id = 0; id < kHeardInputs && !missing; ++id) {
            const double at = m_heardAt[id].load();
            missing = at >= 0.0 && now - at <= kLiveInputMs && m_heardUntil[id].load() < stopBreak;
        }
        if (!missing)
            return;
        if (now - stopBreak > kStopWaitMs) {
            DebugLog("AudioGrabberCommander:: Sound up to the stop did not come within %.0f ms", kStopWaitMs);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void AudioGrabberCommander::onStartBroadcastFinishedCmd()
{
    if (m_audioDevices)
        m_audioDevices->SetEnableAudio();
}

// Builds the device lists and the recorder set at start-up and replays the stored record. That
// record sends CreateAudioDeviceCmd through the root, which reaches onCreateAudioDeviceCmd while
// m_deviceLock is held.
void AudioGrabberCommander::initialize()
{
    ShowInitializingProgressCmd progress(TranslateText("Initialize Audio Recording"));
    ExecuteThroughRoot(&progress);
    CommandTarget::initialize();
    loadSourceList();
    if (settings::HarvolySettings *s = GetSettings())
        m_waitTime = s->GetGlobal()->Get(settings::gkey::source_time_out);
    NewRecorderSet();
    m_audioDevices->setCallback(this, &AudioGrabberCommander::callbackSetData);
    MutexLocker g(m_deviceLock);
    int counter = 0;
    loadAudioDevices(counter, false);
}

// `node` is the commander registered with setCallback. A null or empty frame returns false, and an
// empty one is deleted here. Accepted frames are tagged as PCM before they are queued.
bool AudioGrabberCommander::callbackSetData(void *node, AudioFrame *frame)
{
    if (!frame)
        return false;
    if (frame->GetSize() == 0) {
        delete frame;
        return false;
    }
    frame->m_encoding = AudioFrame::ENC_PCM;
    // Not through the virtual table: a capture thread may still deliver
    // while the node's destructor runs, before it stops the recorders.
    static_cast<AudioGrabberCommander *>(node)->AudioGrabberCommander::AddPacket(frame);
    return true;
}

// ---- lists and choices -----------------------------------------------------

void AudioGrabberCommander::loadSourceList()
{
    // The known devices are the system's own plus, when the chosen video device has audio, one
    // entry of type 102 with id "102". The camera list takes types 101, 102 and 110, and the
    // screen list takes type 103.
    DebugLog("AudioGrabberCommander::loadSourceList enter");
    m_knownDevices.clear();
    AppendSystemAudioDevices(m_knownDevices);

    SettingDeviceAudioPresentCmd present;
    ExecuteThroughRoot(&present);
    if (present.m_audioPresent) {
        AudioDevice dv;
        dv.name = present.m_info.m_name + " Audio";
        dv.type = 102;
        dv.id = "102";
        dv.deviceName = present.m_info.m_id;
        m_knownDevices.push_back(dv);
    }

    std::vector<AudioDevice> cam, screen;
    for (const AudioDevice &d : m_knownDevices) {
        if (d.type == 101 || d.type == 102 || d.type == 110)
            cam.push_back(d);
        else if (d.type == 103)
            screen.push_back(d);
    }

    // Without settings, the camera id "-1" matches nothing, so getNumByID falls back to the first
    // camera entry.
    std::string camId = "-1", screenId;
    if (settings::HarvolySettings *s = GetSettings()) {
        auto global = s->GetGlobal();
        camId = global->Get(settings::gkey::AudioDeviceIDCam).toStdString();
        global->GetItemContent(screenId, settings::gkey::AudioDeviceIDScreen.name);
    }
    const int camIndex = getNumByID(cam, camId);
    const int screenIndex = getNumByID(screen, screenId);

    {
        // The lists and their indexes are swapped in together under the device lock, so readers
        // never see an index that belongs to the other list.
        MutexLocker g(m_deviceLock);
        m_camAudioIndex = camIndex;
        m_screenAudioIndex = screenIndex;
        m_camAudioList = std::move(cam);
        m_screenAudioList = std::move(screen);
    }
    DebugLog("AudioGrabberCommander::loadSourceList leave");
}

// The id "110" selects by type. Any other id must match exactly. If nothing matches, the first
// entry is used, and -1 is returned only for an empty list; for example, id "-1" with two devices
// gives 0.
int AudioGrabberCommander::getNumByID(const std::vector<AudioDevice> &list, std::string id)
{
    if (id == "110")
        return getNumByType(list, 110);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id)
            return int(i);
    return list.empty() ? -1 : 0;
}

int AudioGrabberCommander::getNumByType(const std::vector<AudioDevice> &list, int type)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].type == type)
            return int(i);
    return list.empty() ? -1 : 0;
}

// Checked in order: the same device path, the audio name containing the video name, then two fixed
// name pairings.
bool AudioGrabberCommander::isDevicesIdentical(AudioDevice audio, CaptureDeviceInfo video)
{
    if (audio.deviceName == video.m_id)
        return true;
    if (Contains(audio.name, video.m_name))
        return true;
    if (audio.name == "Unknown USB Audio Device" && video.m_model_id == "UVC Camera VendorID_1133 ProductID_2081")
        return true;
    return audio.name == "Built-in Microphone" && video.m_name == "Built-in iSight";
}

// Order of preference: a device that matches the video device, then the last built-in microphone,
// then the system default by name, then the last built-in line, then the first entry. An empty
// list gives -1.
int AudioGrabberCommander::getNumByVideoDev(const std::vector<AudioDevice> &list, CaptureDeviceInfo video)
{
    int microphone = -1, line = -1;
    for (size_t i = 0; i < list.size(); ++i) {
        if (isDevicesIdentical(list[i], video))
            return int(i);
        if (Contains(list[i].name, "Built-in Microphone"))
            microphone = int(i);
        if (Contains(list[i].name, "Built-in Line"))
            line = int(i);
    }
    if (microphone >= 0)
        return microphone;
    const std::string defaultName = GetDefaultAudioDevice();
    if (!defaultName.empty()) {
        for (size_t i = 0; i < list.size(); ++i) {
            DebugLog("DEV ID = %s, DEV PATH = %s, DEV NAME = %s, DEFAULT = %s", list[i].id, list[i].deviceName,
                     list[i].name, defaultName);
            if (list[i].name == defaultName)
                return int(i);
        }
    }
    if (line >= 0)
        return line;
    return list.empty() ? -1 : 0;
}

// The pointer is into m_knownDevices, so it is valid only until loadSourceList clears that vector.
AudioDevice *AudioGrabberCommander::getDeviceByID(std::string id)
{
    for (AudioDevice &d : m_knownDevices)
        if (d.id == id)
            return &d;
    return nullptr;
}

// With no recorder set, nothing exists, and callers go on to create the device.
bool AudioGrabberCommander::isDeviceExists(std::string id)
{
    if (!m_audioDevices)
        return false;
    for (const AudioCurDevice &c : m_audioDevices->CurrentDevices())
        if (c.deviceId == id)
            return true;
    return false;
}

// ---- the recorder set ------------------------------------------------------

void AudioGrabberCommander::DeleteRecorderSet()
{
    if (!m_audioDevices)
        return;
    if (m_audioDevices->Started()) {
        m_audioDevices->SetQuiet(true);
        m_audioDevices->Stop();
    }
    m_audioDevices->Destroy();
    m_audioDevices.reset();
}

// Always replaces the current set, so any running recorders are stopped first.
void AudioGrabberCommander::NewRecorderSet()
{
    DeleteRecorderSet();
    m_audioDevices = std::make_unique<AudioRecorderMix>();
    m_audioDevices->Setparent(this);
}

// Without a recorder set, it builds one from the stored record just to read the source ids.
int AudioGrabberCommander::GetMixerSourceId(int type)
{
    bool temporary = false;
    if (!m_audioDevices) {
        temporary = true;
        MutexLocker g(m_deviceLock);
        NewRecorderSet();
        int counter = 0;
        loadAudioDevices(counter, false);
    }
    for (const AudioCurDevice &c : m_audioDevices->CurrentDevices())
        if (c.deviceType == type)
            return c.sourceId;
    if (temporary)
        DeleteRecorderSet();
    return -1;
}

// ---- the stored record -----------------------------------------------------

void AudioGrabberCommander::saveAudioDevices()
{
    if (!m_audioDevices)
        return;
    settings::HarvolySettings *s = GetSettings();
    if (!s)
        return;
    auto global = s->GetGlobal();

    std::string camId, screenId;
    {
        MutexLocker g(m_deviceLock);
        if (m_camAudioIndex >= 0 && size_t(m_camAudioIndex) < m_camAudioList.size())
            camId = m_camAudioList[size_t(m_camAudioIndex)].id;
        if (m_screenAudioIndex >= 0 && size_t(m_screenAudioIndex) < m_screenAudioList.size())
            screenId = m_screenAudioList[size_t(m_screenAudioIndex)].id;
    }

    std::vector<AudioDeviceRec *> recorders;
    m_audioDevices->GetAudioDevicesList(recorders);
    std::string record(audio_blob::kHeaderSize, '\0');
    record.reserve(audio_blob::kHeaderSize + recorders.size() * (audio_blob::kEntryFixedSize + audio_blob::kMaxIdLength));
    int32_t count = 0;
    size_t total = 0;
    // An empty chosen id counts as done from the start, so no recorder is compared against it.
    bool camDone = camId.empty(), screenDone = screenId.empty();
    for (AudioDeviceRec *rec : recorders) {
        // An entry without a recorder has no volume or source id to keep.
        if (!rec || !rec->recorder)
            continue;
        AudioDevicesBlobEntry entry;
        entry.mute = rec->recorder->GetMute();
        entry.mono = rec->recorder->GetMono();
        entry.sourceId = rec->recorder->SourceId();
        entry.volume = rec->recorder->GetVolume();
        entry.deviceId = rec->deviceId;
        total += audio_blob::AppendEntry(record, entry);
        ++count;
        if (!camDone && rec->deviceId == camId) {
            camDone = true;
            global->Set(settings::gkey::AudioVolCam, VolumeSetting(entry.volume));
            global->SetItemValue(settings::gkey::AudioMuteCam.name, settings::XmlValue(entry.mute));
        }
        if (!screenDone && rec->deviceId == screenId) {
            screenDone = true;
            global->Set(settings::gkey::AudioVolScreen, VolumeSetting(entry.volume));
            global->SetItemValue(settings::gkey::AudioMuteScreen.name, settings::XmlValue(entry.mute));
        }
    }
    audio_blob::WriteHeader(record, count, int32_t(total));
    std::string scrambled;
    Base64Encrypt(record, scrambled);
    global->SetItemContent(settings::gkey::audio_devices.name, scrambled);
}

// Replays the stored record in order, with `counter` as the source id of each entry. With
// volumeMode set, it only sends volume, mute and mono to inputs that already exist, without
// saving. Otherwise it creates each input. The first bad entry stops the replay, and the entries
// before it stay applied.
void AudioGrabberCommander::loadAudioDevices(int &counter, bool volumeMode)
{
    std::string scrambled;
    if (settings::HarvolySettings *s = GetSettings())
        s->GetGlobal()->GetItemContent(scrambled, settings::gkey::audio_devices.name);
    if (scrambled.empty()) {
        DebugLog("AudioGrabberCommander::loadAudioDevices: audio-devices not found in config-file");
        return;
    }
    std::string record;
    Base64Decrypt(scrambled, record);

    int32_t count = 0, total = 0;
    switch (audio_blob::CheckHeader(record, count, total)) {
    case audio_blob::HeaderCheck::TooShort:
        DebugLog("AudioGrabberCommander::loadAudioDevices error minimum size (%d)", int(record.size()));
        return;
    case audio_blob::HeaderCheck::BadCount:
        DebugLog("AudioGrabberCommander::loadAudioDevices error count devices (%d)", count);
        return;
    case audio_blob::HeaderCheck::BadSize:
        DebugLog("AudioGrabberCommander::loadAudioDevices error size (%d)", int(record.size()));
        return;
    case audio_blob::HeaderCheck::Ok:
        break;
    }
    // The record is binary: shown escaped and bounded, never as a C string.
    DebugLog("AudioGrabberCommander::loadAudioDevices audio device string decrypted (%s)(%c)(%c)(%c)",
             audio_blob::Escaped(record), record[0], record[1], record[2]);

    size_t offset = audio_blob::kHeaderSize;
    for (int32_t i = 0; i < count; ++i) {
        AudioDevicesBlobEntry entry;
        if (!audio_blob::ReadEntry(record, offset, entry)) {
            DebugLog("AudioGrabberCommander::loadAudioDevices error device entry (%d)", int(i));
            return;
        }
        // The mixer has 32 channels; an input above them would be captured
        // and then dropped by the mixer.
        if (counter > 31) {
            DebugLog("AudioGrabberCommander::loadAudioDevices too many audio inputs (%d)", counter);
            return;
        }
        if (volumeMode) {
            SetVolAudioDeviceCmd set;
            set.m_deviceId = entry.deviceId;
            set.m_volume = entry.volume;
            set.m_mute = entry.mute;
            set.m_mono = entry.mono;
            set.m_sourceId = counter;
            set.m_save = false;
            ExecuteThroughRoot(&set);
        } else {
            CreateAudioDeviceCmd create(false, counter, entry.deviceId, entry.volume, entry.mute, entry.mono);
            ExecuteThroughRoot(&create);
        }
        ++counter;
    }
}

// ---- handlers ----------------------------------------------------------------

void AudioGrabberCommander::onCreateAudioDeviceCmd(CreateAudioDeviceCmd *cmd)
{
    if (!m_audioDevices)
        return;
    const AudioDevice *device = getDeviceByID(cmd->m_deviceId);
    if (!device)
        return;
    AudioRecorderBase *recorder =
        m_audioDevices->CreateAudioDevice(device, cmd->m_sourceId, cmd->m_volume, cmd->m_mute, cmd->m_mono);
    if (!recorder)
        return;
    int rate = 0, channels = 0;
    if (settings::HarvolySettings *s = GetSettings()) {
        m_audioDevices->SetMasterVolumeFlag(s->GetGlobal()->Get(settings::gkey::AudioMasterVolume));
        auto general = s->GetGeneralLevel();
        rate = int(general->GetItemValue("audio_samples_per_seconds").ToInt(0));
        channels = int(general->GetItemValue("audio_num_channels").ToInt(0));
    }
    const int sourceId = recorder->SourceId();
    auto disable = [&](const char *format) {
        DebugLog(format, sourceId, device->type, device->id, device->name);
        DisableAudioDeviceMixerCmd off(sourceId);
        ExecuteThroughRoot(&off);
        m_audioDevices->setCurAudioDeviceEnable(device->id, sourceId, false);
    };
    if (!recorder->Init()) {
        disable("AudioGrabberCommander: AUDIO NOT inited. (source_id = %i)(dev_type = %i)(dev_id = %s)(name = %s)");
        return;
    }
    if (!recorder->SetFormat(rate, SF_S16LE, channels)) {
        disable("AudioGrabberCommander: AUDIO SetFormat error. (source_id = %i)(dev_type = %i)(dev_id = %s)(name = "
                "%s)");
        return;
    }
    recorder->setCallback(this, &AudioGrabberCommander::callbackSetData);
    recorder->SetAudioStartTime(static_cast<long long>(GetSystemTimeMillisec() * 10000.0));
    // Without m_startNow, the input is left ready, and the set's own Start launches it.
    if (!cmd->m_startNow)
        return;
    if (recorder->Start())
        DebugLog("AudioGrabberCommander: AUDIO started. (source_id = %i)(dev_type = %i)(dev_id = %s)(name = %s)",
                 sourceId, device->type, device->id, device->name);
    else
        disable("AudioGrabberCommander: AUDIO NOT started. (source_id = %i)(dev_type = %i)(dev_id = %s)(name = %s)");
}

// A negative source id means the device id selects the input instead.
void AudioGrabberCommander::onDeleteAudioDeviceCmd(DeleteAudioDeviceCmd *cmd)
{
    if (!m_audioDevices)
        return;
    if (cmd->m_sourceId < 0)
        m_audioDevices->DeleteAudioDevice(cmd->m_deviceId);
    else
        m_audioDevices->DeleteAudioDeviceBySourceId(cmd->m_sourceId);
    if (cmd->m_save)
        saveAudioDevices();
}

// The list of current devices is filled only while a recorder set exists.
void AudioGrabberCommander::onGetAllAudioDevicesCmd(GetAllAudioDevicesCmd *cmd)
{
    cmd->m_devices = m_knownDevices;
    if (m_audioDevices)
        m_audioDevices->CurrentDevicePointers(cmd->m_current);
}

// Kind 1 is the camera list and kind 2 the screen list; any other kind leaves the answer
// unchanged.
void AudioGrabberCommander::onGetAudioDeviceListCmd(GetAudioDeviceListCmd *cmd)
{
    MutexLocker g(m_deviceLock);
    if (cmd->m_listKind == 1)
        cmd->m_devices = m_camAudioList;
    else if (cmd->m_listKind == 2)
        cmd->m_devices = m_screenAudioList;
}

// With no valid choice, it answers position -1, name "none", id "100" and type 100.
void AudioGrabberCommander::onGetAudioDeviceInfCmd(GetAudioDeviceInfCmd *cmd)
{
    MutexLocker g(m_deviceLock);
    const std::vector<AudioDevice> *list = nullptr;
    int index = -1;
    if (cmd->m_listKind == 1) {
        list = &m_camAudioList;
        index = m_camAudioIndex;
    } else if (cmd->m_listKind == 2) {
        list = &m_screenAudioList;
        index = m_screenAudioIndex;
    }
    if (list && index >= 0 && size_t(index) < list->size()) {
        const AudioDevice &d = (*list)[size_t(index)];
        cmd->m_position = index;
        cmd->m_name = d.name;
        cmd->m_id = d.id;
        cmd->m_type = d.type;
        return;
    }
    cmd->m_position = -1;
    cmd->m_name = "none";
    cmd->m_id = "100";
    cmd->m_type = 100;
}

// With a device id, it also sets mono and never saves. With a source id, mute applies only when
// m_applyMute is set, and the record is saved only when asked.
void AudioGrabberCommander::onSetVolAudioDeviceCmd(SetVolAudioDeviceCmd *cmd)
{
    if (!m_audioDevices)
        return;
    if (!cmd->m_deviceId.empty()) {
        m_audioDevices->SetVolumeByDeviceId(cmd->m_deviceId, cmd->m_volume, cmd->m_mute, cmd->m_mono);
        return;
    }
    m_audioDevices->SetVolumeBySourceId(cmd->m_sourceId, cmd->m_volume, cmd->m_applyMute, cmd->m_mute);
    if (cmd->m_save)
        saveAudioDevices();
}

void AudioGrabberCommander::onSaveAudioMixerDevicesCmd()
{
    saveAudioDevices();
}

// 102 is the type loadSourceList gives the video device's audio.
void AudioGrabberCommander::onAudioRecordingCaptureManagerEnableCheckCmd(AudioRecordingCaptureManagerEnableCheckCmd *cmd)
{
    // Only the source id is answered; nothing reads a target.
    cmd->m_source_id = GetMixerSourceId(102);
}

void AudioGrabberCommander::onSetMonoAudioDeviceCmd(SetMonoAudioDeviceCmd *cmd)
{
    if (m_audioDevices)
        m_audioDevices->SetMonoBySourceId(cmd->m_sourceId, cmd->m_mono);
}

void AudioGrabberCommander::onUpdateMasterVolAudioCmd()
{
    if (!m_audioDevices)
        return;
    bool on = false;
    if (settings::HarvolySettings *s = GetSettings())
        on = s->GetGlobal()->Get(settings::gkey::AudioMasterVolume);
    m_audioDevices->SetMasterVolumeFlag(on);
}

// Kept both in the atomic read by getFrame and in the setting, so the next start uses the same
// value.
void AudioGrabberCommander::onAudioMixSetCmd(AudioMixSetCmd *cmd)
{
    m_autoMix.store(cmd->m_autoMix);
    if (settings::HarvolySettings *s = GetSettings())
        s->GetGlobal()->Set(settings::gkey::AudioAutoMix, cmd->m_autoMix);
}

void AudioGrabberCommander::onHideAudioMixerCmd()
{
    m_mixerShown = false;
}

// The audio test ends first. A device change that was deferred during the broadcast then gets its
// full re-scan.
void AudioGrabberCommander::onStopBroadcastFinishedCmd()
{
    if (m_audioTest.load())
        EndAudioTest();
    if (m_devicesChanged) {
        m_devicesChanged = false;
        onAudioDevicesChangedCmd(nullptr);
    }
}

// Rebuilds the choice from scratch using a temporary recorder set. The screen input is chosen by
// type and the camera input by the current video device. The camera is created at source id 0 and
// the screen at 1, or the screen alone at 0 when there is no video device. The stored volumes are
// applied on top, the result is saved, and the set is dropped again.
void AudioGrabberCommander::onSelectedDeviceChangedCmd(Command *)
{
    if (m_audioTest && m_mixerShown) {
        HideAudioMixerCmd hide;
        ExecuteThroughRoot(&hide);
    }
    loadSourceList();
    GetSettingDeviceInfoCmd info;
    ExecuteThroughRoot(&info);
    const CaptureDeviceInfo &video = info.m_info;

    MutexLocker g(m_deviceLock);
    NewRecorderSet();
    m_screenAudioIndex = getNumByType(m_screenAudioList, 103);
    const bool screenValid = m_screenAudioIndex >= 0 && size_t(m_screenAudioIndex) < m_screenAudioList.size();
    if (!video.m_id.empty()) {
        m_camAudioIndex = getNumByVideoDev(m_camAudioList, video);
        if (m_camAudioIndex >= 0 && size_t(m_camAudioIndex) < m_camAudioList.size()) {
            const std::string id = m_camAudioList[size_t(m_camAudioIndex)].id;
            if (!isDeviceExists(id)) {
                CreateAudioDeviceCmd create(false, 0, id, 1.0, false, false);
                ExecuteThroughRoot(&create);
            }
        }
        if (screenValid) {
            const std::string id = m_screenAudioList[size_t(m_screenAudioIndex)].id;
            if (!isDeviceExists(id)) {
                CreateAudioDeviceCmd create(false, 1, id, 1.0, false, false);
                ExecuteThroughRoot(&create);
            }
        }
    } else if (screenValid) {
        CreateAudioDeviceCmd create(false, 0, m_screenAudioList[size_t(m_screenAudioIndex)].id, 1.0, false, false);
        ExecuteThroughRoot(&create);
    }
    int counter = 0;
    loadAudioDevices(counter, true);
    saveAudioDevices();
    DeleteRecorderSet();
}

// During a live broadcast (not the test), a connection only restarts the existing inputs, and the
// re-scan waits for onStopBroadcastFinishedCmd. Otherwise it waits 500 ms on the main thread and
// rebuilds. If a connection notice found no new device, it posts a retry with the attempt count
// raised by 1, up to audio_connect_time_wait attempts (10 without settings).
void AudioGrabberCommander::onAudioDevicesChangedCmd(AudioDevicesChangedCmd *cmd)
{
    if (cmd && m_started && !m_audioTest) {
        // Live: keep the broadcast's inputs; the full re-scan waits for its end.
        if (cmd->m_connected) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kDeviceSettleMs));
            if (m_audioDevices)
                m_audioDevices->RestartDevices();
        }
        m_devicesChanged = true;
        return;
    }
    const size_t before = m_knownDevices.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(kDeviceSettleMs));
    onSelectedDeviceChangedCmd(nullptr);
    if (cmd && cmd->m_connected && m_knownDevices.size() == before) {
        int attempts = 10;
        if (settings::HarvolySettings *s = GetSettings())
            attempts = s->GetGlobal()->Get(settings::gkey::audio_connect_time_wait);
        if (cmd->m_attempt < attempts)
            PostCommandToMainThread(new AudioDevicesChangedCmd(true, cmd->m_attempt + 1));
    }
    DebugLog("Audio devices changed: %d to %d", int(before), int(m_knownDevices.size()));
}
