// The quit's watchdog, in a copy of this test program whose main thread
// never comes back to its event loop after the signals.

#include "app/QuitOnSignal.h"

#include "Control/CommandTarget.h"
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

#include <sys/wait.h>
#include <unistd.h>

namespace {

const char kChild[] = "QUILLON_QUIT_WATCHDOG_CHILD";
const char kExitChild[] = "QUILLON_QUIT_EXIT_CHILD";
const char kForkChild[] = "QUILLON_QUIT_FORK_CHILD";

void LibraryExit(int code)
{
    std::exit(code);
}

// Starts a copy of this program that runs one test alone, told by the
// variable which case it plays.
void StartCopy(QProcess &child, const char *variable, const QString &value, const char *test)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), value);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=QuitOnSignalTest.") + QString::fromLatin1(test)});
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
    QElapsedTimer clock;
    clock.start();
    StartCopy(child, kChild, QStringLiteral("1"), "AnEndCutShortByTheWatchdogIsNotASuccess");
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
    const Case cases[] = {{"on the main thread, inside the main loop", true, 7},
                          {"on another thread", false, 9},
                          {"exit(0) on the main thread", true, 0}};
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
        StartCopy(child, kExitChild, QString::fromLatin1(c.name), "ALibrarysExitEndsTheProgramThroughTheQuit");
        ASSERT_TRUE(child.waitForFinished(20000)) << "still running";
        const QByteArray out = child.readAll();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.constData();
        EXPECT_EQ(child.exitCode(), c.code) << out.constData();
        EXPECT_TRUE(out.contains(QByteArray("program end ") + QByteArray::number(c.code))) << out.constData();
        // Logged as what it is: no display went away.
        EXPECT_TRUE(out.contains("quit requested: exit(" + QByteArray::number(c.code) + ") was called"))
            << out.constData();
        EXPECT_FALSE(out.contains("display is gone")) << out.constData();
        EXPECT_FALSE(out.contains("static destructors ran")) << out.constData();
    }
}

// A child forked from the program (no such child exists today, a library
// may make one) copies the main thread's identity and the quit's pipes: its
// exit() ran the quit (or held the child for ever when forked on another
// thread) and started the quit of the program itself, as its quit signals
// did. In a copy of this program, with the quit installed and the main loop
// running: the child ends with its own code at once through the C library's
// exit(), or by the signal's default action; the program's quit never starts.
TEST(QuitOnSignalTest, AForkedChildsExitOrSignalLeavesTheProgramAlone)
{
    enum Ends { ByExit, BySignal };
    struct Case {
        const char *name;
        bool forkOnMainThread;
        Ends how;
        int code;
    };
    const Case cases[] = {
        {"exit(5) in a child forked on the main thread", true, ByExit, 5},
        {"exit(6) in a child forked on another thread", false, ByExit, 6},
        {"SIGTERM in a child forked on the main thread", true, BySignal, SIGTERM},
    };
    const QByteArray which = qgetenv(kForkChild);
    for (const Case &c : cases) {
        if (which != c.name)
            continue;
        SetMainThread();
        InstallQuitOnSignal();
        QTimer::singleShot(0, [&c] {
            auto forkChild = [&c] {
                std::fflush(nullptr);
                const pid_t pid = ::fork();
                if (pid != 0)
                    return pid;
                if (c.how == ByExit) {
                    // The C library's exit() stands in as a marked _exit.
                    ExitThroughQuit(c.code, [](int code) {
                        const char said[] = "the C library's exit\n";
                        [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, said, sizeof said - 1);
                        ::_exit(code);
                    });
                }
                ::raise(c.code);
                ::usleep(3000000);
                ::_exit(99);
            };
            pid_t pid = -1;
            if (c.forkOnMainThread)
                pid = forkChild();
            else
                std::thread([&] { pid = forkChild(); }).join();
            int status = 0;
            bool ended = false;
            for (int k = 0; k < 500 && !ended; ++k) {
                ended = ::waitpid(pid, &status, WNOHANG) == pid;
                if (!ended)
                    ::usleep(10000);
            }
            if (!ended) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                std::printf("child still running after 5 s\n");
            } else if (WIFEXITED(status)) {
                std::printf("child exit %d\n", WEXITSTATUS(status));
            } else if (WIFSIGNALED(status)) {
                std::printf("child signal %d\n", WTERMSIG(status));
            }
            // Time for the watchdog to read its pipe had anything come.
            ::usleep(300000);
            std::printf("program quits: %s\n", QuitUnderWay() || QuitAsked() ? "yes" : "no");
            std::fflush(stdout);
            std::_Exit(0);
        });
        ExecMainLoop();
        std::printf("the main loop ended\n");
        std::fflush(stdout);
        std::_Exit(1);
    }
    if (!which.isEmpty())
        return;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QProcess child;
        StartCopy(child, kForkChild, QString::fromLatin1(c.name), "AForkedChildsExitOrSignalLeavesTheProgramAlone");
        ASSERT_TRUE(child.waitForFinished(20000)) << "still running";
        const QByteArray out = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << out.constData();
        if (c.how == ByExit) {
            EXPECT_TRUE(out.contains("child exit " + QByteArray::number(c.code))) << out.constData();
            EXPECT_TRUE(out.contains("the C library's exit")) << out.constData();
        } else {
            EXPECT_TRUE(out.contains("child signal " + QByteArray::number(c.code))) << out.constData();
        }
        EXPECT_TRUE(out.contains("program quits: no")) << out.constData();
        EXPECT_FALSE(out.contains("quit requested")) << out.constData();
    }
}
