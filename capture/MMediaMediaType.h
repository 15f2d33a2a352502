#pragma once
// MMediaMediaType: one capture format of a DeckLink input as the device
// library lists it, with the library's index of the format (what selecting
// it takes) and the mapping from the library's image format codes to
// VideoFrame::Format. Immutable once made, so any thread may read it.

#include "capture/StoredMediaType.h"

#include <cstdint>
#include <string>

class MMediaMediaType : public StoredMediaType
{
public:
    MMediaMediaType(int32_t index, std::string name, std::string srcFormatName, VideoFrame::Format format,
                    int32_t width, int32_t height, int32_t ticksPerFrame, int32_t ticksPerSec, bool interlaced,
                    bool has3D);

    using StoredMediaType::GetFormat;

    // The library's index of this format within its input's list.
    int32_t Index() const { return m_index; }

    // The picture format of an image format code (the first word of the
    // library's video parameters); NONE for a code without one.
    static VideoFrame::Format GetFormat(uint32_t imageFormat);

private:
    int32_t m_index;
};
