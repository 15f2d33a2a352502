/*
 * Drives RtmpStream over a real TCP transport against two kinds of server: nginx, which records
 * what it receives for ffprobe to read, and a scripted Python ingest that logs every message as
 * JSON and can misbehave on request through flags. Helpers build the session step by step
 * (Handshaken, then WriterConnect, then PublishTo and SendTags), and the tests walk the session
 * states (3 after the handshake, 4 connected, 5 with a stream, 6 publishing) and their refusals.
 * The publisher cases read the ingest log back through WaitForLogged, Command and Property. The
 * player cases use ClientMessages and NewMessages to count what each request added to that log.
 */
#include "RTMP/RtmpStream.h"

#include "RTMP/RtmpProtoTcp.h"
#include "RTMP/RtmpPublishDriver.h"
#include "settings/SecretMask.h"
#include "Control/DebugLog.h"
#include "support/CountThreadAllocations.h"
#include "support/LogCapture.h"
#include "support/PrivateSettings.h"
#include "support/RtmpTestPeers.h"
#include "QuillonTestPaths.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <thread>

#include <sys/socket.h>

namespace {

// The source folder is needed to find the ingest script that StartPythonPeer runs.
const QString kSource = QuillonTestSourceDir();
const std::string kKey = "live-secret-key-7f3a";
const std::string kPassword = "p\u00e4ssw\u00f6rd-\u00df";

// The fake ingest with the given behaviour flags.
std::unique_ptr<TestPeerProcess> Ingest(QStringList flags = {})
{
    // "{portfile}" comes first in every flag list; the peer reports its port through it, and a
    // peer without a port yields null, so each test's ASSERT_TRUE(peer) stops early.
    flags.prepend(QStringLiteral("{portfile}"));
    auto peer = StartPythonPeer(kSource, QStringLiteral("rtmp_ingest.py"), flags);
    return peer->port() ? std::move(peer) : nullptr;
}

// A session on a fresh TCP transport to port, up to and including the
// handshake (as the writer drives it).
std::unique_ptr<RtmpStream> Handshaken(int port, bool *handshake = nullptr)
{
    // Each session owns a new transport with a 2000 ms timeout and a 524288-byte send buffer, the
    // settings the writer uses.
    auto s = std::make_unique<RtmpStream>();
    auto *tcp = new RtmpProtoTcp;
    tcp->Initialize("127.0.0.1", unsigned(port), 2000, 524288);
    s->SetProto(tcp);
    s->Init(3, 4096);
    EXPECT_TRUE(s->Connect());
    EXPECT_TRUE(s->Open());
    // When the caller wants the result, a failed handshake is handed back instead of failing the
    // test, so HandshakeChecksTheReply can expect failures.
    const bool ok = s->Handshake(false);
    if (handshake)
        *handshake = ok;
    else
        EXPECT_TRUE(ok);
    return s;
}

bool WriterConnect(RtmpStream &s, int port, const std::string &variant = {}, const std::string &password = {})
{
    // tcUrl names the peer's own port and the "live" application; the variant and password are
    // passed only by the challenge-login case.
    const std::string tcUrl = "rtmp://127.0.0.1:" + std::to_string(port) + "/live";
    return s.RtmpConnect("live", "FMS/3,5,4,1003", "Quillon", tcUrl, false, -1, -1, -1, -1, "", "", variant,
                         "encoderuser", password);
}

std::unique_ptr<RtmpStream> Connected(int port)
{
    auto s = Handshaken(port);
    EXPECT_TRUE(WriterConnect(*s, port));
    return s;
}

// Waits (bounded) until the ingest logged an object matching pred.
template <class Pred>
QJsonObject WaitForLogged(const TestPeerProcess &peer, Pred pred, int timeoutMs = 5000)
{
    // Polls the whole ingest log every 50 ms until pred matches or the deadline passes; on timeout
    // an empty object comes back, which the callers check with isEmpty.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        for (const QJsonObject &o : IngestLog(peer))
            if (pred(o))
                return o;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

QJsonObject Command(const TestPeerProcess &peer, const QString &name)
{
    return WaitForLogged(peer, [&](const QJsonObject &o) {
        // Type 20 is an AMF0 command message, and the first value of a command is its name.
        return o.value("type").toInt() == 20 && o.value("values").toArray().at(0).toString() == name;
    });
}

QStringList PropertyNames(const QJsonValue &object)
{
    QStringList names;
    for (const QJsonValue &p : object.toObject().value("_props").toArray())
        names << p.toArray().at(0).toString();
    return names;
}

QJsonValue Property(const QJsonValue &object, const QString &name)
{
    for (const QJsonValue &p : object.toObject().value("_props").toArray())
        if (p.toArray().at(0).toString() == name)
            return p.toArray().at(1);
    return {};
}

// One media message as the writer fills it in.
struct Media {
    RtmpPacketObjectVideo video;
    RtmpPacketObjectAudio audio;

    // Chunk stream 6 carries video (type 9) and 5 carries audio. Filling the same object again
    // frees the previous body first, so a Media can be reused for every tag.
    RtmpPacketObjectRaw &Fill(int type, uint64_t time, const std::vector<unsigned char> &body, int streamId)
    {
        RtmpPacketObjectRaw &m = type == 9 ? static_cast<RtmpPacketObjectRaw &>(video) : audio;
        m.m_chunkStreamId = type == 9 ? 6 : 5;
        m.m_typeId = static_cast<unsigned char>(type);
        m.m_streamId = streamId;
        m.m_absoluteTime = time;
        delete[] m.m_data;
        m.m_data = new unsigned char[body.size()];
        std::memcpy(m.m_data, body.data(), body.size());
        m.m_length = static_cast<int>(body.size());
        return m;
    }
};

bool PublishTo(RtmpStream &s, const std::string &name)
{
    // createStream with transaction 2, publish, then metadata: the order the states require (4, 5,
    // 6).
    return s.RtmpCreateStream(2.0) && s.RtmpPublish(name) &&
           s.RtmpSendMetaData(10, 44100, 2, 128, "Mic", 7, 100, 31, 320, 240, 500.0, 25.0, 2.0, "", "", 4660, "Cam");
}

// Sends every fixture tag with the writer's periodic flush; true when all
// went out.
bool SendTags(RtmpStream &s, const std::vector<FlvTag> &tags, int pauseMs = 0)
{
    Media media;
    int n = 0;
    for (const FlvTag &t : tags) {
        // Each message takes the stream id the session got from createStream.
        if (!s.RtmpSendObject(&media.Fill(t.type, t.timestamp, t.body, s.StreamId())))
            return false;
        // A flush every 20 messages, as in the writer, so that both full-buffer hand-overs and
        // explicit flushes are exercised.
        if (++n % 20 == 0 && !s.FlushSendBuffer())
            return false;
        if (pauseMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    return s.FlushSendBuffer();
}

}  // namespace

// The writer's whole sequence against nginx at both chunk sizes: ffprobe
// reads H.264 and AAC with the size, rate and channels sent, both starting
// at 0.
TEST(RtmpStreamTest, PublishesToNginxAtBothChunkSizes)
{
    ASSERT_TRUE(Nginx().running()) << Nginx().errorLog().toStdString();
    const std::vector<FlvTag> &tags = FixtureMediaTags(Scratch().path());
    ASSERT_FALSE(tags.empty());
    // Index 0 is the server with 4096-byte chunks and index 1 the one with 128-byte chunks, so the
    // same publish is checked against both chunk sizes.
    for (size_t server : {0u, 1u}) {
        SCOPED_TRACE(server);
        const std::string name = "stream" + std::to_string(server) + "abcdef";
        {
            auto s = Connected(Nginx().port(server));
            ASSERT_EQ(s->State(), 4);
            ASSERT_TRUE(PublishTo(*s, name));
            ASSERT_TRUE(SendTags(*s, tags));
            EXPECT_TRUE(s->RtmpCloseStream());
            EXPECT_TRUE(s->RtmpDeleteStream());
        }
        // An empty path means nginx never finished a recording for this name.
        const QString rec = Nginx().WaitForRecording(QString::fromStdString(name));
        ASSERT_FALSE(rec.isEmpty());
        ExpectRecordingHolds(rec, tags);
        const QString streams = RunForOutput(
            "ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,width,height,sample_rate,channels",
                        "-of", "compact=p=0:nk=1", rec});
        EXPECT_TRUE(streams.contains("h264|320|240")) << streams.toStdString();
        EXPECT_TRUE(streams.contains("aac|44100|2")) << streams.toStdString();
        // The first packet of each stream, as ffprobe times it, carries the
        // time sent (the fixture's video starts after the AAC priming).
        const QString packets = RunForOutput(
            "ffprobe", {"-v", "error", "-show_entries", "packet=codec_type,pts", "-of", "csv=p=0", rec});
        for (const char *kind : {"video", "audio"}) {
            // The first line of each kind gives that stream's first pts; section(',', 1, 1) takes
            // the field after the codec type.
            QString first;
            for (const QString &line : packets.split('\n'))
                if (first.isEmpty() && line.startsWith(kind))
                    first = line.section(',', 1, 1);
            uint32_t sent = 0;
            for (const FlvTag &t : tags)
                if (t.type == (kind[0] == 'v' ? 9 : 8) && !IsCodecHeader(t)) {
                    sent = t.timestamp;
                    break;
                }
            EXPECT_EQ(first.toStdString(), std::to_string(sent)) << kind;
            EXPECT_LT(sent, 50u) << kind;
        }
    }
}

// The handshake accepts only S0 3, an S2 echoing C1 from byte 8 on and no
// bytes beyond S2; C1 carries zero time and the greeting text.
TEST(RtmpStreamTest, HandshakeChecksTheReply)
{
    struct Case {
        QStringList flags;
        bool ok;
    } cases[] = {
        {{}, true}, {{"s0=6"}, false}, {{"s2=bad"}, false}, {{"s2=head"}, true}, {{"extra"}, false},
        {{"hsdelay=0.5"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags.join(' ').toStdString());
        auto peer = Ingest(c.flags);
        ASSERT_TRUE(peer);
        bool ok = false;
        auto s = Handshaken(peer->port(), &ok);
        EXPECT_EQ(ok, c.ok);
        // A failed handshake leaves the session in state 2 instead of 3.
        EXPECT_EQ(s->State(), c.ok ? 3 : 2);
        const QJsonObject c1 = WaitForLogged(*peer, [](const QJsonObject &o) { return o["event"] == "c0c1"; });
        ASSERT_FALSE(c1.isEmpty());
        EXPECT_EQ(c1["version"].toInt(), 3);
        QByteArray head;
        for (const QJsonValue &v : c1["c1head"].toArray())
            head.append(char(v.toInt()));
        // The first 8 bytes of C1, the time and zero fields, must be zero and the greeting text
        // follows; 36 bytes in all are compared.
        EXPECT_EQ(head, QByteArray("\0\0\0\0\0\0\0\0This is Quillon, by Tolvane\0", 36));
    }
}

// connect carries the writer's properties in order, C2 echoes S1, the
// control messages and onBWDone ahead of "_result" are consumed and the
// window size is answered; a "_result" for another transaction fails.
TEST(RtmpStreamTest, ConnectSendsTheObjectAndReadsTheAnswer)
{
    {
        auto peer = Ingest();
        ASSERT_TRUE(peer);
        auto s = Handshaken(peer->port());
        ASSERT_TRUE(WriterConnect(*s, peer->port()));
        EXPECT_EQ(s->State(), 4);
        const QJsonObject connect = Command(*peer, "connect");
        const QJsonArray v = connect["values"].toArray();
        EXPECT_EQ(v.at(1).toDouble(), 1.0);
        // Property order matters to the ingest check: app, tcUrl, flashVer, swfUrl, fpad, then the
        // two identification fields.
        EXPECT_EQ(PropertyNames(v.at(2)), QStringList({"app", "tcUrl", "flashVer", "swfUrl", "fpad",
                                                       "broadcasting_app", "operation_system"}));
        EXPECT_EQ(Property(v.at(2), "operation_system").toString(), "Linux");
        EXPECT_EQ(Property(v.at(2), "broadcasting_app").toString(), "Quillon 1.0.25");
        EXPECT_FALSE(WaitForLogged(*peer, [](const QJsonObject &o) {
                         // C2 must echo S1, and the time fields the ingest reads at indices 4 and
                         // 7 must be zero.
                         return o["event"] == "c2" && o["echoes_s1"].toBool() &&
                                o["time"].toArray().at(4).toInt() == 0 && o["time"].toArray().at(7).toInt() == 0;
                     }).isEmpty());
        EXPECT_FALSE(WaitForLogged(*peer, [](const QJsonObject &o) {
                         // Type 1 is Set Chunk Size; the session announces 4096, the value given
                         // to Init.
                         return o["type"].toInt() == 1 && o["chunk"].toInt() == 4096;
                     }).isEmpty());
        EXPECT_FALSE(WaitForLogged(*peer, [](const QJsonObject &o) {
                         // Type 5 is Window Acknowledgement Size; the session answers with
                         // 2500000.
                         return o["type"].toInt() == 5 && o["window"].toInt() == 2500000;
                     }).isEmpty());
        for (const QJsonObject &o : IngestLog(*peer))
            EXPECT_FALSE(o["type"].toInt() == 4) << "a stream-begin event is not a ping";
    }
    {
        auto peer = Ingest();
        ASSERT_TRUE(peer);
        auto s = Handshaken(peer->port());
        // Empty tcUrl, flashVer and swfUrl strings drop those properties, leaving app, fpad and
        // the two identification fields.
        ASSERT_TRUE(s->RtmpConnect("app", "", "", "", true, -1, -1, -1, -1, "", "", "", "", ""));
        EXPECT_EQ(PropertyNames(Command(*peer, "connect")["values"].toArray().at(2)),
                  QStringList({"app", "fpad", "broadcasting_app", "operation_system"}));
    }
    // A "_result" for transaction 2, a Set Chunk Size of 0 or no answer at all each make connect
    // fail and leave state 3.
    for (const char *flag : {"connecttx=2", "chunk0", "mute=connect"}) {
        SCOPED_TRACE(flag);
        TestLogCapture log;
        auto peer = Ingest({flag});
        ASSERT_TRUE(peer);
        auto s = Handshaken(peer->port());
        EXPECT_FALSE(WriterConnect(*s, peer->port()));
        EXPECT_EQ(s->State(), 3);
        EXPECT_TRUE(log.messages().contains("RtmpStream: Connect Fail"));
        if (QString(flag) == "chunk0") {
            EXPECT_TRUE(log.messages().contains("RtmpStream: Chunk size 0 refused"));
        }
    }
}

// The challenge login with a non-ASCII password: the ingest checks the
// digests on its own; a wrong password or a missing challenge behave as the
// server decides; neither password nor digest reaches the log.
TEST(RtmpStreamTest, ChallengeLogin)
{
    struct Case {
        QStringList flags;
        std::string password;
        bool ok;
    } cases[] = {
        {{"login=" + QString::fromStdString(kPassword)}, kPassword, true},
        {{"login=" + QString::fromStdString(kPassword)}, "wrong", false},
        {{"login=" + QString::fromStdString(kPassword), "nochallenge"}, kPassword, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags.join(' ').toStdString());
        TestLogCapture log;
        auto peer = Ingest(c.flags);
        ASSERT_TRUE(peer);
        auto s = Handshaken(peer->port());
        // With the "AKAMAI" variant the connect carries the "encoder:…:user" argument, and a
        // ClientLogin with a 32-character digest follows.
        EXPECT_EQ(WriterConnect(*s, peer->port(), "AKAMAI", c.password), c.ok);
        const QJsonObject connect = Command(*peer, "connect");
        EXPECT_EQ(connect["values"].toArray().at(3).toString(), "encoder:1.2.3.4:encoderuser");
        const QJsonObject login = Command(*peer, "ClientLogin");
        ASSERT_FALSE(login.isEmpty());
        const QString response = login["values"].toArray().at(4).toString();
        EXPECT_EQ(response.size(), 32);
        QFile f(log.path());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        // The log file is read raw, so neither the password nor the digest may appear in it in any
        // form the log writes.
        EXPECT_FALSE(text.contains(QByteArray::fromStdString(c.password)));
        EXPECT_FALSE(text.contains(response.toUtf8()));
        if (!c.ok) {
            EXPECT_TRUE(log.messages().contains("RtmpStream: ClientLogin Failed"));
        }
    }
}

TEST(RtmpStreamTest, Md5AndMask)
{
    // Md5Base64 returns 32 hex characters, and an embedded NUL ends its input: "abc\0def" hashes
    // like "abc".
    EXPECT_EQ(Md5Base64(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Base64(std::string("abc\0def", 7)), Md5Base64("abc"));
    // MaskStreamKey keeps only the last four characters behind four stars; a key of five
    // characters or fewer becomes just four stars.
    EXPECT_EQ(MaskStreamKey(kKey), "****7f3a");
    EXPECT_EQ(MaskStreamKey(std::string("short")), "****");
}

// The publishing commands, their states and answers, the metadata object
// and the per-chunk-stream timestamps, as the ingest received them; the
// stream name shows only masked in the log.
TEST(RtmpStreamTest, PublishingCommandsAndTimestamps)
{
    TestLogCapture log;
    // The ingest answers createStream with 1.9, and the session takes stream id 1.
    auto peer = Ingest({"streamid=1.9"});
    ASSERT_TRUE(peer);
    auto s = Connected(peer->port());
    EXPECT_TRUE(s->RtmpReleaseStream(kKey));
    EXPECT_TRUE(s->RtmpFcPublish(kKey));
    // Publish and metadata are refused while the session is still in state 4; only createStream
    // moves it to 5.
    EXPECT_FALSE(s->RtmpPublish(kKey)) << "publish needs createStream first";
    EXPECT_FALSE(s->RtmpSendMetaData(10, 44100, 2, 128, "", 7, 0, 0, 1, 1, 1, 1, 1, "", "", 1, ""));
    ASSERT_TRUE(s->RtmpCreateStream(2.0));
    EXPECT_EQ(s->StreamId(), 1);
    EXPECT_EQ(s->State(), 5);
    ASSERT_TRUE(s->RtmpPublish(kKey));
    EXPECT_EQ(s->State(), 6);
    ASSERT_TRUE(s->RtmpSendMetaData(10, 44100, 2, 128, "Mic", 7, 100, 31, 320, 240, 500.0, 25.0, 2.0, "", "",
                                    4660, "Cam"));
    Media media;
    const std::vector<unsigned char> body(300, 0x17);
    struct Send {
        int type;
        uint64_t time;
    } sends[] = {{9, 1000}, {9, 1040}, {9, 1020}, {9, 1080}, {8, 20000000}, {8, 20000023}};
    for (const Send &x : sends)
        ASSERT_TRUE(s->RtmpSendObject(&media.Fill(x.type, x.time, body, s->StreamId())));
    ASSERT_TRUE(s->FlushSendBuffer());
    // deleteStream before closeStream is refused; after both, the state returns to 0 and the
    // stream id to −1.
    EXPECT_FALSE(s->RtmpDeleteStream()) << "closeStream first";
    ASSERT_TRUE(s->RtmpCloseStream());
    ASSERT_TRUE(s->RtmpDeleteStream());
    EXPECT_EQ(s->State(), 0);
    EXPECT_EQ(s->StreamId(), -1);

    // Waiting for the deleteStream log line makes sure every earlier message is already in the log
    // before it is read.
    Command(*peer, "deleteStream");
    const auto got = IngestLog(*peer);
    struct Header {
        int fmt, ts, sid;
    };
    std::vector<Header> video, audio;
    QJsonObject meta, publish, fc;
    for (const QJsonObject &o : got) {
        const int t = o["type"].toInt();
        if (t == 9 || t == 8)
            (t == 9 ? video : audio).push_back({o["fmt"].toInt(), o["ts"].toInt(), o["sid"].toInt()});
        if (t == 18)
            meta = o;
        const QString name = o["values"].toArray().at(0).toString();
        if (name == "publish")
            publish = o;
        if (name == "FCPublish")
            fc = o;
        // No timestamp may equal 0xFFFFFF, the value that would announce an extended timestamp.
        EXPECT_FALSE(o["event"] == "extended_timestamp") << "no timestamp field may announce an extension";
    }
    ASSERT_EQ(video.size(), 4u);
    const int wantVideo[][2] = {{0, 1000}, {1, 40}, {1, 0}, {1, 40}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(video[i].fmt, wantVideo[i][0]) << i;
        EXPECT_EQ(video[i].ts, wantVideo[i][1]) << i;
    }
    EXPECT_EQ(video[0].sid, 1);
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[0].fmt, 0);
    EXPECT_EQ(audio[0].ts, 0xFFFFFE);
    EXPECT_EQ(audio[1].fmt, 1);
    EXPECT_EQ(publish["sid"].toInt(), 1);
    EXPECT_EQ(publish["values"].toArray().size(), 4);
    // FCPublish goes out with a format 1 header, after an earlier header on the same chunk stream.
    EXPECT_EQ(fc["fmt"].toInt(), 1);

    const QJsonArray mv = meta["values"].toArray();
    EXPECT_EQ(mv.at(0).toString(), "@setDataFrame");
    EXPECT_EQ(mv.at(1).toString(), "onMetaData");
    const QStringList props = PropertyNames(mv.at(2));
    ASSERT_FALSE(props.isEmpty());
    EXPECT_EQ(props.first(), "broadcasting_app");
    EXPECT_FALSE(props.contains("avcprofile"));
    EXPECT_EQ(Property(mv.at(2), "audiocodecid").toDouble(), 10);
    EXPECT_EQ(Property(mv.at(2), "videocodecid").toDouble(), 7);
    // 4660 is 0x1234, written as six hex digits with leading zeros.
    EXPECT_EQ(Property(mv.at(2), "streamIdentifier").toString(), "001234");
    EXPECT_TRUE(Property(mv.at(2), "creationdate").toString().contains('-'));

    const QStringList lines = log.messages();
    EXPECT_TRUE(lines.contains("RtmpStream: Publish (****7f3a)"));
    EXPECT_TRUE(lines.contains(
        "RtmpStream: ** Time stamp Error detected. ** Negative time stamp flow Previous(1040) Current(1020)"));
    EXPECT_TRUE(lines.contains("RtmpStream: ** Time stamp Error detected. ** Packet time is huge 20000000"));
    EXPECT_TRUE(lines.contains("RtmpStream: CreateStream Successfull (stream_id=1)"));
    QFile f(log.path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The raw log file must not hold the full stream key anywhere, only its masked form.
    EXPECT_FALSE(f.readAll().contains(QByteArray::fromStdString(kKey)));
}

// Answers that are wrong, missing or late: a createStream id that no int
// holds or a foreign transaction fails; a missing answer fails within the
// bounded wait; a late one within it is taken.
TEST(RtmpStreamTest, BadMissingAndLateAnswers)
{
    struct Case {
        QStringList flags;
        bool ok;
        const char *line;
    } cases[] = {
        {{"streamid=nan"}, false, "RtmpStream: CreateStream bad stream id"},
        {{"streamid=big"}, false, "RtmpStream: CreateStream bad stream id"},
        {{"createtx=3"}, false, "RtmpStream: CreateStream can't find answer object"},
        {{"mute=createStream"}, false, "RtmpStream: CreateStream can't find answer object"},
        {{"late=createStream:0.5"}, true, "RtmpStream: CreateStream Successfull (stream_id=1)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags.join(' ').toStdString());
        TestLogCapture log;
        auto peer = Ingest(c.flags);
        ASSERT_TRUE(peer);
        auto s = Connected(peer->port());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(s->RtmpCreateStream(2.0), c.ok);
        // The wait for an answer is bounded, under 12 s even when nothing comes.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(12));
        EXPECT_EQ(s->StreamId(), c.ok ? 1 : -1);
        EXPECT_EQ(s->State(), c.ok ? 5 : 4);
        EXPECT_TRUE(log.messages().contains(c.line));
    }
    auto peer = Ingest({"mute=publish"});
    ASSERT_TRUE(peer);
    auto s = Connected(peer->port());
    ASSERT_TRUE(s->RtmpCreateStream(2.0));
    // With no publish answer the session stays in state 5 instead of entering 6.
    EXPECT_FALSE(s->RtmpPublish(kKey));
    EXPECT_EQ(s->State(), 5);
}

// Regression: an onStatus refusing the publish (NetStream.Publish.BadName)
// was taken for its start, and the writer went on as if live. From the fake
// ingest, and from nginx for a name another session publishes already.
TEST(RtmpStreamTest, RefusedPublishIsNoStart)
{
    ASSERT_TRUE(Nginx().running()) << Nginx().errorLog().toStdString();
    // The first session publishes this name on nginx, so the second publish under the same name is
    // refused there.
    const std::string name = "inuse" + kKey;
    auto publisher = Connected(Nginx().port(0));
    ASSERT_TRUE(PublishTo(*publisher, name)) << "the name is taken";
    auto peer = Ingest({"badname"});
    ASSERT_TRUE(peer);
    struct Case {
        const char *name;
        int port;
    } cases[] = {{"fake ingest", peer->port()}, {"nginx, name in use", Nginx().port(0)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        auto s = Connected(c.port);
        ASSERT_TRUE(s->RtmpCreateStream(2.0));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(s->RtmpPublish(name));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(12));
        // A refused publish leaves state 5, so the metadata after it is refused as well.
        EXPECT_EQ(s->State(), 5);
        EXPECT_TRUE(log.messages().contains("RtmpStream: Publish refused (NetStream.Publish.BadName)"))
            << log.messages().join('\n').toStdString();
        EXPECT_FALSE(s->RtmpSendMetaData(10, 44100, 2, 128, "", 7, 0, 0, 1, 1, 1, 1, 1, "", "", 1, ""));
        // log.count with the full key must be 0: the refused name is logged only masked.
        EXPECT_EQ(log.count(QString::fromStdString(kKey)), 0) << "the stream key stays out of the log";
    }
    EXPECT_TRUE(publisher->RtmpCloseStream());
}

// Answers split across writes, a Set Chunk Size and a ping request (itself
// split) while publishing: the ping is answered once whole, the new chunk
// size reads the server's long message, and our own chunk size stays 4096,
// so every media message reaches the ingest whole.
TEST(RtmpStreamTest, SplitAnswersChunkSizeAndPingWhilePublishing)
{
    const std::vector<FlvTag> &tags = FixtureMediaTags(Scratch().path());
    ASSERT_FALSE(tags.empty());
    TestLogCapture log;
    // "split" spreads the ingest's answers over several writes, and "publishchunk=64" makes it
    // announce 64-byte chunks while publishing.
    auto peer = Ingest({"split", "publishchunk=64"});
    ASSERT_TRUE(peer);
    {
        auto s = Connected(peer->port());
        ASSERT_TRUE(PublishTo(*s, kKey));
        // A 10 ms pause per tag leaves time for the ingest's Set Chunk Size and ping to arrive
        // between sends.
        ASSERT_TRUE(SendTags(*s, tags, 10));
        const QJsonObject pong = WaitForLogged(*peer, [](const QJsonObject &o) {
            // User Control event 7 is the ping response; the value is expected back as 0x01020304.
            return o["type"].toInt() == 4 && o["event_type"].toInt() == 7;
        });
        ASSERT_FALSE(pong.isEmpty());
        EXPECT_EQ(pong["event_data"].toInt(), 0x01020304);
        EXPECT_TRUE(log.messages().contains("RtmpStream: Chunk size 64"));
        EXPECT_TRUE(log.messages().contains("RtmpStream: Ping sent"));
        EXPECT_TRUE(s->RtmpCloseStream());
    }
    int media = 0;
    for (const QJsonObject &o : IngestLog(*peer))
        media += o["type"].toInt() == 8 || o["type"].toInt() == 9;
    // Every tag must be logged as one media message, which holds only if the session's own
    // 4096-byte chunk size did not change.
    EXPECT_EQ(media, int(tags.size()));
    const QString streams = RunForOutput(
        "ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", peer->dir() + "/out.flv"});
    EXPECT_TRUE(streams.contains("h264")) << streams.toStdString();
    EXPECT_TRUE(streams.contains("aac")) << streams.toStdString();
}

// Without a server the session stops at the transport connect; every later
// step refuses in the wrong state or after the failure, at once.
TEST(RtmpStreamTest, StatesAndFailedTransport)
{
    TestLogCapture log;
    RtmpStream s;
    // Without a transport, Connect fails at once and logs that.
    EXPECT_FALSE(s.Connect());
    EXPECT_TRUE(log.messages().contains("RtmpStream: TCP/HTTP impossible to Connect"));
    auto *tcp = new RtmpProtoTcp;
    // FreeLoopbackPort gives a port on which nothing listens, so the TCP connect fails and the
    // state stays 1.
    tcp->Initialize("127.0.0.1", unsigned(FreeLoopbackPort()), 1000, 65536);
    s.SetProto(tcp);
    s.Init(3, 4096);
    EXPECT_FALSE(s.Connect());
    EXPECT_EQ(s.State(), 1);
    EXPECT_FALSE(s.Handshake(false));
    EXPECT_FALSE(s.RtmpCreateStream(2.0));
    EXPECT_TRUE(log.messages().contains("RtmpStream: TCP/HTTP Connect ERROR"));

    // A server that drops the connection after the handshake: every step
    // after the failure is skipped at once.
    auto peer = Ingest({"mute=connect"});
    ASSERT_TRUE(peer);
    auto c = Handshaken(peer->port());
    ::shutdown(c->GetSocket(), SHUT_RDWR);
    // After the socket is shut down the connect fails, and every later step is skipped at once
    // with a "Skip (Fail)" line.
    EXPECT_FALSE(WriterConnect(*c, peer->port()));
    EXPECT_FALSE(c->RtmpCreateStream(2.0));
    EXPECT_TRUE(log.messages().contains("RtmpStream::RtmpCreateStream Skip (Fail)"));
}

// Once warm, a media message costs no allocation on its way out.
TEST(RtmpStreamTest, SendObjectAllocatesNothing)
{
    auto peer = Ingest();
    ASSERT_TRUE(peer);
    auto s = Connected(peer->port());
    ASSERT_TRUE(PublishTo(*s, kKey));
    Media media;
    RtmpPacketObjectRaw &m = media.Fill(9, 0, std::vector<unsigned char>(5000, 0x27), s->StreamId());
    // Ten warm-up sends let buffers reach the size a 5000-byte message needs before counting
    // starts.
    for (int i = 0; i < 10; ++i) {
        m.m_absoluteTime = uint64_t(i) * 40;
        m.m_streamId = s->StreamId();
        ASSERT_TRUE(s->RtmpSendObject(&m));
    }
    g_countAllocations = true;
    g_allocations = 0;
    bool ok = true;
    // 190 more sends at 40 ms steps; any allocation on this thread during them shows up in
    // g_allocations.
    for (int i = 10; i < 200 && ok; ++i) {
        m.m_absoluteTime = uint64_t(i) * 40;
        m.m_streamId = s->StreamId();
        ok = s->RtmpSendObject(&m);
    }
    g_countAllocations = false;
    EXPECT_TRUE(ok);
    EXPECT_EQ(g_allocations, 0);
    EXPECT_TRUE(s->FlushSendBuffer());
    // The counter itself is live.
    g_countAllocations = true;
    // One new int must count exactly 1, which shows that the counter was working while the sends
    // counted 0.
    int *volatile probe = new int(1);
    delete probe;
    g_countAllocations = false;
    EXPECT_EQ(g_allocations, 1);
}

// ---- the player side ----

namespace {

// The messages the ingest logged from the client, after the first skip of them.
std::vector<QJsonObject> ClientMessages(const TestPeerProcess &peer)
{
    std::vector<QJsonObject> out;
    // Only entries with a "type" are messages from the client; the others are events such as the
    // handshake records.
    for (const QJsonObject &o : IngestLog(peer))
        if (o.contains("type"))
            out.push_back(o);
    return out;
}

// Waits (bounded) until the ingest logged more than count client messages.
std::vector<QJsonObject> NewMessages(const TestPeerProcess &peer, size_t count, size_t atLeast = 1)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<QJsonObject> all = ClientMessages(peer);
    // Waits up to 5 s until at least atLeast entries follow the first count, then returns just
    // those; min keeps the start inside the list when fewer arrived.
    while (all.size() < count + atLeast && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        all = ClientMessages(peer);
    }
    return std::vector<QJsonObject>(all.begin() + long(std::min(count, all.size())), all.end());
}

// Connects as a player; on success also waits until the ingest logged the
// window-size echo, so that the requests after it are counted apart.
bool PlayerConnect(RtmpStream &s, RtmpArrayPacket &answers, const TestPeerProcess &peer, bool withoutPlayer = false)
{
    const std::string tcUrl = "rtmp://127.0.0.1:" + std::to_string(peer.port()) + "/live";
    // The player connect passes its own flashVer and numeric capabilities; withoutPlayer leaves
    // out the trailing player arguments.
    if (!s.RtmpConnectPlayer(answers, "live", "LNX 9,0,124,2", "", tcUrl, false, 15, 3191, 252, 1, "", false,
                             withoutPlayer))
        return false;
    // Waiting for the window-size echo (type 5) makes sure the connect's own replies are already
    // logged, so later counts start after them.
    return !WaitForLogged(peer, [](const QJsonObject &o) { return o["type"] == 5; }).isEmpty();
}

bool HasCommand(const RtmpArrayPacket &answers, const char *name)
{
    // Finds a command by its first value, the name, among the answers gathered so far.
    for (RtmpPacketObject *m : answers.m_packets)
        if (m->m_kind == RtmpPacketObject::kObjects) {
            const auto &v = static_cast<RtmpPacketObjectObjects *>(m)->m_values.m_values;
            if (!v.empty() && v[0]->m_type == FlashField::kString &&
                static_cast<FlashFieldString *>(v[0])->m_value == name)
                return true;
        }
    return false;
}

} // namespace

TEST(RtmpStreamPlayerTest, ConnectSendsPlayerArgumentsFromTheSettings)
{
    struct Case {
        const char *name;
        bool withoutPlayer;
        const char *viewerId, *devKey;
    } cases[] = {
        {"player arguments from the settings", false, "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", "dev-key-of-the-test"},
        {"player arguments with empty settings", false, "", ""},
        {"without player arguments", true, "unused", "unused"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PrivateSettings settings;
        // The viewer id and dev key are read from the settings into the player arguments; empty
        // settings give empty strings.
        settings.store().GetGlobal()->Set(settings::gkey::rtmp_player_viewer_id, QString::fromLatin1(c.viewerId));
        settings.store().GetGlobal()->Set(settings::gkey::rtmp_player_dev_key, QString::fromLatin1(c.devKey));
        auto peer = Ingest({"ping"});
        ASSERT_TRUE(peer);
        auto s = Handshaken(peer->port());
        RtmpArrayPacket answers;
        ASSERT_TRUE(PlayerConnect(*s, answers, *peer, c.withoutPlayer));
        EXPECT_EQ(s->State(), 4);
        EXPECT_FALSE(answers.m_packets.empty());
        const QJsonObject connect = Command(*peer, "connect");
        EXPECT_EQ(connect.value("csid").toInt(), 3);
        const QJsonArray v = connect.value("values").toArray();
        EXPECT_EQ(PropertyNames(v.at(2)), (QStringList{"app", "flashVer", "tcUrl", "fpad", "capabilities",
                                                       "audioCodecs", "videoCodecs", "videoFunction",
                                                       "objectEncoding"}));
        EXPECT_EQ(Property(v.at(2), "objectEncoding").toDouble(), 0.0);
        if (c.withoutPlayer) {
            // Without player arguments connect holds only name, transaction and object; with them
            // 9 values, ending in an object with viewerId, devKey and embedUrl.
            EXPECT_EQ(v.size(), 3);
        } else {
            ASSERT_EQ(v.size(), 9);
            EXPECT_EQ(v.at(3).toString(), "player");
            EXPECT_TRUE(v.at(4).isNull());
            EXPECT_EQ(v.at(5).toString(), "instance383");
            EXPECT_EQ(v.at(6).toString(), "");
            EXPECT_TRUE(v.at(7).isNull());
            EXPECT_EQ(PropertyNames(v.at(8)), (QStringList{"viewerId", "devKey", "embedUrl"}));
            EXPECT_EQ(Property(v.at(8), "viewerId").toString(), c.viewerId);
            EXPECT_EQ(Property(v.at(8), "devKey").toString(), c.devKey);
        }
        // The receive loop echoed the window size and answered the ping
        // request, and nothing else of the server's control messages.
        const QJsonObject pong = WaitForLogged(*peer, [](const QJsonObject &o) { return o["type"] == 4; });
        EXPECT_EQ(pong.value("event_type").toInt(), 7);
        EXPECT_EQ(pong.value("event_data").toDouble(), double(0x0A0B0C0D));
        const QJsonObject window = WaitForLogged(*peer, [](const QJsonObject &o) { return o["type"] == 5; });
        EXPECT_EQ(window.value("window").toInt(), 2500000);
        int userControl = 0, peerBandwidth = 0;
        for (const QJsonObject &o : ClientMessages(*peer)) {
            userControl += o["type"] == 4;
            peerBandwidth += o["type"] == 6;
        }
        EXPECT_EQ(userControl, 1) << "the stream-begin event is not answered";
        EXPECT_EQ(peerBandwidth, 0);
    }
}

TEST(RtmpStreamPlayerTest, RequestsReachTheServerAsSpecifiedMessages)
{
    PrivateSettings settings;
    auto peer = Ingest();
    ASSERT_TRUE(peer);
    auto s = Handshaken(peer->port());
    RtmpArrayPacket answers;
    ASSERT_TRUE(PlayerConnect(*s, answers, *peer, true));
    const std::string id(36, 'a');
    std::string padding;
    // 4000 × "C->S" makes the 16000-character string recData must carry.
    for (int i = 0; i < 4000; ++i)
        padding += "C->S";
    struct Sent {
        int type, csid, fmt, ts, sid;
        QJsonArray values; // the leading values to compare
        int amf3Zero;      // -1 not an AMF3 command
    };
    struct Case {
        const char *name;
        std::function<bool()> call;
        std::vector<Sent> sent;
    } cases[] = {
        {"createStream with the transaction id", [&] { return s->RtmpCreateStreamPlayer(7); },
         {{20, 3, 0, 0, 0, {"createStream", 7, QJsonValue()}, -1}}},
        {"createStream as AMF3 command", [&] { return s->RtmpCreateStreamPlay(); },
         {{17, 3, 0, 1123, 0, {"createStream", 2, QJsonValue()}, 1}}},
        {"receiveAudio", [&] { return s->RtmpReceiveAudio(); },
         {{17, 8, 0, 1018, 1, {"receiveAudio", 0, QJsonValue(), true}, 1}}},
        {"play with receiveAudio", [&] { return s->RtmpReceiveAudioPlayer(answers, "camera7", true); },
         {{17, 8, 0, 1, 1, {"play", 0, QJsonValue(), "camera7"}, 1},
          {17, 8, 1, 1, 1, {"receiveAudio", 0, QJsonValue(), true}, 1}}},
        {"play alone", [&] { return s->RtmpReceiveAudioPlayer(answers, "camera8", false); },
         {{17, 8, 0, 1, 1, {"play", 0, QJsonValue(), "camera8"}, 0}}},
        // Nine letters make the same length as the echo request after it.
        {"getCluster3", [&] { return s->RtmpGetClusterPlayer(answers, "clusterAB"); },
         {{20, 3, 0, 182, 0, {"getCluster3", 3, QJsonValue(), "clusterAB"}, -1}}},
        {"echoData on the previous header", [&] { return s->RtmpGetEchoDataPlayer(answers); },
         {{20, 3, 2, 189, 0, {"echoData", 12, QJsonValue(), 0}, -1}}},
        {"recData", [&] { return s->RtmpGetRecDataPlayer(answers); },
         {{20, 3, 1, 3, 0, {"recData", 13, QJsonValue(), 0, QString::fromStdString(padding)}, -1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = ClientMessages(*peer).size();
        EXPECT_TRUE(c.call());
        const auto got = NewMessages(*peer, before, c.sent.size());
        ASSERT_EQ(got.size(), c.sent.size()) << QJsonDocument(got.back()).toJson().toStdString();
        for (size_t i = 0; i < got.size(); ++i) {
            const Sent &w = c.sent[i];
            const QJsonObject &o = got[i];
            EXPECT_EQ(o["type"].toInt(), w.type) << i;
            EXPECT_EQ(o["csid"].toInt(), w.csid) << i;
            EXPECT_EQ(o["fmt"].toInt(), w.fmt) << i;
            EXPECT_EQ(o["ts"].toInt(), w.ts) << i;
            EXPECT_EQ(o["sid"].toInt(), w.sid) << i;
            const QJsonArray values = o["values"].toArray();
            for (int k = 0; k < w.values.size(); ++k)
                EXPECT_EQ(values.at(k), w.values.at(k)) << i << " value " << k;
            if (w.amf3Zero >= 0) {
                EXPECT_EQ(o["amf3_zero"].toBool(), w.amf3Zero == 1) << i;
            }
        }
    }
    // The echo request's fifteen zero bytes follow its three values.
    const QJsonObject echo = Command(*peer, "echoData");
    // Three values plus fifteen zero bytes make an echo body of 36 bytes.
    EXPECT_EQ(echo["len"].toInt(), 36);

    struct So {
        std::string id;
        int ts;
        QString name;
    } objects[] = {{"", 325, "soLive"}, {id, 194, QString::fromStdString("soLiveTrack" + id)}};
    for (const So &o : objects) {
        SCOPED_TRACE(o.name.toStdString());
        const size_t before = ClientMessages(*peer).size();
        EXPECT_TRUE(s->RtmpGetSoLivePlayer(answers, o.id));
        const auto got = NewMessages(*peer, before);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0]["type"].toInt(), 19);
        EXPECT_EQ(got[0]["fmt"].toInt(), 1);
        EXPECT_EQ(got[0]["csid"].toInt(), 3);
        EXPECT_EQ(got[0]["ts"].toInt(), o.ts);
        EXPECT_EQ(got[0]["so_name"].toString(), o.name);
        EXPECT_EQ(got[0]["so_name_length"].toInt(), o.name.size());
        bool sharedObject = false;
        for (RtmpPacketObject *m : answers.m_packets)
            sharedObject = sharedObject || m->m_typeId == 19;
        EXPECT_TRUE(sharedObject);
    }
}

TEST(RtmpStreamPlayerTest, SharedObjectIdOfAnotherLengthIsRefused)
{
    TestLogCapture log;
    auto peer = Ingest();
    ASSERT_TRUE(peer);
    auto s = Handshaken(peer->port());
    RtmpArrayPacket answers;
    ASSERT_TRUE(PlayerConnect(*s, answers, *peer, true));
    const size_t before = ClientMessages(*peer).size();
    // Only a 36-character id, or an empty one, is accepted; lengths 35, 37 and 1 are refused
    // before anything is sent, each with one log line.
    for (size_t length : {35u, 37u, 1u}) {
        SCOPED_TRACE(length);
        EXPECT_FALSE(s->RtmpGetSoLivePlayer(answers, std::string(length, 'x')));
    }
    // Waiting 200 ms lets a malformed message reach the log if one was sent, so an unchanged count
    // means none was.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(ClientMessages(*peer).size(), before) << "nothing malformed went out";
    DebugLogFlush();
    EXPECT_EQ(log.count("RtmpStream::RtmpGetSoLivePlayer refused an id of"), 3);
}

TEST(RtmpStreamPlayerTest, AnyMessageEndsTheWaitWhenNoTypeIsWanted)
{
    // The connect answer comes in two writes: the first pass brings only
    // the control messages at its head, and that is enough.
    auto peer = Ingest({"split"});
    ASSERT_TRUE(peer);
    auto s = Handshaken(peer->port());
    RtmpArrayPacket answers;
    ASSERT_TRUE(PlayerConnect(*s, answers, *peer, true));
    ASSERT_FALSE(answers.m_packets.empty());
    // The first pass returns after the control messages at the head of the split answer, so the
    // first packet is type 5 and "_result" is still missing.
    EXPECT_EQ(answers.m_packets[0]->m_typeId, 5);
    EXPECT_FALSE(HasCommand(answers, "_result"));
    // The rest arrives with the next receive.
    ASSERT_TRUE(s->RtmpGetAudioVideoFrame(answers));
    EXPECT_TRUE(HasCommand(answers, "_result"));
}

TEST(RtmpStreamPlayerTest, WaitForATypeThatNeverComesIsBounded)
{
    TestLogCapture log;
    auto peer = Ingest({"mute=so"});
    ASSERT_TRUE(peer);
    auto s = Handshaken(peer->port());
    RtmpArrayPacket answers;
    ASSERT_TRUE(PlayerConnect(*s, answers, *peer, true));
    // With shared objects muted, the wait for type 19 gives up within its bound and logs the
    // failure.
    EXPECT_FALSE(s->RtmpGetSoLivePlayer(answers, ""));
    DebugLogFlush();
    EXPECT_TRUE(log.contains("RtmpStream: Receive RtmpReciveFrames wait (type: 19) fail in"));
}

TEST(RtmpStreamPlayerTest, StatesAndFailedTransport)
{
    TestLogCapture log;
    auto peer = Ingest();
    ASSERT_TRUE(peer);
    auto s = Handshaken(peer->port());
    RtmpArrayPacket answers;
    // closePlayStream is refused both before connect and after it, since no play or publish has
    // started.
    EXPECT_FALSE(s->RtmpClosePlayStream());
    ASSERT_TRUE(PlayerConnect(*s, answers, *peer, true));
    // A second connect fails because the session is in state 4, no longer in the handshake state.
    EXPECT_FALSE(PlayerConnect(*s, answers, *peer, true)) << "connect needs the handshake state";
    EXPECT_FALSE(s->RtmpClosePlayStream());
    DebugLogFlush();
    EXPECT_TRUE(log.contains("RtmpStream: CONNECTING error(Use handshake first)"));
    EXPECT_TRUE(log.contains("RtmpStream: CloseStream (Use Play first)"));

    // A broken connection ends the receive loop at once, and every request
    // after it is skipped.
    ::shutdown(s->GetSocket(), SHUT_RDWR);
    // After the shutdown the receive loop fails at once; every request after it logs its own skip
    // line, checked by substring.
    EXPECT_FALSE(s->RtmpGetAudioVideoFrame(answers));
    struct Case {
        const char *name;
        std::function<bool()> call;
        const char *line;
    } cases[] = {
        {"frames", [&] { return s->RtmpGetAudioVideoFrame(answers); }, "RtmpStream::RtmpGetAudioVideoFrame Skip (Fail)"},
        {"receive loop", [&] { return s->RtmpReciveFrames(answers, true, true, -1); },
         "RtmpStream:: RtmpGetAudioVideoFrames Skip (Fail)"},
        {"shared object", [&] { return s->RtmpGetSoLivePlayer(answers, ""); }, "RtmpStream::RtmpGetSoLivePlayer Skip (Fail)"},
        {"echo", [&] { return s->RtmpGetEchoDataPlayer(answers); }, "RtmpStream::RtmpGetSoLivePlayer Skip (Fail)"},
        {"bandwidth", [&] { return s->RtmpGetRecDataPlayer(answers); }, "RtmpStream::RtmpGetSoLivePlayer Skip (Fail)"},
        {"create", [&] { return s->RtmpCreateStreamPlayer(2); }, "Skip (Fail)"},
        {"audio", [&] { return s->RtmpReceiveAudio(); }, "Skip (Fail)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture inner;
        EXPECT_FALSE(c.call());
        DebugLogFlush();
        EXPECT_TRUE(inner.contains(c.line));
    }
}

TEST(RtmpStreamPlayerTest, ClosePlayStreamAfterPublishing)
{
    auto peer = Ingest();
    ASSERT_TRUE(peer);
    auto s = Connected(peer->port());
    ASSERT_TRUE(s->RtmpCreateStream(2));
    ASSERT_TRUE(s->RtmpPublish("stream-x"));
    ASSERT_EQ(s->State(), 6);
    // Closing after a publish sends closeStream on chunk stream 4 with a format 1 header and
    // returns the state from 6 to 5.
    EXPECT_TRUE(s->RtmpClosePlayStream());
    EXPECT_EQ(s->State(), 5);
    const QJsonObject close = Command(*peer, "closeStream");
    EXPECT_EQ(close["csid"].toInt(), 4);
    EXPECT_EQ(close["fmt"].toInt(), 1);
}
