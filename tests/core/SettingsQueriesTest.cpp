/*
 * Tests the settings query functions against the real root, with FakeCameraNode added as a child
 * to answer the device frame-rate query. The broadcast frame rate comes either from the device or
 * from the level's frames_per_second, depending on the device_rate flag. A missing device_rate
 * flag is treated as true and written back. The device fps never drops below 2. Multi-quality
 * levels copy their audio sample rate to their members before a start and put each member's rate
 * back after a stop. SetUp opens the log, and LowRateLines counts the raise-to-2 line by flushing
 * the log and reading the file.
 */
#include "core/SettingsQueries.h"

#include "Control/DebugLog.h"
#include "support/RootTestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include <map>

namespace {

using settings::SettingsLevelType;
using settings::XmlValue;

// Stands for the camera node: answers the frame-rate query with a set pair.
class FakeCameraNode : public CommandTarget
{
public:
    FakeCameraNode() : CommandTarget(nullptr, "FakeCamera", false) {}
    void execCommand(Command *cmd) override
    {
        // Every other command is ignored, so the node affects nothing but the fps query.
        if (cmd->type() != cmd_id::GetSettingDeviceFpsCmd)
            return;
        // Counted before the answer check, so unanswered queries are counted too.
        ++fpsQueries;
        // With answer false the command's fields are left as the sender filled them, just as when
        // no camera node answers.
        if (!answer)
            return;
        auto *fps = static_cast<GetSettingDeviceFpsCmd *>(cmd);
        fps->m_ticksPerFrame = ticksPerFrame;
        fps->m_ticksPerSecond = ticksPerSecond;
    }
    bool answer = true;
    // The defaults describe 30 fps: 30000 ticks per second over 1000 ticks per frame.
    long ticksPerFrame = 1000;
    long ticksPerSecond = 30000;
    int fpsQueries = 0;
};

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const char kLowRateLine[] = "GetSettingsBroadcastFrameRate Device FPS lower than 2 fps, making it minimum of 2 fps";

class SettingsQueriesTest : public RootFixture
{
protected:
    void SetUp() override
    {
        RootFixture::SetUp();
        camera = std::make_shared<FakeCameraNode>();
        root->addCommandTarget(camera);
        // The log opens after the camera is added, so only the test's own calls are logged;
        // TearDown closes it before the base fixture's TearDown.
        InitializeMsgHandling(logPath());
    }

    void TearDown() override
    {
        ReleaseMsgHandling();
        RootFixture::TearDown();
    }

    QString logPath() const { return m_dir.path() + QStringLiteral("/qt.log"); }
    int LowRateLines()
    {
        // The flush writes pending lines to the file before it is read. The count covers the whole
        // file, so callers take a difference between two readings.
        DebugLogFlush();
        return int(ReadFile(logPath()).count(kLowRateLine));
    }

    std::pair<long, long> BroadcastRate()
    {
        // The -1 start values make an output the function never wrote show up in the comparison.
        long perFrame = -1, perSecond = -1;
        GetSettingsBroadcastFrameRate(perFrame, perSecond, global(), m_settings->GetGeneralLevel());
        return {perFrame, perSecond};
    }

    std::shared_ptr<FakeCameraNode> camera;
};

TEST_F(SettingsQueriesTest, DeviceRateTakesTheDevicePairUnchanged)
{
    struct Case
    {
        const char *name;
        bool answer;
        long perFrame, perSecond;
        long wantPerFrame, wantPerSecond;
        bool lowRateLine;
    };
    // With device_rate on, an answered pair of at least 2 fps passes through unchanged. Below 2
    // fps, or with either tick count 0, the result is 45000/90000 and one log line is written.
    // With no answer the result is 1000/30000 and no line is written.
    const Case cases[] = {
        {"29.97", true, 1001, 30000, 1001, 30000, false},
        {"59.94 is not halved here", true, 1001, 60000, 1001, 60000, false},
        {"25", true, 1000, 25000, 1000, 25000, false},
        {"exactly 2 fps", true, 45000, 90000, 45000, 90000, false},
        {"1 fps", true, 1000, 1000, 45000, 90000, true},
        {"zero ticks per second", true, 1000, 0, 45000, 90000, true},
        {"zero ticks per frame", true, 0, 30000, 45000, 90000, true},
        {"no camera node answers", false, 0, 0, 1000, 30000, false},
    };
    global()->Set(settings::gkey::device_rate, true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        camera->answer = c.answer;
        camera->ticksPerFrame = c.perFrame;
        camera->ticksPerSecond = c.perSecond;
        const int linesBefore = LowRateLines();
        EXPECT_EQ(std::make_pair(c.wantPerFrame, c.wantPerSecond), BroadcastRate());
        EXPECT_EQ(c.lowRateLine ? 1 : 0, LowRateLines() - linesBefore);
    }
}

TEST_F(SettingsQueriesTest, LevelRateAsStandardOrOnA90000Base)
{
    struct Case
    {
        const char *name;
        // The empty string stands for a missing value.
        const char *stored; // frames_per_second in thousandths; "" is missing
        long wantPerFrame, wantPerSecond;
    };
    // Standard rates map to a 1000 or 1001 per-frame pair on their own base. Other rates use a
    // 90000 base: 15 fps gives 90000/15 = 6000, 12.5 gives 7200, and 7 gives 12857.14, cut to
    // 12857. Rates below 2, zero or missing give 45000/90000, which is 2 fps.
    const Case cases[] = {
        {"30", "30000", 1000, 30000},    {"29.97", "29970", 1001, 30000}, {"25", "25000", 1000, 25000},
        {"24", "24000", 1000, 24000},    {"23.98", "23980", 1001, 24000}, {"50", "50000", 1000, 50000},
        {"59.94", "59940", 1001, 60000}, {"60", "60000", 1000, 60000},    {"15", "15000", 6000, 90000},
        {"12.5", "12500", 7200, 90000},  {"7", "7000", 12857, 90000},     {"1 raised to 2", "1000", 45000, 90000},
        {"0", "0", 45000, 90000},        {"missing", "", 45000, 90000},
    };
    global()->Set(settings::gkey::device_rate, false);
    const int linesBefore = LowRateLines();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_settings->GetGeneralLevel()->SetItemContent("frames_per_second", c.stored);
        EXPECT_EQ(std::make_pair(c.wantPerFrame, c.wantPerSecond), BroadcastRate());
    }
    // No fps query at all: with device_rate off, the device is not asked.
    EXPECT_EQ(0, camera->fpsQueries) << "the device is not asked when its rate is not used";
    EXPECT_EQ(0, LowRateLines() - linesBefore) << "a low level rate is raised without a line";
}

TEST_F(SettingsQueriesTest, MissingDeviceRateIsWrittenAsTrue)
{
    const QString path = m_dir.path() + QStringLiteral("/quillon_global.xml");
    QByteArray text = ReadFile(path);
    ASSERT_TRUE(text.contains("<device_rate>true</device_rate>"));
    // device_rate is removed from the saved file, and the ReLoad below makes it absent from the
    // settings.
    text.replace("<device_rate>true</device_rate>", "");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    global()->ReLoad();
    std::string stored;
    ASSERT_FALSE(global()->GetItemContent(stored, "device_rate"));
    // The device pair (29.97 fps) differs from the level's 25 fps, so the result shows which
    // source was used.
    camera->ticksPerFrame = 1001;
    camera->ticksPerSecond = 30000;
    m_settings->GetGeneralLevel()->SetItemContent("frames_per_second", "25000");
    // A missing flag is treated as true: the device pair wins, "true" is written back, and the
    // device is asked exactly once.
    EXPECT_EQ(std::make_pair(1001L, 30000L), BroadcastRate());
    EXPECT_EQ("true", global()->GetItemContent("device_rate"));
    EXPECT_EQ(1, camera->fpsQueries);
}

TEST_F(SettingsQueriesTest, DeviceFpsNeverBelowTwo)
{
    struct Case
    {
        const char *name;
        bool answer;
        long perFrame, perSecond;
        double want;
    };
    const Case cases[] = {
        {"30", true, 1000, 30000, 30.0},     {"29.97", true, 1001, 30000, 30000.0 / 1001.0},
        {"1 fps", true, 1000, 1000, 2.0},    {"zero ticks per frame", true, 0, 30000, 2.0},
        {"zero both", true, 0, 0, 2.0},      {"negative", true, 1000, -30000, 2.0},
        {"no answer", false, 0, 0, 30.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        camera->answer = c.answer;
        camera->ticksPerFrame = c.perFrame;
        camera->ticksPerSecond = c.perSecond;
        // The result is ticks per second over ticks per frame, raised to 2 when lower. Zero or
        // negative inputs also give 2. With no answer the result is 30.
        EXPECT_DOUBLE_EQ(c.want, GetSettingDeviceFps());
    }
}

// Sample rates of every level: own rate and the remembered copy.
struct Rates
{
    // Keyed by level index. Read fills both maps for the same keys, so PrintTo's at() always finds
    // a match.
    std::map<int, int> rate;
    std::map<int, int> remembered;
    bool operator==(const Rates &) const = default;
};

void PrintTo(const Rates &r, std::ostream *os)
{
    for (const auto &[level, rate] : r.rate)
        *os << level << ":" << rate << "/" << r.remembered.at(level) << " ";
}

class MultiQualityRatesTest : public SettingsQueriesTest
{
protected:
    Rates Read()
    {
        Rates r;
        for (int t = 0; t < settings::LEVELS_COUNT; ++t) {
            auto general = m_settings->GetGeneralLevel(SettingsLevelType(t));
            // A missing item reads as 0.
            r.rate[t] = general->GetItemValue<int>("audio_samples_per_seconds", 0);
            r.remembered[t] = general->GetItemValue<int>("audio_samples_per_seconds_default", 0);
        }
        return r;
    }
    void SetRate(SettingsLevelType t, int rate)
    {
        m_settings->GetGeneralLevel(t)->SetItemValue("audio_samples_per_seconds", XmlValue(rate));
    }
};

TEST_F(MultiQualityRatesTest, SingleLevelChangesNothing)
{
    for (const SettingsLevelType level : {settings::SETTINGS_LEVEL_HIGH, settings::SETTINGS_LEVEL_GAME,
                                          settings::SETTINGS_LEVEL_CUSTOM}) {
        SCOPED_TRACE(level);
        m_settings->SetCurrentSettingsLevel(level);
        // These are single levels, with no members, so neither call may change any level's rate or
        // remembered copy.
        SetRate(level, 32000);
        const Rates before = Read();
        MultiQualityPrepareForStart(m_settings.get());
        EXPECT_EQ(before, Read());
        MultiQualityRestoreAfterStop(m_settings.get());
        EXPECT_EQ(before, Read());
    }
}

TEST_F(MultiQualityRatesTest, PrepareUnifiesAndRestorePutsEveryRateBack)
{
    const auto multi = settings::SETTINGS_LEVEL_HIGH_MEDIUM_MOBILE;
    m_settings->SetCurrentSettingsLevel(multi);
    SetRate(multi, 48000);
    SetRate(settings::SETTINGS_LEVEL_MOBILE, 22050);
    SetRate(settings::SETTINGS_LEVEL_MEDIUM, 32000);
    SetRate(settings::SETTINGS_LEVEL_HIGH, 44100);
    const Rates before = Read();

    // Prepare copies the multi level's 48000 into each member and keeps each member's old rate as
    // its remembered copy. The multi level remembers its own rate, and HD, which is not a member
    // here, is left alone.
    MultiQualityPrepareForStart(m_settings.get());
    const Rates prepared = Read();
    for (const SettingsLevelType member : m_settings->GetMultiQualityProfiles(multi)) {
        SCOPED_TRACE(member);
        EXPECT_EQ(48000, prepared.rate.at(member));
        EXPECT_EQ(before.rate.at(member), prepared.remembered.at(member));
    }
    EXPECT_EQ(48000, prepared.rate.at(multi));
    EXPECT_EQ(48000, prepared.remembered.at(multi));
    EXPECT_EQ(before.rate.at(settings::SETTINGS_LEVEL_HD), prepared.rate.at(settings::SETTINGS_LEVEL_HD));

    // Restore gives each member back its rate from before, and each remembered copy then equals
    // its rate.
    MultiQualityRestoreAfterStop(m_settings.get());
    const Rates restored = Read();
    EXPECT_EQ(before.rate, restored.rate);
    for (const SettingsLevelType member : m_settings->GetMultiQualityProfiles(multi))
        EXPECT_EQ(restored.rate.at(member), restored.remembered.at(member)) << member;
    EXPECT_EQ(restored.rate.at(multi), restored.remembered.at(multi));
}

// A multi-quality level without a rate of its own lets every member keep its
// rate, the first broadcast and every later one alike.
TEST_F(MultiQualityRatesTest, MultiLevelWithoutOwnRateLeavesMembersAlone)
{
    const auto multi = settings::SETTINGS_LEVEL_HD_HIGH_MEDIUM_MOBILE;
    m_settings->SetCurrentSettingsLevel(multi);
    // A rate of 0 means the level has no rate of its own. The loop runs prepare and restore twice,
    // so the second broadcast starts from whatever the first one left.
    SetRate(multi, 0);
    const Rates before = Read();
    for (int broadcast = 0; broadcast < 2; ++broadcast) {
        SCOPED_TRACE(broadcast);
        MultiQualityPrepareForStart(m_settings.get());
        const Rates prepared = Read();
        for (const SettingsLevelType member : m_settings->GetMultiQualityProfiles(multi))
            EXPECT_EQ(before.rate.at(member), prepared.rate.at(member)) << member;
        MultiQualityRestoreAfterStop(m_settings.get());
        EXPECT_EQ(before.rate, Read().rate);
    }
}

TEST_F(MultiQualityRatesTest, RestoreWithoutPrepareWritesNoZeroRate)
{
    const auto multi = settings::SETTINGS_LEVEL_MEDIUM_MOBILE;
    m_settings->SetCurrentSettingsLevel(multi);
    SetRate(multi, 44100);
    // Never prepared: no remembered copies anywhere.
    m_settings->GetGeneralLevel(multi)->SetItemContent("audio_samples_per_seconds_default", "");
    for (const SettingsLevelType member : m_settings->GetMultiQualityProfiles(multi))
        m_settings->GetGeneralLevel(member)->SetItemContent("audio_samples_per_seconds_default", "");
    const Rates before = Read();

    MultiQualityRestoreAfterStop(m_settings.get());
    const Rates after = Read();
    EXPECT_EQ(before.rate, after.rate);
    EXPECT_EQ(44100, after.rate.at(multi));
    for (const SettingsLevelType member : m_settings->GetMultiQualityProfiles(multi))
        EXPECT_NE(0, after.rate.at(member)) << member;
}

} // namespace
