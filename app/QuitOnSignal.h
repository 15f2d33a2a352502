#pragma once
// SIGTERM and SIGINT end the event loop like closing the last window, so
// the program shuts down in order (settings saved, threads stopped) when a
// session manager or a terminal asks it to quit. Main thread; the signal
// handler only writes one byte to a pipe.

void InstallQuitOnSignal();
