/*
 * Tests the window image helpers: nine-slice resize, window and edit backgrounds, middle-row
 * height change, three-slice drawing, whole-image stretch and doubled-size text rendering.
 * Synthetic sources encode each pixel's position in its colour, so reading a pixel of the output
 * tells which source pixel landed there. Resource skins check the real backgrounds, and one result
 * is saved as a screenshot for a person to look at.
 */
#include "toolkit/WindowImages.h"

#include "toolkit/ToolkitTestSupport.h"

#include <QFontMetrics>
#include <gtest/gtest.h>

namespace {

// Both load from the resource path and give a null image if the resource is absent. Only the
// background is checked for null before use.
QImage Background() { return QImage(QStringLiteral(":/res/transp/CustomWindow/background.png")); }
QImage Logo() { return QImage(QStringLiteral(":/res/transp/CustomWindow/logo.png")); }

// An image whose every pixel is distinct, so any misplaced copy shows.
QImage Numbered(int w, int h)
{
    // Red x * 7 % 256 differs for every x below 256, since 7 shares no factor with 256, and green
    // y * 11 % 256 does the same for y. Any image up to 256 by 256 therefore has all pixels
    // distinct.
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgba(x * 7 % 256, y * 11 % 256, (x * y) % 256, 255));
    return img;
}

// One image per row: row r holds the value r in every pixel.
QImage RowTagged(int h, int w = 3)
{
    // Red holds the row index, so heights up to 256 can be read back exactly.
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgba(y, 0, 0, 255));
    return img;
}

// Compares the block of ra's size at ra's top-left in a with the same-sized block at pb in b, and
// stops at the first differing pixel.
bool SameRegion(const QImage &a, const QRect &ra, const QImage &b, const QPoint &pb)
{
    for (int y = 0; y < ra.height(); ++y)
        for (int x = 0; x < ra.width(); ++x)
            if (a.pixel(ra.x() + x, ra.y() + y) != b.pixel(pb.x() + x, pb.y() + y))
                return false;
    return true;
}

} // namespace

TEST(WindowImages, NineSliceToOwnSizeReproducesSource)
{
    const QImage src = Numbered(40, 30);
    // Resizing to the source's own size gives an equal image with both the four-margin and
    // six-margin calls.
    EXPECT_EQ(ImageCroppingResize(src, 40, 30, 6, 6), src);
    const QImage bg = Background();
    ASSERT_FALSE(bg.isNull());
    EXPECT_EQ(ImageCroppingResize(bg, bg.width(), bg.height(), 34, 64, 34, 30), bg);
}

TEST(WindowImages, NineSliceCopiesCornersExactlyAndKeepsFormat)
{
    const QImage src = Numbered(40, 30);
    // From the corner checks: the top-left corner is 5 wide and 4 high, the right corners are 7
    // wide and the bottom corners 6 high. For example, the right corner starts at x 33 = 40 - 7 in
    // the source and x 90 = 97 - 7 in the output, and the bottom corner starts at y 24 = 30 - 6
    // and y 47 = 53 - 6.
    const QImage out = ImageCroppingResize(src, 97, 53, 5, 4, 7, 6);
    ASSERT_EQ(out.size(), QSize(97, 53));
    EXPECT_EQ(out.format(), src.format());
    EXPECT_TRUE(SameRegion(src, QRect(0, 0, 5, 4), out, QPoint(0, 0)));
    EXPECT_TRUE(SameRegion(src, QRect(33, 0, 7, 4), out, QPoint(90, 0)));
    EXPECT_TRUE(SameRegion(src, QRect(0, 24, 5, 6), out, QPoint(0, 47)));
    EXPECT_TRUE(SameRegion(src, QRect(33, 24, 7, 6), out, QPoint(90, 47)));
    // Edges keep their depth: the left edge column is source column 0.
    EXPECT_EQ(qRed(out.pixel(0, 26)), 0);
}

TEST(WindowImages, NullSourceGivesNullImage)
{
    EXPECT_TRUE(ImageCroppingResize(QImage(), 10, 10, 2, 2).isNull());
}

TEST(WindowImages, WindowBackgroundHasBandsForTheFooter)
{
    // With height 276 and footer 64, the separator is row 182 = 276 - 64 - 30. The footer fill
    // covers rows 183 to 247, the border is row 248, and the shadow fades from row 249 out to 275.
    const QImage img = PrepareWindowImage(396, 276, 64);
    ASSERT_EQ(img.size(), QSize(396, 276));
    const int mid = 200;
    EXPECT_EQ(QColor::fromRgba(img.pixel(mid, 182)), QColor(0x21, 0x21, 0x21, 0xE7)) << "separator";
    for (int row : {183, 215, 247})
        EXPECT_EQ(QColor::fromRgba(img.pixel(mid, row)), QColor(0x0C, 0x0C, 0x0C, 0xEC)) << "footer row " << row;
    EXPECT_EQ(QColor::fromRgba(img.pixel(mid, 248)), QColor(0, 0, 0, 0xE6)) << "border";
    EXPECT_EQ(qAlpha(img.pixel(mid, 249)), 0x72) << "shadow next to the frame";
    EXPECT_EQ(qAlpha(img.pixel(mid, 275)), 1) << "shadow at the edge";
    EXPECT_EQ(QColor::fromRgba(img.pixel(mid, 120)), QColor(0x11, 0x11, 0x11, 0xE6)) << "body";
    // Beside the logo, the title band is opaque black.
    EXPECT_EQ(QColor::fromRgba(img.pixel(300, 40)), QColor(0, 0, 0)) << "title band beside the logo";

    // The logo covers x 27-216, y 27-60: drawn over the black title band.
    const QImage logo = Logo();
    QImage band = PrepareWindowImage(396, 276, 64);
    QImage expected(band.size(), band.format());
    expected.fill(Qt::black);
    // The expected image is a black band with the logo drawn at 27,27. The compared block is x 33
    // to 216 and y 27 to 60.
    QPainter(&expected).drawImage(27, 27, logo);
    // (The frame's rounded corner at 27-31 is not band.)
    EXPECT_TRUE(SameRegion(band, QRect(33, 27, 184, 34), expected, QPoint(33, 27)));

    for (int footer : {34, 45, 64}) {
        SCOPED_TRACE(footer);
        const QImage w = PrepareWindowImage(500, 300, footer);
        // For each footer, the separator sits at height - footer - 30. For example, with footer 45
        // it is row 225 of a 300-high image.
        EXPECT_EQ(QColor::fromRgba(w.pixel(250, 300 - footer - 30)), QColor(0x21, 0x21, 0x21, 0xE7));
    }
    SaveScreenshot(QStringLiteral("window_background_396x276"), img);
}

TEST(WindowImages, WindowBackgroundAtOwnSizeIsTheSkinWithLogo)
{
    QImage expected = Background();
    PrepareWindowPutlogo(expected);
    // Equality also needs equal sizes, so this holds only if the skin itself is 147x149. At that
    // size the result is the skin with the logo and nothing else changed.
    EXPECT_EQ(PrepareWindowImage(147, 149, 34), expected);
}

TEST(WindowImages, EditBackgroundKeepsFrameAndGradient)
{
    const QImage img = PrepareGrayEditImage(200, 30);
    ASSERT_EQ(img.size(), QSize(200, 30));
    // The edit background is opaque. Its corners share one frame colour, the middle of the top
    // edge has another, row 1 is darker, and the inner fill gets lighter from row 3 down to row
    // 27.
    EXPECT_FALSE(img.hasAlphaChannel());
    EXPECT_EQ(QColor(img.pixel(0, 0)), QColor(0x2C, 0x2C, 0x2C));
    EXPECT_EQ(QColor(img.pixel(100, 0)), QColor(0x2F, 0x2F, 0x2F));
    EXPECT_EQ(QColor(img.pixel(199, 29)), QColor(0x2C, 0x2C, 0x2C));
    EXPECT_EQ(QColor(img.pixel(100, 1)), QColor(0x19, 0x19, 0x19));
    EXPECT_LT(qRed(img.pixel(100, 3)), qRed(img.pixel(100, 27))) << "fill lightens downwards";
}

TEST(WindowImages, HeightChangeRepeatsOrDropsMiddleRows)
{
    struct Case { const char *name; int from, to; std::vector<int> rows; };
    const Case cases[] = {
        {"grow odd", 5, 7, {0, 1, 2, 2, 2, 3, 4}},
        {"grow even loses the last row", 4, 6, {0, 1, 2, 2, 2, 2}},
        {"shrink to even", 10, 6, {0, 1, 2, 3, 7, 8}},
        {"shrink to odd", 10, 5, {0, 1, 2, 8, 9}},
        {"same height", 4, 4, {0, 1, 2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage out = resizeImageHeightByCropping(RowTagged(c.from), c.to);
        ASSERT_EQ(out.height(), c.to);
        ASSERT_EQ(out.width(), 3);
        std::vector<int> rows;
        for (int y = 0; y < c.to; ++y)
            rows.push_back(qRed(out.pixel(2, y)));
        EXPECT_EQ(rows, c.rows);
    }
}

TEST(WindowImages, ThreeSlicesStretchToTheRectangle)
{
    // Columns tagged 0..7 in red; left and right slices are 3 columns wide.
    QImage src(8, 4, QImage::Format_ARGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            src.setPixel(x, y, qRgba(x * 30, 0, 0, 255));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("slices.png"));
    ASSERT_TRUE(src.save(path));

    QImage target(40, 20, QImage::Format_ARGB32);
    target.fill(0);
    {
        QPainter p(&target);
        // The 30x10 rectangle starts at 1,2. The 3-column left and right slices keep their width,
        // and every slice is stretched to the full 10 rows.
        drawScaledRectWithFields(p, path, QRect(1, 2, 30, 10), 3, 99, 3, 99);
    }
    EXPECT_EQ(qAlpha(target.pixel(0, 5)), 0) << "nothing left of the rectangle";
    EXPECT_EQ(qRed(target.pixel(1, 2)), 0);
    // Output x 3 = 1 + 2 shows source column 2, the last of the left slice, and y 11 = 2 + 10 - 1
    // is the rectangle's bottom row.
    EXPECT_EQ(qRed(target.pixel(3, 11)), 60) << "left slice unscaled across, stretched down";
    EXPECT_EQ(qRed(target.pixel(1 + 30 - 3, 5)), 150) << "right slice at x = 1 + width - 3";
    // Output x 28 shows source column 5 (red 150) and x 30 shows column 7 (red 210), so the right
    // slice fills the rectangle's last three columns.
    EXPECT_EQ(qRed(target.pixel(30, 5)), 210);
    EXPECT_EQ(qAlpha(target.pixel(31, 5)), 0);
    EXPECT_EQ(qAlpha(target.pixel(10, 12)), 0) << "full height only, top and bottom unused";
}

TEST(WindowImages, WholeImageStretch)
{
    QImage src = RowTagged(2, 2);
    QImage target(10, 10, QImage::Format_ARGB32);
    target.fill(0);
    QPainter p(&target);
    // The 2x2 source fills x 2 to 7 and y 2 to 9. Its bottom-right pixel (7,9) is source row 1,
    // and x 8 is already outside.
    DrawImageScaled(p, src, 2, 2, 6, 8);
    p.end();
    EXPECT_EQ(qRed(target.pixel(7, 9)), 1);
    EXPECT_EQ(qAlpha(target.pixel(8, 9)), 0);
}

TEST(WindowImages, SmoothedTextIsSizedFromItsDoubledBox)
{
    const QString text = QStringLiteral("Quillon");
    QFont font(QStringLiteral("Arial"));
    font.setStretch(100);
    font.setWeight(QFont::Bold);
    // The reference box is measured at twice the asked size of 12, matching the expected output,
    // which is the doubled box less 1, halved. For example, a 101x29 box gives a 50x14 image.
    font.setPixelSize(2 * 12);
    QImage probe(15, 15, QImage::Format_ARGB32);
    QRect box;
    {
        QPainter p(&probe);
        p.setFont(font);
        // The probe image only provides a painter. The box receives the text's bounding rectangle,
        // not the 16x16 rectangle passed in.
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignLeft, text, &box);
    }
    const QImage img = GenerateTextImageSmoothed(text, 0, 0, 12, QStringLiteral("Arial"), false, true, 0x00FFFFFF);
    EXPECT_EQ(img.size(), QSize((box.width() - 1) / 2, (box.height() - 1) / 2));
    int opaque = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            opaque += qAlpha(img.pixel(x, y)) == 255 ? 1 : 0;
    // The colour's alpha byte is 0, yet some pixels come out fully opaque.
    EXPECT_GT(opaque, 0) << "alpha byte of the colour is ignored";

    const QImage shifted = GenerateTextImageSmoothed(text, 5, 3, 12, QStringLiteral("Arial"), false, true, 0xFFFFFFFF);
    // Offsets 5 and 3 widen the doubled box by 10 and 6, twice each offset, before the halving.
    EXPECT_EQ(shifted.size(), QSize((box.width() + 10 - 1) / 2, (box.height() + 6 - 1) / 2));
}
