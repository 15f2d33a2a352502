#include "ui/dialogs/UpdateBoxCommander.h"

#include "Control/CommandIds.h"
#include "Control/commands/UpdateCommands.h"
#include "Control/commands/WindowCommands.h"
#include "core/GlobalCommander.h"
#include "toolkit/Button.h"
#include "toolkit/Label.h"
#include "ui/dialogs/UpdateWin.h"

UpdateBoxCommander::UpdateBoxCommander(CommandTarget *parent, const char *name)
    : CommandTarget(parent, name, false)
    , m_okHandler(this, &UpdateBoxCommander::btnOkPressed)
    , m_noHandler(this, &UpdateBoxCommander::btnNoPressed)
    , m_cancelHandler(this, &UpdateBoxCommander::btnCancelPressed)
    , m_closeHandler(this, &UpdateBoxCommander::btnClosePressed)
{
    setKind(node_kind::UpdateBoxCommander);
}

UpdateBoxCommander::~UpdateBoxCommander()
{
    // Only while a prompt runs; its handler deletes the window.
    if (m_updateWindow)
        m_updateWindow->close();
}

void UpdateBoxCommander::execCommand(Command *cmd)
{
    switch (cmd->type()) {
    case cmd_id::UpdateBoxCmd: {
        ExecCommandLogScope log(this, cmd);
        onUpdateBoxCmd(cmd);
        break;
    }
    case cmd_id::QuitCmd: {
        ExecCommandLogScope log(this, cmd);
        onQuitCmd(cmd);
        break;
    }
    default:
        break;
    }
}

void UpdateBoxCommander::onUpdateBoxCmd(Command *cmd)
{
    // One prompt at a time: a second one asked from the open prompt's loop
    // keeps the result its sender preset.
    if (m_busy)
        return;
    m_busy = true;
    auto *box = static_cast<UpdateBoxCmd *>(cmd);

    m_updateWindow = new UpdateWin(nullptr, UWT_SUGGESTED);
    CreateHandlers();
    m_updateWindow->m_lblMessage->setText(box->message);
    m_updateWindow->m_lblVersion->setText(box->versionText);
    m_updateWindow->setType(box->windowType == 0 ? UWT_FORCED : UWT_SUGGESTED);
    const int answer = m_updateWindow->exec();
    // A loop ended from outside (the program quitting) leaves the prompt
    // open and the answer at 0, "install": that is no answer at all.
    const bool unanswered = m_updateWindow->isVisible();
    m_updateWindow->hide();
    box->result = unanswered ? int(UpdateWin::ResultClosed) : answer;

    // The prompt is hidden now, so the mask does not hold it.
    GetVisibleWindowsCmd visible;
    getGlobalCommander()->execCommand(&visible);
    const bool nothingShown = visible.m_mask == 0;
    if (nothingShown) {
        ShowWindowsCmd waiting(WAITING_WINDOW);
        getGlobalCommander()->execCommand(&waiting);
    }
    delete m_updateWindow;
    m_updateWindow = nullptr;
    if (nothingShown) {
        ShowWindowsCmd none(0);
        getGlobalCommander()->execCommand(&none);
    }
    m_busy = false;
}

void UpdateBoxCommander::onQuitCmd(Command *)
{
    if (m_updateWindow)
        m_updateWindow->close();
}

void UpdateBoxCommander::CreateHandlers()
{
    m_updateWindow->m_btnInstall->setPressedEvent(&m_okHandler);
    m_updateWindow->m_btnSkip->setPressedEvent(&m_noHandler);
    m_updateWindow->m_btnRemind->setPressedEvent(&m_cancelHandler);
    m_updateWindow->m_btnClose->setPressedEvent(&m_closeHandler);
}

void UpdateBoxCommander::btnOkPressed()
{
    m_updateWindow->done(UpdateWin::ResultInstall);
}

void UpdateBoxCommander::btnNoPressed()
{
    m_updateWindow->done(UpdateWin::ResultSkip);
}

void UpdateBoxCommander::btnCancelPressed()
{
    m_updateWindow->done(UpdateWin::ResultRemind);
}

void UpdateBoxCommander::btnClosePressed()
{
    m_updateWindow->done(UpdateWin::ResultClosed);
}
