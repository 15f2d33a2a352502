/*
 * Checks that each file named by RequiredFiles is present twice in the build tree. One copy sits
 * under Resources, and one under Resources/defaults matches the non-empty shipped resource byte
 * for byte.
 */
#include "settings/HarvolySettings.h"

#include "SettingsTestUtil.h"

#include <QFile>

#include <gtest/gtest.h>

TEST(PresetFilesTest, BuildLaysOutResourcesAndDefaults)
{
    for (const QString &name : settings::HarvolySettings::RequiredFiles()) {
        SCOPED_TRACE(name.toStdString());
        const std::string shipped = ReadAll(SourcePath("resources/") + name);
        ASSERT_FALSE(shipped.empty());
        EXPECT_EQ(ReadAll(BuildPath("Resources/defaults/") + name), shipped);
        EXPECT_TRUE(QFile::exists(BuildPath("Resources/") + name));
    }
}
