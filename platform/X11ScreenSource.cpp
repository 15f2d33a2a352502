// X11 forms of ScreenSource: the root window read through a MIT-SHM segment
// (display image) or XGetImage (read-back), part by part across the XRandR
// monitors, each part kept inside the root window.
#include "platform/ScreenSource.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// ---- X protocol errors

// Xlib's default error handler ends the process. One handler for the
// process records errors on the screen connections and passes every other
// connection's error to the handler that was installed before it.
std::mutex g_errorLock;
struct ErrorSlot
{
    Display *display;
    int errors;   // guarded by g_errorLock
    int lastCode; // guarded by g_errorLock
};
ErrorSlot g_slots[16];                  // guarded by g_errorLock
XErrorHandler g_previousHandler = nullptr; // guarded by g_errorLock

int OnXError(Display *display, XErrorEvent *event)
{
    XErrorHandler previous = nullptr;
    {
        std::lock_guard<std::mutex> g(g_errorLock);
        for (ErrorSlot &s : g_slots) {
            if (s.display == display) {
                ++s.errors;
                s.lastCode = event->error_code;
                return 0;
            }
        }
        previous = g_previousHandler;
    }
    return previous ? previous(display, event) : 0;
}

// Installs the handler again when someone replaced it (another part of the
// program may set and restore its own around a request of its own).
void EnsureErrorHandler()
{
    XErrorHandler before = XSetErrorHandler(OnXError);
    if (before != OnXError) {
        std::lock_guard<std::mutex> g(g_errorLock);
        g_previousHandler = before;
    }
}

bool RegisterDisplay(Display *display)
{
    std::lock_guard<std::mutex> g(g_errorLock);
    for (ErrorSlot &s : g_slots) {
        if (!s.display) {
            s = {display, 0, 0};
            return true;
        }
    }
    return false;
}

void UnregisterDisplay(Display *display)
{
    std::lock_guard<std::mutex> g(g_errorLock);
    for (ErrorSlot &s : g_slots)
        if (s.display == display)
            s = {nullptr, 0, 0};
}

// Errors recorded on display since the last call, and the last code.
int TakeErrors(Display *display, int &lastCode)
{
    std::lock_guard<std::mutex> g(g_errorLock);
    for (ErrorSlot &s : g_slots) {
        if (s.display == display) {
            const int n = s.errors;
            lastCode = s.lastCode;
            s.errors = 0;
            return n;
        }
    }
    return 0;
}

std::atomic<bool> g_provokeError{false};

// ---- the shared part of both forms

class X11ScreenSource : public ScreenSource
{
public:
    ~X11ScreenSource() override;

    bool open(const char *displayName, std::string &error);
    bool grab(uint8_t *bits, int x, int y, int width, int height, std::string &error) override;
    std::vector<ScreenRect> monitors() override;

protected:
    // Copies part (inside the root window and the area) into bits, which
    // show area. False on a failed request.
    virtual bool readPart(uint8_t *bits, const ScreenRect &area, const ScreenRect &part) = 0;
    // Called when the area's size differs from the last grab's.
    virtual bool areaSizeChanged(int width, int height, std::string &error)
    {
        (void)width;
        (void)height;
        (void)error;
        return true;
    }

    Display *m_display = nullptr;
    Window m_root = 0;
    Visual *m_visual = nullptr;
    int m_depth = 0;

private:
    void readMonitors();
    void takeEvents();

    int m_randrEventBase = -1; // -1: no XRandR 1.5
    bool m_monitorsStale = true;
    ScreenRect m_rootRect;
    std::vector<ScreenRect> m_monitors; // clipped to the root window
    int m_areaWidth = -1;
    int m_areaHeight = -1;
};

X11ScreenSource::~X11ScreenSource()
{
    if (!m_display)
        return;
    UnregisterDisplay(m_display);
    XCloseDisplay(m_display);
}

bool X11ScreenSource::open(const char *displayName, std::string &error)
{
    EnsureErrorHandler();
    m_display = XOpenDisplay(displayName);
    if (!m_display) {
        error = "cannot open the X display";
        return false;
    }
    if (!RegisterDisplay(m_display)) {
        error = "too many screen connections";
        XCloseDisplay(m_display);
        m_display = nullptr;
        return false;
    }
    m_root = DefaultRootWindow(m_display);
    const int screen = DefaultScreen(m_display);
    m_visual = DefaultVisual(m_display, screen);
    m_depth = DefaultDepth(m_display, screen);

    // Frames are bytes blue, green, red, pad: a 24- or 32-bit true-colour
    // screen stored as 32-bit little-endian pixels is copied as it comes.
    int formats = 0;
    int bitsPerPixel = 0;
    if (XPixmapFormatValues *f = XListPixmapFormats(m_display, &formats)) {
        for (int i = 0; i < formats; ++i)
            if (f[i].depth == m_depth)
                bitsPerPixel = f[i].bits_per_pixel;
        XFree(f);
    }
    if ((m_depth != 24 && m_depth != 32) || bitsPerPixel != 32 || ImageByteOrder(m_display) != LSBFirst
        || m_visual->red_mask != 0xff0000 || m_visual->green_mask != 0xff00 || m_visual->blue_mask != 0xff) {
        error = "unsupported screen format";
        return false;
    }

    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, m_root, &attributes)) {
        error = "cannot read the root window";
        return false;
    }
    m_rootRect = {0, 0, attributes.width, attributes.height};

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (XRRQueryExtension(m_display, &eventBase, &errorBase) && XRRQueryVersion(m_display, &major, &minor)
        && (major > 1 || (major == 1 && minor >= 5))) {
        m_randrEventBase = eventBase;
        XRRSelectInput(m_display, m_root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    }
    return true;
}

void X11ScreenSource::takeEvents()
{
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (m_randrEventBase >= 0 && event.type >= m_randrEventBase && event.type <= m_randrEventBase + RRNotify) {
            XRRUpdateConfiguration(&event);
            m_monitorsStale = true;
        }
    }
}

void X11ScreenSource::readMonitors()
{
    m_monitorsStale = false;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(m_display, m_root, &attributes))
        m_rootRect = {0, 0, attributes.width, attributes.height};
    m_monitors.clear();
    if (m_randrEventBase >= 0) {
        int count = 0;
        if (XRRMonitorInfo *list = XRRGetMonitors(m_display, m_root, True, &count)) {
            for (int i = 0; i < count; ++i) {
                // Requests stay inside the root window: a monitor that
                // reaches past it is cut at its edge.
                const ScreenRect m = ClipToMonitor({list[i].x, list[i].y, list[i].width, list[i].height}, m_rootRect);
                if (m.width > 0 && m.height > 0)
                    m_monitors.push_back(m);
            }
            XRRFreeMonitors(list);
        }
    }
    if (m_monitors.empty())
        m_monitors.push_back(m_rootRect);
}

std::vector<ScreenRect> X11ScreenSource::monitors()
{
    takeEvents();
    if (m_monitorsStale)
        readMonitors();
    return m_monitors;
}

bool X11ScreenSource::grab(uint8_t *bits, int x, int y, int width, int height, std::string &error)
{
    if (!bits || width <= 0 || height <= 0) {
        error = "empty area";
        return false;
    }
    EnsureErrorHandler();
    int code = 0;
    TakeErrors(m_display, code);
    takeEvents();
    if (m_monitorsStale)
        readMonitors();
    if (width != m_areaWidth || height != m_areaHeight) {
        if (!areaSizeChanged(width, height, error))
            return false;
        m_areaWidth = width;
        m_areaHeight = height;
    }

    const ScreenRect area{x, y, width, height};
    bool covered = false;
    for (const ScreenRect &m : m_monitors) {
        const ScreenRect part = ClipToMonitor(area, m);
        if (part.width == width && part.height == height)
            covered = true;
    }
    if (!covered)
        std::memset(bits, 0, size_t(width) * size_t(height) * 4);

    if (g_provokeError.exchange(false)) {
        if (XImage *image = XGetImage(m_display, m_root, m_rootRect.width, m_rootRect.height, 1, 1, AllPlanes, ZPixmap))
            XDestroyImage(image);
    }
    bool ok = true;
    for (const ScreenRect &m : m_monitors) {
        const ScreenRect part = ClipToMonitor(area, m);
        if (part.width <= 0 || part.height <= 0)
            continue;
        if (!readPart(bits, area, part)) {
            ok = false;
            break;
        }
        if (covered)
            break; // one monitor held the whole area
    }
    const int errors = TakeErrors(m_display, code);
    if (errors > 0) {
        char text[64];
        std::snprintf(text, sizeof text, "X error %d while reading the screen", code);
        error = text;
        return false;
    }
    if (!ok) {
        error = "the screen could not be read";
        return false;
    }
    return true;
}

// Copies rows of part's pixels, packed with part.width per row, into bits.
void CopyPart(uint8_t *bits, const ScreenRect &area, const ScreenRect &part, const uint8_t *from, int fromRowBytes)
{
    const size_t rowBytes = size_t(area.width) * 4;
    uint8_t *to = bits + size_t(part.y - area.y) * rowBytes + size_t(part.x - area.x) * 4;
    const size_t partBytes = size_t(part.width) * 4;
    if (partBytes == rowBytes && size_t(fromRowBytes) == rowBytes) {
        std::memcpy(to, from, rowBytes * size_t(part.height));
        return;
    }
    for (int row = 0; row < part.height; ++row)
        std::memcpy(to + row * rowBytes, from + size_t(row) * size_t(fromRowBytes), partBytes);
}

// ---- display image: MIT-SHM

class ShmScreenSource : public X11ScreenSource
{
public:
    ~ShmScreenSource() override { freeSegment(); }

    bool openShm(std::string &error)
    {
        int major = 0, minor = 0;
        Bool pixmaps = False;
        if (!XShmQueryExtension(m_display) || !XShmQueryVersion(m_display, &major, &minor, &pixmaps)) {
            error = "the X server offers no MIT-SHM";
            return false;
        }
        // A first small segment shows that the server can attach ours (it
        // cannot when it runs elsewhere).
        return makeSegment(16, 16, error);
    }

protected:
    bool areaSizeChanged(int width, int height, std::string &error) override
    {
        freeSegment();
        return makeSegment(width, height, error);
    }

    bool readPart(uint8_t *bits, const ScreenRect &area, const ScreenRect &part) override
    {
        // The server writes part's rows packed at the start of the segment.
        m_image->width = part.width;
        m_image->height = part.height;
        m_image->bytes_per_line = part.width * 4;
        if (!XShmGetImage(m_display, m_root, m_image, part.x, part.y, AllPlanes))
            return false;
        CopyPart(bits, area, part, reinterpret_cast<const uint8_t *>(m_shm.shmaddr), part.width * 4);
        return true;
    }

private:
    bool makeSegment(int width, int height, std::string &error)
    {
        m_image = XShmCreateImage(m_display, m_visual, unsigned(m_depth), ZPixmap, nullptr, &m_shm, unsigned(width),
                                  unsigned(height));
        if (!m_image) {
            error = "cannot make the shared image";
            return false;
        }
        const size_t bytes = size_t(m_image->bytes_per_line) * size_t(m_image->height);
        m_shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (m_shm.shmid < 0) {
            error = "cannot make the shared memory segment";
            freeSegment();
            return false;
        }
        m_shm.shmaddr = static_cast<char *>(shmat(m_shm.shmid, nullptr, 0));
        if (m_shm.shmaddr == reinterpret_cast<char *>(-1)) {
            m_shm.shmaddr = nullptr;
            error = "cannot map the shared memory segment";
            freeSegment();
            return false;
        }
        m_image->data = m_shm.shmaddr;
        m_shm.readOnly = False;
        int code = 0;
        TakeErrors(m_display, code);
        XShmAttach(m_display, &m_shm);
        XSync(m_display, False);
        // Marked for removal now: it goes with the last detach, even when the
        // process dies.
        shmctl(m_shm.shmid, IPC_RMID, nullptr);
        if (TakeErrors(m_display, code) > 0) {
            error = "the X server cannot attach the shared memory segment";
            freeSegment();
            return false;
        }
        m_attached = true;
        return true;
    }

    void freeSegment()
    {
        if (m_attached) {
            XShmDetach(m_display, &m_shm);
            XSync(m_display, False);
            m_attached = false;
        }
        if (m_shm.shmaddr) {
            shmdt(m_shm.shmaddr);
            m_shm.shmaddr = nullptr;
        }
        if (m_shm.shmid >= 0) {
            shmctl(m_shm.shmid, IPC_RMID, nullptr);
            m_shm.shmid = -1;
        }
        if (m_image) {
            m_image->data = nullptr; // the segment is not Xlib's to free
            XDestroyImage(m_image);
            m_image = nullptr;
        }
    }

    XShmSegmentInfo m_shm{0, -1, nullptr, False};
    XImage *m_image = nullptr;
    bool m_attached = false;
};

// ---- read-back: XGetImage

class GetImageScreenSource : public X11ScreenSource
{
protected:
    bool readPart(uint8_t *bits, const ScreenRect &area, const ScreenRect &part) override
    {
        // Xlib makes a new image per request: this form allocates per grab.
        XImage *image = XGetImage(m_display, m_root, part.x, part.y, unsigned(part.width), unsigned(part.height),
                                  AllPlanes, ZPixmap);
        if (!image)
            return false;
        const bool fits = image->bits_per_pixel == 32 && image->width == part.width && image->height == part.height;
        if (fits)
            CopyPart(bits, area, part, reinterpret_cast<const uint8_t *>(image->data), image->bytes_per_line);
        XDestroyImage(image);
        return fits;
    }
};

} // namespace

void ProvokeX11ScreenErrorForTest()
{
    g_provokeError.store(true);
}

std::unique_ptr<ScreenSource> CreateX11ScreenSource(ScreenReadKind kind, const char *displayName, std::string &error)
{
    if (kind == ScreenReadKind::DisplayImage) {
        auto source = std::make_unique<ShmScreenSource>();
        if (!source->open(displayName, error) || !source->openShm(error))
            return nullptr;
        return source;
    }
    auto source = std::make_unique<GetImageScreenSource>();
    if (!source->open(displayName, error))
        return nullptr;
    return source;
}
