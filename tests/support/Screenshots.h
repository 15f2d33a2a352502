#pragma once
// Test pictures go to build/screenshots/toolkit/<name>.png.

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

inline QString ScreenshotPath(const QString &name)
{
    const QString dir = QStringLiteral(QUILLON_TEST_BUILD_DIR "/screenshots/toolkit");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

// Keeps alpha, so shadows show as they would over a compositor.
inline void SaveScreenshot(const QString &name, const QImage &image)
{
    EXPECT_TRUE(image.save(ScreenshotPath(name), "PNG")) << name.toStdString();
}
