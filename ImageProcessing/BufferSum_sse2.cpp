/*
 * Implements the three buffer adds with SSE2, eight 16-bit values per step, relying on the
 * instruction set's own saturation, with a scalar tail that applies the clamp directly to the
 * exact sum.
 */
#include "ImageProcessing/BufferSum.h"

#include <emmintrin.h>

namespace {

// Saturating doublings after a saturating sum equal the clamped exact result:
// once a lane saturates it stays at its bound.
template <int Doublings>
void AddSse2(short *dst, const short *src, unsigned long count)
{
    const __m128i zero = _mm_setzero_si128();
    unsigned long i = 0;
    // Runs only while eight whole lanes remain; a count below 8 goes straight to the scalar tail.
    for (; i + 8 <= count; i += 8) {
        __m128i v = _mm_adds_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(dst + i)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i)));
        for (int d = 0; d < Doublings; ++d)
            v = _mm_adds_epi16(v, v);
        // A negative sum stays negative through saturating doublings, so only the forms whose
        // lower bound is 0 need the max: -3 + -3 = -6, doubled to -12 and raised to 0, which is
        // the same as the tail computes.
        if (Doublings > 0)
            v = _mm_max_epi16(v, zero);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), v);
    }
    // The leftover count % 8 values use the same bounds as the vector lanes, so results do not
    // depend on where the tail starts.
    const int low = Doublings > 0 ? 0 : -32768;
    for (; i < count; ++i) {
        const int v = (int{dst[i]} + int{src[i]}) * (1 << Doublings);
        dst[i] = static_cast<short>(v < low ? low : (v > 32767 ? 32767 : v));
    }
}

} // namespace

extern "C" {

void Int16BufAdd_SSE2(short *dst, const short *src, unsigned long count)
{
    AddSse2<0>(dst, src, count);
}

void Int16BufAdd2_SSE2(short *dst, const short *src, unsigned long count)
{
    AddSse2<1>(dst, src, count);
}

void Int16BufAdd4_SSE2(short *dst, const short *src, unsigned long count)
{
    AddSse2<2>(dst, src, count);
}

}
