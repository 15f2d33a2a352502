#include "toolkit/RepaintRequest.h"

#include "Control/RecycledBlocks.h"

#include <QCoreApplication>

#include <cstddef>
#include <new>

namespace {

QEvent::Type RequestType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// The event that carries one request. One request per widget is in flight
// and a few widgets take pictures: a small store of blocks serves them.
class RepaintRequestEvent : public QEvent
{
public:
    RepaintRequestEvent() : QEvent(RequestType()) {}

    static void *operator new(std::size_t size) { return RecycledBlocks<RepaintRequestEvent, 16>::Take(size); }
    static void operator delete(void *block, std::size_t size) noexcept
    {
        RecycledBlocks<RepaintRequestEvent, 16>::Give(block, size);
    }
};

} // namespace

RepaintRequest::RepaintRequest(QObject *receiver)
    : m_receiver(receiver)
    , m_inFlight(false)
{
    RequestType(); // registered here, not first on a picture thread
    // Two blocks per widget from the start: a delivered request is deleted
    // only after the widget has taken it, so the next post can come first
    // and would otherwise reach the heap on a picture thread.
    for (int i = 0; i < 2; ++i)
        RecycledBlocks<RepaintRequestEvent, 16>::Give(::operator new(sizeof(RepaintRequestEvent)),
                                                      sizeof(RepaintRequestEvent));
}

void RepaintRequest::post()
{
    if (m_inFlight.exchange(true, std::memory_order_acq_rel))
        return;
    QCoreApplication::postEvent(m_receiver, new RepaintRequestEvent);
}

bool RepaintRequest::IsRequest(const QEvent *event)
{
    return event->type() == RequestType();
}
