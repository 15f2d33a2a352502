// The program's tree from the encoder node on, publishing one stream per
// quality profile: a test source feeds the encoder node as the processor
// does, the measure node and the fan-out carry the encoded media to the
// chains, and each chain's writer publishes to a fake ingest of its own,
// named by the loopback fake service. Each recording is read back with
// ffprobe: its picture size and its video bitrate.

#include "support/RootTestSupport.h"

#include "Commanders/encoding/AudioVideoMuxerCommander.h"
#include "Commanders/encoding/BroadcastCommander.h"
#include "Commanders/encoding/MuxBroadcastCommander.h"
#include "Control/Packet.h"
#include "RTMP/RTMPWriterCommander.h"
#include "settings/SecretStore.h"
#include "support/EncodedStreamSupport.h"
#include "support/LoopbackBroadcast.h"
#include "support/NodeTestSupport.h"
#include "support/RtmpTestPeers.h"
#include "web/HttpHandler.h"
#include "QuillonTestPaths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include <memory>
#include <vector>

namespace {

using namespace settings;

bool InPrivateNetwork()
{
    return qEnvironmentVariable("QUILLON_PRIVATE_NET") == QLatin1String("1");
}

const QString kLogin = QStringLiteral("fan-pw");
constexpr int kFps = 30; // the encoder's time base
constexpr int kPictures = 3 * kFps;

struct Profile {
    SettingsLevelType level;
    const char *quality; // the service's name for it
    int w, h;
    int kbps; // written into the level's encoder preset
};
const Profile kProfiles[] = {
    {SETTINGS_LEVEL_NORMAL, "Normal", 256, 144, 500},
    {SETTINGS_LEVEL_HD, "HD", 320, 180, 800},
    {SETTINGS_LEVEL_MEDIUM, "Medium", 192, 108, 400},
    {SETTINGS_LEVEL_MOBILE, "Mobile", 128, 72, 200},
};

const Profile &ProfileOf(SettingsLevelType level)
{
    for (const Profile &p : kProfiles)
        if (p.level == level)
            return p;
    return kProfiles[0];
}

// A moving pattern under noise, so that the encoder needs its whole bitrate.
VideoFrame *NoisyPicture(const Profile &p, unsigned n)
{
    VideoFrame *f = NewYuvPicture(p.w, p.h, int(n), 1000.0 * n / kFps, n == 0);
    uint32_t x = 2463534242u ^ (n * 2654435761u);
    for (int i = 0; i < p.w * p.h; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        f->GetData()[i] = uint8_t(f->GetData()[i] / 8 * 7 + (x & 0x1F));
    }
    f->m_bytes_per_line = p.w;
    f->SetProfile(p.level);
    return f;
}

// The fake service of this program, started once.
struct StartedService : webfake::ServiceTest {
    static webfake::Service *Get()
    {
        SetUpTestSuite();
        return s_service;
    }
};

class BroadcastFanOut : public RootFixture
{
protected:
    void SetUp() override
    {
        RootFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_service = StartedService::Get();
        ASSERT_NE(m_service, nullptr) << "the fake web service did not start";
        SecretStore::Instance().UseFileStore(m_dir.path() + QStringLiteral("/private"));
        for (const auto *key : {&gkey::ApiServer, &gkey::OAuthServer})
            global()->Set(*key, m_service->base());
        global()->Set(gkey::tcp_time_out, 3000);
        global()->Set(gkey::savetofile, false);
        for (const Profile &p : kProfiles) {
            auto general = m_settings->GetGeneralLevel(p.level);
            general->Widget_width(p.w);
            general->Widget_height(p.h);
            ASSERT_TRUE(SetPresetBitrate(p));
        }
        // The multi-quality level has the picture size of its largest member.
        m_settings->GetGeneralLevel(SETTINGS_LEVEL_HD_MEDIUM_MOBILE)->Widget_width(ProfileOf(SETTINGS_LEVEL_HD).w);
        m_settings->GetGeneralLevel(SETTINGS_LEVEL_HD_MEDIUM_MOBILE)->Widget_height(ProfileOf(SETTINGS_LEVEL_HD).h);
    }
    void TearDown() override
    {
        m_source.Disconnect(0);
        m_source.Disconnect(2);
        APIModule::getInstance()->SetCurrentBroadcast(nullptr);
        HttpHandler::StopWorkers();
        RootFixture::TearDown();
    }

    // The level's encoder preset in the private copy asks for p.kbps.
    bool SetPresetBitrate(const Profile &p)
    {
        QFile f(m_dir.filePath(QStringLiteral("v4enc%1.cfg").arg(QLatin1String(LEVELS_NAMES[p.level].suffix))));
        if (!f.open(QIODevice::ReadOnly))
            return false;
        QString text = QString::fromUtf8(f.readAll());
        f.close();
        text.replace(QRegularExpression(QStringLiteral("rc\\.kbps = \\d+")), QStringLiteral("rc.kbps = %1").arg(p.kbps));
        text.replace(QRegularExpression(QStringLiteral("rc\\.max_kbps = \\d+")),
                     QStringLiteral("rc.max_kbps = %1").arg(p.kbps * 3 / 2));
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) > 0;
    }

    // The tree again, over the settings as they are now: the encoder node
    // chooses between one layered encoder and one per profile when built.
    void Rebuild()
    {
        m_source.Disconnect(0);
        m_source.Disconnect(2);
        deleteGlobalCommander();
        root = getGlobalCommander();
        root->addCommandTarget(windows);
        root->Disconnect(0);
        root->ConnectTo(*clock, 0, 0);
        // The processor's outputs stay unstarted; the source stands in for it.
        m_source.ConnectTo(*root->encoderCommander(), 0, 0);
        m_source.ConnectTo(*root->encoderCommander(), 2, 2);
        for (CommandTarget *node : {root->encoderCommander(), root->measureCommander(), root->muxBroadcastCommander()})
            node->initialize();
        // As after a start request with a microphone present.
        AudioVideoMuxerCommander::SetAudioEnabledQuery([] { return true; });
    }
    MuxBroadcastCommander &FanOut() { return *static_cast<MuxBroadcastCommander *>(root->muxBroadcastCommander()); }

    void Send(int code)
    {
        m_source.SendPacket(new CommandPacket(code), 0);
        m_source.SendPacket(new CommandPacket(code), 2);
    }

    // kPictures pictures at kFps (one per profile when each has its own
    // encoder, else one of the level's size) and the sound that goes with
    // them, fed at about the pace of the program.
    void Feed(SettingsLevelType level, const std::vector<SettingsLevelType> &perProfile)
    {
        int64_t samples = 0;
        for (unsigned n = 0; n < unsigned(kPictures); ++n) {
            if (perProfile.empty())
                m_source.SendPacket(NoisyPicture({level, "", ProfileOf(level).w, ProfileOf(level).h, 0}, n), 0);
            for (SettingsLevelType l : perProfile)
                m_source.SendPacket(NoisyPicture(ProfileOf(l), n), 0);
            for (; samples * kFps < int64_t(n + 1) * 44100; samples += 1024)
                m_source.SendPacket(NewPcmSine(1024, 2, 44100, samples, 440.0), 2);
            QThread::msleep(1000 / kFps / 2);
        }
    }

    webfake::Service *m_service = nullptr;
    SourceNode m_source;
};

// The video packets of one stream: their count and total size.
struct VideoRead {
    int width = 0, height = 0;
    QString codec;
    QStringList streams;
    int packets = 0;
    qint64 bytes = 0;
};

VideoRead Probe(const QString &flv)
{
    VideoRead r;
    const QJsonObject probe = QJsonDocument::fromJson(
        RunForOutput("ffprobe", {"-v", "error", "-show_streams", "-show_packets", "-of", "json", flv}).toUtf8()).object();
    for (const QJsonValue &v : probe.value("streams").toArray()) {
        const QJsonObject s = v.toObject();
        r.streams << s.value("codec_name").toString();
        if (s.value("codec_type").toString() == QLatin1String("video")) {
            r.width = s.value("width").toInt();
            r.height = s.value("height").toInt();
        }
    }
    r.streams.sort();
    for (const QJsonValue &v : probe.value("packets").toArray()) {
        const QJsonObject p = v.toObject();
        if (p.value("codec_type").toString() == QLatin1String("video")) {
            ++r.packets;
            r.bytes += p.value("size").toString().toLongLong();
        }
    }
    return r;
}

bool Closed(const TestPeerProcess &ingest)
{
    for (const QJsonObject &o : IngestLog(ingest))
        if (o.value("event").toString() == QLatin1String("closed"))
            return true;
    return false;
}

} // namespace

TEST_F(BroadcastFanOut, PublishesOneStreamPerProfileAtItsSizeAndBitrate)
{
    if (!InPrivateNetwork())
        GTEST_SKIP() << "no private network namespace for the port 1935";
    struct Case {
        const char *name;
        SettingsLevelType level;
        bool layered; // parallel_stream: one encoder makes every profile
        std::vector<SettingsLevelType> published;
    } cases[] = {
        {"one profile", SETTINGS_LEVEL_NORMAL, true, {SETTINGS_LEVEL_NORMAL}},
        {"three members, one layered encoder", SETTINGS_LEVEL_HD_MEDIUM_MOBILE, true,
         {SETTINGS_LEVEL_HD, SETTINGS_LEVEL_MEDIUM, SETTINGS_LEVEL_MOBILE}},
        {"three members, an encoder each", SETTINGS_LEVEL_HD_MEDIUM_MOBILE, false,
         {SETTINGS_LEVEL_HD, SETTINGS_LEVEL_MEDIUM, SETTINGS_LEVEL_MOBILE}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        global()->Set(gkey::parallel_stream, c.layered);
        m_settings->SetCurrentSettingsLevel(c.level);
        Rebuild();

        // Each profile's points on an address of their own, each served by
        // an ingest of its own.
        std::vector<std::unique_ptr<TestPeerProcess>> ingests;
        std::vector<LoopbackPoint> points;
        for (size_t k = 0; k < c.published.size(); ++k) {
            const QString net = QStringLiteral("127.0.%1.").arg(k + 1);
            const QString stream = QStringLiteral("fan-%1").arg(ProfileOf(c.published[k]).quality).toLower();
            points.push_back({QString::fromLatin1(ProfileOf(c.published[k]).quality), net + "1", stream, net + "2", stream});
            ingests.push_back(StartPythonPeer(
                QuillonTestSourceDir(), QStringLiteral("rtmp_ingest.py"),
                {QStringLiteral("{portfile}"), "listen=" + net + "1:1935," + net + "2:1935",
                 QStringLiteral("login=") + kLogin}));
            ASSERT_TRUE(ingests.back() && ingests.back()->port() != 0);
        }
        GoLiveOnLoopback(*m_service, QStringLiteral("fanuser"), kLogin, points);

        Send(CMD_START);
        ASSERT_TRUE(WaitFor([&] {
            if (!FanOut().isStarted())
                return false;
            int connected = 0;
            for (const MuxBroadcastProfile &chain : FanOut().chains())
                connected += chain.active && chain.broadcaster->streamingWriter()->isConnected();
            return connected == int(c.published.size());
        }, 20000)) << "every active chain's writer connects";
        Feed(c.level, c.layered ? std::vector<SettingsLevelType>{} : c.published);
        Send(CMD_STOP);
        for (const auto &ingest : ingests)
            ASSERT_TRUE(WaitFor([&] { return Closed(*ingest); }, 20000));

        for (size_t k = 0; k < c.published.size(); ++k) {
            const Profile &p = ProfileOf(c.published[k]);
            SCOPED_TRACE(p.quality);
            EXPECT_EQ(PublishedName(*ingests[k]), points[k].primaryStream);
            const VideoRead r = Probe(ingests[k]->dir() + QStringLiteral("/out.flv"));
            EXPECT_EQ(r.streams, (QStringList{"aac", "h264"}));
            EXPECT_EQ(r.width, p.w);
            EXPECT_EQ(r.height, p.h);
            EXPECT_GE(r.packets, kPictures * 9 / 10);
            const double kbps = r.packets ? double(r.bytes) * 8.0 * kFps / r.packets / 1000.0 : 0.0;
            EXPECT_GT(kbps, p.kbps * 0.75);
            EXPECT_LT(kbps, p.kbps * 1.25);
        }
    }
}
