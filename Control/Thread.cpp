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
    QThread::start(QThread::InheritPriority);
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
}
