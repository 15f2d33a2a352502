// RGB32 to YUV 4:2:0 with AVX2: the SSE2 form's Sums4 and Block4 (see
// ColorConvert_sse2.cpp) on both 128-bit halves at once. Every 256-bit
// operation in Sums8 works within each half, so each half computes exactly
// what one SSE2 Sums4 computes; only the final stores reorder the halves.
#include "ImageProcessing/ColorConvertInternal.h"
#include "ImageProcessing/ImageBuffers.h"

#include <cstdint>
#include <cstring>
#include <immintrin.h>

// Only what follows is built for AVX2; callers check AVX2Support() first.
#pragma GCC push_options
#pragma GCC target("avx2")

namespace {

inline __m256i Coeffs(short r, short g, short b) { return _mm256_setr_epi16(b, g, r, 0, b, g, r, 0, b, g, r, 0, b, g, r, 0); }

// Eight pixels of the upper row (t) and eight of the lower (b), pixels 0-3 in
// the low half and 4-7 in the high half: per half, the four luma sums of each
// row (32-bit lanes, before the shift) and Cb0 Cb1 Cr0 Cr1 of its two blocks.
inline void Sums8(__m256i t, __m256i b, __m256i &yt, __m256i &yb, __m256i &c)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i luma = Coeffs(kLumaRSse2, kLumaGSse2, kLumaBSse2);
    const __m256i tL = _mm256_unpacklo_epi8(t, zero), tH = _mm256_unpackhi_epi8(t, zero);
    const __m256i bL = _mm256_unpacklo_epi8(b, zero), bH = _mm256_unpackhi_epi8(b, zero);
    const __m256i ones = _mm256_set1_epi16(1);
    yt = _mm256_madd_epi16(_mm256_packs_epi32(_mm256_madd_epi16(tL, luma), _mm256_madd_epi16(tH, luma)), ones);
    yb = _mm256_madd_epi16(_mm256_packs_epi32(_mm256_madd_epi16(bL, luma), _mm256_madd_epi16(bH, luma)), ones);
    const __m256i sL = _mm256_add_epi16(tL, bL);
    const __m256i sH = _mm256_add_epi16(tH, bH);
    const __m256i blocks = _mm256_unpacklo_epi64(_mm256_add_epi16(sL, _mm256_srli_si256(sL, 8)),
                                                 _mm256_add_epi16(sH, _mm256_srli_si256(sH, 8)));
    const __m256i mean = _mm256_srli_epi16(blocks, 2);
    const __m256i cbParts =
        _mm256_shuffle_epi32(_mm256_madd_epi16(mean, Coeffs(kCbR, kCbG, kCbB)), _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i crParts =
        _mm256_shuffle_epi32(_mm256_madd_epi16(mean, Coeffs(kCrR, kCrG, kCrB)), _MM_SHUFFLE(3, 1, 2, 0));
    c = _mm256_add_epi32(_mm256_unpacklo_epi64(cbParts, crParts), _mm256_unpackhi_epi64(cbParts, crParts));
    c = _mm256_srai_epi32(_mm256_add_epi32(c, _mm256_set1_epi32(32768)), 8);
}

inline __m256i Load(const unsigned char *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }

// Luma of one row's sums as 16-bit values, pixels in order: A's eight, then
// B's eight, as the SSE2 form shifts and offsets them.
inline __m256i LumaWords(__m256i a, __m256i b)
{
    const __m256i sixteen = _mm256_set1_epi32(16);
    const __m256i w = _mm256_packs_epi32(_mm256_add_epi32(_mm256_srai_epi32(a, 7), sixteen),
                                         _mm256_add_epi32(_mm256_srai_epi32(b, 7), sixteen));
    // Per half: A's four, B's four; halves hold pixels 0-3 | 8-11 and 4-7 | 12-15.
    return _mm256_permute4x64_epi64(w, _MM_SHUFFLE(3, 1, 2, 0));
}

} // namespace

namespace color_convert_detail {

int RgbToYuv12RowsAvx2(const unsigned char *s0, const unsigned char *s1, unsigned char *l0, unsigned char *l1,
                       unsigned char *cb, unsigned char *cr, int blocks)
{
    // The next pair of rows, fetched while this one is worked on (flipped
    // pictures step upwards). A prefetch past the picture is harmless; its
    // address is reckoned as a number, not as a pointer into it.
    const uintptr_t step = static_cast<uintptr_t>(s1 - s0);
    const uintptr_t ahead = reinterpret_cast<uintptr_t>(s0) + 2 * step;
    int bx = 0;
    // Sixteen pixels of each row (eight blocks) a step.
    for (; bx + 8 <= blocks; bx += 8) {
        const uintptr_t at = ahead + 8 * static_cast<uintptr_t>(bx);
        _mm_prefetch(reinterpret_cast<const char *>(at), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char *>(at + step), _MM_HINT_T0);
        __m256i ytA, ybA, cA, ytB, ybB, cB;
        Sums8(Load(s0 + 8 * bx), Load(s1 + 8 * bx), ytA, ybA, cA);
        Sums8(Load(s0 + 8 * bx + 32), Load(s1 + 8 * bx + 32), ytB, ybB, cB);
        const __m256i y8 = _mm256_packus_epi16(LumaWords(ytA, ytB), LumaWords(ybA, ybB));
        // y8 per half: upper row then lower row, eight bytes each; the low
        // half has pixels 0-7 (A), the high half 8-15 (B).
        const __m256i rows = _mm256_permute4x64_epi64(y8, _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(l0 + 2 * bx), _mm256_castsi256_si128(rows));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(l1 + 2 * bx), _mm256_extracti128_si256(rows, 1));
        // Per half, words Cb Cb Cr Cr of A's two blocks then of B's: the
        // low half has blocks 0-1 and 4-5, the high half 2-3 and 6-7.
        const __m256i c8 = _mm256_packus_epi16(_mm256_packs_epi32(cA, cB), _mm256_setzero_si256());
        const __m128i lo = _mm256_castsi256_si128(c8), hi = _mm256_extracti128_si256(c8, 1);
        // Byte pairs: Cb01 Cb23 Cr01 Cr23 | Cb45 Cb67 Cr45 Cr67.
        const __m128i pairs = _mm_unpacklo_epi16(lo, hi);
        const __m128i ordered = _mm_shuffle_epi32(pairs, _MM_SHUFFLE(3, 1, 2, 0)); // Cb 0-7, Cr 0-7
        _mm_storel_epi64(reinterpret_cast<__m128i *>(cb + bx), ordered);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(cr + bx), _mm_srli_si128(ordered, 8));
    }
    return bx;
}

} // namespace color_convert_detail

#pragma GCC pop_options
