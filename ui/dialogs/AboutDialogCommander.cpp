/*
 * Builds one AboutWindow in initialize, binds its three buttons to member handlers, and reuses
 * that window for each AboutCmd. For each showing the window is reparented to the command's
 * window, centred, run modally with exec and then detached again. Close and OK both end the dialog
 * with result 0; the link button opens the maker's site and shows an error message if that fails.
 */
#include "ui/dialogs/AboutDialogCommander.h"

#include "Control/CommandIds.h"
#include "Control/commands/WindowCommands.h"
#include "core/GlobalCommander.h"
#include "toolkit/Button.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/MessageWindow.h"
#include "tools/DesktopServices.h"
#include "ui/dialogs/AboutWindow.h"

#include "QuillonVersion.h"

AboutDialogCommander::AboutDialogCommander(CommandTarget *parent, const char *name)
    : CommandTarget(parent, name, false)
    , m_closeHandler(this, &AboutDialogCommander::btnClosePressed)
    , m_okHandler(this, &AboutDialogCommander::btnOKPressed)
    , m_linkHandler(this, &AboutDialogCommander::btnTolvaneLinkPressed)
{
    setKind(node_kind::AboutDialogCommander);
}

AboutDialogCommander::~AboutDialogCommander()
{
    // A parent that deleted the window first would leave this pointer dangling, which is why
    // onAboutCmd detaches the window after each showing.
    delete m_aboutWindow;
    m_aboutWindow = nullptr;
}

void AboutDialogCommander::initialize()
{
    // The same progress step the quality suggestion node shows.
    ShowInitializingProgressCmd progress(GlobalCommander::tr("Initialize Quality Suggestion"));
    getGlobalCommander()->execCommand(&progress);
    m_aboutWindow = new AboutWindow(nullptr);
    m_aboutWindow->SetVersion(QStringLiteral(QUILLON_VERSION));
    // The binding stores pointers to the member handlers, so it needs the window to exist, and the
    // handlers live as long as this node.
    CreateBtnHandlers();
    m_aboutWindow->hide();
    CommandTarget::initialize();
}

void AboutDialogCommander::execCommand(Command *cmd)
{
    // Only AboutCmd is handled here; every command, this one included, still reaches
    // CommandTarget::execCommand afterwards.
    if (cmd->type() == cmd_id::AboutCmd) {
        ExecCommandLogScope log(this, cmd);
        onAboutCmd(cmd);
    }
    CommandTarget::execCommand(cmd);
}

void AboutDialogCommander::onAboutCmd(Command *cmd)
{
    // Before initialize has run there is no window, and the command does nothing.
    if (!m_aboutWindow)
        return;
    QWidget *parent = static_cast<AboutCmd *>(cmd)->m_parent;
    // The flags are passed again because setParent with flags replaces the window flags; plain
    // setParent would turn the dialog into a child widget of parent.
    m_aboutWindow->setParent(parent, CustomDialog::WndFlags());
    m_aboutWindow->setWindowModality(Qt::WindowModal);
    DesktopHandler::CreateInstance()->CenterWindowToMonitor(m_aboutWindow, parent);
    m_aboutWindow->raise();
    // exec blocks in a nested event loop until one of the button handlers calls done().
    m_aboutWindow->exec();
    // Detaching it lets the sender's window be closed or deleted without taking this window along.
    m_aboutWindow->setParent(nullptr, CustomDialog::WndFlags());
}

void AboutDialogCommander::CreateBtnHandlers()
{
    m_aboutWindow->m_btnClose->setPressedEvent(&m_closeHandler);
    m_aboutWindow->m_btnOK->setPressedEvent(&m_okHandler);
    m_aboutWindow->m_btnLink->setPressedEvent(&m_linkHandler);
}

void AboutDialogCommander::btnClosePressed()
{
    m_aboutWindow->done(0);
}

void AboutDialogCommander::btnOKPressed()
{
    m_aboutWindow->done(0);
}

void AboutDialogCommander::btnTolvaneLinkPressed()
{
    // The error message is shown only when openUrl reports that the page could not be opened.
    if (!openUrl(AboutWindow::kMakerSite))
        MessageWindow::MessageShow(GlobalCommander::tr("Error opening web page"),
                                   GlobalCommander::tr("Unable to open web page"), MessageBtn(MWT_OK), nullptr,
                                   MIT_ERROR, true, QString());
}
