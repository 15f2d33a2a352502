/*
 * Draws a premultiplied cursor picture source-over into a BGRA frame. The picture is clipped to
 * the frame, and an integer helper does the rounded division by 255.
 */
#include "platform/CursorSource.h"

#include <algorithm>

namespace {

// x / 255 rounded, for x in 0 .. 255 * 255.
inline uint32_t Div255(uint32_t x)
{
    // Adding 128 rounds. For example, x = 65025 becomes 65153, then 65153 + 254 = 65407, and 65407
    // >> 8 = 255.
    x += 128;
    return (x + (x >> 8)) >> 8;
}

} // namespace

void BlendCursor(const CursorImage &cursor, uint8_t *bits, int width, int height, int left, int top)
{
    if (!bits || width <= 0 || height <= 0 || cursor.width <= 0 || cursor.height <= 0)
        return;
    // A pixel vector shorter than width * height draws nothing instead of reading past its end.
    if (cursor.pixels.size() < size_t(cursor.width) * size_t(cursor.height))
        return;
    // The picture's top-left corner inside the frame; 64-bit so that far-off
    // positions cannot overflow.
    const long long x0 = (long long)cursor.x - cursor.hotX - left;
    const long long y0 = (long long)cursor.y - cursor.hotY - top;
    // Clips to the frame. With x0 = -3, columns start at 3; with x0 >= width, colEnd <= colBegin
    // and no column is drawn.
    const long long colBegin = std::max(0LL, -x0);
    const long long colEnd = std::min<long long>(cursor.width, (long long)width - x0);
    const long long rowBegin = std::max(0LL, -y0);
    const long long rowEnd = std::min<long long>(cursor.height, (long long)height - y0);
    for (long long row = rowBegin; row < rowEnd; ++row) {
        const uint32_t *src = cursor.pixels.data() + row * cursor.width;
        uint8_t *dst = bits + ((y0 + row) * width + x0) * 4;
        for (long long col = colBegin; col < colEnd; ++col) {
            const uint32_t s = src[col];
            const uint32_t a = s >> 24;
            // Fully transparent black pixels leave the frame untouched. Zero alpha with colour
            // still adds that colour.
            if (a == 0 && (s & 0xFFFFFFu) == 0)
                continue;
            uint8_t *p = dst + col * 4;
            // Premultiplied source-over computes dst = src + dst * (255 - a) / 255 for every
            // channel, alpha included.
            const uint32_t keep = 255 - a;
            const uint32_t sb = s & 0xFF, sg = (s >> 8) & 0xFF, sr = (s >> 16) & 0xFF;
            // A picture whose colour exceeds its alpha is not premultiplied
            // properly; saturate rather than wrap.
            p[0] = uint8_t(std::min<uint32_t>(255, sb + Div255(p[0] * keep)));
            p[1] = uint8_t(std::min<uint32_t>(255, sg + Div255(p[1] * keep)));
            p[2] = uint8_t(std::min<uint32_t>(255, sr + Div255(p[2] * keep)));
            p[3] = uint8_t(std::min<uint32_t>(255, a + Div255(p[3] * keep)));
        }
    }
}
