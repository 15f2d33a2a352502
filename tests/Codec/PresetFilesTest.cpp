// The shipped encoder presets, read with the encoder's own loader.
#include "Codec/H264vSoftsEncoder.h"
#include "settings/LevelSettings.h"
#include "QuillonTestPaths.h"

#include <gtest/gtest.h>

namespace {

const QString kResources = (QuillonTestSourceDir() + QStringLiteral("/resources/"));

// Loads one level's preset from the shipped resources into zeroed settings. When the loader
// returns false, the test fails with the level's name.
v4e_settings_t Load(settings::SettingsLevelType type, bool spiking)
{
    v4e_settings_t s{};
    EXPECT_TRUE(H264vSoftsEncoder::LoadSettingCfg(s, type, spiking, kResources))
        << settings::LEVELS_NAMES[type].name << (spiking ? " spiking" : "");
    return s;
}

} // namespace

TEST(PresetFilesTest, ShippedPresetsRiseFromMobileToHd)
{
    const settings::SettingsLevelType rising[] = {
        settings::SETTINGS_LEVEL_MOBILE, settings::SETTINGS_LEVEL_NORMAL, settings::SETTINGS_LEVEL_MEDIUM,
        settings::SETTINGS_LEVEL_HIGH, settings::SETTINGS_LEVEL_HD};
    for (bool spiking : {false, true}) {
        const v4e_settings_t *previous = nullptr;
        // Each level keeps its own slot, so previous still points at the last level's values; a
        // single reused variable would compare each level with itself.
        v4e_settings_t loaded[5];
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(std::string(settings::LEVELS_NAMES[rising[i]].name) + (spiking ? " spiking" : ""));
            loaded[i] = Load(rising[i], spiking);
            const v4e_settings_t &s = loaded[i];
            EXPECT_GT(s.rc.kbps, 0);
            EXPECT_GT(s.rc.max_kbps, s.rc.kbps);
            EXPECT_EQ(s.gop.bframes, 0); // the global preset's choice
            if (previous) {
                // Bitrate strictly rises from level to level within each variant. Profile and
                // level numbers may stay equal but never fall.
                EXPECT_GT(s.rc.kbps, previous->rc.kbps);
                EXPECT_GE(s.profile_idc, previous->profile_idc);
                EXPECT_GE(s.level_idc, previous->level_idc);
            }
            previous = &s;
        }
    }
    // Game and custom are not in the rising order above, but they too must keep the normal bitrate
    // in their spiking preset, with a higher ceiling.
    for (settings::SettingsLevelType type : {settings::SETTINGS_LEVEL_MOBILE, settings::SETTINGS_LEVEL_NORMAL,
                                             settings::SETTINGS_LEVEL_MEDIUM, settings::SETTINGS_LEVEL_HIGH,
                                             settings::SETTINGS_LEVEL_HD, settings::SETTINGS_LEVEL_GAME,
                                             settings::SETTINGS_LEVEL_CUSTOM}) {
        SCOPED_TRACE(settings::LEVELS_NAMES[type].name);
        const v4e_settings_t normal = Load(type, false);
        const v4e_settings_t spiking = Load(type, true);
        EXPECT_EQ(spiking.rc.kbps, normal.rc.kbps);
        EXPECT_GT(spiking.rc.max_kbps, normal.rc.max_kbps); // headroom for bursts
    }
    // Fast motion wants a fast encoder.
    EXPECT_GT(Load(settings::SETTINGS_LEVEL_GAME, false).speed.p, Load(settings::SETTINGS_LEVEL_HIGH, false).speed.p);
}

// The start-up step copies each preset's rc.kbps into its level's
// "video_bitrate"; the shipped level files already agree with it.
TEST(PresetFilesTest, LevelFilesAgreeWithTheirPresetBitrates)
{
    for (int type : {0, 1, 2, 3, 4, 9, 10}) {
        const auto t = settings::SettingsLevelType(type);
        SCOPED_TRACE(settings::LEVELS_NAMES[type].name);
        // A new settings store per level, read from the shipped resources, and that level's h264
        // file loaded from the path the store gives.
        settings::HarvolySettings s(kResources);
        settings::H264Settings h264;
        h264.Init(s.GetH264Level(t)->FilePath(), "h264");
        h264.Load();
        // The level file's bitrate must equal the non-spiking preset's rc.kbps.
        EXPECT_EQ(h264.Video_bitrate(), Load(t, false).rc.kbps);
    }
}
