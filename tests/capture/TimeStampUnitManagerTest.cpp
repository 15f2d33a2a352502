#include "capture/TimeStampUnitManager.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

// A capture device seen from the program: every period ms of program time the
// device reports its own time (running skew faster than the program's clock,
// from deviceStart) and the sample arrives up to jitter ms late.
class DeviceClock
{
public:
    DeviceClock(double period, double skew, double deviceStart, double jitter, unsigned seed = 1)
        : m_period(period), m_skew(skew), m_deviceStart(deviceStart), m_jitter(jitter), m_rng(seed)
    {
    }

    void Next()
    {
        m_t += m_period;
        m_device = m_deviceStart + m_t * (1.0 + m_skew) + m_deviceJump;
        std::uniform_real_distribution<double> late(0.0, m_jitter);
        m_system = m_t + (m_jitter > 0.0 ? late(m_rng) : 0.0);
    }
    // From now on the device reports ms more.
    void JumpDevice(double ms) { m_deviceJump += ms; }

    double t() const { return m_t; }
    double device() const { return m_device; }
    double system() const { return m_system; }

private:
    double m_period, m_skew, m_deviceStart, m_jitter;
    std::mt19937 m_rng;
    double m_t = 1000.0;
    double m_deviceJump = 0.0;
    double m_device = 0.0, m_system = 0.0;
};

constexpr double kStarting = std::numeric_limits<double>::quiet_NaN();

// What a handler does with one sample: a start-up step while the model is
// not valid (NaN while still starting), the stamp otherwise.
double Feed(TimeStampUnitManager &m, double device, double system, int stream = 0)
{
    if (!m.IsValid() && m.StartupStep(device, system, stream) != TimeStampUnitManager::BECAME_VALID)
        return kStarting;
    return m.CurrentTimeStamp(device, system, stream, stream ? "Audio" : "Video");
}

double FeedNext(TimeStampUnitManager &m, DeviceClock &clock, int stream = 0)
{
    clock.Next();
    return Feed(m, clock.device(), clock.system(), stream);
}

// Feeds samples until the model is valid; the number of samples it took.
int StartUp(TimeStampUnitManager &m, DeviceClock &clock)
{
    int n = 0;
    while (!m.IsValid() && n < 1000) {
        FeedNext(m, clock);
        ++n;
    }
    return n;
}

} // namespace

TEST(TimeStampUnitManager, SteadyOffsetBecomesValidOnFortyFirstSample)
{
    TestLogCapture log;
    TimeStampUnitManager m;
    DeviceClock clock(33.0, 0.0, 5000.0, 0.0); // system - device = -5000
    for (int i = 0; i < 40; ++i) {
        clock.Next();
        ASSERT_EQ(m.StartupStep(clock.device(), clock.system()), TimeStampUnitManager::STILL_STARTING) << i;
    }
    clock.Next();
    ASSERT_EQ(m.StartupStep(clock.device(), clock.system()), TimeStampUnitManager::BECAME_VALID);
    EXPECT_EQ(m.Rate(), 1.0);
    EXPECT_NEAR(m.Offset(), -5000.0, 1e-9);
    EXPECT_EQ(m.Count(), 40);
    EXPECT_TRUE(log.contains(QStringLiteral("TimeStampUnitManager: Model Sum 0.00 [b -5000.0000]")));
    // The caller stamps the same sample, which lands on the arrival time.
    EXPECT_NEAR(m.CurrentTimeStamp(clock.device(), clock.system(), 0, "Video"), clock.system(), 1e-6);
    EXPECT_EQ(m.Count(), 41);
}

TEST(TimeStampUnitManager, JitteryStartUpIsAcceptedAfterTwoSeconds)
{
    TimeStampUnitManager m;
    DeviceClock clock(33.0, 0.0, 0.0, 60.0, 7); // residual far above 500
    double first = 0.0, previous = 0.0;
    for (int i = 0; i < 200 && !m.IsValid(); ++i) {
        previous = clock.system();
        clock.Next();
        if (i == 0)
            first = clock.system();
        m.StartupStep(clock.device(), clock.system());
    }
    ASSERT_TRUE(m.IsValid());
    EXPECT_GT(clock.system() - first, TimeStampUnitManager::time_modeling_ready_max);
    EXPECT_LE(previous - first, TimeStampUnitManager::time_modeling_ready_max);
}

TEST(TimeStampUnitManager, ClockFastByATenthPercentIsFollowedAfterThirtySeconds)
{
    // A device clock 46 days into its uptime, so the run also shows that the
    // fit keeps its precision with large absolute times and across the
    // window's rebasing.
    TimeStampUnitManager m;
    DeviceClock clock(33.0, 0.001, 4.0e9, 10.0, 3);
    StartUp(m, clock);
    ASSERT_TRUE(m.IsValid());
    const double validAt = clock.t();

    while (clock.t() - validAt < 29000.0) {
        ASSERT_FALSE(std::isnan(FeedNext(m, clock)));
        ASSERT_EQ(m.Rate(), 1.0);
    }
    double worst = 0.0;
    while (clock.t() - validAt < 400000.0) {
        const double stamp = FeedNext(m, clock);
        ASSERT_TRUE(m.IsValid()) << "restarted at " << clock.t();
        if (clock.t() - validAt > 120000.0)
            worst = std::max(worst, std::fabs(stamp - (clock.t() + 5.0)));
    }
    EXPECT_NEAR(m.Rate(), 1.0 / 1.001, 2e-5);
    // The stamps follow the device clock (arrivals are 5 ms late on average)
    // far closer than the 10 ms spread of the arrival times.
    EXPECT_LT(worst, 2.0);
    EXPECT_LE(m.NewestSystemTime() - m.OldestSystemTime(), TimeStampUnitManager::m_model_history_duration);
}

TEST(TimeStampUnitManager, DeviceTimeJumpIsAbsorbedByTheStreamCorrection)
{
    TestLogCapture log;
    TimeStampUnitManager m;
    DeviceClock clock(40.0, 0.0, 300.0, 0.0);
    StartUp(m, clock);
    for (int i = 0; i < 15; ++i)
        FeedNext(m, clock);
    const int count = m.Count();

    clock.JumpDevice(1000.0); // device advanced 1040 ms while 40 ms passed
    const double stamp = FeedNext(m, clock);
    EXPECT_EQ(stamp, clock.system());
    EXPECT_EQ(m.Count(), count); // not added to the model
    EXPECT_NEAR(m.Correction(0), -1000.0, 1e-6);
    EXPECT_EQ(m.Correction(1), 0.0);
    EXPECT_TRUE(log.contains(QStringLiteral("TimeStampUnitManager: *** TimeStamp Video ERROR gap detected "
                                            "frame duration(1040.00 40.00) avg(40.00 40.00) scale(26.00) "
                                            "Corection(-1000.00)***")));
    for (int i = 0; i < 20; ++i) {
        const double stamp = FeedNext(m, clock);
        EXPECT_NEAR(stamp, clock.system(), 1e-6) << i;
        ASSERT_TRUE(m.IsValid());
    }
}

TEST(TimeStampUnitManager, ArrivalFarFromTheModelRestartsIt)
{
    TestLogCapture log;
    TimeStampUnitManager m;
    DeviceClock clock(40.0, 0.0, 0.0, 0.0);
    StartUp(m, clock);
    for (int i = 0; i < 15; ++i)
        FeedNext(m, clock);
    clock.Next();
    const double late = clock.system() + 600.0; // device interval regular
    EXPECT_EQ(m.CurrentTimeStamp(clock.device(), late, 0, "Video"), late);
    EXPECT_FALSE(m.IsValid());
    EXPECT_EQ(m.Count(), 0);
    EXPECT_EQ(m.Rate(), 1.0);
    EXPECT_EQ(m.Offset(), 0.0);
    EXPECT_TRUE(log.contains(
        QStringLiteral("TimeStampUnitManager: *** TimeStamp Video ERROR detected (delta -600.00 ms), Restart "
                       "timestamp model")));
    // It starts again from 40 fresh samples.
    EXPECT_EQ(StartUp(m, clock), 41);
}

TEST(TimeStampUnitManager, WindowHoldsTheLastFiveMinutes)
{
    TimeStampUnitManager m;
    DeviceClock clock(100.0, 0.0, 0.0, 0.0);
    StartUp(m, clock);
    for (int i = 0; i < 3500; ++i) {
        FeedNext(m, clock, i % 2);
        ASSERT_LE(m.NewestSystemTime() - m.OldestSystemTime(), TimeStampUnitManager::m_model_history_duration);
    }
    // 300 s of samples every 100 ms, both ends included, but for the newest
    // block of sound: it is fitted once the next shows it came alone.
    EXPECT_EQ(m.Count(), 3000);
}

TEST(TimeStampUnitManager, FitLineLimitsSlopeThroughTheMeanAndRefusesDegenerateFits)
{
    // Points relative to the first one: y = slope * x + 7 for x = 0..9.
    auto sums = [](double slope, double &sx, double &sy, double &sxy, double &sxx) {
        sx = sy = sxy = sxx = 0.0;
        for (int i = 0; i < 10; ++i) {
            const double x = i * 100.0, y = slope * x + 7.0;
            sx += x;
            sy += y;
            sxy += x * y;
            sxx += x * x;
        }
    };
    struct Case
    {
        const char *name;
        double trueSlope;
        double slope; // expected after the limit
    };
    const Case cases[] = {{"inside", 1.001, 1.001}, {"fast beyond limit", 1.5, 1.1}, {"slow beyond limit", 0.5, 0.9}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        double sx, sy, sxy, sxx, slope = 0, intercept = 0;
        sums(c.trueSlope, sx, sy, sxy, sxx);
        ASSERT_TRUE(TimeStampUnitManager::FitLine(10, sx, sy, sxy, sxx, slope, intercept));
        EXPECT_NEAR(slope, c.slope, 1e-12);
        // Regression: the limited line passed through the unlimited intercept
        // and missed its own samples, restarting the model over and over.
        EXPECT_NEAR(slope * (sx / 10) + intercept, sy / 10, 1e-9);
    }

    double slope = 3.0, intercept = 4.0;
    // Regression: equal device times gave d = 0 and NaN entered the model.
    EXPECT_FALSE(TimeStampUnitManager::FitLine(10, 0.0, 50.0, 0.0, 0.0, slope, intercept));
    EXPECT_FALSE(TimeStampUnitManager::FitLine(1, 5.0, 5.0, 25.0, 25.0, slope, intercept));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(TimeStampUnitManager::FitLine(10, nan, 1.0, 1.0, 1.0, slope, intercept));
    EXPECT_EQ(slope, 3.0);
    EXPECT_EQ(intercept, 4.0);
}

namespace {

// A source that hands two seconds of sound at once, in 20 ms pieces that
// reach the program within a third of a millisecond, and whose clock runs
// skew slower than the program's: each burst comes a little later.
struct BurstingSource
{
    static constexpr int kPieces = 100;
    static constexpr double kPiece = 20.0;
    double skew;
    double start = 1000.0;

    // The arrival of burst b (its pieces come 3 us apart after it).
    double Arrival(int b) const { return start + (b + 1) * kPieces * kPiece * (1.0 + skew); }
    // The device time at the end of piece p of burst b.
    double DeviceEnd(int b, int p) const { return 5000.0 + (b * kPieces + p + 1) * kPiece; }
};

} // namespace

// Regression: the pieces of a burst all arrive at once, up to two seconds
// after the model expects the first of them; every burst restarted the model
// and its pieces were all stamped with the same arrival time.
TEST(TimeStampUnitManager, SoundInBurstsStaysContiguousEndsAtArrivalAndFollowsASlowSource)
{
    TestLogCapture log;
    TimeStampUnitManager m;
    const BurstingSource source{0.00085};
    double previous = kStarting;
    double worstWithin = 0.0, worstBetween = 0.0, worstBetweenSettled = 0.0;
    double worstEndLate = 0.0, worstEndSettled = 0.0;
    int stamped = 0;
    for (int b = 0; b < 300; ++b) { // ten minutes
        for (int p = 0; p < BurstingSource::kPieces; ++p) {
            const double arrival = source.Arrival(b) + p * 0.003;
            const double stamp = Feed(m, source.DeviceEnd(b, p), arrival, 1);
            if (std::isnan(stamp))
                continue;
            ++stamped;
            const bool settled = arrival - source.start > 60000.0;
            if (!std::isnan(previous)) {
                // Within a burst the model stands still; from one burst to
                // the next it takes in what the last one showed.
                const double step = std::fabs(stamp - previous - BurstingSource::kPiece);
                (p ? worstWithin : worstBetween) = std::max(p ? worstWithin : worstBetween, step);
                if (!p && settled)
                    worstBetweenSettled = std::max(worstBetweenSettled, step);
            }
            previous = stamp;
            if (p == BurstingSource::kPieces - 1) {
                // The burst ends where it arrived; before the fit is blended
                // in the slow clock leaves it a little earlier.
                worstEndLate = std::max(worstEndLate, std::fabs(stamp - arrival));
                if (settled)
                    worstEndSettled = std::max(worstEndSettled, std::fabs(stamp - arrival));
            }
        }
    }
    EXPECT_FALSE(log.contains(QStringLiteral("Restart timestamp model")));
    EXPECT_TRUE(m.IsValid());
    // Only the first burst goes to the start-up (its pieces cannot tell when
    // it ended); everything after it is stamped.
    EXPECT_EQ(stamped, 299 * BurstingSource::kPieces);
    EXPECT_LT(worstWithin, 0.05) << "the pieces of a burst follow each other";
    // Well inside what the mixer joins up (a fortieth of a second).
    EXPECT_LT(worstBetween, 12.0);
    EXPECT_LT(worstBetweenSettled, 1.0);
    EXPECT_LT(worstEndLate, 30.0);
    EXPECT_LT(worstEndSettled, 3.0) << "a slow source does not drift away";
    EXPECT_NEAR(m.Rate(), 1.0 + source.skew, 1e-4);
}

// Regression: a bursting source's model started only two seconds after its
// first burst. When the next burst came a little sooner (the first one handed
// over late, a device clock a little fast), its pieces pushed the last piece
// of the first out of the start-up window and the model waited for a third
// burst: four seconds of sound held, more than the mixer waits for a channel.
TEST(TimeStampUnitManager, ABurstingSourceStartsWithItsSecondBurst)
{
    struct Case
    {
        const char *name;
        double skew;
        double firstLate; // ms the first burst is handed over late
    } cases[] = {
        {"bursts two seconds apart", 0.0, 0.0},
        {"the first burst handed over 30 ms late", 0.0, 30.0},
        {"a device clock 0.1 % fast", -0.001, 0.0},
        {"a device clock 0.085 % slow", 0.00085, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TimeStampUnitManager m;
        const BurstingSource source{c.skew};
        int firstBurst = -1, firstPiece = -1;
        double lastStamp = kStarting, lastArrival = 0.0;
        for (int b = 0; b < 3; ++b)
            for (int p = 0; p < BurstingSource::kPieces; ++p) {
                const double arrival = source.Arrival(b) + (b == 0 ? c.firstLate : 0.0) + p * 0.003;
                const double stamp = Feed(m, source.DeviceEnd(b, p), arrival, 1);
                if (std::isnan(stamp))
                    continue;
                if (firstBurst < 0) {
                    firstBurst = b;
                    firstPiece = p;
                }
                lastStamp = stamp;
                lastArrival = arrival;
            }
        EXPECT_EQ(firstBurst, 1);
        EXPECT_EQ(firstPiece, 0);
        // The first burst's end set the model: the third ends about where it
        // arrived (as late as the first was handed over).
        EXPECT_NEAR(lastStamp, lastArrival, c.firstLate + 5.0);
    }
}

// Sound is never early: arriving before the model says it was taken restarts
// the model, and so does sound held up for longer than any burst; sound held
// up for a few seconds does not.
TEST(TimeStampUnitManager, SoundIsOnlyEverLate)
{
    struct Case
    {
        const char *name;
        double late; // ms after the model's time of the block's end
        bool restarts;
    } cases[] = {
        {"a whole burst late", 4000.0, false},
        {"later than any burst", 6000.0, true},
        {"early", -600.0, true},
        {"a little early", -400.0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        TimeStampUnitManager m;
        DeviceClock clock(20.0, 0.0, 0.0, 0.0);
        while (!m.IsValid())
            FeedNext(m, clock, 1);
        for (int i = 0; i < 15; ++i)
            FeedNext(m, clock, 1);
        clock.Next();
        const double arrival = clock.system() + c.late;
        const double stamp = m.CurrentTimeStamp(clock.device(), arrival, 1, "Audio");
        EXPECT_EQ(m.IsValid(), !c.restarts);
        EXPECT_EQ(log.contains(QStringLiteral("Restart timestamp model")), c.restarts);
        EXPECT_NEAR(stamp, c.restarts ? arrival : clock.system(), 1e-6);
    }
}
