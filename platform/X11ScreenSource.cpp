// X11 forms of ScreenSource: the root window read through a MIT-SHM segment
// (display image) or XGetImage (read-back), part by part across the XRandR
// monitors, each part kept inside the root window. The display-image form
// also lends packet buffers segments of their own (LentSegments), so that a
// grab of an area on one monitor lands in the buffer without a copy. Once
// the connection breaks (DisplayLoss.h) every grab fails with "the X display
// is gone" and nothing more is sent on it; a source let go on another thread
// than the one whose grab met the break leaves its connection open.
#include "platform/ScreenSource.h"

#include "platform/DisplayLoss.h"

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

// Counts errors back on display (after a request's own check took them).
void PutBackErrors(Display *display, int errors, int lastCode)
{
    std::lock_guard<std::mutex> g(g_errorLock);
    for (ErrorSlot &s : g_slots) {
        if (s.display == display) {
            s.errors += errors;
            s.lastCode = lastCode;
            return;
        }
    }
}

std::atomic<bool> g_provokeError{false};

constexpr char kDisplayGone[] = "the X display is gone";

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
    // Set by Xlib's handler on the thread that found the connection broken;
    // from then on no request is sent on it.
    DisplayWatch m_watch;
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
    CloseDisplayConnection(m_display, m_watch);
}

bool X11ScreenSource::open(const char *displayName, std::string &error)
{
    EnsureErrorHandler();
    m_display = XOpenDisplay(displayName);
    if (!m_display) {
        error = "cannot open the X display";
        return false;
    }
    WatchDisplayConnection(m_display, &m_watch);
    if (!RegisterDisplay(m_display)) {
        error = "too many screen connections";
        CloseDisplayConnection(m_display, m_watch);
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
    while (!m_watch.lost && XPending(m_display) > 0) {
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
    if (m_watch.lost)
        return m_monitors;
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
    if (m_watch.lost) {
        error = kDisplayGone;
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
        if (!readPart(bits, area, part) || m_watch.lost) {
            ok = false;
            break;
        }
        if (covered)
            break; // one monitor held the whole area
    }
    const int errors = TakeErrors(m_display, code);
    if (m_watch.lost) {
        error = kDisplayGone;
        return false;
    }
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

// Attaches a new segment to the server with an image of width x height over
// it whose pixels start offset bytes into the segment; the segment holds at
// least atLeast bytes. False with error set (and nothing left behind) on
// failure.
bool AttachSegment(Display *display, Visual *visual, int depth, int width, int height, size_t offset,
                   size_t atLeast, XShmSegmentInfo &shm, XImage *&image, std::string &error);
// Detaches (when attached) and frees what AttachSegment made.
void DetachSegment(Display *display, bool attached, XShmSegmentInfo &shm, XImage *&image);

// Shared segments lent to packet buffers, one picture each. The grab thread
// takes a free one of the area's size and has the server write into it; the
// buffer's last holder hands it back through Returned() on its own thread,
// which makes no X call: it marks the segment free, or unmaps it once the
// source has closed (the server lets go of a closed connection's segments).
// Segments of an old size are freed by the grab thread. The object lives
// until the source has closed and every lent segment came back.
class LentSegments final : public PacketData::Lender
{
public:
    // At most this many segments: more pictures in flight than that are
    // grabbed the copying way.
    static constexpr int kMax = 4;

    struct Segment
    {
        XShmSegmentInfo shm{0, -1, nullptr, False};
        XImage *image = nullptr; // pixels kLentHeaderBytes into the segment
        int width = 0;
        int height = 0;
        unsigned capacity = 0;
        bool lent = false;
    };

    // Grab thread: a free segment of that size lent out (the caller wraps it
    // with PacketData::Lend or gives it back with Unlend), or null when all
    // kMax are in flight or a new one cannot be made.
    Segment *Take(Display *display, Visual *visual, int depth, int width, int height, unsigned capacity)
    {
        Segment stale[kMax];
        int staleCount = 0;
        Segment *found = nullptr;
        Segment *empty = nullptr;
        {
            std::lock_guard<std::mutex> g(m_lock);
            for (Segment &s : m_segments) {
                if (!s.image) {
                    if (!empty)
                        empty = &s;
                    continue;
                }
                if (s.lent)
                    continue;
                if (s.width == width && s.height == height && s.capacity == capacity) {
                    if (!found)
                        found = &s;
                    continue;
                }
                stale[staleCount++] = s;
                s = Segment();
                if (!empty)
                    empty = &s;
            }
            if (found) {
                found->lent = true;
                ++m_refs;
            }
        }
        for (int i = 0; i < staleCount; ++i)
            DetachSegment(display, true, stale[i].shm, stale[i].image);
        if (found || !empty || (width == m_refusedWidth && height == m_refusedHeight))
            return found;

        // A slot that was empty under the lock stays ours: only this thread
        // fills slots, and Returned() touches lent ones only.
        Segment made;
        std::string error;
        if (!AttachSegment(display, visual, depth, width, height, PacketData::kLentHeaderBytes,
                           PacketData::kLentHeaderBytes + size_t(capacity), made.shm, made.image, error)
            || made.image->bytes_per_line != width * 4) {
            if (made.image)
                DetachSegment(display, true, made.shm, made.image);
            // Not tried again per frame for this size.
            m_refusedWidth = width;
            m_refusedHeight = height;
            return nullptr;
        }
        made.width = width;
        made.height = height;
        made.capacity = capacity;
        made.lent = true;
        std::lock_guard<std::mutex> g(m_lock);
        *empty = made;
        empty->image->obdata = reinterpret_cast<char *>(&empty->shm); // the copy's address
        ++m_refs;
        return empty;
    }

    // Grab thread: a taken segment that no buffer holds after all.
    void Unlend(Segment *s) { Returned(s->shm.shmaddr); }

    void Returned(void *memory) noexcept override
    {
        Segment gone;
        bool last = false;
        {
            std::lock_guard<std::mutex> g(m_lock);
            for (Segment &s : m_segments) {
                if (s.shm.shmaddr != memory || !s.lent)
                    continue;
                s.lent = false;
                if (m_closed) {
                    gone = s;
                    s = Segment();
                }
                break;
            }
            last = --m_refs == 0;
        }
        if (gone.image)
            DetachSegment(nullptr, false, gone.shm, gone.image);
        if (last)
            delete this;
    }

    // Grab thread, once, while the display is still open: frees the free
    // segments now; lent ones are unmapped as they come back. The object
    // may be gone when this returns.
    void Close(Display *display)
    {
        Segment free[kMax];
        int count = 0;
        bool last = false;
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_closed = true;
            for (Segment &s : m_segments) {
                if (s.image && !s.lent) {
                    free[count++] = s;
                    s = Segment();
                }
            }
            last = --m_refs == 0;
        }
        for (int i = 0; i < count; ++i)
            DetachSegment(display, true, free[i].shm, free[i].image);
        if (last)
            delete this;
    }

private:
    ~LentSegments() = default;

    std::mutex m_lock;
    int m_refusedWidth = -1;  // the size no segment could be made for; grab thread only
    int m_refusedHeight = -1; // grab thread only
    Segment m_segments[kMax]; // guarded by m_lock
    bool m_closed = false;    // guarded by m_lock
    int m_refs = 1;           // the source's, plus one per lent segment; guarded by m_lock
};

class ShmScreenSource : public X11ScreenSource
{
public:
    ~ShmScreenSource() override
    {
        // A lost connection takes no request: the segments are only
        // unmapped (the server let go of them with the connection).
        if (m_watch.lost)
            m_attached = false;
        freeSegment();
        if (m_lent)
            m_lent->Close(m_watch.lost ? nullptr : m_display);
    }

    bool grabPacket(PacketData &out, unsigned capacity, int x, int y, int width, int height,
                    std::string &error) override
    {
        out = PacketData();
        if (m_watch.lost) {
            error = kDisplayGone;
            return false;
        }
        if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) * 4 > capacity)
            return ScreenSource::grabPacket(out, capacity, x, y, width, height, error);
        LentSegments::Segment *s = m_lent->Take(m_display, m_visual, m_depth, width, height, capacity);
        if (!s)
            return ScreenSource::grabPacket(out, capacity, x, y, width, height, error);
        out = PacketData::Lend(s->shm.shmaddr, capacity, m_lent, false);
        if (out.isNull()) {
            m_lent->Unlend(s);
            return true;
        }
        m_direct = s->image;
        const bool ok = grab(out.data(), x, y, width, height, error);
        m_direct = nullptr;
        if (!ok)
            out = PacketData();
        return ok;
    }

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
    bool areaSizeChanged(int, int, std::string &) override
    {
        // The copying segment is made again when a grab needs it: a grab
        // into a lent segment of an area on one monitor needs none.
        freeSegment();
        return true;
    }

    bool readPart(uint8_t *bits, const ScreenRect &area, const ScreenRect &part) override
    {
        if (m_direct && part.width == area.width && part.height == area.height)
            return XShmGetImage(m_display, m_root, m_direct, part.x, part.y, AllPlanes); // into bits
        if (!m_image) {
            std::string error;
            if (!makeSegment(area.width, area.height, error))
                return false;
        }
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
        m_attached = AttachSegment(m_display, m_visual, m_depth, width, height, 0, 0, m_shm, m_image, error);
        return m_attached;
    }

    void freeSegment()
    {
        DetachSegment(m_display, m_attached, m_shm, m_image);
        m_attached = false;
    }

    XShmSegmentInfo m_shm{0, -1, nullptr, False};
    XImage *m_image = nullptr; // the copying segment's image, made when needed
    bool m_attached = false;
    LentSegments *m_lent = new LentSegments; // closed by the destructor
    XImage *m_direct = nullptr;              // during grabPacket: the lent segment's image
};

bool AttachSegment(Display *display, Visual *visual, int depth, int width, int height, size_t offset,
                   size_t atLeast, XShmSegmentInfo &shm, XImage *&image, std::string &error)
{
    shm = XShmSegmentInfo{0, -1, nullptr, False};
    image = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, nullptr, &shm, unsigned(width),
                            unsigned(height));
    if (!image) {
        error = "cannot make the shared image";
        return false;
    }
    const size_t bytes = std::max(atLeast, offset + size_t(image->bytes_per_line) * size_t(image->height));
    shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm.shmid < 0) {
        error = "cannot make the shared memory segment";
        DetachSegment(display, false, shm, image);
        return false;
    }
    shm.shmaddr = static_cast<char *>(shmat(shm.shmid, nullptr, 0));
    if (shm.shmaddr == reinterpret_cast<char *>(-1)) {
        shm.shmaddr = nullptr;
        error = "cannot map the shared memory segment";
        DetachSegment(display, false, shm, image);
        return false;
    }
    // The server writes at image->data's offset into the segment.
    image->data = shm.shmaddr + offset;
    shm.readOnly = False;
    // Errors from before belong to the caller's request: they are counted
    // back once the attach has been checked.
    int earlierCode = 0;
    const int earlier = TakeErrors(display, earlierCode);
    XShmAttach(display, &shm);
    XSync(display, False);
    // Marked for removal now: it goes with the last detach, even when the
    // process dies.
    shmctl(shm.shmid, IPC_RMID, nullptr);
    int code = 0;
    const int failed = TakeErrors(display, code);
    if (earlier > 0)
        PutBackErrors(display, earlier, earlierCode);
    if (failed > 0) {
        error = "the X server cannot attach the shared memory segment";
        DetachSegment(display, false, shm, image);
        return false;
    }
    return true;
}

void DetachSegment(Display *display, bool attached, XShmSegmentInfo &shm, XImage *&image)
{
    if (attached && display) {
        XShmDetach(display, &shm);
        XSync(display, False);
    }
    if (shm.shmaddr) {
        shmdt(shm.shmaddr);
        shm.shmaddr = nullptr;
    }
    if (shm.shmid >= 0) {
        shmctl(shm.shmid, IPC_RMID, nullptr);
        shm.shmid = -1;
    }
    if (image) {
        image->data = nullptr; // the segment is not Xlib's to free
        XDestroyImage(image);
        image = nullptr;
    }
}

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
