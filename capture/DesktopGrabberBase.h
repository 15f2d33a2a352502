#pragma once
// The screen grabbers: paint a rectangle of the desktop, which may span
// several monitors, into a caller's 32-bit buffer (width * height pixels,
// bytes blue, green, red and a fourth byte without meaning, width * 4 bytes
// per row, top row first), black where no monitor is, then the mouse cursor
// and a highlight picture centred on the mouse.
//
// Two grabbers over the X11 screen layer of platform/: the display-image one
// (MIT-SHM: the screen node's frames are shared segments lent to their packet
// buffers, so the server writes each picture where the pipeline reads it)
// and the read-back one (XGetImage). AllocateDesktopGrabber picks
// the display-image one unless the crash guard says its first grab once
// ended the program, or it cannot be made here.
//
// Threads: made, used and destroyed by the screen node on the frame clock's
// thread, under the root's screen lock (destroyed by the node's destructor on
// the main thread when no stop came: a connection that broke on the clock's
// thread is then left open); a grabber takes no lock of its own.
// The crash guard writes and saves the settings under the store's lock.
//
// Ownership: the highlight pixels stay the caller's and must stay unchanged
// while the grabber lives.

#include <functional>
#include <memory>
#include <string>

#include "platform/ScreenSource.h"

class DesktopGrabberBase
{
public:
    // highlight: width * height pixels in Qt's 32-bit ARGB layout (bytes
    // blue, green, red, alpha), or null with 0 x 0.
    DesktopGrabberBase(bool recordCursor, const void *highlight, int highlightWidth, int highlightHeight);
    virtual ~DesktopGrabberBase();

    // Fills buffer with the rectangle (x, y, width, height) in global screen
    // pixels (origin at the top-left corner of the screen, y downwards).
    // Throws std::runtime_error on failure. The base does nothing.
    virtual void GetDesktopData(void *buffer, int x, int y, int width, int height);

    // The same picture in a new packet buffer of capacity bytes (at least
    // width * height * 4), or a null buffer when the byte budget refused one.
    // Throws std::runtime_error on failure. The base grabs into a pool
    // buffer; the display-image grabber has the server write into a shared
    // segment lent to the buffer, so the picture is never copied.
    virtual PacketData GetDesktopPacket(unsigned capacity, int x, int y, int width, int height);

    // A new grabber (the caller owns it); logs which one. Throws
    // std::runtime_error when no grabber can be made (no X display).
    static std::unique_ptr<DesktopGrabberBase> AllocateDesktopGrabber(bool recordCursor, const void *highlight,
                                                                      int highlightWidth, int highlightHeight);

    // Where grabbers get their screen: the X11 layer on DISPLAY unless a
    // maker is set (tests set the synthetic screen); an empty function puts
    // the X11 layer back. Call while no grabber is being made.
    using ScreenSourceMaker = std::function<std::unique_ptr<ScreenSource>(ScreenReadKind, std::string &error)>;
    static void SetScreenSourceMaker(ScreenSourceMaker maker);

protected:
    // The screen of that kind; throws std::runtime_error with the reason.
    static std::unique_ptr<ScreenSource> MakeScreen(ScreenReadKind kind);
    // Grabs through screen into buffer and draws the cursor and highlight;
    // throws std::runtime_error when the screen could not be read.
    void GrabWithCursor(ScreenSource &screen, void *buffer, int x, int y, int width, int height);
    // As GrabWithCursor, into a new packet buffer (ScreenSource::grabPacket).
    PacketData GrabPacketWithCursor(ScreenSource &screen, unsigned capacity, int x, int y, int width, int height);

    bool m_record_cursor;
    const uint32_t *m_highlight; // not owned
    int m_highlight_width;
    int m_highlight_height;

private:
    void DrawCursor(uint8_t *bits, int x, int y, int width, int height);

    std::string m_error; // reused per grab; no allocation once warm
};

// The display-image grabber: the screen through a MIT-SHM segment. Its first
// grab is guarded by the global setting mac_cgdisplay_crash_fail (true while
// it runs, saved to the file before and after).
class DesktopGrabberX11Shm : public DesktopGrabberBase
{
public:
    // Throws std::runtime_error when the display or MIT-SHM is missing.
    DesktopGrabberX11Shm(bool recordCursor, const void *highlight, int highlightWidth, int highlightHeight);
    void GetDesktopData(void *buffer, int x, int y, int width, int height) override;
    PacketData GetDesktopPacket(unsigned capacity, int x, int y, int width, int height) override;

private:
    // Runs grab, guarded when it is the first.
    template <class Grab>
    auto Guarded(Grab grab) -> decltype(grab());

    std::unique_ptr<ScreenSource> m_screen;
    bool m_first_frame = true;
};

// The read-back grabber: the screen through XGetImage.
class DesktopGrabberX11GetImage : public DesktopGrabberBase
{
public:
    // Throws std::runtime_error when the display cannot be opened.
    DesktopGrabberX11GetImage(bool recordCursor, const void *highlight, int highlightWidth, int highlightHeight);
    void GetDesktopData(void *buffer, int x, int y, int width, int height) override;

private:
    std::unique_ptr<ScreenSource> m_screen;
};
