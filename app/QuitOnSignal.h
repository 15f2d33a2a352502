#pragma once
// SIGTERM and SIGINT end the event loop like closing the last window, so
// the program shuts down in order (settings saved, threads stopped) when a
// session manager or a terminal asks it to quit. A broadcast under way is
// stopped first, through the root as the STOP button stops it: a start
// still running through the tree finishes, the stop follows, and the
// recording is finished; the loop ends once the root is idle, or after
// kQuitStopBoundMs at the latest. A second signal ends the loop at once.
// Main thread; the signal handler only writes one byte to a pipe.

constexpr int kQuitStopBoundMs = 8000;

void InstallQuitOnSignal();
