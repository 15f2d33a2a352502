// Publishing 10 stream-seconds of 720p H.264 + AAC to the loopback fake
// ingest: the RTMP writer node (start with the ladder's first rung, every
// packet, stop) beside `ffmpeg -c copy -f flv` publishing the same stream to
// the same peer, in one run. The reported time is CPU time per iteration
// (the writer's thread; ffmpeg's whole process), so time / 10 is the CPU
// per stream-second (the writer's start and stop are shared by two passes
// of the stream). Each packet is handed on once the writer has sent the one
// before, as a chain handing packets at their frame rate to a network that
// keeps up does: the network queue then holds one packet at a time, in
// every round alike. Heap allocations of the whole program, in three parts:
// - allocs_per_start: the start, once per connection (the session, the
//   sending thread, the message buffers);
// - allocs_first_pass: the first pass of the stream on the connection,
//   where the queue's items and the messages grow to the largest frame and
//   the sequence headers go out;
// - allocs_per_packet: per packet of the second pass, on both the
//   packets' thread and the sending thread (goal: none).
// The label says whether that goal was met. A round in which a packet was
// not sent (a stream lost, a packet dropped or not handled) fails.
//
//
// BM_RtmpWriterLagMemory: the bytes the writer's network queue keeps (its
// items' buffers, queued or spare): in steady state (each packet handed
// once the one before was sent), once a lag that filled the queue to its
// limit of 300 pictures (with their sound) has drained, and after 20
// further stream-seconds in steady state. The lag: the ingest stops reading
// while pictures are handed until the queue passes its limit and is cut
// (the sockets' buffers take the first of them).
//
// The writer dials the fixed port 1935, so the program enters a private
// network namespace of its own first (root, or CAP_SYS_ADMIN, needed).
// bench-libs: RTMP quillon_test_support
#include "BenchMain.h"
#include "CountAllocations.h"
#include "CountingSink.h"
#include "CpuTime.h"
#include "Control/Packet.h"
#include "Control/commands/ChainCommands.h"
#include "RTMP/RTMPWriterCommander.h"
#include "support/EncodedStreamSupport.h"
#include "support/RtmpTestPeers.h"
#include "web/APIModule.h"
#include "QuillonTestPaths.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <sched.h>

namespace {

constexpr double kSeconds = 10.0;
constexpr int kSendWaitMs = 5000; // for one packet to be sent
bool g_privateNet = false;

struct Fixture {
    QTemporaryDir dir;
    QString flv;
    EncodedFlv input;
    std::unique_ptr<TestPeerProcess> ingest;
    bool ok = false;

    Fixture()
    {
        flv = dir.filePath("source.flv");
        if (!g_privateNet || !MakeH264AacFlv(flv, kSeconds, "1280x720"))
            return;
        input = CutEncodedFlv(flv);
        ingest = StartPythonPeer(QuillonTestSourceDir(), QStringLiteral("rtmp_ingest.py"),
                                 {"{portfile}", "listen=127.0.0.1:1935", "login=pw"});
        // The service's broadcast, named to the writer without a web service.
        const QJsonObject quality{{"name", "Normal"},
                                  {"primary_point", "rtmp://u:pw@127.0.0.1/live/bench-stream"},
                                  {"backup_point", "rtmp://u:pw@127.0.0.1/live/bench-stream"}};
        const WebBroadcast broadcast(QJsonObject{
            {"transport", QJsonObject{{"type", "rtmp"}, {"qualities", QJsonArray{quality}}}}});
        APIModule::getInstance()->SetCurrentBroadcast(&broadcast);
        ok = ingest->port() != 0 && !input.media.empty();
    }
};

Fixture &TheFixture()
{
    static Fixture f;
    return f;
}

// The writer of the normal level wired to sink on both pins, with the
// stream's decoder record, ready for its start.
void Prepare(RTMPWriterCommander &writer, CountingSink &sink, const EncodedFlv &input)
{
    writer.ConnectTo(sink, 0, 0);
    writer.ConnectTo(sink, 1, 1);
    SetProfileLevelTypeCmd level(1);
    RtmpWriterUseAkamaiCmd use(true);
    writer.execCommand(&level);
    writer.execCommand(&use);
    InitRTMPWriterCmd record(input.record.data(), int32_t(input.record.size()));
    writer.execCommand(&record);
}

void BM_RtmpWriterPublish(benchmark::State &state)
{
    Fixture &f = TheFixture();
    if (!f.ok) {
        state.SkipWithError(g_privateNet ? "fixture failed" : "no private network namespace");
        return;
    }
    CountingSink sink;
    long startAllocs = 0, firstPassAllocs = 0, allocs = 0, measured = 0, runs = 0;
    for (auto _ : state) {
        RTMPWriterCommander writer(nullptr, "RTMPWriterCommander");
        Prepare(writer, sink, f.input);

        const long beforeStart = AllocationCount().load();
        double cpu = ThreadCpuSeconds();
        writer.ReceiveCommandPacketTarget(new CommandPacket(2), 0);
        cpu = ThreadCpuSeconds() - cpu;
        startAllocs += AllocationCount().load() - beforeStart;
        if (!writer.isConnected()) {
            state.SkipWithError("the writer did not connect");
            return;
        }
        // The stream twice on one connection (the second time 10 s later),
        // its packets made before the pass so that only the writer's
        // allocations are counted.
        std::vector<Packet *> packets;
        packets.reserve(f.input.media.size());
        for (int pass = 0; pass < 2; ++pass) {
            for (const FlvTag &t : f.input.media)
                packets.push_back(NewEncodedFromTag(t.type, t.body, t.timestamp, pass * kSeconds * 1000));
            const long before = AllocationCount().load();
            for (size_t i = 0; i < packets.size(); ++i) {
                const double c0 = ThreadCpuSeconds();
                writer.ReceivePacket(packets[i], f.input.media[i].type == 9 ? 0 : 1);
                cpu += ThreadCpuSeconds() - c0;
                if (!writer.WaitUntilSent(kSendWaitMs)) {
                    // The writer holds the rest's copies; the packets are ours.
                    for (size_t j = i + 1; j < packets.size(); ++j)
                        delete packets[j];
                    state.SkipWithError("a packet was not sent in time");
                    return;
                }
            }
            (pass == 0 ? firstPassAllocs : allocs) += AllocationCount().load() - before;
            if (pass == 1)
                measured += long(packets.size());
            packets.clear();
        }
        const bool sent = writer.isConnected() && !writer.isLost() && writer.droppedForNetwork() == 0;
        const double c1 = ThreadCpuSeconds();
        writer.ReceiveCommandPacketTarget(new CommandPacket(3), 0);
        cpu += ThreadCpuSeconds() - c1;
        if (!sent) {
            state.SkipWithError("the stream was lost or packets were dropped");
            return;
        }
        state.SetIterationTime(cpu / 2); // per 10 stream-seconds
        ++runs;
    }
    if (runs == 0 || measured == 0)
        return;
    const double perPacket = double(allocs) / double(measured);
    state.counters["allocs_per_start"] = double(startAllocs) / double(runs);
    state.counters["allocs_first_pass"] = double(firstPassAllocs) / double(runs);
    state.counters["allocs_per_packet"] = perPacket;
    state.SetLabel(perPacket == 0 ? "goal met" : "MISSED");
}
BENCHMARK(BM_RtmpWriterPublish)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// Hands the stream's packets from its start, over and over, until pictures
// pictures went (their sound with them), stamped on from offsetMs; wait:
// each once the one before was sent; untilCut: no more once the queue was
// cut. False when a packet was not sent in time.
bool HandPictures(RTMPWriterCommander &writer, const EncodedFlv &input, int pictures, double offsetMs, bool wait,
                  bool untilCut = false)
{
    auto more = [&](int handed) { return handed < pictures && !(untilCut && writer.droppedForNetwork() > 0); };
    for (int handed = 0, round = 0; more(handed); ++round) {
        for (size_t i = 0; i < input.media.size() && more(handed); ++i) {
            const FlvTag &t = input.media[i];
            writer.ReceivePacket(NewEncodedFromTag(t.type, t.body, t.timestamp, offsetMs + round * kSeconds * 1000),
                                 t.type == 9 ? 0 : 1);
            handed += t.type == 9;
            if (wait && !writer.WaitUntilSent(kSendWaitMs))
                return false;
        }
    }
    return true;
}

void BM_RtmpWriterLagMemory(benchmark::State &state)
{
    Fixture &f = TheFixture();
    if (!f.ok) {
        state.SkipWithError(g_privateNet ? "fixture failed" : "no private network namespace");
        return;
    }
    const QString stall = f.ingest->dir() + QStringLiteral("/stall");
    int pictures = 0;
    for (const FlvTag &t : f.input.media)
        pictures += t.type == 9;
    // Pictures handed, at most, for the queue to reach its limit: more
    // than the sockets' buffers can take (tcp_rmem's and tcp_wmem's most).
    constexpr int kLagMost = 20000;
    double steady = 0, drained = 0, after = 0;
    CountingSink sink;
    for (auto _ : state) {
        RTMPWriterCommander writer(nullptr, "RTMPWriterCommander");
        Prepare(writer, sink, f.input);
        writer.ReceiveCommandPacketTarget(new CommandPacket(2), 0);
        if (!writer.isConnected()) {
            state.SkipWithError("the writer did not connect");
            return;
        }
        bool sent = HandPictures(writer, f.input, pictures, 0, true);
        steady = double(writer.queueBytes());
        QFile(stall).open(QIODevice::WriteOnly);
        sent = sent && HandPictures(writer, f.input, kLagMost, kSeconds * 1000, false, true);
        QFile::remove(stall);
        const int cut = writer.droppedForNetwork();
        sent = sent && cut > 0 && writer.WaitUntilSent(60000);
        drained = double(writer.queueBytes());
        const double afterLag = kSeconds * 1000 * (kLagMost / pictures + 2);
        sent = sent && HandPictures(writer, f.input, 2 * pictures, afterLag, true);
        after = double(writer.queueBytes());
        sent = sent && writer.isConnected() && !writer.isLost() && writer.droppedForNetwork() == cut;
        writer.ReceiveCommandPacketTarget(new CommandPacket(3), 0);
        if (!sent) {
            state.SkipWithError("the queue never reached its limit, a packet was not sent, or the stream was lost");
            return;
        }
    }
    state.counters["bytes_kept_steady"] = steady;
    state.counters["bytes_kept_lag_drained"] = drained;
    state.counters["bytes_kept_20s_later"] = after;
}
BENCHMARK(BM_RtmpWriterLagMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FfmpegCopyPublish(benchmark::State &state)
{
    Fixture &f = TheFixture();
    if (!f.ok) {
        state.SkipWithError(g_privateNet ? "fixture failed" : "no private network namespace");
        return;
    }
    for (auto _ : state) {
        const double cpu0 = ChildCpuSeconds();
        QProcess p;
        p.start("ffmpeg", {"-nostdin", "-v", "error", "-i", f.flv, "-c", "copy", "-f", "flv",
                           "rtmp://127.0.0.1:1935/live/ffmpeg-stream"});
        const bool finished = p.waitForFinished(120000);
        state.SetIterationTime(ChildCpuSeconds() - cpu0);
        // An ffmpeg that could not publish spent nearly nothing.
        if (!finished || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            state.SkipWithError("ffmpeg did not publish the stream");
            break;
        }
    }
}
BENCHMARK(BM_FfmpegCopyPublish)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// A network namespace with only loopback, made before any thread starts so
// that every thread and child of the program lives in it.
bool EnterPrivateNetwork()
{
    if (unshare(CLONE_NEWNET) != 0)
        return false;
    return std::system("ip link set lo up") == 0;
}

const BenchProgramSetUp kNetworkThenApplication([](int &argc, char **argv) -> std::shared_ptr<void> {
    g_privateNet = EnterPrivateNetwork();
    return std::make_shared<QCoreApplication>(argc, argv);
});

} // namespace

