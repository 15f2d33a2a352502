#pragma once
// A repaint asked for on any thread and done on the widget's own thread,
// without allocating once warm. At most one request per widget is in
// flight: an atomic flag, set by post() and cleared by the widget's thread
// when it takes the request. The request travels as a posted event whose
// memory block is kept for the next one, so a picture delivered at frame
// rate costs no heap allocation (a queued signal would allocate an event
// per picture). A request still queued when the widget goes is deleted by
// Qt with the widget's posted events.

#include <QEvent>

#include <atomic>

class QObject;

class RepaintRequest
{
public:
    explicit RepaintRequest(QObject *receiver);
    RepaintRequest(const RepaintRequest &) = delete;
    RepaintRequest &operator=(const RepaintRequest &) = delete;

    // Any thread: posts a request to the receiver unless one is in flight.
    void post();
    // The receiver's thread, from its event(): whether event is a request.
    static bool IsRequest(const QEvent *event);
    // The receiver's thread, before it repaints: the next post() sends again,
    // so a picture that arrives during the repaint is not lost.
    void taken() { m_inFlight.store(false, std::memory_order_release); }
    bool inFlight() const { return m_inFlight.load(std::memory_order_acquire); }

private:
    QObject *m_receiver;           // not owned
    std::atomic<bool> m_inFlight; // atomic: set by any thread, cleared by the receiver's
};
