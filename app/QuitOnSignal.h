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
// A second signal ends the program at once. A signal during the start-up
// (the remembered login and its boxes wait in loops of their own) ends those
// waits, and the main loop ends as soon as it begins. From the first signal
// on no window is shown any more (a box takes its default answer).
// Main thread; the signal handler only writes one byte to a pipe, read by
// the quit's watchdog thread (started here), which keeps the times and
// tells the main loop.

constexpr int kQuitStopMs = 4000;
constexpr int kQuitDrainMs = 5500;
constexpr int kQuitThreadsMs = 7000;
constexpr int kQuitBoundMs = 10000;
// The exit code when the watchdog ended the process at the bound: the end
// was cut short (a recording may be unfinished), which must not look like
// an orderly end to whoever started the program.
constexpr int kExitQuitCutShort = 3;
// The log's line once the main loop takes events.
constexpr const char kMainLoopRunsLine[] = "main loop running";

// Before anything that can wait; the application object must exist.
void InstallQuitOnSignal();
// QApplication::exec() for the program's one main loop.
int ExecMainLoop();
// Whether a quit signal came (main thread).
bool QuitBySignal();
