// bench-libs: Commanders PkgConfig::SWRESAMPLE
//
// The audio frame convertor's whole path per frame, next to libswresample
// doing the same conversion in the same run (target: no slower):
//   float mono 48 kHz -> 16-bit stereo 44.1 kHz (format, meter, channels, rate),
//   16-bit stereo 48 kHz -> 44.1 kHz (meter, rate).
// Each input frame shares one prepared buffer (the member-wise copy), so the
// convertor's side pays one packet object per input besides its own work.
// The "news" counter is operator-new calls per frame once warm: the input
// packet object and the frames the steps make (object and buffer block).
// Also the level meter over a stereo block next to a memcpy of it.
#include "AudioProcessing/AudioConvertContext.h"
#include "Commanders/audio/AudioFrameConvertor.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "CountAllocations.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

struct Path
{
    SampleFormat inFormat;
    int inChannels;
    AVSampleFormat swrIn;
};
const Path kPaths[] = {{SF_F32LE, 1, AV_SAMPLE_FMT_FLT}, {SF_S16LE, 2, AV_SAMPLE_FMT_S16}};

std::unique_ptr<AudioFrame> Prepared(const Path &p, int frames)
{
    const int bytes = frames * p.inChannels * (p.inFormat == SF_F32LE ? 4 : 2);
    auto f = std::make_unique<AudioFrame>(unsigned(bytes), 0, true);
    std::mt19937 rng(2);
    if (p.inFormat == SF_F32LE) {
        std::uniform_real_distribution<float> d(-0.9f, 0.9f);
        for (int i = 0; i < frames; ++i) {
            const float v = d(rng);
            std::memcpy(f->GetData() + 4 * i, &v, 4);
        }
    } else {
        for (int i = 0; i < frames * p.inChannels; ++i) {
            const int16_t v = int16_t(rng());
            std::memcpy(f->GetData() + 2 * i, &v, 2);
        }
    }
    f->m_channels = p.inChannels;
    f->m_sample_rate = 48000;
    f->m_format = p.inFormat;
    f->m_sample_frames = frames;
    return f;
}

void BM_Convertor(benchmark::State &state)
{
    const Path &p = kPaths[state.range(0)];
    const int frames = int(state.range(1));
    const std::unique_ptr<AudioFrame> prepared = Prepared(p, frames);
    AudioFrameConvertor conv(SF_S16LE, 44100, 2, MONO_SUM_CLIP, true, -90.0, 0.14, 18.0);
    for (int i = 0; i < 4; ++i) // warm: context, arrays, allocator
        delete conv.Convert(new AudioFrame(*prepared));
    const long before = AllocationCount().load();
    for (auto _ : state) {
        AudioFrame *out = conv.Convert(new AudioFrame(*prepared));
        benchmark::DoNotOptimize(out);
        delete out;
    }
    state.counters["news"] = double(AllocationCount().load() - before) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}

void BM_Swr(benchmark::State &state)
{
    const Path &p = kPaths[state.range(0)];
    const int frames = int(state.range(1));
    const std::unique_ptr<AudioFrame> prepared = Prepared(p, frames);
    AVChannelLayout inLayout, outLayout;
    av_channel_layout_default(&inLayout, p.inChannels);
    av_channel_layout_default(&outLayout, 2);
    SwrContext *swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, 44100, &inLayout, p.swrIn, 48000, 0, nullptr) < 0 ||
        swr_init(swr) < 0) {
        state.SkipWithError("swr_init failed");
        swr_free(&swr);
        return;
    }
    std::vector<uint8_t> out(size_t(frames + 64) * 4);
    const uint8_t *in[1] = {prepared->GetData()};
    uint8_t *outp[1] = {out.data()};
    for (auto _ : state)
        benchmark::DoNotOptimize(swr_convert(swr, outp, frames + 64, in, frames));
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
    swr_free(&swr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
}

void BM_Meter(benchmark::State &state)
{
    const int frames = int(state.range(0));
    std::vector<int16_t> block(size_t(frames) * 2);
    std::mt19937 rng(1);
    for (auto &v : block)
        v = int16_t(rng());
    AudioConvert *ctx = AudioConvertInit(1, 0);
    AudioConvertInitUvMeter(ctx, 2, 2, 480, -90.0, 0.14, 18.0);
    double level[2], peak[2];
    int overload[2];
    for (auto _ : state) {
        AudioConvert_CalculateUv_16le(ctx, block.data(), frames, level, peak, overload);
        benchmark::DoNotOptimize(level);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block.size()) * 2);
    AudioConvertDestroy(ctx);
}

void BM_MeterMemcpy(benchmark::State &state)
{
    const int frames = int(state.range(0));
    std::vector<int16_t> block(size_t(frames) * 2, 3), copy(block.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), block.data(), block.size() * 2);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block.size()) * 2);
}

// range(0): 0 float mono, 1 16-bit stereo; range(1): frames per input frame.
BENCHMARK(BM_Convertor)->ArgsProduct({{0, 1}, {480, 1024}})->ArgNames({"path", "frames"});
BENCHMARK(BM_Swr)->ArgsProduct({{0, 1}, {480, 1024}})->ArgNames({"path", "frames"});
BENCHMARK(BM_Meter)->Arg(480)->Arg(4800)->ArgName("frames");
BENCHMARK(BM_MeterMemcpy)->Arg(480)->Arg(4800)->ArgName("frames");

} // namespace

