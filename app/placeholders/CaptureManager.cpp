/*
 * Only logs that there is nothing to restore; no audio state is touched.
 */
#include "app/placeholders/CaptureManager.h"

#include "Control/DebugLog.h"

void UninstallAudioOutputFilter()
{
    DebugLog("UninstallAudioOutputFilter: audio output was not switched, nothing to restore");
}
