/*
 * Drives the login code of the web API module against a scripted fake service. Each test loads
 * routes with canned answers into s_service and calls Authenticate, SignOut or
 * LoginController::Login. It then checks the returned flag, text and code, the tokens and user the
 * module keeps, the stored refresh token, the requests the service recorded and the log lines
 * written. Several tests capture the log and require that the password, tokens and client secret
 * never show in it, in the failure box or in the saved log archive. A last group checks how
 * WebUser reads JSON fields and how the JsonStringToBool helpers read flags.
 */
#include "web/APIModule.h"

#include "WebTestSupport.h"
#include "support/LogCapture.h"
#include "web/LoginController.h"
#include "web/ScriptJson.h"

#include "crash/CrashTestZip.h"
#include "crash/SaveLogs.h"
#include "settings/SecretMask.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

using webfake::Answer;
using webfake::Routes;

// A successful password-grant answer: access token acc1, refresh token rt1, and a grant object
// whose id 7 is the account the module then fetches, which is why the routes pair it with GET
// /accounts/7.
const QByteArray kGrant =
    "{\"access_token\":\"acc1\",\"refresh_token\":\"rt1\",\"grant\":{\"id\":7,\"username\":\"ann\"}}";
// The account answer for id 7 with plan_id 3. Rows with plan_id -1 are refused streaming and this
// one is not, and a successful password grant returns this exact body as its text.
const QByteArray kAccount = "{\"id\":7,\"username\":\"ann\",\"plan_id\":3}";

class APIModuleLoginTest : public WebServiceTest
{
protected:
    // Lets the base fixture prepare the fake service first and stops if that failed fatally, so no
    // module is built when the service is not there.
    void SetUp() override
    {
        WebServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        api = std::make_unique<TestAPIModule>(1500);
    }
    // Owned by the fixture; tests that need a clean module replace it, which drops any tokens and
    // user the old one held.
    std::unique_ptr<TestAPIModule> api;
};

// Runs each login path through Authenticate once and checks seven results together: result, text,
// code, the auth-failed flag, the held account id, the stored refresh token and the request count.
TEST_F(APIModuleLoginTest, EachLoginOutcomeHasItsTextCodeAndState)
{
    // Sentinel put into code before each call; finding it afterwards proves the path never wrote a
    // code, as in the cached, empty-field and refresh-token rows.
    const int kUntouched = 77;
    struct Case
    {
        const char *name;
        const char *refreshToken;
        const char *user;
        const char *password;
        Routes routes;
        bool result;
        QString text; // "<untouched>": left as it was
        int code;
        bool authFailed;
        unsigned long long accountId; // of m_user afterwards; 0: none
        const char *stored;           // stored refresh token afterwards
        // How many requests the fake service recorded, which shows which routes a path really
        // took, e.g. 3 for refresh, token lookup and account fetch.
        int requests;
    };
    // Read a row in Case order. For "error_description" the grant gets 400, the text comes from
    // error_description, the code is 302, auth is marked failed, no user is held, nothing is
    // stored and one request went out. In these rows status 401 gives code 204, 400 gives 302 and
    // 500 gives 401. The refresh-token path answers "success" and leaves code alone, while the
    // grant path answers with the account body and code 0. "account 401 refreshed and repeated"
    // needs 4 requests: grant, refused fetch, refresh of rt1, and the fetch again.
    const Case cases[] = {
        {"cached", "", "Tolvane", "WinterCanalsGlowRed", {}, true, "<untouched>", kUntouched, false, 1, "", 0},
        {"cached name, other password is ordinary", "", "Tolvane", "x",
         {{"POST /tokens", {Answer::Status(401, "{\"message\":\"Bad password\"}")}}},
         false, "Bad password", 204, true, 0, "", 1},
        {"empty password", "", "ann", "", {}, false, "The username and/or password field is empty!", kUntouched, true, 0, "", 0},
        {"remembered: token and no password", "rt0", "ann", "",
         {{"PUT /refresh/rt0", {Answer::Ok("{\"access_token\":\"acc0\"}")}},
          {"GET /tokens/acc0", {Answer::Ok("{\"account_id\":7}")}},
          {"GET /accounts/7", {Answer::Ok(kAccount)}}},
         true, "success", kUntouched, false, 7, "", 3},
        {"remembered: refused token, no password to fall back on", "rt0", "ann", "",
         {{"PUT /refresh/rt0", {Answer::Status(400)}}},
         false, "The username and/or password field is empty!", kUntouched, true, 0, "", 1},
        {"empty user", "", "", "pw", {}, false, "The username and/or password field is empty!", kUntouched, true, 0, "", 0},
        {"password grant", "", "ann", "pw",
         {{"POST /tokens", {Answer::Ok(kGrant)}}, {"GET /accounts/7", {Answer::Ok(kAccount)}}},
         true, QString::fromUtf8(kAccount), 0, false, 7, "rt1", 2},
        {"error_description", "", "ann", "pw",
         {{"POST /tokens", {Answer::Status(400, "{\"error_description\":\"nope\"}")}}},
         false, "nope", 302, true, 0, "", 1},
        {"json without message", "", "ann", "pw",
         {{"POST /tokens", {Answer::Status(400, "{\"error\":1}")}}}, false, "Unknown error.", 302, true, 0, "", 1},
        {"not json", "", "ann", "pw",
         {{"POST /tokens", {Answer::Status(500, "<html>down</html>")}}}, false, "<html>down</html>", 401, true, 0, "", 1},
        {"no answer", "", "ann", "pw",
         {{"POST /tokens", {Answer::Action("silence")}}}, false, "TCP Timeout", -1, true, 0, "", 1},
        {"no access token", "", "ann", "pw",
         {{"POST /tokens", {Answer::Ok("{\"access_token\":5,\"refresh_token\":\"r\"}")}}},
         false, "access token is not found.", -3, true, 0, "", 1},
        {"empty refresh token", "", "ann", "pw",
         {{"POST /tokens", {Answer::Ok("{\"access_token\":\"a\",\"refresh_token\":\"\",\"grant\":{}}")}}},
         false, "Failed to find an grant in the result", -2, true, 0, "", 1},
        {"grant no object", "", "ann", "pw",
         {{"POST /tokens", {Answer::Ok("{\"access_token\":\"a\",\"refresh_token\":\"r\",\"grant\":\"7\"}")}}},
         false, "grant is no object", -1, true, 0, "", 1},
        {"account not json", "", "ann", "pw",
         {{"POST /tokens", {Answer::Ok(kGrant)}}, {"GET /accounts/7", {Answer::Ok("oops")}}},
         false, "user_data is no object", -1, true, 7, "rt1", 2},
        {"account id 0", "", "ann", "pw",
         {{"POST /tokens", {Answer::Ok(kGrant)}}, {"GET /accounts/7", {Answer::Ok("{\"username\":\"ann\"}")}}},
         false, "user_data is no object", -1, true, 0, "rt1", 2},
        {"may not stream", "", "ann", "pw",
         {{"POST /tokens", {Answer::Ok(kGrant)}}, {"GET /accounts/7", {Answer::Ok("{\"id\":7,\"plan_id\":-1}")}}},
         false, "Subscribe to a Tolvane plan to go live.", -1, true, 7, "rt1", 2},
        {"no id and may not stream", "", "ann", "pw",
         {{"POST /tokens", {Answer::Ok(kGrant)}}, {"GET /accounts/7", {Answer::Ok("{\"plan_id\":-1}")}}},
         false, "Subscribe to a Tolvane plan to go live.", -1, true, 0, "rt1", 2},
        {"account request fails", "", "ann", "pw",
         {{"POST /tokens", {Answer::Ok(kGrant)}}, {"GET /accounts/7", {Answer::Status(500, "{\"message\":\"down\"}")}}},
         false, "down", 401, true, 7, "rt1", 2},
        {"account 401 refreshed and repeated", "", "ann", "pw",
         {{"POST /tokens", {Answer::Ok(kGrant)}},
          {"GET /accounts/7", {Answer::Status(401), Answer::Ok(kAccount)}},
          {"PUT /refresh/rt1", {Answer::Ok("{\"access_token\":\"acc2\"}")}}},
         true, QString::fromUtf8(kAccount), 0, false, 7, "rt1", 4},
        {"refresh token", "rt0", "ann", "pw",
         {{"PUT /refresh/rt0", {Answer::Ok("{\"access_token\":\"acc0\"}")}},
          {"GET /tokens/acc0", {Answer::Ok("{\"account_id\":7}")}},
          {"GET /accounts/7", {Answer::Ok(kAccount)}}},
         true, "success", kUntouched, false, 7, "", 3},
        {"refresh token may not stream", "rt0", "ann", "pw",
         {{"PUT /refresh/rt0", {Answer::Ok("{\"access_token\":\"acc0\"}")}},
          {"GET /tokens/acc0", {Answer::Ok("{\"account_id\":7}")}},
          {"GET /accounts/7", {Answer::Ok("{\"id\":7,\"plan_id\":-1}")}}},
         false, "Subscribe to a Tolvane plan to go live.", kUntouched, true, 7, "", 3},
        {"rejected refresh token falls through to the grant", "rt0", "ann", "pw",
         {{"PUT /refresh/rt0", {Answer::Status(400)}},
          {"POST /tokens", {Answer::Ok(kGrant)}}, {"GET /accounts/7", {Answer::Ok(kAccount)}}},
         true, QString::fromUtf8(kAccount), 0, false, 7, "rt1", 3},
    };
    // Each row starts from a new module and a cleared stored refresh token, so no earlier row can
    // leave tokens, a user or a remembered token behind.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        api = std::make_unique<TestAPIModule>(1500);
        // Clearing it makes the row's stored column show only what this login wrote; an expected
        // empty value means the login stored nothing.
        global()->RefreshToken(QString());
        // Loading also resets the recorded requests, as the per-row counts rely on; the sign-out
        // test sees 2 requests after a reload, not 7.
        ASSERT_TRUE(s_service->load(c.routes));
        // Sentinels again, so a path that leaves text or code alone shows as <untouched> or 77
        // rather than as a default value.
        QString text = QStringLiteral("<untouched>");
        int code = kUntouched;
        const bool result = api->Authenticate(QString::fromUtf8(c.refreshToken), QString::fromUtf8(c.user),
                                              QString::fromUtf8(c.password), text, code);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(api->IsAuthFailed(), c.authFailed);
        // A default WebUser has account_id 0, so 0 afterwards means the module holds no user. Some
        // failing rows still hold 7, because the failure came after the grant set the user.
        WebUser user;
        api->GetUser(user);
        EXPECT_EQ(user.account_id, c.accountId);
        EXPECT_EQ(global()->RefreshToken(), QString::fromUtf8(c.stored));
        EXPECT_EQ(s_service->requests().size(), c.requests);
    }
}

// The cached credentials log in without a request and install a placeholder. Both tokens equal one
// stored value, the user is named Cache with plan 0, and streaming is allowed.
TEST_F(APIModuleLoginTest, CachedLoginHoldsThePlaceholderAccount)
{
    // Only the DELETE route is loaded, and the request list is checked empty before sign-out, so
    // the cached login itself must send nothing.
    ASSERT_TRUE(s_service->load({{"DELETE /tokens/storedstoredstoredstoredstoredst", {Answer::Ok()}}}));
    QString text;
    int code = 0;
    ASSERT_TRUE(api->Authenticate(QString(), "Tolvane", "WinterCanalsGlowRed", text, code));
    EXPECT_TRUE(api->IsCachedMode());
    OAuthData tokens;
    ASSERT_TRUE(api->Tokens(tokens));
    EXPECT_EQ(tokens.accessToken, "storedstoredstoredstoredstoredst");
    EXPECT_EQ(tokens.refreshToken, tokens.accessToken);
    WebUser user;
    ASSERT_TRUE(api->GetUser(user));
    EXPECT_EQ(user.username, "Cache");
    EXPECT_EQ(user.plan_id, 0);
    EXPECT_TRUE(api->CanStream());
    EXPECT_TRUE(s_service->requests().isEmpty());
    // Sign-out is the one request the cached way sends.
    api->SignOut();
    // Sign-out sends one DELETE with the stored token, and after it no tokens remain.
    ASSERT_EQ(s_service->requests().size(), 1);
    EXPECT_FALSE(api->Tokens(tokens));
}

// A cached login first left the API base unbuilt for the next real login.
TEST_F(APIModuleLoginTest, RealLoginAfterACachedOneHasItsApiBase)
{
    // The cached login sends nothing, so the two recorded requests belong to the later password
    // login: the grant and the account fetch.
    ASSERT_TRUE(s_service->load({{"POST /tokens", {Answer::Ok(kGrant)}}, {"GET /accounts/7", {Answer::Ok(kAccount)}}}));
    QString text;
    int code = 0;
    ASSERT_TRUE(api->Authenticate(QString(), "Tolvane", "WinterCanalsGlowRed", text, code));
    EXPECT_TRUE(api->Authenticate(QString(), "ann", "pw", text, code)) << qPrintable(text);
    // A real login must also leave cached mode, or later calls would still use the placeholder
    // tokens.
    EXPECT_FALSE(api->IsCachedMode());
    EXPECT_EQ(s_service->requests().size(), 2);
}

// Checks the grant request byte for byte. Fields come in the order grant_type, client_id,
// client_secret, username, password. JSON escapes cover quote, slash, backslash and tab, and text
// leaves as Latin-1.
TEST_F(APIModuleLoginTest, GrantBodyIsExactLatin1Json)
{
    ASSERT_TRUE(s_service->load({{"POST /tokens", {Answer::Status(401)}}}));
    QString text;
    int code = 0;
    // ë fits Latin-1 and goes out as the single byte 0xEB; the snowman does not and goes out as
    // "?".
    api->Authenticate(QString(), QString::fromUtf8("a\"n/n\\ë☃"), QStringLiteral("p\tw"), text, code);
    const auto requests = s_service->requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].body,
              QByteArray("{\"grant_type\":\"password\",\"client_id\":\"Xk7mTq2LwPz9HvNc4JdRb8YsFg3KeUa6\","
                         "\"client_secret\":\"Hf4ZoWc8Tn1VyMq6BsLx5DgAp9Jr2KeQ\",\"username\":\"a\\\"n\\/n\\\\\xeb?\","
                         "\"password\":\"p\\tw\"}"));
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    // A password grant carries no Authorization header, since no token exists yet.
    EXPECT_EQ(requests[0].header("Authorization"), QString());
}

// Settings override the client id, the secret and the cached password. The default cached password
// is then sent to the service as an ordinary login and refused, while "other" succeeds through the
// cached path.
TEST_F(APIModuleLoginTest, ClientAndCachedCredentialsComeFromSettings)
{
    global()->Set(settings::gkey::oauth_client_id, QStringLiteral("id2"));
    global()->Set(settings::gkey::oauth_client_secret, QStringLiteral("secret2"));
    global()->Set(settings::gkey::cached_login_password, QStringLiteral("other"));
    ASSERT_TRUE(s_service->load({{"POST /tokens", {Answer::Status(401)}}}));
    QString text;
    int code = 0;
    EXPECT_FALSE(api->Authenticate(QString(), "Tolvane", "WinterCanalsGlowRed", text, code));
    const auto requests = s_service->requests();
    ASSERT_EQ(requests.size(), 1);
    // The body shows the overridden id and secret, adjacent and in order.
    EXPECT_TRUE(requests[0].body.contains("\"client_id\":\"id2\",\"client_secret\":\"secret2\""));
    EXPECT_TRUE(api->Authenticate(QString(), "Tolvane", "other", text, code));
}

// Sign-out deletes the refresh token with it percent-encoded in the path: r/1 becomes r%2F1. A 503
// is retried until five attempts, and the tokens are dropped either way. With 500 then 200 it
// stops after the second attempt.
TEST_F(APIModuleLoginTest, SignOutTriesFiveTimesThenDropsTheTokens)
{
    // The route key names no method, so the method is checked from the recorded request instead.
    ASSERT_TRUE(s_service->load({{"/tokens/r%2F1", {Answer::Status(503)}}}));
    api->SignOut(); // no tokens: nothing
    EXPECT_TRUE(s_service->requests().isEmpty());
    // SetTokens takes the access token, then the refresh token; only the second appears in the
    // DELETE path.
    api->SetTokens({QStringLiteral("a"), QStringLiteral("r/1")});
    api->SignOut();
    const auto requests = s_service->requests();
    ASSERT_EQ(requests.size(), 5);
    EXPECT_EQ(requests[0].method, "DELETE");
    EXPECT_EQ(requests[0].target, "/tokens/r%2F1");
    OAuthData tokens;
    EXPECT_FALSE(api->Tokens(tokens));

    ASSERT_TRUE(s_service->load({{"/tokens/r%2F1", {Answer::Status(500), Answer::Ok()}}}));
    api->SetTokens({QStringLiteral("a"), QStringLiteral("r/1")});
    api->SignOut();
    EXPECT_EQ(s_service->requests().size(), 2);
}

// Walks one login through every token-handling step: a refused stored refresh token, a password
// grant, an account fetch answered 401, a refresh of the new token, and a sign-out that needs a
// retry. It then reads the whole log file and expects none of the SeCrEt-marked values, nor the
// client_secret value from the grant body.
TEST_F(APIModuleLoginTest, NoSecretReachesTheLog)
{
    TestLogCapture log;
    ASSERT_TRUE(s_service->load({{"PUT /refresh/SeCrEtRefresh0", {Answer::Status(400, "{\"message\":\"bad\"}")}},
                                 {"POST /tokens", {Answer::Ok("{\"access_token\":\"SeCrEtAccess\",\"refresh_token\":\"SeCrEtRefresh\",\"grant\":{\"id\":7}}")}},
                                 {"GET /accounts/7", {Answer::Status(401), Answer::Ok(kAccount)}},
                                 {"PUT /refresh/SeCrEtRefresh", {Answer::Ok("{\"access_token\":\"SeCrEtAccess2\"}")}},
                                 {"DELETE /tokens/SeCrEtRefresh", {Answer::Status(500), Answer::Ok()}}}));
    QString text;
    int code = 0;
    ASSERT_TRUE(api->Authenticate("SeCrEtRefresh0", "ann", "SeCrEtPassword", text, code));
    api->SignOut();
    QFile file(log.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray all = file.readAll();
    EXPECT_FALSE(all.contains("SeCrEt")) << all.constData();
    EXPECT_FALSE(all.contains("Hf4ZoWc8Tn1VyMq6BsLx5DgAp9Jr2KeQ"));
}

// Regression: refused logins logged the service's answer whole, and a
// service that echoes the request put the password into qt.log. The log now
// holds the status and a masked summary.
TEST_F(APIModuleLoginTest, AnEchoedPasswordStaysOutOfTheLog)
{
    // A refusal body that repeats the request, password included with an escaped quote.
    const QByteArray echo = "{\"message\":\"Bad credentials\",\"request\":{\"grant_type\":\"password\","
                            "\"username\":\"ann\",\"password\":\"SeCrEt pass\\\"word\"}}";
    struct Case
    {
        const char *name;
        Routes routes;
        const char *line; // the failure's log line holds this
    };
    // Each row names the line the failure must still write: prefix, code and HTTP status. Masking
    // must keep the status readable. The codes match the first test's table, and the account fetch
    // logs API with 201 for 403.
    const Case cases[] = {
        {"echo as JSON", {{"POST /tokens", {Answer::Status(401, echo)}}}, "OAUTH - 204 - status 401"},
        {"echo as a form", {{"POST /tokens", {Answer::Status(400, "grant_type=password&username=ann&password=SeCrEt")}}},
         "OAUTH - 302 - status 400"},
        {"account refused with the header echoed",
         {{"POST /tokens", {Answer::Ok(kGrant)}},
          {"GET /accounts/7", {Answer::Status(403, "Authorization: Bearer acc1, password=SeCrEt")}}},
         "API - 201 - status 403"},
        {"account not JSON", {{"POST /tokens", {Answer::Ok(kGrant)}}, {"GET /accounts/7", {Answer::Ok("{password: SeCrEt")}}},
         "JSON data returned invalid: status 200"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        api = std::make_unique<TestAPIModule>(1500);
        ASSERT_TRUE(s_service->load(c.routes));
        QString text;
        int code = 0;
        // The password holds a space and a quote, so its echo appears JSON-escaped and must still
        // be found and masked.
        EXPECT_FALSE(api->Authenticate(QString(), "ann", "SeCrEt pass\"word", text, code));
        const QString all = log.messages().join('\n');
        EXPECT_TRUE(all.contains(QLatin1String(c.line))) << all.toStdString();
        EXPECT_FALSE(all.contains("SeCrEt")) << all.toStdString();
        // acc1 is the access token from kGrant; the echoed Authorization header must not carry it
        // into the log.
        EXPECT_FALSE(all.contains("acc1")) << all.toStdString();
    }
}

// Regression: masking went by field name only, so a service that echoed the
// password under another name, inside another value, in free text, XML or
// form pairs put it into qt.log, and the login failure box showed it. The
// password the program sent is masked wherever its text stands.
// Regression: its Base64 and \u-escaped echoes still reached qt.log, and a
// short password was masked inside words ("Wrong p***ssword for ***nn", an
// oracle for the password) and inside key names, so that "access_***ken"
// no longer hid its token.
// Regression: the password upper-cased, percent-encoded in lower-case hex
// or with "/!()" bare, with upper-case \u escapes, as the bare Base64 of
// "user:password", and tokens in elements, header lines of several words
// and session cookies still reached qt.log, the box and the crash archive;
// a short password starred ordinary words ("Sign *** failed" for "in"),
// each star showing the password. A text with a short password standing in
// it is withheld whole and says so.
TEST_F(APIModuleLoginTest, AnEchoedPasswordInAnyShapeStaysOutOfTheLogAndTheBox)
{
    // The password holds a space, a slash, &, angle brackets and both quotes, so JSON, XML and URL
    // encodings each change it.
    const QString strong = QStringLiteral("SeCrEt pass/w&rd<1>\"q'");
    // Base64 of the UTF-8 bytes. That row hides its first and last 12 characters rather than
    // SeCrEt, since the encoded form holds no plain text.
    const QString strongBase64 = QString::fromLatin1(strong.toUtf8().toBase64());
    // The text that stands in for a whole answer in which a short password appears; rows expect it
    // in both log and box.
    const QString withheld = QString::fromLatin1(kWithheldAnswer);
    struct Case
    {
        QString name;
        QString password;
        int status;
        QString body;       // {{password}} and the like: the password as the service echoes it
        QStringList hidden; // in neither the log nor the box, in any case
        QString kept;       // in the log (and the box, when box is empty)
        QString box;        // the box's whole text; empty: only hidden and kept are checked
    };
    const QStringList strongHidden{QStringLiteral("SeCrEt")};
    std::vector<Case> cases = {
        {"named as a value", strong, 400, R"({"value":"{{password|json}}","param":"password"})", strongHidden, {}, {}},
        {"under a short name", strong, 401, R"({"pw":"{{password|json}}"})", strongHidden, {}, {}},
        {"with the user name", strong, 401, R"({"credentials":"{{username}}:{{password|json}}"})", strongHidden, {}, {}},
        {"in the message", strong, 401, R"({"message":"Wrong password {{password|json}} for {{username}}"})",
         strongHidden, {}, {}},
        {"free text", strong, 400, "Wrong password {{password}} for {{username}}", strongHidden, {}, {}},
        {"XML", strong, 400, "<error><user>{{username}}</user><given>{{password|xml}}</given></error>", strongHidden, {},
         {}},
        {"form pairs", strong, 400, "user={{username}}&pw={{password|url}}", strongHidden, {}, {}},
        {"Base64", strong, 401, R"({"message":"bad","given":"{{password|base64}}"})",
         {strongBase64.left(12), strongBase64.right(12)}, QStringLiteral(R"("given":"***")"), {}},
        {"\\u-escaped", strong, 401, R"({"message":"Wrong password {{password|unicode}}"})",
         {QStringLiteral("SeCrEt"), QStringLiteral("\\u0053\\u0065")}, QStringLiteral("Wrong password ***"),
         QStringLiteral("Wrong password ***")},
        {"two letters inside the key names", QStringLiteral("to"), 401,
         R"({"message":"no","access_token":"TokA1{{password}}","refresh_token":"TokR1"})",
         {QStringLiteral("TokA1"), QStringLiteral("TokR1")},
         QStringLiteral(R"("access_token":***,"refresh_token":***)"), QStringLiteral("no")},
    };
    // Every shape real encoders write, with a long password and with one of
    // two characters (sent as Latin-1, as the login does).
    const QString longPassword = QString::fromUtf8(R"(Qu0kka pä/ss!(x)&<1>"q'~)");
    // Two characters; ä fits Latin-1, so the whole password is sent, and being short, any answer
    // holding it is withheld rather than starred.
    const QString shortPassword = QString::fromUtf8("ä&");
    const char *shapes[] = {"",       "|upper",     "|url",  "|urllower", "|quote",  "|quoteplus", "|component",
                            "|json",  "|jsonupper", "|xml",  "|base64",   "|base64url", "|unicode"};
    for (const QString &password : {longPassword, shortPassword}) {
        const bool isShort = password == shortPassword;
        // For the long password, two fragments are checked case-insensitively, so a partly masked
        // echo still fails; the short one is checked whole.
        const QStringList hidden = isShort ? QStringList{password} : QStringList{QStringLiteral("Qu0kka"), QStringLiteral("pä")};
        // For the long password the echo is starred in place and the rest of the sentence is kept.
        const QString wrong = QStringLiteral("Wrong password *** for ann");
        for (const char *shape : shapes) {
            // Names come out like "24 free text, shape |url" for the long password and "2 free
            // text, shape |url" for the short one.
            cases.push_back({QStringLiteral("%1 free text, shape %2").arg(password.size()).arg(QLatin1String(shape)),
                             password, 400, QStringLiteral("Wrong password {{password%1}} for {{username}}").arg(QLatin1String(shape)),
                             hidden, isShort ? withheld : wrong, isShort ? withheld : wrong});
        }
        cases.push_back({QStringLiteral("%1 in a message, upper-case \\u").arg(password.size()), password, 401,
                         R"({"message":"Wrong password {{password|jsonupper}} for {{username}}"})", hidden,
                         isShort ? withheld : QStringLiteral(R"({"message":"Wrong password *** for ann"})"),
                         isShort ? withheld : wrong});
        // The user name and password are encoded together. For the long password the log and box
        // keep the leading characters and star the rest.
        cases.push_back({QStringLiteral("%1 bare Base64 of user:password").arg(password.size()), password, 400,
                         "Wrong credentials {{username:password|base64}} for {{username}}", hidden,
                         isShort ? withheld : QStringLiteral("Wrong credentials YW5uO*** for ann"),
                         isShort ? withheld : QStringLiteral("Wrong credentials YW5uO*** for ann")});
        // This row and the next two expect the same starred text for both passwords. The value
        // sits under a token element, a header or a cookie, which is starred as a whole, so no
        // short-password text is left to withhold.
        cases.push_back({QStringLiteral("%1 token element").arg(password.size()), password, 400,
                         "<error><refresh_token>{{password|xml}}</refresh_token><user>{{username}}</user></error>", hidden,
                         "<error><refresh_token>***</refresh_token><user>ann</user></error>",
                         "<error><refresh_token>***</refresh_token><user>ann</user></error>"});
        // CR LF pairs become spaces, and the header's several-word value is starred together.
        cases.push_back({QStringLiteral("%1 header of several words").arg(password.size()), password, 403,
                         "Forbidden\r\nX-Password: my {{password}} words\r\nHost: example", hidden,
                         "Forbidden X-Password: *** Host: example", "Forbidden X-Password: *** Host: example"});
        cases.push_back({QStringLiteral("%1 session cookie").arg(password.size()), password, 403,
                         "Set-Cookie: session={{password|url}}; Path=/", hidden, "Set-Cookie: session=***; Path=/",
                         "Set-Cookie: session=***; Path=/"});
    }
    // Latin-1 on the wire: a character beyond it arrives as "?".
    cases.push_back({"sent as Latin-1", QString::fromUtf8("€uro Quokka/1"), 400,
                     "Wrong password {{password}} for {{username}}", {QStringLiteral("uro Quokka")},
                     QStringLiteral("Wrong password *** for ann"), QStringLiteral("Wrong password *** for ann")});
    // Short passwords among ordinary words: never starred. The password
    // "ann" goes last, as every later text with the user name would be
    // withheld.
    const std::vector<Case> words = {
        {"one letter among words", QStringLiteral("a"), 401, R"({"message":"Wrong password {{password}} for {{username}}"})",
         {}, withheld, withheld},
        {"three letters in free text", QStringLiteral("ord"), 400, "Wrong password {{password}} for {{username}}", {},
         withheld, withheld},
        {"a word of the message", QStringLiteral("in"), 401, R"({"message":"Sign in failed"})", {}, withheld, withheld},
        {"inside words only", QStringLiteral("in"), 401, R"({"message":"Login failed: invalid credentials"})", {},
         "Login failed: invalid credentials", "Login failed: invalid credentials"},
        {"the user name", QStringLiteral("ann"), 401, R"({"message":"Wrong password given for {{username}}"})", {},
         withheld, withheld},
    };
    cases.insert(cases.end(), words.begin(), words.end());

    // One controller and one log serve all rows; each row reads only the log lines added since it
    // began.
    LoginController controller;
    TestLogCapture log;
    QStringList allHidden;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ASSERT_TRUE(s_service->load({{"POST /tokens", {Answer::Echo(c.status, c.body)}}}));
        // Counts the lines already written, so this row's checks skip earlier rows.
        const int before = log.messages().size();
        EXPECT_FALSE(controller.Login(QString(), QStringLiteral("ann"), c.password));
        const auto requests = s_service->requests();
        ASSERT_EQ(requests.size(), 1);
        // Shows the echo is of a password that really left: the first character's Latin-1 byte is
        // in the body, which is "?" for €.
        EXPECT_TRUE(requests[0].body.contains(c.password.left(1).toLatin1())) << "the password was sent";
        const QString all = log.messages().mid(before).join('\n');
        // The failure box text the controller keeps from its last login.
        const QString &box = controller.m_lastMessage;
        EXPECT_TRUE(all.contains(QStringLiteral("OAUTH - ")) && all.contains(QStringLiteral("status %1").arg(c.status)))
            << all.toStdString();
        // Hidden fragments are checked case-insensitively, so the upper-case shapes cannot slip
        // past.
        for (const QString &h : c.hidden) {
            EXPECT_FALSE(all.contains(h, Qt::CaseInsensitive)) << h.toStdString() << " in " << all.toStdString();
            EXPECT_FALSE(box.contains(h, Qt::CaseInsensitive)) << h.toStdString() << " in " << box.toStdString();
        }
        // Gathers every row's fragments for the archive check at the end.
        allHidden << c.hidden;
        EXPECT_TRUE(all.contains(c.kept)) << all.toStdString();
        // Rows with an empty box check only hidden and kept; the others fix the box text exactly.
        if (!c.box.isEmpty()) {
            EXPECT_EQ(box.toStdString(), c.box.toStdString());
        }
        EXPECT_FALSE(box.isEmpty());
        // When a text is withheld, no stars may appear anywhere, since stars placed around a short
        // password would show where it stands.
        if (c.kept == withheld) {
            EXPECT_FALSE(all.contains(QLatin1String("***")) || box.contains(QLatin1String("***"))) << "starred words";
        }
    }

    // The crash archive takes qt.log as it was written.
    QTemporaryDir desktop;
    // Saves the log folder as an archive in a temporary folder. The archived qt.log must equal the
    // file byte for byte, and every gathered fragment must be absent from it.
    ASSERT_TRUE(SaveLogs::SaveAllLogs(QFileInfo(log.path()).absolutePath(), desktop.path()));
    QFile file(log.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray archived = ziptest::Content(desktop.filePath(QStringLiteral("QuillonLogs.zip")), QStringLiteral("qt.log"));
    EXPECT_EQ(archived, file.readAll());
    const QString archivedText = QString::fromUtf8(archived);
    EXPECT_TRUE(archivedText.contains(QLatin1String("OAUTH - 302 - status 400")));
    for (const QString &h : allHidden)
        EXPECT_FALSE(archivedText.contains(h, Qt::CaseInsensitive)) << h.toStdString();
}

// A password wholly beyond Latin-1 leaves as nothing but "?": that form
// tells nothing, and answers with a question mark in them stay readable,
// for that login and every later one.
// Regression: the all-"?" form was remembered as a sent secret, so every
// answer holding a "?" was withheld for the rest of the run.
TEST_F(APIModuleLoginTest, APasswordSentAsOnlyQuestionMarksWithholdsNoLaterAnswer)
{
    // Every password here lies wholly beyond Latin-1, so each is sent as a run of "?" only: one,
    // two, five or ten.
    const QString withheld = QString::fromLatin1(kWithheldAnswer);
    const char *answers[] = {
        "Wrong password? Try again.",
        "Forgot it? Reset it at https://service.example/reset?user=ann ?",
        "Too many tries ?? Wait a minute.",
        "Unknown user ????? for ann",
    };
    const char *passwords[] = {"€", "€€", "パスワード", "パスワードは長いです"};
    LoginController controller;
    for (const char *password : passwords) {
        // Each such login is followed by a plain one, so answers are checked right after the
        // all-"?" login and after an ordinary later one.
        for (const QString &sent : {QString::fromUtf8(password), QStringLiteral("plain-pw-71")}) {
            for (const char *answer : answers) {
                SCOPED_TRACE(std::string(password) + " then " + sent.toStdString() + ": " + answer);
                ASSERT_TRUE(s_service->load({{"POST /tokens", {Answer::Status(400, answer)}}}));
                EXPECT_FALSE(controller.Login(QString(), QStringLiteral("ann"), sent));
                // Every answer must come back whole, question marks included.
                EXPECT_EQ(controller.m_lastMessage.toStdString(), answer);
                EXPECT_NE(controller.m_lastMessage, withheld);
            }
        }
    }
    // The password itself is still masked where a service echoes it.
    ASSERT_TRUE(s_service->load({{"POST /tokens", {Answer::Status(400, "Wrong password パスワードは長いです for ann")}}}));
    EXPECT_FALSE(controller.Login(QString(), QStringLiteral("ann"), QString::fromUtf8("パスワードは長いです")));
    EXPECT_FALSE(controller.m_lastMessage.contains(QString::fromUtf8("パスワード"))) << controller.m_lastMessage.toStdString();
}

// account_id wins over id, so the first row gives 7, not 5. Numbers given as strings are read,
// while null and "x" give 0. The listed "0" and false spellings make JsonStringToBool false, and
// "1", "no", the empty string and "true" make it true, for both WebUser and WebChannel.
TEST(WebUserTest, MembersFollowTheFieldRule)
{
    struct Case
    {
        const char *json;
        unsigned long long id;
        const char *name;
        long long plan;
    };
    const Case cases[] = {
        {"{\"id\":5,\"account_id\":\"7\"}", 7, "", 0},
        {"{\"id\":5}", 5, "", 0},
        {"{\"plan_id\":null}", 0, "", 0},
        {"{\"username\":null}", 0, "", 0},
        {"{\"username\":\"u\",\"plan_id\":\"-1\"}", 0, "u", -1},
        {"{\"id\":\"x\"}", 0, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        QJsonValue v;
        ASSERT_TRUE(ScriptJson::Parse(QString::fromUtf8(c.json), v));
        const WebUser u(v);
        EXPECT_EQ(u.account_id, c.id);
        EXPECT_EQ(u.username, QString::fromUtf8(c.name));
        EXPECT_EQ(u.plan_id, c.plan);
    }
    for (const char *no : {"0", "false", "FALSE", "False"}) {
        EXPECT_FALSE(WebUser::JsonStringToBool(no)) << no;
        EXPECT_FALSE(WebChannel::JsonStringToBool(no)) << no;
    }
    for (const char *yes : {"1", "no", "", "true"}) {
        EXPECT_TRUE(WebUser::JsonStringToBool(yes)) << yes;
        EXPECT_TRUE(WebChannel::JsonStringToBool(yes)) << yes;
    }
}

// The controller starts on the singleton with an empty text and keeps each failure's text. A
// cached login leaves that text alone and lists one channel with id 1. A real login sets the
// account body as text and lists events in answer order.
TEST_F(APIModuleLoginTest, LoginControllerKeepsTheLastText)
{
    LoginController controller;
    EXPECT_EQ(controller.m_api, APIModule::getInstance());
    EXPECT_TRUE(controller.m_lastMessage.isEmpty());
    ASSERT_TRUE(s_service->load({{"POST /tokens", {Answer::Status(401, "{\"message\":\"Bad password\"}")}}}));
    EXPECT_FALSE(controller.Login(QString(), "ann", "x"));
    EXPECT_EQ(controller.m_lastMessage, "Bad password");
    EXPECT_TRUE(controller.Login(QString(), "Tolvane", "WinterCanalsGlowRed"));
    EXPECT_EQ(controller.m_lastMessage, QString()) << "the cached way leaves the text alone";
    bool failed = true;
    // failed starts true to show the call clears it.
    const std::vector<WebChannel> events = controller.GetChannelsList(failed);
    EXPECT_FALSE(failed);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, 1u);

    // draft_events answers an empty list first and 500 second, so the first listing succeeds with
    // the two events and the second comes back empty and failed.
    ASSERT_TRUE(s_service->load({{"POST /tokens", {Answer::Ok(kGrant)}},
                                 {"GET /accounts/7", {Answer::Ok(kAccount)}},
                                 {"GET /accounts/7/events", {Answer::Ok("{\"data\":[{\"id\":3},{\"id\":2}]}")}},
                                 {"GET /accounts/7/draft_events", {Answer::Ok("{\"data\":[]}"), Answer::Status(500)}}}));
    EXPECT_TRUE(controller.Login(QString(), "ann", "pw"));
    EXPECT_EQ(controller.m_lastMessage, QString::fromUtf8(kAccount));
    const std::vector<WebChannel> listed = controller.GetChannelsList(failed);
    EXPECT_FALSE(failed);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, 3u);
    EXPECT_EQ(listed[1].id, 2u);
    EXPECT_TRUE(controller.GetChannelsList(failed).empty());
    EXPECT_TRUE(failed);

    // Regression: the program's own texts went through the password mask,
    // so a short password ("to", "a", "go") turned the subscription text
    // into another and the subscription box into a failure box.
    ASSERT_TRUE(s_service->load({{"POST /tokens", {Answer::Ok(kGrant)}},
                                 {"GET /accounts/7", {Answer::Ok("{\"id\":7,\"plan_id\":-1}")}}}));
    // "to" stands as a word in the program's own subscription text, which must still come back
    // unchanged.
    EXPECT_FALSE(controller.Login(QString(), "ann", "to"));
    EXPECT_EQ(controller.m_lastMessage, "Subscribe to a Tolvane plan to go live.");
}

} // namespace
