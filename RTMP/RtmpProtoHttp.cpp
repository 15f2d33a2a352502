#include "RTMP/RtmpProtoHttp.h"

#include "Control/DebugLog.h"

#include <QByteArray>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstring>

RtmpProtoHttp::RtmpProtoHttp() : m_manager(new QNetworkAccessManager)
{
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

RtmpProtoHttp::~RtmpProtoHttp()
{
    delete m_manager;
}

bool RtmpProtoHttp::HttpPostRequest(REQUEST_TYPE type)
{
    std::string path = "/";
    const char *name = "open";
    if (type == REQUEST_OPEN) {
        path += "open/";
    } else if (type == REQUEST_SEND) {
        name = "send";
        path += "send/" + m_sessionId + "/";
    } else {
        name = "idle";
        path += "idle/" + m_sessionId + "/";
    }
    path += std::to_string(m_sequence) + "/";
    if (type != REQUEST_OPEN)
        ++m_sequence;

    const QUrl url(QString::fromLatin1(("http://" + m_host + path).c_str()), QUrl::StrictMode);
    if (!url.isValid()) {
        DebugLog("RtmpProtoHttp:: bad tunnel address %s", m_host);
        m_failed = true;
        return false;
    }
    const QByteArray body(reinterpret_cast<const char *>(m_sendBuffer), m_sendUsed);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("User-Agent", "Shockwave Flash");
    request.setRawHeader("Accept", "*/*");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-fcs"));

    QNetworkReply *reply = m_manager->post(request, body);
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&limit, &QTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    // An answer the receive stream could never hold is refused by its
    // announced length or cut off as it comes, never gathered first (its
    // first byte is the polling hint).
    constexpr qint64 kLargest = qint64(RtmpIoStream::kMaxCapacity) + 1;
    bool tooLarge = false;
    const auto refuse = [&tooLarge, &timedOut, reply](qint64 size) {
        if (size > kLargest && !tooLarge && !timedOut) {
            tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &limit, [refuse, reply] {
        refuse(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &limit, [refuse](qint64 got, qint64 total) {
        refuse(std::max(got, total));
    });
    // A chunked answer announces no length, and while bytes come faster than
    // this thread takes them the network layer holds them back unreported:
    // the reply may buffer one byte past the bound, so it stops reading there
    // and reports, and what has come is counted at every arrival.
    reply->setReadBufferSize(kLargest + 1);
    QObject::connect(reply, &QNetworkReply::readyRead, &limit, [refuse, reply] { refuse(reply->bytesAvailable()); });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) {
        limit.start(m_timeout);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (tooLarge) {
        DebugLog("RtmpProtoHttp:: %s answer larger than %d bytes: connection ended", name, kLargest);
        reply->deleteLater();
        m_failed = true;
        return false;
    }
    if (reply->error() != QNetworkReply::NoError) {
        DebugLog("RtmpProtoHttp:: %s request failed: %s", name,
                 timedOut ? QStringLiteral("timed out") : reply->errorString());
        reply->deleteLater();
        // The bytes it carried are gone; the connection cannot go on.
        m_failed = true;
        return false;
    }
    const QByteArray answer = reply->readAll();
    reply->deleteLater();

    int skip = 0;
    if (!answer.isEmpty()) {
        // Send and idle answers start with the server's polling hint.
        if (type != REQUEST_OPEN || static_cast<unsigned char>(answer[0]) == 1)
            skip = 1;
    }
    const qsizetype n = answer.size() - skip;
    if (n > 0) {
        if (n > RtmpIoStream::kMaxCapacity || !m_recv.CheckUsedFreeSize(static_cast<int>(n))) {
            DebugLog("RtmpProtoHttp:: %s answer of %d bytes does not fit the receive stream: connection ended", name,
                     static_cast<long long>(n));
            m_failed = true;
            return false;
        }
        std::memcpy(m_recv.Buffer() + m_recv.Used(), answer.constData() + skip, static_cast<size_t>(n));
        m_recv.SetUsed(m_recv.Used() + static_cast<int>(n));
        m_dataArrived = true;
    }
    return true;
}

bool RtmpProtoHttp::ConnectionOpen()
{
    if (!HttpPostRequest(REQUEST_OPEN))
        return false;
    m_sessionId.clear();
    const unsigned char *p = m_recv.Buffer();
    for (int i = 0; i < m_recv.Used(); ++i) {
        if (p[i] == 0x00 || p[i] == '\n' || p[i] == '\r')
            break;
        m_sessionId += static_cast<char>(p[i]);
    }
    // The id is not RTMP data: it must not reach the handshake.
    m_recv.Clean();
    m_sequence = 0;
    return true;
}

bool RtmpProtoHttp::Connect(unsigned &ip)
{
    ip = 0;
    m_sequence = 1;
    m_sessionId.clear();
    m_recv.Clean();
    m_send.Clean();
    m_send.WriteByte(0x00);
    if (!FlashOutputToBuffer())
        return false;
    const bool ok = ConnectionOpen();
    m_sendUsed = 0;
    m_dataArrived = false;
    return ok;
}

bool RtmpProtoHttp::SendBufferedData()
{
    if (m_failed || !m_sendBuffer || m_sendUsed <= 0)
        return false;
    RtmpProto::SendBufferedData();
    return HttpPostRequest(REQUEST_SEND);
}

bool RtmpProtoHttp::Recieve()
{
    if (!RtmpProto::Recieve() || m_failed)
        return false;
    if (m_dataArrived) {
        m_dataArrived = false;
        return true;
    }
    // Unread bytes stay: a reply may arrive split over several answers.
    m_recv.clear_old_buf();
    m_send.Clean();
    m_send.WriteByte(0x00);
    if (!FlashOutputToBuffer())
        return false;
    const bool ok = HttpPostRequest(REQUEST_IDLE);
    m_sendUsed = 0;
    m_send.Clean();
    return ok;
}
