#pragma once
// Busy loops beside a test, as a loaded machine has them: spinning threads
// on the cores the calling thread may use (under `taskset -c 0,1`, or inside
// a CoresFence, they share those cores with the test and the program it
// starts). They end with the object, and by themselves after a time limit,
// so a test that hangs does not leave the machine spinning. Threads rather
// than processes: a killed test takes them with it.
// CoresFence keeps the calling thread, and every thread and process it
// starts from then on, on a few of its cores, so that a test loads cores of
// its own and not the whole shared machine.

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
    // The cores the calling thread may run on.
    static int Cores()
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0)
            return 1;
        const int n = CPU_COUNT(&set);
        return n > 0 ? n : 1;
    }

    // loops spinning threads, each ending after limitSeconds at the latest.
    explicit CpuLoad(int loops, int limitSeconds = 600)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
        for (int i = 0; i < loops; ++i)
            m_loops.emplace_back([this, deadline] {
                while (!m_stop.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < deadline) {
                }
            });
    }
    // factor spinning threads per core the calling thread may use.
    static std::unique_ptr<CpuLoad> PerCore(int factor, int limitSeconds = 600)
    {
        return std::make_unique<CpuLoad>(factor * Cores(), limitSeconds);
    }
    ~CpuLoad()
    {
        m_stop = true;
        for (std::thread &t : m_loops)
            t.join();
    }
    CpuLoad(const CpuLoad &) = delete;
    CpuLoad &operator=(const CpuLoad &) = delete;

    int Loops() const { return int(m_loops.size()); }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_loops;
};
