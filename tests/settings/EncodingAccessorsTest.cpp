// The four accessors the encoding and publishing nodes read, and what each
// writes back into its section.
#include "settings/GlobalSettings.h"
#include "settings/LevelSettings.h"
#include "settings/SecretStore.h"

#include "SettingsTestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

struct Case {
    const char *name;
    const char *section; // "global" or "general"
    const char *body;    // the section's elements
    std::function<std::string(settings::SettingsBase &)> read;
    std::string want;
    const char *key;      // key whose presence is checked afterwards
    bool presentAfter;    // the key exists (maybe empty) after the read
};

std::string Text(const QString &s) { return s.toStdString(); }

} // namespace

TEST(EncodingAccessorsTest, ValuesAndWriteBack)
{
    auto debugFolder = [](settings::SettingsBase &s) {
        return Text(static_cast<settings::GlobalSettings &>(s).ImageDebugFolder());
    };
    auto onlyUse = [](settings::SettingsBase &s) { return Text(static_cast<settings::GlobalSettings &>(s).OnlyUsePoint()); };
    auto width = [](settings::SettingsBase &s) {
        return std::to_string(static_cast<settings::GeneralSettings &>(s).Widget_width());
    };
    auto audio = [](settings::SettingsBase &s) {
        return std::to_string(static_cast<settings::GeneralSettings &>(s).Audio_bitrate());
    };
    const Case cases[] = {
        {"debug folder missing is created empty", "global", "", debugFolder, "", "image_debug_folder", true},
        {"debug folder empty stays empty", "global", "<image_debug_folder></image_debug_folder>", debugFolder, "",
         "image_debug_folder", true},
        {"debug folder set", "global", "<image_debug_folder>/tmp/dbg</image_debug_folder>", debugFolder, "/tmp/dbg",
         "image_debug_folder", true},
        {"only-use point missing is created empty", "global", "", onlyUse, "", "only_use_point", true},
        {"only-use point set", "global", "<only_use_point>backup</only_use_point>", onlyUse, "backup",
         "only_use_point", true},
        {"width not a number reads 0", "general", "<widget_width>wide</widget_width>", width, "0", "widget_width",
         true},
        {"width", "general", "<widget_width>1280</widget_width>", width, "1280", "widget_width", true},
        {"mono bitrate for one channel", "general",
         "<audio_num_channels>1</audio_num_channels><audio_bitrate>128</audio_bitrate>"
         "<audio_bitrate_mono>64</audio_bitrate_mono>",
         audio, "64", "audio_bitrate_mono", true},
        {"stereo bitrate for two channels", "general",
         "<audio_num_channels>2</audio_num_channels><audio_bitrate>128</audio_bitrate>"
         "<audio_bitrate_mono>64</audio_bitrate_mono>",
         audio, "128", "audio_bitrate", true},
        {"zero channels reads the stereo key", "general",
         "<audio_num_channels>0</audio_num_channels><audio_bitrate>96</audio_bitrate>", audio, "96",
         "audio_bitrate_mono", false},
        {"missing bitrate reads 0 and writes nothing", "general", "<audio_num_channels>1</audio_num_channels>",
         audio, "0", "audio_bitrate", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        settings::SecretStore::Instance().UseFileStore(dir.path() + "/private");
        const QString path = dir.path() + "/file.xml";
        WriteAll(path, std::string("<?xml version=\"1.0\"?>\n<settings><") + c.section + ">" + c.body + "</" +
                           c.section + "></settings>\n");
        std::unique_ptr<settings::SettingsBase> s;
        if (std::string(c.section) == "global")
            s = std::make_unique<settings::GlobalSettings>();
        else
            s = std::make_unique<settings::GeneralSettings>();
        s->Init(path, c.section);
        s->Load();

        EXPECT_EQ(c.read(*s), c.want);
        EXPECT_EQ(c.read(*s), c.want); // a second read finds what the first left
        std::string text;
        s->GetItemContent(text, c.key);
        s->Save();
        const std::string saved = ReadAll(path);
        EXPECT_EQ(saved.find(std::string("<") + c.key + ">") != std::string::npos, c.presentAfter) << saved;
        EXPECT_FALSE(s->IsCustomized());
    }
}
