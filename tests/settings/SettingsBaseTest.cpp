/*
 * Tests SettingsBase, which keeps one named section of an XML file. Init binds the file and
 * section, Load reads them, items are read and written by key as text or typed values, and Save
 * writes them back. A customised flag marks unsaved change: changed texts and typed reads that
 * store a default set it, while Save and Load clear it. Further cases cover two sections sharing
 * one file, the version element and copying one section onto another. They also cover nested keyed
 * lookups, value lists, concurrent readers and a save that fails on a full disk.
 */
#include "settings/SettingsBase.h"

#include "SettingsTestUtil.h"
#include "support/FullDisk.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using settings::SettingsBase;

namespace {

class SettingsBaseTest : public ::testing::Test
{
protected:
    // The path lies inside the test's own temporary folder, so each test starts with no files.
    QString Path(const char *name) const { return m_dir.path() + "/" + name; }

    // Returns a section that is already initialised and loaded, the order every test relies on.
    // Several tests name files that do not exist yet, and those start as empty sections.
    std::shared_ptr<SettingsBase> Section(const char *file, const char *name)
    {
        auto s = std::make_shared<SettingsBase>();
        s->Init(Path(file), name);
        s->Load();
        return s;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(SettingsBaseTest, TypedReadWritesItsDefaultOnceAndMarksCustomised)
{
    auto s = Section("global.xml", "global");
    EXPECT_FALSE(s->IsCustomized());
    // The key is missing, so the typed read returns the default, stores it as the text "20000" and
    // sets the flag.
    EXPECT_EQ(s->GetItemValue<int>("tcp_time_out", 20000), 20000);
    EXPECT_EQ(s->GetItemContent("tcp_time_out"), "20000");
    EXPECT_TRUE(s->IsCustomized());
    s->Save();
    EXPECT_FALSE(s->IsCustomized());
    // The text is now stored, so the default 1 is ignored and the flag stays clear.
    EXPECT_EQ(s->GetItemValue<int>("tcp_time_out", 1), 20000);
    EXPECT_FALSE(s->IsCustomized());
    EXPECT_NE(ReadAll(Path("global.xml")).find("<tcp_time_out>20000</tcp_time_out>"), std::string::npos);

    struct Case {
        const char *name;
        const char *key;
        const char *expectedText;
    } written[] = {{"double", "color_general_factor", "1"},
                   {"bool", "remember_user", "true"},
                   {"unsigned", "AudioVolCam", "1000"}};
    // The defaults are stored as texts: the double 1.0 becomes "1", the bool becomes "true" and
    // the unsigned value becomes "1000".
    EXPECT_DOUBLE_EQ(s->GetItemValue<double>("color_general_factor", 1.0), 1.0);
    EXPECT_TRUE(s->GetItemValue<bool>("remember_user", true));
    EXPECT_EQ(s->GetItemValue<unsigned int>("AudioVolCam", 1000u), 1000u);
    for (const Case &c : written) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s->GetItemContent(c.key), c.expectedText);
    }
}

TEST_F(SettingsBaseTest, PresentTextsConvertWithZeroFallback)
{
    WriteAll(Path("g.xml"),
             "<settings><global><n>abc</n><y>yes</y><m>maybe</m><e></e><f>2.5</f></global></settings>");
    auto s = Section("g.xml", "global");
    // A present text that is not a number reads as 0, not the default 5, and its text is left as
    // it is.
    EXPECT_EQ(s->GetItemValue<int>("n", 5), 0);
    EXPECT_EQ(s->GetItemContent("n"), "abc");
    EXPECT_TRUE(s->GetItemValue<bool>("y", false));
    // Only a recognised true text such as "yes" reads as true; "maybe" reads as false even though
    // the default is true.
    EXPECT_FALSE(s->GetItemValue<bool>("m", true));
    EXPECT_DOUBLE_EQ(s->GetItemValue<double>("f", 1.0), 2.5);
    EXPECT_FALSE(s->IsCustomized());
    // An element without text counts as missing.
    EXPECT_TRUE(s->GetItemValue<bool>("e", true));
    // The empty element is treated like a missing key, so the default is written into it.
    EXPECT_EQ(s->GetItemContent("e"), "true");
    EXPECT_TRUE(s->IsCustomized());
}

TEST_F(SettingsBaseTest, CustomisedFlagFollowsChangedTexts)
{
    auto s = Section("c.xml", "general");
    s->SetItemContent("a", "1");
    EXPECT_TRUE(s->IsCustomized());
    s->Save();
    // Setting a text equal to the saved one leaves the flag clear.
    s->SetItemContent("a", "1");
    EXPECT_FALSE(s->IsCustomized());
    s->SetItemContentNoCustomize("a", "2");
    EXPECT_FALSE(s->IsCustomized());
    // SetItemValue sets the flag, because the new text "3" differs from "2".
    s->SetItemValue("a", settings::XmlValue(3));
    EXPECT_TRUE(s->IsCustomized());
    s->Load();
    EXPECT_FALSE(s->IsCustomized());
    s->SetCustomized();
    EXPECT_TRUE(s->IsCustomized());
}

TEST_F(SettingsBaseTest, CreatingReadThenTypedReadDoesNotWrite)
{
    auto s = Section("k.xml", "global");
    // The read creates the key with empty text. The two-argument form then finds the key, returns
    // true and overwrites "x" with an empty string.
    EXPECT_EQ(s->GetItemContent("k"), "");
    std::string out = "x";
    EXPECT_TRUE(s->GetItemContent(out, "k"));
    EXPECT_EQ(out, "");
    // After the creating read, the typed read gives 0 rather than the default 5 and writes
    // nothing.
    EXPECT_EQ(s->GetItemValue<int>("k", 5), 0);
    EXPECT_EQ(s->GetItemContent("k"), "");
    EXPECT_FALSE(s->IsCustomized());
    // The value returned without a default holds empty text, so ToInt falls back to its argument
    // 9.
    EXPECT_EQ(s->GetItemValue("k").ToInt(9), 9);
}

TEST_F(SettingsBaseTest, ReloadOfOneSectionDiscardsUnsavedChangesOfTheOther)
{
    auto general = Section("level.xml", "general");
    // Both sections are loaded from the same file.
    auto h264 = Section("level.xml", "h264");
    general->SetItemContent("widget_width", "640");
    general->Save();
    h264->SetItemContent("video_bitrate", "900");
    general->SetItemContent("widget_width", "320");
    // ReLoad re-reads the shared file. It drops general's unsaved 320 and also h264's unsaved
    // video_bitrate, which is then reported as missing.
    general->ReLoad();
    EXPECT_EQ(general->GetItemContent("widget_width"), "640");
    std::string out;
    EXPECT_FALSE(h264->GetItemContent(out, "video_bitrate"));
}

TEST_F(SettingsBaseTest, VersionIsReadAtLoadAndCreatedWhenMissing)
{
    WriteAll(Path("v.xml"), "<settings><version>1.0.25</version><general/></settings>");
    auto s = Section("v.xml", "general");
    // The version element is read when the file loads.
    EXPECT_EQ(s->GetXmlVersion(), "1.0.25");

    auto t = Section("nov.xml", "general");
    // With no file, both version getters are empty, and Save then writes an empty version element
    // indented by a tab.
    EXPECT_EQ(t->GetVersion(), "");
    EXPECT_EQ(t->GetXmlVersion(), "");
    t->Save();
    EXPECT_NE(ReadAll(Path("nov.xml")).find("\t<version></version>\n"), std::string::npos);
}

TEST_F(SettingsBaseTest, CopyWritesTheDestinationAtOnceAndMarksItCustomised)
{
    auto from = Section("level_normal.xml", "general");
    from->SetItemContent("widget_width", "640");
    from->SetItemContent("keyFramesEvery", "60");
    auto to = Section("level_custom.xml", "general");
    to->SetItemContent("widget_width", "1");
    to->Save();
    // Copy takes the source's texts from memory, including unsaved ones, replaces the
    // destination's "1" and writes the destination file at once.
    to->Copy(*from);
    EXPECT_TRUE(to->IsCustomized());
    EXPECT_EQ(to->GetItemContent("keyFramesEvery"), "60");
    const std::string written = ReadAll(Path("level_custom.xml"));
    EXPECT_NE(written.find("<widget_width>640</widget_width>"), std::string::npos);
    EXPECT_NE(written.find("<keyFramesEvery>60</keyFramesEvery>"), std::string::npos);
    // A section copied onto itself keeps its content.
    to->Copy(*to);
    EXPECT_EQ(to->GetItemContent("keyFramesEvery"), "60");
}

TEST_F(SettingsBaseTest, NestedKeyedListsAndValueLists)
{
    WriteAll(Path("n.xml"),
             "<settings><global><devices>"
             "<dev><id>a</id><modes><mode><name>m1</name><w>640</w></mode><mode><name>m'2</name><w>1280</w></mode></modes></dev>"
             "<dev><id>b</id><modes><mode><name>m1</name><w>320</w></mode></modes></dev>"
             "</devices></global></settings>");
    auto s = Section("n.xml", "global");
    // The walk picks the dev whose id is "a", then the mode in its modes whose name is "m'2", and
    // returns that mode's w. The apostrophe checks that matching handles such values.
    EXPECT_EQ(s->GetValue2("devices", "dev", "id", "a", "modes", "mode", "name", "m'2", "w"), "1280");
    EXPECT_EQ(s->GetValue2("devices", "dev", "id", "b", "modes", "mode", "name", "m1", "w"), "320");
    // A key value that no element matches gives empty text.
    EXPECT_EQ(s->GetValue2("devices", "dev", "id", "c", "modes", "mode", "name", "m1", "w"), "");
    // Without the last key, the call returns the list of matching nodes: two for "a" and none for
    // "z".
    EXPECT_EQ(s->GetValue2("devices", "dev", "id", "a", "modes", "mode")->size(), 2u);
    EXPECT_TRUE(s->GetValue2("devices", "dev", "id", "z", "modes", "mode")->empty());
    auto node = s->GetValueNode("devices", "dev", "id", "b");
    ASSERT_TRUE(*node);
    // The parent of the dev node's modes child is the dev node itself, so that node becomes the
    // starting point for the lookup.
    EXPECT_STREQ(s->GetValueNode(node->child("modes").parent(), "modes", "mode", "name", "m1")->child_value("w"), "320");
    EXPECT_EQ(s->GetValue("devices", "dev", "id", "a", "missing"), "");

    // Writing a value list leaves the flag clear.
    s->SetValuesList("camera_crash_id", "id", {"x", "y"});
    EXPECT_EQ(s->GetValuesList("camera_crash_id", "id"), (std::vector<std::string>{"x", "y"}));
    EXPECT_FALSE(s->IsCustomized());
}

// Node threads read settings while the main thread writes and saves.
TEST_F(SettingsBaseTest, ConcurrentReadsAndWritesStayConsistent)
{
    auto s = Section("threads.xml", "global");
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&, t] {
            // Each reader reads counter and its own key with a default, so those reads can store
            // texts while the main thread writes.
            while (!stop) {
                const int v = s->GetItemValue<int>("counter", 0);
                // Counter is written only with values from 0 to 299, and a missing counter reads
                // as its default 0.
                EXPECT_GE(v, 0);
                s->GetItemValue<int>("reader" + std::to_string(t), t);
                ++reads;
            }
        });
    for (int i = 0; i < 300; ++i) {
        s->SetItemValue("counter", settings::XmlValue(i));
        s->SetItemContent("k" + std::to_string(i % 17), "v");
        // With i % 50 the file is saved six times, at 0, 50, …, 250, while the readers keep
        // running.
        if (i % 50 == 0)
            s->Save();
    }
    stop = true;
    for (std::thread &t : readers)
        t.join();
    // The last value written, 299, must survive all the concurrent reads.
    EXPECT_EQ(s->GetItemValue<int>("counter", 0), 299);
}

// A failed save used to clear the customised flag as if the changes were
// on disk.
TEST_F(SettingsBaseTest, FailedSaveReportsFailureAndStaysCustomised)
{
    // Between Fill and Clear the helper makes the save below fail.
    FullDisk disk(DiskFault::FileSizeLimit, Path("disk"));
    auto s = std::make_shared<SettingsBase>();
    s->Init(Path("disk/level.xml"), "general");
    s->Load();
    s->SetItemContent("widget_width", "640");
    ASSERT_TRUE(s->IsCustomized());
    disk.Fill();
    EXPECT_FALSE(s->Save());
    disk.Clear();
    // The failed save must leave the flag set, so the retry after Clear writes the changes and
    // only then clears the flag.
    EXPECT_TRUE(s->IsCustomized());
    EXPECT_TRUE(s->Save());
    EXPECT_FALSE(s->IsCustomized());
}
