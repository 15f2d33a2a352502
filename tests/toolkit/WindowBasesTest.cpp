/*
 * Tests the shared window bases: their window flags follow the alwaysOnTop setting, and a
 * left-button drag that starts in the caption moves the window, with a clamp on the top edge.
 * Dialog and MainWin only add the caption rectangle the program's windows use, so presses can land
 * inside or outside it. Send turns a global point into a mouse event for a frameless window placed
 * at pos().
 */
#include "toolkit/CustomDialog.h"
#include "toolkit/TopLevelWindow.h"

#include "settings/GlobalSettings.h"
#include "toolkit/ToolkitTestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

// The caption as the program's windows give it: the title band inside the
// shadow margin.
class Dialog : public CustomDialog
{
public:
    Dialog() : CustomDialog(nullptr) { setWindowFlags(WndFlags()); }
    // Both corners are included: for a 300-wide window, x runs from 25 to 274 and y from 0 to 59,
    // so a press at x 10 falls in the shadow margin.
    QRect captionRect() const override { return QRect(QPoint(25, 0), QPoint(width() - 26, 59)); }
};

class MainWin : public TopLevelWindow
{
public:
    MainWin() : TopLevelWindow(nullptr) { setWindowFlags(WndFlags()); }
    QRect captionRect() const override { return QRect(QPoint(25, 0), QPoint(width() - 26, 59)); }
};

// The local point is global minus pos(), which is exact only for a window without a frame. A
// release reports no buttons held, while a press or move reports the given button as held. So in
// the right-button case, every move arrives with only the right button held.
void Send(QWidget *w, QEvent::Type type, QPoint global, Qt::MouseButton button)
{
    const QPoint local = global - w->pos();
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(local), QPointF(global), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

TEST(WindowBases, FlagsFollowAlwaysOnTop)
{
    // These are the values read before any settings object exists.
    EXPECT_EQ(int(CustomDialog::WndFlags()), 0x2000803) << "no settings object yet";
    EXPECT_EQ(int(TopLevelWindow::WndFlags()), 0x800);

    PrivateSettings store;
    struct Case { const char *text; bool onTop; const char *stored; };
    const Case cases[] = {
        {"true", true, "true"}, {"yes", true, "yes"}, {"1", true, "1"},  {"False", false, "False"},
        {"maybe", false, "maybe"}, {"", false, "false"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        store.store().GetGlobal()->SetItemContent("alwaysOnTop", c.text);
        // Turning the setting on adds the same single bit to both window kinds, and turning it off
        // adds nothing.
        const int extra = c.onTop ? 0x40000 : 0;
        EXPECT_EQ(int(CustomDialog::WndFlags()), 0x2000803 | extra);
        EXPECT_EQ(int(TopLevelWindow::WndFlags()), 0x800 | extra);
        EXPECT_EQ(store.store().GetGlobal()->GetItemContent("alwaysOnTop"), c.stored);
    }
}

TEST(WindowBases, CaptionDragMovesAndClampsTheTop)
{
    // Offscreen: the work area and the screen both start at y 0, so the top
    // holds at -28 until the unclamped target passes -48.
    struct Case { const char *name; QPoint press; Qt::MouseButton button; std::vector<QPoint> moves; QPoint end; };
    const QPoint start(200, 100);
    // A worked case for "back down only by the distance beyond", pressing at y 130: the moves give
    // unclamped tops of -40, -35 and -25. The first two are held at -28, and the third is below
    // the clamp, so the window follows to -25.
    const Case cases[] = {
        {"drag down and right", {100, 30}, Qt::LeftButton, {{20, 10}, {30, 30}}, {250, 140}},
        {"right button never drags", {100, 30}, Qt::RightButton, {{30, 30}}, {200, 100}},
        {"press in the body does not move", {100, 150}, Qt::LeftButton, {{30, 30}}, {200, 100}},
        {"press in the shadow margin does not move", {10, 30}, Qt::LeftButton, {{30, 30}}, {200, 100}},
        {"held just above the work area", {100, 30}, Qt::LeftButton, {{0, -140}}, {200, -28}},
        {"follows again past the clamp", {100, 30}, Qt::LeftButton, {{0, -140}, {0, -20}}, {200, -60}},
        {"back down only by the distance beyond", {100, 30}, Qt::LeftButton, {{0, -140}, {0, 5}, {0, 10}}, {200, -25}},
        {"sideways never clamped", {100, 30}, Qt::LeftButton, {{-500, 0}}, {-300, 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Dialog w;
        w.setGeometry(start.x(), start.y(), 300, 200);
        QPoint mouse = start + c.press;
        Send(&w, QEvent::MouseButtonPress, mouse, c.button);
        for (const QPoint &m : c.moves) {
            mouse += m;
            Send(&w, QEvent::MouseMove, mouse, c.button);
        }
        EXPECT_EQ(w.pos(), c.end);
        // Dragging only moves the window and never resizes it.
        EXPECT_EQ(w.size(), QSize(300, 200));
    }
}

TEST(WindowBases, LeftReleaseEndsTheDragAnywhere)
{
    MainWin w;
    w.setGeometry(100, 100, 300, 200);
    Send(&w, QEvent::MouseButtonPress, {200, 120}, Qt::LeftButton);
    Send(&w, QEvent::MouseMove, {210, 130}, Qt::LeftButton);
    EXPECT_EQ(w.pos(), QPoint(110, 110));
    // A release far outside the window with the right button does not end the left-button drag, as
    // the next move shows.
    Send(&w, QEvent::MouseButtonRelease, {700, 700}, Qt::RightButton);
    Send(&w, QEvent::MouseMove, {220, 140}, Qt::LeftButton);
    EXPECT_EQ(w.pos(), QPoint(120, 120)) << "a right release leaves the drag on";
    Send(&w, QEvent::MouseButtonRelease, {700, 700}, Qt::LeftButton);
    // After a left release the drag is over, so even a move with the left button reported as held
    // leaves the window at 120,120.
    Send(&w, QEvent::MouseMove, {260, 180}, Qt::LeftButton);
    EXPECT_EQ(w.pos(), QPoint(120, 120));
}
