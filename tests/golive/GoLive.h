#pragma once
// The whole program live on loopback: its own start-up builds the root and
// every node, the screen of a private X server (a moving bar and a frame
// counter painted on it) is the source, the fake web service names the fake
// ingest's points, and the start and stop requests are posted as the main
// window posts them. What the ingest saved and what the recorder wrote are
// read back with ffprobe and ffmpeg.
//
// What the go-live rows share: the servers, the fixture, the real program
// as a user drives it, and the readers of streams, recordings and sound.
// Each GoLive*Test.cpp beside it holds the rows of one concern.

#include "support/RootTestSupport.h"
#include "Control/commands/ScreenCommands.h"
#include "settings/SecretStore.h"
#include "support/LoopbackBroadcast.h"
#include "support/ProgramWorld.h"
#include "support/ServiceSettings.h"
#include "support/NodeTestSupport.h"
#include "support/RtmpTestPeers.h"
#include "support/TempHome.h"
#include "support/PrivatePulseAudio.h"
#include "web/HttpHandler.h"
#include "PictureStamps.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include <sched.h>
#include <unistd.h>

// Xlib's macros clash with Qt's names: its headers come last (and this
// header after every other).
#include "support/XvfbPainter.h"
#include "support/XvfbServer.h"
#include "QuillonTestPaths.h"
#include "ProgramWindows.h"
#undef Status // an Xlib type macro; the fake service's answers have a Status()

namespace golive {

using namespace settings;

constexpr int kScreenW = 1920, kScreenH = 1080;
// The counter: kBits blocks of kBlock pixels in the top-left corner, white
// for a one, in Gray code so that a grab in the middle of a repaint reads
// either the old or the new value.
constexpr int kBits = 16, kBlock = 64;
constexpr int kPaintHz = 60;
inline const QString kLogin = QStringLiteral("live-pw");

bool InPrivateNetwork();

// The time of day in seconds, as the fake ingest stamps what it receives.
double WallSeconds();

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

Servers &TheServers();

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

Probe ProbeFile(const QString &file);

// The counter painted on each decoded picture, in presentation order: the
// picture is brought to the screen's size, the counter's row cut out and
// each block averaged to one grey value.
// everyPicture: one value per picture the file holds, none filled in or
// left out for a constant rate.
inline std::vector<unsigned> Counters(const QString &file, bool everyPicture = false)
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
QString DecodeErrors(const QString &file);

QStringList FilesUnder(const QString &dir, const QString &pattern);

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
LevelPicture PictureOf(HarvolySettings &store, SettingsLevelType type);

// The tones the sound inputs play: the sine source (the camera's audio,
// handing two seconds at a time) and, where a test feeds it, the tone the
// null sink's monitor (the screen's audio) hears steadily.
constexpr double kSineSourceHz = 440.0;
constexpr double kSteadyToneHz = 1000.0;

// A file's sound decoded to one channel at its own rate.
std::vector<int16_t> DecodedSound(const QString &file);

// The share of the 50 ms windows of a sound in which a tone is all but
// absent (below 1 % of full scale; the inputs play at about half scale).
double AbsentShare(const std::vector<int16_t> &sound, int rate, double hz);

// Neither tone of a file's sound has a hole (SoundHoles) or jumps
// (SoundJumps) from its first second to its last. The figures are printed.
void ExpectSoundWholeAndSteady(const QString &file, std::vector<double> tones);

// The level's sound as AAC at its rate and channels, heard throughout: each
// tone is there in all but 1 % of the 50 ms windows. In a whole show (not a
// reconnected stream, whose pictures wait for a key frame) the sound lasts
// as long as the pictures, to one AAC frame.
inline void ExpectLevelSound(const QString &file, const LevelPicture &level, std::vector<double> tones = {kSineSourceHz},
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
                      const StampGaps &gaps);

// User plus system CPU seconds and minor page faults so far of a process or
// thread (its /proc stat file).
struct ProcessCounts {
    double cpu = 0;
    long faults = 0;
};
inline ProcessCounts ReadProcessCounts(const QString &statFile = QStringLiteral("/proc/self/stat"))
{
    QFile f(statFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = f.readAll();
    const QList<QByteArray> w = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // w[0] is the third field: minflt is the 10th, utime and stime the 14th and 15th.
    return {(w.value(11).toDouble() + w.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK)), w.value(7).toLong()};
}

// Runs the Qt event loop as the program's main thread does, for ms.
void RunEvents(int ms);

// The top-level windows of that title on the screen.
QStringList Windows(const QString &title);
bool Xdotool(const QStringList &args);
// The size of the last window of that title (empty when none is shown).
QSize WindowSize(const QString &title);
// Yes in a Yes/No message box: the left of two 67 x 20 buttons 10 apart,
// centred, their tops 56 above the bottom. Return presses neither.
QPoint YesInQuestion(const QSize &box);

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
QJsonObject DeskRoutes(const webfake::Service &service, const std::vector<LoopbackPoint> &points);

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
std::vector<Played> PlayRecordings(const QString &folder);

} // namespace golive
