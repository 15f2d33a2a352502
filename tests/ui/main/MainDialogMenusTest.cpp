// The main window's caption, tab and sign-out buttons, its menu entries and
// tray menu, restoring the program, the login item, log-off and exit: the
// real controller and window offscreen under a registered root, a private
// autostart folder, the loopback fake of the web service (token revocation
// and analytics) and the command recorder.

#include "ui/main/MainDialogCommander.h"
#include "support/MainDialogInside.h"

#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/WindowCommands.h"
#include "platform/LoginItems.h"
#include "settings/SecretStore.h"
#include "support/CommandRecorder.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"
#include "support/ProgramWorld.h"
#include "support/ServiceSettings.h"
#include "support/TempHome.h"
#include "support/WebServiceFake.h"
#include "support/WindowTestSupport.h"
#include "toolkit/Button.h"
#include "toolkit/Menu.h"
#include "toolkit/MessageWindow.h"
#include "toolkit/WaitingWindow.h"
#include "tools/HotKeyControllerMac.h"
#include "tools/SmallHelpers.h"
#include "ui/main/MainWindow.h"
#include "web/APIModule.h"
#include "web/OAuthData.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <unistd.h>

// Xlib last: its macros clash with Qt and GoogleTest names.
#include "MainFamilyFixtures.h"
#include "support/ProgramOnXvfb.h"
#include "support/XcbChild.h"
#undef Status // an Xlib type macro; the fake's answers use the name

namespace {

using Fields = CommandRecorder::Fields;
using webfake::Answer;

// Stands for the UI root's answer about the visible windows.
class VisibleWindowsAnswer : public CommandTarget
{
public:
    VisibleWindowsAnswer() : CommandTarget(nullptr, "VisibleWindows", false) {}
    // Answers only GetVisibleWindowsCmd, writing the test's chosen mask into it; any other command
    // passes through untouched, so each case decides what the commander sees as visible.
    void execCommand(Command *cmd) override
    {
        if (cmd->type() == cmd_id::GetVisibleWindowsCmd)
            static_cast<GetVisibleWindowsCmd *>(cmd)->m_mask = mask;
    }
    // Zero counts no window as visible; ShowProgramTable sets it before each trigger.
    int mask = 0;
};

// Whether the fake received an analytics event of that name.
bool AnalyticsEventSent(webfake::Service *service, const char *name)
{
    // Looks at every request the fake recorded, in order, and skips all but the analytics ones
    // under /track/.
    for (const auto &r : service->requests()) {
        if (!r.target.startsWith(QLatin1String("/track/")))
            continue;
        // The data query item is fully decoded first, so percent escapes are undone before the
        // base64 decoding below.
        const QString data = QUrlQuery(QUrl(r.target).query()).queryItemValue(QStringLiteral("data"), QUrl::FullyDecoded);
        // The name is searched with its double quotes, so it matches a whole JSON string: a longer
        // event name that merely contains it does not count.
        if (QByteArray::fromBase64(data.toLatin1()).contains(QByteArray("\"") + name + '"'))
            return true;
    }
    // False when no analytics request carried the name, including when the fake recorded no
    // request at all.
    return false;
}

// Builds the real commander and main window under the fixture's root, beside a command recorder
// and the visible-window answer, with a private home, a file-based secret store and, unless a
// subclass turns it off, the web service fake.
class MainDialogMenusTest : public WindowFixture
{
protected:
    MainDialogMenusTest() : WindowFixture("main") {}

    // Runs once per suite: the shared fake and the short-timeout web client are made before any
    // SetUp, and a fake that failed to start leaves s_service null.
    static void SetUpTestSuite()
    {
        s_service = webfake::SharedService();
        MakeWebClientWithShortTimeout();
    }

    void SetUp() override
    {
        // MainDialogCrashTest clears m_withService, so only fixtures that use the fake require it.
        if (m_withService) {
            ASSERT_NE(s_service, nullptr) << "the fake web service did not start";
        }
        WindowFixture::SetUp();
        // A fatal failure in the base setup leaves no usable root, so nothing further is built.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_home.isValid());
        // Secrets written during the tests, such as the refresh token cleared by log-off, go to a
        // folder under the fixture's directory.
        settings::SecretStore::Instance().UseFileStore(m_dir.path() + QStringLiteral("/private"));
        if (m_withService) {
            auto g = global();
            // Every server address in the global settings is pointed at the fake, and /track/
            // answers "1" so analytics calls succeed.
            PointServersAt(g, s_service->base());
            ASSERT_TRUE(s_service->load({{"/track/", {Answer::Ok("1")}}}));
        }

        // Each watcher keeps the fields later cases compare: the window mask, the tray flag, and
        // for About whether its parent is the main window, which the table expects as {1}.
        recorder = std::make_shared<CommandRecorder>();
        recorder->Watch<ShowWindowsCmd>([](const ShowWindowsCmd &c) { return Fields{c.m_mask}; });
        recorder->Watch<ShowTrayIconCmd>([](const ShowTrayIconCmd &c) { return Fields{c.m_show}; });
        recorder->Watch<AboutCmd>([this](const AboutCmd &c) { return Fields{c.m_parent == Main()}; });
        visible = std::make_shared<VisibleWindowsAnswer>();
        // The commander is owned by the root through this shared pointer; dialog keeps only a raw
        // pointer to it.
        auto node = std::make_shared<MainDialogCommander>(root, "MainDialogCommander");
        dialog = node.get();
        root->addCommandTarget(node);
        root->addCommandTarget(recorder);
        root->addCommandTarget(visible);
        // initialize runs once the commander, recorder and answer are all on the root, and creates
        // the main window checked below.
        dialog->initialize();
        ASSERT_NE(nullptr, Main());
    }

    void TearDown() override
    {
        // Closes any message box a case left open, drops the tokens held by the API module
        // singleton, and restores quitting on the last window, which ShowTrayIconCmd switches off.
        MessageWindow::CloseAll();
        APIModule::getInstance()->ClearTokens();
        QGuiApplication::setQuitOnLastWindowClosed(true);
        WindowFixture::TearDown();
    }

    MainWindow *Main() const { return dialog->mainWindow(); }

    // Counts how many recorded commands have the given type id since the last recorder->clear().
    int Count(int type) const
    {
        int n = 0;
        for (int t : recorder->types())
            n += t == type;
        return n;
    }

    // Counts requests whose "METHOD path" equals the argument, with any query dropped: a DELETE to
    // "/tokens/rtOld?a=1" counts as "DELETE /tokens/rtOld".
    int Requests(const QString &methodAndPath)
    {
        int n = 0;
        for (const auto &r : s_service->requests())
            n += r.method + QLatin1Char(' ') + r.target.section(QLatin1Char('?'), 0, 0) == methodAndPath;
        return n;
    }

    QByteArray SavedGlobalFile() const
    {
        QFile f(m_dir.path() + QStringLiteral("/quillon_global.xml"));
        // An unreadable or absent file gives an empty array, so the contains checks on it fail.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Returns whether a go-live key could be registered; the hotkey checks in the tests run only
    // when it did.
    bool GiveGoLiveAKey() { return ::GiveGoLiveAKey(m_xvfb, *global().get(), *dialog); }
    bool GoLiveKeyRegistered() { return ::GoLiveKeyRegistered(*dialog); }

    static inline webfake::Service *s_service = nullptr;
    bool m_withService = true;
    std::unique_ptr<XvfbServer> m_xvfb; // outlives the root: its keys go first
    TempHome m_home; // the autostart entry lives in its configuration folder
    std::shared_ptr<CommandRecorder> recorder;
    std::shared_ptr<VisibleWindowsAnswer> visible;
    MainDialogCommander *dialog = nullptr; // owned by the root
};

// Each control reaches its handler: its log line and its effect.
TEST_F(MainDialogMenusTest, ControlTable)
{
    // Shown first so the visibility and minimize checks in the table have a mapped window to act
    // on.
    MainWindow *w = Main();
    w->show();
    // A null line skips the log check; the effect is checked for every case.
    struct Case
    {
        const char *name;
        std::function<void()> work;
        const char *line;
        std::function<bool()> effect;
    };
    // The cases run in this order on one window, and some rely on the one before: the restore hook
    // follows the minimize button, and the close button case shows the window again after Exit hid
    // it.
    const Case cases[] = {
        {"SET-UP tab", [&] { w->m_btnTabBroadcast->click(); }, "Tab broadcast selected",
         [&] { return w->currentPage() == MainWindow::PageSetUp; }},
        {"LIVE tab", [&] { w->m_btnTabChat->click(); }, "Tab chat selected",
         [&] { return w->currentPage() == MainWindow::PageLive; }},
        {"star", [&] { w->m_btnSettings->click(); }, "PREFERENCES",
         [&] { return Count(cmd_id::ShowSettingsCmd) == 1; }},
        {"preferences button", [&] { w->m_btnPreferences->click(); }, "MainDialogCommander:: BUTTON_PRESSED Preferences",
         [&] { return Count(cmd_id::ShowSettingsCmd) == 1; }},
        {"menu Preferences", [&] { w->m_preferencesAction->trigger(); }, "MainDialogCommander:: BUTTON_PRESSED Preferences",
         [&] { return Count(cmd_id::ShowSettingsCmd) == 1; }},
        {"menu About", [&] { w->m_aboutAction->trigger(); }, nullptr,
         [&] { return recorder->fieldsOf<AboutCmd>() == std::vector<Fields>{{1}}; }},
        {"Show Quillon", [&] { w->m_showAction->trigger(); }, "Menu show pressed",
         [&] { return Count(cmd_id::MinimizeAllWindowsCmd) == 1; }},
        {"Show Control Bar", [&] { w->updateTrayIconMenu(true), w->m_showControlBarAction->trigger(); }, nullptr,
         [&] { return Count(cmd_id::MinimizeButtonPressedCmd) == 1; }},
        {"minimize button", [&] { w->m_btnMinimize->click(); }, "Button minimize pressed",
         [&] { return w->isMinimized(); }},
        {"minimized hook, restored", [&] { w->showNormal(); }, "Main window restored",
         [&] { return !w->isMinimized(); }},
        {"minimized hook, minimized", [&] { w->showMinimized(); }, "Main window minimized",
         [&] { return w->isMinimized(); }},
        {"tray menu opening", [&] { emit w->m_trayIconMenu->aboutToShow(); }, nullptr,
         [&] { return !w->m_autoLoginAction->isChecked(); }},
        {"Logoff", [&] { w->m_logoffAction->trigger(); }, "Menu logoff pressed",
         [&] { return recorder->fieldsOf<ShowTrayIconCmd>() == std::vector<Fields>{{0}}; }},
        {"sign-out button", [&] { w->showNormal(), w->m_btnSignout->click(); }, "Menu logoff pressed",
         [&] { return recorder->fieldsOf<ShowWindowsCmd>() == std::vector<Fields>{{LOGIN_WINDOW}}; }},
        {"Exit", [&] { w->m_exitAction->trigger(); }, "Button exit pressed",
         [&] { return Count(cmd_id::QuitCmd) == 1; }},
        {"close button", [&] { w->show(), w->m_btnClose->click(); }, "MainDialogCommander:: BUTTON_PRESSED Close",
         [&] { return Count(cmd_id::QuitCmd) == 1 && !w->isVisible(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts with the tray menu updated with false and the auto-login entry
        // checked, so the menu-opening case proves that opening re-reads the absent autostart
        // entry and clears the check.
        w->updateTrayIconMenu(false);
        w->m_autoLoginAction->setChecked(true);
        recorder->clear();
        TestLogCapture log;
        c.work();
        // Commands posted by the handlers are run here, so the recorder holds them before the
        // effect is checked.
        PostedCommandRunner::Drain();
        if (c.line) {
            // Exactly one matching line, so a handler reached twice also fails.
            EXPECT_EQ(1, log.count(QString::fromLatin1(c.line)));
        }
        EXPECT_TRUE(c.effect());
    }
}

// The eleven steps around the dialog, which runs inside the command.
TEST_F(MainDialogMenusTest, OpenPreferencesOrderAndWhatHoldsWhileTheDialogRuns)
{
    // Whether a go-live key exists; the release and re-registration checks depend on it.
    const bool keys = GiveGoLiveAKey();
    MainWindow *w = Main();
    // Both values are tried because the window flags are rebuilt after the dialog and must follow
    // the setting.
    for (bool onTop : {true, false}) {
        SCOPED_TRACE(onTop);
        global()->Set(settings::gkey::alwaysOnTop, onTop);
        // The setting starts false while the entry is visible; the watcher flips the setting to
        // true during the dialog, so a visible entry afterwards shows LoadControls read the
        // settings after the dialog closed.
        global()->Set(settings::gkey::menucrashitem, false);
        w->m_crashAction->setVisible(true);
        // Hidden first, so a visible window afterwards shows the commander showed it again.
        w->hide();
        bool sawDialog = false;
        // The watcher runs while ShowSettingsCmd is being handled, which is when the dialog runs,
        // so its checks see the state held during the dialog.
        recorder->Watch<ShowSettingsCmd>([&](const ShowSettingsCmd &c) {
            sawDialog = true;
            EXPECT_EQ(static_cast<QWidget *>(w), c.m_parent);
            EXPECT_TRUE(Inside(dialog).m_preferencesOpen);
            for (MenuAction *a : {w->m_showAction, w->m_logoffAction, w->m_exitAction, w->m_preferencesAction,
                                  w->m_aboutAction, w->m_autoLoginAction})
                EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
            if (keys) {
                EXPECT_FALSE(GoLiveKeyRegistered()) << "released";
            }
            // What the dialog saves is read by LoadControls after it.
            global()->Set(settings::gkey::menucrashitem, true);
            return Fields{};
        });
        TestLogCapture log;
        w->m_btnPreferences->click();
        ASSERT_TRUE(sawDialog);
        EXPECT_FALSE(Inside(dialog).m_preferencesOpen);
        // After the dialog these four entries are enabled again; About and auto-login are not
        // checked here.
        for (MenuAction *a : {w->m_showAction, w->m_logoffAction, w->m_exitAction, w->m_preferencesAction})
            EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
        EXPECT_EQ(onTop, bool(w->windowFlags() & Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(w->m_crashAction->isVisible()) << "LoadControls ran after the dialog";
        const QStringList lines = log.messages();
        // The button's log line comes before the dialog's "PREFERENCES" line.
        EXPECT_LT(lines.indexOf(QStringLiteral("MainDialogCommander:: BUTTON_PRESSED Preferences")),
                  lines.indexOf(QStringLiteral("PREFERENCES")));
        if (keys) {
            EXPECT_TRUE(GoLiveKeyRegistered()) << "registered again";
        }
        // Run at the end of each round, before the next setting is tried.
        dialog->LoadHotkey();
    }
}

// "Show Quillon" over the main window's state, the visible-window mask and
// the root's broadcast state.
TEST_F(MainDialogMenusTest, ShowProgramTable)
{
    MainWindow *w = Main();
    enum Start { Normal, Minimized, Hidden };
    // FrontOnly: no ShowWindows mask is sent; ShownNormally: the window ends shown and not
    // minimized without a mask; JoinsTheShownWindows: the main window's bit is added to the
    // visible mask.
    enum Result { FrontOnly, ShownNormally, JoinsTheShownWindows };
    struct Case
    {
        const char *name;
        Start start;
        int mask;
        bool live;
        Result result;
    };
    // Worked case: hidden, answer mask CONTROL_BAR_WINDOW and live gives one ShowWindows mask of
    // CONTROL_BAR_WINDOW | MAIN_WINDOW; the same start while not live only brings the program to
    // the front.
    const Case cases[] = {
        {"shown normally", Normal, MAIN_WINDOW, false, FrontOnly},
        {"minimized, in the mask", Minimized, MAIN_WINDOW, false, ShownNormally},
        {"minimized, nothing visible", Minimized, 0, false, ShownNormally},
        {"hidden, nothing visible", Hidden, 0, false, ShownNormally},
        {"hidden beside the control bar, not live", Hidden, CONTROL_BAR_WINDOW, false, FrontOnly},
        {"minimized beside the control bar, not live", Minimized, CONTROL_BAR_WINDOW, false, FrontOnly},
        // live from here on
        {"hidden beside the control bar, live", Hidden, CONTROL_BAR_WINDOW, true, JoinsTheShownWindows},
        {"minimized beside the control bar, live", Minimized, CONTROL_BAR_WINDOW, true, FrontOnly},
        {"hidden, nothing visible, live", Hidden, 0, true, ShownNormally},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing ends the broadcast, so every case after the first live one is live as well; the
        // non-live cases must come first.
        if (c.live && root->broadcast().state() != BS_LIVE) {
            // Request and finish together take the root's broadcast state to BS_LIVE.
            Exec(StartBroadcastRequestCmd());
            Exec(StartBroadcastFinishedCmd());
            ASSERT_EQ(BS_LIVE, root->broadcast().state());
        }
        switch (c.start) {
        case Normal: w->showNormal(); break;
        case Minimized: w->showMinimized(); break;
        case Hidden: w->hide(); break;
        }
        // The answer the commander gets when it asks which windows are visible.
        visible->mask = c.mask;
        // Emptied so the result checks see only masks sent by this trigger.
        windows->windowMasks.clear();
        recorder->clear();
        TestLogCapture log;
        w->m_showAction->trigger();
        EXPECT_EQ(1, log.count(QStringLiteral("Menu show pressed")));
        // The visible windows are asked for only when the main window is not already shown
        // normally.
        EXPECT_EQ(c.start == Normal ? 0 : 1, Count(cmd_id::GetVisibleWindowsCmd));
        switch (c.result) {
        case FrontOnly:
            // Bringing the program to the front restores a minimized window.
            EXPECT_EQ(c.start != Hidden, w->isVisible());
            EXPECT_FALSE(w->isMinimized());
            EXPECT_TRUE(windows->windowMasks.empty());
            break;
        case ShownNormally:
            EXPECT_TRUE(w->isVisible());
            EXPECT_FALSE(w->isMinimized());
            EXPECT_TRUE(windows->windowMasks.empty());
            break;
        case JoinsTheShownWindows:
            EXPECT_EQ(std::vector<int>{CONTROL_BAR_WINDOW | MAIN_WINDOW}, windows->windowMasks);
            break;
        }
    }
}

// The check mark follows the autostart entry each time the menu opens;
// choosing the entry writes or removes the file.
TEST_F(MainDialogMenusTest, LoginItemTable)
{
    MainWindow *w = Main();
    // The private home's configuration folder, under which the autostart entry is written.
    const QString config = m_home.filePath(QStringLiteral(".config"));
    const QString entry = LoginItems(config).entryPath();
    // Adds an entry for the given program, an empty one meaning the default, then appends any
    // extra text to the entry file.
    const auto writeEntry = [&](const QByteArray &extra, const QString &program) {
        ASSERT_TRUE(LoginItems(config, program).add());
        if (!extra.isEmpty()) {
            QFile f(entry);
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write(extra);
        }
    };
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        bool checkedOnOpen;
        bool oursAfterToggle;
        bool fileAfterToggle;
    };
    // Worked case: an entry of ours with "Hidden=true" appended opens unchecked, and choosing the
    // entry rewrites it as ours, leaving the file in place and the check set.
    const Case cases[] = {
        {"no entry", [] {}, false, true, true},
        {"this program's entry", [&] { writeEntry({}, QString()); }, true, false, false},
        {"another program's entry", [&] { writeEntry({}, QStringLiteral("/usr/bin/another-program")); }, false, true,
         true},
        {"ours, disabled by the user", [&] { writeEntry("Hidden=true\n", QString()); }, false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from its own arrangement alone.
        QFile::remove(entry);
        c.arrange();
        // Set to the opposite of the expected value, so the check can only come out right if
        // opening the menu set it.
        w->m_autoLoginAction->setChecked(!c.checkedOnOpen);
        emit w->m_trayIconMenu->aboutToShow();
        EXPECT_EQ(c.checkedOnOpen, w->m_autoLoginAction->isChecked());
        w->m_autoLoginAction->trigger(); // toggles, then the hook runs
        // indexOf() == 0 is taken here as the entry being this program's, as the case names have
        // it.
        EXPECT_EQ(c.oursAfterToggle, LoginItems(config).indexOf() == 0);
        EXPECT_EQ(c.fileAfterToggle, QFile::exists(entry));
        EXPECT_EQ(c.oursAfterToggle, w->m_autoLoginAction->isChecked());
    }

    // An autostart "folder" that is a file: the entry cannot be written and
    // the check stays true to the file.
    QFile::remove(entry);
    // The autostart folder is replaced by a plain file of the same name, closed at the end of the
    // block, so the entry cannot be created.
    ASSERT_TRUE(QDir(config + QStringLiteral("/autostart")).removeRecursively());
    {
        QFile blocker(config + QStringLiteral("/autostart"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    emit w->m_trayIconMenu->aboutToShow();
    // With no entry readable the menu opens unchecked.
    ASSERT_FALSE(w->m_autoLoginAction->isChecked());
    TestLogCapture log;
    w->m_autoLoginAction->trigger();
    // The trigger turns the check on, the write fails, and the check goes back to false, matching
    // the file that does not exist.
    EXPECT_FALSE(w->m_autoLoginAction->isChecked());
    EXPECT_EQ(1, log.matching(QStringLiteral("LoginItems: cannot")).size());
}

// Log-off leaves no credentials anywhere, revokes the token (tried again
// when the service fails) and returns to the login window without a tray.
TEST_F(MainDialogMenusTest, LogOffClearsCredentialsAndRevokesTheToken)
{
    // attempts is the number of DELETE requests expected: one when the revocation succeeds, five
    // when the fake answers 500.
    struct Case
    {
        const char *name;
        Answer revocation;
        int attempts;
    };
    const Case cases[] = {
        {"revoked", Answer::Ok("{}"), 1},
        {"the service fails", Answer::Status(500, "down"), 5},
    };
    const bool keys = GiveGoLiveAKey();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The revocation route is loaded per case, so each case gets its own answer.
        ASSERT_TRUE(s_service->load({{"DELETE /tokens/rtOld", {c.revocation}}}));
        {
            // The handle from global() is dropped at the block's end, before the tokens are set
            // and the commands run.
            auto g = global();
            g->User_name(QStringLiteral("annika-user"));
            g->Password(QStringLiteral("pw-secret"));
            g->RtmpHarvolyChannel(QStringLiteral("Event 7"));
            g->RefreshToken(QStringLiteral("rtOld"));
            // Starts false because log-off is expected to set it true and save it.
            g->Set(settings::gkey::remember_user, false);
        }
        APIModule::getInstance()->SetTokens(OAuthData{QStringLiteral("accOld"), QStringLiteral("rtOld")});
        // Turning the tray on switches quitting on the last window off; the check after log-off
        // shows it was switched back.
        Exec(ShowTrayIconCmd(true));
        ASSERT_FALSE(QGuiApplication::quitOnLastWindowClosed());
        // A non-modal box left open before log-off; the QPointer becomes null if the box is
        // deleted, so the later check accepts either a deleted or a hidden box.
        auto *box = new MessageWindow(QStringLiteral("Note"), QStringLiteral("Still open"), MessageBtn(MWT_OK),
                                      nullptr, MIT_NONE, QString());
        QPointer<MessageWindow> guard(box);
        MessageWindow::MessageShow(box, false);
        ASSERT_TRUE(box->isVisible());
        recorder->clear();

        Main()->m_btnSignout->click();
        // Runs the commands the log-off posted before anything is checked.
        PostedCommandRunner::Drain();

        auto g = global();
        EXPECT_EQ(QString(), g->User_name());
        EXPECT_EQ(QString(), g->Password());
        EXPECT_EQ(QString(), g->RtmpHarvolyChannel());
        EXPECT_EQ(QString(), g->RefreshToken());
        QString stored;
        // The cache is dropped so Read goes to the file store rather than a value kept in memory.
        settings::SecretStore::Instance().ForgetCache();
        EXPECT_FALSE(settings::SecretStore::Instance().Read(QStringLiteral("RefreshToken"), stored));
        EXPECT_TRUE(g->Get(settings::gkey::remember_user));
        // The saved file must hold the remember flag as true and must not contain the user name
        // that was set.
        const QByteArray saved = SavedGlobalFile();
        EXPECT_TRUE(saved.contains("<remember_user>true</remember_user>")) << "saved";
        EXPECT_FALSE(saved.contains("annika-user"));
        EXPECT_EQ(c.attempts, Requests(QStringLiteral("DELETE /tokens/rtOld")));
        OAuthData left;
        // Tokens returns false when the API module holds none.
        EXPECT_FALSE(APIModule::getInstance()->Tokens(left));
        EXPECT_TRUE(!guard || !guard->isVisible()) << "the box is closed";
        EXPECT_EQ((std::vector<Fields>{{LOGIN_WINDOW}}), recorder->fieldsOf<ShowWindowsCmd>());
        EXPECT_EQ((std::vector<Fields>{{0}}), recorder->fieldsOf<ShowTrayIconCmd>());
        EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
        EXPECT_FALSE(Main()->m_trayIcon->isVisible());
        if (keys) {
            EXPECT_FALSE(GoLiveKeyRegistered()) << "the go-live key was released";
        }
        // Run at the end of each round, before the next case gives the key again.
        dialog->LoadHotkey();
    }
}

// Exit and the close button: the analytics event, the flag, the settings
// saved, the go-live key released, QuitCmd and every window closed.
TEST_F(MainDialogMenusTest, ExitAndTheCloseButtonEndTheProgram)
{
    struct Case
    {
        const char *name;
        std::function<void(MainWindow *)> press;
    };
    const Case cases[] = {
        {"Exit", [](MainWindow *w) { w->m_exitAction->trigger(); }},
        {"close button", [](MainWindow *w) { w->m_btnClose->click(); }},
    };
    // Whether a go-live key exists; the release check depends on it.
    const bool keys = GiveGoLiveAKey();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The analytics route is reloaded each case so the closing event is answered.
        ASSERT_TRUE(s_service->load({{"/track/", {Answer::Ok("1")}}}));
        Exec(ShowTrayIconCmd(true));
        Main()->show();
        // Shown so the check below proves exit also hides the waiting window.
        dialog->waitingWindow()->show();
        global()->Set(settings::gkey::alwaysOnTop, true); // in memory until saved
        // Not yet in the file, so finding it afterwards proves exit saved the settings.
        ASSERT_FALSE(SavedGlobalFile().contains("<alwaysOnTop>true</alwaysOnTop>"));
        recorder->clear();
        TestLogCapture log;

        c.press(Main());
        PostedCommandRunner::Drain();

        EXPECT_EQ(1, log.count(QStringLiteral("Button exit pressed")));
        // The event may reach the fake after the drain, so it is polled for up to 10000 ms.
        EXPECT_TRUE(WaitFor([&] { return AnalyticsEventSent(s_service, "Quillon Closing"); }, 10000));
        EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
        EXPECT_TRUE(SavedGlobalFile().contains("<alwaysOnTop>true</alwaysOnTop>"));
        if (keys) {
            EXPECT_FALSE(GoLiveKeyRegistered()) << "the go-live key was released";
        }
        EXPECT_EQ(1, Count(cmd_id::QuitCmd));
        EXPECT_FALSE(Main()->isVisible());
        EXPECT_FALSE(dialog->waitingWindow()->isVisible());
        // An empty list of boxes means exit asked no question.
        EXPECT_TRUE(m_boxes.boxes.empty()) << "no confirmation";
        // Put back and saved so the next case's "not yet saved" precondition holds again.
        global()->Set(settings::gkey::alwaysOnTop, false);
        global()->Save();
        dialog->LoadHotkey();
    }
}

// While a go-live attempt runs its blocking calls, the paths that would
// pull the ground from under it are ignored with a line.
TEST_F(MainDialogMenusTest, IgnoredWhileGoingLive)
{
    MainWindow *w = Main();
    w->show();
    // Set so the final check shows the ignored log-off left the user name in place.
    global()->User_name(QStringLiteral("annika-user"));
    // The flag is set by hand; no go-live attempt actually runs.
    Inside(dialog).m_goLiveInProgress = true;
    struct Case
    {
        const char *name;
        std::function<void()> press;
        const char *what;
    };
    // what is the text placed in the log line, e.g. "MainDialogCommander: log-off ignored while
    // going live".
    const Case cases[] = {
        {"Logoff", [&] { w->m_logoffAction->trigger(); }, "log-off"},
        {"sign-out", [&] { w->m_btnSignout->click(); }, "log-off"},
        {"preferences", [&] { w->m_btnPreferences->click(); }, "the preferences"},
        {"star", [&] { w->m_btnSettings->click(); }, "the preferences"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorder->clear();
        TestLogCapture log;
        c.press();
        EXPECT_EQ(1, log.count(QStringLiteral("MainDialogCommander: %1 ignored while going live").arg(c.what)));
        // Nothing at all reaches the root's targets for an ignored path.
        EXPECT_TRUE(recorder->types().empty());
        EXPECT_TRUE(w->isVisible());
        EXPECT_FALSE(Inside(dialog).m_preferencesOpen);
    }
    EXPECT_EQ(QStringLiteral("annika-user"), global()->User_name());
    // Cleared again so teardown sees no attempt in progress.
    Inside(dialog).m_goLiveInProgress = false;
}

// The tray command switches quitting on the last window, with or without
// a tray host, and the icon goes away again.
TEST_F(MainDialogMenusTest, ShowTrayIconSwitchesQuittingOnTheLastWindow)
{
    TestLogCapture log;
    // The repeated true checks that showing an icon already shown keeps the same state; after each
    // step quitting on the last window is the inverse of show.
    for (bool show : {true, false, true, true, false}) {
        SCOPED_TRACE(show);
        Exec(ShowTrayIconCmd(show));
        EXPECT_EQ(!show, QGuiApplication::quitOnLastWindowClosed());
        if (!show) {
            EXPECT_FALSE(Main()->m_trayIcon->isVisible());
        }
    }
    // Without a tray host the notice is logged once over the whole sequence, though the icon is
    // asked for three times.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        EXPECT_EQ(1, log.matching(QStringLiteral("no system tray")).size()) << "said once";
    }
}

// CompareIP2 counts the leading UTF-16 code units the two strings share, and each case is checked
// in both orders.
TEST(CompareIPTest, LengthOfTheCommonLeadingPart)
{
    struct Case
    {
        const char *name;
        QString a, b;
        int expected;
    };
    const Case cases[] = {
        {"differ in the third group", QStringLiteral("10.0.1.5"), QStringLiteral("10.0.2.7"), 5},
        {"empty and any", QString(), QStringLiteral("10.0.2.7"), 0},
        {"any and empty", QStringLiteral("10.0.2.7"), QString(), 0},
        {"equal", QStringLiteral("192.168.1.20"), QStringLiteral("192.168.1.20"), 12},
        {"one starts the other", QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.12"), 8},
        {"differ at the first unit", QStringLiteral("10.0.0.1"), QStringLiteral("20.0.0.1"), 0},
        {"non-ASCII units", QStringLiteral("fe80::\u00e9\u00e8x"), QStringLiteral("fe80::\u00e9\u00e9x"), 7},
        {"a surrogate pair counts two", QString::fromUtf8("a\xF0\x9F\x98\x80" "b"), QString::fromUtf8("a\xF0\x9F\x98\x80" "c"), 3},
        {"same high surrogate, other low", QString::fromUtf8("\xF0\x9F\x98\x80"), QString::fromUtf8("\xF0\x9F\x98\x81"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, CompareIP2(c.a, c.b));
        EXPECT_EQ(c.expected, CompareIP2(c.b, c.a));
    }
}

TEST_F(MainDialogMenusTest, CompareIPMemberIsTheFreeFunction)
{
    // The member gives the same counts as CompareIP2 for a differing pair and for an empty string.
    EXPECT_EQ(5, dialog->CompareIP(QStringLiteral("10.0.1.5"), QStringLiteral("10.0.2.7")));
    EXPECT_EQ(0, dialog->CompareIP(QString(), QStringLiteral("x")));
}

// The death-test child runs the test again in a process of its own: no
// fake service there, which the child's abort would leave behind.
class MainDialogCrashTest : public MainDialogMenusTest
{
protected:
    // No fake service in this fixture, so SetUp neither requires nor loads it.
    MainDialogCrashTest() { m_withService = false; }
    // Hides the base suite setup, so no shared service is started for these tests.
    static void SetUpTestSuite() {}
};

// The Crash entry shows only with "menucrashitem"; chosen, it logs and the
// program dies by SIGABRT.
TEST_F(MainDialogCrashTest, CrashEntryShownOnlyWhenSetAndEndsByAbort)
{
    MainWindow *w = Main();
    // LoadControls is called after each setting, and the entry's visibility must follow it both
    // ways.
    for (bool shown : {false, true}) {
        global()->Set(settings::gkey::menucrashitem, shown);
        dialog->LoadControls();
        EXPECT_EQ(shown, w->m_crashAction->isVisible());
    }
    // Passes only if the child dies by SIGABRT and its error stream contains the handler's name.
    EXPECT_EXIT(
        {
            // The log goes to standard output; the death test reads the error stream.
            dup2(STDERR_FILENO, STDOUT_FILENO);
            w->m_crashAction->trigger();
        },
        ::testing::KilledBySignal(SIGABRT), "onmenuCrashItemOccured");
}

// The real program under Xvfb: signed in from the login window, the main
// window's close button ends it cleanly and the exit's analytics event
// reaches the service.
class MenusProgramTest : public ProgramOnXvfbTest
{
};

TEST_F(MenusProgramTest, TheCloseButtonEndsTheProgramWithTheExitEvent)
{
    // The fake is loaded with the routes a sign-in needs before the program starts.
    ASSERT_TRUE(service->load(SignInRoutes()));
    const QProcessEnvironment extra = OnServer();
    QProcess p;
    KillOnExit guard{p};
    // Starts the program in its own process and waits until its event loop runs; a failure there
    // ends the test.
    StartProgramAndWaitForLoop(world, p, {}, extra);
    if (HasFatalFailure())
        return;

    SignIn(QStringLiteral("ann@example.com"), QStringLiteral("pw"));
    if (HasFatalFailure())
        return;
    // Waits up to 20000 ms for a visible window whose name matches the title exactly; on failure
    // the program's log is printed.
    ASSERT_TRUE(WaitFor([&] { return xvfb.xdotool({"search", "--onlyvisible", "--name", "^Tolvane Quillon$"}); }, 20000))
        << world.logText().toStdString();
    QTest::qWait(300);

    // The close caption button, at its place on the main window.
    ASSERT_TRUE(OnWindow(QStringLiteral("Tolvane Quillon"), {"mousemove", "--window", "%1", "350", "41", "click", "1"}));
    // The program must end on its own within kStopMs, normally and with exit code 0.
    ASSERT_TRUE(p.waitForFinished(kStopMs)) << world.logText().toStdString();
    EXPECT_EQ(QProcess::NormalExit, p.exitStatus());
    EXPECT_EQ(0, p.exitCode());
    const QByteArray log = world.logText();
    EXPECT_TRUE(log.contains("MainDialogCommander:: BUTTON_PRESSED Close")) << log.toStdString();
    EXPECT_TRUE(log.contains("Button exit pressed"));
    // Checked after the process has ended, so the event was sent before the exit.
    EXPECT_TRUE(AnalyticsEventSent(service, "Quillon Closing"));
}

// On a real X server (the test runs again in an xcb child): the tray menu
// from a right click on the tray icon, or without a tray host the same
// entries from the main window's face. Show Quillon restores a minimised
// main window (or only brings a shown one to the front); Exit ends the run.
class MenusX11Test : public RootFixture
{
protected:
    void SetUp() override
    {
        // In the parent, SetUp builds nothing; the test body only launches the xcb child.
        if (!IsXcbChild())
            return; // the parent only starts the server and the child
        RootFixture::SetUp();
        // The exit's analytics event stays on this machine.
        global()->Set(settings::gkey::AnalyticsServer, QStringLiteral("https://127.0.0.1:9"));
        // Builds the real commander beside a recorder, without the visible-window answer.
        recorder = std::make_shared<CommandRecorder>();
        auto node = std::make_shared<MainDialogCommander>(root, "MainDialogCommander");
        dialog = node.get();
        root->addCommandTarget(node);
        root->addCommandTarget(recorder);
        dialog->initialize();
        // Hidden so only the main window and its menus are on screen while the clicks run.
        dialog->waitingWindow()->hide();
    }
    void TearDown() override
    {
        // Only the child has a root to tear down, mirroring SetUp.
        if (IsXcbChild())
            RootFixture::TearDown();
    }

    // Right-clicks at that point, waits for the menu and chooses the entry.
    void Choose(const QPoint &at, const std::function<QMenu *()> &menu, QAction *entry)
    {
        // Button 3 opens the context menu at the point; the menu must then be visible within 5000
        // ms.
        ASSERT_TRUE(Xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "3"}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu() && menu()->isVisible(); }, 5000)) << "the menu opens";
        // The entry's rectangle centre is mapped to screen coordinates, since xdotool moves the
        // pointer in screen space.
        const QPoint centre = menu()->mapToGlobal(menu()->actionGeometry(entry).center());
        ASSERT_TRUE(Xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y())}));
        // Moving and clicking are separate xdotool calls, so the click lands after the pointer
        // reached the entry.
        ASSERT_TRUE(Xdotool({"click", "1"}));
    }

    // Counts recorded commands of the given type id since the last recorder->clear().
    int Count(int type) const
    {
        int n = 0;
        for (int t : recorder->types())
            n += t == type;
        return n;
    }

    std::shared_ptr<CommandRecorder> recorder;
    MainDialogCommander *dialog = nullptr; // owned by the root
};

TEST_F(MenusX11Test, TrayMenuRestoresTheMainWindowAndExitEndsTheRun)
{
    // The parent skips when trayer is absent; otherwise it reruns this same test by name inside
    // the xcb child.
    if (!IsXcbChild()) {
        if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
            GTEST_SKIP() << "trayer is not installed";
        RunInXcbChild("MenusX11Test.TrayMenuRestoresTheMainWindowAndExitEndsTheRun");
        return;
    }
    QProcess trayer;
    // The tray host must take the tray before the icon is shown.
    ASSERT_TRUE(StartTrayHost(trayer)) << "trayer took no tray";
    MainWindow *w = dialog->mainWindow();
    Exec(ShowTrayIconCmd(true));
    ASSERT_TRUE(w->m_trayIcon->isVisible());
    QRect icon;
    // Polls up to 10000 ms until the icon has a valid, non-empty rectangle with a positive x, a
    // place inside the tray.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        icon = w->m_trayIcon->geometry();
        return icon.isValid() && !icon.isEmpty() && icon.x() > 0;
    }, 10000)) << "the icon got no place in the tray";
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    w->showMinimized();
    // The main window must be minimized before Show is chosen, so restoring it is what the next
    // check sees.
    ASSERT_TRUE(w->isMinimized());

    // The lambda reads the menu pointer on each call, so Choose sees the menu as it is when it
    // opens.
    const auto trayMenu = [w]() -> QMenu * { return w->m_trayIconMenu; };
    Choose(icon.center(), trayMenu, w->m_showAction);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->isVisible() && !w->isMinimized(); }, 5000)) << "restored";

    Choose(icon.center(), trayMenu, w->m_exitAction);
    // QuitCmd is recorded within 5000 ms of choosing Exit, and the main window is hidden
    // afterwards.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Count(cmd_id::QuitCmd) == 1; }, 5000));
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
    // The icon is removed before trayer is stopped.
    Exec(ShowTrayIconCmd(false));
    trayer.terminate();
    trayer.waitForFinished(5000);
}

TEST_F(MenusX11Test, WithoutTrayHostTheFaceMenuShowsAndExits)
{
    if (!IsXcbChild()) {
        // The parent only reruns this test in the xcb child, where no tray host is started.
        RunInXcbChild("MenusX11Test.WithoutTrayHostTheFaceMenuShowsAndExits");
        return;
    }
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    MainWindow *w = dialog->mainWindow();
    Exec(ShowTrayIconCmd(true));
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed()) << "switched as with a tray";
    // Moved to the origin so the point chosen on its face maps onto the screen.
    w->move(0, 0);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // A point on the main window's face, in screen coordinates, where the right click opens its
    // context menu.
    const QPoint face = w->mapToGlobal(QPoint(200, 300));
    const auto faceMenu = [w]() -> QMenu * { return w->m_contextMenu; };

    TestLogCapture log;
    Choose(face, faceMenu, w->m_showAction);
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.count(QStringLiteral("Menu show pressed")) == 1; }, 5000));
    EXPECT_EQ(0, Count(cmd_id::GetVisibleWindowsCmd)) << "shown already: only brought to the front";
    EXPECT_TRUE(w->isVisible());

    Choose(face, faceMenu, w->m_exitAction);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Count(cmd_id::QuitCmd) == 1; }, 5000));
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
}

// Regression: Return in "End Broadcast?" pressed Yes and ended the
// broadcast. On a real X server the tray's Stop question ignores Return and
// waits for a button: Escape keeps the broadcast, a click on Yes ends it.
TEST_F(MenusX11Test, ReturnDoesNotEndTheBroadcast)
{
    if (!IsXcbChild()) {
        RunInXcbChild("MenusX11Test.ReturnDoesNotEndTheBroadcast");
        return;
    }
    // Only a visible box with this exact title is acted on.
    const QString title = QStringLiteral("Tolvane Quillon - End Broadcast?");
    // Returns the first visible MessageWindow among the top-level widgets, or null when none is
    // shown.
    const auto box = []() -> MessageWindow * {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *m = qobject_cast<MessageWindow *>(w); m && m->isVisible())
                return m;
        return nullptr;
    };
    struct Case
    {
        const char *name;
        QStringList keys;  // pressed in turn over the box
        bool clickYes;     // then Yes clicked
        bool stops;
    };
    // First case: Return and keypad Enter leave the question open and Escape closes it without
    // stopping; second case: Return leaves it open and a click on Yes stops the broadcast once.
    const Case cases[] = {
        {"Return, then Escape", {"Return", "KP_Enter", "Escape"}, false, false},
        {"Return, then Yes", {"Return"}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorder->clear();
        bool openAfterKeys = false;
        // Timers parented to this object are destroyed with it at the end of each case, so none
        // fires into the next.
        QObject thisCase; // its timers go with it
        QTimer::singleShot(10000, &thisCase, [] { MessageWindow::CloseAll(); }); // never hang on a lost key
        // After 400 ms the question should be up; a box with another title, or none, leaves the
        // case to fail below.
        QTimer::singleShot(400, &thisCase, [&] {
            MessageWindow *m = box();
            if (!m || m->windowTitle() != title)
                return;
            const QPoint inside = m->mapToGlobal(QPoint(100, 60));
            for (const QString &key : c.keys) {
                // The box is activated before each key so the key reaches it.
                m->activateWindow();
                Xdotool({"mousemove", QString::number(inside.x()), QString::number(inside.y()), "key", key});
                QTest::qWait(300);
                // Recorded after each key but Escape: whether the same box is still the visible
                // one.
                if (key != QLatin1String("Escape"))
                    openAfterKeys = box() == m;
            }
            if (c.clickYes && box() == m) {
                // The first button is taken as Yes.
                const QPoint yes = m->buttons()[0]->mapToGlobal(m->buttons()[0]->rect().center());
                Xdotool({"mousemove", QString::number(yes.x()), QString::number(yes.y()), "click", "1"});
            }
        });
        // The timers fire while this call waits on the question, so openAfterKeys is set by the
        // time the checks run.
        dialog->onmenuStopBroadcastOccured();
        EXPECT_TRUE(openAfterKeys) << "Return and Enter left the question open";
        // StopBroadcastRequestCmd is recorded once only when Yes was clicked.
        EXPECT_EQ(c.stops ? 1 : 0, Count(cmd_id::StopBroadcastRequestCmd));
        // Deletes boxes queued for deletion, so the next case's search finds only its own
        // question.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
