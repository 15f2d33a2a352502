#include "web/HttpHandler.h"

#include "QuillonVersion.h"
#include "Control/CommandTarget.h"
#include "Control/DebugLog.h"
#include "settings/SecretMask.h"
#include "settings/SettingsObject.h"
#include "web/CheckIsAvailableInThread.h"
#include "web/TlsTrust.h"
#include "web/UploadFileInThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <QAuthenticator>
#include <QEventLoop>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include <sys/utsname.h>

HttpHandler::HttpHandler(int timeoutMs) : m_timeoutMs(timeoutMs)
{
    connect(&m_manager, &QNetworkAccessManager::finished, this, &HttpHandler::slotFinished);
    connect(&m_manager, &QNetworkAccessManager::authenticationRequired, this,
            &HttpHandler::slotAuthenticationRequired);
    connect(&m_manager, &QNetworkAccessManager::sslErrors, this, &HttpHandler::slotSslErrors);
}

HttpHandler::~HttpHandler() = default;

QNetworkRequest HttpHandler::Build(const QUrl &url, const OAuthData *oauth)
{
    QNetworkRequest request(url);
    if (oauth && !oauth->accessToken.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + oauth->accessToken.toLatin1());
    QByteArray agent = UserAgent::GetUserAgent().toLatin1();
    const int nul = agent.indexOf('\0');
    if (nul >= 0)
        agent.truncate(nul);
    request.setRawHeader("User-Agent", agent);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    if (url.scheme() == QLatin1String("https"))
        request.setSslConfiguration(WebTlsConfiguration());
    return request;
}

void HttpHandler::ReadReply(QNetworkReply *reply, bool &ok, QString &text, int &error, int &status)
{
    error = int(reply->error());
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    status = code.isValid() ? code.toInt() : 0;
    text = QString::fromUtf8(reply->readAll());
    if (error != QNetworkReply::NoError) {
        if (text.isEmpty())
            text = reply->errorString();
        ok = false;
    } else {
        text.replace(QChar(0x2028), QLatin1String("\\n"));
        ok = true;
    }
}

void HttpHandler::Request(Method method, const QUrl &url, const QByteArray &body, bool &ok,
                          QString &text, int &error, int &status, const OAuthData *oauth)
{
    ok = false;
    m_ok = false;
    int wait = m_timeoutMs;
    const qint64 left = ServiceCallTime::RemainingMs();
    if (left >= 0) {
        if (left == 0) {
            // The call's time is spent: nothing more is sent for it.
            if (ServiceCallTime::FirstNoticeOfSpentTime())
                DebugLog("HttpHandler: the call's time is spent: no further request to %s", url.host());
            text = QStringLiteral("TCP Timeout");
            error = -1;
            status = -1;
            m_response = text;
            return;
        }
        wait = int(qMin<qint64>(wait, left));
    }
    QNetworkRequest request = Build(url, oauth);
    if (method == Method::Post || method == Method::Put) {
        const bool json = body.isEmpty() || body.at(0) == '{';
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          json ? QByteArrayLiteral("application/json")
                               : QByteArrayLiteral("application/x-www-form-urlencoded"));
    }
    QNetworkReply *reply = nullptr;
    switch (method) {
    case Method::Get: reply = m_manager.get(request); break;
    case Method::Post: reply = m_manager.post(request, body); break;
    case Method::Put: reply = m_manager.put(request, body); break;
    case Method::Delete: reply = m_manager.deleteResource(request); break;
    }

    // Wait for this reply only; a nested request ends its own loop.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // Never early: the call's deadline is spent when this fires.
    timer.setTimerType(Qt::PreciseTimer);
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    bool tooLarge = false;
    BoundAnswerSize(reply, &loop, tooLarge);
    timer.start(wait);
    if (!reply->isFinished())
        loop.exec();

    if (tooLarge) {
        DebugLog("HttpHandler: an answer from %s is larger than %d bytes: refused", url.host(), kMostAnswerBytes);
        ok = false;
        text = QString::fromLatin1(kAnswerTooLarge);
        error = int(reply->error());
        const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        status = code.isValid() ? code.toInt() : 0;
    } else if (!reply->isFinished()) {
        // Timed out. Aborting finishes the reply; what slotFinished stores
        // then changes nothing handed back here.
        ok = false;
        text = QStringLiteral("TCP Timeout");
        error = -1;
        status = -1;
        reply->abort();
    } else {
        ReadReply(reply, ok, text, error, status);
    }
    m_response = text;
    reply->deleteLater();
}

void HttpHandler::BoundAnswerSize(QNetworkReply *reply, QObject *context, bool &tooLarge)
{
    // Refused by its announced length or as it arrives, before it is
    // gathered; the body is read only once the reply has finished. While
    // bytes come faster than this thread takes them, the network layer holds
    // them back unreported: the reply buffers at most one byte past the
    // bound, so it stops reading there and reports.
    reply->setReadBufferSize(kMostAnswerBytes + 1);
    const auto refuse = [&tooLarge, reply](qint64 size) {
        if (size > kMostAnswerBytes && !tooLarge && !reply->isFinished()) {
            tooLarge = true;
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, context, [refuse, reply] {
        refuse(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    });
    connect(reply, &QNetworkReply::readyRead, context, [refuse, reply] { refuse(reply->bytesAvailable()); });
}

void HttpHandler::GetResponse(const QUrl &url, bool &ok, QString &text, int &error, int &status,
                              const OAuthData *oauth)
{
    Request(Method::Get, url, QByteArray(), ok, text, error, status, oauth);
}

void HttpHandler::GetResponsePost(const QUrl &url, const QByteArray &body, bool &ok, QString &text,
                                  int &error, int &status, const OAuthData *oauth)
{
    Request(Method::Post, url, body, ok, text, error, status, oauth);
}

void HttpHandler::GetResponsePut(const QUrl &url, const QByteArray &body, bool &ok, QString &text,
                                 int &error, int &status, const OAuthData *oauth)
{
    Request(Method::Put, url, body, ok, text, error, status, oauth);
}

void HttpHandler::GetResponseDelete(const QUrl &url, bool &ok, QString &text, int &error,
                                    int &status, const OAuthData *oauth)
{
    Request(Method::Delete, url, QByteArray(), ok, text, error, status, oauth);
}

void HttpHandler::GetResponseHead(const QUrl &url, bool &ok, QString &text, int &error,
                                  int &status, const OAuthData *oauth)
{
    ok = false;
    m_ok = false;
    QNetworkReply *reply = m_manager.get(Build(url, oauth));
    m_headReply = reply;
    connect(reply, &QNetworkReply::downloadProgress, this, &HttpHandler::slotDownloadProgress);
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    ReadReply(reply, ok, text, error, status);
    if (m_headReply == reply)
        m_headReply = nullptr;
    reply->deleteLater();
}

namespace {
thread_local ServiceCallTime *t_call = nullptr; // this thread's innermost call

int LoopLevel()
{
    return QThread::currentThread()->loopLevel();
}

} // namespace

ServiceCallTime::ServiceCallTime(int milliseconds) : m_outer(t_call), m_loopLevel(LoopLevel())
{
    // The quit's loop ends by its drain deadline, and a call's wait with it.
    milliseconds = CutToQuit(milliseconds, QuitDrainMsLeft());
    const QDeadlineTimer deadline(qMax(milliseconds, 0), Qt::PreciseTimer);
    m_deadlineMs = deadline.deadline();
    // Only a call made by the outer call's own code shares its time; one
    // started from an event handled while the outer waits is a call of its
    // own.
    if (m_outer && m_outer->m_loopLevel == m_loopLevel && m_outer->m_deadlineMs < m_deadlineMs)
        m_deadlineMs = m_outer->m_deadlineMs;
    t_call = this;
}

ServiceCallTime::~ServiceCallTime()
{
    t_call = m_outer;
}

ServiceCallTime *ServiceCallTime::Current()
{
    // Code run by an event loop nested inside the call's wait is not part
    // of the call.
    return t_call && t_call->m_loopLevel >= LoopLevel() ? t_call : nullptr;
}

qint64 ServiceCallTime::RemainingMs()
{
    const ServiceCallTime *call = Current();
    if (!call)
        return -1;
    QDeadlineTimer deadline;
    deadline.setDeadline(call->m_deadlineMs, Qt::PreciseTimer);
    return deadline.remainingTime();
}

bool ServiceCallTime::FirstNoticeOfSpentTime()
{
    ServiceCallTime *call = Current();
    if (!call || call->m_noticed)
        return false;
    call->m_noticed = true;
    return true;
}

namespace {

// The background jobs of the whole process, one of each kind.
std::mutex g_workersLock;
std::unique_ptr<CheckIsAvailableInThread> g_availabilityWorker; // guarded by g_workersLock
std::unique_ptr<UploadFileInThread> g_uploadWorker;             // guarded by g_workersLock

void EnsureStopAtExit()
{
    static std::once_flag once;
    if (QCoreApplication::instance())
        std::call_once(once, [] { qAddPostRoutine(&HttpHandler::StopWorkers); });
}

} // namespace

void HttpHandler::CheckIsStreamAvailable(const QString &url, const OAuthData *oauth)
{
    std::lock_guard<std::mutex> lock(g_workersLock);
    if (g_availabilityWorker && !g_availabilityWorker->IsFinished()) {
        DebugLog("HttpHandler::CheckIsStreamAvailable CheckIsAvailableInThread not yet finished.");
        return;
    }
    EnsureStopAtExit();
    g_availabilityWorker.reset();
    g_availabilityWorker = std::make_unique<CheckIsAvailableInThread>(url, oauth ? *oauth : OAuthData(), m_timeoutMs);
}

void HttpHandler::GetResponseFileSend(const QUrl &url, const QString &filePath, int seconds,
                                      const OAuthData *oauth)
{
    std::lock_guard<std::mutex> lock(g_workersLock);
    if (g_uploadWorker && !g_uploadWorker->IsFinished()) {
        DebugLog("HttpHandler::GetResponseFileSend UploadFileInThread not yet finished. Not sending file.");
        return;
    }
    EnsureStopAtExit();
    g_uploadWorker.reset();
    const int timeout = GlobalValue(settings::gkey::image_upload_timeout);
    g_uploadWorker = std::make_unique<UploadFileInThread>(url, oauth ? oauth->accessToken : QString(),
                                                          filePath, seconds, timeout);
}

void HttpHandler::StopWorkers()
{
    std::unique_ptr<CheckIsAvailableInThread> check;
    std::unique_ptr<UploadFileInThread> upload;
    {
        std::lock_guard<std::mutex> lock(g_workersLock);
        check = std::move(g_availabilityWorker);
        upload = std::move(g_uploadWorker);
    }
    // Destroying a worker aborts its job and waits for its thread.
}

bool HttpHandler::WorkersIdle()
{
    std::lock_guard<std::mutex> lock(g_workersLock);
    return (!g_availabilityWorker || g_availabilityWorker->IsFinished()) &&
           (!g_uploadWorker || g_uploadWorker->IsFinished());
}

void HttpHandler::slotDownloadProgress(qint64 received, qint64 total)
{
    // Only the headers are wanted: stop unless the whole body came at once.
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (reply && received != total)
        reply->abort();
}

void HttpHandler::slotFinished(QNetworkReply *reply)
{
    // Kept for whoever looks at the handler's last outcome; requests hand
    // back their own reply's results (ReadReply), not these.
    m_networkError = int(reply->error());
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    m_httpStatus = code.isValid() ? code.toInt() : 0;
    m_ok = m_networkError == 0;
}

void HttpHandler::slotSslErrors(QNetworkReply *, const QList<QSslError> &)
{
    // Never ignored: the request fails with the network layer's TLS error.
}

void HttpHandler::slotAuthenticationRequired(QNetworkReply *, QAuthenticator *)
{
    // No credentials: the request ends with the server's 401.
}

Mutex UserAgent::m_mutex;
QString UserAgent::m_userAgent;
QString UserAgent::m_stream_id;

namespace {
std::atomic<bool> g_userAgentBuilt{false};
}

QString UserAgent::GetUserAgent()
{
    if (!g_userAgentBuilt.load(std::memory_order_acquire)) {
        MutexLocker lock(m_mutex);
        if (!g_userAgentBuilt.load(std::memory_order_relaxed)) {
            m_userAgent = QStringLiteral("Tolvane Quillon/") + QStringLiteral(QUILLON_VERSION) +
                          QStringLiteral(" (Linux ") + GetSysCtlResult("kern.osrelease") +
                          QLatin1Char(' ') + GetSysCtlResult("kern.osversion") +
                          QLatin1Char(' ') + GetSysCtlResult("hw.model") + QLatin1Char(')');
            g_userAgentBuilt.store(true, std::memory_order_release);
        }
    }
    return m_userAgent + m_stream_id;
}

void UserAgent::SetStreamID(const QString &id)
{
    m_stream_id = id.isEmpty() ? QString() : QStringLiteral(" (") + id + QLatin1Char(')');
}

QString GetSysCtlResult(const char *name)
{
    const QByteArray key(name);
    if (key == "kern.osrelease" || key == "kern.osversion") {
        struct utsname u;
        if (uname(&u) != 0)
            return QString();
        return QString::fromLatin1(key == "kern.osrelease" ? u.release : u.version);
    }
    if (key == "hw.model") {
        QFile file(QStringLiteral("/sys/class/dmi/id/product_name"));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromLatin1(file.readAll()).trimmed();
    }
    return QString();
}

namespace {

// How much of a body the excerpt looks at: room for it once masks and white
// space have shrunk it.
constexpr qsizetype kAnswerWindow = 4 * kAnswerExcerpt;

} // namespace

QString AnswerExcerpt(const QString &body)
{
    // Only the start is masked: a named value the cut goes through is
    // masked to the cut, and the cut goes through no sent secret.
    const QString window = body.left(CutOutsideSentSecrets(body, kAnswerWindow));
    const bool cut = window.size() < body.size();
    QString masked = MaskSecrets(window);
    if (masked == QLatin1String(kWithheldAnswer))
        return masked;
    masked = masked.simplified();
    if (masked.size() > kAnswerExcerpt || cut)
        masked = masked.left(kAnswerExcerpt) + QStringLiteral("...");
    return masked;
}

QString AnswerSummary(int status, const QString &body)
{
    const QString head = QStringLiteral("status %1").arg(status);
    if (body.isEmpty())
        return head + QStringLiteral(", no body");
    return head + QStringLiteral(", %1 bytes: ").arg(body.toUtf8().size()) + AnswerExcerpt(body);
}
