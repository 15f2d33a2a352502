#pragma once
// Transport under one RTMP connection: owns the receive and send streams,
// gathers composed bytes into a send buffer, hands it to the subclass for
// sending and measures the outgoing bit rate. The base sends nothing; its
// virtual operations are the hooks the connection calls for each exchange:
// Clean, Prepare, compose into SendStream(), Complite, Send(flush); Recieve
// to wait for replies in ReceiveStream().
//
// Thread: the thread driving the connection, alone; no lock. Two calls come
// from other threads to wake a stuck transport: shutdown() on GetSocket()
// (the transport alone closes its descriptor) and Abort(). The failed flag
// is set by socket or tunnel failures and cleared only by Initialize.

#include "RTMP/RtmpIoStream.h"

#include <atomic>
#include <cstdint>
#include <string>

class RtmpProto
{
public:
    using Clock = double (*)();

    RtmpProto();
    virtual bool SendBufferedData();
    virtual ~RtmpProto();
    RtmpProto(const RtmpProto &) = delete;
    RtmpProto &operator=(const RtmpProto &) = delete;

    virtual bool Initialize(std::string host, unsigned port, int timeout, int bufferSize);
    virtual bool Connect(unsigned &ip);
    virtual int GetSocket();
    virtual bool Open();
    virtual void Clean(int which);
    virtual void Prepare();
    virtual bool Complite();
    virtual bool Send(bool flush);
    virtual bool Recieve();
    virtual bool TryFullpacketRecive();
    virtual bool CheckForRead();

    int WriteByte(unsigned char b) { return m_send.WriteByte(b); }
    int WriteBuffer(const void *p, int n) { return m_send.WriteBuffer(p, n); }
    bool FlushSendBuffer();
    bool FlashOutputToBuffer();
    void ReallocateSendBuffer(int n);
    void SetBandwidthMeasureInterval(double ms) { m_measureInterval = ms; }
    void BindWidthAnalize(int now, double &rate, double &intervalRate);

    RtmpIoStream &ReceiveStream() { return m_recv; }
    RtmpIoStream &SendStream() { return m_send; }
    bool Failed() const { return m_failed; }
    // Any thread: ends the wait in progress and fails every later exchange
    // of this transport. Waits that watch WakeFd() end at once; the TCP
    // transport is woken by shutdown() on its socket as well.
    void Abort();
    bool Aborted() const { return m_aborted.load(); }
    int TimeOut() const { return m_timeout; }
    const std::string &Host() const { return m_host; }
    unsigned Port() const { return m_port; }
    bool Buffered() const { return m_buffered; }
    int SendBufferCapacity() const { return m_sendCapacity; }
    int SendBufferUsed() const { return m_sendUsed; }
    uint64_t BytesQueued() const { return m_bytesQueued; }
    uint64_t BytesSent() const { return m_bytesSent; }

    // Test seam: the clock of send times and receive time-outs
    // (GetSystemTimeMillisec by default).
    void SetClock(Clock clock) { m_clock = clock; }

    static constexpr int kStreamSize = 16536;
    static constexpr int kDefaultSendBuffer = 65536;

protected:
    double Now() const { return m_clock(); }
    // Readable once Abort() was called (an eventfd, never drained); -1 when
    // none could be made.
    int WakeFd() const { return m_wakeFd; }

    RtmpIoStream m_recv;
    RtmpIoStream m_send;
    uint64_t m_bytesQueued = 0;
    double m_averageRate = 0;
    double m_intervalRate = 0;
    std::string m_host;
    unsigned m_port = 0;
    int m_timeout = 2000;
    bool m_failed = false;
    bool m_buffered = true;
    unsigned char *m_sendBuffer = nullptr;  // owned
    int m_sendUsed = 0;
    int m_sendCapacity = kDefaultSendBuffer;
    double m_lastSendTime = 0;
    uint64_t m_bytesSent = 0;
    double m_measureInterval = 2000.0;
    double m_lastMeasureTime = 0;
    uint64_t m_bytesAtLastMeasure = 0;
    Clock m_clock;
    int m_wakeFd = -1;                 // written by Abort() from any thread
    std::atomic<bool> m_aborted{false};
};
