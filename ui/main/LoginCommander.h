#pragma once
// LoginCommander: the login window's controller and the whole login, from a
// remembered user at start-up (LoginCmd), the LOGIN button or the Return key
// to the main window with the account's events. The last child of the UI
// root. It owns the LoginWindow and a LoginController that talks to the
// service; the two free functions below carry a login's result on to the
// rest of the program through commands.
//
// Secrets: the password is kept for the run only (the settings store holds
// it in memory); the refresh token stays stored only when "Remember me" is
// ticked. Neither is ever logged.
//
// Pins: none. Thread: none of its own. QuitCmd and LoginCmd are handled on
// the main thread, where their senders run; every other command passes
// through on its sender's thread untouched. The web calls block the main
// thread (its events keep running, modal boxes included), so a second login
// can arrive while one runs: it is ignored with a log line. Locks: none; the
// window and m_loginRunning are touched on the main thread only.

#include "Control/CommandTarget.h"
#include "toolkit/HandledEvent.h"
#include "web/LoginController.h"
#include "web/WebChannel.h"

#include <vector>

class LoginWindow;

class LoginCommander : public CommandTarget
{
public:
    LoginCommander(CommandTarget *parent, const char *name);
    ~LoginCommander() override;

    // Makes the login window hidden and fills it from the settings.
    void initialize() override;
    void CreateBtnHandlers();
    // Fills the window from the settings; the UI root calls it whenever it
    // shows the window.
    void LoadControls();
    void execCommand(Command *cmd) override;

    void onQuitCmd(Command *cmd);
    void onLoginCmd(Command *cmd);

    void btnClosePressed();
    void btnCancelPressed();
    void btnLoginPressed();
    void btnForgotPressed();
    void btnRegisterPressed();
    void keyReturnPressed();

    LoginWindow *m_loginWindow = nullptr; // owned; made by initialize
    LoginController m_controller;
    EventHandler<LoginCommander> m_closeHandler;
    EventHandler<LoginCommander> m_cancelHandler;
    EventHandler<LoginCommander> m_loginHandler;
    EventHandler<LoginCommander> m_forgotHandler;
    EventHandler<LoginCommander> m_registerHandler;
    EventHandler<LoginCommander> m_returnHandler;

private:
    // True (logged) while a login runs.
    bool IgnoredWhileALoginRuns() const;
    bool m_loginRunning = false;
};

// The result of a login attempt: on success the settings are saved and the
// events fetched, then the main window opens; on failure the matching box is
// shown and the login window comes back. Main thread.
void LoginCommanderLoginFinishedCallback(LoginController *controller, bool authorised);
// Hands a received event list to the main window and opens it. Main thread.
void LoginCommanderChannelListReceivedCallback(std::vector<WebChannel> events);
