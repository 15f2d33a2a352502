#pragma once
// Turning pictures over and round. Source and destination are separate
// buffers (except for the flip, which works in place); each side has its own
// row length in bytes. A rotation by 90 or 270 degrees swaps width and height:
// the destination is height pixels wide and width pixels high.
//
// Directions, with (x, y) a source column and row:
//   90  (clockwise):         (x, y) -> column height-1-y, row x
//   270 (counter-clockwise): (x, y) -> column y,          row width-1-x
//   180:                     (x, y) -> column width-1-x,  row height-1-y
//
// The _opt members give exactly the destination of their plain twins but walk
// the source in 128 x 128 tiles so large pictures stay in the cache.
//
// Packed 4:2:2 (yuyv: Y0 Cb Y1 Cr; uyvy, also HDYC: Cb Y0 Cr Y1): at 180
// degrees the groups of a row are reversed and their two luma samples swap
// places. At 90 and 270 degrees two vertically adjacent source pixels (rows 2i
// and 2i+1) form one destination group; its chroma is the truncated mean of
// theirs. Only whole groups of the source are read, so with an odd width the
// last source column is not used, and with an odd height the last source row
// is not used and the last destination column is left unwritten. Nothing
// happens when the width or height is below 2.
//
// A width or height of 0 or less writes nothing. No member allocates.

#ifdef __cplusplus
extern "C" {
#endif

// Exchanges row r with row rows-1-r in place. Nothing happens with fewer than
// two rows or a row length below 4. Every caller passes rows of 32-bit pixels.
void ImageFlipVertical(void *image, int rowBytes, int rows);

void Rotate_RGB32_90(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes);
void Rotate_RGB32_180(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes);
void Rotate_RGB32_270(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes);
void Rotate_RGB32_90_opt(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes);
void Rotate_RGB32_270_opt(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes);

void Rotate_RGB24_90(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes);
void Rotate_RGB24_180(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes);
void Rotate_RGB24_270(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes);
void Rotate_RGB24_90_opt(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes);
void Rotate_RGB24_270_opt(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes);

void Rotate_byte_90(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes);
void Rotate_byte_180(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes);
void Rotate_byte_270(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes);

void Rotate_yuyv_90(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes);
void Rotate_yuyv_180(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes);
void Rotate_yuyv_270(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes);

void Rotate_uyvy_90(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes);
void Rotate_uyvy_180(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes);
void Rotate_uyvy_270(const void *src, int width, int height, int srcRowBytes, void *dst, int dstRowBytes);

// Planar 4:2:0: the luma plane is rotated as one-byte pixels, each chroma
// plane as width/2 x height/2 one-byte pixels when width and height are both
// at least 2.
void Rotate_YUV12_90(const void *srcY, int srcYRowBytes, const void *srcCb, int srcCbRowBytes,
                     const void *srcCr, int srcCrRowBytes, int width, int height,
                     void *dstY, int dstYRowBytes, void *dstCb, int dstCbRowBytes,
                     void *dstCr, int dstCrRowBytes);
void Rotate_YUV12_180(const void *srcY, int srcYRowBytes, const void *srcCb, int srcCbRowBytes,
                      const void *srcCr, int srcCrRowBytes, int width, int height,
                      void *dstY, int dstYRowBytes, void *dstCb, int dstCbRowBytes,
                      void *dstCr, int dstCrRowBytes);
void Rotate_YUV12_270(const void *srcY, int srcYRowBytes, const void *srcCb, int srcCbRowBytes,
                      const void *srcCr, int srcCrRowBytes, int width, int height,
                      void *dstY, int dstYRowBytes, void *dstCb, int dstCbRowBytes,
                      void *dstCr, int dstCrRowBytes);

#ifdef __cplusplus
}
#endif
