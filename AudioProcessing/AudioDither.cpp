/*
 * Builds two fixed tables of -1, 0 and +1 at compile time and adds the first one to 16-bit samples
 * as dither, starting at a random position, through the SSE2 routine when present or else a scalar
 * loop.
 */
#include "AudioProcessing/AudioConvertContext.h"

#include "ImageProcessing/CpuFeatures.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

// 4096 values of -1, 0 and +1 in a fixed order from a small linear
// congruential generator; the seed makes the two tables differ.
constexpr std::array<int16_t, 4096> NoiseTable(uint32_t seed)
{
    std::array<int16_t, 4096> t{};
    uint32_t x = seed;
    for (auto &v : t) {
        x = x * 1664525u + 1013904223u;
        // The high 16 bits of the state, taken modulo 3, give 0..2, which is shifted to -1..1.
        v = int16_t(int((x >> 16) % 3u) - 1);
    }
    return t;
}

constexpr std::array<int16_t, 4096> kTable1 = NoiseTable(0x51a7u);
constexpr std::array<int16_t, 4096> kTable2 = NoiseTable(0x2c3du);

} // namespace

extern "C" {

const int16_t *const AudioConvertNoiseTable1 = kTable1.data();
const int16_t *const AudioConvertNoiseTable2 = kTable2.data();

void AudioConvert_AddNoise_16le(int16_t *samples, int count)
{
    // The start index is drawn once per call, so successive buffers use different stretches of the
    // table.
    const int r = std::rand() % 4096;
    if (SSE2Support()) {
        AudioConvert_AddNoise_16le_sse2(samples, count, 2 * r);
        return;
    }
    // The index wraps at 4096 and each sum is clamped, so 32767 plus 1 stays 32767.
    for (int i = 0; i < count; ++i)
        samples[i] = int16_t(std::clamp(int(samples[i]) + AudioConvertNoiseTable1[(r + i) & 4095], -32768, 32767));
}
}
