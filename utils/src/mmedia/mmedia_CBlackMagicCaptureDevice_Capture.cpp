/*
 * Adapter between the decklink capture callbacks and the capture device's observer. Set stores the
 * right-eye switch first and the observer second, both atomically. The video callback turns a
 * DeckLink frame into two image scan references: the left image, and the right eye when 3D is on.
 * The audio callback passes on the sample bytes and the sample frame count.
 */
#include "mmedia/CBlackMagicCaptureDevice.h"

#include "base/FatalCheck.h"
#include "decklink/DeckLink.h"

namespace mmedia {

void CBlackMagicCaptureDevice::CObserver::Set(ICaptureDevice::IObserver *observer, bool rightEye)
{
    m_RightEye.store(rightEye);
    m_pObserver.store(observer);
}

// On the card's input thread; passes the card's buffers, uncopied, and
// allocates nothing.
void CBlackMagicCaptureDevice::CObserver::OnVideoFrame(long long time, IDeckLinkVideoFrame *pVideoFrm)
{
    BASE_FATAL_CHECK(m_pObserver != 0);
    BASE_FATAL_CHECK(pVideoFrm != __null);
    // The second slot stays null with a row size of 0 for 2D capture.
    SImageScanRef scans[2] = {
        {decklink::GetBytes(pVideoFrm), static_cast<int32_t>(pVideoFrm->GetRowBytes())},
        {nullptr, 0},
    };
    if (m_RightEye.load()) {
        // The right-eye frame is looked up anew for each arrival.
        base::CSharedComObj<IDeckLinkVideoFrame> right(decklink::GetFrameForRightEye(pVideoFrm));
        scans[1] = {decklink::GetBytes(right.Get()), static_cast<int32_t>(right->GetRowBytes())};
    }
    m_pObserver.load()->OnVideoFrame(time, scans);
}

void CBlackMagicCaptureDevice::CObserver::OnAudioPacket(long long time, IDeckLinkAudioInputPacket *pAudioPacket)
{
    BASE_FATAL_CHECK(m_pObserver != 0);
    BASE_FATAL_CHECK(pAudioPacket != __null);
    m_pObserver.load()->OnAudioSamples(time, decklink::GetBytes(pAudioPacket),
                                       static_cast<unsigned long>(pAudioPacket->GetSampleFrameCount()));
}

void CBlackMagicCaptureDevice::CObserver::OnStopped()
{
    m_pObserver.load()->OnStopped();
}

} // namespace mmedia
