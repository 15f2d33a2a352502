// The main window's controller under a registered root with a command
// recorder: construction, the queries before and after initialize, the
// initialisation's order and bindings, the dispatch table with its log
// lines, LoadControls over private settings and a private autostart folder,
// and the hot keys, one of them pressed for real on Xvfb with xdotool.

#include "ui/main/MainDialogCommander.h"
#include "support/MainDialogInside.h"

#include "Commanders/sources/CameraCommander.h"
#include "Control/CommandIds.h"
#include "Control/ThreadWrapperCommander.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/DeviceCommands.h"
#include "Control/commands/EffectsCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/StatsCommands.h"
#include "Control/commands/WindowCommands.h"
#include "core/TestCommander.h"
#include "platform/LoginItems.h"
#include "support/CommandRecorder.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"
#include "support/PrivateSettings.h"
#include "support/WindowTestSupport.h"
#include "toolkit/Button.h"
#include "toolkit/ComboBox.h"
#include "toolkit/Menu.h"
#include "toolkit/StyledComboBox.h"
#include "toolkit/WaitingWindow.h"
#include "tools/HotKeyControllerMac.h"
#include "ui/UICommander.h"
#include "ui/main/DebugStatsWindow.h"
#include "ui/main/MainWindow.h"
#include "web/WebChannel.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DebugStatsLabels.h"

// Xlib last: its macros clash with Qt and GoogleTest names.
#include "support/XvfbServer.h"

namespace {

using Fields = CommandRecorder::Fields;
using Hook = EventHandler<MainDialogCommander>;

// Registers a MainDialogCommander and a CommandRecorder under the fixture's root, and each test
// initialises the controller itself when it needs to. Settings, the autostart folder and an
// optional X server are private to the test and are restored or dropped in TearDown.
class MainDialogCommanderTest : public WindowFixture
{
protected:
    MainDialogCommanderTest() : WindowFixture("main") {}

    void SetUp() override
    {
        WindowFixture::SetUp();
        // A fatal failure in the base SetUp leaves no usable root, so nothing more is set up.
        if (HasFatalFailure())
            return;
        // The login-item state lives in a private autostart folder.
        ASSERT_TRUE(m_config.isValid());
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        // Autostart entries then go to the temporary folder, and the old value is kept for
        // TearDown.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));

        recorder = std::make_shared<CommandRecorder>();
        // Each recorded TestCmd keeps two fields, its kind and its controller pointer as an
        // integer, so it can be compared with Self().
        recorder->Watch<TestCmd>([](const TestCmd &c) {
            return Fields{c.m_kind, static_cast<long long>(reinterpret_cast<intptr_t>(c.m_controller))};
        });
        // The controller is registered before the recorder. The root holds the shared pointer, so
        // dialog stays valid as long as the root does.
        auto node = std::make_shared<MainDialogCommander>(root, "MainDialogCommander");
        dialog = node.get();
        root->addCommandTarget(node);
        root->addCommandTarget(recorder);
    }

    void TearDown() override
    {
        // The private copy is dropped before the fixture's settings object is put back. An empty
        // old value is treated as unset, so the variable is removed rather than set to empty.
        m_private.reset();
        SetSettingsObject(m_settings.get());
        if (m_oldConfig.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", m_oldConfig);
        WindowFixture::TearDown(); // the root, with the controller
    }

    // Null until initialize builds the main window.
    MainWindow *main() const { return dialog->mainWindow(); }

    // The address of the CommandTarget sub-object as an integer, the form the TestCmd fields take.
    long long Self() const
    {
        return static_cast<long long>(reinterpret_cast<intptr_t>(static_cast<CommandTarget *>(dialog)));
    }

    // The answers of the four queries, through the root.
    struct Answers
    {
        void *mainWindow;
        HotKeyControllerMac *hotKeys;
        bool gameMode;
        bool cameraMode;
    };
    // Sends the four queries through the root, as any other node would, and collects what the
    // handlers leave in them.
    Answers Ask()
    {
        GetMainWindowCmd window;
        window.m_mainWindow = &window; // so that a null answer shows
        GetHotKeysControllerCmd hotKeys;
        // Like the window query, prefilled with a non-null pointer, so a null result can only come
        // from the controller writing it.
        hotKeys.m_controller = reinterpret_cast<HotKeyControllerMac *>(&hotKeys);
        GetGameModeCmd game;
        GetCameraModeCmd camera;
        // One list of base pointers lets queries of four types go out in one loop.
        for (Command *c : std::initializer_list<Command *>{&window, &hotKeys, &game, &camera})
            root->execCommand(c);
        // The game and camera answers are left at the commands' own initial values unless a
        // handler writes them.
        return {window.m_mainWindow, hotKeys.m_controller, game.m_answer, camera.m_answer};
    }

    // Settings over a fresh private copy without those global keys, in
    // place of the fixture's until the test ends.
    settings::SettingsHandler<settings::GlobalSettings> PrivateGlobal(const std::vector<std::string> &missing)
    {
        // The old copy goes before a new one is made; each call starts fresh, so keys removed for
        // an earlier case do not carry over.
        m_private.reset();
        m_private = std::make_unique<PrivateSettings>();
        m_private->RemoveGlobalKeys(missing);
        // The settings handler of the new copy; TearDown drops the copy and restores the fixture's
        // settings object.
        return m_private->store().GetGlobal();
    }

    // Counts the MinimizeButtonPressedCmd ids among everything the recorder saw, for example 2
    // after two presses.
    int MinimizeCommands() const
    {
        int n = 0;
        // Adds one per match, since the comparison converts to 0 or 1.
        for (int type : recorder->types())
            n += type == cmd_id::MinimizeButtonPressedCmd;
        return n;
    }

    std::unique_ptr<XvfbServer> m_xvfb; // outlives the root: its keys go first
    std::unique_ptr<PrivateSettings> m_private;
    // Created with the fixture; SetUp asserts it is valid before its path is used.
    QTemporaryDir m_config;
    QByteArray m_oldConfig;
    std::shared_ptr<CommandRecorder> recorder;
    MainDialogCommander *dialog = nullptr; // owned by the root
};

// %1 is the form (execCommand or execCommandInQtThread), %2 the command type, %3 enter or leave,
// and %4 the thread number. %5 is "1" on the thread running the tests and "0" on a worker thread,
// as the tests below expect.
const char kLine[] = "%1(%2) to \"MainDialogCommander\" %3 (thread: %4 %5)";

// The controller's own enter and leave lines.
QStringList OwnLines(const TestLogCapture &log)
{
    // Lines from any other node's logging are left out.
    return log.matching(QStringLiteral("to \"MainDialogCommander\""));
}

TEST_F(MainDialogCommanderTest, ConstructionShowsTheWaitingWindowAndQueriesAnswerNothingBeforeInitialize)
{
    EXPECT_STREQ("MainDialogCommander", dialog->name());
    EXPECT_EQ(node_kind::MainDialogCommander, dialog->kind());
    EXPECT_FALSE(dialog->ownsThread());
    EXPECT_TRUE(static_cast<CommandTarget *>(dialog)->children().empty());
    // Each cast must give the address of the matching sub-object.
    EXPECT_EQ(static_cast<void *>(dialog), dialog->qt_metacast("MainDialogCommander"));
    EXPECT_EQ(static_cast<void *>(static_cast<CommandTarget *>(dialog)), dialog->qt_metacast("CommandTarget"));

    ASSERT_NE(nullptr, dialog->waitingWindow());
    EXPECT_TRUE(dialog->waitingWindow()->isVisible()) << "on screen from construction on";
    // Before initialize there is no statistics window, no row known as "No Camera" (-1), and a
    // progress maximum of 1.
    EXPECT_EQ(nullptr, Inside(dialog).m_debugStatsWindow);
    EXPECT_EQ(-1, Inside(dialog).m_noCameraRow);
    EXPECT_EQ(1, Inside(dialog).m_progressMax);

    const Answers before = Ask();
    EXPECT_EQ(nullptr, before.mainWindow);
    EXPECT_EQ(nullptr, before.hotKeys);
    EXPECT_FALSE(before.gameMode);
    EXPECT_FALSE(before.cameraMode);

    // Quit closes only the windows that exist.
    Exec(QuitCmd());
    EXPECT_FALSE(dialog->waitingWindow()->isVisible());
    EXPECT_EQ(nullptr, main());
}

TEST_F(MainDialogCommanderTest, QueriesAfterInitializeAndQuitClosesEveryWindow)
{
    dialog->initialize();
    ASSERT_NE(nullptr, main());
    EXPECT_FALSE(main()->isVisible()) << "hidden until the UI root shows it";

    // Game mode follows the game button (the screen button unchecks it).
    for (EmbeddedButton *pressed : {main()->m_btnGame, main()->m_btnScreen}) {
        // In the second round, checking the screen button unchecks the game button, so the
        // game-mode answer turns false.
        const bool game = pressed == main()->m_btnGame;
        SCOPED_TRACE(game);
        pressed->setChecked(true);
        const Answers a = Ask();
        // The main window goes through QWidget to void, the type of the answer, so the two can be
        // compared.
        EXPECT_EQ(static_cast<void *>(static_cast<QWidget *>(main())), a.mainWindow);
        EXPECT_EQ(Inside(dialog).m_hotKeyController, a.hotKeys);
        EXPECT_NE(nullptr, a.hotKeys);
        EXPECT_EQ(game, a.gameMode);
    }

    // The statistics window: fixed size, hidden, its captions.
    DebugStatsWindow *stats = Inside(dialog).m_debugStatsWindow;
    ASSERT_NE(nullptr, stats);
    EXPECT_FALSE(stats->isVisible());
    EXPECT_EQ(QSize(480, 100), stats->minimumSize());
    EXPECT_EQ(QSize(480, 100), stats->maximumSize());
    // Each of these 25 captions has its own value label, which shows "0" before any report
    // arrives.
    for (const char *caption : {"Fps:", "Bdw:", "CamD:", "CamDl:", "CamQ", "VEncQ:", "AEncQ:", "SyncVQ:", "SyncAQ:",
                                "AudioQ:", "Time:", "FpsB:", "Frame:", "Size:", "ProcQ:", "3Dasc", "3DcamQ", "3DdeskQ",
                                "3DcamD", "3DdeskD", "Vbitr:", "Abitr:", "NtVd:", "NtAd:", "NtTd:"}) {
        SCOPED_TRACE(caption);
        ASSERT_NE(nullptr, DebugStatsCaption(stats, caption));
        EXPECT_EQ(QString::fromLatin1(caption), DebugStatsCaption(stats, caption)->text());
        ASSERT_NE(nullptr, DebugStatsValue(stats, caption));
        EXPECT_EQ(QStringLiteral("0"), DebugStatsValue(stats, caption)->text());
    }
    // These four show their value inside the caption label, so no value label is found for them.
    for (const char *caption : {"SourceD:", "QSizeAll:", "Mem-alloc:", "Mem-usage:"}) {
        SCOPED_TRACE(caption);
        EXPECT_NE(nullptr, DebugStatsCaption(stats, caption));
        EXPECT_EQ(nullptr, DebugStatsValue(stats, caption)) << "the caption carries the value";
    }
    EXPECT_EQ(QStringLiteral("Preview Only (Time Limit)"), Inside(dialog).m_previewOnlyCaption);

    // The three windows are then shown by hand, so Quit is seen hiding each of them.
    Exec(ShowWindowsCmd(0));
    main()->show();
    stats->show();
    dialog->waitingWindow()->show();
    Exec(QuitCmd());
    EXPECT_FALSE(main()->isVisible());
    EXPECT_FALSE(dialog->waitingWindow()->isVisible());
    EXPECT_FALSE(stats->isVisible());
}

// The camera is in use when a row other than "No Camera" is chosen and the
// camera button is enabled.
TEST_F(MainDialogCommanderTest, CameraModeTable)
{
    dialog->initialize();
    // m_noCameraRow is set by hand to row 0, the "none" entry; row 1 stands for a device.
    ComboBox *sources = main()->m_comboVideoSource;
    sources->addItem(QStringLiteral("No Camera"), QStringLiteral("none"));
    sources->addItem(QStringLiteral("Camera"), QStringLiteral("/dev/video0"));
    Inside(dialog).m_noCameraRow = 0;
    struct Case
    {
        const char *name;
        int row;
        bool buttonEnabled;
        bool answer;
    };
    const Case cases[] = {
        {"no row", -1, true, false},
        {"the no-camera row", 0, true, false},
        {"a camera row, button enabled", 1, true, true},
        {"a camera row, button disabled", 1, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sources->setCurrentRow(c.row);
        // Confirms the row, including -1 for no selection, was really taken before the query is
        // sent.
        ASSERT_EQ(c.row, sources->currentRow());
        main()->m_btnCamera->setEnabled(c.buttonEnabled);
        // No row, or the no-camera row, answers false even with the button enabled; a camera row
        // answers true only while the button is enabled.
        EXPECT_EQ(c.answer, Ask().cameraMode);
    }
}

// The initialising step goes out first, the controller announces itself as
// role 1 last; the tray exists before the handlers bind to it, and every
// control reaches its member function.
TEST_F(MainDialogCommanderTest, InitializeOrderAndBindings)
{
    TestLogCapture log;
    // One field per progress command: 1 when its text is "Initialize Main Window".
    recorder->Watch<ShowInitializingProgressCmd>([](const ShowInitializingProgressCmd &c) {
        return Fields{c.m_text == QStringLiteral("Initialize Main Window")};
    });
    dialog->initialize();
    const std::vector<int> types = recorder->types();
    ASSERT_FALSE(types.empty());
    // With the field checks below, exactly one of each was sent: the progress step first, and last
    // the TestCmd of kind 1 naming the controller.
    EXPECT_EQ(cmd_id::ShowInitializingProgressCmd, types.front());
    EXPECT_EQ(cmd_id::TestCmd, types.back());
    EXPECT_EQ((std::vector<Fields>{{1}}), recorder->fieldsOf<ShowInitializingProgressCmd>());
    EXPECT_EQ((std::vector<Fields>{{1, Self()}}), recorder->fieldsOf<TestCmd>());
    // The test commander also keeps the controller as its main dialog controller.
    EXPECT_EQ(static_cast<void *>(static_cast<CommandTarget *>(dialog)),
              static_cast<TestCommander *>(root->testCommander())->mainDialogController());
    // It handles its own initialising step (logged).
    const QString thread = QString::number(CurrentThreadNumber());
    // The controller receives its own progress step through execCommand on this thread, flagged
    // "1".
    EXPECT_EQ((QStringList{QString::fromLatin1(kLine).arg("execCommand", "ShowInitializingProgressCmd", "enter", thread, "1"),
                           QString::fromLatin1(kLine).arg("execCommand", "ShowInitializingProgressCmd", "leave", thread, "1")}),
              OwnLines(log));

    // The hooks.
    MainWindow *w = main();
    ASSERT_NE(nullptr, w->m_trayIconMenu) << "the tray is built by initialize";
    ASSERT_NE(nullptr, w->m_trayIcon);
    struct Bound
    {
        const char *control;
        HandledEvent *hook;
        void (MainDialogCommander::*method)();
    };
    const Bound bound[] = {
        {"video source picked", w->m_comboVideoSource->m_itemSelectedEvent, &MainDialogCommander::oncomboVideoSourceOccured},
        {"Crash", w->m_crashAction->actMenuItem(), &MainDialogCommander::onmenuCrashItemOccured},
        {"About", w->m_aboutAction->actMenuItem(), &MainDialogCommander::onmenuAboutOccured},
        {"Preferences", w->m_preferencesAction->actMenuItem(), &MainDialogCommander::onmenuPreferencesOccured},
        {"tray menu opening", w->m_trayIconMenu->actMenuItem(), &MainDialogCommander::onmenuSelItemOccured},
        {"Open at Login", w->m_autoLoginAction->actMenuItem(), &MainDialogCommander::onmenuAutoLoginOccured},
        {"Logoff", w->m_logoffAction->actMenuItem(), &MainDialogCommander::onmenuLogoffOccured},
        {"Show Quillon", w->m_showAction->actMenuItem(), &MainDialogCommander::onmenuShowProgramOccured},
        {"Show Control Bar", w->m_showControlBarAction->actMenuItem(), &MainDialogCommander::onmenuShowControlBarOccured},
        {"Go Live", w->m_goLiveAction->actMenuItem(), &MainDialogCommander::onbtnBroadcastPressed},
        {"Stop", w->m_stopAction->actMenuItem(), &MainDialogCommander::onmenuStopBroadcastOccured},
        {"Exit", w->m_exitAction->actMenuItem(), &MainDialogCommander::onbtnExitPressed},
        {"minimized", w->m_minimizedEvent, &MainDialogCommander::onmainWindowOccured},
        {"link", w->m_linkEvent, &MainDialogCommander::onwebviewMainOccured},
    };
    for (const Bound &b : bound) {
        SCOPED_TRACE(b.control);
        // The cast checks that each control's hook is an EventHandler on MainDialogCommander; then
        // its object and member function are compared.
        auto *hook = dynamic_cast<Hook *>(b.hook);
        ASSERT_NE(nullptr, hook);
        EXPECT_EQ(dialog, hook->object);
        // Member-function pointers can only be compared for equality, hence == instead of
        // EXPECT_EQ.
        EXPECT_TRUE(hook->method == b.method);
    }

    // The list's panel keeps its hook to itself: a click on it must reach
    // the panel's handler, pointed here at a member with a visible effect.
    ASSERT_NE(nullptr, w->m_comboVideoSource->m_downPanel);
    EXPECT_TRUE(Inside(dialog).m_videoSourceUrlPressed.method == &MainDialogCommander::oncomboVideoSourceUrlOccured);
    // callbackMinimizePressed sends a MinimizeButtonPressedCmd, which the recorder counts, so one
    // such command shows that the click reached this handler.
    Inside(dialog).m_videoSourceUrlPressed.method = &MainDialogCommander::callbackMinimizePressed;
    w->m_comboVideoSource->m_downPanel->click();
    Inside(dialog).m_videoSourceUrlPressed.method = &MainDialogCommander::oncomboVideoSourceUrlOccured;
    // The count is taken after the handler is restored; only the click sent a minimize command.
    EXPECT_EQ(1, MinimizeCommands());

    // The Qt connections: each exists once (disconnecting tells).
    struct Connected
    {
        const char *control;
        QAbstractButton *button;
        void (MainDialogCommander::*slot)(bool);
    };
    const Connected connected[] = {
        {"go live", w->m_btnBroadcast, &MainDialogCommander::onbtnBroadcastClicked},
        {"camera", w->m_btnCamera, &MainDialogCommander::onbtnCameraClicked},
        {"screen", w->m_btnScreen, &MainDialogCommander::onbtnScreenClicked},
        {"game", w->m_btnGame, &MainDialogCommander::onbtnGameClicked},
        {"preferences", w->m_btnPreferences, &MainDialogCommander::onbtnPreferencesClicked},
        {"input source", w->m_btnInputSources, &MainDialogCommander::onbtnInputSourcesClicked},
        {"close", w->m_btnClose, &MainDialogCommander::onbtnCloseClicked},
        {"minimize", w->m_btnMinimize, &MainDialogCommander::onbtnMinimizeClicked},
        {"star", w->m_btnSettings, &MainDialogCommander::onbtnSettingsClicked},
        {"sign out", w->m_btnSignout, &MainDialogCommander::onbtnSignoutClicked},
        {"refresh", w->m_btnRefresh, &MainDialogCommander::onbtnRefreshClicked},
        {"SET-UP", w->m_btnTabBroadcast, &MainDialogCommander::onbtnTabBroadcastClicked},
        {"LIVE", w->m_btnTabChat, &MainDialogCommander::onbtnTabChatClicked},
    };
    for (const Connected &c : connected) {
        SCOPED_TRACE(c.control);
        // disconnect returns true only when a matching connection existed; the second call
        // returning false shows there was exactly one.
        EXPECT_TRUE(QObject::disconnect(c.button, &QAbstractButton::clicked, dialog, c.slot));
        EXPECT_FALSE(QObject::disconnect(c.button, &QAbstractButton::clicked, dialog, c.slot)) << "only once";
    }
    // The combo boxes are tied through activated rather than clicked.
    EXPECT_TRUE(QObject::disconnect(w->m_comboChannel, &QComboBox::activated, dialog,
                                    &MainDialogCommander::oncomboChannelActivated));
    EXPECT_TRUE(QObject::disconnect(w->m_comboQuality, &QComboBox::activated, dialog,
                                    &MainDialogCommander::oncomboQualityActivated));
}

// One command of each id of the table, and whether it is logged.
struct Dispatched
{
    // Returns a new command owned by the caller, so each run gets its own.
    std::function<Command *()> make;
    // Whether the controller writes its enter and leave lines for this id.
    bool logged;
};

// 38 entries, one per id the controller handles. The channel list points to a static empty vector,
// so the pointer stays valid after the lambda returns.
std::vector<Dispatched> DispatchTable()
{
    return {
        {[] { return new QuitCmd; }, true},
        {[] { return new StartBroadcastBeginCmd; }, true},
        {[] { return new StopBroadcastFinishedCmd; }, true},
        {[] { return new StopBroadcastBreakSourceCmd; }, true},
        {[] { return new ShowProgressCmd(10, QStringLiteral("step")); }, false},
        {[] { return new ShowBackGroundProgressCmd(50.0); }, false},
        {[] { return new SetProgressMaxCmd(3); }, false},
        {[] { return new ShowStartingProgressCmd(QStringLiteral("start")); }, false},
        {[] { return new ShowStoppingProgressCmd(QStringLiteral("stop")); }, false},
        {[] { return new ShowInitializingProgressCmd(QStringLiteral("init")); }, true},
        {[] { return new ControlBarSetInfoCmd(30.0, 1000); }, false},
        {[] { return new ShowMainDialogOnStop(0); }, true},
        {[] { return new GetHotKeysControllerCmd; }, true},
        {[] { return new GetGameModeCmd; }, true},
        {[] { return new GetCameraModeCmd; }, true},
        {[] { return new LoadWebViewCmd; }, true},
        {[] { static const std::vector<WebChannel> none; return new ChannelsInfoCmd(&none); }, true},
        {[] { return new ShowTrayIconCmd(true); }, true},
        {[] { return new UpdateQualityComboCmd; }, true},
        {[] { return new MinimizeAllWindowsCmd; }, true},
        {[] { return new NotifyAudioVideoMuxerQueueSizeCmd(1, 2, 10); }, false},
        {[] { return new NotifyAudioVideoMuxerInternalQueueSizeCmd(1, 2); }, false},
        {[] { return new NotifyVideoEncoderQueueSizeCmd(4); }, false},
        {[] { return new NotifyAudioEncoderQueueSizeCmd(4); }, false},
        {[] { return new NotifyProcessorQueueSizeCmd(4); }, false},
        {[] { return new NotifyCameraDropFramesCmd(1, 2, 3, 4); }, false},
        {[] { return new NotifyEffectFrameDropCmd(1, 0); }, false},
        {[] { return new NotifyEffectQueueSizeCmd(1, 0); }, false},
        {[] { return new NotifyMuxerInternetDropCmd(1, 2, 3.0); }, false},
        {[] { return new GetMainWindowCmd; }, false},
        {[] { return new DisplayDebugStatsCmd(false); }, true},
        {[] { return new OutPutInfoCmd(30000, 1, 100, 5); }, false},
        {[] { return new NotifyAudioGrabberQueueSizeCmd(2); }, false},
        {[] { return new WriteStatsToLogCmd; }, true},
        {[] { return new NotifyVideoBitrateCmd(900); }, false},
        {[] { return new NotifyAudioBitrateCmd(96); }, false},
        {[] { return new DeviceStateEventCmd("/dev/video9", 1); }, true},
        {[] { return new NotifyMemoryInfoCmd(1.0, 2.0, 3.0); }, false},
    };
}

// Every id of the table is taken: logged ones with their two lines in the
// form the posted flag chooses, the frequent ones silently.
TEST_F(MainDialogCommanderTest, DispatchTableLogsBothFormsOrNothing)
{
    dialog->initialize();
    const std::vector<Dispatched> table = DispatchTable();
    ASSERT_EQ(38u, table.size());
    std::vector<int> ids;
    const QString thread = QString::number(CurrentThreadNumber());
    for (const Dispatched &d : table) {
        // Each command runs twice, sent (0) and posted (1). Here the flag only picks the name in
        // the lines, since the command is handed straight to the controller.
        for (int posted : {0, 1}) {
            std::unique_ptr<Command> cmd(d.make());
            ids.push_back(cmd->type());
            SCOPED_TRACE(std::string(cmd->typeStr()) + (posted ? " posted" : " sent"));
            cmd->setPosted(posted);
            // A capture per run, so the comparison sees only this command's lines; an unlogged id
            // must leave none.
            TestLogCapture log;
            // Called on the controller directly, not through the root, so no other node handles
            // it.
            dialog->execCommand(cmd.get());
            QStringList expected;
            if (d.logged) {
                const char *form = posted ? "execCommandInQtThread" : "execCommand";
                for (const char *when : {"enter", "leave"})
                    expected << QString::fromLatin1(kLine).arg(form, cmd->typeStr(), when, thread, "1");
            }
            EXPECT_EQ(expected, OwnLines(log));
        }
    }
    // ids holds 76 entries, two per command; 38 distinct values show that the table repeats no id.
    EXPECT_EQ(38u, std::set<int>(ids.begin(), ids.end()).size()) << "38 different ids";
}

// A posted QuitCmd through the root: the posted form of the lines around
// the closing of the windows.
TEST_F(MainDialogCommanderTest, PostedQuitLogsThePostedForm)
{
    dialog->initialize();
    main()->show();
    TestLogCapture log;
    // Queued, not run: the window stays visible until Drain runs the pending commands.
    root->execCommandInQtThread(new QuitCmd);
    EXPECT_TRUE(main()->isVisible()) << "not yet";
    // Drain runs the queue on this thread, so the lines carry this thread's number and "1".
    PostedCommandRunner::Drain();
    EXPECT_FALSE(main()->isVisible());
    const QString thread = QString::number(CurrentThreadNumber());
    EXPECT_EQ((QStringList{QString::fromLatin1(kLine).arg("execCommandInQtThread", "QuitCmd", "enter", thread, "1"),
                           QString::fromLatin1(kLine).arg("execCommandInQtThread", "QuitCmd", "leave", thread, "1")}),
              OwnLines(log));
}

// The statistics reports arrive on pipeline threads: no lines. A logged
// id sent from there says so in its last number.
TEST_F(MainDialogCommanderTest, FromAWorkerThreadStatisticsAreSilentAndLinesSayNotMain)
{
    dialog->initialize();
    TestLogCapture log;
    int workerThread = 0;
    HotKeyControllerMac *answer = nullptr;
    // Six statistics reports, each sent 100 times from a thread of its own, followed by one logged
    // query from the same thread.
    std::thread worker([&] {
        workerThread = CurrentThreadNumber();
        NotifyAudioVideoMuxerQueueSizeCmd muxer(1, 2, 10);
        NotifyVideoEncoderQueueSizeCmd video(3);
        NotifyAudioEncoderQueueSizeCmd audio(3);
        NotifyProcessorQueueSizeCmd processor(3);
        NotifyVideoBitrateCmd videoBitrate(900);
        NotifyAudioBitrateCmd audioBitrate(96);
        for (int i = 0; i < 100; ++i)
            for (Command *c : std::initializer_list<Command *>{&muxer, &video, &audio, &processor, &videoBitrate,
                                                               &audioBitrate})
                root->execCommand(c);
        GetHotKeysControllerCmd ask;
        root->execCommand(&ask);
        // Read after join, which orders the worker's writes before the main thread's reads.
        answer = ask.m_controller;
    });
    worker.join();
    const QString thread = QString::number(workerThread);
    // Only the query's two lines appear, with the worker's thread number and "0".
    EXPECT_EQ((QStringList{QString::fromLatin1(kLine).arg("execCommand", "GetHotKeysControllerCmd", "enter", thread, "0"),
                           QString::fromLatin1(kLine).arg("execCommand", "GetHotKeysControllerCmd", "leave", thread, "0")}),
              OwnLines(log));
    // The worker gets the same controller pointer that a main-thread query gets.
    EXPECT_EQ(Inside(dialog).m_hotKeyController, answer);
}

// Commands outside the table pass by without a line and change nothing.
TEST_F(MainDialogCommanderTest, IdsOutsideTheTableDoNothing)
{
    dialog->initialize();
    main()->show();
    const bool waiting = dialog->waitingWindow()->isVisible();
    // A parent for the commands that take a widget; it lives to the end of the test.
    QWidget parent;
    TestLogCapture log;
    ShowSettingsCmd settings(&parent);
    ShowWindowsCmd hideAll(0);
    AboutCmd about(&parent);
    MinimizeButtonPressedCmd minimize;
    TestCmd test(nullptr, 1);
    for (Command *c : std::initializer_list<Command *>{&settings, &hideAll, &about, &minimize, &test}) {
        SCOPED_TRACE(c->typeStr());
        dialog->execCommand(c);
    }
    // Any line naming the controller counts here, which is wider than OwnLines.
    EXPECT_TRUE(log.matching(QStringLiteral("MainDialogCommander")).isEmpty());
    EXPECT_TRUE(main()->isVisible());
    EXPECT_EQ(waiting, dialog->waitingWindow()->isVisible());
    // None of these commands opened a message box.
    EXPECT_TRUE(boxes().empty());
}

// What LoadControls leaves in the settings and on screen: missing keys get
// their defaults written, other texts are read as their word says (false
// when no word) and kept.
TEST_F(MainDialogCommanderTest, LoadControlsTable)
{
    dialog->initialize();
    struct Case
    {
        const char *name;
        const char *crash;  // stored "menucrashitem", null: missing
        const char *webcam; // stored "capture_webcam", null: missing
        const char *crashAfter;
        bool crashVisible;
        const char *webcamAfter;
        bool cameraChecked;
    };
    // With both keys missing, "false" is stored with the crash item hidden and "true" with the
    // camera checked. "1 thing" reads as true and "0 thing" as false, while "maybe" and "camera"
    // read as false but stay stored as they were.
    const Case cases[] = {
        {"both missing", nullptr, nullptr, "false", false, "true", true},
        {"true words", "yes", "TRUE", "yes", true, "TRUE", true},
        {"false words", "false", "No", "false", false, "No", false},
        {"other texts", "maybe", "camera", "maybe", false, "camera", false},
        {"first word counts", "1 thing", "0 thing", "1 thing", true, "0 thing", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> missing;
        if (!c.crash)
            missing.push_back("menucrashitem");
        if (!c.webcam)
            missing.push_back("capture_webcam");
        // A new private copy per case, without the keys this case leaves missing.
        auto global = PrivateGlobal(missing);
        if (c.crash)
            global->SetItemContent("menucrashitem", c.crash);
        if (c.webcam)
            global->SetItemContent("capture_webcam", c.webcam);
        // A device path the rebuilt list does not offer.
        global->SetItemContent("capture_device", "/dev/video7");
        // The controls start opposite to the expected result, so a LoadControls that changes
        // nothing fails.
        main()->m_crashAction->setVisible(!c.crashVisible);
        main()->m_btnCamera->setChecked(!c.cameraChecked);

        dialog->LoadControls();
        EXPECT_EQ(c.crashAfter, global->GetItemContent("menucrashitem"));
        EXPECT_EQ(c.crashVisible, main()->m_crashAction->isVisible());
        EXPECT_EQ(c.webcamAfter, global->GetItemContent("capture_webcam"));
        EXPECT_EQ(c.cameraChecked, main()->m_btnCamera->isChecked());
        // Read, then rebuilt: without capture devices the list chooses "No Camera".
        EXPECT_EQ("none", Inside(dialog).m_selectedDeviceId);
        // The rebuilt list's choice is also written back to the settings.
        EXPECT_EQ("none", global->GetItemContent("capture_device"));
        EXPECT_EQ(QStringLiteral("Quillon 1.0.25"), main()->m_trayIcon->toolTip());
    }
}

TEST_F(MainDialogCommanderTest, OpenAtLoginFollowsTheAutostartEntry)
{
    dialog->initialize();
    const QString config = m_config.path();
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        bool checked;
    };
    // The cases build on each other: the second adds this program's entry and the fourth removes
    // it, and an entry for another program's path leaves the item unchecked. ASSERT_TRUE inside a
    // lambda returns only from the lambda, but still marks the test failed.
    const Case cases[] = {
        {"no entry", [] {}, false},
        {"this program's entry", [&] { ASSERT_TRUE(LoginItems(config).add()); }, true},
        {"another program's entry",
         [&] { ASSERT_TRUE(LoginItems(config, QStringLiteral("/usr/bin/another-program")).add()); }, false},
        {"removed again", [&] { QFile::remove(LoginItems(config).entryPath()); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // The item starts opposite, so only LoadControls can bring it to the expected state.
        main()->m_autoLoginAction->setChecked(!c.checked);
        dialog->LoadControls();
        // Checked only while this program's own entry exists.
        EXPECT_EQ(c.checked, main()->m_autoLoginAction->isChecked());
    }
}

// A record that is missing or holds no key registers nothing, with a line.
TEST_F(MainDialogCommanderTest, UnsetShortcutsRegisterNothing)
{
    // SH_RECORD is removed, and SH_MINIMIZE is present but holds no key.
    PrivateGlobal({"SH_RECORD"})->SetItemContent("SH_MINIMIZE", "-1 0 -1 0");
    TestLogCapture log;
    dialog->initialize();
    // Each line appears once and names the hot key number its shortcut maps to.
    EXPECT_EQ(1, log.count(QStringLiteral("MainDialogCommander: no shortcut SH_RECORD, hot key 1 not registered")));
    EXPECT_EQ(1, log.count(QStringLiteral("MainDialogCommander: shortcut SH_MINIMIZE holds no key, hot key 9 not registered")));
    EXPECT_EQ(0, log.count(QStringLiteral("GlobalHotKeys: hot key"))) << "nothing reached the hot-key layer";
}

// Hot key 9 pressed on a real X server: one MinimizeButtonPressedCmd per
// press, however often the keys were loaded again.
TEST_F(MainDialogCommanderTest, RealMinimizeHotKeyOnePressOneCommand)
{
    // Without Xvfb or xdotool the key cannot be sent, so the test is skipped rather than failed.
    if (!XvfbServer::installed() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    m_xvfb = std::make_unique<XvfbServer>();
    ASSERT_TRUE(m_xvfb->start());
    // Stored as SH_MINIMIZE, while SH_RECORD gets a record with no key, as in the test above.
    const ShortCutParameters ctrlShiftF12{111, uint32_t(Qt::ControlModifier | Qt::ShiftModifier), 111,
                                          uint32_t(Qt::ControlModifier | Qt::ShiftModifier)};
    global()->WriteShKey("SH_MINIMIZE", ctrlShiftF12);
    global()->WriteShKey("SH_RECORD", ShortCutParameters{-1, 0, -1, 0});
    dialog->initialize();

    // Waits up to 5000 ms for the expected count, then 200 ms more with a condition that never
    // holds, so a duplicate command has time to arrive before the exact count is checked.
    auto press = [&](int expected) {
        ASSERT_TRUE(m_xvfb->xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+F12")}));
        EXPECT_TRUE(WaitFor([&] { return MinimizeCommands() >= expected; }, 5000));
        WaitFor([] { return false; }, 200); // a second command would come now
        EXPECT_EQ(expected, MinimizeCommands());
    };
    press(1);
    // Reloading three times, then LoadHotkey once more, must not add registrations: each of the
    // next two presses raises the count by exactly one.
    for (int i = 0; i < 3; ++i)
        dialog->LoadControls();
    dialog->LoadHotkey();
    press(2);
    press(3);
}

// The main window as the program first shows it: through the UI root.
TEST_F(MainDialogCommanderTest, ScreenshotOfTheFirstShowing)
{
    // The UI root builds its own MainDialogCommander; the one found among its children is used,
    // not the fixture's.
    std::shared_ptr<CommandTarget> ui = UICommander::Create(root);
    root->addCommandTarget(ui);
    ui->initialize();
    MainDialogCommander *real = nullptr;
    for (const auto &c : ui->children())
        if (auto *d = dynamic_cast<MainDialogCommander *>(c.get()))
            real = d;
    ASSERT_NE(nullptr, real);
    // Showing the main window through the UI root also hides the waiting window.
    Exec(ShowWindowsCmd(MAIN_WINDOW));
    ASSERT_TRUE(real->mainWindow()->isVisible());
    EXPECT_FALSE(real->waitingWindow()->isVisible());
    const QImage shot = Shot(real->mainWindow(), QStringLiteral("main_window_first_shown"));
    EXPECT_FALSE(shot.isNull());
    // The first page shown is the set-up page.
    EXPECT_EQ(MainWindow::PageSetUp, real->mainWindow()->currentPage());
}

} // namespace
