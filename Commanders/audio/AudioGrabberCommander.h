#pragma once
// AudioGrabberCommander: the audio node of the capture sources (a child of
// the source node, kind 1, no thread of its own). This half holds the
// device side: the known audio inputs, the camera and screen audio lists
// with their choices, the rules that tie an audio input to the selected
// video device, the stored record of configured inputs (setting
// "audio_devices") and the commands that query, create, remove, save and
// rebuild inputs on a change of video source or of the system's devices.
//
// Pins: in 0 from the source node; out 1 to the source node. Until the
// capture path is built, start and stop come back on out 1, ticks are
// dropped and other packets pass to out 1.
//
// Threads: commands run on the main thread (the caller's thread for the
// synchronous ones). m_deviceLock guards the camera and screen lists and
// their indexes, and is held while the stored record is replayed into the
// recorder set; the handlers reached from such a replay (create, volume)
// never take it. The known device list and the recorder set are touched on
// the main thread only.

#include "Commanders/audio/AudioRecorderMix.h"
#include "Control/CommandTarget.h"
#include "Control/Sync.h"
#include "Control/commands/AudioCommands.h"
#include "capture/CaptureDeviceInfo.h"

#include <memory>
#include <string>
#include <vector>

class AudioFrame;
class AudioRecordingCaptureManagerEnableCheckCmd;

class AudioGrabberCommander : public CommandTarget
{
public:
    AudioGrabberCommander(CommandTarget *parent, const char *name);
    ~AudioGrabberCommander() override;

    void execCommand(Command *cmd) override;
    void ReceivePacket(Packet *packet, int inPin) override;
    void ReceiveCommandPacket(Packet *packet, int inPin) override;

    // Rebuilds the known device list, both choice lists and both indexes.
    void loadSourceList();
    // Position of the device with that id ("110" means the first of type
    // 110); the first device when nothing matches, -1 for an empty list.
    static int getNumByID(const std::vector<AudioDevice> &list, std::string id);
    // Position of the first device of that type; 0 or -1 as above.
    static int getNumByType(const std::vector<AudioDevice> &list, int type);
    // Position of the audio input that goes with a video capture device.
    static int getNumByVideoDev(const std::vector<AudioDevice> &list, CaptureDeviceInfo video);
    static bool isDevicesIdentical(AudioDevice audio, CaptureDeviceInfo video);
    // Into the known device list; null when unknown.
    AudioDevice *getDeviceByID(std::string id);
    // Whether the recorder set has a configured input with that device id.
    bool isDeviceExists(std::string id);
    // The mixer source id of the first configured input of that device type,
    // or -1. Without a recorder set it loads the stored one first and keeps
    // it when it answers.
    int GetMixerSourceId(int type);
    // Stores the recorder set's inputs in "audio_devices" (nothing without a
    // set), and the two choices' volume and mute beside them.
    void saveAudioDevices();
    // Replays the stored record as commands: creating inputs, or (volume
    // mode) setting volume, mute and mono of inputs by device id. Inputs take
    // source ids counter, counter + 1, ...; counter comes back advanced.
    void loadAudioDevices(int &counter, bool volumeMode);

    // The frame callback given to the recorder set and its recorders.
    static bool callbackSetData(void *node, AudioFrame *frame);

    // Read-only views for the windows' queries and for tests (main thread).
    const std::vector<AudioDevice> &knownDevices() const { return m_knownDevices; }
    AudioRecorderMix *recorderSet() const { return m_audioDevices.get(); }

protected:
    void onCreateAudioDeviceCmd(CreateAudioDeviceCmd *cmd);
    void onDeleteAudioDeviceCmd(DeleteAudioDeviceCmd *cmd);
    void onGetAllAudioDevicesCmd(GetAllAudioDevicesCmd *cmd);
    void onGetAudioDeviceListCmd(GetAudioDeviceListCmd *cmd);
    void onGetAudioDeviceInfCmd(GetAudioDeviceInfCmd *cmd);
    void onSetVolAudioDeviceCmd(SetVolAudioDeviceCmd *cmd);
    void onSaveAudioMixerDevicesCmd();
    void onAudioRecordingCaptureManagerEnableCheckCmd(AudioRecordingCaptureManagerEnableCheckCmd *cmd);
    // cmd may be null: the re-scan put off during a broadcast.
    void onAudioDevicesChangedCmd(AudioDevicesChangedCmd *cmd);
    // cmd may be null: run from the device-change handling.
    void onSelectedDeviceChangedCmd(Command *cmd);
    void onHideAudioMixerCmd();
    void onStopBroadcastFinishedCmd();

    // A fresh set with this node as parent; an old one is stopped quietly
    // and deleted first, so a live set is never simply dropped.
    void NewRecorderSet();
    void DeleteRecorderSet();

    bool m_started = false;        // main thread only
    bool m_audioTest = false;      // main thread only
    bool m_mixerShown = false;     // main thread only
    bool m_devicesChanged = false; // main thread only

private:
    Mutex m_deviceLock;
    std::vector<AudioDevice> m_camAudioList;    // guarded by m_deviceLock
    std::vector<AudioDevice> m_screenAudioList; // guarded by m_deviceLock
    int m_camAudioIndex = -1;                   // guarded by m_deviceLock
    int m_screenAudioIndex = -1;                // guarded by m_deviceLock
    std::unique_ptr<AudioRecorderMix> m_audioDevices; // main thread only
    std::vector<AudioDevice> m_knownDevices;           // main thread only
};

