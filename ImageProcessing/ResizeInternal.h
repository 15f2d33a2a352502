#pragma once
// Helpers shared by the generic and SSE2 resize kernels (not part of the
// library's interface).

#include <stdint.h>

namespace resize_detail {

// Edge rule: a tap beyond either end of the picture takes the end sample.
inline int ClampIndex(int v, int last) { return v < 0 ? 0 : (v > last ? last : v); }

// (span << 16) / size, truncated toward zero.
inline int Step(int span, int size)
{
    return static_cast<int>(static_cast<int64_t>(span) * 65536 / size);
}

// The SSE2 forms divide unsigned; only a negative span (a rectangle narrower
// than the kernel) tells the two apart.
inline int StepUnsigned(int span, int size)
{
    return static_cast<int>(static_cast<uint32_t>(static_cast<int64_t>(span) * 65536) /
                            static_cast<uint32_t>(size));
}

// The row kernels work on strips of at most this many destination pixels,
// whose source span fits one row of per-column values (U) on the stack.
constexpr int kStripPixels = 2048;

// AVX2 parts of the SSE2 row kernels (Resize_avx2.cpp; call only when
// AVX2Support() says so). Each does the leading part of its row that it can
// do 32 bytes at a time, with the SSE2 form's arithmetic, and returns how
// far it got: the SSE2 form does the rest.
// The bilinear and 2x box column values over the first bytes of U.
int ColumnBilinearAvx2(const uint8_t *const rows[4], int fy, int bytes, uint8_t *U);
int ColumnBox2Avx2(const uint8_t *const rows[4], int fy, int bytes, uint8_t *U);
// Destination pixels from U, four at a time: offset and weight as the SSE2
// form lays them out (eight weight bytes a pixel). Returns pixels done.
int AcrossAvx2(const uint8_t *U, const int32_t *offset, const uint8_t *weight, int n, uint8_t *d);

// The across pass by groups of four destination pixels whose taps lie within
// eight pixels of U: one load and one permutation gather a group's taps,
// where AcrossAvx2 loads each pixel's pair apart. Same arithmetic, same
// bytes. Made once per strip from the SSE2 form's offsets and weights.
struct AcrossGroups {
    int groups = 0;                       // leading groups that fit, four pixels each
    int32_t start[kStripPixels / 4];      // byte offset in U of the group's first tap
    alignas(32) int32_t pick[kStripPixels / 4][8]; // U pixels from start: c0 c1 c0+1 c1+1 | c2 c3 c2+1 c3+1
    alignas(32) uint16_t w0[kStripPixels / 4][16]; // 255 - f of each pixel, four lanes each
    alignas(32) uint16_t w1[kStripPixels / 4][16]; // f of each pixel
};
// From n pixels' offsets and weights over the first uPixels pixels of U:
// the leading groups whose eight U pixels lie inside those.
void MakeAcrossGroups(const int32_t *offset, const uint8_t *weight, int n, int uPixels, AcrossGroups &t);
// The groups' pixels from U to d; returns pixels done (4 * t.groups).
int AcrossGroupsAvx2(const uint8_t *U, const AcrossGroups &t, uint8_t *d);

} // namespace resize_detail
