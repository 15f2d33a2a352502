#pragma once

#include "decklink/CEnableOutputVideoGuard.h"

namespace decklink {

// Video and then audio output enabled; on failure video is undone first.
// Audio is disabled before video.
class CEnableOutputVideoAudioGuard : private base::CNoCopy
{
public:
    CEnableOutputVideoAudioGuard(IDeckLinkOutput *output, unsigned displayMode, unsigned flags, unsigned sampleRate,
                                 unsigned sampleType, unsigned channelCount, unsigned streamType);
    ~CEnableOutputVideoAudioGuard();
    IDeckLinkOutput *Output() const { return m_Video.Output(); }

private:
    CEnableOutputVideoGuard m_Video;
};

} // namespace decklink
