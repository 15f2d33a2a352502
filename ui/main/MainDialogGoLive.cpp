// MainDialogCommander: going live from the main window and coming back
// after the stop. The go-live button (also the tray's Go Live, hot key 1 and
// the command-line start) checks the account and the event, builds the
// qualities, picks an entry point, creates the broadcast on the service and
// posts the start to the root; the broadcast's life-cycle commands switch
// the window between its set-up and live modes, and after a stop the
// broadcast is deleted on the service and the recording dealt with. Main
// thread only: the boxes, the two dialogs and the web calls run nested
// event loops, which is why an attempt holds off the entries that would
// start another workflow meanwhile.
#include "ui/main/MainDialogCommander.h"

#include "CaptureBlackMagic/BlackMagicApi.h"
#include "Codec/H264vSoftsEncoder.h"
#include "Control/DebugLog.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/StatsCommands.h"
#include "Control/commands/WindowCommands.h"
#include "core/BroadcastErrors.h"
#include "core/GlobalCommander.h"
#include "settings/SettingsObject.h"
#include "toolkit/Button.h"
#include "toolkit/Menu.h"
#include "toolkit/MessageWindow.h"
#include "toolkit/ComboBox.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/StyledComboBox.h"
#include "toolkit/WaitingWindow.h"
#include "tools/HotKeyControllerMac.h"
#include "tools/SmallHelpers.h"
#include "ui/main/DebugStatsWindow.h"
#include "ui/main/EntryPointChoice.h"
#include "ui/main/MainDialogStatistics.h"
#include "ui/main/MainWindow.h"
#include "web/APIModule.h"
#include "web/ServicePages.h"
#include "web/WebViewClientBase.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <memory>
#include <utility>
#include <vector>

std::function<QByteArray()> MainDialogCommander::s_systemVersionProbe = [] { return QByteArray(); };

namespace {

constexpr unsigned int kGoLiveHotKey = 1;
// Drivers up to 9.1.x are too old for the capture cards.
constexpr unsigned long long kNewestOldDriver = 0x0901FFFF;
const char kOldestGoodDriver[] = "9.2";
const char kSetUpTrayIcon[] = ":/res/transp/vex.png";

const char kPreviewOnlyPage[] =
    "<html><head><style>a:link {color:#FFFFFF;}</style></head><body style=\"color:#FFFFFF; "
    "background-color:#000000\"><font color=\"white\" size=2 face=\"Arial\"><b>You are currently in preview "
    "only mode.</b></font></body></html>";
const char kLivePage[] =
    "<html><head><style>a:link {color:#FFFFFF;}</style></head><body style=\"color:#FFFFFF; "
    "background-color:#000000\"><font color=\"white\" size=2 face=\"Arial\"><b>You are currently live streaming "
    "to <a href=\"%1\" target=\"_blank\">%2</a>.<br/>Follow the link to see or edit your event.</b></font>"
    "</body></html>";

void Send(Command &&cmd)
{
    getGlobalCommander()->execCommand(&cmd);
}

void SaveSettings()
{
    if (settings::HarvolySettings *store = GetSettings())
        store->Save();
}

bool PreviewOnly()
{
    return GlobalValue(settings::gkey::rtmp_preview_only);
}

void OkBox(const QString &title, const QString &text)
{
    MessageWindow::MessageShow(title, text, MessageBtn(MWT_OK));
}

// The service could not be reached: the same box as a broadcast that could
// not connect; the login and the windows stay as they were.
void ConnectionError()
{
    const BroadcastErrorMessage m = BroadcastErrorMessageFor(BEC_CONNECTION, 0, 0);
    MessageWindow::MessageShow(m.title, m.text, MessageBtn(MWT_OK), nullptr, MIT_ERROR);
}

// An address the status page may link to: http or https with a host.
bool WebAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

int ToInt(const std::string &text)
{
    return QString::fromStdString(text).toInt(); // 0 when not a number
}

// One quality of the broadcast for one level, as the service is told it.
WebQuality QualityOf(settings::HarvolySettings &store, settings::SettingsLevelType level)
{
    QString name;
    for (const settings::LevelNameEntry &entry : settings::LEVELS_NAMES) {
        if (entry.type == level)
            name = QString::fromLatin1(entry.name);
    }
    if (name.endsWith(QLatin1String(" Quality")))
        name.chop(8);

    auto general = store.GetGeneralLevel(level);
    auto h264 = store.GetH264Level(level);
    std::string text;
    const int videoKbps = h264->GetItemContent(text, "video_bitrate") ? ToInt(text) : 0;
    // The size the encoder makes of the level's, as the stream carries it.
    const H264vSoftsEncoder::Size size = H264vSoftsEncoder::LevelEncodedSize(store, level);
    const unsigned long long bitrate = (unsigned long long)(qint64(general->Audio_bitrate()) + videoKbps) * 1000ULL;

    v4e_settings_t preset{};
    H264vSoftsEncoder::LoadSettingCfg(preset, level, false);
    const QString codec = QStringLiteral("avc1.%1.%2").arg(preset.profile_idc).arg(preset.level_idc);
    return WebQuality(name, bitrate, size.width, size.height, QString(), codec, QString(), QString());
}

void BuildQualities(QList<WebQuality> &qualities)
{
    settings::HarvolySettings *store = GetSettings();
    if (!store)
        return;
    const settings::SettingsLevelType current = store->GetCurrentSettingsLevel();
    std::vector<settings::SettingsLevelType> levels{current};
    if (settings::HarvolySettings::IsMultiQualityLevel(current))
        levels = store->GetMultiQualityProfiles(current);
    for (settings::SettingsLevelType level : levels)
        qualities.append(QualityOf(*store, level));
}

} // namespace

// The web view's page while an attempt runs: what it showed before, so a
// failed attempt does not leave "you are live" behind.
class MainDialogCommander::StatusPage
{
public:
    explicit StatusPage(MainDialogCommander &owner) : m_owner(owner) {}

    void Show(const QString &html)
    {
        WebViewClientBase *view = View();
        if (!view)
            return;
        if (!m_changed) {
            m_urlBefore = view->WebUrl();
            m_htmlBefore = m_owner.m_statusPageHtml;
            m_changed = true;
        }
        m_owner.m_statusPageHtml = html;
        view->WebSetHtml(html);
    }

    void Restore()
    {
        WebViewClientBase *view = View();
        if (!m_changed || !view)
            return;
        m_changed = false;
        if (!m_urlBefore.isEmpty()) {
            m_owner.m_statusPageHtml.clear();
            view->WebSetUrl(m_urlBefore);
        } else {
            m_owner.m_statusPageHtml = m_htmlBefore;
            view->WebSetHtml(m_htmlBefore);
        }
    }

private:
    WebViewClientBase *View() const { return m_owner.m_mainWindow ? m_owner.m_mainWindow->m_webviewMain : nullptr; }

    MainDialogCommander &m_owner;
    bool m_changed = false;
    QString m_urlBefore;
    QString m_htmlBefore;
};

namespace {

// Keeps the waiting window over the main window while an attempt shows it.
// A window manager keeps a transient window over its parent; without one
// only the program restacks its windows, so a press on the main window, its
// activation or its showing raises the waiting window again, after whatever
// raised the main window. Any quit asked meanwhile (the tray's Exit, a
// signal) is noted: the attempt then takes no further step.
class WaitingAbove : public QObject
{
public:
    WaitingAbove(QWidget *waiting, QWidget *main) : m_waiting(waiting), m_main(main)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~WaitingAbove() override
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeEventFilter(this);
    }

    // Before the waiting window maps: the hint is read as it maps.
    void SetTransientParent(bool over)
    {
        if (!m_waiting || !m_main)
            return;
        m_waiting->winId();
        if (QWindow *window = m_waiting->windowHandle())
            window->setTransientParent(over ? m_main->windowHandle() : nullptr);
    }

    bool QuitAsked() const { return m_quitAsked; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Quit:
            if (watched == QCoreApplication::instance())
                m_quitAsked = true;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::WindowActivate:
        case QEvent::Show:
            if (auto *widget = qobject_cast<QWidget *>(watched); widget && m_main && widget->window() == m_main)
                RaiseLater();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void RaiseLater()
    {
        QTimer::singleShot(0, m_waiting, [waiting = m_waiting] {
            if (waiting && waiting->isVisible())
                waiting->raise();
        });
    }

    QPointer<QWidget> m_waiting;
    QPointer<QWidget> m_main;
    bool m_quitAsked = false;
};

} // namespace

// One go-live attempt, from its first step to its end: holds the flag and
// the entries that would start another workflow or change what it starts
// (the event, the quality, the video source, GO LIVE itself), shows the
// waiting window while it waits for the service, and at every end gives
// them back, with the page the view had unless the start was posted (the
// root's start then takes the waiting window over).
class MainDialogCommander::GoLiveAttempt
{
public:
    explicit GoLiveAttempt(MainDialogCommander &owner)
        : m_owner(owner), m_page(owner), m_above(owner.m_waitingWindow, owner.m_mainWindow)
    {
        m_owner.m_goLiveInProgress = true;
        m_owner.m_goLiveAttempt = this;
        MainWindow *w = m_owner.m_mainWindow;
        for (QWidget *widget : {static_cast<QWidget *>(w->m_btnSignout), static_cast<QWidget *>(w->m_btnRefresh),
                                static_cast<QWidget *>(w->m_btnSettings), static_cast<QWidget *>(w->m_btnPreferences),
                                static_cast<QWidget *>(w->m_btnClose), static_cast<QWidget *>(w->m_comboChannel),
                                static_cast<QWidget *>(w->m_comboQuality), static_cast<QWidget *>(w->m_comboVideoSource),
                                static_cast<QWidget *>(w->m_btnBroadcast)}) {
            if (widget) {
                m_widgets.emplace_back(widget, widget->isEnabled());
                widget->setEnabled(false);
            }
        }
        // The tray's Exit stays: a user can always quit (ExitAsked).
        for (MenuAction *action : {w->m_logoffAction, w->m_preferencesAction, w->m_goLiveAction}) {
            if (action) {
                m_actions.emplace_back(action, action->isEnabled());
                action->setEnabled(false);
            }
        }
        ShowWaiting(true);
    }

    ~GoLiveAttempt()
    {
        if (!m_started) {
            if (!Ending())
                m_page.Restore();
            ShowWaiting(false);
            m_above.SetTransientParent(false);
        }
        for (auto &[widget, enabled] : m_widgets)
            widget->setEnabled(enabled);
        for (auto &[action, enabled] : m_actions)
            action->setEnabled(enabled);
        m_owner.m_goLiveInProgress = false;
        m_owner.m_goLiveAttempt = nullptr;
        if (Ending())
            DebugLog("MainDialogCommander: the go-live attempt ended for the quit");
    }

    void Run();

    // The tray's Exit while the attempt runs: the attempt takes no further
    // step. Answers true when the exit must wait for the attempt's end: a
    // broadcast being created is deleted first, so none is left on the
    // service, and the waiting window says so at once. Once held, a later
    // Exit is held too: quitting would end the creation's or the deletion's
    // wait and leave the broadcast there; each wait ends by its own bound.
    // Otherwise the exit goes on at once and every wait of the attempt ends
    // with the quit.
    bool ExitAsked()
    {
        const bool again = m_exitAsked;
        m_exitAsked = true;
        m_exitHeld = m_exitHeld || m_creating || m_deleting;
        if (!m_exitHeld) {
            DebugLog("MainDialogCommander: exit asked while going live: the attempt ends");
            return false;
        }
        DebugLog("MainDialogCommander: exit asked%s while going live: the attempt ends once the broadcast's %s",
                 again ? " again" : "", m_deleting ? "deletion has answered" : "creation has answered");
        ShowEnding();
        return true;
    }
    // The exit the attempt held back: the caller runs it once the attempt is gone.
    bool ExitHeld() const { return m_exitAsked && m_exitHeld; }

private:
    // The three steps of Run; the first two answer false when the attempt
    // ends there.
    bool CheckBeforeGoingLive(APIModule &api);
    bool CheckEvent(APIModule &api, settings::HarvolySettings &store);
    void PrepareAndStart(APIModule &api, settings::HarvolySettings &store, const QString &liveArgument);
    // The steps after the event and the account were checked; each returns
    // when the attempt ends.
    void CreateAndStart(const QString &liveArgument);
    // The next broadcast's request as this attempt has it now, into the
    // module.
    void PutRequest() { APIModule::getInstance()->SetBroadcastRequest(m_request); }
    void PostStart()
    {
        // A new broadcast: whether it reaches the ingest is noted afresh. A
        // reconnection's start is not the user's and keeps what was noted.
        m_owner.m_streamPublished = false;
        getGlobalCommander()->execCommandInQtThread(new StartBroadcastRequestCmd);
        m_started = true;
    }
    // The waiting window over the main window while the attempt works; out
    // of the way while the user has the word.
    void ShowWaiting(bool working)
    {
        WaitingWindow *waiting = m_owner.m_waitingWindow;
        if (!waiting || working == m_waitingShown)
            return;
        m_waitingShown = working;
        if (!working) {
            waiting->hide();
            return;
        }
        m_owner.ShowProgress(0, GlobalCommander::tr("Preparing the broadcast ..."));
        DesktopHandler::CreateInstance()->CenterWindowToMonitor(waiting, m_owner.m_mainWindow);
        m_above.SetTransientParent(true);
        waiting->show();
        waiting->raise();
        // Painted at once: the web call that follows holds the event loop
        // until its answer.
        waiting->repaint();
    }
    // The waiting window while a held exit waits: that the program ends,
    // and on what.
    void ShowEnding()
    {
        ShowWaiting(true);
        m_owner.ShowProgress(0, m_deleting ? GlobalCommander::tr("Closing: deleting the broadcast on the service ...")
                                           : GlobalCommander::tr("Closing: waiting for the broadcast's creation ..."));
    }
    static void NoEntryPoint()
    {
        OkBox(QStringLiteral("Tolvane Quillon - Account"), QStringLiteral("Your account is not ready yet.\nPlease try again later."));
    }
    static void EventDeleted()
    {
        OkBox(QStringLiteral("Tolvane Quillon - Event"),
              QStringLiteral("Your event is no longer available! It seems that your event is deleted."));
    }

    // A quit was asked: no further step, no box.
    bool Ending() const { return m_exitAsked || m_above.QuitAsked(); }

    MainDialogCommander &m_owner;
    StatusPage m_page;
    WaitingAbove m_above;
    bool m_exitAsked = false;
    bool m_exitHeld = false; // asked while creating or deleting: run after the attempt
    bool m_creating = false;
    bool m_deleting = false; // the made broadcast is deleted for the quit
    bool m_started = false;
    bool m_waitingShown = false;
    bool m_gameMode = false;
    bool m_tokenRenewed = false; // the last token renewal answered with a token
    QList<WebEntryPoint> m_entryPoints;
    BroadcastRequest m_request; // the module's, changed by the steps and put back whole
    QString m_errorText;
    int m_error = 0;
    int m_status = 0;
    std::vector<std::pair<QWidget *, bool>> m_widgets;
    std::vector<std::pair<MenuAction *, bool>> m_actions;
};

void MainDialogCommander::GoLiveAttempt::Run()
{
    APIModule *api = APIModule::getInstance();
    settings::HarvolySettings *store = GetSettings();
    if (!store)
        return;
    m_request = api->GetBroadcastRequest();

    // 1. The warnings, a fresh token, the game mode and a listed event.
    if (!CheckBeforeGoingLive(*api))
        return;

    // The command line's live argument serves one attempt only.
    QString liveArgument;
    {
        auto global = store->GetGlobal();
        liveArgument = global->Argument_Live();
        global->Argument_Live(QString());
    }
    SaveSettings();

    // 2. The chosen event on the service, its entry points and the page.
    if (!CheckEvent(*api, *store))
        return;

    // 3. The qualities, then the start in preview-only mode or with a new
    // broadcast.
    PrepareAndStart(*api, *store, liveArgument);
}

bool MainDialogCommander::GoLiveAttempt::CheckBeforeGoingLive(APIModule &api)
{
    MainWindow *w = m_owner.m_mainWindow;
    if (m_owner.HDCameraWarning())
        return false;
    // Renews the access token. A refusal raises the flag read below; any
    // other failure only means the service was not reached.
    m_tokenRenewed = api.RefreshToken();
    if (Ending())
        return false;
    if (m_owner.DisplayAudioRedirectorMessage())
        OkBox(QStringLiteral("Tolvane Quillon"),
              QStringLiteral("If you want desktop audio in your stream, you will need to go to System Preferences > "
                             "Sound and then select TolvaneDesktopAudioCapture."));
    m_owner.oncomboChannelActivated(w->m_comboChannel->currentIndex());

    GetGameModeCmd game;
    getGlobalCommander()->execCommand(&game);
    m_gameMode = game.m_answer;

    return w->m_comboChannel->count() != 0;
}

bool MainDialogCommander::GoLiveAttempt::CheckEvent(APIModule &api, settings::HarvolySettings &store)
{
    MainWindow *w = m_owner.m_mainWindow;
    if (PreviewOnly()) {
        m_page.Show(QString::fromLatin1(kPreviewOnlyPage));
        return true;
    }
    if (!m_tokenRenewed && !api.IsAuthFailed()) {
        ConnectionError();
        return false;
    }
    DebugLog("Streaming to an event!");
    DebugLogFlush();
    const unsigned long long eventId = w->m_comboChannel->currentData(Qt::UserRole).toULongLong();
    m_request.eventId = (long long)eventId;
    PutRequest();
    store.GetGlobal()->RtmpHarvolyChannel(QString::number(eventId));
    const WebChannel *record = nullptr;
    for (const WebChannel &channel : *APIModule::m_channels) {
        if (channel.id == eventId) {
            record = &channel;
            break;
        }
    }
    // The list comes from the same records; one missing is as good as gone.
    if (!record) {
        DebugLog("MainDialogCommander: event %llu has no record", eventId);
        EventDeleted();
        return false;
    }
    const WebChannel channel = *record;
    const bool takenDown = api.IsEventTakenDown(&channel);
    if (Ending())
        return false;
    if (takenDown) {
        EventDeleted();
        return false;
    }
    const bool usable = api.GetEntryPoints(m_entryPoints, m_errorText, m_error, m_status) && !m_entryPoints.isEmpty();
    if (Ending())
        return false;
    if (api.IsAuthFailed()) {
        m_owner.LoggedOut(false);
        return false;
    }
    if (!usable) {
        NoEntryPoint();
        return false;
    }
    WebUser user;
    api.GetUser(user);
    const QString path = QStringLiteral("/accounts/%1/events/%2")
                             .arg(user.account_id)
                             .arg(store.GetGlobal()->RtmpHarvolyChannel());
    const QString longLink = ServicePageUrl(path.toUtf8().constData());
    QString link = api.GetShortUrl(longLink);
    if (Ending())
        return false;
    if (!WebAddress(link))
        link = longLink;
    const QString shown = link.toHtmlEscaped();
    m_page.Show(QString::fromLatin1(kLivePage).arg(shown, shown));
    return true;
}

void MainDialogCommander::GoLiveAttempt::PrepareAndStart(APIModule &api, settings::HarvolySettings &store,
                                                         const QString &liveArgument)
{
    DebugLog("MainDialogCommander:: Button broadcast pressed");
    api.ReleaseBroadcast();
    m_request.qualities.clear();
    BuildQualities(m_request.qualities);
    PutRequest();

    if (PreviewOnly()) {
        DebugLog("Preview Only Mode!");
        DebugLogFlush();
        store.GetGlobal()->RtmpHarvolyChannel(QStringLiteral("0"));
        m_request.eventId = 0;
        PutRequest();
        SaveSettings();
        PostStart();
        return;
    }
    CreateAndStart(liveArgument);
}

void MainDialogCommander::GoLiveAttempt::CreateAndStart(const QString &liveArgument)
{
    APIModule *api = APIModule::getInstance();
    if (m_gameMode) {
        const QString address = m_entryPoints.size() > 1 ? api->GetMyIP() : QStringLiteral("127.0.0.1");
        const int chosen = ChooseEntryPointGame(m_entryPoints, address);
        m_request.entryPoint = m_entryPoints.at(chosen);
        PutRequest();
        GameHookedProcessCmd hooked;
        getGlobalCommander()->execCommand(&hooked);
        m_request.streamTitle = hooked.m_processName.isEmpty() ? QStringLiteral("Game") : hooked.m_processName;
        m_request.notifyFollowers = true;
        PutRequest();
        SaveSettings();
    } else if (liveArgument.isEmpty()) {
        BeforeBroadcastWindowCmd ask(nullptr, &m_entryPoints, true);
        ShowWaiting(false);
        getGlobalCommander()->execCommand(&ask);
        // The dialog's copy is ours; the module gets one of its own.
        const std::unique_ptr<WebEntryPoint> selected(ask.m_entryPoint);
        if (ask.m_result != 1 || Ending())
            return;
        ShowWaiting(true);
        if (!selected) {
            NoEntryPoint();
            return;
        }
        m_request.entryPoint = *selected;
        PutRequest();
        SaveSettings();
        m_request.streamTitle = ask.m_streamTitle;
        m_request.notifyFollowers = ask.m_notify;
        PutRequest();
    } else {
        const int chosen =
            m_entryPoints.size() == 1 ? 0 : ChooseEntryPointAutomatic(m_entryPoints, api->GetMyIP());
        m_request.entryPoint = m_entryPoints.at(chosen);
        // Before the creation, so the service gets this broadcast's title.
        m_request.streamTitle = liveArgument;
        m_request.notifyFollowers = true;
        PutRequest();
    }

    if (Ending())
        return;
    m_creating = true;
    const std::unique_ptr<WebBroadcast> broadcast(
        api->CreateBroadcast(m_request.notifyFollowers, m_errorText, m_error, m_status));
    m_creating = false;
    if (Ending()) {
        // Asked to quit meanwhile: what the service made must not stay.
        if (broadcast) {
            DebugLog("MainDialogCommander: the broadcast made for the ended attempt is deleted");
            m_deleting = true;
            if (m_exitHeld)
                ShowEnding();
            api->SetCurrentBroadcast(broadcast.get());
            QString text;
            int error = 0, status = 0;
            api->DeleteBroadcast(false, text, error, status);
            api->ReleaseBroadcast();
            m_deleting = false;
        }
        return;
    }
    if (!broadcast) {
        OkBox(QStringLiteral("Tolvane Quillon - Error Creating Broadcast"),
              GlobalCommander::tr("Failed to create a broadcast. Please try again in a little bit."));
        return;
    }
    api->SetCurrentBroadcast(broadcast.get());
    if (!m_gameMode && !liveArgument.isEmpty())
        SaveSettings();
    PostStart();
}

namespace {

int CommonPrefix(const QString &address, const WebEntryPoint &point)
{
    return CompareIP(address, point.m_ip);
}

} // namespace

int ChooseEntryPointAutomatic(const QList<WebEntryPoint> &points, const QString &address)
{
    if (points.isEmpty())
        return -1;
    int best = 0, bestScore = 0;
    for (int i = 0; i < points.size(); ++i) {
        const int score = CommonPrefix(address, points.at(i));
        if (score > bestScore) {
            best = i;
            bestScore = score;
        }
    }
    return best;
}

int ChooseEntryPointGame(const QList<WebEntryPoint> &points, const QString &address)
{
    if (points.isEmpty())
        return -1;
    int chosen = 0, bestScore = 0;
    for (int i = 0; i < points.size(); ++i) {
        const int score = CommonPrefix(address, points.at(i));
        if (score > bestScore || score == 0) {
            chosen = i;
            bestScore = score;
        }
    }
    return chosen;
}

void MainDialogCommander::onbtnBroadcastClicked(bool)
{
    if (m_live || !m_mainWindow || m_mainWindow->isHidden() || m_goLiveInProgress)
        return;
    bool exitHeld = false;
    {
        GoLiveAttempt attempt(*this);
        attempt.Run();
        exitHeld = attempt.ExitHeld();
    }
    if (exitHeld)
        onbtnExitClicked(false);
}

bool MainDialogCommander::HoldExitForGoLive()
{
    return m_goLiveAttempt && m_goLiveAttempt->ExitAsked();
}

void MainDialogCommander::onbtnBroadcastPressed()
{
    onbtnBroadcastClicked(false);
}

bool MainDialogCommander::HDCameraWarning()
{
    if (!m_mainWindow)
        return false;
    const int row = m_mainWindow->m_comboVideoSource->currentRow();
    if (row < 0 || size_t(row) >= m_videoSources.size() ||
        m_videoSources[size_t(row)].m_kind != CaptureDeviceInfo::HDCAM_TYPE)
        return false;
    MessageWindow::MessageShow(
        GlobalCommander::tr("Warning HD DV"),
        GlobalCommander::tr("Quillon does not support HD mode for DV cameras. Please change your DV camera to SD."),
        MessageBtn(MWT_OK), m_mainWindow, MIT_WARNING);
    return true;
}

bool MainDialogCommander::DisplayAudioRedirectorMessage()
{
    QByteArray printed = s_systemVersionProbe ? s_systemVersionProbe() : QByteArray();
    const qsizetype nul = printed.indexOf('\0');
    if (nul >= 0)
        printed.truncate(nul);
    const QString text = QString::fromUtf8(printed);
    const qsizetype at = text.indexOf(QLatin1String("10."));
    if (at < 0)
        return false;
    const QString version = text.mid(at).section(QLatin1Char('\n'), 0, 0);
    const QStringList parts = version.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    return parts.size() > 1 && parts.at(1).toInt() > 8; // 10.9 and later
}

void MainDialogCommander::ShowOldDriversWarning()
{
    const unsigned long long version = GetBlackMagicApiVersion();
    if (version == 0 || (version >> 32) != 0 || (version & 0xFFFFFFFFULL) > kNewestOldDriver)
        return;
    MessageWindow::MessageShow(
        GlobalCommander::tr("Warning - Blackmagic"),
        GlobalCommander::tr("You have Blackmagic DesktopVideo software version %1 which is too old. At least version "
                            "%2 is required.\nPlease update Blackmagic DesktopVideo software.")
            .arg(QString::fromStdString(GetBlackMagicVersionString(version)), QString::fromLatin1(kOldestGoodDriver)),
        MessageBtn(MWT_OK), m_mainWindow, MIT_WARNING);
}

void MainDialogCommander::onmenuStopBroadcastOccured()
{
    DebugLog("Menu stop pressed");
    const int answer =
        MessageWindow::MessageShow(QStringLiteral("Tolvane Quillon - End Broadcast?"),
                                   QStringLiteral("Are you sure you want to end your broadcast?"),
                                   MessageBtn(MWT_YES, MWT_NO), nullptr, MIT_WARNING);
    if (answer != MWT_YES)
        return;
    if (settings::HarvolySettings *store = GetSettings())
        store->GetGlobal()->Set(settings::gkey::rtmp_broadcast_limit, false);
    Send(StopBroadcastRequestCmd());
}

void MainDialogCommander::setBroadcastMode(bool live)
{
    if (!m_mainWindow)
        return;
    MainWindow *w = m_mainWindow;
    for (QWidget *control : {static_cast<QWidget *>(w->m_btnSettings), static_cast<QWidget *>(w->m_btnSignout),
                             static_cast<QWidget *>(w->m_btnRefresh), static_cast<QWidget *>(w->m_comboChannel),
                             static_cast<QWidget *>(w->m_btnClose), static_cast<QWidget *>(w->m_btnTabBroadcast)})
        control->setEnabled(!live);
    w->m_btnTabChat->setEnabled(live);
    w->switchToPage(live ? MainWindow::PageLive : MainWindow::PageSetUp);
    (live ? w->m_btnTabChat : w->m_btnTabBroadcast)->click();
}

void MainDialogCommander::onStartBroadcastBeginCmd(Command *)
{
    m_live = true;
    DebugLog("MainDialogCommander::onStartBroadcastBeginCmd");
    if (m_mainWindow) {
        m_mainWindow->updateTrayIconMenu(true);
        // New flags hide a shown window; the UI root decides what is shown.
        const bool shown = m_mainWindow->isVisible();
        m_mainWindow->setWindowFlags(TopLevelWindow::WndFlags());
        if (shown)
            m_mainWindow->show();
        m_mainWindow->setWindowIconText(QStringLiteral("Quillon Main Panel"));
        m_mainWindow->setWindowTitle(QStringLiteral("Quillon Main Panel"));
    }
    SaveSettings();
    if (m_hotKeyController)
        m_hotKeyController->unregisterHotKey(kGoLiveHotKey);
    setBroadcastMode(true);
    ResetStats();
    if (m_mainWindow)
        m_mainWindow->m_btnBroadcast->setDown(false);
    m_statistics.ClearStopReference();
    delete m_trayBlinkTimer; // a second begin without a stop keeps one timer
    m_trayBlinkTimer = new MainDialogCommanderTimer(this);
    m_trayBlinkTimer->m_timerId = m_trayBlinkTimer->startTimer(1000);
}

void MainDialogCommander::NoteStreamPublished()
{
    if (m_streamPublished.load())
        return;
    // The writers answer with the time their stream was published, and only
    // while it is.
    RequestStreamStartTime published;
    getGlobalCommander()->execCommand(&published);
    if (published.m_time > 0)
        m_streamPublished = true;
}

void MainDialogCommander::onStopBroadcastBreakSourceCmd(Command *)
{
    // Sent before the stop reaches the writers: a stream still up counts.
    NoteStreamPublished();
    m_statistics.TakeStopReference();
}

void MainDialogCommander::onStopBroadcastFinishedCmd(Command *)
{
    DebugLog("MainDialogCommander::onStopBroadcastCmd");
    m_live = false;
    if (m_mainWindow)
        m_mainWindow->setTrayIcon(kSetUpTrayIcon);
    delete m_trayBlinkTimer;
    m_trayBlinkTimer = nullptr;
    if (m_mainWindow) {
        m_mainWindow->setWindowIconText(QStringLiteral("Tolvane Quillon"));
        m_mainWindow->setWindowTitle(QStringLiteral("Tolvane Quillon"));
    }
    if (m_debugStatsWindow)
        m_debugStatsWindow->hide();
    if (m_deviceListChangedWhileLive)
        UpdateVideoSourceCombo();
}

// The login is gone: back to the login window, without the tray, and with
// nothing of the user in it (the typed password must not log in again).
void MainDialogCommander::LoggedOut(bool duringStream)
{
    DebugLog("Authentication failed during stream. Going to show Login Window");
    OkBox(QStringLiteral("Tolvane Quillon - Error Authentication"),
          duringStream ? GlobalCommander::tr("You got logged out during the stream, you will need to login again to do "
                                             "anything, you will now be logged out.")
                       : GlobalCommander::tr("You got logged out, you will need to login again to do anything, you "
                                             "will now be logged out."));
    ForgetUser();
    if (m_hotKeyController)
        m_hotKeyController->unregisterHotKey(kGoLiveHotKey);
    MessageWindow::CloseAll();
    Send(ShowWindowsCmd(LOGIN_WINDOW));
    Send(ShowTrayIconCmd(false));
}

void MainDialogCommander::onShowMainDialogOnStop(Command *cmd)
{
    auto *stop = static_cast<ShowMainDialogOnStop *>(cmd);
    const int code = stop->m_code;
    if (code == 0 && m_waitingWindow)
        m_waitingWindow->hide();

    APIModule *api = APIModule::getInstance();
    const bool live = !PreviewOnly() && api->IsLive();
    if (live) {
        DebugLog("DeleteBroadcast 2");
        QString text;
        int error = 0, status = 0;
        api->DeleteBroadcast(GlobalValue(settings::gkey::rtmp_broadcast_limit), text, error, status);
    }
    stop->ServiceCallsDone();
    if (QuitUnderWay()) {
        // The program ends: nothing is asked (the recording stays a draft,
        // as when the question is dismissed) and no window comes back.
        DebugLog("MainDialogCommander: the program quits: the main window is not shown again");
        return;
    }
    if (live) {
        QString text;
        int error = 0, status = 0;
        GetGameModeCmd game;
        getGlobalCommander()->execCommand(&game);
        // Only a broadcast that reached the ingest left a recording to post;
        // after a start that failed there is nothing to ask about.
        if (!game.m_answer && m_streamPublished.load()) {
            PostToChannelWindowCmd post(nullptr, true);
            getGlobalCommander()->execCommand(&post);
            // Only the two buttons act on the recording; a dismissed dialog
            // (or any other answer) leaves it a draft.
            if (post.m_result == 0 && !api->DeleteVideos(text, error, status))
                OkBox(GlobalCommander::tr("Tolvane Quillon - Recording"),
                      GlobalCommander::tr("The recording could not be deleted. It stays on your event as a draft."));
            else if (post.m_result == 2 && !api->ArchiveBroadcast(post.m_notify, text, error, status))
                OkBox(GlobalCommander::tr("Tolvane Quillon - Recording"),
                      GlobalCommander::tr("The recording could not be published. It stays on your event as a draft."));
        }
    }

    setBroadcastMode(false);
    if (m_mainWindow) {
        m_mainWindow->updateTabView();
        m_mainWindow->updateTrayIconMenu(false);
    }
    Send(ShowWindowsCmd(MAIN_WINDOW));
    if (api->IsAuthFailed())
        LoggedOut(m_streamPublished.load());
}
