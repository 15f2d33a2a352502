#pragma once
// Sample-level steps of the audio mixer: adding 16-bit samples into a 32-bit
// accumulator (no clipping, so a sum may pass the 16-bit range) and writing
// the accumulator out as 16-bit samples clipped to -32768..32767.
//
// count is samples (frames x channels); 0 or less touches nothing. The
// dispatchers pick the SSE2 form when the processor has it; both forms give
// the same result. No allocation, locks or logging; callable from any
// thread.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void AudioMix_Add_16le(int32_t *accumulator, const int16_t *samples, int count);
void AudioMix_Clip_16le(const int32_t *accumulator, int16_t *samples, int count);

// Generic forms.
void AudioMix_Add_16le_c(int32_t *accumulator, const int16_t *samples, int count);
void AudioMix_Clip_16le_c(const int32_t *accumulator, int16_t *samples, int count);
// SSE2 forms: eight samples per step, the rest one by one.
void AudioMix_Add_16le_sse2(int32_t *accumulator, const int16_t *samples, int count);
void AudioMix_Clip_16le_sse2(const int32_t *accumulator, int16_t *samples, int count);

#ifdef __cplusplus
}
#endif
