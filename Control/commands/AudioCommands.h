#pragma once
// Queries about audio input devices: the core and the windows ask, the audio
// grabber answers.

#include "Control/Command.h"

#include <QString>
#include <vector>

// One audio input device as the audio grabber lists it.
struct AudioDevice
{
    QString name;
    QString id;
};

class GetAudioDeviceListCmd : public Command
{
public:
    explicit GetAudioDeviceListCmd(int kind = 1) : m_listKind(kind) {}
    QUILLON_COMMAND_TYPE(GetAudioDeviceListCmd)
    std::vector<AudioDevice> m_devices;
    bool m_flag = false;
    int m_listKind;
    bool m_flag1 = false;
    bool m_flag2 = false;
    bool m_flag3 = false;
};

class GetAllAudioDeviceCountCmd : public Command { public: QUILLON_COMMAND_TYPE(GetAllAudioDeviceCountCmd) int m_count = 0; };
