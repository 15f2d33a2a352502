#pragma once
// The synchronous device queries and the settings rules around a start. The
// device queries run through the node tree on the caller's thread; the camera
// node answers them (nothing answers yet: the presets stand). Nothing here
// takes a lock but the short one around the capture manager's registration.

#include "Control/commands/DeviceCommands.h"
#include "capture/CaptureDeviceInfo.h"
#include "capture/CaptureManager.h"
#include "settings/BroadcastFrameRate.h"
#include "settings/HarvolySettings.h"
#include "settings/SettingsObject.h"

#include <memory>
#include <vector>

void GetSettingDeviceResolution(long &width, long &height);
// The root's capture manager: set by its initialize, cleared before it goes.
// Any thread.
void SetCaptureManager(std::shared_ptr<CaptureManager> manager);
// Only while the root's capture manager exists (between its initialize and
// its destruction).
void GetCaptureDeviceList(std::vector<CaptureDeviceInfo> &devices);
// Never below 2.0.
double GetSettingDeviceFps();
bool SettingDeviceAudioPresent(CaptureDeviceInfo &info);
void GetSettingDeviceInfo(CaptureDeviceInfo &info);

// Around a multi-quality broadcast: every profile encodes audio at the
// multi-quality level's sample rate; the members' own rates are remembered
// and put back by the restore.
void MultiQualityPrepareForStart(settings::HarvolySettings *settings);
void MultiQualityRestoreAfterStop(settings::HarvolySettings *settings);
