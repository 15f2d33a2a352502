/*
 * Tests posix::CWorkTaskPool, whose worker threads are shared by all pools alive at once. The
 * first pool starts 16 workers, later pools reuse them, and the workers end when the last pool is
 * gone. ThreadSeam counts thread creations and can make them fail after a budget, to check that a
 * pool runs on however many workers it got and throws when it got none. Further tests check that a
 * pool's destructor waits for its own queued items but not for other pools' items, and that an
 * exception from a task is logged while its worker keeps running.
 */
#include "posix/WorkTaskPool.h"

#include "PoolTestSupport.h"
#include "base/Exceptions.h"
#include "utils/WLog.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using pooltest::Gate;
using pooltest::ThreadSeam;
using pooltest::WaitUntil;

namespace {

class WorkTaskPoolTest : public testing::Test
{
protected:
    // Starts only once the workers of earlier tests have ended, so thread creation counts start
    // from an empty set.
    void SetUp() override { ASSERT_TRUE(pooltest::NoWorkersLeft()); }
};

// Runs a std::function given as the task argument.
void RunFunction(void *p)
{
    (*static_cast<std::function<void()> *>(p))();
}

class CTestWException : public base::CWException
{
public:
    // Only the wide text is given, and the expected log lines show that this is what the pool
    // reports for such an exception.
    const wchar_t *WideWhat() const noexcept override { return L"wide trouble"; }
};

class CRecordingObserver : public utils::CWLogManager::IObserver
{
public:
    void OnLog(int level, const wchar_t *text, size_t length) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(std::to_wstring(level) + L":" + std::wstring(text, length));
    }
    void OnFlush() override {}
    std::mutex mutex;
    std::vector<std::wstring> lines;
};

} // namespace

TEST_F(WorkTaskPoolTest, WorkerSetIsFilledOnceReusedAndToppedUp)
{
    ThreadSeam seam;
    {
        posix::CWorkTaskPool first;
        // 16 creations are counted right after construction, so the constructor starts the whole
        // set before it returns.
        EXPECT_EQ(16, seam.created());
        posix::CWorkTaskPool second;
        EXPECT_EQ(16, seam.created()) << "a second pool reuses the workers";
        EXPECT_EQ(16u, posix::CWorkTaskPool::ThreadsCount());
    }
    ASSERT_TRUE(pooltest::NoWorkersLeft()) << "workers end once every pool is gone";
    posix::CWorkTaskPool third;
    // 32 because the counter is not reset between the two sets: the new pool made another 16
    // workers.
    EXPECT_EQ(32, seam.created()) << "a new pool starts the set again";
}

TEST_F(WorkTaskPoolTest, PartialThreadCreationFailureRunsOnTheWorkersThereAre)
{
    // A budget of 5 lets five creations succeed and fails the rest with EAGAIN, and the pool keeps
    // those five instead of throwing.
    ThreadSeam seam(5);
    posix::CWorkTaskPool pool;
    EXPECT_EQ(5u, posix::CWorkTaskPool::ThreadsCount());
    std::mutex mutex;
    std::set<std::thread::id> threads;
    int runs = 0;
    std::function<void()> task = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        threads.insert(std::this_thread::get_id());
        ++runs;
    };
    for (int i = 0; i < 40; ++i)
        pool.AddTask(&RunFunction, &task);
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return runs == 40;
    }));
    std::lock_guard<std::mutex> lock(mutex);
    // All 40 items must run, and no more distinct threads may appear than the five workers that
    // exist.
    EXPECT_LE(threads.size(), 5u);
}

TEST_F(WorkTaskPoolTest, NoWorkerAtAllThrows)
{
    // With a budget of 0 the first creation fails. The constructor must throw a CErrnoException
    // carrying EAGAIN, whose message starts with the fixed prefix that rfind at position 0 checks.
    ThreadSeam seam(0);
    try {
        posix::CWorkTaskPool pool;
        ADD_FAILURE() << "no error";
    } catch (const base::CErrnoException &e) {
        EXPECT_EQ(EAGAIN, e.Code());
        EXPECT_EQ(0, std::string(e.what()).rfind("failed to start worker thread (", 0)) << e.what();
    }
    EXPECT_EQ(0u, posix::CWorkTaskPool::ThreadsCount());
}

TEST_F(WorkTaskPoolTest, DestructorWaitsForItsOwnItemsOnly)
{
    // The pool is on the heap so that its destruction, via reset, can start while another thread
    // is still to open the gate.
    auto blocked = std::make_unique<posix::CWorkTaskPool>();
    Gate gate;
    std::atomic<bool> blockedDone{false};
    std::function<void()> slow = [&] {
        gate.Wait();
        blockedDone = true;
    };
    blocked->AddTask(&RunFunction, &slow);

    std::atomic<int> quickRuns{0};
    std::function<void()> quick = [&] { ++quickRuns; };
    {
        // The slow item of the blocked pool holds one shared worker. This pool's destructor must
        // still return once its ten items have run, without waiting for that slow item.
        posix::CWorkTaskPool other;
        for (int i = 0; i < 10; ++i)
            other.AddTask(&RunFunction, &quick);
    }
    EXPECT_EQ(10, quickRuns.load()) << "the other pool's destructor returned before its items ran";
    EXPECT_FALSE(blockedDone.load()) << "the other pool waited for a foreign item";

    // The gate opens 20 ms later from another thread, so reset() below must block in the
    // destructor until the slow item has finished.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate.Open();
    });
    blocked.reset();
    EXPECT_TRUE(blockedDone.load()) << "the destructor returned before its own item ran";
    opener.join();
}

TEST_F(WorkTaskPoolTest, ThrowingTaskDoesNotEndItsWorker)
{
    ThreadSeam seam(1); // one worker: every item runs on it, in order
    CRecordingObserver rec;
    utils::CWLogManager manager(&rec);
    std::atomic<int> after{0};
    std::function<void()> throwsStd = [] { throw std::runtime_error("boom"); };
    std::function<void()> throwsWide = [] { throw CTestWException(); };
    std::function<void()> throwsInt = [] { throw 7; };
    std::function<void()> fine = [&] { ++after; };
    {
        posix::CWorkTaskPool pool;
        pool.AddTask(&RunFunction, &throwsStd);
        pool.AddTask(&RunFunction, &fine);
        pool.AddTask(&RunFunction, &throwsWide);
        pool.AddTask(&RunFunction, &throwsInt);
        pool.AddTask(&RunFunction, &fine);
    }
    // Both fine tasks ran and no second worker was made, so the one worker survived every throw.
    EXPECT_EQ(2, after.load());
    EXPECT_EQ(1, seam.created());
    std::lock_guard<std::mutex> lock(rec.mutex);
    // Each message is logged at level 2 with the worker's prefix. The thrown int carries no text,
    // so a fixed text is logged for it.
    const std::vector<std::wstring> expected = {
        L"2:CWorkTaskPool::WorkerThread: boom",
        L"2:CWorkTaskPool::WorkerThread: wide trouble",
        L"2:CWorkTaskPool::WorkerThread: unhandled exception",
    };
    EXPECT_EQ(expected, rec.lines);
}
