#pragma once
// Per-pixel pieces that the generic and SSE2 colour conversions share where
// their arithmetic is the same (not part of the library's interface).

namespace color_convert_detail {

// One pixel with red and blue exchanged; a 32-bit pixel keeps its fourth byte.
// Everything is read before anything is written, so s may equal d.
inline void SwapCopyPixel(const unsigned char *s, unsigned char *d, int bytesPerPixel)
{
    const unsigned char b = s[0], g = s[1], r = s[2];
    d[0] = r;
    d[1] = g;
    d[2] = b;
    if (bytesPerPixel == 4)
        d[3] = s[3];
}

// RGB32 to YUV 4:2:0 over one pair of rows with AVX2 (ColorConvert_avx2.cpp;
// call only when AVX2Support() says so): the SSE2 form's arithmetic, eight
// 2x2 blocks at a time. Returns the blocks done; the SSE2 form does the rest.
int RgbToYuv12RowsAvx2(const unsigned char *s0, const unsigned char *s1, unsigned char *l0, unsigned char *l1,
                       unsigned char *cb, unsigned char *cr, int blocks);

} // namespace color_convert_detail

