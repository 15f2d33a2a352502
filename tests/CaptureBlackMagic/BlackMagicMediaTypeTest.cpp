/*
 * Tests the capture-card media types' table lookups for display modes and pixel formats. ModeOnly
 * stubs the pure virtual members so that the base class's mode derivation can run on its own. The
 * constructor only stores a raw mode code, and SyncDisplayMode then fills in the name, size, frame
 * rate, interlacing and HD flag. The derived BlackMagicMediaType takes mode, pixel format and
 * input flags at once, and reports its source format and picture format. Static helpers convert
 * modes, pixel formats and input flags to and from text, and fall back to fixed values on unknown
 * input.
 */
#include "CaptureBlackMagic/BlackMagicMediaType.h"

#include "platform/DeckLinkAPI.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Packs four characters big-endian into one code, with the first character in the top byte. Each
// byte goes through uint8_t first, so a high character cannot sign-extend into the upper bits. s
// must have at least four readable bytes.
unsigned Code(const char *s)
{
    return (unsigned(uint8_t(s[0])) << 24) | (unsigned(uint8_t(s[1])) << 16) | (unsigned(uint8_t(s[2])) << 8) |
           unsigned(uint8_t(s[3]));
}

// Reaches the base class's mode derivation alone.
class ModeOnly : public BlackMagicMediaTypeBase
{
public:
    // Only the raw code is stored here; nothing is derived until SyncDisplayMode runs.
    explicit ModeOnly(uint32_t code) : BlackMagicMediaTypeBase(code) {}
    std::string GetSrcFormatName() const override { return std::string(); }
    VideoFrame::Format GetFormat() const override { return VideoFrame::NONE; }
    bool Has3D() const override { return false; }
    // Exposes the base's m_HD so the test can check the HD flag that the derivation sets.
    bool hd() const { return m_HD; }
};

TEST(BlackMagicMediaTypeBase, DisplayModesGiveNameSizeRateAndInterlacing)
{
    // One row per mode code. A code the table lacks and the zero code must both come back as No
    // Signal, with zero size and rate and with neither interlacing nor HD.
    struct Case
    {
        const char *code;
        const char *name;
        // The frame rate is ticks per frame over ticks per second: 1001 and 30000 give 29.97
        // frames a second. The 1080i 50 rows give 1000/25000, 25 frames, so the rate counts whole
        // frames, not fields.
        long width, height, tpf, tps;
        // hd is true for every 1080, 720 and 2K row, and false for the NTSC, PAL and unknown rows.
        bool interlaced, hd;
    } cases[] = {
        {"ntsc", "NTSC", 720, 486, 1001, 30000, true, false},
        {"nt23", "NTSC 23.98", 720, 486, 1001, 24000, true, false},
        {"ntsp", "NTSCp", 720, 486, 1001, 30000, false, false},
        {"pal ", "PAL", 720, 576, 1000, 25000, true, false},
        {"palp", "PALp", 720, 576, 1000, 25000, false, false},
        {"23ps", "HD1080p 23.98", 1920, 1080, 1001, 24000, false, true},
        {"24ps", "HD1080p 24", 1920, 1080, 1000, 24000, false, true},
        {"Hp25", "HD1080p 25", 1920, 1080, 1000, 25000, false, true},
        {"Hp29", "HD1080p 29.97", 1920, 1080, 1001, 30000, false, true},
        {"Hp30", "HD1080p 30", 1920, 1080, 1000, 30000, false, true},
        {"Hp50", "HD1080p 50", 1920, 1080, 1000, 50000, false, true},
        {"Hp59", "HD1080p 59.94", 1920, 1080, 1001, 60000, false, true},
        {"Hp60", "HD1080p 60", 1920, 1080, 1000, 60000, false, true},
        {"Hi50", "HD1080i 50", 1920, 1080, 1000, 25000, true, true},
        {"Hi59", "HD1080i 59.94", 1920, 1080, 1001, 30000, true, true},
        {"Hi60", "HD1080i 60", 1920, 1080, 1000, 30000, true, true},
        {"hp50", "HD720p 50", 1280, 720, 1000, 50000, false, true},
        {"hp59", "HD720p 59.94", 1280, 720, 1001, 60000, false, true},
        {"hp60", "HD720p 60", 1280, 720, 1000, 60000, false, true},
        {"2k23", "HD2K 23.98", 2048, 1556, 1001, 24000, true, true},
        {"2k24", "HD2K 24", 2048, 1556, 1000, 24000, true, true},
        {"2k25", "HD2K 25", 2048, 1556, 1000, 25000, true, true},
        {"hp30", "No Signal", 0, 0, 0, 0, false, false}, // not a code the table knows
        {"\0\0\0\0", "No Signal", 0, 0, 0, 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModeOnly t(Code(c.code));
        // A new object reports an empty name, which shows that SyncDisplayMode is the step that
        // fills in every field checked below.
        EXPECT_EQ("", t.GetName()) << "no name before the mode is derived";
        t.SyncDisplayMode();
        EXPECT_EQ(c.name, t.GetName());
        EXPECT_EQ(c.width, t.GetWidth());
        EXPECT_EQ(c.height, t.GetHeight());
        // The outputs start at -1, so a GetFrameRate that leaves them untouched fails instead of
        // passing on chance zeros.
        long tpf = -1, tps = -1;
        t.GetFrameRate(tpf, tps);
        EXPECT_EQ(c.tpf, tpf);
        EXPECT_EQ(c.tps, tps);
        EXPECT_EQ(c.interlaced, t.IsInterlaced());
        EXPECT_EQ(c.hd, t.hd());
    }
}

TEST(BlackMagicMediaType, PixelFormatsGiveSourceNameAndPictureFormat)
{
    // The full constructor derives the mode name at once, with no sync call. Pixel code 2vuy maps
    // to UYVY for SD modes and to HDYC for HD ones, so the picture format depends on the mode as
    // well as on the pixel code.
    struct Case
    {
        const char *name;
        // Flags value 2 marks 3D and appends " (3D)" to the mode name; 3 still carries that bit, 4
        // does not. The ARGB pixel code is the plain number 32, not a packed code.
        unsigned mode, pixel, flags;
        const char *modeName, *src;
        VideoFrame::Format format;
        bool has3D;
    } cases[] = {
        {"SD 8-bit YUV", Code("pal "), Code("2vuy"), 0, "PAL", "8-bit YUV", VideoFrame::UYVY, false},
        {"HD 8-bit YUV", Code("Hp25"), Code("2vuy"), 0, "HD1080p 25", "8-bit YUV", VideoFrame::HDYC, false},
        {"SD 10-bit YUV", Code("ntsc"), Code("v210"), 0, "NTSC", "10-bit YUV", VideoFrame::V210, false},
        {"HD 10-bit YUV", Code("hp59"), Code("v210"), 0, "HD720p 59.94", "10-bit YUV", VideoFrame::V210, false},
        {"ARGB", Code("Hp30"), 32, 0, "HD1080p 30", "ARGB", VideoFrame::ARGB32, false},
        {"BGRA", Code("Hp30"), Code("BGRA"), 0, "HD1080p 30", "BGRA", VideoFrame::RGB32, false},
        {"10-bit RGB", Code("Hp30"), Code("r210"), 0, "HD1080p 30", "R210", BlackMagicMediaType::kFormatR210, false},
        {"unknown pixel format", Code("Hp30"), Code("xxxx"), 0, "HD1080p 30", "", VideoFrame::NONE, false},
        {"3D", Code("Hp25"), Code("2vuy"), 2, "HD1080p 25 (3D)", "8-bit YUV", VideoFrame::HDYC, true},
        {"3D among other flags", Code("pal "), Code("v210"), 3, "PAL (3D)", "10-bit YUV", VideoFrame::V210, true},
        {"flags without 3D", Code("pal "), Code("2vuy"), 4, "PAL", "8-bit YUV", VideoFrame::UYVY, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const BlackMagicMediaType t(c.mode, c.pixel, c.flags);
        EXPECT_EQ(c.modeName, t.GetName());
        EXPECT_EQ(c.src, t.GetSrcFormatName());
        EXPECT_EQ(c.format, t.GetFormat());
        EXPECT_EQ(c.has3D, t.Has3D());
    }
}

TEST(BlackMagicMediaType, DisplayModeNamesBothWays)
{
    const struct
    {
        const char *name;
        const char *code;
    } table[] = {
        {"HD1080i@25", "Hi50"},    {"HD1080i@29.97", "Hi59"}, {"HD1080i@30", "Hi60"},    {"HD1080p@23.98", "23ps"},
        {"HD1080p@24", "24ps"},    {"HD1080p@25", "Hp25"},    {"HD1080p@29.97", "Hp29"}, {"HD1080p@30", "Hp30"},
        {"HD1080p@50", "Hp50"},    {"HD1080p@59.94", "Hp59"}, {"HD1080p@60", "Hp60"},    {"HD2K@23.98", "2k23"},
        {"HD2K@24", "2k24"},       {"HD2K@25", "2k25"},       {"HD720p@50", "hp50"},     {"HD720p@59.94", "hp59"},
        {"HD720p@60", "hp60"},     {"NTSC", "ntsc"},          {"NTSC@23.98", "nt23"},    {"NTSCp", "ntsp"},
        {"PAL", "pal "},           {"PALp", "palp"},
    };
    // Every row is found by the binary search, so the table is in order.
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        const unsigned code = Code(row.code);
        // Each name maps to its code and back, using the @ form, which differs from the spaced
        // names GetName gives.
        EXPECT_EQ(code, BlackMagicMediaTypeBase::GetDisplayModeByName(row.name));
        EXPECT_EQ(row.name, BlackMagicMediaTypeBase::GetDisplayModeName(code));
    }
    // Any name that does not match a table name exactly falls back to the NTSC code. This includes
    // lower case, a trailing space, GetName's spaced form and empty text.
    const struct
    {
        const char *name;
        unsigned code;
    } defaults[] = {
        {"pal", Code("ntsc")}, {"HD1080p 25", Code("ntsc")}, {"", Code("ntsc")}, {"ZZZ", Code("ntsc")},
        {"A", Code("ntsc")},   {"PAL ", Code("ntsc")},
    };
    for (const auto &d : defaults) {
        SCOPED_TRACE(d.name);
        EXPECT_EQ(d.code, BlackMagicMediaTypeBase::GetDisplayModeByName(d.name));
    }
    // Codes outside the table, zero included, give a fixed marker text rather than an empty name.
    EXPECT_EQ("UNKNOWN_DISPLAY_MODE", BlackMagicMediaTypeBase::GetDisplayModeName(Code("hp30")));
    EXPECT_EQ("UNKNOWN_DISPLAY_MODE", BlackMagicMediaTypeBase::GetDisplayModeName(0));
}

TEST(BlackMagicMediaType, PixelFormatNamesAndInputFlagsBothWays)
{
    // Pixel format names round-trip in both directions; ARGB again uses the plain code 32.
    const struct
    {
        const char *name;
        unsigned code;
    } table[] = {{"ARGB", 32}, {"BGRA", Code("BGRA")}, {"R210", Code("r210")}, {"UYVY", Code("2vuy")},
                 {"V210", Code("v210")}};
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.code, BlackMagicMediaType::GetPixelFormatByName(row.name));
        EXPECT_EQ(row.name, BlackMagicMediaType::GetPixelFormatName(row.code));
    }
    // Unknown or wrongly cased names fall back to the 2vuy code, and the source-format text "8-bit
    // YUV" is not accepted as a name.
    EXPECT_EQ(Code("2vuy"), BlackMagicMediaType::GetPixelFormatByName(""));
    EXPECT_EQ(Code("2vuy"), BlackMagicMediaType::GetPixelFormatByName("argb"));
    EXPECT_EQ(Code("2vuy"), BlackMagicMediaType::GetPixelFormatByName("8-bit YUV"));
    EXPECT_EQ("UNKNOWN_PIXEL_FORMAT", BlackMagicMediaType::GetPixelFormatName(Code("xxxx")));

    const struct
    {
        unsigned flags;
        const char *text;
    } texts[] = {{0, "Default"}, {2, "3D"}, {3, "3D"}, {4, "Default"}, {0xFFFFFFFD, "Default"}};
    for (const auto &t : texts) {
        SCOPED_TRACE(t.flags);
        EXPECT_EQ(t.text, BlackMagicMediaType::GetVideoInputFlagsText(t.flags));
    }
    const struct
    {
        const char *text;
        unsigned flags;
    } fromText[] = {{"3D", 2}, {"Stereo 3D input", 2}, {"Default", 0}, {"", 0}, {"3d", 0}, {"D3", 0}};
    for (const auto &t : fromText) {
        SCOPED_TRACE(t.text);
        EXPECT_EQ(t.flags, BlackMagicMediaType::GetVideoInputFlagsFromText(t.text));
    }
}

} // namespace
