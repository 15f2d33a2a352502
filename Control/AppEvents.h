#pragma once
// Custom events through which other threads hand work to the main thread.
// 1001 asks the user about an assertion, 1002 quits after an aborted
// assertion, 1003 carries a posted command (declared with the root node).

#include "Control/CommandIds.h"

#include <QEvent>
#include <QSemaphore>
#include <QThread>
#include <string>

// The numbers live in the registry with every other id.
enum AppEventType {
    kAssertionEventType = kAssertionEventTypeId,
    kQuitEventType = kQuitEventTypeId,
    kExecuteCommandEventType = kExecuteCommandEventTypeId,
};

class AssertionEvent : public QEvent
{
public:
    AssertionEvent(std::string title, std::string message, bool stop, bool *result, QSemaphore *semaphore)
        : QEvent(QEvent::Type(kAssertionEventType)), m_title(std::move(title)), m_message(std::move(message)),
          m_stop(stop), m_result(result), m_semaphore(semaphore)
    {
    }

    std::string title() const { return m_title; }
    std::string message() const { return m_message; }
    bool stop() const { return m_stop; }
    void setAborted(bool aborted) { *m_result = aborted; }
    void notify() { m_semaphore->release(1); }

private:
    std::string m_title;
    std::string m_message;
    bool m_stop;
    bool *m_result;          // owned by the waiting thread
    QSemaphore *m_semaphore; // owned by the waiting thread
};

class QuitEvent : public QEvent
{
public:
    explicit QuitEvent(QSemaphore *semaphore)
        : QEvent(QEvent::Type(kQuitEventType)), m_semaphore(semaphore), m_thread(QThread::currentThread())
    {
    }

    QThread *thread() const { return m_thread; }
    void notify() { m_semaphore->release(1); }

private:
    QSemaphore *m_semaphore; // owned by the waiting thread
    QThread *m_thread;
};
