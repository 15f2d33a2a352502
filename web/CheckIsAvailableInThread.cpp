/*
 * Polls the broadcast's availability URL once on a worker QThread. The constructor moves the
 * object onto that thread and starts it, so Start runs there when the thread starts. Start retries
 * failed GETs, refreshes the token through the shared APIModule at most once, then reads
 * "available". It ends the thread itself, which is what IsFinished reports.
 */
#include "web/CheckIsAvailableInThread.h"

#include "Control/DebugLog.h"
#include "Control/RootTarget.h"
#include "Control/commands/BroadcastCommands.h"
#include "web/APIModule.h"
#include "web/HttpHandler.h"
#include "web/ScriptJson.h"

#include <QThread>

namespace {
constexpr int kTries = 6;
}

CheckIsAvailableInThread::CheckIsAvailableInThread(const QString &url, const OAuthData &oauth,
                                                   int timeoutMs)
    : m_thread(new QThread), m_oauth(oauth), m_url(url), m_timeoutMs(timeoutMs)
{
    m_thread->setObjectName(QStringLiteral("CheckIsAvailable"));
    // Moved before the thread starts, so the started signal reaches Start on the worker thread
    // rather than on the caller's.
    moveToThread(m_thread);
    connect(m_thread, &QThread::started, this, &CheckIsAvailableInThread::Start);
    m_thread->start(QThread::LowPriority);
}

CheckIsAvailableInThread::~CheckIsAvailableInThread()
{
    Abort();
    // Start reads members on the worker thread, so the thread must finish before this object's
    // fields go away.
    m_thread->wait();
    delete m_thread;
}

bool CheckIsAvailableInThread::IsFinished() const
{
    return m_thread->isFinished();
}

void CheckIsAvailableInThread::Abort()
{
    m_abort = true;
    m_thread->quit(); // also ends a request's nested wait at once
}

void CheckIsAvailableInThread::Start()
{
    bool gone = false;
    {
        // All tries and a token refresh together wait at most the time-out.
        const ServiceCallTime call(m_timeoutMs);
        HttpHandler http(m_timeoutMs);
        const QUrl url(m_url + QStringLiteral("/availability"));
        bool ok = false;
        QString text;
        int error = 0, status = 0;
        // Other failures use up the tries; a 401 or 404 leaves the loop after at most one retry
        // with a refreshed token.
        for (int i = 0; i < kTries && !m_abort; ++i) {
            http.GetResponse(url, ok, text, error, status, &m_oauth);
            if (ok)
                break;
            if (status == 401 || status == 404) {
                APIModule *api = APIModule::getInstance();
                if (!m_abort && api->RefreshToken()) {
                    // The new token pair is copied into this check's own m_oauth, which only this
                    // thread touches.
                    api->Tokens(m_oauth);
                    http.GetResponse(url, ok, text, error, status, &m_oauth);
                    // Only a "not found" with a fresh token means the
                    // broadcast is gone; a lasting 401 waits for the next check.
                    gone = !ok && status == 404;
                }
                break;
            }
        }
        // A retry that succeeds after a refresh also gets here, and its answer is read the same
        // way.
        if (!gone && ok && !m_abort) {
            QJsonValue answer;
            ScriptJson::Parse(text, answer);
            gone = ScriptJson::Text(ScriptJson::Member(answer, QStringLiteral("available"))).toLower() ==
                   QLatin1String("false");
        }
    }
    if (gone && !m_abort)
        PostCommandToMainThread(new BroadcastErrorNotifyCmd(21));
    // Ending the event loop lets the thread finish, so IsFinished turns true and the destructor's
    // wait returns.
    m_thread->exit(0);
}
