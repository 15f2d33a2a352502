// Generic resize kernels, the entry points that choose among them, the
// height-only resamplers and the fixed UYVY reducers. The SSE2 forms are in
// Resize_sse2.cpp. All of it runs on the frame path: no allocation, integer
// fixed point only.
#include "ImageProcessing/Resize.h"

#include "ImageProcessing/CpuFeatures.h"
#include "ImageProcessing/Draw.h"
#include "ImageProcessing/ResizeInternal.h"

#include <string.h>

using resize_detail::ClampIndex;
using resize_detail::Step;

namespace {

// ---- weights of the generic kernels ----
// Every generic kernel is separable: a component is
// (sum over rows k of rw[k] * sum over columns m of cw[m] * p[k][m]) >> Shift,
// with the weights made from the 8-bit fractions.

enum class Method { Nearest, Bilinear, Box2, Box3 };

constexpr int Taps(Method m)
{
    return m == Method::Nearest ? 1 : m == Method::Bilinear ? 2 : m == Method::Box2 ? 3 : 4;
}
// The span is w minus this (and h minus this vertically).
constexpr int SpanCut(Method m) { return Taps(m) - 1; }
// Shift is the log2 of the weight total, so a flat area keeps its value: bilinear totals 256 * 256
// = 2^16 and Box2 512 * 512 = 2^18. Box3 totals 736 across and 707 down at f 0, which gives
// 520352, just under 2^19, so 255 comes out 253.
constexpr int Shift(Method m)
{
    return m == Method::Nearest ? 0 : m == Method::Bilinear ? 16 : m == Method::Box2 ? 18 : 19;
}

// Bilinear: 256 - f and f. Box2 is the mean over a box two pixels wide whose
// left (upper) edge is the position; Box3 is close to the mean over a box
// three wide, its weights a little short of 2^19, so white comes out 253 or
// 252.
template <Method M> inline void ColWeights(int f, int w[4])
{
    if constexpr (M == Method::Nearest) {
        w[0] = 1;
    } else if constexpr (M == Method::Bilinear) {
        w[0] = 256 - f, w[1] = f;
    } else if constexpr (M == Method::Box2) {
        w[0] = 256 - f, w[1] = 256, w[2] = f;
    } else {
        w[0] = 256 - f, w[1] = 240, w[2] = 240, w[3] = f;
    }
}

// The 3x box's outer vertical weights are eight ninths of the horizontal ones.
template <Method M> inline void RowWeights(int f, int w[4])
{
    if constexpr (M == Method::Box3) {
        // Integer division makes the outer pair sum to 227 or less instead of 256: f 0 gives 227 +
        // 0, and f 128 gives 113 + 113.
        w[0] = 8 * (256 - f) / 9, w[1] = 240, w[2] = 240, w[3] = 8 * f / 9;
    } else {
        ColWeights<M>(f, w);
    }
}

// Resamples one plane (or interleaved picture) of px-byte samples, computing
// bytes 0 to nb - 1 of each. x and y place the tap origin in the source; the
// steps are given. planeW and planeH bound the taps (edge rule).
template <Method M>
void RunPlane(const uint8_t *src, int planeW, int planeH, int srcRowBytes, int x, int y, int sx,
              int sy, uint8_t *dst, int outW, int outH, int dstRowBytes, int px, int nb)
{
    // An empty destination or plane does nothing, because the last-index bounds planeW - 1 and
    // planeH - 1 below would be negative.
    if (outW <= 0 || outH <= 0 || planeW <= 0 || planeH <= 0)
        return;
    constexpr int T = Taps(M);
    int Y = 0;
    for (int i = 0; i < outH; ++i, Y += sy) {
        // Y is the source row in 16.16 fixed point: Y >> 16 is the first tap row and bits 8 to 15
        // give the 8-bit fraction. For example, Y 0x18000 gives row 1, fraction 128.
        const int r = Y >> 16;
        int rw[4];
        RowWeights<M>((Y >> 8) & 255, rw);
        const uint8_t *rows[4];
        // Row pointers are found once per output row, and a tap row past the plane is bounded by
        // ClampIndex with planeH - 1.
        for (int k = 0; k < T; ++k)
            rows[k] = src + static_cast<intptr_t>(ClampIndex(y + r + k, planeH - 1)) * srcRowBytes;
        uint8_t *d = dst + static_cast<intptr_t>(i) * dstRowBytes;
        int X = 0;
        for (int j = 0; j < outW; ++j, X += sx, d += px) {
            const int c = X >> 16;
            int cw[4];
            ColWeights<M>((X >> 8) & 255, cw);
            int cols[4];
            for (int m = 0; m < T; ++m)
                cols[m] = ClampIndex(x + c + m, planeW - 1) * px;
            // Only bytes 0 to nb - 1 are written; with px 4 and nb 3, the fourth byte of each
            // destination pixel keeps its old value.
            for (int b = 0; b < nb; ++b) {
                int sum = 0;
                for (int k = 0; k < T; ++k) {
                    const uint8_t *row = rows[k] + b;
                    int across = 0;
                    for (int m = 0; m < T; ++m)
                        across += cw[m] * row[cols[m]];
                    sum += rw[k] * across;
                }
                // The largest sum, Box3 on 255 (about 1.3 * 10^8), stays within int.
                d[b] = static_cast<uint8_t>(sum >> Shift(M));
            }
        }
    }
}

template <Method M>
void RunPacked(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y, int w, int h,
               uint8_t *dst, int dstW, int dstH, int dstRowBytes, int px)
{
    if (dstW <= 0 || dstH <= 0)
        return;
    // The steps come from w - SpanCut(M) and the destination size (for example 639 for bilinear on
    // a 640-wide rectangle), and nb 3 writes three bytes for both 24-bit and 32-bit pixels.
    RunPlane<M>(src, srcW, srcH, srcRowBytes, x, y, Step(w - SpanCut(M), dstW),
                Step(h - SpanCut(M), dstH), dst, dstW, dstH, dstRowBytes, px, 3);
}

void NearestPacked(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y, int w,
                   int h, uint8_t *dst, int dstW, int dstH, int dstRowBytes, int px)
{
    if (dstW <= 0 || dstH <= 0 || srcW <= 0 || srcH <= 0)
        return;
    // A single tap needs no span cut, so the steps use the full w and h; memcpy copies all px
    // bytes, so a 32-bit pixel's fourth byte is copied too.
    const int sx = Step(w, dstW), sy = Step(h, dstH);
    int Y = 0;
    for (int i = 0; i < dstH; ++i, Y += sy) {
        const uint8_t *row = src + static_cast<intptr_t>(ClampIndex(y + (Y >> 16), srcH - 1)) * srcRowBytes;
        uint8_t *d = dst + static_cast<intptr_t>(i) * dstRowBytes;
        int X = 0;
        for (int j = 0; j < dstW; ++j, X += sx, d += px)
            memcpy(d, row + ClampIndex(x + (X >> 16), srcW - 1) * px, static_cast<size_t>(px));
    }
}

// The 12-bit kernels: luma over every destination pixel, then each chroma
// plane with the luma steps applied to chroma positions.
template <Method M>
void RunYuv12(const uint8_t *srcY, int srcW, int srcH, int srcRowBytes, const uint8_t *srcU,
              int srcChromaRowBytes, const uint8_t *srcV, uint8_t *dstY, int dstW, int dstH,
              int dstRowBytes, uint8_t *dstU, int dstChromaRowBytes, uint8_t *dstV, int spanCut)
{
    if (dstW <= 0 || dstH <= 0)
        return;
    // spanCut is passed in by the callers: 1 for bilinear and 2 for both boxes.
    const int sx = Step(srcW - spanCut, dstW), sy = Step(srcH - spanCut, dstH);
    RunPlane<M>(srcY, srcW, srcH, srcRowBytes, 0, 0, sx, sy, dstY, dstW, dstH, dstRowBytes, 1, 1);
    // Chroma planes are half size in each direction, so a destination narrower or shorter than 2
    // gets luma only.
    const int cw = dstW / 2, ch = dstH / 2;
    if (cw < 1 || ch < 1)
        return;
    // The chroma planes reuse the luma steps: (srcW / 2) / (dstW / 2) is the same ratio as srcW /
    // dstW up to rounding, so sx walks the half-size planes in step.
    RunPlane<M>(srcU, srcW / 2, srcH / 2, srcChromaRowBytes, 0, 0, sx, sy, dstU, cw, ch,
                dstChromaRowBytes, 1, 1);
    RunPlane<M>(srcV, srcW / 2, srcH / 2, srcChromaRowBytes, 0, 0, sx, sy, dstV, cw, ch,
                dstChromaRowBytes, 1, 1);
}

// One component from its taps p[row][column].
template <Method M> int Value(const int p[4][4], int fx, int fy)
{
    int cw[4], rw[4];
    ColWeights<M>(fx, cw);
    RowWeights<M>(fy, rw);
    int sum = 0;
    for (int k = 0; k < Taps(M); ++k) {
        int across = 0;
        for (int m = 0; m < Taps(M); ++m)
            across += cw[m] * p[k][m];
        sum += rw[k] * across;
    }
    return sum >> Shift(M);
}

// UYVY: each destination pair takes two luma values at X and X + sx and its
// chroma at X / 2, all with the method's taps and weights.
template <Method M>
void RunUyvy(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y, int w, int h,
             uint8_t *dst, int dstW, int dstH, int dstRowBytes)
{
    // Output is made in pairs, so an odd dstW leaves its last pixel unwritten; srcW below 2 would
    // make lastChroma negative.
    const int pairs = dstW / 2;
    if (pairs < 1 || dstH <= 0 || srcW < 2 || srcH <= 0)
        return;
    // Rounding x down to an even pixel makes x / 2 the pair that holds it, so luma and chroma
    // start from the same pair.
    x &= ~1;
    const int lastLuma = srcW - 1, lastChroma = srcW / 2 - 1;
    const int sx = Step(w - SpanCut(M), dstW), sy = Step(h - SpanCut(M), dstH);
    int Y = 0;
    for (int i = 0; i < dstH; ++i, Y += sy) {
        const int r = Y >> 16, fy = (Y >> 8) & 255;
        const uint8_t *rows[4];
        for (int k = 0; k < Taps(M); ++k)
            rows[k] = src + static_cast<intptr_t>(ClampIndex(y + r + k, srcH - 1)) * srcRowBytes;
        uint8_t *d = dst + static_cast<intptr_t>(i) * dstRowBytes;
        int X = 0;
        for (int j = 0; j < pairs; ++j, d += 4) {
            int p[4][4];
            // Chroma: U at byte 0, V at byte 2 of the pair holding the sample.
            {
                // Chroma uses X halved: X >> 17 is the pair index and (X >> 9) & 255 the fraction
                // of X / 2. For example, X 0x30000 (pixel 3) gives pair 1, fraction 128. It is
                // read before the luma loop advances X.
                const int c = X >> 17, fx = (X >> 9) & 255;
                int cols[4];
                for (int m = 0; m < Taps(M); ++m)
                    cols[m] = ClampIndex(x / 2 + c + m, lastChroma) * 4;
                // b 0 reads U and b 2 reads V, both from the same pair offsets.
                for (int b = 0; b <= 2; b += 2) {
                    for (int k = 0; k < Taps(M); ++k)
                        for (int m = 0; m < Taps(M); ++m)
                            p[k][m] = rows[k][cols[m] + b];
                    d[b] = static_cast<uint8_t>(Value<M>(p, fx, fy));
                }
            }
            // Luma: sample n sits at byte (n / 2) * 4 + 1 + (n & 1) * 2.
            for (int half = 0; half < 2; ++half, X += sx) {
                const int c = X >> 16, fx = (X >> 8) & 255;
                int cols[4];
                for (int m = 0; m < Taps(M); ++m) {
                    const int n = ClampIndex(x + c + m, lastLuma);
                    // Example: n 5 is the second luma of pair 2, at byte 8 + 1 + 2 = 11.
                    cols[m] = (n >> 1) * 4 + 1 + (n & 1) * 2;
                }
                for (int k = 0; k < Taps(M); ++k)
                    for (int m = 0; m < Taps(M); ++m)
                        p[k][m] = rows[k][cols[m]];
                // Half 0 writes byte 1 and half 1 writes byte 3; after both halves, X has advanced
                // 2 * sx for the next pair.
                d[1 + half * 2] = static_cast<uint8_t>(Value<M>(p, fx, fy));
            }
        }
    }
}

// ---- fixed UYVY reducers ----

// One output pair per factor x factor block of pixels (factor source pairs
// wide) from rowCount of its rows, first at firstRow, rowStep apart: U, the
// first Y, V and the second Y are each the mean (sum >> shift) of their own
// samples; the first output pixel covers the first half of the pairs.
void ReduceUyvy(const uint8_t *src, int srcW, int srcH, int srcRowBytes, uint8_t *dst,
                int dstRowBytes, int factor, int firstRow, int rowStep, int rowCount)
{
    // Each output pair covers factor source pairs; for example, srcW 720 gives 180 pairs at factor
    // 2. Leftover columns and rows are dropped.
    const int outPairs = srcW / (2 * factor);
    const int outRows = srcH / factor;
    const int samples = factor * rowCount; // per component: 2, 4, 8 or 16
    // Luma also has factor * rowCount samples per output pixel (half of the factor pairs, two luma
    // each); for example, factor 4 with rowCount 2 gives 8 samples and shift 3. Any count other
    // than 2, 4 or 8 uses shift 4.
    const int shift = samples == 2 ? 1 : samples == 4 ? 2 : samples == 8 ? 3 : 4;
    for (int i = 0; i < outRows; ++i) {
        uint8_t *d = dst + static_cast<intptr_t>(i) * dstRowBytes;
        for (int q = 0; q < outPairs; ++q, d += 4) {
            int u = 0, v = 0, ya = 0, yb = 0;
            for (int rr = 0; rr < rowCount; ++rr) {
                // The rows read are firstRow, firstRow + rowStep, and so on within block i;
                // rowStep 2 with rowCount factor / 2 reads only the even (firstRow 0) or only the
                // odd (firstRow 1) rows.
                const uint8_t *s = src + static_cast<intptr_t>(i * factor + firstRow + rr * rowStep) * srcRowBytes +
                                   q * factor * 4;
                for (int k = 0; k < factor; ++k) {
                    u += s[k * 4];
                    v += s[k * 4 + 2];
                    (k < factor / 2 ? ya : yb) += s[k * 4 + 1] + s[k * 4 + 3];
                }
            }
            d[0] = static_cast<uint8_t>(u >> shift);
            d[1] = static_cast<uint8_t>(ya >> shift);
            d[2] = static_cast<uint8_t>(v >> shift);
            d[3] = static_cast<uint8_t>(yb >> shift);
        }
    }
}

// Nearest: from one row per block, the first pair's U, Y0, V and the first
// luma of the block's second half.
void PickUyvy(const uint8_t *src, int srcW, int srcH, int srcRowBytes, uint8_t *dst,
              int dstRowBytes, int factor, int row)
{
    const int outPairs = srcW / (2 * factor);
    const int outRows = srcH / factor;
    for (int i = 0; i < outRows; ++i) {
        const uint8_t *s = src + static_cast<intptr_t>(i * factor + row) * srcRowBytes;
        uint8_t *d = dst + static_cast<intptr_t>(i) * dstRowBytes;
        for (int q = 0; q < outPairs; ++q, s += factor * 4, d += 4) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            // s[factor * 2 + 1] is the first luma of pair factor / 2, where the block's second
            // half starts: byte 5 at factor 2, byte 9 at factor 4.
            d[3] = s[factor * 2 + 1];
        }
    }
}

// Each check ensures at least one output pair and one output row; for example, srcW 4 gives 4 / (2
// * 2) = 1 pair.
bool HalfFits(int srcW, int srcH) { return srcW >= 4 && srcH >= 2; }
bool QuarterFits(int srcW, int srcH) { return srcW >= 8 && srcH >= 4; }

// The 12-bit planes of a picture held in one buffer.
struct Planes {
    uint8_t *y, *u, *v;
    int chromaRowBytes;
};

Planes LocatePlanes(const uint8_t *base, int rowBytes, int height)
{
    uint8_t *y = const_cast<uint8_t *>(base);
    // The planes follow one another: luma takes rowBytes * height bytes, then U and V each take a
    // quarter of that with half-width rows. For example, rowBytes 640 and height 480 put U at
    // 307200 and V at 384000, with 320-byte chroma rows.
    uint8_t *u = y + static_cast<intptr_t>(rowBytes) * height;
    uint8_t *v = u + static_cast<intptr_t>(rowBytes) * height / 4;
    return {y, u, v, rowBytes / 2};
}

Method ChooseMethod(int w, int h, int dstW, int dstH, int flags)
{
    // Bit 0 of flags allows bilinear enlarging and bit 1 allows box reduction; with neither bit
    // set, every size uses nearest.
    if ((flags & 3) == 0)
        return Method::Nearest;
    if (dstW > w && dstH > h)
        return (flags & 1) ? Method::Bilinear : Method::Nearest;
    // Any size not enlarged in both directions needs bit 1: flags 1 with 640x480 to 320x240 gives
    // nearest.
    if (!(flags & 2))
        return Method::Nearest;
    // Box2 is used while the destination is over half the source in both directions, otherwise
    // Box3: 640x480 to 400x300 is Box2, and to 300x200 is Box3.
    return (dstW > w / 2 && dstH > h / 2) ? Method::Box2 : Method::Box3;
}

// 12-bit resampling between located planes; nearest uses the rectangle, the
// filters the whole source picture.
void ResizeYuv12Planes(const Planes &s, int srcW, int srcH, int srcRowBytes, int x, int y, int w,
                       int h, const Planes &d, int dstW, int dstH, int dstRowBytes, Method m)
{
    // Only nearest takes the x, y, w, h rectangle; the filtered kernels read the whole srcW by
    // srcH planes.
    switch (m) {
    case Method::Nearest:
        ResizeNearest_yuv12(s.y, srcW, srcH, srcRowBytes, s.u, s.chromaRowBytes, s.v, x, y, w, h, d.y,
                            dstW, dstH, dstRowBytes, d.u, d.chromaRowBytes, d.v);
        break;
    case Method::Bilinear:
        ResizeBiline_yuv12(s.y, srcW, srcH, srcRowBytes, s.u, s.chromaRowBytes, s.v, d.y, dstW, dstH,
                           dstRowBytes, d.u, d.chromaRowBytes, d.v);
        break;
    case Method::Box2:
        ResizeBicube_yuv12_2x(s.y, srcW, srcH, srcRowBytes, s.u, s.chromaRowBytes, s.v, d.y, dstW,
                              dstH, dstRowBytes, d.u, d.chromaRowBytes, d.v);
        break;
    case Method::Box3:
        ResizeBicube_yuv12_3x(s.y, srcW, srcH, srcRowBytes, s.u, s.chromaRowBytes, s.v, d.y, dstW,
                              dstH, dstRowBytes, d.u, d.chromaRowBytes, d.v);
        break;
    }
}

} // namespace

extern "C" {

// ---- nearest ----

void ResizeNearest_32(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y, int w,
                      int h, uint8_t *dst, int dstW, int dstH, int dstRowBytes)
{
    NearestPacked(src, srcW, srcH, srcRowBytes, x, y, w, h, dst, dstW, dstH, dstRowBytes, 4);
}

void ResizeNearest_24(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y, int w,
                      int h, uint8_t *dst, int dstW, int dstH, int dstRowBytes)
{
    NearestPacked(src, srcW, srcH, srcRowBytes, x, y, w, h, dst, dstW, dstH, dstRowBytes, 3);
}

void ResizeNearest_uyvy(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y,
                        int w, int h, uint8_t *dst, int dstW, int dstH, int dstRowBytes)
{
    RunUyvy<Method::Nearest>(src, srcW, srcH, srcRowBytes, x, y, w, h, dst, dstW, dstH, dstRowBytes);
}

void ResizeNearest_yuv12(const uint8_t *srcY, int srcW, int srcH, int srcRowBytes,
                         const uint8_t *srcU, int srcChromaRowBytes, const uint8_t *srcV, int x,
                         int y, int w, int h, uint8_t *dstY, int dstW, int dstH, int dstRowBytes,
                         uint8_t *dstU, int dstChromaRowBytes, uint8_t *dstV)
{
    // The work is done in 2x2 blocks, so a dstW or dstH below 2 gives nothing, and an odd last
    // column or row is left unwritten.
    if (dstW < 2 || dstH < 2 || srcW <= 0 || srcH <= 0)
        return;
    const int sx = Step(w, dstW), sy = Step(h, dstH);
    const int lastCol = srcW - 1, lastRow = srcH - 1;
    const int lastChromaCol = srcW / 2 - 1, lastChromaRow = srcH / 2 - 1;
    const int blocksW = dstW / 2, blocksH = dstH / 2;
    int Y2 = 0; // 2i' * sy
    for (int bi = 0; bi < blocksH; ++bi, Y2 += 2 * sy) {
        const int r = Y2 >> 16;
        // The block's second row is the source row below the first one.
        const uint8_t *s0 = srcY + static_cast<intptr_t>(ClampIndex(y + r, lastRow)) * srcRowBytes;
        const uint8_t *s1 = srcY + static_cast<intptr_t>(ClampIndex(y + r + 1, lastRow)) * srcRowBytes;
        uint8_t *d0 = dstY + static_cast<intptr_t>(2 * bi) * dstRowBytes;
        uint8_t *d1 = d0 + dstRowBytes;
        // Y2 is the block's first-row position, so its chroma row is y / 2 plus half of that
        // position (Y2 >> 17).
        const int cr = ClampIndex(y / 2 + (Y2 >> 17), lastChromaRow);
        const uint8_t *su = srcU + static_cast<intptr_t>(cr) * srcChromaRowBytes;
        const uint8_t *sv = srcV + static_cast<intptr_t>(cr) * srcChromaRowBytes;
        uint8_t *du = dstU + static_cast<intptr_t>(bi) * dstChromaRowBytes;
        uint8_t *dv = dstV + static_cast<intptr_t>(bi) * dstChromaRowBytes;
        int X2 = 0; // 2j' * sx
        for (int bj = 0; bj < blocksW; ++bj, X2 += 2 * sx) {
            const int c0 = ClampIndex(x + (X2 >> 16), lastCol);
            // The second column takes its own position X2 + sx, whereas the second row is simply
            // the source row directly below.
            const int c1 = ClampIndex(x + ((X2 + sx) >> 16), lastCol);
            d0[2 * bj] = s0[c0];
            d0[2 * bj + 1] = s0[c1];
            d1[2 * bj] = s1[c0];
            d1[2 * bj + 1] = s1[c1];
            // Each block takes one chroma sample, at half the first column's position.
            const int cc = ClampIndex(x / 2 + (X2 >> 17), lastChromaCol);
            du[bj] = su[cc];
            dv[bj] = sv[cc];
        }
    }
}

// ---- bilinear and box, generic ----

void ResizeBiline_32(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y, int w,
                     int h, uint8_t *dst, int dstW, int dstH, int dstRowBytes)
{
    RunPacked<Method::Bilinear>(src, srcW, srcH, srcRowBytes, x, y, w, h, dst, dstW, dstH, dstRowBytes, 4);
}

void ResizeBiline_24(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y, int w,
                     int h, uint8_t *dst, int dstW, int dstH, int dstRowBytes)
{
    RunPacked<Method::Bilinear>(src, srcW, srcH, srcRowBytes, x, y, w, h, dst, dstW, dstH, dstRowBytes, 3);
}

void ResizeBicube_32_2x(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y,
                        int w, int h, uint8_t *dst, int dstW, int dstH, int dstRowBytes)
{
    RunPacked<Method::Box2>(src, srcW, srcH, srcRowBytes, x, y, w, h, dst, dstW, dstH, dstRowBytes, 4);
}

void ResizeBicube_24_2x(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y,
                        int w, int h, uint8_t *dst, int dstW, int dstH, int dstRowBytes)
{
    RunPacked<Method::Box2>(src, srcW, srcH, srcRowBytes, x, y, w, h, dst, dstW, dstH, dstRowBytes, 3);
}

void ResizeBicube_32_3x(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y,
                        int w, int h, uint8_t *dst, int dstW, int dstH, int dstRowBytes)
{
    RunPacked<Method::Box3>(src, srcW, srcH, srcRowBytes, x, y, w, h, dst, dstW, dstH, dstRowBytes, 4);
}

void ResizeBicube_24_3x(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y,
                        int w, int h, uint8_t *dst, int dstW, int dstH, int dstRowBytes)
{
    RunPacked<Method::Box3>(src, srcW, srcH, srcRowBytes, x, y, w, h, dst, dstW, dstH, dstRowBytes, 3);
}

void ResizeBiline_uyvy(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y,
                       int w, int h, uint8_t *dst, int dstW, int dstH, int dstRowBytes)
{
    RunUyvy<Method::Bilinear>(src, srcW, srcH, srcRowBytes, x, y, w, h, dst, dstW, dstH, dstRowBytes);
}

void ResizeBicube_uyvy_2x(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y,
                          int w, int h, uint8_t *dst, int dstW, int dstH, int dstRowBytes)
{
    RunUyvy<Method::Box2>(src, srcW, srcH, srcRowBytes, x, y, w, h, dst, dstW, dstH, dstRowBytes);
}

void ResizeBicube_uyvy_3x(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y,
                          int w, int h, uint8_t *dst, int dstW, int dstH, int dstRowBytes)
{
    RunUyvy<Method::Box3>(src, srcW, srcH, srcRowBytes, x, y, w, h, dst, dstW, dstH, dstRowBytes);
}

void ResizeBiline_yuv12(const uint8_t *srcY, int srcW, int srcH, int srcRowBytes,
                        const uint8_t *srcU, int srcChromaRowBytes, const uint8_t *srcV,
                        uint8_t *dstY, int dstW, int dstH, int dstRowBytes, uint8_t *dstU,
                        int dstChromaRowBytes, uint8_t *dstV)
{
    RunYuv12<Method::Bilinear>(srcY, srcW, srcH, srcRowBytes, srcU, srcChromaRowBytes, srcV, dstY, dstW,
                       dstH, dstRowBytes, dstU, dstChromaRowBytes, dstV, 1);
}

void ResizeBicube_yuv12_2x(const uint8_t *srcY, int srcW, int srcH, int srcRowBytes,
                           const uint8_t *srcU, int srcChromaRowBytes, const uint8_t *srcV,
                           uint8_t *dstY, int dstW, int dstH, int dstRowBytes, uint8_t *dstU,
                           int dstChromaRowBytes, uint8_t *dstV)
{
    RunYuv12<Method::Box2>(srcY, srcW, srcH, srcRowBytes, srcU, srcChromaRowBytes, srcV, dstY, dstW, dstH,
                   dstRowBytes, dstU, dstChromaRowBytes, dstV, 2);
}

// Its steps come from w - 2 rather than w - 3, so the fourth tap reaches one
// sample past the picture at the far edges and takes the edge sample.
void ResizeBicube_yuv12_3x(const uint8_t *srcY, int srcW, int srcH, int srcRowBytes,
                           const uint8_t *srcU, int srcChromaRowBytes, const uint8_t *srcV,
                           uint8_t *dstY, int dstW, int dstH, int dstRowBytes, uint8_t *dstU,
                           int dstChromaRowBytes, uint8_t *dstV)
{
    RunYuv12<Method::Box3>(srcY, srcW, srcH, srcRowBytes, srcU, srcChromaRowBytes, srcV, dstY, dstW, dstH,
                   dstRowBytes, dstU, dstChromaRowBytes, dstV, 2);
}

// ---- height only ----

void ResizeHeightNearest(const uint8_t *src, int srcRows, int rowBytes, uint8_t *dst, int dstRows)
{
    if (srcRows <= 0 || dstRows <= 0 || rowBytes <= 0)
        return;
    const int step = Step(srcRows, dstRows);
    int pos = 0;
    // Each destination row is a copy of the source row at pos >> 16, and pos advances by the 16.16
    // step.
    for (int i = 0; i < dstRows; ++i, pos += step)
        memcpy(dst + static_cast<intptr_t>(i) * rowBytes,
               src + static_cast<intptr_t>(pos >> 16) * rowBytes, static_cast<size_t>(rowBytes));
}

void ResizeHeightLinear(const uint8_t *src, int srcRows, int rowBytes, uint8_t *dst, int dstRows)
{
    if (srcRows <= 0 || dstRows <= 0 || rowBytes <= 0)
        return;
    const int step = Step(srcRows, dstRows);
    int pos = 0;
    for (int i = 0; i < dstRows; ++i, pos += step) {
        const int r = pos >> 16;
        // Only the second row is clamped, so at the last source row that row blends with itself.
        const int r1 = r + 1 < srcRows - 1 ? r + 1 : srcRows - 1;
        // g is the 16-bit fraction; the weights 65535 - g and g total 65535, so a row of 255 with
        // g 0 gives (255 * 65535) >> 16 = 254.
        const uint32_t g = static_cast<uint32_t>(pos) & 65535u;
        const uint8_t *a = src + static_cast<intptr_t>(r) * rowBytes;
        const uint8_t *b = src + static_cast<intptr_t>(r1) * rowBytes;
        uint8_t *d = dst + static_cast<intptr_t>(i) * rowBytes;
        for (int k = 0; k < rowBytes; ++k)
            d[k] = static_cast<uint8_t>((a[k] * (65535u - g) + b[k] * g) >> 16);
    }
}

// ---- UYVY reducers, generic ----

void ResizeHalf_uyvy_nearest(const uint8_t *src, int srcW, int srcH, int srcRowBytes, uint8_t *dst,
                             int dstRowBytes)
{
    // This takes factor 2 from row 0 of each row pair; the _b forms take row 1, and the _pair
    // forms write both to separate destinations.
    if (HalfFits(srcW, srcH))
        PickUyvy(src, srcW, srcH, srcRowBytes, dst, dstRowBytes, 2, 0);
}

void ResizeHalf_uyvy_nearest_b(const uint8_t *src, int srcW, int srcH, int srcRowBytes,
                               uint8_t *dst, int dstRowBytes)
{
    if (HalfFits(srcW, srcH))
        PickUyvy(src, srcW, srcH, srcRowBytes, dst, dstRowBytes, 2, 1);
}

void ResizeHalf_uyvy_nearest_pair(const uint8_t *src, int srcW, int srcH, int srcRowBytes,
                                  uint8_t *dstTop, uint8_t *dstBottom, int dstRowBytes)
{
    if (!HalfFits(srcW, srcH))
        return;
    PickUyvy(src, srcW, srcH, srcRowBytes, dstTop, dstRowBytes, 2, 0);
    PickUyvy(src, srcW, srcH, srcRowBytes, dstBottom, dstRowBytes, 2, 1);
}

void ResizeHalf_uyvy_blend(const uint8_t *src, int srcW, int srcH, int srcRowBytes, uint8_t *dst,
                           int dstRowBytes)
{
    // Full blend uses both rows of each block (rowStep 1, rowCount 2), which gives 4 samples per
    // component and shift 2.
    if (HalfFits(srcW, srcH))
        ReduceUyvy(src, srcW, srcH, srcRowBytes, dst, dstRowBytes, 2, 0, 1, 2);
}

void ResizeHalf_uyvy_blend_t(const uint8_t *src, int srcW, int srcH, int srcRowBytes, uint8_t *dst,
                             int dstRowBytes)
{
    // _t averages row 0 of each row pair across two pairs (2 samples, shift 1), and _b does the
    // same with row 1.
    if (HalfFits(srcW, srcH))
        ReduceUyvy(src, srcW, srcH, srcRowBytes, dst, dstRowBytes, 2, 0, 2, 1);
}

void ResizeHalf_uyvy_blend_b(const uint8_t *src, int srcW, int srcH, int srcRowBytes, uint8_t *dst,
                             int dstRowBytes)
{
    if (HalfFits(srcW, srcH))
        ReduceUyvy(src, srcW, srcH, srcRowBytes, dst, dstRowBytes, 2, 1, 2, 1);
}

void ResizeHalf_uyvy_blend_pair(const uint8_t *src, int srcW, int srcH, int srcRowBytes,
                                uint8_t *dstTop, uint8_t *dstBottom, int dstRowBytes)
{
    if (!HalfFits(srcW, srcH))
        return;
    // The top destination is made from even rows and the bottom from odd rows, each a half-size
    // picture.
    ReduceUyvy(src, srcW, srcH, srcRowBytes, dstTop, dstRowBytes, 2, 0, 2, 1);
    ReduceUyvy(src, srcW, srcH, srcRowBytes, dstBottom, dstRowBytes, 2, 1, 2, 1);
}

void ResizeQuarter_uyvy_nearest(const uint8_t *src, int srcW, int srcH, int srcRowBytes,
                                uint8_t *dst, int dstRowBytes)
{
    if (QuarterFits(srcW, srcH))
        PickUyvy(src, srcW, srcH, srcRowBytes, dst, dstRowBytes, 4, 0);
}

void ResizeQuarter_uyvy_nearest_b(const uint8_t *src, int srcW, int srcH, int srcRowBytes,
                                  uint8_t *dst, int dstRowBytes)
{
    if (QuarterFits(srcW, srcH))
        PickUyvy(src, srcW, srcH, srcRowBytes, dst, dstRowBytes, 4, 1);
}

void ResizeQuarter_uyvy_nearest_pair(const uint8_t *src, int srcW, int srcH, int srcRowBytes,
                                     uint8_t *dstTop, uint8_t *dstBottom, int dstRowBytes)
{
    if (!QuarterFits(srcW, srcH))
        return;
    PickUyvy(src, srcW, srcH, srcRowBytes, dstTop, dstRowBytes, 4, 0);
    PickUyvy(src, srcW, srcH, srcRowBytes, dstBottom, dstRowBytes, 4, 1);
}

void ResizeQuarter_uyvy_blend(const uint8_t *src, int srcW, int srcH, int srcRowBytes,
                              uint8_t *dst, int dstRowBytes)
{
    // Quarter blend uses all 4 rows (16 samples, shift 4); the _t and _b forms take rows 0 and 2
    // or rows 1 and 3 (8 samples, shift 3).
    if (QuarterFits(srcW, srcH))
        ReduceUyvy(src, srcW, srcH, srcRowBytes, dst, dstRowBytes, 4, 0, 1, 4);
}

void ResizeQuarter_uyvy_blend_t(const uint8_t *src, int srcW, int srcH, int srcRowBytes,
                                uint8_t *dst, int dstRowBytes)
{
    if (QuarterFits(srcW, srcH))
        ReduceUyvy(src, srcW, srcH, srcRowBytes, dst, dstRowBytes, 4, 0, 2, 2);
}

void ResizeQuarter_uyvy_blend_b(const uint8_t *src, int srcW, int srcH, int srcRowBytes,
                                uint8_t *dst, int dstRowBytes)
{
    if (QuarterFits(srcW, srcH))
        ReduceUyvy(src, srcW, srcH, srcRowBytes, dst, dstRowBytes, 4, 1, 2, 2);
}

void ResizeQuarter_uyvy_blend_pair(const uint8_t *src, int srcW, int srcH, int srcRowBytes,
                                   uint8_t *dstTop, uint8_t *dstBottom, int dstRowBytes)
{
    if (!QuarterFits(srcW, srcH))
        return;
    ReduceUyvy(src, srcW, srcH, srcRowBytes, dstTop, dstRowBytes, 4, 0, 2, 2);
    ReduceUyvy(src, srcW, srcH, srcRowBytes, dstBottom, dstRowBytes, 4, 1, 2, 2);
}

// ---- entry points ----

void ImageResizeNearest(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y,
                        int w, int h, uint8_t *dst, int dstW, int dstH, int dstRowBytes,
                        int bitsPerPixel)
{
    // Only 12, 24 and 32 bits are handled; any other value leaves dst untouched.
    switch (bitsPerPixel) {
    case 24:
        ResizeNearest_24(src, srcW, srcH, srcRowBytes, x, y, w, h, dst, dstW, dstH, dstRowBytes);
        break;
    case 32:
        ResizeNearest_32(src, srcW, srcH, srcRowBytes, x, y, w, h, dst, dstW, dstH, dstRowBytes);
        break;
    case 12:
        // A 12-bit picture is three planes in one buffer, located from its row bytes and height.
        ResizeYuv12Planes(LocatePlanes(src, srcRowBytes, srcH), srcW, srcH, srcRowBytes, x, y, w, h,
                          LocatePlanes(dst, dstRowBytes, dstH), dstW, dstH, dstRowBytes,
                          Method::Nearest);
        break;
    default:
        break;
    }
}

void ImageResize(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y, int w,
                 int h, uint8_t *dst, int dstW, int dstH, int dstRowBytes, int bitsPerPixel,
                 int flags)
{
    const Method m = ChooseMethod(w, h, dstW, dstH, flags);
    // Nearest, whether chosen by the flags or by the sizes, goes through ImageResizeNearest, which
    // honours the x, y, w, h rectangle.
    if (m == Method::Nearest) {
        ImageResizeNearest(src, srcW, srcH, srcRowBytes, x, y, w, h, dst, dstW, dstH, dstRowBytes,
                           bitsPerPixel);
        return;
    }
    typedef void (*Kernel)(const uint8_t *, int, int, int, int, int, int, int, uint8_t *, int, int, int);
    Kernel k = nullptr;
    // 32-bit kernels use the SSE2 forms when SSE2Support is nonzero; 24-bit bilinear also checks
    // SSE2, while the 24-bit boxes check MMXSupport.
    if (bitsPerPixel == 32) {
        const bool sse2 = SSE2Support() != 0;
        switch (m) {
        case Method::Bilinear: k = sse2 ? ResizeBiline_32_sse2 : ResizeBiline_32; break;
        case Method::Box2: k = sse2 ? ResizeBicube_32_2x_sse2 : ResizeBicube_32_2x; break;
        case Method::Box3: k = sse2 ? ResizeBicube_32_3x_sse2 : ResizeBicube_32_3x; break;
        default: break;
        }
    } else if (bitsPerPixel == 24) {
        switch (m) {
        case Method::Bilinear: k = SSE2Support() ? ResizeBiline_24_sse2 : ResizeBiline_24; break;
        case Method::Box2: k = MMXSupport() ? ResizeBicube_24_2x_mmx : ResizeBicube_24_2x; break;
        case Method::Box3: k = MMXSupport() ? ResizeBicube_24_3x_mmx : ResizeBicube_24_3x; break;
        default: break;
        }
    } else if (bitsPerPixel == 12) {
        ResizeYuv12Planes(LocatePlanes(src, srcRowBytes, srcH), srcW, srcH, srcRowBytes, x, y, w, h,
                          LocatePlanes(dst, dstRowBytes, dstH), dstW, dstH, dstRowBytes, m);
        return;
    }
    // k stays null only for bit depths other than 12, 24 and 32, so nothing is written for them.
    if (k)
        k(src, srcW, srcH, srcRowBytes, x, y, w, h, dst, dstW, dstH, dstRowBytes);
}

void ImageResizeAspect(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y,
                       int w, int h, uint8_t *dst, int dstW, int dstH, int dstRowBytes,
                       int bitsPerPixel, double aspectNum, double aspectDen, int flags,
                       uint8_t red, uint8_t green, uint8_t blue)
{
    if (dstW <= 0 || dstH <= 0)
        return;
    // sx and sy are source pixels per destination pixel; the picture keeps aspect a when sx equals
    // sy * a, and eps lets near matches fill the whole destination.
    const double a = aspectNum / aspectDen;
    const double sx = static_cast<double>(w) / dstW;
    const double sy = static_cast<double>(h) / dstH;
    // The tolerance is 0.02f widened to double, which is not exactly 0.02.
    const double eps = static_cast<double>(0.02f);
    const int bytesPerPixel = bitsPerPixel / 8; // 1 for 12 bits: only offsets use it

    // Placement of the picture inside the destination: rows (or columns)
    // from 'start', 'size' of them.
    int start = 0, size = 0;
    bool rowsCut = false, colsCut = false;
    // When the horizontal squeeze is larger, the picture fills the width and takes d = a * h / sx
    // rows. Example: 1920x1080 into 640x480 with a 1 gives sx 3, sy 2.25, d 360, start 60.
    if (sx - eps > sy * a) {
        const double d = a * h / sx;
        if (d < dstH) { // also false for NaN
            size = d > 0 ? static_cast<int>(d) : 0;
            start = (dstH - size) / 2;
            rowsCut = true;
        }
    } else if (sy * a - eps > sx) {
        // In the opposite case the picture fills the height and takes d = w / sy / a columns:
        // 640x480 into 1920x1080 with a 1 gives d 1440, start 240.
        const double d = w / sy / a;
        if (d < dstW) {
            size = d > 0 ? static_cast<int>(d) : 0;
            start = (dstW - size) / 2;
            colsCut = true;
        }
    }

    int outW = dstW, outH = dstH;
    uint8_t *out = dst;
    if (rowsCut) {
        // The second bar starts on the picture's last row, which the picture
        // then overwrites.
        if (bitsPerPixel == 32) {
            DrawImageFillColorRect32(dst, dstW, dstH, dstW * 4, 0, 0, dstW, start, red, green, blue, 255);
            // With start 60 and size 360 on 480 rows, the bars cover rows 0 to 59 and rows 419 to
            // 479 (61 rows).
            DrawImageFillColorRect32(dst, dstW, dstH, dstW * 4, 0, start + size - 1, dstW,
                                     dstH - (start + size - 1), red, green, blue, 255);
        } else if (bitsPerPixel == 24) {
            DrawImageFillColorRect24(dst, dstW, dstH, dstW * 3, 0, 0, dstW, start, red, green, blue);
            DrawImageFillColorRect24(dst, dstW, dstH, dstW * 3, 0, start + size - 1, dstW,
                                     dstH - (start + size - 1), red, green, blue);
        }
        // Here, as in the bar fills, a row is measured as dstW * bitsPerPixel / 8 bytes rather
        // than dstRowBytes.
        out = dst + static_cast<intptr_t>(start) * (dstW * bitsPerPixel / 8);
        outH = size;
    } else if (colsCut) {
        if (bitsPerPixel == 32) {
            DrawImageFillColorRect32(dst, dstW, dstH, dstW * 4, 0, 0, start, dstH, red, green, blue, 255);
            DrawImageFillColorRect32(dst, dstW, dstH, dstW * 4, start + size - 1, 0,
                                     dstW - (start + size - 1), dstH, red, green, blue, 255);
        } else if (bitsPerPixel == 24) {
            DrawImageFillColorRect24(dst, dstW, dstH, dstW * 3, 0, 0, start, dstH, red, green, blue);
            DrawImageFillColorRect24(dst, dstW, dstH, dstW * 3, start + size - 1, 0,
                                     dstW - (start + size - 1), dstH, red, green, blue);
        }
        out = dst + static_cast<intptr_t>(start) * bytesPerPixel;
        outW = size;
    }
    // A picture of zero size stops here, after the bars have been drawn.
    if (outW <= 0 || outH <= 0)
        return;

    if (bitsPerPixel == 12 && (rowsCut || colsCut)) {
        // Planar pictures get no bars; the picture goes to the same place in
        // each plane (an even offset, so chroma lines up with luma).
        const Planes whole = LocatePlanes(dst, dstRowBytes, dstH);
        // Rounding start down to even keeps the chroma offset even / 2 on the sample that matches
        // the luma row or column; for example, start 61 becomes 60, giving chroma 30.
        const int even = start & ~1;
        Planes part = whole;
        if (rowsCut) {
            part.y += static_cast<intptr_t>(even) * dstRowBytes;
            part.u += static_cast<intptr_t>(even / 2) * whole.chromaRowBytes;
            part.v += static_cast<intptr_t>(even / 2) * whole.chromaRowBytes;
        } else {
            part.y += even;
            part.u += even / 2;
            part.v += even / 2;
        }
        ResizeYuv12Planes(LocatePlanes(src, srcRowBytes, srcH), srcW, srcH, srcRowBytes, x, y, w, h,
                          part, outW, outH, dstRowBytes, ChooseMethod(w, h, outW, outH, flags));
        return;
    }
    // Packed pictures, and 12-bit pictures with no cut, are resized into the placed rectangle
    // using the full dstRowBytes.
    ImageResize(src, srcW, srcH, srcRowBytes, x, y, w, h, out, outW, outH, dstRowBytes,
                bitsPerPixel, flags);
}

} // extern "C"
