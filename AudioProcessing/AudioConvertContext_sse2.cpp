/*
 * SSE2 forms of the 16-bit stereo-to-mono downmixes, the meter's extreme and full-scale scans, and
 * the dither addition. Each exported function is a thin C entry over a template or over a loop of
 * its own. StereoPairs sums the two samples of each frame, and ScanLanes keeps per-lane extremes
 * and clip counts, then merges them into the caller's per-channel arrays. Whole groups of eight go
 * through vector instructions and the rest through scalar code with the same results, except the
 * dither, which leaves its tail alone. Nothing here keeps state between calls.
 */
#include "AudioProcessing/AudioConvertContext.h"

#include "AudioProcessing/AudioSse2.h"

#include <algorithm>
#include <emmintrin.h>

namespace {

using audio_detail::Load;
using audio_detail::Store;

inline int16_t Saturate(int32_t v)
{
    return int16_t(std::clamp(v, -32768, 32767));
}

// Eight stereo frames: the pairwise sums of the (pre-shifted) samples,
// saturated to 16 bits.
template <int Shift>
void StereoPairs(const void *src, void *dst, int frames)
{
    const uint8_t *s = static_cast<const uint8_t *>(src);
    uint8_t *d = static_cast<uint8_t *>(dst);
    // madd with ones adds each frame's two samples into an exact 32-bit sum, and packs then
    // saturates it, so 30000 + 10000 stores 32767. a holds frames 0 to 3 and b frames 4 to 7, so
    // the packed order is the frame order.
    const __m128i ones = _mm_set1_epi16(1);
    int i = 0;
    for (; i + 8 <= frames; i += 8, s += 32, d += 16) {
        __m128i a = Load(s), b = Load(s + 16);
        // Halving first keeps every sum within -32768..32766, so this form never saturates; 3 and
        // 5 give 1 + 2 = 3.
        if (Shift) {
            a = _mm_srai_epi16(a, 1);
            b = _mm_srai_epi16(b, 1);
        }
        Store(d, _mm_packs_epi32(_mm_madd_epi16(a, ones), _mm_madd_epi16(b, ones)));
    }
    const int16_t *ss = reinterpret_cast<const int16_t *>(s);
    int16_t *dd = reinterpret_cast<int16_t *>(d);
    for (; i < frames; ++i, ss += 2, ++dd)
        *dd = Saturate((int32_t(ss[0]) >> Shift) + (int32_t(ss[1]) >> Shift));
}

// Extremes and full-scale counts of interleaved samples of C channels (1 or
// 2), eight samples per step: lane k of a step holds channel k % C. Merged
// into min[c], max[c] and added to overload[c].
template <int C>
void ScanLanes(const int16_t *samples, int count, int *min, int *max, int *overload)
{
    const uint8_t *s = reinterpret_cast<const uint8_t *>(samples);
    alignas(16) int16_t init[8];
    for (int k = 0; k < 8; ++k)
        init[k] = int16_t(std::clamp(min[k % C], -32768, 32767));
    __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i *>(init));
    for (int k = 0; k < 8; ++k)
        init[k] = int16_t(std::clamp(max[k % C], -32768, 32767));
    __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i *>(init));
    const __m128i top = _mm_set1_epi16(32767), bottom = _mm_set1_epi16(-32768);
    __m128i clipped = _mm_setzero_si128(); // each match adds -1 to its lane
    int total[C] = {};
    alignas(16) int16_t c[8];
    int i = 0;
    for (; i + 8 <= count; i += 8, s += 16) {
        const __m128i v = Load(s);
        lo = _mm_min_epi16(lo, v);
        hi = _mm_max_epi16(hi, v);
        clipped = _mm_add_epi16(clipped, _mm_or_si128(_mm_cmpeq_epi16(v, top), _mm_cmpeq_epi16(v, bottom)));
        // i is a multiple of 8, so this fires when i % 32768 is 32760, once every 4096 steps. A
        // lane loses at most 1 per step, so it never goes below -4096.
        if ((i & 0x7FF8) == 0x7FF8) { // flush before a lane can wrap
            _mm_store_si128(reinterpret_cast<__m128i *>(c), clipped);
            for (int k = 0; k < 8; ++k)
                total[k % C] -= c[k];
            clipped = _mm_setzero_si128();
        }
    }
    alignas(16) int16_t l[8], h[8];
    _mm_store_si128(reinterpret_cast<__m128i *>(l), lo);
    _mm_store_si128(reinterpret_cast<__m128i *>(h), hi);
    _mm_store_si128(reinterpret_cast<__m128i *>(c), clipped);
    for (int k = 0; k < 8; ++k) {
        min[k % C] = std::min<int>(min[k % C], l[k]);
        max[k % C] = std::max<int>(max[k % C], h[k]);
        total[k % C] -= c[k];
    }
    // The vector loop stops on a multiple of 8, so i % C still names the channel of each leftover
    // sample.
    for (; i < count; ++i) {
        const int v = samples[i];
        min[i % C] = std::min(min[i % C], v);
        max[i % C] = std::max(max[i % C], v);
        total[i % C] += (v == 32767 || v == -32768) ? 1 : 0;
    }
    for (int k = 0; k < C; ++k)
        overload[k] += total[k];
}

} // namespace

extern "C" {

void AudioConvert_Stereo_Mono_SignShortIntLeSse2(const void *src, int, void *dst, int, int frameCount)
{
    StereoPairs<0>(src, dst, frameCount);
}

void AudioConvert_Stereo_MonoAvg_SignShortIntLeSse2(const void *src, int, void *dst, int, int frameCount)
{
    StereoPairs<1>(src, dst, frameCount);
}

void AudioConvert_Universal_Mono_SignShortIntLeSse2(const void *src, int srcChannels, void *dst, int, int frameCount)
{
    if (srcChannels < 1 || frameCount <= 0)
        return;
    const int16_t *s = static_cast<const int16_t *>(src);
    int16_t *d = static_cast<int16_t *>(dst);
    int i = 0;
    alignas(16) int16_t lane[8];
    // Channel c of eight frames is gathered into one vector and added with saturation, one channel
    // after another. The indices are computed in size_t, so frames x channels cannot overflow int.
    // One sample per frame is written, whatever dstChannels says.
    for (; i + 8 <= frameCount; i += 8, d += 8) {
        __m128i sum = _mm_setzero_si128();
        for (int c = 0; c < srcChannels; ++c) {
            for (int f = 0; f < 8; ++f)
                lane[f] = s[size_t(i + f) * srcChannels + c];
            // Saturation met on the way sticks: 30000, 30000, -30000 give 32767, then 2767, not
            // 30000.
            sum = _mm_adds_epi16(sum, _mm_load_si128(reinterpret_cast<const __m128i *>(lane)));
        }
        Store(reinterpret_cast<uint8_t *>(d), sum);
    }
    for (; i < frameCount; ++i, ++d) {
        int32_t sum = 0;
        for (int c = 0; c < srcChannels; ++c)
            sum = Saturate(sum + s[size_t(i) * srcChannels + c]);
        *d = int16_t(sum);
    }
}

void AudioConvert_CalculateUv_16le_1_sse2_loop(const int16_t *samples, int count, int *min, int *max, int *overload)
{
    ScanLanes<1>(samples, count, min, max, overload);
}

void AudioConvert_CalculateUv_16le_2_sse2_loop(const int16_t *samples, int frames, int *min, int *max, int *overload)
{
    ScanLanes<2>(samples, frames * 2, min, max, overload);
}

void AudioConvert_AddNoise_16le_sse2(int16_t *samples, int count, int byteOffset)
{
    const uint8_t *table = reinterpret_cast<const uint8_t *>(AudioConvertNoiseTable2);
    uint8_t *s = reinterpret_cast<uint8_t *>(samples);
    // 0x1FF0 keeps a multiple of 16 up to 8176, so 0x2345 starts at byte 0x340. Each 16-byte load
    // therefore stays inside the 8192-byte table, wrapping from 8176 to 0.
    int offset = byteOffset & 0x1FF0;
    for (int i = 0; i + 8 <= count; i += 8, s += 16) {
        Store(s, _mm_adds_epi16(Load(s), Load(table + offset)));
        offset = (offset + 16) % 8192;
    }
}
}
