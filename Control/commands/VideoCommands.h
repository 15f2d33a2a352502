#pragma once
// Commands that steer the picture path: the programme's video settings and
// the user's colour correction.

#include "Control/Command.h"

#include <cstdint>

// The video settings a quality change applies; height comes first. The
// rescaler takes the picture size from it.
class ApplyVideoSettingsCmd : public Command
{
public:
    ApplyVideoSettingsCmd(int height = 0, int width = 0, double fps = 0.0, bool vbr = false, int bitrate = 0,
                          int qualityOrCpu = 0, int keyFrameInterval = 0, bool highProfile = false,
                          bool fastRateControl = false, bool higherProfile = false)
        : m_height(height), m_width(width), m_fps(fps), m_vbr(vbr), m_bitrate(bitrate),
          m_qualityOrCpu(qualityOrCpu), m_keyFrameInterval(keyFrameInterval), m_highProfile(highProfile),
          m_fastRateControl(fastRateControl), m_higherProfile(higherProfile)
    {
    }
    QUILLON_COMMAND_TYPE(ApplyVideoSettingsCmd)
    int32_t m_height;
    int32_t m_width;
    double m_fps;
    bool m_vbr;
    int32_t m_bitrate;
    int32_t m_qualityOrCpu;
    int32_t m_keyFrameInterval;
    bool m_highProfile;
    bool m_fastRateControl;
    bool m_higherProfile;
};

// Sent by the colour-correction dialog when its factors or its switch
// change; 1, 1, 0 is the identity. Luma standard 0 is BT.601, 1 BT.709.
class ColorCorrectionSettingsCmd : public Command
{
public:
    ColorCorrectionSettingsCmd(double lumaGain = 1.0, double chromaGain = 1.0, double hueAngle = 0.0,
                               int32_t lumaStandard = 0)
        : m_lumaGain(lumaGain), m_chromaGain(chromaGain), m_hueAngle(hueAngle), m_lumaStandard(lumaStandard)
    {
    }
    QUILLON_COMMAND_TYPE(ColorCorrectionSettingsCmd)
    double m_lumaGain;
    double m_chromaGain;
    double m_hueAngle; // radians
    int32_t m_lumaStandard;
};
