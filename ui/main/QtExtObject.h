#pragma once
// QtExtObject: the small object a page's JavaScript sees as
// window.QtExtObject, through a QWebChannel set on the main web view's page.
// Its slots hand links, a login result and chat messages to the program as
// signals; only OpenLinkInFlash is connected (to the main window's link
// slot), the other two reach nothing.
//
// Only the service's own pages reach it. The channel is on the page only
// while the main frame shows an https page whose origin (scheme, host, port)
// is one of the service's: the "ApiServer", "OAuthServer" and "WebSite"
// settings. Every change of the main frame's URL decides again, and every
// slot checks the origin once more before acting, since a call arrives later
// than the page made it. Text set with setHtml (the status pages) has no
// origin and never gets the bridge. What a page passes is data only: nothing
// is evaluated.
//
// The channel is asynchronous: a script injected at document creation sets
// window.QtExtObject once the channel is up, so a page script must wait for
// it. attachObject arms the current page again (the engine has no
// window-object-cleared signal).
//
// Main thread only. The main window owns it (Qt parent).

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QWebChannel;
class QWebEnginePage;
class QWebEngineView;

class QtExtObject : public QObject
{
    Q_OBJECT
public:
    explicit QtExtObject(QObject *parent);
    ~QtExtObject() override;

    // Attaches to view's page (null: stays detached) and arms it.
    void setWebView(QWebEngineView *view);
    QWebEnginePage *page() const;
    // True while the channel is set on the page.
    bool bridgeOpen() const;

    // An https URL whose origin is one of the configured service origins.
    static bool IsServiceOrigin(const QUrl &url);

public slots:
    void Flash_SendChatMessage(const QString &a, const QString &b);
    void Flash_LinkClicked(const QString &url);
    void FlashLinkClicked(const QString &url);
    void Flash_LoginResult(const QString &text);
    void attachObject();

signals:
    void SendChatMessage(QString a, QString b);
    void TwitterLogin(QString text);
    void OpenLinkInFlash(QUrl url);

private:
    // Sets or removes the channel for a main frame at url.
    void updateChannel(const QUrl &url);
    // The caller is still a service page; logs the refusal of method if not.
    bool callerTrusted(const char *method) const;

    QPointer<QWebEnginePage> m_page; // the view's page, owned by the view
    QWebChannel *m_channel;          // child; carries only this object
};
