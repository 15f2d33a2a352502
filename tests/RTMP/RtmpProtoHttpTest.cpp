#include "RTMP/RtmpProtoHttp.h"

#include "RTMP/RtmpPublishDriver.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"
#include "support/RtmpTestPeers.h"
#include "QuillonTestPaths.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

const QString kSource = QuillonTestSourceDir();


// A tunnel endpoint in front of nginx's server (0: 4096, 1: 128-byte
// chunks), answering as mode says; it logs every request to log().
struct Bridge {
    QTemporaryDir dir;
    std::unique_ptr<TestPeerProcess> process;

    explicit Bridge(const char *mode = "normal", size_t server = 0)
    {
        process = StartPythonPeer(kSource, QStringLiteral("rtmpt_bridge.py"),
                                  {"{portfile}", log(), QString::number(Nginx().port(server)), QString::fromLatin1(mode)});
    }
    QString log() const { return dir.filePath(QStringLiteral("requests.jsonl")); }
    std::string host() const { return "127.0.0.1:" + std::to_string(process->port()); }

    // What each endless answer got rid of before the client left.
    std::vector<qint64> endlessSent() const
    {
        std::vector<qint64> out;
        QFile f(log() + QStringLiteral(".sent"));
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &line : f.readAll().split('\n'))
                if (!line.isEmpty())
                    out.push_back(line.toLongLong());
        return out;
    }

    std::vector<QJsonObject> requests() const
    {
        std::vector<QJsonObject> out;
        QFile f(log());
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &line : f.readAll().split('\n'))
                if (!line.isEmpty())
                    out.push_back(QJsonDocument::fromJson(line).object());
        return out;
    }
};

std::unique_ptr<RtmpProtoHttp> Open(const Bridge &b, int timeout = 5000)
{
    auto t = std::make_unique<RtmpProtoHttp>();
    t->Initialize(b.host(), 80, timeout, 524288);
    unsigned ip = 7;
    if (!t->Connect(ip) || ip != 0)
        return nullptr;
    return t;
}

}  // namespace

// Through the tunnel the publish reaches nginx; the answers' first byte
// (the polling hint) never reaches the RTMP reader whatever its value, and
// replies split over several answers are put together.
TEST(RtmpProtoHttpTest, PublishThroughTheTunnelReachesNginx)
{
    ASSERT_TRUE(Nginx().running()) << Nginx().errorLog().toStdString();
    const std::vector<FlvTag> &tags = FixtureMediaTags(Scratch().path());
    ASSERT_FALSE(tags.empty());
    struct Case {
        const char *stream;
        const char *mode;
        size_t server;
    } cases[] = {
        {"http4096", "normal", 0},
        {"http128split", "split", 1},
        {"httpfirst5", "firstbyte=5", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stream);
        Bridge bridge(c.mode, c.server);
        ASSERT_TRUE(bridge.process->port());
        {
            auto t = Open(bridge);
            ASSERT_TRUE(t);
            const std::string url = "rtmp://127.0.0.1:" + std::to_string(Nginx().port(c.server)) + "/live";
            ASSERT_EQ(PublishTags(*t, url, c.stream, tags), "");
            EXPECT_FALSE(t->Failed());
        }
        bridge.process.reset();  // closes the upstream connection
        ExpectRecordingHolds(Nginx().WaitForRecording(QString::fromLatin1(c.stream)), tags);
    }
}

TEST(RtmpProtoHttpTest, RequestsUseTheTunnelPathsHeadersAndBodies)
{
    ASSERT_TRUE(Nginx().running());
    Bridge bridge;
    auto t = Open(bridge);
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->SessionId().empty());
    const std::string sid = t->SessionId();

    // A send that brings bytes (the handshake answer), then a receive that
    // needs no request, then one that polls.
    t->Clean(2);
    t->WriteByte(3);
    std::vector<unsigned char> c1(1536, 0);
    t->WriteBuffer(c1.data(), 1536);
    ASSERT_TRUE(t->Send(true));
    int got = t->ReceiveStream().Used();
    for (int i = 0; i < 20 && got < 3073; ++i) {
        ASSERT_TRUE(t->Recieve());
        got = t->ReceiveStream().Used();
    }
    EXPECT_EQ(got, 3073);
    EXPECT_EQ(t->ReceiveStream().Buffer()[0], 3);  // S0, not the polling hint
    const size_t sent = bridge.requests().size();
    ASSERT_TRUE(t->Recieve());  // reports what the send brought: no request
    EXPECT_EQ(bridge.requests().size(), sent);
    ASSERT_TRUE(t->Recieve());  // an idle poll (nginx waits for C2)
    // Unread bytes stay for the reader.
    EXPECT_EQ(t->ReceiveStream().Used(), 3073);

    const auto reqs = bridge.requests();
    ASSERT_GE(reqs.size(), 3u);
    EXPECT_EQ(reqs[0]["path"].toString(), "/open/1/");
    EXPECT_EQ(reqs[0]["body"].toString(), "00");
    EXPECT_EQ(reqs[1]["path"].toString(), QString::fromStdString("/send/" + sid + "/0/"));
    EXPECT_EQ(reqs[1]["body"].toString().size(), 1537 * 2);
    EXPECT_TRUE(reqs[1]["body"].toString().startsWith("0300"));
    const QJsonObject last = reqs.back();
    EXPECT_EQ(last["path"].toString(),
              QString::fromStdString("/idle/" + sid + "/" + std::to_string(reqs.size() - 2) + "/"));
    EXPECT_EQ(last["body"].toString(), "00");
    for (const QJsonObject &r : reqs) {
        const QJsonObject h = r["headers"].toObject();
        EXPECT_EQ(h["User-Agent"].toString(), "Shockwave Flash");
        EXPECT_EQ(h["Accept"].toString(), "*/*");
        EXPECT_EQ(h["Content-Type"].toString(), "application/x-fcs");
    }

    // After an idle request the next send carries only our own bytes.
    t->Clean(2);
    t->WriteBuffer(c1.data(), 100);
    ASSERT_TRUE(t->Send(true));
    const auto after = bridge.requests();
    EXPECT_EQ(after.back()["body"].toString().size(), 200);
    EXPECT_TRUE(after.back()["path"].toString().startsWith("/send/"));
}

// Regression: a failed or stalled request either hung for good or was
// reported without the failed flag, so later sends went on with bytes lost.
TEST(RtmpProtoHttpTest, FailedOrStalledRequestsFailTheTransport)
{
    ASSERT_TRUE(Nginx().running());
    struct Case {
        const char *mode;
    } cases[] = {{"fail=1"}, {"stall=1"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        Bridge bridge(c.mode);
        auto t = Open(bridge, 1000);
        ASSERT_TRUE(t);
        t->Clean(2);
        t->WriteBuffer("abc", 3);
        EXPECT_FALSE(t->Send(true));
        EXPECT_TRUE(t->Failed());
        EXPECT_FALSE(t->Recieve());
        t->Clean(2);
        t->WriteBuffer("abc", 3);
        EXPECT_FALSE(t->Send(true));
    }
}

TEST(RtmpProtoHttpTest, OpenFailsWithoutATunnel)
{
    RtmpProtoHttp t;
    t.Initialize("127.0.0.1:" + std::to_string(FreeLoopbackPort()), 80, 1000, 524288);
    unsigned ip = 0;
    EXPECT_FALSE(t.Connect(ip));
    EXPECT_TRUE(t.SessionId().empty());
}

// Regression: the receive stream's room test wrapped near 2 GB, so a large
// answer was copied past the buffer's end; nothing bounded an answer either.
// An answer the receive stream may not hold now ends the connection.
TEST(RtmpProtoHttpTest, AnAnswerPastTheReceiveLimitEndsTheConnection)
{
    ASSERT_TRUE(Nginx().running());
    const int limit = RtmpIoStream::kMaxCapacity;
    struct Case {
        const char *name;
        std::string mode;
        bool ok;
        const char *logLine;
        int tries;
    } cases[] = {
        {"at the limit", "big=" + std::to_string(limit), true, nullptr, 1},
        {"one byte past the limit", "big=" + std::to_string(limit + 1), false, "answer larger than", 1},
        {"announced past 2^31", "announce=" + std::to_string((1LL << 31) + 7), false, "answer larger than", 1},
        // Regression: a chunked answer without end, sent as fast as it is
        // taken, was gathered until the time-out (gigabytes per try) in most
        // tries: the network layer read on while the bound waited its turn.
        {"chunks without end", "endless", false, "answer larger than", 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.tries; ++i) {
            SCOPED_TRACE(i);
            TestLogCapture log;
            Bridge bridge(c.mode.c_str());
            auto t = Open(bridge, 20000);
            ASSERT_TRUE(t) << log.messages().join('\n').toStdString();
            t->Clean(2);
            t->WriteBuffer("abc", 3);
            EXPECT_EQ(t->Send(true), c.ok);
            EXPECT_EQ(t->Failed(), !c.ok);
            EXPECT_LE(t->ReceiveStream().Size(), limit);
            if (c.ok) {
                EXPECT_EQ(t->ReceiveStream().Used(), limit);
                EXPECT_EQ(t->ReceiveStream().Buffer()[limit - 1], 0x05);
            } else {
                EXPECT_TRUE(log.contains(QString::fromLatin1(c.logLine))) << log.messages().join('\n').toStdString();
                EXPECT_FALSE(t->Recieve());
            }
            t.reset(); // the client leaves
            if (c.mode != "endless")
                continue;
            // What the endless sender got rid of is what the client took in:
            // the limit and what the sockets between them may hold (the
            // kernel's buffers, up to 32 + 4 MiB here), not what a time-out
            // lets through.
            std::vector<qint64> sent;
            EXPECT_TRUE(WaitFor([&] { return !(sent = bridge.endlessSent()).empty(); }));
            for (const qint64 n : sent) {
                std::printf("%s: the sender got rid of %lld MiB\n", c.name, static_cast<long long>(n >> 20));
                EXPECT_LE(n, qint64(limit) + (48 << 20));
            }
        }
    }
}

// Regression: a request the kept connection took whole went a second time
// on a new connection when the server closed without answering, so the
// upstream got its bytes twice (decode errors in the published stream).
// Only a request not written whole may go again; this one fails instead.
TEST(RtmpProtoHttpTest, ARequestTheServerTookIsNeverSentTwice)
{
    ASSERT_TRUE(Nginx().running());
    Bridge bridge("dropkept");
    auto t = Open(bridge);
    ASSERT_TRUE(t);
    t->Clean(2);
    t->WriteBuffer("abc", 3);
    EXPECT_FALSE(t->Send(true)) << "the request had no answer";
    EXPECT_TRUE(t->Failed());
    QStringList sends;
    for (const QJsonObject &r : bridge.requests())
        if (r["path"].toString().startsWith("/send/"))
            sends << r["path"].toString();
    EXPECT_EQ(sends.size(), 1) << sends.join(' ').toStdString();
}

// Regression: the tunnel had no socket another thread could shut down, so a
// stuck request could not be ended before its time-out. Abort() ends the
// request in progress at once, and every later one without a request.
TEST(RtmpProtoHttpTest, AbortEndsAStuckRequestAndEveryLaterOne)
{
    ASSERT_TRUE(Nginx().running());
    Bridge bridge("stall=1");
    auto t = Open(bridge, 60000);
    ASSERT_TRUE(t);
    std::atomic<bool> done{false};
    bool sent = true;
    std::thread sender([&] {
        t->Clean(2);
        t->WriteBuffer("abc", 3);
        sent = t->Send(true);
        done = true;
    });
    const bool waiting = WaitFor([&] { return bridge.requests().size() >= 2; });
    t->Abort();
    const bool woken = WaitFor([&] { return done.load(); }, 20000);
    if (!woken)
        std::printf("the request was not woken; waiting for its time-out\n");
    sender.join();
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(woken);
    EXPECT_FALSE(sent);
    EXPECT_TRUE(t->Failed());
    const size_t before = bridge.requests().size();
    t->Clean(2);
    t->WriteBuffer("abc", 3);
    EXPECT_FALSE(t->Send(true));
    EXPECT_FALSE(t->Recieve());
    EXPECT_EQ(bridge.requests().size(), before) << "no request after the wake-up";

    // Woken before it connects: the open request is never made.
    RtmpProtoHttp early;
    early.Initialize(bridge.host(), 80, 60000, 524288);
    early.Abort();
    unsigned ip = 0;
    EXPECT_FALSE(early.Connect(ip));
    EXPECT_EQ(bridge.requests().size(), before);
}

// A host given by name is looked up inside the request (on a helper
// thread, so that a wake-up or the time-out can leave it).
TEST(RtmpProtoHttpTest, AHostNameIsLookedUp)
{
    ASSERT_TRUE(Nginx().running());
    Bridge bridge;
    RtmpProtoHttp t;
    t.Initialize("localhost:" + std::to_string(bridge.process->port()), 80, 5000, 524288);
    unsigned ip = 7;
    EXPECT_TRUE(t.Connect(ip));
    EXPECT_FALSE(t.SessionId().empty());
    RtmpProtoHttp unknown;
    unknown.Initialize("no-such-host.invalid:80", 80, 5000, 524288);
    EXPECT_FALSE(unknown.Connect(ip));
}
