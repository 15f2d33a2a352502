#pragma once
// Test pictures go to build/screenshots/<family>/<name>.png: the toolkit's
// under "toolkit", a window family's under its name ("main", "bar" ...).

#include "QuillonTestPaths.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

inline QString ScreenshotPath(const QString &name, const QString &family = QStringLiteral("toolkit"))
{
    const QString dir = (QuillonTestBuildDir() + QStringLiteral("/screenshots/")) + family;
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

// Keeps alpha, so shadows show as they would over a compositor.
inline void SaveScreenshot(const QString &name, const QImage &image, const QString &family = QStringLiteral("toolkit"))
{
    EXPECT_TRUE(image.save(ScreenshotPath(name, family), "PNG")) << name.toStdString();
}
