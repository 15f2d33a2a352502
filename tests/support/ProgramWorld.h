#pragma once
// The real program (build/bin/Tolvane Quillon) run by a test in a private
// world: a copy of the shipped resources, its own runtime, home and
// temporary folders, so runs never meet each other or the user's settings,
// lock or keyring. Offscreen unless the caller gives it a display.

#include "app/QuitOnSignal.h"
#include "support/NodeTestSupport.h"
#include "support/RootTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

inline const QString kProgram = (QuillonTestBuildDir() + QStringLiteral("/bin/Tolvane Quillon"));
inline constexpr int kStartMs = 30000;
inline constexpr int kStopMs = 30000;

inline QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// True once the process catches SIGTERM and SIGINT: the program installs
// those handlers before anything that can wait, so either signal from then
// on ends it in order.
inline bool CatchesQuitSignals(qint64 pid)
{
    const QByteArray status = ReadAll(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            const qulonglong both = (1ull << (SIGTERM - 1)) | (1ull << (SIGINT - 1));
            return ok && (mask & both) == both;
        }
    }
    return false;
}

// One private world for the program: resources copy, runtime folder (the
// instance lock), home and temporary folder (crash dumps).
class ProgramWorld
{
public:
    ProgramWorld()
    {
        m_ok = m_root.isValid() && QDir().mkpath(res()) && QDir().mkpath(runtime()) && QDir().mkpath(home()) &&
               QDir().mkpath(tmp()) &&
               QFile::setPermissions(runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) &&
               CopyShippedResources(res()) && KeepServersOnLoopback(res(), true);
    }

    bool ok() const { return m_ok; }
    QString res() const { return m_root.path() + QStringLiteral("/res"); }
    QString runtime() const { return m_root.path() + QStringLiteral("/run"); }
    QString home() const { return m_root.path() + QStringLiteral("/home"); }
    QString tmp() const { return m_root.path() + QStringLiteral("/tmp"); }
    QString root() const { return m_root.path(); }
    QString log() const { return res() + QStringLiteral("/qt.log"); }
    QByteArray logText() const { return ReadAll(log()); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Derived from HOME, and no session bus: never the user's keyring.
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                                 "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QUILLON_RESOURCES_DIR"), res());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("TMPDIR"), tmp());
        return env;
    }

    // extra: variables set on top of environment() (a display, a CA file).
    void start(QProcess &p, const QStringList &args = {}, const QProcessEnvironment &extra = {}) const
    {
        QProcessEnvironment env = environment();
        for (const QString &name : extra.keys())
            env.insert(name, extra.value(name));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(root());
        p.start(kProgram, args);
    }

private:
    QTemporaryDir m_root;
    bool m_ok = false;
};

// Ends a process left running by a failed check.
struct KillOnExit
{
    QProcess &p;
    ~KillOnExit()
    {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
};

// Starts the program and waits until it runs its event loop.
inline void StartProgramAndWaitForLoop(const ProgramWorld &world, QProcess &p, const QStringList &args = {},
                                       const QProcessEnvironment &extra = {})
{
    // The log is kept from run to run: this run's line is one more.
    const qsizetype loopsBefore = world.logText().count(kMainLoopRunsLine);
    world.start(p, args, extra);
    ASSERT_TRUE(p.waitForStarted(kStartMs)) << p.errorString().toStdString();
    const qint64 pid = p.processId();
    ASSERT_TRUE(WaitFor([&] {
        return p.state() != QProcess::Running ||
               (CatchesQuitSignals(pid) && world.logText().count(kMainLoopRunsLine) > loopsBefore);
    }, kStartMs))
        << "no event loop within the time-out; log:\n"
        << world.logText().toStdString();
    ASSERT_EQ(QProcess::Running, p.state()) << "ended during start-up; output:\n"
                                            << p.readAll().toStdString() << "\nlog:\n"
                                            << world.logText().toStdString();
}

// SIGTERM or SIGINT ends the event loop; the program shuts down in order.
inline void TerminateProgramAndExpectCleanExit(const ProgramWorld &world, QProcess &p, int signal = SIGTERM)
{
    ::kill(pid_t(p.processId()), signal);
    ASSERT_TRUE(p.waitForFinished(kStopMs)) << "no exit after signal " << signal;
    EXPECT_EQ(QProcess::NormalExit, p.exitStatus());
    EXPECT_EQ(0, p.exitCode()) << p.readAll().toStdString();
    EXPECT_TRUE(world.logText().contains("------- PROGRAM END -------"));
}
