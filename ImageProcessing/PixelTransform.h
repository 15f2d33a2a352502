#pragma once
// Colour-matrix transforms of 24-bit (blue, green, red) and 32-bit (blue,
// green, red, alpha) pictures, in place: output b = x0b*in0 + x1b*in1 + x2b*in2
// (see Matrix3x3.h). The alpha byte is never changed.
//
// CPixelTransformBgr24 / CPixelTransformBgra32 pick their implementation once
// at start-up by SSE2Support(): 16-bit fixed point with SSE2, else single
// precision floats. A matrix within 1/256 of the identity makes the transform
// a no-op. The fixed-point form holds entries of magnitude below 32767.5/4096
// (just under 8); a matrix beyond that comes from user settings, so it takes
// the floating-point form instead and the library warns once.
//
// The three forms round differently: the floating-point form rounds half up;
// the fixed-point vector path truncates every product and the fixed-point
// per-pixel tail truncates the sum.

#include "ImageProcessing/Matrix3x3.h"

#include <cstdint>

#ifdef __cplusplus
extern "C" {
#endif

// Floating-point forms. coeffs are the nine matrix entries in member order.
// Per pixel: round half up of the single-precision weighted sum, clamped to
// 0..255. A width or height of 0 or less does nothing.
void PixelTransformBgr24_Generic(const float *coeffs, void *pixels, int width, int height, long rowBytes);
void PixelTransformBgra32_Generic(const float *coeffs, void *pixels, int width, int height, long rowBytes);

#ifdef __cplusplus
}
#endif

// SSE2 fixed-point transform of 24-bit pixels, 4096 = 1.0. The first
// width/16*16 pixels of a row take the vector path, the rest go one by one.
class CLinearTransformBgr24_SSE2 {
public:
    CLinearTransformBgr24_SSE2();
    // Every entry must be of magnitude below 8 (see CanHold); entries the
    // 16-bit coefficients cannot hold are saturated.
    explicit CLinearTransformBgr24_SSE2(const CMatrix3x3<double> &matrix);

    void Transform(void *pixels, unsigned width, unsigned height, unsigned long rowBytes) const;

    // True when every entry fits the fixed-point coefficients unsaturated.
    static bool CanHold(const CMatrix3x3<double> &matrix);

private:
    // The three coefficient vectors: (c00, c11, c22), (c10, c21, c02) and
    // (c20, c01, c12), each repeated from lane 0.
    alignas(16) std::int16_t m_coeffs[3][8];
    alignas(16) std::int16_t m_lanes[3][5][8]; // the same, per lane phase
};

// SSE2 fixed-point transform of 32-bit pixels, 4096 = 1.0. The first width/4*4
// pixels of a row take the vector path, the rest go one by one.
class CLinearTransformBgra32_SSE2 {
public:
    CLinearTransformBgra32_SSE2();
    explicit CLinearTransformBgra32_SSE2(const CMatrix3x3<double> &matrix);

    void Transform(void *pixels, unsigned width, unsigned height, unsigned long rowBytes) const;

    static bool CanHold(const CMatrix3x3<double> &matrix) { return CLinearTransformBgr24_SSE2::CanHold(matrix); }

private:
    // (c00, c11, c22, 4096), (c10, c21, c02, 0), (c20, c01, c12, 0), each twice.
    alignas(16) std::int16_t m_coeffs[3][8];
    alignas(16) std::int16_t m_lanes[5][8];
};

// The colour correction's 24-bit transform. SetMatrix and Transform of one
// object must not run at the same time; different objects are independent.
// Nothing here allocates.
class CPixelTransformBgr24 {
public:
    CPixelTransformBgr24();
    explicit CPixelTransformBgr24(const CMatrix3x3<double> &matrix);

    void SetMatrix(const CMatrix3x3<double> &matrix);
    // Per frame: transforms every pixel in place.
    void Transform(void *pixels, int width, int height, long rowBytes) const;

private:
    using TransformFn = void (*)(const CPixelTransformBgr24 &, void *, int, int, long);
    static void TransformNone(const CPixelTransformBgr24 &, void *, int, int, long);
    static void TransformGeneric(const CPixelTransformBgr24 &, void *, int, int, long);
    static void TransformSse2(const CPixelTransformBgr24 &, void *, int, int, long);

    float m_generic[9];
    CLinearTransformBgr24_SSE2 m_sse2;
    TransformFn m_transform;
};

// The same for 32-bit pictures; alpha passes unchanged.
class CPixelTransformBgra32 {
public:
    CPixelTransformBgra32();
    explicit CPixelTransformBgra32(const CMatrix3x3<double> &matrix);

    void SetMatrix(const CMatrix3x3<double> &matrix);
    void Transform(void *pixels, int width, int height, long rowBytes) const;

private:
    using TransformFn = void (*)(const CPixelTransformBgra32 &, void *, int, int, long);
    static void TransformNone(const CPixelTransformBgra32 &, void *, int, int, long);
    static void TransformGeneric(const CPixelTransformBgra32 &, void *, int, int, long);
    static void TransformSse2(const CPixelTransformBgra32 &, void *, int, int, long);

    float m_generic[9];
    CLinearTransformBgra32_SSE2 m_sse2;
    TransformFn m_transform;
};
