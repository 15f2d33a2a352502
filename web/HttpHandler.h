#pragma once
// HttpHandler: the blocking HTTP(S) request of the web client. A request
// builds its headers, sends through the handler's network manager and waits
// in a nested event loop on the calling thread (other events keep running)
// until its own reply finishes or the time-out passes, then hands back four
// results: ok, the response text, the network error code (-1 after a
// time-out) and the HTTP status (0 without an answer, -1 after a time-out).
//
// Threads: a handler and its manager belong to the thread that made it and
// are used only there (the web client keeps one per calling thread). Each
// request reads its results from its own reply, so a request nested in
// another's wait never mixes outcomes with it.
//
// Size: an answer past kMostAnswerBytes (announced or as it arrives) is
// refused: the reply is aborted, one log line names the host, and the
// request hands back ok false, kAnswerTooLarge, the abort's error code and
// the status the headers gave. Nothing past the bound is gathered.
//
// Call time: while a ServiceCallTime lives on the calling thread, a request
// waits at most what is left of that call's time, and a request made when
// none is left is not sent (it ends as a time-out at once).
//
// TLS: certificates are always verified against the system's and the extra
// authorities of web/TlsTrust.h; errors are never ignored. Redirects are not
// followed: a 3xx answer is handed back as it came.
//
// UserAgent: the User-Agent text of every request of the program, built once
// under its mutex from the kernel release, kernel version and machine model.

#include "Control/Sync.h"
#include "web/OAuthData.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QUrl>

class QAuthenticator;
class QNetworkReply;

class HttpHandler : public QObject
{
    Q_OBJECT
public:
    explicit HttpHandler(int timeoutMs);
    ~HttpHandler() override;

    void GetResponse(const QUrl &url, bool &ok, QString &text, int &error, int &status,
                     const OAuthData *oauth = nullptr);
    void GetResponsePost(const QUrl &url, const QByteArray &body, bool &ok, QString &text,
                         int &error, int &status, const OAuthData *oauth = nullptr);
    void GetResponsePut(const QUrl &url, const QByteArray &body, bool &ok, QString &text,
                        int &error, int &status, const OAuthData *oauth = nullptr);
    void GetResponseDelete(const QUrl &url, bool &ok, QString &text, int &error, int &status,
                           const OAuthData *oauth = nullptr);
    // A GET without time-out that stops after the response headers unless
    // the whole body came in the first piece.
    void GetResponseHead(const QUrl &url, bool &ok, QString &text, int &error, int &status,
                         const OAuthData *oauth = nullptr);

    int timeoutMs() const { return m_timeoutMs; }

    // A body larger than this is refused; no answer of the service comes near it.
    static constexpr qint64 kMostAnswerBytes = 4 << 20;
    // Aborts reply once its body passes kMostAnswerBytes, announced or as it
    // arrives, and raises tooLarge (which must outlive context); the watch
    // ends with context. The thread of reply.
    static void BoundAnswerSize(QNetworkReply *reply, QObject *context, bool &tooLarge);

    // Start a background job and return at once; refused (logged) while the
    // previous job of the same kind still runs. One of each kind runs in the
    // whole process. The access token is copied.
    void CheckIsStreamAvailable(const QString &url, const OAuthData *oauth);
    void GetResponseFileSend(const QUrl &url, const QString &filePath, int seconds,
                             const OAuthData *oauth);
    // Aborts a running job of either kind and waits for its thread (shut-down).
    static void StopWorkers();
    // True when no background job runs.
    static bool WorkersIdle();

    // A request with the bearer token (when given and not empty), the
    // User-Agent, no redirects followed and the trusted authorities.
    static QNetworkRequest Build(const QUrl &url, const OAuthData *oauth);

public slots:
    void slotAuthenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator);
    void slotSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);
    void slotFinished(QNetworkReply *reply);
    void slotDownloadProgress(qint64 received, qint64 total);

private:
    enum class Method { Get, Post, Put, Delete };

    void Request(Method method, const QUrl &url, const QByteArray &body, bool &ok,
                 QString &text, int &error, int &status, const OAuthData *oauth);

    static void ReadReply(QNetworkReply *reply, bool &ok, QString &text, int &error, int &status);

    QNetworkAccessManager m_manager; // owner thread only
    QString m_response;              // last finished reply's text; owner thread only
    QNetworkReply *m_headReply = nullptr; // last GetResponseHead reply; not owned
    int m_timeoutMs;
    bool m_ok = false;
    int m_networkError = 0;
    int m_httpStatus = 0;
};

// The text a request hands back for an answer refused by its size.
inline const char kAnswerTooLarge[] = "Answer too large";

// Bounds the whole time of one service call, however many requests (tries,
// pages, a token refresh) it makes: while one lives on a thread, every
// request its code makes ends by the call's deadline. A call made by another
// call's code keeps the earlier deadline. A call or request started from an
// event handled inside a call's wait (a nested event loop: a request's own
// wait, a modal box, a queued slot run there) is not part of that call: it
// gets its own full time. While the program quits, a call begun then ends
// by the quit's drain deadline (SetQuitDeadlines). Lives on the stack of the
// calling thread; thread-local, no lock.
class ServiceCallTime
{
public:
    explicit ServiceCallTime(int milliseconds);
    ~ServiceCallTime();
    ServiceCallTime(const ServiceCallTime &) = delete;
    ServiceCallTime &operator=(const ServiceCallTime &) = delete;

    // Milliseconds left of the current call (0 when spent); -1 when no call
    // runs on this thread or the caller runs inside the current call's wait.
    static qint64 RemainingMs();
    // Once per call: true the first time a spent call is noticed.
    static bool FirstNoticeOfSpentTime();

private:
    // The innermost call whose code runs now; null in an event loop nested
    // inside its wait.
    static ServiceCallTime *Current();

    ServiceCallTime *m_outer;
    qint64 m_deadlineMs; // on the monotonic clock
    int m_loopLevel;     // the thread's event-loop depth when the call began
    bool m_noticed = false;
};

class UserAgent
{
public:
    // "Tolvane Quillon/<version> (Linux <release> <version> <model>)" and the
    // stream-id suffix; any thread.
    static QString GetUserAgent();
    // " (<id>)" after the text; an empty id removes the suffix. Takes no lock.
    static void SetStreamID(const QString &id);

private:
    static Mutex m_mutex;          // guards the first build of m_userAgent
    static QString m_userAgent;    // built once, then read-only
    static QString m_stream_id;
};

// An answer as the log may show it, on one line: the status, the body's
// length and AnswerExcerpt of the body. Services may echo a request,
// password included: an answer body is never logged otherwise.
QString AnswerSummary(int status, const QString &body);
// The start of a body (at most kAnswerExcerpt characters and "..." when cut)
// on one line, with every secret masked as MaskSecrets does
// (settings/SecretMask.h), or kWithheldAnswer alone when the start holds a
// sent password that masking would give away. Only the start of the body is
// looked at, so the cost does not grow with the body.
QString AnswerExcerpt(const QString &body);
constexpr int kAnswerExcerpt = 120;

// The text of a system value under the names "kern.osrelease" (kernel
// release), "kern.osversion" (kernel version) and "hw.model" (the machine's
// product name); empty for any other name or a value the system lacks.
QString GetSysCtlResult(const char *name);
