#pragma once
// AacVsoftEncoder: one AAC-LC encoder of the codec kit for one stream, and
// QTAacVsoftEncoder, the handle the AAC encoder node holds.
//
// Thread: everything runs on the owner node's thread (its audio thread
// wrapper); SendAudioConfigCmd and NotifyAudioBitrateCmd are executed
// through the root on that thread. No lock of its own.

#include "platform/VssAac.h"

#include <memory>
#include <vector>

class AudioFrame;
class CommandTarget;

class AacVsoftEncoder
{
public:
    AacVsoftEncoder();
    virtual ~AacVsoftEncoder();

    // Deletes the kit encoder and frees the output buffer.
    virtual void Destroy();
    // Opens the kit encoder as raw AAC-LC at the stored settings and sends
    // the AudioSpecificConfig; false when the kit refuses.
    virtual bool Initialize();
    // Queues a whole frame and sends every AAC frame ready on owner's pin 0.
    virtual bool EncodeFrame(AudioFrame *frame, CommandTarget *owner);
    // Encodes one AAC frame's PCM (16-bit interleaved) into out; outSize 0
    // when the kit had nothing ready. False without a kit encoder.
    virtual bool EncodeFrame(unsigned char *pcm, int size, unsigned char *out, int &outSize, double &timeMs);
    virtual bool SendAvcc();
    virtual void SetAudioSettings(int channels, int bitsPerSample, int sampleRate, int bitrateKbps);
    virtual void GetAudioSettings(int &channels, int &bitsPerSample, int &sampleRate, int &bitrateKbps, int &a,
                                  int &b);

    // After the last frame: the next frame the kit still holds (outSize 0
    // when none is left).
    bool Drain(unsigned char *out, int &outSize, double &timeMs);
    bool IsOpen() const { return m_handle != nullptr; }
    int MinOutputBytes() const { return m_minOutputBytes; }

private:
    void LogActiveSettings();
    void Report(double timeMs, int outSize);

    int m_channels = 0;
    int m_bitsPerSample = 0;
    int m_sampleRate = 0;
    int m_bitrate = 0; // kbit/s
    vssaac_encoder *m_handle = nullptr;
    int m_minOutputBytes = 0;
    int m_blocksIn = 0;
    int m_framesOut = 0;
    double m_lastReportTime = 0.0;
    int64_t m_bytesSinceReport = 0;
    std::vector<unsigned char> m_output; // the frame form's buffer
    bool m_configSent = false;
};

class QTAacVsoftEncoder
{
public:
    QTAacVsoftEncoder();
    static std::shared_ptr<AacVsoftEncoder> CreateAacVsoftEncoder();

    void SetAudioSettings(int channels, int bitsPerSample, int sampleRate, int bitrateKbps)
    {
        m_encoder->SetAudioSettings(channels, bitsPerSample, sampleRate, bitrateKbps);
    }
    void GetAudioSettings(int &channels, int &bitsPerSample, int &sampleRate, int &bitrateKbps, int &a, int &b)
    {
        m_encoder->GetAudioSettings(channels, bitsPerSample, sampleRate, bitrateKbps, a, b);
    }
    bool Initialize() { return m_encoder->Initialize(); }
    bool EncodeFrame(unsigned char *pcm, int size, unsigned char *out, int &outSize, double &timeMs)
    {
        return m_encoder->EncodeFrame(pcm, size, out, outSize, timeMs);
    }
    bool Drain(unsigned char *out, int &outSize, double &timeMs) { return m_encoder->Drain(out, outSize, timeMs); }
    void Destroy() { m_encoder->Destroy(); }
    AacVsoftEncoder &encoder() { return *m_encoder; }

private:
    std::shared_ptr<AacVsoftEncoder> m_encoder;
};
