#pragma once
// The broadcast's frame rate, read by the root's start, the encoders and the
// capture nodes alike.

#include "settings/GlobalSettings.h"
#include "settings/LevelSettings.h"
#include "settings/SettingsBase.h"

// The broadcast's frame rate as ticks per frame and ticks per second: the
// device's rate (global device_rate on, at least 2 fps; asked through the
// root with GetSettingDeviceFpsCmd) or the level's frames per second as a
// standard rate or on a 90000 time base.
void GetSettingsBroadcastFrameRate(long &ticksPerFrame, long &ticksPerSecond,
                                   settings::SettingsHandler<settings::GlobalSettings> global,
                                   settings::SettingsHandler<settings::GeneralSettings> general);

namespace settings {
class HarvolySettings;
}

// The period (ms) of one picture at the broadcast's frame rate for the
// current level (a multi-quality level's highest member, whose rate the
// clock keeps); 0 when there is no rate.
double BroadcastFramePeriodMs(settings::HarvolySettings &store);
