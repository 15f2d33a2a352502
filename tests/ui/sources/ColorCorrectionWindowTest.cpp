// The colour correction window on its own, with an observer that records
// every report: its face and layout, values turned into slider positions
// and readouts, the reports of construction, real drags near the snap
// values, the box greying the controls, Escape, the close cross and the
// paint rule.

#include "ui/sources/ColorCorrectionWindow.h"

#include "ColorCorrectionTestSupport.h"
#include "support/WindowTestSupport.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/Label.h"
#include "toolkit/Slider.h"

#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Slider positions for the shift are whole degrees, so an expected report is position times
// kPi/180, e.g. 28 gives 28 * kPi / 180, about 0.4887.
const double kPi = 3.14159265358979323846;

// Which report: the box or one of the four sliders.
enum What { Enabled, General, Luma, Chroma, Shift };

// One observer callback as recorded: which control spoke and its value, with the box's bool stored
// as 1.0 or 0.0 so all five callbacks share one shape.
struct Report
{
    What what;
    double value;
    // Exact comparison of the double; the vector comparisons that use it expect values such as 500
    // / 512.0 or 1.0, which the window reports exactly, while the other checks in this file use
    // EXPECT_NEAR.
    bool operator==(const Report &o) const { return what == o.what && value == o.value; }
};

// gtest uses this printer in failure messages; names is indexed by the enum, so its order must
// follow What.
std::ostream &operator<<(std::ostream &out, const Report &r)
{
    static const char *const names[] = {"enabled", "general", "luma", "chroma", "shift"};
    return out << names[r.what] << " " << r.value;
}

// Appends every callback to got in arrival order, so a test can check both which reports came and
// in what order; tests clear got before the action they check.
class Reports : public ColorCorrectionWindow::IObserver
{
public:
    void OnEnabledChanged(bool on) override { got.push_back({Enabled, on ? 1.0 : 0.0}); }
    void OnGeneralFactorChanged(double v) override { got.push_back({General, v}); }
    void OnLumaFactorChanged(double v) override { got.push_back({Luma, v}); }
    void OnChromaFactorChanged(double v) override { got.push_back({Chroma, v}); }
    void OnChromaAngleShiftChanged(double v) override { got.push_back({Shift, v}); }
    std::vector<Report> got;
};

// The brightest grey level a widget paints over black.
int Brightest(QWidget *w)
{
    // Rendering over black makes unpainted, transparent pixels read as grey 0, so only what the
    // widget paints raises the maximum: white text gives 255, the disabled readout colour gives at
    // most 128.
    QImage img(w->size(), QImage::Format_RGB32);
    img.fill(Qt::black);
    w->render(&img);
    int most = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            most = std::max(most, qGray(img.pixel(x, y)));
    return most;
}

class ColorCorrectionWindowTest : public WindowFixture
{
protected:
    ColorCorrectionWindowTest() : WindowFixture("sources") {}

    // Both lookups index by What; slot 0 belongs to Enabled, which has no slider or readout, so it
    // holds null and Enabled must not be passed.
    Slider *SliderOf(ColorCorrectionWindow &w, What what)
    {
        Slider *const sliders[] = {nullptr, w.m_sliderGeneralFactor, w.m_sliderLumaFactor, w.m_sliderChromaFactor,
                                   w.m_sliderChromaAngleShift};
        return sliders[what];
    }
    Label *ReadoutOf(ColorCorrectionWindow &w, What what)
    {
        Label *const labels[] = {nullptr, w.m_labelGeneralFactor, w.m_labelLumaFactor, w.m_labelChromaFactor,
                                 w.m_labelChromaAngleShift};
        return labels[what];
    }
    // One recorder per test, handed to every window a test builds unless the test makes its own.
    Reports reports;
};

} // namespace

TEST_F(ColorCorrectionWindowTest, FaceAndLayout)
{
    // Built with the box cleared and every value neutral, so each slider sits at its middle or
    // zero.
    ColorCorrectionWindow w(&reports, false, 1.0, 1.0, 1.0, 0.0, nullptr);
    EXPECT_EQ(QSize(335, 386), w.size());
    EXPECT_EQ(QSize(335, 386), w.sizeHint());
    EXPECT_EQ(QStringLiteral("Tolvane Quillon - Color Correction"), w.windowTitle());
    EXPECT_TRUE(w.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w.hasMouseTracking());
    EXPECT_EQ(QRect(25, 0, 285, 60), w.captionRect());
    // The window is expected centred on the screen's available area; one pixel of slack covers the
    // halving of odd sizes.
    const QRect area = w.screen()->availableGeometry();
    EXPECT_NEAR(area.center().x(), w.geometry().center().x(), 1);
    EXPECT_NEAR(area.center().y(), w.geometry().center().y(), 1);

    // Factor sliders span 0 to 1024 with 1.0 at 512, one step being 1/512; the shift slider spans
    // -180 to 180 degrees with 0 at 0, and its readout is 4 pixels narrower.
    struct Column
    {
        What what;
        QRect slider, readout;
        int minimum, maximum, position;
        const char *readoutText;
    } const columns[] = {
        {General, {51, 95, 42, 222}, {53, 83, 32, 12}, 0, 1024, 512, "1.0000"},
        {Luma, {115, 95, 42, 222}, {117, 83, 32, 12}, 0, 1024, 512, "1.0000"},
        {Chroma, {179, 95, 42, 222}, {181, 83, 32, 12}, 0, 1024, 512, "1.0000"},
        {Shift, {243, 95, 42, 222}, {245, 83, 28, 12}, -180, 180, 0, "0"},
    };
    for (const Column &c : columns) {
        SCOPED_TRACE(c.what);
        Slider *s = SliderOf(w, c.what);
        EXPECT_EQ(Qt::Vertical, s->orientation());
        EXPECT_EQ(c.slider, s->geometry());
        EXPECT_EQ(c.minimum, s->minimum());
        EXPECT_EQ(c.maximum, s->maximum());
        EXPECT_EQ(c.position, s->value());
        Label *l = ReadoutOf(w, c.what);
        EXPECT_EQ(c.readout, l->geometry());
        EXPECT_EQ(QString::fromLatin1(c.readoutText), l->text());
        EXPECT_EQ(Qt::AlignRight | Qt::AlignTop, l->alignment());
        EXPECT_EQ(9, l->font().pixelSize());
        EXPECT_EQ(QColor(Qt::white), l->palette().color(QPalette::Active, QPalette::WindowText));
        EXPECT_EQ(QColor(128, 128, 128), l->palette().color(QPalette::Disabled, QPalette::WindowText));
    }
    EXPECT_EQ(QPoint(51, 333), w.m_checkEnabled->pos());
    EXPECT_FALSE(w.m_checkEnabled->isChecked());
    EXPECT_EQ(QPoint(281, 35), w.buttonClosePos());
    EXPECT_EQ(QRect(281, 35, 18, 19), w.m_btnClose->geometry());

    // The title and the four captions are painted into the face once: each
    // caption's rectangle holds white text with black one row below.
    const QImage face = w.m_background.toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage bare = QImage(QStringLiteral(":/res/transp/ColorCorrectionWnd/ColorCorrectionDlg.png"))
                            .convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(bare.size(), face.size());
    // Counts pixels of r, both edges included, that differ from the bare image and whose grey lies
    // within minGrey to maxGrey; r must stay inside both images.
    const auto changed = [&](const QRect &r, int minGrey, int maxGrey) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (face.pixel(x, y) != bare.pixel(x, y) && qGray(face.pixel(x, y)) >= minGrey &&
                    qGray(face.pixel(x, y)) <= maxGrey)
                    ++n;
        return n;
    };
    EXPECT_GT(changed(QRect(32, 34, 150, 20), 200, 255), 20) << "the title";
    EXPECT_EQ(0, changed(QRect(0, 0, 32, 34), 0, 255)) << "nothing left of and above the title";
    // The four caption columns: white text in the rectangle from row 63, and dark pixels in the
    // same rectangle moved one row down show the shadow.
    for (int left : {30, 94, 160, 222}) {
        SCOPED_TRACE(left);
        EXPECT_GT(changed(QRect(left, 63, 80, 16), 200, 255), 10) << "white caption";
        EXPECT_GT(changed(QRect(left, 64, 80, 16), 0, 40), 5) << "its black shadow";
    }
    // From row 81 to the bottom the face equals the bare image, so the sliders, readouts and box
    // draw themselves rather than being baked in.
    EXPECT_EQ(0, changed(QRect(0, 81, 335, 305), 0, 255)) << "nothing painted in below the captions";
}

// Values set by the program: the slider position (a factor rounded to the
// 1/512 grid and clamped, a shift cut toward zero and clamped), the readout
// and what the observer hears, on a window built with neutral values.
TEST_F(ColorCorrectionWindowTest, ValuesBecomePositionsAndReadouts)
{
    struct Case
    {
        const char *name;
        What what;
        double value;
        int position;
        const char *readout;
        std::vector<Report> heard;
    };
    // Worked cases: 1.3 * 512 = 665.6 rounds to 666, shown as 666/512 = 1.30078, "1.3008"; 1.0005
    // * 512 = 512.256 lands on the current 512, so nothing is reported and the given text stays;
    // 0.5 radians is 28.6 degrees, cut to 28; 0.017 radians is 0.97 degrees, cut to 0, no change.
    const Case cases[] = {
        {"neutral factor", General, 1.0, 512, "1.0000", {}},
        {"top of the range", General, 2.0, 1024, "2.0000", {{General, 2.0}}},
        {"bottom of the range", Luma, 0.0, 0, "0.0000", {{Luma, 0.0}}},
        {"above the range: clamped", Chroma, 2.5, 1024, "2.0000", {{Chroma, 2.0}}},
        {"off the grid: rounded", General, 1.3, 666, "1.3008", {{General, 666 / 512.0}}},
        {"half a step below the grid point rounds up", Luma, 665.5 / 512, 666, "1.3008", {{Luma, 666 / 512.0}}},
        {"on the same position: the given value stays shown", Chroma, 1.0005, 512, "1.0005", {}},
        // A hand-edited settings file: past the integer range when scaled.
        {"far above the range", General, 1e30, 1024, "2.0000", {{General, 2.0}}},
        {"below the range", Luma, -3.0, 0, "0.0000", {{Luma, 0.0}}},
        {"positive shift cut toward zero", Shift, 0.5, 28, "28", {{Shift, 28 * kPi / 180}}},
        {"negative shift cut toward zero", Shift, -0.5, -28, "-28", {{Shift, -28 * kPi / 180}}},
        {"a shift of less than a degree", Shift, 0.017, 0, "0", {}},
        {"a shift past half a turn: clamped", Shift, 10.0, 180, "180", {{Shift, kPi}}},
        {"a shift far below: clamped", Shift, -1e300, -180, "-180", {{Shift, -kPi}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Reports heard;
        // Built enabled, which itself reports the box, so the next line drops that report and only
        // the setter's reports remain.
        ColorCorrectionWindow w(&heard, true, 1.0, 1.0, 1.0, 0.0, nullptr);
        heard.got.clear();
        switch (c.what) {
        case General: w.SetGeneralFactor(c.value); break;
        case Luma: w.SetLumaFactor(c.value); break;
        case Chroma: w.SetChromaFactor(c.value); break;
        case Shift: w.SetChromaAngleShift(c.value); break;
        case Enabled: break;
        }
        EXPECT_EQ(c.position, SliderOf(w, c.what)->value());
        EXPECT_EQ(QString::fromLatin1(c.readout), ReadoutOf(w, c.what)->text());
        // ASSERT rather than EXPECT so the loop below never reads past the shorter vector.
        ASSERT_EQ(c.heard.size(), heard.got.size());
        for (size_t i = 0; i < c.heard.size(); ++i) {
            EXPECT_EQ(c.heard[i].what, heard.got[i].what);
            EXPECT_NEAR(c.heard[i].value, heard.got[i].value, 1e-12);
        }
        // Slot 0 fills the Enabled index. The getters return position times step, not the value
        // given: in the 1.0005 case the readout shows 1.0005 while the getter gives 1.0.
        const double got[] = {0, w.GetGeneralFactor(), w.GetLumaFactor(), w.GetChromaFactor(), w.GetChromaAngleShift()};
        const double step = c.what == Shift ? kPi / 180 : 1 / 512.0;
        EXPECT_NEAR(c.position * step, got[c.what], 1e-12);
    }
}

// What construction reports: only what differs from the initial state,
// as the window can show it.
TEST_F(ColorCorrectionWindowTest, ConstructionReportsOnlyChanges)
{
    struct Case
    {
        const char *name;
        bool enabled;
        double general, luma, chroma, shift;
        std::vector<Report> heard;
    };
    // Reports come in the order box, general, luma, chroma, shift; values are reported as clamped
    // (2.5 becomes 2.0, -0.5 radians becomes -28 degrees); 1.0009 * 512 = 512.46 rounds back to
    // 512, so it reports nothing.
    const Case cases[] = {
        {"disabled and neutral: nothing", false, 1.0, 1.0, 1.0, 0.0, {}},
        {"enabled", true, 1.0, 1.0, 1.0, 0.0, {{Enabled, 1.0}}},
        {"every value off centre, in order", true, 1.3, 0.5, 2.5, -0.5,
         {{Enabled, 1.0}, {General, 666 / 512.0}, {Luma, 0.5}, {Chroma, 2.0}, {Shift, -28 * kPi / 180}}},
        {"disabled, a value near the grid point", false, 1.0009, 1.0, 1.0, 0.0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Reports heard;
        ColorCorrectionWindow w(&heard, c.enabled, c.general, c.luma, c.chroma, c.shift, nullptr);
        ASSERT_EQ(c.heard.size(), heard.got.size());
        for (size_t i = 0; i < c.heard.size(); ++i) {
            EXPECT_EQ(c.heard[i].what, heard.got[i].what) << i;
            EXPECT_NEAR(c.heard[i].value, heard.got[i].value, 1e-12) << i;
        }
        EXPECT_EQ(c.enabled, w.GetEnabled());
        // The box's initial state decides whether the sliders accept input.
        EXPECT_EQ(c.enabled, w.m_sliderGeneralFactor->isEnabled());
    }
}

// Real drags: the handle pressed with the mouse and moved a few pixels
// snaps within the snap distance and stays beyond it; positions reached
// while it is held snap the same way; a position the program sets while
// nothing is held is never snapped.
TEST_F(ColorCorrectionWindowTest, DraggedHandlesSnapNearTheMiddle)
{
    // Shown and exposed so mouse events land on real slider geometry.
    ColorCorrectionWindow w(&reports, true, 1.0, 1.0, 1.0, 0.0, nullptr);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    // A case moves the handle by pixels or, with pixels 0, sets a position while held; it snaps
    // when nearer to snap than distance: 495 is 17 from 512 and snaps, 492 is 20 away and stays.
    struct Case
    {
        const char *name;
        What what;
        int pixels;   // down is positive
        int exact;    // or a position set while held (pixels 0)
        bool snapped;
        int snap, distance;
    };
    const Case cases[] = {
        {"video level, 3 pixels down", General, 3, 0, true, 512, 20},
        {"video level, 3 pixels up", General, -3, 0, true, 512, 20},
        {"video level, 6 pixels down", General, 6, 0, false, 512, 20},
        {"luma level, 8 pixels up", Luma, -8, 0, false, 512, 20},
        {"video level held at 495 (17 away)", General, 0, 495, true, 512, 20},
        {"video level held at 493 (19 away)", General, 0, 493, true, 512, 20},
        {"video level held at 492 (20 away)", General, 0, 492, false, 512, 20},
        {"chroma level held at 532 (20 away)", Chroma, 0, 532, false, 512, 20},
        {"chroma shift, 2 pixels down", Shift, 2, 0, true, 0, 6},
        {"chroma shift, 5 pixels down", Shift, 5, 0, false, 0, 6},
        {"chroma shift held at 5", Shift, 0, 5, true, 0, 6},
        {"chroma shift held at -6", Shift, 0, -6, false, 0, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Slider *s = SliderOf(w, c.what);
        // Each case starts from the snap value; a position set by the program is not snapped, so
        // it sits there exactly.
        s->setValue(c.snap);
        reports.got.clear();
        const QPoint grip = colortest::HandleRect(s).center();
        // Pressing at the handle's centre grabs the handle, which isSliderDown confirms before any
        // move.
        QTest::mousePress(s, Qt::LeftButton, {}, grip);
        ASSERT_TRUE(s->isSliderDown());
        if (c.pixels != 0)
            QTest::mouseMove(s, grip + QPoint(0, c.pixels));
        else
            s->setSliderPosition(c.exact);
        // held is read before release so the next check can show release changes nothing.
        const int held = s->value();
        QTest::mouseRelease(s, Qt::LeftButton, {}, grip + QPoint(0, c.pixels));
        EXPECT_EQ(held, s->value()) << "releasing moves nothing";
        if (c.snapped) {
            EXPECT_EQ(c.snap, held);
        } else {
            // For pixel moves the exact position depends on the slider's pixels per step, so only
            // the distance from the snap point is checked.
            EXPECT_GE(std::abs(held - c.snap), c.distance);
            if (c.pixels == 0) {
                EXPECT_EQ(c.exact, held);
            }
        }
        ASSERT_FALSE(reports.got.empty()) << "the move was reported";
        const double step = c.what == Shift ? kPi / 180 : 1 / 512.0;
        EXPECT_EQ(c.what, reports.got.back().what);
        // The last report, not every intermediate one, must match where the handle stays.
        EXPECT_NEAR(held * step, reports.got.back().value, 1e-12) << "the observer hears where it stays";
        // Readouts show whole degrees for the shift and four decimals for factors, e.g. 666
        // becomes "1.3008".
        const QString readout = c.what == Shift ? QString::number(held) : QString::number(held / 512.0, 'f', 4);
        EXPECT_EQ(readout, ReadoutOf(w, c.what)->text());
    }

    // Not held: the program's position stays.
    reports.got.clear();
    // 500 is 12 from 512, inside the snap distance of 20, yet stays because nothing holds the
    // handle.
    w.m_sliderGeneralFactor->setValue(500);
    EXPECT_EQ(500, w.m_sliderGeneralFactor->value());
    EXPECT_EQ((std::vector<Report>{{General, 500 / 512.0}}), reports.got);
    Shot(&w, QStringLiteral("color-correction-dragged"));
}

// The box, clicked: cleared it greys and freezes the four sliders and the
// four readouts (they keep their positions), ticked it brings them back;
// the box itself stays usable. Each click is reported.
TEST_F(ColorCorrectionWindowTest, ClearingTheBoxGreysTheEightControls)
{
    // 1.5 * 512 = 768 and 0.5 radians cut to 28 degrees, the positions the clicks must keep.
    ColorCorrectionWindow w(&reports, true, 1.5, 0.75, 0.25, 0.5, nullptr);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    Shot(&w, QStringLiteral("color-correction-enabled"));
    EXPECT_GE(Brightest(w.m_labelGeneralFactor), 200) << "white readouts";
    // A pixel two below the handle's centre is sampled while enabled so its colour can be compared
    // once the slider is disabled.
    const QPoint grip = colortest::HandleRect(w.m_sliderLumaFactor).center() + QPoint(0, 2);
    const QRgb handleOn = w.m_sliderLumaFactor->grab().toImage().pixel(grip);

    QWidget *const controls[] = {w.m_sliderGeneralFactor, w.m_sliderLumaFactor,  w.m_sliderChromaFactor,
                                 w.m_sliderChromaAngleShift, w.m_labelGeneralFactor, w.m_labelLumaFactor,
                                 w.m_labelChromaFactor,      w.m_labelChromaAngleShift};
    struct Step
    {
        const char *name;
        bool on;
    } const steps[] = {{"cleared", false}, {"ticked", true}, {"cleared again", false}};
    // Three clicks in a row, starting from ticked: each flips the box, and got is cleared first so
    // only that click's report remains.
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        reports.got.clear();
        colortest::ClickBox(w.m_checkEnabled);
        EXPECT_EQ(step.on, w.GetEnabled());
        EXPECT_EQ((std::vector<Report>{{Enabled, step.on ? 1.0 : 0.0}}), reports.got);
        // Readouts are disabled along with the sliders, which gives them the grey disabled palette
        // colour checked earlier.
        for (QWidget *c : controls)
            EXPECT_EQ(step.on, c->isEnabled()) << c->metaObject()->className();
        EXPECT_TRUE(w.m_checkEnabled->isEnabled());
        EXPECT_EQ(768, w.m_sliderGeneralFactor->value()) << "positions kept";
        EXPECT_EQ(28, w.m_sliderChromaAngleShift->value());
    }
    // The last step left the box cleared, so the readout paints in grey, at most 128.
    EXPECT_LE(Brightest(w.m_labelGeneralFactor), 128) << "grey readouts";
    EXPECT_NE(handleOn, w.m_sliderLumaFactor->grab().toImage().pixel(grip)) << "the disabled handle";
    Shot(&w, QStringLiteral("color-correction-disabled"));
}

TEST_F(ColorCorrectionWindowTest, EscapeDoesNothingAndTheCrossHides)
{
    ColorCorrectionWindow w(&reports, false, 1.0, 1.0, 1.0, 0.0, nullptr);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Escape is tried on the window and on a focused slider; neither hides the window nor sends a
    // report.
    QTest::keyClick(&w, Qt::Key_Escape);
    QTest::keyClick(w.m_sliderLumaFactor, Qt::Key_Escape);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(reports.got.empty());

    // The cross hides the window without destroying it or reporting, so showing it again brings
    // back the same state, 512 for neutral luma.
    w.m_btnClose->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(reports.got.empty());
    w.show();
    EXPECT_EQ(512, w.m_sliderLumaFactor->value()) << "the same window, as it was";
}

// A paint request of exactly 10 x 18 pixels paints nothing; any other
// copies that part of the face.
TEST_F(ColorCorrectionWindowTest, PaintRequestsOfTenByEighteenAreIgnored)
{
    ColorCorrectionWindow w(&reports, false, 1.0, 1.0, 1.0, 0.0, nullptr);
    // Converted to premultiplied ARGB, the format the pixels below are compared in.
    const QImage face = w.m_background.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    struct Case
    {
        QRect rect;
        bool painted;
    } const cases[] = {
        {{30, 30, 10, 18}, false},
        {{30, 30, 10, 17}, true},
        {{30, 30, 11, 18}, true},
        {{30, 30, 18, 10}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.width() << "x" << c.rect.height());
        // Painted and AllTransparent come from the window test support; an unpainted request
        // leaves every pixel transparent.
        const QImage img = Painted(&w, QRegion(c.rect), {});
        EXPECT_EQ(!c.painted, AllTransparent(img));
        if (c.painted) {
            // The painted case copies the face, checked at the request's top-left pixel.
            EXPECT_EQ(face.pixel(c.rect.topLeft()), img.pixel(c.rect.topLeft()));
        }
    }
}
