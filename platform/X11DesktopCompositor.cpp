// X11 form of DesktopCompositorRunning: a compositing manager owns the
// selection "_NET_WM_CM_S<screen>" of the screen it composites.
#include "platform/DesktopCompositor.h"

#include "platform/DisplayLoss.h"

#include <X11/Xlib.h>

#include <string>

bool DesktopCompositorRunning()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    // A server that goes away meanwhile answers "no compositor".
    DisplayWatch watch;
    WatchDisplayConnection(display, &watch);
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.c_str(), False);
    const bool running = !watch.lost && selection != None && XGetSelectionOwner(display, selection) != None;
    CloseDisplayConnection(display, watch);
    return running && !watch.lost;
}
