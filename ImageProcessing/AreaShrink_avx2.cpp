// The AVX2 parts of the area shrink (see AreaShrink_sse2.cpp): the same
// integer steps, twice as wide.
#include "ImageProcessing/AreaShrinkInternal.h"

#include <immintrin.h>
#include <stdint.h>

// Only what follows is built for AVX2; callers check AVX2Support() first.
#pragma GCC push_options
#pragma GCC target("avx2")

namespace area_shrink_detail {

int RowPassAvx2(const uint8_t *const *rows, const uint16_t *weight, int count, int width, int16_t *columns)
{
    const __m256i zero = _mm256_setzero_si256(), oddBytes = _mm256_set1_epi16(short(0xff00));
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        // Even and odd columns apart, each already shifted left by 8 within
        // its 16-bit lane (no byte shuffles in the loop); put back in order
        // once at the end.
        __m256i even = zero, odd = zero;
        for (int k = 0; k < count; ++k) {
            const __m256i w = _mm256_set1_epi16(static_cast<short>(weight[k]));
            const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[k] + x));
            even = _mm256_add_epi16(even, _mm256_mulhi_epu16(_mm256_slli_epi16(s, 8), w));
            odd = _mm256_add_epi16(odd, _mm256_mulhi_epu16(_mm256_and_si256(s, oddBytes), w));
        }
        // Per 128-bit half: lo holds columns 0-7 and 16-23, hi 8-15 and 24-31.
        const __m256i lo = _mm256_unpacklo_epi16(even, odd), hi = _mm256_unpackhi_epi16(even, odd);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(columns + x), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(columns + x + 16), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    return x;
}

namespace {

inline __m128i Load16(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
inline __m256i Load32(const void *p) { return _mm256_loadu_si256(static_cast<const __m256i *>(p)); }

// The four-tap column pass over local copies of the tables (stores through
// d could alias them otherwise, and every table pointer would be read again).
struct FourTapColumns {
    const int16_t *columns;
    const int32_t *start;
    const int16_t *weight;
    const uint8_t *pick;
    __m256i round = _mm256_set1_epi32(1 << 20);

    // Samples c, c + 1 in the low half and c + 2, c + 3 in the high half,
    // four column values each, picked out of eight values from each pair's
    // start.
    __m256i Four(int c) const
    {
        const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(columns + start[c])),
                                                     Load16(columns + start[c + 2]), 1);
        return _mm256_shuffle_epi8(both, Load32(pick + size_t(c) * 8));
    }

    // The 32-bit results of samples c .. c + 7, in the order
    // c c+1 c+4 c+5 | c+2 c+3 c+6 c+7.
    __m256i Eight(int c) const
    {
        const __m256 p = _mm256_castsi256_ps(_mm256_madd_epi16(Four(c), Load32(weight + size_t(c) * 4)));
        const __m256 q = _mm256_castsi256_ps(_mm256_madd_epi16(Four(c + 4), Load32(weight + size_t(c) * 4 + 16)));
        const __m256i sums = _mm256_add_epi32(_mm256_castps_si256(_mm256_shuffle_ps(p, q, _MM_SHUFFLE(2, 0, 2, 0))),
                                              _mm256_castps_si256(_mm256_shuffle_ps(p, q, _MM_SHUFFLE(3, 1, 3, 1))));
        return _mm256_srai_epi32(_mm256_add_epi32(sums, round), 21);
    }
};

} // namespace

int FourTapColumnsAvx2(const AreaShrinkTables &t, uint8_t *d)
{
    const FourTapColumns f{t.columns, t.colStart, t.colWeight, t.pairPick};
    const int n = t.dstW;
    int c = 0;
    for (; c + 16 <= n; c += 16) {
        // Halves 0 1 4 5 8 9 12 13 | 2 3 6 7 10 11 14 15 as 16 bits, then
        // bytes; the pairs of the two halves interleave into order.
        const __m256i words = _mm256_packs_epi32(f.Eight(c), f.Eight(c + 8));
        const __m256i bytes = _mm256_packus_epi16(words, words);
        const __m128i ordered = _mm_unpacklo_epi16(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + c), ordered);
    }
    return c;
}

} // namespace area_shrink_detail

#pragma GCC pop_options
