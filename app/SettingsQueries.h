#pragma once
// The one settings object and the synchronous device queries. The device
// queries run through the node tree on the caller's thread; the camera node
// answers them (nothing answers yet: the presets stand). Every function here
// takes no lock.

#include "Control/Command.h"
#include "app/placeholders/CaptureManager.h"
#include "settings/HarvolySettings.h"
#include "settings/SettingsObject.h"

#include <vector>


void GetSettingDeviceResolution(long &width, long &height);
// Only while the root's capture manager exists (between its initialize and
// its destruction).
void GetCaptureDeviceList(std::vector<CaptureDeviceInfo> &devices);
// Never below 2.0.
double GetSettingDeviceFps();
bool SettingDeviceAudioPresent(CaptureDeviceInfo &info);
void GetSettingDeviceInfo(CaptureDeviceInfo &info);

// The broadcast's frame rate as ticks per frame and ticks per second: the
// device's rate (global device_rate on, at least 2 fps) or the level's
// frames per second as a standard rate or on a 90000 time base.
void GetSettingsBroadcastFrameRate(long &ticksPerFrame, long &ticksPerSecond,
                                   settings::SettingsHandler<settings::GlobalSettings> global,
                                   settings::SettingsHandler<settings::GeneralSettings> general);

// Around a multi-quality broadcast: every profile encodes audio at the
// multi-quality level's sample rate; the members' own rates are remembered
// and put back by the restore.
void MultiQualityPrepareForStart(settings::HarvolySettings *settings);
void MultiQualityRestoreAfterStop(settings::HarvolySettings *settings);

// Answered by the camera node: the selected device's record.
class GetSettingDeviceInfoCmd : public Command
{
public:
    QUILLON_COMMAND_TYPE(GetSettingDeviceInfoCmd)
    CaptureDeviceInfo m_info;
};

class SettingDeviceAudioPresentCmd : public Command
{
public:
    QUILLON_COMMAND_TYPE(SettingDeviceAudioPresentCmd)
    CaptureDeviceInfo m_info;
    bool m_audioPresent = false;
};

class GetSettingDeviceFpsCmd : public Command
{
public:
    QUILLON_COMMAND_TYPE(GetSettingDeviceFpsCmd)
    // Frames per second of the answer; 0 for a pair that is no rate.
    double fps() const { return m_ticksPerFrame > 0 ? double(m_ticksPerSecond) / double(m_ticksPerFrame) : 0.0; }
    long m_ticksPerFrame = 1000;
    long m_ticksPerSecond = 30000;
};

class GetSettingDeviceResolutionCmd : public Command
{
public:
    QUILLON_COMMAND_TYPE(GetSettingDeviceResolutionCmd)
    long m_width = 0;
    long m_height = 0;
};
