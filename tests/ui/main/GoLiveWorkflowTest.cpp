// Going live from the main window and coming back after the stop: the real
// controller and window offscreen (with a real web view) under a registered
// root, the real web client against the loopback fake of the web service,
// test children of the root answering the stream-settings and post-to-event
// dialogs, the command recorder and the modal answerer.

#include "ui/main/MainDialogCommander.h"
#include "support/MainDialogInside.h"

#include "CaptureBlackMagic/BlackMagicApi.h"
#include "Codec/H264vSoftsEncoder.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/StatsCommands.h"
#include "Control/commands/WindowCommands.h"
#include "core/GlobalCommander.h"
#include "platform/SimulatedDeckLink.h"
#include "support/CommandRecorder.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"
#include "support/QtPrinters.h"
#include "toolkit/Button.h"
#include "toolkit/ComboBox.h"
#include "toolkit/Menu.h"
#include "toolkit/MessageWindow.h"
#include "toolkit/StyledComboBox.h"
#include "toolkit/Label.h"
#include "toolkit/WaitingWindow.h"
#include "ui/main/DebugStatsWindow.h"
#include "ui/main/EntryPointChoice.h"
#include "ui/main/MainDialogStatistics.h"
#include "ui/main/MainWindow.h"
#include "web/APIModule.h"
#include "web/HttpHandler.h"
#include "web/WebViewClientBase.h"
#include "web/WebViewController.h"

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QWebEngineView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

// Xlib within: it comes last.
#include "MainFamilyFixtures.h"

namespace {

using Fields = CommandRecorder::Fields;
using webfake::Answer;

// The one event the tests stream to. GiveEvents lists it in the combo box and in the module's
// channel list, and Routes builds the availability and creation paths from it. A successful start
// is expected to leave it as the broadcast request's eventId and as the channel setting's text,
// "42".
constexpr unsigned long long kEvent = 42;

// Answers the stream-settings and post-to-event dialogs and the game's
// process name as they would, and the stream's start time as a writer whose
// stream is published; remembers what it was asked.
class DialogAnswers : public CommandTarget
{
public:
    DialogAnswers() : CommandTarget(nullptr, "DialogAnswers", false) {}

    // Puts every field back to its in-class initial value, so each table row starts from the same
    // answers. Rows call it first and only then set what they vary, such as selected, processName
    // or postResult.
    void reset()
    {
        start = true;
        selected = 0;
        title = QStringLiteral("From the dialog");
        notify = false;
        settingsAsked = 0;
        offered.clear();
        askedWithTitle.clear();
        titleWhileAsked.clear();
        askedWithNotify = false;
        askedWithParent = true;
        postResult = 1;
        postNotify = false;
        postAsked = 0;
        processName.clear();
        published = false;
    }

    // Only four command types get an answer; any other command passes through unchanged. For the
    // stream-settings dialog it first records what it was offered and then writes the configured
    // answer into the command.
    void execCommand(Command *cmd) override
    {
        switch (cmd->type()) {
        case cmd_id::BeforeBroadcastWindowCmd: {
            auto *ask = static_cast<BeforeBroadcastWindowCmd *>(cmd);
            ++settingsAsked;
            // A null entry-point list is recorded as an empty list, so offered.size() can be
            // compared without a null check.
            offered = ask->m_entryPoints ? *ask->m_entryPoints : QList<WebEntryPoint>();
            askedWithTitle = ask->m_streamTitle;
            askedWithNotify = ask->m_notify;
            // RoadsTable expects this to be false, meaning the settings dialog was asked without a
            // parent widget.
            askedWithParent = ask->m_parent != nullptr;
            // A result of 1 stands for START; the "dialog not closed with START" row sets start to
            // false so the result becomes 0.
            ask->m_result = start ? 1 : 0;
            ask->m_streamTitle = title;
            ask->m_notify = notify;
            // A selected value of -1, or any index outside the offered list, leaves m_entryPoint
            // unset. The refusal table expects the account-not-ready box in that case. Otherwise
            // the command gets a newly allocated copy of the chosen entry, e.g. selected 1 of
            // three points gives "b".
            if (selected >= 0 && ask->m_entryPoints && selected < ask->m_entryPoints->size())
                ask->m_entryPoint = new WebEntryPoint(ask->m_entryPoints->at(selected));
            // Read while the dialog is still being asked, so it shows the title the module held
            // before this answer takes effect.
            titleWhileAsked = APIModule::getInstance()->GetBroadcastRequest().streamTitle;
            break;
        }
        case cmd_id::PostToChannelWindowCmd: {
            auto *post = static_cast<PostToChannelWindowCmd *>(cmd);
            ++postAsked;
            post->m_result = postResult;
            post->m_notify = postNotify;
            break;
        }
        case cmd_id::GameHookedProcessCmd:
            static_cast<GameHookedProcessCmd *>(cmd)->m_processName = processName;
            break;
        case cmd_id::RequestStreamStartTime:
            // A start time is given only when the test marks the stream as published; otherwise
            // m_time keeps whatever the command already held. AfterStopTable switches published
            // around its measurement and its source break to model when the writers saw their
            // stream published.
            if (published)
                static_cast<RequestStreamStartTime *>(cmd)->m_time = 1000.0;
            break;
        default: break;
        }
    }

    // Stream settings.
    bool start = true;
    int selected = 0; // -1: START without an entry point
    QString title = QStringLiteral("From the dialog");
    bool notify = false;
    int settingsAsked = 0;
    QList<WebEntryPoint> offered;
    QString askedWithTitle, titleWhileAsked;
    bool askedWithNotify = false, askedWithParent = true;
    // Post to event.
    int postResult = 1;
    bool postNotify = false;
    int postAsked = 0;
    // Game.
    QString processName;
    // The stream reached its ingest.
    bool published = false;
};

// Compact encoding keeps route bodies on one line without whitespace.
QByteArray Json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The entry-points answer for (id, ip) pairs.
QByteArray Transports(const QList<QPair<QString, QString>> &points)
{
    QJsonArray data;
    for (const auto &p : points)
        data.append(QJsonObject{{"id", p.first}, {"ip", p.second}});
    return Json({{"rtmp", QJsonObject{{"total", int(points.size())}, {"data", data}}}});
}

// Each test starts signed in against the loopback fake, with the main window shown and kEvent
// listed. The fake's request log is cleared, so Requests() shows only the requests the test itself
// causes.
class GoLiveWorkflowTest : public MainServiceFixture
{
protected:
    GoLiveWorkflowTest() : MainServiceFixture("main") {}

    void SetUp() override
    {
        MainServiceFixture::SetUp();
        // A fatal failure in the base set-up leaves objects missing, so the steps below would fail
        // for the wrong reason.
        if (HasFatalFailure())
            return;
        {
            auto g = global();
            // The event list without its preview-only entry, unless a test asks.
            g->Set(settings::gkey::show_preview_only_mode, false);
            g->Set(settings::gkey::rtmp_preview_only, false);
        }
        // The engine needs no GPU here, and cannot sandbox itself as root.
        if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        root->setWebViewController(new WebViewController(WebViewController::Mode0));

        // The routes must be loaded before the sign-in checks below, because those checks reach
        // the fake.
        ASSERT_TRUE(Serve({}));
        // Drops any broadcast left in the process-wide module by an earlier test.
        APIModule::getInstance()->ReleaseBroadcast();
        APIModule *api = SignIn();
        ASSERT_TRUE(api->GetUserInfoFromToken());
        ASSERT_TRUE(api->RefreshToken()) << "no failed login left over";

        // The recorder keeps the window mask of each ShowWindowsCmd and the flag of each
        // ShowTrayIconCmd, so the tests can compare whole sequences with fieldsOf.
        recorder = std::make_shared<CommandRecorder>();
        recorder->Watch<ShowWindowsCmd>([](const ShowWindowsCmd &c) { return Fields{c.m_mask}; });
        recorder->Watch<ShowTrayIconCmd>([](const ShowTrayIconCmd &c) { return Fields{c.m_show}; });
        answers = std::make_shared<DialogAnswers>();
        // The root keeps the shared pointer; the fixture holds only the raw pointer, which stays
        // valid for as long as the root lives.
        auto node = std::make_shared<MainDialogCommander>(root, "MainDialogCommander");
        dialog = node.get();
        root->addCommandTarget(node);
        root->addCommandTarget(recorder);
        root->addCommandTarget(answers);
        // initialize runs only after all three targets are registered, and the window and its web
        // view are checked only after it, because every later step uses them.
        dialog->initialize();
        ASSERT_NE(nullptr, Main());
        ASSERT_NE(nullptr, Main()->m_webviewMain);
        Main()->show();
        GiveEvents({kEvent});
        // Loading the routes again clears the requests recorded during sign-in and the event list,
        // so each test's request log starts empty.
        ASSERT_TRUE(s_service->load(Routes({})));
    }

    // Undoes the process-wide state the tests change: open boxes, the version probe, the module's
    // broadcast, tokens, title and entry point, the channel list, and the quit-on-last-window
    // flag. HTTP workers are stopped before the window teardown.
    void TearDown() override
    {
        MessageWindow::CloseAll();
        // Resets the probe to print nothing, which DesktopAudioTable expects to give no advice, so
        // a probe set by one test does not carry into the next.
        MainDialogCommanderInside::systemVersionProbe() = [] { return QByteArray(); };
        APIModule *api = APIModule::getInstance();
        api->ReleaseBroadcast();
        api->ClearTokens();
        BroadcastRequest request = api->GetBroadcastRequest();
        request.entryPoint.reset();
        request.streamTitle.clear();
        api->SetBroadcastRequest(request);
        APIModule::m_channels->clear();
        QGuiApplication::setQuitOnLastWindowClosed(true);
        HttpHandler::StopWorkers();
        WindowFixture::TearDown();
    }

    MainWindow *Main() const { return dialog->mainWindow(); }
    // The game button is one of a group that keeps one checked.
    void SetGameMode(bool game) { (game ? Main()->m_btnGame : Main()->m_btnScreen)->setChecked(true); }
    static APIModule *Api() { return APIModule::getInstance(); }

    // A created broadcast whose follow-up addresses are the fake's.
    static QByteArray Created()
    {
        const QString host = s_service->hostPort();
        return QStringLiteral("{\"transport\":{\"type\":\"rtmp\",\"qualities\":["
                              "{\"name\":\"Normal\",\"primary_point\":\"rtmp://127.0.0.1/app/n1\"}]},"
                              "\"followup_resources\":{\"broadcast\":\"//%1/b/5\",\"live_video_post\":\"//%1/v/5\"}}")
            .arg(host)
            .toUtf8();
    }

    // The fake's answers for a whole attempt and its stop, with changes.
    static webfake::Routes Routes(const QMap<QString, QList<Answer>> &changes)
    {
        // The default answers for a whole successful attempt and its stop. A change replaces the
        // whole answer list of its key instead of adding to it.
        const QString event = QString::number(kEvent);
        QMap<QString, QList<Answer>> r{
            {"GET /tokens/acc", {Answer::Ok("{\"account_id\":7}")}},
            {"GET /accounts/7", {Answer::Ok("{\"id\":7,\"username\":\"tester\",\"plan_id\":1}")}},
            {"PUT /refresh/ref", {Answer::Ok("{\"access_token\":\"acc\"}")}},
            {"GET /accounts/7/events/" + event + "/availability", {Answer::Ok("{\"available\":\"true\"}")}},
            {"GET /accounts/7/broadcast_transports", {Answer::Ok(Transports({{"e1", "10.0.0.1"}, {"e2", "192.168.1.1"}}))}},
            {"GET /v1/shorten", {Answer::Ok("https://tlv.test/x1")}},
            {"GET /", {Answer::Ok("192.168.7.7")}},
            {"POST /accounts/7/events/" + event + "/broadcasts", {Answer::Ok(Created())}},
            {"DELETE /b/5", {Answer::Ok()}},
            {"DELETE /v/5", {Answer::Ok()}},
            {"PUT /v/5", {Answer::Ok()}},
            {"/track/", {Answer::Ok("1")}},
            {"GET /before", {Answer::Ok("<html><body>before</body></html>").header("Content-Type", "text/html")}},
        };
        for (auto it = changes.begin(); it != changes.end(); ++it)
            r[it.key()] = it.value();
        // The map is converted to the fake's list in QMap key order, which is sorted, not in the
        // order the routes are written above.
        webfake::Routes out;
        for (auto it = r.begin(); it != r.end(); ++it)
            out.append({it.key(), it.value()});
        return out;
    }
    static bool Serve(const QMap<QString, QList<Answer>> &changes) { return s_service->load(Routes(changes)); }

    // The event list: the combo box's items, and the module's records
    // unless left out.
    void GiveEvents(const std::vector<unsigned long long> &ids, bool inModuleList = true)
    {
        // Each id becomes a channel named "ev<id>" with the title "Event <id>". ChannelsInfoCmd
        // fills the combo box from them. Passing inModuleList as false leaves the module's own
        // list empty, which the "event without a record" row expects to produce the event-deleted
        // box.
        std::vector<WebChannel> channels;
        APIModule::m_channels->clear();
        for (unsigned long long id : ids) {
            channels.emplace_back(id, QStringLiteral("ev%1").arg(id), QStringLiteral("Event %1").arg(id), 7, false);
            if (inModuleList)
                APIModule::m_channels->append(channels.back());
        }
        Exec(ChannelsInfoCmd(&channels));
    }

    // Requests the fake got as "METHOD /path" (no query), in order.
    QStringList Requests()
    {
        // Tracking calls and the loads of the "before" page are left out, and the query is cut
        // off. For example, "DELETE /b/5?broadcast_expired=true" is listed as "DELETE /b/5".
        QStringList out;
        for (const auto &r : s_service->requests())
            if (!r.target.startsWith(QLatin1String("/track/")) && r.target != QLatin1String("/before"))
                out << r.method + QLatin1Char(' ') + r.target.section(QLatin1Char('?'), 0, 0);
        return out;
    }
    // Every match overwrites the previous one, so the last request wins; the result is empty if
    // nothing matched. The match ignores the query, but the returned target still contains it.
    std::optional<webfake::Request> LastRequest(const QString &methodAndPath)
    {
        std::optional<webfake::Request> found;
        for (const auto &r : s_service->requests())
            if (r.method + QLatin1Char(' ') + r.target.section(QLatin1Char('?'), 0, 0) == methodAndPath)
                found = r;
        return found;
    }
    QJsonObject CreatedBody()
    {
        const auto r = LastRequest("POST /accounts/7/events/" + QString::number(kEvent) + "/broadcasts");
        // If no creation request was made, the result is an empty object, so the field checks fail
        // on their values instead of crashing.
        return r ? QJsonDocument::fromJson(r->body).object() : QJsonObject();
    }

    // Counts how often a command type appears in the recorder's sequence, which the recorder's
    // clear() resets.
    int Count(int type) const
    {
        int n = 0;
        for (int t : recorder->types())
            n += t == type;
        return n;
    }

    // Presses go-live in the shown window and lets the posted start (if
    // any) reach the tree.
    void GoLive()
    {
        // A hidden main window is one of the refusals, so the window is shown first. Drain then
        // runs the posted start, so StartBroadcastRequestCmd appears in the recorder.
        Main()->show();
        dialog->onbtnBroadcastClicked(false);
        PostedCommandRunner::Drain();
    }

    // Whether the web view shows the address, or HTML whose text holds the
    // words, within a while.
    bool ViewShows(const QString &what)
    {
        // An address is matched against the view's URL. Text is matched only when the URL is
        // empty, which is the case when HTML was set directly. Each poll runs the JavaScript and
        // waits up to 5 s for its asynchronous answer, and the whole check waits up to 15 s.
        WebViewClientBase *view = Main()->m_webviewMain;
        if (what.startsWith(QLatin1String("http")))
            return WaitFor([&] { return view->WebUrl() == what; }, 15000);
        return WaitFor(
            [&] {
                std::optional<QString> text;
                view->WebEvaluateJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"),
                                            [&](const QVariant &v) { text = v.toString(); });
                WaitFor([&] { return text.has_value(); }, 5000);
                return view->WebUrl().isEmpty() && text && text->contains(what);
            },
            15000);
    }
    // Loads a page of the fake into the web view, as the web view does.
    void ShowPageBefore()
    {
        WebViewClientBase *view = Main()->m_webviewMain;
        bool loaded = false;
        // The local context object ends the connection when this method returns, so the lambda
        // never touches the loaded flag after it is gone.
        QObject context;
        QObject::connect(view, &WebViewClientBase::WebLoadFinished, &context, [&](bool) { loaded = true; });
        view->WebSetUrl(PageBefore());
        WaitFor([&] { return loaded; }, 15000);
    }
    static QString PageBefore() { return s_service->base(QStringLiteral("http")) + QStringLiteral("/before"); }

    // The twelve controls that must be held off during an attempt, always in the same order so two
    // snapshots compare element by element. The exit action is not included;
    // EntriesHeldOffWhileAnAttemptWaits checks it separately.
    std::vector<bool> GuardedEnabled() const
    {
        MainWindow *w = Main();
        return {w->m_btnSignout->isEnabled(),     w->m_btnRefresh->isEnabled(),    w->m_btnSettings->isEnabled(),
                w->m_btnPreferences->isEnabled(), w->m_btnClose->isEnabled(),      w->m_logoffAction->isEnabled(),
                w->m_preferencesAction->isEnabled(), w->m_comboChannel->isEnabled(),
                w->m_comboQuality->isEnabled(),   w->m_comboVideoSource->isEnabled(), w->m_btnBroadcast->isEnabled(),
                w->m_goLiveAction->isEnabled()};
    }

    std::unique_ptr<XvfbServer> m_xvfb; // outlives the root: its keys go first
    std::shared_ptr<CommandRecorder> recorder;
    std::shared_ptr<DialogAnswers> answers;
    MainDialogCommander *dialog = nullptr; // owned by the root
};

// Expected box texts in the "title | text" form that m_boxes.lines() produces.
const QString kEventDeleted = QStringLiteral(
    "Tolvane Quillon - Event | Your event is no longer available! It seems that your event is deleted.");
const QString kNoEntryPoint =
    QStringLiteral("Tolvane Quillon - Account | Your account is not ready yet.\nPlease try again later.");
const QString kLoggedOut = QStringLiteral(
    "Tolvane Quillon - Error Authentication | You got logged out during the stream, you will need to login again to "
    "do anything, you will now be logged out.");
// Nothing was streaming: the box claims no stream.
const QString kLoggedOutAtStart = QStringLiteral(
    "Tolvane Quillon - Error Authentication | You got logged out, you will need to login again to do anything, you "
    "will now be logged out.");
const QString kCreationFailed = QStringLiteral(
    "Tolvane Quillon - Error Creating Broadcast | Failed to create a broadcast. Please try again in a little bit.");
const QString kConnectionError = QStringLiteral("Connection Error | Error connecting to server");
const QString kHdDv = QStringLiteral(
    "Warning HD DV | Quillon does not support HD mode for DV cameras. Please change your DV camera to SD.");

// Every refusal ends the attempt: its box, nothing started, the flag
// cleared, the page the view had before, the held-off entries usable again.
TEST_F(GoLiveWorkflowTest, RefusalTable)
{
    // Each row arranges one refusal and states which boxes, window masks and service contact it
    // expects. The loop then checks that no start was posted and that the state matches the state
    // before the press.
    const QString availability = "GET /accounts/7/events/" + QString::number(kEvent) + "/availability";
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        QMap<QString, QList<Answer>> service;
        QStringList boxes;
        std::vector<Fields> windows; // ShowWindowsCmd masks
        bool asksService;            // any request reaches the fake
    };
    const Case cases[] = {
        {"live", [&] { Inside(dialog).m_live = true; }, {}, {}, {}, false},
        {"main window hidden", [&] { Main()->hide(); }, {}, {}, {}, false},
        {"HD DV device",
         [&] {
             CaptureDeviceInfo hd;
             hd.m_name = "HDV cam";
             hd.m_kind = CaptureDeviceInfo::HDCAM_TYPE;
             Inside(dialog).m_videoSources = {hd};
             Main()->m_comboVideoSource->clear();
             Main()->m_comboVideoSource->addItem(QStringLiteral("1. HDV cam"), QString());
             Main()->m_comboVideoSource->setCurrentRow(0);
         },
         {}, {kHdDv}, {}, false},
        {"no events", [&] { GiveEvents({}); }, {}, {}, {}, true},
        {"event taken down", nullptr, {{availability, {Answer::Ok("{\"available\":\"false\"}")}}}, {kEventDeleted}, {}, true},
        {"event without a record", [&] { GiveEvents({kEvent}, false); }, {}, {kEventDeleted}, {}, true},
        {"refresh refused at the start",
         nullptr, {{"PUT /refresh/ref", {Answer::Status(401)}}}, {kLoggedOutAtStart}, {{LOGIN_WINDOW}}, true},
        {"refresh grant refused at the start",
         nullptr, {{"PUT /refresh/ref", {Answer::Status(400, "{\"error\":\"invalid_grant\"}")}}}, {kLoggedOutAtStart},
         {{LOGIN_WINDOW}}, true},
        // Regression: these logged the user out, though the token was fine.
        {"refresh meets a server error",
         nullptr, {{"PUT /refresh/ref", {Answer::Status(500)}}}, {kConnectionError}, {}, true},
        {"refresh times out",
         nullptr, {{"PUT /refresh/ref", {Answer::Action("silence")}}}, {kConnectionError}, {}, true},
        {"refresh finds no server",
         [&] {
             // The server listens only inside this lambda and closes when the lambda returns. The
             // OAuth address therefore points at a closed local port, and no request reaches the
             // fake.
             QTcpServer closed;
             ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
             global()->Set(settings::gkey::OAuthServer, QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
         },
         {}, {kConnectionError}, {}, false},
        {"authentication failed with the entry points",
         nullptr,
         {{"PUT /refresh/ref", {Answer::Ok("{\"access_token\":\"acc\"}"), Answer::Status(401)}},
          {"GET /accounts/7/broadcast_transports", {Answer::Status(401)}}},
         {kLoggedOutAtStart}, {{LOGIN_WINDOW}}, true},
        {"no entry points", nullptr, {{"GET /accounts/7/broadcast_transports", {Answer::Ok(Transports({}))}}},
         {kNoEntryPoint}, {}, true},
        {"entry points fail", nullptr, {{"GET /accounts/7/broadcast_transports", {Answer::Status(500)}}},
         {kNoEntryPoint}, {}, true},
        {"dialog not closed with START", [&] { answers->start = false; }, {}, {}, {}, true},
        {"START without an entry point", [&] { answers->selected = -1; }, {}, {kNoEntryPoint}, {}, true},
        {"creation failed", nullptr,
         {{"POST /accounts/7/events/" + QString::number(kEvent) + "/broadcasts", {Answer::Status(500)}}},
         {kCreationFailed}, {}, true},
    };
    // Each row first undoes what earlier rows may have left: the live flag, the broadcast mode,
    // the hidden window, the event list, the video sources, the redirected OAuth server and a
    // failed refresh. Then it loads the "before" page, which every refusal must leave in place.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        answers->reset();
        Inside(dialog).m_live = false;
        dialog->setBroadcastMode(false);
        Main()->show();
        dialog->waitingWindow()->hide();
        GiveEvents({kEvent});
        Inside(dialog).m_videoSources.clear();
        Main()->m_comboVideoSource->clear();
        global()->Set(settings::gkey::OAuthServer, s_service->base());
        ASSERT_TRUE(Serve({}));
        ASSERT_TRUE(Api()->RefreshToken());
        ShowPageBefore();
        ASSERT_TRUE(ViewShows(PageBefore()));
        // Loading the row's routes last clears the requests made by the refresh and the page load,
        // so asksService judges only the press.
        ASSERT_TRUE(Serve(c.service)); // forgets the requests so far
        if (c.arrange)
            c.arrange();
        // The snapshot is taken after the row's arrangement, because the arrangement itself may
        // change a control.
        const std::vector<bool> guardedBefore = GuardedEnabled();
        recorder->clear();
        m_boxes.boxes.clear();

        dialog->onbtnBroadcastClicked(false);
        PostedCommandRunner::Drain();

        EXPECT_EQ(m_boxes.lines(), c.boxes);
        EXPECT_EQ(0, Count(cmd_id::StartBroadcastRequestCmd));
        EXPECT_EQ(recorder->fieldsOf<ShowWindowsCmd>(), c.windows);
        EXPECT_EQ(recorder->fieldsOf<ShowTrayIconCmd>(),
                  c.windows.empty() ? std::vector<Fields>{} : std::vector<Fields>{{0}});
        EXPECT_FALSE(Inside(dialog).m_goLiveInProgress);
        EXPECT_FALSE(Api()->IsLive());
        EXPECT_EQ(GuardedEnabled(), guardedBefore);
        EXPECT_EQ(!Requests().isEmpty(), c.asksService);
        EXPECT_EQ(Api()->IsAuthFailed(), !c.windows.empty()) << "only a logout ends the login";
        EXPECT_FALSE(dialog->waitingWindow()->isVisible());
        if (Api()->IsAuthFailed()) {
            // The login window comes back as a log-off leaves it.
            EXPECT_EQ(QString(), global()->User_name());
            EXPECT_EQ(QString(), global()->Password());
            EXPECT_EQ(QString(), global()->RefreshToken());
        }
        EXPECT_TRUE(ViewShows(PageBefore())) << "the page from before the attempt";
    }

    // An attempt already open is left alone: its flag stays set.
    recorder->clear();
    Inside(dialog).m_live = false;
    Main()->show();
    Inside(dialog).m_goLiveInProgress = true;
    ASSERT_TRUE(Serve({}));
    GoLive();
    EXPECT_TRUE(Inside(dialog).m_goLiveInProgress);
    EXPECT_TRUE(Requests().isEmpty());
    EXPECT_TRUE(recorder->types().empty());
    Inside(dialog).m_goLiveInProgress = false;
}

// A refusal after an earlier attempt's status page gives that page back.
TEST_F(GoLiveWorkflowTest, RefusalGivesBackAnEarlierStatusPage)
{
    // The first press goes through the preview entry at index 1, which shows the preview status
    // page without the settings dialog. The second press, on the event with the dialog declined,
    // must give that page back. settingsAsked is therefore 1, from the second press only.
    global()->Set(settings::gkey::show_preview_only_mode, true);
    GiveEvents({kEvent});
    Main()->m_comboChannel->setCurrentIndex(1);
    GoLive();
    ASSERT_TRUE(ViewShows(QStringLiteral("You are currently in preview only mode.")));

    // Clearing the live flag makes the second press possible, because being live is itself a
    // refusal.
    Inside(dialog).m_live = false;
    Main()->m_comboChannel->setCurrentIndex(0);
    answers->start = false;
    ASSERT_TRUE(Serve({}));
    GoLive();
    EXPECT_TRUE(ViewShows(QStringLiteral("You are currently in preview only mode.")));
    EXPECT_EQ(1, answers->settingsAsked);
}

// The four roads to the start.
TEST_F(GoLiveWorkflowTest, RoadsTable)
{
    // The road is chosen by the row's setup: Preview by the preview setting and combo index 1,
    // Game by the game button, Automatic by a live argument that is not empty, and Dialog in all
    // other cases.
    enum Road { Preview, Dialog, Game, Automatic };
    struct Case
    {
        const char *name;
        Road road;
        QString liveArgument;
        QString processName;
        QList<QPair<QString, QString>> points;
        QString myIp;
        // Expected.
        QString entryId;
        QString title;
        bool notify;
        bool serviceDown = false; // the token refresh meets a server error
    };
    const QList<QPair<QString, QString>> three{{"a", "10.0.0.1"}, {"b", "192.168.1.1"}, {"c", "192.168.7.1"}};
    const Case cases[] = {
        {"preview only", Preview, {}, {}, three, {}, {}, {}, false},
        {"preview only, the service down", Preview, {}, {}, three, {}, {}, {}, false, true},
        {"stream settings dialog", Dialog, {}, {}, three, {}, "b", "From the dialog", false},
        {"game, named process", Game, {}, "Frostbite", three, "192.168.7.7", "c", "Frostbite", true},
        {"game, no process name", Game, {}, {}, three, "10.0.0.5", "a", "Game", true},
        {"game, one entry point, no address asked", Game, {}, {}, {{"only", "127.0.0.9"}}, {}, "only", "Game", true},
        {"automatic, single entry point", Automatic, "Evening show", {}, {{"only", "10.9.9.9"}}, "192.168.7.7", "only",
         "Evening show", true},
        {"automatic, chosen by address", Automatic, "Evening show", {}, three, "192.168.7.7", "c", "Evening show", true},
        {"automatic, no address", Automatic, "Evening show", {}, three, {}, "a", "Evening show", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        answers->reset();
        // Index 1 makes the dialog pick "b", which the Dialog row expects.
        answers->selected = 1;
        answers->processName = c.processName;
        Inside(dialog).m_live = false;
        Api()->ReleaseBroadcast();
        // An older title and notify flag are stored first, so the expected values show that this
        // attempt's title and flag replace them.
        BroadcastRequest last = Api()->GetBroadcastRequest();
        last.streamTitle = QStringLiteral("the last one");
        last.notifyFollowers = false;
        Api()->SetBroadcastRequest(last);
        SetGameMode(c.road == Game);
        global()->Set(settings::gkey::show_preview_only_mode, c.road == Preview);
        GiveEvents({kEvent});
        Main()->m_comboChannel->setCurrentIndex(c.road == Preview ? 1 : 0);
        global()->Argument_Live(c.liveArgument);
        // The address route answers 500 when the row gives no address, which is how the rows
        // without an address are modeled.
        ASSERT_TRUE(Serve({{"GET /accounts/7/broadcast_transports", {Answer::Ok(Transports(c.points))}},
                           {"GET /", {c.myIp.isEmpty() ? Answer::Status(500) : Answer::Ok(c.myIp.toUtf8())}},
                           {"PUT /refresh/ref",
                            {c.serviceDown ? Answer::Status(500) : Answer::Ok("{\"access_token\":\"acc\"}")}}}));
        recorder->clear();
        TestLogCapture log;
        // Set to true so the check below shows that the user's start clears it.
        Inside(dialog).m_streamPublished = true; // an earlier broadcast reached its ingest

        GoLive();

        EXPECT_EQ(1, Count(cmd_id::StartBroadcastRequestCmd)) << "the start was posted";
        EXPECT_FALSE(Inside(dialog).m_streamPublished) << "the user's start notes the new broadcast afresh";
        EXPECT_TRUE(m_boxes.boxes.empty()) << m_boxes.lines().join('\n').toStdString();
        EXPECT_FALSE(Inside(dialog).m_goLiveInProgress);
        EXPECT_EQ(QString(), global()->Argument_Live()) << "the live argument serves one attempt";
        EXPECT_EQ(c.road == Dialog ? 1 : 0, answers->settingsAsked);
        const QStringList requests = Requests();
        // Preview contacts neither the entry points nor the creation route, stores channel "0" and
        // event 0, and is not live. Even the row with the service down ends without an
        // authentication failure and without a box.
        if (c.road == Preview) {
            EXPECT_FALSE(requests.contains("GET /accounts/7/broadcast_transports"));
            EXPECT_FALSE(requests.contains(QStringLiteral("POST /accounts/7/events/%1/broadcasts").arg(kEvent)));
            EXPECT_EQ(QStringLiteral("0"), global()->RtmpHarvolyChannel());
            EXPECT_EQ(0, Api()->GetBroadcastRequest().eventId);
            EXPECT_FALSE(Api()->IsLive());
            EXPECT_EQ(1, log.count(QStringLiteral("Preview Only Mode!")));
            EXPECT_FALSE(Api()->IsAuthFailed());
            EXPECT_TRUE(ViewShows(QStringLiteral("You are currently in preview only mode.")));
            continue;
        }
        EXPECT_EQ(1, log.count(QStringLiteral("Streaming to an event!")));
        EXPECT_EQ(QString::number(kEvent), global()->RtmpHarvolyChannel());
        EXPECT_EQ((long long)kEvent, Api()->GetBroadcastRequest().eventId);
        EXPECT_TRUE(Api()->IsLive());
        EXPECT_EQ(1, int(requests.count(QStringLiteral("POST /accounts/7/events/%1/broadcasts").arg(kEvent))))
            << "the root's start adds no second broadcast";
        // The client's address is asked only when there is a real choice to make. Game asks when
        // there is more than one point, Automatic when there is not exactly one. For example,
        // "game, one entry point" asks nothing, while "automatic, no address" asks and is answered
        // with a 500.
        const bool byAddress = (c.road == Game && c.points.size() > 1) || (c.road == Automatic && c.points.size() != 1);
        EXPECT_EQ(byAddress, requests.contains("GET /"));
        ASSERT_TRUE(Api()->GetBroadcastRequest().entryPoint);
        EXPECT_EQ(c.entryId, Api()->GetBroadcastRequest().entryPoint->m_id);
        EXPECT_EQ(c.title, Api()->GetBroadcastRequest().streamTitle);
        EXPECT_EQ(c.notify, Api()->GetBroadcastRequest().notifyFollowers);
        // What the service got: the title and the flag of this attempt.
        const QJsonObject body = CreatedBody();
        EXPECT_EQ(c.title, body.value("stream_title").toString());
        EXPECT_EQ(c.notify, body.value("notify_followers").toBool());
        EXPECT_EQ(c.entryId, body.value("transport").toObject().value("id").toString());
        if (c.road == Dialog) {
            EXPECT_EQ(answers->offered.size(), c.points.size());
            // The dialog is asked with an empty title and with notify on, whatever the stored
            // request held.
            EXPECT_EQ(QString(), answers->askedWithTitle);
            EXPECT_TRUE(answers->askedWithNotify);
            EXPECT_FALSE(answers->askedWithParent);
        }
        // The link is the default answer of the shortener route.
        EXPECT_TRUE(ViewShows(QStringLiteral("You are currently live streaming to https://tlv.test/x1.")));
    }
}

// The short link is shown only as an http(s) address, escaped; else the
// event's own address.
TEST_F(GoLiveWorkflowTest, EventLinkOnTheLivePage)
{
    struct Case
    {
        const char *name;
        QList<Answer> shortener;
        QString shown;
    };
    const QString longLink = QStringLiteral("https://site.test/accounts/7/events/%1").arg(kEvent);
    const Case cases[] = {
        {"short link", {Answer::Ok("https://tlv.test/a?b=1&c=2")}, "https://tlv.test/a?b=1&c=2"},
        {"shortener down", {Answer::Status(500)}, longLink},
        {"not a web address", {Answer::Ok("javascript:alert(1)")}, longLink},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Inside(dialog).m_live = false;
        Api()->ReleaseBroadcast();
        // Blank HTML is shown first, so a page from the previous row cannot satisfy the check
        // below.
        Main()->m_webviewMain->WebSetHtml(QStringLiteral("<html><body>blank</body></html>"));
        ASSERT_TRUE(ViewShows(QStringLiteral("blank")));
        ASSERT_TRUE(Serve({{"GET /v1/shorten", c.shortener}}));
        GoLive();
        EXPECT_TRUE(ViewShows(QStringLiteral("You are currently live streaming to ") + c.shown + "."));
        const auto asked = LastRequest("GET /v1/shorten");
        ASSERT_TRUE(asked);
        // The shortener is always asked with the event's long address as longUrl; only what is
        // shown differs between the rows.
        EXPECT_EQ(longLink, QUrlQuery(QUrl(asked->target).query()).queryItemValue("longUrl", QUrl::FullyDecoded));
        std::optional<QString> href;
        // The script returns an empty string unless the page has exactly one link, so a second
        // link fails the comparison.
        Main()->m_webviewMain->WebEvaluateJavaScript(QStringLiteral("document.links.length == 1 ? document.links[0].href : ''"),
                                                     [&](const QVariant &v) { href = v.toString(); });
        ASSERT_TRUE(WaitFor([&] { return href.has_value(); }, 5000));
        // Both sides are fully encoded, so the "&" in the short link's query is compared in the
        // same form.
        EXPECT_EQ(QUrl(c.shown).toString(QUrl::FullyEncoded), QUrl(*href).toString(QUrl::FullyEncoded));
    }
}

// One quality per level of the current one, in the order of its members,
// as the recorded creation body shows, each at the size the encoder makes
// of the level's (regression: the stored sizes were told, 854 x 480 where
// the stream carries 856 x 482, an odd 854 x 481 where it carries 856 x 484).
TEST_F(GoLiveWorkflowTest, QualityListInTheCreatedBroadcast)
{
    struct Case
    {
        settings::SettingsLevelType level;
        QStringList names;
        // A valid size is written into the Medium level only for its row and written back right
        // after the press, so later rows see the shipped size.
        QSize storedMedium; // put into the Medium level for the row, when valid
        QList<QSize> told;  // each member's size in the body
    };
    // The expected sizes are those the encoder produces, not the stored ones. In these rows a
    // stored 640 x 361 becomes 640 x 362, 854 x 481 becomes 856 x 484, and the shipped Medium size
    // in the combined level becomes 856 x 482.
    const Case cases[] = {
        {settings::SETTINGS_LEVEL_NORMAL, {"Normal"}, {}, {{640, 360}}},
        {settings::SETTINGS_LEVEL_GAME, {"Optimized gaming mode"}, {}, {{1280, 720}}},
        {settings::SETTINGS_LEVEL_HD_MEDIUM_MOBILE, {"HD", "Medium", "Mobile"}, {}, {{1920, 1080}, {856, 482}, {428, 242}}},
        {settings::SETTINGS_LEVEL_MEDIUM, {"Medium"}, {640, 361}, {{640, 362}}},
        {settings::SETTINGS_LEVEL_HD_MEDIUM_MOBILE, {"HD", "Medium", "Mobile"}, {854, 481},
         {{1920, 1080}, {856, 484}, {428, 242}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.names.join(' ').toStdString() + (c.storedMedium.isValid() ? " with an odd height" : ""));
        auto medium = m_settings->GetGeneralLevel(settings::SETTINGS_LEVEL_MEDIUM);
        const QSize shippedMedium(medium->Widget_width(), medium->Widget_height());
        if (c.storedMedium.isValid()) {
            medium->Widget_width(c.storedMedium.width());
            medium->Widget_height(c.storedMedium.height());
        }
        m_settings->SetCurrentSettingsLevel(c.level);
        std::vector<settings::SettingsLevelType> members{c.level};
        // A multi-quality level expands to its member levels, one body entry each and in that
        // order; any other level is its own single member.
        if (settings::HarvolySettings::IsMultiQualityLevel(c.level))
            members = m_settings->GetMultiQualityProfiles(c.level);
        ASSERT_EQ(members.size(), size_t(c.names.size()));
        Inside(dialog).m_live = false;
        Api()->ReleaseBroadcast();
        ASSERT_TRUE(Serve({}));
        GoLive();
        medium->Widget_width(shippedMedium.width());
        medium->Widget_height(shippedMedium.height());
        const QJsonArray qualities = CreatedBody().value("transport").toObject().value("qualities").toArray();
        ASSERT_EQ(qualities.size(), c.names.size());
        for (int i = 0; i < qualities.size(); ++i) {
            SCOPED_TRACE(i);
            const QJsonObject q = qualities.at(i).toObject();
            const auto level = members[size_t(i)];
            std::string video;
            auto number = [](const std::string &text) { return QString::fromStdString(text).toInt(); };
            m_settings->GetH264Level(level)->GetItemContent(video, "video_bitrate");
            v4e_settings_t preset{};
            H264vSoftsEncoder::LoadSettingCfg(preset, level, false);
            EXPECT_EQ(c.names.at(i), q.value("name").toString());
            // The expected bitrate is the level's audio bitrate plus its video_bitrate setting,
            // times 1000.
            EXPECT_EQ((m_settings->GetGeneralLevel(level)->Audio_bitrate() + number(video)) * 1000.0,
                      q.value("bitrate").toDouble());
            EXPECT_EQ(c.told.at(i), QSize(q.value("width").toInt(), q.value("height").toInt()));
            const QJsonObject codec = q.value("codec").toObject();
            EXPECT_FALSE(codec.contains("audio"));
            // The video codec is "avc1.<profile_idc>.<level_idc>" with both numbers in decimal,
            // taken from the encoder preset the level loads.
            EXPECT_EQ(QStringLiteral("avc1.%1.%2").arg(preset.profile_idc).arg(preset.level_idc),
                      codec.value("video").toString());
        }
        EXPECT_EQ(Api()->GetBroadcastRequest().qualities.size(), c.names.size());
    }
}

TEST(EntryPointChoice, BothVariantsByAddress)
{
    // Scores against "10.0.0.1": "9" 0, "10.0.1.1" 5, "10.0.2.2" 5, "10.0.0.9" 7.
    const QString address = QStringLiteral("10.0.0.1");
    auto points = [](std::initializer_list<const char *> ips) {
        QList<WebEntryPoint> out;
        for (const char *ip : ips)
            out.append(WebEntryPoint(QStringLiteral("rtmp"), QString::fromLatin1(ip), QString::fromLatin1(ip)));
        return out;
    };
    struct Case
    {
        const char *name;
        QList<WebEntryPoint> points;
        QString address;
        int automatic, game;
    };
    // The rows show the two rules apart. Both take the first entry with the highest score above 0.
    // When no score is above 0 or the address is empty, automatic falls back to the first entry
    // and game to the last (2 of three, 1 of two). One entry gives 0, and none gives -1.
    const Case cases[] = {
        {"scores 0, 5, 5", points({"9", "10.0.1.1", "10.0.2.2"}), address, 1, 1},
        {"scores 5, 0", points({"10.0.1.1", "9"}), address, 0, 1},
        {"scores 0, 5", points({"9", "10.0.1.1"}), address, 1, 1},
        {"scores 5, 7, 5", points({"10.0.1.1", "10.0.0.9", "10.0.2.2"}), address, 1, 1},
        {"tie of the best", points({"10.0.0.9", "10.0.0.8"}), address, 0, 0},
        {"no score above 0", points({"9", "8", "7"}), address, 0, 2},
        {"empty address", points({"10.0.0.9", "10.0.1.1"}), QString(), 0, 1},
        {"one entry point", points({"9"}), address, 0, 0},
        {"no entry point", {}, address, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.automatic, ChooseEntryPointAutomatic(c.points, c.address));
        EXPECT_EQ(c.game, ChooseEntryPointGame(c.points, c.address));
    }
}

// The begin and the end of a broadcast in the main window.
TEST_F(GoLiveWorkflowTest, BeginAndEndOfABroadcast)
{
    // Without a registrable key the hot-key checks are skipped and the rest of the test still
    // runs.
    const bool keys = GiveGoLiveAKey(m_xvfb, *global().get(), *dialog);
    if (keys) {
        ASSERT_TRUE(GoLiveKeyRegistered(*dialog));
        dialog->LoadHotkey();
    }
    MainWindow *w = Main();
    // The stats are seeded with values that are not at rest, so the checks below show that the
    // begin resets the queue to 0 and the stop reference to -1.
    MainDialogStats::Put(Inside(dialog).m_stats.videoEncoderQueue, 5);
    MainDialogStats::Put(Inside(dialog).m_stats.stopReferenceTotal, 12.0);
    // The button is held down, so the check below shows that the begin releases it.
    w->m_btnBroadcast->setDown(true);
    TestLogCapture log;

    Exec(StartBroadcastBeginCmd());

    EXPECT_TRUE(Inside(dialog).m_live);
    EXPECT_EQ(1, log.count(QStringLiteral("MainDialogCommander::onStartBroadcastBeginCmd")));
    EXPECT_EQ(QStringLiteral("Quillon Main Panel"), w->windowTitle());
    EXPECT_EQ(QStringLiteral("Quillon Main Panel"), w->windowIconText());
    EXPECT_EQ(MainWindow::PageLive, w->currentPage());
    for (QWidget *c : {static_cast<QWidget *>(w->m_btnSettings), static_cast<QWidget *>(w->m_btnSignout),
                       static_cast<QWidget *>(w->m_btnRefresh), static_cast<QWidget *>(w->m_comboChannel),
                       static_cast<QWidget *>(w->m_btnClose), static_cast<QWidget *>(w->m_btnTabBroadcast)})
        EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
    EXPECT_TRUE(w->m_btnTabChat->isEnabled());
    EXPECT_FALSE(w->m_goLiveAction->isEnabled());
    EXPECT_TRUE(w->m_stopAction->isEnabled());
    EXPECT_EQ(0, MainDialogStats::Get(Inside(dialog).m_stats.videoEncoderQueue));
    EXPECT_EQ(-1.0, MainDialogStats::Get(Inside(dialog).m_stats.stopReferenceTotal));
    EXPECT_FALSE(w->m_btnBroadcast->isDown());
    ASSERT_NE(nullptr, Inside(dialog).m_trayBlinkTimer);
    EXPECT_NE(0, Inside(dialog).m_trayBlinkTimer->m_timerId);
    EXPECT_EQ(dialog, Inside(dialog).m_trayBlinkTimer->m_owner);
    if (keys) {
        EXPECT_FALSE(GoLiveKeyRegistered(*dialog)) << "hot key 1 is released while live";
    }

    // The source break copies the total queue size into the stop reference, e.g. 1234 becomes
    // 1234.0.
    MainDialogStats::Put(Inside(dialog).m_stats.totalQueueSize, 1234);
    Exec(StopBroadcastBreakSourceCmd());
    EXPECT_EQ(1234.0, MainDialogStats::Get(Inside(dialog).m_stats.stopReferenceTotal));

    // The flag, the visible debug window and the "on" tray icon are set up so that the finished
    // stop can be seen to rebuild the source list, hide the window and restore the tray icon.
    Inside(dialog).m_deviceListChangedWhileLive = true;
    Inside(dialog).m_debugStatsWindow->show();
    w->setTrayIcon(":/res/transp/wrenmark-icon-mac-menubar-on.png");
    Exec(StopBroadcastFinishedCmd());

    EXPECT_FALSE(Inside(dialog).m_live);
    EXPECT_EQ(1, log.count(QStringLiteral("MainDialogCommander::onStopBroadcastCmd")));
    EXPECT_EQ(nullptr, Inside(dialog).m_trayBlinkTimer);
    EXPECT_EQ(QStringLiteral("Tolvane Quillon"), w->windowTitle());
    EXPECT_EQ(QStringLiteral("Tolvane Quillon"), w->windowIconText());
    EXPECT_FALSE(Inside(dialog).m_debugStatsWindow->isVisible());
    EXPECT_FALSE(Inside(dialog).m_deviceListChangedWhileLive) << "the source list was rebuilt";
    EXPECT_EQ(w->m_trayIcon->icon().pixmap(16).toImage(), QIcon(":/res/transp/vex.png").pixmap(16).toImage());
    EXPECT_EQ(MainWindow::PageLive, w->currentPage()) << "the page changes with the main window's return";

    // A controller that goes while live takes its blinking with it.
    auto other = std::make_unique<MainDialogCommander>(root, "Other");
    other->initialize();
    other->onStartBroadcastBeginCmd(nullptr);
    QPointer<QObject> timer = Inside(other.get()).m_trayBlinkTimer;
    ASSERT_FALSE(timer.isNull());
    other.reset();
    EXPECT_TRUE(timer.isNull());
}

// After the stop: the broadcast and the recording on the service, and the
// main window back in set-up mode.
TEST_F(GoLiveWorkflowTest, AfterStopTable)
{
    struct Case
    {
        const char *name;
        int code;
        bool previewOnly, live, game, limit, authFailed;
        int postResult;
        QMap<QString, QList<Answer>> service;
        // Expected.
        QStringList requests;
        int postAsked;
        QStringList boxes;
        std::vector<Fields> windows;
        // When the writers answered that their stream was published: 0
        // never, 1 only while measuring (lost before the stop), 2 still at
        // the stop.
        int published = 2;
        // Before that, a first connection reached its ingest, dropped, and a
        // reconnection started the stream again.
        bool reconnected = false;
    };
    const QString deleted = QStringLiteral("Tolvane Quillon - Recording | The recording could not be deleted. It stays on "
                                           "your event as a draft.");
    const QString notPublished = QStringLiteral("Tolvane Quillon - Recording | The recording could not be published. It "
                                                "stays on your event as a draft.");
    // A failing follow-up is expected to appear six times in the request log.
    const QStringList sixFailedDeletes(6, QStringLiteral("DELETE /v/5"));
    const QStringList sixFailedPuts(6, QStringLiteral("PUT /v/5"));
    // A post result of 0 deletes the recording, 1 keeps it as a draft, 2 publishes it, and -1
    // (dismissed) does nothing to it. The broadcast itself is deleted in all four cases. Game
    // mode, preview only and no live broadcast are never asked.
    const Case cases[] = {
        {"Delete", 0, false, true, false, false, false, 0, {}, {"DELETE /b/5", "DELETE /v/5"}, 1, {}, {{MAIN_WINDOW}}},
        {"Post as draft", 0, false, true, false, false, false, 1, {}, {"DELETE /b/5"}, 1, {}, {{MAIN_WINDOW}}},
        {"Post and publish", 0, false, true, false, false, false, 2, {}, {"DELETE /b/5", "PUT /v/5"}, 1, {}, {{MAIN_WINDOW}}},
        {"dismissed", 0, false, true, false, false, false, -1, {}, {"DELETE /b/5"}, 1, {}, {{MAIN_WINDOW}}},
        {"an error code", 3, false, true, false, false, false, 1, {}, {"DELETE /b/5"}, 1, {}, {{MAIN_WINDOW}}},
        {"time limit reached", 0, false, true, false, true, false, 1, {}, {"DELETE /b/5"}, 1, {}, {{MAIN_WINDOW}}},
        {"game mode", 0, false, true, true, false, false, 0, {}, {"DELETE /b/5"}, 0, {}, {{MAIN_WINDOW}}},
        {"preview only", 0, true, true, false, false, false, 0, {}, {}, 0, {}, {{MAIN_WINDOW}}},
        {"no live broadcast", 0, false, false, false, false, false, 0, {}, {}, 0, {}, {{MAIN_WINDOW}}},
        {"delete fails", 0, false, true, false, false, false, 0, {{"DELETE /v/5", {Answer::Status(500)}}},
         QStringList{"DELETE /b/5"} + sixFailedDeletes, 1, {deleted}, {{MAIN_WINDOW}}},
        {"publish fails", 0, false, true, false, false, false, 2, {{"PUT /v/5", {Answer::Status(500)}}},
         QStringList{"DELETE /b/5"} + sixFailedPuts, 1, {notPublished}, {{MAIN_WINDOW}}},
        {"logged out", 0, false, true, false, false, true, 1, {}, {"DELETE /b/5"}, 1, {kLoggedOut},
         {{MAIN_WINDOW}, {LOGIN_WINDOW}}},
        {"published, then lost", 3, false, true, false, false, false, 1, {}, {"DELETE /b/5"}, 1, {}, {{MAIN_WINDOW}}, 1},
        // Regression: the question came after starts that never reached the
        // ingest, with nothing to post.
        {"start failed", 1, false, true, false, false, false, 0, {}, {"DELETE /b/5"}, 0, {}, {{MAIN_WINDOW}}, 0},
        {"start failed, no error code", 0, false, true, false, false, false, 0, {}, {"DELETE /b/5"}, 0, {}, {{MAIN_WINDOW}}, 0},
        // Regression: the reconnection's start forgot that the broadcast had
        // reached its ingest, and its recording was never offered.
        {"published, then a reconnection that never reached it", 0, false, true, false, false, false, 1, {}, {"DELETE /b/5"},
         1, {}, {{MAIN_WINDOW}}, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        answers->reset();
        answers->postResult = c.postResult;
        answers->postNotify = true;
        SetGameMode(c.game);
        global()->Set(settings::gkey::rtmp_preview_only, c.previewOnly);
        global()->Set(settings::gkey::rtmp_broadcast_limit, c.limit);
        // The refresh is made to fail up front in the logged-out row, so the stop meets an
        // authentication failure. That row expects the logged-out box and the login window.
        ASSERT_TRUE(Serve({{"PUT /refresh/ref", {Answer::Status(c.authFailed ? 401 : 200, "{\"access_token\":\"acc\"}")}}}));
        // The tokens are set again in every row, because an earlier row may have logged out.
        Api()->SetTokens({QStringLiteral("acc"), QStringLiteral("ref")});
        ASSERT_EQ(!c.authFailed, Api()->RefreshToken());
        Api()->ReleaseBroadcast();
        // The current broadcast is built from the same body the creation route returns, so its
        // follow-ups point at the fake.
        if (c.live) {
            const WebBroadcast current(QJsonDocument::fromJson(Created()).object());
            Api()->SetCurrentBroadcast(&current);
        }
        // Loading the row's routes clears the refresh request from the log, so Requests() holds
        // only what the stop sends.
        ASSERT_TRUE(Serve(c.service));
        // A broadcast as the pipeline reports it, from the user's start: the
        // measurements once a second, the sources' break and the finished
        // stop.
        Inside(dialog).m_streamPublished = false; // as the user's start leaves it
        Exec(StartBroadcastBeginCmd());
        if (c.reconnected) {
            answers->published = true;
            Exec(ControlBarSetInfoCmd(-1.0, 0, 0, 0, 1, 0));
            answers->published = false;
            Exec(StopBroadcastBreakSourceCmd());
            Exec(StopBroadcastFinishedCmd());
            Exec(StartBroadcastBeginCmd());
        }
        answers->published = c.published == 1;
        Exec(ControlBarSetInfoCmd(-1.0, 0, 0, 0, 1, 0));
        answers->published = c.published == 2;
        Exec(StopBroadcastBreakSourceCmd());
        Exec(StopBroadcastFinishedCmd());
        // Shown here so the check below can see that a stop with a non-zero code keeps it visible
        // and a zero code hides it.
        dialog->waitingWindow()->show();
        recorder->clear();
        m_boxes.boxes.clear();

        Exec(ShowMainDialogOnStop(c.code));

        EXPECT_EQ(c.code != 0, dialog->waitingWindow()->isVisible());
        EXPECT_EQ(Requests(), c.requests);
        if (c.limit) {
            const auto del = LastRequest("DELETE /b/5");
            ASSERT_TRUE(del);
            // With the time limit set, the broadcast's deletion carries the expired flag in its
            // query.
            EXPECT_EQ(QStringLiteral("/b/5?broadcast_expired=true"), del->target);
        }
        if (c.postResult == 2 && !c.requests.isEmpty() && c.requests.last() == "PUT /v/5") {
            const auto put = LastRequest("PUT /v/5");
            ASSERT_TRUE(put);
            // Publishing sends a form body with notify_followers=true, taken from postNotify set
            // above.
            EXPECT_EQ(QByteArray("draft=false&notify_followers=true"), put->body);
        }
        EXPECT_EQ(c.postAsked, answers->postAsked);
        EXPECT_EQ(m_boxes.lines(), c.boxes);
        EXPECT_EQ(recorder->fieldsOf<ShowWindowsCmd>(), c.windows);
        EXPECT_EQ(recorder->fieldsOf<ShowTrayIconCmd>(),
                  c.authFailed ? std::vector<Fields>{{0}} : std::vector<Fields>{});
        EXPECT_EQ(MainWindow::PageSetUp, Main()->currentPage());
        EXPECT_TRUE(Main()->m_btnSignout->isEnabled());
        EXPECT_TRUE(Main()->m_comboChannel->isEnabled());
        EXPECT_FALSE(Main()->m_btnTabChat->isEnabled());
        EXPECT_TRUE(Main()->m_goLiveAction->isEnabled());
        EXPECT_FALSE(Main()->m_stopAction->isEnabled());
    }
}

// The tray's Stop asks first; only Yes stops.
TEST_F(GoLiveWorkflowTest, StopConfirmation)
{
    struct Case
    {
        const char *name;
        // The box answerer presses the button at this index, 0 for Yes and 1 for No, or closes the
        // box when given -1.
        int answer; // index of the button, or -1: closed
        bool stops;
    };
    const Case cases[] = {{"Yes", 0, true}, {"No", 1, false}, {"closed", -1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The limit flag is set again in every row, because only a confirmed stop clears it, which
        // the last check shows.
        global()->Set(settings::gkey::rtmp_broadcast_limit, true);
        recorder->clear();
        m_boxes.boxes.clear();
        AnswerBoxesWith(c.answer);
        TestLogCapture log;
        dialog->onmenuStopBroadcastOccured();
        EXPECT_EQ(1, log.count(QStringLiteral("Menu stop pressed")));
        ASSERT_EQ(1u, m_boxes.boxes.size());
        EXPECT_EQ(QStringLiteral("Tolvane Quillon - End Broadcast? | Are you sure you want to end your broadcast?"),
                  m_boxes.boxes[0].line());
        EXPECT_EQ(modal::Warning, m_boxes.boxes[0].icon);
        EXPECT_EQ(c.stops ? 1 : 0, Count(cmd_id::StopBroadcastRequestCmd));
        EXPECT_EQ(!c.stops, global()->Get(settings::gkey::rtmp_broadcast_limit));
    }
}

// The old-driver warning by the version the card's driver tells.
TEST_F(GoLiveWorkflowTest, OldDriverTable)
{
    // The simulated card answers the API version each row sets. In the rows, versions up to
    // 9.1.255 show the box with their text, while 9.2 and later, no driver, and a value with bits
    // above the lower 32 show none.
    simdecklink::CSimulator sim;
    sim.Install();
    struct Case
    {
        const char *name;
        long long version;
        const char *shown; // version text in the box, or null: no box
    };
    const Case cases[] = {
        {"no driver", 0, nullptr},
        {"9.1.0", 0x09010000, "9.1.0"},
        {"9.1.255, the newest too old", 0x0901FFFF, "9.1.255"},
        {"9.2, the oldest good", 0x09020000, nullptr},
        {"10.8", 0x0A080000, nullptr},
        {"upper half set", 0x109010000LL, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim.SetApiVersion(c.version);
        m_boxes.boxes.clear();
        dialog->ShowOldDriversWarning();
        if (!c.shown) {
            EXPECT_TRUE(m_boxes.boxes.empty());
            continue;
        }
        ASSERT_EQ(1u, m_boxes.boxes.size());
        EXPECT_EQ(QStringLiteral("Warning - Blackmagic | You have Blackmagic DesktopVideo software version %1 which is "
                                 "too old. At least version 9.2 is required.\nPlease update Blackmagic DesktopVideo "
                                 "software.")
                      .arg(QLatin1String(c.shown)),
                  m_boxes.boxes[0].line());
        EXPECT_EQ(modal::Warning, m_boxes.boxes[0].icon);
    }
}

// The desktop-audio advice by what the system's version tool prints.
TEST_F(GoLiveWorkflowTest, DesktopAudioTable)
{
    // The probe's default prints nothing, so no advice is given.
    EXPECT_FALSE(dialog->DisplayAudioRedirectorMessage()) << "Linux prints no version";
    struct Case
    {
        const char *name;
        QByteArray printed;
        bool advice;
    };
    // In these rows, advice comes only from a ProductVersion of 10.9 or later in the 10 series.
    // "10.8.5", "11.2" and a bare "10." give none.
    const Case cases[] = {
        {"nothing", "", false},
        {"10.8.5", "ProductName:\tMac OS X\nProductVersion:\t10.8.5\nBuildVersion:\t12F45\n", false},
        {"10.9", "ProductName:\tMac OS X\nProductVersion:\t10.9\n", true},
        {"10.10.1, more lines", "ProductVersion:\t10.10.1\nBuildVersion:\t14B25\n", true},
        {"no 10.", "ProductVersion:\t11.2\n", false},
        {"10. alone", "ProductVersion:\t10.\n", false},
        {"10.9 after a NUL", QByteArray("ProductVersion:\t10.8\0 10.9\n", 27), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda holds a reference to the row, and it is replaced before the row goes out of
        // scope.
        MainDialogCommanderInside::systemVersionProbe() = [&] { return c.printed; };
        EXPECT_EQ(c.advice, dialog->DisplayAudioRedirectorMessage());
    }

    // Shown on an attempt, which goes on.
    MainDialogCommanderInside::systemVersionProbe() = [] { return QByteArray("ProductVersion:\t10.9\n"); };
    // The advice box does not end the attempt: the start is still posted.
    GoLive();
    ASSERT_FALSE(m_boxes.boxes.empty());
    EXPECT_EQ(QStringLiteral("Tolvane Quillon | If you want desktop audio in your stream, you will need to go to "
                             "System Preferences > Sound and then select TolvaneDesktopAudioCapture."),
              m_boxes.boxes[0].line());
    EXPECT_EQ(1, Count(cmd_id::StartBroadcastRequestCmd));
}

// While an attempt waits on a slow service, the entries that would start
// another workflow do nothing, and so does a second go-live; the tray's
// Exit stays usable (ExitWhileAnAttemptWaits).
TEST_F(GoLiveWorkflowTest, EntriesHeldOffWhileAnAttemptWaits)
{
    MainWindow *w = Main();
    global()->User_name(QStringLiteral("annika-user"));
    // The 0.8 s delay keeps the attempt waiting. The 300 ms timer can fire only inside the press,
    // since nothing else processes events before pressed is checked, which shows that the wait
    // keeps handling events.
    ASSERT_TRUE(Serve({{"GET /accounts/7/broadcast_transports",
                        {Answer::Ok(Transports({{"e1", "10.0.0.1"}})).delay(0.8)}}}));
    bool pressed = false, waitingMeanwhile = false, exitMeanwhile = false;
    std::vector<bool> enabledMeanwhile;
    dialog->waitingWindow()->hide();
    QTimer::singleShot(300, [&] {
        pressed = true;
        enabledMeanwhile = GuardedEnabled();
        exitMeanwhile = w->m_exitAction->isEnabled();
        waitingMeanwhile = dialog->waitingWindow()->isVisible();
        w->m_logoffAction->trigger();
        w->m_btnSignout->click();
        w->m_btnClose->click();
        w->m_btnPreferences->click();
        w->m_btnSettings->click();
        w->m_preferencesAction->trigger();
        w->m_btnRefresh->click();
        // The handlers are also called directly, so entries reached without a widget are covered
        // too.
        dialog->onmenuLogoffOccured();
        dialog->onbtnBroadcastPressed();
    });
    const std::vector<bool> before = GuardedEnabled();
    recorder->clear();
    // Without a Drain the start stays posted and the waiting window stays up. Drain is run at the
    // end, and then exactly one start appears.
    dialog->onbtnBroadcastClicked(false); // the posted start stays unrun
    ASSERT_TRUE(pressed) << "the attempt ended before the presses";
    EXPECT_EQ(enabledMeanwhile, std::vector<bool>(before.size(), false));
    EXPECT_TRUE(exitMeanwhile) << "a user can always quit";
    EXPECT_TRUE(waitingMeanwhile) << "the waiting window shows that the program works";
    EXPECT_EQ(GuardedEnabled(), before);
    EXPECT_TRUE(dialog->waitingWindow()->isVisible()) << "kept for the posted start";
    for (int type : {int(cmd_id::ShowWindowsCmd), int(cmd_id::QuitCmd), int(cmd_id::ShowSettingsCmd),
                     int(cmd_id::ChannelsInfoCmd), int(cmd_id::ShowTrayIconCmd)})
        EXPECT_EQ(0, Count(type)) << type;
    // The user name is unchanged and the window is still visible, which shows that neither the
    // log-off nor the close ran.
    EXPECT_EQ(QStringLiteral("annika-user"), global()->User_name());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(1, int(Requests().count(QStringLiteral("GET /accounts/7/broadcast_transports")))) << "one attempt";
    PostedCommandRunner::Drain();
    EXPECT_EQ(1, Count(cmd_id::StartBroadcastRequestCmd));
}

// The tray's Exit while an attempt waits on the service ends the attempt
// in order: no further step and no box; a broadcast being created is
// deleted once the service has made it, and only then does the program
// quit; nothing is started. (Here no event loop runs the quit: a wait goes
// on to its answer.)
TEST_F(GoLiveWorkflowTest, ExitWhileAnAttemptWaits)
{
    const QString created = "POST /accounts/7/events/" + QString::number(kEvent) + "/broadcasts";
    struct Case
    {
        const char *name;
        QString slow;           // the route answered late
        bool quitAtOnce;        // the quit is sent while the wait goes on
        QStringList afterwards; // requests from the slow one on
    };
    // A quit during the entry-points wait goes out at once. During the creation it is held until
    // the broadcast the service made has been deleted.
    const Case cases[] = {
        {"entry points", "GET /accounts/7/broadcast_transports", true, {"GET /accounts/7/broadcast_transports"}},
        {"creation", created, false, {created, "DELETE /b/5"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Serve({{c.slow, {Answer::Ok(c.slow == created ? Created() : Transports({{"e1", "10.0.0.1"}})).delay(0.8)}}}));
        MainWindow *w = Main();
        w->show();
        dialog->waitingWindow()->hide();
        recorder->clear();
        m_boxes.boxes.clear();
        // Exit once the slow request has reached the service.
        int quitsMeanwhile = -1;
        QTimer poll;
        // The timer polls every 50 ms and presses Exit as soon as the slow request has reached the
        // fake. At that moment it records how many quits have been sent.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!Requests().contains(c.slow))
                return;
            poll.stop();
            w->m_exitAction->trigger();
            quitsMeanwhile = Count(cmd_id::QuitCmd);
        });
        poll.start(50);
        TestLogCapture log;
        dialog->onbtnBroadcastClicked(false);
        PostedCommandRunner::Drain();
        ASSERT_GE(quitsMeanwhile, 0) << "the attempt ended before the exit";
        EXPECT_EQ(c.quitAtOnce ? 1 : 0, quitsMeanwhile);
        EXPECT_EQ(1, Count(cmd_id::QuitCmd));
        EXPECT_EQ(0, Count(cmd_id::StartBroadcastRequestCmd));
        EXPECT_TRUE(m_boxes.boxes.empty()) << m_boxes.lines().join('\n').toStdString();
        EXPECT_EQ(1, log.count(QStringLiteral("MainDialogCommander: the go-live attempt ended for the quit")));
        const QStringList requests = Requests();
        // Only the requests from the slow one onward are compared, because the ones before it are
        // the same in both rows.
        const qsizetype first = requests.indexOf(c.slow);
        ASSERT_GE(first, 0) << requests.join('\n').toStdString();
        EXPECT_EQ(requests.mid(first), c.afterwards);
        EXPECT_FALSE(Inside(dialog).m_goLiveInProgress);
        EXPECT_FALSE(Api()->IsLive()) << "no broadcast is kept";
    }
}

// Regression: an Exit during the broadcast's creation showed nothing while
// the program waited for the creation and then the deletion, and a second
// Exit during the deletion quit at once, which ends the deletion's wait and
// leaves the broadcast on the service. Now the waiting window says at once
// that the program closes and what it waits for, and every later Exit is
// held until the deletion has answered or reached its bound.
TEST_F(GoLiveWorkflowTest, ExitDuringTheCreationShowsItselfAndOutwaitsTheDeletion)
{
    const QString created = "POST /accounts/7/events/" + QString::number(kEvent) + "/broadcasts";
    const QString deleted = QStringLiteral("DELETE /b/5");
    // The deletion's bound is the module's request timeout. The second row delays the deletion 3 s
    // past it, so that deletion never answers within the bound.
    const int bound = Api()->timeoutMs();
    const struct Case {
        const char *name;
        double deleteDelay;       // s
        bool againWhileCreating;  // a second Exit at once
    } cases[] = {
        {"a second Exit during the deletion waits for its answer", 0.8, false},
        {"Exits in both waits; a deletion that never answers ends at its bound", bound / 1000.0 + 3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Serve({{created, {Answer::Ok(Created()).delay(0.8)}},
                           {deleted, {Answer::Ok().delay(c.deleteDelay)}}}));
        MainWindow *w = Main();
        w->show();
        WaitingWindow *waiting = dialog->waitingWindow();
        waiting->hide();
        recorder->clear();
        m_boxes.boxes.clear();
        int quitsWhileCreating = -1, quitsWhileDeleting = -1;
        bool shownWhileCreating = false, shownWhileDeleting = false;
        QString creatingText, deletingText;
        QElapsedTimer sinceDeletion;
        QTimer poll;
        // The first Exit, or two at once, is pressed while the creation waits. One more is pressed
        // as soon as the deletion reaches the fake, and the time since then is measured. The quit
        // count and the waiting window's text are recorded at each step.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const QStringList requests = Requests();
            if (quitsWhileCreating < 0 && requests.contains(created)) {
                w->m_exitAction->trigger();
                if (c.againWhileCreating)
                    w->m_exitAction->trigger();
                quitsWhileCreating = Count(cmd_id::QuitCmd);
                shownWhileCreating = waiting->isVisible();
                creatingText = waiting->stepLabel->text();
            }
            if (quitsWhileDeleting < 0 && requests.contains(deleted)) {
                sinceDeletion.start();
                poll.stop();
                shownWhileDeleting = waiting->isVisible();
                deletingText = waiting->stepLabel->text();
                w->m_exitAction->trigger();
                quitsWhileDeleting = Count(cmd_id::QuitCmd);
            }
        });
        poll.start(20);
        dialog->onbtnBroadcastClicked(false);
        // Read before Drain, so the elapsed time covers only the wait inside the press. For
        // example, a deletion delayed 0.8 s must return between 700 and 2300 ms after the DELETE
        // was seen.
        const qint64 afterDeletion = sinceDeletion.isValid() ? sinceDeletion.elapsed() : -1;
        PostedCommandRunner::Drain();
        ASSERT_GE(quitsWhileDeleting, 0) << "the attempt ended before the deletion";
        EXPECT_EQ(0, quitsWhileCreating) << "the quit would end the creation's wait";
        EXPECT_EQ(0, quitsWhileDeleting) << "the quit would end the deletion's wait";
        EXPECT_EQ(1, Count(cmd_id::QuitCmd)) << "the held exit runs once the attempt is gone";
        EXPECT_EQ(0, Count(cmd_id::StartBroadcastRequestCmd));
        EXPECT_TRUE(shownWhileCreating && shownWhileDeleting) << "the waiting window shows the end";
        EXPECT_EQ(creatingText.toStdString(),
                  GlobalCommander::tr("Closing: waiting for the broadcast's creation ...").toStdString());
        EXPECT_EQ(deletingText.toStdString(),
                  GlobalCommander::tr("Closing: deleting the broadcast on the service ...").toStdString());
        // Each closing message must fit the label's width in its font.
        for (const QString &text : {creatingText, deletingText})
            EXPECT_LE(QFontMetrics(waiting->stepLabel->font()).horizontalAdvance(text), waiting->stepLabel->width())
                << text.toStdString() << ": cut off";
        const double deleteMs = c.deleteDelay * 1000;
        EXPECT_GE(afterDeletion, std::min<double>(deleteMs, bound) - 100) << "the deletion was not waited for";
        EXPECT_LE(afterDeletion, std::min<double>(deleteMs, bound) + 1500) << "waited past the deletion's bound";
        const QStringList requests = Requests();
        EXPECT_EQ(requests.mid(requests.indexOf(created)), (QStringList{created, deleted}));
        EXPECT_TRUE(m_boxes.boxes.empty()) << m_boxes.lines().join('\n').toStdString();
        EXPECT_FALSE(waiting->isVisible());
        EXPECT_FALSE(Api()->IsLive()) << "no broadcast is kept";
    }
}

// The whole road through the root's start: the window goes live on the
// LIVE page with the status page.
TEST_F(GoLiveWorkflowTest, LivePageScreenshot)
{
    // With a live argument the automatic road needs no dialog. GoLive's Drain then runs the root's
    // start, which makes the controller live.
    global()->Argument_Live(QStringLiteral("Evening show"));
    GoLive();
    ASSERT_TRUE(Inside(dialog).m_live);
    MainWindow *w = Main();
    EXPECT_TRUE(w->isVisible()) << "new flags do not hide the window";
    EXPECT_EQ(MainWindow::PageLive, w->currentPage());
    EXPECT_FALSE(w->m_comboChannel->isEnabled());
    EXPECT_FALSE(w->m_btnTabBroadcast->isEnabled());
    ASSERT_TRUE(ViewShows(QStringLiteral("You are currently live streaming to https://tlv.test/x1.")));
    // The engine paints a moment after the load.
    QWebEngineView *view = w->m_webviewMain->GetWebView();
    ASSERT_TRUE(view->isVisible());
    // The point checked is centered horizontally and 20 pixels above the bottom edge, where the
    // status page is expected to paint black.
    EXPECT_TRUE(WaitFor([&] { return view->grab().toImage().pixelColor(view->width() / 2, view->height() - 20) == Qt::black; }, 10000))
        << "the status page's black";
    // The page's black comes first, its white text a moment later.
    const auto whiteText = [&](const QImage &page) {
        // Counts pixels brighter than gray 0xC0 in the top 60 rows. More than 100 of them is taken
        // as the notice's text having been painted.
        int white = 0;
        for (int y = 0; y < std::min(page.height(), 60); ++y)
            for (int x = 0; x < page.width(); ++x)
                white += qGray(page.pixel(x, y)) > 0xC0 ? 1 : 0;
        return white;
    };
    EXPECT_TRUE(WaitFor([&] { return whiteText(view->grab().toImage()) > 100; }, 10000)) << "the notice's text";
    // The window is grabbed at its size hint, and the web view's area is cut out of that picture
    // for the check.
    const QImage shot = w->grab(QRect(QPoint(0, 0), w->sizeHint())).toImage();
    EXPECT_GT(whiteText(shot.copy(w->m_webviewMain->geometry())), 100) << "the notice in the picture";
    SaveScreenshot(QStringLiteral("golive_live_page"), shot, m_family);
}

} // namespace
