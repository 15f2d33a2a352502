// The AVX2 halves of the SSE2 row kernels (see Resize_sse2.cpp): the same
// 16-bit lane arithmetic, sixteen lanes at a time. Every 256-bit operation
// used here works within each 128-bit half, so each half computes exactly
// what one SSE2 step computes on its sixteen bytes.
#include "ImageProcessing/ResizeInternal.h"

#include <immintrin.h>
#include <stdint.h>

// Only what follows is built for AVX2; callers check AVX2Support() first.
#pragma GCC push_options
#pragma GCC target("avx2")

namespace {

inline __m256i Load(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
inline __m256i Lo16(__m256i v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
inline __m256i Hi16(__m256i v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }
inline __m256i Mul(__m256i a, __m256i b) { return _mm256_mullo_epi16(a, b); }
inline __m256i Add(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }
template <int N> inline __m256i Shr(__m256i a) { return _mm256_srli_epi16(a, N); }

// (a + b) >> 1 per byte, truncated.
inline __m256i MeanDown(__m256i a, __m256i b)
{
    return _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1)));
}

inline __m256i Aligned(const void *p) { return _mm256_load_si256(static_cast<const __m256i *>(p)); }

// Group g of t from U: per half, the 16-bit components of two pixels, the
// low half pixels 0 and 1, the high half 2 and 3. The pick puts each half's
// first taps in its low eight bytes and its second taps in its high eight.
inline __m256i Group(const uint8_t *U, const resize_detail::AcrossGroups &t, int g)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i taps = _mm256_permutevar8x32_epi32(Load(U + t.start[g]), Aligned(t.pick[g]));
    return Shr<8>(Add(Mul(_mm256_unpacklo_epi8(taps, zero), Aligned(t.w0[g])),
                      Mul(_mm256_unpackhi_epi8(taps, zero), Aligned(t.w1[g]))));
}

} // namespace

namespace resize_detail {

int ColumnBilinearAvx2(const uint8_t *const rows[4], int fy, int bytes, uint8_t *U)
{
    const __m256i wy = _mm256_set1_epi16(static_cast<short>(fy));
    const __m256i wyInv = _mm256_set1_epi16(static_cast<short>(255 - fy));
    int o = 0;
    for (; o + 32 <= bytes; o += 32) {
        const __m256i a = Load(rows[0] + o), b = Load(rows[1] + o);
        const __m256i lo = Shr<8>(Add(Mul(Lo16(a), wyInv), Mul(Lo16(b), wy)));
        const __m256i hi = Shr<8>(Add(Mul(Hi16(a), wyInv), Mul(Hi16(b), wy)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(U + o), _mm256_packus_epi16(lo, hi));
    }
    return o;
}

int ColumnBox2Avx2(const uint8_t *const rows[4], int fy, int bytes, uint8_t *U)
{
    // (a * w) >> 8 as the high half of (a << 8) * w: a byte unpacked above
    // a zero byte is a << 8, so no shift is needed.
    const __m256i zero = _mm256_setzero_si256();
    const __m256i wy = _mm256_set1_epi16(static_cast<short>(fy));
    const __m256i wyInv = _mm256_set1_epi16(static_cast<short>(255 - fy));
    // The source is usually not in the cache (the grab wrote it elsewhere,
    // the encoder ran since): fetch the rows two below this row's taps
    // while these are worked on. A prefetch past the picture is harmless;
    // its address is reckoned as a number, not as a pointer into it.
    const uintptr_t ahead = reinterpret_cast<uintptr_t>(rows[2]) + 2 * static_cast<uintptr_t>(rows[2] - rows[1]);
    int o = 0;
    for (; o + 32 <= bytes; o += 32) {
        _mm_prefetch(reinterpret_cast<const char *>(ahead + static_cast<uintptr_t>(o)), _MM_HINT_T0);
        const __m256i a0 = MeanDown(Load(rows[0] + o), Load(rows[0] + o + 4));
        const __m256i a1 = MeanDown(Load(rows[1] + o), Load(rows[1] + o + 4));
        const __m256i a2 = MeanDown(Load(rows[2] + o), Load(rows[2] + o + 4));
        const __m256i lo = Shr<1>(Add(Add(_mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, a0), wyInv), Lo16(a1)),
                                      _mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, a2), wy)));
        const __m256i hi = Shr<1>(Add(Add(_mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, a0), wyInv), Hi16(a1)),
                                      _mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, a2), wy)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(U + o), _mm256_packus_epi16(lo, hi));
    }
    return o;
}

int AcrossAvx2(const uint8_t *U, const int32_t *offset, const uint8_t *weight, int n, uint8_t *d)
{
    auto taps = [&](int j) {
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(U + offset[j])),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i *>(U + offset[j + 1])));
    };
    int j = 0;
    for (; j + 4 <= n; j += 4, d += 16) {
        // Pixels j, j + 1 in the low half, j + 2, j + 3 in the high half.
        const __m256i t = _mm256_inserti128_si256(_mm256_castsi128_si256(taps(j)), taps(j + 2), 1);
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(weight + j * 8));
        const __m256i m0 = Mul(Lo16(t), Lo16(w)), m1 = Mul(Hi16(t), Hi16(w));
        const __m256i sum = Shr<8>(Add(_mm256_unpacklo_epi64(m0, m1), _mm256_unpackhi_epi64(m0, m1)));
        // Each half's eight result bytes in its low quarter; join them.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(sum, sum), _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm256_castsi256_si128(packed));
    }
    return j;
}

void MakeAcrossGroups(const int32_t *offset, const uint8_t *weight, int n, int uPixels, AcrossGroups &t)
{
    t.groups = 0;
    for (int g = 0; 4 * g + 4 <= n; ++g) {
        const int j = 4 * g, c0 = offset[j] / 4;
        int c[4];
        for (int k = 0; k < 4; ++k)
            c[k] = offset[j + k] / 4 - c0;
        // Offsets only grow along a strip: once a group's taps spread past
        // eight pixels or past U's filled part, the later ones do too.
        if (c[3] + 1 > 7 || c0 + 8 > uPixels)
            return;
        t.start[g] = offset[j];
        const int32_t pick[8] = {c[0], c[1], c[0] + 1, c[1] + 1, c[2], c[3], c[2] + 1, c[3] + 1};
        for (int m = 0; m < 8; ++m)
            t.pick[g][m] = pick[m];
        for (int k = 0; k < 4; ++k)
            for (int b = 0; b < 4; ++b) {
                t.w0[g][4 * k + b] = weight[(j + k) * 8];
                t.w1[g][4 * k + b] = weight[(j + k) * 8 + 4];
            }
        t.groups = g + 1;
    }
}

int AcrossGroupsAvx2(const uint8_t *U, const AcrossGroups &t, uint8_t *d)
{
    int g = 0;
    for (; g + 2 <= t.groups; g += 2, d += 32) {
        // Per half: the first group's two pixels, then the second's.
        const __m256i both = _mm256_packus_epi16(Group(U, t, g), Group(U, t, g + 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), _mm256_permute4x64_epi64(both, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    if (g < t.groups) {
        const __m256i one = Group(U, t, g);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(one, one), _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm256_castsi256_si128(packed));
        ++g;
    }
    return 4 * g;
}

} // namespace resize_detail

#pragma GCC pop_options
