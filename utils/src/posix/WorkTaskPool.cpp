/*
 * A process-wide queue served by up to kMaxThreads detached workers and shared by every
 * CWorkTaskPool. AddTask appends an item tagged with its pool; a worker pops it, runs it without
 * the work lock, then lowers the pool's m_TaskCount, which the pool's destructor waits on. The
 * shared counters and each pool's count are guarded by the one work lock. Workers quit when the
 * queue is empty and no pool remains, and the next pool starts new ones.
 */
#include "posix/WorkTaskPool.h"

#include "utils/WLog.h"

#include <deque>

namespace posix {

namespace {
constexpr unsigned kMaxThreads = 16;
}

struct CWorkShared
{
    struct SItem
    {
        CWorkTaskPool *pool;
        void (*func)(void *);
        void *arg;
    };

    CMutexGuard lock;             // the work lock
    CCondGuard cond;              // idle workers wait here
    std::deque<SItem> queue;      // guarded by lock
    unsigned TaskThreadsCount = 0; // guarded by lock
    unsigned TaskPoolCount = 0;    // guarded by lock

    static CWorkShared &Get()
    {
        static CWorkShared *shared = new CWorkShared; // never destroyed
        return *shared;
    }

    // Called with lock held. False when the worker is to end.
    bool PopWorkItem(SItem &item)
    {
        for (;;) {
            if (!queue.empty()) {
                item = queue.front();
                queue.pop_front();
                return true;
            }
            // The queue is drained before a worker quits; the thread count drops under the lock,
            // so a new pool sees the workers that remain and tops them up.
            if (TaskPoolCount == 0) {
                BASE_FATAL_CHECK(TaskThreadsCount >= 1);
                --TaskThreadsCount;
                return false;
            }
            CondWait(cond.Get(), lock.Get());
        }
    }

    static void DecrementTaskCount(CWorkTaskPool *pool)
    {
        if (--pool->m_TaskCount == 0)
            CondBroadcast(pool->m_Cond.Get());
    }
};

namespace {
const bool g_WorkSharedReady = (CWorkShared::Get(), true);

} // namespace

// Tops the shared workers up to 16; a failed start is tolerated while at least one worker exists
// and thrown only when there is none.
CWorkTaskPool::CWorkTaskPool() : m_TaskCount(0)
{
    CWorkShared &s = CWorkShared::Get();
    CMutexLocker lock(s.lock);
    while (s.TaskThreadsCount < kMaxThreads) {
        const int err = StartDetachedThread(&CWorkTaskPool::WorkerThread, nullptr);
        if (err != 0) {
            if (s.TaskThreadsCount >= 1)
                break; // go on with the workers there are
            throw base::CErrnoException("failed to start worker thread", err);
        }
        ++s.TaskThreadsCount;
    }
    ++s.TaskPoolCount;
}

CWorkTaskPool::~CWorkTaskPool()
{
    CWorkShared &s = CWorkShared::Get();
    CMutexLocker lock(s.lock);
    // Waits until every item this pool queued has run.
    while (m_TaskCount != 0)
        CondWait(m_Cond.Get(), s.lock.Get());
    BASE_FATAL_CHECK(s.TaskPoolCount >= 1);
    if (--s.TaskPoolCount == 0)
        CondBroadcast(s.cond.Get());
}

void CWorkTaskPool::AddTask(void (*func)(void *), void *arg)
{
    CWorkShared &s = CWorkShared::Get();
    CMutexLocker lock(s.lock);
    BASE_FATAL_CHECK(s.TaskPoolCount >= 1 && s.TaskThreadsCount >= 1);
    s.queue.push_back({this, func, arg});
    ++m_TaskCount;
    // Each item wakes one idle worker.
    CondSignal(s.cond.Get());
}

unsigned CWorkTaskPool::ThreadsCount()
{
    CWorkShared &s = CWorkShared::Get();
    CMutexLocker lock(s.lock);
    return s.TaskThreadsCount;
}

void *CWorkTaskPool::WorkerThread(void *)
{
    CWorkShared &s = CWorkShared::Get();
    MutexLock(s.lock.Get());
    CWorkShared::SItem item;
    while (s.PopWorkItem(item)) {
        // The lock is released for the call so other workers and AddTask can proceed; a throwing
        // item is logged, and the count still drops.
        MutexUnlock(s.lock.Get());
        try {
            item.func(item.arg);
        } catch (...) {
            utils::LogCurrentException(2, "CWorkTaskPool::WorkerThread: %0%", L"CWorkTaskPool::WorkerThread: %0%",
                                       "CWorkTaskPool::WorkerThread: unhandled exception");
        }
        MutexLock(s.lock.Get());
        CWorkShared::DecrementTaskCount(item.pool);
    }
    MutexUnlock(s.lock.Get());
    return nullptr;
}

} // namespace posix
