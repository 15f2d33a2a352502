// The go-live rows' check of a file's picture stamps against the show's
// log, on made-up stamp runs: a gap must stand where the log put it, not
// only be of its size and in its order.

#include "PictureStamps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kFps = 30;

// Picture times (whole milliseconds, as in the files) of runs of periods,
// each from..to inclusive, counted from the file's first picture.
std::vector<double> Runs(std::initializer_list<std::pair<int, int>> runs)
{
    std::vector<double> times;
    for (const auto &[from, to] : runs)
        for (int p = from; p <= to; ++p)
            times.push_back(std::round(p * 1000.0 / kFps) / 1000.0);
    return times;
}

StampGaps Jumps(std::vector<StampGaps::Jump> jumps, long long stopEmpty = -1, long long stopFilled = -1)
{
    StampGaps g;
    g.jumps = std::move(jumps);
    g.stopEmpty = stopEmpty;
    g.stopFilled = stopFilled;
    return g;
}

TEST(PictureStamps, AGapIsAcceptedOnlyOfTheSizeAndAtThePlaceLogged)
{
    const struct Case {
        const char *name;
        std::vector<double> times;
        StampGaps logged;
        bool wholeShow;
        bool accepted;
    } cases[] = {
        {"one period per step, nothing logged", Runs({{0, 40}}), {}, true, true},
        {"a gap nobody logged", Runs({{0, 9}, {15, 40}}), {}, true, false},
        {"a jump at the logged period", Runs({{0, 9}, {15, 40}}), Jumps({{5, 15}}), true, true},
        {"the same jump a picture early", Runs({{0, 8}, {14, 40}}), Jumps({{5, 15}}), true, false},
        {"the same jump a picture late", Runs({{0, 10}, {16, 40}}), Jumps({{5, 15}}), true, false},
        {"a jump one period longer", Runs({{0, 8}, {15, 40}}), Jumps({{5, 15}}), true, false},
        {"two like jumps where logged", Runs({{0, 6}, {10, 26}, {30, 40}}), Jumps({{3, 10}, {3, 30}}), true, true},
        {"two like jumps, the second early", Runs({{0, 6}, {10, 21}, {25, 40}}), Jumps({{3, 10}, {3, 30}}), true,
         false},
        // The stop's copies fill the nine periods before the last picture.
        {"the stop's gap before its copies", Runs({{0, 19}, {23, 32}}), Jumps({}, 12, 9), true, true},
        {"the stop's gap a picture before its copies", Runs({{0, 20}, {24, 32}}), Jumps({}, 12, 9), true, false},
        {"a jump the stop fills in part: one gap before the copies", Runs({{0, 29}, {41, 50}}), Jumps({{20, 50}}, 20, 9),
         true, true},
        {"a jump and the stop's gap apart, each where logged", Runs({{0, 9}, {15, 29}, {33, 42}}),
         Jumps({{5, 15}}, 12, 9), true, true},
        {"a jump and the stop's gap, the jump a picture late", Runs({{0, 10}, {16, 29}, {33, 42}}),
         Jumps({{5, 15}}, 12, 9), true, false},
        // A reconnected stream began at period 30 of the show: its first
        // picture is its own time 0, so its jumps stand apart as logged.
        {"a late stream: its jumps apart as logged", Runs({{0, 9}, {14, 63}, {70, 80}}),
         Jumps({{2, 20}, {4, 44}, {6, 100}}), false, true},
        {"a late stream: its second jump a picture late", Runs({{0, 9}, {14, 64}, {71, 80}}),
         Jumps({{2, 20}, {4, 44}, {6, 100}}), false, false},
        {"a late stream: a jump after the last logged one", Runs({{0, 9}, {14, 63}, {70, 80}}),
         Jumps({{4, 44}, {6, 100}, {2, 150}}), false, false},
        {"a stamp that goes back", {0.0, 0.033, 0.067, 0.033, 0.1}, {}, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wrong = StampsAgainstLog(c.times, kFps, c.logged, c.wholeShow);
        if (c.accepted) {
            EXPECT_EQ(wrong, "");
        } else {
            EXPECT_NE(wrong, "");
        }
    }
}

// The log lines as the constant frame rate writes them.
TEST(PictureStamps, TheLogTellsEachGapsSizeAndPlace)
{
    const StampGaps g = StampGapsOf({
        QStringLiteral("ConstantFrameRate::onStartBroadcast"),
        QStringLiteral("ConstantFrameRate:: 7 periods behind the picture's time (period 120), the stamps jump to it"),
        QStringLiteral("ConstantFrameRate:: to many frames to duplicate 12"),
        QStringLiteral("ConstantFrameRate:: 31 periods behind the picture's time (period 400), the stamps jump to it"),
        QStringLiteral("ConstantFrameRate:: the stop fills 9 of 31 periods up to the last picture"),
    });
    ASSERT_EQ(g.jumps.size(), 2u);
    EXPECT_EQ(g.jumps[0].periods, 7);
    EXPECT_EQ(g.jumps[0].to, 120);
    EXPECT_EQ(g.jumps[1].periods, 31);
    EXPECT_EQ(g.jumps[1].to, 400);
    EXPECT_EQ(g.stopFilled, 9);
    EXPECT_EQ(g.stopEmpty, 31);
    // The last jump and the stop: apart, or one gap before the stop's copies.
    const auto readings = g.Readings();
    ASSERT_EQ(readings.size(), 2u);
    ASSERT_EQ(readings[0].size(), 3u);
    EXPECT_TRUE(readings[0][2].fromEnd);
    EXPECT_EQ(readings[0][2].at, 10);
    ASSERT_EQ(readings[1].size(), 2u);
    EXPECT_EQ(readings[1][1].periods, 22);
    EXPECT_TRUE(readings[1][1].fromEnd);
}

} // namespace
