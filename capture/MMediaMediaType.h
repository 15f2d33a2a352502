#pragma once
// MMediaMediaType: one capture format of a DeckLink input as the device
// library lists it, with the library's index of the format (what selecting
// it takes) and the mapping from the library's image format codes to
// VideoFrame::Format. Immutable once made, so any thread may read it.

#include "capture/MediaTypeBase.h"

#include <cstdint>
#include <string>

class MMediaMediaType : public MediaTypeBase
{
public:
    MMediaMediaType(int32_t index, std::string name, std::string srcFormatName, VideoFrame::Format format,
                    int32_t width, int32_t height, int32_t ticksPerFrame, int32_t ticksPerSec, bool interlaced,
                    bool has3D);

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

    // The library's index of this format within its input's list.
    int32_t Index() const { return m_index; }

    // The picture format of an image format code (the first word of the
    // library's video parameters); NONE for a code without one.
    static VideoFrame::Format GetFormat(uint32_t imageFormat);

private:
    int32_t m_index;
    std::string m_name;
    std::string m_src_format_name;
    VideoFrame::Format m_format;
    int32_t m_width;
    int32_t m_height;
    int32_t m_ticks_per_frame;
    int32_t m_ticks_per_sec;
    bool m_interlaced;
    bool m_has_3d;
};
