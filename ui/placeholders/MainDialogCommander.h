#pragma once
// Stand-in for the main window's controller. As the real one, it creates the
// waiting window when it is constructed and shows it at once, so something is
// on screen while the tree starts; the UI root hides and shows it from then
// on. The main window itself is not in this build: m_mainWindow stays null
// (tests put a real one in), and while it is null a ShowWindowsCmd asking for
// the main window shows a small window that says so, with a Quit button, so a
// run never ends with no window; that window counts as the main window for
// GetVisibleWindowsCmd. GetMainWindowCmd answers m_mainWindow; QuitCmd closes
// every window it has.
//
// Window commands arrive on the main thread; the others pass by on any
// thread untouched. No thread of its own; no locks; the members are main
// thread only.

#include "toolkit/WaitingWindow.h"
#include "ui/main/MainWindow.h"
#include "ui/placeholders/StandInCommander.h"

class MainDialogCommander : public StandInCommander
{
public:
    MainDialogCommander(CommandTarget *parent, const char *name)
        : StandInCommander(parent, name, "MainDialogCommander", node_kind::MainDialogCommander, "main window"),
          m_waitingWindow(new WaitingWindow(nullptr))
    {
        m_waitingWindow->show();
    }
    ~MainDialogCommander() override
    {
        delete m_waitingWindow;
        delete m_mainWindow;
        delete m_missingMainWindow;
    }

    // Re-reads what the main window shows; nothing to read in this stand-in.
    void LoadControls() {}

    void execCommand(Command *cmd) override
    {
        switch (cmd->type()) {
        case cmd_id::ShowWindowsCmd:
            if (!m_mainWindow)
                ShowMissingMainWindow((static_cast<ShowWindowsCmd *>(cmd)->m_mask & MAIN_WINDOW) != 0);
            break;
        case cmd_id::GetVisibleWindowsCmd:
            if (m_missingMainWindow && m_missingMainWindow->isVisible())
                static_cast<GetVisibleWindowsCmd *>(cmd)->m_mask |= MAIN_WINDOW;
            break;
        case cmd_id::GetMainWindowCmd:
            static_cast<GetMainWindowCmd *>(cmd)->m_mainWindow = static_cast<QWidget *>(m_mainWindow);
            break;
        case cmd_id::QuitCmd:
            for (QWidget *w : {static_cast<QWidget *>(m_mainWindow), static_cast<QWidget *>(m_waitingWindow),
                               m_missingMainWindow})
                if (w)
                    w->close();
            break;
        default: break;
        }
    }

    WaitingWindow *m_waitingWindow;     // owned; shown from construction on
    MainWindow *m_mainWindow = nullptr; // owned; null in this build

private:
    void ShowMissingMainWindow(bool show)
    {
        if (!m_missingMainWindow && show)
            m_missingMainWindow =
                CreateNotInThisBuildWindow("MainWindowStandIn", "The main window is not in this build yet.");
        if (m_missingMainWindow)
            m_missingMainWindow->setVisible(show);
    }

    QWidget *m_missingMainWindow = nullptr; // owned; made when first asked for
};
