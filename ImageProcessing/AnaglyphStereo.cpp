/*
 * Turns one stereo buffer into two source views and has AnaglyphFrom2Bgr write the anaglyph over
 * the start of the same buffer. Side by side, the two views start eyeBytes apart and share the
 * full row length as stride. One above the other, they start height / 2 rows apart. The four
 * exported functions only choose the layout and which view is the left eye.
 */
#include "ImageProcessing/Anaglyph.h"

// Every destination row lies at or before the source rows it is made from,
// and AnaglyphFrom2Bgr reads both source rows before writing, so the merge
// runs in place from the top without overwriting rows not yet read.

namespace {

// For example, 24-bit, width 1280: eyeBytes is 640 * 3 = 1920. LR passes base as the left view and
// base + 1920 as the right; RL swaps them. Destination row r, at r * dstRowBytes, never starts
// after source row r because dstRowBytes <= srcRowBytes.
int SideBySide(void *img, int is32, unsigned long dstRowBytes, unsigned long srcRowBytes, int width, int height,
               bool leftFirst)
{
    if (!img || width <= 0 || height <= 0 || (width & 1) != 0)
        return 0;
    const unsigned long pixelBytes = is32 ? 4 : 3;
    const unsigned long eyeBytes = static_cast<unsigned long>(width / 2) * pixelBytes;
    // A destination row must hold one half-width anaglyph row, and a source row the whole stereo
    // width.
    if (dstRowBytes > srcRowBytes || dstRowBytes < eyeBytes ||
        srcRowBytes < static_cast<unsigned long>(width) * pixelBytes)
        return 0;
    auto *base = static_cast<unsigned char *>(img);
    const unsigned char *left = leftFirst ? base : base + eyeBytes;
    const unsigned char *right = leftFirst ? base + eyeBytes : base;
    // For 32-bit pixels each pixel's fourth byte is skipped, neither read nor written.
    const int extra = is32 ? 1 : 0;
    AnaglyphFrom2Bgr(img, extra, dstRowBytes, left, extra, static_cast<long>(srcRowBytes), right, extra,
                     static_cast<long>(srcRowBytes), width / 2, height);
    return 1;
}

int TopBottom(void *img, int is32, unsigned long rowBytes, int width, int height, bool leftFirst)
{
    if (!img || width <= 0 || height <= 0 || (height & 1) != 0)
        return 0;
    const unsigned long pixelBytes = is32 ? 4 : 3;
    if (rowBytes < static_cast<unsigned long>(width) * pixelBytes)
        return 0;
    auto *base = static_cast<unsigned char *>(img);
    // For example, height 720: the lower view starts 360 rows in. Destination row r overlaps only
    // upper row r, which is read before it is written.
    const unsigned char *lower = base + static_cast<unsigned long>(height / 2) * rowBytes;
    const unsigned char *left = leftFirst ? base : lower;
    const unsigned char *right = leftFirst ? lower : base;
    const int extra = is32 ? 1 : 0;
    AnaglyphFrom2Bgr(img, extra, rowBytes, left, extra, static_cast<long>(rowBytes), right, extra,
                     static_cast<long>(rowBytes), width, height / 2);
    return 1;
}

} // namespace

int AnaglyphFrom2BgrHorizontalLR(void *img, int is32, unsigned long dstRowBytes, unsigned long srcRowBytes,
                                 int width, int height)
{
    return SideBySide(img, is32, dstRowBytes, srcRowBytes, width, height, true);
}

int AnaglyphFrom2BgrHorizontalRL(void *img, int is32, unsigned long dstRowBytes, unsigned long srcRowBytes,
                                 int width, int height)
{
    return SideBySide(img, is32, dstRowBytes, srcRowBytes, width, height, false);
}

int AnaglyphFrom2BgrVerticalTLBR(void *img, int is32, unsigned long rowBytes, int width, int height)
{
    return TopBottom(img, is32, rowBytes, width, height, true);
}

int AnaglyphFrom2BgrVerticalTRBL(void *img, int is32, unsigned long rowBytes, int width, int height)
{
    return TopBottom(img, is32, rowBytes, width, height, false);
}
