#pragma once
// Saturating sums of two buffers of signed 16-bit values; the destination
// receives the result. count is a number of values. With s = dst[i] + src[i]
// computed exactly:
//   Int16BufAdd:  s clamped to -32768..32767
//   Int16BufAdd2: 2*s clamped to 0..32767
//   Int16BufAdd4: 4*s clamped to 0..32767
// The generic and SSE2 forms give identical results; each dispatcher picks one
// by SSE2Support() at its first call and keeps it.

#ifdef __cplusplus
extern "C" {
#endif

void Int16BufAdd(short *dst, const short *src, unsigned long count);
void Int16BufAdd2(short *dst, const short *src, unsigned long count);
void Int16BufAdd4(short *dst, const short *src, unsigned long count);

void Int16BufAdd_Generic(short *dst, const short *src, unsigned long count);
void Int16BufAdd2_Generic(short *dst, const short *src, unsigned long count);
void Int16BufAdd4_Generic(short *dst, const short *src, unsigned long count);

void Int16BufAdd_SSE2(short *dst, const short *src, unsigned long count);
void Int16BufAdd2_SSE2(short *dst, const short *src, unsigned long count);
void Int16BufAdd4_SSE2(short *dst, const short *src, unsigned long count);

#ifdef __cplusplus
}
#endif
