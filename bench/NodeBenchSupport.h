#pragma once
// What the node benchmarks share: pinning the benchmark (and the node
// threads it starts, which inherit the mask) to a number of cores, and
// counting the C++ allocations of the whole program.

#include <benchmark/benchmark.h>

#include <atomic>
#include <pthread.h>
#include <sched.h>

// Restricts the calling thread to the first `cores` processors it may run
// on, until destroyed. Threads started meanwhile keep the restriction.
class CorePin
{
public:
    explicit CorePin(int cores)
    {
        pthread_getaffinity_np(pthread_self(), sizeof m_old, &m_old);
        cpu_set_t set;
        CPU_ZERO(&set);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
            if (CPU_ISSET(cpu, &m_old)) {
                CPU_SET(cpu, &set);
                ++taken;
            }
        }
        m_cores = taken;
        pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    }
    ~CorePin() { pthread_setaffinity_np(pthread_self(), sizeof m_old, &m_old); }
    CorePin(const CorePin &) = delete;
    CorePin &operator=(const CorePin &) = delete;

    // Fewer than asked for when the process may not use that many.
    int cores() const { return m_cores; }

private:
    cpu_set_t m_old;
    int m_cores = 0;
};

// Every operator new of the program (the benchmark replaces them all),
// counted from the start.
std::atomic<long> &AllocationCount();
