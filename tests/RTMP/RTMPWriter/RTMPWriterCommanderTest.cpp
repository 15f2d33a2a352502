// The RTMP writer against the fake ingest on the fixed ports 1935 and 80
// (127.0.0.1 is the primary point, 127.0.0.2 the backup), inside the
// private network namespace this program runs in, with its entry points
// named by the loopback fake of the web service. ffprobe and our own FLV
// reader read back what was published.

#include "RTMP/RTMPWriterCommander.h"

#include "Control/AudioFrame.h"
#include "Control/Packet.h"
#include "Control/VideoFrame.h"
#include "Control/ThreadWrapperCommander.h"
#include "Control/commands/ChainCommands.h"
#include "Control/commands/ConnectionCommands.h"
#include "Control/commands/StatsCommands.h"
#include "settings/SecretMask.h"
#include "settings/SecretStore.h"
#include "settings/SettingsObject.h"
#include "support/CountThreadAllocations.h"
#include "support/DeadResolver.h"
#include "support/EncodedStreamSupport.h"
#include "support/LogCapture.h"
#include "support/LoopbackBroadcast.h"
#include "support/NodeTestSupport.h"
#include "support/PrivateSettings.h"
#include "support/RtmpTestPeers.h"
#include "support/WebServiceFake.h"
#include "web/APIModule.h"
#include "web/HttpHandler.h"
#include "QuillonTestPaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <poll.h>
#include <cstring>
#include <thread>
#include <memory>
#include <vector>

namespace {

const QString kSource = QuillonTestSourceDir();
const QString kStream = QStringLiteral("stream-key-7f3a9b2c");
const QString kBackupStream = QStringLiteral("backup-key-41d0e6aa");
const QString kUser = QStringLiteral("quilluser");
const QString kPassword = QStringLiteral("s3cret-pw");
const QString kAllRungs = QStringLiteral("127.0.0.1:1935,127.0.0.2:1935,127.0.0.1:80,127.0.0.2:80");

bool InPrivateNetwork()
{
    return qEnvironmentVariable("QUILLON_PRIVATE_NET") == QLatin1String("1");
}

// One connection the ingest saw: "1:1935" (primary, port) or "2:80h" (backup,
// port 80, HTTP tunnel).
QString RungOf(const QJsonObject &o)
{
    const QString point = o.value("addr").toString() == QLatin1String("127.0.0.1") ? "1" : "2";
    return point + ':' + QString::number(o.value("port").toInt()) + (o.value("kind").toString() == "http" ? "h" : "");
}

class Ingest
{
public:
    // refused: listeners (from kAllRungs) that close every connection.
    explicit Ingest(const QString &refused = QString(), const QStringList &more = {})
    {
        QStringList args{QStringLiteral("{portfile}"), QStringLiteral("listen=") + kAllRungs,
                         QStringLiteral("login=") + kPassword};
        if (!refused.isEmpty())
            args << QStringLiteral("refuse=") + refused;
        args << more;
        m_peer = StartPythonPeer(kSource, QStringLiteral("rtmp_ingest.py"), args);
    }
    bool running() const { return m_peer && m_peer->port() != 0; }
    QString flv() const { return m_peer->dir() + QStringLiteral("/out.flv"); }
    // What the n-th published connection (from 1) received.
    QString flv(int connection) const { return m_peer->dir() + QStringLiteral("/conn%1.flv").arg(connection); }
    // Drops (or stalls, until resumed) the connection at its next media message.
    void command(const char *what) const { QFile(m_peer->dir() + '/' + what).open(QIODevice::WriteOnly); }
    void resume() const { QFile::remove(m_peer->dir() + QStringLiteral("/stall")); }
    bool saw(const char *event) const
    {
        for (const QJsonObject &o : log())
            if (o.value("event").toString() == QLatin1String(event))
                return true;
        return false;
    }

    std::vector<QJsonObject> log() const { return IngestLog(*m_peer); }
    QStringList rungs() const
    {
        QStringList out;
        for (const QJsonObject &o : log())
            if (o.value("event").toString() == QLatin1String("accepted"))
                out << RungOf(o);
        return out;
    }
    // The values of the first command or data message named name.
    QJsonArray message(const QString &name) const
    {
        for (const QJsonObject &o : log()) {
            const QJsonArray v = o.value("values").toArray();
            if (!v.isEmpty() && v.at(0).toString() == name)
                return v;
        }
        return {};
    }
    bool waitClosed() const
    {
        return WaitFor([this] {
            for (const QJsonObject &o : log())
                if (o.value("event").toString() == QLatin1String("closed"))
                    return true;
            return false;
        });
    }

private:
    std::unique_ptr<TestPeerProcess> m_peer;
};

QJsonValue Prop(const QJsonValue &object, const QString &name)
{
    for (const QJsonValue &p : object.toObject().value("_props").toArray())
        if (p.toArray().at(0).toString() == name)
            return p.toArray().at(1);
    return {};
}

Packet *VideoPacket(const std::vector<uint8_t> &bytes, double time, bool key)
{
    return NewEncodedVideo(bytes.data(), bytes.size(), time, key);
}

Packet *AudioPacket(const std::vector<uint8_t> &bytes, double time, AudioFrame::Format codec, int rate = 44100,
                    int channels = 2)
{
    return NewEncodedAudio(bytes.data(), bytes.size(), time, codec, rate, channels);
}

class RTMPWriterCommanderTest : public webfake::ServiceTest
{
protected:
    // The ladder's only rung: the HTTP tunnel, with a TCP time-out that
    // never ends a wait before the test does.
    void OnlyTheTunnel()
    {
        auto global = m_settings->GetGlobal();
        global->Set(settings::gkey::rtmp_ignore_1935, true);
        global->Set(settings::gkey::rtmp_ignore_80, true);
        global->Set(settings::gkey::rtmp_ignore_http, false);
        global->Set(settings::gkey::tcp_time_out, 60000);
    }
    void SetUp() override
    {
        if (!InPrivateNetwork())
            GTEST_SKIP() << "no private network namespace for the ports 1935 and 80";
        webfake::ServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_dir.isValid());
        settings::SecretStore::Instance().UseFileStore(m_dir.path() + "/private");
        m_private = std::make_unique<PrivateSettings>();
        m_settings = &m_private->store();
        m_settings->SetCurrentSettingsLevel(settings::SETTINGS_LEVEL_NORMAL);
        auto global = m_settings->GetGlobal();
        for (const auto *key : {&settings::gkey::ApiServer, &settings::gkey::OAuthServer})
            global->Set(*key, s_service->base());
        global->Set(settings::gkey::device_rate, false);
        global->Set(settings::gkey::tcp_time_out, 3000);
        GoLive();
    }
    void TearDown() override
    {
        if (m_settings) {
            APIModule::getInstance()->SetCurrentBroadcast(nullptr);
            HttpHandler::StopWorkers();
            SetSettingsObject(nullptr);
        }
    }

    // The service's broadcast names the primary point on 127.0.0.1 and the
    // backup on 127.0.0.2, for the normal level, with the publishing login.
    void GoLive() { GoLiveOnLoopback(*s_service, kUser, kPassword, kStream, kBackupStream); }

    // A writer of the normal level wired to the sink (m_sink unless named)
    // on both pins.
    std::unique_ptr<RTMPWriterCommander> NewWriter(bool useEntryPoints = true, RecordingSink *sink = nullptr)
    {
        auto w = std::make_unique<RTMPWriterCommander>(nullptr, "RTMPWriterCommander");
        w->ConnectTo(sink ? *sink : m_sink, 0, 0);
        w->ConnectTo(sink ? *sink : m_sink, 1, 1);
        SetProfileLevelTypeCmd level(settings::SETTINGS_LEVEL_NORMAL);
        RtmpWriterUseAkamaiCmd use(useEntryPoints);
        SetHarvolyChannelCmd channel(QStringLiteral("chan"), QStringLiteral("20260101-000000"), 0x1234);
        for (Command *c : std::initializer_list<Command *>{&level, &use, &channel})
            w->execCommand(c);
        return w;
    }
    static void Start(RTMPWriterCommander &w) { w.ReceiveCommandPacketTarget(new CommandPacket(2), 0); }
    static void Stop(RTMPWriterCommander &w) { w.ReceiveCommandPacketTarget(new CommandPacket(3), 0); }

    QTemporaryDir m_dir;
    std::unique_ptr<PrivateSettings> m_private;
    settings::HarvolySettings *m_settings = nullptr;
    RecordingRoot m_root;
    RecordingSink m_sink;
};

// ---- publishing, read back ----

TEST_F(RTMPWriterCommanderTest, PublishedStreamIsWhatFfprobeReads)
{
    const QString source = m_dir.filePath("source.flv");
    ASSERT_TRUE(MakeH264AacFlv(source, 3.0, QStringLiteral("640x360"), 24));
    const EncodedFlv input = CutEncodedFlv(source);
    ASSERT_GE(input.record.size(), 4u);
    ASSERT_GT(input.media.size(), 100u);

    struct Case {
        const char *name;
        bool recordBeforeStart; // the decoder record came before the connection
        int width;              // the level's widget_width
        int profile, level;     // metadata; -1: bytes 1 and 3 of the record
        int metaWidth, metaHeight; // the size the encoder makes of the stored one
    } cases[] = {
        {"record known at connect", true, 640, -1, -1, 640, 360},
        {"record after connect: the preset's", false, 640, 77, 30, 640, 360},
        {"wide picture: level 51", false, 1920, 77, 51, 1920, 360},
        // Regression: the metadata repeated the stored size, not the encoded one.
        {"width not a multiple of 4", true, 638, -1, -1, 640, 362},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Ingest ingest;
        ASSERT_TRUE(ingest.running());
        m_settings->GetGeneralLevel(settings::SETTINGS_LEVEL_NORMAL)->Widget_width(c.width);
        TestLogCapture log;
        auto writer = NewWriter();
        InitRTMPWriterCmd record(input.record.data(), int32_t(input.record.size()), settings::SETTINGS_LEVEL_NORMAL);
        GetServerIpCmd ipBefore(42);
        writer->execCommand(&ipBefore);
        EXPECT_EQ(ipBefore.m_ip, 42) << "no answer while not connected";
        if (c.recordBeforeStart)
            writer->execCommand(&record);
        Start(*writer);
        ASSERT_TRUE(writer->isConnected());
        if (!c.recordBeforeStart)
            writer->execCommand(&record);
        const size_t before = m_sink.size();
        for (const FlvTag &t : input.media)
            writer->ReceivePacket(NewEncodedFromTag(t.type, t.body, t.timestamp, 0.6), t.type == 9 ? 0 : 1);
        EXPECT_EQ(m_sink.size() - before, input.media.size()) << "every packet goes on";

        GetServerIpCmd ip;
        GetPingTimeCmd ping(-1);
        RequestRtmpBitrateCmd bitrate(5.0);
        RequestStreamStartTime started;
        for (Command *q : std::initializer_list<Command *>{&ip, &ping, &bitrate, &started})
            writer->execCommand(q);
        EXPECT_EQ(ip.m_ip, int(0x0100007F)) << "127.0.0.1 as the socket holds it";
        EXPECT_GE(ping.m_ping, 0);
        EXPECT_GE(bitrate.m_bitrate, 5.0);
        EXPECT_GT(started.m_time, 0.0);
        Stop(*writer);
        ASSERT_TRUE(ingest.waitClosed());

        EXPECT_EQ(ingest.rungs(), QStringList{"1:1935"});
        const QJsonArray connect = ingest.message("connect");
        EXPECT_EQ(Prop(connect.at(2), "app").toString(), "live");
        EXPECT_EQ(Prop(connect.at(2), "tcUrl").toString(), "rtmp://127.0.0.1/live");
        EXPECT_EQ(Prop(connect.at(2), "flashVer").toString(), "FMS/3,5,4,1003");
        EXPECT_EQ(Prop(connect.at(2), "swfUrl").toString(), "Quillon");
        EXPECT_EQ(ingest.message("FCPublish").at(3).toString(), kStream);
        EXPECT_EQ(ingest.message("publish").at(3).toString(), kStream);
        bool loggedIn = false;
        for (const QJsonObject &o : ingest.log())
            loggedIn |= o.value("event").toString() == "login" && o.value("ok").toBool();
        EXPECT_TRUE(loggedIn) << "the point's user and password answered the challenge";

        const QJsonValue meta = ingest.message("@setDataFrame").at(2);
        const int profile = c.profile < 0 ? input.record[1] : c.profile;
        const int level = c.level < 0 ? input.record[3] : c.level;
        const struct {
            const char *key;
            QJsonValue value;
        } fields[] = {{"audiocodecid", "mp4a"},      {"audiosamplerate", 44100},   {"audiochannels", 2},
                      {"audiodatarate", 96},         {"audiodevice", "Quillon Audio"}, {"videocodecid", "avc1"},
                      {"avcprofile", profile},       {"avclevel", level},          {"width", c.metaWidth},
                      {"height", c.metaHeight},               {"videodatarate", 700},       {"framerate", 24},
                      {"videokeyframe_frequency", 2}, {"author", "7"},             {"copyright", "Quillon 1.0.25"},
                      {"videodevice", "Quillon Video"}};
        for (const auto &f : fields)
            EXPECT_EQ(Prop(meta, f.key), f.value) << f.key;

        // Sequence headers first, at the first frame's time; times from 0.
        const std::vector<FlvTag> got = ReadFlvTags(ingest.flv());
        std::vector<const FlvTag *> video, audio;
        for (const FlvTag &t : got)
            if (t.type != 18)
                (t.type == 9 ? video : audio).push_back(&t);
        ASSERT_GE(video.size(), 2u);
        ASSERT_GE(audio.size(), 2u);
        EXPECT_EQ(std::vector<uint8_t>(video[0]->body.begin(), video[0]->body.begin() + 5),
                  std::vector<uint8_t>({0x17, 0, 0, 0, 0}));
        EXPECT_EQ(std::vector<uint8_t>(video[0]->body.begin() + 5, video[0]->body.end()), input.record);
        EXPECT_EQ(video[0]->timestamp, video[1]->timestamp);
        EXPECT_EQ(std::vector<uint8_t>(audio[0]->body.begin(), audio[0]->body.begin() + 2),
                  std::vector<uint8_t>({0xAF, 0x00}));
        EXPECT_EQ(got.front().type, 18) << "metadata before the media";
        // Every frame as it came, at its creation time truncated.
        std::vector<const FlvTag *> frames;
        for (const FlvTag &t : got)
            if (t.type != 18 && t.body[1] != 0)
                frames.push_back(&t);
        ASSERT_EQ(frames.size(), input.media.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i]->timestamp, input.media[i].timestamp) << i;
            EXPECT_EQ(frames[i]->body, input.media[i].body) << i;
        }

        const QJsonObject probe = QJsonDocument::fromJson(
            RunForOutput("ffprobe", {"-v", "error", "-show_streams", "-of", "json", ingest.flv()}).toUtf8()).object();
        QJsonObject v, a;
        for (const QJsonValue &s : probe.value("streams").toArray())
            (s.toObject().value("codec_type").toString() == "video" ? v : a) = s.toObject();
        EXPECT_EQ(v.value("codec_name").toString(), "h264");
        EXPECT_EQ(v.value("width").toInt(), 640);
        EXPECT_EQ(v.value("height").toInt(), 360);
        EXPECT_EQ(v.value("r_frame_rate").toString(), "24/1");
        EXPECT_EQ(a.value("codec_name").toString(), "aac");
        EXPECT_EQ(a.value("sample_rate").toString(), "44100");
        EXPECT_EQ(a.value("channels").toInt(), 2);

        for (const QString &secret : {kPassword, kUser, kStream, kBackupStream})
            EXPECT_EQ(log.count(secret), 0) << "logged: " << secret.toStdString();
        EXPECT_TRUE(log.contains("RTMPWriterCommander::Connect successful"));
    }
    EXPECT_TRUE(m_root.PostedErrorCodes().empty());
}

// ---- the ladder ----

TEST_F(RTMPWriterCommanderTest, LadderTriesTheRungsNotIgnoredOrSkipped)
{
    const QString all = kAllRungs;
    QStringList eleven;
    for (int pass = 1; pass <= 11; ++pass)
        eleven << (pass == 1 || pass == 11 ? "1:1935 2:1935 1:80 2:80" : "1:1935 2:1935");
    struct Case {
        const char *name;
        bool ignore1935, ignore80, ignoreHttp;
        const char *onlyUsePoint;
        QString refused;
        int passes;
        QString rungs; // every connection the ingest saw, in order
        bool connected;
    } cases[] = {
        {"defaults, all refused: 1935 and 80, no tunnel", false, false, true, "", all, 1, "1:1935 2:1935 1:80 2:80",
         false},
        {"second pass: 1935 only", false, false, true, "", all, 2, "1:1935 2:1935 1:80 2:80 1:1935 2:1935", false},
        {"eleventh pass: all again", false, false, true, "", all, 11, eleven.join(' '), false},
        {"tunnel allowed", false, false, false, "", all, 1, "1:1935 2:1935 1:80 2:80 1:80h 2:80h", false},
        {"everything ignored", true, true, true, "", all, 1, "", false},
        {"1935 ignored, 80 primary publishes", true, false, true, "", "", 1, "1:80", true},
        {"primary refused, backup publishes", false, false, true, "", "127.0.0.1:1935", 1, "1:1935 2:1935", true},
        {"only the backup point", false, false, true, "backup", all, 1, "2:1935 2:1935 2:80 2:80", false},
        {"only the primary point", false, false, true, "primary", all, 1, "1:1935 1:1935 1:80 1:80", false},
        {"ports 80 ignored", false, true, true, "", all, 1, "1:1935 2:1935", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Ingest ingest(c.refused);
        ASSERT_TRUE(ingest.running());
        auto global = m_settings->GetGlobal();
        global->Set(settings::gkey::rtmp_ignore_1935, c.ignore1935);
        global->Set(settings::gkey::rtmp_ignore_80, c.ignore80);
        global->Set(settings::gkey::rtmp_ignore_http, c.ignoreHttp);
        global->Set(settings::gkey::only_use_point, QString::fromLatin1(c.onlyUsePoint));
        const size_t errorsBefore = m_root.PostedErrorCodes().size();
        TestLogCapture log;
        auto writer = NewWriter();
        Start(*writer);
        for (int pass = 2; pass <= c.passes; ++pass)
            EXPECT_FALSE(writer->ConnectTry());
        EXPECT_EQ(writer->isConnected(), c.connected);
        EXPECT_EQ(writer->attemptCount(), c.passes);
        int skipped = 0; // passes whose counter was not a multiple of 10
        for (int counter = 0; counter < c.passes; ++counter)
            skipped += counter % 10 != 0;
        EXPECT_EQ(log.count("RTMPWriterCommander: RTMP HTTP reconnection skipped"), skipped);
        Stop(*writer);
        QStringList want = c.rungs.split(' ', Qt::SkipEmptyParts);
        EXPECT_TRUE(WaitFor([&] { return ingest.rungs().size() >= want.size(); }, 5000));
        EXPECT_EQ(ingest.rungs(), want);
        const std::vector<int> codes = m_root.PostedErrorCodes();
        EXPECT_EQ(codes.size() - errorsBefore, c.connected ? 0u : 1u);
        if (!c.connected) {
            EXPECT_EQ(codes.back(), 1);
        }
    }
}

// Regression: a publish the ingest refused (NetStream.Publish.BadName) was
// taken for a start. A refusing rung is a failed one: the ladder goes on,
// and when every rung refuses the start ends with code 1, not live.
TEST_F(RTMPWriterCommanderTest, RefusedPublishIsAFailedRung)
{
    struct Case {
        const char *name;
        QString refusing; // listeners that refuse the publish; empty: all
        QString rungs;
        bool connected;
    } cases[] = {
        {"primary refuses, backup publishes", "127.0.0.1:1935", "1:1935 2:1935", true},
        {"every point refuses", "", "1:1935 2:1935 1:80 2:80", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Ingest ingest(QString(), {c.refusing.isEmpty() ? QStringLiteral("badname") : "badname=" + c.refusing});
        ASSERT_TRUE(ingest.running());
        const size_t errorsBefore = m_root.PostedErrorCodes().size();
        TestLogCapture log;
        auto writer = NewWriter();
        Start(*writer);
        EXPECT_EQ(writer->isConnected(), c.connected);
        Stop(*writer);
        const QStringList want = c.rungs.split(' ');
        EXPECT_TRUE(WaitFor([&] { return ingest.rungs().size() >= want.size(); }, 5000));
        EXPECT_EQ(ingest.rungs(), want);
        EXPECT_EQ(log.count("RtmpPublish fail"), int(want.size()) - (c.connected ? 1 : 0));
        const std::vector<int> codes = m_root.PostedErrorCodes();
        ASSERT_EQ(codes.size() - errorsBefore, c.connected ? 0u : 1u);
        if (!c.connected) {
            EXPECT_EQ(codes.back(), 1);
        }
    }
}

TEST_F(RTMPWriterCommanderTest, UnknownTransportFailsWithoutTouchingTheNetwork)
{
    Ingest ingest;
    ASSERT_TRUE(ingest.running());
    auto writer = NewWriter();
    EXPECT_FALSE(writer->Connect("rtmp://127.0.0.1/live", kStream, 1935, 2, "", "", ""));
    EXPECT_TRUE(writer->Connect("rtmp://127.0.0.1/live", kStream, 1935, 0, "AKAMAI", kUser, kPassword));
    writer->Disconnect();
    EXPECT_TRUE(WaitFor([&] { return !ingest.rungs().isEmpty(); }));
    EXPECT_EQ(ingest.rungs(), QStringList{"1:1935"}) << "only the TCP attempt reached the ingest";
}

TEST_F(RTMPWriterCommanderTest, StartWaitsOnlyWithinEightSecondsOfAStop)
{
    auto writer = NewWriter(false);
    Start(*writer);
    Stop(*writer);
    Start(*writer);
    Stop(*writer);
    QStringList waits;
    for (const QString &t : m_root.ProgressTexts())
        if (t.startsWith("Waiting to publish stream "))
            waits << t;
    ASSERT_EQ(waits.size(), 1) << "the first start of a writer does not wait";
    const double seconds = waits[0].section(' ', 4, 4).toDouble();
    EXPECT_GT(seconds, 0.0);
    EXPECT_LE(seconds, 8.0);
    EXPECT_TRUE(waits[0].endsWith(" sec"));
    EXPECT_EQ(m_root.PostedErrorCodes(), (std::vector<int>{1, 1})) << "no entry points: code 1 at each start";
}

// Regression: a quality the service's broadcast names no entry point for
// was told as "Error connecting to server"; it is its own error, naming the
// quality, and no connection is tried.
TEST_F(RTMPWriterCommanderTest, QualityWithoutEntryPointIsToldByName)
{
    Ingest ingest;
    ASSERT_TRUE(ingest.running());
    auto writer = NewWriter();
    SetProfileLevelTypeCmd custom(settings::SETTINGS_LEVEL_CUSTOM);
    writer->execCommand(&custom);
    Start(*writer);
    EXPECT_FALSE(writer->isConnected());
    Stop(*writer);
    EXPECT_EQ(m_root.PostedErrorCodes(), std::vector<int>{BEC_NO_INGEST_POINT});
    EXPECT_EQ(m_root.PostedErrorDetails(), std::vector<QString>{QStringLiteral("Custom Quality")});
    EXPECT_TRUE(ingest.rungs().isEmpty());
}

// ---- media messages ----

TEST_F(RTMPWriterCommanderTest, MediaMessagesAsTheIngestReadsThem)
{
    Ingest ingest;
    ASSERT_TRUE(ingest.running());
    m_settings->GetGlobal()->Set(settings::gkey::rtmp_log, true);
    TestLogCapture log;
    auto writer = NewWriter();

    writer->ReceivePacket(VideoPacket({0, 0, 0, 1, 0x65}, 10, true), 0);
    EXPECT_EQ(m_sink.size(), 0u) << "a packet before the start is dropped";
    EXPECT_TRUE(log.contains("RTMPWriterCommander::ReceivePacket: INVALID call (Start - Stop - Processing ERROR)"));

    Start(*writer);
    ASSERT_TRUE(writer->isConnected());
    EXPECT_EQ(writer->videoCapacity(), 100000);
    const std::vector<uint8_t> record = {1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0, 2, 0x67, 0x64, 1, 0, 2, 0x68, 0xEE};
    InitRTMPWriterCmd init(record.data(), int32_t(record.size()));
    writer->execCommand(&init);

    const std::vector<uint8_t> key = {0, 0, 0, 3, 0x65, 0x88, 0x84}, other = {0, 0, 0, 2, 0x41, 0x9A};
    const std::vector<uint8_t> aac = {0x21, 0x10, 0x05}, mp3 = {0xFF, 0xFB, 0x90};
    std::vector<uint8_t> big(150000, 0x11);
    struct Send {
        Packet *packet;
        int pin;
        bool skip;
    } sends[] = {
        {VideoPacket(key, 1234.9, true), 0, false},
        {VideoPacket(other, 1274.0, false), 0, false},
        {AudioPacket(aac, 1240.2, AudioFrame::ENC_AAC), 1, false},
        {AudioPacket(aac, 1263.5, AudioFrame::ENC_AAC), 1, false},
        {AudioPacket(mp3, 1270.0, AudioFrame::ENC_MP3), 1, false},
        {AudioPacket(mp3, 1271.0, AudioFrame::ENC_MP3, 22050, 1), 1, false},
        {VideoPacket(other, 1300.0, false), 0, true},
        {VideoPacket(other, 1340.0, false), 0, false},
        {VideoPacket(big, 1380.0, true), 0, false},
    };
    for (const Send &s : sends) {
        s.packet->SetInternetWriteSkip(s.skip);
        writer->ReceivePacket(s.packet, s.pin);
    }
    EXPECT_EQ(m_sink.size(), std::size(sends) + 1) << "every packet went on, the start packet too";
    EXPECT_EQ(log.count("RTMPWriterCommander: --!!!! Frame Drop Error detected, Not keyFrame after Drop."), 1);
    ASSERT_TRUE(writer->WaitUntilSent(10000));
    EXPECT_EQ(writer->videoCapacity(), 150005) << "grown to exactly what the frame needs";
    Stop(*writer);
    ASSERT_TRUE(ingest.waitClosed());

    auto bytes = [](std::initializer_list<uint8_t> head, const std::vector<uint8_t> &tail) {
        std::vector<unsigned char> out(head);
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    };
    const struct {
        int type;
        uint32_t time;
        std::vector<unsigned char> body;
    } want[] = {
        {9, 1234, bytes({0x17, 0, 0, 0, 0}, record)},
        {9, 1234, bytes({0x17, 1, 0, 0, 0}, key)},
        {9, 1274, bytes({0x27, 1, 0, 0, 0}, other)},
        {8, 1240, {0xAF, 0x00, 0x12, 0x10}},
        {8, 1240, bytes({0xAF, 0x01}, aac)},
        {8, 1263, bytes({0xAF, 0x01}, aac)},
        {8, 1270, bytes({0x2F}, mp3)},
        {8, 1271, bytes({0x2A}, mp3)},
        {9, 1340, bytes({0x27, 1, 0, 0, 0}, other)},
        {9, 1380, bytes({0x17, 1, 0, 0, 0}, big)},
    };
    std::vector<FlvTag> got = ReadFlvTags(ingest.flv());
    got.erase(got.begin()); // the metadata
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].type, want[i].type);
        EXPECT_EQ(got[i].timestamp, want[i].time);
        EXPECT_EQ(got[i].body, want[i].body);
    }

    // The trace: one line per message handed to the session.
    QFile trace(QDir(m_private->folder()).filePath("rtmp.csv"));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(trace.readAll()).split('\n', Qt::SkipEmptyParts);
    const char *types[] = {"VavcC", "Video", "Video", "Amp4a", "Audio", "Audio", "Audio", "Audio", "Video", "Video"};
    ASSERT_EQ(lines.size(), int(std::size(want)) + 1);
    EXPECT_EQ(lines[0], "Type;Size;Time;Delta");
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        const QStringList f = lines[int(i) + 1].split(';');
        ASSERT_EQ(f.size(), 4);
        EXPECT_EQ(f[0], types[i]);
        EXPECT_EQ(f[1], QStringLiteral("%1").arg(want[i].body.size(), 6, 10, QLatin1Char('0')));
        EXPECT_EQ(f[2], QStringLiteral("%1").arg(want[i].time, 6, 10, QLatin1Char('0')));
    }
}

// With the shipped settings every message goes to the network as the
// writer is handed its packet: the ingest has each one before the next
// packet comes, however long that takes. Collected for a flush instead, a
// stream reaches the viewer in clumps, and its last packet not at all.
TEST_F(RTMPWriterCommanderTest, EachPacketLeavesAsItIsHanded)
{
    Ingest ingest;
    ASSERT_TRUE(ingest.running());
    auto writer = NewWriter();
    Start(*writer);
    ASSERT_TRUE(writer->isConnected());
    const std::vector<uint8_t> record = {1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0, 2, 0x67, 0x64, 1, 0, 2, 0x68, 0xEE};
    InitRTMPWriterCmd init(record.data(), int32_t(record.size()));
    writer->execCommand(&init);
    auto media = [&] {
        int n = 0;
        for (const QJsonObject &o : ingest.log())
            n += o.contains("wall");
        return n;
    };
    const std::vector<uint8_t> key = {0, 0, 0, 3, 0x65, 0x88, 0x84}, other = {0, 0, 0, 2, 0x41, 0x9A};
    const std::vector<uint8_t> aac = {0x21, 0x10, 0x05};
    std::vector<uint8_t> big(40000, 0x11); // more than a socket's usual send buffer
    struct Case {
        const char *name;
        Packet *packet;
        int pin;
        int messages; // the sequence headers go with the first of their kind
    } cases[] = {
        {"key frame", VideoPacket(key, 1000, true), 0, 2},
        {"sound", AudioPacket(aac, 1010, AudioFrame::ENC_AAC), 1, 2},
        {"picture", VideoPacket(other, 1033, false), 0, 1},
        {"sound", AudioPacket(aac, 1033, AudioFrame::ENC_AAC), 1, 1},
        {"large key frame", VideoPacket(big, 1066, true), 0, 1},
        {"picture", VideoPacket(other, 1100, false), 0, 1},
    };
    int expected = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writer->ReceivePacket(c.packet, c.pin);
        expected += c.messages;
        EXPECT_TRUE(WaitFor([&] { return media() == expected; }, 5000)) << media() << " of " << expected;
    }
    Stop(*writer);
    ASSERT_TRUE(ingest.waitClosed());
}

// Once the network queue's items have grown, handing a packet to the
// writer allocates nothing on the packets' thread. Regression: the queue
// was a std::deque, which allocated a block every 64 packets queued.
TEST_F(RTMPWriterCommanderTest, AWarmWriterAllocatesNothingPerPacket)
{
    Ingest ingest;
    ASSERT_TRUE(ingest.running());
    RecordingSink sink("Sink", false); // counts only
    auto writer = NewWriter(true, &sink);
    Start(*writer);
    ASSERT_TRUE(writer->isConnected());
    m_root.muxerQueues.reserve(1000); // the root's record of the lag reports
    const std::vector<uint8_t> bytes(40000, 0x41);
    constexpr int kPictures = 200;
    // Twice the same pictures of many sizes, each with sound; the second
    // time counted. Each packet is handed once the one before was sent.
    bool sent = true;
    for (int pass = 0; pass < 2 && sent; ++pass) {
        g_allocations = 0;
        for (int i = 0; i < kPictures && sent; ++i) {
            const double time = 40.0 * (pass * kPictures + i);
            const size_t size = i % 25 == 0 ? bytes.size() : 500 + size_t(i) * 7919 % 20000;
            const uint8_t aac[] = {0x21, 0x10, 0x05, 0x40};
            Packet *packets[] = {VideoPacket({bytes.begin(), bytes.begin() + long(size)}, time, i % 25 == 0),
                                 AudioPacket({aac, aac + 1 + i % 4}, time + 5, AudioFrame::ENC_AAC)};
            for (int pin = 0; pin < 2; ++pin) {
                if (!sent) {
                    delete packets[pin];
                    continue;
                }
                g_countAllocations = pass == 1;
                writer->ReceivePacket(packets[pin], pin);
                g_countAllocations = false;
                sent = writer->WaitUntilSent(10000);
            }
        }
    }
    ASSERT_TRUE(sent);
    EXPECT_EQ(g_allocations, 0);
    EXPECT_FALSE(writer->isLost());
    EXPECT_EQ(writer->droppedForNetwork(), 0);
    Stop(*writer);
    ASSERT_TRUE(ingest.waitClosed());
}

TEST_F(RTMPWriterCommanderTest, PacketsPassUnsentWhileNotConnected)
{
    Ingest ingest;
    ASSERT_TRUE(ingest.running());
    auto writer = NewWriter(false);
    Start(*writer);
    EXPECT_FALSE(writer->isConnected());
    writer->ReceivePacket(VideoPacket({0, 0, 0, 1, 0x65}, 10, true), 0);
    writer->ReceivePacket(AudioPacket({1, 2}, 12, AudioFrame::ENC_AAC), 1);
    RequestRtmpBitrateCmd bitrate(3.0);
    writer->execCommand(&bitrate);
    EXPECT_EQ(bitrate.m_bitrate, 3.0);
    Stop(*writer);
    const auto items = m_sink.snapshot();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[1].pin, 0);
    EXPECT_EQ(items[2].pin, 1);
    EXPECT_TRUE(ingest.rungs().isEmpty());
    EXPECT_EQ(m_root.PostedErrorCodes(), std::vector<int>{1});
}

// ---- lost streams ----

namespace {

int Lost(RecordingRoot &root)
{
    return root.PostedCount(cmd_id::NotifyConnectionLostCmd);
}

int Back(RecordingRoot &root)
{
    return root.PostedCount(cmd_id::NotifyConnectionLostReconnectSuccessfullCmd);
}

} // namespace

// A dropped connection: one loss notice, packets pass unsent, and after the
// request the next packet reconnects to the refreshed points; the new
// stream starts with both sequence headers, at time 0, at a key frame with
// its sound.
TEST_F(RTMPWriterCommanderTest, DroppedStreamReconnectsOnRequest)
{
    const QString source = m_dir.filePath("source.flv");
    ASSERT_TRUE(MakeH264AacFlv(source, 6.0, QStringLiteral("320x240"), 25));
    const EncodedFlv input = CutEncodedFlv(source);
    ASSERT_GT(input.media.size(), 200u);
    Ingest ingest;
    ASSERT_TRUE(ingest.running());
    TestLogCapture log;
    auto writer = NewWriter();
    InitRTMPWriterCmd record(input.record.data(), int32_t(input.record.size()), settings::SETTINGS_LEVEL_NORMAL);
    writer->execCommand(&record);
    Start(*writer);
    ASSERT_TRUE(writer->isConnected());

    size_t next = 0;
    auto feed = [&](size_t count) {
        for (size_t end = std::min(input.media.size(), next + count); next < end; ++next) {
            const FlvTag &t = input.media[next];
            writer->ReceivePacket(NewEncodedFromTag(t.type, t.body, t.timestamp, 0.6), t.type == 9 ? 0 : 1);
        }
    };
    feed(20);
    ingest.command("drop");
    for (int i = 0; i < 400 && !writer->isLost(); ++i) {
        feed(1);
        if (!writer->isLost())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(writer->isLost());
    EXPECT_FALSE(writer->isConnected());
    feed(10);
    ASSERT_TRUE(writer->WaitUntilSent(10000));
    EXPECT_EQ(Lost(m_root), 1) << "one notice, however many packets follow";
    RequestRtmpBitrateCmd bitrate(2.0);
    writer->execCommand(&bitrate);
    EXPECT_EQ(bitrate.m_bitrate, 2.0) << "a lost writer does not answer";

    // Reconnect on a packet in the middle of a group of pictures.
    while (next < input.media.size() && !(input.media[next].type == 9 && (input.media[next].body[0] >> 4) != 1))
        ++next;
    ConnectionLostReconnectCmd request(true);
    writer->execCommand(&request);
    EXPECT_TRUE(writer->reconnectRequested());
    const size_t sinkBefore = m_sink.size(), from = next;
    feed(input.media.size() - next);
    EXPECT_EQ(m_sink.size() - sinkBefore, input.media.size() - from) << "every packet went on";
    ASSERT_TRUE(writer->WaitUntilSent(30000));
    EXPECT_TRUE(writer->isConnected());
    EXPECT_FALSE(writer->isLost());
    EXPECT_EQ(Back(m_root), 1);
    EXPECT_EQ(Lost(m_root), 1);
    Stop(*writer);
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(ingest.flv(2)); }));
    ASSERT_TRUE(ingest.waitClosed());
    ASSERT_TRUE(WaitFor([&] {
        int closed = 0;
        for (const QJsonObject &o : ingest.log())
            closed += o.value("event").toString() == "closed";
        return closed >= 2;
    }));

    const std::vector<FlvTag> got = ReadFlvTags(ingest.flv(2));
    const FlvTag *firstVideo = nullptr, *firstAudio = nullptr, *firstFrame = nullptr;
    uint32_t earliest = UINT32_MAX;
    for (const FlvTag &t : got) {
        if (t.type == 18)
            continue;
        earliest = std::min(earliest, t.timestamp);
        if (t.type == 9 && !firstVideo)
            firstVideo = &t;
        if (t.type == 8 && !firstAudio)
            firstAudio = &t;
        if (t.type == 9 && !firstFrame && t.body[1] == 1)
            firstFrame = &t;
    }
    ASSERT_TRUE(firstVideo && firstAudio && firstFrame);
    EXPECT_EQ(firstVideo->body[1], 0) << "the AVC sequence header comes first";
    EXPECT_EQ(firstAudio->body[1], 0) << "the AAC sequence header comes first";
    EXPECT_EQ(firstFrame->body[0], 0x17) << "video resumes at a key frame";
    EXPECT_EQ(earliest, 0u) << "the new stream's times start at 0";
    // Picture and sound start together, at the key frame: the sound before
    // it is not sent either.
    EXPECT_EQ(firstFrame->timestamp, 0u);
    const FlvTag *firstSound = nullptr;
    for (const FlvTag &t : got)
        if (t.type == 8 && t.body[1] == 1 && !firstSound)
            firstSound = &t;
    ASSERT_TRUE(firstSound);
    EXPECT_LE(firstSound->timestamp, 1024u * 1000 / 44100 + 1) << "within one sound frame of the picture";

    const QString probe = RunForOutput("ffprobe", {"-v", "error", "-select_streams", "v", "-show_frames",
                                                   "-show_entries", "frame=key_frame,pts", "-of", "csv=p=0",
                                                   ingest.flv(2)});
    const QStringList frames = probe.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(frames.isEmpty());
    EXPECT_TRUE(frames.first().startsWith("1,")) << frames.first().toStdString();
    for (const QString &secret : {kStream, kBackupStream, kPassword})
        EXPECT_EQ(log.count(secret), 0) << "logged: " << secret.toStdString();
    EXPECT_EQ(log.count("RTMPWriterCommander::onConnectionLostReconnectCmd Reconnect "), 1);
}

TEST_F(RTMPWriterCommanderTest, LoseConnectionAndRequestsFollowTheWritersState)
{
    struct Case {
        const char *name;
        bool entryPoints;         // the start connects
        int loseCommands;         // LoseConnectionCmd executed
        bool lost;                // afterwards
        int notices;              // NotifyConnectionLostCmd posted
    } cases[] = {
        {"connected: lost, one notice", true, 1, true, 1},
        {"second one only clears the connect time", true, 2, true, 1},
        {"not connected: nothing", false, 1, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Ingest ingest;
        ASSERT_TRUE(ingest.running());
        const int before = Lost(m_root);
        auto writer = NewWriter(c.entryPoints);
        Start(*writer);
        ASSERT_EQ(writer->isConnected(), c.entryPoints);
        if (c.entryPoints) {
            ConnectionLostReconnectCmd early(true);
            writer->execCommand(&early);
            EXPECT_FALSE(writer->reconnectRequested()) << "a connected writer ignores the request";
            EXPECT_GT(writer->connectTime(), 0.0);
        }
        for (int i = 0; i < c.loseCommands; ++i) {
            LoseConnectionCmd lose;
            writer->execCommand(&lose);
        }
        EXPECT_EQ(writer->isLost(), c.lost);
        EXPECT_FALSE(writer->isConnected());
        EXPECT_EQ(writer->connectTime(), 0.0);
        EXPECT_EQ(Lost(m_root) - before, c.notices);
        if (c.lost) {
            // The texts were emptied: a request without refresh fails at once
            // and is reported again.
            ConnectionLostReconnectCmd request(false);
            writer->execCommand(&request);
            writer->ReceivePacket(VideoPacket({0, 0, 0, 1, 0x65}, 10, true), 0);
            ASSERT_TRUE(writer->WaitUntilSent(10000));
            EXPECT_TRUE(writer->isLost());
            EXPECT_EQ(Lost(m_root) - before, c.notices + 1);
        }
        Stop(*writer);
    }
}

// After a start whose pass connected (counter 1), reconnection passes one to
// nine try the 1935 rungs only; the tenth tries port 80 again.
TEST_F(RTMPWriterCommanderTest, ReconnectionAttemptsFollowTheLadderCounter)
{
    auto writer = NewWriter();
    {
        Ingest first;
        ASSERT_TRUE(first.running());
        Start(*writer);
        ASSERT_TRUE(writer->isConnected());
        LoseConnectionCmd lose;
        writer->execCommand(&lose);
    }
    Ingest refusing(kAllRungs);
    ASSERT_TRUE(refusing.running());
    QStringList want;
    for (int attempt = 1; attempt <= 10; ++attempt) {
        ConnectionLostReconnectCmd request(true);
        writer->execCommand(&request);
        writer->ReceivePacket(VideoPacket({0, 0, 0, 1, 0x65}, 100.0 * attempt, true), 0);
        ASSERT_TRUE(writer->WaitUntilSent(30000));
        EXPECT_TRUE(writer->isLost());
        want << "1:1935" << "2:1935";
        if (attempt == 10)
            want << "1:80" << "2:80";
    }
    EXPECT_EQ(writer->attemptCount(), 11);
    EXPECT_EQ(Lost(m_root), 11) << "the loss and each failed attempt";
    EXPECT_TRUE(WaitFor([&] { return refusing.rungs().size() >= want.size(); }, 5000));
    EXPECT_EQ(refusing.rungs(), want);
    Stop(*writer);
}

TEST_F(RTMPWriterCommanderTest, ForcedResetEndsAWaitOnTheNetwork)
{
    {
        SCOPED_TRACE("while connecting: the pass ends after the 1935 pair");
        Ingest ingest(QStringLiteral("127.0.0.2:1935"), {QStringLiteral("hsdelay=30")});
        ASSERT_TRUE(ingest.running());
        TestLogCapture log;
        auto writer = NewWriter();
        std::thread sender([&] { Start(*writer); });
        const bool waiting = WaitFor([&] { return ingest.saw("c0c1"); });
        ForceResetCommanderOnStuckCmd reset;
        writer->execCommand(&reset);
        sender.join();
        ASSERT_TRUE(waiting);
        EXPECT_FALSE(writer->isConnected());
        EXPECT_EQ(log.count("RTMPWriterCommander: Force close socket "), 1);
        EXPECT_TRUE(log.contains("RTMPWriterCommander: Connection Aborted"));
        EXPECT_EQ(ingest.rungs(), (QStringList{"1:1935", "2:1935"})) << "port 80 not tried";
        Stop(*writer);
    }
    {
        SCOPED_TRACE("while sending: the stream becomes lost");
        Ingest ingest;
        ASSERT_TRUE(ingest.running());
        auto writer = NewWriter();
        Start(*writer);
        ASSERT_TRUE(writer->isConnected());
        const int before = Lost(m_root);
        ingest.command("stall");
        std::atomic<bool> stop{false};
        std::thread sender([&] {
            const std::vector<uint8_t> frame(60000, 0x41);
            for (int i = 0; i < 5000 && !writer->isLost() && !stop; ++i)
                writer->ReceivePacket(VideoPacket(frame, 40.0 * i, i % 50 == 0), 0);
        });
        const bool stalled = WaitFor([&] { return ingest.saw("stalled"); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ForceResetCommanderOnStuckCmd reset;
        writer->execCommand(&reset);
        const bool lost = WaitFor([&] { return writer->isLost(); });
        stop = true;
        sender.join();
        ingest.resume();
        ASSERT_TRUE(stalled);
        EXPECT_TRUE(lost);
        EXPECT_EQ(Lost(m_root) - before, 1);
        Stop(*writer);
    }
}

// Regression: a STOP while a reconnection looked a host name up waited out
// the resolver (seconds per name server): the lookup heard neither the
// stop's wake-up nor a time-out. Run inside a mount namespace whose name
// server never answers (support/DeadResolver.h); the refreshed points are
// names, so the reconnection must ask it.
TEST_F(RTMPWriterCommanderTest, AStopDuringAReconnectionsHostLookupKeepsItsTwoSeconds)
{
    if (!deadresolver::Inside())
        return deadresolver::RunInside("RTMPWriterCommanderTest.AStopDuringAReconnectionsHostLookupKeepsItsTwoSeconds",
                                       false);
    const int dead = deadresolver::Bind();
    ASSERT_GE(dead, 0);
    // Only the stop's wake-up can end the lookup in time.
    m_settings->GetGlobal()->Set(settings::gkey::tcp_time_out, 60000);
    Ingest ingest;
    ASSERT_TRUE(ingest.running());
    TestLogCapture log;
    auto writer = NewWriter();
    Start(*writer);
    ASSERT_TRUE(writer->isConnected());
    GoLiveOnLoopback(*s_service, kUser, kPassword,
                     {{QStringLiteral("Normal"), QStringLiteral("ingest-a.quillon.test"), kStream,
                       QStringLiteral("ingest-b.quillon.test"), kBackupStream}});
    LoseConnectionCmd lose;
    writer->execCommand(&lose);
    ASSERT_TRUE(writer->isLost());
    ConnectionLostReconnectCmd request(true);
    writer->execCommand(&request);
    writer->ReceivePacket(VideoPacket({0, 0, 0, 1, 0x65}, 100.0, true), 0);
    pollfd asked{dead, POLLIN, 0};
    ASSERT_EQ(::poll(&asked, 1, 10000), 1) << "the reconnection never asked the name server";
    QElapsedTimer clock;
    clock.start();
    Stop(*writer);
    const qint64 took = clock.elapsed();
    std::printf("the stop took %lld ms\n", static_cast<long long>(took));
    EXPECT_LE(took, 2000 + 1000) << "the stop waited on the resolver";
    EXPECT_TRUE(log.contains("host lookup failed")) << log.messages().join('\n').toStdString();
    ::close(dead);
}

// ---- the tunnel at its own pace ----

namespace {

// The tunnel endpoint on the primary point's port 80, in front of the
// ingest's port 1935; while stalled it takes each send but answers nothing.
// quick: each send answered at once, not after waiting on the ingest.
struct Tunnel {
    QTemporaryDir dir;
    std::unique_ptr<TestPeerProcess> process;

    explicit Tunnel(bool quick = false)
    {
        process = StartPythonPeer(kSource, QStringLiteral("rtmpt_bridge.py"),
                                  {QStringLiteral("{portfile}"), log(), QStringLiteral("127.0.0.1:1935"),
                                   QString::fromLatin1(quick ? "quickstall" : "stallfile"),
                                   QStringLiteral("127.0.0.1:80")});
    }
    QString log() const { return dir.filePath(QStringLiteral("requests.jsonl")); }
    void stall() const { QFile(log() + QStringLiteral(".stall")).open(QIODevice::WriteOnly); }
    void resume() const { QFile::remove(log() + QStringLiteral(".stall")); }
    int requests() const
    {
        QFile f(log());
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
    }
};

} // namespace

// Regression: through the tunnel the writer sent on the thread that also
// carries the recording, so a tunnel that could not keep up held back the
// recording and the stop (a SIGTERM never ended), and a stuck request could
// be woken neither by the stuck-thread reset nor by the stop. Now the
// packets' thread never waits on the network, the stop drops what the
// network has not taken within its grace and wakes the request, and so does
// the reset.
TEST_F(RTMPWriterCommanderTest, AStuckTunnelHoldsBackNeitherThePacketsNorTheStop)
{
    enum Action { Reset, StopIt };
    const struct Case {
        const char *name;
        Action action;
    } cases[] = {{"the reset wakes the request: the stream is lost", Reset},
                 {"the stop drops what is queued and wakes the request", StopIt}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Ingest ingest(QString(), {QStringLiteral("listen=127.0.0.1:1935,127.0.0.2:1935")});
        ASSERT_TRUE(ingest.running());
        Tunnel tunnel;
        ASSERT_TRUE(tunnel.process && tunnel.process->port() == 80);
        OnlyTheTunnel();
        TestLogCapture log;
        const size_t sinkBefore = m_sink.size();
        const int lostBefore = Lost(m_root);
        auto writer = NewWriter();
        Start(*writer);
        ASSERT_TRUE(writer->isConnected()) << log.messages().join('\n').toStdString();
        EXPECT_EQ(ingest.rungs(), QStringList{"1:1935"}) << "through the tunnel";

        tunnel.stall();
        const int before = tunnel.requests();
        std::atomic<int> fed{0};
        std::thread packets([&] {
            const std::vector<uint8_t> frame(2000, 0x41);
            for (int i = 0; i < 40; ++i, ++fed)
                writer->ReceivePacket(VideoPacket(frame, 40.0 * i, i % 10 == 0), 0);
        });
        const bool notHeld = WaitFor([&] { return fed.load() == 40; }, 5000);
        const int fedInTime = fed.load();
        const bool stuck = WaitFor([&] { return tunnel.requests() > before; });
        bool woken = false;
        std::atomic<bool> stopped{false};
        std::thread stopper;
        if (c.action == Reset) {
            ForceResetCommanderOnStuckCmd reset;
            writer->execCommand(&reset);
            woken = WaitFor([&] { return writer->isLost(); }, 20000);
        } else {
            stopper = std::thread([&] {
                Stop(*writer);
                stopped = true;
            });
            woken = WaitFor([&] { return stopped.load(); }, 20000);
        }
        tunnel.resume(); // lets a request that was not woken end
        packets.join();
        if (stopper.joinable())
            stopper.join();
        ASSERT_TRUE(stuck);
        EXPECT_TRUE(notHeld) << "the packets' thread waited on the network: " << fedInTime << " of 40 passed";
        EXPECT_TRUE(woken);
        // The start packet, the pictures and the stop packet.
        EXPECT_EQ(m_sink.size() - sinkBefore, size_t(c.action == StopIt ? 42 : 41)) << "every packet went on";
        if (c.action == StopIt) {
            EXPECT_GT(writer->droppedForNetwork(), 0);
            EXPECT_TRUE(log.contains("packets dropped in all"));
            EXPECT_EQ(Lost(m_root), lostBefore) << "a stop is no loss";
        } else {
            EXPECT_EQ(Lost(m_root) - lostBefore, 1);
            Stop(*writer);
        }
    }
}

// Regression: once the writer sent on a thread of its own, a network that
// could not keep up filled the writer's queue, which nothing reported: the
// control bar's network warning and the drop statistics never reacted. The
// writer reports its queue, with the chain wrapper's stamped on the packets,
// as its profile's muxer queue, and each cut as an internet drop.
TEST_F(RTMPWriterCommanderTest, AStuckTunnelIsReportedAsTheProfilesNetworkLag)
{
    Ingest ingest(QString(), {QStringLiteral("listen=127.0.0.1:1935,127.0.0.2:1935")});
    ASSERT_TRUE(ingest.running());
    Tunnel tunnel;
    ASSERT_TRUE(tunnel.process && tunnel.process->port() == 80);
    OnlyTheTunnel();
    auto global = m_settings->GetGlobal();
    constexpr int kLimit = 20, kDrop = 5, kChainVideo = 3, kChainAudio = 2;
    global->Set(settings::gkey::muxer_queue_size_max, kLimit);
    global->Set(settings::gkey::muxer_queue_size_drop, kDrop);
    auto writer = NewWriter();
    Start(*writer);
    ASSERT_TRUE(writer->isConnected());
    const size_t reportsBefore = m_root.MuxerQueues().size();
    const size_t dropsBefore = m_root.InternetDrops().size();

    tunnel.stall();
    const int before = tunnel.requests();
    // 60 pictures 200 ms apart, a key frame every fifth, each with its
    // sound, as the chain wrapper passes them on with its queue's size.
    const std::vector<uint8_t> picture(2000, 0x41), sound(200, 0x21);
    for (int i = 0; i < 60; ++i) {
        Packet *v = VideoPacket(picture, 200.0 * i, i % 5 == 0);
        v->SetThreadWrapperId(7);
        v->SetThreadWrapperQSize(kChainVideo);
        writer->ReceivePacket(v, 0);
        Packet *a = AudioPacket(sound, 200.0 * i + 1, AudioFrame::ENC_AAC);
        a->SetThreadWrapperId(7);
        a->SetThreadWrapperQSize(kChainAudio);
        writer->ReceivePacket(a, 1);
    }
    EXPECT_TRUE(WaitFor([&] { return tunnel.requests() > before; }));
    const int dropped = writer->droppedForNetwork();
    const auto all = m_root.MuxerQueues();
    const auto allDrops = m_root.InternetDrops();
    Stop(*writer);
    tunnel.resume();

    const std::vector<NotifyAudioVideoMuxerQueueSizeCmd> reports(all.begin() + long(reportsBefore), all.end());
    ASSERT_GE(reports.size(), 5u) << "the network lag was not reported";
    int largest = 0;
    for (const auto &r : reports) {
        EXPECT_EQ(r.m_profile, int(settings::SETTINGS_LEVEL_NORMAL));
        EXPECT_GE(r.m_videoQueueSize, kChainVideo) << "the chain wrapper's queue counts";
        if (&r != &reports.front()) { // the first came before any sound
            EXPECT_GE(r.m_audioQueueSize, kChainAudio);
        }
        largest = std::max(largest, r.m_videoQueueSize);
    }
    EXPECT_LT(reports.front().m_videoQueueSize, largest) << "the figure grows with the queue";
    EXPECT_EQ(largest, kChainVideo + kLimit + 1) << "the figure that passed the limit is reported";
    EXPECT_GT(reports.back().m_audioQueueSize, kChainAudio + kDrop);

    const std::vector<NotifyMuxerInternetDropCmd> drops(allDrops.begin() + long(dropsBefore), allDrops.end());
    ASSERT_FALSE(drops.empty()) << "no drop was posted";
    for (size_t i = 0; i < drops.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(drops[i].m_markedVideoTotal, kDrop * int(i + 1)) << "totals since the start";
        EXPECT_GT(drops[i].m_markedAudioTotal, 0);
        EXPECT_GE(drops[i].m_markedDurationMs, 200.0 * (kDrop - 1) * double(i + 1));
        if (i > 0) {
            EXPECT_GE(drops[i].m_markedDurationMs, drops[i - 1].m_markedDurationMs + 200.0 * (kDrop - 1));
        }
    }
    EXPECT_EQ(drops.back().m_markedVideoTotal + drops.back().m_markedAudioTotal, dropped);
    EXPECT_GT(drops.back().m_smoothedMarkedPercentage, 0.0) << "the share of pictures dropped";
    EXPECT_LE(drops.back().m_smoothedMarkedPercentage, 100.0);
}

// The network queue is a ring that doubles when full. It fills, drains and
// fills again while the network stalls, so that it grows while its oldest
// packet sits near the end of its slots and the newer ones wrap to its
// start: every packet still reaches the ingest once, in the order handed.
TEST_F(RTMPWriterCommanderTest, AQueueThatGrowsAcrossItsWrapSendsEveryPacketInOrder)
{
    Ingest ingest(QString(), {QStringLiteral("listen=127.0.0.1:1935,127.0.0.2:1935")});
    ASSERT_TRUE(ingest.running());
    Tunnel tunnel(true);
    ASSERT_TRUE(tunnel.process && tunnel.process->port() == 80);
    OnlyTheTunnel();
    auto writer = NewWriter();
    Start(*writer);
    ASSERT_TRUE(writer->isConnected());
    const size_t reportsBefore = m_root.MuxerQueues().size();

    // Picture n and its sound, each body naming n; a key frame every 30th.
    auto picture = [](int n) {
        return std::vector<uint8_t>{0, 0, 0, 3, n % 30 == 0 ? uint8_t(0x65) : uint8_t(0x41), uint8_t(n),
                                    uint8_t(n >> 8)};
    };
    auto sound = [](int n) { return std::vector<uint8_t>{0x21, uint8_t(n), uint8_t(n >> 8)}; };
    int next = 0;
    auto hand = [&](int pictures, bool withSound, bool oneByOne) {
        for (int end = next + pictures; next < end; ++next) {
            writer->ReceivePacket(VideoPacket(picture(next), 40.0 * next, next % 30 == 0), 0);
            if (withSound)
                writer->ReceivePacket(AudioPacket(sound(next), 40.0 * next + 5, AudioFrame::ENC_AAC), 1);
            if (oneByOne) {
                ASSERT_TRUE(writer->WaitUntilSent(10000));
            }
        }
    };
    // One at a time: the ring's oldest slot moves 20 on.
    ASSERT_NO_FATAL_FAILURE(hand(20, false, true));
    // Several queued, then drained: the queue wraps past the ring's end.
    const struct Phase {
        const char *name;
        int pictures;
    } phases[] = {{"30 pictures and their sound queued", 30}, {"60 pictures and their sound queued", 60}};
    for (const Phase &p : phases) {
        SCOPED_TRACE(p.name);
        tunnel.stall();
        ASSERT_NO_FATAL_FAILURE(hand(p.pictures, true, false));
        tunnel.resume();
        ASSERT_TRUE(writer->WaitUntilSent(20000));
    }
    EXPECT_FALSE(writer->isLost());
    EXPECT_EQ(writer->droppedForNetwork(), 0);
    Stop(*writer);

    // The row's own condition: the queue outgrew the ring's first 64 slots.
    size_t deepest = 0;
    const auto reports = m_root.MuxerQueues();
    for (size_t i = reportsBefore; i < reports.size(); ++i)
        deepest = std::max(deepest, size_t(reports[i].m_videoQueueSize + reports[i].m_audioQueueSize));
    EXPECT_GT(deepest, 64u) << "the queue never grew";

    struct Want {
        int type;
        uint32_t time;
        std::vector<unsigned char> body;
    };
    std::vector<Want> want;
    auto with = [](std::initializer_list<uint8_t> head, const std::vector<uint8_t> &tail) {
        std::vector<unsigned char> out(head);
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    };
    for (int n = 0; n < next; ++n) {
        const uint8_t kind = n % 30 == 0 ? 0x17 : 0x27;
        want.push_back({9, uint32_t(40 * n), with({kind, 1, 0, 0, 0}, picture(n))});
        if (n >= 20)
            want.push_back({8, uint32_t(40 * n + 5), with({0xAF, 0x01}, sound(n))});
    }
    // The media messages, without the metadata and the sequence headers,
    // once the ingest has them all (the tunnel keeps its side open).
    std::vector<FlvTag> got;
    WaitFor([&] {
        got.clear();
        for (const FlvTag &t : ReadFlvTags(ingest.flv()))
            if (t.type != 18 && t.body.size() > 1 && t.body[1] != 0)
                got.push_back(t);
        return got.size() >= want.size();
    });
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        // The first message out of place, told by its type and time.
        if (got[i].type != want[i].type || got[i].timestamp != want[i].time || got[i].body != want[i].body) {
            ADD_FAILURE() << "message " << i << ": type " << got[i].type << " at " << got[i].timestamp
                          << " ms where type " << want[i].type << " at " << want[i].time << " ms was handed"
                          << (got[i].body == want[i].body ? "" : ", other bytes");
            break;
        }
    }
}

// Regression: every spare item of the network queue was kept, reserved to
// the largest picture, until the writer went, so one deep lag left its
// hundreds of picture buffers for the rest of the broadcast. Once the queue
// has drained they are given back, but not while the spans of stream time
// that saw the lag are recent: a lag that comes again soon finds its items.
TEST_F(RTMPWriterCommanderTest, TheItemsALagGrewAreGivenBackSpansAfterItDrained)
{
    Ingest ingest(QString(), {QStringLiteral("listen=127.0.0.1:1935,127.0.0.2:1935")});
    ASSERT_TRUE(ingest.running());
    Tunnel tunnel(true);
    ASSERT_TRUE(tunnel.process && tunnel.process->port() == 80);
    OnlyTheTunnel();
    RecordingSink sink("Sink", false); // counts only
    auto writer = NewWriter(true, &sink);
    Start(*writer);
    ASSERT_TRUE(writer->isConnected());
    m_root.muxerQueues.reserve(1000); // the root's record of the lag reports

    constexpr size_t kPicture = 20000;
    constexpr int kLag = 100;
    const std::vector<uint8_t> bytes(kPicture, 0x41);
    const uint8_t aac[] = {0x21, 0x10, 0x05};
    double time = 0; // the last picture's
    // Pictures and their sound from the stream time at on, one period
    // apart; allocations counted while the writer takes them.
    auto hand = [&](double at, int pictures, bool oneByOne) {
        g_allocations = 0;
        for (int i = 0; i < pictures; ++i) {
            time = at + 40.0 * i;
            Packet *packets[] = {VideoPacket(bytes, time, i % 25 == 0),
                                 AudioPacket({aac, aac + 3}, time + 5, AudioFrame::ENC_AAC)};
            for (int pin = 0; pin < 2; ++pin) {
                g_countAllocations = true;
                writer->ReceivePacket(packets[pin], pin);
                g_countAllocations = false;
                if (oneByOne) {
                    ASSERT_TRUE(writer->WaitUntilSent(10000));
                }
            }
        }
    };
    auto lag = [&](double at) {
        tunnel.stall();
        ASSERT_NO_FATAL_FAILURE(hand(at, kLag, false));
        tunnel.resume();
        ASSERT_TRUE(writer->WaitUntilSent(20000));
    };
    ASSERT_NO_FATAL_FAILURE(hand(0, 25, true));
    const size_t steady = writer->queueBytes();
    EXPECT_GE(steady, kPicture);

    ASSERT_NO_FATAL_FAILURE(lag(time + 40));
    EXPECT_GE(writer->queueBytes(), kLag / 2 * kPicture) << "the row's own condition: the lag grew the queue";
    ASSERT_NO_FATAL_FAILURE(lag(time + 40));
    EXPECT_EQ(g_allocations, 0) << "a lag again within the span allocated items";

    // Two spans on, steady: the lag's items are gone, the steady ones stay.
    const double span = RTMPWriterCommander::kSpareSpanMs;
    ASSERT_NO_FATAL_FAILURE(hand(time + span, 2, true));
    ASSERT_NO_FATAL_FAILURE(hand(time + span, 2, true));
    EXPECT_LE(writer->queueBytes(), steady) << "what the lag grew is kept";
    ASSERT_NO_FATAL_FAILURE(hand(time + 40, 25, true));
    EXPECT_EQ(g_allocations, 0) << "the steady queue lost its items";

    EXPECT_FALSE(writer->isLost());
    EXPECT_EQ(writer->droppedForNetwork(), 0);
    Stop(*writer);
}

// ---- texts ----

TEST(RTMPWriterCommanderTexts, UrlSplitsIntoHostAndApplication)
{
    const struct {
        const char *url, *host, *app;
    } cases[] = {
        {"rtmp://a.b.c/app/inst", "a.b.c", "app/inst"},
        {"rtmp://host:1935/live/x", "host:1935", "live/x"},
        {"rtmp://host/live", "host", "live"},
        {"rtmp:\\\\host\\app\\x", "host", "app\\x"},
        {"rtmp://host", "host", ""},
        {"rtmp:/host", "", ""},
        {"", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(RTMPWriterCommander::GetServerAddr(c.url), QString::fromLatin1(c.host));
        EXPECT_EQ(RTMPWriterCommander::GetServerApp(c.url), QString::fromLatin1(c.app));
    }
}

TEST(RTMPWriterCommanderTexts, ServerTextsAreMaskedForTheLog)
{
    const struct {
        const char *server, *logged;
    } cases[] = {
        {"rtmp://h/app/password=abc/isAutoLive1", "rtmp://h/app/password=***/isAutoLive1"},
        {"rtmp://h/app/password=abc/more", "rtmp://h/app/password="},
        {"/password=abc", "/password=***"}, // at the start: still a password
        {"rtmp://h/live", "rtmp://h/live"},
        {"rtmp://user:pw@h/live", "rtmp://****@h/live"},
        {"rtmp://h/live?token=T0k3n&x=1", "rtmp://h/live?token=*****&x=1"},
        {"rtmp://h/live/streamkey=k1;auth=zz", "rtmp://h/live/streamkey=**;auth=**"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.server);
        EXPECT_EQ(MaskServerText(c.server), c.logged);
    }
}

} // namespace
