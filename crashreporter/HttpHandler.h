#pragma once
// The crash reporter's own small HTTP client over QNetworkAccessManager: one
// request at a time, awaited in a local event loop (the window keeps painting)
// with one limit over the whole exchange, redirects followed with plain GETs,
// cookies kept for the handler's life.
//
// Main thread only: the manager, its replies and every slot live there.
// Certificates are verified; extra CA certificates (a private tracker's CA)
// can be added to the system's set. Redirects resolve against the address
// that answered, end after kMaxRedirects in one call, and never lead from
// https to http or to another scheme.

#include <QByteArray>
#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

class QAuthenticator;
class QEventLoop;
class QNetworkAccessManager;

struct HttpRequest
{
    enum Method { Head = 1, Get = 2, Put = 3, Post = 4, Delete = 5 };

    int method = Get;
    QNetworkRequest request;
    QByteArray body; // sent with PUT and POST
};

// A cookie jar that lists all its cookies; it stores and selects them as the
// base does.
class PublicCookieJar : public QNetworkCookieJar
{
    Q_OBJECT
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    using QNetworkCookieJar::allCookies;
};

class HttpHandler : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultLimitMs = 15000;
    static constexpr int kMaxRedirects = 10;
    // The code of a request cut short by Abort().
    static constexpr int kAbortedCode = QNetworkReply::OperationCanceledError;

    // limitMs bounds each ProcessRequest call, redirects included.
    explicit HttpHandler(bool ignoreSslErrors, int limitMs = kDefaultLimitMs, QObject *parent = nullptr);
    ~HttpHandler() override;

    static HttpRequest CreateRequestGet(const QUrl &url);
    static HttpRequest CreateRequestPost(const QUrl &url, const QByteArray &body);

    // Sends the request and waits for its outcome. code: 0 on success, the
    // network error code on a failure, -1 on the time-out, kAbortedCode after
    // Abort(); text: the reply's body (cut at its first zero byte) or the
    // failure's text.
    void ProcessRequest(HttpRequest &request, QString &text, int &code);

    // Cuts the awaited request short and refuses later ones; for a user who
    // gave up while a request runs.
    void Abort();
    bool aborted() const { return m_aborted; }

    QList<QNetworkCookie> Cookies() const;

    // Trusted besides the system's CA certificates.
    void setExtraCaCertificates(const QList<QSslCertificate> &certificates);

signals:
    void signalFinished();

private slots:
    void slotAuthenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator);
    void slotSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);
    void slotFinished(QNetworkReply *reply);

private:
    void prepare(QNetworkRequest &request) const;
    void finishWith(int code, const QString &text);

    bool ignoreSslErrors;
    QNetworkAccessManager *manager;     // owned (child)
    PublicCookieJar *m_jar;             // owned by manager
    QString replyText;                  // the last finished reply's text, or a failure's
    QNetworkReply *currentReply = nullptr; // the awaited reply; owned by manager
    int errorCode = 0;

    const int m_limitMs;
    QList<QSslCertificate> m_caCertificates; // the system's and the extra ones; empty: the default set
    QString m_slotText;     // set by the SSL and authentication slots for this call
    int m_redirects = 0;    // followed in this call
    bool m_finished = false; // the awaited exchange has ended
    bool m_aborted = false;
    QEventLoop *m_loop = nullptr; // the running wait of ProcessRequest
};
