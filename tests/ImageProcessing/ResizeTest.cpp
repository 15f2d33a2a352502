/*
 * Checks the picture-resizing code: packed 24- and 32-bit kernels, 4:2:0 planar and UYVY kernels,
 * height-only resamplers, UYVY half and quarter reducers, and the entry points ImageResize and
 * ImageResizeAspect that choose among them. Expected bytes come from a reference written per
 * sample. Position and the step helpers reproduce the 16.16 source positions, RefSample gathers
 * the tap block around a position clamped to the plane, and Value applies each kernel's own
 * fixed-point arithmetic to that block. Picture and Yuv12 surround the pixels with padding and
 * guard bytes, so tests can prove nothing outside the destination's pixels changes.
 */
#include "ImageProcessing/Resize.h"

#include "ImageProcessing/CpuFeatures.h"
#include "ImageTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using image_test::SimdForm;
using image_test::SimdForms;
using image_test::Sse2Scope;

// Value of every padding and guard byte.
constexpr uint8_t kGuard = 0xA5;

// ---- reference arithmetic, written from the formulas with plain positions ----

enum class K { Nearest, BilinGen, BilinSimd, Box2Gen, Box2Sse, Box2Mmx, Box3Gen, Box3Sse, Box3Mmx };

// Side of the square tap block each kind reads: one sample, 2x2, 3x3 or 4x4.
int Taps(K k)
{
    switch (k) {
    case K::Nearest: return 1;
    case K::BilinGen: case K::BilinSimd: return 2;
    case K::Box2Gen: case K::Box2Sse: case K::Box2Mmx: return 3;
    default: return 4;
    }
}

// p[row][column] is the tap block and fx, fy are 8-bit fractions in 0..255. The generic formulas
// weight with 256 - f and keep white at 255. The SIMD formulas use ix, iy = 255 - f, so their
// weights sum to 255 and white can drop: BilinSimd at fx = fy = 0 gives 255 * 255 >> 8 = 254, then
// 254 * 255 >> 8 = 253.
int Value(K k, const int p[4][4], int fx, int fy)
{
    const int ix = 255 - fx, iy = 255 - fy;
    switch (k) {
    case K::Nearest:
        return p[0][0];
    case K::BilinGen:
        return (p[0][0] * (256 - fx) * (256 - fy) + p[0][1] * fx * (256 - fy) + p[1][0] * (256 - fx) * fy +
                p[1][1] * fx * fy) >> 16;
    case K::BilinSimd: {
        const int m0 = (p[0][0] * iy + p[1][0] * fy) >> 8, m1 = (p[0][1] * iy + p[1][1] * fy) >> 8;
        return (m0 * ix + m1 * fx) >> 8;
    }
    case K::Box2Gen: {
        const int cw[3] = {256 - fx, 256, fx}, rw[3] = {256 - fy, 256, fy};
        long s = 0;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                s += static_cast<long>(rw[r]) * cw[c] * p[r][c];
        return static_cast<int>(s >> 18);
    }
    case K::Box2Sse: {
        int a[3], b[3];
        for (int r = 0; r < 3; ++r) {
            a[r] = (p[r][0] + p[r][1]) >> 1;
            b[r] = (p[r][1] + p[r][2]) >> 1;
        }
        const int A = (((a[0] * iy) >> 8) + a[1] + ((a[2] * fy) >> 8)) >> 1;
        const int B = (((b[0] * iy) >> 8) + b[1] + ((b[2] * fy) >> 8)) >> 1;
        return (A * ix + B * fx) >> 8;
    }
    case K::Box2Mmx: {
        int hk[3];
        for (int r = 0; r < 3; ++r)
            hk[r] = (((p[r][0] * ix + p[r][2] * fx) >> 8) + p[r][1]) >> 1;
        return (((hk[0] * iy + hk[2] * fy) >> 8) + hk[1]) >> 1;
    }
    case K::Box3Gen: {
        // Column weights always sum to 736 and row weights to about 707. White therefore gives 255
        // * 736 * 707 >> 19, about 253 at fy = 0, and 252 at fy = 128, where the rows weigh 113 +
        // 240 + 240 + 113.
        const int cw[4] = {256 - fx, 240, 240, fx}, rw[4] = {8 * (256 - fy) / 9, 240, 240, 8 * fy / 9};
        long s = 0;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                s += static_cast<long>(rw[r]) * cw[c] * p[r][c];
        return static_cast<int>(s >> 19);
    }
    case K::Box3Sse: {
        // Rounding average, (a + b + 1) >> 1.
        auto ravg = [](int a, int b) { return (a + b + 1) >> 1; };
        int v[4];
        for (int c = 0; c < 4; ++c)
            v[c] = ((p[0][c] * iy) >> 8) + ravg(p[1][c], p[2][c]) + ((p[3][c] * fy) >> 8);
        const int L = ravg(ravg(v[0], v[2]), v[1]) >> 1, R = ravg(ravg(v[3], v[1]), v[2]) >> 1;
        return (L * ix + R * fx) >> 8;
    }
    case K::Box3Mmx: {
        int hk[4];
        for (int r = 0; r < 4; ++r)
            hk[r] = ((p[r][0] * ix + p[r][3] * fx) >> 8) + p[r][1] + p[r][2];
        // White at fx = fy = 0: each hk is 254 + 510 = 764, the rows give 752 + 764 + 764 = 2280,
        // and 2280 * 28 >> 8 = 249.
        return (((((hk[0] * (iy >> 2)) >> 6) + hk[1] + hk[2] + ((hk[3] * (fy >> 2)) >> 6)) * 28) >> 8);
    }
    }
    // Reached only for a k outside the enumeration; -1 never equals a byte.
    return -1;
}

// One sample of a plane: taps from (x0 + c, y0 + r) with c, r the integer
// parts of X, Y, clamped to the plane (edge rule).
int RefSample(K k, const std::function<int(int, int)> &at, int planeW, int planeH, int x0, int y0,
              long X, long Y, int fracShift = 8)
{
    // With fracShift 8, X and Y are 16.16 and c, r are their integer parts. fracShift 9 reads X on
    // a grid twice as fine, so c = X >> 17 halves it and fx comes from bits 9 to 16; Y always
    // stays 16.16.
    const int c = static_cast<int>(X >> (fracShift + 8)), r = static_cast<int>(Y >> 16);
    const int fx = static_cast<int>((X >> fracShift) & 255), fy = static_cast<int>((Y >> 8) & 255);
    int p[4][4] = {};
    for (int a = 0; a < Taps(k); ++a)
        for (int b = 0; b < Taps(k); ++b)
            p[a][b] = at(std::clamp(x0 + c + b, 0, planeW - 1), std::clamp(y0 + r + a, 0, planeH - 1));
    return Value(k, p, fx, fy);
}

// Destination index times step in a 32-bit register (it wraps only for the
// huge unsigned steps of a rectangle narrower than the kernel).
long Position(int index, int step)
{
    // For a span of -1 over 3 pixels, StepUnsigned gives 1431633920. Index 2 then gives
    // 2863267840, which as int32 is -1431699456, so the taps clamp to column 0.
    return static_cast<int32_t>(static_cast<uint32_t>(index) * static_cast<uint32_t>(step));
}

// Division truncates toward zero: a span of 3 over 2 pixels gives 98304 (1.5), and -1 over 3 gives
// -21845.
int StepSigned(int span, int size) { return static_cast<int>(static_cast<long>(span) * 65536 / size); }
int StepUnsigned(int span, int size)
{
    // The span times 65536 is cut to 32 bits before an unsigned division, so a negative span
    // becomes a huge step.
    return static_cast<int>(static_cast<uint32_t>(static_cast<long>(span) * 65536) / static_cast<uint32_t>(size));
}

// ---- pictures ----

// Rows with padding, guard bytes after the last row; pad and guard are
// kGuard and must stay so.
struct Picture {
    // w and h are in pixels, px is bytes per pixel, and rowBytes is the pixel bytes plus the pad.
    int w, h, rowBytes, px;
    std::vector<uint8_t> bytes;
    // Every byte starts as kGuard: the pad bytes after each row and the guard bytes after the last
    // row. fill later overwrites only pixel bytes.
    Picture(int w_, int h_, int px_, int pad = 3, int guard = 16)
        : w(w_), h(h_), rowBytes(w_ * px_ + pad), px(px_), bytes(static_cast<size_t>(rowBytes) * h_ + guard, kGuard)
    {
    }
    uint8_t *data() { return bytes.data(); }
    uint8_t *at(int x, int y) { return bytes.data() + static_cast<size_t>(y) * rowBytes + x * px; }
    // f(x, y, b) gives byte b of pixel (x, y).
    void fill(const std::function<int(int, int, int)> &f) // (x, y, byte)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int b = 0; b < px; ++b)
                    at(x, y)[b] = static_cast<uint8_t>(f(x, y, b));
    }
    // A row index i / rowBytes at or past h is the trailing guard, and a column at or past w * px
    // is padding. Any such byte not holding kGuard means a write outside the pixels.
    bool outsideUntouched() const
    {
        for (size_t i = 0; i < bytes.size(); ++i) {
            const size_t y = i / rowBytes, x = i % rowBytes;
            if ((y >= static_cast<size_t>(h) || x >= static_cast<size_t>(w * px)) && bytes[i] != kGuard)
                return false;
        }
        return true;
    }
};

// Deterministic patterns: Noise varies sharply between neighbours, Ramp changes smoothly, and both
// stay in 0..255.
int Noise(int x, int y, int b) { return ((x * 73 + y * 151 + b * 41) ^ (x * y * 7)) & 255; }
int Ramp(int x, int y, int b) { return (x * 9 + y * 5 + b * 60) & 255; }

using Kernel = void (*)(const uint8_t *, int, int, int, int, int, int, int, uint8_t *, int, int, int);

// One kernel with its reference kind. spanCut is taken off the rectangle's span before the step is
// computed, unsignedStep picks StepUnsigned, and written is how many leading bytes of each pixel
// the kernel writes; the other bytes keep their old values.
struct KernelCase {
    const char *name;
    Kernel fn;
    int px;     // bytes per pixel
    K k;
    int spanCut;
    bool unsignedStep;
    int written; // bytes of each pixel the kernel writes
};

// The generic 32-bit filters write three bytes and leave the fourth, while nearest and the SIMD
// forms write all four. The two MMX 3x box kernels step over a span shortened by 2, not 3.
const KernelCase kPacked[] = {
    {"ResizeNearest_32", ResizeNearest_32, 4, K::Nearest, 0, false, 4},
    {"ResizeNearest_24", ResizeNearest_24, 3, K::Nearest, 0, false, 3},
    {"ResizeBiline_32", ResizeBiline_32, 4, K::BilinGen, 1, false, 3},
    {"ResizeBiline_32_sse2", ResizeBiline_32_sse2, 4, K::BilinSimd, 1, true, 4},
    {"ResizeBiline_24", ResizeBiline_24, 3, K::BilinGen, 1, false, 3},
    {"ResizeBiline_24_sse2", ResizeBiline_24_sse2, 3, K::BilinSimd, 1, true, 3},
    {"ResizeBicube_32_2x", ResizeBicube_32_2x, 4, K::Box2Gen, 2, false, 3},
    {"ResizeBicube_32_2x_sse2", ResizeBicube_32_2x_sse2, 4, K::Box2Sse, 2, true, 4},
    {"ResizeBicube_32_2x_mmx", ResizeBicube_32_2x_mmx, 4, K::Box2Mmx, 2, true, 4},
    {"ResizeBicube_32_3x", ResizeBicube_32_3x, 4, K::Box3Gen, 3, false, 3},
    {"ResizeBicube_32_3x_sse2", ResizeBicube_32_3x_sse2, 4, K::Box3Sse, 3, true, 4},
    {"ResizeBicube_32_3x_mmx", ResizeBicube_32_3x_mmx, 4, K::Box3Mmx, 2, true, 4},
    {"ResizeBicube_24_2x", ResizeBicube_24_2x, 3, K::Box2Gen, 2, false, 3},
    {"ResizeBicube_24_2x_mmx", ResizeBicube_24_2x_mmx, 3, K::Box2Mmx, 2, true, 3},
    {"ResizeBicube_24_3x", ResizeBicube_24_3x, 3, K::Box3Gen, 3, false, 3},
    {"ResizeBicube_24_3x_mmx", ResizeBicube_24_3x_mmx, 3, K::Box3Mmx, 2, true, 3},
};

// Runs the kernel into a guarded destination and compares every byte with the
// reference; bytes the kernel does not write must keep their old value.
void CheckPacked(const KernelCase &kc, Picture &src, int x, int y, int w, int h, int dstW, int dstH)
{
    // The destination is prefilled with a known pattern, so bytes the kernel skips can be told
    // apart from bytes it wrote.
    Picture dst(dstW, dstH, kc.px);
    dst.fill([](int xx, int yy, int b) { return (xx * 3 + yy + b * 17) & 255; });
    const std::vector<uint8_t> before = dst.bytes;
    kc.fn(src.data(), src.w, src.h, src.rowBytes, x, y, w, h, dst.data(), dstW, dstH, dst.rowBytes);
    ASSERT_TRUE(dst.outsideUntouched()) << "wrote outside the destination's pixels";
    // An empty destination only has to keep its padding and guards.
    if (dstW <= 0 || dstH <= 0)
        return;
    const int sx = kc.unsignedStep ? StepUnsigned(w - kc.spanCut, dstW) : StepSigned(w - kc.spanCut, dstW);
    const int sy = kc.unsignedStep ? StepUnsigned(h - kc.spanCut, dstH) : StepSigned(h - kc.spanCut, dstH);
    for (int i = 0; i < dstH; ++i) {
        for (int j = 0; j < dstW; ++j) {
            for (int b = 0; b < kc.px; ++b) {
                int want = before[static_cast<size_t>(i) * dst.rowBytes + j * kc.px + b];
                if (b < kc.written) {
                    // Taps clamp to the whole source picture, not to the rectangle at (x, y), so
                    // rectangles at the edges read only real samples.
                    want = RefSample(kc.k, [&](int cx, int cy) { return src.at(cx, cy)[b]; }, src.w, src.h, x, y,
                                     Position(j, sx), Position(i, sy));
                }
                ASSERT_EQ(want, dst.at(j, i)[b]) << "pixel " << j << "," << i << " byte " << b;
            }
        }
    }
}

// ---- kernels ----


TEST(ResizeKernels, EachKernelFollowsItsOwnArithmetic)
{
    // Each geometry gives the source size, the rectangle (x, y, w, h) taken from it and the
    // destination size.
    struct Geometry {
        const char *name;
        int srcW, srcH, x, y, w, h, dstW, dstH;
    } geometries[] = {
        {"enlarge", 9, 7, 0, 0, 9, 7, 23, 17},
        {"reduce a little", 40, 30, 0, 0, 40, 30, 27, 21},
        {"reduce a lot", 64, 48, 0, 0, 64, 48, 13, 11},
        {"inner rectangle", 50, 40, 7, 5, 30, 20, 17, 13},
        {"rectangle at right and bottom edges", 50, 40, 20, 25, 30, 15, 11, 7},
        {"same size", 16, 12, 0, 0, 16, 12, 16, 12},
        {"one pixel", 16, 12, 0, 0, 16, 12, 1, 1},
        {"one row", 16, 12, 0, 0, 16, 12, 9, 1},
        {"empty", 16, 12, 0, 0, 16, 12, 0, 5},
        // Regression: a rectangle narrower than the kernel makes a negative
        // step, whose taps fell left of (before) the picture.
        {"rectangle narrower than the kernel", 2, 3, 0, 0, 1, 1, 3, 2},
        // The SSE2 forms work through a row in strips of at most 2048
        // pixels: spans and destinations wider than one strip, from inside
        // a rectangle.
        {"source span of several strips", 5003, 5, 3, 1, 4999, 4, 3001, 3},
        {"destination of several strips", 700, 4, 1, 0, 698, 4, 2500, 5},
        {"strong reduction", 403, 40, 2, 3, 400, 36, 37, 5},
    };
    for (const SimdForm &form : SimdForms()) {
        SCOPED_TRACE(form.name);
        // The scope built from form.limitToSse2 lasts for one pass over every kernel and geometry.
        const Sse2Scope scope(form.limitToSse2);
        for (const KernelCase &kc : kPacked) {
            SCOPED_TRACE(kc.name);
            for (const Geometry &g : geometries) {
                SCOPED_TRACE(g.name);
                for (auto pattern : {Noise, Ramp}) {
                    // Sources get five padding bytes per row and no trailing guard.
                    Picture src(g.srcW, g.srcH, kc.px, 5, 0);
                    src.fill(pattern);
                    CheckPacked(kc, src, g.x, g.y, g.w, g.h, g.dstW, g.dstH);
                }
            }
        }
    }
}

// Widths 1-40 in both directions, with guard bytes after every row: the
// two-pixel SIMD steps must handle odd widths and never store past a row.
TEST(ResizeKernels, WidthSweepStaysInsideRows)
{
    for (const SimdForm &form : SimdForms()) {
        SCOPED_TRACE(form.name);
        const Sse2Scope scope(form.limitToSse2);
        for (const KernelCase &kc : kPacked) {
            SCOPED_TRACE(kc.name);
            // A 24 x 6 source with no padding is resized into 1 to 40 columns. CheckPacked's guard
            // check catches any store into the 3 padding bytes after each destination row.
            Picture src(24, 6, kc.px, 0, 0);
            src.fill(Noise);
            for (int dstW = 1; dstW <= 40; ++dstW) {
                SCOPED_TRACE(dstW);
                CheckPacked(kc, src, 0, 0, 24, 6, dstW, 3);
            }
        }
    }
}

// A uniform 255 source must give values between low and high in the first three bytes, reaching
// high somewhere, as the formulas in Value predict: 253 for SIMD bilinear, 252 to 253 for the
// generic 3x box and 249 for the MMX 3x box.
TEST(ResizeKernels, UniformWhiteComesOutAsEachFormulaSays)
{
    struct Case {
        const char *name;
        Kernel fn;
        int px;
        int low, high;
    } cases[] = {
        {"nearest 32", ResizeNearest_32, 4, 255, 255},      {"bilinear 32", ResizeBiline_32, 4, 255, 255},
        {"2x box 32", ResizeBicube_32_2x, 4, 255, 255},      {"3x box 32", ResizeBicube_32_3x, 4, 252, 253},
        {"3x box 24", ResizeBicube_24_3x, 3, 252, 253},      {"bilinear sse2 32", ResizeBiline_32_sse2, 4, 253, 253},
        {"bilinear sse2 24", ResizeBiline_24_sse2, 3, 253, 253}, {"2x box sse2", ResizeBicube_32_2x_sse2, 4, 253, 253},
        {"2x box mmx 24", ResizeBicube_24_2x_mmx, 3, 253, 253},  {"3x box sse2", ResizeBicube_32_3x_sse2, 4, 253, 253},
        {"3x box mmx 24", ResizeBicube_24_3x_mmx, 3, 249, 249},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Picture src(37, 29, c.px);
        src.fill([](int, int, int) { return 255; });
        Picture dst(17, 13, c.px);
        c.fn(src.data(), src.w, src.h, src.rowBytes, 0, 0, src.w, src.h, dst.data(), dst.w, dst.h, dst.rowBytes);
        bool sawHigh = false;
        for (int y = 0; y < dst.h; ++y)
            for (int x = 0; x < dst.w; ++x)
                for (int b = 0; b < 3; ++b) {
                    const int v = dst.at(x, y)[b];
                    ASSERT_GE(v, c.low);
                    ASSERT_LE(v, c.high);
                    sawHigh |= v == c.high;
                }
        EXPECT_TRUE(sawHigh);
    }
}

TEST(ResizeKernels, NearestExamples)
{
    Picture src(3, 1, 4);
    src.fill([](int x, int, int b) { return x * 10 + b; });
    Picture two(2, 1, 4), six(6, 1, 4);
    ResizeNearest_32(src.data(), 3, 1, src.rowBytes, 0, 0, 3, 1, two.data(), 2, 1, two.rowBytes);
    EXPECT_EQ(0, two.at(0, 0)[0]);
    EXPECT_EQ(10, two.at(1, 0)[0]); // step 98304: 1.5 -> column 1
    EXPECT_EQ(13, two.at(1, 0)[3]); // nearest copies byte 3
    // From 3 to 6 columns the step is 32768, so the positions 0, 0.5, 1 and so on pick columns 0,
    // 0, 1, 1, 2, 2.
    ResizeNearest_32(src.data(), 3, 1, src.rowBytes, 0, 0, 3, 1, six.data(), 6, 1, six.rowBytes);
    const int cols[6] = {0, 0, 10, 10, 20, 20};
    for (int j = 0; j < 6; ++j)
        EXPECT_EQ(cols[j], six.at(j, 0)[0]);
}

// ---- 12-bit ----

// A 4:2:0 picture in one buffer: luma, then the two chroma planes.
struct Yuv12 {
    // w and h belong to the luma plane, and rowBytes is its row pitch. Each chroma plane has half
    // that pitch and a quarter of the luma bytes.
    int w, h, rowBytes;
    std::vector<uint8_t> bytes;
    Yuv12(int w_, int h_, int rowBytes_)
        : w(w_), h(h_), rowBytes(rowBytes_),
          bytes(static_cast<size_t>(rowBytes_) * h_ + static_cast<size_t>(rowBytes_) * h_ / 4 * 2, kGuard)
    {
    }
    uint8_t *y() { return bytes.data(); }
    // The U plane follows the luma rows and V follows U.
    uint8_t *u() { return y() + static_cast<size_t>(rowBytes) * h; }
    uint8_t *v() { return u() + static_cast<size_t>(rowBytes) * h / 4; }
    int crow() const { return rowBytes / 2; }
    // Only the w x h luma and w/2 x h/2 chroma samples are written; every other byte stays kGuard.
    void fill()
    {
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                y()[r * rowBytes + c] = static_cast<uint8_t>(Noise(c, r, 0));
        for (int r = 0; r < h / 2; ++r)
            for (int c = 0; c < w / 2; ++c) {
                u()[r * crow() + c] = static_cast<uint8_t>(Noise(c, r, 1));
                v()[r * crow() + c] = static_cast<uint8_t>(Noise(c, r, 2));
            }
    }
};

// The planar filters take no rectangle: they read the whole 32 x 24 picture, and its 16 x 12
// chroma planes are stepped with the luma steps sx, sy.
TEST(ResizeYuv12, FiltersResampleLumaThenChromaWithTheLumaSteps)
{
    using Fn = void (*)(const uint8_t *, int, int, int, const uint8_t *, int, const uint8_t *, uint8_t *, int, int,
                        int, uint8_t *, int, uint8_t *);
    struct Case {
        const char *name;
        Fn fn;
        K k;
        int spanCut;
    } cases[] = {{"bilinear", ResizeBiline_yuv12, K::BilinGen, 1},
                 {"2x box", ResizeBicube_yuv12_2x, K::Box2Gen, 2},
                 {"3x box", ResizeBicube_yuv12_3x, K::Box3Gen, 2}};
    struct Size {
        int w, h;
    } sizes[] = {{46, 30}, {20, 14}, {11, 7}, {1, 1}, {64, 40}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const Size &sz : sizes) {
            SCOPED_TRACE(sz.w);
            Yuv12 src(32, 24, 32);
            src.fill();
            // Destination rows are 2 bytes wider than the picture, which gives luma padding and
            // chroma rows of (w + 2) / 2 bytes.
            Yuv12 dst(sz.w, sz.h, sz.w + 2);
            const std::vector<uint8_t> before = dst.bytes;
            c.fn(src.y(), 32, 24, 32, src.u(), src.crow(), src.v(), dst.y(), sz.w, sz.h, dst.rowBytes, dst.u(),
                 dst.crow(), dst.v());
            // The 3x box steps over a span shortened by 2 here, against 3 for the packed generic
            // kernel.
            const int sx = StepSigned(32 - c.spanCut, sz.w), sy = StepSigned(24 - c.spanCut, sz.h);
            for (int i = 0; i < sz.h; ++i)
                for (int j = 0; j < dst.rowBytes; ++j) {
                    // Luma padding columns must stay kGuard, and chroma columns past w / 2 keep
                    // whatever they held.
                    const int want = j < sz.w ? RefSample(c.k, [&](int x, int y) { return src.y()[y * 32 + x]; }, 32,
                                                          24, 0, 0, static_cast<long>(j) * sx, static_cast<long>(i) * sy)
                                              : kGuard;
                    ASSERT_EQ(want, dst.y()[i * dst.rowBytes + j]) << "luma " << j << "," << i;
                }
            for (int plane = 0; plane < 2; ++plane) {
                const uint8_t *s = plane ? src.v() : src.u();
                const uint8_t *d = plane ? dst.v() : dst.u();
                for (int i = 0; i < sz.h / 2; ++i)
                    for (int j = 0; j < dst.crow(); ++j) {
                        // Taps one sample past the 16 x 12 plane take its last sample.
                        const int want = j < sz.w / 2
                                             ? RefSample(c.k, [&](int x, int y) { return s[y * 16 + x]; }, 16, 12, 0, 0,
                                                         static_cast<long>(j) * sx, static_cast<long>(i) * sy)
                                             : before[(d - dst.bytes.data()) + i * dst.crow() + j];
                        ASSERT_EQ(want, d[i * dst.crow() + j]) << "plane " << plane << " " << j << "," << i;
                    }
            }
        }
    }
}

// Luma is written in 2 x 2 blocks: the even destination row and column choose a source position,
// and the odd ones beside them follow from it.
TEST(ResizeYuv12, NearestFillsTwoByTwoBlocks)
{
    struct Case {
        const char *name;
        int x, y, w, h, dstW, dstH;
    } cases[] = {{"rectangle at (16, 8)", 16, 8, 40, 30, 20, 15},
                 {"odd width and height", 0, 0, 64, 48, 21, 13},
                 {"at the right and bottom edge", 30, 30, 34, 18, 34, 18},
                 {"narrower than 2", 0, 0, 64, 48, 1, 10},
                 {"lower than 2", 0, 0, 64, 48, 10, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Yuv12 src(64, 48, 64);
        src.fill();
        Yuv12 dst(c.dstW, c.dstH, c.dstW + 2);
        const std::vector<uint8_t> before = dst.bytes;
        ResizeNearest_yuv12(src.y(), 64, 48, 64, src.u(), src.crow(), src.v(), c.x, c.y, c.w, c.h, dst.y(), c.dstW,
                            c.dstH, dst.rowBytes, dst.u(), dst.crow(), dst.v());
        const int sx = StepSigned(c.w, c.dstW), sy = StepSigned(c.h, c.dstH);
        // A destination under 2 pixels in either direction receives nothing.
        const bool any = c.dstW >= 2 && c.dstH >= 2;
        for (int i = 0; i < c.dstH; ++i)
            for (int j = 0; j < dst.rowBytes; ++j) {
                int want = before[i * dst.rowBytes + j];
                // Only the even part, dstW / 2 * 2 by dstH / 2 * 2, is written, so an odd last row
                // or column keeps its old bytes.
                if (any && j < c.dstW / 2 * 2 && i < c.dstH / 2 * 2) {
                    // The odd row of each block takes the source row after the even row's, with
                    // rows clamped to 47.
                    const int r = std::min(c.y + ((2 * (i / 2) * sy) >> 16) + (i & 1), 47);
                    // (j & ~1) + (j & 1) is j, so the column is c.x + (j * sx >> 16), clamped to
                    // 63.
                    const int col = std::min(c.x + (((j & ~1) * sx + (j & 1) * sx) >> 16), 63);
                    want = src.y()[r * 64 + col];
                }
                ASSERT_EQ(want, dst.y()[i * dst.rowBytes + j]) << "luma " << j << "," << i;
            }
        for (int i = 0; i < c.dstH / 2; ++i)
            for (int j = 0; j < dst.crow(); ++j) {
                const size_t at = static_cast<size_t>(i) * dst.crow() + j;
                int wantU = before[dst.u() - dst.y() + at], wantV = before[dst.v() - dst.y() + at];
                if (any && j < c.dstW / 2) {
                    // 2 * i * sy >> 17 equals i * sy >> 16: chroma row i uses the luma step from
                    // half the rectangle's origin, clamped to the 32 x 24 chroma plane.
                    const int r = std::min(c.y / 2 + ((2 * i * sy) >> 17), 23);
                    const int col = std::min(c.x / 2 + ((2 * j * sx) >> 17), 31);
                    wantU = src.u()[r * 32 + col];
                    wantV = src.v()[r * 32 + col];
                }
                ASSERT_EQ(wantU, dst.u()[at]) << j << "," << i;
                ASSERT_EQ(wantV, dst.v()[at]) << j << "," << i;
            }
    }
    // The rectangle at (16, 8) starts its chroma at chroma column 8, row 4.
    Yuv12 src(64, 48, 64);
    src.fill();
    Yuv12 dst(4, 4, 4);
    ResizeNearest_yuv12(src.y(), 64, 48, 64, src.u(), src.crow(), src.v(), 16, 8, 40, 30, dst.y(), 4, 4, 4, dst.u(),
                        dst.crow(), dst.v());
    EXPECT_EQ(src.u()[4 * 32 + 8], dst.u()[0]);
}

// ---- UYVY kernels ----

TEST(ResizeUyvy, KernelsTakeLumaAndChromaWithTheirOwnTaps)
{
    // Each UYVY pair holds two pixels in four bytes, chroma in bytes 0 and 2 and luma in 1 and 3,
    // so chroma has half the luma samples per row.
    struct Case {
        const char *name;
        Kernel fn;
        K k;
        int spanCut;
    } cases[] = {{"nearest", ResizeNearest_uyvy, K::Nearest, 0},
                 {"bilinear", ResizeBiline_uyvy, K::BilinGen, 1},
                 {"2x box", ResizeBicube_uyvy_2x, K::Box2Gen, 2},
                 {"3x box", ResizeBicube_uyvy_3x, K::Box3Gen, 3}};
    struct Geometry {
        int x, y, w, h, dstW, dstH;
    } geometries[] = {{0, 0, 40, 20, 26, 13}, {3, 2, 30, 15, 50, 31}, {21, 10, 19, 10, 7, 5}, {0, 0, 40, 20, 1, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const Geometry &g : geometries) {
            SCOPED_TRACE(g.dstW);
            // 20 pairs per row make 40 luma samples, and 4 padding bytes follow each row.
            Picture src(20, 20, 4, 4, 0); // 40 pixels = 20 pairs
            src.fill(Noise);
            Picture dst(g.dstW / 2, g.dstH, 4);
            const std::vector<uint8_t> before = dst.bytes;
            c.fn(src.data(), 40, 20, src.rowBytes, g.x, g.y, g.w, g.h, dst.data(), g.dstW, g.dstH, dst.rowBytes);
            ASSERT_TRUE(dst.outsideUntouched());
            // Rectangles start on a pair boundary, so x = 3 is read from luma 2, which is pair 1.
            const int x = g.x & ~1;
            const int sx = StepSigned(g.w - c.spanCut, g.dstW), sy = StepSigned(g.h - c.spanCut, g.dstH);
            // Luma sample n is byte 1 or byte 3 of pair n / 2.
            auto luma = [&](int n, int r) { return src.at(n / 2, r)[1 + (n & 1) * 2]; };
            for (int i = 0; i < g.dstH; ++i)
                for (int j = 0; j < g.dstW / 2; ++j) {
                    // Output pair j starts at X = 2 * j * sx, and its second luma sits one step
                    // further on.
                    const long X = 2L * j * sx, Y = static_cast<long>(i) * sy;
                    const uint8_t *d = dst.at(j, i);
                    ASSERT_EQ(RefSample(c.k, luma, 40, 20, x, g.y, X, Y), d[1]) << j << "," << i;
                    ASSERT_EQ(RefSample(c.k, luma, 40, 20, x, g.y, X + sx, Y), d[3]) << j << "," << i;
                    for (int b : {0, 2})
                        ASSERT_EQ(RefSample(c.k, [&](int n, int r) { return src.at(n, r)[b]; }, 20, 20, x / 2, g.y, X,
                                            Y, 9),
                                  d[b])
                            << j << "," << i << " byte " << b;
                }
        }
    }
}

// ---- height only ----

TEST(ResizeHeight, NearestPicksRows)
{
    // Nearest height resizing copies whole rows: halving takes every second row, and doubling
    // repeats each row twice.
    struct Case {
        const char *name;
        int from, to;
        int (*row)(int);
    } cases[] = {{"480 to 240", 480, 240, [](int i) { return 2 * i; }},
                 {"240 to 480", 240, 480, [](int i) { return i / 2; }}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int rowBytes = 6;
        std::vector<uint8_t> src(static_cast<size_t>(c.from) * rowBytes);
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = static_cast<uint8_t>(i / rowBytes * 7 + i % rowBytes);
        std::vector<uint8_t> dst(static_cast<size_t>(c.to) * rowBytes + 8, kGuard);
        ResizeHeightNearest(src.data(), c.from, rowBytes, dst.data(), c.to);
        for (int i = 0; i < c.to; ++i)
            ASSERT_EQ(0, std::memcmp(&src[c.row(i) * rowBytes], &dst[i * rowBytes], rowBytes)) << "row " << i;
        // The byte after the last destination row must stay kGuard.
        EXPECT_EQ(kGuard, dst[c.to * rowBytes]);
    }
}

TEST(ResizeHeight, LinearFormsInterpolateTowardsTheLastRowAndNoFurther)
{
    struct Case {
        const char *name;
        void (*fn)(const uint8_t *, int, int, uint8_t *, int);
        // The generic form uses the full 16-bit fraction; the SSE2 form keeps only its top six
        // bits.
        int bits; // fraction bits
    } cases[] = {{"generic", ResizeHeightLinear, 16}, {"sse2", ResizeHeightLinear_sse2, 6}};
    struct Size {
        int rowBytes, from, to;
    } sizes[] = {{20, 7, 19}, {8, 10, 25}, {37, 30, 11}, {16, 1, 3}, {33, 5, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const Size &s : sizes) {
            SCOPED_TRACE(s.rowBytes);
            std::vector<uint8_t> src(static_cast<size_t>(s.from) * s.rowBytes);
            for (size_t i = 0; i < src.size(); ++i)
                src[i] = static_cast<uint8_t>(Noise(static_cast<int>(i % s.rowBytes), static_cast<int>(i / s.rowBytes), 0));
            std::vector<uint8_t> dst(static_cast<size_t>(s.to) * s.rowBytes + 16, kGuard);
            c.fn(src.data(), s.from, s.rowBytes, dst.data(), s.to);
            // No span cut here: step = from * 65536 / to, and the last rows blend towards
            // themselves through the clamp on r1.
            const long step = static_cast<long>(s.from) * 65536 / s.to;
            for (int i = 0; i < s.to; ++i) {
                const int r = static_cast<int>((i * step) >> 16), r1 = std::min(r + 1, s.from - 1);
                const long g16 = (i * step) & 65535;
                for (int k = 0; k < s.rowBytes; ++k) {
                    const int a = src[r * s.rowBytes + k], b = src[r1 * s.rowBytes + k];
                    // The generic weights 65535 - g and g sum to 65535, so white gives 255 * 65535
                    // >> 16 = 254. The SSE2 weights 63 - w and w sum to 63, giving 255 * 63 >> 6 =
                    // 251.
                    const int want = c.bits == 16 ? static_cast<int>((a * (65535 - g16) + b * g16) >> 16)
                                                  : (a * (63 - (g16 >> 10)) + b * (g16 >> 10)) >> 6;
                    ASSERT_EQ(want, dst[i * s.rowBytes + k]) << "row " << i << " byte " << k;
                }
            }
            for (size_t i = static_cast<size_t>(s.to) * s.rowBytes; i < dst.size(); ++i)
                ASSERT_EQ(kGuard, dst[i]);
        }
    }
    // White: 254 from the generic form, 251 from the SSE2 form.
    std::vector<uint8_t> white(20 * 4, 255), out(20 * 7);
    ResizeHeightLinear(white.data(), 4, 20, out.data(), 7);
    // out[25] is byte 5 of row 1. out[19] is the last byte of row 0, which has fraction 0 yet
    // still comes out 251.
    EXPECT_EQ(254, out[25]);
    ResizeHeightLinear_sse2(white.data(), 4, 20, out.data(), 7);
    EXPECT_EQ(251, out[25]);
    EXPECT_EQ(251, out[19]);
}

// ---- UYVY reducers ----

using Reducer = void (*)(const uint8_t *, int, int, int, uint8_t *, int);
using PairReducer = void (*)(const uint8_t *, int, int, int, uint8_t *, uint8_t *, int);

// Expected output pair from the definition of each reducer: nearest picks, the
// generic blends sum and shift, the SSE2 blends cascade rounding averages.
enum class R { Pick, Sum, Cascade };

// Expected byte of output pair q in output row i. The pair covers factor source pairs starting at
// base, and rows lists which rows of each block of factor rows take part.
int Reduced(R how, Picture &src, int factor, int i, int q, int byte, const std::vector<int> &rows)
{
    const int base = q * factor; // first source pair
    // Source bytes of this component within the block's pairs.
    std::vector<std::pair<int, int>> at; // (pair, byte)
    // Chroma bytes 0 and 2 come from every pair of the block. Luma byte 1 uses both lumas of the
    // first half of the pairs, and byte 3 those of the second half.
    if (byte == 0 || byte == 2) {
        for (int k = 0; k < factor; ++k)
            at.push_back({base + k, byte});
    } else {
        const int first = byte == 1 ? 0 : factor / 2;
        for (int k = first; k < first + factor / 2; ++k) {
            at.push_back({base + k, 1});
            at.push_back({base + k, 3});
        }
    }
    if (how == R::Pick) {
        const int n = rows[0] + i * factor;
        // Nearest takes the first luma of the second half for byte 3, and the block's first pair
        // for the other bytes.
        return byte == 3 ? src.at(base + factor / 2, n)[1] : src.at(base, n)[byte];
    }
    if (how == R::Sum) {
        int s = 0;
        for (int r : rows)
            for (auto [p, b] : at)
                s += src.at(p, r + i * factor)[b];
        const int n = static_cast<int>(rows.size() * at.size());
        return s / n; // n is a power of two: the same as the shift
    }
    // Cascade: rows first (pairwise), then samples across (pairwise, in order).
    auto ravg = [](int a, int b) { return (a + b + 1) >> 1; };
    // Halves the list by rounding averages of neighbours until one value is left; every list here
    // has a power-of-two length.
    auto cascade = [&](std::vector<int> v) {
        while (v.size() > 1) {
            std::vector<int> n;
            for (size_t k = 0; k < v.size(); k += 2)
                n.push_back(ravg(v[k], v[k + 1]));
            v = n;
        }
        return v[0];
    };
    std::vector<int> across;
    for (auto [p, b] : at) {
        std::vector<int> down;
        for (int r : rows)
            down.push_back(src.at(p, r + i * factor)[b]);
        across.push_back(cascade(down));
    }
    return cascade(across);
}

TEST(ResizeReducers, HalfAndQuarterFollowTheirArithmetic)
{
    struct Case {
        const char *name;
        Reducer fn;
        int factor;
        R how;
        std::vector<int> rows; // rows of each block used
    } cases[] = {
        {"half nearest", ResizeHalf_uyvy_nearest, 2, R::Pick, {0}},
        {"half nearest b", ResizeHalf_uyvy_nearest_b, 2, R::Pick, {1}},
        {"half blend", ResizeHalf_uyvy_blend, 2, R::Sum, {0, 1}},
        {"half blend t", ResizeHalf_uyvy_blend_t, 2, R::Sum, {0}},
        {"half blend b", ResizeHalf_uyvy_blend_b, 2, R::Sum, {1}},
        {"half blend sse2", ResizeHalf_uyvy_blend_sse2, 2, R::Cascade, {0, 1}},
        {"half blend t sse2", ResizeHalf_uyvy_blend_t_sse2, 2, R::Cascade, {0}},
        {"half blend b sse2", ResizeHalf_uyvy_blend_b_sse2, 2, R::Cascade, {1}},
        {"quarter nearest", ResizeQuarter_uyvy_nearest, 4, R::Pick, {0}},
        {"quarter nearest b", ResizeQuarter_uyvy_nearest_b, 4, R::Pick, {1}},
        {"quarter blend", ResizeQuarter_uyvy_blend, 4, R::Sum, {0, 1, 2, 3}},
        {"quarter blend t", ResizeQuarter_uyvy_blend_t, 4, R::Sum, {0, 2}},
        {"quarter blend b", ResizeQuarter_uyvy_blend_b, 4, R::Sum, {1, 3}},
        {"quarter blend sse2", ResizeQuarter_uyvy_blend_sse2, 4, R::Cascade, {0, 1, 2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Widths with and without a tail after the 16-byte steps, one too narrow.
        for (int srcW : {c.factor * 2 - 2, 8, 12, 20, 36, 44}) {
            for (int srcH : {c.factor - 1, c.factor * 3, c.factor * 3 + 1}) {
                SCOPED_TRACE(srcW * 100 + srcH);
                // srcW counts luma samples, so the source has srcW / 2 pairs.
                Picture src(srcW / 2, srcH, 4, 2, 0);
                src.fill(Noise);
                // Leftover columns or rows that do not fill a whole block are dropped.
                const int outPairs = srcW / (2 * c.factor), outRows = srcH / c.factor;
                // The destination has at least one pair and one row, so its padding can still be
                // checked when nothing is written.
                Picture dst(std::max(outPairs, 1), std::max(outRows, 1), 4);
                const std::vector<uint8_t> before = dst.bytes;
                c.fn(src.data(), srcW, srcH, src.rowBytes, dst.data(), dst.rowBytes);
                ASSERT_TRUE(dst.outsideUntouched());
                if (outPairs == 0 || outRows == 0) {
                    EXPECT_EQ(before, dst.bytes) << "too small: nothing written";
                    continue;
                }
                for (int i = 0; i < outRows; ++i)
                    for (int q = 0; q < outPairs; ++q)
                        for (int b = 0; b < 4; ++b)
                            ASSERT_EQ(Reduced(c.how, src, c.factor, i, q, b, c.rows), dst.at(q, i)[b])
                                << "pair " << q << " row " << i << " byte " << b;
            }
        }
    }
}

// The pair forms write both fields in one call and must equal the top and bottom forms run
// separately.
TEST(ResizeReducers, PairFormsSplitTheFields)
{
    struct Case {
        const char *name;
        PairReducer pair;
        Reducer top, bottom;
        int factor;
    } cases[] = {
        {"half nearest", ResizeHalf_uyvy_nearest_pair, ResizeHalf_uyvy_nearest, ResizeHalf_uyvy_nearest_b, 2},
        {"half blend", ResizeHalf_uyvy_blend_pair, ResizeHalf_uyvy_blend_t, ResizeHalf_uyvy_blend_b, 2},
        {"quarter nearest", ResizeQuarter_uyvy_nearest_pair, ResizeQuarter_uyvy_nearest, ResizeQuarter_uyvy_nearest_b, 4},
        {"quarter blend", ResizeQuarter_uyvy_blend_pair, ResizeQuarter_uyvy_blend_t, ResizeQuarter_uyvy_blend_b, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Picture src(12, 16, 4);
        src.fill(Noise);
        // The source is 12 pairs (24 luma samples) by 16 rows.
        Picture t(12 / c.factor, 16 / c.factor, 4), b = t, t2 = t, b2 = t;
        c.pair(src.data(), 24, 16, src.rowBytes, t.data(), b.data(), t.rowBytes);
        c.top(src.data(), 24, 16, src.rowBytes, t2.data(), t2.rowBytes);
        c.bottom(src.data(), 24, 16, src.rowBytes, b2.data(), b2.rowBytes);
        EXPECT_EQ(t2.bytes, t.bytes);
        EXPECT_EQ(b2.bytes, b.bytes);
        // The two fields must differ, or the comparisons above could pass with one field copied
        // into both.
        EXPECT_NE(t.bytes, b.bytes);
    }
}

// ---- entry points ----

struct EntryFixture : ::testing::Test {
    // Restores the default forms even when a test fails partway through.
    void TearDown() override { ForceGenericImageForms(0); }
};

using MethodChoice = EntryFixture;

// The output of ImageResize equals exactly the kernel the choice names.
TEST_F(MethodChoice, FlagsAndScaleChooseTheKernel)
{
    // For the 640 x 480 rectangle, flags 3 gives bilinear when enlarging, the 2x box from the same
    // size down to 321 x 241, and the 3x box at exactly half. Flag 1 alone into a wider but
    // shorter size, and flag 2 alone when enlarging, both give nearest; bits 4 and 8 play no part.
    struct Case {
        const char *name;
        int bits, dstW, dstH, flags;
        bool generic;
        Kernel expected;
    } cases[] = {
        {"flags 3 enlarging: bilinear", 32, 1280, 960, 3, false, ResizeBiline_32_sse2},
        {"flags 3 same size: 2x box", 32, 640, 480, 3, false, ResizeBicube_32_2x_sse2},
        {"flags 3 into 400x300: 2x box", 32, 400, 300, 3, false, ResizeBicube_32_2x_sse2},
        {"flags 3 into 320x240: 3x box", 32, 320, 240, 3, false, ResizeBicube_32_3x_sse2},
        {"flags 3 into 321x241: 2x box", 32, 321, 241, 3, false, ResizeBicube_32_2x_sse2},
        {"flags 1 into 1280x400: nearest", 32, 1280, 400, 1, false, ResizeNearest_32},
        {"flags 2 into 1280x960: nearest", 32, 1280, 960, 2, false, ResizeNearest_32},
        {"flags 0: nearest", 32, 320, 240, 0, false, ResizeNearest_32},
        {"other bits ignored", 32, 320, 240, 4 | 8, false, ResizeNearest_32},
        {"generic bilinear", 32, 1280, 960, 3, true, ResizeBiline_32},
        {"generic 2x box", 32, 640, 480, 3, true, ResizeBicube_32_2x},
        {"generic 3x box", 32, 320, 240, 3, true, ResizeBicube_32_3x},
        {"24-bit bilinear", 24, 1280, 960, 1, false, ResizeBiline_24_sse2},
        {"24-bit 2x box", 24, 400, 300, 3, false, ResizeBicube_24_2x_mmx},
        {"24-bit 3x box", 24, 320, 240, 2, false, ResizeBicube_24_3x_mmx},
        {"24-bit generic bilinear", 24, 1280, 960, 1, true, ResizeBiline_24},
        {"24-bit generic 2x box", 24, 400, 300, 3, true, ResizeBicube_24_2x},
        {"24-bit generic 3x box", 24, 320, 240, 2, true, ResizeBicube_24_3x},
        {"24-bit nearest", 24, 320, 240, 0, false, ResizeNearest_24},
    };
    // A source larger than the 640 x 480 rectangle, which sits inside it.
    Picture src4(660, 490, 4, 0, 0), src3(660, 490, 3, 0, 0);
    src4.fill(Noise);
    src3.fill(Noise);
    // The expected kernels include SIMD forms, so the test needs SSE2.
    ASSERT_EQ(1, SSE2Support());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int px = c.bits / 8;
        Picture &src = px == 4 ? src4 : src3;
        Picture got(c.dstW, c.dstH, px, 0, 0), want(c.dstW, c.dstH, px, 0, 0);
        // Forcing generic forms must switch to the plain kernel of the same kind.
        ForceGenericImageForms(c.generic ? 1 : 0);
        // The rectangle (5, 7, 640, 480) sits inside a 660 x 490 source.
        ImageResize(src.data(), src.w, src.h, src.rowBytes, 5, 7, 640, 480, got.data(), c.dstW, c.dstH, got.rowBytes,
                    c.bits, c.flags);
        c.expected(src.data(), src.w, src.h, src.rowBytes, 5, 7, 640, 480, want.data(), c.dstW, c.dstH, want.rowBytes);
        EXPECT_TRUE(got.bytes == want.bytes);
    }
}

// For 12 bits ImageResize gets only the luma pointer. The expected calls find the chroma planes
// where Yuv12 puts them, after the luma rows.
TEST_F(MethodChoice, TwelveBitFiltersTakeTheWholePictureAndNearestTheRectangle)
{
    Yuv12 src(64, 48, 64);
    src.fill();
    struct Case {
        const char *name;
        int dstW, dstH, flags;
    } cases[] = {{"bilinear", 80, 60, 1}, {"2x box", 40, 30, 3}, {"3x box", 16, 12, 2}, {"nearest", 40, 30, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The destinations have no padding: pitch equals width.
        Yuv12 got(c.dstW, c.dstH, c.dstW), want(c.dstW, c.dstH, c.dstW);
        // The rectangle only takes part in the choice for the filters.
        ImageResize(src.y(), 64, 48, 64, 4, 2, 40, 30, got.y(), c.dstW, c.dstH, c.dstW, 12, c.flags);
        // Against the 40 x 30 rectangle, 80 x 60 enlarges, 40 x 30 is the same size and 16 x 12 is
        // under half.
        switch (c.flags) {
        case 1:
            ResizeBiline_yuv12(src.y(), 64, 48, 64, src.u(), 32, src.v(), want.y(), c.dstW, c.dstH, c.dstW, want.u(),
                               want.crow(), want.v());
            break;
        case 3:
            ResizeBicube_yuv12_2x(src.y(), 64, 48, 64, src.u(), 32, src.v(), want.y(), c.dstW, c.dstH, c.dstW,
                                  want.u(), want.crow(), want.v());
            break;
        case 2:
            ResizeBicube_yuv12_3x(src.y(), 64, 48, 64, src.u(), 32, src.v(), want.y(), c.dstW, c.dstH, c.dstW,
                                  want.u(), want.crow(), want.v());
            break;
        default:
            ResizeNearest_yuv12(src.y(), 64, 48, 64, src.u(), 32, src.v(), 4, 2, 40, 30, want.y(), c.dstW, c.dstH,
                                c.dstW, want.u(), want.crow(), want.v());
            break;
        }
        EXPECT_TRUE(got.bytes == want.bytes);
    }
}

TEST_F(MethodChoice, UnknownDepthsChangeNothing)
{
    Picture src(32, 32, 4);
    src.fill(Noise);
    // Depths 16, 20, 8 and 0 must leave the destination untouched for both entry points and for
    // every flags value from 0 to 3.
    for (int bits : {16, 20, 8, 0}) {
        for (int flags : {0, 1, 2, 3}) {
            SCOPED_TRACE(bits * 10 + flags);
            Picture dst(20, 20, 4);
            const std::vector<uint8_t> before = dst.bytes;
            ImageResize(src.data(), 32, 32, src.rowBytes, 0, 0, 32, 32, dst.data(), 20, 20, dst.rowBytes, bits, flags);
            ImageResizeAspect(src.data(), 32, 32, src.rowBytes, 0, 0, 32, 32, dst.data(), 20, 20, dst.rowBytes, bits,
                              1.0, 1.0, flags, 1, 2, 3);
            EXPECT_EQ(before, dst.bytes);
        }
    }
}

using Letterbox = EntryFixture;

TEST_F(Letterbox, BarsAndPictureFollowTheAspect)
{
    // 1280 x 720 into 640 x 480 scales by 0.5 to 360 rows, leaving 60 above and below. 640 x 480
    // into 1280 x 720 scales by 1.5 to 960 columns, leaving 160 on each side. For 320 x 241 the
    // two scales, 0.5 and about 0.502, are within 0.02, so the picture is stretched.
    struct Case {
        const char *name;
        int srcW, srcH, dstW, dstH, bits;
        bool rows;      // bars above and below (else left and right)
        int start, size; // the picture's rows or columns; size 0: no bars
    } cases[] = {
        {"16:9 into 4:3", 1280, 720, 640, 480, 32, true, 60, 360},
        {"4:3 into 16:9", 640, 480, 1280, 720, 32, false, 160, 960},
        {"16:9 into 4:3, 24-bit", 1280, 720, 640, 480, 24, true, 60, 360},
        {"4:3 into 16:9, 24-bit", 640, 480, 1280, 720, 24, false, 160, 960},
        {"scales within 0.02: stretched", 640, 480, 320, 241, 32, true, 0, 0},
        {"same aspect: no bars", 640, 480, 320, 240, 32, true, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int px = c.bits / 8;
        Picture src(c.srcW, c.srcH, px, 0, 0);
        src.fill(Ramp);
        Picture dst(c.dstW, c.dstH, px, 0, 0);
        ImageResizeAspect(src.data(), c.srcW, c.srcH, src.rowBytes, 0, 0, c.srcW, c.srcH, dst.data(), c.dstW, c.dstH,
                          dst.rowBytes, c.bits, 1.0, 1.0, 3, 10, 20, 30);
        // The picture part equals ImageResize into that part alone.
        const int pw = c.size && !c.rows ? c.size : c.dstW, ph = c.size && c.rows ? c.size : c.dstH;
        Picture pic(pw, ph, px, 0, 0);
        ImageResize(src.data(), c.srcW, c.srcH, src.rowBytes, 0, 0, c.srcW, c.srcH, pic.data(), pw, ph, pic.rowBytes,
                    c.bits, 3);
        // The bar colour arguments 10, 20, 30 appear in the bytes in reverse order, with 255 in
        // the fourth byte; a 24-bit comparison uses only the first three.
        const uint8_t bar[4] = {30, 20, 10, 255};
        for (int y = 0; y < c.dstH; ++y) {
            for (int x = 0; x < c.dstW; ++x) {
                const int along = c.rows ? y : x;
                const bool inPicture = !c.size || (along >= c.start && along < c.start + c.size);
                // Picture pixels are offset by start along the barred direction.
                const uint8_t *want = inPicture ? (c.rows ? pic.at(x, y - (c.size ? c.start : 0))
                                                          : pic.at(x - (c.size ? c.start : 0), y))
                                                : bar;
                ASSERT_EQ(0, std::memcmp(want, dst.at(x, y), px)) << x << "," << y;
            }
        }
    }
}

TEST_F(Letterbox, AspectValuesReshapeThePicture)
{
    // A 4:3 rectangle shown at 16:9 in a 4:3 destination: A = (4/3) / (16/9).
    Picture src(64, 48, 4, 0, 0);
    src.fill(Noise);
    Picture dst(64, 48, 4, 0, 0);
    ImageResizeAspect(src.data(), 64, 48, src.rowBytes, 0, 0, 64, 48, dst.data(), 64, 48, dst.rowBytes, 32, 4.0 / 3,
                      16.0 / 9, 3, 0, 0, 0);
    // D = 0.75 * 48 / 1 = 36 rows from row 6.
    for (int y = 0; y < 48; ++y) {
        const bool bar = y < 6 || y >= 42;
        // Bars here have colour 0 and 255 in the fourth byte.
        EXPECT_EQ(bar, dst.at(10, y)[3] == 255 && dst.at(10, y)[0] == 0 && dst.at(40, y)[0] == 0) << y;
    }
}

TEST_F(Letterbox, TwelveBitGetsNoBarsAndStaysInItsPlanes)
{
    Yuv12 src(64, 48, 64);
    src.fill();
    // 64 x 48 shown into 64 x 24: pillarboxed, 32 columns from column 16.
    Yuv12 small(64, 24, 64);
    // Prefilled with 7, so every byte the call leaves alone can be recognised; 12-bit output gets
    // no bars.
    std::fill(small.bytes.begin(), small.bytes.end(), 7);
    ImageResizeAspect(src.y(), 64, 48, 64, 0, 0, 64, 48, small.y(), 64, 24, 64, 12, 1.0, 1.0, 3, 200, 200, 200);
    Yuv12 pic(32, 24, 32);
    ImageResize(src.y(), 64, 48, 64, 0, 0, 64, 48, pic.y(), 32, 24, 32, 12, 3);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 64; ++x) {
            const int want = x >= 16 && x < 48 ? pic.y()[y * 32 + x - 16] : 7;
            ASSERT_EQ(want, small.y()[y * 64 + x]) << x << "," << y;
        }
    // Chroma rows are 32 bytes wide, and the picture's 16 chroma columns start at column 8, half
    // the luma offset.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 32; ++x) {
            const int want = x >= 8 && x < 24 ? pic.u()[y * 16 + x - 8] : 7;
            ASSERT_EQ(want, small.u()[y * 32 + x]) << x << "," << y;
        }
}

} // namespace
