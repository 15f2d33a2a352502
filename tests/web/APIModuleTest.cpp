/*
 * Exercises the API module against a loopback fake web service, s_service, which plays back
 * scripted answers for each method and path and records every request it receives. The cases cover
 * how the API base is built once from the stored server setting, which service and discovery
 * addresses are taken (https, a bare host, or plain http only to this machine), cached mode, the
 * retried short-URL call, JSON string escaping, and the bearer-token flow where a 401 leads to one
 * refresh and one repeat. Settings go through global() before a module is made. A test that talks
 * to the fake loads a script first, and each load starts the recorded request list afresh, so
 * counts read back belong to that case alone.
 */
#include "web/APIModule.h"

#include "Control/DebugLog.h"
#include "WebTestSupport.h"
#include "support/LogCapture.h"
#include "web/ScriptJson.h"

#include <QTcpServer>
#include <QUrlQuery>

#include <thread>

namespace {

using webfake::Answer;

// Adds nothing to WebServiceTest; the tests under this name share the fake service the base
// fixture sets up.
class APIModuleTest : public WebServiceTest
{
};

TEST_F(APIModuleTest, ApiBaseFollowsTheStoredServerOnce)
{
    // stored is the ApiServer setting; base and protocol are what ApiBase and GetServerProtocol
    // must give after SetApiHost.
    struct Case
    {
        const char *name;
        const char *stored;
        const char *base;
        const char *protocol;
    };
    const Case cases[] = {
        {"bare host", "api.example.com", "https://api.example.com", "https:"},
        {"https base", "https://api.example.com:8443", "https://api.example.com:8443", "https:"},
        {"plain http to this machine", "http://127.0.0.1:8080", "http://127.0.0.1:8080", "http:"},
        {"empty", "", "https://", "https:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto g = global();
        g->Set(settings::gkey::ApiServer, QString::fromUtf8(c.stored));
        APIModule api(1000);
        // The protocol is empty until SetApiHost runs, so it comes from building the base.
        EXPECT_EQ(api.GetServerProtocol(), QString());
        api.SetApiHost();
        EXPECT_EQ(api.ApiBase(), QString::fromUtf8(c.base));
        EXPECT_EQ(api.GetServerProtocol(), QString::fromUtf8(c.protocol));
        // A changed setting and a second SetApiHost leave the base as first built.
        g->Set(settings::gkey::ApiServer, QStringLiteral("changed.example.com"));
        api.SetApiHost();
        EXPECT_EQ(api.ApiBase(), QString::fromUtf8(c.base)) << "built once";
    }
}

// Regression: an http:// service or sign-in address was used as it stood,
// so the password grant and the bearer token went out in the clear. Only
// https is taken, and plain http to this machine (the loopback fakes).
TEST_F(APIModuleTest, ServiceAddressesAreHttpsOnly)
{
    // The fake's plain-http listener is at the loopback address, so it falls under the one
    // exception to https.
    const QString fakeHttp = s_service->base("http");
    struct Case
    {
        const char *name;
        QString address;
        bool taken;
    };
    // The upper-case scheme shows the refusal ignores case, and "localhost.example.com" shows only
    // the exact loopback name counts as this machine.
    const Case cases[] = {
        {"https", s_service->base(), true},
        {"bare host", s_service->hostPort(), true},
        {"http to another machine", "http://sso.example.com", false},
        {"upper-case http", "HTTP://sso.example.com", false},
        {"http to a name ending in localhost", "http://localhost.example.com:" + QString::number(s_service->httpPort()), false},
        {"other scheme", "ftp://sso.example.com", false},
        {"http to the loopback fake", fakeHttp, true},
        {"http to localhost", "http://localhost:" + QString::number(s_service->httpPort()), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        global()->Set(settings::gkey::ApiServer, c.address);
        global()->Set(settings::gkey::OAuthServer, c.address);
        // The token endpoint answers 401, so Authenticate fails either way; what differs between
        // cases is whether a request reached the fake at all.
        ASSERT_TRUE(s_service->load({{"POST /tokens", {Answer::Status(401, "{\"message\":\"no\"}")}}}));
        APIModule api(1500);
        api.SetApiHost();
        EXPECT_EQ(api.ApiBase().isEmpty(), !c.taken);
        // OAuthBase is static and built from the OAuthServer setting, so it is checked on the
        // class rather than on api.
        EXPECT_EQ(APIModule::OAuthBase().isEmpty(), !c.taken);
        QString text;
        int code = 0;
        EXPECT_FALSE(api.Authenticate(QString(), "ann", "SeCrEt", text, code));
        // A refused address sends nothing, while a taken one sends exactly one POST.
        EXPECT_EQ(s_service->requests().size(), c.taken ? 1 : 0);
        EXPECT_EQ(log.contains("is not an https address: refused"), !c.taken);
        // Checked for every case: the password never shows in any logged message, refused or not.
        EXPECT_FALSE(log.messages().join('\n').contains("SeCrEt"));
    }
}

TEST_F(APIModuleTest, CachedModeBuildsNoBaseAndAsksNoAddress)
{
    // GetMyIP asks the fake at "/" for an address.
    ASSERT_TRUE(s_service->load({{"/", {Answer::Ok("198.51.100.7")}}}));
    TestAPIModule api(1000);
    api.SetCachedMode(true);
    api.SetApiHost();
    EXPECT_EQ(api.ApiBase(), QString());
    // In cached mode GetMyIP answers the loopback address without asking, and the base stays
    // empty.
    EXPECT_EQ(api.GetMyIP(), "127.0.0.1");
    EXPECT_TRUE(s_service->requests().isEmpty());
    api.SetCachedMode(false);
    EXPECT_EQ(api.GetMyIP(), "198.51.100.7");
    ASSERT_EQ(s_service->requests().size(), 1);
    // The address lookup goes out without an Authorization header.
    EXPECT_EQ(s_service->requests()[0].header("Authorization"), QString());
    ASSERT_TRUE(s_service->load({{"/", {Answer::Status(503, "busy")}}}));
    // A 503 gives an empty string rather than the address returned before.
    EXPECT_EQ(api.GetMyIP(), QString());
}

TEST_F(APIModuleTest, DiscoveryAcceptsOnlyHttpsAddresses)
{
    struct Case
    {
        const char *name;
        QList<Answer> answers;
        const char *result; // null: the built-in default
        // Requests the fake sees for one discovery file; every refused or failing answer leads to
        // five tries, so five is where it stops.
        int requests;
    };
    const Case cases[] = {
        {"https base", {Answer::Ok("https://api2.example.com")}, "https://api2.example.com", 1},
        {"bare host", {Answer::Ok("api3.example.com")}, "api3.example.com", 1},
        {"third try", {Answer::Status(500), Answer::Action("close"), Answer::Ok("api4.example.com")}, "api4.example.com", 3},
        {"plain http refused", {Answer::Ok("http://api.example.com")}, nullptr, 5},
        {"other scheme refused", {Answer::Ok("ftp://api.example.com")}, nullptr, 5},
        {"user part refused", {Answer::Ok("https://me@api.example.com")}, nullptr, 5},
        {"html refused", {Answer::Ok("<html>moved</html>")}, nullptr, 5},
        {"never answers well", {Answer::Status(404)}, nullptr, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both discovery files get the same answers, so the OAuth lookup takes the same path and
        // the total is twice the per-file count.
        ASSERT_TRUE(s_service->load({{"GET /quillon/apiserver.txt", c.answers},
                                     {"GET /quillon/oauthserver.txt", c.answers}}));
        APIModule api(2000);
        // fetched starts as the opposite of the expected outcome, so the check after the call
        // proves GetStoredAPIServer wrote it.
        bool fetched = !c.result;
        EXPECT_EQ(api.GetStoredAPIServer(&fetched),
                  c.result ? QString::fromUtf8(c.result) : QString::fromUtf8(settings::gkey::DefaultApiServer.def));
        EXPECT_EQ(fetched, c.result != nullptr);
        EXPECT_EQ(api.GetStoredOAuthServer(&fetched),
                  c.result ? QString::fromUtf8(c.result) : QString::fromUtf8(settings::gkey::DefaultOAuthServer.def));
        const auto requests = s_service->requests();
        ASSERT_EQ(requests.size(), 2 * c.requests);
        // Discovery went to the https listener and carried no credentials.
        EXPECT_EQ(requests.front().listener, "https");
        EXPECT_EQ(requests.front().header("Authorization"), QString());
    }
}

TEST_F(APIModuleTest, DiscoveryNeverGoesOverPlainHttp)
{
    ASSERT_TRUE(s_service->load({{"/quillon/apiserver.txt", {Answer::Ok("api.example.com")}}}));
    // With the content server on plain http, discovery refuses before sending, falls back to the
    // built-in default and reports nothing fetched.
    global()->Set(settings::gkey::ContentServer, s_service->base("http"));
    APIModule api(1000);
    bool fetched = true;
    EXPECT_EQ(api.GetStoredAPIServer(&fetched), QString::fromUtf8(settings::gkey::DefaultApiServer.def));
    EXPECT_FALSE(fetched);
    EXPECT_TRUE(s_service->requests().isEmpty());
}

TEST_F(APIModuleTest, ShortUrlSendsTheLongUrlEncoded)
{
    // The '&', space and '#' would split the query or cut it at a fragment if sent unescaped.
    const QString longUrl = QStringLiteral("https://www.example.com/e/1?a=1&b=x y#top");
    // The first 500 forces a retry; the second request is the one inspected.
    ASSERT_TRUE(s_service->load({{"/v1/shorten", {Answer::Status(500), Answer::Ok("https://tlv.ms/q")}}}));
    APIModule api(2000);
    EXPECT_EQ(api.GetShortUrl(longUrl), "https://tlv.ms/q");
    const auto requests = s_service->requests();
    ASSERT_EQ(requests.size(), 2);
    const QString target = requests[1].target;
    ASSERT_TRUE(target.startsWith("/v1/shorten?longUrl="));
    const QString encoded = target.mid(QStringLiteral("/v1/shorten?longUrl=").size());
    EXPECT_FALSE(encoded.contains('&'));
    EXPECT_FALSE(encoded.contains('#'));
    // Percent-decoding the query value gives back the whole long URL, so nothing was lost in
    // encoding.
    EXPECT_EQ(QUrl::fromPercentEncoding(encoded.toLatin1()), longUrl);

    ASSERT_TRUE(s_service->load({{"/v1/shorten", {Answer::Status(502)}}}));
    // When every try fails, GetShortUrl returns the long URL unchanged; the five requests show the
    // retry limit.
    EXPECT_EQ(api.GetShortUrl(longUrl), longUrl);
    EXPECT_EQ(s_service->requests().size(), 5);
}

TEST(APIModuleEncodeTest, EncodeEscapesForAJsonString)
{
    const struct
    {
        const char *name;
        QString in;
        QString out;
    } cases[] = {
        {"quote", "a\"b", "a\\\"b"},
        {"backslash", "a\\z", "a\\\\z"},
        {"slash", "a/b", "a\\/b"},
        {"tab and line feed", "a\tb\nc", "a\\tb\\nc"},
        {"cr, ff, bs", "\r\f\b", "\\r\\f\\b"},
        {"other control characters", QString(QChar(1)) + QChar(0x1f), "\\u0001\\u001f"},
        {"non-ASCII unchanged", QString::fromUtf8("Zoë ☃"), QString::fromUtf8("Zoë ☃")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString text = c.in;
        EXPECT_EQ(APIModule::Encode(text), c.out);
        EXPECT_EQ(text, c.out);
        EXPECT_EQ(APIModule::Decode(text), c.in);
        // What Encode writes is a valid JSON string holding the first text.
        QJsonValue parsed;
        // The encoded text is wrapped in quotes and parsed, checking the escapes are real JSON
        // ones.
        QString json = QLatin1Char('"') + c.out + QLatin1Char('"');
        ASSERT_TRUE(ScriptJson::Parse(json, parsed));
        EXPECT_EQ(parsed.toString(), c.in);
    }
}

// Encode turns the literal backslash in "a\tb" into two; Decode then reads the second of those
// with the following 't' as a tab escape, giving a, backslash, tab, b. A backslash before a slash
// does come back unchanged.
TEST(APIModuleEncodeTest, DecodeIsNoExactInverseAfterABackslashLetter)
{
    QString text = QStringLiteral("a\\tb");
    APIModule::Encode(text);
    EXPECT_EQ(text, "a\\\\tb");
    EXPECT_EQ(APIModule::Decode(text), "a\\\tb");
    QString slash = QStringLiteral("\\/");
    APIModule::Encode(slash);
    EXPECT_EQ(APIModule::Decode(slash), "\\/");
}

// Every test starts from access token "old" and refresh token "r/1 x"; the slash and space show
// the refresh token is percent-encoded into the refresh path.
class APIModuleTokenTest : public WebServiceTest
{
protected:
    void SetUp() override
    {
        WebServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        api = std::make_unique<TestAPIModule>(3000);
        api->SetTokens({QStringLiteral("old"), QStringLiteral("r/1 x")});
    }
    struct Result
    {
        bool ok = false;
        QString text;
        int error = 0;
        int status = 0;
    };
    // Runs one GET of /things through ApiRequest and gathers its four outputs.
    Result call()
    {
        Result r;
        api->ApiRequest(TestAPIModule::Verb::Get, QUrl(s_service->base() + "/things"), QByteArray(),
                        r.ok, r.text, r.error, r.status);
        return r;
    }
    std::unique_ptr<TestAPIModule> api;
};

// The first 401 brings one PUT to the refresh path with no bearer header and a JSON content type;
// the repeat carries "Bearer new", and the second 401 is returned as it stands with no further
// refresh. The refresh token survives because the reply held only an access token.
TEST_F(APIModuleTokenTest, A401GetsOneRefreshAndOneRepeat)
{
    ASSERT_TRUE(s_service->load({{"GET /things", {Answer::Status(401, "expired"), Answer::Status(401, "still")}},
                                 {"PUT /refresh/r%2F1%20x", {Answer::Ok("{\"access_token\":\"new\"}")}}}));
    const Result r = call();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.text, "still");
    const auto requests = s_service->requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer old");
    EXPECT_EQ(requests[1].method, "PUT");
    EXPECT_EQ(requests[1].target, "/refresh/r%2F1%20x");
    EXPECT_EQ(requests[1].header("Authorization"), QString());
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[2].header("Authorization"), "Bearer new");
    OAuthData tokens;
    ASSERT_TRUE(api->Tokens(tokens));
    EXPECT_EQ(tokens.accessToken, "new");
    EXPECT_EQ(tokens.refreshToken, "r/1 x");
    EXPECT_FALSE(api->IsAuthFailed());
}

// A failed refresh returns the outputs of the first 401, not of the refresh; a 401 or an
// invalid_grant error marks the login failed, while any other failure leaves the flag and the old
// token alone.
TEST_F(APIModuleTokenTest, AFailedRefreshKeepsTheFirstOutputs)
{
    struct Case
    {
        const char *name;
        Answer refresh;
        bool refused; // the token was refused: the login ends
    };
    const Case cases[] = {
        {"token refused", Answer::Status(401, "{\"message\":\"bad\"}"), true},
        {"grant refused", Answer::Status(400, "{\"error\":\"invalid_grant\"}"), true},
        {"other client error", Answer::Status(400, "{\"message\":\"bad\"}"), false},
        {"empty token", Answer::Ok("{\"access_token\":\"\"}"), false},
        {"token not a string", Answer::Ok("{\"access_token\":5}"), false},
        {"not json", Answer::Ok("<html>"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared each round because an earlier case may have raised the flag.
        api->SetAuthFailed(false);
        ASSERT_TRUE(s_service->load({{"GET /things", {Answer::Status(401, "first")}},
                                     {"/refresh/r%2F1%20x", {c.refresh}}}));
        const Result r = call();
        EXPECT_EQ(r.text, "first");
        EXPECT_EQ(r.status, 401);
        EXPECT_EQ(r.error, 204);
        EXPECT_EQ(s_service->requests().size(), 2);
        OAuthData tokens;
        api->Tokens(tokens);
        EXPECT_EQ(tokens.accessToken, "old");
        EXPECT_EQ(api->IsAuthFailed(), c.refused);
    }
}

// Regression: a refresh that met a server error, a time-out or no server
// at all raised the failed flag, and the program logged the user out. Only
// the service refusing the token does; otherwise the login stays as it was,
// a refused one included.
TEST_F(APIModuleTokenTest, OnlyARefusedTokenEndsTheLogin)
{
    // A port that was listened on and then closed, so connecting to it is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString nobody = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    struct Case
    {
        const char *name;
        QList<Answer> refresh; // empty: nothing listens
        bool refused;
    };
    const Case cases[] = {
        {"401", {Answer::Status(401, "{\"message\":\"expired\"}")}, true},
        {"invalid grant", {Answer::Status(400, "{\"error\":\"invalid_grant\",\"error_description\":\"revoked\"}")}, true},
        {"server error", {Answer::Status(500, "{\"error\":\"server_error\"}")}, false},
        {"unavailable", {Answer::Status(503, "<html>busy</html>")}, false},
        {"time-out", {Answer::Action("silence")}, false},
        {"connection reset", {Answer::Action("reset")}, false},
        {"connection refused", {}, false},
    };
    // With the flag already raised, a refresh failing for any reason leaves it raised; only a
    // successful refresh clears it.
    for (const bool failedBefore : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (failedBefore ? ", refused before" : ""));
            api->SetAuthFailed(failedBefore);
            // An empty answer list points the sign-in server at the closed port.
            global()->Set(settings::gkey::OAuthServer, c.refresh.isEmpty() ? nobody : s_service->base());
            ASSERT_TRUE(s_service->load({{"PUT /refresh/r%2F1%20x", c.refresh}}));
            EXPECT_FALSE(api->RefreshToken());
            EXPECT_EQ(api->IsAuthFailed(), c.refused || failedBefore);
            // (A reset connection is tried again by the network layer.)
            EXPECT_EQ(s_service->requests().isEmpty(), c.refresh.isEmpty());
            OAuthData tokens;
            ASSERT_TRUE(api->Tokens(tokens)) << "the tokens stay";
            EXPECT_EQ(tokens.accessToken, "old");
            EXPECT_EQ(tokens.refreshToken, "r/1 x");
        }
    }
    // A renewed token clears the flag again.
    global()->Set(settings::gkey::OAuthServer, s_service->base());
    ASSERT_TRUE(s_service->load({{"PUT /refresh/r%2F1%20x", {Answer::Ok("{\"access_token\":\"new\"}")}}}));
    EXPECT_TRUE(api->RefreshToken());
    EXPECT_FALSE(api->IsAuthFailed());
}

// Only a 401 is repeated; a 404 comes back after a single request.
TEST_F(APIModuleTokenTest, OtherStatusesAreNotRepeated)
{
    ASSERT_TRUE(s_service->load({{"GET /things", {Answer::Status(404)}}}));
    const Result r = call();
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(s_service->requests().size(), 1);
}

// Two ApiRequest calls run at once on one module; the main call's answer is delayed so the
// worker's failure arrives while main still waits, and each thread still receives only its own
// outputs.
TEST_F(APIModuleTokenTest, MainAndNodeThreadsGetTheirOwnOutcomes)
{
    ASSERT_TRUE(s_service->load({{"GET /things", {Answer::Ok("main").delay(0.4)}},
                                 {"GET /other", {Answer::Status(500, "node")}}}));
    Result node;
    const QUrl other(s_service->base() + "/other");
    std::thread worker([&] {
        api->ApiRequest(TestAPIModule::Verb::Get, other, QByteArray(), node.ok, node.text,
                        node.error, node.status);
    });
    const Result main = call();
    worker.join();
    EXPECT_TRUE(main.ok);
    EXPECT_EQ(main.text, "main");
    EXPECT_FALSE(node.ok);
    EXPECT_EQ(node.text, "node");
    EXPECT_EQ(node.status, 500);
}

// In cached mode RefreshToken reports success without contacting anything and leaves the flag
// down.
TEST_F(APIModuleTokenTest, CachedModeRefreshesWithoutARequest)
{
    ASSERT_TRUE(s_service->load({}));
    api->SetCachedMode(true);
    EXPECT_TRUE(api->RefreshToken());
    EXPECT_FALSE(api->IsAuthFailed());
    EXPECT_TRUE(s_service->requests().isEmpty());
}

} // namespace

namespace {

TEST_F(APIModuleTest, TheInstanceWaitsAtMostTheConfiguredTimeOut)
{
    global()->Set(settings::gkey::api_call_timeout, 700);
    ASSERT_TRUE(s_service->load({{"/", {Answer::Action("silence")}}}));
    // getInstance returns the same object on each call.
    APIModule *api = APIModule::getInstance();
    EXPECT_EQ(api, APIModule::getInstance());
    EXPECT_EQ(api->timeoutMs(), 700);
    // The fake never answers, so GetMyIP gives up at the configured 700 ms and returns an empty
    // string.
    EXPECT_EQ(api->GetMyIP(), QString()) << "a silent service times out";
}

} // namespace
