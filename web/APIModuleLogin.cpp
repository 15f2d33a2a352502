// APIModule: login, account, token refresh and sign-out.
#include "web/APIModule.h"

#include "Control/DebugLog.h"
#include "settings/GlobalSettings.h"
#include "settings/HarvolySettings.h"
#include "settings/SecretMask.h"
#include "settings/SettingsObject.h"
#include "web/HttpHandler.h"
#include "web/ScriptJson.h"

#include <algorithm>

namespace {

// SignOut asks the service up to five times to delete the refresh token.
constexpr int kSignOutTries = 5;

const char kSubscribe[] = "Subscribe to a Tolvane plan to go live.";
// The cached login's placeholder token and account record.
const char kPlaceholderToken[] = "storedstoredstoredstoredstoredst";
// Parsed into the user on a cached login; it has no plan field.
const char kCachedAccount[] =
    "{\"id\":1,\"username\":\"Cache\",\"email\":\"cache@tolvane.com\",\"first_name\":\"Cache\","
    "\"last_name\":\"Cached\",\"is_beta_quillon\":true}";

// A token or id as one path segment of a URL.
QByteArray Segment(const QString &text)
{
    // Percent-encoding keeps a "/" or "?" in a token inside its segment; callers build the URL
    // with QUrl::fromEncoded, so nothing is encoded twice.
    return QUrl::toPercentEncoding(text);
}

// The server's message in an error answer.
QString ServerMessage(const QJsonValue &answer)
{
    // "message" wins over "error_description"; with neither, a fixed text is given.
    QString text;
    if (ScriptJson::ReadField(answer, QStringLiteral("message"), text))
        return text;
    if (ScriptJson::ReadField(answer, QStringLiteral("error_description"), text))
        return text;
    return QStringLiteral("Unknown error.");
}

} // namespace

// Static and shared, created once and never deleted; GetChannels and Authenticate clear it.
QList<WebChannel> *APIModule::m_channels = new QList<WebChannel>;

void APIModule::SetUser(const WebUser &user)
{
    std::lock_guard<std::mutex> lock(m_tokenLock);
    // The copy is made under m_tokenLock, the same lock GetUser takes.
    m_user = std::make_unique<WebUser>(user);
}

bool APIModule::GetUser(WebUser &out) const
{
    std::lock_guard<std::mutex> lock(m_tokenLock);
    // With no user yet, out is left as it was and the result is false.
    if (!m_user)
        return false;
    out = *m_user;
    return true;
}

bool APIModule::CanStream() const
{
    WebUser user;
    // Without a user, or with a plan_id of -1, streaming is refused.
    return GetUser(user) && user.plan_id != -1;
}

bool APIModule::Authenticate(QString refreshToken, QString userName, QString password,
                             QString &text, int &code)
{
    const ServiceCallTime call(m_timeoutMs);
    SetApiHost();
    m_channels->clear();
    // Set first so that every early return below leaves the login marked failed.
    m_authFailed = true;

    if (userName == GlobalValue(settings::gkey::cached_login_user) &&
        password == GlobalValue(settings::gkey::cached_login_password)) {
        m_cachedMode = true;
        // The cached login holds placeholder tokens and talks to no service.
        SetTokens({QString::fromLatin1(kPlaceholderToken), QString::fromLatin1(kPlaceholderToken)});
        m_authFailed = false;
        QJsonValue account;
        ScriptJson::Parse(QString::fromLatin1(kCachedAccount), account);
        SetUser(WebUser(account));
        return true;
    }
    m_cachedMode = false;
    SetApiHost(); // not built yet when a cached login came first

    // A remembered user brings a stored refresh token and no password (the
    // password is never kept on disk), so the token goes first.
    if (!refreshToken.isEmpty()) {
        SetTokens({QString(), refreshToken});
        bool got = RefreshToken();
        if (got) {
            DebugLog("Debug!!!!!!! Got Info, going to get user information.");
            got = GetUserInfoFromToken();
        }
        if (got) {
            // A valid token for an account that cannot stream ends the login at once, without
            // trying the password.
            if (CanStream()) {
                m_authFailed = false;
                text = QStringLiteral("success");
                return true;
            }
            m_authFailed = true;
            text = QString::fromLatin1(kSubscribe);
            return false;
        }
        // A refresh token that failed is dropped so the password login starts without it.
        ClearTokens();
    }
    if (userName.isEmpty() || password.isEmpty()) {
        DebugLog("APIModule::Authenticate Failed to login: The username and/or password field is empty!");
        text = QStringLiteral("The username and/or password field is empty!");
        return false;
    }

    const bool success = PasswordGrant(userName, password, text, code);
    m_authFailed = !success;
    return success;
}

// Posts a password grant built from the settings' client id and secret, with the name and password
// escaped. An answer needs a string access token, a non-empty refresh token and a grant object,
// failing with code -3, -2 or -1 in that order. Only then are the user and tokens stored and the
// refresh token saved to the global settings. The account is then read, as the user's record.
bool APIModule::PasswordGrant(const QString &userName, const QString &password, QString &text,
                              int &code)
{
    QString user = userName;
    QString secret = password;
    const QString body = QStringLiteral("{\"grant_type\":\"password\",\"client_id\":\"") +
                         GlobalValue(settings::gkey::oauth_client_id) +
                         QStringLiteral("\",\"client_secret\":\"") +
                         GlobalValue(settings::gkey::oauth_client_secret) +
                         QStringLiteral("\",\"username\":\"") + Encode(user) +
                         QStringLiteral("\",\"password\":\"") + Encode(secret) +
                         QStringLiteral("\"}");
    // A service may echo the password in any shape: the log and the boxes
    // mask its text wherever it appears. It leaves as Latin-1, so a
    // character beyond that arrives as "?". A form made only of "?" tells
    // nothing and is not looked for: every later answer holding a "?"
    // would be withheld.
    RememberSentSecret(password, userName);
    const QString sent = QString::fromLatin1(password.toLatin1());
    const bool onlyMarks = std::all_of(sent.begin(), sent.end(), [](QChar c) { return c == QLatin1Char('?'); });
    if (sent != password && !onlyMarks)
        RememberSentSecret(sent, userName);
    bool ok = false;
    int status = 0;
    PlainRequest(Verb::Post, QUrl(OAuthBase() + QStringLiteral("/tokens")), body.toLatin1(), ok,
                 text, code, status);
    QJsonValue answer;
    // Parsed before ok is checked, so a refusal can show the server's own message.
    const bool valid = ScriptJson::Parse(text, answer);
    if (!ok) {
        DebugLog("APIModule::Authenticate Failed because of OAUTH - %d - %s", code, AnswerSummary(status, text));
        // The refusal is shown to the user: a short excerpt, however large
        // or unstructured the answer.
        text = AnswerExcerpt(valid ? ServerMessage(answer) : text);
        return false;
    }

    const QJsonValue access = ScriptJson::Member(answer, QStringLiteral("access_token"));
    if (!access.isString()) {
        text = QStringLiteral("access token is not found.");
        DebugLog("APIModule::Authenticate Failed to login: access token is not found.");
        code = -3;
        return false;
    }
    const QString accessToken = ScriptJson::Text(access);
    const QString refreshToken = ScriptJson::Text(ScriptJson::Member(answer, QStringLiteral("refresh_token")));
    if (accessToken.isEmpty() || refreshToken.isEmpty()) {
        DebugLog("APIModule::Authenticate Failed to login: Failed to find an grant in the result!");
        text = QStringLiteral("Failed to find an grant in the result");
        code = -2;
        return false;
    }
    const QJsonValue grant = ScriptJson::Member(answer, QStringLiteral("grant"));
    if (!grant.isObject()) {
        DebugLog("APIModule::Authenticate Failed to login: grant is no object!");
        text = QStringLiteral("grant is no object");
        code = -1;
        return false;
    }
    const WebUser granted(grant);
    SetUser(granted);
    SetTokens({accessToken, refreshToken});
    if (settings::HarvolySettings *s = GetSettings())
        s->GetGlobal()->RefreshToken(refreshToken);

    const QUrl account(ApiBase() + QStringLiteral("/accounts/") + QString::number(granted.account_id));
    // text and code now describe the account request; the grant answer's text is not used again.
    ApiRequest(Verb::Get, account, QByteArray(), ok, text, code, status);
    if (!ok) {
        DebugLog("APIModule::Authenticate Failed because of API - %d - %s", code, AnswerSummary(status, text));
        ScriptJson::Parse(text, answer);
        text = AnswerExcerpt(ServerMessage(answer));
        return false;
    }
    // body aliases text here: ReadAccount writes *text only after its last read of body.
    return ReadAccount(text, &text, &code);
}

// Reads an account answer into the user; with text and code, the login's
// failure texts are written there.
bool APIModule::ReadAccount(const QString &body, QString *text, int *code)
{
    QJsonValue value;
    bool success = true;
    if (!ScriptJson::Parse(body, value)) {
        // The parse error stands where a script engine would give a backtrace.
        DebugLog("APIModule::Authenticate Failed to login: JSON data returned invalid: %s!", AnswerSummary(200, body));
        if (text) {
            *text = QStringLiteral("user_data is no object");
            *code = -1;
        }
        return false;
    }
    // The user is replaced even when the answer turns out unusable below.
    const WebUser user(value);
    SetUser(user);
    if (user.account_id == 0) {
        DebugLog("APIModule::Authenticate Failed to login: Couldn't set AccountID: %s!", AnswerSummary(200, body));
        if (text) {
            *text = QStringLiteral("user_data is no object");
            *code = -1;
        }
        success = false;
    }
    // The plan is checked only on the login path; GetUserInfoFromToken passes no text, and
    // Authenticate checks CanStream itself.
    if (text && !CanStream()) {
        m_authFailed = true;
        *text = QString::fromLatin1(kSubscribe);
        *code = -1;
        success = false;
    }
    return success;
}

// Looks the access token up on the OAuth service to get its account_id, then reads that account
// quietly into the user. A missing token, a failed request or a null account_id gives false.
bool APIModule::GetUserInfoFromToken()
{
    const ServiceCallTime call(m_timeoutMs);
    OAuthData tokens;
    if (!Tokens(tokens) || tokens.accessToken.isEmpty())
        return false;
    bool ok = false;
    QString text;
    int error = 0, status = 0;
    PlainRequest(Verb::Get,
                 QUrl::fromEncoded(OAuthBase().toUtf8() + "/tokens/" + Segment(tokens.accessToken)),
                 QByteArray(), ok, text, error, status);
    if (!ok)
        return false;
    QJsonValue info;
    ScriptJson::Parse(text, info);
    const QJsonValue accountId = ScriptJson::Member(info, QStringLiteral("account_id"));
    if (accountId.isNull())
        return false;
    ApiRequest(Verb::Get,
               QUrl::fromEncoded(ApiBase().toUtf8() + "/accounts/" + Segment(ScriptJson::Text(accountId))),
               QByteArray(), ok, text, error, status);
    if (!ok)
        return false;
    return ReadAccount(text, nullptr, nullptr);
}

void APIModule::SignOut()
{
    const ServiceCallTime call(m_timeoutMs);
    OAuthData tokens;
    // Without tokens there is nothing to delete and nothing is cleared.
    if (!Tokens(tokens))
        return;
    const QUrl url = QUrl::fromEncoded(OAuthBase().toUtf8() + "/tokens/" + Segment(tokens.refreshToken));
    for (int i = 0; i < kSignOutTries; ++i) {
        bool ok = false;
        QString text;
        int error = 0, status = 0;
        PlainRequest(Verb::Delete, url, QByteArray(), ok, text, error, status);
        if (ok)
            break;
    }
    // The local tokens are dropped whether or not the service accepted the deletion.
    ClearTokens();
}
