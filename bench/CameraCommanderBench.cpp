// bench-libs: Commanders
//
// The camera node's frame path. BM_CameraFramePath: one picture through
// AddPacket and the tick that takes it out to a sink, beside BM_BareQueue:
// an add and a pop of the same packet on a bare PacketQueue (target: within
// 2x; "news" counts operator-new calls per frame once warm, target 0). The
// sink hands the picture and the tick back, so the same packets go round.
// BM_CameraDeinterlace: a 1920x1080 interlaced UYVY picture through each
// method (0 blend, 1 discard, 2 field) beside BM_Kernel, the library kernel
// of the method alone on the same picture (target: under 10 % more); the
// field method's kernels are the row halving, the RGB conversion and the
// bilinear scaling back.
#include "Commanders/sources/CameraCommander.h"
#include "Commanders/video/ColorspaceConverterCommander.h"
#include "Control/PacketQueue.h"
#include "Control/VideoFrame.h"
#include "ImageProcessing/Deinterlace.h"
#include "ImageProcessing/Resize.h"
#include "capture/CaptureManager.h"
#include "capture/GenericMediaType.h"
#include "settings/HarvolySettings.h"
#include "settings/SettingsObject.h"
#include "support/SimulatedCaptureCard.h"

#include "CountAllocations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kW = 1920, kH = 1080, kBpl = kW * 2;

// The "Lost Signal" text needs fonts, and fonts an application object.
void EnsureGuiApplication()
{
    static int argc = 1;
    static char name[] = "bench_CameraCommanderBench";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
}

// Keeps the last picture and the last tick instead of deleting them.
class ReturningSink : public CommandTarget
{
public:
    ReturningSink() : CommandTarget(nullptr, "ReturningSink") {}
    void ReceivePacket(Packet *p, int) override { picture = p; }
    void ReceiveCommandPacket(Packet *p, int) override { tick = p; }
    Packet *picture = nullptr;
    Packet *tick = nullptr;
};

// A started camera node over a simulated card, with the settings object
// over a copy of the built resources folder.
class CameraBench
{
public:
    CameraBench(int method, bool interlaced)
    {
        EnsureGuiApplication();
        const QString resources = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + "/../Resources";
        const QDir from(resources);
        for (const QString &name : from.entryList({"*.xml"}, QDir::Files))
            QFile::copy(from.filePath(name), m_dir.filePath(name));
        m_settings = std::make_unique<settings::HarvolySettings>(m_dir.path() + "/");
        m_settings->Load();
        SetSettingsObject(m_settings.get());
        auto global = m_settings->GetGlobal();
        global->Set(settings::gkey::capture_device, QStringLiteral("bench://card"));
        global->Set(settings::gkey::deinterlace_method, method);
        global->Set(settings::gkey::camera_queue_size_limit, 20);

        manager = std::make_shared<CaptureManager>();
        auto format = std::make_shared<GenericMediaType>(VideoFrame::UYVY, kW, kH, 1000, 25000, interlaced);
        card = std::make_shared<SimulatedCaptureCard>("bench://card", "Card", MediaTypeList{format});
        card->current = format;
        manager->enumerator().AddDeckLinkDevice(card);
        CameraRootAccess access;
        access.captureManager = [this] { return manager; };
        access.cameraEnabled = [] { return true; };
        CameraCommander::SetRootAccess(access);

        node = std::make_unique<CameraCommander>(nullptr, "CameraCommander");
        node->initialize();
        node->ConnectTo(sink, 1, 0);
        node->OnStartCommandPacketHandler(nullptr);
    }
    ~CameraBench()
    {
        node->OnStopCommandPacketHandler();
        node.reset();
        CameraCommander::SetRootAccess({});
        SetSettingsObject(nullptr);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<settings::HarvolySettings> m_settings;
    std::shared_ptr<CaptureManager> manager;
    std::shared_ptr<SimulatedCaptureCard> card;
    ReturningSink sink;
    std::unique_ptr<CameraCommander> node;
};

VideoFrame *SmallPicture()
{
    auto *f = new VideoFrame(64u * 48u * 2u, 0, false);
    f->m_format = VideoFrame::UYVY;
    f->m_width = 64;
    f->m_height = 48;
    f->m_bytes_per_line = 128;
    return f;
}

void BM_CameraFramePath(benchmark::State &state)
{
    CameraBench bench(0, false);
    Packet *tick = new CommandPacket(CMD_TICK);
    Packet *picture = SmallPicture();
    // Warm: the first tick ends the wait for it, a few rounds fill the pools.
    for (int i = 0; i < 16; ++i) {
        bench.node->AddPacket(picture);
        bench.node->ReceiveCommandPacketTarget(tick, 0);
        picture = bench.sink.picture;
        tick = bench.sink.tick;
        if (!picture)
            picture = SmallPicture();
    }
    unsigned number = 16;
    const long before = AllocationCount().load();
    for (auto _ : state) {
        picture->SetFrameNumber(number++);
        bench.node->AddPacket(picture);
        bench.node->ReceiveCommandPacketTarget(tick, 0);
        picture = bench.sink.picture;
        tick = bench.sink.tick;
    }
    state.counters["news"] = benchmark::Counter(double(AllocationCount().load() - before) / double(state.iterations()));
    delete picture;
    delete tick;
}
BENCHMARK(BM_CameraFramePath);

void BM_BareQueue(benchmark::State &state)
{
    PacketQueue queue(std::make_shared<Semaphore>(0));
    Packet *picture = SmallPicture();
    for (auto _ : state) {
        queue.Add(picture);
        picture = queue.FrontPop();
        benchmark::DoNotOptimize(picture);
    }
    delete picture;
}
BENCHMARK(BM_BareQueue);

VideoFrame *InterlacedPicture()
{
    auto *f = new VideoFrame(unsigned(kBpl * kH), 0, false);
    for (int r = 0; r < kH; ++r)
        std::memset(f->GetData() + size_t(r) * kBpl, r % 2 ? 0xe0 : 0x20, kBpl);
    f->m_format = VideoFrame::UYVY;
    f->m_width = kW;
    f->m_height = kH;
    f->m_bytes_per_line = kBpl;
    return f;
}

void BM_CameraDeinterlace(benchmark::State &state)
{
    const int method = int(state.range(0));
    CameraBench bench(method, true);
    VideoFrame *source = InterlacedPicture();
    for (auto _ : state) {
        // The blend and field methods replace the frame; discard works in
        // place, so a header copy sharing the pixels stands in for each
        // arriving picture.
        VideoFrame *frame = new VideoFrame(*source);
        bench.node->deinterlace(&frame, true);
        benchmark::DoNotOptimize(frame->GetData());
        delete frame;
    }
    delete source;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CameraDeinterlace)->Arg(0)->Arg(1)->Arg(2)->ArgName("method")->Unit(benchmark::kMillisecond);

void BM_Kernel(benchmark::State &state)
{
    const int method = int(state.range(0));
    VideoFrame *source = InterlacedPicture();
    std::vector<unsigned char> out(size_t(kBpl) * kH);
    std::vector<unsigned char> half(size_t(kBpl) * kH / 2);
    std::vector<unsigned char> scaled(size_t(1280) * 720 * 4);
    auto *halfFrame = new VideoFrame(source, unsigned(half.size()), false);
    halfFrame->m_height = kH / 2;
    for (auto _ : state) {
        switch (method) {
        case 0:
            DeinterlaceBlend(source->GetData(), kW, kH, 16, kBpl, out.data());
            break;
        case 1:
            DeinterlaceDiscard(source->GetData(), kW, kH, 16, kBpl);
            break;
        default: {
            ResizeHeightNearest(source->GetData(), kH, kBpl, halfFrame->GetData(), kH / 2);
            VideoFrame *rgb = ColorspaceConverterCommander::ColorspaceConvertToRgb(halfFrame, 0, 0);
            ImageResize(rgb->GetData(), rgb->m_width, rgb->m_height, rgb->m_bytes_per_line, 0, 0, rgb->m_width,
                        rgb->m_height, scaled.data(), 1280, 720, 1280 * 4, 32, 3);
            delete rgb;
            break;
        }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(scaled.data());
        benchmark::ClobberMemory();
    }
    delete halfFrame;
    delete source;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Kernel)->Arg(0)->Arg(1)->Arg(2)->ArgName("method")->Unit(benchmark::kMillisecond);

} // namespace
