/*
 * Tests the root command node: the order in which it initializes its tree, how it builds the
 * window root, how posted and off-thread commands run, what it logs, the command registry,
 * translation, its single lifetime, the video folder, message boxes and crash warnings.
 * RootFixture supplies the shared state: root, the fake window node windows, the box recorder
 * m_boxes, the scratch folder m_dir and the global settings through global(). Log checks wrap the
 * code under test in InitializeMsgHandling and ReleaseMsgHandling, then read the file back with
 * LogMessages. The last test drives a TestCommander directly, without the fixture.
 */
#include "support/RootTestSupport.h"
#include "support/UrlCatcher.h"

#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "core/TestCommander.h"

#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <cmath>
#include <thread>

#include "support/QtPrinters.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/StatsCommands.h"
#include "Control/commands/WindowCommands.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/DeviceCommands.h"

namespace {

// Drops the fixed 32-character prefix of each line and keeps the rest. Lines of 32 characters or
// fewer are skipped, including the empty piece after the final newline. If the file cannot be
// opened, readAll yields nothing and the list is empty.
QStringList LogMessages(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    QStringList out;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.size() > 32)
            out << QString::fromLocal8Bit(line.mid(32)); // "INFO - " + the 25-character stamp
    return out;
}

// Records on which thread TestCmd arrives and when a probe is destroyed.
struct Probe
{
    // Atomic because the probe command is built on a worker thread and checked from the test
    // thread.
    std::atomic<bool> ranOnMainThread{false};
    std::atomic<bool> ran{false};
    std::atomic<bool> deleted{false};
};

class ProbeCmd : public TestCmd
{
public:
    explicit ProbeCmd(Probe *p) : TestCmd(nullptr, 99), m_probe(p) {}
    // The destructor is the only sign that the runner freed the posted command after running it.
    ~ProbeCmd() override { m_probe->deleted = true; }
    Probe *m_probe;
};

class ProbeNode : public CommandTarget
{
public:
    ProbeNode() : CommandTarget(nullptr, "Probe", false) {}
    void execCommand(Command *cmd) override
    {
        if (cmd->type() == cmd_id::TestCmd) {
            // The cast keeps other TestCmd objects that reach this node from being treated as
            // probes.
            if (auto *p = dynamic_cast<ProbeCmd *>(cmd)) {
                p->m_probe->ran = true;
                p->m_probe->ranOnMainThread = IsMainThread();
            }
        }
    }
};

} // namespace

class GlobalCommanderTest : public RootFixture
{
protected:
    // Raises the five crash guards, as crashes leave them, and returns them
    // in the warnings' order.
    std::vector<settings::gkey::DefaultedKey<bool>> RaiseCrashGuards()
    {
        using namespace settings::gkey;
        // The order matters: the warnings test expects boxes 0, 1 and 4 to be the DirectX 10,
        // OpenGL and Quartz errors, and flags[1] to be the OpenGL guard.
        const std::vector<DefaultedKey<bool>> guards = {directx10_render_crash_fail, opengl_crash_fail, directx9_crash_fail,
                                                        directx10_crash_fail, mac_cgdisplay_crash_fail};
        for (const auto &g : guards)
            global()->Set(g, true);
        return guards;
    }
};

TEST_F(GlobalCommanderTest, InitializeLogsTheTreeDepthFirstInChildOrderAndTheBudget)
{
    // The log covers only root->initialize(), so every child line below comes from that one call.
    const QString log = m_dir.filePath("qt.log");
    InitializeMsgHandling(log);
    root->initialize();
    ReleaseMsgHandling();

    QStringList children;
    bool budget = false;
    static const QRegularExpression child(QStringLiteral("^CommandTarget::initialize child, (.*)$"));
    for (const QString &m : LogMessages(log)) {
        const auto match = child.match(m);
        if (match.hasMatch())
            children << match.captured(1);
        // The budget line must match exactly; a line that merely contains it does not count.
        budget = budget || m == QLatin1String("Allocation Maximum size 3584 mb");
    }
    // Depth first in child order: each node's subtree is logged before its next sibling, so the
    // encoder wrappers sit between EncoderCommander and ProcessorCommander.
    QStringList expected = {
        "TestkCommander", "UICommander", "QualitySuggestionCommander", "MeasureCommander", "EncoderCommander",
        // The shipped settings: one layered H.264 encoder, an AAC encoder per member level.
        "EncoderThreadWrapperCommander", "H264vSoftsEncoderCommander",
        "EncoderThreadWrapperCommander", "AudioEncoderCommander", "EncoderThreadWrapperCommander", "AudioEncoderCommander",
        "EncoderThreadWrapperCommander", "AudioEncoderCommander", "EncoderThreadWrapperCommander", "AudioEncoderCommander",
        "ProcessorCommander",
        "ProcessorThreadWrapperCommander", "ColorspaceConverterCommander", "ColorCorrectionCommander",
        "RescalerCommander", "ConstantFrameRateCommander", "EffectsCommander", "MixerCommander", "PreviewCommander",
        "UvMeter", "MultiQualityCommander", "SourceCommander", "DesktopGrabberCommander", "CameraCommander", "AudioGrabberCommander",
        // The audio grabber's audio-test chain.
        "MixerCommander", "FrameGrabberCommander", "SinkCommander", "PreviewCommander",
        "UpdateCommander", "FrameGrabberCommander",
        "ReconnectCommander", "MuxBroadcastCommander"};
    // The shipped member lists name four levels: one broadcast chain each.
    for (int chain = 0; chain < 4; ++chain)
        expected << "AudioVideoMuxerCommander" << "BroadcastCommander" << "RTMPFileWriterCommander"
                 << "MP4vSoftsMuxerCommander" << "RTMPWriterCommander" << "SinkCommander"
                 << "AudioVideoMixerThreadWrapperCommander";
    // The window node is the last child logged, after every broadcast chain.
    expected << "FakeWindows";
    EXPECT_EQ(expected, children);
    EXPECT_TRUE(budget);
    EXPECT_TRUE(root->captureManager() != nullptr);
    EXPECT_TRUE(root->webViewController() != nullptr);
    // The restart policy is the real node: it answers the count query.
    GetReconnectCountCmd count;
    // The -1 start value means a result of 0 can only come from the node writing its count.
    count.m_count = -1;
    root->reconnectCommander()->execCommand(&count);
    EXPECT_EQ(count.m_count, 0);
    // Each node that reports progress during initialization sends one notice, and the message
    // lists the twenty expected senders.
    EXPECT_EQ(20, windows->count("ShowInitializingProgressCmd"))
        << "the root's, the quality suggestion's, the frame clock's, the source's, the screen's, the camera's, the "
           "mixer's, the preview's, the four AAC encoders', the update node's, the four chains' interleavers', the "
           "audio grabber's and its test mixer's and test clock's";
}

// The root sits below the windows: it makes their root through the factory
// installed from above, or a bare node of the same name with one log line.
TEST_F(GlobalCommanderTest, UIRootComesFromTheInstalledFactoryElseABareNode)
{
    struct Case
    {
        const char *name;
        bool factory;
        size_t children;
        int noWindowsLines;
    };
    const Case cases[] = {
        {"factory installed", true, 1, 0},
        {"no factory", false, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no root, so getGlobalCommander builds a new one under the factory
        // state set just below.
        deleteGlobalCommander();
        m_ui.parents.clear();
        m_ui.enabled = c.factory;
        m_ui.install();
        // The bool argument fills the file name, so the two cases write to separate logs.
        const QString log = m_dir.filePath(QStringLiteral("%1.log").arg(c.factory));
        InitializeMsgHandling(log);
        root = getGlobalCommander();
        ReleaseMsgHandling();

        ASSERT_NE(root->uiCommander(), nullptr);
        EXPECT_STREQ(root->uiCommander()->name(), "UICommander");
        EXPECT_EQ(root->uiCommander()->children().size(), c.children);
        // With a factory, it is called once, with the root as parent; without one, it is never
        // called.
        EXPECT_EQ(m_ui.parents, c.factory ? std::vector<CommandTarget *>{root} : std::vector<CommandTarget *>{});
        EXPECT_EQ(LogMessages(log).count(QStringLiteral("GlobalCommander: no windows installed; UICommander is an empty node")),
                  c.noWindowsLines);
        // Still the root's second child.
        ASSERT_GE(root->children().size(), 2u);
        // Index 1 is checked whether the window root came from the factory or is the bare node.
        EXPECT_EQ(root->children()[1].get(), root->uiCommander());
    }
}

TEST_F(GlobalCommanderTest, PostedCommandRunsOnTheMainThreadAndIsDeletedAfterwards)
{
    auto probeNode = std::make_shared<ProbeNode>();
    root->addCommandTarget(probeNode);
    Probe probe;
    // Posting from a worker thread only queues the command; join makes sure the queueing has
    // finished before the checks.
    std::thread worker([&] { root->execCommandInQtThread(new ProbeCmd(&probe)); });
    worker.join();
    // Not yet run, which shows that posting does not execute the command on the calling thread.
    EXPECT_FALSE(probe.ran);
    // Drain runs the queue on the test's own thread, which is the main thread, then frees each
    // command.
    PostedCommandRunner::Drain();
    EXPECT_TRUE(probe.ran);
    EXPECT_TRUE(probe.ranOnMainThread);
    EXPECT_TRUE(probe.deleted);
}

TEST_F(GlobalCommanderTest, GuiCommandOffTheMainThreadIsReportedAndStillExecuted)
{
    const QString log = m_dir.filePath("qt.log");
    InitializeMsgHandling(log);
    std::thread worker([&] {
        SetProgressMaxCmd max(5);
        // A GUI-flagged command sent from a worker thread is logged as an error, but it still
        // reaches the windows.
        root->execCommand(&max);
    });
    worker.join();
    ReleaseMsgHandling();
    EXPECT_TRUE(LogMessages(log).contains(QStringLiteral("*** ERROR *** (SetProgressMaxCmd) command have to be executed in Main thread")));
    EXPECT_EQ((std::vector<int>{5}), windows->progressMax);
}

TEST_F(GlobalCommanderTest, LifeCycleCommandsAreLoggedOnlyByTheRootAndPostedOnesSaySo)
{
    const QString log = m_dir.filePath("qt.log");
    InitializeMsgHandling(log);
    Exec(StopBroadcastFinishedCmd());
    // This copy goes through the posting path, and the Drain below runs it before the log is
    // closed.
    root->execCommandInQtThread(new StopBroadcastFinishedCmd);
    PostedCommandRunner::Drain();
    Exec(ReconnectCmd());
    ReleaseMsgHandling();
    int enter = 0, postedEnter = 0, reconnect = 0;
    for (const QString &m : LogMessages(log)) {
        enter += m.startsWith(QLatin1String("execCommand(StopBroadcastFinishedCmd) to \"GlobalCommander\" enter (thread: "));
        // The posted entry line is told apart by its ending " 1)", which the direct call's line
        // lacks.
        postedEnter += m.startsWith(QLatin1String("execCommandInQtThread(StopBroadcastFinishedCmd) to \"GlobalCommander\" enter (thread: ")) &&
                       m.endsWith(QLatin1String(" 1)"));
        reconnect += m.contains(QLatin1String("execCommand(ReconnectCmd) to \"GlobalCommander\""));
    }
    EXPECT_EQ(1, enter);
    EXPECT_EQ(1, postedEnter);
    // ReconnectCmd gets no root log line, yet the count below shows it still reached the window
    // node.
    EXPECT_EQ(0, reconnect) << "other ids reach the children without the root's lines";
    EXPECT_EQ(1, windows->count("ReconnectCmd"));
}

TEST(CoreCommands, IdsNamesAndGuiFlagsMatchTheRegistry)
{
    // Each command is checked four ways: its own id and name, the registry's name for that id, and
    // its GUI flag. A freshly made command also reports zero for posted().
    struct Case { std::unique_ptr<Command> cmd; int id; const char *name; bool gui; };
    Case cases[] = {
        {std::make_unique<QuitCmd>(), 1, "QuitCmd", false},
        {std::make_unique<StartBroadcastBeginCmd>(), 3, "StartBroadcastBeginCmd", false},
        {std::make_unique<StartBroadcastRequestCmd>(), 4, "StartBroadcastRequestCmd", false},
        {std::make_unique<StartBroadcastFinishedCmd>(), 5, "StartBroadcastFinishedCmd", false},
        {std::make_unique<BroadcastErrorNotifyCmd>(2), 7, "BroadcastErrorNotifyCmd", false},
        {std::make_unique<StopBroadcastBeginCmd>(), 8, "StopBroadcastBeginCmd", false},
        {std::make_unique<StopBroadcastRequestCmd>(), 9, "StopBroadcastRequestCmd", false},
        {std::make_unique<StopBroadcastFinishedCmd>(), 10, "StopBroadcastFinishedCmd", false},
        {std::make_unique<ReconnectCmd>(), 12, "ReconnectCmd", false},
        {std::make_unique<ResetReconnectCmd>(), 13, "ResetReconnectCmd", false},
        {std::make_unique<ShowWindowsCmd>(2), 25, "ShowWindowsCmd", true},
        {std::make_unique<ShowProgressCmd>(), 27, "ShowProgressCmd", true},
        {std::make_unique<ShowBackGroundProgressCmd>(), 28, "ShowBackGroundProgressCmd", true},
        {std::make_unique<SetProgressMaxCmd>(), 29, "SetProgressMaxCmd", true},
        {std::make_unique<ShowStartingProgressCmd>(), 30, "ShowStartingProgressCmd", true},
        {std::make_unique<ShowInitializingProgressCmd>(), 32, "ShowInitializingProgressCmd", true},
        {std::make_unique<ShowMainDialogOnStop>(), 47, "ShowMainDialogOnStop", false},
        {std::make_unique<GetGameModeCmd>(), 49, "GetGameModeCmd", false},
        {std::make_unique<GetCameraModeCmd>(), 50, "GetCameraModeCmd", false},
        {std::make_unique<GetAllAudioDeviceCountCmd>(), 73, "GetAllAudioDeviceCountCmd", false},
        {std::make_unique<GameReadyCmd>(), 80, "GameReadyCmd", false},
        {std::make_unique<GetAudioDeviceListCmd>(), 90, "GetAudioDeviceListCmd", false},
        {std::make_unique<BroadcastingModeCmd>(), 94, "BroadcastingModeCmd", false},
        {std::make_unique<LoginCmd>(), 95, "LoginCmd", false},
        {std::make_unique<TestCmd>(), 100, "TestCmd", false},
        {std::make_unique<GameTimerEventCmd>(), 126, "GameTimerEventCmd", false},
        {std::make_unique<GameErrorMessageCmd>(), 133, "GameErrorMessageCmd", false},
        {std::make_unique<GetMainWindowCmd>(), 143, "GetMainWindowCmd", false},
        {std::make_unique<GetSettingDeviceInfoCmd>(), 195, "GetSettingDeviceInfoCmd", false},
        {std::make_unique<SettingDeviceAudioPresentCmd>(), 196, "SettingDeviceAudioPresentCmd", false},
        {std::make_unique<GetSettingDeviceFpsCmd>(), 197, "GetSettingDeviceFpsCmd", false},
        {std::make_unique<GetSettingDeviceResolutionCmd>(), 198, "GetSettingDeviceResolutionCmd", false},
        {std::make_unique<CheckStartingStateCmd>(), 202, "CheckStartingStateCmd", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.id, c.cmd->type());
        EXPECT_STREQ(c.name, c.cmd->typeStr());
        EXPECT_STREQ(c.name, command_registry::CommandName(c.id));
        EXPECT_EQ(c.gui, c.cmd->isGuiCommand());
        EXPECT_EQ(0, c.cmd->posted());
    }
}

TEST(GlobalCommanderStatic, TranslationTurnsDoubleBarsIntoLineBreaks)
{
    EXPECT_EQ(QStringLiteral("plain text"), GlobalCommander::tr("plain text"));
    // Only a doubled bar becomes a line break; a single bar passes through unchanged.
    EXPECT_EQ(QStringLiteral("first\nsecond"), GlobalCommander::tr("first||second"));
    EXPECT_EQ(QStringLiteral("a|b"), GlobalCommander::tr("a|b"));
}

TEST_F(GlobalCommanderTest, RootExistsOnceAndDeletingTwiceIsHarmless)
{
    EXPECT_TRUE(GlobalCommanderExists());
    EXPECT_EQ(root, getGlobalCommander());
    // Compared to nine decimal places.
    EXPECT_NEAR(7.943282347, root->maxVolume(), 1e-9);
    deleteGlobalCommander();
    EXPECT_FALSE(GlobalCommanderExists());
    // The second delete finds no root and does nothing.
    deleteGlobalCommander();
    EXPECT_FALSE(GlobalCommanderExists());
}

TEST_F(GlobalCommanderTest, VideoFolderIsTheStoredOneElseTheDesktopsVideosFolder)
{
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // A temporary HOME with XDG_CONFIG_HOME unset makes the XDG user-dirs lookup read the file
    // written below, so the videos folder resolves to HOME/Clips.
    qputenv("HOME", home.path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    QDir().mkpath(home.path() + QStringLiteral("/.config"));
    QFile dirs(home.path() + QStringLiteral("/.config/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_VIDEOS_DIR=\"$HOME/Clips\"\n");
    dirs.close();

    // An empty stored folder makes the lookup fall back to the desktop's videos folder.
    global()->VideoSaveFolder(QString());
    EXPECT_EQ(home.path() + QStringLiteral("/Clips"), root->GetVideoFolderPath());
    EXPECT_TRUE(QDir(home.path() + QStringLiteral("/Clips")).exists()) << "created when missing";

    // Stored as Base64 of UTF-8; returned decoded and unchecked.
    global()->VideoSaveFolder(QStringLiteral("/no/such/Vid\u00e9os"));
    // A stored path that does not exist is still returned as it is.
    EXPECT_EQ(QStringLiteral("/no/such/Vid\u00e9os"), root->GetVideoFolderPath());

    // Restores the environment so later tests see the real home and config folders.
    qputenv("HOME", oldHome);
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST_F(GlobalCommanderTest, MessageBoxButtonsFollowTrialAndGameMode)
{
    // Upgrade opens the pricing page of the service's web site.
    UrlCatcher browser;
    global()->Set(settings::gkey::WebSite, QStringLiteral("https://site.test"));
    // Index 1 picks the second button, Upgrade, which should open the pricing page.
    m_boxes.answerIndex = 1;
    root->ShowMessage(QStringLiteral("Limit"), QStringLiteral("Your trial has ended"));
    m_boxes.answerIndex = 0;
    // "Trial" starts with a capital letter, so this box has no Upgrade button; answer 0 takes its
    // only button.
    root->ShowMessage(QStringLiteral("Limit"), QStringLiteral("Trial has ended"));
    ASSERT_EQ(2u, m_boxes.boxes.size());
    EXPECT_EQ((QStringList{QStringLiteral("Close"), QStringLiteral("Upgrade")}), m_boxes.boxes[0].buttons);
    EXPECT_EQ((QStringList{QStringLiteral("Ok")}), m_boxes.boxes[1].buttons) << "the test is case-sensitive";
    ASSERT_EQ(browser.opened.size(), 1u);
    EXPECT_EQ(browser.opened[0], QUrl(QStringLiteral("https://site.test/platform/pricing")));

    // The root learns game mode from the window node on a start or stop request.
    windows->gameMode = true;
    // A stop request is enough for the root to query the window node and record game mode.
    Exec(StopBroadcastRequestCmd());
    ASSERT_TRUE(root->broadcast().gameMode());
    // In game mode no box is recorded; the message goes to the window node as a
    // GameErrorMessageCmd.
    root->ShowMessage(QStringLiteral("T"), QStringLiteral("in game"));
    EXPECT_EQ(2u, m_boxes.boxes.size());
    EXPECT_EQ(1, windows->count("GameErrorMessageCmd"));
}

TEST_F(GlobalCommanderTest, CrashWarningsInOrderAndRetryClearsOnlyItsFlag)
{
    using namespace settings::gkey;
    // Every guard is raised and a two-camera crash list is stored, so the warnings below produce
    // six boxes.
    const auto flags = RaiseCrashGuards();
    global()->SetCameraCrashList({"cam1", "cam2"}, {"Front", "Back"});

    // Retry (index 0) on the second warning only; Cancel (index 1) elsewhere.
    int shown = 0;
    // The answerer records each question as a box, so the checks below read boxes from this hook,
    // not from answerIndex.
    SetModalAnswerer([&](const ModalQuestion &q) {
        m_boxes.boxes.push_back({q.title, q.text, q.customButtons});
        // Returns 0 (Retry) only on the second question, the OpenGL one; every other question gets
        // 1 (Cancel).
        return ++shown == 2 ? 0 : 1;
    });
    root->ShowCrashWarning(global());
    ASSERT_EQ(6u, m_boxes.boxes.size());
    EXPECT_EQ(QStringLiteral("Tolvane Quillon - Error DirectX 10"), m_boxes.boxes[0].title);
    EXPECT_EQ(QStringLiteral("Tolvane Quillon - Error OpenGL"), m_boxes.boxes[1].title);
    EXPECT_EQ(QStringLiteral("Tolvane Quillon - Error Quartz"), m_boxes.boxes[4].title);
    EXPECT_EQ((QStringList{QStringLiteral("Retry"), QStringLiteral("Cancel")}), m_boxes.boxes[0].buttons);
    EXPECT_EQ(QStringLiteral("Tolvane Quillon - Camera Crash"), m_boxes.boxes[5].title);
    EXPECT_TRUE(m_boxes.boxes[5].text.endsWith(QStringLiteral("camera('s):\n -Front\n -Back")));

    // A default of true shows the item still exists and holds false.
    EXPECT_FALSE(global()->GetItemValue<bool>(opengl_crash_fail.name, true)) << "cleared, not removed";
    for (const auto &f : {flags[0], flags[2], flags[3], flags[4]})
        EXPECT_TRUE(global()->Get(f)) << f.name;
    std::vector<std::string> ids, names;
    global()->GetCameraCrashList(ids, names);
    EXPECT_EQ(2u, names.size()) << "Cancel keeps the camera list";
}

// Regression: with nobody to answer (a headless start, a quit) each crash
// warning took its first button, Retry: every guard and the camera crash
// list were cleared, and the quit then saved that. Nobody's answer is Cancel.
TEST_F(GlobalCommanderTest, CrashWarningsNobodyAnswersKeepEveryGuardAndTheCameraList)
{
    const auto flags = RaiseCrashGuards();
    global()->SetCameraCrashList({"cam1"}, {"Front"});
    // An empty answerer means nobody can be asked, so every warning below runs without an answer.
    SetModalAnswerer({});
    ASSERT_TRUE(NobodyToAsk());
    root->ShowCrashWarning(global());
    for (const auto &f : flags)
        EXPECT_TRUE(global()->Get(f)) << f.name;
    std::vector<std::string> ids, names;
    global()->GetCameraCrashList(ids, names);
    EXPECT_EQ((std::vector<std::string>{"cam1"}), ids);
    EXPECT_EQ((std::vector<std::string>{"Front"}), names);
}

TEST(TestCommanderNode, RegistersControllersByKindAndIgnoresOthers)
{
    TestCommander node(nullptr, "TestkCommander");
    int a = 0, b = 0, c = 0, d = 0;
    // The second constructor argument is a kind: 1, 2 and 3 fill the three controller slots
    // checked below, and kind 4 fills none of them.
    TestCmd k1(&a, 1), k2(&b, 2), k3(&c, 3), k4(&d, 4);
    for (TestCmd *cmd : {&k1, &k2, &k3, &k4})
        node.execCommand(cmd);
    EXPECT_EQ(&a, node.mainDialogController());
    EXPECT_EQ(&b, node.settingsController());
    EXPECT_EQ(&c, node.broadcastController());
    TestCmd again(&d, 1);
    node.execCommand(&again);
    EXPECT_EQ(&d, node.mainDialogController()) << "a later registration replaces the earlier one";
    // No timer exists before initialize(); it is created there.
    EXPECT_FALSE(node.hasTimer());
    node.initialize();
    EXPECT_TRUE(node.hasTimer());
}
