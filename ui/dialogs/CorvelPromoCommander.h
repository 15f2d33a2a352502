#pragma once
// CorvelPromoCommander: the production-switcher promotion's controller, a
// child of the UI root (node name "LoginCommander"). It builds the
// CorvelPromoWindow once at start-up and shows that same window modally for
// every CorvelPromoCmd, over the command's parent window when it has one;
// the sender stays blocked until the window closes and then reads the
// result. With the show-again box cleared, either button writes
// "show_corvel_promo" as "false" and saves the global settings file. The
// box keeps its state from one showing to the next. Nothing in the program
// sends the command.
//
// Pins: none. Thread: none of its own; the command is handled on the main
// thread, where its sender runs, and then goes on to the base. Locks: none.

#include "Control/CommandTarget.h"
#include "toolkit/HandledEvent.h"

class CorvelPromoWindow;

class CorvelPromoCommander : public CommandTarget
{
public:
    // The maker's page for the production switcher.
    static const char kProductPage[];

    CorvelPromoCommander(CommandTarget *parent, const char *name);
    ~CorvelPromoCommander() override;

    void initialize() override;
    void execCommand(Command *cmd) override;

    void onCorvelPromoCmd(Command *cmd);
    void CreateBtnHandlers();
    void btnDownloadPressed();
    void btnIgnorePressed();

    CorvelPromoWindow *m_window = nullptr; // owned; made by initialize
    EventHandler<CorvelPromoCommander> m_ignoreHandler;
    EventHandler<CorvelPromoCommander> m_downloadHandler;

private:
    // With the show-again box cleared: the setting written and saved.
    void RememberNotToShowAgain();
};
