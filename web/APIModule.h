#pragma once
// APIModule: the program's one client of the service's web interface (the
// API server below the API base, and the OAuth server). Calls are blocking:
// each call, all its tries, pages and token refresh together, waits on the
// calling thread (its events keep running) for at most "api_call_timeout"
// (ServiceCallTime), through an HttpHandler of that thread's own.
//
// Threads: calls come from the main thread and from node threads. Each
// calling thread gets a handler made and destroyed on it, and each request
// hands back its own reply's results. m_tokenLock guards the token pair
// (readers take a copy); m_baseLock guards the API base; m_mutex guards the
// current broadcast and the next broadcast's request. None is held across a
// request.
//
// Secrets: tokens are never logged and never put in a log line's URL, and
// answer bodies reach the log only as AnswerSummary (web/HttpHandler.h); the
// login password is a sent secret there, masked in whatever shape it is
// echoed. An answer past HttpHandler::kMostAnswerBytes is refused. The
// API and OAuth bases are https (plain http to a loopback host only): a base
// set to anything else is refused, with a log line, and its calls fail.

#include "Control/Sync.h"
#include "web/OAuthData.h"
#include "web/WebBroadcast.h"
#include "web/WebChannel.h"
#include "web/WebEntryPoint.h"
#include "web/WebUser.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class HttpHandler;

// The next broadcast as the go-live step prepares it on the main thread;
// CreateBroadcast reads it there and on the threads that make a broadcast
// again after a reconnection, and the stream settings window reads the
// event. It goes in and out of the module whole.
struct BroadcastRequest
{
    long long eventId = 0;                   // the event it is made in; 0 in the preview-only mode
    std::optional<WebEntryPoint> entryPoint; // the chosen ingest transport; none before a choice
    QList<WebQuality> qualities;             // one stream per quality profile
    QString streamTitle;
    bool notifyFollowers = false; // handed to CreateBroadcast by the go-live step
};

class APIModule
{
public:
    // The one instance; made on first use with "api_call_timeout".
    static APIModule *getInstance();

    explicit APIModule(int timeoutMs);
    ~APIModule();
    APIModule(const APIModule &) = delete;
    APIModule &operator=(const APIModule &) = delete;

    // True while a broadcast is current.
    bool IsLive() const { return m_currentBroadcast.load() != nullptr; }
    // The API base's scheme with its colon ("https:"); "" before the base is built.
    QString GetServerProtocol() const;

    // Escapes a text in place for use inside a JSON string literal.
    static QString &Encode(QString &text);
    // Undoes Encode in place.
    static QString &Decode(QString &text);

    // Server discovery over https from the content host; the built-in default
    // after 5 failed tries. fromServer tells which of the two it is.
    QString GetStoredAPIServer(bool *fromServer = nullptr);
    QString GetStoredOAuthServer(bool *fromServer = nullptr);

    // Builds the API base once from "ApiServer" (not in the cached-login mode).
    void SetApiHost();
    // The public address as the IP-check service sees it; "" on failure.
    QString GetMyIP();
    // The short link for a URL; the URL itself when the shortener fails.
    QString GetShortUrl(const QString &longUrl);

    // Login in one of three ways (cached, stored refresh token, password
    // grant); text and code tell why one failed. A failure text taken from
    // the service's answer is a short excerpt with its secrets masked
    // (AnswerExcerpt), fit for a box.
    bool Authenticate(QString refreshToken, QString userName, QString password, QString &text,
                      int &code);
    // Fills the user from the current access token.
    bool GetUserInfoFromToken();
    // A new access token from the refresh token; false when none came. The
    // failed flag is raised only when the service refused the token (401 or
    // "invalid_grant"); other failures leave it as it was.
    bool RefreshToken();
    // Revokes the refresh token (up to 5 tries) and drops the tokens.
    void SignOut();
    // False only for an account whose plan may not stream (or no account).
    bool CanStream() const;
    // A copy of the logged-in account; false when there is none.
    bool GetUser(WebUser &out) const;

    // The account's events: newer, older and draft lists merged without
    // duplicates into list and m_channels; true when the drafts were read.
    bool GetChannels(QList<WebChannel> &list, QString &text, int &error, int &status);
    // True when the service says the event is gone.
    bool IsEventTakenDown(const WebChannel *channel);
    static bool ChannelAlreadyAdded(const QList<WebChannel> &list, const WebChannel *channel);

    // The account's RTMP ingest transports.
    bool GetEntryPoints(QList<WebEntryPoint> &list, QString &text, int &error, int &status);

    // Every event GetChannels found; main thread only. Never null.
    static QList<WebChannel> *m_channels;

    bool IsCachedMode() const { return m_cachedMode.load(); }
    bool IsAuthFailed() const { return m_authFailed.load(); }
    // A copy of the token pair; false when not logged in.
    bool Tokens(OAuthData &out) const;
    void SetTokens(const OAuthData &tokens);
    void ClearTokens();

    // Creates a broadcast for the prepared event, entry point, qualities and
    // title; null on failure. The caller owns the record.
    WebBroadcast *CreateBroadcast(bool notifyFollowers, QString &text, int &error, int &status);
    // The current broadcast becomes a clone of broadcast (null: none).
    void SetCurrentBroadcast(const WebBroadcast *broadcast);
    void ReleaseBroadcast();
    void DeleteBroadcast(bool expired, QString &text, int &error, int &status);
    bool ArchiveBroadcast(bool notifyFollowers, QString &text, int &error, int &status);
    // True when the recording is gone (or the login is the cached one).
    bool DeleteVideos(QString &text, int &error, int &status);
    // Start the background thumbnail upload / availability check.
    void SendScreenshot(QString filePath, int second);
    void CheckBroadcastTakenDown();
    // A copy of the current broadcast's quality of that profile (" Quality"
    // cut off), made under the lock; null when there is none.
    std::unique_ptr<WebQuality> GetCurrentPoint(QString name);
    void ReleasePoint(const WebQuality *quality);
    int PointUseCount();

    // The next broadcast's request, replaced or copied whole under m_mutex;
    // any thread.
    void SetBroadcastRequest(const ::BroadcastRequest &request);
    ::BroadcastRequest GetBroadcastRequest() const;

    int timeoutMs() const { return m_timeoutMs; }

    // The API base ("" before it is built or when refused) and the OAuth
    // base, read afresh ("" when refused).
    QString ApiBase() const;
    static QString OAuthBase();

protected:
    enum class Verb { Get, Post, Put, Delete };

    // A request to the API server with the current access token; a 401 gets
    // one refresh and, when that succeeds, one repeat.
    void ApiRequest(Verb verb, const QUrl &url, const QByteArray &body, bool &ok, QString &text,
                    int &error, int &status);
    // A request without a token (OAuth server, content host and the like).
    void PlainRequest(Verb verb, const QUrl &url, const QByteArray &body, bool &ok, QString &text,
                      int &error, int &status);
    // This thread's handler for the module's time-out.
    HttpHandler *Http();
    void SetUser(const WebUser &user);

    std::atomic<bool> m_cachedMode{false};
    std::atomic<bool> m_authFailed{false};

private:
    bool PasswordGrant(const QString &userName, const QString &password, QString &text, int &code);
    bool ReadAccount(const QString &body, QString *text, int *code);
    // One page of events: up to 6 tries, a persistent 401 ending them.
    bool FetchPage(const QString &url, const char *phase, QString &text, int &error, int &status);
    // Reads one page's "data" array into both lists; false when it is no array.
    bool ReadEvents(const QJsonValue &page, bool draft, unsigned long long accountId,
                    QList<WebChannel> &list, int &count, int *appended, QString *cursor,
                    bool cursorOnFirst, int *size);
    QString Discover(const char *path, bool *fromServer, bool api);

    static APIModule *m_instance;

    // Repeats a request to a broadcast URL up to 6 times; a 401 gets one
    // refresh and repeat, and a lasting 401 ends the tries. True on success.
    bool RepeatBroadcastCall(Verb verb, const QUrl &url, const QByteArray &body, QString &text,
                             int &error, int &status, bool *lasting401, const char *logLine);
    // The scheme part and the current broadcast's URL taken under the lock;
    // false when not live.
    bool CurrentUrl(bool videoPost, QString &url);

    mutable Mutex m_mutex; // guards the current broadcast's contents, m_pointUseCount and m_request
    std::atomic<WebBroadcast *> m_currentBroadcast{nullptr}; // written under m_mutex
    int m_pointUseCount = 0;                                  // guarded by m_mutex
    ::BroadcastRequest m_request;                             // guarded by m_mutex

    mutable std::mutex m_tokenLock;
    OAuthData m_oauth;      // guarded by m_tokenLock
    bool m_hasTokens = false; // guarded by m_tokenLock
    std::unique_ptr<WebUser> m_user; // guarded by m_tokenLock

    mutable std::mutex m_baseLock;
    QString m_apiBase; // guarded by m_baseLock; built once

    const int m_timeoutMs;
};
