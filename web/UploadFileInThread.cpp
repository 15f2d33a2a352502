#include "web/UploadFileInThread.h"

#include "Control/DebugLog.h"
#include "web/HttpHandler.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

const char UploadFileInThread::kBoundary[] = "----TolvaneQuillonfb897cvb89zc";

namespace {
// No JPEG is this small.
constexpr qint64 kSmallestJpeg = 125;
}

UploadFileInThread::UploadFileInThread(const QUrl &url, const QString &accessToken,
                                       const QString &filePath, int seconds, int timeoutMs)
    : m_accessToken(accessToken), m_filePath(filePath), m_url(url), m_seconds(seconds),
      m_timeoutMs(timeoutMs)
{
    if (!QFileInfo::exists(filePath))
        return;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("UploadFile"));
    moveToThread(m_thread);
    connect(m_thread, &QThread::started, this, &UploadFileInThread::Start);
    m_thread->start(QThread::LowPriority);
}

UploadFileInThread::~UploadFileInThread()
{
    if (!m_thread)
        return;
    Abort();
    m_thread->wait();
    delete m_thread;
}

bool UploadFileInThread::IsFinished() const
{
    return !m_thread || m_thread->isFinished();
}

void UploadFileInThread::Abort()
{
    m_abort = true;
    if (m_thread)
        m_thread->quit();
}

void UploadFileInThread::Start()
{
    QFile file(m_filePath);
    if (file.size() <= kSmallestJpeg) {
        DebugLog("UploadFileInThread::Start File size of screenshot is smaller than the smallest legal jpg");
        m_thread->exit(0);
        return;
    }
    DebugLog("UploadFileInThread::Start Sending screenshot to: %s", m_url.toString());
    if (!file.open(QIODevice::ReadOnly)) {
        m_thread->exit(0);
        return;
    }
    const QByteArray boundary(kBoundary);
    QByteArray body;
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"image\"; filename=\"quillonframe.jpg\"\r\n";
    body += "Content-Type: image/jpeg\r\n\r\n";
    body += file.readAll();
    body += "\r\n";
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"time\"\r\n\r\n";
    body += QByteArray::number(m_seconds) + "\r\n";
    body += "--" + boundary + "--\r\n";
    file.close();

    {
        QNetworkAccessManager manager;
        const OAuthData token{m_accessToken, QString()};
        QNetworkRequest request = HttpHandler::Build(m_url, &token);
        request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
        QNetworkReply *reply = manager.post(request, body);
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        bool tooLarge = false;
        HttpHandler::BoundAnswerSize(reply, &loop, tooLarge);
        timer.start(m_timeoutMs);
        if (!m_abort && !reply->isFinished())
            loop.exec();
        if (!reply->isFinished()) {
            if (!m_abort)
                DebugLog("UploadFileInThread::Start TCP Timeout of %d ms", m_timeoutMs);
            reply->abort();
        } else if (tooLarge) {
            DebugLog("UploadFileInThread::Start an answer larger than %d bytes: refused", HttpHandler::kMostAnswerBytes);
        } else {
            const int error = int(reply->error());
            QString text = QString::fromUtf8(reply->readAll());
            if (error != QNetworkReply::NoError && text.isEmpty())
                text = reply->errorString();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (error == QNetworkReply::NoError) {
                DebugLog("UploadFileInThread::Start Success %i %s", error, AnswerSummary(status, text));
                QFile::remove(m_filePath);
            } else {
                DebugLog("UploadFileInThread::Start Error %i %s", error, AnswerSummary(status, text));
            }
        }
        delete reply;
    }
    m_thread->exit(0);
}
