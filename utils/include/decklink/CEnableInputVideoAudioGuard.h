#pragma once

#include "decklink/CEnableInputVideoGuard.h"

namespace decklink {

// Video and then audio input enabled; if enabling audio throws, video is
// disabled again before the exception leaves. Audio is disabled before video.
class CEnableInputVideoAudioGuard : private base::CNoCopy
{
public:
    CEnableInputVideoAudioGuard(IDeckLinkInput *input, unsigned displayMode, unsigned pixelFormat, unsigned flags,
                                unsigned sampleRate, unsigned sampleType, unsigned channelCount);
    ~CEnableInputVideoAudioGuard();
    IDeckLinkInput *Input() const { return m_Video.Input(); }

private:
    CEnableInputVideoGuard m_Video;
};

} // namespace decklink
