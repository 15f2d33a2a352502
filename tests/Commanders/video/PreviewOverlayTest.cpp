// The preview overlays drawn into real picture buffers, and the flash and
// click detectors of the sync test.
#include "Commanders/video/PreviewOverlay.h"

#include "Control/VideoFrame.h"
#include "ImageProcessing/Draw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

using namespace preview_overlay;

namespace {

VideoFrame *BlackPicture(int format, int width, int height, bool bottomUp)
{
    const int bpp = OverlayBytesPerPixel(format);
    auto *f = new VideoFrame(unsigned(width * height * bpp), 1, true);
    std::memset(f->GetData(), 0, f->GetSize());
    f->m_format = format;
    f->m_width = width;
    f->m_height = height;
    f->m_bytes_per_line = width * bpp;
    f->m_bottom_up = bottomUp;
    return f;
}

// The stored rows with any changed byte.
std::set<int> TouchedRows(const VideoFrame &f, int bpp)
{
    std::set<int> rows;
    for (int y = 0; y < f.m_height; ++y)
        for (int x = 0; x < f.m_width * bpp; ++x)
            if (f.GetData()[size_t(y) * f.m_width * bpp + x] != 0) {
                rows.insert(y);
                break;
            }
    return rows;
}

} // namespace

TEST(PreviewOverlay, FrameLineSplitsTheStampIntoClockFields)
{
    struct Case
    {
        unsigned frame;
        double created, previous;
        const char *text;
    } cases[] = {
        {7, 3723004.0, 3722970.5, "Frame 7 Ts(01:02:03:004) Dt(33.50)"},
        {0, 0.0, 0.0, "Frame 0 Ts(00:00:00:000) Dt(0.00)"},
        {12, 59999.9, 59966.6, "Frame 12 Ts(00:00:59:999) Dt(33.30)"},
        {3, 360000000.0, 360000000.0, "Frame 3 Ts(100:00:00:000) Dt(0.00)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FrameLineText(c.frame, c.created, c.previous).toStdString(), c.text);
    }
}

TEST(PreviewOverlay, BandsSitByDisplayPositionForBothRowOrders)
{
    struct Case
    {
        int line;
        bool bottomUp;
        int textRow, mixerRow;
    } cases[] = {
        {0, false, 224, 0}, {0, true, 0, 221}, {2, false, 192, 40}, {2, true, 32, 181}, {8, true, 128, 61},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "line " << c.line << " bottomUp " << c.bottomUp);
        EXPECT_EQ(TextLineRow(c.line, 240, c.bottomUp), c.textRow);
        EXPECT_EQ(MixerBandRow(c.line, 240, c.bottomUp), c.mixerRow);
    }
}

TEST(PreviewOverlay, TextLinesAreDrawnIntoTheirBandAndNowhereElse)
{
    for (bool bottomUp : {false, true}) {
        for (int format : {int(VideoFrame::RGB32), int(VideoFrame::RGB24), int(VideoFrame::BGR32)}) {
            SCOPED_TRACE(testing::Message() << "bottomUp " << bottomUp << " format " << format);
            std::unique_ptr<VideoFrame> f(BlackPicture(format, 320, 240, bottomUp));
            ASSERT_TRUE(DrawTextLine(*f, 2, QStringLiteral("Camera queue: 3"), 0xff000000u, 0xffffffffu));
            const std::set<int> rows = TouchedRows(*f, OverlayBytesPerPixel(format));
            ASSERT_FALSE(rows.empty());
            const int first = TextLineRow(2, 240, bottomUp);
            EXPECT_GE(*rows.begin(), first);
            EXPECT_LT(*rows.rbegin(), first + 16);
        }
    }
    // No room for the band, or a format without overlays: nothing drawn.
    std::unique_ptr<VideoFrame> small(BlackPicture(VideoFrame::RGB32, 64, 40, false));
    EXPECT_FALSE(DrawTextLine(*small, 3, QStringLiteral("x"), 0xff000000u, 0xffffffffu));
    EXPECT_TRUE(TouchedRows(*small, 4).empty());
    std::unique_ptr<VideoFrame> yuv(BlackPicture(VideoFrame::RGB32, 64, 40, false));
    yuv->m_format = VideoFrame::UYVY;
    EXPECT_FALSE(DrawTextLine(*yuv, 0, QStringLiteral("x"), 0xff000000u, 0xffffffffu));
}

TEST(PreviewOverlay, TextGoesToTheFontOneBytePerCharacter)
{
    char out[32];
    const QString text = QStringLiteral("Ab \u041f\u0440\u0438 \u0401\u0451 \u00e9");
    const int n = ToFontCodePage(text, out, 32);
    ASSERT_EQ(n, text.size());
    EXPECT_EQ(std::string(out, 3), "Ab ");
    EXPECT_EQ(uint8_t(out[3]), 0xcf); // П
    EXPECT_EQ(uint8_t(out[4]), 0xf0); // р
    EXPECT_EQ(uint8_t(out[5]), 0xe8); // и
    EXPECT_EQ(uint8_t(out[7]), 0xa8); // Ё
    EXPECT_EQ(uint8_t(out[8]), 0xb8); // ё
    EXPECT_EQ(out[10], '?');          // no glyph in the font's page
    EXPECT_EQ(ToFontCodePage(text, out, 4), 4);

    // The drawn line is the font's glyphs for those bytes, not for UTF-8.
    std::unique_ptr<VideoFrame> drawn(BlackPicture(VideoFrame::RGB32, 200, 32, false));
    std::unique_ptr<VideoFrame> expected(BlackPicture(VideoFrame::RGB32, 200, 32, false));
    DrawTextLine(*drawn, 0, QStringLiteral("\u041f\u0440\u0438"), 0xffffffffu, 0xff000000u);
    const char bytes[] = {char(0xcf), char(0xf0), char(0xe8)};
    DrawTextDirect(expected->GetData(), 200, 32, 4, bytes, 3, 10, TextLineRow(0, 32, false), 0xffffffffu, 0xff000000u, 1);
    EXPECT_EQ(0, std::memcmp(drawn->GetData(), expected->GetData(), drawn->GetSize()));
}

TEST(PreviewOverlay, MixerBarGrowsWithTheOffsetAndTurnsRed)
{
    struct Case
    {
        double offset, range;
        int width, red;
    } cases[] = {
        {0, 4000, 150, 0},         // level with the mix: half the field, blue
        {4000, 4000, 298, 255},    // full scale ahead: the whole field, red
        {100000, 4000, 298, 255},  // far ahead: clamped
        {-4000, 4000, 1, 255},     // full scale behind: the thinnest bar
        {1000, 4000, 187, 63},
        {-1e300, 4000, 1, 255},    // no overflow on absurd offsets
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(MixerBarWidth(300, c.offset, c.range), c.width);
        EXPECT_EQ(MixerBarRed(c.offset, c.range), c.red);
    }
    // A narrow picture narrows the strip.
    EXPECT_EQ(MixerBarWidth(100, 0, 4000), 50);
}

TEST(PreviewOverlay, MixerChannelsStackFromTheTopOfThePictureAsShown)
{
    for (bool bottomUp : {false, true}) {
        SCOPED_TRACE(bottomUp);
        std::unique_ptr<VideoFrame> f(BlackPicture(VideoFrame::RGB32, 400, 240, bottomUp));
        DrawMixerChannel(*f, 1, 5, 0.0, 4000.0);
        const std::set<int> rows = TouchedRows(*f, 4);
        ASSERT_FALSE(rows.empty());
        const int first = MixerBandRow(1, 240, bottomUp);
        // The black frame leaves a black picture as it was: the field inside it shows.
        EXPECT_EQ(*rows.begin(), first + 1);
        EXPECT_EQ(*rows.rbegin(), first + 17);
        // Nothing right of the 300-pixel strip.
        for (int y = 0; y < 240; ++y)
            for (int x = 300; x < 400; ++x)
                ASSERT_EQ(f->GetData()[(size_t(y) * 400 + x) * 4], 0);
        // The centre mark is green over the blue bar's end.
        const uint8_t *mark = f->GetData() + (size_t(first + 9) * 400 + 151) * 4;
        EXPECT_GT(mark[1], mark[0]);
    }
}

TEST(PreviewOverlay, FlashAndClickDetectors)
{
    std::vector<uint8_t> picture(10 * 10 * 4, 0);
    EXPECT_FALSE(IsFlash(picture.data(), 10, 10, 4));
    for (int i = 0; i < 66; ++i)
        picture[size_t(i) * 4 + 2] = 200; // 66 red pixels of 100
    EXPECT_TRUE(IsFlash(picture.data(), 10, 10, 4));
    EXPECT_FALSE(IsFlash(picture.data(), 10, 10, 2));
    std::vector<uint8_t> dim(10 * 10 * 3, 64); // not above 64
    EXPECT_FALSE(IsFlash(dim.data(), 10, 10, 3));

    std::vector<int16_t> sound(100, 1000);
    EXPECT_EQ(FirstClick(sound.data(), 100), -1);
    sound[41] = -30001;
    sound[60] = 32000;
    EXPECT_EQ(FirstClick(sound.data(), 100), 41);
    sound[41] = 30000; // not above 30000
    EXPECT_EQ(FirstClick(sound.data(), 100), 60);
}
