#pragma once
// Row and word access shared by the generic and SSE2 kernels (not part of the
// library's interface).

#include <cstddef>

namespace image_detail {

// Start of row `row` of a picture whose rows begin rowLength bytes apart; the
// product is formed in pointer width so large pictures do not overflow int.
inline unsigned char *Row(unsigned char *base, int row, int rowLength)
{
    return base + static_cast<std::ptrdiff_t>(row) * rowLength;
}

inline const unsigned char *Row(const unsigned char *base, int row, int rowLength)
{
    return base + static_cast<std::ptrdiff_t>(row) * rowLength;
}

// V210 words are little-endian whatever the processor's byte order.
inline unsigned ReadLe32(const unsigned char *p)
{
    return unsigned(p[0]) | (unsigned(p[1]) << 8) | (unsigned(p[2]) << 16) | (unsigned(p[3]) << 24);
}

inline void WriteLe32(unsigned char *p, unsigned v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

} // namespace image_detail
