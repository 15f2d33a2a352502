/*
 * Checks the loading window's fixed layout, title and labels, that its stays-on-top flag follows
 * the global alwaysOnTop setting, and that only a press inside its caption rectangle starts a
 * drag. Each check builds a fresh parentless window on the stack. The settings test installs a
 * private settings copy first, so the stored value can be changed between constructions.
 */
#include "toolkit/WaitingWindow.h"

#include "settings/GlobalSettings.h"
#include "toolkit/ToolkitTestSupport.h"
#include "toolkit/Label.h"
#include "toolkit/ProgressBar.h"

#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

TEST(WaitingWindow, FaceBarAndLabels)
{
    WaitingWindow w(nullptr);
    EXPECT_EQ(w.size(), QSize(396, 178));
    EXPECT_EQ(w.sizeHint(), QSize(396, 178));
    EXPECT_EQ(w.progressBar->geometry(), QRect(48, 84, 301, 20));
    EXPECT_EQ(w.stepLabel->geometry(), QRect(48, 104, 301, 30));
    // Both labels start at y 104. The 30-high step label is shown and covers the top half of the
    // 60-high background label, which starts hidden.
    EXPECT_EQ(w.backgroundLabel->geometry(), QRect(48, 104, 301, 60));
    EXPECT_TRUE(w.stepLabel->text().isEmpty());
    EXPECT_FALSE(w.stepLabel->isHidden());
    EXPECT_TRUE(w.backgroundLabel->isHidden());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Quillon - Loading"));
    EXPECT_EQ(w.windowIconText(), QStringLiteral("Quillon"));
    EXPECT_FALSE(w.windowIcon().isNull());
    // A rectangle built from two QPoints includes both corners: x 25 to 370 and y 0 to 64, that is
    // 346 by 65.
    EXPECT_EQ(w.captionRect(), QRect(QPoint(25, 0), QPoint(370, 64)));
    EXPECT_EQ(w.stepLabel->font().pixelSize(), 10);

    w.progressBar->value = 50;
    w.stepLabel->setText(QStringLiteral("Initialize Capture Devices"));
    w.show();
    SaveScreenshot(QStringLiteral("waiting_window"), w.grab().toImage());
}

TEST(WaitingWindow, StaysOnTopOnlyWhenTheSettingSaysSo)
{
    PrivateSettings store;
    store.store().GetGlobal()->SetItemContent("alwaysOnTop", "false");
    // Each window is constructed after the value is stored, so this shows the flag being read when
    // a window is built, not an existing window reacting.
    EXPECT_FALSE(WaitingWindow(nullptr).windowFlags() & Qt::WindowStaysOnTopHint);
    store.store().GetGlobal()->SetItemContent("alwaysOnTop", "true");
    EXPECT_TRUE(WaitingWindow(nullptr).windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST(WaitingWindow, DragsOnlyByItsTopBand)
{
    struct Case { const char *name; QPoint press; bool moves; };
    // The cases sit on the inclusive edges of the caption rectangle: y 64 and x 370 drag, while y
    // 65, x 24 and x 371 do not.
    const Case cases[] = {
        {"title band", {100, 30}, true}, {"last caption row", {100, 64}, true}, {"below the caption", {100, 65}, false},
        {"left margin", {24, 30}, false}, {"right edge of the caption", {370, 30}, true}, {"right margin", {371, 30}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WaitingWindow w(nullptr);
        w.move(100, 100);
        const QPoint global = w.pos() + c.press;
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(c.press), QPointF(global), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(c.press), QPointF(global + QPoint(20, 20)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&w, &move);
        // A move of 20,20 in global coordinates moves a dragging window from 100,100 to 120,120.
        EXPECT_EQ(w.pos(), c.moves ? QPoint(120, 120) : QPoint(100, 100));
    }
}
