#include "toolkit/RepaintRequest.h"

#include "Control/RecycledBlocks.h"

#include <QCoreApplication>

#include <cstddef>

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
