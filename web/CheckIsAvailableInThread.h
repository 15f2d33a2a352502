#pragma once
// CheckIsAvailableInThread: one background check that the live broadcast
// still exists on the service. Runs once on a low-priority QThread of its
// own with its own HttpHandler; the only result is BroadcastErrorNotifyCmd
// code 21, posted to the main thread, when the service has lost the
// broadcast (a 404 that a refreshed token confirms, or "available" false).
//
// Threads: made on the caller's thread; Start() and every request run on
// m_thread. Abort() may come from any thread: it ends the thread's loops and
// stops the tries; the destructor aborts and waits for the thread.
// Tokens: a copy of the access token; a refresh goes through the shared
// APIModule on this thread (its token lock guards the pair).

#include "web/OAuthData.h"

#include <QObject>
#include <QString>

#include <atomic>

class QThread;

class CheckIsAvailableInThread : public QObject
{
    Q_OBJECT
public:
    CheckIsAvailableInThread(const QString &url, const OAuthData &oauth, int timeoutMs);
    ~CheckIsAvailableInThread() override;

    bool IsFinished() const;
    void Abort();

public slots:
    void Start();

private:
    QThread *m_thread;          // owned
    OAuthData m_oauth;          // worker thread only once started
    const QString m_url;
    const int m_timeoutMs;
    std::atomic<bool> m_abort{false};
};
