/*
 * Owning wrappers for pthread mutexes, condition variables and read-write locks: construction
 * throws CErrnoException with the code pthread returned, and a failed destroy is fatal.
 * StartDetachedThread creates threads through a replaceable function, or through pthread_create
 * when none is set.
 */
#include "posix/ThreadUtils.h"

#include <atomic>

namespace posix {

CMutexGuard::CMutexGuard()
{
    const int err = pthread_mutex_init(&m_Mutex, nullptr);
    if (err != 0)
        throw base::CErrnoException("failed to initialize a mutex", err);
}

CMutexGuard::~CMutexGuard()
{
    const int err = pthread_mutex_destroy(&m_Mutex);
    BASE_FATAL_CHECK(err == 0);
}

CCondGuard::CCondGuard()
{
    // Timed waits use the monotonic clock, so a wall-clock step neither stalls
    // nor hurries them.
    pthread_condattr_t attr;
    int err = pthread_condattr_init(&attr);
    if (err == 0) {
        err = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        if (err == 0)
            err = pthread_cond_init(&m_Cond, &attr);
        // The attribute is destroyed whether or not setting the clock or the init succeeded; err
        // keeps the first failure.
        pthread_condattr_destroy(&attr);
    }
    if (err != 0)
        throw base::CErrnoException("failed to initialize a condition variable", err);
}

CCondGuard::~CCondGuard()
{
    const int err = pthread_cond_destroy(&m_Cond);
    BASE_FATAL_CHECK(err == 0);
}

CRWLockGuard::CRWLockGuard()
{
    const int err = pthread_rwlock_init(&m_Lock, nullptr);
    if (err != 0)
        throw base::CErrnoException("failed to initialize RW-lock", err);
}

CRWLockGuard::~CRWLockGuard()
{
    const int err = pthread_rwlock_destroy(&m_Lock);
    BASE_FATAL_CHECK(err == 0);
}

namespace {
// Atomic so that SetThreadCreateFunc may run while other threads are starting threads; null
// selects pthread_create.
std::atomic<ThreadCreateFunc> g_ThreadCreate{nullptr};
}

void SetThreadCreateFunc(ThreadCreateFunc func)
{
    g_ThreadCreate.store(func);
}

// Returns the pthread error code instead of throwing, 0 on success; the thread id is dropped
// because a detached thread is never joined.
int StartDetachedThread(void *(*func)(void *), void *arg)
{
    pthread_attr_t attr;
    int err = pthread_attr_init(&attr);
    if (err != 0)
        return err;
    err = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (err == 0) {
        pthread_t thread;
        ThreadCreateFunc create = g_ThreadCreate.load();
        err = create ? create(&thread, &attr, func, arg) : pthread_create(&thread, &attr, func, arg);
    }
    pthread_attr_destroy(&attr);
    return err;
}

} // namespace posix
