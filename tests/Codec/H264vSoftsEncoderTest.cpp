/*
 * Checks the encoder's static preset helpers against fixture files copied into a temporary folder.
 * LoadSettingCfg layers the kit's defaults, then the global preset, then the level preset or its
 * spiking variant, and returns false when a layer cannot be read. The path helpers build the file
 * names it reads, and LostVsoftConfig reads one file into the settings. Folder builds each case's
 * resources folder, and each case gets its own temporary directory.
 */
#include "Codec/H264vSoftsEncoder.h"
#include "QuillonTestPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>

#include <gtest/gtest.h>

namespace {

const QString kFixtures = (QuillonTestSourceDir() + QStringLiteral("/tests/Codec/fixtures/presets/"));

// A resources folder holding the named fixture presets; "" names an empty file.
QString Folder(QTemporaryDir &dir, const QStringList &copies, const QStringList &empty = {})
{
    for (const QString &name : copies)
        EXPECT_TRUE(QFile::copy(kFixtures + name, dir.filePath(name))) << name.toStdString();
    for (const QString &name : empty) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    }
    return dir.path() + "/";
}

} // namespace

TEST(H264vSoftsEncoderTest, LoadsDefaultsThenGlobalThenLevelPreset)
{
    const QStringList all = {"v4enc_global.cfg", "v4enc_high.cfg", "v4enc_high_spiking.cfg"};
    struct Case {
        const char *name;
        QStringList files;
        QStringList empty;
        bool spiking;
        bool ok;
        // Without a readable global file, only the kit defaults remain (kbps 0, speed.i 4) and the
        // level file is not read. A missing level or spiking file keeps the global's values (kbps
        // 100, speed.i 1), with no fallback to the normal level file.
        int kbps, maxKbps, speedI;
    } cases[] = {
        {"normal variant", all, {}, false, true, 2000, 3000, 1},
        {"spiking variant", all, {}, true, true, 2000, 5000, 1},
        {"global missing: level not read", {"v4enc_high.cfg"}, {}, false, false, 0, 0, 4},
        {"global empty: level not read", {"v4enc_high.cfg"}, {"v4enc_global.cfg"}, false, false, 0, 0, 4},
        {"level missing: global kept", {"v4enc_global.cfg"}, {}, false, false, 100, 0, 1},
        {"spiking missing: global kept", {"v4enc_global.cfg", "v4enc_high.cfg"}, {}, true, false, 100, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString folder = Folder(dir, c.files, c.empty);
        v4e_settings_t s;
        // Filling with 0xAA means each checked field proves the loader wrote it, even when loading
        // fails.
        std::memset(&s, 0xAA, sizeof s);
        EXPECT_EQ(H264vSoftsEncoder::LoadSettingCfg(s, settings::SETTINGS_LEVEL_HIGH, c.spiking, folder), c.ok);
        EXPECT_EQ(s.size, V4E_SETTINGS_SIZE);
        EXPECT_EQ(s.rc.kbps, c.kbps);
        EXPECT_EQ(s.rc.max_kbps, c.maxKbps);
        EXPECT_EQ(s.speed.i, c.speedI);
        EXPECT_EQ(s.profile_idc, 77); // kit default under both presets
    }
}

TEST(H264vSoftsEncoderTest, PresetFileNamesFollowTheLevelSuffix)
{
    EXPECT_EQ(H264vSoftsEncoder::LevelPresetPath("/r/", settings::SETTINGS_LEVEL_HD, false), "/r/v4enc_hd.cfg");
    EXPECT_EQ(H264vSoftsEncoder::LevelPresetPath("/r/", settings::SETTINGS_LEVEL_HIGH, true),
              "/r/v4enc_high_spiking.cfg");
    EXPECT_EQ(H264vSoftsEncoder::LevelPresetPath("/r/", settings::SETTINGS_LEVEL_HD_HIGH_MEDIUM_MOBILE, false),
              "/r/v4enc_hdhighmedmob.cfg");
    EXPECT_EQ(H264vSoftsEncoder::GlobalPresetPath("/r/"), "/r/v4enc_global.cfg");
}

TEST(H264vSoftsEncoderTest, LostVsoftConfigRefusesUnreadableFiles)
{
    QTemporaryDir dir;
    const QString folder = Folder(dir, {"v4enc_global.cfg"}, {"empty.cfg"});
    v4e_settings_t s{};
    s.size = V4E_SETTINGS_SIZE;
    EXPECT_FALSE(H264vSoftsEncoder::LostVsoftConfig(s, folder + "missing.cfg"));
    EXPECT_FALSE(H264vSoftsEncoder::LostVsoftConfig(s, folder + "empty.cfg"));
    EXPECT_FALSE(H264vSoftsEncoder::LostVsoftConfig(s, folder)); // a folder
    s.size = 1000;
    EXPECT_FALSE(H264vSoftsEncoder::LostVsoftConfig(s, folder + "v4enc_global.cfg")); // the kit refuses it
    s.size = V4E_SETTINGS_SIZE;
    EXPECT_TRUE(H264vSoftsEncoder::LostVsoftConfig(s, folder + "v4enc_global.cfg"));
    EXPECT_EQ(s.rc.kbps, 100);
}
