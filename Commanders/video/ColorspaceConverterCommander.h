#pragma once
// ColorspaceConverterCommander: the first and the last node of the
// processor's picture chain.
// Pins: in 1 -> out 1 captured pictures, made RGB32 (RGB24 passes) and merged
// to an anaglyph when stereo; in 0 -> out 0 programme pictures, RGB made
// YUV12 for the encoders. Other packets leave on the pin they came in on.
// Thread: the processor wrapper's; the two class-level routines touch no
// node state and run on any thread. No locks of its own.

#include "Control/CommandTarget.h"

class Command;
class VideoFrame;

class ColorspaceConverterCommander : public CommandTarget
{
public:
    ColorspaceConverterCommander(CommandTarget *parent, const char *name);
    ~ColorspaceConverterCommander() override;

    void execCommand(Command *cmd) override;
    void ReceivePacket(Packet *packet, int inPin) override;
    void OnStopCommandPacket() override;
    void OnStartCommandPacket(Packet *packet) override;

    // A new RGB32 picture made from frame (halved while converting when it is
    // UYVY or HDYC and at least twice the target both ways), or null: buffer
    // refused (logged, alert posted), size beyond a buffer, or a format
    // without a conversion (logged). frame is neither changed nor released.
    static VideoFrame *ColorspaceConvertToRgb(const VideoFrame *frame, int targetWidth, int targetHeight);
    // Merges a stereo RGB24/RGB32 picture in place into one red/cyan picture;
    // a single picture, or one that breaks the layout's conditions, is left
    // unchanged.
    static void ConvertFrameToAnaglyph(VideoFrame *frame);

private:
    VideoFrame *ConvertToYuv12(VideoFrame *frame);

    int m_targetWidth = 0;  // processor thread
    int m_targetHeight = 0; // processor thread
    const bool m_anaglyph = true;
};

// What a node does when it is refused a picture buffer: one log line with its
// class name, and the alert to the main thread.
void ReportPictureBufferRefused(const char *className);
