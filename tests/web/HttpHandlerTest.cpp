#include "web/HttpHandler.h"

#include "QuillonVersion.h"
#include "settings/SecretMask.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"
#include "support/WebServiceFake.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

using webfake::Answer;

class WebHttpHandlerTest : public webfake::ServiceTest
{
protected:
    QUrl url(const QString &path, const QString &listener = QStringLiteral("https")) const
    {
        return QUrl(s_service->base(listener) + path);
    }

    struct Result
    {
        bool ok = true;
        QString text;
        int error = 99;
        int status = 99;
    };

    Result get(HttpHandler &http, const QUrl &u, const OAuthData *oauth = nullptr)
    {
        Result r;
        http.GetResponse(u, r.ok, r.text, r.error, r.status, oauth);
        return r;
    }
};

TEST_F(WebHttpHandlerTest, TlsIsAvailable)
{
    EXPECT_TRUE(QSslSocket::supportsSsl());
}

TEST_F(WebHttpHandlerTest, EachOutcomeGivesItsFourResults)
{
    // A port nobody listens on: bind, learn it, close.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 deadPort = closed.serverPort();
    closed.close();

    struct Case
    {
        const char *name;
        QList<Answer> answers;
        QString target; // empty: the fake's https "/r"
        bool ok;
        const char *text; // null: any non-empty text
        int error;        // -2: any non-zero network error
        int status;
    };
    const Case cases[] = {
        {"answered", {Answer::Ok("{\"a\":1}")}, {}, true, "{\"a\":1}", 0, 200},
        {"created, empty body", {Answer::Status(201)}, {}, true, "", 0, 201},
        {"404 with empty body", {Answer::Status(404)}, {}, false, nullptr, 203, 404},
        {"500 with a body", {Answer::Status(500, "broken")}, {}, false, "broken", -2, 500},
        {"401 with a body", {Answer::Status(401, "{\"message\":\"no\"}")}, {}, false, "{\"message\":\"no\"}", 204, 401},
        {"closed without answer", {Answer::Action("close")}, {}, false, nullptr, -2, 0},
        {"refused", {}, QStringLiteral("https://127.0.0.1:%1/r").arg(deadPort), false, nullptr, 1, 0},
        {"untrusted certificate", {Answer::Ok("secret")}, url("/r", "untrusted").toString(), false, nullptr, 6, 0},
        {"redirect not followed", {Answer::Redirect(s_service->base() + "/elsewhere")}, {}, true, "", 0, 302},
        {"no answer in time", {Answer::Action("silence")}, {}, false, "TCP Timeout", -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s_service->load({{"/r", c.answers}, {"/elsewhere", {Answer::Ok("moved here")}}}));
        HttpHandler http(1500);
        const Result r = get(http, c.target.isEmpty() ? url("/r") : QUrl(c.target));
        EXPECT_EQ(r.ok, c.ok);
        if (c.text)
            EXPECT_EQ(r.text, QString::fromUtf8(c.text));
        else
            EXPECT_FALSE(r.text.isEmpty());
        if (c.error == -2)
            EXPECT_NE(r.error, 0);
        else
            EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.status, c.status);
        if (QString(c.name) == QLatin1String("redirect not followed")) {
            for (const auto &req : s_service->requests())
                EXPECT_NE(req.target, QLatin1String("/elsewhere"));
        }
    }
}

TEST_F(WebHttpHandlerTest, BodiesChooseTheirContentType)
{
    struct Case
    {
        const char *name;
        QByteArray body;
        const char *type;
    };
    const Case cases[] = {
        {"empty", QByteArray(), "application/json"},
        {"object", "{\"a\":1}", "application/json"},
        {"form", "a=1&b=2", "application/x-www-form-urlencoded"},
        {"array", "[1]", "application/x-www-form-urlencoded"},
        {"leading space", " {}", "application/x-www-form-urlencoded"},
    };
    HttpHandler http(5000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool put : {false, true}) {
            ASSERT_TRUE(s_service->load({{"/b", {Answer::Ok("fine")}}}));
            Result r;
            if (put)
                http.GetResponsePut(url("/b"), c.body, r.ok, r.text, r.error, r.status);
            else
                http.GetResponsePost(url("/b"), c.body, r.ok, r.text, r.error, r.status);
            EXPECT_TRUE(r.ok);
            const auto requests = s_service->requests();
            ASSERT_EQ(requests.size(), 1);
            EXPECT_EQ(requests[0].method, put ? "PUT" : "POST");
            EXPECT_EQ(requests[0].header("Content-Type"), QString::fromLatin1(c.type));
            EXPECT_EQ(requests[0].body, c.body);
        }
    }
}

TEST_F(WebHttpHandlerTest, HeadersAreTheAgentAndTheBearerTokenOnly)
{
    const OAuthData token{QStringLiteral("acc.ess"), QStringLiteral("refresh")};
    const OAuthData empty;
    struct Case
    {
        const char *name;
        const OAuthData *oauth;
        QString authorization; // null: no header
    };
    const Case cases[] = {
        {"no record", nullptr, QString()},
        {"empty token", &empty, QString()},
        {"token", &token, QStringLiteral("Bearer acc.ess")},
    };
    HttpHandler http(5000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s_service->load({{"/h", {Answer::Ok()}}}));
        Result r;
        http.GetResponseDelete(url("/h"), r.ok, r.text, r.error, r.status, c.oauth);
        EXPECT_TRUE(r.ok);
        const auto requests = s_service->requests();
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].method, "DELETE");
        EXPECT_EQ(requests[0].header("Authorization"), c.authorization);
        EXPECT_EQ(requests[0].header("User-Agent"), UserAgent::GetUserAgent());
        for (const QString &name : requests[0].headerNames()) {
            const QString lower = name.toLower();
            EXPECT_TRUE(lower == "host" || lower == "user-agent" || lower == "authorization" ||
                        lower == "connection" || lower == "accept-encoding" ||
                        lower == "accept-language")
                << qPrintable(name);
        }
    }
}

TEST_F(WebHttpHandlerTest, LineSeparatorBecomesAnEscapeOnlyInGoodAnswers)
{
    const QByteArray body = QString(QStringLiteral("{\"t\":\"a") + QChar(0x2028) + "b\"}").toUtf8();
    HttpHandler http(5000);
    ASSERT_TRUE(s_service->load({{"/ok", {Answer::Ok(body)}}, {"/bad", {Answer::Status(500, body)}}}));
    EXPECT_EQ(get(http, url("/ok")).text, QStringLiteral("{\"t\":\"a\\nb\"}"));
    EXPECT_EQ(get(http, url("/bad")).text, QString::fromUtf8(body));
}

TEST_F(WebHttpHandlerTest, HeadStopsAfterTheHeadersUnlessTheBodyCameAtOnce)
{
    ASSERT_TRUE(s_service->load({{"/pieces", {Answer::Chunks({"one", "two", "three"}, 0.3)}},
                                 {"/tiny", {Answer::Ok("x")}},
                                 {"/gone", {Answer::Chunks({"a", "b"}, 0.3)}}}));
    HttpHandler http(5000);
    Result r;
    http.GetResponseHead(url("/pieces"), r.ok, r.text, r.error, r.status);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 200);
    http.GetResponseHead(url("/tiny"), r.ok, r.text, r.error, r.status);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, "x");
}

TEST_F(WebHttpHandlerTest, UserAgentNamesTheSystemAndTheStreamSuffix)
{
    const QString base = QStringLiteral("Tolvane Quillon/" QUILLON_VERSION " (Linux ") +
                         GetSysCtlResult("kern.osrelease") + " " + GetSysCtlResult("kern.osversion") +
                         " " + GetSysCtlResult("hw.model") + ")";
    EXPECT_FALSE(GetSysCtlResult("kern.osrelease").isEmpty());
    EXPECT_TRUE(GetSysCtlResult("no.such.value").isEmpty());
    EXPECT_EQ(UserAgent::GetUserAgent(), base);
    UserAgent::SetStreamID(QStringLiteral("s1"));
    EXPECT_EQ(UserAgent::GetUserAgent(), base + " (s1)");
    UserAgent::SetStreamID(QString());
    EXPECT_EQ(UserAgent::GetUserAgent(), base);
}

// A request started from an event handled during another request's wait
// gets its own answer, and the outer one keeps its own.
TEST_F(WebHttpHandlerTest, NestedRequestsKeepTheirOwnOutcomes)
{
    ASSERT_TRUE(s_service->load({{"/slow", {Answer::Ok("outer").delay(0.6)}},
                                 {"/inner", {Answer::Status(404, "inner missing")}}}));
    HttpHandler http(5000);
    Result inner;
    QTimer::singleShot(100, [&] { inner = get(http, url("/inner")); });
    const Result outer = get(http, url("/slow"));
    EXPECT_TRUE(outer.ok);
    EXPECT_EQ(outer.text, "outer");
    EXPECT_EQ(outer.status, 200);
    EXPECT_FALSE(inner.ok);
    EXPECT_EQ(inner.text, "inner missing");
    EXPECT_EQ(inner.status, 404);
}

TEST_F(WebHttpHandlerTest, ThreadsEachUseAHandlerOfTheirOwn)
{
    ASSERT_TRUE(s_service->load({{"/a", {Answer::Ok("from a").delay(0.3)}},
                                 {"/b", {Answer::Status(500, "from b")}}}));
    Result onThread;
    const QUrl b = url("/b");
    std::thread worker([&] {
        HttpHandler http(5000);
        http.GetResponse(b, onThread.ok, onThread.text, onThread.error, onThread.status);
    });
    HttpHandler http(5000);
    const Result onMain = get(http, url("/a"));
    worker.join();
    EXPECT_TRUE(onMain.ok);
    EXPECT_EQ(onMain.text, "from a");
    EXPECT_FALSE(onThread.ok);
    EXPECT_EQ(onThread.text, "from b");
    EXPECT_EQ(onThread.status, 500);
}

// Regression: answers were gathered whole, however large or endless (a
// 3 GiB body took 20 GB). A body past the bound is refused as it comes.
TEST_F(WebHttpHandlerTest, AnAnswerPastTheBoundIsRefusedAsItComes)
{
    const qint64 most = HttpHandler::kMostAnswerBytes;
    struct Case
    {
        const char *name;
        Answer answer;
        bool refused;
    };
    const Case cases[] = {
        {"at the bound", Answer::Fill(most), false},
        {"announced past the bound", Answer::Fill(most + 1), true},
        {"chunked past the bound", Answer::Fill(most + 1, true), true},
        {"chunks without end", Answer::Fill(-1), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s_service->load({{"/big", {c.answer}}}));
        TestLogCapture log;
        HttpHandler http(8000);
        const Result r = get(http, url("/big"));
        EXPECT_EQ(r.ok, !c.refused);
        EXPECT_EQ(r.status, 200);
        const int lines = log.count(QStringLiteral("HttpHandler: an answer from 127.0.0.1 is larger than %1 bytes: refused").arg(most));
        if (c.refused) {
            EXPECT_EQ(r.text, QLatin1String(kAnswerTooLarge));
            EXPECT_NE(r.error, 0);
            EXPECT_EQ(lines, 1);
        } else {
            EXPECT_EQ(r.text.size(), most);
            EXPECT_EQ(lines, 0);
        }
    }
}

// The requests of one call share its time: a silent answer spends it, and
// what the call asks afterwards is not sent. A call inside another keeps the
// outer deadline; once the call is over, requests wait their own time-out.
TEST_F(WebHttpHandlerTest, RequestsOfACallShareItsTime)
{
    const webfake::Routes routes{{"/quiet", {Answer::Action("silence")}}, {"/fine", {Answer::Ok("fine")}}};
    ASSERT_TRUE(s_service->load(routes));
    HttpHandler http(60000);
    // The process's first TLS connection (the backend's libraries, the
    // certificates, a handshake the fake must take part in) is made before
    // the call: on two loaded cores it could spend the call's time before
    // /quiet was ever sent. Reloading forgets this request.
    ASSERT_TRUE(get(http, url("/fine")).ok);
    ASSERT_TRUE(s_service->load(routes));
    EXPECT_EQ(ServiceCallTime::RemainingMs(), -1);
    {
        const ServiceCallTime call(800);
        {
            const ServiceCallTime inner(60000);
            EXPECT_LE(ServiceCallTime::RemainingMs(), 800);
            const Result quiet = get(http, url("/quiet"));
            EXPECT_EQ(quiet.text, "TCP Timeout");
            EXPECT_EQ(quiet.status, -1);
        }
        EXPECT_EQ(ServiceCallTime::RemainingMs(), 0);
        const Result after = get(http, url("/fine"));
        EXPECT_FALSE(after.ok);
        EXPECT_EQ(after.text, "TCP Timeout");
        EXPECT_EQ(after.error, -1);
        EXPECT_EQ(after.status, -1);
    }
    // The fake records a request once it has read it, which on loaded cores
    // may come after the call has ended. /fine, had it been sent, would have
    // been read before its answer came, so it would be in the record by then.
    QList<webfake::Request> requests;
    EXPECT_TRUE(WaitFor([&] { return !(requests = s_service->requests()).isEmpty(); }, 10000));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].target, "/quiet");
    EXPECT_EQ(ServiceCallTime::RemainingMs(), -1);
    EXPECT_TRUE(get(http, url("/fine")).ok);
}

// Regression: the call's deadline was the thread's, so a call started from
// an event handled while another call waited (a queued slot, a modal box's
// loop) inherited what was left of the outer call's time. Each gets its own;
// the outer call keeps its deadline.
TEST_F(WebHttpHandlerTest, ACallStartedInsideAnotherCallsWaitHasItsOwnTime)
{
    ASSERT_TRUE(s_service->load({{"/quiet", {Answer::Action("silence")}}, {"/slow", {Answer::Ok("slow").delay(1.5)}}}));
    HttpHandler http(60000);
    struct Case
    {
        const char *name;
        bool outerRequests; // the outer call waits in a request; else in a loop of its own, as a box does
    };
    const Case cases[] = {{"during the outer request's wait", true}, {"during a modal loop of the outer call", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qint64 innerLeft = -2;
        Result inner;
        const auto innerCall = [&] {
            const ServiceCallTime call(60000);
            innerLeft = ServiceCallTime::RemainingMs();
            inner = get(http, url("/slow"));
        };
        {
            const ServiceCallTime outer(800);
            QTimer::singleShot(0, innerCall);
            if (c.outerRequests) {
                const Result quiet = get(http, url("/quiet"));
                EXPECT_EQ(quiet.text, "TCP Timeout");
            } else {
                QEventLoop modal;
                QTimer::singleShot(0, &modal, &QEventLoop::quit);
                modal.exec();
            }
            EXPECT_LE(ServiceCallTime::RemainingMs(), 800) << "the outer call keeps its own deadline";
        }
        EXPECT_GT(innerLeft, 30000);
        EXPECT_TRUE(inner.ok) << inner.text.toStdString();
        EXPECT_EQ(inner.text, "slow");
        EXPECT_EQ(ServiceCallTime::RemainingMs(), -1);
    }
}

} // namespace

// Services may echo a request: the log's view of an answer keeps the status
// and what helps to read a failure, never the value of a secret field.
TEST(AnswerSummaryTest, SecretValuesAreMaskedAndTheBodyIsCut)
{
    ForgetSentSecrets();
    struct Case
    {
        const char *name;
        int status;
        QString body;
        const char *kept; // must stay readable
    };
    const Case cases[] = {
        {"echoed grant", 401,
         R"({"message":"Bad credentials","request":{"grant_type":"password","client_id":"cid",)"
         R"("client_secret":"SeCrEt1","username":"ann","password":"SeCrEt2 \"x\""}})",
         "Bad credentials"},
        {"echo inside a string", 400, R"({"error":"bad","echo":"{\"username\":\"ann\",\"password\":\"SeCrEt3\"}"})",
         "ann"},
        {"tokens in an array", 200, R"([{"access_token":"SeCrEt4","Refresh_Token":{"v":"SeCrEt5"}},{"stream_key":7}])",
         "[{"},
        {"form text", 400, "Bad request: grant_type=password&username=ann&password=SeCrEt6&client_secret=SeCrEt7",
         "username=ann"},
        {"header echo", 403, "Forbidden\r\nAuthorization: Bearer SeCrEt8\r\nX-Api-Key: SeCrEt9", "Forbidden"},
        {"html around json", 500, R"(<pre>{"password" : "SeCrEt10", "code": 12}</pre>)", "<pre>"},
        {"single quotes", 500, "passwd='SeCrEt11' user='ann'", "user='ann'"},
        {"header of several words", 403, "Forbidden\r\nX-Password: my SeCrEt12 words\r\nHost: example",
         "Forbidden X-Password: *** Host: example"},
        {"token element", 400, "<error><refresh_token>SeCrEt13</refresh_token><user>ann</user></error>",
         "<refresh_token>***</refresh_token><user>ann</user>"},
        {"session cookie", 403, "Set-Cookie: session=SeCrEt14; Path=/", "Set-Cookie: session=***; Path=/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString summary = AnswerSummary(c.status, c.body);
        EXPECT_TRUE(summary.startsWith(QStringLiteral("status %1, %2 bytes: ").arg(c.status).arg(c.body.toUtf8().size())))
            << summary.toStdString();
        EXPECT_FALSE(summary.contains("SeCrEt")) << summary.toStdString();
        EXPECT_TRUE(summary.contains(QLatin1String(c.kept))) << summary.toStdString();
        EXPECT_FALSE(summary.contains('\n'));
    }

    EXPECT_EQ(AnswerSummary(404, QString()), "status 404, no body");
    const QString huge = QStringLiteral("{\"message\":\"%1\"}").arg(QString(5000, QLatin1Char('m')));
    EXPECT_LE(AnswerSummary(500, huge).size(), 40 + kAnswerExcerpt);
}

// Regression: the whole body was masked before it was cut, at a cost that
// grew with the square of its length (a 100 KB answer held the main thread
// 40 s). Only the start is looked at now; a secret the cut goes through is
// masked to the cut.
TEST(AnswerSummaryTest, ALargeBodyIsSummedUpFromItsStart)
{
    ForgetSentSecrets();
    const int size = HttpHandler::kMostAnswerBytes;
    struct Case
    {
        const char *name;
        QString body;
        const char *start; // the excerpt starts so
    };
    const Case cases[] = {
        {"one long word", QString(size, QLatin1Char('w')), "wwww"},
        {"one long JSON string", QStringLiteral("{\"message\":\"") + QString(size, QLatin1Char('m')) + QStringLiteral("\"}"),
         "{\"message\":\"mmm"},
        {"a secret value past the cut", QStringLiteral("{\"id\":1,\"password\":\"") + QString(size, QLatin1Char('s')) + QStringLiteral("\"}"),
         "{\"id\":1,\"password\":***..."},
        {"many secret names", QStringLiteral("password_token=1&").repeated(size / 17), "password_token=***&"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The summary runs on a thread of its own so that the wait is bounded
        // even when it does not end.
        auto done = std::make_shared<std::promise<QString>>();
        std::future<QString> summary = done->get_future();
        std::thread([done, body = c.body] { done->set_value(AnswerSummary(200, body)); }).detach();
        ASSERT_EQ(summary.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        const QString text = summary.get();
        const QString head = QStringLiteral("status 200, %1 bytes: ").arg(c.body.toUtf8().size());
        EXPECT_TRUE(text.startsWith(head + QLatin1String(c.start))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QLatin1String("..."))) << text.toStdString();
        EXPECT_LE(text.size(), head.size() + kAnswerExcerpt + 3);
        EXPECT_FALSE(text.contains(QLatin1String("sss"))) << text.toStdString();
    }
}

// Regression: masking went by field name only, so a service that echoed the
// password in another shape put it into qt.log (its Base64 and \\u-escaped
// shapes even after that). The text the program sent is masked wherever it
// stands, in every form it may be echoed in, also where the excerpt's cut
// goes through it.
TEST(AnswerSummaryTest, TheSentPasswordIsMaskedInEveryShape)
{
    ForgetSentSecrets();
    const QString pw = QStringLiteral("SeCrEtPw 7/a&b<c>\"d'e");
    RememberSentSecret(pw);
    const QString json = QStringLiteral("SeCrEtPw 7/a&b<c>\\\"d'e");
    const QString long_pw = QStringLiteral("SeCrEtLong") + QString(73, QLatin1Char('z'));
    RememberSentSecret(long_pw);
    const auto unicode = [&](bool upper) {
        QString out;
        for (const QChar c : pw) {
            const QString hex = QStringLiteral("%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
            out += QStringLiteral("\\u") + (upper ? hex.toUpper() : hex);
        }
        return out;
    };
    struct Case
    {
        const char *name;
        QString body;
        const char *shown = ""; // the excerpt holds this
    };
    const Case cases[] = {
        {"named as a value", QStringLiteral("{\"value\":\"%1\",\"param\":\"password\"}").arg(json)},
        {"short name", QStringLiteral("{\"pw\":\"%1\"}").arg(json)},
        {"JSON with the slash escaped", QStringLiteral("{\"pw\":\"%1\"}").arg(QString(json).replace("/", "\\/"))},
        {"user and password", QStringLiteral("{\"credentials\":\"ann:%1\"}").arg(json)},
        {"free text", QStringLiteral("Wrong password %1 for ann").arg(pw)},
        {"XML", QStringLiteral("<error><given>%1</given></error>").arg(pw.toHtmlEscaped())},
        {"form pairs", QStringLiteral("user=ann&pw=") + QString::fromLatin1(QUrl::toPercentEncoding(pw))},
        {"form pairs with plus", QStringLiteral("user=ann&pw=") + QString::fromLatin1(QUrl::toPercentEncoding(pw)).replace("%20", "+")},
        {"Base64", QStringLiteral("{\"given\":\"%1\"}").arg(QString::fromLatin1(pw.toUtf8().toBase64())),
         R"({"given":"***"})"},
        {"Base64 without padding", QStringLiteral("given=%1;").arg(QString::fromLatin1(pw.toUtf8().toBase64(QByteArray::OmitTrailingEquals))),
         "given=***;"},
        {"every character \\u-escaped", QStringLiteral("{\"given\":\"%1\"}").arg(unicode(false)), R"({"given":"***"})"},
        {"every character \\u-escaped, upper case", QStringLiteral("{\"given\":\"%1\"}").arg(unicode(true)), R"({"given":"***"})"},
        {"upper case", QStringLiteral("Wrong password %1 for ann").arg(pw.toUpper()), "Wrong password *** for ann"},
        {"percent-encoded in lower case", QStringLiteral("user=ann&pw=") + QString::fromLatin1(QUrl::toPercentEncoding(pw)).toLower(),
         "user=ann&pw=***"},
        {"encodeURIComponent's bare characters", QStringLiteral("pw=%1&user=ann").arg(QString::fromLatin1(QUrl::toPercentEncoding(pw, "!~*'()/"))),
         "pw=***&user=ann"},
        {"markup escaped as \\u", QStringLiteral("{\"given\":\"%1\"}").arg(QString(json).replace("&", "\\u0026").replace("<", "\\u003C").replace(">", "\\u003E")),
         R"({"given":"***"})"},
        {"bare Base64 of user and password", QStringLiteral("given %1 now").arg(QString::fromLatin1(("ann:" + pw).toUtf8().toBase64())),
         "given YW5uO*** now"},
        {"Base64 in the URL alphabet", QStringLiteral("given %1 now").arg(QString::fromLatin1(pw.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))),
         "given *** now"},
        {"cut inside a long one", long_pw.repeated(40)},
        {"cut inside a long one, spaced", (long_pw + QLatin1Char(' ')).repeated(40)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString summary = AnswerSummary(400, c.body);
        EXPECT_FALSE(summary.contains(QLatin1String("SeCrEt"))) << summary.toStdString();
        EXPECT_FALSE(summary.contains(QLatin1String("zzz"))) << summary.toStdString();
        EXPECT_TRUE(summary.contains(QLatin1String(c.shown))) << summary.toStdString();
        EXPECT_FALSE(MaskSecrets(c.body).contains(QLatin1String("SeCrEt")));
    }
    EXPECT_EQ(MaskSecrets(QStringLiteral("before %1 after").arg(pw)), "before *** after");
    EXPECT_EQ(MaskSecrets(QStringLiteral("nothing secret")), "nothing secret");
}
