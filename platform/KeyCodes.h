#pragma once
#include <Qt>

// Hot keys are stored as positional Mac virtual key codes (0 is the A key,
// 122 is F1, -1 is no key) so that settings files stay the same on every
// platform. The X11 hot keys turn them into keysyms, and a key field that
// reads keysyms from key events turns them back.

// The X keysym of a stored key code; 0 (NoSymbol) for -1 and for codes that
// name no key.
unsigned long KeySymFromMacKeyCode(int keyCode);

// The stored key code of an X keysym (either case of a letter); -1 when the
// key has no stored code.
int MacKeyCodeFromKeySym(unsigned long keySym);

// The X modifier mask of Qt modifiers: Control, Shift, Alt (Mod1) and Meta
// (Mod4, the Super key); keypad and group-switch flags add nothing.
unsigned int X11ModifiersFromQt(Qt::KeyboardModifiers modifiers);
