// bench-libs: CaptureBlackMagic platform PkgConfig::AVCODECBENCH
// The H.264 recorder's video path (the recorder's NAL callback, the decoder,
// the picture copy and the video handler without a target) over a 720p
// fixture ffmpeg makes, beside libavcodec decoding the same access units
// alone, single-threaded like ours. The recorder path also reports the
// allocations per picture once warm.
#include "CaptureBlackMagic/BlackMagicH264Device.h"
#include "platform/SimulatedDeckLink.h"
#include "support/FfmpegRun.h"

#include "CountAllocations.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>
#include <vector>

namespace {

constexpr int kFrames = 50;

// One NAL unit with its start code and the access unit it belongs to.
struct SUnit
{
    std::vector<uint8_t> bytes;
    int accessUnit;
};

class CPacket : public IBMDStreamingH264NALPacket
{
public:
    HRESULT QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    long GetPayloadSize() override { return long(unit->bytes.size()); }
    HRESULT GetBytes(void **b) override
    {
        *b = unit->bytes.data();
        return S_OK;
    }
    HRESULT GetDisplayTime(uint64_t scale, uint64_t *t) override
    {
        *t = time * scale / 25;
        return S_OK;
    }
    SUnit *unit = nullptr;
    uint64_t time = 0; // frames
};

// The fixture cut at its start codes; an access unit starts at a parameter
// set or delimiter, or at the first slice of a picture after a slice.
const std::vector<SUnit> &Units()
{
    static std::vector<SUnit> units = [] {
        std::vector<SUnit> out;
        QTemporaryDir dir;
        const QString file = dir.filePath("bench.h264");
        if (!RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25:duration=2", "-pix_fmt", "yuv420p",
                        "-c:v", "libx264", "-bf", "0", "-g", "25", "-f", "h264", file}))
            return out;
        const std::vector<uint8_t> s = ReadFileBytes(file);
        std::vector<size_t> starts;
        for (size_t i = 0; i + 3 <= s.size(); ++i)
            if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1)
                starts.push_back(i + 3);
        int au = -1;
        bool slice = false;
        for (size_t k = 0; k < starts.size(); ++k) {
            size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : s.size();
            while (end > starts[k] && s[end - 1] == 0)
                --end;
            const int type = s[starts[k]] & 0x1F;
            const bool isSlice = type == 1 || type == 5;
            if (au < 0 || (slice && ((type >= 6 && type <= 9) || (isSlice && (s[starts[k] + 1] & 0x80))))) {
                ++au;
                slice = false;
            }
            slice = slice || isSlice;
            SUnit u{{0, 0, 0, 1}, au};
            u.bytes.insert(u.bytes.end(), s.begin() + long(starts[k]), s.begin() + long(end));
            out.push_back(std::move(u));
        }
        return out;
    }();
    return units;
}

void BM_RecorderVideoPath720(benchmark::State &state)
{
    std::vector<SUnit> units = Units();
    if (units.empty()) {
        state.SkipWithError("ffmpeg could not make the fixture");
        return;
    }
    simdecklink::CSimulator sim;
    simdecklink::SCardScript script;
    script.recorder = true;
    script.recording.presets = {{"Native (Progressive)", 1280, 720}};
    const int handle = sim.PlugStreamingDevice(script);
    IDeckLink *card = sim.StreamingDevice(handle);
    CComPtr<IBMDStreamingDeviceInput> input;
    CComPtr<IDeckLinkConfiguration> config;
    card->QueryInterface(IID_IBMDStreamingDeviceInput, reinterpret_cast<void **>(&input));
    card->QueryInterface(IID_IDeckLinkConfiguration, reinterpret_cast<void **>(&config));
    {
        BlackMagicH264Device device(card, input, config, "Bench Recorder", "BMStreaming://Bench Recorder [0]");
        if (!device.Start()) {
            state.SkipWithError("the recorder did not start");
            return;
        }
        CPacket packet;
        uint64_t base = 0;
        auto pass = [&] {
            for (SUnit &u : units) {
                packet.unit = &u;
                packet.time = base + uint64_t(u.accessUnit);
                device.InputCallback().H264NALPacketArrived(&packet);
            }
            base += kFrames;
        };
        pass(); // warm: the picture buffer and the decoder's pools
        const long before = AllocationCount().load();
        long pictures = 0;
        for (auto _ : state) {
            pass();
            pictures += kFrames;
        }
        state.counters["allocs_per_picture"] = double(AllocationCount().load() - before) / double(pictures);
        state.counters["pictures_per_s"] = benchmark::Counter(double(pictures), benchmark::Counter::kIsRate);
        device.Stop();
    }
    input.Release();
    config.Release();
    sim.UnplugStreamingDevice(handle);
}
BENCHMARK(BM_RecorderVideoPath720)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// libavcodec alone: the same units gathered into access units, one packet
// each, one thread, low delay.
void BM_LibavcodecAlone720(benchmark::State &state)
{
    const std::vector<SUnit> &units = Units();
    if (units.empty()) {
        state.SkipWithError("ffmpeg could not make the fixture");
        return;
    }
    std::vector<std::vector<uint8_t>> accessUnits;
    for (const SUnit &u : units) {
        if (size_t(u.accessUnit) >= accessUnits.size())
            accessUnits.emplace_back();
        accessUnits.back().insert(accessUnits.back().end(), u.bytes.begin(), u.bytes.end());
    }
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext *context = avcodec_alloc_context3(codec);
    context->thread_count = 1;
    context->thread_type = FF_THREAD_SLICE;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (!codec || !context || avcodec_open2(context, codec, nullptr) < 0) {
        state.SkipWithError("libavcodec's H.264 decoder did not open");
        avcodec_free_context(&context);
        return;
    }
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    long pictures = 0;
    for (auto _ : state) {
        for (std::vector<uint8_t> &au : accessUnits) {
            packet->data = au.data();
            packet->size = int(au.size());
            avcodec_send_packet(context, packet);
            while (avcodec_receive_frame(context, frame) == 0) {
                benchmark::DoNotOptimize(frame->data[0]);
                ++pictures;
                av_frame_unref(frame);
            }
        }
    }
    state.counters["pictures_per_s"] = benchmark::Counter(double(pictures), benchmark::Counter::kIsRate);
    // A decoder that gave no picture measured nothing.
    if (pictures == 0)
        state.SkipWithError("libavcodec decoded no picture");
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
}
BENCHMARK(BM_LibavcodecAlone720)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
