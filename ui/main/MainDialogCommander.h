#pragma once
// MainDialogCommander: the main window's controller, a child of the UI root
// named "MainDialogCommander". It owns the waiting window (made and shown
// as the controller is constructed, so something is on screen while the
// tree starts), the main window, the debug statistics window and the
// program's one hot-key controller, which the control bar borrows through
// GetHotKeysControllerCmd. initialize builds the main window, binds its
// controls, tray and menus to the member functions below and registers the
// two global hot keys of the main window (1 go live, 9 minimise the control
// bar). execCommand hands 38 command ids to handlers and passes nothing on.
//
// The handlers of the go-live workflow, of the event, quality and source
// choices, of the statistics and progress display, of the web view and of
// the menus, tray, log-off and exit are members here too; they share the
// private fields. The statistics handlers forward to the statistics object,
// as going live runs in a GoLiveAttempt. The UI root reaches the two
// windows through mainWindow(), waitingWindow() and ShowMainWindow.
//
// Pins: none. Thread: none of its own. Construction, initialize, the
// control hooks, the Qt slots, the hot-key callbacks and posted commands
// run on the main thread. execCommand runs on its sender's thread: the
// queue-size reports (103, 105 to 107) and the encoder bitrates (177, 178)
// arrive on pipeline threads, and their handlers touch no widget. Locks:
// none; every field is main thread only but the statistics object, whose
// record's fields are atomics.

#include "Control/CommandTarget.h"
#include "capture/CaptureDeviceInfo.h"
#include "toolkit/HandledEvent.h"
#include "ui/main/MainDialogStatistics.h"

#include <QIcon>
#include <QObject>
#include <QString>

#include <QByteArray>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class Command;
class DebugStatsWindow;
class HotKeyControllerMac;
class MainDialogCommanderTimer;
class MainWindow;
class WaitingWindow;

class MainDialogCommander : public QObject, public CommandTarget
{
    Q_OBJECT
public:
    MainDialogCommander(CommandTarget *parent, const char *name);
    ~MainDialogCommander() override;

    // Builds the main window and what depends on it; once, at start-up.
    void initialize() override;

    // The windows the UI root shows and hides; main thread only. The main
    // window is null until initialize.
    MainWindow *mainWindow() const { return m_mainWindow; }
    WaitingWindow *waitingWindow() const { return m_waitingWindow; }
    // Shows the main window (restored when minimised) with its controls
    // read again; the first showing opens the SET-UP page with the tabs
    // clicked into their state and the event list shown.
    void ShowMainWindow(bool firstTime);
    // The dispatch table; ids outside it return at once, unlogged.
    void execCommand(Command *cmd) override;

    // Reads the settings the main window shows, then registers the hot
    // keys again: at initialize, whenever the main window is shown and when
    // the preferences close.
    void LoadControls();
    // (Re-)registers hot keys 1 and 9 from the stored shortcuts.
    void LoadHotkey();
    void CreateHandlers();
    void CreateConnectors();

    // The pressed callbacks of hot keys 1 and 9.
    void callbackHotkeyStartPressed();
    void callbackMinimizePressed();

    // Command handlers; each reads its command's payload or writes its
    // answer in place.
    void onQuitCmd(Command *cmd);
    void onGetHotKeysControllerCmd(Command *cmd);
    void onGetMainWindowCmd(Command *cmd);
    void onGetGameModeCmd(Command *cmd);
    void onGetCameraModeCmd(Command *cmd);
    // The go-live and stop workflow.
    void onStartBroadcastBeginCmd(Command *cmd);
    void onStopBroadcastFinishedCmd(Command *cmd);
    void onStopBroadcastBreakSourceCmd(Command *cmd);
    void onShowMainDialogOnStop(Command *cmd);
    // Marks the broadcast as having reached its ingest when a stream of it is
    // published now; any thread.
    void NoteStreamPublished();
    // The event, quality and video-source choices.
    void onChannelsInfoCmd(Command *cmd);
    void onUpdateQualityComboCmd(Command *cmd);
    void onDeviceStateEventCmd(Command *cmd);
    // The web view (MainDialogWebView.cpp).
    void onLoadWebViewCmd(Command *cmd);
    void LoadWebViews();
    // The tray and the program's windows.
    void onShowTrayIconCmd(Command *cmd);
    void onMinimizeAllWindowsCmd(Command *cmd);
    // Progress and statistics. 103, 105 to 107, 177 and 178 run on pipeline
    // threads and touch no widget.
    void onShowProgressCmd(Command *cmd);
    void onShowBackGroundProgressCmd(Command *cmd);
    void onSetProgressMaxCmd(Command *cmd);
    void onShowStartingProgressCmd(Command *cmd);
    void onShowStoppingProgressCmd(Command *cmd);
    void onShowInitializingProgressCmd(Command *cmd);
    void onControlBarSetInfoCmd(Command *cmd);
    void onNotifyAudioVideoMuxerQueueSizeCmd(Command *cmd);
    void onNotifyAudioVideoMuxerInternalQueueSizeCmd(Command *cmd);
    void onNotifyVideoEncoderQueueSizeCmd(Command *cmd);
    void onNotifyAudioEncoderQueueSizeCmd(Command *cmd);
    void onNotifyProcessorQueueSizeCmd(Command *cmd);
    void onNotifyCameraDropFramesCmd(Command *cmd);
    void onNotifyEffectFrameDropCmd(Command *cmd);
    void onNotifyEffectQueueSizeCmd(Command *cmd);
    void onNotifyMuxerInternetDropCmd(Command *cmd);
    void onDisplayDebugStatsCmd(Command *cmd);
    void onOutPutInfoCmd(Command *cmd);
    void onNotifyAudioGrabberQueueSizeCmd(Command *cmd);
    void onWriteStatsToLogCmd(Command *cmd);
    void onNotifyVideoBitrateCmd(Command *cmd);
    void onNotifyAudioBitrateCmd(Command *cmd);
    void onNotifyMemoryInfoCmd(Command *cmd);

    // Hook targets of the main window's controls, tray and menus.
    void oncomboVideoSourceOccured();
    void oncomboVideoSourceUrlOccured();
    void onmenuCrashItemOccured();
    void onmenuAboutOccured();
    void onmenuPreferencesOccured();
    void onmenuSelItemOccured();
    void onmenuAutoLoginOccured();
    void onmenuLogoffOccured();
    // The user and the login as a log-off leaves them: nothing for the login
    // window to show, nothing stored.
    static void ForgetUser();
    // The service refused the login: the box, then the login window as a
    // log-off leaves it. duringStream: a broadcast had run.
    void LoggedOut(bool duringStream);
    void onmenuShowProgramOccured();
    void onmenuShowControlBarOccured();
    void onmenuStopBroadcastOccured();
    void onmainWindowOccured();
    void onwebviewMainOccured();

    // The choices' lists (event, quality, video source), the old-driver
    // warning and the statistics record.
    void UpdateVideoSourceCombo();
    void UpdateVideoSourceComboButton(bool certified, bool inputs);
    void StoreSelectedDevice(); // "capture_device" and SelectedDeviceChangedCmd, only on a change
    bool HDCameraWarning();     // true (after its box) when an HD camera is chosen
    bool DisplayAudioRedirectorMessage(); // true when the desktop-audio advice applies
    void setBroadcastMode(bool live);     // the main window's live or set-up controls
    void UpdateQualityCombo();
    void ShowOldDriversWarning();
    void ResetStats();
    // The preferences dialog over the main window, with the tray and the
    // go-live hot key held off while it runs.
    void OpenPreferences();
    int CompareIP(const QString &a, QString b); // CompareIP2, as a member
    // Statistics and progress display, main thread only.
    void UpdateDebugStatsWindow();
    void ShowProgress(int percent, QString text);
    void ShowBackGroundProgress(double percent);
    void OnTimerEvent(); // one blink of the tray icon

public slots:
    void oncomboChannelActivated(int row);
    void oncomboQualityActivated(int row);
    void onbtnCameraClicked(bool checked);
    void onbtnScreenClicked(bool checked);
    void onbtnGameClicked(bool checked);
    void onbtnPreferencesClicked(bool checked);
    void onbtnInputSourcesClicked(bool checked);
    void onbtnCloseClicked(bool checked);
    void onbtnExitClicked(bool checked);
    void onbtnMinimizeClicked(bool checked);
    void onbtnSettingsClicked(bool checked);
    void onbtnSignoutClicked(bool checked);
    void onbtnRefreshClicked(bool checked);
    void onbtnTabBroadcastClicked(bool checked);
    void onbtnTabChatClicked(bool checked);
    void onbtnBroadcastClicked(bool checked);
    void onbtnExitPressed();
    void onbtnBroadcastPressed();

private:
    // Going live from the main window (MainDialogGoLive.cpp).
    class GoLiveAttempt;
    class StatusPage;
    // Tells a running attempt that the user exits; true when the exit waits
    // for the attempt's end (MainDialogGoLive.cpp).
    bool HoldExitForGoLive();
    // The tests that check the private state.
    friend struct MainDialogCommanderInside;

    // The fields, main thread only.
    WaitingWindow *m_waitingWindow = nullptr;       // owned; shown from construction on
    MainWindow *m_mainWindow = nullptr;             // owned; made by initialize
    DebugStatsWindow *m_debugStatsWindow = nullptr; // owned; made by initialize, hidden
    bool m_live = false;                            // from StartBroadcastBeginCmd to StopBroadcastFinishedCmd
    bool m_preferencesOpen = false;                 // while the preferences run
    bool m_goLiveInProgress = false;                // guards going live against re-entry
    GoLiveAttempt *m_goLiveAttempt = nullptr;       // the running attempt; lives on its caller's stack
    std::vector<CaptureDeviceInfo> m_videoSources;  // the video-source list's devices
    bool m_deviceListChangedWhileLive = false;
    std::string m_selectedDeviceId; // "capture_device", read by LoadControls
    int m_noCameraRow = -1;         // row of "No Camera" in the video-source list
    QIcon m_certifiedIcon;          // the certified badge, normal and disabled; made by initialize

    // The hooks handed to the controls; the widgets only point at them.
    EventHandler<MainDialogCommander> m_videoSourceSelected;
    EventHandler<MainDialogCommander> m_videoSourceUrlPressed;
    EventHandler<MainDialogCommander> m_menuCrash;
    EventHandler<MainDialogCommander> m_menuAbout;
    EventHandler<MainDialogCommander> m_menuPreferences;
    EventHandler<MainDialogCommander> m_trayMenuOpening;
    EventHandler<MainDialogCommander> m_menuAutoLogin;
    EventHandler<MainDialogCommander> m_menuLogoff;
    EventHandler<MainDialogCommander> m_menuShowProgram;
    EventHandler<MainDialogCommander> m_menuShowControlBar;
    EventHandler<MainDialogCommander> m_menuGoLive;
    EventHandler<MainDialogCommander> m_menuStop;
    EventHandler<MainDialogCommander> m_menuExit;
    EventHandler<MainDialogCommander> m_mainWindowMinimized;
    EventHandler<MainDialogCommander> m_webviewLinkClicked;

    QString m_previewOnlyCaption;                        // the event list's preview-only item; set by initialize
    MainDialogCommanderTimer *m_trayBlinkTimer = nullptr; // exists only while live
    HotKeyControllerMac *m_hotKeyController = nullptr;   // owned; made by initialize
    int m_progressMax = 1;                               // steps of the waiting window's progress
    int m_progressCount = 0;                             // steps shown so far
    MainDialogStatistics m_statistics;                   // its record's atomics written from any thread
    static bool s_trayBlink; // shared by every broadcast of the process; main thread only
    QString m_statusPageHtml; // the status page last put in the web view; main thread only
    // A stream of this broadcast was published, so there is something to post
    // to the event after the stop. Reset by the user's start only (a
    // reconnection's start belongs to the same broadcast); atomic (the stop's
    // source break runs on the frame clock's thread).
    std::atomic<bool> m_streamPublished{false};
    // What the system's version tool prints (empty on Linux, which has none);
    // tests put in another. Main thread only.
    static std::function<QByteArray()> s_systemVersionProbe;
};
