/*
 * Exercises the settings XML manager through the one static instance on SettingsBase, with every
 * file inside the fixture's temporary directory. Load returns a document handle for a path and
 * section; all sections of one path share a single document, so one Save writes them together, and
 * Load with true rereads the file and drops unsaved edits. The tests pin the exact bytes written
 * against a fixture, keyed and plain value lists, copying a section between files, and what
 * happens on disk when input is damaged or too deep, or when a save crashes or runs out of space.
 */
#include "settings/XMLManager.h"
#include "settings/SettingsBase.h"

#include "SettingsTestUtil.h"
#include "support/FullDisk.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using settings::XMLManager;
using settings::XmlDocument;

namespace {

class XMLManagerTest : public ::testing::Test
{
protected:
    // Joins a name under the QTemporaryDir, which removes its folder when the fixture is
    // destroyed, so each test starts from an empty directory.
    QString Path(const char *name) const { return m_dir.path() + "/" + name; }
    // All tests share the static manager held by SettingsBase rather than owning one.
    XMLManager &M() { return settings::SettingsBase::m_xmlmanager; }

    QTemporaryDir m_dir;
};

// Prints a subtree with tab indentation and explicit end tags, so two sections with the same
// elements, attributes, order and comments give equal strings.
std::string Print(pugi::xml_node node)
{
    std::ostringstream out;
    node.print(out, "\t", pugi::format_indent | pugi::format_no_empty_element_tags);
    return out.str();
}

} // namespace

TEST_F(XMLManagerTest, SaveWritesDeclarationTabsAndNoSelfClosingTags)
{
    const QString path = Path("format.xml");
    // The path does not exist yet, so the document starts as the root with an empty global
    // section.
    XmlDocument doc = M().Load(path, "global", false);
    // The value mixes non-ASCII bytes with all five XML-special characters, so the fixture fixes
    // how each is written.
    M().SetValue(doc, "global", "name", "Zo\xc3\xab & <co> \"q\" 'a'");
    // This read of a missing key adds an empty element, which is why the fixture holds one.
    EXPECT_EQ(M().GetValue(doc, "global", "empty"), "");
    M().SetValueInList(doc, "global", "cam_settings", "cam", "id", "dev'1", "config", "Cam:Name=A%20B");
    // The empty second entry checks how an item with no text is written.
    M().SetTagValuesList(doc, "global", "camera_crash_id", "id", {"a", ""});
    // An element added straight through pugixml is saved like the manager's own edits.
    doc->child("settings").append_child("version").append_child(pugi::node_pcdata).set_value("1.0.25");
    ASSERT_TRUE(M().Save(path));

    const std::string expected = ReadAll(SourcePath("tests/settings/fixtures/saved_format.xml"));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ReadAll(path), expected);

    // Reading the file back and saving again gives the same bytes.
    M().Load(path, "global", true);
    ASSERT_TRUE(M().Save(path));
    EXPECT_EQ(ReadAll(path), expected);
}

TEST_F(XMLManagerTest, MissingFileLoadsAsRootWithSection)
{
    const QString path = Path("missing.xml");
    XmlDocument doc = M().Load(path, "general", false);
    std::string out = "untouched";
    // The overload that fills out returns false for a missing key, leaves out as it was, and adds
    // no element, as the saved text below shows.
    EXPECT_FALSE(M().GetValue(out, doc, "general", "anything"));
    EXPECT_EQ(out, "untouched");
    ASSERT_TRUE(M().Save(path));
    // The expected text fixes the layout: declaration line, tab indent, a newline after each line,
    // and an explicit end tag for the empty section.
    EXPECT_EQ(ReadAll(path), "<?xml version=\"1.0\"?>\n<settings>\n\t<general></general>\n</settings>\n");
}

TEST_F(XMLManagerTest, SectionsOfOneFileShareOneDocumentAndReloadRereadsIt)
{
    const QString path = Path("level.xml");
    XmlDocument general = M().Load(path, "general", false);
    XmlDocument h264 = M().Load(path, "h264", false);
    // The handles compare equal because a path maps to one document whatever the section.
    EXPECT_EQ(general, h264);
    M().SetValue(general, "general", "widget_width", "640");
    M().Save(path); // saved through the name the other section uses too
    EXPECT_NE(ReadAll(path).find("<widget_width>640</widget_width>"), std::string::npos);
    EXPECT_NE(ReadAll(path).find("<h264></h264>"), std::string::npos);

    M().SetValue(h264, "h264", "video_bitrate", "900");
    M().Load(path, "general", true); // unsaved changes of either section are gone
    std::string out;
    // video_bitrate was never saved, so the reload removed it, while widget_width survives from
    // the earlier save; both old handles see the reread content.
    EXPECT_FALSE(M().GetValue(out, h264, "h264", "video_bitrate"));
    EXPECT_TRUE(M().GetValue(out, general, "general", "widget_width"));
    EXPECT_EQ(out, "640");
}

TEST_F(XMLManagerTest, KeyedListsCreateItemsAndLookUpAnyKeySafely)
{
    const QString path = Path("list.xml");
    XmlDocument doc = M().Load(path, "global", false);
    // The first two calls use the same id, so the second adds sdi_audio_left to the existing cam;
    // dev2 then makes the second item.
    M().SetValueInList(doc, "global", "cam_settings", "cam", "id", "dev1", "config", "c1");
    M().SetValueInList(doc, "global", "cam_settings", "cam", "id", "dev1", "sdi_audio_left", "3");
    M().SetValueInList(doc, "global", "cam_settings", "cam", "id", "dev2", "config", "c2");

    pugi::xml_node list = doc->first_element_by_path("/settings/global/cam_settings");
    ASSERT_TRUE(list);
    EXPECT_EQ(std::distance(list.children("cam").begin(), list.children("cam").end()), 2);
    pugi::xml_node dev1 = M().FindValueFromList(doc, "global", "cam_settings", "cam", "id", "dev1");
    EXPECT_STREQ(dev1.child_value("config"), "c1");
    EXPECT_STREQ(dev1.child_value("sdi_audio_left"), "3");
    // The key element is the item's first child, ahead of any value set on it.
    EXPECT_STREQ(dev1.first_child().name(), "id");

    // Device identifiers come from outside; none of them can change the
    // query or match another device's item.
    const char *awkward[] = {"it's", "a\"b'c", "x' or '1'='1", "]", "$key", "usb://0x46d:0x825"};
    // Each key must be absent first and then found with exactly its own config, so a key that
    // matched another item would fail one of the two checks.
    for (const char *key : awkward) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(M().FindValueFromList(doc, "global", "cam_settings", "cam", "id", key));
        M().SetValueInList(doc, "global", "cam_settings", "cam", "id", key, "config", std::string("cfg ") + key);
        pugi::xml_node found = M().FindValueFromList(doc, "global", "cam_settings", "cam", "id", key);
        ASSERT_TRUE(found);
        EXPECT_EQ(std::string(found.child_value("config")), std::string("cfg ") + key);
    }
    // dev2 still reads c2 after the extra items, and an unknown id or a missing list gives a null
    // node.
    EXPECT_STREQ(M().FindValueFromList(doc, "global", "cam_settings", "cam", "id", "dev2").child_value("config"), "c2");
    EXPECT_FALSE(M().FindValueFromList(doc, "global", "cam_settings", "cam", "id", "dev3"));
    EXPECT_FALSE(M().FindValueFromList(doc, "global", "nolist", "cam", "id", "dev1"));
}

TEST_F(XMLManagerTest, ValueListsAreReplacedWholeAtTheEndOfTheSection)
{
    const QString path = Path("values.xml");
    XmlDocument doc = M().Load(path, "global", false);
    EXPECT_TRUE(M().GetTagValuesList(doc, "global", "medium_mobile", "quality").empty());
    M().SetTagValuesList(doc, "global", "medium_mobile", "quality", {"Medium Quality", "Mobile Quality"});
    // This key is added after the list, so the next replacement shows where a list goes.
    M().SetValue(doc, "global", "after", "1");
    EXPECT_EQ(M().GetTagValuesList(doc, "global", "medium_mobile", "quality"),
              (std::vector<std::string>{"Medium Quality", "Mobile Quality"}));

    // Replacing the list removes the old element and appends a new one after "after"; with no
    // values it stays as one empty element.
    M().SetTagValuesList(doc, "global", "medium_mobile", "quality", {});
    pugi::xml_node section = doc->first_element_by_path("/settings/global");
    EXPECT_STREQ(section.last_child().name(), "medium_mobile");
    EXPECT_FALSE(section.last_child().first_child());
    EXPECT_EQ(std::distance(section.children("medium_mobile").begin(), section.children("medium_mobile").end()), 1);
    EXPECT_TRUE(M().GetTagValuesList(doc, "global", "medium_mobile", "quality").empty());
}

TEST_F(XMLManagerTest, CreatingReadLeavesAnEmptyKeyInTheSavedFile)
{
    const QString path = Path("create.xml");
    XmlDocument doc = M().Load(path, "global", false);
    // The string-returning overload creates the missing key with empty text, so the overload that
    // fills out then finds it and returns true.
    EXPECT_EQ(M().GetValue(doc, "global", "tcp_time_out"), "");
    std::string out = "x";
    EXPECT_TRUE(M().GetValue(out, doc, "global", "tcp_time_out"));
    EXPECT_EQ(out, "");
    M().Save(path);
    // The created key is written at section depth, two tabs in, with an explicit end tag.
    EXPECT_NE(ReadAll(path).find("\t\t<tcp_time_out></tcp_time_out>\n"), std::string::npos);
}

TEST_F(XMLManagerTest, ElementPathsSkipRepeatedSeparators)
{
    const QString path = Path("paths.xml");
    // One line with no declaration still loads.
    WriteAll(path, "<settings><version>7</version><global><a>1</a></global></settings>");
    XmlDocument doc = M().Load(path, "global", false);
    // The doubled slash is skipped, so the path still reaches version directly under settings.
    EXPECT_STREQ(doc->first_element_by_path("/settings//version").child_value(), "7");
    std::string out;
    EXPECT_TRUE(M().GetValue(out, doc, "global", "a"));
    EXPECT_EQ(out, "1");
}

TEST_F(XMLManagerTest, CopyReplacesTheSectionWithAnIdenticalSubtreeAndWritesAtOnce)
{
    const QString source = Path("source.xml");
    const QString destination = Path("destination.xml");
    WriteAll(source,
             "<settings><general>"
             "<widget_width>640</widget_width>"
             "<group kind=\"a\" n=\"1\"><x>1</x><y z=\"2\">2</y></group>"
             "<group kind=\"b\"><x>3</x><!-- note --></group>"
             "</general></settings>");
    WriteAll(destination,
             "<settings><general><widget_width>320</widget_width><old>1</old></general>"
             "<h264><video_bitrate>500</video_bitrate></h264></settings>");
    // Destination comes first and source second; Copy writes the destination file itself without a
    // separate Save.
    M().Copy(destination, "general", source, "general");

    const std::string written = ReadAll(destination);
    // The destination section's old keys are gone while its other section is kept.
    EXPECT_EQ(written.find("<old>"), std::string::npos);
    EXPECT_NE(written.find("<video_bitrate>500</video_bitrate>"), std::string::npos);
    XmlDocument src = M().Load(source, "general", false);
    XmlDocument dst = M().Load(destination, "general", false);
    EXPECT_EQ(Print(dst->first_element_by_path("/settings/general")),
              Print(src->first_element_by_path("/settings/general")));
    // The copied section is now the root's last element.
    EXPECT_STREQ(dst->child("settings").last_child().name(), "general");
}

TEST_F(XMLManagerTest, UnparsableFileIsKeptAsideBeforeBeingReplaced)
{
    const QString path = Path("broken.xml");
    const std::string broken = "<settings><global><password>abc</global>";
    WriteAll(path, broken);
    // An unparsable file is copied byte for byte to path + ".bak", and the document starts with an
    // empty section, so nothing from the damaged text is readable.
    XmlDocument doc = M().Load(path, "global", false);
    EXPECT_EQ(ReadAll(path + ".bak"), broken);
    std::string out;
    EXPECT_FALSE(M().GetValue(out, doc, "global", "password"));
    // Saving replaces the damaged file but leaves the backup untouched.
    ASSERT_TRUE(M().Save(path));
    EXPECT_EQ(ReadAll(path + ".bak"), broken);
    EXPECT_EQ(ReadAll(path), "<?xml version=\"1.0\"?>\n<settings>\n\t<global></global>\n</settings>\n");

    // An empty file is a fresh start, not a damaged one.
    const QString empty = Path("empty.xml");
    // Whitespace-only content counts as empty and loads without a backup.
    WriteAll(empty, " \n");
    M().Load(empty, "global", false);
    EXPECT_FALSE(QFile::exists(empty + ".bak"));
}

namespace {
// Used as the before-commit hook in the forked child, it ends the process with code 42, which
// proves Save got as far as the commit; _exit runs no exit handlers and flushes no streams.
void ExitBeforeRename()
{
    _exit(42);
}
} // namespace

// A crash between writing the new content and replacing the file used to
// leave a truncated settings file; the old file must stay whole.
TEST_F(XMLManagerTest, CrashDuringSaveLeavesTheOldFileIntact)
{
    const QString path = Path("crash.xml");
    XmlDocument doc = M().Load(path, "global", false);
    M().SetValue(doc, "global", "keep", "old");
    ASSERT_TRUE(M().Save(path));
    const std::string before = ReadAll(path);

    // 2000 keys of 100 bytes make about 200 KB of pending content, far more than the saved file,
    // so any partial write would change its bytes.
    for (int i = 0; i < 2000; ++i)
        M().SetValue(doc, "global", "k" + std::to_string(i), std::string(100, 'n'));
    // Save runs in a forked child so the hook's exit ends only the child; the parent keeps its own
    // document and saves it afterwards.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        XMLManager::SetBeforeCommitHook(&ExitBeforeRename);
        M().Save(path);
        _exit(0); // the hook did not run
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);
    // The file must match the last successful save byte for byte.
    EXPECT_EQ(ReadAll(path), before);

    // The hook was installed only in the child, so the parent's save commits and contains the last
    // key.
    ASSERT_TRUE(M().Save(path));
    EXPECT_NE(ReadAll(path).find("<k1999>"), std::string::npos);
}

TEST_F(XMLManagerTest, FailedSaveIsReportedAndLeavesTheFile)
{
    // The parent directories do not exist, so the save cannot create the file and returns false.
    const QString path = Path("nodir/sub/file.xml");
    M().Load(path, "global", false);
    EXPECT_FALSE(M().Save(path));
    // A path that was never loaded has no document: Save returns true and creates no file.
    EXPECT_TRUE(M().Save(Path("never-loaded.xml")));
    EXPECT_FALSE(QFile::exists(Path("never-loaded.xml")));
}

namespace {
// Returns only the permission bits, or 0 when lstat fails; lstat does not follow a symbolic link
// at the path.
mode_t ModeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}
} // namespace

// A save on a full disk used to rename an empty temporary file over the
// settings file and report success.
TEST_F(XMLManagerTest, SaveOnAFullDiskKeepsTheFileAndReportsFailure)
{
    ForEachFullDisk(m_dir.path(), [&](FullDisk &disk) {
        const QString path = disk.Folder() + "/quillon_global.xml";
        XmlDocument doc = M().Load(path, "global", false);
        M().SetValue(doc, "global", "user", "kept");
        ASSERT_TRUE(M().Save(path));
        const std::string before = ReadAll(path);

        // 200 keys of 100 bytes give this save about 20 KB more to write than the first one.
        for (int i = 0; i < 200; ++i)
            M().SetValue(doc, "global", "k" + std::to_string(i), std::string(100, 'n'));
        disk.Fill();
        EXPECT_FALSE(M().Save(path));
        disk.Clear();
        EXPECT_EQ(ReadAll(path), before);
        // Only the settings file remains after the failed save, so no temporary file was left
        // behind.
        EXPECT_EQ(disk.Entries(), QStringList{"quillon_global.xml"}); // no temporary file left

        ASSERT_TRUE(M().Save(path));
        EXPECT_NE(ReadAll(path).find("<k199>"), std::string::npos);
    });
}

// A document nested 100 000 deep was saved at exit as a file of gigabytes.
TEST_F(XMLManagerTest, DeeplyNestedFilesAreRefusedAndKeptAside)
{
    struct Case {
        const char *name;
        size_t depth; // elements below <global>; the text inside adds one more level
        bool refused;
    };
    // The cases imply depth + 3 levels in all: kMaxDepth - 3 nested elements is accepted, and one
    // more is refused.
    const Case cases[] = {
        {"a settings file's own depth", 6, false},
        {"at the bound", XMLManager::kMaxDepth - 3, false},
        {"just past the bound", XMLManager::kMaxDepth - 2, true},
        {"100 000 levels", 100000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path("deep.xml");
        // Every case uses the same names, so a leftover backup would spoil the .bak check.
        QFile::remove(path);
        QFile::remove(path + ".bak");
        std::string text = "<settings><global>";
        for (size_t i = 0; i < c.depth; ++i)
            text += "<a>";
        text += "x";
        for (size_t i = 0; i < c.depth; ++i)
            text += "</a>";
        text += "</global></settings>";
        WriteAll(path, text);

        XmlDocument doc = M().Load(path, "global", true);
        // Whatever the input, the loaded document is no deeper than kMaxDepth; Depth is given that
        // bound as its limit.
        EXPECT_LE(XMLManager::Depth(*doc, XMLManager::kMaxDepth), XMLManager::kMaxDepth);
        EXPECT_EQ(QFile::exists(path + ".bak"), c.refused);
        if (!c.refused)
            continue;
        EXPECT_EQ(ReadAll(path + ".bak"), text);
        // The backup is readable and writable by its owner only.
        EXPECT_EQ(ModeOf(path + ".bak"), 0600u);
        ASSERT_TRUE(M().Save(path));
        // After a refusal, the saved file holds only the fresh empty section, under 200 bytes.
        EXPECT_LT(QFileInfo(path).size(), 200);
    }
}

// Two failed starts in a row used to replace the backup of the user's file
// by the second unreadable file.
TEST_F(XMLManagerTest, BackupsAreNeverReplacedAndNotDuplicated)
{
    const QString path = Path("global.xml");
    const std::string first = "<settings><global><user>original</global>";
    const std::string second = "<settings><global><user>skeleton</global";
    WriteAll(path, first);
    M().Load(path, "global", true);
    WriteAll(path, first); // the same damage found again keeps one copy
    M().Load(path, "global", true);
    // Different damaged text goes to the next free name, .bak.1, and never over .bak.
    WriteAll(path, second);
    M().Load(path, "global", true);

    EXPECT_EQ(ReadAll(path + ".bak"), first);
    EXPECT_EQ(ReadAll(path + ".bak.1"), second);
    EXPECT_FALSE(QFile::exists(path + ".bak.2"));
    EXPECT_EQ(ModeOf(path + ".bak"), 0600u);
    // For bytes already kept, KeepAside returns the existing backup's name instead of writing
    // another copy.
    EXPECT_EQ(XMLManager::KeepAside(path, QByteArray::fromStdString(first)), path + ".bak");

    // With every backup name taken the file is neither kept nor overwritten.
    for (int n = 2; n <= XMLManager::kMaxBackups; ++n)
        WriteAll(path + ".bak." + QString::number(n), std::to_string(n));
    // With .bak through .bak.kMaxBackups all taken, this damaged text has no free backup name.
    const std::string third = "<settings><global><user>third";
    WriteAll(path, third);
    M().Load(path, "global", true);
    // Because the damaged file could not be kept, Save refuses to overwrite it and reports false.
    EXPECT_FALSE(M().Save(path));
    EXPECT_EQ(ReadAll(path), third);
    EXPECT_EQ(ReadAll(path + ".bak"), first);
}
