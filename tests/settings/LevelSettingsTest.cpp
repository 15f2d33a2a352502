/*
 * Tests the typed readers and writers of the general and h264 sections, which both live in one XML
 * file that the fixture writes before each test. Each test begins with both sections loaded from
 * that file. The cases then check how each reader converts the stored text. They also check the
 * text each writer stores and whether that write sets the customised flag. Some writers set the
 * flag only when the text changes, and some never set it.
 */
#include "settings/LevelSettings.h"

#include "SettingsTestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using settings::GeneralSettings;
using settings::H264Settings;

namespace {

class LevelSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_path = m_dir.path() + "/level_test.xml";
        // The rate is stored as 29970 and read back as 29.97, so this file keeps frames per second
        // in thousandths; widget_height, fast RC and the mono bitrate key are left out on purpose.
        WriteAll(m_path, "<settings><version>1.0.25</version><general>"
                         "<widget_width>320</widget_width><frames_per_second>29970</frames_per_second>"
                         "<audio_num_channels>1</audio_num_channels><audio_bitrate>128</audio_bitrate>"
                         "<keyFramesEvery>60</keyFramesEvery><rtmp_video_codec>h264</rtmp_video_codec>"
                         "</general><h264><vbr>yes</vbr><high_profile>True</high_profile>"
                         "<video_bitrate>900</video_bitrate></h264></settings>");
        // Init binds the path and the section name and must come before Load; both sections read
        // the same file.
        m_general.Init(m_path, "general");
        m_general.Load();
        m_h264.Init(m_path, "h264");
        m_h264.Load();
    }

    QTemporaryDir m_dir;
    QString m_path;
    GeneralSettings m_general;
    H264Settings m_h264;
};

} // namespace

TEST_F(LevelSettingsTest, ReadersConvertStoredTexts)
{
    EXPECT_DOUBLE_EQ(m_general.Frames_per_second(), 29.97);
    EXPECT_EQ(m_general.Widget_width(), 320);
    // A key that is absent from the file reads as 0 here.
    EXPECT_EQ(m_general.Widget_height(), 0);
    EXPECT_EQ(m_general.Audio_bitrate(), 0); // mono, and the mono key is missing
    EXPECT_EQ(m_general.RtmpVideoCodec(), 0); // present but not a number: nothing written
    EXPECT_EQ(m_general.GetItemContent("rtmp_video_codec"), "h264");
    EXPECT_TRUE(m_h264.VBR());
    // The stored text is "True" with a capital letter, and it still reads as true.
    EXPECT_TRUE(m_h264.HighProfile());
    EXPECT_FALSE(m_h264.FastRC());
    EXPECT_EQ(m_h264.Video_bitrate(), 900);
    // None of the reads above may set the customised flag, even those of missing keys.
    EXPECT_FALSE(m_general.IsCustomized());
    EXPECT_FALSE(m_h264.IsCustomized());

    // With two channels the reader returns the stored 128, while with one channel it returned 0.
    m_general.Audio_num_channels(2);
    EXPECT_EQ(m_general.Audio_bitrate(), 128);
}

TEST_F(LevelSettingsTest, MissingCodecIsWrittenBackAsOne)
{
    // The text is emptied without setting the flag, and Save then writes the empty element to the
    // file.
    m_general.SetItemContentNoCustomize("rtmp_video_codec", "");
    m_general.Save();
    m_general.ReLoad(); // the empty element now counts as missing
    // Unlike the non-numeric "h264" read earlier, an empty element makes the reader write "1" and
    // set the flag.
    EXPECT_EQ(m_general.RtmpVideoCodec(), 1);
    EXPECT_EQ(m_general.GetItemContent("rtmp_video_codec"), "1");
    EXPECT_TRUE(m_general.IsCustomized());
}

TEST_F(LevelSettingsTest, SizeRateAndChannelWritesDoNotCustomise)
{
    // Each case names a writer, the key it stores to, the text it must leave there and whether the
    // write sets the customised flag.
    struct Case {
        const char *name;
        void (*write)(GeneralSettings &, H264Settings &);
        const char *key;
        const char *stored;
        bool customises;
    } cases[] = {
        {"width", [](GeneralSettings &g, H264Settings &) { g.Widget_width(640); }, "widget_width", "640", false},
        {"height", [](GeneralSettings &g, H264Settings &) { g.Widget_height(360); }, "widget_height", "360", false},
        {"channels", [](GeneralSettings &g, H264Settings &) { g.Audio_num_channels(2); }, "audio_num_channels", "2", false},
        {"rate truncated", [](GeneralSettings &g, H264Settings &) { g.Frames_per_second(29.9996); }, "frames_per_second", "29999", false},
        {"rate 25", [](GeneralSettings &g, H264Settings &) { g.Frames_per_second(25.0); }, "frames_per_second", "25000", false},
        {"same key frames", [](GeneralSettings &g, H264Settings &) { g.KeyFramesEvery(60); }, "keyFramesEvery", "60", false},
        {"new key frames", [](GeneralSettings &g, H264Settings &) { g.KeyFramesEvery(50); }, "keyFramesEvery", "50", true},
        {"iphone stream", [](GeneralSettings &g, H264Settings &) { g.iPhoneStream(true); }, "iphone_stream", "true", true},
    };
    // Load before each case brings back the fixture's texts and clears the flag, so no case sees
    // an earlier case's write.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_general.Load();
        c.write(m_general, m_h264);
        // The rate is multiplied by 1000 and truncated: 29.9996 gives 29999.6, which is stored as
        // 29999, and 25.0 gives 25000.
        EXPECT_EQ(m_general.GetItemContent(c.key), c.stored);
        // Size, rate and channel writes never set the flag. Key frames set it only when the value
        // differs: 60 equals the stored value and 50 does not.
        EXPECT_EQ(m_general.IsCustomized(), c.customises);
    }

    struct H264Case {
        const char *name;
        void (*write)(H264Settings &);
        const char *key;
        const char *stored;
        bool customises;
    } h264Cases[] = {
        {"same bitrate", [](H264Settings &h) { h.Video_bitrate(900); }, "video_bitrate", "900", false},
        {"new bitrate", [](H264Settings &h) { h.Video_bitrate(1200); }, "video_bitrate", "1200", true},
        {"vbr", [](H264Settings &h) { h.VBR(false); }, "vbr", "false", true},
        {"high profile", [](H264Settings &h) { h.HighProfile(true); }, "high_profile", "true", true},
    };
    for (const H264Case &c : h264Cases) {
        SCOPED_TRACE(c.name);
        // ReLoad re-reads the file, so each case starts from the fixture's texts again.
        m_h264.ReLoad();
        c.write(m_h264);
        EXPECT_EQ(m_h264.GetItemContent(c.key), c.stored);
        // Writing high profile true sets the flag because the stored text "True" differs from the
        // new text "true".
        EXPECT_EQ(m_h264.IsCustomized(), c.customises);
    }
}
