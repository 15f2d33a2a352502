// The two grips of the capture-region frame show the region's width and
// height: their near-white digits are compared pixel for pixel with the
// same number drawn in the grip's own font, and differ from a number one
// higher and from the other side's.

#include "support/WindowTestSupport.h"
#include "ui/bar/CornerWindow.h"
#include "ui/bar/CornerWindowsContainer.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QColor kGreen(50, 230, 50);

// Where a grip's green band lies; the digits stand on it.
QRect Band(CornerWindow::Type type)
{
    return type == CornerWindow::TOP_MID ? QRect(1, 1, 48, 18) : QRect(1, 1, 18, 48);
}

// The digit pixels of the band: near-white on every channel.
QImage DigitMask(const QImage &picture, const QRect &band)
{
    QImage mask(band.size(), QImage::Format_Mono);
    mask.fill(0);
    for (int y = 0; y < band.height(); ++y)
        for (int x = 0; x < band.width(); ++x) {
            const QColor c = picture.pixelColor(band.x() + x, band.y() + y);
            if (c.red() >= 245 && c.green() >= 245 && c.blue() >= 245)
                mask.setPixel(x, y, 1);
        }
    return mask;
}

int Count(const QImage &mask)
{
    int n = 0;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            n += mask.pixelIndex(x, y);
    return n;
}

// The number as the grip of that type places it, on its green band.
QImage Drawn(const CornerWindow &grip, const QString &number)
{
    QImage img(grip.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(kGreen);
    QPainter p(&img);
    p.setFont(grip.font());
    p.setPen(QColor(250, 250, 250));
    if (grip.type() == CornerWindow::TOP_MID) {
        p.scale(1.2, 1.2);
        p.drawText(QRect(-4, -2, 50, 20), Qt::AlignCenter, number);
    } else {
        p.translate(-20, 35);
        p.rotate(-90);
        p.scale(1.2, 1.2);
        p.drawText(QRect(0, 0, 50, 50), Qt::AlignVCenter | Qt::AlignLeft, number);
    }
    return img;
}

class CornerGripDigitsTest : public WindowFixture
{
protected:
    CornerGripDigitsTest() : WindowFixture("bar") {}
};

TEST_F(CornerGripDigitsTest, GripsShowTheRegionsWidthAndHeightDigitForDigit)
{
    CornerWindowsContainer corners;
    CornerWindow widthGrip(CornerWindow::TOP_MID, &corners, nullptr);
    CornerWindow heightGrip(CornerWindow::LEFT_MID, &corners, nullptr);
    const struct Case
    {
        int width, height;
    } cases[] = {{160, 120}, {1234, 567}, {1920, 1080}, {640, 360}, {2561, 1439}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        corners.ApplyRegion(QRect(100, 100, c.width, c.height));
        const struct Grip
        {
            CornerWindow *window;
            int shown, other;
        } grips[] = {{&widthGrip, c.width, c.height}, {&heightGrip, c.height, c.width}};
        for (const Grip &g : grips) {
            SCOPED_TRACE(g.window->windowTitle().toStdString());
            const QRect band = Band(g.window->type());
            const QImage shown = DigitMask(Painted(g.window), band);
            const QImage same = DigitMask(Drawn(*g.window, QString::number(g.shown)), band);
            EXPECT_GT(Count(same), 8) << "no digits drawn";
            EXPECT_EQ(same, shown);
            EXPECT_NE(DigitMask(Drawn(*g.window, QString::number(g.shown + 1)), band), shown);
            EXPECT_NE(DigitMask(Drawn(*g.window, QString::number(g.other)), band), shown);
        }
    }
    Shot(&widthGrip, QStringLiteral("grip-width"));
    Shot(&heightGrip, QStringLiteral("grip-height"));
    corners.Clear();
}

} // namespace
