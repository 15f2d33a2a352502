#pragma once
// AudioRecorderMix: the set of audio input recorders the audio grabber owns
// while a broadcast or an audio test runs, driven like one recorder. It
// creates one recorder per configured input bound to a mixer source id,
// keeps a record of every configured input (volume, mute, mono, enabled),
// switches the mixer's channels with EnableAudioDeviceMixerCmd (posted) and
// DisableAudioDeviceMixerCmd (executed), and starts, stops, restarts and
// removes the recorders.
//
// Threads: runs on the grabber's handler threads, one call at a time; the
// recorders hand their frames to the callback on their own capture threads,
// never to the set. m_listLock guards the recorder list where the append,
// the removals, Destroy, SetFormat, setCallback and the queries take it;
// the walks (Start, Stop, Init, RestartDevices, volume and mono) run without
// it, so their caller never runs them together with a removal. The "no
// audio channels" message is posted to the main thread and shown after the
// current handler returns, outside every lock.

#include "capture/AudioRecorderBase.h"
#include "Control/commands/AudioCommands.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// One live recorder with the input it records.
struct AudioDeviceRec
{
    std::unique_ptr<AudioRecorderBase> recorder; // owned by the set
    std::string name;
    int deviceType = 0;
    std::string deviceId;
    std::string deviceName;
};

// The configured inputs are AudioCurDevice records (Control/commands/AudioCommands.h).

// Makes the recorder of a system input (every type but the capture device's
// own, 102); the caller owns it.
using PlatformAudioRecorderFactory = std::function<AudioRecorderBase *(const AudioDevice &device)>;

class AudioRecorderMix : public AudioRecorderBase
{
public:
    AudioRecorderMix();
    ~AudioRecorderMix() override;

    // The one way the set makes platform recorders; an empty function puts
    // back the program's own. Set before any set creates recorders.
    static void SetPlatformRecorderFactory(PlatformAudioRecorderFactory factory);

    // Null for a null device. The recorder stays owned by the set.
    AudioRecorderBase *CreateAudioDevice(const AudioDevice *device, int sourceId, double volume, bool mute,
                                         bool mono);
    // index -1 removes every recorder.
    void DeleteAudioDevice(int index);
    void DeleteAudioDevice(const std::string &deviceId);
    void DeleteAudioDeviceBySourceId(int sourceId);
    // sourceId -1: every recorder; else the first with that id.
    void SetVolumeBySourceId(int sourceId, double volume, bool applyMute, bool mute);
    void SetVolumeByDeviceId(const std::string &deviceId, double volume, bool mute, bool mono);
    void SetMonoBySourceId(int sourceId, bool mono);
    double GetVolumeBySourceId(int sourceId, bool &mute);
    bool isDeviceExists(int &sourceId);
    // The entries stay owned by the set.
    void GetAudioDevicesList(std::vector<AudioDeviceRec *> &out);
    void setCurAudioDeviceEnable(const std::string &deviceId, int sourceId, bool enable);
    void SetEnableAudio();
    int RestartDevices();

    bool Init() override;
    bool Start() override;
    bool Stop() override;
    bool Destroy() override;
    bool PrepStart() override;
    bool PrepStop() override;
    bool SetFormat(int rate, SampleFormat format, int channels) override;
    void setCallback(void *userData, AudioRecorderCallback callback) override;
    void SetBroadcatingMode(int mode) override;

    void SetMasterVolumeFlag(bool on) { m_masterVolume = on; }
    bool MasterVolumeFlag() const { return m_masterVolume; }
    void SetQuiet(bool on) { m_quiet = on; }
    bool Quiet() const { return m_quiet; }
    bool Started() const { return m_started; }
    // A copy of the configured-input list.
    std::vector<AudioCurDevice> CurrentDevices() const;
    // Pointers into the configured-input list (handler threads only); valid
    // until an input is created or removed.
    void CurrentDevicePointers(std::vector<AudioCurDevice *> &out)
    {
        for (AudioCurDevice &c : m_current)
            out.push_back(&c);
    }

    // The master-volume gain of a volume: its place on the mixer's volume
    // scale (AudioProcessing/VolumeSliderScale.h, 0 to 1024) divided by 1024.
    static float MasterGainOf(double volume);

private:
    // Caller holds m_listLock; removes entry i of the recorder list.
    void RemoveAt(size_t i, const char *what);
    AudioCurDevice *FindCurrent(const std::string &deviceId, int sourceId, bool matchSource);
    void LogEntry(size_t index, const AudioDeviceRec &entry, const char *outcome);
    void DisableMixerChannel(int sourceId);
    void ShowNoChannelsMessage();

    Mutex m_listLock;
    std::vector<std::unique_ptr<AudioDeviceRec>> m_recorders; // see the class comment
    std::vector<AudioCurDevice> m_current;                    // handler threads only
    bool m_masterVolume = false;
    bool m_started = false;
    bool m_quiet = false;
};
