#include "app/QuitOnSignal.h"

#include "Control/CommandTarget.h"
#include "Control/DebugLog.h"
#include "Control/ThreadWrapperCommander.h"
#include "Control/commands/BroadcastCommands.h"
#include "core/GlobalCommander.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

// The handler writes to g_pipe, read by the quit's watchdog thread; the
// watchdog tells the main loop through g_toMain.
int g_pipe[2] = {-1, -1};
int g_toMain[2] = {-1, -1};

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
    // Waiting to reconnect, the pipeline has stopped and the recording is
    // finished: nothing is left to stop.
    const int state = getGlobalCommander()->broadcast().state();
    return state == BS_IDLE || state == BS_AUDIO_SETUP_TEST || state == BS_WAITING_RECONNECT;
}

// The root has posted the end of a stop whose calls to the service (the
// broadcast's deletion) have not been made yet.
bool StopServiceCallsPending()
{
    return ShowMainDialogOnStop::ServiceCallsPending() > 0;
}

// Main thread only.
bool g_mainLoopRuns = false;
bool g_quitBeforeMainLoop = false;
bool g_quitBySignal = false;
bool g_stagesReset = false;
QTimer *g_stopPoll = nullptr; // while the broadcast stops for a quit
// Set before the log opens, said once it is.
int g_keptIgnored[2] = {0, 0};

void EndStopPoll()
{
    delete g_stopPoll;
    g_stopPoll = nullptr;
}

int64_t MonotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool DrainPipe(int fd)
{
    char buf[16];
    bool any = false;
    while (::read(fd, buf, sizeof buf) > 0)
        any = true;
    return any;
}

void TellMainLoop()
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_toMain[1], &byte, 1);
}

// The quit's watchdog, for the program's life. The first signal starts the
// quit's times (SetQuitDeadlines) here, not on the main thread, which may
// be busy when it comes, and asks the main loop to quit; a second signal
// moves every deadline to now, so that the main loop and the shut-down's
// waits end at once. Once the bound has passed, whatever the main thread is
// doing, this thread ends the process.
void Watchdog()
{
    constexpr int kAfterSecondSignalMs = 1000;
    int64_t endAt = -1;
    for (;;) {
        int wait = -1;
        if (endAt >= 0) {
            const int64_t left = endAt - MonotonicMs();
            if (left <= 0)
                break;
            wait = int(left);
        }
        pollfd p{g_pipe[0], POLLIN, 0};
        if (::poll(&p, 1, wait) <= 0 || !DrainPipe(g_pipe[0]))
            continue;
        if (endAt < 0) {
            SetQuitDeadlines(kQuitStopMs, kQuitDrainMs, kQuitThreadsMs);
            endAt = MonotonicMs() + kQuitBoundMs;
        } else {
            DebugLog("quit: a second signal ends the program at once");
            SetQuitDeadlines(0, 0, 0);
            endAt = std::min(endAt, MonotonicMs() + kAfterSecondSignalMs);
        }
        TellMainLoop();
    }
    DebugLog("quit: the program did not end within its bound; the process ends now");
    DebugLogFlush();
    ::_exit(kExitQuitCutShort);
}

// The main loop's check while a quit waits for the broadcast to stop and
// for the stop's calls to the service.
void StopPollTick()
{
    const bool idle = BroadcastIdle();
    const bool serviceDone = !StopServiceCallsPending();
    if (!idle && QuitStopMsLeft() == 0 && !g_stagesReset) {
        // Stages still busy are reset as a stuck stage is: a network send
        // blocked by a peer that reads nothing ends, and the chain goes on
        // to finish the recording.
        g_stagesReset = true;
        DebugLog("quit: the broadcast did not stop within %d ms; the busy stages are reset", kQuitStopMs);
        ForceResetCommanderOnStuckCmd reset;
        getGlobalCommander()->execCommand(&reset);
    }
    if ((!idle || !serviceDone) && QuitDrainMsLeft() != 0)
        return;
    if (!idle)
        DebugLog("quit: the broadcast did not stop within %d ms", kQuitDrainMs);
    else if (!serviceDone)
        DebugLog("quit: the stop's calls to the service did not end within %d ms", kQuitDrainMs);
    EndStopPoll();
    QCoreApplication::quit();
}

void QuitRequested()
{
    DebugLog("quit requested by a signal");
    g_quitBySignal = true;
    if (!g_mainLoopRuns) {
        // A start-up step waits in a loop of its own (the remembered login,
        // its boxes): every loop ends and any later one returns at once, so
        // the start-up runs through without waiting and the main loop ends
        // as soon as it begins.
        g_quitBeforeMainLoop = true;
        QCoreApplication::exit(0);
        return;
    }
    if (g_stopPoll)
        return;
    const bool idle = BroadcastIdle();
    if (idle && !StopServiceCallsPending()) {
        QCoreApplication::quit();
        return;
    }
    if (!idle) {
        DebugLog("quit: the broadcast is stopped first");
        getGlobalCommander()->execCommandInQtThread(new StopBroadcastRequestCmd);
    } else {
        DebugLog("quit: the stop's calls to the service end first");
    }
    g_stopPoll = new QTimer(QCoreApplication::instance());
    QObject::connect(g_stopPoll, &QTimer::timeout, StopPollTick);
    g_stopPoll->start(50);
}

} // namespace

void InstallQuitOnSignal()
{
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    if (::pipe2(g_toMain, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_toMain[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        if (DrainPipe(g_toMain[0]))
            QuitRequested();
    });
    std::thread(Watchdog).detach();
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    int kept = 0;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // Whoever started the program ignored it (nohup, a background job):
        // the wish holds, closing the terminal must not end a broadcast.
        struct sigaction old {};
        if (signal != SIGTERM && sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
            g_keptIgnored[kept++] = signal;
            continue;
        }
        sigaction(signal, &sa, nullptr);
    }
}

bool QuitBySignal()
{
    return g_quitBySignal;
}

int ExecMainLoop()
{
    g_mainLoopRuns = true;
    for (int signal : g_keptIgnored)
        if (signal != 0)
            DebugLog("quit: %s was ignored when the program started and stays ignored",
                     signal == SIGHUP ? "SIGHUP" : "SIGINT");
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
