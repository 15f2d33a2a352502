// The way to the ingest failing while live: a dropped connection comes back
// by itself and starts over, its pictures with the sound; an ingest that
// never comes back ends the broadcast with its message; a tunnel that lags
// holds back neither the end nor the recording.

#include "core/BroadcastErrors.h"
#include "platform/CaptureDeviceSource.h"
#include "platform/SyntheticCaptureDevices.h"
#include "support/LogCapture.h"

#include "GoLive.h"

namespace golive {

namespace {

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

} // namespace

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

} // namespace golive
