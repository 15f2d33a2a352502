// The recording node against the bare MP4 writer, in one run: each iteration
// records the same 30 s of 720p H.264 + AAC (made by ffmpeg at start) once
// by calling the writer directly and once by sending the packets through
// RTMPFileWriterCommander (whole-file mode) to a counting sink, each to a
// fresh file that must hold every frame. Counters: bare_ms and node_ms (CPU
// time of the recording), ratio = node / bare (goal: 1.1 or less), and the
// heap allocations on each path once the file is open, in two parts:
// - *_allocs_per_file: while the file's first second is written, where
//   each track is set up once per file (the sound track added, each
//   track's description and frame tables made, the picture track's
//   decoder record taken);
// - *_allocs_per_packet: per packet after that second (goal for the node:
//   none, as for the writer).
// The label says whether the node met its goals.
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
constexpr double kSetUpMs = 1000.0; // the file's first second

// Allocations counted on one path, over all rounds.
struct Allocations {
    long setUp = 0;       // in the file's first second
    long warm = 0;        // after it
    long warmPackets = 0; // the packets after it
};

// Whether u lies past the file's first second.
bool Warm(const MediaUnit &u)
{
    return (u.video ? u.timeMs : 1000.0 * double(u.samplePosition) / 44100.0) >= kSetUpMs;
}

void Count(Allocations &allocs, const MediaUnit &u, long made)
{
    if (Warm(u)) {
        allocs.warm += made;
        ++allocs.warmPackets;
    } else {
        allocs.setUp += made;
    }
}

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
bool RecordBare(Fixture &f, const QString &path, Allocations &allocs, double &seconds)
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
        const long before = AllocationCount().load();
        // As the node does: the first audio frame adds the track, and the
        // first picture gives its track the decoder record.
        if (!u.video && !a) {
            a = new FileWriterStreamAudio;
            a->SetStreamName("Quillon Audio");
            a->SetTimeScale(44100);
            a->InitAudio(44100, 2, 64, AudioFrame::ENC_AAC);
            w.StreamAdd(a);
        }
        if (u.video && !v->Described())
            v->SetAvcc(reinterpret_cast<const char *>(f.avcc.data()), int(f.avcc.size()));
        FileWriterFrameHeader h{};
        h.size = uint32_t(u.bytes.size());
        h.keyFrame = u.video && u.key;
        h.timestamp = u.video ? int64_t(90000.0 * u.timeMs / 1000.0) : u.samplePosition;
        written = w.WriteFrame(u.video ? v->StreamNumber() : a->StreamNumber(), &h,
                               const_cast<unsigned char *>(u.bytes.data()), int(h.size)) &&
                  written;
        Count(allocs, u, AllocationCount().load() - before);
    }
    w.Stop();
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

double RecordThroughNode(Fixture &f, std::vector<Packet *> &packets, Allocations &allocs)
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
    for (size_t i = 0; i < packets.size(); ++i) {
        const long before = AllocationCount().load();
        source.SendPacket(packets[i], f.units[i].video ? 0 : 1);
        Count(allocs, f.units[i], AllocationCount().load() - before);
    }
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
    Allocations bareAllocs, nodeAllocs;
    long runs = 0;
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
    if (runs == 0 || nodeAllocs.warmPackets == 0)
        return;
    const double ratio = bare > 0 ? node / bare : 0;
    const double nodePerPacket = double(nodeAllocs.warm) / double(nodeAllocs.warmPackets);
    const double barePerPacket = double(bareAllocs.warm) / double(bareAllocs.warmPackets);
    state.counters["bare_ms"] = 1000.0 * bare / double(runs);
    state.counters["node_ms"] = 1000.0 * node / double(runs);
    state.counters["ratio"] = ratio;
    state.counters["bare_allocs_per_file"] = double(bareAllocs.setUp) / double(runs);
    state.counters["node_allocs_per_file"] = double(nodeAllocs.setUp) / double(runs);
    state.counters["bare_allocs_per_packet"] = barePerPacket;
    state.counters["node_allocs_per_packet"] = nodePerPacket;
    state.SetLabel(ratio <= 1.1 && nodePerPacket == 0 && nodeAllocs.setUp <= bareAllocs.setUp ? "goals met" : "MISSED");
}
BENCHMARK(BM_RecordingNodeVsBareWriter)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

