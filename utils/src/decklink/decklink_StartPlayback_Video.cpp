/*
 * Scheduled DeckLink playback behind the IPlayback interface. CPlaybackBase enables the output
 * streams through its guard and registers the completion callback, and unregisters it on
 * destruction. CPlayback then starts scheduled playback and forwards frame and audio scheduling to
 * the output, turning failures into exceptions. The kAudio parameter decides whether audio
 * scheduling is allowed. Because the destructor is private, Stop is the way to end the object: it
 * stops playback and deletes itself, which unregisters the callback and then destroys the guard.
 */
#include "decklink/Playback.h"

#include "base/FatalCheck.h"
#include "base/NoCopy.h"
#include "decklink/CEnableOutputVideoAudioGuard.h"
#include "decklink/CEnableOutputVideoGuard.h"
#include "utils/WLog.h"

#include <stdexcept>
#include <utility>

namespace decklink {

namespace {

// The enabled streams and the registered completion callback.
template <class TGuard>
class CPlaybackBase : private base::CNoCopy
{
protected:
    // The guard member is built first, so the streams are enabled before the callback is
    // registered. If registration throws, the already constructed guard is destroyed as
    // construction unwinds.
    template <class... Args>
    CPlaybackBase(IDeckLinkVideoOutputCallback *callback, IDeckLinkOutput *output, Args &&...guardArgs)
        : m_Guard(output, std::forward<Args>(guardArgs)...)
    {
        if (!DeckLinkSucceeded(output->SetScheduledFrameCompletionCallback(callback)))
            throw std::runtime_error("IDeckLinkOutput::SetScheduledFrameCompletionCallback failed");
    }
    // Failure to unregister is only logged, since a destructor must not throw.
    ~CPlaybackBase()
    {
        if (!DeckLinkSucceeded(m_Guard.Output()->SetScheduledFrameCompletionCallback(nullptr)))
            strlog(2, "IDeckLinkOutput::SetScheduledFrameCompletionCallback failed");
    }

    TGuard m_Guard;
};

template <class TGuard, bool kAudio>
class CPlayback final : public IPlayback, private CPlaybackBase<TGuard>
{
public:
    template <class... Args>
    CPlayback(long long startTime, long long timeScale, double speed, IDeckLinkVideoOutputCallback *callback,
              IDeckLinkOutput *output, Args &&...guardArgs)
        : CPlaybackBase<TGuard>(callback, output, std::forward<Args>(guardArgs)...)
    {
        // If starting fails, the exception unwinds the fully built base, which unregisters the
        // callback and destroys the guard.
        if (!DeckLinkSucceeded(output->StartScheduledPlayback(startTime, timeScale, speed)))
            throw std::runtime_error("IDeckLinkOutput::StartScheduledPlayback failed");
    }

    void Stop() override
    {
        // Passes 0 for the stop time and the time scale and no pointer for the actual stop time.
        // Failure is only logged, so the object is still deleted.
        if (!DeckLinkSucceeded(GetDeckLinkOutput()->StopScheduledPlayback(0, nullptr, 0)))
            strlog(2, "IDeckLinkOutput::StopScheduledPlayback failed");
        delete this; // the base removes the callback, the guard disables the streams
    }

    void ScheduleVideoFrame(IDeckLinkVideoFrame *frame, long long displayTime, long long displayDuration,
                            long long timeScale) override
    {
        if (!DeckLinkSucceeded(GetDeckLinkOutput()->ScheduleVideoFrame(frame, displayTime, displayDuration, timeScale)))
            throw std::runtime_error("IDeckLinkOutput::ScheduleVideoFrame failed");
    }

    void ScheduleAudioSamples(const void *buffer, unsigned sampleFrames, long long streamTime, long long timeScale,
                              unsigned *framesWritten) override
    {
        // Calling this on a video-only playback is a fatal check, not an exception.
        BASE_FATAL_CHECK(kAudio && "audio is not enabled");
        // The output reports a 32-bit count, which is copied to the caller only after success. On
        // failure framesWritten is left untouched.
        uint32_t written = 0;
        if (!DeckLinkSucceeded(
                GetDeckLinkOutput()->ScheduleAudioSamples(buffer, sampleFrames, streamTime, timeScale, &written)))
            throw std::runtime_error("IDeckLinkOutput::ScheduleAudioSamples failed");
        *framesWritten = written;
    }

    IDeckLinkOutput *GetDeckLinkOutput() override { return this->m_Guard.Output(); }

private:
    // Private so that only Stop can destroy the object.
    ~CPlayback() = default;
};

} // namespace

IPlayback *StartPlayback(IDeckLinkVideoOutputCallback *callback, IDeckLinkOutput *output, unsigned displayMode,
                         unsigned outputFlags, long long startTime, long long timeScale, double speed)
{
    // Video-only playback, on which ScheduleAudioSamples fails the fatal check.
    return new CPlayback<CEnableOutputVideoGuard, false>(startTime, timeScale, speed, callback, output, displayMode,
                                                         outputFlags);
}

IPlayback *StartPlayback(IDeckLinkVideoOutputCallback *callback, IDeckLinkOutput *output, unsigned displayMode,
                         unsigned outputFlags, unsigned sampleRate, unsigned sampleType, unsigned channelCount,
                         long long startTime, long long timeScale, double speed, unsigned streamType)
{
    // Arguments go in this order: timing, then callback and output, then the guard's video and
    // audio settings.
    return new CPlayback<CEnableOutputVideoAudioGuard, true>(startTime, timeScale, speed, callback, output,
                                                             displayMode, outputFlags, sampleRate, sampleType,
                                                             channelCount, streamType);
}

} // namespace decklink
