#include "web/HttpHandler.h"

#include "QuillonVersion.h"
#include "Control/DebugLog.h"
#include "settings/SettingsObject.h"
#include "web/CheckIsAvailableInThread.h"
#include "web/TlsTrust.h"
#include "web/UploadFileInThread.h"

#include <QCoreApplication>

#include <QAuthenticator>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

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
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(m_timeoutMs);
    if (!reply->isFinished())
        loop.exec();

    if (!reply->isFinished()) {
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

const QString kMask = QStringLiteral("***");

bool SecretName(const QString &name)
{
    static const QRegularExpression secret(QStringLiteral("pass|token|secret|key|auth"),
                                           QRegularExpression::CaseInsensitiveOption);
    return secret.match(name).hasMatch();
}

// Masks name/value pairs in free text: JSON members (also escaped inside a
// JSON string), form fields, headers, and bearer tokens.
QString MaskText(QString text)
{
    static const QRegularExpression pair(
        QStringLiteral(R"(((?:\\?["'])?[\w.\-]*(?:pass|token|secret|key|auth)[\w.\-]*(?:\\?["'])?\s*[:=]\s*))"
                       R"(("(?:[^"\\]|\\.)*"|\\"(?:[^"\\]|\\[^"])*\\"|'[^']*'|[^\s&,;}\]"']*))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bearer(QStringLiteral(R"(\b(Bearer|Basic)\s+[^\s"',;]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    text.replace(bearer, QStringLiteral("\\1 ") + kMask);
    text.replace(pair, QStringLiteral("\\1") + kMask);
    return text;
}

QJsonValue MaskJson(const QJsonValue &value)
{
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = SecretName(it.key()) ? QJsonValue(kMask) : MaskJson(it.value());
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (auto it = array.begin(); it != array.end(); ++it)
            *it = MaskJson(*it);
        return array;
    }
    if (value.isString())
        return MaskText(value.toString());
    return value;
}

} // namespace

QString AnswerSummary(int status, const QString &body)
{
    const QString head = QStringLiteral("status %1").arg(status);
    if (body.isEmpty())
        return head + QStringLiteral(", no body");
    const QJsonDocument json = QJsonDocument::fromJson(body.toUtf8());
    QString masked;
    if (json.isObject())
        masked = QString::fromUtf8(QJsonDocument(MaskJson(json.object()).toObject()).toJson(QJsonDocument::Compact));
    else if (json.isArray())
        masked = QString::fromUtf8(QJsonDocument(MaskJson(json.array()).toArray()).toJson(QJsonDocument::Compact));
    else
        masked = MaskText(body);
    masked = masked.simplified();
    if (masked.size() > kAnswerExcerpt)
        masked = masked.left(kAnswerExcerpt) + QStringLiteral("...");
    return head + QStringLiteral(", %1 bytes: ").arg(body.toUtf8().size()) + masked;
}
