/*
 * Implements the grabbers declared in the header. The base keeps the cursor and highlight settings
 * and turns a read of a ScreenSource into a picture with the cursor and highlight drawn on it.
 * Each of the two grabbers owns one ScreenSource of its own read kind. Screens come from a
 * process-wide maker, kept under a mutex, or from the X11 layer when none is set.
 * AllocateDesktopGrabber tries the display-image grabber unless the saved crash flag is set, and
 * falls back to the read-back one when that flag is set or its constructor throws.
 */
#include "capture/DesktopGrabberBase.h"

#include "Control/DebugLog.h"
#include "ImageProcessing/Draw.h"
#include "settings/SettingsObject.h"
#include "settings/XMLManager.h"
#include "tools/SystemCursor.h"

#include <mutex>
#include <stdexcept>

namespace {

std::mutex g_makerLock;
// MakeScreen copies this out under the lock and then calls the copy, so the lock is held only for
// the copy and never while a maker runs.
DesktopGrabberBase::ScreenSourceMaker g_maker; // guarded by g_makerLock

// Writes the crash flag and saves the settings file, both under the store's
// lock so that no main-thread write lands between them.
void SaveCrashFlag(bool on)
{
    settings::HarvolySettings *store = GetSettings();
    // Without a settings store nothing is written or saved, so the crash guard has no effect.
    if (!store)
        return;
    std::lock_guard<std::recursive_mutex> lock(settings::StoreMutex());
    auto global = store->GetGlobal();
    global->Set(settings::gkey::mac_cgdisplay_crash_fail, on);
    global->Save();
}

} // namespace

// A null highlight forces both sizes to 0, whatever the caller passed, so DrawCursor's size test
// skips it.
DesktopGrabberBase::DesktopGrabberBase(bool recordCursor, const void *highlight, int highlightWidth,
                                       int highlightHeight)
    : m_record_cursor(recordCursor),
      m_highlight(static_cast<const uint32_t *>(highlight)),
      m_highlight_width(highlight ? highlightWidth : 0),
      m_highlight_height(highlight ? highlightHeight : 0)
{
    m_error.reserve(128);
}

DesktopGrabberBase::~DesktopGrabberBase() = default;

void DesktopGrabberBase::GetDesktopData(void *, int, int, int, int) {}

void DesktopGrabberBase::SetScreenSourceMaker(ScreenSourceMaker maker)
{
    std::lock_guard<std::mutex> g(g_makerLock);
    g_maker = std::move(maker);
}

std::unique_ptr<ScreenSource> DesktopGrabberBase::MakeScreen(ScreenReadKind kind)
{
    ScreenSourceMaker maker;
    {
        std::lock_guard<std::mutex> g(g_makerLock);
        maker = g_maker;
    }
    std::string error;
    // An empty maker means the X11 layer, called with a null second argument.
    std::unique_ptr<ScreenSource> screen = maker ? maker(kind, error) : CreateX11ScreenSource(kind, nullptr, error);
    // A failed make with no message still throws, with the text "no screen".
    if (!screen)
        throw std::runtime_error(error.empty() ? std::string("no screen") : error);
    return screen;
}

void DesktopGrabberBase::GrabWithCursor(ScreenSource &screen, void *buffer, int x, int y, int width, int height)
{
    auto *bits = static_cast<uint8_t *>(buffer);
    // The cursor is drawn only after a successful read, so a failed grab leaves the buffer without
    // it.
    if (!screen.grab(bits, x, y, width, height, m_error))
        throw std::runtime_error(m_error);
    DrawCursor(bits, x, y, width, height);
}

PacketData DesktopGrabberBase::GrabPacketWithCursor(ScreenSource &screen, unsigned capacity, int x, int y, int width,
                                                    int height)
{
    PacketData data;
    if (!screen.grabPacket(data, capacity, x, y, width, height, m_error))
        throw std::runtime_error(m_error);
    // A null packet (refused by the byte budget) is returned as it is, with nothing drawn.
    if (!data.isNull())
        DrawCursor(data.data(), x, y, width, height);
    return data;
}

void DesktopGrabberBase::DrawCursor(uint8_t *bits, int x, int y, int width, int height)
{
    SPoint point;
    // With cursor recording off, the cursor call gets null bits. The highlight is drawn only when
    // that call returns true and the highlight has a positive size. Example: a 40 x 30 highlight,
    // the mouse at (500, 300) and the frame at (100, 200) give a top-left of (500 - 20 - 100, 300
    // - 15 - 200) = (380, 85) in the frame. Both images use rows of width * 4 bytes.
    if (DrawSystemCursor(point, m_record_cursor ? bits : nullptr, width, height, x, y) && m_highlight
        && m_highlight_width > 0 && m_highlight_height > 0) {
        // Centred on the mouse (halves rounded toward zero), on top of the
        // cursor, clipped at the frame's edges.
        DrawImage_32_32(bits, width, height, width * 4, reinterpret_cast<const uint8_t *>(m_highlight),
                        m_highlight_width, m_highlight_height, m_highlight_width * 4,
                        point.x - m_highlight_width / 2 - x, point.y - m_highlight_height / 2 - y);
    }
}

PacketData DesktopGrabberBase::GetDesktopPacket(unsigned capacity, int x, int y, int width, int height)
{
    // The product is taken in 64 bits so that large sizes cannot overflow int. For example, 1920 x
    // 1080 needs 8294400 bytes, and any capacity below that throws.
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) * 4 > capacity)
        throw std::runtime_error("empty area");
    PacketData data(capacity, false);
    // A refused (null) buffer is returned unfilled. Otherwise the grab goes through the virtual
    // GetDesktopData.
    if (!data.isNull())
        GetDesktopData(data.data(), x, y, width, height);
    return data;
}

std::unique_ptr<DesktopGrabberBase> DesktopGrabberBase::AllocateDesktopGrabber(bool recordCursor,
                                                                                const void *highlight,
                                                                                int highlightWidth,
                                                                                int highlightHeight)
{
    // The flag is left set only when a first display-image grab ended the program, so this start
    // goes straight to read-back.
    if (!GlobalValue(settings::gkey::mac_cgdisplay_crash_fail)) {
        try {
            auto grabber =
                std::make_unique<DesktopGrabberX11Shm>(recordCursor, highlight, highlightWidth, highlightHeight);
            DebugLog("DesktopGrabberMac: used Quartz desktop grabbing");
            return grabber;
        } catch (const std::exception &) {
            DebugLog("DesktopGrabberMac: cant initialize Quartz desktop grabber, use OpenGl desktop grabber");
        }
    }
    // When this constructor throws too, the exception reaches the caller, because no grabber can
    // be made.
    auto grabber = std::make_unique<DesktopGrabberX11GetImage>(recordCursor, highlight, highlightWidth,
                                                               highlightHeight);
    DebugLog("DesktopGrabberMac: used OpenGl desktop grabbing");
    return grabber;
}

DesktopGrabberX11Shm::DesktopGrabberX11Shm(bool recordCursor, const void *highlight, int highlightWidth,
                                           int highlightHeight)
    : DesktopGrabberBase(recordCursor, highlight, highlightWidth, highlightHeight)
{
    try {
        m_screen = MakeScreen(ScreenReadKind::DisplayImage);
    } catch (const std::exception &e) {
        DebugLog("DesktopGrabberX11Shm: %s", e.what());
        // The reason is logged here and rethrown, so that AllocateDesktopGrabber can fall back.
        throw;
    }
}

template <class Grab>
auto DesktopGrabberX11Shm::Guarded(Grab grab) -> decltype(grab())
{
    // Every grab after the first runs with no settings writes.
    if (!m_first_frame)
        return grab();
    // The first grab of every display-image grabber: should it end the
    // program, the saved flag makes the next start use the read-back one.
    SaveCrashFlag(true);
    DebugLog("DesktopGrabberMacQuartz:: Grabing First frame");
    // The log is flushed before the grab so that the line is kept even if the grab ends the
    // program.
    DebugLogFlush();
    // The flag is cleared before the grab, so a first grab that throws is not guarded again on
    // later calls.
    m_first_frame = false;
    try {
        auto result = grab();
        DebugLog("DesktopGrabberMacQuartz:: Grab First frame OK");
        SaveCrashFlag(false);
        return result;
    } catch (...) {
        // A failed grab did not end the program: the guard is lifted too.
        SaveCrashFlag(false);
        throw;
    }
}

void DesktopGrabberX11Shm::GetDesktopData(void *buffer, int x, int y, int width, int height)
{
    // The lambda returns 0 so that decltype(grab()) is int rather than void, because Guarded
    // stores the result in a variable.
    Guarded([&] {
        GrabWithCursor(*m_screen, buffer, x, y, width, height);
        return 0;
    });
}

PacketData DesktopGrabberX11Shm::GetDesktopPacket(unsigned capacity, int x, int y, int width, int height)
{
    // This shares the one m_first_frame with GetDesktopData, so whichever is called first is the
    // guarded grab.
    return Guarded([&] { return GrabPacketWithCursor(*m_screen, capacity, x, y, width, height); });
}

DesktopGrabberX11GetImage::DesktopGrabberX11GetImage(bool recordCursor, const void *highlight, int highlightWidth,
                                                     int highlightHeight)
    : DesktopGrabberBase(recordCursor, highlight, highlightWidth, highlightHeight),
      m_screen(MakeScreen(ScreenReadKind::ReadBack))
{
}

// This grabber has no packet override. The base GetDesktopPacket allocates the buffer and comes
// back here through the virtual call.
void DesktopGrabberX11GetImage::GetDesktopData(void *buffer, int x, int y, int width, int height)
{
    GrabWithCursor(*m_screen, buffer, x, y, width, height);
}
