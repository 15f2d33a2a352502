#pragma once
// Stand-in for the root of the window controllers until the real windows
// exist. Handles ShowWindowsCmd: the login bit shows a small window that
// says signing in is not available in this build; every other window of the
// mask does not exist yet. Main thread (the command is a GuiCommand). Its
// one child is the quality suggestion.

#include "Control/CommandTarget.h"
#include "Control/commands/WindowCommands.h"

#include <QPointer>
#include <QWidget>

class UICommander : public CommandTarget
{
public:
    UICommander(CommandTarget *parent, const char *name);
    ~UICommander() override;

    void execCommand(Command *cmd) override;
    void CreateChilds();
    QWidget *loginWindow() const { return m_login; }

private:
    void onShowWindowsCmd(Command *cmd);
    QPointer<QWidget> m_login; // main thread only
};
