#pragma once
// The selected capture device's rate and size, asked synchronously through
// the tree: the settings queries of the core send these, the camera node
// answers them. The queries that carry a device record sit beside it in
// capture/CaptureDeviceInfo.h.

#include "Control/Command.h"

#include <cstdint>
#include <string>
#include <utility>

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

// A capture device arrived, left, or its input stopped, was lost or changed.
// Always posted: by the capture layer's device watchers and by the camera
// node's own retry. Handled by the camera node and the windows that list
// video sources.
class DeviceStateEventCmd : public Command
{
public:
    enum State : int32_t {
        STATE_CONNECTED = 0,
        STATE_DISCONNECTED = 1,
        STATE_STOPPED = 2, // stopped, lost or input changed
    };
    DeviceStateEventCmd(std::string deviceId = std::string(), int32_t state = STATE_CONNECTED)
        : m_device_id(std::move(deviceId)), m_state(state)
    {
    }
    QUILLON_COMMAND_TYPE(DeviceStateEventCmd)
    std::string m_device_id; // exactly as the device lists give it
    int32_t m_state;
};
