/*
 * Fills one horizontal run of 32-bit pixels for each of 27 combinations of texture lookup, colour
 * source and opacity, each an extern "C" wrapper around one instance of the Scan template,
 * gathered in a table. Scan picks its steps at compile time, so the per-pixel loop holds no mode
 * tests. Interpolated colour, opacity and affine coordinates become clamped fixed-point Ramps
 * through MakeRamp before the loop and advance by one integer addition per pixel. The perspective
 * forms step uz, vz and iz as floats and divide by iz at each pixel.
 */
#include "ImageProcessing/SpanFill.h"

#include <stdint.h>
#include <string.h>

// Generic span fillers. Colour and opacity are 24-bit fixed point (1.0 =
// 16777215, byte = value >> 16), affine texture coordinates 16.16; only the
// perspective-correct forms do floating-point work per pixel. ">> 8" divides
// by 256, not 255, exactly as the blend rules are written.
//
// Per-frame path: allocates nothing, takes no lock.

namespace {

// Enumerator values follow the generic table's order: a form sits at index T * 9 + B * 3 + C, so
// (kAffine, kRampColour, kOneOpacity) is 1 * 9 + 1 * 3 + 2 = 14, TXT_SC_CB.
enum Texture { kNoTexture, kAffine, kPerspective };
enum Colour { kWhite, kOneColour, kRampColour };
enum Blend { kOpaque, kOneOpacity, kRampOpacity };

// Exactly representable in a float (2^24 - 1), so a component of 1.0 becomes 16777215, whose byte
// 16777215 >> 16 is 255.
constexpr float kFixedOne = 16777215.0f;

// Truncation toward zero that saturates instead of overflowing (NaN gives the
// lower bound), so odd input never reaches an undefined conversion.
inline int64_t TruncSat(double f)
{
    // Written as a negated comparison so that NaN, which fails every comparison, takes this branch
    // too.
    if (!(f > -2147483648.0))
        return -2147483648LL;
    if (f > 2147483647.0)
        return 2147483647LL;
    // Only values strictly inside the int32 range reach this conversion.
    return static_cast<int64_t>(f);
}

inline int32_t Clamp(int64_t v, int64_t lo, int64_t hi)
{
    return static_cast<int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

// A fixed-point value stepped once per pixel. Start and step are the truncated
// products; when the span would leave 0..max (input outside 0.0-1.0, or a
// rounding overshoot at a vertex of exactly 1.0) they are pulled back so no
// component spills into its neighbour and no texel outside the texture is read.
// Within range the values are untouched.
struct Ramp {
    int32_t value;
    int32_t step;
};

// With count 1 only the start is ever read, so the step is left as truncated.
inline Ramp MakeRamp(float startProduct, float stepProduct, int count, int32_t max)
{
    Ramp r;
    // The start is clamped first, so the step correction below is measured from a value already
    // inside 0..max.
    const int32_t v = Clamp(TruncSat(startProduct), 0, max);
    int64_t s = TruncSat(stepProduct);
    if (count > 1) {
        // Example: max 16777215, start 16000000, step 1000000, count 3 gives last 18000000, so the
        // step becomes 777215 / 2 = 388607 and the last pixel gets 16777214; start 100, step -80
        // gives last -60, so the step becomes -50 and the last value is 0.
        const int64_t last = v + s * (count - 1);
        if (last > max)
            s = (max - v) / (count - 1);
        else if (last < 0)
            s = -static_cast<int64_t>(v) / (count - 1);
    }
    r.value = v;
    r.step = static_cast<int32_t>(s);
    return r;
}

// k 0, 1 and 2 hold the components the fillers take from b, g and r.
inline uint32_t Byte(uint32_t pixel, int k) { return (pixel >> (8 * k)) & 0xFFu; }

// memcpy reads the four bytes without requiring uint32_t alignment at p.
inline uint32_t LoadTexel(const uint8_t *p)
{
    uint32_t t;
    memcpy(&t, p, 4);
    return t;
}

// T, C and B are compile-time constants; each if constexpr drops the other modes' branches, so an
// instance's loop holds only its own work.
template <Texture T, Colour C, Blend B>
void Scan(const Software3d *context, const PolyPointXscan *start, const PolyPointXscan *step, int count,
          uint32_t *pixels)
{
    // These two opaque untextured forms write one constant and never read step or context; byte 3
    // is 0.
    if constexpr (T == kNoTexture && B == kOpaque && C == kWhite) {
        for (int i = 0; i < count; ++i)
            pixels[i] = 0x00FFFFFFu;
        return;
    } else if constexpr (T == kNoTexture && B == kOpaque && C == kOneColour) {
        const uint32_t c0 = Clamp(TruncSat(start->b * 255.0), 0, 255);
        const uint32_t c1 = Clamp(TruncSat(start->g * 255.0), 0, 255);
        const uint32_t c2 = Clamp(TruncSat(start->r * 255.0), 0, 255);
        const uint32_t value = c2 << 16 | c1 << 8 | c0;
        for (int i = 0; i < count; ++i)
            pixels[i] = value;
        return;
    } else {
        const int32_t fixedMax = 16777215;
        // Colour per byte 0..2.
        uint32_t cc[3] = {255, 255, 255};
        Ramp cr[3] = {};
        // White leaves 255 in cc, which the untextured blend takes as its source byte.
        if constexpr (C == kOneColour) {
            // Byte 0 takes b and byte 2 takes r, matching the order Byte() reads them back.
            cc[0] = Clamp(TruncSat(start->b * 255.0), 0, 255);
            cc[1] = Clamp(TruncSat(start->g * 255.0), 0, 255);
            cc[2] = Clamp(TruncSat(start->r * 255.0), 0, 255);
        } else if constexpr (C == kRampColour) {
            cr[0] = MakeRamp(start->b * kFixedOne, step->b * kFixedOne, count, fixedMax);
            cr[1] = MakeRamp(start->g * kFixedOne, step->g * kFixedOne, count, fixedMax);
            cr[2] = MakeRamp(start->r * kFixedOne, step->r * kFixedOne, count, fixedMax);
        }
        // Opacity.
        uint32_t alpha = 255;
        // ar and cr stay zero and unread in forms without the matching ramp.
        Ramp ar = {};
        if constexpr (B == kOneOpacity)
            alpha = Clamp(TruncSat(start->a * 255.0f), 0, 255);
        else if constexpr (B == kRampOpacity)
            ar = MakeRamp(start->a * kFixedOne, step->a * kFixedOne, count, fixedMax);

        // Texture addressing; colour-only forms never look at the context.
        const uint8_t *texels = nullptr;
        int32_t rowBytes = 0, wm1 = 0, hm1 = 0;
        if constexpr (T != kNoTexture) {
            texels = context->texturePixels;
            rowBytes = context->textureRowBytes;
            wm1 = context->textureWidth - 1;
            hm1 = context->textureHeight - 1;
        }
        Ramp ur = {}, vr = {};
        float pu = 0, pv = 0, q = 0, dpu = 0, dpv = 0, dq = 0;
        if constexpr (T == kAffine) {
            // Coordinates 0.0-1.0 map to 0..wm1 in 16.16, and the limit wm1 * 65536 + 65535 keeps
            // the integer part at most wm1; width 256 and u 1.0 give 255 * 65536 = 16711680,
            // column 255.
            const float su = 65536.0f * static_cast<float>(wm1);
            const float sv = 65536.0f * static_cast<float>(hm1);
            ur = MakeRamp(start->u * 65536.0f * static_cast<float>(wm1), step->u * su, count,
                          wm1 * 65536 + 65535);
            vr = MakeRamp(start->v * 65536.0f * static_cast<float>(hm1), step->v * sv, count,
                          hm1 * 65536 + 65535);
        } else if constexpr (T == kPerspective) {
            // Only uz and vz are scaled by the texture size, so dividing by iz at each pixel
            // yields a coordinate already in texels.
            pu = start->uz * static_cast<float>(wm1);
            pv = start->vz * static_cast<float>(hm1);
            q = start->iz;
            dpu = step->uz * static_cast<float>(wm1);
            dpv = step->vz * static_cast<float>(hm1);
            dq = step->iz;
        }
        // Float copies of the limits for the perspective clamps.
        const float wm1f = static_cast<float>(wm1);
        const float hm1f = static_cast<float>(hm1);

        for (int i = 0; i < count; ++i) {
            uint32_t texel = 0;
            if constexpr (T == kAffine) {
                // The row offset is formed in pointer width rather than int.
                texel = LoadTexel(texels + static_cast<intptr_t>(rowBytes) * (vr.value >> 16) +
                                  (ur.value >> 16) * 4);
                ur.value += ur.step;
                vr.value += vr.step;
            } else if constexpr (T == kPerspective) {
                // A zero q gives an infinite fu or fv, which the clamps below hold to wm1 or hm1
                // when positive and to 0 when negative.
                const float fu = pu / q;
                const float fv = pv / q;
                // NaN and anything left of the texture read the first texel.
                const int32_t col = fu > 0.0f ? (fu < wm1f ? static_cast<int32_t>(fu) : wm1) : 0;
                const int32_t row = fv > 0.0f ? (fv < hm1f ? static_cast<int32_t>(fv) : hm1) : 0;
                texel = LoadTexel(texels + static_cast<intptr_t>(rowBytes) * row + col * 4);
                pu += dpu;
                pv += dpv;
                q += dq;
            }

            uint32_t colour[3];
            for (int k = 0; k < 3; ++k) {
                if constexpr (C == kRampColour) {
                    // Within the span the value never exceeds 16777215, so the shift yields
                    // 0..255.
                    colour[k] = static_cast<uint32_t>(cr[k].value) >> 16;
                    cr[k].value += cr[k].step;
                } else {
                    colour[k] = cc[k];
                }
            }
            // Single-opacity forms reuse one alpha for every pixel; only the ramp form steps it.
            uint32_t a = alpha;
            if constexpr (B == kRampOpacity) {
                a = static_cast<uint32_t>(ar.value) >> 16;
                ar.value += ar.step;
            }

            if constexpr (T == kNoTexture && B == kOpaque) {
                // Only SC_NB gets here: byte 3 becomes 0.
                pixels[i] = colour[2] << 16 | colour[1] << 8 | colour[0];
                continue;
            } else if constexpr (T != kNoTexture && B == kOpaque && C == kWhite) {
                pixels[i] = texel; // the whole texel, alpha included
                continue;
            } else {
                const uint32_t d = pixels[i];
                uint32_t out = d & 0xFF000000u; // byte 3 stays
                for (int k = 0; k < 3; ++k) {
                    uint32_t m;
                    if constexpr (T == kNoTexture)
                        m = colour[k];
                    else if constexpr (C == kWhite)
                        m = Byte(texel, k);
                    else
                        m = (colour[k] * Byte(texel, k)) >> 8;
                    uint32_t result;
                    if constexpr (B == kOpaque)
                        result = m;
                    else
                        result = (a * m + (255 - a) * Byte(d, k)) >> 8;
                    out |= result << (8 * k);
                }
                pixels[i] = out;
            }
        }
    }
}

} // namespace

// Each generated function has the shared span signature and forwards all five arguments to one
// Scan instance.
#define SOFTWARE3D_GENERIC(name, T, C, B)                                                         \
    void Software3dRenderScan_##name(SOFTWARE3D_SPAN_ARGS)                                        \
    {                                                                                             \
        Scan<T, C, B>(context, start, step, count, pixels);                                       \
    }

extern "C" {

// Generated in table order: untextured, affine, then perspective, each with opacity as the outer
// and colour as the inner choice.
SOFTWARE3D_GENERIC(WC_NB, kNoTexture, kWhite, kOpaque)
SOFTWARE3D_GENERIC(CC_NB, kNoTexture, kOneColour, kOpaque)
SOFTWARE3D_GENERIC(SC_NB, kNoTexture, kRampColour, kOpaque)
SOFTWARE3D_GENERIC(WC_CB, kNoTexture, kWhite, kOneOpacity)
SOFTWARE3D_GENERIC(CC_CB, kNoTexture, kOneColour, kOneOpacity)
SOFTWARE3D_GENERIC(SC_CB, kNoTexture, kRampColour, kOneOpacity)
SOFTWARE3D_GENERIC(WC_SB, kNoTexture, kWhite, kRampOpacity)
SOFTWARE3D_GENERIC(CC_SB, kNoTexture, kOneColour, kRampOpacity)
SOFTWARE3D_GENERIC(SC_SB, kNoTexture, kRampColour, kRampOpacity)
SOFTWARE3D_GENERIC(TXT_WC_NB, kAffine, kWhite, kOpaque)
SOFTWARE3D_GENERIC(TXT_CC_NB, kAffine, kOneColour, kOpaque)
SOFTWARE3D_GENERIC(TXT_SC_NB, kAffine, kRampColour, kOpaque)
SOFTWARE3D_GENERIC(TXT_WC_CB, kAffine, kWhite, kOneOpacity)
SOFTWARE3D_GENERIC(TXT_CC_CB, kAffine, kOneColour, kOneOpacity)
SOFTWARE3D_GENERIC(TXT_SC_CB, kAffine, kRampColour, kOneOpacity)
SOFTWARE3D_GENERIC(TXT_WC_SB, kAffine, kWhite, kRampOpacity)
SOFTWARE3D_GENERIC(TXT_CC_SB, kAffine, kOneColour, kRampOpacity)
SOFTWARE3D_GENERIC(TXT_SC_SB, kAffine, kRampColour, kRampOpacity)
SOFTWARE3D_GENERIC(TXTP_WC_NB, kPerspective, kWhite, kOpaque)
SOFTWARE3D_GENERIC(TXTP_CC_NB, kPerspective, kOneColour, kOpaque)
SOFTWARE3D_GENERIC(TXTP_SC_NB, kPerspective, kRampColour, kOpaque)
SOFTWARE3D_GENERIC(TXTP_WC_CB, kPerspective, kWhite, kOneOpacity)
SOFTWARE3D_GENERIC(TXTP_CC_CB, kPerspective, kOneColour, kOneOpacity)
SOFTWARE3D_GENERIC(TXTP_SC_CB, kPerspective, kRampColour, kOneOpacity)
SOFTWARE3D_GENERIC(TXTP_WC_SB, kPerspective, kWhite, kRampOpacity)
SOFTWARE3D_GENERIC(TXTP_CC_SB, kPerspective, kOneColour, kRampOpacity)
SOFTWARE3D_GENERIC(TXTP_SC_SB, kPerspective, kRampColour, kRampOpacity)

const Software3dSpanFiller Software3dGenericFillers[SOFTWARE3D_FILLER_COUNT] = {
    Software3dRenderScan_WC_NB,      Software3dRenderScan_CC_NB,      Software3dRenderScan_SC_NB,
    Software3dRenderScan_WC_CB,      Software3dRenderScan_CC_CB,      Software3dRenderScan_SC_CB,
    Software3dRenderScan_WC_SB,      Software3dRenderScan_CC_SB,      Software3dRenderScan_SC_SB,
    Software3dRenderScan_TXT_WC_NB,  Software3dRenderScan_TXT_CC_NB,  Software3dRenderScan_TXT_SC_NB,
    Software3dRenderScan_TXT_WC_CB,  Software3dRenderScan_TXT_CC_CB,  Software3dRenderScan_TXT_SC_CB,
    Software3dRenderScan_TXT_WC_SB,  Software3dRenderScan_TXT_CC_SB,  Software3dRenderScan_TXT_SC_SB,
    Software3dRenderScan_TXTP_WC_NB, Software3dRenderScan_TXTP_CC_NB, Software3dRenderScan_TXTP_SC_NB,
    Software3dRenderScan_TXTP_WC_CB, Software3dRenderScan_TXTP_CC_CB, Software3dRenderScan_TXTP_SC_CB,
    Software3dRenderScan_TXTP_WC_SB, Software3dRenderScan_TXTP_CC_SB, Software3dRenderScan_TXTP_SC_SB,
};

} // extern "C"
