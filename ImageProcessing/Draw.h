#pragma once
// Drawing straight into caller-owned pixel buffers: a text overlay in the
// built-in bitmap font, three ways of putting one 32-bit picture onto another,
// a translucent tint rectangle, opaque fills and a one-pixel line.
// Bytes 0, 1, 2 of a pixel are blue, green, red; byte 3 of a 32-bit pixel is
// its alpha. Stateless, no allocation, any thread; the caller keeps other
// writers off the buffers for the duration of a call.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One glyph of the built-in font: the advance (and drawn width) in pixels and
// one bit mask per line of the 16-line cell, bottom line first; bit k is the
// pixel in column k from the glyph's left edge.
typedef struct DrawFontGlyph {
    int32_t width;
    uint32_t rows[16];
} DrawFontGlyph;

// Indexed by the 8-bit character code (Windows-1251 above 127).
extern const DrawFontGlyph glb_font_array[256];

// Draws len bytes of text (len < 0: up to the terminating zero), the 16-line
// cell starting at memory row y and column x, into an image of step-byte pixels
// and row length width * step. Set bits blend setColor, clear bits clearColor
// (packed 0xAARRGGBB, AA the opacity). topDown is non-zero when the image's
// first row in memory is the top of the picture. Returns the x after the last
// glyph, or the length when it is 0 or less.
int DrawTextDirect(uint8_t *image, int width, int height, int step, const char *text, int len,
                   int x, int y, uint32_t setColor, uint32_t clearColor, uint8_t topDown);

// Puts a 32-bit source with its first pixel at (x, y) of a 32-bit destination,
// clipped at every edge: a plain copy of all four bytes, a straight-alpha blend
// and a premultiplied-alpha blend (the blends keep the destination's alpha).
void DrawImage_32_32_copy(uint8_t *dst, int dstW, int dstH, int dstRowBytes, const uint8_t *src,
                          int srcW, int srcH, int srcRowBytes, int x, int y);
void DrawImage_32_32(uint8_t *dst, int dstW, int dstH, int dstRowBytes, const uint8_t *src,
                     int srcW, int srcH, int srcRowBytes, int x, int y);
void DrawImage_32_32premult(uint8_t *dst, int dstW, int dstH, int dstRowBytes,
                            const uint8_t *src, int srcW, int srcH, int srcRowBytes, int x, int y);

// Tints a rectangle with a colour of opacity alpha; extraBytes is 0 for 24-bit
// and 1 for 32-bit pixels (byte 3 is left alone).
void DrawImageColorRect(uint8_t *image, int imgW, int imgH, int imgRowBytes, int extraBytes, int x,
                        int y, int w, int h, uint8_t red, uint8_t green, uint8_t blue,
                        uint8_t alpha);

// Opaque fills; the 32-bit one writes alpha to byte 3.
void DrawImageFillColorRect32(uint8_t *image, int imgW, int imgH, int imgRowBytes, int x, int y,
                              int w, int h, uint8_t red, uint8_t green, uint8_t blue,
                              uint8_t alpha);
void DrawImageFillColorRect24(uint8_t *image, int imgW, int imgH, int imgRowBytes, int x, int y,
                              int w, int h, uint8_t red, uint8_t green, uint8_t blue);

// A one-pixel line from (x0, y0) towards (x1, y1), the end point not drawn, in
// a 32-bit image of row length width * 4; bytes 0-2 of each pixel get the
// colour (0x00RRGGBB), byte 3 is not written.
void DrawImageLine32(uint8_t *image, int width, int height, int x0, int y0, int x1, int y1,
                     uint32_t color);

#ifdef __cplusplus
}
#endif
