#pragma once
// BeforeYouStartCommander: the stream settings dialog's controller, a child
// of the UI root. For every BeforeBroadcastWindowCmd it builds a fresh
// BeforeYouStartWindow over the command's entry points, centres it on the
// main window's monitor, runs it modally while the sender stays blocked and
// writes the result (1 START, 0 CANCEL or Escape), the name, the notify
// choice and a new copy of the chosen entry point (the sender owns it) back
// into the command, whatever the result. START is enabled only once the
// name field has had the focus, which empties its hint, and holds text.
//
// Pins: none. Thread: none of its own; the command is handled on the main
// thread, where the go-live step sends it; every command then goes on to
// the base. Locks: none.

#include "Control/CommandTarget.h"
#include "toolkit/HandledEvent.h"
#include "ui/dialogs/BeforeYouStartWindow.h"

#include <QPointer>

class BeforeYouStartCommander : public CommandTarget
{
public:
    BeforeYouStartCommander(CommandTarget *parent, const char *name);
    ~BeforeYouStartCommander() override;

    void initialize() override;
    void execCommand(Command *cmd) override;

    void onBeforeBroadcastWindowCmd(Command *cmd);
    void CreateBtnHandlers();
    void btnCancelPressed();
    void btnStartPressed();
    void editDescriptionFocusIn();
    void editDescriptionTextChangedIn();

    // Owned: the last run's window, kept hidden. Guarded, as a parent given
    // by the sender deletes it with itself.
    QPointer<BeforeYouStartWindow> m_window;
    EventHandler<BeforeYouStartCommander> m_cancelHandler;
    EventHandler<BeforeYouStartCommander> m_startHandler;
    EventHandler<BeforeYouStartCommander> m_focusInHandler;
    EventHandler<BeforeYouStartCommander> m_textChangedHandler;
    bool m_nameTouched = false; // the name field had the focus in this run
};
