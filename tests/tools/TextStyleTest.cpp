/*
 * Tests TextStyle's named styles and GenerateTextImage, which draws text in a style's font and
 * colour, with an optional shadow, into an ARGB image sized from the measured text. Smooth styles
 * are drawn at twice their size and halved, so their image sizes are checked against the painter's
 * box at double the style size. MeasuredBox and FirstRowWith support the size and shadow-position
 * checks. One test draws every named style onto a sheet saved as a screenshot, and the Fonts
 * helpers are checked for Qt 4 weights and Linux faces.
 */
#include "tools/TextStyle.h"

#include "tools/Fonts.h"
#include "support/Screenshots.h"

#include <QFontDatabase>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <functional>
#include <thread>

namespace {

const QString kText = QStringLiteral("Go Live");

// The box the painter reports for text at this pixel size (bold Arial).
QRect MeasuredBox(const QString &text, int pixelSize)
{
    // Bold Arial at normal stretch, matching the font settings the styles store.
    QFont font(QStringLiteral("Arial"));
    font.setStretch(100);
    font.setWeight(QFont::Bold);
    font.setPixelSize(pixelSize);
    QImage probe(15, 15, QImage::Format_ARGB32);
    QRect box;
    QPainter p(&probe);
    p.setFont(font);
    // The 16-pixel rect is only a starting point; box receives the rectangle the whole text needs,
    // even though the probe image is smaller.
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignLeft, text, &box);
    return box;
}

// Scans rows top down and returns the first row holding a pixel that passes test, or -1 if none
// does.
int FirstRowWith(const QImage &img, const std::function<bool(QRgb)> &test)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (test(img.pixel(x, y)))
                return y;
    return -1;
}

} // namespace

TEST(TextStyle, NamedStylesAsOneTable)
{
    // Each row gives a style's expected pixel size, smoothing, text colour, shadow colour, shadow
    // flag and stored shadow offsets.
    struct Case { const char *name; const TextStyle &s; int size; bool smooth; unsigned color, shadowColor; bool shadow; int dx, dy; };
    const Case cases[] = {
        {"check_box_gray", TextStyle::style_check_box_gray, 10, true, 0xFF999999, 0xFF000000, false, 0, 0},
        {"check_box_white", TextStyle::style_check_box_white, 10, true, 0xFFFFFFFF, 0xFF000000, false, 0, 0},
        {"label_gray", TextStyle::style_label_gray, 10, true, 0xFF999999, 0xFF000000, false, 0, 0},
        {"label_gray_sh", TextStyle::style_label_gray_sh, 10, true, 0xFF999999, 0xFF000000, true, 2, 2},
        {"label_white", TextStyle::style_label_white, 10, true, 0xFFFFFFFF, 0xFF000000, false, 0, 0},
        {"label_gray_11", TextStyle::style_label_gray_11, 11, true, 0xFF999999, 0xFF000000, false, 0, 0},
        {"label_white_11", TextStyle::style_label_white_11, 11, true, 0xFFFFFFFF, 0xFF000000, false, 0, 0},
        {"label_white_12", TextStyle::style_label_white_12, 12, true, 0xFFFFFFFF, 0xFF000000, false, 0, 0},
        {"label_white_12sh", TextStyle::style_label_white_12sh, 12, true, 0xFFFFFFFF, 0xFF000000, true, 2, 2},
        {"label_white_14", TextStyle::style_label_white_14, 14, true, 0xFFFFFFFF, 0xFF000000, false, 0, 0},
        {"button_white", TextStyle::style_button_white, 10, true, 0xFFFFFFFF, 0xFF000000, true, 2, 2},
        {"button_white_11", TextStyle::style_button_white_11, 11, true, 0xFFFFFFFF, 0xFF000000, true, 2, 2},
        {"button_white_disable_11", TextStyle::style_button_white_disable_11, 11, true, 0xFF000000, 0xFF000000, false, 0, 0},
        {"button_white_9", TextStyle::style_button_white_9, 9, true, 0xFFFFFFFF, 0xFF000000, true, 2, 2},
        {"button_white_disable_9", TextStyle::style_button_white_disable_9, 9, true, 0xFF888888, 0xFF000000, false, 0, 0},
        {"button_white_13", TextStyle::style_button_white_13, 13, true, 0xFFFFFFFF, 0xFF000000, true, 2, 2},
        {"button_colored", TextStyle::style_button_colored, 10, true, 0xFFFFFFFF, 0x30202020, true, 0, -2},
        {"button_colored_11", TextStyle::style_button_colored_11, 11, true, 0xFFFFFFFF, 0x30202020, true, 0, -2},
        {"button_colored_disable_11", TextStyle::style_button_colored_disable_11, 11, true, 0xFF333333, 0, false, 0, 0},
        {"tab_white_11", TextStyle::style_tab_white_11, 11, true, 0xFFFFFFFF, 0xFF000000, false, 0, 0},
        {"lost_signal", TextStyle::style_lost_signal, 35, true, 0xFFFFFFFF, 0xFF000000, false, 0, 0},
        {"certify_white", TextStyle::style_certify_white, 9, false, 0xFFFFFFFF, 0xFF000000, false, 0, 0},
        {"certify_blue", TextStyle::style_certify_blue, 9, false, 0xFF0588D4, 0xFF000000, false, 0, 0},
        {"status_green", TextStyle::style_status_green, 10, true, 0xFF14940E, 0xFF000000, true, 0, 2},
        {"status_red", TextStyle::style_status_red, 10, true, 0xFFFF1800, 0xFF000000, true, 0, 2},
        {"status_yellow", TextStyle::style_status_yellow, 10, true, 0xFFEAC81F, 0xFF000000, true, 0, 2},
    };
    std::vector<QImage> images;
    // Every image is made before the sheet, so the sheet can be sized to hold them all.
    for (const Case &c : cases)
        images.push_back(c.s.GenerateTextImage(QString::fromLatin1(c.name)));
    // Each sample on its own rows, however tall its style draws.
    int sheetWidth = 0, sheetHeight = 4;
    for (const QImage &img : images) {
        sheetWidth = std::max(sheetWidth, img.width() + 12);
        sheetHeight += img.height() + 6;
    }
    QImage sheet(sheetWidth, sheetHeight, QImage::Format_ARGB32);
    sheet.fill(QColor(0x40, 0x40, 0x40));
    QPainter p(&sheet);
    int y = 4;
    // Walked in step with cases, since both were filled in the same order.
    auto image = images.begin();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.s.size, c.size);
        EXPECT_EQ(c.s.family, QStringLiteral("Arial"));
        EXPECT_TRUE(c.s.bold);
        EXPECT_FALSE(c.s.italic);
        EXPECT_EQ(c.s.smooth, c.smooth);
        EXPECT_EQ(c.s.color, c.color);
        EXPECT_EQ(c.s.shadowColor, c.shadowColor);
        EXPECT_EQ(c.s.shadow, c.shadow);
        EXPECT_EQ(c.s.shadowDx, c.dx) << "offsets stored doubled when smooth";
        EXPECT_EQ(c.s.shadowDy, c.dy);
        const QImage &img = *image++;
        EXPECT_FALSE(img.isNull());
        p.drawImage(6, y, img);
        y += img.height() + 6;
    }
    p.end();
    SaveScreenshot(QStringLiteral("text_styles"), sheet);
}

TEST(TextStyle, ImageSizesComeFromTheMeasuredText)
{
    struct Case { const char *name; const TextStyle &s; int renderSize; int growX, growY; };
    const Case cases[] = {
        {"no shadow", TextStyle::style_label_white, 20, 0, 0},
        {"shadow grows right and down", TextStyle::style_button_white, 20, 2, 2},
        {"negative offset grows down too", TextStyle::style_button_colored, 20, 0, 2},
        {"status shadow below", TextStyle::style_status_red, 20, 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QRect box = MeasuredBox(kText, c.renderSize);
        const QImage img = c.s.GenerateTextImage(kText);
        // For example, a 10-pixel smooth style is drawn at 20, so a 41 by 23 box with a 2-pixel
        // shadow gives ((41 + 2 - 1) / 2, (23 + 2 - 1) / 2) = (21, 12).
        EXPECT_EQ(img.size(), QSize((box.width() + c.growX - 1) / 2, (box.height() + c.growY - 1) / 2));
        EXPECT_EQ(img.format(), QImage::Format_ARGB32);
    }
    // Not smooth: drawn at 9 pixels directly, no halving.
    EXPECT_EQ(TextStyle::style_certify_white.GenerateTextImage(kText).size(), MeasuredBox(kText, 9).size());
}

TEST(TextStyle, NegativeOffsetMovesTheTextInsteadOfTheShadow)
{
    // Unsmoothed so the offsets land on whole pixels.
    const TextStyle style(24, QStringLiteral("Arial"), false, true, false, 0xFFFFFFFF, 0xFF202020, true, 0, -3);
    const QImage img = style.GenerateTextImage(kText);
    // The -3 vertical offset adds 3 rows, just as +3 would.
    ASSERT_EQ(img.size(), MeasuredBox(kText, 24).size() + QSize(0, 3));
    // The first row with any opaque pixel, whether shadow or text.
    const int firstInk = FirstRowWith(img, [](QRgb c) { return qAlpha(c) == 255; });
    const int firstWhite = FirstRowWith(img, [](QRgb c) { return c == 0xFFFFFFFF; });
    ASSERT_GE(firstInk, 0);
    // The top-left pixel stays transparent, so the image starts clear.
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
    // The shadow fills the top rows, and the white text begins at least 3 rows lower.
    EXPECT_GE(firstWhite - firstInk, 3) << "shadow above, text drawn 3 pixels down";

    const TextStyle right(24, QStringLiteral("Arial"), false, true, false, 0xFFFFFFFF, 0xFF202020, true, 4, 0);
    // A positive horizontal offset widens the image by that amount, here 4 pixels.
    EXPECT_EQ(right.GenerateTextImage(kText).size(), MeasuredBox(kText, 24).size() + QSize(4, 0));
}

TEST(TextStyle, ShadowColourZeroDrawsTheTextOnce)
{
    // A second pass in the same colour at the same place would thicken the
    // anti-aliased edges; with shadow colour 0 there is no second pass.
    auto inkSum = [](const QImage &i) {
        long long sum = 0;
        for (int y = 0; y < i.height(); ++y)
            for (int x = 0; x < i.width(); ++x)
                sum += qAlpha(i.pixel(x, y));
        return sum;
    };
    // This named style has shadow colour 0.
    const QImage once = TextStyle::style_button_colored_disable_11.GenerateTextImage(kText);
    // Differs from the named style only in its nonzero shadow colour; even with the shadow flag
    // off, a second pass in 0xFF333333 at offset 0 still runs.
    const TextStyle twice(11, QStringLiteral("Arial"), false, true, true, 0xFF333333, 0xFF333333, false, 0, 0);
    EXPECT_LT(inkSum(once), inkSum(twice.GenerateTextImage(kText)));
    // Both images are the same size, so the extra ink comes from the second pass and not from a
    // larger image.
    EXPECT_EQ(once.size(), twice.GenerateTextImage(kText).size());
}

TEST(TextStyle, AlphaByteOfTheColourIsIgnored)
{
    // The colour 0x00FF0000 has alpha 0, yet the text must be drawn in opaque red.
    const TextStyle style(20, QStringLiteral("Arial"), false, true, false, 0x00FF0000, 0, false, 0, 0);
    const QImage img = style.GenerateTextImage(kText);
    EXPECT_GE(FirstRowWith(img, [](QRgb c) { return c == 0xFFFF0000; }), 0);
}

TEST(TextStyle, RendersTheSameOnAWorkerThread)
{
    // The two images must match pixel for pixel, so drawing on another thread gives the same
    // result as on the main one.
    const QImage onMain = TextStyle::style_lost_signal.GenerateTextImage(QStringLiteral("Lost Signal"));
    QImage onWorker;
    std::thread worker([&] { onWorker = TextStyle::style_lost_signal.GenerateTextImage(QStringLiteral("Lost Signal")); });
    worker.join();
    EXPECT_EQ(onWorker, onMain);
}

TEST(TextStyle, EmptyTextGivesAnEmptyImage)
{
    // A null text gives a zero-width image rather than failing.
    EXPECT_EQ(TextStyle::style_label_gray.GenerateTextImage(QString()).width(), 0);
}

TEST(Fonts, Qt4WeightsMapToQt6)
{
    struct Case { int qt4; QFont::Weight qt6; };
    // Besides the exact stops, 0 maps to Thin, 70 to DemiBold and 99 to Black.
    const Case cases[] = {{50, QFont::Normal}, {63, QFont::DemiBold}, {75, QFont::Bold},
                          {0, QFont::Thin}, {70, QFont::DemiBold}, {99, QFont::Black}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.qt4);
        EXPECT_EQ(Qt4FontWeight(c.qt4), c.qt6);
    }
}

TEST(Fonts, NamedFacesResolveToTheLinuxFaces)
{
    struct Case { const char *asked, *got; };
    const Case cases[] = {{"Arial", "Liberation Sans"}, {"DS-Digital", "DSEG7 Classic"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.asked);
        QFont font(QString::fromLatin1(c.asked));
        font.setWeight(QFont::Bold);
        // QFontInfo reports the family actually matched, which must be the Linux face listed for
        // each requested name.
        EXPECT_EQ(QFontInfo(font).family(), QString::fromLatin1(c.got));
    }
}
