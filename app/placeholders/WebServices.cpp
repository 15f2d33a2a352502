#include "app/placeholders/WebServices.h"

#include "Control/DebugLog.h"
#include "settings/HarvolySettings.h"
#include "settings/SettingsObject.h"

APIModule::APIModule()
{
    if (auto *s = GetSettings())
        m_timeoutMs = s->GetGlobal()->Get(settings::gkey::api_call_timeout);
}

APIModule *APIModule::getInstance()
{
    static APIModule instance; // main thread
    return &instance;
}

WebBroadcast *APIModule::CreateBroadcast(bool, QString &reply, int &status, int &httpStatus)
{
    reply = QStringLiteral("not available");
    status = -1;
    httpStatus = 0;
    DebugLog("APIModule: web services are not available in this build: no broadcast created");
    return nullptr;
}

void APIModule::DeleteBroadcast(bool, QString &reply, int &status, int &httpStatus)
{
    reply = QStringLiteral("not available");
    status = -1;
    httpStatus = 0;
}

void APIModule::ReleaseBroadcast()
{
    m_current = nullptr;
}

void APIModule::SetCurrentBroadcast(WebBroadcast *broadcast)
{
    m_current = broadcast;
}

QString APIModule::GetStoredAPIServer()
{
    DebugLog("APIModule: web services are not available in this build: API server address unknown");
    return QString();
}

QString APIModule::GetStoredOAuthServer()
{
    return QString();
}

void MixPanel::DoMixpanelEvent(const QString &event, int)
{
    DebugLog("MixPanel: analytics are not available in this build: \"%s\" not sent", event);
}
