/*
 * Rotates raster images by quarter and half turns and flips them vertically, with C entry points
 * for 4-, 3- and 1-byte pixels, packed 4:2:2 YUYV/UYVY and three-plane YUV12. Each rotation entry
 * point forwards to a helper in the anonymous namespace that finds rows through Row, from a row
 * index and a byte stride, and writes into a destination with its own stride. Rotations read src
 * while writing dst, so the two must not overlap. Quarter turns swap the dimensions, so the
 * destination has width rows. The planar path rotates the luma plane and then two half-size chroma
 * planes with the same single-byte rotation.
 */
#include "ImageProcessing/Rotate.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using Byte = std::uint8_t;

// Side of the square blocks the tiled variants walk; edge blocks are clipped to the image, so a
// 300-pixel-wide image is covered as columns 0-127, 128-255 and 256-299.
constexpr int kTile = 128;

// The ptrdiff_t cast makes y * rowBytes be computed at pointer width, so images larger than an int
// can count in bytes don't overflow; a negative rowBytes steps backward through memory.
inline const Byte *Row(const void *base, int rowBytes, int y)
{
    return static_cast<const Byte *>(base) + static_cast<std::ptrdiff_t>(y) * rowBytes;
}

// Writable twin of the overload above, chosen when the base pointer is not const.
inline Byte *Row(void *base, int rowBytes, int y)
{
    return static_cast<Byte *>(base) + static_cast<std::ptrdiff_t>(y) * rowBytes;
}

// Source rectangle [x0, x1) x [y0, y1) turned clockwise into dst.
template <int N>
void Rotate90Rect(const void *src, int height, int srcRowBytes, void *dst, int dstRowBytes,
                  int x0, int x1, int y0, int y1)
{
    // Source pixel (x, y) goes to destination row x at pixel column height-1-y; with width 3 and
    // height 2, pixel (0,0) lands at row 0, column 1, the top-right of the 2-wide result. height
    // must be the full image height even when only a tile is copied, since it fixes the column.
    for (int y = y0; y < y1; ++y) {
        const Byte *s = Row(src, srcRowBytes, y);
        const std::ptrdiff_t dstCol = static_cast<std::ptrdiff_t>(height - 1 - y) * N;
        for (int x = x0; x < x1; ++x)
            std::memcpy(Row(dst, dstRowBytes, x) + dstCol, s + static_cast<std::ptrdiff_t>(x) * N, N);
    }
}

// Source rectangle [x0, x1) x [y0, y1) turned counter-clockwise into dst.
template <int N>
void Rotate270Rect(const void *src, int width, int srcRowBytes, void *dst, int dstRowBytes,
                   int x0, int x1, int y0, int y1)
{
    // Source pixel (x, y) goes to destination row width-1-x at pixel column y; with width 3, pixel
    // (0,0) lands at row 2, column 0, the bottom-left corner. width must be the full image width,
    // not the tile's.
    for (int y = y0; y < y1; ++y) {
        const Byte *s = Row(src, srcRowBytes, y);
        const std::ptrdiff_t dstCol = static_cast<std::ptrdiff_t>(y) * N;
        for (int x = x0; x < x1; ++x)
            std::memcpy(Row(dst, dstRowBytes, width - 1 - x) + dstCol, s + static_cast<std::ptrdiff_t>(x) * N, N);
    }
}

// Untiled clockwise turn: the whole image is one rectangle read row by row, so consecutive source
// pixels go to consecutive destination rows. Non-positive sizes leave dst untouched.
template <int N>
void Rotate90(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes)
{
    if (width <= 0 || height <= 0)
        return;
    Rotate90Rect<N>(src, height, srcRowBytes, dst, dstRowBytes, 0, width, 0, height);
}

template <int N>
void Rotate270(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes)
{
    if (width <= 0 || height <= 0)
        return;
    Rotate270Rect<N>(src, width, srcRowBytes, dst, dstRowBytes, 0, width, 0, height);
}

// Produces the same bytes as Rotate90, but copies the image in kTile by kTile blocks, so each
// block touches at most 128 source rows and 128 destination rows before moving on; std::min clips
// the last block on each axis.
template <int N>
void Rotate90Tiled(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes)
{
    if (width <= 0 || height <= 0)
        return;
    for (int ty = 0; ty < height; ty += kTile)
        for (int tx = 0; tx < width; tx += kTile)
            Rotate90Rect<N>(src, height, srcRowBytes, dst, dstRowBytes,
                            tx, std::min(tx + kTile, width), ty, std::min(ty + kTile, height));
}

// Counter-clockwise counterpart of Rotate90Tiled with the same block order and clipping.
template <int N>
void Rotate270Tiled(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes)
{
    if (width <= 0 || height <= 0)
        return;
    for (int ty = 0; ty < height; ty += kTile)
        for (int tx = 0; tx < width; tx += kTile)
            Rotate270Rect<N>(src, width, srcRowBytes, dst, dstRowBytes,
                             tx, std::min(tx + kTile, width), ty, std::min(ty + kTile, height));
}

// Row y is copied to row height-1-y with its pixels reversed: d starts at the last pixel of the
// destination row and steps back N bytes while s steps forward. The middle row of an odd height is
// still copied, reversed, onto its own position.
template <int N>
void Rotate180(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes)
{
    if (width <= 0 || height <= 0)
        return;
    for (int y = 0; y < height; ++y) {
        const Byte *s = Row(src, srcRowBytes, y);
        Byte *d = Row(dst, dstRowBytes, height - 1 - y) + static_cast<std::ptrdiff_t>(width - 1) * N;
        for (int x = 0; x < width; ++x, s += N, d -= N)
            std::memcpy(d, s, N);
    }
}

// Byte positions of the samples inside one packed 4:2:2 group.
struct Packed422 {
    // Offsets 0-3 inside the 4-byte group holding two horizontal pixels; y0 is the left pixel's
    // luma, y1 the right's, and both share cb and cr.
    int y0, cb, y1, cr;
};
// Group order Y0 Cb Y1 Cr.
constexpr Packed422 kYuyv{0, 1, 2, 3};
// Group order Cb Y0 Cr Y1.
constexpr Packed422 kUyvy{1, 0, 3, 2};

// Source groups are walked forward while destination groups are walked backward from the last full
// group, as Rotate180 does with 4-byte steps. Within a group the two luma samples trade places
// because the left pixel becomes the right one, while the shared chroma is copied unchanged. width
// / 2 drops an odd last pixel, and images under 2 in either dimension are not written.
void Rotate422_180(const Packed422 &f, const void *src, int width, int height, int srcRowBytes,
                   void *dst, int dstRowBytes)
{
    if (width < 2 || height < 2)
        return;
    const int groups = width / 2;
    for (int y = 0; y < height; ++y) {
        const Byte *s = Row(src, srcRowBytes, y);
        Byte *d = Row(dst, dstRowBytes, height - 1 - y) + static_cast<std::ptrdiff_t>(groups - 1) * 4;
        for (int g = 0; g < groups; ++g, s += 4, d -= 4) {
            d[f.y0] = s[f.y1];
            d[f.y1] = s[f.y0];
            d[f.cb] = s[f.cb];
            d[f.cr] = s[f.cr];
        }
    }
}

// Rows 2i and 2i+1 of every source column become one destination group.
// Clockwise: the group lands at position height/2-1-i of destination row x,
// row 2i+1 on the left; counter-clockwise: at position i of destination row
// width-1-x, row 2i on the left.
void Rotate422_Quarter(const Packed422 &f, bool clockwise, const void *src, int width, int height,
                       int srcRowBytes, void *dst, int dstRowBytes)
{
    if (width < 2 || height < 2)
        return;
    // An odd last source row has no partner and is dropped, and columns rounds width down to even
    // so every read stays inside a full source group; a 5-wide source writes 4 destination rows.
    const int pairs = height / 2;
    const int columns = width & ~1;
    for (int i = 0; i < pairs; ++i) {
        const Byte *upper = Row(src, srcRowBytes, 2 * i);
        const Byte *lower = Row(src, srcRowBytes, 2 * i + 1);
        const Byte *left = clockwise ? lower : upper;
        const Byte *right = clockwise ? upper : lower;
        // Destination group index: clockwise, pair 0 from the top of the source lands in the last
        // group, pairs-1, since the top becomes the right edge; counter-clockwise it lands in
        // group 0.
        const std::ptrdiff_t groupOffset = static_cast<std::ptrdiff_t>(clockwise ? pairs - 1 - i : i) * 4;
        for (int x = 0; x < columns; ++x) {
            const std::ptrdiff_t group = static_cast<std::ptrdiff_t>(x / 2) * 4;
            // Column x takes the left or right luma of its source group by parity; x = 3 reads
            // group 1 at offset f.y1.
            const int lumaPos = (x & 1) ? f.y1 : f.y0;
            Byte *d = Row(dst, dstRowBytes, clockwise ? x : width - 1 - x) + groupOffset;
            d[f.y0] = left[group + lumaPos];
            d[f.y1] = right[group + lumaPos];
            // The two source rows carry their own chroma but the destination group holds one
            // value, so they are averaged; int promotion keeps the sum from wrapping and the shift
            // rounds down, so 200 and 101 give 150.
            d[f.cb] = static_cast<Byte>((upper[group + f.cb] + lower[group + f.cb]) >> 1);
            d[f.cr] = static_cast<Byte>((upper[group + f.cr] + lower[group + f.cr]) >> 1);
        }
    }
}

using PlaneRotation = void (*)(const void *, int, int, int, void *, int);

// Luma is rotated at full size, then Cb and Cr at width / 2 by height / 2, so a 7 by 5 image
// rotates 3 by 2 chroma planes. Chroma is skipped when either dimension is 1, because the halved
// size would be 0.
void RotateYuv12(PlaneRotation rotate, const void *srcY, int srcYRowBytes, const void *srcCb,
                 int srcCbRowBytes, const void *srcCr, int srcCrRowBytes, int width, int height,
                 void *dstY, int dstYRowBytes, void *dstCb, int dstCbRowBytes, void *dstCr,
                 int dstCrRowBytes)
{
    if (width <= 0 || height <= 0)
        return;
    rotate(srcY, width, height, srcYRowBytes, dstY, dstYRowBytes);
    if (width < 2 || height < 2)
        return;
    rotate(srcCb, width / 2, height / 2, srcCbRowBytes, dstCb, dstCbRowBytes);
    rotate(srcCr, width / 2, height / 2, srcCrRowBytes, dstCr, dstCrRowBytes);
}

} // namespace

extern "C" {

// Swaps row r with row rows-1-r for the top half; the middle row of an odd count stays put. Rows
// are swapped four bytes at a time through memcpy, which needs no alignment of the row addresses,
// then the leftover bytes one at a time; rowBytes 10 gives two words and two tail bytes. The whole
// stride is swapped, padding included. Fewer than two rows, or rowBytes under 4, return with the
// image unchanged.
void ImageFlipVertical(void *image, int rowBytes, int rows)
{
    if (rows < 2 || rowBytes < 4)
        return;
    const int words = rowBytes / 4;
    const int tail = rowBytes % 4;
    for (int r = 0; r < rows / 2; ++r) {
        Byte *a = Row(image, rowBytes, r);
        Byte *b = Row(image, rowBytes, rows - 1 - r);
        for (int w = 0; w < words; ++w, a += 4, b += 4) {
            std::uint32_t ta, tb;
            std::memcpy(&ta, a, 4);
            std::memcpy(&tb, b, 4);
            std::memcpy(a, &tb, 4);
            std::memcpy(b, &ta, 4);
        }
        // Rows whose length is not a whole number of words still turn over
        // completely.
        for (int t = 0; t < tail; ++t)
            std::swap(a[t], b[t]);
    }
}

// Pixels are moved as 4 opaque bytes, so channel order does not matter; the _opt forms below give
// the same output through tiling.
void Rotate_RGB32_90(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes)
{
    Rotate90<4>(src, width, height, srcRowBytes, dst, dstRowBytes);
}

void Rotate_RGB32_180(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes)
{
    Rotate180<4>(src, width, height, srcRowBytes, dst, dstRowBytes);
}

void Rotate_RGB32_270(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes)
{
    Rotate270<4>(src, width, height, srcRowBytes, dst, dstRowBytes);
}

void Rotate_RGB32_90_opt(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes)
{
    Rotate90Tiled<4>(src, width, height, srcRowBytes, dst, dstRowBytes);
}

void Rotate_RGB32_270_opt(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes)
{
    Rotate270Tiled<4>(src, width, height, srcRowBytes, dst, dstRowBytes);
}

// Same set as RGB32 with 3-byte pixels; memcpy copies them, so no alignment is assumed.
void Rotate_RGB24_90(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes)
{
    Rotate90<3>(src, width, height, srcRowBytes, dst, dstRowBytes);
}

void Rotate_RGB24_180(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes)
{
    Rotate180<3>(src, width, height, srcRowBytes, dst, dstRowBytes);
}

void Rotate_RGB24_270(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes)
{
    Rotate270<3>(src, width, height, srcRowBytes, dst, dstRowBytes);
}

void Rotate_RGB24_90_opt(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes)
{
    Rotate90Tiled<3>(src, width, height, srcRowBytes, dst, dstRowBytes);
}

void Rotate_RGB24_270_opt(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes)
{
    Rotate270Tiled<3>(src, width, height, srcRowBytes, dst, dstRowBytes);
}

// Single-byte samples; these also serve as the plane rotators for the YUV12 entry points.
void Rotate_byte_90(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes)
{
    Rotate90<1>(src, width, height, srcRowBytes, dst, dstRowBytes);
}

void Rotate_byte_180(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes)
{
    Rotate180<1>(src, width, height, srcRowBytes, dst, dstRowBytes);
}

void Rotate_byte_270(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes)
{
    Rotate270<1>(src, width, height, srcRowBytes, dst, dstRowBytes);
}

// Quarter turns average chroma over each pair of source rows, so unlike the half turn they cannot
// be undone exactly.
void Rotate_yuyv_90(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes)
{
    Rotate422_Quarter(kYuyv, true, src, width, height, srcRowBytes, dst, dstRowBytes);
}

void Rotate_yuyv_180(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes)
{
    Rotate422_180(kYuyv, src, width, height, srcRowBytes, dst, dstRowBytes);
}

void Rotate_yuyv_270(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes)
{
    Rotate422_Quarter(kYuyv, false, src, width, height, srcRowBytes, dst, dstRowBytes);
}

// Same operations with the Cb-first byte order of kUyvy.
void Rotate_uyvy_90(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes)
{
    Rotate422_Quarter(kUyvy, true, src, width, height, srcRowBytes, dst, dstRowBytes);
}

void Rotate_uyvy_180(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes)
{
    Rotate422_180(kUyvy, src, width, height, srcRowBytes, dst, dstRowBytes);
}

void Rotate_uyvy_270(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes)
{
    Rotate422_Quarter(kUyvy, false, src, width, height, srcRowBytes, dst, dstRowBytes);
}

// Each plane has its own source and destination stride, while width and height describe the luma
// plane only.
void Rotate_YUV12_90(const void *srcY, int srcYRowBytes, const void *srcCb, int srcCbRowBytes,
                     const void *srcCr, int srcCrRowBytes, int width, int height,
                     void *dstY, int dstYRowBytes, void *dstCb, int dstCbRowBytes,
                     void *dstCr, int dstCrRowBytes)
{
    RotateYuv12(&Rotate_byte_90, srcY, srcYRowBytes, srcCb, srcCbRowBytes, srcCr, srcCrRowBytes,
                width, height, dstY, dstYRowBytes, dstCb, dstCbRowBytes, dstCr, dstCrRowBytes);
}

void Rotate_YUV12_180(const void *srcY, int srcYRowBytes, const void *srcCb, int srcCbRowBytes,
                      const void *srcCr, int srcCrRowBytes, int width, int height,
                      void *dstY, int dstYRowBytes, void *dstCb, int dstCbRowBytes,
                      void *dstCr, int dstCrRowBytes)
{
    RotateYuv12(&Rotate_byte_180, srcY, srcYRowBytes, srcCb, srcCbRowBytes, srcCr, srcCrRowBytes,
                width, height, dstY, dstYRowBytes, dstCb, dstCbRowBytes, dstCr, dstCrRowBytes);
}

// The destination luma plane is height pixels wide and width rows tall, and each chroma plane is
// half of that in both directions.
void Rotate_YUV12_270(const void *srcY, int srcYRowBytes, const void *srcCb, int srcCbRowBytes,
                      const void *srcCr, int srcCrRowBytes, int width, int height,
                      void *dstY, int dstYRowBytes, void *dstCb, int dstCbRowBytes,
                      void *dstCr, int dstCrRowBytes)
{
    RotateYuv12(&Rotate_byte_270, srcY, srcYRowBytes, srcCb, srcCbRowBytes, srcCr, srcCrRowBytes,
                width, height, dstY, dstYRowBytes, dstCb, dstCbRowBytes, dstCr, dstCrRowBytes);
}

}
