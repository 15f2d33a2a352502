// bench-libs: AudioProcessing PkgConfig::SWRESAMPLE
//
// The audio library's conversions on the broadcast path, each next to
// libswresample doing the same conversion in the same run (target: the SSE2
// forms no slower than libswresample), at a few buffer sizes (samples per
// channel). libswresample has no big-endian and no packed 24-bit formats: the
// byte swap is set beside a memcpy of the buffer and the 24-bit narrowing
// beside libswresample's 32-bit narrowing of as many samples. In-place volume
// is set beside a memcpy of the buffer (target: within 2x). Buffers and
// contexts are made before the timed loops, which allocate nothing.
#include "AudioProcessing/AudioChannels.h"
#include "AudioProcessing/AudioConvertFormats.h"
#include "AudioProcessing/AudioPlanar.h"
#include "AudioProcessing/AudioVolume.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Fills the buffer with bytes from a fixed-seed generator, so every run and every benchmark of a
// pair sees the same input, and the integer formats get values spread over their whole range.
std::vector<uint8_t> Noise(size_t bytes)
{
    std::mt19937 rng(9);
    std::vector<uint8_t> b(bytes);
    for (auto &v : b)
        v = uint8_t(rng());
    return b;
}

// Draws samples uniformly from [-1, 1) with a fixed seed, the range that float-to-16-bit
// conversion maps onto the full 16-bit scale.
std::vector<float> FloatNoise(size_t n)
{
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto &f : v)
        f = d(rng);
    return v;
}

// Reports throughput as samples across all channels per second: at 1024 stereo frames, each
// iteration counts 2048 items.
void Items(benchmark::State &state, int64_t samples)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * samples);
}

// libswresample converting frames of inChannels/inFormat to outChannels/outFormat
// at one rate; planar formats take one pointer per channel.
void TimeSwr(benchmark::State &state, int frames, int inChannels, AVSampleFormat inFormat, int outChannels,
             AVSampleFormat outFormat, const uint8_t *input)
{
    // Default layouts for the given channel counts, with both rates set to 48000, so libswresample
    // only converts format and channels and never resamples.
    AVChannelLayout inLayout, outLayout;
    av_channel_layout_default(&inLayout, inChannels);
    av_channel_layout_default(&outLayout, outChannels);
    SwrContext *swr = nullptr;
    // If allocation or init fails, the benchmark is skipped and whatever context was made is freed
    // before returning.
    if (swr_alloc_set_opts2(&swr, &outLayout, outFormat, 48000, &inLayout, inFormat, 48000, 0, nullptr) < 0 ||
        swr_init(swr) < 0) {
        state.SkipWithError("swr_init failed");
        swr_free(&swr);
        return;
    }
    const int inBytes = av_get_bytes_per_sample(inFormat);
    // Holds up to eight channel pointers. For a planar input, channel c starts c * frames *
    // inBytes bytes in: S32P stereo at 1024 frames puts channel 1 at byte 4096.
    const uint8_t *in[8] = {};
    if (av_sample_fmt_is_planar(inFormat))
        for (int c = 0; c < inChannels; ++c)
            in[c] = input + size_t(c) * frames * inBytes;
    else
        in[0] = input;
    // Every output format passed here is packed, so a single pointer in outp[0] is enough; the
    // buffer is one whole output block plus 64 spare bytes.
    std::vector<uint8_t> out(size_t(frames) * outChannels * av_get_bytes_per_sample(outFormat) + 64);
    uint8_t *outp[8] = {out.data()};
    for (auto _ : state) {
        // Converts the full block on each iteration; DoNotOptimize keeps the call and its result
        // alive, and ClobberMemory makes the output writes count as observed.
        benchmark::DoNotOptimize(swr_convert(swr, outp, frames, in, frames));
        benchmark::ClobberMemory();
    }
    // Counts input samples (frames times input channels), the same measure the matching TimeOurs
    // call passes.
    Items(state, int64_t(frames) * inChannels);
    swr_free(&swr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
}

// Runs fn once per iteration. ClobberMemory stops the compiler from dropping stores into the
// output that are never read.
template <typename Fn>
void TimeOurs(benchmark::State &state, int64_t samples, Fn fn)
{
    for (auto _ : state) {
        fn();
        benchmark::ClobberMemory();
    }
    Items(state, samples);
}

// --- float to 16-bit, stereo

void BM_FloatTo16_Sse2(benchmark::State &state)
{
    // n is the total sample count, frames times two channels, and the conversion routine takes
    // that count.
    const int n = int(state.range(0)) * 2;
    const std::vector<float> in = FloatNoise(n);
    std::vector<int16_t> out(n);
    TimeOurs(state, n, [&] { AudioConvert_FloatLe_SignShortIntLeSse2(in.data(), out.data(), n); });
}
void BM_FloatTo16_Scalar(benchmark::State &state)
{
    const int n = int(state.range(0)) * 2;
    const std::vector<float> in = FloatNoise(n);
    std::vector<int16_t> out(n);
    TimeOurs(state, n, [&] { AudioConvert_FloatLe_SignShortIntLe(in.data(), out.data(), n); });
}
void BM_FloatTo16_Swr(benchmark::State &state)
{
    const int frames = int(state.range(0));
    const std::vector<float> in = FloatNoise(size_t(frames) * 2);
    TimeSwr(state, frames, 2, AV_SAMPLE_FMT_FLT, 2, AV_SAMPLE_FMT_S16, reinterpret_cast<const uint8_t *>(in.data()));
}

// --- byte swap of 16-bit samples

void BM_Swap16_Sse2(benchmark::State &state)
{
    // Each 16-bit sample is two bytes, so the buffer holds n * 2 bytes.
    const int n = int(state.range(0)) * 2;
    const std::vector<uint8_t> in = Noise(size_t(n) * 2);
    std::vector<uint8_t> out(in.size());
    TimeOurs(state, n, [&] { AudioConvert_SignShortIntBe_SignShortIntLeSse2(in.data(), out.data(), n); });
}
void BM_Swap16_Memcpy(benchmark::State &state)
{
    const int n = int(state.range(0)) * 2;
    const std::vector<uint8_t> in = Noise(size_t(n) * 2);
    std::vector<uint8_t> out(in.size());
    // The baseline moves the same byte count with no swap, standing in for a big-endian conversion
    // that libswresample lacks.
    TimeOurs(state, n, [&] { std::memcpy(out.data(), in.data(), in.size()); });
}

// --- 32- and 24-bit to 16-bit

void BM_Int32To16_Sse2(benchmark::State &state)
{
    const int n = int(state.range(0)) * 2;
    const std::vector<uint8_t> in = Noise(size_t(n) * 4);
    std::vector<int16_t> out(n);
    TimeOurs(state, n, [&] { AudioConvert_SignInt32Le_SignShortIntLeSse2(in.data(), out.data(), n); });
}
void BM_Int24To16_Scalar(benchmark::State &state)
{
    // Packed 24-bit samples take three bytes each, so n samples need n * 3 bytes.
    const int n = int(state.range(0)) * 2;
    const std::vector<uint8_t> in = Noise(size_t(n) * 3);
    std::vector<int16_t> out(n);
    TimeOurs(state, n, [&] { AudioConvert_SignInt24Le_SignShortIntLe(in.data(), out.data(), n); });
}
void BM_Int32To16_Swr(benchmark::State &state)
{
    const int frames = int(state.range(0));
    // Stereo S32 input takes frames * 2 channels * 4 bytes, the same bytes that BM_Int32To16_Sse2
    // converts.
    const std::vector<uint8_t> in = Noise(size_t(frames) * 2 * 4);
    TimeSwr(state, frames, 2, AV_SAMPLE_FMT_S32, 2, AV_SAMPLE_FMT_S16, in.data());
}

// --- stereo <-> mono, 16-bit

void BM_StereoToMono_Ours(benchmark::State &state)
{
    const int frames = int(state.range(0));
    const std::vector<uint8_t> in = Noise(size_t(frames) * 4);
    std::vector<int16_t> out(frames);
    // Reads a two-channel input into a one-channel output; the items are the frames * 2 input
    // samples, matching what BM_StereoToMono_Swr counts.
    TimeOurs(state, int64_t(frames) * 2,
             [&] { AudioConvert_Universal_Mono_SignShortIntLe(in.data(), 2, out.data(), 1, frames); });
}
void BM_StereoToMono_Swr(benchmark::State &state)
{
    const int frames = int(state.range(0));
    const std::vector<uint8_t> in = Noise(size_t(frames) * 4);
    TimeSwr(state, frames, 2, AV_SAMPLE_FMT_S16, 1, AV_SAMPLE_FMT_S16, in.data());
}
void BM_MonoToStereo_Ours(benchmark::State &state)
{
    const int frames = int(state.range(0));
    const std::vector<uint8_t> in = Noise(size_t(frames) * 2);
    std::vector<int16_t> out(size_t(frames) * 2);
    // Reports frames items, one per mono input sample, which is also what BM_MonoToStereo_Swr
    // counts.
    TimeOurs(state, frames, [&] { AudioConvert_Mono_Stereo(in.data(), 1, out.data(), 2, frames, 2); });
}
void BM_MonoToStereo_Swr(benchmark::State &state)
{
    const int frames = int(state.range(0));
    const std::vector<uint8_t> in = Noise(size_t(frames) * 2);
    TimeSwr(state, frames, 1, AV_SAMPLE_FMT_S16, 2, AV_SAMPLE_FMT_S16, in.data());
}

// --- planar to packed, stereo float

void BM_PlanarToPacked_Ours(benchmark::State &state)
{
    const int frames = int(state.range(0));
    const std::vector<uint8_t> in = Noise(size_t(frames) * 2 * 4);
    std::vector<char> out(in.size());
    TimeOurs(state, int64_t(frames) * 2, [&] {
        // frames * 4 is the byte size of one channel's plane in the buffer, the same channel
        // offset TimeSwr uses for S32P, and 32 is the sample width in bits.
        AudioConvert_PlanarToPacket(reinterpret_cast<const char *>(in.data()), out.data(), 2, frames, frames * 4, 32);
    });
}
void BM_PlanarToPacked_Swr(benchmark::State &state)
{
    const int frames = int(state.range(0));
    const std::vector<uint8_t> in = Noise(size_t(frames) * 2 * 4);
    TimeSwr(state, frames, 2, AV_SAMPLE_FMT_S32P, 2, AV_SAMPLE_FMT_S32, in.data());
}

// --- in-place volume, 16-bit stereo

void BM_VolumeSameFast_Sse2(benchmark::State &state)
{
    const int n = int(state.range(0)) * 2;
    std::vector<uint8_t> buf = Noise(size_t(n) * 2);
    // The buffer is scaled in place on every iteration, so each pass works on samples that earlier
    // passes already scaled.
    TimeOurs(state, n, [&] { AudioConvert_VolumeSameFast_SignShortIntLeSse2(buf.data(), n, 0.999f); });
}
void BM_VolumeSame_Memcpy(benchmark::State &state)
{
    const int n = int(state.range(0)) * 2;
    const std::vector<uint8_t> in = Noise(size_t(n) * 2);
    std::vector<uint8_t> out(in.size());
    // The baseline copies the same byte count between two buffers; the volume path's target is
    // within twice this time.
    TimeOurs(state, n, [&] { std::memcpy(out.data(), in.data(), in.size()); });
}

// Gives each benchmark 1024, 4096 and 16384 frames per channel as range(0).
#define SIZES ->Arg(1024)->Arg(4096)->Arg(16384)->ArgName("frames")
BENCHMARK(BM_FloatTo16_Sse2) SIZES;
BENCHMARK(BM_FloatTo16_Scalar) SIZES;
BENCHMARK(BM_FloatTo16_Swr) SIZES;
BENCHMARK(BM_Swap16_Sse2) SIZES;
BENCHMARK(BM_Swap16_Memcpy) SIZES;
BENCHMARK(BM_Int32To16_Sse2) SIZES;
BENCHMARK(BM_Int24To16_Scalar) SIZES;
BENCHMARK(BM_Int32To16_Swr) SIZES;
BENCHMARK(BM_StereoToMono_Ours) SIZES;
BENCHMARK(BM_StereoToMono_Swr) SIZES;
BENCHMARK(BM_MonoToStereo_Ours) SIZES;
BENCHMARK(BM_MonoToStereo_Swr) SIZES;
BENCHMARK(BM_PlanarToPacked_Ours) SIZES;
BENCHMARK(BM_PlanarToPacked_Swr) SIZES;
BENCHMARK(BM_VolumeSameFast_Sse2) SIZES;
BENCHMARK(BM_VolumeSame_Memcpy) SIZES;

} // namespace
