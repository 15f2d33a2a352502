#pragma once
// Lane tables shared by the forms of the 3 x 3 transforms on rows of
// three-component pixels (not part of the library's interface).
//
// A transform's three coefficient vectors hold, for a lane whose component is
// b: the diagonal c_bb, the weight of the next component of the same pixel and
// the weight of the one after that (cyclically within the pixel). In a row of
// triples "next" is one lane on, or two lanes back for the last component, and
// "after next" two lanes on for the first component, else one lane back. The
// tables split each of those two terms into a pair of lane-shifted products of
// which one always has a zero weight, so each term stays one exact product.

#include <cstdint>
#include <emmintrin.h>

// base[0..2][b] are the diagonal, next and after-next weights of component b.
// coeffs[v][k] gets base[v] of the component of lane k in a row that starts
// with component 0; lanes[phase][term][k] the split terms, where the phase is
// the component of lane 0 (0, 1 or 2) and the terms are diagonal, next (+1),
// next (-2), after next (+2), after next (-1).
inline void ExpandLinearTables3(const std::int16_t base[3][3], std::int16_t (&coeffs)[3][8],
                                std::int16_t (&lanes)[3][5][8])
{
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 8; ++k)
            coeffs[v][k] = base[v][k % 3];
    for (int phase = 0; phase < 3; ++phase) {
        for (int k = 0; k < 8; ++k) {
            const int b = (phase + k) % 3;
            lanes[phase][0][k] = base[0][b];
            lanes[phase][1][k] = b < 2 ? base[1][b] : 0;
            lanes[phase][2][k] = b == 2 ? base[1][b] : 0;
            lanes[phase][3][k] = b == 0 ? base[2][b] : 0;
            lanes[phase][4][k] = b != 0 ? base[2][b] : 0;
        }
    }
}

// The same for 32-bit pixels (blue, green, red, alpha): every vector holds two
// whole pixels; the alpha lane keeps its value through a diagonal of 4096 and
// zero weights elsewhere.
inline void ExpandLinearLanes4(const std::int16_t base[3][3], std::int16_t (&out)[5][8])
{
    for (int k = 0; k < 8; ++k) {
        const int b = k % 4;
        const bool colour = b < 3;
        out[0][k] = colour ? base[0][b] : 4096;
        out[1][k] = b < 2 ? base[1][b] : 0;
        out[2][k] = b == 2 ? base[1][b] : 0;
        out[3][k] = b == 0 ? base[2][b] : 0;
        out[4][k] = (b == 1 || b == 2) ? base[2][b] : 0;
    }
}

// One vector of results: the three terms (signed high halves of the products)
// added with 16-bit saturation in the order diagonal, next, after next. prev
// and next are the neighbouring vectors of the row (zero at block edges, whose
// lanes only ever meet zero weights).
inline __m128i LinearTerms(__m128i prev, __m128i cur, __m128i next, const std::int16_t (&t)[5][8])
{
    const __m128i *w = reinterpret_cast<const __m128i *>(t);
    const __m128i plus1 = _mm_or_si128(_mm_srli_si128(cur, 2), _mm_slli_si128(next, 14));
    const __m128i plus2 = _mm_or_si128(_mm_srli_si128(cur, 4), _mm_slli_si128(next, 12));
    const __m128i minus1 = _mm_or_si128(_mm_slli_si128(cur, 2), _mm_srli_si128(prev, 14));
    const __m128i minus2 = _mm_or_si128(_mm_slli_si128(cur, 4), _mm_srli_si128(prev, 12));
    const __m128i diag = _mm_mulhi_epi16(cur, _mm_load_si128(w + 0));
    const __m128i nextTerm = _mm_add_epi16(_mm_mulhi_epi16(plus1, _mm_load_si128(w + 1)),
                                           _mm_mulhi_epi16(minus2, _mm_load_si128(w + 2)));
    const __m128i afterTerm = _mm_add_epi16(_mm_mulhi_epi16(plus2, _mm_load_si128(w + 3)),
                                            _mm_mulhi_epi16(minus1, _mm_load_si128(w + 4)));
    return _mm_adds_epi16(_mm_adds_epi16(diag, nextTerm), afterTerm);
}
