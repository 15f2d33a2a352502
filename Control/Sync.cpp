/*
 * Implements the primitives on Linux. Mutex wraps a recursive pthread mutex and spins on trylock
 * before blocking. Semaphore keeps its count in an atomic word that doubles as a futex, with a
 * sleeper count so that release skips the system call when nobody sleeps. Event is a flag under a
 * pthread mutex with a monotonic condition variable, and WaitableTimer sleeps until an absolute
 * monotonic time. MonotonicNanos and DeadlineAfter build the absolute deadlines the timed waits
 * share.
 */
#include "Control/Sync.h"

#include "Control/DebugLog.h"

#include <cerrno>
#include <climits>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>

namespace {

constexpr int kSpinTries = 100;

// The text is copied into a std::string before buf goes out of scope.
std::string ErrText(int err)
{
    char buf[256];
    // GNU strerror_r returns the text, which may not be buf.
    return std::string(strerror_r(err, buf, sizeof buf));
}

} // namespace

// Compiles to nothing on other architectures, leaving a plain busy loop.
void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

uint64_t MonotonicNanos()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// Nowns 5,900,000,000 and ms 250 give tv_sec 5 and nsec 1,150,000,000, carried to 6 s and
// 150,000,000 ns. A negative ms counts as 0, which gives a deadline of now.
timespec DeadlineAfter(uint64_t nowNanos, int ms)
{
    if (ms < 0)
        ms = 0;
    timespec ts{};
    ts.tv_sec = time_t(nowNanos / 1000000000ull) + ms / 1000;
    long nsec = long(nowNanos % 1000000000ull) + long(ms % 1000) * 1000000L;
    if (nsec >= 1000000000L) {
        ts.tv_sec += 1;
        nsec -= 1000000000L;
    }
    ts.tv_nsec = nsec;
    return ts;
}

// ---- Mutex ----

Mutex::Mutex()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    const int err = pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (err != 0) {
        DebugLog("Mutex::MPCreateCriticalRegion ERROR %d", err);
        throw std::runtime_error("MPCreateCriticalRegion failed");
    }
}

Mutex::~Mutex()
{
    pthread_mutex_destroy(&m_mutex);
}

void Mutex::lock()
{
    // Critical sections here are short: polling a little before sleeping
    // spares a sleep and a wake-up when two threads meet on a lock per packet.
    for (int i = 0; i < kSpinTries; ++i) {
        // A recursive mutex's trylock also succeeds for the thread that already holds it, so
        // re-entry returns on the first try.
        if (pthread_mutex_trylock(&m_mutex) == 0)
            return;
        CpuRelax();
    }
    const int err = pthread_mutex_lock(&m_mutex);
    if (err != 0) {
        DebugLog("Mutex::MPEnterCriticalRegion ERROR %d", err);
        throw std::runtime_error("MPEnterCriticalRegion failed");
    }
}

void Mutex::unlock()
{
    const int err = pthread_mutex_unlock(&m_mutex);
    if (err != 0) {
        DebugLog("Mutex::MPExitCriticalRegion ERROR %d", err);
        throw std::runtime_error("MPExitCriticalRegion failed");
    }
}

// ---- Semaphore ----

Semaphore::Semaphore(int initialCount) : m_count(uint32_t(initialCount < 0 ? 0 : initialCount)) {}

Semaphore::~Semaphore() = default;

void Semaphore::sleepWhileEmpty(const timespec *deadline)
{
    // The sleeper count goes up before the count is read, and a release
    // raises the count before it reads the sleepers (both sequentially
    // consistent): either the sleeper sees the unit or the release sees the
    // sleeper; the futex itself re-checks the count against 0.
    m_sleepers.fetch_add(1);
    if (m_count.load() == 0) {
        // FUTEX_WAIT_BITSET takes an absolute monotonic deadline, the kind DeadlineAfter builds;
        // the kernel sleeps only while the word still holds 0.
        const long r = syscall(SYS_futex, reinterpret_cast<uint32_t *>(&m_count), FUTEX_WAIT_BITSET_PRIVATE, 0u,
                               deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
        // EAGAIN (the count changed first), EINTR and ETIMEDOUT are ordinary returns: callers loop
        // back to tryAcquire and check their own deadline.
        if (r != 0 && errno != EAGAIN && errno != EINTR && errno != ETIMEDOUT) {
            m_sleepers.fetch_sub(1);
            throw std::runtime_error("MPWaitOnSemaphore failed");
        }
    }
    m_sleepers.fetch_sub(1);
}

void Semaphore::acquire()
{
    while (!tryAcquire())
        sleepWhileEmpty(nullptr);
}

bool Semaphore::tryAcquire(int ms)
{
    // With ms 0 or less the deadline is now: one attempt, then false.
    const timespec deadline = DeadlineAfter(MonotonicNanos(), ms);
    for (;;) {
        if (tryAcquire())
            return true;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec))
            return false;
        sleepWhileEmpty(&deadline);
    }
}

bool Semaphore::tryAcquire()
{
    uint32_t n = m_count.load(std::memory_order_relaxed);
    // compare_exchange_weak reloads n on failure, so the loop retries with the fresh count and
    // stops once it reads 0; the count never goes below 0.
    while (n > 0)
        if (m_count.compare_exchange_weak(n, n - 1, std::memory_order_acquire, std::memory_order_relaxed))
            return true;
    return false;
}

int Semaphore::tryAcquireAll()
{
    // The relaxed peek avoids writing the shared word when nothing is free.
    if (m_count.load(std::memory_order_relaxed) == 0)
        return 0;
    return int(m_count.exchange(0, std::memory_order_acquire));
}

void Semaphore::release(int n)
{
    if (n <= 0)
        return;
    m_count.fetch_add(uint32_t(n));
    // Wakes at most n sleepers; each woken thread must still win a unit in tryAcquire.
    if (m_sleepers.load() > 0)
        syscall(SYS_futex, reinterpret_cast<uint32_t *>(&m_count), FUTEX_WAKE_PRIVATE, n, nullptr, nullptr, 0);
}

// ---- Event ----

struct Event::State
{
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    bool signalled = false;
};

Event::Event() : m_state(new State)
{
    int err = pthread_mutex_init(&m_state->mutex, nullptr);
    if (err != 0) {
        // The destructor does not run for a constructor that throws, so State is freed here.
        delete m_state;
        throw std::runtime_error("pthread_mutex_init failed: " + ErrText(err));
    }
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Using the monotonic clock lets Wait(ms) hand pthread_cond_timedwait the deadline that
    // DeadlineAfter builds.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    err = pthread_cond_init(&m_state->cond, &attr);
    pthread_condattr_destroy(&attr);
    if (err != 0) {
        pthread_mutex_destroy(&m_state->mutex);
        delete m_state;
        throw std::runtime_error(ErrText(err));
    }
}

Event::~Event()
{
    pthread_cond_destroy(&m_state->cond);
    pthread_mutex_destroy(&m_state->mutex);
    delete m_state;
}

namespace {

void LockOrThrow(pthread_mutex_t *m)
{
    const int err = pthread_mutex_lock(m);
    if (err != 0)
        throw std::runtime_error("pthread_mutex_lock failed: " + ErrText(err));
}

void UnlockOrThrow(pthread_mutex_t *m)
{
    const int err = pthread_mutex_unlock(m);
    if (err != 0)
        throw std::runtime_error("pthread_mutex_unlock failed: " + ErrText(err));
}

} // namespace

void Event::Notify()
{
    LockOrThrow(&m_state->mutex);
    // The flag is set under the mutex, so a waiter cannot miss it between checking and sleeping.
    m_state->signalled = true;
    const int err = pthread_cond_signal(&m_state->cond);
    UnlockOrThrow(&m_state->mutex);
    if (err != 0)
        throw std::runtime_error("pthread_cond_signal failed: " + ErrText(err));
}

void Event::Reset()
{
    LockOrThrow(&m_state->mutex);
    m_state->signalled = false;
    UnlockOrThrow(&m_state->mutex);
}

void Event::Wait()
{
    LockOrThrow(&m_state->mutex);
    // Loops because pthread_cond_wait may return without a signal.
    while (!m_state->signalled) {
        const int err = pthread_cond_wait(&m_state->cond, &m_state->mutex);
        if (err != 0) {
            pthread_mutex_unlock(&m_state->mutex);
            throw std::runtime_error(ErrText(err));
        }
    }
    UnlockOrThrow(&m_state->mutex);
}

bool Event::Wait(int ms)
{
    const timespec deadline = DeadlineAfter(MonotonicNanos(), ms);
    LockOrThrow(&m_state->mutex);
    while (!m_state->signalled) {
        const int err = pthread_cond_timedwait(&m_state->cond, &m_state->mutex, &deadline);
        if (err == ETIMEDOUT) {
            // On time-out the flag is read once more under the lock, since a Notify may have come
            // just as the wait expired.
            const bool signalled = m_state->signalled;
            UnlockOrThrow(&m_state->mutex);
            return signalled;
        }
        if (err != 0) {
            pthread_mutex_unlock(&m_state->mutex);
            throw std::runtime_error(ErrText(err));
        }
    }
    UnlockOrThrow(&m_state->mutex);
    return true;
}

// ---- WaitableTimer ----

void WaitableTimer::Start(double ms)
{
    // Converted as unsigned, so a huge interval is a far deadline, never a past one.
    const double ticks = ms * 1000000.0;
    // Zero or negative ms puts the deadline at now, so Wait returns at once.
    m_deadline = MonotonicNanos() + (ticks <= 0 ? 0ull : uint64_t(ticks));
}

void WaitableTimer::Wait()
{
    timespec ts{};
    ts.tv_sec = time_t(m_deadline / 1000000000ull);
    ts.tv_nsec = long(m_deadline % 1000000000ull);
    for (;;) {
        // The deadline is absolute, so retrying after EINTR with the same ts does not lengthen the
        // sleep.
        const int err = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        if (err == 0)
            return;
        if (err != EINTR) {
            DebugLog("WaitableTimer MPWaitForEvent error %d", err);
            throw std::runtime_error("MPWaitForEvent failed");
        }
    }
}
