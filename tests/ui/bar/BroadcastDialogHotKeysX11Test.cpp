// The control bar's hot keys on a real X server: the real hot-key controller
// (handed out by a node that stands for the main dialog) grabs the keys on
// the root window, xdotool types them, and the bar acts as its buttons do.

#include "Control/CommandIds.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/PreviewCommands.h"
#include "Control/commands/WindowCommands.h"
#include "settings/ShortCutParameters.h"
#include "BarTestSupport.h"
#include "support/CommandRecorder.h"
#include "support/LogCapture.h"
#include "support/RootTestSupport.h"
#include "support/Screenshots.h"
#include "toolkit/Button.h"
#include "toolkit/HotKeyData.h"
#include "toolkit/MessageWindow.h"
#include "tools/HotKeyControllerMac.h"
#include "ui/bar/BroadcastDialogCommander.h"
#include "ui/bar/BroadcastWindow.h"

#include <QApplication>
#include <QTimer>

#include <memory>
#include <vector>

#include "support/XcbChild.h"

#include <X11/keysym.h>

namespace {

using Fields = CommandRecorder::Fields;

// Ctrl with a function key (positional codes), one per stored shortcut.
struct Shortcut
{
    // Index into the vector from global()->Shortcuts(); SetUp writes each entry at
    // records[size_t(record)], so that vector must already hold a slot for every SHORTCUT_NAME
    // listed below.
    SHORTCUT_NAME record;
    // Stored together with Qt::ControlModifier as the shortcut's key; typed must name the same
    // press for xdotool, or the test would type a key the bar never registered.
    int keyCode;
    const char *typed; // as xdotool names it
};
// SetUp writes each entry over its stored shortcut, and the tests type only the typed strings, so
// the pairs must match one to one: F1 through F9, one per record.
const Shortcut kShortcuts[] = {
    {SH_STOP, 122, "ctrl+F1"},        {SH_ZOOMIN, 120, "ctrl+F2"},         {SH_ZOOMOUT, 99, "ctrl+F3"},
    {SH_DESKTOP, 118, "ctrl+F4"},     {SH_DESKTOP_WEB, 96, "ctrl+F5"},     {SH_DESKTOP_WEB_3D, 97, "ctrl+F6"},
    {SH_WEBCAM_ONLY, 98, "ctrl+F7"},  {SH_GREENBRACKETS, 100, "ctrl+F8"},  {SH_MINIMIZE, 101, "ctrl+F9"},
};

// What a key may do, as the test sees it from outside the bar.
struct Seen
{
    // Counted by the fixture's box closer; a box is counted once, when it is answered.
    size_t questions = 0;      // stop questions asked
    // The fields of each BroadcastingModeCmd the recorder caught, in the order they were posted.
    std::vector<Fields> modes; // picture modes announced
    // Taken from the number of "ZoomIn Release" log lines, so a press counts only once its release
    // has been logged.
    int zoomIns = 0;           // zoom-in releases
    int zoomOuts = 0;
    // Mirrors m_cornerWindows.isShow(); Effect::Frame flips it, so two Ctrl+F8 presses in a row
    // end where they began.
    bool frameShown = false;
    // Defaulted equality compares every field; Press waits on it and then checks each field on its
    // own to report which one differs.
    bool operator==(const Seen &) const = default;
};

// The single change one key press should make to Seen; Nothing means the snapshot must stay equal.
enum class Effect { Nothing, Asks, Screen, Camera, Mix2D, Mix3D, ZoomIn, ZoomOut, Frame };

// Takes the snapshot by value and returns it with one change applied: from empty modes, Mix3D
// gives modes {{4}} and leaves the counters alone.
Seen After(Seen s, Effect e)
{
    switch (e) {
    case Effect::Nothing: break;
    case Effect::Asks: ++s.questions; break;
    case Effect::Screen: s.modes.push_back({0}); break;
    case Effect::Camera: s.modes.push_back({1}); break;
    case Effect::Mix2D: s.modes.push_back({2}); break;
    case Effect::Mix3D: s.modes.push_back({4}); break;
    case Effect::ZoomIn: ++s.zoomIns; break;
    case Effect::ZoomOut: ++s.zoomOuts; break;
    case Effect::Frame: s.frameShown = !s.frameShown; break;
    }
    return s;
}

class BarHotKeysX11Test : public RootFixture
{
protected:
    void SetUp() override
    {
        // In the parent process the fixture stays empty; each test body then calls RunInXcbChild,
        // and the real work runs in the child.
        if (!IsXcbChild())
            return; // the parent only starts the server and the child
        RootFixture::SetUp();
        dialog = std::make_shared<MainDialogAnswers>();
        dialog->mainWindow.setGeometry(100, 100, 400, 300);
        recorder = std::make_shared<CommandRecorder>();
        // Each Watch turns one command type into the Fields the recorder keeps; fieldsOf later
        // returns them in arrival order.
        recorder->Watch<BroadcastingModeCmd>([](const BroadcastingModeCmd &c) { return Fields{c.m_mode}; });
        recorder->Watch<DisplayDebugStatsCmd>([](const DisplayDebugStatsCmd &c) { return Fields{c.m_show}; });
        recorder->Watch<DisplayDebugInfoCmd>([](const DisplayDebugInfoCmd &c) { return Fields{c.m_on}; });
        recorder->Watch<MixerDebugPreviewCmd>([](const MixerDebugPreviewCmd &c) { return Fields{c.m_on}; });
        node = std::make_shared<BroadcastDialogCommander>(root, "ControlBarDialogCommander");
        // A plain alias for member access in the tests; node keeps ownership.
        bar = node.get();
        root->addCommandTarget(node);
        root->addCommandTarget(dialog);
        root->addCommandTarget(recorder);
        // initialize runs only after all targets are added to root, so commands sent during it can
        // reach the dialog and the recorder.
        node->initialize();
        // The records are copied, changed and stored back as a whole. They are written after
        // initialize; the changed-shortcut test shows the keys are read again at each broadcast
        // start, so Start picks these up.
        std::vector<ShortCutParameters> records = global()->Shortcuts();
        for (const Shortcut &s : kShortcuts)
            records[size_t(s.record)] = {s.keyCode, uint32_t(Qt::ControlModifier), -1, 0};
        global()->Shortcuts(records);
        // A modal box on a real display runs its own loop: answered No from there.
        QObject::connect(&boxCloser, &QTimer::timeout, [this] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<MessageWindow *>(w); box && box->isVisible() && !box->property("answered").toBool()) {
                    box->setProperty("answered", true);
                    ++questions;
                    // The second button is the No answer, so the broadcast stays live after every
                    // STOP question.
                    box->buttons()[1]->click();
                }
        });
        boxCloser.start(50);
    }

    void TearDown() override
    {
        if (!IsXcbChild())
            return;
        // Every slot of the controller is unregistered before node goes and before the root
        // fixture tears down, so no key stays registered into the next test.
        for (unsigned slot = 0; slot < HotKeyControllerMac::kSlotCount; ++slot)
            dialog->hotKeys.unregisterHotKey(slot);
        node.reset();
        RootFixture::TearDown();
    }

    void Start(bool camera)
    {
        // The camera flag must be set before CheckCameraEnable reads it; the broadcast then begins
        // with that camera state.
        windows->cameraMode = camera;
        root->CheckCameraEnable();
        Exec(StartBroadcastBeginCmd());
    }

    Seen Now() const
    {
        // Built only from things outside the bar: the box counter, the recorder, the log and the
        // corner windows.
        Seen s;
        s.questions = questions;
        s.modes = recorder->fieldsOf<BroadcastingModeCmd>();
        s.zoomIns = log.count(QStringLiteral("ZoomIn Release"));
        s.zoomOuts = log.count(QStringLiteral("ZoomOut Release"));
        s.frameShown = bar->m_cornerWindows.isShow();
        return s;
    }

    // Types the key and expects exactly that effect (nothing else) to follow.
    void Press(const char *typed, Effect effect)
    {
        SCOPED_TRACE(typed);
        // The expected state is taken before typing, so the effect is measured against whatever
        // earlier presses left behind.
        const Seen expected = After(Now(), effect);
        ASSERT_TRUE(Xdotool({QStringLiteral("key"), QString::fromLatin1(typed)}));
        // With no change to wait for, a fixed 300 ms gives a wrong effect time to show up before
        // the comparison.
        if (effect == Effect::Nothing)
            QTest::qWait(300);
        else
            (void)QTest::qWaitFor([&] { return Now() == expected; }, 3000); // compared field by field below
        const Seen now = Now();
        EXPECT_EQ(expected.questions, now.questions);
        EXPECT_EQ(expected.modes, now.modes);
        EXPECT_EQ(expected.zoomIns, now.zoomIns);
        EXPECT_EQ(expected.zoomOuts, now.zoomOuts);
        EXPECT_EQ(expected.frameShown, now.frameShown);
    }

    TestLogCapture log;
    QTimer boxCloser;
    size_t questions = 0;
    std::shared_ptr<MainDialogAnswers> dialog;
    std::shared_ptr<CommandRecorder> recorder;
    std::shared_ptr<BroadcastDialogCommander> node;
    BroadcastDialogCommander *bar = nullptr;
};

} // namespace

TEST_F(BarHotKeysX11Test, EachKeyActsAsItsButtonWithAndWithoutCamera)
{
    if (!IsXcbChild()) {
        RunInXcbChild("BarHotKeysX11Test.EachKeyActsAsItsButtonWithAndWithoutCamera");
        return;
    }
    struct Case
    {
        const char *typed;
        Effect withCamera;
        Effect withoutCamera;
    };
    // Ctrl+F8 appears twice so the frame toggles back to hidden. Ctrl+F9 is expected to change
    // nothing on the bar in either camera state. The camera-only modes expect Nothing without a
    // camera.
    const Case cases[] = {
        {"ctrl+F1", Effect::Asks, Effect::Asks},
        {"ctrl+F4", Effect::Screen, Effect::Screen},
        {"ctrl+F7", Effect::Camera, Effect::Nothing},
        {"ctrl+F5", Effect::Mix2D, Effect::Nothing},
        {"ctrl+F6", Effect::Mix3D, Effect::Nothing},
        {"ctrl+F2", Effect::ZoomIn, Effect::ZoomIn},
        {"ctrl+F3", Effect::ZoomOut, Effect::ZoomOut},
        {"ctrl+F8", Effect::Frame, Effect::Frame},
        {"ctrl+F8", Effect::Frame, Effect::Frame},
        {"ctrl+F9", Effect::Nothing, Effect::Nothing}, // the main dialog's minimise key
    };
    for (bool camera : {true, false}) {
        SCOPED_TRACE(camera ? "camera" : "no camera");
        Start(camera);
        for (const Case &c : cases)
            Press(c.typed, camera ? c.withCamera : c.withoutCamera);
        // Each STOP question was answered No by the box closer, so no stop request may have been
        // posted.
        EXPECT_TRUE(bar->isLive()) << "No leaves the broadcast live";
        EXPECT_TRUE(recorder->fieldsOf<StopBroadcastRequestCmd>().empty());
        // The broadcast is stopped so the next loop pass can start it again with the other camera
        // state.
        Exec(StopBroadcastBeginCmd());
    }

    // After a stop only the info and mixer-preview keys act.
    Start(true);
    // Once stopped, every stored shortcut in the table must change nothing.
    Exec(StopBroadcastBeginCmd());
    for (const Case &c : cases)
        Press(c.typed, Effect::Nothing);
    // Cleared so that only the three debug keys typed below are counted.
    recorder->clear();
    ASSERT_TRUE(Xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+alt+d")}));
    ASSERT_TRUE(Xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+alt+i")}));
    ASSERT_TRUE(Xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+alt+m")}));
    // The mixer-preview key is typed last, so waiting for its one command lets the checks below
    // assume the earlier keys have been handled. After a stop, the stats key must post nothing,
    // while the info and mixer-preview keys both act.
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder->fieldsOf<MixerDebugPreviewCmd>().size() == 1; }, 3000));
    EXPECT_TRUE(recorder->fieldsOf<DisplayDebugStatsCmd>().empty());
    EXPECT_EQ((std::vector<Fields>{{1}}), recorder->fieldsOf<DisplayDebugInfoCmd>());
    EXPECT_FALSE(global()->Get(settings::gkey::display_debug_stats));
    EXPECT_TRUE(global()->Get(settings::gkey::display_debug_info));
    EXPECT_TRUE(global()->Get(settings::gkey::AudioMixerPreview));
}

TEST_F(BarHotKeysX11Test, DebugKeysToggleLogAndPostTheirSetting)
{
    if (!IsXcbChild()) {
        RunInXcbChild("BarHotKeysX11Test.DebugKeysToggleLogAndPostTheirSetting");
        return;
    }
    Start(false);
    struct Case
    {
        const char *typed;
        const settings::gkey::DefaultedKey<bool> &setting;
        std::function<std::vector<Fields>()> posted;
        const char *on;
        const char *off;
    };
    const Case cases[] = {
        {"ctrl+shift+alt+d", settings::gkey::display_debug_stats,
         [&] { return recorder->fieldsOf<DisplayDebugStatsCmd>(); }, "Display stats ON", "Display stats OFF"},
        {"ctrl+shift+alt+i", settings::gkey::display_debug_info,
         [&] { return recorder->fieldsOf<DisplayDebugInfoCmd>(); }, "Display info ON", "Display info OFF"},
        {"ctrl+shift+alt+m", settings::gkey::AudioMixerPreview,
         [&] { return recorder->fieldsOf<MixerDebugPreviewCmd>(); }, "Mixer preview ON", "Mixer preview OFF"},
    };
    // Each debug key is typed twice from each starting value, so it must toggle away and back.
    for (const bool initially : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.typed << " from " << initially);
            global()->Set(c.setting, initially);
            recorder->clear();
            // Log lines from earlier cases are taken first, so only the two lines added by this
            // case are compared.
            const QStringList before = log.matching(QStringLiteral("^(Display|Mixer) (stats|info|preview) O"));
            for (int i = 0; i < 2; ++i)
                ASSERT_TRUE(Xdotool({QStringLiteral("key"), QString::fromLatin1(c.typed)}));
            EXPECT_TRUE(QTest::qWaitFor([&] { return c.posted().size() == 2; }, 3000));
            // Example: with the setting off at first, the posts are {1} then {0}, and the log
            // gains "ON" then "OFF".
            EXPECT_EQ((std::vector<Fields>{{!initially}, {initially}}), c.posted());
            EXPECT_EQ(initially, global()->Get(c.setting)) << "back where it was";
            const QStringList lines = log.matching(QStringLiteral("^(Display|Mixer) (stats|info|preview) O"));
            const QString first = QString::fromLatin1(initially ? c.off : c.on);
            const QString second = QString::fromLatin1(initially ? c.on : c.off);
            EXPECT_EQ(before + QStringList({first, second}), lines);
        }
    }
}

TEST_F(BarHotKeysX11Test, ChangedShortcutIsTakenAtTheNextStartAndAHeldKeyFails)
{
    if (!IsXcbChild()) {
        RunInXcbChild("BarHotKeysX11Test.ChangedShortcutIsTakenAtTheNextStartAndAHeldKeyFails");
        return;
    }
    Start(true);
    Exec(StopBroadcastBeginCmd());
    // While idle: STOP moves to Ctrl+F10, and another program takes Ctrl+F11,
    // which becomes SCREEN's key.
    std::vector<ShortCutParameters> records = global()->Shortcuts();
    // The new keys are stored while idle; the running controller keeps the old ones until the next
    // Start.
    records[SH_STOP] = {109, uint32_t(Qt::ControlModifier), -1, 0};
    records[SH_DESKTOP] = {103, uint32_t(Qt::ControlModifier), -1, 0};
    global()->Shortcuts(records);
    // A second X connection, so the Ctrl+F11 grab belongs to a client other than the bar.
    Display *other = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, other);
    const Window rootWindow = DefaultRootWindow(other);
    XGrabKey(other, XKeysymToKeycode(other, XK_F11), ControlMask, rootWindow, False, GrabModeAsync, GrabModeAsync);
    // The sync makes the grab take effect before Start tries to register the same key.
    XSync(other, False);

    Start(true);
    // The stop button's hint shows the new key, upper-cased in parentheses.
    EXPECT_EQ(QStringLiteral("(%1)").arg(HotKeyData::getVisStr(109, Qt::ControlModifier).toUpper()),
              bar->m_broadcastWindow->m_btnStop->centerText);
    EXPECT_TRUE(log.contains(QStringLiteral("hot key 6: key code 103 is held by another program")));
    // The old key is inert, the new key asks, and the key held by the other client does nothing.
    Press("ctrl+F1", Effect::Nothing);
    Press("ctrl+F10", Effect::Asks);
    Press("ctrl+F11", Effect::Nothing);
    // A direct click, not a key, so the screen mode is posted even though its hot key failed.
    bar->m_broadcastWindow->m_btnScreen->click();
    EXPECT_EQ((std::vector<Fields>{{0}}), recorder->fieldsOf<BroadcastingModeCmd>()) << "the button still works";

    bar->m_broadcastWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bar->m_broadcastWindow));
    SaveScreenshot(QStringLiteral("bar-hot-key-hints"), bar->m_broadcastWindow->grab().toImage(), QStringLiteral("bar"));
    // Closing the connection also releases the grab it made.
    XCloseDisplay(other);
}

TEST_F(BarHotKeysX11Test, HeldZoomKeyZoomsUntilReleased)
{
    if (!IsXcbChild()) {
        RunInXcbChild("BarHotKeysX11Test.HeldZoomKeyZoomsUntilReleased");
        return;
    }
    // The capture region is set before Start so the corner region begins at exactly (40, 40, 400,
    // 300).
    global()->Set(settings::gkey::capturewidth, 400);
    global()->Set(settings::gkey::captureheight, 300);
    global()->Set(settings::gkey::captureleft, 40);
    global()->Set(settings::gkey::capturetop, 40);
    Start(false);
    Button *zoomIn = bar->m_broadcastWindow->m_btnZoomIn;
    const QRect before = bar->m_cornerWindows.GetRegion();
    ASSERT_EQ(QRect(40, 40, 400, 300), before);

    // Only keydown is sent, so the key stays held until the keyup below.
    ASSERT_TRUE(Xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+F2")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return zoomIn->isDown(); }, 3000)) << "shown down while held";
    QTest::qWait(400); // a dozen ticks
    const QRect held = bar->m_cornerWindows.GetRegion();
    EXPECT_LT(held.width(), before.width()) << "shrinking while held";
    EXPECT_TRUE(zoomIn->isDown());
    QTest::qWait(300);
    // Two samples taken 300 ms apart show that the zoom continues while the key is held, rather
    // than stopping after a single step.
    EXPECT_LT(bar->m_cornerWindows.GetRegion().width(), held.width()) << "still shrinking";
    ASSERT_TRUE(Xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+F2")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !zoomIn->isDown(); }, 3000)) << "shown up after";
    EXPECT_FALSE(bar->m_cornerWindows.ZoomInStarted());
    // Some movement may still follow the release, so the region is sampled only after this wait,
    // then again 300 ms later.
    QTest::qWait(200); // the speed runs out
    const QRect after = bar->m_cornerWindows.GetRegion();
    QTest::qWait(300);
    EXPECT_EQ(after, bar->m_cornerWindows.GetRegion()) << "stopped";
    // However many ticks the zoom ran, one hold logs one press and one release.
    EXPECT_EQ(1, log.count(QStringLiteral("ZoomIn Pressed")));
    EXPECT_EQ(1, log.count(QStringLiteral("ZoomIn Release")));
}

// With another program's window focused, the STOP key opens the real
// question; a second STOP key while it is open asks nothing, and No keeps
// the broadcast live.
TEST_F(BarHotKeysX11Test, StopKeyAsksOnceFromAnotherProgram)
{
    if (!IsXcbChild()) {
        RunInXcbChild("BarHotKeysX11Test.StopKeyAsksOnceFromAnotherProgram");
        return;
    }
    // The box closer is stopped so the box stays open for the test to answer with the real mouse.
    boxCloser.stop();
    Display *other = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, other);
    // A window on another connection takes the focus, so the STOP key can reach the bar only
    // through the key registered on the root window.
    const Window focused = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 200, 100, 0, 0, 0);
    XMapWindow(other, focused);
    XSync(other, False);
    // The wait lets the window be mapped before the focus is moved to it.
    QTest::qWait(100);
    XSetInputFocus(other, focused, RevertToParent, CurrentTime);
    XSync(other, False);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(other, &focus, &revert);
    ASSERT_EQ(focused, focus) << "the other program has the focus";

    Start(true);
    // Counts MessageWindow top-levels that are currently visible.
    const auto openBoxes = [] {
        int n = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            n += qobject_cast<MessageWindow *>(w) && w->isVisible();
        return n;
    };
    // Acts from inside the box's own loop once the box is up.
    int boxesSeen = -1;
    QTimer poll;
    // This timer fires inside the box's own modal loop. It stops itself first so it acts only
    // once, then types STOP again with the box still open.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (openBoxes() != 1)
            return;
        poll.stop();
        Xdotool({QStringLiteral("key"), QStringLiteral("ctrl+F1")});
        QTest::qWait(300);
        boxesSeen = openBoxes();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<MessageWindow *>(w); box && box->isVisible()) {
                QWidget *no = box->buttons()[1];
                // The No button's centre in screen coordinates, where xdotool moves the real
                // pointer before clicking.
                const QPoint at = no->mapToGlobal(no->rect().center());
                Xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                         QStringLiteral("click"), QStringLiteral("1")});
            }
    });
    poll.start(100);
    ASSERT_TRUE(Xdotool({QStringLiteral("key"), QStringLiteral("ctrl+F1")}));
    // This waits until the poll has acted and no box is open any more.
    EXPECT_TRUE(QTest::qWaitFor([&] { return boxesSeen >= 0 && openBoxes() == 0; }, 10000));
    EXPECT_EQ(1, boxesSeen) << "the second key asked nothing";
    EXPECT_TRUE(recorder->fieldsOf<StopBroadcastRequestCmd>().empty());
    EXPECT_TRUE(bar->isLive());
    // The focus window and its connection are closed after the checks.
    XDestroyWindow(other, focused);
    XCloseDisplay(other);
}
