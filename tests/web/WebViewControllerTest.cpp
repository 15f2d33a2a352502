#include "web/WebViewController.h"

#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"
#include "support/WebServiceFake.h"
#include "web/WebViewClientChild.h"

#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <optional>

namespace {

using webfake::Answer;

const char kPage[] = R"(<html><head><title>start</title></head><body>
<a id="same" href="/other">same site</a>
<a id="blank" href="/fresh" target="_blank">new window</a>
<a id="away" href="http://127.0.0.1:9/elsewhere">another site</a>
<p id="text">hello</p>
</body></html>)";

class WebViewControllerTest : public webfake::ServiceTest
{
protected:
    void SetUp() override
    {
        webfake::ServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        const Answer html = Answer::Ok(kPage).header(QStringLiteral("Content-Type"), QStringLiteral("text/html"));
        ASSERT_TRUE(s_service->load({{QStringLiteral("/page"), {html}},
                                     {QStringLiteral("/other"), {Answer::Ok("other")}},
                                     {QStringLiteral("/fresh"), {Answer::Ok("fresh")}}}));
    }

    QString url(const char *path) const { return s_service->base(QStringLiteral("http")) + QLatin1String(path); }

    // The script's value, once the engine hands it back (bounded wait).
    static std::optional<QVariant> Evaluate(WebViewClientBase *view, const QString &script)
    {
        std::optional<QVariant> result;
        view->WebEvaluateJavaScript(script, [&result](const QVariant &v) { result = v; });
        WaitFor([&] { return result.has_value(); }, 15000);
        return result;
    }

    // Loads url and answers the first WebLoadFinished value.
    static std::optional<bool> Load(WebViewClientBase *view, const QString &address)
    {
        QSignalSpy finished(view, &WebViewClientBase::WebLoadFinished);
        view->WebSetUrl(address);
        if (!WaitFor([&] { return finished.count() > 0; }, 20000))
            return std::nullopt;
        return finished.first().first().toBool();
    }

    QWidget m_window;
    WebViewController m_controller{WebViewController::Mode0};
};

TEST_F(WebViewControllerTest, OtherModesMakeNoView)
{
    for (int mode : {1, 2, -1}) {
        SCOPED_TRACE(mode);
        WebViewController controller{WebViewController::WebViewMode(mode)};
        QWidget window;
        EXPECT_EQ(controller.CreateWebViewClientWindow(&window, Qt::SubWindow), nullptr);
        EXPECT_TRUE(window.findChildren<WebViewClientBase *>().isEmpty());
    }
}

TEST_F(WebViewControllerTest, BaseViewDoesNothing)
{
    WebViewClientBase base(nullptr, &m_window, Qt::SubWindow);
    base.WebSetUrl(url("/page"));
    EXPECT_EQ(base.WebUrl(), QString());
    EXPECT_EQ(base.GetWebView(), nullptr);
    std::optional<QVariant> value;
    base.WebEvaluateJavaScript(QStringLiteral("1"), [&](const QVariant &v) { value = v; });
    ASSERT_TRUE(value.has_value());
    EXPECT_FALSE(value->isValid());
    QSignalSpy finished(&base, &WebViewClientBase::WebLoadFinished);
    QSignalSpy clicked(&base, &WebViewClientBase::WebLinkClicked);
    base.OnWebLoadFinishedCommand(true, QStringLiteral("ignored"));
    base.OnWebClickedCommand(QUrl(QStringLiteral("http://x/")));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished.first().first().toBool());
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.first().first().toUrl(), QUrl(QStringLiteral("http://x/")));
}

TEST_F(WebViewControllerTest, LinksAreHandedOverAndNeverFollowed)
{
    WebViewClientBase *view = m_controller.CreateWebViewClientWindow(&m_window, Qt::SubWindow);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->parent(), &m_window);
    view->resize(640, 480);
    ASSERT_EQ(Load(view, url("/page")), std::optional<bool>(true));
    EXPECT_EQ(view->WebUrl(), url("/page"));

    struct Case
    {
        const char *name;
        const char *script;
        QString expected;
    };
    const Case cases[] = {
        {"same-site link", "document.getElementById('same').click()", url("/other")},
        {"new-window link", "document.getElementById('blank').click()", url("/fresh")},
        {"link to another site", "document.getElementById('away').click()", QStringLiteral("http://127.0.0.1:9/elsewhere")},
        {"script opening a window", "window.open('/fresh?from=script'); 0", url("/fresh?from=script")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy clicked(view, &WebViewClientBase::WebLinkClicked);
        QSignalSpy finished(view, &WebViewClientBase::WebLoadFinished);
        ASSERT_TRUE(Evaluate(view, QString::fromLatin1(c.script)).has_value());
        ASSERT_TRUE(WaitFor([&] { return clicked.count() > 0; }, 15000));
        EXPECT_EQ(clicked.first().first().toUrl(), QUrl(c.expected));
        // Settle, then check the page stayed as it was.
        WaitFor([] { return false; }, 300);
        EXPECT_EQ(clicked.count(), 1);
        EXPECT_EQ(finished.count(), 0) << "a refused link reported a page load";
        EXPECT_EQ(view->WebUrl(), url("/page"));
        EXPECT_EQ(Evaluate(view, QStringLiteral("document.title")).value_or(QVariant()).toString(), QStringLiteral("start"));
    }
    for (const webfake::Request &r : s_service->requests())
        EXPECT_FALSE(r.target.startsWith(QLatin1String("/other")) || r.target.startsWith(QLatin1String("/fresh")))
            << "followed " << r.target.toStdString();
}

TEST_F(WebViewControllerTest, ScriptsHtmlAndFailedLoads)
{
    WebViewClientBase *view = m_controller.CreateWebViewClientWindow(&m_window, Qt::SubWindow);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(Load(view, url("/page")), std::optional<bool>(true));
    EXPECT_EQ(Evaluate(view, QStringLiteral("6 * 7")).value_or(QVariant()).toInt(), 42);
    EXPECT_EQ(Evaluate(view, QStringLiteral("document.getElementById('text').textContent")).value_or(QVariant()).toString(),
              QStringLiteral("hello"));

    QSignalSpy finished(view, &WebViewClientBase::WebLoadFinished);
    view->WebSetHtml(QStringLiteral("<html><body><p id='x'>set by html</p></body></html>"));
    ASSERT_TRUE(WaitFor([&] { return finished.count() > 0; }, 15000));
    EXPECT_TRUE(finished.first().first().toBool());
    EXPECT_EQ(view->WebUrl(), QString());
    EXPECT_EQ(Evaluate(view, QStringLiteral("document.getElementById('x').textContent")).value_or(QVariant()).toString(),
              QStringLiteral("set by html"));

    // A port nobody listens on.
    EXPECT_EQ(Load(view, QStringLiteral("http://127.0.0.1:9/nothing")), std::optional<bool>(false));
}

TEST_F(WebViewControllerTest, InnerViewFollowsSizeAndViewsStayApart)
{
    WebViewClientBase *first = m_controller.CreateWebViewClientWindow(&m_window, Qt::SubWindow);
    WebViewClientBase *second = m_controller.CreateWebViewClientWindow(&m_window, Qt::SubWindow);
    ASSERT_TRUE(first && second);
    ASSERT_NE(first->GetWebView(), second->GetWebView());

    m_window.show(); // a hidden widget gets its resize event only when shown
    first->resize(431, 367);
    EXPECT_EQ(first->GetWebView()->size(), QSize(431, 367));
    EXPECT_EQ(first->GetWebView()->pos(), QPoint(0, 0));

    QSignalSpy firstDone(first, &WebViewClientBase::WebLoadFinished);
    QSignalSpy secondDone(second, &WebViewClientBase::WebLoadFinished);
    first->WebSetHtml(QStringLiteral("<title>one</title>"));
    second->WebSetHtml(QStringLiteral("<title>two</title>"));
    ASSERT_TRUE(WaitFor([&] { return firstDone.count() > 0 && secondDone.count() > 0; }, 20000));
    EXPECT_EQ(firstDone.count(), 1);
    EXPECT_EQ(secondDone.count(), 1);
    EXPECT_EQ(Evaluate(first, QStringLiteral("document.title")).value_or(QVariant()).toString(), QStringLiteral("one"));
    EXPECT_EQ(Evaluate(second, QStringLiteral("document.title")).value_or(QVariant()).toString(), QStringLiteral("two"));

    for (WebViewClientBase *view : {first, second}) {
        QWebEngineSettings *s = view->GetWebView()->page()->settings();
        EXPECT_TRUE(s->testAttribute(QWebEngineSettings::JavascriptEnabled));
        EXPECT_TRUE(s->testAttribute(QWebEngineSettings::PluginsEnabled));
        EXPECT_TRUE(s->testAttribute(QWebEngineSettings::JavascriptCanOpenWindows));
    }
}

TEST_F(WebViewControllerTest, PrivateAuthorityIsHonouredAndPageConsoleIsLoggedPlainly)
{
    WebViewClientBase *view = m_controller.CreateWebViewClientWindow(&m_window, Qt::SubWindow);
    ASSERT_NE(view, nullptr);
    const QByteArray authority = qgetenv("QUILLON_EXTRA_CA_FILE");
    ASSERT_FALSE(authority.isEmpty());
    const QString byName = QStringLiteral("https://localhost:%1/page").arg(s_service->httpsPort());
    struct Case
    {
        const char *name;
        QString address;
        bool withAuthority;
        bool loads;
    };
    // In this order: the engine remembers a certificate it was told to take.
    const Case cases[] = {
        {"the run's authority, not named", byName, false, false},
        {"the run's authority", s_service->base(QStringLiteral("https")) + QLatin1String("/page"), true, true},
        {"the run's authority, by host name", byName, true, true},
        {"a self-signed certificate", s_service->base(QStringLiteral("untrusted")) + QLatin1String("/page"), true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.withAuthority)
            qputenv("QUILLON_EXTRA_CA_FILE", authority);
        else
            qunsetenv("QUILLON_EXTRA_CA_FILE");
        EXPECT_EQ(Load(view, c.address), std::optional<bool>(c.loads));
    }
    qputenv("QUILLON_EXTRA_CA_FILE", authority);

    // A page's script error is a plain log line without its text, never an
    // assertion.
    TestLogCapture log;
    ASSERT_TRUE(Evaluate(view, QStringLiteral("console.error('token=abc123'); console.log('hello'); 0")).has_value());
    ASSERT_TRUE(WaitFor([&] { return log.matching(QStringLiteral("^Web page console")).size() >= 2; }, 15000));
    QStringList levels;
    const QStringList lines = log.messages(&levels);
    EXPECT_FALSE(levels.contains(QStringLiteral("ASSERT")));
    EXPECT_TRUE(log.matching(QStringLiteral("abc123")).isEmpty());
    EXPECT_EQ(log.matching(QStringLiteral("^Web page console")),
              (QStringList{QStringLiteral("Web page console: a level 2 message from line 1"),
                           QStringLiteral("Web page console: a level 0 message from line 1")}));
}

} // namespace
