#pragma once
// The selected capture device's rate and size, asked synchronously through
// the tree: the settings queries of the core send these, the camera node
// answers them. The queries that carry a device record sit beside it in
// capture/CaptureDeviceInfo.h.

#include "Control/Command.h"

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
