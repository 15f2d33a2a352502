// The main window's web view as the controller drives it: the page bridge
// over a real web engine (offscreen) with pages from the loopback fake web
// service, the two roads of a link to the opener (a recording desktop
// handler), and what a login brings along: the attach command, the event
// option and the delayed go-live option.
//
// The engine's start is the costly part: the two engine tests each run a
// whole table under one start.

#include "ui/main/MainDialogCommander.h"

#include "Control/CommandIds.h"
#include "Control/commands/WindowCommands.h"
#include "support/CommandRecorder.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"
#include "support/UrlCatcher.h"
#include "support/WebServiceFake.h"
#include "support/WindowTestSupport.h"
#include "toolkit/Button.h"
#include "toolkit/StyledComboBox.h"
#include "ui/main/MainWindow.h"
#include "ui/main/QtExtObject.h"
#include "web/WebViewClientBase.h"
#include "web/WebViewController.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <gtest/gtest.h>

#include <optional>

namespace {

using webfake::Answer;

// A service page: its script waits for the bridge before it calls it, as
// the channel comes up only after the page's first lines ran.
const char kBridgePage[] = R"(<html><head><title>bridge</title><script>
function withBridge(f) {
  if (window.QtExtObject) f(window.QtExtObject);
  else setTimeout(function () { withBridge(f); }, 20);
}
</script></head><body><p id="text">service</p>
<a id="plain" href="/plain-target">plain</a>
<a id="blank" href="/blank-target" target="_blank">blank</a>
</body></html>)";

class WebViewBridgeTest : public WindowFixture
{
protected:
    WebViewBridgeTest() : WindowFixture("main") {}

    static void SetUpTestSuite() { s_service = webfake::SharedService(); }

    void SetUp() override
    {
        WindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        recorder = std::make_shared<CommandRecorder>();
        recorder->Watch<AttachToWebviewCmd>([](const AttachToWebviewCmd &c) {
            return CommandRecorder::Fields{static_cast<long long>(reinterpret_cast<intptr_t>(c.m_bridge))};
        });
        auto node = std::make_shared<MainDialogCommander>(root, "MainDialogCommander");
        dialog = node.get();
        root->addCommandTarget(node);
        root->addCommandTarget(recorder);
    }

    // The controller with the program's web views (the engine starts).
    void InitializeWithWebViews()
    {
        // The engine needs no GPU here, and cannot sandbox itself as root.
        if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        root->setWebViewController(new WebViewController(WebViewController::Mode0));
        dialog->initialize();
        ASSERT_NE(main()->m_webviewMain, nullptr);
        ASSERT_NE(main()->m_extObject, nullptr);
        main()->m_webviewMain->resize(640, 480);
    }

    void ServePages()
    {
        ASSERT_NE(s_service, nullptr) << "the fake web service did not start";
        const Answer html =
            Answer::Ok(kBridgePage).header(QStringLiteral("Content-Type"), QStringLiteral("text/html"));
        // A service page that frames a page of another origin; the framed
        // page tells its parent whether it sees a channel.
        const QString framed = QStringLiteral("https://localhost:%1/framed").arg(s_service->httpsPort());
        const Answer outer = Answer::Ok("<html><body><script>window.framedSaw = '';"
                                        " window.addEventListener('message', function (e) { window.framedSaw = String(e.data); });"
                                        "</script><iframe src='" + framed.toUtf8() + "'></iframe></body></html>")
                                 .header(QStringLiteral("Content-Type"), QStringLiteral("text/html"));
        const Answer inner = Answer::Ok("<html><body><script>setTimeout(function () { parent.postMessage("
                                        "(typeof qt !== 'undefined' && !!qt.webChannelTransport) || !!window.QtExtObject"
                                        " ? 'bridge' : 'nothing', '*'); }, 300);</script></body></html>")
                                 .header(QStringLiteral("Content-Type"), QStringLiteral("text/html"));
        ASSERT_TRUE(s_service->load({{QStringLiteral("/bridge"), {html}},
                                     {QStringLiteral("/other"), {html}},
                                     {QStringLiteral("/framing"), {outer}},
                                     {QStringLiteral("/framed"), {inner}}}));
    }

    // The three service origins of the settings.
    void Configure(const QString &api, const QString &oauth, const QString &site)
    {
        auto g = global();
        g->Set(settings::gkey::ApiServer, api);
        g->Set(settings::gkey::OAuthServer, oauth);
        g->Set(settings::gkey::WebSite, site);
    }

    WebViewClientBase *view() const { return main()->m_webviewMain; }
    QtExtObject *bridge() const { return main()->m_extObject; }

    // Loads address (or html, when address is empty) and waits until it is
    // shown; true when it loaded.
    bool Show(const QString &address, const QString &html = QString())
    {
        QSignalSpy finished(view(), &WebViewClientBase::WebLoadFinished);
        if (address.isEmpty())
            view()->WebSetHtml(html);
        else
            view()->WebSetUrl(address);
        if (!WaitFor([&] { return finished.count() > 0; }, 20000))
            return false;
        return finished.first().first().toBool();
    }

    std::optional<QVariant> Evaluate(const QString &script)
    {
        std::optional<QVariant> result;
        view()->WebEvaluateJavaScript(script, [&result](const QVariant &v) { result = v; });
        WaitFor([&] { return result.has_value(); }, 15000);
        return result;
    }

    // Whether the page's script sees a bridge (or a channel transport).
    bool PageSeesBridge()
    {
        return Evaluate(QStringLiteral("typeof window.QtExtObject !== 'undefined' || "
                                       "(typeof qt !== 'undefined' && !!qt.webChannelTransport)"))
            .value_or(QVariant(true))
            .toBool();
    }

    // Waits until the page's script has the bridge.
    bool WaitForBridge()
    {
        return WaitFor([&] { return Evaluate(QStringLiteral("!!window.QtExtObject")).value_or(QVariant()).toBool(); },
                       15000);
    }

    QString Https(const char *path) const { return s_service->base(QStringLiteral("https")) + QLatin1String(path); }

    MainWindow *main() const { return dialog->mainWindow(); }

    static inline webfake::Service *s_service = nullptr;
    std::shared_ptr<CommandRecorder> recorder;
    MainDialogCommander *dialog = nullptr; // owned by the root
};


TEST_F(WebViewBridgeTest, BridgeReachesOnlyServicePages)
{
    InitializeWithWebViews();
    ServePages();
    if (HasFatalFailure())
        return;
    const int port = s_service->httpsPort();
    const QString here = QStringLiteral("https://127.0.0.1:%1").arg(port);
    const QString hereByName = QStringLiteral("https://localhost:%1").arg(port);
    const QString plain = s_service->base(QStringLiteral("http"));
    const QString nowhere = QStringLiteral("https://service.invalid");

    // The attach command of a login carries the bridge.
    Exec(LoadWebViewCmd());
    EXPECT_EQ(recorder->fieldsOf<AttachToWebviewCmd>(),
              (std::vector<CommandRecorder::Fields>{{static_cast<long long>(reinterpret_cast<intptr_t>(bridge()))}}));

    struct Case
    {
        const char *name;
        QString api, oauth, site; // the configured origins
        QString page;             // loaded; empty: a status page set as text
        bool reaches;
    };
    const Case cases[] = {
        {"API server, a bare host", s_service->hostPort(), nowhere, nowhere, here + "/bridge", true},
        {"OAuth server", nowhere, hereByName, nowhere, hereByName + "/bridge", true},
        {"web site", nowhere, nowhere, here + "/", here + "/bridge?x=1", true},
        {"same host on another port", QStringLiteral("https://127.0.0.1:%1").arg(s_service->untrustedPort()), nowhere,
         nowhere, here + "/bridge", false},
        {"plain http, configured as such", plain, plain, plain, plain + "/bridge", false},
        {"https origin not configured", here, here, here, hereByName + "/bridge", false},
        {"status page", here, here, here, QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Configure(c.api, c.oauth, c.site);
        ASSERT_TRUE(Show(c.page, QString::fromLatin1(kBridgePage)));
        UrlCatcher browser;
        QSignalSpy logins(bridge(), &QtExtObject::TwitterLogin);
        QSignalSpy chats(bridge(), &QtExtObject::SendChatMessage);
        EXPECT_EQ(bridge()->bridgeOpen(), c.reaches);
        if (c.reaches) {
            ASSERT_TRUE(WaitForBridge());
            ASSERT_TRUE(Evaluate(QStringLiteral("withBridge(function (o) {"
                                                " o.Flash_LoginResult('signed in');"
                                                " o.Flash_SendChatMessage('ann', 'hello <b>there</b>');"
                                                " o.Flash_LinkClicked('https://example.org/one');"
                                                " o.FlashLinkClicked('https://example.org/two'); }); 0"))
                            .has_value());
            ASSERT_TRUE(WaitFor([&] { return browser.opened.size() >= 2; }, 15000));
        } else {
            // A wrong bridge would come up by now; the page shows no trace.
            WaitFor([] { return false; }, 500);
            EXPECT_FALSE(PageSeesBridge());
            // A call the page made earlier, arriving only now.
            bridge()->Flash_LoginResult(QStringLiteral("signed in"));
            bridge()->Flash_SendChatMessage(QStringLiteral("ann"), QStringLiteral("hello <b>there</b>"));
            bridge()->Flash_LinkClicked(QStringLiteral("https://example.org/one"));
            bridge()->FlashLinkClicked(QStringLiteral("https://example.org/two"));
            WaitFor([] { return false; }, 100);
        }
        const std::vector<QUrl> expectedOpened =
            c.reaches ? std::vector<QUrl>{QUrl(QStringLiteral("https://example.org/one")),
                                          QUrl(QStringLiteral("https://example.org/two"))}
                      : std::vector<QUrl>{};
        EXPECT_EQ(browser.opened, expectedOpened);
        ASSERT_EQ(logins.count(), c.reaches ? 1 : 0);
        ASSERT_EQ(chats.count(), c.reaches ? 1 : 0);
        if (c.reaches) {
            EXPECT_EQ(logins.first().first().toString(), QStringLiteral("signed in"));
            EXPECT_EQ(chats.first().at(0).toString(), QStringLiteral("ann"));
            EXPECT_EQ(chats.first().at(1).toString(), QStringLiteral("hello <b>there</b>")) << "text is data only";
        }
    }

    {
        SCOPED_TRACE("a foreign page framed by a service page");
        Configure(here, nowhere, nowhere);
        ASSERT_TRUE(Show(here + "/framing"));
        EXPECT_TRUE(bridge()->bridgeOpen());
        ASSERT_TRUE(WaitFor([&] { return !Evaluate(QStringLiteral("window.framedSaw")).value_or(QVariant()).toString().isEmpty(); },
                            10000));
        EXPECT_EQ(Evaluate(QStringLiteral("window.framedSaw")).value_or(QVariant()).toString(), QStringLiteral("nothing"));
    }

    // A service page keeps the bridge over a reload and loses it with a
    // move to a foreign origin; a call still on the way then is refused.
    Configure(here, nowhere, nowhere);
    ASSERT_TRUE(Show(here + "/bridge"));
    ASSERT_TRUE(WaitForBridge());
    {
        SCOPED_TRACE("reload");
        QSignalSpy finished(view(), &WebViewClientBase::WebLoadFinished);
        bridge()->page()->triggerAction(QWebEnginePage::Reload);
        ASSERT_TRUE(WaitFor([&] { return finished.count() > 0; }, 20000));
        EXPECT_TRUE(bridge()->bridgeOpen());
        EXPECT_TRUE(WaitForBridge()) << "the reloaded page lost the bridge";
        UrlCatcher browser;
        ASSERT_TRUE(Evaluate(QStringLiteral("withBridge(function (o) { o.Flash_LinkClicked('https://example.org/again'); }); 0"))
                        .has_value());
        ASSERT_TRUE(WaitFor([&] { return !browser.opened.empty(); }, 15000));
        EXPECT_EQ(browser.opened, std::vector<QUrl>{QUrl(QStringLiteral("https://example.org/again"))});

        // What the channel offers beyond the methods cannot end the object.
        const QPointer<QtExtObject> alive(bridge());
        ASSERT_TRUE(Evaluate(QStringLiteral("withBridge(function (o) { o.deleteLater(); o.Flash_LinkClicked('https://example.org/after'); }); 0"))
                        .has_value());
        ASSERT_TRUE(WaitFor([&] { return browser.opened.size() >= 2; }, 15000));
        EXPECT_FALSE(alive.isNull());
    }
    {
        SCOPED_TRACE("moved to a foreign origin");
        // The page moves by itself (not a link click, which the view hands over).
        QSignalSpy finished(view(), &WebViewClientBase::WebLoadFinished);
        ASSERT_TRUE(Evaluate(QStringLiteral("location.replace('%1'); 0").arg(hereByName + "/other")).has_value());
        ASSERT_TRUE(WaitFor([&] { return finished.count() > 0; }, 20000));
        EXPECT_EQ(view()->WebUrl(), hereByName + "/other");
        EXPECT_FALSE(bridge()->bridgeOpen());
        WaitFor([] { return false; }, 300);
        EXPECT_FALSE(PageSeesBridge());
        UrlCatcher browser;
        QSignalSpy links(bridge(), &QtExtObject::OpenLinkInFlash);
        bridge()->Flash_LinkClicked(QStringLiteral("https://example.org/late"));
        EXPECT_EQ(links.count(), 0);
        EXPECT_TRUE(browser.opened.empty());
    }
}

TEST_F(WebViewBridgeTest, ClickedLinksAndScriptCallsOpenAlike)
{
    InitializeWithWebViews();
    ServePages();
    if (HasFatalFailure())
        return;
    Configure(s_service->base(QStringLiteral("https")), QString(), QString());
    ASSERT_TRUE(Show(Https("/bridge")));
    ASSERT_TRUE(WaitForBridge());
    // Every scheme of the table is caught here, so nothing reaches the real desktop.
    UrlCatcher browser({"http", "https", "file", "data", "javascript", "quillon", "mailto"});

    const QString sentinel = QStringLiteral("https://example.org/sentinel");
    // What one road opened for target: it runs, then a plain web link runs
    // on the same road; what came before that link is target's effect.
    const auto road = [&](const char *how, const QString &target) -> std::optional<std::vector<QUrl>> {
        browser.opened.clear();
        const QString quoted = QStringLiteral("'%1'").arg(QString(target).replace(QLatin1Char('\''), QLatin1String("\\'")));
        QString script;
        if (QLatin1String(how) == QLatin1String("script"))
            script = QStringLiteral("withBridge(function (o) { o.Flash_LinkClicked(%1); o.FlashLinkClicked(%1); "
                                    "o.Flash_LinkClicked('%2'); }); 0")
                         .arg(quoted, sentinel);
        else
            script = QStringLiteral("(function () { function click(href) { var a = document.createElement('a');"
                                    " a.href = href; %1 document.body.appendChild(a); a.click(); a.remove(); }"
                                    " click(%2); setTimeout(function () { click('%3'); }, 50); })(); 0")
                         .arg(QLatin1String(how) == QLatin1String("blank") ? "a.target = '_blank';" : "", quoted,
                              sentinel);
        if (!Evaluate(script).has_value())
            return std::nullopt;
        if (!WaitFor([&] { return !browser.opened.empty() && browser.opened.back() == QUrl(sentinel); }, 15000))
            return std::nullopt;
        std::vector<QUrl> out(browser.opened.begin(), browser.opened.end() - 1);
        return out;
    };

    struct Case
    {
        const char *name;
        QString target;
        bool opened;    // a web link: opened in the browser
        bool clickable; // a page can hold it as a link unchanged
    };
    const Case cases[] = {
        {"https", QStringLiteral("https://example.org/path?q=1"), true, true},
        {"http", QStringLiteral("http://example.org/"), true, true},
        {"file", QStringLiteral("file:///etc/passwd"), false, true},
        {"javascript", QStringLiteral("javascript:void(0)"), false, true},
        {"data", QStringLiteral("data:text/html,<b>x</b>"), false, true},
        {"a program's own scheme", QStringLiteral("quillon://start"), false, true},
        {"mail", QStringLiteral("mailto:someone@example.org"), false, true},
        // A page link names it relative to the page (an https link there),
        // so only a script hands the bare word over.
        {"the plug-in word", QStringLiteral("DOWNLOADFLASHINPROGRAM"), false, false},
        {"the plug-in word in lower case", QStringLiteral("downloadflashinprogram"), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        const std::optional<std::vector<QUrl>> byScript = road("script", c.target);
        ASSERT_TRUE(byScript.has_value());
        const std::vector<QUrl> expected =
            c.opened ? std::vector<QUrl>{QUrl(c.target), QUrl(c.target)} : std::vector<QUrl>{};
        EXPECT_EQ(*byScript, expected);
        if (c.clickable) {
            for (const char *how : {"plain", "blank"}) {
                SCOPED_TRACE(how);
                const std::optional<std::vector<QUrl>> byClick = road(how, c.target);
                ASSERT_TRUE(byClick.has_value());
                EXPECT_EQ(*byClick, c.opened ? std::vector<QUrl>{QUrl(c.target)} : std::vector<QUrl>{});
            }
        }
        const bool pluginWord = c.target == QLatin1String("DOWNLOADFLASHINPROGRAM");
        EXPECT_EQ(log.matching(QStringLiteral("plug-in download link is not offered")).size(), pluginWord ? 2 : 0);
    }
    // The view stayed on its page throughout.
    EXPECT_EQ(view()->WebUrl(), Https("/bridge"));
    for (const webfake::Request &r : s_service->requests())
        EXPECT_TRUE(r.target.startsWith(QLatin1String("/bridge")) || r.target == QLatin1String("/favicon.ico"))
            << "followed " << r.target.toStdString();
}

TEST_F(WebViewBridgeTest, WithoutAViewTheAttachCommandCarriesNull)
{
    dialog->initialize(); // the test root has no web view controller
    EXPECT_EQ(main()->m_webviewMain, nullptr);
    EXPECT_EQ(main()->m_extObject, nullptr);
    Exec(LoadWebViewCmd());
    EXPECT_EQ(recorder->fieldsOf<AttachToWebviewCmd>(), (std::vector<CommandRecorder::Fields>{{0}}));
}

TEST_F(WebViewBridgeTest, EventArgumentPicksTheFirstMatchingItemThenIsClearedAndSaved)
{
    dialog->initialize();
    QComboBox *combo = main()->m_comboChannel;
    struct Item
    {
        const char *text;
        qulonglong id;
    };
    struct Case
    {
        const char *name;
        std::vector<Item> items;
        int selectedBefore;
        const char *argument;
        int selectedAfter;
        int linesLogged; // items tried
    };
    const Case cases[] = {
        {"an earlier text match beats a later id", {{"Party 123 [party]", 5}, {"Talk [talk]", 123}}, 1, "123", 0, 1},
        {"an id match", {{"Morning [m]", 7}, {"Evening [e]", 123}, {"Night [n]", 9}}, 0, "123", 1, 2},
        {"a text match", {{"Morning [m]", 7}, {"Evening [e]", 8}}, 0, "Even", 1, 2},
        {"text is case-sensitive", {{"Morning [m]", 7}, {"Evening [e]", 8}}, 1, "even", 1, 2},
        {"no match keeps the selection", {{"Morning [m]", 7}, {"Evening [e]", 8}}, 1, "42", 1, 2},
        {"an id only as a whole number", {{"Morning [m]", 1234}, {"Evening [e]", 8}}, 1, "123", 1, 2},
    };
    const QString channelBefore = global()->RtmpHarvolyChannel();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        combo->clear();
        for (const Item &item : c.items)
            combo->addItem(QString::fromLatin1(item.text), QVariant::fromValue<qulonglong>(item.id));
        combo->setCurrentIndex(c.selectedBefore);
        global()->Argument_Event(QString::fromLatin1(c.argument));
        m_settings->Save();
        QSignalSpy activated(combo, &QComboBox::activated);
        TestLogCapture log;

        Exec(LoadWebViewCmd());

        EXPECT_EQ(combo->currentIndex(), c.selectedAfter);
        EXPECT_EQ(activated.count(), 0);
        EXPECT_EQ(global()->RtmpHarvolyChannel(), channelBefore) << "the event choice's handler ran";
        QStringList expectedLines;
        for (int i = 0; i < c.linesLogged; ++i)
            expectedLines << QStringLiteral("!!!!Channel Count=%1 %2").arg(c.items[size_t(i)].id).arg(QString::fromLatin1(c.items[size_t(i)].text));
        EXPECT_EQ(log.matching(QStringLiteral("!!!!Channel Count=")), expectedLines);
        EXPECT_EQ(global()->Argument_Event(), QString());
        settings::HarvolySettings saved(m_dir.path() + QLatin1Char('/'));
        saved.Load();
        EXPECT_EQ(saved.GetGlobal()->Argument_Event(), QString()) << "not saved";
    }
}

TEST_F(WebViewBridgeTest, LiveArgumentGoesLiveAfterTheWaitWhileTheWindowAnswers)
{
    dialog->initialize();
    global()->Argument_Live(QStringLiteral("1"));
    TestLogCapture log;
    const QString goingLive = QStringLiteral("going live as the command line asked");

    QElapsedTimer clock;
    clock.start();
    Exec(LoadWebViewCmd());
    EXPECT_LT(clock.elapsed(), 1000) << "the login's command waited";
    EXPECT_TRUE(log.matching(goingLive).isEmpty());

    // The window answers a click queued meanwhile, before the start.
    QMetaObject::invokeMethod(main()->m_btnTabChat, "click", Qt::QueuedConnection);
    EXPECT_TRUE(WaitFor([&] { return main()->currentPage() == MainWindow::PageLive; }, 1000));
    EXPECT_TRUE(log.matching(goingLive).isEmpty());

    ASSERT_TRUE(WaitFor([&] { return !log.matching(goingLive).isEmpty(); }, 6000));
    EXPECT_GE(clock.elapsed(), 1900);
    EXPECT_EQ(log.matching(goingLive).size(), 1);
    EXPECT_EQ(global()->Argument_Live(), QStringLiteral("1")) << "the option stays for the run";
}

} // namespace
