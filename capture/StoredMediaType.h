#pragma once
// StoredMediaType: a capture format that holds its values itself, for the
// back-ends whose formats are plain values (the generic format and the
// device library's). Not locked: a class built on it that changes its
// values says who may.

#include "capture/MediaTypeBase.h"

#include <cstdint>
#include <string>
#include <utility>

class StoredMediaType : public MediaTypeBase
{
public:
    std::string GetSrcFormatName() const override { return m_src_format_name; }
    std::string GetName() const override { return m_name; }
    VideoFrame::Format GetFormat() const override { return m_format; }
    long GetWidth() const override { return m_width; }
    long GetHeight() const override { return m_height; }
    void GetFrameRate(long &ticksPerFrame, long &ticksPerSec) const override
    {
        ticksPerFrame = m_ticks_per_frame;
        ticksPerSec = m_ticks_per_sec;
    }
    bool IsInterlaced() const override { return m_interlaced; }
    bool Has3D() const override { return m_has_3d; }

protected:
    StoredMediaType(std::string srcFormatName, std::string name, VideoFrame::Format format, int32_t width,
                    int32_t height, int32_t ticksPerFrame, int32_t ticksPerSec, bool interlaced, bool has3D)
        : m_src_format_name(std::move(srcFormatName)), m_name(std::move(name)), m_format(format), m_width(width),
          m_height(height), m_ticks_per_frame(ticksPerFrame), m_ticks_per_sec(ticksPerSec),
          m_interlaced(interlaced), m_has_3d(has3D)
    {
    }

    std::string m_src_format_name;
    std::string m_name;
    VideoFrame::Format m_format;
    int32_t m_width;
    int32_t m_height;
    int32_t m_ticks_per_frame;
    int32_t m_ticks_per_sec;
    bool m_interlaced;
    bool m_has_3d;
};
