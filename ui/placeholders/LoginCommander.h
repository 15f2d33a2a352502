#pragma once
// Stand-in for the login controller: signing in is not in this build. Its
// login window (made by initialize, hidden until the UI root shows it) says
// so and has a Quit button. A remembered user's LoginCmd ends as a login that
// failed: the login window is shown. QuitCmd closes the window.
//
// Window commands arrive on the main thread; the others pass by on any
// thread untouched. No thread of its own; no locks; the member is main
// thread only.

#include "ui/placeholders/StandInCommander.h"

class LoginCommander : public StandInCommander
{
public:
    LoginCommander(CommandTarget *parent, const char *name)
        : StandInCommander(parent, name, "LoginCommander", node_kind::Base, "signing in")
    {
    }
    ~LoginCommander() override { delete m_loginWindow; }

    void initialize() override
    {
        m_loginWindow =
            CreateNotInThisBuildWindow("LoginWindow", "Signing in to Tolvane is not available in this build yet.");
    }

    // Fills the login window from the settings; nothing to fill here.
    void LoadControls() {}

    void execCommand(Command *cmd) override
    {
        if (cmd->type() == cmd_id::QuitCmd && m_loginWindow) {
            m_loginWindow->close();
        } else if (cmd->type() == cmd_id::LoginCmd) {
            ShowWindowsCmd show(LOGIN_WINDOW);
            getGlobalCommander()->execCommand(&show);
        }
    }

    QWidget *m_loginWindow = nullptr; // owned
};
