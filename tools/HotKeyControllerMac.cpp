#include "tools/HotKeyControllerMac.h"

#include "Control/DebugLog.h"
#include "platform/GlobalHotKeys.h"

#include <QCoreApplication>

#include <memory>

namespace {

struct SlotRecord
{
    void *context = nullptr;
    HotKeyControllerMac::Callback pressed;
    HotKeyControllerMac::Callback released;
};

// main thread only
SlotRecord g_slots[HotKeyControllerMac::kSlotCount];
std::unique_ptr<GlobalHotKeys> g_hotKeys;

void OnHotKey(unsigned int slot, bool pressed)
{
    if (slot >= HotKeyControllerMac::kSlotCount)
        return;
    // Copies: the callback may re-register this very slot.
    const SlotRecord record = g_slots[slot];
    if (pressed) {
        if (record.pressed)
            record.pressed(record.context);
    } else if (record.released && record.context) {
        record.released(record.context);
    }
}

GlobalHotKeys &HotKeys()
{
    if (!g_hotKeys) {
        g_hotKeys = CreateGlobalHotKeys();
        g_hotKeys->setHandler(OnHotKey);
        // Its socket notifier must go before the application's event loop.
        qAddPostRoutine([] { g_hotKeys.reset(); });
    }
    return *g_hotKeys;
}

} // namespace

HotKeyControllerMac::HotKeyControllerMac()
{
    HotKeys();
}

HotKeyControllerMac::~HotKeyControllerMac() = default;

bool HotKeyControllerMac::registerHotKey(void *context, const Callback &pressed, int keyCode,
                                         Qt::KeyboardModifiers modifiers, unsigned int slot,
                                         const Callback &released)
{
    if (slot >= kSlotCount) {
        DebugLog("HotKeyControllerMac: slot %u is out of range", slot);
        return false;
    }
    if (!pressed) {
        DebugLog("HotKeyControllerMac: slot %u: no pressed callback", slot);
        return false;
    }
    // A bare key grabbed system-wide is lost to every other program (Escape,
    // a letter). The preferences refuse to save one; a settings file from
    // before that still may hold one, and it is not grabbed either.
    if (keyCode >= 0 && !(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier))) {
        DebugLog("HotKeyControllerMac: slot %u: key %d without a modifier is not grabbed", slot, keyCode);
        HotKeys().ungrab(slot);
        return false;
    }
    SlotRecord &record = g_slots[slot];
    record.context = context;
    record.pressed = pressed;
    record.released = released;
    return HotKeys().grab(slot, keyCode, modifiers);
}

bool HotKeyControllerMac::unregisterHotKey(unsigned int slot)
{
    if (slot >= kSlotCount)
        return false;
    return HotKeys().ungrab(slot);
}
