// bench-libs: Commanders
// The encoder node's routing in the per-profile way with three member
// levels: pictures to the encoder of their profile, and each audio frame
// fanned out to the three AAC encoders (two header copies sharing the
// samples). Counting sinks stand in for the encoders' wrappers. Beside each,
// the same packet handed straight to a sink: the least any routing costs.
// "allocs" is the allocations per picture or audio frame once warm (0
// expected: packet headers come from the packet cache, buffers are shared).

#include "Commanders/encoding/EncoderCommander.h"
#include "Control/AudioFrame.h"
#include "Control/Packet.h"
#include "Control/VideoFrame.h"
#include "settings/GlobalSettings.h"

#include "BenchSettings.h"
#include "CountAllocations.h"
#include "CountingSink.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr settings::SettingsLevelType kMembers[] = {settings::SETTINGS_LEVEL_HD, settings::SETTINGS_LEVEL_MEDIUM,
                                                    settings::SETTINGS_LEVEL_MOBILE};

// The node after a per-profile start, its encoder pins on one sink.
struct RoutedNode {
    explicit RoutedNode(CountingSink &sink)
    {
        auto &s = settings.settings();
        s.GetGlobal()->Set(settings::gkey::parallel_stream, false);
        s.GetGlobal()->Set(settings::gkey::image_debug_folder, QString());
        s.SetCurrentSettingsLevel(settings::SETTINGS_LEVEL_HD_MEDIUM_MOBILE);
        node = std::make_unique<EncoderCommander>(nullptr, "EncoderCommander");
        CommandPacket start(CMD_START);
        node->OnStartCommandPacket(&start);
        for (const VideoEncoders &r : node->videoEncoders())
            if (r.active)
                node->ConnectTo(sink, r.pin, r.pin);
        for (int k = 0; k < node->connectedAudioEncoders(); ++k)
            node->ConnectTo(sink, EncoderCommander::kFirstAudioPin + k, EncoderCommander::kFirstAudioPin + k);
    }
    BenchSettings settings;
    std::unique_ptr<EncoderCommander> node;
};

std::vector<std::unique_ptr<VideoFrame>> Pictures()
{
    std::vector<std::unique_ptr<VideoFrame>> out;
    for (auto level : kMembers) {
        auto f = std::make_unique<VideoFrame>(1280 * 720 * 3 / 2, 0, true);
        f->m_format = VideoFrame::YUV12;
        f->m_width = 1280;
        f->m_height = 720;
        f->m_bytes_per_line = 1280;
        f->SetProfile(level);
        out.push_back(std::move(f));
    }
    return out;
}

std::unique_ptr<AudioFrame> Audio()
{
    auto f = std::make_unique<AudioFrame>(1024 * 4, 0, true);
    f->m_channels = 2;
    f->m_sample_rate = 44100;
    f->m_format = SF_S16LE;
    f->m_sample_frames = 1024;
    return f;
}

// Runs send(i) per iteration after a warm-up and reports the allocations.
template <class Send>
void Measure(benchmark::State &state, Send send)
{
    for (int i = 0; i < 30; ++i)
        send(i % 3);
    const long before = AllocationCount().load();
    long i = 0;
    for (auto _ : state)
        send(int(i++ % 3));
    state.counters["allocs"] = double(AllocationCount().load() - before) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

void BM_PictureToItsEncoder(benchmark::State &state)
{
    CountingSink sink;
    RoutedNode routed(sink);
    const auto pictures = Pictures();
    Measure(state, [&](int i) { routed.node->ReceivePacket(new VideoFrame(*pictures[size_t(i)]), 6); });
}
BENCHMARK(BM_PictureToItsEncoder);

void BM_PictureStraightToSink(benchmark::State &state)
{
    CountingSink sink;
    const auto pictures = Pictures();
    Measure(state, [&](int i) { sink.ReceivePacket(new VideoFrame(*pictures[size_t(i)]), 0); });
}
BENCHMARK(BM_PictureStraightToSink);

void BM_AudioToThreeEncoders(benchmark::State &state)
{
    CountingSink sink;
    RoutedNode routed(sink);
    const auto audio = Audio();
    Measure(state, [&](int) { routed.node->ReceivePacket(new AudioFrame(*audio), 2); });
}
BENCHMARK(BM_AudioToThreeEncoders);

void BM_AudioStraightToSink(benchmark::State &state)
{
    CountingSink sink;
    const auto audio = Audio();
    Measure(state, [&](int) { sink.ReceivePacket(new AudioFrame(*audio), 0); });
}
BENCHMARK(BM_AudioStraightToSink);

} // namespace
