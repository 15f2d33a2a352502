// X11 form of DisplayLoss: Xlib's process-wide I/O error handler and the
// per-connection exit handler (libX11 1.7 and later), which Xlib calls after
// the first and whose default ends the process.
#include "platform/DisplayLoss.h"

#include "Control/DebugLog.h"

#include <X11/Xlib.h>

namespace {

std::atomic<DisplayLossHook> g_hook{nullptr};
std::atomic<bool> g_anyBroke{false};

// Xlib calls it, with the display unlocked, on the thread whose call found a
// connection broken. Returning lets Xlib go on to the connection's exit
// handler.
int OnIOError(Display *display)
{
    DebugLog("X11: the connection to the display %s broke", DisplayString(display));
    return 0;
}

// In place of Xlib's default, which calls exit(1). Runs on the thread that
// met the break, which Xlib leaves holding the connection's lock.
void OnConnectionLost(Display *, void *data)
{
    auto *watch = static_cast<DisplayWatch *>(data);
    if (watch && !watch->lost.load()) {
        watch->brokenOn = pthread_self();
        watch->lost.store(true);
    }
    if (g_anyBroke.exchange(true))
        return;
    if (DisplayLossHook hook = g_hook.load())
        hook();
}

} // namespace

void SetDisplayLossHook(DisplayLossHook hook)
{
    g_hook.store(hook);
}

void WatchDisplayConnection(void *display, DisplayWatch *watch)
{
    if (!display)
        return;
    // Set anew each time: the toolkit puts its own in place when it
    // connects, and that one ends the process.
    XSetIOErrorHandler(OnIOError);
    XSetIOErrorExitHandler(static_cast<Display *>(display), OnConnectionLost, watch);
}

void CloseDisplayConnection(void *display, const DisplayWatch &watch)
{
    if (!display)
        return;
    // Compared as Xlib compares: a thread that ended hands its id on, and
    // Xlib then lets the new holder of the id close.
    if (watch.lost.load() && !pthread_equal(watch.brokenOn, pthread_self())) {
        DebugLog("X11: the broken connection to the display %s is left open: it broke on another thread",
                 DisplayString(static_cast<Display *>(display)));
        return;
    }
    XCloseDisplay(static_cast<Display *>(display));
}
