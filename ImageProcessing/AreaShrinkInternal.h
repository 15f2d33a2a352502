#pragma once
// The scalar steps of the area shrink, shared by its generic form and the
// SIMD forms' row ends (not part of the library's interface).

#include "ImageProcessing/AreaShrink.h"

#include <stdint.h>

namespace area_shrink_detail {

// The column value of source column x for destination row r (rows as
// pointers to its source rows).
inline int16_t RowValue(const uint8_t *const *rows, const uint16_t *weight, int count, int x)
{
    int v = 0;
    for (int k = 0; k < count; ++k)
        v += (static_cast<uint32_t>(rows[k][x]) << 8) * weight[k] >> 16;
    return static_cast<int16_t>(v);
}

// Destination column c from the row's column values.
inline uint8_t ColumnValue(const AreaShrinkTables &t, int c)
{
    const int16_t *v = t.columns + t.colStart[c];
    const int16_t *w = t.colWeight + static_cast<size_t>(c) * t.colTaps;
    int32_t acc = 1 << 20;
    for (int k = 0; k < t.colTaps; ++k)
        acc += int32_t(w[k]) * v[k];
    return static_cast<uint8_t>(acc >> 21);
}

// The source rows of destination row r, as pointers (at most rowTaps).
inline void RowPointers(const AreaShrinkTables &t, const uint8_t *src, int srcRowBytes, int r, const uint8_t **rows)
{
    for (int k = 0; k < t.rowCount[r]; ++k)
        rows[k] = src + static_cast<intptr_t>(t.rowStart[r] + k) * srcRowBytes;
}

// The row pass over columns [x0, srcW) of destination row r.
inline void RowPassFrom(const AreaShrinkTables &t, const uint8_t *const *rows, int r, int x0)
{
    const uint16_t *w = t.rowWeight + static_cast<size_t>(r) * t.rowTaps;
    for (int x = x0; x < t.srcW; ++x)
        t.columns[x] = RowValue(rows, w, t.rowCount[r], x);
}

// AVX2 row pass (AreaShrink_avx2.cpp; call only when AVX2Support() says
// so): columns from 0 in steps of 32; returns how far it got.
int RowPassAvx2(const uint8_t *const *rows, const uint16_t *weight, int count, int width, int16_t *columns);
// AVX2 column pass when t.colTaps is 4: destination samples from 0 in steps
// of 8 into d; returns how far it got.
int FourTapColumnsAvx2(const AreaShrinkTables &t, uint8_t *d);

} // namespace area_shrink_detail
