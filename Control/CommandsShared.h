#pragma once
// Commands that belong to other subsystems but that the framework itself
// sends or handles (the thread wrapper). They are declared here, below every
// subsystem that uses them, so that there is one declaration each; their
// owners include this header instead of declaring them again.

#include "Control/Command.h"

#include <QString>
#include <cstdint>

// Posted by any node that fails during a broadcast; handled by the root.
class BroadcastErrorNotifyCmd : public Command
{
public:
    explicit BroadcastErrorNotifyCmd(int code = 0) : m_code(code) {}
    QUILLON_COMMAND_TYPE(BroadcastErrorNotifyCmd)
    int m_code;
};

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

// Posted by the nodes that cannot get a frame buffer and by the measure
// node's memory check; level 1 to 3, higher is worse.
class MemoryShortageAlertCmd : public Command
{
public:
    explicit MemoryShortageAlertCmd(int level = 0) : m_level(level) {}
    QUILLON_COMMAND_TYPE(MemoryShortageAlertCmd)
    int32_t m_level;
};

// Sent by the control bar: show the debug figures on the preview picture.
class DisplayDebugInfoCmd : public Command
{
public:
    explicit DisplayDebugInfoCmd(bool on = false) : m_on(on) {}
    QUILLON_COMMAND_TYPE(DisplayDebugInfoCmd)
    bool m_on;
};
