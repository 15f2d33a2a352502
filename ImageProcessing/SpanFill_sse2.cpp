#include "ImageProcessing/SpanFill.h"

#include <emmintrin.h>
#include <stdint.h>
#include <string.h>

// SSE2 span fillers. The colour group (b, g, r, a) is four floats scaled by
// 255 and stepped by one vector addition per pixel; at each pixel it is
// truncated and saturated to 16 bits (C_k, A = C_3). Products keep their low
// 16 bits, sums saturate at 65535 and each byte result saturates to 0-255; all
// four bytes of a pixel are written. Texels are addressed as U * 4 + V * W * 4
// with the 16-bit factors set by Software3dBindTexture.
//
// Colours are also held to 0-255 and texel coordinates to the texture, which
// changes nothing for input inside 0.0-1.0 and keeps other input from reading
// outside the texture.
//
// Per-frame path: allocates nothing, takes no lock.

namespace {

enum Texture { kNoTexture, kAffine, kPerspective };
enum Mode { kCopyTexel, kModulate, kModulateBlend };

inline __m128i Load32(const void *p)
{
    int32_t v;
    memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

inline void Store32(void *p, __m128i v)
{
    const int32_t x = _mm_cvtsi128_si32(v);
    memcpy(p, &x, 4);
}

inline __m128i Colour16(__m128 colour, __m128i zero, __m128i max255)
{
    const __m128i c = _mm_packs_epi32(_mm_cvttps_epi32(colour), zero);
    return _mm_min_epi16(_mm_max_epi16(c, zero), max255);
}

// (m * A + d * (255 - A)) >> 8 on the four 16-bit lanes of one pixel.
inline __m128i Blend(__m128i m, __m128i c, __m128i dst8, __m128i zero, __m128i max255)
{
    const __m128i a = _mm_shufflelo_epi16(c, 0xFF);
    const __m128i d = _mm_unpacklo_epi8(dst8, zero);
    const __m128i sum = _mm_adds_epu16(_mm_mullo_epi16(m, a), _mm_mullo_epi16(d, _mm_sub_epi16(max255, a)));
    return _mm_srli_epi16(sum, 8);
}

inline void FillSpan(uint32_t *pixels, int count, int32_t value)
{
    const __m128i v = _mm_set1_epi32(value);
    int i = 0;
    for (; i + 4 <= count; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pixels + i), v);
    for (; i < count; ++i)
        memcpy(pixels + i, &value, 4);
}

template <Texture T, Mode M>
void ScanSse2(const Software3d *context, const PolyPointXscan *start, const PolyPointXscan *step, int count,
              uint32_t *pixels)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i max255 = _mm_set1_epi16(255);
    const __m128 scale255 = _mm_set1_ps(255.0f);
    __m128 colour = _mm_mul_ps(_mm_loadu_ps(&start->b), scale255);
    const __m128 colourStep = _mm_mul_ps(_mm_loadu_ps(&step->b), scale255);

    const uint8_t *texels = nullptr;
    __m128 coords = _mm_setzero_ps();
    __m128 coordStep = _mm_setzero_ps();
    __m128 texScale = _mm_setzero_ps();
    __m128i factors = zero;
    __m128i coordMax = zero;
    if constexpr (T != kNoTexture) {
        texels = context->texturePixels;
        texScale = _mm_loadu_ps(context->textureScale);
        factors = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(context->textureFactors));
        coordMax = _mm_set_epi16(0, 0, 0, 0, 0, 0, static_cast<int16_t>(context->textureHeight - 1),
                                 static_cast<int16_t>(context->textureWidth - 1));
        if constexpr (T == kAffine) {
            coords = _mm_mul_ps(_mm_loadu_ps(&start->u), texScale);
            coordStep = _mm_mul_ps(_mm_loadu_ps(&step->u), texScale);
        } else {
            coords = _mm_loadu_ps(&start->uz);
            coordStep = _mm_loadu_ps(&step->uz);
        }
    }

    if constexpr (T == kNoTexture && M == kModulate) {
        // A colour that does not change along the span (a zero step, as
        // for every one-colour quad) gives every pixel the same bytes.
        if (_mm_movemask_ps(_mm_cmpeq_ps(colourStep, _mm_setzero_ps())) == 0xF) {
            FillSpan(pixels, count, _mm_cvtsi128_si32(_mm_packus_epi16(Colour16(colour, zero, max255), zero)));
            return;
        }
    }

    for (int i = 0; i < count; ++i) {
        const __m128i c = Colour16(colour, zero, max255);
        __m128i result;
        if constexpr (T == kNoTexture) {
            if constexpr (M == kModulate)
                result = c;
            else
                result = Blend(c, c, Load32(pixels + i), zero, max255);
        } else {
            __m128 uv;
            if constexpr (T == kAffine) {
                uv = coords;
            } else {
                const __m128 q = _mm_shuffle_ps(coords, coords, _MM_SHUFFLE(2, 2, 2, 2));
                uv = _mm_mul_ps(_mm_div_ps(coords, q), texScale);
            }
            // Lanes 0 and 1 are U and V; texScale zeroes lanes 2 and 3 of the
            // perspective form, and factors are 0 there in any case.
            __m128i uv16 = _mm_packs_epi32(_mm_cvttps_epi32(uv), zero);
            uv16 = _mm_min_epi16(_mm_max_epi16(uv16, zero), coordMax);
            const int32_t offset = _mm_cvtsi128_si32(_mm_madd_epi16(uv16, factors));
            const __m128i texel8 = Load32(texels + offset);
            if constexpr (M == kCopyTexel) {
                result = texel8;
            } else {
                const __m128i t = _mm_unpacklo_epi8(texel8, zero);
                const __m128i m = _mm_srli_epi16(_mm_mullo_epi16(t, c), 8);
                if constexpr (M == kModulate)
                    result = m;
                else
                    result = Blend(m, c, Load32(pixels + i), zero, max255);
            }
            coords = _mm_add_ps(coords, coordStep);
        }
        if constexpr (T != kNoTexture && M == kCopyTexel)
            Store32(pixels + i, result);
        else
            Store32(pixels + i, _mm_packus_epi16(result, zero));
        colour = _mm_add_ps(colour, colourStep);
    }
}

// The texel column the general loop reads for coordinate x: truncated (out
// of range gives INT_MIN), saturated to 16 bits, held to 0 .. uMax.
inline int32_t TexelColumn(float x, int32_t uMax)
{
    int32_t t = _mm_cvttss_si32(_mm_set_ss(x));
    t = t < 0 ? 0 : (t > 32767 ? 32767 : t);
    return t > uMax ? uMax : t;
}

inline float AddSingle(float a, float b) { return _mm_cvtss_f32(_mm_add_ss(_mm_set_ss(a), _mm_set_ss(b))); }

inline uint32_t Bits(float x)
{
    uint32_t b;
    memcpy(&b, &x, 4);
    return b;
}

// The affine texel copy (TXT_WC_NB) of a span along which V stays put and U
// rises: the general loop's U is a chain of single-precision additions, one
// per pixel, whose latency bounds the whole filler. While U stays inside one
// binade [2^E, 2^(E+1)) every sum is rounded to the same unit 2^(E-23), so
// each step adds the same whole number of units: the step rounded to that
// unit (an exact tie, which would depend on the parity of U, is left to the
// float addition). The chain is replayed in integers run by run, each run
// ending with the one addition that leaves the binade done in floats; the
// texels read are those of the general loop, bit for bit. Returns false,
// having written nothing, for a span it does not take.
bool CopyTexelsAlongU(const Software3d *context, const PolyPointXscan *start, const PolyPointXscan *step, int count,
                      uint32_t *pixels)
{
    const __m128 texScale = _mm_loadu_ps(context->textureScale);
    const __m128 coords = _mm_mul_ps(_mm_loadu_ps(&start->u), texScale);
    const __m128 coordStep = _mm_mul_ps(_mm_loadu_ps(&step->u), texScale);
    const float vStep = _mm_cvtss_f32(_mm_shuffle_ps(coordStep, coordStep, _MM_SHUFFLE(1, 1, 1, 1)));
    const float d = _mm_cvtss_f32(coordStep);
    // A zero V step keeps V exactly; a positive, normal U step below the
    // texture limit is what a left-to-right quad gives.
    if (vStep != 0.0f || !(d >= 1.0e-30f && d < 32768.0f))
        return false;

    // V and the row it selects, exactly as the general loop computes them.
    const __m128i zero = _mm_setzero_si128();
    const __m128i coordMax = _mm_set_epi16(0, 0, 0, 0, 0, 0, static_cast<int16_t>(context->textureHeight - 1),
                                           static_cast<int16_t>(context->textureWidth - 1));
    const __m128i factors = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(context->textureFactors));
    __m128i v16 = _mm_packs_epi32(_mm_cvttps_epi32(coords), zero);
    v16 = _mm_insert_epi16(_mm_min_epi16(_mm_max_epi16(v16, zero), coordMax), 0, 0);
    const uint8_t *row = context->texturePixels + _mm_cvtsi128_si32(_mm_madd_epi16(v16, factors));
    const int32_t f0 = context->textureFactors[0];
    const int32_t uMax = context->textureWidth - 1;

    const uint32_t db = Bits(d);
    const int32_t stepExp = static_cast<int32_t>(db >> 23) - 127;
    const uint32_t stepUnits = (db & 0x7FFFFFu) | 0x800000u;
    float x = _mm_cvtss_f32(coords);
    int k = 0;
    while (k < count) {
        const uint32_t xb = Bits(x);
        const int32_t e = static_cast<int32_t>(xb >> 23) - 127;
        // Negative, zero, tiny or beyond 16-bit columns: one float step.
        bool oneStep = (xb >> 31) != 0 || e < -100 || e > 14 || stepExp >= e;
        uint32_t inc = 0;
        if (!oneStep) {
            const int32_t shift = e - stepExp; // >= 1
            if (shift <= 24) {
                const uint32_t rem = stepUnits & ((1u << shift) - 1);
                const uint32_t half = 1u << (shift - 1);
                oneStep = rem == half;
                inc = (stepUnits >> shift) + (rem > half ? 1u : 0u);
            } // else the step is below half a unit: U no longer moves
        }
        if (oneStep) {
            memcpy(pixels + k, row + TexelColumn(x, uMax) * f0, 4);
            x = AddSingle(x, d);
            ++k;
            continue;
        }
        const uint32_t units = (xb & 0x7FFFFFu) | 0x800000u;
        int n = count - k;
        if (inc != 0) {
            const uint32_t inBinade = (0xFFFFFFu - units) / inc + 1;
            if (inBinade < static_cast<uint32_t>(n))
                n = static_cast<int>(inBinade);
        }
        // Units below 2^24 have no column bits past shift 24.
        const int32_t toColumn = 23 - e < 31 ? 23 - e : 31; // >= 9
        uint32_t *out = pixels + k;
        for (int j = 0; j < n; ++j) {
            const int32_t col = static_cast<int32_t>((units + static_cast<uint32_t>(j) * inc) >> toColumn);
            memcpy(out + j, row + (col > uMax ? uMax : col) * f0, 4);
        }
        k += n;
        const uint32_t last = units + static_cast<uint32_t>(n - 1) * inc;
        const uint32_t lastBits = (xb & 0xFF800000u) | (last & 0x7FFFFFu);
        float lastX;
        memcpy(&lastX, &lastBits, 4);
        x = AddSingle(lastX, d);
    }
    return true;
}

} // namespace

extern "C" {

void Software3dRenderScan_SC_NB_asm(SOFTWARE3D_SPAN_ARGS)
{
    ScanSse2<kNoTexture, kModulate>(context, start, step, count, pixels);
}

void Software3dRenderScan_SC_SB_asm(SOFTWARE3D_SPAN_ARGS)
{
    ScanSse2<kNoTexture, kModulateBlend>(context, start, step, count, pixels);
}

void Software3dRenderScan_TXT_WC_NB_asm(SOFTWARE3D_SPAN_ARGS)
{
    if (!CopyTexelsAlongU(context, start, step, count, pixels))
        ScanSse2<kAffine, kCopyTexel>(context, start, step, count, pixels);
}

void Software3dRenderScan_TXT_SC_NB_asm(SOFTWARE3D_SPAN_ARGS)
{
    ScanSse2<kAffine, kModulate>(context, start, step, count, pixels);
}

void Software3dRenderScan_TXT_SC_SB_asm(SOFTWARE3D_SPAN_ARGS)
{
    ScanSse2<kAffine, kModulateBlend>(context, start, step, count, pixels);
}

void Software3dRenderScan_TXTP_WC_NB_asm(SOFTWARE3D_SPAN_ARGS)
{
    ScanSse2<kPerspective, kCopyTexel>(context, start, step, count, pixels);
}

void Software3dRenderScan_TXTP_SC_NB_asm(SOFTWARE3D_SPAN_ARGS)
{
    ScanSse2<kPerspective, kModulate>(context, start, step, count, pixels);
}

void Software3dRenderScan_TXTP_SC_SB_asm(SOFTWARE3D_SPAN_ARGS)
{
    ScanSse2<kPerspective, kModulateBlend>(context, start, step, count, pixels);
}

} // extern "C"
