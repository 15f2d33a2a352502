#pragma once
// One keyboard shortcut as the settings store exchanges it with the windows:
// the current key and modifiers and the default key and modifiers. A fresh
// record is all zero; copied by value.

#include <cstdint>

struct ShortCutParameters
{
    int32_t keyCode = 0;
    uint32_t keyModifiers = 0; // the toolkit's keyboard-modifier flags
    int32_t defaultKeyCode = 0;
    uint32_t defaultKeyModifiers = 0;

    bool operator==(const ShortCutParameters &) const = default;
};

// Positions in the shortcut vector; the settings store keeps ten of them.
enum SHORTCUT_NAME {
    SH_RECORD = 0,
    SH_STOP = 1,
    SH_ZOOMIN = 2,
    SH_ZOOMOUT = 3,
    SH_DESKTOP = 8,
    SH_DESKTOP_WEB = 9,
    SH_DESKTOP_WEB_3D = 10,
    SH_WEBCAM_ONLY = 11,
    SH_MINIMIZE = 12,
    SH_GREENBRACKETS = 13,
    SH_COUNT = 17,
};
