/*
 * Handles the mixer window's commands. execCommand maps each command type to a handler and returns
 * early for the rest. Opening a window builds it and fills the master controls from the settings,
 * then hooks them, centres the window and re-parents it. Level reports go to the master meters or
 * to the rows. Closing can first store the master gain and mute, then deletes the window once its
 * pending events have run. Where both locks are held, m_lock comes before the window's own m_lock.
 */
#include "ui/mixer/AudioMixerCommander.h"

#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/MsgHandler.h"
#include "Control/RootTarget.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/WindowCommands.h"
#include "core/GlobalCommander.h"
#include "settings/SettingsObject.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/CustomDialog.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/Label.h"
#include "toolkit/Slider.h"
#include "toolkit/UvMeter.h"
#include "ui/mixer/AudioMixerLine.h"
#include "ui/mixer/AudioMixerWindow.h"

#include <QComboBox>
#include <QCoreApplication>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// The source id of the mix's own level record.
constexpr int kMixSourceId = 65536;

// The command lives on the caller's stack and runs synchronously, so a caller reads its results
// back from it after the call, as with GetAllAudioDevicesCmd below.
void Execute(Command &cmd)
{
    getGlobalCommander()->execCommand(&cmd);
}

// "effect_mode" counts 1 screen, 2 camera, 3 2D mix, 4 3D mix; the picture
// mode 0 screen, 1 camera, 2 2D mix, 4 3D mix.
int PictureModeOfEffectMode(int effectMode)
{
    // For example, "effect_mode" 3 (2D mix) gives picture mode 2. Any value outside 2 to 4,
    // including 1 and a missing 0, gives 0 (screen).
    switch (effectMode) {
    case 2: return 1;
    case 3: return 2;
    case 4: return 4;
    default: return 0;
    }
}

// Feeds one side of the master meter from the mix's level record; channel 0 is the left side and
// channel 1 the right.
void FeedMasterMeter(UvMeter *meter, Button *lamp, const AudioMixerUvMeterValueCmd::ChannelUv &rec, int channel)
{
    if (meter) {
        meter->SetVolume(rec.m_level[channel]);
        meter->SetVolumeMaxTick(rec.m_peak[channel]);
        meter->SetMute(rec.m_mute);
    }
    // The lamp's enabled state mirrors the overload flag and is changed only when it differs.
    if (lamp && lamp->isEnabled() != rec.m_overload[channel])
        lamp->setEnabled(rec.m_overload[channel]);
    if (meter)
        meter->repaint();
}

} // namespace

AudioMixerCommander::AudioMixerCommander(CommandTarget *parent, const char *name)
    : QObject(nullptr),
      CommandTarget(parent, name, false),
      m_closeHandler(this, &AudioMixerCommander::btnClosePressed),
      m_newSourceHandler(this, &AudioMixerCommander::btnNewSourcePressed),
      m_advancedHandler(this, &AudioMixerCommander::btnShowAdvancedPressed),
      m_masterMuteHandler(this, &AudioMixerCommander::oncheckMuteChange),
      m_masterSliderHandler(this, &AudioMixerCommander::onsliderVolumeChange)
{
}

AudioMixerCommander::~AudioMixerCommander()
{
    // closeWindow also ends a capture started for the preferences; at this point its stop command
    // is dropped, as closeWindow notes.
    if (m_window) {
        m_window->close();
        closeWindow();
    }
}

void AudioMixerCommander::initialize()
{
    m_pictureMode.exchange(PictureModeOfEffectMode(GlobalValue(settings::gkey::effect_mode)));
}

void AudioMixerCommander::execCommand(Command *cmd)
{
    using Handler = void (AudioMixerCommander::*)(Command *);
    Handler handler = nullptr;
    // The two frequent commands return directly; the others are picked through a member pointer so
    // they can share one log scope.
    switch (cmd->type()) {
    // Once per video frame and per row change: no log lines.
    case cmd_id::AudioMixerUvMeterValueCmd: onAudioMixerUvMeterValueCmd(cmd); return;
    case cmd_id::AudioMixerSetVolumeCmd: onAudioMixerSetVolumeCmd(cmd); return;
    case cmd_id::QuitCmd: handler = &AudioMixerCommander::onQuitCmd; break;
    case cmd_id::ShowAudioMixerCmd: handler = &AudioMixerCommander::onShowAudioMixerCmd; break;
    case cmd_id::HideAudioMixerCmd: handler = &AudioMixerCommander::onHideAudioMixerCmd; break;
    case cmd_id::EnableAudioDeviceMixerCmd: handler = &AudioMixerCommander::onEnableAudioDeviceMixerCmd; break;
    case cmd_id::DisableAudioDeviceMixerCmd: handler = &AudioMixerCommander::onDisableAudioDeviceMixerCmd; break;
    case cmd_id::BroadcastingModeCmd: handler = &AudioMixerCommander::onBroadcastingModeCmd; break;
    case cmd_id::StartAudioPacketInMainThreadCmd: handler = &AudioMixerCommander::onStartAudioPacketInMainThreadCmd; break;
    case cmd_id::StopAudioPacketInMainThreadCmd: handler = &AudioMixerCommander::onStopAudioPacketInMainThreadCmd; break;
    case cmd_id::AudioMixSetCmd: handler = &AudioMixerCommander::onAudioMixSetCmd; break;
    case cmd_id::ReservedAudioMixUpdateCmd: handler = &AudioMixerCommander::onAudioMixUpdateCmd; break;
    default: return;
    }
    // Unhandled types have already returned, so they are neither logged nor passed on.
    ExecCommandLogScope log(this, cmd);
    (this->*handler)(cmd);
}

void AudioMixerCommander::onQuitCmd(Command *)
{
    if (!m_window)
        return;
    m_window->close();
    closeWindow();
}

void AudioMixerCommander::onShowAudioMixerCmd(Command *command)
{
    auto *cmd = static_cast<ShowAudioMixerCmd *>(command);
    // Runs on every show request, including one that finds the window already open.
    UpdateMasterVolAudioCmd reread;
    Execute(reread);
    if (m_shown)
        return; // an open window stays as it is
    m_shown = true;
    settings::HarvolySettings *s = GetSettings();
    // With no settings, channels is 0, so the mono controls are set up as for a stereo input.
    const int channels = s ? s->GetGeneralLevel()->Audio_num_channels() : 0;

    // m_lock is held to the end. It is recursive, so onsliderVolumeChange below can take it again.
    MutexLocker hold(m_lock);
    m_window = new AudioMixerWindow(nullptr);
    AudioMixerWindow *w = m_window;
    m_startedForSetting = cmd->m_flag;
    const int monoMode = GlobalValue(settings::gkey::audio_mono_mode);
    w->SetMonoMode(channels == 1, MonoMode(monoMode));
    // The master values are restored only when both master controls exist. onsliderVolumeChange
    // then updates the dB label and sends the restored gain and mute to the mixing node.
    if (w->m_sliderMasterVolume && w->m_checkMasterMute) {
        const double volume = s ? s->GetGlobal()->Audio_volume() : 1.0;
        w->m_sliderMasterVolume->setValue(w->VolumeToPos(volume));
        w->m_checkMasterMute->setChecked(GlobalValue(settings::gkey::AudioMute));
        w->m_checkAutoMix->setChecked(GlobalValue(settings::gkey::AudioAutoMix));
        w->m_checkHeadphoneMonitor->setChecked(GlobalValue(settings::gkey::preview_audio));
        onsliderVolumeChange();
    }
    CreateHandlers();
    w->InitAudioDevices(false);
    QWidget *parent = static_cast<QWidget *>(cmd->m_parent);
    // The window is centred on the parent's monitor while still parentless; re-parenting follows.
    DesktopHandler::CreateInstance()->CenterWindowToMonitor(w, parent);
    w->setBroadcastingMode(m_pictureMode.load());
    w->setMuteToEffectMode();
    // Re-parenting hides a widget, so the window is shown afterwards.
    w->setParent(parent, CustomDialog::WndFlags());
    w->setVisible(true);
    w->raise();
}

void AudioMixerCommander::CreateHandlers()
{
    AudioMixerWindow *w = m_window;
    if (!w)
        return;
    // A new window is made on each show, so these hooks and the combo's connection attach once per
    // window.
    w->m_btnClose->setPressedEvent(&m_closeHandler);
    w->m_checkMasterMute->setChangedEvent(&m_masterMuteHandler);
    w->m_sliderMasterVolume->changedEvent = &m_masterSliderHandler;
    // activated is emitted only for a user's choice, not for programmatic index changes.
    connect(w->m_comboMonoMode, &QComboBox::activated, this, &AudioMixerCommander::oncomboMonoModeChange);
}

void AudioMixerCommander::btnClosePressed()
{
    // After the click's own event: the window goes with it.
    getGlobalCommander()->execCommandInQtThread(new HideAudioMixerCmd(true));
}

void AudioMixerCommander::onsliderVolumeChange()
{
    MutexLocker hold(m_lock);
    AudioMixerWindow *w = m_window;
    if (!w || !w->m_sliderMasterVolume)
        return;
    w->UpdateMasterSliderHl();
    // Slider position becomes a gain, then dB text. The mute check box is sent as 1.0 or 0.0
    // beside the gain.
    const double volume = w->PosToVolume(w->m_sliderMasterVolume->value());
    w->m_labelMasterDb->setText(AudioMixerWindow::VolumeToDbText(volume));
    SetVolAudioMixerCmd cmd(volume, w->m_checkMasterMute->isChecked() ? 1.0 : 0.0);
    Execute(cmd);
}

void AudioMixerCommander::oncomboMonoModeChange(int index)
{
    MutexLocker hold(m_lock);
    // The combo index is used directly as the mono mode and stored under "audio_mono_mode", which
    // onShowAudioMixerCmd reads back.
    SetMonoModeCmd cmd(index);
    Execute(cmd);
    if (settings::HarvolySettings *s = GetSettings())
        s->GetGlobal()->Set(settings::gkey::audio_mono_mode, index);
}

void AudioMixerCommander::closeWindow()
{
    if (m_window) {
        // Ends the dialog with result 3. The events processed next run under m_lock.
        m_window->done(3);
        MutexLocker hold(m_lock);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // A handler run just now may have closed the window already.
        if (AudioMixerWindow *w = m_window) {
            m_window = nullptr;
            delete w;
        }
        // Reset even when a handler already deleted the window, so the next ShowAudioMixerCmd
        // builds a new one.
        m_shown = false;
    }
    // Checked even with no window open, so a capture started for the preferences is stopped once,
    // by the first close.
    if (m_startedForSetting) {
        m_startedForSetting = false;
        // Through the root's poster: at exit (the controller's destructor)
        // the root is already gone and the command is dropped.
        PostCommandToMainThread(new AudioGrabberStopForSettingCmd);
    }
}

void AudioMixerCommander::onHideAudioMixerCmd(Command *command)
{
    // HideAudioMixerCmd(true), as btnClosePressed posts it, stores gain and mute before closing;
    // false closes without storing.
    if (static_cast<HideAudioMixerCmd *>(command)->m_storeSettings)
        onStopAudioPacketInMainThreadCmd(command);
    else
        closeWindow();
}

void AudioMixerCommander::onStopAudioPacketInMainThreadCmd(Command *)
{
    {
        MutexLocker hold(m_lock);
        AudioMixerWindow *w = m_window;
        settings::HarvolySettings *s = GetSettings();
        // Stored only when the settings and both master controls exist.
        if (w && w->m_sliderMasterVolume && w->m_checkMasterMute && s) {
            s->GetGlobal()->Audio_volume(w->PosToVolume(w->m_sliderMasterVolume->value()));
            s->GetGlobal()->Set(settings::gkey::AudioMute, w->m_checkMasterMute->isChecked());
        }
    }
    closeWindow();
}

void AudioMixerCommander::onStartAudioPacketInMainThreadCmd(Command *)
{
    // Sends the saved gain and mute to the mixing node; without settings the gain is 1.0.
    const bool mute = GlobalValue(settings::gkey::AudioMute);
    settings::HarvolySettings *s = GetSettings();
    const double volume = s ? s->GetGlobal()->Audio_volume() : 1.0;
    SetVolAudioMixerCmd cmd(volume, mute ? 1.0 : 0.0);
    Execute(cmd);
}

void AudioMixerCommander::onAudioMixerUvMeterValueCmd(Command *command)
{
    // A cheap check before taking the lock; m_window is read again under it.
    if (!m_shown || !m_window)
        return;
    const auto *cmd = static_cast<AudioMixerUvMeterValueCmd *>(command);
    MutexLocker hold(m_lock);
    AudioMixerWindow *w = m_window;
    if (!w)
        return;
    for (const AudioMixerUvMeterValueCmd::ChannelUv &rec : cmd->m_channels) {
        // The mix's own record drives the master meters under the window's lock. Every other
        // record updates the row with its source id, with levels and peaks truncated to int.
        if (rec.m_sourceId == kMixSourceId) {
            MutexLocker rows(w->m_lock);
            FeedMasterMeter(w->m_uvMeterLeft, w->m_btnOverloadLeft, rec, 0);
            FeedMasterMeter(w->m_uvMeterRight, w->m_btnOverloadRight, rec, 1);
        } else {
            w->UpdateUvmetr(rec.m_sourceId, rec.m_channels, int(rec.m_level[0]), int(rec.m_level[1]),
                            int(rec.m_peak[0]), int(rec.m_peak[1]), rec.m_overload[0], rec.m_overload[1], rec.m_mute);
        }
    }
}

void AudioMixerCommander::onAudioMixerSetVolumeCmd(Command *command)
{
    const auto *cmd = static_cast<AudioMixerSetVolumeCmd *>(command);
    MutexLocker hold(m_lock);
    AudioMixerWindow *w = m_window;
    if (!w)
        return;
    MutexLocker rows(w->m_lock);
    // A source id with no row is ignored.
    if (AudioMixerLine *row = w->getAudioLineBySourceId(cmd->m_sourceId))
        row->setVolume(w->VolumeToPos(cmd->m_volume), cmd->m_mute);
}

void AudioMixerCommander::onEnableAudioDeviceMixerCmd(Command *command)
{
    // Enable clears the row's disabled state; disable sets it.
    SetRowState(static_cast<EnableAudioDeviceMixerCmd *>(command)->m_sourceId, false);
}

void AudioMixerCommander::onDisableAudioDeviceMixerCmd(Command *command)
{
    SetRowState(static_cast<DisableAudioDeviceMixerCmd *>(command)->m_sourceId, true);
}

void AudioMixerCommander::SetRowState(int sourceId, bool disabled)
{
    if (!IsMainThread()) {
        // Widgets live on the main thread; a lock would not make them safe here.
        QMetaObject::invokeMethod(
            this, [this, sourceId, disabled] { SetRowState(sourceId, disabled); }, Qt::QueuedConnection);
        return;
    }
    MutexLocker hold(m_lock);
    if (m_shown && m_window)
        m_window->UpdateUvmetr(sourceId, disabled);
}

void AudioMixerCommander::onBroadcastingModeCmd(Command *command)
{
    const int mode = static_cast<BroadcastingModeCmd *>(command)->m_mode;
    // Stored even with the window closed, so the next opened window starts in this mode.
    m_pictureMode.exchange(mode);
    if (m_shown && m_window) {
        m_window->setBroadcastingMode(mode);
        m_window->setMuteToEffectMode();
    }
}

void AudioMixerCommander::onAudioMixSetCmd(Command *command)
{
    const auto *cmd = static_cast<AudioMixSetCmd *>(command);
    // Only a reset request acts; any other AudioMixSetCmd does nothing.
    if (!cmd->m_reset)
        return;
    SetVolAudioDeviceCmd unity;
    unity.m_sourceId = -1; // every input
    unity.m_volume = 1.0;
    Execute(unity);
    MutexLocker hold(m_lock);
    AudioMixerWindow *w = m_window;
    if (!m_shown || !w)
        return;
    // The loop after InitAudioDevices runs over the number of rows taken here, before it.
    const std::vector<AudioMixerLine *> rows = w->m_audioLines;
    for (AudioMixerLine *row : rows)
        row->setVolume(w->VolumeToPos(1.0), false);
    w->m_checkAutoMix->setChecked(cmd->m_autoMix);
    w->InitAudioDevices(true);
    for (int i = 0; i < int(rows.size()); ++i)
        w->UpdateAudioDevices(i, w->GetAudioDeviceId(i));
}

void AudioMixerCommander::onAudioMixUpdateCmd(Command *)
{
    GetAllAudioDevicesCmd all;
    Execute(all);
    std::set<std::string> known;
    // Example: current inputs A, B, A and present devices {B}. This gives gone = [A], so A is
    // dropped once.
    for (const AudioDevice &d : all.m_devices)
        known.insert(d.id);
    // Ids, not the records: deleting an input moves the grabber's list.
    std::vector<std::string> gone;
    for (const AudioCurDevice *c : all.m_current)
        if (c && !known.count(c->deviceId) && std::find(gone.begin(), gone.end(), c->deviceId) == gone.end())
            gone.push_back(c->deviceId);
    for (const std::string &id : gone) {
        // The window's lock spans the input's deletion and its row's removal, and is released
        // before the audio device restarts.
        AudioMixerWindow *w = m_window;
        if (w)
            w->m_lock.lock();
        DeleteAudioDeviceCmd drop(-1, id, false);
        Execute(drop);
        if (w) {
            w->DeleteAudioLine(id);
            w->m_lock.unlock();
            w->RestartAudioDevice();
        }
    }
    // After every drop the rows are rebuilt from scratch from the grabber's current inputs.
    if (AudioMixerWindow *w = m_window) {
        w->AudioLinesClear();
        w->InitAudioDevices(false);
    }
    // The device list is saved only when an input was dropped.
    if (!gone.empty()) {
        SaveAudioMixerDevicesCmd save;
        Execute(save);
    }
}
