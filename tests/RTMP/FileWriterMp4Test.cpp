#include "RTMP/FileWriterMp4.h"
#include "RTMP/UnfinishedRecordings.h"

#include "support/FullDisk.h"
#include "support/LogCapture.h"
#include "support/RecordingMedia.h"
#include "support/RtmpTestPeers.h"
#include "QuillonTestPaths.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <limits>
#include <map>

namespace {

const QString kSource = QuillonTestSourceDir();

QTemporaryDir &Scratch()
{
    static QTemporaryDir dir;
    return dir;
}

std::wstring W(const QString &s)
{
    return s.toStdWString();
}

// The boxes of a file as the independent walker sees them.
struct Walk {
    std::vector<QJsonObject> boxes;
    qint64 trailing = -1;

    explicit Walk(const QString &path)
    {
        const QString out = RunForOutput("python3", {kSource + "/tests/support/mp4_walk.py", path});
        const QJsonObject root = QJsonDocument::fromJson(out.toUtf8()).object();
        for (const QJsonValue &v : root["boxes"].toArray())
            boxes.push_back(v.toObject());
        trailing = root["trailing"].toInteger(-1);
    }
    QStringList paths() const
    {
        QStringList p;
        for (const QJsonObject &b : boxes)
            p << b["path"].toString();
        return p;
    }
    // The n-th box with that path.
    QJsonObject box(const QString &path, int n = 0) const
    {
        for (const QJsonObject &b : boxes)
            if (b["path"].toString() == path && n-- == 0)
                return b;
        return {};
    }
    std::vector<qint64> ints(const QString &path, const char *field, int n = 0) const
    {
        std::vector<qint64> out;
        for (const QJsonValue &v : box(path, n)[field].toArray())
            out.push_back(v.toInteger());
        return out;
    }
    std::vector<std::pair<qint64, qint64>> stts(int track) const
    {
        std::vector<std::pair<qint64, qint64>> out;
        for (const QJsonValue &v : box("moov/trak/mdia/minf/stbl/stts", track)["entries"].toArray())
            out.emplace_back(v.toArray()[0].toInteger(), v.toArray()[1].toInteger());
        return out;
    }
};

// A writer with a video track (and optionally an audio one) on a file in
// the scratch folder; frames of one byte.
struct Rig {
    QString path;
    std::unique_ptr<FileWriterMp4> w = std::make_unique<FileWriterMp4>();
    int video = -1, audio = -1;

    // name: in the scratch folder unless it is a whole path.
    explicit Rig(const QString &name, bool withAudio = false, int sampleRate = 44100)
        : path(QDir::isAbsolutePath(name) ? name : Scratch().filePath(name))
    {
        w->SetEncoderName(L"Quillon test");
        EXPECT_TRUE(w->Open(W(path)));
        auto *v = new FileWriterStreamVideo;
        v->SetStreamName("Quillon Video");
        v->InitVideo(320, 240);
        w->StreamAdd(v);
        video = v->StreamNumber();
        if (withAudio) {
            auto *a = new FileWriterStreamAudio;
            a->SetStreamName("Quillon Audio");
            a->SetTimeScale(sampleRate);
            a->InitAudio(sampleRate, 2, 128, AudioFrame::ENC_AAC);
            w->StreamAdd(a);
            audio = a->StreamNumber();
        }
    }
    bool Frame(int track, int64_t ts, bool key = false, int size = 1)
    {
        FileWriterFrameHeader h{};
        h.size = static_cast<uint32_t>(size);
        h.keyFrame = key;
        h.timestamp = ts;
        std::vector<unsigned char> data(static_cast<size_t>(size), 0xAB);
        return w->WriteFrame(track, &h, data.data(), size);
    }
    void Finish()
    {
        w->Stop();
        w->Close();
    }
};

std::vector<long long> Durations(FileWriterStream *s)
{
    std::vector<long long> d(static_cast<size_t>(s->GetFrameDurationCount()));
    s->GetFrameDurationBuffer(0, static_cast<long long>(d.size()), d.data());
    return d;
}

QByteArray Bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList TableFiles()
{
    return QDir(Scratch().path()).entryList({"*.hdr_tmp"}, QDir::Files);
}

}  // namespace

TEST(FileWriterBaseTest, FramesAreHeldBackUntilTheNextGivesTheirDuration)
{
    TestLogCapture log;
    Rig r("holdback.mp4", true);
    for (int64_t ts : {45000, 48000, 51000})
        r.Frame(r.video, ts, ts == 45000);
    r.Frame(r.audio, 0);
    r.Frame(r.audio, 0);  // same timestamp: logged, one tick
    FileWriterStream *v = r.w->GetStream(r.video);
    FileWriterStream *a = r.w->GetStream(r.audio);
    EXPECT_EQ(r.w->StreamTimeScale(7), 1);
    EXPECT_EQ(r.w->StreamTimeScale(r.audio), 44100);
    r.w->Stop();
    EXPECT_EQ(Durations(v), (std::vector<long long>{48000, 3000, 3000}));
    EXPECT_EQ(v->Duration(), 54000);
    EXPECT_EQ(v->DurationMin(), 3000);
    EXPECT_EQ(v->DurationMax(), 48000);
    EXPECT_EQ(Durations(a), (std::vector<long long>{1, 1}));
    EXPECT_TRUE(log.contains("FileWriterStream::WriteHeader: *** Frame Duration is negative 0"));
    EXPECT_EQ(r.w->ShortestVideoDuration(), 54000);
    EXPECT_EQ(r.w->ShortestAudioDuration(), int64_t(2.0 / 44100 * 90000));
    EXPECT_EQ(r.w->ShortestDuration(), r.w->ShortestAudioDuration());
    r.w->Close();
}

TEST(FileWriterBaseTest, StopFiguresAndSingleFrames)
{
    Rig r("single.mp4");
    r.Frame(r.video, 12345, true);
    r.w->Stop();
    FileWriterStream *v = r.w->GetStream(r.video);
    EXPECT_EQ(v->FrameCount(), 1);
    EXPECT_EQ(v->Duration(), 0);
    EXPECT_EQ(r.w->ShortestAudioDuration(), -90000);  // no audio track
    EXPECT_EQ(r.w->ShortestVideoDuration(), 0);
    r.w->Close();
    EXPECT_EQ(Walk(r.path).stts(0), (std::vector<std::pair<qint64, qint64>>{{1, 0}}));
}

// What a kill at any moment leaves on the disk: every frame written has all
// its records, the newest a period long (or as long as the one before,
// without a period) until the next frame or the end says how long it is.
TEST(FileWriterBaseTest, EveryFrameIsInTheTablesAsItComes)
{
    auto table = [](const QString &name) {
        const QByteArray bytes = Bytes(name);
        std::vector<long long> records(size_t(bytes.size()) / 8);
        std::memcpy(records.data(), bytes.constData(), records.size() * 8);
        return records;
    };
    struct Case {
        const char *name;
        int64_t period;
        int64_t end;  // the track's end, -1 for none
        std::vector<std::vector<long long>> afterEach;  // the duration table after each frame
        std::vector<long long> afterStop;
    } cases[] = {
        {"with a period", 3600, -1, {{3600}, {3000, 3600}, {3000, 4000, 3600}}, {3000, 4000, 3600}},
        {"with a period and an end", 3600, 9000, {{3600}, {3000, 3600}, {3000, 4000, 3600}}, {3000, 4000, 2000}},
        {"without a period", 0, -1, {{0}, {3000, 3000}, {3000, 4000, 4000}}, {3000, 4000, 4000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(QStringLiteral("ascomes-%1-%2.mp4").arg(c.period).arg(c.end));
        FileWriterStream *v = r.w->GetStream(r.video);
        v->SetPeriod(c.period);
        const QString base = r.path + "_0_Video_";
        const int64_t stamps[] = {0, 3000, 7000};
        for (size_t i = 0; i < 3; ++i) {
            ASSERT_TRUE(r.Frame(r.video, stamps[i], i == 0, 10));
            EXPECT_EQ(table(base + "frameduration.hdr_tmp"), c.afterEach[i]) << i;
            EXPECT_EQ(QFileInfo(base + "framesize.hdr_tmp").size(), qint64(i + 1) * 4);
            EXPECT_EQ(QFileInfo(base + "framepos.hdr_tmp").size(), qint64(i + 1) * 8);
            EXPECT_EQ(QFileInfo(base + "keyframe.hdr_tmp").size(), 4);
            EXPECT_EQ(v->FrameCount(), qint64(i)) << "counted once its duration is known";
        }
        v->SetEnd(c.end);
        r.w->Stop();
        EXPECT_EQ(table(base + "frameduration.hdr_tmp"), c.afterStop);
        EXPECT_EQ(Durations(v), c.afterStop);
        EXPECT_EQ(v->FrameCount(), 3);
        r.w->Close();
    }
}

// Regression: a track with time scale 0 (an audio rate of 0) was taken, and
// its durations became NaN converted to integers. It is refused now; the
// file is written with the other tracks.
TEST(FileWriterBaseTest, ATrackWithoutTimeScaleIsRefused)
{
    for (int scale : {0, -44100}) {
        SCOPED_TRACE(scale);
        Rig r(QStringLiteral("noscale%1.mp4").arg(-scale));  // a name in use is never reopened
        auto audio = std::make_unique<FileWriterStreamAudio>();
        audio->SetStreamName("Quillon Audio");
        audio->SetTimeScale(scale);
        audio->InitAudio(0, 2, 128, AudioFrame::ENC_AAC);
        EXPECT_FALSE(r.w->StreamAdd(audio.get()));
        EXPECT_EQ(r.w->StreamCount(), 1);
        r.Frame(r.video, 0, true);
        r.Frame(r.video, 3000);
        r.w->Stop();
        EXPECT_EQ(r.w->ShortestAudioDuration(), -90000);  // no audio track
        EXPECT_EQ(r.w->ShortestDuration(), r.w->ShortestVideoDuration());
        r.w->Close();
        EXPECT_EQ(Walk(r.path).paths().count("moov/trak"), 1);
    }
}

TEST(FileWriterBaseTest, TableFilesLiveBesideTheRecordingUntilClose)
{
    const QString path = Scratch().filePath("tables.mp4");
    {
        FileWriterMp4 w;
        auto *v = new FileWriterStreamVideo;
        w.StreamAdd(v);  // before Open: named under the final path
        ASSERT_TRUE(w.Open(W(path)));
        FileWriterFrameHeader h{};
        for (int i = 0; i < 40; ++i) {
            h = {};
            h.size = 1;
            h.keyFrame = i % 30 == 0;
            h.timestamp = i * 3600;
            unsigned char b = 1;
            ASSERT_TRUE(w.WriteFrame(0, &h, &b, 1));
        }
        EXPECT_FALSE(w.WriteFrame(5, &h, &h, 1));
        EXPECT_EQ(TableFiles().size(), 6);  // four tables, the track's description, the index room
        // The room kept for the index of 40 frames and more.
        EXPECT_GE(w.IndexRoom(), FileWriterBase::kIndexRoomBase + 40 * FileWriterBase::kIndexBytesPerFrame);
        EXPECT_EQ(QFileInfo(path + "_indexroom.hdr_tmp").size(), w.IndexRoom());
        EXPECT_TRUE(QFile::exists(path + "_0_Video_frameduration.hdr_tmp"));
        EXPECT_TRUE(QFile::exists(path + "_0_Video_keyframe.hdr_tmp"));
        EXPECT_TRUE(QFile::exists(path + "_0_Video_framesize.hdr_tmp"));
        EXPECT_TRUE(QFile::exists(path + "_0_Video_framepos.hdr_tmp"));
        EXPECT_TRUE(QFile::exists(path + "_0_Video_track.hdr_tmp"));
        w.Stop();
        unsigned keys[4] = {};
        EXPECT_EQ(v->GetKeyFrameIndex(0, 4, keys), 2);
        EXPECT_EQ(keys[0], 0u);
        EXPECT_EQ(keys[1], 30u);
        w.Close();
        EXPECT_TRUE(TableFiles().isEmpty());
    }
    {
        // A writer destroyed without Close leaves no table behind either.
        Rig r("unclosed.mp4");
        r.Frame(r.video, 0, true);
        r.Frame(r.video, 3600);
        EXPECT_FALSE(TableFiles().isEmpty());
        r.w.reset();
        EXPECT_TRUE(TableFiles().isEmpty());
    }
}

TEST(FileWriterBaseTest, OpenFailures)
{
    TestLogCapture log;
    FileWriterMp4 w;
    EXPECT_FALSE(w.Open(L""));
    EXPECT_FALSE(w.Open(W(Scratch().filePath("no/such/folder/x.mp4"))));
    EXPECT_TRUE(log.contains("FileWriterBase::Open: Error. Can't open file for writing"));
    EXPECT_FALSE(w.IsOpen());
}

// Every outcome of the constant-rate detection, from synthetic timestamps.
TEST(FileWriterMp4Test, ConstantFrameRateDetection)
{
    struct Case {
        const char *name;
        std::vector<int> durations;  // repeated pattern
        int frames;
        std::vector<std::pair<qint64, qint64>> stts;  // expected; empty: per-frame
        qint64 mdhdScale, mdhdDuration, tkhdDuration;
        const char *log;
    } cases[] = {
        {"PAL 25", {3600}, 250, {{250, 1000}}, 25000, 250000, 900000, "Detected standard frame rate: 25000/1000 'PAL  25.00'"},
        {"NTSC 29.97 with jitter", {3002, 3004, 3003}, 300, {{300, 1001}}, 30000, 300300, 900900,
         "Detected standard frame rate: 30000/1001 'NTSC 29.97'"},
        {"23.976 custom", {3753, 3754, 3754, 3754}, 720, {{720, 3754}}, 90000, 720 * 3754, 720 * 3754,
         "Detected custom frame rate: 23.98 fps 90000/3754"},
        {"23.976 too long", {3753, 3754, 3754, 3754}, 800, {}, 90000, -1, -1,
         "ConstantFrameRate fail: Bad total duration difference"},
        // The last frame repeats its predecessor's 2970: the average rounds to 3000.
        {"30 with 34/33/33 ms", {3060, 2970, 2970}, 91, {}, 90000, -1, -1,
         "ConstantFrameRate fail: Bad frame duration min(2970) max(3060) min_diff(30.00) max_diff(60.00)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        Rig r(QStringLiteral("rate%1.mp4").arg(&c - cases));
        int64_t ts = 0;
        std::vector<long long> recorded;
        for (int i = 0; i < c.frames; ++i) {
            r.Frame(r.video, ts, i == 0);
            const int d = c.durations[static_cast<size_t>(i) % c.durations.size()];
            if (i + 1 < c.frames)
                recorded.push_back(d);
            ts += d;
        }
        recorded.push_back(recorded.back());  // the last repeats its predecessor
        r.Finish();
        const Walk walk(r.path);
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.log))) << log.messages().join('\n').toStdString();
        const QJsonObject mdhd = walk.box("moov/trak/mdia/mdhd");
        const QJsonObject tkhd = walk.box("moov/trak/tkhd");
        if (!c.stts.empty()) {
            EXPECT_EQ(walk.stts(0), c.stts);
            EXPECT_EQ(mdhd["timescale"].toInteger(), c.mdhdScale);
            EXPECT_EQ(mdhd["duration"].toInteger(), c.mdhdDuration);
            EXPECT_EQ(tkhd["duration"].toInteger(), c.tkhdDuration);
            EXPECT_EQ(walk.box("moov/mvhd")["duration"].toInteger(), c.tkhdDuration);
        } else {
            qint64 n = 0;
            for (const auto &e : walk.stts(0)) {
                for (qint64 k = 0; k < e.first; ++k)
                    ASSERT_EQ(e.second, recorded[static_cast<size_t>(n + k)]);
                n += e.first;
            }
            EXPECT_EQ(n, c.frames);
            EXPECT_EQ(mdhd["timescale"].toInteger(), 90000);
        }
    }
}

// The audio that runs past the movie's end gets 10-tick samples.
TEST(FileWriterMp4Test, AudioIsFittedToTheMovieEnd)
{
    TestLogCapture log;
    Rig r("audiofit.mp4", true);
    for (int i = 0; i < 250; ++i)
        r.Frame(r.video, int64_t(i) * 3600, i % 25 == 0);
    for (int i = 0; i < 453; ++i)
        r.Frame(r.audio, int64_t(i) * 1024);
    r.Finish();
    const Walk walk(r.path);
    EXPECT_EQ(walk.stts(1), (std::vector<std::pair<qint64, qint64>>{{430, 1024}, {22, 10}, {1, 1024}}));
    EXPECT_TRUE(log.contains("Mp4: new audio duration (441564) instead of (463872)"));
    EXPECT_EQ(walk.box("moov/trak/tkhd", 1)["duration"].toInteger(), 901151);
    EXPECT_EQ(walk.box("moov/trak/mdia/mdhd", 1)["duration"].toInteger(), 441564);
    EXPECT_EQ(walk.box("moov/mvhd")["next_track_id"].toInteger(), 3);
    EXPECT_EQ(walk.box("moov/trak/tkhd", 0)["track_id"].toInteger(), 1);
    EXPECT_EQ(walk.box("moov/trak/tkhd", 1)["track_id"].toInteger(), 2);
    EXPECT_EQ(walk.ints("moov/trak/mdia/minf/stbl/stss", "entries"), (std::vector<qint64>{1, 26, 51, 76, 101, 126, 151, 176, 201, 226}));
}

// A run of equal durations is split where a new block of 65536 starts.
TEST(FileWriterMp4Test, RunLengthEntriesRestartAtEachBlock)
{
    Rig r("blocks.mp4");
    int64_t ts = 0;
    for (int i = 0; i < 100000; ++i) {
        r.Frame(r.video, ts, i == 0);
        ts += i == 49999 ? 6000 : 3000;
    }
    r.Finish();
    EXPECT_EQ(Walk(r.path).stts(0),
              (std::vector<std::pair<qint64, qint64>>{{49999, 3000}, {1, 6000}, {15536, 3000}, {34464, 3000}}));
}

TEST(FileWriterMp4Test, AudioSpecificConfigFollowsRateAndChannels)
{
    EXPECT_EQ(FileWriterMp4::AudioSpecificConfig(44100, 2), 0x1210);
    EXPECT_EQ(FileWriterMp4::AudioSpecificConfig(48000, 2), 0x1190);
    EXPECT_EQ(FileWriterMp4::AudioSpecificConfig(22050, 1), 0x1388);
}

TEST(FileWriterMp4Test, MissingDecoderRecordGivesAnEmptyAvcC)
{
    TestLogCapture log;
    Rig r("noavcc.mp4");
    r.Frame(r.video, 0, true);
    r.Finish();
    EXPECT_EQ(Walk(r.path).box("moov/trak/mdia/minf/stbl/stsd/avc1/avcC")["size"].toInteger(), 8);
    EXPECT_TRUE(log.contains("Mp4: avcc 0 []"));
}

namespace {

bool SparseFilesWork()
{
    const QString p = Scratch().filePath("sparse.probe");
    FILE *f = std::fopen(p.toUtf8().constData(), "wb");
    if (!f)
        return false;
    const bool seeked = fseeko(f, 5LL << 30, SEEK_SET) == 0 && std::fputc(1, f) != EOF;
    std::fclose(f);
    struct stat st {};
    const bool sparse = seeked && ::stat(p.toUtf8().constData(), &st) == 0 && st.st_blocks * 512 < (1LL << 20);
    QFile::remove(p);
    return sparse;
}

}  // namespace

// mdat keeps its 32-bit size up to 0x80000000 bytes; one byte more switches
// it to the 64-bit form in place, through the free box.
TEST(FileWriterMp4Test, MdatSwitchesToSixtyFourBitsAtItsThreshold)
{
    if (!SparseFilesWork())
        GTEST_SKIP() << "files here cannot be sparse";
    for (int extra : {0, 1}) {
        SCOPED_TRACE(extra);
        TestLogCapture log;
        Rig r(QStringLiteral("mdat%1.mp4").arg(extra));
        r.Frame(r.video, 0, true);
        r.w->FileSeek(48 + FileWriterMp4::kMdat32Limit - 1 + extra);
        r.Frame(r.video, 3600, false);
        r.Finish();
        const Walk walk(r.path);
        const QJsonObject mdat = walk.box("mdat");
        if (extra == 0) {
            EXPECT_EQ(walk.box("free")["size"].toInteger(), 16);
            EXPECT_EQ(mdat["offset"].toInteger(), 48);
            EXPECT_EQ(mdat["header"].toInteger(), 8);
            EXPECT_EQ(mdat["size"].toInteger(), FileWriterMp4::kMdat32Limit);
            EXPECT_FALSE(log.contains("64bit"));
        } else {
            EXPECT_EQ(walk.box("free")["size"].toInteger(), 8);
            EXPECT_EQ(mdat["offset"].toInteger(), 40);
            EXPECT_EQ(mdat["header"].toInteger(), 16);
            EXPECT_EQ(mdat["size"].toInteger(), FileWriterMp4::kMdat32Limit + 1 + 8);
            EXPECT_TRUE(log.contains("FileWriterMp4: Write 64bit 'mdat' atom, some players don't support it"));
        }
        EXPECT_EQ(walk.ints("moov/trak/mdia/minf/stbl/stco", "offsets"),
                  (std::vector<qint64>{56, 48 + FileWriterMp4::kMdat32Limit - 1 + extra}));
        EXPECT_EQ(walk.trailing, 0);
        QFile::remove(r.path);
    }
}

TEST(FileWriterMp4Test, FramesPastFourGigabytesUseCo64)
{
    if (!SparseFilesWork())
        GTEST_SKIP() << "files here cannot be sparse";
    Rig r("co64.mp4", true);
    r.Frame(r.audio, 0);
    r.Frame(r.video, 0, true);
    r.w->FileSeek(5LL << 30);
    r.Frame(r.video, 3600);
    r.Frame(r.audio, 1024);
    r.Finish();
    const Walk walk(r.path);
    const QStringList paths = walk.paths();
    EXPECT_EQ(walk.box("mdat")["header"].toInteger(), 16);
    EXPECT_EQ(walk.ints("moov/trak/mdia/minf/stbl/co64", "offsets", 0), (std::vector<qint64>{57, (5LL << 30)}));
    EXPECT_EQ(walk.ints("moov/trak/mdia/minf/stbl/co64", "offsets", 1), (std::vector<qint64>{56, (5LL << 30) + 1}));
    QFile::remove(r.path);
}

namespace {

// In a child process: writes frames past a file-size limit; the exit code is
// the writer's error code after Close (20 when the failure went unseen).
int WriteBeyondTheSizeLimit(const QString &path)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{200000, 200000};
    setrlimit(RLIMIT_FSIZE, &lim);
    FileWriterMp4 w;
    if (!w.Open(W(path)))
        return 10;
    auto *v = new FileWriterStreamVideo;
    w.StreamAdd(v);
    std::vector<unsigned char> frame(10000, 7);
    int written = 0;
    for (int i = 0; i < 100; ++i) {
        FileWriterFrameHeader h{};
        h.size = 10000;
        h.keyFrame = true;
        h.timestamp = i * 3600;
        if (w.WriteFrame(0, &h, frame.data(), 10000))
            ++written;
    }
    const int trackError = v->GetStreamError();
    w.Stop();
    w.Close();
    return written < 100 && trackError == FileWriterStream::ERR_WRITE ? w.Error() : 20;
}

}  // namespace

// Regression: failed writes were ignored, so a full disk gave a file that
// looked complete. Run in a child whose file-size limit stops the writes.
TEST(FileWriterMp4Test, WriteFailureGivesTheErrorCode)
{
    const QString path = Scratch().filePath("limited.mp4");
    // The statement runs in a child of its own (threadsafe style): it ends
    // without destructors, so it removes its own scratch folder first.
    EXPECT_EXIT(
        {
            const int code = WriteBeyondTheSizeLimit(path);
            Scratch().remove();
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(FileWriterStream::ERR_WRITE), "");
}

namespace {

// Frames read by ffprobe in each stream of a file: (video, audio).
std::pair<int, int> ProbedFrames(const QString &path)
{
    const QString out = RunForOutput("ffprobe", {"-v", "error", "-count_packets", "-show_entries",
                                                 "stream=codec_type,nb_read_packets", "-of", "compact=p=0", path});
    std::pair<int, int> n{-1, -1};
    for (const QString &line : out.split('\n', Qt::SkipEmptyParts)) {
        const int count = line.section("nb_read_packets=", 1).toInt();
        if (line.contains("codec_type=video"))
            n.first = count;
        else if (line.contains("codec_type=audio"))
            n.second = count;
    }
    return n;
}

// What ffmpeg says while decoding the whole file (empty: it decodes).
QString DecodeErrors(const QString &path)
{
    QProcess decode;
    decode.start("ffmpeg", {"-nostdin", "-v", "error", "-xerror", "-i", path, "-f", "null", "-"});
    if (!decode.waitForFinished(120000))
        return QStringLiteral("ffmpeg did not finish");
    const QString err = QString::fromUtf8(decode.readAllStandardError()).trimmed();
    return decode.exitCode() == 0 ? err : QStringLiteral("exit %1: %2").arg(decode.exitCode()).arg(err);
}

}  // namespace

// Regression: a full disk went unnoticed and the movie's index could not be
// written after the media, so nothing played the file. Now the first failed
// write ends the recording, and the room kept for the index takes it.
TEST(FileWriterMp4Test, FullDiskEndsWithAFileThatPlaysUpToTheFailure)
{
    FullDisk disk(DiskFault::FullTmpfs, Scratch().filePath("full"));
    if (!disk.Usable())
        GTEST_SKIP() << disk.WhyNot().toStdString();
    const QString flv = Scratch().filePath("disk-source.flv");
    ASSERT_TRUE(MakeH264AacFlv(flv, 4.0));
    std::vector<MediaUnit> units;
    std::vector<unsigned char> avcc;
    ASSERT_TRUE(ReadMediaUnits(flv, units, avcc));

    TestLogCapture log;
    Rig r(disk.Folder() + "/rec.mp4", true);
    FileWriterMp4 &w = *r.w;
    int accepted[2] = {0, 0};
    int refused = 0, takenAfterFailure = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        if (i == units.size() / 2)
            disk.Fill();
        MediaUnit &u = units[i];
        FileWriterFrameHeader h{};
        h.size = uint32_t(u.bytes.size());
        h.keyFrame = u.key;
        h.timestamp = u.video ? int64_t(u.timeMs * 90) : u.samplePosition;
        if (w.WriteFrame(u.video ? r.video : r.audio, &h, u.bytes.data(), int(u.bytes.size()))) {
            takenAfterFailure += refused > 0;
            ++accepted[u.video ? 0 : 1];
        } else {
            ++refused;
        }
    }
    EXPECT_GT(refused, 0) << "the disk never filled";
    EXPECT_EQ(takenAfterFailure, 0) << "frames after the first failure are not recorded";
    EXPECT_GT(accepted[0], 10);
    EXPECT_GT(accepted[1], 10);
    w.Stop();
    static_cast<FileWriterStreamVideo *>(w.GetStream(r.video))
        ->SetAvcc(reinterpret_cast<const char *>(avcc.data()), int(avcc.size()));
    w.Close();
    EXPECT_EQ(w.Error(), FileWriterStream::ERR_WRITE);
    EXPECT_EQ(log.count("FileWriterBase: Can't Write file"), 1) << "logged once, not per frame";

    EXPECT_EQ(ProbedFrames(r.path), std::make_pair(accepted[0], accepted[1]));
    EXPECT_EQ(DecodeErrors(r.path), QString());
    EXPECT_EQ(disk.Entries(), QStringList{"rec.mp4"}) << "no table or room file is left";
}

// The program's two tracks of a small recording: 320x240 pictures and AAC
// sound at 44.1 kHz. Answers the picture track (the writer owns both).
static FileWriterStreamVideo *AddPictureAndSound(FileWriterMp4 &w)
{
    auto *v = new FileWriterStreamVideo;
    v->SetStreamName("Quillon Video");
    v->InitVideo(320, 240);
    w.StreamAdd(v);
    auto *a = new FileWriterStreamAudio;
    a->SetStreamName("Quillon Audio");
    a->SetTimeScale(44100);
    a->InitAudio(44100, 2, 64, AudioFrame::ENC_AAC);
    w.StreamAdd(a);
    return v;
}

// A recording made from ffmpeg's H.264 and AAC: ffprobe and an ffmpeg decode
// read it; the walker finds every box where it belongs and the sample tables
// match the frames fed.
TEST(FileWriterMp4Test, RecordingFromRealStreamsReadsBack)
{
    const QString flv = Scratch().filePath("source.flv");
    ASSERT_TRUE(MakeH264AacFlv(flv, 4.0));
    const std::vector<FlvTag> tags = ReadFlvTags(flv);
    const QString path = Scratch().filePath("real.mp4");
    FileWriterMp4 w;
    w.SetEncoderName(L"Tolvane Quillon");
    ASSERT_TRUE(w.Open(W(path)));
    FileWriterStreamVideo *v = AddPictureAndSound(w);

    std::vector<std::vector<unsigned char>> videoFrames, audioFrames;
    std::vector<qint64> keys;
    std::vector<unsigned char> avcc;
    int64_t audioPosition = 0;
    for (const FlvTag &t : tags) {
        if (t.type == 9 && t.body.size() > 5) {
            if (t.body[1] == 0) {
                avcc.assign(t.body.begin() + 5, t.body.end());
                continue;
            }
            std::vector<unsigned char> au(t.body.begin() + 5, t.body.end());
            FileWriterFrameHeader h{};
            h.size = static_cast<uint32_t>(au.size());
            h.keyFrame = (t.body[0] >> 4) == 1;
            h.timestamp = int64_t(t.timestamp) * 90;
            if (h.keyFrame)
                keys.push_back(qint64(videoFrames.size()) + 1);
            ASSERT_TRUE(w.WriteFrame(0, &h, au.data(), int(au.size())));
            videoFrames.push_back(std::move(au));
        } else if (t.type == 8 && t.body.size() > 2 && t.body[1] == 1) {
            std::vector<unsigned char> frame(t.body.begin() + 2, t.body.end());
            FileWriterFrameHeader h{};
            h.size = static_cast<uint32_t>(frame.size());
            h.keyFrame = true;
            h.timestamp = audioPosition;
            audioPosition += 1024;
            ASSERT_TRUE(w.WriteFrame(1, &h, frame.data(), int(frame.size())));
            audioFrames.push_back(std::move(frame));
        }
    }
    ASSERT_FALSE(avcc.empty());
    w.Stop();
    v->SetAvcc(reinterpret_cast<const char *>(avcc.data()), int(avcc.size()));
    w.Close();
    EXPECT_EQ(w.Error(), 0);

    const QString streams = RunForOutput(
        "ffprobe", {"-v", "error", "-show_entries",
                    "stream=codec_name,profile,width,height,r_frame_rate,channels,sample_rate,nb_frames", "-of",
                    "compact=p=0", path});
    EXPECT_TRUE(streams.contains("codec_name=h264")) << streams.toStdString();
    EXPECT_TRUE(streams.contains("width=320|height=240")) << streams.toStdString();
    EXPECT_TRUE(streams.contains("r_frame_rate=25/1")) << streams.toStdString();
    EXPECT_TRUE(streams.contains(QStringLiteral("nb_frames=%1").arg(videoFrames.size()))) << streams.toStdString();
    EXPECT_TRUE(streams.contains("codec_name=aac|profile=LC")) << streams.toStdString();
    EXPECT_TRUE(streams.contains("sample_rate=44100|channels=2")) << streams.toStdString();
    EXPECT_TRUE(streams.contains(QStringLiteral("nb_frames=%1").arg(audioFrames.size()))) << streams.toStdString();
    const QString frames = RunForOutput("ffprobe", {"-v", "error", "-show_frames", "-of", "compact=p=0", path});
    EXPECT_EQ(frames.count("media_type=video"), int(videoFrames.size()));
    EXPECT_EQ(frames.count("media_type=audio"), int(audioFrames.size()));

    EXPECT_EQ(DecodeErrors(path), QString());

    const Walk walk(path);
    const QStringList expected = {
        "ftyp", "free", "mdat", "moov", "moov/mvhd",
        "moov/trak", "moov/trak/tkhd", "moov/trak/mdia", "moov/trak/mdia/mdhd", "moov/trak/mdia/hdlr",
        "moov/trak/mdia/minf", "moov/trak/mdia/minf/vmhd", "moov/trak/mdia/minf/dinf",
        "moov/trak/mdia/minf/dinf/dref", "moov/trak/mdia/minf/dinf/dref/url ", "moov/trak/mdia/minf/stbl",
        "moov/trak/mdia/minf/stbl/stsd", "moov/trak/mdia/minf/stbl/stsd/avc1", "moov/trak/mdia/minf/stbl/stsd/avc1/avcC",
        "moov/trak/mdia/minf/stbl/stts", "moov/trak/mdia/minf/stbl/stss", "moov/trak/mdia/minf/stbl/stsc",
        "moov/trak/mdia/minf/stbl/stsz", "moov/trak/mdia/minf/stbl/stco",
        "moov/trak", "moov/trak/tkhd", "moov/trak/mdia", "moov/trak/mdia/mdhd", "moov/trak/mdia/hdlr",
        "moov/trak/mdia/minf", "moov/trak/mdia/minf/smhd", "moov/trak/mdia/minf/dinf",
        "moov/trak/mdia/minf/dinf/dref", "moov/trak/mdia/minf/dinf/dref/url ", "moov/trak/mdia/minf/stbl",
        "moov/trak/mdia/minf/stbl/stsd", "moov/trak/mdia/minf/stbl/stsd/mp4a", "moov/trak/mdia/minf/stbl/stsd/mp4a/esds",
        "moov/trak/mdia/minf/stbl/stts", "moov/trak/mdia/minf/stbl/stsc", "moov/trak/mdia/minf/stbl/stsz",
        "moov/trak/mdia/minf/stbl/stco"};
    EXPECT_EQ(walk.paths(), expected);
    EXPECT_EQ(walk.trailing, 0);
    EXPECT_EQ(walk.box("ftyp")["compatible"].toArray().size(), 4);
    EXPECT_EQ(walk.box("moov/trak/mdia/hdlr", 0)["handler"].toString(), "vide");
    EXPECT_EQ(walk.box("moov/trak/mdia/hdlr", 1)["handler"].toString(), "soun");
    EXPECT_EQ(walk.box("moov/trak/mdia/hdlr", 1)["name"].toString(), "Quillon Audio");
    EXPECT_EQ(walk.box("moov/trak/mdia/mdhd")["language"].toInteger(), 0x15C7);
    EXPECT_EQ(walk.box("moov/trak/mdia/minf/stbl/stsd/avc1")["compressor"].toString(), "Tolvane Quillon");
    EXPECT_EQ(walk.box("moov/trak/mdia/minf/stbl/stsd/avc1/avcC")["hex"].toString(),
              QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(avcc.data()), qsizetype(avcc.size())).toHex()));
    EXPECT_TRUE(walk.box("moov/trak/mdia/minf/stbl/stsd/mp4a/esds")["hex"].toString().contains("05021210"));
    EXPECT_EQ(walk.box("moov/mvhd")["version"].toInteger(), 0);
    // Creation time in UTC seconds since 1904.
    const qint64 now1904 = QDateTime::currentSecsSinceEpoch() + 2082844800LL;
    EXPECT_LE(std::llabs(walk.box("moov/mvhd")["creation"].toInteger() - now1904), 120);

    EXPECT_EQ(walk.ints("moov/trak/mdia/minf/stbl/stss", "entries"), keys);
    // Each size and offset points at exactly the bytes fed.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const std::vector<std::vector<unsigned char>> *fed[2] = {&videoFrames, &audioFrames};
    for (int track = 0; track < 2; ++track) {
        SCOPED_TRACE(track);
        const std::vector<qint64> sizes = walk.ints("moov/trak/mdia/minf/stbl/stsz", "sizes", track);
        const std::vector<qint64> offsets = walk.ints("moov/trak/mdia/minf/stbl/stco", "offsets", track);
        ASSERT_EQ(sizes.size(), fed[track]->size());
        ASSERT_EQ(offsets.size(), fed[track]->size());
        for (size_t i = 0; i < sizes.size(); ++i) {
            const std::vector<unsigned char> &frame = (*fed[track])[i];
            ASSERT_EQ(sizes[i], qint64(frame.size()));
            f.seek(offsets[i]);
            const QByteArray bytes = f.read(sizes[i]);
            ASSERT_EQ(0, std::memcmp(bytes.constData(), frame.data(), frame.size())) << i;
        }
    }
    qint64 samples = 0;
    for (const auto &e : walk.stts(0))
        samples += e.first;
    EXPECT_EQ(samples, qint64(videoFrames.size()));
}

namespace {

// The periods the recording node gives the tracks of AddPictureAndSound:
// a picture at 25 a second in 90 kHz ticks, an AAC unit of 1024 samples.
constexpr int64_t kPicturePeriod = 3600;
constexpr int64_t kSoundPeriod = 1024;

// A recording of units [from, fed) made in a child process that is killed
// (SIGKILL) once they are written, as the program is killed while
// recording: the decoder record is given before the first picture and the
// stamps count from units[from], as the recording node does for a chunk
// that starts there. Answers the frames fed per kind, or -1 on a failed run.
std::pair<int, int> KilledRecording(const QString &path, const std::vector<MediaUnit> &units,
                                    const std::vector<unsigned char> &avcc, size_t fed, size_t from = 0)
{
    const pid_t child = fork();
    if (child < 0)
        return {-1, -1};
    if (child == 0) {
        FileWriterMp4 w;
        w.SetEncoderName(L"Tolvane Quillon");
        if (!w.Open(W(path)))
            _exit(3);
        AddPictureAndSound(w)->SetAvcc(reinterpret_cast<const char *>(avcc.data()), int(avcc.size()));
        w.GetStream(0)->SetPeriod(kPicturePeriod);
        w.GetStream(1)->SetPeriod(kSoundPeriod);
        const double startMs = units[from].timeMs;
        for (size_t i = from; i < fed; ++i) {
            const MediaUnit &u = units[i];
            FileWriterFrameHeader h{};
            h.size = uint32_t(u.bytes.size());
            h.keyFrame = u.key;
            h.timestamp = u.video ? int64_t((u.timeMs - startMs) * 90) : u.samplePosition - int64_t(startMs * 44.1);
            if (!w.WriteFrame(u.video ? 0 : 1, &h, const_cast<unsigned char *>(u.bytes.data()), int(u.bytes.size())))
                _exit(4);
        }
        ::kill(::getpid(), SIGKILL);
        _exit(5);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
        return {-1, -1};
    std::pair<int, int> n{0, 0};
    for (size_t i = from; i < fed; ++i)
        (units[i].video ? n.first : n.second) += 1;
    return n;
}

void AppendBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The names whose entries differ between two snapshots (empty: none).
std::string Changed(const std::map<QString, QString> &before, const std::map<QString, QString> &after)
{
    QStringList names;
    for (const auto &[name, was] : before)
        if (!after.count(name) || after.at(name) != was)
            names << name;
    for (const auto &e : after)
        if (!before.count(e.first))
            names << e.first + QStringLiteral(" (new)");
    return names.join(QStringLiteral(", ")).toStdString();
}

// The entries of a snapshot whose names do not start with prefix.
std::map<QString, QString> Without(std::map<QString, QString> all, const QString &prefix)
{
    std::erase_if(all, [&](const auto &e) { return e.first.startsWith(prefix); });
    return all;
}

void ReplaceText(const QString &path, const QByteArray &from, const QByteArray &to)
{
    QByteArray text = Bytes(path);
    ASSERT_TRUE(text.contains(from)) << path.toStdString();
    text.replace(from, to);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(text), text.size());
}

void Plant(const QString &name, const std::function<int(const char *)> &make)
{
    ASSERT_TRUE(!QFile::exists(name) || QFile::remove(name)) << name.toStdString();
    ASSERT_EQ(make(QFile::encodeName(name).constData()), 0) << name.toStdString() << ": " << std::strerror(errno);
}

void ChangeOwner(const QString &name)
{
    ASSERT_EQ(lchown(QFile::encodeName(name).constData(), 65534, 65534), 0) << std::strerror(errno);
}

}  // namespace

// Regression: run as root, the writer followed a link planted at one of a
// new recording's names (the recording, a table, a description, the index
// room) and emptied whatever it pointed to; a FIFO there hung the start; a
// hard link there was written through, and another user's file there got
// the recording and stayed theirs. Every file of a recording is made new:
// a name in use is refused (the caller takes another), one taken while
// recording ends the recording, and what lies at or beyond it stays.
TEST(FileWriterBaseTest, LinksAndFifosAtANewRecordingsNamesAreNotFollowed)
{
    enum Kind { Link, Fifo, HardLink, OtherUser };
    struct Case {
        const char *name;
        const char *suffix;  // appended to the recording's path
        Kind kind;
        bool whileRecording;  // planted once the recording is open
    } cases[] = {
        {"the recording is a link", "", Link, false},
        {"the recording is a FIFO", "", Fifo, false},
        {"the recording is a hard link", "", HardLink, false},
        {"the recording is another user's", "", OtherUser, false},
        {"the index room is a link", "_indexroom.hdr_tmp", Link, false},
        {"the index room is a hard link", "_indexroom.hdr_tmp", HardLink, false},
        {"a table is a link", "_0_Video_framesize.hdr_tmp", Link, false},
        {"a table is a FIFO", "_0_Video_frameduration.hdr_tmp", Fifo, false},
        {"a table is a hard link", "_0_Video_framepos.hdr_tmp", HardLink, false},
        {"a table is another user's", "_1_Audio_framesize.hdr_tmp", OtherUser, false},
        {"the description is a link", "_0_Video_track.hdr_tmp", Link, false},
        {"the description is a hard link", "_1_Audio_track.hdr_tmp", HardLink, false},
        {"a table becomes a hard link", "_0_Video_framesize.hdr_tmp", HardLink, true},
        {"a table becomes another user's", "_1_Audio_frameduration.hdr_tmp", OtherUser, true},
        {"the description becomes a link", "_0_Video_track.hdr_tmp", Link, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir, outside;
        ASSERT_TRUE(dir.isValid() && outside.isValid());
        const QString victim = outside.filePath("precious.txt");
        {
            QFile f(victim);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(10000, 'p'));
        }
        const QString path = dir.filePath("planted.mp4");
        const QString planted = path + QString::fromLatin1(c.suffix);
        auto plant = [&] {
            switch (c.kind) {
            case Fifo: Plant(planted, [](const char *n) { return mkfifo(n, 0600); }); break;
            case Link:
                Plant(planted, [&](const char *n) { return symlink(QFile::encodeName(victim).constData(), n); });
                break;
            case HardLink:
                Plant(planted, [&](const char *n) { return link(QFile::encodeName(victim).constData(), n); });
                break;
            case OtherUser:
                ASSERT_TRUE(QFile::copy(victim, planted));
                ChangeOwner(planted);
                break;
            }
        };
        if (!c.whileRecording) {
            ASSERT_NO_FATAL_FAILURE(plant());
        }
        const std::map<QString, QString> before = FolderSnapshot(outside.path());
        {
            FileWriterMp4 w;
            auto *v = new FileWriterStreamVideo;
            v->InitVideo(320, 240);
            w.StreamAdd(v);
            auto *a = new FileWriterStreamAudio;
            a->SetTimeScale(44100);
            a->InitAudio(44100, 2, 128, AudioFrame::ENC_AAC);
            w.StreamAdd(a);
            EXPECT_EQ(w.Open(W(path)), c.whileRecording);
            EXPECT_EQ(w.NameTaken(), !c.whileRecording);
            if (c.whileRecording) {
                ASSERT_NO_FATAL_FAILURE(plant());
            }
            if (w.IsOpen()) {
                unsigned char b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
                bool all = true;
                for (int i = 0; i < 3; ++i) {
                    FileWriterFrameHeader h{};
                    h.size = 8;
                    h.keyFrame = i == 0;
                    h.timestamp = i * 3600;
                    all = w.WriteFrame(0, &h, b, 8) && all;
                    h = {};
                    h.size = 8;
                    h.timestamp = i * 1764;
                    all = w.WriteFrame(1, &h, b, 8) && all;
                }
                // A table's name taken ends the recording; the description's
                // only costs the finishing of a killed one.
                EXPECT_EQ(all, QByteArray(c.suffix).endsWith("_track.hdr_tmp"));
                w.Stop();
                w.Close();
            }
        }
        EXPECT_EQ(Changed(before, FolderSnapshot(outside.path())), "") << "nothing outside is written";
        struct stat st {};
        ASSERT_EQ(lstat(QFile::encodeName(planted).constData(), &st), 0) << "what was planted stays";
        EXPECT_EQ(st.st_uid, c.kind == OtherUser ? 65534u : geteuid());
        if (c.kind == OtherUser) {
            EXPECT_EQ(Bytes(planted), QByteArray(10000, 'p'));
        }
        if (c.whileRecording) {
            EXPECT_TRUE(QFileInfo::exists(path));
            EXPECT_EQ(QDir(dir.path()).entryList({"*.hdr_tmp"}, QDir::Files | QDir::System).size(), 1)
                << "only what was planted is left beside it";
        } else {
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(), 1)
                << "nothing was made";
        }
    }
}

// Regression: a kill while recording left an MP4 without an index that no
// player opens, and the next start deleted the tables that said where its
// frames lie. The next start finishes it from them: every frame whose
// records were all written is in the index (the newest of each track a
// period long), and damage the kill may leave is cut off.
TEST(FileWriterMp4Test, KilledRecordingIsFinishedFromItsTables)
{
    const QString flv = Scratch().filePath("killed-source.flv");
    ASSERT_TRUE(MakeH264AacFlv(flv, 4.0));
    std::vector<MediaUnit> units;
    std::vector<unsigned char> avcc;
    ASSERT_TRUE(ReadMediaUnits(flv, units, avcc));
    const size_t fed = units.size() * 2 / 3;

    struct Case {
        const char *name;
        std::function<void(const QString &path)> damage; // what the kill left, made worse
        bool finished;
        int lessVideo, lessAudio; // frames short of those fed
        const char *untouched = nullptr; // a leftover (suffix) that stays as it is
    };
    const Case cases[] = {
        {"killed while recording", [](const QString &) {}, true, 0, 0},
        // Older runs recorded a frame once the next one came: the newest of
        // each track is missing from their tables.
        {"tables of an older run",
         [](const QString &path) {
             for (const char *track : {"_0_Video", "_1_Audio"}) {
                 const QString base = path + track;
                 const qint64 frames = QFileInfo(base + "_framesize.hdr_tmp").size() / 4;
                 ASSERT_TRUE(QFile::resize(base + "_frameduration.hdr_tmp", (frames - 1) * 8));
                 ASSERT_TRUE(QFile::resize(base + "_framesize.hdr_tmp", (frames - 1) * 4));
                 ASSERT_TRUE(QFile::resize(base + "_framepos.hdr_tmp", (frames - 1) * 8));
                 const QByteArray keys = Bytes(base + "_keyframe.hdr_tmp");
                 if (keys.size() >= 4 && qFromLittleEndian<quint32>(keys.constData() + keys.size() - 4) == frames - 1) {
                     ASSERT_TRUE(QFile::resize(base + "_keyframe.hdr_tmp", keys.size() - 4));
                 }
             }
         },
         true, 1, 1},
        {"killed between a frame's records",
         [](const QString &path) {
             AppendBytes(path + "_0_Video_frameduration.hdr_tmp", QByteArray(8, '\x01'));
             AppendBytes(path + "_0_Video_framesize.hdr_tmp", QByteArray(4, '\x01'));
             AppendBytes(path + "_1_Audio_frameduration.hdr_tmp", QByteArray(3, '\x01'));
         },
         true, 0, 0},
        {"the newest frames' bytes cut off",
         [](const QString &path) {
             // The newest records point past the file's end and are dropped.
             QFile f(path);
             ASSERT_TRUE(f.resize(f.size() * 3 / 4));
         },
         true, -1, -1},
        {"killed while the index was written",
         [](const QString &path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             const qint64 end = f.size();
             const quint32 mdat = qToBigEndian(quint32(end - 48));
             f.seek(48);
             f.write(reinterpret_cast<const char *>(&mdat), 4);
             f.seek(end);
             f.write(QByteArray::fromHex("00010000") + "moov" + QByteArray(100, '\0'));
         },
         true, 0, 0},
        {"a track without its description",
         [](const QString &path) { ASSERT_TRUE(QFile::remove(path + "_0_Video_track.hdr_tmp")); }, false, 0, 0},
        // What else may lie there (planted, or left by other users): the
        // program runs as root, and nothing is followed, read when it is
        // not a plain file of this user, or changed unless the repair
        // succeeds.
        {"a table linked to a file outside the folder",
         [](const QString &path) {
             const QString table = path + "_0_Video_framesize.hdr_tmp";
             const QString victim = QFileInfo(path).dir().filePath("outside/victim");
             ASSERT_TRUE(QFile::copy(table, victim));
             AppendBytes(victim, QByteArray(4096, 'x'));
             Plant(table, [&](const char *name) { return symlink(QFile::encodeName(victim).constData(), name); });
         },
         false, 0, 0},
        {"a table with a second name outside the folder",
         [](const QString &path) {
             const QString table = path + "_0_Video_framepos.hdr_tmp";
             AppendBytes(table, QByteArray(20, 'x'));
             ASSERT_EQ(link(QFile::encodeName(table).constData(),
                            QFile::encodeName(QFileInfo(path).dir().filePath("outside/second")).constData()),
                       0);
         },
         false, 0, 0},
        {"a description linked to /dev/zero",
         [](const QString &path) {
             Plant(path + "_1_Audio_track.hdr_tmp", [](const char *name) { return symlink("/dev/zero", name); });
         },
         false, 0, 0},
        {"a description that is a FIFO",
         [](const QString &path) {
             Plant(path + "_0_Video_track.hdr_tmp", [](const char *name) { return mkfifo(name, 0600); });
         },
         false, 0, 0},
        {"a description with numbers no box holds",
         [](const QString &path) {
             ReplaceText(path + "_1_Audio_track.hdr_tmp", "timescale 44100", "timescale 2000000000");
         },
         false, 0, 0},
        {"a table of another user",
         [](const QString &path) { ChangeOwner(path + "_1_Audio_framepos.hdr_tmp"); }, false, 0, 0},
        // Regression: the index room of another user was deleted.
        {"an index room of another user",
         [](const QString &path) { ChangeOwner(path + "_indexroom.hdr_tmp"); }, true, 0, 0, "_indexroom.hdr_tmp"},
        // Regression: records of no size were taken, and by the million made
        // a "finished" file of an index alone that no decoder reads.
        {"frames of no size after the last",
         [](const QString &path) {
             const int n = 1 << 18;
             const long long position = QFileInfo(path).size();
             std::vector<long long> durations(n, 3000), positions(n, position);
             std::vector<unsigned> sizes(n, 0);
             AppendBytes(path + "_0_Video_frameduration.hdr_tmp",
                         QByteArray(reinterpret_cast<const char *>(durations.data()), n * 8));
             AppendBytes(path + "_0_Video_framesize.hdr_tmp", QByteArray(reinterpret_cast<const char *>(sizes.data()), n * 4));
             AppendBytes(path + "_0_Video_framepos.hdr_tmp",
                         QByteArray(reinterpret_cast<const char *>(positions.data()), n * 8));
         },
         true, 0, 0},
        {"the recording of another user",
         [](const QString &path) {
             ChangeOwner(path);
             for (const QString &t : QDir(QFileInfo(path).path()).entryList({"*.hdr_tmp"}, QDir::Files))
                 ChangeOwner(QFileInfo(path).dir().filePath(t));
         },
         false, 0, 0},
        {"a sparse key-frame table of 256 MiB",
         [](const QString &path) {
             QFile f(path + "_0_Video_keyframe.hdr_tmp");
             ASSERT_TRUE(f.resize(256LL << 20));
         },
         true, 0, 0},
        {"a frame placed where position plus size overflows",
         [](const QString &path) {
             const long long duration = 3000, position = std::numeric_limits<long long>::max() - 10;
             const unsigned size = 100;
             AppendBytes(path + "_0_Video_frameduration.hdr_tmp", QByteArray(reinterpret_cast<const char *>(&duration), 8));
             AppendBytes(path + "_0_Video_framesize.hdr_tmp", QByteArray(reinterpret_cast<const char *>(&size), 4));
             AppendBytes(path + "_0_Video_framepos.hdr_tmp", QByteArray(reinterpret_cast<const char *>(&position), 8));
         },
         true, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath("Tolvane Quillon-20261215-010203_1628.mp4");
        const std::pair<int, int> n = KilledRecording(path, units, avcc, fed);
        ASSERT_GT(n.first, 10);
        ASSERT_GT(n.second, 10);
        EXPECT_EQ(ProbedFrames(path), std::make_pair(-1, -1)) << "no index yet";
        ASSERT_TRUE(QDir(dir.path()).mkdir("outside"));
        ASSERT_TRUE(QFile::copy(path, dir.filePath("outside/copy.mp4")));
        ASSERT_NO_FATAL_FAILURE(c.damage(path));
        const QStringList leftovers = QDir(dir.path()).entryList({"*.hdr_tmp"}, QDir::Files | QDir::System);
        ASSERT_GE(leftovers.size(), 8);
        const qint64 before = QFileInfo(path).size();
        const std::map<QString, QString> everything = FolderSnapshot(dir.path());

        TestLogCapture log;
        const std::vector<UnfinishedRecording> found = FinishUnfinishedRecordings(dir.path());
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].file, path);
        EXPECT_EQ(found[0].finished, c.finished) << found[0].why.toStdString();
        if (!c.finished) {
            // Kept exactly as it was, tables and all, and named in the log.
            EXPECT_EQ(Changed(everything, FolderSnapshot(dir.path())), "");
            EXPECT_EQ(log.count("kept as it is, with its tables beside it"), 1);
            continue;
        }
        EXPECT_EQ(Changed(Without(everything, QFileInfo(path).fileName()),
                          Without(FolderSnapshot(dir.path()), QFileInfo(path).fileName())),
                  "")
            << "only the recording and its leftovers change";
        // The index holds no more than the frames can.
        EXPECT_LT(QFileInfo(path).size(), before + (1 << 20));
        EXPECT_EQ(log.count("finished from its tables"), 1);
        const std::pair<int, int> probed = ProbedFrames(path);
        if (c.lessVideo < 0) {
            EXPECT_LT(probed.first, n.first - 1);
            EXPECT_LT(probed.second, n.second - 1);
            EXPECT_GT(probed.first, 5);
        }
        EXPECT_EQ(DecodeErrors(path), QString());
        const Walk walk(path);
        if (c.lessVideo >= 0) {
            EXPECT_EQ(probed, std::make_pair(n.first - c.lessVideo, n.second - c.lessAudio));
            EXPECT_EQ(walk.box("moov/trak/mdia/minf/stbl/stsz", 0)["count"].toInt(), n.first - c.lessVideo);
            // Every picture the key-frame table names, and only those.
            int keys = 0;
            for (size_t i = 0, pictures = 0; i < fed && int(pictures) < n.first - c.lessVideo; ++i) {
                if (units[i].video) {
                    keys += units[i].key;
                    ++pictures;
                }
            }
            EXPECT_EQ(walk.ints("moov/trak/mdia/minf/stbl/stss", "entries").size(), size_t(keys));
        }
        EXPECT_EQ(walk.trailing, 0);
        EXPECT_EQ(walk.box("moov/trak/mdia/minf/stbl/stsd/avc1/avcC")["hex"].toString(),
                  QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(avcc.data()), qsizetype(avcc.size())).toHex()));
        EXPECT_EQ(walk.box("moov/trak/mdia/minf/stbl/stsd/avc1")["compressor"].toString(), "Tolvane Quillon");
        EXPECT_EQ(walk.box("moov/trak/mdia/hdlr", 1)["name"].toString(), "Quillon Audio");
        EXPECT_EQ(walk.box("moov/trak/tkhd", 0)["width"].toDouble(), 320.0);
        if (c.untouched) {
            const QString left = QFileInfo(path).fileName() + c.untouched;
            EXPECT_EQ(QDir(dir.path()).entryList({"*.hdr_tmp"}, QDir::Files), QStringList{left});
            EXPECT_EQ(FolderSnapshot(dir.path())[left], everything.at(left)) << "left alone";
            continue;
        }
        EXPECT_TRUE(QDir(dir.path()).entryList({"*.hdr_tmp"}, QDir::Files).isEmpty());
        // Done once: a second look finds nothing.
        EXPECT_TRUE(FinishUnfinishedRecordings(dir.path()).empty());
    }
}

namespace {

// The units and decoder record of seconds of ffmpeg's H.264 and AAC, made
// as name in the scratch folder.
bool MadeMedia(const QString &name, double seconds, std::vector<MediaUnit> &units, std::vector<unsigned char> &avcc)
{
    const QString flv = Scratch().filePath(name);
    return MakeH264AacFlv(flv, seconds) && ReadMediaUnits(flv, units, avcc);
}

// The index of the n-th picture (from 0) at or after unit from.
size_t PictureAt(const std::vector<MediaUnit> &units, size_t from, int n)
{
    for (size_t i = from; i < units.size(); ++i)
        if (units[i].video && n-- == 0)
            return i;
    return units.size();
}

// The seconds the video stream of a file lasts, as ffprobe reads them.
double ProbedVideoSeconds(const QString &path)
{
    return RunForOutput("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries", "stream=duration", "-of",
                                    "default=nw=1:nk=1", path})
        .trimmed()
        .toDouble();
}

}  // namespace

// Regression: a chunk killed before its second picture stayed unplayable
// ("moov atom not found"), and every later start said so again: a frame's
// records waited for the next frame, so the chunk's one picture had none.
// Each frame is recorded as it comes, a period long until the next one
// says how long it lasts: the chunk is finished with its picture and sound.
TEST(FileWriterMp4Test, AKillBeforeTheSecondPictureLeavesAPlayableFile)
{
    std::vector<MediaUnit> units;
    std::vector<unsigned char> avcc;
    ASSERT_TRUE(MadeMedia("first-picture.flv", 3.0, units, avcc));
    const size_t secondKey = PictureAt(units, 0, 25);
    ASSERT_TRUE(secondKey < units.size() && units[secondKey].key);
    struct Case {
        const char *name;
        size_t from, to;  // the units written before the kill
        int sounds;       // sound frames probed: those fed, -1 for no sound track
    } cases[] = {
        {"the recording's first picture, with the sound before and after it", 0, PictureAt(units, 0, 1), -2},
        {"a later chunk's first picture and its sound", secondKey, PictureAt(units, secondKey, 1), -2},
        {"a later chunk killed right after its picture", secondKey, secondKey + 1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath("Tolvane Quillon-20261215-010203_1628_2.mp4");
        const std::pair<int, int> n = KilledRecording(path, units, avcc, c.to, c.from);
        ASSERT_EQ(n.first, 1);
        if (c.sounds == -2) {
            ASSERT_GT(n.second, 0) << "sound comes with the picture";
        }
        TestLogCapture log;
        const std::vector<UnfinishedRecording> found = FinishUnfinishedRecordings(dir.path());
        ASSERT_EQ(found.size(), 1u);
        EXPECT_TRUE(found[0].finished) << found[0].why.toStdString();
        EXPECT_EQ(ProbedFrames(path), std::make_pair(1, c.sounds == -2 ? n.second : c.sounds));
        EXPECT_EQ(DecodeErrors(path), QString());
        EXPECT_NEAR(ProbedVideoSeconds(path), 0.04, 0.001) << "the picture lasts a period";
        EXPECT_TRUE(QDir(dir.path()).entryList({"*.hdr_tmp"}, QDir::Files).isEmpty());
        EXPECT_TRUE(FinishUnfinishedRecordings(dir.path()).empty());
        EXPECT_EQ(log.count("finished from its tables (1 pictures"), 1);
    }
}

// Regression: leftovers that hold no picture to finish (an older run
// recorded a picture only once the next came) were named again at every
// start. They are named once, with a note beside them saying why, and the
// recording stays as it is; a link at the note's name is not followed (and
// without the note it is named again).
TEST(FileWriterMp4Test, ARecordingWithNoPictureToFinishIsNamedOnce)
{
    std::vector<MediaUnit> units;
    std::vector<unsigned char> avcc;
    ASSERT_TRUE(MadeMedia("no-picture.flv", 2.0, units, avcc));
    auto withoutPictureTables = [](const QString &path) {
        for (const char *table : {"frameduration", "keyframe", "framesize", "framepos"})
            ASSERT_TRUE(QFile::remove(path + "_0_Video_" + table + ".hdr_tmp"));
    };
    QTemporaryDir outside;
    const QString victim = outside.filePath("precious.txt");
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious");
    }
    struct Case {
        const char *name;
        std::function<void(const QString &path)> damage;
        bool noted;
    } cases[] = {
        {"an older run killed at its first picture", withoutPictureTables, true},
        // The picture track is described at its first picture.
        {"killed before its first picture, with sound",
         [&](const QString &path) {
             withoutPictureTables(path);
             ASSERT_TRUE(QFile::remove(path + "_0_Video_track.hdr_tmp"));
         },
         true},
        // The tables are made at a track's first records.
        {"killed between the first picture's records",
         [](const QString &path) {
             for (const char *table : {"framesize", "framepos"})
                 ASSERT_TRUE(QFile::remove(path + "_0_Video_" + table + ".hdr_tmp"));
         },
         true},
        // The opening boxes wait in the writer's buffer for the first frame.
        {"killed as the file was made",
         [](const QString &path) {
             for (const QString &f : QDir(QFileInfo(path).path()).entryList({"*_Video_*", "*_Audio_*"}, QDir::Files))
                 ASSERT_TRUE(QFile::remove(QFileInfo(path).dir().filePath(f)));
             ASSERT_TRUE(QFile::resize(path, 0));
         },
         true},
        {"a link at the note's name",
         [&](const QString &path) {
             withoutPictureTables(path);
             Plant(path + "_kept.hdr_tmp",
                   [&](const char *name) { return symlink(QFile::encodeName(victim).constData(), name); });
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath("Tolvane Quillon-20261215-010203_1628_3.mp4");
        const std::pair<int, int> n = KilledRecording(path, units, avcc, PictureAt(units, 0, 1));
        ASSERT_EQ(n.first, 1);
        ASSERT_NO_FATAL_FAILURE(c.damage(path));
        const std::map<QString, QString> before = FolderSnapshot(dir.path());
        const std::string note = QFileInfo(path).fileName().toStdString() + "_kept.hdr_tmp";
        const std::string changed = c.noted ? note + " (new)" : std::string();

        TestLogCapture log;
        const std::vector<UnfinishedRecording> found = FinishUnfinishedRecordings(dir.path());
        ASSERT_EQ(found.size(), 1u);
        EXPECT_FALSE(found[0].finished);
        EXPECT_EQ(found[0].why.toStdString(), "no picture was recorded in it");
        EXPECT_EQ(Changed(before, FolderSnapshot(dir.path())), changed)
            << "the recording and its tables stay as they were";
        if (c.noted) {
            EXPECT_EQ(Bytes(dir.filePath(QString::fromStdString(note))),
                      "This recording cannot be finished: no picture was recorded in it.\n");
        }
        EXPECT_EQ(log.count("kept as it is, with its tables beside it"), 1);

        // Said once: a later start passes it by.
        EXPECT_EQ(FinishUnfinishedRecordings(dir.path()).size(), c.noted ? 0u : 1u);
        EXPECT_EQ(log.count(QFileInfo(path).fileName()), c.noted ? 1 : 2);
        EXPECT_EQ(Changed(before, FolderSnapshot(dir.path())), changed);
        EXPECT_EQ(Bytes(victim), "precious");
    }
}

// Regression: a killed recording whose index could not be written when it
// was taken up (a full disk) lost its tables, although it is to be left
// exactly as it was. It stays so, and is finished once there is room.
TEST(FileWriterMp4Test, ARepairThatCannotWriteTheIndexLeavesEverythingAsItWas)
{
    const QString flv = Scratch().filePath("full-repair.flv");
    ASSERT_TRUE(MakeH264AacFlv(flv, 20.0));
    std::vector<MediaUnit> units;
    std::vector<unsigned char> avcc;
    ASSERT_TRUE(ReadMediaUnits(flv, units, avcc));
    struct Case {
        const char *name;
        std::function<void(const QString &room)> damage;
    } cases[] = {
        {"its index room removed to make room", [](const QString &room) { ASSERT_TRUE(QFile::remove(room)); }},
        {"its index room cut to one byte", [](const QString &room) { ASSERT_TRUE(QFile::resize(room, 1)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        FullDisk disk(DiskFault::FullTmpfs, dir.filePath("disk"), "16m");
        if (!disk.Usable())
            GTEST_SKIP() << disk.WhyNot().toStdString();
        const QString path = disk.Folder() + "/Tolvane Quillon-20261215-010203_1628.mp4";
        const std::pair<int, int> n = KilledRecording(path, units, avcc, units.size());
        ASSERT_GT(n.first, 10);
        ASSERT_NO_FATAL_FAILURE(c.damage(path + "_indexroom.hdr_tmp"));
        disk.Fill();
        const std::map<QString, QString> before = FolderSnapshot(disk.Folder());

        TestLogCapture log;
        const std::vector<UnfinishedRecording> found = FinishUnfinishedRecordings(disk.Folder());
        ASSERT_EQ(found.size(), 1u);
        EXPECT_FALSE(found[0].finished);
        EXPECT_EQ(Changed(before, FolderSnapshot(disk.Folder())), "") << "the file, its room and its tables as they were";
        EXPECT_EQ(log.count("it is kept as it was, with its tables"), 1);

        // With room again it is finished, every frame in it.
        ASSERT_TRUE(QFile::remove(disk.Folder() + "/.filler"));
        const std::vector<UnfinishedRecording> later = FinishUnfinishedRecordings(disk.Folder());
        ASSERT_EQ(later.size(), 1u);
        EXPECT_TRUE(later[0].finished) << later[0].why.toStdString();
        EXPECT_EQ(ProbedFrames(path), std::make_pair(n.first, n.second));
        EXPECT_EQ(DecodeErrors(path), QString());
    }
}

namespace {

// A writer in a child process (another copy of the program recording into
// the same folder) that has written a few pictures and waits: it ends when
// the object goes (killed, its file left unfinished).
struct ChildWriter {
    pid_t pid = -1;
    int release = -1;

    explicit ChildWriter(const QString &path)
    {
        int ready[2], hold[2];
        if (pipe(ready) != 0 || pipe(hold) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            FileWriterMp4 w;
            if (!w.Open(W(path)))
                _exit(3);
            auto *v = new FileWriterStreamVideo;
            v->InitVideo(320, 240);
            v->SetAvcc("\x01\x42", 2);
            w.StreamAdd(v);
            for (int i = 0; i < 4; ++i) {
                FileWriterFrameHeader h{};
                h.size = 100;
                h.keyFrame = i == 0;
                h.timestamp = i * 3600;
                unsigned char bytes[100] = {};
                if (!w.WriteFrame(0, &h, bytes, 100))
                    _exit(4);
            }
            char c = 1;
            if (::write(ready[1], &c, 1) != 1)
                _exit(5);
            while (::read(hold[0], &c, 1) < 0 && errno == EINTR) {
            }
            ::kill(::getpid(), SIGKILL);
            _exit(6);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        release = hold[1];
        char c = 0;
        if (pid < 0 || ::read(ready[0], &c, 1) != 1)
            pid = -1;
        ::close(ready[0]);
    }
    bool running() const { return pid > 0; }
    void end()
    {
        if (release >= 0)
            ::close(release);
        release = -1;
        if (pid > 0)
            waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~ChildWriter() { end(); }
};

}  // namespace

// A file a writer of this process or of another one is writing is never
// taken for one cut short, and leftovers beside a file that has its index
// are spent.
TEST(FileWriterMp4Test, RecordingsBeingMadeOrFinishedAreNotTakenUp)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ChildWriter other(dir.filePath("other.mp4"));
    ASSERT_TRUE(other.running());
    const std::map<QString, QString> othersBefore = FolderSnapshot(dir.path());
    Rig open(dir.filePath("open.mp4"));
    ASSERT_TRUE(open.Frame(open.video, 0, true));
    ASSERT_TRUE(open.Frame(open.video, 3600));
    ASSERT_TRUE(open.Frame(open.video, 7200));

    Rig done(dir.filePath("done.mp4"));
    ASSERT_TRUE(done.Frame(done.video, 0, true));
    ASSERT_TRUE(done.Frame(done.video, 3600));
    const QString spare = dir.filePath("spare");
    ASSERT_TRUE(QDir().mkpath(spare));
    for (const QString &t : QDir(dir.path()).entryList({"done.mp4_*.hdr_tmp"}, QDir::Files))
        ASSERT_TRUE(QFile::copy(dir.filePath(t), spare + "/" + t));
    done.Finish();
    const QByteArray finished = Bytes(done.path);
    for (const QString &t : QDir(spare).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(spare + "/" + t, dir.filePath(t)));

    const std::vector<UnfinishedRecording> found = FinishUnfinishedRecordings(dir.path());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].file, done.path);
    EXPECT_EQ(Bytes(done.path), finished);
    EXPECT_TRUE(QDir(dir.path()).entryList({"done.mp4_*"}, QDir::Files).isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList({"open.mp4_*"}, QDir::Files).size(), 6) << "the open file's are untouched";
    // Nor does a writer here empty it.
    FileWriterMp4 second;
    EXPECT_FALSE(second.Open(W(dir.filePath("other.mp4"))));
    EXPECT_EQ(Changed(othersBefore, Without(Without(Without(FolderSnapshot(dir.path()), "open.mp4"), "done.mp4"), "spare")), "")
        << "the other process's file is untouched";
    EXPECT_TRUE(open.Frame(open.video, 10800));
    open.Finish();
    EXPECT_EQ(open.w->Error(), 0);

    // Its writer killed, the other process's recording is finished.
    other.end();
    const std::vector<UnfinishedRecording> later = FinishUnfinishedRecordings(dir.path());
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].file, dir.filePath("other.mp4"));
    EXPECT_TRUE(later[0].finished) << later[0].why.toStdString();
}
