/*
 * Carries RTMP over one IPv4 TCP socket held in m_socket. Connect starts one deadline, closes any
 * old socket, makes a new one bound to any local address, sizes the send buffer from the kernel's
 * send buffer, turns the host into an address (a dotted literal directly, else through
 * rtmpnet::Resolve), then connects non-blocking and puts the socket back in blocking mode.
 * SendBufferedData and Recieve then use blocking calls bounded by the socket's time-outs. Any
 * failure or Abort() sets m_failed, after which both of them return false.
 */
#include "RTMP/RtmpProtoTcp.h"

#include "Control/DebugLog.h"
#include "Control/SystemTime.h"
#include "RTMP/HostLookup.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

RtmpProtoTcp::~RtmpProtoTcp()
{
    CloseSocket();
}

void RtmpProtoTcp::CloseSocket()
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
}

bool RtmpProtoTcp::Initialize(std::string host, unsigned port, int timeout, int bufferSize)
{
    return RtmpProto::Initialize(std::move(host), port, timeout, bufferSize);
}

// Callers get 0, not -1, when there is no socket.
int RtmpProtoTcp::GetSocket()
{
    return m_socket < 0 ? 0 : m_socket;
}

// The string "0" gives the any address for binding; anything that is not a dotted IPv4 literal
// gives INADDR_NONE, which Connect takes as a name to look up.
sockaddr_in RtmpProtoTcp::GetAddress(const char *host, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (std::strcmp(host, "0") == 0)
        a.sin_addr.s_addr = htonl(INADDR_ANY);
    else if (inet_pton(AF_INET, host, &a.sin_addr) != 1)
        a.sin_addr.s_addr = INADDR_NONE;
    return a;
}

// IPv4 only. The lookup counts against the connect's deadline and ends at
// Abort(): a stop during a reconnection must not wait out the resolver
// (seconds per name server).
bool RtmpProtoTcp::GetHostIpByName(char *name, char *out)
{
    rtmpnet::Outcome outcome = rtmpnet::Outcome::Failed;
    QString why;
    const std::shared_ptr<rtmpnet::Lookup> lookup =
        rtmpnet::Resolve(QString::fromLocal8Bit(name), m_port, AF_INET, m_deadline, WakeFd(), outcome, why);
    // Time-outs and wakes get their own text; any other failure keeps the resolver's reason.
    if (!lookup || !lookup->found) {
        if (outcome == rtmpnet::Outcome::TimedOut)
            why = QStringLiteral("timed out");
        else if (outcome == rtmpnet::Outcome::Woken)
            why = QStringLiteral("woken by a stop or a reset");
        DebugLog("RtmpProtoTcp:: host lookup failed: %s", why.toLocal8Bit().constData());
        m_failed = true;
        return false;
    }
    const auto *a = reinterpret_cast<const sockaddr_in *>(lookup->found->ai_addr);
    // Only the first address is used; out must hold 512 bytes, as Connect's buffer does.
    inet_ntop(AF_INET, &a->sin_addr, out, 512);
    return true;
}

// Returns 0, not -1, on failure, so Connect tests fd <= 0.
int RtmpProtoTcp::CreateSocket(const char *host, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_failed = true;
        return 0;
    }
    const sockaddr_in local = GetAddress(host, port);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        ::close(fd);
        m_failed = true;
        return 0;
    }
    DebugLog("TCP: Apply timeout %d ms", m_timeout);
    timeval tv{};
    // The millisecond time-out is split: 2500 ms gives 2 s and 500000 µs.
    tv.tv_sec = m_timeout / 1000;
    tv.tv_usec = (m_timeout % 1000) * 1000;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
        DebugLog("RtmpProtoTcp::CreateSocket Error while setting SO_RCVTIMEO");
    if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0)
        DebugLog("RtmpProtoTcp::CreateSocket Error while setting SO_SNDTIMEO");
    return fd;
}

bool RtmpProtoTcp::Connect(unsigned &ip)
{
    // Started before the lookup, so the lookup and the connect share one time-out.
    m_deadline = QDeadlineTimer(m_timeout);
    CloseSocket();
    const int fd = CreateSocket("0", 0);
    if (fd <= 0)
        return false;
    m_socket = fd;

    int sndbuf = 0;
    socklen_t len = sizeof sndbuf;
    if (getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, &len) != 0) {
        DebugLog("RtmpProtoTcp:: Can't get SO_MAX_MSG_SIZE");
    } else {
        DebugLog("RtmpProtoTcp::Tcp SO_MAX_MSG_SIZE %d", sndbuf);
        // The kernel's size is used only when it lies in 1..m_sendCapacity: 16384 with a capacity
        // of 65536 gives 16384; 0 or anything larger gives m_sendCapacity.
        ReallocateSendBuffer(sndbuf > 0 && sndbuf <= m_sendCapacity ? sndbuf : m_sendCapacity);
    }

    m_server = GetAddress(m_host.c_str(), static_cast<int>(m_port));
    // An address of 0 or INADDR_NONE is no server, so m_host is looked up as a name.
    if (m_server.sin_addr.s_addr == 0 || m_server.sin_addr.s_addr == INADDR_NONE) {
        char dotted[512] = {};
        // A copy, since GetHostIpByName takes a writable string.
        std::string name = m_host;
        if (!GetHostIpByName(name.data(), dotted))
            return false;
        m_server = GetAddress(dotted, static_cast<int>(m_port));
        if (m_server.sin_addr.s_addr == 0 || m_server.sin_addr.s_addr == INADDR_NONE) {
            m_failed = true;
            return false;
        }
    }
    // ip is in network byte order, as inet_pton gives it.
    ip = m_server.sin_addr.s_addr;
    // Waited for within what the lookup left of the time-out, or until
    // Abort() wakes it: the socket is not known to another thread before it
    // is connected.
    const int flags = ::fcntl(fd, F_GETFL);
    int code = 0;
    if (Aborted()) {
        code = ECANCELED;
    } else if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        code = errno;
    } else if (::connect(fd, reinterpret_cast<const sockaddr *>(&m_server), sizeof m_server) != 0) {
        code = errno;
        if (code == EINPROGRESS) {
            const rtmpnet::Outcome o = rtmpnet::Await(fd, POLLOUT, m_deadline, WakeFd());
            socklen_t size = sizeof code;
            if (o == rtmpnet::Outcome::Failed)
                code = errno;
            else if (o == rtmpnet::Outcome::TimedOut)
                code = ETIMEDOUT;
            else if (o == rtmpnet::Outcome::Woken)
                code = ECANCELED;
            else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &size) != 0)
                code = errno;
        }
    }
    // Blocking mode comes back only after a good connect, so later sends and receives wait under
    // SO_SNDTIMEO and SO_RCVTIMEO.
    if (code == 0 && ::fcntl(fd, F_SETFL, flags) != 0)
        code = errno;
    if (code != 0) {
        DebugLog("RtmpProtoTcp::Connect error :%d", code);
        m_failed = true;
        return false;
    }
    return true;
}

bool RtmpProtoTcp::SendBufferedData()
{
    // An Abort() from another thread becomes the failed flag, which stays set.
    if (Aborted())
        m_failed = true;
    if (m_failed)
        return false;
    RtmpProto::SendBufferedData();
    if (m_sendCapacity <= 0 || m_sendUsed <= 0 || m_socket < 0)
        return false;
    ssize_t n;
    do {
        n = ::send(m_socket, m_sendBuffer, static_cast<size_t>(m_sendUsed), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    // A short send counts as failure; the rest is not sent again, since the peer has already taken
    // part of the message.
    if (n != m_sendUsed) {
        DebugLog("RtmpProtoTcp::SendBufferedData error :%d", n < 0 ? errno : 0);
        m_failed = true;
        return false;
    }
    return true;
}

bool RtmpProtoTcp::Recieve()
{
    if (Aborted())
        m_failed = true;
    if (m_failed || !m_recv.Buffer() || m_recv.Size() <= 0)
        return false;
    RtmpProto::Recieve();
    if (m_failed || m_socket < 0)
        return false;
    m_recv.clear_old_buf();
    // The time-out runs on the real clock whatever clock measures sends.
    const double start = GetSystemTimeMillisec();
    while (GetSystemTimeMillisec() - start <= m_timeout) {
        pollfd p{m_socket, POLLIN, 0};
        // The zero-time poll only catches a broken or closed descriptor; the recv below does the
        // waiting, for up to SO_RCVTIMEO.
        if (::poll(&p, 1, 0) < 0 || (p.revents & POLLNVAL)) {
            DebugLog("RtmpProtoTcp::Recieve error :%d", errno);
            return false;
        }
        // Fewer than 128 free bytes makes the stream grow before the read.
        if (m_recv.Size() - m_recv.Used() < 128) {
            DebugLog("RtmpProtoTcp::Recieve input buffer increase to %d", m_recv.Size());
            if (!m_recv.IncreaseSize(m_recv.Size())) {
                // No RTMP message needs this much unread input.
                DebugLog("RtmpProtoTcp::Recieve input past the limit of %d bytes", RtmpIoStream::kMaxCapacity);
                m_failed = true;
                return false;
            }
        }
        const int space = m_recv.Size() - m_recv.Used();
        const ssize_t n = ::recv(m_socket, m_recv.Buffer() + m_recv.Used(), static_cast<size_t>(space), 0);
        if (n > 0) {
            m_recv.SetUsed(m_recv.Used() + static_cast<int>(n));
            // Returns after the first read that brings bytes, whether or not they make a whole
            // message.
            return true;
        }
        if (n == 0) {
            // The peer closed (or shutdown() woke us): nothing more will come.
            DebugLog("RtmpProtoTcp::Recieve connection closed");
            m_failed = true;
            return false;
        }
        // EAGAIN means the receive time-out ran out with no bytes; the loop tries again until
        // m_timeout has passed on the system clock.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            DebugLog("RtmpProtoTcp::Recieve error :%d", errno);
            m_failed = true;
            return false;
        }
    }
    // Running out of time without bytes returns false but leaves m_failed unset, so the caller may
    // call again.
    return false;
}

// Never reports a whole packet.
bool RtmpProtoTcp::TryFullpacketRecive()
{
    return false;
}

// Checks without waiting; true when bytes are waiting, and also when the peer has closed.
bool RtmpProtoTcp::CheckForRead()
{
    if (m_socket < 0)
        return false;
    pollfd p{m_socket, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}
