/*
 * Tests DrawSystemCursor on an Xvfb display. With a null frame it only reports the pointer
 * position that xdotool moved to. With a frame and the frame's top-left screen position, it draws
 * the cursor into the frame near the pointer and nowhere past the frame's end.
 */
#include "tools/SystemCursor.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/XvfbServer.h"

namespace {

TEST(SystemCursor, ReportsPointerAndDrawsAroundItInTheFrame)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    XvfbServer server;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.xdotool({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("200")}));

    SPoint p{-1, -1};
    // Null frame and zero sizes: only the position is filled in.
    EXPECT_TRUE(DrawSystemCursor(p, nullptr, 0, 0, 0, 0));
    EXPECT_EQ(p.x, 300);
    EXPECT_EQ(p.y, 200);

    // The area (280, 190)..(340, 230); the pointer sits at (20, 10) in it.
    const int w = 60, h = 40;
    // 16 guard pixels after the w * h frame catch any write past its end.
    std::vector<uint32_t> frame(w * h + 16, 0xFF123456u);
    ASSERT_TRUE(DrawSystemCursor(p, frame.data(), w, h, 280, 190));
    int changed = 0, nearPointer = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (frame[y * w + x] != 0xFF123456u) {
                ++changed;
                // Cursors are at most 64 pixels and hold their hot spot.
                nearPointer += x > 20 - 64 && x < 20 + 64 && y > 10 - 64 && y < 10 + 64;
            }
    EXPECT_GT(changed, 0);
    // Every changed pixel lies inside that window.
    EXPECT_EQ(nearPointer, changed);
    for (size_t i = w * h; i < frame.size(); ++i)
        EXPECT_EQ(frame[i], 0xFF123456u) << "written past the frame";
}

} // namespace
