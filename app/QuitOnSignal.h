#pragma once
// SIGTERM, SIGINT and SIGHUP end the event loop like closing the last
// window, so the program shuts down in order (settings saved, threads
// stopped) when a session manager, a closed terminal or a user asks it to
// quit. A broadcast under way is stopped first, through the root as the STOP
// button stops it: a start still running through the tree finishes, the stop
// follows, and the recording is finished; the loop ends once the root is
// idle, or after kQuitStopBoundMs at the latest. A second signal ends the
// loop at once. A signal during the start-up (the remembered login and its
// boxes wait in loops of their own) ends those waits, and the main loop
// ends as soon as it begins.
// Main thread; the signal handler only writes one byte to a pipe.

constexpr int kQuitStopBoundMs = 8000;
// The log's line once the main loop takes events.
constexpr const char kMainLoopRunsLine[] = "main loop running";

// Before anything that can wait; the application object must exist.
void InstallQuitOnSignal();
// QApplication::exec() for the program's one main loop.
int ExecMainLoop();
