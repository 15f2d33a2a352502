#pragma once
// Area averaging of one 8-bit plane into another size: each destination
// sample is the mean of the source area it covers, a source sample cut by
// the area's edge counting by the part of it inside. Made for shrinking by
// 1 to about 4 per axis (the layered encoder's small streams); other
// factors give the same kind of mean, at a cost that grows with the factor.
//
// The arithmetic, the same in every form. Per axis, a destination sample's
// source samples are weighted by their exact overlaps with its area, the
// weights rounded (by running sums) to add up to exactly 32768 for rows and
// 16384 for columns. A row pass makes each destination row's column values
//   v[x] = sum over its rows k of ((s[k][x] << 8) * wRow[k]) >> 16
// (128 times the mean of the rows, at most a few units under it), and a
// column pass
//   d = (sum over its columns k of wCol[k] * v[k] + (1 << 20)) >> 21.
// A flat plane stays flat; up to a factor of 8 a way the result is within
// one code value of the exact area mean (the row pass's truncation grows
// with the rows a sample reads). Nothing is read outside the source plane, nothing written
// outside the destination's samples (row padding is left alone).
//
// AreaShrinkPrepare makes the tables for one size pair (allocating them and
// one row of column values); the shrink itself allocates nothing. A table
// set serves one shrink at a time, since the column row is in it; distinct
// table sets may run on any threads.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AREA_SHRINK_MAX_TAPS 64

typedef struct AreaShrinkTables {
    int srcW, srcH, dstW, dstH;
    // Rows: destination row r reads rowCount[r] source rows from rowStart[r]
    // with weights rowWeight[r * rowTaps ...]; rowTaps is the largest count.
    int rowTaps;
    int32_t *rowStart;
    int32_t *rowCount;
    uint16_t *rowWeight;
    // Columns: destination column c reads colTaps column values from
    // colStart[c] with weights colWeight[c * colTaps ...] (zero past its own
    // columns); colTaps is the largest count rounded up to a multiple of 4.
    int colTaps;
    int32_t *colStart;
    int16_t *colWeight;
    // When colTaps is 4: for each pair of destination columns c, c + 1 (c
    // even), the 16 byte picks that take the four values of c and then the
    // four of c + 1 out of the eight column values from colStart[c].
    uint8_t *pairPick;
    // One row of column values, srcW of them and colTaps + 8 zeros after
    // them (read with weight zero).
    int16_t *columns;
} AreaShrinkTables;

// Makes t for srcW x srcH into dstW x dstH (all > 0), first freeing what t
// held; a zero-filled t holds nothing. Returns non-zero on success, 0 when a
// size is not positive, a destination sample would cover more than
// AREA_SHRINK_MAX_TAPS source rows, or memory ran out (t then holds nothing).
int AreaShrinkPrepare(AreaShrinkTables *t, int srcW, int srcH, int dstW, int dstH);
// Frees what t holds and leaves it holding nothing; safe to repeat.
void AreaShrinkFree(AreaShrinkTables *t);

// The shrink with the sizes of t, rows srcRowBytes and dstRowBytes apart.
// AreaShrinkPlane runs the SSE2 form where the processor has it (which does
// most of its work with AVX2 where AVX2Support() says so), otherwise the
// generic one; all give the same bytes.
void AreaShrinkPlane(AreaShrinkTables *t, const uint8_t *src, int srcRowBytes, uint8_t *dst, int dstRowBytes);
void AreaShrinkPlane_generic(AreaShrinkTables *t, const uint8_t *src, int srcRowBytes, uint8_t *dst,
                             int dstRowBytes);
void AreaShrinkPlane_sse2(AreaShrinkTables *t, const uint8_t *src, int srcRowBytes, uint8_t *dst,
                          int dstRowBytes);

#ifdef __cplusplus
}
#endif
