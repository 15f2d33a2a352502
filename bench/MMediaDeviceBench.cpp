// bench-libs: Commanders capture platform
//
// A 1920x1080 8-bit 4:2:2 picture from the simulated card's input thread,
// through the device library, the capture device's observer and its video
// handler, into the camera node's queue: BM_CardToCameraQueue1080 times the
// card's call (from before it to its return, "delivery_us") beside
// BM_Memcpy1080, a memcpy of the picture's bytes in the same run (target:
// within 1.3x). "allocs_per_frame" counts operator-new calls on the input
// thread during the call once warm (target 0). The card runs at its mode's
// rate; the bench thread takes each picture out of the queue with a tick,
// as the frame clock would ("pictures_out" per arrival, 1 when none is lost).
#include "Commanders/sources/CameraCommander.h"
#include "Control/Packet.h"
#include "capture/CaptureManager.h"
#include "settings/SettingsObject.h"
#include "support/NullCameraSide.h"

#include "BenchSettings.h"
#include "DeckLinkBenchSupport.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

const char *const kPath = "decklink://{Bench Card}[0]/0";

std::atomic<long long> g_DeliveryNs{0};

void AfterArrival()
{
    g_DeliveryNs += decklinkbench::NowNs() - decklinkbench::g_ArrivalStart.load();
    decklinkbench::AfterArrival();
}

// The "Lost Signal" text of the camera node needs an application object.
void EnsureGuiApplication()
{
    static int argc = 1;
    static char name[] = "bench_MMediaDeviceBench";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
}

// Deletes the pictures and keeps the tick for the next round.
class TickReturningSink : public CommandTarget
{
public:
    TickReturningSink() : CommandTarget(nullptr, "TickReturningSink") {}
    void ReceivePacket(Packet *p, int) override
    {
        ++pictures;
        delete p;
    }
    void ReceiveCommandPacket(Packet *p, int) override { tick = p; }
    Packet *tick = nullptr;
    long pictures = 0;
};

void BM_CardToCameraQueue1080(benchmark::State &state)
{
    EnsureGuiApplication();
    BenchSettings settings;
    settings.settings().GetGlobal()->Set(settings::gkey::capture_device, QString::fromLatin1(kPath));

    simdecklink::CSimulator sim;
    sim.Install();
    simdecklink::SCardScript script;
    script.model = "Bench Card";
    script.inputConnections = bmdVideoConnectionSDI;
    script.modes = {{DeckLinkFourCC("hp30"), "HD 1080p 30", 1920, 1080, 1000, 30000, 0,
                     bmdDisplayModeColorspaceRec709}};
    script.inputAudio.clear();
    sim.SetCards({script});
    {
        auto manager = std::make_shared<CaptureManager>(std::make_shared<NullCameraSide>());
        CameraRootAccess access;
        access.captureManager = [manager] { return manager; };
        access.cameraEnabled = [] { return true; };
        CameraCommander::SetRootAccess(access);
        TickReturningSink sink;
        auto node = std::make_unique<CameraCommander>(nullptr, "CameraCommander");
        node->initialize();
        node->ConnectTo(sink, 1, 0);
        node->OnStartCommandPacketHandler(nullptr);
        manager->SetVideoAllocator(node.get(), 0);

        Packet *tick = new CommandPacket(CMD_TICK);
        sim.SetArrivalHooks(&decklinkbench::BeforeArrival, &AfterArrival);
        // The card runs at its own rate (the time model wants real time);
        // each round waits for its next arrival and ticks the picture out.
        sim.SetFreeRun(true);
        auto round = [&] {
            const int delivered = sim.Delivered();
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (sim.Delivered() == delivered && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            node->ReceiveCommandPacketTarget(tick, 0);
            tick = sink.tick;
        };
        // Warm: the time model starts, and the packet pools fill until the
        // tick thread's cache hands batches back to the input thread.
        for (int i = 0; i < 160; ++i)
            round();
        g_DeliveryNs = 0;
        decklinkbench::g_Allocations = 0;
        const long before = sink.pictures;
        long frames = 0;
        for (auto _ : state) {
            round();
            ++frames;
        }
        sim.SetArrivalHooks(nullptr, nullptr);
        sim.SetFreeRun(false);
        state.counters["delivery_us"] = double(g_DeliveryNs.load()) / 1000.0 / double(frames);
        state.counters["allocs_per_frame"] = double(decklinkbench::g_Allocations.load()) / double(frames);
        state.counters["pictures_out"] = double(sink.pictures - before) / double(frames);

        manager->SetVideoAllocator(nullptr, -1);
        node->OnStopCommandPacketHandler();
        node.reset();
        delete tick;
        CameraCommander::SetRootAccess({});
    }
    sim.SetCards({});
}
BENCHMARK(BM_CardToCameraQueue1080)->UseRealTime()->Iterations(300);

void BM_Memcpy1080(benchmark::State &state)
{
    decklinkbench::MemcpyFrame(state, 2);
}
BENCHMARK(BM_Memcpy1080);

} // namespace
