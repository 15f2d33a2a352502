/*
 * Opens a Menu with real MenuAction items and checks two things. Hooks set with setActMenuItem run
 * once for each popup of the menu and once for each trigger of an action, whether by keyboard or
 * mouse. The grabbed menu is dark, with bright letters on enabled and checked items and grey
 * letters on disabled ones. Each grab is also saved as a screenshot.
 */
#include "toolkit/Menu.h"

#include "support/Screenshots.h"

#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace {

struct Counter
{
    void hit() { ++count; }
    int count = 0;
};

} // namespace

TEST(Menu, HooksRunOnOpenAndTriggerByMouseAndKeyboard)
{
    Menu menu(nullptr);
    MenuAction about(QStringLiteral("About"), &menu);
    menu.addAction(&about);
    // This popup, hide and trigger all happen before any hook is set, so the counts below start at
    // zero.
    menu.popup(QPoint(10, 10));
    menu.hide();
    about.trigger();

    Counter opened, triggered;
    EventHandler<Counter> onOpen(&opened, &Counter::hit), onTrigger(&triggered, &Counter::hit);
    menu.setActMenuItem(&onOpen);
    about.setActMenuItem(&onTrigger);

    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    EXPECT_EQ(opened.count, 1);
    // Down selects the only item and Return triggers it.
    QTest::keyClick(&menu, Qt::Key_Down);
    QTest::keyClick(&menu, Qt::Key_Return);
    EXPECT_EQ(triggered.count, 1);

    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    EXPECT_EQ(opened.count, 2);
    // actionGeometry is in the menu's coordinates. The click triggers the item without opening the
    // menu again, so opened stays at 2.
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(&about).center());
    EXPECT_EQ(triggered.count, 2);
    EXPECT_EQ(opened.count, 2);
}

// Regression: the tray menu was the desktop's white menu beside the dark
// skinned windows.
TEST(Menu, DrawsDarkWithLightItems)
{
    Menu menu(nullptr);
    MenuAction show(QStringLiteral("Show Quillon"), &menu);
    MenuAction stop(QStringLiteral("Stop"), &menu);
    MenuAction login(QStringLiteral("Open at Login"), &menu);
    stop.setEnabled(false);
    login.setCheckable(true);
    login.setChecked(true);
    menu.addAction(&show);
    menu.addSeparator();
    menu.addAction(&stop);
    menu.addAction(&login);
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    const QImage shot = menu.grab().toImage();
    SaveScreenshot(QStringLiteral("menu"), shot);

    // Brightest and darkest grey level inside an item's rectangle.
    const auto range = [&](MenuAction *a) {
        const QRect r = menu.actionGeometry(a);
        int lo = 255, hi = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const int v = qGray(shot.pixel(x, y));
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        return std::make_pair(lo, hi);
    };
    struct Case { const char *name; MenuAction *action; int minBrightest, maxBrightest; };
    const Case cases[] = {
        {"enabled item: white letters", &show, 200, 255},
        {"checked item: white letters", &login, 200, 255},
        {"disabled item: grey letters", &stop, 60, 170},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [lo, hi] = range(c.action);
        EXPECT_LE(lo, 20) << "on black";
        EXPECT_GE(hi, c.minBrightest);
        EXPECT_LE(hi, c.maxBrightest);
    }
}
