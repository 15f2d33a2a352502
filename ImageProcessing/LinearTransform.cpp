/*
 * Builds the fixed-point transform's tables, supplies its scalar form and makes the one-time
 * choice of form. The constructor rotates the matrix into diagonal, next and after-next weights
 * per output component, and ExpandLinearTables3 spreads those over the lanes. Transform_Generic
 * reads all three inputs of a triple before writing, so working in place still uses the old
 * values.
 */
#include "ImageProcessing/LinearTransform.h"

#include "ImageProcessing/CpuFeatures.h"
#include "ImageProcessing/LinearTransformLanes.h"

#include <cassert>
#include <cstdint>

namespace {

CLinearTransformInt16x3::TransformMember Choose()
{
    return SSE2Support() ? &CLinearTransformInt16x3::Transform_SSE2 : &CLinearTransformInt16x3::Transform_Generic;
}

// Chosen during start-up, before other threads exist.
[[maybe_unused]] const CLinearTransformInt16x3::TransformMember g_choiceMadeAtStartUp =
    CLinearTransformInt16x3::ChosenTransform();

inline short ClampInt16(std::int64_t v)
{
    return static_cast<short>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

} // namespace

CLinearTransformInt16x3::CLinearTransformInt16x3(const std::int16_t (&coeffs)[3][3])
{
    // base[0] diagonal, base[1] next, base[2] after next, per output component.
    std::int16_t base[3][3];
    for (int b = 0; b < 3; ++b) {
        base[0][b] = coeffs[b][b];
        // Example: for b = 2, next is coeffs[2][0] and after next is coeffs[2][1], the weights of
        // inputs 0 and 1.
        base[1][b] = coeffs[b][(b + 1) % 3];
        base[2][b] = coeffs[b][(b + 2) % 3];
    }
    ExpandLinearTables3(base, m_coeffs, m_lanes);
}

CLinearTransformInt16x3::TransformMember CLinearTransformInt16x3::ChosenTransform()
{
    static const TransformMember chosen = Choose();
    return chosen;
}

void CLinearTransformInt16x3::Transform_Generic(short *buf, unsigned long count) const
{
    short *const bufEnd = buf + count * 3;
    for (unsigned long i = 0; i < count; ++i, buf += 3) {
        const std::int64_t in[3] = {buf[0], buf[1], buf[2]};
        for (int b = 0; b < 3; ++b) {
            const std::int64_t sum = std::int64_t{m_coeffs[0][b]} * in[b]
                                   + std::int64_t{m_coeffs[1][b]} * in[(b + 1) % 3]
                                   + std::int64_t{m_coeffs[2][b]} * in[(b + 2) % 3];
            // The products and their sum are 64-bit, so they cannot overflow; for example, 98304
            // gives 1 and -98304 gives -1 before clamping.
            buf[b] = ClampInt16(sum / 65536);
        }
    }
    assert(buf == bufEnd);
    (void)bufEnd;
}
