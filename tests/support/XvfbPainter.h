#pragma once
// Paints known pictures onto the root window of a test's X server and moves
// its pointer, on a connection of its own (closed by the destructor, before
// the server goes). Tests of the screen grabbers read the pictures back.

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>

// The pixel (x, y) of a grabbed frame (bytes blue, green, red, pad; width
// * 4 bytes per row) as 0x00RRGGBB, to compare with what was painted.
inline uint32_t FramePixel(const uint8_t *frame, int width, int x, int y)
{
    const uint8_t *p = frame + (size_t(y) * size_t(width) + size_t(x)) * 4;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

class XvfbPainter
{
public:
    explicit XvfbPainter(const char *displayName) : m_display(XOpenDisplay(displayName))
    {
        if (m_display)
            m_gc = XCreateGC(m_display, DefaultRootWindow(m_display), 0, nullptr);
    }
    ~XvfbPainter()
    {
        if (!m_display)
            return;
        XFreeGC(m_display, m_gc);
        XCloseDisplay(m_display);
    }
    XvfbPainter(const XvfbPainter &) = delete;
    XvfbPainter &operator=(const XvfbPainter &) = delete;

    bool ok() const { return m_display != nullptr; }

    // Fills the rectangle with 0x00RRGGBB.
    void fill(int x, int y, int w, int h, uint32_t rgb)
    {
        XSetForeground(m_display, m_gc, rgb);
        XFillRectangle(m_display, DefaultRootWindow(m_display), m_gc, x, y, unsigned(w), unsigned(h));
    }

    // Paints the screen (width x height) in tiles of tile pixels, each of the
    // colour colourAt gives for the tile's top-left pixel.
    void paintTiles(int width, int height, int tile, const std::function<uint32_t(int, int)> &colourAt)
    {
        for (int y = 0; y < height; y += tile)
            for (int x = 0; x < width; x += tile)
                fill(x, y, tile, tile, colourAt(x, y));
        XSync(m_display, False);
    }

    // The same tiles as the root window's background: the server paints
    // them again wherever a window moves away, so they stay whole under
    // windows that come and go.
    void backgroundTiles(int width, int height, int tile, const std::function<uint32_t(int, int)> &colourAt)
    {
        const Window root = DefaultRootWindow(m_display);
        const Pixmap pixmap = XCreatePixmap(m_display, root, unsigned(width), unsigned(height),
                                            unsigned(DefaultDepth(m_display, DefaultScreen(m_display))));
        for (int y = 0; y < height; y += tile)
            for (int x = 0; x < width; x += tile) {
                XSetForeground(m_display, m_gc, colourAt(x, y));
                XFillRectangle(m_display, pixmap, m_gc, x, y, unsigned(tile), unsigned(tile));
            }
        XSetWindowBackgroundPixmap(m_display, root, pixmap);
        XClearWindow(m_display, root);
        XFreePixmap(m_display, pixmap);
        XSync(m_display, False);
    }

    void movePointer(int x, int y)
    {
        XWarpPointer(m_display, None, DefaultRootWindow(m_display), 0, 0, 0, 0, x, y);
        XSync(m_display, False);
    }

private:
    Display *m_display;
    GC m_gc = nullptr;
};
