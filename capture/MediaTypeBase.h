#pragma once
// A capture format: one combination of pixel format, size, frame rate,
// interlacing and stereoscopy that a video input can deliver. Each back-end
// has its own class; every one is held by std::shared_ptr and an empty
// pointer means "no format". Immutable once made, so any thread may read it.

#include "Control/VideoFrame.h"

#include <memory>
#include <string>
#include <vector>

class MediaTypeBase
{
public:
    virtual ~MediaTypeBase() = default;
    // The device's name for the source pixel format.
    virtual std::string GetSrcFormatName() const = 0;
    // The display name of the whole format, as the format lists show it.
    virtual std::string GetName() const = 0;
    virtual VideoFrame::Format GetFormat() const = 0;
    virtual long GetWidth() const = 0;
    // Of one picture.
    virtual long GetHeight() const = 0;
    // ticksPerSec / ticksPerFrame frames per second (1001 and 30000 for 29.97).
    virtual void GetFrameRate(long &ticksPerFrame, long &ticksPerSec) const = 0;
    virtual bool IsInterlaced() const = 0;
    // Each frame carries two pictures (left and right eye).
    virtual bool Has3D() const = 0;
};

using MediaTypePtr = std::shared_ptr<MediaTypeBase>;
using MediaTypeList = std::vector<MediaTypePtr>;
