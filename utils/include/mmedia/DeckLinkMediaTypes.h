#pragma once

// The media types a DeckLink input or output offers, built the same way for
// the capture and the streaming device.

#include "mmedia/CaptureDevice.h"
#include "platform/DeckLinkAPI.h"

#include <string>
#include <vector>

namespace mmedia {

// One capture or playout format of a connector.
struct SDeckLinkVideoMode
{
    std::string name;       // the mode's name, " 4:3"/" 16:9" for SD, then " 3D"
    std::string formatName; // "YUV 4:2:2 8-bit", "YUV 4:2:2 10-bit" or "RGB 8-bit"
    uint32_t imageFormat;
    uint32_t flags; // field and 3D flags
    uint32_t aspect;
    uint32_t width;
    uint32_t height;
    uint32_t timeScale;
    uint32_t frameDuration;
    uint32_t displayMode;
    uint32_t pixelFormat;
    uint32_t videoFlags; // 0, or 2 for dual-stream 3D (input only)

    void ToParams(SVideoParams &params) const
    {
        params = {imageFormat, flags, aspect, width, height, timeScale, frameDuration};
    }
};

struct SConnector
{
    uint32_t bit;
    const char *name;
};

// Connectors in the order they are offered.
constexpr SConnector kDeckLinkConnectors[] = {
    {bmdVideoConnectionSDI, "SDI"},           {bmdVideoConnectionHDMI, "HDMI"},
    {bmdVideoConnectionOpticalSDI, "Optical SDI"}, {bmdVideoConnectionComponent, "Component"},
    {bmdVideoConnectionComposite, "Composite"}, {bmdVideoConnectionSVideo, "S-Video"},
};

// (sample type, channels) in the order they are tried.
constexpr uint32_t kDeckLinkAudioTries[][2] = {{32, 16}, {32, 8}, {32, 2}, {16, 16}, {16, 8}, {16, 2}};

// The sample format word of SAudioParams.
inline uint32_t DeckLinkSampleFormat(uint32_t sampleType, uint32_t channels)
{
    return (sampleType == 32 ? 0x04000000u : 0x02000000u) + channels;
}

// Every media type of the port's display modes, for the currently selected
// connector; 3D variants only when with3D. A mode with time scale 0 is
// skipped. Failed wrapped calls throw.
std::vector<SDeckLinkVideoMode> BuildMediaTypes(IDeckLinkInput *input, bool with3D);
std::vector<SDeckLinkVideoMode> BuildMediaTypes(IDeckLinkOutput *output, bool with3D);

} // namespace mmedia
