/*
 * Wraps a pthread mutex owned by CMutexGuard; CLocker locks it for a scope and unlocks on every
 * exit through posix::CMutexLocker.
 */
#pragma once

#include "posix/ThreadUtils.h"

namespace utils {

// A plain (non-recursive) mutex.
class CMutex : private base::CNoCopy
{
public:
    void Lock() { posix::MutexLock(m_Mutex.Get()); }
    void Unlock() { posix::MutexUnlock(m_Mutex.Get()); }

    class CLocker : private base::CNoCopy
    {
    public:
        explicit CLocker(CMutex &m) : m_Lock(m.m_Mutex) {}

    private:
        posix::CMutexLocker m_Lock;
    };

private:
    posix::CMutexGuard m_Mutex;
};

} // namespace utils
