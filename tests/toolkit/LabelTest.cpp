/*
 * Checks Label and ProgressBar with images built in memory or saved to a temporary directory,
 * counting the pixels of an exact colour in each rendered widget. A Label grows in each dimension
 * to fit its image, never shrinks, and keeps its position; its size hint is the larger of image
 * and text. A ProgressBar takes its image's size and paints only a left strip of it, whose width
 * follows value over the span from minimum to maximum.
 */
#include "toolkit/Label.h"
#include "toolkit/ProgressBar.h"

#include "toolkit/ToolkitTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <climits>

namespace {

QImage Filled(int w, int h, QColor c)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}

// Counts exact colour matches, so antialiased edge pixels of text are not counted.
int Count(const QImage &img, QColor c)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += QColor::fromRgba(img.pixel(x, y)) == c ? 1 : 0;
    return n;
}

} // namespace

TEST(Label, GrowsToItsImageOnly)
{
    struct Case { const char *name; QSize image; QSize result; };
    // Each dimension grows on its own: a 60x30 image on a 100x20 label gives 100x30, 120x10 gives
    // 120x20, and 10x10 leaves 100x20.
    const Case cases[] = {{"taller", {60, 30}, {100, 30}}, {"wider", {120, 10}, {120, 20}}, {"smaller", {10, 10}, {100, 20}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Label l(nullptr);
        l.setGeometry(5, 6, 100, 20);
        l.setImage(Filled(c.image.width(), c.image.height(), Qt::blue));
        EXPECT_EQ(l.geometry(), QRect(QPoint(5, 6), c.result));
    }
    Label missing(nullptr);
    missing.resize(10, 10);
    // A path that fails to load leaves the label's size as it was.
    missing.setImage(QStringLiteral(":/no/such.png"));
    EXPECT_EQ(missing.size(), QSize(10, 10));
}

TEST(Label, SizeHintIsTheLargerOfImageAndText)
{
    Label l(nullptr);
    l.setText(QStringLiteral("A fairly long label"));
    // The QLabel base's size hint measures the text alone. The result takes the text's width,
    // which beats the image's 10, and the image's height of 60.
    const QSize text = static_cast<QLabel &>(l).QLabel::sizeHint();
    l.setImage(Filled(10, 60, Qt::blue));
    EXPECT_EQ(l.sizeHint(), QSize(text.width(), 60));
}

TEST(Label, TextOverTheImageInFixedColours)
{
    Label l(nullptr);
    l.resize(120, 30);
    QFont f = l.font();
    f.setPixelSize(20);
    f.setBold(true);
    l.setFont(f);
    l.setText(QStringLiteral("WWW"));
    l.setImage(Filled(120, 30, Qt::blue));
    QImage on = Painted(&l);
    EXPECT_GT(Count(on, Qt::blue), 0) << "the image under the text";
    // Enabled text is drawn in one fixed grey over the blue image; bold 20-pixel "WWW" gives
    // enough solid pixels to find it.
    EXPECT_GT(Count(on, QColor(208, 208, 208)), 0);
    l.setEnabled(false);
    QImage off = Painted(&l);
    EXPECT_GT(Count(off, QColor(128, 128, 128)), 0);
    // Disabled text uses a second fixed grey, and none of the enabled grey remains.
    EXPECT_EQ(Count(off, QColor(208, 208, 208)), 0);
}

TEST(ProgressBar, ShowsTheLeftPartForTheValue)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bar.png"));
    ASSERT_TRUE(Filled(200, 10, Qt::green).save(path));
    struct Case { const char *name; int min, max, value; int shown; };
    const Case cases[] = {
        {"half", 0, 100, 50, 100},       {"none", 0, 100, 0, 0},
        {"full", 0, 100, 100, 200},      {"one step is two pixels", 0, 100, 1, 2},
        {"truncated to nothing", 0, 300, 1, 0}, {"truncated", 0, 300, 2, 1},
        {"value not offset by the minimum", 50, 150, 50, 100},
        // Regression: an empty range divided by zero and a value past the
        // range asked for more than the image, both converted to int.
        {"empty range paints nothing", 40, 40, 10, 0},
        {"past the range shows the whole image", 0, 100, INT_MAX, 200},
        {"negative value paints nothing", 0, 100, -5, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgressBar bar(nullptr);
        bar.resize(5, 5);
        bar.setImage(path);
        // setImage replaces the 5x5 size with the image's 200x10, and sizeHint reports the same.
        EXPECT_EQ(bar.size(), QSize(200, 10));
        EXPECT_EQ(bar.sizeHint(), QSize(200, 10));
        bar.minimum = c.min;
        bar.maximum = c.max;
        bar.value = c.value;
        EXPECT_EQ(bar.shownWidth(), c.shown);
        // Each shown column is 10 green pixels tall, so the painted green count equals shown * 10.
        EXPECT_EQ(Count(Painted(&bar), Qt::green), c.shown * 10);
    }
    ProgressBar missing(nullptr);
    missing.resize(50, 50);
    missing.setImage(QStringLiteral(":/no/such.png"));
    // Unlike Label, a ProgressBar whose image fails to load becomes 0x0.
    EXPECT_EQ(missing.size(), QSize(0, 0));
}
