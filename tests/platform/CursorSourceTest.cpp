/*
 * Checks BlendCursor and the X cursor source. Table-driven cases draw a 2x2 cursor or a single
 * pixel onto small grey BGRA frames, checking where the hot spot lands, clipping at each edge and
 * premultiplied source-over blending. Every frame carries guard bytes after its pixels, so a write
 * past the end shows. A last test moves the pointer on a private Xvfb server with xdotool, reads
 * the real cursor and checks that the blended frame matches the picture.
 */
#include "platform/CursorSource.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "support/XvfbServer.h"

namespace {

// A frame of width x height BGRA pixels with guard bytes after it.
struct Frame
{
    // The whole buffer starts as 0xA5, then the first w*h*4 bytes are overwritten with the fill.
    // Rows are exactly width*4 bytes apart.
    Frame(int w, int h, std::array<uint8_t, 4> fill) : width(w), height(h), bytes(size_t(w) * h * 4 + kGuard, 0xA5)
    {
        for (int i = 0; i < w * h; ++i)
            std::memcpy(&bytes[size_t(i) * 4], fill.data(), 4);
    }
    std::array<uint8_t, 4> at(int x, int y) const
    {
        std::array<uint8_t, 4> p;
        // Callers keep x and y inside the frame; the index is used as computed.
        std::memcpy(p.data(), &bytes[(size_t(y) * width + x) * 4], 4);
        return p;
    }
    bool guardIntact() const
    {
        for (size_t i = bytes.size() - kGuard; i < bytes.size(); ++i)
            if (bytes[i] != 0xA5)
                return false;
        return true;
    }
    static constexpr size_t kGuard = 64;
    int width, height;
    std::vector<uint8_t> bytes;
};

const std::array<uint8_t, 4> kGrey = {100, 100, 100, 255};
const std::array<uint8_t, 4> kRed = {0, 0, 255, 255}; // BGRA

// A 2x2 cursor, hot spot at its bottom-right pixel; only that pixel and the
// top-left one are opaque red.
CursorImage SmallCursor(int x, int y)
{
    CursorImage c;
    c.x = x;
    c.y = y;
    c.width = 2;
    c.height = 2;
    c.hotX = 1;
    c.hotY = 1;
    // ARGB 0xFFFF0000 is opaque red. Its B, G, R, A channels are 0, 0, 255, 255, which is kRed.
    c.pixels = {0xFFFF0000u, 0, 0, 0xFFFF0000u};
    return c;
}

// The cursor's top-left lands at the pointer minus the hot spot minus the frame corner. For
// "inside", 12-1-10=1 and 13-1-10=2, so red falls on (1,2) and the hot pixel on (2,3). The last
// case's coordinates differ by more than an int holds, and nothing may be drawn.
TEST(BlendCursor, PlacesHotSpotOnPointerAndClipsAtEveryEdge)
{
    struct Case
    {
        const char *name;
        int x, y;       // pointer on the screen
        int left, top;  // frame's corner on the screen
        std::vector<std::pair<int, int>> red; // frame pixels that turn red
    } cases[] = {
        {"inside", 12, 13, 10, 10, {{1, 2}, {2, 3}}},
        {"pointer at the frame's corner: top-left pixel clipped", 10, 10, 10, 10, {{0, 0}}},
        {"pointer just left of the frame", 9, 12, 10, 10, {}},
        {"top edge", 13, 10, 10, 10, {{3, 0}}},
        {"right edge: hot pixel clipped", 14, 12, 10, 10, {{3, 1}}},
        {"bottom edge: hot pixel clipped", 12, 14, 10, 10, {{1, 3}}},
        {"far below", 12, 400, 10, 10, {}},
        {"far left without overflow", -2147483000, 12, 2147483000, 10, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Frame f(4, 4, kGrey);
        BlendCursor(SmallCursor(c.x, c.y), f.bytes.data(), 4, 4, c.left, c.top);
        EXPECT_TRUE(f.guardIntact());
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                bool red = false;
                for (auto [rx, ry] : c.red)
                    red |= rx == x && ry == y;
                EXPECT_EQ(f.at(x, y), red ? kRed : kGrey) << "pixel " << x << "," << y;
            }
    }
}

// Premultiplied source-over is out = src + dst*(255-a)/255, rounded. For 0x80400000, a is 128 and
// red is 64: red gives 64+100*127/255≈114, while green and blue give 0+49.8≈50. Alpha stays 255.
// In 0x10FFFFFF the colour gives 255+94 and is clamped at 255.
TEST(BlendCursor, BlendsPremultipliedSourceOver)
{
    struct Case
    {
        const char *name;
        uint32_t argb;
        std::array<uint8_t, 4> expected; // over grey 100,100,100,255
    } cases[] = {
        {"transparent leaves the frame", 0x00000000u, {100, 100, 100, 255}},
        {"opaque white replaces it", 0xFFFFFFFFu, {255, 255, 255, 255}},
        {"half-transparent black darkens", 0x80000000u, {50, 50, 50, 255}},
        {"half-transparent red", 0x80400000u, {50, 50, 114, 255}},
        {"colour above alpha saturates", 0x10FFFFFFu, {255, 255, 255, 255}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CursorImage cur;
        cur.width = cur.height = 1;
        cur.pixels = {c.argb};
        Frame f(1, 1, kGrey);
        BlendCursor(cur, f.bytes.data(), 1, 1, 0, 0);
        EXPECT_EQ(f.at(0, 0), c.expected);
    }
}

// A cursor with no size, a cursor with fewer pixels than width*height, and a null frame must each
// leave the frame untouched. The null-frame call passes by not crashing.
TEST(BlendCursor, IgnoresEmptyCursorAndNullFrame)
{
    CursorImage empty;
    Frame f(2, 2, kGrey);
    BlendCursor(empty, f.bytes.data(), 2, 2, 0, 0);
    EXPECT_EQ(f.at(0, 0), kGrey);
    CursorImage shortPixels = SmallCursor(1, 1);
    shortPixels.pixels.resize(1);
    BlendCursor(shortPixels, f.bytes.data(), 2, 2, 0, 0);
    EXPECT_EQ(f.at(0, 0), kGrey);
    BlendCursor(SmallCursor(1, 1), nullptr, 2, 2, 0, 0);
}

TEST(CursorSource, NoDisplayGivesNoSource)
{
    // A display name with no server behind it gives no source.
    EXPECT_EQ(CreateCursorSource(":9999"), nullptr);
}

// The region of the frame that differs from the fill.
struct Changed
{
    // Minima start high and maxima at -1, so any() stays false until a differing pixel is found.
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    bool any() const { return maxX >= 0; }
};

Changed FindChanged(const Frame &f, std::array<uint8_t, 4> fill)
{
    Changed c;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            if (f.at(x, y) != fill) {
                c.minX = std::min(c.minX, x);
                c.minY = std::min(c.minY, y);
                c.maxX = std::max(c.maxX, x);
                c.maxY = std::max(c.maxY, y);
            }
    return c;
}

TEST(CursorSource, CursorAppearsAtThePointerInACapturedFrame)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    XvfbServer server;
    ASSERT_TRUE(server.start());
    {
        auto source = CreateCursorSource();
        ASSERT_NE(source, nullptr);
        CursorImage cursor;

        struct Case
        {
            const char *name;
            int x, y;
        } cases[] = {
            {"middle of the area", 200, 150},
            {"area's top-left corner", 150, 100},
            {"area's bottom-right corner", 249, 179},
        };
        // The frame stands for the screen area from 150,100 to 249,179. The cases put the pointer
        // in its middle and on its first and last pixels.
        const int left = 150, top = 100, w = 100, h = 80;
        // A colour no cursor uses, opaque.
        const std::array<uint8_t, 4> fill = {17, 201, 73, 255};
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(server.xdotool({QStringLiteral("mousemove"), QString::number(c.x), QString::number(c.y)}));
            ASSERT_TRUE(source->read(cursor));
            EXPECT_EQ(cursor.x, c.x);
            EXPECT_EQ(cursor.y, c.y);
            ASSERT_GT(cursor.width, 0);
            ASSERT_EQ(cursor.pixels.size(), size_t(cursor.width) * cursor.height);

            Frame f(w, h, fill);
            BlendCursor(cursor, f.bytes.data(), w, h, left, top);
            EXPECT_TRUE(f.guardIntact());
            const Changed changed = FindChanged(f, fill);
            ASSERT_TRUE(changed.any());
            // Everything drawn lies inside the picture placed by its hot spot.
            const int x0 = c.x - cursor.hotX - left, y0 = c.y - cursor.hotY - top;
            EXPECT_GE(changed.minX, x0);
            EXPECT_GE(changed.minY, y0);
            EXPECT_LT(changed.maxX, x0 + cursor.width);
            EXPECT_LT(changed.maxY, y0 + cursor.height);
            // The frame pixels of opaque picture pixels equal those pixels.
            for (int py = 0; py < cursor.height; ++py)
                for (int px = 0; px < cursor.width; ++px) {
                    const uint32_t s = cursor.pixels[size_t(py) * cursor.width + px];
                    const int fx = x0 + px, fy = y0 + py;
                    // Only fully opaque picture pixels inside the frame are compared, since
                    // translucent ones mix with the fill.
                    if (s >> 24 != 0xFF || fx < 0 || fy < 0 || fx >= w || fy >= h)
                        continue;
                    // ARGB unpacked into the frame's B, G, R, A byte order.
                    const std::array<uint8_t, 4> want = {uint8_t(s), uint8_t(s >> 8), uint8_t(s >> 16), 255};
                    ASSERT_EQ(f.at(fx, fy), want) << "picture pixel " << px << "," << py;
                }
        }
    } // the connection closes before the server stops
}

} // namespace
