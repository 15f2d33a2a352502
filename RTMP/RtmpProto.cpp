/*
 * Base RTMP transport: it gathers outgoing bytes and counts them, but its network hooks only
 * report success or no data, so a subclass supplies the socket work by overriding SendBufferedData
 * and the others. Composed bytes move from the send stream into the send buffer through Send or
 * FlashOutputToBuffer. SendBufferedData runs on a full buffer, a flush, Recieve or
 * FlushSendBuffer; it stamps the send time and adds the pending count to m_bytesSent, which
 * BindWidthAnalize turns into rates.
 */
#include "RTMP/RtmpProto.h"

#include "Control/DebugLog.h"
#include "Control/SystemTime.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

RtmpProto::RtmpProto() : m_clock(&GetSystemTimeMillisec)
{
    m_recv.Initialize(kStreamSize);
    m_send.Initialize(kStreamSize);
    m_sendBuffer = new unsigned char[m_sendCapacity];
    // eventfd gives -1 on failure, and WakeFd then reports that there is no wake-up.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

RtmpProto::~RtmpProto()
{
    delete[] m_sendBuffer;
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void RtmpProto::Abort()
{
    // exchange lets only the first call write the eventfd; later calls return at once.
    if (m_aborted.exchange(true))
        return;
    const uint64_t one = 1;
    // Adding 1 makes the counter nonzero, so the descriptor stays readable.
    if (m_wakeFd >= 0 && ::write(m_wakeFd, &one, sizeof one) < 0)
        DebugLog("RtmpProto: the wake-up could not be written");
}

bool RtmpProto::SendBufferedData()
{
    m_lastSendTime = Now();
    m_bytesSent += static_cast<uint64_t>(m_sendUsed);
    return true;
}

bool RtmpProto::Initialize(std::string host, unsigned port, int timeout, int bufferSize)
{
    m_host = std::move(host);
    m_port = port;
    // Time-outs below 100 ms become 100.
    m_timeout = std::max(timeout, 100);
    m_failed = false;
    // A size of 0 or less turns gathering off but keeps the old buffer and capacity, which Send
    // still copies through.
    if (bufferSize <= 0)
        m_buffered = false;
    else
        ReallocateSendBuffer(bufferSize);
    return true;
}

bool RtmpProto::Connect(unsigned &ip)
{
    ip = 0;
    return true;
}

int RtmpProto::GetSocket()
{
    return 0;
}

bool RtmpProto::Open()
{
    return true;
}

void RtmpProto::Clean(int which)
{
    if (which == 0 || which == 1)
        m_recv.Clean();
    if (which == 0 || which == 2)
        m_send.Clean();
}

void RtmpProto::Prepare() {}

bool RtmpProto::Complite()
{
    return true;
}

// Media gathers in the send buffer and leaves in large writes; commands
// (flush) leave at once. Copies each composed byte once.
bool RtmpProto::Send(bool flush)
{
    // Copies everything before the stream's position but leaves the stream as it is.
    const int composed = m_send.Pos();
    m_bytesQueued += static_cast<uint64_t>(std::max(composed, 0));
    const unsigned char *src = m_send.Buffer();
    int left = composed;
    while (left > 0) {
        int piece = std::min(m_sendCapacity - m_sendUsed, left);
        if (piece < 0) {
            DebugLog("RtmpProto::Send **Something Very WRONG**");
            piece = 0;
        }
        if (piece > 0)
            std::memcpy(m_sendBuffer + m_sendUsed, src, piece);
        m_sendUsed += piece;
        src += piece;
        left -= piece;
        // Example: capacity 65536 with 65000 in use and 1000 bytes composed, no flush: 536 bytes
        // fill the buffer and leave, and the other 464 wait in it.
        if (m_sendUsed >= m_sendCapacity || flush || !m_buffered) {
            const bool ok = SendBufferedData();
            m_sendUsed = 0;
            if (!ok)
                return false;
        } else if (piece == 0) {
            // No room and nothing sent: cannot happen with a sane buffer,
            // but must not spin.
            return false;
        }
    }
    return true;
}

bool RtmpProto::Recieve()
{
    if (m_failed)
        return false;
    // Gathered bytes leave before any reply is awaited.
    if (m_sendUsed > 0) {
        SendBufferedData();
        m_sendUsed = 0;
    }
    return true;
}

bool RtmpProto::TryFullpacketRecive()
{
    return false;
}

bool RtmpProto::CheckForRead()
{
    return false;
}

bool RtmpProto::FlushSendBuffer()
{
    if (m_sendUsed == 0)
        return true;
    const bool ok = SendBufferedData();
    m_sendUsed = 0;
    return ok;
}

bool RtmpProto::FlashOutputToBuffer()
{
    const int n = m_send.Pos();
    // All or nothing: when the bytes do not fit, nothing is copied and the send stream keeps them.
    if (n > m_sendCapacity - m_sendUsed)
        return false;
    if (n > 0)
        std::memcpy(m_sendBuffer + m_sendUsed, m_send.Buffer(), n);
    m_sendUsed += n;
    m_send.Clean();
    return true;
}

void RtmpProto::ReallocateSendBuffer(int n)
{
    // Gathered bytes are dropped; a size of 0 or less leaves no buffer and capacity 0.
    delete[] m_sendBuffer;
    m_sendBuffer = n > 0 ? new unsigned char[n] : nullptr;
    m_sendCapacity = std::max(n, 0);
    m_sendUsed = 0;
}

void RtmpProto::BindWidthAnalize(int /*now*/, double &rate, double &intervalRate)
{
    // The last send time doubles as milliseconds since the clock's zero for the average rate.
    const double c = m_lastSendTime;
    const double b = m_lastMeasureTime;
    const int64_t sinceStart = static_cast<int64_t>(c);
    const int64_t sinceMeasure = static_cast<int64_t>(c - b);
    // A measure interval below 1 ms still waits for at least 1 ms, so the
    // division below never sees 0.
    if (c > 0 && m_bytesSent > 0 && m_bytesSent > m_bytesAtLastMeasure && c - b > m_measureInterval &&
        sinceMeasure >= 1 && sinceStart >= 1) {
        // The first qualifying call only sets the baseline; rates start at the second.
        if (b > 0) {
            // Bits per ms times 1000, over 1024: 256000 bytes at 2000 ms give 256000*8000/2000 =
            // 1024000, then 1000.
            m_averageRate = static_cast<double>(static_cast<int64_t>(m_bytesSent * 8000) / sinceStart) / 1024.0;
            m_intervalRate =
                static_cast<double>(static_cast<int64_t>((m_bytesSent - m_bytesAtLastMeasure) * 8000) / sinceMeasure) /
                1024.0;
        }
        m_lastMeasureTime = c;
        m_bytesAtLastMeasure = m_bytesSent;
    }
    rate = m_averageRate;
    intervalRate = m_intervalRate;
}
