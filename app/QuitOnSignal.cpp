#include "app/QuitOnSignal.h"

#include "Control/DebugLog.h"
#include "Control/commands/BroadcastCommands.h"
#include "core/GlobalCommander.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

void OnSignal(int)
{
    // The interrupted code may be about to read errno.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

bool BroadcastIdle()
{
    if (!GlobalCommanderExists())
        return true;
    const int state = getGlobalCommander()->broadcast().state();
    return state == BS_IDLE || state == BS_AUDIO_SETUP_TEST;
}

// Main thread only.
bool g_mainLoopRuns = false;
bool g_quitBeforeMainLoop = false;
bool g_stopping = false;
QTimer *g_stopPoll = nullptr; // while the broadcast stops for a quit
QElapsedTimer g_stopSince;

void EndStopPoll()
{
    delete g_stopPoll;
    g_stopPoll = nullptr;
}

void QuitRequested()
{
    DebugLog("quit requested by a signal");
    if (!g_mainLoopRuns) {
        // A start-up step waits in a loop of its own (the remembered login,
        // its boxes): every loop ends and any later one returns at once, so
        // the start-up runs through without waiting and the main loop ends
        // as soon as it begins.
        g_quitBeforeMainLoop = true;
        QCoreApplication::exit(0);
        return;
    }
    if (g_stopping || BroadcastIdle()) {
        EndStopPoll();
        QCoreApplication::quit();
        return;
    }
    g_stopping = true;
    DebugLog("quit: the broadcast is stopped first");
    getGlobalCommander()->execCommandInQtThread(new StopBroadcastRequestCmd);
    g_stopPoll = new QTimer(QCoreApplication::instance());
    g_stopSince.start();
    QObject::connect(g_stopPoll, &QTimer::timeout, [] {
        const bool idle = BroadcastIdle();
        if (!idle && g_stopSince.elapsed() < kQuitStopBoundMs)
            return;
        if (!idle)
            DebugLog("quit: the broadcast did not stop within %d ms", kQuitStopBoundMs);
        EndStopPoll();
        QCoreApplication::quit();
    });
    g_stopPoll->start(50);
}

} // namespace

void InstallQuitOnSignal()
{
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char buf[16];
        while (::read(g_pipe[0], buf, sizeof buf) > 0) {
        }
        QuitRequested();
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &sa, nullptr);
}

int ExecMainLoop()
{
    g_mainLoopRuns = true;
    // Said once the loop takes events: the start-up is over (the handlers
    // above are in place long before).
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            DebugLog("%s", kMainLoopRunsLine);
            DebugLogFlush();
        },
        Qt::QueuedConnection);
    // The main loop starts afresh (an exit before it is forgotten): a quit
    // asked during the start-up is asked again once it runs.
    if (g_quitBeforeMainLoop)
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    const int result = QApplication::exec();
    g_mainLoopRuns = false;
    EndStopPoll();
    return result;
}
