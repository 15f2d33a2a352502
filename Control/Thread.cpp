#include "Control/Thread.h"

#include "Control/DebugLog.h"
#include "Control/Sync.h"

Thread::Thread() : QThread(nullptr) {}

Thread::~Thread()
{
    if (isRunning()) {
        DebugLog("Thread: waiting for a running thread before destroying it");
        wait();
    }
}

void Thread::start(void *arg)
{
    m_arg = arg;
    m_ended.store(false, std::memory_order_relaxed);
    QThread::start(QThread::InheritPriority);
}

bool Thread::wait(QDeadlineTimer deadline)
{
    const bool ended = QThread::wait(deadline);
    m_ended.load(std::memory_order_acquire);
    return ended;
}

bool Thread::isRunning() const
{
    const bool running = QThread::isRunning();
    m_ended.load(std::memory_order_acquire);
    return running;
}

bool Thread::isCurrentThread() const
{
    return m_threadId != nullptr && m_threadId == QThread::currentThreadId();
}

void Thread::run()
{
    m_threadId = QThread::currentThreadId();
    if (m_started)
        m_started->release(1);
    if (m_function)
        m_result = m_function(m_arg);
    m_ended.store(true, std::memory_order_release);
}
