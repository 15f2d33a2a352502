#pragma once
// The per-sample volume arithmetic, shared by the scalar functions and the
// tails of the SSE2 forms. Internal to the audio library.

#include "AudioProcessing/AudioSamples.h"

#include <algorithm>
#include <cstdint>

namespace audio_detail {

// Floating-point gain of one sample of format F; up = gain above 1.0.
template <int F>
inline void VolumeSample(const uint8_t *s, uint8_t *d, float gain, bool up)
{
    if constexpr (F == 0) {
        const float y = (float(s[0]) - 128.0f) * gain + 128.0f;
        d[0] = uint8_t(up ? (y > 255.0f ? 255 : (y < 0.0f ? 0 : int(y))) : int(y));
    } else if constexpr (F <= 3) {
        constexpr float lo = F == 1 ? -128.0f : -32768.0f, hi = F == 1 ? 127.0f : 32767.0f;
        const float y = float(ReadInt<F>(s)) * gain;
        WriteInt<F>(d, up ? (y > hi ? int32_t(hi) : (y < lo ? int32_t(lo) : int32_t(y))) : int32_t(y));
    } else if constexpr (F <= 5) {
        const double y = double(ReadInt<F>(s)) * double(gain);
        WriteInt<F>(d, y < -8388608.0 ? -8388608 : (y > 8388607.0 ? 8388607 : int32_t(y)));
    } else if constexpr (F <= 7) {
        const int32_t v = ReadInt<F>(s);
        if (F == 6 && !up) {
            const float y = float(v) * gain;
            WriteInt<F>(d, y >= 2147483648.0f ? INT32_MAX : int32_t(y));
        } else {
            const double y = double(v) * double(gain);
            WriteInt<F>(d, y < -2147483648.0 ? INT32_MIN : (y > 2147483647.0 ? INT32_MAX : int32_t(y)));
        }
    } else {
        WriteFloat<F>(d, ReadFloat<F>(s) * gain);
    }
}

template <int F>
inline void VolumeRun(const void *source, int count, void *destination, float gain)
{
    const uint8_t *s = static_cast<const uint8_t *>(source);
    uint8_t *d = static_cast<uint8_t *>(destination);
    const bool up = gain > 1.0f;
    for (int i = 0; i < count; ++i, s += Width<F>, d += Width<F>)
        VolumeSample<F>(s, d, gain, up);
}

// Fixed point, formats 0 to 3: multiplier and shift chosen once per call.
struct FixedGain
{
    int64_t m;
    int shift;
    bool clamp;
};

template <int F>
inline FixedGain FixedGainOf(float gain)
{
    if (!(gain > 1.0f))
        return {int64_t(gain * 65536.0f), 16, false};
    if constexpr (Width<F> == 1)
        return {gain > 8192.0f ? 8388608 : int64_t(gain * 1024.0f), 10, true};
    else
        return {gain > 128.0f ? 32768 : int64_t(gain * 256.0f), 8, true};
}

template <int F>
inline void VolumeFastRun(const void *source, int count, void *destination, float gain)
{
    const uint8_t *s = static_cast<const uint8_t *>(source);
    uint8_t *d = static_cast<uint8_t *>(destination);
    const FixedGain g = FixedGainOf<F>(gain);
    constexpr int64_t lo = Width<F> == 1 ? -128 : -32768, hi = Width<F> == 1 ? 127 : 32767;
    for (int i = 0; i < count; ++i, s += Width<F>, d += Width<F>) {
        int64_t v = (int64_t(ReadInt<F>(s)) * g.m) >> g.shift;
        if (g.clamp)
            v = std::clamp(v, lo, hi);
        WriteInt<F>(d, int32_t(v));
    }
}

// The 14-bit fixed-point rule of the SSE2 forms up to unity.
inline int16_t Volume14(int16_t s, int32_t m)
{
    return int16_t((int32_t(s) * m) >> 14);
}

} // namespace audio_detail
