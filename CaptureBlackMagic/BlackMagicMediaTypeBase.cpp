/*
 * Keeps two tables keyed by DeckLink display mode codes. kModes holds each mode's name, size, HD
 * flag, frame rate (as duration over time scale) and interlacing, and SyncDisplayMode copies a row
 * into the media type. kModeNames holds the saved-text names used by GetDisplayModeName and
 * GetDisplayModeByName. The two tables spell modes differently: 'Hi50' is "HD1080i 50" in kModes
 * but "HD1080i@25" in kModeNames.
 */
#include "CaptureBlackMagic/BlackMagicMediaTypeBase.h"

#include "CaptureBlackMagic/DictionaryStatic.h"
#include "platform/DeckLinkAPI.h"

#include <iterator>

namespace {

// One display mode. Its frame rate is scale divided by duration, so 30000 over 1001 gives about
// 29.97 frames per second.
struct SModeRow
{
    uint32_t code;
    const char *name;
    int32_t width, height;
    // Makes BlackMagicMediaType pick HDYC over UYVY for 8-bit YUV.
    bool hd;
    // Ticks per frame and ticks per second, which GetFrameRate reports unchanged.
    int32_t duration, scale;
    bool interlaced;
};

// The interlaced 1080 modes carry the frame rate, not the field rate of their
// names; the 2K modes count as interlaced.
const SModeRow kModes[] = {
    {DeckLinkFourCC("ntsc"), "NTSC", 720, 486, false, 1001, 30000, true},
    {DeckLinkFourCC("nt23"), "NTSC 23.98", 720, 486, false, 1001, 24000, true},
    {DeckLinkFourCC("ntsp"), "NTSCp", 720, 486, false, 1001, 30000, false},
    {DeckLinkFourCC("pal "), "PAL", 720, 576, false, 1000, 25000, true},
    {DeckLinkFourCC("palp"), "PALp", 720, 576, false, 1000, 25000, false},
    {DeckLinkFourCC("23ps"), "HD1080p 23.98", 1920, 1080, true, 1001, 24000, false},
    {DeckLinkFourCC("24ps"), "HD1080p 24", 1920, 1080, true, 1000, 24000, false},
    {DeckLinkFourCC("Hp25"), "HD1080p 25", 1920, 1080, true, 1000, 25000, false},
    {DeckLinkFourCC("Hp29"), "HD1080p 29.97", 1920, 1080, true, 1001, 30000, false},
    {DeckLinkFourCC("Hp30"), "HD1080p 30", 1920, 1080, true, 1000, 30000, false},
    {DeckLinkFourCC("Hp50"), "HD1080p 50", 1920, 1080, true, 1000, 50000, false},
    {DeckLinkFourCC("Hp59"), "HD1080p 59.94", 1920, 1080, true, 1001, 60000, false},
    {DeckLinkFourCC("Hp60"), "HD1080p 60", 1920, 1080, true, 1000, 60000, false},
    {DeckLinkFourCC("Hi50"), "HD1080i 50", 1920, 1080, true, 1000, 25000, true},
    {DeckLinkFourCC("Hi59"), "HD1080i 59.94", 1920, 1080, true, 1001, 30000, true},
    {DeckLinkFourCC("Hi60"), "HD1080i 60", 1920, 1080, true, 1000, 30000, true},
    {DeckLinkFourCC("hp50"), "HD720p 50", 1280, 720, true, 1000, 50000, false},
    {DeckLinkFourCC("hp59"), "HD720p 59.94", 1280, 720, true, 1001, 60000, false},
    {DeckLinkFourCC("hp60"), "HD720p 60", 1280, 720, true, 1000, 60000, false},
    {DeckLinkFourCC("2k23"), "HD2K 23.98", 2048, 1556, true, 1001, 24000, true},
    {DeckLinkFourCC("2k24"), "HD2K 24", 2048, 1556, true, 1000, 24000, true},
    {DeckLinkFourCC("2k25"), "HD2K 25", 2048, 1556, true, 1000, 25000, true},
};

// Sorted by name in byte order: the look-up is a binary search.
const SDictionaryStaticItem<unsigned> kModeNames[] = {
    {"HD1080i@25", DeckLinkFourCC("Hi50")},    {"HD1080i@29.97", DeckLinkFourCC("Hi59")},
    {"HD1080i@30", DeckLinkFourCC("Hi60")},    {"HD1080p@23.98", DeckLinkFourCC("23ps")},
    {"HD1080p@24", DeckLinkFourCC("24ps")},    {"HD1080p@25", DeckLinkFourCC("Hp25")},
    {"HD1080p@29.97", DeckLinkFourCC("Hp29")}, {"HD1080p@30", DeckLinkFourCC("Hp30")},
    {"HD1080p@50", DeckLinkFourCC("Hp50")},    {"HD1080p@59.94", DeckLinkFourCC("Hp59")},
    {"HD1080p@60", DeckLinkFourCC("Hp60")},    {"HD2K@23.98", DeckLinkFourCC("2k23")},
    {"HD2K@24", DeckLinkFourCC("2k24")},       {"HD2K@25", DeckLinkFourCC("2k25")},
    {"HD720p@50", DeckLinkFourCC("hp50")},     {"HD720p@59.94", DeckLinkFourCC("hp59")},
    {"HD720p@60", DeckLinkFourCC("hp60")},     {"NTSC", DeckLinkFourCC("ntsc")},
    {"NTSC@23.98", DeckLinkFourCC("nt23")},    {"NTSCp", DeckLinkFourCC("ntsp")},
    {"PAL", DeckLinkFourCC("pal ")},           {"PALp", DeckLinkFourCC("palp")},
};

} // namespace

BlackMagicMediaTypeBase::BlackMagicMediaTypeBase(uint32_t displayMode) : m_DisplayMode(displayMode) {}

// Scans kModes linearly. A code not in the table resets every field, so no size or rate from the
// previous mode is left behind.
void BlackMagicMediaTypeBase::SyncDisplayMode()
{
    for (const SModeRow &m : kModes) {
        if (m.code != m_DisplayMode)
            continue;
        // Example: 'Hi59' gives 1920x1080, HD, 1001 over 30000 and interlaced, so GetFrameRate
        // reports 29.97 frames, not the 59.94 fields in its name.
        m_Name = m.name;
        m_Width = m.width;
        m_Height = m.height;
        m_HD = m.hd;
        m_FrameDuration = m.duration;
        m_TimeScale = m.scale;
        m_Interlaced = m.interlaced;
        return;
    }
    // A time scale of 0 marks a mode without a usable frame rate.
    m_Name = "No Signal";
    m_Width = m_Height = 0;
    m_HD = false;
    m_FrameDuration = m_TimeScale = 0;
    m_Interlaced = false;
}

// Searches kModeNames by value. Example: 'Hi50' gives "HD1080i@25".
std::string BlackMagicMediaTypeBase::GetDisplayModeName(unsigned code)
{
    for (const auto &row : kModeNames)
        if (row.value == code)
            return row.name;
    return "UNKNOWN_DISPLAY_MODE";
}

// The binary search needs kModeNames to stay in strcmp order; a row added out of place can make
// existing names miss. Example: "HD720p@50" finds 'hp50', while "720p" finds nothing and falls
// back to 'ntsc'.
unsigned BlackMagicMediaTypeBase::GetDisplayModeByName(const char *name)
{
    return GetDictionaryStaticValue<unsigned>(kModeNames, int(std::size(kModeNames)), name,
                                              DeckLinkFourCC("ntsc"));
}
