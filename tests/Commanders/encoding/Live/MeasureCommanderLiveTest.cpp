// The measure node in the tree as the program wires it: in front of the real
// fan-out node, whose chain's writer publishes to the fake ingest inside
// this program's private network namespace and answers the measure node's
// bitrate and stream-time queries. Encoded media from an ffmpeg-made file
// goes in at its own pace, created at its times from broadcast time zero;
// the root runs posted commands through the tree on the main thread, where
// a recording child sees what reaches the control bar.

#include "Commanders/encoding/AudioVideoMuxerCommander.h"
#include "Commanders/encoding/BroadcastCommander.h"
#include "Commanders/encoding/MeasureCommander.h"
#include "Commanders/encoding/MuxBroadcastCommander.h"

#include "Control/MsgHandler.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/SystemTime.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/StatsCommands.h"
#include "Control/commands/WindowCommands.h"
#include "RTMP/RTMPWriterCommander.h"
#include "settings/SecretStore.h"
#include "support/EncodedStreamSupport.h"
#include "support/LoopbackBroadcast.h"
#include "support/NodeTestSupport.h"
#include "support/PrivateSettings.h"
#include "support/RtmpTestPeers.h"
#include "support/TempHome.h"
#include "support/WebServiceFake.h"
#include "web/APIModule.h"
#include "web/HttpHandler.h"
#include "QuillonTestPaths.h"

#include <QThread>

#include <memory>
#include <mutex>
#include <vector>

namespace {

// Tests that need port 1935 on two loopback addresses run only when the variable is exactly "1";
// any other value, or none, makes SetUp skip them.
bool InPrivateNetwork()
{
    return qEnvironmentVariable("QUILLON_PRIVATE_NET") == QLatin1String("1");
}

// The same login is given to the fake service and to the ingest peer, so the writer's credentials
// match what the ingest expects.
const QString kLogin = QStringLiteral("measure-pw");

// What reached the control bar and the statistics, on the main thread.
class RecordingChild : public CommandTarget
{
public:
    RecordingChild() : CommandTarget(nullptr, "RecordingChild", false) {}
    // Runs only from the main thread, through Drain or the test's own execCommand calls, so the
    // vectors need no lock; any other command is ignored.
    void execCommand(Command *cmd) override
    {
        if (auto *c = dynamic_cast<ControlBarSetInfoCmd *>(cmd))
            bitrates.push_back(c->m_bitrate);
        else if (auto *c = dynamic_cast<BroadcastStatusMessageCmd *>(cmd))
            statuses.push_back(c->m_status);
        else if (dynamic_cast<SendStatsCmd *>(cmd))
            ++stats;
    }
    // The bitrate of each control-bar update, in the order they arrived.
    std::vector<int> bitrates;
    // Statuses from broadcast status messages; the test expects the first one to be 0.
    std::vector<int> statuses;
    // Counts SendStatsCmd; the test waits until exactly one has arrived after the stop.
    int stats = 0;
};

// The root: its children see every command; posted commands wait for the
// main thread, which runs them through the tree as the program does.
class LiveRoot : public CommandTarget
{
public:
    LiveRoot() : CommandTarget(nullptr, "Root", false)
    {
        SetRootCommandTarget(this);
        // Commands may be posted from media threads, so they are only queued under the mutex; the
        // root owns them and deletes them after running them or when it is destroyed.
        SetPostCommandFunction([this](Command *cmd) {
            std::lock_guard<std::mutex> g(m_mutex);
            m_posted.push_back(cmd);
        });
    }
    ~LiveRoot() override
    {
        // The hooks are cleared before the queued commands are freed, so no post can push into
        // m_posted while it is being emptied.
        SetPostCommandFunction(nullptr);
        SetRootCommandTarget(nullptr);
        for (Command *c : m_posted)
            delete c;
    }
    void Drain()
    {
        // The queue is swapped out under the lock and run outside it, so a command that posts
        // another one cannot deadlock; the new one waits for the next Drain.
        std::vector<Command *> posted;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            posted.swap(m_posted);
        }
        for (Command *c : posted) {
            execCommand(c);
            delete c;
        }
    }

private:
    std::mutex m_mutex;
    std::vector<Command *> m_posted;
};

class MeasureLiveTest : public webfake::ServiceTest
{
protected:
    void SetUp() override
    {
        // Checked before the base SetUp, so a skipped test never starts the fake service.
        if (!InPrivateNetwork())
            GTEST_SKIP() << "no private network namespace for the port 1935";
        webfake::ServiceTest::SetUp();
        // A fatal failure in the base setup stops here, before any settings are made.
        if (HasFatalFailure())
            return;
        SetMainThread();
        ASSERT_TRUE(m_home.isValid());
        // Secrets go to a file below the temporary home, not to the user's own store.
        settings::SecretStore::Instance().UseFileStore(m_home.path() + "/private");
        m_settings = std::make_unique<PrivateSettings>();
        settings::HarvolySettings &store = m_settings->store();
        store.SetCurrentSettingsLevel(settings::SETTINGS_LEVEL_NORMAL);
        auto global = store.GetGlobal();
        global->User_name(QStringLiteral("bob"));
        // Both the API server and the OAuth server point to the fake service.
        for (const auto *key : {&settings::gkey::ApiServer, &settings::gkey::OAuthServer})
            global->Set(*key, s_service->base());
        global->Set(settings::gkey::tcp_time_out, 3000);
        global->Set(settings::gkey::device_rate, false);
        global->Set(settings::gkey::savetofile, false);
        global->Set(settings::gkey::rtmp_bandwidth_measure_interval, 300);
        global->SetItemContent("UseVsoftMp4", "1");
    }
    void TearDown() override
    {
        // Undoes the global state set by SetUp and the test: the current broadcast, the HTTP
        // workers and the audio query. This happens before the settings are released.
        APIModule::getInstance()->SetCurrentBroadcast(nullptr);
        HttpHandler::StopWorkers();
        AudioVideoMuxerCommander::SetAudioEnabledQuery({});
        m_settings.reset();
    }

    TempHome m_home;
    std::unique_ptr<PrivateSettings> m_settings;
};

} // namespace

TEST_F(MeasureLiveTest, ConnectedWriterFeedsTheControlBarThroughTheTree)
{
    const QString source = m_home.filePath("source.flv");
    // Four seconds at 25 fps gives about 100 video tags, plus the audio tags, which is why the cut
    // must hold more than 100 media tags.
    ASSERT_TRUE(MakeH264AacFlv(source, 4.0, QStringLiteral("320x240"), 25));
    const EncodedFlv input = CutEncodedFlv(source);
    ASSERT_GT(input.media.size(), 100u);
    GoLiveOnLoopback(*s_service, QStringLiteral("measureuser"), kLogin, QStringLiteral("measure-key"),
                     QStringLiteral("measure-key"));
    // The ingest listens on both loopback addresses at port 1935, which needs the private network
    // namespace, and checks the same login as the fake service.
    std::unique_ptr<TestPeerProcess> ingest = StartPythonPeer(
        QuillonTestSourceDir(), QStringLiteral("rtmp_ingest.py"),
        {QStringLiteral("{portfile}"), QStringLiteral("listen=127.0.0.1:1935,127.0.0.2:1935"),
         QStringLiteral("login=") + kLogin});
    // A port of zero means the peer never reported where it listens.
    ASSERT_TRUE(ingest && ingest->port() != 0);
    AudioVideoMuxerCommander::SetAudioEnabledQuery([] { return true; });

    auto root = std::make_unique<LiveRoot>();
    auto child = std::make_shared<RecordingChild>();
    auto measure = std::make_shared<MeasureCommander>(root.get(), "MeasureCommander");
    auto fanOut = std::make_shared<MuxBroadcastCommander>(root.get(), "MuxBroadcastCommander");
    root->addCommandTarget(measure);
    root->addCommandTarget(fanOut);
    root->addCommandTarget(child);
    // The measure node's pins 0 and 1 feed the fan-out's pins 0 and 1. The encoder's pins 1 and 3
    // feed the measure node, matching the pin chosen for each tag type below.
    measure->ConnectTo(*fanOut, 0, 0);
    measure->ConnectTo(*fanOut, 1, 1);
    SourceNode encoder("EncoderCommander");
    encoder.ConnectTo(*measure, 1, 0);
    encoder.ConnectTo(*measure, 3, 1);
    root->initialize();

    // Sent through the whole tree before the start, so the fan-out's writers get the record cut
    // from the source file.
    InitRTMPWriterCmd record(input.record.data(), int32_t(input.record.size()), settings::SETTINGS_LEVEL_NORMAL);
    root->execCommand(&record);
    // Each encoder pin gets its own start, for the same profile the media carries.
    for (int pin : {1, 3}) {
        CommandPacket *start = NewLiveCommand(CMD_START);
        start->SetProfile(settings::SETTINGS_LEVEL_NORMAL);
        encoder.SendPacket(start, pin);
    }
    const auto &chains = fanOut->chains();
    ASSERT_FALSE(chains.empty());
    // Only the main chain's streaming writer is watched, and it must connect to the ingest before
    // any media is sent.
    RTMPWriterCommander *writer = chains[size_t(fanOut->mainIndex())].broadcaster->streamingWriter();
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(WaitFor([&] { return writer->isConnected(); }));

    // At the media's own pace, created at its times from broadcast time zero.
    const double t0 = GetSystemTimeMillisec();
    unsigned frame = 0;
    for (const FlvTag &t : input.media) {
        // Draining while waiting lets posted control-bar and status commands run on the main
        // thread during the stream, not only at the end.
        while (GetSystemTimeMillisec() - t0 < t.timestamp) {
            root->Drain();
            QThread::msleep(5);
        }
        Packet *p = NewEncodedFromTag(t.type, t.body, t.timestamp, 0.0);
        p->SetProfile(settings::SETTINGS_LEVEL_NORMAL);
        // FLV tag type 9 is video: only video gets a frame number and goes on pin 1, and
        // everything else goes on pin 3. The final count in frame is checked against
        // GetTotalFramesCmd.
        if (t.type == 9)
            p->SetFrameNumber(frame++);
        encoder.SendPacket(p, t.type == 9 ? 1 : 3);
    }
    // Asked after the media has been sent, while the writer is still connected.
    RequestStreamStartTime start;
    root->execCommand(&start);
    EXPECT_GT(start.m_time, 0) << "the connected writer names its connect time";
    encoder.SendPacket(NewLiveCommand(CMD_STOP), 1);
    encoder.SendPacket(NewLiveCommand(CMD_STOP), 3);
    // The single stats command comes after both stops, and draining inside the wait delivers it to
    // the child.
    ASSERT_TRUE(WaitFor([&] {
        root->Drain();
        return child->stats == 1;
    }));

    ASSERT_FALSE(child->statuses.empty());
    EXPECT_EQ(child->statuses.front(), 0);
    // About four seconds of media should give at least three per-second lines.
    ASSERT_GE(child->bitrates.size(), 3u) << "one control-bar line per second of stream";
    EXPECT_GT(child->bitrates.back(), 0) << "the writer's sending rate";

    GetTotalFramesCmd total;
    root->execCommand(&total);
    EXPECT_EQ(total.m_total_frames, int(frame));
    // LivePackets counts packets not yet freed, so zero means none leaked or stayed stuck in the
    // chain.
    EXPECT_TRUE(WaitFor([] { return LivePackets() == 0; })) << "every packet reached the chain's sink";
}
