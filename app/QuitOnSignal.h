#pragma once
// SIGTERM, SIGINT and SIGHUP end the event loop like closing the last
// window, so the program shuts down in order (settings saved, threads
// stopped) when a session manager, a closed terminal or a user asks it to
// quit. A signal the program was started with ignored (SIGHUP under nohup,
// SIGINT in a background job) stays ignored.
//
// A broadcast under way is stopped first, through the root as the STOP
// button stops it: a start still running through the tree finishes, the stop
// follows, the recording is finished, and the service is told as after a
// stop (the broadcast deleted; the loop waits for those calls, which keep
// the quit's times too). The quit's times, from the signal, hold whatever a
// stage does (SetQuitDeadlines makes the pipeline's waits keep them):
//   kQuitStopMs   the stop's own time; then the stages still busy are reset
//                 (a network send blocked by a stalled peer ends);
//   kQuitDrainMs  the main loop ends once the root is idle and the stop's
//                 calls to the service are over, by then at the latest; what
//                 a stage still holds is given up;
//   kQuitThreadsMs the node threads are waited for until then; a thread
//                 still inside its node keeps the tree from being destroyed
//                 (the rest of the shut-down runs, the process ends);
//   kQuitBoundMs  the program has ended: past it the quit's watchdog ends
//                 the process.
// A second signal shortens the times: the stages still busy are reset and
// the shut-down's waits for node threads end at once; the main loop ends
// once the stop and its calls to the service (the broadcast's deletion is
// still tried) are over, by kSecondSignalDrainMs after it at the latest;
// the watchdog's bound is kSecondSignalBoundMs after it. A signal during
// the start-up (the remembered login and its boxes wait in loops of their
// own) ends those waits, and the main loop ends as soon as it begins. From
// the first signal on no window is shown any more (a box takes its default
// answer).
//
// A lost display quits the same way, with the same times: Xlib's breaks come
// through DisplayLoss.h (any thread), and a library that calls exit() (Qt's
// X11 platform on the main thread when its connection breaks) lands in
// ExitThroughQuit: there the main thread runs the quit in an event loop of
// its own, then the program's end (SetProgramEnd), and the process ends with
// _exit, so no static object is destroyed under running threads. Another
// thread that calls exit() waits for that end. Such a quit ends with
// kExitDisplayLost (or the code exit() was given).
//
// A child forked without a new program is left its own end: there exit()
// is the C library's and a quit signal does what it does without a handler;
// neither reaches the quit of the process that installed it.
//
// Main thread, except where said; the signal handler only writes one byte to
// a pipe, read by the quit's watchdog thread (started here), which keeps the
// times and tells the main loop.

#include <functional>

constexpr int kQuitStopMs = 4000;
constexpr int kQuitDrainMs = 5500;
constexpr int kQuitThreadsMs = 7000;
constexpr int kQuitBoundMs = 10000;
// From a second signal on; what is left of the bound is the program's end's
// (the settings saved).
constexpr int kSecondSignalDrainMs = 700;
constexpr int kSecondSignalBoundMs = 1000;
// The exit code when the watchdog ended the process at the bound: the end
// was cut short (a recording may be unfinished), which must not look like
// an orderly end to whoever started the program.
constexpr int kExitQuitCutShort = 3;
// The exit code of a program whose display went away: ended in order, but
// not because anyone asked it to.
constexpr int kExitDisplayLost = 1;
// The log's line once the main loop takes events.
constexpr const char kMainLoopRunsLine[] = "main loop running";

// Before anything that can wait; the application object must exist (and
// have connected to its display).
void InstallQuitOnSignal();
// QApplication::exec() for the program's one main loop.
int ExecMainLoop();
// Whether a quit came: a signal, a lost display or a library's exit().
bool QuitAsked();
// The program's exit code for what the main loop returned: a lost display
// or a library's exit() gives its own.
int ProgramExitCode(int loopResult);
// Whether the display went away or a library called exit(): the program's
// end must then end the process itself (no static destructors, nothing
// more on the display's connections).
bool DisplayGoneOrExitCalled();

// The program's end after its main loop (main's shut-down), given the exit
// code; returns only when the process is to end by returning from main.
// ExitThroughQuit runs it too, then ends the process whatever it returns.
void SetProgramEnd(std::function<void(int exitCode)> end);
// Said by the program's end as it begins: an exit() from then on ends the
// process at once (the broadcast stopped before the loop ended).
void ProgramEndBegins();

// A display connection broke. Any thread.
void QuitForLostDisplay();
// The program's exit() (C library's, taken over in the program only):
// routes a library's end of the process into the quit. Any thread; never
// returns. realExit: the C library's own, for when no quit can run (no
// application object, or not installed).
[[noreturn]] void ExitThroughQuit(int code, void (*realExit)(int));
