#pragma once
// AudioGrabberCommander: the audio node of the capture sources (a child of
// the source node, kind 1, no thread of its own). This half holds the
// device side: the known audio inputs, the camera and screen audio lists
// with their choices, the rules that tie an audio input to the selected
// video device, the stored record of configured inputs (setting
// "audio_devices") and the commands that query, create, remove, save and
// rebuild inputs on a change of video source or of the system's devices.
//
// The other half is the capture path: recorders hand their frames in on
// their capture threads, the node queues them and sends them on at every
// tick of the frame clock. Start and stop packets open and close the inputs
// on the main thread while the clock thread waits (bounded). The audio test
// wires four children of the node (a clock, a mixer, an audio preview and a
// sink) to the camera node so that levels and sound can be checked without
// a broadcast.
//
// Pins: in 0 from the source node (ticks, start and stop, other packets;
// during the audio test from the camera node's out 1 and out 3). Out 1:
// queued frames at every tick, the end-of-audio packet at a stop, then every
// packet received on in 0; to the source node's in 2, or to the test mixer's
// in 1 during the audio test. Out 2: the audio test's start and stop, to the
// test clock's in 0.
//
// At a stop the clock thread waits, at most three seconds from the stop's
// break, until every input heard lately has handed its sound up to the
// break: the last of a bursting input's sound comes with its next burst.
//
// Threads: commands run on the main thread (the caller's thread for the
// synchronous ones, the clock thread for StopBroadcastBreakSourceCmd).
// Capture threads run callbackSetData/AddPacket; the clock thread runs the
// tick, ReceivePacket and the start and stop hooks. m_queueLock makes the
// stop-deadline check, the append and the bound one step. m_deviceLock guards the
// camera and screen lists and their indexes, and is held while the stored
// record is replayed into the recorder set; the handlers reached from such a
// replay (create, volume) never take it. The known device list and the
// recorder set are created, replaced and deleted on the main thread only;
// the main thread never waits for the clock thread. Flags read on the clock
// or capture threads are atomics.

#include "Commanders/audio/AudioRecorderMix.h"
#include "Control/CommandTarget.h"
#include "Control/PacketQueue.h"
#include "Control/Sync.h"
#include "Control/commands/AudioCommands.h"
#include "capture/CaptureDeviceInfo.h"
#include "settings/LevelSettings.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AudioFrame;
class AudioMixSetCmd;
class AudioRecordingCaptureManagerEnableCheckCmd;
class FrameGrabberCommander;
class MixerCommander;
class PreviewAudioCommander;
class SetMonoAudioDeviceCmd;
class SinkCommander;

// What the node asks of the root, installed by it; an absent function reads
// as false or 0 and does nothing.
struct AudioGrabberRootAccess
{
    std::function<bool()> audioAvailable;     // the root's audio-available flag
    std::function<int()> broadcastState;      // 0 idle ... 5 the audio test
    std::function<void(int)> setBroadcastState;
    std::function<void()> prepareForStart;    // the multi-quality preparation
    std::function<void()> restoreAfterStop;   // and its undoing
    std::function<void()> checkAudioRecordEnable;
    std::function<void()> checkCameraEnable;
};

class AudioGrabberCommander : public CommandTarget
{
public:
    // Any thread; a copy of the installed access.
    static void SetRootAccess(AudioGrabberRootAccess access);
    static AudioGrabberRootAccess RootAccess();

    AudioGrabberCommander(CommandTarget *parent, const char *name);
    ~AudioGrabberCommander() override;

    void execCommand(Command *cmd) override;
    void ReceivePacket(Packet *packet, int inPin) override;
    void ReceiveCommandPacket(Packet *packet, int inPin) override;
    // Clock thread: the work goes to the main thread and is awaited.
    void OnStartCommandPacket(Packet *packet) override;
    void OnStopCommandPacket() override;
    // Capture threads: queues a frame (dropped after the stop deadline). The
    // queue is bounded in bytes; past the bound the oldest frames go.
    void AddPacket(Packet *packet) override;
    bool NeedLog() override { return m_needLog.load(); }
    // Main thread, once: device lists, wait time, the stored inputs opened.
    void initialize() override;

    // Clock thread: sends up to max queued frames on out 1; the number sent.
    int ProcessAudioQueue(int max);
    int queueSize() const { return m_frameQueue.Size(); }
    int64_t queuedBytes() const { return m_queuedBytes.load(); }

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
    bool started() const { return m_started; }
    bool audioTest() const { return m_audioTest.load(); }
    int waitTime() const { return m_waitTime; }
    FrameGrabberCommander *testClock() const { return m_testClock.get(); }
    MixerCommander *testMixer() const { return m_testMixer.get(); }
    SinkCommander *sink() const { return m_sink.get(); }
    PreviewAudioCommander *testPreview() const { return m_testPreview.get(); }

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
    void onSetMonoAudioDeviceCmd(SetMonoAudioDeviceCmd *cmd);
    void onUpdateMasterVolAudioCmd();
    void onAudioMixSetCmd(AudioMixSetCmd *cmd);
    void onStartBroadcastFinishedCmd();
    void onStopBroadcastBreakSourceCmd();
    void onStartAudioPacketInMainThreadCmd(Command *cmd);
    void onStopAudioPacketInMainThreadCmd();
    // Main thread: open and close the inputs for a start and a stop.
    void OnStartCommandPacketHandler(Packet *packet);
    void OnStopCommandPacketHandler();
    // Caller holds m_deviceLock: the camera and screen choices as inputs
    // source ids counter, counter + 1, ...
    void CreateChosenDevices(int &counter);

    // The audio test (its own source file).
    void onAudioGrabberStartForSettingCmd(Command *cmd);
    void onAudioGrabberStopForSettingCmd(Command *cmd);
    // Removes the test wiring; harmless when there is none.
    void DisconnectFromSetting();
    // Keeps and replaces the settings the test clock must not use; put back
    // by RestoreSomeSetting.
    void ReplaceSomeSetting();
    void RestoreSomeSetting();
    // The audio test's part of the end of a stop (StopBroadcastFinishedCmd).
    void EndAudioTest();

    // Clock thread: the front frame, null when none; re-timed during the
    // audio test and muted by the broadcasting mode.
    AudioFrame *getFrame();
    void ApplyBroadcatingMode(AudioFrame *frame);

    // A fresh set with this node as parent; an old one is stopped quietly
    // and deleted first, so a live set is never simply dropped.
    void NewRecorderSet();
    void DeleteRecorderSet();

    bool m_started = false;                // main thread only
    std::atomic<bool> m_audioTest{false};  // written on the main thread
    std::atomic<bool> m_needLog{false};
    std::atomic<bool> m_debugInfo{false};  // read on capture threads
    std::atomic<int> m_lastShownQueue{-1}; // capture threads
    bool m_mixerShown = false;             // main thread only
    bool m_devicesChanged = false;         // main thread only
    std::atomic<bool> m_autoMix{false};    // read on the clock thread
    std::atomic<int> m_broadcastingMode{0};

    // The audio test's saved settings (main thread only).
    bool m_savedSourceLog = false;
    double m_savedFrameRate = 0.0;
    int m_savedEncodeOnlyFrames = 0;
    bool m_savedDeviceRate = true;
    // The level sections given the test's frame rate (a multi-quality
    // level's highest member too), to be put back at the end.
    std::vector<settings::SettingsHandler<settings::GeneralSettings>> m_testRateSections;
    // GetSystemTimeMillisec() at the last start; subtracted from frame and
    // sync times during the audio test. Written before the start packet
    // goes on, read on the clock thread.
    std::atomic<double> m_timeBase{0.0};
    Mutex m_testStartLock;
    Mutex m_testStopLock;
    CommandTarget *m_cameraNode = nullptr; // not owned; main thread only

    // The audio test's chain, children of this node in this order.
    std::shared_ptr<MixerCommander> m_testMixer;
    std::shared_ptr<FrameGrabberCommander> m_testClock;
    std::shared_ptr<SinkCommander> m_sink;
    std::shared_ptr<PreviewAudioCommander> m_testPreview;

private:
    // Deletes every queued frame (the stop, the destructor).
    void ClearQueue();
    // Capture thread: how far the frame's input has been heard, and when.
    void NoteHeard(const Packet *packet);
    // Clock thread, at the stop: waits (bounded) until every input heard
    // lately has handed its sound up to the stop's break.
    void AwaitSoundUpToTheBreak();

    // Inputs by mixer source id.
    static constexpr int kHeardInputs = 32;
    // The end of the last frame of each input (ms, its stamps' clock) and
    // when it came; -1 for none since the start.
    std::array<std::atomic<double>, kHeardInputs> m_heardUntil{};
    std::array<std::atomic<double>, kHeardInputs> m_heardAt{};

    PacketQueue m_frameQueue;     // its own lock
    // The payload bytes in m_frameQueue.
    std::atomic<int64_t> m_queuedBytes{0};
    Mutex m_queueLock;            // the append together with m_stopDeadline and the bound
    double m_stopDeadline = -1.0; // guarded by m_queueLock; ms, -1 for none
    double m_stopBreak = -1.0;    // guarded by m_queueLock; ms, -1 for none
    bool m_overflowLogged = false; // guarded by m_queueLock; once per start
    Event m_startStopEvent;       // signalled by the main-thread handlers
    int m_waitTime = 30000;       // ms; written by initialize
    std::atomic<int> m_ticks{0};  // clock thread; reset by the start handler
    Mutex m_deviceLock;
    std::vector<AudioDevice> m_camAudioList;    // guarded by m_deviceLock
    std::vector<AudioDevice> m_screenAudioList; // guarded by m_deviceLock
    int m_camAudioIndex = -1;                   // guarded by m_deviceLock
    int m_screenAudioIndex = -1;                // guarded by m_deviceLock
    std::unique_ptr<AudioRecorderMix> m_audioDevices; // main thread only
    std::vector<AudioDevice> m_knownDevices;           // main thread only
};

