// X11 form of GlobalHotKeys: XGrabKey on the root window over a connection of
// our own, read through a socket notifier on the main thread. A connection
// that breaks (DisplayLoss.h) is no longer read or asked anything.
#include "platform/GlobalHotKeys.h"

#include "Control/DebugLog.h"
#include "platform/DisplayLoss.h"
#include "platform/KeyCodes.h"

#include <QSocketNotifier>

#include <cstdlib>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <X11/Xlib.h>

namespace {

// Xlib has one error handler per process. While we check a grab, errors of
// our own connection are noted here; errors of other connections (the screen
// grabber's) go on to the handler that was installed before.
Display *g_checkedDisplay = nullptr; // main thread only, set around a check
bool g_grabRefused = false;          // main thread only
XErrorHandler g_previousHandler = nullptr;

int OnGrabError(Display *display, XErrorEvent *error)
{
    if (display == g_checkedDisplay) {
        g_grabRefused = true;
        return 0;
    }
    return g_previousHandler ? g_previousHandler(display, error) : 0;
}

// The modifier bits a grab can be asked for; the rest (lock keys, pointer
// buttons) are ignored when an event is matched to a grab.
constexpr unsigned int kGrabbableMods = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

class X11GlobalHotKeys : public GlobalHotKeys
{
public:
    ~X11GlobalHotKeys() override;

    void setHandler(Handler handler) override { m_handler = std::move(handler); }
    bool grab(unsigned int id, int keyCode, Qt::KeyboardModifiers modifiers) override;
    bool ungrab(unsigned int id) override;

private:
    struct Grab
    {
        unsigned int id;
        KeyCode keyCode;
        unsigned int mods;
        bool down; // between the press and the release we reported
    };

    bool openDisplay();
    void closeDisplay();
    int lockVariants(unsigned int *variants) const;
    bool sameKeyHeldElsewhere(const Grab &g) const;
    bool release(unsigned int id);
    void readEvents();

    QObject m_context; // receiver of our own queued calls
    Display *m_display = nullptr;                // main thread only
    DisplayWatch m_watch;                        // set by Xlib's handler, on the main thread
    std::unique_ptr<QSocketNotifier> m_notifier; // main thread only
    unsigned int m_numLockMask = 0;
    std::vector<Grab> m_grabs;                   // main thread only
    Handler m_handler;
    int m_dispatching = 0; // depth of handler calls in progress
};

X11GlobalHotKeys::~X11GlobalHotKeys()
{
    m_dispatching = 0;
    closeDisplay();
}

bool X11GlobalHotKeys::openDisplay()
{
    if (m_display)
        return true;
    const char *name = std::getenv("DISPLAY");
    if (!name || !*name) {
        DebugLog("GlobalHotKeys: no X display, global hot keys are not available");
        return false;
    }
    m_display = XOpenDisplay(nullptr);
    if (!m_display) {
        DebugLog("GlobalHotKeys: cannot open X display %s, global hot keys are not available", name);
        return false;
    }
    m_watch.lost = false;
    WatchDisplayConnection(m_display, &m_watch);
    // Without detectable auto-repeat a held key sends release/press pairs,
    // which would end a held zoom every few milliseconds.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(m_display, True, &supported);

    m_numLockMask = 0;
    if (XModifierKeymap *map = XGetModifierMapping(m_display)) {
        const KeyCode numLock = XKeysymToKeycode(m_display, XK_Num_Lock);
        for (int mod = 0; mod < 8 && numLock; ++mod)
            for (int k = 0; k < map->max_keypermod; ++k)
                if (map->modifiermap[mod * map->max_keypermod + k] == numLock)
                    m_numLockMask = 1u << mod;
        XFreeModifiermap(map);
    }

    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { readEvents(); });
    return true;
}

void X11GlobalHotKeys::closeDisplay()
{
    if (!m_display || m_dispatching)
        return;
    m_notifier.reset();
    CloseDisplayConnection(m_display, m_watch);
    m_display = nullptr;
}

// The lock-key states a grab must cover: off, CapsLock, NumLock and both.
int X11GlobalHotKeys::lockVariants(unsigned int *variants) const
{
    int n = 0;
    variants[n++] = 0;
    variants[n++] = LockMask;
    if (m_numLockMask && m_numLockMask != LockMask) {
        variants[n++] = m_numLockMask;
        variants[n++] = m_numLockMask | LockMask;
    }
    return n;
}

bool X11GlobalHotKeys::sameKeyHeldElsewhere(const Grab &g) const
{
    for (const Grab &other : m_grabs)
        if (other.id != g.id && other.keyCode == g.keyCode && other.mods == g.mods)
            return true;
    return false;
}

bool X11GlobalHotKeys::grab(unsigned int id, int keyCode, Qt::KeyboardModifiers modifiers)
{
    release(id); // keeps the connection for the new key
    const unsigned long keySym = KeySymFromMacKeyCode(keyCode);
    if (keySym == NoSymbol) {
        DebugLog("GlobalHotKeys: hot key %u: key code %d names no key", id, keyCode);
        if (m_grabs.empty())
            closeDisplay();
        return false;
    }
    if (!openDisplay() || m_watch.lost)
        return false;
    Grab g{id, XKeysymToKeycode(m_display, keySym), X11ModifiersFromQt(modifiers), false};
    if (g.keyCode == 0) {
        DebugLog("GlobalHotKeys: hot key %u: the keyboard has no key for key code %d", id, keyCode);
        if (m_grabs.empty())
            closeDisplay();
        return false;
    }

    if (!sameKeyHeldElsewhere(g)) {
        const Window root = DefaultRootWindow(m_display);
        unsigned int variants[4];
        const int n = lockVariants(variants);
        XSync(m_display, False);
        g_checkedDisplay = m_display;
        g_grabRefused = false;
        g_previousHandler = XSetErrorHandler(OnGrabError);
        for (int i = 0; i < n; ++i)
            XGrabKey(m_display, g.keyCode, g.mods | variants[i], root, False, GrabModeAsync, GrabModeAsync);
        XSync(m_display, False);
        const bool refused = g_grabRefused;
        if (refused) {
            for (int i = 0; i < n; ++i)
                XUngrabKey(m_display, g.keyCode, g.mods | variants[i], root);
            XSync(m_display, False);
        }
        XSetErrorHandler(g_previousHandler);
        g_checkedDisplay = nullptr;
        if (refused) {
            DebugLog("GlobalHotKeys: hot key %u: key code %d is held by another program", id, keyCode);
            if (m_grabs.empty())
                closeDisplay();
            return false;
        }
    }
    m_grabs.push_back(g);
    // XSync may have queued events that the socket will not signal again.
    if (XQLength(m_display) > 0)
        QMetaObject::invokeMethod(&m_context, [this] { readEvents(); }, Qt::QueuedConnection);
    return true;
}

bool X11GlobalHotKeys::ungrab(unsigned int id)
{
    const bool released = release(id);
    if (m_grabs.empty())
        closeDisplay();
    return released;
}

// Ungrabs the id's key unless another id holds the same combination.
bool X11GlobalHotKeys::release(unsigned int id)
{
    for (auto it = m_grabs.begin(); it != m_grabs.end(); ++it) {
        if (it->id != id)
            continue;
        const Grab g = *it;
        m_grabs.erase(it);
        if (m_display && !m_watch.lost && !sameKeyHeldElsewhere(g)) {
            unsigned int variants[4];
            const int n = lockVariants(variants);
            for (int i = 0; i < n; ++i)
                XUngrabKey(m_display, g.keyCode, g.mods | variants[i], DefaultRootWindow(m_display));
            XFlush(m_display);
        }
        return true;
    }
    return false;
}

void X11GlobalHotKeys::readEvents()
{
    ++m_dispatching;
    while (m_display && !m_watch.lost && XPending(m_display) > 0) {
        XEvent ev;
        XNextEvent(m_display, &ev);
        if (ev.type != KeyPress && ev.type != KeyRelease)
            continue;
        const bool press = ev.type == KeyPress;
        const unsigned int mods = ev.xkey.state & kGrabbableMods;
        // Collect first: a handler may grab or ungrab and so change m_grabs.
        std::vector<unsigned int> ids;
        for (Grab &g : m_grabs) {
            if (g.keyCode != ev.xkey.keycode)
                continue;
            if (press && !g.down && g.mods == mods) {
                g.down = true;
                ids.push_back(g.id);
            } else if (!press && g.down) {
                // The modifiers may already be up; the key alone ends it.
                g.down = false;
                ids.push_back(g.id);
            }
        }
        for (unsigned int id : ids)
            if (m_handler)
                m_handler(id, press);
    }
    // A broken connection stays readable (its end): no longer watched.
    if (m_watch.lost && m_notifier)
        m_notifier->setEnabled(false);
    // Not closed here: we are inside the notifier's own signal.
    if (--m_dispatching == 0 && m_grabs.empty())
        QMetaObject::invokeMethod(&m_context, [this] { if (m_grabs.empty()) closeDisplay(); }, Qt::QueuedConnection);
}

} // namespace

std::unique_ptr<GlobalHotKeys> CreateGlobalHotKeys()
{
    return std::make_unique<X11GlobalHotKeys>();
}
