#include "platform/ScreenSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "support/XvfbServer.h" // Qt before Xlib
#include "support/XvfbPainter.h"

namespace {

TEST(ClipToMonitor, KeepsThePartOnTheMonitor)
{
    struct Case
    {
        const char *name;
        ScreenRect area, monitor, expected; // expected width/height 0: no part
    } cases[] = {
        {"inside", {10, 20, 30, 40}, {0, 0, 100, 100}, {10, 20, 30, 40}},
        {"over the left and top edges", {-5, -7, 20, 20}, {0, 0, 100, 100}, {0, 0, 15, 13}},
        {"over the right and bottom edges", {90, 95, 20, 20}, {0, 0, 100, 100}, {90, 95, 10, 5}},
        {"monitor right of the origin", {50, 0, 100, 10}, {100, 0, 100, 100}, {100, 0, 50, 10}},
        {"touching, not meeting", {100, 0, 10, 10}, {0, 0, 100, 100}, {100, 0, 0, 0}},
        {"far off", {5000, 5000, 10, 10}, {0, 0, 100, 100}, {5000, 5000, 0, 0}},
        {"near INT_MAX does not wrap", {2147483000, 0, 2000, 10}, {0, 0, 100, 100}, {2147483000, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ScreenRect r = ClipToMonitor(c.area, c.monitor);
        if (c.expected.width == 0) {
            EXPECT_TRUE(r.width <= 0 || r.height <= 0);
            continue;
        }
        EXPECT_EQ(c.expected.x, r.x);
        EXPECT_EQ(c.expected.y, r.y);
        EXPECT_EQ(c.expected.width, r.width);
        EXPECT_EQ(c.expected.height, r.height);
    }
}

// Compares every pixel of a grab of area with expected(x, y) in screen
// coordinates; reports the first few mismatches.
void ExpectFrame(const std::vector<uint8_t> &bits, const ScreenRect &area,
                 const std::function<uint32_t(int, int)> &expected)
{
    int bad = 0;
    for (int y = 0; y < area.height && bad < 5; ++y)
        for (int x = 0; x < area.width && bad < 5; ++x) {
            const uint32_t want = expected(area.x + x, area.y + y);
            const uint32_t got = FramePixel(bits.data(), area.width, x, y);
            if (want != got) {
                ++bad;
                ADD_FAILURE() << "pixel (" << area.x + x << ", " << area.y + y << "): want " << std::hex << want
                              << " got " << got;
            }
        }
}

bool OnAny(const std::vector<ScreenRect> &monitors, int x, int y)
{
    for (const ScreenRect &m : monitors)
        if (x >= m.x && y >= m.y && x < m.x + m.width && y < m.y + m.height)
            return true;
    return false;
}

TEST(SyntheticScreenSource, PaintsItsMonitorsAndBlackElsewhere)
{
    const std::vector<ScreenRect> monitors = {{0, 0, 100, 80}, {130, 0, 60, 80}};
    SyntheticScreenSource screen(monitors);
    const ScreenRect areas[] = {{-10, -10, 220, 100}, {90, 70, 50, 20}, {300, 300, 8, 8}};
    for (const ScreenRect &a : areas) {
        SCOPED_TRACE(testing::Message() << a.x << "," << a.y << " " << a.width << "x" << a.height);
        std::vector<uint8_t> bits(size_t(a.width) * a.height * 4, 0xA5);
        std::string error;
        ASSERT_TRUE(screen.grab(bits.data(), a.x, a.y, a.width, a.height, error)) << error;
        ExpectFrame(bits, a, [&](int x, int y) { return OnAny(monitors, x, y) ? SyntheticScreenPixel(x, y) : 0u; });
    }
    screen.failNext = 1;
    std::vector<uint8_t> bits(16);
    std::string error;
    EXPECT_FALSE(screen.grab(bits.data(), 0, 0, 2, 2, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(screen.grab(bits.data(), 0, 0, 2, 2, error));
}

// ---- the X11 forms on a private Xvfb

constexpr int kScreenW = 1280;
constexpr int kScreenH = 720;

// Quadrant colours with a checker of 8-pixel tiles, so that a part landing
// a few pixels off shows.
constexpr int kTile = 8;
uint32_t Painted(int x, int y)
{
    static const uint32_t quadrant[4] = {0xc02010, 0x20c010, 0x1020c0, 0xc0c0c0};
    const uint32_t base = quadrant[(x >= kScreenW / 2 ? 1 : 0) + (y >= kScreenH / 2 ? 2 : 0)];
    return ((x / kTile + y / kTile) & 1) ? base ^ 0x303030 : base;
}

class X11ScreenSourceTest : public testing::TestWithParam<ScreenReadKind>
{
public:
    static void SetUpTestSuite()
    {
        if (!XvfbServer::installed())
            return;
        s_server = new XvfbServer;
        if (!s_server->start(QStringLiteral("%1x%2x24").arg(kScreenW).arg(kScreenH)))
            return;
        XvfbPainter painter(nullptr);
        painter.paintTiles(kScreenW, kScreenH, kTile, Painted);
        // The pointer away from every area below.
        painter.movePointer(kScreenW / 2 + 37, 2);
        // Two monitors with a gap of 100 pixels; the right one reaches past
        // the root window's right edge.
        s_ready = s_server->xrandr({"--setmonitor", "left", "600/1x720/1+0+0", "screen"})
            && s_server->xrandr({"--setmonitor", "right", "700/1x720/1+700+0", "none"});
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

protected:
    void SetUp() override
    {
        if (!s_server)
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(s_ready) << "Xvfb with two monitors did not come up";
        std::string error;
        m_screen = CreateX11ScreenSource(GetParam(), nullptr, error);
        ASSERT_TRUE(m_screen) << error;
    }

    // Left 0..599, right 700..1279 (the root's edge), black between.
    static uint32_t Expected(int x, int y)
    {
        const bool onScreen = x >= 0 && y >= 0 && x < kScreenW && y < kScreenH;
        const bool onMonitor = x < 600 || x >= 700;
        return onScreen && onMonitor ? Painted(x, y) : 0u;
    }

    std::unique_ptr<ScreenSource> m_screen;
    static XvfbServer *s_server;
    static bool s_ready;
};

XvfbServer *X11ScreenSourceTest::s_server = nullptr;
bool X11ScreenSourceTest::s_ready = false;

TEST_P(X11ScreenSourceTest, GrabsAcrossMonitorsClippedAtEveryEdge)
{
    struct Case
    {
        const char *name;
        ScreenRect area;
    } cases[] = {
        {"inside the left monitor", {10, 20, 320, 200}},
        {"across the gap into both monitors", {500, 300, 400, 200}},
        {"starting left of and above the screen", {-50, -30, 200, 100}},
        {"past the right and bottom edges", {1200, 650, 160, 120}},
        {"the whole screen", {0, 0, kScreenW, kScreenH}},
        {"on no monitor", {2000, 2000, 32, 32}},
        {"one pixel in the gap", {650, 10, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The same grabber over areas of changing sizes: a stale segment
        // would show as a wrong picture.
        std::vector<uint8_t> bits(size_t(c.area.width) * c.area.height * 4 + 64, 0xA5);
        std::string error;
        ASSERT_TRUE(m_screen->grab(bits.data(), c.area.x, c.area.y, c.area.width, c.area.height, error)) << error;
        ExpectFrame(bits, c.area, Expected);
        for (size_t i = bits.size() - 64; i < bits.size(); ++i)
            ASSERT_EQ(0xA5, bits[i]) << "written past the frame";
    }
}

// A monitor defined with xrandr --setmonitor sends no notice: a source reads
// the monitors when it is made (every broadcast start makes a new grabber)
// and again when XRandR reports a change of the screen's outputs.
TEST_P(X11ScreenSourceTest, NewSourceSeesMonitorsDefinedSince)
{
    const ScreenRect gap{560, 100, 180, 40};
    std::vector<uint8_t> bits(size_t(gap.width) * gap.height * 4);
    std::string error;
    ASSERT_TRUE(m_screen->grab(bits.data(), gap.x, gap.y, gap.width, gap.height, error)) << error;
    ExpectFrame(bits, gap, Expected);
    EXPECT_EQ(2u, m_screen->monitors().size());

    ASSERT_TRUE(s_server->xrandr({"--setmonitor", "middle", "100/1x720/1+600+0", "none"}));
    std::unique_ptr<ScreenSource> next = CreateX11ScreenSource(GetParam(), nullptr, error);
    ASSERT_TRUE(next) << error;
    EXPECT_EQ(3u, next->monitors().size());
    const bool grabbed = next->grab(bits.data(), gap.x, gap.y, gap.width, gap.height, error);
    ASSERT_TRUE(s_server->xrandr({"--delmonitor", "middle"}));
    ASSERT_TRUE(grabbed) << error;
    ExpectFrame(bits, gap, Painted);
}

TEST_P(X11ScreenSourceTest, ProtocolErrorFailsTheGrabAndTheProcessGoesOn)
{
    std::vector<uint8_t> bits(64 * 64 * 4);
    std::string error;
    ProvokeX11ScreenErrorForTest();
    EXPECT_FALSE(m_screen->grab(bits.data(), 0, 0, 64, 64, error));
    EXPECT_NE(std::string::npos, error.find("X error")) << error;
    ASSERT_TRUE(m_screen->grab(bits.data(), 0, 0, 64, 64, error)) << error;
    ExpectFrame(bits, {0, 0, 64, 64}, Expected);
}

// Packet buffers: the display-image form lends each buffer a shared segment
// the server writes into; the buffers must hold the right picture whether
// the area lies on one monitor (no copy) or not, more buffers than segments
// may be in flight, a returned segment serves again, and buffers outlive
// their source.
TEST_P(X11ScreenSourceTest, PacketGrabsHoldThePictureAndOutliveTheSource)
{
    const uint64_t liveBefore = PacketData::TotalBufferSize();
    const ScreenRect areas[] = {{10, 20, 320, 200}, {500, 300, 400, 200}};
    for (const ScreenRect &a : areas) {
        SCOPED_TRACE(testing::Message() << a.x << "," << a.y << " " << a.width << "x" << a.height);
        const unsigned capacity = unsigned(a.width * a.height * 4 + 256);
        std::vector<PacketData> held;
        for (int i = 0; i < 6; ++i) { // more than the segments lent at once
            PacketData data;
            std::string error;
            ASSERT_TRUE(m_screen->grabPacket(data, capacity, a.x, a.y, a.width, a.height, error)) << error;
            ASSERT_FALSE(data.isNull());
            ASSERT_GE(data.capacity(), capacity);
            ASSERT_EQ(0u, reinterpret_cast<uintptr_t>(data.data()) % 16);
            for (const PacketData &h : held)
                ASSERT_NE(h.data(), data.data()) << "one buffer lent twice";
            held.push_back(data);
        }
        for (const PacketData &h : held)
            ExpectFrame(std::vector<uint8_t>(h.data(), h.data() + size_t(a.width) * a.height * 4), a, Expected);

        // A buffer given back serves the next grab of that size.
        const unsigned char *returned = held.front().data();
        held.erase(held.begin());
        PacketData again;
        std::string error;
        ASSERT_TRUE(m_screen->grabPacket(again, capacity, a.x, a.y, a.width, a.height, error)) << error;
        if (GetParam() == ScreenReadKind::DisplayImage) {
            EXPECT_EQ(returned, again.data());
        }
        held.push_back(again);
        if (&a == &areas[1]) {
            // The source goes first; its lent buffers stay readable.
            m_screen.reset();
            ExpectFrame(std::vector<uint8_t>(again.data(), again.data() + size_t(a.width) * a.height * 4), a,
                        Expected);
        }
    }
    EXPECT_EQ(liveBefore, PacketData::TotalBufferSize());

    // Over the byte budget: no buffer and no grab, and no failure either.
    std::string error;
    m_screen = CreateX11ScreenSource(GetParam(), nullptr, error);
    ASSERT_TRUE(m_screen) << error;
    const uint64_t limit = PacketData::BufferSizeLimit();
    PacketData big(1u << 20, true);
    PacketData::SetBufferSizeLimit(PacketData::TotalBufferSize() - 1);
    PacketData refused;
    const bool ok = m_screen->grabPacket(refused, 64 * 64 * 4, 0, 0, 64, 64, error);
    PacketData::SetBufferSizeLimit(limit);
    EXPECT_TRUE(ok) << error;
    EXPECT_TRUE(refused.isNull());
}

INSTANTIATE_TEST_SUITE_P(Kinds, X11ScreenSourceTest,
                         testing::Values(ScreenReadKind::DisplayImage, ScreenReadKind::ReadBack),
                         [](const testing::TestParamInfo<ScreenReadKind> &info) {
                             return info.param == ScreenReadKind::DisplayImage ? "DisplayImage" : "ReadBack";
                         });

TEST(X11ScreenSource, NoDisplayGivesNoSourceAndAReason)
{
    for (ScreenReadKind kind : {ScreenReadKind::DisplayImage, ScreenReadKind::ReadBack}) {
        std::string error;
        EXPECT_FALSE(CreateX11ScreenSource(kind, ":4095", error));
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
