#pragma once
// What a capture input hands its decoded samples to. The data stays the
// caller's and is overwritten by the next block: the receiver copies it
// during the call, on the caller's (device callback) thread.

#include "Control/AudioFrame.h"

class AudioCallbackReceive
{
public:
    virtual ~AudioCallbackReceive() = default;
    virtual void AddAudioPacket(double deviceTimeMs, double systemTimeMs, int size, unsigned char *data, int channels,
                                SampleFormat format, int sampleRate) = 0;
};
