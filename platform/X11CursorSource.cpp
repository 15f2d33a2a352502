// X11 form of CursorSource: the pointer from XQueryPointer and the cursor
// picture from XFixes, fetched again only when XFixes reports a new shape.
// Once the connection breaks (DisplayLoss.h) the cursor is no longer read;
// a source let go on another thread than the one whose read met the break
// leaves its connection open.
#include "platform/CursorSource.h"

#include "Control/DebugLog.h"
#include "platform/DisplayLoss.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace {

class X11CursorSource : public CursorSource
{
public:
    // Takes the connection; watched from here on.
    explicit X11CursorSource(Display *display);
    ~X11CursorSource() override { CloseDisplayConnection(m_display, m_watch); }

    // False when the server has no XFixes (or the connection broke).
    bool start();
    bool read(CursorImage &cursor) override;

private:
    bool fetchImage(CursorImage &cursor);

    Display *m_display; // used by the owning thread only
    DisplayWatch m_watch; // set by Xlib's handler on the thread that met a break
    int m_fixesEventBase = 0;
    Window m_root;
    bool m_shapeChanged = true;
};

X11CursorSource::X11CursorSource(Display *display) : m_display(display), m_root(DefaultRootWindow(display))
{
    WatchDisplayConnection(m_display, &m_watch);
}

bool X11CursorSource::start()
{
    int errorBase = 0;
    if (!XFixesQueryExtension(m_display, &m_fixesEventBase, &errorBase) || m_watch.lost)
        return false;
    XFixesSelectCursorInput(m_display, m_root, XFixesDisplayCursorNotifyMask);
    return true;
}

bool X11CursorSource::fetchImage(CursorImage &cursor)
{
    XFixesCursorImage *image = XFixesGetCursorImage(m_display);
    if (!image) {
        cursor.width = cursor.height = 0;
        return false;
    }
    cursor.width = image->width;
    cursor.height = image->height;
    cursor.hotX = image->xhot;
    cursor.hotY = image->yhot;
    // Xlib hands each pixel in an unsigned long; the colour is in its low
    // 32 bits.
    const size_t n = size_t(image->width) * image->height;
    cursor.pixels.resize(n);
    for (size_t i = 0; i < n; ++i)
        cursor.pixels[i] = uint32_t(image->pixels[i]);
    XFree(image);
    return true;
}

bool X11CursorSource::read(CursorImage &cursor)
{
    if (m_watch.lost)
        return false;
    while (XPending(m_display) > 0) {
        XEvent ev;
        XNextEvent(m_display, &ev);
        if (ev.type == m_fixesEventBase + XFixesCursorNotify)
            m_shapeChanged = true;
    }
    // Callers keep one CursorImage per source; an empty one is filled anew.
    if (m_shapeChanged || cursor.pixels.empty()) {
        if (fetchImage(cursor))
            m_shapeChanged = false;
    }

    Window rootReturn, childReturn;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(m_display, m_root, &rootReturn, &childReturn, &rootX, &rootY, &winX, &winY, &mask))
        return cursor.width > 0 && !m_watch.lost;
    cursor.x = rootX;
    cursor.y = rootY;
    return true;
}

} // namespace

std::unique_ptr<CursorSource> CreateCursorSource(const char *displayName)
{
    Display *display = XOpenDisplay(displayName);
    if (!display) {
        DebugLog("CursorSource: cannot open X display, the cursor is not drawn");
        return nullptr;
    }
    auto source = std::make_unique<X11CursorSource>(display);
    if (!source->start()) {
        DebugLog("CursorSource: the X server has no XFixes, the cursor is not drawn");
        return nullptr;
    }
    return source;
}
