// The control bar and the capture-region markers on a real X server, with
// the real screen node grabbing the X11 screen on a clock thread of its own.
// The root window shows a pattern in which every 4 x 4 tile names its own
// place, so each grabbed picture tells which rectangle of the screen it is.

#include "Commanders/sources/DesktopGrabberCommander.h"
#include "Control/CommandIds.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/Sync.h"
#include "Control/VideoFrame.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/PreviewCommands.h"
#include "Control/commands/ScreenCommands.h"
#include "Control/commands/WindowCommands.h"
#include "settings/SettingsObject.h"
#include "support/CommandRecorder.h"
#include "support/NodeTestSupport.h"
#include "support/RootTestSupport.h"
#include "support/Screenshots.h"
#include "toolkit/Label.h"
#include "toolkit/MessageWindow.h"
#include "toolkit/PreviewWindow.h"
#include "toolkit/SkinShape.h"
#include "ui/bar/BroadcastDialogCommander.h"
#include "ui/bar/BroadcastWindow.h"
#include "ui/bar/CornerWindow.h"

#include "BarTestSupport.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Xlib last: its macros clash with Qt and GoogleTest names.
#include "support/XcbChild.h"
#include "support/XvfbPainter.h"

namespace {

using Fields = CommandRecorder::Fields;

// The order of events across the threads of a test.
std::atomic<long long> g_order{0};
// Returns a number that grows by one on each call from any thread, so events on the clock, Qt and
// grab threads can be put in order; the first call gives 1, which leaves 0 free to mean "not yet"
// in the atomics below.
long long Next()
{
    return ++g_order;
}

// Packs a pixel's tile into a colour: the top byte 0x80 marks the pattern, the middle byte is x /
// 4 and the low byte y / 4; pixel (13, 6) is tile 3, 1 and gets 0x800301. PlaceOf reads these back
// as bytes 2, 1 and 0 of each pixel.
uint32_t Tile(int x, int y)
{
    return 0x800000u | uint32_t(x / 4) << 8 | uint32_t(y / 4);
}

// The screen node's pictures, each with the order number of the tick that
// asked for it.
class PictureSink : public CommandTarget
{
public:
    // One received frame, kept with the clock order number that was current when it arrived.
    struct Picture
    {
        long long tick;
        std::unique_ptr<VideoFrame> frame;
    };
    PictureSink() : CommandTarget(nullptr, "PictureSink", false) {}
    // Takes ownership of the packet as a VideoFrame and stamps it with the last tick the clock
    // set. The clock sets tick before sending, so an answer to that tick carries its number. The
    // lock guards against the test thread reading while the screen node delivers.
    void ReceivePacket(Packet *p, int) override
    {
        std::lock_guard<std::mutex> hold(lock);
        pictures.push_back({tick.load(), std::unique_ptr<VideoFrame>(static_cast<VideoFrame *>(p))});
    }
    // Command packets are deleted unread.
    void ReceiveCommandPacket(Packet *p, int) override { delete p; }
    // The first picture asked for after order, or null.
    const VideoFrame *After(long long order)
    {
        // Scans in arrival order. Each frame lives behind a unique_ptr, so the returned pointer
        // stays valid even if the vector reallocates on a later push.
        std::lock_guard<std::mutex> hold(lock);
        for (const Picture &p : pictures)
            if (p.tick > order)
                return p.frame.get();
        return nullptr;
    }
    // Read by ReceivePacket on the node's delivery thread and written by the clock thread, hence
    // atomic.
    std::atomic<long long> tick{0}; // set by the clock before each tick
    std::mutex lock;
    std::vector<Picture> pictures;
};

// Which rectangle of the patterned screen the picture is: its top-left
// corner, or an error when its pixels name no single place (two regions
// mixed) or too few are the pattern.
std::string PlaceOf(const VideoFrame &f, QPoint &origin)
{
    // Each bound starts open and every pattern pixel narrows the range of possible origins to its
    // tile times 4 minus its position, plus 0 to 3. For a region starting at x 40, pixel x 0 reads
    // tile 10 and gives [40, 43], and pixel x 3 reads tile 10 and gives [37, 40]; together they
    // fix x at 40.
    int xlo = INT_MIN, xhi = INT_MAX, ylo = INT_MIN, yhi = INT_MAX;
    long long pattern = 0;
    for (int y = 0; y < f.m_height; ++y)
        for (int x = 0; x < f.m_width; ++x) {
            const uint8_t *p = f.GetData() + size_t(y) * size_t(f.m_bytes_per_line) + size_t(x) * 4;
            // Byte 2 holds the 0x80 mark, byte 1 the x tile and byte 0 the y tile, in the order
            // Tile packed them.
            if (p[2] != 0x80)
                continue; // a marker window or its shadow, not the screen
            ++pattern;
            xlo = std::max(xlo, p[1] * 4 - x);
            xhi = std::min(xhi, p[1] * 4 + 3 - x);
            ylo = std::max(ylo, p[0] * 4 - y);
            yhi = std::min(yhi, p[0] * 4 + 3 - y);
            // An empty range means two pixels point to different origins, as when a picture joins
            // two regions.
            if (xlo > xhi || ylo > yhi)
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + " belongs to another place";
        }
    // At least half of the pixels must be pattern.
    if (pattern * 2 < (long long)f.m_width * f.m_height)
        return "only " + std::to_string(pattern) + " pixels show the screen";
    // Only a single remaining origin counts. This needs the picture to cross tile edges in both
    // directions.
    if (xlo != xhi || ylo != yhi)
        return "the place is not certain";
    origin = QPoint(xlo, ylo);
    return {};
}

// Hands every event to a callback and returns false, so the watched widget still gets the event.
class FilterOf : public QObject
{
public:
    explicit FilterOf(std::function<void(QEvent *)> seen) : m_seen(std::move(seen)) {}
    bool eventFilter(QObject *, QEvent *e) override
    {
        m_seen(e);
        return false;
    }

private:
    std::function<void(QEvent *)> m_seen;
};

// Moves the real X pointer through xdotool and returns whether the command succeeded.
bool MouseAt(QPoint p)
{
    return Xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
}

// Above where the stop question comes up, so that it covers nothing grabbed.
const QRect kStoredRegion(40, 20, 200, 100);

// Each test runs twice: once in the parent, which only restarts it under an X server, and once in
// that child, where the fixture does its work.
class BarOnScreenX11Test : public RootFixture
{
protected:
    // In the parent nothing is set up, since the test body only calls RunInXcbChild there.
    void SetUp() override
    {
        if (!IsXcbChild())
            return;
        RootFixture::SetUp();
        if (HasFatalFailure())
            return;
        InstallSkinShapes(); // as the program does: its pictures show no black frames
        m_painter = std::make_unique<XvfbPainter>(nullptr);
        ASSERT_TRUE(m_painter->ok());
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // Paints the root window in 4 px tiles, each coloured by Tile, across the whole primary
        // screen.
        m_painter->backgroundTiles(screen.width(), screen.height(), 4, Tile);

        // The capture settings must be written before the start command at the end, because the
        // first test expects that start to send exactly this region.
        auto g = global();
        g->Set(settings::gkey::g_recordcursor, false);
        g->Set(settings::gkey::g_highlightcursor, false);
        g->Set(settings::gkey::start_capture_2nd_mon, false);
        g->Set(settings::gkey::captureleft, kStoredRegion.left());
        g->Set(settings::gkey::capturetop, kStoredRegion.top());
        g->Set(settings::gkey::capturewidth, kStoredRegion.width());
        g->Set(settings::gkey::captureheight, kStoredRegion.height());

        dialog = std::make_shared<MainDialogAnswers>();
        dialog->mainWindow.setGeometry(100, 100, 400, 300);
        recorder = std::make_shared<CommandRecorder>();
        // Records each region sent to the screen node along with an order number. This lets every
        // picture be matched to the region in force when its tick was sent.
        recorder->Watch<CaptureAreaCmd>([](const CaptureAreaCmd &c) {
            return Fields{c.m_x, c.m_y, c.m_width, c.m_height, Next()};
        });
        bar = std::make_shared<BroadcastDialogCommander>(root, "ControlBarDialogCommander");
        screenNode = std::make_shared<DesktopGrabberCommander>(root, "DesktopGrabberCommander");
        root->addCommandTarget(bar);
        root->addCommandTarget(dialog);
        root->addCommandTarget(recorder);
        root->addCommandTarget(screenNode);
        // Port 6 is the one StartClock sends its START, TICK and STOP packets on.
        m_clockSide.ConnectTo(*screenNode, 6, 0);
        screenNode->ConnectTo(sink, 2, 0);
        screenNode->initialize();
        bar->initialize();
        Exec(StartBroadcastBeginCmd());
    }

    void TearDown() override
    {
        if (!IsXcbChild())
            return;
        // The clock thread is joined before the nodes are released, so it never sends into a
        // destroyed screen node.
        StopClock();
        bar.reset();
        screenNode.reset();
        RootFixture::TearDown();
    }

    // The frame clock's thread: a tick every 20 ms.
    void StartClock()
    {
        // Sends START once, then a TICK every 20 ms until stopped, then STOP. sink.tick is set
        // before each TICK so the pictures that answer it carry its number.
        m_clock = std::thread([this] {
            m_clockSide.SendPacket(NewLiveCommand(CMD_START), 6);
            while (!m_stopClock.load()) {
                sink.tick = Next();
                m_clockSide.SendPacket(NewLiveCommand(CMD_TICK), 6);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            m_clockSide.SendPacket(NewLiveCommand(CMD_STOP), 6);
        });
    }
    void StopClock()
    {
        // Safe to call twice: TearDown calls it again after a test has stopped the clock itself.
        m_stopClock = true;
        if (m_clock.joinable())
            m_clock.join();
    }

    // The regions sent to the screen node: x, y, width, height, order.
    std::vector<Fields> Areas() const { return recorder->fieldsOf<CaptureAreaCmd>(); }

    // The first picture asked for after order is the region, whole.
    void ExpectPictureAfter(long long order, const QRect &region, const char *what)
    {
        // Waits up to 5 s for a picture, then checks its size and, only when PlaceOf finds one
        // origin, that origin.
        const VideoFrame *f = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (f = sink.After(order)) != nullptr; }, 5000)) << what << ": no picture";
        EXPECT_EQ(region.size(), QSize(f->m_width, f->m_height)) << what;
        QPoint origin;
        const std::string error = PlaceOf(*f, origin);
        EXPECT_EQ("", error) << what;
        if (error.empty()) {
            EXPECT_EQ(region.topLeft(), origin) << what;
        }
    }

    // The remaining members are created in SetUp only in the child.
    std::unique_ptr<XvfbPainter> m_painter; // in the child only
    std::shared_ptr<BroadcastDialogCommander> bar;
    std::shared_ptr<MainDialogAnswers> dialog;
    std::shared_ptr<CommandRecorder> recorder;
    std::shared_ptr<DesktopGrabberCommander> screenNode;
    SourceNode m_clockSide;
    PictureSink sink;
    std::thread m_clock;
    std::atomic<bool> m_stopClock{false};
};

// Returns the first visible top-level MessageWindow, or null when none is open.
MessageWindow *OpenBox()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<MessageWindow *>(w); box && box->isVisible())
            return box;
    return nullptr;
}

// Clicking Stop runs the question box in its own loop. Everything checked while the box is open
// runs from a zero-delay timer inside that loop.
TEST_F(BarOnScreenX11Test, StopBoxKeepsTheBarFedAndTheScreenGrabbedWhileItAsks)
{
    if (!IsXcbChild()) {
        RunInXcbChild("BarOnScreenX11Test.StopBox*");
        return;
    }
    bar->m_broadcastWindow->show();
    bar->m_cornerWindows.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bar->m_broadcastWindow, 5000));
    // Records whether each stop command was posted and whether the box was open when it ran; the
    // end expects a single {1, true}.
    recorder->Watch<StopAudioPacketInMainThreadCmd>([](const StopAudioPacketInMainThreadCmd &c) {
        return Fields{c.posted(), OpenBox() != nullptr};
    });
    StartClock();
    // The region the start set is what the screen node grabs.
    const std::vector<Fields> areas = Areas();
    // Only the start has sent a region so far.
    ASSERT_EQ(1u, areas.size());
    // Only x, y, width and height are compared here; the order number varies.
    EXPECT_EQ((Fields{40, 20, 200, 100}), Fields(areas[0].begin(), areas[0].begin() + 4));
    // Order 0 accepts the first picture of any tick.
    ExpectPictureAfter(0, kStoredRegion, "before the box");

    const Card card{64, 36, {Qt::red, Qt::green, Qt::blue, Qt::yellow}};
    std::vector<uint8_t> pixels(size_t(card.width) * card.height * 4);
    {
        // The card's frame is freed at the end of this block, so its pixels are copied for the
        // preview thread to send again and again.
        std::unique_ptr<VideoFrame> f(card.Frame(1, 0.0));
        std::copy(f->GetData(), f->GetData() + pixels.size(), pixels.begin());
    }
    std::atomic<bool> previewing{false};
    std::thread previewThread;
    bool asked = false;
    // Runs inside the box's own loop.
    QTimer::singleShot(0, [&] {
        MessageWindow *box = nullptr;
        asked = WaitFor([&] { return (box = OpenBox()) != nullptr && box->isVisible(); }, 5000);
        if (!asked)
            return;
        EXPECT_EQ(QStringLiteral("Tolvane Quillon - End Broadcast?"), box->Title());
        // The box must stay clear of the region, with a 20 px margin left and above and 10 px
        // right and below, so it never appears in a grabbed picture.
        EXPECT_FALSE(box->geometry().intersects(kStoredRegion.adjusted(-20, -20, 10, 10)))
            << "the box covers the region: " << box->geometry().x() << "," << box->geometry().y() << " "
            << box->width() << "x" << box->height();
        // Pictures asked for after this point must still be the whole region while the box is
        // open.
        const long long opened = Next();

        // Its last time fields 1, 2 and 3 are what the readout shows at the end as 1:02:03.
        getGlobalCommander()->execCommandInQtThread(new ControlBarSetInfoCmd(29.97, 2500, 1, 2, 3, 40));
        getGlobalCommander()->execCommandInQtThread(new StopAudioPacketInMainThreadCmd());
        // The preview node's pictures, from its own thread.
        previewing = true;
        // Sends the copied card to the preview from a thread that is not the Qt thread, about
        // every 33 ms, like the preview node does.
        previewThread = std::thread([&] {
            while (previewing.load()) {
                PreviewCmd picture(false, pixels.data(), card.width, card.height, 32, 2);
                getGlobalCommander()->execCommand(&picture);
                std::this_thread::sleep_for(std::chrono::milliseconds(33));
            }
        });
        EXPECT_TRUE(WaitFor([&] { return bar->m_broadcastWindow->m_lblTime->text() != QStringLiteral("00:00:00"); }, 3000))
            << "the readouts stayed still";
        EXPECT_TRUE(WaitFor([&] { return !recorder->fieldsOf<StopAudioPacketInMainThreadCmd>().empty(); }, 3000));
        std::string last;
        EXPECT_TRUE(WaitFor(
            [&] {
                return (last = Mismatch(bar->m_broadcastWindow->m_preview, card, QRect(0, 0, 64, 36), QSize(64, 36)))
                    .empty();
            },
            3000))
            << "the bar's preview: " << last;
        ExpectPictureAfter(opened, kStoredRegion, "while the box asks");
        SaveScreenshot(QStringLiteral("stop-box-x11"), QGuiApplication::primaryScreen()->grabWindow(0).toImage(),
                       QStringLiteral("bar"));

        // Yes, clicked as a person clicks it.
        QWidget *yes = nullptr;
        // Picks out the Yes button among the box's buttons.
        for (auto *b : box->findChildren<MessageWindowButton *>())
            if (b->type() == MWT_YES)
                yes = b;
        EXPECT_TRUE(yes && MouseAt(yes->mapToGlobal(yes->rect().center())) &&
                    Xdotool({QStringLiteral("click"), QStringLiteral("1")}));
        // If the real click did not close the box, it is closed 2 s later so the Stop click
        // returns and the test cannot hang.
        if (OpenBox())
            QTimer::singleShot(2000, [] { if (MessageWindow *b = OpenBox()) b->close(); });
    });
    // This blocks until the box closes; the timer above runs inside it.
    bar->m_broadcastWindow->m_btnStop->click();
    // The preview thread is stopped only after the box has closed, and must end before the locals
    // it uses go out of scope.
    previewing = false;
    if (previewThread.joinable())
        previewThread.join();
    ASSERT_TRUE(asked) << "no box came up";

    const std::vector<int> types = recorder->types();
    // Yes must send exactly one stop request.
    EXPECT_EQ(1, std::count(types.begin(), types.end(), int(cmd_id::StopBroadcastRequestCmd))) << "Yes stops";
    EXPECT_FALSE(bool(global()->Get(settings::gkey::rtmp_broadcast_limit)));
    EXPECT_EQ((std::vector<Fields>{{1, true}}), recorder->fieldsOf<StopAudioPacketInMainThreadCmd>())
        << "run posted, while the box was open";
    EXPECT_EQ(QStringLiteral("1:02:03"), bar->m_broadcastWindow->m_lblTime->text());
    EXPECT_FALSE(bar->m_broadcastWindow->m_btnStop->isDown());
}

// The TOP_MID marker is dragged for real. A second thread then holds the root screen lock to show
// that the markers and the region sent to the screen node wait for the grab to end.
TEST_F(BarOnScreenX11Test, DraggedRegionIsGrabbedWholeAndAHeldGrabDelaysThePlacement)
{
    if (!IsXcbChild()) {
        RunInXcbChild("BarOnScreenX11Test.Dragged*");
        return;
    }
    CornerWindowsContainer &corners = bar->m_cornerWindows;
    // The front marker is the one whose Move events are watched below.
    CornerWindow *topLeft = corners.m_windows.front();
    CornerWindow *grip = nullptr;
    for (CornerWindow *w : corners.m_windows)
        if (w->type() == CornerWindow::TOP_MID)
            grip = w;
    ASSERT_TRUE(grip);
    corners.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grip, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return grip->pos() == QPoint(40 + 99 - 25, 0); }, 3000));
    // Gives the markers time to paint before the screenshot.
    QTest::qWait(200); // the markers painted
    SaveScreenshot(QStringLiteral("markers-x11"), QGuiApplication::primaryScreen()->grabWindow(0).toImage(),
                   QStringLiteral("bar"));
    StartClock();
    ExpectPictureAfter(0, kStoredRegion, "the stored region");

    // A drag by the width grip, in steps, then released.
    const QPoint at = grip->mapToGlobal(grip->rect().center());
    ASSERT_TRUE(MouseAt(at));
    ASSERT_TRUE(Xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
    // The pointer moves in three steps. The last offset, (300, 100), moves the region from 40,20
    // to 340,120 and keeps its size.
    for (const QPoint step : {QPoint(100, 30), QPoint(200, 60), QPoint(300, 100)})
        ASSERT_TRUE(MouseAt(at + step));
    ASSERT_TRUE(Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    const QRect moved(340, 120, 200, 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return corners.GetRegion() == moved; }, 3000));
    ASSERT_FALSE(Areas().empty());
    // The last recorded region's order number marks when it was sent; a picture asked for later
    // must show it.
    ExpectPictureAfter(Areas().back()[4], moved, "after the drag");

    // A grab in progress: the next drag step waits for it, and so do the
    // markers and the region the screen node is told.
    std::atomic<bool> held{false};
    std::atomic<long long> motion{0}, released{0}, placed{0};
    // Stamps the first mouse move the grip gets while the lock is held.
    FilterOf onGrip([&](QEvent *e) {
        if (e->type() == QEvent::MouseMove && held.load() && !motion.load())
            motion = Next();
    });
    // Stamps the first move of the top-left marker while the lock is held.
    FilterOf onMarker([&](QEvent *e) {
        if (e->type() == QEvent::Move && held.load() && !placed.load())
            placed = Next();
    });
    grip->installEventFilter(&onGrip);
    topLeft->installEventFilter(&onMarker);
    const size_t areasBefore = Areas().size();
    // Holds the screen lock until the grip has seen motion (at most about 5 s), then 300 ms more,
    // stamping the release just before unlocking.
    std::thread grab([&] {
        Mutex *screen = RootScreenLock();
        screen->lock();
        held = true;
        for (int i = 0; i < 500 && !motion.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        released = Next();
        screen->unlock();
    });
    ASSERT_TRUE(WaitFor([&] { return held.load(); }, 3000));
    const QPoint at2 = grip->mapToGlobal(grip->rect().center());
    EXPECT_TRUE(MouseAt(at2));
    EXPECT_TRUE(Xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
    // A 60 px step left, so the region should end at 280,120.
    EXPECT_TRUE(MouseAt(at2 - QPoint(60, 0)));
    EXPECT_TRUE(Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    grab.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return placed.load() != 0; }, 3000));
    grip->removeEventFilter(&onGrip);
    topLeft->removeEventFilter(&onMarker);
    const std::vector<Fields> areas = Areas();
    ASSERT_GT(areas.size(), areasBefore) << "the step was not delivered";
    EXPECT_GT(motion.load(), 0) << "the step did not reach the grip while the grab ran";
    // The order is motion, then release, then the marker move and the new region; if either the
    // move or the region came before the release, the held lock did not delay it.
    EXPECT_GT(released.load(), motion.load());
    EXPECT_GT(placed.load(), released.load()) << "the markers moved while the grab ran";
    EXPECT_GT(areas[areasBefore][4], released.load()) << "the screen node was told while the grab ran";
    // The last recorded region, rebuilt from its first four fields.
    const QRect last(int(areas.back()[0]), int(areas.back()[1]), int(areas.back()[2]), int(areas.back()[3]));
    EXPECT_EQ(QRect(280, 120, 200, 100), last);
    ExpectPictureAfter(areas.back()[4], last, "after the held grab");
    StopClock();

    // No picture mixes two regions: each is one whole rectangle the screen
    // node was told, the one in force when it was asked for or a later one.
    std::lock_guard<std::mutex> hold(sink.lock);
    ASSERT_GT(sink.pictures.size(), 20u);
    for (const PictureSink::Picture &p : sink.pictures) {
        SCOPED_TRACE(testing::Message() << "picture of tick " << p.tick);
        QPoint origin;
        const std::string error = PlaceOf(*p.frame, origin);
        ASSERT_EQ("", error);
        const QRect got(origin, QSize(p.frame->m_width, p.frame->m_height));
        // Finds the last region sent before the picture's tick. With regions at orders 5, 40 and
        // 90 and a tick of 60, that is index 1.
        size_t inForce = 0;
        for (size_t i = 0; i < areas.size(); ++i)
            if (areas[i][4] < p.tick)
                inForce = i;
        bool known = false;
        // Accepts the region in force or any later one, because a region may change between the
        // tick and the grab.
        for (size_t i = inForce; i < areas.size(); ++i)
            known = known || got == QRect(int(areas[i][0]), int(areas[i][1]), int(areas[i][2]), int(areas[i][3]));
        EXPECT_TRUE(known) << got.x() << "," << got.y() << " " << got.width() << "x" << got.height();
    }
}

} // namespace
