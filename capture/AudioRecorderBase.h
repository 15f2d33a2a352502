#pragma once
// AudioRecorderBase: the interface and common state of every audio input
// recorder (the platform recorder of a system input, the capture device's
// own audio, and the recorder set, which is driven like one recorder). It
// keeps the requested format, the input's volume, mute and mono, the node
// and callback that receive its frames, its mixer source id, its life-cycle
// flags and byte totals, and five global settings about camera and screen
// audio.
//
// Threads: the setters and the life cycle run on the audio grabber's handler
// threads; on_data and the callback run on the device's capture thread.
// What the capture thread reads (initialised flag, callback, user data,
// source id, mute, mono, byte totals) is atomic; the volume sits under
// m_volumeLock, which nobody holds across anything that waits. on_data
// allocates nothing.

#include "Control/AudioFrame.h"
#include "Control/Sync.h"

#include <atomic>
#include <cstdint>
#include <string>

class CommandTarget;

// Takes the frame whatever it answers; true when it accepted it. Runs on the
// recorder's capture thread.
using AudioRecorderCallback = bool (*)(void *userData, AudioFrame *frame);

class AudioRecorderBase
{
public:
    AudioRecorderBase();
    virtual ~AudioRecorderBase();
    AudioRecorderBase(const AudioRecorderBase &) = delete;
    AudioRecorderBase &operator=(const AudioRecorderBase &) = delete;

    virtual void Setparent(CommandTarget *parent);
    virtual void SetVideoFPS(double fps);
    virtual void SetVolume(double volume);
    virtual double GetVolume();
    virtual void SetAudioStartTime(long long time);
    virtual void SetMute(bool mute);
    virtual bool GetMute();
    virtual void SetMono(bool mono);
    virtual bool GetMono();
    // Once: later calls change nothing. Clears the callback, reads the five
    // settings (writing the missing defaulted ones), zeroes the totals.
    virtual bool Init();
    virtual bool Start();
    virtual bool Stop();
    virtual bool Destroy();
    virtual bool PrepStart();
    virtual bool PrepStop();
    // Capture thread: counts the frame, stamps the source id and hands it to
    // the callback (or deletes it). Takes the frame.
    virtual bool on_data(AudioFrame *frame);
    virtual AudioFrame *getFrame();
    virtual bool SetFormat(int rate, SampleFormat format, int channels);
    virtual bool GetFormat(int &rate, SampleFormat &format, int &channels);
    virtual bool TestFormat(int rate, SampleFormat format, int channels);
    virtual bool GetDestFormat(int &rate, SampleFormat &format, int &channels);
    virtual void setCallback(void *userData, AudioRecorderCallback callback);
    virtual void SetDevice(unsigned int number);
    virtual void SetDevice(std::string id);
    virtual void SetDeviceType(int type);
    virtual int GetDeviceType();
    virtual void SetBroadcatingMode(int mode);
    virtual bool NeedLog();
    virtual void SetNeedLog(bool on);
    // -1.0: no device-level gain.
    virtual double GetVolumeMaster();
    // The hook for a device-level gain (0 to 1); the base ignores it.
    virtual void SetVolumeMaster(float gain);

    // Sets the frame's volume (the gain still to apply) for the current
    // broadcasting mode; null is ignored.
    void ApplyBroadcatingMode(AudioFrame *frame);

    int SourceId() const { return m_sourceId.load(); }
    void SetSourceId(int id) { m_sourceId.store(id); }
    CommandTarget *Parent() const { return m_parent; }
    double VideoFPS() const { return m_videoFps; }
    const std::string &DeviceId() const { return m_deviceId; }
    bool IsInitialised() const { return m_initialised.load(); }
    bool IsStarted() const { return m_started; }
    bool IsStopped() const { return m_stopped; }
    int64_t StartStamp() const { return m_startStamp; }
    long long AudioStartTime() const { return m_audioStartTime; }
    uint64_t BytesRecorded() const { return m_bytesRecorded.load(); }
    int BytesPerSampleFrame() const { return m_bytesPerSampleFrame; }
    void *CallbackUserData() const { return m_userData.load(); }
    AudioRecorderCallback Callback() const { return m_callback.load(); }
    bool AutoMix() const { return m_autoMix; }
    double CameraVolume() const { return m_cameraVolume; }
    double ScreenVolume() const { return m_screenVolume; }
    bool CameraMute() const { return m_cameraMute; }
    bool ScreenMute() const { return m_screenMute; }
    // A small number per recorder, for its log lines.
    int Number() const { return m_number; }

private:
    long long m_audioStartTime = 0;
    int64_t m_startStamp = 0;
    CommandTarget *m_parent = nullptr; // not owned
    std::atomic<bool> m_initialised{false};
    SampleFormat m_format = SF_S16LE;
    int m_channels = 2;
    int m_rate = 44100;
    int m_bytesPerSampleFrame = 1;
    std::atomic<uint64_t> m_bytesRecorded{0};
    std::atomic<uint64_t> m_bytesSent{0};
    bool m_needLog = false;
    Mutex m_volumeLock;
    double m_volume = 1.0; // guarded by m_volumeLock
    std::atomic<bool> m_mute{false};
    std::atomic<bool> m_mono{false};
    double m_videoFps = 10.0;
    unsigned int m_deviceNumber = 0;
    std::string m_deviceId;
    int m_deviceType = 0;
    std::atomic<void *> m_userData{nullptr};
    std::atomic<AudioRecorderCallback> m_callback{nullptr};
    std::atomic<int> m_sourceId{0};
    bool m_autoMix = false;
    bool m_cameraMute = false;
    double m_cameraVolume = 1.0;
    bool m_screenMute = false;
    double m_screenVolume = 1.0;
    std::atomic<int> m_broadcastingMode{0};
    bool m_started = false;
    bool m_stopped = false;
    const int m_number;
};
