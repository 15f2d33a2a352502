#pragma once
// A QThread that runs one plain function with one argument. The starter may
// hand it a semaphore that the new thread releases as its first act, so the
// starter knows the thread runs and isCurrentThread() answers correctly.
//
// The end of run() is published through m_ended (release) and read back by
// wait() and isRunning() (acquire): what the thread wrote is ordered before
// whatever its waiter does next even to a reader that cannot see Qt's own
// locks (the race detector). Call wait() and isRunning() through Thread.

#include <QDeadlineTimer>
#include <QThread>
#include <atomic>

class Semaphore;

// QThread::HighPriority for a thread that must keep time (the frame clock).
// Qt's priorities do nothing under Linux's default scheduler, and a lower
// nice value takes rights an ordinary user lacks. Any user may ask for a
// short scheduler slice: a thread that wakes with one preempts busy threads
// at once instead of waiting out their slices (kernels since 6.12; older
// ones ignore it). The calling thread only, for the rest of its life; true
// when the kernel took it.
bool AskShortSchedulerSlice();

class Thread : public QThread
{
public:
    using Function = int (*)(void *);

    Thread();
    // Qt aborts the process when a running QThread is destroyed: a thread
    // still running here is waited for, with a log line.
    ~Thread() override;

    void setExecutedFunction(Function f) { m_function = f; }
    void setStartedSemaphore(Semaphore *s) { m_started = s; }
    void start(void *arg);
    // QThread's, then the acquire of m_ended.
    bool wait(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    bool wait(unsigned long ms) { return wait(QDeadlineTimer(ms)); }
    bool isRunning() const;
    bool isCurrentThread() const;
    int result() const { return m_result; }

protected:
    void run() override;

private:
    Function m_function = nullptr;
    void *m_arg = nullptr;
    Semaphore *m_started = nullptr; // not owned
    std::atomic<Qt::HANDLE> m_threadId{nullptr}; // written by run() before the semaphore is released
    int m_result = 0;
    std::atomic<bool> m_ended{false}; // raised last by run()
};
