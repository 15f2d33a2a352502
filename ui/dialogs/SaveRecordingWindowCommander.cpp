#include "ui/dialogs/SaveRecordingWindowCommander.h"

#include "Control/CommandIds.h"
#include "Control/commands/WindowCommands.h"
#include "core/GlobalCommander.h"
#include "toolkit/Button.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/Edit.h"
#include "toolkit/MessageWindow.h"
#include "ui/dialogs/SaveRecordingWindow.h"

#include <QPointer>

SaveRecordingWindowCommander::SaveRecordingWindowCommander(CommandTarget *parent, const char *name)
    : CommandTarget(parent, name, false)
    , m_saveHandler(this, &SaveRecordingWindowCommander::btnSavePressed)
    , m_deleteHandler(this, &SaveRecordingWindowCommander::btnDeletePressed)
{
    setKind(node_kind::SaveRecordingWindowCommander);
}

SaveRecordingWindowCommander::~SaveRecordingWindowCommander()
{
    // Null unless the controller ends inside its own run, which the UI root
    // never does: it is destroyed after the event loops, and the quit ends
    // an open dialog first.
    delete m_window;
}

void SaveRecordingWindowCommander::execCommand(Command *cmd)
{
    if (cmd->type() == cmd_id::QuitCmd) {
        ExecCommandLogScope log(this, cmd);
        onQuitCmd(cmd);
    } else if (cmd->type() == cmd_id::SaveRecordingWindowCmd) {
        ExecCommandLogScope log(this, cmd);
        onSaveRecordingWindowCmd(cmd);
    }
    CommandTarget::execCommand(cmd);
}

void SaveRecordingWindowCommander::onSaveRecordingWindowCmd(Command *cmd)
{
    if (m_busy)
        return;
    m_busy = true;
    auto *ask = dynamic_cast<SaveRecordingWindowCmd *>(cmd);
    if (!ask) {
        m_busy = false;
        return;
    }

    SaveRecordingWindow *window = new SaveRecordingWindow(ask->m_parent);
    m_window = window;
    CreateHandlers();

    GetMainWindowCmd main;
    getGlobalCommander()->execCommand(&main);
    DesktopHandler::CreateInstance()->CenterWindowToMonitor(window, static_cast<QWidget *>(main.m_mainWindow));

    const QPointer<SaveRecordingWindow> guard(window);
    const int result = window->exec();
    // A parent given by the sender may have taken the window with it: Qt
    // then reports a reject (0), which would read as a save.
    ask->m_result = guard ? result : SaveRecordingWindow::kNoChoice;
    if (guard)
        ask->m_name = guard->m_editName->text();
    delete guard;
    m_window = nullptr;
    m_busy = false;
}

void SaveRecordingWindowCommander::CreateHandlers()
{
    m_window->m_btnSave->setPressedEvent(&m_saveHandler);
    m_window->m_btnDelete->setPressedEvent(&m_deleteHandler);
}

void SaveRecordingWindowCommander::btnSavePressed()
{
    m_window->done(0);
}

void SaveRecordingWindowCommander::btnDeletePressed()
{
    const int answer = MessageWindow::MessageShow(
        GlobalCommander::tr("Warning - Delete Recording?"),
        GlobalCommander::tr("Are you sure that you would like to delete this recording on the Tolvane server?"),
        MessageBtn(MWT_YES, MWT_NO), nullptr, MIT_WARNING, true, QString());
    // The dialog may have been ended while the question was up (a quit).
    if (answer == MWT_YES && m_window && m_window->isVisible())
        m_window->done(1);
}

void SaveRecordingWindowCommander::onQuitCmd(Command *)
{
    if (m_busy && m_window)
        m_window->done(SaveRecordingWindow::kNoChoice);
}
