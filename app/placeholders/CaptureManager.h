#pragma once
// Stand-in for the capture device layer: lists no devices until the real
// back-ends exist.

#include "Control/commands/DeviceCommands.h"

#include <vector>

class CaptureManager
{
public:
    // Replaces devices with every capture device known now: none yet.
    void GetDeviceList(std::vector<CaptureDeviceInfo> &devices) const;
};

// Restores a normal audio output when a desktop-audio capture device is the
// default; on Linux the output is never switched, so there is nothing to undo.
void UninstallAudioOutputFilter();
