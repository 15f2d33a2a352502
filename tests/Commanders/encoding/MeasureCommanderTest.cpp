// The measure node between a source of encoded packets (creation times set
// by the test, from broadcast time zero) and a recording sink, under a root
// that records every posted command and answers the writers' two queries as
// a connected writer would. The rules' arithmetic is shown in
// MeasureRulesTest; here the node's wiring of them.

#include "Commanders/encoding/MeasureCommander.h"

#include "Commanders/sources/CameraCommander.h"
#include "Control/ModalAnswerer.h"
#include "Control/MsgHandler.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/SystemTime.h"
#include "Control/ThreadWrapperCommander.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/ConnectionCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/SourceCommands.h"
#include "Control/commands/StatsCommands.h"
#include "Control/commands/WindowCommands.h"
#include "support/NodeTestSupport.h"
#include "support/PrivateSettings.h"

#include <QThread>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Posted
{
    int type;
    double a = 0; // the command's first figure
    double b = 0; // its second
    double c = 0;
    double d = 0;
};

// Stands for the root while it lives: records posted commands with their
// figures and the frame-rate changes, and answers the stream-time and
// bitrate queries as one connected writer would.
class MeasureRoot : public CommandTarget
{
public:
    MeasureRoot() : CommandTarget(nullptr, "Root", false)
    {
        SetRootCommandTarget(this);
        SetPostCommandFunction([this](Command *cmd) { record(cmd); });
    }
    ~MeasureRoot() override
    {
        SetPostCommandFunction(nullptr);
        SetRootCommandTarget(nullptr);
    }

    void execCommand(Command *cmd) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (auto *q = dynamic_cast<RequestStreamStartTime *>(cmd)) {
            ++startTimeQueries;
            q->m_time = connectTime;
        } else if (auto *q = dynamic_cast<RequestRtmpBitrateCmd *>(cmd)) {
            q->m_bitrate += bitrate;
        } else if (auto *c = dynamic_cast<ChangeSourceFpsCmd *>(cmd)) {
            changes.push_back({c->m_baseFps, c->m_newFps});
        }
    }

    std::vector<Posted> posted(int type)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        std::vector<Posted> out;
        for (const Posted &p : m_posted)
            if (p.type == type)
                out.push_back(p);
        return out;
    }
    std::vector<std::pair<double, double>> fpsChanges()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return changes;
    }

    double connectTime = 0; // 0: no writer connected
    double bitrate = 0;
    int startTimeQueries = 0;
    std::vector<std::pair<double, double>> changes;

private:
    void record(Command *cmd)
    {
        Posted p{cmd->type()};
        if (auto *c = dynamic_cast<ControlBarSetInfoCmd *>(cmd))
            p = {p.type, c->m_fps, double(c->m_bitrate), double(c->m_hours * 3600 + c->m_minutes * 60 + c->m_seconds),
                 double(c->m_cpu)};
        else if (auto *c = dynamic_cast<OutPutInfoCmd *>(cmd))
            p = {p.type, double(c->m_fps), double(c->m_frames), double(c->m_bytes), double(c->m_time)};
        else if (auto *c = dynamic_cast<BroadcastStatusMessageCmd *>(cmd))
            p = {p.type, double(c->m_status), double(c->m_sequence)};
        else if (auto *c = dynamic_cast<SaveNextFrameCmd *>(cmd))
            p.a = c->m_second;
        else if (auto *c = dynamic_cast<BroadcastErrorNotifyCmd *>(cmd))
            p.a = c->m_code;
        else if (auto *c = dynamic_cast<NotifyMemoryInfoCmd *>(cmd))
            p = {p.type, c->m_buffers, c->m_used, c->m_total};
        else if (auto *c = dynamic_cast<SendStatsCmd *>(cmd))
            p.a = c->m_residentKb;
        delete cmd;
        std::lock_guard<std::mutex> g(m_mutex);
        m_posted.push_back(p);
    }

    std::mutex m_mutex;
    std::vector<Posted> m_posted;
};

class MeasureCommanderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetMainThread();
        auto global = m_settings.store().GetGlobal();
        global->Set(settings::gkey::device_rate, false);
        m_node = std::make_unique<MeasureCommander>(nullptr, "MeasureCommander");
        m_source.ConnectTo(*m_node, 0, 0);
        m_source.ConnectTo(*m_node, 1, 1);
        m_node->ConnectTo(m_sink, 0, 0);
        m_node->ConnectTo(m_sink, 1, 1);
    }
    void TearDown() override { SetModalAnswerer({}); }

    void Start() { m_source.SendPacket(NewLiveCommand(2), 0); }
    void Stop() { m_source.SendPacket(NewLiveCommand(3), 0); }

    // A video packet of the profile created at time ms of the broadcast.
    void Video(unsigned frame, double time, int profile = settings::SETTINGS_LEVEL_NORMAL, unsigned size = 1000)
    {
        Packet *p = NewLiveMedia(Packet::PAK_VIDEO, frame, size);
        p->SetSize(size);
        p->SetCreationTime(time);
        p->SetProfile(profile);
        m_source.SendPacket(p, 0);
    }
    void Audio(double time, unsigned size = 200)
    {
        Packet *p = NewLiveMedia(Packet::PAK_AUDIO, 0, size);
        p->SetSize(size);
        p->SetCreationTime(time);
        m_source.SendPacket(p, 1);
    }

    // Frames of each (profile, fps) pair in real time for ms, creation times
    // from the broadcast's time zero; returns the frames sent per pair.
    std::vector<int> Feed(const std::vector<std::pair<int, double>> &profiles, int ms)
    {
        std::vector<int> sent(profiles.size(), 0);
        const double t0 = GetSystemTimeMillisec();
        for (double t = 0; t <= ms; t = GetSystemTimeMillisec() - t0) {
            for (size_t i = 0; i < profiles.size(); ++i) {
                const double period = 1000 / profiles[i].second;
                while (sent[i] * period <= t) {
                    Video(unsigned(sent[i]), sent[i] * period, profiles[i].first);
                    ++sent[i];
                }
            }
            Audio(t);
            QThread::msleep(5);
        }
        return sent;
    }

    PrivateSettings m_settings;
    MeasureRoot m_root;
    SourceNode m_source;
    RecordingSink m_sink{"Sink", false};
    std::unique_ptr<MeasureCommander> m_node;
};

} // namespace

TEST_F(MeasureCommanderTest, RealTimeRunFeedsControlBarAndStatistics)
{
    m_settings.store().SetCurrentSettingsLevel(settings::SETTINGS_LEVEL_NORMAL);
    m_root.bitrate = 800;
    m_root.connectTime = 1; // the program's clock starts with it
    Start();
    const std::vector<int> sent = Feed({{settings::SETTINGS_LEVEL_NORMAL, 25}}, 3300);
    Stop();

    // Every packet passed on, nothing lost or kept.
    EXPECT_EQ(LivePackets(), 0);
    EXPECT_GE(m_sink.received.load(), sent[0] + 2);

    const auto bars = m_root.posted(cmd_id::ControlBarSetInfoCmd);
    ASSERT_GE(bars.size(), 2u);
    for (const Posted &b : bars) {
        EXPECT_EQ(b.a, -1.0) << "the frame rate display is left alone";
        EXPECT_EQ(b.b, 800) << "the writers' bitrate";
    }
    EXPECT_GE(bars.back().c, 2) << "seconds since the first video packet";
    EXPECT_NEAR(m_node->outputFps(), 25, 5);

    // Every 7th frame: rate x 1000, frames, bytes, creation time.
    const auto infos = m_root.posted(cmd_id::OutPutInfoCmd);
    ASSERT_EQ(infos.size(), size_t((sent[0] + 6) / 7));
    EXPECT_EQ(infos[1].d, 7 * 40) << "frame 7's creation time";
    EXPECT_NEAR(infos.back().a, 25000, 5000);
    EXPECT_GT(infos.back().c, 0) << "bytes counted by the per-second steps";

    // The writer connected with the program: no stream second reaches a
    // thumbnail or an availability mark this early (MeasureRulesTest has them).
    EXPECT_TRUE(m_root.posted(cmd_id::SaveNextFrameCmd).empty());
    EXPECT_GE(m_root.startTimeQueries, 2);

    const auto statuses = m_root.posted(cmd_id::BroadcastStatusMessageCmd);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses[0].a, 0) << "the start shows the normal status";

    GetTotalFramesCmd total;
    m_node->execCommand(&total);
    EXPECT_EQ(total.m_total_frames, sent[0]);

    // The stop statistics carry the resident size from /proc.
    const auto stats = m_root.posted(cmd_id::SendStatsCmd);
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_GT(stats[0].a, 0);
    const auto memory = m_root.posted(cmd_id::NotifyMemoryInfoCmd);
    ASSERT_FALSE(memory.empty());
    EXPECT_GT(memory[0].b, 0);
    EXPECT_LE(memory[0].c, 4194304);
}

TEST_F(MeasureCommanderTest, MultiQualityReportsTheSlowerProfile)
{
    settings::HarvolySettings &store = m_settings.store();
    settings::SettingsLevelType multi = settings::SettingsLevelType(0);
    std::vector<settings::SettingsLevelType> members;
    for (int l = 5; l <= 8 && members.size() < 2; ++l) {
        members = store.GetMultiQualityProfiles(settings::SettingsLevelType(l));
        multi = settings::SettingsLevelType(l);
    }
    ASSERT_GE(members.size(), 2u);
    store.SetCurrentSettingsLevel(multi);
    Start();
    // A profile outside the level passes, counted in bytes only.
    const int stranger = settings::SETTINGS_LEVEL_CUSTOM;
    Video(900, 0, stranger);
    const std::vector<int> sent = Feed({{members[0], 25}, {members[1], 15}}, 3300);
    Stop();

    EXPECT_EQ(LivePackets(), 0);
    const auto infos = m_root.posted(cmd_id::OutPutInfoCmd);
    ASSERT_FALSE(infos.empty());
    EXPECT_NEAR(infos.back().a, 15000, 3000) << "the slower profile's rate";
    GetTotalFramesCmd total;
    m_node->execCommand(&total);
    EXPECT_EQ(total.m_total_frames, std::min(sent[0], sent[1]));
    EXPECT_NEAR(m_node->outputFps(), 15, 3);
}

TEST_F(MeasureCommanderTest, PreviewOnlyAsksNoStreamTime)
{
    struct Case
    {
        const char *name;
        bool previewOnly;
        bool asked;
    };
    const Case cases[] = {{"publishing", false, true}, {"preview only", true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_settings.store().GetGlobal()->Set(settings::gkey::rtmp_preview_only, c.previewOnly);
        m_root.startTimeQueries = 0;
        m_root.connectTime = 1;
        Start();
        for (unsigned f = 0; f < 3; ++f)
            Video(f, f * 1000.0);
        Stop();
        EXPECT_EQ(m_root.startTimeQueries > 0, c.asked);
    }
}

TEST_F(MeasureCommanderTest, QueueReportsLowerRestoreAndStop)
{
    Start();
    const double base = m_node->currentFps();
    ASSERT_GE(base, 10);
    // Creation times past the grace: the first packet at 0, a step at 6 s.
    Video(1, 0);
    NotifyVideoEncoderQueueSizeCmd early(400);
    m_node->execCommand(&early);
    EXPECT_TRUE(m_root.fpsChanges().empty()) << "within the grace";
    Video(2, 6000);

    NotifyVideoEncoderQueueSizeCmd high(45);
    m_node->execCommand(&high);
    NotifyVideoEncoderQueueSizeCmd low(0);
    m_node->execCommand(&low);
    m_node->execCommand(&low);
    const std::vector<std::pair<double, double>> expected = {{base, base - 2}, {base, base}};
    EXPECT_EQ(m_root.fpsChanges(), expected);

    NotifyAudioVideoMuxerQueueSizeCmd runaway(30001, 0);
    m_node->execCommand(&runaway);
    const auto errors = m_root.posted(cmd_id::BroadcastErrorNotifyCmd);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].a, BEC_INTERNET_QUEUE);
    EXPECT_FALSE(m_root.posted(cmd_id::WriteStatsToLogCmd).empty());
    EXPECT_EQ(m_root.fpsChanges().size(), 2u) << "a runaway queue changes no rate";

    // A device that lost its clock puts the rate back and keeps it there.
    NotifyAudioVideoMuxerQueueSizeCmd calm(0, 0);
    m_node->execCommand(&calm);
    m_node->execCommand(&high);
    DeviceSyncLostCmd lost;
    m_node->execCommand(&lost);
    m_node->execCommand(&high);
    m_node->execCommand(&high);
    EXPECT_EQ(m_root.fpsChanges().back(), std::make_pair(base, base));
    EXPECT_EQ(m_node->currentFps(), base);
    Stop();
}

// Regression: two nodes report a profile's network lag, the chain wrapper
// (its queue alone) and the RTMP writer (that queue and its own), so the
// writer's figure over the limit was undercut by the wrapper's next report
// and the warning of a long queue rarely showed. The second's step reads the
// largest figure reported since the previous step.
TEST_F(MeasureCommanderTest, ALongNetworkQueueShowsThoughASmallerReportFollows)
{
    const struct Case {
        const char *name;
        int writer, wrapper;
        int status; // expected at the step; -1 none
    } cases[] = {{"the writer's figure over the limit, then the wrapper's", 101, 2, 2},
                 {"both at the limit", 100, 100, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto global = m_settings.store().GetGlobal();
        global->Set(settings::gkey::antilag_use, false);
        global->Set(settings::gkey::muxer_queue_size_max, 100);
        const size_t before = m_root.posted(cmd_id::BroadcastStatusMessageCmd).size();
        Start();
        Video(1, 0);
        NotifyAudioVideoMuxerQueueSizeCmd writer(c.writer, 10, settings::SETTINGS_LEVEL_NORMAL);
        NotifyAudioVideoMuxerQueueSizeCmd wrapper(c.wrapper, 1, settings::SETTINGS_LEVEL_NORMAL);
        m_node->execCommand(&writer);
        m_node->execCommand(&wrapper);
        Video(2, 1000); // the second's step
        const auto statuses = m_root.posted(cmd_id::BroadcastStatusMessageCmd);
        ASSERT_GE(statuses.size(), before + 1);
        std::vector<int> shown;
        for (size_t i = before + 1; i < statuses.size(); ++i) // after the start's status 0
            shown.push_back(int(statuses[i].a));
        EXPECT_EQ(shown, c.status < 0 ? std::vector<int>{} : std::vector<int>{c.status});
        Stop();
    }
}

// Several media threads reporting at once: the rate the node believes it
// asked for is the one it asked for last.
TEST_F(MeasureCommanderTest, ConcurrentReportsKeepTheRateInStep)
{
    Start();
    Video(1, 0);
    Video(2, 6000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 2000; ++i) {
                NotifyVideoEncoderQueueSizeCmd report(25 + (i * 7 + t * 13) % 60);
                m_node->execCommand(&report);
            }
        });
    for (std::thread &t : threads)
        t.join();
    const auto changes = m_root.fpsChanges();
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back().second, m_node->currentFps());
    for (size_t i = 1; i < changes.size(); ++i)
        EXPECT_NE(int(changes[i].second), int(changes[i - 1].second)) << "change " << i << " repeats the rate";
    Stop();
}

TEST_F(MeasureCommanderTest, CameraDroppingWhileSettlingStopsTheBroadcast)
{
    struct Case
    {
        const char *name;
        double settleAgo; // ms before the reports
        int code;         // -1: none posted
    };
    const Case cases[] = {{"settling", 0, BEC_CAPTURE_CPU_SLOW}, {"settled", 20000, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto node = std::make_unique<MeasureCommander>(nullptr, "MeasureCommander");
        node->ReceiveCommandPacketTarget(NewLiveCommand(2), 0);
        const size_t before = m_root.posted(cmd_id::BroadcastErrorNotifyCmd).size();
        const double settle = GetSystemTimeMillisec() - c.settleAgo;
        for (int dropped : {0, 30}) {
            NotifyCameraDropFramesCmd report(0, 0, 0, dropped, 100, settle);
            node->execCommand(&report);
            QThread::msleep(50);
        }
        const auto errors = m_root.posted(cmd_id::BroadcastErrorNotifyCmd);
        if (c.code < 0) {
            EXPECT_EQ(errors.size(), before);
        } else {
            ASSERT_EQ(errors.size(), before + 1);
            EXPECT_EQ(errors.back().a, c.code);
        }
        node->ReceiveCommandPacketTarget(NewLiveCommand(3), 0);
    }
}

// Every notice for a profile that is already lost is a failed reconnection:
// "reconnect_count" of them in a row end the broadcast once with the
// gave-up code; a reconnection in between starts the count again.
TEST_F(MeasureCommanderTest, LostStreamGivesUpAfterTheAllowedAttempts)
{
    m_settings.store().GetGlobal()->Set(settings::gkey::reconnect_count, 2);
    Start();
    const int level = settings::SETTINGS_LEVEL_HD;
    auto notice = [&](bool back) {
        if (back) {
            NotifyConnectionLostReconnectSuccessfullCmd again(level);
            m_node->execCommand(&again);
        } else {
            NotifyConnectionLostCmd lost(level);
            m_node->execCommand(&lost);
        }
        return m_root.posted(cmd_id::BroadcastErrorNotifyCmd).size();
    };
    EXPECT_EQ(notice(false), 0u) << "the loss";
    EXPECT_EQ(notice(false), 0u) << "one failed attempt";
    EXPECT_EQ(notice(true), 0u) << "back";
    EXPECT_EQ(notice(false), 0u) << "lost again";
    EXPECT_EQ(notice(false), 0u) << "one failed attempt after the reconnection";
    EXPECT_EQ(notice(false), 1u) << "the second failed attempt in a row";
    EXPECT_EQ(notice(false), 1u) << "given up once";
    EXPECT_EQ(m_root.posted(cmd_id::BroadcastErrorNotifyCmd).back().a, BEC_RECONNECT_GAVE_UP);
    Stop();

    // A new broadcast may give up again.
    Start();
    notice(false);
    notice(false);
    EXPECT_EQ(notice(false), 2u);
    Stop();
}

TEST_F(MeasureCommanderTest, MemoryBoxOpensOnceAndRemembersNeverAgain)
{
    struct Case
    {
        const char *name;
        int answer; // index of the button; -1: closed without it
        bool tick;
        bool offAfter;
        bool never;
    };
    const Case cases[] = {
        {"closed", -1, true, false, false},
        {"ok", 0, false, true, false},
        {"ok, ticked", 0, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_settings.store().GetGlobal()->Set(settings::gkey::neverresolutionscreen, false);
        Start();
        std::vector<ModalQuestion> asked;
        SetModalAnswerer([&](const ModalQuestion &q) {
            asked.push_back(q);
            q.checked = c.tick;
            return c.answer;
        });
        MemorySuggestionCmd suggest;
        m_node->execCommand(&suggest);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].title, QStringLiteral("Memory Warning"));
        EXPECT_EQ(asked[0].checkText, QStringLiteral("Don't show me any more memory suggestions"));
        EXPECT_EQ(asked[0].icon, int(modal::Warning));
        EXPECT_EQ(m_node->memoryBoxOff(), c.offAfter);
        EXPECT_EQ(m_settings.store().GetGlobal()->Get(settings::gkey::neverresolutionscreen), c.never);
        m_node->execCommand(&suggest);
        EXPECT_EQ(asked.size(), 1u) << "no second box within 30 s, nor after Ok";
        Stop();
        Start();
        EXPECT_EQ(m_node->memoryBoxOff(), c.never) << "the next broadcast starts with the box off only after never";
        Stop();
    }
}
