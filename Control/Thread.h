#pragma once
// A QThread that runs one plain function with one argument. The starter may
// hand it a semaphore that the new thread releases as its first act, so the
// starter knows the thread runs and isCurrentThread() answers correctly.

#include <QThread>
#include <atomic>

class Semaphore;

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
};
