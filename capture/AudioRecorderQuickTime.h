#pragma once
// AudioRecorderQuickTime: the recorder of one system sound input (a
// microphone, a line input, or desktop audio: a PulseAudio monitor). It
// opens the input through the device access functions, turns each block of
// samples into an AudioFrame through its own audio handler, stamped with the
// time model of the input's capture session, and hands it to the parent
// node's AddPacket. The input's own rate, channels and sample format are
// kept; the mixer converts.
//
// Its frames carry the source kind SRC_OTHER_INPUT, and SRC_DESKTOP_AUDIO
// for desktop audio (a device of type 103, a monitor source).
//
// Threads: Init, Start, Stop, Destroy, SetVolume and SetMute on the audio
// nodes' thread; the sample callback on the input's capture thread.
// m_handler_mutex serialises the handler's settings against the delivery of
// samples; Stop stops the device (after which no callback runs), then the
// handler, closes the device, and only then deletes the context, so the
// capture thread never sees a deleted one.

#include "capture/AudioRecorderBase.h"
#include "capture/DeviceCallbackHandler.h"

#include "Control/Sync.h"
#include "platform/CaptureDeviceObject.h"

#include <cstdint>
#include <string>
#include <vector>

class AudioRecorderQuickTime : public AudioRecorderBase
{
public:
    // The user data handed to the device.
    struct CallbackContext
    {
        AudioRecorderQuickTime *m_recorder = nullptr;
        int m_source_id = 0;
        std::string m_device_name;
        std::string m_model_id;
    };

    AudioRecorderQuickTime();
    ~AudioRecorderQuickTime() override;

    void SetVolume(double volume) override;
    void SetMute(bool mute) override;
    bool Init() override;
    // False when the id has no "|" or the device does not open (logged;
    // nothing stays open). A later Stop ends the recording state.
    bool Start() override;
    bool Stop() override;
    bool Destroy() override;
    // Any format is accepted once initialised; the device's own is delivered.
    bool GetFormat(int &rate, SampleFormat &format, int &channels) override;
    bool TestFormat(int rate, SampleFormat format, int channels) override;

    // The smoothed difference: the first value as it comes, then 0.95 old +
    // 0.05 new, cut to an integer.
    long long AddDtToAverage(long long dt);

    // The device's sample callback (capture thread).
    static void AudioCallback(void *userData, void *context, void *data, int size, int bitsPerChannel, int sampleRate,
                              int frames, int channels, double unused, DeviceFrameTimeInfo time,
                              unsigned long formatId, unsigned long formatFlags);

    // True while a device is open.
    bool DeviceOpen() const { return m_device != nullptr; }

private:
    void *OpenAudioDeviceInternal(const DeviceNameInfo &record, void *userData);
    // Capture thread; allocates the frame only (and the scratch buffer
    // while it grows to the largest planar block seen).
    void AudioCallbackWithHandler(double systemTime, void *data, int size, int bitsPerChannel, int sampleRate,
                                  int frames, int channels, const DeviceFrameTimeInfo &time, unsigned long formatId,
                                  unsigned long formatFlags);

    void *m_device = nullptr;            // the handle; null when no device is open
    CallbackContext *m_context = nullptr; // owned; null when no device is open
    long long m_average_dt = 0;
    Mutex m_handler_mutex;
    DeviceCallbackHandlerAudio m_audio_handler; // guarded by m_handler_mutex
    std::vector<char> m_scratch;                // capture thread only
};
