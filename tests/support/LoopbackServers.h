#pragma once
// The shipped settings name web services outside this machine (analytics,
// content pages, the address check, short links). A test run must not send
// anything there, and where no name server answers each lookup waited 5 s
// or more, at the call or at the program's exit. Test copies of the
// settings point them at a closed port on loopback instead; a test that
// talks to one sets its own address (support/ServiceSettings.h).

#include "settings/GlobalKeys.h"
#include "settings/HarvolySettings.h"

#include <QString>

inline void KeepServersOnLoopback(settings::SettingsHandler<settings::GlobalSettings> g)
{
    for (const auto *key : {&settings::gkey::ContentServer, &settings::gkey::IpCheckServer,
                            &settings::gkey::ShortLinkServer, &settings::gkey::AnalyticsServer})
        g->Set(*key, QStringLiteral("https://127.0.0.1:9"));
}

// The settings folder's global file with those servers on loopback; with
// service, the web service's own addresses too (the program under test
// signs in with a command line's user at start).
inline bool KeepServersOnLoopback(const QString &folder, bool service = false)
{
    settings::HarvolySettings s(folder + QLatin1Char('/'));
    s.Load();
    auto g = s.GetGlobal();
    KeepServersOnLoopback(g);
    if (service)
        for (const char *key : {"DApiServer", "DOAuthServer"})
            g->SetItemContent(key, "https://127.0.0.1:9");
    return s.Save();
}
