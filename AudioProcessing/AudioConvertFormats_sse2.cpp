/*
 * Converts blocks of audio samples between encodings with SSE2. It handles unsigned or signed
 * 8-bit into 16-bit little- or big-endian, 16-bit big-endian into little-endian, and 32-bit
 * integer or float of either byte order into 16-bit. It also turns float, signed 8-bit or 16-bit
 * samples into 8-bit. Template parameters S and D pick the source and destination encodings; the
 * extern "C" entry points fix them, and the if constexpr branches drop steps a pair does not need.
 * Every loop moves its own byte pointers and count, then hands the tail to ConvertCell at those
 * pointers.
 */
#include "AudioProcessing/AudioConvertFormats.h"

#include "AudioProcessing/AudioSamples.h"
#include "AudioProcessing/AudioSse2.h"

#include <emmintrin.h>

// Each form converts one 16-byte register of source per step (16 samples of
// 8 bits, 8 of 16 bits, 4 of 32 bits) with unaligned loads and stores, and
// the remaining samples with the scalar cell, so both parts share its
// arithmetic.

namespace {

using audio_detail::ConvertCell;
using audio_detail::Load;
using audio_detail::Store;
using audio_detail::Store32;
using audio_detail::Store64;

// Swaps the two bytes of each 16-bit lane by OR-ing the lane shifted left and right by 8, so
// 0x1234 becomes 0x3412.
inline __m128i Swap16(__m128i v)
{
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}
// Swap16 reverses the bytes within each half, then both shuffles swap the halves of each 32-bit
// lane, so bytes A B C D end as D C B A.
inline __m128i Swap32(__m128i v)
{
    v = Swap16(v);
    v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
}

// XOR with 0x80 flips each byte's top bit, which maps unsigned 8-bit to signed and back: 0x80
// becomes 0 and 0x00 becomes -128.
const __m128i kSignBits8 = _mm_set1_epi8(char(0x80));

// 8-bit source to 16-bit: the byte becomes the high byte, the low byte 0.
template <int S, int D>
void Byte16(const void *source, void *destination, int count)
{
    const uint8_t *s = static_cast<const uint8_t *>(source);
    uint8_t *d = static_cast<uint8_t *>(destination);
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= count; i += 16, s += 16, d += 32) {
        __m128i v = Load(s);
        // Unsigned input is made signed first, so unsigned 128 gives a 16-bit 0.
        if constexpr (S == 0)
            v = _mm_xor_si128(v, kSignBits8);
        // Interleaving with zero puts the source byte second in each byte pair for little-endian
        // and first for big-endian; unpacklo gives samples 0 to 7 and unpackhi gives 8 to 15.
        if constexpr (D == 2) {
            Store(d, _mm_unpacklo_epi8(zero, v));
            Store(d + 16, _mm_unpackhi_epi8(zero, v));
        } else {
            Store(d, _mm_unpacklo_epi8(v, zero));
            Store(d + 16, _mm_unpackhi_epi8(v, zero));
        }
    }
    ConvertCell<S, D>(s, d, count - i);
}

// Float to a 16-bit or 8-bit integer: scale, truncate, narrow with saturation.
template <int S, int D>
void FloatTo(const void *source, void *destination, int count)
{
    const uint8_t *s = static_cast<const uint8_t *>(source);
    uint8_t *d = static_cast<uint8_t *>(destination);
    constexpr int W = audio_detail::Width<D>;
    // _mm_cvttps_epi32 truncates toward zero and the packs saturate, so 1.0 scales to 32768 and is
    // stored as 32767, and 0.5 gives 16384.
    const __m128 scale = _mm_set1_ps(W == 2 ? 32768.0f : 128.0f);
    // For unsigned 8-bit output the bias lifts the scaled range before narrowing, so -1.0 gives 0
    // and 0.0 gives 128.
    const __m128 bias = _mm_set1_ps(128.0f);
    int i = 0;
    if constexpr (W == 2) {
        // Two source blocks per step fill one 16-byte store.
        for (; i + 8 <= count; i += 8, s += 32, d += 16) {
            // Each load holds four floats, so two loads fill the eight 16-bit samples of one
            // store; big-endian sources are byte-reversed before their bits are read as floats.
            __m128i a = Load(s), b = Load(s + 16);
            if constexpr (S == 9) {
                a = Swap32(a);
                b = Swap32(b);
            }
            const __m128i ia = _mm_cvttps_epi32(_mm_mul_ps(_mm_castsi128_ps(a), scale));
            const __m128i ib = _mm_cvttps_epi32(_mm_mul_ps(_mm_castsi128_ps(b), scale));
            const __m128i i16 = _mm_packs_epi32(ia, ib);
            Store(d, D == 3 ? Swap16(i16) : i16);
        }
    }
    // Four samples per step also finishes up to seven samples left by the loop above.
    for (; i + 4 <= count; i += 4, s += 16, d += 4 * W) {
        __m128i bits = Load(s);
        if constexpr (S == 9)
            bits = Swap32(bits);
        __m128 y = _mm_mul_ps(_mm_castsi128_ps(bits), scale);
        if constexpr (D == 0)
            y = _mm_add_ps(y, bias);
        const __m128i i32 = _mm_cvttps_epi32(y);
        // Packing the register with itself leaves the four results in its low 8 bytes; 8-bit
        // output is then narrowed again, signed to -128..127 or unsigned to 0..255.
        const __m128i i16 = _mm_packs_epi32(i32, i32);
        if constexpr (D == 2)
            Store64(d, i16);
        else if constexpr (D == 3)
            Store64(d, Swap16(i16));
        else if constexpr (D == 1)
            Store32(d, _mm_packs_epi16(i16, i16));
        else
            Store32(d, _mm_packus_epi16(i16, i16));
    }
    ConvertCell<S, D>(s, d, count - i);
}

// 32-bit integer to 16-bit little-endian: the high half of each sample.
template <int S>
void Int32To16(const void *source, void *destination, int count)
{
    const uint8_t *s = static_cast<const uint8_t *>(source);
    uint8_t *d = static_cast<uint8_t *>(destination);
    int i = 0;
    for (; i + 8 <= count; i += 8, s += 32, d += 16) {
        __m128i a = Load(s), b = Load(s + 16);
        if constexpr (S == 7) {
            a = Swap32(a);
            b = Swap32(b);
        }
        // An arithmetic shift by 16 keeps each sample's signed high half, which always fits 16
        // bits, so the pack only narrows; 0x12345678 becomes 0x1234.
        Store(d, _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16)));
    }
    for (; i + 4 <= count; i += 4, s += 16, d += 8) {
        __m128i v = Load(s);
        if constexpr (S == 7)
            v = Swap32(v);
        v = _mm_srai_epi32(v, 16);
        Store64(d, _mm_packs_epi32(v, v));
    }
    ConvertCell<S, 2>(s, d, count - i);
}

} // namespace

extern "C" {

void AudioConvert_UnsignByte_SignShortIntLeSse2(const void *s, void *d, int n) { Byte16<0, 2>(s, d, n); }
void AudioConvert_SignByte_SignShortIntLeSse2(const void *s, void *d, int n) { Byte16<1, 2>(s, d, n); }
void AudioConvert_UnsignByte_SignShortIntBeSse2(const void *s, void *d, int n) { Byte16<0, 3>(s, d, n); }
void AudioConvert_SignByte_SignShortIntBeSse2(const void *s, void *d, int n) { Byte16<1, 3>(s, d, n); }

void AudioConvert_SignShortIntBe_SignShortIntLeSse2(const void *source, void *destination, int count)
{
    const uint8_t *s = static_cast<const uint8_t *>(source);
    uint8_t *d = static_cast<uint8_t *>(destination);
    int i = 0;
    // Swapping the bytes of each 16-bit lane is the whole conversion, done 32 bytes per step, then
    // one 16-byte block, then the scalar tail.
    for (; i + 16 <= count; i += 16, s += 32, d += 32) {
        const __m128i a = Load(s), b = Load(s + 16);
        Store(d, Swap16(a));
        Store(d + 16, Swap16(b));
    }
    for (; i + 8 <= count; i += 8, s += 16, d += 16)
        Store(d, Swap16(Load(s)));
    ConvertCell<3, 2>(s, d, count - i);
}

void AudioConvert_SignInt32Le_SignShortIntLeSse2(const void *s, void *d, int n) { Int32To16<6>(s, d, n); }
void AudioConvert_SignInt32Be_SignShortIntLeSse2(const void *s, void *d, int n) { Int32To16<7>(s, d, n); }

void AudioConvert_FloatLe_SignShortIntLeSse2(const void *s, void *d, int n) { FloatTo<8, 2>(s, d, n); }
void AudioConvert_FloatBe_SignShortIntLeSse2(const void *s, void *d, int n) { FloatTo<9, 2>(s, d, n); }
void AudioConvert_FloatLe_SignShortIntBeSse2(const void *s, void *d, int n) { FloatTo<8, 3>(s, d, n); }
void AudioConvert_FloatBe_SignShortIntBeSse2(const void *s, void *d, int n) { FloatTo<9, 3>(s, d, n); }
void AudioConvert_FloatLe_UnsignByteSse2(const void *s, void *d, int n) { FloatTo<8, 0>(s, d, n); }
void AudioConvert_FloatBe_UnsignByteSse2(const void *s, void *d, int n) { FloatTo<9, 0>(s, d, n); }
void AudioConvert_FloatLe_SignByteSse2(const void *s, void *d, int n) { FloatTo<8, 1>(s, d, n); }
void AudioConvert_FloatBe_SignByteSse2(const void *s, void *d, int n) { FloatTo<9, 1>(s, d, n); }

void AudioConvert_SignByte_UnsignByteSse2(const void *source, void *destination, int count)
{
    const uint8_t *s = static_cast<const uint8_t *>(source);
    uint8_t *d = static_cast<uint8_t *>(destination);
    int i = 0;
    // Signed to unsigned 8-bit is the same top-bit flip as the reverse direction.
    for (; i + 16 <= count; i += 16, s += 16, d += 16)
        Store(d, _mm_xor_si128(Load(s), kSignBits8));
    ConvertCell<1, 0>(s, d, count - i);
}

void AudioConvert_SignShortIntLe_UnsignByteSse2(const void *source, void *destination, int count)
{
    const uint8_t *s = static_cast<const uint8_t *>(source);
    uint8_t *d = static_cast<uint8_t *>(destination);
    int i = 0;
    for (; i + 8 <= count; i += 8, s += 16, d += 8) {
        // An arithmetic shift by 8 keeps the signed high byte, so the pack cannot saturate, and
        // the flip makes it unsigned: -32768 becomes 0 and 0 becomes 128.
        const __m128i hi = _mm_srai_epi16(Load(s), 8);
        Store64(d, _mm_xor_si128(_mm_packs_epi16(hi, hi), kSignBits8));
    }
    ConvertCell<2, 0>(s, d, count - i);
}

}
