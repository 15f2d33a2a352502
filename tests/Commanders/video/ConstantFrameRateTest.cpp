#include "Commanders/video/ConstantFrameRate.h"

#include "Commanders/PictureNodeSupport.h"
#include "Control/commands/MemoryCommands.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cmath>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace {

// Records what leaves the node, in order, and releases it; pictures are
// known by their frame number (the input's index) and pixel address.
class TraceSink : public CommandTarget
{
public:
    struct Item
    {
        int pin;
        int type;
        int code;
        unsigned frame;
        double time;
        const unsigned char *pixels;
    };
    TraceSink() : CommandTarget(nullptr, "Sink", false) {}
    void ReceivePacket(Packet *p, int pin) override
    {
        Record(p, pin, 0);
        delete p;
    }
    void ReceiveCommandPacket(Packet *p, int pin) override
    {
        Record(p, pin, CommandPacket::CodeOf(p));
        CommandTarget::ReceiveCommandPacket(p, pin);
    }
    std::vector<Item> items;

private:
    void Record(const Packet *p, int pin, int code)
    {
        items.push_back({pin, int(p->GetType()), code, p->FrameNumber(), p->GetCreationTime(), p->GetData()});
    }
};

class ConstantFrameRateTest : public PictureNodeTest
{
protected:
    void SetUp() override
    {
        PictureNodeTest::SetUp();
        // The level's own rate, not the camera's.
        m_settings->GetGlobal()->Set(settings::gkey::device_rate, false);
        m_settings->SetCurrentSettingsLevelForRun(settings::SETTINGS_LEVEL_HIGH); // 30 per second
        m_node.ConnectTo(m_sink, 0, 0);
        m_node.ConnectTo(m_sink, 2, 2);
    }
    void TearDown() override
    {
        m_settings->EndRunSettingsLevel();
        PictureNodeTest::TearDown();
    }
    // A counted picture of input index n stamped at ms; its pixel address is
    // kept to recognise shared copies.
    void Input(unsigned n, double ms, unsigned bytes = 64)
    {
        auto *f = new Live<VideoFrame>(bytes, n, false);
        f->m_format = VideoFrame::RGB32;
        f->SetCreationTime(ms);
        if (m_pixels.size() <= n)
            m_pixels.resize(n + 1);
        m_pixels[n] = f->GetData();
        m_node.ReceivePacket(f, 0);
    }
    void StartNode() { m_node.ReceiveCommandPacketTarget(new CommandPacket(CMD_START), 0); }
    void StopNode() { m_node.ReceiveCommandPacketTarget(new CommandPacket(CMD_STOP), 0); }
    std::vector<TraceSink::Item> Pictures() const
    {
        std::vector<TraceSink::Item> out;
        for (const auto &i : m_sink.items)
            if (i.type == Packet::PAK_VIDEO)
                out.push_back(i);
        return out;
    }

    ConstantFrameRate m_node{nullptr, "ConstantFrameRateCommander"};
    TraceSink m_sink;
    std::vector<const unsigned char *> m_pixels;
};

// Input index and how many pictures of it leave, in order.
using Runs = std::vector<std::pair<unsigned, int>>;

TEST_F(ConstantFrameRateTest, SequencesGiveOnePicturePerPeriodFromZero)
{
    struct Case
    {
        const char *name;
        std::vector<double> inputs; // ms
        Runs before;                // sent before the stop
        Runs flushed;               // sent by the stop
        std::vector<QString> duplicateLogs;
    } cases[] = {
        {"regular input", {0, 33, 67, 100}, {{0, 1}, {1, 1}, {2, 1}}, {{3, 1}}, {}},
        {"a gap is filled with copies", {0, 100}, {{0, 3}}, {{1, 1}}, {}},
        {"two pictures in one period: the newest wins", {0, 10, 12}, {}, {{2, 1}}, {}},
        {"a one second stall is caught up ten at a time",
         {0, 1000, 1033, 1067, 1100, 1133},
         {{0, 10}, {1, 10}, {2, 10}, {3, 3}, {4, 1}},
         {{5, 1}},
         {"30", "21", "12"}},
        // Regression: the stop sent the last picture at the lagging count,
        // so the pictures ended a second before the sound.
        {"a stall just before the stop: the last picture covers what is left",
         {0, 500},
         {{0, 10}},
         {{1, 6}},
         {"15"}},
        {"a stall the stop fills to the cap exactly",
         {0, 633},
         {{0, 10}},
         {{1, 10}},
         {"19"}},
        {"a late first picture is repeated from time 0",
         {500, 533, 567, 600},
         {{0, 10}, {1, 7}, {2, 1}},
         {{3, 1}},
         {"16"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_sink.items.clear();
        TestLogCapture log;
        StartNode();
        ASSERT_EQ(3000 * m_node.timeScale(), 90000 * m_node.frameDuration()) << "30 pictures per second";
        for (unsigned n = 0; n < c.inputs.size(); ++n)
            Input(n, c.inputs[n]);
        const size_t sentBeforeStop = Pictures().size();
        StopNode();

        Runs expected = c.before;
        expected.insert(expected.end(), c.flushed.begin(), c.flushed.end());
        std::vector<TraceSink::Item> out = Pictures();
        size_t k = 0;
        for (const auto &[input, count] : expected) {
            for (int i = 0; i < count; ++i, ++k) {
                ASSERT_LT(k, out.size());
                EXPECT_EQ(0, out[k].pin);
                EXPECT_EQ(input, out[k].frame) << "picture " << k;
                EXPECT_DOUBLE_EQ(double(k) * 1000.0 / 30.0, out[k].time) << "picture " << k;
                EXPECT_EQ(m_pixels[input], out[k].pixels) << "repeats share the pixels of the held picture";
            }
        }
        EXPECT_EQ(k, out.size());
        size_t before = 0;
        for (const auto &r : c.before)
            before += size_t(r.second);
        EXPECT_EQ(before, sentBeforeStop);
        ASSERT_FALSE(m_sink.items.empty());
        EXPECT_EQ(CMD_STOP, m_sink.items.back().code) << "the flushed picture goes ahead of the stop";

        std::vector<QString> logged;
        for (const QString &m : log.messages())
            if (m.startsWith(QStringLiteral("ConstantFrameRate:: to many frames to duplicate ")))
                logged.push_back(m.section(QLatin1Char(' '), -1));
        EXPECT_EQ(c.duplicateLogs, logged);
        EXPECT_EQ(0, LivePackets());
    }
}

// A lag the catch-up cannot shrink is not carried, and the stop puts the
// last picture on its own period: the pictures end where the last one was
// taken, so the muxer keeps the sound up to there.
TEST_F(ConstantFrameRateTest, TheStampsKeepToThePicturesOwnTimes)
{
    constexpr double kPeriod = 1000.0 / 30.0;
    std::vector<double> thirtyThenAStall;
    for (int k = 0; k <= 30; ++k)
        thirtyThenAStall.push_back(k * kPeriod);
    thirtyThenAStall.push_back(6000);
    // A clock that ticks 2.5 times a second, each tick one picture.
    std::vector<double> lateTicks;
    for (int k = 0; k <= 50; ++k)
        lateTicks.push_back(k * 400.0);
    // Pictures on the given periods of a clock of fps.
    const auto onPeriods = [](double fps, std::initializer_list<int> periods) {
        std::vector<double> ms;
        for (int k : periods)
            ms.push_back(k * 1000.0 / fps);
        return ms;
    };
    // The second picture, fps + 10 periods in, releases ten of the first
    // and is left exactly one second of periods behind: a lag the catch-up
    // carries. One period more is not carried.
    const auto aSecondBehind = [&](double fps) {
        const int second = int(fps);
        return onPeriods(fps, {0, second + 10, second + 11});
    };
    const auto overASecondBehind = [&](double fps) {
        const int second = int(fps);
        return onPeriods(fps, {0, second + 11, second + 12});
    };

    struct Case
    {
        const char *name;
        std::vector<double> inputs; // ms
        size_t pictures;            // sent in all
        size_t byTheStop;           // of them, sent by the stop
        double maxLag;              // ms a picture is stamped before it was taken, at most
                                    // (the catch-up's and the stop's copies)
        int jumps;                  // jump lines logged
        double fps = 30;            // the level's rate
    } cases[] = {
        // Regression: the stop covered ten periods after the stall, so the
        // last picture was stamped at 1.63 s and 4.4 s of sound were cut.
        {"31 pictures, a 5 s stall, a picture at 6 s, the stop", thirtyThenAStall, 50, 10, 9 * kPeriod, 1},
        // Regression: the pictures ended at 0.63 s.
        {"a picture at 0 and one at 60 s, the stop", {0, 60000}, 20, 10, 9 * kPeriod, 1},
        // Regression: two periods further behind at each tick, 2.9 s at the end.
        {"ticks 400 ms apart for 20 s, the stop", lateTicks, 0, 5, 4 * kPeriod, 25},
        {"a stall over a second jumps at once", {0, 1500, 46 * kPeriod}, 12, 1, 0, 1},
        // Regression: it ended a third of a second early. Now a gap, then
        // nine copies and the picture on its own period.
        {"a second's stall just before the stop", {0, 1000}, 20, 10, 9 * kPeriod, 0},
        // Regression: a lag equal to the last one was carried, so at the
        // measure node's floor of 3 a second the pictures stayed 667 ms
        // behind for ever after a 1 s stall.
        {"3 a second after a 1 s stall: a lag that did not shrink jumps",
         onPeriods(30, {0, 30, 40, 50, 60, 70, 80, 90, 100}), 81, 1, 20 * kPeriod, 1},
        // One second of periods is the rate's own, not a fixed count.
        {"25 a second: a lag of one second is caught up", aSecondBehind(25), 30, 10, 1000, 0, 25},
        {"30 a second: a lag of one second is caught up", aSecondBehind(30), 30, 10, 1000, 0, 30},
        {"60 a second: a lag of one second is caught up", aSecondBehind(60), 30, 10, 1000, 0, 60},
        {"25 a second: a period over a second jumps", overASecondBehind(25), 12, 1, 0, 1, 25},
        {"30 a second: a period over a second jumps", overASecondBehind(30), 12, 1, 0, 1, 30},
        {"60 a second: a period over a second jumps", overASecondBehind(60), 12, 1, 0, 1, 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_sink.items.clear();
        TestLogCapture log;
        m_settings->GetGeneralLevel(settings::SETTINGS_LEVEL_HIGH)->Frames_per_second(c.fps);
        StartNode();
        const double period = 1000.0 * m_node.frameDuration() / m_node.timeScale();
        ASSERT_DOUBLE_EQ(1000.0 / c.fps, period);
        for (unsigned n = 0; n < c.inputs.size(); ++n) {
            const size_t before = Pictures().size();
            Input(n, c.inputs[n]);
            EXPECT_LE(Pictures().size() - before, size_t(ConstantFrameRate::kMaxPicturesPerInput));
        }
        const size_t sentBeforeStop = Pictures().size();
        StopNode();
        const std::vector<TraceSink::Item> out = Pictures();
        if (c.pictures) {
            EXPECT_EQ(c.pictures, out.size());
        }
        EXPECT_EQ(c.byTheStop, out.size() - sentBeforeStop);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(c.inputs.size() - 1, out.back().frame);
        EXPECT_NEAR(c.inputs.back(), out.back().time, 1e-6) << "the last picture on its own period";
        ASSERT_GE(out.size(), 2u);
        EXPECT_NEAR(period, out.back().time - out[out.size() - 2].time, 1e-6)
            << "a copy on the period before it: the recording's last picture lasts one period";

        double lag = 0;
        for (size_t k = 0; k < out.size(); ++k) {
            const double periods = out[k].time / period;
            EXPECT_NEAR(periods, std::round(periods), 1e-6) << "picture " << k << " on a period";
            if (k > 0) {
                EXPECT_GT(out[k].time, out[k - 1].time) << "picture " << k;
                EXPECT_LE(out[k - 1].frame, out[k].frame) << "in order";
            }
            lag = std::max(lag, c.inputs[out[k].frame] - out[k].time);
        }
        EXPECT_LE(lag, c.maxLag + 1e-6);

        // Each jump line names the gap and the period after it: the stamps
        // step from the last period served over the gap to that period
        // (which, for the last picture, the stop's copies may lead up to).
        static const QRegularExpression jump(QStringLiteral("^ConstantFrameRate:: (\\d+) periods behind the picture's "
                                                            "time \\(period (\\d+)\\), the stamps jump to it$"));
        std::set<long long> stamped;
        for (const TraceSink::Item &item : out)
            stamped.insert(std::llround(item.time / period));
        int jumps = 0;
        for (const QString &m : log.messages()) {
            const auto j = jump.match(m);
            jumps += m.endsWith(QStringLiteral("the stamps jump to it"));
            if (!j.hasMatch())
                continue;
            SCOPED_TRACE(m.toStdString());
            const long long size = j.captured(1).toLongLong(), to = j.captured(2).toLongLong();
            EXPECT_TRUE(stamped.count(to));
            EXPECT_TRUE(stamped.count(to - size - 1)) << "the last period served before the gap";
            const auto inGap = std::distance(stamped.upper_bound(to - size - 1), stamped.lower_bound(to));
            if (to != *stamped.rbegin()) {
                EXPECT_EQ(inGap, 0);
            }
        }
        EXPECT_EQ(c.jumps, jumps);
        EXPECT_EQ(0, LivePackets());
    }
}

TEST_F(ConstantFrameRateTest, StartTakesTheRateOfTheLevelOrItsHighestMember)
{
    // The mobile member runs faster than the highest one, so the merged
    // values of a multi-quality level would give the wrong rate.
    m_settings->GetGeneralLevel(settings::SETTINGS_LEVEL_MOBILE)->Frames_per_second(50.0);
    struct Case
    {
        const char *name;
        settings::SettingsLevelType level;
        double fps;
    } cases[] = {
        {"normal", settings::SETTINGS_LEVEL_NORMAL, 24.0},
        {"medium", settings::SETTINGS_LEVEL_MEDIUM, 25.0},
        {"high", settings::SETTINGS_LEVEL_HIGH, 30.0},
        {"medium and mobile: medium's", settings::SETTINGS_LEVEL_MEDIUM_MOBILE, 25.0},
        {"hd, high, medium and mobile: hd's", settings::SETTINGS_LEVEL_HD_HIGH_MEDIUM_MOBILE, 30.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_settings->SetCurrentSettingsLevelForRun(c.level);
        TestLogCapture log;
        StartNode();
        EXPECT_DOUBLE_EQ(c.fps, double(m_node.timeScale()) / m_node.frameDuration());
        const QString line = QStringLiteral("ConstantFrameRate:: Fps(%1), FrameDuration(%2) TimeScale(%3)")
                                 .arg(c.fps, 0, 'f', 2)
                                 .arg(m_node.frameDuration())
                                 .arg(m_node.timeScale());
        EXPECT_TRUE(log.messages().contains(line)) << line.toStdString();
        // A second picture 0.3 s in sends the periods up to its own.
        Input(0, 0);
        Input(1, 300);
        EXPECT_EQ(size_t(c.fps * 0.3 + 0.5), Pictures().size());
        StopNode();
        m_sink.items.clear();
    }
    EXPECT_EQ(0, LivePackets());
}

TEST_F(ConstantFrameRateTest, OtherPacketsPassAtOnceOnTheirPin)
{
    StartNode();
    Input(0, 0);
    for (int pin : {0, 2}) {
        auto *tick = NewLiveMedia(Packet::PAK_SYNC_SOURCE, 7);
        tick->SetCreationTime(12.5);
        m_node.ReceivePacket(tick, pin);
    }
    ASSERT_EQ(3u, m_sink.items.size()); // the start and two ticks
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(Packet::PAK_SYNC_SOURCE, m_sink.items[i].type);
        EXPECT_EQ(i == 1 ? 0 : 2, m_sink.items[i].pin);
        EXPECT_EQ(12.5, m_sink.items[i].time) << "unchanged";
    }
    StopNode();
    EXPECT_EQ(0, LivePackets());
}

TEST_F(ConstantFrameRateTest, AfterAMemoryAlertPicturesPassWithTheirOwnStamps)
{
    TestLogCapture log;
    StartNode();
    Input(0, 0); // held when the alert comes
    MemoryShortageAlertCmd alert(2);
    m_node.execCommand(&alert);
    EXPECT_TRUE(log.messages().contains(QStringLiteral("ConstantFrameRate: *** Disabled!! Memory Problem")));
    Input(1, 40);
    Input(2, 41);
    Input(3, 500);
    StopNode();
    std::vector<TraceSink::Item> out = Pictures();
    ASSERT_EQ(3u, out.size()) << "the stop sends nothing";
    const double stamps[] = {40, 41, 500};
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(i + 1, out[i].frame);
        EXPECT_EQ(stamps[i], out[i].time);
    }
    EXPECT_EQ(1, LivePackets()) << "the held picture waits for the next start";

    // The next start releases it and holds again.
    StartNode();
    EXPECT_EQ(0, LivePackets());
    m_sink.items.clear();
    Input(4, 0);
    Input(5, 34);
    ASSERT_EQ(1u, Pictures().size());
    EXPECT_EQ(4u, Pictures()[0].frame);
    StopNode();
    EXPECT_EQ(0, LivePackets());
}

TEST_F(ConstantFrameRateTest, ACopyWithoutPixelsIsReportedAndNothingLeaks)
{
    TestLogCapture log;
    StartNode();
    Input(0, 0, 0); // a picture without pixels: its copies have none either
    Input(1, 100);
    EXPECT_TRUE(Pictures().empty()) << "sending ends at the failed copy";
    EXPECT_TRUE(log.messages().contains(QStringLiteral("ConstantFrameRate:: *** NO Memory!!")));
    EXPECT_EQ(1, alerts().load()) << "level-3 alert posted";
    EXPECT_EQ(1, LivePackets()) << "the pixel-less picture went, the new one is held";
    StopNode();
    // Nothing served the periods before the held picture's own: it covers
    // them from 0 at the stop.
    const std::vector<TraceSink::Item> out = Pictures();
    ASSERT_EQ(4u, out.size());
    for (size_t k = 0; k < out.size(); ++k) {
        EXPECT_EQ(1u, out[k].frame);
        EXPECT_DOUBLE_EQ(double(k) * 1000.0 / 30.0, out[k].time);
    }
    EXPECT_EQ(0, LivePackets());
}

TEST_F(ConstantFrameRateTest, DestructionReleasesTheHeldPicture)
{
    {
        ConstantFrameRate node(nullptr, "ConstantFrameRateCommander");
        node.ReceiveCommandPacketTarget(new CommandPacket(CMD_START), 0);
        auto *f = new Live<VideoFrame>(16u, 0u, false);
        node.ReceivePacket(f, 0);
        EXPECT_EQ(1, LivePackets());
    }
    EXPECT_EQ(0, LivePackets());
}

} // namespace
