#pragma once
// Commands of the audio nodes: queries about the audio input devices (the
// core and the windows ask, the audio grabber answers), the mixer's channel
// switches and settings notice, the grabber's volume, mixer-window, main-thread
// hand-over and queue-size commands, the camera-node query and the device
// change notice. Payload fields are in their defined order. Posted commands
// are deleted by the event that carries them; synchronous ones live on the
// sender's stack.

#include "Control/Command.h"

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

class CommandTarget;
class Packet;

// One audio input as the audio source list holds it; copied by value.
struct AudioDevice
{
    std::string name;       // display name ("Speaker's audio" for desktop audio)
    int32_t type = 101;     // 101 system input, 102 the capture device's own, 103 desktop audio
    std::string id;         // model id, "|", device name
    std::string deviceName; // the system's device name
};

class GetAudioDeviceListCmd : public Command
{
public:
    explicit GetAudioDeviceListCmd(int kind = 1) : m_listKind(kind) {}
    QUILLON_COMMAND_TYPE(GetAudioDeviceListCmd)
    std::vector<AudioDevice> m_devices;
    bool m_flag = false;
    int m_listKind;
    bool m_flag1 = false;
    bool m_flag2 = false;
    bool m_flag3 = false;
};

class GetAllAudioDeviceCountCmd : public Command { public: QUILLON_COMMAND_TYPE(GetAllAudioDeviceCountCmd) int m_count = 0; };

// Sent synchronously through the root by the grabber's start and the recorder
// set; the mixer re-reads its mixing settings.
class AudioMixerSettingsCmd : public Command { public: QUILLON_COMMAND_TYPE(AudioMixerSettingsCmd) };

// Closes the mixer window; with store settings the window's master volume and
// mute are stored first.
class HideAudioMixerCmd : public Command
{
public:
    explicit HideAudioMixerCmd(bool storeSettings = false) : m_storeSettings(storeSettings) {}
    QUILLON_COMMAND_TYPE(HideAudioMixerCmd)
    bool m_storeSettings;
};

// Volume, mute and mono of one audio input, handled by the grabber.
class SetVolAudioDeviceCmd : public Command
{
public:
    QUILLON_COMMAND_TYPE(SetVolAudioDeviceCmd)
    int32_t m_sourceId = 0;
    double m_volume = 1.0;
    bool m_mute = false;
    bool m_applyMute = false;
    bool m_mono = false;
    std::string m_deviceId; // model id, "|", device name
    bool m_save = false;
};

// A mixer channel becomes active (always posted) or inactive.
class EnableAudioDeviceMixerCmd : public Command
{
public:
    explicit EnableAudioDeviceMixerCmd(int32_t sourceId = 0) : m_sourceId(sourceId) {}
    QUILLON_COMMAND_TYPE(EnableAudioDeviceMixerCmd)
    int32_t m_sourceId;
};
class DisableAudioDeviceMixerCmd : public Command
{
public:
    explicit DisableAudioDeviceMixerCmd(int32_t sourceId = 0) : m_sourceId(sourceId) {}
    QUILLON_COMMAND_TYPE(DisableAudioDeviceMixerCmd)
    int32_t m_sourceId;
};

// Posted by the grabber so that audio inputs open and close on the main
// thread; the start packet is not owned by the command.
class StartAudioPacketInMainThreadCmd : public Command
{
public:
    explicit StartAudioPacketInMainThreadCmd(Packet *packet = nullptr) : m_packet(packet) {}
    QUILLON_COMMAND_TYPE(StartAudioPacketInMainThreadCmd)
    Packet *m_packet;
};
class StopAudioPacketInMainThreadCmd : public Command { public: QUILLON_COMMAND_TYPE(StopAudioPacketInMainThreadCmd) };

// Frames waiting in the grabber's queue, posted every tenth tick.
class NotifyAudioGrabberQueueSizeCmd : public Command
{
public:
    explicit NotifyAudioGrabberQueueSizeCmd(int32_t queueSize = 0) : m_queueSize(queueSize) {}
    QUILLON_COMMAND_TYPE(NotifyAudioGrabberQueueSizeCmd)
    int32_t m_queueSize;
};

// Flushes the mixer's buffered sound; no payload, nothing sends it.
class AudioMixerFlushCmd : public Command { public: QUILLON_COMMAND_TYPE(AudioMixerFlushCmd) };

// The source node writes its camera node into the answer.
class FindCameraSourceCommanderCmd : public Command
{
public:
    QUILLON_COMMAND_TYPE(FindCameraSourceCommanderCmd)
    virtual void execute() {}
    CommandTarget *m_cameraNode = nullptr; // answer; not owned
};

// An audio device appeared (connected) or went; attempt 0 from the capture
// layer, higher from the grabber's own retry.
class AudioDevicesChangedCmd : public Command
{
public:
    AudioDevicesChangedCmd(bool connected = false, int32_t attempt = 0) : m_connected(connected), m_attempt(attempt) {}
    QUILLON_COMMAND_TYPE(AudioDevicesChangedCmd)
    bool m_connected;
    int32_t m_attempt;
};
