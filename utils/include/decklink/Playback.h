#pragma once

// Scheduled playback on one DeckLink output: StartPlayback enables the
// output's streams, registers the completion callback and starts playback;
// the handle schedules frames and samples and Stop() undoes it all.

#include "platform/DeckLinkAPI.h"

namespace decklink {

class IPlayback
{
public:
    // Stops at once, removes the callback, disables audio and video and
    // deletes the object. A failed stop or disable is logged.
    virtual void Stop() = 0;
    // Throws "IDeckLinkOutput::ScheduleVideoFrame failed".
    virtual void ScheduleVideoFrame(IDeckLinkVideoFrame *frame, long long displayTime, long long displayDuration,
                                    long long timeScale) = 0;
    // Throws "IDeckLinkOutput::ScheduleAudioSamples failed"; only for a
    // playback started with audio.
    virtual void ScheduleAudioSamples(const void *buffer, unsigned sampleFrames, long long streamTime,
                                      long long timeScale, unsigned *framesWritten) = 0;
    virtual IDeckLinkOutput *GetDeckLinkOutput() = 0;

protected:
    ~IPlayback() = default;
};

// On failure (an enable, "IDeckLinkOutput::SetScheduledFrameCompletionCallback
// failed", "IDeckLinkOutput::StartScheduledPlayback failed") nothing stays
// enabled or registered.
IPlayback *StartPlayback(IDeckLinkVideoOutputCallback *callback, IDeckLinkOutput *output, unsigned displayMode,
                         unsigned outputFlags, long long startTime, long long timeScale, double speed);
IPlayback *StartPlayback(IDeckLinkVideoOutputCallback *callback, IDeckLinkOutput *output, unsigned displayMode,
                         unsigned outputFlags, unsigned sampleRate, unsigned sampleType, unsigned channelCount,
                         long long startTime, long long timeScale, double speed, unsigned streamType);

} // namespace decklink
