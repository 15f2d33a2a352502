/*
 * Checks HotKeyData's table from key codes to names across its whole range, the display string
 * getVisStr builds from a code and its modifiers, and building a HotKeyData from a stored
 * ShortCutParameters record. Codes that fall in gaps, lie past the table or are negative name
 * "Unknown". Code -1 names an empty string, so a modifier on its own prints as "Ctrl+".
 */
#include "toolkit/HotKeyData.h"

#include <gtest/gtest.h>

TEST(HotKeyData, KeyNamesOverTheWholeRange)
{
    struct Case { int code; const char *name; };
    // Each stretch of codes is sampled at its ends. For example, 82 is Num 0 and 89 is Num 7, then
    // 91 is Num 8 and 92 is Num 9, while 90 between them is one of the gaps listed below.
    const Case cases[] = {
        {0, "A"},       {9, "V"},        {11, "B"},        {17, "T"},        {18, "1"},     {29, "0"},
        {30, "]"},      {35, "P"},       {36, "Enter"},    {42, "\\"},       {47, "."},     {48, "Tab"},
        {49, "Space"},  {51, "Backspace"}, {53, "Esc"},    {65, "Num ."},    {67, "Num *"}, {69, "Num +"},
        {71, "NumLock"}, {75, "Num /"},  {76, "Num Enter"}, {78, "Num -"},   {82, "Num 0"}, {89, "Num 7"},
        {91, "Num 8"},  {92, "Num 9"},   {96, "F5"},       {101, "F9"},      {103, "F11"},  {105, "PrtScr"},
        {107, "ScrolLock"}, {109, "F10"}, {111, "F12"},    {113, "Pause"},   {118, "F4"},   {122, "F1"},
        {126, "Up"},    {-1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(HotKeyData::printableCharacter(c.code), QString::fromLatin1(c.name));
    }
    // The gaps, the modifier keys themselves and everything out of range.
    for (int code : {10, 52, 54, 56, 59, 63, 64, 66, 68, 70, 72, 73, 74, 77, 79, 80, 81, 90, 93, 94, 95, 102, 104, 106,
                     108, 110, 112, 127, 500, -2, -100}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(HotKeyData::printableCharacter(code), QStringLiteral("Unknown"));
    }
}

TEST(HotKeyData, DisplayTextInFixedModifierOrder)
{
    struct Case { const char *name; int code; Qt::KeyboardModifiers mods; const char *text; };
    const Case cases[] = {
        {"all four, any order", 122, Qt::AltModifier | Qt::MetaModifier | Qt::ControlModifier | Qt::ShiftModifier, "Shift+Ctrl+Super+Alt+F1"},
        {"ctrl and shift", 96, Qt::ControlModifier | Qt::ShiftModifier, "Shift+Ctrl+F5"},
        {"nothing", -1, Qt::NoModifier, ""},
        {"modifier alone", -1, Qt::ControlModifier, "Ctrl+"},
        {"keypad flag adds nothing", 0, Qt::KeypadModifier | Qt::AltModifier, "Alt+A"},
        {"unknown key", 10, Qt::ShiftModifier, "Shift+Unknown"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HotKeyData::getVisStr(c.code, c.mods), QString::fromLatin1(c.text));
    }
}

TEST(HotKeyData, BuiltFromTheStoredRecord)
{
    ShortCutParameters r;
    // Current and default values are separate fields. The argument-less getVisStr uses the current
    // pair, so 96 with Shift reads "Shift+F5" and the default 122 with Ctrl does not show.
    r.keyCode = 96;
    r.keyModifiers = uint32_t(Qt::ShiftModifier);
    r.defaultKeyCode = 122;
    r.defaultKeyModifiers = uint32_t(Qt::ControlModifier);
    const HotKeyData d(r);
    EXPECT_EQ(d.getKeyCode(), 96);
    EXPECT_EQ(d.getKeyModif(), Qt::ShiftModifier);
    EXPECT_EQ(d.getDefaultKeyCode(), 122);
    EXPECT_EQ(d.getDefaultKeyModif(), Qt::ControlModifier);
    EXPECT_EQ(d.getVisStr(), QStringLiteral("Shift+F5"));
}
