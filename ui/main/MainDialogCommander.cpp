/*
 * Controls the main window. The constructor shows the waiting window at once. initialize then
 * creates the hidden main window, the hot-key controller and the debug-stats window, binds the
 * toolkit hooks and the buttons' clicked signals to their handlers, loads the controls from the
 * settings and sends a TestCmd. execCommand dispatches broadcast, progress, statistics and query
 * commands to their handlers, wrapping the less frequent ones in a log scope. The two global hot
 * keys come from the kMainHotKeys table: LoadHotkey registers them, and the destructor removes
 * them before the objects they call are deleted. Query commands are answered by writing into the
 * command that was passed in.
 */
#include "ui/main/MainDialogCommander.h"

#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/WindowCommands.h"
#include "core/GlobalCommander.h"
#include "settings/SettingsObject.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/ComboBox.h"
#include "toolkit/HotKeyData.h"
#include "toolkit/Menu.h"
#include "toolkit/StyledComboBox.h"
#include "toolkit/WaitingWindow.h"
#include "tools/HotKeyControllerMac.h"
#include "tools/LoginItem.h"
#include "ui/main/DebugStatsWindow.h"
#include "ui/main/MainWindow.h"

#include "QuillonVersion.h"

#include <QPixmap>

namespace {

template <class T>
void DeleteAndClear(T *&object)
{
    delete object;
    object = nullptr;
}

// The main window's two global hot keys: the slot on the hot-key
// controller, the stored shortcut that feeds it and its settings key.
struct MainHotKey
{
    unsigned int slot;
    SHORTCUT_NAME record;
    const char *key;
    // The member called on a key press, invoked through the lambda that LoadHotkey registers.
    void (MainDialogCommander::*pressed)();
};
// Each entry ties a controller slot to an index into the stored shortcut list and the settings key
// that must be present.
const MainHotKey kMainHotKeys[] = {
    {1, SH_RECORD, "SH_RECORD", &MainDialogCommander::callbackHotkeyStartPressed},
    {9, SH_MINIMIZE, "SH_MINIMIZE", &MainDialogCommander::callbackMinimizePressed},
};

} // namespace

// QObject has no parent, so Qt never deletes this object. The handler members bind this
// commander's methods before initialize hands them to the window.
MainDialogCommander::MainDialogCommander(CommandTarget *parent, const char *name)
    : QObject(nullptr), CommandTarget(parent, name, false),
      m_videoSourceSelected(this, &MainDialogCommander::oncomboVideoSourceOccured),
      m_videoSourceUrlPressed(this, &MainDialogCommander::oncomboVideoSourceUrlOccured),
      m_menuCrash(this, &MainDialogCommander::onmenuCrashItemOccured),
      m_menuAbout(this, &MainDialogCommander::onmenuAboutOccured),
      m_menuPreferences(this, &MainDialogCommander::onmenuPreferencesOccured),
      m_trayMenuOpening(this, &MainDialogCommander::onmenuSelItemOccured),
      m_menuAutoLogin(this, &MainDialogCommander::onmenuAutoLoginOccured),
      m_menuLogoff(this, &MainDialogCommander::onmenuLogoffOccured),
      m_menuShowProgram(this, &MainDialogCommander::onmenuShowProgramOccured),
      m_menuShowControlBar(this, &MainDialogCommander::onmenuShowControlBarOccured),
      m_menuGoLive(this, &MainDialogCommander::onbtnBroadcastPressed),
      m_menuStop(this, &MainDialogCommander::onmenuStopBroadcastOccured),
      m_menuExit(this, &MainDialogCommander::onbtnExitPressed),
      m_mainWindowMinimized(this, &MainDialogCommander::onmainWindowOccured),
      m_webviewLinkClicked(this, &MainDialogCommander::onwebviewMainOccured)
{
    setKind(node_kind::MainDialogCommander);
    // On screen at once: the tree takes a while to start.
    m_waitingWindow = new WaitingWindow(nullptr);
    m_waitingWindow->show();
    ResetStats();
}

MainDialogCommander::~MainDialogCommander()
{
    // The keys go first: the event loop may still deliver one to a
    // controller that is going away.
    if (m_hotKeyController) {
        for (const MainHotKey &k : kMainHotKeys)
            m_hotKeyController->unregisterHotKey(k.slot);
    }
    DeleteAndClear(m_trayBlinkTimer); // a tick would reach a controller that is gone
    DeleteAndClear(m_debugStatsWindow);
    DeleteAndClear(m_waitingWindow);
    DeleteAndClear(m_mainWindow);
    DeleteAndClear(m_hotKeyController);
}

void MainDialogCommander::initialize()
{
    // Reports the step on the waiting window's progress line through the root.
    ShowInitializingProgressCmd progress(GlobalCommander::tr("Initialize Main Window"));
    getGlobalCommander()->execCommand(&progress);

    m_mainWindow = new MainWindow(nullptr);
    // The window stays hidden until ShowMainWindow is called.
    m_mainWindow->hide();
    m_hotKeyController = new HotKeyControllerMac;
    // Created hidden, 480 by 100; DisplayDebugStatsCmd shows it.
    m_debugStatsWindow = new DebugStatsWindow(480, 100);
    m_previewOnlyCaption = GlobalCommander::tr("Preview Only (Time Limit)");

    // The tray menu's items must exist before the handlers bind to them.
    m_mainWindow->createTrayIcon();
    CreateHandlers();
    CreateConnectors();

    const GlobalCommander *root = getGlobalCommander();
    // On state: the certified image as the normal pixmap and its hover image as the disabled one.
    m_certifiedIcon.addPixmap(QPixmap::fromImage(root->certifiedImage()), QIcon::Normal, QIcon::On);
    m_certifiedIcon.addPixmap(QPixmap::fromImage(root->certifiedHoverImage()), QIcon::Disabled, QIcon::On);

    LoadControls();

    TestCmd announce(static_cast<CommandTarget *>(this), 1);
    getGlobalCommander()->execCommand(&announce);

    ShowOldDriversWarning();
}

void MainDialogCommander::CreateHandlers()
{
    MainWindow *w = m_mainWindow;
    w->m_comboVideoSource->m_itemSelectedEvent = &m_videoSourceSelected;
    w->m_comboVideoSource->setDownpanelPressedEvent(&m_videoSourceUrlPressed);
    w->m_crashAction->setActMenuItem(&m_menuCrash);
    w->m_aboutAction->setActMenuItem(&m_menuAbout);
    w->m_preferencesAction->setActMenuItem(&m_menuPreferences);
    w->m_trayIconMenu->setActMenuItem(&m_trayMenuOpening);
    w->m_autoLoginAction->setActMenuItem(&m_menuAutoLogin);
    w->m_logoffAction->setActMenuItem(&m_menuLogoff);
    w->m_showAction->setActMenuItem(&m_menuShowProgram);
    w->m_showControlBarAction->setActMenuItem(&m_menuShowControlBar);
    w->m_goLiveAction->setActMenuItem(&m_menuGoLive);
    w->m_stopAction->setActMenuItem(&m_menuStop);
    w->m_exitAction->setActMenuItem(&m_menuExit);
    w->m_minimizedEvent = &m_mainWindowMinimized;
    w->m_linkEvent = &m_webviewLinkClicked;

    // QComboBox::activated fires only on a user's choice, so refilling the combos in LoadControls
    // does not call these handlers.
    connect(w->m_comboChannel, &QComboBox::activated, this, &MainDialogCommander::oncomboChannelActivated);
    connect(w->m_comboQuality, &QComboBox::activated, this, &MainDialogCommander::oncomboQualityActivated);
}

void MainDialogCommander::CreateConnectors()
{
    MainWindow *w = m_mainWindow;
    // Each button's clicked(bool) signal reaches its slot with the button's checked state.
    const struct
    {
        Button *button;
        void (MainDialogCommander::*slot)(bool);
    } connections[] = {
        {w->m_btnBroadcast, &MainDialogCommander::onbtnBroadcastClicked},
        {w->m_btnCamera, &MainDialogCommander::onbtnCameraClicked},
        {w->m_btnScreen, &MainDialogCommander::onbtnScreenClicked},
        {w->m_btnGame, &MainDialogCommander::onbtnGameClicked},
        {w->m_btnPreferences, &MainDialogCommander::onbtnPreferencesClicked},
        {w->m_btnInputSources, &MainDialogCommander::onbtnInputSourcesClicked},
        {w->m_btnClose, &MainDialogCommander::onbtnCloseClicked},
        {w->m_btnMinimize, &MainDialogCommander::onbtnMinimizeClicked},
        {w->m_btnSettings, &MainDialogCommander::onbtnSettingsClicked},
        {w->m_btnSignout, &MainDialogCommander::onbtnSignoutClicked},
        {w->m_btnRefresh, &MainDialogCommander::onbtnRefreshClicked},
        {w->m_btnTabBroadcast, &MainDialogCommander::onbtnTabBroadcastClicked},
        {w->m_btnTabChat, &MainDialogCommander::onbtnTabChatClicked},
    };
    for (const auto &c : connections)
        connect(c.button, &QAbstractButton::clicked, this, c.slot);
}

void MainDialogCommander::LoadControls()
{
    settings::HarvolySettings *store = GetSettings();
    if (!store || !m_mainWindow)
        return;
    settings::SettingsHandler<settings::GlobalSettings> global = store->GetGlobal();
    // The stored capture device id is read before the video source combo is rebuilt on the next
    // line.
    m_selectedDeviceId = global->CurrentCaptureDeviceId().toStdString();
    UpdateVideoSourceCombo();
    UpdateQualityCombo();

    // A missing key is written with its default; a word that is neither
    // true nor false reads as false and stays as it is.
    m_mainWindow->m_crashAction->setVisible(global->Get(settings::gkey::menucrashitem));
    m_mainWindow->m_btnCamera->setChecked(global->Get(settings::gkey::capture_webcam));

    // Taken from the system's login-item state, not from the settings.
    m_mainWindow->m_autoLoginAction->setChecked(IsLoginItem());
    // The version macro is joined to the text as a string literal at compile time.
    m_mainWindow->m_trayIcon->setToolTip(QStringLiteral("Quillon " QUILLON_VERSION));
    LoadHotkey();
}

void MainDialogCommander::ShowMainWindow(bool firstTime)
{
    if (!m_mainWindow)
        return;
    MainWindow *main = m_mainWindow;
    // A minimized window is restored with showNormal; otherwise it is only made visible.
    if (main->isMinimized())
        main->showNormal();
    else
        main->setVisible(true);
    // Controls are reloaded on every show, so settings changed while the window was hidden appear.
    LoadControls();
    if (firstTime) {
        // The SET-UP page, the tabs clicked into their state, the event
        // list shown.
        main->switchToPage(MainWindow::PageSetUp);
        main->hidePage(MainWindow::PageLive);
        // Broadcast, chat, broadcast: each tab's click handler runs, and broadcast is the tab
        // clicked last.
        main->m_btnTabBroadcast->click();
        main->m_btnTabChat->click();
        main->m_btnTabBroadcast->click();
        main->m_comboChannel->setVisible(true);
    }
    // repaint draws at once instead of queueing an update.
    main->repaint();
}

void MainDialogCommander::LoadHotkey()
{
    settings::HarvolySettings *store = GetSettings();
    if (!store || !m_hotKeyController)
        return;
    settings::SettingsHandler<settings::GlobalSettings> global = store->GetGlobal();
    const std::vector<ShortCutParameters> records = global->Shortcuts();
    for (const MainHotKey &k : kMainHotKeys) {
        // The slot is cleared before it is registered again, so reloading replaces the key, and a
        // removed shortcut leaves the slot empty.
        m_hotKeyController->unregisterHotKey(k.slot);
        // A missing record would read as a bare key: it registers nothing,
        // as does a record without a key.
        std::string stored;
        // For example, with 3 stored records a record index of 3 or more is skipped. So is a
        // missing or empty settings item.
        if (size_t(k.record) >= records.size() || !global->GetItemContent(stored, k.key) || stored.empty()) {
            DebugLog("MainDialogCommander: no shortcut %s, hot key %d not registered", k.key, int(k.slot));
            continue;
        }
        HotKeyData key(records[size_t(k.record)]);
        // A negative key code means the record holds no key.
        if (key.getKeyCode() < 0) {
            DebugLog("MainDialogCommander: shortcut %s holds no key, hot key %d not registered", k.key, int(k.slot));
            continue;
        }
        // The member pointer is copied into the lambda, which calls it on the self pointer the
        // controller passes back; this is registered as that pointer.
        const auto pressed = k.pressed;
        m_hotKeyController->registerHotKey(
            this, [pressed](void *self) { (static_cast<MainDialogCommander *>(self)->*pressed)(); }, &key, k.slot,
            HotKeyControllerMac::Callback());
    }
}

void MainDialogCommander::callbackHotkeyStartPressed()
{
    // The record hot key acts exactly like the Go Live menu item.
    onbtnBroadcastPressed();
}

void MainDialogCommander::callbackMinimizePressed()
{
    // Minimizing goes through the root as a command instead of acting on the window here.
    MinimizeButtonPressedCmd cmd;
    getGlobalCommander()->execCommand(&cmd);
}

void MainDialogCommander::execCommand(Command *cmd)
{
    // Logged ids run their handler between the enter and leave lines; the
    // frequent statistics and progress reports run without them.
    const auto logged = [this, cmd](void (MainDialogCommander::*handler)(Command *)) {
        ExecCommandLogScope log(this, cmd);
        (this->*handler)(cmd);
    };
    // Every case returns. This override never calls CommandTarget::execCommand, so commands stop
    // here.
    switch (cmd->type()) {
    case cmd_id::QuitCmd: return logged(&MainDialogCommander::onQuitCmd);
    case cmd_id::StartBroadcastBeginCmd: return logged(&MainDialogCommander::onStartBroadcastBeginCmd);
    case cmd_id::StopBroadcastFinishedCmd: return logged(&MainDialogCommander::onStopBroadcastFinishedCmd);
    case cmd_id::StopBroadcastBreakSourceCmd: return logged(&MainDialogCommander::onStopBroadcastBreakSourceCmd);
    case cmd_id::ShowProgressCmd: return onShowProgressCmd(cmd);
    case cmd_id::ShowBackGroundProgressCmd: return onShowBackGroundProgressCmd(cmd);
    case cmd_id::SetProgressMaxCmd: return onSetProgressMaxCmd(cmd);
    case cmd_id::ShowStartingProgressCmd: return onShowStartingProgressCmd(cmd);
    case cmd_id::ShowStoppingProgressCmd: return onShowStoppingProgressCmd(cmd);
    case cmd_id::ShowInitializingProgressCmd: return logged(&MainDialogCommander::onShowInitializingProgressCmd);
    case cmd_id::ControlBarSetInfoCmd: return onControlBarSetInfoCmd(cmd);
    case cmd_id::ShowMainDialogOnStop: return logged(&MainDialogCommander::onShowMainDialogOnStop);
    case cmd_id::GetHotKeysControllerCmd: return logged(&MainDialogCommander::onGetHotKeysControllerCmd);
    case cmd_id::GetGameModeCmd: return logged(&MainDialogCommander::onGetGameModeCmd);
    case cmd_id::GetCameraModeCmd: return logged(&MainDialogCommander::onGetCameraModeCmd);
    case cmd_id::LoadWebViewCmd: return logged(&MainDialogCommander::onLoadWebViewCmd);
    case cmd_id::ChannelsInfoCmd: return logged(&MainDialogCommander::onChannelsInfoCmd);
    case cmd_id::ShowTrayIconCmd: return logged(&MainDialogCommander::onShowTrayIconCmd);
    case cmd_id::UpdateQualityComboCmd: return logged(&MainDialogCommander::onUpdateQualityComboCmd);
    case cmd_id::MinimizeAllWindowsCmd: return logged(&MainDialogCommander::onMinimizeAllWindowsCmd);
    case cmd_id::NotifyAudioVideoMuxerQueueSizeCmd: return onNotifyAudioVideoMuxerQueueSizeCmd(cmd);
    case cmd_id::NotifyAudioVideoMuxerInternalQueueSizeCmd: return onNotifyAudioVideoMuxerInternalQueueSizeCmd(cmd);
    case cmd_id::NotifyVideoEncoderQueueSizeCmd: return onNotifyVideoEncoderQueueSizeCmd(cmd);
    case cmd_id::NotifyAudioEncoderQueueSizeCmd: return onNotifyAudioEncoderQueueSizeCmd(cmd);
    case cmd_id::NotifyProcessorQueueSizeCmd: return onNotifyProcessorQueueSizeCmd(cmd);
    case cmd_id::NotifyCameraDropFramesCmd: return onNotifyCameraDropFramesCmd(cmd);
    case cmd_id::NotifyEffectFrameDropCmd: return onNotifyEffectFrameDropCmd(cmd);
    case cmd_id::NotifyEffectQueueSizeCmd: return onNotifyEffectQueueSizeCmd(cmd);
    case cmd_id::NotifyMuxerInternetDropCmd: return onNotifyMuxerInternetDropCmd(cmd);
    case cmd_id::GetMainWindowCmd: return onGetMainWindowCmd(cmd);
    case cmd_id::DisplayDebugStatsCmd: return logged(&MainDialogCommander::onDisplayDebugStatsCmd);
    case cmd_id::OutPutInfoCmd: return onOutPutInfoCmd(cmd);
    case cmd_id::NotifyAudioGrabberQueueSizeCmd: return onNotifyAudioGrabberQueueSizeCmd(cmd);
    case cmd_id::WriteStatsToLogCmd: return logged(&MainDialogCommander::onWriteStatsToLogCmd);
    case cmd_id::NotifyVideoBitrateCmd: return onNotifyVideoBitrateCmd(cmd);
    case cmd_id::NotifyAudioBitrateCmd: return onNotifyAudioBitrateCmd(cmd);
    case cmd_id::DeviceStateEventCmd: return logged(&MainDialogCommander::onDeviceStateEventCmd);
    case cmd_id::NotifyMemoryInfoCmd: return onNotifyMemoryInfoCmd(cmd);
    // Any command not listed is ignored.
    default: return;
    }
}

void MainDialogCommander::onQuitCmd(Command *)
{
    // Closes each window that exists; a window not yet created is skipped.
    for (QWidget *w : {static_cast<QWidget *>(m_mainWindow), static_cast<QWidget *>(m_waitingWindow),
                       static_cast<QWidget *>(m_debugStatsWindow)})
        if (w)
            w->close();
}

void MainDialogCommander::onGetHotKeysControllerCmd(Command *cmd)
{
    // The caller reads the answer after execCommand returns; it is null before initialize.
    static_cast<GetHotKeysControllerCmd *>(cmd)->m_controller = m_hotKeyController;
}

void MainDialogCommander::onGetMainWindowCmd(Command *cmd)
{
    // Null before initialize has created the main window.
    static_cast<GetMainWindowCmd *>(cmd)->m_mainWindow = static_cast<QWidget *>(m_mainWindow);
}

void MainDialogCommander::onGetGameModeCmd(Command *cmd)
{
    // False when there is no main window.
    static_cast<GetGameModeCmd *>(cmd)->m_answer = m_mainWindow && m_mainWindow->m_btnGame->isChecked();
}

void MainDialogCommander::onGetCameraModeCmd(Command *cmd)
{
    bool camera = false;
    if (m_mainWindow) {
        const int row = m_mainWindow->m_comboVideoSource->currentRow();
        // Camera mode needs a selected row (row −1 means none), a row other than the no-camera
        // entry, and an enabled camera button. For example, row equal to m_noCameraRow gives
        // false.
        camera = row >= 0 && row != m_noCameraRow && m_mainWindow->m_btnCamera->isEnabled();
    }
    static_cast<GetCameraModeCmd *>(cmd)->m_answer = camera;
}

