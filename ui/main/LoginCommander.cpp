/*
 * Runs the whole login on the main thread. initialize creates the hidden LoginWindow, binds its
 * buttons and Return key to the handlers and fills it from the settings; the handlers do nothing
 * until it has run. btnLoginPressed copies the window's fields into the global settings, asks the
 * LoginController to log in, and hands the result to LoginCommanderLoginFinishedCallback. On
 * success that callback saves the settings, fetches the event list and sends the commands that
 * open the main window; on failure it shows a box and brings the login window back. A RunningFlag
 * guard over m_loginRunning drops any login that starts while one is still running.
 */
#include "ui/main/LoginCommander.h"

#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/commands/UpdateCommands.h"
#include "Control/commands/WindowCommands.h"
#include "core/GlobalCommander.h"
#include "settings/SettingsObject.h"
#include "settings/XmlValue.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/Edit.h"
#include "toolkit/MessageWindow.h"
#include "tools/DesktopServices.h"
#include "ui/main/LoginWindow.h"
#include "web/MixPanel.h"
#include "web/ServicePages.h"

namespace {

// The result text the service's client gives an account without a plan.
const char kSubscribe[] = "Subscribe to a Tolvane plan to go live.";

// Runs the temporary command at once through the root commander, so it lives until the call
// returns.
void Send(Command &&cmd)
{
    getGlobalCommander()->execCommand(&cmd);
}

void ShowStep(const char *text)
{
    Send(ShowInitializingProgressCmd(GlobalCommander::tr(text)));
}

int Box(const QString &title, const QString &text, MessageBtn buttons, MessageImageType image)
{
    // Returns the id of the button the user pressed, which callers compare with the MWT_ values.
    return MessageWindow::MessageShow(title, text, buttons, nullptr, image, true, QString());
}

// Opens a page of the service's web site in the browser; says so when the
// browser does not open it.
void OpenServicePage(const char *path)
{
    // Only a false return from openUrl leads to the error box.
    if (!openUrl(ServicePageUrl(path).toLatin1().constData()))
        Box(GlobalCommander::tr("Error - Opening Web Page"), GlobalCommander::tr("Unable to open web page"),
            MessageBtn(MWT_OK), MIT_ERROR);
}

// Clears the flag when the login ends, however it ends.
struct RunningFlag
{
    // The flag goes true here and back to false in the destructor, so every return path of
    // btnLoginPressed clears m_loginRunning. It is reset to false, not to its earlier value, which
    // is why it is only built after the running check.
    explicit RunningFlag(bool &flag) : m_flag(flag) { m_flag = true; }
    ~RunningFlag() { m_flag = false; }
    bool &m_flag;
};

} // namespace

LoginCommander::LoginCommander(CommandTarget *parent, const char *name)
    : CommandTarget(parent, name, false)
    , m_closeHandler(this, &LoginCommander::btnClosePressed)
    , m_cancelHandler(this, &LoginCommander::btnCancelPressed)
    , m_loginHandler(this, &LoginCommander::btnLoginPressed)
    , m_forgotHandler(this, &LoginCommander::btnForgotPressed)
    , m_registerHandler(this, &LoginCommander::btnRegisterPressed)
    , m_returnHandler(this, &LoginCommander::keyReturnPressed)
{
}

// The window goes first: its widgets point at the handlers.
LoginCommander::~LoginCommander()
{
    delete m_loginWindow;
    m_loginWindow = nullptr;
}

void LoginCommander::initialize()
{
    ShowStep("Initialize Login Window");
    // Created with no parent, so it is a top-level window and is deleted only by this commander's
    // destructor.
    m_loginWindow = new LoginWindow(nullptr);
    // Bound before anything shows the window, so no press arrives at an unbound button.
    CreateBtnHandlers();
    m_loginWindow->setVisible(false);
    LoadControls();
}

void LoginCommander::CreateBtnHandlers()
{
    m_loginWindow->m_btnClose->setPressedEvent(&m_closeHandler);
    m_loginWindow->m_btnCancel->setPressedEvent(&m_cancelHandler);
    m_loginWindow->m_btnLogin->setPressedEvent(&m_loginHandler);
    m_loginWindow->m_btnForgot->setPressedEvent(&m_forgotHandler);
    m_loginWindow->m_btnSubscribe->setPressedEvent(&m_registerHandler);
    m_loginWindow->setKeyPressedEvent(&m_returnHandler);
}

void LoginCommander::LoadControls()
{
    settings::HarvolySettings *s = GetSettings();
    if (!m_loginWindow || !s)
        return;
    auto global = s->GetGlobal();
    // Read raw: a missing item is written as true, an unreadable one is false.
    const std::string key = settings::gkey::remember_user.name;
    std::string stored;
    bool remember = true;
    if (global->GetItemContent(stored, key))
        remember = settings::XmlValue(stored).ToBool(false);
    else
        global->SetItemContent(key, settings::XmlValue(true).Text());

    CheckBox *box = m_loginWindow->m_chkRemember;
    box->setEnabled(true);
    if (remember) {
        // A remembered user gets the stored name and password in the fields, and the window's
        // token is cleared.
        m_loginWindow->m_refreshToken = QString();
        m_loginWindow->m_editUser->setText(global->User_name());
        m_loginWindow->m_editPassword->setText(global->Password());
        box->setChecked(true);
    } else {
        box->setChecked(false);
    }
    box->update();
}

void LoginCommander::execCommand(Command *cmd)
{
    switch (cmd->type()) {
    case cmd_id::QuitCmd: {
        ExecCommandLogScope log(this, cmd);
        onQuitCmd(cmd);
        break;
    }
    case cmd_id::LoginCmd: {
        ExecCommandLogScope log(this, cmd);
        onLoginCmd(cmd);
        break;
    }
    default: break;
    }
    // Every command, handled here or not, then goes on to CommandTarget::execCommand.
    CommandTarget::execCommand(cmd);
}

void LoginCommander::onQuitCmd(Command *)
{
    if (m_loginWindow)
        m_loginWindow->close();
}

void LoginCommander::onLoginCmd(Command *cmd)
{
    if (!m_loginWindow || IgnoredWhileALoginRuns())
        return;
    // This cast relies on execCommand having routed only LoginCmd here.
    const auto *login = static_cast<LoginCmd *>(cmd);
    m_loginWindow->m_editUser->setText(login->m_userName);
    m_loginWindow->m_editPassword->setText(login->m_password);
    m_loginWindow->m_refreshToken = login->m_refreshToken;
    // From here on it is a normal button press; the running check inside passes, because the one
    // above has just passed.
    btnLoginPressed();
}

void LoginCommander::btnLoginPressed()
{
    if (!m_loginWindow || IgnoredWhileALoginRuns())
        return;
    RunningFlag running(m_loginRunning);

    // Asks the root which windows are visible, so the waiting window is only shown when it is not
    // already on screen.
    GetVisibleWindowsCmd visible;
    getGlobalCommander()->execCommand(&visible);
    if (!(visible.m_mask & WAITING_WINDOW))
        Send(ShowWindowsCmd(WAITING_WINDOW));
    ShowStep("Logging in");

    const bool remember = m_loginWindow->m_chkRemember->isChecked();
    const QString windowToken = m_loginWindow->m_refreshToken;
    QString refreshToken, userName, password;
    {
        auto global = GetSettings()->GetGlobal();
        global->User_name(m_loginWindow->m_editUser->text());
        // Held in memory for this run only; never written to a file.
        global->Password(m_loginWindow->m_editPassword->text());
        // The token is stored only for a user who is remembered.
        if (remember)
            global->RefreshToken(windowToken);
        global->Set(settings::gkey::remember_user, remember);
        // A remembered user sends the stored token, which was just set from the window. Anyone
        // else sends the window's token, and it is never stored.
        refreshToken = remember ? global->RefreshToken() : windowToken;
        userName = global->User_name();
        password = global->Password();
    }
    const bool authorised = m_controller.Login(refreshToken, userName, password);
    // A password grant stores the new token; a user who is not remembered
    // keeps it for this run only (the web client holds its own copy).
    if (!remember)
        GetSettings()->GetGlobal()->RefreshToken(QString());
    // The result is handled while m_loginRunning is still true, so a login that arrives during the
    // event fetch or while a result box is open is dropped as well.
    LoginCommanderLoginFinishedCallback(&m_controller, authorised);
}

// Return pressed twice, or LoginCmd arriving while the blocking calls run
// their events: the first login goes on, the later one is dropped whole.
bool LoginCommander::IgnoredWhileALoginRuns() const
{
    if (m_loginRunning)
        DebugLog("LoginCommander: a login is already running; this one is ignored");
    return m_loginRunning;
}

void LoginCommander::keyReturnPressed()
{
    btnLoginPressed();
}

void LoginCommander::btnClosePressed()
{
    Send(QuitCmd());
}

void LoginCommander::btnCancelPressed()
{
    Send(QuitCmd());
}

void LoginCommander::btnForgotPressed()
{
    OpenServicePage(service_page::kPasswordReset);
}

void LoginCommander::btnRegisterPressed()
{
    OpenServicePage(service_page::kPricing);
}

void LoginCommanderLoginFinishedCallback(LoginController *controller, bool authorised)
{
    const QString userName = GetSettings()->GetGlobal()->User_name();
    if (!authorised) {
        DebugLog("LoginCommander: user %s is not authorized", userName);
        const QString &text = controller->m_lastMessage;
        // The subscription box is chosen only on an exact match with the service's no-plan text;
        // its Upgrade button opens the pricing page.
        if (text == QLatin1String(kSubscribe)) {
            const int answer = Box(GlobalCommander::tr("Subscription Required"), text,
                                   MessageBtn(MWT_CLOSE, MWT_UPGRADE), MIT_NONE);
            if (answer == MWT_UPGRADE)
                OpenServicePage(service_page::kPricing);
        } else {
            // Whatever the service said, the box stays a box: a long text
            // would take the main thread for its layout.
            constexpr qsizetype kMostShown = 400;
            // For example, a 500-character message is shown as its first 400 characters plus
            // "...", 403 in all; a message of up to 400 characters is shown whole.
            const QString shown = text.size() > kMostShown ? text.left(kMostShown) + QStringLiteral("...") : text;
            Box(GlobalCommander::tr("Error - Login failed"), QStringLiteral("Login failed\n") + shown,
                MessageBtn(MWT_OK), MIT_ERROR);
        }
        // The login window comes back so that the user can try again.
        Send(ShowWindowsCmd(LOGIN_WINDOW));
        return;
    }

    ShowStep("Waiting for events list");
    // Settings are written to disk only after a successful login.
    GetSettings()->Save();
    DebugLog("LoginCommander: user %s is authorized", userName);
    bool failed = false;
    // GetChannelsList reports a failed request through the failed flag, not through the list.
    const std::vector<WebChannel> events = controller->GetChannelsList(failed);
    if (failed) {
        DebugLog("LoginCommander: events list is not received");
        Box(GlobalCommander::tr("Error - Event List"),
            GlobalCommander::tr("Connection with server failed, event list is not received"), MessageBtn(MWT_OK),
            MIT_ERROR);
        Send(ShowWindowsCmd(LOGIN_WINDOW));
        return;
    }
    {
        auto global = GetSettings()->GetGlobal();
        // The default channel is the first event's id as text, for example id 42 gives "42". A
        // stored channel is kept, and an empty list leaves the setting empty.
        if (global->RtmpHarvolyChannel().isEmpty() && !events.empty())
            global->RtmpHarvolyChannel(QString::number(events.front().id));
    }
    LoginCommanderChannelListReceivedCallback(events);
    MixPanel::Instance()->DoMixpanelEvent(QStringLiteral("Quillon Opened"), 2);
    Send(LoadWebViewCmd());
}

void LoginCommanderChannelListReceivedCallback(std::vector<WebChannel> events)
{
    DebugLog("Channels received number: %d", int(events.size()));
    // The command carries a pointer to this by-value copy of the list, which stays valid because
    // Send runs the command before returning.
    Send(ChannelsInfoCmd(&events));
    Send(ShowWindowsCmd(MAIN_WINDOW));
    Send(ShowTrayIconCmd(true));
    // The order is: event list to the main window, the window shown, the tray icon shown, then the
    // update check.
    Send(StartUpdateCmd());
}
