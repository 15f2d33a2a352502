#pragma once
// CaptureDeviceInfo: the record with which video capture devices are listed,
// selected and remembered, and the two synchronous queries that carry it
// (sent by the application core, answered by the camera node; both sit above
// this library, so the record and its queries live here, below them).

#include "Control/Command.h"

#include <string>

struct CaptureDeviceInfo
{
    static constexpr const char *HDCAM_TYPE = "HD CAM";
    static constexpr const char *DVCAM_TYPE = "DV CAM";
    static constexpr const char *WEBCAM_TYPE = "WEB CAM";
    static constexpr const char *CAPTURECARD_TYPE = "Capture card";
    static constexpr const char *AUDIO_TYPE = "Audioin";

    std::string m_name;
    std::string m_model_id;    // a USB camera's vendor and product ids
    std::string m_device_name;
    std::string m_id;          // what SelectDevice takes and the settings key
    bool m_configurable = false;
    bool m_option = false;     // no device list sets it
    std::string m_kind;        // one of the *_TYPE texts
    bool m_certified = false;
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
