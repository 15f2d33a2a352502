// The quality suggestion: checks against the frames the root reports, the
// advice box through the modal answerer, its settings and its timer.

#include "Commanders/encoding/QualitySuggestionCommander.h"

#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/ModalAnswerer.h"
#include "Control/RootTarget.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/ScreenCommands.h"
#include "Control/commands/WindowCommands.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PrivateSettings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimerEvent>

#include <vector>

namespace {

// Stands for the root: answers GetTotalFramesCmd as the measure and camera
// nodes would, and keeps the initialising steps shown.
class FramesRoot : public CommandTarget
{
public:
    // Registers itself as the root while it exists and unregisters in the destructor, so later
    // tests never reach a destroyed root.
    FramesRoot() : CommandTarget(nullptr, "Root", false) { SetRootCommandTarget(this); }
    ~FramesRoot() override { SetRootCommandTarget(nullptr); }

    void execCommand(Command *cmd) override
    {
        // The command must arrive zeroed. The node's reading of the frame total and interval then
        // comes only from these fields. asked counts the questions.
        if (cmd->type() == cmd_id::GetTotalFramesCmd) {
            auto *c = static_cast<GetTotalFramesCmd *>(cmd);
            EXPECT_EQ(c->m_total_frames, 0);
            EXPECT_EQ(c->m_camera_frame_interval, 0.0);
            c->m_total_frames = total;
            c->m_camera_frame_interval = interval;
            ++asked;
        } else if (cmd->type() == cmd_id::ShowInitializingProgressCmd) {
            steps << static_cast<ShowInitializingProgressCmd *>(cmd)->m_text;
        }
    }

    int total = 0;
    double interval = 0.0;
    int asked = 0;
    QStringList steps;
};

struct Box {
    QString title, text, checkText;
    bool checkedWhenShown;
    QStringList buttons;
    int icon;
};

class QualitySuggestionCommanderTest : public ::testing::Test
{
protected:
    // The answerer records the box as shown, leaves the check box as tickOnClose, and returns
    // answer as the chosen button index.
    void SetUp() override
    {
        SetModalAnswerer([this](const ModalQuestion &q) {
            boxes.push_back(Box{q.title, q.text, q.checkText, q.checked, q.customButtons, q.icon});
            q.checked = tickOnClose;
            return answer;
        });
    }
    // The node goes first, then the answerer. Posted deferred deletes are run so that the timer is
    // really gone before g_suggestTimer is checked.
    void TearDown() override
    {
        node.reset();
        SetModalAnswerer(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(g_suggestTimer, nullptr);
    }

    void Start()
    {
        // Frame totals are cumulative, so each broadcast starts counting again from zero.
        root.total = 0; // the measure node counts each broadcast from zero
        StartBroadcastBeginCmd start;
        node->execCommand(&start);
    }
    void Stop()
    {
        StopBroadcastBeginCmd stop;
        node->execCommand(&stop);
    }
    // One check in which the encoders gave fps frames per second.
    void Check(int fps)
    {
        // The rate is the rise in frames over ten seconds, so adding fps*10 frames gives exactly
        // fps frames per second for this check.
        root.total += fps * 10;
        node->onQualitySuggestionCmd(nullptr);
    }
    bool Global(const char *key)
    {
        auto global = settings.store().GetGlobal();
        // Only two keys are read. Any name other than neverresolutionscreen reads capture_game.
        if (QLatin1String(key) == QLatin1String("neverresolutionscreen"))
            return global->Get(settings::gkey::neverresolutionscreen);
        return global->Get(settings::gkey::capture_game);
    }

    PrivateSettings settings;
    FramesRoot root;
    // Declared after root so that root exists as its parent when it is built. Members are
    // destroyed in reverse order, so the node is also destroyed before root.
    std::unique_ptr<QualitySuggestionCommander> node =
        std::make_unique<QualitySuggestionCommander>(&root, "QualitySuggestionCommander");
    std::vector<Box> boxes;
    int answer = 0;          // index of the button chosen: 0 is Ok
    bool tickOnClose = true; // the check box as the person leaves it
};

const QString kLowerQualityMain = QStringLiteral(
    "It seems that the broadcast is not able to reach the FPS requested. You might want to lower the quality in the "
    "main Quillon dialog.");

} // namespace

TEST_F(QualitySuggestionCommanderTest, TwoShortfallsInARowShowTheBox)
{
    Start();
    const int required = node->m_required_fps;
    ASSERT_GE(required, 20) << "the shipped level asks for a usual rate";
    // ok is 5 below the required rate and shortfall is 12 below. The case at exactly 10 below
    // shows no box, so only a gap of more than 10 counts. A check that reports zero frames neither
    // counts nor breaks a run of shortfalls.
    const int ok = required - 5, shortfall = required - 12, none = 0;
    struct Case {
        const char *name;
        std::vector<int> fps;
        int boxAfter; // index of the check after which the box shows; -1 none
    } cases[] = {
        {"within the tolerance twice", {ok, ok}, -1},
        {"short, fine, short", {shortfall, ok, shortfall}, -1},
        {"short twice in a row", {shortfall, shortfall}, 1},
        {"a check without frames between two shortfalls", {shortfall, none, shortfall}, 2},
        {"exactly at the tolerance", {required - 10, required - 10, required - 10}, -1},
        {"the box shows once per broadcast", {shortfall, shortfall, shortfall, shortfall}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        tickOnClose = false;
        answer = -1; // dismissed: no setting changes
        // Stopping and starting gives each case a fresh broadcast, with its counting and timer
        // state reset.
        Stop();
        Start();
        ASSERT_NE(g_suggestTimer, nullptr);
        int shownAt = -1;
        for (size_t i = 0; i < c.fps.size(); ++i) {
            Check(c.fps[i]);
            if (shownAt < 0 && !boxes.empty())
                shownAt = int(i);
        }
        EXPECT_EQ(shownAt, c.boxAfter);
        EXPECT_LE(boxes.size(), 1u);
        // Any close ends the checks of this broadcast.
        EXPECT_EQ(g_suggestTimer == nullptr, c.boxAfter >= 0);
        EXPECT_FALSE(Global("neverresolutionscreen"));
    }
}

TEST_F(QualitySuggestionCommanderTest, AdviceTextFollowsModeIntervalAndArea)
{
    struct Case {
        const char *name;
        int mode;
        double interval;
        int width, height;
        const char *text;
    } cases[] = {
        {"camera at 150 ms a frame", 1, 150.0, 0, 0,
         "It seems that the camera cannot reach the FPS requested. You can reduce camera resolution (Video tab, "
         "Settings button), or increase the light"},
        {"camera at 40 ms a frame", 1, 40.0, 1920, 1080,
         "It seems that the broadcast is not able to reach the FPS requested. You might want to lower the quality in "
         "the Broadcast tab."},
        {"desktop 1280 x 720", 0, 0.0, 1280, 720,
         "It seems that the broadcast is not able to reach the FPS requested. You might want to lower the quality in "
         "the main Quillon dialog."},
        {"desktop 1280 x 800", 0, 0.0, 1280, 800,
         "It seems that the broadcast is not able to reach the FPS requested. You might want to reduce your screen "
         "resolution to 1024 x 768."},
        {"3D mix 1920 x 1080", 4, 33.0, 1920, 1080,
         "It seems that the broadcast is not able to reach the FPS requested. You might want to reduce your screen "
         "resolution to 1024 x 768."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        boxes.clear();
        answer = -1;
        BroadcastingModeCmd mode(c.mode);
        node->execCommand(&mode);
        CaptureAreaCmd area(5, 7, c.width, c.height);
        node->execCommand(&area);
        root.interval = c.interval;
        Start();
        // Two one-frame checks are two shortfalls in a row, which brings up the box.
        Check(1);
        Check(1);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, QStringLiteral("Quality resolution suggestion"));
        EXPECT_EQ(boxes[0].text, QString::fromLatin1(c.text));
        EXPECT_EQ(boxes[0].checkText, QStringLiteral("Don't show me any more quality suggestions"));
        EXPECT_TRUE(boxes[0].checkedWhenShown);
        EXPECT_EQ(boxes[0].buttons, QStringList{QStringLiteral("1")});
        EXPECT_EQ(boxes[0].icon, int(modal::Warning));
        // Flushes the debug log before searching it, so the mode's log line is there to find.
        DebugLogFlush();
        EXPECT_TRUE(log.contains(
            c.mode == 1 ? QStringLiteral("CheckDesktopResolution Show message box quaity suggestion for web cam mode")
                        : QStringLiteral("CheckDesktopResolution Show message box quaity suggestion for screen mode "
                                         "or 3d mode")));
        Stop();
    }
}

TEST_F(QualitySuggestionCommanderTest, TickedOkStopsAdviceForGood)
{
    answer = 0;
    tickOnClose = true;
    Start();
    Check(1);
    Check(1);
    ASSERT_EQ(boxes.size(), 1u);
    // Closing with the box ticked and Ok sets the global flag. This broadcast and every later one
    // then run no timer.
    EXPECT_TRUE(Global("neverresolutionscreen"));
    EXPECT_EQ(g_suggestTimer, nullptr);
    Stop();
    Start();
    EXPECT_EQ(g_suggestTimer, nullptr) << "the next broadcast runs no timer";
}

TEST_F(QualitySuggestionCommanderTest, OkWithTheBoxClearedKeepsAdvice)
{
    answer = 0;
    tickOnClose = false;
    Start();
    Check(1);
    Check(1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(Global("neverresolutionscreen"));
    EXPECT_EQ(g_suggestTimer, nullptr) << "no more checks in this broadcast";
    Stop();
    Start();
    // With the box cleared, the next broadcast checks again.
    EXPECT_NE(g_suggestTimer, nullptr);
}

TEST_F(QualitySuggestionCommanderTest, GameCaptureRunsNoChecks)
{
    // With game capture on, a start creates no timer.
    settings.store().GetGlobal()->Set(settings::gkey::capture_game, true);
    Start();
    EXPECT_EQ(g_suggestTimer, nullptr);
}

TEST_F(QualitySuggestionCommanderTest, StopEndsTheChecksAndStartKeepsOneTimer)
{
    TestLogCapture log;
    Start();
    SuggestionTimer *first = g_suggestTimer;
    ASSERT_NE(first, nullptr);
    Start(); // no stop in between: the timer stays
    EXPECT_EQ(g_suggestTimer, first);
    Stop();
    EXPECT_EQ(g_suggestTimer, nullptr);
    DebugLogFlush();
    for (const char *line : {"QualitySuggestionCommander::onStartBroadcastBeginCmd",
                             "QualitySuggestionCommander::onStartBroadcastCmd started.",
                             "QualitySuggestionCommander::onStopBroadcastBeginCmd stoped."})
        EXPECT_TRUE(log.contains(QString::fromLatin1(line))) << line;
}

// The box is answered inside the timer's own tick, which then ends the
// timer: it must outlive the tick that is still running in it.
TEST_F(QualitySuggestionCommanderTest, TimerTickThatShowsTheBoxEndsTheTimerSafely)
{
    answer = 0;
    tickOnClose = false;
    Start();
    ASSERT_NE(g_suggestTimer, nullptr);
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(g_suggestTimer, nullptr);
        root.total += 10;
        // sendEvent delivers the tick synchronously with the timer's own id. Each tick adds 10
        // frames, 1 fps, so the second tick is the second shortfall and shows the box.
        QTimerEvent tick(g_suggestTimer->TimerId());
        QCoreApplication::sendEvent(g_suggestTimer, &tick);
    }
    EXPECT_EQ(root.asked, 2);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(g_suggestTimer, nullptr);
    // The timer is deleted by a deferred delete, so it is only removed here, after the tick has
    // returned.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(QualitySuggestionCommanderTest, InitializeShowsItsStepAndOtherCommandsAreIgnored)
{
    node->initialize();
    EXPECT_EQ(root.steps, QStringList{QStringLiteral("Initialize Quality Suggestion")});
    // The node ignores this command, so its frame field stays zero.
    GetTotalFramesCmd unrelated;
    node->execCommand(&unrelated);
    EXPECT_EQ(unrelated.m_total_frames, 0);
    EXPECT_EQ(node->kind(), int(node_kind::QualitySuggestionCommander));
}

TEST(QualitySuggestionCommanderFpsTest, ActualRateIsTheFramesOfTenSeconds)
{
    QualitySuggestionCommander node(nullptr, "QualitySuggestionCommander");
    struct Case {
        int frames, fps;
    } steps[] = {{250, 25}, {250, 0}, {549, 29}, {560, 1}, {0, -56}};
    for (const Case &s : steps)
        EXPECT_EQ(node.GetActualFps(s.frames), s.fps) << s.frames;
}
