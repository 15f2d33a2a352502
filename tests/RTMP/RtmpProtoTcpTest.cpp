#include "RTMP/RtmpProtoTcp.h"

#include "support/DeadResolver.h"
#include "support/LogCapture.h"
#include "RTMP/RtmpPublishDriver.h"
#include "support/RtmpTestPeers.h"
#include "QuillonTestPaths.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kSource = QuillonTestSourceDir();


std::unique_ptr<TestPeerProcess> Peer(const char *mode)
{
    auto peer = StartPythonPeer(kSource, QStringLiteral("rtmp_peers.py"), {QString::fromLatin1(mode), "{portfile}"});
    return peer->port() ? std::move(peer) : nullptr;
}

// Transport connected to a local peer with a short time-out.
std::unique_ptr<RtmpProtoTcp> ConnectTo(int port, int timeout = 2000)
{
    auto t = std::make_unique<RtmpProtoTcp>();
    t->Initialize("127.0.0.1", unsigned(port), timeout, 524288);
    unsigned ip = 0;
    if (!t->Connect(ip))
        return nullptr;
    return t;
}

void SendBytes(RtmpProto &t, int n)
{
    t.Clean(2);
    std::vector<unsigned char> b(n, 0x42);
    t.SendStream().CheckFreeSpace(n);
    t.WriteBuffer(b.data(), n);
}

}  // namespace

// Over TCP the publish reaches nginx: its recording holds the tag bodies
// sent, in order, and ffprobe reads it. The 128-byte server also makes us
// read replies in 128-byte chunks.
TEST(RtmpProtoTcpTest, PublishReachesNginxTagByTag)
{
    ASSERT_TRUE(Nginx().running()) << Nginx().errorLog().toStdString();
    const std::vector<FlvTag> &tags = FixtureMediaTags(Scratch().path());
    ASSERT_FALSE(tags.empty());
    struct Case {
        const char *stream;
        size_t server;
    } cases[] = {{"tcp4096", 0}, {"tcp128", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stream);
        const int port = Nginx().port(c.server);
        {
            auto t = ConnectTo(port, 5000);
            ASSERT_TRUE(t);
            const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live";
            ASSERT_EQ(PublishTags(*t, url, c.stream, tags), "");
            EXPECT_FALSE(t->Failed());
        }  // closing the connection ends the recording
        const QString rec = Nginx().WaitForRecording(QString::fromLatin1(c.stream));
        ExpectRecordingHolds(rec, tags);
        const QString probe = RunForOutput(
            "ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", rec});
        EXPECT_TRUE(probe.contains("h264")) << probe.toStdString();
        EXPECT_TRUE(probe.contains("aac")) << probe.toStdString();
    }
}

TEST(RtmpProtoTcpTest, ConnectAppliesAddressTimeOutsAndSendBuffer)
{
    TestLogCapture log;
    auto peer = Peer("echo");
    ASSERT_TRUE(peer);
    RtmpProtoTcp t;
    t.Initialize("127.0.0.1", unsigned(peer->port()), 2500, 524288);
    unsigned ip = 0;
    ASSERT_TRUE(t.Connect(ip));
    const unsigned char *b = reinterpret_cast<const unsigned char *>(&ip);
    EXPECT_EQ(b[0], 127);
    EXPECT_EQ(b[3], 1);
    EXPECT_GT(t.GetSocket(), 0);
    timeval tv{};
    socklen_t len = sizeof tv;
    ASSERT_EQ(getsockopt(t.GetSocket(), SOL_SOCKET, SO_RCVTIMEO, &tv, &len), 0);
    EXPECT_EQ(tv.tv_sec, 2);
    EXPECT_EQ(tv.tv_usec, 500000);
    ASSERT_EQ(getsockopt(t.GetSocket(), SOL_SOCKET, SO_SNDTIMEO, &tv, &len), 0);
    EXPECT_EQ(tv.tv_sec, 2);
    // The send buffer shrinks to the socket's as reported before connecting.
    EXPECT_TRUE(log.contains("TCP: Apply timeout 2500 ms"));
    EXPECT_TRUE(log.contains(QStringLiteral("RtmpProtoTcp::Tcp SO_MAX_MSG_SIZE %1").arg(t.SendBufferCapacity())));
    EXPECT_LT(t.SendBufferCapacity(), 524288);

    // A host name is looked up.
    RtmpProtoTcp named;
    named.Initialize("localhost", unsigned(peer->port()), 2000, 524288);
    EXPECT_TRUE(named.Connect(ip));
    EXPECT_EQ(b[0], 127);
}

TEST(RtmpProtoTcpTest, ConnectFailuresSetTheFailedFlag)
{
    struct Case {
        const char *name;
        const char *host;
        int port;
    } cases[] = {
        {"nobody listening", "127.0.0.1", FreeLoopbackPort()},
        {"unknown name", "no-such-host.invalid", 1935},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RtmpProtoTcp t;
        t.Initialize(c.host, unsigned(c.port), 2000, 524288);
        unsigned ip = 0;
        EXPECT_FALSE(t.Connect(ip));
        EXPECT_TRUE(t.Failed());
        EXPECT_FALSE(t.Recieve());
        SendBytes(t, 10);
        EXPECT_FALSE(t.Send(true));
    }
}

// Regression: a peer that closed was only seen as a receive that got
// nothing, so Recieve spun until its time-out; a reset too.
TEST(RtmpProtoTcpTest, PeerCloseOrResetFailsAtOnce)
{
    for (const char *mode : {"close", "reset"}) {
        SCOPED_TRACE(mode);
        auto peer = Peer(mode);
        ASSERT_TRUE(peer);
        auto t = ConnectTo(peer->port(), 60000);
        ASSERT_TRUE(t);
        SendBytes(*t, 1);  // the resetting peer waits for a first byte
        ASSERT_TRUE(t->Send(true));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(t->Recieve());
        EXPECT_TRUE(t->Failed());
        // Well before the 60 s time-out (a generous bound, not a timing test).
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        // Sending on the dead socket raises no SIGPIPE and fails at once.
        SendBytes(*t, 1000);
        EXPECT_FALSE(t->Send(true));
        EXPECT_FALSE(t->Recieve());
    }
}

TEST(RtmpProtoTcpTest, SendToClosedPeerFailsWithoutSigpipe)
{
    auto peer = Peer("reset");
    ASSERT_TRUE(peer);
    auto t = ConnectTo(peer->port());
    ASSERT_TRUE(t);
    SendBytes(*t, 1);  // the resetting peer waits for a first byte
    ASSERT_TRUE(t->Send(true));
    // Wait for the reset itself rather than a fixed time, which load can outlast.
    pollfd p{t->GetSocket(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    bool failed = false;
    for (int i = 0; i < 20 && !failed; ++i) {
        SendBytes(*t, 4000);
        failed = !t->Send(true);
    }
    EXPECT_TRUE(failed);
    EXPECT_TRUE(t->Failed());
    EXPECT_FALSE(t->FlushSendBuffer() && t->Recieve());
}

TEST(RtmpProtoTcpTest, SilentPeerTimesOutWithoutFailing)
{
    auto peer = Peer("silent");
    ASSERT_TRUE(peer);
    auto t = ConnectTo(peer->port(), 300);
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->Recieve());
    EXPECT_FALSE(t->Failed());
}

// shutdown() from another thread wakes a receive or a send blocked for the
// whole time-out; the transport still closes its own descriptor.
TEST(RtmpProtoTcpTest, ShutdownFromAnotherThreadWakesABlockedCall)
{
    for (bool sending : {false, true}) {
        SCOPED_TRACE(sending ? "send" : "receive");
        auto peer = Peer("silent");
        ASSERT_TRUE(peer);
        auto t = ConnectTo(peer->port(), 120000);
        ASSERT_TRUE(t);
        const int fd = t->GetSocket();
        std::thread waker([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            ::shutdown(fd, SHUT_RDWR);
        });
        bool ok = true;
        if (sending) {
            // The silent peer reads nothing: the socket fills and blocks.
            for (int i = 0; i < 10000 && ok; ++i) {
                SendBytes(*t, 16000);
                ok = t->Send(true);
            }
        } else {
            ok = t->Recieve();
        }
        waker.join();
        EXPECT_FALSE(ok);
        EXPECT_TRUE(t->Failed());
    }
}

TEST(RtmpProtoTcpTest, CheckForReadDoesNotWaitAndReceiveGrowsTheStream)
{
    TestLogCapture log;
    auto peer = Peer("talk");  // 64 bytes 0.3 s after connecting
    ASSERT_TRUE(peer);
    auto t = ConnectTo(peer->port(), 5000);
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->CheckForRead());
    bool ready = false;
    for (int i = 0; i < 500 && !ready; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ready = t->CheckForRead();
    }
    ASSERT_TRUE(ready);

    // 16450 unread bytes leave fewer than 128 free: the stream doubles first.
    RtmpIoStream &in = t->ReceiveStream();
    in.SetPos(0).SetUsed(16450);
    ASSERT_TRUE(t->Recieve());
    EXPECT_EQ(in.Size(), 33073);
    EXPECT_EQ(in.Used(), 16450 + 64);
    EXPECT_EQ(in.Buffer()[16450 + 63], 63);
    EXPECT_TRUE(log.contains("RtmpProtoTcp::Recieve input buffer increase to 16536"));
}

// Unread input that fills the receive stream to its limit fails the
// transport instead of doubling the buffer without end (the doubling used
// to wrap int past 1 GB).
TEST(RtmpProtoTcpTest, UnreadInputAtTheLimitFailsTheTransport)
{
    TestLogCapture log;
    auto peer = Peer("silent");
    ASSERT_TRUE(peer);
    auto t = ConnectTo(peer->port(), 5000);
    ASSERT_TRUE(t);
    RtmpIoStream &in = t->ReceiveStream();
    in.Initialize(RtmpIoStream::kMaxCapacity);
    in.SetPos(0).SetUsed(RtmpIoStream::kMaxCapacity - 100);
    EXPECT_FALSE(t->Recieve());
    EXPECT_TRUE(t->Failed());
    EXPECT_EQ(in.Size(), RtmpIoStream::kMaxCapacity);
    EXPECT_TRUE(log.contains("RtmpProtoTcp::Recieve input past the limit"));
}

// Regression: the host lookup heard neither the connect's time-out nor
// Abort(), so a stop during a reconnection waited out the resolver (seconds
// per name server) instead of the stop's 2 s. Run inside namespaces whose
// name server never answers (support/DeadResolver.h).
TEST(RtmpProtoTcpTest, AStuckHostLookupEndsAtTheTimeOutOrAtAbort)
{
    if (!deadresolver::Inside())
        return deadresolver::RunInside("RtmpProtoTcpTest.AStuckHostLookupEndsAtTheTimeOutOrAtAbort", true);
    const int dead = deadresolver::Bind();
    ASSERT_GE(dead, 0);

    const struct Case {
        const char *name;
        const char *host;
        int timeout;   // the transport's time-out, ms
        int abortAt;   // ms after the connect began, -1: never
        int endsBy;    // ms after the connect began
    } cases[] = {
        {"Abort() ends the lookup, as the stop does", "ingest-a.quillon.test", 60000, 300, 300 + 1000},
        {"the time-out counts the lookup", "ingest-b.quillon.test", 1000, -1, 1000 + 700},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        RtmpProtoTcp t;
        t.Initialize(c.host, 1935, c.timeout, 524288);
        std::atomic<bool> done{false};
        std::thread aborter([&] {
            if (c.abortAt < 0)
                return;
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(c.abortAt);
            while (!done && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            t.Abort();
        });
        QElapsedTimer clock;
        clock.start();
        unsigned ip = 0;
        const bool connected = t.Connect(ip);
        const qint64 took = clock.elapsed();
        done = true;
        aborter.join();
        EXPECT_FALSE(connected);
        EXPECT_TRUE(t.Failed());
        EXPECT_LE(took, c.endsBy) << "the connect waited on the resolver";
        EXPECT_GE(took, c.abortAt < 0 ? c.timeout - 50 : c.abortAt - 50) << "ended before the resolver was asked";
        EXPECT_TRUE(log.contains("host lookup failed")) << log.messages().join('\n').toStdString();
    }
    pollfd asked{dead, POLLIN, 0};
    EXPECT_EQ(::poll(&asked, 1, 0), 1) << "the name server was never asked";
    ::close(dead);
}
