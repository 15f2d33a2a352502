/*
 * Tests HttpHandler against the test server s_fake that TrackerFakeTest runs. Each test loads
 * routes with canned answers, sends requests through a handler, then checks two things: the code
 * and text that ProcessRequest hands back, and the requests s_fake recorded. The fixture helpers
 * build a handler that trusts the server's CA, run one request into a Result, build URLs on a
 * named listener ("https", "http" or "untrusted"), and count replies still alive. s_fake is
 * shared, so each test or case calls load first, and the request counts checked after it rely on
 * load starting a fresh record.
 */
#include "crashreporter/HttpHandler.h"

#include "TrackerFake.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The exact User-Agent the handler puts on requests it builds; followed redirect hops are checked
// not to carry it.
const char kOurUserAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; en)";

using Routes = QList<QPair<QString, QList<FakeAnswer>>>;

// Fixture over TrackerFakeTest, which provides the shared s_fake used by every helper here.
class HttpHandlerTest : public TrackerFakeTest
{
protected:

    // A handler that trusts the fake's CA.
    static std::unique_ptr<HttpHandler> Handler(int limitMs = HttpHandler::kDefaultLimitMs)
    {
        // The first argument false keeps certificate checks on, while
        // IgnoringSslErrorsAcceptsAnyCertificate passes true to accept any certificate; limitMs is
        // how long a silent request may wait, 15000 ms by default as
        // TheDefaultLimitIsFifteenSeconds shows.
        auto handler = std::make_unique<HttpHandler>(false, limitMs);
        // Without these extra CA certificates the "CA not given" case below ends in
        // SslHandshakeFailedError.
        handler->setExtraCaCertificates(s_fake->ca());
        return handler;
    }

    struct Result
    {
        // Starts at a value no case expects, so a call that never sets the code cannot pass for
        // success (0).
        int code = 12345;
        QString text;
    };
    static Result Run(HttpHandler &handler, HttpRequest request)
    {
        Result r;
        // Returns only once the request has ended; the abort test's QTimer fires during this call,
        // so the handler runs the event loop while it waits.
        handler.ProcessRequest(request, r.text, r.code);
        return r;
    }
    static QUrl Url(const QString &path, const QString &listener = QStringLiteral("https"))
    {
        // The path is appended as given, query included, to the listener's base of scheme, host
        // and port.
        return QUrl(s_fake->base(listener) + path);
    }
    static int LiveReplies(HttpHandler &handler)
    {
        // Replies released with deleteLater are destroyed only when DeferredDelete events are
        // dispatched; flushing them first makes the count show replies still alive rather than
        // ones already queued for deletion.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Counts only replies that are QObject children of the handler.
        return int(handler.findChildren<QNetworkReply *>().size());
    }

};

TEST_F(HttpHandlerTest, RequestsCarryOurHeadersInOrderAndTheBodyUnchanged)
{
    // One route, so all three requests below get the same 200 answer.
    ASSERT_TRUE(s_fake->load({{QStringLiteral("/form"), {FakeAnswer::Ok("fine")}}}));
    auto handler = Handler();

    HttpRequest get = HttpHandler::CreateRequestGet(Url(QStringLiteral("/form?a=1")));
    // A header set by the caller must reach the server next to the handler's own.
    get.request.setRawHeader("Referer", "/form");
    EXPECT_EQ(Run(*handler, get).code, 0);

    // Percent escapes and the raw bytes 0xff and 0x01 must arrive unchanged, with no encoding
    // added by the handler.
    const QByteArray form = QByteArrayLiteral("os_username=a%20b&x=\xff\x01");
    EXPECT_EQ(Run(*handler, HttpHandler::CreateRequestPost(Url(QStringLiteral("/form")), form)).code, 0);

    HttpRequest typed = HttpHandler::CreateRequestPost(Url(QStringLiteral("/form")), "{}");
    // A Content-Type set by the caller replaces the form type that CreateRequestPost gives by
    // default.
    typed.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    EXPECT_EQ(Run(*handler, typed).code, 0);

    const QList<RecordedRequest> seen = s_fake->requests();
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/form?a=1");
    EXPECT_EQ(seen[0].body, QByteArray());
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].body, form);
    EXPECT_EQ(seen[1].header(QStringLiteral("Content-Type")), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[2].header(QStringLiteral("Content-Type")), "application/json");
    for (const RecordedRequest &r : seen) {
        SCOPED_TRACE(r.method.toStdString());
        EXPECT_EQ(r.listener, "https");
        EXPECT_EQ(r.header(QStringLiteral("Accept")), "*/*");
        EXPECT_EQ(r.header(QStringLiteral("User-Agent")), kOurUserAgent);
        const QStringList names = r.headerNames();
        // Header order matters: Accept must be sent before User-Agent.
        EXPECT_LT(names.indexOf(QStringLiteral("Accept")), names.indexOf(QStringLiteral("User-Agent")));
    }
    EXPECT_EQ(seen[0].header(QStringLiteral("Referer")), "/form");
    // The Referer set on the GET's request object does not leak into the later POSTs.
    EXPECT_TRUE(seen[1].header(QStringLiteral("Referer")).isNull());
}

TEST_F(HttpHandlerTest, RedirectsAreFollowedWithPlainGetsWithinTheRules)
{
    struct Case
    {
        const char *name;
        QString location;     // Location of /start's answer
        int code;             // expected outcome of the call
        int requests;         // expected number of requests the fake saw
        QString finalTarget;  // target of the last request seen
    };
    const QString http = s_fake->base(QStringLiteral("http"));
    const QString https = s_fake->base(QStringLiteral("https"));
    // For "relative", "final?x=1" resolves against /start to /final?x=1. For the loop, /start
    // sends back to itself: the first request plus ten followed hops gives 11 before
    // TooManyRedirectsError. Refused redirects stop after the single POST, so the last target is
    // still /start.
    const Case cases[] = {
        {"absolute", https + QStringLiteral("/final"), 0, 2, QStringLiteral("/final")},
        {"relative", QStringLiteral("final?x=1"), 0, 2, QStringLiteral("/final?x=1")},
        {"loop ends after ten", QStringLiteral("/start"), QNetworkReply::TooManyRedirectsError, 11, QStringLiteral("/start")},
        {"https to http refused", http + QStringLiteral("/final"), QNetworkReply::InsecureRedirectError, 1, QStringLiteral("/start")},
        {"other scheme refused", QStringLiteral("ftp://127.0.0.1/final"), QNetworkReply::InsecureRedirectError, 1, QStringLiteral("/start")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The 302 also sets a cookie, so the checks below can see the followed GET carry it.
        ASSERT_TRUE(s_fake->load({
            {QStringLiteral("/start"), {FakeAnswer::Status(302, "moved")
                                            .with(QStringLiteral("Location"), c.location)
                                            .with(QStringLiteral("Set-Cookie"), QStringLiteral("trail=1; Path=/"))}},
            {QStringLiteral("/final"), {FakeAnswer::Ok("arrived")}},
        }));
        // A fresh handler per case, so no cookie from an earlier case is sent.
        auto handler = Handler();
        HttpRequest post = HttpHandler::CreateRequestPost(Url(QStringLiteral("/start")), "a=1");
        post.request.setRawHeader("Referer", "/start");
        const Result r = Run(*handler, post);
        EXPECT_EQ(r.code, c.code);
        // On failure the text is the error string, so it is never empty.
        if (c.code == 0)
            EXPECT_EQ(r.text, "arrived");
        else
            EXPECT_FALSE(r.text.isEmpty());

        const QList<RecordedRequest> seen = s_fake->requests();
        ASSERT_EQ(seen.size(), c.requests);
        EXPECT_EQ(seen.last().target, c.finalTarget);
        // Starts at 1 because request 0 is the original POST with our headers and body; each later
        // one is a followed hop.
        for (int i = 1; i < seen.size(); ++i) {
            // A fresh GET: none of our headers, the cookie set on the way.
            EXPECT_EQ(seen[i].method, "GET");
            EXPECT_NE(seen[i].header(QStringLiteral("User-Agent")), kOurUserAgent);
            EXPECT_NE(seen[i].header(QStringLiteral("Accept")), "*/*");
            EXPECT_TRUE(seen[i].header(QStringLiteral("Referer")).isNull());
            EXPECT_EQ(seen[i].header(QStringLiteral("Cookie")), "trail=1");
            EXPECT_EQ(seen[i].body, QByteArray());
        }
        // Even refused redirects leave only https requests, since the refused target is never
        // contacted.
        for (const RecordedRequest &r : seen)
            EXPECT_EQ(r.listener, "https");
    }
}

TEST_F(HttpHandlerTest, OutcomesGiveTheirCodesAndTexts)
{
    struct Case
    {
        const char *name;
        QString listener;
        bool trustCa;
        FakeAnswer answer;
        int code;
        QString text; // null: any non-empty text
    };
    const QString https = QStringLiteral("https");
    // "204 empty" expects an empty, not null, text, so it is compared exactly; a 404 or 500 with a
    // body returns that body as text next to the error code. In "body cut at NUL", "abc\0def"
    // gives "abc" because the text ends at the first NUL byte. In the Latin-1 case each body byte
    // becomes one character.
    const Case cases[] = {
        {"200 with body", https, true, FakeAnswer::Ok("hello"), 0, QStringLiteral("hello")},
        {"200 plain http", QStringLiteral("http"), true, FakeAnswer::Ok("hello"), 0, QStringLiteral("hello")},
        {"204 empty", https, true, FakeAnswer::Status(204), 0, QStringLiteral("")},
        {"404 with body", https, true, FakeAnswer::Status(404, "missing page"), QNetworkReply::ContentNotFoundError, QStringLiteral("missing page")},
        {"404 empty gives the error string", https, true, FakeAnswer::Status(404), QNetworkReply::ContentNotFoundError, QString()},
        {"500 with body", https, true, FakeAnswer::Status(500, "boom"), QNetworkReply::InternalServerError, QStringLiteral("boom")},
        {"503 empty", https, true, FakeAnswer::Status(503), QNetworkReply::ServiceUnavailableError, QString()},
        {"401 with a challenge", https, true,
         FakeAnswer::Status(401).with(QStringLiteral("WWW-Authenticate"), QStringLiteral("Basic realm=\"tracker\"")),
         QNetworkReply::AuthenticationRequiredError, QStringLiteral("No Authentication Data Available.")},
        {"untrusted certificate", QStringLiteral("untrusted"), true, FakeAnswer::Ok("secret"),
         QNetworkReply::SslHandshakeFailedError, QStringLiteral("SSL Error")},
        {"CA not given", https, false, FakeAnswer::Ok("secret"), QNetworkReply::SslHandshakeFailedError, QStringLiteral("SSL Error")},
        {"reset", https, true, FakeAnswer::Action(QStringLiteral("reset")), QNetworkReply::RemoteHostClosedError, QString()},
        {"body cut at NUL", https, true, FakeAnswer::Ok(QByteArray("abc\0def", 7)), 0, QStringLiteral("abc")},
        {"Latin-1 body", https, true, FakeAnswer::Ok("caf\xe9"), 0, QString::fromLatin1("caf\xe9")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s_fake->load({{QStringLiteral("/x"), {c.answer}}}));
        // Without trustCa the handler gets neither the extra CA nor a custom limit.
        auto handler = c.trustCa ? Handler() : std::make_unique<HttpHandler>(false);
        const Result r = Run(*handler, HttpHandler::CreateRequestGet(Url(QStringLiteral("/x"), c.listener)));
        if (c.name == std::string("reset")) // the toolkit names a reset in one of two ways
            EXPECT_TRUE(r.code == QNetworkReply::RemoteHostClosedError || r.code == QNetworkReply::ConnectionRefusedError) << r.code;
        else
            EXPECT_EQ(r.code, c.code);
        if (c.text.isNull())
            EXPECT_FALSE(r.text.isEmpty());
        else
            EXPECT_EQ(r.text, c.text);
        // Every outcome, errors included, must leave no reply alive.
        EXPECT_EQ(LiveReplies(*handler), 0);
    }
}

TEST_F(HttpHandlerTest, IgnoringSslErrorsAcceptsAnyCertificate)
{
    ASSERT_TRUE(s_fake->load({{QStringLiteral("/x"), {FakeAnswer::Ok("hello")}}}));
    // No CA is given here, yet the "untrusted" listener's answer is read, because true ignores
    // certificate errors.
    HttpHandler handler(true);
    const Result r = Run(handler, HttpHandler::CreateRequestGet(Url(QStringLiteral("/x"), QStringLiteral("untrusted"))));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.text, "hello");
}

TEST_F(HttpHandlerTest, SilenceEndsAtTheLimitWithTheReplyAborted)
{
    ASSERT_TRUE(s_fake->load({
        {QStringLiteral("/quiet"), {FakeAnswer::Action(QStringLiteral("silence"))}},
        {QStringLiteral("/loop"), {FakeAnswer::Status(302).with(QStringLiteral("Location"), QStringLiteral("/quiet"))}},
        {QStringLiteral("/ok"), {FakeAnswer::Ok("later")}},
    }));
    // A 400 ms limit keeps this test short; the expected text below names it.
    auto handler = Handler(400);
    // "/loop" redirects to "/quiet", so the limit also ends a silence reached through a redirect.
    for (const char *path : {"/quiet", "/loop"}) {
        SCOPED_TRACE(path);
        const Result r = Run(*handler, HttpHandler::CreateRequestGet(Url(QString::fromLatin1(path))));
        // A timeout gives -1, not a QNetworkReply error code, with the limit written into the
        // text.
        EXPECT_EQ(r.code, -1);
        EXPECT_EQ(r.text, "TCP Timeout of 400ms");
        // The silent reply is aborted and deleted, not left pending.
        EXPECT_EQ(LiveReplies(*handler), 0);
    }
    // The handler is usable again afterwards.
    const Result r = Run(*handler, HttpHandler::CreateRequestGet(Url(QStringLiteral("/ok"))));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.text, "later");
    EXPECT_EQ(LiveReplies(*handler), 0);
}

TEST_F(HttpHandlerTest, TheDefaultLimitIsFifteenSeconds)
{
    ASSERT_TRUE(s_fake->load({{QStringLiteral("/quiet"), {FakeAnswer::Action(QStringLiteral("silence"))}}}));
    // Default limit, so this test waits the full 15 seconds.
    auto handler = Handler();
    const Result r = Run(*handler, HttpHandler::CreateRequestGet(Url(QStringLiteral("/quiet"))));
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.text, "TCP Timeout of 15000ms");
}

TEST_F(HttpHandlerTest, AbortCutsTheWaitAndRefusesLaterRequests)
{
    ASSERT_TRUE(s_fake->load({{QStringLiteral("/quiet"), {FakeAnswer::Action(QStringLiteral("silence"))}}}));
    auto handler = Handler();
    // Abort once the request has arrived.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Aborting only after the request is recorded makes the count of 1 below show it was sent
        // exactly once.
        if (!s_fake->requests().isEmpty())
            handler->Abort();
    });
    // Polls every 50 ms, since nothing tells the test when the server has received the request.
    poll.start(50);
    Result r = Run(*handler, HttpHandler::CreateRequestGet(Url(QStringLiteral("/quiet"))));
    EXPECT_EQ(r.code, HttpHandler::kAbortedCode);
    // After Abort the handler refuses further requests: this call also returns kAbortedCode and
    // sends nothing, as the count of 1 shows.
    r = Run(*handler, HttpHandler::CreateRequestGet(Url(QStringLiteral("/quiet"))));
    EXPECT_EQ(r.code, HttpHandler::kAbortedCode);
    EXPECT_EQ(s_fake->requests().size(), 1);
    EXPECT_EQ(LiveReplies(*handler), 0);
}

TEST_F(HttpHandlerTest, CookiesStayBetweenCallsAndAreListed)
{
    // Two Set-Cookie headers on one answer; both must be kept.
    ASSERT_TRUE(s_fake->load({
        {QStringLiteral("/set"), {FakeAnswer::Ok()
                                      .with(QStringLiteral("Set-Cookie"), QStringLiteral("JSESSIONID=s1; Path=/"))
                                      .with(QStringLiteral("Set-Cookie"), QStringLiteral("atlassian.xsrf.token=T1; Path=/"))}},
        {QStringLiteral("/use"), {FakeAnswer::Ok()}},
    }));
    auto handler = Handler();
    EXPECT_EQ(Run(*handler, HttpHandler::CreateRequestGet(Url(QStringLiteral("/set")))).code, 0);
    EXPECT_EQ(Run(*handler, HttpHandler::CreateRequestPost(Url(QStringLiteral("/use")), "x")).code, 0);

    const QList<RecordedRequest> seen = s_fake->requests();
    ASSERT_EQ(seen.size(), 2);
    // Sent back in the order set, joined by "; ", with the Path attribute dropped.
    EXPECT_EQ(seen[1].header(QStringLiteral("Cookie")), "JSESSIONID=s1; atlassian.xsrf.token=T1");

    // Cookies() lists the handler's stored cookies in that same order.
    const QList<QNetworkCookie> cookies = handler->Cookies();
    ASSERT_EQ(cookies.size(), 2);
    EXPECT_EQ(cookies[0].name(), "JSESSIONID");
    EXPECT_EQ(cookies[1].name(), "atlassian.xsrf.token");
    EXPECT_EQ(cookies[1].value(), "T1");
}

} // namespace
