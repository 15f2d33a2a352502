#pragma once
// BlackMagicMediaTypeBase: a media type whose name, picture size, frame rate
// and interlacing come from a DeckLink display mode code. The pixel format
// side (source format name, format, 3D) is the derived class's. Not locked:
// changed only by its owner before it is shared.

#include "capture/MediaTypeBase.h"

#include <cstdint>
#include <string>

class BlackMagicMediaTypeBase : public MediaTypeBase
{
public:
    // The name stays empty until SyncDisplayMode.
    explicit BlackMagicMediaTypeBase(uint32_t displayMode);

    std::string GetName() const override { return m_Name; }
    long GetWidth() const override { return m_Width; }
    long GetHeight() const override { return m_Height; }
    void GetFrameRate(long &ticksPerFrame, long &ticksPerSec) const override
    {
        ticksPerFrame = m_FrameDuration;
        ticksPerSec = m_TimeScale;
    }
    bool IsInterlaced() const override { return m_Interlaced; }

    // Derives the name, size, HD flag, frame rate and interlacing from the
    // display mode; "No Signal" with every number 0 for an unknown code.
    void SyncDisplayMode();

    // "UNKNOWN_DISPLAY_MODE" for a code without a table name.
    static std::string GetDisplayModeName(unsigned code);
    // 'ntsc' for a name not in the table.
    static unsigned GetDisplayModeByName(const char *name);

protected:
    uint32_t m_DisplayMode;
    std::string m_Name;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_FrameDuration = 0;
    int32_t m_TimeScale = 0;
    bool m_Interlaced = false;
    bool m_HD = false; // its 8-bit YUV pictures are Rec. 709
};
