#pragma once
// Stand-ins for the web services client, the analytics client and the web
// view factory. The web API answers "not available" to everything: no
// broadcast is ever created or deleted, no server address is fetched.

#include <QString>

class WebBroadcast
{
};

class APIModule
{
public:
    static APIModule *getInstance();

    bool IsLive() const { return m_current != nullptr; }
    // Returns null: the service is not reachable from this build.
    WebBroadcast *CreateBroadcast(bool notifyFollowers, QString &reply, int &status, int &httpStatus);
    void DeleteBroadcast(bool expired, QString &reply, int &status, int &httpStatus);
    void ReleaseBroadcast();
    void SetCurrentBroadcast(WebBroadcast *broadcast);
    // Empty: no address is known; callers keep what they have.
    QString GetStoredAPIServer();
    QString GetStoredOAuthServer();

    int callTimeoutMs() const { return m_timeoutMs; }

private:
    APIModule();
    WebBroadcast *m_current = nullptr;
    int m_timeoutMs = 30000;
};

namespace MixPanel {
// Usage analytics: nothing is sent from this build.
void DoMixpanelEvent(const QString &event, int detail);
} // namespace MixPanel

class WebViewController
{
public:
    enum WebViewMode { Mode0 = 0 };
    explicit WebViewController(WebViewMode mode) : m_mode(mode) {}
    WebViewMode mode() const { return m_mode; }

private:
    WebViewMode m_mode;
};

