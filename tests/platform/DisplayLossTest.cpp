// The program's own X connections when their server goes away (the end of a
// desktop session): Xlib's default would end the process.

#include "platform/CursorSource.h"
#include "platform/DisplayLoss.h"
#include "platform/GlobalHotKeys.h"
#include "platform/ScreenSource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/XvfbServer.h" // Qt before Xlib

namespace {

std::atomic<int> g_told{0};
void CountLoss()
{
    ++g_told;
}

// Regression: a screen grab, a cursor read or the hot keys' reading after
// the server had gone ended the whole process through Xlib's default
// handler (exit(1) on the grabbing thread, under the running threads). Each
// call now fails, nothing more is sent, the program is told once, and the
// sources close without a crash.
TEST(DisplayLoss, AServerThatGoesAwayFailsTheCallsAndTellsTheProgramOnce)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    XvfbServer server;
    ASSERT_TRUE(server.start(QStringLiteral("320x240x24")));
    SetDisplayLossHook(CountLoss);
    const QByteArray display = server.name().toLatin1();

    struct Screen {
        const char *name;
        ScreenReadKind kind;
        std::unique_ptr<ScreenSource> source;
    };
    Screen screens[] = {{"display image", ScreenReadKind::DisplayImage, nullptr},
                        {"read-back", ScreenReadKind::ReadBack, nullptr}};
    std::vector<uint8_t> bits(64 * 64 * 4);
    PacketData held; // a lent segment the source outlives
    for (Screen &s : screens) {
        std::string error;
        s.source = CreateX11ScreenSource(s.kind, display.constData(), error);
        ASSERT_TRUE(s.source) << s.name << ": " << error;
        ASSERT_TRUE(s.source->grab(bits.data(), 0, 0, 64, 64, error)) << s.name << ": " << error;
    }
    std::string error;
    ASSERT_TRUE(screens[0].source->grabPacket(held, 64 * 64 * 4, 0, 0, 64, 64, error)) << error;
    std::unique_ptr<CursorSource> cursor = CreateCursorSource(display.constData());
    ASSERT_NE(cursor, nullptr);
    CursorImage image;
    ASSERT_TRUE(cursor->read(image));
    std::unique_ptr<GlobalHotKeys> keys = CreateGlobalHotKeys(); // on DISPLAY, the server's
    ASSERT_TRUE(keys->grab(1, 111, Qt::ShiftModifier | Qt::ControlModifier)); // F12

    server.end();
    // The hot keys' connection is read on the event loop as soon as it ends.
    QElapsedTimer t;
    t.start();
    while (g_told.load() == 0 && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (Screen &s : screens) {
        SCOPED_TRACE(s.name);
        for (int i = 0; i < 3; ++i) {
            std::string why;
            EXPECT_FALSE(s.source->grab(bits.data(), 0, 0, 64, 64, why));
            EXPECT_EQ(why, "the X display is gone");
            PacketData data;
            EXPECT_FALSE(s.source->grabPacket(data, 64 * 64 * 4, 0, 0, 64, 64, why));
            EXPECT_TRUE(data.isNull());
        }
    }
    EXPECT_FALSE(cursor->read(image));
    EXPECT_FALSE(keys->grab(2, 103, Qt::ShiftModifier | Qt::ControlModifier)); // F11
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(g_told.load(), 1);

    // Closed without a request on the dead connections; the lent segment
    // stays readable after its source.
    for (Screen &s : screens)
        s.source.reset();
    cursor.reset();
    keys.reset();
    ASSERT_FALSE(held.isNull());
    const volatile unsigned char first = held.data()[0]; // still mapped
    (void)first;
    SetDisplayLossHook(nullptr);
}

// One byte from fd within ms milliseconds; -1 on time-out or end.
int ReadByte(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0)
        return -1;
    unsigned char c = 0;
    return read(fd, &c, 1) == 1 ? c : -1;
}

enum class Kind { DisplayImage, ReadBack, Cursor };

struct ReleaseCase
{
    const char *name;
    Kind kind;
    bool metFirst; // a call on another thread met the break before the release
};

// A source of any row's kind, with one call that goes to the server.
struct HeldSource
{
    std::unique_ptr<ScreenSource> screen;
    std::unique_ptr<CursorSource> cursor;

    bool open(Kind kind, const char *display)
    {
        std::string error;
        if (kind == Kind::Cursor)
            cursor = CreateCursorSource(display);
        else
            screen = CreateX11ScreenSource(kind == Kind::DisplayImage ? ScreenReadKind::DisplayImage
                                                                      : ScreenReadKind::ReadBack,
                                           display, error);
        return screen || cursor;
    }
    // False once the connection broke.
    bool use()
    {
        if (cursor) {
            CursorImage image;
            return cursor->read(image);
        }
        std::vector<uint8_t> bits(16 * 16 * 4);
        std::string error;
        return screen->grab(bits.data(), 0, 0, 16, 16, error);
    }
};

// The child's side: opens each row's source and says so ('r'), waits for
// the server's end ('e'), meets the breaks of the rows that want it on a
// thread that then stays (a thread that ended would hand its id on to the
// next one, and Xlib would take that one for it), and lets each source go
// on a thread of its own, writing 'a' + the row's index when the release
// returned within kReleaseMs (a release that hangs is left behind). Exit
// code 2: a source did not open or work; 3: a call on the ended server did
// not fail.
constexpr int kReleaseMs = 5000;

[[noreturn]] void ReleaseInChild(const char *display, const ReleaseCase *cases, int count, int toParent,
                                 int fromParent)
{
    std::vector<HeldSource> held(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        if (!held[i].open(cases[i].kind, display) || !held[i].use())
            _exit(2);
    if (write(toParent, "r", 1) != 1 || ReadByte(fromParent, 20000) != 'e')
        _exit(2);

    // Bounded waits on flags other threads set.
    auto waitFor = [](const std::atomic<int> &flag) {
        for (int waited = 0; flag.load() == 0 && waited < kReleaseMs; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return flag.load();
    };
    std::atomic<int> met{0}; // 1: every break met, 2: a call did not fail
    int park[2];
    if (pipe(park) != 0)
        _exit(2);
    std::thread([&] {
        bool allFailed = true;
        for (int i = 0; i < count; ++i)
            if (cases[i].metFirst)
                allFailed = !held[i].use() && allFailed;
        met.store(allFailed ? 1 : 2);
        char c;
        (void)!read(park[0], &c, 1); // stays until the process ends
    }).detach();
    if (waitFor(met) != 1)
        _exit(3);

    // Kept to the process's end (_exit), as a release may never return.
    std::vector<std::atomic<int>> released(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::thread([&held, &released, i] {
            held[static_cast<size_t>(i)] = HeldSource();
            released[static_cast<size_t>(i)].store(1);
        }).detach();
        const char done = char('a' + i);
        if (waitFor(released[static_cast<size_t>(i)]) == 1 && write(toParent, &done, 1) != 1)
            _exit(2);
    }
    _exit(0);
}

// Regression: the screen node's destructor let go, on the main thread, of a
// grabber whose connection had broken on the frame clock's thread. Xlib
// keeps a broken connection locked for the thread that met the break, so
// XCloseDisplay on any other thread waited for ever and the program hung
// until its quit watchdog. The releases run in a child, so that one that
// hangs cannot hang this program.
TEST(DisplayLoss, ASourceBrokenOnOneThreadIsLetGoOnAnotherAtOnce)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    XvfbServer server;
    ASSERT_TRUE(server.start(QStringLiteral("320x240x24")));
    const QByteArray display = server.name().toLatin1();
    const ReleaseCase cases[] = {
        {"display image, broken on the grabbing thread", Kind::DisplayImage, true},
        {"read-back, broken on the grabbing thread", Kind::ReadBack, true},
        {"cursor, broken on the reading thread", Kind::Cursor, true},
        {"display image, broken by its own release", Kind::DisplayImage, false},
    };
    const int count = int(std::size(cases));

    int up[2], down[2];
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(down), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(up[0]);
        close(down[1]);
        ReleaseInChild(display.constData(), cases, count, up[1], down[0]);
    }
    close(up[1]);
    close(down[0]);
    const bool ready = ReadByte(up[0], 20000) == 'r';
    if (ready) {
        server.end();
        EXPECT_EQ(write(down[1], "e", 1), 1);
    }
    std::vector<bool> released(static_cast<size_t>(count), false);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds((count + 2) * kReleaseMs);
    while (ready) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const int c = ReadByte(up[0], int(std::max<long long>(0, left.count())));
        if (c < 'a' || c >= 'a' + count)
            break;
        released[static_cast<size_t>(c - 'a')] = true;
    }
    kill(child, SIGKILL); // a child stuck past the bound
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(up[0]);
    close(down[1]);
    ASSERT_TRUE(ready) << "the child's sources did not open or work";
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(released[static_cast<size_t>(i)]) << "not let go within " << kReleaseMs << " ms";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status)) : std::string("killed"));
}

} // namespace
