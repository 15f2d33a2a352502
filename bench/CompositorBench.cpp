// bench-libs: Commanders
// The compositor node's cost per tick in the inset layout at 1280x720 and
// 1920x1080: a screen and a camera picture arrive, then the tick; the node
// queues them, trims, chooses the pictures for the tick, uploads them as
// textures, takes an output picture and sends it on. "Around the renderer"
// draws and reads back nothing, so it times the node's own share (target: at
// most 2x the memcpy of one picture beside it in this run); the simple and
// the software renderer give the whole tick for comparison. "allocs" counts
// operator-new calls per tick once warm; "notices" the queue reports the
// node posts per tick (each is one command object).

#include "Commanders/video/EffectsCommander.h"
#include "Commanders/video/RenderSimple.h"
#include "Commanders/video/RenderSoftware.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/VideoFrame.h"
#include "Control/commands/BroadcastCommands.h"
#include "settings/GlobalSettings.h"
#include "settings/LevelSettings.h"

#include "BenchSettings.h"
#include "CountAllocations.h"
#include "CompositeBenchSupport.h"
#include "CountingSink.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

namespace {

// A simple renderer that draws and reads back nothing: what is left of a
// tick is the node's work and the texture uploads.
class NoDrawRenderer : public RenderSimple
{
public:
    void DrawRect(float, float, float, float, float, float, float, float, float, float, float, float, float, float,
                  float, float, float, float, float, float, TextureBase *) override
    {
    }
    void DrawRect(float, float, float, float, float, float, float, float, float, float, float, float, float, float,
                  float, float, float, float, float, float, float, float, float, float, float, float, float,
                  float) override
    {
    }
    bool RenderBegin(unsigned char *) override { return true; }
    bool RenderEnd() override { return true; }
    bool GetBuffer(void *, bool &bottomUp) override
    {
        bottomUp = false;
        return true;
    }
};

// Takes the source commands the first mode sends.
class QuietRoot : public CommandTarget
{
public:
    QuietRoot() : CommandTarget(nullptr, "Root", false) {}
    void execCommand(Command *) override {}
};

std::atomic<long> g_notices{0};

std::unique_ptr<VideoFrame> Template(int w, int h, int kind, unsigned seed)
{
    auto f = std::make_unique<VideoFrame>(unsigned(w * h * 4), 1, true);
    const auto pixels = Pattern(w, h, seed);
    std::memcpy(f->GetData(), pixels.data(), pixels.size());
    f->m_format = VideoFrame::RGB32;
    f->m_width = w;
    f->m_height = h;
    f->m_bytes_per_line = w * 4;
    f->m_source_type = kind;
    f->m_source_id = 0;
    return f;
}

// args: renderer (0 none drawn, 1 simple, 2 software), size index.
void BM_CompositorTick(benchmark::State &state)
{
    const Size s = SizeOf(state.range(1));
    const int renderer = int(state.range(0));
    BenchSettings settings;
    auto general = settings.settings().GetGeneralLevel();
    general->Widget_width(s.w);
    general->Widget_height(s.h);
    // Only the kind-1 slot of the selection is filled, with the renderer
    // measured.
    settings.settings().GetGlobal()->Set(settings::gkey::effect_render_mothod, 1);
    QuietRoot root;
    SetRootCommandTarget(&root);
    SetPostCommandFunction([](Command *cmd) {
        g_notices.fetch_add(1, std::memory_order_relaxed);
        delete cmd;
    });
    {
        EffectsCommander node(nullptr, "EffectsCommander");
        node.Renderers().SetFactory([renderer](int kind) -> RenderBase * {
            if (kind != 1)
                return nullptr;
            if (renderer == 0)
                return new NoDrawRenderer;
            if (renderer == 1)
                return new RenderSimple;
            return new RenderSoftware;
        });
        CountingSink sink;
        node.ConnectTo(sink, 0, 0);
        node.ReceiveCommandPacketTarget(new CommandPacket(CMD_START), 1);
        BroadcastingModeCmd inset(2);
        node.execCommand(&inset);

        const auto screen = Template(s.w, s.h, 1, 1), camera = Template(s.w, s.h, 2, 2);
        unsigned n = 0;
        // The pictures share the templates' pixels, as a rescaler's output
        // would arrive already made.
        auto tick = [&] {
            const double t = 1000.0 + 33.0 * n;
            auto *a = new VideoFrame(*screen);
            a->SetCreationTime(t - 5);
            node.ReceivePacket(a, 1);
            auto *b = new VideoFrame(*camera);
            b->SetCreationTime(t - 5);
            node.ReceivePacket(b, 1);
            auto *k = new Packet(0, n, Packet::PAK_SYNC_SOURCE, false);
            k->SetCreationTime(t);
            node.ReceivePacket(k, 1);
            ++n;
        };
        // Past the layout's animation and the guarded first picture.
        for (int i = 0; i < 60; ++i)
            tick();
        const long sent0 = sink.received.load();
        const long allocs0 = AllocationCount().load();
        const long notices0 = g_notices.load();
        for (auto _ : state)
            tick();
        const double ticks = double(state.iterations());
        state.counters["allocs"] = double(AllocationCount().load() - allocs0) / ticks;
        state.counters["notices"] = double(g_notices.load() - notices0) / ticks;
        if (sink.received.load() - sent0 != long(state.iterations()))
            state.SkipWithError("not every tick sent a composed picture");
        state.SetItemsProcessed(state.iterations());
        node.ReceiveCommandPacketTarget(new CommandPacket(CMD_STOP), 1);
        node.Disconnect(0);
    }
    SetPostCommandFunction({});
    SetRootCommandTarget(nullptr);
}
BENCHMARK(BM_CompositorTick)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"renderer", "size"})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_MemcpyPicture)->Arg(0)->Arg(1)->ArgName("size")->Unit(benchmark::kMicrosecond);

} // namespace
