#pragma once
// Tests that need a real X server run twice: this program (offscreen) starts
// a private Xvfb and runs itself again on the xcb platform with one test
// selected; the child, seeing QUILLON_XCB_CHILD, does the real work.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryFile>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

// Xlib last: its macros clash with Qt and GoogleTest names.
#include "support/XvfbServer.h"

inline bool IsXcbChild()
{
    return qEnvironmentVariableIsSet("QUILLON_XCB_CHILD");
}

// Starts the server (of the given screen, Xvfb's WxHxD), lets prepare
// configure it, runs the child on it and expects it to pass. Skips without
// Xvfb.
inline void RunInXcbChild(const char *gtestFilter, const std::function<void(XvfbServer &)> &prepare = {},
                          const QString &screen = QStringLiteral("640x480x24"))
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    XvfbServer server;
    ASSERT_TRUE(server.start(screen));
    ASSERT_TRUE(server.xdotool({QStringLiteral("version")})) << "xdotool is needed";
    if (prepare)
        prepare(server);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), server.name());
    env.insert(QStringLiteral("QUILLON_XCB_CHILD"), QStringLiteral("1"));
    // Under the leak checker: the xcb platform's D-Bus connection keeps a
    // buffer to the end, which is not ours to free.
    QTemporaryFile suppressions;
    if (suppressions.open()) {
        suppressions.write("leak:libdbus-1.so\n");
        suppressions.flush();
        QString lsan = env.value(QStringLiteral("LSAN_OPTIONS"));
        if (!lsan.isEmpty())
            lsan += QLatin1Char(':');
        env.insert(QStringLiteral("LSAN_OPTIONS"), lsan + QStringLiteral("suppressions=") + suppressions.fileName());
    }
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + QLatin1String(gtestFilter)});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().constData();
}

// In the child: runs a program (xdotool, xrandr) while this process keeps
// handling its events; true when it exited with 0.
inline bool RunTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return false;
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        p.waitForFinished(10);
    }
    QTest::qWait(100);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline bool Xdotool(const QStringList &args)
{
    return RunTool(QStringLiteral("xdotool"), args);
}

// In the child: starts trayer as the desktop's tray host (top right, 120 by
// 32 pixels) and waits until Qt sees the tray.
inline bool StartTrayHost(QProcess &trayer)
{
    trayer.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                            QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                                            QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
                                            QStringLiteral("32")});
    return trayer.waitForStarted(5000) &&
        QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000);
}
