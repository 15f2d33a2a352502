#pragma once
// Commands to the preview picture, sent from nodes of every library and from
// the control bar.

#include "Control/Command.h"

#include <QString>
#include <cstdint>

// Sent synchronously through the root; the preview node draws the text on its
// line. Colours are ARGB.
class DisplayTextCmd : public Command
{
public:
    DisplayTextCmd(const QString &text = QString(), int line = 0, uint32_t color = 0xff000000u,
                   uint32_t background = 0xffffffffu)
        : m_text(text), m_line(line), m_color(color), m_background(background)
    {
    }
    QUILLON_COMMAND_TYPE(DisplayTextCmd)
    QString m_text;
    int m_line;
    uint32_t m_color;
    uint32_t m_background;
};

// Sent by the control bar: show the debug figures on the preview picture.
class DisplayDebugInfoCmd : public Command
{
public:
    explicit DisplayDebugInfoCmd(bool on = false) : m_on(on) {}
    QUILLON_COMMAND_TYPE(DisplayDebugInfoCmd)
    bool m_on;
};
