#pragma once
// Red-cyan anaglyph from a left and a right picture of 8-bit blue, green, red
// pixels (each followed by extraBytes bytes: 0 for 24-bit, 1 for 32-bit
// pixels, never read nor written). Both pictures go to linear light, each is
// weighted by its eye's least-squares projection matrix, the sum goes back to
// gamma codes in the destination.
//
// The destination row length is positive; a source's may be negative, so a
// source can run bottom-up. Every row length must hold width * 3 bytes: a
// shorter one is a programming error (assertion) and, with assertions off,
// the call writes nothing. Both source rows are read before the destination
// row is written, so the destination may be either source, row for row.
// A width or height of 0 or less writes nothing.
//
// Safe on several threads at once with different pictures. The row buffer is
// per thread and grows only with the width, so steady use allocates nothing.

#ifdef __cplusplus
extern "C" {
#endif

void AnaglyphFrom2Bgr(void *img, int imgExtraBytes, unsigned long imgRowBytes,
                      const void *imgLeft, int imgLeftExtraBytes, long imgLeftRowBytes,
                      const void *imgRight, int imgRightExtraBytes, long imgRightRowBytes,
                      int width, int height);

// A stereo picture (two eyes in one buffer) merged in place into one anaglyph
// at the start of the buffer; width and height are those of the whole stereo
// picture, is32 picks 32-bit over 24-bit pixels. Side by side (LR: left eye in
// the left half, RL: in the right half) needs an even width and
// dstRowBytes <= srcRowBytes, and leaves rows of dstRowBytes; one above the
// other (TLBR: left eye on top, TRBL: below) needs an even height and keeps
// the row length. Returns 0, writing nothing, when a condition fails.
int AnaglyphFrom2BgrHorizontalLR(void *img, int is32, unsigned long dstRowBytes, unsigned long srcRowBytes,
                                 int width, int height);
int AnaglyphFrom2BgrHorizontalRL(void *img, int is32, unsigned long dstRowBytes, unsigned long srcRowBytes,
                                 int width, int height);
int AnaglyphFrom2BgrVerticalTLBR(void *img, int is32, unsigned long rowBytes, int width, int height);
int AnaglyphFrom2BgrVerticalTRBL(void *img, int is32, unsigned long rowBytes, int width, int height);

#ifdef __cplusplus
}
#endif
