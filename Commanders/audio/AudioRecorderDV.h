#pragma once
// AudioRecorderDV: the recorder of the selected video capture device's own
// audio. That audio arrives with the video through the device the camera
// node opens, so this recorder opens nothing and never sees a frame: it
// switches the camera node's audio grabbing on and off and passes volume,
// mute and mono on with four commands executed synchronously through the
// root (81 to 84); the camera node then hands the frames, tagged with this
// recorder's source id, straight to the recorder's parent (the grabber).
//
// Threads: the grabber's handler threads; PrepStart and PrepStop post their
// commands to the main thread. No lock of its own.

#include "capture/AudioRecorderBase.h"

class AudioRecorderDV : public AudioRecorderBase
{
public:
    ~AudioRecorderDV() override;

    void SetVolume(double volume) override;
    void SetMono(bool mono) override;
    bool Init() override;
    bool Start() override;
    // Once: a second Stop sends nothing until Start.
    bool Stop() override;
    bool Destroy() override;
    bool PrepStart() override;
    bool PrepStop() override;
    // Every format is accepted once initialised; the frames keep the
    // device's own and the mixer converts them.
    bool GetFormat(int &rate, SampleFormat &format, int &channels) override;
    bool TestFormat(int rate, SampleFormat format, int channels) override;

private:
    bool m_stoppedOnce = false; // handler threads only
};
