/*
 * Builds the list of selectable video modes for a DeckLink input or output. Build walks the port's
 * display modes. For each one, AppendModeTypes emits one entry per supported pixel format and per
 * aspect variant, plus dual-stream 3D entries when requested and when the mode allows 3D. Each
 * entry carries the name, image format, field code, aspect, size and frame timing, along with the
 * DeckLink values needed to open the mode.
 */
#include "mmedia/DeckLinkMediaTypes.h"

#include "base/SharedObj.h"
#include "decklink/DeckLink.h"

namespace mmedia {

namespace {

// A pixel format tried for every mode: the DeckLink format, its display name, the matching image
// format, and whether the Rec. 709 bit may be added to it.
struct SFormat
{
    uint32_t pixelFormat;
    const char *name;
    uint32_t imageFormat;
    bool yuv;
};

constexpr SFormat kFormats2D[] = {
    {bmdFormat8BitYUV, "YUV 4:2:2 8-bit", kImageFormatYUV422_8bit, true},
    {bmdFormat10BitYUV, "YUV 4:2:2 10-bit", kImageFormatYUV422_10bit, true},
    {bmdFormat8BitBGRA, "RGB 8-bit", kImageFormatRGB_8bit, false},
};
constexpr SFormat kFormats3D[] = {kFormats2D[1], kFormats2D[0], kFormats2D[2]}; // 10-bit first

bool IsStandardDefinition(uint32_t mode)
{
    return mode == bmdModeNTSC || mode == bmdModeNTSC2398 || mode == bmdModeNTSCp || mode == bmdModePAL ||
           mode == bmdModePALp;
}

template <class TPort>
void AppendModeTypes(TPort *port, IDeckLinkDisplayMode *mode, bool with3D, std::vector<SDeckLinkVideoMode> &out)
{
    const BMDDisplayModeFlags modeFlags = mode->GetFlags();
    long long duration = 0, scale = 0;
    decklink::GetFrameRate(mode, duration, scale);
    const uint32_t displayMode = mode->GetDisplayMode();
    const uint32_t width = static_cast<uint32_t>(mode->GetWidth());
    const uint32_t height = static_cast<uint32_t>(mode->GetHeight());
    const BMDFieldDominance dominance = mode->GetFieldDominance();
    std::string name;
    decklink::AppendDisplayModeName(name, mode);

    uint32_t timeScale = static_cast<uint32_t>(scale);
    uint32_t frameDuration = static_cast<uint32_t>(duration);
    if (timeScale == 0)
        return; // no frame rate: the doubling below would never end
    // Doubles scale and duration together until the scale reaches at least 20000, which keeps the
    // frame rate. A scale of 25000 with duration 1000 stays as it is. A scale of 30 with duration
    // 1 goes through ten doublings and becomes 30720 and 1024.
    while (timeScale <= 19999) {
        timeScale *= 2;
        frameDuration *= 2;
    }
    // Field code: 2 for lower field first, 1 for upper field first, 0 for any other dominance.
    const uint32_t field = dominance == bmdLowerFieldFirst ? 2 : dominance == bmdUpperFieldFirst ? 1 : 0;
    // Rec. 709 is set only when the mode claims it and does not also claim Rec. 601.
    const bool rec709 = (modeFlags & bmdDisplayModeColorspaceRec709) && !(modeFlags & bmdDisplayModeColorspaceRec601);

    struct SVariant
    {
        const char *suffix;
        uint32_t aspect;
    };
    const SVariant sd[] = {{" 4:3", kAspect4x3}, {" 16:9", kAspect16x9}};
    const SVariant hd[] = {{"", kAspect16x9}};
    // Standard-definition modes get two entries per format, 4:3 and 16:9. Every other mode gets
    // one 16:9 entry.
    const SVariant *variants = IsStandardDefinition(displayMode) ? sd : hd;
    const size_t variantCount = IsStandardDefinition(displayMode) ? 2 : 1;

    auto add = [&](const SFormat *formats, uint32_t videoFlags, const char *suffix3D, uint32_t flagsWord) {
        // Both format tables hold exactly three formats.
        for (size_t f = 0; f < 3; ++f) {
            const SFormat &fmt = formats[f];
            const unsigned support = decklink::VideoModeSupport(port, displayMode, fmt.pixelFormat, videoFlags);
            // Formats supported only with conversion are kept as well.
            if (support != bmdDisplayModeSupported && support != bmdDisplayModeSupportedWithConversion)
                continue;
            // The Rec. 709 bit is added to the image format only for YUV formats.
            for (size_t v = 0; v < variantCount; ++v)
                out.push_back({name + variants[v].suffix + suffix3D, fmt.name,
                               fmt.imageFormat + (fmt.yuv && rec709 ? uint32_t(kImageFormatRec709Bit) : 0u), flagsWord,
                               variants[v].aspect, width, height, timeScale, frameDuration, displayMode,
                               fmt.pixelFormat, videoFlags});
        }
    };
    add(kFormats2D, bmdVideoFlagDefault, "", field);
    // 3D entries use the 3D table order, so 10-bit YUV comes first, and they add the dual-stream
    // flag to the field code.
    if (with3D && (modeFlags & bmdDisplayModeSupports3D))
        add(kFormats3D, bmdVideoFlagDualStream3D, " 3D", kVideoFlagsDualStream3D + field);
}

template <class TPort>
std::vector<SDeckLinkVideoMode> Build(TPort *port, bool with3D)
{
    std::vector<SDeckLinkVideoMode> out;
    base::CSharedComObj<IDeckLinkDisplayModeIterator> it(decklink::AcquireDisplayModeIterator(port));
    IDeckLinkDisplayMode *raw = nullptr;
    // Enumeration stops at the first result other than S_OK. Each returned mode is wrapped at once
    // in the shared holder.
    while (it->Next(&raw) == S_OK) {
        base::CSharedComObj<IDeckLinkDisplayMode> mode(raw);
        AppendModeTypes(port, mode.Get(), with3D, out);
    }
    return out;
}

} // namespace

std::vector<SDeckLinkVideoMode> BuildMediaTypes(IDeckLinkInput *input, bool with3D)
{
    return Build(input, with3D);
}

std::vector<SDeckLinkVideoMode> BuildMediaTypes(IDeckLinkOutput *output, bool with3D)
{
    return Build(output, with3D);
}

} // namespace mmedia
