#pragma once
// UpdateBoxCommander: the update prompt's controller, a child of the UI
// root. For every UpdateBoxCmd it builds a fresh UpdateWin, runs it modally
// while the sender (the updater) stays blocked, writes the choice into the
// command (0 install, 1 skip, 2 remind, 3 closed) and deletes the window.
// When no window of the program is on screen afterwards, the waiting window
// flashes up while the prompt goes and every window ends hidden. A second
// UpdateBoxCmd that arrives while a prompt is open keeps its preset result;
// QuitCmd closes an open prompt, which then answers "closed", as does a
// prompt whose loop the end of the program cuts short.
//
// Pins: none. Thread: none of its own; both commands are handled on the main
// thread, where the updater and the quit run; nothing is passed on. Locks:
// none.

#include "Control/CommandTarget.h"
#include "toolkit/HandledEvent.h"

class UpdateWin;

class UpdateBoxCommander : public CommandTarget
{
public:
    UpdateBoxCommander(CommandTarget *parent, const char *name);
    ~UpdateBoxCommander() override;

    void execCommand(Command *cmd) override;

    void onUpdateBoxCmd(Command *cmd);
    void onQuitCmd(Command *cmd);
    void CreateHandlers();
    void btnOkPressed();
    void btnNoPressed();
    void btnCancelPressed();
    void btnClosePressed();

    EventHandler<UpdateBoxCommander> m_okHandler;
    EventHandler<UpdateBoxCommander> m_noHandler;
    EventHandler<UpdateBoxCommander> m_cancelHandler;
    EventHandler<UpdateBoxCommander> m_closeHandler;
    // Owned; exists only while an UpdateBoxCmd is handled (the UI root
    // reports it among the visible windows).
    UpdateWin *m_updateWindow = nullptr;
    bool m_busy = false; // an UpdateBoxCmd is being handled
};
