#include "app/placeholders/CaptureManager.h"

#include "Control/DebugLog.h"

void CaptureManager::GetDeviceList(std::vector<CaptureDeviceInfo> &devices) const
{
    devices.clear();
}

void UninstallAudioOutputFilter()
{
    DebugLog("UninstallAudioOutputFilter: audio output was not switched, nothing to restore");
}
