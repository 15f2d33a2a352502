#pragma once
// RTMP tunnelled through HTTP POST requests: an open request learns the
// session id, "send" requests carry the send buffer, "idle" requests poll;
// every answer body (after its first byte, the server's polling hint)
// carries bytes for us.
//
// Thread: the thread that constructs it and drives the connection. Each
// request runs synchronously in a local event loop on that thread and is
// aborted after the time-out given to Initialize. The network manager lives
// on that thread and follows no redirects. A failed request sets the failed
// flag: bytes it carried are lost and cannot be resent.

#include "RTMP/RtmpProto.h"

#include <string>

class QNetworkAccessManager;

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
    QNetworkAccessManager *m_manager;  // owned; driving thread only
    int m_sequence = 1;
    std::string m_sessionId;
    bool m_dataArrived = false;
};
