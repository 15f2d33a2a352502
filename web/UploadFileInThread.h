#pragma once
// UploadFileInThread: one background upload of a thumbnail JPEG to the live
// broadcast, as a multipart form with the picture and the broadcast second.
// Runs once on a low-priority QThread of its own; deletes the file when the
// service took it and keeps it otherwise. TLS is verified.
//
// Threads: made on the caller's thread; Start() and the reply's slots run on
// m_thread. Abort() may come from any thread; the destructor aborts and
// waits. Tokens: a copy of the access token.

#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>

class QThread;

class UploadFileInThread : public QObject
{
    Q_OBJECT
public:
    static const char kBoundary[];

    // Starts the thread only when the file exists.
    UploadFileInThread(const QUrl &url, const QString &accessToken, const QString &filePath,
                       int seconds, int timeoutMs);
    ~UploadFileInThread() override;

    // True when the job ended or never started (no file).
    bool IsFinished() const;
    void Abort();

public slots:
    void Start();

private:
    QThread *m_thread = nullptr; // owned; null when the file did not exist
    const QString m_accessToken;
    const QString m_filePath;
    const QUrl m_url;
    const int m_seconds;
    const int m_timeoutMs;
    std::atomic<bool> m_abort{false};
};
