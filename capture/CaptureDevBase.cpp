#include "capture/CaptureDevBase.h"

CaptureDevBase::CaptureDevBase()
{
    m_video_handler.SetName("CaptureCard_VideoCallback");
    m_audio_handler.SetName("CaptureCard_AudioCallback");
    // A card's many channels arrive as the pair 1 and 2 unless the user picks another.
    m_audio_handler.EnableChannelsDrop(true);
    m_audio_handler.SetRequiredChannels(1, 2);
}
