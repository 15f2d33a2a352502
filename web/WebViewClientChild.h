#pragma once
// WebViewClientChild: the web view of mode 0, a widget that holds the
// engine's view as its child, always covering it. Its page delegates every
// link: a click on a link, or a link or script that asks for a new window,
// loads nothing and only emits WebLinkClicked with the link's URL. A server
// certificate the engine refuses is still taken when the web client's extra
// authorities vouch for it (web/TlsTrust.h).
//
// Main thread only.

#include "web/WebViewClientBase.h"

#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

// The page of a child view: turns link clicks and new-window requests into
// linkClicked without following them.
class LinkDelegatingPage : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit LinkDelegatingPage(QObject *parent);

    // The last link refused, so the aborted load it leaves behind is not
    // reported as a failed page.
    const QUrl &refusedUrl() const { return m_refused; }

signals:
    void linkClicked(const QUrl &url);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    // A page's console goes to the log as plain lines: the engine would
    // report a page's script error as a critical message, which the program
    // treats as an assertion.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                  const QString &source) override;

private:
    QUrl m_refused;
};

class WebViewClientChild : public WebViewClientBase
{
    Q_OBJECT
public:
    WebViewClientChild(QWidget *parent, Qt::WindowFlags flags);

    // The main frame's URL; empty while the page shows text set by WebSetHtml.
    QString WebUrl() override;
    QWebEngineView *GetWebView() override;
    void WebSetUrl(QString url) override;
    // Shows html with an empty base URL.
    void WebSetHtml(QString html) override;
    void WebEvaluateJavaScript(QString script, ScriptResult result) override;

public slots:
    void loadFinishedSlot(bool ok);
    void linkClickedSlot(QUrl url);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void loadingChangedSlot(const QWebEngineLoadingInfo &info);

    QWebEngineView *m_view;     // child widget, owned through Qt
    LinkDelegatingPage *m_page; // owned by m_view
    bool m_showsHtml = false;   // the page came from WebSetHtml
};
