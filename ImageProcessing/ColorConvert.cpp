/*
 * Converts pictures among packed 4:2:2 YUV in two byte orders, V210, planar YUV12 and 15-, 24- and
 * 32-bit RGB, and exchanges red and blue or changes depth, either in place or by copy. Private
 * helpers do the per-pixel arithmetic and take the layout choices as arguments: bytes per pixel,
 * coefficient set, byte positions and flip. The extern "C" entry points fix those choices, and the
 * dispatchers among them pick an SSE2 form when SSE2Support reports one. The YUV-to-RGB paths
 * share one byte clamp table built at compile time and reached through ColorDepthByteClampPtr.
 * Most helpers return without touching memory when width or height is zero or negative, and the
 * grouped conversions leave pixels past the last whole group or block unwritten.
 */
#include "ImageProcessing/ColorConvert.h"

#include "ImageProcessing/ColorConvertInternal.h"
#include "ImageProcessing/CpuFeatures.h"
#include "ImageProcessing/PictureRows.h"

#include <array>
#include <cassert>
#include <cstddef>
#include <cstring>

namespace {

using color_convert_detail::SwapCopyPixel;
using image_detail::ReadLe32;
using image_detail::Row;

// Holds one entry for each integer from kClampTableLow through kClampTableHigh inclusive, hence
// the + 1.
constexpr int kClampSize = kClampTableHigh - kClampTableLow + 1;

// Entry i - kClampTableLow holds i clamped to 0..255. Because the function is constexpr, the table
// is filled at compile time.
constexpr std::array<unsigned char, kClampSize> MakeClampTable()
{
    std::array<unsigned char, kClampSize> t{};
    for (int i = kClampTableLow; i <= kClampTableHigh; ++i)
        t[i - kClampTableLow] = static_cast<unsigned char>(i < 0 ? 0 : (i > 255 ? 255 : i));
    return t;
}

constexpr std::array<unsigned char, kClampSize> kClampTable = MakeClampTable();

// Multipliers for the Y, Cb and Cr terms, applied to integers and divided out by the shift of 8 in
// YuvPixel. Green takes both a Cb term and a Cr term; blue and red take one each.
struct Coeffs {
    int luma, cbBlue, cbGreen, crGreen, crRed;
};
// kBt601 serves uyvy, yuvs, YUV12 and the uyvy reduce forms; kBt709 serves hdyc, V210 and the hdyc
// reduce forms.
constexpr Coeffs kBt601 = {kBt601Luma, kBt601CbBlue, kBt601CbGreen, kBt601CrGreen, kBt601CrRed};
constexpr Coeffs kBt709 = {kBt709Luma, kBt709CbBlue, kBt709CbGreen, kBt709CrGreen, kBt709CrRed};

// One pixel with the 1/256 coefficients. out gets blue, green, red, or red,
// green, blue when redFirst, and 255 as the fourth byte of a 32-bit pixel.
// Returns the next pixel.
inline unsigned char *YuvPixel(int y, int cb, int cr, const Coeffs &c, int bias, bool redFirst, unsigned char *out,
                               int bytesPerPixel)
{
    // Every channel index must land within kClampTableLow..kClampTableHigh, and the table then
    // clips it to a byte. For y = 16 and cb = cr = 128, l, u and v are all 0, so each channel
    // reads t[bias >> 8] and the bias alone sets the output.
    const unsigned char *t = ColorDepthByteClampPtr;
    const int l = c.luma * (y - 16);
    const int u = cb - 128;
    const int v = cr - 128;
    const unsigned char blue = t[(l + c.cbBlue * u + bias) >> 8];
    const unsigned char green = t[(l + c.cbGreen * u + c.crGreen * v + bias) >> 8];
    const unsigned char red = t[(l + c.crRed * v + bias) >> 8];
    out[0] = redFirst ? red : blue;
    out[1] = green;
    out[2] = redFirst ? blue : red;
    // A 3-byte pixel gets no fourth byte and the returned pointer advances by 3, so 24-bit output
    // is tightly packed.
    if (bytesPerPixel == 4)
        out[3] = 255;
    return out + bytesPerPixel;
}

// Byte positions of Cb, Y0, Cr, Y1 inside a 4:2:2 group.
struct Order422 {
    int cb, y0, cr, y1;
};
// The UYVY set reads a group's bytes as Cb, Y0, Cr, Y1. The second set puts Y0 at byte 0 and Cb at
// byte 1, so it reads Y0, Cb, Y1, Cr.
constexpr Order422 kUyvyOrder = {0, 1, 2, 3};
constexpr Order422 kYuvsOrder = {1, 0, 3, 2};

// Each 4-byte group gives two pixels that share one Cb and one Cr. With redFirst false, the output
// is always blue, green, red. An odd width drops its last pixel: width 5 gives 2 groups and 4
// written pixels, and the fifth destination pixel keeps its old value.
void Packed422ToRgb(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst,
                    int dstRowLength, int bytesPerPixel, const Coeffs &c, const Order422 &o)
{
    const int groups = width / 2;
    // A picture narrower than one group has nothing to convert.
    if (groups <= 0 || height <= 0)
        return;
    assert(src && dst);
    for (int r = 0; r < height; ++r) {
        const unsigned char *s = Row(src, r, srcRowLength);
        unsigned char *d = Row(dst, r, dstRowLength);
        for (int k = 0; k < groups; ++k, s += 4) {
            d = YuvPixel(s[o.y0], s[o.cb], s[o.cr], c, kBias422, false, d, bytesPerPixel);
            d = YuvPixel(s[o.y1], s[o.cb], s[o.cr], c, kBias422, false, d, bytesPerPixel);
        }
    }
}

// Turns each 16-byte group into 6 pixels, always with BT.709 coefficients. Width 1280 gives 213
// groups, so 1278 pixels are written and the last 2 are left untouched.
void V210ToRgb(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst,
               int dstRowLength, int bytesPerPixel)
{
    const int groups = width / 6;
    if (groups <= 0 || height <= 0)
        return;
    assert(src && dst);
    for (int r = 0; r < height; ++r) {
        const unsigned char *s = Row(src, r, srcRowLength);
        unsigned char *d = Row(dst, r, dstRowLength);
        for (int g = 0; g < groups; ++g, s += 16) {
            // Twelve samples cut to 8 bits: word i holds samples 3i..3i+2.
            int v[12];
            // The fields of each word start at bits 0, 10 and 20. Shifting 2 further and masking
            // with 0xff keeps the upper 8 of each field's 10 bits; for example, (w >> 12) & 0xff
            // takes bits 12..19 of the field at 10..19.
            for (int i = 0; i < 4; ++i) {
                const unsigned w = ReadLe32(s + 4 * i);
                v[3 * i] = int((w >> 2) & 0xff);
                v[3 * i + 1] = int((w >> 12) & 0xff);
                v[3 * i + 2] = int((w >> 22) & 0xff);
            }
            // The twelve samples alternate chroma and luma: odd positions are Y, and even
            // positions cycle Cb, Cr. Pixels 0 and 1 therefore share v[0] and v[2], pixels 2 and 3
            // share v[4] and v[6], and pixels 4 and 5 share v[8] and v[10].
            const int ys[6] = {v[1], v[3], v[5], v[7], v[9], v[11]};
            const int cbs[3] = {v[0], v[4], v[8]};
            const int crs[3] = {v[2], v[6], v[10]};
            for (int p = 0; p < 6; ++p)
                d = YuvPixel(ys[p], cbs[p / 2], crs[p / 2], kBt709, kBias422, false, d, bytesPerPixel);
        }
    }
}

// Halves both dimensions. Each output pixel reads one 4-byte group from each of two adjacent
// source rows, with byte positions fixed as Cb, Y, Cr, Y. An odd width or height drops the last
// source column or row.
void Reduce2xToRgb(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst,
                   int dstRowLength, int bytesPerPixel, const Coeffs &c)
{
    const int outWidth = width / 2;
    const int outHeight = height / 2;
    if (outWidth <= 0 || outHeight <= 0)
        return;
    assert(src && dst);
    for (int r = 0; r < outHeight; ++r) {
        const unsigned char *a = Row(src, 2 * r, srcRowLength);
        const unsigned char *b = a + srcRowLength;
        unsigned char *d = Row(dst, r, dstRowLength);
        for (int x = 0; x < outWidth; ++x, a += 4, b += 4) {
            // The averages truncate: luma values 10, 11, 12 and 13 sum to 46, which gives 11, and
            // chroma values 100 and 103 give 101.
            const int y = (a[1] + a[3] + b[1] + b[3]) >> 2;
            const int cb = (a[0] + b[0]) >> 1;
            const int cr = (a[2] + b[2]) >> 1;
            d = YuvPixel(y, cb, cr, c, kBias422, false, d, bytesPerPixel);
        }
    }
}

// Each chroma sample covers a 2×2 luma block: chroma row by serves luma rows 2by and 2by+1, and
// chroma column bx serves luma columns 2bx and 2bx+1. Always uses BT.601 with kBiasYuv12. An odd
// width or height leaves the last column or row unwritten.
void Yuv12ToRgb(const unsigned char *luma, const unsigned char *cb, const unsigned char *cr, int lumaRowLength,
                int cbRowLength, int crRowLength, unsigned char *dst, int width, int height, int dstRowLength,
                int bytesPerPixel, bool redFirst)
{
    const int blocksX = width / 2;
    const int blocksY = height / 2;
    if (blocksX <= 0 || blocksY <= 0)
        return;
    assert(luma && cb && cr && dst);
    for (int by = 0; by < blocksY; ++by) {
        const unsigned char *cbRow = Row(cb, by, cbRowLength);
        const unsigned char *crRow = Row(cr, by, crRowLength);
        for (int half = 0; half < 2; ++half) {
            const unsigned char *l = Row(luma, 2 * by + half, lumaRowLength);
            unsigned char *d = Row(dst, 2 * by + half, dstRowLength);
            for (int bx = 0; bx < blocksX; ++bx) {
                for (int i = 0; i < 2; ++i)
                    d = YuvPixel(l[2 * bx + i], cbRow[bx], crRow[bx], kBt601, kBiasYuv12, redFirst, d, bytesPerPixel);
            }
        }
    }
}

// Reads blue, green, red of a pixel of bytesPerPixel bytes.
struct Bgr {
    int b, g, r;
};
// Reads only the first three bytes, so the fourth byte of a 32-bit pixel never affects the result.
inline Bgr ReadBgr(const unsigned char *p)
{
    return Bgr{p[0], p[1], p[2]};
}

// srcStride counts pixels and is turned into a byte length here. With flip, the source is read
// bottom-up: for height 4, luma rows 0 and 1 come from source rows 3 and 2, and rows 2 and 3 come
// from rows 1 and 0. An odd height leaves one source row unread: the last row without flip, row 0
// with it.
void RgbToYuv12(const unsigned char *src, int srcStride, unsigned char *luma, int lumaRowLength, unsigned char *cb,
                int cbRowLength, unsigned char *cr, int crRowLength, int width, int height, int bytesPerPixel,
                bool flip)
{
    if (width <= 0 || height <= 0)
        return;
    assert(src && luma && cb && cr);
    const int srcRowLength = srcStride * bytesPerPixel;
    const int blocksX = width / 2;
    const int blocksY = height / 2;
    for (int by = 0; by < blocksY; ++by) {
        const int r0 = 2 * by;
        const unsigned char *s0 = Row(src, flip ? height - 1 - r0 : r0, srcRowLength);
        const unsigned char *s1 = Row(src, flip ? height - 2 - r0 : r0 + 1, srcRowLength);
        unsigned char *l0 = Row(luma, r0, lumaRowLength);
        unsigned char *l1 = Row(luma, r0 + 1, lumaRowLength);
        unsigned char *cbRow = Row(cb, by, cbRowLength);
        unsigned char *crRow = Row(cr, by, crRowLength);
        for (int bx = 0; bx < blocksX; ++bx) {
            const Bgr p[4] = {ReadBgr(s0 + 2 * bx * bytesPerPixel), ReadBgr(s0 + (2 * bx + 1) * bytesPerPixel),
                              ReadBgr(s1 + 2 * bx * bytesPerPixel), ReadBgr(s1 + (2 * bx + 1) * bytesPerPixel)};
            unsigned char *outs[4] = {l0 + 2 * bx, l0 + 2 * bx + 1, l1 + 2 * bx, l1 + 2 * bx + 1};
            int sb = 0, sg = 0, sr = 0;
            for (int i = 0; i < 4; ++i) {
                *outs[i] = static_cast<unsigned char>((kLumaR * p[i].r + kLumaG * p[i].g + kLumaB * p[i].b + 4096) >> 8);
                sb += p[i].b;
                sg += p[i].g;
                sr += p[i].r;
            }
            // Chroma uses the truncated mean of the four pixels' channels; for example, blues 10,
            // 10, 11 and 11 give 42 >> 2 = 10. Adding 32768 before the shift likewise adds 128
            // after it.
            sb >>= 2;
            sg >>= 2;
            sr >>= 2;
            cbRow[bx] = static_cast<unsigned char>((kCbB * sb + kCbG * sg + kCbR * sr + 32768) >> 8);
            crRow[bx] = static_cast<unsigned char>((kCrR * sr + kCrG * sg + kCrB * sb + 32768) >> 8);
        }
    }
}

// Source rows are width × bytesPerPixel bytes and destination rows are width × 2 bytes, with no
// padding on either side. Unlike RgbToYuv12, each value gets + 128 before the shift, which rounds
// to nearest, and passes through the clamp table after its 16 or 128 offset. An odd width leaves
// the last 2 destination bytes of each row unwritten.
void RgbToPacked422(const unsigned char *src, int width, int height, unsigned char *dst, int bytesPerPixel,
                    const Order422 &o)
{
    if (width <= 0 || height <= 0)
        return;
    assert(src && dst);
    const unsigned char *t = ColorDepthByteClampPtr;
    const int groups = width / 2;
    for (int r = 0; r < height; ++r) {
        const unsigned char *s = Row(src, r, width * bytesPerPixel);
        unsigned char *d = Row(dst, r, width * 2);
        for (int k = 0; k < groups; ++k, s += 2 * bytesPerPixel, d += 4) {
            const Bgr a = ReadBgr(s);
            const Bgr b = ReadBgr(s + bytesPerPixel);
            d[o.y0] = t[((kLumaR * a.r + kLumaG * a.g + kLumaB * a.b + 128) >> 8) + 16];
            d[o.y1] = t[((kLumaR * b.r + kLumaG * b.g + kLumaB * b.b + 128) >> 8) + 16];
            // Chroma comes from the truncated mean of the two pixels, giving one Cb and one Cr per
            // pair.
            const int mb = (a.b + b.b) >> 1;
            const int mg = (a.g + b.g) >> 1;
            const int mr = (a.r + b.r) >> 1;
            d[o.cb] = t[((kCbB * mb + kCbR * mr + kCbG * mg + 128) >> 8) + 128];
            d[o.cr] = t[((kCrR * mr + kCrG * mg + kCrB * mb + 128) >> 8) + 128];
        }
    }
}

// Exchanges bytes 0 and 2 of each pixel; byte 1 and the fourth byte of a 32-bit pixel stay put.
void SwapRow(unsigned char *p, int pixels, int bytesPerPixel)
{
    for (int i = 0; i < pixels; ++i, p += bytesPerPixel) {
        const unsigned char b = p[0];
        p[0] = p[2];
        p[2] = b;
    }
}

void SwapRows(unsigned char *picture, int width, int height, int rowLength, int bytesPerPixel)
{
    if (width <= 0 || height <= 0)
        return;
    assert(picture);
    for (int r = 0; r < height; ++r)
        SwapRow(Row(picture, r, rowLength), width, bytesPerPixel);
}

// One row length serves both pictures, so the source and the destination must share the same row
// layout.
void SwapCopyRows(const unsigned char *src, unsigned char *dst, int width, int height, int rowLength,
                  int bytesPerPixel)
{
    if (width <= 0 || height <= 0)
        return;
    assert(src && dst);
    for (int r = 0; r < height; ++r) {
        const unsigned char *s = Row(src, r, rowLength);
        unsigned char *d = Row(dst, r, rowLength);
        for (int i = 0; i < width; ++i, s += bytesPerPixel, d += bytesPerPixel)
            SwapCopyPixel(s, d, bytesPerPixel);
    }
}

// Each source pixel is two bytes, low byte first, with 5-bit fields at bits 0, 5 and 10; the top
// bit is ignored. Each field shifted left by 3 fills a byte, so 31 becomes 248, not 255. Rows have
// no padding, and the fourth byte of a 32-bit pixel is not written.
void Rgb15ToRgb(const unsigned char *src, int width, int height, unsigned char *dst, int bytesPerPixel)
{
    if (width <= 0 || height <= 0)
        return;
    assert(src && dst);
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(width) * height;
    for (std::ptrdiff_t i = 0; i < n; ++i, src += 2, dst += bytesPerPixel) {
        const unsigned v = unsigned(src[0]) | (unsigned(src[1]) << 8);
        dst[0] = static_cast<unsigned char>((v & 0x1f) << 3);
        dst[1] = static_cast<unsigned char>(((v >> 5) & 0x1f) << 3);
        dst[2] = static_cast<unsigned char>(((v >> 10) & 0x1f) << 3);
    }
}

// Widens n packed RGB24 pixels; four bytes are copied at a time except for the
// last pixel, so nothing past the source's end is read.
void WidenRun(const unsigned char *src, unsigned char *dst, std::ptrdiff_t n)
{
    if (n <= 0)
        return;
    // Each memcpy copies pixel i's three bytes plus the first byte of pixel i + 1, and dst[3] =
    // 255 then overwrites that extra byte. For n = 1 the loop is skipped and only the tail below
    // runs.
    for (std::ptrdiff_t i = 0; i < n - 1; ++i, src += 3, dst += 4) {
        std::memcpy(dst, src, 4);
        dst[3] = 255;
    }
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
    dst[3] = 255;
}

// Each dispatcher below calls this afresh; nothing in this file stores the result.
bool Sse2()
{
    return SSE2Support() != 0;
}

} // namespace

extern "C" {

// Indexing this pointer with a signed value v in kClampTableLow..kClampTableHigh reads entry v -
// kClampTableLow, which is v clamped to 0..255, with no subtraction needed at the call site.
const unsigned char *const ColorDepthByteClampPtr = kClampTable.data() - kClampTableLow;

// ---- packed 4:2:2 and V210 to RGB ----

void ColordepthConvert_uyvy_32(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength)
{
    // uyvy uses BT.601 with Cb, Y0, Cr, Y1 byte order. The hdyc forms below keep that order but
    // use BT.709, and the yuvs forms use BT.601 with Y0, Cb, Y1, Cr.
    Packed422ToRgb(src, width, height, srcRowLength, dst, dstRowLength, 4, kBt601, kUyvyOrder);
}

void ColordepthConvert_uyvy_24(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength)
{
    Packed422ToRgb(src, width, height, srcRowLength, dst, dstRowLength, 3, kBt601, kUyvyOrder);
}

void ColordepthConvert_hdyc_32(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength)
{
    Packed422ToRgb(src, width, height, srcRowLength, dst, dstRowLength, 4, kBt709, kUyvyOrder);
}

void ColordepthConvert_hdyc_24(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength)
{
    Packed422ToRgb(src, width, height, srcRowLength, dst, dstRowLength, 3, kBt709, kUyvyOrder);
}

void ColordepthConvert_yuvs_32(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength)
{
    Packed422ToRgb(src, width, height, srcRowLength, dst, dstRowLength, 4, kBt601, kYuvsOrder);
}

void ColordepthConvert_yuvs_24(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength)
{
    Packed422ToRgb(src, width, height, srcRowLength, dst, dstRowLength, 3, kBt601, kYuvsOrder);
}

void ColordepthConvert_v210_32(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength)
{
    V210ToRgb(src, width, height, srcRowLength, dst, dstRowLength, 4);
}

void ColordepthConvert_v210_24(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength)
{
    V210ToRgb(src, width, height, srcRowLength, dst, dstRowLength, 3);
}

// The reduce forms write an output of half the width and half the height; uyvy uses BT.601 and
// hdyc uses BT.709.
void ColordepthConvert_uyvy_32_reduce2x(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength)
{
    Reduce2xToRgb(src, width, height, srcRowLength, dst, dstRowLength, 4, kBt601);
}

void ColordepthConvert_uyvy_24_reduce2x(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength)
{
    Reduce2xToRgb(src, width, height, srcRowLength, dst, dstRowLength, 3, kBt601);
}

void ColordepthConvert_hdyc_32_reduce2x(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength)
{
    Reduce2xToRgb(src, width, height, srcRowLength, dst, dstRowLength, 4, kBt709);
}

void ColordepthConvert_hdyc_24_reduce2x(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength)
{
    Reduce2xToRgb(src, width, height, srcRowLength, dst, dstRowLength, 3, kBt709);
}

// Dispatchers of the 4:2:2 family: SSE2 for either depth, no size condition.
#define QUILLON_DISPATCH_422(name)                                                                                \
    void ColordepthConvert_##name##_rgb(const unsigned char *src, int width, int height, int srcRowLength,         \
                                        unsigned char *dst, int bitsPerPixel, int dstRowLength)                    \
    {                                                                                                              \
        if (bitsPerPixel == 32) {                                                                                  \
            if (Sse2())                                                                                            \
                ColordepthConvert_##name##_32_sse2(src, width, height, srcRowLength, dst, dstRowLength);           \
            else                                                                                                   \
                ColordepthConvert_##name##_32(src, width, height, srcRowLength, dst, dstRowLength);                \
        } else if (bitsPerPixel == 24) {                                                                           \
            if (Sse2())                                                                                            \
                ColordepthConvert_##name##_24_sse2(src, width, height, srcRowLength, dst, dstRowLength);           \
            else                                                                                                   \
                ColordepthConvert_##name##_24(src, width, height, srcRowLength, dst, dstRowLength);                \
        }                                                                                                          \
    }

// Each expansion defines ColordepthConvert_<name>_rgb, whose bitsPerPixel argument comes before
// dstRowLength, unlike in the depth-specific forms it calls. Any value other than 24 or 32 writes
// nothing.
QUILLON_DISPATCH_422(uyvy)
QUILLON_DISPATCH_422(hdyc)
QUILLON_DISPATCH_422(yuvs)
QUILLON_DISPATCH_422(v210)

#define QUILLON_DISPATCH_REDUCE(name)                                                                              \
    void ColordepthConvert_##name##_rgb_reduce2x(const unsigned char *src, int width, int height, int srcRowLength, \
                                                 unsigned char *dst, int bitsPerPixel, int dstRowLength)           \
    {                                                                                                              \
        if (bitsPerPixel == 32) {                                                                                  \
            if (Sse2())                                                                                            \
                ColordepthConvert_##name##_32_reduce2x_sse2(src, width, height, srcRowLength, dst, dstRowLength);  \
            else                                                                                                   \
                ColordepthConvert_##name##_32_reduce2x(src, width, height, srcRowLength, dst, dstRowLength);       \
        } else if (bitsPerPixel == 24) {                                                                           \
            if (Sse2())                                                                                            \
                ColordepthConvert_##name##_24_reduce2x_sse2(src, width, height, srcRowLength, dst, dstRowLength);  \
            else                                                                                                   \
                ColordepthConvert_##name##_24_reduce2x(src, width, height, srcRowLength, dst, dstRowLength);       \
        }                                                                                                          \
    }

QUILLON_DISPATCH_REDUCE(uyvy)
QUILLON_DISPATCH_REDUCE(hdyc)

#undef QUILLON_DISPATCH_422
#undef QUILLON_DISPATCH_REDUCE

// ---- YUV12 to RGB ----

void ColordepthConvert_yuv12_rgb32(const unsigned char *luma, const unsigned char *cb, const unsigned char *cr, int lumaRowLength, int cbRowLength, int crRowLength, unsigned char *dst, int width, int height, int dstRowLength)
{
    // The rgb forms pass redFirst false, so each pixel comes out as blue, green, red, plus 255 at
    // 32 bits. The BGR forms pass true and put red first.
    Yuv12ToRgb(luma, cb, cr, lumaRowLength, cbRowLength, crRowLength, dst, width, height, dstRowLength, 4, false);
}

void ColordepthConvert_yuv12_rgb24(const unsigned char *luma, const unsigned char *cb, const unsigned char *cr, int lumaRowLength, int cbRowLength, int crRowLength, unsigned char *dst, int width, int height, int dstRowLength)
{
    Yuv12ToRgb(luma, cb, cr, lumaRowLength, cbRowLength, crRowLength, dst, width, height, dstRowLength, 3, false);
}

void ColordepthConvert_yuv12_BGR32(const unsigned char *luma, const unsigned char *cb, const unsigned char *cr, int lumaRowLength, int cbRowLength, int crRowLength, unsigned char *dst, int width, int height, int dstRowLength)
{
    Yuv12ToRgb(luma, cb, cr, lumaRowLength, cbRowLength, crRowLength, dst, width, height, dstRowLength, 4, true);
}

void ColordepthConvert_yuv12_BGR24(const unsigned char *luma, const unsigned char *cb, const unsigned char *cr, int lumaRowLength, int cbRowLength, int crRowLength, unsigned char *dst, int width, int height, int dstRowLength)
{
    Yuv12ToRgb(luma, cb, cr, lumaRowLength, cbRowLength, crRowLength, dst, width, height, dstRowLength, 3, true);
}

// The plain 32-bit members already write 255 into the fourth byte; these keep
// the promise explicit for callers that rely on opacity.
void ColordepthConvert_yuv12_rgb32_alpha255(const unsigned char *luma, const unsigned char *cb, const unsigned char *cr, int lumaRowLength, int cbRowLength, int crRowLength, unsigned char *dst, int width, int height, int dstRowLength)
{
    Yuv12ToRgb(luma, cb, cr, lumaRowLength, cbRowLength, crRowLength, dst, width, height, dstRowLength, 4, false);
}

void ColordepthConvert_yuv12_BGR32_alpha255(const unsigned char *luma, const unsigned char *cb, const unsigned char *cr, int lumaRowLength, int cbRowLength, int crRowLength, unsigned char *dst, int width, int height, int dstRowLength)
{
    Yuv12ToRgb(luma, cb, cr, lumaRowLength, cbRowLength, crRowLength, dst, width, height, dstRowLength, 4, true);
}

void ColordepthConvert_yuv12_rgb(const unsigned char *luma, const unsigned char *cb, const unsigned char *cr, int lumaRowLength, int cbRowLength, int crRowLength, unsigned char *dst, int width, int height, int dstRowLength, int bitsPerPixel)
{
    if (bitsPerPixel == 32) {
        if (Sse2())
            ColordepthConvert_yuv12_rgb32_sse2(luma, cb, cr, lumaRowLength, cbRowLength, crRowLength, dst, width, height, dstRowLength);
        else
            ColordepthConvert_yuv12_rgb32(luma, cb, cr, lumaRowLength, cbRowLength, crRowLength, dst, width, height, dstRowLength);
    } else if (bitsPerPixel == 24) {
        // 24-bit output has no SSE2 branch and always takes the portable form; the bgr dispatcher
        // below does the same.
        ColordepthConvert_yuv12_rgb24(luma, cb, cr, lumaRowLength, cbRowLength, crRowLength, dst, width, height, dstRowLength);
    }
}

void ColordepthConvert_yuv12_bgr(const unsigned char *luma, const unsigned char *cb, const unsigned char *cr, int lumaRowLength, int cbRowLength, int crRowLength, unsigned char *dst, int width, int height, int dstRowLength, int bitsPerPixel)
{
    if (bitsPerPixel == 32) {
        if (Sse2())
            ColordepthConvert_yuv12_BGR32_sse2(luma, cb, cr, lumaRowLength, cbRowLength, crRowLength, dst, width, height, dstRowLength);
        else
            ColordepthConvert_yuv12_BGR32(luma, cb, cr, lumaRowLength, cbRowLength, crRowLength, dst, width, height, dstRowLength);
    } else if (bitsPerPixel == 24) {
        ColordepthConvert_yuv12_BGR24(luma, cb, cr, lumaRowLength, cbRowLength, crRowLength, dst, width, height, dstRowLength);
    }
}

// ---- RGB to YUV12 ----

void ColordepthConvert_32_yuv12(const unsigned char *src, int srcStride, unsigned char *luma, int lumaRowLength, unsigned char *cb, int cbRowLength, unsigned char *cr, int crRowLength, int width, int height)
{
    // srcStride is in pixels. The 32 forms read 4 bytes per pixel and the 24 forms read 3; the
    // flip forms read the source bottom-up.
    RgbToYuv12(src, srcStride, luma, lumaRowLength, cb, cbRowLength, cr, crRowLength, width, height, 4, false);
}

void ColordepthConvert_32_yuv12_flip(const unsigned char *src, int srcStride, unsigned char *luma, int lumaRowLength, unsigned char *cb, int cbRowLength, unsigned char *cr, int crRowLength, int width, int height)
{
    RgbToYuv12(src, srcStride, luma, lumaRowLength, cb, cbRowLength, cr, crRowLength, width, height, 4, true);
}

void ColordepthConvert_24_yuv12(const unsigned char *src, int srcStride, unsigned char *luma, int lumaRowLength, unsigned char *cb, int cbRowLength, unsigned char *cr, int crRowLength, int width, int height)
{
    RgbToYuv12(src, srcStride, luma, lumaRowLength, cb, cbRowLength, cr, crRowLength, width, height, 3, false);
}

void ColordepthConvert_24_yuv12_flip(const unsigned char *src, int srcStride, unsigned char *luma, int lumaRowLength, unsigned char *cb, int cbRowLength, unsigned char *cr, int crRowLength, int width, int height)
{
    RgbToYuv12(src, srcStride, luma, lumaRowLength, cb, cbRowLength, cr, crRowLength, width, height, 3, true);
}

// Every source stride goes through the given row lengths: assuming row lengths
// from the stride would write outside planes laid out any other way.
void ColordepthConvert_32_yuv12_fast(const unsigned char *src, int srcStride, unsigned char *luma, int lumaRowLength, unsigned char *cb, int cbRowLength, unsigned char *cr, int crRowLength, int width, int height)
{
    // Reads 4-byte pixels top-down only, with srcStride counting pixels. An odd width or height
    // leaves the last column or row unwritten.
    if (width <= 0 || height <= 0)
        return;
    assert(src && luma && cb && cr);
    const int srcRowLength = srcStride * 4;
    for (int by = 0; by < height / 2; ++by) {
        const unsigned char *s0 = Row(src, 2 * by, srcRowLength);
        const unsigned char *s1 = s0 + srcRowLength;
        unsigned char *l0 = Row(luma, 2 * by, lumaRowLength);
        unsigned char *l1 = l0 + lumaRowLength;
        for (int bx = 0; bx < width / 2; ++bx) {
            const unsigned char *p[4] = {s0 + 8 * bx, s0 + 8 * bx + 4, s1 + 8 * bx, s1 + 8 * bx + 4};
            unsigned char *outs[4] = {l0 + 2 * bx, l0 + 2 * bx + 1, l1 + 2 * bx, l1 + 2 * bx + 1};
            // Approximates luma with shifts instead of coefficients: 16 + red/4 + green/2 +
            // blue/8, each term truncated, with red at byte 2 and blue at byte 0. White, 255 in
            // all three channels, gives 16 + 63 + 127 + 31 = 237.
            for (int i = 0; i < 4; ++i)
                *outs[i] = static_cast<unsigned char>(16 + (p[i][2] >> 2) + (p[i][1] >> 1) + (p[i][0] >> 3));
            int m[3];
            for (int c = 0; c < 3; ++c)
                m[c] = (((p[0][c] >> 1) + (p[1][c] >> 1)) >> 1) + (((p[2][c] >> 1) + (p[3][c] >> 1)) >> 1);
            Row(cb, by, cbRowLength)[bx] = static_cast<unsigned char>((kCbB * m[0] + kCbG * m[1] + kCbR * m[2] + 32768) >> 8);
            Row(cr, by, crRowLength)[bx] = static_cast<unsigned char>((kCrR * m[2] + kCrG * m[1] + kCrB * m[0] + 32768) >> 8);
        }
    }
}

// dst holds the three planes back to back: luma of width × height bytes, then Cb and Cr of a
// quarter of that each, with chroma rows of width / 2 bytes. For 640 × 480, Cb starts at byte
// 307200 and Cr at byte 384000. Any bitsPerPixel other than 24 or 32, or a non-positive size,
// writes nothing.
void ColordepthConvert_RGB_yuv12(const unsigned char *src, unsigned char *dst, int width, int height, int bitsPerPixel, unsigned char flip)
{
    if (bitsPerPixel != 24 && bitsPerPixel != 32)
        return;
    if (width <= 0 || height <= 0)
        return;
    const std::ptrdiff_t lumaSize = static_cast<std::ptrdiff_t>(width) * height;
    unsigned char *cb = dst + lumaSize;
    unsigned char *cr = cb + lumaSize / 4;
    const int c = width / 2;
    const bool sse2 = Sse2();
    if (bitsPerPixel == 24) {
        if (sse2)
            (flip ? ColordepthConvert_24_yuv12_flip_sse2 : ColordepthConvert_24_yuv12_sse2)(src, width, dst, width, cb, c, cr, c, width, height);
        else
            (flip ? ColordepthConvert_24_yuv12_flip : ColordepthConvert_24_yuv12)(src, width, dst, width, cb, c, cr, c, width, height);
    } else if (sse2 && width % 4 == 0) {
        (flip ? ColordepthConvert_32_yuv12_flip_sse2_2x : ColordepthConvert_32_yuv12_sse2_2x)(src, width, dst, width, cb, c, cr, c, width, height);
    } else if (sse2) {
        (flip ? ColordepthConvert_32_yuv12_flip_sse2 : ColordepthConvert_32_yuv12_sse2)(src, width, dst, width, cb, c, cr, c, width, height);
    } else {
        (flip ? ColordepthConvert_32_yuv12_flip : ColordepthConvert_32_yuv12)(src, width, dst, width, cb, c, cr, c, width, height);
    }
}

// ---- other YUV conversions ----

void ColordepthConvert_uyvy_yuv12(const unsigned char *src, int width, unsigned char *luma, int lumaRowLength, unsigned char *cb, int cbRowLength, unsigned char *cr, int crRowLength, int /*unused*/, int height)
{
    // Source rows are 2 × width bytes. Luma bytes are copied unchanged, and each Cb and Cr is the
    // truncated mean of the two rows' samples; for example, 100 and 103 give 101. The ninth
    // argument is ignored.
    if (width <= 0 || height <= 0)
        return;
    assert(src && luma && cb && cr);
    const int srcRowLength = 2 * width;
    for (int p = 0; p < height / 2; ++p) {
        const unsigned char *a = Row(src, 2 * p, srcRowLength);
        const unsigned char *b = a + srcRowLength;
        unsigned char *la = Row(luma, 2 * p, lumaRowLength);
        unsigned char *lb = la + lumaRowLength;
        unsigned char *cbRow = Row(cb, p, cbRowLength);
        unsigned char *crRow = Row(cr, p, crRowLength);
        for (int k = 0; k < width / 2; ++k) {
            la[2 * k] = a[4 * k + 1];
            la[2 * k + 1] = a[4 * k + 3];
            lb[2 * k] = b[4 * k + 1];
            lb[2 * k + 1] = b[4 * k + 3];
            cbRow[k] = static_cast<unsigned char>((a[4 * k] + b[4 * k]) >> 1);
            crRow[k] = static_cast<unsigned char>((a[4 * k + 2] + b[4 * k + 2]) >> 1);
        }
    }
}

void ColordepthConvert_32_uyvy(const unsigned char *src, int width, int height, unsigned char *dst)
{
    // Output rows are width × 2 bytes, holding Cb, Y0, Cr, Y1 for each pixel pair; the yuyv forms
    // below differ only in byte order.
    RgbToPacked422(src, width, height, dst, 4, kUyvyOrder);
}

void ColordepthConvert_24_uyvy(const unsigned char *src, int width, int height, unsigned char *dst)
{
    RgbToPacked422(src, width, height, dst, 3, kUyvyOrder);
}

void ColordepthConvert_32_yuyv(const unsigned char *src, int width, int height, unsigned char *dst)
{
    RgbToPacked422(src, width, height, dst, 4, kYuvsOrder);
}

void ColordepthConvert_24_yuyv(const unsigned char *src, int width, int height, unsigned char *dst)
{
    RgbToPacked422(src, width, height, dst, 3, kYuvsOrder);
}

// ---- red and blue exchanged ----

void ColordepthConvert_swap_32(unsigned char *picture, int width, int height, int rowLength)
{
    SwapRows(picture, width, height, rowLength, 4);
}

void ColordepthConvert_swap_24(unsigned char *picture, int width, int height, int rowLength)
{
    SwapRows(picture, width, height, rowLength, 3);
}

void ColordepthConvert_swap_32_short(unsigned char *picture, int width, int height)
{
    // The short forms assume packed rows of width × bytes-per-pixel bytes.
    SwapRows(picture, width, height, width * 4, 4);
}

void ColordepthConvert_swap_24_short(unsigned char *picture, int width, int height)
{
    SwapRows(picture, width, height, width * 3, 3);
}

void ColordepthConvert_swap_32_copy(const unsigned char *src, unsigned char *dst, int width, int height, int rowLength)
{
    SwapCopyRows(src, dst, width, height, rowLength, 4);
}

void ColordepthConvert_swap_24_copy(const unsigned char *src, unsigned char *dst, int width, int height, int rowLength)
{
    SwapCopyRows(src, dst, width, height, rowLength, 3);
}

void ColordepthConvert_swap(unsigned char *picture, int width, int height, int rowLength, int bitsPerPixel)
{
    // A rowLength of 0, or exactly width × bytes per pixel, counts as packed, and only packed
    // pictures whose width is divisible by 4 reach the SSE2 forms. For example, width 10 at 24
    // bits with rowLength 32 is not packed (30 bytes), so it is swapped row by row with rowLength
    // 32.
    if (bitsPerPixel != 24 && bitsPerPixel != 32)
        return;
    const int bytesPerPixel = bitsPerPixel / 8;
    const bool packed = rowLength == 0 || rowLength == width * bytesPerPixel;
    if (packed) {
        if (Sse2() && width % 4 == 0)
            (bitsPerPixel == 32 ? ColordepthConvert_swap_32_sse2 : ColordepthConvert_swap_24_sse2)(picture, width, height);
        else
            (bitsPerPixel == 32 ? ColordepthConvert_swap_32_short : ColordepthConvert_swap_24_short)(picture, width, height);
    } else {
        (bitsPerPixel == 32 ? ColordepthConvert_swap_32 : ColordepthConvert_swap_24)(picture, width, height, rowLength);
    }
}

void ColordepthConvert_swap_to(const unsigned char *src, unsigned char *dst, int width, int height, int rowLength, int bitsPerPixel)
{
    // Unlike ColordepthConvert_swap, this passes rowLength to the SSE2 copy forms too, and their
    // only condition is a width divisible by 4.
    if (bitsPerPixel != 24 && bitsPerPixel != 32)
        return;
    if (Sse2() && width % 4 == 0)
        (bitsPerPixel == 32 ? ColordepthConvert_swap_32_copy_sse2 : ColordepthConvert_swap_24_copy_sse2)(src, dst, width, height, rowLength);
    else
        (bitsPerPixel == 32 ? ColordepthConvert_swap_32_copy : ColordepthConvert_swap_24_copy)(src, dst, width, height, rowLength);
}

// ---- byte order, alpha and depth ----

void ColordepthConvert_ARGB_BGRA(const unsigned char *src, int srcRowLength, unsigned char *dst, int dstRowLength, int width, int height)
{
    // Reverses each pixel's four bytes, so bytes 1, 2, 3, 4 become 4, 3, 2, 1. All four bytes are
    // read before any is written, so when src equals dst with equal row lengths, each pixel still
    // comes out right.
    if (width <= 0 || height <= 0)
        return;
    assert(src && dst);
    for (int r = 0; r < height; ++r) {
        const unsigned char *s = Row(src, r, srcRowLength);
        unsigned char *d = Row(dst, r, dstRowLength);
        for (int i = 0; i < width; ++i, s += 4, d += 4) {
            const unsigned char a = s[0], red = s[1], g = s[2], b = s[3];
            d[0] = b;
            d[1] = g;
            d[2] = red;
            d[3] = a;
        }
    }
}

// Writes byte 3 of each 4-byte pixel across width × height pixels treated as one packed run; all
// other bytes keep their values.
void ColordepthConvertSetAlphaChannel32(unsigned char *picture, int width, int height, unsigned char alpha)
{
    if (width <= 0 || height <= 0)
        return;
    assert(picture);
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(width) * height;
    for (std::ptrdiff_t i = 0; i < n; ++i)
        picture[4 * i + 3] = alpha;
}

void ColordepthConvert_16_32(const unsigned char *src, int width, int height, unsigned char *dst)
{
    Rgb15ToRgb(src, width, height, dst, 4);
}

void ColordepthConvert_16_24(const unsigned char *src, int width, int height, unsigned char *dst)
{
    Rgb15ToRgb(src, width, height, dst, 3);
}

void ColordepthConvert_24_32(const unsigned char *src, int width, int height, unsigned char *dst)
{
    // Treats the whole picture as one run, so neither side may have row padding;
    // ColordepthConvert_24_32_row takes row lengths instead.
    if (width <= 0 || height <= 0)
        return;
    assert(src && dst);
    WidenRun(src, dst, static_cast<std::ptrdiff_t>(width) * height);
}

void ColordepthConvert_24_32_row(const unsigned char *src, int srcRowLength, int width, int height, unsigned char *dst, int dstRowLength)
{
    if (width <= 0 || height <= 0)
        return;
    assert(src && dst);
    // Each row is widened separately, so either row length may include padding.
    for (int r = 0; r < height; ++r)
        WidenRun(Row(src, r, srcRowLength), Row(dst, r, dstRowLength), width);
}

// From the last pixel to the first: pixel i's new bytes 4i..4i+3 lie past the
// old bytes of every earlier pixel, so nothing is overwritten before it is read.
void ColordepthConvert_24_32_same(unsigned char *picture, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    assert(picture);
    // The three bytes go to locals before writing because a pixel's new bytes can overlap its own
    // old ones: pixel 1 reads bytes 3..5 and writes bytes 4..7.
    for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(width) * height - 1; i >= 0; --i) {
        const unsigned char b = picture[3 * i], g = picture[3 * i + 1], r = picture[3 * i + 2];
        picture[4 * i] = b;
        picture[4 * i + 1] = g;
        picture[4 * i + 2] = r;
        picture[4 * i + 3] = 255;
    }
}

void ColordepthConvert_32_24(const unsigned char *src, int width, int height, unsigned char *dst)
{
    // Keeps bytes 0..2 of each pixel and drops the fourth; both sides are packed with no row
    // padding.
    if (width <= 0 || height <= 0)
        return;
    assert(src && dst);
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(width) * height;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        dst[3 * i] = src[4 * i];
        dst[3 * i + 1] = src[4 * i + 1];
        dst[3 * i + 2] = src[4 * i + 2];
    }
}

void ColordepthConvert_32_24_same(unsigned char *picture, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    assert(picture);
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(width) * height;
    // Forward order works here because pixel i writes bytes 3i..3i+2, which end below 4i + 4,
    // where the next pixel's unread bytes begin. Any overlap with a pixel's own old bytes is
    // covered by reading them into locals first; for example, pixel 1 reads bytes 4..6 and writes
    // bytes 3..5.
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const unsigned char b = picture[4 * i], g = picture[4 * i + 1], r = picture[4 * i + 2];
        picture[3 * i] = b;
        picture[3 * i + 1] = g;
        picture[3 * i + 2] = r;
    }
}

} // extern "C"
