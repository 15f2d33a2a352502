#pragma once
// Reads archives back with the unzip tool, which shares no code with the
// writer, for the zip, log archive and crash hand-over tests.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable QString values in assertion messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace ziptest {

struct Run
{
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
};

inline Run RunTool(const QString &program, const QStringList &arguments)
{
    Run run;
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return run;
    run.finished = process.waitForFinished(30000);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    return run;
}

// The entry names in archive order (unzip -Z1); empty when unzip fails.
inline QStringList Entries(const QString &archive)
{
    const Run run = RunTool(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive});
    if (!run.finished || run.exitCode != 0)
        return {};
    QStringList names = QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return names;
}

// One entry's bytes (unzip -p); the exit code of unzip in status.
inline QByteArray Content(const QString &archive, const QString &entry, int *status = nullptr)
{
    const Run run = RunTool(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, entry});
    if (status)
        *status = run.finished ? run.exitCode : -1;
    return run.out;
}

// The listing of unzip -l.
inline QString Listing(const QString &archive)
{
    return QString::fromUtf8(RunTool(QStringLiteral("unzip"), {QStringLiteral("-l"), archive}).out);
}

// zipinfo -v: method, level and date of every entry.
inline QString Details(const QString &archive)
{
    return QString::fromUtf8(RunTool(QStringLiteral("zipinfo"), {QStringLiteral("-v"), archive}).out);
}

} // namespace ziptest
