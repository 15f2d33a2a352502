#pragma once
// RescalerCommander: brings every captured picture to the programme size.
// Camera pictures are cropped by the user's margins (and trimmed to fill the
// frame when auto crop is on); every picture is then fitted keeping its
// display aspect, with black bars where it does not fill the frame.
// Pins: in 0 (RGB24/RGB32 from the colour-space node) -> out 0 (compositor);
// every packet leaves on the pin number it came in on.
// Thread: pictures, start and stop on the processor wrapper's thread;
// ApplyVideoSettingsCmd on any thread. m_sizeLock guards the target size;
// each picture takes one snapshot of it.

#include "Control/CommandTarget.h"
#include "Control/Sync.h"

class Command;
class VideoFrame;

class RescalerCommander : public CommandTarget
{
public:
    RescalerCommander(CommandTarget *parent, const char *name);
    ~RescalerCommander() override;

    void initialize() override;
    void execCommand(Command *cmd) override;
    void ReceivePacket(Packet *packet, int inPin) override;
    void OnStartCommandPacket(Packet *packet) override;

    // The crop rectangle of a camera picture and its display ratio, from the
    // margins (1/9600 of the width, 1/5400 of the height), auto crop and the
    // input aspect (0 for none); always inside the w x h picture.
    struct Crop
    {
        int x, y, w, h;
        double pictureAspect;
    };
    static Crop CameraCrop(int w, int h, int targetW, int targetH, int left, int top, int right, int bottom,
                           bool autoCrop, double inputAspect, bool blackFrame);
    // The input aspect of the stored value v (1609 for 16:9): 0 when either
    // part is below 1.
    static double InputAspectFromSetting(int v);

private:
    void SetTargetSize(int width, int height);

    Mutex m_sizeLock;
    int m_targetWidth = 0;  // guarded by m_sizeLock
    int m_targetHeight = 0; // guarded by m_sizeLock
    // Set at start, read on the picture thread.
    int m_cropTop = 0;
    int m_cropRight = 0;
    int m_cropLeft = 0;
    int m_cropBottom = 0;
    bool m_autoCrop = false;
    double m_inputAspect = 0.0;
};
