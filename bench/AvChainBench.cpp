// bench-libs: Commanders
// The processing root's audio/video chain per frame period, wired as the
// processing root wires it but driven on one thread (no thread wrapper): a
// UYVY camera picture and an RGB32 screen picture through the conversion,
// rescaler, compositor, mixer pass-through, colour correction, the preview
// tap, constant frame rate, the per-profile copies and their YUV 4:2:0
// conversion; two 16-bit stereo inputs mixed by the mixer at each tick and
// tapped by the preview on their way to the processor's audio output. The
// preview node runs its own pacing thread into a root that drops the
// pictures. At 1280x720 and 1920x1080, with the preview's overlays off and
// on (debug text block and a two-channel mixer strip). "share_33ms" is the
// part of a 30 fps period one frame takes (target below 1); "allocs" the
// allocations per frame once warm.
// Beside it: the preview tap alone per picture with its pacing step (target:
// 0 allocations with the overlays off, far below the memcpy of the same
// picture since it copies no pixels) and that memcpy.
#include "Commanders/audio/MixerCommander.h"
#include "Commanders/video/PreviewCommander.h"
#include "Control/AudioFrame.h"
#include "Control/RootTarget.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/PreviewCommands.h"
#include "Control/commands/VideoCommands.h"

#include "CountAllocations.h"
#include "CompositeBenchSupport.h"
#include "CountingSink.h"
#include "VideoChainBenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// One frame period of 16-bit stereo at the mix's 44.1 kHz.
std::unique_ptr<AudioFrame> Sound(int source)
{
    constexpr int frames = 1470;
    auto f = std::make_unique<AudioFrame>(unsigned(frames * 4), 0u, true);
    auto *s = reinterpret_cast<int16_t *>(f->GetData());
    for (int i = 0; i < frames; ++i)
        s[2 * i] = s[2 * i + 1] = int16_t(3000 * std::sin(2 * M_PI * (330.0 + 110.0 * source) * i / 44100));
    f->m_channels = 2;
    f->m_sample_rate = 44100;
    f->m_format = SF_S16LE;
    f->m_encoding = AudioFrame::ENC_PCM;
    f->m_sample_frames = frames;
    f->m_source_id = source;
    return f;
}

// Takes what the nodes send the root and drops it.
class DroppingRoot : public CommandTarget
{
public:
    DroppingRoot() : CommandTarget(nullptr, "Root", false)
    {
        SetRootCommandTarget(this);
        SetPostCommandFunction([](Command *cmd) { delete cmd; });
    }
    ~DroppingRoot() override
    {
        SetPostCommandFunction(nullptr);
        SetRootCommandTarget(nullptr);
    }
    void execCommand(Command *) override {}
};

void Overlays(PreviewCommander &preview, bool on)
{
    DisplayDebugInfoCmd debug(on);
    preview.execCommand(&debug);
    MixerDebugPreviewCmd mixer(on);
    preview.execCommand(&mixer);
    AudioMixerUvMeterValueCmd uv;
    uv.m_time = 1000;
    for (int i = 0; i < 3; ++i) {
        AudioMixerUvMeterValueCmd::ChannelUv record;
        record.m_sourceId = i;
        record.m_time = 1000 - 40 * i;
        uv.m_channels.push_back(record);
    }
    preview.execCommand(&uv);
    DisplayTextCmd text(QStringLiteral("Camera queue: 1"), 1);
    preview.execCommand(&text);
}

// args: size index (0 720p, 1 1080p), overlays (0 off, 1 on).
void BM_AvChain(benchmark::State &state)
{
    const Size s = SizeOf(state.range(0));
    BenchSettings bs;
    UseChainLevel(bs, s);
    settings::HarvolySettings &store = bs.settings();
    auto level = store.GetGeneralLevel(store.GetCurrentSettingsLevel());
    level->SetItemContent("audio_samples_per_seconds", "44100");
    level->SetItemContent("audio_num_channels", "2");

    DroppingRoot root;
    SourceNode source;
    VideoChainNodes chain;
    MixerCommander mixer(nullptr, "MixerCommander");
    PreviewCommander preview(nullptr, "PreviewCommander");
    CountingSink sink;
    chain.ConnectEnds(source, sink);
    chain.effects.ConnectTo(mixer, 0, 0);
    mixer.ConnectTo(chain.correction, 0, 0);
    chain.correction.ConnectTo(preview, 0, 0);
    preview.ConnectTo(chain.constantRate, 0, 0);
    source.ConnectTo(mixer, 1, 1);
    mixer.ConnectTo(preview, 1, 1);
    preview.ConnectTo(sink, 1, 4);
    mixer.initialize();
    preview.initialize();
    source.SendPacket(new CommandPacket(CMD_START), 0);
    source.SendPacket(new CommandPacket(CMD_START), 1);
    chain.UseInset();
    for (int i = 0; i < 2; ++i) {
        EnableAudioDeviceMixerCmd enable(i);
        mixer.execCommand(&enable);
    }
    Overlays(preview, state.range(1) != 0);

    auto camera = ChainPicture(VideoFrame::UYVY, 2, s.w, s.h, 2);
    auto screen = ChainPicture(VideoFrame::RGB32, 1, 1920, 1080, 4);
    std::unique_ptr<AudioFrame> sounds[2] = {Sound(0), Sound(1)};
    unsigned n = 0;
    auto frame = [&] {
        const double t = SendChainPictures(source, *camera, *screen, n);
        for (const auto &sound : sounds) {
            auto *a = new AudioFrame(*sound);
            a->SetCreationTime(t - 4.0);
            source.SendPacket(a, 1);
        }
        SendChainTick(source, 0, n, t);
        SendChainTick(source, 1, n, t);
        ++n;
    };
    for (int i = 0; i < 60; ++i)
        frame();
    TimePictures(state, s.w * s.h, frame, &sink);
    source.SendPacket(new CommandPacket(CMD_STOP), 0);
    source.SendPacket(new CommandPacket(CMD_STOP), 1);
    preview.TerminateThread(false);
    mixer.TerminateThread(false);
    store.EndRunSettingsLevel();
}
BENCHMARK(BM_AvChain)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->ArgNames({"size", "overlays"})
    ->Unit(benchmark::kMillisecond);

// The tap alone: one RGB32 programme picture through the preview node and
// one pacing step showing the picture before it. args: size index, overlays.
void BM_PreviewTap(benchmark::State &state)
{
    const Size s = SizeOf(state.range(0));
    BenchSettings bs;
    DroppingRoot root;
    SourceNode source;
    PreviewCommander preview(nullptr, "PreviewCommander");
    CountingSink sink;
    source.ConnectTo(preview, 0, 0);
    preview.ConnectTo(sink, 0, 0);
    source.SendPacket(new CommandPacket(CMD_START), 0);
    Overlays(preview, state.range(1) != 0);
    auto programme = ChainPicture(VideoFrame::RGB32, 0, s.w, s.h, 4);
    unsigned n = 0;
    // One picture in, one shown and freed: the steady state at 30 fps. The
    // pacing step runs here, its wait made negligible by stamps a microsecond
    // apart, so the producer cannot outrun it as it would at full speed.
    auto frame = [&] {
        auto *p = new VideoFrame(*programme);
        p->SetCreationTime(n++ * 0.001);
        source.SendPacket(p, 0);
        preview.PreviewFrameNoAudio();
    };
    for (int i = 0; i < 60; ++i)
        frame();
    TimePictures(state, s.w * s.h, frame, &sink);
    source.SendPacket(new CommandPacket(CMD_STOP), 0);
}
BENCHMARK(BM_PreviewTap)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->ArgNames({"size", "overlays"})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_MemcpyPicture)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
