#pragma once

#include "base/Exceptions.h"
#include "base/FatalCheck.h"
#include "base/NoCopy.h"

#include <errno.h>
#include <pthread.h>
#include <time.h>

namespace posix {

// Owners of a pthread mutex, condition variable (on CLOCK_MONOTONIC) and
// read-write lock. A failed initialisation throws; a failed destroy is fatal.
class CMutexGuard : private base::CNoCopy
{
public:
    CMutexGuard();
    ~CMutexGuard();
    pthread_mutex_t *Get() { return &m_Mutex; }

private:
    pthread_mutex_t m_Mutex;
};

class CCondGuard : private base::CNoCopy
{
public:
    CCondGuard();
    ~CCondGuard();
    pthread_cond_t *Get() { return &m_Cond; }

private:
    pthread_cond_t m_Cond;
};

class CRWLockGuard : private base::CNoCopy
{
public:
    CRWLockGuard();
    ~CRWLockGuard();
    pthread_rwlock_t *Get() { return &m_Lock; }

private:
    pthread_rwlock_t m_Lock;
};

inline void MutexLock(pthread_mutex_t *m)
{
    const int err = pthread_mutex_lock(m);
    if (err != 0)
        throw base::CErrnoException("pthread_mutex_lock failed", err);
}

inline void MutexUnlock(pthread_mutex_t *m)
{
    const int err = pthread_mutex_unlock(m);
    BASE_FATAL_CHECK(err == 0);
}

inline void RWLockRdLock(pthread_rwlock_t *l)
{
    const int err = pthread_rwlock_rdlock(l);
    if (err != 0)
        throw base::CErrnoException("pthread_rwlock_rdlock failed", err);
}

inline void RWLockWrLock(pthread_rwlock_t *l)
{
    const int err = pthread_rwlock_wrlock(l);
    if (err != 0)
        throw base::CErrnoException("pthread_rwlock_wrlock failed", err);
}

inline void RWLockUnlock(pthread_rwlock_t *l)
{
    const int err = pthread_rwlock_unlock(l);
    BASE_FATAL_CHECK(err == 0);
}

inline void CondWait(pthread_cond_t *c, pthread_mutex_t *m)
{
    const int err = pthread_cond_wait(c, m);
    if (err != 0)
        throw base::CErrnoException("pthread_cond_wait failed", err);
}

// Waits until the CLOCK_MONOTONIC deadline; false on timeout.
inline bool CondTimedWait(pthread_cond_t *c, pthread_mutex_t *m, const timespec &deadline)
{
    const int err = pthread_cond_timedwait(c, m, &deadline);
    if (err == ETIMEDOUT)
        return false;
    if (err != 0)
        throw base::CErrnoException("pthread_cond_timedwait failed", err);
    return true;
}

inline void CondSignal(pthread_cond_t *c)
{
    const int err = pthread_cond_signal(c);
    if (err != 0)
        throw base::CErrnoException("pthread_cond_signal failed", err);
}

inline void CondBroadcast(pthread_cond_t *c)
{
    const int err = pthread_cond_broadcast(c);
    if (err != 0)
        throw base::CErrnoException("pthread_cond_broadcast failed", err);
}

// Scoped locks: released on every path out of the scope.
class CMutexLocker : private base::CNoCopy
{
public:
    explicit CMutexLocker(pthread_mutex_t *m) : m_p(m) { MutexLock(m_p); }
    explicit CMutexLocker(CMutexGuard &m) : CMutexLocker(m.Get()) {}
    ~CMutexLocker() { MutexUnlock(m_p); }

private:
    pthread_mutex_t *m_p;
};

class CReadLocker : private base::CNoCopy
{
public:
    explicit CReadLocker(CRWLockGuard &l) : m_p(l.Get()) { RWLockRdLock(m_p); }
    ~CReadLocker() { RWLockUnlock(m_p); }

private:
    pthread_rwlock_t *m_p;
};

class CWriteLocker : private base::CNoCopy
{
public:
    explicit CWriteLocker(CRWLockGuard &l) : m_p(l.Get()) { RWLockWrLock(m_p); }
    ~CWriteLocker() { RWLockUnlock(m_p); }

private:
    pthread_rwlock_t *m_p;
};

// Every thread of the library starts here, detached. Returns 0 or the error
// code of the thread creation.
int StartDetachedThread(void *(*func)(void *), void *arg);

// Test seam: the function StartDetachedThread creates threads with
// (pthread_create unless replaced); null restores pthread_create.
typedef int (*ThreadCreateFunc)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
void SetThreadCreateFunc(ThreadCreateFunc func);

} // namespace posix
