#pragma once
// What a capture input hands its decoded pictures to. The data stays the
// caller's and is overwritten by the next picture: the receiver copies it
// during the call, on the caller's (device callback) thread.

#include "Control/VideoFrame.h"

class VideoCallbackReceive
{
public:
    virtual ~VideoCallbackReceive() = default;
    virtual void AddVideoFrame(double deviceTimeMs, double systemTimeMs, int size, unsigned char *data, int width,
                               int height, VideoFrame::Format format, int bytesPerLine, bool bottomUp) = 0;
};
