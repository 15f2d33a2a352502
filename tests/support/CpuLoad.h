#pragma once
// Busy loops beside a test, as a loaded machine has them: each a process
// spinning on the cores this process may use (it inherits the affinity, so
// under `taskset -c 0,1` the loops share those two cores with the test).
// They end with the object, and by themselves after a time limit, so a test
// that dies leaves none spinning. CoresFence keeps the calling thread, and
// every thread and process it starts from then on, on a few of its cores,
// so that a test loads cores of its own and not the whole shared machine.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include <sched.h>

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
    // The cores this process may run on.
    static int Cores()
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0)
            return 1;
        const int n = CPU_COUNT(&set);
        return n > 0 ? n : 1;
    }

    // loops busy processes, each killed after limitSeconds at the latest.
    explicit CpuLoad(int loops, int limitSeconds = 600)
    {
        for (int i = 0; i < loops; ++i) {
            auto p = std::make_unique<QProcess>();
            p->start("timeout", {"-s", "KILL", QString::number(limitSeconds), "sh", "-c", "while :; do :; done"});
            if (p->waitForStarted(5000))
                m_loops.push_back(std::move(p));
        }
    }
    // factor busy loops per core this process may use.
    static std::unique_ptr<CpuLoad> PerCore(int factor, int limitSeconds = 600)
    {
        return std::make_unique<CpuLoad>(factor * Cores(), limitSeconds);
    }
    ~CpuLoad()
    {
        for (auto &p : m_loops) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    CpuLoad(const CpuLoad &) = delete;
    CpuLoad &operator=(const CpuLoad &) = delete;

    int Loops() const { return int(m_loops.size()); }

private:
    std::vector<std::unique_ptr<QProcess>> m_loops;
};
