// The preview widget: what a picture leaves in its buffer (copied, widened,
// rescaled with bands, flipped, alpha forced, refused), pictures from a
// worker thread while the window resizes, offline mode, the mouse, the
// close request, construction, the repaint request and the paint rules.

#include "toolkit/PreviewWindow.h"

#include "support/LogCapture.h"
#include "support/PaintCounting.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/ToolkitTestSupport.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

// Reads what the widget keeps (declared a friend by the widget).
struct PreviewWindowProbe
{
    // Copies the view buffer while holding the widget's m_lock. The copy is ViewWidth ×
    // ViewHeaight × 4 bytes, so an 8 × 6 view gives 192 bytes. When no buffer exists yet, as
    // before the first resize, it returns an empty vector.
    static std::vector<uint8_t> Buffer(PreviewWindow &w)
    {
        MutexLocker hold(w.m_lock);
        if (!w.m_buffer)
            return {};
        const uint8_t *b = w.m_buffer.get();
        // The size_t casts widen each factor before the multiplication, so the byte count is
        // computed in size_t rather than int.
        return std::vector<uint8_t>(b, b + size_t(w.ViewWidth()) * size_t(w.ViewHeaight()) * 4);
    }
    // Lets tests check that a burst of pictures leaves one pending repaint request, and that the
    // request clears once the event loop has handled it.
    static bool RepaintInFlight(PreviewWindow &w) { return w.m_repaint.inFlight(); }
};

namespace {

// A picture whose every byte tells its place: pixel (x, y) is
// (x * 16 + 1, y * 16 + 2, x + y + 3) and, at 32 bits, alpha 7. No pixel is black.
std::vector<uint8_t> Picture(int w, int h, int bits)
{
    // Bytes per pixel: 32 bits gives 4 and 24 bits gives 3. No other depth is used by the callers
    // here.
    const int bpp = bits / 8;
    std::vector<uint8_t> p(size_t(w) * h * bpp);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are packed with no padding. For example, at 24 bits, pixel (2, 1) of an 8-wide
            // picture starts at byte (1 × 8 + 2) × 3 = 30.
            uint8_t *px = &p[(size_t(y) * w + x) * bpp];
            // x * 16 + 1 is always odd, so its low byte is never 0. That is why no pixel of the
            // picture is black, even when the other channels wrap past 255.
            px[0] = uint8_t(x * 16 + 1);
            px[1] = uint8_t(y * 16 + 2);
            px[2] = uint8_t(x + y + 3);
            // Only 32-bit pictures carry alpha 7. The checks expect that 7 to survive a plain copy
            // and to become 255 when alpha is forced or when 24 bits are widened.
            if (bpp == 4)
                px[3] = 7;
        }
    return p;
}

// The view buffer always holds 4 bytes per pixel, whatever depth the picture had, so its row
// stride is viewWidth × 4.
const uint8_t *Pixel(const std::vector<uint8_t> &buffer, int viewWidth, int x, int y)
{
    return &buffer[(size_t(y) * viewWidth + x) * 4];
}

// Looks at the three colour bytes only; the band check tests alpha on its own.
bool Black(const uint8_t *px)
{
    return px[0] == 0 && px[1] == 0 && px[2] == 0;
}

// A top-level preview shown at the given size, so its buffer exists.
void ShowAt(PreviewWindow &w, int width, int height)
{
    // Resizing, showing and then processing events gives the widget its first resize before any
    // picture arrives. Without that, setImage drops the picture, as the next tests show.
    w.resize(width, height);
    w.show();
    QCoreApplication::processEvents();
}

// Installs a fixed screen list through SetScreenSource for the life of the object, and passes an
// empty source again when it is destroyed.
class ScreenSeam
{
public:
    explicit ScreenSeam(DesktopHandler::ScreenList screens)
    {
        DesktopHandler::SetScreenSource([screens] { return screens; });
    }
    ~ScreenSeam() { DesktopHandler::SetScreenSource({}); }
};

} // namespace

TEST(PreviewWindow, WhatAPictureLeavesInTheBuffer)
{
    // Every case is checked against this 8 × 6 view, and the ASSERTs below confirm that the shown
    // widget really got this size.
    constexpr int VW = 8, VH = 6;
    using Check = std::function<void(const std::vector<uint8_t> &buffer, const std::vector<uint8_t> &picture)>;
    // Bands are opaque black; the picture's own pixels are never black. The
    // content spans rows (or columns) first to last.
    auto banded = [](bool rows, int first, int last) {
        // Walks the whole view. Pixels whose row (or column) index lies in [first, last] must be
        // non-black; all others must be black with alpha 255.
        return [=](const std::vector<uint8_t> &b, const std::vector<uint8_t> &) {
            for (int y = 0; y < VH; ++y)
                for (int x = 0; x < VW; ++x) {
                    SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
                    const uint8_t *px = Pixel(b, VW, x, y);
                    const int at = rows ? y : x;
                    const bool content = at >= first && at <= last;
                    EXPECT_EQ(Black(px), !content);
                    if (!content) {
                        EXPECT_EQ(px[3], 255);
                    }
                }
        };
    };
    // Each pixel against the picture's pixel (x, y) or, flipped, (x, VH - 1 - y).
    auto sameSize = [](int bits, bool flipped, int alpha) {
        // Compares the three colour bytes of each view pixel with the source pixel, plus the
        // expected alpha. When flipped, view row 0 is compared with picture row 5.
        return [=](const std::vector<uint8_t> &b, const std::vector<uint8_t> &p) {
            const int bpp = bits / 8;
            for (int y = 0; y < VH; ++y)
                for (int x = 0; x < VW; ++x) {
                    SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
                    const uint8_t *px = Pixel(b, VW, x, y);
                    // The source is indexed with the picture's own depth, so a 24-bit picture is
                    // read 3 bytes per pixel while the buffer is read 4.
                    const uint8_t *src = &p[(size_t(flipped ? VH - 1 - y : y) * VW + x) * bpp];
                    EXPECT_EQ(0, std::memcmp(px, src, 3));
                    EXPECT_EQ(px[3], alpha);
                }
        };
    };
    struct Case
    {
        const char *name;
        int width, height, bits;
        bool flip, forceAlpha;
        // Passed as setImage's last argument; the cases use 0 and 3, and name 3 "smooth".
        int mode;
        Check check;
    };
    // For the band cases, the scale is the smaller of 8 / width and 6 / height. For 16 × 4 that is
    // min(0.5, 1.5) = 0.5, giving 8 × 2 at row offset (6 − 2) / 2 = 2. For 4 × 12 it is min(2,
    // 0.5) = 0.5, giving 2 × 6 at column offset (8 − 2) / 2 = 3.
    const Case cases[] = {
        {"32 bits, view size: copied as it is", VW, VH, 32, false, false, 0, sameSize(32, false, 7)},
        {"24 bits, view size: widened, the last pixel too", VW, VH, 24, false, false, 0, sameSize(24, false, 255)},
        {"32 bits flipped", VW, VH, 32, true, false, 0, sameSize(32, true, 7)},
        {"32 bits, alpha forced", VW, VH, 32, false, true, 0, sameSize(32, false, 255)},
        {"32 bits flipped, alpha forced", VW, VH, 32, true, true, 0, sameSize(32, true, 255)},
        {"24 bits flipped", VW, VH, 24, true, false, 0, sameSize(24, true, 255)},
        // 16 x 4 fits as 8 x 2 in rows 2-3; 4 x 12 as 2 x 6 in columns 3-4.
        {"wide 32 bits: bands above and below", 16, 4, 32, false, false, 0, banded(true, 2, 3)},
        {"wide 32 bits, smooth", 16, 4, 32, false, false, 3, banded(true, 2, 3)},
        {"wide 24 bits: bands above and below", 16, 4, 24, false, false, 0, banded(true, 2, 3)},
        {"tall 32 bits: bands left and right", 4, 12, 32, false, false, 0, banded(false, 3, 4)},
        {"tall 24 bits, smooth, flipped", 4, 12, 24, true, true, 3, banded(false, 3, 4)},
        {"same proportions, larger: no bands", 16, 12, 32, false, false, 0, banded(true, 0, VH - 1)},
    };
    // One widget serves every case, so each picture overwrites the last. Because the checks cover
    // every pixel, anything left over from the previous case would fail.
    PreviewWindow w(nullptr);
    ShowAt(w, VW, VH);
    ASSERT_EQ(w.ViewWidth(), VW);
    ASSERT_EQ(w.ViewHeaight(), VH);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> picture = Picture(c.width, c.height, c.bits);
        // setImage takes char *, hence the cast; the picture vector outlives the call.
        w.setImage(reinterpret_cast<char *>(picture.data()), c.width, c.height, c.bits, c.flip, c.forceAlpha, c.mode);
        const std::vector<uint8_t> buffer = PreviewWindowProbe::Buffer(w);
        ASSERT_EQ(buffer.size(), size_t(VW * VH * 4));
        c.check(buffer, picture);
        // The band checks test alpha only inside the bands, so forced alpha is checked here over
        // every pixel, content included.
        if (c.forceAlpha) {
            for (size_t i = 3; i < buffer.size(); i += 4)
                ASSERT_EQ(buffer[i], 255) << "pixel " << i / 4;
        }
    }
}

TEST(PreviewWindow, BeforeTheFirstResizePicturesAreDropped)
{
    // This widget is never shown or resized, so it has no buffer.
    PreviewWindow w(nullptr);
    std::vector<uint8_t> picture = Picture(8, 6, 32);
    w.setImage(reinterpret_cast<char *>(picture.data()), 8, 6, 32, false, true, 0);
    EXPECT_TRUE(PreviewWindowProbe::Buffer(w).empty());
    // A dropped picture must not leave a repaint request pending either.
    EXPECT_FALSE(PreviewWindowProbe::RepaintInFlight(w));
}

// Pictures of other depths (the preview command also carries 16, 20 and 0
// bits) were read past their end.
TEST(PreviewWindow, RefusesPicturesItCannotReadAndKeepsTheLast)
{
    // Captures log lines so the refusals can be counted below.
    TestLogCapture log;
    PreviewWindow w(nullptr);
    ShowAt(w, 8, 6);
    std::vector<uint8_t> good = Picture(8, 6, 32);
    // A valid picture first. The processEvents after it lets its repaint request be taken, so the
    // loop can expect none in flight after each refusal.
    w.setImage(reinterpret_cast<char *>(good.data()), 8, 6, 32, false, false, 0);
    QCoreApplication::processEvents();
    const std::vector<uint8_t> kept = PreviewWindowProbe::Buffer(w);
    // 64 bytes is far less than some declared sizes; 8193 × 1 × 4 alone would be 32772 bytes. The
    // test therefore stays within the block only if the picture is refused before any read.
    std::vector<uint8_t> big(64);
    struct Case { const char *name; char *data; int width, height, bits; };
    char *data = reinterpret_cast<char *>(big.data());
    const Case cases[] = {
        {"16 bits", data, 4, 4, 16},       {"16 bits again (no second line)", data, 4, 4, 16},
        {"20 bits", data, 4, 4, 20},       {"0 bits", data, 4, 4, 0},
        {"no pixels", nullptr, 8, 6, 32},  {"width 0", data, 0, 6, 32},
        {"negative height", data, 8, -6, 32}, {"wider than the bound", data, 8193, 1, 32},
        {"taller than the bound", data, 1, 8193, 24},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Flip, forced alpha and mode 3 are all set, so none of these options may turn a refused
        // picture into an accepted one.
        w.setImage(c.data, c.width, c.height, c.bits, true, true, 3);
        EXPECT_EQ(PreviewWindowProbe::Buffer(w), kept);
        EXPECT_FALSE(PreviewWindowProbe::RepaintInFlight(w));
    }
    // Nine cases give eight lines, because the repeated 16-bit picture logs no second one.
    EXPECT_EQ(log.count(QStringLiteral("PreviewWindow::setImage: picture refused")), 8);
    // Each line names whether data was given, the size and the depth.
    EXPECT_EQ(log.count(QStringLiteral("(data, 4 x 4, 16 bits per pixel)")), 1);
    EXPECT_EQ(log.count(QStringLiteral("(no data, 8 x 6, 32 bits per pixel)")), 1);
}

TEST(PreviewWindow, ARepaintIsRequestedOnceUntilTheMainThreadTakesIt)
{
    PaintCounting<PreviewWindow> w(nullptr);
    ShowAt(w, 8, 6);
    std::vector<uint8_t> picture = Picture(8, 6, 32);
    const int before = w.paints;
    // Five pictures in a row, all on the test's own thread.
    for (int i = 0; i < 5; ++i)
        w.setImage(reinterpret_cast<char *>(picture.data()), 8, 6, 32, false, false, 0);
    EXPECT_EQ(w.paints, before) << "no paint on the delivering thread's call";
    EXPECT_TRUE(PreviewWindowProbe::RepaintInFlight(w));
    // A single processEvents takes the single request, which yields exactly one paint.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.paints, before + 1) << "five pictures, one request, one repaint";
    EXPECT_FALSE(PreviewWindowProbe::RepaintInFlight(w));
    // Once the request has been taken, a new picture asks for a repaint again.
    w.setImage(reinterpret_cast<char *>(picture.data()), 8, 6, 32, false, false, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.paints, before + 2);
}

TEST(PreviewWindow, PicturesFromAThreadWhileTheWindowResizes)
{
    struct Card { int width, height, bits; QRgb colour; };
    const Card cards[] = {
        {320, 180, 32, qRgb(200, 40, 40)}, {64, 48, 24, qRgb(40, 200, 40)}, {160, 90, 32, qRgb(40, 40, 200)},
        {90, 160, 24, qRgb(220, 220, 40)}, {200, 200, 32, qRgb(40, 220, 220)},
    };
    std::vector<std::vector<uint8_t>> pictures;
    for (const Card &c : cards) {
        const int bpp = c.bits / 8;
        std::vector<uint8_t> p(size_t(c.width) * c.height * bpp);
        // Fills each pixel in blue, green, red byte order, with alpha 0 at 32 bits, so every card
        // is one flat colour.
        for (size_t i = 0; i < p.size(); i += bpp) {
            p[i] = uint8_t(qBlue(c.colour));
            p[i + 1] = uint8_t(qGreen(c.colour));
            p[i + 2] = uint8_t(qRed(c.colour));
            if (bpp == 4)
                p[i + 3] = 0;
        }
        pictures.push_back(std::move(p));
    }
    PreviewWindow w(nullptr);
    ShowAt(w, 160, 90);
    std::atomic<bool> stop{false};
    std::atomic<int> delivered{0};
    // Delivers pictures nonstop from a second thread, varying the options by count. Flip is set on
    // odd i, alpha is forced every third i, and mode 0 is used every fourth i (else 3). For
    // example, i = 6 sends card 1 (64 × 48, 24 bits), not flipped, alpha forced, mode 3.
    std::thread feeder([&] {
        for (int i = 0; !stop.load(); ++i) {
            const int k = i % int(std::size(cards));
            const Card &c = cards[k];
            w.setImage(reinterpret_cast<char *>(pictures[k].data()), c.width, c.height, c.bits, i % 2 == 1, i % 3 == 0,
                       i % 4 == 0 ? 0 : 3);
            delivered.fetch_add(1);
            std::this_thread::yield();
        }
    });
    const QSize sizes[] = {{160, 90}, {97, 131}, {240, 60}, {33, 33}, {180, 180}};
    int framesWithACard = 0;
    // Sixty rounds over five sizes, so each size comes up twelve times while pictures keep
    // arriving.
    for (int round = 0; round < 60; ++round) {
        w.resize(sizes[round % int(std::size(sizes))]);
        QCoreApplication::processEvents();
        // Let a picture or two reach the new buffer (bounded).
        const int seen = delivered.load();
        // Waits at most about 2000 ms for two more deliveries after the resize.
        for (int wait = 0; wait < 2000 && delivered.load() < seen + 2; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Conversion to RGB32 drops alpha, so only colour is compared.
        const QImage frame = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Every pixel is black (a band, or a buffer no picture reached yet)
        // or the colour of one and the same card.
        int card = -1;
        bool whole = true;
        for (int y = 0; y < frame.height() && whole; ++y)
            for (int x = 0; x < frame.width() && whole; ++x) {
                const QRgb px = frame.pixel(x, y);
                // Black is a band, or a buffer that no picture has reached since the resize.
                if ((px & 0xffffff) == 0)
                    continue;
                int match = -1;
                // The smooth filter's edge taps may be a few steps off.
                for (int k = 0; k < int(std::size(cards)); ++k)
                    if (std::abs(qRed(px) - qRed(cards[k].colour)) <= 12 &&
                        std::abs(qGreen(px) - qGreen(cards[k].colour)) <= 12 &&
                        std::abs(qBlue(px) - qBlue(cards[k].colour)) <= 12)
                        match = k;
                // A pixel fails if it matches no card, or a different card from an earlier pixel
                // of the same frame, as it would if two pictures were mixed in one frame.
                if (match < 0 || (card >= 0 && match != card)) {
                    whole = false;
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << px;
                }
                card = match;
            }
        EXPECT_TRUE(whole) << "round " << round;
        // Counts the frames that showed a card at all; all-black frames still pass the pixel
        // check.
        framesWithACard += card >= 0 ? 1 : 0;
    }
    stop = true;
    feeder.join();
    // The loop must have delivered more than 120 pictures, and more than 50 of the 60 frames must
    // show a card.
    EXPECT_GT(delivered.load(), 120);
    EXPECT_GT(framesWithACard, 50);
}

TEST(PreviewWindow, OfflineModeShowsTheStillImageWhenThereIsOne)
{
    PreviewWindow w(nullptr);
    ShowAt(w, 8, 6);
    std::vector<uint8_t> picture(8 * 6 * 4);
    for (size_t i = 0; i < picture.size(); i += 4) {
        // Byte 0 is blue in this byte order, as in the card pictures.
        picture[i] = 255; // blue
        picture[i + 3] = 255;
    }
    w.setImage(reinterpret_cast<char *>(picture.data()), 8, 6, 32, false, false, 0);
    QImage still(8, 6, QImage::Format_RGB32);
    still.fill(Qt::green);
    struct Case { const char *name; std::function<void()> act; bool offline; QColor shown; };
    // The cases run in order and share the widget, so each step starts from the state the previous
    // one left.
    const Case cases[] = {
        {"live at first", [] {}, false, Qt::blue},
        {"a still image", [&] { w.setOfflineMode(still); }, true, Qt::green},
        {"reset", [&] { w.resetOfflineMode(); }, false, Qt::blue},
        {"a null image: the live picture", [&] { w.setOfflineMode(QImage()); }, true, Qt::blue},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        EXPECT_EQ(w.IsOfflineMode(), c.offline);
        // (4, 3) is the middle of the 8 × 6 view. With a null still image, offline mode reports
        // true but the live blue picture is still drawn.
        EXPECT_EQ(QColor(w.grab().toImage().pixel(4, 3)), c.shown);
    }
}

TEST(PreviewWindow, MouseButtons)
{
    struct Counter
    {
        // Counts calls made through the EventHandler hook.
        int calls = 0;
        void hit() { ++calls; }
    };
    struct Case { const char *name; Qt::MouseButton button; bool handler; bool fullScreenBefore; int calls; bool fullScreenAfter; };
    const Case cases[] = {
        {"left with a handler", Qt::LeftButton, true, false, 1, false},
        {"left without a handler", Qt::LeftButton, false, false, 0, false},
        {"right: full screen", Qt::RightButton, true, false, 0, true},
        {"right in full screen: normal", Qt::RightButton, true, true, 0, false},
        {"middle: nothing", Qt::MiddleButton, true, false, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Counter counter;
        EventHandler<Counter> hook(&counter, &Counter::hit);
        // A fresh widget per case, so a full-screen state never carries over to the next case.
        PreviewWindow w(nullptr);
        ShowAt(w, 80, 60);
        if (c.handler)
            w.SetLeftClickHandler(&hook);
        if (c.fullScreenBefore)
            w.showFullScreen();
        ASSERT_EQ(w.isFullScreen(), c.fullScreenBefore);
        // A full press and release at the same point.
        QTest::mousePress(&w, c.button, Qt::NoModifier, QPoint(10, 10));
        QTest::mouseRelease(&w, c.button, Qt::NoModifier, QPoint(10, 10));
        EXPECT_EQ(counter.calls, c.calls);
        EXPECT_EQ(w.isFullScreen(), c.fullScreenAfter);
    }
}

TEST(PreviewWindow, FullScreenAddsTheCaptionHintsAndCloseReturnsToNormal)
{
    PreviewWindow w(nullptr);
    ShowAt(w, 80, 60);
    // Maximised first, to show that full screen replaces that state rather than adding to it.
    w.setWindowState(Qt::WindowMaximized);
    w.showFullScreen();
    EXPECT_EQ(w.windowState(), Qt::WindowFullScreen) << "maximised cleared";
    EXPECT_TRUE(w.isVisible());
    for (Qt::WindowType hint : {Qt::WindowTitleHint, Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint,
                                Qt::WindowCloseButtonHint, Qt::CustomizeWindowHint})
        EXPECT_TRUE(w.windowFlags().testFlag(hint)) << hint;
    // The widget's own close() only leaves full screen, unlike QWidget::close below.
    w.close();
    EXPECT_EQ(w.windowState(), Qt::WindowNoState);
    EXPECT_TRUE(w.isVisible()) << "close() only leaves full screen";
}

TEST(PreviewWindow, ACloseRequestIsRefusedAndCallsTheHandler)
{
    struct Counter
    {
        int calls = 0;
        void hit() { ++calls; }
    } counter;
    EventHandler<Counter> hook(&counter, &Counter::hit);
    PreviewWindow w(nullptr);
    ShowAt(w, 80, 60);
    // QWidget::close delivers a close event, which is refused: it returns false and the widget
    // stays visible.
    EXPECT_FALSE(w.QWidget::close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(counter.calls, 0) << "no handler set yet";
    w.SetLeftClickHandler(&hook);
    EXPECT_FALSE(w.QWidget::close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(counter.calls, 1);
    // A double click is not one more press.
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // Sent directly, so the count shows that a double-click event does not call the handler a
    // second time.
    QCoreApplication::sendEvent(&w, &twice);
    EXPECT_EQ(counter.calls, 1);
}

TEST(PreviewWindow, ConstructionWithAndWithoutAParent)
{
    // Two screens side by side: the desktop is 3200 x 1080.
    ScreenSeam seam({{{{0, 0, 1280, 690}, {0, 0, 1280, 720}}, {{1280, 0, 1920, 1050}, {1280, 0, 1920, 1080}}}, 0});
    PreviewWindow top(nullptr);
    // Half the 3200 × 1080 desktop in each direction, centred: (3200 − 1600) / 2 = 800 and (1080 −
    // 540) / 2 = 270.
    EXPECT_EQ(top.geometry(), QRect(800, 270, 1600, 540));
    EXPECT_TRUE(top.isWindow());
    // Qt adds the system menu to a window with a close button.
    EXPECT_EQ(top.windowFlags() & ~Qt::WindowSystemMenuHint,
              Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                  Qt::CustomizeWindowHint);
    EXPECT_EQ(top.windowTitle(), QStringLiteral("Quillon Preview"));
    EXPECT_EQ(top.windowIconText(), QStringLiteral("Quillon Preview"));
    EXPECT_FALSE(top.windowIcon().isNull());
    EXPECT_EQ(top.toolTip(), QStringLiteral("Left-click to toggle small preview, Right-click to toggle full screen"));
    EXPECT_EQ(top.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(top.IsOfflineMode());
    // The view is at least 1 × 1 even before the window is shown.
    EXPECT_GE(top.ViewWidth(), 1);
    EXPECT_GE(top.ViewHeaight(), 1);

    QWidget bar;
    PreviewWindow child(&bar);
    EXPECT_FALSE(child.isWindow());
    EXPECT_EQ(child.toolTip(), QStringLiteral("Left-click to toggle big preview"));
    EXPECT_EQ(child.cursor().shape(), Qt::PointingHandCursor);
    // The view size follows the child's geometry once the parent is shown.
    child.setGeometry(5, 5, 112, 88);
    bar.show();
    EXPECT_EQ(child.ViewWidth(), 112);
    EXPECT_EQ(child.ViewHeaight(), 88);
}

namespace {

// The widget's picture through a paint request of the rectangle alone, over magenta.
QImage PaintedThrough(PreviewWindow &w, const QRect &request)
{
    // Magenta marks every pixel that the paint leaves untouched.
    QImage out(w.size(), QImage::Format_RGB32);
    out.fill(Qt::magenta);
    // Renders only the requested region, at its own place in the image.
    w.render(&out, request.topLeft(), QRegion(request), QWidget::DrawChildren);
    return out;
}

} // namespace

TEST(PreviewWindow, PaintRules)
{
    PreviewWindow w(nullptr);
    ShowAt(w, 40, 30);
    std::vector<uint8_t> picture = Picture(40, 30, 32);
    w.setImage(reinterpret_cast<char *>(picture.data()), 40, 30, 32, false, true, 0);
    const QImage whole = PaintedThrough(w, w.rect());
    // Byte 0 is blue and byte 2 is red, so pixel (17, 11) is expected as red 31, green 178 and
    // blue 273 & 0xff = 17.
    for (const QPoint p : {QPoint(0, 0), QPoint(39, 29), QPoint(17, 11)})
        EXPECT_EQ(whole.pixel(p), qRgb(p.x() + p.y() + 3, (p.y() * 16 + 2) & 0xff, (p.x() * 16 + 1) & 0xff))
            << "the buffer one to one at " << p.x() << "," << p.y();

    struct Case { const char *name; QRect request; bool painted; };
    // A 10 × 18 request paints nothing, while one more pixel in either direction paints.
    const Case cases[] = {
        {"exactly 10 x 18: nothing", {3, 4, 10, 18}, false},
        {"11 x 18", {3, 4, 11, 18}, true},
        {"10 x 19", {3, 4, 10, 19}, true},
        // The picture's rows stay under their own rows, not squeezed into the rectangle.
        {"a strip", {2, 5, 30, 3}, true},
        {"a corner", {31, 20, 9, 10}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage part = PaintedThrough(w, c.request);
        for (int y = c.request.top(); y <= c.request.bottom(); ++y)
            for (int x = c.request.left(); x <= c.request.right(); ++x) {
                // Inside a painted request, each pixel must match the full paint at the same
                // place; otherwise it must stay magenta.
                const QRgb expected = c.painted ? whole.pixel(x, y) : QColor(Qt::magenta).rgb();
                ASSERT_EQ(part.pixel(x, y), expected) << x << "," << y;
            }
    }
}

// Until the first picture, and again after a resize, the widget paints
// opaque black. A skinned window's shape is taken from its drawn image: a
// preview drawn clear there was cut out of the control bar and stayed black
// for the whole show, its repaints clipped away by the shape.
TEST(PreviewWindow, WithoutAPictureItPaintsOpaqueBlack)
{
    PreviewWindow w(nullptr);
    ShowAt(w, 40, 30);
    std::vector<uint8_t> picture = Picture(40, 30, 32);
    struct Case { const char *name; std::function<void()> step; };
    const Case cases[] = {
        {"shown, no picture yet", [] {}},
        {"a picture, then a resize", [&] {
             // A picture is set, then the window is resized from 40 × 30 to 50 × 20, and the case
             // expects black again.
             w.setImage(reinterpret_cast<char *>(picture.data()), 40, 30, 32, false, true, 0);
             w.resize(50, 20);
             QCoreApplication::processEvents();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.step();
        // Rendering over transparent premultiplied ARGB makes any clear or translucent pixel fail
        // the opaque-black check.
        QImage drawn(w.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        w.render(&drawn, QPoint(), QRegion(w.rect()), QWidget::DrawChildren);
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                ASSERT_EQ(drawn.pixel(x, y), qRgba(0, 0, 0, 255)) << x << "," << y;
    }
}
