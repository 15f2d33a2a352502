// The quit's watchdog, in a copy of this test program whose main thread
// never comes back to its event loop after the signals.

#include "app/QuitOnSignal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace {

const char kChild[] = "QUILLON_QUIT_WATCHDOG_CHILD";

} // namespace

// Regression: when the program had not ended by the quit's bound, the
// watchdog ended it with exit code 0, as if the end had been in order.
TEST(QuitOnSignalTest, AnEndCutShortByTheWatchdogIsNotASuccess)
{
    if (qEnvironmentVariableIsSet(kChild)) {
        // The child: two signals, then a main thread that never returns
        // (a stage stuck on it); the watchdog ends it 1 s after the second.
        InstallQuitOnSignal();
        ::raise(SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::raise(SIGTERM);
        std::this_thread::sleep_for(std::chrono::seconds(30));
        FAIL() << "the watchdog did not end the process";
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChild), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=QuitOnSignalTest.AnEndCutShortByTheWatchdogIsNotASuccess")});
    ASSERT_TRUE(child.waitForFinished(20000)) << "still running";
    const QByteArray out = child.readAll();
    EXPECT_LT(clock.elapsed(), 10000) << "not within 1 s of the second signal";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.constData();
    EXPECT_EQ(child.exitCode(), kExitQuitCutShort) << out.constData();
    EXPECT_TRUE(out.contains("the process ends now")) << out.constData();
}
