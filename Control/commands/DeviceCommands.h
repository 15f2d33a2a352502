#pragma once
// The selected capture device, asked synchronously through the tree: the
// settings queries of the core send these, the camera node answers them.

#include "Control/Command.h"

#include <QString>

// A capture device's identity as the device lists and the settings hold it.
struct CaptureDeviceInfo
{
    QString deviceClass;
    QString name;
    QString id;
    QString uniqueId;
    bool isCaptureCard = false;
    bool hasAudio = false;
    QString input;
    int inputIndex = 0;
};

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
