/*
 * Checks how GenericMediaType is written to and read from its colon-separated text chunk, along
 * with the base decimal helpers that the chunk relies on. Each type is built from its fields,
 * written with Serialize and read back through Unserialize using Read. The tests fix the exact
 * chunk text and show which formats survive the round trip. They also show which chunks are
 * refused, and that a refused chunk leaves the old values in place. The rest cover how the display
 * name rounds the frame rate, how the decimal writer pads, and how the reader holds each target
 * type to its own limit.
 */
#include "capture/GenericMediaType.h"

#include "base/Exceptions.h"
#include "base/NumCoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Passes the text as a pointer plus a length, with no terminator, and returns whether the chunk
// was accepted.
bool Read(GenericMediaType &t, const std::string &text)
{
    return t.Unserialize(text.data(), text.size());
}

TEST(GenericMediaType, SerializesTheDocumentedText)
{
    const GenericMediaType t(VideoFrame::UYVY, 1280, 720, 1001, 30000, false, false);
    // Items always come in this fixed order and booleans are written as 0 or 1. The name's space
    // is written as %20, so the display name 1280x720p 29.97fps appears here as
    // 1280x720p%2029.97fps.
    EXPECT_EQ("GenericMediaType:Name=1280x720p%2029.97fps:Format=UYVY:Width=1280:Height=720:TicksPerFrame=1001:"
              "TicksPerSec=30000:Interlaced=0:Has3D=0",
              t.Serialize());
    EXPECT_EQ("UYVY", t.GetSrcFormatName());
}

TEST(GenericMediaType, RoundTripsEveryNamedFormatAndLosesTheOthers)
{
    // The range runs past the named codes on both sides, so -1, 0, 4, 5, 11 and 13 exercise the
    // unnamed path.
    for (int f = -1; f <= 13; ++f) {
        SCOPED_TRACE(f);
        const auto format = VideoFrame::Format(f);
        const GenericMediaType written(format, 1920, 1080, 1001, 30000, true, true);
        GenericMediaType read;
        ASSERT_TRUE(Read(read, written.Serialize()));
        const bool named = GenericMediaType::FormatName(format) != "UNKNOWN_FORMAT";
        // A format that FormatName calls UNKNOWN_FORMAT reads back as NONE. Every other field
        // still survives the trip, as the checks below show.
        EXPECT_EQ(named ? format : VideoFrame::NONE, read.GetFormat());
        // Pins exactly which codes have names: 1, 2, 3, 6 through 10, and 12.
        EXPECT_EQ(named, f == 1 || f == 2 || f == 3 || (f >= 6 && f <= 10) || f == 12);
        EXPECT_EQ(written.GetName(), read.GetName());
        EXPECT_EQ(1920, read.GetWidth());
        EXPECT_EQ(1080, read.GetHeight());
        long tpf = 0, tps = 0;
        read.GetFrameRate(tpf, tps);
        EXPECT_EQ(1001, tpf);
        EXPECT_EQ(30000, tps);
        EXPECT_TRUE(read.IsInterlaced());
        EXPECT_TRUE(read.Has3D());
        // After reading, the source-format name is derived from the parsed format, so an unnamed
        // format gives UNKNOWN_FORMAT here too.
        EXPECT_EQ(GenericMediaType::FormatName(read.GetFormat()), read.GetSrcFormatName());
    }
}

TEST(GenericMediaType, ReadsAndRefusesChunks)
{
    // Every case shares this tail. Because it carries Interlaced=2, an accepted chunk must read
    // any nonzero Interlaced as true.
    const std::string tail = ":Height=576:TicksPerFrame=1:TicksPerSec=25:Interlaced=2:Has3D=0";
    struct Case
    {
        const char *name;
        std::string text;
        bool accepted;
        long width;
    } cases[] = {
        {"interlaced 2 reads as interlaced", "GenericMediaType:Name=x:Format=UYVY:Width=720" + tail, true, 720},
        {"largest 32-bit width", "GenericMediaType:Width=2147483647" + tail, true, 2147483647},
        {"leading zeros", "GenericMediaType:Width=007" + tail, true, 7},
        {"no Name item", "GenericMediaType:Format=UYVY:Width=720" + tail, true, 720},
        {"empty width", "GenericMediaType:Width=" + tail, false, 0},
        {"negative width", "GenericMediaType:Width=-1" + tail, false, 0},
        {"letters", "GenericMediaType:Width=12a" + tail, false, 0},
        {"beyond 32 bits", "GenericMediaType:Width=2147483648" + tail, false, 0},
        {"no Has3D item", "GenericMediaType:Width=720:Height=576:TicksPerFrame=1:TicksPerSec=25:Interlaced=0", false,
         0},
        {"another chunk", "OtherMediaType:Width=720" + tail, false, 0},
        {"malformed", "GenericMediaType:Width", false, 0},
        {"ticks per frame 0 (no such type)",
         "GenericMediaType:Width=720:Height=576:TicksPerFrame=0:TicksPerSec=25:Interlaced=0:Has3D=0", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The starting values (HDYC, 1x2, 1/50, 3D on) differ from every case, so any field
        // changed by a refused chunk would show up in the serialized text.
        GenericMediaType t(VideoFrame::HDYC, 1, 2, 1, 50, false, true);
        const std::string before = t.Serialize();
        EXPECT_EQ(c.accepted, Read(t, c.text));
        if (c.accepted) {
            EXPECT_EQ(c.width, t.GetWidth());
            EXPECT_TRUE(t.IsInterlaced());
        } else {
            EXPECT_EQ(before, t.Serialize()) << "a refusal keeps the old values";
        }
    }
    // On a default-constructed type, a chunk with no Name item leaves the name empty.
    GenericMediaType noName;
    ASSERT_TRUE(Read(noName, "GenericMediaType:Format=UYVY:Width=720" + tail));
    EXPECT_EQ("", noName.GetName());
}

TEST(GenericMediaType, DisplayNamesRoundTheRateHalfUp)
{
    // The rate is TicksPerSec / TicksPerFrame shown with two decimals. For example, 30000/1001 =
    // 29.970 gives 29.97 and 24000/1001 = 23.976 gives 23.98. The case 1/8 = 0.125 sits exactly on
    // the half and rounds up to 0.13. Interlaced picks i or p, and Has3D appends (3D).
    struct Case
    {
        long w, h, tpf, tps;
        bool interlaced, has3D;
        const char *name;
    } cases[] = {
        {720, 576, 1, 25, true, false, "720x576i 25.00fps"},
        {1280, 720, 1001, 30000, false, false, "1280x720p 29.97fps"},
        {1920, 1080, 1001, 30000, true, true, "1920x1080i 29.97fps (3D)"},
        {1920, 1080, 1001, 24000, false, false, "1920x1080p 23.98fps"},
        {640, 480, 100, 2997, false, false, "640x480p 29.97fps"},
        {640, 480, 1001, 60000, false, false, "640x480p 59.94fps"},
        {640, 480, 8, 1, false, false, "640x480p 0.13fps"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.name, GenericMediaType(VideoFrame::UYVY, c.w, c.h, c.tpf, c.tps, c.interlaced, c.has3D).GetName());
    }
}

TEST(DecimalCoding, PadsAndChecksLimits)
{
    struct Case
    {
        long long num;
        unsigned long digits;
        const char *text;
    } cases[] = {{7, 2, "07"}, {0, 1, "0"}, {0, 0, ""}, {1234, 2, "1234"}, {2147483647, 1, "2147483647"}};
    for (const Case &c : cases) {
        // Starting from "x" shows that the digits are appended rather than assigned.
        std::string s = "x";
        base::AppendDecimalUnsignedNum(s, c.num, c.digits);
        EXPECT_EQ(std::string("x") + c.text, s);
    }
    // Reads the whole range up to strlen. The type of out is deduced at each call, so each target
    // type applies its own limit.
    auto read = [](const char *text, auto &out) { base::ReadAsciiDecimalNumber(text, text + std::strlen(text), out); };
    long l = 5;
    // Empty input throws the end-of-buffer exception, not a parse error.
    EXPECT_THROW(read("", l), base::CUnexpectedEndOfBuffer);
    EXPECT_THROW(read("2147483648", l), base::CParseError) << "long keeps its 32-bit limit";
    // Neither throwing read wrote to l, so it keeps its starting value of 5.
    EXPECT_EQ(5, l);
    // unsigned int takes values up to 4294967295, past the limit that long is held to above.
    unsigned int u = 0;
    read("4294967295", u);
    EXPECT_EQ(4294967295u, u);
    int i = 0;
    // An embedded space is a parse error, because every character in the range must be a digit.
    EXPECT_THROW(read("1 2", i), base::CParseError);
}

} // namespace
