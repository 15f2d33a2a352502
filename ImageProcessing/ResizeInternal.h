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

} // namespace resize_detail
