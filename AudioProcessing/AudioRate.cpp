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
    if (count <= 0 && n <= 0)
        return;
    const int B = FrameBytes(format, channels);
    const int64_t S = context->reducedInputRate, D = context->reducedOutputRate;
    const bool usable = (format == SF_S16LE || format == SF_F32LE) && B > 0 && B <= AUDIO_CONVERT_HISTORY_BYTES;
    if (!usable) {
        std::memset(dst, 0, size_t(count) * (B > 0 ? B : 0));
        Advance(context, count, n);
        return;
    }
    const uint8_t *in = static_cast<const uint8_t *>(src);
    uint8_t *out = static_cast<uint8_t *>(dst);
    // Input frame t, where frame -1 is the previous block's last one.
    auto frame = [&](int64_t t) { return t < 0 ? context->history : in + size_t(t) * B; };
    for (int i = 0; i < count; ++i, out += B) {
        const int64_t x = S * (int64_t(context->produced) + i);
        const int64_t t = x / D - context->consumed;
        const int64_t r = x % D;
        const uint8_t *a = frame(t), *b = frame(t + 1);
        if (format == SF_S16LE) {
            for (int ch = 0; ch < channels; ++ch) {
                int16_t sa, sb;
                std::memcpy(&sa, a + 2 * ch, 2);
                std::memcpy(&sb, b + 2 * ch, 2);
                const int16_t v = int16_t(int64_t(sa) * (D - r) / D + int64_t(sb) * r / D);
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
