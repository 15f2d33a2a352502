/*
 * Builds and drives a per-instance conversion context. AudioConvertInit fills function-pointer
 * tables for sample-format conversion (indexed by source format x 10 + destination format) and for
 * volume scaling (indexed by format), choosing SSE2 or fast-volume variants once at creation, and
 * the public calls index those tables with no further checks. Channel-count conversion needs no
 * context: AudioConvertChannelCount and its layout-free Simple form send 16-bit or float
 * stereo-to-mono to StereoToMono first. Both then share ChannelCountPrologue for trivial,
 * unsupported and one- or two-channel sources, and finally pick a fixed layout mix, a stereo
 * downmix or a reduce or increase by count. AudioConvertDestroy releases the context together with
 * its level and window arrays.
 */
#include "AudioProcessing/AudioConvertContext.h"

#include "AudioProcessing/AudioChannels.h"
#include "AudioProcessing/AudioVolume.h"
#include "ImageProcessing/CpuFeatures.h"

#include <algorithm>
#include <iterator>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

// The scalar converter of every cell, source-major.
const AudioConvertFunc kScalarTable[100] = {
    AudioConvert_UnsignByte_UnsignByte, AudioConvert_UnsignByte_SignByte, AudioConvert_UnsignByte_SignShortIntLe, AudioConvert_UnsignByte_SignShortIntBe, AudioConvert_UnsignByte_SignInt24Le, AudioConvert_UnsignByte_SignInt24Be, AudioConvert_UnsignByte_SignInt32Le, AudioConvert_UnsignByte_SignInt32Be, AudioConvert_UnsignByte_FloatLe, AudioConvert_UnsignByte_FloatBe,
    AudioConvert_SignByte_UnsignByte, AudioConvert_SignByte_SignByte, AudioConvert_SignByte_SignShortIntLe, AudioConvert_SignByte_SignShortIntBe, AudioConvert_SignByte_SignInt24Le, AudioConvert_SignByte_SignInt24Be, AudioConvert_SignByte_SignInt32Le, AudioConvert_SignByte_SignInt32Be, AudioConvert_SignByte_FloatLe, AudioConvert_SignByte_FloatBe,
    AudioConvert_SignShortIntLe_UnsignByte, AudioConvert_SignShortIntLe_SignByte, AudioConvert_SignShortIntLe_SignShortIntLe, AudioConvert_SignShortIntLe_SignShortIntBe, AudioConvert_SignShortIntLe_SignInt24Le, AudioConvert_SignShortIntLe_SignInt24Be, AudioConvert_SignShortIntLe_SignInt32Le, AudioConvert_SignShortIntLe_SignInt32Be, AudioConvert_SignShortIntLe_FloatLe, AudioConvert_SignShortIntLe_FloatBe,
    AudioConvert_SignShortIntBe_UnsignByte, AudioConvert_SignShortIntBe_SignByte, AudioConvert_SignShortIntBe_SignShortIntLe, AudioConvert_SignShortIntBe_SignShortIntBe, AudioConvert_SignShortIntBe_SignInt24Le, AudioConvert_SignShortIntBe_SignInt24Be, AudioConvert_SignShortIntBe_SignInt32Le, AudioConvert_SignShortIntBe_SignInt32Be, AudioConvert_SignShortIntBe_FloatLe, AudioConvert_SignShortIntBe_FloatBe,
    AudioConvert_SignInt24Le_UnsignByte, AudioConvert_SignInt24Le_SignByte, AudioConvert_SignInt24Le_SignShortIntLe, AudioConvert_SignInt24Le_SignShortIntBe, AudioConvert_SignInt24Le_SignInt24Le, AudioConvert_SignInt24Le_SignInt24Be, AudioConvert_SignInt24Le_SignInt32Le, AudioConvert_SignInt24Le_SignInt32Be, AudioConvert_SignInt24Le_FloatLe, AudioConvert_SignInt24Le_FloatBe,
    AudioConvert_SignInt24Be_UnsignByte, AudioConvert_SignInt24Be_SignByte, AudioConvert_SignInt24Be_SignShortIntLe, AudioConvert_SignInt24Be_SignShortIntBe, AudioConvert_SignInt24Be_SignInt24Le, AudioConvert_SignInt24Be_SignInt24Be, AudioConvert_SignInt24Be_SignInt32Le, AudioConvert_SignInt24Be_SignInt32Be, AudioConvert_SignInt24Be_FloatLe, AudioConvert_SignInt24Be_FloatBe,
    AudioConvert_SignInt32Le_UnsignByte, AudioConvert_SignInt32Le_SignByte, AudioConvert_SignInt32Le_SignShortIntLe, AudioConvert_SignInt32Le_SignShortIntBe, AudioConvert_SignInt32Le_SignInt24Le, AudioConvert_SignInt32Le_SignInt24Be, AudioConvert_SignInt32Le_SignInt32Le, AudioConvert_SignInt32Le_SignInt32Be, AudioConvert_SignInt32Le_FloatLe, AudioConvert_SignInt32Le_FloatBe,
    AudioConvert_SignInt32Be_UnsignByte, AudioConvert_SignInt32Be_SignByte, AudioConvert_SignInt32Be_SignShortIntLe, AudioConvert_SignInt32Be_SignShortIntBe, AudioConvert_SignInt32Be_SignInt24Le, AudioConvert_SignInt32Be_SignInt24Be, AudioConvert_SignInt32Be_SignInt32Le, AudioConvert_SignInt32Be_SignInt32Be, AudioConvert_SignInt32Be_FloatLe, AudioConvert_SignInt32Be_FloatBe,
    AudioConvert_FloatLe_UnsignByte, AudioConvert_FloatLe_SignByte, AudioConvert_FloatLe_SignShortIntLe, AudioConvert_FloatLe_SignShortIntBe, AudioConvert_FloatLe_SignInt24Le, AudioConvert_FloatLe_SignInt24Be, AudioConvert_FloatLe_SignInt32Le, AudioConvert_FloatLe_SignInt32Be, AudioConvert_FloatLe_FloatLe, AudioConvert_FloatLe_FloatBe,
    AudioConvert_FloatBe_UnsignByte, AudioConvert_FloatBe_SignByte, AudioConvert_FloatBe_SignShortIntLe, AudioConvert_FloatBe_SignShortIntBe, AudioConvert_FloatBe_SignInt24Le, AudioConvert_FloatBe_SignInt24Be, AudioConvert_FloatBe_SignInt32Le, AudioConvert_FloatBe_SignInt32Be, AudioConvert_FloatBe_FloatLe, AudioConvert_FloatBe_FloatBe,};

// One override of the scalar table: the cell at from * 10 + to gets fn.
struct Sse2Cell
{
    int from, to;
    AudioConvertFunc fn;
};
// The cells that take an SSE2 form; 2 -> 3 swaps bytes like 3 -> 2.
const Sse2Cell kSse2Cells[] = {
    {0, 2, AudioConvert_UnsignByte_SignShortIntLeSse2}, {1, 2, AudioConvert_SignByte_SignShortIntLeSse2},
    {3, 2, AudioConvert_SignShortIntBe_SignShortIntLeSse2}, {2, 3, AudioConvert_SignShortIntBe_SignShortIntLeSse2},
    {6, 2, AudioConvert_SignInt32Le_SignShortIntLeSse2}, {7, 2, AudioConvert_SignInt32Be_SignShortIntLeSse2},
    {8, 2, AudioConvert_FloatLe_SignShortIntLeSse2},     {9, 2, AudioConvert_FloatBe_SignShortIntLeSse2},
    {0, 3, AudioConvert_UnsignByte_SignShortIntBeSse2},  {1, 3, AudioConvert_SignByte_SignShortIntBeSse2},
    {8, 3, AudioConvert_FloatLe_SignShortIntBeSse2},     {9, 3, AudioConvert_FloatBe_SignShortIntBeSse2},
    {1, 0, AudioConvert_SignByte_UnsignByteSse2},        {2, 0, AudioConvert_SignShortIntLe_UnsignByteSse2},
    {8, 0, AudioConvert_FloatLe_UnsignByteSse2},         {9, 0, AudioConvert_FloatBe_UnsignByteSse2},
    {8, 1, AudioConvert_FloatLe_SignByteSse2},           {9, 1, AudioConvert_FloatBe_SignByteSse2},
};

// Per-format volume functions, in the same 0..9 format order as the rows of kScalarTable.
const AudioVolumeFunc kVolume[10] = {
    AudioConvert_Volume_UnsignByte,  AudioConvert_Volume_SignByte,    AudioConvert_Volume_SignShortIntLe,
    AudioConvert_Volume_SignShortIntBe, AudioConvert_Volume_SignInt24Le, AudioConvert_Volume_SignInt24Be,
    AudioConvert_Volume_SignInt32Le, AudioConvert_Volume_SignInt32Be, AudioConvert_Volume_FloatLe,
    AudioConvert_Volume_FloatBe};
const AudioVolumeSameFunc kVolumeSame[10] = {
    AudioConvert_VolumeSame_UnsignByte,  AudioConvert_VolumeSame_SignByte,    AudioConvert_VolumeSame_SignShortIntLe,
    AudioConvert_VolumeSame_SignShortIntBe, AudioConvert_VolumeSame_SignInt24Le, AudioConvert_VolumeSame_SignInt24Be,
    AudioConvert_VolumeSame_SignInt32Le, AudioConvert_VolumeSame_SignInt32Be, AudioConvert_VolumeSame_FloatLe,
    AudioConvert_VolumeSame_FloatBe};

// Saturates an int32_t sum to the int16_t range before narrowing to T; only the integer branch of
// QuadroPairs uses it.
template <typename T>
T ClampSum(int32_t v)
{
    return T(std::clamp(v, -32768, 32767));
}

// Four channels (front pair, rear pair) to stereo, clipped.
template <typename T>
void QuadroPairs(const T *s, T *d, int frames)
{
    // The front pair is channels 0 and 1 and the rear pair 2 and 3, so left takes 0 + 2 and right
    // 1 + 3; for example 20000 + 20000 saturates to 32767.
    for (int i = 0; i < frames; ++i, s += 4, d += 2) {
        if constexpr (std::is_same_v<T, float>) {
            d[0] = std::min(std::max(s[0] + s[2], -1.0f), 1.0f);
            d[1] = std::min(std::max(s[1] + s[3], -1.0f), 1.0f);
        } else {
            d[0] = ClampSum<T>(int32_t(s[0]) + s[2]);
            d[1] = ClampSum<T>(int32_t(s[1]) + s[3]);
        }
    }
}

// Two channels to one by the mono layout code.
void StereoToMono(int dstLayout, const void *src, void *dst, int frames, int format)
{
    // SSE2 has stereo-to-mono forms only for the 16-bit sum and average; float and the left and
    // right picks use the scalar bodies.
    const bool sse2 = SSE2Support() != 0;
    // The 16-bit average is checked first so that it can take the SSE2 form; the switch below
    // handles the float average and every other layout.
    if (format == 2 && dstLayout == AUDIO_LAYOUT_MONO_AVERAGE) {
        if (sse2)
            AudioConvert_Stereo_MonoAvg_SignShortIntLeSse2(src, 2, dst, 1, frames);
        else
            AudioConvert_Stereo_MonoAvg(src, 2, dst, 1, frames, format);
        return;
    }
    switch (dstLayout) {
    case AUDIO_LAYOUT_MONO_AVERAGE: AudioConvert_Stereo_MonoAvg(src, 2, dst, 1, frames, format); return;
    case AUDIO_LAYOUT_MONO_LEFT: AudioConvert_Stereo_MonoLeft(src, 2, dst, 1, frames, format); return;
    case AUDIO_LAYOUT_MONO_RIGHT: AudioConvert_Stereo_MonoRight(src, 2, dst, 1, frames, format); return;
    // Any layout code other than average, left or right, including the sum, mixes by the clamped
    // sum.
    default:
        if (format == 2 && sse2)
            AudioConvert_Stereo_Mono_SignShortIntLeSse2(src, 2, dst, 1, frames);
        else
            AudioConvert_Stereo_Mono(src, 2, dst, 1, frames, format);
        return;
    }
}

// Reduce or increase by count.
void ByCount(int srcChannels, const void *src, int frames, int dstChannels, void *dst, int format)
{
    // Equal counts never arrive here because the prologue copies them, so the else branch always
    // grows the count.
    if (dstChannels < srcChannels)
        AudioConvert_Universal_Reduce(src, srcChannels, dst, dstChannels, frames, format);
    else
        AudioConvert_Universal_Increase(src, srcChannels, dst, dstChannels, frames, format);
}

// Common first steps of both channel-count dispatchers; true when done.
bool ChannelCountPrologue(int srcChannels, const void *src, int bytesPerSample, int frameCount, int dstChannels,
                          void *dst, int format)
{
    // A non-positive count or sample size leaves nothing to do, and nothing is written.
    if (frameCount <= 0 || srcChannels <= 0 || dstChannels <= 0 || bytesPerSample <= 0)
        return true;
    if (srcChannels == dstChannels) {
        // Equal counts need no mixing, so the bytes are copied for any format; bytesPerSample must
        // match the format, e.g. 2 channels x 2 bytes x 100 frames copies 400 bytes.
        std::memcpy(dst, src, size_t(srcChannels) * bytesPerSample * frameCount);
        return true;
    }
    // The steps below need format 2 or 8, the only formats the channel bodies accept.
    if (format != 2 && format != 8) {
        // No rule for other formats: silence rather than stale bytes.
        std::memset(dst, 0, size_t(dstChannels) * bytesPerSample * frameCount);
        return true;
    }
    // Stereo to more than two channels: dstChannels 2 was taken by the equal-count copy and 1 by
    // the callers' stereo-to-mono shortcut, so this is an increase.
    if (srcChannels == 2 && dstChannels != 1) {
        AudioConvert_Universal_Increase(src, 2, dst, dstChannels, frameCount, format);
        return true;
    }
    // One source channel is replicated, through the stereo body for two outputs and the generic
    // spread otherwise.
    if (srcChannels == 1) {
        if (dstChannels == 2)
            AudioConvert_Mono_Stereo(src, 1, dst, 2, frameCount, format);
        else
            AudioConvert_Mono_Universal(src, 1, dst, dstChannels, frameCount, format);
        return true;
    }
    // false leaves sources of three or more channels to the caller's layout rules.
    return false;
}

} // namespace

extern "C" {

// Returns a heap context that the caller releases with AudioConvertDestroy; fastVolume selects the
// fast volume variants only when it is exactly 1, and a non-zero noSse2 keeps scalar code even on
// SSE2 hardware.
AudioConvert *AudioConvertInit(unsigned char fastVolume, unsigned char noSse2)
{
    AudioConvert *c = new AudioConvert();
    // Zeroing leaves the level and window pointers null, which AudioConvertDestroy depends on when
    // they were never allocated.
    std::memset(c, 0, sizeof(*c));
    c->fastVolume = fastVolume == 1;
    std::fill(std::begin(c->converters), std::end(c->converters), AudioConvert_Null);
    const bool sse2 = noSse2 == 0 && SSE2Support() != 0;
    // The scalar table covers all 100 cells, so every format pair has a converter before the SSE2
    // overrides are applied.
    std::copy(std::begin(kScalarTable), std::end(kScalarTable), c->converters);
    // SSE2 forms replace only the cells listed in kSse2Cells; every other cell keeps its scalar
    // converter.
    if (sse2)
        for (const Sse2Cell &cell : kSse2Cells)
            c->converters[cell.from * 10 + cell.to] = cell.fn;

    std::copy(std::begin(kVolume), std::end(kVolume), c->volume);
    std::copy(std::begin(kVolumeSame), std::end(kVolumeSame), c->volumeInSame);
    // Fast mode swaps formats 0..3 of volume and 0..2 of volumeInSame; the remaining formats keep
    // the regular functions, and the SSE2 float variants are not installed in this mode.
    if (c->fastVolume) {
        c->volume[0] = AudioConvert_VolumeFast_UnsignByte;
        c->volume[1] = AudioConvert_VolumeFast_SignByte;
        c->volume[2] = sse2 ? AudioConvert_VolumeFast_SignShortIntLeSse2 : AudioConvert_VolumeFast_SignShortIntLe;
        c->volume[3] = AudioConvert_VolumeFast_SignShortIntBe;
        c->volumeInSame[0] = AudioConvert_VolumeSameFast_UnsignByte;
        c->volumeInSame[1] = AudioConvert_VolumeSameFast_SignByte;
        c->volumeInSame[2] =
            sse2 ? AudioConvert_VolumeSameFast_SignShortIntLeSse2 : AudioConvert_VolumeSameFast_SignShortIntLe;
    } else if (sse2) {
        // Without fast mode, SSE2 replaces the 16-bit LE and float LE functions, indices 2 and 8.
        c->volume[2] = AudioConvert_Volume_SignShortIntLeSse2;
        c->volume[8] = AudioConvert_Volume_FloatLeSse2;
        c->volumeInSame[2] = AudioConvert_VolumeSame_SignShortIntLeSse2;
        c->volumeInSame[8] = AudioConvert_VolumeSame_FloatLeSse2;
    }
    return c;
}

void AudioConvertDestroy(AudioConvert *context)
{
    // A null context is accepted and ignored.
    if (!context)
        return;
    delete[] context->fallingLevel;
    delete[] context->windowMin;
    delete[] context->windowMax;
    delete[] context->windowMinFloat;
    delete[] context->windowMaxFloat;
    delete context;
}

void AudioConvertSampleFormat(AudioConvert *context, int srcFormat, int dstFormat, const void *src, void *dst,
                              int sampleCount)
{
    // No range check: both formats must be 0..9, and sampleCount is passed unchanged to the
    // converter of that cell.
    context->converters[srcFormat * 10 + dstFormat](src, dst, sampleCount);
}

void AudioConvertVolume(AudioConvert *context, int format, const void *src, int sampleCount, void *dst, float gain)
{
    // format indexes the 10-entry table directly, so it must be 0..9.
    context->volume[format](src, sampleCount, dst, gain);
}

void AudioConvertVolumeInSame(AudioConvert *context, int format, void *buffer, int sampleCount, float gain)
{
    context->volumeInSame[format](buffer, sampleCount, gain);
}

void AudioConvertChannelCount(int srcLayout, int srcChannels, const void *src, int bytesPerSample, int frameCount,
                              int dstLayout, int dstChannels, void *dst, int format)
{
    // A supported stereo-to-mono call is handled before the prologue so that the destination
    // layout picks sum, average, left or right; bytesPerSample is not used on this path.
    if (srcChannels == 2 && dstChannels == 1 && frameCount > 0 && (format == 2 || format == 8)) {
        StereoToMono(dstLayout, src, dst, frameCount, format);
        return;
    }
    if (ChannelCountPrologue(srcChannels, src, bytesPerSample, frameCount, dstChannels, dst, format))
        return;
    // The 5.1 body always reads 6 channels and writes 2 per frame, and the quadro branch reads 4,
    // so srcChannels and dstChannels must agree with the layouts.
    if (srcLayout == AUDIO_LAYOUT_51 && dstLayout == AUDIO_LAYOUT_STEREO) {
        AudioConvert_51_Stereo(src, 6, dst, 2, frameCount, format);
    } else if (srcLayout == AUDIO_LAYOUT_QUADRO && dstLayout == AUDIO_LAYOUT_STEREO) {
        // After the prologue the format is 2 or 8, so the else branch is float.
        if (format == 2)
            QuadroPairs(static_cast<const int16_t *>(src), static_cast<int16_t *>(dst), frameCount);
        else
            QuadroPairs(static_cast<const float *>(src), static_cast<float *>(dst), frameCount);
    } else if (dstLayout == AUDIO_LAYOUT_STEREO) {
        // Any other source layout to stereo mixes through the S-masks and writes two channels per
        // frame, whatever dstChannels holds.
        AudioConvert_Universal_Stereo(src, srcChannels, dst, 2, frameCount, format);
    } else {
        // No layout rule applies, so the channels are mixed by count.
        ByCount(srcChannels, src, frameCount, dstChannels, dst, format);
    }
}

void AudioConvertChannelCountSimple(int srcChannels, const void *src, int bytesPerSample, int frameCount,
                                    int dstChannels, void *dst, int format)
{
    // Without layouts, stereo to mono always takes the clamped sum.
    if (srcChannels == 2 && dstChannels == 1 && frameCount > 0 && (format == 2 || format == 8)) {
        StereoToMono(AUDIO_LAYOUT_MONO_SUM, src, dst, frameCount, format);
        return;
    }
    if (ChannelCountPrologue(srcChannels, src, bytesPerSample, frameCount, dstChannels, dst, format))
        return;
    // Six channels to two are treated as 5.1; other counts to two use the S-mask mix.
    if (srcChannels == 6 && dstChannels == 2)
        AudioConvert_51_Stereo(src, 6, dst, 2, frameCount, format);
    else if (dstChannels == 2)
        AudioConvert_Universal_Stereo(src, srcChannels, dst, 2, frameCount, format);
    else
        ByCount(srcChannels, src, frameCount, dstChannels, dst, format);
}
}
