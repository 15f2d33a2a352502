#pragma once
// GenericMediaType: a media type that holds its values itself and writes
// itself into, and reads itself from, an XmlChunk named "GenericMediaType".
// Not locked: an object is changed only by Unserialize on its owner's thread.

#include "capture/StoredMediaType.h"

#include <string>

class GenericMediaType : public StoredMediaType
{
public:
    // ticksPerFrame must be positive: the display name divides by it.
    GenericMediaType(VideoFrame::Format format = VideoFrame::NONE, long width = 0, long height = 0,
                     long ticksPerFrame = 1, long ticksPerSec = 0, bool interlaced = false, bool has3D = false);

    virtual std::string Serialize() const;
    // True when text is a well-formed "GenericMediaType" chunk with positive
    // ticks per frame; otherwise false and the object keeps its values.
    virtual bool Unserialize(const char *text, unsigned long length);

    // "1280x720p 29.97fps", " (3D)" appended for two pictures.
    static std::string DisplayName(long width, long height, long ticksPerFrame, long ticksPerSec, bool interlaced,
                                   bool has3D);
    // The format-name table: "UNKNOWN_FORMAT" for a format without a name;
    // reading gives NONE for a name not in the table.
    static std::string FormatName(VideoFrame::Format format);
    static VideoFrame::Format FormatFromName(const std::string &name);
};
