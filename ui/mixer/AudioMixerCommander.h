#pragma once
// AudioMixerCommander ("AudioMixerCommander"): the controller of the audio
// mixer window. It opens the window on ShowAudioMixerCmd (from the control
// bar while live, from the preferences before a broadcast with the capture
// started for it) and closes it on HideAudioMixerCmd, on the stop notice and
// at quit; fills and hooks the master controls; sends the master gain, mute
// and mono mode to the mixing node; routes the level reports to the master
// meters and the rows; and stores the master gain and mute when the window
// closes with saving. A mixer opened for the preferences posts
// AudioGrabberStopForSettingCmd once when it closes, whichever way.
// It never passes a command on.
//
// Thread: none of its own. Everything runs on the main thread except
// EnableAudioDeviceMixerCmd and DisableAudioDeviceMixerCmd, which may
// arrive on the thread that made the audio grabber open or drop an input:
// those are handed to the main thread before they touch a widget.
// Locks: m_lock (recursive) guards m_window, m_shown and every use of the
// window from a handler; it is taken before the window's own lock. The
// picture mode is an atomic.

#include "Control/CommandTarget.h"
#include "Control/Sync.h"
#include "toolkit/HandledEvent.h"

#include <QObject>

#include <atomic>

class AudioMixerWindow;
class Command;

class AudioMixerCommander : public QObject, public CommandTarget
{
    Q_OBJECT
public:
    AudioMixerCommander(CommandTarget *parent, const char *name);
    ~AudioMixerCommander() override;

    // Reads the picture mode from "effect_mode" (2, camera, when missing).
    void initialize() override;
    void execCommand(Command *cmd) override;

    // The open window; null while closed. Main thread.
    AudioMixerWindow *window() const { return m_window; }
    int pictureMode() const { return m_pictureMode.load(); }

    // Widget hooks.
    void btnClosePressed();
    void btnNewSourcePressed() {}
    void btnShowAdvancedPressed() {}
    // The master slider or mute changed: dB label and mixing node.
    void onsliderVolumeChange();
    void oncheckMuteChange() { onsliderVolumeChange(); }
    void CreateHandlers();
    // Deletes the window (after the events it still has) and ends a capture
    // started for it.
    void closeWindow();

public slots:
    void oncomboMonoModeChange(int index);

private:
    void onQuitCmd(Command *cmd);
    void onShowAudioMixerCmd(Command *cmd);
    void onHideAudioMixerCmd(Command *cmd);
    void onAudioMixerUvMeterValueCmd(Command *cmd);
    void onAudioMixerSetVolumeCmd(Command *cmd);
    void onEnableAudioDeviceMixerCmd(Command *cmd);
    void onDisableAudioDeviceMixerCmd(Command *cmd);
    void onBroadcastingModeCmd(Command *cmd);
    void onStartAudioPacketInMainThreadCmd(Command *cmd);
    void onStopAudioPacketInMainThreadCmd(Command *cmd);
    void onAudioMixSetCmd(Command *cmd);
    void onAudioMixUpdateCmd(Command *cmd);
    // A row turns active or inactive; main thread.
    void SetRowState(int sourceId, bool disabled);

    AudioMixerWindow *m_window = nullptr; // owned; guarded by m_lock
    EventHandler<AudioMixerCommander> m_closeHandler;
    EventHandler<AudioMixerCommander> m_newSourceHandler;
    EventHandler<AudioMixerCommander> m_advancedHandler;
    EventHandler<AudioMixerCommander> m_masterMuteHandler;
    EventHandler<AudioMixerCommander> m_masterSliderHandler;
    bool m_shown = false; // guarded by m_lock
    Mutex m_lock;
    bool m_startedForSetting = false; // main thread
    std::atomic<int> m_pictureMode{0};
};
