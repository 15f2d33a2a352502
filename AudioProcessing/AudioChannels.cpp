/*
 * Implements the C entry points declared in the header as thin wrappers over templated loops. Each
 * exported function picks a body (a fixed layout, a reduce, an increase or a mono reduction), and
 * ByFormat instantiates it for 16-bit (S16) or float (F32) samples after rejecting non-positive
 * frame counts and other formats. Every body walks interleaved frames through PerFrame, which
 * advances source and destination by their own channel counts, and mixes in a wider accumulator
 * before clamping. Channel rules come from the extern tables read through At, so an index past a
 * table reads 0. Mono reductions and Reduce also send small channel counts to instantiations with
 * the count fixed at compile time, and fall back to a loop with a runtime count otherwise.
 */
#include "AudioProcessing/AudioChannels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

extern "C" {

// M is -1, all bits set, so masking an int32_t sample with an entry keeps it whole and masking
// with 0 drops it; elements not listed in the 64-element arrays are zero-initialized.
#define M -1
const int AudioConvertLeftChannelMask[64] = {M, 0, 0, 0, M, 0, M, 0, 0, M, 0, 0, M, 0, 0, M};
const int AudioConvertRightChannelMask[64] = {0, M, 0, 0, 0, M, 0, M, 0, 0, M, 0, 0, 0, M, 0, 0, M};
const int AudioConvertSLeftChannelMask[64] = {M, 0, M, M, M, 0, M, 0, M, M, 0, M, M, M, 0, M, M, 0};
const int AudioConvertSRightChannelMask[64] = {0, M, M, M, 0, M, 0, M, M, 0, M, M, 0, M, M, 0, M, M};
#undef M
// The float tables multiply rather than mask, so the marked value is 1.0f, and a product with 0
// removes the channel.
#define F 1.0f
const float AudioConvertSLeftChannelFMask[64] = {F, 0, F, F, F, 0, F, 0, F, F, 0, F, F, F, 0, F, F, 0};
const float AudioConvertSRightChannelFMask[64] = {0, F, F, F, 0, F, 0, F, F, 0, F, F, 0, F, F, 0, F, F};
#undef F
const int AudioConvertChannelGroup[18] = {1, 2, 3, 3, 1, 2, 1, 2, 3, 1, 2, 3, 1, 3, 2, 1, 3, 2};
// Example: growing stereo to 6 channels reads entries 2..5, which are 0, 1, 0, 1, so outputs 2 and
// 4 copy the left source and outputs 3 and 5 the right.
const int AudioConvertIncreaseSourceChannel[18] = {0, 0, 0, 1, 0, 1, 0, 1, 2, 6, 7, 8, 9, 8, 10, 12, 13, 14};
}

namespace {

// A table entry, or 0 past the table's end.
template <typename T, size_t N>
inline T At(const T (&table)[N], int index)
{
    // The size_t cast happens only after the index is known to be non-negative, so a negative
    // index also yields 0 instead of wrapping to a huge value.
    return index >= 0 && size_t(index) < N ? table[index] : T(0);
}

// 16-bit trait: samples accumulate in int32_t, so an 8-channel sum (at most 8 x 32767) stays exact
// until Clamp saturates it back to the int16_t range.
struct S16
{
    using T = int16_t;
    using Acc = int32_t;
    static T Clamp(Acc v) { return T(std::clamp<Acc>(v, -32768, 32767)); }
};

// Float trait: accumulation stays in float, and Clamp bounds each result to -1.0..1.0.
struct F32
{
    using T = float;
    using Acc = float;
    static T Clamp(Acc v) { return std::min(std::max(v, -1.0f), 1.0f); }
};

// Shared gate of ByFormat: only formats 2 (16-bit) and 8 (float) have bodies, so any other format,
// or no frames, makes the call a no-op.
bool Usable(int frames, int format)
{
    return frames > 0 && (format == 2 || format == 8);
}

// --- mono reductions of 16-bit samples: C > 0 fixes the count at compile time,
// C == 0 takes it from the argument. Kind: 0 sum, 1 average, 2 left, 3 right.

template <int Kind>
inline int32_t Contribution(int16_t s, int channel)
{
    // For the left and right kinds the mask keeps or zeroes each channel; for sum and average
    // every channel contributes.
    if constexpr (Kind == 2)
        return int32_t(s) & At(AudioConvertLeftChannelMask, channel);
    else if constexpr (Kind == 3)
        return int32_t(s) & At(AudioConvertRightChannelMask, channel);
    else
        return s;
}

template <int Kind, int C>
void MonoReduce(const int16_t *s, int channels, int16_t *d, int frames)
{
    // n is a compile-time constant when C > 0, which lets the inner loop unroll; on the C == 0
    // path the caller has already ensured channels >= 1.
    const int n = C > 0 ? C : channels;
    for (int i = 0; i < frames; ++i, s += n) {
        int32_t sum = 0;
        for (int k = 0; k < n; ++k)
            sum += Contribution<Kind>(s[k], k);
        // Average divides without clamping because the mean of int16_t values stays in range, and
        // the division truncates toward zero, so -3 over 2 channels gives -1. The other kinds
        // saturate, so 30000 + 30000 becomes 32767.
        d[i] = Kind == 1 ? int16_t(sum / n) : S16::Clamp(sum);
    }
}

template <int Kind>
void MonoReduceGeneric(const void *src, int channels, void *dst, int frames)
{
    if (frames <= 0)
        return;
    int16_t *d = static_cast<int16_t *>(dst);
    // Zero or negative channels would divide by zero in the average and step by a non-positive
    // stride, so silence is written instead: frames x 2 bytes, one int16_t per frame.
    if (channels <= 0) {
        std::memset(d, 0, size_t(frames) * 2);
        return;
    }
    MonoReduce<Kind, 0>(static_cast<const int16_t *>(src), channels, d, frames);
}

template <int Kind>
void MonoReduceUnrolled(const void *src, int channels, void *dst, int frames)
{
    const int16_t *s = static_cast<const int16_t *>(src);
    int16_t *d = static_cast<int16_t *>(dst);
    if (frames <= 0)
        return;
    // Counts 1..8 each get their own instantiation; larger counts, and 0 or fewer (which the
    // generic path turns into silence), fall to default.
    switch (channels) {
    case 1: MonoReduce<Kind, 1>(s, 1, d, frames); break;
    case 2: MonoReduce<Kind, 2>(s, 2, d, frames); break;
    case 3: MonoReduce<Kind, 3>(s, 3, d, frames); break;
    case 4: MonoReduce<Kind, 4>(s, 4, d, frames); break;
    case 5: MonoReduce<Kind, 5>(s, 5, d, frames); break;
    case 6: MonoReduce<Kind, 6>(s, 6, d, frames); break;
    case 7: MonoReduce<Kind, 7>(s, 7, d, frames); break;
    case 8: MonoReduce<Kind, 8>(s, 8, d, frames); break;
    default: MonoReduceGeneric<Kind>(src, channels, dst, frames); break;
    }
}

// --- stereo and fixed layouts

template <typename Fmt, typename Op>
void PerFrame(const void *src, int srcChannels, void *dst, int dstChannels, int frames, Op op)
{
    const auto *s = static_cast<const typename Fmt::T *>(src);
    auto *d = static_cast<typename Fmt::T *>(dst);
    // op receives pointers to the first source and destination sample of a frame, and both
    // pointers then move by a whole frame.
    for (int i = 0; i < frames; ++i, s += srcChannels, d += dstChannels)
        op(s, d);
}

template <template <typename> class Body>
void ByFormat(const void *src, int srcChannels, void *dst, int dstChannels, int frames, int format)
{
    if (!Usable(frames, format))
        return;
    // After Usable the format is 2 or 8, so the else branch is float.
    if (format == 2)
        Body<S16>::Run(src, srcChannels, dst, dstChannels, frames);
    else
        Body<F32>::Run(src, srcChannels, dst, dstChannels, frames);
}

template <typename Fmt>
struct StereoMono
{
    // The channel-count arguments are ignored because the layout fixes 2 in and 1 out.
    static void Run(const void *src, int, void *dst, int, int frames)
    {
        PerFrame<Fmt>(src, 2, dst, 1, frames, [](auto *s, auto *d) {
            d[0] = Fmt::Clamp(typename Fmt::Acc(s[0]) + typename Fmt::Acc(s[1]));
        });
    }
};

template <typename Fmt>
struct StereoMonoAvg
{
    static void Run(const void *src, int, void *dst, int, int frames)
    {
        PerFrame<Fmt>(src, 2, dst, 1, frames, [](auto *s, auto *d) {
            // 16-bit samples shift instead of dividing, which floors: a sum of -3 gives -2 here,
            // not the -1 that MonoReduce's division gives.
            if constexpr (std::is_same_v<Fmt, S16>)
                d[0] = int16_t((int32_t(s[0]) + int32_t(s[1])) >> 1);
            else
                d[0] = (s[0] + s[1]) * 0.5f;
        });
    }
};

template <int Channel>
struct StereoPick
{
    template <typename Fmt>
    struct Body
    {
        static void Run(const void *src, int, void *dst, int, int frames)
        {
            // Channel 0 or 1 is copied unchanged, and no clamp is needed because nothing is
            // summed.
            PerFrame<Fmt>(src, 2, dst, 1, frames, [](auto *s, auto *d) { d[0] = s[Channel]; });
        }
    };
};

template <typename Fmt>
struct MonoStereo
{
    static void Run(const void *src, int, void *dst, int, int frames)
    {
        PerFrame<Fmt>(src, 1, dst, 2, frames, [](auto *s, auto *d) { d[0] = d[1] = s[0]; });
    }
};

template <typename Fmt>
struct UniversalStereo
{
    static void Run(const void *src, int srcChannels, void *dst, int, int frames)
    {
        auto *d = static_cast<typename Fmt::T *>(dst);
        // With no source channels, both outputs of every frame are zeroed and the source is not
        // read.
        if (srcChannels <= 0) {
            std::fill(d, d + size_t(frames) * 2, typename Fmt::T(0));
            return;
        }
        PerFrame<Fmt>(src, srcChannels, dst, 2, frames, [srcChannels](auto *s, auto *o) {
            typename Fmt::Acc l = 0, r = 0;
            // The S-masks add each channel to the left sum, the right sum or both; for 6 channels
            // that gives l = s0+s2+s3+s4 and r = s1+s2+s3+s5.
            for (int k = 0; k < srcChannels; ++k) {
                if constexpr (std::is_same_v<Fmt, S16>) {
                    l += int32_t(s[k]) & At(AudioConvertSLeftChannelMask, k);
                    r += int32_t(s[k]) & At(AudioConvertSRightChannelMask, k);
                } else {
                    l += s[k] * At(AudioConvertSLeftChannelFMask, k);
                    r += s[k] * At(AudioConvertSRightChannelFMask, k);
                }
            }
            o[0] = Fmt::Clamp(l);
            o[1] = Fmt::Clamp(r);
        });
    }
};

template <typename Fmt>
struct FiveOneStereo
{
    static void Run(const void *src, int, void *dst, int, int frames)
    {
        using A = typename Fmt::Acc;
        PerFrame<Fmt>(src, 6, dst, 2, frames, [](auto *s, auto *d) {
            // Channels 2 and 3 are summed once and added to both sides, so each output is the
            // clamped sum of four inputs.
            const A centre = A(s[2]) + A(s[3]);
            d[0] = Fmt::Clamp(A(s[0]) + centre + A(s[4]));
            d[1] = Fmt::Clamp(A(s[1]) + centre + A(s[5]));
        });
    }
};

template <typename Fmt>
struct QuadroStereo
{
    static void Run(const void *src, int, void *dst, int, int frames)
    {
        using A = typename Fmt::Acc;
        PerFrame<Fmt>(src, 4, dst, 2, frames, [](auto *s, auto *d) {
            d[0] = Fmt::Clamp(A(s[0]) + A(s[2]));
            d[1] = Fmt::Clamp(A(s[1]) + A(s[3]));
        });
    }
};

template <typename Fmt>
struct MonoUniversal
{
    static void Run(const void *src, int, void *dst, int dstChannels, int frames)
    {
        // A non-positive destination count writes nothing.
        if (dstChannels <= 0)
            return;
        PerFrame<Fmt>(src, 1, dst, dstChannels, frames, [dstChannels](auto *s, auto *d) {
            std::fill(d, d + dstChannels, s[0]);
        });
    }
};

// --- reduce: S and D > 0 fix the counts at compile time.

template <typename Fmt, int S, int D>
void ReduceFrames(const typename Fmt::T *s, int srcChannels, typename Fmt::T *d, int dstChannels, int frames)
{
    const int ns = S > 0 ? S : srcChannels;
    const int nd = D > 0 ? D : dstChannels;
    // For each destination channel z, every source channel in the same group as z is added.
    // Example: 6 to 2 gives the outputs groups 1 and 2 and the inputs groups 1,2,3,3,1,2, so d0 =
    // s0+s4, d1 = s1+s5, and channels 2 and 3 reach neither output.
    for (int i = 0; i < frames; ++i, s += ns, d += nd)
        for (int z = 0; z < nd; ++z) {
            // Past the table At returns 0, so channels from 18 on share group 0 only with each
            // other.
            const int group = At(AudioConvertChannelGroup, z);
            typename Fmt::Acc sum = 0;
            for (int k = 0; k < ns; ++k)
                if (At(AudioConvertChannelGroup, k) == group)
                    sum += s[k];
            d[z] = Fmt::Clamp(sum);
        }
}

template <typename Fmt, int S, int... Ds>
bool ReduceForSource(const typename Fmt::T *s, typename Fmt::T *d, int dstChannels, int frames,
                     std::integer_sequence<int, Ds...>)
{
    // Fold over 1..7 destination channels: the comma expression runs the matching instantiation
    // and yields true, and || stops at the first match; no match yields false.
    return ((dstChannels == Ds + 1 ? (ReduceFrames<Fmt, S, Ds + 1>(s, S, d, Ds + 1, frames), true) : false) || ...);
}

template <typename Fmt, int... Ss>
bool ReduceUnrolled(const typename Fmt::T *s, int srcChannels, typename Fmt::T *d, int dstChannels, int frames,
                    std::integer_sequence<int, Ss...>)
{
    // Source counts 2..8: if the source count matches but the destination count does not, that
    // term yields false, so the whole fold can return false and the caller falls back to the
    // runtime-count loop.
    return ((srcChannels == Ss + 2 &&
             ReduceForSource<Fmt, Ss + 2>(s, d, dstChannels, frames, std::make_integer_sequence<int, 7>{})) ||
            ...);
}

template <typename Fmt>
struct Reduce
{
    static void Run(const void *src, int srcChannels, void *dst, int dstChannels, int frames)
    {
        const auto *s = static_cast<const typename Fmt::T *>(src);
        auto *d = static_cast<typename Fmt::T *>(dst);
        if (dstChannels <= 0)
            return;
        // Zero source channels turn the whole destination, frames x dstChannels samples, into
        // silence.
        if (srcChannels <= 0) {
            std::fill(d, d + size_t(frames) * dstChannels, typename Fmt::T(0));
            return;
        }
        // 2..8 source and 1..7 destination channels have fixed loop counts.
        if (!ReduceUnrolled<Fmt>(s, srcChannels, d, dstChannels, frames, std::make_integer_sequence<int, 7>{}))
            ReduceFrames<Fmt, 0, 0>(s, srcChannels, d, dstChannels, frames);
    }
};

template <typename Fmt>
struct Increase
{
    static void Run(const void *src, int srcChannels, void *dst, int dstChannels, int frames)
    {
        if (dstChannels <= 0)
            return;
        auto *d = static_cast<typename Fmt::T *>(dst);
        if (srcChannels <= 0) {
            std::fill(d, d + size_t(frames) * dstChannels, typename Fmt::T(0));
            return;
        }
        // Channels that both buffers have are copied one to one; only the extra destination
        // channels consult the table.
        const int kept = std::min(srcChannels, dstChannels);
        PerFrame<Fmt>(src, srcChannels, dst, dstChannels, frames, [=](auto *s, auto *o) {
            for (int c = 0; c < kept; ++c)
                o[c] = s[c];
            for (int j = kept; j < dstChannels; ++j) {
                const int from = At(AudioConvertIncreaseSourceChannel, j);
                // A table source beyond the real channels is replaced by the last source channel.
                // Example: with 3 sources grown to 10, channel 9 reads entry 6, which is not below
                // 3, so it copies s[2].
                o[j] = s[from < srcChannels ? from : srcChannels - 1];
            }
        });
    }
};

} // namespace

extern "C" {

// The four SignShortIntLe entry points take no format and ignore dstChannels; this one selects the
// unrolled sum.
void AudioConvert_Universal_Mono_SignShortIntLe(const void *src, int srcChannels, void *dst, int, int frames)
{
    MonoReduceUnrolled<0>(src, srcChannels, dst, frames);
}
void AudioConvert_Universal_MonoAvg_SignShortIntLe(const void *src, int srcChannels, void *dst, int, int frames)
{
    MonoReduceUnrolled<1>(src, srcChannels, dst, frames);
}
void AudioConvert_Universal_MonoLeft_SignShortIntLe(const void *src, int srcChannels, void *dst, int, int frames)
{
    MonoReduceUnrolled<2>(src, srcChannels, dst, frames);
}
void AudioConvert_Universal_MonoRight_SignShortIntLe(const void *src, int srcChannels, void *dst, int, int frames)
{
    MonoReduceUnrolled<3>(src, srcChannels, dst, frames);
}
// The _internal forms go straight to the runtime-count loop, whatever the channel count.
void AudioConvert_Universal_Mono_SignShortIntLe_internal(const void *src, int srcChannels, void *dst, int,
                                                         int frames)
{
    MonoReduceGeneric<0>(src, srcChannels, dst, frames);
}
void AudioConvert_Universal_MonoAvg_SignShortIntLe_internal(const void *src, int srcChannels, void *dst, int,
                                                            int frames)
{
    MonoReduceGeneric<1>(src, srcChannels, dst, frames);
}
void AudioConvert_Universal_MonoLeft_SignShortIntLe_internal(const void *src, int srcChannels, void *dst, int,
                                                             int frames)
{
    MonoReduceGeneric<2>(src, srcChannels, dst, frames);
}
void AudioConvert_Universal_MonoRight_SignShortIntLe_internal(const void *src, int srcChannels, void *dst, int,
                                                              int frames)
{
    MonoReduceGeneric<3>(src, srcChannels, dst, frames);
}

// Every format-taking entry point goes through ByFormat, which applies the frame and format gate
// before the body runs.
void AudioConvert_Stereo_Mono(const void *src, int sc, void *dst, int dc, int frames, int format)
{
    ByFormat<StereoMono>(src, sc, dst, dc, frames, format);
}
void AudioConvert_Stereo_MonoAvg(const void *src, int sc, void *dst, int dc, int frames, int format)
{
    ByFormat<StereoMonoAvg>(src, sc, dst, dc, frames, format);
}
void AudioConvert_Stereo_MonoLeft(const void *src, int sc, void *dst, int dc, int frames, int format)
{
    ByFormat<StereoPick<0>::Body>(src, sc, dst, dc, frames, format);
}
void AudioConvert_Stereo_MonoRight(const void *src, int sc, void *dst, int dc, int frames, int format)
{
    ByFormat<StereoPick<1>::Body>(src, sc, dst, dc, frames, format);
}
void AudioConvert_Mono_Stereo(const void *src, int sc, void *dst, int dc, int frames, int format)
{
    ByFormat<MonoStereo>(src, sc, dst, dc, frames, format);
}
void AudioConvert_Universal_Stereo(const void *src, int sc, void *dst, int dc, int frames, int format)
{
    ByFormat<UniversalStereo>(src, sc, dst, dc, frames, format);
}
void AudioConvert_51_Stereo(const void *src, int sc, void *dst, int dc, int frames, int format)
{
    ByFormat<FiveOneStereo>(src, sc, dst, dc, frames, format);
}
void AudioConvert_Quadro_Stereo(const void *src, int sc, void *dst, int dc, int frames, int format)
{
    ByFormat<QuadroStereo>(src, sc, dst, dc, frames, format);
}
void AudioConvert_Mono_Universal(const void *src, int sc, void *dst, int dc, int frames, int format)
{
    ByFormat<MonoUniversal>(src, sc, dst, dc, frames, format);
}
void AudioConvert_Universal_Reduce(const void *src, int sc, void *dst, int dc, int frames, int format)
{
    ByFormat<Reduce>(src, sc, dst, dc, frames, format);
}
void AudioConvert_Universal_Increase(const void *src, int sc, void *dst, int dc, int frames, int format)
{
    ByFormat<Increase>(src, sc, dst, dc, frames, format);
}
}
