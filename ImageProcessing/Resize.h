#pragma once
// Scaling of raw pictures in memory. ImageResize chooses nearest, bilinear or
// one of the two box kernels from its flags and the scale, and the processor
// path from the feature tests; ImageResizeAspect keeps a display aspect by
// filling bars. Below them lie the kernels, one generic form per layout and
// method plus SSE2 forms (and forms with the arithmetic of the old MMX code),
// the height-only resamplers and the fixed UYVY reducers.
//
// Positions are 16.16 fixed point advanced by one addition per pixel; taps
// that would fall outside the source picture take its nearest edge column or
// row. Every function is stateless, allocates nothing and may run on any
// thread; the caller owns both buffers.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Entry points: the source rectangle (x, y, w, h) goes into the whole
// destination. Flags: 0 nearest; bit 0 bilinear when the picture grows both
// ways; bit 1 box filtering when it does not; other bits are ignored. bitsPerPixel is 32, 24 or 12 (planar 4:2:0 with the chroma
// planes after the luma plane); anything else does nothing.
void ImageResizeNearest(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y,
                        int w, int h, uint8_t *dst, int dstW, int dstH, int dstRowBytes,
                        int bitsPerPixel);
void ImageResize(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y, int w,
                 int h, uint8_t *dst, int dstW, int dstH, int dstRowBytes, int bitsPerPixel,
                 int flags);
// Letterboxes (or pillarboxes) with the colour when the rectangle, shown with
// aspect (w / h) / (aspectNum / aspectDen), does not fill the destination.
// The bars assume a packed destination (row length = dstW * bits / 8).
void ImageResizeAspect(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y,
                       int w, int h, uint8_t *dst, int dstW, int dstH, int dstRowBytes,
                       int bitsPerPixel, double aspectNum, double aspectDen, int flags,
                       uint8_t red, uint8_t green, uint8_t blue);

// Kernels over a rectangle of a 32-bit, 24-bit or UYVY picture. The generic
// 32-bit bilinear and box kernels keep byte 3 of the destination; the SIMD
// forms write it.
#define IMAGE_RESIZE_KERNEL(name)                                                                  \
    void name(const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y, int w, int h, \
              uint8_t *dst, int dstW, int dstH, int dstRowBytes)
IMAGE_RESIZE_KERNEL(ResizeNearest_32);
IMAGE_RESIZE_KERNEL(ResizeNearest_24);
IMAGE_RESIZE_KERNEL(ResizeNearest_uyvy);
IMAGE_RESIZE_KERNEL(ResizeBiline_32);
IMAGE_RESIZE_KERNEL(ResizeBiline_32_sse2);
IMAGE_RESIZE_KERNEL(ResizeBiline_24);
IMAGE_RESIZE_KERNEL(ResizeBiline_24_sse2);
IMAGE_RESIZE_KERNEL(ResizeBiline_uyvy);
IMAGE_RESIZE_KERNEL(ResizeBicube_32_2x);
IMAGE_RESIZE_KERNEL(ResizeBicube_32_2x_sse2);
IMAGE_RESIZE_KERNEL(ResizeBicube_32_2x_mmx);
IMAGE_RESIZE_KERNEL(ResizeBicube_32_3x);
IMAGE_RESIZE_KERNEL(ResizeBicube_32_3x_sse2);
IMAGE_RESIZE_KERNEL(ResizeBicube_32_3x_mmx);
IMAGE_RESIZE_KERNEL(ResizeBicube_24_2x);
IMAGE_RESIZE_KERNEL(ResizeBicube_24_2x_mmx);
IMAGE_RESIZE_KERNEL(ResizeBicube_24_3x);
IMAGE_RESIZE_KERNEL(ResizeBicube_24_3x_mmx);
IMAGE_RESIZE_KERNEL(ResizeBicube_uyvy_2x);
IMAGE_RESIZE_KERNEL(ResizeBicube_uyvy_3x);
#undef IMAGE_RESIZE_KERNEL

// Planar 4:2:0: nearest over a rectangle, filling 2 x 2 blocks.
void ResizeNearest_yuv12(const uint8_t *srcY, int srcW, int srcH, int srcRowBytes,
                         const uint8_t *srcU, int srcChromaRowBytes, const uint8_t *srcV, int x,
                         int y, int w, int h, uint8_t *dstY, int dstW, int dstH, int dstRowBytes,
                         uint8_t *dstU, int dstChromaRowBytes, uint8_t *dstV);
// Planar 4:2:0 over the whole source picture.
#define IMAGE_RESIZE_YUV12(name)                                                                  \
    void name(const uint8_t *srcY, int srcW, int srcH, int srcRowBytes, const uint8_t *srcU,       \
              int srcChromaRowBytes, const uint8_t *srcV, uint8_t *dstY, int dstW, int dstH,       \
              int dstRowBytes, uint8_t *dstU, int dstChromaRowBytes, uint8_t *dstV)
IMAGE_RESIZE_YUV12(ResizeBiline_yuv12);
IMAGE_RESIZE_YUV12(ResizeBicube_yuv12_2x);
IMAGE_RESIZE_YUV12(ResizeBicube_yuv12_3x);
#undef IMAGE_RESIZE_YUV12

// Whole rows, both buffers packed at rowBytes: nearest row, and linear between
// two rows with a 16-bit (generic) or 6-bit (SSE2) fraction.
void ResizeHeightNearest(const uint8_t *src, int srcRows, int rowBytes, uint8_t *dst, int dstRows);
void ResizeHeightLinear(const uint8_t *src, int srcRows, int rowBytes, uint8_t *dst, int dstRows);
void ResizeHeightLinear_sse2(const uint8_t *src, int srcRows, int rowBytes, uint8_t *dst,
                             int dstRows);

// Fixed half- and quarter-size UYVY reducers (width in pixels). _b forms and
// the second destination of _pair forms take the odd field; _t the even one.
#define IMAGE_REDUCE_UYVY(name)                                                                   \
    void name(const uint8_t *src, int srcW, int srcH, int srcRowBytes, uint8_t *dst,               \
              int dstRowBytes)
#define IMAGE_REDUCE_UYVY_PAIR(name)                                                              \
    void name(const uint8_t *src, int srcW, int srcH, int srcRowBytes, uint8_t *dstTop,            \
              uint8_t *dstBottom, int dstRowBytes)
IMAGE_REDUCE_UYVY(ResizeHalf_uyvy_nearest);
IMAGE_REDUCE_UYVY(ResizeHalf_uyvy_nearest_b);
IMAGE_REDUCE_UYVY_PAIR(ResizeHalf_uyvy_nearest_pair);
IMAGE_REDUCE_UYVY(ResizeHalf_uyvy_blend);
IMAGE_REDUCE_UYVY(ResizeHalf_uyvy_blend_t);
IMAGE_REDUCE_UYVY(ResizeHalf_uyvy_blend_b);
IMAGE_REDUCE_UYVY_PAIR(ResizeHalf_uyvy_blend_pair);
IMAGE_REDUCE_UYVY(ResizeHalf_uyvy_blend_sse2);
IMAGE_REDUCE_UYVY(ResizeHalf_uyvy_blend_t_sse2);
IMAGE_REDUCE_UYVY(ResizeHalf_uyvy_blend_b_sse2);
IMAGE_REDUCE_UYVY(ResizeQuarter_uyvy_nearest);
IMAGE_REDUCE_UYVY(ResizeQuarter_uyvy_nearest_b);
IMAGE_REDUCE_UYVY_PAIR(ResizeQuarter_uyvy_nearest_pair);
IMAGE_REDUCE_UYVY(ResizeQuarter_uyvy_blend);
IMAGE_REDUCE_UYVY(ResizeQuarter_uyvy_blend_t);
IMAGE_REDUCE_UYVY(ResizeQuarter_uyvy_blend_b);
IMAGE_REDUCE_UYVY_PAIR(ResizeQuarter_uyvy_blend_pair);
IMAGE_REDUCE_UYVY(ResizeQuarter_uyvy_blend_sse2);
#undef IMAGE_REDUCE_UYVY
#undef IMAGE_REDUCE_UYVY_PAIR

#ifdef __cplusplus
}
#endif
