// CPU time (the reported time: 10 stream-seconds per iteration) for recording 720p H.264 + AAC to MP4 (every frame
// written, then Stop and Close; a fresh file each round, removed after it), beside `ffmpeg -c copy` remuxing the same
// stream into MP4, in one run. The fixture is made by ffmpeg at start.
// "allocs" counts heap allocations per frame written.
// bench-libs: RTMP quillon_test_support
#include "AllocCounter.h"
#include "CpuTime.h"
#include "RTMP/FileWriterMp4.h"
#include "support/RtmpTestPeers.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

constexpr double kSeconds = 10.0;

struct Fixture {
    QTemporaryDir dir;
    QString flv;
    std::vector<FlvTag> tags;
    std::vector<unsigned char> avcc;
    bool ok = false;

    Fixture()
    {
        flv = dir.filePath("source.flv");
        ok = MakeH264AacFlv(flv, kSeconds, "1280x720");
        EncodedFlv cut = CutEncodedFlv(flv);
        avcc = std::move(cut.record);
        tags = std::move(cut.media);
    }
};

Fixture &TheFixture()
{
    static Fixture f;
    return f;
}

void BM_Mp4WriterRecord(benchmark::State &state)
{
    Fixture &f = TheFixture();
    if (!f.ok) {
        state.SkipWithError("ffmpeg fixture failed");
        return;
    }
    long allocs = 0;
    long frames = 0;
    int round = 0;
    for (auto _ : state) {
        // A fresh name each round: the writer refuses a taken one, and a
        // writer that did not open writes nothing and costs nothing.
        const QString name = f.dir.filePath(QStringLiteral("ours-%1.mp4").arg(round++));
        const double cpu0 = ProcessCpuSeconds();
        FileWriterMp4 w;
        if (!w.Open(name.toStdWString())) {
            state.SkipWithError("the writer did not open its file");
            break;
        }
        auto *v = new FileWriterStreamVideo;
        v->InitVideo(1280, 720);
        w.StreamAdd(v);
        auto *a = new FileWriterStreamAudio;
        a->SetTimeScale(44100);
        a->InitAudio(44100, 2, 64, AudioFrame::ENC_AAC);
        w.StreamAdd(a);
        int64_t audioPos = 0;
        int64_t mediaBytes = 0;
        bool written = true;
        for (FlvTag &t : f.tags) {
            FileWriterFrameHeader h{};
            const bool video = t.type == 9;
            const int skip = video ? 5 : 2;
            h.size = static_cast<uint32_t>(t.body.size() - skip);
            h.keyFrame = video ? (t.body[0] >> 4) == 1 : true;
            h.timestamp = video ? int64_t(t.timestamp) * 90 : audioPos;
            if (!video)
                audioPos += 1024;
            const long before = g_allocCount.load();
            written = w.WriteFrame(video ? 0 : 1, &h, t.body.data() + skip, static_cast<int>(h.size)) && written;
            allocs += g_allocCount.load() - before;
            mediaBytes += h.size;
            ++frames;
        }
        w.Stop();
        v->SetAvcc(reinterpret_cast<const char *>(f.avcc.data()), static_cast<int>(f.avcc.size()));
        w.Close();
        state.SetIterationTime(ProcessCpuSeconds() - cpu0);
        // The file holds at least every frame, or the round measured nothing.
        const qint64 size = QFileInfo(name).size();
        QFile::remove(name);
        if (!written || size < mediaBytes) {
            state.SkipWithError("the writer did not write every frame");
            break;
        }
    }
    state.counters["allocs_per_frame"] = frames ? static_cast<double>(allocs) / static_cast<double>(frames) : 0;
}
BENCHMARK(BM_Mp4WriterRecord)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FfmpegCopyRemux(benchmark::State &state)
{
    Fixture &f = TheFixture();
    if (!f.ok) {
        state.SkipWithError("ffmpeg fixture failed");
        return;
    }
    const QString out = f.dir.filePath("ffmpeg.mp4");
    for (auto _ : state) {
        const double cpu0 = ChildCpuSeconds();
        QProcess p;
        p.start("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", f.flv, "-c", "copy", "-f", "mp4", out});
        const bool finished = p.waitForFinished(120000);
        state.SetIterationTime(ChildCpuSeconds() - cpu0);
        if (!finished || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            state.SkipWithError("ffmpeg did not remux the stream");
            break;
        }
    }
}
BENCHMARK(BM_FfmpegCopyRemux)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

