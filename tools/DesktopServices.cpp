/*
 * Checks an address before passing it to QDesktopServices; every refusal or desktop failure logs
 * only the scheme and returns false. The window helpers do nothing.
 */
#include "tools/DesktopServices.h"

#include "Control/DebugLog.h"

#include <QDesktopServices>
#include <QUrl>

bool openUrl(const char *url)
{
    if (!url) {
        DebugLog("openUrl: no address");
        return false;
    }
    // StrictMode marks a malformed address invalid rather than repairing it, so the check below
    // refuses it.
    const QUrl parsed(QString::fromLatin1(url), QUrl::StrictMode);
    const QString scheme = parsed.scheme(); // QUrl keeps schemes in lower case
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || parsed.host().isEmpty()) {
        // Only the scheme: the address may carry a token.
        DebugLog("openUrl: refused an address with scheme \"%s\"", scheme);
        return false;
    }
    if (!QDesktopServices::openUrl(parsed)) {
        DebugLog("openUrl: the desktop could not open the %s address", scheme);
        return false;
    }
    return true;
}

void WindowDisableUpdate() {}

void WindowEnableUpdate() {}

void WidgetDisableShadow(QWidget *) {}
