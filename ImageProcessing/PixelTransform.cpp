/*
 * Decides, per matrix, how a 24-bit or 32-bit picture gets its colour matrix applied: not at all,
 * by the SSE2 fixed-point classes, or by the single-precision loop defined here. SetMatrix stores
 * the chosen path as a function pointer, together with the data that path needs. Transform only
 * calls that pointer, so no decision is made per frame. The SSE2 flag is read once per process. A
 * matrix too large for fixed point is reported once per pixel class through the library warning
 * hook, guarded by an atomic flag. The two classes differ only in pixel stride, SSE2 helper and
 * flag.
 */
#include "ImageProcessing/PixelTransform.h"

#include "ImageProcessing/CpuFeatures.h"
#include "ImageProcessing/ImageLibraryLog.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

// The implementation of both formats, fixed for the life of the process.
bool UseSse2()
{
    // Cached in a function-local static, so SSE2Support() runs once and every object takes the
    // same path.
    static const bool use = SSE2Support() != 0;
    return use;
}

// Chosen during start-up, before any frame and before other threads exist.
[[maybe_unused]] const bool g_choiceMadeAtStartUp = UseSse2();

// True when each diagonal entry is within 1/256 of 1 and each other entry is within 1/256 of 0;
// for example, x00 = 1.003 passes and 1.005 fails. A NaN entry fails.
bool IsNearIdentity(const CMatrix3x3<double> &m)
{
    constexpr double eps = 1.0 / 256.0;
    return std::fabs(m.x00 - 1) <= eps && std::fabs(m.x11 - 1) <= eps && std::fabs(m.x22 - 1) <= eps
        && std::fabs(m.x10) <= eps && std::fabs(m.x20) <= eps && std::fabs(m.x01) <= eps
        && std::fabs(m.x21) <= eps && std::fabs(m.x02) <= eps && std::fabs(m.x12) <= eps;
}

void CopyAsFloats(const CMatrix3x3<double> &m, float (&out)[9])
{
    // The entries are listed in member order, so out[0..2] weight the inputs of output 0, matching
    // c[0..2] in TransformGenericRows.
    const double in[9] = {m.x00, m.x10, m.x20, m.x01, m.x11, m.x21, m.x02, m.x12, m.x22};
    for (int i = 0; i < 9; ++i)
        out[i] = static_cast<float>(in[i]);
}

// Once per process and class: the matrix comes from the user's settings and
// may be set again on every change, so one line is enough to explain it.
void WarnBeyondFixedPoint(std::atomic<bool> &warned, const char *className, const CMatrix3x3<double> &m)
{
    // exchange returns the earlier value, so only the first caller for this flag, on any thread,
    // gets past here.
    if (warned.exchange(true))
        return;
    const double in[9] = {m.x00, m.x10, m.x20, m.x01, m.x11, m.x21, m.x02, m.x12, m.x22};
    // For finite entries, worst ends as the entry of greatest magnitude (the first of equals), and
    // the message names it.
    double worst = 0;
    for (double v : in)
        if (!(std::fabs(v) <= std::fabs(worst)))
            worst = v;
    char line[200];
    std::snprintf(line, sizeof line,
                  "%s: colour matrix entry %g is beyond the fixed-point range; "
                  "using the floating-point transform",
                  className, worst);
    ImageLibraryWarning(line);
}

std::atomic<bool> g_warnedBgr24{false};  // atomic
std::atomic<bool> g_warnedBgra32{false}; // atomic

inline std::uint8_t RoundAndClamp(float sum)
{
    // Adding 0.5 and truncating rounds half up: 127.5 gives 128, 127.4 gives 127, and -0.6 becomes
    // -0.1, which clamps to 0.
    const double v = static_cast<double>(sum) + 0.5;
    // Written so that a NaN sum (from a NaN entry) gives 0.
    return static_cast<std::uint8_t>(!(v >= 0.0) ? 0.0 : (v > 255.0 ? 255.0 : v));
}

template <int N>
void TransformGenericRows(const float *c, void *pixels, int width, int height, long rowBytes)
{
    if (width <= 0 || height <= 0)
        return;
    std::uint8_t *row = static_cast<std::uint8_t *>(pixels);
    for (int y = 0; y < height; ++y, row += rowBytes) {
        std::uint8_t *p = row;
        for (int x = 0; x < width; ++x, p += N) {
            // All three inputs are read before any is written, so each output uses the original
            // pixel; with N = 4, byte 3 is stepped over and never touched.
            const float in0 = p[0], in1 = p[1], in2 = p[2];
            const float s0 = c[0] * in0 + c[1] * in1 + c[2] * in2;
            const float s1 = c[3] * in0 + c[4] * in1 + c[5] * in2;
            const float s2 = c[6] * in0 + c[7] * in1 + c[8] * in2;
            p[0] = RoundAndClamp(s0);
            p[1] = RoundAndClamp(s1);
            p[2] = RoundAndClamp(s2);
        }
    }
}

} // namespace

extern "C" {

void PixelTransformBgr24_Generic(const float *coeffs, void *pixels, int width, int height, long rowBytes)
{
    TransformGenericRows<3>(coeffs, pixels, width, height, rowBytes);
}

void PixelTransformBgra32_Generic(const float *coeffs, void *pixels, int width, int height, long rowBytes)
{
    TransformGenericRows<4>(coeffs, pixels, width, height, rowBytes);
}

}

// --- CPixelTransformBgr24 ---

CPixelTransformBgr24::CPixelTransformBgr24()
    : m_generic{1, 0, 0, 0, 1, 0, 0, 0, 1}, m_transform(&TransformNone)
{
}

// Delegating first puts an identity float table and the no-op path in place, which SetMatrix then
// replaces.
CPixelTransformBgr24::CPixelTransformBgr24(const CMatrix3x3<double> &matrix) : CPixelTransformBgr24()
{
    SetMatrix(matrix);
}

void CPixelTransformBgr24::SetMatrix(const CMatrix3x3<double> &matrix)
{
    // Checked first, so a near-identity matrix skips both the fixed-point test and the warning.
    if (IsNearIdentity(matrix)) {
        m_transform = &TransformNone;
        return;
    }
    if (UseSse2()) {
        if (CLinearTransformBgr24_SSE2::CanHold(matrix)) {
            m_sse2 = CLinearTransformBgr24_SSE2(matrix);
            m_transform = &TransformSse2;
            return;
        }
        // Without SSE2 no warning is given, because the float form is then the normal path.
        WarnBeyondFixedPoint(g_warnedBgr24, "CPixelTransformBgr24", matrix);
    }
    CopyAsFloats(matrix, m_generic);
    m_transform = &TransformGeneric;
}

void CPixelTransformBgr24::Transform(void *pixels, int width, int height, long rowBytes) const
{
    // Runs the path picked by the last SetMatrix, with no further check.
    m_transform(*this, pixels, width, height, rowBytes);
}

void CPixelTransformBgr24::TransformNone(const CPixelTransformBgr24 &, void *, int, int, long)
{
}

void CPixelTransformBgr24::TransformGeneric(const CPixelTransformBgr24 &self, void *pixels, int width,
                                            int height, long rowBytes)
{
    PixelTransformBgr24_Generic(self.m_generic, pixels, width, height, rowBytes);
}

void CPixelTransformBgr24::TransformSse2(const CPixelTransformBgr24 &self, void *pixels, int width,
                                         int height, long rowBytes)
{
    // This check must come before the unsigned casts, where a negative width or height would
    // become a huge count.
    if (width <= 0 || height <= 0)
        return;
    self.m_sse2.Transform(pixels, static_cast<unsigned>(width), static_cast<unsigned>(height),
                          static_cast<unsigned long>(rowBytes));
}

// --- CPixelTransformBgra32 ---

CPixelTransformBgra32::CPixelTransformBgra32()
    : m_generic{1, 0, 0, 0, 1, 0, 0, 0, 1}, m_transform(&TransformNone)
{
}

CPixelTransformBgra32::CPixelTransformBgra32(const CMatrix3x3<double> &matrix) : CPixelTransformBgra32()
{
    SetMatrix(matrix);
}

// Makes the same choice as the 24-bit class, using its own SSE2 helper and warning flag.
void CPixelTransformBgra32::SetMatrix(const CMatrix3x3<double> &matrix)
{
    if (IsNearIdentity(matrix)) {
        m_transform = &TransformNone;
        return;
    }
    if (UseSse2()) {
        if (CLinearTransformBgra32_SSE2::CanHold(matrix)) {
            m_sse2 = CLinearTransformBgra32_SSE2(matrix);
            m_transform = &TransformSse2;
            return;
        }
        WarnBeyondFixedPoint(g_warnedBgra32, "CPixelTransformBgra32", matrix);
    }
    CopyAsFloats(matrix, m_generic);
    m_transform = &TransformGeneric;
}

void CPixelTransformBgra32::Transform(void *pixels, int width, int height, long rowBytes) const
{
    m_transform(*this, pixels, width, height, rowBytes);
}

void CPixelTransformBgra32::TransformNone(const CPixelTransformBgra32 &, void *, int, int, long)
{
}

void CPixelTransformBgra32::TransformGeneric(const CPixelTransformBgra32 &self, void *pixels, int width,
                                             int height, long rowBytes)
{
    PixelTransformBgra32_Generic(self.m_generic, pixels, width, height, rowBytes);
}

void CPixelTransformBgra32::TransformSse2(const CPixelTransformBgra32 &self, void *pixels, int width,
                                          int height, long rowBytes)
{
    if (width <= 0 || height <= 0)
        return;
    self.m_sse2.Transform(pixels, static_cast<unsigned>(width), static_cast<unsigned>(height),
                          static_cast<unsigned long>(rowBytes));
}
