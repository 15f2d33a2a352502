/*
 * Tests DesktopHandler's monitor queries and its centring and clipping of rectangles, using fake
 * screen layouts. ScreenSeam installs a screen source through SetScreenSource that returns the
 * seam's stored list, and resets the source to empty when the seam is destroyed, so handlers used
 * during one test see only that test's layout. Each layout entry holds a work rectangle and a
 * monitor rectangle, followed by a primary index. Nearest wraps GetNearestMonitor and returns the
 * index it picks. The last test uses no seam and compares the list with QGuiApplication's screens.
 */
#include "toolkit/DesktopHandler.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using Screens = DesktopHandler::ScreenList;

// Installs a screen list for one test.
class ScreenSeam
{
public:
    explicit ScreenSeam(Screens screens) : m_screens(std::move(screens))
    {
        // The source captures this and returns m_screens, so it serves the seam's own list for as
        // long as the seam exists.
        DesktopHandler::SetScreenSource([this] { return m_screens; });
    }
    // Resetting to an empty source keeps one test's layout from carrying over into the next.
    ~ScreenSeam() { DesktopHandler::SetScreenSource({}); }

private:
    Screens m_screens;
};

// Main 1440x900 with a 22-pixel panel; a second 1280x1024 to its right; a
// third 800x600 above the first.
Screens ThreeMonitors()
{
    // Each entry is {work rectangle, monitor rectangle}; the trailing 0 is the primary index that
    // GetPrimaryMonitor returns below.
    return {{{{0, 22, 1440, 878}, {0, 0, 1440, 900}},
             {{1440, 0, 1280, 1024}, {1440, 0, 1280, 1024}},
             {{0, -600, 800, 600}, {0, -600, 800, 600}}},
            0};
}

int Nearest(const QRect &r)
{
    DesktopHandler::MonitorInfo m;
    DesktopHandler::CreateInstance()->GetNearestMonitor(r, m);
    return m.index;
}

} // namespace

TEST(DesktopHandler, EveryScreenHasItsOwnRectangles)
{
    // Regression: every screen but the primary got the same second display.
    ScreenSeam seam(ThreeMonitors());
    // The list starts with two stale entries; the size check shows they are replaced, not added
    // to.
    std::list<DesktopHandler::MonitorInfo> list{{}, {}};
    auto h = DesktopHandler::CreateInstance();
    h->GetMonitorInfoList(list);
    ASSERT_EQ(list.size(), 3u);
    const QRect expected[] = {{0, 0, 1440, 900}, {1440, 0, 1280, 1024}, {0, -600, 800, 600}};
    int i = 0;
    for (const auto &m : list) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.index, i);
        EXPECT_EQ(m.monitorRect, expected[i]);
        ++i;
    }
    EXPECT_EQ(list.front().workRect, QRect(0, 22, 1440, 878));
    DesktopHandler::MonitorInfo primary;
    h->GetPrimaryMonitor(primary);
    EXPECT_EQ(primary.index, 0);
    // The virtual screen is the bounding box of all monitors: x 0 to 2720 and y -600 to 1024, so
    // 2720 x 1624.
    EXPECT_EQ(h->GetVirtualScreenRect(), QRect(0, -600, 2720, 1624));
    EXPECT_EQ(h->GetPrimaryDisplayDevice(), std::wstring());
}

TEST(DesktopHandler, NearestMonitorByOverlap)
{
    ScreenSeam seam(ThreeMonitors());
    struct Case { const char *name; QRect rect; int index; };
    // The largest overlap area wins, a tie goes to the later screen, and a rectangle that touches
    // no screen gets the last one, index 2 here; for example (1340, 100, 200, 100) overlaps 100 x
    // 100 on each of screens 0 and 1 and picks 1.
    const Case cases[] = {
        {"larger overlap wins", QRect(1040, 100, 700, 200), 0},   // 400x200 on 0, 300x200 on 1
        {"60000 beats 40000", QRect(1040, 800, 700, 200), 1},     // 400x100 on 0, 300x200 on 1
        {"inside the third", QRect(10, -500, 100, 100), 2},
        {"outside everything: the last screen", QRect(5000, 5000, 10, 10), 2},
        {"equal overlap: the later screen", QRect(1340, 100, 200, 100), 1},
        {"point on the first", QRect(5, 5, 1, 1), 0},
        {"point on no monitor", QRect(-50, 950, 1, 1), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Nearest(c.rect), c.index);
    }
    DesktopHandler::MonitorInfo m;
    // The point overload picks the monitor containing the point: x 1500 lies on the second.
    DesktopHandler::CreateInstance()->GetNearestMonitor(QPoint(1500, 10), m);
    EXPECT_EQ(m.index, 1);
}

TEST(DesktopHandler, NoScreens)
{
    ScreenSeam seam(Screens{});
    auto h = DesktopHandler::CreateInstance();
    DesktopHandler::MonitorInfo m;
    // A non-zero starting index shows that the call overwrites it, here with 0 and a null
    // rectangle because there are no screens.
    m.index = 7;
    h->GetNearestMonitor(QRect(0, 0, 10, 10), m);
    EXPECT_EQ(m.index, 0);
    EXPECT_TRUE(m.monitorRect.isNull());
    EXPECT_TRUE(h->GetVirtualScreenRect().isNull());
    // The stale entry is removed, leaving the list empty.
    std::list<DesktopHandler::MonitorInfo> list{{}};
    h->GetMonitorInfoList(list);
    EXPECT_TRUE(list.empty());
    QRect r(10, 10, 100, 100);
    // With no screens, the rectangle is not centred; it is replaced by an empty rectangle at 0, 0.
    h->CenterRectToMonitor(r, true);
    EXPECT_EQ(r, QRect(0, 0, 0, 0));
}

TEST(DesktopHandler, CentreAndClipOnBothAreas)
{
    // A single 1280 x 800 monitor whose work area starts 22 pixels down and is 778 tall.
    ScreenSeam seam({{{{0, 22, 1280, 778}, {0, 0, 1280, 800}}}, 0});
    auto h = DesktopHandler::CreateInstance();
    struct Case { const char *name; QRect in; std::function<void(QRect &)> op; QRect out; };
    // Centring 400 x 300 in the work area gives x = (1280 - 400) / 2 = 440 and y = 22 + (778 -
    // 300) / 2 = 261; on the full monitor y = (800 - 300) / 2 = 250. Clipping moves a rectangle
    // back inside the area and shrinks it only when it is larger, as in the 2000-wide and 900-tall
    // cases.
    const Case cases[] = {
        {"centre in the work area", {5, 5, 400, 300}, [&](QRect &r) { h->CenterRectToMonitor(r, true); }, {440, 261, 400, 300}},
        {"centre on the monitor", {5, 5, 400, 300}, [&](QRect &r) { h->CenterRectToMonitor(r, false); }, {440, 250, 400, 300}},
        {"wider than the area", {5, 5, 2000, 300}, [&](QRect &r) { h->CenterRectToMonitor(r, true); }, {0, 261, 1280, 300}},
        {"clip over the right edge", {930, 100, 400, 300}, [&](QRect &r) { h->ClipRectToMonitor(r, true); }, {880, 100, 400, 300}},
        {"clip left of the area", {-30, 100, 400, 300}, [&](QRect &r) { h->ClipRectToMonitor(r, true); }, {0, 100, 400, 300}},
        {"clip above the work area", {10, 0, 400, 300}, [&](QRect &r) { h->ClipRectToMonitor(r, true); }, {10, 22, 400, 300}},
        {"clip above the work area, full monitor", {10, 0, 400, 300}, [&](QRect &r) { h->ClipRectToMonitor(r, false); }, {10, 0, 400, 300}},
        {"clip too tall", {10, 10, 400, 900}, [&](QRect &r) { h->ClipRectToMonitor(r, true); }, {10, 22, 400, 778}},
        {"inside stays", {10, 30, 400, 300}, [&](QRect &r) { h->ClipRectToMonitor(r, true); }, {10, 30, 400, 300}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QRect r = c.in;
        c.op(r);
        EXPECT_EQ(r, c.out);
    }
}

TEST(DesktopHandler, WindowsGoToTheReferenceMonitor)
{
    ScreenSeam seam(ThreeMonitors());
    auto h = DesktopHandler::CreateInstance();
    QWidget reference;
    reference.setGeometry(1500, 100, 300, 200);
    QWidget box;
    box.setGeometry(10, 10, 400, 300);
    h->CenterWindowToMonitor(&box, &reference);
    // The box is centred on the reference widget's monitor, the second one: x = 1440 + (1280 -
    // 400) / 2 = 1880 and y = (1024 - 300) / 2 = 362.
    EXPECT_EQ(box.geometry(), QRect(1440 + 440, 362, 400, 300));
    box.setGeometry(1300, 10, 400, 300);
    // With no reference, the box's own position decides: from 1300 to 1700 it is 140 pixels wide
    // on the first monitor and 260 on the second.
    h->ClipWindowToMonitor(&box, nullptr);
    EXPECT_EQ(box.geometry(), QRect(1440, 10, 400, 300)) << "most of it is on the second monitor: moved into it";
}

TEST(DesktopHandler, RealScreensWithoutTheSeam)
{
    auto h = DesktopHandler::CreateInstance();
    std::list<DesktopHandler::MonitorInfo> list;
    h->GetMonitorInfoList(list);
    const QList<QScreen *> screens = QGuiApplication::screens();
    // Runs against whatever screens the test platform reports; the next assertion requires at
    // least one.
    ASSERT_EQ(list.size(), size_t(screens.size()));
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front().monitorRect, screens.front()->geometry());
    EXPECT_EQ(list.front().workRect, screens.front()->availableGeometry());
}
