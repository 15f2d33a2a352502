// The login controller with the real UI root, the real web client and the
// loopback fake of the service; and the real program signing in under Xvfb.

#include "ui/main/LoginCommander.h"

#include "Control/commands/UpdateCommands.h"
#include "settings/HarvolySettings.h"
#include "settings/SecretStore.h"
#include "support/CommandRecorder.h"
#include "support/LogCapture.h"
#include "support/PrivatePulseAudio.h"
#include "support/ProgramWorld.h"
#include "support/ServiceSettings.h"
#include "support/UrlCatcher.h"
#include "support/WebServiceFake.h"
#include "support/WindowTestSupport.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/Edit.h"
#include "ui/UICommander.h"
#include "ui/main/LoginWindow.h"
#include "ui/main/MainDialogCommander.h"
#include "web/APIModule.h"
#include "web/HttpHandler.h"
#include "web/WebChannel.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Xlib last: its macros clash with Qt and GoogleTest names.
#include "MainFamilyFixtures.h"
#include "support/ProgramOnXvfb.h"
#undef Status // an Xlib type macro; the fake's answers use the name

namespace {

using webfake::Answer;
using webfake::Routes;

// The password grant that every signing-in row starts from: it carries the access and refresh
// tokens and account id 7, the id that every account route below is keyed on; the two token
// strings are also searched for in the log and on disk to prove they never leak.
const QByteArray kGrant =
    "{\"access_token\":\"accTok1\",\"refresh_token\":\"rtTok1\",\"grant\":{\"id\":7,\"username\":\"ann\"}}";
// The account the service reports after the grant; the no-plan rows replace this one answer with
// one whose plan_id is -1 and expect the subscription box instead of the main window.
const QByteArray kAccount = "{\"id\":7,\"username\":\"ann\",\"plan_id\":3}";
// The exact text the subscription box must show when the account has no plan.
const char kSubscribe[] = "Subscribe to a Tolvane plan to go live.";

// Builds an event-list body with one entry per id, for example {11,12} gives
// {"data":[{"id":11,"short_name":"s11",...},{"id":12,...}]}, and an empty vector gives
// {"data":[]}, which also serves as the empty draft list.
QByteArray Events(const std::vector<int> &ids)
{
    QStringList items;
    for (int id : ids)
        items << QStringLiteral("{\"id\":%1,\"short_name\":\"s%1\",\"full_name\":\"Event %1\"}").arg(id);
    return QStringLiteral("{\"data\":[%1]}").arg(items.join(QLatin1Char(','))).toUtf8();
}

// The service after a token: the account, its events and no drafts.
Routes AccountAndEvents(const std::vector<int> &events)
{
    // Keys are "METHOD path" or, for the tracking route, a bare path prefix; the tracking answer
    // lets a row check that exactly one analytics report was sent.
    return {{"GET /accounts/7", {Answer::Ok(kAccount)}},
            {"GET /accounts/7/events", {Answer::Ok(Events(events))}},
            {"GET /accounts/7/draft_events", {Answer::Ok(Events({}))}},
            {"/track/", {Answer::Ok("1")}}};
}

// Puts the token route at the front, so one table row describes a whole successful password login
// from grant to event list.
Routes PasswordGrant(const std::vector<int> &events)
{
    Routes r = AccountAndEvents(events);
    r.prepend({"POST /tokens", {Answer::Ok(kGrant)}});
    return r;
}

// Replaces the answer list of the first route with this key by the single given answer, or appends
// a new route when none matches; nesting two calls swaps two routes, as the event-list failure
// rows do.
Routes With(Routes routes, const QString &key, const Answer &answer)
{
    for (auto &r : routes)
        if (r.first == key) {
            r.second = {answer};
            return routes;
        }
    routes.append({key, {answer}});
    return routes;
}

// Whether any file below folder holds the text (as UTF-8 or Latin-1).
bool AnyFileHolds(const QString &folder, const QString &text)
{
    // Walks every file below the folder, hidden ones and subfolders included, because the settings
    // and secret stores may write to dot files or nested folders.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray data = f.readAll();
            // Both encodings are tried because a non-ASCII value has different bytes in UTF-8 and
            // Latin-1; a file that cannot be opened is skipped rather than counted as holding the
            // text.
            if (data.contains(text.toUtf8()) || data.contains(text.toLatin1()))
                return true;
        }
    }
    return false;
}

// Drives the login controller inside the real UI root, with a recorder beside it that logs every
// command the root broadcasts, so a test can compare the whole command sequence of one login.
class LoginCommanderTest : public MainServiceFixture
{
protected:
    LoginCommanderTest() : MainServiceFixture("main") {}

    void SetUp() override
    {
        MainServiceFixture::SetUp();
        // A fatal failure in the base set-up leaves the service or settings unusable, so nothing
        // below may run.
        if (HasFatalFailure())
            return;
        // Starts each test with no routes loaded, so a test that forgets to load its own gets no
        // answers rather than those of an earlier test.
        ASSERT_TRUE(s_service->load({}));

        // Each watcher turns one command type into a short list of numbers; Sent() later reads
        // these lists in the order the commands came.
        recorder = std::make_shared<CommandRecorder>();
        recorder->Watch<ShowWindowsCmd>([](const ShowWindowsCmd &c) { return Fields{c.m_mask}; });
        recorder->Watch<ShowTrayIconCmd>([](const ShowTrayIconCmd &c) { return Fields{c.m_show}; });
        recorder->Watch<ChannelsInfoCmd>([](const ChannelsInfoCmd &c) {
            // An event list becomes its count followed by each id, so events 11 and 12 are
            // recorded as 2, 11, 12 and printed as "events 2 11 12".
            Fields f{(long long)c.m_channels->size()};
            for (const WebChannel &w : *c.m_channels)
                f.push_back((long long)w.id);
            return f;
        });
        // The progress text does not fit the numeric fields, so it is kept in steps and the record
        // holds only its index there; steps must be cleared together with the recorder.
        recorder->Watch<ShowInitializingProgressCmd>([this](const ShowInitializingProgressCmd &c) {
            steps << c.m_text;
            return Fields{steps.size() - 1};
        });
        // The UI root is added before the recorder so that the controllers act on each command
        // before the recorder notes it.
        node = UICommander::Create(root);
        root->addCommandTarget(node);
        root->addCommandTarget(recorder);
        node->initialize();
        // Relies on initialize() having created the login controller as the root's last child; the
        // window pointer taken from it is reused by every test.
        login = dynamic_cast<LoginCommander *>(node->children().back().get());
        ASSERT_NE(login, nullptr);
        w = login->m_loginWindow;
        ASSERT_NE(w, nullptr);
        // Notes which windows are up at the moment each message box appears, so a test can check
        // the box comes over the waiting window and not over the login window.
        m_boxes.whileShown = [this](const BoxRecorder::Box &) { shownWithBox.push_back(OnScreen()); };
    }

    void TearDown() override
    {
        // The callback captures this fixture, so it is dropped before the base tear-down can show
        // or close anything that would call it.
        m_boxes.whileShown = nullptr;
        WindowFixture::TearDown();
    }

    using Fields = CommandRecorder::Fields;

    // Finds the main dialog controller among the root's children by type; null when the root has
    // none.
    MainDialogCommander *mainDialog() const
    {
        for (const auto &c : node->children())
            if (auto *d = dynamic_cast<MainDialogCommander *>(c.get()))
                return d;
        return nullptr;
    }

    // Which of the waiting, login and main windows are on screen.
    int OnScreen() const
    {
        // Asked of the UI root alone, so that the recorder does not see it.
        GetVisibleWindowsCmd visible;
        // The three window bits are kept and any others masked off, so a result compares directly
        // with one window constant.
        node->execCommand(&visible);
        return visible.m_mask & (WAITING_WINDOW | LOGIN_WINDOW | MAIN_WINDOW);
    }

    // The commands a login sends through the root, in order, in short.
    std::vector<std::string> Sent() const
    {
        // Each command type has its own running counter into its own field list, because the
        // recorder stores fields per type while types() gives the overall order; the n-th
        // ShowWindowsCmd in the order reads the n-th mask.
        const std::vector<int> types = recorder->types();
        std::vector<std::string> out;
        size_t windows = 0, trays = 0, channels = 0, progress = 0;
        const auto windowFields = recorder->fieldsOf<ShowWindowsCmd>();
        const auto trayFields = recorder->fieldsOf<ShowTrayIconCmd>();
        const auto channelFields = recorder->fieldsOf<ChannelsInfoCmd>();
        for (int t : types) {
            switch (t) {
            case cmd_id::GetVisibleWindowsCmd: out.push_back("visible?"); break;
            // Prints the raw window mask, so the expected sequences hold the number that the
            // command carried.
            case cmd_id::ShowWindowsCmd: out.push_back("show " + std::to_string(windowFields[windows++][0])); break;
            case cmd_id::ShowInitializingProgressCmd: out.push_back(steps[int(progress++)].toStdString()); break;
            // Appends every recorded number, so an empty list prints as "events 0".
            case cmd_id::ChannelsInfoCmd: {
                std::string s = "events";
                for (long long v : channelFields[channels++])
                    s += " " + std::to_string(v);
                out.push_back(s);
                break;
            }
            case cmd_id::ShowTrayIconCmd: out.push_back("tray " + std::to_string(trayFields[trays++][0])); break;
            case cmd_id::StartUpdateCmd: out.push_back("update"); break;
            case cmd_id::LoadWebViewCmd: out.push_back("web view"); break;
            case cmd_id::QuitCmd: out.push_back("quit"); break;
            // Commands outside this list are left out of the summary, so the expected sequences
            // need not spell them.
            default: break;
            }
        }
        return out;
    }

    // Empties every record a later Sent() or box check reads; steps goes with the recorder because
    // Sent() indexes steps by the count of progress commands.
    void ClearRecords()
    {
        recorder->clear();
        steps.clear();
        m_boxes.boxes.clear();
        shownWithBox.clear();
    }

    // The login window as the user meets it, then filled in.
    void Fill(const QString &user, const QString &password, bool remember)
    {
        // Shows the login window first, as the program would, and clears the records only after
        // typing, so Sent() holds just what the login click causes.
        Exec(ShowWindowsCmd(LOGIN_WINDOW));
        w->m_editUser->setText(user);
        w->m_editPassword->setText(password);
        w->m_chkRemember->setChecked(remember);
        ClearRecords();
    }

    // Takes the key's element out of the saved global file and reads it again.
    bool RemoveFromGlobalFile(const char *key)
    {
        // Saves first so the file on disk holds the current values before its text is edited.
        global()->Save();
        const QString path = m_dir.path() + QStringLiteral("/quillon_global.xml");
        QByteArray text = ReadAll(path);
        // Cuts from the first opening tag through the end of the first closing tag: for
        // remember_user the whole "<remember_user>true</remember_user>" element goes.
        const QByteArray open = QByteArray("<") + key + '>', close = QByteArray("</") + key + '>';
        // Fails, leaving the file untouched, when either tag is absent or the closing tag comes
        // before the opening one.
        const qsizetype from = text.indexOf(open), to = text.indexOf(close);
        if (from < 0 || to < from)
            return false;
        text.remove(from, to + close.size() - from);
        if (!WriteAll(path, text))
            return false;
        global()->ReLoad();
        std::string unused;
        // Succeeds only when the reloaded settings no longer hold the key, so a test can trust
        // that the value is truly missing.
        return !global()->GetItemContent(unused, key);
    }

    int Requests(const QString &key)
    {
        int n = 0;
        for (const auto &r : s_service->requests())
            n += (r.method + QLatin1Char(' ') + r.target.section(QLatin1Char('?'), 0, 0)) == key || r.target.startsWith(key);
        return n;
    }

    // The recorder shared with the root, the UI root itself, and the controller and window under
    // test; login and w point into objects the root owns.
    std::shared_ptr<CommandRecorder> recorder;
    std::shared_ptr<CommandTarget> node;
    LoginCommander *login = nullptr;
    LoginWindow *w = nullptr;
    QStringList steps;
    std::vector<int> shownWithBox;
};

// The sequence every failed password login must produce: the visibility query, a window change,
// the progress step, then a second window change.
const std::vector<std::string> kFailedLogin = {"visible?", "show 1", "Logging in", "show 2"};

// The full sequence of a successful password login, with only the event-list entry varying by row.
std::vector<std::string> SignedIn(const std::string &events)
{
    return {"visible?", "show 1", "Logging in", "Waiting for events list", events, "show 4", "tray 1", "update",
            "web view"};
}

// Checks how LoadControls reacts to each stored remember_user value, including one that is absent
// from the file and one that is neither true nor false.
TEST_F(LoginCommanderTest, LoadControlsFollowsRememberUser)
{
    struct Case
    {
        const char *name;
        const char *stored; // null: missing
        const char *after;
        bool ticked;
        bool filled;
    };
    // A missing value is written back as "true" and treated as ticked; an unreadable one is left
    // as it is and treated like "false", so the fields keep what was typed.
    const Case cases[] = {
        {"missing", nullptr, "true", true, true},
        {"true", "true", "true", true, true},
        {"false", "false", "false", false, false},
        {"unreadable", "maybe", "maybe", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto g = global();
            g->User_name(QStringLiteral("ann@example.com"));
            g->Password(QStringLiteral("pw"));
            if (c.stored)
                g->SetItemContent("remember_user", c.stored);
        }
        // A null stored value removes the element from the saved file, since setting it cannot
        // make it absent.
        if (!c.stored) {
            ASSERT_TRUE(RemoveFromGlobalFile("remember_user"));
        }
        // The fields and token hold values other than the stored ones, so the checks can tell
        // whether LoadControls filled them or left them.
        w->m_editUser->setText(QStringLiteral("typed"));
        w->m_editPassword->setText(QStringLiteral("typed pw"));
        w->m_refreshToken = QStringLiteral("tok");
        // The box starts disabled and ticked the opposite way, so both the enabling and the tick
        // state are proved to come from LoadControls.
        w->m_chkRemember->setEnabled(false);
        w->m_chkRemember->setChecked(!c.ticked);
        login->LoadControls();
        EXPECT_EQ(global()->GetItemContent("remember_user"), c.after);
        EXPECT_EQ(w->m_chkRemember->isChecked(), c.ticked);
        EXPECT_TRUE(w->m_chkRemember->isEnabled());
        EXPECT_EQ(w->m_editUser->text(), c.filled ? QStringLiteral("ann@example.com") : QStringLiteral("typed"));
        EXPECT_EQ(w->m_editPassword->text(), c.filled ? QStringLiteral("pw") : QStringLiteral("typed pw"));
        EXPECT_EQ(w->m_refreshToken, c.filled ? QString() : QStringLiteral("tok"));
    }
}

// Runs one password login per row against its own service answers and checks the commands sent,
// any message box, the opened pages, the stored settings and the analytics report.
TEST_F(LoginCommanderTest, LoginOutcomes)
{
    UrlCatcher browser;
    const QString pricing = QStringLiteral("https://site.test/platform/pricing");
    struct Case
    {
        const char *name;
        Routes routes;
        bool remember;
        const char *selectedBefore;
        std::vector<std::string> sent;
        QString boxTitle; // empty: no box
        QString boxText;
        int answer; // the box's button index
        const char *selectedAfter;
        const char *tokenAfter;
        bool analytics;
        std::vector<QString> opened;
    };
    // In each no-plan row the answer index picks a button of the subscription box: index 1 is
    // "Upgrade" and opens the pricing page, index 0 is "Close" and opens nothing.
    const Case cases[] = {
        {"signed in", PasswordGrant({11, 12}), true, "", SignedIn("events 2 11 12"), {}, {}, 0, "11", "rtTok1", true, {}},
        {"not remembered: the token is not kept", PasswordGrant({11}), false, "", SignedIn("events 1 11"), {}, {}, 0,
         "11", "", true, {}},
        // A listed one: the main window's event list replaces an id it does not list.
        {"a selected event is kept", PasswordGrant({11, 12}), true, "12", SignedIn("events 2 11 12"), {}, {}, 0, "12",
         "rtTok1", true, {}},
        {"no events still opens the main window", PasswordGrant({}), true, "", SignedIn("events 0"), {}, {}, 0, "",
         "rtTok1", true, {}},
        {"refused", {{"POST /tokens", {Answer::Status(401, "{\"message\":\"Wrong password\"}")}}}, true, "",
         kFailedLogin, "Error - Login failed", "Login failed\nWrong password", 0, "", "", false, {}},
        {"no plan: Upgrade opens the pricing page",
         With(PasswordGrant({11}), "GET /accounts/7", Answer::Ok("{\"id\":7,\"plan_id\":-1}")), true, "",
         kFailedLogin, "Subscription Required", kSubscribe, 1, "", "rtTok1", false, {pricing}},
        {"no plan: Close", With(PasswordGrant({11}), "GET /accounts/7", Answer::Ok("{\"id\":7,\"plan_id\":-1}")),
         false, "", kFailedLogin, "Subscription Required", kSubscribe, 0, "", "", false, {}},
        {"server error", {{"POST /tokens", {Answer::Status(500, "<html>down</html>")}}}, true, "", kFailedLogin,
         "Error - Login failed", "Login failed\n<html>down</html>", 0, "", "", false, {}},
        // Regression: the whole body became the box's text, and its layout
        // held the main thread for most of a minute.
        {"a large refusal that is not JSON", {{"POST /tokens", {Answer::Status(401, QByteArray(100000, 'x'))}}}, true,
         "", kFailedLogin, "Error - Login failed",
         QStringLiteral("Login failed\n") + QString(kAnswerExcerpt, QLatin1Char('x')) + QStringLiteral("..."), 0, "",
         "", false, {}},
        {"garbage", {{"POST /tokens", {Answer::Ok("}{ not json")}}}, true, "", kFailedLogin, "Error - Login failed",
         "Login failed\naccess token is not found.", 0, "", "", false, {}},
        {"silence past the time-out", {{"POST /tokens", {Answer::Action("silence")}}}, true, "", kFailedLogin,
         "Error - Login failed", "Login failed\nTCP Timeout", 0, "", "", false, {}},
        {"event list not received",
         With(With(PasswordGrant({11}), "GET /accounts/7/events", Answer::Status(500, "{\"message\":\"down\"}")),
              "GET /accounts/7/draft_events", Answer::Status(500, "{\"message\":\"down\"}")),
         true, "",
         {"visible?", "show 1", "Logging in", "Waiting for events list", "show 2"}, "Error - Event List",
         "Connection with server failed, event list is not received", 0, "", "rtTok1", false, {}},
    };
    // Every row starts from the same selected event and no stored token, so a kept token or a
    // changed selection can only come from that row's login.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto g = global();
            g->RtmpHarvolyChannel(QString::fromLatin1(c.selectedBefore));
            g->RefreshToken(QString());
        }
        browser.opened.clear();
        // The box recorder presses this button index of whatever box the row brings up.
        m_boxes.answerIndex = c.answer;
        ASSERT_TRUE(s_service->load(c.routes));
        // The same address and password for every row; the password is later searched for on disk.
        Fill(QStringLiteral("ann@example.com"), QStringLiteral("pwSecret1"), c.remember);
        w->m_btnLogin->click();

        EXPECT_EQ(Sent(), c.sent);
        if (c.boxTitle.isEmpty()) {
            EXPECT_TRUE(m_boxes.boxes.empty()) << m_boxes.lines().join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(OnScreen(), MAIN_WINDOW);
        } else {
            // At most one box per failure, or the user would have to dismiss several.
            ASSERT_EQ(m_boxes.boxes.size(), 1u) << m_boxes.lines().join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(m_boxes.boxes[0].title, c.boxTitle);
            EXPECT_EQ(m_boxes.boxes[0].text, c.boxText);
            const bool subscription = c.boxTitle == QLatin1String("Subscription Required");
            // The subscription box offers a choice without an icon; every other failure offers
            // only Ok with the critical icon.
            EXPECT_EQ(m_boxes.boxes[0].buttons,
                      subscription ? QStringList({"Close", "Upgrade"}) : QStringList({"Ok"}));
            EXPECT_EQ(m_boxes.boxes[0].icon, subscription ? int(modal::NoIcon) : int(modal::Critical));
            // Compares against the record the fixture's callback took as the box came up.
            EXPECT_EQ(shownWithBox, std::vector<int>{WAITING_WINDOW}) << "the box comes over the waiting window";
            EXPECT_EQ(OnScreen(), LOGIN_WINDOW);
            EXPECT_EQ(w->m_editUser->text(), QStringLiteral("ann@example.com")) << "the address stays";
        }
        std::vector<QString> opened;
        for (const QUrl &u : browser.opened)
            opened.push_back(u.toString());
        EXPECT_EQ(opened, c.opened);

        auto g = global();
        EXPECT_EQ(g->User_name(), QStringLiteral("ann@example.com"));
        EXPECT_EQ(g->Get(settings::gkey::remember_user), c.remember);
        EXPECT_EQ(g->RtmpHarvolyChannel(), QString::fromLatin1(c.selectedAfter));
        EXPECT_EQ(g->RefreshToken(), QString::fromLatin1(c.tokenAfter));
        g->Save();
        // Saved before the search, so anything held only in memory would reach the files and be
        // found.
        EXPECT_FALSE(AnyFileHolds(m_dir.path(), QStringLiteral("pwSecret1"))) << "the password is never on disk";
        if (!c.remember) {
            EXPECT_FALSE(AnyFileHolds(m_dir.path(), QStringLiteral("rtTok1"))) << "nor the token of a user not remembered";
        }
        // Reported once the list came, and only then.
        if (c.analytics)
            EXPECT_TRUE(WaitFor([&] { return Requests(QStringLiteral("/track/")) == 1; }, 5000));
        else
            EXPECT_FALSE(WaitFor([&] { return Requests(QStringLiteral("/track/")) > 0; }, 300));
    }
}

TEST_F(LoginCommanderTest, RememberedStartUsesTheStoredToken)
{
    // A remembered start exchanges the stored refresh token rt0 for the access token acc0, then
    // asks which account that token belongs to, which gives account 7 of the account routes.
    const Routes refresh = {{"PUT /refresh/rt0", {Answer::Ok("{\"access_token\":\"acc0\"}")}},
                            {"GET /tokens/acc0", {Answer::Ok("{\"account_id\":7}")}}};
    struct Case
    {
        const char *name;
        Routes routes;
        std::vector<std::string> sent;
        int onScreen;
        QString box;
    };
    // A copy of the account routes with the refresh routes added, so the accepted row answers
    // every step after the token.
    Routes accepted = AccountAndEvents({21});
    accepted.append(refresh);
    // When the token is refused, the box shows the empty-field text, because the stored password
    // is empty and the controller has nothing else to try.
    const Case cases[] = {
        // The waiting window is up already: no window command before the login.
        {"token accepted", accepted,
         {"visible?", "Logging in", "Waiting for events list", "events 1 21", "show 4", "tray 1", "update", "web view"},
         MAIN_WINDOW, {}},
        {"token refused", {{"PUT /refresh/rt0", {Answer::Status(400, "{\"message\":\"revoked\"}")}}},
         {"visible?", "Logging in", "show 2"}, LOGIN_WINDOW,
         QStringLiteral("Login failed\nThe username and/or password field is empty!")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto g = global();
            // A remembered user with a stored token and no password, as start-up finds one.
            g->Set(settings::gkey::remember_user, true);
            g->User_name(QStringLiteral("ann"));
            g->RefreshToken(QStringLiteral("rt0"));
            g->Password(QString());
        }
        ASSERT_TRUE(s_service->load(c.routes));
        // The waiting window is up before the login, as at start-up, and the records are cleared
        // after it so that command is not in Sent().
        Exec(ShowWindowsCmd(WAITING_WINDOW));
        ClearRecords();
        int loginShows = 0;
        std::vector<int> before;
        // Replaces the fixture's box callback for this test, recording into a local list instead.
        m_boxes.whileShown = [&](const BoxRecorder::Box &) { before.push_back(OnScreen()); };
        // As start-up sends it for a remembered user.
        Exec(LoginCmd(global()->User_name(), global()->Password(), global()->RefreshToken()));
        // Counts every window command that turns on the login window, whatever other bits it
        // carries.
        for (const auto &f : recorder->fieldsOf<ShowWindowsCmd>())
            loginShows += (f[0] & LOGIN_WINDOW) ? 1 : 0;

        EXPECT_EQ(Sent(), c.sent);
        EXPECT_EQ(OnScreen(), c.onScreen);
        // With an empty password the service must see no password grant, only the refresh.
        EXPECT_EQ(Requests(QStringLiteral("POST /tokens")), 0) << "no password grant without a password";
        if (c.box.isEmpty()) {
            EXPECT_TRUE(m_boxes.boxes.empty());
            EXPECT_EQ(loginShows, 0) << "the login window is never shown";
            EXPECT_EQ(global()->RefreshToken(), QStringLiteral("rt0"));
        } else {
            // Each box line joins title and text with " | ", so this demands exactly one box.
            ASSERT_EQ(m_boxes.lines(), QStringList{QStringLiteral("Error - Login failed | ") + c.box});
            EXPECT_EQ(before, std::vector<int>{WAITING_WINDOW});
            EXPECT_EQ(w->m_editUser->text(), QStringLiteral("ann"));
        }
    }
}

// Checks that odd characters reach the service unchanged in the request body, and that the
// service's message is shown as plain text rather than markup.
TEST_F(LoginCommanderTest, UnusualInputIsSentIntactAndAnswersShownAsText)
{
    // A user name with non-Latin characters and more than 300 characters, to check that nothing
    // truncates or mangles it.
    const QString longUser = QStringLiteral("zo\u00eb.") + QString(300, QLatin1Char('a')) + QStringLiteral("@ex\u00e4mple.com");
    const QString oddPassword = QStringLiteral("pa\"ss\\wo'rd{}");
    // The refusal message holds HTML tags, an ampersand and escaped quotes; the box must show them
    // as written.
    ASSERT_TRUE(s_service->load({{"POST /tokens", {Answer::Status(401, "{\"message\":\"<b>No</b> & \\\"so\\\"\"}")}}}));
    Fill(longUser, oddPassword, false);
    w->m_btnLogin->click();

    const auto requests = s_service->requests();
    ASSERT_EQ(requests.size(), 1);
    // Latin-1 on the wire, as the service expects.
    const QJsonObject body = QJsonDocument::fromJson(QString::fromLatin1(requests[0].body).toUtf8()).object();
    EXPECT_EQ(body.value(QStringLiteral("username")).toString(), longUser);
    EXPECT_EQ(body.value(QStringLiteral("password")).toString(), oddPassword);
    EXPECT_EQ(m_boxes.lines(), QStringList{QStringLiteral("Error - Login failed | Login failed\n<b>No</b> & \"so\"")});
    EXPECT_EQ(w->m_editUser->text(), longUser);
    EXPECT_EQ(global()->User_name(), longUser);
    EXPECT_EQ(global()->RefreshToken(), QString());
    global()->Save();
    EXPECT_FALSE(AnyFileHolds(m_dir.path(), oddPassword));

    // Empty fields: nothing is sent, the client's text is shown.
    ASSERT_TRUE(s_service->load({}));
    // Leaves both fields empty with remember ticked; the check is refused before any request is
    // sent.
    Fill(QString(), QString(), true);
    w->m_btnLogin->click();
    EXPECT_TRUE(s_service->requests().isEmpty());
    EXPECT_EQ(m_boxes.lines(),
              QStringList{QStringLiteral("Error - Login failed | Login failed\nThe username and/or password field is empty!")});
    EXPECT_EQ(OnScreen(), LOGIN_WINDOW);
}

// Checks that the forgot and subscribe buttons open pages on the configured site, and fall back to
// the built-in site when the setting is not an https address.
TEST_F(LoginCommanderTest, ForgotAndSubscribeOpenTheSitesPages)
{
    struct Case
    {
        const char *name;
        const char *site;
        bool forgot;
        const char *opened;
    };
    // A trailing slash on the site still gives a single slash before the path.
    const Case cases[] = {
        {"forgot", "https://site.test", true, "https://site.test/reset_password/new"},
        {"subscribe", "https://site.test", false, "https://site.test/platform/pricing"},
        {"trailing slash", "https://site.test/", false, "https://site.test/platform/pricing"},
        {"not https: the built-in site", "http://site.test", true, "https://www.tolvane.com/reset_password/new"},
        {"a script: the built-in site", "javascript:alert(1)", false, "https://www.tolvane.com/platform/pricing"},
    };
    // The login window is shown once for all rows; each row's catcher records the page the button
    // asked the desktop to open.
    Exec(ShowWindowsCmd(LOGIN_WINDOW));
    ClearRecords();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UrlCatcher browser;
        // The site is set right before the click, so each row sees only its own value.
        global()->Set(settings::gkey::WebSite, QString::fromLatin1(c.site));
        (c.forgot ? w->m_btnForgot : w->m_btnSubscribe)->click();
        ASSERT_EQ(browser.opened.size(), 1u);
        EXPECT_EQ(browser.opened[0].toString(), QString::fromLatin1(c.opened));
        EXPECT_TRUE(m_boxes.boxes.empty());
        EXPECT_EQ(OnScreen(), LOGIN_WINDOW);
    }

    // A desktop that cannot open it: the box, and nothing else changes.
    UrlCatcher broken({"http", "https"}, true);
    // Only the box may follow a failed open: the same window and no commands.
    w->m_btnForgot->click();
    EXPECT_EQ(m_boxes.lines(), QStringList{QStringLiteral("Error - Opening Web Page | Unable to open web page")});
    EXPECT_EQ(m_boxes.boxes[0].icon, int(modal::Critical));
    EXPECT_EQ(OnScreen(), LOGIN_WINDOW);
    EXPECT_TRUE(Sent().empty());
}

// While one login waits on the service, a second one from the keyboard, from a command or from the
// button must be ignored and logged, not started.
TEST_F(LoginCommanderTest, ASecondLoginWhileOneRunsIsIgnored)
{
    Routes slow = PasswordGrant({11});
    // Only the grant is delayed, so the three later tries arrive while the first login waits on
    // it.
    slow = With(slow, "POST /tokens", Answer::Ok(kGrant).delay(0.8));
    ASSERT_TRUE(s_service->load(slow));
    Fill(QStringLiteral("ann@example.com"), QStringLiteral("pw"), true);
    TestLogCapture log;
    // The timer can fire only during the click's login, because the click below waits for that
    // login to end.
    QTimer::singleShot(200, [this] {
        QTest::keyClick(w, Qt::Key_Return);
        Exec(LoginCmd(QStringLiteral("bob"), QStringLiteral("pw2"), QString()));
        w->m_btnLogin->click();
    });
    w->m_btnLogin->click();
    EXPECT_EQ(Requests(QStringLiteral("POST /tokens")), 1);
    EXPECT_EQ(Sent(), SignedIn("events 1 11"));
    // Three ignored tries give three log lines: the Return key, the command for bob and the second
    // click.
    EXPECT_EQ(log.messages().count(QStringLiteral("LoginCommander: a login is already running; this one is ignored")), 3);
    // The ignored command for bob must not change the stored user.
    EXPECT_EQ(global()->User_name(), QStringLiteral("ann@example.com"));

    // Once it has ended, the next one runs.
    Exec(ShowWindowsCmd(LOGIN_WINDOW));
    ClearRecords();
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_EQ(Sent(), SignedIn("events 1 11"));
}

// Both buttons must send a quit command, hide the login window and leave enter and leave lines for
// it in the log.
TEST_F(LoginCommanderTest, CloseAndCancelQuitAndQuitIsLogged)
{
    for (Button *b : {w->m_btnClose, w->m_btnCancel}) {
        Exec(ShowWindowsCmd(LOGIN_WINDOW));
        ClearRecords();
        TestLogCapture log;
        b->click();
        EXPECT_EQ(Sent(), std::vector<std::string>{"quit"});
        EXPECT_FALSE(w->isVisible());
        const QStringList lines = log.messages();
        // At least one line each, since the log may hold more than one trace of the command.
        EXPECT_TRUE(lines.filter(QStringLiteral("execCommand(QuitCmd) to \"LoginCommander\" enter")).size() >= 1);
        EXPECT_TRUE(lines.filter(QStringLiteral("execCommand(QuitCmd) to \"LoginCommander\" leave")).size() >= 1);
    }
}

// Signs in by command with a password and a refresh token, then demands that the log shows the
// login's progress but none of the four secret strings.
TEST_F(LoginCommanderTest, SecretsNeverReachTheLog)
{
    ASSERT_TRUE(s_service->load(PasswordGrant({11})));
    TestLogCapture log;
    Exec(LoginCmd(QStringLiteral("ann@example.com"), QStringLiteral("pwSecret9"), QStringLiteral("rtSecret9")));
    EXPECT_EQ(OnScreen(), MAIN_WINDOW);
    const QStringList lines = log.messages();
    EXPECT_FALSE(lines.filter(QStringLiteral("execCommand(LoginCmd) to \"LoginCommander\" enter")).isEmpty());
    EXPECT_FALSE(lines.filter(QStringLiteral("LoginCommander: user ann@example.com is authorized")).isEmpty());
    EXPECT_FALSE(lines.filter(QStringLiteral("Channels received number: 1")).isEmpty());
    // Covers both secrets that were typed and both tokens the service returned.
    for (const QString &m : lines)
        EXPECT_FALSE(m.contains(QStringLiteral("pwSecret9")) || m.contains(QStringLiteral("rtSecret9")) ||
                     m.contains(QStringLiteral("rtTok1")) || m.contains(QStringLiteral("accTok1")))
            << m.toStdString();
}

// The real program under Xvfb, tried as a new user would: the login window
// found by its title, the fields clicked and typed into, Return.
class LoginProgramTest : public ProgramOnXvfbTest
{
protected:
    // Runs the real program as a separate process on the virtual X display, with the fake service.
    LoginProgramTest() : ProgramOnXvfbTest("main") {}

    // xdotool's output; empty when it failed or gave nothing in time.
    QString Xdotool(const QStringList &args, int ms = 15000)
    {
        QProcess x;
        x.start(QStringLiteral("xdotool"), args);
        // A timeout and a non-zero exit both give an empty string, which callers treat as "not
        // found".
        if (!x.waitForFinished(ms) || x.exitCode() != 0)
            return QString();
        return QString::fromUtf8(x.readAllStandardOutput()).trimmed();
    }

    // The first visible window with that title, waited for (on two cores
    // under load a search of every window takes seconds).
    QString FindWindow(const QString &title)
    {
        QString id;
        WaitFor([&] {
            // The title is anchored at both ends so that a longer title that merely contains it
            // does not match; only the first id is kept.
            id = Xdotool({"search", "--onlyvisible", "--name", QStringLiteral("^%1$").arg(title)}).section(QLatin1Char('\n'), 0, 0);
            return !id.isEmpty();
        }, 60000);
        return id;
    }

    // Reads the KEY=VALUE lines that xdotool prints for a window; lines with other keys are
    // ignored.
    QRect WindowGeometry(const QString &id)
    {
        QRect r;
        for (const QString &line : Xdotool({"getwindowgeometry", "--shell", id}).split(QLatin1Char('\n'))) {
            const QString name = line.section(QLatin1Char('='), 0, 0);
            const int value = line.section(QLatin1Char('='), 1).toInt();
            // A move keeps the size and a width or height change keeps the corner, so the lines
            // can come in any order.
            if (name == QLatin1String("X"))
                r.moveLeft(value);
            else if (name == QLatin1String("Y"))
                r.moveTop(value);
            else if (name == QLatin1String("WIDTH"))
                r.setWidth(value);
            else if (name == QLatin1String("HEIGHT"))
                r.setHeight(value);
        }
        return r;
    }

    QPoint WindowPos(const QString &id) { return WindowGeometry(id).topLeft(); }

    void Click(const QPoint &at)
    {
        ASSERT_TRUE(xvfb.xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"}));
    }

    // The grant requests so far: user name and password of each.
    std::vector<std::pair<QString, QString>> Grants()
    {
        // Collects the user name and password of each password grant, decoded the way the service
        // decodes them.
        std::vector<std::pair<QString, QString>> out;
        for (const auto &r : service->requests())
            if (r.method == QLatin1String("POST") && r.target == QLatin1String("/tokens")) {
                const QJsonObject o = QJsonDocument::fromJson(QString::fromLatin1(r.body).toUtf8()).object();
                out.emplace_back(o.value(QStringLiteral("username")).toString(), o.value(QStringLiteral("password")).toString());
            }
        return out;
    }

    // The console of a whole run (standard output and error) holds the
    // log's warnings and assertions and nothing else: never its debug lines,
    // which the log file keeps, nor what a normal run does on its way (a
    // thread's end, the sound inputs looked at, the crash handler's start,
    // libav's figures).
    static void ExpectAQuietConsole(const QByteArray &console, const QByteArray &log)
    {
        // The log is counted first: its debug lines, and its warning and assertion lines with the
        // level removed, which are the only lines allowed on the console.
        int consoleLines = 0, logLines = 0, infoLines = 0, noticeLines = 0;
        QSet<QByteArray> notices; // the file's warning and assertion lines, without the level
        for (const QByteArray &line : log.split('\n')) {
            logLines += line.isEmpty() ? 0 : 1;
            if (line.startsWith("INFO - ")) {
                ++infoLines;
            } else if (line.startsWith("WARNING - ") || line.startsWith("ASSERT - ")) {
                ++noticeLines;
                // "WARNING - disk low" is stored as "disk low", the form in which the console line
                // must appear.
                notices.insert(line.mid(line.indexOf(" - ") + 3));
            }
        }
        // Fragments of lines a normal run leaves in its log; none may reach the console.
        static const char *const kNormalRun[] = {"exited from it's thread loop", "GlobalHandlerPrivate", "- from ",
                                                 "Qavg:", "[aac @"};
        for (const QByteArray &line : console.split('\n')) {
            if (line.isEmpty())
                continue;
            ++consoleLines;
            // A console line must match a stored warning or assertion exactly.
            EXPECT_TRUE(notices.contains(line)) << "not a warning of the log: " << line.toStdString();
            for (const char *normal : kNormalRun)
                EXPECT_FALSE(line.contains(normal)) << "a normal run's line: " << line.toStdString();
        }
        std::printf("console: %d lines; log file: %d lines (%d warnings or assertions)\n", consoleLines, logLines,
                    noticeLines);
        // A log file with few debug lines would make the ratio check below too easy to pass.
        EXPECT_GT(infoLines, 100) << "the log file keeps the debug lines";
        // For example, 400 debug lines allow at most 99 console lines; on failure the first 4000
        // bytes of the console are shown.
        EXPECT_LT(consoleLines, infoLines / 4) << console.left(4000).toStdString();
    }

    // Counts requests whose target starts with the prefix, whatever the method.
    int Count(const QString &prefix)
    {
        int n = 0;
        for (const auto &r : service->requests())
            n += r.target.startsWith(prefix) ? 1 : 0;
        return n;
    }

};

// Starts the program with a service that refuses every grant, signs in through the window,
// dismisses the failure box, then signs in again with an accepting service and checks the main
// window, the log and the disk.
TEST_F(LoginProgramTest, ANewUserSignsInFromTheLoginWindow)
{
    const std::pair<QString, QString> typed{QStringLiteral("ann@example.com"), QStringLiteral("pw Secret")};
    ASSERT_TRUE(service->load({{"POST /tokens", {Answer::Status(401, "{\"message\":\"Wrong password\"}")}}}));
    const QProcessEnvironment extra = OnServer();
    QProcess p;
    KillOnExit guard{p};
    StartProgramAndWaitForLoop(world, p, {}, extra);
    if (HasFatalFailure())
        return;

    const QString login = FindWindow(QStringLiteral("Tolvane Quillon - Login Window"));
    ASSERT_FALSE(login.isEmpty()) << world.logText().toStdString();
    const QPoint origin = WindowPos(login);
    // The first click and typing fill the user field and the second the password field, since the
    // grant must carry the pair in that order.
    Click(origin + QPoint(200, 84));
    ASSERT_TRUE(xvfb.xdotool({"type", "--delay", "20", typed.first}));
    Click(origin + QPoint(200, 108));
    ASSERT_TRUE(xvfb.xdotool({"type", "--delay", "20", typed.second}));
    ScreenShot(QStringLiteral("program_login_window"));
    // Return from the password field sends the login without a click on the button.
    ASSERT_TRUE(xvfb.xdotool({"key", "Return"}));

    // Refused: the service's message in the failure box.
    ASSERT_TRUE(WaitFor([&] { return !Grants().empty(); }, 20000)) << world.logText().toStdString();
    EXPECT_EQ(Grants(), (std::vector<std::pair<QString, QString>>{typed}));
    const QString box = FindWindow(QStringLiteral("Error - Login failed"));
    ASSERT_FALSE(box.isEmpty()) << world.logText().toStdString();
    ScreenShot(QStringLiteral("program_login_failed"));
    ASSERT_TRUE(xvfb.xdotool({"key", "Return"}));
    // The box is looked for with a short timeout on each poll, until no visible window with its
    // title remains.
    EXPECT_TRUE(WaitFor([&] { return Xdotool({"search", "--onlyvisible", "--name", "^Error - Login failed$"}, 3000).isEmpty(); },
                        10000))
        << "Return closes the box";
    ASSERT_FALSE(FindWindow(QStringLiteral("Tolvane Quillon - Login Window")).isEmpty());

    // The window is back with what was typed: Return signs in with it.
    Routes accepted = PasswordGrant({11, 12});
    ASSERT_TRUE(service->load(accepted));
    Click(WindowPos(login) + QPoint(200, 108));
    ASSERT_TRUE(xvfb.xdotool({"key", "Return"}));
    // The tracking report comes only after the event list, so it marks the end of the whole login.
    ASSERT_TRUE(WaitFor([&] { return Count(QStringLiteral("/track/")) > 0; }, 20000)) << world.logText().toStdString();
    EXPECT_EQ(Grants(), (std::vector<std::pair<QString, QString>>{typed}));
    EXPECT_GE(Count(QStringLiteral("/accounts/7/events")), 1);
    EXPECT_GE(Count(QStringLiteral("/accounts/7/draft_events")), 1);
    // Once signed in, the login window must no longer be visible.
    EXPECT_TRUE(Xdotool({"search", "--onlyvisible", "--name", "^Tolvane Quillon - Login Window$"}, 3000).isEmpty());
    // Signed in, the program shows its main window.
    EXPECT_FALSE(FindWindow(QStringLiteral("Tolvane Quillon")).isEmpty()) << world.logText().toStdString();
    QTest::qWait(300);
    ScreenShot(QStringLiteral("program_signed_in"));

    // The program must end cleanly before its console and log are read.
    TerminateProgramAndExpectCleanExit(world, p);
    const QByteArray log = world.logText();
    ExpectAQuietConsole(p.readAll(), log);
    EXPECT_TRUE(log.contains("LoginCommander: user ann@example.com is not authorized"));
    EXPECT_TRUE(log.contains("LoginCommander: user ann@example.com is authorized"));
    EXPECT_TRUE(log.contains("Channels received number: 2"));
    EXPECT_FALSE(AnyFileHolds(world.root(), typed.second)) << "the password is never written";
}

// The LIVE page as the user meets it: signed in on the real program under
// Xvfb, GO LIVE with the preview-only choice (no ingest needed), the main
// window goes live and its web view shows the status page, white on black.
TEST_F(LoginProgramTest, TheLivePageWhileLive)
{
    {
        // Writes the preview-only setting into the program's settings before it starts, so going
        // live needs no ingest.
        settings::HarvolySettings store(world.res() + QLatin1Char('/'));
        store.Load();
        store.GetGlobal()->SetItemContent("rtmp_preview_only", "true");
        ASSERT_TRUE(store.Save());
    }
    ASSERT_TRUE(service->load(PasswordGrant({11})));
    // A sound device to capture from, as a desk has one.
    PrivatePulseAudio pulse;
    QProcessEnvironment extra = OnServer();
    // Without a sound server the test still runs, only without a device to capture from.
    if (pulse.ready())
        extra.insert(QStringLiteral("PULSE_SERVER"), pulse.server());
    QProcess p;
    KillOnExit guard{p};
    StartProgramAndWaitForLoop(world, p, {}, extra);
    if (HasFatalFailure())
        return;
    // The shared sign-in helper drives the login window; a fatal failure in it ends this test.
    SignIn(QStringLiteral("ann@example.com"), QStringLiteral("pw"));
    if (HasFatalFailure())
        return;
    const QString main = FindWindow(QStringLiteral("Tolvane Quillon"));
    ASSERT_FALSE(main.isEmpty()) << world.logText().toStdString();
    QTest::qWait(1000);
    // Waits a second so the main window can finish laying out before the click.
    Click(WindowPos(main) + QPoint(198, 240)); // GO LIVE
    const QString live = FindWindow(QStringLiteral("Quillon Main Panel"));
    ASSERT_FALSE(live.isEmpty()) << "not live; log:\n" << world.logText().toStdString();

    // The view's place on the LIVE page: black, with the notice's white text.
    // The page is drawn a moment after the window goes live, and the window
    // takes its live title before it hides for the start and comes back: on
    // a busy machine both take seconds, so the screen is looked at until
    // the page shows, within a bound.
    QRect view;
    // The screen is shot again on each poll until the page appears or 60 s pass, because the
    // window's title and its page both change with a delay.
    int white = 0, black = 0;
    WaitFor([&] {
        ScreenShot(QStringLiteral("program_live_page"));
        const QImage shot(ScreenshotPath(QStringLiteral("program_live_page"), m_family));
        const QString shown = FindWindow(QStringLiteral("Quillon Main Panel"));
        if (shot.isNull() || shown.isEmpty())
            return false;
        // The view's rectangle is placed relative to the window's current position, since the
        // window can move when it hides and reappears.
        view = QRect(28, 139, 340, 293).translated(WindowPos(shown));
        white = black = 0;
        for (int y = view.top(); y <= view.bottom(); ++y)
            for (int x = view.left(); x <= view.right(); ++x) {
                const int grey = qGray(shot.pixel(x, y));
                // Grey above 0xC0 counts as white and below 0x20 as black; the grey between counts
                // as neither.
                white += grey > 0xC0 ? 1 : 0;
                black += grey < 0x20 ? 1 : 0;
            }
        // For the 340 by 293 rectangle, more than 49810 of its 99620 pixels must be black, and at
        // least 101 white for the notice's text.
        return black > view.width() * view.height() / 2 && white > 100;
    }, 60000);
    EXPECT_GT(black, view.width() * view.height() / 2) << "the status page's black";
    EXPECT_GT(white, 100) << "the notice's text";
    TerminateProgramAndExpectCleanExit(world, p);
    EXPECT_TRUE(world.logText().contains("Preview Only Mode!"));
    // Live with sound, then ended: still only warnings on the console;
    // libav's figures went to the log.
    ExpectAQuietConsole(p.readAll(), world.logText());
    EXPECT_TRUE(world.logText().contains("libav: [aac @ ")) << "the AAC encoder's closing line";
}

} // namespace

namespace {

// Regression: the log's view of a failing answer was masked whole, at a cost
// that grew with the square of its size, on the main thread: a 100 KB answer
// at the event list held the program for minutes between two tries, and a
// SIGTERM waited for it. The tries follow each other, the failure box
// comes, and the signal ends the program.
// Regression: a large refusal at the login that is not JSON became the
// box's whole text: the box came after 40-50 s of main-thread layout. It
// comes at once with a short excerpt.
TEST_F(LoginProgramTest, ALargeFailingAnswerLeavesTheProgramAnswering)
{
    // A 100000-byte body that is not JSON, sent with a server error status.
    const Answer large = Answer::Status(500, QByteArray(100000, 'x'));
    struct Case
    {
        const char *name;
        Routes routes;
        const char *box;    // the failure box that comes; null: the event list is tried again instead
        const char *logged; // the log's line of the failure
    };
    // The refusal body is "Access refused " repeated 6666 times, 99990 bytes; the event-list row
    // fails both event routes with the large body, so the list is tried again instead of opening a
    // box.
    const Case cases[] = {
        {"a refused login", {{"POST /tokens", {Answer::Status(401, QByteArray("Access refused ").repeated(100000 / 15))}}}, "Error - Login failed",
         "APIModule::Authenticate Failed because of OAUTH - "},
        {"the event list", With(With(PasswordGrant({11}), "GET /accounts/7/events", large), "GET /accounts/7/draft_events", large),
         nullptr, "APIModule::GetChannels newer failed - "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Each row starts as a new user: no one to sign in at start.
            settings::HarvolySettings store(world.res() + QLatin1Char('/'));
            store.Load();
            // A stored "false" means start-up finds no one to sign in, so the login window comes
            // first.
            store.GetGlobal()->SetItemContent("remember_user", "false");
            ASSERT_TRUE(store.Save());
        }
        ASSERT_TRUE(service->load(c.routes));
        QProcess p;
        KillOnExit guard{p};
        StartProgramAndWaitForLoop(world, p, {}, OnServer());
        if (HasFatalFailure())
            return;
        SignIn(QStringLiteral("ann@example.com"), QStringLiteral("pw"));
        if (HasFatalFailure())
            return;

        // A box row checks the box's size, that Return closes it and that the login window is
        // back.
        if (c.box) {
            const QString box = FindWindow(QString::fromLatin1(c.box));
            ASSERT_FALSE(box.isEmpty()) << world.logText().toStdString();
            const QSize size = WindowGeometry(box).size();
            // The box must stay within the bounds the message gives, whatever the length of the
            // body.
            EXPECT_TRUE(size.width() <= 1280 && size.height() <= 720)
                << "a box of the screen's size at most, not " << size.width() << "x" << size.height();
            ScreenShot(QStringLiteral("program_login_refused_large"));
            ASSERT_TRUE(xvfb.xdotool({"key", "Return"}));
            EXPECT_TRUE(WaitFor([&] { return Xdotool({"search", "--onlyvisible", "--name", QStringLiteral("^%1$").arg(QLatin1String(c.box))}, 3000).isEmpty(); },
                                10000))
                << "Return closes the box";
            EXPECT_FALSE(FindWindow(QStringLiteral("Tolvane Quillon - Login Window")).isEmpty());
        } else {
            // Three event-list requests within 20 s show the tries keep following each other.
            ASSERT_TRUE(WaitFor([&] { return Count(QStringLiteral("/accounts/7/events")) >= 3; }, 20000))
                << world.logText().toStdString();
            ScreenShot(QStringLiteral("program_event_list_failing"));
        }
        // Ending the program cleanly shows it still answers after the large answers; then its log
        // must hold the row's failure line.
        TerminateProgramAndExpectCleanExit(world, p);
        EXPECT_TRUE(world.logText().contains(c.logged));
    }
}

} // namespace
