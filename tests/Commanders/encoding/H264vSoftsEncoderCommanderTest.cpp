/*
 * Checks that CorrectProfileXml writes each single level's preset bitrate into its stored
 * video_bitrate item and leaves level 10 as it was. It also checks that nothing changes when the
 * global preset file is gone, that a level whose own preset file is gone takes the global preset's
 * rate, and that the call returns when there is no settings object. The fixture reads and writes a
 * level's bitrate through the settings store. It reads the preset rate with LoadSettingCfg over
 * the same private folder, so each test compares stored text with what the preset files give.
 */
#include "Commanders/encoding/H264vSoftsEncoderCommander.h"

#include "Codec/H264vSoftsEncoder.h"
#include "settings/HarvolySettings.h"
#include "settings/LevelSettings.h"
#include "settings/SettingsObject.h"
#include "support/PrivateSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A settings object over a private copy of the shipped settings and presets.
class CorrectProfileXmlTest : public ::testing::Test
{
protected:
    std::string Stored(int type)
    {
        return m_settings->GetH264Level(settings::SettingsLevelType(type))->GetItemContent("video_bitrate");
    }
    void Store(int type, const std::string &text)
    {
        m_settings->GetH264Level(settings::SettingsLevelType(type))->SetItemContent("video_bitrate", text);
    }
    int PresetKbps(int type)
    {
        v4e_settings_t s{};
        // The folder gets a trailing slash so the preset file names can be appended to it; s
        // starts zeroed, so a preset that sets no rc.kbps yields 0.
        H264vSoftsEncoder::LoadSettingCfg(s, settings::SettingsLevelType(type), false, m_dir.path() + "/");
        return s.rc.kbps;
    }

    PrivateSettings m_private;
    const QDir m_dir{m_private.folder()};
    settings::HarvolySettings *const m_settings = &m_private.store();
};

// Level 10 is kept out of this list because its stored value must come through the correction
// unchanged.
const int kSingleLevels[] = {0, 1, 2, 3, 4, 9};

} // namespace

TEST_F(CorrectProfileXmlTest, EachLevelTakesItsPresetBitrateAndCustomIsLeft)
{
    // Seeding every level with 1, a rate the presets are asserted not to give, shows which levels
    // the correction overwrote.
    for (int type : kSingleLevels)
        Store(type, "1");
    Store(10, "1");

    H264vSoftsEncoderCommander::CorrectProfileXml();

    for (int type : kSingleLevels) {
        SCOPED_TRACE(settings::LEVELS_NAMES[type].name);
        // Guards the comparison: a preset rate of 0 or 1 would make the equality below prove
        // nothing.
        ASSERT_GT(PresetKbps(type), 1);
        EXPECT_EQ(Stored(type), std::to_string(PresetKbps(type)));
        // The correction leaves each rewritten level marked as customized.
        EXPECT_TRUE(m_settings->GetH264Level(settings::SettingsLevelType(type))->IsCustomized());
    }
    EXPECT_EQ(Stored(10), "1");
}

// A missing global preset used to write the kit's default of 0 kbit/s into
// every level.
TEST_F(CorrectProfileXmlTest, MissingGlobalPresetLeavesStoredBitrates)
{
    // The removal must succeed, or the test would pass with the global preset still in place.
    ASSERT_TRUE(QFile::remove(m_dir.filePath("v4enc_global.cfg")));
    for (int type : kSingleLevels)
        Store(type, "1234");

    H264vSoftsEncoderCommander::CorrectProfileXml();

    for (int type : kSingleLevels)
        EXPECT_EQ(Stored(type), "1234") << settings::LEVELS_NAMES[type].name;
}

TEST_F(CorrectProfileXmlTest, LevelWithoutItsPresetTakesWhatTheGlobalPresetGives)
{
    ASSERT_TRUE(QFile::remove(m_dir.filePath("v4enc_high.cfg")));
    QFile global(m_dir.filePath("v4enc_global.cfg"));
    // Appending adds rc.kbps = 777 to the global preset; with the high file removed, the stored
    // high bitrate must come out as 777, while HD still follows its own preset.
    ASSERT_TRUE(global.open(QIODevice::Append));
    global.write("rc.kbps = 777\n");
    global.close();

    H264vSoftsEncoderCommander::CorrectProfileXml();

    EXPECT_EQ(Stored(settings::SETTINGS_LEVEL_HIGH), "777");
    EXPECT_EQ(Stored(settings::SETTINGS_LEVEL_HD), std::to_string(PresetKbps(settings::SETTINGS_LEVEL_HD)));
}

TEST(CorrectProfileXmlWithoutSettings, DoesNothing)
{
    // With no settings object the correction has nowhere to read or write, and the test passes as
    // long as the call returns.
    SetSettingsObject(nullptr);
    H264vSoftsEncoderCommander::CorrectProfileXml(); // logs, does not crash
}
