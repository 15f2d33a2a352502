/*
 * Transforms whole blocks of eight triples with LinearTerms, each block being three unaligned
 * vectors of 24 shorts, then passes the count % 8 left-over triples to Transform_Generic. The
 * vectors start at shorts 0, 8 and 16, whose components are 0, 2 and 1.
 */
#include "ImageProcessing/LinearTransform.h"

#include "ImageProcessing/LinearTransformLanes.h"

#include <emmintrin.h>

void CLinearTransformInt16x3::Transform_SSE2(short *buf, unsigned long count) const
{
    // Eight triples are three vectors whose lane 0 holds component 0, 2 and 1.
    static constexpr int kPhase[3] = {0, 2, 1};
    // Example: a count of 19 gives two blocks and three tail triples.
    const unsigned long blocks = count / 8;
    const __m128i zero = _mm_setzero_si128();
    short *p = buf;
    for (unsigned long i = 0; i < blocks; ++i, p += 24) {
        __m128i *v = reinterpret_cast<__m128i *>(p);
        const __m128i w[5] = {zero, _mm_loadu_si128(v), _mm_loadu_si128(v + 1), _mm_loadu_si128(v + 2), zero};
        __m128i r[3];
        for (int j = 0; j < 3; ++j)
            r[j] = LinearTerms(w[j], w[j + 1], w[j + 2], m_lanes[kPhase[j]]);
        _mm_storeu_si128(v, r[0]);
        _mm_storeu_si128(v + 1, r[1]);
        _mm_storeu_si128(v + 2, r[2]);
    }
    Transform_Generic(p, count % 8);
}
