#pragma once

// Capturing from one DeckLink input: StartCapture enables the input's
// streams, registers a capture object as the input's callback and starts the
// streams; frames (and audio packets) reach the observer on the card's input
// thread, stamped relative to the first frame with a signal. The handle's
// Stop() ends it and gives up the caller's reference.

#include "platform/DeckLinkAPI.h"

#include <atomic>
#include <cstdint>

namespace decklink {

class IVideoObserver
{
public:
    // A frame with a signal; `time` in the video time scale, 0 for the first.
    virtual void OnVideoFrame(long long time, IDeckLinkVideoFrame *frame) = 0;
    // Capturing ended: the signal was lost, or the capture was stopped while
    // waiting or running. At most once per capture.
    virtual void OnStopped() = 0;

protected:
    ~IVideoObserver() = default;
};

class IVideoAudioObserver : public IVideoObserver
{
public:
    // `time` in the audio time scale, 0 for the packet of the first frame.
    virtual void OnAudioPacket(long long time, IDeckLinkAudioInputPacket *packet) = 0;

protected:
    ~IVideoAudioObserver() = default;
};

class ICapture
{
public:
    // Stops the streams, removes the callback (both wait for an arrival in
    // flight), reports OnStopped() unless idle, and drops the caller's
    // reference. Call exactly once.
    virtual void Stop() = 0;

protected:
    ~ICapture() = default;
};

// The capture object's common part: reference count, identity and the
// refused format changes. It is the input's IDeckLinkInputCallback.
class CCaptureBase : public ICapture, public IDeckLinkInputCallback
{
public:
    HRESULT QueryInterface(REFIID iid, void **out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // A change of the input's video format is not followed.
    HRESULT VideoInputFormatChanged(BMDVideoInputFormatChangedEvents events, IDeckLinkDisplayMode *mode,
                                    BMDDetectedVideoInputFormatFlags flags) override;

    // Observes nothing; a capture points at it whenever it has no observer.
    static IVideoAudioObserver *const s_pNullObserver;

protected:
    CCaptureBase() = default;
    ~CCaptureBase() override = default;

    std::atomic<int32_t> m_RefCount{1};
};

// Video only. Throws the enable, callback and "IDeckLinkInput::StartStreams
// failed" errors; then nothing stays enabled or registered.
ICapture *StartCapture(IVideoObserver *observer, IDeckLinkInput *input, unsigned displayMode, unsigned pixelFormat,
                       unsigned inputFlags, unsigned long videoTimeScale);

// Video and audio: capture begins with the first arrival that has both a
// frame with a signal and an audio packet.
ICapture *StartCapture(IVideoAudioObserver *observer, IDeckLinkInput *input, unsigned displayMode,
                       unsigned pixelFormat, unsigned inputFlags, unsigned long videoTimeScale, unsigned sampleRate,
                       unsigned sampleType, unsigned channelCount, unsigned long audioTimeScale);

} // namespace decklink
