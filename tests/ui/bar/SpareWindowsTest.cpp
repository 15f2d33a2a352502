// The spare windows nothing in the program opens: the fixed-size preview
// panel, the effect-surface window and the text button. One table per
// class, and a screenshot of each in build/screenshots/bar/.

#include "ui/bar/ButtonText.h"
#include "ui/bar/MixEffectWindow.h"
#include "ui/bar/QaltPreviewWindow.h"

#include "support/LogCapture.h"
#include "support/PaintCounting.h"
#include "support/Screenshots.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace {

// Target for the EventHandler hooks below: each call through the hook bumps calls, so the tests
// count how many releases or clicks reached it.
struct Counter
{
    int calls = 0;
    void hit() { ++calls; }
};

// Whether the widget paints within a while (an update() waits for the
// window's next frame).
template <class W>
bool PaintedSoon(PaintCounting<W> &w, int before, int ms = 1000)
{
    // qWaitFor keeps processing events until the paint count passes before, or gives up after ms
    // and returns false; a short ms is enough to confirm that no paint came.
    return QTest::qWaitFor([&] { return w.paints > before; }, ms);
}

void MoveTo(QWidget &w, QPoint at)
{
    // No button is held and the global point is mapped from the widget, so the widget sees a plain
    // hover. sendEvent delivers it synchronously, so the handler has already run when MoveTo
    // returns.
    QMouseEvent move(QEvent::MouseMove, QPointF(at), w.mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &move);
}

} // namespace

TEST(QaltPreviewWindow, ConstructionFixesTheSizeAndShowsIt)
{
    struct Case { const char *name; int width, height; QSize picture; };
    // picture is the size setImage must match. For 0 x 0 and -5 x 7 the test expects a width or
    // height below one to be treated as one, giving 1 x 1 and 1 x 7.
    const Case cases[] = {{"4 x 3", 4, 3, {4, 3}}, {"0 x 0: a 1 x 1 picture", 0, 0, {1, 1}}, {"-5 x 7", -5, 7, {1, 7}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case, so the bad-image count starts at zero each time.
        TestLogCapture log;
        QaltPreviewWindow w(c.width, c.height);
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(w.isWindow());
        EXPECT_EQ(w.geometry().topLeft(), QPoint(20, 20));
        // Equal minimum, maximum and current sizes mean the window cannot be resized.
        EXPECT_EQ(w.minimumSize(), w.size());
        EXPECT_EQ(w.maximumSize(), w.size());
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Tolvane Quillon - Preview Panel"));
        EXPECT_EQ(w.windowIconText(), QStringLiteral("Qalt Preview"));
        EXPECT_FALSE(w.windowIcon().isNull());
        // Qt adds the system menu to a window with a minimise button.
        EXPECT_EQ(w.windowFlags() & ~(Qt::WindowType_Mask | Qt::WindowSystemMenuHint),
                  Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint);
        // Only a picture of the picture size is taken.
        std::vector<char> pixels(size_t(c.picture.width()) * c.picture.height() * 4, char(0x40));
        w.setImage(pixels.data(), c.picture.width(), c.picture.height(), 32);
        EXPECT_EQ(log.count(QStringLiteral("QaltPreviewWindow::Bad image here !!")), 0);
        // One column too wide. The count becomes 1 because the capture is cumulative within the
        // case.
        w.setImage(pixels.data(), c.picture.width() + 1, c.picture.height(), 32);
        EXPECT_EQ(log.count(QStringLiteral("QaltPreviewWindow::Bad image here !!")), 1);
    }
}

TEST(QaltPreviewWindow, PicturesByDepthAndSize)
{
    // One capture for all cases, so badLines below is a running total: 0, 0, 0, 1, 2.
    TestLogCapture log;
    PaintCounting<QaltPreviewWindow> w(4, 3);
    QCoreApplication::processEvents();
    std::vector<uint8_t> rgb32(4 * 3 * 4), luma(4 * 3 * 3 / 2);
    for (size_t i = 0; i < rgb32.size(); i += 4) {
        // Bytes go in blue, green, red order, so 200, 10, 20 is shown as qRgb(20, 10, 200). The
        // fourth byte is left at zero.
        rgb32[i] = 200; // blue
        rgb32[i + 1] = 10;
        rgb32[i + 2] = 20;
    }
    for (size_t i = 0; i < luma.size(); ++i)
        luma[i] = uint8_t(i < 12 ? 10 * i + 5 : 0xEE);
    std::vector<uint8_t> other(64 * 64 * 4, 0x77);
    struct Case
    {
        const char *name;
        uint8_t *data;
        int width, height, bits;
        bool repainted;
        int badLines;
        std::function<QRgb(int x, int y)> shown;
    };
    const auto blue = [](int, int) { return qRgb(20, 10, 200); };
    const Case cases[] = {
        {"32 bits: copied", rgb32.data(), 4, 3, 32, true, 0, blue},
        {"24 bits: accepted, buffer unchanged, repainted", other.data(), 4, 3, 24, true, 0, blue},
        {"12 bits: the luminance plane as grey", luma.data(), 4, 3, 12, true, 0,
         [](int x, int y) { const int v = 10 * (y * 4 + x) + 5; return qRgb(v, v, v); }},
        {"another size: refused, the last picture stays", other.data(), 8, 6, 32, false, 1,
         [](int x, int y) { const int v = 10 * (y * 4 + x) + 5; return qRgb(v, v, v); }},
        {"no pixels: refused", nullptr, 4, 3, 32, false, 2,
         [](int x, int y) { const int v = 10 * (y * 4 + x) + 5; return qRgb(v, v, v); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = w.paints;
        w.setImage(reinterpret_cast<char *>(c.data), c.width, c.height, c.bits);
        // 100 ms is enough to wait when no repaint is expected.
        EXPECT_EQ(PaintedSoon(w, before, c.repainted ? 1000 : 100), c.repainted);
        EXPECT_EQ(log.count(QStringLiteral("QaltPreviewWindow::Bad image here !!")), c.badLines);
        // grab() paints the widget into a pixmap, so every pixel of the 4 x 3 picture is checked
        // as drawn.
        const QImage shown = w.grab().toImage();
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(shown.pixel(x, y), c.shown(x, y)) << x << "," << y;
    }
}

TEST(QaltPreviewWindow, APictureFromAnotherThreadIsPaintedOnTheMainThread)
{
    PaintCounting<QaltPreviewWindow> w(4, 3);
    QCoreApplication::processEvents();
    // Every byte is 0x80, so the expected grey does not depend on channel order.
    std::vector<uint8_t> rgb32(4 * 3 * 4, 0x80);
    const int before = w.paints;
    std::thread feeder([&] {
        for (int i = 0; i < 50; ++i)
            w.setImage(reinterpret_cast<char *>(rgb32.data()), 4, 3, 32);
    });
    feeder.join();
    // The count is read right after join. Until the main thread processes events, nothing can have
    // been painted.
    EXPECT_EQ(w.paints, before) << "nothing painted on the feeding thread";
    EXPECT_TRUE(PaintedSoon(w, before));
    QTest::qWait(50);
    // After a further 50 ms, exactly one paint is expected, so the fifty calls were folded into a
    // single update.
    EXPECT_EQ(w.paints, before + 1) << "fifty pictures, one request";
    EXPECT_EQ(w.grab().toImage().pixel(3, 2), qRgb(0x80, 0x80, 0x80));
}

TEST(MixEffectWindow, Construction)
{
    MixEffectWindow w(nullptr);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tolvane Quillon - Mix Effect"));
    EXPECT_TRUE(w.testAttribute(Qt::WA_MouseTracking));
    // -1 means no surface is hovered.
    EXPECT_EQ(w.m_hovered, -1);
    EXPECT_EQ(w.m_mode, 2);
    EXPECT_EQ(w.m_releaseHandler, nullptr);
    EXPECT_EQ(w.m_lastRelease, QPoint(0, 0));
    EXPECT_EQ(w.m_background.size(), QSize(160, 120));
    EffectSurface s;
    s.text[1] = QStringLiteral("kept");
    for (int i = 0; i < 12; ++i)
        s.value[i] = 100 + i;
    // The values run from 100 to 111. QRect(100, 104, 102, 106) takes x from value[0], y from
    // value[4], width from value[2] and height from value[6].
    EXPECT_EQ(s.rect(), QRect(100, 104, 102, 106)) << "left, width, top and height from the 1st, 3rd, 5th and 7th";
    // The stored surface keeps its text and every other value, not only the four that shape it.
    w.addSurfaces({s});
    ASSERT_EQ(w.m_surfaces.size(), 1u);
    EXPECT_EQ(w.m_surfaces[0].text[1], QStringLiteral("kept"));
    EXPECT_EQ(w.m_surfaces[0].value[11], 111);
}

namespace {

// Only the four slots that rect() reads are set; the rest keep their defaults.
EffectSurface Surface(int left, int top, int width, int height)
{
    EffectSurface s;
    s.value[0] = left;
    s.value[2] = width;
    s.value[4] = top;
    s.value[6] = height;
    return s;
}

} // namespace

TEST(MixEffectWindow, TheSurfaceUnderThePointer)
{
    TestLogCapture log;
    PaintCounting<MixEffectWindow> w(nullptr);
    w.resize(300, 200);
    w.show();
    QCoreApplication::processEvents();
    // A and B overlap; C stands apart.
    w.addSurfaces({Surface(10, 10, 50, 40), Surface(40, 30, 50, 40), Surface(200, 10, 20, 20)});
    QCoreApplication::processEvents();
    struct Case { const char *name; QPoint at; int hovered; bool repainted; Qt::CursorShape cursor; };
    const Case cases[] = {
        {"over none", {5, 5}, -1, false, Qt::ArrowCursor},
        {"onto A", {20, 20}, 0, true, Qt::PointingHandCursor},
        {"within A", {25, 22}, 0, false, Qt::PointingHandCursor},
        {"over A and B: the later wins", {45, 35}, 1, true, Qt::PointingHandCursor},
        {"onto C", {205, 15}, 2, true, Qt::PointingHandCursor},
        {"off all", {150, 150}, -1, true, Qt::ArrowCursor},
    };
    int moves = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = w.paints;
        MoveTo(w, c.at);
        ++moves;
        EXPECT_EQ(w.m_hovered, c.hovered);
        // No events are processed between the move and this check, so the expected paint has to
        // happen inside the move handling itself.
        EXPECT_EQ(w.paints - before, c.repainted ? 1 : 0);
        EXPECT_EQ(w.cursor().shape(), c.cursor);
    }
    // Six moves over three surfaces give 18 lines.
    EXPECT_EQ(log.count(QStringLiteral("----- x=")), 3 * moves) << "one line per surface per move";
    // Only the move to (205, 15) yields these three lines.
    EXPECT_EQ(log.count(QStringLiteral("----- x=205")), 3);
    const int before = w.paints;
    w.addSurfaces({Surface(0, 0, 10, 10)});
    QCoreApplication::processEvents();
    // addSurfaces leaves m_hovered as it was.
    EXPECT_EQ(w.paints, before) << "replacing the surfaces does not repaint";
}

TEST(MixEffectWindow, ReleasesAndModes)
{
    Counter counter;
    // Calls are cumulative across cases: 0, then 1, then still 1.
    EventHandler<Counter> hook(&counter, &Counter::hit);
    PaintCounting<MixEffectWindow> w(nullptr);
    w.resize(300, 200);
    w.show();
    QCoreApplication::processEvents();
    w.addSurfaces({Surface(10, 10, 50, 40)});
    struct Case { const char *name; int mode; bool handler; QPoint at; int calls; QPoint stored; bool repainted; };
    const Case cases[] = {
        {"mode 2 without a handler", 2, false, {30, 40}, 0, {30, 40}, false},
        {"mode 2 with a handler", 2, true, {70, 80}, 1, {70, 80}, false},
        {"another mode: repaint only", 1, true, {90, 90}, 1, {70, 80}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        w.m_mode = c.mode;
        w.m_releaseHandler = c.handler ? &hook : nullptr;
        const int before = w.paints;
        QTest::mouseRelease(&w, Qt::LeftButton, Qt::NoModifier, c.at);
        EXPECT_EQ(counter.calls, c.calls);
        EXPECT_EQ(w.m_lastRelease, c.stored);
        EXPECT_EQ(w.paints > before, c.repainted);
    }
    // Outside mode 2 the pointer is not tracked.
    MoveTo(w, QPoint(20, 20));
    // m_mode is left at 1 by the last case, so this move changes nothing.
    EXPECT_EQ(w.m_hovered, -1);
}

TEST(MixEffectWindow, Paint)
{
    MixEffectWindow w(nullptr);
    w.resize(120, 80);
    w.addSurfaces({Surface(10, 10, 40, 30), Surface(60, 20, 30, 30)});
    // Surface 1 (60..89 x 20..49) is marked hovered without any pointer move.
    w.m_hovered = 1;
    struct Probe { const char *name; QPoint at; QRgb colour; };
    auto paint = [&] {
        QImage out(w.size(), QImage::Format_RGB32);
        out.fill(Qt::white);
        // An empty region renders the whole widget, and the empty flags leave the white fill
        // behind the painting.
        w.render(&out, QPoint(), QRegion(), {});
        return out;
    };
    const QImage shown = paint();
    const Probe probes[] = {
        {"outline top-left", {0, 0}, qRgb(0, 0, 100)},
        {"outline at (width - 2, height - 2)", {118, 78}, qRgb(0, 0, 100)},
        {"nothing at the last column", {119, 40}, qRgb(255, 255, 255)},
        {"grey surface edge", {10, 20}, qRgb(100, 100, 100)},
        {"unfilled surface", {30, 25}, qRgb(255, 255, 255)},
        {"red edge of the hovered one", {60, 30}, qRgb(255, 0, 0)},
        {"red wash inside it", {75, 35}, qRgb(255, 205, 205)},
    };
    for (const Probe &p : probes) {
        SCOPED_TRACE(p.name);
        const QRgb got = shown.pixel(p.at);
        // A total channel difference of up to 3 allows for rounding at edges and in the wash.
        EXPECT_LE(std::abs(qRed(got) - qRed(p.colour)) + std::abs(qGreen(got) - qGreen(p.colour)) +
                      std::abs(qBlue(got) - qBlue(p.colour)),
                  3)
            << std::hex << got;
    }
    w.m_mode = 1;
    const QImage plain = paint();
    EXPECT_EQ(plain.pixel(0, 0), qRgb(0, 0, 100));
    // The outline is still drawn in mode 1, but the surfaces are not.
    EXPECT_EQ(plain.pixel(10, 20), qRgb(255, 255, 255)) << "surfaces only in mode 2";
}

TEST(ButtonText, ClicksReachTheHook)
{
    Counter counter;
    EventHandler<Counter> hook(&counter, &Counter::hit);
    ButtonText plain(nullptr);
    EXPECT_TRUE(plain.text().isEmpty());
    // With no hook set, the click goes nowhere.
    plain.click();
    EXPECT_EQ(counter.calls, 0) << "no hook yet";
    plain.setPressedEvent(&hook);
    plain.click();
    EXPECT_EQ(counter.calls, 1);
    ButtonText captioned(QStringLiteral("Apply"), nullptr);
    EXPECT_EQ(captioned.text(), QStringLiteral("Apply"));
    captioned.setPressedEvent(&hook);
    captioned.resize(80, 24);
    captioned.show();
    // A real mouse click reaches the hook just as click() does.
    QTest::mouseClick(&captioned, Qt::LeftButton);
    EXPECT_EQ(counter.calls, 2);
    // nullptr detaches the hook, so the next click is not counted.
    captioned.setPressedEvent(nullptr);
    captioned.click();
    EXPECT_EQ(counter.calls, 2);
}

TEST(SpareWindows, Gallery)
{
    QaltPreviewWindow panel(160, 90);
    std::vector<uint8_t> luma(160 * 90 * 3 / 2);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 160; ++x)
            luma[size_t(y) * 160 + x] = uint8_t((x * 255 / 159 + y * 2) & 0xff);
    panel.setImage(reinterpret_cast<char *>(luma.data()), 160, 90, 12);
    QCoreApplication::processEvents();
    SaveScreenshot(QStringLiteral("qalt_preview_panel"), panel.grab().toImage(), QStringLiteral("bar"));

    MixEffectWindow effects(nullptr);
    effects.resize(320, 200);
    effects.addSurfaces({Surface(20, 20, 120, 80), Surface(100, 60, 120, 80), Surface(240, 30, 60, 140)});
    effects.show();
    QCoreApplication::processEvents();
    // (120, 90) lies in surfaces 0 and 1; the later one wins.
    MoveTo(effects, QPoint(120, 90));
    SaveScreenshot(QStringLiteral("mix_effect_window"), effects.grab().toImage(), QStringLiteral("bar"));
    EXPECT_EQ(effects.m_hovered, 1);

    ButtonText button(QStringLiteral("Apply"), nullptr);
    button.resize(90, 28);
    button.show();
    QCoreApplication::processEvents();
    SaveScreenshot(QStringLiteral("button_text"), button.grab().toImage(), QStringLiteral("bar"));
}
