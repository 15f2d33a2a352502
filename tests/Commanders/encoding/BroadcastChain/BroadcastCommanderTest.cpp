// One profile's broadcast chain node with its real stages (recording node,
// kit muxer, RTMP writer): which stages the flags link, the writer's
// entry-point flag before the links, start and stop counted on both passes,
// a stage left out carrying nothing, and the stream names. Last, the chain
// on a real muxer wrapper thread behind the interleaver, publishing to the
// fake ingest inside this program's private network namespace, read back
// with ffprobe.

#include "Commanders/encoding/AudioVideoMuxerCommander.h"
#include "Commanders/encoding/BroadcastCommander.h"
#include "Commanders/encoding/MP4vSoftsMuxerCommander.h"

#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/ThreadWrapperCommander.h"
#include "Control/commands/ChainCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/RecordingCommands.h"
#include "RTMP/RTMPFileWriterCommander.h"
#include "RTMP/RTMPWriterCommander.h"
#include "settings/SecretStore.h"
#include "support/EncodedStreamSupport.h"
#include "support/LogCapture.h"
#include "support/LoopbackBroadcast.h"
#include "support/NodeTestSupport.h"
#include "support/PrivateSettings.h"
#include "support/RtmpTestPeers.h"
#include "support/TempHome.h"
#include "support/WebServiceFake.h"
#include "web/APIModule.h"
#include "web/HttpHandler.h"
#include "QuillonTestPaths.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <memory>
#include <vector>

namespace {

using settings::SettingsLevelType;

// Each test gets its own temporary home, a secret store kept in a file under it, and fresh
// settings at the normal level with a fixed user name; s_service, the fake web service, comes from
// the webfake::ServiceTest base.
class BroadcastChainTest : public webfake::ServiceTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        // The secret store is pointed into the temporary home before any settings are made, so
        // anything stored during a test stays inside that directory.
        settings::SecretStore::Instance().UseFileStore(m_home.path() + "/private");
        m_settings = std::make_unique<PrivateSettings>();
        m_settings->store().SetCurrentSettingsLevel(settings::SETTINGS_LEVEL_NORMAL);
        m_settings->store().GetGlobal()->User_name(QStringLiteral("bob"));
    }
    void TearDown() override
    {
        m_settings.reset();
    }

    // A chain node of the normal level wired to the sink; the flags as given.
    std::unique_ptr<BroadcastCommander> NewChain(RecordingSink &sink, bool record, bool stream,
                                                 int level = settings::SETTINGS_LEVEL_NORMAL)
    {
        // The node's out pins 4 and 5 feed the sink's pins 0 and 1. Path shows that media leave on
        // out pins 0 and 1 and come back on in pins 4 and 5, so 4 and 5 are where packets leave
        // the chain.
        auto node = std::make_unique<BroadcastCommander>(nullptr, "BroadcastCommander");
        node->ConnectTo(sink, 4, 0);
        node->ConnectTo(sink, 5, 1);
        // Configure can run again on a live node. A second call replaces the flags, which
        // StageLeftOutCarriesNothing relies on.
        Configure(*node, record, stream, level);
        return node;
    }
    static void Configure(BroadcastCommander &node, bool record, bool stream, int level)
    {
        // The commands live on the stack and run one after another through execCommand, in this
        // order. The channel command gives the start time text that stream names embed.
        SaveToFileCmd save(record);
        StreamToAkamaiCmd publish(stream);
        SetProfileLevelTypeCmd profile(level);
        SetHarvolyChannelCmd channel(QStringLiteral("chan"), QStringLiteral("20260101-120000"), 1);
        for (Command *c : std::initializer_list<Command *>{&save, &publish, &profile, &channel})
            node.execCommand(c);
    }
    // The setting is stored as text. The stage choice below treats 0 as the recording node and any
    // positive value as the kit muxer.
    void UseKit(int value) { m_settings->store().GetGlobal()->SetItemContent("UseVsoftMp4", std::to_string(value)); }
    static void Send(CommandTarget &node, int code, int pin)
    {
        // Each call makes a new live packet for the node. The tests compare LivePackets with a
        // baseline to check that it is later deleted.
        node.ReceiveCommandPacketTarget(NewLiveCommand(code), pin);
    }
    // The nodes a packet on out pin `pin` passes until it is back at the node.
    static std::vector<const CommandTarget *> Path(const BroadcastCommander &node, int pin)
    {
        // Follows the out-pin links from the node for up to 5 hops, collecting each target. With
        // both flags set the path is stage, writer, node: three entries. The hop cap ends a walk
        // that never returns to the node.
        std::vector<const CommandTarget *> path;
        const CommandTarget *at = &node;
        for (int hops = 0; hops < 5; ++hops) {
            const PinConnection *c = at->outPin(pin);
            if (!c)
                return path;
            path.push_back(c->target);
            if (c->target == &node) {
                // The return link must land on the in pin four above the out pin: out 0 comes back
                // on 4, and out 1 on 5.
                EXPECT_EQ(c->inPin, pin + 4);
                return path;
            }
            at = c->target;
        }
        return path;
    }

    TempHome m_home;
    std::unique_ptr<PrivateSettings> m_settings;
    RecordingRoot m_root;
};

TEST_F(BroadcastChainTest, FlagsChooseTheLinkedStages)
{
    struct Case {
        const char *name;
        bool record, stream;
        int kit; // UseVsoftMp4
    } cases[] = {
        {"neither", false, false, 0},      {"recording", true, false, 0},
        {"recording with the kit", true, false, 1}, {"streaming", false, true, 0},
        {"both", true, true, 0},           {"both with the kit", true, true, 2},
        {"kit chosen, nothing recorded", false, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UseKit(c.kit);
        RecordingSink sink;
        auto node = NewChain(sink, c.record, c.stream);
        TestLogCapture log;
        // The baseline is taken after the node exists, so the final check counts only packets sent
        // in this case.
        const int baseline = LivePackets();
        Send(*node, CMD_START, 0);
        // One start raises the count by 2 because it is counted leaving the node and again on its
        // return. Two starts give 4.
        EXPECT_EQ(node->startCount(), 2) << "the start passed the node twice";
        EXPECT_TRUE(node->isStarted());
        Send(*node, CMD_START, 1);
        EXPECT_EQ(node->startCount(), 4);

        std::vector<const CommandTarget *> expected;
        // A positive kit value records through the kit muxer and 0 through the recording node.
        // When recording is off, neither is linked.
        const CommandTarget *stage = c.kit > 0 ? static_cast<const CommandTarget *>(node->kitMuxer())
                                               : static_cast<const CommandTarget *>(node->recorder());
        if (c.record)
            expected.push_back(stage);
        if (c.stream)
            expected.push_back(node->streamingWriter());
        expected.push_back(node.get());
        EXPECT_EQ(Path(*node, 0), expected);
        EXPECT_EQ(Path(*node, 1), expected);
        // Only the stages that are linked get started, so the other recording stage stays stopped.
        EXPECT_EQ(node->recorder()->isStarted(), c.record && c.kit == 0);
        EXPECT_EQ(node->kitMuxer()->isStarted(), c.record && c.kit > 0);
        EXPECT_EQ(node->streamingWriter()->isStarted(), c.stream);

        // The entry-point flag reaches the writer before the links and its start.
        const QStringList lines = log.messages();
        // Returns the index of the first captured log line that contains the text, or -1 if none
        // does.
        const auto at = [&lines](const QString &text) {
            for (int i = 0; i < lines.size(); ++i)
                if (lines[i].contains(text))
                    return i;
            return -1;
        };
        const int akamai = at("execCommand(RtmpWriterUseAkamaiCmd) to \"RTMPWriterCommander\" enter");
        if (c.stream) {
            ASSERT_GE(akamai, 0);
            // The expected order is: the node logs that the entry point is enabled, the writer
            // then receives the flag command, and only after that does the writer handle its
            // start.
            EXPECT_LT(at("BroadcastCommander:: Akamai broadcasting Enabled"), akamai);
            EXPECT_LT(akamai, at("RTMPWriterCommander::onStartBroadcastCmd"));
        } else {
            // Without streaming, the writer never receives the flag command.
            EXPECT_EQ(akamai, -1);
        }

        // Media and command packets reach the sink, each once.
        node->ReceivePacket(NewLiveMedia(Packet::PAK_VIDEO, 1), 0);
        node->ReceivePacket(NewLiveMedia(Packet::PAK_AUDIO, 2), 1);
        Send(*node, CMD_STOP, 0);
        // The node stays started until each of its two pins has seen a stop.
        EXPECT_TRUE(node->isStarted()) << "one stop of two";
        Send(*node, CMD_STOP, 1);
        EXPECT_FALSE(node->isStarted());
        // Each stop takes 2 off the count, one for each pass, so two stops bring 4 back to 0.
        EXPECT_EQ(node->startCount(), 0);
        std::vector<std::pair<int, int>> got; // pin, code
        for (const auto &i : sink.snapshot())
            got.push_back({i.pin, i.code});
        // Whatever stages are linked, the sink sees each packet once in the order sent: both
        // starts, then video, then audio, then both stops.
        const std::vector<std::pair<int, int>> sent{{0, CMD_START}, {1, CMD_START}, {0, 0},
                                                    {1, 0},         {0, CMD_STOP},  {1, CMD_STOP}};
        EXPECT_EQ(got, sent);
        node->ReceivePacket(NewLiveMedia(Packet::PAK_VIDEO, 3), 0);
        // Media after the last stop is refused and logged once. The baseline check below shows it
        // was deleted as well.
        EXPECT_EQ(log.count("BroadcastCommander::ReceivePacket: INVALID call"), 1) << "after the stop";
        EXPECT_EQ(LivePackets(), baseline);
    }
}

// A stage that the previous broadcast linked and this one does not keeps its
// own links, but nothing reaches it.
TEST_F(BroadcastChainTest, StageLeftOutCarriesNothing)
{
    // The first broadcast records through the recording node. The second turns off recording and
    // streaming before it starts.
    UseKit(0);
    RecordingSink sink;
    auto node = NewChain(sink, true, false);
    for (int broadcast = 0; broadcast < 2; ++broadcast) {
        SCOPED_TRACE(broadcast);
        if (broadcast == 1)
            Configure(*node, false, false, settings::SETTINGS_LEVEL_NORMAL);
        Send(*node, CMD_START, 0);
        Send(*node, CMD_START, 1);
        EXPECT_EQ(node->recorder()->isStarted(), broadcast == 0);
        node->ReceivePacket(NewLiveMedia(Packet::PAK_VIDEO, 10 + broadcast), 0);
        Send(*node, CMD_STOP, 0);
        Send(*node, CMD_STOP, 1);
    }
    // After the second broadcast, the recording node's own link still points back at the node.
    // Path, however, shows the node's out pin 0 now returns straight to itself, skipping that
    // stage.
    const PinConnection *kept = static_cast<CommandTarget *>(node->recorder())->outPin(0);
    ASSERT_NE(kept, nullptr) << "the recording node kept its link to the node";
    EXPECT_EQ(kept->target, node.get());
    EXPECT_EQ(Path(*node, 0), std::vector<const CommandTarget *>{node.get()});
    int media = 0;
    for (const auto &i : sink.snapshot())
        media += i.code == 0;
    // Two media packets were sent, frames 10 and 11, one per broadcast. Seeing exactly 2 shows the
    // stage that was left out neither kept nor repeated a packet.
    EXPECT_EQ(media, 2) << "each packet reached the sink once";
}

// Expected names are the user name, the attempt as at least four digits, the start time text, a
// level suffix in multi-level modes, then "_" and the audio plus video bitrates. For example
// 128+800 gives 928, mono gives 64+800=864, and attempt 12345 is kept whole.
TEST_F(BroadcastChainTest, StreamNames)
{
    struct Case {
        const char *name;
        // The normal level gives no suffix. The multi-level settings add a suffix from the node's
        // level, as in these cases: 3 high, 2 medium, 0 mobile, 4 hd, 1 normal, 9 game, 10 custom.
        SettingsLevelType current; // the user's quality level
        int level, attempt;
        const char *channels, *mono, *stereo, *video;
        QString user;
        QString expected;
    } cases[] = {
        {"single level", settings::SETTINGS_LEVEL_NORMAL, 1, 0, "2", "64", "128", "800", "bob",
         "bob000020260101-120000_928"},
        {"attempt 12", settings::SETTINGS_LEVEL_NORMAL, 1, 12, "2", "64", "128", "800", "bob",
         "bob001220260101-120000_928"},
        {"attempt 12345", settings::SETTINGS_LEVEL_NORMAL, 1, 12345, "2", "64", "128", "800", "bob",
         "bob1234520260101-120000_928"},
        {"mono", settings::SETTINGS_LEVEL_NORMAL, 1, 0, "1", "64", "128", "800", "bob",
         "bob000020260101-120000_864"},
        {"missing keys read 0", settings::SETTINGS_LEVEL_NORMAL, 1, 0, "", "", "", "", "bob",
         "bob000020260101-120000_0"},
        {"a user name with %1", settings::SETTINGS_LEVEL_NORMAL, 1, 3, "2", "64", "96", "500", "%1al",
         "%1al000320260101-120000_596"},
        {"multi: high", settings::SETTINGS_LEVEL_HIGH_MEDIUM_MOBILE, 3, 0, "2", "64", "128", "1500", "bob",
         "bob000020260101-120000-high_1628"},
        {"multi: medium", settings::SETTINGS_LEVEL_HIGH_MEDIUM_MOBILE, 2, 0, "2", "64", "128", "1000", "bob",
         "bob000020260101-120000-medium_1128"},
        {"multi: mobile", settings::SETTINGS_LEVEL_HIGH_MEDIUM_MOBILE, 0, 0, "1", "32", "64", "200", "bob",
         "bob000020260101-120000-mobile_232"},
        {"multi: hd", settings::SETTINGS_LEVEL_HD_MEDIUM_MOBILE, 4, 0, "2", "64", "128", "3000", "bob",
         "bob000020260101-120000-hd_3128"},
        {"multi: normal", settings::SETTINGS_LEVEL_MEDIUM_MOBILE, 1, 0, "2", "64", "128", "800", "bob",
         "bob000020260101-120000-normal_928"},
        {"multi: game", settings::SETTINGS_LEVEL_MEDIUM_MOBILE, 9, 0, "2", "64", "128", "800", "bob",
         "bob000020260101-120000-game_928"},
        {"multi: custom", settings::SETTINGS_LEVEL_MEDIUM_MOBILE, 10, 0, "2", "64", "128", "800", "bob",
         "bob000020260101-120000-custom_928"},
    };
    settings::HarvolySettings &s = m_settings->store();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        s.SetCurrentSettingsLevel(c.current);
        s.GetGlobal()->User_name(c.user);
        auto general = s.GetGeneralLevel(SettingsLevelType(c.level));
        // The channel count picks the bitrate: "1" reads the mono key and "2" the stereo key.
        // Empty keys read as 0, so the "missing keys" case ends in "_0".
        general->SetItemContent("audio_num_channels", c.channels);
        general->SetItemContent("audio_bitrate_mono", c.mono);
        general->SetItemContent("audio_bitrate", c.stereo);
        s.GetH264Level(SettingsLevelType(c.level))->SetItemContent("video_bitrate", c.video);

        RecordingSink sink;
        auto node = NewChain(sink, false, false, c.level);
        RequestStreamNameCmd request(c.level, c.attempt);
        node->execCommand(&request);
        EXPECT_EQ(request.m_name, c.expected);
        // A request for another level (3, or 2 when the node itself is at 3) must leave the name's
        // earlier text untouched.
        RequestStreamNameCmd other(c.level == 3 ? 2 : 3, c.attempt);
        other.m_name = QStringLiteral("kept");
        node->execCommand(&other);
        EXPECT_EQ(other.m_name, "kept") << "another level's request is left alone";
    }
}

// The start names the stream with attempt 0, keeps it in the level's settings
// and gives it to both recording stages; an empty start time text is made
// from the local time once and then kept.
TEST_F(BroadcastChainTest, StartNamesTheStream)
{
    UseKit(1);
    RecordingSink sink;
    auto node = NewChain(sink, true, false);
    // This replaces the start time text that Configure gave with an empty one, so the start has to
    // make its own.
    SetHarvolyChannelCmd empty(QStringLiteral("chan"), QString(), 1);
    node->execCommand(&empty);
    Send(*node, CMD_START, 0);
    const QString name = node->streamName();
    // The pattern expects attempt 0000, then an 8-digit date part, a dash, a 6-digit time part,
    // and the bitrate sum.
    EXPECT_TRUE(QRegularExpression("^bob0000\\d{8}-\\d{6}_\\d+$").match(name).hasMatch()) << name.toStdString();
    EXPECT_EQ(m_settings->store().GetH264Level(settings::SETTINGS_LEVEL_NORMAL)->CurrentStreamName(), name);
    EXPECT_EQ(node->kitMuxer()->streamName(), name);
    RequestStreamNameCmd again(settings::SETTINGS_LEVEL_NORMAL, 0);
    node->execCommand(&again);
    // A later request gives the same name, so the generated start time text was stored rather than
    // made again.
    EXPECT_EQ(again.m_name, name) << "the start time text is kept";
    Send(*node, CMD_START, 1);
    Send(*node, CMD_STOP, 0);
    Send(*node, CMD_STOP, 1);
}

// ---- the chain publishing on a real wrapper thread ----

bool InPrivateNetwork()
{
    // The test runs only when the environment marks the process as inside the private network
    // namespace, where ports 1935 and 80 on loopback are free to use.
    return qEnvironmentVariable("QUILLON_PRIVATE_NET") == QLatin1String("1");
}

// The same login goes to the fake service's go-live setup and to the ingest peer, so that the
// writer's publish is accepted.
const QString kLogin = QStringLiteral("chain-pw");

TEST_F(BroadcastChainTest, ChainPublishesFromItsWrapperThread)
{
    if (!InPrivateNetwork())
        GTEST_SKIP() << "no private network namespace for the ports 1935 and 80";
    const QString source = m_home.filePath("source.flv");
    // The source is 2 s of 320x240 video at 25 fps, which is already 50 video tags. The check of
    // more than 50 media tags confirms audio was cut out as well.
    ASSERT_TRUE(MakeH264AacFlv(source, 2.0, QStringLiteral("320x240"), 25));
    const EncodedFlv input = CutEncodedFlv(source);
    ASSERT_GT(input.media.size(), 50u);

    auto global = m_settings->store().GetGlobal();
    // The API and OAuth servers point at the fake service. The TCP timeout of 3000 keeps a failed
    // connection from hanging the test.
    for (const auto *key : {&settings::gkey::ApiServer, &settings::gkey::OAuthServer})
        global->Set(*key, s_service->base());
    global->Set(settings::gkey::tcp_time_out, 3000);
    UseKit(1); // the kit muxer records nothing, so the file system stays out of it
    GoLiveOnLoopback(*s_service, QStringLiteral("chainuser"), kLogin, QStringLiteral("chain-key"),
                     QStringLiteral("chain-key"));
    // The ingest listens on port 1935 at two loopback addresses and takes the same login.
    // "{portfile}" is passed through as the peer's argument.
    std::unique_ptr<TestPeerProcess> ingest = StartPythonPeer(
        QuillonTestSourceDir(), QStringLiteral("rtmp_ingest.py"),
        {QStringLiteral("{portfile}"), QStringLiteral("listen=127.0.0.1:1935,127.0.0.2:1935"),
         QStringLiteral("login=") + kLogin});
    ASSERT_TRUE(ingest && ingest->port() != 0);

    // The wiring matches the muxer test: the sources feed the wrapper's pins 0 and 1, the wrapper
    // feeds the interleaver, and the interleaver now feeds the chain node instead of a sink.
    ThreadWrapperCommander wrapper(nullptr, "AudioVideoMixerThreadWrapperCommander");
    wrapper.setKind(node_kind::ThreadWrapperMuxer);
    AudioVideoMuxerCommander muxer(nullptr, "AudioVideoMuxerCommander");
    RecordingSink sink;
    auto node = NewChain(sink, true, true);
    SourceNode video("video"), audio("audio");
    video.ConnectTo(wrapper, 0, 0);
    audio.ConnectTo(wrapper, 0, 1);
    wrapper.ConnectTo(muxer, 0, 0);
    wrapper.ConnectTo(muxer, 1, 1);
    muxer.ConnectTo(*node, 0, 0);
    muxer.ConnectTo(*node, 1, 1);
    wrapper.initialize();
    AudioVideoMuxerCommander::SetAudioEnabledQuery([] { return true; });

    // The writer receives, for the normal level, the bytes that CutEncodedFlv kept apart from the
    // media tags.
    InitRTMPWriterCmd record(input.record.data(), int32_t(input.record.size()), settings::SETTINGS_LEVEL_NORMAL);
    node->execCommand(&record);
    for (SourceNode *from : {&video, &audio}) {
        CommandPacket *start = NewLiveCommand(CMD_START);
        // Both starts carry the normal profile, the same level the chain and the writer were set
        // to.
        start->SetProfile(settings::SETTINGS_LEVEL_NORMAL);
        from->SendPacket(start, 0);
    }
    // Media are sent only after the writer has connected, so no packet arrives before publishing
    // can begin.
    ASSERT_TRUE(WaitFor([&] { return node->streamingWriter()->isConnected(); }));
    // Packet times count from the broadcast's time zero, as the encoders give them.
    for (const FlvTag &t : input.media)
        (t.type == 9 ? video : audio).SendPacket(NewEncodedFromTag(t.type, t.body, t.timestamp, 0.0), 0);
    video.SendPacket(NewLiveCommand(CMD_STOP), 0);
    audio.SendPacket(NewLiveCommand(CMD_STOP), 0);
    // The sink should see every media tag plus two starts and two stops. The wrapper thread is
    // ended only after that point.
    ASSERT_TRUE(WaitFor([&] { return sink.received.load() == long(input.media.size()) + 4; }));
    wrapper.TerminateThread(false);
    // The test waits for the ingest to log "closed" before reading its file, so out.flv is
    // complete when read.
    ASSERT_TRUE(WaitFor([&] {
        for (const QJsonObject &o : IngestLog(*ingest))
            if (o.value("event").toString() == QLatin1String("closed"))
                return true;
        return false;
    }));

    const QString flv = ingest->dir() + QStringLiteral("/out.flv");
    // Index 0 counts audio tags (type 8) and index 1 video tags (type 9). A second body byte of 0
    // marks an AAC or AVC sequence header, and those are not counted as media.
    std::vector<int> counts(2, 0);
    for (const FlvTag &t : ReadFlvTags(flv))
        if ((t.type == 8 || t.type == 9) && t.body.size() > 1 && t.body[1] != 0)
            ++counts[t.type == 9];
    int inVideo = 0, inAudio = 0;
    for (const FlvTag &t : input.media)
        ++(t.type == 9 ? inVideo : inAudio);
    EXPECT_EQ(counts[1], inVideo);
    EXPECT_EQ(counts[0], inAudio);
    // ffprobe must find exactly one AAC stream and one H.264 stream; the names are sorted so their
    // order in the file does not matter.
    const QJsonObject probe = QJsonDocument::fromJson(
        RunForOutput("ffprobe", {"-v", "error", "-show_streams", "-of", "json", flv}).toUtf8()).object();
    QStringList codecs;
    for (const QJsonValue &s : probe.value("streams").toArray())
        codecs << s.toObject().value("codec_name").toString();
    codecs.sort();
    EXPECT_EQ(codecs, (QStringList{"aac", "h264"}));
    // These reset process-wide state (the current broadcast, the HTTP workers and the audio query)
    // so that later tests start without it.
    APIModule::getInstance()->SetCurrentBroadcast(nullptr);
    HttpHandler::StopWorkers();
    AudioVideoMuxerCommander::SetAudioEnabledQuery({});
}

} // namespace
