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

// Sent by the control bar: draw the mixer's per-channel timing strip on the
// preview picture.
class MixerDebugPreviewCmd : public Command
{
public:
    explicit MixerDebugPreviewCmd(bool on = false) : m_on(on) {}
    QUILLON_COMMAND_TYPE(MixerDebugPreviewCmd)
    bool m_on;
};

// One picture for the preview window, executed synchronously through the
// root from the preview node's thread. The pixels belong to the sender and
// stay valid only until execCommand returns: a receiver copies them.
class PreviewCmd : public Command
{
public:
    PreviewCmd(bool flip = false, const uint8_t *pixels = nullptr, int width = 0, int height = 0,
               int bitsPerPixel = 0, int channel = 2)
        : m_flip(flip), m_pixels(pixels), m_width(width), m_height(height), m_bits_per_pixel(bitsPerPixel),
          m_channel(channel)
    {
    }
    QUILLON_COMMAND_TYPE(PreviewCmd)
    bool m_flip;              // the picture is stored bottom row first
    const uint8_t *m_pixels;  // not owned
    int m_width;
    int m_height;
    int m_bits_per_pixel;     // 0 for a format the window cannot show
    int m_channel;            // always 2
};
