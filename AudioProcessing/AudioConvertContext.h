#pragma once
// The stateful half of the audio conversion library: the conversion context
// of one stream (converter and volume tables chosen once, the resampler's
// counters and history, the level meter's window), the channel-count
// dispatchers with their SSE2 stereo forms, level metering and dither.
//
// A context serves one stream on one thread at a time; it is not locked. The
// context and its meter arrays are allocated when a stream starts or changes
// (AudioConvertInit, AudioConvertInitUvMeter); the per-block functions
// allocate nothing and log nothing.

#include "AudioProcessing/AudioConvertFormats.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*AudioVolumeFunc)(const void *source, int count, void *destination, float gain);
typedef void (*AudioVolumeSameFunc)(void *buffer, int count, float gain);

// Largest frame (all channels of one sample) the resampler can keep as its
// history.
#define AUDIO_CONVERT_HISTORY_BYTES 512

typedef struct AudioConvert
{
    // Resampler; counters run from the last wrap.
    int consumed;
    int inputRate;
    int reducedInputRate;
    int produced;
    int outputRate;
    int reducedOutputRate;
    unsigned char history[AUDIO_CONVERT_HISTORY_BYTES]; // last input frame of the previous block

    // Level meter.
    int meterFormat;
    int meterChannels;
    int windowLength;   // frames, a multiple of 16
    int windowPosition; // frames of the current window seen
    double calibration; // dB added to every reported value
    double minimum;     // dB of silence
    double fall;        // dB the decaying peak falls per window
    double *fallingLevel; // per channel, without calibration
    int *windowMin, *windowMax;
    float *windowMinFloat, *windowMaxFloat;

    // Tables, filled once by AudioConvertInit.
    int fastVolume;
    AudioConvertFunc converters[100]; // slot source * 10 + destination
    AudioVolumeFunc volume[10];
    AudioVolumeSameFunc volumeInSame[10];
} AudioConvert;

// Channel layout codes of the channel-count conversion.
enum AudioChannelLayout
{
    AUDIO_LAYOUT_MONO_SUM = 0,
    AUDIO_LAYOUT_MONO_AVERAGE = 1,
    AUDIO_LAYOUT_MONO_LEFT = 2,
    AUDIO_LAYOUT_MONO_RIGHT = 3,
    AUDIO_LAYOUT_STEREO = 4,
    AUDIO_LAYOUT_THREE = 5,
    AUDIO_LAYOUT_QUADRO = 6,
    AUDIO_LAYOUT_51 = 7,
    AUDIO_LAYOUT_EIGHT = 8,
    AUDIO_LAYOUT_OTHER = 9,
};

// A context with fixed-point volume forms when fastVolume is 1, and the SSE2
// forms unless noSse2 is non-zero or the processor lacks SSE2. Empty
// converter slots hold AudioConvert_Null.
AudioConvert *AudioConvertInit(unsigned char fastVolume, unsigned char noSse2);
// Frees the context and its meter arrays; null does nothing.
void AudioConvertDestroy(AudioConvert *context);

// Formats 0 to 9; sampleCount counts the samples of all channels.
void AudioConvertSampleFormat(AudioConvert *context, int srcFormat, int dstFormat, const void *src, void *dst,
                              int sampleCount);
void AudioConvertVolume(AudioConvert *context, int format, const void *src, int sampleCount, void *dst, float gain);
void AudioConvertVolumeInSame(AudioConvert *context, int format, void *buffer, int sampleCount, float gain);

// Channel count of interleaved frames by layout codes. Equal counts copy in
// any format; otherwise only formats 2 and 8 are converted and any other
// format gets silence. SSE2 is asked on every call.
void AudioConvertChannelCount(int srcLayout, int srcChannels, const void *src, int bytesPerSample, int frameCount,
                              int dstLayout, int dstChannels, void *dst, int format);
// The same by counts alone (2 to 1 sums).
void AudioConvertChannelCountSimple(int srcChannels, const void *src, int bytesPerSample, int frameCount,
                                    int dstChannels, void *dst, int format);

// 16-bit SSE2 stereo forms, eight frames per step, the rest one by one:
// saturating L + R (equal to the clamped sum); (L >> 1) + (R >> 1), one below
// the scalar average when both samples are odd; a saturating running sum of
// srcChannels (at least 1) samples, which keeps a saturation met on the way.
void AudioConvert_Stereo_Mono_SignShortIntLeSse2(const void *src, int srcChannels, void *dst, int dstChannels,
                                                 int frameCount);
void AudioConvert_Stereo_MonoAvg_SignShortIntLeSse2(const void *src, int srcChannels, void *dst, int dstChannels,
                                                    int frameCount);
void AudioConvert_Universal_Mono_SignShortIntLeSse2(const void *src, int srcChannels, void *dst, int dstChannels,
                                                    int frameCount);

// Resets the resampler: counters 0, history cleared, the rates reduced by the
// common factors among the first 36 primes.
void AudioConvertInitSampleRate(AudioConvert *context, int inputRate, int outputRate);
// The same reduction of a and b; g is the product of the removed factors.
void AudioConvertGetPrime(int a, int b, int *reducedA, int *reducedB, int *g);
// Output frames of the next block of n input frames (never below 0):
// ceil((n + consumed - 1) * out / in) - produced for the linear resampler,
// ceil((n + consumed) * out / in) - produced for the nearest one.
int AudioConvert_Rate_GetDestFrameCount_Linear(AudioConvert *context, int n);
int AudioConvert_Rate_GetDestFrameCount(AudioConvert *context, int n);
// Resamples n frames of channels x format into the caller's room for the
// frame count above. Linear interpolates 16-bit (integer) and float samples
// and writes silence for other formats or frames over 512 bytes; nearest
// copies frames.
void AudioConvert_Rate_Linear(AudioConvert *context, const void *src, void *dst, int n, int format, int channels);
void AudioConvert_Rate_Nearest(AudioConvert *context, const void *src, void *dst, int n, int format, int channels);

// The meter of `channels` interleaved channels with windows of `window`
// frames rounded down to a multiple of 16 (at least 16).
void AudioConvertInitUvMeter(AudioConvert *context, int format, int channels, int window, double minimum, double fall,
                             double calibration);
// Meters one block: per channel, level and peak receive the values of the
// last window completed in the block (left as they are when none completes)
// and overload the count of full-scale samples in the block.
void AudioConvert_CalculateUv_16le(AudioConvert *context, const int16_t *samples, int frameCount, double *level,
                                   double *peak, int *overload);
void AudioConvert_CalculateUv_Float_le(AudioConvert *context, const float *samples, int frameCount, double *level,
                                       double *peak, int *overload);
// Pieces of the meter: the scans of one channel, of any count, and the
// window completion of one channel.
void AudioConvert_CalculateUv_16le_1(AudioConvert *context, const int16_t *samples, int frameCount, int *overload);
void AudioConvert_CalculateUv_Float_le_1(AudioConvert *context, const float *samples, int frameCount, int *overload);
void AudioConvert_CalculateUv_16le_universal(AudioConvert *context, const int16_t *samples, int frameCount,
                                             int *overload);
void AudioConvert_CalculateUv_Float_le_universal(AudioConvert *context, const float *samples, int frameCount,
                                                 int *overload);
void AudioConvert_CalculateChannelUv(AudioConvert *context, int channel, double *level, double *peak);
void AudioConvert_CalculateChannelUvFloat(AudioConvert *context, int channel, double *level, double *peak);
// Extremes and full-scale count of count 16-bit samples, merged into *min,
// *max and added to *overload; eight samples per step.
void AudioConvert_CalculateUv_16le_1_sse2_loop(const int16_t *samples, int count, int *min, int *max, int *overload);
// The same for interleaved stereo frames, per channel (arrays of two).
void AudioConvert_CalculateUv_16le_2_sse2_loop(const int16_t *samples, int frames, int *min, int *max, int *overload);

// Adds -1, 0 or +1 from a fixed noise table to every sample, saturating. The
// SSE2 form (chosen when the processor has it) starts at (byteOffset & 0x1FF0)
// in the second table and leaves the last count % 8 samples alone.
void AudioConvert_AddNoise_16le(int16_t *samples, int count);
void AudioConvert_AddNoise_16le_sse2(int16_t *samples, int count, int byteOffset);
// The two noise tables, 4096 values each.
extern const int16_t *const AudioConvertNoiseTable1;
extern const int16_t *const AudioConvertNoiseTable2;

#ifdef __cplusplus
}
#endif
