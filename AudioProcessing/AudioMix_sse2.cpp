/*
 * Mixes eight samples per step through byte pointers. Samples are 2 bytes apart and accumulator
 * entries 4, so each step reads 16 sample bytes and 32 accumulator bytes, and a scalar loop
 * finishes the tail.
 */
#include "AudioProcessing/AudioMix.h"

#include "AudioProcessing/AudioSse2.h"

using audio_detail::Load;
using audio_detail::Store;

extern "C" {

void AudioMix_Add_16le_sse2(int32_t *accumulator, const int16_t *samples, int count)
{
    auto *acc = reinterpret_cast<uint8_t *>(accumulator);
    const auto *src = reinterpret_cast<const uint8_t *>(samples);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i s = Load(src + 2 * i);
        // Sign-extend: the 16-bit value in the high half, shifted down.
        const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16);
        const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(s, s), 16);
        // _mm_add_epi32 wraps on overflow; it does not saturate.
        Store(acc + 4 * i, _mm_add_epi32(Load(acc + 4 * i), lo));
        Store(acc + 4 * i + 16, _mm_add_epi32(Load(acc + 4 * i + 16), hi));
    }
    for (; i < count; ++i)
        accumulator[i] += samples[i];
}

void AudioMix_Clip_16le_sse2(const int32_t *accumulator, int16_t *samples, int count)
{
    const auto *acc = reinterpret_cast<const uint8_t *>(accumulator);
    auto *dst = reinterpret_cast<uint8_t *>(samples);
    int i = 0;
    // _mm_packs_epi32 saturates to -32768..32767, which matches the clamp the tail loop applies.
    for (; i + 8 <= count; i += 8)
        Store(dst + 2 * i, _mm_packs_epi32(Load(acc + 4 * i), Load(acc + 4 * i + 16)));
    for (; i < count; ++i) {
        const int32_t v = accumulator[i];
        samples[i] = int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
    }
}
}
