#include "posix/TimerTaskPool.h"

#include "PoolTestSupport.h"
#include "posix/Time.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using pooltest::Gate;
using pooltest::ThreadSeam;
using pooltest::WaitUntil;

namespace {

class TimerTaskPoolTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(pooltest::NoWorkersLeft()); }
};

timespec FromNow(long long ms)
{
    timespec t = posix::GetCurrentTimespec();
    long long ns = t.tv_nsec + ms * 1000000LL;
    t.tv_sec += ns / 1000000000LL;
    t.tv_nsec = ns % 1000000000LL;
    if (t.tv_nsec < 0) {
        t.tv_nsec += 1000000000L;
        --t.tv_sec;
    }
    return t;
}

// Records the order tasks ran in.
struct SOrder
{
    std::mutex mutex;
    std::vector<int> ran;
    size_t size()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ran.size();
    }
};

struct SStep
{
    SOrder *order;
    int id;
};

void Record(void *p)
{
    SStep *s = static_cast<SStep *>(p);
    std::lock_guard<std::mutex> lock(s->order->mutex);
    s->order->ran.push_back(s->id);
}

void RunFunction(void *p)
{
    (*static_cast<std::function<void()> *>(p))();
}

} // namespace

TEST_F(TimerTaskPoolTest, EqualTimesRunInTheOrderAddedAndPastTimesAtOnce)
{
    ThreadSeam seam(2); // the waiting thread and one worker: hand-over order is run order
    SOrder order;
    std::vector<SStep> steps;
    for (int i = 0; i < 7; ++i)
        steps.push_back({&order, i});
    posix::CTimerTaskPool pool;
    const timespec same = FromNow(100);
    for (int i = 0; i < 5; ++i)
        pool.AddTask(same, &Record, &steps[i]);
    pool.AddTask(FromNow(-60000), &Record, &steps[5]);
    pool.AddTask(FromNow(50), &Record, &steps[6]);
    ASSERT_TRUE(WaitUntil([&] { return order.size() == 7; }));
    const std::vector<int> expected = {5, 6, 0, 1, 2, 3, 4};
    EXPECT_EQ(expected, order.ran);
}

TEST_F(TimerTaskPoolTest, CancelDropsScheduledTasksAndTakesTasksAfterwards)
{
    posix::CTimerTaskPool pool;
    pool.Cancel(); // nothing scheduled: returns at once
    SOrder order;
    SStep later{&order, 1}, now{&order, 2};
    for (int i = 0; i < 3; ++i)
        pool.AddTask(FromNow(3600 * 1000), &Record, &later);
    pool.Cancel();
    pool.AddTask(FromNow(0), &Record, &now);
    ASSERT_TRUE(WaitUntil([&] { return order.size() == 1; }));
    pool.Cancel();
    EXPECT_EQ(std::vector<int>{2}, order.ran) << "a cancelled task ran";
}

TEST_F(TimerTaskPoolTest, CancelWaitsForARunningTaskThatCannotRescheduleItself)
{
    posix::CTimerTaskPool pool;
    Gate started;
    std::atomic<bool> finished{false};
    std::string refusal;
    std::atomic<int> rescheduledRuns{0};
    std::function<void()> again = [&] { ++rescheduledRuns; };
    std::function<void()> task = [&] {
        started.Open();
        // Reschedule until the cancel refuses it; every earlier one is dropped
        // by the cancel unrun.
        for (int i = 0; i < 10000; ++i) {
            try {
                pool.AddTask(FromNow(3600 * 1000), &RunFunction, &again);
            } catch (const std::runtime_error &e) {
                refusal = e.what();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        finished = true;
    };
    pool.AddTask(FromNow(0), &RunFunction, &task);
    ASSERT_TRUE(started.Wait());
    pool.Cancel();
    EXPECT_TRUE(finished.load()) << "Cancel returned while the task still ran";
    EXPECT_EQ("cannot schedule job while job is being canceled", refusal);
    EXPECT_EQ(0, rescheduledRuns.load());
}

TEST_F(TimerTaskPoolTest, WaitingThreadEndsWithTheLastPoolAndRestarts)
{
    ThreadSeam seam;
    SOrder order;
    SStep step{&order, 1};
    {
        posix::CTimerTaskPool a;
        posix::CTimerTaskPool b;
        // Counted once a task has run: by then the waiting thread has made
        // all of its work pool's 16 workers (a count taken earlier may land
        // while it is still making them). A second waiting thread shows as 18.
        a.AddTask(FromNow(0), &Record, &step);
        ASSERT_TRUE(WaitUntil([&] { return order.size() == 1; }));
        EXPECT_EQ(17, seam.created()) << "one waiting thread for both pools, and its 16 workers";
    }
    ASSERT_TRUE(pooltest::NoWorkersLeft()) << "the waiting thread and its workers end with the last pool";
    posix::CTimerTaskPool c;
    c.AddTask(FromNow(0), &Record, &step);
    ASSERT_TRUE(WaitUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(34, seam.created());
}

TEST_F(TimerTaskPoolTest, ThrowingTaskIsStillUncounted)
{
    posix::CTimerTaskPool pool;
    std::function<void()> throws = [] { throw std::runtime_error("task failed"); };
    pool.AddTask(FromNow(0), &RunFunction, &throws);
    SOrder order;
    SStep step{&order, 1};
    pool.AddTask(FromNow(0), &Record, &step);
    ASSERT_TRUE(WaitUntil([&] { return order.size() == 1; }));
    // A task left counted would make the destructor's cancel wait for ever;
    // this test's time-out would then fail it.
}

TEST(TimerTaskPoolDeathTest, NullFunctionIsFatal)
{
    EXPECT_DEATH(
        {
            posix::CTimerTaskPool pool;
            pool.AddTask(posix::GetCurrentTimespec(), nullptr, nullptr);
        },
        "func != 0");
}
