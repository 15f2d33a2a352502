/*
 * Builds an address on the service's web site from the WebSite setting, and falls back to the
 * built-in site unless the setting is a plain https address with a host.
 */
#include "web/ServicePages.h"

#include "Control/DebugLog.h"
#include "settings/SettingsObject.h"

#include <QUrl>

QString ServicePageUrl(const char *path)
{
    QString site = GlobalValue(settings::gkey::WebSite);
    // Trailing slashes are chopped because every path begins with "/".
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    const QUrl url(site, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
        !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) {
        DebugLog("ServicePageUrl: the web site setting is not an https address; the built-in one is used");
        site = QString::fromUtf8(settings::gkey::WebSite.def);
    }
    return site + QLatin1String(path);
}
