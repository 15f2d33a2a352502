/*
 * Clips rectangles to monitors, wraps a grab into a packet buffer and paints the synthetic screen.
 * grabPacket checks the area against the capacity, takes a buffer, then calls the form's grab. The
 * synthetic grab blackens the whole buffer, then paints, for each monitor, the clipped part of the
 * area with SyntheticScreenPixel of each global position.
 */
#include "platform/ScreenSource.h"

#include <algorithm>
#include <cstring>

ScreenRect ClipToMonitor(const ScreenRect &area, const ScreenRect &monitor)
{
    // In 64 bits: an area near INT_MAX must not wrap round.
    const long long left = std::max<long long>(area.x, monitor.x);
    const long long top = std::max<long long>(area.y, monitor.y);
    const long long right = std::min<long long>(static_cast<long long>(area.x) + area.width,
                                                static_cast<long long>(monitor.x) + monitor.width);
    const long long bottom = std::min<long long>(static_cast<long long>(area.y) + area.height,
                                                 static_cast<long long>(monitor.y) + monitor.height);
    // Rectangles that miss keep the clipped corner with zero size: area (0,0,10,10) on monitor
    // (20,0,5,5) gives right 10 <= left 20, so (20,0,0,0).
    if (right <= left || bottom <= top)
        return {int(left), int(top), 0, 0};
    return {int(left), int(top), int(right - left), int(bottom - top)};
}

bool ScreenSource::grabPacket(PacketData &out, unsigned capacity, int x, int y, int width, int height,
                              std::string &error)
{
    out = PacketData();
    // The product is taken in 64 bits so a huge width times height cannot wrap below the capacity.
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) * 4 > capacity) {
        error = "empty area";
        return false;
    }
    out = PacketData(capacity, false);
    // A refused buffer is no failure; the caller gets a null packet.
    if (out.isNull())
        return true;
    if (grab(out.data(), x, y, width, height, error))
        return true;
    out = PacketData();
    return false;
}

uint32_t SyntheticScreenPixel(int x, int y)
{
    const uint32_t r = uint32_t(x) & 0xff;
    const uint32_t g = uint32_t(y) & 0xff;
    // Red and green repeat every 256 pixels, so x >> 8 and y >> 8 put the 256-pixel block into
    // blue.
    const uint32_t b = (uint32_t(x >> 8) * 16 + uint32_t(y >> 8) * 64 + 7) & 0xff;
    return (r << 16) | (g << 8) | b;
}

bool SyntheticScreenSource::grab(uint8_t *bits, int x, int y, int width, int height, std::string &error)
{
    ++grabs;
    if (failNext > 0) {
        --failNext;
        error = "synthetic screen failure";
        return false;
    }
    if (!bits || width <= 0 || height <= 0) {
        error = "empty area";
        return false;
    }
    // Zeroed first so pixels on no monitor stay black.
    std::memset(bits, 0, size_t(width) * size_t(height) * 4);
    const ScreenRect area{x, y, width, height};
    for (const ScreenRect &m : m_monitors) {
        const ScreenRect part = ClipToMonitor(area, m);
        for (int row = 0; row < part.height; ++row) {
            // The clipped part sits at row part.y - y and column part.x - x inside the area, 4
            // bytes a pixel.
            uint8_t *to = bits + (size_t(part.y - y + row) * size_t(width) + size_t(part.x - x)) * 4;
            for (int col = 0; col < part.width; ++col, to += 4) {
                const uint32_t p = SyntheticScreenPixel(part.x + col, part.y + row);
                to[0] = uint8_t(p);
                to[1] = uint8_t(p >> 8);
                to[2] = uint8_t(p >> 16);
                to[3] = 0;
            }
        }
    }
    return true;
}
