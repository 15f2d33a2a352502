// The update prompt driven by the real updater: its manifest and package
// come from the loopback fake web service over https, the package opener
// and the quit are the updater's seams, and the prompt is answered by its
// buttons, Escape or a quit sent through the root while it is open.

#include "ui/dialogs/UpdateBoxCommander.h"

#include "Control/commands/UpdateCommands.h"
#include "Control/commands/WindowCommands.h"
#include "OnShown.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"
#include "support/QtPrinters.h"
#include "support/UpdatePackage.h"
#include "support/ServiceWindowFixture.h"
#include "toolkit/Button.h"
#include "toolkit/Label.h"
#include "ui/dialogs/UpdateWin.h"
#include "web/Updater.h"
#include "web/WebViewClientBase.h"
#include "web/WebViewController.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Xlib last: its macros clash with Qt and GoogleTest names.
#include "support/ProgramOnXvfb.h"
#undef KeyPress
#undef Status

namespace {

using webfake::Answer;

const char kNotesRoute[] = "/vex/quillon_releasenotes_mac.html";

// What the manifest says, as a maker's manifest would: the offered version
// is named in the message, the running one in the version line.
const QString kForcedMessage = QStringLiteral("Quillon 1.0.26 fixes a fault of 1.0.25: please update now.");
const QString kSuggestedMessage = QStringLiteral("Quillon 1.0.26 is here, with a faster start.");

// A forced update for the running 1.0.25, or a suggested 1.0.26.
QByteArray Manifest(bool forced, const QString &url, const QString &sha)
{
    const QString body = QStringLiteral("<Messagetext>%1</Messagetext><URL>%2</URL><SHA256>%3</SHA256>")
                             .arg(forced ? kForcedMessage : kSuggestedMessage, url, sha);
    if (forced)
        return QStringLiteral("<update><force_update><Version1>1.0.25</Version1>%1</force_update></update>")
            .arg(body)
            .toUtf8();
    return QStringLiteral("<update><suggest_update><Version>1.0.26</Version>%1</suggest_update></update>")
        .arg(body)
        .toUtf8();
}

// Answers the window queries as the UI root would (visible: the mask it
// reports) and records, after the prompt's controller, each UpdateBoxCmd's
// result and each ShowWindowsCmd with whether a prompt window existed then.
class WindowQueries : public CommandTarget
{
public:
    explicit WindowQueries(const UpdateBoxCommander *prompt) : CommandTarget(nullptr, "WindowQueries", false), m_prompt(prompt) {}

    void execCommand(Command *cmd) override
    {
        if (auto *ask = dynamic_cast<GetVisibleWindowsCmd *>(cmd)) {
            ask->m_mask = visible;
            ++asked;
        } else if (auto *show = dynamic_cast<ShowWindowsCmd *>(cmd)) {
            shows.push_back({show->m_mask, m_prompt->m_updateWindow != nullptr});
        } else if (auto *box = dynamic_cast<UpdateBoxCmd *>(cmd)) {
            results.push_back(box->result);
        }
    }

    struct Show
    {
        int mask;
        bool promptExisted;
        bool operator==(const Show &o) const { return mask == o.mask && promptExisted == o.promptExisted; }
    };
    int visible = MAIN_WINDOW;
    int asked = 0;
    std::vector<Show> shows;
    std::vector<int> results;

private:
    const UpdateBoxCommander *m_prompt;
};

// The prompt answered from inside its loop; one left open ends as closed.
class OnPrompt : public OnShown<UpdateWin>
{
public:
    explicit OnPrompt(std::function<void(UpdateWin *)> act) : OnShown(std::move(act), UpdateWin::ResultClosed) {}
};

enum class Reply { Install, Skip, Remind, Cross, Escape, Quit };

// The visible action buttons, left to right.
QStringList VisibleActions(UpdateWin *w)
{
    std::vector<std::pair<int, QString>> seen;
    const std::pair<Button *, const char *> buttons[] = {
        {w->m_btnInstall, "install"}, {w->m_btnSkip, "skip"}, {w->m_btnRemind, "remind"}};
    for (const auto &b : buttons)
        if (b.first->isVisible())
            seen.push_back({b.first->x(), QString::fromLatin1(b.second)});
    std::sort(seen.begin(), seen.end());
    QStringList out;
    for (const auto &s : seen)
        out << s.second;
    return out;
}

class UpdatePromptTest : public ServiceWindowFixture
{
protected:
    UpdatePromptTest() : ServiceWindowFixture("dialogs") {}

    static void SetUpTestSuite()
    {
        ServiceWindowFixture::SetUpTestSuite();
        if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    }

    void SetUp() override
    {
        ServiceWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        node = std::make_shared<UpdateBoxCommander>(root, "UpdateBoxCommander");
        queries = std::make_shared<WindowQueries>(node.get());
        root->addCommandTarget(node);
        root->addCommandTarget(queries);
    }

    // A fresh updater of version 1.0.25 whose hand-over and quit are recorded.
    void NewUpdater()
    {
        opened.clear();
        quits = 0;
        updater = std::make_unique<Updater>();
        updater->set_version("1.0.25");
        updater->SetQuit([this] { ++quits; });
        updater->SetPackageOpener([this](const QString &path) {
            QFile f(path);
            opened << (f.open(QIODevice::ReadOnly) ? Sha(f.readAll()) : QStringLiteral("<unreadable>"));
            return true;
        });
    }

    // Serves the manifest and the package (and the release notes page).
    void Serve(bool forced)
    {
        const QByteArray package = Package(50000);
        const Answer notes = Answer::Ok("<html><head><title>Notes 1.0.26</title></head><body style=\"font-family:Arial\">"
                                        "<h3>What is new in 1.0.26</h3><ul><li>A faster start</li>"
                                        "<li>Fewer dropped frames on slow networks</li>"
                                        "<li>The mixer remembers its levels</li></ul></body></html>")
                                 .header(QStringLiteral("Content-Type"), QStringLiteral("text/html"));
        ASSERT_TRUE(s_service->load({{kManifestRoute, {Answer::Ok(Manifest(forced, PackageUrl(), Sha(package)))}},
                                     {kPackageRoute, {Answer::Ok(package)}},
                                     {kNotesRoute, {notes}}}));
    }

    // One check to its end (manifest, prompt, download, hand-over).
    void Check()
    {
        updater->check_update();
        ASSERT_TRUE(WaitFor([&] { return !updater->Busy(); }, 20000));
    }

    QString PackageUrl() const { return s_service->base() + QLatin1String(kPackageRoute); }

    int Requests(const char *path) const
    {
        int n = 0;
        for (const webfake::Request &r : s_service->requests())
            n += r.target == QLatin1String(path) ? 1 : 0;
        return n;
    }

    void Respond(UpdateWin *w, Reply reply)
    {
        switch (reply) {
        case Reply::Install: QTest::mouseClick(w->m_btnInstall, Qt::LeftButton); break;
        case Reply::Skip: QTest::mouseClick(w->m_btnSkip, Qt::LeftButton); break;
        case Reply::Remind: QTest::mouseClick(w->m_btnRemind, Qt::LeftButton); break;
        case Reply::Cross: QTest::mouseClick(w->m_btnClose, Qt::LeftButton); break;
        case Reply::Escape: QTest::keyClick(w, Qt::Key_Escape); break;
        case Reply::Quit: {
            QuitCmd quit;
            root->execCommand(&quit);
            break;
        }
        }
    }

    std::shared_ptr<UpdateBoxCommander> node;
    std::shared_ptr<WindowQueries> queries;
    std::unique_ptr<Updater> updater;
    int quits = 0;
    QStringList opened; // checksum of the package at each hand-over
};

TEST_F(UpdatePromptTest, WindowFaceAndLayout)
{
    UpdateWin w(nullptr, UWT_SUGGESTED);
    EXPECT_EQ(QSize(557, 503), w.size());
    EXPECT_EQ(w.size(), w.sizeHint());
    EXPECT_EQ(QStringLiteral("Tolvane Quillon - Update Available"), w.windowTitle());
    EXPECT_TRUE(w.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(CustomDialog::WndFlags(), w.windowFlags());
    EXPECT_EQ(QRect(25, 0, 507, 60), w.captionRect());
    EXPECT_EQ(nullptr, w.m_webviewReleaseNotes) << "no web view controller";

    EXPECT_EQ(QRect(500, 35, 18, 19), w.m_btnClose->geometry());
    EXPECT_EQ(QRect(110, 440, 128, 20), w.m_btnSkip->geometry());
    EXPECT_EQ(QRect(250, 440, 128, 20), w.m_btnRemind->geometry());
    EXPECT_EQ(QRect(390, 440, 128, 20), w.m_btnInstall->geometry());
    EXPECT_EQ(QRect(40, 68, 270, 92), w.m_lblHeadline->geometry());
    EXPECT_EQ(QRect(40, 88, 470, 112), w.m_lblMessage->geometry());
    EXPECT_EQ(QRect(40, 110, 270, 134), w.m_lblVersion->geometry());
    EXPECT_EQ(QRect(40, 150, 284, 60), w.m_lblReleaseNotes->geometry());
    EXPECT_EQ(QStringLiteral("A new version of Quillon is available!"), w.m_lblHeadline->text());
    EXPECT_EQ(QStringLiteral("Release Notes:"), w.m_lblReleaseNotes->text());
    EXPECT_TRUE(w.m_lblMessage->text().isEmpty());
    EXPECT_TRUE(w.m_lblVersion->text().isEmpty());
    EXPECT_EQ(QColor(153, 153, 153), w.m_lblMessage->palette().color(QPalette::Active, QPalette::WindowText));
    EXPECT_EQ(QColor(128, 128, 128), w.m_lblVersion->palette().color(QPalette::Disabled, QPalette::WindowText));
    EXPECT_EQ(QColor(255, 255, 255), w.m_lblHeadline->palette().color(QPalette::Active, QPalette::WindowText));

    // The headline is painted into the face's title band, from (38, 38).
    const QImage face = w.m_background.toImage();
    int light = 0;
    for (int y = 38; y < 56; ++y)
        for (int x = 38; x < 160; ++x)
            light += qRed(face.pixel(x, y)) > 0xC0 ? 1 : 0;
    EXPECT_GT(light, 20);

    // The captions survive the stretch to 128 x 20: light text pixels in
    // the middle of each action button.
    for (Button *b : {w.m_btnSkip, w.m_btnRemind, w.m_btnInstall}) {
        b->show();
        const QImage img = Painted(b);
        int text = 0;
        for (int y = 4; y < 16; ++y)
            for (int x = 20; x < 108; ++x)
                text += qGray(img.pixel(x, y)) > 0xD0 ? 1 : 0;
        EXPECT_GT(text, 10);
    }
}

// Every type and every answer: the buttons offered, the result the command
// carries back, and what the real updater does with it.
TEST_F(UpdatePromptTest, TypeTimesAnswerThroughTheUpdater)
{
    enum class End { Installed, Skipped, Nothing, Quit };
    struct Case
    {
        const char *name;
        int type; // 0 and 1 come from the updater; other values are sent directly
        Reply reply;
        int result;
        End end;
    };
    const Case cases[] = {
        {"forced, install", 0, Reply::Install, 0, End::Installed},
        {"forced, cross", 0, Reply::Cross, 3, End::Quit},
        {"forced, Escape", 0, Reply::Escape, 3, End::Quit},
        {"forced, quit", 0, Reply::Quit, 3, End::Quit},
        {"suggested, install", 1, Reply::Install, 0, End::Installed},
        {"suggested, skip", 1, Reply::Skip, 1, End::Skipped},
        {"suggested, remind", 1, Reply::Remind, 2, End::Nothing},
        {"suggested, cross", 1, Reply::Cross, 3, End::Nothing},
        {"suggested, Escape", 1, Reply::Escape, 3, End::Nothing},
        {"suggested, quit", 1, Reply::Quit, 3, End::Nothing},
        {"unknown type, install", 7, Reply::Install, 0, End::Nothing},
        {"unknown type, skip", 7, Reply::Skip, 1, End::Nothing},
        {"unknown type, remind", -2, Reply::Remind, 2, End::Nothing},
        {"unknown type, cross", 7, Reply::Cross, 3, End::Nothing},
        {"unknown type, Escape", 7, Reply::Escape, 3, End::Nothing},
        {"unknown type, quit", 7, Reply::Quit, 3, End::Nothing},
    };
    const QString good = Sha(Package(50000));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool viaUpdater = c.type == 0 || c.type == 1;
        Serve(c.type == 0);
        global()->Set(settings::gkey::SkipUpdate, QString());
        queries->results.clear();
        NewUpdater();

        QStringList actions;
        bool closeShown = false;
        QString message, version;
        OnPrompt shown([&](UpdateWin *w) {
            actions = VisibleActions(w);
            closeShown = w->m_btnClose->isVisible();
            message = w->m_lblMessage->text();
            version = w->m_lblVersion->text();
            EXPECT_EQ(nullptr, w->m_webviewReleaseNotes);
            Respond(w, c.reply);
        });
        int result = -1;
        if (viaUpdater) {
            Check();
            ASSERT_EQ(1u, queries->results.size());
            result = queries->results[0];
        } else {
            UpdateBoxCmd box(QStringLiteral("Direct"), QStringLiteral("Your current version is 9"), c.type);
            root->execCommand(&box);
            result = box.result;
        }
        EXPECT_EQ(1, shown.count);
        EXPECT_FALSE(shown.stayedOpen);
        EXPECT_TRUE(closeShown);
        EXPECT_EQ(c.type == 0 ? QStringList{QStringLiteral("install")}
                              : (QStringList{QStringLiteral("skip"), QStringLiteral("remind"), QStringLiteral("install")}),
                  actions);
        EXPECT_EQ(c.result, result);
        if (viaUpdater) {
            EXPECT_EQ(c.type == 0 ? kForcedMessage : kSuggestedMessage, message);
            EXPECT_EQ(QStringLiteral("Your current version is 1.0.25"), version);
        } else {
            EXPECT_EQ(QStringLiteral("Direct"), message);
        }

        EXPECT_EQ(c.end == End::Installed ? 1 : 0, Requests(kPackageRoute)) << "Escape and quit never download";
        EXPECT_EQ(c.end == End::Installed ? QStringList{good} : QStringList(), opened) << "opened once checked";
        EXPECT_EQ(c.end == End::Installed || c.end == End::Quit ? 1 : 0, quits);
        EXPECT_EQ(c.end == End::Skipped ? QStringLiteral("1.0.26") : QString(), global()->Get(settings::gkey::SkipUpdate));
        EXPECT_EQ(0, Requests(kNotesRoute)) << "no view, no page";
        EXPECT_EQ(nullptr, node->m_updateWindow);
        EXPECT_FALSE(node->m_busy);
    }
    EXPECT_TRUE(boxes().empty());
}

// With some window on screen the windows are left alone; with none, the
// waiting window shows while the prompt goes, then every window is hidden.
TEST_F(UpdatePromptTest, WindowsAfterThePrompt)
{
    struct Case
    {
        const char *name;
        int visible;
        std::vector<WindowQueries::Show> shows;
    };
    const Case cases[] = {
        {"the main window", MAIN_WINDOW, {}},
        {"the login window", LOGIN_WINDOW, {}},
        {"the waiting window", WAITING_WINDOW, {}},
        {"the control bar", CONTROL_BAR_WINDOW, {}},
        {"nothing", 0, {{WAITING_WINDOW, true}, {0, false}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Serve(false);
        NewUpdater();
        queries->visible = c.visible;
        queries->asked = 0;
        queries->shows.clear();
        OnPrompt shown([&](UpdateWin *w) {
            EXPECT_EQ(0, queries->asked) << "asked only once the prompt ended";
            Respond(w, Reply::Remind);
        });
        Check();
        EXPECT_EQ(1, shown.count);
        EXPECT_EQ(1, queries->asked);
        EXPECT_EQ(c.shows, queries->shows);
        EXPECT_EQ(0, quits);
    }
}

// A second prompt asked from the open prompt's loop returns at once with
// its preset result; the first one goes on, and the controller is idle
// afterwards, ready for the next.
TEST_F(UpdatePromptTest, ASecondPromptWhileOneIsOpenKeepsItsPreset)
{
    TestLogCapture log;
    std::optional<int> second;
    bool firstStillOpen = false;
    OnPrompt shown([&](UpdateWin *w) {
        QTimer::singleShot(0, [&] {
            UpdateBoxCmd again(QStringLiteral("other"), QStringLiteral("v"), 0);
            again.result = 2;
            root->execCommand(&again);
            second = again.result;
            firstStillOpen = w->isVisible();
        });
        ASSERT_TRUE(WaitFor([&] { return second.has_value(); }, 5000));
        EXPECT_EQ(QStringLiteral("first"), w->m_lblMessage->text());
        Respond(w, Reply::Install);
    });
    UpdateBoxCmd first(QStringLiteral("first"), QStringLiteral("v"), 1);
    root->execCommand(&first);
    EXPECT_EQ(1, shown.count);
    EXPECT_EQ(0, first.result);
    EXPECT_EQ(std::optional<int>(2), second);
    EXPECT_TRUE(firstStillOpen);
    EXPECT_EQ(nullptr, node->m_updateWindow);
    EXPECT_FALSE(node->m_busy);

    // Two prompts asked, each framed by the enter and leave lines.
    const QStringList lines = log.matching(QStringLiteral("^execCommand\\(UpdateBoxCmd\\) to \"UpdateBoxCommander\""));
    ASSERT_EQ(4, lines.size());
    EXPECT_TRUE(lines[0].contains(QStringLiteral(" enter ")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral(" enter ")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral(" leave ")));
    EXPECT_TRUE(lines[3].contains(QStringLiteral(" leave ")));

    // A quit without a prompt changes nothing; the next prompt is a fresh one.
    QuitCmd quit;
    root->execCommand(&quit);
    EXPECT_EQ(2, log.matching(QStringLiteral("^execCommand\\(QuitCmd\\) to \"UpdateBoxCommander\"")).size());
    QString message;
    OnPrompt next([&](UpdateWin *w) {
        message = w->m_lblMessage->text();
        Respond(w, Reply::Skip);
    });
    UpdateBoxCmd third(QStringLiteral("third"), QStringLiteral("v"), 1);
    root->execCommand(&third);
    EXPECT_EQ(1, next.count);
    EXPECT_EQ(QStringLiteral("third"), message);
    EXPECT_EQ(1, third.result);
}

// The application's loops told to end while the prompt is open (the
// program going away without closing its windows first) leave it without an
// answer: that is "closed", never the dialog's 0, "install". In a child
// process: the application runs no loop once told to end.
TEST_F(UpdatePromptTest, APromptCutShortByTheProgramsEndAnswersClosed)
{
    EXPECT_EXIT(
        {
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&poll] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (qobject_cast<UpdateWin *>(w) && w->isVisible()) {
                        poll.stop();
                        QCoreApplication::exit(0);
                    }
            });
            poll.start(5);
            UpdateBoxCmd box(QStringLiteral("m"), QStringLiteral("v"), 1);
            root->execCommand(&box);
            const bool idle = !node->m_busy && node->m_updateWindow == nullptr && !poll.isActive();
            std::_Exit(idle ? box.result : 100);
        },
        ::testing::ExitedWithCode(UpdateWin::ResultClosed), "");
}

// With the root's web view controller the prompt shows the content host's
// release notes page, asked over https at its path.
TEST_F(UpdatePromptTest, ReleaseNotesFromTheContentHost)
{
    root->setWebViewController(new WebViewController(WebViewController::Mode0));
    struct Case
    {
        const char *name;
        bool forced;
        const char *shot;
    };
    const Case cases[] = {
        {"forced", true, "update_prompt_forced"},
        {"suggested", false, "update_prompt_suggested"},
    };
    const QString notesUrl = s_service->base() + QLatin1String(kNotesRoute);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Serve(c.forced);
        NewUpdater();
        QString url, title;
        QRect place;
        bool viewShown = false;
        OnPrompt shown([&](UpdateWin *w) {
            WebViewClientBase *view = w->m_webviewReleaseNotes;
            ASSERT_NE(nullptr, view);
            EXPECT_EQ(w, view->parentWidget());
            place = view->geometry();
            viewShown = view->isVisible();
            // The page's title once the engine has it (bounded).
            WaitFor([&] {
                // Shared: an answer may come after this wait gave up.
                auto value = std::make_shared<std::optional<QVariant>>();
                view->WebEvaluateJavaScript(QStringLiteral("document.title"), [value](const QVariant &v) { *value = v; });
                WaitFor([&] { return value->has_value(); }, 2000);
                title = value->value_or(QVariant()).toString();
                return !title.isEmpty();
            }, 20000);
            url = view->WebUrl();
            // The page's text once the engine has painted it (bounded).
            const QRect notesBox(40, 170, 470, 240);
            const auto darkInNotes = [&](const QImage &shot) {
                int dark = 0;
                for (int y = notesBox.top(); y <= notesBox.bottom(); ++y)
                    for (int x = notesBox.left(); x <= notesBox.right(); ++x)
                        dark += qGray(shot.pixel(x, y)) < 0x60 ? 1 : 0;
                return dark;
            };
            WaitFor([&] { return darkInNotes(w->grab().toImage()) > 200; }, 15000);
            const QImage shot = Shot(w, QString::fromLatin1(c.shot));
            EXPECT_GT(darkInNotes(shot), 200) << "the release notes box shows no text";
            // The offered version is named, and the running one.
            EXPECT_TRUE(w->m_lblMessage->text().contains(QStringLiteral("1.0.26"))) << w->m_lblMessage->text().toStdString();
            EXPECT_TRUE(w->m_lblVersion->text().contains(QStringLiteral("1.0.25")));
            Respond(w, c.forced ? Reply::Install : Reply::Remind);
        });
        Check();
        EXPECT_EQ(1, shown.count);
        EXPECT_EQ(QRect(40, 170, 470, 240), place);
        EXPECT_TRUE(viewShown);
        EXPECT_EQ(notesUrl, url);
        EXPECT_EQ(QStringLiteral("Notes 1.0.26"), title);
        int https = 0;
        for (const webfake::Request &r : s_service->requests())
            if (r.target == QLatin1String(kNotesRoute))
                https += r.listener == QLatin1String("https") ? 1 : 100;
        EXPECT_EQ(1, https) << "one request, over https";
        EXPECT_EQ(c.forced ? QStringList{Sha(Package(50000))} : QStringList(), opened);
    }
}

// A content host that is not https gives the view no page at all.
TEST_F(UpdatePromptTest, NoReleaseNotesFromAPlainHost)
{
    global()->Set(settings::gkey::ContentServer, s_service->base(QStringLiteral("http")));
    EXPECT_EQ(QString(), UpdateWin::ReleaseNotesUrl());
    global()->Set(settings::gkey::ContentServer, s_service->base());
    EXPECT_EQ(s_service->base() + QLatin1String(kNotesRoute), UpdateWin::ReleaseNotesUrl());
}

// The real program under Xvfb: signing in against a service whose manifest
// offers a newer version shows the prompt; the end of the program while it
// is open is no answer, so nothing is downloaded.
class UpdatePromptProgramTest : public ProgramOnXvfbTest
{
protected:
    UpdatePromptProgramTest() : ProgramOnXvfbTest("dialogs") {}
};

TEST_F(UpdatePromptProgramTest, SigningInShowsTheOfferedUpdate)
{
    const QByteArray package = Package(50000);
    const QByteArray manifest =
        QStringLiteral("<update><suggest_update><Version>999.0.0</Version><Messagetext>Quillon 999 is here</Messagetext>"
                       "<URL>%1</URL><SHA256>%2</SHA256></suggest_update></update>")
            .arg(service->base() + QLatin1String(kPackageRoute), Sha(package))
            .toUtf8();
    webfake::Routes routes = SignInRoutes();
    routes += {{kManifestRoute, {Answer::Ok(manifest)}},
               {kPackageRoute, {Answer::Ok(package)}},
               {kNotesRoute, {Answer::Ok("<html><body>Notes</body></html>")
                                  .header(QStringLiteral("Content-Type"), QStringLiteral("text/html"))}}};
    ASSERT_TRUE(service->load(routes));
    QProcessEnvironment extra = OnServer();
    // On Xvfb (no compositor, llvmpipe) a translucent window holding a web
    // view composes its widgets through OpenGL and shows them black; the
    // software scene graph paints them as a desktop does.
    extra.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    QProcess p;
    KillOnExit guard{p};
    StartProgramAndWaitForLoop(world, p, {}, extra);
    if (HasFatalFailure())
        return;

    SignIn(QStringLiteral("ann@example.com"), QStringLiteral("pw"));
    if (HasFatalFailure())
        return;

    // The first check runs on the update timer's first tick after the login.
    ASSERT_TRUE(WaitFor(
        [&] { return xvfb.xdotool({"search", "--onlyvisible", "--name", "^Tolvane Quillon - Update Available$"}); },
        30000))
        << world.logText().toStdString();
    EXPECT_EQ(1, Requests(kManifestRoute));
    EXPECT_TRUE(WaitFor([&] { return Requests(kNotesRoute) > 0; }, 20000)) << "the release notes page";
    QTest::qWait(2000);
    ScreenShot(QStringLiteral("program_update_prompt"));

    // Ended while the prompt is open: no answer, so no download.
    TerminateProgramAndExpectCleanExit(world, p);
    const QByteArray log = world.logText();
    EXPECT_TRUE(log.contains("execCommand(UpdateBoxCmd) to \"UpdateBoxCommander\" enter")) << log.toStdString();
    EXPECT_TRUE(log.contains("Updater::replyFinished: Remind later"));
    EXPECT_FALSE(log.contains("Download suggest update"));
    EXPECT_EQ(0, Requests(kPackageRoute));
}

} // namespace
