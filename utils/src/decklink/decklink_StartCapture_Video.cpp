/*
 * Video-only capture built on the shared capture implementation, with a guard that enables video
 * input. The first frame carrying a signal fixes the start time, switches the state to running and
 * is delivered at time 0. Later frames are delivered with times relative to that start, and a
 * frame without signal ends delivery through LoseSignal. StartCapture creates the object and
 * passes it, with the observer, to StartWithHolder.
 */
#include "CaptureImpl.h"

#include "decklink/CEnableInputVideoGuard.h"

namespace decklink {

namespace {

class CCapture : public capture::CCaptureImpl<IVideoObserver, CEnableInputVideoGuard>
{
public:
    CCapture(IDeckLinkInput *input, unsigned displayMode, unsigned pixelFormat, unsigned inputFlags,
             unsigned long videoTimeScale)
        : CCaptureImpl(videoTimeScale, input, displayMode, pixelFormat, inputFlags)
    {
    }

private:
    void OnFirstFrame(IDeckLinkVideoInputFrame *frame, IDeckLinkAudioInputPacket *) override
    {
        if (!frame || !HasSignal(frame))
            return; // keep waiting
        m_VideoStartTime = GetFrameTime(frame, m_VideoTimeScale);
        m_State.store(kRunning);
        m_pObserver.load()->OnVideoFrame(0, frame);
    }

    void OnRunning(IDeckLinkVideoInputFrame *frame, IDeckLinkAudioInputPacket *) override
    {
        if (!frame)
            return;
        if (!HasSignal(frame)) {
            LoseSignal();
            return;
        }
        // Example: with a start of 1000 and a frame at 1400 in the same time scale, the observer
        // gets 400.
        m_pObserver.load()->OnVideoFrame(GetFrameTime(frame, m_VideoTimeScale) - m_VideoStartTime, frame);
    }
};

} // namespace

ICapture *StartCapture(IVideoObserver *observer, IDeckLinkInput *input, unsigned displayMode, unsigned pixelFormat,
                       unsigned inputFlags, unsigned long videoTimeScale)
{
    return capture::StartWithHolder(new CCapture(input, displayMode, pixelFormat, inputFlags, videoTimeScale),
                                    observer);
}

} // namespace decklink
