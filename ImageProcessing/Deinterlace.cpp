/*
 * Generic byte-wise deinterlacing kernels, and the dispatchers that choose between them and the
 * SSE2 forms. Each public entry point returns early on sizes of zero or less and on unknown
 * depths. It then reads SSE2Support() once and picks a form from the row's byte count. Every form
 * hands its row kernel to the shared walkers in DeinterlaceRows.h, which decide which rows are
 * computed and which are copied. The generic kernels truncate, so their bytes may sit one step
 * below the SSE2 forms' rounded ones.
 */
#include "ImageProcessing/Deinterlace.h"

#include "ImageProcessing/CpuFeatures.h"
#include "ImageProcessing/DeinterlaceRows.h"
#include "ImageProcessing/PictureRows.h"

namespace {

using deinterlace_detail::BlendFieldRows;
using deinterlace_detail::BlendRows;
using deinterlace_detail::DiscardRows;
using image_detail::ReadLe32;
using image_detail::WriteLe32;

// Byte-wise truncated mean of rows a and b into out.
void MeanRow(const unsigned char *a, const unsigned char *b, unsigned char *out, int bytes)
{
    // A sum of two bytes is at most 510, so the shifted mean always fits a byte; for example, a =
    // 3 and b = 4 give 3.
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<unsigned char>((a[i] + b[i]) >> 1);
}

// out = (c + ((a + b) >> 1)) >> 1 per byte: c weighs a half, a and b a quarter.
void FilterRow(const unsigned char *a, const unsigned char *c, const unsigned char *b, unsigned char *out, int bytes)
{
    // For example, a = 10, c = 20 and b = 11 give (10 + 11) >> 1 = 10, then (20 + 10) >> 1 = 15;
    // no step can exceed 255.
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<unsigned char>((c[i] + ((a[i] + b[i]) >> 1)) >> 1);
}

// The same on each 10-bit sample of the V210 words.
void FilterRowV210(const unsigned char *a, const unsigned char *c, const unsigned char *b, unsigned char *out,
                   int bytes)
{
    // The byte count is a multiple of 16 here, so steps of four always land on whole little-endian
    // words.
    for (int i = 0; i < bytes; i += 4) {
        const unsigned wa = ReadLe32(a + i), wb = ReadLe32(b + i), wc = ReadLe32(c + i);
        unsigned word = 0;
        // The three samples sit at shifts 0, 10 and 20; bits 30-31 are never copied, so they come
        // out 0.
        for (int shift = 0; shift < 30; shift += 10) {
            const unsigned sa = (wa >> shift) & 0x3ff, sb = (wb >> shift) & 0x3ff, sc = (wc >> shift) & 0x3ff;
            // Each result is at most 1023, so it stays inside its own field and cannot carry into
            // the next.
            word |= ((sc + ((sa + sb) >> 1)) >> 1) << shift;
        }
        WriteLe32(out + i, word);
    }
}

} // namespace

extern "C" {

// The fourth byte of a 32-bit pixel carries no colour, so averaging it costs
// nothing; for 16 bits it is the second luma sample of the group and must be.
void DeinterlaceDiscard_32(unsigned char *picture, int width, int height, int rowLength)
{
    DiscardRows(picture, width * 4, height, rowLength, MeanRow);
}

void DeinterlaceDiscard_24(unsigned char *picture, int width, int height, int rowLength)
{
    DiscardRows(picture, width * 3, height, rowLength, MeanRow);
}

void DeinterlaceBlend_16(const unsigned char *src, int width, int height, int rowLength, unsigned char *dst)
{
    BlendRows(src, width * 2, height, rowLength, dst, FilterRow);
}

void DeinterlaceBlend_24(const unsigned char *src, int width, int height, int rowLength, unsigned char *dst)
{
    BlendRows(src, width * 3, height, rowLength, dst, FilterRow);
}

void DeinterlaceBlend_32(const unsigned char *src, int width, int height, int rowLength, unsigned char *dst)
{
    BlendRows(src, width * 4, height, rowLength, dst, FilterRow);
}

void DeinterlaceBlend_v210(const unsigned char *src, int width, int height, int rowLength, unsigned char *dst)
{
    // Six pixels share 16 bytes, so width 1920 gives 320 x 16 = 5120 row bytes; pixels past the
    // last full group of six are not written.
    BlendRows(src, width / 6 * 16, height, rowLength, dst, FilterRowV210);
}

void DeinterlaceBlendField_16(const unsigned char *first, const unsigned char *second, int width, int fieldHeight, int rowLength, unsigned char *dst)
{
    BlendFieldRows(first, second, width * 2, fieldHeight, rowLength, dst, FilterRow);
}

void DeinterlaceBlendField_24(const unsigned char *first, const unsigned char *second, int width, int fieldHeight, int rowLength, unsigned char *dst)
{
    BlendFieldRows(first, second, width * 3, fieldHeight, rowLength, dst, FilterRow);
}

void DeinterlaceBlendField_32(const unsigned char *first, const unsigned char *second, int width, int fieldHeight, int rowLength, unsigned char *dst)
{
    BlendFieldRows(first, second, width * 4, fieldHeight, rowLength, dst, FilterRow);
}

void DeinterlaceDiscard(unsigned char *picture, int width, int height, int bitsPerPixel, int rowLength)
{
    if (width <= 0 || height <= 0)
        return;
    // Read once, so one call never mixes forms.
    const bool sse2 = SSE2Support() != 0;
    switch (bitsPerPixel) {
    case 16:
        // Two pixels of 4:2:2 make one four-byte unit.
        if (sse2 && rowLength % 8 == 0)
            DeinterlaceDiscard_32_sse2(picture, width / 2, height, rowLength);
        else
            DeinterlaceDiscard_32(picture, width / 2, height, rowLength);
        break;
    case 24:
        // Width 8 gives 24 bytes and takes this form; width 10 gives 30 bytes and falls back to
        // the generic one.
        if (sse2 && (3 * width) % 8 == 0)
            DeinterlaceDiscard_24_sse2(picture, width, height, rowLength);
        else
            DeinterlaceDiscard_24(picture, width, height, rowLength);
        break;
    case 32:
        // An even width makes the row a multiple of 8 bytes.
        if (sse2 && width % 2 == 0)
            DeinterlaceDiscard_32_sse2(picture, width, height, rowLength);
        else
            DeinterlaceDiscard_32(picture, width, height, rowLength);
        break;
    default:
        break;
    }
}

void DeinterlaceBlend(const unsigned char *src, int width, int height, int bitsPerPixel, int rowLength, unsigned char *dst)
{
    if (width <= 0 || height <= 0)
        return;
    const bool sse2 = SSE2Support() != 0;
    // 20 bits per pixel selects V210; its SSE2 form is used whenever SSE2 is present, with no
    // row-size check.
    if (bitsPerPixel == 20) {
        if (sse2)
            DeinterlaceBlend_v210_sse2(src, width, height, rowLength, dst);
        else
            DeinterlaceBlend_v210(src, width, height, rowLength, dst);
        return;
    }
    if (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)
        return;
    // Width 640 at 24 bits gives 1920 row bytes, a multiple of 16, so the whole-picture form runs;
    // it also filters each row's padding bytes.
    const int rowBytes = width * bitsPerPixel / 8;
    if (sse2 && rowBytes % 16 == 0) {
        DeinterlaceBlend_sse2(src, height * rowLength, rowLength, dst);
        return;
    }
    // Reached only when rowBytes is a multiple of 8 but not of 16.
    const bool rowSse2 = sse2 && rowBytes % 8 == 0;
    switch (bitsPerPixel) {
    case 16:
        (rowSse2 ? DeinterlaceBlend_16_sse2 : DeinterlaceBlend_16)(src, width, height, rowLength, dst);
        break;
    case 24:
        (rowSse2 ? DeinterlaceBlend_24_sse2 : DeinterlaceBlend_24)(src, width, height, rowLength, dst);
        break;
    // Only 32 bits reaches here, because of the check above.
    default:
        (rowSse2 ? DeinterlaceBlend_32_sse2 : DeinterlaceBlend_32)(src, width, height, rowLength, dst);
        break;
    }
}

void DeinterlaceBlendField(const unsigned char *first, const unsigned char *second, int width, int fieldHeight, int bitsPerPixel, int rowLength, unsigned char *dst)
{
    if (width <= 0 || fieldHeight <= 0)
        return;
    if (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)
        return;
    // The SSE2 field form ignores width, filters all rowLength bytes of each row and has no
    // row-size condition.
    if (SSE2Support()) {
        DeinterlaceBlendField_sse2(first, second, dst, rowLength, fieldHeight);
        return;
    }
    switch (bitsPerPixel) {
    case 16:
        DeinterlaceBlendField_16(first, second, width, fieldHeight, rowLength, dst);
        break;
    case 24:
        DeinterlaceBlendField_24(first, second, width, fieldHeight, rowLength, dst);
        break;
    default:
        DeinterlaceBlendField_32(first, second, width, fieldHeight, rowLength, dst);
        break;
    }
}

} // extern "C"
