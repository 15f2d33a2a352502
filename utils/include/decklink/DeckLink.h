#pragma once

// The device library reaches the DeckLink interface only through these
// functions and the enable guards: a failed call becomes std::runtime_error
// with the call's text (or the caller's), and every object kept is held by
// base::CSharedComObj. A pointer returned here carries a reference the caller
// owns. No function keeps state or takes a lock.

#include "base/NoCopy.h"
#include "platform/DeckLinkAPI.h"
#include "platform/DeckLinkLoader.h"

#include <stdexcept>
#include <string>

namespace decklink {

// The DeckLink interface cannot give an iterator.
class CDriverMissing : public std::runtime_error
{
public:
    explicit CDriverMissing(const char *text) : std::runtime_error(text) {}
};

// Owns one name string a DeckLink call returned; may hold null.
class CStringHolder : private base::CNoCopy
{
public:
    explicit CStringHolder(CFStringRef s = nullptr) : m_String(s) {}
    ~CStringHolder()
    {
        if (m_String)
            CFRelease(m_String);
    }
    CFStringRef *Receive() { return &m_String; }
    // Appends the string as ASCII; throws "failed to represent CFStringRef as
    // ASCII string" for anything else.
    void AppendTo(std::string &out) const;

private:
    CFStringRef m_String;
};

inline void Check(HRESULT result, const char *text)
{
    if (!DeckLinkSucceeded(result))
        throw std::runtime_error(text);
}

void *QueryInterface(IUnknown *object, CFUUIDBytes iid, const char *text);

template <class TAttributes, class TId>
long long GetInt(TAttributes *attributes, TId id, const char *text)
{
    int64_t value = 0;
    Check(attributes->GetInt(id, &value), text);
    return value;
}

template <class TConfiguration, class TId>
void SetInt(TConfiguration *configuration, TId id, long long value, const char *text)
{
    Check(configuration->SetInt(id, value), text);
}

void AppendModelName(std::string &out, IDeckLink *deckLink);
void AppendDisplayModeName(std::string &out, IDeckLinkDisplayMode *mode);
void GetFrameRate(IDeckLinkDisplayMode *mode, long long &frameDuration, long long &timeScale);
unsigned VideoModeSupport(IDeckLinkInput *input, unsigned displayMode, unsigned pixelFormat, unsigned flags);
unsigned VideoModeSupport(IDeckLinkOutput *output, unsigned displayMode, unsigned pixelFormat, unsigned flags);
IDeckLinkDisplayModeIterator *AcquireDisplayModeIterator(IDeckLinkInput *input);
IDeckLinkDisplayModeIterator *AcquireDisplayModeIterator(IDeckLinkOutput *output);
void EnableVideoInput(IDeckLinkInput *input, unsigned displayMode, unsigned pixelFormat, unsigned flags);
void EnableAudioInput(IDeckLinkInput *input, unsigned sampleRate, unsigned sampleType, unsigned channelCount);
void EnableVideoOutput(IDeckLinkOutput *output, unsigned displayMode, unsigned flags);
void EnableAudioOutput(IDeckLinkOutput *output, unsigned sampleRate, unsigned sampleType, unsigned channelCount,
                       unsigned streamType);
void SetInputCallback(IDeckLinkInput *input, IDeckLinkInputCallback *callback);
// The frame's stream time in units of timeScale (its duration is dropped).
long long GetFrameTime(IDeckLinkVideoInputFrame *frame, long long timeScale);
long long GetSamplesTime(IDeckLinkAudioInputPacket *packet, long long timeScale);
void *GetBytes(IDeckLinkVideoFrame *frame);
void *GetBytes(IDeckLinkAudioInputPacket *packet);
IDeckLinkVideoFrame *GetFrameForRightEye(IDeckLinkVideoFrame *frame);
IDeckLinkMutableVideoFrame *CreateVideoFrame(IDeckLinkOutput *output, long width, long height, long rowBytes,
                                             unsigned pixelFormat, unsigned flags);

} // namespace decklink
