/*
 * Tests the settings store, which loads a global XML file and one XML file per quality level from
 * a Resources folder. It derives the multi-quality levels from the member levels listed in the
 * global file, repairs outdated or missing files from the shipped defaults, and saves everything
 * back. Each test writes or copies XML into the fixture's folder under a fresh temporary
 * directory, constructs a settings object on that folder and calls Load, then ReLoad, Save or
 * RestoreFromDefaults as the case needs. Results are checked through section getters and through
 * the text of the files on disk. Before each test the secret store is pointed at a file inside the
 * same temporary directory, so secrets moved during an upgrade land there. Table-driven tests
 * label each row with SCOPED_TRACE.
 */
#include "settings/HarvolySettings.h"

#include "settings/ScrambledValue.h"
#include "settings/SecretStore.h"

#include "SettingsTestUtil.h"
#include "support/FullDisk.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>

using namespace settings;

namespace {

// The shipped defaults as the build lays them out.
QString DefaultsFolder()
{
    // The trailing slash matters, because callers append file names directly, as in
    // DefaultsFolder() + name.
    return BuildPath("Resources/defaults/");
}

// Each test gets a fresh temporary directory, and m_folder is its Resources subfolder. Every
// helper writes relative to m_folder, so a test that reassigns m_folder redirects all later helper
// calls.
class HarvolySettingsTest : public ::testing::Test
{
protected:
    // Runs before each test and stops at once if the temporary directory could not be created.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // This is redirected before any settings object exists, since the upgrade path writes
        // secrets through this single instance and must not reach a store outside the test
        // directory.
        SecretStore::Instance().UseFileStore(m_dir.path() + "/private");
        m_folder = m_dir.path() + "/Resources/";
        // mkpath creates any missing parent folders and succeeds if the folder already exists.
        QDir().mkpath(m_folder);
    }

    // Copies each file the settings class lists as required from the shipped defaults into
    // m_folder. QFile::copy does not overwrite an existing target, so this runs once per folder.
    // An ASSERT here ends only this helper, which is why the table test wraps the call in
    // ASSERT_NO_FATAL_FAILURE.
    void CopyShippedFiles()
    {
        for (const QString &name : HarvolySettings::RequiredFiles())
            ASSERT_TRUE(QFile::copy(DefaultsFolder() + name, m_folder + name)) << name.toStdString();
    }

    // A level file with the given general keys (name, text) and h264 keys.
    void WriteLevel(const QString &file, const std::string &general, const std::string &h264 = {},
                    const std::string &version = "1.0.25")
    {
        // Builds a minimal level document with a version element, then general and h264 sections
        // holding the fragments verbatim. Nothing is escaped, so each fragment must already be
        // well-formed XML. The default version equals the one CheckXmlVersions is given
        // throughout.
        WriteAll(m_folder + file, "<settings><version>" + version + "</version><general>" + general +
                                      "</general><h264>" + h264 + "</h264></settings>");
    }

    void WriteGlobal(const std::string &content, const std::string &version = "1.0.25")
    {
        // The global file has the same shape, with one global section, and is written under the
        // name GLOBAL_XML.
        WriteAll(m_folder + HarvolySettings::GLOBAL_XML,
                 "<settings><version>" + version + "</version><global>" + content + "</global></settings>");
    }

    // Builds a member list element. For example, List("medium_mobile", {"Medium", "Mobile
    // Quality"}) gives <medium_mobile><quality>Medium</quality><quality>Mobile
    // Quality</quality></medium_mobile>.
    static std::string List(const char *name, std::initializer_list<const char *> members)
    {
        std::string text = std::string("<") + name + ">";
        for (const char *m : members)
            text += std::string("<quality>") + m + "</quality>";
        return text + "</" + name + ">";
    }

    // Deleted with all its contents when the fixture is destroyed, so nothing a test writes
    // outlives it.
    QTemporaryDir m_dir;
    QString m_folder;
};

using Types = std::vector<SettingsLevelType>;

} // namespace

// Checks the static level table and the lookup methods on a settings object loaded from an empty
// folder.
TEST_F(HarvolySettingsTest, LevelTableAndLookups)
{
    for (int type = 0; type < LEVELS_COUNT; ++type) {
        SCOPED_TRACE(type);
        // A row's type must equal its index, because lookups index LEVELS_NAMES by type. Types 5
        // to 8 are the multi-quality levels and types 2 to 4 are hidden.
        EXPECT_EQ(int(LEVELS_NAMES[type].type), type);
        EXPECT_EQ(IsVirtualQualityLevel(type), type >= 5 && type <= 8);
        EXPECT_EQ(LEVELS_NAMES[type].isHidden, type >= 2 && type <= 4);
    }
    // 11 lies past the last valid type 10, and the query still answers false instead of reading
    // outside the table.
    EXPECT_FALSE(IsVirtualQualityLevel(11));
    EXPECT_STREQ(LEVELS_NAMES[SETTINGS_LEVEL_HD_HIGH_MEDIUM_MOBILE].name, "HD + High + Medium + Mobile");
    EXPECT_STREQ(LEVELS_NAMES[SETTINGS_LEVEL_GAME].suffix, "_game");

    // No file exists in m_folder yet, so every value below comes from what Load supplies without
    // files.
    HarvolySettings s(m_folder);
    s.Load();
    EXPECT_EQ(s.GetCurrentSettingsLevel(), SETTINGS_LEVEL_NORMAL);
    EXPECT_TRUE(s.GetMultiQualityProfiles(SETTINGS_LEVEL_NORMAL).empty());
    // NORMAL has no members, yet the highest-profile query still returns a level, MOBILE, rather
    // than failing.
    EXPECT_EQ(s.GetHighestProfileForMultiQualityLevel(SETTINGS_LEVEL_NORMAL), SETTINGS_LEVEL_MOBILE);
    EXPECT_EQ(s.GetGeneralLevel(SETTINGS_LEVEL_HD)->FilePath(), m_folder + "level_hd.xml");
    // The medium+mobile level's h264 section lives in level_high_mob.xml, so file names cannot be
    // inferred from the enum names.
    EXPECT_EQ(s.GetH264Level(SETTINGS_LEVEL_MEDIUM_MOBILE)->FilePath(), m_folder + "level_high_mob.xml");
    // Each level file holds a general and an h264 section, and the section name selects which
    // element inside that shared file this object reads.
    EXPECT_EQ(s.GetGeneralLevel(SETTINGS_LEVEL_CUSTOM)->SectionName(), "general");
    // Getters called without an argument use the current level, which is NORMAL after loading an
    // empty folder.
    EXPECT_EQ(s.GetH264Level()->FilePath(), m_folder + "level_normal.xml");
    // Looking up a multi-quality type among the single levels, or a single type among the
    // multi-quality ones, yields each finder's end marker.
    EXPECT_TRUE(s.IsSingleLevelEnd(s.FindLevel(SETTINGS_LEVEL_MEDIUM_MOBILE)));
    EXPECT_TRUE(s.IsMultiLevelEnd(s.FindMultiLevel(SETTINGS_LEVEL_HD)));
    // A number outside the table does not crash the caller.
    EXPECT_EQ(s.GetGeneralLevel(SettingsLevelType(42))->FilePath(), m_folder + "level_normal.xml");

    // Switching levels writes the level's number into the global section (6 for this type) and
    // moves the no-argument getters to that level's file.
    s.SetCurrentSettingsLevel(SETTINGS_LEVEL_HIGH_MEDIUM_MOBILE);
    EXPECT_EQ(s.GetGlobal()->GetItemContent("settings_level"), "6");
    EXPECT_EQ(s.GetGeneralLevel()->FilePath(), m_folder + "level_high_med_mob.xml");
}

// Loads the real shipped files and checks versions and ordering relations rather than exact
// values, so shipped tuning can change without breaking the test.
TEST_F(HarvolySettingsTest, ShippedFilesLoadWithTheProgramVersion)
{
    CopyShippedFiles();
    HarvolySettings s(m_folder);
    s.Load();
    EXPECT_TRUE(s.CheckXmlVersions("1.0.25"));
    EXPECT_EQ(s.GetGlobal()->Get(gkey::settings_level), 1);
    EXPECT_EQ(s.GetGlobal()->LanguageId(), "eng");
    EXPECT_EQ(s.GetGlobal()->Get(gkey::tcp_time_out), 20000);

    // Sizes, rates and bitrates rise from mobile to HD.
    const SettingsLevelType order[] = {SETTINGS_LEVEL_MOBILE, SETTINGS_LEVEL_NORMAL, SETTINGS_LEVEL_MEDIUM,
                                       SETTINGS_LEVEL_HIGH, SETTINGS_LEVEL_HD};
    // Starts at 1 so that each level is compared with the next lower one. The frame rate only has
    // to stay level or rise.
    for (size_t i = 1; i < std::size(order); ++i) {
        SCOPED_TRACE(LEVELS_NAMES[order[i]].name);
        auto lower = s.GetGeneralLevel(order[i - 1]);
        auto upper = s.GetGeneralLevel(order[i]);
        EXPECT_GT(upper->Widget_width(), lower->Widget_width());
        EXPECT_GT(upper->Widget_height(), lower->Widget_height());
        EXPECT_GE(upper->Frames_per_second(), lower->Frames_per_second());
        EXPECT_GT(s.GetH264Level(order[i])->Video_bitrate(), s.GetH264Level(order[i - 1])->Video_bitrate());
    }
    EXPECT_GT(s.GetGeneralLevel(SETTINGS_LEVEL_GAME)->Frames_per_second(),
              s.GetGeneralLevel(SETTINGS_LEVEL_HD)->Frames_per_second());
    // These are the types outside 5 to 8, the seven single-level files that the save-count test
    // counts.
    for (int type : {0, 1, 2, 3, 4, 9, 10}) {
        SCOPED_TRACE(type);
        auto general = s.GetGeneralLevel(SettingsLevelType(type));
        EXPECT_GT(general->Audio_samples_per_seconds(), 0);
        EXPECT_GT(general->Audio_bitrate(), 0);
        EXPECT_GT(general->KeyFramesEvery(), 0);
        EXPECT_EQ(general->RtmpVideoCodec(), 1);
        // A freshly loaded single level is never marked customised; only writes that change a
        // value mark it.
        EXPECT_FALSE(general->IsCustomized());
    }
}

// Member lists come out in list order, and the union across all multi-quality levels keeps each
// level once, in the order it is first seen.
TEST_F(HarvolySettingsTest, ShippedMultiQualityLevelsListTheirMembers)
{
    CopyShippedFiles();
    HarvolySettings s(m_folder);
    s.Load();
    EXPECT_EQ(s.GetMultiQualityProfiles(SETTINGS_LEVEL_MEDIUM_MOBILE), (Types{SETTINGS_LEVEL_MEDIUM, SETTINGS_LEVEL_MOBILE}));
    EXPECT_EQ(s.GetMultiQualityProfiles(SETTINGS_LEVEL_HIGH_MEDIUM_MOBILE),
              (Types{SETTINGS_LEVEL_HIGH, SETTINGS_LEVEL_MEDIUM, SETTINGS_LEVEL_MOBILE}));
    EXPECT_EQ(s.GetMultiQualityProfiles(SETTINGS_LEVEL_HD_MEDIUM_MOBILE),
              (Types{SETTINGS_LEVEL_HD, SETTINGS_LEVEL_MEDIUM, SETTINGS_LEVEL_MOBILE}));
    EXPECT_EQ(s.GetMultiQualityProfiles(SETTINGS_LEVEL_HD_HIGH_MEDIUM_MOBILE),
              (Types{SETTINGS_LEVEL_HD, SETTINGS_LEVEL_HIGH, SETTINGS_LEVEL_MEDIUM, SETTINGS_LEVEL_MOBILE}));
    EXPECT_EQ(s.GetHighestProfileForMultiQualityLevel(SETTINGS_LEVEL_HD_HIGH_MEDIUM_MOBILE), SETTINGS_LEVEL_HD);
    EXPECT_EQ(s.GetAllMultiQualityProfiles(),
              (Types{SETTINGS_LEVEL_MEDIUM, SETTINGS_LEVEL_MOBILE, SETTINGS_LEVEL_HIGH, SETTINGS_LEVEL_HD}));

    // Each multi-quality level takes the largest of its members' values.
    for (int type = 5; type <= 8; ++type) {
        SCOPED_TRACE(LEVELS_NAMES[type].name);
        const Types members = s.GetMultiQualityProfiles(SettingsLevelType(type));
        auto general = s.GetGeneralLevel(SettingsLevelType(type));
        auto h264 = s.GetH264Level(SettingsLevelType(type));
        // Recomputes each maximum on its own from the member values. The derived level must equal
        // these, so widths 854 and 426 would give 854.
        int width = 0, bitrate = 0, audio = 0;
        double fps = 0;
        for (SettingsLevelType m : members) {
            width = std::max(width, s.GetGeneralLevel(m)->Widget_width());
            fps = std::max(fps, s.GetGeneralLevel(m)->Frames_per_second());
            audio = std::max(audio, s.GetGeneralLevel(m)->Audio_bitrate());
            bitrate = std::max(bitrate, s.GetH264Level(m)->Video_bitrate());
        }
        EXPECT_EQ(general->Widget_width(), width);
        EXPECT_DOUBLE_EQ(general->Frames_per_second(), fps);
        EXPECT_EQ(general->Audio_num_channels(), 2);
        EXPECT_EQ(general->Audio_bitrate(), audio);
        EXPECT_EQ(h264->Video_bitrate(), bitrate);
        EXPECT_TRUE(general->GetItemValue("iphone_stream").ToBool(false));
    }
    // Save also writes the derived multi-quality files, including the one checked below.
    s.Save();
    EXPECT_TRUE(QFile::exists(m_folder + HarvolySettings::LEVEL_HD_HIGH_MED_MOB_XML));
}

TEST_F(HarvolySettingsTest, DerivationRulesForMembers)
{
    // Frame rates are stored in thousandths, so 29970 reads as 29.97. This member is mono and
    // carries only the mono bitrate key.
    WriteLevel("level_mobile.xml",
               "<frames_per_second>29970</frames_per_second><audio_num_channels>1</audio_num_channels>"
               "<audio_bitrate_mono>48</audio_bitrate_mono><keyFramesEvery>30</keyFramesEvery>"
               "<widget_width>426</widget_width>",
               "<video_bitrate>300</video_bitrate><vbr>false</vbr>");
    WriteLevel("level_medium.xml",
               "<frames_per_second>25000</frames_per_second><audio_num_channels>2</audio_num_channels>"
               "<audio_bitrate>96</audio_bitrate><keyFramesEvery>50</keyFramesEvery>"
               "<widget_width>854</widget_width><rtmp_video_codec>1</rtmp_video_codec>",
               "<video_bitrate>1200</video_bitrate><vbr>true</vbr>");
    // This member is mono but has both bitrate keys, so only its mono value of 64 should count. It
    // has no rtmp_video_codec key, so it should count as codec 1.
    WriteLevel("level_high.xml",
               "<frames_per_second>30000</frames_per_second><audio_num_channels>1</audio_num_channels>"
               "<audio_bitrate_mono>64</audio_bitrate_mono><audio_bitrate>512</audio_bitrate>",
               "<video_bitrate>2500</video_bitrate>");
    // Two members, names in other letter case, a partial name ignored, a
    // list for 6 of mono members only; 7 has no list at all.
    WriteGlobal(List("medium_mobile", {"medium QUALITY", "Medium", "Mobile Quality"}) +
                List("high_med_mobile", {"High Quality", "Mobile Quality", "High Quality"}) +
                List("hd_high_med_mobile", {"Mobile Quality"}));
    // The stored multi-quality file already holds what its derivation
    // gives for keys written without customising, and other key frames.
    WriteLevel("level_hd_high_med_mob.xml",
               "<frames_per_second>29970</frames_per_second><widget_width>426</widget_width>"
               "<widget_height>0</widget_height><aspect_ratio>0</aspect_ratio><audio_num_channels>1</audio_num_channels>"
               "<audio_samples_per_seconds>22050</audio_samples_per_seconds>"
               "<keyFramesEvery>30</keyFramesEvery><audio_bits_per_sample>0</audio_bits_per_sample>"
               "<audio_bitrate_mono>48</audio_bitrate_mono><quality_or_cpu>0</quality_or_cpu>"
               "<rtmp_video_codec>1</rtmp_video_codec><iphone_stream>true</iphone_stream>",
               "<video_bitrate>300</video_bitrate><vbr>false</vbr><high_profile>false</high_profile><fast_rc>true</fast_rc>");

    // Load resolves the lists written above. Name matching ignores letter case but needs the whole
    // name, so "medium QUALITY" gives MEDIUM while the bare "Medium" is dropped.
    HarvolySettings s(m_folder);
    s.Load();
    EXPECT_EQ(s.GetMultiQualityProfiles(SETTINGS_LEVEL_MEDIUM_MOBILE), (Types{SETTINGS_LEVEL_MEDIUM, SETTINGS_LEVEL_MOBILE}));
    // Duplicates stay in list order, so HIGH appears twice here, while the union below holds it
    // once.
    EXPECT_EQ(s.GetMultiQualityProfiles(SETTINGS_LEVEL_HIGH_MEDIUM_MOBILE),
              (Types{SETTINGS_LEVEL_HIGH, SETTINGS_LEVEL_MOBILE, SETTINGS_LEVEL_HIGH}));
    EXPECT_EQ(s.GetAllMultiQualityProfiles(),
              (Types{SETTINGS_LEVEL_MEDIUM, SETTINGS_LEVEL_MOBILE, SETTINGS_LEVEL_HIGH}));

    // Each row names a derived section and key and the exact text stored after derivation. For
    // HIGH_MEDIUM_MOBILE both members are mono, so audio_bitrate_mono is max(64, 48) = 64 and
    // HIGH's stereo 512 is never read. Medium+mobile has one stereo member, so its channel count
    // becomes 2 and its bitrate is stored under audio_bitrate as max(96, 48) = 96.
    // HD_MEDIUM_MOBILE has no list, so it ends with zeros.
    struct Case {
        const char *name;
        SettingsLevelType type;
        const char *section;
        const char *key;
        const char *stored;
    } cases[] = {
        {"29.97 beats 25", SETTINGS_LEVEL_MEDIUM_MOBILE, "general", "frames_per_second", "29970"},
        {"mono and stereo give stereo", SETTINGS_LEVEL_MEDIUM_MOBILE, "general", "audio_num_channels", "2"},
        {"bitrate under the stereo key", SETTINGS_LEVEL_MEDIUM_MOBILE, "general", "audio_bitrate", "96"},
        {"key frames", SETTINGS_LEVEL_MEDIUM_MOBILE, "general", "keyFramesEvery", "50"},
        {"vbr of any member", SETTINGS_LEVEL_MEDIUM_MOBILE, "h264", "vbr", "true"},
        {"video bitrate", SETTINGS_LEVEL_MEDIUM_MOBILE, "h264", "video_bitrate", "1200"},
        {"all mono stay mono", SETTINGS_LEVEL_HIGH_MEDIUM_MOBILE, "general", "audio_num_channels", "1"},
        {"each member read by its own channels", SETTINGS_LEVEL_HIGH_MEDIUM_MOBILE, "general", "audio_bitrate_mono", "64"},
        {"missing codec counts 1", SETTINGS_LEVEL_HIGH_MEDIUM_MOBILE, "general", "rtmp_video_codec", "1"},
        {"no list: rate 0", SETTINGS_LEVEL_HD_MEDIUM_MOBILE, "general", "frames_per_second", "0"},
        {"no list: stream option true", SETTINGS_LEVEL_HD_MEDIUM_MOBILE, "general", "iphone_stream", "true"},
        {"no list: bitrate under stereo key", SETTINGS_LEVEL_HD_MEDIUM_MOBILE, "general", "audio_bitrate", "0"},
        {"no list: high profile false", SETTINGS_LEVEL_HD_MEDIUM_MOBILE, "h264", "high_profile", "false"},
        {"keys not derived keep their value", SETTINGS_LEVEL_HD_HIGH_MEDIUM_MOBILE, "general", "audio_samples_per_seconds", "22050"},
        {"fast_rc not derived", SETTINGS_LEVEL_HD_HIGH_MEDIUM_MOBILE, "h264", "fast_rc", "true"},
    };
    // Compares the stored text rather than typed getters, so the exact string written by
    // derivation is checked, for example the frame rate max(25000, 29970) = 29970.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both section kinds derive from SettingsBase. The casts give the two branches one common
        // type so either can bind to the reference.
        SettingsBase &section = std::string(c.section) == "general"
                                    ? static_cast<SettingsBase &>(*s.GetGeneralLevel(c.type))
                                    : static_cast<SettingsBase &>(*s.GetH264Level(c.type));
        EXPECT_EQ(section.GetItemContent(c.key), c.stored);
    }
    // A member lacking "rtmp_video_codec" got 1 written into it.
    EXPECT_EQ(s.GetGeneralLevel(SETTINGS_LEVEL_HIGH)->GetItemContent("rtmp_video_codec"), "1");

    // Only customising writes that changed a text mark a level customised.
    EXPECT_FALSE(s.GetGeneralLevel(SETTINGS_LEVEL_HD_HIGH_MEDIUM_MOBILE)->IsCustomized());
    // Derivation that writes the same text as the stored file leaves both sections uncustomised.
    EXPECT_FALSE(s.GetH264Level(SETTINGS_LEVEL_HD_HIGH_MEDIUM_MOBILE)->IsCustomized());
    // These changes are made in memory only. Rerunning derivation picks up 1000 and 99 from the
    // member's in-memory values without any save.
    s.GetGeneralLevel(SETTINGS_LEVEL_MOBILE)->Widget_width(1000);
    s.GetGeneralLevel(SETTINGS_LEVEL_MOBILE)->KeyFramesEvery(99);
    s.LoadMultiQualityLevels();
    auto derived = s.GetGeneralLevel(SETTINGS_LEVEL_HD_HIGH_MEDIUM_MOBILE);
    EXPECT_EQ(derived->Widget_width(), 1000);
    EXPECT_EQ(derived->KeyFramesEvery(), 99);
    // The derived text now differs from the file, so the section counts as customised.
    EXPECT_TRUE(derived->IsCustomized());
    s.SetCurrentSettingsLevel(SETTINGS_LEVEL_HD_HIGH_MEDIUM_MOBILE);
    // This reports on the current level, which is now the derived one.
    EXPECT_TRUE(s.IsCurrentLevelCustomizied());
}

TEST_F(HarvolySettingsTest, VersionMismatchIsRepairedFromShippedDefaultsWithBackup)
{
    CopyShippedFiles();
    // An outdated level file with a user change, a user change in a current
    // file, a missing settings file and a missing preset.
    std::string high = ReadAll(m_folder + "level_high.xml");
    // Only the version text changes, so after the repair this file must equal the default again
    // byte for byte.
    high.replace(high.find("1.0.25"), 6, "1.0.24");
    WriteAll(m_folder + "level_high.xml", high);
    QFile::remove(m_folder + "level_game.xml");
    QFile::remove(m_folder + "v4enc_hd_spiking.cfg");
    WriteLevel("level_hd_med_mob.xml", "", "", "0.9"); // multi-quality files are not compared
    std::string normal = ReadAll(m_folder + "level_normal.xml");
    // Inserts a 7 right after the 16-character opening tag, which turns the shipped normal key
    // frames of 48 into 748, the value asserted below.
    normal.replace(normal.find("<keyFramesEvery>"), 16, "<keyFramesEvery>7");
    WriteAll(m_folder + "level_normal.xml", normal);

    HarvolySettings s(m_folder);
    s.Load();
    // Fails because of the outdated level_high and the missing files, since a missing file also
    // fails the check, as the empty-folder tests show.
    EXPECT_FALSE(s.CheckXmlVersions("1.0.25"));

    // Only missing or outdated files are replaced. An outdated file is first kept as .bak, a
    // missing file is copied without any backup, and current files keep their user edits.
    ASSERT_TRUE(s.RestoreFromDefaults(DefaultsFolder(), "1.0.25"));
    // Rereads the repaired files before the version check.
    s.ReLoad();
    EXPECT_TRUE(s.CheckXmlVersions("1.0.25"));
    for (const QString &name : HarvolySettings::RequiredFiles())
        EXPECT_TRUE(QFile::exists(m_folder + name)) << name.toStdString();
    // The old file is kept; the current ones are left alone.
    EXPECT_NE(ReadAll(m_folder + "level_high.xml.bak").find("<version>1.0.24</version>"), std::string::npos);
    EXPECT_EQ(ReadAll(m_folder + "level_high.xml"), ReadAll(DefaultsFolder() + "level_high.xml"));
    EXPECT_FALSE(QFile::exists(m_folder + "level_game.xml.bak"));
    // 748 shows that the user's edit in a current-version file survived the repair.
    EXPECT_EQ(s.GetGeneralLevel(SETTINGS_LEVEL_NORMAL)->KeyFramesEvery(), 748);
    EXPECT_EQ(ReadAll(m_folder + "level_normal.xml"), normal);

    // A second run finds nothing to do.
    QFile::remove(m_folder + "level_high.xml.bak");
    // With every version current and no .bak left, a rerun reports success and creates no backup.
    EXPECT_TRUE(s.RestoreFromDefaults(DefaultsFolder(), "1.0.25"));
    EXPECT_FALSE(QFile::exists(m_folder + "level_high.xml.bak"));

    // Without shipped defaults the repair reports failure and keeps the file.
    std::string hd = ReadAll(m_folder + "level_hd.xml");
    // 2.0 is newer than the program's version, but it is still a mismatch that the repair tries to
    // replace.
    hd.replace(hd.find("1.0.25"), 6, "2.0");
    WriteAll(m_folder + "level_hd.xml", hd);
    EXPECT_FALSE(s.RestoreFromDefaults(m_dir.path() + "/nowhere", "1.0.25"));
    // With no defaults folder to copy from, the mismatched file stays exactly as it was.
    EXPECT_EQ(ReadAll(m_folder + "level_hd.xml"), hd);
}

TEST_F(HarvolySettingsTest, CopyToCustomCopiesEveryPerLevelKey)
{
    CopyShippedFiles();
    HarvolySettings s(m_folder);
    s.Load();
    // Shipped HD has width 1920 and video bitrate 4500, as the file check and the reload below
    // show.
    s.SetCurrentSettingsLevel(SETTINGS_LEVEL_HD);
    s.GetH264Level()->Video_bitrate(5100);
    s.GetGeneralLevel()->KeyFramesEvery(90);
    EXPECT_TRUE(s.IsCurrentLevelCustomizied());
    // Copies every per-level key of the current general and h264 sections into the custom level
    // and writes level_custom.xml at once.
    s.CopyCurrentLevelToCustom();

    auto custom = s.GetGeneralLevel(SETTINGS_LEVEL_CUSTOM);
    auto customH264 = s.GetH264Level(SETTINGS_LEVEL_CUSTOM);
    EXPECT_TRUE(custom->IsCustomized());
    EXPECT_TRUE(customH264->IsCustomized());
    // The keys are compared one by one, so a key the copy skips is named in the failure trace.
    const char *generalKeys[] = {"widget_width", "widget_height", "aspect_ratio", "frames_per_second",
                                 "keyFramesEvery", "quality_or_cpu", "rtmp_video_codec", "iphone_stream",
                                 "audio_num_channels", "audio_samples_per_seconds",
                                 "audio_samples_per_seconds_default", "audio_bits_per_sample",
                                 "audio_bitrate", "audio_bitrate_mono"};
    const char *h264Keys[] = {"video_bitrate", "vbr", "high_profile", "fast_rc"};
    for (const char *key : generalKeys) {
        SCOPED_TRACE(key);
        EXPECT_EQ(custom->GetItemContent(key), s.GetGeneralLevel()->GetItemContent(key));
    }
    for (const char *key : h264Keys) {
        SCOPED_TRACE(key);
        EXPECT_EQ(customH264->GetItemContent(key), s.GetH264Level()->GetItemContent(key));
    }
    // Written at once, before any save.
    const std::string file = ReadAll(m_folder + "level_custom.xml");
    EXPECT_NE(file.find("<video_bitrate>5100</video_bitrate>"), std::string::npos);
    EXPECT_NE(file.find("<keyFramesEvery>90</keyFramesEvery>"), std::string::npos);
    EXPECT_NE(file.find("<widget_width>1920</widget_width>"), std::string::npos);

    // The preferences flow: reread the current level from disk.
    s.ReLoadCurrentLevel();
    // ReLoadCurrentLevel drops the unsaved edits: the bitrate returns to the file's 4500 and the
    // level stops being customised.
    EXPECT_EQ(s.GetH264Level()->Video_bitrate(), 4500);
    EXPECT_FALSE(s.IsCurrentLevelCustomizied());

    // From the custom level or a multi-quality level nothing is copied.
    for (SettingsLevelType from : {SETTINGS_LEVEL_CUSTOM, SETTINGS_LEVEL_HD_MEDIUM_MOBILE}) {
        SCOPED_TRACE(int(from));
        // The edit comes before the copy, so an unchanged custom file shows that nothing was
        // copied.
        s.SetCurrentSettingsLevel(from);
        s.GetH264Level()->Video_bitrate(123);
        const std::string before = ReadAll(m_folder + "level_custom.xml");
        s.CopyCurrentLevelToCustom();
        EXPECT_EQ(ReadAll(m_folder + "level_custom.xml"), before);
    }
}

TEST_F(HarvolySettingsTest, SaveWritesEveryFileAndReloadRereadsThem)
{
    HarvolySettings s(m_folder);
    s.Load();
    // Nothing exists in m_folder yet, so the save must create every file itself.
    EXPECT_FALSE(s.CheckXmlVersions("1.0.25")); // nothing on disk yet
    // GAME is type 9, which the global file reports after the reload.
    s.SetCurrentSettingsLevel(SETTINGS_LEVEL_GAME);
    s.GetH264Level()->Video_bitrate(3000);
    auto kept = s.GetH264Level(SETTINGS_LEVEL_GAME);
    s.Save();
    // Covers every kind of file: global, single level, custom and multi-quality, none of which
    // existed before the save.
    for (const char *name : {"quillon_global.xml", "level_mobile.xml", "level_game.xml", "level_custom.xml",
                             "level_high_mob.xml", "level_hd_high_med_mob.xml"})
        EXPECT_TRUE(QFile::exists(m_folder + name)) << name;
    // Changes the kept section after saving; the reload must overwrite this 1 with the saved 3000.
    kept->Video_bitrate(1);
    s.ReLoad();
    EXPECT_EQ(kept->Video_bitrate(), 3000); // a kept handle sees reloaded values
    // 9 is GAME, the level set before the save.
    EXPECT_EQ(s.GetGlobal()->Get(gkey::settings_level), 9);
}

TEST_F(HarvolySettingsTest, FirstStartRestoresEveryFileIntoANewFolder)
{
    const QString folder = m_dir.path() + "/fresh/Resources/";
    // Neither this folder nor its parent exists yet, so the restore must create both.
    HarvolySettings s(folder);
    s.Load();
    EXPECT_FALSE(s.CheckXmlVersions("1.0.25"));
    ASSERT_TRUE(s.RestoreFromDefaults(DefaultsFolder(), "1.0.25"));
    s.ReLoad();
    EXPECT_TRUE(s.CheckXmlVersions("1.0.25"));
    for (const QString &name : HarvolySettings::RequiredFiles()) {
        EXPECT_TRUE(QFile::exists(folder + name)) << name.toStdString();
        EXPECT_FALSE(QFile::exists(folder + name + ".bak")) << name.toStdString();
    }
    // Once reloaded, member lists come from the restored global file.
    EXPECT_EQ(s.GetMultiQualityProfiles(SETTINGS_LEVEL_MEDIUM_MOBILE), (Types{SETTINGS_LEVEL_MEDIUM, SETTINGS_LEVEL_MOBILE}));
}

namespace {
// The commit hook raises this by one per commit, and the test resets it before the counted save.
std::atomic<int> g_filesWritten{0};
void CountWrite()
{
    ++g_filesWritten;
}

// Widens each byte of the ASCII text to one wchar_t and passes the result through Base64Encrypt.
// This yields the stored form of a scrambled field, so the test can write such fields and later
// search files for them.
std::string Scramble(const char *text)
{
    std::wstring units;
    for (const char *p = text; *p; ++p)
        units += wchar_t(*p);
    std::string stored;
    Base64Encrypt(units, stored);
    return stored;
}
} // namespace

// The general and h264 sections of a level share one file, which used to
// be written twice per save; a failed write must leave sections customised.
TEST_F(HarvolySettingsTest, SaveWritesEachFileOnceAndReportsFailure)
{
    CopyShippedFiles();
    HarvolySettings s(m_folder);
    s.Load();
    g_filesWritten = 0;
    // The hook is cleared right after, so no later save is counted.
    XMLManager::SetBeforeCommitHook(&CountWrite);
    EXPECT_TRUE(s.Save());
    XMLManager::SetBeforeCommitHook(nullptr);
    // 12 commits means one per file (one global, seven single levels and four multi-quality
    // levels), even though each level file holds two sections.
    EXPECT_EQ(g_filesWritten.load(), 1 + 7 + 4); // global, single levels, multi-quality levels

    // A write through SetItemContent that changes the text marks the h264 section customised.
    s.GetH264Level(SETTINGS_LEVEL_HD)->SetItemContent("video_bitrate", "4321");
    {
        // FullDisk makes writes into m_folder fail on a file-size limit until it goes out of scope
        // at the closing brace.
        FullDisk disk(DiskFault::FileSizeLimit, m_folder);
        disk.Fill();
        EXPECT_FALSE(s.Save());
    }
    // A failed save keeps the customised flag, so the next save writes the section again; a
    // successful save clears it.
    EXPECT_TRUE(s.GetH264Level(SETTINGS_LEVEL_HD)->IsCustomized());
    EXPECT_TRUE(s.Save());
    EXPECT_FALSE(s.GetH264Level(SETTINGS_LEVEL_HD)->IsCustomized());
}

// Restoring defaults twice used to delete the first backup, the only copy
// of the user's original file.
TEST_F(HarvolySettingsTest, RepeatedRestoresKeepEveryOlderBackup)
{
    CopyShippedFiles();
    std::string original = ReadAll(m_folder + "level_high.xml");
    // 1.0.1 is outdated, so the first restore moves this file to .bak.
    original.replace(original.find("1.0.25"), 6, "1.0.1");
    WriteAll(m_folder + "level_high.xml", original);
    HarvolySettings s(m_folder);
    ASSERT_TRUE(s.RestoreFromDefaults(DefaultsFolder(), "1.0.25"));
    // A second outdated user file (1.0.2) is written over the restored default so that the next
    // restore has to back it up too.
    WriteLevel("level_high.xml", "<widget_width>1</widget_width>", "", "1.0.2");
    ASSERT_TRUE(s.RestoreFromDefaults(DefaultsFolder(), "1.0.25"));
    // The first backup keeps the name .bak and the newer one takes .bak.1, so the oldest original
    // is never overwritten.
    EXPECT_EQ(ReadAll(m_folder + "level_high.xml.bak"), original);
    EXPECT_NE(ReadAll(m_folder + "level_high.xml.bak.1").find("1.0.2"), std::string::npos);
}

// An upgrade used to set the old global file aside readable by everyone,
// with the password and refresh token still in it, and the token never
// reached the secret store.
TEST_F(HarvolySettingsTest, UpgradeMovesSecretsToTheStoreBeforeSettingTheFileAside)
{
    CopyShippedFiles();
    // The values are written in their scrambled form, as the global file keeps them. Searching for
    // these exact strings later finds any copy left in a file.
    const std::string token = Scramble("old-refresh-token");
    const std::string password = Scramble("old-password");
    const std::string primary = Scramble("rtmp://user:pw@ingest/live");
    WriteGlobal("<user_name>" + Scramble("someone") + "</user_name><password>" + password +
                    "</password><RefreshToken>" + token + "</RefreshToken><StaticPrimaryPoint>" + primary +
                    "</StaticPrimaryPoint>",
                "1.0.20");
    ::chmod(QFile::encodeName(m_folder + HarvolySettings::GLOBAL_XML).constData(), 0644);

    // The global file was made readable by all (0644), so the backup's narrower mode must come
    // from the backup step itself.
    HarvolySettings s(m_folder);
    s.Load();
    ASSERT_TRUE(s.RestoreFromDefaults(DefaultsFolder(), "1.0.25"));
    s.ReLoad();

    // Drops cached values so the reads below come from the file store.
    SecretStore::Instance().ForgetCache();
    QString value;
    ASSERT_TRUE(SecretStore::Instance().Read("RefreshToken", value));
    EXPECT_EQ(value, "old-refresh-token");
    ASSERT_TRUE(SecretStore::Instance().Read("StaticPrimaryPoint", value));
    EXPECT_EQ(value, "rtmp://user:pw@ingest/live");
    // The password does not end up in the store, and the file scan below shows it remains in no
    // settings file either.
    EXPECT_FALSE(SecretStore::Instance().Read("password", value));

    const QString backup = m_folder + HarvolySettings::GLOBAL_XML + ".bak";
    ASSERT_TRUE(QFile::exists(backup));
    // 0x0077 selects the group and other bits of QFile::Permissions, so 0 means only the owner has
    // access.
    EXPECT_EQ(QFile::permissions(backup) & 0x0077, 0); // nobody else reads it
    EXPECT_NE(ReadAll(backup).find("<version>1.0.20</version>"), std::string::npos);
    // Fields that are not secrets, such as the user name, remain in the backup.
    EXPECT_NE(ReadAll(backup).find(Scramble("someone")), std::string::npos);
    // No settings file holds a secret any more.
    QDirIterator files(m_folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        SCOPED_TRACE(file.toStdString());
        const std::string text = ReadAll(file);
        for (const std::string &secret : {token, password, primary})
            EXPECT_EQ(text.find(secret), std::string::npos);
    }
    EXPECT_EQ(s.GetGlobal()->RefreshToken(), "old-refresh-token");
}

// The audio test's temporary rates: every reader sees them, no save writes
// them, a value the user saves meanwhile stays, and their end drops them.
// A command-line override instead ends at the first write of its key.
TEST_F(HarvolySettingsTest, TemporaryValuesNeverReachAFileNorUndoASave)
{
    // A Transient override outlives a user's write of its key, while a Run override ends at that
    // write.
    enum Kind { Transient, Run };
    struct Case {
        const char *name;
        bool level; // the current level's general section, else the global one
        const char *key;
        const char *temporary;
        const char *userWrite; // saved meanwhile; null: none
        Kind kind;
        const char *readAfterWrite; // what readers see after that write
    } cases[] = {
        {"rate of the level", true, "frames_per_second", "15000", nullptr, Transient, nullptr},
        {"rate of the level, saved meanwhile", true, "frames_per_second", "15000", "25000", Transient, "15000"},
        {"device rate", false, "device_rate", "false", nullptr, Transient, nullptr},
        {"device rate, saved meanwhile", false, "device_rate", "false", "false", Transient, "false"},
        {"performance log, saved meanwhile", false, "source_log", "false", "true", Transient, "false"},
        {"frame limit, saved meanwhile", false, "encode_only_x_frames", "0", "300", Transient, "0"},
        {"command line, written meanwhile", false, "rtmp_preview_only", "false", "true", Run, "true"},
    };
    CopyShippedFiles();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row builds a fresh settings object on the same folder and first saves its own
        // baseline, so rows do not depend on one another.
        HarvolySettings s(m_folder);
        s.Load();
        s.SetCurrentSettingsLevel(SETTINGS_LEVEL_HIGH);
        // Saves with HIGH current, so the files match memory before the row's own writes.
        ASSERT_TRUE(s.Save());
        std::shared_ptr<SettingsBase> section = c.level ? std::shared_ptr<SettingsBase>(s.GetGeneralLevel())
                                                        : std::shared_ptr<SettingsBase>(s.GetGlobal());
        // The baseline value the user has saved: 13000 (13 fps) for the level rate, true for the
        // global flags.
        const std::string stored = c.level ? "13000" : "true";
        section->SetItemContent(c.key, stored);
        ASSERT_TRUE(s.Save());

        if (c.kind == Transient)
            section->SetTransientOverride(c.key, c.temporary);
        else
            section->SetRunOverride(c.key, c.temporary);
        // Every reader sees the override at once, while the file still holds the baseline.
        EXPECT_EQ(section->GetItemContent(c.key), c.temporary);
        EXPECT_FALSE(section->IsCustomized()); // an override changes no file
        if (c.level) {
            // 15000 in thousandths is 15 fps, so the typed getter sees the override as well.
            EXPECT_DOUBLE_EQ(s.GetGeneralLevel()->Frames_per_second(), 15.0);
        }
        // This save must not write the override; the disk check below proves it.
        ASSERT_TRUE(s.Save());

        std::string expectedStored = stored;
        if (c.userWrite) {
            section->SetItemContent(c.key, c.userWrite);
            // Only a change of text marks the section customised. rtmp_preview_only writes "true"
            // over the stored "true" and stays unmarked, while 25000 over 13000 marks it.
            EXPECT_EQ(section->IsCustomized(), stored != c.userWrite);
            // A Transient override still hides the user's write, while a Run override ends at it,
            // so readers then see the written value.
            EXPECT_EQ(section->GetItemContent(c.key), c.readAfterWrite);
            ASSERT_TRUE(s.Save());
            expectedStored = c.userWrite;
        }
        {
            // A second object reads only what is on disk, which must be the user's value or the
            // baseline, never the override.
            HarvolySettings onDisk(m_folder);
            onDisk.Load();
            auto diskSection = c.level ? std::shared_ptr<SettingsBase>(onDisk.GetGeneralLevel(SETTINGS_LEVEL_HIGH))
                                       : std::shared_ptr<SettingsBase>(onDisk.GetGlobal());
            EXPECT_EQ(diskSection->GetItemContent(c.key), expectedStored);
        }

        // A reload (the preferences' Cancel) keeps the override.
        s.ReLoad();
        // After the reload, readers see the write for the Run row, the override for Transient
        // rows, and the override alone where no write happened.
        EXPECT_EQ(section->GetItemContent(c.key), c.userWrite ? c.readAfterWrite : c.temporary);

        // Clearing ends either kind of override here, and reads fall back to the saved value.
        section->ClearRunOverride(c.key);
        EXPECT_EQ(section->GetItemContent(c.key), expectedStored);
        ASSERT_TRUE(s.Save());
        HarvolySettings after(m_folder);
        after.Load();
        auto afterSection = c.level ? std::shared_ptr<SettingsBase>(after.GetGeneralLevel(SETTINGS_LEVEL_HIGH))
                                    : std::shared_ptr<SettingsBase>(after.GetGlobal());
        // The value must still be the saved one after a later save and a fresh load.
        EXPECT_EQ(afterSection->GetItemContent(c.key), expectedStored);
    }
}

// Regression: a level file holding a sample rate of 0 made the program divide
// by zero once live, and a stored level of 999 ended every start at once
// without a word. Numbers outside what the program can use are refused at
// load: the default stands in (not marking the level customised, so the
// custom level is not forked off), one log line names the key, and numbers
// in range, missing keys and other levels are left as they are.
TEST_F(HarvolySettingsTest, HostileNumbersAreRefusedAtLoad)
{
    struct Case {
        const char *name;
        QString file;
        const char *section;
        const char *key;
        const char *stored;
        const char *read; // what the loaded store holds
        bool logged;
    } cases[] = {
        {"audio rate 0", HarvolySettings::LEVEL_NORMAL_XML, "general", "audio_samples_per_seconds", "0", "44100", true},
        {"negative audio rate", HarvolySettings::LEVEL_HD_XML, "general", "audio_samples_per_seconds", "-48000", "44100", true},
        {"audio rate not a number", HarvolySettings::LEVEL_GAME_XML, "general", "audio_samples_per_seconds", "fast", "44100", true},
        {"audio rate past 64 bits", HarvolySettings::LEVEL_CUSTOM_XML, "general", "audio_samples_per_seconds", "99999999999999999999999", "44100", true},
        {"saved rate 0", HarvolySettings::LEVEL_MEDIUM_XML, "general", "audio_samples_per_seconds_default", "0", "44100", true},
        {"nine channels", HarvolySettings::LEVEL_MOBILE_XML, "general", "audio_num_channels", "9", "2", true},
        {"no channels", HarvolySettings::LEVEL_HIGH_XML, "general", "audio_num_channels", "0", "2", true},
        {"frame rate 0", HarvolySettings::LEVEL_NORMAL_XML, "general", "frames_per_second", "0", "24000", true},
        {"negative width", HarvolySettings::LEVEL_NORMAL_XML, "general", "widget_width", "-640", "640", true},
        {"height of a billion", HarvolySettings::LEVEL_NORMAL_XML, "general", "widget_height", "1000000000", "360", true},
        {"key frames 0", HarvolySettings::LEVEL_NORMAL_XML, "general", "keyFramesEvery", "0", "48", true},
        {"audio bitrate 0", HarvolySettings::LEVEL_NORMAL_XML, "general", "audio_bitrate", "0", "96", true},
        {"mono bitrate huge", HarvolySettings::LEVEL_NORMAL_XML, "general", "audio_bitrate_mono", "100000", "64", true},
        {"bits per sample 0", HarvolySettings::LEVEL_NORMAL_XML, "general", "audio_bits_per_sample", "0", "16", true},
        {"video bitrate 0", HarvolySettings::LEVEL_NORMAL_XML, "h264", "video_bitrate", "0", "700", true},
        {"multi-quality rate 0", HarvolySettings::LEVEL_HD_MED_MOB_XML, "general", "audio_samples_per_seconds", "0", "44100", true},
        {"level 999", HarvolySettings::GLOBAL_XML, "global", "settings_level", "999", "1", true},
        {"level -1", HarvolySettings::GLOBAL_XML, "global", "settings_level", "-1", "1", true},
        {"level 11", HarvolySettings::GLOBAL_XML, "global", "settings_level", "11", "1", true},
        // In range: kept as stored, nothing logged.
        {"rate 48000", HarvolySettings::LEVEL_NORMAL_XML, "general", "audio_samples_per_seconds", "48000", "48000", false},
        {"mono", HarvolySettings::LEVEL_NORMAL_XML, "general", "audio_num_channels", "1", "1", false},
        {"29.97 pictures", HarvolySettings::LEVEL_NORMAL_XML, "general", "frames_per_second", "29970", "29970", false},
        {"level 10", HarvolySettings::GLOBAL_XML, "global", "settings_level", "10", "10", false},
        {"level 0", HarvolySettings::GLOBAL_XML, "global", "settings_level", "0", "0", false},
    };
    // Numbers the per-row folders case1, case2 and so on.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own: documents are shared per path while loaded.
        m_folder = m_dir.path() + QStringLiteral("/case%1/").arg(++n);
        QDir().mkpath(m_folder);
        // Wrapped so that a failed copy ends the test instead of running on a partial folder.
        ASSERT_NO_FATAL_FAILURE(CopyShippedFiles());
        const QString path = m_folder + c.file;
        std::string text = ReadAll(path);
        const std::string element = std::string("<") + c.key + ">" + c.stored + "</" + c.key + ">";
        const std::string open = std::string("<") + c.key + ">";
        const size_t at = text.find(open);
        if (at != std::string::npos) {
            // Replaces the whole element. For a key of length k the closing tag is k+3 characters
            // long, so its end lies at the position of "</" plus open.size() + 1; for "<a>5</a>"
            // at 0 that gives 4 + 3 + 1 = 8.
            text.replace(at, text.find("</", at) + open.size() + 1 - at, element);
        } else {
            // A file the program writes itself (a multi-quality level).
            text = "<settings><version>1.0.25</version><" + std::string(c.section) + ">" + element + "</" +
                   c.section + "></settings>";
        }
        WriteAll(path, text);

        // Captures the log output while this row loads.
        TestLogCapture log;
        HarvolySettings s(m_folder);
        s.Load();
        // Refusing a number does not count as a version mismatch.
        EXPECT_TRUE(s.CheckXmlVersions("1.0.25"));
        SettingsBase *section = nullptr;
        SettingsLevelType type = SETTINGS_LEVEL_NORMAL;
        // Finds the level that owns the edited file by comparing each level's general file path.
        // Type stays NORMAL for the global file.
        for (const LevelNameEntry &row : LEVELS_NAMES) {
            auto general = s.GetGeneralLevel(row.type);
            if (general->FilePath() == path)
                type = row.type;
        }
        if (std::string(c.section) == "global")
            section = s.GetGlobal().get();
        else if (std::string(c.section) == "h264")
            section = s.GetH264Level(type).get();
        else
            section = s.GetGeneralLevel(type).get();
        // Confirms the right section was picked before its value is checked.
        ASSERT_EQ(section->FilePath(), path);
        EXPECT_EQ(section->GetItemContent(c.key), c.read);
        // Putting the default in place of a refused number does not count as a change that marks
        // the section customised.
        if (!HarvolySettings::IsMultiQualityLevel(type)) { // derivation customises those
            EXPECT_FALSE(section->IsCustomized());
        }
        // Expects exactly one line per refused key, matched by the quoted key followed by " is",
        // and none for values in range.
        EXPECT_EQ(log.count(QStringLiteral("\"%1\" is").arg(QLatin1String(c.key))), c.logged ? 1 : 0)
            << log.messages().join('\n').toStdString();
        if (std::string(c.section) == "global") {
            // Applies the accepted level, 1 in place of 999 or the kept 10, and requires that
            // level's audio rate to be nonzero.
            s.SetCurrentSettingsLevel(SettingsLevelType(s.GetGlobal()->Get(gkey::settings_level)));
            EXPECT_NE(s.GetGeneralLevel()->Audio_samples_per_seconds(), 0);
        }
    }
}
