// Media through the TCP transport (Send into the send buffer, large writes
// to the socket) beside plain send() of the same 100000-byte messages, both
// to a loopback peer that drains everything. "allocs" counts heap
// allocations per message.
// bench-libs: RTMP
#include "AllocCounter.h"
#include "RTMP/RtmpPacketObject.h"
#include "RTMP/RtmpProtoTcp.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Payload bytes of one message in both benchmarks; both report throughput in these bytes.
constexpr int kMedia = 100000;

// Accepts one connection on a loopback port and reads until it closes.
class DrainingPeer
{
public:
    DrainingPeer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // sin_port is left 0, so bind lets the kernel choose a free port, which getsockname then
        // reads back.
        socklen_t len = sizeof a;
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_listen, 1);
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        // Accepts a single client and reads into a 1 MiB sink until recv returns 0 (closed) or an
        // error; if accept fails, the loop is skipped.
        m_thread = std::thread([this] {
            const int fd = ::accept(m_listen, nullptr, nullptr);
            std::vector<char> sink(1 << 20);
            while (fd >= 0 && ::recv(fd, sink.data(), sink.size(), 0) > 0) {
            }
            if (fd >= 0)
                ::close(fd);
        });
    }
    // join waits until the peer thread sees the connection closed, so each user must close its
    // connection before this destructor runs.
    ~DrainingPeer()
    {
        m_thread.join();
        ::close(m_listen);
    }
    int port() const { return m_port; }

private:
    int m_listen;
    int m_port = 0;
    std::thread m_thread;
};

void BM_TransportSend(benchmark::State &state)
{
    DrainingPeer peer;
    long allocs = 0;
    {
        // Kept in an inner block so t is destroyed before peer's destructor joins the draining
        // thread.
        RtmpProtoTcp t;
        unsigned ip = 0;
        if (!t.Initialize("127.0.0.1", unsigned(peer.port()), 20000, 524288) || !t.Connect(ip)) {
            state.SkipWithError("connect failed");
            return;
        }
        RtmpPacketObjectVideo v;
        v.m_chunkStreamId = 6;
        v.m_typeId = 9;
        v.m_length = kMedia;
        v.m_data = new unsigned char[kMedia]();
        t.SendStream().SetCheckByteMax(4096);
        v.WriteFull(&t.SendStream());  // composed once; Send leaves it in place
        for (auto _ : state) {
            const long before = g_allocCount.load();
            // Each round sends the message composed above once more; a failed send marks the
            // benchmark as errored and ends the loop.
            if (!t.Send(false)) {
                state.SkipWithError("send failed");
                break;
            }
            allocs += g_allocCount.load() - before;
        }
        // Flushed before the capacity is read and before t is destroyed, so queued bytes still
        // reach the peer.
        t.FlushSendBuffer();
        state.counters["send_buffer"] = t.SendBufferCapacity();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMedia);
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
}
// Real time, since each round also waits on the socket and the peer thread, not only on this
// thread's CPU.
BENCHMARK(BM_TransportSend)->UseRealTime();

void BM_PlainSend(benchmark::State &state)
{
    DrainingPeer peer;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(peer.port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        state.SkipWithError("connect failed");
        ::close(fd);
        return;
    }
    // kMedia / 4096 is 24, so each round writes 100024 bytes: the payload plus one byte per
    // 4096-byte chunk boundary.
    std::vector<unsigned char> message(kMedia + kMedia / 4096);
    for (auto _ : state) {
        size_t off = 0;
        // send may accept fewer bytes than asked, so the loop resumes at off; a return of 0 or
        // less ends the round.
        while (off < message.size()) {
            // MSG_NOSIGNAL makes a closed peer give an error return instead of SIGPIPE.
            const ssize_t n = ::send(fd, message.data() + off, message.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            off += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    // Payload bytes only, to compare with BM_TransportSend.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMedia);
}
BENCHMARK(BM_PlainSend)->UseRealTime();

}  // namespace
