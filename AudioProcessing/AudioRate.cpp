#include "AudioProcessing/AudioConvertContext.h"

#include "Control/AudioFrame.h"

#include <algorithm>
#include <cstring>

namespace {

const int kPrimes[36] = {2,  3,  5,  7,  11, 13, 17, 19, 23, 29,  31,  37,  41,  43,  47,  53,  59,  61,
                         67, 71, 73, 79, 83, 89, 97, 101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151};

// ceil(a / b) for b > 0 in 64 bits: the quotient plus one when the remainder
// is positive.
int64_t CeilDiv(int64_t a, int64_t b)
{
    return a / b + (a % b > 0 ? 1 : 0);
}

int FrameBytes(int format, int channels)
{
    return channels * (AudioFormatBits(static_cast<SampleFormat>(format)) / 8);
}

// Keeps the counters small without changing the phase.
void Advance(AudioConvert *c, int produced, int consumed)
{
    c->produced += produced;
    c->consumed += consumed;
    while (c->consumed > c->inputRate && c->produced > c->outputRate) {
        c->consumed -= c->inputRate;
        c->produced -= c->outputRate;
    }
}

int DestFrames(const AudioConvert *c, int64_t inputFrames)
{
    if (c->reducedInputRate <= 0)
        return 0;
    const int64_t v = CeilDiv(inputFrames * c->reducedOutputRate, c->reducedInputRate) - c->produced;
    return v > 0 ? int(v) : 0;
}

// p / d truncated toward zero for |p| < 2^31 and 0 < d < 2^16, exactly,
// without a division: m = ceil(2^48 / d) overshoots |p| / d by less than
// 2^-17, while a quotient that is not whole stays at least 1/d >= 2^-16
// below the next integer, so the floor is right.
inline uint64_t Reciprocal48(int64_t d)
{
    return ((uint64_t(1) << 48) + uint64_t(d) - 1) / uint64_t(d);
}

inline int32_t DivideTruncated(int32_t p, uint64_t m)
{
    const uint32_t magnitude = p < 0 ? uint32_t(0) - uint32_t(p) : uint32_t(p);
    const int32_t q = int32_t((uint64_t(magnitude) * m) >> 48);
    return p < 0 ? -q : q;
}

} // namespace

extern "C" {

void AudioConvertGetPrime(int a, int b, int *reducedA, int *reducedB, int *g)
{
    int common = 1;
    for (int p : kPrimes)
        while (a % p == 0 && b % p == 0 && a != 0 && b != 0) {
            a /= p;
            b /= p;
            common *= p;
        }
    *reducedA = a;
    *reducedB = b;
    *g = common;
}

void AudioConvertInitSampleRate(AudioConvert *context, int inputRate, int outputRate)
{
    context->consumed = 0;
    context->produced = 0;
    std::memset(context->history, 0, sizeof(context->history));
    context->inputRate = inputRate;
    context->outputRate = outputRate;
    int g;
    AudioConvertGetPrime(inputRate, outputRate, &context->reducedInputRate, &context->reducedOutputRate, &g);
}

int AudioConvert_Rate_GetDestFrameCount_Linear(AudioConvert *context, int n)
{
    if (n <= 0)
        return 0;
    return DestFrames(context, int64_t(n) + context->consumed - 1);
}

int AudioConvert_Rate_GetDestFrameCount(AudioConvert *context, int n)
{
    if (n <= 0)
        return 0;
    return DestFrames(context, int64_t(n) + context->consumed);
}

void AudioConvert_Rate_Linear(AudioConvert *context, const void *src, void *dst, int n, int format, int channels)
{
    const int count = AudioConvert_Rate_GetDestFrameCount_Linear(context, n);
    if (n <= 0)
        return;
    const int B = FrameBytes(format, channels);
    const int64_t S = context->reducedInputRate, D = context->reducedOutputRate;
    // A rate of 0 on either side gives no frames; the phase below would
    // divide by it.
    if (S <= 0 || D <= 0) {
        Advance(context, 0, n);
        return;
    }
    const bool usable = (format == SF_S16LE || format == SF_F32LE) && B > 0 && B <= AUDIO_CONVERT_HISTORY_BYTES;
    if (!usable) {
        if (count > 0 && B > 0)
            std::memset(dst, 0, size_t(count) * B);
        Advance(context, count, n);
        return;
    }
    const uint8_t *in = static_cast<const uint8_t *>(src);
    uint8_t *out = static_cast<uint8_t *>(dst);
    // Input frame t, where frame -1 is the previous block's last one.
    auto frame = [&](int64_t t) { return t < 0 ? context->history : in + size_t(t) * B; };
    // The phase x = S * k split as x / D and x % D, stepped by S per output
    // frame instead of divided each time.
    const int64_t x0 = S * int64_t(context->produced);
    int64_t q = x0 / D, r = x0 % D;
    const int64_t stepQ = S / D, stepR = S % D;
    // Products of a 16-bit sample and a weight up to D fit 32 bits when D
    // fits 16.
    const bool narrow = D <= 65535;
    const uint64_t m = narrow ? Reciprocal48(D) : 0;
    for (int i = 0; i < count; ++i, out += B) {
        const int64_t t = q - context->consumed;
        const uint8_t *a = frame(t), *b = frame(t + 1);
        if (format == SF_S16LE) {
            const int32_t wa = int32_t(D - r), wb = int32_t(r);
            for (int ch = 0; ch < channels; ++ch) {
                int16_t sa, sb;
                std::memcpy(&sa, a + 2 * ch, 2);
                std::memcpy(&sb, b + 2 * ch, 2);
                const int16_t v = narrow ? int16_t(DivideTruncated(sa * wa, m) + DivideTruncated(sb * wb, m))
                                         : int16_t(int64_t(sa) * (D - r) / D + int64_t(sb) * r / D);
                std::memcpy(out + 2 * ch, &v, 2);
            }
        } else {
            const float wa = float(D - r) / float(D), wb = float(r) / float(D);
            for (int ch = 0; ch < channels; ++ch) {
                float fa, fb;
                std::memcpy(&fa, a + 4 * ch, 4);
                std::memcpy(&fb, b + 4 * ch, 4);
                const float v = fa * wa + fb * wb;
                std::memcpy(out + 4 * ch, &v, 4);
            }
        }
        q += stepQ;
        r += stepR;
        if (r >= D) {
            r -= D;
            ++q;
        }
    }
    if (n > 0)
        std::memcpy(context->history, in + size_t(n - 1) * B, size_t(B));
    Advance(context, count, n);
}

void AudioConvert_Rate_Nearest(AudioConvert *context, const void *src, void *dst, int n, int format, int channels)
{
    const int count = AudioConvert_Rate_GetDestFrameCount(context, n);
    const int B = FrameBytes(format, channels);
    if (count <= 0 || B <= 0) {
        Advance(context, 0, n > 0 ? n : 0);
        return;
    }
    const int64_t S = context->reducedInputRate, D = context->reducedOutputRate;
    const uint8_t *in = static_cast<const uint8_t *>(src);
    uint8_t *out = static_cast<uint8_t *>(dst);
    const int64_t last = std::min<int64_t>(S * (int64_t(context->produced) + count - 1) / D - context->consumed - 1,
                                           n - 1);
    if (context->fastVolume && last < 65537) {
        // 16.16 fixed-point stepping between the first and last index.
        const int64_t first = std::max<int64_t>(0, S * int64_t(context->produced) / D - context->consumed);
        const int64_t step = ((last - first) * 65536) / count;
        int64_t pos = first << 16;
        for (int i = 0; i < count; ++i, out += B, pos += step) {
            const int64_t t = std::clamp<int64_t>(pos >> 16, 0, n - 1);
            std::memcpy(out, in + size_t(t) * B, size_t(B));
        }
    } else {
        for (int i = 0; i < count; ++i, out += B) {
            const int64_t t = S * (int64_t(context->produced) + i) / D - context->consumed;
            std::memcpy(out, in + size_t(t) * B, size_t(B));
        }
    }
    Advance(context, count, n);
}
}
