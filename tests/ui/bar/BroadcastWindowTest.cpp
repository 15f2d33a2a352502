// The control bar window: its place and controls after construction and
// after correctedControlsGeometry, MIXER or the audio button by width, the
// readout formats, fonts and colours, the mode buttons, the paint layout
// with the preview shown and hidden, the paint rules, the repaint after a
// restore, and its artwork. Screenshots of the bar and of the separate
// preview go to build/screenshots/bar/.

#include "ui/bar/BroadcastWindow.h"

#include "support/PaintCounting.h"
#include "support/WindowTestSupport.h"
#include "toolkit/Button.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/Label.h"
#include "toolkit/PreviewWindow.h"
#include "tools/Fonts.h"
#include "tools/TextStyle.h"
#include "ui/bar/BroadcastDialogCommander.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace {

// One screen whose work area ends 40 pixels above its bottom edge.
void OneScreen(int width, int height = 900)
{
    // The lambda captures the sizes by value, so the screen source stays valid after OneScreen
    // returns. With the default 900 height the work area spans rows 0 to 859, which puts the
    // 96-high bar at y 764 in the construction test.
    DesktopHandler::SetScreenSource([width, height] {
        DesktopHandler::ScreenList list;
        list.screens.push_back({QRect(0, 0, width, height - 40), QRect(0, 0, width, height)});
        return list;
    });
}

// Each test builds its bar through Make; TearDown destroys the bar before clearing the screen
// source with an empty function.
class BroadcastWindowTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        m_bar.reset();
        DesktopHandler::SetScreenSource({});
    }

    BroadcastWindow &Make(int screenWidth)
    {
        // The screen source has to be set before construction, since the constructor places the
        // bar from the work area. Assigning to m_bar destroys the previous bar, so a loop gets a
        // fresh bar per case.
        OneScreen(screenWidth);
        m_bar = std::make_unique<BroadcastWindow>(nullptr);
        return *m_bar;
    }

    std::unique_ptr<BroadcastWindow> m_bar;
};

// x of each right-hand button, MINIMIZE first.
std::vector<int> RightGroupX(const BroadcastWindow &w)
{
    // The order is MINIMIZE and then leftward, matching the distances passed to Offsets.
    return {w.m_btnMinimize->x(), w.m_btnZoomIn->x(), w.m_btnZoomOut->x(), w.m_btn3DMix->x(),
            w.m_btn2DMix->x(),    w.m_btnScreen->x(), w.m_btnCamera->x()};
}

std::vector<int> Offsets(int width, std::vector<int> fromRight)
{
    // Turns distances from the right edge into x positions: for width 1440 a distance of 104 gives
    // 1336.
    for (int &x : fromRight)
        x = width - x;
    return fromRight;
}

bool Near(QRgb a, QRgb b, int tolerance = 2)
{
    // Compares every channel, alpha included, with a small default tolerance for the rounding of
    // scaled or blended pixels.
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

// Places the left-hand controls as the controller does while live.
void AlignLikeTheController(BroadcastWindow &w, bool previewInBar)
{
    // 112 is the width of the preview in the bar, so without it every left-hand control moves 112
    // pixels left; STOP goes from 338 to 226.
    const int d = previewInBar ? 0 : 112;
    w.m_lblTime->setGeometry(148 - d, 16, 130, 20);
    w.m_lblFps->setGeometry(163 - d, 48, 83, 20);
    w.m_lblBandwidth->setGeometry(230 - d, 48, 83, 20);
    w.m_lblCpu->setGeometry(310 - d, 48, 83, 20);
    w.m_lblStatus->move(135 - d, 67);
    w.m_btnStop->move(338 - d, 9);
    w.m_btnMixer->move(425 - d, 9);
    // The preview is given its visibility and its in-bar geometry before showPreview switches the
    // window's own layout.
    w.m_preview->setVisible(previewInBar);
    if (previewInBar)
        w.m_preview->setGeometry(5, 18, 112, 63); // a 16:9 output
    w.showPreview(previewInBar);
}

// What the window itself paints for a request of the rectangle (children
// left out), over transparency.
QImage WindowPaint(QWidget &w, const QRect &request)
{
    // The image starts fully transparent and render is given only the request region and no flags,
    // which leaves out the children and the window background, so anything outside the request
    // stays 0 and any other pixel comes from the window's own paint.
    QImage out(w.size(), QImage::Format_ARGB32);
    out.fill(0);
    w.render(&out, request.topLeft(), QRegion(request), {});
    return out;
}

} // namespace

TEST_F(BroadcastWindowTest, ConstructionPlacesTheBarAndItsControls)
{
    BroadcastWindow &w = Make(1440);
    // 859 is the last row of the 860-high work area on the 900-high screen; the 96-high bar ends
    // on it.
    EXPECT_EQ(w.geometry(), QRect(0, 859 - 95, 1440, 96)) << "full width, on the work area's bottom edge";
    EXPECT_EQ(w.windowFlags() & ~Qt::WindowType_Mask, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w.isWindow());
    EXPECT_TRUE(w.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Quillon Control Bar"));
    EXPECT_EQ(w.windowIconText(), QStringLiteral("Quillon Control Bar"));
    EXPECT_FALSE(w.windowIcon().isNull());
    EXPECT_EQ(w.sizeHint(), w.size());
    EXPECT_TRUE(w.m_previewShown);
    EXPECT_EQ(w.m_preview->parentWidget(), &w);
    EXPECT_EQ(w.m_preview->geometry(), QRect(5, 5, 112, 88));
    EXPECT_EQ(w.m_lblTime->geometry(), QRect(148, 16, 130, 20));

    struct Case { const char *name; Button *button; QRect geometry; };
    const Case cases[] = {
        {"STOP", w.m_btnStop, {338, 9, 84, 77}},          {"MIXER", w.m_btnMixer, {422, 10, 84, 77}},
        {"audio", w.m_btnAudio, {300, 16, 24, 19}},        {"MINIMIZE", w.m_btnMinimize, {1440 - 114, 10, 84, 77}},
        {"ZOOM IN", w.m_btnZoomIn, {1440 - 208, 10, 84, 77}}, {"ZOOM OUT", w.m_btnZoomOut, {1440 - 292, 10, 84, 77}},
        {"3D MIX", w.m_btn3DMix, {1440 - 386, 10, 84, 77}}, {"2D MIX", w.m_btn2DMix, {1440 - 470, 10, 84, 77}},
        {"SCREEN", w.m_btnScreen, {1440 - 554, 10, 84, 77}}, {"CAMERA", w.m_btnCamera, {1440 - 638, 10, 84, 77}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.button->geometry(), c.geometry);
        EXPECT_EQ(c.button->parentWidget(), &w);
    }

    // The right-hand group moves from 30 to 20 pixels inside the right edge.
    EXPECT_EQ(RightGroupX(w), Offsets(1440, {114, 208, 292, 386, 470, 554, 638}));
    // correctedControlsGeometry re-places the right-hand group; MINIMIZE moves from 1326 to 1336.
    w.correctedControlsGeometry();
    EXPECT_EQ(RightGroupX(w), Offsets(1440, {104, 198, 282, 376, 460, 544, 628}));
    // A resize on its own moves nothing; once the group is re-placed, the same distances apply to
    // the new width, which puts MINIMIZE at 996.
    w.resize(1100, 96);
    w.correctedControlsGeometry();
    EXPECT_EQ(RightGroupX(w), Offsets(1100, {104, 198, 282, 376, 460, 544, 628}));
    for (Button *b : {w.m_btnMinimize, w.m_btnZoomIn, w.m_btnZoomOut, static_cast<Button *>(w.m_btn3DMix),
                      static_cast<Button *>(w.m_btnCamera)})
        EXPECT_EQ(b->y(), 10);
}

// STOP was covered on narrow bars: by CAMERA on a 1024-wide screen, by
// ZOOM OUT below 704 pixels, by the audio button without the preview. A
// CPU load of 100 ran under STOP.
TEST_F(BroadcastWindowTest, StopStaysWholeAndClickableOnEveryWidth)
{
    // mixer: MIXER stands, not the audio button (from 1280 pixels on).
    struct Case { const char *name; int width; bool preview; bool camera; bool usualPlaces; bool mixer; };
    // In each case a fresh bar gets the controller's layout and the camera choice and is shown.
    // The test checks that STOP keeps its place and takes clicks, that no two visible buttons
    // overlap, where the right-hand group sits, which of MIXER and the audio button stands, and
    // that the widest figures fit.
    const Case cases[] = {
        {"1920, camera", 1920, true, true, true, true},
        {"1280, camera", 1280, true, true, true, true},
        {"1280, camera, no preview", 1280, false, true, true, true},
        {"1100, camera", 1100, true, true, true, false},
        {"1279, camera", 1279, true, true, true, false},
        {"1279, camera, no preview", 1279, false, true, true, false},
        {"1024, camera", 1024, true, true, false, false},
        {"1024, camera, no preview", 1024, false, true, true, false},
        {"1024, no camera", 1024, true, false, true, false},
        {"1000, camera", 1000, true, true, false, false},
        {"800, camera", 800, true, true, false, false},
        {"640, no camera", 640, true, false, false, false},
        {"480, no camera, no preview", 480, false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BroadcastWindow &w = Make(c.width);
        // As the controller starts a broadcast: the left side first, then
        // the mode buttons by camera, then the right-hand group.
        const int dx = c.preview ? 0 : -112;
        // dx shifts STOP's expected place by the preview's width when the preview is hidden.
        AlignLikeTheController(w, c.preview);
        for (Button *b : {static_cast<Button *>(w.m_btnCamera), static_cast<Button *>(w.m_btn2DMix),
                          static_cast<Button *>(w.m_btn3DMix), static_cast<Button *>(w.m_btnScreen)})
            b->setVisible(c.camera);
        w.correctedControlsGeometry();
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

        const QRect stop = w.m_btnStop->geometry();
        EXPECT_EQ(stop, QRect(338 + dx, 9, 84, 77)) << "STOP keeps its place";
        // Each corner is probed one pixel further inside, towards the centre, and the centre as it
        // is; for STOP at 338,9 the bottom-right probe is 420,84. A hit on a child of STOP counts
        // as STOP.
        for (const QPoint p : {stop.topLeft(), stop.topRight(), stop.bottomLeft(), stop.bottomRight(), stop.center()}) {
            const QPoint inside = p + QPoint(p.x() < stop.center().x() ? 1 : -1, p.y() < stop.center().y() ? 1 : -1);
            QWidget *hit = w.childAt(p == stop.center() ? p : inside);
            EXPECT_TRUE(hit == w.m_btnStop || (hit && w.m_btnStop->isAncestorOf(hit)))
                << "at " << inside.x() << "," << inside.y() << " lies " << (hit ? hit->metaObject()->className() : "nothing");
        }
        // Every button in sight lies whole inside the bar and on no other.
        std::vector<Button *> shown;
        // Only direct children that are visible and reach into the bar are counted; those must lie
        // wholly inside it and overlap no other.
        for (Button *b : w.findChildren<Button *>(QString(), Qt::FindDirectChildrenOnly))
            if (b->isVisible() && b->geometry().intersects(w.rect())) {
                EXPECT_TRUE(w.rect().contains(b->geometry())) << b->x();
                shown.push_back(b);
            }
        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                    << shown[i]->x() << " and " << shown[j]->x();
        // The wider bars keep the usual places; MINIMIZE always stays.
        if (c.usualPlaces)
            EXPECT_EQ(RightGroupX(w), Offsets(c.width, {104, 198, 282, 376, 460, 544, 628}));
        else
            EXPECT_NE(RightGroupX(w), Offsets(c.width, {104, 198, 282, 376, 460, 544, 628}));
        EXPECT_TRUE(w.rect().contains(w.m_btnMinimize->geometry()));
        // From 1024 pixels on, ZOOM OUT and CAMERA, when visible, must lie wholly inside the bar.
        if (c.width >= 1024) {
            for (Button *b : {w.m_btnZoomOut, static_cast<Button *>(w.m_btnCamera)})
                EXPECT_TRUE(!b->isVisible() || w.rect().contains(b->geometry())) << "room for all seven";
        }
        EXPECT_EQ(w.m_btnMixer->isVisible(), c.mixer);
        EXPECT_EQ(w.m_btnAudio->isVisible(), !c.mixer);

        // Every figure whole at its widest: inside its readout and the bar,
        // and under no other control.
        w.setTime(10, 59, 59);
        // Along with the two-digit hours above, these are the widest values: a fraction with two
        // decimals, a five-digit bit rate, a three-digit load and the longest status caption.
        w.setFPS(29.97);
        w.setBandWidth(10000);
        w.setCPU(100);
        w.m_lblStatus->setImage(BroadcastDialogCommander::GenerateStatusImage(
            QStringLiteral("INTERNET TOO SLOW FOR QUALITY"), TextStyle::style_status_yellow,
            QImage(QStringLiteral(":/res/transp/Icon/status_warning.png"))));
        // What each readout draws; the readouts' own rectangles overlap,
        // their clear parts hiding nothing.
        std::map<QWidget *, QRect> drawn;
        // A text readout counts by the bounding rectangle of its text in its own font and
        // alignment, and the status label, which has only a picture, by its size hint at its
        // position. Both are moved into the bar's coordinates.
        for (Label *figure : {w.m_lblTime, w.m_lblFps, w.m_lblBandwidth, w.m_lblCpu, w.m_lblStatus}) {
            const QString text = figure->text();
            drawn[figure] = text.isEmpty() ? QRect(QPoint(), figure->sizeHint()).translated(figure->pos())
                                           : QFontMetrics(figure->font())
                                                 .boundingRect(figure->contentsRect(), int(figure->alignment()), text)
                                                 .translated(figure->pos());
        }
        for (const auto &[figure, rect] : drawn) {
            const QString text = static_cast<Label *>(figure)->text();
            SCOPED_TRACE(text.isEmpty() ? std::string("status picture") : text.toStdString());
            EXPECT_TRUE(figure->geometry().contains(rect)) << "beyond its readout";
            EXPECT_TRUE(w.rect().contains(rect)) << "beyond the bar";
            for (QWidget *other : w.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
                // Other readouts are tested by what they draw, not by their geometry, because the
                // readouts' rectangles overlap by design.
                const QRect covers = drawn.count(other) ? drawn[other] : other->geometry();
                if (other != figure && other->isVisible() && covers.intersects(rect))
                    ADD_FAILURE() << "under a " << other->metaObject()->className() << " at " << other->x() << ": "
                                  << rect.left() << "-" << rect.right();
            }
        }
    }
}

TEST_F(BroadcastWindowTest, MixerOrTheAudioButtonByWidth)
{
    // The width alone decides, whether or not MIXER would fit beside the
    // right-hand group.
    struct Case { const char *name; int width; bool camera; bool mixer; };
    // 1280 is the threshold: the last three cases stand on the audio side of it, even 1134 with
    // room to spare.
    const Case cases[] = {{"1280", 1280, true, true},      {"1279", 1279, true, false},
                          {"1279, no camera", 1279, false, false}, {"1920", 1920, true, true},
                          {"1134", 1134, true, false},     {"1024", 1024, true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BroadcastWindow &w = Make(c.width);
        for (Button *b : {static_cast<Button *>(w.m_btnCamera), static_cast<Button *>(w.m_btn2DMix),
                          static_cast<Button *>(w.m_btn3DMix), static_cast<Button *>(w.m_btnScreen)})
            b->setVisible(c.camera);
        w.correctedControlsGeometry();
        EXPECT_EQ(!w.m_btnMixer->isHidden(), c.mixer);
        EXPECT_EQ(!w.m_btnAudio->isHidden(), !c.mixer);
        // Resizing alone changes nothing; the next call does.
        w.resize(c.mixer ? 1279 : 1280, 96);
        EXPECT_EQ(!w.m_btnMixer->isHidden(), c.mixer);
        w.correctedControlsGeometry();
        EXPECT_EQ(!w.m_btnMixer->isHidden(), !c.mixer);
        EXPECT_EQ(!w.m_btnAudio->isHidden(), c.mixer);
    }
}

TEST_F(BroadcastWindowTest, ReadoutFormats)
{
    BroadcastWindow &w = Make(1440);
    // The starting time text has two-digit hours, unlike setTime(0, 0, 0) below, which gives
    // 0:00:00.
    EXPECT_EQ(w.m_lblTime->text(), QStringLiteral("00:00:00"));
    for (Label *readout : {w.m_lblFps, w.m_lblBandwidth, w.m_lblCpu})
        EXPECT_EQ(readout->text(), QStringLiteral("0"));
    EXPECT_TRUE(w.m_lblStatus->text().isEmpty());

    struct Case { const char *name; std::function<void()> set; Label *readout; const char *shown; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"fps 70.0", [&] { w.setFPS(70.0); }, w.m_lblFps, "70.00"},
        {"fps 70.01", [&] { w.setFPS(70.01); }, w.m_lblFps, "??"},
        {"fps not a number", [&] { w.setFPS(nan); }, w.m_lblFps, "??"},
        {"fps 29.97", [&] { w.setFPS(29.97); }, w.m_lblFps, "29.97"},
        {"fps 30", [&] { w.setFPS(30); }, w.m_lblFps, "30.00"},
        {"fps 0", [&] { w.setFPS(0); }, w.m_lblFps, "0.00"},
        {"bit rate 0", [&] { w.setBandWidth(0); }, w.m_lblBandwidth, "0"},
        {"bit rate 2500", [&] { w.setBandWidth(2500); }, w.m_lblBandwidth, "2500"},
        {"CPU 7", [&] { w.setCPU(7); }, w.m_lblCpu, "7"},
        {"CPU 100", [&] { w.setCPU(100); }, w.m_lblCpu, "100"},
        {"time 0:00:00", [&] { w.setTime(0, 0, 0); }, w.m_lblTime, "0:00:00"},
        {"time 1:05:09", [&] { w.setTime(1, 5, 9); }, w.m_lblTime, "1:05:09"},
        {"time 125:03:07", [&] { w.setTime(125, 3, 7); }, w.m_lblTime, "125:03:07"},
        {"time 10:59:59", [&] { w.setTime(10, 59, 59); }, w.m_lblTime, "10:59:59"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        EXPECT_EQ(c.readout->text(), QString::fromLatin1(c.shown));
    }
}

TEST_F(BroadcastWindowTest, FontsAndRedReadouts)
{
    BroadcastWindow &w = Make(1440);
    for (Button *b : {w.m_btnStop, w.m_btnMixer, static_cast<Button *>(w.m_btnCamera), static_cast<Button *>(w.m_btn2DMix),
                      static_cast<Button *>(w.m_btn3DMix), static_cast<Button *>(w.m_btnScreen), w.m_btnAudio,
                      w.m_btnZoomIn, w.m_btnZoomOut, w.m_btnMinimize}) {
        // The buttons are read through their font and color members, and all of them must share
        // the hint colour of STOP.
        EXPECT_EQ(b->font.family(), QStringLiteral("Arial"));
        EXPECT_EQ(b->font.pixelSize(), 12);
        EXPECT_EQ(b->font.weight(), QFont::Bold);
        EXPECT_TRUE(b->font.fixedPitch());
        EXPECT_EQ(b->color, w.m_btnStop->color) << "one hint colour";
    }
    // Regression: the hints were dark grey on the dark buttons. The face
    // behind them, the rows 58 to 72 of the 77, against the hint colour by
    // the usual contrast ratio of relative luminances.
    const auto luminance = [](QColor c) {
        // sRGB channels are linearised and weighted into relative luminance. The ratio puts the
        // hint on top, so the hint must be the lighter one: with a hint of luminance 1 the face
        // may reach 0.18, since 1.05 / 0.23 is about 4.57.
        const auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    for (const char *face : {"btn_stop.png", "btn_zoom_in.png", "btn_camera.png"}) {
        SCOPED_TRACE(face);
        const QImage image = QImage(QStringLiteral(":/res/transp/recording_ctls/") + QLatin1String(face))
                                 .convertToFormat(QImage::Format_ARGB32);
        // The brightest pixel of the face area, x 20 to 63 and rows 58 to 72, is the worst case
        // for a light hint.
        double brightest = 0;
        for (int y = 58; y <= 72; ++y)
            for (int x = 20; x < 64; ++x)
                brightest = std::max(brightest, luminance(QColor(image.pixel(x, y))));
        const double hint = luminance(w.m_btnStop->color);
        EXPECT_GE((hint + 0.05) / (brightest + 0.05), 4.5);
    }
    for (Label *readout : {w.m_lblFps, w.m_lblBandwidth, w.m_lblCpu}) {
        EXPECT_EQ(readout->font().family(), QStringLiteral("DS-Digital"));
        EXPECT_EQ(readout->font().pixelSize(), 14);
        EXPECT_EQ(readout->font().weight(), QFont::Bold);
        EXPECT_EQ(readout->alignment(), Qt::AlignLeft);
    }
    // Every colour group is checked, so the readouts stay red in inactive and disabled windows
    // too.
    for (Label *readout : {w.m_lblTime, w.m_lblFps, w.m_lblBandwidth, w.m_lblCpu})
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            EXPECT_EQ(readout->palette().color(g, QPalette::WindowText), QColor(255, 0, 0));
    // QFontInfo reports the face actually used, so this checks the face that the time readout
    // resolves to.
    EXPECT_EQ(QFontInfo(w.m_lblTime->font()).family(), QStringLiteral("DSEG7 Classic"));
}

namespace {

// The DSEG face renamed "DSEG7 Tightly", with its vertical metrics cut to
// 0.7 em above and 0.2 em below the baseline and no line gap, so that its
// line at 28 pixels is shorter than 28 (no installed face's is). Empty when
// the font file is missing.
QByteArray TightDigitalFace()
{
    // Reads a system font file and edits a copy in memory; the empty result makes
    // addApplicationFontFromData fail, and the test then stops at its ASSERT_NE.
    QFile file(QStringLiteral("/usr/share/fonts/truetype/dseg/DSEG7Classic-Bold.ttf"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray font = file.readAll();
    // OpenType stores numbers big-endian, so the high byte comes first.
    auto u16 = [&](int at) { return (uint8_t(font[at]) << 8) | uint8_t(font[at + 1]); };
    auto put16 = [&](int at, int value) {
        font[at] = char((value >> 8) & 0xff);
        font[at + 1] = char(value & 0xff);
    };
    auto table = [&](const char *tag) {
        // Scans the table directory: its count sits at byte 4 and its 16-byte records begin at
        // byte 12. The offset of the matching table is joined from two 16-bit halves, and -1 is
        // returned when the tag is absent.
        for (int i = 0; i < u16(4); ++i)
            if (font.mid(12 + 16 * i, 4) == QByteArray(tag, 4))
                return (u16(12 + 16 * i + 8) << 16) | u16(12 + 16 * i + 10);
        return -1;
    };
    const int head = table("head"), hhea = table("hhea"), os2 = table("OS/2");
    if (head < 0 || hhea < 0 || os2 < 0)
        return {};
    const int em = u16(head + 18);
    // With an em of 1000 units this gives an ascent of 700 and a descent of 200, a 900-unit line
    // and no gap, about 25 pixels at 28 pixels.
    const int ascent = em * 7 / 10, descent = em * 2 / 10;
    put16(hhea + 4, ascent);
    // The negative descender is written as its 16-bit two's complement: -200 becomes 0xFF38.
    put16(hhea + 6, -descent & 0xffff);
    put16(hhea + 8, 0);
    put16(os2 + 68, ascent); // typographic ascender, descender, line gap
    put16(os2 + 70, -descent & 0xffff);
    put16(os2 + 72, 0);
    put16(os2 + 74, ascent); // Windows ascent and descent
    put16(os2 + 76, descent);
    // The family name, in the name table's one-byte and UTF-16 records.
    const QByteArray oldName("DSEG7 Classic"), newName("DSEG7 Tightly");
    auto wide = [](const QByteArray &ascii) {
        QByteArray out;
        for (char c : ascii)
            out.append('\0').append(c);
        return out;
    };
    // The old and new names have the same length, 13 characters, so the in-place replacement
    // shifts no offset in the file; the wide form covers the UTF-16 name records.
    font.replace(oldName, newName);
    font.replace(wide(oldName), wide(newName));
    return font;
}

} // namespace

TEST_F(BroadcastWindowTest, TheTimeFaceShrinksWhenItsLineIsTallerThan28Pixels)
{
    // The time readout uses 28 pixels when the face's line at 28 pixels fits within 28, and 20
    // otherwise, whatever the face.
    const int tight = QFontDatabase::addApplicationFontFromData(TightDigitalFace());
    ASSERT_NE(tight, -1);
    struct Case { const char *name; const char *face; int size; };
    // The default sans face stands for a machine without the digital face.
    const Case cases[] = {{"a face whose line fits", "DSEG7 Tightly", 28},
                          {"DSEG: 28-pixel digits, 31-pixel line", "DSEG7 Classic", 20},
                          {"no digital face", nullptr, 20}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Substitutions are cleared each time so that the previous case's face cannot leak into
        // this one.
        QFont::removeSubstitutions(QStringLiteral("DS-Digital"));
        if (c.face) {
            QFont::insertSubstitution(QStringLiteral("DS-Digital"), QString::fromLatin1(c.face));
            QFont probe(QStringLiteral("DS-Digital"));
            probe.setPixelSize(28);
            probe.setBold(true);
            ASSERT_EQ(QFontInfo(probe).family(), QString::fromLatin1(c.face));
            // A precondition on the test data: the line fits exactly in the case that expects 28.
            ASSERT_EQ(QFontMetrics(probe).lineSpacing() <= 28, c.size == 28);
        }
        BroadcastWindow &w = Make(1440);
        EXPECT_EQ(w.m_lblTime->font().pixelSize(), c.size);
        EXPECT_EQ(w.m_lblTime->font().weight(), QFont::Bold);
        EXPECT_TRUE(w.m_lblTime->font().fixedPitch());
    }
    // Restores the support's usual substitutions and removes the added face, so later tests see
    // the fonts they expect.
    InstallFontSubstitutes();
    QFontDatabase::removeApplicationFont(tight);
}

TEST_F(BroadcastWindowTest, OneModeButtonCheckedAtATime)
{
    BroadcastWindow &w = Make(1440);
    const QList<QAbstractButton *> group = w.m_modeGroup.buttons();
    // The group's order pins the mode buttons from 3D MIX to CAMERA; an exclusive group leaves
    // only the clicked button checked.
    ASSERT_EQ(group.size(), 4);
    EXPECT_EQ(group[0], w.m_btn3DMix);
    EXPECT_EQ(group[1], w.m_btn2DMix);
    EXPECT_EQ(group[2], w.m_btnScreen);
    EXPECT_EQ(group[3], w.m_btnCamera);
    EXPECT_TRUE(w.m_modeGroup.exclusive());
    w.show();
    // The clicks go in an order different from the group's, so each click has to uncheck a button
    // that was checked before it.
    for (EmbeddedButton *b : {w.m_btnCamera, w.m_btnScreen, w.m_btn3DMix, w.m_btn2DMix}) {
        QTest::mouseClick(b, Qt::LeftButton);
        for (QAbstractButton *other : group)
            EXPECT_EQ(other->isChecked(), other == b);
    }
}

TEST_F(BroadcastWindowTest, PaintLayoutWithThePreviewShownAndHidden)
{
    BroadcastWindow &w = Make(1440);
    w.correctedControlsGeometry();
    // The skins are read back as images so that painted pixels can be compared with their source
    // pixels.
    const QImage fill = w.m_skinFill.toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage readout = w.m_skinReadout.toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(readout.size(), QSize(230, 96));
    struct Probe { QPoint at; QRgb expected; };
    struct Case { const char *name; bool shown; std::vector<Probe> probes; };
    // With the preview, the readout skin's 230 columns cover x 116 to 345 and the fill takes over
    // at 346; with it hidden they move 112 left to cover 4 to 233, and x 2 stays transparent. The
    // fill's last column, 7, ends the bar at 1439 in both cases.
    const Case cases[] = {
        {"preview shown",
         true,
         {{{2, 50}, fill.pixel(0, 50)},
          {{115, 93}, fill.pixel(3, 93)},
          {{116, 60}, readout.pixel(0, 60)},
          {{330, 41}, readout.pixel(214, 41)},
          {{345, 80}, readout.pixel(229, 80)},
          {{346, 80}, fill.pixel(0, 80)},
          {{1439, 1}, fill.pixel(7, 1)}}},
        {"preview hidden",
         false,
         {{{2, 50}, qRgba(0, 0, 0, 0)},
          {{4, 60}, readout.pixel(0, 60)},
          {{218, 41}, readout.pixel(214, 41)},
          {{233, 80}, readout.pixel(229, 80)},
          {{234, 80}, fill.pixel(0, 80)},
          {{1439, 1}, fill.pixel(7, 1)}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        w.showPreview(c.shown);
        const QImage painted = WindowPaint(w, w.rect());
        for (const Probe &p : c.probes)
            EXPECT_TRUE(Near(painted.pixel(p.at), p.expected))
                << p.at.x() << "," << p.at.y() << ": " << std::hex << painted.pixel(p.at) << " not " << p.expected;
    }
}

TEST_F(BroadcastWindowTest, PaintRules)
{
    BroadcastWindow &w = Make(1440);
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "preview shown" : "preview hidden");
        w.showPreview(shown);
        const QImage whole = WindowPaint(w, w.rect());
        struct Case { const char *name; QRect request; bool painted; };
        // A request of exactly 10 x 18 is left unpainted, while one pixel more in either direction
        // paints. Every other request must reproduce the whole paint over its own area.
        const Case cases[] = {
            {"exactly 10 x 18: nothing", {400, 20, 10, 18}, false},
            {"10 x 19", {400, 20, 10, 19}, true},
            {"11 x 18", {400, 20, 11, 18}, true},
            // A partial repaint matches the whole one: the fill's rows are not
            // squeezed into the rectangle.
            {"over the readout skin", {150, 14, 60, 24}, true},
            {"over the fill, as a button's hover repaints", {800, 10, 84, 77}, true},
            {"behind the preview", {0, 30, 40, 20}, true},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            const QImage part = WindowPaint(w, c.request);
            // ASSERT_EQ stops at the first wrong pixel, so a bad case reports one pixel instead of
            // thousands.
            for (int y = c.request.top(); y <= c.request.bottom(); ++y)
                for (int x = c.request.left(); x <= c.request.right(); ++x)
                    ASSERT_EQ(part.pixel(x, y), c.painted ? whole.pixel(x, y) : 0u) << x << "," << y;
        }
    }
}

TEST_F(BroadcastWindowTest, RepaintsWhenRestoredFromMinimised)
{
    OneScreen(1440);
    // PaintCounting wraps the bar and counts its paints; it is built after OneScreen so it is
    // placed on the test screen.
    PaintCounting<BroadcastWindow> w(nullptr);
    w.show();
    QCoreApplication::processEvents();
    struct Case { const char *name; Qt::WindowStates to; bool repainted; };
    // Only a change away from the minimised state repaints at once, before any events are
    // processed; a move between normal and maximised does not.
    const Case cases[] = {
        {"minimised", Qt::WindowMinimized, false},
        {"restored", Qt::WindowNoState, true},
        {"maximised", Qt::WindowMaximized, false},
        {"normal again", Qt::WindowNoState, false},
        {"minimised again", Qt::WindowMinimized, false},
        {"maximised from minimised", Qt::WindowMaximized, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = w.paints;
        w.setWindowState(c.to);
        EXPECT_EQ(w.paints > before, c.repainted);
        // Pending events are processed after each check, so that the next case starts from a
        // settled window.
        QCoreApplication::processEvents();
    }
}

TEST(BarArtwork, ButtonStatesDiffer)
{
    const char *sets[][3] = {
        {"recording_ctls/btn_stop.png", "recording_ctls/btn_stop_hi.png", "recording_ctls/btn_stop_p.png"},
        {"button/AudioMixer/AudioMixer.png", "button/AudioMixer/AudioMixer_h.png", "button/AudioMixer/AudioMixer_p.png"},
        {"recording_ctls/btn_minimize.png", "recording_ctls/btn_minimize_hi.png", "recording_ctls/btn_minimize_p.png"},
        {"recording_ctls/btn_zoom_in.png", "recording_ctls/btn_zoom_in_hi.png", "recording_ctls/btn_zoom_in_p.png"},
        {"recording_ctls/btn_zoom_out.png", "recording_ctls/btn_zoom_out_hi.png", "recording_ctls/btn_zoom_out_p.png"},
        {"recording_ctls/btn_3dmix.png", "recording_ctls/btn_3dmix_hi.png", "recording_ctls/btn_3dmix_p.png"},
        {"recording_ctls/btn_2dmix.png", "recording_ctls/btn_2dmix_hi.png", "recording_ctls/btn_2dmix_p.png"},
        {"recording_ctls/btn_captute.png", "recording_ctls/btn_capture_hi.png", "recording_ctls/btn_capture_p.png"},
        {"recording_ctls/btn_camera.png", "recording_ctls/btn_camera_hi.png", "recording_ctls/btn_camera_p.png"},
        {"recording_ctls/btn_audio.png", "recording_ctls/btn_audio_hi.png", "recording_ctls/btn_audio_p.png"},
    };
    // Each button has normal, hover and pressed artwork, all of which must load and must differ
    // pairwise at both sample points.
    for (const auto &set : sets) {
        SCOPED_TRACE(set[0]);
        QImage images[3];
        for (int i = 0; i < 3; ++i) {
            images[i] = QImage(QStringLiteral(":/res/transp/") + QLatin1String(set[i]));
            ASSERT_FALSE(images[i].isNull()) << set[i];
        }
        // The face beside the glyph and the rim tell the states apart.
        const QPoint face(4, images[0].height() - 5), rim(images[0].width() / 2, 0);
        for (int i = 0; i < 3; ++i)
            for (int j = i + 1; j < 3; ++j) {
                EXPECT_NE(images[i].pixel(face), images[j].pixel(face)) << i << " vs " << j;
                EXPECT_NE(images[i].pixel(rim), images[j].pixel(rim)) << i << " vs " << j;
            }
    }
}

namespace {

// A test card: colour bars, a white frame, a circle and the size as text.
QImage Card(int width, int height)
{
    // RGB32 makes every pixel opaque. Each bar runs from i * width / 7 to the next boundary, so
    // the seven bars meet without gaps; for width 1920 they start at 0, 274, 548 and so on.
    QImage card(width, height, QImage::Format_RGB32);
    QPainter p(&card);
    const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
    for (int i = 0; i < 7; ++i)
        p.fillRect(QRect(i * width / 7, 0, (i + 1) * width / 7 - i * width / 7, height), bars[i]);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, std::max(2, width / 100)));
    p.setBrush(Qt::NoBrush);
    // The circle's radius is two fifths of the shorter side, 432 for a 1920 x 1080 card.
    const int r = std::min(width, height) * 2 / 5;
    p.drawEllipse(QPoint(width / 2, height / 2), r, r);
    p.setPen(QPen(Qt::white, std::max(2, width / 100)));
    p.drawRect(QRect(1, 1, width - 3, height - 3));
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(std::max(10, std::min(width, height) / 8));
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(card.rect(), Qt::AlignCenter, QStringLiteral("%1 x %2").arg(width).arg(height));
    return card;
}

void Feed(PreviewWindow &w, const QImage &card, bool forceAlpha, int mode)
{
    // Passes the card's pixels as raw 32-bit data with its size, and passes forceAlpha and mode
    // through; processing events afterwards lets the preview repaint before it is captured.
    w.setImage(reinterpret_cast<char *>(const_cast<uchar *>(card.constBits())), card.width(), card.height(), 32, false,
               forceAlpha, mode);
    QCoreApplication::processEvents();
}

class BarScreenshots : public WindowFixture
{
protected:
    // Shares the screenshot folder with the status tests and restores the default screen source
    // after each test.
    BarScreenshots() : WindowFixture("bar") {}
    void TearDown() override
    {
        DesktopHandler::SetScreenSource({});
        WindowFixture::TearDown();
    }
};

} // namespace

TEST_F(BarScreenshots, TheBarEitherSideOfItsMixerWidth)
{
    struct Case { const char *name; int width; bool preview; bool mixer; };
    const Case cases[] = {
        {"bar_1280_preview", 1280, true, true},
        {"bar_1280_no_preview", 1280, false, true},
        {"bar_1279_preview", 1279, true, false},
        {"bar_1279_no_preview", 1279, false, false},
        {"bar_1100_preview", 1100, true, false},
        {"bar_1024_preview", 1024, true, false},
    };
    const QImage card = Card(1920, 1080);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A 720-high screen for every case; the bar takes its width from the screen.
        OneScreen(c.width, 720);
        BroadcastWindow w(nullptr);
        AlignLikeTheController(w, c.preview);
        w.correctedControlsGeometry();
        // The bar is filled with typical live values, a shortcut on STOP and SCREEN checked, so
        // each screenshot shows a working bar.
        w.m_lblStatus->setImage(TextStyle::style_status_green.GenerateTextImage(QStringLiteral("PERFECT STREAMING")));
        w.setTime(1, 5, 9);
        w.setFPS(29.97);
        w.setBandWidth(2500);
        w.setCPU(100);
        w.m_btnStop->centerText = QStringLiteral("Ctrl+F9");
        w.m_btnScreen->setChecked(true);
        w.show();
        QCoreApplication::processEvents();
        Feed(*w.m_preview, card, true, 0);
        const QImage shot = Shot(&w, QString::fromLatin1(c.name));
        ASSERT_EQ(shot.size(), w.size()) << "pixel ratio 1";
        EXPECT_EQ(!w.m_btnMixer->isHidden(), c.mixer);
        // Red digits in the time readout, the picture in the preview.
        int red = 0;
        const QRect time = w.m_lblTime->geometry();
        for (int y = time.top(); y <= time.bottom(); ++y)
            for (int x = time.left(); x <= time.right(); ++x)
                red += Near(shot.pixel(x, y), qRgb(255, 0, 0), 40) ? 1 : 0;
        EXPECT_GT(red, 50);
        if (c.preview) {
            // x 8 is three pixels into the in-bar preview at 5,18, inside the card's white first
            // bar, which is about 16 pixels wide at a width of 112.
            EXPECT_TRUE(Near(shot.pixel(8, 30), qRgb(255, 255, 255), 8)) << "the card's white bar";
        }
    }
}

TEST_F(BarScreenshots, TheSeparatePreviewFitsTheCardWithBands)
{
    struct Case { const char *name; QSize window; QSize card; QPoint band; QPoint picture; };
    // A 1920 x 1080 card in a 320 x 400 window scales to 320 x 180, leaving bands 110 high above
    // and below, so 160,20 lies in a band. A 720 x 1280 card in 640 x 240 scales to 135 x 240,
    // leaving bands about 252 wide at the sides, so 30,120 lies in one.
    const Case cases[] = {
        {"preview_wide_card_narrow_window", {320, 400}, {1920, 1080}, {160, 20}, {160, 200}},
        {"preview_tall_card_wide_window", {640, 240}, {720, 1280}, {30, 120}, {320, 120}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PreviewWindow w(nullptr);
        w.resize(c.window);
        w.show();
        QCoreApplication::processEvents();
        Feed(w, Card(c.card.width(), c.card.height()), false, 3);
        const QImage shot = Shot(&w, QString::fromLatin1(c.name));
        // Alpha is masked off, so only the colour must be black.
        EXPECT_EQ(shot.pixel(c.band) & 0xffffff, 0u) << "a black band";
        EXPECT_NE(shot.pixel(c.picture) & 0xffffff, 0u) << "the card";
    }
}
