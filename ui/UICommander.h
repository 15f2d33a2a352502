#pragma once
// UICommander: the root of the window controllers, the root node's second
// child. Until the windows exist it stands in for them: ShowWindowsCmd with
// the login bit shows a small window that says signing in is not available
// in this build; every other window of the mask does not exist yet. Its one
// child is the quality suggestion node.
//
// The contract of every window controller under this node (written once,
// here, for the controllers that follow):
// - execCommand may run on any thread. Every command walks every child, so
//   the preview commands reach every controller on the preview node's
//   thread at frame rate, and queue-size and bitrate reports on the
//   pipeline threads that measured them.
// - Widgets are touched only while handling a window command on the main
//   thread (GuiCommand senders run there or post the command), or after a
//   queued hand-off to the main thread; a value a widget shows that arrives
//   on another thread is stored under the controller's own lock or as an
//   atomic and read on the main thread.
// - The frequent commands (PreviewCmd, ControlBarSetInfoCmd,
//   BroadcastStatusMessageCmd, the level values, the mixer's row volume) are
//   handled or ignored without the enter and leave log lines.
// - A controller reaches the pipeline and the other controllers only through
//   commands: getGlobalCommander()->execCommand for an immediate effect,
//   GlobalCommander::execCommandInQtThread for one that must not run inside
//   the current call. Only this node reaches into its children, for their
//   windows.
//
// Pins: none. Thread: none of its own; ShowWindowsCmd and QuitCmd arrive on
// the main thread. Locks: none; the login window is touched on the main
// thread only.

#include "Control/CommandTarget.h"
#include "Control/commands/WindowCommands.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class UICommander : public CommandTarget
{
public:
    UICommander(CommandTarget *parent, const char *name);
    ~UICommander() override;

    // The factory the program installs with SetUICommanderFactory.
    static std::shared_ptr<CommandTarget> Create(CommandTarget *parent);

    void execCommand(Command *cmd) override;
    void CreateChilds();
    QWidget *loginWindow() const { return m_login; }

private:
    void onShowWindowsCmd(Command *cmd);
    QPointer<QWidget> m_login; // main thread only
};
