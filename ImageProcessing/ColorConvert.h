#pragma once
// Pixel-format conversions of the image library: packed 4:2:2, V210 and YUV12
// to RGB, RGB to YUV12 for the encoder, and the byte-order, alpha and depth
// conversions between the RGB layouts (layouts in ImageBuffers.h).
//
// Plain functions on caller-owned buffers: no allocation, no state, no locks,
// safe on any thread; all of them run on the frame path. The dispatchers pick
// the SSE2 form when SSE2Support() reports it and the size condition holds.
// Widths or heights of 0 or less and unknown bits-per-pixel values write
// nothing. Argument lists of the members:
//   A: source, width, height, source row length, destination, destination row
//      length
//   B: source (packed rows), source stride in pixels, luma plane, luma row
//      length, Cb plane, Cb row length, Cr plane, Cr row length, width, height
//   C: luma plane, Cb plane, Cr plane, their three row lengths, destination,
//      width, height, destination row length
// In 32-bit output the fourth byte is 255 unless a function says otherwise.

#include "ImageProcessing/ImageBuffers.h"

#ifdef __cplusplus
extern "C" {
#endif

// Dispatchers. bitsPerPixel is that of the RGB side, 24 or 32.
void ColordepthConvert_uyvy_rgb(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int bitsPerPixel, int dstRowLength);
void ColordepthConvert_hdyc_rgb(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int bitsPerPixel, int dstRowLength);
void ColordepthConvert_yuvs_rgb(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int bitsPerPixel, int dstRowLength);
void ColordepthConvert_v210_rgb(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int bitsPerPixel, int dstRowLength);
// The destination is width / 2 x height / 2 pixels.
void ColordepthConvert_uyvy_rgb_reduce2x(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int bitsPerPixel, int dstRowLength);
void ColordepthConvert_hdyc_rgb_reduce2x(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int bitsPerPixel, int dstRowLength);
void ColordepthConvert_yuv12_rgb(const unsigned char *luma, const unsigned char *cb, const unsigned char *cr, int lumaRowLength, int cbRowLength, int crRowLength, unsigned char *dst, int width, int height, int dstRowLength, int bitsPerPixel);
void ColordepthConvert_yuv12_bgr(const unsigned char *luma, const unsigned char *cb, const unsigned char *cr, int lumaRowLength, int cbRowLength, int crRowLength, unsigned char *dst, int width, int height, int dstRowLength, int bitsPerPixel);
// Packed source rows into one buffer: luma (width x height), then Cb, then Cr
// (width / 2 x height / 2 each). flip 1: the source rows are stored bottom-up.
void ColordepthConvert_RGB_yuv12(const unsigned char *src, unsigned char *dst, int width, int height, int bitsPerPixel, unsigned char flip);
// In place; rowLength 0 means packed rows.
void ColordepthConvert_swap(unsigned char *picture, int width, int height, int rowLength, int bitsPerPixel);
void ColordepthConvert_swap_to(const unsigned char *src, unsigned char *dst, int width, int height, int rowLength, int bitsPerPixel);

// ARGB32 to RGB32: the four bytes of each pixel reversed (alpha ends in byte 3).
void ColordepthConvert_ARGB_BGRA(const unsigned char *src, int srcRowLength, unsigned char *dst, int dstRowLength, int width, int height);
// Writes alpha into byte 3 of width x height packed pixels.
void ColordepthConvertSetAlphaChannel32(unsigned char *picture, int width, int height, unsigned char alpha);
// RGB24 widened to 32 bits (packed rows), narrowed back, and in place: the
// in-place widening needs a buffer of width x height x 4 bytes.
void ColordepthConvert_24_32(const unsigned char *src, int width, int height, unsigned char *dst);
void ColordepthConvert_24_32_same(unsigned char *picture, int width, int height);
void ColordepthConvert_24_32_row(const unsigned char *src, int srcRowLength, int width, int height, unsigned char *dst, int dstRowLength);
void ColordepthConvert_32_24(const unsigned char *src, int width, int height, unsigned char *dst);
void ColordepthConvert_32_24_same(unsigned char *picture, int width, int height);

// Packed 4:2:2 and V210 to RGB (A). The SSE2 forms use the 1/64 fixed point
// without bias, so they usually come out a few steps below the generic ones. An odd
// width leaves the last pixel of a row unwritten; V210 converts whole groups.
void ColordepthConvert_uyvy_32(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength);
void ColordepthConvert_uyvy_32_sse2(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength);
void ColordepthConvert_uyvy_24(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength);
void ColordepthConvert_uyvy_24_sse2(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength);
void ColordepthConvert_hdyc_32(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength);
void ColordepthConvert_hdyc_32_sse2(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength);
void ColordepthConvert_hdyc_24(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength);
void ColordepthConvert_hdyc_24_sse2(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength);
void ColordepthConvert_yuvs_32(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength);
void ColordepthConvert_yuvs_32_sse2(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength);
void ColordepthConvert_yuvs_24(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength);
void ColordepthConvert_yuvs_24_sse2(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength);
void ColordepthConvert_v210_32(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength);
void ColordepthConvert_v210_32_sse2(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength);
void ColordepthConvert_v210_24(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength);
void ColordepthConvert_v210_24_sse2(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength);

// Half-size 4:2:2 to RGB (A with the source's width, height and row length).
void ColordepthConvert_uyvy_32_reduce2x(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength);
void ColordepthConvert_uyvy_32_reduce2x_sse2(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength);
void ColordepthConvert_uyvy_24_reduce2x(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength);
void ColordepthConvert_uyvy_24_reduce2x_sse2(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength);
void ColordepthConvert_hdyc_32_reduce2x(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength);
void ColordepthConvert_hdyc_32_reduce2x_sse2(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength);
void ColordepthConvert_hdyc_24_reduce2x(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength);
void ColordepthConvert_hdyc_24_reduce2x_sse2(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength);

// YUV12 to RGB (C). rgb members write blue, green, red; BGR members red, green,
// blue; alpha255 members write 255 into the fourth byte.
void ColordepthConvert_yuv12_rgb32(const unsigned char *luma, const unsigned char *cb, const unsigned char *cr, int lumaRowLength, int cbRowLength, int crRowLength, unsigned char *dst, int width, int height, int dstRowLength);
void ColordepthConvert_yuv12_rgb24(const unsigned char *luma, const unsigned char *cb, const unsigned char *cr, int lumaRowLength, int cbRowLength, int crRowLength, unsigned char *dst, int width, int height, int dstRowLength);
void ColordepthConvert_yuv12_BGR32(const unsigned char *luma, const unsigned char *cb, const unsigned char *cr, int lumaRowLength, int cbRowLength, int crRowLength, unsigned char *dst, int width, int height, int dstRowLength);
void ColordepthConvert_yuv12_BGR24(const unsigned char *luma, const unsigned char *cb, const unsigned char *cr, int lumaRowLength, int cbRowLength, int crRowLength, unsigned char *dst, int width, int height, int dstRowLength);
void ColordepthConvert_yuv12_rgb32_alpha255(const unsigned char *luma, const unsigned char *cb, const unsigned char *cr, int lumaRowLength, int cbRowLength, int crRowLength, unsigned char *dst, int width, int height, int dstRowLength);
void ColordepthConvert_yuv12_BGR32_alpha255(const unsigned char *luma, const unsigned char *cb, const unsigned char *cr, int lumaRowLength, int cbRowLength, int crRowLength, unsigned char *dst, int width, int height, int dstRowLength);
void ColordepthConvert_yuv12_rgb32_sse2(const unsigned char *luma, const unsigned char *cb, const unsigned char *cr, int lumaRowLength, int cbRowLength, int crRowLength, unsigned char *dst, int width, int height, int dstRowLength);
void ColordepthConvert_yuv12_BGR32_sse2(const unsigned char *luma, const unsigned char *cb, const unsigned char *cr, int lumaRowLength, int cbRowLength, int crRowLength, unsigned char *dst, int width, int height, int dstRowLength);

// RGB to YUV12 (B); flip members read the source rows bottom-up. The SSE2
// forms agree on chroma and differ on luma by at most one step; the _2x forms
// take four pixels per step, the dispatcher uses them for widths that are
// multiples of 4.
void ColordepthConvert_32_yuv12(const unsigned char *src, int srcStride, unsigned char *luma, int lumaRowLength, unsigned char *cb, int cbRowLength, unsigned char *cr, int crRowLength, int width, int height);
void ColordepthConvert_32_yuv12_sse2(const unsigned char *src, int srcStride, unsigned char *luma, int lumaRowLength, unsigned char *cb, int cbRowLength, unsigned char *cr, int crRowLength, int width, int height);
void ColordepthConvert_32_yuv12_sse2_2x(const unsigned char *src, int srcStride, unsigned char *luma, int lumaRowLength, unsigned char *cb, int cbRowLength, unsigned char *cr, int crRowLength, int width, int height);
void ColordepthConvert_32_yuv12_flip(const unsigned char *src, int srcStride, unsigned char *luma, int lumaRowLength, unsigned char *cb, int cbRowLength, unsigned char *cr, int crRowLength, int width, int height);
void ColordepthConvert_32_yuv12_flip_sse2(const unsigned char *src, int srcStride, unsigned char *luma, int lumaRowLength, unsigned char *cb, int cbRowLength, unsigned char *cr, int crRowLength, int width, int height);
void ColordepthConvert_32_yuv12_flip_sse2_2x(const unsigned char *src, int srcStride, unsigned char *luma, int lumaRowLength, unsigned char *cb, int cbRowLength, unsigned char *cr, int crRowLength, int width, int height);
void ColordepthConvert_24_yuv12(const unsigned char *src, int srcStride, unsigned char *luma, int lumaRowLength, unsigned char *cb, int cbRowLength, unsigned char *cr, int crRowLength, int width, int height);
void ColordepthConvert_24_yuv12_sse2(const unsigned char *src, int srcStride, unsigned char *luma, int lumaRowLength, unsigned char *cb, int cbRowLength, unsigned char *cr, int crRowLength, int width, int height);
void ColordepthConvert_24_yuv12_flip(const unsigned char *src, int srcStride, unsigned char *luma, int lumaRowLength, unsigned char *cb, int cbRowLength, unsigned char *cr, int crRowLength, int width, int height);
void ColordepthConvert_24_yuv12_flip_sse2(const unsigned char *src, int srcStride, unsigned char *luma, int lumaRowLength, unsigned char *cb, int cbRowLength, unsigned char *cr, int crRowLength, int width, int height);

// Shift approximation of the luma, halved means for the chroma.
void ColordepthConvert_32_yuv12_fast(const unsigned char *src, int srcStride, unsigned char *luma, int lumaRowLength, unsigned char *cb, int cbRowLength, unsigned char *cr, int crRowLength, int width, int height);

// UYVY (packed rows) to YUV12; the ninth argument is not used.
void ColordepthConvert_uyvy_yuv12(const unsigned char *src, int width, unsigned char *luma, int lumaRowLength, unsigned char *cb, int cbRowLength, unsigned char *cr, int crRowLength, int unused, int height);

// RGB32 / RGB24 to UYVY or YUVS422 order, packed rows.
void ColordepthConvert_32_uyvy(const unsigned char *src, int width, int height, unsigned char *dst);
void ColordepthConvert_24_uyvy(const unsigned char *src, int width, int height, unsigned char *dst);
void ColordepthConvert_32_yuyv(const unsigned char *src, int width, int height, unsigned char *dst);
void ColordepthConvert_24_yuyv(const unsigned char *src, int width, int height, unsigned char *dst);

// Red and blue exchanged, green and a 32-bit pixel's fourth byte kept: in place
// over packed pixels (sse2, short), in place row by row, or into a copy at the
// same row length. The dispatchers take the SSE2 forms for widths that are
// multiples of 4.
void ColordepthConvert_swap_32_sse2(unsigned char *picture, int width, int height);
void ColordepthConvert_swap_32_copy_sse2(const unsigned char *src, unsigned char *dst, int width, int height, int rowLength);
void ColordepthConvert_swap_32(unsigned char *picture, int width, int height, int rowLength);
void ColordepthConvert_swap_32_short(unsigned char *picture, int width, int height);
void ColordepthConvert_swap_32_copy(const unsigned char *src, unsigned char *dst, int width, int height, int rowLength);
void ColordepthConvert_swap_24_sse2(unsigned char *picture, int width, int height);
void ColordepthConvert_swap_24_copy_sse2(const unsigned char *src, unsigned char *dst, int width, int height, int rowLength);
void ColordepthConvert_swap_24(unsigned char *picture, int width, int height, int rowLength);
void ColordepthConvert_swap_24_short(unsigned char *picture, int width, int height);
void ColordepthConvert_swap_24_copy(const unsigned char *src, unsigned char *dst, int width, int height, int rowLength);

// 15-bit RGB (little-endian, blue in bits 0-4) to 32 / 24 bits, packed rows;
// the fourth byte of 32-bit output is not written.
void ColordepthConvert_16_32(const unsigned char *src, int width, int height, unsigned char *dst);
void ColordepthConvert_16_24(const unsigned char *src, int width, int height, unsigned char *dst);

#ifdef __cplusplus
}
#endif
