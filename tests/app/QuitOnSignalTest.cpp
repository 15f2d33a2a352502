// The quit's watchdog, in a copy of this test program whose main thread
// never comes back to its event loop after the signals.

#include "app/QuitOnSignal.h"

#include "Control/MsgHandler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

const char kChild[] = "QUILLON_QUIT_WATCHDOG_CHILD";
const char kExitChild[] = "QUILLON_QUIT_EXIT_CHILD";

void LibraryExit(int code)
{
    std::exit(code);
}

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

// A library that ends the process with exit() (Qt's X11 platform when its
// connection breaks, on the main thread; Xlib's default handler on whatever
// thread noticed) ran the static destructors under the running threads. In
// a copy of this program: the quit runs, then the program's end, and the
// process ends with the library's code without any static destructor.
TEST(QuitOnSignalTest, ALibrarysExitEndsTheProgramThroughTheQuit)
{
    struct Case {
        const char *name;
        bool mainThread;
        int code;
    };
    const Case cases[] = {{"on the main thread, inside the main loop", true, 7}, {"on another thread", false, 9}};
    const QByteArray which = qgetenv(kExitChild);
    for (const Case &c : cases) {
        if (which == c.name) {
            // The child: as the program, with its end and a static
            // destructor's stand-in.
            std::atexit([] {
                std::printf("static destructors ran\n");
                std::fflush(stdout);
            });
            SetMainThread();
            InstallQuitOnSignal();
            SetProgramEnd([](int code) {
                std::printf("program end %d\n", code);
                std::fflush(stdout);
            });
            if (c.mainThread)
                QTimer::singleShot(100, [&c] { ExitThroughQuit(c.code, LibraryExit); });
            else
                std::thread([&c] { ExitThroughQuit(c.code, LibraryExit); }).detach();
            const int code = ProgramExitCode(ExecMainLoop());
            std::printf("program end %d after the loop\n", code);
            std::fflush(stdout);
            std::_Exit(code);
        }
    }
    if (!which.isEmpty())
        return;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kExitChild), QString::fromLatin1(c.name));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=QuitOnSignalTest.ALibrarysExitEndsTheProgramThroughTheQuit")});
        ASSERT_TRUE(child.waitForFinished(20000)) << "still running";
        const QByteArray out = child.readAll();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.constData();
        EXPECT_EQ(child.exitCode(), c.code) << out.constData();
        EXPECT_TRUE(out.contains(QByteArray("program end ") + QByteArray::number(c.code))) << out.constData();
        EXPECT_TRUE(out.contains("quit requested")) << out.constData();
        EXPECT_FALSE(out.contains("static destructors ran")) << out.constData();
    }
}
