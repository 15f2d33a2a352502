#pragma once
// The framework's synchronisation primitives: a recursive Mutex, a counting
// Semaphore, a manual-reset Event and a WaitableTimer that sleeps until an
// absolute deadline. All timed waits use the monotonic clock, so changes of
// the wall clock neither shorten nor stretch them. An operating-system failure
// other than a time-out throws std::runtime_error; nothing is retried.
// Every class is safe to use from any thread; none is copyable.

#include <atomic>
#include <cstdint>
#include <pthread.h>

class Mutex
{
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex &) = delete;
    Mutex &operator=(const Mutex &) = delete;

    // The holder may lock again and must unlock as often.
    void lock();
    void unlock();

private:
    pthread_mutex_t m_mutex;
};

// RAII holder for a Mutex.
class MutexLocker
{
public:
    explicit MutexLocker(Mutex &m) : m_mutex(m) { m_mutex.lock(); }
    ~MutexLocker() { m_mutex.unlock(); }
    MutexLocker(const MutexLocker &) = delete;
    MutexLocker &operator=(const MutexLocker &) = delete;

private:
    Mutex &m_mutex;
};

// The count and its sleepers share one word pair: a release that finds no
// sleeper makes no system call, and tryAcquireAll lets a waiter take every
// free unit with one atomic step (a node thread spends them one wake-up at a
// time without touching the word its senders write).
class Semaphore
{
public:
    explicit Semaphore(int initialCount = 0);
    ~Semaphore();
    Semaphore(const Semaphore &) = delete;
    Semaphore &operator=(const Semaphore &) = delete;

    void acquire();
    // True when a unit was taken within ms milliseconds.
    bool tryAcquire(int ms);
    // True when a unit was free and taken; never waits.
    bool tryAcquire();
    // Every free unit, taken at once: how many (0 when none); never waits.
    int tryAcquireAll();
    // Signals n units; the result of each signal is ignored.
    void release(int n = 1);

private:
    // Sleeps while the count is 0, until woken or the absolute monotonic
    // deadline (none when null) has passed.
    void sleepWhileEmpty(const struct timespec *deadline);

    std::atomic<uint32_t> m_count;       // free units; the futex word
    std::atomic<uint32_t> m_sleepers{0}; // threads in sleepWhileEmpty
};

class Event
{
public:
    Event();
    ~Event();
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;

    // Sets the flag and wakes one waiter; the flag stays set until Reset().
    void Notify();
    void Reset();
    // Return when the flag is set (at once if it already is); never clear it.
    void Wait();
    bool Wait(int ms);

private:
    struct State;
    State *m_state;
};

class WaitableTimer
{
public:
    WaitableTimer() = default;
    WaitableTimer(const WaitableTimer &) = delete;
    WaitableTimer &operator=(const WaitableTimer &) = delete;

    // Deadline = now + ms. Started anew every period, so the period's own
    // work is absorbed and the caller does not drift.
    void Start(double ms);
    // Sleeps until the deadline; returns at once when it has passed.
    void Wait();

    uint64_t deadlineNanos() const { return m_deadline; }

private:
    uint64_t m_deadline = 0; // monotonic nanoseconds
};

// A pause for a thread that polls (the processor's spin-wait hint).
void CpuRelax();

// Monotonic nanoseconds, the base of every deadline above.
uint64_t MonotonicNanos();

// Absolute monotonic deadline ms milliseconds from nowNanos, as a timespec,
// with the nanoseconds carried into the seconds.
struct timespec DeadlineAfter(uint64_t nowNanos, int ms);
