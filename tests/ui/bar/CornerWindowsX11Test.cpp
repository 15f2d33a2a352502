// The capture-region markers on a real X server with two monitors: the
// mouse, moved by xdotool, drags the region by its width grip.

#include "support/RootTestSupport.h"
#include "support/Screenshots.h"
#include "toolkit/DesktopHandler.h"
#include "ui/bar/CornerWindow.h"
#include "ui/bar/CornerWindowsContainer.h"

#include <QScreen>

#include <memory>
#include <vector>

#include "support/XcbChild.h"

namespace {

class CornerWindowsX11Test : public RootFixture
{
protected:
    void SetUp() override
    {
        if (IsXcbChild())
            RootFixture::SetUp();
    }
    void TearDown() override
    {
        if (IsXcbChild())
            RootFixture::TearDown();
    }
};

bool MouseAt(int x, int y)
{
    return Xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y)});
}

} // namespace

TEST_F(CornerWindowsX11Test, DragFollowsTheMouseStopsAtTheScreenAndSnapsOnRelease)
{
    if (!IsXcbChild()) {
        // 640 x 480 split into two monitors side by side.
        RunInXcbChild("CornerWindowsX11Test.*", [](XvfbServer &server) {
            ASSERT_TRUE(server.xrandr({"--setmonitor", "left", "320/1x480/1+0+0", "screen"}));
            ASSERT_TRUE(server.xrandr({"--setmonitor", "right", "320/1x480/1+320+0", "none"}));
        });
        return;
    }
    ASSERT_EQ(2, int(DesktopHandler::CurrentScreens().screens.size())) << "the server shows no two monitors";
    CornerWindowsContainer corners;
    std::vector<std::unique_ptr<CornerWindow>> windows;
    for (int type : {0, 1, 3, 2, 6, 7, 8, 9, 10, 11, 12, 13, 4, 5})
        windows.push_back(std::make_unique<CornerWindow>(CornerWindow::Type(type), &corners, nullptr));
    corners.ApplyRegion(QRect(40, 100, 200, 150));
    corners.Show();
    CornerWindow *grip = windows[windows.size() - 2].get(); // the width grip, before LEFT_MID
    ASSERT_EQ(CornerWindow::TOP_MID, grip->type());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grip, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return grip->geometry() == QRect(114, 80, 50, 20); }, 3000));

    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    SaveScreenshot(QStringLiteral("corner-windows-x11"), screen, QStringLiteral("bar"));

    ASSERT_TRUE(MouseAt(139, 90));
    ASSERT_TRUE(Xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
    ASSERT_TRUE(MouseAt(239, 110));
    ASSERT_TRUE(MouseAt(339, 140));
    // Across the monitors while held.
    EXPECT_TRUE(QTest::qWaitFor([&] { return corners.GetRegion() == QRect(240, 150, 200, 150); }, 3000))
        << corners.GetRegion().x() << "," << corners.GetRegion().y();
    // Past the virtual screen's right edge: stopped there.
    ASSERT_TRUE(MouseAt(639, 140));
    EXPECT_TRUE(QTest::qWaitFor([&] { return corners.GetRegion() == QRect(440, 150, 200, 150); }, 3000))
        << corners.GetRegion().x();
    // Back so that the right monitor holds most of it, then let go.
    ASSERT_TRUE(MouseAt(500, 140));
    EXPECT_TRUE(QTest::qWaitFor([&] { return corners.GetRegion() == QRect(301, 150, 200, 150); }, 3000))
        << corners.GetRegion().x();
    ASSERT_TRUE(Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return corners.GetRegion() == QRect(320, 150, 200, 150); }, 3000))
        << corners.GetRegion().x();
    EXPECT_TRUE(QTest::qWaitFor([&] { return grip->pos() == QPoint(320 + 99 - 25, 130); }, 3000));
    corners.Clear();
}
