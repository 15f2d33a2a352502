// The recording node against the bare MP4 writer, in one run: each iteration
// records the same 30 s of 720p H.264 + AAC (made by ffmpeg at start) once
// by calling the writer directly and once by sending the packets through
// RTMPFileWriterCommander (whole-file mode) to a counting sink, each to a
// fresh file that must hold every frame. Counters:
// bare_ms and node_ms (CPU time of the recording), ratio = node / bare
// (goal: 1.1 or less), and the heap allocations per packet on each path
// once the file is open (goal for the node: no more than the writer's).
// bench-libs: RTMP quillon_test_support
#include "Control/AudioFrame.h"
#include "Control/CommandTarget.h"
#include "Control/RootTarget.h"
#include "Control/VideoFrame.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/RecordingCommands.h"
#include "CountAllocations.h"
#include "CountingSink.h"
#include "RTMP/FileWriterMp4.h"
#include "RTMP/RTMPFileWriterCommander.h"
#include "settings/HarvolySettings.h"
#include "settings/SettingsObject.h"
#include "support/RecordingMedia.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>
#include <ctime>
#include <memory>

namespace {

constexpr double kSeconds = 30.0;

struct Fixture {
    QTemporaryDir dir;
    std::vector<MediaUnit> units;
    std::vector<unsigned char> avcc;
    std::unique_ptr<settings::HarvolySettings> store;
    bool ok = false;

    Fixture()
    {
        const QString flv = dir.filePath("source.flv");
        if (!MakeH264AacFlv(flv, kSeconds, "1280x720") || !ReadMediaUnits(flv, units, avcc))
            return;
        // A private copy of the shipped settings; recordings go to dir/rec.
        const QDir shipped(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + "/../resources");
        for (const QString &name : shipped.entryList({"*.xml", "*.cfg"}, QDir::Files))
            QFile::copy(shipped.filePath(name), dir.filePath(name));
        store = std::make_unique<settings::HarvolySettings>(dir.path() + "/");
        store->Load();
        store->SetCurrentSettingsLevel(settings::SETTINGS_LEVEL_HIGH);
        auto general = store->GetGeneralLevel(settings::SETTINGS_LEVEL_HIGH);
        general->Widget_width(1280);
        general->Widget_height(720);
        general->Frames_per_second(25.0);
        general->SetItemContent("audio_samples_per_seconds", "44100");
        QDir().mkpath(dir.filePath("rec"));
        store->GetGlobal()->VideoSaveFolder(dir.filePath("rec"));
        SetSettingsObject(store.get());
        ok = true;
    }
    ~Fixture() { SetSettingsObject(nullptr); }
};

Fixture &TheFixture()
{
    static Fixture f;
    return f;
}

double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Stands for the root: takes the file report, posts nothing.
class QuietRoot : public CommandTarget
{
public:
    QuietRoot() : CommandTarget(nullptr, "GlobalCommander", false)
    {
        SetRootCommandTarget(this);
        SetPostCommandFunction([](Command *cmd) { delete cmd; });
    }
    ~QuietRoot() override
    {
        SetPostCommandFunction({});
        SetRootCommandTarget(nullptr);
    }
    void execCommand(Command *) override {}
};

// The writer driven as the node drives it, with no node around it. False
// when the file did not open or a frame was not written: then the time
// measures nothing.
bool RecordBare(Fixture &f, const QString &path, long &allocs, double &seconds)
{
    const double cpu0 = CpuSeconds();
    FileWriterMp4 w;
    w.SetEncoderName(L"Tolvane Quillon 1.0.25");
    if (!w.Open(path.toStdWString()))
        return false;
    bool written = true;
    auto *v = new FileWriterStreamVideo;
    v->SetStreamName("Quillon Video");
    v->InitVideo(1280, 720);
    w.StreamAdd(v);
    FileWriterStreamAudio *a = nullptr;
    for (const MediaUnit &u : f.units) {
        // As on the node's path, the first audio frame (which adds the
        // track) is not counted.
        const bool first = !u.video && !a;
        const long before = AllocationCount().load();
        if (first) {
            a = new FileWriterStreamAudio;
            a->SetStreamName("Quillon Audio");
            a->SetTimeScale(44100);
            a->InitAudio(44100, 2, 64, AudioFrame::ENC_AAC);
            w.StreamAdd(a);
        }
        FileWriterFrameHeader h{};
        h.size = uint32_t(u.bytes.size());
        h.keyFrame = u.video && u.key;
        h.timestamp = u.video ? int64_t(90000.0 * u.timeMs / 1000.0) : u.samplePosition;
        written = w.WriteFrame(u.video ? v->StreamNumber() : a->StreamNumber(), &h,
                               const_cast<unsigned char *>(u.bytes.data()), int(h.size)) &&
                  written;
        if (!first)
            allocs += AllocationCount().load() - before;
    }
    w.Stop();
    v->SetAvcc(reinterpret_cast<const char *>(f.avcc.data()), int(f.avcc.size()));
    w.Close();
    seconds = CpuSeconds() - cpu0;
    return written;
}

// The bytes of media the fixture holds: a recording of it is no smaller.
int64_t MediaBytes(const Fixture &f)
{
    int64_t bytes = 0;
    for (const MediaUnit &u : f.units)
        bytes += int64_t(u.bytes.size());
    return bytes;
}

// The one recording the node made in folder, at least minBytes long.
bool OneRecording(const QString &folder, int64_t minBytes)
{
    QStringList found;
    QDirIterator it(folder, {QStringLiteral("*.mp4")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found.size() == 1 && QFileInfo(found.first()).size() >= minBytes;
}

double RecordThroughNode(Fixture &f, std::vector<Packet *> &packets, long &allocs)
{
    QuietRoot root;
    SourceNode source;
    RTMPFileWriterCommander node(nullptr, "RTMPFileWriterCommander");
    CountingSink sink;
    source.ConnectTo(node, 0, 0);
    source.ConnectTo(node, 1, 1);
    node.ConnectTo(sink, 0, 0);
    node.ConnectTo(sink, 1, 1);
    SetProfileLevelTypeCmd level(settings::SETTINGS_LEVEL_HIGH);
    node.execCommand(&level);
    InitRTMPWriterCmd init(f.avcc.data(), int32_t(f.avcc.size()), settings::SETTINGS_LEVEL_HIGH);
    node.execCommand(&init);

    const double cpu0 = CpuSeconds();
    source.SendPacket(new CommandPacket(CMD_START), 0);
    // The first packet of each kind is let through untimed by the counter:
    // it creates the audio track.
    bool audioSeen = false;
    long counted = 0;
    for (Packet *p : packets) {
        const bool video = p->GetType() == Packet::PAK_VIDEO;
        const long before = AllocationCount().load();
        source.SendPacket(p, video ? 0 : 1);
        if (video || audioSeen)
            counted += AllocationCount().load() - before;
        audioSeen = audioSeen || !video;
    }
    allocs += counted;
    source.SendPacket(new CommandPacket(CMD_STOP), 0);
    return CpuSeconds() - cpu0;
}

void BM_RecordingNodeVsBareWriter(benchmark::State &state)
{
    Fixture &f = TheFixture();
    if (!f.ok) {
        state.SkipWithError("ffmpeg fixture failed");
        return;
    }
    const int64_t mediaBytes = MediaBytes(f);
    double bare = 0, node = 0;
    long bareAllocs = 0, nodeAllocs = 0, runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Packet *> packets;
        packets.reserve(f.units.size());
        for (const MediaUnit &u : f.units)
            packets.push_back(NewMediaPacket(u, 0));
        // A fresh name each round: the writer refuses a taken one.
        const QString barePath = f.dir.filePath(QStringLiteral("bare-%1.mp4").arg(runs));
        state.ResumeTiming();
        double seconds = 0;
        const bool bareWritten = RecordBare(f, barePath, bareAllocs, seconds);
        bare += seconds;
        node += RecordThroughNode(f, packets, nodeAllocs);
        ++runs;
        state.PauseTiming();
        const bool bareWhole = bareWritten && QFileInfo(barePath).size() >= mediaBytes;
        const bool nodeWhole = OneRecording(f.dir.filePath("rec"), mediaBytes);
        QFile::remove(barePath);
        QDir(f.dir.filePath("rec")).removeRecursively();
        QDir().mkpath(f.dir.filePath("rec"));
        state.ResumeTiming();
        if (!bareWhole || !nodeWhole) {
            state.SkipWithError(!bareWhole ? "the bare writer did not write its file" : "the node did not record");
            break;
        }
    }
    const double n = double(runs) * double(f.units.size());
    state.counters["bare_ms"] = 1000.0 * bare / double(runs);
    state.counters["node_ms"] = 1000.0 * node / double(runs);
    state.counters["ratio"] = bare > 0 ? node / bare : 0;
    state.counters["bare_allocs_per_packet"] = double(bareAllocs) / n;
    state.counters["node_allocs_per_packet"] = double(nodeAllocs) / n;
}
BENCHMARK(BM_RecordingNodeVsBareWriter)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

