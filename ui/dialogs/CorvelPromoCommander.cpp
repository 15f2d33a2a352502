/*
 * Runs the production-switcher promotion. initialize builds the window once and binds its two
 * buttons. Each CorvelPromoCmd attaches that same window to the command's parent, centres it, runs
 * it modally, stores exec's result in the command and detaches it again. Both buttons first
 * persist the show-again choice, then close the window with 1 after opening the product page, or
 * with 0. Every command, handled or not, then goes on to the base class.
 */
#include "ui/dialogs/CorvelPromoCommander.h"

#include "Control/CommandIds.h"
#include "Control/commands/WindowCommands.h"
#include "core/GlobalCommander.h"
#include "settings/GlobalSettings.h"
#include "settings/HarvolySettings.h"
#include "settings/SettingsObject.h"
#include "settings/XmlValue.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/DesktopHandler.h"
#include "tools/DesktopServices.h"
#include "ui/dialogs/CorvelPromoWindow.h"

const char CorvelPromoCommander::kProductPage[] = "https://www.tolvane.com/corvel";

CorvelPromoCommander::CorvelPromoCommander(CommandTarget *parent, const char *name)
    : CommandTarget(parent, name, false)
    , m_ignoreHandler(this, &CorvelPromoCommander::btnIgnorePressed)
    , m_downloadHandler(this, &CorvelPromoCommander::btnDownloadPressed)
{
    setKind(node_kind::CorvelPromoCommander);
}

CorvelPromoCommander::~CorvelPromoCommander()
{
    delete m_window;
    m_window = nullptr;
}

void CorvelPromoCommander::initialize()
{
    ShowInitializingProgressCmd progress(GlobalCommander::tr("Initialize Promo Commander Suggestion"));
    getGlobalCommander()->execCommand(&progress);
    m_window = new CorvelPromoWindow(nullptr);
    CreateBtnHandlers();
    m_window->hide();
    CommandTarget::initialize();
}

void CorvelPromoCommander::execCommand(Command *cmd)
{
    if (cmd->type() == cmd_id::CorvelPromoCmd) {
        ExecCommandLogScope log(this, cmd);
        onCorvelPromoCmd(cmd);
    }
    CommandTarget::execCommand(cmd);
}

void CorvelPromoCommander::onCorvelPromoCmd(Command *cmd)
{
    // The parent and result are read only from the class that carries them.
    auto *promo = dynamic_cast<CorvelPromoCmd *>(cmd);
    // The window is null until initialize has run; a command of the right id but another class, or
    // one sent that early, leaves its result untouched.
    if (!promo || !m_window)
        return;
    QWidget *parent = promo->m_parent;
    // The window flags are passed again because reparenting a widget otherwise resets its flags,
    // which would lose the dialog's frameless, translucent form.
    m_window->setParent(parent, CustomDialog::WndFlags());
    m_window->setWindowModality(Qt::WindowModal);
    DesktopHandler::CreateInstance()->CenterWindowToMonitor(m_window, parent);
    m_window->raise();
    promo->m_result = m_window->exec();
    // Detached so the next command can attach it to a different parent, and so a parent deleting
    // its children never takes this owned window with it.
    m_window->setParent(nullptr, CustomDialog::WndFlags());
}

void CorvelPromoCommander::CreateBtnHandlers()
{
    m_window->m_btnLearnMore->setPressedEvent(&m_downloadHandler);
    m_window->m_btnIgnore->setPressedEvent(&m_ignoreHandler);
}

void CorvelPromoCommander::btnDownloadPressed()
{
    RememberNotToShowAgain();
    openUrl(kProductPage); // a browser that fails to open it is not reported
    m_window->done(1);
}

void CorvelPromoCommander::btnIgnorePressed()
{
    RememberNotToShowAgain();
    m_window->done(0);
}

void CorvelPromoCommander::RememberNotToShowAgain()
{
    // A ticked box means "keep showing": nothing is written and the settings file is not touched.
    if (m_window->m_chkShowAgain->isChecked())
        return;
    auto global = GetSettings()->GetGlobal();
    settings::XmlValue value;
    value.FromBool(false);
    global->SetItemContent(settings::gkey::show_corvel_promo.name, value.Text());
    global->Save();
}
