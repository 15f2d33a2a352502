/*
 * Reads and writes whole files as byte strings and builds paths below the source and build trees;
 * the environment variable, when set, takes precedence over the compiled-in directory.
 */
#pragma once
// Small file helpers shared by the settings tests.

#include "QuillonTestPaths.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <string>

// Returns an empty string when the file cannot be opened, so a caller cannot tell a missing file
// from an empty one.
inline std::string ReadAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return std::string(b.constData(), size_t(b.size()));
}

// Truncate drops any earlier content; if the open fails, nothing is written and nothing is
// reported.
inline void WriteAll(const QString &path, const std::string &text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text.data(), qint64(text.size()));
}

inline QString SourcePath(const char *relative)
{
    return qEnvironmentVariable("QUILLON_SOURCE_DIR", QuillonTestSourceDir()) +
           "/" + relative;
}

inline QString BuildPath(const char *relative)
{
    return qEnvironmentVariable("QUILLON_BUILD_DIR", QuillonTestBuildDir()) +
           "/" + relative;
}
