#pragma once
// BlackMagicMediaType: a complete DeckLink media type of display mode, pixel
// format and video input flags, with the name tables of the pixel formats and
// the input flags. Not locked: immutable once made.

#include "CaptureBlackMagic/BlackMagicMediaTypeBase.h"

class BlackMagicMediaType : public BlackMagicMediaTypeBase
{
public:
    BlackMagicMediaType(unsigned displayMode, unsigned pixelFormat, unsigned videoInputFlags);

    std::string GetSrcFormatName() const override { return m_SrcFormatName; }
    VideoFrame::Format GetFormat() const override { return m_Format; }
    bool Has3D() const override { return (m_VideoInputFlags & kDualStream3D) != 0; }

    // "UNKNOWN_PIXEL_FORMAT" for a code without a table name.
    static std::string GetPixelFormatName(unsigned code);
    // '2vuy' for a name not in the table.
    static unsigned GetPixelFormatByName(const char *name);
    // "3D" or "Default".
    static std::string GetVideoInputFlagsText(unsigned flags);
    // 2 when "3D" occurs anywhere in text, else 0.
    static unsigned GetVideoInputFlagsFromText(const char *text);

    // The input flag of the dual-stream 3D input.
    static constexpr unsigned kDualStream3D = 2;
    // 10-bit RGB pictures: a format only this media type names.
    static constexpr VideoFrame::Format kFormatR210 = static_cast<VideoFrame::Format>(11);

private:
    uint32_t m_PixelFormat;
    uint32_t m_VideoInputFlags;
    std::string m_SrcFormatName;
    VideoFrame::Format m_Format = VideoFrame::NONE;
};
