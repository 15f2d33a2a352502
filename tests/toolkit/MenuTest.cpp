#include "toolkit/Menu.h"

#include <QTest>
#include <gtest/gtest.h>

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
    QTest::keyClick(&menu, Qt::Key_Down);
    QTest::keyClick(&menu, Qt::Key_Return);
    EXPECT_EQ(triggered.count, 1);

    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    EXPECT_EQ(opened.count, 2);
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(&about).center());
    EXPECT_EQ(triggered.count, 2);
    EXPECT_EQ(opened.count, 2);
}
