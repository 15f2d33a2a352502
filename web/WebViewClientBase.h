#pragma once
// WebViewClientBase: what a window sees of an embedded web view. A widget
// with a small virtual interface (load a URL or HTML, read the URL, run a
// script, hand out the engine's view) and two signals: a page finished
// loading, and a link was clicked. Links are never followed by the view: the
// window gets WebLinkClicked and decides. The base does nothing itself;
// WebViewClientChild is the view that does.
//
// Scripts run asynchronously in the engine: WebEvaluateJavaScript hands the
// result to a callback, later, on the main thread (not at all when the view
// is gone first).
//
// Main thread only.

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>

class QWebEngineView;

// What a view may ask of its owner. Nothing yet: the base keeps the pointer
// it is given and no view uses it.
class WebViewControllerClient
{
public:
    virtual ~WebViewControllerClient() = default;
};

class WebViewClientBase : public QWidget
{
    Q_OBJECT
public:
    using ScriptResult = std::function<void(const QVariant &)>;

    WebViewClientBase(WebViewControllerClient *client, QWidget *parent, Qt::WindowFlags flags);

    // The base: empty, null, nothing, nothing; the script's callback gets an
    // invalid value at once.
    virtual QString WebUrl();
    virtual QWebEngineView *GetWebView();
    virtual void WebSetUrl(QString url);
    virtual void WebSetHtml(QString html);
    virtual void WebEvaluateJavaScript(QString script, ScriptResult result);
    virtual void ParentMove() {}
    virtual void ParentHide() {}
    virtual void ParentShow() {}
    // Emit WebLoadFinished(ok) (text is not used) and WebLinkClicked(url).
    virtual void OnWebLoadFinishedCommand(bool ok, QString text);
    virtual void OnWebClickedCommand(QUrl url);

signals:
    void WebLoadFinished(bool ok);
    void WebLinkClicked(QUrl url);

protected:
    WebViewControllerClient *m_client; // not owned
};
