#include "app/placeholders/WebServices.h"

#include "Control/DebugLog.h"

void MixPanel::DoMixpanelEvent(const QString &event, int)
{
    DebugLog("MixPanel: analytics are not available in this build: \"%s\" not sent", event);
}

void H264vSoftsEncoderCommander::CorrectProfileXml()
{
    DebugLog("H264vSoftsEncoderCommander: no encoder in this build: preset bitrates left as stored");
}
