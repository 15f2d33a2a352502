// bench-libs: Commanders PkgConfig::SWSCALE
// The processing root's video chain per frame period, its nodes wired as the
// processing root wires them but called on one thread (no thread wrapper; the
// preview and the sound mixer, which only pass pictures, left out): a UYVY
// camera picture and an RGB32 screen picture go through the conversion, the
// rescaler, the compositor (inset layout, software renderer), the colour
// correction, the constant frame rate, the per-profile copies of a
// multi-quality level with an encoder per profile, and the YUV 4:2:0
// conversion of every profile. At 1280x720 (profiles 720p, 480p, 240p) and
// 1920x1080 (1080p, 480p, 240p). "share_33ms" is the part of a 30 fps period
// one frame takes (target: 720p at most 0.25, 1080p at most 0.5); "allocs"
// the allocations per frame once warm (target 0).
// Beside it, in the same run: one profile copy by the multi-quality node
// against libswscale's bilinear scale of the same picture to the same size
// (target: at most 1.0x).
#include "Control/commands/VideoCommands.h"

#include "BenchSupport.h"
#include "CountAllocations.h"
#include "CompositeBenchSupport.h"
#include "CountingSink.h"
#include "VideoChainBenchSupport.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// arg: size index (0 720p, 1 1080p).
void BM_VideoChain(benchmark::State &state)
{
    const Size s = SizeOf(state.range(0));
    BenchSettings bs;
    UseChainLevel(bs, s);

    SourceNode source;
    VideoChainNodes chain;
    CountingSink sink;
    chain.ConnectEnds(source, sink);
    chain.effects.ConnectTo(chain.correction, 0, 0);
    chain.correction.ConnectTo(chain.constantRate, 0, 0);
    source.SendPacket(new CommandPacket(CMD_START), 0);
    chain.UseInset();
    ColorCorrectionSettingsCmd colour(1.1, 0.9, 0.2, 0);
    chain.correction.execCommand(&colour);

    // The camera at the programme size, the screen at 1080p (rescaled for
    // a 720p programme).
    auto camera = ChainPicture(VideoFrame::UYVY, 2, s.w, s.h, 2);
    auto screen = ChainPicture(VideoFrame::RGB32, 1, 1920, 1080, 4);
    unsigned n = 0;
    auto frame = [&] {
        SendChainTick(source, 0, n, SendChainPictures(source, *camera, *screen, n));
        ++n;
    };
    // Past the layout's entry animation, so the measured frames are steady.
    for (int i = 0; i < 60; ++i)
        frame();
    const long received0 = sink.received.load();
    TimePictures(state, s.w * s.h, frame, &sink);
    state.counters["pictures_per_frame"] =
        double(sink.received.load() - received0) / double(state.iterations() + 2);
    source.SendPacket(new CommandPacket(CMD_STOP), 0);
    bs.settings().EndRunSettingsLevel();
}
BENCHMARK(BM_VideoChain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One copy: the programme picture and the profile sizes it is copied to.
struct CopyCase {
    Size from, to;
};
CopyCase CopyOf(int64_t i) { return i == 0 ? CopyCase{{1280, 720}, {854, 480}} : CopyCase{{1920, 1080}, {1280, 720}}; }

void BM_ProfileCopy_Node(benchmark::State &state)
{
    const CopyCase c = CopyOf(state.range(0));
    BenchSettings bs;
    settings::HarvolySettings &store = bs.settings();
    store.GetGlobal()->Set(settings::gkey::parallel_stream, false);
    store.SetCurrentSettingsLevelForRun(settings::SETTINGS_LEVEL_MEDIUM_MOBILE);
    store.GetGeneralLevel(settings::SETTINGS_LEVEL_MEDIUM)->Widget_width(c.from.w);
    store.GetGeneralLevel(settings::SETTINGS_LEVEL_MEDIUM)->Widget_height(c.from.h);
    store.GetGeneralLevel(settings::SETTINGS_LEVEL_MOBILE)->Widget_width(c.to.w);
    store.GetGeneralLevel(settings::SETTINGS_LEVEL_MOBILE)->Widget_height(c.to.h);

    MultiQualityCommander node(nullptr, "MultiQualityCommander");
    CountingSink sink;
    node.ConnectTo(sink, 0, 0);
    node.ReceiveCommandPacketTarget(new CommandPacket(CMD_START), 0);
    auto programme = ChainPicture(VideoFrame::RGB32, 0, c.from.w, c.from.h, 4);
    TimePictures(state, c.to.w * c.to.h, [&] { node.ReceivePacket(new VideoFrame(*programme), 0); }, &sink);
    node.ReceiveCommandPacketTarget(new CommandPacket(CMD_STOP), 0);
    store.EndRunSettingsLevel();
}
BENCHMARK(BM_ProfileCopy_Node)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ProfileCopy_Swscale(benchmark::State &state)
{
    const CopyCase c = CopyOf(state.range(0));
    std::vector<uint8_t> src = Pattern(c.from.w, c.from.h, 4);
    std::vector<uint8_t> dst(size_t(c.to.w) * c.to.h * 4);
    const uint8_t *const sp[4] = {src.data(), nullptr, nullptr, nullptr};
    const int ss[4] = {c.from.w * 4, 0, 0, 0};
    uint8_t *const dp[4] = {dst.data(), nullptr, nullptr, nullptr};
    const int ds[4] = {c.to.w * 4, 0, 0, 0};
    TimeSwscale(state, c.from.w, c.from.h, AV_PIX_FMT_BGRA, c.to.w, c.to.h, AV_PIX_FMT_BGRA, SWS_BILINEAR, sp, ss,
                dp, ds);
    state.SetItemsProcessed(state.iterations() * int64_t(c.to.w) * c.to.h);
}
BENCHMARK(BM_ProfileCopy_Swscale)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
