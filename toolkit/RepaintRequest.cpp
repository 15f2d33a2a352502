#include "toolkit/RepaintRequest.h"

#include <QCoreApplication>

#include <cstddef>
#include <mutex>
#include <new>

namespace {

QEvent::Type RequestType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// The event that carries one request. Its blocks are recycled: a deleted
// request's block is kept for the next one.
class RepaintRequestEvent : public QEvent
{
public:
    RepaintRequestEvent() : QEvent(RequestType()) {}

    static void *operator new(std::size_t size)
    {
        if (size == sizeof(RepaintRequestEvent)) {
            std::lock_guard<std::mutex> hold(Pool().lock);
            if (Pool().count > 0)
                return Pool().blocks[--Pool().count];
        }
        return ::operator new(size);
    }
    static void operator delete(void *block, std::size_t size) noexcept
    {
        if (size == sizeof(RepaintRequestEvent)) {
            std::lock_guard<std::mutex> hold(Pool().lock);
            if (Pool().count < kPoolBlocks) {
                Pool().blocks[Pool().count++] = block;
                return;
            }
        }
        ::operator delete(block);
    }

private:
    // One request per widget is in flight; a few widgets take pictures.
    static constexpr int kPoolBlocks = 16;
    struct BlockPool
    {
        std::mutex lock;
        void *blocks[kPoolBlocks];
        int count = 0;
    };
    static BlockPool &Pool()
    {
        static BlockPool pool;
        return pool;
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
