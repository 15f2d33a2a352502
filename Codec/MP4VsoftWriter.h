#pragma once
// MP4VsoftWriter: the kit's MP4 writer as this program has it. It keeps the
// settings, the file name and the decoder configuration it is given and
// writes no file: SavePacket stores nothing and answers false. The kit
// muxer node therefore records nothing (the recording node does).
//
// Thread: one user at a time (the kit muxer node's lock). Ownership: the
// SPS, PPS and audio configuration pointers stay the caller's and must
// outlive their use; the AVC record is copied (at most kAvccMax bytes).

#include "Codec/IVSS_MP4MuxerLoggingSupport.h"

#include <cstdarg>
#include <string>
#include <vector>

class Packet;

// The writer's log sink: enabled never, so nothing is formatted or written.
class MyOutput : public IVSS_MP4MuxerLoggingSupport
{
public:
    void logOutput(char const *format, ...) override;
    bool isLogOutputEnable() const override { return false; }
    void logVerbose(int level, char *text) override;
};

class MP4VsoftWriter
{
public:
    static constexpr int kAvccMax = 512;

    MP4VsoftWriter();
    virtual ~MP4VsoftWriter();

    virtual void Destroy() {}
    virtual bool Initialize() { return true; }
    virtual bool SavePacket(Packet *packet, bool video);
    virtual void SetAudioSettings(int channels, int bitsPerSample, int sampleRate, int bitrate);
    virtual void SetVideoSettings(int width, int height, int format, double fps, double, double, int keyFramesEvery,
                                  int mode, bool debugInfo, bool chunks);
    virtual void SetVideoFileName(std::string name);
    virtual void SetVideoAVCC(char *record, int length);
    virtual void SetSpsPps(char *sps, int spsLength, char *pps, int ppsLength);
    virtual void SetAudioConf(char *config, int length);

    // What the writer holds, for its owner's tests.
    int channels() const { return m_channels; }
    int sampleRate() const { return m_sampleRate; }
    int audioBitrate() const { return m_audioBitrate; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int fps() const { return m_fps; }
    int keyFramesEvery() const { return m_keyFramesEvery; }
    int mode() const { return m_mode; }
    bool debugInfo() const { return m_debugInfo; }
    bool chunks() const { return m_chunks; }
    const std::string &fileName() const { return m_fileName; }
    const std::vector<char> &avcc() const { return m_avcc; }
    const char *sps() const { return m_sps; }
    int spsLength() const { return m_spsLength; }
    const char *pps() const { return m_pps; }
    int ppsLength() const { return m_ppsLength; }
    const char *audioConf() const { return m_audioConf; }
    int audioConfLength() const { return m_audioConfLength; }

private:
    MyOutput m_output;
    int m_channels = 0;
    int m_sampleRate = 0;
    int m_audioBitrate = 0;
    int m_width = 0;
    int m_height = 0;
    int m_fps = 0;
    int m_keyFramesEvery = 60;
    int m_mode = 0;
    bool m_debugInfo = false;
    bool m_chunks = false;
    std::string m_fileName;
    std::vector<char> m_avcc;
    char *m_sps = nullptr; // not owned
    int m_spsLength = 0;
    char *m_pps = nullptr; // not owned
    int m_ppsLength = 0;
    char *m_audioConf = nullptr; // not owned
    int m_audioConfLength = 0;
};
