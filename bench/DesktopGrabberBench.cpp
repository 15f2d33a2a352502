// bench-libs: Commanders quillon_artwork Qt6::Core
// The screen node's get_frame of a 1280 x 720 area (display-image grabber,
// cursor and highlight included) beside a bare XShmGetImage of the same area
// on the same private Xvfb, in one run; get_frame may take at most 1.2 times
// the bare read: the server writes the picture straight into the frame's
// buffer (a shared segment lent to it), so no copy follows the read.
// get_frame also counts heap allocations per frame once warm: the target is
// 0. A third run adds to the bare read a copy out of the shared segment into
// a buffer of its own, the cost get_frame no longer pays.
#include "Commanders/sources/DesktopGrabberCommander.h"
#include "Control/VideoFrame.h"
#include "Control/commands/ScreenCommands.h"

#include "CountAllocations.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

// Qt's headers before Xlib's, whose macros clash with them.
#include "support/XvfbServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// One server for the whole program; null when Xvfb cannot start.
XvfbServer *Server()
{
    static int argc = 1;
    static char name[] = "bench_DesktopGrabberBench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static XvfbServer *server = [] {
        auto *s = new XvfbServer;
        if (!XvfbServer::installed() || !s->start(QStringLiteral("1280x720x24"))) {
            delete s;
            return static_cast<XvfbServer *>(nullptr);
        }
        return s;
    }();
    return server;
}

void BM_GetFrame720(benchmark::State &state)
{
    if (!Server()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    DesktopGrabberCommander node(nullptr, "DesktopGrabberCommander");
    CommandPacket start(CMD_START);
    node.OnStartCommandPacket(&start);
    CaptureAreaCmd area(0, 0, kWidth, kHeight);
    node.execCommand(&area);
    for (int i = 0; i < 5; ++i)
        delete node.get_frame();

    long frames = 0;
    const long before = AllocationCount().load();
    for (auto _ : state) {
        VideoFrame *frame = node.get_frame();
        if (!frame) {
            state.SkipWithError("no frame");
            break;
        }
        benchmark::DoNotOptimize(frame->GetData());
        delete frame;
        ++frames;
    }
    state.counters["new_per_frame"] = frames ? double(AllocationCount().load() - before) / double(frames) : 0.0;
    node.OnStopCommandPacket();
}
BENCHMARK(BM_GetFrame720)->Unit(benchmark::kMillisecond)->UseRealTime();

void BareXShmGetImage720(benchmark::State &state, bool copy)
{
    if (!Server()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    Display *display = XOpenDisplay(nullptr);
    const int screen = DefaultScreen(display);
    XShmSegmentInfo shm{};
    XImage *image = XShmCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)),
                                    ZPixmap, nullptr, &shm, kWidth, kHeight);
    shm.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
    shm.shmaddr = image->data = static_cast<char *>(shmat(shm.shmid, nullptr, 0));
    shm.readOnly = False;
    XShmAttach(display, &shm);
    XSync(display, False);
    shmctl(shm.shmid, IPC_RMID, nullptr);
    std::vector<char> frame(size_t(image->bytes_per_line) * image->height);
    for (auto _ : state) {
        XShmGetImage(display, DefaultRootWindow(display), image, 0, 0, AllPlanes);
        if (copy)
            std::memcpy(frame.data(), image->data, frame.size());
        benchmark::DoNotOptimize(image->data);
        benchmark::DoNotOptimize(frame.data());
    }
    XShmDetach(display, &shm);
    XSync(display, False);
    shmdt(shm.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
    XCloseDisplay(display);
}
void BM_BareXShmGetImage720(benchmark::State &state)
{
    BareXShmGetImage720(state, false);
}
BENCHMARK(BM_BareXShmGetImage720)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareXShmGetImageAndCopy720(benchmark::State &state)
{
    BareXShmGetImage720(state, true);
}
BENCHMARK(BM_BareXShmGetImageAndCopy720)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
