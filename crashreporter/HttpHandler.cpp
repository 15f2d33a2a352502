/*
 * Runs one HTTP exchange per ProcessRequest call. The request is prepared and handed to the
 * manager, and the call blocks in a local QEventLoop until finishWith, the single-shot timer or
 * Abort() quits it. slotFinished is the only place replies are read. It follows redirects itself
 * by issuing a new GET and replacing currentReply, and it ignores any reply that is no longer
 * current. The SSL and authentication slots only leave a fallback text in m_slotText, which
 * becomes the failure text when a reply brings no body.
 */
#include "crashreporter/HttpHandler.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QTimer>

namespace {

const char kAcceptValue[] = "*/*";
const char kUserAgentValue[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; en)";

// https may lead anywhere over https; http only to http or https.
bool RedirectAllowed(const QUrl &from, const QUrl &to)
{
    // Schemes are compared lower-cased, so "HTTPS" counts as https.
    const QString target = to.scheme().toLower();
    if (target == QLatin1String("https"))
        return true;
    return target == QLatin1String("http") && from.scheme().toLower() == QLatin1String("http");
}

} // namespace

// The jar is created as the manager's child and installed on it, so cookies last as long as the
// handler.
HttpHandler::HttpHandler(bool ignoreSslErrors, int limitMs, QObject *parent)
    : QObject(parent),
      ignoreSslErrors(ignoreSslErrors),
      manager(new QNetworkAccessManager(this)),
      m_jar(new PublicCookieJar(manager)),
      m_limitMs(limitMs)
{
    connect(manager, &QNetworkAccessManager::finished, this, &HttpHandler::slotFinished);
    connect(manager, &QNetworkAccessManager::authenticationRequired, this, &HttpHandler::slotAuthenticationRequired);
    connect(manager, &QNetworkAccessManager::sslErrors, this, &HttpHandler::slotSslErrors);
    manager->setCookieJar(m_jar);
}

HttpHandler::~HttpHandler() = default;

HttpRequest HttpHandler::CreateRequestGet(const QUrl &url)
{
    HttpRequest request;
    request.method = HttpRequest::Get;
    request.request.setUrl(url);
    request.request.setRawHeader("Accept", kAcceptValue);
    request.request.setRawHeader("User-Agent", kUserAgentValue);
    return request;
}

HttpRequest HttpHandler::CreateRequestPost(const QUrl &url, const QByteArray &body)
{
    // A POST starts from a GET request, so both carry the same Accept and User-Agent headers.
    HttpRequest request = CreateRequestGet(url);
    request.method = HttpRequest::Post;
    request.body = body;
    return request;
}

void HttpHandler::prepare(QNetworkRequest &request) const
{
    // Each redirect target is checked here before it is followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // An empty list leaves each request's default TLS configuration untouched.
    if (!m_caCertificates.isEmpty()) {
        QSslConfiguration ssl = request.sslConfiguration();
        ssl.setCaCertificates(m_caCertificates);
        request.setSslConfiguration(ssl);
    }
}

void HttpHandler::ProcessRequest(HttpRequest &request, QString &text, int &code)
{
    // After an abort, every call is refused at once without a network request.
    if (m_aborted) {
        code = kAbortedCode;
        text = QStringLiteral("Operation canceled");
        return;
    }

    QEventLoop loop;
    connect(this, &HttpHandler::signalFinished, &loop, &QEventLoop::quit);
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer); // a coarse timer may end the wait early
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);

    // Per-call state is reset before sending, since the slots write into it.
    m_finished = false;
    m_redirects = 0;
    m_slotText.clear();
    replyText.clear();
    errorCode = 0;

    prepare(request.request);
    switch (request.method) {
    case HttpRequest::Head:
        currentReply = manager->head(request.request);
        break;
    case HttpRequest::Get:
        currentReply = manager->get(request.request);
        break;
    case HttpRequest::Put:
        currentReply = manager->put(request.request, request.body);
        break;
    case HttpRequest::Post:
        // The form type is only a default; a Content-Type the caller set, such as the multipart
        // one, is kept.
        if (!request.request.header(QNetworkRequest::ContentTypeHeader).isValid()
            && !request.request.hasRawHeader("Content-Type"))
            request.request.setHeader(QNetworkRequest::ContentTypeHeader,
                                      QByteArrayLiteral("application/x-www-form-urlencoded"));
        currentReply = manager->post(request.request, request.body);
        break;
    case HttpRequest::Delete:
        currentReply = manager->deleteResource(request.request);
        break;
    // finishWith runs synchronously here, so m_finished is already true and the loop is never
    // entered.
    default:
        currentReply = nullptr;
        finishWith(QNetworkReply::ProtocolInvalidOperationError, QStringLiteral("Unknown request method"));
        break;
    }

    // The limit covers the whole exchange: a redirect does not restart it.
    timer.start(m_limitMs);
    // Stored so that Abort() can quit this wait from a slot that runs inside it.
    m_loop = &loop;
    if (!m_finished)
        loop.exec();
    m_loop = nullptr;

    if (m_finished) {
        code = errorCode;
        text = replyText;
        return;
    }
    // Nobody waits for the pending reply any more: slotFinished only
    // releases it.
    QNetworkReply *pending = currentReply;
    currentReply = nullptr;
    if (pending)
        pending->abort();
    // A single-shot timer that has fired is inactive, which marks the time-out. A timer still
    // active means something else, such as Abort(), quit the loop.
    if (!timer.isActive()) {
        code = -1;
        text = QStringLiteral("TCP Timeout of %1ms").arg(m_limitMs);
    } else {
        // Abort(), or the program is ending.
        m_aborted = true;
        code = kAbortedCode;
        text = QStringLiteral("Operation canceled");
    }
}

void HttpHandler::Abort()
{
    m_aborted = true;
    if (m_loop)
        m_loop->quit();
}

QList<QNetworkCookie> HttpHandler::Cookies() const
{
    return m_jar->allCookies();
}

void HttpHandler::setExtraCaCertificates(const QList<QSslCertificate> &certificates)
{
    // Setting a list replaces the system's, so both go in.
    m_caCertificates.clear();
    if (!certificates.isEmpty())
        m_caCertificates = QSslConfiguration::systemCaCertificates() + certificates;
}

void HttpHandler::finishWith(int code, const QString &text)
{
    errorCode = code;
    replyText = text;
    m_finished = true;
    // Quits the waiting loop through the connection made in ProcessRequest.
    emit signalFinished();
}

void HttpHandler::slotAuthenticationRequired(QNetworkReply *, QAuthenticator *)
{
    // No credentials are ever supplied: the reply ends as a failure.
    m_slotText = QStringLiteral("No Authentication Data Available.");
}

void HttpHandler::slotSslErrors(QNetworkReply *reply, const QList<QSslError> &)
{
    // With ignoreSslErrors the handshake goes on despite the errors; otherwise the reply fails and
    // this text serves as its fallback.
    if (ignoreSslErrors) {
        reply->ignoreSslErrors();
        return;
    }
    m_slotText = QStringLiteral("SSL Error");
}

void HttpHandler::slotFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply != currentReply)
        return; // cut short earlier; nobody waits for it

    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (!target.isEmpty() && target.isValid()) {
        const QUrl next = reply->url().resolved(target);
        currentReply = nullptr;
        // The count spans the whole call: with kMaxRedirects at 10, the eleventh redirect ends it.
        if (++m_redirects > kMaxRedirects) {
            finishWith(QNetworkReply::TooManyRedirectsError, QStringLiteral("Too many redirects"));
            return;
        }
        if (!RedirectAllowed(reply->url(), next)) {
            finishWith(QNetworkReply::InsecureRedirectError,
                       QStringLiteral("Redirect refused: %1").arg(next.toString()));
            return;
        }
        // A plain GET without our headers; the jar still adds its cookies.
        QNetworkRequest request(next);
        prepare(request);
        currentReply = manager->get(request);
        return;
    }

    currentReply = nullptr;
    QByteArray body = reply->readAll();
    // The body is cut at its first zero byte and read as Latin-1, one character per byte.
    const qsizetype nul = body.indexOf('\0');
    if (nul >= 0)
        body.truncate(nul);
    const QString text = QString::fromLatin1(body);
    const int code = reply->error();
    // The text is chosen in this order: the body on success or whenever it is non-empty, then a
    // slot's fallback text, then the reply's own error string.
    if (code == QNetworkReply::NoError)
        finishWith(code, text);
    else if (!text.isEmpty())
        finishWith(code, text);
    else
        finishWith(code, m_slotText.isEmpty() ? reply->errorString() : m_slotText);
}
