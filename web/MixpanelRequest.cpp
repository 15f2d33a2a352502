/*
 * Sends one analytics GET on a thread the object moves itself to. The constructor starts the
 * thread, whose started signal runs Start there. Start waits in a local event loop until the reply
 * ends, the timer fires or Abort quits the thread, then frees the manager and ends the thread. The
 * owning thread polls, waits for, aborts and finally destroys the object.
 */
#include "web/MixpanelRequest.h"

#include "Control/DebugLog.h"
#include "web/HttpHandler.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

MixpanelRequest::MixpanelRequest(QUrl url, int timeoutMs)
    : m_url(std::move(url)), m_thread(new QThread), m_timeoutMs(timeoutMs)
{
    m_thread->setObjectName(QStringLiteral("MixpanelRequest"));
    // The object is moved before the thread starts, so Start and every manager slot run on the new
    // thread.
    moveToThread(m_thread);
    connect(m_thread, &QThread::started, this, &MixpanelRequest::Start);
    m_thread->start(QThread::LowPriority);
}

MixpanelRequest::~MixpanelRequest()
{
    Abort();
    m_thread->wait();
    m_done.load(std::memory_order_acquire);
    delete m_thread;
}

bool MixpanelRequest::IsFinished() const
{
    const bool finished = m_thread->isFinished();
    m_done.load(std::memory_order_acquire);
    return finished;
}

void MixpanelRequest::Abort()
{
    m_abort = true;
    m_thread->quit(); // also ends the exchange's nested wait at once
}

bool MixpanelRequest::Wait(int ms)
{
    const bool ended = m_thread->wait(QDeadlineTimer(ms));
    m_done.load(std::memory_order_acquire);
    return ended;
}

void MixpanelRequest::Start()
{
    m_manager = new QNetworkAccessManager(this);
    connect(m_manager, &QNetworkAccessManager::finished, this, &MixpanelRequest::slotFinished);
    connect(m_manager, &QNetworkAccessManager::authenticationRequired, this,
            &MixpanelRequest::slotAuthenticationRequired);
    connect(m_manager, &QNetworkAccessManager::sslErrors, this, &MixpanelRequest::slotSslErrors);

    QNetworkReply *reply = m_manager->get(HttpHandler::Build(m_url, nullptr));

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(m_manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    timer.start(m_timeoutMs);
    // The m_abort check covers an Abort that came before the loop started, which then skips the
    // wait entirely.
    if (!m_abort && !reply->isFinished())
        loop.exec();
    if (!reply->isFinished())
        reply->abort();
    timer.stop();
    delete m_manager; // its replies go with it
    m_manager = nullptr;
    QThread *thread = m_thread; // nothing of this object is touched once done
    // Raised before exit, so a thread that sees this thread finished and reads m_done with acquire
    // also sees Start's work done.
    m_done.store(true, std::memory_order_release);
    thread->exit(0);
}

void MixpanelRequest::slotSslErrors(QNetworkReply *, const QList<QSslError> &errors)
{
    // Logged and not ignored: the request fails rather than talk to a
    // server it cannot trust.
    for (const QSslError &error : errors)
        DebugLog("UploadFileInThread::SSLError: %s", error.errorString());
}

// No credentials are ever filled in, so a server that asks for them gets none.
void MixpanelRequest::slotAuthenticationRequired(QNetworkReply *, QAuthenticator *) {}

void MixpanelRequest::slotFinished(QNetworkReply *) {}
