#include "app/QuitOnSignal.h"

#include "Control/DebugLog.h"
#include "Control/commands/BroadcastCommands.h"
#include "core/GlobalCommander.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}

bool BroadcastIdle()
{
    if (!GlobalCommanderExists())
        return true;
    const int state = getGlobalCommander()->broadcast().state();
    return state == BS_IDLE || state == BS_AUDIO_SETUP_TEST;
}

// Main thread only.
bool g_stopping = false;

void QuitRequested()
{
    DebugLog("quit requested by a signal");
    if (g_stopping || BroadcastIdle()) {
        QCoreApplication::quit();
        return;
    }
    g_stopping = true;
    DebugLog("quit: the broadcast is stopped first");
    getGlobalCommander()->execCommandInQtThread(new StopBroadcastRequestCmd);
    auto *poll = new QTimer(QCoreApplication::instance());
    auto *since = new QElapsedTimer;
    since->start();
    QObject::connect(poll, &QTimer::timeout, [poll, since] {
        const bool idle = BroadcastIdle();
        if (!idle && since->elapsed() < kQuitStopBoundMs)
            return;
        if (!idle)
            DebugLog("quit: the broadcast did not stop within %d ms", kQuitStopBoundMs);
        poll->stop();
        delete since;
        QCoreApplication::quit();
    });
    poll->start(50);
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
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}
