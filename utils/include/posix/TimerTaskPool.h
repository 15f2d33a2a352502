#pragma once

#include "base/NoCopy.h"
#include "posix/ThreadUtils.h"
#include "posix/Time.h"

#include <map>
#include <set>

namespace posix {

// Runs functions at absolute wall-clock times. One process-wide waiting
// thread keeps the timetable of every timer pool and hands each due task to a
// work pool of its own. A task's deadline is fixed on the monotonic clock when
// it is added, so a step of the wall clock neither stalls nor hurries it;
// tasks with equal times run in the order they were added.
//
// Locks: the timetable lock and a pool's own mutex are never held together.
class CTimerTaskPool : private base::CNoCopy
{
public:
    class CTask;
    typedef std::multimap<CTimespec, CTask *> TaskMap;

    struct CTaskIterLess
    {
        bool operator()(const TaskMap::iterator &a, const TaskMap::iterator &b) const
        {
            return &*a < &*b;
        }
    };

    class CTask : private base::CNoCopy
    {
    public:
        // Counts the task in its pool; throws std::runtime_error while the
        // pool is being cancelled.
        CTask(CTimerTaskPool *pool, void (*func)(void *), void *arg, const timespec &deadline);
        ~CTask(); // uncounts it

        CTimerTaskPool *m_pPool;
        void (*m_Func)(void *);
        void *m_Arg;
        timespec m_Deadline; // CLOCK_MONOTONIC
    };

    // Counts a cancel as a task of the pool while it runs.
    class CTaskCancelGuard : private base::CNoCopy
    {
    public:
        struct CNoTasks
        {
        };
        explicit CTaskCancelGuard(CTimerTaskPool *pool); // throws CNoTasks
        ~CTaskCancelGuard(); // waits for the pool's started tasks

    private:
        CTimerTaskPool *m_p;
    };

    // Starts the waiting thread when none runs (base::CErrnoException
    // "pthread_create failed").
    CTimerTaskPool();
    ~CTimerTaskPool(); // cancels, then unregisters the pool

    // Schedules func(arg) at the wall-clock time `when` (as GetCurrentTimespec
    // gives it). Throws "cannot schedule job while job is being canceled"
    // while a cancel of this pool is in progress.
    void AddTask(const timespec &when, void (*func)(void *), void *arg);

    // Drops every scheduled task unrun and returns when the tasks that already
    // started have finished.
    void Cancel();

    static void *WaitingThreadFunc(void *);
    static CTask *WaitTask();
    static void TaskFunc(void *task);

private:
    std::set<TaskMap::iterator, CTaskIterLess> m_Entries; // guarded by the timetable lock
    CMutexGuard m_Mutex;
    unsigned m_TaskCount; // guarded by m_Mutex: tasks alive, plus one per running cancel
    CCondGuard m_Cond;    // used with m_Mutex; broadcast when m_TaskCount reaches 0
    bool m_Cancelling;    // guarded by m_Mutex
};

} // namespace posix
