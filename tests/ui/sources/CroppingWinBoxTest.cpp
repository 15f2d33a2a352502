// The cropping window as its user and its controller meet it: the face and
// layout, the pixels of the preview (strips, outline, a bottom-up blue-first
// picture shown upright), drags, hover cursors, typing, arrow buttons and
// keys through the real widget, and pictures arriving on other threads -
// hand-made ones from a std::thread and the synthetic camera's through the
// real capture manager - while the main thread drags and types.

#include "ui/sources/CroppingWinBox.h"

#include "Control/CommandTarget.h"
#include "Control/VideoFrame.h"
#include "ImageProcessing/ColorConvert.h"
#include "capture/CaptureManager.h"
#include "capture/QTKitDevices.h"
#include "platform/CaptureDeviceSource.h"
#include "platform/SyntheticCamera.h"
#include "platform/SyntheticCaptureDevices.h"
#include "SourcesTestSupport.h"
#include "support/CountThreadAllocations.h"
#include "support/Screenshots.h"
#include "support/WindowTestSupport.h"
#include "toolkit/Button.h"
#include "toolkit/Edit.h"
#include "toolkit/HandledEvent.h"
#include "toolkit/WindowImages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Xlib last: its macros clash with Qt names.
#include "support/XcbChild.h"
#undef KeyPress
#undef KeyRelease
#undef CursorShape

// Draws the preview part of a paint into any painter, as paintEvent does.
struct CroppingWinBoxProbe
{
    static void Draw(CroppingWinBox &w, QPainter &painter)
    {
        MutexLocker hold(w.m_lock);
        w.drawPreview(painter);
    }
};

namespace {

using sourcestest::Drag;
using sourcestest::Mouse;

const QString kFamily = QStringLiteral("sources");

// A hook that runs a function, for binding as the controller does.
class Hook : public HandledEvent
{
public:
    explicit Hook(std::function<void()> f) : m_f(std::move(f)) {}
    void occured() override { m_f(); }

private:
    std::function<void()> m_f;
};

// Binds the arrow buttons and the edits as the controller does: the arrows
// by their order to the steps 3 to 10, each edit's text changes and focus
// loss to its id 20 to 23, SAVE / CANCEL / close to done(0 / 2 / 3).
class Binder
{
public:
    explicit Binder(CroppingWinBox &w)
    {
        const int results[3] = {CroppingWinBox::RESULT_CLOSE, CroppingWinBox::RESULT_SAVE, CroppingWinBox::RESULT_CANCEL};
        for (int i = 0; i < CroppingWinBox::ButtonCount; ++i) {
            if (i < 3)
                m_hooks.emplace_back(std::make_unique<Hook>([&w, r = results[i]] { w.done(r); }));
            else
                m_hooks.emplace_back(std::make_unique<Hook>([&w, id = i] { w.setCropButton(id); }));
            w.button(i)->setPressedEvent(m_hooks.back().get());
        }
        for (int i = 0; i < CroppingWinBox::EditCount; ++i) {
            m_hooks.emplace_back(std::make_unique<Hook>([this, &w, id = CroppingGeometry::EditTop + i] {
                ++editCalls;
                w.setCropEdit(id);
            }));
            w.edit(i)->textChangedHook = m_hooks.back().get();
            w.edit(i)->focusOutHook = m_hooks.back().get();
        }
    }

    int editCalls = 0;

private:
    std::vector<std::unique_ptr<Hook>> m_hooks;
};

// A picture of w x h, 24 bits, blue byte first, rows stored bottom row
// first: shown upright its upper half is red (200, 0, 10) and its lower
// half blue (10, 0, 200).
QImage BottomUpBgr(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB888);
    for (int row = 0; row < h; ++row) {
        const bool shownUpper = row >= h / 2; // stored bottom-up
        const uchar red = shownUpper ? 200 : 10, blue = shownUpper ? 10 : 200;
        uchar *p = img.scanLine(row);
        for (int x = 0; x < w; ++x) {
            p[3 * x] = blue;
            p[3 * x + 1] = 0;
            p[3 * x + 2] = red;
        }
    }
    return img;
}

QImage Solid(int w, int h, QRgb colour, QImage::Format format = QImage::Format_RGB32)
{
    QImage img(w, h, format);
    img.fill(colour);
    return img;
}

// A picture given on the calling thread, as the controller's feed does.
void Feed(CroppingWinBox &w, const QImage &picture, bool bottomUp = false)
{
    w.setPreviewRectSize(picture.width(), picture.height());
    w.setImage(picture, bottomUp);
}

QImage Face(CroppingWinBox &w)
{
    return Painted(&w).convertToFormat(QImage::Format_ARGB32);
}

void Key(QWidget *w, QEvent::Type type, int key)
{
    QKeyEvent e(type, key, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Hovers at from, presses, moves to to in steps, releases.
std::vector<QString> EditTexts(CroppingWinBox &w)
{
    std::vector<QString> out;
    for (int i = 0; i < CroppingWinBox::EditCount; ++i)
        out.push_back(w.edit(i)->text());
    return out;
}

std::vector<QString> TextsOf(const CropSides &c)
{
    return {QString::number(c.top), QString::number(c.right), QString::number(c.left), QString::number(c.bottom)};
}

bool Near(QRgb pixel, int r, int g, int b, int tolerance = 1)
{
    return std::abs(qRed(pixel) - r) <= tolerance && std::abs(qGreen(pixel) - g) <= tolerance &&
           std::abs(qBlue(pixel) - b) <= tolerance;
}

std::string Rgb(QRgb p)
{
    return std::to_string(qRed(p)) + "," + std::to_string(qGreen(p)) + "," + std::to_string(qBlue(p)) + "," +
           std::to_string(qAlpha(p));
}

class CroppingWinBoxTest : public ::testing::Test
{
protected:
    void TearDown() override { QApplication::processEvents(); }
};

TEST_F(CroppingWinBoxTest, FaceLayoutAndTheOrderTheControllerBindsBy)
{
    CroppingWinBox w(nullptr);
    EXPECT_EQ(QSize(740, 554), w.size());
    EXPECT_EQ(QSize(740, 554), w.sizeHint());
    EXPECT_EQ(QRect(25, 0, 690, 60), w.captionRect());
    EXPECT_EQ(QPoint(689, 35), w.buttonClosePos());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tolvane Quillon - Cropping")) << "a name for the window list";
    EXPECT_TRUE(w.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w.hasMouseTracking());
    EXPECT_EQ(Qt::StrongFocus, w.focusPolicy());

    // close, SAVE, CANCEL, then up and down for Top, Right, Left, Bottom.
    const QRect buttons[CroppingWinBox::ButtonCount] = {
        {689, 35, 18, 19},  {604, 489, 100, 26}, {498, 489, 100, 26}, {679, 362, 13, 11},
        {679, 374, 13, 11}, {679, 390, 13, 11},  {679, 402, 13, 11},  {679, 334, 13, 11},
        {679, 346, 13, 11}, {679, 418, 13, 11},  {679, 430, 13, 11}};
    for (int i = 0; i < CroppingWinBox::ButtonCount; ++i)
        EXPECT_EQ(buttons[i], w.button(i)->geometry()) << "button " << i;
    const int editY[CroppingWinBox::EditCount] = {365, 394, 336, 421}; // Top, Right, Left, Bottom
    for (int i = 0; i < CroppingWinBox::EditCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(QRect(601, editY[i], 70, 15), w.edit(i)->geometry());
        EXPECT_EQ(4, w.edit(i)->maxLength());
        EXPECT_EQ(QStringLiteral("0"), w.edit(i)->text());
        EXPECT_EQ(12, w.edit(i)->font().pixelSize());
    }
    const QImage shown = w.grab().toImage();
    SaveScreenshot(QStringLiteral("cropping_no_picture"), shown, kFamily);
    // Regression: the window had no title: white letters above the preview.
    int white = 0;
    for (int y = 58; y < 80; ++y)
        for (int x = 45; x < 200; ++x)
            white += qGray(shown.pixel(x, y)) > 200 ? 1 : 0;
    EXPECT_GT(white, 20);
    // Digits only: a letter typed into an edit is dropped.
    QTest::keyClicks(w.edit(0), QStringLiteral("a7"));
    EXPECT_EQ(QStringLiteral("07"), w.edit(0)->text());

    // The preview frame is painted one pixel round the preview area, whose
    // inside shows the frame's dark well until a picture comes.
    const QImage face = w.background().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage bare = PrepareWindowImage(740, 554, 45).convertToFormat(QImage::Format_ARGB32);
    EXPECT_NE(bare.pixel(44, 250), face.pixel(44, 250));
    EXPECT_NE(bare.pixel(525, 82), face.pixel(525, 82));
    EXPECT_EQ(bare.pixel(43, 250), face.pixel(43, 250));
    EXPECT_EQ(bare.pixel(526, 250), face.pixel(526, 250));
    EXPECT_TRUE(Near(face.pixel(285, 263), 0x0a, 0x0a, 0x0a, 0)) << Rgb(face.pixel(285, 263));
}

// What the preview shows, pixel by pixel, for each kind of picture.
TEST_F(CroppingWinBoxTest, PreviewPixelsStripsAndOutline)
{
    // Crop 120 / 160 / 80 / 60 source pixels of 640 x 480 (scale 4/3):
    // preview top 90, right 120, left 60, bottom 45. The kept part runs
    // x 105..404, y 173..397 in the window.
    const int keptL = 105, keptR = 404, keptT = 173, keptB = 397;
    const int dark = 200 * 63 / 255, darkish = 100 * 63 / 255, darkBlue = 50 * 63 / 255;
    struct Case
    {
        const char *name;
        QImage picture;
        bool bottomUp;
    } cases[] = {
        {"RGB32", Solid(640, 480, qRgb(200, 100, 50)), false},
        // Alpha 0 in the picture is made opaque.
        {"ARGB32 with alpha 0", Solid(640, 480, qRgba(200, 100, 50, 0), QImage::Format_ARGB32), false},
        {"RGB32 bottom-up", Solid(640, 480, qRgb(200, 100, 50)), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CroppingWinBox w(nullptr);
        w.setPreview(1350, 2400, 1200, 675);
        Feed(w, c.picture, c.bottomUp);
        EXPECT_EQ((std::vector<QString>{"120", "160", "80", "60"}), EditTexts(w));
        const QImage face = Face(w);
        struct Probe
        {
            const char *what;
            QPoint at;
            int r, g, b;
        } probes[] = {
            {"kept part", {250, 300}, 200, 100, 50},
            {"just inside the outline", {keptL + 1, keptT + 1}, 200, 100, 50},
            {"top strip", {250, 100}, dark, darkish, darkBlue},
            {"top strip over the left one, darkened once", {60, 100}, dark, darkish, darkBlue},
            {"bottom strip", {250, 430}, dark, darkish, darkBlue},
            {"left strip", {80, 300}, dark, darkish, darkBlue},
            {"right strip", {450, 300}, dark, darkish, darkBlue},
            {"outline left", {keptL, 300}, 255, 0, 0},
            {"outline right", {keptR, 300}, 255, 0, 0},
            {"outline top", {250, keptT}, 255, 0, 0},
            {"outline bottom", {250, keptB}, 255, 0, 0},
            {"outline corner", {keptR, keptB}, 255, 0, 0},
            {"just outside the outline", {keptR + 1, 300}, dark, darkish, darkBlue},
        };
        for (const Probe &p : probes) {
            const QRgb px = face.pixel(p.at);
            EXPECT_TRUE(Near(px, p.r, p.g, p.b)) << p.what << ": " << Rgb(px);
            EXPECT_EQ(255, qAlpha(px)) << p.what;
        }
        if (c.picture.format() == QImage::Format_RGB32 && !c.bottomUp)
            SaveScreenshot(QStringLiteral("cropping_strips_and_outline"), w.grab().toImage(), kFamily);
    }
}

TEST_F(CroppingWinBoxTest, BlueFirstBottomUpPictureIsShownUprightInItsColours)
{
    struct Case
    {
        const char *name;
        QSize size;
        QRect preview; // window pixels
    } cases[] = {
        {"fills the area", {640, 480}, {45, 83, 480, 360}},
        {"letterboxed, odd width", {1279, 720}, {45, 128, 480, 270}},
        {"pillarboxed, smaller than the area", {90, 120}, {150, 83, 270, 360}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CroppingWinBox w(nullptr);
        Feed(w, BottomUpBgr(c.size.width(), c.size.height()), true);
        int t = 0, r = 0, l = 0, b = 0;
        QRect rect;
        w.getPreview(t, r, l, b, rect);
        EXPECT_EQ(c.preview, rect);
        const QImage face = Face(w);
        const QPoint upper(rect.center().x(), rect.top() + rect.height() / 4);
        const QPoint lower(rect.center().x(), rect.bottom() - rect.height() / 4);
        EXPECT_TRUE(Near(face.pixel(upper), 200, 0, 10, 0)) << Rgb(face.pixel(upper));
        EXPECT_TRUE(Near(face.pixel(lower), 10, 0, 200, 0)) << Rgb(face.pixel(lower));
        // Outside the letterboxed rectangle the frame's well shows.
        if (rect.top() > 83) {
            EXPECT_TRUE(Near(face.pixel(rect.center().x(), 90), 0x0a, 0x0a, 0x0a, 0));
        }
        // The outline runs round the whole rectangle when nothing is cut.
        EXPECT_TRUE(Near(face.pixel(rect.left(), rect.center().y()), 255, 0, 0, 0));
        EXPECT_TRUE(Near(face.pixel(rect.right(), rect.center().y()), 255, 0, 0, 0));
        EXPECT_TRUE(Near(face.pixel(rect.center().x(), rect.bottom()), 255, 0, 0, 0));
    }
}

TEST_F(CroppingWinBoxTest, NothingIsPaintedAfterDoneNorForATenByEighteenRequest)
{
    CroppingWinBox w(nullptr);
    Feed(w, Solid(640, 480, qRgb(200, 100, 50)));
    // The skinned windows' rule: a request of exactly 10 x 18 paints nothing.
    EXPECT_TRUE(AllTransparent(Painted(&w, QRegion(200, 200, 10, 18), {}).copy(200, 200, 10, 18)));
    const QImage wider = Painted(&w, QRegion(200, 200, 11, 18), {});
    EXPECT_TRUE(Near(wider.pixel(205, 205), 200, 100, 50, 0));

    w.show();
    w.done(CroppingWinBox::RESULT_CANCEL);
    EXPECT_EQ(CroppingWinBox::RESULT_CANCEL, w.result());
    EXPECT_TRUE(AllTransparent(Painted(&w, QRegion(), {})));
    // Mouse moves change nothing once closing.
    Mouse(&w, QEvent::MouseMove, {300, 300}, Qt::NoButton, Qt::NoButton);
    EXPECT_FALSE(w.cropState().hover().any());
}

// Drags through the widget on a 640 x 480 picture (4/3 source pixels per
// preview pixel); the preview rectangle is x 45..524, y 83..442.
TEST_F(CroppingWinBoxTest, DragScenarios)
{
    struct Case
    {
        const char *name;
        CropSides stored;
        int aspectW, aspectH;
        enum { NoKey, ShiftHeld, ShiftTappedInAnEdit } key;
        QPoint from, to;
        int steps;
        CropSides preview; // after the drag
        CropSides source;
    } cases[] = {
        {"right side past the left side stops 30 pixels from it", {}, 0, 0, Case::NoKey, {525, 263}, {20, 263}, 1,
         {0, 450, 0, 0}, {0, 600, 0, 0}},
        {"right side past the preview's edge gives 0", {0, 960, 0, 0}, 0, 0, Case::NoKey, {477, 263}, {700, 263}, 1,
         {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"moving against the left edge stops there without shrinking", {540, 960, 960, 540}, 0, 0, Case::NoKey,
         {285, 263}, {185, 263}, 100, {36, 96, 0, 36}, {48, 128, 0, 48}},
        {"a corner, wider travel: the top fits the width", {}, 4, 3, Case::NoKey, {45, 83}, {105, 113}, 3,
         {45, 0, 60, 0}, {60, 0, 80, 0}},
        {"a corner, taller travel: the left fits the height", {}, 4, 3, Case::NoKey, {45, 83}, {65, 143}, 3,
         {60, 0, 80, 0}, {80, 0, 107, 0}},
        {"the top with the aspect lock moves the right side in", {}, 4, 3, Case::NoKey, {285, 83}, {285, 113}, 3,
         {30, 40, 0, 0}, {40, 53, 0, 0}},
        {"the top with Shift held leaves the right side", {}, 4, 3, Case::ShiftHeld, {285, 83}, {285, 113}, 3,
         {30, 0, 0, 0}, {40, 0, 0, 0}},
        // An edit keeps the release to itself; the window still sees it.
        {"Shift pressed and let go in an edit: the lock is back", {}, 4, 3, Case::ShiftTappedInAnEdit, {285, 83},
         {285, 113}, 3, {30, 40, 0, 0}, {40, 53, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CroppingWinBox w(nullptr);
        Binder bind(w);
        w.setAspect(c.aspectW, c.aspectH);
        w.setPreview(c.stored.top, c.stored.right, c.stored.left, c.stored.bottom);
        Feed(w, Solid(640, 480, qRgb(90, 90, 90)));
        if (c.key == Case::ShiftHeld)
            Key(&w, QEvent::KeyPress, Qt::Key_Shift);
        if (c.key == Case::ShiftTappedInAnEdit) {
            QTest::keyPress(w.edit(CroppingWinBox::EdTop), Qt::Key_Shift);
            QTest::keyRelease(w.edit(CroppingWinBox::EdTop), Qt::Key_Shift);
        }
        Drag(&w, c.from, c.to, c.steps);
        if (c.key == Case::ShiftHeld)
            Key(&w, QEvent::KeyRelease, Qt::Key_Shift);
        const CroppingGeometry g = w.cropState();
        EXPECT_EQ(c.preview, g.previewCrop()) << g.previewCrop().top << " " << g.previewCrop().right << " "
                                              << g.previewCrop().left << " " << g.previewCrop().bottom;
        EXPECT_EQ(c.source, g.sourceCrop()) << g.sourceCrop().top << " " << g.sourceCrop().right << " "
                                            << g.sourceCrop().left << " " << g.sourceCrop().bottom;
        EXPECT_EQ(g.previewCrop(), g.paintedCrop());
        EXPECT_EQ(TextsOf(c.source), EditTexts(w));
        EXPECT_FALSE(g.dragging());
        // What is painted follows: the outline's left column.
        EXPECT_TRUE(Near(Face(w).pixel(45 + c.preview.left, 83 + c.preview.top + 40), 255, 0, 0, 0));
    }
}

TEST_F(CroppingWinBoxTest, HoverCursorsAtNineAndTenPixels)
{
    // Kept part edges: L 105, R 405, T 173, B 398 (see the pixel test).
    CroppingWinBox w(nullptr);
    w.setPreview(1350, 2400, 1200, 675);
    Feed(w, Solid(640, 480, qRgb(90, 90, 90)));
    struct Case
    {
        QPoint at;
        Qt::CursorShape shape;
    } cases[] = {
        {{114, 164}, Qt::SizeFDiagCursor}, // left and top
        {{96, 407}, Qt::SizeBDiagCursor},  // left and bottom
        {{414, 164}, Qt::SizeBDiagCursor}, // right and top
        {{396, 389}, Qt::SizeFDiagCursor}, // right and bottom
        {{96, 280}, Qt::SizeHorCursor},    // left
        {{414, 280}, Qt::SizeHorCursor},   // right
        {{250, 182}, Qt::SizeVerCursor},   // top
        {{250, 389}, Qt::SizeVerCursor},   // bottom
        {{250, 280}, Qt::SizeAllCursor},   // inside: move
        {{20, 280}, Qt::ArrowCursor},      // elsewhere
        {{95, 280}, Qt::ArrowCursor},      // 10 left of L
        {{115, 280}, Qt::SizeAllCursor},   // 10 right of L: inside
        {{250, 163}, Qt::ArrowCursor},     // 10 above T
        {{415, 399}, Qt::ArrowCursor},     // 10 right of R, below B
        {{115, 183}, Qt::SizeAllCursor},   // 10 inside the top-left corner
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y());
        Mouse(&w, QEvent::MouseMove, c.at, Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(c.shape, w.cursor().shape());
    }
    // Mid-drag of a corner: the shape stays while the side moves.
    Mouse(&w, QEvent::MouseMove, {106, 174}, Qt::NoButton, Qt::NoButton);
    Mouse(&w, QEvent::MouseButtonPress, {106, 174}, Qt::LeftButton, Qt::LeftButton);
    Mouse(&w, QEvent::MouseMove, {140, 200}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(Qt::SizeFDiagCursor, w.cursor().shape());
    SaveScreenshot(QStringLiteral("cropping_mid_drag"), w.grab().toImage(), kFamily);
    Mouse(&w, QEvent::MouseButtonRelease, {140, 200}, Qt::LeftButton, Qt::NoButton);
}

// Typing 5000 into Top of a 1280 x 720 source (preview 480 x 270, nothing
// cut at the bottom): each keystroke applies; 5000 is refused.
TEST_F(CroppingWinBoxTest, TypingAppliesEachKeystrokeAndRefusesPastTheLimit)
{
    CroppingWinBox w(nullptr);
    Binder bind(w);
    Feed(w, Solid(1280, 720, qRgb(90, 90, 90)));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    Edit *top = w.edit(CroppingWinBox::EdTop);
    top->setFocus();
    top->selectAll();
    QTest::keyClick(top, Qt::Key_Backspace);
    ASSERT_EQ(QStringLiteral("0"), top->text()) << "an emptied edit shows 0";
    top->selectAll();
    struct Step
    {
        char key;
        int side;
        const char *shown;
    } steps[] = {{'5', 5, "5"}, {'0', 50, "50"}, {'0', 500, "500"}, {'0', 500, "500"}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.shown);
        const int callsBefore = bind.editCalls;
        QTest::keyClick(top, s.key);
        EXPECT_EQ(s.side, w.cropState().sourceCrop().top);
        EXPECT_EQ(QLatin1String(s.shown), top->text());
        // The typed change, and at most the rewrite of a refused value: the
        // nesting ends.
        EXPECT_LE(bind.editCalls - callsBefore, 2);
    }
    EXPECT_EQ(188, w.cropState().previewCrop().top); // 500 / (720 / 270) + 0.55
    // Emptying it sets the side to 0.
    top->selectAll();
    QTest::keyClick(top, Qt::Key_Backspace);
    EXPECT_EQ(0, w.cropState().sourceCrop().top);
    EXPECT_EQ(QStringLiteral("0"), top->text());
    // Another side's edit, typed past its limit at once (pasted).
    Edit *left = w.edit(CroppingWinBox::EdLeft);
    left->setText(QStringLiteral("1300"));
    EXPECT_EQ(0, w.cropState().sourceCrop().left);
    EXPECT_EQ(QStringLiteral("0"), left->text());
}

// The arrow buttons, clicked, each step its own side in its direction.
TEST_F(CroppingWinBoxTest, ArrowButtonsStepTheirSide)
{
    struct Case
    {
        int button;
        CropSides after;
    } cases[] = {
        {CroppingWinBox::BtnTopUp, {11, 10, 10, 10}},    {CroppingWinBox::BtnTopDown, {9, 10, 10, 10}},
        {CroppingWinBox::BtnRightUp, {10, 11, 10, 10}},  {CroppingWinBox::BtnRightDown, {10, 9, 10, 10}},
        {CroppingWinBox::BtnLeftUp, {10, 10, 11, 10}},   {CroppingWinBox::BtnLeftDown, {10, 10, 9, 10}},
        {CroppingWinBox::BtnBottomUp, {10, 10, 10, 11}}, {CroppingWinBox::BtnBottomDown, {10, 10, 10, 9}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        CroppingWinBox w(nullptr);
        Binder bind(w);
        // 10 source pixels at each side of 640 x 480.
        w.setPreview(113, 150, 150, 113);
        Feed(w, Solid(640, 480, qRgb(90, 90, 90)));
        ASSERT_EQ((CropSides{10, 10, 10, 10}), w.cropState().sourceCrop());
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        Button *b = w.button(c.button);
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        EXPECT_EQ(c.after, w.cropState().sourceCrop());
        EXPECT_EQ(TextsOf(c.after), EditTexts(w));
    }
}

TEST_F(CroppingWinBoxTest, StoredValuesShowUnconvertedUntilAPictureAndSaveBack)
{
    struct Case
    {
        const char *name;
        CropSides stored;
        QSize source; // empty: no picture
        std::vector<QString> shown;
        CropSides saved;
    } cases[] = {
        {"no picture: stored values as they are", {540, 960, 960, 540}, {}, {"540", "960", "960", "540"},
         {540, 960, 960, 540}},
        {"1280 x 720", {540, 960, 960, 540}, {1280, 720}, {"72", "128", "128", "72"}, {540, 960, 960, 540}},
        {"off the pixel grid shrinks on the way back", {0, 0, 100, 0}, {640, 480}, {"0", "0", "6", "0"}, {0, 0, 90, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CroppingWinBox w(nullptr);
        Binder bind(w);
        w.setAspect(16, 9);
        w.setPreview(c.stored.top, c.stored.right, c.stored.left, c.stored.bottom);
        w.UpdateEdits(true);
        if (!c.source.isEmpty())
            Feed(w, Solid(c.source.width(), c.source.height(), qRgb(90, 90, 90)));
        EXPECT_EQ(c.shown, EditTexts(w));
        CropSides saved;
        QRect rect;
        w.getPreview(saved.top, saved.right, saved.left, saved.bottom, rect);
        EXPECT_EQ(c.saved, saved) << saved.top << " " << saved.right << " " << saved.left << " " << saved.bottom;
    }
}

TEST_F(CroppingWinBoxTest, EscapeAndReturnLeaveTheWindowOpen)
{
    CroppingWinBox w(nullptr);
    Binder bind(w);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.setResult(-1);
    for (QWidget *target : {static_cast<QWidget *>(&w), static_cast<QWidget *>(w.edit(CroppingWinBox::EdTop))}) {
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(target, key);
            EXPECT_TRUE(w.isVisible()) << key;
            EXPECT_EQ(-1, w.result());
        }
    }
}

// Hand-made pictures from a std::thread while the main thread drags, types
// and paints: every widget effect lands on the main thread, the edits end
// up showing the crop, and a steady feed allocates nothing on its thread.
TEST_F(CroppingWinBoxTest, PicturesFromAWorkerThreadWhileTheUserWorks)
{
    CroppingWinBox w(nullptr);
    Binder bind(w);
    w.setAspect(4, 3);
    w.setPreview(540, 960, 960, 540);
    w.UpdateEdits(true);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    // Phase 0: two sizes in turn while the user works; each size change is
    // a time the window hands the edits over. Phase 1: one size, with the
    // main thread only repainting: after two pictures nothing is allocated.
    std::atomic<int> phase{0};
    std::atomic<long> steadyAllocations{0};
    std::atomic<int> fed{0};
    std::atomic<bool> done{false};
    std::thread feed([&] {
        QImage pictures[2] = {BottomUpBgr(640, 480), Solid(1280, 720, qRgb(30, 160, 60))};
        for (int round = 0; phase.load() == 0; ++round) {
            const QImage &p = pictures[(round / 40) % 2];
            w.setAspect(p.width(), p.height());
            w.setPreviewRectSize(p.width(), p.height());
            w.setImage(p, p.depth() == 24);
            ++fed;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (int round = 0; round < 100; ++round) {
            const QImage &p = pictures[0];
            g_allocations = 0;
            g_countAllocations = round >= 2;
            w.setAspect(p.width(), p.height());
            w.setPreviewRectSize(p.width(), p.height());
            w.setImage(p, true);
            g_countAllocations = false;
            steadyAllocations += g_allocations;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        done = true;
    });

    QElapsedTimer t;
    t.start();
    int round = 0;
    while (t.elapsed() < 1500 || fed.load() < 200) {
        Drag(&w, {285, 263}, {285 + (round % 3) * 5, 263}, 2);
        Drag(&w, {525, 200}, {500 - round % 20, 200}, 2);
        QTest::keyClick(w.edit(CroppingWinBox::EdTop), Qt::Key_Backspace);
        QTest::keyClick(w.edit(CroppingWinBox::EdTop), char('1' + round % 9));
        Face(w);
        QApplication::processEvents();
        ++round;
    }
    phase = 1;
    while (!done.load())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    feed.join();
    QApplication::processEvents();
    QApplication::processEvents();

    EXPECT_EQ(0, w.offThreadWidgetCalls());
    EXPECT_EQ(0, steadyAllocations.load()) << "a steady feed allocates nothing";
    const CroppingGeometry g = w.cropState();
    EXPECT_EQ(TextsOf(g.sourceCrop()), EditTexts(w));
    EXPECT_EQ(g.previewCrop(), g.paintedCrop());
    const QRect r = g.previewRect();
    const CropSides &p = g.previewCrop();
    EXPECT_GE(r.width() - p.left - p.right, 30);
    EXPECT_GE(r.height() - p.top - p.bottom, 30);
}

// Painting a steady picture reuses the kept buffer and view: no allocation
// in the window's own drawing once warm.
TEST_F(CroppingWinBoxTest, PaintingASteadyPictureAllocatesNothing)
{
    for (const QImage &picture : {BottomUpBgr(640, 480), Solid(1280, 720, qRgb(30, 160, 60))}) {
        SCOPED_TRACE(picture.depth());
        CroppingWinBox w(nullptr);
        w.setPreview(540, 960, 960, 540);
        Feed(w, picture, picture.depth() == 24);
        QImage target(740, 554, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&target);
        CroppingWinBoxProbe::Draw(w, painter);
        w.setImage(picture, picture.depth() == 24);
        g_allocations = 0;
        g_countAllocations = true;
        CroppingWinBoxProbe::Draw(w, painter);
        g_countAllocations = false;
        EXPECT_EQ(0, g_allocations);
    }
}

// ---- the synthetic camera through the real capture manager

// The controller's part of the feed, as small as it can be: each camera
// picture converted to 24 bits and handed over on the camera's thread.
class CameraFeed : public CommandTarget
{
public:
    explicit CameraFeed(CroppingWinBox &w) : CommandTarget(nullptr, "CameraFeed"), m_window(w) {}

    void AddPacket(Packet *packet) override
    {
        std::unique_ptr<Packet> owned(packet);
        if (packet->GetType() != Packet::PAK_VIDEO)
            return;
        auto *f = static_cast<VideoFrame *>(packet);
        if (f->m_format != VideoFrame::YUVS422)
            return;
        if (m_rgb.width() != f->m_width || m_rgb.height() != f->m_height)
            m_rgb = QImage(f->m_width, f->m_height, QImage::Format_RGB888);
        ColordepthConvert_yuvs_rgb(f->GetData(), f->m_width, f->m_height, f->m_bytes_per_line, m_rgb.bits(), 24,
                                   int(m_rgb.bytesPerLine()));
        m_window.setAspect(f->m_width, f->m_height);
        m_window.setPreviewRectSize(f->m_width, f->m_height);
        m_window.setImage(m_rgb, f->m_bottom_up);
        ++pictures;
    }

    std::atomic<int> pictures{0};

private:
    CroppingWinBox &m_window;
    QImage m_rgb; // camera thread only
};

class CroppingWinBoxCameraTest : public CroppingWinBoxTest
{
protected:
    void SetUp() override
    {
        SyntheticCameraSettings s;
        s.fps = 60;
        SetSyntheticCameraSettings(s);
        SetSystemCaptureDevices(SyntheticCaptureDevices::WithDefaultDevices());
        qlobalDeviceController.Clear();
    }
    void TearDown() override
    {
        qlobalDeviceController.Clear();
        SetSystemCaptureDevices(nullptr);
        SetSyntheticCameraSettings({});
        CroppingWinBoxTest::TearDown();
    }
};

TEST_F(CroppingWinBoxCameraTest, CameraPicturesOnItsThreadWhileTheUserDragsAndTypes)
{
    CroppingWinBox w(nullptr);
    Binder bind(w);
    w.setPreview(540, 960, 960, 540);
    w.UpdateEdits(true);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    CameraFeed feed(w);
    {
        CaptureManager capture;
        capture.SetVideoAllocator(&feed, -2);
        ASSERT_TRUE(capture.SelectDevice("MacDevice://synthetic:camera:Synthetic Camera"));
        capture.PickMediaType(320, 180, 60.0);
        capture.StartMonitoring();
        ASSERT_TRUE(capture.Monitoring());
        ASSERT_TRUE(QTest::qWaitFor([&] { return feed.pictures.load() > 0; }, 5000));
        QApplication::processEvents();
        // The first picture converted the stored crop to its pixels.
        EXPECT_EQ((std::vector<QString>{"18", "32", "32", "18"}), EditTexts(w));

        std::vector<QImage> previews;
        QElapsedTimer t;
        t.start();
        for (int round = 0; t.elapsed() < 1500; ++round) {
            Drag(&w, {285, 263}, {285 + (round % 2 ? 10 : -10), 263}, 3);
            Drag(&w, {45 + 480 - 64, 263}, {45 + 480 - 64 - round % 30, 263}, 2);
            QTest::keyClick(w.edit(CroppingWinBox::EdLeft), Qt::Key_Backspace);
            QTest::keyClick(w.edit(CroppingWinBox::EdLeft), char('1' + round % 9));
            if (round % 10 == 0)
                previews.push_back(w.grab().toImage().copy(45, 128, 480, 270));
            QTest::qWait(5);
        }
        SaveScreenshot(QStringLiteral("cropping_camera"), w.grab().toImage(), kFamily);
        capture.StopMonitoring();
        capture.SetVideoAllocator(nullptr, 0);
        EXPECT_GE(feed.pictures.load(), 30);
        // The moving bar: the preview changed while the pictures came.
        bool changed = false;
        for (size_t i = 1; i < previews.size(); ++i)
            changed = changed || previews[i] != previews[0];
        EXPECT_TRUE(changed);
    }
    QApplication::processEvents();
    EXPECT_EQ(0, w.offThreadWidgetCalls());
    const CroppingGeometry g = w.cropState();
    EXPECT_EQ(QRect(45, 128, 480, 270), g.previewRect());
    EXPECT_EQ(TextsOf(g.sourceCrop()), EditTexts(w));
    EXPECT_EQ(g.previewCrop(), g.paintedCrop());
}

// ---- under X11, as a new user goes

// Real pointer and keys from xdotool: drag the right side, type into Top,
// hold Shift while dragging the top, press SAVE.
class CroppingWinBoxX11Test : public ::testing::Test
{
};

TEST_F(CroppingWinBoxX11Test, DragTypeShiftDragAndSave)
{
    if (!IsXcbChild()) {
        RunInXcbChild("CroppingWinBoxX11Test.*", {}, QStringLiteral("1024x768x24"));
        return;
    }
    CroppingWinBox w(nullptr);
    Binder bind(w);
    w.setAspect(4, 3);
    Feed(w, Solid(640, 480, qRgb(90, 120, 150)));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto at = [&](QPoint local) {
        const QPoint g = w.mapToGlobal(local);
        return QStringList{QString::number(g.x()), QString::number(g.y())};
    };
    auto drag = [&](QPoint from, QPoint to) {
        return Xdotool(QStringList{"mousemove"} + at(from)) && Xdotool({"mousedown", "1"}) &&
               Xdotool(QStringList{"mousemove"} + at((from + to) / 2)) && Xdotool(QStringList{"mousemove"} + at(to)) &&
               Xdotool({"mouseup", "1"});
    };

    // The right side in by 60 preview pixels: 80 source pixels; the aspect
    // lock then moves the bottom up to keep 4:3.
    ASSERT_TRUE(drag({525, 263}, {465, 263}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.cropState().sourceCrop().right == 80; }, 5000))
        << w.cropState().sourceCrop().right;
    EXPECT_EQ(60, w.cropState().sourceCrop().bottom);
    EXPECT_EQ(Qt::SizeHorCursor, w.cursor().shape());

    // Type 24 into Top: the aspect lock moves the right side.
    Edit *top = w.edit(CroppingWinBox::EdTop);
    ASSERT_TRUE(Xdotool(QStringList{"mousemove"} + at(top->geometry().center()) + QStringList{"click", "1"}));
    ASSERT_TRUE(Xdotool({"key", "ctrl+a", "BackSpace"}));
    ASSERT_TRUE(Xdotool({"type", "24"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return top->text() == QStringLiteral("24"); }, 5000)) << top->text().toStdString();
    EXPECT_EQ(24, w.cropState().sourceCrop().top);
    const CropSides typed = w.cropState().sourceCrop();
    EXPECT_EQ(480 - typed.top - typed.bottom, ((640 - typed.left - typed.right) * 3 + 2) / 4)
        << "the kept part stays 4:3";

    // Shift held while the top is dragged down: no aspect step.
    const int topY = 83 + w.cropState().previewCrop().top;
    ASSERT_TRUE(Xdotool(QStringList{"mousemove"} + at({250, 300}) + QStringList{"click", "1"})); // the window takes the keys
    ASSERT_TRUE(Xdotool({"keydown", "shift"}));
    ASSERT_TRUE(drag({250, topY}, {250, topY + 30}));
    ASSERT_TRUE(Xdotool({"keyup", "shift"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.cropState().sourceCrop().top != typed.top; }, 5000));
    const CropSides shifted = w.cropState().sourceCrop();
    EXPECT_EQ(typed.right, shifted.right);
    EXPECT_EQ(typed.left, shifted.left);
    EXPECT_EQ(typed.bottom, shifted.bottom);
    EXPECT_GT(shifted.top, typed.top + 30);

    // SAVE ends it with 0; the crop comes back in stored units.
    Button *save = w.button(CroppingWinBox::BtnSave);
    ASSERT_TRUE(Xdotool(QStringList{"mousemove"} + at(save->geometry().center()) + QStringList{"click", "1"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 5000));
    EXPECT_EQ(CroppingWinBox::RESULT_SAVE, w.result());
    CropSides stored;
    QRect rect;
    w.getPreview(stored.top, stored.right, stored.left, stored.bottom, rect);
    EXPECT_EQ(shifted.top * 5400 / 480, stored.top);
    EXPECT_EQ(shifted.right * 9600 / 640, stored.right);
    EXPECT_EQ(QRect(45, 83, 480, 360), rect);
}

} // namespace
