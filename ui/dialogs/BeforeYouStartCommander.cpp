/*
 * Creates a first window at start-up. For each BeforeBroadcastWindowCmd it replaces that window
 * with a new one over the command's parent and entry points, rebinds the four handlers, centres it
 * on the main window's monitor, fills its entry point list and runs it modally. The focus hook
 * clears the hint once per run. The text hook enables START only when the field has been touched
 * and holds text. The buttons end the dialog with 1 or 0.
 */
#include "ui/dialogs/BeforeYouStartCommander.h"

#include "Control/CommandIds.h"
#include "Control/commands/WindowCommands.h"
#include "core/GlobalCommander.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/Edit.h"
#include "ui/dialogs/BeforeYouStartWindow.h"
#include "web/WebEntryPoint.h"

BeforeYouStartCommander::BeforeYouStartCommander(CommandTarget *parent, const char *name)
    : CommandTarget(parent, name, false)
    , m_cancelHandler(this, &BeforeYouStartCommander::btnCancelPressed)
    , m_startHandler(this, &BeforeYouStartCommander::btnStartPressed)
    , m_focusInHandler(this, &BeforeYouStartCommander::editDescriptionFocusIn)
    , m_textChangedHandler(this, &BeforeYouStartCommander::editDescriptionTextChangedIn)
{
    setKind(node_kind::BeforeYouStartCommander);
}

BeforeYouStartCommander::~BeforeYouStartCommander()
{
    delete m_window;
    m_window = nullptr;
}

void BeforeYouStartCommander::initialize()
{
    ShowInitializingProgressCmd progress(GlobalCommander::tr("Initialize Before You Start Window"));
    getGlobalCommander()->execCommand(&progress);
    // Built with no entry points; this window only serves until the first command replaces it.
    m_window = new BeforeYouStartWindow(nullptr, nullptr);
    CreateBtnHandlers();
    m_window->hide();
    CommandTarget::initialize();
}

void BeforeYouStartCommander::execCommand(Command *cmd)
{
    if (cmd->type() == cmd_id::BeforeBroadcastWindowCmd) {
        ExecCommandLogScope log(this, cmd);
        onBeforeBroadcastWindowCmd(cmd);
    }
    CommandTarget::execCommand(cmd);
}

void BeforeYouStartCommander::onBeforeBroadcastWindowCmd(Command *cmd)
{
    // Repeats the dispatcher's check, so a direct call with another command type returns without
    // touching anything.
    if (cmd->type() != cmd_id::BeforeBroadcastWindowCmd)
        return;
    auto *ask = static_cast<BeforeBroadcastWindowCmd *>(cmd);
    // Reset before the new window exists, so that window's first focus clears the hint.
    m_nameTouched = false;

    // A fresh window for every run: nothing of the last one survives.
    BeforeYouStartWindow *previous = m_window;
    // The new window is made before the old one is deleted. The QPointer is null if the old
    // window's parent already deleted it, and deleting null does nothing.
    m_window = new BeforeYouStartWindow(ask->m_parent, ask->m_entryPoints);
    delete previous;
    // The handlers must be bound again because they were attached to the old window's controls.
    CreateBtnHandlers();

    GetMainWindowCmd main;
    getGlobalCommander()->execCommand(&main);
    // The window's constructor centred it with no reference; this centres it again over the main
    // window.
    DesktopHandler::CreateInstance()->CenterWindowToMonitor(m_window, static_cast<QWidget *>(main.m_mainWindow));

    m_window->LoadEvents();
    // exec returns the value passed to done(): 1 from START, 0 from CANCEL.
    ask->m_result = m_window->exec();

    // The window is only hidden once exec returns, so its controls still hold the input; if the
    // field never had the focus, this is the hint text.
    ask->m_streamTitle = m_window->m_editDescription->text();
    ask->m_notify = m_window->m_chkNotify->checkState() == Qt::Checked;
    // getSelectedEntryPoint gives either a new copy or null when no row is selected.
    ask->m_entryPoint = m_window->getSelectedEntryPoint();
    // The list is the command's; the window is kept hidden past it.
    m_window->m_entryPoints = nullptr;
}

void BeforeYouStartCommander::CreateBtnHandlers()
{
    m_window->m_btnCancel->setPressedEvent(&m_cancelHandler);
    m_window->m_btnStart->setPressedEvent(&m_startHandler);
    m_window->m_editDescription->focusInHook = &m_focusInHandler;
    m_window->m_editDescription->textChangedHook = &m_textChangedHandler;
}

void BeforeYouStartCommander::btnCancelPressed()
{
    m_window->done(0);
}

void BeforeYouStartCommander::btnStartPressed()
{
    m_window->done(1);
}

void BeforeYouStartCommander::editDescriptionFocusIn()
{
    // The first focus takes the hint away; later ones keep what was typed.
    if (m_nameTouched)
        return;
    m_nameTouched = true;
    m_window->m_editDescription->setText(QString());
}

void BeforeYouStartCommander::editDescriptionTextChangedIn()
{
    // m_nameTouched is set before the hint is cleared, so a text change caused by that clearing
    // sees the field as touched but empty, and START stays disabled.
    m_window->m_btnStart->setEnabled(m_nameTouched && !m_window->m_editDescription->text().isEmpty());
}
