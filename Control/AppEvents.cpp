/*
 * Hands functions and events from other threads to the main thread's event loop. RunInMainLoop
 * wraps a function in a user event and posts it to a runner object that is made in the
 * application's thread. The runner takes the hand-over lock before it runs the function.
 */
#include "Control/AppEvents.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

Mutex &HandOverLock()
{
    static Mutex lock;
    return lock;
}

class FunctionEvent : public QEvent
{
public:
    FunctionEvent(QObject *context, std::function<void()> fn)
        : QEvent(QEvent::User), m_hasContext(context != nullptr), m_context(context), m_fn(std::move(fn))
    {
    }
    void run()
    {
        // With no context the function always runs; with a context, it runs only while that object
        // still lives.
        if (!m_hasContext || m_context)
            m_fn();
    }

private:
    bool m_hasContext;
    QPointer<QObject> m_context;
    std::function<void()> m_fn;
};

// Lives on the main thread; runs the functions posted to it.
class MainLoopRunner : public QObject
{
public:
    bool event(QEvent *e) override
    {
        HandedOver();
        if (auto *f = dynamic_cast<FunctionEvent *>(e)) {
            f->run();
            return true;
        }
        return QObject::event(e);
    }
};

QObject *Runner()
{
    static Mutex lock;
    static QPointer<MainLoopRunner> runner;
    MutexLocker g(lock);
    QCoreApplication *app = QCoreApplication::instance();
    if (!runner && app) {
        runner = new MainLoopRunner;
        runner->moveToThread(app->thread());
        runner->setParent(app);
    }
    return runner.data();
}

} // namespace

void PostHandedOver(QObject *receiver, QEvent *event)
{
    {
        // An empty lock and unlock is enough here: HandedOver takes the same lock, which orders
        // the poster's writes before the handler's reads.
        MutexLocker g(HandOverLock());
    }
    QCoreApplication::postEvent(receiver, event);
}

void HandedOver()
{
    MutexLocker g(HandOverLock());
}

void RunInMainLoop(QObject *context, std::function<void()> fn)
{
    if (QObject *runner = Runner())
        PostHandedOver(runner, new FunctionEvent(context, std::move(fn)));
}
