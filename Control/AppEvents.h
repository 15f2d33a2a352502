#pragma once
// Custom events through which other threads hand work to the main thread.
// 1001 asks the user about an assertion, 1002 quits after an aborted
// assertion, 1003 carries a posted command (declared with the root node).

#include "Control/CommandIds.h"
#include "Control/Sync.h"

#include <QEvent>
#include <QThread>
#include <functional>
#include <string>

class QObject;

// The numbers live in the registry with every other id.
enum AppEventType {
    kAssertionEventType = kAssertionEventTypeId,
    kQuitEventType = kQuitEventTypeId,
    kExecuteCommandEventType = kExecuteCommandEventTypeId,
};

// Qt hands a posted event to the thread that handles it under locks of its
// own, which the race detector cannot see. PostHandedOver posts through a
// lock that the handler takes again (HandedOver) before it reads the event,
// so what the poster wrote reads as ordered before the handler to any reader.
// One uncontended lock each.
void PostHandedOver(QObject *receiver, QEvent *event);
void HandedOver();
// Runs fn on the main thread's event loop, handed over as above, unless
// context (when given) is gone by then: for code that would post a function
// with QMetaObject::invokeMethod.
void RunInMainLoop(QObject *context, std::function<void()> fn);

// The poster waits on its semaphore until the main thread has answered; the
// semaphore orders the answer before the poster reads it.
class AssertionEvent : public QEvent
{
public:
    AssertionEvent(std::string title, std::string message, bool stop, bool *result, Semaphore *semaphore)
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
    bool *m_result;         // owned by the waiting thread
    Semaphore *m_semaphore; // owned by the waiting thread
};

class QuitEvent : public QEvent
{
public:
    explicit QuitEvent(Semaphore *semaphore)
        : QEvent(QEvent::Type(kQuitEventType)), m_semaphore(semaphore), m_thread(QThread::currentThread())
    {
    }

    QThread *thread() const { return m_thread; }
    void notify() { m_semaphore->release(1); }

private:
    Semaphore *m_semaphore; // owned by the waiting thread
    QThread *m_thread;
};
