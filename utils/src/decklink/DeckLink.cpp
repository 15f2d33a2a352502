/*
 * Thin wrappers over DeckLink calls: each call's result is passed to Check with a text naming the
 * call, and out-parameters come back as return values or appended strings. Callers deal in plain
 * types (long long, unsigned, std::string, void pointers) rather than BMD types. Objects come back
 * as the API handed them out; only the temporary 3D extension interface is released here.
 */
#include "decklink/DeckLink.h"

#include <vector>

namespace decklink {

void CStringHolder::AppendTo(std::string &out) const
{
    // A null string appends nothing.
    if (!m_String)
        return;
    const long n = CFStringGetLength(m_String);
    // CFStringGetLength counts UTF-16 units, and ASCII takes one byte per unit, so n + 1 bytes
    // hold the text and its terminator; any non-ASCII character makes the conversion fail, and it
    // throws before out is touched.
    std::vector<char> buffer(static_cast<size_t>(n) + 1, '\0');
    if (!CFStringGetCString(m_String, buffer.data(), n + 1, kCFStringEncodingASCII))
        throw std::runtime_error("failed to represent CFStringRef as ASCII string");
    out += buffer.data();
}

// Returns the interface as void* for the caller to cast to the type that matches iid.
void *QueryInterface(IUnknown *object, CFUUIDBytes iid, const char *text)
{
    void *out = nullptr;
    Check(object->QueryInterface(iid, &out), text);
    return out;
}

// The name is appended only after the call has passed Check; a non-ASCII name throws without
// changing out.
void AppendModelName(std::string &out, IDeckLink *deckLink)
{
    CStringHolder name;
    Check(deckLink->GetModelName(name.Receive()), "IDeckLink::GetModelName failed");
    name.AppendTo(out);
}

void AppendDisplayModeName(std::string &out, IDeckLinkDisplayMode *mode)
{
    CStringHolder name;
    Check(mode->GetName(name.Receive()), "IDeckLinkDisplayMode::GetName failed");
    name.AppendTo(out);
}

void GetFrameRate(IDeckLinkDisplayMode *mode, long long &frameDuration, long long &timeScale)
{
    BMDTimeValue duration = 0;
    BMDTimeScale scale = 0;
    Check(mode->GetFrameRate(&duration, &scale), "IDeckLinkDisplayMode::GetFrameRate failed");
    frameDuration = duration;
    timeScale = scale;
}

// Only the support verdict is returned; the out-parameter for a matching display mode is passed
// null.
unsigned VideoModeSupport(IDeckLinkInput *input, unsigned displayMode, unsigned pixelFormat, unsigned flags)
{
    BMDDisplayModeSupport support = 0;
    Check(input->DoesSupportVideoMode(displayMode, pixelFormat, flags, &support, nullptr),
          "IDeckLinkInput::DoesSupportVideoMode failed");
    return support;
}

unsigned VideoModeSupport(IDeckLinkOutput *output, unsigned displayMode, unsigned pixelFormat, unsigned flags)
{
    BMDDisplayModeSupport support = 0;
    Check(output->DoesSupportVideoMode(displayMode, pixelFormat, flags, &support, nullptr),
          "IDeckLinkOutput::DoesSupportVideoMode failed");
    return support;
}

IDeckLinkDisplayModeIterator *AcquireDisplayModeIterator(IDeckLinkInput *input)
{
    IDeckLinkDisplayModeIterator *it = nullptr;
    Check(input->GetDisplayModeIterator(&it), "IDeckLinkInput::GetDisplayModeIterator failed");
    return it;
}

IDeckLinkDisplayModeIterator *AcquireDisplayModeIterator(IDeckLinkOutput *output)
{
    IDeckLinkDisplayModeIterator *it = nullptr;
    Check(output->GetDisplayModeIterator(&it), "IDeckLinkOutput::GetDisplayModeIterator failed");
    return it;
}

void EnableVideoInput(IDeckLinkInput *input, unsigned displayMode, unsigned pixelFormat, unsigned flags)
{
    Check(input->EnableVideoInput(displayMode, pixelFormat, flags), "IDeckLinkInput::EnableVideoInput failed");
}

void EnableAudioInput(IDeckLinkInput *input, unsigned sampleRate, unsigned sampleType, unsigned channelCount)
{
    Check(input->EnableAudioInput(sampleRate, sampleType, channelCount), "IDeckLinkInput::EnableAudioInput failed");
}

void EnableVideoOutput(IDeckLinkOutput *output, unsigned displayMode, unsigned flags)
{
    Check(output->EnableVideoOutput(displayMode, flags), "IDeckLinkOutput::EnableVideoOutput failed");
}

void EnableAudioOutput(IDeckLinkOutput *output, unsigned sampleRate, unsigned sampleType, unsigned channelCount,
                       unsigned streamType)
{
    Check(output->EnableAudioOutput(sampleRate, sampleType, channelCount, streamType),
          "IDeckLinkOutput::EnableAudioOutput failed");
}

void SetInputCallback(IDeckLinkInput *input, IDeckLinkInputCallback *callback)
{
    Check(input->SetCallback(callback), "IDeckLinkInput::SetCallback failed");
}

// The frame duration is fetched but dropped; only the stream time, in timeScale units, is
// returned.
long long GetFrameTime(IDeckLinkVideoInputFrame *frame, long long timeScale)
{
    BMDTimeValue time = 0;
    BMDTimeValue duration = 0;
    Check(frame->GetStreamTime(&time, &duration, timeScale), "IDeckLinkVideoInputFrame::GetStreamTime failed");
    return time;
}

long long GetSamplesTime(IDeckLinkAudioInputPacket *packet, long long timeScale)
{
    BMDTimeValue time = 0;
    Check(packet->GetPacketTime(&time, timeScale), "IDeckLinkAudioInputPacket::GetPacketTime failed");
    return time;
}

void *GetBytes(IDeckLinkVideoFrame *frame)
{
    void *bytes = nullptr;
    Check(frame->GetBytes(&bytes), "IDeckLinkVideoFrame::GetBytes failed");
    return bytes;
}

void *GetBytes(IDeckLinkAudioInputPacket *packet)
{
    void *bytes = nullptr;
    Check(packet->GetBytes(&bytes), "IDeckLinkAudioInputPacket::GetBytes failed");
    return bytes;
}

IDeckLinkVideoFrame *GetFrameForRightEye(IDeckLinkVideoFrame *frame)
{
    // The extension interface is released before the result is checked, so it is released on the
    // failing path too.
    IDeckLinkVideoFrame3DExtensions *ext = static_cast<IDeckLinkVideoFrame3DExtensions *>(QueryInterface(
        frame, IID_IDeckLinkVideoFrame3DExtensions, "failed to query interface IDeckLinkVideoFrame3DExtensions"));
    IDeckLinkVideoFrame *right = nullptr;
    const HRESULT r = ext->GetFrameForRightEye(&right);
    ext->Release();
    Check(r, "IDeckLinkVideoFrame3DExtensions::GetFrameForRightEye failed");
    return right;
}

IDeckLinkMutableVideoFrame *CreateVideoFrame(IDeckLinkOutput *output, long width, long height, long rowBytes,
                                             unsigned pixelFormat, unsigned flags)
{
    IDeckLinkMutableVideoFrame *frame = nullptr;
    // The dimensions are narrowed to the 32-bit integers that the API takes.
    Check(output->CreateVideoFrame(static_cast<int32_t>(width), static_cast<int32_t>(height),
                                   static_cast<int32_t>(rowBytes), pixelFormat, flags, &frame),
          "IDeckLinkOutput::CreateVideoFrame failed");
    return frame;
}

} // namespace decklink
