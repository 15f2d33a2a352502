// The control bar's controller over a real root, real settings files, the
// real bar and preview windows and two offscreen monitors; a recording node
// stands for the main dialog.

#include "Control/CommandIds.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/PreviewCommands.h"
#include "Control/commands/ScreenCommands.h"
#include "Control/commands/WindowCommands.h"
#include "settings/SettingsObject.h"
#include "support/CommandRecorder.h"
#include "support/LogCapture.h"
#include "support/WindowTestSupport.h"
#include "toolkit/Button.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/HotKeyData.h"
#include "toolkit/Label.h"
#include "toolkit/PreviewWindow.h"
#include "tools/HotKeyControllerMac.h"
#include "ui/bar/BroadcastDialogCommander.h"
#include "ui/bar/BroadcastWindow.h"
#include "ui/bar/CornerWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QFile>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

// Reads a preview window's private picture buffer and view size directly, so a test can tell which
// of two preview widgets a frame actually reached without grabbing and scanning its pixels.
struct PreviewWindowProbe
{
    // Whether the widget shows the grey card (its first pixel).
    static bool HasPicture(PreviewWindow &w)
    {
        // Holds the window's own lock while the buffer pointer, the view size and the probed byte
        // are read together.
        MutexLocker hold(w.m_lock);
        // True only when a buffer exists, the view has a positive size and byte 1 of the buffer is
        // within 8 of 0x80, the value every byte of the grey card in the preview test is filled
        // with; a false result covers both no picture and some other picture.
        return w.m_buffer != nullptr && w.ViewWidth() > 0 && w.ViewHeaight() > 0 && std::abs(int(w.m_buffer[1]) - 0x80) < 8; // smoothing may round
    }
};

namespace {

using Fields = CommandRecorder::Fields;

// Id 46 has no class of its own.
class ChangeDesktopResolution : public Command
{
public:
    // Carries the reserved id with no fields, so executing it reaches only the controller's
    // handling of that id; the tick test uses it to make the bar jump to the main window's monitor
    // at once.
    int type() const override { return cmd_id::ReservedChangeDesktopResolutionCmd; }
};

// Primary monitor at the origin, 1920 by 1080, whose work area is 40 pixels shorter at the bottom;
// a 96-pixel bar there sits at 1040 - 96 = 944.
const QRect kPrimary(0, 0, 1920, 1080);
const QRect kPrimaryWork(0, 0, 1920, 1040);
// Second monitor to the right of the primary, 1280 by 1024, whose work area starts 24 down and is
// 1000 tall, so the bar sits at 24 + 1000 - 96 = 928; together the monitors span x 0 to 3199.
const QRect kSecond(1920, 0, 1280, 1024);
const QRect kSecondWork(1920, 24, 1280, 1000);

// The main dialog as this controller sees it: the hot-key controller, the
// main window, and the visible windows (the bar's bit from the bar).
class MainDialogStandIn : public CommandTarget
{
public:
    MainDialogStandIn() : CommandTarget(nullptr, "MainDialogStandIn", false) {}
    // Answers only the three questions below from its public fields and ignores every other
    // command, so tests steer the controller by changing those fields between steps.
    void execCommand(Command *cmd) override
    {
        switch (cmd->type()) {
        case cmd_id::GetHotKeysControllerCmd:
            // With answerHotKeys cleared the question gets null, which lets a test check that a
            // start still goes on without a hot-key controller.
            static_cast<GetHotKeysControllerCmd *>(cmd)->m_controller = answerHotKeys ? &hotKeys : nullptr;
            break;
        case cmd_id::GetMainWindowCmd:
            // With answerMainWindow cleared the question gets null, which the tick test uses to
            // check that the bar then stays where it is.
            static_cast<GetMainWindowCmd *>(cmd)->m_mainWindow = answerMainWindow ? &mainWindow : nullptr;
            break;
        case cmd_id::GetVisibleWindowsCmd:
            // Hands back whatever mask the test set; the minimise test puts the bar's bit in it to
            // make the bar count as one of the visible windows.
            static_cast<GetVisibleWindowsCmd *>(cmd)->m_mask = visibleMask;
            break;
        default:
            break;
        }
    }
    HotKeyControllerMac hotKeys;
    QWidget mainWindow;
    bool answerHotKeys = true;
    bool answerMainWindow = true;
    int visibleMask = 0;
};

class BroadcastDialogCommanderTest : public WindowFixture
{
protected:
    BroadcastDialogCommanderTest() : WindowFixture("bar") {}

    // The order matters: the screen source and the output size must be in place before the
    // controller is built, and the recorder must be attached before initialize so that what
    // initialize sends is recorded.
    void SetUp() override
    {
        WindowFixture::SetUp();
        // A fatal failure in the fixture's own setup leaves no root or settings to build on, so
        // nothing more is set up.
        if (HasFatalFailure())
            return;
        // Two fixed monitors replace the real screens, so every placement expected below is worked
        // out against kPrimary, kSecond and their work areas.
        DesktopHandler::SetScreenSource([] {
            DesktopHandler::ScreenList list;
            list.screens.push_back({kPrimaryWork, kPrimary});
            list.screens.push_back({kSecondWork, kSecond});
            return list;
        });
        // The initialize test expects the preview window to come up at exactly this 640 by 360.
        SetOutputSize(640, 360);
        // This name is the one the log test expects in its lines that end with to
        // "ControlBarDialogCommander".
        node = std::make_shared<BroadcastDialogCommander>(root, "ControlBarDialogCommander");
        // A raw pointer beside the owning one gives the tests direct access to the controller's
        // members and handlers.
        bar = node.get();
        dialog = std::make_shared<MainDialogStandIn>();
        // The main window starts on the primary monitor, so the bar's first placement is on the
        // primary's work area.
        dialog->mainWindow.setGeometry(100, 100, 800, 600);
        recorder = std::make_shared<CommandRecorder>();
        // Each Watch picks the fields recorded for one command type, so expectations compare short
        // number lists; the TestCmd that initialize sends is expected with kind 3.
        recorder->Watch<TestCmd>([](const TestCmd &c) { return Fields{c.m_kind}; });
        recorder->Watch<BroadcastingModeCmd>([](const BroadcastingModeCmd &c) { return Fields{c.m_mode}; });
        recorder->Watch<CaptureAreaCmd>(
            [](const CaptureAreaCmd &c) { return Fields{c.m_x, c.m_y, c.m_width, c.m_height}; });
        // Records 1 when the mixer is asked to open over the bar's window instead of recording the
        // pointer, followed by the command's flag.
        recorder->Watch<ShowAudioMixerCmd>([this](const ShowAudioMixerCmd &c) {
            return Fields{c.m_parent == bar->m_broadcastWindow, c.m_flag};
        });
        recorder->Watch<DisplayDebugStatsCmd>([](const DisplayDebugStatsCmd &c) { return Fields{c.m_show}; });
        // Commands executed through the root reach all three targets, so the recorder sees what
        // the controller sends to the main dialog.
        root->addCommandTarget(node);
        root->addCommandTarget(dialog);
        root->addCommandTarget(recorder);
        // Builds the hidden windows and announces the controller; the recorder is already
        // attached, so the announcement is captured.
        node->initialize();
    }

    void TearDown() override
    {
        // The controller and its windows go first, while the fixture's root and settings still
        // exist; the screen source is reset only after the fixture's teardown.
        node.reset();
        WindowFixture::TearDown();
        DesktopHandler::SetScreenSource({});
    }

    // The output size lives in the general settings level as decimal strings; AlignControls and
    // the preview window's size read it back, so tests change it between steps without rebuilding
    // anything.
    void SetOutputSize(int width, int height)
    {
        auto general = m_settings->GetGeneralLevel();
        general->SetItemContent("widget_width", std::to_string(width));
        general->SetItemContent("widget_height", std::to_string(height));
    }

    void Start() { Exec(StartBroadcastBeginCmd()); }

    BroadcastWindow *window() const { return bar->m_broadcastWindow; }

    // Counts stop requests among all recorded command types, so a second request shows as a count
    // of 2 rather than being hidden.
    int StopRequests() const
    {
        const std::vector<int> types = recorder->types();
        return int(std::count(types.begin(), types.end(), int(cmd_id::StopBroadcastRequestCmd)));
    }

    std::shared_ptr<BroadcastDialogCommander> node;
    BroadcastDialogCommander *bar = nullptr;
    std::shared_ptr<MainDialogStandIn> dialog;
    std::shared_ptr<CommandRecorder> recorder;
};

// What initialize leaves behind: both windows built but hidden, the preview window at the
// configured output size, and exactly one TestCmd of kind 3.
TEST_F(BroadcastDialogCommanderTest, InitializeBuildsHiddenWindowsAndAnnouncesItself)
{
    EXPECT_EQ(node_kind::BroadcastDialogCommander, bar->kind());
    EXPECT_FALSE(bar->ownsThread());
    ASSERT_TRUE(window() && bar->m_previewWindow);
    EXPECT_FALSE(window()->isVisible());
    EXPECT_FALSE(bar->m_previewWindow->isVisible());
    EXPECT_EQ(QSize(640, 360), bar->m_previewWindow->size());
    EXPECT_EQ((std::vector<Fields>{{3}}), recorder->fieldsOf<TestCmd>());
}

// All expected preview rectangles fit a 112 by 88 box at (5, 5), filled along one side and centred
// on the other; 1280x720 gives 112 wide, 112 * 720 / 1280 = 63 high, top 5 + (88 - 63) / 2 = 17.5,
// which becomes 18.
TEST_F(BroadcastDialogCommanderTest, AlignControlsPlacesTheLeftGroupAndFitsThePreview)
{
    const struct Case
    {
        int width, height;
        bool inBar;
        QRect preview; // null: unchanged
        int timeX;
    } cases[] = {
        {1280, 720, true, QRect(5, 18, 112, 63), 148},
        {640, 480, true, QRect(5, 7, 112, 84), 148},
        {480, 480, true, QRect(17, 5, 88, 88), 148},
        {720, 1280, true, QRect(37, 5, 49, 88), 148},
        // Wider than high but squarer than the box: fitted by its height.
        {600, 500, true, QRect(9, 5, 105, 88), 148},
        {0, 720, true, QRect(), 148},
        {1280, 720, false, QRect(), 36},
    };
    // The 600x500 case has aspect 1.2, below the box's 112 / 88, so it is fitted by height: 88
    // high, 105 wide, left 5 + (112 - 105) / 2 = 8.5, which becomes 9.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " inBar " << c.inBar);
        // A marker geometry before each case tells an untouched preview (zero width, or the
        // preview not in the bar) apart from a fitted one.
        window()->m_preview->setGeometry(1, 2, 3, 4);
        SetOutputSize(c.width, c.height);
        // With the preview in the bar the time label starts at x 148, otherwise at 36; the stop,
        // mixer and status controls keep fixed offsets from that x.
        bar->AlignControls(c.inBar);
        EXPECT_EQ(c.preview.isNull() ? QRect(1, 2, 3, 4) : c.preview, window()->m_preview->geometry());
        EXPECT_EQ(QRect(c.timeX, 16, 130, 20), window()->m_lblTime->geometry());
        EXPECT_EQ(QPoint(c.timeX + 190, 9), window()->m_btnStop->pos());
        EXPECT_EQ(QPoint(c.timeX + 277, 9), window()->m_btnMixer->pos());
        EXPECT_EQ(QPoint(c.timeX - 13, 67), window()->m_lblStatus->pos());
    }
}

TEST_F(BroadcastDialogCommanderTest, ReadoutsTakeOnlyPresentFields)
{
    // The readouts are written only while live, so the broadcast is started first.
    Start();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Not-a-number and negative values count as absent, so every readout keeps its zero text even
    // though some fields of this command are present.
    Exec(ControlBarSetInfoCmd(nan, -1, 1, 2, -1, -1));
    EXPECT_EQ(QStringLiteral("00:00:00"), window()->m_lblTime->text());
    EXPECT_EQ(QStringLiteral("0"), window()->m_lblFps->text());
    EXPECT_EQ(QStringLiteral("0"), window()->m_lblBandwidth->text());
    EXPECT_EQ(QStringLiteral("0"), window()->m_lblCpu->text());
    // A command with every field present replaces all four readouts.
    Exec(ControlBarSetInfoCmd(29.97, 2500, 1, 2, 3, 40));
    EXPECT_NE(QStringLiteral("00:00:00"), window()->m_lblTime->text());
    EXPECT_NE(QStringLiteral("0"), window()->m_lblFps->text());
    EXPECT_NE(QStringLiteral("0"), window()->m_lblBandwidth->text());
    EXPECT_NE(QStringLiteral("0"), window()->m_lblCpu->text());
}

// Each case stores a capture region, starts, and checks the bar's place, the one CaptureAreaCmd
// sent and that the fitted region is written back into the settings.
TEST_F(BroadcastDialogCommanderTest, StartPlacesBarAndRegionAndStoresTheRegion)
{
    const struct Case
    {
        const char *name;
        QRect mainWindow;
        bool secondMonitor;
        int left, top, width, height; // stored; width 0: none
        QRect bar;
        QRect region;
    } cases[] = {
        {"stored inside", QRect(100, 100, 800, 600), false, 10, 20, 640, 480, QRect(0, 944, 1920, 96),
         QRect(10, 20, 640, 480)},
        {"partly outside", QRect(100, 100, 800, 600), false, 1500, 900, 640, 480, QRect(0, 944, 1920, 96),
         QRect(1280, 600, 640, 480)},
        {"larger than its monitor", QRect(100, 100, 800, 600), false, 0, 0, 3000, 2000,
         QRect(0, 944, 1920, 96), kPrimary},
        {"none, main window on the second", QRect(2000, 100, 800, 600), false, -1, -1, 0, 0,
         QRect(1920, 928, 1280, 96), kSecond},
        {"second monitor", QRect(100, 100, 800, 600), true, 10, 20, 640, 480, QRect(0, 944, 1920, 96), kSecond},
        {"off every monitor", QRect(100, 100, 800, 600), false, 9000, 9000, 300, 200, QRect(0, 944, 1920, 96),
         QRect(1920 + 1280 - 300, 1024 - 200, 300, 200)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The main window's monitor decides which work area the bar fills, unless the
        // second-monitor setting sends the region elsewhere.
        dialog->mainWindow.setGeometry(c.mainWindow);
        global()->Set(settings::gkey::start_capture_2nd_mon, c.secondMonitor);
        global()->Set(settings::gkey::captureleft, c.left);
        global()->Set(settings::gkey::capturetop, c.top);
        global()->Set(settings::gkey::capturewidth, c.width);
        global()->Set(settings::gkey::captureheight, c.height);
        recorder->clear();
        // Partly outside: 1500 + 640 passes 1920 and 900 + 480 passes 1080, so the region is
        // pushed back to (1280, 600); off every monitor it lands in the second monitor's
        // bottom-right corner at (2900, 824).
        Start();
        EXPECT_TRUE(bar->isLive());
        // The bar spans the full width of the chosen monitor's work area and sits at its bottom,
        // 96 pixels tall.
        EXPECT_EQ(c.bar, window()->geometry());
        const QRect r = c.region;
        EXPECT_EQ((std::vector<Fields>{{r.x(), r.y(), r.width(), r.height()}}), recorder->fieldsOf<CaptureAreaCmd>());
        // The fitted region, not the stored one, is what ends up in the four capture settings.
        EXPECT_EQ(r.left(), global()->Get(settings::gkey::captureleft));
        EXPECT_EQ(r.top(), global()->Get(settings::gkey::capturetop));
        EXPECT_EQ(r.width(), global()->Get(settings::gkey::capturewidth));
        EXPECT_EQ(r.height(), global()->Get(settings::gkey::captureheight));
        // Stopping leaves the controller not live and without its timer, so the next case starts
        // from the same state.
        Exec(StopBroadcastBeginCmd());
        EXPECT_FALSE(bar->isLive());
        EXPECT_FALSE(bar->hasTimer());
    }
}

TEST_F(BroadcastDialogCommanderTest, StartResetsReadoutsHintsAndKeepsOneTimer)
{
    std::vector<ShortCutParameters> keys = global()->Shortcuts();
    ASSERT_GT(keys.size(), size_t(SH_MINIMIZE));
    // A key code of -1 means no shortcut, and the zoom-in button must then show no hint text at
    // all.
    keys[SH_ZOOMIN].keyCode = -1;
    global()->Shortcuts(keys);
    // With debug stats on, every start sends DisplayDebugStatsCmd with 1.
    global()->Set(settings::gkey::display_debug_stats, true);
    Start();
    // A repeated start still leaves a timer, and sends the debug-stats command a second time.
    Start();
    EXPECT_TRUE(bar->hasTimer());
    EXPECT_TRUE(window()->m_btnZoomIn->centerText.isEmpty());
    // The minimise hint is bracketed unless its shipped shortcut is itself unset.
    EXPECT_TRUE(window()->m_btnMinimize->centerText.startsWith(QLatin1Char('(')) ||
                keys[SH_MINIMIZE].keyCode == -1);
    // Short hints keep the buttons at the 10-pixel font.
    EXPECT_EQ(10, window()->m_btnStop->font.pixelSize());
    EXPECT_EQ(QStringLiteral("00:00:00"), window()->m_lblTime->text());
    EXPECT_EQ((std::vector<Fields>{{1}, {1}}), recorder->fieldsOf<DisplayDebugStatsCmd>());

    // Without an answer to the hot-key question the start goes on.
    dialog->answerHotKeys = false;
    // Without a hot-key controller the start skips the hints but still goes live.
    Start();
    EXPECT_TRUE(bar->isLive());
}

TEST_F(BroadcastDialogCommanderTest, HintFontFollowsTheLongestCountedHint)
{
    const std::vector<ShortCutParameters> shipped = global()->Shortcuts();
    ASSERT_GT(shipped.size(), size_t(SH_MINIMIZE));
    const int key = 51; // Backspace: "(BACKSPACE)" is 11 characters
    // The hint is the key's visible text in brackets, hence the two extra characters.
    const auto hintLength = [key](uint32_t mods) {
        return int(HotKeyData::getVisStr(key, Qt::KeyboardModifiers(int(mods))).size()) + 2;
    };
    const uint32_t all = Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier;
    const uint32_t shift = Qt::ShiftModifier;                         // 17 characters
    const uint32_t ctrlAlt = Qt::ControlModifier | Qt::AltModifier;     // 20
    const struct Case
    {
        const char *name;
        uint32_t zoomOut, stop;
    } cases[] = {
        {"short", 0, 0},
        {"17 characters", shift, 0},
        {"20 characters", ctrlAlt, 0},
        {"all modifiers", all, 0},
        {"a long STOP hint does not count", 0, all},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ShortCutParameters> keys = shipped;
        // Zoom in and minimise get the bare key, so their hints are 13 characters; only zoom out
        // varies between cases.
        for (int slot : {int(SH_ZOOMIN), int(SH_MINIMIZE)}) {
            keys[size_t(slot)].keyCode = key;
            keys[size_t(slot)].keyModifiers = 0;
        }
        keys[SH_ZOOMOUT].keyCode = key;
        keys[SH_ZOOMOUT].keyModifiers = c.zoomOut;
        keys[SH_STOP].keyCode = key;
        keys[SH_STOP].keyModifiers = c.stop;
        // The shortcuts are written back to the settings before each start, since the hints are
        // built at start.
        global()->Shortcuts(keys);
        Start();
        // Only the zoom and minimise hints count, never STOP's; up to 17 characters gives 10
        // pixels, up to 21 gives 6, longer gives 5, so shift (17) keeps 10 and ctrl+alt (20) takes
        // 6.
        const int n = std::max(hintLength(0), hintLength(c.zoomOut));
        const int size = n <= 17 ? 10 : n <= 21 ? 6 : 5;
        // The hint is the modifiers and key upper-cased inside brackets.
        EXPECT_EQ(QStringLiteral("(%1)").arg(HotKeyData::getVisStr(key, Qt::KeyboardModifiers(int(c.zoomOut))).toUpper()),
                  window()->m_btnZoomOut->centerText);
        // All four buttons share the one bold size, including STOP, whose own hint is ignored.
        for (Button *b : {window()->m_btnZoomIn, window()->m_btnZoomOut, window()->m_btnMixer, window()->m_btnStop}) {
            EXPECT_EQ(size, b->font.pixelSize());
            EXPECT_TRUE(b->font.bold());
        }
    }
}

TEST_F(BroadcastDialogCommanderTest, PreviewGoesToTheWidgetInUseAndMovesOnClick)
{
    // Both preview settings on puts the preview in its own window at start instead of in the bar.
    global()->Set(settings::gkey::display_prewiev_result, true);
    global()->Set(settings::gkey::display_prewiev_in_win_result, true);
    Start();
    QCoreApplication::processEvents(); // the shown window takes its size
    EXPECT_TRUE(bar->previewInWindow());
    EXPECT_FALSE(bar->previewInBar());
    // A 64 by 36 picture of four bytes per pixel, every byte 0x80, which is what HasPicture looks
    // for.
    std::vector<uint8_t> card(64 * 36 * 4, 0x80);
    const struct Dropped
    {
        int bits, kind;
    } dropped[] = {{12, 2}, {32, 1}};
    // Neither a 12-bit picture of kind 2 nor a 32-bit one of kind 1 reaches the preview window;
    // only 32 bits of kind 2 does.
    for (const Dropped &d : dropped) {
        Exec(PreviewCmd(false, card.data(), 64, 36, d.bits, d.kind));
        EXPECT_FALSE(PreviewWindowProbe::HasPicture(*bar->m_previewWindow));
    }
    Exec(PreviewCmd(false, card.data(), 64, 36, 32, 2));
    EXPECT_TRUE(PreviewWindowProbe::HasPicture(*bar->m_previewWindow));
    // The picture goes only to the widget in use; the bar's preview stays empty.
    EXPECT_FALSE(PreviewWindowProbe::HasPicture(*window()->m_preview));

    // A left click moves the preview into the bar and hides the separate window; the next frame
    // then lands in the bar, and a second click moves it back.
    bar->onPreviewLeftClick();
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar->previewInBar());
    EXPECT_FALSE(bar->m_previewWindow->isVisible());
    Exec(PreviewCmd(false, card.data(), 64, 36, 32, 2));
    EXPECT_TRUE(PreviewWindowProbe::HasPicture(*window()->m_preview));
    QCoreApplication::processEvents();
    Shot(window(), QStringLiteral("controller-bar-live"));
    bar->onPreviewLeftClick();
    EXPECT_TRUE(bar->previewInWindow());
}

TEST_F(BroadcastDialogCommanderTest, ModeButtonsWriteSaveAndAnnounce)
{
    Start();
    // Effect mode is what the global file stores; mode is what BroadcastingModeCmd carries: 1 to
    // 0, 2 to 1, 3 to 2, 4 to 4.
    const struct Case
    {
        Button *button;
        int effectMode, mode;
    } cases[] = {
        {window()->m_btnScreen, 1, 0},
        {window()->m_btnCamera, 2, 1},
        {window()->m_btn2DMix, 3, 2},
        {window()->m_btn3DMix, 4, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.effectMode);
        recorder->clear();
        c.button->click();
        EXPECT_EQ((std::vector<Fields>{{c.mode}}), recorder->fieldsOf<BroadcastingModeCmd>());
        // The saving is checked in the global settings file on disk, not only in memory.
        QFile file(m_dir.filePath(QStringLiteral("quillon_global.xml")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().contains(QStringLiteral("<effect_mode>%1</effect_mode>").arg(c.effectMode).toUtf8()));
        // Exactly the clicked button stays down, so the four behave as one group.
        for (const Case &other : cases)
            EXPECT_EQ(&other == &c, other.button->isDown());
    }
    // An unknown mode changes nothing.
    Exec(BroadcastingModeCmd(3));
    // Mode 3 matches no button, so the last choice stays down.
    EXPECT_TRUE(window()->m_btn3DMix->isDown());
}

TEST_F(BroadcastDialogCommanderTest, StopAsksAndStopsOnlyOnYes)
{
    Start();
    const struct Case
    {
        int answer; // button index: 0 Yes, 1 No, -1 closed
        bool stops;
    } cases[] = {{0, true}, {1, false}, {-1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        // The broadcast limit is set again each round, so only a Yes can be seen to clear it.
        global()->Set(settings::gkey::rtmp_broadcast_limit, true);
        AnswerBoxesWith(c.answer);
        recorder->clear();
        m_boxes.boxes.clear();
        // Each click asks one question with this title; only the Yes answer sends a stop request.
        window()->m_btnStop->click();
        ASSERT_EQ(1u, boxes().size());
        EXPECT_EQ(QStringLiteral("Tolvane Quillon - End Broadcast?"), boxes()[0].title);
        EXPECT_EQ(c.stops ? 1 : 0, StopRequests());
        EXPECT_EQ(!c.stops, global()->Get(settings::gkey::rtmp_broadcast_limit));
        // STOP pops back up whatever the answer.
        EXPECT_FALSE(window()->m_btnStop->isDown());
    }

    // A second STOP while the question is open asks nothing and stops nothing.
    AnswerBoxesWith(0);
    m_boxes.boxes.clear();
    recorder->clear();
    bool again = true;
    // While the question is shown the hook clicks STOP once more; std::exchange turns the flag off
    // on its first call, so the nested click happens only once.
    m_boxes.whileShown = [&](const BoxRecorder::Box &) {
        if (std::exchange(again, false))
            window()->m_btnStop->click();
    };
    window()->m_btnStop->click();
    m_boxes.whileShown = nullptr;
    // The nested click asks nothing and the single Yes gives a single stop request.
    EXPECT_EQ(1u, boxes().size());
    EXPECT_EQ(1, StopRequests());
}

TEST_F(BroadcastDialogCommanderTest, ZoomMixerAndButtonStates)
{
    // A second zoom-in press does not restart a running zoom; zoom out then takes over the
    // direction.
    bar->onBtnZoomInPressed();
    EXPECT_TRUE(bar->m_cornerWindows.ZoomInStarted());
    bar->onBtnZoomInPressed(); // already running: not restarted
    bar->onBtnZoomOutPressed();
    EXPECT_TRUE(bar->m_cornerWindows.ZoomOutStarted());
    EXPECT_FALSE(bar->m_cornerWindows.ZoomInStarted());
    bar->onBtnZoomInReleased(); // the other direction's release still stops the speed
    EXPECT_EQ(0.0f, bar->m_cornerWindows.ZoomSpeed());
    EXPECT_TRUE(bar->m_cornerWindows.ZoomOutStarted());
    bar->onBtnZoomOutReleased();
    EXPECT_FALSE(bar->m_cornerWindows.ZoomOutStarted());

    // The mixer button asks for the mixer over the bar window with flag 0.
    window()->m_btnMixer->click();
    EXPECT_EQ((std::vector<Fields>{{1, 0}}), recorder->fieldsOf<ShowAudioMixerCmd>());

    // Setting the state only shows the button down; it does not start the zoom as a real press
    // does.
    bar->SetButtonState(BroadcastDialogCommander::ZOOM_IN, Button::Pressed);
    EXPECT_TRUE(window()->m_btnZoomIn->isDown());
    EXPECT_FALSE(bar->m_cornerWindows.ZoomInStarted());
    bar->SetButtonState(BroadcastDialogCommander::STOP, Button::Disabled);
    EXPECT_FALSE(window()->m_btnStop->isEnabled());
    bar->SetButtonState(BroadcastDialogCommander::BroadcastingButton(8), Button::Disabled); // ignored
    bar->SetButtonState(BroadcastDialogCommander::STOP, Button::State(7));                  // ignored
    EXPECT_FALSE(window()->m_btnStop->isEnabled());

    recorder->clear();
    // Simulating CAMERA lets STOP back up and sends mode 1; ZOOM_OUT and the out-of-range 9 send
    // no mode command.
    window()->m_btnStop->setDown(true);
    bar->SimulateButtonPress(BroadcastDialogCommander::CAMERA);
    EXPECT_FALSE(window()->m_btnStop->isDown());
    EXPECT_EQ((std::vector<Fields>{{1}}), recorder->fieldsOf<BroadcastingModeCmd>());
    bar->SimulateButtonPress(BroadcastDialogCommander::ZOOM_OUT);
    bar->SimulateButtonPress(BroadcastDialogCommander::BroadcastingButton(9));
    EXPECT_EQ(1u, recorder->fieldsOf<BroadcastingModeCmd>().size());
}

TEST_F(BroadcastDialogCommanderTest, MinimiseTable)
{
    window()->show();
    Exec(MinimizeButtonPressedCmd()); // not live: nothing
    EXPECT_FALSE(window()->isMinimized());
    // The button's own handler minimises even when not live, unlike the command.
    bar->onBtnMinimizePressed();
    EXPECT_TRUE(window()->isMinimized());
    Start();
    // While live the command toggles: the first restores the minimised bar, the second minimises
    // it again.
    Exec(MinimizeButtonPressedCmd());
    EXPECT_FALSE(window()->isMinimized());
    Exec(MinimizeButtonPressedCmd());
    EXPECT_TRUE(window()->isMinimized());

    // With the bar's bit in the visible mask, minimise-all brings the bar back from minimised; a
    // hidden bar stays hidden.
    dialog->visibleMask = CONTROL_BAR_WINDOW;
    Exec(MinimizeAllWindowsCmd());
    EXPECT_FALSE(window()->isMinimized());
    window()->hide();
    Exec(MinimizeAllWindowsCmd());
    EXPECT_FALSE(window()->isVisible());
}

TEST_F(BroadcastDialogCommanderTest, TickFollowsTheMainWindowsMonitor)
{
    Start();
    // The first tick after a start puts the bar on the primary work area, where the main window
    // sits.
    bar->OnTimerEvent();
    EXPECT_EQ(QRect(0, 944, 1920, 96), window()->geometry());
    window()->setGeometry(5, 5, 50, 50);
    bar->OnTimerEvent(); // same work area: left alone
    EXPECT_EQ(QRect(5, 5, 50, 50), window()->geometry());
    // With the main window on the second monitor the next tick moves the bar to that work area: x
    // 1920, y 928, width 1280.
    dialog->mainWindow.setGeometry(2000, 100, 800, 600);
    bar->OnTimerEvent();
    EXPECT_EQ(QRect(1920, 928, 1280, 96), window()->geometry());

    // Id 46 places it at once.
    window()->setGeometry(5, 5, 50, 50);
    Exec(ChangeDesktopResolution());
    EXPECT_EQ(QRect(1920, 928, 1280, 96), window()->geometry());

    // Without a main window the tick never moves the bar.
    dialog->answerMainWindow = false;
    // A new start without a main window: later ticks never move the bar.
    Start();
    window()->setGeometry(5, 5, 50, 50);
    bar->OnTimerEvent();
    EXPECT_EQ(QRect(5, 5, 50, 50), window()->geometry());
}

TEST_F(BroadcastDialogCommanderTest, AbsurdOutputSizesGiveABoundedPreview)
{
    // A huge and a negative output size both give a preview window between 0 and kMaxPictureSide
    // on each side.
    for (const auto &[w, h] : {std::pair{1000000, 1000000}, std::pair{-50, -70}}) {
        SCOPED_TRACE(w);
        SetOutputSize(w, h);
        Start();
        EXPECT_LE(bar->m_previewWindow->width(), PreviewWindow::kMaxPictureSide);
        EXPECT_LE(bar->m_previewWindow->height(), PreviewWindow::kMaxPictureSide);
        EXPECT_GE(bar->m_previewWindow->width(), 0);
    }
}

TEST_F(BroadcastDialogCommanderTest, LogLinesOfButtonsAndCommands)
{
    // Every log line ends with the current thread number; the expected lines fill a template with
    // the call path, the command name and enter or leave.
    const QString thread = QStringLiteral("(thread: %1 1)").arg(CurrentThreadNumber());
    const QString line = QStringLiteral("%1(%2) to \"ControlBarDialogCommander\" %3 ") + thread;
    // Only lines that name the controller, start with its class name or start with Menu show are
    // compared.
    const QString filter = QStringLiteral("ControlBarDialogCommander|^BroadcastDialogCommander|^Menu show");
    {
        TestLogCapture log;
        // A command posted for the Qt thread runs only when PostedCommandRunner drains it; between
        // its enter and leave lines the minimise-all handling logs Menu show pressed.
        root->execCommandInQtThread(new MinimizeAllWindowsCmd);
        PostedCommandRunner::Drain();
        EXPECT_EQ((QStringList{line.arg(QStringLiteral("execCommandInQtThread"), QStringLiteral("MinimizeAllWindowsCmd"),
                                        QStringLiteral("enter")),
                               QStringLiteral("Menu show pressed"),
                               line.arg(QStringLiteral("execCommandInQtThread"), QStringLiteral("MinimizeAllWindowsCmd"),
                                        QStringLiteral("leave"))}),
                  log.matching(filter));
    }
    {
        // The frequent ones have no enter and leave lines.
        TestLogCapture log;
        // The info command logs no enter or leave lines, so only the camera click's lines appear:
        // the button line, then the enter and leave of the BroadcastingModeCmd it executes.
        root->execCommandInQtThread(new ControlBarSetInfoCmd(25.0));
        PostedCommandRunner::Drain();
        window()->m_btnCamera->click();
        EXPECT_EQ((QStringList{QStringLiteral("BroadcastDialogCommander:: BUTTON_PRESSED Camera"),
                               line.arg(QStringLiteral("execCommand"), QStringLiteral("BroadcastingModeCmd"),
                                        QStringLiteral("enter")),
                               line.arg(QStringLiteral("execCommand"), QStringLiteral("BroadcastingModeCmd"),
                                        QStringLiteral("leave"))}),
                  log.matching(filter));
    }
}

} // namespace

// --- the capture-region markers ---

namespace {

// Inclusive edges left 500, top 300, right 1139, bottom 659; centre (819, 479).
const QRect kMiddle(500, 300, 640, 360); // inside the primary monitor

// The window painted onto transparency, without its background.
QImage Rendered(QWidget *w, const QRegion &source = QRegion())
{
    // An empty source means the whole widget; otherwise the image takes the source's bounding
    // size, and with no render flags the background is left out, so unpainted pixels keep alpha 0.
    QImage image(source.isEmpty() ? w->size() : source.boundingRect().size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    w->render(&image, {}, source, QWidget::RenderFlags());
    return image;
}

bool IsGreen(QRgb p)
{
    // The exact opaque green the marker lines are drawn in; antialiased or blended pixels do not
    // count.
    return qAlpha(p) == 255 && qRed(p) == 50 && qGreen(p) == 230 && qBlue(p) == 50;
}

} // namespace

class CornerWindowsTest : public BroadcastDialogCommanderTest
{
protected:
    CornerWindowsContainer &corners() { return bar->m_cornerWindows; }
    CornerWindow *marker(CornerWindow::Type type)
    {
        // A missing type fails the test and returns null, which every caller checks with
        // ASSERT_NE.
        for (CornerWindow *w : corners().m_windows)
            if (w->type() == type)
                return w;
        ADD_FAILURE() << "no marker of type " << type;
        return nullptr;
    }
    std::vector<Fields> Areas() const { return recorder->fieldsOf<CaptureAreaCmd>(); }
    // Applies a region and drops the CaptureAreaCmd it produced, so each check sees only the
    // commands of the step under test.
    void Place(const QRect &region)
    {
        corners().ApplyRegion(region);
        recorder->clear();
    }
};

TEST_F(CornerWindowsTest, CreatedInListOrderHiddenOverTheVirtualDesktop)
{
    // Creation order is not numeric order: 3 comes before 2, and 4 and 5 come last.
    const std::vector<int> order = {0, 1, 3, 2, 6, 7, 8, 9, 10, 11, 12, 13, 4, 5};
    ASSERT_EQ(order.size(), corners().m_windows.size());
    for (size_t i = 0; i < order.size(); ++i) {
        CornerWindow *w = corners().m_windows[i];
        EXPECT_EQ(order[i], int(w->type()));
        EXPECT_FALSE(w->isVisible());
        EXPECT_TRUE(w->isWindow());
        EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(w->testAttribute(Qt::WA_TranslucentBackground));
        // The inactive button colour is fully transparent, so no background shows around the
        // lines.
        EXPECT_EQ(0, w->palette().color(QPalette::Inactive, QPalette::Button).alpha());
    }
    // Before any placement the region is the whole virtual desktop.
    EXPECT_EQ(QGuiApplication::primaryScreen()->virtualGeometry(), corners().GetRegion());
    // Nothing reports the first region: the hook comes after the windows.
    EXPECT_TRUE(Areas().empty());
}

TEST_F(CornerWindowsTest, PlacementPutsEachTypeAroundTheRegion)
{
    struct Case
    {
        CornerWindow::Type type;
        const char *title;
        QSize size;
        Qt::CursorShape cursor;
        QPoint inMiddle; // for kMiddle: L 500, T 300, R 1139, B 659
        QPoint atEdges;  // for the whole primary monitor
    };
    const Case cases[] = {
        {CornerWindow::TOP_LEFT, "TOP_LEFT", {50, 10}, Qt::SizeVerCursor, {490, 290}, {-10, -10}},
        {CornerWindow::TOP_RIGHT, "TOP_RIGHT", {50, 10}, Qt::SizeVerCursor, {1100, 290}, {1880, -10}},
        {CornerWindow::BOTTOM_LEFT, "BOTTOM_LEFT", {50, 10}, Qt::SizeVerCursor, {490, 660}, {-10, 1080}},
        {CornerWindow::BOTTOM_RIGHT, "BOTTOM_RIGHT", {50, 10}, Qt::SizeVerCursor, {1100, 660}, {1880, 1080}},
        {CornerWindow::TOP_MID, "TOP_MID", {50, 20}, Qt::SizeAllCursor, {794, 280}, {934, -20}},
        {CornerWindow::LEFT_MID, "LEFT_MID", {20, 50}, Qt::SizeAllCursor, {480, 454}, {-20, 514}},
        {CornerWindow::LEFT_UP, "LEFT_UP", {10, 50}, Qt::SizeHorCursor, {490, 290}, {-10, -10}},
        {CornerWindow::LEFT_DOWN, "LEFT_DOWN", {10, 50}, Qt::SizeHorCursor, {490, 620}, {-10, 1040}},
        {CornerWindow::RIGHT_UP, "RIGHT_UP", {10, 50}, Qt::SizeHorCursor, {1140, 290}, {1920, -10}},
        {CornerWindow::RIGHT_DOWN, "RIGHT_DOWN", {10, 50}, Qt::SizeHorCursor, {1140, 620}, {1920, 1040}},
        {CornerWindow::TOP_LEFT_COR, "TOP_LEFT_COR", {10, 10}, Qt::SizeFDiagCursor, {490, 290}, {-10, -10}},
        {CornerWindow::TOP_RIGHT_COR, "TOP_RIGHT_COR", {10, 10}, Qt::SizeBDiagCursor, {1140, 290}, {1920, -10}},
        {CornerWindow::BOT_LEFT_COR, "BOT_LEFT_COR", {10, 10}, Qt::SizeBDiagCursor, {490, 660}, {-10, 1080}},
        {CornerWindow::BOT_RIGHT_COR, "BOT_RIGHT_COR", {10, 10}, Qt::SizeFDiagCursor, {1140, 660}, {1920, 1080}},
    };
    // Around kMiddle the markers sit 10 or 20 pixels outside the edges; around the whole primary
    // they go partly off-screen, e.g. TOP_MID at (1919 / 2 - 25, -20) = (934, -20).
    for (const QRect &region : {kMiddle, kPrimary}) {
        recorder->clear();
        corners().ApplyRegion(region);
        // The hook once per placement, with the inclusive edges made a size.
        EXPECT_EQ((std::vector<Fields>{{region.x(), region.y(), region.width(), region.height()}}), Areas());
        for (const Case &c : cases) {
            SCOPED_TRACE(c.title);
            CornerWindow *w = marker(c.type);
            ASSERT_NE(nullptr, w);
            EXPECT_EQ(QStringLiteral("Tolvane Quillon - ") + QLatin1String(c.title), w->windowTitle());
            EXPECT_EQ(c.size, w->size());
            EXPECT_EQ(c.cursor, w->cursor().shape());
            // Grips centre on an edge: TOP_MID x is (500 + 1139) / 2 - 25 = 794, LEFT_MID y is
            // (300 + 659) / 2 - 25 = 454.
            EXPECT_EQ(region == kMiddle ? c.inMiddle : c.atEdges, w->pos());
        }
    }
}

TEST_F(CornerWindowsTest, PlacementRepaintsOnlyTheGrips)
{
    Place(kMiddle);
    corners().Show();
    QApplication::processEvents(); // exposed and painted once
    struct Counter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            // Counts paint events only and never swallows an event.
            paints += e->type() == QEvent::Paint;
            return false;
        }
    };
    std::vector<std::unique_ptr<Counter>> counters;
    for (CornerWindow *w : corners().m_windows) {
        counters.push_back(std::make_unique<Counter>());
        w->installEventFilter(counters.back().get());
    }
    corners().ApplyRegion(kMiddle); // same place: nothing moves, only update()
    QApplication::processEvents();
    for (size_t i = 0; i < counters.size(); ++i) {
        const CornerWindow *w = corners().m_windows[i];
        SCOPED_TRACE(w->windowTitle().toStdString());
        // Only the two grips, which draw the region's size, repaint when an unchanged region is
        // applied again.
        const bool grip = w->type() == CornerWindow::TOP_MID || w->type() == CornerWindow::LEFT_MID;
        EXPECT_EQ(grip, counters[i]->paints > 0);
        corners().m_windows[i]->removeEventFilter(counters[i].get());
    }
}

// The virtual screen here is (0, 0) to (3199, 1079).
TEST_F(CornerWindowsTest, DragStepsByType)
{
    struct Case
    {
        const char *name;
        int type, dx, dy;
        QRect want;
    };
    // Each case starts from kMiddle; edges move along one axis and keep the opposite edge, minimum
    // 160 by 120; the top edge by 20 gives top 320, height 340, the 7 across ignored, and pushed
    // down 1000 it stops at 659 - 119 = 540.
    const Case cases[] = {
        {"top edge", CornerWindow::TOP_LEFT, 7, 20, {500, 320, 640, 340}},
        {"top edge at the minimum", CornerWindow::TOP_RIGHT, 0, 1000, {500, 540, 640, 120}},
        {"top edge at the screen", CornerWindow::TOP_LEFT, 0, -1000, {500, 0, 640, 660}},
        {"bottom edge", CornerWindow::BOTTOM_LEFT, 0, 15, {500, 300, 640, 375}},
        {"bottom edge at the minimum", CornerWindow::BOTTOM_LEFT, 0, -1000, {500, 300, 640, 120}},
        {"bottom edge at the screen", CornerWindow::BOTTOM_RIGHT, 0, 1000, {500, 300, 640, 780}},
        {"left edge at the screen", CornerWindow::LEFT_UP, -600, 9, {0, 300, 1140, 360}},
        {"left edge at the minimum", CornerWindow::LEFT_DOWN, 600, 0, {980, 300, 160, 360}},
        {"right edge across monitors", CornerWindow::RIGHT_UP, 5000, 0, {500, 300, 2700, 360}},
        {"right edge at the minimum", CornerWindow::RIGHT_DOWN, -600, 0, {500, 300, 160, 360}},
        {"whole region", CornerWindow::LEFT_MID, -10, 10, {490, 310, 640, 360}},
        {"whole region at the screen", CornerWindow::TOP_MID, 3000, -500, {2560, 0, 640, 360}},
        {"top-left corner", CornerWindow::TOP_LEFT_COR, 10, 20, {510, 320, 630, 340}},
        {"top-right corner", CornerWindow::TOP_RIGHT_COR, 10, 20, {500, 320, 650, 340}},
        {"bottom-left corner", CornerWindow::BOT_LEFT_COR, 10, 20, {510, 300, 630, 380}},
        {"bottom-right corner", CornerWindow::BOT_RIGHT_COR, -10, -20, {500, 300, 630, 340}},
        {"corner past every bound", CornerWindow::BOT_RIGHT_COR, 99999, 99999, {500, 300, 2700, 780}},
        {"corner inverted", CornerWindow::TOP_LEFT_COR, 99999, 99999, {980, 540, 160, 120}},
        {"unknown type", 99, 50, 50, kMiddle},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Place(kMiddle);
        corners().Move(c.dx, c.dy, c.type);
        EXPECT_EQ(c.want, corners().GetRegion());
        // Every Move reports the region once, even the unknown type that leaves it unchanged.
        EXPECT_EQ((std::vector<Fields>{{c.want.x(), c.want.y(), c.want.width(), c.want.height()}}), Areas());
    }
}

TEST_F(CornerWindowsTest, ReleaseFitsTheRegionOntoOneMonitor)
{
    struct Case
    {
        const char *name;
        QRect region, want;
        bool applied;
    };
    // Mostly on the first is pushed inside 1920 by 1080 to (1280, 720); 1300 wide is cut to the
    // second monitor's 1280.
    const Case cases[] = {
        {"mostly on the second", {1800, 100, 640, 360}, {1920, 100, 640, 360}, true},
        {"mostly on the first", {1500, 900, 640, 360}, {1280, 720, 640, 360}, true},
        {"wider than the second", {1900, 0, 1300, 1000}, {1920, 0, 1280, 1000}, true},
        {"already fits", kMiddle, kMiddle, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Place(c.region);
        corners().MoveToNearestDisplay();
        EXPECT_EQ(c.want, corners().GetRegion());
        // A region that already fits sends no CaptureAreaCmd.
        EXPECT_EQ(c.applied, !Areas().empty());
    }
}

// Real mouse events on a grip and a bracket, with their global positions.
TEST_F(CornerWindowsTest, MouseDragsAndReleaseSnaps)
{
    Place(kMiddle);
    // The local position is relative to the window's top left; on release no button is reported
    // held.
    const auto send = [](QWidget *w, QEvent::Type type, QPoint global, Qt::MouseButton button) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
        QMouseEvent event(type, QPointF(global - w->pos()), QPointF(global), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &event);
    };
    CornerWindow *grip = marker(CornerWindow::TOP_MID);
    ASSERT_NE(nullptr, grip);
    send(grip, QEvent::MouseMove, {900, 290}, Qt::NoButton); // not dragging yet
    EXPECT_EQ(kMiddle, corners().GetRegion());
    send(grip, QEvent::MouseButtonPress, {800, 290}, Qt::RightButton); // only the left one drags
    send(grip, QEvent::MouseMove, {900, 290}, Qt::NoButton);
    EXPECT_EQ(kMiddle, corners().GetRegion());
    // Moves count from the press point, so reaching (2000, 310) from (800, 290) shifts kMiddle by
    // (1200, 20) to (1700, 320), across both monitors.
    send(grip, QEvent::MouseButtonPress, {800, 290}, Qt::LeftButton);
    send(grip, QEvent::MouseMove, {900, 300}, Qt::NoButton);
    send(grip, QEvent::MouseMove, {2000, 310}, Qt::NoButton); // across the monitors while held
    EXPECT_EQ(QRect(1700, 320, 640, 360), corners().GetRegion());
    // The grip follows: centre 1700 + 319, less half its 50-pixel width, and 20 above the top.
    EXPECT_EQ(QPoint(1700 + 319 - 25, 300), grip->pos());
    send(grip, QEvent::MouseButtonRelease, {2000, 310}, Qt::LeftButton);
    EXPECT_FALSE(grip->isDragging());
    // Release ends the drag and fits the region onto the monitor holding most of it, the second.
    EXPECT_EQ(QRect(1920, 320, 640, 360), corners().GetRegion()); // onto the second

    CornerWindow *corner = marker(CornerWindow::BOT_RIGHT_COR);
    ASSERT_NE(nullptr, corner);
    const QPoint at = corner->pos();
    send(corner, QEvent::MouseButtonPress, at, Qt::LeftButton);
    send(corner, QEvent::MouseMove, at + QPoint(-40, -30), Qt::NoButton);
    // Dragging the bottom-right corner by (-40, -30) shrinks the region to 600 by 330.
    EXPECT_EQ(QRect(1920, 320, 600, 330), corners().GetRegion());
    // Any release fits the region; a right one leaves the drag running.
    send(corner, QEvent::MouseButtonRelease, at, Qt::RightButton);
    EXPECT_TRUE(corner->isDragging());
}

TEST_F(CornerWindowsTest, ZoomStepsAboutThePointerOrTheCentre)
{
    struct Case
    {
        const char *name;
        QPoint cursor;
        QRect want;
    };
    // One tick of 83.3 ms from the start speed: 5 + 2 = 7 pixels of width.
    const Case cases[] = {
        {"pointer inside", {600, 400}, {501, 301, 633, 356}},
        {"pointer outside", {3000, 1000}, {503, 301, 633, 356}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Place(kMiddle);
        QCursor::setPos(c.cursor);
        corners().ZoomInStart();
        corners().ZoomInControl(83.3f);
        EXPECT_FLOAT_EQ(7.0f, corners().ZoomSpeed());
        // Width 640 - 7 = 633, height 633 * 360 / 640 = 356.06 kept as 356; about the pointer the
        // left edge moves 1, about the centre (640 - 633) / 2 = 3.5, giving 503.
        EXPECT_EQ(c.want, corners().GetRegion());
        EXPECT_EQ(1u, Areas().size());
        corners().ZoomInStop();
    }
}

TEST_F(CornerWindowsTest, ZoomSpeedDirectionAndLimits)
{
    // The pointer is off the region, so zooms below go about its centre.
    QCursor::setPos(3000, 1000);
    Place(kMiddle);
    // Neither direction: no step, no hook.
    corners().ZoomInControl(1000.0f);
    EXPECT_EQ(kMiddle, corners().GetRegion());
    EXPECT_TRUE(Areas().empty());

    // The speed grows up to its cap.
    corners().ZoomInStart();
    // Ten seconds raise the speed to its cap of 100, so the width drops by 100 to 540.
    corners().ZoomInControl(10000.0f);
    EXPECT_FLOAT_EQ(100.0f, corners().ZoomSpeed());
    EXPECT_EQ(540, corners().GetRegion().width());
    corners().ZoomInStart(); // already running: the speed stays
    EXPECT_FLOAT_EQ(100.0f, corners().ZoomSpeed());

    // Out while in runs: switches and restarts at the start speed.
    corners().ZoomOutStart();
    EXPECT_FALSE(corners().ZoomInStarted());
    EXPECT_TRUE(corners().ZoomOutStarted());
    EXPECT_FLOAT_EQ(5.0f, corners().ZoomSpeed());
    // Releasing the direction that no longer runs zeroes the speed only.
    corners().ZoomInStop();
    EXPECT_TRUE(corners().ZoomOutStarted());
    EXPECT_FLOAT_EQ(0.0f, corners().ZoomSpeed());
    Place(kMiddle);
    // Zoom out runs from speed 0 here: one 83.3 ms tick adds 2, and the width grows by 2 to 642.
    corners().ZoomInControl(83.3f);
    EXPECT_FLOAT_EQ(2.0f, corners().ZoomSpeed());
    EXPECT_EQ(642, corners().GetRegion().width());
    corners().ZoomOutStop();

    // Limits: the minimum size (the aspect gives way) and the monitor.
    Place(QRect(500, 300, 320, 180));
    corners().ZoomTo(660, 390, -200);
    // A step of -200 on 320 by 180 stops at the minimum 160 by 120, which does not keep 16:9.
    EXPECT_EQ(QSize(160, 120), corners().GetRegion().size());
    Place(QRect(500, 300, 1600, 900));
    corners().ZoomTo(1300, 750, 1000);
    // A step past the monitor clamps the region to the monitor it sits on.
    EXPECT_EQ(kPrimary, corners().GetRegion());
    Place(QRect(2000, 100, 1000, 500));
    corners().ZoomTo(2500, 350, 99999);
    EXPECT_EQ(kSecond, corners().GetRegion());
    // A step of nothing places nothing.
    recorder->clear();
    corners().ZoomTo(2500, 350, 0);
    EXPECT_TRUE(Areas().empty());
    // An empty region has no aspect: it stays empty instead of turning into
    // a region of not-a-number.
    Place(QRect());
    corners().ZoomTo(10, 10, 50);
    EXPECT_EQ(QRect(), corners().GetRegion());
    EXPECT_TRUE(Areas().empty());
}

TEST_F(CornerWindowsTest, RectangleRealCheckAxisCases)
{
    struct Case
    {
        const char *name;
        QRect region, want;
    };
    // On the primary monitor, 1920 x 1080.
    const Case cases[] = {
        {"smaller on both: clamped", {-100, 2000, 640, 360}, {0, 720, 640, 360}},
        {"narrower, taller: top centred", {100, 50, 640, 1200}, {100, -60, 640, 1200}},
        {"wider, lower: left centred", {50, 100, 2000, 360}, {-40, 100, 2000, 360}},
        {"larger, more in height: left centred", {10, 10, 1940, 1200}, {-10, 10, 1940, 1200}},
        {"larger, more in width: top centred", {10, 10, 2120, 1100}, {10, -10, 2120, 1100}},
        {"as wide, taller: unchanged", {10, 10, 1920, 1200}, {10, 10, 1920, 1200}},
    };
    // The centred top or left is half of monitor size minus region size, e.g. (1080 - 1200) / 2 =
    // -60 and (1920 - 1940) / 2 = -10; a region exactly as wide as the monitor is left as it is.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Place(c.region);
        corners().RectangleRealCheck(kPrimary);
        EXPECT_EQ(c.want, corners().GetRegion());
    }
}

TEST_F(CornerWindowsTest, AutopanFollowsThePointerOnlyWhenOn)
{
    Place(kMiddle);
    QCursor::setPos(1000, 600); // 180 right of and 120 below the centre
    // With autopan off the region does not follow the pointer.
    corners().RegionControl(83.3f);
    EXPECT_EQ(kMiddle, corners().GetRegion());
    corners().SetAutopan(true);
    corners().RegionControl(83.3f); // a tenth of the way
    const QRect moved = corners().GetRegion();
    // A tenth of 180 and 120 gives (518, 312), within a pixel.
    EXPECT_NEAR(518, moved.left(), 1);
    EXPECT_NEAR(312, moved.top(), 1);
    EXPECT_EQ(kMiddle.size(), moved.size());
    // Far off: it stays on the monitor.
    QCursor::setPos(0, 0);
    Place(QRect(0, 0, 640, 360));
    // Panning towards the origin would leave the monitor, so the corner region stays.
    corners().AutopanControl(1000.0f);
    EXPECT_EQ(QRect(0, 0, 640, 360), corners().GetRegion());
    corners().SetAutopan(false);
}

TEST_F(CornerWindowsTest, PaintDrawsEachLineBandAndTheGripsSize)
{
    Place(kMiddle);
    struct Case
    {
        CornerWindow::Type type;
        QPoint green, clear; // a pixel in the line's band, one outside it
    };
    // Each line marker is green in one part of its strip and clear in the other; corner brackets
    // and grips are probed for green only.
    const Case cases[] = {
        {CornerWindow::TOP_LEFT, {30, 5}, {5, 5}},       {CornerWindow::TOP_RIGHT, {20, 5}, {45, 5}},
        {CornerWindow::BOTTOM_LEFT, {30, 5}, {5, 5}},    {CornerWindow::BOTTOM_RIGHT, {20, 5}, {45, 5}},
        {CornerWindow::LEFT_UP, {5, 30}, {5, 5}},        {CornerWindow::LEFT_DOWN, {5, 20}, {5, 45}},
        {CornerWindow::RIGHT_UP, {5, 30}, {5, 5}},       {CornerWindow::RIGHT_DOWN, {5, 20}, {5, 45}},
        {CornerWindow::TOP_LEFT_COR, {5, 5}, {-1, -1}},  {CornerWindow::TOP_RIGHT_COR, {5, 5}, {-1, -1}},
        {CornerWindow::BOT_LEFT_COR, {5, 5}, {-1, -1}},  {CornerWindow::BOT_RIGHT_COR, {5, 5}, {-1, -1}},
        {CornerWindow::TOP_MID, {45, 17}, {-1, -1}},     {CornerWindow::LEFT_MID, {10, 45}, {-1, -1}},
    };
    std::vector<QImage> grips;
    for (const Case &c : cases) {
        CornerWindow *w = marker(c.type);
        ASSERT_NE(nullptr, w);
        SCOPED_TRACE(w->windowTitle().toStdString());
        const QImage image = Rendered(w);
        EXPECT_TRUE(IsGreen(image.pixel(c.green)));
        if (c.clear.x() >= 0) {
            EXPECT_EQ(0, qAlpha(image.pixel(c.clear)));
        }
        if (c.type == CornerWindow::TOP_MID || c.type == CornerWindow::LEFT_MID) {
            // Grips have an opaque light-grey background from their first pixel.
            EXPECT_EQ(qRgb(230, 230, 230), image.pixel(0, 0));
            int digits = 0; // the size in the near-white pen
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    digits += qRed(image.pixel(x, y)) > 240 && qGreen(image.pixel(x, y)) > 240;
            EXPECT_GT(digits, 10);
            grips.push_back(image);
        }
    }
    // Another size gives other digits.
    Place(QRect(500, 300, 1280, 720));
    for (CornerWindow::Type type : {CornerWindow::TOP_MID, CornerWindow::LEFT_MID}) {
        // At 1280 by 720 the drawn size changes, so both grip images differ.
        EXPECT_NE(grips[type == CornerWindow::TOP_MID ? 0 : 1], Rendered(marker(type)));
    }
}

TEST_F(CornerWindowsTest, PaintIgnoresARequestOfTenByEighteen)
{
    CornerWindow *w = marker(CornerWindow::LEFT_UP); // green from y 15 down
    ASSERT_NE(nullptr, w);
    for (int height : {18, 19}) {
        SCOPED_TRACE(height);
        // A paint request 10 wide and 18 tall draws nothing; 19 tall draws, so the image's (5, 5),
        // the window's (5, 25), is green only then.
        const QImage image = Rendered(w, QRegion(0, 20, 10, height));
        EXPECT_EQ(height == 19, IsGreen(image.pixel(5, 5))); // the window's (5, 25)
    }
}

TEST_F(CornerWindowsTest, ShowHideRevertAndClose)
{
    // A container made here has no windows, so Show and Repaint have nothing to act on.
    CornerWindowsContainer empty;
    EXPECT_FALSE(empty.isShow());
    empty.Show(); // nothing to do
    empty.Repaint();

    EXPECT_FALSE(corners().isShow());
    // Show-revert shows all markers when the first is hidden and hides them all when it is shown.
    bar->CornerWindowsContainerShowRevert();
    EXPECT_TRUE(corners().isShow());
    for (CornerWindow *w : corners().m_windows)
        EXPECT_TRUE(w->isVisible());
    corners().m_windows.front()->hide();
    EXPECT_FALSE(corners().isShow()); // the first one decides
    bar->CornerWindowsContainerShowRevert();
    EXPECT_TRUE(corners().isShow());
    bar->CornerWindowsContainerShowRevert();
    for (CornerWindow *w : corners().m_windows)
        EXPECT_FALSE(w->isVisible());

    corners().Show();
    // QuitCmd hides every marker.
    Exec(QuitCmd());
    for (CornerWindow *w : corners().m_windows)
        EXPECT_FALSE(w->isVisible());
}

// The first tick of a broadcast measures from the start, not from the
// controller's construction or the previous broadcast.
TEST_F(CornerWindowsTest, TickZoomsFromTheStartOfTheBroadcast)
{
    // 300 ms pass before the start; measured from construction the first tick would reach about 5
    // + 300 / 83.3 * 2, some 12.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Start();
    Place(kMiddle);
    QCursor::setPos(3000, 1000);
    corners().ZoomInStart();
    bar->OnTimerEvent();
    EXPECT_GE(corners().ZoomSpeed(), 5.0f);
    EXPECT_LT(corners().ZoomSpeed(), 7.0f); // 300 ms would give 12
    const int first = corners().GetRegion().width();
    EXPECT_LT(first, 640);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A tick 100 ms later shrinks the region further and raises the speed past 7.
    bar->OnTimerEvent();
    EXPECT_LT(corners().GetRegion().width(), first);
    EXPECT_GT(corners().ZoomSpeed(), 7.0f);
    corners().ZoomInStop();
}
