// bench-libs: Commanders PkgConfig::AVCODECBENCH
// The AAC encoder node (convert, buffer, encode, packet) against libavcodec's
// encoder called directly on the same 16-bit stereo input at 48 kHz and 128
// kbit/s. "allocs/frame" counts heap allocations per AAC frame once warm,
// the frame's own packet included.

#include "Commanders/encoding/AudioEncoderCommander.h"
#include "Control/AudioFrame.h"
#include "Control/Packet.h"
#include "settings/HarvolySettings.h"
#include "settings/LevelSettings.h"
#include "settings/SettingsObject.h"

#include "BenchSettings.h"
#include "CountAllocations.h"
#include "CountingSink.h"


#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace {

// 1024 samples is one AAC frame, so each fed buffer makes exactly one encoder frame.
constexpr int kRate = 48000;
constexpr int kFrames = 1024;

// Interleaved stereo: element 2i is left and 2i+1 is right, both the same 440 Hz sine at amplitude
// 10000, for frames*2 elements.
std::vector<int16_t> Sine(int frames)
{
    std::vector<int16_t> s(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i)
        s[size_t(i) * 2] = s[size_t(i) * 2 + 1] = int16_t(10000 * std::sin(2 * M_PI * 440.0 * i / kRate));
    return s;
}

// The high level at the rate, channels and bitrate of the comparison.
void ConfigureHighLevel(settings::HarvolySettings &s)
{
    // Only the high level is changed; the start packet in BM_AacNode names this level as its
    // profile.
    auto general = s.GetGeneralLevel(settings::SETTINGS_LEVEL_HIGH);
    general->SetItemContent("audio_samples_per_seconds", std::to_string(kRate));
    general->SetItemContent("audio_num_channels", "2");
    general->SetItemContent("audio_bitrate", "128");
}

void BM_AacNode(benchmark::State &state)
{
    BenchSettings settingsObject;
    ConfigureHighLevel(settingsObject.settings());
    AudioEncoderCommander node(nullptr, "AudioEncoderCommander");
    CountingSink sink;
    node.ConnectTo(sink, 0, 0);
    node.initialize();
    CommandPacket start(CMD_START);
    start.SetProfile(settings::SETTINGS_LEVEL_HIGH);
    node.OnStartCommandPacket(&start);
    const std::vector<int16_t> pcm = Sine(kFrames);
    int64_t position = 0;
    auto feed = [&] {
        // The byte size is pcm.size() * 2: 2048 int16 samples times 2 bytes gives 4096 bytes for
        // 1024 stereo frames.
        auto *f = new AudioFrame(unsigned(pcm.size() * 2), 0, true);
        std::memcpy(f->GetData(), pcm.data(), pcm.size() * 2);
        f->SetSize(unsigned(pcm.size() * 2));
        f->m_channels = 2;
        f->m_sample_rate = kRate;
        f->m_format = SF_S16LE;
        f->m_sample_frames = kFrames;
        // Positions advance by one frame each time: 0, 1024, 2048 and so on.
        f->m_sample_position = position;
        position += kFrames;
        node.ReceivePacket(f, 0);
    };
    // Fifty frames warm the node up before the count is sampled, so allocations made only while
    // starting are not counted.
    for (int i = 0; i < 50; ++i)
        feed();
    const long before = AllocationCount().load();
    for (auto _ : state)
        feed();
    // One input frame (the bench's own) and one packet per AAC frame.
    state.counters["allocs/frame"] = double(AllocationCount().load() - before) / double(state.iterations());
    node.OnStopCommandPacket();
}

void BM_LibavcodecDirect(benchmark::State &state)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    // Planar float is the sample format libavcodec's AAC encoder takes; 128000 bits per second
    // matches the node's "128".
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->sample_rate = kRate;
    av_channel_layout_default(&ctx->ch_layout, 2);
    ctx->bit_rate = 128000;
    ctx->time_base = AVRational{1, kRate};
    if (!codec || !ctx || avcodec_open2(ctx, codec, nullptr) < 0) {
        state.SkipWithError("libavcodec's AAC encoder did not open");
        avcodec_free_context(&ctx);
        return;
    }
    AVFrame *frame = av_frame_alloc();
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->nb_samples = kFrames;
    frame->sample_rate = kRate;
    av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
    // Alignment 0 lets libavutil choose; the buffer is allocated once and reused by every
    // iteration.
    av_frame_get_buffer(frame, 0);
    AVPacket *packet = av_packet_alloc();
    const std::vector<int16_t> pcm = Sine(kFrames);
    int64_t pts = 0;
    bool refused = false;
    for (auto _ : state) {
        // If the encoder still holds a reference to the buffer, this gives the frame a new one
        // before it is overwritten.
        av_frame_make_writable(frame);
        auto *l = reinterpret_cast<float *>(frame->data[0]);
        auto *r = reinterpret_cast<float *>(frame->data[1]);
        // Deinterleaves and scales to floats, for example 10000 / 32768 ≈ 0.305.
        for (int i = 0; i < kFrames; ++i) {
            l[i] = pcm[size_t(i) * 2] / 32768.0f;
            r[i] = pcm[size_t(i) * 2 + 1] / 32768.0f;
        }
        // The time base is 1/48000, so pts counts samples: 0, 1024, 2048 and so on.
        frame->pts = pts;
        pts += kFrames;
        // A refused frame is not encoded: the time would be too low.
        if (avcodec_send_frame(ctx, frame) < 0) {
            refused = true;
            break;
        }
        // Drains every packet that is ready; the encoder's delay means early sends may yield none.
        while (avcodec_receive_packet(ctx, packet) == 0) {
            benchmark::DoNotOptimize(packet->data);
            av_packet_unref(packet);
        }
    }
    // The error is reported after the loop, so the packet, frame and context are still freed
    // below.
    if (refused)
        state.SkipWithError("libavcodec refused a frame");
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
}

} // namespace

// Both run for at least 2 seconds each and report in microseconds; the direct encoder is
// registered first.
BENCHMARK(BM_LibavcodecDirect)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_AacNode)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
