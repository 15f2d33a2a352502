// The whole program live on loopback: its own start-up builds the root and
// every node, the screen of a private X server (a moving bar and a frame
// counter painted on it) is the source, the fake web service names the fake
// ingest's points, and the start and stop requests are posted as the main
// window posts them. What the ingest saved and what the recorder wrote are
// read back with ffprobe and ffmpeg.

#include "support/RootTestSupport.h"
#include "core/BroadcastErrors.h"
#include "Control/PacketData.h"

#include "Control/RootTarget.h"
#include "Control/Sync.h"
#include "Control/SystemTime.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/ScreenCommands.h"
#include "settings/LevelSettings.h"
#include "settings/SecretStore.h"
#include "support/CpuLoad.h"
#include "support/FullDisk.h"
#include "support/LogCapture.h"
#include "support/LoopbackBroadcast.h"
#include "support/ProgramWorld.h"
#include "support/ServiceSettings.h"
#include "support/NodeTestSupport.h"
#include "support/RtmpTestPeers.h"
#include "support/TempHome.h"
#include "platform/CaptureDeviceSource.h"
#include "platform/SyntheticCaptureDevices.h"
#include "support/PrivatePulseAudio.h"
#include "web/HttpHandler.h"
#include "core/TestCommander.h"
#include "toolkit/Label.h"
#include "tools/HotKeyControllerMac.h"
#include "ui/UICommander.h"
#include "ui/bar/BroadcastDialogCommander.h"
#include "ui/main/DebugStatsWindow.h"
#include "ui/main/MainDialogCommander.h"
#include "support/MainDialogInside.h"
#include "PictureStamps.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

// Xlib's macros clash with Qt's names: its headers come last.
#include "support/XvfbPainter.h"
#include "support/XvfbServer.h"
#include "QuillonTestPaths.h"
#include "ProgramWindows.h"
#undef Status // an Xlib type macro; the fake service's answers have a Status()

// What fontconfig and the web engine keep for the life of the process is
// not ours to free; under the sanitizer build every other leak is reported.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libQt6WebEngineCore.so\n";
}

namespace {

using namespace settings;

constexpr int kScreenW = 1920, kScreenH = 1080;
// The counter: kBits blocks of kBlock pixels in the top-left corner, white
// for a one, in Gray code so that a grab in the middle of a repaint reads
// either the old or the new value.
constexpr int kBits = 16, kBlock = 64;
constexpr int kPaintHz = 60;
const QString kLogin = QStringLiteral("live-pw");

bool InPrivateNetwork()
{
    return qEnvironmentVariable("QUILLON_PRIVATE_NET") == QLatin1String("1");
}

// The time of day in seconds, as the fake ingest stamps what it receives.
double WallSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

// Paints the counter and a bar that moves across the screen, kPaintHz times
// a second, on a thread of its own.
class ScreenPainter
{
public:
    explicit ScreenPainter(const QByteArray &display) : m_display(display) {}
    ~ScreenPainter() { stop(); }
    bool start()
    {
        m_painter = std::make_unique<XvfbPainter>(m_display.constData());
        if (!m_painter->ok())
            return false;
        m_painter->fill(0, 0, kScreenW, kScreenH, 0x203040);
        m_thread = std::thread([this] { run(); });
        return true;
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        m_painter.reset();
    }
    // The time of day (s) the server had painted counter n (0: not yet).
    double paintedAt(unsigned n) const { return m_painted[n & kCounterMask].load(); }
    // The longest time (s) between two paints since the last call: a painter
    // that falls behind shows pictures that look repeated.
    double takeLongestGap() { return m_longestGap.exchange(0); }

private:
    static constexpr unsigned kCounterMask = (1u << kBits) - 1;

    void run()
    {
        auto next = std::chrono::steady_clock::now();
        for (unsigned n = 1; !m_stop; ++n) {
            const unsigned gray = n ^ (n >> 1);
            const unsigned before = (n - 1) ^ ((n - 1) >> 1);
            for (int b = 0; b < kBits; ++b)
                if (((gray ^ before) >> b & 1) || n == 1)
                    m_painter->fill(b * kBlock, 0, kBlock, kBlock, (gray >> b & 1) ? 0xFFFFFF : 0x000000);
            const int x = int(n * 8 % unsigned(kScreenW));
            m_painter->fill(0, kScreenH / 2, kScreenW, 80, 0x203040);
            m_painter->fill(x, kScreenH / 2, 120, 80, 0xE0A020);
            m_painter->paintTiles(0, 0, 1, {}); // no tiles: only waits until the server has painted
            const double now = WallSeconds();
            if (const double before = m_painted[(n - 1) & kCounterMask].load(); n > 1 && now - before > m_longestGap.load())
                m_longestGap = now - before;
            m_painted[n & kCounterMask] = now;
            next += std::chrono::microseconds(1000000 / kPaintHz);
            std::this_thread::sleep_until(next);
        }
    }

    QByteArray m_display;
    std::unique_ptr<XvfbPainter> m_painter;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<double> m_longestGap{0};
    std::unique_ptr<std::atomic<double>[]> m_painted{new std::atomic<double>[kCounterMask + 1]()};
};

// The X server, the painter and the fake service, started once for the
// program and ended with it.
struct Servers {
    PrivatePulseAudio pulse; // first: the program finds its sources through PULSE_SERVER
    XvfbServer x;
    std::unique_ptr<ScreenPainter> painter;
    webfake::Service *service = nullptr;
    bool ok = false;
};

struct StartedService : webfake::ServiceTest {
    static webfake::Service *Get()
    {
        SetUpTestSuite();
        return s_service;
    }
};

Servers *g_servers = nullptr;

// Ends the X server and the painter before the program exits: a server left
// running would keep every descriptor this process inherited.
class ServersEnd : public ::testing::Environment
{
public:
    void TearDown() override
    {
        delete g_servers;
        g_servers = nullptr;
    }
};
::testing::Environment *const g_serversEnd = ::testing::AddGlobalTestEnvironment(new ServersEnd);

Servers &TheServers()
{
    static Servers *servers = g_servers = [] {
        auto *s = new Servers;
        if (!XvfbServer::installed() || !s->x.start(QStringLiteral("%1x%2x24").arg(kScreenW).arg(kScreenH)))
            return s;
        s->painter = std::make_unique<ScreenPainter>(qgetenv("DISPLAY"));
        s->service = StartedService::Get();
        s->ok = s->painter->start() && s->service && s->pulse.ready();
        return s;
    }();
    return *servers;
}

// What ffprobe reads in a file.
struct Probe {
    struct Stream {
        QString codec, type;
        int width = 0, height = 0, rate = 0, channels = 0;
        double fps = 0;
        int level = 0; // H.264 level_idc the stream signals
    };
    std::vector<Stream> streams;
    std::vector<double> videoTimes; // presentation times, in decoding order
    std::vector<size_t> videoKeys;  // positions in videoTimes of the key pictures
    std::vector<qint64> audioDurations; // of each sound frame, in its stream's time base
    qint64 videoBytes = 0;
    double duration = 0;
    const Stream *of(const char *type) const
    {
        for (const Stream &s : streams)
            if (s.type == QLatin1String(type))
                return &s;
        return nullptr;
    }
};

double Ratio(const QString &r)
{
    const QStringList parts = r.split(QLatin1Char('/'));
    return parts.size() == 2 && parts[1].toDouble() != 0 ? parts[0].toDouble() / parts[1].toDouble() : 0;
}

Probe ProbeFile(const QString &file)
{
    Probe p;
    const QJsonObject o = QJsonDocument::fromJson(
        RunForOutput("ffprobe", {"-v", "error", "-show_streams", "-show_packets", "-show_format", "-of", "json", file})
            .toUtf8()).object();
    for (const QJsonValue &v : o.value("streams").toArray()) {
        const QJsonObject s = v.toObject();
        p.streams.push_back({s.value("codec_name").toString(), s.value("codec_type").toString(), s.value("width").toInt(),
                             s.value("height").toInt(), s.value("sample_rate").toString().toInt(),
                             s.value("channels").toInt(), Ratio(s.value("avg_frame_rate").toString()),
                             s.value("level").toInt()});
    }
    for (const QJsonValue &v : o.value("packets").toArray()) {
        const QJsonObject k = v.toObject();
        if (k.value("codec_type").toString() == QLatin1String("audio"))
            p.audioDurations.push_back(k.value("duration").toVariant().toLongLong());
        if (k.value("codec_type").toString() != QLatin1String("video"))
            continue;
        if (k.value("flags").toString().contains(QLatin1Char('K')))
            p.videoKeys.push_back(p.videoTimes.size());
        p.videoTimes.push_back(k.value("pts_time").toString().toDouble());
        p.videoBytes += k.value("size").toString().toLongLong();
    }
    p.duration = o.value("format").toObject().value("duration").toString().toDouble();
    return p;
}

// The counter painted on each decoded picture, in presentation order: the
// picture is brought to the screen's size, the counter's row cut out and
// each block averaged to one grey value.
// everyPicture: one value per picture the file holds, none filled in or
// left out for a constant rate.
std::vector<unsigned> Counters(const QString &file, bool everyPicture = false)
{
    QProcess ffmpeg;
    QStringList args{"-v", "error", "-i", file, "-an", "-vf",
                     QStringLiteral("scale=%1:%2:flags=area,crop=%3:%4:0:0,scale=%5:1:flags=area")
                         .arg(kScreenW).arg(kScreenH).arg(kBits * kBlock).arg(kBlock).arg(kBits),
                     "-pix_fmt", "gray"};
    if (everyPicture)
        args << "-fps_mode" << "passthrough";
    ffmpeg.start("ffmpeg", args << "-f" << "rawvideo" << "-");
    std::vector<unsigned> values;
    if (!ffmpeg.waitForFinished(120000))
        return values;
    const QByteArray raw = ffmpeg.readAllStandardOutput();
    for (int at = 0; at + kBits <= raw.size(); at += kBits) {
        unsigned gray = 0;
        for (int b = 0; b < kBits; ++b)
            gray |= (uint8_t(raw[at + b]) >= 128 ? 1u : 0u) << b;
        unsigned n = gray;
        for (unsigned shift = gray >> 1; shift; shift >>= 1)
            n ^= shift;
        values.push_back(n);
    }
    return values;
}

// Decoding errors ffmpeg reports for the whole file (empty when clean).
QString DecodeErrors(const QString &file)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", file, "-f", "null", "-"});
    if (!ffmpeg.waitForFinished(120000))
        return QStringLiteral("ffmpeg did not finish");
    return QString::fromUtf8(ffmpeg.readAllStandardError()).trimmed();
}

QStringList FilesUnder(const QString &dir, const QString &pattern)
{
    QStringList files;
    QDirIterator it(dir, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// The names of the threads that run now, sorted: the program's own (node
// threads are plain QThreads, the others keep the process's name) unless
// every thread is asked for.
QStringList ThreadNames(bool everyThread = false)
{
    const QString process = QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(7);
    QStringList names;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly))
        {
            const QString name = QString::fromUtf8(comm.readAll()).trimmed();
            if (everyThread || name == QLatin1String("QThread") || name.startsWith(process))
                names << name;
        }
    }
    names.sort();
    return names;
}

// System V shared memory segments mapped into this process.
int SharedSegments()
{
    QFile f(QStringLiteral("/proc/self/maps"));
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count("/SYSV")) : -1;
}

// The stream's onMetaData fields, by name.
QJsonObject MetaData(const TestPeerProcess &ingest)
{
    QJsonObject fields;
    for (const QJsonObject &o : IngestLog(ingest)) {
        const QJsonArray values = o.value("values").toArray();
        if (values.size() < 3 || values.at(1).toString() != QLatin1String("onMetaData"))
            continue;
        for (const QJsonValue &pair : values.at(2).toObject().value("_props").toArray())
            fields[pair.toArray().at(0).toString()] = pair.toArray().at(1);
        break;
    }
    return fields;
}

// What other processes took of the cores this process may run on, from
// the start of a show to its stop: the share of those cores' time that
// neither stood idle nor went to this process. The rig's own servers (the X
// server, the ingest, the sound server) count as others and stay well under
// a tenth; busy loops beside the show or a shared runner take a third and
// more. A starved encoder rightly fills in pictures and sends them in
// bunches, so the checks of what a quiet machine gives hold only on one.
class OthersOnOurCores
{
public:
    void start() { m_start = Now(); }
    double share() const
    {
        const Sample end = Now();
        const double total = end.total - m_start.total;
        const double others = (end.busy - m_start.busy) - (end.own - m_start.own);
        return total > 0 ? std::clamp(others / total, 0.0, 1.0) : 0.0;
    }

private:
    // Clock ticks of the allowed cores (busy and in all) and of this process.
    struct Sample {
        double busy = 0, total = 0, own = 0;
    };
    static Sample Now()
    {
        Sample s;
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
            return s;
        QFile stat(QStringLiteral("/proc/stat"));
        if (stat.open(QIODevice::ReadOnly))
            for (const QByteArray &line : stat.readAll().split('\n')) {
                const QList<QByteArray> f = line.simplified().split(' ');
                bool isCpu = false;
                const int cpu = f.value(0).startsWith("cpu") ? f.value(0).mid(3).toInt(&isCpu) : -1;
                if (!isCpu || f.size() < 9 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &allowed))
                    continue;
                // user nice system idle iowait irq softirq steal
                double all = 0;
                for (int k = 1; k <= 8; ++k)
                    all += f[k].toDouble();
                s.total += all;
                s.busy += all - f[4].toDouble() - f[5].toDouble();
            }
        QFile self(QStringLiteral("/proc/self/stat"));
        if (self.open(QIODevice::ReadOnly)) {
            // After the name in brackets: utime and stime are the 12th and
            // 13th fields, the children's (ended and waited for) the next two.
            const QByteArray all = self.readAll();
            const QList<QByteArray> f = all.mid(all.lastIndexOf(')') + 2).simplified().split(' ');
            for (int k = 11; k <= 14; ++k)
                s.own += f.value(k).toDouble();
        }
        return s;
    }

    Sample m_start = Now();
};

// Above this share the machine was not the show's own.
constexpr double kQuietOthersShare = 0.25;

struct Member {
    SettingsLevelType level;
    const char *quality; // the service's name for it
};

// A member of a multi-quality level as its stream should reach the ingest.
struct MemberStream {
    Member member;
    int width, height;
    double fps;      // pictures per second
    int keyInterval; // pictures from one key picture to the next
    int h264Level;   // level_idc the stream signals
};

class GoLive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!InPrivateNetwork())
            GTEST_SKIP() << "no private network namespace for the port 1935";
        Servers &s = TheServers();
        if (!s.ok)
            GTEST_SKIP() << "no Xvfb, PulseAudio or fake web service";
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(CopyShippedResources(m_dir.path())) << "build the resources first";
        SetMainThread();
        m_settings = std::make_unique<HarvolySettings>(m_dir.path() + QLatin1Char('/'));
        m_settings->Load();
        SetSettingsObject(m_settings.get());
        m_boxes.install();
        SecretStore::Instance().UseFileStore(m_dir.path() + QStringLiteral("/private"));
        auto global = m_settings->GetGlobal();
        for (const auto *key : {&gkey::ApiServer, &gkey::OAuthServer})
            global->Set(*key, s.service->base());
        global->Set(gkey::savetofile, true);
        global->Set(gkey::tcp_time_out, 5000);
    }

    void TearDown() override
    {
        if (GlobalCommanderExists()) {
            PostedCommandRunner::Drain();
            deleteGlobalCommander();
        }
        APIModule::getInstance()->SetCurrentBroadcast(nullptr);
        APIModule::getInstance()->ReleaseBroadcast();
        HttpHandler::StopWorkers();
        SetSettingsObject(nullptr);
    }

    // The program's start-up from the settings on: the root with every node,
    // initialised (every node thread started), and the screen area the
    // control bar frames.
    void StartProgram()
    {
        GlobalCommander *root = getGlobalCommander();
        root->initialize();
        CaptureAreaCmd area(0, 0, kScreenW, kScreenH);
        root->execCommand(&area);
    }

    // The main window's "GO LIVE": the request posted, then live.
    bool PostStart(int timeoutMs = 60000)
    {
        m_others.start();
        getGlobalCommander()->execCommandInQtThread(new StartBroadcastRequestCmd);
        return WaitFor([] { return getGlobalCommander()->broadcast().state() == BS_LIVE; }, timeoutMs);
    }
    bool PostStop(int timeoutMs = 60000)
    {
        getGlobalCommander()->execCommandInQtThread(new StopBroadcastRequestCmd);
        const bool stopped = WaitFor([] { return getGlobalCommander()->broadcast().state() == BS_IDLE; }, timeoutMs);
        m_othersShare = m_others.share();
        std::printf("others took %.0f %% of this process's cores during the show\n", m_othersShare * 100);
        return stopped;
    }
    // Whether the last show had the machine to itself (OthersOnOurCores).
    bool QuietShow() const { return m_othersShare < kQuietOthersShare; }
    static void Run(int ms) { WaitFor([] { return false; }, ms); }
    // Runs ms and says whether the broadcast was live all along.
    static bool StaysLive(int ms)
    {
        bool live = true;
        WaitFor([&] { return !(live = getGlobalCommander()->broadcast().state() == BS_LIVE); }, ms);
        return live;
    }

    // One ingest per member, each on addresses of its own, and the service's
    // broadcast naming them.
    void Ingests(const std::vector<Member> &members, QStringList extra = {})
    {
        StartIngests(members, extra);
        if (!HasFatalFailure())
            SignInOnLoopback(*TheServers().service, QStringLiteral("liveuser"), kLogin, m_points);
    }
    void StartIngests(const std::vector<Member> &members, const QStringList &extra = {})
    {
        std::vector<LoopbackPoint> points;
        for (size_t k = 0; k < members.size(); ++k) {
            const QString net = QStringLiteral("127.0.%1.").arg(k + 1);
            const QString stream = QStringLiteral("live-%1").arg(members[k].quality).toLower();
            points.push_back({QString::fromLatin1(members[k].quality), net + "1", stream, net + "2", stream});
            QStringList args{QStringLiteral("{portfile}"), "listen=" + net + "1:1935," + net + "2:1935",
                             QStringLiteral("login=") + kLogin};
            args << extra;
            m_ingests.push_back(StartPythonPeer(QuillonTestSourceDir(), QStringLiteral("rtmp_ingest.py"), args));
            ASSERT_TRUE(m_ingests.back() && m_ingests.back()->port() != 0);
        }
        m_points = points;
    }
    // The level chosen, its ingests, the program started and live.
    void LiveAt(SettingsLevelType level, const std::vector<Member> &members)
    {
        m_settings->SetCurrentSettingsLevel(level);
        Ingests(members);
        if (HasFatalFailure())
            return;
        StartProgram();
        ASSERT_TRUE(PostStart()) << "live";
    }
    // Live at the HD, medium and mobile level for a few seconds; each
    // member's stream read back against what is expected of it.
    void ExpectMultiQualityMembers(const std::vector<MemberStream> &expected);
    QString Flv(size_t k) const { return m_ingests.at(k)->dir() + QStringLiteral("/out.flv"); }
    QStringList Recordings() const { return FilesUnder(m_home.path(), QStringLiteral("*.mp4")); }

    TempHome m_home;
    QTemporaryDir m_dir;
    std::unique_ptr<HarvolySettings> m_settings;
    PostedCommandRunner m_posted;
    BoxRecorder m_boxes;
    std::vector<std::unique_ptr<TestPeerProcess>> m_ingests;
    std::vector<LoopbackPoint> m_points;
    OthersOnOurCores m_others;
    double m_othersShare = 0;
};

// The level's picture as the stream carries it: size, rate, times from zero
// without holes, and the screen's counter in order.
struct LevelPicture {
    int width, height;
    double fps;
    int rate, channels; // of the sound
};
LevelPicture PictureOf(HarvolySettings &store, SettingsLevelType type)
{
    auto level = store.GetGeneralLevel(type);
    return {level->Widget_width(), level->Widget_height(), level->Frames_per_second(),
            level->Audio_samples_per_seconds(), level->Audio_num_channels()};
}

// The tones the sound inputs play: the sine source (the camera's audio,
// handing two seconds at a time) and, where a test feeds it, the tone the
// null sink's monitor (the screen's audio) hears steadily.
constexpr double kSineSourceHz = 440.0;
constexpr double kSteadyToneHz = 1000.0;

// A file's sound decoded to one channel at its own rate.
std::vector<int16_t> DecodedSound(const QString &file)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", file, "-vn", "-ac", "1", "-f", "s16le", "-"});
    std::vector<int16_t> samples;
    if (!ffmpeg.waitForFinished(120000))
        return samples;
    const QByteArray raw = ffmpeg.readAllStandardOutput();
    samples.resize(size_t(raw.size()) / 2);
    std::memcpy(samples.data(), raw.constData(), samples.size() * 2);
    return samples;
}

// The amplitude of a tone of hz in n samples (Goertzel), in sample units.
double ToneAmplitude(const int16_t *x, int n, double hz, int rate)
{
    const double k = 2.0 * std::cos(2.0 * M_PI * hz / rate);
    double s1 = 0, s2 = 0;
    for (int i = 0; i < n; ++i) {
        const double s0 = x[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return 2.0 * std::sqrt(std::max(s1 * s1 + s2 * s2 - k * s1 * s2, 0.0)) / n;
}

// The share of the 50 ms windows of a sound in which a tone is all but
// absent (below 1 % of full scale; the inputs play at about half scale).
double AbsentShare(const std::vector<int16_t> &sound, int rate, double hz)
{
    const int window = rate / 20;
    const size_t windows = sound.size() / size_t(window);
    size_t absent = 0;
    for (size_t w = 0; w < windows; ++w)
        absent += ToneAmplitude(sound.data() + w * size_t(window), window, hz, rate) < 328.0;
    return windows ? double(absent) / double(windows) : 1.0;
}

// A steady tone's jumps: places where the sound goes on a few samples early
// or late (samples lost or repeated) while the tone itself goes on. The tone's
// phase is measured in 50 ms windows against a clock running from the first
// sample (every tone here completes whole cycles in 50 ms, so the other tone
// of a mix does not leak in); a steady tone keeps it, a jump of k samples
// moves it by 2 pi hz k / rate. Two windows apart, so that a jump inside a
// window is seen whole; 0.25 rad is 4 samples of a 440 Hz tone at 44100 Hz,
// 2 of a 1000 Hz one; AAC moves a half-scale tone's phase by far less.
// Windows where the tone is faint (the start, a gap) are left out: holes are
// the business of SoundHoles. From the first second to the last; the last
// half second holds the stop's filling. Returns the times (s) of the jumps.
std::vector<double> SoundJumps(const std::vector<int16_t> &sound, int rate, double hz)
{
    const int window = rate / 20;
    const size_t windows = sound.size() / size_t(window);
    std::vector<double> phase(windows), amplitude(windows);
    const double w = 2.0 * M_PI * hz / rate;
    for (size_t k = 0; k < windows; ++k) {
        double re = 0, im = 0;
        for (int i = 0; i < window; ++i) {
            const size_t n = k * size_t(window) + size_t(i);
            const double angle = std::fmod(w * double(n), 2.0 * M_PI);
            re += sound[n] * std::cos(angle);
            im -= sound[n] * std::sin(angle);
        }
        phase[k] = std::atan2(im, re);
        amplitude[k] = 2.0 * std::hypot(re, im) / window;
    }
    std::vector<double> jumps;
    for (size_t k = 20; k + 12 < windows; ++k) {
        if (amplitude[k - 1] < 1000.0 || amplitude[k + 1] < 1000.0)
            continue;
        const double d = std::remainder(phase[k + 1] - phase[k - 1], 2.0 * M_PI);
        if (std::fabs(d) > 0.25) {
            jumps.push_back(double(k) / 20.0);
            k += 2;
        }
    }
    return jumps;
}

// The holes of a tone: the times (s) of the 50 ms windows, from the first
// second to the last, in which it is all but absent (as AbsentShare).
std::vector<double> SoundHoles(const std::vector<int16_t> &sound, int rate, double hz)
{
    const int window = rate / 20;
    const size_t windows = sound.size() / size_t(window);
    std::vector<double> holes;
    for (size_t k = 20; k + 20 < windows; ++k)
        if (ToneAmplitude(sound.data() + k * size_t(window), window, hz, rate) < 328.0)
            holes.push_back(double(k) / 20.0);
    return holes;
}

// Neither tone of a file's sound has a hole (SoundHoles) or jumps
// (SoundJumps) from its first second to its last. The figures are printed.
void ExpectSoundWholeAndSteady(const QString &file, std::vector<double> tones)
{
    SCOPED_TRACE(file.toStdString());
    const Probe p = ProbeFile(file);
    const Probe::Stream *audio = p.of("audio");
    ASSERT_NE(audio, nullptr) << "no sound";
    const std::vector<int16_t> sound = DecodedSound(file);
    const double seconds = double(sound.size()) / audio->rate;
    auto times = [](const std::vector<double> &at) {
        QStringList list;
        for (size_t i = 0; i < at.size() && i < 40; ++i)
            list << QString::number(at[i], 'f', 2);
        return list.join(' ').toStdString();
    };
    for (double hz : tones) {
        const std::vector<double> holes = SoundHoles(sound, audio->rate, hz);
        const std::vector<double> jumps = SoundJumps(sound, audio->rate, hz);
        std::printf("sound| %s %.0f Hz: %zu holes of 50 ms, %zu jumps in %.1f s\n",
                    QFileInfo(file).fileName().toUtf8().constData(), hz, holes.size(), jumps.size(), seconds);
        EXPECT_TRUE(holes.empty()) << holes.size() << " windows of 50 ms without the " << hz << " Hz tone in "
                                   << seconds << " s, at " << times(holes);
        EXPECT_TRUE(jumps.empty()) << jumps.size() << " jumps of the " << hz << " Hz tone in " << seconds
                                   << " s, at " << times(jumps);
    }
    std::fflush(stdout);
}

// The level's sound as AAC at its rate and channels, heard throughout: each
// tone is there in all but 1 % of the 50 ms windows. In a whole show (not a
// reconnected stream, whose pictures wait for a key frame) the sound lasts
// as long as the pictures, to one AAC frame.
void ExpectLevelSound(const QString &file, const LevelPicture &level, std::vector<double> tones = {kSineSourceHz},
                      bool wholeShow = true)
{
    SCOPED_TRACE(file.toStdString());
    const Probe p = ProbeFile(file);
    const Probe::Stream *audio = p.of("audio");
    ASSERT_NE(audio, nullptr) << "no sound";
    EXPECT_EQ(audio->codec, QStringLiteral("aac"));
    EXPECT_EQ(audio->rate, level.rate);
    EXPECT_EQ(audio->channels, level.channels);
    ASSERT_GT(audio->rate, 0);
    const std::vector<int16_t> sound = DecodedSound(file);
    ASSERT_FALSE(sound.empty());
    for (double hz : tones)
        EXPECT_LT(AbsentShare(sound, audio->rate, hz), 0.01) << "the " << hz << " Hz tone is missing";

    if (!wholeShow)
        return;
    ASSERT_GT(p.videoTimes.size(), 1u);
    const double frame = 1024.0 / audio->rate;
    // The pictures end a period after the last one (the stop's copies make
    // the last step one period); a gap the stamps jumped over is time, as
    // the sound is.
    const auto [first, last] = std::minmax_element(p.videoTimes.begin(), p.videoTimes.end());
    const double picture = *last - *first + 1.0 / level.fps;
    // Stream times are whole milliseconds.
    EXPECT_NEAR(double(sound.size()) / audio->rate, picture, frame + 0.002) << "the sound against the pictures";
}

// seconds < 0: a reconnected stream, whose sound starts at time 0 and
// whose pictures at the next key frame; checked from its first picture on.
// quiet: the show had the machine to itself (GoLive::QuietShow).
// gaps: what the show's log says of the stamps (StampGapsOf). A starved
// clock makes the stamps jump where a lag cannot be caught up: the steps
// are one period each but for those gaps, which stand where and as the
// program logged them. The steps check the rate too: a file's average one
// counts the gaps against it.
void ExpectLevelVideo(const QString &file, const LevelPicture &level, double seconds, bool quiet,
                      const StampGaps &gaps)
{
    SCOPED_TRACE(file.toStdString());
    const Probe p = ProbeFile(file);
    const Probe::Stream *video = p.of("video");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codec, QStringLiteral("h264"));
    EXPECT_EQ(video->width, level.width);
    EXPECT_EQ(video->height, level.height);
    const double fps = level.fps;
    const bool whole = seconds >= 0;
    if (whole) {
        EXPECT_NEAR(p.duration, seconds, 1.0);
    }

    ASSERT_FALSE(p.videoTimes.empty());
    if (whole) {
        EXPECT_NEAR(p.videoTimes.front(), 0.0, 1.0 / fps) << "the first picture is at time 0";
    }
    // One period per step at the level's rate, but for the logged gaps.
    ExpectStampsAsLogged(p.videoTimes, fps, gaps, whole);

    // The file's own pictures: a player's copies over a gap are no repeats.
    const std::vector<unsigned> counters = Counters(file, true);
    ASSERT_GE(counters.size(), p.videoTimes.size() * 9 / 10) << "every picture decodes";
    size_t repeats = 0;
    for (size_t i = 1; i < counters.size(); ++i) {
        if (counters[i] < counters[i - 1])
            ADD_FAILURE() << "picture " << i << " shows counter " << counters[i] << " after " << counters[i - 1];
        repeats += counters[i] == counters[i - 1];
    }
    // The screen changes twice per picture period: a repeat means a picture
    // the constant frame rate had to fill in. On two cores, 1080p encoding
    // alone takes most of the machine and about one picture in six is
    // filled in; more than one in five means pictures are lost on the way.
    // Starved by other processes the encoder rightly fills in more: the
    // order above and the gaps hold all the same.
    if (quiet) {
        EXPECT_LE(repeats, counters.size() / 5) << "pictures repeated";
    } else {
        std::printf("%zu of %zu pictures repeated on a busy machine\n", repeats, counters.size());
    }
}

} // namespace

TEST_F(GoLive, HdLevelStreamAndRecordingCarryTheScreenInOrder)
{
    TestLogCapture log;
    ASSERT_NO_FATAL_FAILURE(LiveAt(SETTINGS_LEVEL_HD, {{SETTINGS_LEVEL_HD, "HD"}}));
    QElapsedTimer live;
    live.start();
    Run(8000);
    const double seconds = live.elapsed() / 1000.0;
    ASSERT_TRUE(PostStop()) << "stopped";
    EXPECT_TRUE(m_boxes.boxes.empty()) << m_boxes.boxes.front().text.toStdString();
    EXPECT_EQ(PublishedName(*m_ingests[0]), m_points[0].primaryStream);

    const LevelPicture level = PictureOf(*m_settings, SETTINGS_LEVEL_HD);
    const StampGaps gaps = StampGapsOf(log.messages());
    ExpectLevelVideo(Flv(0), level, seconds, QuietShow(), gaps);
    ExpectLevelSound(Flv(0), level);
    const QStringList mp4 = Recordings();
    ASSERT_EQ(mp4.size(), 1) << mp4.join(' ').toStdString();
    ExpectLevelVideo(mp4[0], level, seconds, QuietShow(), gaps);
    ExpectLevelSound(mp4[0], level);
    EXPECT_EQ(DecodeErrors(mp4[0]), QString());
}

// Regression: the sine source hands two seconds of sound at once; each
// burst restarted the capture's time model, and what was published and
// recorded was silence with a short loud burst every two seconds, which the
// mean level over the file did not notice. Beside it the null sink's monitor
// hears a steady tone. For a minute on air both tones are heard in every
// 50 ms of the stream and of the recording, from the first second to the
// picture's end (a model restarted at start-up left a hole there), and
// neither jumps (a model refitted from the thirtieth second moved the
// blocks). The show lasts an odd number of seconds, so the stop falls
// between two bursts and the last one has to be awaited. It runs beside busy
// loops on its own cores (kSoundTestLoad per core): a late capture thread
// makes the bursts come irregularly, and the sound must stay whole all the
// same.
constexpr int kSoundTestLoad = 4;
TEST_F(GoLive, BurstingAndSteadySoundComeThroughWholeForAMinute)
{
    const PrivatePulseAudio &pulse = TheServers().pulse;
    QString module;
    ASSERT_EQ(pulse.pactl({"load-module", "module-sine", "sink=quillon_sink",
                           QStringLiteral("frequency=%1").arg(kSteadyToneHz)}, &module), 0);
    struct Unload {
        const PrivatePulseAudio &pulse;
        QString module;
        ~Unload() { pulse.pactl({"unload-module", module.trimmed()}); }
    } unload{pulse, module};
    // The null sink renders in two-second blocks until some client asks for
    // less: one listening already keeps it steady, as a desktop's playing
    // sink is, so its monitor has sound from the start.
    QProcess listener;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PULSE_SERVER", pulse.server());
    listener.setProcessEnvironment(env);
    listener.setStandardOutputFile(QProcess::nullDevice());
    listener.start("parec", {"-d", "quillon_sink.monitor", "--latency-msec=20"});
    ASSERT_TRUE(listener.waitForStarted(5000));
    struct Stop {
        QProcess &p;
        ~Stop() { p.kill(); p.waitForFinished(5000); }
    } stopListener{listener};
    Run(2500);

    {
        const auto load = CpuLoad::PerCore(kSoundTestLoad, 300);
        std::printf("sound| beside %d busy loops on %d cores\n", load->Loops(), CpuLoad::Cores());
        ASSERT_NO_FATAL_FAILURE(LiveAt(SETTINGS_LEVEL_NORMAL, {{SETTINGS_LEVEL_NORMAL, "Normal"}}));
        Run(61000);
        ASSERT_TRUE(PostStop()) << "stopped";
    }
    EXPECT_TRUE(m_boxes.boxes.empty()) << m_boxes.boxes.front().text.toStdString();

    const LevelPicture level = PictureOf(*m_settings, SETTINGS_LEVEL_NORMAL);
    ExpectLevelSound(Flv(0), level, {kSineSourceHz, kSteadyToneHz});
    ExpectSoundWholeAndSteady(Flv(0), {kSineSourceHz, kSteadyToneHz});
    const QStringList mp4 = Recordings();
    ASSERT_EQ(mp4.size(), 1) << mp4.join(' ').toStdString();
    ExpectLevelSound(mp4[0], level, {kSineSourceHz, kSteadyToneHz});
    ExpectSoundWholeAndSteady(mp4[0], {kSineSourceHz, kSteadyToneHz});
}

// Checks that the encoder node forced a key picture at every multiple of
// `interval` from the first picture on and nowhere else. The encoder's
// scene detection adds keys of its own (a stall makes the next picture a
// new scene), rightly and anywhere, so the stream's keys alone cannot tell.
// The node logs at the stop how many it forced in how many pictures (one
// line per encoder node, picked by its interval): with a key in the stream
// at every multiple, as many forced as there are multiples leaves none
// forced elsewhere.
void ExpectKeysEvery(const Probe &p, int interval, const QStringList &log)
{
    ASSERT_GT(interval, 0);
    static const QRegularExpression forcedLine(
        QStringLiteral("^H264vSoftsEncoderCommander: (\\d+) key pictures forced in (\\d+) pictures, one every (\\d+)$"));
    long long forced = -1, encoded = -1;
    for (const QString &m : log)
        if (const auto f = forcedLine.match(m); f.hasMatch() && f.captured(3).toInt() == interval) {
            forced = f.captured(1).toLongLong();
            encoded = f.captured(2).toLongLong();
        }
    ASSERT_GE(forced, 0) << "no encoder node logged its keys at an interval of " << interval;
    EXPECT_EQ(forced, std::max(encoded - 1, 0LL) / interval)
        << "key pictures forced in " << encoded << " pictures: the multiples of " << interval << " only";
    std::set<size_t> keys(p.videoKeys.begin(), p.videoKeys.end());
    std::string missing, all;
    for (size_t at = 0; at < p.videoTimes.size(); at += size_t(interval))
        if (!keys.count(at))
            missing += ' ' + std::to_string(at);
    for (size_t k : p.videoKeys)
        all += ' ' + std::to_string(k);
    EXPECT_TRUE(missing.empty()) << "forced key pictures missing at" << missing << "; keys at" << all;
}

void GoLive::ExpectMultiQualityMembers(const std::vector<MemberStream> &expected)
{
    std::vector<Member> members;
    for (const MemberStream &e : expected)
        members.push_back(e.member);
    m_settings->SetCurrentSettingsLevel(SETTINGS_LEVEL_HD_MEDIUM_MOBILE);
    Ingests(members);
    if (HasFatalFailure())
        return;
    TestLogCapture log;
    StartProgram();
    ASSERT_TRUE(PostStart()) << "live";
    Run(6000);
    ASSERT_TRUE(PostStop()) << "stopped";
    EXPECT_TRUE(m_boxes.boxes.empty()) << m_boxes.boxes.front().text.toStdString();
    const QStringList messages = log.messages();

    for (size_t k = 0; k < expected.size(); ++k) {
        const MemberStream &e = expected[k];
        SCOPED_TRACE(e.member.quality);
        EXPECT_EQ(PublishedName(*m_ingests[k]), m_points[k].primaryStream);
        const Probe p = ProbeFile(Flv(k));
        const Probe::Stream *video = p.of("video");
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->width, e.width);
        EXPECT_EQ(video->height, e.height);
        // A flat screen needs less than the level's rate; the stream
        // announces that rate and stays under its ceiling.
        const int levelKbps = m_settings->GetH264Level(e.member.level)->Video_bitrate();
        EXPECT_EQ(MetaData(*m_ingests[k]).value("videodatarate").toInt(), levelKbps);
        const double kbps = p.duration > 0 ? p.videoBytes * 8.0 / p.duration / 1000.0 : 0;
        EXPECT_GT(kbps, 0.0);
        EXPECT_LT(kbps, levelKbps * 1.5);

        std::printf("%-8s %5dx%-5d %6.2f fps  %zu key pictures in %zu  level %d\n", e.member.quality, video->width,
                    video->height, video->fps, p.videoKeys.size(), p.videoTimes.size(), video->level);
        EXPECT_NEAR(video->fps, e.fps, 0.5);
        ASSERT_GE(p.videoKeys.size(), 3u) << "key pictures";
        EXPECT_EQ(p.videoKeys.front(), 0u) << "the stream starts with a key picture";
        ExpectKeysEvery(p, e.keyInterval, messages);
        EXPECT_EQ(video->level, e.h264Level);
    }
}

// The layered way (the default): one encoder makes every member from the
// same pictures, so all go out at the picture rate of the highest member
// and with the key interval of the level itself. The encoder is set up
// from the main member's presets: the smallest stream, the base one,
// signals that preset's H.264 level, the others the encoder's own layer
// level; a picture wider than 1300 or taller than 800 pixels gets 5.1.
// Each member's size is rounded as a single encoder rounds it.
TEST_F(GoLive, MultiQualityLevelPublishesOneStreamPerMember)
{
    const int keys = m_settings->GetGeneralLevel(SETTINGS_LEVEL_HD_MEDIUM_MOBILE)->KeyFramesEvery();
    ExpectMultiQualityMembers({{{SETTINGS_LEVEL_HD, "HD"}, 1920, 1080, 30, keys, 51},
                               {{SETTINGS_LEVEL_MEDIUM, "Medium"}, 856, 482, 30, keys, 41},
                               {{SETTINGS_LEVEL_MOBILE, "Mobile"}, 428, 242, 30, keys, 40}});
}

// One encoder per member: each keeps the key interval of its own level file
// and the H.264 level of its own preset; the pictures still come at the
// rate of the highest member, so every member goes out at that rate. Each
// encoder rounds its width up to a multiple of 4 and the height by as much.
TEST_F(GoLive, PerProfileEncodersKeepEachMembersKeyIntervalAndLevel)
{
    m_settings->GetGlobal()->Set(gkey::parallel_stream, false);
    ExpectMultiQualityMembers({{{SETTINGS_LEVEL_HD, "HD"}, 1920, 1080, 30, 60, 51},
                               {{SETTINGS_LEVEL_MEDIUM, "Medium"}, 856, 482, 30, 50, 31},
                               {{SETTINGS_LEVEL_MOBILE, "Mobile"}, 428, 242, 30, 30, 21}});
}

// The tags of one published connection, as the ingest kept them apart.
struct ConnectionStart {
    bool videoHeaderFirst = false; // the AVC sequence header before any picture
    bool audioHeaderFirst = false; // the AAC one before any sound (or no sound)
    bool audio = false;
    uint32_t firstTime = ~0u;      // of the first media tag
};
ConnectionStart StartOf(const QString &flv)
{
    ConnectionStart c;
    bool videoSeen = false, audioSeen = false;
    for (const FlvTag &t : ReadFlvTags(flv)) {
        if ((t.type != 8 && t.type != 9) || t.body.size() < 2)
            continue;
        c.firstTime = std::min(c.firstTime, t.timestamp);
        const bool header = t.body[1] == 0;
        if (t.type == 9 && !videoSeen) {
            videoSeen = true;
            c.videoHeaderFirst = header && t.body[0] == 0x17;
        }
        if (t.type == 8 && !audioSeen) {
            audioSeen = c.audio = true;
            c.audioHeaderFirst = header && (t.body[0] >> 4) == 10;
        }
    }
    if (!c.audio)
        c.audioHeaderFirst = true;
    return c;
}

// How far a connection's first picture comes after its first sound, in ms
// of stream time (sequence headers left out); a large number when either
// is missing.
double PictureAfterSoundMs(const QString &flv)
{
    double picture = -1, sound = -1;
    for (const FlvTag &t : ReadFlvTags(flv)) {
        if (t.body.size() < 2 || t.body[1] == 0)
            continue;
        if (t.type == 9 && picture < 0)
            picture = t.timestamp;
        else if (t.type == 8 && sound < 0)
            sound = t.timestamp;
    }
    return picture < 0 || sound < 0 ? 1e9 : picture - sound;
}

// The ingest closes the connection mid-run: the stream comes back on a new
// connection that starts over (time 0, both sequence headers) while the
// broadcast stays live, and the recording goes on without a hole.
TEST_F(GoLive, DroppedConnectionComesBackByItself)
{
    TestLogCapture log;
    ASSERT_NO_FATAL_FAILURE(LiveAt(SETTINGS_LEVEL_HD, {{SETTINGS_LEVEL_HD, "HD"}}));
    QElapsedTimer live;
    live.start();
    Run(3000);
    QFile drop(m_ingests[0]->dir() + QStringLiteral("/drop"));
    ASSERT_TRUE(drop.open(QIODevice::WriteOnly));
    drop.close();
    const QString second = m_ingests[0]->dir() + QStringLiteral("/conn2.flv");
    bool stayedLive = true;
    // The recovery waits 10 s after the loss before it reconnects.
    const bool back = WaitFor([&] {
        stayedLive = stayedLive && getGlobalCommander()->broadcast().state() == BS_LIVE;
        return QFileInfo(second).size() > 0;
    }, 40000);
    EXPECT_TRUE(back) << "no second connection";
    WaitFor([&] {
        stayedLive = stayedLive && getGlobalCommander()->broadcast().state() == BS_LIVE;
        return false;
    }, 4000);
    const double seconds = live.elapsed() / 1000.0;
    ASSERT_TRUE(PostStop()) << "stopped";
    EXPECT_TRUE(stayedLive) << "the broadcast ended";
    EXPECT_TRUE(m_boxes.boxes.empty()) << m_boxes.boxes.front().text.toStdString();
    ASSERT_TRUE(back);

    const ConnectionStart start = StartOf(second);
    EXPECT_TRUE(start.videoHeaderFirst) << "the new connection starts with the AVC sequence header";
    EXPECT_TRUE(start.audioHeaderFirst) << "the new connection starts with the AAC sequence header";
    EXPECT_EQ(start.firstTime, 0u) << "the new stream starts at time 0";
    const LevelPicture level = PictureOf(*m_settings, SETTINGS_LEVEL_HD);
    const StampGaps gaps = StampGapsOf(log.messages());
    ExpectLevelVideo(second, level, -1, QuietShow(), gaps);
    ExpectLevelSound(second, level, {kSineSourceHz}, false);
    EXPECT_EQ(DecodeErrors(second), QString());

    const QStringList mp4 = Recordings();
    ASSERT_EQ(mp4.size(), 1) << mp4.join(' ').toStdString();
    ExpectLevelVideo(mp4[0], level, seconds, QuietShow(), gaps);
    ExpectLevelSound(mp4[0], level);
    EXPECT_EQ(DecodeErrors(mp4[0]), QString());
}

// Regression: a new connection waited for the next regular key picture, so
// its pictures came back seconds after its sound. With a steady sound
// source and key pictures ten seconds apart, the pictures of the connection
// that comes back start within one frame period of its sound.
TEST_F(GoLive, ReconnectedPicturesResumeWithTheSound)
{
    SetSystemCaptureDevices(SyntheticCaptureDevices::WithDefaultDevices());
    struct Restore { ~Restore() { SetSystemCaptureDevices(nullptr); } } restore;
    m_settings->GetGeneralLevel(SETTINGS_LEVEL_HD)->KeyFramesEvery(300);
    ASSERT_NO_FATAL_FAILURE(LiveAt(SETTINGS_LEVEL_HD, {{SETTINGS_LEVEL_HD, "HD"}}));
    Run(2000);
    QFile drop(m_ingests[0]->dir() + QStringLiteral("/drop"));
    ASSERT_TRUE(drop.open(QIODevice::WriteOnly));
    drop.close();
    const QString second = m_ingests[0]->dir() + QStringLiteral("/conn2.flv");
    // The recovery waits 10 s after the loss before it reconnects.
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(second).size() > 0; }, 40000)) << "no second connection";
    Run(3000);
    ASSERT_TRUE(PostStop()) << "stopped";
    const double frame = 1000.0 / PictureOf(*m_settings, SETTINGS_LEVEL_HD).fps;
    EXPECT_LE(std::abs(PictureAfterSoundMs(second)), frame) << "first picture against first sound, ms";
}

// Regression: a full disk while recording went unnoticed and left a file
// nothing played. The recording disk fills up while live: one message, the
// broadcast stays live with its whole stream, and the file plays up to the
// moment the disk was full.
TEST_F(GoLive, FullRecordingDiskLeavesThePlayableFileAndTheBroadcastLive)
{
    FullDisk disk(DiskFault::FullTmpfs, m_dir.path() + QStringLiteral("/disk"), "64m");
    if (!disk.Usable())
        GTEST_SKIP() << disk.WhyNot().toStdString();
    m_settings->GetGlobal()->VideoSaveFolder(disk.Folder());
    TestLogCapture log;
    ASSERT_NO_FATAL_FAILURE(LiveAt(SETTINGS_LEVEL_HD, {{SETTINGS_LEVEL_HD, "HD"}}));
    QElapsedTimer live;
    live.start();
    Run(3000);
    // On a busy machine the encoder can lag the show by seconds: the disk
    // fills once the recording holds a second and a half of pictures (its
    // size table has a four-byte record per picture written), however long
    // that took.
    const auto recorded = [&] {
        qint64 pictures = 0;
        for (const QString &f : FilesUnder(disk.Folder(), QStringLiteral("*_Video_framesize.hdr_tmp")))
            pictures += QFileInfo(f).size() / 4;
        return pictures;
    };
    EXPECT_TRUE(WaitFor([&] { return recorded() >= 45; }, 30000)) << recorded() << " pictures recorded";
    std::printf("disk| filled %.1f s into the show, %lld pictures recorded\n", live.elapsed() / 1000.0,
                static_cast<long long>(recorded()));
    disk.Fill();
    const double filled = live.elapsed() / 1000.0;
    const bool stayedLive = StaysLive(4000);
    const double seconds = live.elapsed() / 1000.0;
    ASSERT_TRUE(PostStop()) << "stopped";
    EXPECT_TRUE(stayedLive) << "the broadcast ended";
    const BroadcastErrorMessage told = BroadcastErrorMessageFor(BEC_RECORDING_FAILED, 0, 0);
    ASSERT_EQ(m_boxes.boxes.size(), 1u);
    EXPECT_EQ(m_boxes.boxes[0].title, told.title);

    const LevelPicture level = PictureOf(*m_settings, SETTINGS_LEVEL_HD);
    ExpectLevelVideo(Flv(0), level, seconds, QuietShow(), StampGapsOf(log.messages()));
    const QStringList mp4 = FilesUnder(disk.Folder(), QStringLiteral("*.mp4"));
    ASSERT_EQ(mp4.size(), 1) << mp4.join(' ').toStdString();
    const Probe p = ProbeFile(mp4[0]);
    ASSERT_TRUE(p.of("video") && p.of("audio")) << "both streams";
    EXPECT_GT(p.duration, 1.0);
    EXPECT_LT(p.duration, filled + 0.5) << "up to the moment the disk was full";
    EXPECT_EQ(DecodeErrors(mp4[0]), QString());
}

// The ingest goes away for good: every reconnection fails, and once the
// attempts "reconnect_count" allows are used up the broadcast ends with the
// gave-up code and its message.
TEST_F(GoLive, IngestThatNeverComesBackEndsTheBroadcast)
{
    m_settings->GetGlobal()->Set(gkey::reconnect_count, 1);
    ASSERT_NO_FATAL_FAILURE(LiveAt(SETTINGS_LEVEL_NORMAL, {{SETTINGS_LEVEL_NORMAL, "Normal"}}));
    Run(2000);
    m_ingests.clear(); // its connection closes and nothing listens any more
    int code = 0;
    // One attempt 10 s after the loss, its connection ladder refused at once.
    const bool over = WaitFor([&] {
        const auto &b = getGlobalCommander()->broadcast();
        code = b.errorCode() ? b.errorCode() : code;
        return b.state() == BS_IDLE;
    }, 60000);
    EXPECT_TRUE(over) << "state " << getGlobalCommander()->broadcast().state();
    EXPECT_EQ(code, int(BEC_RECONNECT_GAVE_UP));
    const BroadcastErrorMessage gaveUp = BroadcastErrorMessageFor(BEC_RECONNECT_GAVE_UP, 0, 0);
    ASSERT_EQ(m_boxes.boxes.size(), 1u);
    EXPECT_EQ(m_boxes.boxes[0].title, gaveUp.title);
    EXPECT_EQ(m_boxes.boxes[0].text, gaveUp.text);
}

TEST_F(GoLive, StopEndsEveryThreadOfTheTreeAndKeepsNoFrames)
{
    // Libraries keep threads for the life of the process once used (Qt's
    // own among the plain QThreads): what the first broadcast leaves behind
    // is the floor, and a second one must leave no more. The frames the
    // packet pool kept for reuse go back to the system with the stop.
    // The screen's shared segments go too, and a root made again holds no
    // more heap, once gone, than the first.
    m_settings->SetCurrentSettingsLevel(SETTINGS_LEVEL_NORMAL);
    QStringList after[2];
    size_t heap[2] = {};
    for (int root = 0; root < 2; ++root) {
        m_ingests.clear();
        Ingests({{SETTINGS_LEVEL_NORMAL, "Normal"}});
        StartProgram();
        ASSERT_TRUE(PostStart()) << "live";
        Run(2000);
        ASSERT_TRUE(PostStop()) << "stopped";
        EXPECT_EQ(PacketData::PooledBufferSize(), 0u) << "pooled after the stop";
        EXPECT_EQ(PacketData::TotalBufferSize(), 0u) << "packet bytes held after the stop";
        EXPECT_EQ(SharedSegments(), 0) << "shared segments mapped after the stop";
        EXPECT_GT(ProbeFile(Flv(0)).videoTimes.size(), 0u);
        PostedCommandRunner::Drain();
        deleteGlobalCommander();
        HttpHandler::StopWorkers();
        WaitFor([] { return false; }, 500);
        after[root] = ThreadNames();
        const struct mallinfo2 m = mallinfo2();
        heap[root] = m.uordblks + m.hblkhd;
    }
    EXPECT_LE(after[1].size(), after[0].size())
        << "after the first: " << after[0].join(' ').toStdString() << "\nafter the second: " << after[1].join(' ').toStdString()
        << "\nevery thread: " << ThreadNames(true).join(' ').toStdString();
    EXPECT_LT(heap[1], heap[0] + (1u << 20)) << "heap bytes in use after the first root " << heap[0] << ", after the second "
                                              << heap[1];
}

namespace {

// Where the process's resident memory is (KiB), from /proc/self/smaps:
// library and other file pages (shared segments among them), the main
// heap, thread stacks (8 MiB reservations), and the rest of the anonymous
// memory (the other threads' heaps and the blocks the C library mapped one
// by one); with the C library's own count beside.
struct MemoryMap {
    long rss = 0, file = 0, anon = 0, mainHeap = 0, stacks = 0, otherAnon = 0;
    long heapInUse = 0, heapFree = 0, mappedBlocks = 0; // malloc's
    int arenas = 0;
    std::map<QString, long> files; // rss by file
    std::map<long, std::pair<int, long>> anonBySize; // mapping KiB -> count, rss
};

MemoryMap ReadMemoryMap()
{
    MemoryMap m;
    QFile f(QStringLiteral("/proc/self/smaps"));
    if (!f.open(QIODevice::ReadOnly))
        return m;
    QString name;
    long size = 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> w = line.simplified().split(' ');
        if (w.isEmpty() || w[0].isEmpty())
            continue;
        if (w[0].contains('-') && !w[0].endsWith(':')) {
            const QList<QByteArray> range = w[0].split('-');
            size = long((range[1].toULongLong(nullptr, 16) - range[0].toULongLong(nullptr, 16)) / 1024);
            name = w.size() > 5 ? QString::fromUtf8(w.mid(5).join(' ')) : QString();
            continue;
        }
        if (w[0] != "Rss:")
            continue;
        const long kb = w.value(1).toLong();
        m.rss += kb;
        if (name.startsWith('/')) {
            m.file += kb;
            m.files[QFileInfo(name).fileName()] += kb;
            continue;
        }
        m.anon += kb;
        if (name == QLatin1String("[heap]"))
            m.mainHeap += kb;
        else if (name.startsWith(QLatin1String("[stack")))
            m.stacks += kb;
        else if (size == 8192)
            m.stacks += kb;
        else
            m.otherAnon += kb;
        auto &bucket = m.anonBySize[size];
        ++bucket.first;
        bucket.second += kb;
    }
#ifdef __GLIBC__
    const struct mallinfo2 mi = mallinfo2();
    m.heapInUse = long(mi.uordblks / 1024);
    m.heapFree = long(mi.fordblks / 1024);
    m.mappedBlocks = long(mi.hblkhd / 1024);
    char *buf = nullptr;
    size_t len = 0;
    if (FILE *s = open_memstream(&buf, &len)) {
        malloc_info(0, s);
        std::fclose(s);
        m.arenas = int(QByteArray(buf, int(len)).count("<heap nr="));
        std::free(buf);
    }
#endif
    return m;
}

// User plus system CPU seconds and minor page faults so far of a process or
// thread (its /proc stat file).
struct ProcessCounts {
    double cpu = 0;
    long faults = 0;
};
ProcessCounts ReadProcessCounts(const QString &statFile = QStringLiteral("/proc/self/stat"))
{
    QFile f(statFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = f.readAll();
    const QList<QByteArray> w = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // w[0] is the third field: minflt is the 10th, utime and stime the 14th and 15th.
    return {(w.value(11).toDouble() + w.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK)), w.value(7).toLong()};
}

void PrintMemoryMap(const char *stage, bool detail = false)
{
    const MemoryMap m = ReadMemoryMap();
    std::printf("mem| %-22s rss %6ld file %6ld anon %6ld = main heap %5ld stacks %5ld other %5ld |"
                " malloc in use %6ld free %6ld mapped %6ld arenas %2d | pooled %5llu live %6llu | threads %d\n",
                stage, m.rss, m.file, m.anon, m.mainHeap, m.stacks, m.otherAnon, m.heapInUse, m.heapFree,
                m.mappedBlocks, m.arenas, (unsigned long long)(PacketData::PooledBufferSize() / 1024),
                (unsigned long long)(PacketData::TotalBufferSize() / 1024), int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()));
    if (!detail)
        return;
    std::vector<std::pair<long, QString>> top;
    for (const auto &[n, kb] : m.files)
        top.push_back({kb, n});
    std::sort(top.rbegin(), top.rend());
    for (size_t i = 0; i < std::min<size_t>(top.size(), 20); ++i)
        std::printf("mem|   file %6ld %s\n", top[i].first, qPrintable(top[i].second));
    for (const auto &[size, v] : m.anonBySize)
        if (v.second > 512)
            std::printf("mem|   anon mappings of %7ld KiB: %3d, rss %6ld\n", size, v.first, v.second);
    std::fflush(stdout);
}

} // namespace

// Where the memory goes: the program idle with every node made, live at
// the High level, after the stop, over broadcasts on one root and on roots
// made again. Prints lines that start with "mem| ".
TEST_F(GoLive, DISABLED_MemoryAcrossBroadcasts)
{
    const int seconds = qEnvironmentVariableIntValue("QUILLON_BENCH_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("QUILLON_BENCH_SECONDS") : 6;
    m_settings->GetGlobal()->Set(gkey::savetofile, false);
    m_settings->SetCurrentSettingsLevel(SETTINGS_LEVEL_HIGH);
    PrintMemoryMap("before the root", true);
    for (int root = 0; root < 2; ++root) {
        m_ingests.clear();
        Ingests({{SETTINGS_LEVEL_HIGH, "High"}});
        StartProgram();
        Run(2000);
        PrintMemoryMap(root == 0 ? "idle, first root" : "idle, root made again", true);
        for (int run = 0; run < 3; ++run) {
            ASSERT_TRUE(PostStart()) << "live";
            Run(2000);
            const ProcessCounts before = ReadProcessCounts();
            Run(seconds * 1000);
            const ProcessCounts after = ReadProcessCounts();
            std::printf("mem| live: %.3f CPU-s/s, %.0f page faults/s\n", (after.cpu - before.cpu) / seconds,
                        double(after.faults - before.faults) / seconds);
            PrintMemoryMap("live", run == 0 && root == 0);
            ASSERT_TRUE(PostStop()) << "stopped";
            Run(2000);
            PrintMemoryMap("stopped", run == 2);
        }
        PostedCommandRunner::Drain();
        deleteGlobalCommander();
        HttpHandler::StopWorkers();
        APIModule::getInstance()->SetCurrentBroadcast(nullptr);
        Run(500);
        PrintMemoryMap("root deleted");
    }
}

// Peers that fail the start: the user gets one clear message through the
// message box and the broadcast is over within the time-outs.
TEST_F(GoLive, BadPeersEndTheStartWithAMessage)
{
    struct Case {
        const char *name;
        QStringList ingest;      // the ingest's behaviour
        webfake::Answer created; // the service's answer to the broadcast's creation
        bool serviceFails;
    } cases[] = {
        {"the ingest never answers the publish", {"mute=publish"}, {}, false},
        {"the ingest closes every connection", {"refuse=127.0.1.1:1935,127.0.1.2:1935"}, {}, false},
        {"the service answers 500", {}, webfake::Answer::Status(500, "{\"error\":\"boom\"}"), true},
        {"the service answers garbage", {}, webfake::Answer::Ok("<html>\x01\x02 not json"), true},
    };
    m_settings->SetCurrentSettingsLevel(SETTINGS_LEVEL_NORMAL);
    const int timeOut = m_settings->GetGlobal()->Get(gkey::tcp_time_out);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_boxes.boxes.clear();
        m_ingests.clear();
        Ingests({{SETTINGS_LEVEL_NORMAL, "Normal"}}, c.ingest);
        if (c.serviceFails) {
            ASSERT_TRUE(TheServers().service->load({{"GET /tokens/acc", {webfake::Answer::Ok("{\"account_id\":7}")}},
                                                    {"GET /accounts/7", {webfake::Answer::Ok("{\"id\":7,\"username\":\"u\",\"plan_id\":1}")}},
                                                    {"POST /accounts/7/events/9/broadcasts", {c.created}}}));
        }
        StartProgram();
        getGlobalCommander()->execCommandInQtThread(new StartBroadcastRequestCmd);
        const auto &boxes = m_boxes.boxes;
        const bool over = WaitFor([&] { return !boxes.empty() && getGlobalCommander()->broadcast().state() == BS_IDLE; }, 6 * timeOut);
        EXPECT_TRUE(over) << "state " << getGlobalCommander()->broadcast().state() << ", " << m_boxes.boxes.size() << " boxes";
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, QStringLiteral("Connection Error"));
        EXPECT_FALSE(boxes[0].text.isEmpty());
        PostedCommandRunner::Drain();
        deleteGlobalCommander();
        APIModule::getInstance()->SetCurrentBroadcast(nullptr);
    }
}

// An ingest that refuses every publish (NetStream.Publish.BadName): the
// program never counts itself live nor sends media into the refusal, the
// user gets one "Connection Error" within the time-outs, and the recording
// of a start that never had a picture leaves nothing on disk.
TEST_F(GoLive, IngestRefusingThePublishEndsTheStartWithAMessage)
{
    m_settings->SetCurrentSettingsLevel(SETTINGS_LEVEL_NORMAL);
    const int timeOut = m_settings->GetGlobal()->Get(gkey::tcp_time_out);
    Ingests({{SETTINGS_LEVEL_NORMAL, "Normal"}}, {QStringLiteral("badname")});
    StartProgram();
    getGlobalCommander()->execCommandInQtThread(new StartBroadcastRequestCmd);
    bool sawLive = false;
    const auto &boxes = m_boxes.boxes;
    const bool over = WaitFor([&] {
        const int state = getGlobalCommander()->broadcast().state();
        sawLive = sawLive || state == BS_LIVE;
        return !boxes.empty() && state == BS_IDLE;
    }, 6 * timeOut);
    EXPECT_TRUE(over) << "state " << getGlobalCommander()->broadcast().state() << ", " << boxes.size() << " boxes";
    EXPECT_FALSE(sawLive);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Connection Error"));
    EXPECT_FALSE(boxes[0].text.isEmpty());

    int refusals = 0, media = 0;
    for (const QJsonObject &o : IngestLog(*m_ingests[0])) {
        refusals += o.value("event").toString() == QLatin1String("publish_refused");
        media += o.value("type").toInt() == 8 || o.value("type").toInt() == 9;
    }
    EXPECT_GT(refusals, 0) << "the ingest was asked to publish";
    EXPECT_EQ(media, 0) << "nothing sent into a refused publish";
    PostedCommandRunner::Drain();
    deleteGlobalCommander();
    EXPECT_EQ(Recordings(), QStringList()) << "no movie without a picture";
    EXPECT_EQ(FilesUnder(m_home.path(), QStringLiteral("*.hdr_tmp")), QStringList());
}

// The control bar's statistics hot key while live: the debug statistics
// window shows and its figures move with the broadcast; the key again
// hides it.
TEST_F(GoLive, StatisticsHotKeyShowsMovingFigures)
{
    // With the program's windows this time: the statistics window is theirs.
    // The hot keys they grab while live hold a connection to the X server,
    // which goes before the process does: every key is let go at the end.
    struct WithWindows {
        WithWindows() { SetUICommanderFactory(&UICommander::Create); }
        ~WithWindows()
        {
            SetUICommanderFactory({});
            HotKeyControllerMac keys;
            for (unsigned int slot = 0; slot < HotKeyControllerMac::kSlotCount; ++slot)
                keys.unregisterHotKey(slot);
        }
    } windows;
    ASSERT_NO_FATAL_FAILURE(LiveAt(SETTINGS_LEVEL_NORMAL, {{SETTINGS_LEVEL_NORMAL, "Normal"}}));
    auto *test = static_cast<TestCommander *>(getGlobalCommander()->testCommander());
    ASSERT_NE(nullptr, test->mainDialogController());
    auto *dialog = static_cast<MainDialogCommander *>(static_cast<CommandTarget *>(test->mainDialogController()));
    DebugStatsWindow *stats = Inside(dialog).m_debugStatsWindow;
    ASSERT_NE(nullptr, stats);
    EXPECT_FALSE(stats->isVisible());

    BroadcastDialogCommander::callbackHotkeyDisplayDebugStatsPressed(nullptr);
    ASSERT_TRUE(WaitFor([&] { return stats->isVisible(); }, 2000));
    Run(500);
    const int frames = stats->m_valFrame->text().toInt();
    const int time = stats->m_valTime->text().toInt();
    Run(1500);
    EXPECT_GT(stats->m_valFrame->text().toInt(), frames);
    EXPECT_GT(stats->m_valTime->text().toInt(), time);
    EXPECT_NE(QStringLiteral("0"), stats->m_valFps->text());
    EXPECT_NE(QStringLiteral("Mem-usage:"), stats->m_lblMemUsage->text()) << "written while visible";

    BroadcastDialogCommander::callbackHotkeyDisplayDebugStatsPressed(nullptr);
    EXPECT_TRUE(WaitFor([&] { return !stats->isVisible(); }, 2000));
    EXPECT_TRUE(StaysLive(100));
    // Ended while live, as the other cases are: a stop would now ask the
    // post-to-event question, which nobody answers here.
    PostedCommandRunner::Drain();
    deleteGlobalCommander();
}

// The run scripts/golive-local.sh shows: QUILLON_GOLIVE_OUT names the folder
// that keeps the streams and the recordings, QUILLON_GOLIVE_SECONDS how long
// the broadcast runs (10) and QUILLON_GOLIVE_LEVEL the quality level, by the
// suffix of its settings file ("hd", "hdmedmob") or its number (the HD one).
// It prints one line per file it kept.
TEST_F(GoLive, DISABLED_Demonstration)
{
    const QString out = qEnvironmentVariable("QUILLON_GOLIVE_OUT");
    ASSERT_FALSE(out.isEmpty()) << "QUILLON_GOLIVE_OUT names no folder";
    ASSERT_TRUE(QDir().mkpath(out));
    const int seconds = qEnvironmentVariableIntValue("QUILLON_GOLIVE_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("QUILLON_GOLIVE_SECONDS") : 10;
    SettingsLevelType level = SETTINGS_LEVEL_HD;
    const QString asked = qEnvironmentVariable("QUILLON_GOLIVE_LEVEL").toLower();
    bool number = false;
    const int n = asked.toInt(&number);
    for (const LevelNameEntry &row : LEVELS_NAMES)
        if ((number && int(row.type) == n) || (!number && QLatin1String(row.suffix) == QLatin1Char('_') + asked))
            level = row.type;
    const std::vector<SettingsLevelType> profiles =
        m_settings->IsMultiQualityLevel(level) ? m_settings->GetMultiQualityProfiles(level)
                                               : std::vector<SettingsLevelType>{level};
    // The service names each quality as the level without " Quality".
    std::vector<QByteArray> names;
    for (SettingsLevelType p : profiles)
        names.push_back(QByteArray(LEVELS_NAMES[p].name).replace(" Quality", ""));
    std::vector<Member> members;
    for (size_t k = 0; k < profiles.size(); ++k)
        members.push_back({profiles[k], names[k].constData()});
    m_settings->SetCurrentSettingsLevel(level);
    Ingests(members);
    StartProgram();
    ASSERT_TRUE(PostStart()) << "live";
    Run(seconds * 1000);
    ASSERT_TRUE(PostStop()) << "stopped";
    for (const auto &box : m_boxes.boxes)
        std::printf("message: %s: %s\n", qPrintable(box.title), qPrintable(box.text));
    for (size_t k = 0; k < members.size(); ++k) {
        const QString kept = QStringLiteral("%1/stream-%2.flv").arg(out, QString::fromLatin1(LEVELS_NAMES[profiles[k]].suffix).mid(1));
        QFile::remove(kept);
        QFile::copy(Flv(k), kept);
        std::printf("stream %s (%s, name %s): %s\n", LEVELS_NAMES[profiles[k]].name, qPrintable(m_points[k].primaryHost),
                    qPrintable(PublishedName(*m_ingests[k])), qPrintable(kept));
    }
    for (const QString &mp4 : Recordings()) {
        const QString kept = out + QLatin1Char('/') + QFileInfo(mp4).fileName();
        QFile::remove(kept);
        QFile::copy(mp4, kept);
        std::printf("recording: %s\n", qPrintable(kept));
    }
    std::fflush(stdout);
}


// ---- against ffmpeg ----------------------------------------------------------

namespace {

// Both sides encode with this many x264 threads: the program through its
// setting, ffmpeg through -threads.
constexpr int kX264Threads = 4;
// A round in which either side received fewer pictures a second than this
// is no fair pair and counts for nothing.
constexpr double kFairFps = 29.0;
// A side whose pictures arrive later than this after they were painted
// has fallen behind and holds them queued.
constexpr double kKeptUpLatency = 0.2;

double CpuSeconds(const QString &statFile) { return ReadProcessCounts(statFile).cpu; }
double CpuSecondsOf(qint64 pid) { return CpuSeconds(QStringLiteral("/proc/%1/stat").arg(pid)); }

// A process's resident set (KiB): the peak since its last reset (VmHWM)
// or the present one (VmRSS).
long RssKb(qint64 pid, const char *field = "VmHWM:")
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    return 0;
}
void ResetPeakRss(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// The machine's load over the last minute.
double LoadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : -1;
}

// Times the threads of a process went to sleep or were put aside.
long ContextSwitches(qint64 pid)
{
    long n = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks + QLatin1Char('/') + task + QStringLiteral("/status"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                n += line.mid(line.indexOf(':') + 1).trimmed().toLong();
    }
    return n;
}

// The processes a process started, and theirs (the web engine's helpers).
std::vector<qint64> Descendants(qint64 pid)
{
    std::vector<qint64> found, todo{pid};
    while (!todo.empty()) {
        const qint64 parent = todo.back();
        todo.pop_back();
        const QString tasks = QStringLiteral("/proc/%1/task").arg(parent);
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile f(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &child : f.readAll().split(' '))
                if (const qint64 id = child.trimmed().toLongLong(); id > 0) {
                    found.push_back(id);
                    todo.push_back(id);
                }
        }
    }
    return found;
}

// CPU seconds each of a process's descendants has spent so far.
std::map<qint64, double> DescendantsCpu(qint64 pid)
{
    std::map<qint64, double> cpu;
    for (qint64 kid : Descendants(pid))
        cpu[kid] = CpuSecondsOf(kid);
    return cpu;
}
// What they spent from before to now; one started meanwhile counts whole.
double CpuSince(const std::map<qint64, double> &before, const std::map<qint64, double> &now)
{
    double spent = 0;
    for (const auto &[kid, seconds] : now) {
        const auto was = before.find(kid);
        spent += seconds - (was == before.end() ? 0.0 : was->second);
    }
    return spent;
}
long DescendantsKb(qint64 pid, const char *field = "VmHWM:")
{
    long kb = 0;
    for (qint64 kid : Descendants(pid))
        kb += RssKb(kid, field);
    return kb;
}

// Runs the Qt event loop as the program's main thread does, for ms.
void RunEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Received {
    double latency = -1; // s, the median
    double lateLatency = -1; // s, the median over the second half of the arrivals
    double fps = 0;      // pictures per second of arrival, past the first second
    double repeatsPerMinute = -1; // past the first second: pictures showing the counter of the one before
};

// When the ingest got each video message (its log's wall clock), in order.
std::vector<double> VideoArrivals(const TestPeerProcess &ingest)
{
    std::vector<double> arrivals;
    for (const QJsonObject &o : IngestLog(ingest))
        if (o.value("type").toInt() == 9 && o.contains("wall"))
            arrivals.push_back(o.value("wall").toDouble());
    return arrivals;
}

// Pictures that show the counter of the one before: repeated by the sender.
size_t RepeatedPictures(const std::vector<unsigned> &counters)
{
    size_t repeats = 0;
    for (size_t i = 1; i < counters.size(); ++i)
        repeats += counters[i] == counters[i - 1];
    return repeats;
}

// Screen to receiver: for every picture the ingest received (its arrival
// from the log, the counter read from its picture) the time since the
// counter was painted; the median, past the first second. The screen
// changes twice per picture period, so a picture equal to the one before
// is one the sender repeated.
Received Arrivals(const TestPeerProcess &ingest, const ScreenPainter &painter)
{
    std::vector<double> arrivals = VideoArrivals(ingest);
    if (!arrivals.empty())
        arrivals.erase(arrivals.begin()); // the sequence header
    const std::vector<unsigned> counters = Counters(ingest.dir() + QStringLiteral("/conn1.flv"), true);
    std::vector<double> delays, late;
    for (size_t i = 0; i < std::min(arrivals.size(), counters.size()); ++i) {
        const double painted = painter.paintedAt(counters[i]);
        if (painted > 0 && arrivals[i] - arrivals.front() > 1.0)
            delays.push_back(arrivals[i] - painted);
        if (painted > 0 && 2 * (arrivals[i] - arrivals.front()) > arrivals.back() - arrivals.front())
            late.push_back(arrivals[i] - painted);
    }
    Received r;
    r.latency = Median(delays);
    r.lateLatency = Median(late);
    // Rate and repeats past the first second, as the latency: the program's
    // pictures made while it connects arrive at once when it has.
    const size_t n = std::min(arrivals.size(), counters.size());
    size_t first = 0;
    while (first < n && arrivals[first] - arrivals.front() <= 1.0)
        ++first;
    if (first + 1 < n) {
        const double span = arrivals[n - 1] - arrivals[first];
        r.fps = double(n - 1 - first) / span;
        const std::vector<unsigned> settled(counters.begin() + long(first), counters.begin() + long(n));
        r.repeatsPerMinute = double(RepeatedPictures(settled)) * 60.0 / span;
    }
    return r;
}

struct Figures {
    double cpu = 0;      // CPU seconds per stream second
    double kidsCpu = 0;  // the same for the processes it started
    long peakKb = 0;     // while live
    long idleKb = 0;     // at the main window before the start
    long stoppedKb = 0;  // 2 s after the stop, still running
    long laterKb = 0;    // 10 s after the stop
    long againKb = 0;    // 10 s after the stop of a second broadcast, if one was made
    long kidsIdleKb = 0, kidsPeakKb = 0; // the processes it started
    // The same without the pages of files (the libraries): what the heap
    // and the stacks hold.
    long idleAnonKb = 0, stoppedAnonKb = 0;
    double idleWakeups = -1; // context switches a second before the start
    double load = -1;    // the machine's, at the start of the run
    double paintGap = -1; // the painter's longest pause while measured (s)
    Received received;
};

// How x264 is asked to encode a level, in ffmpeg's words: the preset of the
// level's encoder file (its speed), profile, level, rate, bitrate, buffer
// and key interval, and the threads both sides use.
struct X264Setup {
    int width, height;
    double fps;
    QStringList args;
};
X264Setup X264For(HarvolySettings &store, SettingsLevelType type, const QString &resources)
{
    static const char *const presets[] = {"slower", "slow", "medium", "fast", "veryfast", "superfast", "ultrafast"};
    static const char *const files[] = {"mobile", "normal", "med", "high", "hd"};
    int speed = 4, maxKbps = 0, levelIdc = 0, profileIdc = 100, vbvMs = 0;
    QFile cfg(resources + QStringLiteral("/v4enc_%1.cfg").arg(files[std::min<int>(type, 4)]));
    if (cfg.open(QIODevice::ReadOnly))
        for (const QByteArray &line : cfg.readAll().split('\n')) {
            const QList<QByteArray> kv = line.split('=');
            if (kv.size() != 2)
                continue;
            const QByteArray key = kv[0].trimmed();
            const int value = kv[1].trimmed().toInt();
            if (key == "speed.p")
                speed = std::clamp(value, 0, 6);
            else if (key == "rc.max_kbps")
                maxKbps = value;
            else if (key == "level_idc")
                levelIdc = value;
            else if (key == "profile_idc")
                profileIdc = value;
            else if (key == "rc.vbv_length")
                vbvMs = value;
        }
    auto general = store.GetGeneralLevel(type);
    const int kbps = store.GetH264Level(type)->Video_bitrate();
    maxKbps = maxKbps > 0 ? maxKbps : kbps;
    const int bufferKb = vbvMs > 0 ? maxKbps * vbvMs / 1000 : maxKbps;
    X264Setup x{general->Widget_width(), general->Widget_height(), general->Frames_per_second(), {}};
    x.args = QStringList{"-c:v", "libx264", "-preset", presets[speed], "-tune", "zerolatency", "-bf", "0",
                         "-profile:v", profileIdc >= 100 ? "high" : profileIdc >= 77 ? "main" : "baseline",
                         "-b:v", QStringLiteral("%1k").arg(kbps), "-maxrate", QStringLiteral("%1k").arg(maxKbps),
                         "-bufsize", QStringLiteral("%1k").arg(bufferKb), "-g", QString::number(general->KeyFramesEvery()),
                         "-threads", QString::number(kX264Threads)};
    if (levelIdc > 0)
        x.args << "-level" << QStringLiteral("%1.%2").arg(levelIdc / 10).arg(levelIdc % 10);
    return x;
}

// The screen and the sound as ffmpeg reads them. Each input has its
// own thread; a queue of a few hundred packets keeps the sound's reads from
// holding up the grab (with the default queue the grab fell to 3-23
// pictures a second). The sound comes in 20 ms blocks at 44.1 kHz stereo,
// as the program asks its source for it, stamped when it arrives as the
// program stamps it: stamped back by the monitor's reported latency, it
// ran behind the pictures, and ffmpeg held every picture that long to
// interleave them (0.77 s, with the raw screens queued meanwhile).
QStringList ScreenInput(double fps)
{
    return {"-thread_queue_size", "1024", "-f", "x11grab", "-draw_mouse", "0", "-framerate", QString::number(fps),
            "-video_size", QStringLiteral("%1x%2").arg(kScreenW).arg(kScreenH), "-i", qEnvironmentVariable("DISPLAY")};
}
QStringList SoundInput()
{
    const int fragmentBytes = 44100 / 50 * 2 * 2; // 20 ms of 16-bit stereo
    return {"-thread_queue_size", "1024", "-use_wallclock_as_timestamps", "1", "-f", "pulse", "-sample_rate", "44100",
            "-channels", "2", "-fragment_size", QString::number(fragmentBytes), "-i", "quillon_sink.monitor"};
}
const QStringList kAacArgs{"-c:a", "aac", "-b:a", "128k", "-ar", "44100", "-ac", "2"};

// CPU seconds of the children that ended while fn ran.
template <class Fn>
double ChildCpu(Fn fn)
{
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    fn();
    getrusage(RUSAGE_CHILDREN, &after);
    auto sec = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return sec(after.ru_utime) - sec(before.ru_utime) + sec(after.ru_stime) - sec(before.ru_stime);
}


// The top-level windows of that title on the screen.
QStringList Windows(const QString &title)
{
    return RunForOutput("xdotool", SearchTopLevel(title), kXClientMs).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
bool Xdotool(const QStringList &args) { return TheServers().x.xdotool(args); }
// The size of the last window of that title (empty when none is shown).
QSize WindowSize(const QString &title)
{
    const QStringList ids = Windows(title);
    if (ids.isEmpty())
        return QSize();
    QSize size;
    for (const QString &line : RunForOutput("xdotool", {"getwindowgeometry", "--shell", ids.last()}, kXClientMs).split('\n')) {
        if (line.startsWith(QLatin1String("WIDTH=")))
            size.setWidth(line.mid(6).toInt());
        else if (line.startsWith(QLatin1String("HEIGHT=")))
            size.setHeight(line.mid(7).toInt());
    }
    return size;
}
// Yes in a Yes/No message box: the left of two 67 x 20 buttons 10 apart,
// centred, their tops 56 above the bottom. Return presses neither.
QPoint YesInQuestion(const QSize &box)
{
    return QPoint(box.width() / 2 - 39, box.height() - 46);
}

// The real program (build/bin/Tolvane Quillon) on the bench's screen and
// sound in a private world, driven as a user drives it: logged in from the
// command line, GO LIVE in the main window and START in the stream
// settings, Stop from the live main window's menu and Yes, the question
// after the stop dismissed. Its settings copy holds the level, the screen
// as the source (the whole screen, as the control bar frames it), no
// recording and the encoder's threads, before each start.
class RealProgram
{
public:
    ~RealProgram()
    {
        if (m_p.state() != QProcess::NotRunning) {
            m_p.kill();
            m_p.waitForFinished(5000);
        }
    }
    bool ok() const { return m_world.ok(); }
    qint64 pid() const { return m_p.processId(); }
    bool running() const { return m_p.state() == QProcess::Running; }

    // record: the broadcast is recorded into recordings().
    bool configure(SettingsLevelType level, const QString &serviceBase, int threads, bool record = false)
    {
        if (!PointProgramAt(m_world.res(), serviceBase) || !QDir().mkpath(recordings()))
            return false;
        HarvolySettings s(m_world.res() + QLatin1Char('/'));
        s.Load();
        s.SetCurrentSettingsLevel(level);
        auto g = s.GetGlobal();
        g->Set(gkey::savetofile, record);
        g->VideoSaveFolder(recordings());
        g->SetItemContent(gkey::count_encoder_threads.name, std::to_string(threads));
        g->Set(gkey::effect_mode, 1); // the screen
        g->Set(gkey::captureleft, 0);
        g->Set(gkey::capturetop, 0);
        g->Set(gkey::capturewidth, kScreenW);
        g->Set(gkey::captureheight, kScreenH);
        g->Set(gkey::tcp_time_out, 5000);
        return s.Save();
    }

    // Only the HTTP tunnel's rungs are tried.
    bool tunnelOnly()
    {
        HarvolySettings s(m_world.res() + QLatin1Char('/'));
        s.Load();
        auto g = s.GetGlobal();
        g->Set(gkey::rtmp_ignore_1935, true);
        g->Set(gkey::rtmp_ignore_80, true);
        g->Set(gkey::rtmp_ignore_http, false);
        return s.Save();
    }

    // Started and logged in: the main window with the service's events.
    bool startAtMainWindow(const webfake::Service &service, const PrivatePulseAudio &pulse)
    {
        return launch(service, pulse, {"-username=ann@example.com", "-password=bench-pw"}) &&
               appears(kMainWindow, 60000);
    }
    // Started with no login given: the user an earlier run remembered logs
    // in by the stored token.
    bool startRemembered(const webfake::Service &service, const PrivatePulseAudio &pulse)
    {
        return launch(service, pulse, {});
    }
    // The next starts on display (a stand-in in front of x), and the clicks
    // go to x.
    void onDisplay(XvfbServer &x, const QString &display)
    {
        m_x = &x;
        m_display = display;
    }
    // The next starts as under nohup: SIGHUP ignored from the start.
    void startWithHangUpIgnored()
    {
        m_p.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
    }

    // Live once the control bar shows: the main window takes its live title
    // as the start begins and then hides for the waiting window until the
    // streams are up, which a busy machine makes long enough to be seen.
    bool goLive()
    {
        return pressStart() && appears(kControlBar, kLiveWindowMs) && appears(kMainWindowLive);
    }
    // GO LIVE, the title and START, without waiting for the start.
    bool pressStart()
    {
        if (!click(kMainWindow, 198, 240) || !appears(kStreamSettings)) // GO LIVE
            return false;
        QThread::msleep(300);
        return click(kStreamSettings, 208, 102) && xdo({"key", "ctrl+a", "BackSpace"}) &&
               xdo({"type", "--delay", "15", "Bench"}) && click(kStreamSettings, 341, 193); // the title, START
    }
    // The control bar's STOP and Yes, without waiting for the stop.
    bool pressStop()
    {
        if (!click(kControlBar, 380, 45) || !appears(kEndBroadcast)) // STOP
            return false;
        QThread::msleep(300);
        const QPoint yes = YesInQuestion(WindowSize(kEndBroadcast));
        return click(kEndBroadcast, yes.x(), yes.y());
    }
    // Sends signal and waits up to ms for the end; false when the program
    // is still running then (it is killed).
    bool endBy(int signal, int ms)
    {
        // Once it has ended its id is 0: the signal would reach this test.
        if (m_p.processId() > 0)
            ::kill(pid_t(m_p.processId()), signal);
        if (m_p.waitForFinished(ms))
            return true;
        m_p.kill();
        m_p.waitForFinished(5000);
        return false;
    }
    // Waits up to ms for the end; false when the program is still running
    // then (it is killed).
    bool waitForEnd(int ms)
    {
        if (m_p.state() == QProcess::NotRunning || m_p.waitForFinished(ms))
            return true;
        m_p.kill();
        m_p.waitForFinished(5000);
        return false;
    }
    int exitCode() const { return m_p.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_p.exitStatus(); }
    QByteArray fullLog() const { return m_world.logText(); }
    QString recordings() const { return m_world.root() + QStringLiteral("/rec"); }
    // A file of the program's settings folder.
    QString resource(const QString &name) const { return m_world.res() + QLatin1Char('/') + name; }
    // The program's temporary folder (crash dumps and archives).
    QString temporary() const { return m_world.tmp(); }
    // What the program wrote on its console so far.
    QByteArray console()
    {
        m_console += m_p.readAll();
        return m_console;
    }

    // The control bar's STOP, Yes, and set-up again (the time the stop was
    // done is kept).
    bool stop()
    {
        if (!click(kControlBar, 380, 45) || !appears(kEndBroadcast)) // STOP
            return false;
        QThread::msleep(300);
        const QPoint yes = YesInQuestion(WindowSize(kEndBroadcast));
        if (!click(kEndBroadcast, yes.x(), yes.y()))
            return false;
        if (!WaitFor([&] { return Windows(kMainWindowLive).isEmpty(); }, kLiveWindowMs))
            return false;
        m_stopped.start();
        return true;
    }
    // The question after a stop, when the service's broadcast asks it:
    // dismissed, the recording left a draft.
    void dismissPostQuestion()
    {
        if (!Windows(kPostToEvent).isEmpty()) {
            click(kPostToEvent, 200, 12);
            xdo({"key", "Escape"});
        }
    }
    // Runs until ms have passed since the stop was done.
    void untilAfterStop(int ms) const
    {
        WaitFor([] { return false; }, std::max<qint64>(0, ms - m_stopped.elapsed()));
    }

    void quit()
    {
        ::kill(pid_t(m_p.processId()), SIGTERM);
        if (!m_p.waitForFinished(kStopMs)) {
            m_p.kill();
            m_p.waitForFinished(5000);
        }
    }

    // The end of the program's log, for a failure's message.
    std::string log() const
    {
        const QList<QByteArray> lines = m_world.logText().split('\n');
        return lines.mid(std::max<qsizetype>(0, lines.size() - 40)).join('\n').toStdString();
    }

    bool appears(const QString &title, int ms = 60000) const
    {
        return WaitFor([&] { return !running() || !Windows(title).isEmpty(); }, ms) && running() &&
               !Windows(title).isEmpty();
    }

private:
    bool launch(const webfake::Service &service, const PrivatePulseAudio &pulse, const QStringList &login)
    {
        QProcessEnvironment extra;
        extra.insert("QT_QPA_PLATFORM", "xcb");
        extra.insert("DISPLAY", m_display.isEmpty() ? qEnvironmentVariable("DISPLAY") : m_display);
        extra.insert("QUILLON_EXTRA_CA_FILE", service.caFile());
        extra.insert("PULSE_SERVER", pulse.server());
        extra.insert("BROWSER", "/bin/true");
        m_world.start(m_p, login + QStringList{"-disablenoaudiowarning=true"}, extra);
        return m_p.waitForStarted(kStartMs);
    }
    // The pointer brings the keyboard along.
    bool click(const QString &title, int x, int y, int button = 1) const
    {
        const QStringList ids = Windows(title);
        const bool done = !ids.isEmpty() && xdo({"mousemove", "--window", ids.last(), QString::number(x),
                                                 QString::number(y), "click", QString::number(button)});
        QThread::msleep(150);
        return done;
    }
    bool xdo(const QStringList &args) const { return m_x ? m_x->xdotool(args) : Xdotool(args); }

    ProgramWorld m_world;
    QProcess m_p;
    QElapsedTimer m_stopped;
    XvfbServer *m_x = nullptr; // null: the bench's own
    QString m_display;         // empty: DISPLAY
    QByteArray m_console;
};

// The loopback service of a run from the windows, whose broadcast for the
// first event names these points.
QJsonObject DeskRoutes(const webfake::Service &service, const std::vector<LoopbackPoint> &points)
{
    QFile f(QuillonTestSourceDir() + QStringLiteral("/tests/golive/desk_scenario.json"));
    QByteArray text = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    text.replace("@SERVICE@", service.hostPort().toUtf8());
    QJsonObject routes = QJsonDocument::fromJson(text).object().value("routes").toObject();
    routes["POST /accounts/7/events/11/broadcasts"] =
        QJsonArray{webfake::Answer::Ok(CreatedBroadcast(service, QStringLiteral("liveuser"), kLogin, points)).o};
    return routes;
}
} // namespace

// The figures bench/golive_vs_ffmpeg.sh prints. Each round runs, in turn:
// the program itself (build/bin/Tolvane Quillon, a process of its own on
// the same screen and sound) live at the High level (720p30, one profile)
// against ffmpeg publishing the same screen and sound with the same x264
// settings and threads and the same AAC (neither records); the program at
// the HD level (1080p30) for the latency; the HD + Medium + Mobile level;
// and x264 and AAC alone on raw pictures and sound for what the encoders
// spend (Medium and Mobile also as the layered encode runs them). A pair in
// which either side received fewer than 29 pictures a second is refused.
// QUILLON_BENCH_SECONDS is one run's length (15), QUILLON_BENCH_ROUNDS the
// rounds (2). Lines of the table start with "bench| ".
TEST_F(GoLive, DISABLED_VersusFfmpeg)
{
    const int seconds = qEnvironmentVariableIntValue("QUILLON_BENCH_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("QUILLON_BENCH_SECONDS") : 15;
    const int rounds = qEnvironmentVariableIntValue("QUILLON_BENCH_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("QUILLON_BENCH_ROUNDS") : 2;
    constexpr int kSettleMs = 2000;
    const PrivatePulseAudio &pulse = TheServers().pulse;
    ASSERT_TRUE(pulse.ready()) << "no PulseAudio: no fair pair";
    ScreenPainter &painter = *TheServers().painter;
    webfake::Service &service = *TheServers().service;
    ASSERT_TRUE(QFile::exists(kProgram)) << "build the TolvaneQuillon target first";

    // Neither side records. The sound: a tone played in real time into the
    // null sink, heard through its monitor, which hands it on in the 20 ms
    // blocks its listeners ask for (the sine source hands out two seconds
    // at a time, and the program's mix, waiting for it, held the pictures
    // back). The sine source is unloaded meanwhile, so that the program
    // hears the monitor alone.
    ASSERT_EQ(pulse.pactl({"unload-module", "module-sine-source"}), 0);
    QProcess tone;
    tone.start("ffmpeg", {"-hide_banner", "-v", "error", "-nostdin", "-re", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=44100", "-ac", "2", "-f", "pulse", "-device", "quillon_sink",
                          "-buffer_duration", "50", "tone"});
    struct SoundBack {
        const PrivatePulseAudio &pulse;
        QProcess &tone;
        ~SoundBack()
        {
            tone.kill();
            tone.waitForFinished(5000);
            pulse.pactl({"load-module", "module-sine-source", "source_name=quillon_sine"});
            pulse.pactl({"set-default-source", "quillon_sine"});
        }
    } soundBack{pulse, tone};
    ASSERT_TRUE(tone.waitForStarted(5000)) << "no player for the tone";

    // One run of the program from its start to its end: at its main window
    // (logged in, every node made) for the idle figures, live for the
    // measured time, then 2 s and 10 s after the stop; again: a second,
    // shorter broadcast in the same process, 10 s after its stop (what the
    // first start mapped and made is there by then).
    auto program = [&](SettingsLevelType level, const std::vector<Member> &members, bool again = false) {
        Figures f;
        f.load = LoadAverage();
        m_ingests.clear();
        StartIngests(members);
        RealProgram run;
        if (HasFatalFailure() || !run.ok() || !service.loadRoutes(DeskRoutes(service, m_points)) ||
            !run.configure(level, service.base(), kX264Threads)) {
            ADD_FAILURE() << "no world for the program";
            return f;
        }
        if (!run.startAtMainWindow(service, pulse)) {
            ADD_FAILURE() << "no main window; log:\n" << run.log();
            return f;
        }
        const qint64 pid = run.pid();
        RunEvents(kSettleMs);
        const long switches = ContextSwitches(pid);
        QElapsedTimer idle;
        idle.start();
        RunEvents(kSettleMs);
        f.idleWakeups = double(ContextSwitches(pid) - switches) / (idle.elapsed() / 1000.0);
        f.idleKb = RssKb(pid, "VmRSS:");
        f.idleAnonKb = RssKb(pid, "RssAnon:");
        f.kidsIdleKb = DescendantsKb(pid, "VmRSS:");
        ResetPeakRss(pid);
        for (qint64 kid : Descendants(pid))
            ResetPeakRss(kid);
        if (!run.goLive()) {
            ADD_FAILURE() << "not live; log:\n" << run.log();
            return f;
        }
        RunEvents(kSettleMs);
        const double cpu0 = CpuSecondsOf(pid);
        const std::map<qint64, double> kids0 = DescendantsCpu(pid);
        QElapsedTimer t;
        t.start();
        painter.takeLongestGap();
        RunEvents(seconds * 1000);
        f.paintGap = painter.takeLongestGap();
        const double span = t.elapsed() / 1000.0;
        f.cpu = (CpuSecondsOf(pid) - cpu0) / span;
        f.kidsCpu = CpuSince(kids0, DescendantsCpu(pid)) / span;
        f.peakKb = RssKb(pid);
        f.kidsPeakKb = DescendantsKb(pid);
        if (!run.stop()) {
            ADD_FAILURE() << "no stop; log:\n" << run.log();
            return f;
        }
        run.untilAfterStop(2000);
        f.stoppedKb = RssKb(pid, "VmRSS:");
        f.stoppedAnonKb = RssKb(pid, "RssAnon:");
        run.dismissPostQuestion();
        run.untilAfterStop(10000);
        f.laterKb = RssKb(pid, "VmRSS:");
        // Read before a second broadcast adds its own arrivals to the log.
        f.received = Arrivals(*m_ingests[0], painter);
        if (again) {
            if (!run.goLive()) {
                ADD_FAILURE() << "not live again; log:\n" << run.log();
                return f;
            }
            RunEvents(seconds * 500);
            if (!run.stop()) {
                ADD_FAILURE() << "no second stop; log:\n" << run.log();
                return f;
            }
            run.dismissPostQuestion();
            run.untilAfterStop(10000);
            f.againKb = RssKb(pid, "VmRSS:");
        }
        run.quit();
        // Every member went out: the level was the one asked for.
        for (size_t k = 0; k < m_ingests.size(); ++k)
            EXPECT_GT(VideoArrivals(*m_ingests[k]).size(), 1u) << members[k].quality << " received no pictures";
        return f;
    };
    const X264Setup high = X264For(*m_settings, SETTINGS_LEVEL_HIGH, m_dir.path());
    auto ffmpeg = [&] {
        Figures f;
        f.load = LoadAverage();
        auto ingest = StartPythonPeer(QuillonTestSourceDir(), QStringLiteral("rtmp_ingest.py"),
                                      {QStringLiteral("{portfile}"), QStringLiteral("listen=127.0.9.1:1935")});
        QStringList args = QStringList{"-hide_banner", "-v", "error", "-nostdin"} + ScreenInput(high.fps) + SoundInput();
        // Box filtering, as the program shrinks the screen.
        args << "-vf" << QStringLiteral("scale=%1:%2:flags=area").arg(high.width).arg(high.height) << "-pix_fmt" << "yuv420p"
             << high.args << kAacArgs << "-f" << "flv" << "rtmp://127.0.9.1/live/ffmpeg";
        QProcess ff;
        ff.start("ffmpeg", args);
        if (!ff.waitForStarted(5000)) {
            ADD_FAILURE() << "ffmpeg did not start";
            return f;
        }
        RunEvents(kSettleMs);
        const double cpu0 = CpuSecondsOf(ff.processId());
        QElapsedTimer t;
        t.start();
        painter.takeLongestGap();
        RunEvents(seconds * 1000);
        f.paintGap = painter.takeLongestGap();
        f.cpu = (CpuSecondsOf(ff.processId()) - cpu0) / (t.elapsed() / 1000.0);
        f.peakKb = RssKb(ff.processId());
        ff.terminate(); // ffmpeg ends its output cleanly on SIGTERM
        if (!ff.waitForFinished(10000)) {
            ff.kill();
            ff.waitForFinished(2000);
        }
        f.received = Arrivals(*ingest, painter);
        return f;
    };
    // What x264 alone spends per stream second on a level's encode: a few
    // seconds of the screen at the level's size and rate, kept raw, then
    // encoded as the program would; CPU from the children's usage.
    constexpr double kRawSeconds = 5;
    // A member of the layered multi-quality encode runs at the rate and key
    // interval of the level's largest member, not at its own level file's:
    // "as layered" prices that work, the level file's rate the lighter one.
    auto x264Cost = [&](SettingsLevelType level, bool asLayered = false) {
        X264Setup x = X264For(*m_settings, level, m_dir.path());
        if (asLayered) {
            const X264Setup top = X264For(*m_settings, SETTINGS_LEVEL_HD, m_dir.path());
            x.fps = top.fps;
            const qsizetype g = x.args.indexOf("-g"), topG = top.args.indexOf("-g");
            if (g >= 0 && topG >= 0)
                x.args[g + 1] = top.args[topG + 1];
        }
        const QString raw = m_dir.path() + QStringLiteral("/screen.yuv");
        RunForOutput("ffmpeg", QStringList{"-v", "error", "-y"} + ScreenInput(x.fps) +
                                   QStringList{"-t", QString::number(kRawSeconds), "-vf",
                                               QStringLiteral("scale=%1:%2").arg(x.width).arg(x.height), "-pix_fmt",
                                               "yuv420p", "-f", "rawvideo", raw});
        const double cpu = ChildCpu([&] {
            RunForOutput("ffmpeg", QStringList{"-v", "error", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s",
                                               QStringLiteral("%1x%2").arg(x.width).arg(x.height), "-framerate",
                                               QString::number(x.fps), "-i", raw} + x.args + QStringList{"-f", "null", "-"});
        });
        QFile::remove(raw);
        return cpu / kRawSeconds;
    };
    // AAC alone: 44.1 kHz stereo at 128 kb/s from raw samples.
    auto aacCost = [&] {
        const QString raw = m_dir.path() + QStringLiteral("/sound.pcm");
        const double rawSeconds = 20;
        RunForOutput("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t",
                                QString::number(rawSeconds), "-ac", "2", "-f", "s16le", raw});
        const double cpu = ChildCpu([&] {
            RunForOutput("ffmpeg", QStringList{"-v", "error", "-f", "s16le", "-ar", "44100", "-ac", "2", "-i", raw} +
                                       kAacArgs + QStringList{"-f", "null", "-"});
        });
        QFile::remove(raw);
        return cpu / rawSeconds;
    };

    const std::vector<Member> single = {{SETTINGS_LEVEL_HIGH, "High"}};
    const std::vector<Member> hd = {{SETTINGS_LEVEL_HD, "HD"}};
    const std::vector<Member> three = {{SETTINGS_LEVEL_HD, "HD"}, {SETTINGS_LEVEL_MEDIUM, "Medium"},
                                       {SETTINGS_LEVEL_MOBILE, "Mobile"}};
    auto line = [](const char *fmt, auto... v) {
        std::printf("bench| ");
        std::printf(fmt, v...);
        std::printf("\n");
        std::fflush(stdout);
    };
    line("%d rounds of %d s, screen %dx%d painted %d times a second, x264 %d threads, AAC 44.1 kHz stereo 128k "
         "of a tone heard in 20 ms blocks, neither records",
         rounds, seconds, kScreenW, kScreenH, kPaintHz, kX264Threads);
    // The program's own process: CPU; memory in MiB at the main window
    // before the start (logged in, every node made), the peak while live,
    // 2 s and 10 s after the stop; "anon" leaves out the pages of files
    // (the libraries). "kids": the processes it started (the web engine's),
    // CPU and memory idle / at the peak. Latency: median past the first
    // second, and over the second half of the run. Wakes: the program's
    // context switches a second at the main window. Gap: the painter's
    // longest pause while measured (pictures look repeated past 33 ms).
    const char *header = "%-5s %-26s %7s %6s %6s %6s %6s %6s %6s %6s %11s %7s %7s %6s %7s %7s %6s %6s";
    const char *row = "%-5d %-26s %7.3f %6.1f %6.1f %6.1f %6.1f %6.1f %6.1f %6.3f %5.1f/%5.1f %7.3f %7.3f %6.1f %7.1f %7.1f %6.1f %6.0f";
    line(header, "round", "run", "CPU s/s", "idle", "peak", "stop2", "stop10", "anon i", "anon s", "kids", "kids MiB",
         "latency", "late", "fps", "rep/min", "wakes/s", "load", "gap ms");
    auto show = [&](int r, const char *name, const Figures &f) {
        line(row, r, name, f.cpu, f.idleKb / 1024.0, f.peakKb / 1024.0, f.stoppedKb / 1024.0, f.laterKb / 1024.0,
             f.idleAnonKb / 1024.0, f.stoppedAnonKb / 1024.0, f.kidsCpu, f.kidsIdleKb / 1024.0, f.kidsPeakKb / 1024.0,
             f.received.latency, f.received.lateLatency, f.received.fps, f.received.repeatsPerMinute, f.idleWakeups,
             f.load, f.paintGap * 1000);
    };

    std::vector<Figures> ours, theirs, hdRuns, multi;
    std::vector<double> medium, mobile, mediumLayered, mobileLayered, highAlone, aac;
    int refused = 0;
    for (int r = 1; r <= rounds; ++r) {
        const Figures a = program(SETTINGS_LEVEL_HIGH, single, true);
        show(r, "program High 720p30", a);
        const Figures b = ffmpeg();
        show(r, "ffmpeg x11grab+pulse", b);
        if (a.received.fps < kFairFps || b.received.fps < kFairFps) {
            ++refused;
            line("round %d refused: received %.1f and %.1f pictures a second, below %.0f", r, a.received.fps,
                 b.received.fps, kFairFps);
        } else {
            ours.push_back(a);
            theirs.push_back(b);
        }
        hdRuns.push_back(program(SETTINGS_LEVEL_HD, hd));
        show(r, "program HD 1080p30", hdRuns.back());
        multi.push_back(program(SETTINGS_LEVEL_HD_MEDIUM_MOBILE, three));
        show(r, "program HD+Medium+Mobile", multi.back());
        highAlone.push_back(x264Cost(SETTINGS_LEVEL_HIGH));
        medium.push_back(x264Cost(SETTINGS_LEVEL_MEDIUM));
        mobile.push_back(x264Cost(SETTINGS_LEVEL_MOBILE));
        mediumLayered.push_back(x264Cost(SETTINGS_LEVEL_MEDIUM, true));
        mobileLayered.push_back(x264Cost(SETTINGS_LEVEL_MOBILE, true));
        aac.push_back(aacCost());
        line("%-5d x264 alone s/s: High %.3f, Medium %.3f, Mobile %.3f (as layered: %.3f, %.3f); AAC alone %.4f", r,
             highAlone.back(), medium.back(), mobile.back(), mediumLayered.back(), mobileLayered.back(), aac.back());
    }

    // Medians over the rounds; memory at its worst.
    auto summary = [](const std::vector<Figures> &runs) {
        Figures s;
        std::vector<double> cpu, latency, late, fps, repeats;
        for (const Figures &f : runs) {
            cpu.push_back(f.cpu);
            latency.push_back(f.received.latency);
            late.push_back(f.received.lateLatency);
            fps.push_back(f.received.fps);
            repeats.push_back(f.received.repeatsPerMinute);
            s.peakKb = std::max(s.peakKb, f.peakKb);
            s.idleKb = std::max(s.idleKb, f.idleKb);
            s.stoppedKb = std::max(s.stoppedKb, f.stoppedKb);
        }
        s.cpu = Median(cpu);
        s.received = {Median(latency), Median(late), Median(fps), Median(repeats)};
        return s;
    };
    const Figures a = summary(ours), b = summary(theirs), h = summary(hdRuns), m = summary(multi);
    const double costHigh = Median(highAlone), costMedium = Median(medium), costMobile = Median(mobile),
                 costMediumLayered = Median(mediumLayered), costMobileLayered = Median(mobileLayered),
                 costAac = Median(aac);
    // The program's memory after a stop against its memory at the main
    // window before the start, run by run: 2 s and 10 s after, and without
    // the pages of files.
    double worstStop = 0, worstLater = 0, worstAnonStop = 0;
    for (const auto *runs : {&ours, &hdRuns, &multi})
        for (const Figures &f : *runs) {
            if (f.idleKb <= 0 || f.idleAnonKb <= 0)
                continue;
            worstStop = std::max(worstStop, double(f.stoppedKb) / double(f.idleKb));
            worstLater = std::max(worstLater, double(f.laterKb) / double(f.idleKb));
            worstAnonStop = std::max(worstAnonStop, double(f.stoppedAnonKb) / double(f.idleAnonKb));
        }
    line("medians of %d fair rounds (%d refused); memory at its worst", int(ours.size()), refused);
    auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    if (!ours.empty()) {
        line("CPU per stream second, High: program %.3f, ffmpeg %.3f: %.2f x ffmpeg (target <= 0.70, earlier 0.78) %s",
             a.cpu, b.cpu, a.cpu / b.cpu, verdict(a.cpu <= 0.70 * b.cpu));
        // ffmpeg's grab queue holds raw screens (8 MiB each) while ffmpeg
        // falls behind, and its peak then says more about the machine's
        // load than about ffmpeg: only rounds in which it kept up count.
        long keptUpKb = 0;
        int keptUp = 0;
        for (const Figures &f : theirs)
            if (f.received.latency >= 0 && f.received.latency <= kKeptUpLatency) {
                keptUpKb = std::max(keptUpKb, f.peakKb);
                ++keptUp;
            }
        if (keptUp > 0)
            line("peak RSS: program %.1f MiB, ffmpeg %.1f MiB in the %d rounds it kept up (latency <= %.1f s): %.2f x "
                 "(target <= 1.0, earlier 307-359 against 165-167) %s",
                 a.peakKb / 1024.0, keptUpKb / 1024.0, keptUp, kKeptUpLatency, double(a.peakKb) / double(keptUpKb),
                 verdict(a.peakKb <= keptUpKb));
        else
            line("peak RSS: program %.1f MiB; ffmpeg fell behind in every round (latency > %.1f s, peak %.1f MiB): "
                 "no verdict",
                 a.peakKb / 1024.0, kKeptUpLatency, b.peakKb / 1024.0);
        line("repeated pictures a minute, High: program %.1f, ffmpeg %.1f (target <= ffmpeg's) %s",
             a.received.repeatsPerMinute, b.received.repeatsPerMinute,
             verdict(a.received.repeatsPerMinute <= b.received.repeatsPerMinute));
        const double outside = a.cpu - costHigh - costAac;
        line("outside x264 and AAC, High: %.3f - %.3f - %.4f = %.3f CPU s/s (target <= 0.08, earlier 0.215) %s", a.cpu,
             costHigh, costAac, outside, verdict(outside <= 0.08));
    }
    line("after a stop, at worst: %.2f x the idle memory after 2 s, %.2f x after 10 s; heap and stacks %.2f x "
         "after 2 s (target <= 1.10; earlier 200 MiB or more against 158) %s",
         worstStop, worstLater, worstAnonStop, verdict(worstLater <= 1.10));
    long worstAgain = 0, againAfter = 0;
    for (const Figures &f : ours)
        if (f.againKb > worstAgain) {
            worstAgain = f.againKb;
            againAfter = f.laterKb;
        }
    if (worstAgain > 0)
        line("a second broadcast in the same process, High: %.1f MiB 10 s after its stop, %.2f x the %.1f MiB after "
             "the first",
             worstAgain / 1024.0, double(worstAgain) / double(againAfter), againAfter / 1024.0);
    line("latency with sound, HD 1080p30: %.3f s, %.3f s over the second half, at %.1f pictures a second "
         "(target <= 0.5, earlier 0.32) %s",
         h.received.latency, h.received.lateLatency, h.received.fps,
         verdict(h.received.latency >= 0 && h.received.latency <= 0.5));
    // The encode the program runs: every member at the largest one's rate.
    const double multiLimit = 1.1 * (h.cpu + costMediumLayered + costMobileLayered);
    line("three profiles: %.3f <= 1.1 x (HD %.3f + x264 Medium %.3f + Mobile %.3f as layered) = %.3f: %.2f x "
         "(earlier 1.29) %s",
         m.cpu, h.cpu, costMediumLayered, costMobileLayered, multiLimit,
         m.cpu / (h.cpu + costMediumLayered + costMobileLayered), verdict(m.cpu <= multiLimit));
    line("three profiles against x264 at the level files' rates (Medium %.3f, Mobile %.3f): %.2f x", costMedium,
         costMobile, m.cpu / (h.cpu + costMedium + costMobile));
    EXPECT_GT(ours.size(), 0u) << "every round refused";
}

// ---- pacing under load ----------------------------------------------------

namespace {

// Sound in 20 ms blocks as the default input, as a desktop's sound card
// gives it: a tone into the null sink, one listener asking its monitor for
// 20 ms, and a source of its own on that monitor in place of the sine
// source while this lives. The sine source hands two seconds at once, and
// the interleaver would hold every picture until the sound of its time came.
class SteadySound
{
public:
    explicit SteadySound(const PrivatePulseAudio &pulse) : m_pulse(pulse)
    {
        m_pulse.pactl({"load-module", "module-sine", "sink=quillon_sink", "frequency=1000"}, &m_tone);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_SERVER", pulse.server());
        m_listener.setProcessEnvironment(env);
        m_listener.setStandardOutputFile(QProcess::nullDevice());
        m_listener.start("parec", {"-d", "quillon_sink.monitor", "--latency-msec=20"});
        m_ok = m_listener.waitForStarted(5000) &&
               m_pulse.pactl({"load-module", "module-remap-source", "master=quillon_sink.monitor",
                              "source_name=quillon_steady", "source_properties=device.description=Steady"},
                             &m_source) == 0 &&
               m_pulse.pactl({"set-default-source", "quillon_steady"}) == 0 &&
               m_pulse.pactl({"unload-module", "module-sine-source"}) == 0;
    }
    ~SteadySound()
    {
        m_pulse.pactl({"load-module", "module-sine-source", "source_name=quillon_sine"});
        m_pulse.pactl({"set-default-source", "quillon_sine"});
        m_pulse.pactl({"unload-module", m_source.trimmed()});
        m_listener.kill();
        m_listener.waitForFinished(5000);
        m_pulse.pactl({"unload-module", m_tone.trimmed()});
    }
    bool ok() const { return m_ok; }
    static const char *source() { return "quillon_steady"; }

private:
    const PrivatePulseAudio &m_pulse;
    QString m_tone, m_source;
    QProcess m_listener;
    bool m_ok = false;
};

struct Pacing {
    size_t pictures = 0, repeats = 0;
    double medianGapMs = -1, p90GapMs = -1, maxGapMs = -1;
    double bunched = 0;         // share of pictures that arrived within 3 ms of the one before
    double groupsPerSecond = 0; // runs of pictures more than 10 ms apart from the next run
};

// How the pictures of a received stream came in: the gaps between the
// arrivals of video messages past the first second (the start's backlog),
// and the pictures that show the same counter as the one before.
Pacing PacingOf(const TestPeerProcess &ingest)
{
    const std::vector<double> arrivals = VideoArrivals(ingest);
    Pacing p;
    std::vector<double> gaps;
    for (size_t i = 1; i < arrivals.size(); ++i)
        if (arrivals[i] - arrivals.front() > 1.0)
            gaps.push_back((arrivals[i] - arrivals[i - 1]) * 1000.0);
    if (!gaps.empty()) {
        const double seconds = std::accumulate(gaps.begin(), gaps.end(), 0.0) / 1000.0;
        p.groupsPerSecond = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 10.0; }) / seconds;
        p.bunched = double(std::count_if(gaps.begin(), gaps.end(), [](double g) { return g < 3.0; })) / gaps.size();
        std::sort(gaps.begin(), gaps.end());
        p.medianGapMs = gaps[gaps.size() / 2];
        p.p90GapMs = gaps[gaps.size() * 9 / 10];
        p.maxGapMs = gaps.back();
    }
    const std::vector<unsigned> counters = Counters(ingest.dir() + QStringLiteral("/conn1.flv"), true);
    p.pictures = counters.size();
    p.repeats = RepeatedPictures(counters);
    return p;
}

} // namespace

// The pictures reach the ingest one by one as they are encoded, not
// gathered for a flush: with sound in 20 ms blocks the arrivals fall into
// many small groups a second (pictures wait for the sound of their time,
// two or three at most), where a flush every half second gives two.
TEST_F(GoLive, PicturesReachTheIngestOneByOne)
{
    SteadySound sound(TheServers().pulse);
    ASSERT_TRUE(sound.ok());
    Run(2500);
    ASSERT_NO_FATAL_FAILURE(LiveAt(SETTINGS_LEVEL_HIGH, {{SETTINGS_LEVEL_HIGH, "High"}}));
    Run(6000);
    ASSERT_TRUE(PostStop()) << "stopped";
    const Pacing p = PacingOf(*m_ingests[0]);
    ASSERT_GT(p.pictures, 100u);
    // A starved program sends what it could not send in time together.
    if (QuietShow()) {
        EXPECT_GE(p.groupsPerSecond, 6.0);
    } else {
        std::printf("%.1f groups a second on a busy machine\n", p.groupsPerSecond);
    }
}

namespace {

// How a file's pictures and sound end.
struct Ending {
    size_t pictures = 0;
    size_t shortSoundFrames = 0; // MP4 only: sound frames but the last lasting under a tenth of their samples
    double picturesEnd = 0;   // the last picture's time plus one period (s)
    double soundEnd = 0;      // the decoded sound's length (s)
    double lastPaintedAt = 0; // when the screen showed the last picture's counter (time of day, s):
                              // the clock's lateness, which starvation rightly causes, for the figures
    QString disorder;         // a picture showing an older counter than the one before it
};

Ending EndingOf(const QString &file, double fps, const ScreenPainter &painter)
{
    Ending e;
    const Probe p = ProbeFile(file);
    const Probe::Stream *audio = p.of("audio");
    if (p.videoTimes.empty() || !audio || audio->rate <= 0)
        return e;
    e.pictures = p.videoTimes.size();
    e.picturesEnd = *std::max_element(p.videoTimes.begin(), p.videoTimes.end()) + 1.0 / fps;
    e.soundEnd = double(DecodedSound(file).size()) / audio->rate;
    if (file.endsWith(QLatin1String(".mp4")))
        for (size_t i = 0; i + 1 < p.audioDurations.size(); ++i)
            e.shortSoundFrames += p.audioDurations[i] < 1024 / 10;
    const std::vector<unsigned> counters = Counters(file, true);
    for (size_t i = 1; i < counters.size() && e.disorder.isEmpty(); ++i)
        if (counters[i] < counters[i - 1])
            e.disorder = QStringLiteral("picture %1 shows %2 after %3").arg(i).arg(counters[i]).arg(counters[i - 1]);
    if (!counters.empty())
        e.lastPaintedAt = painter.paintedAt(counters.back());
    return e;
}

// What the program's log says of a show: when the last screen picture was
// taken (the grabber logs each one's time, whole milliseconds, with
// source_log on) and where the sound was cut, both in seconds from the
// show's time zero; -1 when not found.
struct Taken {
    double lastPicture = -1, cut = -1;
    double longestGap = 0; // between two pictures taken (s)
    std::vector<double> takenMs; // each picture's time on the program's clock

    // The end of the period the last picture taken falls in (s); its time
    // is logged a fraction of a millisecond short.
    double lastPeriodEnd(double period) const
    {
        return (std::round((lastPicture - 0.001) / period) + 1) * period;
    }
};

Taken TakenOf(const TestLogCapture &log)
{
    static const QRegularExpression zero(QStringLiteral("^SourceCommander:: StartBroadcastingTime ([0-9.]+)ms"));
    static const QRegularExpression grab(QStringLiteral("^SOURCE:\\[d\\];0;0;0;0;0;([0-9]+)$"));
    static const QRegularExpression cut(QStringLiteral("^AudioVideoMuxerCommander:: Cutting frame time ([0-9.]+)$"));
    Taken t;
    double zeroMs = -1, lastMs = -1;
    for (const QString &m : log.messages()) {
        if (const auto z = zero.match(m); z.hasMatch())
            zeroMs = z.captured(1).toDouble();
        else if (const auto g = grab.match(m); g.hasMatch()) {
            const double ms = g.captured(1).toDouble();
            if (lastMs >= 0)
                t.longestGap = std::max(t.longestGap, (ms - lastMs) / 1000.0);
            lastMs = ms;
            t.takenMs.push_back(ms);
        }
        else if (const auto c = cut.match(m); c.hasMatch())
            t.cut = c.captured(1).toDouble() / 1000.0;
    }
    if (zeroMs >= 0 && lastMs >= zeroMs)
        t.lastPicture = (lastMs - zeroMs) / 1000.0;
    return t;
}

// Checks that a file ends as a show with a starved clock must: with the
// last picture taken (lastEnd: its period's end) and its sound, the pictures
// in order, and in a recording no sound frame squeezed to fit.
void ExpectTheLastTakenAndItsSound(const Ending &e, double lastEnd, const LevelPicture &level)
{
    EXPECT_GE(e.picturesEnd, lastEnd - 0.002) << "the pictures end with the last one taken";
    // Stream times are whole milliseconds.
    EXPECT_NEAR(e.soundEnd, e.picturesEnd, 1024.0 / level.rate + 0.002) << "the sound ends with the pictures";
    EXPECT_TRUE(e.disorder.isEmpty()) << e.disorder.toStdString();
    EXPECT_EQ(e.shortSoundFrames, 0u) << "sound frames squeezed at the end";
}

struct StopUnderLoad : GoLive, ::testing::WithParamInterface<int> {
};

} // namespace

// Regression: at a stop the sound was cut where the clock's last tick ended
// its work, which a starved clock thread finishes periods after its picture
// was taken, and a stall just before the stop left the last pictures short
// of their times: the sound outlasted the pictures by up to a fifth of a
// second under load, and the recorder squeezed the surplus sound frames to
// a few ticks each. Every picture still in the chain at the stop has to
// come through it (the encoder is seconds behind at HD here). The HD show
// runs on two cores of its own beside spinning threads (none, two and four
// per core), and is stopped while they spin: the stream and the recording
// hold every picture up to the last one taken, in order, and the sound ends
// with the pictures, in the recording without frames squeezed to fit.
TEST_P(StopUnderLoad, EveryPictureTakenBeforeTheStopReachesStreamAndRecording)
{
    const int perCore = GetParam();
    SteadySound sound(TheServers().pulse);
    ASSERT_TRUE(sound.ok());
    Run(2500);
    TestLogCapture log;
    m_settings->GetGlobal()->Set(gkey::source_log, true);
    m_settings->SetCurrentSettingsLevel(SETTINGS_LEVEL_HD);
    ASSERT_NO_FATAL_FAILURE(Ingests({{SETTINGS_LEVEL_HD, "HD"}}));
    double stopAt = 0;
    {
        // The program's threads are started inside the fence and keep to
        // its cores; the ingest and the reading back run outside.
        CoresFence fence(2);
        ASSERT_TRUE(fence.ok());
        StartProgram();
        ASSERT_TRUE(PostStart()) << "live";
        CpuLoad load(perCore * CpuLoad::Cores(), 60);
        Run(8000);
        stopAt = WallSeconds();
        ASSERT_TRUE(PostStop(120000)) << "stopped";
    }
    const Taken taken = TakenOf(log);
    ASSERT_GT(taken.lastPicture, 5.0) << "the pictures taken are logged";
    ASSERT_GT(taken.cut, 5.0) << "the cut is logged";
    const LevelPicture level = PictureOf(*m_settings, SETTINGS_LEVEL_HD);
    const double period = 1.0 / level.fps;
    const double lastEnd = taken.lastPeriodEnd(period);
    const QStringList mp4 = Recordings();
    ASSERT_EQ(mp4.size(), 1) << mp4.join(' ').toStdString();
    for (const QString &file : {Flv(0), mp4[0]}) {
        SCOPED_TRACE(file.toStdString());
        const Ending e = EndingOf(file, level.fps, *TheServers().painter);
        std::printf("stop| %d per core: %zu pictures, %.0f short of the last taken, sound past them %.3f s, "
                    "the last shown %.3f s before the stop request, %zu sound frames squeezed\n",
                    perCore, e.pictures, std::round((lastEnd - e.picturesEnd) / period), e.soundEnd - e.picturesEnd,
                    stopAt - e.lastPaintedAt, e.shortSoundFrames);
        ASSERT_GT(e.pictures, 0u);
        EXPECT_GE(e.picturesEnd, lastEnd - 0.002) << "every picture taken is there";
        EXPECT_LE(e.picturesEnd, taken.cut + 0.002) << "no picture past the cut";
        // Stream times are whole milliseconds.
        EXPECT_NEAR(e.soundEnd, e.picturesEnd, 1024.0 / level.rate + 0.002) << "the sound ends with the pictures";
        EXPECT_TRUE(e.disorder.isEmpty()) << e.disorder.toStdString();
        // The recorder shortens sound frames past the pictures to a few
        // ticks each, so that the file's sound does not outlast them (the
        // stream has no durations of its own).
        EXPECT_EQ(e.shortSoundFrames, 0u) << "sound frames squeezed at the end";
    }
    EXPECT_EQ(DecodeErrors(mp4[0]), QString());
}

INSTANTIATE_TEST_SUITE_P(GoLive, StopUnderLoad, ::testing::Values(0, 2, 4),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return info.param == 0 ? std::string("Idle") : std::to_string(info.param) + "PerCore";
                         });

// Regression: the pictures were stamped by their count, so a clock too slow
// for the catch-up (the measure node lowers it to 3 a second, and a starved
// clock thread ticks later still) left them further behind their own times
// at every tick, 2.9 s after 20 s at 2.5 a second; the stop then covered ten
// periods and cut the pictures and the sound seconds before the last
// picture taken. Here the clock is lowered as the measure node lowers it,
// to 2.5 ticks a second: the stream and the recording end with the last
// picture taken and its sound, no step between pictures is longer than the
// longest between two pictures taken, and (on a quiet machine) every
// picture is stamped near when it was painted. At 3 a second and more the
// catch-up keeps up, so the row first checks that the clock kept the rate
// set here up to the stop: the measure node, which takes the rate for the
// level's, would replace it under load by its own (back to the level's once
// its queues empty), and its lowering is turned off for that.
TEST_F(GoLive, AClockTooSlowToCatchUpKeepsThePicturesAndTheSoundToTheLastTaken)
{
    SteadySound sound(TheServers().pulse);
    ASSERT_TRUE(sound.ok());
    Run(2500);
    TestLogCapture log;
    m_settings->GetGlobal()->Set(gkey::source_log, true);
    m_settings->GetGlobal()->Set(gkey::fps_encoder_drop_treshold, 0);
    ASSERT_NO_FATAL_FAILURE(LiveAt(SETTINGS_LEVEL_HIGH, {{SETTINGS_LEVEL_HIGH, "High"}}));
    const LevelPicture level = PictureOf(*m_settings, SETTINGS_LEVEL_HIGH);
    Run(1500);
    constexpr double kTicksPerSecond = 2.5;
    ChangeSourceFpsCmd slower(level.fps, kTicksPerSecond);
    ExecuteThroughRoot(&slower);
    const double loweredAt = GetSystemTimeMillisec();
    Run(10000);
    const double stopAskedAt = GetSystemTimeMillisec();
    ASSERT_TRUE(PostStop()) << "stopped";

    const Taken taken = TakenOf(log);
    ASSERT_GT(taken.lastPicture, 5.0) << "the pictures taken are logged";
    // The pictures taken from the first period at the new rate to the stop.
    // The clock makes up a late tick's lateness, up to half a period, with
    // a shorter period after it (a starved one is later still): over any
    // run of its ticks it is never further ahead of the rate set than that,
    // give or take a grab that starts late after its tick. Another rate
    // taking over (3 a second) is a sixth of a period ahead at every tick.
    std::vector<double> lowered;
    for (double ms : taken.takenMs)
        if (ms > loweredAt + 100 && ms < stopAskedAt)
            lowered.push_back(ms);
    ASSERT_GE(lowered.size(), 10u) << "pictures taken at the rate set";
    const double tickMs = 1000.0 / kTicksPerSecond;
    double ahead = 0;
    for (size_t i = 0; i < lowered.size(); ++i)
        for (size_t j = i + 1; j < lowered.size(); ++j)
            ahead = std::max(ahead, double(j - i) * tickMs - (lowered[j] - lowered[i]));
    std::printf("slow clock| %zu pictures taken in %.1f s, at most %.0f ms ahead of %.1f a second\n", lowered.size(),
                (lowered.back() - lowered.front()) / 1000.0, ahead, kTicksPerSecond);
    EXPECT_LE(ahead, tickMs / 2 + 100) << "the clock ticked faster than the rate set";
    const double period = 1.0 / level.fps;
    const double lastEnd = taken.lastPeriodEnd(period);
    const QStringList mp4 = Recordings();
    ASSERT_EQ(mp4.size(), 1) << mp4.join(' ').toStdString();
    for (const QString &file : {Flv(0), mp4[0]}) {
        SCOPED_TRACE(file.toStdString());
        const Ending e = EndingOf(file, level.fps, *TheServers().painter);
        ASSERT_GT(e.pictures, 0u);
        const Probe p = ProbeFile(file);
        double longestStep = 0;
        for (size_t i = 1; i < p.videoTimes.size(); ++i)
            longestStep = std::max(longestStep, p.videoTimes[i] - p.videoTimes[i - 1]);
        // When each picture first shown was painted, less its stamp: the
        // same for every picture unless the stamps drift from the clock.
        const std::vector<unsigned> counters = Counters(file, true);
        double low = 1e18, high = -1e18;
        for (size_t i = 0; i < counters.size() && i < p.videoTimes.size(); ++i) {
            if ((i > 0 && counters[i] == counters[i - 1]) || p.videoTimes[i] < 3.0)
                continue; // a copy, or before the clock was lowered
            const double painted = TheServers().painter->paintedAt(counters[i]);
            if (painted <= 0)
                continue;
            low = std::min(low, painted - p.videoTimes[i]);
            high = std::max(high, painted - p.videoTimes[i]);
        }
        std::printf("slow clock| %zu pictures, %.0f short of the last taken, sound past them %.3f s, "
                    "longest step %.3f s (ticks %.3f s), stamps off the paint by %.3f s at most\n",
                    e.pictures, std::round((lastEnd - e.picturesEnd) / period), e.soundEnd - e.picturesEnd,
                    longestStep, taken.longestGap, high - low);
        ExpectTheLastTakenAndItsSound(e, lastEnd, level);
        // A step rounds both ends to their periods.
        EXPECT_LE(longestStep, taken.longestGap + 2 * period) << "no step longer than the clock's";
        ASSERT_LE(low, high) << "pictures after the clock was lowered";
        // A starved grabber takes its pictures late after their ticks.
        if (QuietShow()) {
            EXPECT_LT(high - low, 0.5) << "the stamps keep to when the pictures were taken";
        }
    }
    EXPECT_EQ(DecodeErrors(mp4[0]), QString());
}

// The picture path held for seconds just before the stop: the screen lock
// (which the control bar takes while it moves the capture area) held by
// another thread, so that the clock waits in its grab and no picture is
// taken, and the stop asked for while it still waits. When the hold ends
// the grab takes one more picture, four seconds after the one before, and
// the stop follows it. Before the stamps kept to the pictures' times the
// stop covered ten periods of that lag: the stream and the recording ended
// about four seconds before that picture, and the sound with them. The
// show's end (the last picture taken and its sound, the hold's sound
// whole) reaches the stream and the recording, and the hold is the one gap
// in their stamps, as the program logged it.
TEST_F(GoLive, PicturesHeldSecondsBeforeTheStopEndWithTheLastTakenAndItsSound)
{
    SteadySound sound(TheServers().pulse);
    ASSERT_TRUE(sound.ok());
    Run(2500);
    TestLogCapture log;
    m_settings->GetGlobal()->Set(gkey::source_log, true);
    ASSERT_NO_FATAL_FAILURE(LiveAt(SETTINGS_LEVEL_HIGH, {{SETTINGS_LEVEL_HIGH, "High"}}));
    const LevelPicture level = PictureOf(*m_settings, SETTINGS_LEVEL_HIGH);
    Run(3000);
    constexpr int kHoldMs = 4000;
    Mutex *screen = RootScreenLock();
    ASSERT_NE(screen, nullptr);
    std::atomic<bool> held{false};
    std::atomic<double> releasedAt{0};
    std::thread holder([&] {
        MutexLocker lock(*screen);
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(kHoldMs));
        releasedAt = GetSystemTimeMillisec();
    });
    struct Join {
        std::thread &t;
        ~Join() { t.join(); }
    } join{holder};
    ASSERT_TRUE(WaitFor([&] { return held.load(); }, 5000));
    Run(kHoldMs - 1000);
    ASSERT_TRUE(PostStop()) << "stopped";

    const Taken taken = TakenOf(log);
    ASSERT_GT(taken.lastPicture, 3.0) << "the pictures taken are logged";
    // The row's own condition: the hold stalled the clock, and its last
    // picture was taken once the hold had ended.
    EXPECT_GE(taken.longestGap, (kHoldMs - 500) / 1000.0) << "no picture taken during the hold";
    EXPECT_GE(taken.takenMs.back(), releasedAt.load() - 1) << "the last picture taken after the hold";
    const StampGaps gaps = StampGapsOf(log.messages());
    const double period = 1.0 / level.fps;
    const double lastEnd = taken.lastPeriodEnd(period);
    const QStringList mp4 = Recordings();
    ASSERT_EQ(mp4.size(), 1) << mp4.join(' ').toStdString();
    for (const QString &file : {Flv(0), mp4[0]}) {
        SCOPED_TRACE(file.toStdString());
        const Ending e = EndingOf(file, level.fps, *TheServers().painter);
        std::printf("held path| %zu pictures, %.0f short of the last taken, sound past them %.3f s\n", e.pictures,
                    std::round((lastEnd - e.picturesEnd) / period), e.soundEnd - e.picturesEnd);
        ASSERT_GT(e.pictures, 0u);
        ExpectTheLastTakenAndItsSound(e, lastEnd, level);
        EXPECT_LE(e.picturesEnd, taken.cut + 0.002) << "no picture past the cut";
        ExpectStampsAsLogged(ProbeFile(file).videoTimes, level.fps, gaps, true);
        ExpectSoundWholeAndSteady(file, {kSteadyToneHz});
    }
    EXPECT_EQ(DecodeErrors(mp4[0]), QString());
}

// The program live at the High level (720p30) and ffmpeg publishing the same
// screen and sound, each for QUILLON_BENCH_SECONDS (60) beside
// QUILLON_BENCH_LOAD busy loops (two per core this process may use): how
// evenly the pictures reach the ingest and how many repeat the one before.
// Lines of the table start with "bench| ". As root:
//   QT_QPA_PLATFORM=offscreen tests/support/netns_run.sh build/tests/test_golive
//       --gtest_also_run_disabled_tests --gtest_filter=GoLive.DISABLED_PacingUnderLoad
TEST_F(GoLive, DISABLED_PacingUnderLoad)
{
    const int seconds = qEnvironmentVariableIntValue("QUILLON_BENCH_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("QUILLON_BENCH_SECONDS") : 60;
    const int load = qEnvironmentVariableIsSet("QUILLON_BENCH_LOAD") ? qEnvironmentVariableIntValue("QUILLON_BENCH_LOAD")
                                                                      : 2 * QThread::idealThreadCount();
    const PrivatePulseAudio &pulse = TheServers().pulse;
    SteadySound sound(pulse);
    ASSERT_TRUE(sound.ok());
    Run(2500);
    Pacing ours, theirs;
    {
        m_settings->SetCurrentSettingsLevel(SETTINGS_LEVEL_HIGH);
        Ingests({{SETTINGS_LEVEL_HIGH, "High"}});
        StartProgram();
        ASSERT_TRUE(PostStart()) << "live";
        CpuLoad busy(load);
        Run(seconds * 1000);
        EXPECT_TRUE(PostStop());
        PostedCommandRunner::Drain();
        deleteGlobalCommander();
        ours = PacingOf(*m_ingests[0]);
    }
    {
        auto ingest = StartPythonPeer(QuillonTestSourceDir(), QStringLiteral("rtmp_ingest.py"),
                                      {QStringLiteral("{portfile}"), QStringLiteral("listen=127.0.9.1:1935")});
        const X264Setup high = X264For(*m_settings, SETTINGS_LEVEL_HIGH, m_dir.path());
        QStringList args = QStringList{"-hide_banner", "-v", "error", "-nostdin"} + ScreenInput(high.fps);
        args << "-f" << "pulse" << "-i" << SteadySound::source() << "-vf"
             << QStringLiteral("scale=%1:%2").arg(high.width).arg(high.height) << "-pix_fmt" << "yuv420p" << high.args
             << "-c:a" << "aac" << "-b:a" << "128k" << "-ar" << "44100" << "-ac" << "2" << "-f" << "flv"
             << "rtmp://127.0.9.1/live/ffmpeg";
        QProcess ff;
        ff.start("ffmpeg", args);
        ASSERT_TRUE(ff.waitForStarted(5000));
        {
            CpuLoad busy(load);
            RunEvents(seconds * 1000);
        }
        ff.terminate();
        if (!ff.waitForFinished(10000))
            ff.kill();
        theirs = PacingOf(*ingest);
    }
    auto line = [](const char *fmt, auto... v) {
        std::printf("bench| ");
        std::printf(fmt, v...);
        std::printf("\n");
    };
    line("%d s at 720p30 beside %d busy loops, sound in 20 ms blocks", seconds, load);
    line("%-10s %9s %8s %14s %11s %11s %9s %9s", "", "pictures", "repeats", "median gap ms", "p90 gap ms",
         "max gap ms", "bunched", "groups/s");
    for (const auto &[name, p] : {std::pair{"program", ours}, std::pair{"ffmpeg", theirs}})
        line("%-10s %9zu %8zu %14.1f %11.1f %11.1f %8.0f%% %9.1f", name, p.pictures, p.repeats, p.medianGapMs,
             p.p90GapMs, p.maxGapMs, p.bunched * 100, p.groupsPerSecond);
    std::fflush(stdout);
}

namespace {

// Longest time from a quit signal to the program's end: the program's
// bound, and the time this process takes to see the end.
constexpr int kQuitMs = kQuitBoundMs + 2000;

// The recordings in folder, each with the pictures ffprobe counts and what
// an ffmpeg decode of it reports (empty when clean).
struct Played {
    QString file;
    size_t pictures = 0;
    QString errors;
};
std::vector<Played> PlayRecordings(const QString &folder)
{
    std::vector<Played> played;
    for (const QString &file : FilesUnder(folder, QStringLiteral("*.mp4")))
        played.push_back({file, ProbeFile(file).videoTimes.size(), DecodeErrors(file)});
    return played;
}

// A display of its own in front of a real X server: every connection a
// client makes to it is carried to the server on a connection of its own (a
// thread for each way), so that a test can break chosen connections of a
// program (as a server that drops them) and let the others go on.
// Connections are numbered in the order they came.
class XConnectionCutter
{
public:
    ~XConnectionCutter() { stop(); }

    // Listens on a free display number and carries to server (":N").
    bool start(const QString &server)
    {
        m_server = QStringLiteral("/tmp/.X11-unix/X%1").arg(server.mid(1));
        for (int n = 290; n < 390 && m_listen < 0; ++n) {
            const QString lock = QStringLiteral("/tmp/.X%1-lock").arg(n);
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
            if (QFile::exists(socket) || QFile::exists(QStringLiteral("/tmp/.tX%1-lock").arg(n)))
                continue;
            // The lock keeps an X server from taking the number meanwhile.
            const int fd = ::open(QFile::encodeName(lock).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0)
                continue;
            const QByteArray pid = QByteArray::number(qint64(::getpid())).rightJustified(10) + '\n';
            const bool written = ::write(fd, pid.constData(), size_t(pid.size())) == pid.size();
            ::close(fd);
            const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_un address = Address(socket);
            if (!written || listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
                ::listen(listener, 16) != 0) {
                if (listener >= 0)
                    ::close(listener);
                QFile::remove(lock);
                continue;
            }
            m_listen = listener;
            m_number = n;
        }
        if (m_listen < 0)
            return false;
        m_threads.emplace_back([this] { acceptAll(); });
        return true;
    }
    QString name() const { return QStringLiteral(":%1").arg(m_number); }

    // The connections made so far.
    int connections() const
    {
        std::lock_guard<std::mutex> g(m_lock);
        return int(m_pairs.size());
    }
    // The connections numbered from..to-1 on which the client sent
    // something within ms (those in use: a grabber's, at every picture).
    std::vector<int> busy(int from, int to, int ms)
    {
        auto sent = [&] {
            std::lock_guard<std::mutex> g(m_lock);
            std::vector<uint64_t> bytes;
            for (const Pair &p : m_pairs)
                bytes.push_back(p.sent->load());
            return bytes;
        };
        const std::vector<uint64_t> before = sent();
        QThread::msleep(ms);
        const std::vector<uint64_t> after = sent();
        std::vector<int> found;
        for (int k = std::max(0, from); k < to && k < int(before.size()); ++k)
            if (after[size_t(k)] > before[size_t(k)])
                found.push_back(k);
        return found;
    }
    // Breaks the connections numbered from..to-1, both ways at once.
    void cut(int from, int to)
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (int k = std::max(0, from); k < to && k < int(m_pairs.size()); ++k)
            for (int fd : {m_pairs[size_t(k)].client, m_pairs[size_t(k)].server})
                ::shutdown(fd, SHUT_RDWR);
    }

    void stop()
    {
        if (m_listen >= 0)
            ::shutdown(m_listen, SHUT_RDWR);
        if (!m_threads.empty())
            m_threads.front().join(); // no connection comes after this
        cut(0, connections());
        for (size_t k = 1; k < m_threads.size(); ++k)
            m_threads[k].join();
        m_threads.clear();
        for (const Pair &p : m_pairs) {
            ::close(p.client);
            ::close(p.server);
        }
        m_pairs.clear();
        if (m_listen >= 0)
            ::close(m_listen);
        m_listen = -1;
        if (m_number >= 0) {
            QFile::remove(QStringLiteral("/tmp/.X11-unix/X%1").arg(m_number));
            QFile::remove(QStringLiteral("/tmp/.X%1-lock").arg(m_number));
            m_number = -1;
        }
    }

private:
    struct Pair {
        int client, server;
        std::shared_ptr<std::atomic<uint64_t>> sent; // bytes from the client
    };

    static sockaddr_un Address(const QString &path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path - 1);
        return address;
    }

    void acceptAll()
    {
        for (;;) {
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return; // stopped
            const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_un address = Address(m_server);
            if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
                ::close(client);
                if (server >= 0)
                    ::close(server);
                continue;
            }
            auto sent = std::make_shared<std::atomic<uint64_t>>(0);
            std::lock_guard<std::mutex> g(m_lock);
            m_pairs.push_back({client, server, sent});
            m_threads.emplace_back([client, server, sent] { Carry(client, server, sent.get()); });
            m_threads.emplace_back([client, server] { Carry(server, client, nullptr); });
        }
    }

    // One way until either side ends; then both ends are shut for the
    // other way too. File descriptors passed along (shared memory, DRI3)
    // go with the bytes they came with.
    static void Carry(int from, int to, std::atomic<uint64_t> *counted)
    {
        char buffer[65536];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 16)];
        for (;;) {
            iovec in{buffer, sizeof buffer};
            msghdr m{};
            m.msg_iov = &in;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(from, &m, MSG_CMSG_CLOEXEC);
            if (n <= 0)
                break;
            if (counted)
                *counted += uint64_t(n);
            std::vector<int> fds;
            for (cmsghdr *c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
                    for (size_t k = 0; k < (c->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++k)
                        fds.push_back(reinterpret_cast<int *>(CMSG_DATA(c))[k]);
            const char *data = buffer;
            size_t left = size_t(n);
            bool ok = true;
            while (left > 0 && ok) {
                iovec out{const_cast<char *>(data), left};
                msghdr o{};
                o.msg_iov = &out;
                o.msg_iovlen = 1;
                alignas(cmsghdr) char passed[CMSG_SPACE(sizeof(int) * 16)];
                if (!fds.empty()) {
                    o.msg_control = passed;
                    o.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
                    cmsghdr *c = CMSG_FIRSTHDR(&o);
                    c->cmsg_level = SOL_SOCKET;
                    c->cmsg_type = SCM_RIGHTS;
                    c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
                    std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
                }
                const ssize_t sent = ::sendmsg(to, &o, MSG_NOSIGNAL);
                ok = sent > 0;
                if (ok) {
                    data += sent;
                    left -= size_t(sent);
                    for (int fd : fds)
                        ::close(fd);
                    fds.clear(); // passed with the first bytes
                }
            }
            for (int fd : fds)
                ::close(fd);
            if (!ok)
                break;
        }
        ::shutdown(from, SHUT_RDWR);
        ::shutdown(to, SHUT_RDWR);
    }

    QString m_server; // the server's socket
    int m_number = -1;
    int m_listen = -1;
    mutable std::mutex m_lock;
    std::vector<Pair> m_pairs;          // guarded by m_lock; closed by stop()
    std::vector<std::thread> m_threads; // the accepting one first; guarded by m_lock until it ends
};

// The lines of a log from the first one that holds what on (empty when none
// does).
QByteArray LogFrom(const QByteArray &log, const QByteArray &what)
{
    const qsizetype at = log.indexOf(what);
    return at < 0 ? QByteArray() : log.mid(log.lastIndexOf('\n', at) + 1);
}

// Requests the service saw of that method and path (whatever the query).
int Requests(webfake::Service &service, const char *method, const char *path)
{
    int n = 0;
    for (const webfake::Request &r : service.requests())
        n += r.method == QLatin1String(method) && r.target.section(QLatin1Char('?'), 0, 0) == QLatin1String(path);
    return n;
}

} // namespace

// Regression: SIGTERM while a broadcast started aborted the program (a node
// deleted while the start still ran through the tree, then a destroyed
// lock), or held the shut-down for 30 s; with an ingest that stopped
// reading, the quit took three times its bound (the stop's waits and the
// shut-down's waits for node threads knew no bound of the quit's); started
// under nohup, a closed terminal's SIGHUP ended the broadcast. A quit signal
// at any moment of a start or a stop ends the program in order within its
// bound, and what was recorded so far is a finished file that plays.
TEST_F(GoLive, QuitSignalDuringStartOrStopEndsInOrderAndFinishesTheRecording)
{
    ASSERT_TRUE(QFile::exists(kProgram)) << "build the TolvaneQuillon target first";
    webfake::Service &service = *TheServers().service;
    // The remembered user's login at the next start, the service holding
    // the token's answer longer than the program waits for it.
    enum Login { NoLogin, ServiceSlow, FailureBox };
    struct Case {
        const char *name;
        int afterStartMs; // the signal this long after START, or
        bool duringStop;  // as soon as the confirmed stop has begun
        int signal = SIGTERM;
        bool live = false;      // afterStartMs once live
        Login login = NoLogin;  // during the login at the start (nothing else happens)
        bool stalled = false;   // the ingest stops reading first
        bool hangUpIgnored = false; // started with SIGHUP ignored, which comes while live
        int loadPerCore = 0;    // the program on two cores with spinning threads
        bool secondSignal = false; // the signal again 1 s later: the end comes at once
    };
    const QByteArray kStopBegun = "execCommand(StopBroadcastRequestCmd) to \"GlobalCommander\" enter";
    const QByteArray kStopDone = "execCommandInQtThread(StopBroadcastFinishedCmd) to \"GlobalCommander\" enter";
    const Case cases[] = {
        {"0.3 s after START", 300, false},
        {"3 s after START", 3000, false},
        {"while the broadcast stops", 0, true},
        // Regressions: the login ran before the signals were handled, and a
        // closed terminal's SIGHUP was not handled at all: either killed
        // the program at once.
        {"SIGHUP 3 s into the broadcast", 3000, false, SIGHUP, true},
        {"SIGTERM while the remembered login waits", 0, false, SIGTERM, false, ServiceSlow},
        {"SIGTERM at the remembered login's failure box", 0, false, SIGTERM, false, FailureBox},
        {"SIGTERM live, the ingest reading nothing, two busy cores", 2000, false, SIGTERM, true, NoLogin, true, false, 2},
        {"SIGHUP ignored at the start, then SIGHUP and SIGTERM live", 3000, false, SIGTERM, true, NoLogin, false, true},
        {"SIGTERM twice live, the ingest reading nothing", 2000, false, SIGTERM, true, NoLogin, true, false, 0, true},
        // Regression: the main thread showed the windows again after the
        // stop, so the watchdog cut the end before the settings were saved.
        {"SIGTERM twice live, the ingest reading nothing, two busy cores", 2000, false, SIGTERM, true, NoLogin, true,
         false, 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_ingests.clear();
        // The ingest answers the stop's closing after 2 s, so that the stop
        // is under way when the signal comes.
        ASSERT_NO_FATAL_FAILURE(StartIngests({{SETTINGS_LEVEL_MOBILE, "Mobile"}},
                                             c.duringStop ? QStringList{"late=closeStream:2"} : QStringList{}));
        RealProgram run;
        ASSERT_TRUE(run.ok() && service.loadRoutes(DeskRoutes(service, m_points)) &&
                    run.configure(SETTINGS_LEVEL_MOBILE, service.base(), 2, true));
        if (c.hangUpIgnored)
            run.startWithHangUpIgnored();
        std::unique_ptr<CoresFence> fence;
        if (c.loadPerCore > 0) {
            // The program's threads start inside the fence and keep to its
            // cores.
            fence = std::make_unique<CoresFence>(2);
            ASSERT_TRUE(fence->ok());
        }
        ASSERT_TRUE(run.startAtMainWindow(service, TheServers().pulse)) << "no main window; log:\n" << run.log();
        QElapsedTimer live;
        if (c.login != NoLogin) {
            // The first run remembers the user; the second meets the slow
            // service.
            ASSERT_TRUE(run.endBy(SIGTERM, kQuitMs)) << run.log();
            QJsonObject slow = DeskRoutes(service, m_points);
            slow["PUT /refresh/rt-Secret-5c1"] =
                QJsonArray{webfake::Answer::Ok("{\"access_token\":\"acc-Secret-2\"}").delay(30).o};
            ASSERT_TRUE(service.loadRoutes(slow));
            ASSERT_TRUE(run.startRemembered(service, TheServers().pulse)) << run.log();
            ASSERT_TRUE(WaitFor([&] {
                for (const webfake::Request &r : service.requests())
                    if (r.method == QLatin1String("PUT") && r.target.startsWith(QLatin1String("/refresh/")))
                        return true;
                return !run.running();
            }, 60000) && run.running()) << "no remembered login; log:\n" << run.log();
            if (c.login == FailureBox) {
                ASSERT_TRUE(run.appears(QStringLiteral("Error - Login failed"), 30000)) << "no failure box; log:\n"
                                                                                     << run.log();
            }
            RunEvents(500);
        } else if (c.live) {
            ASSERT_TRUE(run.goLive()) << "not live; log:\n" << run.log();
            live.start();
            RunEvents(c.afterStartMs);
            if (c.stalled) {
                const QString stall = m_ingests[0]->dir() + QStringLiteral("/stall");
                ASSERT_TRUE(WriteAll(stall, "1"));
                const QString events = m_ingests[0]->dir() + QStringLiteral("/log.jsonl");
                ASSERT_TRUE(WaitFor([&] { return ReadAll(events).contains("\"stalled\""); }, 10000));
                // Long enough for the program's sends to fill what the
                // connection holds.
                RunEvents(4000);
            }
            if (c.hangUpIgnored) {
                ::kill(pid_t(run.pid()), SIGHUP);
                RunEvents(2000);
                ASSERT_TRUE(run.running()) << "SIGHUP ended the program; log:\n" << run.log();
                ASSERT_FALSE(run.fullLog().contains("quit requested by a signal")) << run.log();
                ASSERT_TRUE(run.appears(kMainWindowLive, 1000)) << "no longer live; log:\n" << run.log();
            }
        } else if (c.duringStop) {
            ASSERT_TRUE(run.goLive()) << "not live; log:\n" << run.log();
            RunEvents(3000);
            ASSERT_TRUE(run.pressStop()) << run.log();
            ASSERT_TRUE(WaitFor([&] { return run.fullLog().contains(kStopBegun); }, 10000)) << run.log();
        } else {
            ASSERT_TRUE(run.pressStart()) << run.log();
            RunEvents(c.afterStartMs);
        }
        const double liveSeconds = live.isValid() ? live.elapsed() / 1000.0 : 0.0;
        QElapsedTimer quit;
        std::unique_ptr<CpuLoad> load;
        if (c.loadPerCore > 0)
            load = std::make_unique<CpuLoad>(c.loadPerCore * CpuLoad::Cores(), 60);
        quit.start();
        QElapsedTimer second;
        QDateTime secondAt;
        bool ended = false;
        if (c.secondSignal) {
            ::kill(pid_t(run.pid()), c.signal);
            ended = WaitFor([&] { return !run.running(); }, 1000);
            second.start();
            secondAt = QDateTime::currentDateTime();
            ended = ended || run.endBy(c.signal, kQuitMs);
        } else {
            ended = run.endBy(c.signal, kQuitMs);
        }
        const qint64 quitMs = quit.elapsed();
        const qint64 secondMs = second.isValid() ? second.elapsed() : 0;
        load.reset();
        fence.reset();
        ASSERT_TRUE(ended) << "still running " << kQuitMs << " ms after the signal; log:\n" << run.log();
        std::printf("%s: ended %lld ms after the signal\n", c.name, static_cast<long long>(quitMs));
        for (const QByteArray &line : run.fullLog().split('\n'))
            if (line.contains("quit") || line.contains("PROGRAM END"))
                std::printf("  %s\n", line.constData());
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << run.log();
        // Every end is in order and logged to its end. After a second signal
        // the watchdog's end 1 s later may still cut what follows the log's
        // last line (a stage that holds the tree), and says so in its exit
        // code (3); the program's end itself comes before it.
        const QByteArray all = run.fullLog();
        const qsizetype programEnd = all.indexOf("------- PROGRAM END -------");
        const qsizetype cut = all.indexOf("the process ends now");
        EXPECT_GE(programEnd, 0) << run.log();
        EXPECT_TRUE(cut < 0 || (c.secondSignal && programEnd >= 0 && programEnd < cut)) << run.log();
        EXPECT_EQ(run.exitCode(), c.secondSignal && cut >= 0 ? 3 : 0) << run.log();
        if (c.secondSignal) {
            // At once: the main loop and the shut-down's waits end; what a
            // stuck stage holds is finished at the next start.
            std::printf("%s: ended %lld ms after the second signal\n", c.name, static_cast<long long>(secondMs));
            EXPECT_LT(secondMs, 3000) << run.log();
            // The settings were saved after the second signal: a level the
            // run did not use is written by the program's end alone.
            EXPECT_GE(QFileInfo(run.resource(QStringLiteral("level_game.xml"))).lastModified(), secondAt)
                << "the settings did not reach the disk; log:\n" << run.log();
            continue;
        }
        // In order, not cut short by the quit's last resort.
        EXPECT_FALSE(run.fullLog().contains("the process ends now")) << run.log();
        EXPECT_FALSE(run.fullLog().contains("the tree is left as it is")) << run.log();
        if (c.duringStop) {
            // Regression: the row's STOP was never confirmed, so no stop was
            // under way when the signal came.
            const QByteArray all = run.fullLog();
            const qsizetype signal = all.indexOf("quit requested by a signal");
            const qsizetype done = all.indexOf(kStopDone);
            EXPECT_LT(all.indexOf(kStopBegun), signal) << "the signal came before the stop";
            EXPECT_GE(done, 0) << "the stop under way never finished";
            if (done >= 0) {
                EXPECT_LT(signal, done) << "the signal came after the stop had finished";
            }
        }
        EXPECT_EQ(FilesUnder(run.recordings(), QStringLiteral("*.hdr_tmp")), QStringList()) << "a recording left unfinished";
        const std::vector<Played> played = PlayRecordings(run.recordings());
        if (c.duringStop || c.afterStartMs >= 3000) {
            EXPECT_EQ(played.size(), 1u) << "the broadcast was recorded";
        }
        if (c.live) {
            EXPECT_TRUE(run.fullLog().contains("quit: the broadcast is stopped first")) << run.log();
        }
        for (const Played &p : played) {
            EXPECT_GT(p.pictures, 0u) << p.file.toStdString();
            EXPECT_EQ(p.errors, QString()) << p.file.toStdString();
        }
        if (c.stalled && played.size() == 1) {
            // The recording holds what was taken while live, not what the
            // ingest got before it stopped reading.
            const std::vector<double> times = ProbeFile(played[0].file).videoTimes;
            const double last = times.empty() ? 0.0 : *std::max_element(times.begin(), times.end());
            std::printf("%s: %.1f s live, %.2f s recorded\n", c.name, liveSeconds, last);
            EXPECT_GT(last, liveSeconds - 2.0) << "the recording lost its end";
        }
    }
}

// Regression: SIGTERM while live left the broadcast open on the service in
// 4 of 7 runs. The quit ended the main loop as soon as the broadcast was
// idle, before the stop's deletion ran, or during it, whose tries then each
// failed at once. The quit waits for the deletion, whose tries each wait for
// the service's answer: two refusals, then the deletion, every time. A
// service that does not answer holds the end no longer than the quit's
// bound.
TEST_F(GoLive, QuitSignalWhileLiveDeletesTheBroadcastEveryTime)
{
    ASSERT_TRUE(QFile::exists(kProgram)) << "build the TolvaneQuillon target first";
    constexpr int kRuns = 10;
    webfake::Service &service = *TheServers().service;
    ASSERT_NO_FATAL_FAILURE(StartIngests({{SETTINGS_LEVEL_MOBILE, "Mobile"}}));
    int deleted = 0;
    for (int k = 1; k <= kRuns; ++k) {
        SCOPED_TRACE(k);
        // The last run's service holds its answer: the first try waits until
        // the quit's loop must end, and no other is sent.
        const bool silent = k == kRuns;
        QJsonObject routes = DeskRoutes(service, m_points);
        routes["DELETE /b/5"] = silent ? QJsonArray{webfake::Answer::Action("silence").o}
                                       : QJsonArray{webfake::Answer::Status(500).delay(0.2).o,
                                                    webfake::Answer::Status(503).o, webfake::Answer::Ok().delay(0.2).o};
        QElapsedTimer phase;
        phase.start();
        RealProgram run;
        ASSERT_TRUE(run.ok() && service.loadRoutes(routes) && run.configure(SETTINGS_LEVEL_MOBILE, service.base(), 2));
        ASSERT_TRUE(run.startAtMainWindow(service, TheServers().pulse)) << "no main window; log:\n" << run.log();
        const qint64 started = phase.restart();
        ASSERT_TRUE(run.goLive()) << "not live; log:\n" << run.log();
        const qint64 live = phase.restart();
        ASSERT_TRUE(run.endBy(SIGTERM, kQuitMs)) << "still running; log:\n" << run.log();
        const qint64 ended = phase.elapsed();
        std::printf("run %d: main window %lld ms, live %lld ms, end %lld ms\n", k, static_cast<long long>(started),
                    static_cast<long long>(live), static_cast<long long>(ended));
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << run.log();
        EXPECT_EQ(run.exitCode(), 0) << run.log();
        EXPECT_FALSE(run.fullLog().contains("the process ends now")) << "cut short by the watchdog; log:\n" << run.log();
        const int tries = Requests(service, "DELETE", "/b/5");
        EXPECT_EQ(tries, silent ? 1 : 3) << "the deletion's tries; log:\n" << run.log();
        if (silent) {
            EXPECT_LT(ended, kQuitThreadsMs + 500) << run.log();
        }
        deleted += tries == (silent ? 1 : 3);
    }
    std::printf("the broadcast was deleted in %d of %d quits while live\n", deleted, kRuns);
}

// Regression: the end of the X server (a desktop session's end) crashed the
// program: Qt's X11 platform, or Xlib's default handler on a connection of
// the program's own, called exit() on whichever thread noticed first, and
// static objects were destroyed under the running node threads (SIGSEGV
// while live, an abort on a destroyed lock while idle). The recording kept
// no index, the service kept the broadcast open, and the crash hand-over
// printed on the console and tried to open its window on the dead display.
// A lost display ends the program as a quit signal does, whichever
// connection breaks first.
TEST_F(GoLive, LostDisplayEndsTheProgramAsAQuitSignalDoes)
{
    ASSERT_TRUE(QFile::exists(kProgram)) << "build the TolvaneQuillon target first";
    webfake::Service &service = *TheServers().service;
    enum Break {
        ServerEnds,    // the X server ends
        GrabbersFirst, // the connections the start made and the grabs use (screen, cursor) break, the others during the quit
        ToolkitFirst,  // Qt's connection (the program's first) breaks, the others during the quit
    };
    struct Case {
        const char *name;
        bool live;
        Break how;
    };
    const Case cases[] = {
        {"the X server ends while live", true, ServerEnds},
        {"the X server ends at the main window", false, ServerEnds},
        {"the screen grabber's connection breaks first", true, GrabbersFirst},
        {"Qt's connection breaks first", true, ToolkitFirst},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_ingests.clear();
        ASSERT_NO_FATAL_FAILURE(StartIngests({{SETTINGS_LEVEL_MOBILE, "Mobile"}}));
        // An X server of the case's own (its screen the bench's size), which
        // the program reaches through the cutter.
        XvfbServer x;
        ASSERT_TRUE(x.start(QStringLiteral("%1x%2x24").arg(kScreenW).arg(kScreenH)));
        XConnectionCutter cutter;
        ASSERT_TRUE(cutter.start(x.name()));
        RealProgram run;
        run.onDisplay(x, cutter.name());
        ASSERT_TRUE(run.ok() && service.loadRoutes(DeskRoutes(service, m_points)) &&
                    run.configure(SETTINGS_LEVEL_MOBILE, service.base(), 2, true));
        ASSERT_TRUE(run.startAtMainWindow(service, TheServers().pulse)) << "no main window; log:\n" << run.log();
        const int atMainWindow = cutter.connections();
        QElapsedTimer live;
        if (c.live) {
            ASSERT_TRUE(run.goLive()) << "not live; log:\n" << run.log();
            live.start();
            RunEvents(3000);
        }
        const int whileLive = cutter.connections();
        std::printf("%s: %d connections at the main window, %d while live\n", c.name, atMainWindow, whileLive);
        const double liveSeconds = live.isValid() ? live.elapsed() / 1000.0 : 0.0;
        QElapsedTimer end;
        end.start();
        switch (c.how) {
        case ServerEnds:
            x.end();
            break;
        case GrabbersFirst:
        case ToolkitFirst:
            if (c.how == GrabbersFirst) {
                const std::vector<int> grabs = cutter.busy(atMainWindow, whileLive, 300);
                ASSERT_FALSE(grabs.empty()) << "the grabs use no connection the start made";
                for (int k : grabs)
                    cutter.cut(k, k + 1);
            } else {
                cutter.cut(0, 1);
            }
            // The others as soon as the quit runs, as the server's end follows.
            WaitFor([&] { return !run.running() || run.fullLog().contains("quit requested"); }, 3000);
            cutter.cut(0, cutter.connections());
            break;
        }
        const bool ended = run.waitForEnd(kQuitMs);
        const qint64 endMs = end.elapsed();
        ASSERT_TRUE(ended) << "still running " << kQuitMs << " ms after the break; log:\n" << run.log();
        std::printf("%s: ended %lld ms after the break\n", c.name, static_cast<long long>(endMs));
        const QByteArray all = run.fullLog();
        for (const QByteArray &line : all.split('\n'))
            if (line.contains("quit") || line.contains("X11") || line.contains("PROGRAM END"))
                std::printf("  %s\n", line.constData());
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << "crashed; log:\n" << run.log();
        EXPECT_EQ(run.exitCode(), kExitDisplayLost) << run.log();
        EXPECT_TRUE(all.contains("------- PROGRAM END -------")) << run.log();
        EXPECT_FALSE(all.contains("the process ends now")) << "cut short by the watchdog; log:\n" << run.log();
        // Nothing opens a window once the display is gone: not the program,
        // not the crash hand-over (which did not run at all).
        const QByteArray afterBreak = LogFrom(all, "quit requested");
        EXPECT_FALSE(afterBreak.isEmpty()) << "the break did not reach the quit; log:\n" << run.log();
        // Each way in: a connection of the program's own tells the quit
        // from the Xlib call that noticed; Qt's calls exit(), which the
        // program takes over on the main thread.
        const qsizetype ownNoticed = all.indexOf("quit: the display is gone");
        const qsizetype qtNoticed = all.indexOf("quit: exit(1) was called on the main thread");
        if (c.how == GrabbersFirst) {
            EXPECT_GE(ownNoticed, 0) << run.log();
            EXPECT_TRUE(qtNoticed < 0 || ownNoticed < qtNoticed) << run.log();
        }
        if (c.how == ToolkitFirst) {
            EXPECT_GE(qtNoticed, 0) << run.log();
            EXPECT_TRUE(ownNoticed < 0 || qtNoticed < ownNoticed) << run.log();
        }
        for (const char *shown : {"Show WAITING_WINDOW", "showing", "execCommand(PostToChannelWindowCmd)"}) {
            EXPECT_FALSE(afterBreak.contains(shown)) << shown << "; log:\n" << run.log();
        }
        EXPECT_FALSE(QFileInfo::exists(run.temporary() + QStringLiteral("/temp/crashreport.zip")));
        EXPECT_FALSE(run.console().contains("zip adding"));
        if (!c.live)
            continue;
        // As a quit while live: stopped, recorded to its end, deleted.
        EXPECT_TRUE(all.contains("quit: the broadcast is stopped first")) << run.log();
        EXPECT_GE(Requests(service, "DELETE", "/b/5"), 1) << "the service was not told of the stop";
        EXPECT_EQ(FilesUnder(run.recordings(), QStringLiteral("*.hdr_tmp")), QStringList()) << "a recording left unfinished";
        const std::vector<Played> played = PlayRecordings(run.recordings());
        ASSERT_EQ(played.size(), 1u) << "the broadcast was recorded";
        EXPECT_EQ(played[0].errors, QString()) << played[0].file.toStdString();
        const Probe p = ProbeFile(played[0].file);
        const Probe::Stream *audio = p.of("audio");
        ASSERT_FALSE(p.videoTimes.empty());
        ASSERT_NE(audio, nullptr);
        ASSERT_GT(audio->rate, 0);
        const double lastPicture = *std::max_element(p.videoTimes.begin(), p.videoTimes.end());
        const double sound = double(DecodedSound(played[0].file).size()) / audio->rate;
        std::printf("%s: %.1f s live before the break, pictures to %.2f s, sound to %.2f s\n", c.name, liveSeconds,
                    lastPicture, sound);
        EXPECT_GT(lastPicture, liveSeconds - 1.0) << "the recording lost its end";
        EXPECT_NEAR(sound, lastPicture, 1.0) << "the sound against the pictures";
    }
}

// Regression: through an HTTP tunnel that could not keep up (the bridge
// answers each request within 0.3 s) the RTMP writer's backlog held the
// broadcast chain's thread: neither a stop nor a quit signal ended, and the
// recording, on the same thread, got only what the tunnel had taken. Both
// end within the quit's bound and the recording holds the time it was live.
TEST_F(GoLive, ALaggingTunnelHoldsBackNeitherTheEndNorTheRecording)
{
    ASSERT_TRUE(QFile::exists(kProgram)) << "build the TolvaneQuillon target first";
    webfake::Service &service = *TheServers().service;
    const QByteArray kStopDone = "execCommandInQtThread(StopBroadcastFinishedCmd) to \"GlobalCommander\" enter";
    const struct Case {
        const char *name;
        bool stopFirst; // STOP pressed, then the signal once stopped
    } cases[] = {{"STOP, then SIGTERM", true}, {"SIGTERM while live", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_ingests.clear();
        ASSERT_NO_FATAL_FAILURE(StartIngests({{SETTINGS_LEVEL_MOBILE, "Mobile"}}));
        auto bridge = StartPythonPeer(QuillonTestSourceDir(), QStringLiteral("rtmpt_bridge.py"),
                                      {QStringLiteral("{portfile}"),
                                       m_dir.filePath(QStringLiteral("bridge%1.jsonl").arg(&c - cases)),
                                       QStringLiteral("127.0.1.1:1935"), QStringLiteral("normal"),
                                       QStringLiteral("127.0.1.1:80")});
        ASSERT_TRUE(bridge && bridge->port() == 80);
        RealProgram run;
        ASSERT_TRUE(run.ok() && service.loadRoutes(DeskRoutes(service, m_points)) &&
                    run.configure(SETTINGS_LEVEL_MOBILE, service.base(), 2, true) && run.tunnelOnly());
        ASSERT_TRUE(run.startAtMainWindow(service, TheServers().pulse)) << "no main window; log:\n" << run.log();
        ASSERT_TRUE(run.goLive()) << "not live; log:\n" << run.log();
        QElapsedTimer live;
        live.start();
        RunEvents(10000);
        double liveSeconds = live.elapsed() / 1000.0;
        if (c.stopFirst) {
            ASSERT_TRUE(run.pressStop()) << run.log();
            liveSeconds = live.elapsed() / 1000.0;
            QElapsedTimer stop;
            stop.start();
            const bool stopped = WaitFor([&] { return run.fullLog().contains(kStopDone); }, kQuitMs);
            EXPECT_TRUE(stopped) << "the stop did not end within " << kQuitMs << " ms; log:\n" << run.log();
            std::printf("%s: stopped %lld ms after STOP\n", c.name, static_cast<long long>(stop.elapsed()));
        }
        QElapsedTimer quit;
        quit.start();
        const bool ended = run.endBy(SIGTERM, kQuitMs);
        EXPECT_TRUE(ended) << "still running " << kQuitMs << " ms after the signal; log:\n" << run.log();
        std::printf("%s: ended %lld ms after the signal\n", c.name, static_cast<long long>(quit.elapsed()));
        if (ended) {
            EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << run.log();
            EXPECT_EQ(run.exitCode(), 0) << run.log();
            EXPECT_TRUE(run.fullLog().contains("------- PROGRAM END -------")) << run.log();
        }
        const QByteArray all = run.fullLog();
        std::printf("%s: the tunnel's backlog cut %lld times, %s\n", c.name,
                    static_cast<long long>(all.count("the network lags")),
                    all.contains("packets dropped in all") ? "dropped at the stop as logged" : "no drop logged");
        const QStringList unfinished = FilesUnder(run.recordings(), QStringLiteral("*.hdr_tmp"));
        EXPECT_TRUE(unfinished.isEmpty()) << "a recording left unfinished: " << unfinished.join(' ').toStdString();
        const std::vector<Played> played = PlayRecordings(run.recordings());
        ASSERT_EQ(played.size(), 1u);
        const std::vector<double> times = ProbeFile(played[0].file).videoTimes;
        ASSERT_GT(times.size(), 1u);
        const auto [first, last] = std::minmax_element(times.begin(), times.end());
        std::printf("%s: %.2f s live, %.2f s recorded (%zu pictures)\n", c.name, liveSeconds, *last - *first,
                    times.size());
        EXPECT_GE(*last - *first, liveSeconds - 1.5) << "the recording holds the time it was live";
        EXPECT_EQ(played[0].errors, QString());
    }
}

// Regression: a kill while recording lost the whole recording: the file had
// no index, and the next start deleted the tables that said where its
// frames lie. The next start finishes it from them.
TEST_F(GoLive, RecordingOfAKilledProgramIsFinishedAtTheNextStart)
{
    ASSERT_TRUE(QFile::exists(kProgram)) << "build the TolvaneQuillon target first";
    webfake::Service &service = *TheServers().service;
    ASSERT_NO_FATAL_FAILURE(StartIngests({{SETTINGS_LEVEL_MOBILE, "Mobile"}}));
    RealProgram run;
    ASSERT_TRUE(run.ok() && service.loadRoutes(DeskRoutes(service, m_points)) &&
                run.configure(SETTINGS_LEVEL_MOBILE, service.base(), 2, true));
    ASSERT_TRUE(run.startAtMainWindow(service, TheServers().pulse)) << "no main window; log:\n" << run.log();
    ASSERT_TRUE(run.goLive()) << "not live; log:\n" << run.log();
    RunEvents(5000);
    EXPECT_TRUE(run.endBy(SIGKILL, 5000));
    const QStringList files = FilesUnder(run.recordings(), QStringLiteral("*.mp4"));
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    EXPECT_FALSE(FilesUnder(run.recordings(), QStringLiteral("*.hdr_tmp")).isEmpty());
    EXPECT_TRUE(ProbeFile(files[0]).videoTimes.empty()) << "the kill left a file with an index";
    // Beside it another unfinished recording whose track description is a
    // FIFO no one writes: reading it would hold the start for ever.
    const QDir folder = QFileInfo(files[0]).dir();
    const QString planted = folder.filePath(QStringLiteral("planted.mp4"));
    const QString fifo = planted + QStringLiteral("_0_Video_track.hdr_tmp");
    ASSERT_TRUE(QFile::copy(files[0], planted));
    ASSERT_TRUE(QFile::copy(files[0] + QStringLiteral("_0_Video_framesize.hdr_tmp"),
                            planted + QStringLiteral("_0_Video_framesize.hdr_tmp")));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    // Started again: the start does not wait for the repair, which finishes
    // the recording and leaves the planted one as it is.
    ASSERT_TRUE(run.startAtMainWindow(service, TheServers().pulse)) << "no main window; log:\n" << run.log();
    EXPECT_TRUE(WaitFor([&] { return run.fullLog().contains("finished from its tables"); }, 30000)) << run.log();
    EXPECT_TRUE(WaitFor([&] { return run.fullLog().contains("planted.mp4 kept as it is"); }, 30000)) << run.log();
    EXPECT_EQ(FilesUnder(run.recordings(), QStringLiteral("*.hdr_tmp")),
              QStringList{planted + QStringLiteral("_0_Video_framesize.hdr_tmp")});
    EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
    ASSERT_EQ(FilesUnder(run.recordings(), QStringLiteral("*.mp4")), QStringList(files) << planted);
    const Probe p = ProbeFile(files[0]);
    ASSERT_NE(p.of("video"), nullptr);
    ASSERT_NE(p.of("audio"), nullptr);
    EXPECT_EQ(p.of("video")->codec, QStringLiteral("h264"));
    EXPECT_EQ(p.of("audio")->codec, QStringLiteral("aac"));
    // Most of the 5 s live, at 30 pictures a second.
    EXPECT_GT(p.videoTimes.size(), 90u);
    EXPECT_EQ(DecodeErrors(files[0]), QString());
    // The screen's counter goes forward through the recovered pictures.
    const std::vector<unsigned> counters = Counters(files[0], true);
    ASSERT_GT(counters.size(), 90u);
    for (size_t i = 1; i < counters.size(); ++i)
        ASSERT_GE(counters[i], counters[i - 1]) << "picture " << i;
    EXPECT_TRUE(run.endBy(SIGTERM, kQuitMs)) << run.log();
}
