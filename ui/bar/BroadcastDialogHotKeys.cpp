// The control bar's system-wide hot keys: registered at every broadcast
// start with the program's one hot-key controller (the main dialog owns it),
// each acting as its button does. Main thread only: the callbacks run from
// the event loop.

#include "ui/bar/BroadcastDialogCommander.h"

#include "Control/DebugLog.h"
#include "Control/commands/PreviewCommands.h"
#include "Control/commands/WindowCommands.h"
#include "core/GlobalCommander.h"
#include "settings/SettingsObject.h"
#include "settings/ShortCutParameters.h"
#include "toolkit/HotKeyData.h"
#include "tools/HotKeyControllerMac.h"

#include <string>

namespace {

using Member = void (BroadcastDialogCommander::*)();

// The developer keys: Shift + Ctrl + Alt with D, I or M (positional codes),
// kept in the otherwise unused records 14 to 16.
constexpr uint32_t kDebugModifiers = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;

struct BarHotKey
{
    unsigned id;
    int record;         // index in the shortcut list
    const char *stored; // the settings key; null for a fixed key
    int fixedKeyCode;   // for a fixed key
    Member pressed;     // null for a debug key
    void (*debugPressed)(void *);
    Member released;
    bool cameraOnly;
};

// In registration order.
const BarHotKey kBarHotKeys[] = {
    {2, SH_STOP, "SH_STOP", 0, &BroadcastDialogCommander::callbackHotkeyStopPressed, nullptr, nullptr, false},
    {6, SH_DESKTOP, "SH_DESKTOP", 0, &BroadcastDialogCommander::callbackHotkeyScreenPressed, nullptr, nullptr, false},
    {5, SH_WEBCAM_ONLY, "SH_WEBCAM_ONLY", 0, &BroadcastDialogCommander::callbackHotkeyCameraPressed, nullptr, nullptr,
     true},
    {7, SH_DESKTOP_WEB, "SH_DESKTOP_WEB", 0, &BroadcastDialogCommander::callbackHotkey2DMixPressed, nullptr, nullptr,
     true},
    {8, SH_DESKTOP_WEB_3D, "SH_DESKTOP_WEB_3D", 0, &BroadcastDialogCommander::callbackHotkey3DMixPressed, nullptr,
     nullptr, true},
    {3, SH_ZOOMIN, "SH_ZOOMIN", 0, &BroadcastDialogCommander::callbackHotkeyZoomInPressed, nullptr,
     &BroadcastDialogCommander::callbackHotkeyZoomInReleased, false},
    {4, SH_ZOOMOUT, "SH_ZOOMOUT", 0, &BroadcastDialogCommander::callbackHotkeyZoomOutPressed, nullptr,
     &BroadcastDialogCommander::callbackHotkeyZoomOutReleased, false},
    {10, SH_GREENBRACKETS, "SH_GREENBRACKETS", 0, &BroadcastDialogCommander::callbackHotkeyGreenBracketsPressed,
     nullptr, nullptr, false},
    {11, 14, nullptr, 2, nullptr, &BroadcastDialogCommander::callbackHotkeyDisplayDebugStatsPressed, nullptr, false},
    {12, 15, nullptr, 34, nullptr, &BroadcastDialogCommander::callbackHotkeyDisplayDebugInfoPressed, nullptr, false},
    {13, 16, nullptr, 46, nullptr, &BroadcastDialogCommander::callbackHotkeyMixerDebugInfoPressed, nullptr, false},
};

HotKeyControllerMac::Callback MemberCallback(Member member)
{
    if (!member)
        return {};
    return [member](void *self) { (static_cast<BroadcastDialogCommander *>(self)->*member)(); };
}

// Negates a debug setting, logs the new state and posts it to the nodes.
template <class Cmd>
void ToggleDebugSetting(const settings::gkey::DefaultedKey<bool> &key, const char *on, const char *off)
{
    settings::HarvolySettings *s = GetSettings();
    if (!s)
        return;
    auto global = s->GetGlobal();
    const bool was = global->Get(key);
    global->Set(key, !was);
    DebugLog(was ? off : on);
    getGlobalCommander()->execCommandInQtThread(new Cmd(!was));
}

} // namespace

void BroadcastDialogCommander::setHotkeys()
{
    GetHotKeysControllerCmd ask;
    getGlobalCommander()->execCommand(&ask);
    HotKeyControllerMac *controller = ask.m_controller;
    settings::HarvolySettings *s = GetSettings();
    if (!controller || !s)
        return; // the stop handling has logged a missing controller
    auto global = s->GetGlobal();
    std::vector<ShortCutParameters> records = global->Shortcuts();
    records.resize(SH_COUNT);
    const bool camera = getGlobalCommander()->broadcast().cameraMode();
    for (const BarHotKey &k : kBarHotKeys) {
        if (k.cameraOnly && !camera)
            continue;
        ShortCutParameters &record = records[size_t(k.record)];
        if (!k.stored) {
            record.keyCode = k.fixedKeyCode;
            record.keyModifiers = kDebugModifiers;
        }
        controller->unregisterHotKey(k.id);
        // A missing stored shortcut reads as a bare key; grabbing that would
        // take the key from every program on the desktop.
        std::string stored;
        if (k.stored && (!global->GetItemContent(stored, k.stored) || stored.empty())) {
            DebugLog("BroadcastDialogCommander: no shortcut %s, hot key %d not registered", k.stored, int(k.id));
            continue;
        }
        HotKeyData key(record);
        const HotKeyControllerMac::Callback pressed =
            k.pressed ? MemberCallback(k.pressed) : HotKeyControllerMac::Callback(k.debugPressed);
        controller->registerHotKey(this, pressed, &key, k.id, MemberCallback(k.released));
    }
}

void BroadcastDialogCommander::callbackHotkeyStopPressed()
{
    SimulateButtonPress(STOP);
}

void BroadcastDialogCommander::callbackHotkeyScreenPressed()
{
    SimulateButtonPress(SCREEN);
}

void BroadcastDialogCommander::callbackHotkeyCameraPressed()
{
    SimulateButtonPress(CAMERA);
}

void BroadcastDialogCommander::callbackHotkey2DMixPressed()
{
    SimulateButtonPress(MIX2D);
}

void BroadcastDialogCommander::callbackHotkey3DMixPressed()
{
    SimulateButtonPress(MIX3D);
}

void BroadcastDialogCommander::callbackHotkeyZoomInPressed()
{
    SetButtonState(ZOOM_IN, Button::Pressed);
    onBtnZoomInPressed();
}

void BroadcastDialogCommander::callbackHotkeyZoomInReleased()
{
    SetButtonState(ZOOM_IN, Button::Normal);
    onBtnZoomInReleased();
}

void BroadcastDialogCommander::callbackHotkeyZoomOutPressed()
{
    SetButtonState(ZOOM_OUT, Button::Pressed);
    onBtnZoomOutPressed();
}

void BroadcastDialogCommander::callbackHotkeyZoomOutReleased()
{
    SetButtonState(ZOOM_OUT, Button::Normal);
    onBtnZoomOutReleased();
}

void BroadcastDialogCommander::callbackHotkeyGreenBracketsPressed()
{
    CornerWindowsContainerShowRevert();
}

void BroadcastDialogCommander::callbackHotkeyDisplayDebugStatsPressed(void *)
{
    ToggleDebugSetting<DisplayDebugStatsCmd>(settings::gkey::display_debug_stats, "Display stats ON",
                                             "Display stats OFF");
}

void BroadcastDialogCommander::callbackHotkeyDisplayDebugInfoPressed(void *)
{
    ToggleDebugSetting<DisplayDebugInfoCmd>(settings::gkey::display_debug_info, "Display info ON",
                                            "Display info OFF");
}

void BroadcastDialogCommander::callbackHotkeyMixerDebugInfoPressed(void *)
{
    ToggleDebugSetting<MixerDebugPreviewCmd>(settings::gkey::AudioMixerPreview, "Mixer preview ON",
                                             "Mixer preview OFF");
}
