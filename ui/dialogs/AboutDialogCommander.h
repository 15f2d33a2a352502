#pragma once
// AboutDialogCommander: the about dialog's controller, a child of the UI root
// (node name "LoginCommander"). It builds the AboutWindow once at start-up
// and shows that same window modally for every AboutCmd, over the command's
// parent window when it has one; the sender stays blocked until the dialog
// closes. Between showings the window is hidden and parentless.
//
// Pins: none. Thread: none of its own. AboutCmd is handled on the main
// thread, where its senders run; every command then goes on to the base.
// Locks: none.

#include "Control/CommandTarget.h"
#include "toolkit/HandledEvent.h"

class AboutWindow;

class AboutDialogCommander : public CommandTarget
{
public:
    AboutDialogCommander(CommandTarget *parent, const char *name);
    ~AboutDialogCommander() override;

    void initialize() override;
    void execCommand(Command *cmd) override;

    void onAboutCmd(Command *cmd);
    void CreateBtnHandlers();
    void btnClosePressed();
    void btnOKPressed();
    void btnTolvaneLinkPressed();

    AboutWindow *m_aboutWindow = nullptr; // owned; made by initialize
    EventHandler<AboutDialogCommander> m_closeHandler;
    EventHandler<AboutDialogCommander> m_okHandler;
    EventHandler<AboutDialogCommander> m_linkHandler;
};
