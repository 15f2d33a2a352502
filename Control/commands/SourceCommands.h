#pragma once
// The compositor's requests for capture sources. It executes them
// synchronously through the root when its layout starts or stops needing the
// camera or the screen; the frame clock and the source nodes handle them.

#include "Control/Command.h"

#include <cstdint>

// Bits of the flags byte.
enum SourceFlags : uint8_t {
    SOURCE_CAMERA = 1,
    SOURCE_SCREEN = 2,
};

class StartSourceCmd : public Command
{
public:
    explicit StartSourceCmd(uint8_t flags = 0) : m_flags(flags) {}
    QUILLON_COMMAND_TYPE(StartSourceCmd)
    uint8_t m_flags;
};

class StopSourceCmd : public Command
{
public:
    explicit StopSourceCmd(uint8_t flags = 0) : m_flags(flags) {}
    QUILLON_COMMAND_TYPE(StopSourceCmd)
    uint8_t m_flags;
};

// Posted by the source node at broadcast time zero; the window controllers
// show the live windows.
class ShowBroadcastingUiCmd : public Command { public: QUILLON_COMMAND_TYPE(ShowBroadcastingUiCmd) };

// Executed synchronously by the source node on the clock thread when the
// global sync device's clock model is lost or comes back; the measure node
// takes it into its frame-rate adaptation.
class DeviceSyncLostCmd : public Command { public: QUILLON_COMMAND_TYPE(DeviceSyncLostCmd) };

// Asks the source node to re-create the audio inputs (the capture device's
// own audio stays). Nothing in the program sends it.
// Its id is reserved in the registry: no class is listed there.
class RestartAudioDevicesCmd : public Command
{
public:
    static constexpr int kType = cmd_id::ReservedRestartAudioDevicesCmd;
    int type() const override { return kType; }
    const char *typeStr() const override { return "RestartAudioDevicesCmd"; }
};

// A stop time point in capture milliseconds; the source node rebases it onto
// the broadcast's time line for the encoders. Nothing in the program sends
// it; its id is reserved in the registry.
class SetStopTimePointCmd : public Command
{
public:
    explicit SetStopTimePointCmd(double time = 0.0) : m_time(time) {}
    static constexpr int kType = cmd_id::ReservedSetStopTimePointCmd;
    int type() const override { return kType; }
    const char *typeStr() const override { return "SetStopTimePointCmd"; }
    double m_time;
};
