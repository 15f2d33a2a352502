/*
 * Turns a DeckLink pixel format code into the source format name and VideoFrame format that the
 * capture side reports. It also translates pixel format codes and input flags to and from their
 * saved text.
 */
#include "CaptureBlackMagic/BlackMagicMediaType.h"

#include "CaptureBlackMagic/DictionaryStatic.h"
#include "platform/DeckLinkAPI.h"

#include <cstring>
#include <iterator>

namespace {

// Sorted by name in byte order: the look-up is a binary search.
const SDictionaryStaticItem<unsigned> kPixelFormatNames[] = {
    {"ARGB", bmdFormat8BitARGB}, {"BGRA", bmdFormat8BitBGRA}, {"R210", bmdFormat10BitRGB},
    {"UYVY", bmdFormat8BitYUV},  {"V210", bmdFormat10BitYUV},
};

} // namespace

// The display-mode fields are filled first because the 8-bit YUV case needs m_HD: an HD mode gives
// HDYC and an SD mode gives UYVY. An unlisted pixel format leaves the source name empty and the
// format NONE.
BlackMagicMediaType::BlackMagicMediaType(unsigned displayMode, unsigned pixelFormat, unsigned videoInputFlags)
    : BlackMagicMediaTypeBase(displayMode), m_PixelFormat(pixelFormat), m_VideoInputFlags(videoInputFlags)
{
    SyncDisplayMode();
    switch (m_PixelFormat) {
    case bmdFormat8BitARGB:
        m_SrcFormatName = "ARGB";
        m_Format = VideoFrame::ARGB32;
        break;
    case bmdFormat8BitBGRA:
        m_SrcFormatName = "BGRA";
        m_Format = VideoFrame::RGB32;
        break;
    case bmdFormat10BitRGB:
        m_SrcFormatName = "R210";
        m_Format = kFormatR210;
        break;
    case bmdFormat8BitYUV:
        m_SrcFormatName = "8-bit YUV";
        m_Format = m_HD ? VideoFrame::HDYC : VideoFrame::UYVY;
        break;
    case bmdFormat10BitYUV:
        m_SrcFormatName = "10-bit YUV";
        m_Format = VideoFrame::V210;
        break;
    default:
        break;
    }
    // The 3D mark is appended only after SyncDisplayMode, because that call overwrites m_Name.
    if (Has3D())
        m_Name += " (3D)";
}

// Uses a linear scan by value, because the table is sorted by name, not by code.
std::string BlackMagicMediaType::GetPixelFormatName(unsigned code)
{
    for (const auto &row : kPixelFormatNames)
        if (row.value == code)
            return row.name;
    return "UNKNOWN_PIXEL_FORMAT";
}

// Example: "V210" gives bmdFormat10BitYUV. "v210" is not found, because strcmp is case-sensitive,
// and falls back to 8-bit YUV.
unsigned BlackMagicMediaType::GetPixelFormatByName(const char *name)
{
    return GetDictionaryStaticValue<unsigned>(kPixelFormatNames, int(std::size(kPixelFormatNames)), name,
                                              bmdFormat8BitYUV);
}

std::string BlackMagicMediaType::GetVideoInputFlagsText(unsigned flags)
{
    return (flags & kDualStream3D) ? "3D" : "Default";
}

unsigned BlackMagicMediaType::GetVideoInputFlagsFromText(const char *text)
{
    // This is a substring test, so any text that contains "3D" sets the flag. text must not be
    // null.
    return std::strstr(text, "3D") ? kDualStream3D : 0;
}
