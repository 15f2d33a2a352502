#pragma once
// Stand-in for the capture device layer: lists no devices until the real
// back-ends exist.

#include <QString>
#include <vector>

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

class CaptureManager
{
public:
    // Replaces devices with every capture device known now: none yet.
    void GetDeviceList(std::vector<CaptureDeviceInfo> &devices) const;
};

// Restores a normal audio output when a desktop-audio capture device is the
// default; on Linux the output is never switched, so there is nothing to undo.
void UninstallAudioOutputFilter();
