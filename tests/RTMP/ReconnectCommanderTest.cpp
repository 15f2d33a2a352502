// The whole-broadcast restart policy against a small root that answers the
// window and game-mode queries and records what the node shows, posts and
// asks. The countdown's ticks are delivered as the Qt timer would deliver
// them (one test lets the real timer run).

#include "RTMP/ReconnectCommander.h"

#include "Control/CommandIds.h"
#include "Control/ModalAnswerer.h"
#include "Control/RootTarget.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/StatsCommands.h"
#include "Control/commands/WindowCommands.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"
#include "support/PrivateSettings.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QTimerEvent>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One display the node asked of the root: ShowProgressCmd gives its percent and text, and
// GameServiceMessageCmd gives -1 and its text. Field-by-field equality lets a whole sequence be
// checked with one EXPECT_EQ.
struct Shown {
    int progress; // -1: a game-service message
    QString text;
    bool operator==(const Shown &o) const { return progress == o.progress && text == o.text; }
};

// Lets gtest print a Shown as {progress, "text"} in failure messages.
void PrintTo(const Shown &s, std::ostream *os)
{
    *os << "{" << s.progress << ", \"" << s.text.toStdString() << "\"}";
}

// A root that installs itself as the process-wide root target, post function and modal answerer.
// Queries are answered from public fields, and everything the node shows, posts or asks is
// recorded for the tests to inspect.
class PolicyRoot : public CommandTarget
{
public:
    PolicyRoot() : CommandTarget(nullptr, "Root", false)
    {
        SetRootCommandTarget(this);
        // Each posted command is owned and deleted here after its type, error code or window mask
        // is noted. onStartRequest runs inside the post, so a test can answer a restart request at
        // once.
        SetPostCommandFunction([this](Command *cmd) {
            std::unique_ptr<Command> owned(cmd);
            std::lock_guard<std::mutex> g(m_mutex);
            posted.push_back(cmd->type());
            if (auto *e = dynamic_cast<BroadcastErrorNotifyCmd *>(cmd))
                errorCodes.push_back(e->m_code);
            if (auto *w = dynamic_cast<ShowWindowsCmd *>(cmd))
                windowMasks.push_back(w->m_mask);
            if (cmd->type() == cmd_id::StartBroadcastRequestCmd && onStartRequest)
                onStartRequest();
        });
        // Every modal question is answered Ok immediately and kept as "title | text", the form the
        // give-up test compares against.
        SetModalAnswerer([this](const ModalQuestion &q) {
            boxes.push_back(q.title + QStringLiteral(" | ") + q.text);
            return int(modal::Ok);
        });
    }
    // The hooks are removed in the reverse order of installation, so none still points at this
    // object once it is gone.
    ~PolicyRoot() override
    {
        SetModalAnswerer({});
        SetPostCommandFunction(nullptr);
        SetRootCommandTarget(nullptr);
    }
    // Executed commands are handled synchronously. The game mode and the visible-window mask are
    // answered from fields, progress, game-service texts, game errors and stop requests are
    // recorded, and any other type is ignored.
    void execCommand(Command *cmd) override
    {
        switch (cmd->type()) {
        case cmd_id::GetGameModeCmd: static_cast<GetGameModeCmd *>(cmd)->m_answer = gameMode; break;
        case cmd_id::GetVisibleWindowsCmd: static_cast<GetVisibleWindowsCmd *>(cmd)->m_mask = visible; break;
        case cmd_id::ShowProgressCmd: {
            auto *p = static_cast<ShowProgressCmd *>(cmd);
            shown.push_back({p->m_percent, p->m_text});
            break;
        }
        case cmd_id::GameServiceMessageCmd: shown.push_back({-1, static_cast<GameServiceMessageCmd *>(cmd)->m_text}); break;
        case cmd_id::GameErrorMessageCmd: gameErrors.push_back(static_cast<GameErrorMessageCmd *>(cmd)->m_message); break;
        case cmd_id::StopBroadcastRequestCmd: ++stopRequests; break;
        default: break;
        }
    }
    // Counts posted commands of one type under the same mutex the post function takes.
    int Posted(int type)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return int(std::count(posted.begin(), posted.end(), type));
    }

    bool gameMode = false;
    // Windows 4 and 8 start visible; the countdown test expects 4 | 8 | 1 once the waiting window
    // joins them.
    int visible = 4 | 8;
    std::function<void()> onStartRequest; // the root's answer to a restart request
    std::vector<Shown> shown;
    std::vector<QString> gameErrors, boxes;
    std::vector<int> errorCodes, windowMasks;
    int stopRequests = 0;

private:
    std::mutex m_mutex;
    std::vector<int> posted;
};

class ReconnectCommanderTest : public ::testing::Test
{
protected:
    // The temporary home must exist before any settings or nodes are used.
    void SetUp() override { ASSERT_TRUE(m_home.isValid()); }
    // Settings named in missing are left out of the private store; the first test shows the node
    // then writes reconnect_count itself.
    void UseSettings(std::initializer_list<const char *> missing = {})
    {
        // The old store is reset first because its destructor clears the process-wide object.
        // Assigning directly would build the new store and then let the old destructor clear it.
        m_settings.reset(); // its destructor clears the process-wide object
        m_settings = std::make_unique<PrivateSettings>(missing);
    }
    // Stores the limit as raw text, so a non-numeric value such as "many" can be tried.
    void Limit(const char *text) { m_settings->store().GetGlobal()->SetItemContent("reconnect_count", text); }
    template <class C>
    void Exec(C cmd)
    {
        // Runs the command synchronously on the node; it lives on the stack only for this call.
        m_node.execCommand(&cmd);
    }
    // What the root does around a failed broadcast: the start, then the stop
    // that ends it, then the posted restart.
    void FailedBroadcast()
    {
        // The order matters: the restart is only posted after a broadcast has begun and then
        // stopped.
        Exec(StartBroadcastBeginCmd());
        Exec(StopBroadcastBeginCmd());
        Exec(ReconnectCmd());
    }
    // One tick of the running countdown, as the Qt timer delivers it.
    void Tick()
    {
        ASSERT_NE(m_node.timer(), nullptr);
        // A QTimerEvent carrying the live timer's id, sent directly, runs one tick synchronously
        // without an event loop. const_cast is needed because timer() returns a const pointer.
        QTimerEvent tick(m_node.timer()->timerId());
        QCoreApplication::sendEvent(const_cast<ReconnectTimer *>(m_node.timer()), &tick);
    }
    // The texts of a full countdown after First. For n = 1 and limit = 50, the entries run from
    // {0, "...after 10..."} to {90, "...after 1..."}, then {100, "Reconnecting (1 of 50)..."}: 11
    // entries for 11 ticks.
    static std::vector<Shown> Countdown(int n, int limit)
    {
        std::vector<Shown> out;
        for (int k = 0; k < 10; ++k)
            out.push_back({k * 10, QStringLiteral("Try to reconnect (%1 of %2) after %3...").arg(n).arg(limit).arg(10 - k)});
        out.push_back({100, QStringLiteral("Reconnecting (%1 of %2)...").arg(n).arg(limit)});
        return out;
    }
    // What a ReconnectCmd shows at once, before any tick; it equals Countdown's k = 0 entry.
    static Shown First(int n, int limit)
    {
        return {0, QStringLiteral("Try to reconnect (%1 of %2) after 10...").arg(n).arg(limit)};
    }

    TempHome m_home;
    std::unique_ptr<PrivateSettings> m_settings;
    PolicyRoot m_root;
    // Declared after m_root, so the node is destroyed first, while the root's hooks are still
    // installed.
    ReconnectCommander m_node{&m_root, "ReconnectCommander"};
};

TEST_F(ReconnectCommanderTest, CountdownShowsItsTextsThenAsksForOneStart)
{
    UseSettings({"reconnect_count"});
    // Once the restart is posted, First(1, 50) is already shown; 11 ticks then add Countdown's 11
    // entries, 12 in all.
    FailedBroadcast();
    EXPECT_EQ(m_settings->store().GetGlobal()->GetItemValue("reconnect_count").Text(), "50");
    EXPECT_EQ(m_node.attemptLimit(), 50) << "written and used when absent";
    std::vector<Shown> want{First(1, 50)};
    for (int i = 0; i < 11; ++i)
        Tick();
    for (const Shown &s : Countdown(1, 50))
        want.push_back(s);
    EXPECT_EQ(m_root.shown, want);
    EXPECT_EQ(m_root.windowMasks, std::vector<int>{4 | 8 | 1}) << "the waiting window joins the visible ones, once";
    EXPECT_EQ(m_root.Posted(cmd_id::StartBroadcastRequestCmd), 1);
    EXPECT_FALSE(m_node.timer()->running());
    // The timer is stopped: a late tick of the old timer does nothing.
    QTimerEvent stale(12345);
    QCoreApplication::sendEvent(const_cast<ReconnectTimer *>(m_node.timer()), &stale);
    EXPECT_EQ(m_root.shown.size(), want.size());
    EXPECT_EQ(m_root.Posted(cmd_id::StartBroadcastRequestCmd), 1);
}

TEST_F(ReconnectCommanderTest, ARealCountdownEndsInAStartRequest)
{
    UseSettings();
    // The root starts the broadcast inside the post, which deletes the countdown timer.
    m_root.onStartRequest = [this] { Exec(StartBroadcastBeginCmd()); };
    FailedBroadcast();
    // The real timer drives the countdown; the loop processes events until the one start request
    // arrives, bounded by 20000 ms.
    EXPECT_TRUE(WaitFor([this] {
        QCoreApplication::processEvents();
        return m_root.Posted(cmd_id::StartBroadcastRequestCmd) == 1;
    }, 20000));
    EXPECT_EQ(m_root.shown.size(), 12u);
    EXPECT_EQ(m_node.timer(), nullptr) << "deleted by the start";
}

TEST_F(ReconnectCommanderTest, CommandsDuringTheCountdown)
{
    UseSettings();
    {
        SCOPED_TRACE("a second restart counts and keeps the tick count");
        FailedBroadcast();
        for (int i = 0; i < 4; ++i)
            Tick();
        // A second restart in mid-countdown raises the count to 2 but keeps 4 ticks. 4 + 7 more
        // ticks makes 11, which finishes with one start request.
        Exec(ReconnectCmd());
        EXPECT_EQ(m_root.shown.back(), First(2, 50));
        EXPECT_EQ(m_node.timer()->ticks(), 4);
        GetReconnectCountCmd count;
        m_node.execCommand(&count);
        EXPECT_EQ(count.m_count, 2) << "the number the texts show";
        for (int i = 0; i < 7; ++i)
            Tick();
        EXPECT_EQ(m_root.shown.back(), (Shown{100, "Reconnecting (2 of 50)..."}));
        EXPECT_EQ(m_root.Posted(cmd_id::StartBroadcastRequestCmd), 1);
    }
    {
        SCOPED_TRACE("a stop ends the countdown; the next one starts afresh");
        // A stop deletes the timer; the next restart begins at tick 0. Only two ticks ran, so no
        // further start request is posted.
        Exec(StopBroadcastBeginCmd());
        Exec(ReconnectCmd());
        Tick();
        Tick();
        Exec(StopBroadcastBeginCmd());
        EXPECT_EQ(m_node.timer(), nullptr);
        Exec(ReconnectCmd());
        EXPECT_EQ(m_node.timer()->ticks(), 0);
        EXPECT_EQ(m_root.Posted(cmd_id::StartBroadcastRequestCmd), 1);
    }
    {
        SCOPED_TRACE("a successful start resets the count");
        Exec(StartBroadcastBeginCmd());
        EXPECT_EQ(m_node.timer(), nullptr);
        Exec(ResetReconnectCmd());
        int counted = -1;
        // The count is read from a separate thread after the reset.
        std::thread measure([&] {
            GetReconnectCountCmd count;
            m_node.execCommand(&count);
            counted = count.m_count;
        });
        measure.join();
        EXPECT_EQ(counted, 0);
    }
}

TEST_F(ReconnectCommanderTest, GivingUpStopsTheBroadcastAndTellsTheUser)
{
    struct Case {
        const char *name;
        const char *limit;
        bool gameMode;
        int restarts; // ReconnectCmd before the one that gives up
        QString text;
    } cases[] = {
        {"two retries", "2", false, 2, "Could not reconnect after 2 retries"},
        {"zero: the first gives up", "0", false, 0, "Could not reconnect after 0 retries"},
        {"not a number reads as zero", "many", false, 0, "Could not reconnect after 0 retries"},
        {"game mode: to the game service", "1", true, 1, "Could not reconnect after 1 retries"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UseSettings();
        Limit(c.limit);
        // A fresh root and node per case, built after its settings; this root installs itself over
        // the fixture's one.
        PolicyRoot root;
        root.gameMode = c.gameMode;
        ReconnectCommander node(&root, "ReconnectCommander");
        StartBroadcastBeginCmd begin;
        node.execCommand(&begin);
        StopBroadcastBeginCmd stop;
        node.execCommand(&stop);
        // Captures the log only from the restarts on.
        TestLogCapture log;
        for (int i = 0; i <= c.restarts; ++i) {
            ReconnectCmd restart;
            node.execCommand(&restart);
        }
        EXPECT_EQ(root.errorCodes, std::vector<int>{BEC_RECONNECT_GAVE_UP});
        EXPECT_EQ(root.stopRequests, 1);
        EXPECT_TRUE(log.contains(QStringLiteral("ReconnectCommander:: count reconnect %1 > max %2")
                                     .arg(c.restarts + 1)
                                     .arg(QString::fromLatin1(c.limit).toInt())));
        if (c.gameMode) {
            EXPECT_EQ(root.gameErrors, std::vector<QString>{c.text});
            EXPECT_TRUE(root.boxes.empty());
            EXPECT_TRUE(root.windowMasks.empty()) << "nothing in the waiting window";
            for (const Shown &s : root.shown)
                EXPECT_EQ(s.progress, -1) << s.text.toStdString();
        } else {
            EXPECT_EQ(root.boxes, std::vector<QString>{"Reconnect | " + c.text});
        }
        // A countdown exists only if an earlier restart began one; giving up leaves it as it is.
        EXPECT_EQ(node.timer() != nullptr, c.restarts > 0) << "the countdown is not touched";
        EXPECT_EQ(root.Posted(cmd_id::StartBroadcastRequestCmd), 0);
    }
}

TEST_F(ReconnectCommanderTest, RestartTheRootRefusesCountsAsAFailedAttempt)
{
    UseSettings();
    FailedBroadcast();
    for (int i = 0; i < 11; ++i)
        Tick();
    ASSERT_EQ(m_root.Posted(cmd_id::StartBroadcastRequestCmd), 1);
    ASSERT_TRUE(m_node.startRequested());
    // The root answered the request without a start (no StartBroadcastBeginCmd).
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_node.startRequested());
    EXPECT_EQ(m_node.attemptCount(), 2);
    EXPECT_EQ(m_root.shown.back(), First(2, 50));
    ASSERT_TRUE(m_node.timer() && m_node.timer()->running());
    // The next countdown asks again, and this time the root starts.
    m_root.onStartRequest = [this] { Exec(StartBroadcastBeginCmd()); };
    for (int i = 0; i < 11; ++i)
        Tick();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_root.Posted(cmd_id::StartBroadcastRequestCmd), 2);
    EXPECT_EQ(m_node.attemptCount(), 2) << "a restart that began is not counted again";
    EXPECT_TRUE(m_node.startRequested());
}

TEST_F(ReconnectCommanderTest, GameModeTextsGoToTheGameService)
{
    UseSettings();
    m_root.gameMode = true;
    FailedBroadcast();
    Tick();
    // Both the immediate text and the first tick's k = 0 text go to the game service as -1
    // entries; no window is shown.
    EXPECT_EQ(m_root.shown, (std::vector<Shown>{{-1, "Try to reconnect (1 of 50) after 10..."},
                                                {-1, "Try to reconnect (1 of 50) after 10..."}}));
    EXPECT_TRUE(m_root.windowMasks.empty());
}

TEST_F(ReconnectCommanderTest, OnlyItsOwnCommandsAndNoPins)
{
    UseSettings();
    EXPECT_EQ(m_node.kind(), node_kind::ReconnectCommander);
    // Broadcast requests sent to the node itself show nothing and start no countdown.
    Exec(StopBroadcastRequestCmd());
    Exec(StartBroadcastRequestCmd());
    EXPECT_TRUE(m_root.shown.empty());
    EXPECT_EQ(m_node.timer(), nullptr);
}

} // namespace
