/*
 * Checks the stream-settings dialog that is shown before going live. It is driven through
 * BeforeBroadcastWindowCmd, which the controller handles. DialogServiceFixture supplies a fake web
 * service, and SetUpWorld loads it with an account, listed events and a signed-in session, then
 * attaches a command recorder, the controller and GoLiveStep under the root. GoLiveStep plays the
 * caller: it sends the command, takes ownership of the returned entry point, and after START posts
 * a broadcast. The tests then read that broadcast back from the fake service's request log.
 * OnShown acts inside each showing of the dialog, and the X11 variant replays one path with real
 * input in a child process.
 */
#include "ui/dialogs/BeforeYouStartCommander.h"

#include "DialogFixtures.h"

#include "Control/commands/WindowCommands.h"
#include "settings/SecretStore.h"
#include "support/CommandRecorder.h"
#include "support/LogCapture.h"
#include "support/ServiceSettings.h"
#include "support/WebServiceFake.h"
#include "support/WindowTestSupport.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/ComboBox.h"
#include "toolkit/DeviceListModel.h"
#include "toolkit/Edit.h"
#include "ui/dialogs/BeforeYouStartWindow.h"
#include "web/APIModule.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Xlib last: its macros clash with Qt and GoogleTest names.
#include "support/XcbChild.h"
#undef KeyPress
#undef Status

namespace {

using webfake::Answer;

// The event the fake account lists, in which broadcasts are created unless a test sets another
// one.
constexpr unsigned long long kListedEvent = 11;
const char kBroadcastsRoute[] = "POST /accounts/7/events/11/broadcasts";

// Gives the name field the focus as a click would.
void ClickIntoName(BeforeYouStartWindow *w)
{
    // The window is activated first so the mouse click can move focus into the field. The wait's
    // result is ignored and the click follows either way.
    w->activateWindow();
    QApplication::setActiveWindow(w);
    (void)QTest::qWaitForWindowActive(w);
    QTest::mouseClick(w->m_editDescription, Qt::LeftButton);
}

// Builds the entry-point answer in the service's JSON form, with ids numbered from 1. Row r
// therefore has id "ep(r+1)", which the tests compare against.
QByteArray EntryPointsAnswer(const QStringList &ips)
{
    QJsonArray data;
    for (int i = 0; i < ips.size(); ++i)
        data.append(QJsonObject{{"id", QStringLiteral("ep%1").arg(i + 1)}, {"ip", ips[i]}});
    const QJsonObject rtmp{{"total", int(ips.size())}, {"data", data}};
    return QJsonDocument(QJsonObject{{"rtmp", rtmp}}).toJson(QJsonDocument::Compact);
}

// The answers of one go-live step, as the main window's step takes them.
struct GoLiveAnswers
{
    // -1 means the command did not set a result.
    int result = -1;
    QString title;
    bool notify = true;
    // Owned here, so every run frees the entry point the command handed back.
    std::unique_ptr<WebEntryPoint> entryPoint;
};

// Plays the main window's go-live step: asks through the root, takes the
// chosen entry point at once, and on START creates the broadcast on the
// service with the name, notify choice and entry point it got back.
class GoLiveStep : public CommandTarget
{
public:
    GoLiveStep() : CommandTarget(nullptr, "GoLiveStep", false) {}

    GoLiveAnswers Run(const QList<WebEntryPoint> &points)
    {
        // The command carries the entry-point list by pointer, so the list must outlive the call.
        BeforeBroadcastWindowCmd ask(nullptr, &points, true);
        getGlobalCommander()->execCommand(&ask);
        GoLiveAnswers out;
        // Ownership is taken before the result is checked, so the entry point is freed after a
        // cancel too.
        out.entryPoint.reset(ask.m_entryPoint);
        out.result = ask.m_result;
        out.title = ask.m_streamTitle;
        out.notify = ask.m_notify;
        // Only result 1, the START ending, goes on to create a broadcast.
        if (out.result != 1)
            return out;
        APIModule *api = APIModule::getInstance();
        BroadcastRequest request = api->GetBroadcastRequest();
        // Clears any entry point left in the shared request before the new one, if any, is stored.
        request.entryPoint.reset();
        if (out.entryPoint)
            request.entryPoint = *out.entryPoint;
        request.streamTitle = out.title;
        api->SetBroadcastRequest(request);
        QString text;
        int error = 0, status = 0;
        // The returned object is deleted, and the error outputs are ignored. The tests judge by
        // the requests the fake service recorded.
        delete api->CreateBroadcast(out.notify, text, error, status);
        return out;
    }
};

// Each test starts signed in as account 7, with event 11 set on the shared broadcast request.
class BeforeYouStartTest : public DialogServiceFixture
{
protected:
    // The controller under the root and the sender.
    void SetUpWorld() override
    {
        // The account lists events 11 and 12.
        ASSERT_TRUE(s_service->load(
            {{"GET /tokens/acc", {Answer::Ok("{\"account_id\":7}")}},
             {"GET /accounts/7", {Answer::Ok("{\"id\":7,\"username\":\"ann\",\"plan_id\":3}")}},
             {"GET /accounts/7/events",
              {Answer::Ok("{\"data\":[{\"id\":11,\"short_name\":\"a\",\"full_name\":\"Alpha\"}]}"),
               Answer::Ok("{\"data\":[]}")}},
             {"GET /accounts/7/draft_events",
              {Answer::Ok("{\"data\":[{\"id\":12,\"short_name\":\"\",\"full_name\":\"Beta\"}]}")}}}));
        // The events route answers the listed event first and an empty list after that, and draft
        // events add event 12. GetChannels must therefore see exactly two channels.
        ASSERT_TRUE(api->GetUserInfoFromToken());
        QList<WebChannel> channels;
        QString text;
        int error = 0, status = 0;
        api->GetChannels(channels, text, error, status);
        ASSERT_EQ(2, APIModule::m_channels->size());
        SetEvent(kListedEvent);

        recorder = std::make_shared<CommandRecorder>();
        // Collects the text of each progress step the controller reports, so tests can check the
        // steps taken during initialize.
        recorder->Watch<ShowInitializingProgressCmd>([this](const ShowInitializingProgressCmd &c) {
            steps << c.m_text;
            return CommandRecorder::Fields{};
        });
        node = std::make_shared<BeforeYouStartCommander>(root, "BeforeYouStartCommander");
        step = std::make_shared<GoLiveStep>();
        root->addCommandTarget(recorder);
        root->addCommandTarget(node);
        root->addCommandTarget(step);
        // Initialized after the three targets are attached, so the progress command it sends
        // reaches the recorder.
        node->initialize();
    }

    void TearDown() override
    {
        // The API may be missing if setup failed. Otherwise the shared request and tokens are
        // reset so the next test starts without an event, entry point or session.
        if (api) {
            BroadcastRequest request = api->GetBroadcastRequest();
            request.eventId = 0;
            request.entryPoint.reset();
            api->SetBroadcastRequest(request);
            api->ClearTokens();
        }
        WindowFixture::TearDown();
    }

    // The event the next broadcast is made in, as the go-live step sets it.
    void SetEvent(long long eventId)
    {
        BroadcastRequest request = api->GetBroadcastRequest();
        request.eventId = eventId;
        api->SetBroadcastRequest(request);
    }

    // The service's entry points for these addresses, read by the client;
    // the IP check answers with ipAnswer; the record starts empty.
    QList<WebEntryPoint> EntryPoints(const QStringList &ips, const Answer &ipAnswer = Answer::Ok("127.0.0.1"))
    {
        EXPECT_TRUE(s_service->load({{"GET /accounts/7/broadcast_transports", {Answer::Ok(EntryPointsAnswer(ips))}},
                                     {"GET /", {ipAnswer}},
                                     {kBroadcastsRoute, {Answer::Ok("{\"broadcast\":{},\"videos\":[]}")}}}));
        QList<WebEntryPoint> points;
        QString text;
        int error = 0, status = 0;
        EXPECT_TRUE(api->GetEntryPoints(points, text, error, status));
        EXPECT_EQ(ips.size(), points.size());
        return points;
    }

    int Requests(const QString &method, const QString &target)
    {
        int n = 0;
        // The bool comparison adds 1 for each recorded request with the same method and target.
        for (const webfake::Request &r : s_service->requests())
            n += r.method == method && r.target == target;
        return n;
    }

    // Parses the JSON body of every broadcast posted to event 11, in the order they were sent.
    QList<QJsonObject> CreatedBroadcasts()
    {
        QList<QJsonObject> bodies;
        for (const webfake::Request &r : s_service->requests())
            if (r.method == QLatin1String("POST") && r.target == QLatin1String("/accounts/7/events/11/broadcasts"))
                bodies << QJsonDocument::fromJson(r.body).object();
        return bodies;
    }

    std::shared_ptr<CommandRecorder> recorder;
    std::shared_ptr<BeforeYouStartCommander> node;
    std::shared_ptr<GoLiveStep> step;
    QStringList steps;
};

TEST_F(BeforeYouStartTest, StartUpBuildsAHiddenWindowWithoutAList)
{
    // Initialization reports exactly one progress step.
    EXPECT_EQ(QStringList{QStringLiteral("Initialize Before You Start Window")}, steps);
    ASSERT_NE(nullptr, node->m_window);
    BeforeYouStartWindow *w = node->m_window;
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(nullptr, w->m_entryPoints);
    EXPECT_FALSE(w->isCompact());
    EXPECT_EQ(QSize(416, 333), w->size());
    EXPECT_EQ(w->size(), w->sizeHint());
    // Only the flag bits are compared; the window-type bits are masked out and checked on the next
    // line.
    EXPECT_EQ(Qt::WindowFlags(0x2040800), w->windowFlags() & ~Qt::WindowType_Mask);
    EXPECT_EQ(Qt::Window, w->windowType()) << "parentless: a top-level window";
    EXPECT_TRUE(w->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(QStringLiteral("Tolvane Quillon - Stream Settings"), w->windowTitle());
    EXPECT_EQ(QRect(25, 0, 366, 65), w->captionRect());
    EXPECT_EQ(QStringLiteral("e.g. My Stream"), w->m_editDescription->text());
    EXPECT_FALSE(w->m_btnStart->isEnabled());
    EXPECT_EQ(QRect(220, 268, 72, 26), w->m_btnCancel->geometry());
    EXPECT_EQ(QRect(308, 268, 66, 26), w->m_btnStart->geometry());
    EXPECT_EQ(QRect(43, 88, 330, 28), w->m_editDescription->geometry());
    EXPECT_EQ(QPoint(44, 219), w->m_chkNotify->pos());
    // Closed, the list has the height of its face. Its open height must be larger.
    EXPECT_EQ(QRect(43, 155, 330, 28), w->m_comboEntryPoints->geometry()) << "closed: the face's size";
    EXPECT_EQ(QStringLiteral("Associate event"), w->m_comboEntryPoints->m_button->toolTip());
    EXPECT_GT(w->m_comboEntryPoints->m_openHeight, w->m_comboEntryPoints->m_closedHeight);
}

// The framework's enter and leave lines frame the run, and the command goes
// on to the children after it.
TEST_F(BeforeYouStartTest, TheRunIsLoggedAndTheCommandPassesOn)
{
    const QList<WebEntryPoint> points = EntryPoints({QStringLiteral("10.0.0.1")});
    TestLogCapture log;
    OnShown<BeforeYouStartWindow> shown([](BeforeYouStartWindow *w) { QTest::keyClick(w, Qt::Key_Escape); });
    step->Run(points);
    EXPECT_EQ(1, shown.count);
    const QStringList lines = log.matching(QStringLiteral("BeforeYouStartCommander"));
    // Exactly two log lines name the controller, one when the command enters and one when it
    // leaves.
    ASSERT_EQ(2, lines.size());
    EXPECT_TRUE(lines[0].startsWith(
        QStringLiteral("execCommand(BeforeBroadcastWindowCmd) to \"BeforeYouStartCommander\" enter (thread: ")));
    EXPECT_TRUE(lines[1].startsWith(
        QStringLiteral("execCommand(BeforeBroadcastWindowCmd) to \"BeforeYouStartCommander\" leave (thread: ")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" 1)"))) << "on the main thread";
}

// The entry point preselected against the public address from the
// service's IP check, and whether the check was asked at all.
TEST_F(BeforeYouStartTest, PreselectionByTheLongestSharedPrefix)
{
    // The entry point whose address shares the longest prefix with the public address from the IP
    // check is preselected, and the earlier row wins a tie. A trailing line end in the answer is
    // ignored. A failed, garbled or silent check selects row 0. With one entry point or none, the
    // check is never asked, and with none the row is -1.
    struct Case
    {
        const char *name;
        QStringList ips;
        Answer ipAnswer;
        int row;
        int ipRequests;
    };
    const Case cases[] = {
        {"longest prefix wins", {"10.1.2.3", "192.168.0.7"}, Answer::Ok("192.168.1.20"), 1, 1},
        {"a tie goes to the earlier", {"10.0.0.1", "192.168.5.1", "192.168.7.2"}, Answer::Ok("192.168.9.9"), 1, 1},
        {"an answer with a line end", {"10.0.0.1", "172.16.0.9"}, Answer::Ok("172.16.0.9\n"), 1, 1},
        {"nothing shared selects the first", {"10.0.0.1", "11.0.0.1"}, Answer::Ok("8.8.8.8"), 0, 1},
        {"failed lookup selects the first", {"10.0.0.1", "192.168.0.7"}, Answer::Status(500, "192.168.0.7"), 0, 1},
        {"garbled lookup selects the first", {"10.0.0.1", "192.168.0.7"}, Answer::Ok("<html>busy</html>"), 0, 1},
        {"silent lookup selects the first", {"10.0.0.1", "192.168.0.7"}, Answer::Action("silence"), 0, 1},
        {"one entry point asks nothing", {"192.168.0.7"}, Answer::Ok("10.0.0.1"), 0, 0},
        {"no entry point asks nothing", {}, Answer::Ok("10.0.0.1"), -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<WebEntryPoint> points = EntryPoints(c.ips, c.ipAnswer);
        // -2 marks that the dialog never ran, since -1 is an expected row.
        int row = -2;
        QString face;
        OnShown<BeforeYouStartWindow> shown([&](BeforeYouStartWindow *w) {
            row = w->m_comboEntryPoints->currentRow();
            face = w->m_comboEntryPoints->m_button->text();
            QTest::keyClick(w, Qt::Key_Escape);
        });
        const GoLiveAnswers out = step->Run(points);
        EXPECT_EQ(1, shown.count);
        EXPECT_FALSE(shown.stayedOpen);
        EXPECT_EQ(c.row, row);
        EXPECT_EQ(c.ipRequests, Requests(QStringLiteral("GET"), QStringLiteral("/")));
        // Escape ends with result 0.
        EXPECT_EQ(0, out.result);
        if (c.row < 0) {
            EXPECT_EQ(nullptr, out.entryPoint);
            continue;
        }
        EXPECT_EQ(c.ips[c.row], face);
        // Even after Escape, the preselected entry point comes back with its id, address and type.
        ASSERT_NE(nullptr, out.entryPoint) << "written on Escape too";
        EXPECT_EQ(QStringLiteral("ep%1").arg(c.row + 1), out.entryPoint->m_id);
        EXPECT_EQ(c.ips[c.row], out.entryPoint->m_ip);
        EXPECT_EQ(QStringLiteral("rtmp"), out.entryPoint->m_type);
    }
}

// Compact only for the account's own event with exactly one entry point;
// the compact form still returns that entry point.
TEST_F(BeforeYouStartTest, FormFollowsTheEventAndTheEntryPoints)
{
    // The compact form appears only for an event the account lists, including draft event 12, with
    // exactly one entry point. It shrinks everything below by 88 px: the window goes from 333 to
    // 245 px high and START from y 268 to 180. The list and the address text are hidden.
    struct Case
    {
        const char *name;
        long long eventId;
        int points;
        bool compact;
    };
    const Case cases[] = {
        {"no event, none", 0, 0, false},       {"no event, one", 0, 1, false},
        {"no event, two", 0, 2, false},        {"listed event, none", 11, 0, false},
        {"listed event, one", 11, 1, true},    {"listed draft event, one", 12, 1, true},
        {"listed event, two", 11, 2, false},   {"unlisted event, none", 999, 0, false},
        {"unlisted event, one", 999, 1, false}, {"unlisted event, two", 999, 2, false},
    };
    const QStringList ips{QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2")};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetEvent(c.eventId);
        const QList<WebEntryPoint> points = EntryPoints(ips.mid(0, c.points));
        bool compact = false, listShown = false, ipTextsDrawn = false;
        QSize size;
        QRect start, cancel;
        QPoint notify;
        OnShown<BeforeYouStartWindow> shown([&](BeforeYouStartWindow *w) {
            compact = w->isCompact();
            size = w->size();
            start = w->m_btnStart->geometry();
            cancel = w->m_btnCancel->geometry();
            notify = w->m_chkNotify->pos();
            listShown = w->m_comboEntryPoints->isVisible();
            // "Your IP address" sits at (42, 130): white text pixels there.
            const QImage face = w->m_background.toImage();
            for (int y = 130; y < 142 && !ipTextsDrawn; ++y)
                for (int x = 42; x < 120 && !ipTextsDrawn; ++x)
                    ipTextsDrawn = qRed(face.pixel(x, y)) > 0xC0;
            ClickIntoName(w);
            QTest::keyClicks(w->m_editDescription, QStringLiteral("Show"));
            w->m_btnStart->click();
        });
        const GoLiveAnswers out = step->Run(points);
        EXPECT_EQ(c.compact, compact);
        const int C = c.compact ? 88 : 0;
        EXPECT_EQ(QSize(416, 333 - C), size);
        EXPECT_EQ(QRect(308, 268 - C, 66, 26), start);
        EXPECT_EQ(QRect(220, 268 - C, 72, 26), cancel);
        EXPECT_EQ(QPoint(44, 219 - C), notify);
        EXPECT_EQ(!c.compact, listShown);
        EXPECT_EQ(!c.compact, ipTextsDrawn);
        EXPECT_EQ(1, out.result);
        // With no entry points, none comes back even after START.
        if (c.points == 0) {
            EXPECT_EQ(nullptr, out.entryPoint) << "nothing to select, even after START";
        } else {
            ASSERT_NE(nullptr, out.entryPoint);
            EXPECT_EQ(QStringLiteral("ep1"), out.entryPoint->m_id);
        }
    }
}

// START waits for the focus (which takes the hint away) and a name; the
// keys follow START; every ending writes every out field.
TEST_F(BeforeYouStartTest, NameRulesAndKeys)
{
    // START stays disabled until the first focus clears the hint text and a name is typed. Text
    // set by the program before that does not count. Deleting every character disables START
    // again, and spaces are kept. Each ending returns the title, the notify choice and the entry
    // point, whether it starts or cancels.
    const QList<WebEntryPoint> points = EntryPoints({QStringLiteral("10.0.0.1")});
    struct Case
    {
        const char *name;
        bool tick;
        std::function<void(BeforeYouStartWindow *)> end;
        int result;
    };
    const Case cases[] = {
        {"Return starts", true, [](BeforeYouStartWindow *w) { QTest::keyClick(w->m_editDescription, Qt::Key_Return); }, 1},
        {"Enter starts", false, [](BeforeYouStartWindow *w) { QTest::keyClick(w->m_editDescription, Qt::Key_Enter); }, 1},
        {"START starts", true, [](BeforeYouStartWindow *w) { QTest::mouseClick(w->m_btnStart, Qt::LeftButton); }, 1},
        {"Escape cancels", true, [](BeforeYouStartWindow *w) { QTest::keyClick(w->m_editDescription, Qt::Key_Escape); }, 0},
        {"CANCEL cancels", false, [](BeforeYouStartWindow *w) { QTest::mouseClick(w->m_btnCancel, Qt::LeftButton); }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OnShown<BeforeYouStartWindow> shown([&](BeforeYouStartWindow *w) {
            Edit *name = w->m_editDescription;
            EXPECT_EQ(QStringLiteral("e.g. My Stream"), name->text());
            EXPECT_FALSE(w->m_btnStart->isEnabled());
            name->setText(QStringLiteral("set by the program"));
            EXPECT_FALSE(w->m_btnStart->isEnabled()) << "text before the first focus";
            // Return and other keys are ignored while START is disabled, so the dialog stays open.
            QTest::keyClick(w, Qt::Key_Return);
            EXPECT_TRUE(w->isVisible()) << "Return while START is disabled";
            QTest::keyClick(w, Qt::Key_A);
            EXPECT_TRUE(w->isVisible()) << "other keys do nothing";

            ClickIntoName(w);
            EXPECT_TRUE(name->hasFocus());
            EXPECT_EQ(QString(), name->text()) << "the first focus empties the field";
            EXPECT_FALSE(w->m_btnStart->isEnabled());
            QTest::keyClicks(name, QStringLiteral("Go"));
            EXPECT_TRUE(w->m_btnStart->isEnabled());
            QTest::keyClick(name, Qt::Key_Backspace);
            EXPECT_TRUE(w->m_btnStart->isEnabled());
            QTest::keyClick(name, Qt::Key_Backspace);
            EXPECT_FALSE(w->m_btnStart->isEnabled()) << "every character deleted";
            QTest::keyClick(name, Qt::Key_Return);
            EXPECT_TRUE(w->isVisible());
            QTest::keyClicks(name, QStringLiteral(" My show "));
            EXPECT_TRUE(w->m_btnStart->isEnabled()) << "no trimming";
            // A later focus keeps what was typed.
            w->m_chkNotify->setFocus();
            ClickIntoName(w);
            EXPECT_EQ(QStringLiteral(" My show "), name->text());
            if (c.tick)
                w->m_chkNotify->click();
            c.end(w);
        });
        const GoLiveAnswers out = step->Run(points);
        EXPECT_EQ(1, shown.count);
        EXPECT_FALSE(shown.stayedOpen);
        EXPECT_EQ(c.result, out.result);
        EXPECT_EQ(QStringLiteral(" My show "), out.title);
        // The notify result follows the box as it was clicked. The box starts clear, so it is
        // ticked only in cases with tick set.
        EXPECT_EQ(c.tick, out.notify) << "the box, not the preset";
        ASSERT_NE(nullptr, out.entryPoint);
        EXPECT_EQ(QStringLiteral("ep1"), out.entryPoint->m_id);
    }
}

// What the service receives: START creates the broadcast with the chosen
// entry point, the typed name and the notify choice; CANCEL creates none.
TEST_F(BeforeYouStartTest, StartCreatesTheBroadcastOnTheService)
{
    // The IP answer shares the longest prefix with row 1, so the preselection is "ep2". Picking
    // row 2 from the open list gives "ep3". The title is sent with quotes, a trailing space and a
    // non-ASCII letter, and the service must receive it unchanged.
    struct Case
    {
        const char *name;
        int pickRow; // -1: keep the preselection
        bool tick;
        bool start;
        const char *expectedId;
    };
    const Case cases[] = {
        {"preselected entry point", -1, false, true, "ep2"},
        {"entry point picked from the list, notify", 2, true, true, "ep3"},
        {"CANCEL creates nothing", 0, true, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<WebEntryPoint> points =
            EntryPoints({QStringLiteral("10.0.0.1"), QStringLiteral("192.168.0.7"), QStringLiteral("172.16.0.1")},
                        Answer::Ok("192.168.1.20"));
        OnShown<BeforeYouStartWindow> shown([&](BeforeYouStartWindow *w) {
            ClickIntoName(w);
            QTest::keyClicks(w->m_editDescription, QStringLiteral("Friday \"live\" "));
            // The non-ASCII letter is sent as key text with Key_unknown, since it has no Qt key
            // code of its own.
            QTest::sendKeyEvent(QTest::Click, w->m_editDescription, Qt::Key_unknown, QStringLiteral("ü"), Qt::NoModifier);
            if (c.pickRow >= 0) {
                ComboBox *list = w->m_comboEntryPoints;
                list->m_button->click();
                ASSERT_TRUE(list->m_listView->isVisible()) << "the list opens";
                const QModelIndex item = list->m_listView->model()->index(c.pickRow, 0);
                QTest::mouseClick(list->m_listView->viewport(), Qt::LeftButton, {},
                                  list->m_listView->visualRect(item).center());
                EXPECT_FALSE(list->m_listView->isVisible()) << "picking closes it";
                EXPECT_EQ(c.pickRow, list->currentRow());
            }
            if (c.tick)
                w->m_chkNotify->click();
            (c.start ? w->m_btnStart : w->m_btnCancel)->click();
        });
        const GoLiveAnswers out = step->Run(points);
        const QList<QJsonObject> created = CreatedBroadcasts();
        // CANCEL returns 0 and posts no broadcast.
        if (!c.start) {
            EXPECT_EQ(0, out.result);
            EXPECT_TRUE(created.isEmpty());
            continue;
        }
        ASSERT_EQ(1, created.size());
        const QJsonObject transport = created[0].value("transport").toObject();
        EXPECT_EQ(QString::fromLatin1(c.expectedId), transport.value("id").toString());
        EXPECT_EQ(QStringLiteral("rtmp"), transport.value("type").toString());
        EXPECT_EQ(QStringLiteral("Friday \"live\" ü"), created[0].value("stream_title").toString());
        EXPECT_EQ(c.tick, created[0].value("notify_followers").toBool());
    }
}

// Nothing typed, ticked or selected in one run shows in the next.
TEST_F(BeforeYouStartTest, EachRunStartsFromAFreshWindow)
{
    // The IP answer equals row 1's address, so every run preselects row 1.
    const QList<WebEntryPoint> points =
        EntryPoints({QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2")}, Answer::Ok("10.0.0.2"));
    int run = 0;
    OnShown<BeforeYouStartWindow> first([&](BeforeYouStartWindow *w) {
        ++run;
        ClickIntoName(w);
        QTest::keyClicks(w->m_editDescription, QStringLiteral("kept?"));
        w->m_chkNotify->setChecked(true);
        // The first run changes the name, the box and the row. Escape still returns those values,
        // as checked below.
        w->m_comboEntryPoints->setCurrentRow(0);
        QTest::keyClick(w, Qt::Key_Escape);
    });
    const GoLiveAnswers before = step->Run(points);
    EXPECT_EQ(QStringLiteral("kept?"), before.title);
    EXPECT_TRUE(before.notify);
    ASSERT_NE(nullptr, before.entryPoint);
    EXPECT_EQ(QStringLiteral("ep1"), before.entryPoint->m_id);
    EXPECT_FALSE(node->m_window->isVisible()) << "kept hidden after the run";
    // After the run, the kept window drops its pointer into the caller's list, which may not
    // outlive the run.
    EXPECT_EQ(nullptr, node->m_window->getSelectedEntryPoint()) << "the kept window lets go of the run's list";

    OnShown<BeforeYouStartWindow> second([&](BeforeYouStartWindow *w) {
        EXPECT_EQ(QStringLiteral("e.g. My Stream"), w->m_editDescription->text());
        EXPECT_FALSE(w->m_chkNotify->isChecked());
        EXPECT_FALSE(w->m_btnStart->isEnabled());
        // The second run shows the hint, a clear box, a disabled START and the preselected row
        // again. The list holds two rows, not four.
        EXPECT_EQ(1, w->m_comboEntryPoints->currentRow()) << "preselected again";
        EXPECT_EQ(2, w->m_comboEntryPoints->model()->rowCount()) << "listed once";
        ClickIntoName(w);
        EXPECT_EQ(QString(), w->m_editDescription->text()) << "the hint goes again";
        QTest::keyClick(w, Qt::Key_Escape);
    });
    const GoLiveAnswers after = step->Run(points);
    EXPECT_EQ(1, second.count);
    EXPECT_EQ(QString(), after.title);
    EXPECT_FALSE(after.notify);
}

// A kept window dies with its parent; the controller must not delete it again.
TEST_F(BeforeYouStartTest, AParentMakesItADialogWindowOverIt)
{
    auto parent = std::make_unique<QWidget>();
    const QList<WebEntryPoint> points = EntryPoints({QStringLiteral("10.0.0.1")});
    bool window = false, parented = false;
    Qt::WindowFlags flags;
    OnShown<BeforeYouStartWindow> shown([&](BeforeYouStartWindow *w) {
        window = w->isWindow();
        parented = w->parentWidget() == parent.get();
        flags = w->windowFlags();
        QTest::keyClick(w, Qt::Key_Escape);
    });
    // Sent through the root directly, so no GoLiveStep owns the returned entry point and it is
    // deleted by hand below.
    BeforeBroadcastWindowCmd ask(parent.get(), &points, true);
    root->execCommand(&ask);
    delete ask.m_entryPoint;
    EXPECT_EQ(1, shown.count);
    EXPECT_TRUE(window);
    EXPECT_TRUE(parented);
    // With a parent, the window gets the same flags plus Qt::Dialog.
    EXPECT_EQ(Qt::WindowFlags(0x2040800) | Qt::Dialog, flags);
    // Deleting the parent deletes the kept window with it, and the controller's pointer must read
    // null afterwards.
    parent.reset();
    EXPECT_EQ(nullptr, node->m_window);
    // The root, torn down next, destroys the controller: nothing is deleted twice.
}

// A request of exactly 10 by 18 pixels paints nothing; any other paints
// the face.
TEST_F(BeforeYouStartTest, PaintSkipsTenByEighteenRequests)
{
    // A window built without a parent or list, rendered whole once as the reference for the
    // partial renders.
    BeforeYouStartWindow w(nullptr, nullptr);
    const QImage full = Painted(&w, QRegion(), QWidget::RenderFlags());
    ASSERT_FALSE(AllTransparent(full));
    struct Case
    {
        QRect request;
        bool painted;
    };
    const Case cases[] = {
        {QRect(100, 100, 10, 18), false},
        {QRect(100, 100, 11, 18), true},
        {QRect(100, 100, 10, 19), true},
        {QRect(100, 100, 18, 10), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.request.width()).arg(c.request.height()).toStdString());
        const QImage painted = Painted(&w, QRegion(c.request), QWidget::RenderFlags());
        // A request of exactly 10 by 18 px leaves its area transparent. 11 by 18, 10 by 19 and the
        // swapped 18 by 10 each match the full render.
        EXPECT_EQ(!c.painted, AllTransparent(painted.copy(c.request)));
        if (c.painted) {
            EXPECT_EQ(full.copy(c.request), painted.copy(c.request));
        }
    }
}

TEST_F(BeforeYouStartTest, Screenshots)
{
    // The same three entry points and IP answer as the broadcast test, so the screenshot shows row
    // 1 preselected.
    const QList<WebEntryPoint> three =
        EntryPoints({QStringLiteral("10.1.2.3"), QStringLiteral("192.168.0.7"), QStringLiteral("172.16.4.20")},
                    Answer::Ok("192.168.1.20"));
    OnShown<BeforeYouStartWindow> full([&](BeforeYouStartWindow *w) {
        ClickIntoName(w);
        QTest::keyClicks(w->m_editDescription, QStringLiteral("Friday night show"));
        EXPECT_FALSE(Shot(w, QStringLiteral("stream-settings")).isNull());
        w->m_comboEntryPoints->m_button->click();
        // Open, the list stays inside the window above START and CANCEL
        // and shows its three rows whole.
        ComboBox *list = w->m_comboEntryPoints;
        ASSERT_TRUE(list->m_listView->isVisible());
        const QRect open = list->geometry();
        // Opened, the list must fit inside the window and end above START and CANCEL. Each of its
        // three rows must lie inside the viewport and inside the list's height.
        EXPECT_TRUE(w->rect().contains(open)) << open.bottom();
        EXPECT_LT(open.bottom(), w->m_btnStart->y());
        EXPECT_LT(open.bottom(), w->m_btnCancel->y());
        for (int row = 0; row < 3; ++row) {
            const QRect item = list->m_listView->visualRect(list->model()->index(row, 0));
            EXPECT_TRUE(list->m_listView->viewport()->rect().contains(item)) << row;
            EXPECT_LE(list->m_listView->mapTo(list, item.bottomLeft()).y(), list->height()) << row;
        }
        EXPECT_FALSE(Shot(w, QStringLiteral("stream-settings-list")).isNull());
        QTest::keyClick(w, Qt::Key_Escape);
    });
    step->Run(three);
    EXPECT_EQ(1, full.count);

    // One entry point with the listed event gives the compact form for the last screenshot.
    const QList<WebEntryPoint> one = EntryPoints({QStringLiteral("10.1.2.3")});
    OnShown<BeforeYouStartWindow> compact([&](BeforeYouStartWindow *w) {
        EXPECT_FALSE(Shot(w, QStringLiteral("stream-settings-compact")).isNull());
        QTest::keyClick(w, Qt::Key_Escape);
    });
    step->Run(one);
    EXPECT_EQ(1, compact.count);
}

// A new user's way on a real X server: click into the name, type, Return.
class BeforeYouStartX11Test : public BeforeYouStartTest
{
protected:
    // The parent only starts the server and the child; the child is on xcb.
    void SetUp() override
    {
        // The parent process only launches the child. The child checks that the fake service
        // started, then uses RootFixture's setup and signs in only if that setup did not fail
        // fatally.
        if (!IsXcbChild())
            return;
        ASSERT_NE(s_service, nullptr) << "the fake web service did not start";
        RootFixture::SetUp();
        if (!HasFatalFailure())
            SetUpSignedIn();
    }
    void TearDown() override
    {
        // Only the child built the fixture, so only the child tears it down.
        if (IsXcbChild())
            BeforeYouStartTest::TearDown();
    }
};

TEST_F(BeforeYouStartX11Test, ClickTypeAndReturnStartTheBroadcast)
{
    // The parent reruns this test by name in a child on the X server.
    if (!IsXcbChild()) {
        RunInXcbChild("BeforeYouStartX11Test.ClickTypeAndReturnStartTheBroadcast");
        return;
    }
    const QList<WebEntryPoint> points =
        EntryPoints({QStringLiteral("10.0.0.1"), QStringLiteral("192.168.0.7")}, Answer::Ok("192.168.1.20"));
    bool exposed = false;
    OnShown<BeforeYouStartWindow> shown([&](BeforeYouStartWindow *w) {
        exposed = QTest::qWaitForWindowExposed(w);
        Edit *name = w->m_editDescription;
        const QPoint at = name->mapToGlobal(name->rect().center());
        EXPECT_TRUE(Xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"}));
        // Real input is asynchronous, so each step waits up to 5 s for its effect: the hint
        // clearing, the typed text, then the window closing after Return.
        EXPECT_TRUE(QTest::qWaitFor([name] { return name->text().isEmpty(); }, 5000)) << "the hint goes";
        EXPECT_TRUE(Xdotool({"type", "Night show"}));
        EXPECT_TRUE(QTest::qWaitFor([name] { return name->text() == QStringLiteral("Night show"); }, 5000))
            << name->text().toStdString();
        EXPECT_TRUE(Xdotool({"key", "Return"}));
        EXPECT_TRUE(QTest::qWaitFor([w] { return !w->isVisible(); }, 5000)) << "Return starts";
    });
    const GoLiveAnswers out = step->Run(points);
    EXPECT_TRUE(exposed);
    EXPECT_FALSE(shown.stayedOpen);
    EXPECT_EQ(1, out.result);
    const QList<QJsonObject> created = CreatedBroadcasts();
    ASSERT_EQ(1, created.size());
    EXPECT_EQ(QStringLiteral("Night show"), created[0].value("stream_title").toString());
    // The IP answer shares the longest prefix with the second address, so the broadcast uses "ep2"
    // under the typed title.
    EXPECT_EQ(QStringLiteral("ep2"), created[0].value("transport").toObject().value("id").toString());
}

} // namespace
