/*
 * Applies a 3x3 matrix in place to the three colour bytes of each pixel of 24-bit and 32-bit BGR
 * pictures, after converting the matrix to 4096-unit fixed point. Each constructor turns the
 * matrix into weight triples per output component: the diagonal, the next component and the
 * component after next. It then expands those triples into SSE2 lane vectors and a scalar table.
 * Transform walks the rows, sending whole groups of 16 (24-bit) or 4 (32-bit) pixels through the
 * SSE2 loops and the leftover pixels through ConvPixel.
 */
#include "ImageProcessing/PixelTransform.h"

#include "ImageProcessing/LinearTransformLanes.h"

#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <emmintrin.h>

namespace {

// x * 4096 rounded half away from zero, saturated to 16 bits.
std::int16_t ToFixed(double x)
{
    // NaN fails both range comparisons below, so it is turned into a zero weight before it could
    // reach the cast.
    if (std::isnan(x))
        return 0;
    // Example: 0.299 gives round(1224.7) = 1225, and 8.0 gives 32768, which saturates to 32767.
    const double v = std::round(x * 4096.0);
    if (v > 32767.0)
        return 32767;
    if (v < -32768.0)
        return -32768;
    return static_cast<std::int16_t>(v);
}

// base[0] diagonal, base[1] next, base[2] after next, per output component.
void BaseWeights(const CMatrix3x3<double> &m, std::int16_t (&base)[3][3])
{
    const std::int16_t c00 = ToFixed(m.x00), c10 = ToFixed(m.x10), c20 = ToFixed(m.x20);
    const std::int16_t c01 = ToFixed(m.x01), c11 = ToFixed(m.x11), c21 = ToFixed(m.x21);
    const std::int16_t c02 = ToFixed(m.x02), c12 = ToFixed(m.x12), c22 = ToFixed(m.x22);
    // Row i of base holds, for output component j, the weight of input component (j + i) % 3, the
    // order ConvPixel reads: base[1][2] is c02, the weight of input 0 on output 2.
    const std::int16_t b[3][3] = {{c00, c11, c22}, {c10, c21, c02}, {c20, c01, c12}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            base[i][j] = b[i][j];
}

bool FitsFixed(double x)
{
    // A weight fits when it is under 8 in magnitude and does not round up to 32768: 7.9999 rounds
    // to 32768 and fails, while -7.9999 rounds to -32768 and passes.
    return std::fabs(x) < 8 && std::round(x * 4096.0) <= 32767.0;
}

// Spread an 8-bit input over a 16-bit lane as v * 128.
inline __m128i Widen128Lo(__m128i bytes)
{
    // Unpacking with zero as the low byte puts each byte in the high half of its word (v * 256),
    // and the shift halves it, so 255 becomes 32640 and stays positive as a signed 16-bit value.
    return _mm_srli_epi16(_mm_unpacklo_epi8(_mm_setzero_si128(), bytes), 1);
}

inline __m128i Widen128Hi(__m128i bytes)
{
    return _mm_srli_epi16(_mm_unpackhi_epi8(_mm_setzero_si128(), bytes), 1);
}

// Lane phase (component of lane 0) of the six 8-lane vectors of a 48-byte block.
constexpr int kPhase24[6] = {0, 2, 1, 0, 2, 1};

void TransformBgr24_BGR24_SSE2(const std::int16_t (&lanes)[3][5][8], std::uint8_t *p, std::size_t lineBytes)
{
    assert(( lineBytes % 48 ) == 0);
    const __m128i zero = _mm_setzero_si128();
    for (std::uint8_t *end = p + lineBytes; p < end; p += 48) {
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
        const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 32));
        // The zero vectors at both ends let each of the six windows w[j], w[j + 1], w[j + 2] be
        // formed from within the 48-byte block.
        const __m128i w[8] = {zero,           Widen128Lo(b0), Widen128Hi(b0), Widen128Lo(b1),
                              Widen128Hi(b1), Widen128Lo(b2), Widen128Hi(b2), zero};
        __m128i r[6];
        for (int j = 0; j < 6; ++j)
            r[j] = _mm_srai_epi16(LinearTerms(w[j], w[j + 1], w[j + 2], lanes[kPhase24[j]]), 3);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm_packus_epi16(r[0], r[1]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 16), _mm_packus_epi16(r[2], r[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 32), _mm_packus_epi16(r[4], r[5]));
    }
}

// Within each pixel the next component of blue, green, red is green, red,
// blue and the one after red, blue, green: two word shuffles instead of the
// shifted neighbours of LinearTerms, whose second product in each term has a
// zero weight for 32-bit pixels. Same products, same sums, same bytes.
void TransformBgra32_BGRA32_SSE2(const std::int16_t (&lanes)[5][8], std::uint8_t *p, std::size_t lineBytes)
{
    assert(( lineBytes % 16 ) == 0);
    const __m128i *w = reinterpret_cast<const __m128i *>(lanes);
    const __m128i diag = _mm_load_si128(w);
    // These sums give one weight vector for the next component and one for the component after
    // next, which the shuffles in terms bring into line.
    const __m128i nextW = _mm_add_epi16(_mm_load_si128(w + 1), _mm_load_si128(w + 2));
    const __m128i afterW = _mm_add_epi16(_mm_load_si128(w + 3), _mm_load_si128(w + 4));
    const auto terms = [&](__m128i v) {
        // _MM_SHUFFLE(3, 0, 2, 1) moves words 1, 2, 0 of each pixel into places 0, 1, 2, and (3,
        // 1, 0, 2) moves words 2, 0, 1; word 3 (alpha) stays in place in both.
        const __m128i next = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 0, 2, 1)), _MM_SHUFFLE(3, 0, 2, 1));
        const __m128i after = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 1, 0, 2)), _MM_SHUFFLE(3, 1, 0, 2));
        const __m128i sum = _mm_adds_epi16(_mm_mulhi_epi16(v, diag), _mm_mulhi_epi16(next, nextW));
        // mulhi of v * 128 and a 4096-unit weight yields v * weight / 512, and the shift by 3
        // makes that v * weight / 4096: v 200 with weight 4096 gives 1600, then 200. The adds
        // saturate at 16 bits, and packus clamps the result to 0..255.
        return _mm_srai_epi16(_mm_adds_epi16(sum, _mm_mulhi_epi16(after, afterW)), 3);
    };
    for (std::uint8_t *end = p + lineBytes; p < end; p += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm_packus_epi16(terms(Widen128Lo(b)), terms(Widen128Hi(b))));
    }
}

inline std::uint8_t ClampByte(int v)
{
    return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// One pixel exactly: the sum of the three products, truncated toward zero.
inline void ConvPixel(const std::int16_t (&c)[3][8], std::uint8_t *p)
{
    // All three inputs are read before any byte is written, because later components still need
    // the original values.
    const int in[3] = {p[0], p[1], p[2]};
    for (int b = 0; b < 3; ++b) {
        const int sum = c[0][b] * in[b] + c[1][b] * in[(b + 1) % 3] + c[2][b] * in[(b + 2) % 3];
        // Integer division truncates toward zero before ClampByte bounds the result: a sum of
        // -5000 gives -1, which is stored as 0.
        p[b] = ClampByte(sum / 4096);
    }
}

} // namespace

bool CLinearTransformBgr24_SSE2::CanHold(const CMatrix3x3<double> &m)
{
    // Every one of the nine weights must pass FitsFixed.
    return FitsFixed(m.x00) && FitsFixed(m.x10) && FitsFixed(m.x20) && FitsFixed(m.x01)
        && FitsFixed(m.x11) && FitsFixed(m.x21) && FitsFixed(m.x02) && FitsFixed(m.x12)
        && FitsFixed(m.x22);
}

CLinearTransformBgr24_SSE2::CLinearTransformBgr24_SSE2() : m_coeffs{}, m_lanes{}
{
}

CLinearTransformBgr24_SSE2::CLinearTransformBgr24_SSE2(const CMatrix3x3<double> &matrix)
{
    // The assert checks only magnitude under 8; a weight that rounds to 32768 is saturated to
    // 32767 by ToFixed.
    assert(std::fabs( matrix.x00 ) < 8 && std::fabs( matrix.x10 ) < 8 && std::fabs( matrix.x20 ) < 8 && std::fabs( matrix.x01 ) < 8 && std::fabs( matrix.x11 ) < 8 && std::fabs( matrix.x21 ) < 8 && std::fabs( matrix.x02 ) < 8 && std::fabs( matrix.x12 ) < 8 && std::fabs( matrix.x22 ) < 8);
    std::int16_t base[3][3];
    BaseWeights(matrix, base);
    ExpandLinearTables3(base, m_coeffs, m_lanes);
}

void CLinearTransformBgr24_SSE2::Transform(void *pixels, unsigned width, unsigned height,
                                           unsigned long rowBytes) const
{
    // Width 100 gives 96 pixels (288 bytes, a multiple of 48) for the SSE2 loop and 4 pixels for
    // ConvPixel.
    const std::size_t vectorPixels = width / 16 * 16;
    std::uint8_t *row = static_cast<std::uint8_t *>(pixels);
    for (unsigned y = 0; y < height; ++y, row += static_cast<long>(rowBytes)) {
        TransformBgr24_BGR24_SSE2(m_lanes, row, vectorPixels * 3);
        for (std::size_t x = vectorPixels; x < width; ++x)
            ConvPixel(m_coeffs, row + x * 3);
    }
}

CLinearTransformBgra32_SSE2::CLinearTransformBgra32_SSE2() : m_coeffs{}, m_lanes{}
{
}

CLinearTransformBgra32_SSE2::CLinearTransformBgra32_SSE2(const CMatrix3x3<double> &matrix)
{
    assert(std::fabs( matrix.x00 ) < 8 && std::fabs( matrix.x10 ) < 8 && std::fabs( matrix.x20 ) < 8 && std::fabs( matrix.x01 ) < 8 && std::fabs( matrix.x11 ) < 8 && std::fabs( matrix.x21 ) < 8 && std::fabs( matrix.x02 ) < 8 && std::fabs( matrix.x12 ) < 8 && std::fabs( matrix.x22 ) < 8);
    std::int16_t base[3][3];
    BaseWeights(matrix, base);
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 8; ++k)
            m_coeffs[v][k] = (k % 4 == 3) ? (v == 0 ? 4096 : 0) : base[v][k % 4];
    ExpandLinearLanes4(base, m_lanes);
}

void CLinearTransformBgra32_SSE2::Transform(void *pixels, unsigned width, unsigned height,
                                            unsigned long rowBytes) const
{
    // Width 10 gives 8 SSE2 pixels and 2 ConvPixel pixels; ConvPixel writes bytes 0 to 2 only, so
    // the alpha of those pixels is left as it was.
    const std::size_t vectorPixels = width / 4 * 4;
    std::uint8_t *row = static_cast<std::uint8_t *>(pixels);
    for (unsigned y = 0; y < height; ++y, row += static_cast<long>(rowBytes)) {
        TransformBgra32_BGRA32_SSE2(m_lanes, row, vectorPixels * 4);
        for (std::size_t x = vectorPixels; x < width; ++x)
            ConvPixel(m_coeffs, row + x * 4);
    }
}
