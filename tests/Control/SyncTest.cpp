/*
 * Tests the synchronisation and timing helpers: a recursive Mutex, a counting Semaphore with timed
 * and take-all acquires, a manual-reset Event and its deadline arithmetic, a WaitableTimer, the
 * Thread start handshake, the per-thread scheduler slice, the millisecond clock and the space
 * trim. In the cross-thread cases a helper thread acts only after a short sleep, so the main
 * thread is already blocked when it does. Waits have bounds where the helper allows one, so a lost
 * wake-up mostly shows as a failed expectation.
 */
#include "Control/Sync.h"
#include "Control/SystemTime.h"
#include "Control/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <thread>
#include <vector>

TEST(Mutex, IsRecursiveAndExcludesOtherThreads)
{
    Mutex m;
    m.lock();
    // One thread takes the lock twice. A non-recursive lock would deadlock here, and the single
    // unlock that follows still leaves one hold.
    m.lock();
    m.unlock();
    std::atomic<bool> got{false};
    std::thread other([&] {
        m.lock();
        got = true;
        m.unlock();
    });
    // 50 ms gives the other thread time to block on the lock. If got is still false, the one
    // remaining hold is keeping it out.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got) << "released once, the mutex is still held";
    // The second unlock drops the last hold, so the other thread can finish before the join.
    m.unlock();
    other.join();
    EXPECT_TRUE(got);
}

TEST(Semaphore, CountsUnitsAndTimesOut)
{
    Semaphore s(0);
    s.release(3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(s.tryAcquire(0));
    // All three units are taken and the count is zero, so this waits the full 20 ms and fails.
    EXPECT_FALSE(s.tryAcquire(20)) << "a fourth unit is not there";

    std::thread giver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        s.release(1);
    });
    // Blocks until the giver releases about 30 ms later. A lost wake-up would hang here.
    s.acquire();
    giver.join();
}

TEST(Semaphore, TakeAllEmptiesTheCountAndSleepersWakeForEveryRelease)
{
    Semaphore s(2);
    s.release(3);
    // 2 from the constructor plus 3 released gives 5. tryAcquireAll takes all of them at once and
    // leaves the count at 0.
    EXPECT_EQ(5, s.tryAcquireAll());
    EXPECT_EQ(0, s.tryAcquireAll());
    EXPECT_FALSE(s.tryAcquire());

    // Sleepers on one semaphore, units given one by one from another
    // thread: every unit wakes one of them and none is lost.
    constexpr int kSleepers = 3;
    constexpr int kRounds = 2000;
    std::atomic<int> taken{0};
    std::vector<std::thread> sleepers;
    for (int i = 0; i < kSleepers; ++i)
        sleepers.emplace_back([&] {
            for (int n = 0; n < kRounds; ++n) {
                s.acquire();
                ++taken;
            }
        });
    std::thread giver([&] {
        // 3 × 2000 = 6000 single releases, exactly as many as the sleepers acquire together. Every
        // sleeper can finish its rounds only if no release is lost, and the count then ends at 0.
        for (int n = 0; n < kSleepers * kRounds; ++n)
            s.release(1);
    });
    giver.join();
    for (std::thread &t : sleepers)
        t.join();
    EXPECT_EQ(kSleepers * kRounds, taken.load());
    EXPECT_EQ(0, s.tryAcquireAll());
}

TEST(Event, ManualResetAndTimedWaits)
{
    Event e;
    EXPECT_FALSE(e.Wait(0));
    const double before = GetSystemTimeMillisec();
    // A 60 ms timed wait on an unset event must really last that long. The check allows one
    // millisecond of slack.
    EXPECT_FALSE(e.Wait(60));
    EXPECT_GE(GetSystemTimeMillisec() - before, 59.0);

    e.Notify();
    EXPECT_TRUE(e.Wait(0));
    EXPECT_TRUE(e.Wait(0)) << "a wait does not clear the flag";
    // The flag is still set, so the untimed wait returns at once.
    e.Wait();
    e.Reset();
    EXPECT_FALSE(e.Wait(0));

    std::thread notifier([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        e.Notify();
    });
    // The notifier sets the flag after about 30 ms. The 5000 ms bound keeps a lost notify from
    // hanging the test.
    EXPECT_TRUE(e.Wait(5000));
    notifier.join();
}

TEST(Event, DeadlineCarriesNanosecondsIntoSeconds)
{
    struct Case { const char *name; uint64_t now; int ms; long sec; long nsec; };
    // now is in nanoseconds. For example, 10.6 s plus 1500 ms is 12.1 s, so the nanosecond part
    // must carry one second into tv_sec, giving 12 s and 100000000 ns.
    const Case cases[] = {
        {"plain", 10'000'000'000ull, 1500, 11, 500'000'000},
        {"carry", 10'600'000'000ull, 1500, 12, 100'000'000},
        {"zero", 5'999'999'999ull, 0, 5, 999'999'999},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const timespec ts = DeadlineAfter(c.now, c.ms);
        EXPECT_EQ(c.sec, long(ts.tv_sec));
        EXPECT_EQ(c.nsec, ts.tv_nsec);
    }
}

TEST(WaitableTimer, SleepsUntilTheDeadlineAndNotLonger)
{
    WaitableTimer t;
    const double start = GetSystemTimeMillisec();
    t.Wait(); // deadline 0 has passed: returns instead of sleeping
    EXPECT_LT(GetSystemTimeMillisec() - start, 5000.0);

    // Start(40) puts the deadline 40 ms ahead. The 15 ms of work counts towards that period, so
    // Wait sleeps only the remainder, and the total from start is still at least 39 ms.
    t.Start(40);
    std::this_thread::sleep_for(std::chrono::milliseconds(15)); // work inside the period
    t.Wait();
    EXPECT_GE(GetSystemTimeMillisec() - start, 39.0);
}

namespace {
// Runs on the started thread. Its result tells whether isCurrentThread held there: 42 if it did,
// -1 if not.
int RecordThread(void *arg)
{
    auto *self = static_cast<Thread *>(arg);
    return self->isCurrentThread() ? 42 : -1;
}
} // namespace

TEST(Thread, HandshakeMakesIsCurrentThreadTrueOnTheNewThreadOnly)
{
    Thread t;
    Semaphore started(0);
    t.setExecutedFunction(RecordThread);
    t.setStartedSemaphore(&started);
    EXPECT_FALSE(t.isCurrentThread());
    t.start(&t);
    // Once the started semaphore is released the thread is running, yet the calling thread still
    // must not count as that thread.
    started.acquire();
    EXPECT_FALSE(t.isCurrentThread());
    ASSERT_TRUE(t.wait(5000));
    EXPECT_EQ(42, t.result());
}

// The slice is asked for on the calling thread alone and keeps what else
// the thread was given (its nice value, raised here as any user may).
TEST(Thread, ShortSchedulerSliceKeepsTheNiceValueAndStaysWithTheThread)
{
    struct Seen {
        bool taken = false;
        int nice = 0;
        uint64_t slice = 0;
    };
    auto read = [](Seen &s) {
        const auto tid = id_t(::syscall(SYS_gettid));
        // errno is cleared because getpriority can legitimately return -1. Both values are read
        // for the calling thread only.
        errno = 0;
        s.nice = getpriority(PRIO_PROCESS, tid);
        uint64_t attr[6] = {}; // the kernel's first sched_attr: the slice is its fourth 64-bit word
        // A pid of 0 asks for the calling thread's own attributes.
        if (::syscall(SYS_sched_getattr, 0, attr, sizeof attr, 0) == 0)
            s.slice = attr[3];
    };
    Seen asked, other;
    std::thread t([&] {
        // Raising nice to 5 needs no privilege, which lets the test check that the slice request
        // keeps it.
        setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), 5);
        asked.taken = AskShortSchedulerSlice();
        read(asked);
    });
    t.join();
    // A separate thread is read for comparison: the slice must not have spread to it.
    std::thread([&] { read(other); }).join();
    EXPECT_EQ(asked.nice, 5);
    if (!asked.taken)
        GTEST_SKIP() << "the kernel takes no slice (before 6.12)";
    EXPECT_EQ(asked.slice, 1000000u);
    EXPECT_NE(other.slice, 1000000u) << "another thread keeps the usual slice";
}

TEST(SystemTime, ClockIsWholeMillisecondsAndMonotonic)
{
    double last = GetSystemTimeMillisec();
    for (int i = 0; i < 1000; ++i) {
        const double now = GetSystemTimeMillisecDirect();
        // Each reading must be a whole number of milliseconds and must never go back.
        EXPECT_EQ(now, double(int64_t(now)));
        EXPECT_GE(now, last);
        last = now;
    }
}

TEST(SystemTime, TrimRemovesOnlySpaces)
{
    struct Case { const char *in; const char *out; };
    // Tabs are left in place, and input that is all spaces or empty ends up empty.
    const Case cases[] = {{"  a b  ", "a b"}, {"   ", ""}, {"", ""}, {"\tx\t", "\tx\t"}, {" x", "x"}};
    for (const Case &c : cases) {
        std::string s = c.in;
        trimItFrombothSides(s);
        EXPECT_EQ(c.out, s) << '"' << c.in << '"';
    }
}
