/*
 * Builds the window controllers as children, decides which top-level windows are visible, and
 * routes five window commands to its handlers. execCommand looks a command up in kHandlers and
 * runs the match inside a log scope. It then always passes the command to the base, so the
 * children see handled commands too. onShowWindowsCmd reads the window pointers straight from the
 * children's members and hides everything outside the mask before showing anything in it.
 * onShowBroadcastingUiCmd builds such a mask from the settings and sends it back through the root,
 * where the main-thread check applies to it like any other.
 */
#include "ui/UICommander.h"

#include "Commanders/encoding/QualitySuggestionCommander.h"
#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/MsgHandler.h"
#include "Control/commands/WindowCommands.h"
#include "core/GlobalCommander.h"
#include "settings/SettingsObject.h"
#include "toolkit/Button.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/PreviewWindow.h"
#include "toolkit/StyledComboBox.h"
#include "toolkit/WaitingWindow.h"
#include "ui/bar/BroadcastDialogCommander.h"
#include "ui/bar/BroadcastWindow.h"
#include "ui/dialogs/AboutDialogCommander.h"
#include "ui/dialogs/BeforeYouStartCommander.h"
#include "ui/dialogs/CorvelPromoCommander.h"
#include "ui/dialogs/UpdateBoxCommander.h"
#include "ui/dialogs/UpdateWin.h"
#include "ui/dialogs/PostToChannelCommander.h"
#include "ui/dialogs/SaveRecordingWindowCommander.h"
#include "ui/main/LoginCommander.h"
#include "ui/main/LoginWindow.h"
#include "ui/main/MainDialogCommander.h"
#include "ui/main/MainWindow.h"
#include "ui/mixer/AudioMixerCommander.h"
#include "ui/sources/DeviceConfigWndCommander.h"
#include "ui/preferences/SettingsCommander.h"
#include "ui/sources/ColorCorrectionWindowCommander.h"
#include "ui/sources/CroppingBoxCommander.h"

// Scanned in order by execCommand. The loop stops at the first matching type, so a type listed
// twice would only ever run its first entry.
const UICommander::Handler UICommander::kHandlers[] = {
    {cmd_id::StartBroadcastBeginCmd, &UICommander::onStartBroadcastBeginCmd},
    {cmd_id::ShowBroadcastingUiCmd, &UICommander::onShowBroadcastingUiCmd},
    {cmd_id::ShowWindowsCmd, &UICommander::onShowWindowsCmd},
    {cmd_id::StartRepaintTimerCmd, &UICommander::onStartRepaintTimerCmd},
    {cmd_id::GetVisibleWindowsCmd, &UICommander::onGetVisibleWindowsCmd},
};

// Children are created and registered here, in the constructor, so they are already in the child
// list when the base initialize walks it.
UICommander::UICommander(CommandTarget *parent, const char *name) : CommandTarget(parent, name, false)
{
    DebugLog("Creating UICommander");
    CreateChilds();
    DebugLog("Creating UICommander Done");
}

UICommander::~UICommander() = default;

// The node is built under the name UICommander and handed to the caller only as a CommandTarget.
std::shared_ptr<CommandTarget> UICommander::Create(CommandTarget *parent)
{
    return std::make_shared<UICommander>(parent, "UICommander");
}

void UICommander::CreateChilds()
{
    // Constructed in this order: the main dialog controller shows the
    // waiting window as it is made, before the login controller exists.
    m_broadcastDialogCommander = std::make_shared<BroadcastDialogCommander>(this, "ControlBarDialogCommander");
    m_qualitySuggestionCommander = std::make_shared<QualitySuggestionCommander>(this, "QualitySuggestionCommander");
    // Three controllers share this node name; names appear in log lines only.
    m_aboutDialogCommander = std::make_shared<AboutDialogCommander>(this, "LoginCommander");
    m_corvelPromoCommander = std::make_shared<CorvelPromoCommander>(this, "LoginCommander");
    m_croppingBoxCommander = std::make_shared<CroppingBoxCommander>(this, "CroppingBoxCommander");
    m_deviceConfigWndCommander = std::make_shared<DeviceConfigWndCommander>(this, "DeviceConfigWndCommander");
    m_audioMixerCommander = std::make_shared<AudioMixerCommander>(this, "AudioMixerCommander");
    m_colorCorrectionWindowCommander =
        std::make_shared<ColorCorrectionWindowCommander>(this, "ColorCorrectionWindowCommander");
    m_saveRecordingWindowCommander =
        std::make_shared<SaveRecordingWindowCommander>(this, "SaveRecordingWindowCommander");
    m_postToChannelCommander = std::make_shared<PostToChannelCommander>(this, "PostToChannelCommander");
    m_beforeYouStartCommander = std::make_shared<BeforeYouStartCommander>(this, "BeforeYouStartCommander");
    m_settingsCommander = std::make_shared<SettingsCommander>(this, "SettingsCommander");
    m_updateBoxCommander = std::make_shared<UpdateBoxCommander>(this, "UpdateBoxCommander");
    m_mainDialogCommander = std::make_shared<MainDialogCommander>(this, "MainDialogCommander");
    m_loginCommander = std::make_shared<LoginCommander>(this, "LoginCommander");

    // Registered in child order, the order every command and the
    // initialisation take: the main window and its companions exist before
    // the login controller makes its window.
    addCommandTarget(m_broadcastDialogCommander);
    addCommandTarget(m_qualitySuggestionCommander);
    addCommandTarget(m_aboutDialogCommander);
    addCommandTarget(m_corvelPromoCommander);
    // The before-you-start and post-to-channel controllers are registered ahead of the cropping
    // controller even though they are created after it; only this list sets the child order.
    addCommandTarget(m_beforeYouStartCommander);
    addCommandTarget(m_postToChannelCommander);
    addCommandTarget(m_croppingBoxCommander);
    addCommandTarget(m_deviceConfigWndCommander);
    addCommandTarget(m_audioMixerCommander);
    addCommandTarget(m_colorCorrectionWindowCommander);
    addCommandTarget(m_saveRecordingWindowCommander);
    addCommandTarget(m_settingsCommander);
    addCommandTarget(m_updateBoxCommander);
    addCommandTarget(m_mainDialogCommander);
    addCommandTarget(m_loginCommander);
}

void UICommander::initialize()
{
    CommandTarget::initialize();
}

void UICommander::execCommand(Command *cmd)
{
    // Windows are touched on the main thread only: a mask sent from another
    // thread (which the root reports) is handed over there instead.
    if (cmd->type() == cmd_id::ShowWindowsCmd && !IsMainThread()) {
        // A new command carrying only the mask is queued, so the caller's command need not outlive
        // this call. The original goes neither to the handlers nor to the children in this call.
        getGlobalCommander()->execCommandInQtThread(new ShowWindowsCmd(static_cast<ShowWindowsCmd *>(cmd)->m_mask));
        return;
    }
    // At most one handler runs, because the loop breaks at the first entry whose type matches.
    for (const Handler &h : kHandlers) {
        if (h.type == cmd->type()) {
            // The scope object lives only inside the if body, so whatever it logs surrounds the
            // handler call and not the forwarding below.
            ExecCommandLogScope log(this, cmd);
            (this->*h.handle)(cmd);
            break;
        }
    }
    // Reached for every command, handled or not, so the children get each window command after
    // this node has acted on it.
    CommandTarget::execCommand(cmd);
}

void UICommander::onStartBroadcastBeginCmd(Command *)
{
    DebugLog("UICommander::onStartBroadcastBeginCmd");
}

// Listed in kHandlers, so the command is logged here, but the handler itself does nothing.
void UICommander::onStartRepaintTimerCmd(Command *) {}

void UICommander::onShowWindowsCmd(Command *cmd)
{
    const int mask = static_cast<ShowWindowsCmd *>(cmd)->m_mask;
    // The broadcast state is read once and decides the tray menu flags in both the hide pass and
    // the show pass.
    const int state = getGlobalCommander()->broadcast().state();
    // Any of these four widget pointers may be null; each step below checks its pointer before
    // touching the window. The corner container is a member and needs no check.
    QWidget *waiting = m_mainDialogCommander->waitingWindow();
    MainWindow *main = m_mainDialogCommander->mainWindow();
    QWidget *login = m_loginCommander->m_loginWindow;
    QWidget *bar = m_broadcastDialogCommander->m_broadcastWindow;
    QWidget *preview = m_broadcastDialogCommander->m_previewWindow;
    CornerWindowsContainer &corners = m_broadcastDialogCommander->m_cornerWindows;

    // Every bit is handled whatever the window's state: hide first...
    if (!(mask & WAITING_WINDOW) && waiting) {
        waiting->setVisible(false);
        DebugLog("Hide WAITING_WINDOW");
    }
    if (!(mask & LOGIN_WINDOW) && login)
        login->setVisible(false);
    if (!(mask & MAIN_WINDOW) && main) {
        main->setVisible(false);
        // While a broadcast runs the tray menu is the way back to it.
        if (state == BS_IDLE)
            main->enableTrayIconMenu(false, false);
    }
    if (!(mask & CONTROL_BAR_WINDOW) && bar)
        bar->setVisible(false);
    if (!(mask & PREVIEW_WINDOW) && preview) {
        // So that it comes back in its normal size.
        if (preview->isFullScreen())
            preview->showNormal();
        preview->setVisible(false);
    }
    if (!(mask & CORNER_WINDOWS))
        corners.Hide();

    // The check comes after the hide pass, so during a quit the windows outside the mask still go
    // away while none in it comes up.
    if (QuitUnderWay()) {
        DebugLog("UICommander: the program quits: windows %d are not shown", mask);
        return;
    }
    // ...then show.
    if (mask & ~WAITING_WINDOW)
        DebugLog("UICommander: showing windows %d", mask);
    // A desktop handler is created on every call and used here only for centring.
    const std::shared_ptr<DesktopHandler> desktop = DesktopHandler::CreateInstance();
    if ((mask & WAITING_WINDOW) && waiting) {
        waiting->repaint();
        desktop->CenterWindowToMonitor(waiting, main);
        waiting->setVisible(true);
        DebugLog("Show WAITING_WINDOW");
    }
    if ((mask & LOGIN_WINDOW) && login) {
        desktop->CenterWindowToMonitor(login, main);
        // The login controls are loaded after centring and before the window becomes visible.
        m_loginCommander->LoadControls();
        login->setVisible(true);
        login->repaint();
    }
    if ((mask & MAIN_WINDOW) && main) {
        // The flag passed is true only while the main window's current page is PageNone.
        m_mainDialogCommander->ShowMainWindow(main->currentPage() == MainWindow::PageNone);
        // Showing always enables the tray menu. The second argument is true unless the state is
        // BS_IDLE, the mirror of the hide pass, which disables the menu only when idle.
        main->enableTrayIconMenu(true, state != BS_IDLE);
    }
    if ((mask & CONTROL_BAR_WINDOW) && bar) {
        bar->setVisible(true);
        bar->repaint();
    }
    if ((mask & PREVIEW_WINDOW) && preview) {
        preview->setVisible(true);
        preview->repaint();
    }
    if (mask & CORNER_WINDOWS) {
        corners.Show();
        corners.Repaint();
    }
}

// Builds a fresh mask from the five listed windows. Example: waiting window hidden, main window
// and bar visible gives MAIN_WINDOW | CONTROL_BAR_WINDOW. UPDATE_WINDOW can be reported although
// ShowWindowsCmd never sets it.
void UICommander::onGetVisibleWindowsCmd(Command *cmd)
{
    // The separate preview and the markers are never reported.
    const struct
    {
        const QWidget *window;
        int bit;
    } windows[] = {
        {m_mainDialogCommander->waitingWindow(), WAITING_WINDOW},
        {m_loginCommander->m_loginWindow, LOGIN_WINDOW},
        {m_mainDialogCommander->mainWindow(), MAIN_WINDOW},
        {m_broadcastDialogCommander->m_broadcastWindow, CONTROL_BAR_WINDOW},
        {m_updateBoxCommander->m_updateWindow, UPDATE_WINDOW},
    };
    // Starts at zero, so a null or hidden window leaves its bit clear. Bits are ORed, so the order
    // of the table does not matter.
    int mask = 0;
    for (const auto &w : windows)
        if (w.window && w.window->isVisible())
            mask |= w.bit;
    // Written into the sender's command, which the sender reads after execCommand returns. The
    // children then receive the same command with the mask already set.
    static_cast<GetVisibleWindowsCmd *>(cmd)->m_mask = mask;
}

// Example: with minimizeOnStart off, no game mode, and the preview on in its own window, the mask
// is MAIN_WINDOW | CONTROL_BAR_WINDOW | CORNER_WINDOWS | PREVIEW_WINDOW. With minimizeOnStart on
// and game mode, the mask is 0 and the show command hides every window.
void UICommander::onShowBroadcastingUiCmd(Command *)
{
    DebugLog("UICommander::onShowBroadcastingUiCmd");
    int mask = 0;
    if (!GlobalValue(settings::gkey::minimizeOnStart))
        mask |= MAIN_WINDOW;
    if (!getGlobalCommander()->broadcast().gameMode()) {
        mask |= CONTROL_BAR_WINDOW | CORNER_WINDOWS;
        if (GlobalValue(settings::gkey::display_prewiev_result) &&
            GlobalValue(settings::gkey::display_prewiev_in_win_result))
            mask |= PREVIEW_WINDOW;
    }
    // Sent from the root rather than handled here directly, so it takes the same routing as any
    // other command, including the main-thread check in execCommand.
    ShowWindowsCmd show(mask);
    getGlobalCommander()->execCommand(&show);
}

// Does nothing while the container reports the markers hidden.
void UICommander::onRepaintWindow()
{
    CornerWindowsContainer &corners = m_broadcastDialogCommander->m_cornerWindows;
    if (corners.isShow())
        corners.Repaint();
}
