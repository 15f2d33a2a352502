#pragma once
// MixpanelRequest: one usage event sent as one HTTPS GET, on a low-priority
// QThread of its own. Nothing waits for it and nothing reads its answer.
//
// Threads: made on the sender's thread; Start() and the manager's slots run
// on m_thread. Abort() may come from any thread: it ends the wait at once
// (the reply is then aborted); the destructor aborts and waits for the
// thread. TLS is verified: certificate errors are logged and end the request.

#include <QList>
#include <QObject>
#include <QSslError>
#include <QUrl>

#include <atomic>

class QAuthenticator;
class QNetworkAccessManager;
class QNetworkReply;
class QThread;

class MixpanelRequest : public QObject
{
    Q_OBJECT
public:
    // timeoutMs bounds the exchange (the reply is aborted after it).
    explicit MixpanelRequest(QUrl url, int timeoutMs = 30000);
    ~MixpanelRequest() override;

    // True once the exchange ended and the thread is done.
    bool IsFinished() const;
    // Ends the exchange early; the thread then ends on its own.
    void Abort();
    // Waits up to ms for the thread to end; true when it has.
    bool Wait(int ms);

public slots:
    void Start();

private slots:
    void slotSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);
    void slotAuthenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator);
    void slotFinished(QNetworkReply *reply);

private:
    const QUrl m_url;
    QThread *m_thread;                          // owned
    QNetworkAccessManager *m_manager = nullptr; // request thread only; gone when Start ends
    const int m_timeoutMs;
    std::atomic<bool> m_abort{false};
    // Raised last by Start (release) and read back (acquire) wherever the
    // thread's end is awaited: Qt reports that end under locks of its own.
    std::atomic<bool> m_done{false};
};
