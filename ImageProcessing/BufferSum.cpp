/*
 * Holds the portable saturating adds for 16-bit sample buffers and the three public entry points.
 * Each entry point keeps, in a function static, a pointer to either its SSE2 form or its generic
 * form and forwards every call through it.
 */
#include "ImageProcessing/BufferSum.h"

#include "ImageProcessing/CpuFeatures.h"

#include <cassert>

namespace {

using AddFn = void (*)(short *, const short *, unsigned long);

// Gain and Low set the scale and the lower bound. The sum is formed in int, where even 4 ×
// (-65536) fits, so the clamp is applied once to the exact value. With Gain 2, 20000 + (-5000) =
// 15000 becomes 30000 and is kept, while 20000 + 0 gives 40000, which is clamped to 32767.
template <int Gain, int Low>
void AddScaled(short *buf, const short *src, unsigned long count)
{
    short *const bufEnd = buf + count;
    for (; count > 0; --count, ++buf, ++src) {
        const int v = Gain * (int{*buf} + int{*src});
        *buf = static_cast<short>(v < Low ? Low : (v > 32767 ? 32767 : v));
    }
    // Checks that the loop advanced buf exactly count places; a count of 0 skips the loop and
    // leaves buf equal to bufEnd.
    assert(buf == bufEnd);
    (void)bufEnd;
}

} // namespace

extern "C" {

void Int16BufAdd_Generic(short *dst, const short *src, unsigned long count)
{
    AddScaled<1, -32768>(dst, src, count);
}

void Int16BufAdd2_Generic(short *dst, const short *src, unsigned long count)
{
    AddScaled<2, 0>(dst, src, count);
}

void Int16BufAdd4_Generic(short *dst, const short *src, unsigned long count)
{
    AddScaled<4, 0>(dst, src, count);
}

// Each picks its form once; concurrent first calls are safe through the
// one-time initialisation of function statics.
void Int16BufAdd(short *dst, const short *src, unsigned long count)
{
    static const AddFn fn = SSE2Support() ? &Int16BufAdd_SSE2 : &Int16BufAdd_Generic;
    fn(dst, src, count);
}

void Int16BufAdd2(short *dst, const short *src, unsigned long count)
{
    static const AddFn fn = SSE2Support() ? &Int16BufAdd2_SSE2 : &Int16BufAdd2_Generic;
    fn(dst, src, count);
}

void Int16BufAdd4(short *dst, const short *src, unsigned long count)
{
    static const AddFn fn = SSE2Support() ? &Int16BufAdd4_SSE2 : &Int16BufAdd4_Generic;
    fn(dst, src, count);
}

}
