/*
 * Meters per-channel levels of interleaved 16-bit or float audio over fixed windows of frames.
 * AudioConvertInitUvMeter sizes the per-channel arrays in the context and must come before the
 * CalculateUv calls, which index those arrays by channel. Each call scans its frames in pieces
 * that stop at window ends, widening each channel's minimum and maximum and counting full-scale
 * samples. At a window end the peak magnitude becomes a decibel level and a decaying peak, and the
 * extremes reset to 0. Window position, extremes and falling levels live in the context, so
 * consecutive calls continue one window across buffers.
 */
#include "AudioProcessing/AudioConvertContext.h"

#include "ImageProcessing/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace {

// Frees the old array and allocates n new elements set to value, so re-initialising drops all
// earlier levels and extremes.
template <typename T>
void Replace(T *&array, int n, T value)
{
    delete[] array;
    array = new T[size_t(n)];
    std::fill(array, array + n, value);
}

// Ends the window of one channel: the level of its peak sample, and the
// decaying peak that falls by `fall` per window until it meets the level.
void CompleteWindow(AudioConvert *c, int channel, double p, double *level, double *peak)
{
    // The level is 20·log10(p) offset by minimum, or minimum alone for a silent window; p = 32768
    // gives about 90.3 plus minimum.
    const double L = p > 0.0 ? 20.0 * std::log10(p) + c->minimum : c->minimum;
    level[channel] = L + c->calibration;
    double &falling = c->fallingLevel[channel];
    // A louder level lifts the falling level at once; otherwise it drops by fall per window, so 60
    // with L = 50 and fall = 3 becomes 57.
    falling = L > falling ? L : falling - c->fall;
    peak[channel] = falling + c->calibration;
}

template <typename T>
inline bool FullScale(T s)
{
    if constexpr (std::is_same_v<T, float>)
        return s <= -1.0f || s >= 1.0f;
    else
        return s == 32767 || s == -32768;
}

// The extremes and full-scale count of each channel; C > 0 fixes the
// channel count so that the running values stay in registers.
template <int C, typename T, typename W>
void ScanFixed(const T *samples, int frames, int channels, W *lo, W *hi, int *overload)
{
    constexpr int kMax = C > 0 ? C : 1;
    const int n = C > 0 ? C : channels;
    if constexpr (C > 0) {
        W l[kMax], h[kMax];
        int o[kMax];
        // Extremes carry over from earlier pieces of the window, while the counts start at 0 here
        // and are added, because overload is zeroed once per call.
        for (int ch = 0; ch < C; ++ch) {
            l[ch] = lo[ch];
            h[ch] = hi[ch];
            o[ch] = 0;
        }
        for (int i = 0; i < frames; ++i, samples += C)
            for (int ch = 0; ch < C; ++ch) {
                const T s = samples[ch];
                h[ch] = std::max<W>(h[ch], s);
                l[ch] = std::min<W>(l[ch], s);
                o[ch] += FullScale(s) ? 1 : 0;
            }
        for (int ch = 0; ch < C; ++ch) {
            lo[ch] = l[ch];
            hi[ch] = h[ch];
            overload[ch] += o[ch];
        }
    } else {
        for (int i = 0; i < frames; ++i, samples += n)
            for (int ch = 0; ch < n; ++ch) {
                const T s = samples[ch];
                hi[ch] = std::max<W>(hi[ch], s);
                lo[ch] = std::min<W>(lo[ch], s);
                overload[ch] += FullScale(s) ? 1 : 0;
            }
    }
}

// One to six channels inline, more by the universal loop.
template <typename T, typename W>
bool ScanInline(const T *samples, int frames, int channels, W *lo, W *hi, int *overload)
{
    // Returns false for 0 or more than six channels, so the caller falls back to the run-time
    // loop.
    switch (channels) {
    case 1: ScanFixed<1>(samples, frames, 1, lo, hi, overload); return true;
    case 2: ScanFixed<2>(samples, frames, 2, lo, hi, overload); return true;
    case 3: ScanFixed<3>(samples, frames, 3, lo, hi, overload); return true;
    case 4: ScanFixed<4>(samples, frames, 4, lo, hi, overload); return true;
    case 5: ScanFixed<5>(samples, frames, 5, lo, hi, overload); return true;
    case 6: ScanFixed<6>(samples, frames, 6, lo, hi, overload); return true;
    default: return false;
    }
}

template <typename T, typename W>
void ScanChannels(const T *samples, int frames, int channels, W *lo, W *hi, int *overload)
{
    ScanFixed<0>(samples, frames, channels, lo, hi, overload);
}

// The piece walk shared by both sample types: scan up to each window end,
// completing windows on the way.
template <typename T, typename Scan, typename Complete>
void Meter(AudioConvert *c, const T *samples, int frameCount, int *overload, Scan scan, Complete complete)
{
    const int channels = c->meterChannels;
    // overload is zeroed even when no window is set up, so it holds the counts of this call only.
    std::fill(overload, overload + channels, 0);
    if (c->windowLength <= 0 || !c->fallingLevel)
        return;
    while (frameCount > 0) {
        // With windowLength 992, position 900 and 300 frames, a 92-frame piece completes the
        // window and the remaining 208 frames start the next one.
        const int piece = std::min(c->windowLength - c->windowPosition, frameCount);
        scan(samples, piece);
        samples += size_t(piece) * channels;
        frameCount -= piece;
        c->windowPosition += piece;
        // level and peak are written only when a window ends in this call; otherwise they keep
        // their old values.
        if (c->windowPosition >= c->windowLength) {
            for (int ch = 0; ch < channels; ++ch)
                complete(ch);
            c->windowPosition = 0;
        }
    }
}

} // namespace

extern "C" {

void AudioConvertInitUvMeter(AudioConvert *context, int format, int channels, int window, double minimum, double fall,
                             double calibration)
{
    // window is rounded down to a multiple of 16 with a floor of 16, so 1000 gives 992 and 10
    // gives 16; a channel count below 1 becomes 0.
    context->meterFormat = format;
    context->meterChannels = channels > 0 ? channels : 0;
    // A window shorter than 16 frames (a rate below 1600) would never end.
    context->windowLength = std::max(16, window & ~15);
    context->windowPosition = 0;
    context->minimum = minimum;
    context->fall = fall;
    context->calibration = calibration;
    const int n = context->meterChannels;
    // Falling levels start at minimum, the level of silence, and all extremes start at 0.
    Replace(context->fallingLevel, n, minimum);
    Replace(context->windowMin, n, 0);
    Replace(context->windowMax, n, 0);
    Replace(context->windowMinFloat, n, 0.0f);
    Replace(context->windowMaxFloat, n, 0.0f);
}

void AudioConvert_CalculateUv_16le_1(AudioConvert *context, const int16_t *samples, int frameCount, int *overload)
{
    if (SSE2Support())
        AudioConvert_CalculateUv_16le_1_sse2_loop(samples, frameCount, &context->windowMin[0], &context->windowMax[0],
                                                  &overload[0]);
    else
        ScanChannels(samples, frameCount, 1, context->windowMin, context->windowMax, overload);
}

void AudioConvert_CalculateUv_Float_le_1(AudioConvert *context, const float *samples, int frameCount, int *overload)
{
    ScanChannels(samples, frameCount, 1, context->windowMinFloat, context->windowMaxFloat, overload);
}

void AudioConvert_CalculateUv_16le_universal(AudioConvert *context, const int16_t *samples, int frameCount,
                                             int *overload)
{
    ScanChannels(samples, frameCount, context->meterChannels, context->windowMin, context->windowMax, overload);
}

void AudioConvert_CalculateUv_Float_le_universal(AudioConvert *context, const float *samples, int frameCount,
                                                 int *overload)
{
    ScanChannels(samples, frameCount, context->meterChannels, context->windowMinFloat, context->windowMaxFloat,
                 overload);
}

void AudioConvert_CalculateChannelUv(AudioConvert *context, int channel, double *level, double *peak)
{
    // Because extremes reset to 0, p is never negative; a minimum of -32768 gives p = 32768.
    const double p = std::max(context->windowMax[channel], -context->windowMin[channel]);
    CompleteWindow(context, channel, p, level, peak);
    context->windowMin[channel] = context->windowMax[channel] = 0;
}

void AudioConvert_CalculateChannelUvFloat(AudioConvert *context, int channel, double *level, double *peak)
{
    const double p = std::max(double(context->windowMaxFloat[channel]), -double(context->windowMinFloat[channel]));
    // Float magnitudes are scaled by 65536 before the logarithm, so 1.0 gives about 96.3 plus
    // minimum.
    CompleteWindow(context, channel, p * 65536.0, level, peak);
    context->windowMinFloat[channel] = context->windowMaxFloat[channel] = 0.0f;
}

void AudioConvert_CalculateUv_16le(AudioConvert *context, const int16_t *samples, int frameCount, double *level,
                                   double *peak, int *overload)
{
    Meter(
        context, samples, frameCount, overload,
        [&](const int16_t *s, int frames) {
            // One channel uses its own routine, two use the SSE2 loop when present, up to six use
            // the fixed-count scans, and more use the run-time loop.
            if (context->meterChannels == 1)
                AudioConvert_CalculateUv_16le_1(context, s, frames, overload);
            else if (context->meterChannels == 2 && SSE2Support())
                AudioConvert_CalculateUv_16le_2_sse2_loop(s, frames, context->windowMin, context->windowMax, overload);
            else if (!ScanInline(s, frames, context->meterChannels, context->windowMin, context->windowMax, overload))
                AudioConvert_CalculateUv_16le_universal(context, s, frames, overload);
        },
        [&](int ch) { AudioConvert_CalculateChannelUv(context, ch, level, peak); });
}

void AudioConvert_CalculateUv_Float_le(AudioConvert *context, const float *samples, int frameCount, double *level,
                                       double *peak, int *overload)
{
    Meter(
        context, samples, frameCount, overload,
        [&](const float *s, int frames) {
            // Float has no SSE2 path: one to six channels use the fixed-count scans and other
            // counts the run-time loop.
            if (!ScanInline(s, frames, context->meterChannels, context->windowMinFloat, context->windowMaxFloat,
                            overload))
                AudioConvert_CalculateUv_Float_le_universal(context, s, frames, overload);
        },
        [&](int ch) { AudioConvert_CalculateChannelUvFloat(context, ch, level, peak); });
}
}
