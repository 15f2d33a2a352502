/*
 * Runs callbacks at wall-clock times on the shared worker pool. Every CTimerTaskPool puts its
 * tasks into one process-wide multimap ordered by the requested time, and each task carries a
 * monotonic deadline. One detached waiting thread sleeps until the earliest deadline, takes that
 * task out and hands it to a CWorkTaskPool, whose worker runs the task and deletes it. Each pool
 * keeps its map iterators in m_Entries, and its m_TaskCount counts live tasks plus a running
 * Cancel, which waits for the count to reach zero. The waiting thread ends once no pool exists.
 */
#include "posix/TimerTaskPool.h"

#include "posix/WorkTaskPool.h"
#include "utils/WLog.h"

#include <memory>
#include <stdexcept>
#include <vector>

namespace posix {

namespace {

// The process-wide timetable. Never destroyed: the waiting thread and the
// workers are detached and may outlive static destructors.
struct STimerShared
{
    CMutexGuard s_TasksLock;
    CCondGuard s_StateChanged;
    CTimerTaskPool::TaskMap s_TaskMap; // guarded by s_TasksLock
    unsigned s_ObjCount = 0;           // guarded by s_TasksLock
    bool s_ThreadRunning = false;      // guarded by s_TasksLock

    static STimerShared &Get()
    {
        static STimerShared *shared = new STimerShared;
        return *shared;
    }
};

// Creates the timetable during static initialization, before threads can start.
const bool g_TimerSharedReady = (STimerShared::Get(), true);

// True when a is at or before b, using only CTimespec's operator<.
bool NotLater(const timespec &a, const timespec &b)
{
    return !(CTimespec{b} < CTimespec{a});
}

} // namespace

// Counts the task in its pool under the pool's mutex; while a Cancel runs, new tasks are refused
// with runtime_error.
CTimerTaskPool::CTask::CTask(CTimerTaskPool *pool, void (*func)(void *), void *arg, const timespec &deadline)
    : m_pPool(pool), m_Func(func), m_Arg(arg), m_Deadline(deadline)
{
    CMutexLocker lock(pool->m_Mutex);
    if (pool->m_Cancelling)
        throw std::runtime_error("cannot schedule job while job is being canceled");
    ++pool->m_TaskCount;
}

// The last task of a pool clears the cancel flag and wakes a Cancel waiting in CTaskCancelGuard.
CTimerTaskPool::CTask::~CTask()
{
    CMutexLocker lock(m_pPool->m_Mutex);
    if (--m_pPool->m_TaskCount == 0) {
        m_pPool->m_Cancelling = false;
        CondBroadcast(m_pPool->m_Cond.Get());
    }
}

// Throws CNoTasks when the pool has nothing outstanding, which Cancel treats as done. Otherwise it
// blocks new tasks and counts itself, so the count cannot reach zero before the guard ends.
CTimerTaskPool::CTaskCancelGuard::CTaskCancelGuard(CTimerTaskPool *pool) : m_p(pool)
{
    CMutexLocker lock(m_p->m_Mutex);
    if (m_p->m_TaskCount == 0)
        throw CNoTasks();
    m_p->m_Cancelling = true;
    ++m_p->m_TaskCount;
}

// Drops its own count. Any tasks still counted are running on workers or being deleted, and the
// destructor waits until each of them is destroyed.
CTimerTaskPool::CTaskCancelGuard::~CTaskCancelGuard()
{
    CMutexLocker lock(m_p->m_Mutex);
    if (--m_p->m_TaskCount == 0) {
        m_p->m_Cancelling = false;
        CondBroadcast(m_p->m_Cond.Get());
        return;
    }
    while (m_p->m_TaskCount != 0)
        CondWait(m_p->m_Cond.Get(), m_p->m_Mutex.Get());
    BASE_FATAL_CHECK(m_p->m_TaskCount == 0);
}

// The first pool starts the waiting thread; a thread that ends clears s_ThreadRunning, so a later
// pool starts a new one.
CTimerTaskPool::CTimerTaskPool() : m_TaskCount(0), m_Cancelling(false)
{
    STimerShared &s = STimerShared::Get();
    CMutexLocker lock(s.s_TasksLock);
    if (!s.s_ThreadRunning) {
        const int err = StartDetachedThread(&CTimerTaskPool::WaitingThreadFunc, nullptr);
        if (err != 0)
            throw base::CErrnoException("pthread_create failed", err);
        s.s_ThreadRunning = true;
    }
    ++s.s_ObjCount;
}

// Cancel removes this pool's entries first, so the map is empty when the last pool goes, as
// WaitTask checks; the broadcast then lets the waiting thread end.
CTimerTaskPool::~CTimerTaskPool()
{
    Cancel();
    STimerShared &s = STimerShared::Get();
    CMutexLocker lock(s.s_TasksLock);
    if (--s.s_ObjCount == 0)
        CondBroadcast(s.s_StateChanged.Get());
}

void CTimerTaskPool::AddTask(const timespec &when, void (*func)(void *), void *arg)
{
    BASE_FATAL_CHECK(func != 0);
    // The deadline keeps the distance from now to `when`, on the monotonic clock.
    const timespec deadline = ShiftTimespec(GetMonotonicTimespec(), when, GetCurrentTimespec());
    // The unique_ptr owns the task until both inserts succeed; on failure it deletes the task,
    // which also takes it out of m_TaskCount.
    std::unique_ptr<CTask> task(new CTask(this, func, arg, deadline));
    STimerShared &s = STimerShared::Get();
    CMutexLocker lock(s.s_TasksLock);
    // A multimap inserts after the entries with an equal time.
    TaskMap::iterator it = s.s_TaskMap.insert(TaskMap::value_type(CTimespec{when}, task.get()));
    try {
        m_Entries.insert(it);
    } catch (...) {
        s.s_TaskMap.erase(it);
        throw;
    }
    task.release();
    // Wakes the waiting thread so it measures against the new earliest deadline.
    CondBroadcast(s.s_StateChanged.Get());
}

// Removes and deletes this pool's tasks that have not yet been handed to a worker; the guard's
// destructor then waits for the ones already running. A pool with no tasks returns at once.
void CTimerTaskPool::Cancel()
{
    try {
        CTaskCancelGuard guard(this);
        std::vector<CTask *> dropped;
        {
            STimerShared &s = STimerShared::Get();
            CMutexLocker lock(s.s_TasksLock);
            if (!m_Entries.empty()) {
                dropped.reserve(m_Entries.size());
                for (const TaskMap::iterator &it : m_Entries) {
                    dropped.push_back(it->second);
                    s.s_TaskMap.erase(it);
                }
                m_Entries.clear();
                CondBroadcast(s.s_StateChanged.Get());
            }
        }
        // Tasks are deleted outside s_TasksLock, since their destructors take the pool mutex.
        for (CTask *task : dropped)
            delete task;
    } catch (const CTaskCancelGuard::CNoTasks &) {
    }
}

// Runs on the waiting thread, holding s_TasksLock except while waiting. Returns null when no pool
// is left; otherwise returns the first task whose deadline has passed, already removed from the
// map and from its pool's m_Entries.
CTimerTaskPool::CTask *CTimerTaskPool::WaitTask()
{
    STimerShared &s = STimerShared::Get();
    CMutexLocker lock(s.s_TasksLock);
    for (;;) {
        if (s.s_ObjCount == 0) {
            BASE_FATAL_CHECK(s.s_TaskMap.empty());
            s.s_ThreadRunning = false;
            return nullptr;
        }
        if (s.s_TaskMap.empty()) {
            CondWait(s.s_StateChanged.Get(), s.s_TasksLock.Get());
            continue;
        }
        const timespec deadline = s.s_TaskMap.begin()->second->m_Deadline;
        // The condition variable uses the monotonic clock, matching the deadlines; a false result
        // is the timeout.
        if (CondTimedWait(s.s_StateChanged.Get(), s.s_TasksLock.Get(), deadline))
            continue; // the timetable or the pool count changed: look again
        // After the timeout the first entry is checked again: it is taken only if it still exists
        // and is due by the deadline that was waited for.
        if (s.s_TaskMap.empty())
            continue;
        TaskMap::iterator first = s.s_TaskMap.begin();
        if (!NotLater(first->second->m_Deadline, deadline))
            continue;
        CTask *task = first->second;
        task->m_pPool->m_Entries.erase(first);
        s.s_TaskMap.erase(first);
        return task;
    }
}

// Runs on a worker; deleting the task afterwards lowers its pool's count and can release a waiting
// Cancel.
void CTimerTaskPool::TaskFunc(void *p)
{
    std::unique_ptr<CTask> task(static_cast<CTask *>(p)); // destroyed also when the function throws
    task->m_Func(task->m_Arg);
}

void *CTimerTaskPool::WaitingThreadFunc(void *)
{
    try {
        // The worker pool lives as long as this thread; its destructor waits for every handed-off
        // task to finish before the thread exits.
        CWorkTaskPool pool;
        while (CTask *task = WaitTask())
            pool.AddTask(&CTimerTaskPool::TaskFunc, task);
    } catch (const std::exception &e) {
        // Without workers no task can run; the next timer pool tries again.
        strlog(2, e.what());
        STimerShared &s = STimerShared::Get();
        CMutexLocker lock(s.s_TasksLock);
        s.s_ThreadRunning = false;
    }
    return nullptr;
}

} // namespace posix
