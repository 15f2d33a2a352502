// The lost-stream recovery: when a lost profile is due for a reconnection
// request, the worker that makes sure the loopback fake of the web service
// has a live broadcast and names the profile's entry point, and the measure
// node that notes the losses and asks the writers to reconnect.

#include "Commanders/encoding/LostStreamRecovery.h"

#include "Commanders/encoding/MeasureCommander.h"
#include "Control/MsgHandler.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/SystemTime.h"
#include "Control/commands/ConnectionCommands.h"

#include "support/LoopbackBroadcast.h"
#include "support/NodeTestSupport.h"
#include "support/PrivateSettings.h"
#include "support/TempHome.h"
#include "support/WebServiceFake.h"
#include "web/APIModule.h"
#include "web/HttpHandler.h"

#include <gtest/gtest.h>

#include <QThread>

#include <map>
#include <mutex>

namespace {

using namespace settings;

// The time the fake clock returns, set for each case.
double g_now = 0;
// Counts clock reads, so each case can check how often TakeDueLevels read the time.
int g_clockReads = 0;

double FakeClock()
{
    ++g_clockReads;
    return g_now;
}

TEST(LostStreamRecoveryDue, LevelsLostForMoreThanTenSecondsAreTaken)
{
    struct Level {
        int level;
        bool lost;
        double since;
    };
    // A level is taken when it is lost, its time is not -1, and now minus its time exceeds 10000.
    // For example, 11001 - 1000 = 10001 is taken, but 11000 - 1000 = 10000 waits. A taken level
    // gets time -1 and sets bit 1 << level in the result.
    struct Case {
        const char *name;
        std::vector<Level> levels;
        double now;
        // Bitmask of due levels, one bit per level number.
        uint32_t due;
        // Expected time of each listed level after the call; -1 marks a request already out.
        std::map<int, double> timesAfter;
        // Expected reads: one in the cases with a lost level whose time is not -1, and none in the
        // others.
        int clockReads;
    } cases[] = {
        {"past the wait: taken, request out", {{3, true, 1000}}, 11001, 1u << 3, {{3, -1}}, 1},
        {"exactly ten seconds: waits", {{3, true, 1000}}, 11000, 0, {{3, 1000}}, 1},
        {"request out: skipped", {{3, true, -1}}, 50000, 0, {{3, -1}}, 0},
        {"not lost: skipped", {{2, false, 0}}, 50000, 0, {{2, 0}}, 0},
        {"two at once, one clock reading", {{2, true, 0}, {4, true, 500}, {6, true, 45000}}, 50000,
         (1u << 2) | (1u << 4), {{2, -1}, {4, -1}, {6, 45000}}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh arrays for each case, with nothing lost and every time -1; the case's levels then
        // overwrite their own entries.
        std::array<std::atomic<bool>, LEVELS_COUNT> lost;
        std::array<std::atomic<double>, LEVELS_COUNT> times;
        for (int i = 0; i < LEVELS_COUNT; ++i) {
            lost[size_t(i)] = false;
            times[size_t(i)] = -1;
        }
        for (const Level &l : c.levels) {
            lost[size_t(l.level)] = l.lost;
            times[size_t(l.level)] = l.since;
        }
        g_now = c.now;
        g_clockReads = 0;
        // In the last case, 50000 - 0 and 50000 - 500 both exceed 10000, so levels 2 and 4 are
        // taken. 50000 - 45000 = 5000 leaves level 6 waiting with its time kept.
        EXPECT_EQ(LostStreamRecovery::TakeDueLevels(lost, times, &FakeClock), c.due);
        for (const auto &t : c.timesAfter)
            EXPECT_EQ(times[size_t(t.first)].load(), t.second) << t.first;
        EXPECT_EQ(g_clockReads, c.clockReads);
    }
}

class LostStreamRecoveryTest : public webfake::ServiceTest
{
protected:
    void SetUp() override
    {
        webfake::ServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_home.isValid());
        m_settings = std::make_unique<PrivateSettings>();
        auto global = m_settings->store().GetGlobal();
        for (const auto *key : {&gkey::ApiServer, &gkey::OAuthServer})
            global->Set(*key, s_service->base());
        // Starts from a live broadcast on the fake service, which a case can keep or drop.
        GoLiveOnLoopback(*s_service, "u", "p", "s1", "s2");
    }
    void TearDown() override
    {
        // Only when SetUp got as far as making settings; an earlier failure leaves no broadcast or
        // HTTP workers to stop.
        if (m_settings) {
            APIModule::getInstance()->SetCurrentBroadcast(nullptr);
            HttpHandler::StopWorkers();
        }
    }
    // Counts broadcast creations as POST requests whose target contains /broadcasts, across every
    // request the fake service has seen.
    int Created()
    {
        int n = 0;
        for (const webfake::Request &r : s_service->requests())
            n += r.method == QLatin1String("POST") && r.target.contains(QLatin1String("/broadcasts"));
        return n;
    }

    TempHome m_home;
    std::unique_ptr<PrivateSettings> m_settings;
    std::mutex m_mutex;
    // Written by the recovery callback from its worker, hence the mutex.
    std::map<int, bool> m_results; // level -> entry point found
};

TEST_F(LostStreamRecoveryTest, WorkerMakesOneBroadcastAndLooksUpEachProfile)
{
    struct Case {
        const char *name;
        bool live;
        uint32_t levels;
        std::map<int, bool> results;
        int created;
    } cases[] = {
        // The service's broadcast names the normal level's points only.
        {"live: no new broadcast", true, 1u << SETTINGS_LEVEL_NORMAL, {{SETTINGS_LEVEL_NORMAL, true}}, 0},
        {"none live: one broadcast for both levels", false,
         (1u << SETTINGS_LEVEL_NORMAL) | (1u << SETTINGS_LEVEL_MEDIUM),
         {{SETTINGS_LEVEL_NORMAL, true}, {SETTINGS_LEVEL_MEDIUM, false}}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Dropping the current broadcast makes the worker create one, while the live case keeps
        // the broadcast from SetUp.
        if (!c.live)
            APIModule::getInstance()->SetCurrentBroadcast(nullptr);
        const int before = Created();
        m_results.clear();
        {
            // The inner block ends the recovery's life once the wait has seen one result per
            // expected level, before the results are compared.
            LostStreamRecovery recovery([this](int level, bool found) {
                std::lock_guard<std::mutex> g(m_mutex);
                m_results[level] = found;
            });
            // One request carries every level as a bit; the second case asks for two levels at
            // once and expects only one created broadcast.
            recovery.Request(c.levels);
            EXPECT_TRUE(WaitFor([&] {
                std::lock_guard<std::mutex> g(m_mutex);
                return m_results.size() >= c.results.size();
            }));
        }
        EXPECT_EQ(m_results, c.results);
        EXPECT_EQ(Created() - before, c.created);
        // Either way, a live broadcast exists afterwards.
        EXPECT_TRUE(APIModule::getInstance()->IsLive());
    }
}

// Records the reconnection requests the measure node posts.
class RecoveryRoot : public CommandTarget
{
public:
    RecoveryRoot() : CommandTarget(nullptr, "Root", false)
    {
        SetRootCommandTarget(this);
        SetPostCommandFunction([this](Command *cmd) {
            // The hook owns each posted command and frees it when the lambda returns; only
            // reconnection requests are recorded.
            std::unique_ptr<Command> owned(cmd);
            if (auto *r = dynamic_cast<ConnectionLostReconnectCmd *>(cmd)) {
                std::lock_guard<std::mutex> g(m_mutex);
                // The refresh flag and the post time are kept, so the test can check what the
                // request asked for and that it came after the wait.
                requests.push_back(r->m_refresh);
                requestTimes.push_back(GetSystemTimeMillisec());
            }
        });
    }
    ~RecoveryRoot() override
    {
        SetPostCommandFunction(nullptr);
        SetRootCommandTarget(nullptr);
    }
    size_t count()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return requests.size();
    }
    // Appended under the mutex by the post hook, and read directly by the test once count() shows
    // a request.
    std::vector<bool> requests;
    std::vector<double> requestTimes;

private:
    std::mutex m_mutex;
};

// Normal and Medium lost at once with no live broadcast: past ten seconds
// the first video packet has the worker make one broadcast; Normal (which
// it names) is asked to reconnect, Medium (which it does not) waits again.
TEST_F(LostStreamRecoveryTest, MeasureNodeAsksLostProfilesToReconnect)
{
    SetMainThread();
    RecoveryRoot root;
    APIModule::getInstance()->SetCurrentBroadcast(nullptr);
    const int before = Created();
    SourceNode source;
    RecordingSink sink{"Sink", false};
    // The node has no parent, yet what it posts still reaches RecoveryRoot through the global post
    // hook.
    MeasureCommander node(nullptr, "MeasureCommander");
    source.ConnectTo(node, 0, 0);
    source.ConnectTo(node, 1, 1);
    node.ConnectTo(sink, 0, 0);
    node.ConnectTo(sink, 1, 1);
    // Command 2 starts the node; command 3, sent at the end, stops it.
    source.SendPacket(NewLiveCommand(2), 0);

    for (int level : {SETTINGS_LEVEL_NORMAL, SETTINGS_LEVEL_MEDIUM}) {
        NotifyConnectionLostCmd lost(level);
        node.execCommand(&lost);
    }
    // Taken after both notices, so the stored loss times are no later than this; the check on
    // Medium allows 1000 ms of slack.
    const double lostAt = GetSystemTimeMillisec();
    EXPECT_TRUE(node.lost(SETTINGS_LEVEL_NORMAL));
    EXPECT_GE(node.lostTime(SETTINGS_LEVEL_MEDIUM), lostAt - 1000);
    unsigned frame = 0;
    // A video packet every 40 ms drives the node, and the request comes with a packet once ten
    // seconds have passed. The wait ends when a request is out and Medium's loss time has moved
    // past lostAt, meaning its wait restarted. The 25000 ms limit leaves room beyond the ten
    // seconds.
    const bool asked = WaitFor([&] {
        Packet *p = NewLiveMedia(Packet::PAK_VIDEO, frame, 100);
        p->SetSize(100);
        p->SetCreationTime(40.0 * frame++);
        p->SetProfile(SETTINGS_LEVEL_NORMAL);
        source.SendPacket(p, 0);
        QThread::msleep(40);
        return root.count() >= 1 && node.lostTime(SETTINGS_LEVEL_MEDIUM) > lostAt;
    }, 25000);
    ASSERT_TRUE(asked);
    EXPECT_EQ(root.requests, std::vector<bool>{true}) << "one request, refreshing the points";
    EXPECT_GT(root.requestTimes[0] - lostAt, LostStreamRecovery::kWaitMs) << "not before the wait";
    EXPECT_EQ(Created() - before, 1) << "one broadcast for both profiles";
    EXPECT_EQ(node.lostTime(SETTINGS_LEVEL_NORMAL), -1.0) << "request out";
    EXPECT_TRUE(node.lost(SETTINGS_LEVEL_MEDIUM)) << "waits another ten seconds";

    // A successful reconnection clears only Normal's loss; Medium stays lost until the stop and
    // start that follow.
    NotifyConnectionLostReconnectSuccessfullCmd back(SETTINGS_LEVEL_NORMAL);
    node.execCommand(&back);
    EXPECT_FALSE(node.lost(SETTINGS_LEVEL_NORMAL));
    source.SendPacket(NewLiveCommand(3), 0);
    source.SendPacket(NewLiveCommand(2), 0);
    EXPECT_FALSE(node.lost(SETTINGS_LEVEL_MEDIUM)) << "a start clears the losses";
    EXPECT_EQ(node.lostTime(SETTINGS_LEVEL_MEDIUM), -1.0);
    // Leaves the node stopped at the end of the test.
    source.SendPacket(NewLiveCommand(3), 0);
}

} // namespace
