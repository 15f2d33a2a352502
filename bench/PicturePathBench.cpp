// bench-libs: Commanders ImageProcessing PkgConfig::SWSCALE
// The picture path's nodes, one picture at a time through each node into a
// counting sink, beside libswscale doing the same work in the same run:
// UYVY to RGB32 (plain and halving), RGB32 to YUV12, and the rescaler's fit
// (4:3 camera into 16:9 with bars, 1080p to 720p), at 720p and 1080p. The
// colour correction runs beside a memcpy of the picture. The "allocs"
// counter is the allocations per picture once warm (0 expected).
#include "Commanders/video/ColorCorrectionCommander.h"
#include "Commanders/video/ColorspaceConverterCommander.h"
#include "Commanders/video/RescalerCommander.h"
#include "Control/Packet.h"
#include "Control/VideoFrame.h"
#include "Control/commands/VideoCommands.h"

#include "BenchSupport.h"
#include "CountAllocations.h"
#include "CountingSink.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Sizes by index: 0 is 1280x720, 1 is 1920x1080.
int Width(int which) { return which == 0 ? 1280 : 1920; }
int Height(int which) { return which == 0 ? 720 : 1080; }

std::unique_ptr<VideoFrame> Template(int format, int w, int h, int rowBytes, unsigned size)
{
    auto f = std::make_unique<VideoFrame>(size, 1, true);
    for (unsigned i = 0; i < size; ++i)
        f->GetData()[i] = uint8_t((i * 7) ^ (i >> 9));
    f->m_format = format;
    f->m_width = w;
    f->m_height = h;
    f->m_bytes_per_line = rowBytes;
    return f;
}

// Sends copies of the template (sharing its pixels) through the node's pin
// and reports the allocations per picture after a warm-up.
void Drive(benchmark::State &state, CommandTarget &node, int pin, const VideoFrame &tmpl)
{
    CountingSink sink;
    node.ConnectTo(sink, pin, pin);
    node.ReceiveCommandPacketTarget(new CommandPacket(2), pin);
    for (int i = 0; i < 3; ++i)
        node.ReceivePacket(new VideoFrame(tmpl), pin);
    const long before = AllocationCount().load();
    for (auto _ : state)
        node.ReceivePacket(new VideoFrame(tmpl), pin);
    state.counters["allocs"] = double(AllocationCount().load() - before) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
    node.ReceiveCommandPacketTarget(new CommandPacket(3), pin);
    node.Disconnect(pin);
}

void BM_Uyvy2Rgb32_Node(benchmark::State &state)
{
    const int w = Width(int(state.range(0))), h = Height(int(state.range(0)));
    auto tmpl = Template(VideoFrame::UYVY, w, h, w * 2, unsigned(w * h * 2));
    ColorspaceConverterCommander node(nullptr, "ColorspaceConverterCommander");
    Drive(state, node, 1, *tmpl);
}
BENCHMARK(BM_Uyvy2Rgb32_Node)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The halving the node picks for a capture twice the programme size.
void BM_Uyvy2Rgb32Half_Routine(benchmark::State &state)
{
    const int w = Width(int(state.range(0))), h = Height(int(state.range(0)));
    auto tmpl = Template(VideoFrame::UYVY, w, h, w * 2, unsigned(w * h * 2));
    for (int i = 0; i < 3; ++i)
        delete ColorspaceConverterCommander::ColorspaceConvertToRgb(tmpl.get(), w / 2, h / 2);
    const long before = AllocationCount().load();
    for (auto _ : state)
        delete ColorspaceConverterCommander::ColorspaceConvertToRgb(tmpl.get(), w / 2, h / 2);
    state.counters["allocs"] = double(AllocationCount().load() - before) / double(state.iterations());
}
BENCHMARK(BM_Uyvy2Rgb32Half_Routine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Rgb32ToYuv12_Node(benchmark::State &state)
{
    const int w = Width(int(state.range(0))), h = Height(int(state.range(0)));
    auto tmpl = Template(VideoFrame::RGB32, w, h, w * 4, unsigned(w * h * 4));
    ColorspaceConverterCommander node(nullptr, "ColorspaceConverterCommander");
    Drive(state, node, 0, *tmpl);
}
BENCHMARK(BM_Rgb32ToYuv12_Node)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Fit cases: 0 a 4:3 camera picture of the programme height into 16:9 with
// bars (at 720p: 960x720 into 1280x720; at 1080p: 1440x1080 into 1920x1080);
// 1 a 1920x1080 screen picture into 1280x720.
void BM_Fit_Node(benchmark::State &state)
{
    const int which = int(state.range(0));
    RescalerCommander node(nullptr, "RescalerCommander");
    std::unique_ptr<VideoFrame> tmpl;
    if (which < 2) {
        const int h = Height(which), w = h * 4 / 3;
        tmpl = Template(VideoFrame::RGB32, w, h, w * 4, unsigned(w * h * 4));
        tmpl->m_source_type = 2;
        ApplyVideoSettingsCmd apply(h, Width(which));
        node.execCommand(&apply);
    } else {
        tmpl = Template(VideoFrame::RGB32, 1920, 1080, 1920 * 4, 1920 * 1080 * 4);
        tmpl->m_source_type = 1;
        ApplyVideoSettingsCmd apply(720, 1280);
        node.execCommand(&apply);
    }
    Drive(state, node, 0, *tmpl);
}
BENCHMARK(BM_Fit_Node)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_ColorCorrection_Node(benchmark::State &state)
{
    const int w = Width(int(state.range(0))), h = Height(int(state.range(0)));
    auto tmpl = Template(VideoFrame::RGB32, w, h, w * 4, unsigned(w * h * 4));
    ColorCorrectionCommander node(nullptr, "ColorCorrectionCommander");
    ColorCorrectionSettingsCmd cmd(1.1, 0.8, 0.3, 0);
    node.execCommand(&cmd);
    Drive(state, node, 0, *tmpl);
}
BENCHMARK(BM_ColorCorrection_Node)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- references

void BM_Memcpy_Picture(benchmark::State &state)
{
    const size_t bytes = size_t(Width(int(state.range(0)))) * Height(int(state.range(0))) * 4;
    std::vector<uint8_t> a(bytes, 1), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy_Picture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void Swscale(benchmark::State &state, int srcW, int srcH, AVPixelFormat srcFormat, int srcBpp, int dstW, int dstH,
             AVPixelFormat dstFormat, int flags)
{
    std::vector<uint8_t> src(size_t(srcW) * srcH * srcBpp, 7);
    std::vector<uint8_t> dst(size_t(dstW) * dstH * 4);
    const uint8_t *const s[4] = {src.data(), nullptr, nullptr, nullptr};
    const int ss[4] = {srcW * srcBpp, 0, 0, 0};
    if (dstFormat == AV_PIX_FMT_YUV420P) {
        uint8_t *const d[4] = {dst.data(), dst.data() + dstW * dstH, dst.data() + dstW * dstH * 5 / 4, nullptr};
        const int ds[4] = {dstW, dstW / 2, dstW / 2, 0};
        TimeSwscale(state, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, s, ss, d, ds);
    } else {
        uint8_t *const d[4] = {dst.data(), nullptr, nullptr, nullptr};
        const int ds[4] = {dstW * 4, 0, 0, 0};
        TimeSwscale(state, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, s, ss, d, ds);
    }
}

void BM_Uyvy2Rgb32_Swscale(benchmark::State &state)
{
    const int w = Width(int(state.range(0))), h = Height(int(state.range(0)));
    Swscale(state, w, h, AV_PIX_FMT_UYVY422, 2, w, h, AV_PIX_FMT_BGRA, SWS_POINT);
}
BENCHMARK(BM_Uyvy2Rgb32_Swscale)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Uyvy2Rgb32Half_Swscale(benchmark::State &state)
{
    const int w = Width(int(state.range(0))), h = Height(int(state.range(0)));
    Swscale(state, w, h, AV_PIX_FMT_UYVY422, 2, w / 2, h / 2, AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR);
}
BENCHMARK(BM_Uyvy2Rgb32Half_Swscale)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Rgb32ToYuv12_Swscale(benchmark::State &state)
{
    const int w = Width(int(state.range(0))), h = Height(int(state.range(0)));
    Swscale(state, w, h, AV_PIX_FMT_BGRA, 4, w, h, AV_PIX_FMT_YUV420P, SWS_POINT);
}
BENCHMARK(BM_Rgb32ToYuv12_Swscale)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same fits: the picture scaled into the band the bars leave.
void BM_Fit_Swscale(benchmark::State &state)
{
    const int which = int(state.range(0));
    if (which < 2) {
        const int h = Height(which), w = h * 4 / 3;
        Swscale(state, w, h, AV_PIX_FMT_BGRA, 4, w, h, AV_PIX_FMT_BGRA, SWS_BILINEAR);
    } else {
        Swscale(state, 1920, 1080, AV_PIX_FMT_BGRA, 4, 1280, 720, AV_PIX_FMT_BGRA, SWS_AREA);
    }
}
BENCHMARK(BM_Fit_Swscale)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
