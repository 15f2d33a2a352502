#pragma once

#include "base/NoCopy.h"
#include "posix/ThreadUtils.h"

namespace posix {

// Runs functions on a process-wide set of at most 16 detached workers, first
// come first served. Items are counted per pool, so the destructor waits for
// this pool's items only. The shared queue, lock, condition and counters are
// created at first use and never destroyed: detached workers may still run
// while static destructors do.
class CWorkTaskPool : private base::CNoCopy
{
public:
    // Starts workers up to 16; throws base::CErrnoException "failed to start
    // worker thread" only when no worker exists at all.
    CWorkTaskPool();
    // Returns when every item of this pool has run.
    ~CWorkTaskPool();

    void AddTask(void (*func)(void *), void *arg);

    // Workers in existence (for tests and benchmarks).
    static unsigned ThreadsCount();

    static void *WorkerThread(void *);

private:
    friend struct CWorkShared;
    CCondGuard m_Cond;     // used with the work lock; broadcast when m_TaskCount reaches 0
    unsigned m_TaskCount;  // guarded by the work lock
};

} // namespace posix
