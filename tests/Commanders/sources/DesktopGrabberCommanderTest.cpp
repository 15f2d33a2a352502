/*
 * Tests the desktop grabber node with a synthetic one-monitor screen put in place of real screen
 * reads. A source node feeds the node's in-pin 0 from its out-pin 6, and the node's out-pin 2
 * feeds a FrameSink. SetUp installs the screen maker, a post hook that collects the codes of
 * posted error notifications, and private settings whose source time-out is 400. Tests call
 * MakeNode, drive start, tick and stop through the source, and run area and source commands on the
 * node directly. TearDown drops the node before it clears the hooks and settings that node used.
 */
#include "Commanders/sources/DesktopGrabberCommander.h"

#include "Control/CommandIds.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/Sync.h"
#include "Control/VideoFrame.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/ScreenCommands.h"
#include "Control/commands/SourceCommands.h"
#include "capture/DesktopGrabberBase.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"
#include "support/PrivateSettings.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// Keeps every frame that arrives on its in-pin 0; command packets are
// counted and deleted. Runs on the sender's thread.
class FrameSink : public CommandTarget
{
public:
    FrameSink() : CommandTarget(nullptr, "FrameSink", false) {}
    // Every packet that comes in here is cast to VideoFrame and owned by frames, so frames stay
    // readable after the call. Command packets arrive through ReceiveCommandPacket instead.
    void ReceivePacket(Packet *p, int) override { frames.emplace_back(static_cast<VideoFrame *>(p)); }
    void ReceiveCommandPacket(Packet *p, int) override
    {
        // The code is read before the delete, because this sink owns the command packets it
        // receives.
        commands.push_back(CommandPacket::CodeOf(p));
        delete p;
    }
    std::vector<std::unique_ptr<VideoFrame>> frames;
    std::vector<int> commands;
};

// One 1920 x 1080 monitor at the origin. The pixel checks in FramesCarryTheAreaFieldsAndAspect use
// the same bounds to decide what counts as off the screen.
const std::vector<ScreenRect> kMonitors = {{0, 0, 1920, 1080}};

class DesktopGrabberNode : public testing::Test
{
protected:
    void SetUp() override
    {
        // Runs whenever the grabber needs a screen. With noScreen set it fails with an error text
        // that the time-out test later expects to see logged. Otherwise it keeps a raw pointer to
        // the new screen so tests can set failNext, but the grabber owns that screen.
        DesktopGrabberBase::SetScreenSourceMaker([this](ScreenReadKind, std::string &error) -> std::unique_ptr<ScreenSource> {
            if (noScreen) {
                error = "cannot open the X display";
                return nullptr;
            }
            auto screen = std::make_unique<SyntheticScreenSource>(kMonitors);
            lastScreen = screen.get();
            return screen;
        });
        // Every posted command ends here and is deleted. Only the codes of error notifications are
        // kept, and they are written under the same lock that Errors and ClearErrors read under.
        SetPostCommandFunction([this](Command *cmd) {
            std::lock_guard<std::mutex> g(m_postedLock);
            if (cmd->type() == cmd_id::BroadcastErrorNotifyCmd)
                errors.push_back(static_cast<BroadcastErrorNotifyCmd *>(cmd)->m_code);
            delete cmd;
        });
        m_settings = std::make_unique<PrivateSettings>(missingKeys());
        // A 400 ms source time-out. The time-out tests sleep 500 ms to get past it.
        m_settings->store().GetGlobal()->Set(settings::gkey::source_time_out, 400);
    }
    void TearDown() override
    {
        // The node goes first, while the post hook and the screen maker it was built with are
        // still installed.
        DropNode();
        SetPostCommandFunction({});
        DesktopGrabberBase::SetScreenSourceMaker({});
        m_settings.reset();
    }
    virtual std::initializer_list<const char *> missingKeys() { return {}; }

    // Builds and initialises the node: source out 6 -> node in 0, node out 2
    // -> sink.
    void MakeNode()
    {
        // Dropping any earlier node first lets a test build a fresh node on every pass of its case
        // loop.
        DropNode();
        node = std::make_unique<DesktopGrabberCommander>(nullptr, "DesktopGrabberCommander");
        source.ConnectTo(*node, 6, 0);
        node->ConnectTo(sink, 2, 0);
        node->initialize();
    }
    // The source keeps its wire to the node: unwire it before the node goes,
    // or the next wiring (or the source's own end) reaches into the deleted
    // node.
    void DropNode()
    {
        source.Disconnect(6);
        node.reset();
    }
    // A live command sent on out-pin 6 reaches the node's in-pin 0, the same way a clock's
    // commands would.
    void Send(int code) { source.SendPacket(NewLiveCommand(code), 6); }
    void Area(int x, int y, int w, int h)
    {
        // Area and StartSource skip the graph: the node runs these commands at once, on the test
        // thread.
        CaptureAreaCmd cmd(x, y, w, h);
        node->execCommand(&cmd);
    }
    void StartSource()
    {
        StartSourceCmd cmd(SOURCE_SCREEN);
        node->execCommand(&cmd);
    }
    std::vector<int> Errors()
    {
        std::lock_guard<std::mutex> g(m_postedLock);
        return errors;
    }
    void ClearErrors()
    {
        std::lock_guard<std::mutex> g(m_postedLock);
        errors.clear();
    }
    auto &global() { return *m_settings->store().GetGlobal(); }

    SourceNode source;
    FrameSink sink;
    std::unique_ptr<DesktopGrabberCommander> node;
    SyntheticScreenSource *lastScreen = nullptr; // owned by the node's grabber
    bool noScreen = false;
    std::unique_ptr<PrivateSettings> m_settings;

private:
    std::mutex m_postedLock;
    std::vector<int> errors; // guarded by m_postedLock
};

uint32_t PixelOf(const VideoFrame &f, int x, int y)
{
    // The row offset uses m_bytes_per_line, so any row stride is honoured. Each pixel is 4 bytes.
    const uint8_t *p = f.GetData() + size_t(y) * f.m_bytes_per_line + size_t(x) * 4;
    // Builds 0xRRGGBB from the bytes stored blue, green, red; the fourth byte is ignored. For
    // example, bytes 0x10, 0x20, 0x30 give 0x302010.
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

TEST_F(DesktopGrabberNode, FramesCarryTheAreaFieldsAndAspect)
{
    // size is w * h * 4 plus 256. For 1280 x 720 that is 3686400 + 256 = 3686656. aspect is 2 near
    // 16:9, 1 near 4:3 and 0 otherwise: 641 / 360 = 1.7806 is within 0.01 of 1.7778, while 1280 /
    // 1024 = 1.25 is near neither.
    struct Case
    {
        const char *name;
        int x, y, w, h;
        int aspect;
        unsigned size;
    } cases[] = {
        {"1280 x 720", 0, 0, 1280, 720, 2, 3686656},
        {"1024 x 768", 100, 50, 1024, 768, 1, 1024 * 768 * 4 + 256},
        {"1280 x 1024", 10, 10, 1280, 1024, 0, 1280 * 1024 * 4 + 256},
        {"641 x 360: within 0.01 of 16:9", -20, -10, 641, 360, 2, 641 * 360 * 4 + 256},
        {"800 x 601: within 0.01 of 4:3", 1800, 1000, 800, 601, 1, 800 * 601 * 4 + 256},
        {"1 x 1", 5, 7, 1, 1, 0, 4 + 256},
    };
    // The picture alone: no mouse is known on the synthetic screen.
    global().Set(settings::gkey::g_highlightcursor, false);
    global().Set(settings::gkey::g_recordcursor, false);
    // One start serves every case. Each new area takes effect at the tick that follows it.
    MakeNode();
    Send(CMD_START);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sink.frames.clear();
        Area(c.x, c.y, c.w, c.h);
        Send(CMD_TICK);
        ASSERT_EQ(1u, sink.frames.size());
        const VideoFrame &f = *sink.frames[0];
        EXPECT_EQ(Packet::PAK_VIDEO, f.GetType());
        EXPECT_EQ(c.size, f.GetSize());
        EXPECT_EQ(VideoFrame::RGB32, f.m_format);
        EXPECT_EQ(1, f.m_source_type);
        EXPECT_EQ(31, f.m_source_id);
        EXPECT_EQ(c.w, f.m_width);
        EXPECT_EQ(c.h, f.m_height);
        EXPECT_EQ(c.w * 4, f.m_bytes_per_line);
        EXPECT_FALSE(f.m_bottom_up);
        EXPECT_EQ(c.aspect, f.m_aspect);
        EXPECT_EQ(0, f.m_channels_packing);
        EXPECT_FALSE(f.m_black_frame);
        EXPECT_FALSE(f.m_key_frame);
        // The picture is the screen's, top row first, black off the screen.
        for (const auto &[fx, fy] : {std::pair{0, 0}, std::pair{c.w - 1, 0}, std::pair{c.w / 2, c.h - 1}}) {
            const int sx = c.x + fx, sy = c.y + fy;
            const bool on = sx >= 0 && sy >= 0 && sx < 1920 && sy < 1080;
            EXPECT_EQ(on ? SyntheticScreenPixel(sx, sy) : 0u, PixelOf(f, fx, fy)) << fx << "," << fy;
        }
    }
}

TEST_F(DesktopGrabberNode, FrameNumbersRestartOnlyAtAStart)
{
    MakeNode();
    Area(0, 0, 64, 48);
    auto numbers = [&] {
        std::vector<unsigned> n;
        for (const auto &f : sink.frames)
            n.push_back(f->FrameNumber());
        sink.frames.clear();
        return n;
    };
    Send(CMD_START);
    Send(CMD_TICK);
    Send(CMD_TICK);
    StartSource();
    Send(CMD_TICK);
    // The numbers run 0, 1, 2 across a StartSourceCmd, and a stop followed by a start sets them
    // back to 0.
    EXPECT_EQ((std::vector<unsigned>{0, 1, 2}), numbers()) << "a source switch does not restart them";
    Send(CMD_STOP);
    Send(CMD_START);
    Send(CMD_TICK);
    EXPECT_EQ((std::vector<unsigned>{0}), numbers());
    // Ticks do not show up in sink.commands, so the node uses up its ticks and passes on only
    // start and stop.
    EXPECT_EQ((std::vector<int>{CMD_START, CMD_STOP, CMD_START}), sink.commands) << "start and stop go on, on out-pin 2";
}

// A stopped broadcast keeps no screen: the grabber's screen (with its
// screen-sized shared memory) goes with the stop, and the next start grabs
// through a new one.
TEST_F(DesktopGrabberNode, StopLetsGoOfTheScreen)
{
    std::atomic<int> screens{0};
    // screens counts the screens that are alive: each one made adds 1 and each one destroyed takes
    // 1 away. A 0 after the stop therefore shows the screen was destroyed, not just left unused.
    DesktopGrabberBase::SetScreenSourceMaker([&](ScreenReadKind, std::string &) -> std::unique_ptr<ScreenSource> {
        struct Counted : SyntheticScreenSource
        {
            std::atomic<int> &n;
            explicit Counted(std::atomic<int> &count) : SyntheticScreenSource(kMonitors), n(count) { ++n; }
            ~Counted() override { --n; }
        };
        return std::make_unique<Counted>(screens);
    });
    MakeNode();
    Area(0, 0, 64, 48);
    // A second broadcast shows that the next start makes a new screen rather than reusing one.
    for (int broadcast = 0; broadcast < 2; ++broadcast) {
        SCOPED_TRACE(broadcast);
        Send(CMD_START);
        EXPECT_EQ(screens.load(), 1);
        Send(CMD_TICK);
        ASSERT_EQ(sink.frames.size(), 1u) << "a frame while live";
        sink.frames.clear();
        Send(CMD_STOP);
        EXPECT_EQ(screens.load(), 0) << "a screen kept after the stop";
    }
}

TEST_F(DesktopGrabberNode, EmptyTicksRaiseCode12AfterTheTimeOut)
{
    // Three ways to get a tick with no frame: no screen at all, an area of 0 x 0, or a screen
    // whose grabs fail.
    struct Case
    {
        const char *name;
        bool noScreen;  // no grabber could be made
        bool setArea;   // false: still 0 x 0
        int failGrabs;  // grabs the screen fails
    } cases[] = {
        {"no grabber", true, true, 0},
        {"empty area", false, false, 0},
        {"failing grabs", false, true, 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DropNode();
        sink.frames.clear();
        ClearErrors();
        // Cleared so that, in the case with no screen, the previous case's screen, already
        // deleted, is not touched.
        lastScreen = nullptr;
        // A new capture per case, so the log counts below cover only this case's three ticks.
        TestLogCapture log;
        noScreen = c.noScreen;
        MakeNode();
        Send(CMD_START);
        if (c.setArea)
            Area(0, 0, 32, 32);
        if (lastScreen)
            lastScreen->failNext = c.failGrabs;
        StartSource();
        Send(CMD_TICK);
        EXPECT_TRUE(Errors().empty()) << "within the time-out";
        usleep(500 * 1000);
        Send(CMD_TICK);
        Send(CMD_TICK);
        // Trace: the first tick falls within the 400 ms and only logs an empty frame. After the
        // 500 ms sleep, each of the next two ticks logs an empty frame and posts code 12. That
        // gives 3 empty-frame lines, 2 time-out lines and errors {12, 12}.
        EXPECT_EQ((std::vector<int>{12, 12}), Errors()) << "every empty tick after the time-out";
        EXPECT_TRUE(sink.frames.empty()) << "no frame of unwritten memory or of no pixels";
        EXPECT_EQ(3, log.count(QStringLiteral("DesktopGrabberCommander: Empty Desktop Frame")));
        EXPECT_EQ(2, log.count(QStringLiteral("DesktopGrabberCommander: Send error command (Time Out) ...")));
        if (c.noScreen) {
            EXPECT_EQ(1, log.count(QStringLiteral("DesktopGrabber: cannot open the X display")));
        }
        if (c.failGrabs) {
            EXPECT_EQ(3, log.count(QStringLiteral("DesktopGrabber: synthetic screen failure")));
        }

        // StartSourceCmd restarts the measurement.
        StartSource();
        Send(CMD_TICK);
        // StartSourceCmd restarted the time-out, so this empty tick falls within it and adds no
        // third error.
        EXPECT_EQ(2u, Errors().size());
        Send(CMD_STOP);
    }
}

TEST_F(DesktopGrabberNode, GoodFrameRestartsTheTimeOut)
{
    MakeNode();
    Send(CMD_START);
    Area(0, 0, 16, 16);
    StartSource();
    // The sleep goes past the time-out, yet the tick that follows brings a frame and raises
    // nothing. That good frame then starts the time-out again, so the failed tick after it stays
    // within the time-out.
    usleep(500 * 1000);
    Send(CMD_TICK); // a frame
    ASSERT_EQ(1u, sink.frames.size());
    lastScreen->failNext = 1;
    Send(CMD_TICK);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(DesktopGrabberNode, TicksOutsideAStartAreRefused)
{
    TestLogCapture log;
    MakeNode();
    Area(0, 0, 16, 16);
    // One tick comes before any start and one after the stop. Both are refused: each logs one
    // INVALID line and is deleted.
    Send(CMD_TICK);
    Send(CMD_START);
    Send(CMD_STOP);
    Send(CMD_TICK);
    EXPECT_TRUE(sink.frames.empty());
    EXPECT_EQ(0, LivePackets()) << "every refused tick is deleted";
    EXPECT_EQ(2, log.count(QStringLiteral("::ReceivePacket: INVALID call (Start - Stop - Processing ERROR)")));
}

TEST_F(DesktopGrabberNode, OnlySourceCommandsLogEnterAndLeave)
{
    MakeNode();
    // The capture begins after MakeNode, so lines logged while the node is set up are not counted.
    TestLogCapture log;
    Area(1, 2, 3, 4);
    StartSource();
    StopSourceCmd stop(SOURCE_SCREEN);
    node->execCommand(&stop);
    EXPECT_EQ(0, log.count(QStringLiteral("CaptureAreaCmd")));
    for (const char *name : {"StartSourceCmd", "StopSourceCmd"})
        for (const char *side : {"enter", "leave"})
            EXPECT_EQ(1, log.count(QStringLiteral("execCommand(%1) to \"DesktopGrabberCommander\" %2").arg(name, side)))
                << name << " " << side;
}

TEST_F(DesktopGrabberNode, GrabRunsUnderTheRootScreenLock)
{
    // The probe's grab starts a thread that tries to take the root screen lock, waits 50 ms, then
    // notes whether that thread got it. If the grab runs while holding the lock, the thread stays
    // blocked until the grab returns, so takenDuringGrab is 0 and taken becomes true only after
    // the tick.
    Mutex screenLock;
    SetRootScreenLock(&screenLock);
    std::atomic<bool> taken{false};
    std::atomic<int> takenDuringGrab{-1};
    // The thread object belongs to the test, so the test can join it after the tick has returned.
    std::thread mover;
    DesktopGrabberBase::SetScreenSourceMaker([&](ScreenReadKind, std::string &) -> std::unique_ptr<ScreenSource> {
        struct Probe : SyntheticScreenSource
        {
            Probe(std::atomic<bool> &t, std::atomic<int> &d, std::thread &m, Mutex &l)
                : SyntheticScreenSource(kMonitors), taken(t), takenDuringGrab(d), mover(m), lock(l)
            {
            }
            bool grab(uint8_t *bits, int x, int y, int w, int h, std::string &e) override
            {
                // The corner windows' thread tries to move the frame now.
                mover = std::thread([this] {
                    MutexLocker l(lock);
                    taken = true;
                });
                // 50 ms gives the mover time to take the lock, if nothing is holding it.
                usleep(50 * 1000);
                takenDuringGrab = taken.load() ? 1 : 0;
                return SyntheticScreenSource::grab(bits, x, y, w, h, e);
            }
            std::atomic<bool> &taken;
            std::atomic<int> &takenDuringGrab;
            std::thread &mover;
            Mutex &lock;
        };
        return std::make_unique<Probe>(taken, takenDuringGrab, mover, screenLock);
    });
    MakeNode();
    Send(CMD_START);
    Area(0, 0, 8, 8);
    Send(CMD_TICK);
    ASSERT_TRUE(mover.joinable());
    mover.join();
    EXPECT_EQ(0, takenDuringGrab.load()) << "the frame cannot move during a grab";
    EXPECT_TRUE(taken.load()) << "and can once the grab is over";
    ASSERT_EQ(1u, sink.frames.size());
    SetRootScreenLock(nullptr);
}

TEST_F(DesktopGrabberNode, HighlightFollowsItsSettings)
{
    // Each case builds its own settings. When the size key is missing, 64 is written and used. A
    // size of 0 or below is raised to 1. With the highlight off, the picture stays null.
    struct Case
    {
        const char *name;
        bool sizeMissing;
        int size;
        bool on;
        int expected; // side in pixels, 0 for no picture
    } cases[] = {
        {"size missing: 64 written and used", true, 0, true, 64},
        {"32", false, 32, true, 32},
        {"0 becomes 1", false, 0, true, 1},
        {"negative becomes 1", false, -5, true, 1},
        {"highlight off", false, 64, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_settings.reset();
        m_settings = c.sizeMissing ? std::make_unique<PrivateSettings>(std::initializer_list<const char *>{"g_highlightsize"})
                                   : std::make_unique<PrivateSettings>();
        if (!c.sizeMissing)
            global().Set(settings::gkey::g_highlightsize, c.size);
        global().Set(settings::gkey::g_highlightcursor, c.on);
        MakeNode();
        Send(CMD_START);
        const QImage &h = node->cursorHighlight();
        if (c.expected == 0) {
            EXPECT_TRUE(h.isNull());
        } else {
            ASSERT_FALSE(h.isNull()) << "the highlight picture is in the resources";
            EXPECT_EQ(c.expected, h.width());
            EXPECT_EQ(c.expected, h.height());
            EXPECT_EQ(QImage::Format_ARGB32, h.format());
        }
        if (c.sizeMissing) {
            EXPECT_EQ("64", global().GetItemContent("g_highlightsize"));
        }
        Send(CMD_STOP);
        // The node is dropped before the next case replaces the settings it was built with.
        DropNode();
    }
}

TEST_F(DesktopGrabberNode, PerformanceLogHasOneLinePerFrameAndIsPrivate)
{
    global().Set(settings::gkey::performance_log, true);
    // The file name is spelled PerfomanceDesktop.csv, just as the node writes it.
    const QString path = m_settings->folder() + QStringLiteral("/PerfomanceDesktop.csv");
    MakeNode();
    Area(0, 0, 10, 10);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first start" : "second start empties it");
        Send(CMD_START);
        lastScreen->failNext = 1;
        Send(CMD_TICK); // fails: no line
        Send(CMD_TICK);
        Send(CMD_TICK);
        Send(CMD_STOP); // closes the file
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        // Splitting on '\n' leaves an empty last piece after the final newline, which makes 4
        // pieces in all.
        ASSERT_EQ(4, lines.size()); // header, two frames, the empty rest
        EXPECT_EQ("Frame;Size;TimeSt;GetTime", lines[0]);
        EXPECT_TRUE(lines[1].startsWith("1;656;")) << lines[1].constData();
        EXPECT_TRUE(lines[2].startsWith("2;656;")) << lines[2].constData();
        // Only the owner may read and write the file. The same check is repeated after the second
        // start empties the file.
        EXPECT_EQ(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser,
                  f.permissions());
    }

    // A link planted at the log's place is not followed.
    const QString target = m_settings->folder() + QStringLiteral("/elsewhere.txt");
    {
        QFile t(target);
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        t.write("keep");
    }
    QFile::remove(path);
    // The log's place now holds a link to target. After one more broadcast, target must still read
    // "keep".
    ASSERT_EQ(0, symlink(target.toLocal8Bit().constData(), path.toLocal8Bit().constData()));
    Send(CMD_START);
    Send(CMD_TICK);
    Send(CMD_STOP);
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    EXPECT_EQ("keep", t.readAll());
}

} // namespace
