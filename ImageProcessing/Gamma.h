#pragma once
// BT.709 gamma codes to 16-bit linear light and back, one table lookup per
// component. Linear values run from 0 (black) to 32767 (full intensity); rows
// of linear pixels are packed triples in the pixel's component order. A
// gamma-encoded pixel is three component bytes followed by extraBytes bytes
// (0 for 24-bit, 1 for 32-bit pixels) that are neither read nor written.
// Converting any code to linear and back gives the code again.

#ifdef __cplusplus
extern "C" {
#endif

// count pixels of src to count triples of dst. A count of 0 or less does nothing.
void BTGamma8x3PadToLinearInt16x3(short *dst, const void *src, int srcExtraBytes, int count);

// count triples of src to count pixels of dst. Linear values outside 0..32767
// are clamped into that range first. A count of 0 or less does nothing.
void LinearInt16x3ToBTGamma8x3Pad(void *dst, int dstExtraBytes, const short *src, int count);

#ifdef __cplusplus
}
#endif
