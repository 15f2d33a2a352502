/*
 * Answers each PostToChannelWindowCmd with a freshly built dialog. The old window is replaced and
 * all four handlers are bound again to the new widgets. The dialog runs modally, and its exit code
 * and the notify box are copied into the command. The two check-change handlers keep exactly one
 * of draft and publish ticked, and POST turns that choice into exit code 1 or 2.
 */
#include "ui/dialogs/PostToChannelCommander.h"

#include "Control/CommandIds.h"
#include "Control/commands/WindowCommands.h"
#include "core/GlobalCommander.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/DesktopHandler.h"

PostToChannelCommander::PostToChannelCommander(CommandTarget *parent, const char *name)
    : CommandTarget(parent, name, false)
    , m_postHandler(this, &PostToChannelCommander::btnPostPressed)
    , m_deleteHandler(this, &PostToChannelCommander::btnDeletePressed)
    , m_publishNowHandler(this, &PostToChannelCommander::checkPublishNowCheckChanged)
    , m_saveDraftHandler(this, &PostToChannelCommander::checkSaveDraftCheckchanged)
{
    setKind(node_kind::PostToChannelCommander);
}

PostToChannelCommander::~PostToChannelCommander()
{
    delete m_window;
    m_window = nullptr;
}

void PostToChannelCommander::initialize()
{
    ShowInitializingProgressCmd progress(GlobalCommander::tr("Initialize Before You Start Window"));
    getGlobalCommander()->execCommand(&progress);
    m_window = new PostToChannelWindow(nullptr);
    CreateBtnHandlers();
    m_window->hide();
    CommandTarget::initialize();
}

void PostToChannelCommander::execCommand(Command *cmd)
{
    if (cmd->type() == cmd_id::PostToChannelWindowCmd) {
        ExecCommandLogScope log(this, cmd);
        onPostToChannelWindowCmd(cmd);
    }
    CommandTarget::execCommand(cmd);
}

void PostToChannelCommander::onPostToChannelWindowCmd(Command *cmd)
{
    auto *ask = dynamic_cast<PostToChannelWindowCmd *>(cmd);
    // A command of this id but another class gets no answer.
    if (!ask)
        return;

    // A fresh window for every run: "Publish Now" ticked, nothing else.
    PostToChannelWindow *previous = m_window;
    m_window = new PostToChannelWindow(ask->m_parent);
    // previous may already be null if an earlier parent destroyed it, since m_window is a guarded
    // pointer; deleting null does nothing.
    delete previous;
    // The old bindings belonged to the deleted widgets, so the new buttons and boxes have none
    // until this runs.
    CreateBtnHandlers();

    GetMainWindowCmd main;
    getGlobalCommander()->execCommand(&main);
    // Centred on the main window's monitor, not on the command's parent.
    DesktopHandler::CreateInstance()->CenterWindowToMonitor(m_window, static_cast<QWidget *>(main.m_mainWindow));

    ask->m_result = m_window->exec();
    // Read after exec returns, so a dismissed dialog (result -1) still reports the box's state.
    ask->m_notify = m_window->m_chkNotify->checkState() == Qt::Checked;
}

void PostToChannelCommander::CreateBtnHandlers()
{
    m_window->m_btnPost->setPressedEvent(&m_postHandler);
    m_window->m_btnDelete->setPressedEvent(&m_deleteHandler);
    m_window->m_chkPublishNow->setChangedEvent(&m_publishNowHandler);
    m_window->m_chkSaveDraft->setChangedEvent(&m_saveDraftHandler);
}

void PostToChannelCommander::btnPostPressed()
{
    // Draft gives 1 and publish gives 2. The pair handlers keep exactly one of them ticked.
    m_window->done(m_window->m_chkPublishNow->isChecked() ? 2 : 1);
}

void PostToChannelCommander::btnDeletePressed()
{
    m_window->done(0);
}

void PostToChannelCommander::checkPublishNowCheckChanged()
{
    // Unticking a ticked "Publish Now" while draft is off fails the next test and ticks it again,
    // so this box cannot be cleared directly. It clears only when "Save Draft" is ticked.
    if (m_window->m_chkPublishNow->isChecked())
        m_window->m_chkSaveDraft->setChecked(false);
    if (!m_window->m_chkSaveDraft->isChecked())
        m_window->m_chkPublishNow->setChecked(true);
}

void PostToChannelCommander::checkSaveDraftCheckchanged()
{
    // The same rule mirrored: ticking draft clears publish, and draft cannot be unticked directly.
    if (m_window->m_chkSaveDraft->isChecked())
        m_window->m_chkPublishNow->setChecked(false);
    if (!m_window->m_chkPublishNow->isChecked())
        m_window->m_chkSaveDraft->setChecked(true);
}
