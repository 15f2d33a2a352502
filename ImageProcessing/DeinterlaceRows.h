#pragma once
// Row walkers shared by the generic and SSE2 deinterlacers (not part of the
// library's interface). Each form passes its own row kernel, so each keeps its
// own rounding; which rows are computed, which are copied and the argument
// checks are written once.

#include "ImageProcessing/PictureRows.h"

#include <cassert>
#include <cstddef>
#include <cstring>

namespace deinterlace_detail {

// Rows 1, 3, ... become the mean of the even rows either side, as
// mean(above, below, out, rowBytes); the last pair of rows is left alone.
template <class MeanRow>
inline void DiscardRows(unsigned char *picture, int rowBytes, int height, int rowLength, MeanRow mean)
{
    using image_detail::Row;
    if (rowBytes <= 0 || height <= 0)
        return;
    assert(picture);
    for (int i = 0; i <= height / 2 - 2; ++i)
        mean(Row(picture, 2 * i, rowLength), Row(picture, 2 * i + 2, rowLength), Row(picture, 2 * i + 1, rowLength),
             rowBytes);
}

// Every inner row of dst is filter(above, row, below, out, rowBytes) of src;
// the first and the last row are copied.
template <class FilterRow>
inline void BlendRows(const unsigned char *src, int rowBytes, int height, int rowLength, unsigned char *dst,
                      FilterRow filter)
{
    using image_detail::Row;
    if (rowBytes <= 0 || height <= 0)
        return;
    assert(src && dst);
    std::memcpy(dst, src, static_cast<size_t>(rowBytes));
    for (int r = 1; r < height - 1; ++r)
        filter(Row(src, r - 1, rowLength), Row(src, r, rowLength), Row(src, r + 1, rowLength), Row(dst, r, rowLength),
               rowBytes);
    if (height >= 2)
        std::memcpy(Row(dst, height - 1, rowLength), Row(src, height - 1, rowLength), static_cast<size_t>(rowBytes));
}

// Two fields of n rows woven into 2n rows, the first field's rows even, the
// second's odd: the first and the last row are copied, every other row is its
// field's row filtered with the other field's rows above and below it.
template <class FilterRow>
inline void BlendFieldRows(const unsigned char *first, const unsigned char *second, int rowBytes, int n,
                           int rowLength, unsigned char *dst, FilterRow filter)
{
    using image_detail::Row;
    if (rowBytes <= 0 || n <= 0)
        return;
    assert(first && second && dst);
    std::memcpy(dst, first, static_cast<size_t>(rowBytes));
    for (int i = 0; i <= n - 2; ++i) {
        const unsigned char *f0 = Row(first, i, rowLength);
        const unsigned char *f1 = Row(first, i + 1, rowLength);
        const unsigned char *s0 = Row(second, i, rowLength);
        const unsigned char *s1 = Row(second, i + 1, rowLength);
        filter(f0, s0, f1, Row(dst, 2 * i + 1, rowLength), rowBytes);
        filter(s0, f1, s1, Row(dst, 2 * i + 2, rowLength), rowBytes);
    }
    std::memcpy(Row(dst, 2 * n - 1, rowLength), Row(second, n - 1, rowLength), static_cast<size_t>(rowBytes));
}

} // namespace deinterlace_detail
