#pragma once
// A loaded machine for tests: spinning threads on the cores the calling
// thread may use, each ending at a deadline of its own so that a test that
// hangs does not leave the machine spinning, and all of them with the object.
// CoresFence keeps the calling thread, and every thread it starts from then
// on, on a few of its cores, so that a test loads cores of its own and not
// the whole shared machine.

#include <sched.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

class CoresFence
{
public:
    // The first `cores` of the calling thread's cores; fewer when it has fewer.
    explicit CoresFence(int cores)
    {
        m_ok = sched_getaffinity(0, sizeof m_before, &m_before) == 0;
        if (!m_ok)
            return;
        cpu_set_t fenced;
        CPU_ZERO(&fenced);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
            if (CPU_ISSET(cpu, &m_before)) {
                CPU_SET(cpu, &fenced);
                ++taken;
            }
        m_ok = sched_setaffinity(0, sizeof fenced, &fenced) == 0;
    }
    ~CoresFence()
    {
        if (m_ok)
            sched_setaffinity(0, sizeof m_before, &m_before);
    }
    CoresFence(const CoresFence &) = delete;
    CoresFence &operator=(const CoresFence &) = delete;
    bool ok() const { return m_ok; }

private:
    cpu_set_t m_before{};
    bool m_ok = false;
};

class CpuLoad
{
public:
    // perCore spinning threads for each core the calling thread may use,
    // each for at most bound.
    CpuLoad(int perCore, std::chrono::milliseconds bound)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (int i = 0; i < perCore * Cores(); ++i)
            m_threads.emplace_back([this, deadline] {
                while (!m_stop.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < deadline) {
                }
            });
    }
    ~CpuLoad()
    {
        m_stop = true;
        for (std::thread &t : m_threads)
            t.join();
    }
    CpuLoad(const CpuLoad &) = delete;
    CpuLoad &operator=(const CpuLoad &) = delete;

    int threads() const { return int(m_threads.size()); }

    // The cores the calling thread may run on.
    static int Cores()
    {
        cpu_set_t set;
        return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};
