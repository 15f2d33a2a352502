#pragma once
// Settings that point the web client, or the whole program, at the loopback
// fake of the web service (support/WebServiceFake.h).

#include "support/RootTestSupport.h"
#include "web/APIModule.h"

#include <QTemporaryDir>

// The web client is made once per test program, with the call time-out the
// settings hold then, and the root makes it before a test could set one:
// make it now with a short time-out, so that calls into silence end soon.
inline void MakeWebClientWithShortTimeout()
{
    QTemporaryDir dir;
    if (!dir.isValid() || !CopyShippedResources(dir.path()))
        return;
    settings::HarvolySettings shortTimeout(dir.path() + QLatin1Char('/'));
    shortTimeout.Load();
    shortTimeout.GetGlobal()->Set(settings::gkey::api_call_timeout, 1500);
    SetSettingsObject(&shortTimeout);
    APIModule::getInstance();
    SetSettingsObject(nullptr);
}

// Every server the web client talks to is the fake at base.
inline void PointServersAt(settings::SettingsHandler<settings::GlobalSettings> &g, const QString &base)
{
    for (const auto *key : {&settings::gkey::ApiServer, &settings::gkey::OAuthServer, &settings::gkey::ContentServer,
                            &settings::gkey::IpCheckServer, &settings::gkey::ShortLinkServer,
                            &settings::gkey::AnalyticsServer})
        g->Set(*key, base);
}

// The settings in the program's resources folder point every service at
// the fake at base; false when they could not be saved.
inline bool PointProgramAt(const QString &resources, const QString &base)
{
    settings::HarvolySettings s(resources + QLatin1Char('/'));
    s.Load();
    auto g = s.GetGlobal();
    for (const char *key : {"DApiServer", "DOAuthServer"})
        g->SetItemContent(key, base.toStdString());
    for (const auto *key : {&settings::gkey::ContentServer, &settings::gkey::IpCheckServer,
                            &settings::gkey::ShortLinkServer, &settings::gkey::AnalyticsServer})
        g->Set(*key, base);
    g->Set(settings::gkey::api_call_timeout, 5000);
    return s.Save();
}
