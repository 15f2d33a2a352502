#include "web/WebViewController.h"

#include "Control/DebugLog.h"
#include "web/WebViewClientChild.h"

#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <unistd.h>

WebViewController::WebViewController(WebViewMode mode) : m_mode(mode)
{
    // The engine refuses to start its sandbox as root; a root run (a CI
    // container) gets it switched off, everyone else keeps it.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        DebugLog("WebViewController: running as root, the web page sandbox is off");
    }
    // The default profile's settings are the ones every view starts from.
    QWebEngineSettings *settings = QWebEngineProfile::defaultProfile()->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
}

WebViewController::~WebViewController() = default;

WebViewClientBase *WebViewController::CreateWebViewClientWindow(QWidget *parent, Qt::WindowFlags flags)
{
    if (m_mode != Mode0)
        return nullptr;
    return new WebViewClientChild(parent, flags);
}

void ClearWebViewCaches()
{
    QWebEngineProfile::defaultProfile()->clearHttpCache();
}
