// The preconditions below stay live in every build: a wrong row length here
// would write over someone else's memory.
#undef NDEBUG
#include "ImageProcessing/Draw.h"

#include <assert.h>
#include <emmintrin.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace {

// t / 255 rounded down, exact for 0 <= t <= 65025.
inline int Div255(int t) { return (t + (t >> 8) + 1) >> 8; }

// One row of the straight-alpha blend: d = (s * a + d * (255 - a)) / 255 for
// blue, green and red, d's fourth byte kept. Two pixels a step in 16-bit
// lanes (every sum stays below 65536, so Div255 is exact there too); the
// screen grab draws the cursor highlight with it on every picture.
inline void BlendRow32(const uint8_t *s, uint8_t *d, int cols)
{
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1), full = _mm_set1_epi16(255);
    const __m128i keep = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0); // the fourth byte of each pixel
    int k = 0;
    for (; k + 2 <= cols; k += 2) {
        const __m128i sv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(s + k * 4)), zero);
        const __m128i dv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(d + k * 4)), zero);
        const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sv, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
        const __m128i t = _mm_add_epi16(_mm_mullo_epi16(sv, a), _mm_mullo_epi16(dv, _mm_sub_epi16(full, a)));
        const __m128i q = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), one), 8);
        const __m128i out = _mm_or_si128(_mm_andnot_si128(keep, q), _mm_and_si128(keep, dv));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d + k * 4), _mm_packus_epi16(out, zero));
    }
    for (; k < cols; ++k) {
        const uint8_t *sp = s + k * 4;
        uint8_t *dp = d + k * 4;
        const int a = sp[3];
        for (int b = 0; b < 3; ++b)
            dp[b] = static_cast<uint8_t>(Div255((sp[b] - dp[b]) * a + 255 * dp[b]));
    }
}

// The visible part of a w x h block placed at (x, y) in a dstW x dstH picture.
struct Clip {
    int cols, rows;
    int srcX, srcY;
    int dstX, dstY;
};

// One axis of ClipBlock: a run of size at pos on a line of limit.
void ClipAxis(int limit, int size, int pos, int &count, int &srcPos, int &dstPos)
{
    count = pos + size <= limit ? size : limit - pos;
    if (pos < 0) {
        count += pos;
        srcPos = -pos;
        dstPos = 0;
    } else {
        srcPos = 0;
        dstPos = pos;
    }
}

bool ClipBlock(int dstW, int dstH, int w, int h, int x, int y, Clip &c)
{
    ClipAxis(dstW, w, x, c.cols, c.srcX, c.dstX);
    ClipAxis(dstH, h, y, c.rows, c.srcY, c.dstY);
    return c.cols > 0 && c.rows > 0;
}

// Calls row(s, d, cols) for every row of the visible part of a srcW x srcH
// picture placed at (x, y) on a dstW x dstH one, both with 4-byte pixels; s and
// d point at the part's first pixel in the row.
template <class RowFn>
inline void PlaceBlock32(uint8_t *dst, int dstW, int dstH, int dstRowBytes, const uint8_t *src, int srcW, int srcH,
                         int srcRowBytes, int x, int y, RowFn row)
{
    Clip c;
    if (!ClipBlock(dstW, dstH, srcW, srcH, x, y, c))
        return;
    const uint8_t *s = src + static_cast<ptrdiff_t>(c.srcY) * srcRowBytes + c.srcX * 4;
    uint8_t *d = dst + static_cast<ptrdiff_t>(c.dstY) * dstRowBytes + c.dstX * 4;
    for (int r = 0; r < c.rows; ++r, s += srcRowBytes, d += dstRowBytes)
        row(s, d, c.cols);
}

// The visible part of a w x h rectangle at (x, y) set to one pixel value: the
// first row pixel by pixel, the others copied from it.
template <int Bytes>
inline void FillRect(uint8_t *image, int imgW, int imgH, int imgRowBytes, int x, int y, int w, int h,
                     const uint8_t (&pixel)[Bytes])
{
    Clip c;
    if (!ClipBlock(imgW, imgH, w, h, x, y, c))
        return;
    uint8_t *first = image + static_cast<ptrdiff_t>(c.dstY) * imgRowBytes + c.dstX * Bytes;
    for (int k = 0; k < c.cols; ++k)
        for (int b = 0; b < Bytes; ++b)
            first[k * Bytes + b] = pixel[b];
    uint8_t *d = first;
    for (int r = 1; r < c.rows; ++r) {
        d += imgRowBytes;
        memcpy(d, first, static_cast<size_t>(c.cols) * Bytes);
    }
}

} // namespace

extern "C" {

int DrawTextDirect(uint8_t *image, int width, int height, int step, const char *text, int len,
                   int x, int y, uint32_t setColor, uint32_t clearColor, uint8_t topDown)
{
    if (len < 0)
        len = static_cast<int>(strlen(text));
    if (len <= 0)
        return len;

    // With a step below three bytes a pixel's three bytes reach into the next
    // pixel; at the end of the buffer they would reach past it, so such
    // positions are skipped.
    const int64_t bufferBytes = static_cast<int64_t>(width) * height * step;
    const uint32_t colors[2] = {clearColor, setColor};

    for (int i = 0; i < len; ++i) {
        const DrawFontGlyph &g = glb_font_array[static_cast<uint8_t>(text[i])];
        for (int j = 0; j < 16; ++j) {
            const int row = y + j;
            if (row < 0 || row >= height)
                continue;
            const uint32_t mask = g.rows[topDown ? 15 - j : j];
            for (int k = 0; k < g.width; ++k) {
                const int col = x + k;
                if (col < 0 || col >= width)
                    continue;
                const int64_t off = (static_cast<int64_t>(row) * width + col) * step;
                if (off + 3 > bufferBytes)
                    continue;
                const uint32_t c = colors[(mask >> k) & 1u];
                const uint32_t a = c >> 24;
                uint8_t *p = image + off;
                for (int b = 0; b < 3; ++b) {
                    const uint32_t cc = (c >> (8 * b)) & 255u;
                    p[b] = static_cast<uint8_t>((cc * a + p[b] * (255u - a)) >> 8);
                }
            }
        }
        x += g.width;
    }
    return x;
}

void DrawImage_32_32_copy(uint8_t *dst, int dstW, int dstH, int dstRowBytes, const uint8_t *src,
                          int srcW, int srcH, int srcRowBytes, int x, int y)
{
    assert(dstW*4 <= dstRowBytes);
    assert(srcW*4 <= srcRowBytes);
    PlaceBlock32(dst, dstW, dstH, dstRowBytes, src, srcW, srcH, srcRowBytes, x, y,
                 [](const uint8_t *s, uint8_t *d, int cols) { memcpy(d, s, static_cast<size_t>(cols) * 4); });
}

void DrawImage_32_32(uint8_t *dst, int dstW, int dstH, int dstRowBytes, const uint8_t *src,
                     int srcW, int srcH, int srcRowBytes, int x, int y)
{
    assert(dstW*4 <= dstRowBytes);
    assert(srcW*4 <= srcRowBytes);
    PlaceBlock32(dst, dstW, dstH, dstRowBytes, src, srcW, srcH, srcRowBytes, x, y, BlendRow32);
}

void DrawImage_32_32premult(uint8_t *dst, int dstW, int dstH, int dstRowBytes,
                            const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y)
{
    assert(dstW*4 <= dstRowBytes);
    assert(srcW*4 <= srcRowBytes);
    PlaceBlock32(dst, dstW, dstH, dstRowBytes, src, srcW, srcH, srcRowBytes, x, y,
                 [](const uint8_t *s, uint8_t *d, int cols) {
                     for (int k = 0; k < cols; ++k) {
                         const uint8_t *sp = s + k * 4;
                         uint8_t *dp = d + k * 4;
                         const int inv = 255 - sp[3];
                         // A source component above its alpha wraps, as
                         // premultiplied data with such values is already
                         // inconsistent.
                         for (int b = 0; b < 3; ++b)
                             dp[b] = static_cast<uint8_t>(sp[b] + Div255(dp[b] * inv));
                     }
                 });
}

void DrawImageColorRect(uint8_t *image, int imgW, int imgH, int imgRowBytes, int extraBytes, int x,
                        int y, int w, int h, uint8_t red, uint8_t green, uint8_t blue,
                        uint8_t alpha)
{
    const int pxBytes = 3 + extraBytes;
    assert(imgRowBytes <= imgW*pxBytes);
    Clip c;
    if (!ClipBlock(imgW, imgH, w, h, x, y, c))
        return;
    const int inv = 255 - alpha;
    const int tint[3] = {Div255(blue * alpha), Div255(green * alpha), Div255(red * alpha)};
    uint8_t *d = image + static_cast<ptrdiff_t>(c.dstY) * imgRowBytes + c.dstX * pxBytes;
    for (int r = 0; r < c.rows; ++r, d += imgRowBytes) {
        uint8_t *p = d;
        for (int k = 0; k < c.cols; ++k, p += pxBytes) {
            for (int b = 0; b < 3; ++b)
                p[b] = static_cast<uint8_t>(tint[b] + Div255(p[b] * inv));
        }
    }
}

void DrawImageFillColorRect32(uint8_t *image, int imgW, int imgH, int imgRowBytes, int x, int y,
                              int w, int h, uint8_t red, uint8_t green, uint8_t blue,
                              uint8_t alpha)
{
    assert(imgRowBytes <= imgW*4);
    const uint8_t pixel[4] = {blue, green, red, alpha};
    FillRect(image, imgW, imgH, imgRowBytes, x, y, w, h, pixel);
}

void DrawImageFillColorRect24(uint8_t *image, int imgW, int imgH, int imgRowBytes, int x, int y,
                              int w, int h, uint8_t red, uint8_t green, uint8_t blue)
{
    assert(imgRowBytes <= imgW*3);
    const uint8_t pixel[3] = {blue, green, red};
    FillRect(image, imgW, imgH, imgRowBytes, x, y, w, h, pixel);
}

void DrawImageLine32(uint8_t *image, int width, int height, int x0, int y0, int x1, int y1,
                     uint32_t color)
{
    const int64_t dx = static_cast<int64_t>(x1) - x0;
    const int64_t dy = static_cast<int64_t>(y1) - y0;
    const int64_t adx = dx < 0 ? -dx : dx;
    const int64_t ady = dy < 0 ? -dy : dy;
    if (adx == 0 && ady == 0)
        return;
    const bool xMajor = adx > ady;

    // Major axis u, minor axis v; the start is the end with the smaller u.
    int64_t us = xMajor ? x0 : y0, vs = xMajor ? y0 : x0;
    int64_t ue = xMajor ? x1 : y1, ve = xMajor ? y1 : x1;
    if (ue < us) {
        const int64_t tu = us, tv = vs;
        us = ue;
        vs = ve;
        ue = tu;
        ve = tv;
    }
    const int64_t slope = ((ve - vs) * 65536) / (ue - us);
    const int64_t uLimit = xMajor ? width : height;
    const int64_t vLimit = xMajor ? height : width;

    // Only the part of the major range inside the image is walked; the minor
    // position there is the same as after stepping from the start.
    const int64_t from = us < 0 ? 0 : us;
    const int64_t to = ue < uLimit ? ue : uLimit;
    for (int64_t u = from; u < to; ++u) {
        const int64_t v = (vs * 65536 + (u - us) * slope) >> 16;
        if (v < 0 || v >= vLimit)
            continue;
        const int64_t px = xMajor ? u : v;
        const int64_t py = xMajor ? v : u;
        uint8_t *p = image + (py * width + px) * 4;
        p[0] = static_cast<uint8_t>(color);
        p[1] = static_cast<uint8_t>(color >> 8);
        p[2] = static_cast<uint8_t>(color >> 16);
    }
}

} // extern "C"
