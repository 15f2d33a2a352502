#pragma once
// A display connection that breaks (the X server ended, or dropped this
// connection). Xlib's own answer is to end the whole process with exit(1) on
// whichever thread noticed the break: static objects are then destroyed under
// running threads, and a recording is left unfinished. Instead a watched
// connection notes the break in its owner's flag, the program is told once
// through the hook, and the Xlib call that noticed returns with a failure;
// every later call on that connection fails at once without waiting.
// XCloseDisplay stays safe on it.
//
// Owners of a connection check their flag after their calls and then stop
// using it (no request is sent, a grab reports that the display is gone).
// Any thread: the flag is an atomic, the hook is read atomically and runs on
// the thread that noticed the break.

#include <atomic>

// The program's answer to a lost display (the quit); installed once from
// above. The first break of any watched connection calls it, later ones do
// not.
using DisplayLossHook = void (*)();
void SetDisplayLossHook(DisplayLossHook hook);

// display: an Xlib Display* (kept untyped so that callers need not include
// Xlib) that only Xlib sends on. A break of it sets *lost (which must outlive
// the connection) and calls the hook. Also puts the process-wide I/O error
// handler in place (it replaces one installed before, such as the toolkit's,
// which ends the process). Not for the toolkit's own connection: xcb sends
// on it too, and Xlib, unable to take it back once broken, would fail its
// next request by a crash; its break ends in Xlib's exit().
void WatchDisplayConnection(void *display, std::atomic<bool> *lost);
