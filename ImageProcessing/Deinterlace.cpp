#include "ImageProcessing/Deinterlace.h"

#include "ImageProcessing/CpuFeatures.h"

#include <cassert>
#include <cstddef>
#include <cstring>

namespace {

inline unsigned char *Row(unsigned char *base, int row, int rowLength)
{
    return base + static_cast<std::ptrdiff_t>(row) * rowLength;
}

inline const unsigned char *Row(const unsigned char *base, int row, int rowLength)
{
    return base + static_cast<std::ptrdiff_t>(row) * rowLength;
}

// Byte-wise truncated mean of rows a and b into out.
void MeanRow(const unsigned char *a, const unsigned char *b, unsigned char *out, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<unsigned char>((a[i] + b[i]) >> 1);
}

// out = (c + ((a + b) >> 1)) >> 1 per byte: c weighs a half, a and b a quarter.
void FilterRow(const unsigned char *a, const unsigned char *c, const unsigned char *b, unsigned char *out, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<unsigned char>((c[i] + ((a[i] + b[i]) >> 1)) >> 1);
}

void Discard(unsigned char *picture, int rowBytes, int height, int rowLength)
{
    if (rowBytes <= 0 || height <= 0)
        return;
    assert(picture);
    for (int i = 0; i <= height / 2 - 2; ++i)
        MeanRow(Row(picture, 2 * i, rowLength), Row(picture, 2 * i + 2, rowLength), Row(picture, 2 * i + 1, rowLength),
                rowBytes);
}

void Blend(const unsigned char *src, int rowBytes, int height, int rowLength, unsigned char *dst)
{
    if (rowBytes <= 0 || height <= 0)
        return;
    assert(src && dst);
    std::memcpy(dst, src, static_cast<size_t>(rowBytes));
    for (int r = 1; r < height - 1; ++r)
        FilterRow(Row(src, r - 1, rowLength), Row(src, r, rowLength), Row(src, r + 1, rowLength), Row(dst, r, rowLength),
                  rowBytes);
    if (height >= 2)
        std::memcpy(Row(dst, height - 1, rowLength), Row(src, height - 1, rowLength), static_cast<size_t>(rowBytes));
}

inline unsigned ReadLe32(const unsigned char *p)
{
    return unsigned(p[0]) | (unsigned(p[1]) << 8) | (unsigned(p[2]) << 16) | (unsigned(p[3]) << 24);
}

inline void WriteLe32(unsigned char *p, unsigned v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

void BlendField(const unsigned char *first, const unsigned char *second, int rowBytes, int n, int rowLength,
                unsigned char *dst)
{
    if (rowBytes <= 0 || n <= 0)
        return;
    assert(first && second && dst);
    std::memcpy(dst, first, static_cast<size_t>(rowBytes));
    for (int i = 0; i <= n - 2; ++i) {
        const unsigned char *f0 = Row(first, i, rowLength);
        const unsigned char *f1 = Row(first, i + 1, rowLength);
        const unsigned char *s0 = Row(second, i, rowLength);
        const unsigned char *s1 = Row(second, i + 1, rowLength);
        FilterRow(f0, s0, f1, Row(dst, 2 * i + 1, rowLength), rowBytes);
        FilterRow(s0, f1, s1, Row(dst, 2 * i + 2, rowLength), rowBytes);
    }
    std::memcpy(Row(dst, 2 * n - 1, rowLength), Row(second, n - 1, rowLength), static_cast<size_t>(rowBytes));
}

} // namespace

extern "C" {

// The fourth byte of a 32-bit pixel carries no colour, so averaging it costs
// nothing; for 16 bits it is the second luma sample of the group and must be.
void DeinterlaceDiscard_32(unsigned char *picture, int width, int height, int rowLength)
{
    Discard(picture, width * 4, height, rowLength);
}

void DeinterlaceDiscard_24(unsigned char *picture, int width, int height, int rowLength)
{
    Discard(picture, width * 3, height, rowLength);
}

void DeinterlaceBlend_16(const unsigned char *src, int width, int height, int rowLength, unsigned char *dst)
{
    Blend(src, width * 2, height, rowLength, dst);
}

void DeinterlaceBlend_24(const unsigned char *src, int width, int height, int rowLength, unsigned char *dst)
{
    Blend(src, width * 3, height, rowLength, dst);
}

void DeinterlaceBlend_32(const unsigned char *src, int width, int height, int rowLength, unsigned char *dst)
{
    Blend(src, width * 4, height, rowLength, dst);
}

void DeinterlaceBlend_v210(const unsigned char *src, int width, int height, int rowLength, unsigned char *dst)
{
    const int rowBytes = width / 6 * 16;
    if (rowBytes <= 0 || height <= 0)
        return;
    assert(src && dst);
    std::memcpy(dst, src, static_cast<size_t>(rowBytes));
    for (int r = 1; r < height - 1; ++r) {
        const unsigned char *a = Row(src, r - 1, rowLength);
        const unsigned char *c = Row(src, r, rowLength);
        const unsigned char *b = Row(src, r + 1, rowLength);
        unsigned char *d = Row(dst, r, rowLength);
        for (int i = 0; i < rowBytes; i += 4) {
            const unsigned wa = ReadLe32(a + i), wb = ReadLe32(b + i), wc = ReadLe32(c + i);
            unsigned out = 0;
            for (int shift = 0; shift < 30; shift += 10) {
                const unsigned sa = (wa >> shift) & 0x3ff, sb = (wb >> shift) & 0x3ff, sc = (wc >> shift) & 0x3ff;
                out |= ((sc + ((sa + sb) >> 1)) >> 1) << shift;
            }
            WriteLe32(d + i, out);
        }
    }
    if (height >= 2)
        std::memcpy(Row(dst, height - 1, rowLength), Row(src, height - 1, rowLength), static_cast<size_t>(rowBytes));
}

void DeinterlaceBlendField_16(const unsigned char *first, const unsigned char *second, int width, int fieldHeight, int rowLength, unsigned char *dst)
{
    BlendField(first, second, width * 2, fieldHeight, rowLength, dst);
}

void DeinterlaceBlendField_24(const unsigned char *first, const unsigned char *second, int width, int fieldHeight, int rowLength, unsigned char *dst)
{
    BlendField(first, second, width * 3, fieldHeight, rowLength, dst);
}

void DeinterlaceBlendField_32(const unsigned char *first, const unsigned char *second, int width, int fieldHeight, int rowLength, unsigned char *dst)
{
    BlendField(first, second, width * 4, fieldHeight, rowLength, dst);
}

void DeinterlaceDiscard(unsigned char *picture, int width, int height, int bitsPerPixel, int rowLength)
{
    if (width <= 0 || height <= 0)
        return;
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
        if (sse2 && (3 * width) % 8 == 0)
            DeinterlaceDiscard_24_sse2(picture, width, height, rowLength);
        else
            DeinterlaceDiscard_24(picture, width, height, rowLength);
        break;
    case 32:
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
    if (bitsPerPixel == 20) {
        if (sse2)
            DeinterlaceBlend_v210_sse2(src, width, height, rowLength, dst);
        else
            DeinterlaceBlend_v210(src, width, height, rowLength, dst);
        return;
    }
    if (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)
        return;
    const int rowBytes = width * bitsPerPixel / 8;
    if (sse2 && rowBytes % 16 == 0) {
        DeinterlaceBlend_sse2(src, height * rowLength, rowLength, dst);
        return;
    }
    const bool rowSse2 = sse2 && rowBytes % 8 == 0;
    switch (bitsPerPixel) {
    case 16:
        (rowSse2 ? DeinterlaceBlend_16_sse2 : DeinterlaceBlend_16)(src, width, height, rowLength, dst);
        break;
    case 24:
        (rowSse2 ? DeinterlaceBlend_24_sse2 : DeinterlaceBlend_24)(src, width, height, rowLength, dst);
        break;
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
