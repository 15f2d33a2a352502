// Keys typed into a real hot-key field store their codes, and the binding,
// registered system-wide, fires when the same keys are typed again.

#include "toolkit/EditHotKey.h"

#include "tools/HotKeyControllerMac.h"

#include <QApplication>

#include "support/XcbChild.h"

TEST(EditHotKeyX11, TypedKeysBecomeAWorkingBinding)
{
    if (!IsXcbChild()) {
        RunInXcbChild("EditHotKeyX11.*");
        return;
    }
    EditHotKey field(nullptr);
    field.setGeometry(50, 50, 200, 24);
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field, 5000));
    // No window manager: the keyboard follows the pointer.
    ASSERT_TRUE(Xdotool({QStringLiteral("mousemove"), QStringLiteral("100"), QStringLiteral("60")}));
    field.activateWindow();
    field.setFocus();
    ASSERT_TRUE(Xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+F5")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field.getHotKeyData()->getKeyCode() == 96; }, 3000)) << field.text().toStdString();
    EXPECT_EQ(field.getHotKeyData()->getKeyModif(), Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(field.text(), QStringLiteral("Shift+Ctrl+F5"));

    ASSERT_TRUE(Xdotool({QStringLiteral("key"), QStringLiteral("alt+a")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field.text() == QStringLiteral("Alt+A"); }, 3000)) << field.text().toStdString();
    EXPECT_EQ(field.getHotKeyData()->getKeyCode(), 0);

    // Register what was captured, then type it anywhere.
    HotKeyControllerMac hotKeys;
    int pressed = 0;
    ASSERT_TRUE(hotKeys.registerHotKey(&pressed, [](void *ctx) { ++*static_cast<int *>(ctx); }, field.getHotKeyData(), 1,
                                       HotKeyControllerMac::Callback()));
    ASSERT_TRUE(Xdotool({QStringLiteral("key"), QStringLiteral("alt+a")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pressed == 1; }, 5000));
    hotKeys.unregisterHotKey(1);
}
