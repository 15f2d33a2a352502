// SSE2 forms of deinterlacing. Byte means are _mm_avg_epu8, which rounds halves
// up: (a + b + 1) >> 1. Rows are walked 16 bytes per step, then 8, then single
// bytes with the same rounding, so any byte count is handled and nothing past
// the given bytes is touched.

#include "ImageProcessing/Deinterlace.h"

#include <cassert>
#include <cstddef>
#include <cstring>
#include <emmintrin.h>

namespace {

inline unsigned char *Row(unsigned char *base, int row, int rowLength)
{
    return base + static_cast<std::ptrdiff_t>(row) * rowLength;
}

inline const unsigned char *Row(const unsigned char *base, int row, int rowLength)
{
    return base + static_cast<std::ptrdiff_t>(row) * rowLength;
}

inline __m128i Load16(const unsigned char *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

inline __m128i Load8(const unsigned char *p)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
}

// Rounded mean of a and b into out, n bytes.
void MeanRun(const unsigned char *a, const unsigned char *b, unsigned char *out, std::ptrdiff_t n)
{
    std::ptrdiff_t i = 0;
    for (; i + 16 <= n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_avg_epu8(Load16(a + i), Load16(b + i)));
    for (; i + 8 <= n; i += 8)
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i), _mm_avg_epu8(Load8(a + i), Load8(b + i)));
    for (; i < n; ++i)
        out[i] = static_cast<unsigned char>((a[i] + b[i] + 1) >> 1);
}

// out = (((a + b + 1) >> 1) + c + 1) >> 1 per byte, n bytes.
void FilterRun(const unsigned char *a, const unsigned char *c, const unsigned char *b, unsigned char *out,
               std::ptrdiff_t n)
{
    std::ptrdiff_t i = 0;
    for (; i + 16 <= n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                         _mm_avg_epu8(_mm_avg_epu8(Load16(a + i), Load16(b + i)), Load16(c + i)));
    for (; i + 8 <= n; i += 8)
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i),
                         _mm_avg_epu8(_mm_avg_epu8(Load8(a + i), Load8(b + i)), Load8(c + i)));
    for (; i < n; ++i)
        out[i] = static_cast<unsigned char>((((a[i] + b[i] + 1) >> 1) + c[i] + 1) >> 1);
}

void Discard(unsigned char *picture, int rowBytes, int height, int rowLength)
{
    if (rowBytes <= 0 || height <= 0)
        return;
    assert(picture);
    for (int i = 0; i <= height / 2 - 2; ++i)
        MeanRun(Row(picture, 2 * i, rowLength), Row(picture, 2 * i + 2, rowLength), Row(picture, 2 * i + 1, rowLength),
                rowBytes);
}

void Blend(const unsigned char *src, int rowBytes, int height, int rowLength, unsigned char *dst)
{
    if (rowBytes <= 0 || height <= 0)
        return;
    assert(src && dst);
    std::memcpy(dst, src, static_cast<size_t>(rowBytes));
    for (int r = 1; r < height - 1; ++r)
        FilterRun(Row(src, r - 1, rowLength), Row(src, r, rowLength), Row(src, r + 1, rowLength), Row(dst, r, rowLength),
                  rowBytes);
    if (height >= 2)
        std::memcpy(Row(dst, height - 1, rowLength), Row(src, height - 1, rowLength), static_cast<size_t>(rowBytes));
}

// Generic V210 arithmetic on each 10-bit field of four words at once. With the
// field kept in place, (a + b + 2c) >> 2 masked to the field equals
// (c + ((a + b) >> 1)) >> 1: floor(floor(n / 2) / 2) = floor(n / 4).
inline __m128i FilterV210(__m128i a, __m128i c, __m128i b)
{
    __m128i out = _mm_setzero_si128();
    for (int shift = 0; shift < 30; shift += 10) {
        const __m128i mask = _mm_set1_epi32(0x3ff << shift);
        const __m128i fa = _mm_and_si128(a, mask);
        const __m128i fb = _mm_and_si128(b, mask);
        const __m128i fc = _mm_and_si128(c, mask);
        const __m128i sum = _mm_add_epi32(_mm_add_epi32(fa, fb), _mm_add_epi32(fc, fc));
        out = _mm_or_si128(out, _mm_and_si128(_mm_srli_epi32(sum, 2), mask));
    }
    return out;
}

} // namespace

extern "C" {

void DeinterlaceDiscard_32_sse2(unsigned char *picture, int width, int height, int rowLength)
{
    Discard(picture, width * 4, height, rowLength);
}

void DeinterlaceDiscard_24_sse2(unsigned char *picture, int width, int height, int rowLength)
{
    Discard(picture, width * 3, height, rowLength);
}

void DeinterlaceBlend_sse2(const unsigned char *src, int size, int rowLength, unsigned char *dst)
{
    if (size <= 0 || rowLength <= 0)
        return;
    assert(src && dst);
    if (size <= 2 * rowLength) {
        std::memcpy(dst, src, static_cast<size_t>(size));
        return;
    }
    std::memcpy(dst, src, static_cast<size_t>(rowLength));
    FilterRun(src, src + rowLength, src + 2 * rowLength, dst + rowLength, size - 2 * rowLength);
    std::memcpy(dst + size - rowLength, src + size - rowLength, static_cast<size_t>(rowLength));
}

void DeinterlaceBlend_16_sse2(const unsigned char *src, int width, int height, int rowLength, unsigned char *dst)
{
    Blend(src, width * 2, height, rowLength, dst);
}

void DeinterlaceBlend_24_sse2(const unsigned char *src, int width, int height, int rowLength, unsigned char *dst)
{
    Blend(src, width * 3, height, rowLength, dst);
}

void DeinterlaceBlend_32_sse2(const unsigned char *src, int width, int height, int rowLength, unsigned char *dst)
{
    Blend(src, width * 4, height, rowLength, dst);
}

void DeinterlaceBlend_v210_sse2(const unsigned char *src, int width, int height, int rowLength, unsigned char *dst)
{
    const int groups = width / 6;
    if (groups <= 0 || height <= 0)
        return;
    assert(src && dst);
    const size_t rowBytes = static_cast<size_t>(groups) * 16;
    std::memcpy(dst, src, rowBytes);
    for (int r = 1; r < height - 1; ++r) {
        const unsigned char *a = Row(src, r - 1, rowLength);
        const unsigned char *c = Row(src, r, rowLength);
        const unsigned char *b = Row(src, r + 1, rowLength);
        unsigned char *d = Row(dst, r, rowLength);
        for (int g = 0; g < groups; ++g)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 16 * g),
                             FilterV210(Load16(a + 16 * g), Load16(c + 16 * g), Load16(b + 16 * g)));
    }
    if (height >= 2)
        std::memcpy(Row(dst, height - 1, rowLength), Row(src, height - 1, rowLength), rowBytes);
}

void DeinterlaceBlendField_sse2(const unsigned char *first, const unsigned char *second, unsigned char *dst, int rowLength, int fieldHeight)
{
    const int n = fieldHeight;
    if (n <= 0 || rowLength <= 0)
        return;
    assert(first && second && dst);
    std::memcpy(dst, first, static_cast<size_t>(rowLength));
    for (int i = 0; i <= n - 2; ++i) {
        const unsigned char *f0 = Row(first, i, rowLength);
        const unsigned char *f1 = Row(first, i + 1, rowLength);
        const unsigned char *s0 = Row(second, i, rowLength);
        const unsigned char *s1 = Row(second, i + 1, rowLength);
        FilterRun(f0, s0, f1, Row(dst, 2 * i + 1, rowLength), rowLength);
        FilterRun(s0, f1, s1, Row(dst, 2 * i + 2, rowLength), rowLength);
    }
    std::memcpy(Row(dst, 2 * n - 1, rowLength), Row(second, n - 1, rowLength), static_cast<size_t>(rowLength));
}

} // extern "C"
