/*
 * Wraps QThread so that a stored function runs on the new thread with the argument given to start,
 * and can ask the kernel for a short scheduler slice. run records the thread's id, releases an
 * optional start semaphore, stores the function's result, and then marks the end with a release
 * store. wait and isRunning pair that store with acquire loads, so the result is visible to a
 * thread that has seen the end.
 */
#include "Control/Thread.h"

#include "Control/DebugLog.h"
#include "Control/Sync.h"

#include <cstdint>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The kernel's sched_attr (no C library wrapper).
struct SchedAttr
{
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime; // for the default policy: the slice asked for, in ns
    uint64_t deadline;
    uint64_t period;
};

constexpr uint64_t kShortSliceNanos = 1000000;

} // namespace

// Acts on the calling thread (pid 0) and only under the default policy; true only when reading the
// attributes back shows the 1 ms slice was kept.
bool AskShortSchedulerSlice()
{
    SchedAttr attr{};
    attr.size = sizeof attr;
    if (::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0 || attr.policy != SCHED_OTHER)
        return false;
    // Set again with everything else as it was: the nice value goes with it.
    attr.size = sizeof attr;
    attr.flags = 0;
    attr.runtime = kShortSliceNanos;
    if (::syscall(SYS_sched_setattr, 0, &attr, 0) != 0)
        return false;
    SchedAttr now{};
    return ::syscall(SYS_sched_getattr, 0, &now, sizeof now, 0) == 0 && now.runtime == kShortSliceNanos;
}

Thread::Thread() : QThread(nullptr) {}

Thread::~Thread()
{
    if (isRunning()) {
        DebugLog("Thread: waiting for a running thread before destroying it");
        wait();
    }
}

void Thread::start(void *arg)
{
    m_arg = arg;
    m_ended.store(false, std::memory_order_relaxed);
    QThread::start(QThread::InheritPriority);
}

bool Thread::wait(QDeadlineTimer deadline)
{
    const bool ended = QThread::wait(deadline);
    m_ended.load(std::memory_order_acquire);
    return ended;
}

bool Thread::isRunning() const
{
    const bool running = QThread::isRunning();
    m_ended.load(std::memory_order_acquire);
    return running;
}

bool Thread::isCurrentThread() const
{
    return m_threadId != nullptr && m_threadId == QThread::currentThreadId();
}

void Thread::run()
{
    m_threadId = QThread::currentThreadId();
    if (m_started)
        m_started->release(1);
    if (m_function)
        m_result = m_function(m_arg);
    m_ended.store(true, std::memory_order_release);
}
