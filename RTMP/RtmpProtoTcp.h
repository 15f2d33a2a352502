#pragma once
// RTMP over one TCP socket (IPv4). Sends the send buffer in one blocking
// send; appends what arrives to the receive stream.
//
// Thread: the thread driving the connection. Connect, send and receive
// block it for at most the time-out given to Initialize (the socket's send
// and receive time-outs; the host lookup and the connect share one such
// time-out, a name being looked up on a short-lived helper thread that the
// connect may leave behind). Another thread may call shutdown() on
// GetSocket() to wake it, or Abort(), which also ends a lookup or a connect
// in progress; the descriptor is closed here only, once, on the next
// Connect or on destruction.

#include "RTMP/RtmpProto.h"

#include <QDeadlineTimer>

#include <netinet/in.h>

class RtmpProtoTcp : public RtmpProto
{
public:
    RtmpProtoTcp() = default;
    bool SendBufferedData() override;
    ~RtmpProtoTcp() override;

    bool Initialize(std::string host, unsigned port, int timeout, int bufferSize) override;
    bool Connect(unsigned &ip) override;
    int GetSocket() override;
    bool Recieve() override;
    bool TryFullpacketRecive() override;
    bool CheckForRead() override;

    int CreateSocket(const char *host, int port);
    sockaddr_in GetAddress(const char *host, int port);
    bool GetHostIpByName(char *name, char *out);

private:
    void CloseSocket();

    int m_socket = -1;  // driving thread only; -1 when none
    sockaddr_in m_server{};
    QDeadlineTimer m_deadline;  // driving thread only: the running Connect's end
};
