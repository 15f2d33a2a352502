#pragma once
// Commands of the audio nodes: queries about the audio input devices (the
// core and the windows ask, the audio grabber answers), the mixer's channel
// switches and settings notice, the grabber's volume, mixer-window, main-thread
// hand-over and queue-size commands, the camera-node query and the device
// change notice. Payload fields are in their defined order. Posted commands
// are deleted by the event that carries them; synchronous ones live on the
// sender's stack.

#include "Control/Command.h"
#include "Control/RecycledBlocks.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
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

// One current input of the audio mixer.
struct AudioCurDevice
{
    std::string deviceId; // model id, "|", device name
    std::string name;
    int deviceType = 0;
    int sourceId = 0; // the mixer channel
    bool enabled = true;
    double volume = 1.0;
    bool mute = false;
    bool mono = false;
};

// Opens one audio input on a mixer channel; handled by the audio grabber.
class CreateAudioDeviceCmd : public Command
{
public:
    CreateAudioDeviceCmd(bool startNow = false, int sourceId = 0, std::string deviceId = {}, double volume = 1.0,
                         bool mute = false, bool mono = false)
        : m_startNow(startNow), m_sourceId(sourceId), m_deviceId(std::move(deviceId)), m_volume(volume), m_mute(mute),
          m_mono(mono)
    {
    }
    QUILLON_COMMAND_TYPE(CreateAudioDeviceCmd)
    bool m_startNow;
    int m_sourceId;
    std::string m_deviceId;
    double m_volume;
    bool m_mute;
    bool m_mono;
};

// Closes one audio input: by source id, or by device id when the source id
// is negative; save stores the input list afterwards.
class DeleteAudioDeviceCmd : public Command
{
public:
    DeleteAudioDeviceCmd(int sourceId = -1, std::string deviceId = {}, bool save = false)
        : m_sourceId(sourceId), m_deviceId(std::move(deviceId)), m_save(save)
    {
    }
    QUILLON_COMMAND_TYPE(DeleteAudioDeviceCmd)
    int m_sourceId;
    std::string m_deviceId;
    bool m_save;
};

// Answered by the audio grabber: the known devices and the mixer's current
// inputs (pointers into the grabber's list, valid while the sender holds the
// command and no input is created or deleted).
class GetAllAudioDevicesCmd : public Command
{
public:
    QUILLON_COMMAND_TYPE(GetAllAudioDevicesCmd)
    std::vector<AudioDevice> m_devices;
    std::vector<AudioCurDevice *> m_current;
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

// Asks the audio grabber for the chosen entry of its camera audio (kind 1)
// or screen audio (kind 2) list; position -1, "none", "100", type 100 when
// there is none.
class GetAudioDeviceInfCmd : public Command
{
public:
    explicit GetAudioDeviceInfCmd(int32_t kind = 1) : m_listKind(kind) {}
    QUILLON_COMMAND_TYPE(GetAudioDeviceInfCmd)
    int32_t m_listKind;
    int32_t m_position = -1;
    std::string m_name;
    std::string m_id;
    int32_t m_type = 100;
};

// Stores the audio grabber's configured inputs; sent by the preferences'
// Save and the mixer window.
class SaveAudioMixerDevicesCmd : public Command { public: QUILLON_COMMAND_TYPE(SaveAudioMixerDevicesCmd) };

// The selected video source changed; the audio grabber derives its audio
// inputs anew. Sent synchronously by the video-source choosers.
class SelectedDeviceChangedCmd : public Command { public: QUILLON_COMMAND_TYPE(SelectedDeviceChangedCmd) };

class GetAllAudioDeviceCountCmd : public Command { public: QUILLON_COMMAND_TYPE(GetAllAudioDeviceCountCmd) int m_count = 0; };

class QWidget;

// The mixer window opened (its parent widget and a flag are for the window's
// controller); the audio grabber only notes that it is shown.
class ShowAudioMixerCmd : public Command
{
public:
    explicit ShowAudioMixerCmd(QWidget *parent = nullptr, bool flag = false) : m_parent(parent), m_flag(flag) {}
    QUILLON_COMMAND_TYPE(ShowAudioMixerCmd)
    QWidget *m_parent; // not owned
    bool m_flag;
};

// Mono of one audio input by source id (-1: every input); sent by the
// mixer window, handled by the audio grabber.
class SetMonoAudioDeviceCmd : public Command
{
public:
    SetMonoAudioDeviceCmd(int32_t sourceId = 0, bool mono = false) : m_sourceId(sourceId), m_mono(mono) {}
    QUILLON_COMMAND_TYPE(SetMonoAudioDeviceCmd)
    int32_t m_sourceId;
    bool m_mono;
};

// The grabber re-reads "AudioMasterVolume" into its recorder set; sent when
// the mixer window opens.
class UpdateMasterVolAudioCmd : public Command { public: QUILLON_COMMAND_TYPE(UpdateMasterVolAudioCmd) };

// The mixer window's automatic-mix box. With reset set, the mixer's
// controller also returns every input to unity gain; the box never sets it.
class AudioMixSetCmd : public GuiCommand
{
public:
    explicit AudioMixSetCmd(bool autoMix = false, bool reset = false) : m_autoMix(autoMix), m_reset(reset) {}
    QUILLON_COMMAND_TYPE(AudioMixSetCmd)
    bool m_autoMix;
    bool m_reset;
};

// Sets one mixer row's slider to the gain and its mute box; posted by the
// mixer window after it gave the row a new device.
class AudioMixerSetVolumeCmd : public GuiCommand
{
public:
    AudioMixerSetVolumeCmd(double volume = 1.0, int sourceId = 0, bool mute = false)
        : m_volume(volume), m_sourceId(sourceId), m_mute(mute)
    {
    }
    QUILLON_COMMAND_TYPE(AudioMixerSetVolumeCmd)
    double m_volume;
    int m_sourceId;
    bool m_mute;
};

// Starts the audio test outside a broadcast; sent synchronously by the
// preferences' mixer button (false, true, true, false).
class AudioGrabberStartForSettingCmd : public Command
{
public:
    AudioGrabberStartForSettingCmd(bool volumesOnly = false, bool fallbackOnlyWhenEmpty = true, bool runChain = true,
                                   bool startNow = false)
        : m_volumesOnly(volumesOnly), m_fallbackOnlyWhenEmpty(fallbackOnlyWhenEmpty), m_runChain(runChain),
          m_startNow(startNow)
    {
    }
    QUILLON_COMMAND_TYPE(AudioGrabberStartForSettingCmd)
    bool m_volumesOnly;
    bool m_fallbackOnlyWhenEmpty;
    bool m_runChain;
    bool m_startNow;
};

// Ends the audio test; posted by the mixer window's controller when it closes.
class AudioGrabberStopForSettingCmd : public Command { public: QUILLON_COMMAND_TYPE(AudioGrabberStopForSettingCmd) };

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

// The level report: posted once per video frame by the mixer (one record per
// enabled input channel in channel order, then the mix, source id 65536) and
// once per frame by the level-meter node (one record); handled on the main
// thread by the mixer window, the preview node and the device dialog.
// Reports come and go at the frame rate, so their memory is recycled: a
// deleted report's block is kept for the next one and the records sit in
// the command itself.
class AudioMixerUvMeterValueCmd : public GuiCommand
{
public:
    struct ChannelUv
    {
        int m_sourceId = -1;
        int m_channels = 0; // before conversion
        bool m_mute = false;
        double m_peak[2] = {-999.0, -999.0};  // dB, decaying peak (the meter's tick)
        double m_level[2] = {-999.0, -999.0}; // dB, last window (the meter's bar)
        bool m_overload[2] = {false, false};
        double m_time = 0.0; // ms, creation time of the source's last frame; 0 for the mix
    };

    // Up to 32 inputs and the mix, without a heap block of its own.
    class ChannelList
    {
    public:
        static constexpr int kCapacity = 33;
        // False, adding nothing, when full.
        bool push_back(const ChannelUv &record)
        {
            if (m_count >= kCapacity)
                return false;
            m_items[m_count++] = record;
            return true;
        }
        int size() const { return m_count; }
        bool empty() const { return m_count == 0; }
        const ChannelUv &operator[](int i) const { return m_items[i]; }
        const ChannelUv *begin() const { return m_items; }
        const ChannelUv *end() const { return m_items + m_count; }

    private:
        ChannelUv m_items[kCapacity];
        int m_count = 0;
    };

    QUILLON_COMMAND_TYPE(AudioMixerUvMeterValueCmd)
    double m_time = 0.0; // ms, the mixer's last sync time; 0 from the level-meter node
    ChannelList m_channels;

    // Enough blocks for the reports a busy main thread has not executed yet.
    static void *operator new(std::size_t size) { return RecycledBlocks<AudioMixerUvMeterValueCmd, 32>::Take(size); }
    static void operator delete(void *block, std::size_t size) noexcept
    {
        RecycledBlocks<AudioMixerUvMeterValueCmd, 32>::Give(block, size);
    }
};

// The mixer window's master slider and mute button: gain of the mix (1.0
// unity) and mute (non-zero while muted). Executed synchronously.
class SetVolAudioMixerCmd : public Command
{
public:
    explicit SetVolAudioMixerCmd(double volume = 1.0, double mute = 0.0) : m_volume(volume), m_mute(mute) {}
    QUILLON_COMMAND_TYPE(SetVolAudioMixerCmd)
    double m_volume;
    double m_mute;
};

// The mixer window's mono-mode box: the MonoMode (0 sum, 1 average, 2 left,
// 3 right) for every input reaching a mono mix. Executed synchronously.
class SetMonoModeCmd : public Command
{
public:
    explicit SetMonoModeCmd(int mode = 0) : m_mode(mode) {}
    QUILLON_COMMAND_TYPE(SetMonoModeCmd)
    int m_mode;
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

// Switches the headphone monitor of the programme's sound on or off; sent
// by the audio mixer window, handled by the audio preview node.
class AudioPreviewSetCmd : public GuiCommand
{
public:
    explicit AudioPreviewSetCmd(bool enabled = false) : m_enabled(enabled) {}
    QUILLON_COMMAND_TYPE(AudioPreviewSetCmd)
    bool m_enabled;
};

// The capture-device audio recorder routes the capture device's own sound
// through the camera node, which owns the device: sent synchronously when the
// recorder starts (its target node and mixer index), stops, and changes its
// volume (thousandths) or mono choice.
class EnableCaptureDeviceAudioCmd : public Command
{
public:
    EnableCaptureDeviceAudioCmd(CommandTarget *target = nullptr, int32_t index = -1) : m_target(target), m_index(index) {}
    QUILLON_COMMAND_TYPE(EnableCaptureDeviceAudioCmd)
    CommandTarget *m_target; // not owned
    int32_t m_index;
};
class DisableCaptureDeviceAudioCmd : public Command { public: QUILLON_COMMAND_TYPE(DisableCaptureDeviceAudioCmd) };
class SetCaptureDeviceAudioVolumeCmd : public Command
{
public:
    SetCaptureDeviceAudioVolumeCmd(int32_t volume = 1000, bool mute = false) : m_volume(volume), m_mute(mute) {}
    QUILLON_COMMAND_TYPE(SetCaptureDeviceAudioVolumeCmd)
    int32_t m_volume; // thousandths
    bool m_mute;
};
class SetCaptureDeviceAudioMonoCmd : public Command
{
public:
    explicit SetCaptureDeviceAudioMonoCmd(bool mono = false) : m_mono(mono) {}
    QUILLON_COMMAND_TYPE(SetCaptureDeviceAudioMonoCmd)
    bool m_mono;
};
