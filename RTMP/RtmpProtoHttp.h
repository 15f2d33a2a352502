#pragma once
// RTMP tunnelled through HTTP POST requests: an open request learns the
// session id, "send" requests carry the send buffer, "idle" requests poll;
// every answer body (after its first byte, the server's polling hint)
// carries bytes for us.
//
// Thread: the thread that drives the connection. Each request runs
// blocking on that thread over a plain socket speaking HTTP/1.1 (kept
// between requests when the server allows), needs no event loop and ends
// with the time-out given to Initialize, the host lookup included (a name
// is looked up on a short-lived helper thread that the request may leave
// behind). Abort() from any thread ends the request in progress and every
// later one at once; GetSocket() stays 0. Answers are read as they come and
// bounded by the receive stream's largest size; no redirect is followed. A
// request goes a second time only when the kept connection did not take
// its bytes whole. A failed request sets the failed flag: bytes it carried
// are lost and cannot be resent.

#include "RTMP/RtmpProto.h"

#include <string>

class RtmpProtoHttp : public RtmpProto
{
public:
    enum REQUEST_TYPE { REQUEST_OPEN = 1, REQUEST_SEND = 2, REQUEST_IDLE = 3 };

    RtmpProtoHttp();
    bool SendBufferedData() override;
    ~RtmpProtoHttp() override;

    bool Connect(unsigned &ip) override;
    bool Recieve() override;
    virtual void Clean() { RtmpProto::Clean(0); }
    using RtmpProto::Clean;

    bool HttpPostRequest(REQUEST_TYPE type);
    bool ConnectionOpen();

    const std::string &SessionId() const { return m_sessionId; }
    int Sequence() const { return m_sequence; }

private:
    void CloseConnection();

    int m_connection = -1;  // the kept connection's descriptor, -1 when none; driving thread only
    int m_sequence = 1;
    std::string m_sessionId;
    bool m_dataArrived = false;
};
