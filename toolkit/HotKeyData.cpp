/*
 * Builds bindings from explicit values or from a stored ShortCutParameters record, and turns a
 * code plus modifiers into display text. printableCharacter looks the code up in a fixed name
 * table. getVisStr puts the held modifiers in front of that name in one fixed order. EditHotKey
 * uses the result as its visible text, so its "No shortcut" text and its check for a trailing '+'
 * depend on what these functions return for code -1.
 */
#include "toolkit/HotKeyData.h"

HotKeyData::HotKeyData(int keyCode, Qt::KeyboardModifiers modifiers, int defaultKeyCode,
                       Qt::KeyboardModifiers defaultModifiers)
    : m_keyCode(keyCode)
    , m_modifiers(modifiers)
    , m_defaultKeyCode(defaultKeyCode)
    , m_defaultModifiers(defaultModifiers)
{
}

// The record's modifier fields go through int into Qt's flag type, so their bits are taken as Qt
// modifier bits unchanged.
HotKeyData::HotKeyData(const ShortCutParameters &r)
    : HotKeyData(r.keyCode, Qt::KeyboardModifiers(int(r.keyModifiers)), r.defaultKeyCode,
                 Qt::KeyboardModifiers(int(r.defaultKeyModifiers)))
{
}

// Indexed directly by code, so the table has 127 slots, 0 to 126. Gaps hold nullptr.
QString HotKeyData::printableCharacter(int keyCode)
{
    // Names by stored code; nullptr marks a code that names no key.
    static const char *const names[127] = {
        "A", "S", "D", "F", "H", "G", "Z", "X", "C", "V",                                   // 0-9
        nullptr, "B", "Q", "W", "E", "R", "Y", "T",                                         // 10-17
        "1", "2", "3", "4", "6", "5", "=", "9", "7", "-", "8", "0",                         // 18-29
        "]", "O", "U", "[", "I", "P",                                                       // 30-35
        "Enter", "L", "J", "'", "K", ";", "\\", ",", "/", "N", "M", ".",                    // 36-47
        "Tab", "Space", "`", "Backspace", nullptr, "Esc",                                   // 48-53
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,    // 54-62
        nullptr, nullptr, "Num .", nullptr, "Num *", nullptr, "Num +", nullptr, "NumLock",  // 63-71
        nullptr, nullptr, nullptr, "Num /", "Num Enter", nullptr, "Num -",                  // 72-78
        nullptr, nullptr, nullptr,                                                          // 79-81
        "Num 0", "Num 1", "Num 2", "Num 3", "Num 4", "Num 5", "Num 6", "Num 7",             // 82-89
        nullptr, "Num 8", "Num 9", nullptr, nullptr, nullptr,                               // 90-95
        "F5", "F6", "F7", "F3", "F8", "F9",                                                 // 96-101
        nullptr, "F11", nullptr, "PrtScr", nullptr, "ScrolLock", nullptr, "F10", nullptr,   // 102-110
        "F12", nullptr,                                                                     // 111-112
        "Pause", "Insert", "Home", "PageUp", "Delete", "F4", "End", "F2", "PageDown", "F1", // 113-122
        "Left", "Right", "Down", "Up",                                                      // 123-126
    };
    // -1 means no key and gives an empty name. getVisStr(-1, NoModifier) is therefore empty, and
    // any modifier leaves a trailing "+", such as "Alt+".
    if (keyCode == -1)
        return QString();
    // Checked before indexing. Example: 10 (a nullptr slot), 200 and -5 all give "Unknown".
    if (keyCode < 0 || keyCode > 126 || !names[keyCode])
        return QStringLiteral("Unknown");
    return QString::fromLatin1(names[keyCode]);
}

QString HotKeyData::getVisStr(int keyCode, Qt::KeyboardModifiers modifiers)
{
    // Here Control is the Ctrl key and Meta the Super key, as the X11 hot
    // keys take them; the order stays the stored one.
    QString text;
    // Example: Ctrl and Shift held with code 122 give "Shift+Ctrl+F1", whatever order the keys
    // were pressed in.
    if (modifiers & Qt::ShiftModifier)
        text += QStringLiteral("Shift+");
    if (modifiers & Qt::ControlModifier)
        text += QStringLiteral("Ctrl+");
    if (modifiers & Qt::MetaModifier)
        text += QStringLiteral("Super+");
    if (modifiers & Qt::AltModifier)
        text += QStringLiteral("Alt+");
    return text + printableCharacter(keyCode);
}
