#pragma once
// System-wide hot keys of the program, kept in one process-wide table of 14
// slots (0 to 13). Each slot holds a context pointer and two callbacks called
// with it: pressed when the key goes down, released when it comes up. Slots
// in use: 1 and 9 by the main window, 2 to 8 and 10 to 13 by the control
// bar. Every instance shares the table; the program has one.
//
// Threads: main thread only; the callbacks run on the main thread from the
// event loop. The table takes no lock for that reason.
//
// Key codes are the stored positional codes (platform/KeyCodes.h); Qt's
// Control, Shift, Alt and Meta modifiers stand for the keys of those names.

#include <Qt>
#include <functional>

class HotKeyControllerMac
{
public:
    using Callback = std::function<void(void *)>;
    static constexpr unsigned int kSlotCount = 14;

    HotKeyControllerMac();
    // Unregisters nothing: the table outlives the instance.
    ~HotKeyControllerMac();

    // Registers the key of a HotKeyData (getKeyCode(), getKeyModif()) in the
    // slot; see the form below.
    template <class Key>
    bool registerHotKey(void *context, const Callback &pressed, Key *key, unsigned int slot,
                        const Callback &released)
    {
        return registerHotKey(context, pressed, key->getKeyCode(), Qt::KeyboardModifiers(key->getKeyModif()),
                              slot, released);
    }

    // Stores context and callbacks in the slot, replacing what it held, and
    // grabs the key system-wide. False, with a log line, for a slot of 14 or
    // more, an empty pressed callback or a key without Shift, Ctrl, Alt or
    // Super (nothing is stored; the last releases the slot's key), and when
    // the system refuses the key (the callbacks stay stored).
    bool registerHotKey(void *context, const Callback &pressed, int keyCode, Qt::KeyboardModifiers modifiers,
                        unsigned int slot, const Callback &released);

    // Releases the slot's key; its callbacks stay stored. True when a key was
    // released, false when the slot held none.
    bool unregisterHotKey(unsigned int slot);
};
