#pragma once
// GenericMediaType: a media type that holds its values itself and writes
// itself into, and reads itself from, an XmlChunk named "GenericMediaType".
// Not locked: an object is changed only by Unserialize on its owner's thread.

#include "capture/MediaTypeBase.h"

#include <string>

class GenericMediaType : public MediaTypeBase
{
public:
    // ticksPerFrame must be positive: the display name divides by it.
    GenericMediaType(VideoFrame::Format format = VideoFrame::NONE, long width = 0, long height = 0,
                     long ticksPerFrame = 1, long ticksPerSec = 0, bool interlaced = false, bool has3D = false);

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

    virtual std::string Serialize() const;
    // True when text is a well-formed "GenericMediaType" chunk with positive
    // ticks per frame; otherwise false and the object keeps its values.
    virtual bool Unserialize(const char *text, unsigned long length);

    // "1280x720p 29.97fps", " (3D)" appended for two pictures.
    static std::string DisplayName(long width, long height, long ticksPerFrame, long ticksPerSec, bool interlaced,
                                   bool has3D);
    // The format-name table: "UNKNOWN_FORMAT" for a format without a name;
    // reading gives NONE for a name not in the table.
    static std::string FormatName(VideoFrame::Format format);
    static VideoFrame::Format FormatFromName(const std::string &name);

private:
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
