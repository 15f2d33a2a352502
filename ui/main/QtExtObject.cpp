#include "ui/main/QtExtObject.h"

#include "Control/DebugLog.h"
#include "settings/SettingsObject.h"

#include <QFile>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace {

const char kObjectName[] = "QtExtObject";
const char kScriptName[] = "QtExtObject bridge";

// A setting's service address as an origin: a bare host means https, as it
// does for the web client.
QUrl SettingOrigin(const QString &text)
{
    if (text.isEmpty())
        return QUrl();
    return QUrl(text.contains(QLatin1String("://")) ? text : QStringLiteral("https://") + text);
}

// Runs in the page's main world: builds the channel's client over the
// transport the engine installs for a page with a channel, and publishes the
// object once the channel answers. Wrapped in a function so the client's
// names stay out of the page; armed once per transport the page gets.
QString ArmingScript()
{
    static const QString script = [] {
        QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        if (!file.open(QIODevice::ReadOnly)) {
            DebugLog("QtExtObject: the web channel's script is missing; no page gets the bridge");
            return QString();
        }
        return QStringLiteral("(function () {\n"
                              "if (typeof qt === 'undefined' || !qt.webChannelTransport) return;\n"
                              "if (window.__quillonBridgeTransport === qt.webChannelTransport) return;\n"
                              "Object.defineProperty(window, '__quillonBridgeTransport',\n"
                              "                      {value: qt.webChannelTransport, configurable: true});\n")
               + QString::fromUtf8(file.readAll())
               + QStringLiteral("\nnew QWebChannel(qt.webChannelTransport, function (channel) {\n"
                                "    window.QtExtObject = channel.objects.QtExtObject;\n"
                                "});\n"
                                "})();\n");
    }();
    return script;
}

} // namespace

QtExtObject::QtExtObject(QObject *parent) : QObject(parent), m_channel(new QWebChannel(this))
{
    m_channel->registerObject(QString::fromLatin1(kObjectName), this);
}

QtExtObject::~QtExtObject()
{
    // The page may outlive us for a moment (its view is a sibling).
    if (m_page && m_page->webChannel() == m_channel)
        m_page->setWebChannel(nullptr);
}

bool QtExtObject::IsServiceOrigin(const QUrl &url)
{
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return false;
    const QString configured[] = {
        GlobalValue(settings::gkey::ApiServer),
        GlobalValue(settings::gkey::OAuthServer),
        GlobalValue(settings::gkey::WebSite),
    };
    for (const QString &text : configured) {
        const QUrl origin = SettingOrigin(text);
        // QUrl keeps scheme and host in lower case.
        if (origin.scheme() == QLatin1String("https") && !origin.host().isEmpty() && origin.host() == url.host()
            && origin.port(443) == url.port(443))
            return true;
    }
    return false;
}

void QtExtObject::setWebView(QWebEngineView *view)
{
    if (!view || !view->page())
        return;
    m_page = view->page();
    QWebEngineScript script;
    script.setName(QString::fromLatin1(kScriptName));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(ArmingScript());
    m_page->scripts().insert(script);
    connect(m_page, &QWebEnginePage::urlChanged, this, &QtExtObject::updateChannel);
    // A load towards a foreign page closes the bridge before that page's
    // document exists; a page the channel reached only after its document
    // was made is armed once it has loaded.
    connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
            attachObject();
        else if (!IsServiceOrigin(info.url()) && m_page->webChannel())
            m_page->setWebChannel(nullptr);
    });
    attachObject();
}

QWebEnginePage *QtExtObject::page() const
{
    return m_page;
}

bool QtExtObject::bridgeOpen() const
{
    return m_page && m_page->webChannel() == m_channel;
}

void QtExtObject::updateChannel(const QUrl &url)
{
    if (!m_page)
        return;
    const bool service = IsServiceOrigin(url);
    if (service && m_page->webChannel() != m_channel)
        m_page->setWebChannel(m_channel, QWebEngineScript::MainWorld);
    else if (!service && m_page->webChannel())
        m_page->setWebChannel(nullptr);
}

void QtExtObject::attachObject()
{
    if (!m_page)
        return;
    updateChannel(m_page->url());
    if (bridgeOpen())
        m_page->runJavaScript(ArmingScript(), QWebEngineScript::MainWorld);
}

bool QtExtObject::callerTrusted(const char *method) const
{
    if (bridgeOpen() && IsServiceOrigin(m_page->url()))
        return true;
    // No address: it may carry a token.
    DebugLog("QtExtObject: %s refused, the page is not a service page", method);
    return false;
}

void QtExtObject::Flash_LinkClicked(const QString &url)
{
    if (callerTrusted("Flash_LinkClicked"))
        emit OpenLinkInFlash(QUrl(url));
}

void QtExtObject::FlashLinkClicked(const QString &url)
{
    if (callerTrusted("FlashLinkClicked"))
        emit OpenLinkInFlash(QUrl(url));
}

void QtExtObject::Flash_LoginResult(const QString &text)
{
    if (callerTrusted("Flash_LoginResult"))
        emit TwitterLogin(text);
}

void QtExtObject::Flash_SendChatMessage(const QString &a, const QString &b)
{
    if (callerTrusted("Flash_SendChatMessage"))
        emit SendChatMessage(a, b);
}
