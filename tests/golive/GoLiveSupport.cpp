// What the go-live rows need once: the servers started for the whole run
// and ended before the process, the sanitizer's leak suppressions, and the
// readers GoLive.h declares.

#include <QDirIterator>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cmath>
#include <cstring>

#include "GoLive.h"

// What fontconfig and the web engine keep for the life of the process is
// not ours to free; under the sanitizer build every other leak is reported.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libQt6WebEngineCore.so\n";
}

namespace golive {

bool InPrivateNetwork()
{
    return qEnvironmentVariable("QUILLON_PRIVATE_NET") == QLatin1String("1");
}

double WallSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

namespace {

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

} // namespace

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

namespace {

double Ratio(const QString &r)
{
    const QStringList parts = r.split(QLatin1Char('/'));
    return parts.size() == 2 && parts[1].toDouble() != 0 ? parts[0].toDouble() / parts[1].toDouble() : 0;
}

} // namespace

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

LevelPicture PictureOf(HarvolySettings &store, SettingsLevelType type)
{
    auto level = store.GetGeneralLevel(type);
    return {level->Widget_width(), level->Widget_height(), level->Frames_per_second(),
            level->Audio_samples_per_seconds(), level->Audio_num_channels()};
}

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

namespace {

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

} // namespace

double AbsentShare(const std::vector<int16_t> &sound, int rate, double hz)
{
    const int window = rate / 20;
    const size_t windows = sound.size() / size_t(window);
    size_t absent = 0;
    for (size_t w = 0; w < windows; ++w)
        absent += ToneAmplitude(sound.data() + w * size_t(window), window, hz, rate) < 328.0;
    return windows ? double(absent) / double(windows) : 1.0;
}

namespace {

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

} // namespace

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

void RunEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QStringList Windows(const QString &title)
{
    return RunForOutput("xdotool", SearchTopLevel(title), kXClientMs).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
bool Xdotool(const QStringList &args) { return TheServers().x.xdotool(args); }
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
QPoint YesInQuestion(const QSize &box)
{
    return QPoint(box.width() / 2 - 39, box.height() - 46);
}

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

std::vector<Played> PlayRecordings(const QString &folder)
{
    std::vector<Played> played;
    for (const QString &file : FilesUnder(folder, QStringLiteral("*.mp4")))
        played.push_back({file, ProbeFile(file).videoTimes.size(), DecodeErrors(file)});
    return played;
}

} // namespace golive
