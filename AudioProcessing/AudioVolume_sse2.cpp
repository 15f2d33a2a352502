/*
 * Scales little-endian 16-bit integer or float samples by a gain with SSE2, using unaligned
 * 16-byte loads and stores. Each worker first runs whole vector blocks, then hands the leftover
 * samples to the scalar VolumeRun or Volume14; count is in samples, not bytes. The plain 16-bit
 * path multiplies in float and saturates, and the _dec path multiplies in 14-bit fixed point; the
 * Fast entries choose between them by gain. The Same entries pass one buffer as both source and
 * destination, which works because each block is loaded before it is stored at the same offset.
 */
#include "AudioProcessing/AudioVolume.h"

#include "AudioProcessing/AudioSse2.h"
#include "AudioProcessing/AudioVolumeRules.h"

#include <emmintrin.h>

// Eight 16-bit or four float samples per unaligned 16-byte block; the rest one
// at a time with the scalar arithmetic of the same form.

namespace {

using namespace audio_detail;

// Floating point: widen, multiply, truncate, narrow with saturation (the
// clamp above unity; up to unity nothing saturates).
void Volume16(const void *source, int count, void *destination, float gain)
{
    const uint8_t *s = static_cast<const uint8_t *>(source);
    uint8_t *d = static_cast<uint8_t *>(destination);
    const __m128 g = _mm_set1_ps(gain);
    int i = 0;
    // With count 13, one block of eight runs and the remaining five go to the scalar tail.
    for (; i + 8 <= count; i += 8, s += 16, d += 16) {
        const __m128i v = Load(s);
        // Unpacking a register with itself puts each sample in both halves of a 32-bit lane, and
        // the arithmetic shift by 16 sign-extends it: -2 (0xFFFE) becomes 0xFFFEFFFE, then -2.
        const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
        const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
        const __m128i plo = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(lo), g));
        const __m128i phi = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(hi), g));
        // The float product is truncated toward zero, and packs_epi32 saturates it to the 16-bit
        // range: 20000 at gain 2.0 gives 40000, which is stored as 32767.
        Store(d, _mm_packs_epi32(plo, phi));
    }
    VolumeRun<2>(s, count - i, d, gain);
}

void VolumeFloat(const void *source, int count, void *destination, float gain)
{
    const uint8_t *s = static_cast<const uint8_t *>(source);
    uint8_t *d = static_cast<uint8_t *>(destination);
    const __m128 g = _mm_set1_ps(gain);
    int i = 0;
    for (; i + 4 <= count; i += 4, s += 16, d += 16)
        _mm_storeu_ps(reinterpret_cast<float *>(d), _mm_mul_ps(_mm_loadu_ps(reinterpret_cast<const float *>(s)), g));
    VolumeRun<8>(s, count - i, d, gain);
}

// 14-bit fixed point up to unity: the 32-bit product from its high and low
// halves, shifted right by 14.
void Volume16Dec(const void *source, int count, void *destination, float gain)
{
    const uint8_t *s = static_cast<const uint8_t *>(source);
    uint8_t *d = static_cast<uint8_t *>(destination);
    // The gain in Q14: 0.5 gives 8192, and 1.0 gives 16384, which maps a sample onto itself.
    const int32_t m = int32_t(gain * 16384.0f);
    const __m128i mv = _mm_set1_epi16(int16_t(m));
    auto scale = [mv](__m128i v) {
        const __m128i hi = _mm_mulhi_epi16(v, mv);
        const __m128i lo = _mm_mullo_epi16(v, mv);
        // mulhi and mullo give the upper and lower halves of each 32-bit product, and the two
        // shifts assemble bits 14 to 29, which is the product shifted right by 14. For example,
        // 1000 times 8192 is 0x007D0000, with high half 125 and low half 0, giving 500. Negative
        // results round toward minus infinity: -1 times 8192 gives -1.
        return _mm_or_si128(_mm_slli_epi16(hi, 2), _mm_srli_epi16(lo, 14));
    };
    int i = 0;
    // Each pass does two blocks, both loaded before either is stored; single blocks follow, then
    // single samples.
    for (; i + 16 <= count; i += 16, s += 32, d += 32) {
        const __m128i a = Load(s), b = Load(s + 16);
        Store(d, scale(a));
        Store(d + 16, scale(b));
    }
    for (; i + 8 <= count; i += 8, s += 16, d += 16)
        Store(d, scale(Load(s)));
    for (; i < count; ++i, s += 2, d += 2)
        WriteInt<2>(d, Volume14(int16_t(ReadInt<2>(s)), m));
}

} // namespace

extern "C" {

void AudioConvert_Volume_SignShortIntLeSse2(const void *source, int count, void *destination, float gain)
{
    Volume16(source, count, destination, gain);
}
void AudioConvert_Volume_FloatLeSse2(const void *source, int count, void *destination, float gain)
{
    VolumeFloat(source, count, destination, gain);
}
void AudioConvert_VolumeSame_SignShortIntLeSse2(void *buffer, int count, float gain)
{
    Volume16(buffer, count, buffer, gain);
}
void AudioConvert_VolumeSame_FloatLeSse2(void *buffer, int count, float gain)
{
    VolumeFloat(buffer, count, buffer, gain);
}
void AudioConvert_VolumeFast_SignShortIntLe_dec_Sse2(const void *source, int count, void *destination, float gain)
{
    Volume16Dec(source, count, destination, gain);
}
void AudioConvert_VolumeSameFast_SignShortIntLe_dec_Sse2(void *buffer, int count, float gain)
{
    Volume16Dec(buffer, count, buffer, gain);
}
void AudioConvert_VolumeFast_SignShortIntLeSse2(const void *source, int count, void *destination, float gain)
{
    // Above unity the saturating float path runs; at or below unity the fixed-point path runs, and
    // at exactly 1.0 it returns each sample unchanged.
    if (gain > 1.0f)
        AudioConvert_Volume_SignShortIntLeSse2(source, count, destination, gain);
    else
        AudioConvert_VolumeFast_SignShortIntLe_dec_Sse2(source, count, destination, gain);
}
void AudioConvert_VolumeSameFast_SignShortIntLeSse2(void *buffer, int count, float gain)
{
    if (gain > 1.0f)
        AudioConvert_VolumeSame_SignShortIntLeSse2(buffer, count, gain);
    else
        AudioConvert_VolumeSameFast_SignShortIntLe_dec_Sse2(buffer, count, gain);
}
}
