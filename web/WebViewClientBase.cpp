#include "web/WebViewClientBase.h"

WebViewClientBase::WebViewClientBase(WebViewControllerClient *client, QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), m_client(client)
{
}

QString WebViewClientBase::WebUrl()
{
    return QString();
}

QWebEngineView *WebViewClientBase::GetWebView()
{
    return nullptr;
}

void WebViewClientBase::WebSetUrl(QString) {}

void WebViewClientBase::WebSetHtml(QString) {}

void WebViewClientBase::WebEvaluateJavaScript(QString, ScriptResult result)
{
    if (result)
        result(QVariant());
}

void WebViewClientBase::OnWebLoadFinishedCommand(bool ok, QString)
{
    emit WebLoadFinished(ok);
}

void WebViewClientBase::OnWebClickedCommand(QUrl url)
{
    emit WebLinkClicked(url);
}
