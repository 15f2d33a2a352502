#pragma once
// AacVsoftDecoder: turns the H.264 recorder input's ADTS-framed AAC back
// into 16-bit PCM over the codec kit's decoder and hands each frame's
// samples to the capture input's AudioCallbackReceive.
//
// Thread: the device callback thread that calls it, under the device's
// audio lock; no thread or lock of its own. The PCM buffer is allocated once
// per Initialize and reused for every frame.

#include "platform/VssAacDecoder.h"

class AudioCallbackReceive;

class AacVsoftDecoder
{
public:
    static constexpr int kPcmSamples = 0x60000;

    AacVsoftDecoder();
    virtual ~AacVsoftDecoder();
    AacVsoftDecoder(const AacVsoftDecoder &) = delete;
    AacVsoftDecoder &operator=(const AacVsoftDecoder &) = delete;

    virtual void Destroy();
    virtual bool Initialize();
    // Decodes every ADTS frame in data; each frame's samples go out at
    // startMs plus the sample frames (per channel) already delivered from
    // this buffer. False without a kit decoder.
    virtual bool DecodeFrame(unsigned char *data, int size, double startMs, double systemTimeMs,
                             AudioCallbackReceive *receiver);

    // For tests.
    const int16_t *PcmBuffer() const { return m_pcm; }

private:
    vssaac_decoder *m_decoder = nullptr;
    int16_t *m_pcm = nullptr; // owned, kPcmSamples samples
};
