#pragma once

// Helpers of the pool tests: a gate tasks wait at, a counting thread-creation
// seam that can fail after a chosen number of threads, and a bounded wait.

#include "posix/ThreadUtils.h"
#include "posix/WorkTaskPool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace pooltest {

// Opened once; waiters pass for good afterwards. Every wait is bounded.
class Gate
{
public:
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Open = true;
        m_Cond.notify_all();
    }
    bool Wait(int ms = 10000)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Cond.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_Open; });
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cond;
    bool m_Open = false;
};

inline bool WaitUntil(const std::function<bool()> &done, int ms = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Counts thread creations; after `budget` successes every creation fails
// with EAGAIN (a negative budget never fails).
struct ThreadSeam
{
    static std::atomic<int> &Created()
    {
        static std::atomic<int> n{0};
        return n;
    }
    static std::atomic<int> &Budget()
    {
        static std::atomic<int> n{-1};
        return n;
    }
    // The place is taken before the thread is made: counted only after,
    // a new thread that makes threads of its own at once (the timer pool's
    // waiting thread) could pass the budget check before its own count.
    static int Create(pthread_t *t, const pthread_attr_t *a, void *(*f)(void *), void *arg)
    {
        const int budget = Budget().load();
        int n = Created().load();
        do {
            if (budget >= 0 && n >= budget)
                return EAGAIN;
        } while (!Created().compare_exchange_weak(n, n + 1));
        const int err = pthread_create(t, a, f, arg);
        if (err != 0)
            --Created();
        return err;
    }

    explicit ThreadSeam(int budget = -1)
    {
        Created() = 0;
        Budget() = budget;
        posix::SetThreadCreateFunc(&Create);
    }
    ~ThreadSeam() { posix::SetThreadCreateFunc(nullptr); }
    int created() const { return Created().load(); }
};

// Workers of earlier tests in the same process end once their pools are gone.
inline bool NoWorkersLeft()
{
    return WaitUntil([] { return posix::CWorkTaskPool::ThreadsCount() == 0; });
}

} // namespace pooltest
