/*
 * Drives the root commander's broadcast state machine with commands and checks its states, the
 * codes sent to the clock node, what the window target records and the message boxes shown. A
 * start request moves idle to starting and the start-finished command moves starting to live. A
 * stop request moves to stopping, and the stop-finished command ends at idle or, when a restart is
 * pending, at waiting to reconnect. Errors arrive through BroadcastErrorNotifyCmd: those that stop
 * a live broadcast send it to stopping, the message or reconnection is chosen when the stop
 * finishes, and recording failures are told at once instead.
 */
#include "support/RootTestSupport.h"

#include "Commanders/audio/AudioGrabberCommander.h"
#include "Control/CommandIds.h"
#include "core/BroadcastErrors.h"

#include "support/QtPrinters.h"
#include "Control/commands/BroadcastCommands.h"

class BroadcastLifecycle : public RootFixture
{
protected:
    // Walks one start through both steps; if either state is off it records a fatal failure and
    // returns early.
    void GoLive()
    {
        Exec(StartBroadcastRequestCmd());
        ASSERT_EQ(BS_STARTING, root->broadcast().state());
        Exec(StartBroadcastFinishedCmd());
        ASSERT_EQ(BS_LIVE, root->broadcast().state());
    }
    // Titles of every message box shown so far, in order, for comparing against an expected list.
    std::vector<QString> titles() const
    {
        std::vector<QString> t;
        for (const auto &b : m_boxes.boxes)
            t.push_back(b.title);
        return t;
    }
};

TEST_F(BroadcastLifecycle, CleanStartAndStop)
{
    GoLive();
    // A clean start sends CMD_START to the clock once, with the current settings level as its
    // profile.
    EXPECT_EQ((std::vector<int>{CMD_START}), clock->codes);
    EXPECT_EQ(int(m_settings->GetCurrentSettingsLevel()), clock->profiles.at(0));
    EXPECT_EQ(1, windows->count("StartBroadcastBeginCmd"));
    EXPECT_EQ(1, windows->count("CheckStartingStateCmd"));
    EXPECT_EQ(1, windows->count("ResetReconnectCmd"));
    EXPECT_EQ((std::vector<int>{1}), windows->windowMasks) << "the waiting window alone";

    Exec(StopBroadcastRequestCmd());
    EXPECT_EQ(BS_STOPPING, root->broadcast().state());
    EXPECT_EQ((std::vector<int>{CMD_START, CMD_STOP}), clock->codes);
    EXPECT_EQ(12, windows->progressMax.back());
    Exec(StopBroadcastFinishedCmd());
    EXPECT_EQ(BS_IDLE, root->broadcast().state());
    // Main dialog code 0 marks a stop without error; nothing reconnects and no box appears.
    EXPECT_EQ((std::vector<int>{0}), windows->mainDialogCodes);
    EXPECT_EQ(0, windows->count("ReconnectCmd"));
    EXPECT_TRUE(m_boxes.boxes.empty());
}

TEST_F(BroadcastLifecycle, StuckThreadWhileLiveRestartsWithLiveWindowsAndReconnects)
{
    GoLive();
    // BEC_STUCK_THREAD, one of the restart codes, moves a live broadcast straight to stopping with
    // a restart pending.
    Exec(BroadcastErrorNotifyCmd(BEC_STUCK_THREAD));
    EXPECT_EQ(BS_STOPPING, root->broadcast().state());
    EXPECT_TRUE(root->broadcast().restartPending());
    EXPECT_EQ(25, windows->windowMasks.back()) << "live windows are kept during a restart";
    Exec(StopBroadcastFinishedCmd());
    // With the restart pending, the finished stop waits to reconnect instead of going idle, sends
    // ReconnectCmd once and shows neither the main dialog nor a box.
    EXPECT_EQ(BS_WAITING_RECONNECT, root->broadcast().state());
    EXPECT_EQ(1, windows->count("ReconnectCmd"));
    EXPECT_TRUE(windows->mainDialogCodes.empty());
    EXPECT_TRUE(m_boxes.boxes.empty());

    // The reconnection policy starts again from state 4.
    GoLive();
    // A new successful start clears the pending restart.
    EXPECT_FALSE(root->broadcast().restartPending());
}

TEST_F(BroadcastLifecycle, ConnectionErrorInsideARestartCycleReconnectsAgain)
{
    GoLive();
    Exec(BroadcastErrorNotifyCmd(BEC_AUTO_RESTART));
    Exec(StopBroadcastFinishedCmd());
    ASSERT_EQ(BS_WAITING_RECONNECT, root->broadcast().state());
    Exec(StartBroadcastRequestCmd());
    Exec(BroadcastErrorNotifyCmd(BEC_CONNECTION)); // the writer fails while starting
    // Because the error arrived while starting, the start-finished command goes straight to
    // stopping rather than to live.
    Exec(StartBroadcastFinishedCmd());
    EXPECT_EQ(BS_STOPPING, root->broadcast().state()) << "an error while starting stops at once";
    Exec(StopBroadcastFinishedCmd());
    EXPECT_EQ(BS_WAITING_RECONNECT, root->broadcast().state());
    // Inside a reconnect cycle BEC_CONNECTION also calls for a restart, as
    // BroadcastErrorCallsForRestart allows with its second flag set, so a second ReconnectCmd
    // follows.
    EXPECT_EQ(2, windows->count("ReconnectCmd"));
    EXPECT_TRUE(m_boxes.boxes.empty());
}

TEST_F(BroadcastLifecycle, MessageOnlyErrorAndOnlyTheFirstOfTwoIsShown)
{
    GoLive();
    Exec(BroadcastErrorNotifyCmd(BEC_INTERNET_QUEUE));
    // A second error does not replace the kept one: only the first error's box is shown, and only
    // its code reaches the main dialog.
    Exec(BroadcastErrorNotifyCmd(BEC_CAMERA));
    Exec(StopBroadcastFinishedCmd());
    EXPECT_EQ(BS_IDLE, root->broadcast().state());
    EXPECT_EQ((std::vector<QString>{QStringLiteral("Internet Issue")}), titles());
    // A message-only error offers a single Ok button.
    EXPECT_EQ((QStringList{QStringLiteral("Ok")}), m_boxes.boxes.at(0).buttons);
    EXPECT_EQ((std::vector<int>{BEC_INTERNET_QUEUE}), windows->mainDialogCodes);
}

TEST_F(BroadcastLifecycle, AutomaticRestartSettingReconnectsInsteadOfShowingTheMessage)
{
    // With automatic restart on, a message-only error such as BEC_CAMERA reconnects without a box.
    // The main dialog still receives the code because no restart was pending.
    global()->Set(settings::gkey::automatic_restart_on_error, true);
    GoLive();
    Exec(BroadcastErrorNotifyCmd(BEC_CAMERA));
    Exec(StopBroadcastFinishedCmd());
    EXPECT_EQ(BS_WAITING_RECONNECT, root->broadcast().state());
    EXPECT_EQ(1, windows->count("ReconnectCmd"));
    EXPECT_TRUE(m_boxes.boxes.empty());
    EXPECT_EQ((std::vector<int>{BEC_CAMERA}), windows->mainDialogCodes) << "no restart: the main window comes back";
}

TEST_F(BroadcastLifecycle, ReconnectionGivingUpTellsTheUser)
{
    GoLive();
    Exec(BroadcastErrorNotifyCmd(BEC_STUCK_VIDEO_ENCODER));
    Exec(StopBroadcastFinishedCmd());
    ASSERT_EQ(BS_WAITING_RECONNECT, root->broadcast().state());

    // What the reconnection policy does when its attempts are used up.
    Exec(BroadcastErrorNotifyCmd(BEC_RECONNECT_GAVE_UP));
    Exec(StopBroadcastRequestCmd());
    EXPECT_EQ(BS_IDLE, root->broadcast().state());
    ASSERT_EQ(1u, m_boxes.boxes.size()) << "ending silently would look like a clean stop";
    EXPECT_EQ(QStringLiteral("Connection Error"), m_boxes.boxes[0].title);
    EXPECT_EQ((std::vector<int>{BEC_RECONNECT_GAVE_UP}), windows->mainDialogCodes);
}

TEST_F(BroadcastLifecycle, StopPressedWhileStartingIsCarriedOutWhenTheStartFinishes)
{
    Exec(StartBroadcastRequestCmd());
    // A stop pressed while starting is remembered: the state stays starting and no CMD_STOP goes
    // out until the start finishes.
    Exec(StopBroadcastRequestCmd());
    EXPECT_EQ(BS_STARTING, root->broadcast().state());
    EXPECT_EQ((std::vector<int>{CMD_START}), clock->codes);
    Exec(StartBroadcastFinishedCmd());
    EXPECT_EQ(BS_STOPPING, root->broadcast().state());
    EXPECT_EQ((std::vector<int>{CMD_START, CMD_STOP}), clock->codes);
    Exec(StopBroadcastFinishedCmd());
    EXPECT_EQ(BS_IDLE, root->broadcast().state());

    // The remembered stop does not leak into the next broadcast.
    GoLive();
    EXPECT_EQ(BS_LIVE, root->broadcast().state());
}

TEST_F(BroadcastLifecycle, NoAudioQuestionAnsweredNoRefusesTheStart)
{
    // With no audio source counted and the box answering its second button, the start is refused
    // before anything reaches the clock.
    windows->audioCount = 0;
    m_boxes.answerIndex = 1; // "No"
    Exec(StartBroadcastRequestCmd());
    EXPECT_EQ(BS_IDLE, root->broadcast().state());
    ASSERT_EQ(1u, m_boxes.boxes.size());
    EXPECT_EQ(QStringLiteral("Tolvane Quillon - Error No Audio Source"), m_boxes.boxes[0].title);
    EXPECT_EQ((QStringList{QStringLiteral("Yes"), QStringLiteral("No")}), m_boxes.boxes[0].buttons);
    EXPECT_TRUE(clock->codes.empty());

    // Setting NoAudioWarning suppresses the question, so the start goes ahead without a second
    // box.
    global()->Set(settings::gkey::NoAudioWarning, true);
    Exec(StartBroadcastRequestCmd());
    EXPECT_EQ(BS_STARTING, root->broadcast().state());
    EXPECT_EQ(1u, m_boxes.boxes.size()) << "the question is not asked again";
}

// Regression: a quality level the nodes cannot start with (one that does
// not exist, a sound rate of 0) ended START at once without a word, and the
// sound rate of 0 divided by zero once live. The start says why in a box and
// nothing is started; the same start with usable values goes through.
TEST_F(BroadcastLifecycle, StartThatCannotBeginSaysWhyAndStartsNothing)
{
    using namespace settings;
    // level is made current, while edited names the level whose general settings get key set to
    // value. The two differ when a multi-member level is checked through one of its members.
    struct Case {
        const char *name;
        SettingsLevelType level;
        SettingsLevelType edited; // whose general key is set
        const char *key;
        const char *value;
        const char *told; // in the box's text
    } cases[] = {
        {"no such level", SettingsLevelType(999), SETTINGS_LEVEL_NORMAL, nullptr, nullptr, "no quality level 999"},
        {"level -1", SettingsLevelType(-1), SETTINGS_LEVEL_NORMAL, nullptr, nullptr, "no quality level -1"},
        {"sound rate 0", SETTINGS_LEVEL_NORMAL, SETTINGS_LEVEL_NORMAL, "audio_samples_per_seconds", "0",
         "\"audio_samples_per_seconds\" of level_normal.xml is 0"},
        {"member without channels", SETTINGS_LEVEL_MEDIUM_MOBILE, SETTINGS_LEVEL_MOBILE, "audio_num_channels", "0",
         "\"audio_num_channels\" of level_mobile.xml is 0"},
        {"no picture width", SETTINGS_LEVEL_HD, SETTINGS_LEVEL_HD, "widget_width", "", "\"widget_width\" of level_hd.xml is 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_boxes.boxes.clear();
        clock->codes.clear();
        auto general = m_settings->GetGeneralLevel(c.edited);
        // The key's original content is kept so it can be restored before the follow-up start,
        // which must succeed.
        const std::string kept = c.key ? general->GetItemContent(c.key) : std::string();
        // A null key means the case checks only the level number.
        if (c.key)
            general->SetItemContentNoCustomize(c.key, c.value);
        m_settings->SetCurrentSettingsLevel(c.level);

        Exec(StartBroadcastRequestCmd());
        EXPECT_EQ(BS_IDLE, root->broadcast().state());
        EXPECT_TRUE(clock->codes.empty()) << "nothing is started";
        ASSERT_EQ(1u, m_boxes.boxes.size());
        EXPECT_EQ(QStringLiteral("Tolvane Quillon - Error"), m_boxes.boxes[0].title);
        EXPECT_TRUE(m_boxes.boxes[0].text.contains(QString::fromUtf8(c.told))) << m_boxes.boxes[0].text.toStdString();

        if (c.key)
            general->SetItemContentNoCustomize(c.key, kept);
        // An out-of-range level is replaced with the normal level so that the recovery start has a
        // usable level.
        if (c.level < 0 || c.level >= LEVELS_COUNT)
            m_settings->SetCurrentSettingsLevel(SETTINGS_LEVEL_NORMAL);
        // A full start and stop cycle shows the refused start left nothing behind.
        Exec(StartBroadcastRequestCmd());
        EXPECT_EQ(BS_STARTING, root->broadcast().state()) << "usable again";
        Exec(StartBroadcastFinishedCmd());
        Exec(StopBroadcastRequestCmd());
        Exec(StopBroadcastFinishedCmd());
        ASSERT_EQ(BS_IDLE, root->broadcast().state());
    }
}

TEST_F(BroadcastLifecycle, PictureModeFollowsCameraAndEffectMode)
{
    // camera and game set the window fakes, effect sets the global effect mode, and mode is the
    // picture mode expected. Without a camera, in game mode, or with effect 1, the mode is 0.
    struct Case { const char *name; bool camera; int effect; bool game; int mode; };
    const Case cases[] = {
        {"no camera", false, 3, false, 0}, {"camera, effect 2", true, 2, false, 1}, {"camera, effect 3", true, 3, false, 2},
        {"camera, effect 4", true, 4, false, 4}, {"camera, effect 1", true, 1, false, 0}, {"game mode", true, 3, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        windows->cameraMode = c.camera;
        windows->gameMode = c.game;
        global()->Set(settings::gkey::effect_mode, c.effect);
        windows->pictureModes.clear();
        GoLive();
        // Each start records the picture mode twice, and both records must match.
        EXPECT_EQ((std::vector<int>{c.mode, c.mode}), windows->pictureModes);
        Exec(StopBroadcastRequestCmd());
        Exec(StopBroadcastFinishedCmd());
    }
}

TEST_F(BroadcastLifecycle, CommandsOutsideTheirStatesAreIgnored)
{
    // The finish commands and a stop request, all sent while idle, change no state and send
    // nothing to the clock.
    Exec(StartBroadcastFinishedCmd());
    Exec(StopBroadcastFinishedCmd());
    Exec(StopBroadcastRequestCmd());
    EXPECT_EQ(BS_IDLE, root->broadcast().state());
    EXPECT_TRUE(clock->codes.empty());
    // The ignored stop request is still forwarded to the window target and still triggers one
    // GetGameModeCmd.
    EXPECT_EQ(1, windows->count("StopBroadcastRequestCmd")) << "the children still see it";
    EXPECT_EQ(1, windows->count("GetGameModeCmd")) << "a stop request refreshes the game mode";

    GoLive();
    // A second start request while live is ignored, so CMD_START appears only once.
    Exec(StartBroadcastRequestCmd());
    EXPECT_EQ(BS_LIVE, root->broadcast().state());
    EXPECT_EQ(1, int(std::count(clock->codes.begin(), clock->codes.end(), CMD_START)));
}

TEST_F(BroadcastLifecycle, ErrorBeforeAStartIsClearedByTheStart)
{
    // An error while idle is kept as errorCode until the next start resets it to 0.
    Exec(BroadcastErrorNotifyCmd(BEC_CAMERA));
    EXPECT_EQ(BEC_CAMERA, root->broadcast().errorCode());
    GoLive();
    EXPECT_EQ(0, root->broadcast().errorCode());
    EXPECT_EQ(BS_LIVE, root->broadcast().state());
}

// The audio grabber's test moves the root between idle and the audio test
// only; a broadcast's state is never overwritten by it.
TEST_F(BroadcastLifecycle, AudioTestStateOnlyBetweenIdleAndTheTest)
{
    // RootAccess gives the audio grabber a setter and a getter for the root's broadcast state.
    const AudioGrabberRootAccess access = AudioGrabberCommander::RootAccess();
    ASSERT_TRUE(access.setBroadcastState);
    access.setBroadcastState(BS_AUDIO_SETUP_TEST);
    EXPECT_EQ(BS_AUDIO_SETUP_TEST, access.broadcastState());
    // Setting live from the audio test is refused; only idle leaves the test state.
    access.setBroadcastState(BS_LIVE);
    EXPECT_EQ(BS_AUDIO_SETUP_TEST, root->broadcast().state());
    access.setBroadcastState(BS_IDLE);
    EXPECT_EQ(BS_IDLE, root->broadcast().state());

    GoLive();
    // While live, neither the audio test state nor idle is accepted, so the broadcast stays live.
    access.setBroadcastState(BS_AUDIO_SETUP_TEST);
    access.setBroadcastState(BS_IDLE);
    EXPECT_EQ(BS_LIVE, root->broadcast().state());
    Exec(StopBroadcastRequestCmd());
    Exec(StopBroadcastFinishedCmd());
}

// Regression: nothing told the user that the recording had failed, and any
// code stops the broadcast. A recording failure is told at once, once for
// every recorder of the broadcast, and the broadcast goes on.
TEST_F(BroadcastLifecycle, RecordingFailureIsToldOnceAndTheBroadcastGoesOn)
{
    GoLive();
    Exec(BroadcastErrorNotifyCmd(BEC_RECORDING_FAILED));
    // The same failure again, as from another profile's recorder, adds no box.
    Exec(BroadcastErrorNotifyCmd(BEC_RECORDING_FAILED)); // another profile's recorder
    EXPECT_EQ(BS_LIVE, root->broadcast().state());
    // The failure is shown at once and is not kept as errorCode, so it neither stops the broadcast
    // nor reaches the main dialog later.
    EXPECT_EQ(0, root->broadcast().errorCode()) << "not kept as the broadcast's error";
    EXPECT_EQ((std::vector<int>{CMD_START}), clock->codes);
    const BroadcastErrorMessage told = BroadcastErrorMessageFor(BEC_RECORDING_FAILED, 0, 0);
    ASSERT_EQ((std::vector<QString>{told.title}), titles());
    EXPECT_EQ(told.text, m_boxes.boxes[0].text);

    Exec(StopBroadcastRequestCmd());
    Exec(StopBroadcastFinishedCmd());
    EXPECT_EQ(BS_IDLE, root->broadcast().state());
    EXPECT_EQ(1u, m_boxes.boxes.size()) << "nothing more after the stop";
    // The stop still ends as a clean one, with main dialog code 0.
    EXPECT_EQ((std::vector<int>{0}), windows->mainDialogCodes);

    // The next broadcast tells its own failure.
    GoLive();
    Exec(BroadcastErrorNotifyCmd(BEC_RECORDING_FAILED));
    // The once-only rule holds per broadcast, so a new start allows the box again.
    EXPECT_EQ(2u, m_boxes.boxes.size());
}

// Regression: a recording whose file could not be made, at the start or at
// a chunk change, was told to no one. It is told in its own words, once a
// broadcast with the recording's other failures, and the broadcast goes on.
TEST_F(BroadcastLifecycle, ARecordingThatCannotBeMadeIsToldOnceAndTheBroadcastGoesOn)
{
    // Both codes run in one fixture, so boxes are counted from the total before each round.
    for (int code : {BEC_RECORDING_NOT_STARTED, BEC_RECORDING_PART_NOT_STARTED}) {
        SCOPED_TRACE(code);
        const size_t before = m_boxes.boxes.size();
        GoLive();
        Exec(BroadcastErrorNotifyCmd(code));
        // The later BEC_RECORDING_FAILED shares the once-per-broadcast limit with these codes, so
        // it adds no box.
        Exec(BroadcastErrorNotifyCmd(BEC_RECORDING_FAILED)); // a later failure, or another profile's
        EXPECT_EQ(BS_LIVE, root->broadcast().state());
        EXPECT_EQ(0, root->broadcast().errorCode());
        const BroadcastErrorMessage told = BroadcastErrorMessageFor(code, 0, 0);
        ASSERT_EQ(before + 1, m_boxes.boxes.size());
        EXPECT_EQ(QStringLiteral("Recording Error"), m_boxes.boxes.back().title);
        EXPECT_EQ(told.text, m_boxes.boxes.back().text);
        Exec(StopBroadcastRequestCmd());
        Exec(StopBroadcastFinishedCmd());
        EXPECT_EQ(BS_IDLE, root->broadcast().state());
    }
}
