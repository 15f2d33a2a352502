/*
 * Accepts analytics events and only logs that each one was not sent.
 */
#include "app/placeholders/WebServices.h"

#include "Control/DebugLog.h"

void MixPanel::DoMixpanelEvent(const QString &event, int)
{
    DebugLog("MixPanel: analytics are not available in this build: \"%s\" not sent", event);
}
