#include "RTMP/RtmpProtoHttp.h"

#include "Control/DebugLog.h"
#include "RTMP/HostLookup.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// An answer the receive stream could never hold; its first byte is the
// polling hint.
constexpr qint64 kLargest = qint64(RtmpIoStream::kMaxCapacity) + 1;
// The status line and headers together, and one chunk-size line.
constexpr int kLargestHead = 64 * 1024;
constexpr int kLargestLine = 1024;
// What one read takes off the socket: the answer is gathered only as far as
// it is read, so memory stays bounded whatever the server sends.
constexpr qint64 kReadStep = 256 * 1024;

using rtmpnet::Await;
using rtmpnet::Outcome;

QString Why(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// A connected TCP socket to host:port (each address in turn), non-blocking
// and close-on-exec; -1 with why set when none could be had in time. The
// host lookup counts against the same deadline.
int OpenConnection(const QString &host, quint16 port, const QDeadlineTimer &deadline, int wake, Outcome &outcome,
                   QString &why)
{
    const std::shared_ptr<rtmpnet::Lookup> lookup = rtmpnet::Resolve(host, port, AF_UNSPEC, deadline, wake, outcome, why);
    if (!lookup)
        return -1;
    addrinfo *found = lookup->found;
    outcome = Outcome::Failed;
    int fd = -1;
    for (addrinfo *a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            why = Why(errno);
            continue;
        }
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            int code = errno;
            if (code == EINPROGRESS) {
                outcome = Await(fd, POLLOUT, deadline, wake);
                socklen_t size = sizeof code;
                if (outcome == Outcome::Woken)
                    code = ECANCELED;
                else if (outcome != Outcome::Ok)
                    code = outcome == Outcome::TimedOut ? ETIMEDOUT : errno;
                else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &size) != 0)
                    code = errno;
            }
            if (code != 0 && code != EINPROGRESS) {
                why = Why(code);
                ::close(fd);
                fd = -1;
                if (outcome == Outcome::TimedOut || outcome == Outcome::Woken)
                    break;
            }
        }
    }
    if (fd >= 0)
        outcome = Outcome::Ok;
    else if (outcome != Outcome::TimedOut && outcome != Outcome::Woken)
        outcome = Outcome::Failed;
    return fd;
}

Outcome WriteAll(int fd, const QByteArray &bytes, const QDeadlineTimer &deadline, int wake, QString &why)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const Outcome o = Await(fd, POLLOUT, deadline, wake);
            if (o != Outcome::Ok)
                return o;
            continue;
        }
        why = Why(n < 0 ? errno : EPIPE);
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

// A kept connection is usable while the server has neither closed it nor
// sent anything unasked.
bool StillUsable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

// Reads one HTTP/1.1 answer off a blocking socket before a deadline.
class AnswerReader
{
public:
    AnswerReader(int fd, const QDeadlineTimer &deadline, int wake) : m_fd(fd), m_deadline(deadline), m_wake(wake) {}

    // The status, the headers that frame the body and the body (at most
    // kLargest bytes); why it failed in why. closedEarly: the connection
    // ended before any byte of the answer (a kept connection the server
    // dropped while idle).
    Outcome read(int &status, QByteArray &body, bool &keepAlive, QString &why, bool &closedEarly)
    {
        closedEarly = false;
        qint64 length = -1;
        bool chunked = false;
        for (;;) {
            QByteArray line;
            Outcome o = readLine(line, kLargestLine);
            if (o != Outcome::Ok) {
                closedEarly = m_buf.isEmpty() && m_taken == 0;
                return fail(o, why, "no status line");
            }
            const QList<QByteArray> parts = line.split(' ');
            bool ok = false;
            status = parts.size() >= 2 && parts[0].startsWith("HTTP/1.") ? parts[1].toInt(&ok) : 0;
            if (!ok)
                return fail(Outcome::Failed, why, "not an HTTP answer");
            keepAlive = parts[0] == "HTTP/1.1";
            length = -1;
            chunked = false;
            int headBytes = int(line.size());
            for (;;) {
                o = readLine(line, kLargestHead - headBytes);
                if (o != Outcome::Ok)
                    return fail(o, why, "headers too long or cut off");
                headBytes += int(line.size()) + 2;
                if (line.isEmpty())
                    break;
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    continue;
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed().toLower();
                if (name == "content-length") {
                    length = value.toLongLong(&ok);
                    if (!ok || length < 0)
                        return fail(Outcome::Failed, why, "bad Content-Length");
                } else if (name == "transfer-encoding") {
                    chunked = value.contains("chunked");
                } else if (name == "connection") {
                    keepAlive = keepAlive ? !value.contains("close") : value.contains("keep-alive");
                }
            }
            if (status >= 200 || status < 100)
                break; // an interim answer (100 Continue) is followed by the real one
        }
        if (status == 204 || status == 304)
            return Outcome::Ok;
        if (chunked)
            return readChunked(body, why);
        if (length >= 0) {
            if (length > kLargest)
                return Outcome::TooLarge;
            body.reserve(length);
            return fail(readExactly(length, body), why, "answer cut off");
        }
        // Neither length nor chunks: the answer ends with the connection.
        keepAlive = false;
        for (;;) {
            body += m_buf;
            m_buf.clear();
            if (body.size() > kLargest)
                return Outcome::TooLarge;
            const Outcome o = fill();
            if (o == Outcome::Failed && m_ended)
                return Outcome::Ok;
            if (o != Outcome::Ok)
                return fail(o, why, "answer cut off");
        }
    }

private:
    static Outcome fail(Outcome o, QString &why, const char *text)
    {
        if (o == Outcome::Failed && why.isEmpty())
            why = QString::fromLatin1(text);
        return o;
    }

    // More bytes into the buffer, at most kReadStep: Failed when the
    // connection ended (m_ended) or broke.
    Outcome fill()
    {
        char chunk[16384];
        qint64 got = 0;
        while (got < kReadStep) {
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                m_buf.append(chunk, n);
                got += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (got > 0)
                break;
            if (n == 0) {
                m_ended = true;
                return Outcome::Failed;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return Outcome::Failed;
            const Outcome o = Await(m_fd, POLLIN, m_deadline, m_wake);
            if (o != Outcome::Ok)
                return o;
        }
        m_taken += got;
        return Outcome::Ok;
    }

    // One line without its line end; longer than max is a failure.
    Outcome readLine(QByteArray &line, int max)
    {
        for (;;) {
            const qsizetype end = m_buf.indexOf('\n');
            if (end >= 0 && end <= max) {
                line = m_buf.left(end);
                if (line.endsWith('\r'))
                    line.chop(1);
                m_buf.remove(0, end + 1);
                return Outcome::Ok;
            }
            if (end > max || m_buf.size() > max)
                return Outcome::Failed;
            const Outcome o = fill();
            if (o != Outcome::Ok)
                return o;
        }
    }

    // n more bytes onto out, taken as they come.
    Outcome readExactly(qint64 n, QByteArray &out)
    {
        while (n > 0) {
            if (m_buf.isEmpty()) {
                const Outcome o = fill();
                if (o != Outcome::Ok)
                    return o;
            }
            const qint64 take = std::min<qint64>(n, m_buf.size());
            out.append(m_buf.constData(), take);
            m_buf.remove(0, take);
            n -= take;
        }
        return Outcome::Ok;
    }

    // Each chunk's announced size is weighed before it is read.
    Outcome readChunked(QByteArray &body, QString &why)
    {
        for (;;) {
            QByteArray line;
            Outcome o = readLine(line, kLargestLine);
            if (o != Outcome::Ok)
                return fail(o, why, "chunk size cut off");
            const qsizetype semicolon = line.indexOf(';');
            bool ok = false;
            const qint64 size = (semicolon >= 0 ? line.left(semicolon) : line).trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0)
                return fail(Outcome::Failed, why, "bad chunk size");
            if (size == 0)
                break;
            if (size > kLargest - body.size())
                return Outcome::TooLarge;
            o = readExactly(size, body);
            if (o == Outcome::Ok)
                o = readLine(line, 2);
            if (o == Outcome::Ok && !line.isEmpty())
                o = Outcome::Failed;
            if (o != Outcome::Ok)
                return fail(o, why, "chunk cut off");
        }
        for (;;) { // trailers
            QByteArray line;
            const Outcome o = readLine(line, kLargestHead);
            if (o != Outcome::Ok)
                return fail(o, why, "trailers cut off");
            if (line.isEmpty())
                return Outcome::Ok;
        }
    }

    int m_fd;
    const QDeadlineTimer &m_deadline;
    int m_wake;
    bool m_ended = false; // the server closed the connection
    QByteArray m_buf;   // read off the socket, not yet taken
    qint64 m_taken = 0; // bytes read off the socket so far
};

} // namespace

RtmpProtoHttp::RtmpProtoHttp() = default;

RtmpProtoHttp::~RtmpProtoHttp()
{
    CloseConnection();
}

void RtmpProtoHttp::CloseConnection()
{
    if (m_connection >= 0)
        ::close(m_connection);
    m_connection = -1;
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

    if (Aborted()) {
        DebugLog("RtmpProtoHttp:: %s request not made: the tunnel was woken by a stop or a reset", name);
        m_failed = true;
        return false;
    }
    const QUrl url(QString::fromLatin1(("http://" + m_host + path).c_str()), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        DebugLog("RtmpProtoHttp:: bad tunnel address %s", m_host);
        m_failed = true;
        return false;
    }
    const QByteArray body(reinterpret_cast<const char *>(m_sendBuffer), m_sendUsed);
    const QByteArray head = "POST " + url.path(QUrl::FullyEncoded).toLatin1() + " HTTP/1.1\r\nHost: " +
                            url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1() +
                            "\r\nUser-Agent: Shockwave Flash\r\nAccept: */*\r\nContent-Type: application/x-fcs\r\n"
                            "Content-Length: " +
                            QByteArray::number(body.size()) + "\r\nConnection: Keep-Alive\r\n\r\n";

    // The answer is read here as it comes, never gathered by a network
    // layer first: an answer past the bound is refused as soon as its
    // length or its chunks say so, whatever the speed of the server.
    const QDeadlineTimer deadline(m_timeout);
    int status = 0;
    QByteArray answer;
    QString why;
    Outcome outcome = Outcome::Failed;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_connection >= 0 && !StillUsable(m_connection))
            CloseConnection();
        const bool reused = m_connection >= 0;
        if (!reused) {
            m_connection = OpenConnection(url.host(), quint16(url.port(80)), deadline, WakeFd(), outcome, why);
            if (m_connection < 0)
                break;
        }
        bool keepAlive = false;
        bool closedEarly = false;
        answer.clear();
        why.clear();
        outcome = WriteAll(m_connection, head + body, deadline, WakeFd(), why);
        const bool written = outcome == Outcome::Ok;
        if (written) {
            AnswerReader reader(m_connection, deadline, WakeFd());
            outcome = reader.read(status, answer, keepAlive, why, closedEarly);
        }
        if (outcome != Outcome::Ok || !keepAlive)
            CloseConnection();
        // Only a request the kept connection did not take whole goes once
        // more, on a new connection: one written whole may have reached the
        // server however its answer ended, and a second copy would repeat
        // its bytes in the stream.
        if (!(reused && !written && outcome == Outcome::Failed))
            break;
    }
    if (outcome == Outcome::TooLarge) {
        DebugLog("RtmpProtoHttp:: %s answer larger than %d bytes: connection ended", name, kLargest);
        m_failed = true;
        return false;
    }
    if (outcome == Outcome::Ok && (status < 200 || status > 299))
        why = QStringLiteral("HTTP status %1").arg(status);
    if (outcome != Outcome::Ok || !why.isEmpty()) {
        DebugLog("RtmpProtoHttp:: %s request failed: %s", name,
                 outcome == Outcome::TimedOut ? QStringLiteral("timed out")
                 : outcome == Outcome::Woken  ? QStringLiteral("woken by a stop or a reset")
                                              : why);
        // The bytes it carried are gone; the connection cannot go on.
        m_failed = true;
        return false;
    }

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
