#pragma once
// What every picture operation of the image library shares.
//
// A picture is a pointer to the first byte of row 0, a width and a height in
// pixels and a row length in bytes (the distance between two row starts; bytes
// after a row's pixels are padding that no operation writes unless it says so).
// Whether row 0 is the top or the bottom is the caller's business. Callers own
// every buffer; the functions allocate nothing and keep no state.
//
// Layouts by bits per pixel (byte 0 is the lowest address):
//   12  YUV12: luma plane, then Cb, then Cr (each width/2 x height/2), one chroma
//       pair per 2x2 block
//   16  packed 4:2:2, 4 bytes per 2 pixels: UYVY and HDYC Cb Y0 Cr Y1,
//       YUVS422 Y0 Cb Y1 Cr
//   20  V210, 16 bytes per 6 pixels: four little-endian words of three 10-bit
//       samples (bits 0-9, 10-19, 20-29): Cb0 Y0 Cr0 | Y1 Cb1 Y2 | Cr1 Y3 Cb2 |
//       Y4 Cr2 Y5
//   24  RGB24: blue, green, red
//   32  RGB32: blue, green, red, fourth byte (BGR32: red, green, blue, fourth;
//       ARGB32: alpha, red, green, blue)
// Samples are limited-range video levels; UYVY, YUVS422 and YUV12 use BT.601,
// HDYC and V210 BT.709.

#ifdef __cplusplus
extern "C" {
#endif

// Bits-per-pixel numbers by which operations select a layout.
enum {
    kImageBitsYuv12 = 12,
    kImageBitsPacked422 = 16,
    kImageBitsV210 = 20,
    kImageBitsRgb24 = 24,
    kImageBitsRgb32 = 32
};

// Byte clamp: ColorDepthByteClampPtr[i] is 0 for i < 0, i for 0..255 and 255
// above. Valid for every index the YUV-to-RGB formulas reach from 8-bit input,
// kClampTableLow..kClampTableHigh inclusive.
enum { kClampTableLow = -288, kClampTableHigh = 546 };
extern const unsigned char *const ColorDepthByteClampPtr;

// YUV to RGB coefficients: luma factor, Cb to blue, Cb to green, Cr to green,
// Cr to red. Generic forms scale by 1/256, SSE2 forms by 1/64 (16-bit lanes).
enum {
    kBt601Luma = 298, kBt601CbBlue = 516, kBt601CbGreen = -100, kBt601CrGreen = -208, kBt601CrRed = 409,
    kBt709Luma = 298, kBt709CbBlue = 539, kBt709CbGreen = -54, kBt709CrGreen = -136, kBt709CrRed = 457,
    kBt601LumaSse2 = 74, kBt601CbBlueSse2 = 130, kBt601CbGreenSse2 = -25, kBt601CrGreenSse2 = -52, kBt601CrRedSse2 = 102,
    kBt709LumaSse2 = 74, kBt709CbBlueSse2 = 135, kBt709CbGreenSse2 = -14, kBt709CrGreenSse2 = -34, kBt709CrRedSse2 = 114
};

// Rounding bias of the generic YUV-to-RGB formulas: a whole step for 4:2:2 and
// V210, half a step for YUV12.
enum { kBias422 = 256, kBiasYuv12 = 128 };

// RGB to YUV (BT.601): luma 66 R + 129 G + 25 B at 1/256 (generic) or
// 33 R + 64 G + 13 B at 1/128 (SSE2); chroma at 1/256 in both forms.
enum {
    kLumaR = 66, kLumaG = 129, kLumaB = 25,
    kLumaRSse2 = 33, kLumaGSse2 = 64, kLumaBSse2 = 13,
    kCbB = 112, kCbG = -74, kCbR = -38,
    kCrR = 112, kCrG = -94, kCrB = -18
};

#ifdef __cplusplus
}
#endif
