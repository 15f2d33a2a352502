#pragma once
// System-wide hot keys: a key with modifiers that reaches this program
// whichever window has the focus. Each grab is known by a small id chosen by
// the caller; the handler hears the id going down and coming up again.
//
// Threads: main thread only. The handler runs on the main thread from the Qt
// event loop, never from inside grab() or ungrab(), so it may grab and
// ungrab itself.
//
// The X11 form grabs the key on the root window of the X display named by
// DISPLAY. Where no X display can be opened (a Wayland-only session, the
// offscreen platform) every grab fails with a log line.

#include <Qt>
#include <functional>
#include <memory>

class GlobalHotKeys
{
public:
    // (id, true) when the key goes down, (id, false) when it comes up. Held
    // keys do not repeat the down call.
    using Handler = std::function<void(unsigned int id, bool pressed)>;

    virtual ~GlobalHotKeys() = default;

    virtual void setHandler(Handler handler) = 0;

    // Grabs the key (a stored key code, see platform/KeyCodes.h) with the
    // modifiers under the id, replacing what the id held. Qt's Control,
    // Shift, Alt and Meta stand for the keys of those names; NumLock and
    // CapsLock may be on or off. False, with a log line, when the key cannot
    // be grabbed (no display, no such key, another program holds it).
    virtual bool grab(unsigned int id, int keyCode, Qt::KeyboardModifiers modifiers) = 0;

    // Releases the id's grab. False when the id held none.
    virtual bool ungrab(unsigned int id) = 0;
};

std::unique_ptr<GlobalHotKeys> CreateGlobalHotKeys();
