/*
 * Each setter only copies what it is given into fields that the owner reads back through the
 * accessors. SetVideoAVCC is the one setter that copies bytes. SetSpsPps and SetAudioConf keep the
 * caller's pointers and lengths as they are.
 */
#include "Codec/MP4VsoftWriter.h"

#include "Control/DebugLog.h"

#include <algorithm>
#include <cstdio>

void MyOutput::logOutput(char const *format, ...)
{
    // MyOutput's own isLogOutputEnable answers false, so this returns before any formatting.
    if (!isLogOutputEnable())
        return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
}

void MyOutput::logVerbose(int level, char *text)
{
    logOutput("[%d] %s", level, text);
}

MP4VsoftWriter::MP4VsoftWriter()
{
    DebugLog("MP4VsoftWriter::MP4VsoftWriter()");
}

MP4VsoftWriter::~MP4VsoftWriter()
{
    DebugLog("MP4VsoftWriter::~MP4VsoftWriter()");
}

bool MP4VsoftWriter::SavePacket(Packet *, bool)
{
    return false;
}

void MP4VsoftWriter::SetAudioSettings(int channels, int, int sampleRate, int bitrate)
{
    m_channels = channels;
    m_sampleRate = sampleRate;
    m_audioBitrate = bitrate;
}

void MP4VsoftWriter::SetVideoSettings(int width, int height, int, double fps, double, double, int keyFramesEvery,
                                      int mode, bool debugInfo, bool chunks)
{
    m_width = width;
    m_height = height;
    // The frame rate is truncated toward zero, so 29.97 is kept as 29.
    m_fps = int(fps);
    m_keyFramesEvery = keyFramesEvery;
    m_mode = mode;
    m_debugInfo = debugInfo;
    m_chunks = chunks;
}

void MP4VsoftWriter::SetVideoFileName(std::string name)
{
    m_fileName = std::move(name);
}

void MP4VsoftWriter::SetVideoAVCC(char *record, int length)
{
    // The length is held to 0..kAvccMax. A null record is treated as length 0, so -5 stores
    // nothing, 600 stores 512 bytes, and a null record leaves the copy empty.
    const int n = record ? std::clamp(length, 0, kAvccMax) : 0;
    m_avcc.assign(record, record + n);
}

void MP4VsoftWriter::SetSpsPps(char *sps, int spsLength, char *pps, int ppsLength)
{
    // Reads through sps() and pps() see whatever the caller's buffers hold at that later time.
    m_sps = sps;
    m_spsLength = spsLength;
    m_pps = pps;
    m_ppsLength = ppsLength;
}

void MP4VsoftWriter::SetAudioConf(char *config, int length)
{
    m_audioConf = config;
    m_audioConfLength = length;
}
