// SSE2 forms of the colour conversions. They compute in 16-bit lanes with the
// 1/64 (YUV to RGB) and 1/128 (RGB to luma) fixed-point coefficients and no
// rounding bias, so they differ from the generic forms by a few steps; chroma
// of RGB to YUV12 is the generic arithmetic. Loads and stores are unaligned;
// the pixels left after the last whole vector go through a zero-filled local
// copy, so nothing outside the given rows and pixels is read or written.

#include "ImageProcessing/ColorConvert.h"

#include "ImageProcessing/ColorConvertInternal.h"
#include "ImageProcessing/CpuFeatures.h"
#include "ImageProcessing/PictureRows.h"

#include <cassert>
#include <cstddef>
#include <cstring>
#include <emmintrin.h>

namespace {

using color_convert_detail::RgbToYuv12RowsAvx2;
using color_convert_detail::SwapCopyPixel;
using image_detail::Row;

// Holds the five 16-bit multipliers that YuvToRgb8 applies. luma scales Y - 16, cbBlue and crRed
// give the single chroma term of blue and red, and cbGreen and crGreen both feed green. All of
// them are in the fixed point that the shift by 6 after the sums undoes.
struct Sse2Coeffs {
    short luma, cbBlue, cbGreen, crGreen, crRed;
};
// kBt601 serves the uyvy, yuvs, YUV12 and uyvy half-size paths; kBt709 serves the hdyc, V210 and
// hdyc half-size paths.
constexpr Sse2Coeffs kBt601 = {kBt601LumaSse2, kBt601CbBlueSse2, kBt601CbGreenSse2, kBt601CrGreenSse2, kBt601CrRedSse2};
constexpr Sse2Coeffs kBt709 = {kBt709LumaSse2, kBt709CbBlueSse2, kBt709CbGreenSse2, kBt709CrGreenSse2, kBt709CrRedSse2};

// Eight pixels from 16-bit Y, Cb, Cr lanes: blue, green, red in 16-bit lanes,
// not yet clamped. Only blue can leave the 16-bit range (Y 255 with a large
// Cb); the saturating add keeps it above 255, where the clamp puts it anyway.
inline void YuvToRgb8(__m128i y, __m128i cb, __m128i cr, const Sse2Coeffs &c, __m128i &b, __m128i &g, __m128i &r)
{
    // mullo keeps the low 16 bits of each product. Y below 16 gives a negative term, which ends as
    // 0 after the shift and the unsigned pack in WriteRgb16.
    const __m128i l = _mm_mullo_epi16(_mm_sub_epi16(y, _mm_set1_epi16(16)), _mm_set1_epi16(c.luma));
    // Cb and Cr are centred on 128, so 0..255 becomes -128..127 and the chroma terms can be
    // negative.
    const __m128i u = _mm_sub_epi16(cb, _mm_set1_epi16(128));
    const __m128i v = _mm_sub_epi16(cr, _mm_set1_epi16(128));
    // The arithmetic shift floors and adds no half first: a sum of 130 becomes 2 and -70 becomes
    // -2. Negative lanes stay negative, so the unsigned pack later clamps them to 0.
    b = _mm_srai_epi16(_mm_adds_epi16(l, _mm_mullo_epi16(u, _mm_set1_epi16(c.cbBlue))), 6);
    // Green adds its two chroma products one after the other, each with saturation, so a clipped
    // partial sum stays clipped.
    g = _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(l, _mm_mullo_epi16(u, _mm_set1_epi16(c.cbGreen))),
                                      _mm_mullo_epi16(v, _mm_set1_epi16(c.crGreen))),
                       6);
    r = _mm_srai_epi16(_mm_adds_epi16(l, _mm_mullo_epi16(v, _mm_set1_epi16(c.crRed))), 6);
}

// Writes count (at most 16) pixels whose first, second and third bytes are the
// bytes 0..count-1 of p0, p1, p2; 32-bit pixels get 255 as the fourth byte.
inline void WritePixels(unsigned char *d, __m128i p0, __m128i p1, __m128i p2, int count, int bytesPerPixel)
{
    // The 0xff bytes become the fourth byte of each pixel; for 3-byte pixels the copy at the end
    // drops them.
    const __m128i ff = _mm_set1_epi8(-1);
    // Pairs byte k of p0 and p1, for pixels 0-7 (lo) and 8-15 (hi). After the 16-bit interleave
    // with p2 and 0xff, each px entry holds four whole pixels: px[0] holds pixels 0-3 and so on up
    // to px[3] with pixels 12-15.
    const __m128i lo01 = _mm_unpacklo_epi8(p0, p1);
    const __m128i hi01 = _mm_unpackhi_epi8(p0, p1);
    const __m128i lo2a = _mm_unpacklo_epi8(p2, ff);
    const __m128i hi2a = _mm_unpackhi_epi8(p2, ff);
    const __m128i px[4] = {_mm_unpacklo_epi16(lo01, lo2a), _mm_unpackhi_epi16(lo01, lo2a),
                           _mm_unpacklo_epi16(hi01, hi2a), _mm_unpackhi_epi16(hi01, hi2a)};
    // 32-bit output uses whole 16-byte stores, then one 8-byte and one 4-byte store, so exactly 4
    // * count bytes are written. For count 7, pixels 0-3 go in one store, 4-5 through storel and 6
    // through the memcpy.
    if (bytesPerPixel == 4) {
        int i = 0;
        for (; count >= 4; count -= 4, ++i)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 16 * i), px[i]);
        if (count > 0) {
            __m128i v = px[i];
            unsigned char *p = d + 16 * i;
            if (count >= 2) {
                _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
                v = _mm_srli_si128(v, 8);
                p += 8;
                count -= 2;
            }
            if (count > 0) {
                const int last = _mm_cvtsi128_si32(v);
                std::memcpy(p, &last, 4);
            }
        }
        return;
    }
    // 24-bit output goes through an aligned buffer and copies 3 of every 4 bytes, so exactly 3 *
    // count bytes are written (48 for count 16).
    alignas(16) unsigned char tmp[64];
    for (int i = 0; i < 4; ++i)
        _mm_store_si128(reinterpret_cast<__m128i *>(tmp + 16 * i), px[i]);
    for (int k = 0; k < count; ++k)
        std::memcpy(d + 3 * k, tmp + 4 * k, 3);
}

// Blue, green, red of up to 16 pixels from two sets of eight 16-bit results.
inline void WriteRgb16(unsigned char *d, __m128i b0, __m128i g0, __m128i r0, __m128i b1, __m128i g1, __m128i r1,
                       int count, int bytesPerPixel, bool redFirst)
{
    // The signed-to-unsigned pack is the clamp: lanes below 0 become 0 and lanes above 255 become
    // 255. b0 supplies pixels 0-7 and b1 supplies pixels 8-15.
    const __m128i b = _mm_packus_epi16(b0, b1);
    const __m128i g = _mm_packus_epi16(g0, g1);
    const __m128i r = _mm_packus_epi16(r0, r1);
    // With redFirst, red goes in each pixel's first byte and blue in its third; otherwise blue
    // comes first.
    if (redFirst)
        WritePixels(d, r, g, b, count, bytesPerPixel);
    else
        WritePixels(d, b, g, r, count, bytesPerPixel);
}

// ---- packed 4:2:2 ----

// Eight pixels (16 source bytes): Y lanes and the group's chroma doubled.
inline void Split422(__m128i v, bool lumaFirst, __m128i &y, __m128i &cb, __m128i &cr)
{
    // Each 16-bit lane holds one pixel's luma byte and one chroma byte. Loads are little-endian,
    // so the byte at the even address is the low half.
    const __m128i low = _mm_set1_epi16(0x00ff);
    __m128i c;
    // lumaFirst means luma sits at even byte addresses and chroma at odd ones; otherwise chroma
    // comes first.
    if (lumaFirst) {
        y = _mm_and_si128(v, low);
        c = _mm_srli_epi16(v, 8);
    } else {
        y = _mm_srli_epi16(v, 8);
        c = _mm_and_si128(v, low);
    }
    // Chroma lanes alternate, with Cb in even lanes and Cr in odd lanes, one pair per two pixels.
    // Order (2,2,0,0) copies lane 0 to pixels 0-1 and lane 2 to pixels 2-3 within each half;
    // (3,3,1,1) does the same with the Cr lanes.
    cb = _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
    cr = _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
}

// Converts 16 pixels from 32 source bytes and always reads all 32. count (1..16) only limits how
// many pixels are written, so callers pass a padded copy for short tails.
inline void Packed422Step(const unsigned char *s, unsigned char *d, int count, int bytesPerPixel,
                          const Sse2Coeffs &c, bool lumaFirst)
{
    __m128i y, cb, cr, b0, g0, r0, b1, g1, r1;
    Split422(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s)), lumaFirst, y, cb, cr);
    YuvToRgb8(y, cb, cr, c, b0, g0, r0);
    Split422(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16)), lumaFirst, y, cb, cr);
    YuvToRgb8(y, cb, cr, c, b1, g1, r1);
    WriteRgb16(d, b0, g0, r0, b1, g1, r1, count, bytesPerPixel, false);
}

void Packed422ToRgb(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst,
                    int dstRowLength, int bytesPerPixel, const Sse2Coeffs &c, bool lumaFirst)
{
    // Rounds the width down to an even count because chroma covers pixel pairs; with width 37, the
    // last pixel of each row is left unwritten.
    const int pixels = width / 2 * 2;
    if (pixels <= 0 || height <= 0)
        return;
    // The pointers are checked only after the empty-size return, so an empty picture never touches
    // them.
    assert(src && dst);
    for (int r = 0; r < height; ++r) {
        const unsigned char *s = Row(src, r, srcRowLength);
        unsigned char *d = Row(dst, r, dstRowLength);
        int x = 0;
        // Each whole step covers 16 pixels, which is 32 source bytes.
        for (; x + 16 <= pixels; x += 16)
            Packed422Step(s + 2 * x, d + x * bytesPerPixel, 16, bytesPerPixel, c, lumaFirst);
        // The rest is an even 2..14 pixels. It is copied into a zero-filled 32-byte buffer so the
        // step's fixed 32-byte load stays inside the row; width 36 gives two steps and a 4-pixel
        // tail of 8 bytes.
        if (x < pixels) {
            alignas(16) unsigned char tmp[32] = {};
            std::memcpy(tmp, s + 2 * x, static_cast<size_t>(pixels - x) * 2);
            Packed422Step(tmp, d + x * bytesPerPixel, pixels - x, bytesPerPixel, c, lumaFirst);
        }
    }
}

// ---- V210 ----

// The same 16-bit lane order applied to both halves of v.
template <int Order>
inline __m128i ShuffleHalves(__m128i v)
{
    // Order is a _MM_SHUFFLE constant. Applying it to both the low and the high four lanes keeps
    // the two groups in SplitV210 apart.
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, Order), Order);
}

// Two groups' samples cut to 8 bits, in 16-bit lanes, lanes 0-2 for the first
// group and 4-6 for the second (lanes 3 and 7 are filler): even-pixel luma
// (Y0 Y2 Y4), odd-pixel luma (Y1 Y3 Y5), Cb0..2 and Cr0..2.
inline void SplitV210(__m128i g0, __m128i g1, __m128i &ye, __m128i &yo, __m128i &cb, __m128i &cr)
{
    // Each 32-bit word of a group holds three 10-bit samples at bits 0, 10 and 20. Shifting by 2,
    // 12 and 22 and masking with 0xff keeps the top 8 bits of each, so a sample of 1023 becomes
    // 255.
    const __m128i mask = _mm_set1_epi32(0xff);
    auto field = [&](int shift) {
        // Values are at most 255, so packing the two groups' words to 16 bits never saturates.
        // Lanes 0-3 come from g0 and lanes 4-7 from g1.
        return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(g0, shift), mask),
                               _mm_and_si128(_mm_srli_epi32(g1, shift), mask));
    };
    const __m128i a = field(2);  // Cb0 Y1 Cr1 Y4 per group
    const __m128i b = field(12); // Y0 Cb1 Y3 Cr2
    const __m128i c = field(22); // Cr0 Y2 Cb2 Y5
    // m0..m3 each select lane k of both halves: lanes 0/4, 1/5, 2/6 and 3/7.
    const __m128i m0 = _mm_set_epi16(0, 0, 0, -1, 0, 0, 0, -1);
    const __m128i m1 = _mm_set_epi16(0, 0, -1, 0, 0, 0, -1, 0);
    const __m128i m2 = _mm_set_epi16(0, -1, 0, 0, 0, -1, 0, 0);
    const __m128i m3 = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    auto pick3 = [](__m128i x, __m128i mx, __m128i y, __m128i my, __m128i z, __m128i mz) {
        return _mm_or_si128(_mm_or_si128(_mm_and_si128(x, mx), _mm_and_si128(y, my)), _mm_and_si128(z, mz));
    };
    // a's lane 0, b's lane 1 and c's lane 2 are already Cb0 Cb1 Cb2 in order, so no shuffle is
    // needed; lane 3 stays 0.
    cb = pick3(a, m0, b, m1, c, m2); // Cb0 Cb1 Cb2
    // pick3 gives Cr0, 0, Cr1, Cr2 here. The shuffle moves these into lanes 0-2 and copies Cr2
    // into the filler lane.
    cr = ShuffleHalves<_MM_SHUFFLE(3, 3, 2, 0)>(pick3(c, m0, a, m2, b, m3)); // Cr0 Cr1 Cr2
    // The luma vectors are built the same way: pick3 gives Y0 Y2 0 Y4, and the shuffle makes it Y0
    // Y2 Y4 Y4.
    ye = ShuffleHalves<_MM_SHUFFLE(3, 3, 1, 0)>(pick3(b, m0, c, m1, a, m3)); // Y0 Y2 Y4
    yo = ShuffleHalves<_MM_SHUFFLE(3, 3, 2, 1)>(pick3(a, m1, b, m2, c, m3)); // Y1 Y3 Y5
}

// Two groups (the second may repeat the first); writes groups (1 or 2) x 6 pixels.
inline void V210Step(__m128i g0, __m128i g1, unsigned char *d, int groups, int bytesPerPixel)
{
    // Pixels 2k and 2k+1 share chroma lane k, so the even and odd luma vectors go through
    // YuvToRgb8 with the same cb and cr. V210 always uses kBt709.
    __m128i ye, yo, cb, cr;
    SplitV210(g0, g1, ye, yo, cb, cr);
    __m128i be, ge, re, bo, go, ro;
    YuvToRgb8(ye, cb, cr, kBt709, be, ge, re);
    YuvToRgb8(yo, cb, cr, kBt709, bo, go, ro);
    // Bytes 0-7 even pixels, 8-15 odd ones; interleaved that is pixels 0-5 of
    // the first group in bytes 0-5 and of the second in bytes 8-13.
    const __m128i b = _mm_packus_epi16(be, bo);
    const __m128i g = _mm_packus_epi16(ge, go);
    const __m128i r = _mm_packus_epi16(re, ro);
    // Interleaving bytes 0-7 with bytes 8-15 puts even and odd pixels back in order. The filler
    // lanes land in bytes 6-7 and 14-15, and they are never written because each WritePixels call
    // writes 6 pixels.
    const __m128i bp = _mm_unpacklo_epi8(b, _mm_srli_si128(b, 8));
    const __m128i gp = _mm_unpacklo_epi8(g, _mm_srli_si128(g, 8));
    const __m128i rp = _mm_unpacklo_epi8(r, _mm_srli_si128(r, 8));
    WritePixels(d, bp, gp, rp, 6, bytesPerPixel);
    // The second group's pixels start at byte 8, so the shift by 8 brings them to byte 0; with
    // groups equal to 1, nothing more is written.
    if (groups == 2)
        WritePixels(d + 6 * bytesPerPixel, _mm_srli_si128(bp, 8), _mm_srli_si128(gp, 8), _mm_srli_si128(rp, 8), 6,
                    bytesPerPixel);
}

// Rows hold 16 bytes per group of 6 pixels.
void V210ToRgb(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst,
               int dstRowLength, int bytesPerPixel)
{
    // Only whole groups are converted. Width 20 gives 3 groups and leaves pixels 18-19 unwritten;
    // a width below 6 writes nothing.
    const int groups = width / 6;
    if (groups <= 0 || height <= 0)
        return;
    assert(src && dst);
    for (int r = 0; r < height; ++r) {
        const unsigned char *s = Row(src, r, srcRowLength);
        unsigned char *d = Row(dst, r, dstRowLength);
        int g = 0;
        // Two groups share one pass of vector operations. Every load is exactly one group's 16
        // bytes, so no padded copy is needed.
        for (; g + 2 <= groups; g += 2) {
            const __m128i g0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16 * g));
            const __m128i g1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16 * g + 16));
            V210Step(g0, g1, d + 6 * g * bytesPerPixel, 2, bytesPerPixel);
        }
        // An odd last group is passed as both inputs, and with groups equal to 1 only its 6 pixels
        // are written.
        if (g < groups) {
            const __m128i g0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16 * g));
            V210Step(g0, g0, d + 6 * g * bytesPerPixel, 1, bytesPerPixel);
        }
    }
}

// ---- half size 4:2:2 ----

// Four groups of two rows: Y as (Y0 + Y1 + 1) >> 1 of the rounded row means,
// Cb and Cr the rounded means, all in 32-bit lanes.
inline void Reduce4(const unsigned char *a, const unsigned char *b, __m128i &y, __m128i &cb, __m128i &cr)
{
    // avg_epu8 gives the rounded mean (a + b + 1) >> 1 of each byte of the two rows.
    const __m128i m = _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i *>(b)));
    // Luma is in the odd bytes, so the shift by 8 isolates it, and madd with 1 adds each pixel
    // pair into one 32-bit lane. Row means of 102 and 105 give (102 + 105 + 1) >> 1 = 104.
    const __m128i ys = _mm_madd_epi16(_mm_srli_epi16(m, 8), _mm_set1_epi16(1));
    y = _mm_srli_epi32(_mm_add_epi32(ys, _mm_set1_epi32(1)), 1);
    // Chroma is in the even bytes. The low 16-bit half of each 32-bit group is taken as Cb and the
    // high half as Cr.
    const __m128i c = _mm_and_si128(m, _mm_set1_epi16(0x00ff));
    cb = _mm_and_si128(c, _mm_set1_epi32(0xffff));
    cr = _mm_srli_epi32(c, 16);
}

// Produces eight output pixels from 32 bytes of each source row. Results are at most 255, so
// narrowing them to 16 bits never saturates.
inline void Reduce8(const unsigned char *a, const unsigned char *b, unsigned char *d, int count, int bytesPerPixel,
                    const Sse2Coeffs &c)
{
    __m128i y0, cb0, cr0, y1, cb1, cr1, bl, gr, rd;
    Reduce4(a, b, y0, cb0, cr0);
    Reduce4(a + 16, b + 16, y1, cb1, cr1);
    YuvToRgb8(_mm_packs_epi32(y0, y1), _mm_packs_epi32(cb0, cb1), _mm_packs_epi32(cr0, cr1), c, bl, gr, rd);
    const __m128i zero = _mm_setzero_si128();
    // The second half of WriteRgb16's input is zero; count is at most 8, so those pixels are never
    // written.
    WriteRgb16(d, bl, gr, rd, zero, zero, zero, count, bytesPerPixel, false);
}

// Each output pixel covers two source pixels (4 bytes) across and two rows down.
void Reduce2xToRgb(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst,
                   int dstRowLength, int bytesPerPixel, const Sse2Coeffs &c)
{
    // An odd width or height drops the last source column or row; width 7 and height 5 give a 3 x
    // 2 output.
    const int outWidth = width / 2;
    // Fewer than two rows or columns make no output pixel.
    if (outWidth <= 0 || height / 2 <= 0)
        return;
    assert(src && dst);
    for (int r = 0; r < height / 2; ++r) {
        const unsigned char *a = Row(src, 2 * r, srcRowLength);
        // The second row of the pair starts srcRowLength bytes after the first.
        const unsigned char *b = a + srcRowLength;
        unsigned char *d = Row(dst, r, dstRowLength);
        int x = 0;
        // Each step makes 8 output pixels and reads 32 bytes of each row.
        for (; x + 8 <= outWidth; x += 8)
            Reduce8(a + 4 * x, b + 4 * x, d + x * bytesPerPixel, 8, bytesPerPixel, c);
        // The tail reads only 4 * (outWidth - x) bytes of each row into zeroed buffers; outWidth
        // 10 gives one step and a 2-pixel tail of 8 bytes per row.
        if (x < outWidth) {
            alignas(16) unsigned char ta[32] = {};
            alignas(16) unsigned char tb[32] = {};
            std::memcpy(ta, a + 4 * x, static_cast<size_t>(outWidth - x) * 4);
            std::memcpy(tb, b + 4 * x, static_cast<size_t>(outWidth - x) * 4);
            Reduce8(ta, tb, d + x * bytesPerPixel, outWidth - x, bytesPerPixel, c);
        }
    }
}

// ---- YUV12 to RGB ----

// Sixteen pixels of two luma rows with their eight chroma pairs.
inline void Yuv12Step(const unsigned char *l0, const unsigned char *l1, const unsigned char *cbp,
                      const unsigned char *crp, unsigned char *d0, unsigned char *d1, int count, bool redFirst)
{
    const __m128i zero = _mm_setzero_si128();
    // Eight Cb and eight Cr bytes, widened to 16 bits, serve 16 pixels in each of the two rows.
    const __m128i cb16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(cbp)), zero);
    const __m128i cr16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(crp)), zero);
    // Unpacking a vector with itself duplicates each lane, giving Cb0 Cb0 Cb1 Cb1 .. Cb3 Cb3 for
    // pixels 0-7 and the Cb4..Cb7 pairs for pixels 8-15.
    const __m128i cbLo = _mm_unpacklo_epi16(cb16, cb16);
    const __m128i cbHi = _mm_unpackhi_epi16(cb16, cb16);
    const __m128i crLo = _mm_unpacklo_epi16(cr16, cr16);
    const __m128i crHi = _mm_unpackhi_epi16(cr16, cr16);
    const unsigned char *rows[2] = {l0, l1};
    unsigned char *outs[2] = {d0, d1};
    // Both luma rows use the same chroma. The load is always 16 luma bytes and count only limits
    // the writes; output is always 4 bytes per pixel with kBt601.
    for (int i = 0; i < 2; ++i) {
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[i]));
        __m128i b0, g0, r0, b1, g1, r1;
        YuvToRgb8(_mm_unpacklo_epi8(y, zero), cbLo, crLo, kBt601, b0, g0, r0);
        YuvToRgb8(_mm_unpackhi_epi8(y, zero), cbHi, crHi, kBt601, b1, g1, r1);
        WriteRgb16(outs[i], b0, g0, r0, b1, g1, r1, count, 4, redFirst);
    }
}

// Converts each 2x2 block of luma, with its one Cb and one Cr sample, to four RGB32 pixels.
void Yuv12ToRgb32(const unsigned char *luma, const unsigned char *cb, const unsigned char *cr, int lumaRowLength,
                  int cbRowLength, int crRowLength, unsigned char *dst, int width, int height, int dstRowLength,
                  bool redFirst)
{
    // A width or height below 2 writes nothing, and odd sizes drop the last column or row.
    if (width / 2 <= 0 || height / 2 <= 0)
        return;
    assert(luma && cb && cr && dst);
    const int pixels = width / 2 * 2;
    // by counts pairs of luma and output rows and indexes the chroma rows directly.
    for (int by = 0; by < height / 2; ++by) {
        const unsigned char *l0 = Row(luma, 2 * by, lumaRowLength);
        const unsigned char *l1 = l0 + lumaRowLength;
        const unsigned char *cbRow = Row(cb, by, cbRowLength);
        const unsigned char *crRow = Row(cr, by, crRowLength);
        unsigned char *d0 = Row(dst, 2 * by, dstRowLength);
        unsigned char *d1 = d0 + dstRowLength;
        int x = 0;
        // Each full step uses 16 luma bytes per row and 8 bytes of each chroma row, and writes 64
        // bytes per output row.
        for (; x + 16 <= pixels; x += 16)
            Yuv12Step(l0 + x, l1 + x, cbRow + x / 2, crRow + x / 2, d0 + 4 * x, d1 + 4 * x, 16, redFirst);
        // n is even, so n / 2 chroma bytes cover it. Width 100 gives six steps and a tail of 4
        // luma and 2 chroma bytes per row, copied into zeroed buffers so the fixed 16- and 8-byte
        // loads stay inside the planes.
        if (x < pixels) {
            const size_t n = static_cast<size_t>(pixels - x);
            alignas(16) unsigned char t0[16] = {}, t1[16] = {}, tb[8] = {}, tr[8] = {};
            std::memcpy(t0, l0 + x, n);
            std::memcpy(t1, l1 + x, n);
            std::memcpy(tb, cbRow + x / 2, n / 2);
            std::memcpy(tr, crRow + x / 2, n / 2);
            Yuv12Step(t0, t1, tb, tr, d0 + 4 * x, d1 + 4 * x, pixels - x, redFirst);
        }
    }
}

// ---- RGB to YUV12 ----

// Pixels in 16-bit lanes, blue, green, red, fourth (ignored) per pixel.
inline __m128i LumaCoeffs()
{
    // madd with this vector gives two 32-bit parts per pixel: blue and green products together,
    // then the red product. The fourth lane is multiplied by 0, so whatever it holds has no
    // effect.
    return _mm_set_epi16(0, kLumaRSse2, kLumaGSse2, kLumaBSse2, 0, kLumaRSse2, kLumaGSse2, kLumaBSse2);
}

// Four luma values (32-bit lanes) of two upper and two lower pixels.
inline __m128i Luma4(__m128i top, __m128i bottom)
{
    // The per-pixel parts are packed to 16 bits with saturation, then madd with 1 adds each
    // pixel's two parts, so the lanes end as Yt0 Yt1 Yb0 Yb1.
    const __m128i parts = _mm_packs_epi32(_mm_madd_epi16(top, LumaCoeffs()), _mm_madd_epi16(bottom, LumaCoeffs()));
    const __m128i sums = _mm_madd_epi16(parts, _mm_set1_epi16(1));
    // The shift by 7 floors with no rounding, and 16 is the luma offset: a sum of 12800 gives 100
    // + 16 = 116.
    return _mm_add_epi32(_mm_srai_epi32(sums, 7), _mm_set1_epi32(16));
}

// Means of the blocks: lanes 0-3 of the input hold the component sums of one
// block; madd with the chroma rows gives two partial sums per block.
inline __m128i CbCoeffs()
{
    // These are the full-size chroma constants, used with the +32768 and the shift by 8 in Block1
    // and Sums4.
    return _mm_set_epi16(0, kCbR, kCbG, kCbB, 0, kCbR, kCbG, kCbB);
}

inline __m128i CrCoeffs()
{
    return _mm_set_epi16(0, kCrR, kCrG, kCrB, 0, kCrR, kCrG, kCrB);
}

// Two pixels of the upper and two of the lower row (16-bit lanes, one pixel
// per half). Stores two luma bytes per row and the block's Cb and Cr.
inline void Block1(__m128i top, __m128i bottom, unsigned char *l0, unsigned char *l1, unsigned char *cb,
                   unsigned char *cr)
{
    const __m128i y = Luma4(top, bottom); // Yt0 Yt1 Yb0 Yb1
    // The two packs turn the 32-bit lanes into bytes clamped to 0..255; the low four bytes are Yt0
    // Yt1 Yb0 Yb1.
    const __m128i y8 = _mm_packus_epi16(_mm_packs_epi32(y, y), _mm_setzero_si128());
    const unsigned yv = static_cast<unsigned>(_mm_cvtsi128_si32(y8));
    l0[0] = static_cast<unsigned char>(yv);
    l0[1] = static_cast<unsigned char>(yv >> 8);
    l1[0] = static_cast<unsigned char>(yv >> 16);
    l1[1] = static_cast<unsigned char>(yv >> 24);

    // Adds the two rows per component. Folding in the high half then adds the second pixel, so
    // lanes 0-3 hold the 2x2 sums (at most 1020, well inside 16 bits), and the shift by 2 floors
    // their mean.
    const __m128i s = _mm_add_epi16(top, bottom);
    const __m128i mean = _mm_srli_epi16(_mm_add_epi16(s, _mm_srli_si128(s, 8)), 2);
    // unpacklo keeps only the madd results from lanes 0-3, in the order Cb part a, Cr part a, Cb
    // part b, Cr part b; the 8-byte shift below then adds the b parts onto the a parts.
    const __m128i c = _mm_unpacklo_epi32(_mm_madd_epi16(mean, CbCoeffs()), _mm_madd_epi16(mean, CrCoeffs()));
    __m128i sum = _mm_add_epi32(c, _mm_srli_si128(c, 8)); // Cb, Cr
    // Adding 32768 before the shift by 8 equals adding 128 after it, which centres the chroma; the
    // shift floors.
    sum = _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(32768)), 8);
    // Clamps Cb and Cr to 0..255. Only the first two bytes are used, so the second packus operand
    // does not matter.
    const unsigned cv = static_cast<unsigned>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(sum, sum), sum)));
    *cb = static_cast<unsigned char>(cv);
    *cr = static_cast<unsigned char>(cv >> 8);
}

// Four pixels of one 16-byte load per row: the four luma sums of the upper
// row and of the lower row (32-bit lanes, before the shift) and the two
// blocks' Cb0 Cb1 Cr0 Cr1 (32-bit lanes, shifted).
inline void Sums4(__m128i t, __m128i b, __m128i &yt, __m128i &yb, __m128i &c)
{
    // t and b hold four RGB32 pixels each. After widening, the L halves hold pixels 0-1 and the H
    // halves pixels 2-3 in 16-bit lanes.
    const __m128i zero = _mm_setzero_si128();
    const __m128i tL = _mm_unpacklo_epi8(t, zero), tH = _mm_unpackhi_epi8(t, zero);
    const __m128i bL = _mm_unpacklo_epi8(b, zero), bH = _mm_unpackhi_epi8(b, zero);
    const __m128i ones = _mm_set1_epi16(1);
    // Uses the same two-part madd and pack as Luma4 and gives four whole per-pixel sums per row.
    yt = _mm_madd_epi16(_mm_packs_epi32(_mm_madd_epi16(tL, LumaCoeffs()), _mm_madd_epi16(tH, LumaCoeffs())), ones);
    yb = _mm_madd_epi16(_mm_packs_epi32(_mm_madd_epi16(bL, LumaCoeffs()), _mm_madd_epi16(bH, LumaCoeffs())), ones);
    const __m128i sL = _mm_add_epi16(tL, bL);
    const __m128i sH = _mm_add_epi16(tH, bH);
    // Forms the column sums of the two rows and folds them by 8 bytes. Lanes 0-3 then hold block 0
    // (pixels 0-1) and, after the unpack, lanes 4-7 hold block 1 (pixels 2-3).
    const __m128i blocks = _mm_unpacklo_epi64(_mm_add_epi16(sL, _mm_srli_si128(sL, 8)),
                                              _mm_add_epi16(sH, _mm_srli_si128(sH, 8)));
    const __m128i mean = _mm_srli_epi16(blocks, 2);
    // The shuffle reorders the four parts to block0 a, block1 a, block0 b, block1 b. The 64-bit
    // unpacks then line up each block's two parts, and one add gives Cb0 Cb1 Cr0 Cr1.
    const __m128i cbParts = _mm_shuffle_epi32(_mm_madd_epi16(mean, CbCoeffs()), _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i crParts = _mm_shuffle_epi32(_mm_madd_epi16(mean, CrCoeffs()), _MM_SHUFFLE(3, 1, 2, 0));
    c = _mm_add_epi32(_mm_unpacklo_epi64(cbParts, crParts), _mm_unpackhi_epi64(cbParts, crParts));
    // As in Block1, adding 32768 and shifting by 8 adds 128 to each floored result.
    c = _mm_srai_epi32(_mm_add_epi32(c, _mm_set1_epi32(32768)), 8);
}

// Four pixels of the upper and four of the lower row (RGB32, 16 bytes each):
// four luma bytes per row, two Cb and two Cr.
inline void Block2(const unsigned char *s0, const unsigned char *s1, unsigned char *l0, unsigned char *l1,
                   unsigned char *cb, unsigned char *cr)
{
    __m128i yt, yb, c;
    Sums4(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s0)),
          _mm_loadu_si128(reinterpret_cast<const __m128i *>(s1)), yt, yb, c);
    const __m128i sixteen = _mm_set1_epi32(16);
    // Turns the luma sums into final values, sum / 128 floored plus 16, with the top row in lanes
    // 0-3 and the bottom row in lanes 4-7.
    const __m128i y16 = _mm_packs_epi32(_mm_add_epi32(_mm_srai_epi32(yt, 7), sixteen),
                                        _mm_add_epi32(_mm_srai_epi32(yb, 7), sixteen));
    // After clamping to bytes, bytes 0-3 are the upper row's luma and bytes 4-7 the lower row's.
    const __m128i y8 = _mm_packus_epi16(y16, y16);
    const int top = _mm_cvtsi128_si32(y8);
    const int bottom = _mm_cvtsi128_si32(_mm_srli_si128(y8, 4));
    std::memcpy(l0, &top, 4);
    std::memcpy(l1, &bottom, 4);
    // The bytes come out as Cb0 Cb1 Cr0 Cr1, each clamped to 0..255.
    const unsigned cv = static_cast<unsigned>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(c, c), c)));
    cb[0] = static_cast<unsigned char>(cv);
    cb[1] = static_cast<unsigned char>(cv >> 8);
    cr[0] = static_cast<unsigned char>(cv >> 16);
    cr[1] = static_cast<unsigned char>(cv >> 24);
}

// Eight pixels of the upper and eight of the lower row (RGB32, 32 bytes
// each): the values of two Block2 steps, packed and stored together (eight
// luma bytes per row, four Cb, four Cr).
inline void Block4(const unsigned char *s0, const unsigned char *s1, unsigned char *l0, unsigned char *l1,
                   unsigned char *cb, unsigned char *cr)
{
    __m128i ytA, ybA, cA, ytB, ybB, cB;
    Sums4(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s0)),
          _mm_loadu_si128(reinterpret_cast<const __m128i *>(s1)), ytA, ybA, cA);
    Sums4(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s0 + 16)),
          _mm_loadu_si128(reinterpret_cast<const __m128i *>(s1 + 16)), ytB, ybB, cB);
    const __m128i sixteen = _mm_set1_epi32(16);
    // Lanes 0-3 of top are A's four pixels and lanes 4-7 are B's, so the pack below yields eight
    // upper-row luma bytes followed by eight lower-row ones.
    const __m128i top = _mm_packs_epi32(_mm_add_epi32(_mm_srai_epi32(ytA, 7), sixteen),
                                        _mm_add_epi32(_mm_srai_epi32(ytB, 7), sixteen));
    const __m128i bottom = _mm_packs_epi32(_mm_add_epi32(_mm_srai_epi32(ybA, 7), sixteen),
                                           _mm_add_epi32(_mm_srai_epi32(ybB, 7), sixteen));
    const __m128i y8 = _mm_packus_epi16(top, bottom);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(l0), y8);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(l1), _mm_srli_si128(y8, 8));
    // Bytes Cb0 Cb1 Cr0 Cr1 of A, then of B; as words: CbA CrA CbB CrB.
    const __m128i c8 = _mm_packus_epi16(_mm_packs_epi32(cA, cB), _mm_setzero_si128());
    const __m128i ordered = _mm_shufflelo_epi16(c8, _MM_SHUFFLE(3, 1, 2, 0)); // CbA CbB CrA CrB
    // The first four bytes are now Cb for the four blocks, and the next four are Cr.
    const int cbs = _mm_cvtsi128_si32(ordered);
    const int crs = _mm_cvtsi128_si32(_mm_srli_si128(ordered, 4));
    std::memcpy(cb, &cbs, 4);
    std::memcpy(cr, &crs, 4);
}

// Two RGB32 pixels in 16-bit lanes.
inline __m128i Load2x32(const unsigned char *p)
{
    // Reads exactly 8 bytes, which is two pixels.
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), _mm_setzero_si128());
}

// Two RGB24 pixels in 16-bit lanes, laid out as two RGB32 pixels.
inline __m128i Load2x24(const unsigned char *p)
{
    // Copies exactly 6 bytes, so no byte past the second pixel is read; the upper two bytes of
    // bits stay 0.
    long long bits = 0;
    std::memcpy(&bits, p, 6);
    const __m128i v = _mm_unpacklo_epi8(_mm_cvtsi64_si128(bits), _mm_setzero_si128());
    // Keeps the first pixel's three lanes and clears lane 3. Shifting v by 6 bytes moves the
    // second pixel's three lanes down, and the zero lanes above them become its fourth value.
    const __m128i first = _mm_and_si128(v, _mm_set_epi16(0, 0, 0, 0, 0, -1, -1, -1));
    return _mm_unpacklo_epi64(first, _mm_srli_si128(v, 6));
}

// Step::One converts every block with Block1. Step::Two first tries RgbToYuv12RowsAvx2, then uses
// Block4 and Block2 on the remaining blocks and Block1 for whatever is left.
enum class Step { One, Two };

void RgbToYuv12(const unsigned char *src, int srcStride, unsigned char *luma, int lumaRowLength, unsigned char *cb,
                int cbRowLength, unsigned char *cr, int crRowLength, int width, int height, int bytesPerPixel,
                bool flip, Step step)
{
    if (width <= 0 || height <= 0)
        return;
    assert(src && luma && cb && cr);
    // srcStride counts pixels, unlike the other row lengths, which are passed through as given.
    const int srcRowLength = srcStride * bytesPerPixel;
    const int blocksX = width / 2;
    // AVX2Support is queried once per call rather than once per row.
    const bool wide = step == Step::Two && AVX2Support();
    // Each iteration writes two luma rows and one row each of Cb and Cr. An odd height leaves one
    // source row unread, and a height of 1 writes nothing.
    for (int by = 0; by < height / 2; ++by) {
        const int r0 = 2 * by;
        // With flip, the source is read bottom-up: for height 4, output rows 0-1 take source rows
        // 3 and 2, and output rows 2-3 take rows 1 and 0.
        const unsigned char *s0 = Row(src, flip ? height - 1 - r0 : r0, srcRowLength);
        const unsigned char *s1 = Row(src, flip ? height - 2 - r0 : r0 + 1, srcRowLength);
        unsigned char *l0 = Row(luma, r0, lumaRowLength);
        unsigned char *l1 = l0 + lumaRowLength;
        unsigned char *cbRow = Row(cb, by, cbRowLength);
        unsigned char *crRow = Row(cr, by, crRowLength);
        int bx = 0;
        if (step == Step::Two) {
            // Block4 and Block2 load only RGB32 pixels, so the two-step path requires 4 bytes per
            // pixel.
            assert(bytesPerPixel == 4);
            if (wide)
                bx = RgbToYuv12RowsAvx2(s0, s1, l0, l1, cbRow, crRow, blocksX);
            // Each block is 2 pixels: 8 source bytes and 2 luma bytes per row, plus one byte each
            // of Cb and Cr. With blocksX 11 and no AVX2, Block4 runs at 0 and 4, Block2 at 8 and
            // Block1 at 10.
            for (; bx + 4 <= blocksX; bx += 4)
                Block4(s0 + 8 * bx, s1 + 8 * bx, l0 + 2 * bx, l1 + 2 * bx, cbRow + bx, crRow + bx);
            for (; bx + 2 <= blocksX; bx += 2)
                Block2(s0 + 8 * bx, s1 + 8 * bx, l0 + 2 * bx, l1 + 2 * bx, cbRow + bx, crRow + bx);
        }
        // This loop handles every block for Step::One and the remainder for Step::Two. An odd
        // width leaves the last column unread.
        for (; bx < blocksX; ++bx) {
            const int o = 2 * bx * bytesPerPixel;
            if (bytesPerPixel == 4)
                Block1(Load2x32(s0 + o), Load2x32(s1 + o), l0 + 2 * bx, l1 + 2 * bx, cbRow + bx, crRow + bx);
            else
                Block1(Load2x24(s0 + o), Load2x24(s1 + o), l0 + 2 * bx, l1 + 2 * bx, cbRow + bx, crRow + bx);
        }
    }
}

// ---- red and blue exchange ----

inline __m128i Swap32(__m128i v)
{
    // Bytes 1 and 3 of each pixel stay in place, while bytes 0 and 2 trade places.
    const __m128i kept = _mm_and_si128(v, _mm_set1_epi32(static_cast<int>(0xff00ff00u)));
    const __m128i red = _mm_and_si128(_mm_srli_epi32(v, 16), _mm_set1_epi32(0xff));
    const __m128i blue = _mm_slli_epi32(_mm_and_si128(v, _mm_set1_epi32(0xff)), 16);
    return _mm_or_si128(kept, _mm_or_si128(red, blue));
}

// Four RGB24 pixels in bytes 0-11: byte 3k takes byte 3k + 2 and back.
inline __m128i Swap24(__m128i v)
{
    // keep holds the middle byte 3k+1 of each pixel. Bytes 12-15 come out as 0, and Store12 does
    // not write them.
    const __m128i keep = _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0, 0);
    const __m128i toLow = _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 0);
    const __m128i toHigh = _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0);
    // Shifting right by 2 bytes brings byte 3k+2 down to 3k, and shifting left by 2 brings byte 3k
    // up to 3k+2.
    return _mm_or_si128(_mm_and_si128(v, keep), _mm_or_si128(_mm_and_si128(_mm_srli_si128(v, 2), toLow),
                                                              _mm_and_si128(_mm_slli_si128(v, 2), toHigh)));
}

inline __m128i Load12(const unsigned char *p)
{
    // Reads exactly 12 bytes (8 and then 4), which is four RGB24 pixels, so nothing past them is
    // read; Store12 likewise writes exactly 12 bytes.
    int last;
    std::memcpy(&last, p + 8, 4);
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), _mm_cvtsi32_si128(last));
}

inline void Store12(unsigned char *p, __m128i v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
    const int last = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
    std::memcpy(p + 8, &last, 4);
}

// n pixels, four per step; a rest of fewer than four goes byte by byte.
void SwapRun(const unsigned char *s, unsigned char *d, std::ptrdiff_t n, int bytesPerPixel)
{
    // Works in place because each group of four pixels is loaded in full before it is stored and
    // groups do not overlap.
    std::ptrdiff_t i = 0;
    if (bytesPerPixel == 4) {
        // Each 16-byte load holds four RGB32 pixels.
        for (; i + 4 <= n; i += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 4 * i),
                             Swap32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 4 * i))));
    } else {
        for (; i + 4 <= n; i += 4)
            Store12(d + 3 * i, Swap24(Load12(s + 3 * i)));
    }
    for (; i < n; ++i)
        SwapCopyPixel(s + i * bytesPerPixel, d + i * bytesPerPixel, bytesPerPixel);
}

void SwapPicture(unsigned char *picture, int width, int height, int bytesPerPixel)
{
    if (width <= 0 || height <= 0)
        return;
    assert(picture);
    // Handles the picture as one run of width * height pixels, so rows must follow one another
    // with no padding. The product is formed in ptrdiff_t, so 50000 x 50000 does not overflow int.
    SwapRun(picture, picture, static_cast<std::ptrdiff_t>(width) * height, bytesPerPixel);
}

void SwapCopyRows(const unsigned char *src, unsigned char *dst, int width, int height, int rowLength,
                  int bytesPerPixel)
{
    if (width <= 0 || height <= 0)
        return;
    assert(src && dst);
    // src and dst share rowLength. Each row converts width pixels and leaves any bytes past them
    // untouched.
    for (int r = 0; r < height; ++r)
        SwapRun(Row(src, r, rowLength), Row(dst, r, rowLength), width, bytesPerPixel);
}

} // namespace

extern "C" {

void ColordepthConvert_uyvy_32_sse2(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength)
{
    // The uyvy forms put chroma in the even bytes (lumaFirst false) and use kBt601; the 24 variant
    // differs only in writing 3-byte pixels.
    Packed422ToRgb(src, width, height, srcRowLength, dst, dstRowLength, 4, kBt601, false);
}

void ColordepthConvert_uyvy_24_sse2(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength)
{
    Packed422ToRgb(src, width, height, srcRowLength, dst, dstRowLength, 3, kBt601, false);
}

void ColordepthConvert_hdyc_32_sse2(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength)
{
    // The hdyc forms share uyvy's byte layout but use kBt709.
    Packed422ToRgb(src, width, height, srcRowLength, dst, dstRowLength, 4, kBt709, false);
}

void ColordepthConvert_hdyc_24_sse2(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength)
{
    Packed422ToRgb(src, width, height, srcRowLength, dst, dstRowLength, 3, kBt709, false);
}

void ColordepthConvert_yuvs_32_sse2(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength)
{
    // The yuvs forms put luma in the even bytes and use kBt601.
    Packed422ToRgb(src, width, height, srcRowLength, dst, dstRowLength, 4, kBt601, true);
}

void ColordepthConvert_yuvs_24_sse2(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength)
{
    Packed422ToRgb(src, width, height, srcRowLength, dst, dstRowLength, 3, kBt601, true);
}

void ColordepthConvert_v210_32_sse2(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength)
{
    // The coefficients are not chosen here: V210Step always uses kBt709.
    V210ToRgb(src, width, height, srcRowLength, dst, dstRowLength, 4);
}

void ColordepthConvert_v210_24_sse2(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength)
{
    V210ToRgb(src, width, height, srcRowLength, dst, dstRowLength, 3);
}

void ColordepthConvert_uyvy_32_reduce2x_sse2(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength)
{
    // The half-size forms read luma from the odd bytes, as Reduce4 does, so they take chroma-first
    // input.
    Reduce2xToRgb(src, width, height, srcRowLength, dst, dstRowLength, 4, kBt601);
}

void ColordepthConvert_uyvy_24_reduce2x_sse2(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength)
{
    Reduce2xToRgb(src, width, height, srcRowLength, dst, dstRowLength, 3, kBt601);
}

void ColordepthConvert_hdyc_32_reduce2x_sse2(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength)
{
    Reduce2xToRgb(src, width, height, srcRowLength, dst, dstRowLength, 4, kBt709);
}

void ColordepthConvert_hdyc_24_reduce2x_sse2(const unsigned char *src, int width, int height, int srcRowLength, unsigned char *dst, int dstRowLength)
{
    Reduce2xToRgb(src, width, height, srcRowLength, dst, dstRowLength, 3, kBt709);
}

void ColordepthConvert_yuv12_rgb32_sse2(const unsigned char *luma, const unsigned char *cb, const unsigned char *cr, int lumaRowLength, int cbRowLength, int crRowLength, unsigned char *dst, int width, int height, int dstRowLength)
{
    // With redFirst false, blue goes in each pixel's first byte.
    Yuv12ToRgb32(luma, cb, cr, lumaRowLength, cbRowLength, crRowLength, dst, width, height, dstRowLength, false);
}

void ColordepthConvert_yuv12_BGR32_sse2(const unsigned char *luma, const unsigned char *cb, const unsigned char *cr, int lumaRowLength, int cbRowLength, int crRowLength, unsigned char *dst, int width, int height, int dstRowLength)
{
    // With redFirst true, red goes in each pixel's first byte.
    Yuv12ToRgb32(luma, cb, cr, lumaRowLength, cbRowLength, crRowLength, dst, width, height, dstRowLength, true);
}

void ColordepthConvert_32_yuv12_sse2(const unsigned char *src, int srcStride, unsigned char *luma, int lumaRowLength, unsigned char *cb, int cbRowLength, unsigned char *cr, int crRowLength, int width, int height)
{
    // Step::One sends every block through Block1.
    RgbToYuv12(src, srcStride, luma, lumaRowLength, cb, cbRowLength, cr, crRowLength, width, height, 4, false, Step::One);
}

void ColordepthConvert_32_yuv12_flip_sse2(const unsigned char *src, int srcStride, unsigned char *luma, int lumaRowLength, unsigned char *cb, int cbRowLength, unsigned char *cr, int crRowLength, int width, int height)
{
    // flip reads the source rows bottom-up.
    RgbToYuv12(src, srcStride, luma, lumaRowLength, cb, cbRowLength, cr, crRowLength, width, height, 4, true, Step::One);
}

void ColordepthConvert_32_yuv12_sse2_2x(const unsigned char *src, int srcStride, unsigned char *luma, int lumaRowLength, unsigned char *cb, int cbRowLength, unsigned char *cr, int crRowLength, int width, int height)
{
    // Step::Two uses AVX2 when it is available, then Block4 and Block2.
    RgbToYuv12(src, srcStride, luma, lumaRowLength, cb, cbRowLength, cr, crRowLength, width, height, 4, false, Step::Two);
}

void ColordepthConvert_32_yuv12_flip_sse2_2x(const unsigned char *src, int srcStride, unsigned char *luma, int lumaRowLength, unsigned char *cb, int cbRowLength, unsigned char *cr, int crRowLength, int width, int height)
{
    RgbToYuv12(src, srcStride, luma, lumaRowLength, cb, cbRowLength, cr, crRowLength, width, height, 4, true, Step::Two);
}

void ColordepthConvert_24_yuv12_sse2(const unsigned char *src, int srcStride, unsigned char *luma, int lumaRowLength, unsigned char *cb, int cbRowLength, unsigned char *cr, int crRowLength, int width, int height)
{
    // RGB24 input has only the per-block path, since Step::Two requires 4 bytes per pixel.
    RgbToYuv12(src, srcStride, luma, lumaRowLength, cb, cbRowLength, cr, crRowLength, width, height, 3, false, Step::One);
}

void ColordepthConvert_24_yuv12_flip_sse2(const unsigned char *src, int srcStride, unsigned char *luma, int lumaRowLength, unsigned char *cb, int cbRowLength, unsigned char *cr, int crRowLength, int width, int height)
{
    RgbToYuv12(src, srcStride, luma, lumaRowLength, cb, cbRowLength, cr, crRowLength, width, height, 3, true, Step::One);
}

void ColordepthConvert_swap_32_sse2(unsigned char *picture, int width, int height)
{
    // Works in place over the whole picture as one packed run.
    SwapPicture(picture, width, height, 4);
}

void ColordepthConvert_swap_24_sse2(unsigned char *picture, int width, int height)
{
    SwapPicture(picture, width, height, 3);
}

void ColordepthConvert_swap_32_copy_sse2(const unsigned char *src, unsigned char *dst, int width, int height, int rowLength)
{
    // Copies with red and blue exchanged; src and dst use the same rowLength.
    SwapCopyRows(src, dst, width, height, rowLength, 4);
}

void ColordepthConvert_swap_24_copy_sse2(const unsigned char *src, unsigned char *dst, int width, int height, int rowLength)
{
    SwapCopyRows(src, dst, width, height, rowLength, 3);
}

} // extern "C"
