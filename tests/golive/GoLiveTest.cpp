// The whole program live on loopback: its own start-up builds the root and
// every node, the screen of a private X server (a moving bar and a frame
// counter painted on it) is the source, the fake web service names the fake
// ingest's points, and the start and stop requests are posted as the main
// window posts them. What the ingest saved and what the recorder wrote are
// read back with ffprobe and ffmpeg.

#include "app/AppTestSupport.h"

#include "Control/commands/ScreenCommands.h"
#include "settings/LevelSettings.h"
#include "settings/SecretStore.h"
#include "support/LoopbackBroadcast.h"
#include "support/NodeTestSupport.h"
#include "support/RtmpTestPeers.h"
#include "support/TempHome.h"
#include "web/HttpHandler.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

// Xlib's macros clash with Qt's names: its headers come last.
#include "platform/PrivatePulseAudio.h"
#include "platform/XvfbPainter.h"
#include "platform/XvfbServer.h"
#undef Status // an Xlib type macro; the fake service's answers have a Status()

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

private:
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
            next += std::chrono::microseconds(1000000 / kPaintHz);
            std::this_thread::sleep_until(next);
        }
    }

    QByteArray m_display;
    std::unique_ptr<XvfbPainter> m_painter;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

// The X server, the painter, the fake service and a sound server (the
// audio inputs a broadcast opens), started once for the program and ended
// with it.
struct Servers {
    PrivatePulseAudio pulse;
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
        if (!s->pulse.ready() || !XvfbServer::installed() ||
            !s->x.start(QStringLiteral("%1x%2x24").arg(kScreenW).arg(kScreenH)))
            return s;
        s->painter = std::make_unique<ScreenPainter>(qgetenv("DISPLAY"));
        s->service = StartedService::Get();
        s->ok = s->painter->start() && s->service;
        return s;
    }();
    return *servers;
}

// What ffprobe reads in a file.
struct Probe {
    struct Stream { QString codec, type; int width = 0, height = 0, rate = 0, channels = 0; double fps = 0; };
    std::vector<Stream> streams;
    std::vector<double> videoTimes; // presentation times, in decoding order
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
                             s.value("channels").toInt(), Ratio(s.value("avg_frame_rate").toString())});
    }
    for (const QJsonValue &v : o.value("packets").toArray()) {
        const QJsonObject k = v.toObject();
        if (k.value("codec_type").toString() != QLatin1String("video"))
            continue;
        p.videoTimes.push_back(k.value("pts_time").toString().toDouble());
        p.videoBytes += k.value("size").toString().toLongLong();
    }
    p.duration = o.value("format").toObject().value("duration").toString().toDouble();
    return p;
}

// The counter painted on each decoded picture, in presentation order: the
// picture is brought to the screen's size, the counter's row cut out and
// each block averaged to one grey value.
std::vector<unsigned> Counters(const QString &file)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", file, "-an", "-vf",
                            QStringLiteral("scale=%1:%2:flags=area,crop=%3:%4:0:0,scale=%5:1:flags=area")
                                .arg(kScreenW).arg(kScreenH).arg(kBits * kBlock).arg(kBlock).arg(kBits),
                            "-pix_fmt", "gray", "-f", "rawvideo", "-"});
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

struct Member {
    SettingsLevelType level;
    const char *quality; // the service's name for it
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
            GTEST_SKIP() << "no Xvfb, no sound server or no fake web service";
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
        // As "-disablenoaudiowarning=" does.
        global->Set(gkey::NoAudioWarning, true);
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
        getGlobalCommander()->execCommandInQtThread(new StartBroadcastRequestCmd);
        return WaitFor([] { return getGlobalCommander()->broadcast().state() == BS_LIVE; }, timeoutMs);
    }
    bool PostStop(int timeoutMs = 60000)
    {
        getGlobalCommander()->execCommandInQtThread(new StopBroadcastRequestCmd);
        return WaitFor([] { return getGlobalCommander()->broadcast().state() == BS_IDLE; }, timeoutMs);
    }
    static void Run(int ms) { WaitFor([] { return false; }, ms); }

    // One ingest per member, each on addresses of its own, and the service's
    // broadcast naming them.
    void Ingests(const std::vector<Member> &members, QStringList extra = {})
    {
        std::vector<LoopbackPoint> points;
        for (size_t k = 0; k < members.size(); ++k) {
            const QString net = QStringLiteral("127.0.%1.").arg(k + 1);
            const QString stream = QStringLiteral("live-%1").arg(members[k].quality).toLower();
            points.push_back({QString::fromLatin1(members[k].quality), net + "1", stream, net + "2", stream});
            QStringList args{QStringLiteral("{portfile}"), "listen=" + net + "1:1935," + net + "2:1935",
                             QStringLiteral("login=") + kLogin};
            args << extra;
            m_ingests.push_back(StartPythonPeer(QStringLiteral(QUILLON_TEST_SOURCE_DIR), QStringLiteral("rtmp_ingest.py"), args));
            ASSERT_TRUE(m_ingests.back() && m_ingests.back()->port() != 0);
        }
        m_points = points;
        SignInOnLoopback(*TheServers().service, QStringLiteral("liveuser"), kLogin, points);
    }
    QString Flv(size_t k) const { return m_ingests.at(k)->dir() + QStringLiteral("/out.flv"); }
    QStringList Recordings() const { return FilesUnder(m_home.path(), QStringLiteral("*.mp4")); }

    TempHome m_home;
    QTemporaryDir m_dir;
    std::unique_ptr<HarvolySettings> m_settings;
    PostedCommandRunner m_posted;
    BoxRecorder m_boxes;
    std::vector<std::unique_ptr<TestPeerProcess>> m_ingests;
    std::vector<LoopbackPoint> m_points;
};

// The level's picture as the stream carries it: size, rate, times from zero
// without holes, and the screen's counter in order.
struct LevelPicture {
    int width, height;
    double fps;
};
LevelPicture PictureOf(HarvolySettings &store, SettingsLevelType type)
{
    auto level = store.GetGeneralLevel(type);
    return {level->Widget_width(), level->Widget_height(), level->Frames_per_second()};
}

void ExpectLevelVideo(const QString &file, const LevelPicture &level, double seconds)
{
    SCOPED_TRACE(file.toStdString());
    const Probe p = ProbeFile(file);
    const Probe::Stream *video = p.of("video");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codec, QStringLiteral("h264"));
    EXPECT_EQ(video->width, level.width);
    EXPECT_EQ(video->height, level.height);
    const double fps = level.fps;
    EXPECT_NEAR(video->fps, fps, 0.5);
    EXPECT_NEAR(p.duration, seconds, 1.0);

    ASSERT_FALSE(p.videoTimes.empty());
    std::vector<double> times = p.videoTimes;
    std::sort(times.begin(), times.end());
    EXPECT_NEAR(times.front(), 0.0, 1.0 / fps) << "the first picture is at time 0";
    for (size_t i = 1; i < times.size(); ++i)
        if (times[i] - times[i - 1] > 2.0 / fps)
            ADD_FAILURE() << "a gap of " << times[i] - times[i - 1] << " s after " << times[i - 1];

    const std::vector<unsigned> counters = Counters(file);
    ASSERT_GE(counters.size(), times.size() * 9 / 10) << "every picture decodes";
    size_t repeats = 0;
    for (size_t i = 1; i < counters.size(); ++i) {
        if (counters[i] < counters[i - 1])
            ADD_FAILURE() << "picture " << i << " shows counter " << counters[i] << " after " << counters[i - 1];
        repeats += counters[i] == counters[i - 1];
    }
    // The screen changes twice per picture period: a repeat means a picture
    // the constant frame rate had to fill in.
    EXPECT_LE(repeats, counters.size() / 10) << "pictures repeated";
}

} // namespace

TEST_F(GoLive, HdLevelStreamAndRecordingCarryTheScreenInOrder)
{
    m_settings->SetCurrentSettingsLevel(SETTINGS_LEVEL_HD);
    Ingests({{SETTINGS_LEVEL_HD, "HD"}});
    StartProgram();
    ASSERT_TRUE(PostStart()) << "live";
    QElapsedTimer live;
    live.start();
    Run(8000);
    const double seconds = live.elapsed() / 1000.0;
    ASSERT_TRUE(PostStop()) << "stopped";
    EXPECT_TRUE(m_boxes.boxes.empty()) << m_boxes.boxes.front().text.toStdString();
    EXPECT_EQ(PublishedName(*m_ingests[0]), m_points[0].primaryStream);

    const LevelPicture level = PictureOf(*m_settings, SETTINGS_LEVEL_HD);
    ExpectLevelVideo(Flv(0), level, seconds);
    const QStringList mp4 = Recordings();
    ASSERT_EQ(mp4.size(), 1) << mp4.join(' ').toStdString();
    ExpectLevelVideo(mp4[0], level, seconds);
    EXPECT_EQ(DecodeErrors(mp4[0]), QString());
}

TEST_F(GoLive, MultiQualityLevelPublishesOneStreamPerMember)
{
    const std::vector<Member> members = {
        {SETTINGS_LEVEL_HD, "HD"}, {SETTINGS_LEVEL_MEDIUM, "Medium"}, {SETTINGS_LEVEL_MOBILE, "Mobile"}};
    m_settings->SetCurrentSettingsLevel(SETTINGS_LEVEL_HD_MEDIUM_MOBILE);
    Ingests(members);
    StartProgram();
    ASSERT_TRUE(PostStart()) << "live";
    Run(6000);
    ASSERT_TRUE(PostStop()) << "stopped";
    EXPECT_TRUE(m_boxes.boxes.empty()) << m_boxes.boxes.front().text.toStdString();

    for (size_t k = 0; k < members.size(); ++k) {
        SCOPED_TRACE(members[k].quality);
        EXPECT_EQ(PublishedName(*m_ingests[k]), m_points[k].primaryStream);
        const Probe p = ProbeFile(Flv(k));
        const Probe::Stream *video = p.of("video");
        ASSERT_NE(video, nullptr);
        const LevelPicture level = PictureOf(*m_settings, members[k].level);
        EXPECT_EQ(video->width, level.width);
        EXPECT_EQ(video->height, level.height);
        // A flat screen needs less than the level's rate; the stream
        // announces that rate and stays under its ceiling.
        const int levelKbps = m_settings->GetH264Level(members[k].level)->Video_bitrate();
        EXPECT_EQ(MetaData(*m_ingests[k]).value("videodatarate").toInt(), levelKbps);
        const double kbps = p.duration > 0 ? p.videoBytes * 8.0 / p.duration / 1000.0 : 0;
        EXPECT_GT(kbps, 0.0);
        EXPECT_LT(kbps, levelKbps * 1.5);
    }
}

TEST_F(GoLive, StopEndsEveryThreadOfTheTree)
{
    // Libraries keep threads for the life of the process once used (Qt's
    // own among the plain QThreads): what the first broadcast leaves behind
    // is the floor, and a second one must leave no more.
    m_settings->SetCurrentSettingsLevel(SETTINGS_LEVEL_NORMAL);
    QStringList after[2];
    for (QStringList &names : after) {
        m_ingests.clear();
        Ingests({{SETTINGS_LEVEL_NORMAL, "Normal"}});
        StartProgram();
        ASSERT_TRUE(PostStart()) << "live";
        Run(2000);
        ASSERT_TRUE(PostStop()) << "stopped";
        EXPECT_GT(ProbeFile(Flv(0)).videoTimes.size(), 0u);
        PostedCommandRunner::Drain();
        deleteGlobalCommander();
        HttpHandler::StopWorkers();
        WaitFor([] { return false; }, 500);
        names = ThreadNames();
    }
    EXPECT_LE(after[1].size(), after[0].size())
        << "after the first: " << after[0].join(' ').toStdString() << "\nafter the second: " << after[1].join(' ').toStdString()
        << "\nevery thread: " << ThreadNames(true).join(' ').toStdString();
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
        if (c.serviceFails)
            ASSERT_TRUE(TheServers().service->load({{"GET /tokens/acc", {webfake::Answer::Ok("{\"account_id\":7}")}},
                                                    {"GET /accounts/7", {webfake::Answer::Ok("{\"id\":7,\"username\":\"u\",\"plan_id\":1}")}},
                                                    {"POST /accounts/7/events/9/broadcasts", {c.created}}}));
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
