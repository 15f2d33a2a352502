#pragma once
// A display connection that breaks (the X server ended, or dropped this
// connection). Xlib's own answer is to end the whole process with exit(1) on
// whichever thread noticed the break: static objects are then destroyed under
// running threads, and a recording is left unfinished. Instead a watched
// connection notes the break in its owner's watch, the program is told once
// through the hook, and the Xlib call that noticed returns with a failure;
// every later call on that connection fails at once without waiting.
//
// Xlib keeps a broken connection locked for the thread that met the break
// (it expects that thread to end the process): any other thread's call on
// it, XCloseDisplay included, waits for ever. So a connection is closed
// through CloseDisplayConnection, which leaves one broken on another thread
// open.
//
// Owners of a connection check their watch after their calls and then stop
// using it (no request is sent, a grab reports that the display is gone).
// Any thread: the watch is written once by the thread that met the break,
// the hook is read atomically and runs on that thread.

#include <atomic>

#include <pthread.h>

// The program's answer to a lost display (the quit); installed once from
// above. The first break of any watched connection calls it, later ones do
// not.
using DisplayLossHook = void (*)();
void SetDisplayLossHook(DisplayLossHook hook);

// What the owner of a watched connection keeps of it; must outlive the
// connection.
struct DisplayWatch
{
    std::atomic<bool> lost{false}; // set once the connection broke
    pthread_t brokenOn{};          // the thread that met the break; written before lost is set
};

// display: an Xlib Display* (kept untyped so that callers need not include
// Xlib) that only Xlib sends on. A break of it sets watch->lost and calls the
// hook. Also puts the process-wide I/O error handler in place (it replaces
// one installed before, such as the toolkit's, which ends the process). Not
// for the toolkit's own connection: xcb sends on it too, and Xlib, unable to
// take it back once broken, would fail its next request by a crash; its
// break ends in Xlib's exit().
void WatchDisplayConnection(void *display, DisplayWatch *watch);

// Closes a watched connection, unless it broke on another thread than the
// caller's: that one is left open (the lost display ends the program), as
// closing it would wait for ever. A break met by the close itself is met on
// this thread and does not stop it.
void CloseDisplayConnection(void *display, const DisplayWatch &watch);
