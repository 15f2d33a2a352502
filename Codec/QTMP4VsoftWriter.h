#pragma once
// QTMP4VsoftWriter: the façade through which the kit muxer node uses the
// kit's MP4 writer. It shares ownership of one MP4VsoftWriter, made in its
// constructor, and forwards every operation to it. Same thread rules as the
// writer.

#include "Codec/MP4VsoftWriter.h"

#include <memory>
#include <string>

class QTMP4VsoftWriter
{
public:
    QTMP4VsoftWriter() : m_writer(CreateMP4VsoftWriter()) {}

    static std::shared_ptr<MP4VsoftWriter> CreateMP4VsoftWriter() { return std::make_shared<MP4VsoftWriter>(); }

    void Destroy() { m_writer->Destroy(); }
    bool Initialize() { return m_writer->Initialize(); }
    bool SavePacket(Packet *packet, bool video) { return m_writer->SavePacket(packet, video); }
    void SetAudioSettings(int channels, int bitsPerSample, int sampleRate, int bitrate)
    {
        m_writer->SetAudioSettings(channels, bitsPerSample, sampleRate, bitrate);
    }
    void SetVideoSettings(int width, int height, int format, double fps, double a, double b, int keyFramesEvery,
                          int mode, bool debugInfo, bool chunks)
    {
        m_writer->SetVideoSettings(width, height, format, fps, a, b, keyFramesEvery, mode, debugInfo, chunks);
    }
    void SetVideoFileName(std::string name) { m_writer->SetVideoFileName(std::move(name)); }
    void SetVideoAVCC(char *record, int length) { m_writer->SetVideoAVCC(record, length); }
    void SetSpsPps(char *sps, int spsLength, char *pps, int ppsLength)
    {
        m_writer->SetSpsPps(sps, spsLength, pps, ppsLength);
    }
    void SetAudioConf(char *config, int length) { m_writer->SetAudioConf(config, length); }

    const MP4VsoftWriter &writer() const { return *m_writer; }

private:
    std::shared_ptr<MP4VsoftWriter> m_writer;
};
