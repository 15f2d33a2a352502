/*
 * Checks that posix::GetCurrentTimespec reads the wall clock at microsecond resolution, and that
 * posix::ShiftTimespec keeps its nanosecond field in range after a carry or a borrow.
 */
#include "posix/Time.h"

#include <gtest/gtest.h>

#include <sys/time.h>

TEST(GetCurrentTimespec, IsWallClockInMicroseconds)
{
    for (int i = 0; i < 100; ++i) {
        const timespec ts = posix::GetCurrentTimespec();
        // A whole number of microseconds means tv_nsec is a multiple of 1000.
        ASSERT_EQ(0, ts.tv_nsec % 1000);
        ASSERT_GE(ts.tv_nsec, 0);
        ASSERT_LT(ts.tv_nsec, 1000000000);
    }
    timeval tv;
    gettimeofday(&tv, nullptr);
    const timespec ts = posix::GetCurrentTimespec();
    // gettimeofday is read first, so the later reading must be no earlier and, from the same wall
    // clock, at most a second apart.
    EXPECT_LE(tv.tv_sec, ts.tv_sec);
    EXPECT_LE(ts.tv_sec - tv.tv_sec, 1);
}

TEST(ShiftTimespec, CarriesAndBorrows)
{
    struct Case
    {
        const char *name;
        timespec a, b, c, expected;
    };
    // Every row fits a + b − c. Carry: 10.9 + 5.2 − 4.0 = 12.1 s. Borrow: 10.1 + 5.0 − 4.2 = 10.9
    // s. Past: 10 + 1 − 3.5 = 7.5 s.
    const Case cases[] = {
        {"carry", {10, 900000000}, {5, 200000000}, {4, 0}, {12, 100000000}},
        {"borrow", {10, 100000000}, {5, 0}, {4, 200000000}, {10, 900000000}},
        {"past", {10, 0}, {1, 0}, {3, 500000000}, {7, 500000000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const timespec r = posix::ShiftTimespec(c.a, c.b, c.c);
        EXPECT_EQ(c.expected.tv_sec, r.tv_sec);
        EXPECT_EQ(c.expected.tv_nsec, r.tv_nsec);
    }
}
