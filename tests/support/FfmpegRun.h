#pragma once
// Runs ffmpeg quietly with a bounded wait, and reads a file it made.

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <cstdint>
#include <vector>

// True when ffmpeg ran the arguments and exited with 0 within a minute.
inline bool RunFfmpeg(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-v", "error", "-y"} + args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline std::vector<uint8_t> ReadFileBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return std::vector<uint8_t>(b.begin(), b.end());
}
