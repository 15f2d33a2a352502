#include "web/WebViewClientChild.h"

#include "Control/DebugLog.h"
#include "web/TlsTrust.h"

#include <QResizeEvent>
#include <QWebEngineCertificateError>
#include <QWebEngineView>

namespace {

// A window a page asked for: never shown; its first navigation is handed to
// the page that asked, as a link click, and then it goes.
class NewWindowCatcher : public QWebEnginePage
{
public:
    NewWindowCatcher(LinkDelegatingPage *opener) : QWebEnginePage(opener), m_opener(opener) {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        if (!m_done) {
            m_done = true;
            emit m_opener->linkClicked(url);
            deleteLater();
        }
        return false;
    }

private:
    LinkDelegatingPage *m_opener;
    bool m_done = false;
};

const char kStyle[] = "QWebView {border: none;background-color: transparent;color: #D0D0D0;}";

} // namespace

LinkDelegatingPage::LinkDelegatingPage(QObject *parent) : QWebEnginePage(parent) {}

bool LinkDelegatingPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool)
{
    if (type != NavigationTypeLinkClicked)
        return true;
    m_refused = url;
    emit linkClicked(url);
    return false;
}

QWebEnginePage *LinkDelegatingPage::createWindow(WebWindowType)
{
    return new NewWindowCatcher(this);
}

void LinkDelegatingPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                                  int line, const QString &)
{
    // Neither the text nor the page's address: either may carry a token.
    Q_UNUSED(message);
    DebugLog("Web page console: a level %d message from line %d", int(level), line);
}

WebViewClientChild::WebViewClientChild(QWidget *parent, Qt::WindowFlags flags)
    : WebViewClientBase(nullptr, parent, flags), m_view(new QWebEngineView(this)), m_page(new LinkDelegatingPage(m_view))
{
    m_view->setPage(m_page);
    setStyleSheet(QString::fromLatin1(kStyle));
    m_view->setStyleSheet(QString::fromLatin1(kStyle));
    m_view->resize(size());
    // loadFinished would also report the load a refused link aborts; the
    // loading states tell that one apart.
    connect(m_page, &QWebEnginePage::loadingChanged, this, &WebViewClientChild::loadingChangedSlot);
    connect(m_page, &LinkDelegatingPage::linkClicked, this, &WebViewClientChild::linkClickedSlot);
    // The engine trusts the system's authorities only; a private one the web
    // client trusts is honoured here too. Anything else stays refused.
    connect(m_page, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError &refused) {
        QWebEngineCertificateError error = refused;
        if (error.type() == QWebEngineCertificateError::CertificateAuthorityInvalid && error.isOverridable()
            && WebChainTrusted(error.certificateChain(), error.url().host()))
            error.acceptCertificate();
    });
}

QString WebViewClientChild::WebUrl()
{
    if (m_showsHtml)
        return QString();
    return m_page->url().toString();
}

QWebEngineView *WebViewClientChild::GetWebView()
{
    return m_view;
}

void WebViewClientChild::WebSetUrl(QString url)
{
    m_showsHtml = false;
    m_view->load(QUrl(url));
}

void WebViewClientChild::WebSetHtml(QString html)
{
    m_showsHtml = true;
    m_view->setHtml(html, QUrl());
}

void WebViewClientChild::WebEvaluateJavaScript(QString script, ScriptResult result)
{
    m_page->runJavaScript(script, [result](const QVariant &value) {
        if (result)
            result(value);
    });
}

void WebViewClientChild::loadingChangedSlot(const QWebEngineLoadingInfo &info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        loadFinishedSlot(true);
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        loadFinishedSlot(false);
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        if (info.url() != m_page->refusedUrl())
            loadFinishedSlot(false);
        break;
    case QWebEngineLoadingInfo::LoadStartedStatus:
        break;
    }
}

void WebViewClientChild::loadFinishedSlot(bool ok)
{
    emit WebLoadFinished(ok);
}

void WebViewClientChild::linkClickedSlot(QUrl url)
{
    emit WebLinkClicked(url);
}

void WebViewClientChild::resizeEvent(QResizeEvent *event)
{
    WebViewClientBase::resizeEvent(event);
    m_view->resize(event->size());
}
