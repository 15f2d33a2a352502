#pragma once
// BroadcastDialogCommander ("ControlBarDialogCommander"): the controller of
// what the user sees while live besides the main window: the control bar,
// the separate preview window and the capture region with its markers. It
// prepares them at every broadcast start, stores the region at every stop,
// feeds the readouts and the preview pictures, binds the bar's buttons and
// keeps the bar on the main window's monitor. It never passes a command on.
//
// Thread: no thread of its own. Everything runs on the main thread except
// PreviewCmd, which arrives on the preview node's thread: it reads only the
// two preview flags (atomics written on the main thread) and hands the
// picture to PreviewWindow::setImage, which takes the widget's own lock.
// No lock of its own; placing the region takes the root's screen lock
// (CornerWindowsContainer).

#include "Control/CommandTarget.h"
#include "toolkit/Button.h"
#include "toolkit/HandledEvent.h"
#include "ui/bar/CornerWindowsContainer.h"

#include <QImage>
#include <QObject>
#include <QRect>

#include <atomic>
#include <memory>
#include <vector>

class BroadcastWindow;
class CornerWindow;
class BroadcastDialogCommander;
class DesktopHandler;
class PreviewWindow;
class TextStyle;

// The 33 ms tick that exists only while live.
class BroadcastDialogCommanderTimer : public QObject
{
public:
    explicit BroadcastDialogCommanderTimer(BroadcastDialogCommander *owner);
    ~BroadcastDialogCommanderTimer() override;

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    int m_timerId = 0;
    BroadcastDialogCommander *m_owner; // not owned
};

class BroadcastDialogCommander : public CommandTarget
{
public:
    // The buttons SetButtonState and SimulateButtonPress act on.
    enum BroadcastingButton { STOP = 0, CAMERA = 1, SCREEN = 2, MIX2D = 3, MIX3D = 4, MINIMIZE = 5, ZOOM_IN = 6, ZOOM_OUT = 7 };

    BroadcastDialogCommander(CommandTarget *parent, const char *name);
    ~BroadcastDialogCommander() override;

    void initialize() override;
    void execCommand(Command *cmd) override;

    void AlignControls(bool previewInBar);

    // Button handlers (also called by the hot keys and the test node).
    void onPreviewLeftClick();
    void onBtnStopPressed();
    void onBtnCameraPressed();
    void onBtnScreenPressed();
    void onBtn2DMixPressed();
    void onBtn3DMixPressed();
    void onBtnZoomInPressed();
    void onBtnZoomInReleased();
    void onBtnZoomOutPressed();
    void onBtnZoomOutReleased();
    void onBtnMinimizePressed();
    void onGrabbedAreaMoved();
    void onBtnAudioMixer();

    void SetButtonState(BroadcastingButton button, Button::State state);
    void SimulateButtonPress(BroadcastingButton button);

    // One tick of the live timer: zooms the region and keeps the bar on the
    // main window's monitor.
    void OnTimerEvent();
    // The green-brackets hot key: hides the markers when shown, else shows them.
    void CornerWindowsContainerShowRevert();

    // The bar's system-wide hot keys (BroadcastDialogHotKeys.cpp).
    void setHotkeys();
    void callbackHotkeyStopPressed();
    void callbackHotkeyScreenPressed();
    void callbackHotkeyCameraPressed();
    void callbackHotkey2DMixPressed();
    void callbackHotkey3DMixPressed();
    void callbackHotkeyZoomInPressed();
    void callbackHotkeyZoomInReleased();
    void callbackHotkeyZoomOutPressed();
    void callbackHotkeyZoomOutReleased();
    void callbackHotkeyGreenBracketsPressed();
    static void callbackHotkeyDisplayDebugStatsPressed(void *context);
    static void callbackHotkeyDisplayDebugInfoPressed(void *context);
    static void callbackHotkeyMixerDebugInfoPressed(void *context);

    // The status pictures (BroadcastDialogStatus.cpp).
    void InitializeStatusImages();
    static QImage GenerateStatusImage(const QString &text, const TextStyle &style, const QImage &icon);
    void onBroadcastStatusMessageCmd(Command *cmd);

    BroadcastWindow *m_broadcastWindow = nullptr; // the control bar; owned
    PreviewWindow *m_previewWindow = nullptr;     // the separate preview; owned
    CornerWindowsContainer m_cornerWindows;

    bool previewInBar() const { return m_previewInBar.load(); }
    bool previewInWindow() const { return m_previewInWindow.load(); }
    bool isLive() const { return m_live; }
    bool hasTimer() const { return m_timer != nullptr; }

private:
    void onStartBroadcastBeginCmd(Command *cmd);
    void onStopBroadcastBeginCmd(Command *cmd);
    void onQuitCmd(Command *cmd);
    void onControlBarSetInfoCmd(Command *cmd);
    void onPreviewCmd(Command *cmd);
    void onChangeDesktopResolutionCmd(Command *cmd);
    void onMinimizeButtonPressedCmd(Command *cmd);
    void onBroadcastingModeCmd(Command *cmd);
    void onMinimizeAllWindowsCmd(Command *cmd);
    // A recording failure of this broadcast (BroadcastErrorNotifyCmd with a
    // recording's code).
    void onRecordingFailure(Command *cmd);

    void CreateHandlers();
    // The fourteen markers, in list order; the first region is the virtual desktop.
    void CreateCornerWindow();
    void SetHintTexts();
    void PlaceCaptureRegion();
    // The bar as a 96-pixel strip across the bottom of the work area.
    void PlaceBar(const QRect &workArea);
    QRect MainWindowWorkArea();
    void ToggleMinimized();
    // Writes "effect_mode", saves the settings and announces the mode.
    void ChooseMode(int effectMode, int mode);
    Button *ButtonOf(int button) const;

    EventHandler<BroadcastDialogCommander> m_previewLeftClick;
    EventHandler<BroadcastDialogCommander> m_stopPressed;
    EventHandler<BroadcastDialogCommander> m_cameraPressed;
    EventHandler<BroadcastDialogCommander> m_screenPressed;
    EventHandler<BroadcastDialogCommander> m_mix2DPressed;
    EventHandler<BroadcastDialogCommander> m_mix3DPressed;
    EventHandler<BroadcastDialogCommander> m_zoomInPressed;
    EventHandler<BroadcastDialogCommander> m_zoomInReleased;
    EventHandler<BroadcastDialogCommander> m_zoomOutPressed;
    EventHandler<BroadcastDialogCommander> m_zoomOutReleased;
    EventHandler<BroadcastDialogCommander> m_minimizePressed;
    EventHandler<BroadcastDialogCommander> m_grabbedAreaMoved;
    EventHandler<BroadcastDialogCommander> m_audioMixer;

    BroadcastDialogCommanderTimer *m_timer = nullptr; // owned; only while live
    std::vector<std::unique_ptr<CornerWindow>> m_corners; // the markers; owned
    double m_lastTickTime;
    std::atomic<bool> m_previewInBar{false};    // written on the main thread, read on the preview node's
    std::atomic<bool> m_previewInWindow{false}; // likewise
    // "savetofile" at the start, until a recording failure of the broadcast
    // is told.
    bool m_localRecording = false;
    std::shared_ptr<DesktopHandler> m_desktop;
    QRect m_lastWorkArea; // empty until the tick first places the bar
    QWidget *m_mainWindow = nullptr; // not owned
    // Built once by InitializeStatusImages, read-only afterwards.
    std::vector<QImage> m_statusImages3, m_statusImages2, m_statusImages1, m_statusImages4;
    QImage m_statusImage0;
    bool m_live = false;
};
