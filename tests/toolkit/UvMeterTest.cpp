// The level meter paints the grey bar, the lit part cut from the colour
// image (the dark one while muted) and the peak tick (its black form while
// muted), clamped to the bar, in both orientations.

#include "toolkit/UvMeter.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const QRgb kGrey = qRgb(40, 40, 40);
const QRgb kColour = qRgb(0, 200, 0);
const QRgb kDark = qRgb(90, 90, 90);
const QRgb kPeak = qRgb(255, 255, 255);
const QRgb kPeakBlack = qRgb(0, 0, 255);
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

QImage Solid(int w, int h, QRgb colour)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(colour);
    return img;
}

// A meter with plain-colour images: the bar 100 long and 11 (or 10) deep,
// a tick 3 long (odd, so its pulling inside shows).
struct Meter
{
    explicit Meter(bool vertical, bool withTick = true) : meter(nullptr)
    {
        QImage grey = vertical ? Solid(10, 100, kGrey) : Solid(100, 11, kGrey);
        QImage colour = vertical ? Solid(10, 100, kColour) : Solid(100, 11, kColour);
        QImage dark = vertical ? Solid(10, 100, kDark) : Solid(100, 11, kDark);
        QImage peak = vertical ? Solid(10, 3, kPeak) : Solid(3, 11, kPeak);
        QImage peakBlack = vertical ? Solid(10, 3, kPeakBlack) : Solid(3, 11, kPeakBlack);
        meter.SetStyle(vertical ? UvMeter::UV_STYLE_VERTICAL : UvMeter::UV_STYLE_HORIZONTAL);
        meter.SetImageGray(grey);
        meter.SetImageColor(colour);
        meter.SetImageDark(dark);
        if (withTick) {
            meter.SetImagePeek(peak);
            meter.SetImagePeekBlack(peakBlack);
        }
        meter.resize(vertical ? QSize(10, 100) : QSize(100, 11));
    }

    QImage Paint(QSize size = QSize())
    {
        if (size.isValid())
            meter.resize(size);
        QImage img(meter.size(), QImage::Format_ARGB32);
        img.fill(0);
        meter.render(&img, QPoint(), QRegion(), QWidget::DrawChildren); // no window background
        return img;
    }

    UvMeter meter;
};

// The colour at each place along the bar (column 0..99 or row 0..99).
std::vector<QRgb> Along(const QImage &img, bool vertical)
{
    std::vector<QRgb> out;
    for (int i = 0; i < 100; ++i)
        out.push_back(img.pixel(vertical ? 5 : i, vertical ? i : 5) | 0xFF000000u);
    return out;
}

// Expected: lit in [litFrom, litTo), the tick over [tick, tick + 3), grey elsewhere.
std::vector<QRgb> Expected(int litFrom, int litTo, QRgb lit, int tick, QRgb tickColour)
{
    std::vector<QRgb> out(100, kGrey);
    for (int i = litFrom; i < litTo; ++i)
        out[i] = lit;
    for (int i = tick; tick >= 0 && i < tick + 3; ++i)
        out[i] = tickColour;
    return out;
}

struct Case
{
    const char *name;
    double level;
    double peak;
    bool mute;
    int litFrom;
    int litTo;
    int tick; // -1: none
};

// Paints the case's level, peak and mute and compares along the bar.
void Check(const Case &c, bool vertical)
{
    SCOPED_TRACE(c.name);
    Meter m(vertical);
    m.meter.SetVolume(c.level);
    m.meter.SetVolumeMaxTick(c.peak);
    m.meter.SetMute(c.mute);
    EXPECT_EQ(Along(m.Paint(), vertical),
              Expected(c.litFrom, c.litTo, c.mute ? kDark : kColour, c.tick, c.mute ? kPeakBlack : kPeak));
}

} // namespace

TEST(UvMeter, HorizontalLightsColumnsFromTheLeftAndClampsTheTick)
{
    // Scale -42..12 dB over 100 columns: 0.54 dB a column.
    const Case cases[] = {
        {"initial values: nothing lit, tick at 0", -99, -99, false, 0, 0, 0},
        {"-15 dB lights 50 columns", -15, -99, false, 0, 50, 0},
        {"the top of the scale lights all", 12, -99, false, 0, 100, 0},
        {"above the scale lights all", 40, -99, false, 0, 100, 0},
        {"the bottom of the scale lights none", -42, -99, false, 0, 0, 0},
        {"far below lights none", -1e300, -99, false, 0, 0, 0},
        {"far above lights all", 1e300, -99, false, 0, 100, 0},
        {"an infinite level lights all", kInf, -99, false, 0, 100, 0},
        {"a level that is no number lights none", kNaN, -99, false, 0, 0, 0},
        {"a tick at 51.5 is drawn at the even 50", -99, -42 + 51.5 * 0.54, false, 0, 0, 50},
        {"a tick at 20 stays at 20", -99, -42 + 20.5 * 0.54, false, 0, 0, 20},
        {"a tick at the top is pulled inside", -99, 12, false, 0, 0, 97},
        {"a tick far above is pulled inside", -99, 1e300, false, 0, 0, 97},
        {"a tick that is no number sits at 0", -99, kNaN, false, 0, 0, 0},
        {"muted: dark part and black tick in place", -15, -42 + 51.5 * 0.54, true, 0, 50, 50},
    };
    for (const Case &c : cases)
        Check(c, false);
}

TEST(UvMeter, VerticalLightsRowsUpwardsButNeverTheBottomRow)
{
    // H = 100: the tick sits at 100 x (1 - r(peak)).
    const Case cases[] = {
        {"initial values: nothing lit, tick at the bottom", -99, -99, false, 0, 0, 97},
        {"the top of the scale lights rows 0 to 98", 12, 12, false, 0, 99, 0},
        {"far above lights rows 0 to 98", 1e300, 12, false, 0, 99, 0},
        {"-15 dB lights rows 49 to 98", -15, 12, false, 49, 99, 0},
        {"the bottom of the scale lights none", -42, 12, false, 0, 0, 0},
        {"far below lights none", -1e300, 12, false, 0, 0, 0},
        {"a tick at 51.5 is drawn at 50", -99, -42 + 48.5 * 0.54, false, 0, 0, 50},
        {"a tick at the bottom of the scale is pulled inside", -99, -42, false, 0, 0, 97},
        {"muted: dark part and black tick in place", -15, -42 + 48.5 * 0.54, true, 49, 99, 50},
    };
    for (const Case &c : cases)
        Check(c, true);
}

TEST(UvMeter, TheScaleEndsAreTheOwners)
{
    Meter m(false, false);
    m.meter.SetDbMin(-48);
    m.meter.SetDbMax(2);
    m.meter.SetVolume(-23); // the middle of -48..2
    EXPECT_EQ(Along(m.Paint(), false), Expected(0, 50, kColour, -1, 0));
}

TEST(UvMeter, WithoutATickImageNoTickIsDrawn)
{
    Meter m(false, false);
    m.meter.SetVolumeMaxTick(0);
    EXPECT_EQ(Along(m.Paint(), false), Expected(0, 0, kColour, -1, 0));
}

TEST(UvMeter, NothingIsDrawnOutsideTheImagesNorIntoAWidgetOfNoSize)
{
    Meter m(false);
    m.meter.SetVolume(1e300);
    m.meter.SetVolumeMaxTick(1e300);
    // A widget larger than its images: the rest stays clear.
    const QImage big = m.Paint(QSize(120, 20));
    for (int y = 0; y < big.height(); ++y) {
        for (int x = 0; x < big.width(); ++x) {
            if (x >= 100 || y >= 11) {
                ASSERT_EQ(qAlpha(big.pixel(x, y)), 0) << x << "," << y;
            }
        }
    }

    // Zero width or height: the meter paints nothing at all.
    for (QSize size : {QSize(0, 11), QSize(100, 0)}) {
        m.meter.resize(size);
        QImage target(100, 11, QImage::Format_ARGB32);
        target.fill(0);
        m.meter.render(&target, QPoint(), QRegion(0, 0, 100, 11), QWidget::DrawChildren);
        EXPECT_EQ(target, Solid(100, 11, 0)) << size.width() << "x" << size.height();
    }
}
