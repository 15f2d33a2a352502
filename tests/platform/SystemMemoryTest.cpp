/*
 * Checks the memory-figure readers. The two text parsers are run against fixed text in the
 * kernel's status and meminfo layouts. The live readers are run against this process and machine.
 * The parser tables cover missing keys, keys that only end in the wanted name, bad numbers and
 * values beyond 32 bits. The live tests write memory and compare resident size before and after,
 * one of them after SetAllocatorForPictures has been called, on the main thread and on another.
 */
#include "platform/SystemMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace {

TEST(SystemMemory, ParsesProcStatus)
{
    struct Case
    {
        const char *name;
        const char *text;
        bool ok;
        long long rss, vsz;
    } cases[] = {
        {"kernel layout", "Name:\tquillon\nVmPeak:\t  500000 kB\nVmSize:\t  400000 kB\nVmHWM:\t   30000 kB\nVmRSS:\t   20480 kB\n",
         true, 20480, 400000},
        {"last line without newline", "VmSize:\t1 kB\nVmRSS:\t2 kB", true, 2, 1},
        {"kernel thread has no VmRSS", "Name:\tkthreadd\nState:\tS\n", false, 0, 0},
        {"a longer key ending in ours is not ours", "XVmRSS:\t5 kB\nVmSize:\t9 kB\n", false, 0, 0},
        {"garbage number", "VmSize:\tlots kB\nVmRSS:\t2 kB\n", false, 0, 0},
        {"terabytes of address space", "VmSize:\t21474836480 kB\nVmRSS:\t100 kB\n", true, 100, 21474836480LL},
    };
    // A key must match whole: "XVmRSS" is not VmRSS, and without a VmRSS line the parse fails. The
    // last case, 21474836480 kB (20 TiB), is beyond 32 bits, so the figures must hold 64-bit
    // values.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProcessMemory m;
        EXPECT_EQ(ParseProcStatus(QByteArray(c.text), m), c.ok);
        // Values are compared only when the parse succeeds; after a failure the output is left
        // unchecked.
        if (c.ok) {
            EXPECT_EQ(m.residentKiB, c.rss);
            EXPECT_EQ(m.virtualKiB, c.vsz);
        }
    }
}

TEST(SystemMemory, ParsesMemInfoWithAvailableNotFree)
{
    struct Case
    {
        const char *name;
        const char *text;
        bool ok;
        long long total, available;
    } cases[] = {
        {"kernel layout", "MemTotal:       16303404 kB\nMemFree:          812344 kB\nMemAvailable:    9876543 kB\n", true,
         16303404, 9876543},
        {"no MemAvailable", "MemTotal:       1000 kB\nMemFree:          10 kB\n", false, 0, 0},
        {"zero total", "MemTotal: 0 kB\nMemAvailable: 0 kB\n", false, 0, 0},
        {"available capped at total", "MemTotal: 100 kB\nMemAvailable: 150 kB\n", true, 100, 100},
    };
    // MemFree is never used: without MemAvailable the parse fails, a total of 0 fails, and an
    // available figure over the total is cut down to it, 150 to 100.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PhysicalMemory m;
        EXPECT_EQ(ParseMemInfo(QByteArray(c.text), m), c.ok);
        if (c.ok) {
            EXPECT_EQ(m.totalKiB, c.total);
            EXPECT_EQ(m.availableKiB, c.available);
        }
    }
}

TEST(SystemMemory, OwnResidentGrowsWithTouchedMemory)
{
    ProcessMemory before, after;
    ASSERT_TRUE(ReadProcessMemory(before));
    // 64 << 20 bytes is 65536 KiB; filling with 1 writes each page, and at least 61440 KiB (60
    // MiB) of growth is required, leaving slack.
    std::vector<char> block(64 << 20, 1); // 64 MiB, every page written
    ASSERT_TRUE(ReadProcessMemory(after));
    EXPECT_GE(after.residentKiB - before.residentKiB, 60 * 1024);
    EXPECT_LE(after.residentKiB, after.virtualKiB);
    // Reads the block back, so the block is still used after the second reading.
    EXPECT_EQ(block[block.size() - 1], 1);
}

// A freed picture goes back to the system, the second as the first: glibc
// on its own keeps the second in its heap once it has seen the first freed,
// on the main thread as on others.
TEST(SystemMemory, FreedPicturesLeaveTheProcess)
{
    // Called before either thread allocates a picture below.
    SetAllocatorForPictures();
    // 1920 * 1080 * 4 + 256 = 8294656 bytes, about 8100 KiB.
    constexpr size_t kPicture = 1920 * 1080 * 4 + 256;
    auto picturesLeave = [] {
        long long kept = 0;
        // Two rounds with the larger growth kept, because the retention described above shows up
        // on the second picture, after the first was freed.
        for (int i = 0; i < 2; ++i) {
            ProcessMemory before, after;
            if (!ReadProcessMemory(before))
                return -1ll;
            char *p = static_cast<char *>(std::malloc(kPicture));
            std::memset(p, 1, kPicture);
            // The empty asm with a memory clobber makes the pointer and its written bytes
            // observable, so the compiler cannot remove the malloc, memset and free.
            asm volatile("" : : "r"(p) : "memory"); // the block is made and written
            std::free(p);
            if (!ReadProcessMemory(after))
                return -1ll;
            kept = std::max(kept, after.residentKiB - before.residentKiB);
        }
        return kept;
    };
    long long onOther = -1;
    // The other thread runs and is joined first; the main-thread round runs afterwards, while the
    // initializer list below is built.
    std::thread([&] { onOther = picturesLeave(); }).join();
    for (const auto &[where, kept] : {std::pair{"main thread", picturesLeave()}, std::pair{"other thread", onOther}}) {
        SCOPED_TRACE(where);
        ASSERT_GE(kept, 0) << "no figures";
        // Under 2048 KiB kept against an 8100 KiB picture means the freed block left the process.
        EXPECT_LT(kept, 2 * 1024) << "KiB kept of an 8 MiB picture";
    }
}

TEST(SystemMemory, MachineFiguresAreConsistent)
{
    PhysicalMemory m;
    ASSERT_TRUE(ReadPhysicalMemory(m));
    // Total must exceed 65536 KiB (64 MiB); available must be above zero and no larger than the
    // total.
    EXPECT_GT(m.totalKiB, 64 * 1024);
    EXPECT_GT(m.availableKiB, 0);
    EXPECT_LE(m.availableKiB, m.totalKiB);
}

} // namespace
