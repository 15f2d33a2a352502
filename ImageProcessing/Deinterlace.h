#pragma once
// Deinterlacing: removes the combing of a frame whose two fields (even rows,
// odd rows) were captured at different moments. Layout by bits per pixel as in
// ImageBuffers.h; the filters work on bytes (on 10-bit samples for V210), so
// one routine serves every layout of a depth.
//
// Row bytes, the bytes of a row that hold pixels: width x bits / 8 for 16, 24
// and 32 bits; (width / 6) x 16 for V210. Generic averages truncate, SSE2
// averages round halves up, so the two forms may differ by one step (V210
// excepted: both forms give the same samples).
//
// Plain functions on caller-owned buffers: no allocation, no state, no locks;
// they run on the camera's frame path. Unknown bits-per-pixel values and sizes
// of 0 or less do nothing.

#ifdef __cplusplus
extern "C" {
#endif

// In place: each odd row 2i + 1 below the last even row but one becomes the
// mean of rows 2i and 2i + 2. Bits per pixel 16, 24 or 32.
void DeinterlaceDiscard(unsigned char *picture, int width, int height, int bitsPerPixel, int rowLength);
// Vertical 1-2-1 filter of the inner rows into dst (same row length); the
// first and last rows are copied. Bits per pixel 16, 20, 24 or 32; any other
// value leaves dst unwritten.
void DeinterlaceBlend(const unsigned char *src, int width, int height, int bitsPerPixel, int rowLength, unsigned char *dst);
// Weaves two fields of fieldHeight rows (first: even rows, second: odd rows)
// into 2 x fieldHeight rows of dst with the same filter. Bits 16, 24 or 32.
void DeinterlaceBlendField(const unsigned char *first, const unsigned char *second, int width, int fieldHeight, int bitsPerPixel, int rowLength, unsigned char *dst);

// Members. The 32-bit discard also serves 16 bits, called with width / 2
// four-byte units; it averages all four bytes of a unit.
void DeinterlaceDiscard_32(unsigned char *picture, int width, int height, int rowLength);
void DeinterlaceDiscard_32_sse2(unsigned char *picture, int width, int height, int rowLength);
void DeinterlaceDiscard_24(unsigned char *picture, int width, int height, int rowLength);
void DeinterlaceDiscard_24_sse2(unsigned char *picture, int width, int height, int rowLength);

// The whole picture as one run of size bytes (height x row length), padding
// included: the first and last rowLength bytes are copied, every other byte
// filtered with the bytes one row length before and after it.
void DeinterlaceBlend_sse2(const unsigned char *src, int size, int rowLength, unsigned char *dst);
void DeinterlaceBlend_16(const unsigned char *src, int width, int height, int rowLength, unsigned char *dst);
void DeinterlaceBlend_24(const unsigned char *src, int width, int height, int rowLength, unsigned char *dst);
void DeinterlaceBlend_32(const unsigned char *src, int width, int height, int rowLength, unsigned char *dst);
void DeinterlaceBlend_16_sse2(const unsigned char *src, int width, int height, int rowLength, unsigned char *dst);
void DeinterlaceBlend_24_sse2(const unsigned char *src, int width, int height, int rowLength, unsigned char *dst);
void DeinterlaceBlend_32_sse2(const unsigned char *src, int width, int height, int rowLength, unsigned char *dst);
// Each 10-bit sample filtered on its own; bits 30-31 of filtered words are 0.
void DeinterlaceBlend_v210(const unsigned char *src, int width, int height, int rowLength, unsigned char *dst);
void DeinterlaceBlend_v210_sse2(const unsigned char *src, int width, int height, int rowLength, unsigned char *dst);

void DeinterlaceBlendField_16(const unsigned char *first, const unsigned char *second, int width, int fieldHeight, int rowLength, unsigned char *dst);
void DeinterlaceBlendField_24(const unsigned char *first, const unsigned char *second, int width, int fieldHeight, int rowLength, unsigned char *dst);
void DeinterlaceBlendField_32(const unsigned char *first, const unsigned char *second, int width, int fieldHeight, int rowLength, unsigned char *dst);
// Works on all rowLength bytes of every row, whatever the depth.
void DeinterlaceBlendField_sse2(const unsigned char *first, const unsigned char *second, unsigned char *dst, int rowLength, int fieldHeight);

#ifdef __cplusplus
}
#endif
