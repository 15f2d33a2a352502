// bench-libs: utils
// Tasks through the library's work pool beside a plain std::thread +
// condition-variable queue with as many threads (16), and a timer task's
// lateness beside clock_nanosleep to the same monotonic deadline.
#include "posix/TimerTaskPool.h"
#include "posix/Time.h"
#include "posix/WorkTaskPool.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kBatch = 1000;
constexpr int kThreads = 16;

// Counts finished tasks; the timed loop waits until a batch is done.
struct SBatch
{
    std::mutex mutex;
    std::condition_variable cond;
    // Tasks still outstanding in the current batch; the timed loop sets it before queuing any task
    // of the batch.
    int left = 0;

    void Done()
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Only the task that brings the count to zero wakes the single waiting thread.
        if (--left == 0)
            cond.notify_one();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers spurious wake-ups and a batch that finished before Wait was
        // entered.
        cond.wait(lock, [&] { return left == 0; });
    }
};

void Task(void *p)
{
    static_cast<SBatch *>(p)->Done();
}

void BM_WorkTaskPool(benchmark::State &state)
{
    posix::CWorkTaskPool pool;
    SBatch batch;
    for (auto _ : state) {
        batch.left = kBatch;
        for (int i = 0; i < kBatch; ++i)
            pool.AddTask(&Task, &batch);
        batch.Wait();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_WorkTaskPool)->UseRealTime();

// The reference: what a user would write by hand.
class CPlainQueue
{
public:
    CPlainQueue()
    {
        for (int i = 0; i < kThreads; ++i)
            m_Threads.emplace_back([this] { Run(); });
    }
    ~CPlainQueue()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // Set under the lock so a worker cannot check the predicate, miss the flag and then
            // sleep forever.
            m_Stop = true;
        }
        m_Cond.notify_all();
        for (std::thread &t : m_Threads)
            t.join();
    }
    void Add(void (*f)(void *), void *arg)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Queue.push_back({f, arg});
        }
        m_Cond.notify_one();
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        for (;;) {
            m_Cond.wait(lock, [&] { return m_Stop || !m_Queue.empty(); });
            // Empty after the wait means m_Stop is set; workers keep taking items while any
            // remain, so queued tasks are run before the threads exit.
            if (m_Queue.empty())
                return;
            auto item = m_Queue.front();
            m_Queue.pop_front();
            // The lock is dropped while the task runs so other workers can dequeue in parallel.
            lock.unlock();
            item.first(item.second);
            lock.lock();
        }
    }
    std::mutex m_Mutex;
    std::condition_variable m_Cond;
    std::deque<std::pair<void (*)(void *), void *>> m_Queue;
    bool m_Stop = false;
    std::vector<std::thread> m_Threads;
};

void BM_PlainThreadQueue(benchmark::State &state)
{
    CPlainQueue queue;
    SBatch batch;
    for (auto _ : state) {
        batch.left = kBatch;
        for (int i = 0; i < kBatch; ++i)
            queue.Add(&Task, &batch);
        batch.Wait();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PlainThreadQueue)->UseRealTime();

double Ms(const timespec &a, const timespec &b)
{
    // Seconds and nanoseconds are subtracted separately, so a negative nanosecond part still
    // works: {1, 100000000} minus {0, 900000000} gives 1000 - 800 = 200 ms.
    return (a.tv_sec - b.tv_sec) * 1e3 + (a.tv_nsec - b.tv_nsec) / 1e6;
}

struct STimerShot
{
    // Lateness is measured against this monotonic deadline even though the pool is given a
    // wall-clock time.
    timespec deadline; // monotonic
    double lateMs = 0;
    SBatch done;
};

void TimerShot(void *p)
{
    STimerShot *shot = static_cast<STimerShot *>(p);
    shot->lateMs = Ms(posix::GetMonotonicTimespec(), shot->deadline);
    shot->done.Done();
}

constexpr long kDelayNs = 2000000; // 2 ms ahead

void BM_TimerTaskLateness(benchmark::State &state)
{
    posix::CTimerTaskPool pool;
    STimerShot shot;
    double total = 0;
    for (auto _ : state) {
        // The pool takes a wall-clock time, so the same 2 ms delay is added to a wall reading and
        // to a monotonic reading taken right after it.
        const timespec wall = posix::GetCurrentTimespec();
        const timespec mono = posix::GetMonotonicTimespec();
        timespec delay{0, kDelayNs};
        const timespec when = posix::ShiftTimespec(wall, delay, timespec{0, 0});
        shot.deadline = posix::ShiftTimespec(mono, delay, timespec{0, 0});
        // One task per shot, so Wait returns as soon as TimerShot has run.
        shot.done.left = 1;
        pool.AddTask(when, &TimerShot, &shot);
        shot.done.Wait();
        total += shot.lateMs;
    }
    // Mean lateness over all shots, in milliseconds.
    state.counters["late_ms"] = total / double(state.iterations());
}
// A fixed 300 shots, each at least 2 ms long.
BENCHMARK(BM_TimerTaskLateness)->UseRealTime()->Iterations(300);

void BM_ClockNanosleepLateness(benchmark::State &state)
{
    double total = 0;
    for (auto _ : state) {
        timespec deadline = posix::ShiftTimespec(posix::GetMonotonicTimespec(), timespec{0, kDelayNs}, timespec{0, 0});
        // An absolute monotonic deadline, so the time spent computing it is not added to the
        // sleep.
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
        total += Ms(posix::GetMonotonicTimespec(), deadline);
    }
    state.counters["late_ms"] = total / double(state.iterations());
}
BENCHMARK(BM_ClockNanosleepLateness)->UseRealTime()->Iterations(300);

} // namespace
