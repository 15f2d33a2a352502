/*
 * Sends mixing of 16-bit samples into a 32-bit accumulator, and the clipped write-back, to the
 * SSE2 forms when the processor has SSE2, and to plain loops otherwise.
 */
#include "AudioProcessing/AudioMix.h"

#include "ImageProcessing/CpuFeatures.h"

#include <algorithm>

extern "C" {

void AudioMix_Add_16le_c(int32_t *accumulator, const int16_t *samples, int count)
{
    for (int i = 0; i < count; ++i)
        accumulator[i] += samples[i];
}

void AudioMix_Clip_16le_c(const int32_t *accumulator, int16_t *samples, int count)
{
    // Each sum is clamped to the 16-bit range, so 40000 becomes 32767.
    for (int i = 0; i < count; ++i)
        samples[i] = int16_t(std::clamp(accumulator[i], int32_t(-32768), int32_t(32767)));
}

void AudioMix_Add_16le(int32_t *accumulator, const int16_t *samples, int count)
{
    if (SSE2Support())
        AudioMix_Add_16le_sse2(accumulator, samples, count);
    else
        AudioMix_Add_16le_c(accumulator, samples, count);
}

void AudioMix_Clip_16le(const int32_t *accumulator, int16_t *samples, int count)
{
    if (SSE2Support())
        AudioMix_Clip_16le_sse2(accumulator, samples, count);
    else
        AudioMix_Clip_16le_c(accumulator, samples, count);
}
}
