// The UI root under a registered root: its fifteen children, which windows
// ShowWindowsCmd leaves on screen, what GetVisibleWindowsCmd reports, the
// live windows of ShowBroadcastingUiCmd, the log lines, and the stand-ins of
// the controllers not built yet. The main window and its controller are
// real; an update prompt on screen is a real prompt put into its controller
// as if one were open.

#include "ui/UICommander.h"

#include "Control/CommandIds.h"
#include "Control/commands/SourceCommands.h"
#include "core/TestCommander.h"
#include "support/CommandRecorder.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"
#include "support/WindowTestSupport.h"
#include "toolkit/Button.h"
#include "toolkit/Menu.h"
#include "toolkit/StyledComboBox.h"
#include "toolkit/WaitingWindow.h"
#include "ui/main/LoginCommander.h"
#include "ui/main/LoginWindow.h"
#include "ui/main/MainDialogCommander.h"
#include "ui/main/MainWindow.h"
#include "ui/mixer/AudioMixerCommander.h"
#include "ui/dialogs/AboutDialogCommander.h"
#include "ui/dialogs/AboutWindow.h"
#include "ui/dialogs/BeforeYouStartCommander.h"
#include "ui/dialogs/BeforeYouStartWindow.h"
#include "ui/dialogs/CorvelPromoCommander.h"
#include "ui/dialogs/UpdateBoxCommander.h"
#include "ui/dialogs/UpdateWin.h"
#include "ui/bar/BroadcastDialogCommander.h"
#include "ui/bar/BroadcastWindow.h"
#include "ui/bar/CornerWindow.h"
#include "toolkit/PreviewWindow.h"
#include "ui/sources/CroppingBoxCommander.h"
#include "ui/sources/DeviceConfigWndCommander.h"
#include "ui/dialogs/PostToChannelCommander.h"
#include "ui/dialogs/SaveRecordingWindowCommander.h"
#include "ui/preferences/SettingsCommander.h"
#include "ui/sources/ColorCorrectionWindowCommander.h"
#include "web/WebEntryPoint.h"

#include <QApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

using Fields = CommandRecorder::Fields;

// A plain window that counts its paint events.
// Counts the paint events of the window it watches.
class PaintCounter : public QObject
{
public:
    // The number of Paint events seen so far; tests compare it before and after a step.
    int paints = 0;

protected:
    // Only counts; returning false lets every event, paints included, go on to the watched window
    // as usual.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Fixture that builds a UI root over the "ui" window setup in SetUp, registers it and a command
// recorder on the root, and deletes the update prompt that PutWindows installs in TearDown.
class UICommanderTest : public WindowFixture
{
protected:
    UICommanderTest() : WindowFixture("ui") {}

    void SetUp() override
    {
        // If the base setup failed fatally, the root cannot be relied on, so no UI root or
        // recorder is built.
        WindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        recorder = std::make_shared<CommandRecorder>();
        // The recorder keeps m_kind for each TestCmd and m_mask for each ShowWindowsCmd, so that
        // tests can compare them with fieldsOf.
        recorder->Watch<TestCmd>([](const TestCmd &c) { return Fields{c.m_kind}; });
        recorder->Watch<ShowWindowsCmd>([](const ShowWindowsCmd &c) { return Fields{c.m_mask}; });
        node = UICommander::Create(root);
        ui = static_cast<UICommander *>(node.get());
        root->addCommandTarget(node);
        root->addCommandTarget(recorder);
    }

    void TearDown() override
    {
        // A prompt put in by PutWindows: its controller deletes one only at
        // the end of a prompt it runs.
        if (node) {
            // Without PutWindows the prompt pointer is null, and the delete does nothing.
            UpdateBoxCommander *update = Child<UpdateBoxCommander>();
            delete update->m_updateWindow;
            update->m_updateWindow = nullptr;
        }
        WindowFixture::TearDown();
    }

    // The child of class T (the first one).
    template <class T>
    T *Child() const
    {
        for (const auto &c : node->children())
            if (auto *t = dynamic_cast<T *>(c.get()))
                return t;
        ADD_FAILURE() << "no child of class " << typeid(T).name();
        return nullptr;
    }

    BroadcastDialogCommander *bar() const { return Child<BroadcastDialogCommander>(); }
    MainDialogCommander *mainDialog() const { return Child<MainDialogCommander>(); }
    LoginCommander *login() const { return Child<LoginCommander>(); }

    // Every window the root shows, as real or plain widgets in the
    // controllers' members; the main window and its tray come with the
    // initialisation.
    void PutWindows()
    {
        node->initialize();
        // A suggested-update prompt is installed as if one were open, so the update bit has a real
        // window to report; TearDown deletes it.
        Child<UpdateBoxCommander>()->m_updateWindow = new UpdateWin(nullptr, UWT_SUGGESTED);
    }

    QWidget *waiting() const { return mainDialog()->waitingWindow(); }
    MainWindow *main() const { return mainDialog()->mainWindow(); }
    QWidget *loginWindow() const { return login()->m_loginWindow; }
    QWidget *barWindow() const { return bar()->m_broadcastWindow; }
    QWidget *preview() const { return bar()->m_previewWindow; }
    // at() throws if the bar holds fewer corner windows than the index asks for.
    QWidget *corner(int i) const { return bar()->m_cornerWindows.m_windows.at(size_t(i)); }

    // The visibility of the waiting, login, main, control bar, preview and
    // both corner windows, as one mask in the bits of WindowMask (the
    // corners count when both are visible).
    int OnScreen() const
    {
        // Null windows are skipped, since some do not exist before initialize. Both corners share
        // one bit: for example, the preview plus only corner 0 visible gives PREVIEW_WINDOW alone.
        int mask = 0;
        const std::pair<const QWidget *, int> windows[] = {
            {waiting(), WAITING_WINDOW},  {loginWindow(), LOGIN_WINDOW}, {main(), MAIN_WINDOW},
            {barWindow(), CONTROL_BAR_WINDOW}, {preview(), PREVIEW_WINDOW},
        };
        for (const auto &w : windows)
            if (w.first && w.first->isVisible())
                mask |= w.second;
        if (corner(0)->isVisible() && corner(1)->isVisible())
            mask |= CORNER_WINDOWS;
        return mask;
    }

    void SetOnScreen(int mask)
    {
        // Each corner is listed with CORNER_WINDOWS, so that bit shows or hides both corners
        // together. No null check is made, so every window must already exist, which PutWindows
        // ensures.
        const std::pair<QWidget *, int> windows[] = {
            {waiting(), WAITING_WINDOW},  {loginWindow(), LOGIN_WINDOW}, {main(), MAIN_WINDOW},
            {barWindow(), CONTROL_BAR_WINDOW}, {preview(), PREVIEW_WINDOW},
            {corner(0), CORNER_WINDOWS},  {corner(1), CORNER_WINDOWS},
        };
        for (const auto &w : windows)
            w.first->setVisible((mask & w.second) != 0);
    }

    int Visible()
    {
        // Asks through the root, as other code would, and returns the mask the UI root reports.
        GetVisibleWindowsCmd visible;
        root->execCommand(&visible);
        return visible.m_mask;
    }

    std::shared_ptr<CommandRecorder> recorder;
    std::shared_ptr<CommandTarget> node;
    UICommander *ui = nullptr;
};

TEST_F(UICommanderTest, ChildrenInTheirOrderConstructedInAnotherInitialisedInChildOrder)
{
    TestLogCapture log;
    // A second UI root, separate from the fixture's node, so that construction is logged inside
    // this capture and initialisation can be followed step by step.
    const std::shared_ptr<CommandTarget> fresh = UICommander::Create(root);

    struct Case
    {
        const char *name;
        int kind;
        const std::type_info &type;
    };
    const Case children[] = {
        {"ControlBarDialogCommander", node_kind::BroadcastDialogCommander, typeid(BroadcastDialogCommander)},
        {"QualitySuggestionCommander", node_kind::QualitySuggestionCommander, typeid(QualitySuggestionCommander)},
        {"LoginCommander", node_kind::AboutDialogCommander, typeid(AboutDialogCommander)},
        {"LoginCommander", node_kind::CorvelPromoCommander, typeid(CorvelPromoCommander)},
        {"BeforeYouStartCommander", node_kind::BeforeYouStartCommander, typeid(BeforeYouStartCommander)},
        {"PostToChannelCommander", node_kind::PostToChannelCommander, typeid(PostToChannelCommander)},
        {"CroppingBoxCommander", node_kind::CroppingBoxCommander, typeid(CroppingBoxCommander)},
        {"DeviceConfigWndCommander", node_kind::DeviceConfigWndCommander, typeid(DeviceConfigWndCommander)},
        {"AudioMixerCommander", node_kind::Base, typeid(AudioMixerCommander)},
        {"ColorCorrectionWindowCommander", node_kind::ColorCorrectionWindowCommander,
         typeid(ColorCorrectionWindowCommander)},
        {"SaveRecordingWindowCommander", node_kind::SaveRecordingWindowCommander, typeid(SaveRecordingWindowCommander)},
        {"SettingsCommander", node_kind::SettingsCommander, typeid(SettingsCommander)},
        {"UpdateBoxCommander", node_kind::UpdateBoxCommander, typeid(UpdateBoxCommander)},
        {"MainDialogCommander", node_kind::MainDialogCommander, typeid(MainDialogCommander)},
        {"LoginCommander", node_kind::Base, typeid(LoginCommander)},
    };
    // The table must cover every child: fifteen entries in construction order.
    ASSERT_EQ(std::size(children), fresh->children().size());
    for (size_t i = 0; i < std::size(children); ++i) {
        // Traces are numbered from 1, matching the position in the table.
        SCOPED_TRACE(i + 1);
        const CommandTarget &child = *fresh->children()[i];
        EXPECT_STREQ(children[i].name, child.name());
        EXPECT_EQ(children[i].kind, child.kind());
        EXPECT_TRUE(typeid(child) == children[i].type) << typeid(child).name();
        EXPECT_FALSE(child.ownsThread());
    }

    // Construction: every controller is real, so no stand-in line stands
    // between the two of the UI root.
    const QStringList built = log.matching(QStringLiteral("^Creating UICommander|stand-in: no "));
    const QStringList expectedBuilt = {
        "Creating UICommander",
        "Creating UICommander Done",
    };
    EXPECT_EQ(expectedBuilt, built);

    // The waiting window is on screen from construction on.
    auto *dialog = dynamic_cast<MainDialogCommander *>(fresh->children()[13].get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->waitingWindow()->isVisible());

    // Initialisation in child order; the control bar announces itself
    // before the preferences and the main window's controller.
    recorder->clear();
    fresh->initialize();
    QStringList initialised;
    // Strips the fixed prefix, leaving only the child's name for comparison with the table.
    for (const QString &m : log.matching(QStringLiteral("^CommandTarget::initialize child, ")))
        initialised << m.mid(int(strlen("CommandTarget::initialize child, ")));
    QStringList expectedInitialised;
    for (const Case &c : children) {
        expectedInitialised << QString::fromLatin1(c.name);
        // Depth first: the device configuration's meter and sink nodes.
        if (c.kind == node_kind::DeviceConfigWndCommander)
            expectedInitialised << QStringLiteral("UvMeter") << QStringLiteral("SinkCommander");
    }
    EXPECT_EQ(expectedInitialised, initialised);
    // Kinds 3, 2 and 1 arrive in child order: the bar (index 0), then the preferences (11), then
    // the main dialog (13). The three pointers checked next are these same controllers.
    EXPECT_EQ((std::vector<Fields>{{3}, {2}, {1}}), recorder->fieldsOf<TestCmd>());
    auto *test = static_cast<TestCommander *>(root->testCommander());
    EXPECT_EQ(test->broadcastController(), static_cast<void *>(fresh->children()[0].get()));
    EXPECT_EQ(test->settingsController(), static_cast<void *>(fresh->children()[11].get()));
    EXPECT_EQ(test->mainDialogController(), static_cast<void *>(fresh->children()[13].get()));
    auto *loginController = dynamic_cast<LoginCommander *>(fresh->children()[14].get());
    ASSERT_NE(loginController, nullptr);
    // initialize creates the login window but leaves it hidden until a mask asks for it.
    ASSERT_NE(loginController->m_loginWindow, nullptr) << "the login window is made by initialize";
    EXPECT_FALSE(loginController->m_loginWindow->isVisible());
}

TEST_F(UICommanderTest, AtExitTheChildrenGoInChildOrder)
{
    std::shared_ptr<CommandTarget> fresh = UICommander::Create(root);
    fresh->initialize();
    auto child = [&](size_t i) { return fresh->children()[i].get(); };
    auto *barController = dynamic_cast<BroadcastDialogCommander *>(child(0));
    auto *update = dynamic_cast<UpdateBoxCommander *>(child(12));
    auto *dialog = dynamic_cast<MainDialogCommander *>(child(13));
    auto *loginController = dynamic_cast<LoginCommander *>(child(14));
    ASSERT_TRUE(barController && update && dialog && loginController);
    // This test skips PutWindows, so no prompt has been installed.
    EXPECT_EQ(nullptr, update->m_updateWindow) << "a prompt's window lives only while it runs";

    std::vector<std::string> gone;
    const std::pair<QWidget *, const char *> owned[] = {
        {loginController->m_loginWindow, "login"},
        {dialog->waitingWindow(), "main dialog"},
        {barController->m_broadcastWindow, "control bar"},
    };
    // Each destroyed signal records the owner's name as its window goes, which gives the order of
    // destruction.
    for (const auto &o : owned)
        QObject::connect(o.first, &QObject::destroyed, [&gone, name = o.second] { gone.push_back(name); });
    // Weak pointers observe the children without keeping them alive past the reset.
    std::vector<std::weak_ptr<CommandTarget>> children(fresh->children().begin(), fresh->children().end());

    // Dropping the fresh UI root must free every child. The windows go in child order: the bar is
    // child 0, the main dialog 13, the login 14.
    fresh.reset();
    EXPECT_EQ((std::vector<std::string>{"control bar", "main dialog", "login"}), gone);
    for (const auto &c : children)
        EXPECT_TRUE(c.expired());
}

TEST_F(UICommanderTest, ShowWindowsHidesThenShowsEachBit)
{
    PutWindows();
    TestLogCapture log;
    struct Case
    {
        const char *name;
        int mask;
        int before;
        int after;
    };
    // UPDATE_WINDOW is left out because OnScreen never reads it.
    const int all = WAITING_WINDOW | LOGIN_WINDOW | MAIN_WINDOW | CONTROL_BAR_WINDOW | CORNER_WINDOWS | PREVIEW_WINDOW;
    // Each case sets the before state, sends the mask and checks the after state. Visible windows
    // whose bit is clear are hidden, and set bits are shown. Bits OnScreen does not track are
    // ignored, for example 0x140 or the update bit alone.
    const Case cases[] = {
        {"nothing", 0, all, 0},
        {"the update bit alone is nothing", UPDATE_WINDOW, all, 0},
        {"bits above the update bit are nothing", 0x140, all, 0},
        {"waiting", WAITING_WINDOW, all, WAITING_WINDOW},
        {"login", LOGIN_WINDOW, 0, LOGIN_WINDOW},
        {"main", MAIN_WINDOW, all, MAIN_WINDOW},
        {"control bar", CONTROL_BAR_WINDOW, 0, CONTROL_BAR_WINDOW},
        {"corners", CORNER_WINDOWS, all, CORNER_WINDOWS},
        {"preview", PREVIEW_WINDOW, 0, PREVIEW_WINDOW},
        {"the live set", MAIN_WINDOW | CONTROL_BAR_WINDOW | CORNER_WINDOWS, WAITING_WINDOW,
         MAIN_WINDOW | CONTROL_BAR_WINDOW | CORNER_WINDOWS},
        {"shown windows stay", all, all, all},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetOnScreen(c.before);
        // Each ShowWindowsCmd logs exactly one waiting-window line, Show if its bit is set and
        // Hide otherwise, even when the window is already in that state. For example, "waiting"
        // over all windows adds one Show line and no Hide line.
        const int hides = log.count(QStringLiteral("Hide WAITING_WINDOW"));
        const int shows = log.count(QStringLiteral("Show WAITING_WINDOW"));
        Exec(ShowWindowsCmd(c.mask));
        EXPECT_EQ(c.after, OnScreen());
        const bool waitingShown = (c.mask & WAITING_WINDOW) != 0;
        EXPECT_EQ(hides + (waitingShown ? 0 : 1), log.count(QStringLiteral("Hide WAITING_WINDOW")));
        EXPECT_EQ(shows + (waitingShown ? 1 : 0), log.count(QStringLiteral("Show WAITING_WINDOW")));
    }
}

// On the main window's first showing, the tabs are clicked SET-UP, LIVE, SET-UP, which leaves the
// SET-UP page with its controls visible. A later showing clicks nothing and keeps the page and
// widget state it had, and a minimised window is restored.
TEST_F(UICommanderTest, MainWindowFirstShowingSetsItUpOnceMinimisedIsRestored)
{
    PutWindows();
    std::vector<std::string> clicks;
    QObject::connect(main()->m_btnTabBroadcast, &QAbstractButton::clicked, [&] { clicks.push_back("SET-UP"); });
    QObject::connect(main()->m_btnTabChat, &QAbstractButton::clicked, [&] { clicks.push_back("LIVE"); });
    ASSERT_EQ(MainWindow::PageNone, main()->currentPage());
    ASSERT_FALSE(main()->m_comboChannel->isVisible());

    Exec(ShowWindowsCmd(MAIN_WINDOW));
    EXPECT_TRUE(main()->isVisible());
    EXPECT_EQ(MainWindow::PageSetUp, main()->currentPage());
    EXPECT_EQ((std::vector<std::string>{"SET-UP", "LIVE", "SET-UP"}), clicks);
    EXPECT_TRUE(main()->m_comboChannel->isVisible());
    EXPECT_TRUE(main()->m_btnBroadcast->isVisible()) << "the SET-UP page";

    // The second showing keeps what the window is showing now.
    main()->switchToPage(MainWindow::PageLive);
    main()->m_comboChannel->setVisible(false);
    // Hiding first means the next MAIN_WINDOW mask is a fresh showing, not a window that is
    // already visible.
    Exec(ShowWindowsCmd(0));
    clicks.clear();
    Exec(ShowWindowsCmd(MAIN_WINDOW));
    EXPECT_EQ(MainWindow::PageLive, main()->currentPage());
    EXPECT_TRUE(clicks.empty());
    EXPECT_FALSE(main()->m_comboChannel->isVisible());
    EXPECT_FALSE(main()->m_btnBroadcast->isVisible());

    main()->showMinimized();
    ASSERT_TRUE(main()->isMinimized());
    Exec(ShowWindowsCmd(MAIN_WINDOW));
    EXPECT_FALSE(main()->isMinimized());
    EXPECT_TRUE(main()->isVisible());
}

TEST_F(UICommanderTest, FullScreenPreviewLeavesFullScreenBeforeItHides)
{
    PutWindows();
    // Hiding must leave full screen; otherwise the next showing would come back full screen.
    preview()->showFullScreen();
    ASSERT_TRUE(preview()->isFullScreen());
    Exec(ShowWindowsCmd(0));
    EXPECT_FALSE(preview()->isVisible());
    EXPECT_FALSE(preview()->isFullScreen());
    Exec(ShowWindowsCmd(PREVIEW_WINDOW));
    EXPECT_TRUE(preview()->isVisible());
    EXPECT_FALSE(preview()->isFullScreen()) << "it comes back in its normal size";
}

// Hiding the main window disables the tray menu only while idle; showing it
// enables the menu in the mode of the root's broadcast state.
TEST_F(UICommanderTest, TrayMenuFollowsTheBroadcastState)
{
    PutWindows();
    struct Case
    {
        const char *name;
        std::function<void()> reach;
        int state;
    };
    // The cases run in sequence and each reach starts from the state the previous case left.
    // Waiting to reconnect goes from stopping to idle, starts again, goes live, gets an
    // auto-restart error and then a stop finish.
    const Case cases[] = {
        {"idle", [] {}, BS_IDLE},
        {"starting", [&] { Exec(StartBroadcastRequestCmd()); }, BS_STARTING},
        {"live", [&] { Exec(StartBroadcastFinishedCmd()); }, BS_LIVE},
        {"stopping", [&] { Exec(StopBroadcastRequestCmd()); }, BS_STOPPING},
        {"waiting to reconnect",
         [&] {
             Exec(StopBroadcastFinishedCmd());
             Exec(StartBroadcastRequestCmd());
             Exec(StartBroadcastFinishedCmd());
             Exec(BroadcastErrorNotifyCmd(BEC_AUTO_RESTART));
             Exec(StopBroadcastFinishedCmd());
         },
         BS_WAITING_RECONNECT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.reach();
        ASSERT_EQ(c.state, root->broadcast().state());
        // Any state other than BS_IDLE counts as live for the tray actions.
        const bool live = c.state != BS_IDLE;

        Exec(ShowWindowsCmd(MAIN_WINDOW));
        EXPECT_TRUE(main()->m_showAction->isEnabled());
        EXPECT_EQ(!live, main()->m_goLiveAction->isEnabled());
        EXPECT_EQ(live, main()->m_stopAction->isEnabled());
        EXPECT_EQ(!live, main()->m_exitAction->isEnabled());

        Exec(ShowWindowsCmd(0));
        // When hidden and idle, the show and stop actions are disabled; in other states they keep
        // what the showing set.
        EXPECT_EQ(live, main()->m_showAction->isEnabled()) << "hidden: disabled while idle, else unchanged";
        EXPECT_EQ(live, main()->m_stopAction->isEnabled());
    }
}

TEST_F(UICommanderTest, VisibleWindowsLeaveOutThePreviewAndTheCorners)
{
    PutWindows();
    struct Case
    {
        const char *name;
        int onScreen;
        bool update;
        int answer;
    };
    // The report has no bits for the preview and the corners, even when they are visible. The
    // update prompt adds UPDATE_WINDOW whenever it is visible, even with nothing else on screen.
    const Case cases[] = {
        {"nothing", 0, false, 0},
        {"the preview alone", PREVIEW_WINDOW, false, 0},
        {"the corners alone", CORNER_WINDOWS, false, 0},
        {"the update dialog", 0, true, UPDATE_WINDOW},
        {"the four reported windows", WAITING_WINDOW | LOGIN_WINDOW | MAIN_WINDOW | CONTROL_BAR_WINDOW, false,
         WAITING_WINDOW | LOGIN_WINDOW | MAIN_WINDOW | CONTROL_BAR_WINDOW},
        {"the live screen", MAIN_WINDOW | CONTROL_BAR_WINDOW | CORNER_WINDOWS | PREVIEW_WINDOW, true,
         MAIN_WINDOW | CONTROL_BAR_WINDOW | UPDATE_WINDOW},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetOnScreen(c.onScreen);
        Child<UpdateBoxCommander>()->m_updateWindow->setVisible(c.update);
        EXPECT_EQ(c.answer, Visible());
    }
    // A minimised control bar is still there.
    SetOnScreen(CONTROL_BAR_WINDOW);
    Child<UpdateBoxCommander>()->m_updateWindow->hide();
    // A minimised window is still visible in Qt's sense, so the bar is still reported.
    barWindow()->showMinimized();
    EXPECT_EQ(CONTROL_BAR_WINDOW, Visible());
}

TEST_F(UICommanderTest, WindowsThatDoNotExistAreSkipped)
{
    // Without PutWindows the update prompt is null, and ShowWindowsCmd and onRepaintWindow must
    // cope with it for every mask.
    node->initialize();
    ASSERT_EQ(nullptr, Child<UpdateBoxCommander>()->m_updateWindow);
    for (int mask : {0, 0x3F, MAIN_WINDOW | CONTROL_BAR_WINDOW | CORNER_WINDOWS | PREVIEW_WINDOW}) {
        SCOPED_TRACE(mask);
        Exec(ShowWindowsCmd(mask));
        EXPECT_EQ((mask & WAITING_WINDOW) != 0, waiting()->isVisible());
        EXPECT_EQ((mask & LOGIN_WINDOW) != 0, loginWindow()->isVisible());
        // Called with each mask in turn; the test passes as long as each call returns normally.
        ui->onRepaintWindow();
    }
    Exec(ShowWindowsCmd(LOGIN_WINDOW));
    EXPECT_EQ(LOGIN_WINDOW, Visible());
}

// Widgets are touched on the main thread only: a mask sent from another
// thread is carried out there.
TEST_F(UICommanderTest, MaskSentFromAnotherThreadIsCarriedOutOnTheMainThread)
{
    node->initialize();
    // execCommand on a worker thread must not touch widgets, so right after join the waiting
    // window from construction is still up and the login window is still hidden.
    std::thread worker([&] {
        ShowWindowsCmd show(LOGIN_WINDOW);
        root->execCommand(&show);
    });
    worker.join();
    EXPECT_TRUE(waiting()->isVisible()) << "not yet";
    EXPECT_FALSE(loginWindow()->isVisible());
    // The drain runs the posted mask on the main thread, which then hides the waiting window and
    // shows the login window.
    PostedCommandRunner::Drain();
    EXPECT_FALSE(waiting()->isVisible());
    EXPECT_TRUE(loginWindow()->isVisible());
}

// The live windows from the settings and the game mode; the waiting window
// always goes.
TEST_F(UICommanderTest, LiveWindowsFollowTheSettingsAndTheGameMode)
{
    PutWindows();
    struct Case
    {
        const char *name;
        bool minimizeOnStart;
        bool gameMode;
        bool previewResult;
        bool previewInWindow;
        int mask;
    };
    // Minimising on start drops MAIN_WINDOW. The preview appears only when both preview settings
    // are true. Game mode keeps only the main window, and with minimising nothing is shown at all.
    // For example, game mode, not minimised, with both preview settings true gives MAIN_WINDOW
    // alone.
    const Case cases[] = {
        {"the usual live screen", false, false, true, false, MAIN_WINDOW | CONTROL_BAR_WINDOW | CORNER_WINDOWS},
        {"separate preview", false, false, true, true,
         MAIN_WINDOW | CONTROL_BAR_WINDOW | CORNER_WINDOWS | PREVIEW_WINDOW},
        {"preview in a window without a preview", false, false, false, true,
         MAIN_WINDOW | CONTROL_BAR_WINDOW | CORNER_WINDOWS},
        {"minimized on start", true, false, true, true, CONTROL_BAR_WINDOW | CORNER_WINDOWS | PREVIEW_WINDOW},
        {"game mode", false, true, true, true, MAIN_WINDOW},
        {"game mode minimized", true, true, true, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        global()->Set(settings::gkey::minimizeOnStart, c.minimizeOnStart);
        global()->Set(settings::gkey::display_prewiev_result, c.previewResult);
        global()->Set(settings::gkey::display_prewiev_in_win_result, c.previewInWindow);
        main()->m_btnGame->setChecked(c.gameMode); // the main window's controller answers
        Exec(StopBroadcastRequestCmd());           // idle: only asks the game mode
        ASSERT_EQ(c.gameMode, root->broadcast().gameMode());
        // The waiting and login windows are shown first, so each case proves that
        // ShowBroadcastingUiCmd hides both and sends exactly one mask.
        SetOnScreen(WAITING_WINDOW | LOGIN_WINDOW);
        recorder->clear();

        Exec(ShowBroadcastingUiCmd());
        EXPECT_EQ((std::vector<Fields>{{c.mask}}), recorder->fieldsOf<ShowWindowsCmd>());
        EXPECT_EQ(c.mask, OnScreen());
    }
}

TEST_F(UICommanderTest, LiveWindowsWriteMissingSettingsWithTheirDefaults)
{
    PutWindows();
    const char *keys[] = {"minimizeOnStart", "display_prewiev_result", "display_prewiev_in_win_result"};
    {
        QFile file(m_dir.filePath(QStringLiteral("quillon_global.xml")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(file.readAll());
        file.close();
        for (const char *key : keys)
            text.remove(QRegularExpression(QStringLiteral("[ \\t]*<%1>[^<]*</%1>\\n?").arg(QLatin1String(key))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    // After the reload the three keys must really be missing, or the defaults written below would
    // prove nothing.
    m_settings->ReLoad();
    std::string text;
    for (const char *key : keys)
        ASSERT_FALSE(global()->GetItemContent(text, key)) << key;

    recorder->clear();
    Exec(ShowBroadcastingUiCmd());
    // With the defaults (not minimised, preview result on, no separate preview window) the mask is
    // the usual live screen without the preview.
    EXPECT_EQ((std::vector<Fields>{{MAIN_WINDOW | CONTROL_BAR_WINDOW | CORNER_WINDOWS}}),
              recorder->fieldsOf<ShowWindowsCmd>());
    // Each missing key is written back with its default, in the same order as keys.
    const char *defaults[] = {"false", "true", "false"};
    for (size_t i = 0; i < std::size(keys); ++i) {
        SCOPED_TRACE(keys[i]);
        ASSERT_TRUE(global()->GetItemContent(text, keys[i]));
        EXPECT_EQ(defaults[i], text);
    }
}

// Each handled id logs its enter and leave lines, sent and posted, around
// its handler; StartRepaintTimerCmd changes nothing on screen.
TEST_F(UICommanderTest, HandledCommandsLogBothFormsOfTheirLines)
{
    PutWindows();
    struct Case
    {
        const char *type;
        std::function<Command *()> make;
        const char *handlerLine;
    };
    const Case cases[] = {
        {"StartBroadcastBeginCmd", [] { return new StartBroadcastBeginCmd; }, "UICommander::onStartBroadcastBeginCmd"},
        {"ShowBroadcastingUiCmd", [] { return new ShowBroadcastingUiCmd; }, "UICommander::onShowBroadcastingUiCmd"},
        {"ShowWindowsCmd", [] { return new ShowWindowsCmd(MAIN_WINDOW | CONTROL_BAR_WINDOW | CORNER_WINDOWS); },
         nullptr},
        {"StartRepaintTimerCmd", [] { return new StartRepaintTimerCmd; }, nullptr},
        {"GetVisibleWindowsCmd", [] { return new GetVisibleWindowsCmd; }, nullptr},
    };
    // The thread part of each log line, built from the current thread's number; both forms log on
    // this thread.
    const QString thread = QStringLiteral("(thread: %1 1)").arg(CurrentThreadNumber());
    for (const Case &c : cases) {
        for (const char *form : {"execCommand", "execCommandInQtThread"}) {
            SCOPED_TRACE(std::string(c.type) + " " + form);
            // Every case ends with the windows it found.
            Exec(ShowWindowsCmd(MAIN_WINDOW | CONTROL_BAR_WINDOW | CORNER_WINDOWS));
            const int before = OnScreen();
            TestLogCapture log;
            Command *cmd = c.make();
            if (std::string(form) == "execCommand") {
                root->execCommand(cmd);
                // Only the sent form deletes the command here, after execCommand returns.
                delete cmd;
            } else {
                root->execCommandInQtThread(cmd);
                // The posted form logs nothing until the drain runs it.
                PostedCommandRunner::Drain();
            }
            const QString line = QStringLiteral("%1(%2) to \"UICommander\" %3 ") + thread;
            const QStringList lines = log.matching(QStringLiteral("to \"UICommander\"|^UICommander::"));
            QStringList expected = {line.arg(QLatin1String(form), QLatin1String(c.type), QStringLiteral("enter"))};
            if (c.handlerLine)
                expected << QString::fromLatin1(c.handlerLine);
            // The live switch sends its own mask through the root inside.
            if (std::string(c.type) == "ShowBroadcastingUiCmd")
                expected << line.arg(QStringLiteral("execCommand"), QStringLiteral("ShowWindowsCmd"),
                                     QStringLiteral("enter"))
                         << line.arg(QStringLiteral("execCommand"), QStringLiteral("ShowWindowsCmd"),
                                     QStringLiteral("leave"));
            expected << line.arg(QLatin1String(form), QLatin1String(c.type), QStringLiteral("leave"));
            EXPECT_EQ(expected, lines);
            // ShowBroadcastingUiCmd sets the windows from the settings, so only the other commands
            // must leave the screen as it was.
            if (std::string(c.type) != "ShowBroadcastingUiCmd") {
                EXPECT_EQ(before, OnScreen()) << "nothing changes on screen";
            }
        }
    }
}

TEST_F(UICommanderTest, RepaintWindowRepaintsTheCornersOnlyWhileShown)
{
    PutWindows();
    PaintCounter first;
    corner(0)->installEventFilter(&first);
    Exec(ShowWindowsCmd(CORNER_WINDOWS));
    // Lets the expose paint happen first, so the baseline already includes it and the next
    // increase comes from onRepaintWindow.
    QApplication::processEvents(); // exposed
    const int shown = first.paints;
    ui->onRepaintWindow();
    EXPECT_GT(first.paints, shown);
    Exec(ShowWindowsCmd(0));
    const int hidden = first.paints;
    // With the corners hidden, onRepaintWindow must cause no paint at all.
    ui->onRepaintWindow();
    EXPECT_EQ(hidden, first.paints);
    corner(0)->removeEventFilter(&first);
}

// The main window's About entry reaches the about dialog through the root,
// which shows it over the main window until it is closed.
TEST_F(UICommanderTest, AboutMenuEntryOpensTheAboutDialog)
{
    node->initialize();
    MainWindow *main = mainDialog()->mainWindow();
    QWidget *shownOver = nullptr;
    QTimer poll;
    // Every 5 ms the timer looks for a visible about dialog, records its parent and clicks OK.
    // shownOver is read right after trigger returns, so the dialog has to run and close within
    // that call.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *about = qobject_cast<AboutWindow *>(w); about && about->isVisible()) {
                shownOver = about->parentWidget();
                about->m_btnOK->click();
            }
    });
    poll.start(5);
    main->m_aboutAction->trigger();
    EXPECT_EQ(main, shownOver);
    // No message boxes may be left over once the dialog has closed.
    EXPECT_TRUE(boxes().empty());
}

// The go-live step's question reaches the real stream settings dialog
// through the root; closed with CANCEL, it answers "not START".
TEST_F(UICommanderTest, StreamSettingsQuestionShowsTheRealDialog)
{
    node->initialize();
    const QList<WebEntryPoint> points{WebEntryPoint(QStringLiteral("rtmp"), QStringLiteral("ep1"), QStringLiteral("10.0.0.1"))};
    int shown = 0;
    QTimer poll;
    // Cancels the first visible stream settings dialog it finds; shown counts how many times that
    // happens.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *settings = qobject_cast<BeforeYouStartWindow *>(w); settings && settings->isVisible()) {
                ++shown;
                settings->m_btnCancel->click();
            }
    });
    poll.start(5);
    BeforeBroadcastWindowCmd ask(nullptr, &points, true);
    root->execCommand(&ask);
    // The test takes the entry point the command hands back and frees it at the end of the test.
    std::unique_ptr<WebEntryPoint> entryPoint(ask.m_entryPoint);
    EXPECT_EQ(1, shown);
    // Closed with CANCEL, the dialog answers 0, which the sender reads as not START.
    EXPECT_EQ(0, ask.m_result);
    ASSERT_NE(nullptr, entryPoint);
    EXPECT_EQ(QStringLiteral("ep1"), entryPoint->m_id);
    EXPECT_TRUE(boxes().empty());
}

// The after-stop question reaches the real post-to-event dialog through
// the root; closed by the window manager, it is a dismissal (-1), which the
// sender reads as keep-as-draft.
TEST_F(UICommanderTest, PostToEventQuestionShowsTheRealDialog)
{
    node->initialize();
    int shown = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *post = qobject_cast<PostToChannelWindow *>(w); post && post->isVisible()) {
                ++shown;
                post->close();
            }
    });
    poll.start(5);
    PostToChannelWindowCmd post;
    // Preset to 0 so that the -1 checked below must come from the dialog's dismissal.
    post.m_result = 0;
    root->execCommand(&post);
    EXPECT_EQ(1, shown);
    EXPECT_EQ(-1, post.m_result) << "dismissed: kept as a draft, never deleted";
    EXPECT_FALSE(post.m_notify);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(UICommanderTest, LoginWindowThenMainWindowThenQuitClosesEveryWindow)
{
    node->initialize();
    // Without a remembered user, start-up shows the login window.
    Exec(ShowWindowsCmd(LOGIN_WINDOW));
    EXPECT_TRUE(loginWindow()->isVisible());
    EXPECT_FALSE(waiting()->isVisible());
    EXPECT_EQ(LOGIN_WINDOW, Visible());

    // Asked for the main window, the real one shows.
    Exec(ShowWindowsCmd(MAIN_WINDOW));
    EXPECT_TRUE(main()->isVisible());
    EXPECT_FALSE(loginWindow()->isVisible());
    EXPECT_EQ(MAIN_WINDOW, Visible());
    GetMainWindowCmd ask;
    // The main window answered through the root is the same widget the main dialog controller
    // holds.
    root->execCommand(&ask);
    EXPECT_EQ(static_cast<QWidget *>(main()), ask.m_mainWindow);

    // Quit: every controller closes its windows.
    Exec(ShowWindowsCmd(LOGIN_WINDOW | MAIN_WINDOW | WAITING_WINDOW));
    Exec(QuitCmd());
    EXPECT_EQ(0, Visible());
    EXPECT_TRUE(boxes().empty());
}

} // namespace
