// SSE2 resize kernels, and the kernels that keep the arithmetic of the old
// MMX code (computed here with SSE2). Each register holds the components of
// two destination pixels in eight 16-bit lanes: pixel j in lanes 0-3, pixel
// j + 1 in lanes 4-7. Every product stays below 65536, so 16-bit lanes hold
// the formulas exactly. Loads and stores are unaligned and never reach past
// the pixels they are given.
#include "ImageProcessing/Resize.h"

#include "ImageProcessing/CpuFeatures.h"
#include "ImageProcessing/ResizeInternal.h"

#include <emmintrin.h>
#include <stdint.h>
#include <string.h>

using resize_detail::AcrossAvx2;
using resize_detail::AcrossGroups;
using resize_detail::AcrossGroupsAvx2;
using resize_detail::ClampIndex;
using resize_detail::ColumnBilinearAvx2;
using resize_detail::ColumnBox2Avx2;
using resize_detail::kStripPixels;
using resize_detail::MakeAcrossGroups;
using resize_detail::StepUnsigned;

namespace {

inline __m128i Mul(__m128i a, __m128i b) { return _mm_mullo_epi16(a, b); }
inline __m128i Add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
template <int N> inline __m128i Shr(__m128i a) { return _mm_srli_epi16(a, N); }
inline __m128i Ravg(__m128i a, __m128i b) { return _mm_avg_epu16(a, b); }

// Weights of one row of destination pixels (fy) and of the current pair (fx).
struct Weights {
    __m128i fx, fxInv; // f and 255 - f per pixel
    __m128i fy, fyInv;
};

enum class Simd { Bilinear, Box2, Box3, Box2Mmx, Box3Mmx };

constexpr int Taps(Simd k) { return k == Simd::Bilinear ? 2 : (k == Simd::Box2 || k == Simd::Box2Mmx) ? 3 : 4; }

// One kernel's formula on the taps p[row][column] of two pixels.
template <Simd S> inline __m128i Apply(const __m128i p[4][4], const Weights &w)
{
    if constexpr (S == Simd::Bilinear) {
        // Two passes with weights 255 - f and f.
        const __m128i m0 = Shr<8>(Add(Mul(p[0][0], w.fyInv), Mul(p[1][0], w.fy)));
        const __m128i m1 = Shr<8>(Add(Mul(p[0][1], w.fyInv), Mul(p[1][1], w.fy)));
        return Shr<8>(Add(Mul(m0, w.fxInv), Mul(m1, w.fx)));
    } else if constexpr (S == Simd::Box2) {
        // Pair means across, the outer rows weighted by the fraction.
        __m128i a[3], b[3];
        for (int k = 0; k < 3; ++k) {
            a[k] = Shr<1>(Add(p[k][0], p[k][1]));
            b[k] = Shr<1>(Add(p[k][1], p[k][2]));
        }
        const __m128i A = Shr<1>(Add(Add(Shr<8>(Mul(a[0], w.fyInv)), a[1]), Shr<8>(Mul(a[2], w.fy))));
        const __m128i B = Shr<1>(Add(Add(Shr<8>(Mul(b[0], w.fyInv)), b[1]), Shr<8>(Mul(b[2], w.fy))));
        return Shr<8>(Add(Mul(A, w.fxInv), Mul(B, w.fx)));
    } else if constexpr (S == Simd::Box3) {
        // The inner rows averaged and the outer ones weighted by the
        // fraction; across, a 1-2-1 smoothing moved by the fraction.
        __m128i v[4];
        for (int m = 0; m < 4; ++m)
            v[m] = Add(Add(Shr<8>(Mul(p[0][m], w.fyInv)), Ravg(p[1][m], p[2][m])), Shr<8>(Mul(p[3][m], w.fy)));
        const __m128i L = Shr<1>(Ravg(Ravg(v[0], v[2]), v[1]));
        const __m128i R = Shr<1>(Ravg(Ravg(v[3], v[1]), v[2]));
        return Shr<8>(Add(Mul(L, w.fxInv), Mul(R, w.fx)));
    } else if constexpr (S == Simd::Box2Mmx) {
        // The old MMX 2x box: outer columns blended by the fraction, then
        // averaged with the middle one; the same down the rows.
        __m128i hk[3];
        for (int k = 0; k < 3; ++k)
            hk[k] = Shr<1>(Add(Shr<8>(Add(Mul(p[k][0], w.fxInv), Mul(p[k][2], w.fx))), p[k][1]));
        return Shr<1>(Add(Shr<8>(Add(Mul(hk[0], w.fyInv), Mul(hk[2], w.fy))), hk[1]));
    } else {
        // The old MMX 3x box: 6-bit outer row weights and a final scale of
        // 28 / 256, so white comes out 249.
        __m128i hk[4];
        for (int k = 0; k < 4; ++k)
            hk[k] = Add(Add(Shr<8>(Add(Mul(p[k][0], w.fxInv), Mul(p[k][3], w.fx))), p[k][1]), p[k][2]);
        const __m128i q0 = Shr<2>(w.fyInv), q3 = Shr<2>(w.fy);
        const __m128i t = Add(Add(Add(Shr<6>(Mul(hk[0], q0)), hk[1]), hk[2]), Shr<6>(Mul(hk[3], q3)));
        return Shr<8>(Mul(t, _mm_set1_epi16(28)));
    }
}

template <int PX> inline uint32_t LoadPixel(const uint8_t *p)
{
    uint32_t v = 0;
    memcpy(&v, p, PX); // little-endian: byte 0 in the low bits
    return v;
}

template <int PX> inline void StorePixel(uint8_t *p, uint32_t v) { memcpy(p, &v, PX); }

// Taps of two pixels widened to 16-bit lanes.
inline __m128i Pair(uint32_t a, uint32_t b)
{
    const __m128i v = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(a)),
                                         _mm_cvtsi32_si128(static_cast<int>(b)));
    return _mm_unpacklo_epi8(v, _mm_setzero_si128());
}

template <int PX, Simd S>
void Run(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y, int w, int h,
         uint8_t *dst, int dstW, int dstH, int dstRowBytes, int spanCut)
{
    if (dstW <= 0 || dstH <= 0 || srcW <= 0 || srcH <= 0)
        return;
    constexpr int T = Taps(S);
    const int sx = StepUnsigned(w - spanCut, dstW), sy = StepUnsigned(h - spanCut, dstH);
    Weights wt;
    // Positions wrap as 32-bit registers do; only the steps of a rectangle
    // narrower than the kernel are large enough for that.
    uint32_t posY = 0;
    for (int i = 0; i < dstH; ++i, posY += static_cast<uint32_t>(sy)) {
        const int Y = static_cast<int32_t>(posY);
        const int r = Y >> 16, fy = (Y >> 8) & 255;
        wt.fy = _mm_set1_epi16(static_cast<short>(fy));
        wt.fyInv = _mm_set1_epi16(static_cast<short>(255 - fy));
        const uint8_t *rows[4];
        for (int k = 0; k < T; ++k)
            rows[k] = src + static_cast<intptr_t>(ClampIndex(y + r + k, srcH - 1)) * srcRowBytes;
        uint8_t *d = dst + static_cast<intptr_t>(i) * dstRowBytes;
        uint32_t posX = 0;
        for (int j = 0; j < dstW; j += 2, posX += 2u * static_cast<uint32_t>(sx), d += 2 * PX) {
            const bool both = j + 1 < dstW;
            const int X = static_cast<int32_t>(posX);
            const int X1 = both ? static_cast<int32_t>(posX + static_cast<uint32_t>(sx)) : X;
            const int c0 = X >> 16, c1 = X1 >> 16;
            const int f0 = (X >> 8) & 255, f1 = (X1 >> 8) & 255;
            wt.fx = _mm_set_epi16(static_cast<short>(f1), static_cast<short>(f1), static_cast<short>(f1),
                                  static_cast<short>(f1), static_cast<short>(f0), static_cast<short>(f0),
                                  static_cast<short>(f0), static_cast<short>(f0));
            wt.fxInv = _mm_sub_epi16(_mm_set1_epi16(255), wt.fx);
            int cols0[4], cols1[4];
            for (int m = 0; m < T; ++m) {
                cols0[m] = ClampIndex(x + c0 + m, srcW - 1) * PX;
                cols1[m] = ClampIndex(x + c1 + m, srcW - 1) * PX;
            }
            __m128i p[4][4];
            for (int k = 0; k < T; ++k)
                for (int m = 0; m < T; ++m)
                    p[k][m] = Pair(LoadPixel<PX>(rows[k] + cols0[m]), LoadPixel<PX>(rows[k] + cols1[m]));
            const __m128i res = _mm_packus_epi16(Apply<S>(p, wt), _mm_setzero_si128());
            if (PX == 4 && both) {
                _mm_storel_epi64(reinterpret_cast<__m128i *>(d), res);
            } else {
                StorePixel<PX>(d, static_cast<uint32_t>(_mm_cvtsi128_si32(res)));
                if (both)
                    StorePixel<PX>(d + PX, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(res, 4))));
            }
        }
    }
}

// ---- 32-bit kernels by rows ----
// The bilinear and box formulas above work down the rows first for each tap
// column (the 2x box's pair means are the same for a column whichever
// destination pixel uses them), and across only at the end, from two values
// per pixel. So for a destination row we form one row U of those per-column
// values over the source span the row reads, sixteen bytes at a time, then
// blend U[c] and U[c + 1] with the horizontal fraction. Same formula, same
// 16-bit lanes: the bytes are those of Run, at a fraction of the loads.
// U lives on the stack, so the destination is done in strips whose source
// span fits it.

inline int Ravg8(int a, int b) { return (a + b + 1) >> 1; }

inline __m128i Lo16(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline __m128i Hi16(__m128i v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
inline __m128i Load(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline void Store(uint8_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

// (a + b) >> 1 per byte, truncated like the kernels' pair means.
inline __m128i MeanDown(__m128i a, __m128i b)
{
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// One component of U at byte offset o (pixel o / 4), the vertical half of
// the kernel's formula. Box3 gives its per-column sum V here (up to 509).
template <Simd S> inline int ColumnValue(const uint8_t *const rows[4], int o, int fy)
{
    const int iy = 255 - fy;
    if constexpr (S == Simd::Bilinear) {
        return (rows[0][o] * iy + rows[1][o] * fy) >> 8;
    } else if constexpr (S == Simd::Box2) {
        int a[3];
        for (int k = 0; k < 3; ++k)
            a[k] = (rows[k][o] + rows[k][o + 4]) >> 1;
        return (((a[0] * iy) >> 8) + a[1] + ((a[2] * fy) >> 8)) >> 1;
    } else {
        return ((rows[0][o] * iy) >> 8) + Ravg8(rows[1][o], rows[2][o]) + ((rows[3][o] * fy) >> 8);
    }
}

// U[0 .. n) of one strip; rows point at the strip's first source pixel.
// Reads pixels 0 .. n + taps - 3 of each row. With wide, AVX2 does the bulk
// of the bilinear and 2x box rows.
template <Simd S> void ColumnPass(const uint8_t *const rows[4], int fy, int n, uint8_t *U, bool wide)
{
    const __m128i wy = _mm_set1_epi16(static_cast<short>(fy));
    const __m128i wyInv = _mm_set1_epi16(static_cast<short>(255 - fy));
    const int bytes = n * 4;
    if constexpr (S == Simd::Bilinear) {
        int o = wide ? ColumnBilinearAvx2(rows, fy, bytes, U) : 0;
        for (; o + 16 <= bytes; o += 16) {
            const __m128i a = Load(rows[0] + o), b = Load(rows[1] + o);
            const __m128i lo = Shr<8>(Add(Mul(Lo16(a), wyInv), Mul(Lo16(b), wy)));
            const __m128i hi = Shr<8>(Add(Mul(Hi16(a), wyInv), Mul(Hi16(b), wy)));
            Store(U + o, _mm_packus_epi16(lo, hi));
        }
        for (; o < bytes; ++o)
            U[o] = static_cast<uint8_t>(ColumnValue<S>(rows, o, fy));
    } else if constexpr (S == Simd::Box2) {
        int o = wide ? ColumnBox2Avx2(rows, fy, bytes, U) : 0;
        for (; o + 16 <= bytes; o += 16) {
            const __m128i a0 = MeanDown(Load(rows[0] + o), Load(rows[0] + o + 4));
            const __m128i a1 = MeanDown(Load(rows[1] + o), Load(rows[1] + o + 4));
            const __m128i a2 = MeanDown(Load(rows[2] + o), Load(rows[2] + o + 4));
            const __m128i lo =
                Shr<1>(Add(Add(Shr<8>(Mul(Lo16(a0), wyInv)), Lo16(a1)), Shr<8>(Mul(Lo16(a2), wy))));
            const __m128i hi =
                Shr<1>(Add(Add(Shr<8>(Mul(Hi16(a0), wyInv)), Hi16(a1)), Shr<8>(Mul(Hi16(a2), wy))));
            Store(U + o, _mm_packus_epi16(lo, hi));
        }
        for (; o < bytes; ++o)
            U[o] = static_cast<uint8_t>(ColumnValue<S>(rows, o, fy));
    } else {
        (void)wide;
        // V over n + 2 pixels in 16-bit lanes, then across: the 1-2-1
        // smoothing of V[c], V[c + 1], V[c + 2] (at most 254).
        uint16_t V[(kStripPixels + 2) * 4];
        const int vBytes = bytes + 8;
        int o = 0;
        for (; o + 16 <= vBytes; o += 16) {
            const __m128i p0 = Load(rows[0] + o), p3 = Load(rows[3] + o);
            const __m128i m = _mm_avg_epu8(Load(rows[1] + o), Load(rows[2] + o));
            const __m128i lo = Add(Add(Shr<8>(Mul(Lo16(p0), wyInv)), Lo16(m)), Shr<8>(Mul(Lo16(p3), wy)));
            const __m128i hi = Add(Add(Shr<8>(Mul(Hi16(p0), wyInv)), Hi16(m)), Shr<8>(Mul(Hi16(p3), wy)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(V + o), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(V + o + 8), hi);
        }
        for (; o < vBytes; ++o)
            V[o] = static_cast<uint16_t>(ColumnValue<S>(rows, o, fy));
        auto at = [&](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(V + i)); };
        o = 0;
        for (; o + 16 <= bytes; o += 16) {
            const __m128i lo = Shr<1>(Ravg(Ravg(at(o), at(o + 8)), at(o + 4)));
            const __m128i hi = Shr<1>(Ravg(Ravg(at(o + 8), at(o + 16)), at(o + 12)));
            Store(U + o, _mm_packus_epi16(lo, hi));
        }
        for (; o < bytes; ++o)
            U[o] = static_cast<uint8_t>(Ravg8(Ravg8(V[o], V[o + 8]), V[o + 4]) >> 1);
    }
}

// Where and how a strip's destination pixels read U: the byte offset of
// U[c] and the weights 255 - f (bytes 0-3) and f (bytes 4-7). The same for
// every row, so made once per strip.
struct Across {
    int32_t offset[kStripPixels];
    alignas(16) uint8_t weight[kStripPixels * 8];
};

// Destination pixels j0 .. j1 - 1 (n of them) from source column cs on.
inline void MakeAcross(uint32_t sx, int j0, int n, int cs, Across &a)
{
    uint32_t pos = static_cast<uint32_t>(j0) * sx;
    for (int j = 0; j < n; ++j, pos += sx) {
        const uint8_t f = static_cast<uint8_t>((pos >> 8) & 255), g = static_cast<uint8_t>(255 - f);
        a.offset[j] = (static_cast<int>(pos >> 16) - cs) * 4;
        const uint8_t w[8] = {g, g, g, g, f, f, f, f};
        memcpy(a.weight + j * 8, w, 8);
    }
}

// n destination pixels of one row: (U[c] * (255 - f) + U[c + 1] * f) >> 8
// per component. With groups (AVX2), its groups first.
inline void AcrossPass(const uint8_t *U, const Across &a, const AcrossGroups *groups, int n, uint8_t *d)
{
    int j = 0;
    if (groups) {
        j = AcrossGroupsAvx2(U, *groups, d);
        j += AcrossAvx2(U, a.offset + j, a.weight + j * 8, n - j, d + 4 * j);
        d += 4 * j;
    }
    for (; j + 2 <= n; j += 2, d += 8) {
        const __m128i taps = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(U + a.offset[j])),
                                                _mm_loadl_epi64(reinterpret_cast<const __m128i *>(U + a.offset[j + 1])));
        const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i *>(a.weight + j * 8));
        const __m128i m0 = Mul(Lo16(taps), Lo16(w)), m1 = Mul(Hi16(taps), Hi16(w));
        const __m128i sum = Shr<8>(Add(_mm_unpacklo_epi64(m0, m1), _mm_unpackhi_epi64(m0, m1)));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d), _mm_packus_epi16(sum, sum));
    }
    if (j < n) {
        const uint8_t *u = U + a.offset[j], *w = a.weight + j * 8;
        for (int b = 0; b < 4; ++b)
            d[b] = static_cast<uint8_t>((u[b] * w[b] + u[b + 4] * w[b + 4]) >> 8);
    }
}

// Run<4, S> by rows. False, with nothing written, when a position would wrap
// or a tap column would meet the edge rule; Run handles those.
template <Simd S>
bool RunRows32(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y, int w, int h,
               uint8_t *dst, int dstW, int dstH, int dstRowBytes, int spanCut)
{
    constexpr int T = Taps(S);
    if (dstW <= 0 || dstH <= 0 || srcW <= 0 || srcH <= 0 || x < 0)
        return false;
    const int sx = StepUnsigned(w - spanCut, dstW), sy = StepUnsigned(h - spanCut, dstH);
    const int64_t lastX = static_cast<int64_t>(dstW - 1) * sx;
    if (sx < 0 || lastX > INT32_MAX || x + (lastX >> 16) + T - 1 > srcW - 1)
        return false;
    // Destination pixels per strip: at most the tables' size, and their
    // source span below U's.
    int64_t perStrip = (static_cast<int64_t>(kStripPixels - T - 2) << 16) / (sx > 0 ? sx : 1) + 1;
    perStrip = perStrip < kStripPixels ? perStrip : kStripPixels;
    const int strip = perStrip < dstW ? static_cast<int>(perStrip) : dstW;
    Across across;
    AcrossGroups groups;
    alignas(16) uint8_t U[kStripPixels * 4];
    const bool wide = AVX2Support() != 0;
    for (int j0 = 0; j0 < dstW; j0 += strip) {
        const int n = j0 + strip < dstW ? strip : dstW - j0;
        const int cs = static_cast<int>((static_cast<uint32_t>(j0) * static_cast<uint32_t>(sx)) >> 16);
        const int ce = static_cast<int>((static_cast<uint32_t>(j0 + n - 1) * static_cast<uint32_t>(sx)) >> 16);
        MakeAcross(static_cast<uint32_t>(sx), j0, n, cs, across);
        if (wide)
            MakeAcrossGroups(across.offset, across.weight, n, ce - cs + 2, groups);
        uint32_t posY = 0;
        for (int i = 0; i < dstH; ++i, posY += static_cast<uint32_t>(sy)) {
            const int Y = static_cast<int32_t>(posY);
            const int r = Y >> 16;
            const uint8_t *rows[4];
            for (int k = 0; k < T; ++k)
                rows[k] = src + static_cast<intptr_t>(ClampIndex(y + r + k, srcH - 1)) * srcRowBytes +
                          static_cast<intptr_t>(x + cs) * 4;
            ColumnPass<S>(rows, (Y >> 8) & 255, ce - cs + 2, U, wide);
            AcrossPass(U, across, wide ? &groups : nullptr, n,
                       dst + static_cast<intptr_t>(i) * dstRowBytes + static_cast<intptr_t>(j0) * 4);
        }
    }
    return true;
}

// ---- UYVY reducers ----


// From 16 bytes v (four pairs, two output pairs' worth) of a row already
// averaged vertically, the two output pairs U, Y, V, Y in the low 8 bytes.
inline __m128i HalfAcross(__m128i v)
{
    const __m128i s4 = _mm_avg_epu8(v, _mm_srli_si128(v, 4)); // U at 0, V at 2
    const __m128i s2 = _mm_avg_epu8(v, _mm_srli_si128(v, 2)); // first Y at 1, second at 5
    const __m128i mUV = _mm_set_epi8(0, 0, 0, 0, 0, -1, 0, -1, 0, 0, 0, 0, 0, -1, 0, -1);
    const __m128i mY1 = _mm_set_epi8(0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, -1, 0);
    const __m128i mY2 = _mm_set_epi8(0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0);
    const __m128i out = _mm_or_si128(_mm_or_si128(_mm_and_si128(s4, mUV), _mm_and_si128(s2, mY1)),
                                     _mm_and_si128(_mm_srli_si128(s2, 2), mY2));
    return _mm_shuffle_epi32(out, _MM_SHUFFLE(3, 1, 2, 0));
}

// The scalar tail with the same rounding cascade: one output pair from the 8
// bytes at s0 (and s1, when given, averaged in first).
inline void HalfPairScalar(const uint8_t *s0, const uint8_t *s1, uint8_t *d)
{
    int v[8];
    for (int b = 0; b < 8; ++b)
        v[b] = s1 ? Ravg8(s0[b], s1[b]) : s0[b];
    d[0] = static_cast<uint8_t>(Ravg8(v[0], v[4]));
    d[1] = static_cast<uint8_t>(Ravg8(v[1], v[3]));
    d[2] = static_cast<uint8_t>(Ravg8(v[2], v[6]));
    d[3] = static_cast<uint8_t>(Ravg8(v[5], v[7]));
}

// Half size from rows (first + 2i) and, when both is set, the row below.
void HalfSse2(const uint8_t *src, int srcW, int srcH, int srcRowBytes, uint8_t *dst,
              int dstRowBytes, int first, bool both)
{
    if (srcW < 4 || srcH < 2)
        return;
    const int outPairs = srcW / 4, outRows = srcH / 2;
    for (int i = 0; i < outRows; ++i) {
        const uint8_t *s0 = src + static_cast<intptr_t>(2 * i + first) * srcRowBytes;
        const uint8_t *s1 = both ? s0 + srcRowBytes : nullptr;
        uint8_t *d = dst + static_cast<intptr_t>(i) * dstRowBytes;
        int q = 0;
        for (; q + 2 <= outPairs; q += 2) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s0 + q * 8));
            if (s1)
                v = _mm_avg_epu8(v, _mm_loadu_si128(reinterpret_cast<const __m128i *>(s1 + q * 8)));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(d + q * 4), HalfAcross(v));
        }
        for (; q < outPairs; ++q)
            HalfPairScalar(s0 + q * 8, s1 ? s1 + q * 8 : nullptr, d + q * 4);
    }
}

} // namespace

extern "C" {

void ResizeBiline_32_sse2(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y,
                          int w, int h, uint8_t *dst, int dstW, int dstH, int dstRowBytes)
{
    if (!RunRows32<Simd::Bilinear>(src, srcW, srcH, srcRowBytes, x, y, w, h, dst, dstW, dstH, dstRowBytes, 1))
        Run<4, Simd::Bilinear>(src, srcW, srcH, srcRowBytes, x, y, w, h, dst, dstW, dstH, dstRowBytes, 1);
}

void ResizeBiline_24_sse2(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y,
                          int w, int h, uint8_t *dst, int dstW, int dstH, int dstRowBytes)
{
    Run<3, Simd::Bilinear>(src, srcW, srcH, srcRowBytes, x, y, w, h, dst, dstW, dstH, dstRowBytes, 1);
}

void ResizeBicube_32_2x_sse2(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y,
                             int w, int h, uint8_t *dst, int dstW, int dstH, int dstRowBytes)
{
    if (!RunRows32<Simd::Box2>(src, srcW, srcH, srcRowBytes, x, y, w, h, dst, dstW, dstH, dstRowBytes, 2))
        Run<4, Simd::Box2>(src, srcW, srcH, srcRowBytes, x, y, w, h, dst, dstW, dstH, dstRowBytes, 2);
}

void ResizeBicube_32_3x_sse2(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y,
                             int w, int h, uint8_t *dst, int dstW, int dstH, int dstRowBytes)
{
    if (!RunRows32<Simd::Box3>(src, srcW, srcH, srcRowBytes, x, y, w, h, dst, dstW, dstH, dstRowBytes, 3))
        Run<4, Simd::Box3>(src, srcW, srcH, srcRowBytes, x, y, w, h, dst, dstW, dstH, dstRowBytes, 3);
}

void ResizeBicube_32_2x_mmx(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y,
                            int w, int h, uint8_t *dst, int dstW, int dstH, int dstRowBytes)
{
    Run<4, Simd::Box2Mmx>(src, srcW, srcH, srcRowBytes, x, y, w, h, dst, dstW, dstH, dstRowBytes, 2);
}

void ResizeBicube_24_2x_mmx(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y,
                            int w, int h, uint8_t *dst, int dstW, int dstH, int dstRowBytes)
{
    Run<3, Simd::Box2Mmx>(src, srcW, srcH, srcRowBytes, x, y, w, h, dst, dstW, dstH, dstRowBytes, 2);
}

// The MMX 3x forms make their steps from w - 2 and h - 2, so the fourth tap
// meets the edge rule at the right and bottom of the picture.
void ResizeBicube_32_3x_mmx(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y,
                            int w, int h, uint8_t *dst, int dstW, int dstH, int dstRowBytes)
{
    Run<4, Simd::Box3Mmx>(src, srcW, srcH, srcRowBytes, x, y, w, h, dst, dstW, dstH, dstRowBytes, 2);
}

void ResizeBicube_24_3x_mmx(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y,
                            int w, int h, uint8_t *dst, int dstW, int dstH, int dstRowBytes)
{
    Run<3, Simd::Box3Mmx>(src, srcW, srcH, srcRowBytes, x, y, w, h, dst, dstW, dstH, dstRowBytes, 2);
}

void ResizeHeightLinear_sse2(const uint8_t *src, int srcRows, int rowBytes, uint8_t *dst,
                             int dstRows)
{
    if (srcRows <= 0 || dstRows <= 0 || rowBytes <= 0)
        return;
    const int step = StepUnsigned(srcRows, dstRows);
    const __m128i zero = _mm_setzero_si128();
    int pos = 0;
    for (int i = 0; i < dstRows; ++i, pos += step) {
        const int r = pos >> 16;
        const int r1 = r + 1 < srcRows - 1 ? r + 1 : srcRows - 1;
        const int g = (pos & 65535) >> 10;
        const uint8_t *a = src + static_cast<intptr_t>(r) * rowBytes;
        const uint8_t *b = src + static_cast<intptr_t>(r1) * rowBytes;
        uint8_t *d = dst + static_cast<intptr_t>(i) * rowBytes;
        const __m128i wa = _mm_set1_epi16(static_cast<short>(63 - g));
        const __m128i wb = _mm_set1_epi16(static_cast<short>(g));
        int k = 0;
        for (; k + 16 <= rowBytes; k += 16) {
            const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + k));
            const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + k));
            const __m128i lo = Shr<6>(Add(Mul(_mm_unpacklo_epi8(va, zero), wa), Mul(_mm_unpacklo_epi8(vb, zero), wb)));
            const __m128i hi = Shr<6>(Add(Mul(_mm_unpackhi_epi8(va, zero), wa), Mul(_mm_unpackhi_epi8(vb, zero), wb)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + k), _mm_packus_epi16(lo, hi));
        }
        for (; k < rowBytes; ++k)
            d[k] = static_cast<uint8_t>((a[k] * (63 - g) + b[k] * g) >> 6);
    }
}

void ResizeHalf_uyvy_blend_sse2(const uint8_t *src, int srcW, int srcH, int srcRowBytes,
                                uint8_t *dst, int dstRowBytes)
{
    HalfSse2(src, srcW, srcH, srcRowBytes, dst, dstRowBytes, 0, true);
}

void ResizeHalf_uyvy_blend_t_sse2(const uint8_t *src, int srcW, int srcH, int srcRowBytes,
                                  uint8_t *dst, int dstRowBytes)
{
    HalfSse2(src, srcW, srcH, srcRowBytes, dst, dstRowBytes, 0, false);
}

void ResizeHalf_uyvy_blend_b_sse2(const uint8_t *src, int srcW, int srcH, int srcRowBytes,
                                  uint8_t *dst, int dstRowBytes)
{
    HalfSse2(src, srcW, srcH, srcRowBytes, dst, dstRowBytes, 1, false);
}

void ResizeQuarter_uyvy_blend_sse2(const uint8_t *src, int srcW, int srcH, int srcRowBytes,
                                   uint8_t *dst, int dstRowBytes)
{
    if (srcW < 8 || srcH < 4)
        return;
    const int outPairs = srcW / 8, outRows = srcH / 4;
    const __m128i mUV = _mm_set_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, -1);
    const __m128i mY1 = _mm_set_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0);
    const __m128i mY2 = _mm_set_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0);
    for (int i = 0; i < outRows; ++i) {
        const uint8_t *s = src + static_cast<intptr_t>(4 * i) * srcRowBytes;
        uint8_t *d = dst + static_cast<intptr_t>(i) * dstRowBytes;
        for (int q = 0; q < outPairs; ++q, s += 16, d += 4) {
            __m128i r[4];
            for (int k = 0; k < 4; ++k)
                r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + static_cast<intptr_t>(k) * srcRowBytes));
            const __m128i v = _mm_avg_epu8(_mm_avg_epu8(r[0], r[1]), _mm_avg_epu8(r[2], r[3]));
            const __m128i s4 = _mm_avg_epu8(v, _mm_srli_si128(v, 4));
            const __m128i t8 = _mm_avg_epu8(s4, _mm_srli_si128(s4, 8)); // U at 0, V at 2
            const __m128i s2 = _mm_avg_epu8(v, _mm_srli_si128(v, 2));
            const __m128i u4 = _mm_avg_epu8(s2, _mm_srli_si128(s2, 4)); // first Y at 1, second at 9
            const __m128i out = _mm_or_si128(_mm_or_si128(_mm_and_si128(t8, mUV), _mm_and_si128(u4, mY1)),
                                             _mm_and_si128(_mm_srli_si128(u4, 6), mY2));
            const int word = _mm_cvtsi128_si32(out);
            memcpy(d, &word, 4);
        }
    }
}

} // extern "C"
