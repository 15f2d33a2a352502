#include "app/QuitOnSignal.h"

#include "Control/CommandTarget.h"
#include "Control/DebugLog.h"
#include "Control/MsgHandler.h"
#include "Control/ThreadWrapperCommander.h"
#include "Control/commands/BroadcastCommands.h"
#include "core/GlobalCommander.h"
#include "platform/DisplayLoss.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include <glib.h>

namespace {

// The handler writes to g_pipe, read by the quit's watchdog thread; the
// watchdog tells the main loop through g_toMain. One byte per cause: only
// signals count towards a second one.
int g_pipe[2] = {-1, -1};
int g_toMain[2] = {-1, -1};
constexpr char kSignalByte = 1;
constexpr char kLostDisplayByte = 2;

// The process that installed the quit. A child forked from it without a
// new program shares the pipes: what it does must never start this
// process's quit.
std::atomic<pid_t> g_ownPid{0};

bool InOwnProcess()
{
    return ::getpid() == g_ownPid.load();
}

void ToWatchdog(char byte)
{
    if (!InOwnProcess())
        return;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}

void OnSignal(int signal)
{
    // The interrupted code may be about to read errno.
    const int saved = errno;
    if (InOwnProcess()) {
        ToWatchdog(kSignalByte);
    } else {
        // A forked child: the signal does what it does without a handler
        // (delivered once this handler returns).
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signal, &fallback, nullptr);
        ::raise(signal);
    }
    errno = saved;
}

// What asked first for the program's end, a lost display or a library's
// exit(), and the exit code it asked for (-1: none yet; set after the
// cause, so that the log names the cause of any code it reads).
enum class EndCause { None, DisplayGone, ExitCalled };
std::atomic<EndCause> g_endCause{EndCause::None};
std::atomic<int> g_endCode{-1};

void KeepEndCode(int code, EndCause cause)
{
    EndCause none = EndCause::None;
    if (g_endCause.compare_exchange_strong(none, cause))
        g_endCode.store(code);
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
bool g_quitAsked = false;
bool g_stagesReset = false;
bool g_programEndBegun = false;
int g_exitDepth = 0; // nested exit() calls on the main thread
std::function<void(int)> g_programEnd;
// Qt's X11 platform reads its connection in a GLib source of its own
// (ref held); null when none was found.
GSource *g_toolkitSource = nullptr;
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

// Reads what came; false when nothing did.
bool ReadCauses(int &signalCount, int &others)
{
    char buf[16];
    bool any = false;
    ssize_t n = 0;
    while ((n = ::read(g_pipe[0], buf, sizeof buf)) > 0) {
        any = true;
        for (ssize_t i = 0; i < n; ++i)
            ++(buf[i] == kSignalByte ? signalCount : others);
    }
    return any;
}

void TellMainLoop()
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_toMain[1], &byte, 1);
}

// The quit's watchdog, for the program's life. The first signal (or a lost
// display) starts the quit's times (SetQuitDeadlines) here, not on the main
// thread, which may be busy when it comes, and asks the main loop to quit;
// a second signal shortens them (the stages still busy are reset at once).
// Once the bound has passed, whatever the main thread is doing, this thread
// ends the process.
void Watchdog()
{
    int64_t endAt = -1;
    int signalCount = 0;
    for (;;) {
        int wait = -1;
        if (endAt >= 0) {
            const int64_t left = endAt - MonotonicMs();
            if (left <= 0)
                break;
            wait = int(left);
        }
        pollfd p{g_pipe[0], POLLIN, 0};
        int newSignals = 0, others = 0;
        if (::poll(&p, 1, wait) <= 0 || !ReadCauses(newSignals, others))
            continue;
        if (endAt < 0) {
            SetQuitDeadlines(kQuitStopMs, kQuitDrainMs, kQuitThreadsMs);
            endAt = MonotonicMs() + kQuitBoundMs;
        }
        signalCount += newSignals;
        if (newSignals > 0 && signalCount >= 2) {
            DebugLog("quit: a second signal ends the program within %d ms", kSecondSignalBoundMs);
            // The stop's end and its deletion on the service keep most of
            // the second; node threads are not waited for (a thread still in
            // its node keeps the tree), so that the program's end, the
            // settings saved, fits in the rest.
            SetQuitDeadlines(0, kSecondSignalDrainMs, 0);
            endAt = std::min(endAt, MonotonicMs() + kSecondSignalBoundMs);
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
    const int endCode = g_endCode.load();
    if (endCode < 0)
        DebugLog("quit requested by a signal");
    else if (g_endCause.load() == EndCause::DisplayGone)
        DebugLog("quit requested: the display is gone");
    else
        DebugLog("quit requested: exit(%d) was called", endCode);
    g_quitAsked = true;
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

// Qt's X11 platform reads its connection in a GLib source whose functions
// lie in its event dispatcher object and whose first field after the GSource
// header is that dispatcher (it may recurse into nested loops). It calls
// exit() once the connection has broken, every time it is dispatched.
bool IsToolkitSource(GSource *source, const void *dispatcher)
{
    constexpr size_t kDispatcherObjectBytes = 1024;
    const auto *funcs = reinterpret_cast<const char *>(source->source_funcs);
    const auto *object = static_cast<const char *>(dispatcher);
    if (funcs < object || funcs >= object + kDispatcherObjectBytes)
        return false;
    const void *first = nullptr;
    std::memcpy(&first, reinterpret_cast<const char *>(source) + sizeof(GSource), sizeof first);
    return first == dispatcher && g_source_get_can_recurse(source);
}

GSource *FindToolkitSource()
{
    QAbstractEventDispatcher *dispatcher = QCoreApplication::instance()->thread()->eventDispatcher();
    if (!dispatcher || !dispatcher->inherits("QEventDispatcherGlib"))
        return nullptr;
    GMainContext *context = g_main_context_default();
    // Ids are handed out in order: a new source's id bounds those in use.
    GSource *probe = g_idle_source_new();
    const guint last = g_source_attach(probe, context);
    g_source_destroy(probe);
    g_source_unref(probe);
    for (guint id = 1; id < last; ++id) {
        GSource *source = g_main_context_find_source_by_id(context, id);
        if (source && IsToolkitSource(source, dispatcher))
            return g_source_ref(source);
    }
    return nullptr;
}

// The toolkit's source is not dispatched again: the quit's own loop would
// otherwise run into its exit() once more.
void DetachToolkitSource()
{
    GSource *current = g_main_current_source();
    const void *dispatcher = QCoreApplication::instance()->thread()->eventDispatcher();
    if (current && current != g_toolkitSource && dispatcher && IsToolkitSource(current, dispatcher))
        g_source_destroy(current);
    if (g_toolkitSource)
        g_source_destroy(g_toolkitSource);
}

[[noreturn]] void EndNow(int code)
{
    DebugLogFlush();
    std::fflush(nullptr);
    ::_exit(code);
}

} // namespace

void InstallQuitOnSignal()
{
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_ownPid.store(::getpid());
    if (::pipe2(g_toMain, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_toMain[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        if (DrainPipe(g_toMain[0]))
            QuitRequested();
    });
    std::thread(Watchdog).detach();
    SetDisplayLossHook(QuitForLostDisplay);
    if (qGuiApp && qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        // Qt's own connection is left to end in exit() (ExitThroughQuit):
        // xcb shares it with Xlib, which cannot send on it again once
        // broken.
        g_toolkitSource = FindToolkitSource();
        if (!g_toolkitSource)
            DebugLog("quit: the X11 platform's event source was not found: a lost display ends the program at once");
    }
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

bool QuitAsked()
{
    return g_quitAsked || g_endCode.load() >= 0;
}

int ProgramExitCode(int loopResult)
{
    const int asked = g_endCode.load();
    return asked >= 0 ? asked : loopResult;
}

bool DisplayGoneOrExitCalled()
{
    return g_endCode.load() >= 0;
}

void SetProgramEnd(std::function<void(int)> end)
{
    g_programEnd = std::move(end);
}

void ProgramEndBegins()
{
    g_programEndBegun = true;
}

void QuitForLostDisplay()
{
    KeepEndCode(kExitDisplayLost, EndCause::DisplayGone);
    DebugLog("quit: the display is gone; the program quits as on a quit signal");
    // At once, not when the watchdog reads its pipe: no window from now on.
    SetQuitDeadlines(kQuitStopMs, kQuitDrainMs, kQuitThreadsMs);
    ToWatchdog(kLostDisplayByte);
}

void ExitThroughQuit(int code, void (*realExit)(int))
{
    // A forked child's exit() is its own: the quit belongs to the process
    // that installed it.
    if (g_pipe[1] < 0 || !QCoreApplication::instance() || !InOwnProcess())
        realExit(code);
    if (!IsMainThread()) {
        // Its caller must not go on; the main thread ends the process.
        DebugLog("quit: exit(%d) was called on another thread, which waits; the program quits in order", code);
        KeepEndCode(code, EndCause::ExitCalled);
        SetQuitDeadlines(kQuitStopMs, kQuitDrainMs, kQuitThreadsMs);
        ToWatchdog(kLostDisplayByte);
        for (;;)
            ::pause();
    }
    // Nested calls are the quit's own loop meeting a library's exit() again
    // (Xlib's on Qt's connection, each time Qt sends on it); many mean the
    // toolkit's source could not be set aside.
    constexpr int kMostNestedExits = 32;
    if (g_programEndBegun) {
        DebugLog("quit: exit(%d) was called during the program's end: the process ends now", code);
        EndNow(ProgramExitCode(code));
    }
    if (++g_exitDepth > kMostNestedExits) {
        DebugLog("quit: exit(%d) was called %d times while the quit ran: the process ends now", code, g_exitDepth);
        EndNow(ProgramExitCode(code));
    }
    DebugLog("quit: exit(%d) was called on the main thread; the program quits in order", code);
    KeepEndCode(code, EndCause::ExitCalled);
    DetachToolkitSource();
    SetQuitDeadlines(kQuitStopMs, kQuitDrainMs, kQuitThreadsMs);
    ToWatchdog(kLostDisplayByte);
    QuitRequested();
    // Until the quit ends the loops (every loop ends with the main loop).
    QEventLoop loop;
    loop.exec();
    const int exitCode = ProgramExitCode(code);
    if (g_programEnd)
        g_programEnd(exitCode);
    EndNow(exitCode);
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
