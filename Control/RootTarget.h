#pragma once
// How framework code reaches the root node, which lives above the framework:
// the root registers itself (and its way of posting a command to the main
// thread) when it is constructed and clears the registration when it goes.
// Both registrations are safe to read from any thread.

#include <functional>

class Command;
class CommandTarget;
class Event;
class Mutex;

void SetRootCommandTarget(CommandTarget *root);
CommandTarget *RootCommandTarget();

// Executes cmd synchronously through the root on the caller's thread; the
// caller keeps ownership. Without a root the command is logged and dropped.
void ExecuteThroughRoot(Command *cmd);

// The root's execCommandInQtThread: takes ownership of a heap command.
void SetPostCommandFunction(std::function<void(Command *)> post);
// Hands cmd (heap, ownership passes) to the registered poster; without one
// the command is logged and deleted.
void PostCommandToMainThread(Command *cmd);
// The other half of a handshake with the main thread: the caller posted a
// command whose handler notifies answered, and waits for it at most ms.
// False on time-out, and at once when no poster is registered any more:
// the root clears it first thing in its destructor, when the main thread
// has left its event loop for good and runs no posted command, so that a
// node thread does not wait through the shut-down for an answer that never
// comes (and is still inside a node when the nodes are destroyed).
bool WaitForMainThreadAnswer(Event &answered, int ms);

// The root's first broadcast error code of the current broadcast (0 when
// none), for nodes that must not start into a failed broadcast. Registered
// by the root; an empty function clears it.
void SetBroadcastErrorCodeFunction(std::function<int()> read);
// 0 while no root is registered.
int RootBroadcastErrorCode();

// The root's screen lock: held around each screen grab and while the capture
// frame moves; taken before the screen node's own area lock. Null while no
// root has registered one.
void SetRootScreenLock(Mutex *lock);
Mutex *RootScreenLock();
