/*
 * COM plumbing for the capture base as a DeckLink input callback. QueryInterface hands out the
 * callback or IUnknown view with a reference added and refuses anything else. AddRef and Release
 * keep the count and delete the object when it reaches zero. A reported input format change is
 * answered with failure.
 */
#include "decklink/Capture.h"

namespace decklink {

namespace {

class CNullObserver : public IVideoAudioObserver
{
public:
    void OnVideoFrame(long long, IDeckLinkVideoFrame *) override {}
    void OnStopped() override {}
    void OnAudioPacket(long long, IDeckLinkAudioInputPacket *) override {}
};

CNullObserver g_NullObserver; // trivially destructible: safe for arrivals at exit

} // namespace

// Shared fallback observer whose three methods ignore every arrival.
IVideoAudioObserver *const CCaptureBase::s_pNullObserver = &g_NullObserver;

HRESULT CCaptureBase::QueryInterface(REFIID iid, void **out)
{
    if (iid == IID_IDeckLinkInputCallback || iid == IID_IUnknown) {
        AddRef();
        *out = static_cast<IDeckLinkInputCallback *>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG CCaptureBase::AddRef()
{
    return static_cast<ULONG>(++m_RefCount);
}

ULONG CCaptureBase::Release()
{
    const int32_t n = --m_RefCount;
    if (n == 0)
        delete this;
    return static_cast<ULONG>(n);
}

HRESULT CCaptureBase::VideoInputFormatChanged(BMDVideoInputFormatChangedEvents, IDeckLinkDisplayMode *,
                                              BMDDetectedVideoInputFormatFlags)
{
    return E_FAIL;
}

} // namespace decklink
