/*
 * Tests MakeMemoryInfo, which turns the process's and the machine's memory counters into a
 * MemoryInfo of sizes and percentages, also when either set of counters is missing. GetMemoryInfo
 * is then checked on the live system for values that fit together.
 */
#include "tools/MemoryInfo.h"

#include "platform/SystemMemory.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(MemoryInfo, FiguresFromKernelCounters)
{
    struct Case
    {
        const char *name;
        ProcessMemory own;
        PhysicalMemory machine;
        bool haveOwn, haveMachine;
        // Field order: own percent, free percent, own resident, own virtual, free, physical. For
        // example, 100 * 20480 / 1000000 = 2.048 and 100 * 250000 / 1000000 = 25. Without the
        // machine's counters, own percent stays 0, and a virtual size over INT_MAX is capped at
        // INT_MAX.
        MemoryInfo want;
    } cases[] = {
        {"both read", {20480, 400000}, {1000000, 250000}, true, true, {2.048f, 25.0f, 20480, 400000, 250000, 1000000}},
        {"own only", {100, 200}, {}, true, false, {0, 0, 100, 200, 0, 0}},
        {"machine only", {}, {1000, 10}, false, true, {0, 1.0f, 0, 0, 10, 1000}},
        {"neither", {}, {}, false, false, {}},
        {"sanitizer-sized address space is capped", {100, 21474836480LL}, {1000, 500}, true, true,
         {10.0f, 50.0f, 100, INT_MAX, 500, 1000}},
        {"more than 4 TiB of memory keeps every bit", {1, 1}, {8589934592LL, 4294967296LL}, true, true,
         {float(100.0 / 8589934592.0), 50.0f, 1, 1, 4294967296LL, 8589934592LL}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A null pointer marks a set of counters that could not be read.
        const MemoryInfo m = MakeMemoryInfo(c.haveOwn ? &c.own : nullptr, c.haveMachine ? &c.machine : nullptr);
        EXPECT_FLOAT_EQ(m.ownMemoryPercent, c.want.ownMemoryPercent);
        EXPECT_FLOAT_EQ(m.freeMemoryPercent, c.want.freeMemoryPercent);
        EXPECT_EQ(m.ownResidentSize, c.want.ownResidentSize);
        EXPECT_EQ(m.ownVirtualSize, c.want.ownVirtualSize);
        EXPECT_EQ(m.freeMemory, c.want.freeMemory);
        EXPECT_EQ(m.physicalMemory, c.want.physicalMemory);
    }
}

TEST(MemoryInfo, LiveFiguresArePlausibleAndConsistent)
{
    const MemoryInfo m = GetMemoryInfo();
    // Sizes are in KiB, as the 1024-for-1-MiB check below shows, so this floor is 64 MiB.
    EXPECT_GT(m.physicalMemory, 64 * 1024);
    EXPECT_GT(m.freeMemory, 0);
    EXPECT_LE(m.freeMemory, m.physicalMemory);
    EXPECT_GT(m.ownResidentSize, 1024) << "a Qt test program takes more than 1 MiB";
    EXPECT_LE(m.ownResidentSize, m.ownVirtualSize);
    EXPECT_NEAR(m.ownMemoryPercent, 100.0 * m.ownResidentSize / double(m.physicalMemory), 0.01);
    EXPECT_NEAR(m.freeMemoryPercent, 100.0 * double(m.freeMemory) / double(m.physicalMemory), 0.01);
    // Own resident memory and free memory should not add up to more than the whole; 0.5 is the
    // slack allowed.
    EXPECT_LE(m.ownMemoryPercent + m.freeMemoryPercent, 100.5f);
}

} // namespace
