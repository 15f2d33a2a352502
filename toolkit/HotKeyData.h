#pragma once
// One hot-key binding: the current key code and modifiers and the defaults.
// Key codes are the stored positional codes (0 the A key, 122 F1, -1 none);
// modifiers are Qt's. A plain value, copied freely.

#include "settings/ShortCutParameters.h"

#include <QString>
#include <Qt>

class HotKeyData
{
public:
    HotKeyData(int keyCode, Qt::KeyboardModifiers modifiers, int defaultKeyCode, Qt::KeyboardModifiers defaultModifiers);
    explicit HotKeyData(const ShortCutParameters &record);

    void setKeyCode(int code) { m_keyCode = code; }
    int getKeyCode() const { return m_keyCode; }
    void setKeyModif(Qt::KeyboardModifiers modifiers) { m_modifiers = modifiers; }
    Qt::KeyboardModifiers getKeyModif() const { return m_modifiers; }
    void setDefaultKeyCode(int code) { m_defaultKeyCode = code; }
    int getDefaultKeyCode() const { return m_defaultKeyCode; }
    void setDefaultKeyModif(Qt::KeyboardModifiers modifiers) { m_defaultModifiers = modifiers; }
    Qt::KeyboardModifiers getDefaultKeyModif() const { return m_defaultModifiers; }

    // The key's name: empty for -1, "Unknown" for a code that names no key.
    static QString printableCharacter(int keyCode);
    // Modifiers in the fixed order Shift, Ctrl (Control), Super (Meta), Alt,
    // then the key's name.
    static QString getVisStr(int keyCode, Qt::KeyboardModifiers modifiers);
    QString getVisStr() const { return getVisStr(m_keyCode, m_modifiers); }

private:
    int m_keyCode;
    Qt::KeyboardModifiers m_modifiers;
    int m_defaultKeyCode;
    Qt::KeyboardModifiers m_defaultModifiers;
};
