// How the pictures reach the ingest: one by one as they are encoded. And the
// benches, run by hand, that set the program's pacing, CPU, memory and
// latency beside ffmpeg's on the same screen and sound.

#include "support/CpuLoad.h"

#include <map>
#include <numeric>

#include <sys/resource.h>

#include "GoLive.h"

namespace golive {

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

} // namespace golive
