// How a show ends in its stream and recording: every picture taken before
// the stop comes through with its sound, whether the chain lags behind
// spinning threads, the clock is too slow to catch up, or the picture path
// is held just before the stop.

#include "Control/RootTarget.h"
#include "Control/Sync.h"
#include "Control/SystemTime.h"
#include "Control/commands/EncodingCommands.h"
#include "support/CpuLoad.h"
#include "support/LogCapture.h"

#include <QRegularExpression>

#include "GoLive.h"

namespace golive {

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

} // namespace golive
