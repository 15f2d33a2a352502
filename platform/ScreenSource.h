#pragma once
// The pixels of the desktop: paints a rectangle of the screen, which may span
// several monitors, into a caller's 32-bit buffer (bytes blue, green, red and
// a fourth byte that carries no meaning; width * 4 bytes per row; top row
// first). Parts of the rectangle on no monitor are black (all four bytes 0).
//
// Two X11 forms read the root window on a connection of their own: the
// display-image one through a MIT-SHM segment, the read-back one through
// XGetImage. Monitors come from XRandR 1.5 (the whole root window when the
// server lists none) and are read again when XRandR reports a change. An X
// protocol error on the connection fails the grab instead of ending the
// process. The synthetic form paints a fixed pattern over monitors it is
// given, for tests without a display.
//
// Threads: one object is used by one thread at a time (the screen node's
// tick, on the frame clock's thread); it takes no lock of its own. An X11
// source whose connection broke on one thread and that is destroyed on
// another leaves the connection open (DisplayLoss.h): closing it there would
// wait for ever.

#include "Control/PacketData.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ScreenRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The part of the rectangle (x, y, w, h) that lies on monitor, in global
// screen pixels; width or height 0 or less when they do not meet.
ScreenRect ClipToMonitor(const ScreenRect &area, const ScreenRect &monitor);

class ScreenSource
{
public:
    virtual ~ScreenSource() = default;

    // Fills bits (width * height pixels, see above) with the screen rectangle
    // whose top-left corner is (x, y) in global screen pixels. False with
    // error set when the screen could not be read; the buffer is then
    // undefined. Per-frame path: the display-image form allocates nothing
    // once its segments fit the area; they are made again only when the
    // area's size changes.
    virtual bool grab(uint8_t *bits, int x, int y, int width, int height, std::string &error) = 0;

    // As grab, into a new packet buffer of capacity bytes (at least width *
    // height * 4; the picture at its start). True with out set; true with
    // out null when the byte budget refused a buffer; false with error set
    // when the screen could not be read. The base grabs into a pool buffer;
    // the display-image form lends the buffer one of its shared segments and
    // has the server write the picture there, so no copy follows the read
    // (it falls back to the base when its segments are all in flight).
    virtual bool grabPacket(PacketData &out, unsigned capacity, int x, int y, int width, int height,
                            std::string &error);

    // The monitors as the last grab saw them (read now when none was made).
    virtual std::vector<ScreenRect> monitors() = 0;
};

enum class ScreenReadKind {
    DisplayImage, // MIT-SHM segment
    ReadBack,     // XGetImage
};

// The X11 form on its own connection to the display of that name (DISPLAY
// when null). Null with error set when the display cannot be opened, or, for
// DisplayImage, when the server offers no MIT-SHM or its segment cannot be
// attached.
std::unique_ptr<ScreenSource> CreateX11ScreenSource(ScreenReadKind kind, const char *displayName,
                                                    std::string &error);

// Test seam: the next grab of an X11 source also asks for a pixel outside
// the root window, as a change of the screen between two requests would; the
// server answers that request with an error.
void ProvokeX11ScreenErrorForTest();

// A deterministic screen: every pixel on a monitor shows SyntheticScreenPixel
// of its global position. failNext makes the next grabs fail (a count).
class SyntheticScreenSource : public ScreenSource
{
public:
    explicit SyntheticScreenSource(std::vector<ScreenRect> monitors) : m_monitors(std::move(monitors)) {}

    bool grab(uint8_t *bits, int x, int y, int width, int height, std::string &error) override;
    std::vector<ScreenRect> monitors() override { return m_monitors; }

    int failNext = 0; // grabs still to fail; owning thread only
    int grabs = 0;    // grabs made, failed ones included

private:
    std::vector<ScreenRect> m_monitors;
};

// The synthetic screen's pixel at (x, y) as 0x00RRGGBB: red from x, green
// from y, blue from both, so a misplaced row or column shows.
uint32_t SyntheticScreenPixel(int x, int y);
