// MainDialogCommander: the caption, tab and sign-out buttons, the menu bar,
// the tray menu, restoring the program's windows, log-off and exit.
#include "ui/main/MainDialogCommander.h"

#include "Control/DebugLog.h"
#include "Control/commands/WindowCommands.h"
#include "core/GlobalCommander.h"
#include "settings/SettingsObject.h"
#include "toolkit/Menu.h"
#include "toolkit/MessageWindow.h"
#include "tools/HotKeyControllerMac.h"
#include "tools/LoginItem.h"
#include "tools/SingleInstance.h"
#include "tools/SmallHelpers.h"
#include "ui/main/MainWindow.h"
#include "web/APIModule.h"
#include "web/MixPanel.h"

#include <QGuiApplication>

#include <cstdlib>

namespace {

// The go-live hot key's slot; the preferences, log-off and exit release it.
constexpr unsigned int kGoLiveHotKey = 1;

// A go-live attempt runs event loops inside its blocking web calls, so the
// tray and the buttons stay live; a log-off or the preferences must not run
// inside it.
bool IgnoredWhileGoingLive(bool goingLive, const char *what)
{
    if (goingLive)
        DebugLog("MainDialogCommander: %s ignored while going live", what);
    return goingLive;
}

void SaveSettings()
{
    if (settings::HarvolySettings *store = GetSettings())
        store->Save();
}

void Send(Command &&cmd)
{
    getGlobalCommander()->execCommand(&cmd);
}

} // namespace

void MainDialogCommander::onbtnCloseClicked(bool)
{
    DebugLog("MainDialogCommander:: BUTTON_PRESSED Close");
    onbtnExitPressed();
}

void MainDialogCommander::onbtnMinimizeClicked(bool)
{
    DebugLog("Button minimize pressed");
    m_mainWindow->showMinimized();
}

void MainDialogCommander::onbtnSettingsClicked(bool)
{
    OpenPreferences();
}

void MainDialogCommander::onbtnPreferencesClicked(bool)
{
    DebugLog("MainDialogCommander:: BUTTON_PRESSED Preferences");
    OpenPreferences();
}

void MainDialogCommander::onmenuPreferencesOccured()
{
    onbtnPreferencesClicked(false);
}

void MainDialogCommander::onbtnTabBroadcastClicked(bool)
{
    DebugLog("Tab broadcast selected");
    m_mainWindow->switchToPage(MainWindow::PageSetUp);
}

void MainDialogCommander::onbtnTabChatClicked(bool)
{
    DebugLog("Tab chat selected");
    m_mainWindow->switchToPage(MainWindow::PageLive);
}

void MainDialogCommander::onbtnSignoutClicked(bool)
{
    onmenuLogoffOccured();
}

void MainDialogCommander::OpenPreferences()
{
    if (!m_mainWindow || IgnoredWhileGoingLive(m_goLiveInProgress, "the preferences"))
        return;
    DebugLog("PREFERENCES");
    SaveSettings();
    m_hotKeyController->unregisterHotKey(kGoLiveHotKey);
    m_mainWindow->enableTrayIconMenu(false, false);
    m_preferencesOpen = true;
    Send(ShowSettingsCmd(m_mainWindow)); // returns when the dialog closes
    m_preferencesOpen = false;
    m_mainWindow->enableTrayIconMenu(true, false);
    // "alwaysOnTop" may have changed.
    m_mainWindow->setWindowFlags(TopLevelWindow::WndFlags());
    LoadControls();
    m_mainWindow->show();
    m_mainWindow->raise();
}

void MainDialogCommander::onmenuAboutOccured()
{
    Send(AboutCmd(m_mainWindow));
}

// Read each time the menu opens: the entry may change outside the program.
void MainDialogCommander::onmenuSelItemOccured()
{
    m_mainWindow->m_autoLoginAction->setChecked(IsLoginItem());
}

void MainDialogCommander::onmenuAutoLoginOccured()
{
    SetLoginItem(m_mainWindow->m_autoLoginAction->isChecked());
    // A write that failed (logged by SetLoginItem) leaves the check true to
    // the file rather than to the click.
    m_mainWindow->m_autoLoginAction->setChecked(IsLoginItem());
}

void MainDialogCommander::onmenuShowProgramOccured()
{
    Send(MinimizeAllWindowsCmd());
}

void MainDialogCommander::onmenuShowControlBarOccured()
{
    Send(MinimizeButtonPressedCmd());
}

void MainDialogCommander::onmenuCrashItemOccured()
{
    DebugLog("onmenuCrashItemOccured");
    std::abort(); // the crash handler records it
}

void MainDialogCommander::onbtnExitPressed()
{
    onbtnExitClicked(false);
}

void MainDialogCommander::onMinimizeAllWindowsCmd(Command *)
{
    DebugLog("Menu show pressed");
    if (m_mainWindow) {
        const bool minimized = m_mainWindow->isMinimized();
        const bool hidden = m_mainWindow->isHidden();
        if (minimized || hidden) {
            GetVisibleWindowsCmd visible;
            getGlobalCommander()->execCommand(&visible);
            const int mask = visible.m_mask;
            if (mask == 0 || ((mask & MAIN_WINDOW) && minimized))
                m_mainWindow->showNormal();
            else if (hidden && getGlobalCommander()->broadcast().state() == BS_LIVE)
                Send(ShowWindowsCmd(mask | MAIN_WINDOW));
        }
    }
    ActivateApplication();
}

void MainDialogCommander::onShowTrayIconCmd(Command *cmd)
{
    const bool show = static_cast<ShowTrayIconCmd *>(cmd)->m_show;
    if (m_mainWindow) {
        if (show)
            m_mainWindow->showTrayIcon();
        else
            m_mainWindow->hideTrayIcon();
    }
    // While the tray icon is there, closing the last window does not end
    // the program.
    QGuiApplication::setQuitOnLastWindowClosed(!show);
}

void MainDialogCommander::onmainWindowOccured()
{
    DebugLog(m_mainWindow && m_mainWindow->isMinimized() ? "Main window minimized" : "Main window restored");
}

void MainDialogCommander::ForgetUser()
{
    if (settings::HarvolySettings *store = GetSettings()) {
        settings::SettingsHandler<settings::GlobalSettings> global = store->GetGlobal();
        global->User_name(QString());
        global->Password(QString()); // the copy kept for this run
        global->RtmpHarvolyChannel(QString());
        global->RefreshToken(QString()); // out of the secret store too
        global->Set(settings::gkey::remember_user, true);
    }
    SaveSettings();
}

// Every step runs whatever the one before it returned.
void MainDialogCommander::onmenuLogoffOccured()
{
    if (IgnoredWhileGoingLive(m_goLiveInProgress, "log-off"))
        return;
    DebugLog("Menu logoff pressed");
    ForgetUser();
    if (m_hotKeyController)
        m_hotKeyController->unregisterHotKey(kGoLiveHotKey);
    APIModule::getInstance()->SignOut();
    MessageWindow::CloseAll();
    Send(ShowWindowsCmd(LOGIN_WINDOW));
    Send(ShowTrayIconCmd(false));
}

// Every step runs whatever the one before it returned; nothing asks. A
// go-live attempt that waits ends first (HoldExitForGoLive).
void MainDialogCommander::onbtnExitClicked(bool)
{
    if (HoldExitForGoLive())
        return;
    DebugLog("Button exit pressed");
    MixPanel::Instance()->DoMixpanelEvent(QStringLiteral("Quillon Closing"), 2);
    QGuiApplication::setQuitOnLastWindowClosed(true);
    SaveSettings();
    if (m_hotKeyController)
        m_hotKeyController->unregisterHotKey(kGoLiveHotKey);
    Send(QuitCmd());
}

int MainDialogCommander::CompareIP(const QString &a, QString b)
{
    return CompareIP2(a, std::move(b));
}
