// SSE2 forms of deinterlacing. Byte means are _mm_avg_epu8, which rounds halves
// up: (a + b + 1) >> 1. Rows are walked 16 bytes per step, then 8, then single
// bytes with the same rounding, so any byte count is handled and nothing past
// the given bytes is touched.

#include "ImageProcessing/Deinterlace.h"

#include "ImageProcessing/DeinterlaceRows.h"

#include <cassert>
#include <cstddef>
#include <cstring>
#include <emmintrin.h>

namespace {

using deinterlace_detail::BlendFieldRows;
using deinterlace_detail::BlendRows;
using deinterlace_detail::DiscardRows;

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

void FilterRunV210(const unsigned char *a, const unsigned char *c, const unsigned char *b, unsigned char *out,
                   int bytes)
{
    for (int i = 0; i < bytes; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), FilterV210(Load16(a + i), Load16(c + i), Load16(b + i)));
}

} // namespace

extern "C" {

void DeinterlaceDiscard_32_sse2(unsigned char *picture, int width, int height, int rowLength)
{
    DiscardRows(picture, width * 4, height, rowLength, MeanRun);
}

void DeinterlaceDiscard_24_sse2(unsigned char *picture, int width, int height, int rowLength)
{
    DiscardRows(picture, width * 3, height, rowLength, MeanRun);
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
    BlendRows(src, width * 2, height, rowLength, dst, FilterRun);
}

void DeinterlaceBlend_24_sse2(const unsigned char *src, int width, int height, int rowLength, unsigned char *dst)
{
    BlendRows(src, width * 3, height, rowLength, dst, FilterRun);
}

void DeinterlaceBlend_32_sse2(const unsigned char *src, int width, int height, int rowLength, unsigned char *dst)
{
    BlendRows(src, width * 4, height, rowLength, dst, FilterRun);
}

void DeinterlaceBlend_v210_sse2(const unsigned char *src, int width, int height, int rowLength, unsigned char *dst)
{
    BlendRows(src, width / 6 * 16, height, rowLength, dst, FilterRunV210);
}

void DeinterlaceBlendField_sse2(const unsigned char *first, const unsigned char *second, unsigned char *dst, int rowLength, int fieldHeight)
{
    BlendFieldRows(first, second, rowLength, fieldHeight, rowLength, dst, FilterRun);
}

} // extern "C"
