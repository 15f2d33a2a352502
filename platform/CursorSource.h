#pragma once
// The mouse pointer as the screen shows it: its position and the current
// cursor picture, for drawing into captured screen frames.
//
// Threads: one object is used by one thread at a time (the screen-capture
// thread); read() on an X display does a round trip but allocates nothing
// while the cursor shape stays the same. An X11 source whose connection
// broke on one thread and that is destroyed on another leaves the connection
// open (DisplayLoss.h).

#include <cstdint>
#include <memory>
#include <vector>

struct CursorImage
{
    int x = 0; // pointer position, screen pixels from the top left
    int y = 0;
    int width = 0;
    int height = 0;
    int hotX = 0; // the picture's pixel that sits on the pointer position
    int hotY = 0;
    // width * height pixels, top row first, each 0xAARRGGBB with the colour
    // already multiplied by alpha.
    std::vector<uint32_t> pixels;
};

class CursorSource
{
public:
    virtual ~CursorSource() = default;

    // Fills position and picture; false when neither is available. Pass the
    // same CursorImage each time: its picture is kept while the shape stays
    // the same. The picture may be empty (width 0).
    virtual bool read(CursorImage &cursor) = 0;
};

// The X11 form reads XFixes on its own connection to the display of that
// name (DISPLAY when null). Null when no X display can be opened.
std::unique_ptr<CursorSource> CreateCursorSource(const char *displayName = nullptr);

// Draws the cursor source-over into a 32-bit frame (bytes blue, green, red,
// alpha; width * 4 bytes per row; top row first) that shows the screen area
// whose top-left corner is (left, top): the hot spot lands on the pointer
// position and whatever falls outside the frame is clipped. Per-frame path:
// allocates nothing, takes no lock.
void BlendCursor(const CursorImage &cursor, uint8_t *bits, int width, int height, int left, int top);
