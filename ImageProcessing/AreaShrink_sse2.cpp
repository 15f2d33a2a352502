// The area shrink with SSE2: the row pass sixteen columns at a time, the
// column pass four destination samples at a time when a sample reads at most
// eight column values; where the processor has AVX2, it does the bulk of the
// row pass and (at most four values a sample) of the column pass. The same
// integer steps as the generic form, so the same bytes.
#include "ImageProcessing/AreaShrink.h"

#include "ImageProcessing/AreaShrinkInternal.h"
#include "ImageProcessing/CpuFeatures.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <string.h>

using namespace area_shrink_detail;

namespace {

inline __m128i Load(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
inline __m128i Load8(const void *p) { return _mm_loadl_epi64(static_cast<const __m128i *>(p)); }

// Column values [x, x + 16) of one destination row. Even and odd columns
// apart, each already shifted left by 8 within its 16-bit lane (no byte
// shuffles in the loop), put back in order at the end.
inline void RowStep(const uint8_t *const *rows, const uint16_t *weight, int count, int x, int16_t *columns)
{
    const __m128i oddBytes = _mm_set1_epi16(short(0xff00));
    __m128i even = _mm_setzero_si128(), odd = _mm_setzero_si128();
    for (int k = 0; k < count; ++k) {
        const __m128i s = Load(rows[k] + x);
        const __m128i w = _mm_set1_epi16(static_cast<short>(weight[k]));
        even = _mm_add_epi16(even, _mm_mulhi_epu16(_mm_slli_epi16(s, 8), w));
        odd = _mm_add_epi16(odd, _mm_mulhi_epu16(_mm_and_si128(s, oddBytes), w));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(columns + x), _mm_unpacklo_epi16(even, odd));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(columns + x + 8), _mm_unpackhi_epi16(even, odd));
}

void RowPass(const AreaShrinkTables &t, const uint8_t *const *rows, int r, bool avx2)
{
    const uint16_t *w = t.rowWeight + static_cast<size_t>(r) * t.rowTaps;
    const int count = t.rowCount[r];
    int x = avx2 ? RowPassAvx2(rows, w, count, t.srcW, t.columns) : 0;
    for (; x + 16 <= t.srcW; x += 16)
        RowStep(rows, w, count, x, t.columns);
    if (x < t.srcW) {
        // The last sixteen again where the row has them: the values already
        // made come out the same.
        if (t.srcW >= 16)
            RowStep(rows, w, count, t.srcW - 16, t.columns);
        else
            RowPassFrom(t, rows, r, x);
    }
}

// Four sums of pairs of 32-bit lanes: (a0 + a1, a2 + a3, b0 + b1, b2 + b3).
inline __m128i PairSums(__m128i a, __m128i b)
{
    const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
    return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0))),
                         _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1))));
}

// Four destination samples from four 32-bit sums, to four bytes at d.
inline void StoreFour(__m128i sums, uint8_t *d)
{
    const __m128i v = _mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(1 << 20)), 21);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v, v), v);
    const int four = _mm_cvtsi128_si32(bytes);
    memcpy(d, &four, 4);
}

// The column pass over local copies of the tables (stores through d could
// alias them otherwise, and every table pointer would be read again).
struct Columns {
    const int16_t *v;
    const int32_t *start;
    const int16_t *weight;

    // Samples [c, c + 4) reading four column values each.
    void FourTaps(int c, uint8_t *d) const
    {
        const int32_t *s = start + c;
        const int16_t *w = weight + static_cast<size_t>(c) * 4;
        const __m128i ab = _mm_unpacklo_epi64(Load8(v + s[0]), Load8(v + s[1]));
        const __m128i cd = _mm_unpacklo_epi64(Load8(v + s[2]), Load8(v + s[3]));
        StoreFour(PairSums(_mm_madd_epi16(ab, Load(w)), _mm_madd_epi16(cd, Load(w + 8))), d);
    }

    // Samples [c, c + 4) reading eight column values each.
    void EightTaps(int c, uint8_t *d) const
    {
        const int32_t *s = start + c;
        const int16_t *w = weight + static_cast<size_t>(c) * 8;
        const __m128i a = _mm_madd_epi16(Load(v + s[0]), Load(w));
        const __m128i b = _mm_madd_epi16(Load(v + s[1]), Load(w + 8));
        const __m128i e = _mm_madd_epi16(Load(v + s[2]), Load(w + 16));
        const __m128i f = _mm_madd_epi16(Load(v + s[3]), Load(w + 24));
        // (a0+a1, a2+a3, b0+b1, b2+b3) and the same for e, f; once more
        // pairs them into whole sums.
        StoreFour(PairSums(PairSums(a, b), PairSums(e, f)), d);
    }
};

} // namespace

extern "C" void AreaShrinkPlane_sse2(AreaShrinkTables *t, const uint8_t *src, int srcRowBytes, uint8_t *dst,
                                     int dstRowBytes)
{
    const uint8_t *rows[AREA_SHRINK_MAX_TAPS];
    const bool avx2 = AVX2Support() != 0;
    for (int r = 0; r < t->dstH; ++r) {
        RowPointers(*t, src, srcRowBytes, r, rows);
        RowPass(*t, rows, r, avx2);
        // The next row's new source rows are fetched while this row's
        // columns are made: the rows are short streams, each starting where
        // the processor's own prefetch has not yet caught on.
        if (r + 1 < t->dstH) {
            const int next = t->rowStart[r + 1], end = next + t->rowCount[r + 1];
            for (int y = std::max(next, t->rowStart[r] + t->rowCount[r]); y < end; ++y) {
                const char *row = reinterpret_cast<const char *>(src) + static_cast<intptr_t>(y) * srcRowBytes;
                for (int x = 0; x < t->srcW; x += 64)
                    _mm_prefetch(row + x, _MM_HINT_T0);
            }
        }
        uint8_t *d = dst + static_cast<intptr_t>(r) * dstRowBytes;
        const Columns columns{t->columns, t->colStart, t->colWeight};
        const int n = t->dstW;
        int c = 0;
        if (t->colTaps == 4) {
            if (avx2)
                c = FourTapColumnsAvx2(*t, d);
            for (; c + 4 <= n; c += 4)
                columns.FourTaps(c, d + c);
        } else if (t->colTaps == 8) {
            for (; c + 4 <= n; c += 4)
                columns.EightTaps(c, d + c);
        }
        for (; c < t->dstW; ++c)
            d[c] = ColumnValue(*t, c);
    }
}
