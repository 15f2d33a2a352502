/*
 * Checks the reference holders of base/SharedObj.h with a plain counter object, and the POSIX lock
 * wrappers of posix/ThreadUtils.h. The lock checks cover release when a scope is left by an
 * exception, and a timed condition wait with a CLOCK_MONOTONIC deadline. Misuse, such as
 * destroying a held mutex or passing null, must end the process with an assertion.
 */
#include "base/SharedObj.h"
#include "posix/ThreadUtils.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Retain and AddRef raise the same counter, so an add by either holder is counted. Release never
// frees, so the count can reach zero and still be read.
struct SCounted
{
    int refs = 1;
    void Retain() { ++refs; }
    void AddRef() { ++refs; }
    void Release() { --refs; }
};

} // namespace

TEST(SharedHolders, CountReferences)
{
    SCounted obj;
    {
        base::CSharedComObj<SCounted> adopted(&obj);
        EXPECT_EQ(1, obj.refs) << "adopting adds nothing";
        base::CSharedComObj<SCounted> added(&obj, true);
        base::CSharedComObj<SCounted> copy(added);
        EXPECT_EQ(3, obj.refs);
        // Reassigning a holder to a holder of the same object must leave the total at 3.
        copy = adopted;
        EXPECT_EQ(3, obj.refs);
    }
    EXPECT_EQ(0, obj.refs) << "each holder released once; the first reference was adopted";
    obj.refs = 1;
    {
        // CSharedObj takes over the initial reference like the one-argument CSharedComObj: the
        // copy brings 1 to 2, and both destructors bring it back to 0.
        base::CSharedObj<SCounted> held(&obj);
        base::CSharedObj<SCounted> copy(held);
        EXPECT_EQ(2, obj.refs);
    }
    EXPECT_EQ(0, obj.refs);
}

TEST(Locks, ReleasedOnEveryPathOut)
{
    posix::CMutexGuard mutex;
    EXPECT_THROW(
        {
            posix::CMutexLocker lock(mutex);
            throw std::runtime_error("leave");
        },
        std::runtime_error);
    // A successful trylock proves the locker released the mutex during unwinding; the lock taken
    // by trylock is then released by hand.
    EXPECT_EQ(0, pthread_mutex_trylock(mutex.Get())) << "still held after the exception";
    posix::MutexUnlock(mutex.Get());

    posix::CRWLockGuard rw;
    {
        posix::CReadLocker a(rw);
        posix::CReadLocker b(rw);
        // Two readers can share the lock but shut out a writer, and a writer in turn shuts out
        // readers.
        EXPECT_NE(0, pthread_rwlock_trywrlock(rw.Get()));
    }
    {
        posix::CWriteLocker w(rw);
        EXPECT_NE(0, pthread_rwlock_tryrdlock(rw.Get()));
    }
}

TEST(Locks, TimedWaitRunsOnTheMonotonicClock)
{
    posix::CMutexGuard mutex;
    posix::CCondGuard cond;
    posix::CMutexLocker lock(mutex);
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // A deadline equal to the current monotonic time has already passed, so the wait must return
    // false at once instead of blocking.
    EXPECT_FALSE(posix::CondTimedWait(cond.Get(), mutex.Get(), deadline)) << "a monotonic deadline now has passed";
}

TEST(LocksDeathTest, DestroyingAHeldMutexIsFatal)
{
    // Destroying a mutex that is still locked fails, and the guard's destructor asserts that the
    // destroy call returned zero.
    EXPECT_DEATH(
        {
            posix::CMutexGuard mutex;
            posix::MutexLock(mutex.Get());
        },
        "err == 0");
}

TEST(SharedHoldersDeathTest, NullIsFatal)
{
    EXPECT_DEATH(base::CSharedComObj<SCounted>(nullptr), "p != 0");
    EXPECT_DEATH(base::CSharedObj<SCounted>(nullptr), "m_p != 0");
}
