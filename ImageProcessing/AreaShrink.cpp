/*
 * Builds per-axis tap tables for an area shrink and shrinks one plane with them. Prepare records,
 * for each destination row and column, the first source sample, the sample count and overlap
 * weights summing exactly to 32768 for rows and 16384 for columns. It also builds byte picks for
 * the four-tap column path. Each destination row then fills t->columns in the row pass and reduces
 * it in the column pass. Prepare must succeed before AreaShrinkPlane is called.
 */
#include "ImageProcessing/AreaShrink.h"

#include "ImageProcessing/AreaShrinkInternal.h"
#include "ImageProcessing/CpuFeatures.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

using namespace area_shrink_detail;

namespace {

// Destination sample i of an axis of src samples shrunk to dst covers
// [i * src, (i + 1) * src) in units of 1 / dst of a source sample.
int FirstTap(int i, int src, int dst) { return static_cast<int>(int64_t(i) * src / dst); }
// For src 5, dst 2: sample 0 reads rows 0..(5-1)/2 = 2, which is 3 taps; sample 1 reads 5/2 = 2 to
// (10-1)/2 = 4, also 3 taps.
int TapCount(int i, int src, int dst)
{
    const int last = static_cast<int>((int64_t(i + 1) * src - 1) / dst);
    return last - FirstTap(i, src, dst) + 1;
}
int MaxTaps(int src, int dst)
{
    int most = 0;
    for (int i = 0; i < dst; ++i)
        if (TapCount(i, src, dst) > most)
            most = TapCount(i, src, dst);
    return most;
}

// The weights of destination sample i, adding up to exactly `total`: each
// is the rounded running sum of the overlaps less the one before it.
template <typename W> void Weights(int i, int src, int dst, int64_t total, W *w)
{
    // Worked example: i 0, src 5, dst 2, total 32768. The overlaps are 2, 2 and 1, with running
    // sums 2, 4 and 5. The rounded totals are 13107, 26214 and 32768, giving weights 13107, 13107
    // and 6554, which add to exactly 32768.
    const int64_t lo = int64_t(i) * src, hi = lo + src;
    const int first = FirstTap(i, src, dst), count = TapCount(i, src, dst);
    int64_t sum = 0, before = 0;
    for (int k = 0; k < count; ++k) {
        const int64_t a = int64_t(first + k) * dst, b = a + dst;
        sum += (hi < b ? hi : b) - (lo > a ? lo : a);
        const int64_t upTo = (sum * total + src / 2) / src;
        w[k] = static_cast<W>(upTo - before);
        before = upTo;
    }
}

// Asks for at least one element, so a zero-length table such as pairPick is still non-null and
// passes the failure check.
template <typename T> T *Zeros(size_t n) { return static_cast<T *>(calloc(n ? n : 1, sizeof(T))); }

} // namespace

extern "C" {

// free ignores null pointers and the memset leaves t zero-filled, so repeating this call is
// harmless.
void AreaShrinkFree(AreaShrinkTables *t)
{
    free(t->rowStart);
    free(t->rowCount);
    free(t->rowWeight);
    free(t->colStart);
    free(t->colWeight);
    free(t->pairPick);
    free(t->columns);
    memset(t, 0, sizeof *t);
}

int AreaShrinkPrepare(AreaShrinkTables *t, int srcW, int srcH, int dstW, int dstH)
{
    // Because t is freed first, it must be zero-filled or previously prepared.
    AreaShrinkFree(t);
    if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0)
        return 0;
    const int rowTaps = MaxTaps(srcH, dstH);
    // Rounded up to a multiple of 4, so a largest count of 3 becomes 4 and 5 becomes 8. Row taps
    // are not rounded.
    const int colTaps = (MaxTaps(srcW, dstW) + 3) & ~3;
    if (rowTaps > AREA_SHRINK_MAX_TAPS || colTaps > AREA_SHRINK_MAX_TAPS)
        return 0;
    t->srcW = srcW;
    t->srcH = srcH;
    t->dstW = dstW;
    t->dstH = dstH;
    t->rowTaps = rowTaps;
    t->colTaps = colTaps;
    t->rowStart = Zeros<int32_t>(dstH);
    t->rowCount = Zeros<int32_t>(dstH);
    t->rowWeight = Zeros<uint16_t>(size_t(dstH) * rowTaps);
    t->colStart = Zeros<int32_t>(dstW);
    t->colWeight = Zeros<int16_t>(size_t(dstW) * colTaps);
    // 16 pick bytes per pair of destination columns; dstW 5 gives 3 pairs and 48 bytes.
    t->pairPick = Zeros<uint8_t>(colTaps == 4 ? size_t(dstW + 1) / 2 * 16 : 0);
    // The zeros after the srcW values let column passes near the row's end read past it
    // harmlessly.
    t->columns = Zeros<int16_t>(size_t(srcW) + colTaps + 8);
    if (!t->rowStart || !t->rowCount || !t->rowWeight || !t->colStart || !t->colWeight || !t->pairPick ||
        !t->columns) {
        AreaShrinkFree(t);
        return 0;
    }
    for (int r = 0; r < dstH; ++r) {
        t->rowStart[r] = FirstTap(r, srcH, dstH);
        t->rowCount[r] = TapCount(r, srcH, dstH);
        Weights(r, srcH, dstH, 32768, t->rowWeight + size_t(r) * rowTaps);
    }
    for (int c = 0; c < dstW; ++c) {
        t->colStart[c] = FirstTap(c, srcW, dstW);
        // Weight slots past a column's own count stay zero from calloc.
        Weights(c, srcW, dstW, 16384, t->colWeight + size_t(c) * colTaps);
    }
    if (colTaps == 4) {
        // With at most four values a column, the next column starts at most
        // four values on: both lie within eight values of the first.
        for (int c = 0; c < dstW; c += 2) {
            // next is how many values later column c + 1 starts; an unpaired last column uses 0.
            // With next at most 4, the largest pick is 2 * 4 + 7 = 15, inside the 16 bytes loaded.
            const int next = c + 1 < dstW ? t->colStart[c + 1] - t->colStart[c] : 0;
            uint8_t *pick = t->pairPick + size_t(c / 2) * 16;
            for (int b = 0; b < 8; ++b) {
                pick[b] = uint8_t(b);
                pick[8 + b] = uint8_t(2 * next + b);
            }
        }
    }
    return 1;
}

void AreaShrinkPlane_generic(AreaShrinkTables *t, const uint8_t *src, int srcRowBytes, uint8_t *dst,
                             int dstRowBytes)
{
    const uint8_t *rows[AREA_SHRINK_MAX_TAPS];
    for (int r = 0; r < t->dstH; ++r) {
        // The generic form runs the row pass over every column from 0, then one ColumnValue per
        // destination sample.
        RowPointers(*t, src, srcRowBytes, r, rows);
        RowPassFrom(*t, rows, r, 0);
        uint8_t *d = dst + static_cast<intptr_t>(r) * dstRowBytes;
        for (int c = 0; c < t->dstW; ++c)
            d[c] = ColumnValue(*t, c);
    }
}

void AreaShrinkPlane(AreaShrinkTables *t, const uint8_t *src, int srcRowBytes, uint8_t *dst, int dstRowBytes)
{
    assert(t->columns);
    if (SSE2Support())
        AreaShrinkPlane_sse2(t, src, srcRowBytes, dst, dstRowBytes);
    else
        AreaShrinkPlane_generic(t, src, srcRowBytes, dst, dstRowBytes);
}

} // extern "C"
