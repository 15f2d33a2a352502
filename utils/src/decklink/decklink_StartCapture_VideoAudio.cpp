/*
 * Video-and-audio capture built on the shared capture implementation, with a guard that enables
 * both inputs. Capture starts only at an arrival that carries both a frame with signal and an
 * audio packet. Video and audio start times are then recorded separately, each in its own time
 * scale, and both arrivals are delivered at time 0. While running, frames and packets are
 * delivered with times relative to their own start, and a frame without signal calls LoseSignal
 * and drops the packet that came with it.
 */
#include "CaptureImpl.h"

#include "decklink/CEnableInputVideoAudioGuard.h"

namespace decklink {

namespace {

class CCapture : public capture::CCaptureImpl<IVideoAudioObserver, CEnableInputVideoAudioGuard>
{
public:
    CCapture(IDeckLinkInput *input, unsigned displayMode, unsigned pixelFormat, unsigned inputFlags,
             unsigned long videoTimeScale, unsigned sampleRate, unsigned sampleType, unsigned channelCount,
             unsigned long audioTimeScale)
        : CCaptureImpl(videoTimeScale, input, displayMode, pixelFormat, inputFlags, sampleRate, sampleType,
                       channelCount),
          m_AudioTimeScale(static_cast<uint32_t>(audioTimeScale))
    {
    }

private:
    void OnFirstFrame(IDeckLinkVideoInputFrame *frame, IDeckLinkAudioInputPacket *packet) override
    {
        if (!packet || !frame || !HasSignal(frame))
            return; // capture begins with an arrival that has both
        const long long videoStart = GetFrameTime(frame, m_VideoTimeScale);
        const long long audioStart = GetSamplesTime(packet, m_AudioTimeScale);
        m_VideoStartTime = videoStart;
        m_AudioStartTime = audioStart;
        // Both start times are written before the state flips to running.
        m_State.store(kRunning);
        IVideoAudioObserver *observer = m_pObserver.load();
        observer->OnVideoFrame(0, frame);
        observer->OnAudioPacket(0, packet);
    }

    void OnRunning(IDeckLinkVideoInputFrame *frame, IDeckLinkAudioInputPacket *packet) override
    {
        if (frame) {
            if (!HasSignal(frame)) {
                LoseSignal(); // its packet is not delivered
                return;
            }
            m_pObserver.load()->OnVideoFrame(GetFrameTime(frame, m_VideoTimeScale) - m_VideoStartTime, frame);
        }
        // A packet is still delivered when its arrival has no frame.
        if (packet)
            m_pObserver.load()->OnAudioPacket(GetSamplesTime(packet, m_AudioTimeScale) - m_AudioStartTime, packet);
    }

    // Time scale used for packet times, narrowed from the unsigned long argument.
    uint32_t m_AudioTimeScale;
    int64_t m_AudioStartTime = 0; // input thread only, after the start
};

} // namespace

ICapture *StartCapture(IVideoAudioObserver *observer, IDeckLinkInput *input, unsigned displayMode,
                       unsigned pixelFormat, unsigned inputFlags, unsigned long videoTimeScale, unsigned sampleRate,
                       unsigned sampleType, unsigned channelCount, unsigned long audioTimeScale)
{
    return capture::StartWithHolder(new CCapture(input, displayMode, pixelFormat, inputFlags, videoTimeScale,
                                                 sampleRate, sampleType, channelCount, audioTimeScale),
                                    observer);
}

} // namespace decklink
