/*
 * Controls the bar shown while broadcasting, its separate preview window and the fourteen corner
 * windows that mark the capture region. initialize builds the windows and binds the bar's buttons
 * to member callback objects. onStartBroadcastBeginCmd then lays the bar out from the settings,
 * puts it at the bottom of the main window's work area, places the capture region, calls
 * setHotkeys and starts a 33 ms timer. onStopBroadcastBeginCmd releases the hot keys, saves the
 * region to the settings and stops the timer. Each tick advances the region animation and
 * re-places the bar when the work area changes, while button presses become commands sent through
 * the root.
 */
#include "ui/bar/BroadcastDialogCommander.h"

#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/SystemTime.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/PreviewCommands.h"
#include "Control/commands/ScreenCommands.h"
#include "Control/commands/WindowCommands.h"
#include "core/BroadcastErrors.h"
#include "core/GlobalCommander.h"
#include "settings/SettingsObject.h"
#include "settings/ShortCutParameters.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/HotKeyData.h"
#include "toolkit/Label.h"
#include "toolkit/MessageWindow.h"
#include "toolkit/PreviewWindow.h"
#include "tools/HotKeyControllerMac.h"
#include "ui/bar/BroadcastWindow.h"
#include "ui/bar/CornerWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimerEvent>

#include <algorithm>
#include <cstdint>

namespace {

// The output size of the current quality level. The settings file is
// outside input: a side is kept within what the preview widget accepts, so
// a huge value cannot size a huge window or buffer; negative counts as 0.
QSize OutputSize()
{
    // Without a settings object the size is 0 x 0, which AlignControls treats as nothing to fit.
    settings::HarvolySettings *s = GetSettings();
    if (!s)
        return QSize(0, 0);
    auto general = s->GetGeneralLevel();
    // Example: a stored width of -5 gives 0, and one above kMaxPictureSide gives kMaxPictureSide.
    auto side = [](int v) { return std::clamp(v, 0, PreviewWindow::kMaxPictureSide); };
    return QSize(side(general->Widget_width()), side(general->Widget_height()));
}

// Returns whatever m_mainWindow holds after the command has gone through the tree; every caller
// here checks the result for null.
QWidget *AskMainWindow()
{
    GetMainWindowCmd ask;
    getGlobalCommander()->execCommand(&ask);
    return static_cast<QWidget *>(ask.m_mainWindow);
}

// Puts a button back to Normal after its action has run.
void SetUp(Button *button)
{
    button->setState(Button::Normal);
}

} // namespace

// Has no Qt parent, so only its owner deletes it. The owner deletes it in its destructor and in
// onStopBroadcastBeginCmd, so m_owner is never reached after the owner is gone.
BroadcastDialogCommanderTimer::BroadcastDialogCommanderTimer(BroadcastDialogCommander *owner)
    : QObject(nullptr), m_owner(owner)
{
    m_timerId = startTimer(33);
}

BroadcastDialogCommanderTimer::~BroadcastDialogCommanderTimer()
{
    // startTimer answers 0 when it cannot start a timer, so only a started timer is killed.
    if (m_timerId)
        killTimer(m_timerId);
}

// The event's contents are ignored; OnTimerEvent measures the elapsed time itself.
void BroadcastDialogCommanderTimer::timerEvent(QTimerEvent *)
{
    m_owner->OnTimerEvent();
}

// Each callback member binds one handler of this object. CreateHandlers hands widgets pointers to
// them, so they must outlive the widgets, which the destructor keeps. m_lastWorkArea starts as an
// invalid rect that no valid work area equals.
BroadcastDialogCommander::BroadcastDialogCommander(CommandTarget *parent, const char *name)
    : CommandTarget(parent, name, false)
    , m_previewLeftClick(this, &BroadcastDialogCommander::onPreviewLeftClick)
    , m_stopPressed(this, &BroadcastDialogCommander::onBtnStopPressed)
    , m_cameraPressed(this, &BroadcastDialogCommander::onBtnCameraPressed)
    , m_screenPressed(this, &BroadcastDialogCommander::onBtnScreenPressed)
    , m_mix2DPressed(this, &BroadcastDialogCommander::onBtn2DMixPressed)
    , m_mix3DPressed(this, &BroadcastDialogCommander::onBtn3DMixPressed)
    , m_zoomInPressed(this, &BroadcastDialogCommander::onBtnZoomInPressed)
    , m_zoomInReleased(this, &BroadcastDialogCommander::onBtnZoomInReleased)
    , m_zoomOutPressed(this, &BroadcastDialogCommander::onBtnZoomOutPressed)
    , m_zoomOutReleased(this, &BroadcastDialogCommander::onBtnZoomOutReleased)
    , m_minimizePressed(this, &BroadcastDialogCommander::onBtnMinimizePressed)
    , m_grabbedAreaMoved(this, &BroadcastDialogCommander::onGrabbedAreaMoved)
    , m_audioMixer(this, &BroadcastDialogCommander::onBtnAudioMixer)
    , m_lastTickTime(GetSystemTimeMillisec())
    , m_lastWorkArea(QPoint(0, 0), QPoint(-1, -1))
{
    setKind(node_kind::BroadcastDialogCommander);
}

// The windows go before the callback objects their widgets point at.
BroadcastDialogCommander::~BroadcastDialogCommander()
{
    m_mainWindow = nullptr;
    // The timer goes before the windows, so no tick can reach a window that is being deleted.
    delete m_timer;
    m_timer = nullptr;
    // The hook is cleared before the corner windows are removed, so their removal cannot call
    // onGrabbedAreaMoved.
    m_cornerWindows.SetRegionChangedHook(nullptr);
    m_cornerWindows.Clear();
    m_corners.clear();
    delete m_broadcastWindow;
    m_broadcastWindow = nullptr;
    delete m_previewWindow;
    m_previewWindow = nullptr;
}

void BroadcastDialogCommander::initialize()
{
    // The preview window gets the output size and is centred on the virtual desktop. Example: a
    // 1920 x 1080 desktop and a 640 x 360 output put it at (640, 360).
    const QSize output = OutputSize();
    ShowInitializingProgressCmd progress(GlobalCommander::tr("Initialize Broadcasting Window"));
    getGlobalCommander()->execCommand(&progress);

    m_broadcastWindow = new BroadcastWindow(nullptr);
    m_previewWindow = new PreviewWindow(nullptr);
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->virtualGeometry() : QRect();
    m_previewWindow->setGeometry((desktop.width() - output.width()) / 2, (desktop.height() - output.height()) / 2,
                                 output.width(), output.height());
    InitializeStatusImages();
    CreateCornerWindow();
    CreateHandlers();

    // Sent only once the windows, the corner windows and the handlers all exist.
    TestCmd announce(this, 3);
    getGlobalCommander()->execCommand(&announce);
}

// Needs both windows from initialize. The audio button's low-pressed event opens the mixer like
// the mixer button does, and both previews share one left-click handler.
void BroadcastDialogCommander::CreateHandlers()
{
    BroadcastWindow *bar = m_broadcastWindow;
    bar->m_btnStop->setPressedEvent(&m_stopPressed);
    bar->m_btnMixer->setPressedEvent(&m_audioMixer);
    bar->m_btnAudio->setLowPressedEvent(&m_audioMixer);
    bar->m_btnCamera->setPressedEvent(&m_cameraPressed);
    bar->m_btn2DMix->setPressedEvent(&m_mix2DPressed);
    bar->m_btn3DMix->setPressedEvent(&m_mix3DPressed);
    bar->m_btnScreen->setPressedEvent(&m_screenPressed);
    // Zoom buttons report press and release separately, so a zoom lasts as long as the button is
    // held.
    bar->m_btnZoomIn->setLowPressedEvent(&m_zoomInPressed)->setLowReleasedEvent(&m_zoomInReleased);
    bar->m_btnZoomOut->setLowPressedEvent(&m_zoomOutPressed)->setLowReleasedEvent(&m_zoomOutReleased);
    bar->m_btnMinimize->setPressedEvent(&m_minimizePressed);
    m_cornerWindows.SetRegionChangedHook(&m_grabbedAreaMoved);
    m_previewWindow->SetLeftClickHandler(&m_previewLeftClick);
    bar->m_preview->SetLeftClickHandler(&m_previewLeftClick);
}

void BroadcastDialogCommander::CreateCornerWindow()
{
    // Fourteen markers are made once, in this order. Each gets the container's address, and
    // m_corners owns them.
    static constexpr CornerWindow::Type kOrder[] = {
        CornerWindow::TOP_LEFT,     CornerWindow::TOP_RIGHT,     CornerWindow::BOTTOM_RIGHT,  CornerWindow::BOTTOM_LEFT,
        CornerWindow::LEFT_UP,      CornerWindow::LEFT_DOWN,     CornerWindow::RIGHT_UP,      CornerWindow::RIGHT_DOWN,
        CornerWindow::TOP_LEFT_COR, CornerWindow::TOP_RIGHT_COR, CornerWindow::BOT_LEFT_COR,  CornerWindow::BOT_RIGHT_COR,
        CornerWindow::TOP_MID,      CornerWindow::LEFT_MID,
    };
    for (CornerWindow::Type type : kOrder)
        m_corners.push_back(std::make_unique<CornerWindow>(type, &m_cornerWindows, nullptr));
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Until a broadcast start places it, the region is the whole virtual desktop, or an empty rect
    // when there is no screen.
    m_cornerWindows.ApplyRegion(screen ? screen->virtualGeometry() : QRect());
}

void BroadcastDialogCommander::CornerWindowsContainerShowRevert()
{
    if (m_cornerWindows.isShow())
        m_cornerWindows.Hide();
    else
        m_cornerWindows.Show();
}

void BroadcastDialogCommander::execCommand(Command *cmd)
{
    // The frequent ones first, without the enter and leave lines.
    switch (cmd->type()) {
    case cmd_id::PreviewCmd:
        onPreviewCmd(cmd);
        return;
    case cmd_id::ControlBarSetInfoCmd:
        onControlBarSetInfoCmd(cmd);
        return;
    case cmd_id::BroadcastStatusMessageCmd:
        onBroadcastStatusMessageCmd(cmd);
        return;
    default:
        break;
    }

    // A second switch picks one handler for the logged path; any type not listed returns with
    // nothing logged.
    void (BroadcastDialogCommander::*handler)(Command *) = nullptr;
    switch (cmd->type()) {
    case cmd_id::QuitCmd:
        handler = &BroadcastDialogCommander::onQuitCmd;
        break;
    case cmd_id::StartBroadcastBeginCmd:
        handler = &BroadcastDialogCommander::onStartBroadcastBeginCmd;
        break;
    case cmd_id::StopBroadcastBeginCmd:
        handler = &BroadcastDialogCommander::onStopBroadcastBeginCmd;
        break;
    case cmd_id::ReservedChangeDesktopResolutionCmd:
        handler = &BroadcastDialogCommander::onChangeDesktopResolutionCmd;
        break;
    case cmd_id::MinimizeButtonPressedCmd:
        handler = &BroadcastDialogCommander::onMinimizeButtonPressedCmd;
        break;
    case cmd_id::BroadcastingModeCmd:
        handler = &BroadcastDialogCommander::onBroadcastingModeCmd;
        break;
    case cmd_id::MinimizeAllWindowsCmd:
        handler = &BroadcastDialogCommander::onMinimizeAllWindowsCmd;
        break;
    case cmd_id::BroadcastErrorNotifyCmd:
        // Only error codes that count as recording failures are taken; any other code returns
        // unlogged.
        if (!BroadcastErrorIsRecordingFailure(static_cast<BroadcastErrorNotifyCmd *>(cmd)->m_code))
            return;
        handler = &BroadcastDialogCommander::onRecordingFailure;
        break;
    default:
        return;
    }
    ExecCommandLogScope log(this, cmd);
    (this->*handler)(cmd);
}

void BroadcastDialogCommander::SetHintTexts()
{
    // Each hint is the shortcut's key text in upper case inside parentheses. The hint is empty
    // when the slot is past the end of the list or its keyCode is -1; the text is set even when
    // empty, so an old hint is cleared.
    const bool camera = getGlobalCommander()->broadcast().cameraMode();
    std::vector<ShortCutParameters> shortcuts;
    if (settings::HarvolySettings *s = GetSettings())
        shortcuts = s->GetGlobal()->Shortcuts();
    struct Hint
    {
        Button *button;
        int slot;
        bool counted; // counts for the font size and gets the font
    };
    BroadcastWindow *bar = m_broadcastWindow;
    const Hint hints[] = {
        {bar->m_btnZoomIn, SH_ZOOMIN, true},         {bar->m_btnZoomOut, SH_ZOOMOUT, true},
        {bar->m_btnCamera, SH_WEBCAM_ONLY, camera},  {bar->m_btn2DMix, SH_DESKTOP_WEB, camera},
        {bar->m_btn3DMix, SH_DESKTOP_WEB_3D, camera}, {bar->m_btnScreen, SH_DESKTOP, camera},
        {bar->m_btnMinimize, SH_MINIMIZE, true},     {bar->m_btnStop, SH_STOP, false},
    };
    // The longest counted hint picks the pixel size: up to 17 characters gives 10, 18 to 21 gives
    // 6, and longer gives 5. Example: a longest hint of 19 characters gives 6.
    int longest = 0;
    for (const Hint &h : hints) {
        QString text;
        if (size_t(h.slot) < shortcuts.size() && shortcuts[size_t(h.slot)].keyCode != -1) {
            const ShortCutParameters &p = shortcuts[size_t(h.slot)];
            text = QStringLiteral("(") +
                   HotKeyData::getVisStr(p.keyCode, Qt::KeyboardModifiers(int(p.keyModifiers))).toUpper() +
                   QStringLiteral(")");
        }
        h.button->centerText = text;
        h.button->update();
        // The Stop hint never counts. The four mode buttons count only in camera mode, the only
        // mode in which they are shown.
        if (h.counted)
            longest = std::max(longest, int(text.size()));
    }
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setFixedPitch(true);
    font.setPixelSize(longest <= 17 ? 10 : longest <= 21 ? 6 : 5);
    // The mixer button gets the font even though it has no hint here.
    for (Button *b : {static_cast<Button *>(bar->m_btnZoomIn), bar->m_btnZoomOut, bar->m_btnMixer,
                      bar->m_btnMinimize, bar->m_btnStop})
        b->font = font;
    if (camera)
        for (Button *b : {static_cast<Button *>(bar->m_btnCamera), static_cast<Button *>(bar->m_btn2DMix),
                          static_cast<Button *>(bar->m_btn3DMix), static_cast<Button *>(bar->m_btnScreen)})
            b->font = font;
}

void BroadcastDialogCommander::onStartBroadcastBeginCmd(Command *)
{
    DebugLog("BroadcastDialogCommander::onStartBroadcastBeginCmd");
    BroadcastWindow *bar = m_broadcastWindow;
    SetHintTexts();

    // Labels are reset before the first ControlBarSetInfoCmd arrives, so a new broadcast does not
    // show the last one's figures.
    bar->m_lblTime->setText(QStringLiteral("00:00:00"));
    bar->m_lblFps->setText(QStringLiteral("0"));
    bar->m_lblBandwidth->setText(QStringLiteral("0"));
    bar->m_lblCpu->setText(QStringLiteral("0"));

    // The two preview flags are never both true. With the preview off, both are false and
    // onPreviewCmd draws nothing.
    const bool preview = GlobalValue(settings::gkey::display_prewiev_result);
    const bool inWindow = GlobalValue(settings::gkey::display_prewiev_in_win_result);
    m_previewInWindow = preview && inWindow;
    m_previewInBar = preview && !inWindow;
    bar->m_preview->setVisible(m_previewInBar);
    bar->showPreview(m_previewInBar);
    AlignControls(m_previewInBar);
    bar->m_lblStatus->setImage(m_statusImage0);
    m_previewWindow->setVisible(m_previewInWindow);

    // MainWindowWorkArea and PlaceCaptureRegion below both use m_desktop, so it is made before
    // them.
    m_desktop = DesktopHandler::CreateInstance();
    PlaceBar(MainWindowWorkArea());

    const bool camera = getGlobalCommander()->broadcast().cameraMode();
    for (QWidget *b : {static_cast<QWidget *>(bar->m_btnCamera), static_cast<QWidget *>(bar->m_btn2DMix),
                       static_cast<QWidget *>(bar->m_btn3DMix), static_cast<QWidget *>(bar->m_btnScreen)})
        b->setVisible(camera);

    PlaceCaptureRegion();

    const QSize output = OutputSize();
    m_previewWindow->resize(output);
    m_desktop->CenterWindowToMonitor(m_previewWindow, m_broadcastWindow);

    // Releases the keys and the timer of an earlier broadcast and stores the
    // region just set.
    onStopBroadcastBeginCmd(nullptr);

    // Set only after the stop call above, which clears it.
    m_live = true;
    setHotkeys();
    m_localRecording = GlobalValue(settings::gkey::savetofile);
    // Cached for OnTimerEvent, which finds the work area from it on every tick.
    m_mainWindow = AskMainWindow();
    // The first tick measures from here, not from the previous broadcast.
    m_lastTickTime = GetSystemTimeMillisec();
    // Any earlier timer was deleted by the stop call above, so only one timer runs.
    m_timer = new BroadcastDialogCommanderTimer(this);
    if (GlobalValue(settings::gkey::display_debug_stats))
        getGlobalCommander()->execCommandInQtThread(new DisplayDebugStatsCmd(true));
    bar->correctedControlsGeometry();
}

void BroadcastDialogCommander::onRecordingFailure(Command *)
{
    // Nothing is being recorded (or not for sure): a lost connection no
    // longer says the local recording goes on.
    m_localRecording = false;
}

QRect BroadcastDialogCommander::MainWindowWorkArea()
{
    // Without a main window this returns an invalid rect (right below left), which PlaceBar
    // ignores.
    QWidget *main = AskMainWindow();
    if (!main)
        return QRect(QPoint(0, 0), QPoint(-1, -1));
    DesktopHandler::MonitorInfo monitor;
    m_desktop->GetNearestMonitor(main, monitor);
    return monitor.workRect;
}

void BroadcastDialogCommander::PlaceBar(const QRect &workArea)
{
    if (!workArea.isValid())
        return;
    // The bar spans the work area's full width and its bottom 96 rows, from bottom - 95 to bottom
    // inclusive. Example: a work area from (0, 0) to (1919, 1039) gives (0, 944) to (1919, 1039).
    m_broadcastWindow->setGeometry(QRect(QPoint(workArea.left(), workArea.bottom() - 95), workArea.bottomRight()));
}

void BroadcastDialogCommander::PlaceCaptureRegion()
{
    DesktopHandler::MonitorInfo primary;
    m_desktop->GetPrimaryMonitor(primary);
    QRect region;
    // Takes the first monitor in the list whose index differs from the primary's. With a single
    // monitor the primary's rect stays.
    if (GlobalValue(settings::gkey::start_capture_2nd_mon)) {
        region = primary.monitorRect;
        std::list<DesktopHandler::MonitorInfo> monitors;
        m_desktop->GetMonitorInfoList(monitors);
        for (const auto &m : monitors)
            if (m.index != primary.index) {
                region = m.monitorRect;
                break;
            }
    } else {
        const int height = GlobalValue(settings::gkey::captureheight);
        const int width = GlobalValue(settings::gkey::capturewidth);
        const int top = GlobalValue(settings::gkey::capturetop);
        const int left = GlobalValue(settings::gkey::captureleft);
        // A stored size is used only when both sides are positive, and is then passed through
        // ClipRectToMonitor. Otherwise the region is the whole monitor nearest the main window, or
        // the primary one when there is no main window.
        if (width > 0 && height > 0) {
            region = QRect(left, top, width, height);
            m_desktop->ClipRectToMonitor(region, false);
        } else {
            DesktopHandler::MonitorInfo nearest = primary;
            if (QWidget *main = AskMainWindow())
                m_desktop->GetNearestMonitor(main, nearest);
            region = nearest.monitorRect;
        }
    }
    m_cornerWindows.ApplyRegion(region);
}

void BroadcastDialogCommander::AlignControls(bool previewInBar)
{
    BroadcastWindow *bar = m_broadcastWindow;
    // Without the bar preview, every control moves 112 pixels left, the width the preview takes in
    // the bar. Example: STOP goes from x 338 to x 226.
    const int dx = previewInBar ? 0 : -112;
    bar->m_lblTime->setGeometry(148 + dx, 16, 130, 20);
    bar->m_lblFps->setGeometry(163 + dx, 48, 83, 20);
    bar->m_lblBandwidth->setGeometry(230 + dx, 48, 83, 20);
    bar->m_lblCpu->setGeometry(310 + dx, 48, 83, 20);
    bar->m_lblStatus->move(135 + dx, 67);
    bar->m_btnStop->move(338 + dx, 9);
    bar->m_btnMixer->move(425 + dx, 9);
    // The preview geometry is only set when the preview is shown in the bar.
    if (!previewInBar)
        return;

    const QSize output = OutputSize();
    const int64_t w = output.width();
    const int64_t h = output.height();
    // A zero side returns before the divisions below.
    if (w == 0 || h == 0)
        return;
    // Fit into 112 x 88 at (5, 5). A picture wider than high but squarer
    // than the box is fitted by its height, so it never spills over the bar.
    const int64_t fittedHeight = 112 * h / w;
    // Example: 1280 x 720 gives 112 * 720 / 1280 = 63, which is at most 88, so the preview is 112
    // x 63 at (5, 18). For 640 x 600, 112 * 600 / 640 = 105 exceeds 88, so 88 * 640 / 600 = 93
    // gives 93 x 88 at (15, 5). Both are centred on (61, 49).
    if (w > h && fittedHeight <= 88) {
        const int ph = int(fittedHeight);
        bar->m_preview->setGeometry(5, 49 - ph / 2, 112, ph);
    } else {
        const int pw = int(88 * w / h);
        bar->m_preview->setGeometry(61 - pw / 2, 5, pw, 88);
    }
}

void BroadcastDialogCommander::onStopBroadcastBeginCmd(Command *)
{
    DebugLog("BroadcastDialogCommander::onStopBroadcastBeginCmd");
    // Nine hot-key slots are released. A missing controller is logged only once per process,
    // whichever thread gets there first, since exchange both tests and sets the flag.
    GetHotKeysControllerCmd ask;
    getGlobalCommander()->execCommand(&ask);
    if (ask.m_controller) {
        for (unsigned slot : {2u, 5u, 6u, 7u, 8u, 3u, 4u, 10u, 11u})
            ask.m_controller->unregisterHotKey(slot);
    } else {
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            DebugLog("BroadcastDialogCommander: no hot-key controller; hot keys skipped");
    }

    // QRect's right and bottom are inclusive, hence the + 1. Example: (100, 50) to (739, 529) is
    // saved as left 100, top 50, 640 x 480.
    const QRect region = m_cornerWindows.GetRegion();
    if (settings::HarvolySettings *s = GetSettings()) {
        auto global = s->GetGlobal();
        global->Set(settings::gkey::captureleft, region.left());
        global->Set(settings::gkey::capturetop, region.top());
        global->Set(settings::gkey::capturewidth, region.right() - region.left() + 1);
        global->Set(settings::gkey::captureheight, region.bottom() - region.top() + 1);
    }
    // Deleting a null timer does nothing, so this step behaves the same whether or not a broadcast
    // was started.
    delete m_timer;
    m_timer = nullptr;
    m_live = false;
}

void BroadcastDialogCommander::onQuitCmd(Command *)
{
    // Closes the bar and the corner windows but deletes neither; the destructor deletes them.
    m_broadcastWindow->close();
    m_cornerWindows.Close();
}

void BroadcastDialogCommander::onControlBarSetInfoCmd(Command *cmd)
{
    const auto *info = static_cast<ControlBarSetInfoCmd *>(cmd);
    BroadcastWindow *bar = m_broadcastWindow;
    if (info->m_fps >= 0.0) // false for not-a-number too
        bar->setFPS(info->m_fps);
    // A negative field means not reported, so a partial update leaves the other labels as they
    // were.
    if (info->m_bitrate >= 0)
        bar->setBandWidth(info->m_bitrate);
    // Only the seconds field decides whether the time label changes; hours and minutes are passed
    // on as they come.
    if (info->m_seconds >= 0)
        bar->setTime(info->m_hours, info->m_minutes, info->m_seconds);
    if (info->m_cpu >= 0)
        bar->setCPU(info->m_cpu);
}

void BroadcastDialogCommander::onPreviewCmd(Command *cmd)
{
    const auto *p = static_cast<PreviewCmd *>(cmd);
    // Drops frames with 12 bits per pixel and frames of any channel other than 2.
    if (p->m_bits_per_pixel == 12 || p->m_channel != 2)
        return;
    char *pixels = reinterpret_cast<char *>(const_cast<uint8_t *>(p->m_pixels));
    // Both previews would only get the same frame if both flags were true, and neither
    // onStartBroadcastBeginCmd nor onPreviewLeftClick ever sets them together.
    if (m_previewInBar)
        m_broadcastWindow->m_preview->setImage(pixels, p->m_width, p->m_height, p->m_bits_per_pixel, p->m_flip, true, 0);
    if (m_previewInWindow)
        m_previewWindow->setImage(pixels, p->m_width, p->m_height, p->m_bits_per_pixel, p->m_flip, false, 3);
}

// A click in either preview moves the picture to the other one. If neither was shown because the
// preview was off, a click shows the separate window.
void BroadcastDialogCommander::onPreviewLeftClick()
{
    if (m_previewInWindow) {
        m_previewInWindow = false;
        m_previewWindow->setVisible(false);
        m_previewInBar = true;
        m_broadcastWindow->m_preview->setVisible(true);
    } else {
        m_previewInWindow = true;
        m_previewWindow->setVisible(true);
        m_previewInBar = false;
        m_broadcastWindow->m_preview->setVisible(false);
    }
    m_broadcastWindow->showPreview(m_previewInBar);
    AlignControls(m_previewInBar);
    // STOP moved: the others make room again.
    m_broadcastWindow->correctedControlsGeometry();
    // Laid out and painted anew.
    m_broadcastWindow->setVisible(false);
    m_broadcastWindow->setVisible(true);
}

// Shared by the minimize button and by MinimizeButtonPressedCmd. The button is reset whichever way
// the bar went.
void BroadcastDialogCommander::ToggleMinimized()
{
    if (m_broadcastWindow->isMinimized())
        m_broadcastWindow->showNormal();
    else
        m_broadcastWindow->showMinimized();
    SetUp(m_broadcastWindow->m_btnMinimize);
}

void BroadcastDialogCommander::onBtnMinimizePressed()
{
    DebugLog("BroadcastDialogCommander:: BUTTON_PRESSED Minimize");
    ToggleMinimized();
}

void BroadcastDialogCommander::onMinimizeButtonPressedCmd(Command *)
{
    // The command only acts during a broadcast, between the start and stop handlers.
    if (m_live)
        ToggleMinimized();
}

void BroadcastDialogCommander::onMinimizeAllWindowsCmd(Command *)
{
    DebugLog("Menu show pressed");
    // Returns at once when the bar is up and not minimized. Otherwise it asks the root which
    // windows are visible and restores the bar only when it is reported visible and is minimized.
    if (!m_broadcastWindow->isMinimized() && m_broadcastWindow->isVisible())
        return;
    GetVisibleWindowsCmd visible;
    getGlobalCommander()->execCommand(&visible);
    if ((visible.m_mask & CONTROL_BAR_WINDOW) && m_broadcastWindow->isMinimized())
        m_broadcastWindow->showNormal();
}

void BroadcastDialogCommander::onChangeDesktopResolutionCmd(Command *)
{
    // The monitors are read anew. Without a main window the bar stays where it is.
    m_desktop = DesktopHandler::CreateInstance();
    m_mainWindow = AskMainWindow();
    if (!m_mainWindow)
        return;
    DesktopHandler::MonitorInfo monitor;
    m_desktop->GetNearestMonitor(m_mainWindow, monitor);
    PlaceBar(monitor.workRect);
    m_broadcastWindow->correctedControlsGeometry();
}

void BroadcastDialogCommander::OnTimerEvent()
{
    // The milliseconds since the last tick go to RegionControl. Example: ticks at 1000 and 1034
    // pass 34. The first tick measures from the broadcast start.
    const double now = GetSystemTimeMillisec();
    m_cornerWindows.RegionControl(float(now - m_lastTickTime));
    m_lastTickTime = now;
    // Rebuilt on every tick, about 30 times a second.
    m_desktop = DesktopHandler::CreateInstance();
    QRect workArea(QPoint(0, 0), QPoint(-1, -1));
    if (m_mainWindow) {
        DesktopHandler::MonitorInfo monitor;
        m_desktop->GetNearestMonitor(m_mainWindow, monitor);
        workArea = monitor.workRect;
    }
    // The bar moves only when the work area differs from the last one seen. Without a main window
    // the invalid rect equals the initial value, so nothing moves.
    if (workArea == m_lastWorkArea)
        return;
    m_lastWorkArea = workArea;
    PlaceBar(workArea);
    m_broadcastWindow->correctedControlsGeometry();
}

void BroadcastDialogCommander::onGrabbedAreaMoved()
{
    const QRect r = m_cornerWindows.GetRegion();
    // Uses the same inclusive-edge conversion as the saved region. Every region change from the
    // corner windows is announced through the root at once.
    CaptureAreaCmd area(r.left(), r.top(), r.right() - r.left() + 1, r.bottom() - r.top() + 1);
    getGlobalCommander()->execCommand(&area);
}

// --- buttons and picture modes ---

void BroadcastDialogCommander::ChooseMode(int effectMode, int mode)
{
    // The effect mode is set and the settings saved before the broadcast mode is announced, so the
    // stored value is already in place when that command's handlers run.
    if (settings::HarvolySettings *s = GetSettings()) {
        s->GetGlobal()->Set(settings::gkey::effect_mode, effectMode);
        s->Save();
    }
    // Every command walks every child, so this also reaches onBroadcastingModeCmd here, which sets
    // the mode buttons.
    BroadcastingModeCmd announce(mode);
    getGlobalCommander()->execCommand(&announce);
}

void BroadcastDialogCommander::onBtnScreenPressed()
{
    // Pairs used: screen (1, 0), camera (2, 1), 2D mix (3, 2) and 3D mix (4, 4). The second number
    // must be in onBroadcastingModeCmd's table for the buttons to follow.
    ChooseMode(1, 0);
}

void BroadcastDialogCommander::onBtnCameraPressed()
{
    DebugLog("BroadcastDialogCommander:: BUTTON_PRESSED Camera");
    ChooseMode(2, 1);
}

void BroadcastDialogCommander::onBtn2DMixPressed()
{
    DebugLog("BroadcastDialogCommander:: BUTTON_PRESSED 2DMixer");
    ChooseMode(3, 2);
}

void BroadcastDialogCommander::onBtn3DMixPressed()
{
    DebugLog("BroadcastDialogCommander:: BUTTON_PRESSED 3DMixer");
    ChooseMode(4, 4);
}

void BroadcastDialogCommander::onBroadcastingModeCmd(Command *cmd)
{
    const int mode = static_cast<BroadcastingModeCmd *>(cmd)->m_mode;
    BroadcastWindow *bar = m_broadcastWindow;
    const std::pair<int, Button *> buttons[] = {
        {0, bar->m_btnScreen}, {1, bar->m_btnCamera}, {2, bar->m_btn2DMix}, {4, bar->m_btn3DMix}};
    // An unknown mode, for example 3, leaves every button as it is. A known mode presses its own
    // button and sets the other three to Normal.
    if (std::none_of(std::begin(buttons), std::end(buttons), [mode](const auto &b) { return b.first == mode; }))
        return;
    for (const auto &[m, button] : buttons)
        button->setState(m == mode ? Button::Pressed : Button::Normal);
}

void BroadcastDialogCommander::onBtnStopPressed()
{
    DebugLog("BroadcastDialogCommander:: BUTTON_PRESSED Stop");
    // Only a YES answer clears the rtmp broadcast limit and then requests the stop; the Stop
    // button is reset whatever the answer.
    const int answer = MessageWindow::MessageShow(
        GlobalCommander::tr("Tolvane Quillon - End Broadcast?"),
        GlobalCommander::tr("Are you sure you want to end your broadcast?"), MessageBtn(std::vector<MessageWindowType>{MWT_YES, MWT_NO}), nullptr,
        MIT_WARNING, true, QString());
    if (answer == MWT_YES) {
        if (settings::HarvolySettings *s = GetSettings())
            s->GetGlobal()->Set(settings::gkey::rtmp_broadcast_limit, false);
        StopBroadcastRequestCmd stop;
        getGlobalCommander()->execCommand(&stop);
    }
    SetUp(m_broadcastWindow->m_btnStop);
}

void BroadcastDialogCommander::onBtnZoomInPressed()
{
    // A repeated press while the zoom is running is ignored, so a held button starts only one
    // zoom.
    if (m_cornerWindows.ZoomInStarted())
        return;
    DebugLog("BroadcastDialogCommander:: ZoomIn Pressed");
    m_cornerWindows.ZoomInStart();
}

void BroadcastDialogCommander::onBtnZoomInReleased()
{
    DebugLog("BroadcastDialogCommander:: ZoomIn Release");
    m_cornerWindows.ZoomInStop();
}

void BroadcastDialogCommander::onBtnZoomOutPressed()
{
    if (m_cornerWindows.ZoomOutStarted())
        return;
    DebugLog("BroadcastDialogCommander:: ZoomOut Pressed");
    m_cornerWindows.ZoomOutStart();
}

void BroadcastDialogCommander::onBtnZoomOutReleased()
{
    DebugLog("BroadcastDialogCommander:: ZoomOut Release");
    m_cornerWindows.ZoomOutStop();
}

void BroadcastDialogCommander::onBtnAudioMixer()
{
    DebugLog("BroadcastDialogCommander:: BUTTON_PRESSED AudioMixer");
    // The bar window is passed along with the command.
    ShowAudioMixerCmd show(m_broadcastWindow, false);
    getGlobalCommander()->execCommand(&show);
    DebugLog("AUDIO MIXER");
}

// Maps a BroadcastingButton value to its widget; any value outside the eight listed gives null.
Button *BroadcastDialogCommander::ButtonOf(int button) const
{
    BroadcastWindow *bar = m_broadcastWindow;
    switch (button) {
    case STOP: return bar->m_btnStop;
    case CAMERA: return bar->m_btnCamera;
    case SCREEN: return bar->m_btnScreen;
    case MIX2D: return bar->m_btn2DMix;
    case MIX3D: return bar->m_btn3DMix;
    case MINIMIZE: return bar->m_btnMinimize;
    case ZOOM_IN: return bar->m_btnZoomIn;
    case ZOOM_OUT: return bar->m_btnZoomOut;
    default: return nullptr;
    }
}

void BroadcastDialogCommander::SetButtonState(BroadcastingButton button, Button::State state)
{
    Button *b = ButtonOf(button);
    // A missing widget or a state outside Normal to Disabled is ignored.
    if (b && state >= Button::Normal && state <= Button::Disabled)
        b->setState(state);
}

void BroadcastDialogCommander::SimulateButtonPress(BroadcastingButton button)
{
    // For a value from CAMERA to MIX3D, every button from STOP to MIX3D is first set to Normal.
    // Then the button is clicked when the value lies from STOP to MINIMIZE.
    if (button >= CAMERA && button <= MIX3D)
        for (int b : {STOP, CAMERA, SCREEN, MIX2D, MIX3D})
            SetUp(ButtonOf(b));
    if (button >= STOP && button <= MINIMIZE)
        ButtonOf(button)->click();
}
