/*
 * Client side of the web service, reached through one lazily made instance. It derives service
 * bases from settings, accepting https or plain http to a loopback host, and discovers server
 * addresses from the content host. It keeps the OAuth tokens under m_tokenLock and sends requests
 * through HttpHandler objects kept per thread and per timeout. ApiRequest attaches the tokens and,
 * after a 401, renews the access token through RefreshToken and tries once more. In cached mode,
 * the calls that check m_cachedMode answer without the network.
 */
#include "web/APIModule.h"

#include "Control/DebugLog.h"
#include "settings/GlobalSettings.h"
#include "settings/HarvolySettings.h"
#include "settings/SettingsObject.h"
#include "web/HttpHandler.h"
#include "web/ScriptJson.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QThread>

#include <map>
#include <memory>

APIModule *APIModule::m_instance = nullptr;

namespace {

// Attempts per discovery and per short link; a failed or refused answer uses up one attempt.
constexpr int kDiscoveryTries = 5;
constexpr int kShortUrlTries = 5;
// Discovery runs before the login window shows: each try is kept short.
constexpr int kDiscoveryTimeoutMs = 5000;

// The base rule: "https://" in front unless the text names its own scheme.
QString BaseFrom(const QString &text)
{
    return text.contains(QLatin1String("://")) ? text : QStringLiteral("https://") + text;
}

// Accepts localhost in any case, or an IP literal in the loopback range; other names are not
// resolved, since QHostAddress treats them as null.
bool IsLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// A service base from the settings, as requests may use it: https (a bare
// host gets it), or plain http to this machine only (the loopback fakes of
// the tests). Anything else would carry the password grant or the bearer
// token in the clear: "" and a log line.
QString SecureBase(const QString &text, const char *setting)
{
    // A bare host becomes https here, so the check can refuse only text that names its own scheme.
    const QString base = BaseFrom(text);
    const QUrl url(base);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && IsLoopbackHost(url.host())))
        return base;
    DebugLog("APIModule: the %s address %s://%s is not an https address: refused", setting, scheme, url.host());
    return QString();
}

// A server address from the network: an https URL or a bare host, nothing
// else (no other scheme, no user part, no path tricks).
bool AcceptableServerAddress(const QString &text)
{
    // Rejects empty text, spaces and line breaks, any scheme but https, a URL that is invalid in
    // strict mode, a missing host and a user part; a bare host passes with https added.
    if (text.isEmpty() || text.contains(QLatin1Char(' ')) || text.contains(QLatin1Char('\n')))
        return false;
    if (text.contains(QLatin1String("://")) && !text.startsWith(QLatin1String("https://")))
        return false;
    const QUrl url(BaseFrom(text), QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
           url.userInfo().isEmpty();
}

// A service base from the settings; only https bases are used for discovery.
QString SettingText(const settings::gkey::DefaultedKey<const char *> &key)
{
    return GlobalValue(key);
}

// Per-thread handlers, made and destroyed on their thread. The main thread's
// go before the application object (its network parts need it).
using HandlerMap = std::map<int, std::unique_ptr<HttpHandler>>;
// Keyed by timeout; APIModule always passes its fixed m_timeoutMs, so each thread ends up with one
// handler.
thread_local HandlerMap t_handlers;

// Runs as a Qt post routine while the application object is torn down on the main thread, clearing
// that thread's handlers.
void DropMainThreadHandlers()
{
    t_handlers.clear();
}

} // namespace

// Made on the first call with the api_call_timeout setting; later calls return the same object.
APIModule *APIModule::getInstance()
{
    if (!m_instance)
        m_instance = new APIModule(GlobalValue(settings::gkey::api_call_timeout));
    return m_instance;
}

APIModule::APIModule(int timeoutMs) : m_timeoutMs(timeoutMs) {}

// Frees the current broadcast object, if any, after taking it out atomically.
APIModule::~APIModule()
{
    delete m_currentBroadcast.exchange(nullptr);
}

// Makes this thread's handler on first use. The first time that happens on the main thread, the
// cleanup is registered with Qt once per process; the handlers of other threads go with their
// thread_local map.
HttpHandler *APIModule::Http()
{
    auto &slot = t_handlers[m_timeoutMs];
    if (!slot) {
        static std::once_flag cleanup;
        if (QCoreApplication::instance() &&
            QThread::currentThread() == QCoreApplication::instance()->thread())
            std::call_once(cleanup, [] { qAddPostRoutine(DropMainThreadHandlers); });
        slot = std::make_unique<HttpHandler>(m_timeoutMs);
    }
    return slot.get();
}

QString APIModule::ApiBase() const
{
    std::lock_guard<std::mutex> lock(m_baseLock);
    return m_apiBase;
}

QString APIModule::OAuthBase()
{
    settings::HarvolySettings *s = GetSettings();
    return SecureBase(s ? s->GetGlobal()->OAuthServer() : QString(), "OAuthServer");
}

// Sets the API base once from the ApiServer setting. Cached mode skips this, and a refused setting
// leaves the base empty, so a later call tries again.
void APIModule::SetApiHost()
{
    if (m_cachedMode.load())
        return;
    std::lock_guard<std::mutex> lock(m_baseLock);
    if (!m_apiBase.isEmpty())
        return;
    m_apiBase = SecureBase(GlobalValue(settings::gkey::ApiServer), "ApiServer");
}

// Returns the base up to its first slash, e.g. "https:" for an https base, or the whole base when
// it has no slash.
QString APIModule::GetServerProtocol() const
{
    const QString base = ApiBase();
    const int slash = base.indexOf(QLatin1Char('/'));
    return slash < 0 ? base : base.left(slash);
}

QString &APIModule::Encode(QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '/': out += QLatin1String("\\/"); break;
        case '"': out += QLatin1String("\\\""); break;
        case 8: out += QLatin1String("\\b"); break;
        case 12: out += QLatin1String("\\f"); break;
        case 10: out += QLatin1String("\\n"); break;
        case 13: out += QLatin1String("\\r"); break;
        case 9: out += QLatin1String("\\t"); break;
        default:
            // The other control characters are not allowed raw in JSON.
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    text = out;
    return text;
}

QString &APIModule::Decode(QString &text)
{
    text.replace(QLatin1String("\\t"), QLatin1String("\t"));
    text.replace(QLatin1String("\\r"), QLatin1String("\r"));
    text.replace(QLatin1String("\\n"), QLatin1String("\n"));
    text.replace(QLatin1String("\\f"), QLatin1String("\f"));
    text.replace(QLatin1String("\\b"), QLatin1String("\b"));
    text.replace(QLatin1String("\\\""), QLatin1String("\""));
    text.replace(QLatin1String("\\/"), QLatin1String("/"));
    for (int c = 1; c < 0x20; ++c)
        text.replace(QStringLiteral("\\u%1").arg(c, 4, 16, QLatin1Char('0')), QString(QChar(c)));
    text.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    return text;
}

// Fetches a server address from the https content host plus path, up to 5 times, each try with a
// timeout of at most 5 s (e.g. m_timeoutMs 30000 gives 5000). The first answer that passes
// AcceptableServerAddress is returned with *fromServer set; otherwise the default setting for the
// API or OAuth server is returned and *fromServer stays false.
QString APIModule::Discover(const char *path, bool *fromServer, bool api)
{
    const ServiceCallTime call(m_timeoutMs);
    if (fromServer)
        *fromServer = false;
    const QString fallback = SettingText(api ? settings::gkey::DefaultApiServer
                                             : settings::gkey::DefaultOAuthServer);
    const QString content = SettingText(settings::gkey::ContentServer);
    // Without an https content host, no request is made.
    if (!content.startsWith(QLatin1String("https://"))) {
        DebugLog("APIModule: the content host is not an https address: server discovery skipped");
        return fallback;
    }
    HttpHandler handler(qMin(m_timeoutMs, kDiscoveryTimeoutMs));
    const QUrl url(content + QLatin1String(path));
    for (int i = 0; i < kDiscoveryTries; ++i) {
        bool ok = false;
        QString text;
        int error = 0, status = 0;
        handler.GetResponse(url, ok, text, error, status);
        if (!ok)
            continue;
        if (AcceptableServerAddress(text)) {
            if (fromServer)
                *fromServer = true;
            return text;
        }
        DebugLog("APIModule: refused a server address that is not an https address");
    }
    return fallback;
}

QString APIModule::GetStoredAPIServer(bool *fromServer)
{
    return Discover("/quillon/apiserver.txt", fromServer, true);
}

QString APIModule::GetStoredOAuthServer(bool *fromServer)
{
    return Discover("/quillon/oauthserver.txt", fromServer, false);
}

// Returns the IP check server's answer text as is, or an empty string on failure; cached mode
// answers with the loopback address.
QString APIModule::GetMyIP()
{
    const ServiceCallTime call(m_timeoutMs);
    if (m_cachedMode.load())
        return QStringLiteral("127.0.0.1");
    bool ok = false;
    QString text;
    int error = 0, status = 0;
    PlainRequest(Verb::Get, QUrl(SettingText(settings::gkey::IpCheckServer) + QLatin1Char('/')),
                 QByteArray(), ok, text, error, status);
    return ok ? text : QString();
}

// Asks the short link server up to 5 times, with the long URL percent-encoded into the query. The
// answer text is returned unparsed, or the long URL itself when every try fails.
QString APIModule::GetShortUrl(const QString &longUrl)
{
    const ServiceCallTime call(m_timeoutMs);
    const QByteArray target = SettingText(settings::gkey::ShortLinkServer).toUtf8() +
                              "/v1/shorten?longUrl=" + QUrl::toPercentEncoding(longUrl);
    const QUrl url = QUrl::fromEncoded(target, QUrl::StrictMode);
    for (int i = 0; i < kShortUrlTries; ++i) {
        bool ok = false;
        QString text;
        int error = 0, status = 0;
        PlainRequest(Verb::Get, url, QByteArray(), ok, text, error, status);
        if (ok)
            return text;
    }
    return longUrl;
}

// Copies the tokens under the lock and reports whether any are set; out is overwritten either way.
bool APIModule::Tokens(OAuthData &out) const
{
    std::lock_guard<std::mutex> lock(m_tokenLock);
    out = m_oauth;
    return m_hasTokens;
}

void APIModule::SetTokens(const OAuthData &tokens)
{
    std::lock_guard<std::mutex> lock(m_tokenLock);
    m_oauth = tokens;
    m_hasTokens = true;
}

void APIModule::ClearTokens()
{
    std::lock_guard<std::mutex> lock(m_tokenLock);
    m_oauth = OAuthData();
    m_hasTokens = false;
}

// Renews the access token with the stored refresh token, and cached mode counts as success. With
// no tokens or an empty refresh token, m_authFailed is set and no request is made.
bool APIModule::RefreshToken()
{
    const ServiceCallTime call(m_timeoutMs);
    if (m_cachedMode.load()) {
        m_authFailed = false;
        return true;
    }
    SetApiHost();
    OAuthData tokens;
    if (!Tokens(tokens) || tokens.refreshToken.isEmpty()) {
        m_authFailed = true; // nothing to renew: not logged in
        return false;
    }
    bool ok = false;
    QString text;
    int error = 0, status = 0;
    // The token is one path segment, percent-encoded.
    const QUrl url =
        QUrl::fromEncoded(OAuthBase().toUtf8() + "/refresh/" + QUrl::toPercentEncoding(tokens.refreshToken));
    // PUT with an empty body and without the bearer tokens.
    PlainRequest(Verb::Put, url, QByteArray(), ok, text, error, status);
    QJsonValue answer;
    const bool parsed = ScriptJson::Parse(text, answer);
    if (ok && parsed) {
        const QJsonValue access = ScriptJson::Member(answer, QStringLiteral("access_token"));
        if (access.isString() && !access.toString().isEmpty()) {
            std::lock_guard<std::mutex> lock(m_tokenLock);
            // Only the access token is replaced, and only if the tokens were not cleared while the
            // request ran.
            if (m_hasTokens) {
                m_oauth.accessToken = access.toString();
                m_authFailed = false;
                return true;
            }
        }
    }
    // Only the service refusing the token ends the login; a server error, a
    // time-out or no connection says nothing about the token, so the session
    // stays as it was and the caller reports a connection problem.
    const bool refused =
        status == 401 ||
        (parsed && ScriptJson::Member(answer, QStringLiteral("error")).toString() == QLatin1String("invalid_grant"));
    // E.g. status 401, or a parsed body whose error member is invalid_grant, marks the login
    // failed; a 500 or a time-out leaves m_authFailed as it was.
    if (refused)
        m_authFailed = true;
    return false;
}

// Sends without tokens through this thread's handler.
void APIModule::PlainRequest(Verb verb, const QUrl &url, const QByteArray &body, bool &ok,
                             QString &text, int &error, int &status)
{
    HttpHandler *http = Http();
    switch (verb) {
    case Verb::Get: http->GetResponse(url, ok, text, error, status); break;
    case Verb::Post: http->GetResponsePost(url, body, ok, text, error, status); break;
    case Verb::Put: http->GetResponsePut(url, body, ok, text, error, status); break;
    case Verb::Delete: http->GetResponseDelete(url, ok, text, error, status); break;
    }
}

void APIModule::ApiRequest(Verb verb, const QUrl &url, const QByteArray &body, bool &ok,
                           QString &text, int &error, int &status)
{
    // At most two rounds; the tokens are read again each round, so the second round uses the
    // renewed access token.
    for (int round = 0; round < 2; ++round) {
        OAuthData tokens;
        Tokens(tokens);
        HttpHandler *http = Http();
        switch (verb) {
        case Verb::Get: http->GetResponse(url, ok, text, error, status, &tokens); break;
        case Verb::Post: http->GetResponsePost(url, body, ok, text, error, status, &tokens); break;
        case Verb::Put: http->GetResponsePut(url, body, ok, text, error, status, &tokens); break;
        case Verb::Delete: http->GetResponseDelete(url, ok, text, error, status, &tokens); break;
        }
        // Any status but 401, or the second round's result, is returned as is.
        if (status != 401 || round == 1)
            return;
        // A failed refresh keeps the first request's outputs.
        if (!RefreshToken())
            return;
    }
}
