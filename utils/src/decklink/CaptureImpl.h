#pragma once

// What both capture forms share: the state, the observer, the enable guard,
// Stop(), the invariants at destruction and the guard around each arrival.
// Each form's source unit adds its own first-frame and running handlers.

#include "base/FatalCheck.h"
#include "base/NoCopy.h"
#include "base/SharedObj.h"
#include "decklink/Capture.h"
#include "decklink/DeckLink.h"
#include "utils/WLog.h"

#include <memory>
#include <stdexcept>

namespace decklink {
namespace capture {

template <class TObserver, class TGuard>
class CCaptureImpl : public CCaptureBase, private base::CNoCopy
{
public:
    enum EState { kIdle, kFirstFrame, kRunning };

    void Stop() override
    {
        IDeckLinkInput *input = m_Guard.Input();
        input->StopStreams();
        input->SetCallback(nullptr);
        // No arrival runs any more (the input waits for one in flight).
        TObserver *observer = m_pObserver.exchange(s_pNullObserver);
        if (m_State.load() != kIdle) {
            try {
                observer->OnStopped();
            } catch (...) {
            }
        }
        m_State.store(kIdle);
        Release();
    }

    // Runs on the card's input thread.
    HRESULT VideoInputFrameArrived(IDeckLinkVideoInputFrame *frame, IDeckLinkAudioInputPacket *packet) override
    {
        try {
            switch (m_State.load()) {
            case kFirstFrame:
                OnFirstFrame(frame, packet);
                break;
            case kRunning:
                OnRunning(frame, packet);
                break;
            default:
                break;
            }
        } catch (...) {
            // Nothing may escape into the card's thread.
            utils::LogCurrentException(2, "decklink::CCapture::VideoInputFrameArrived: %0%",
                                       L"decklink::CCapture::VideoInputFrameArrived: %0%",
                                       "decklink::CCapture::VideoInputFrameArrived: unhandled exception");
        }
        return S_OK;
    }

    // Registers the callback and starts the streams; on failure nothing stays
    // registered and the observer is never called.
    void Start(TObserver *observer)
    {
        IDeckLinkInput *input = m_Guard.Input();
        SetInputCallback(input, this);
        m_pObserver.store(observer);
        m_State.store(kFirstFrame);
        if (!DeckLinkSucceeded(input->StartStreams())) {
            input->SetCallback(nullptr);
            m_pObserver.store(s_pNullObserver);
            m_State.store(kIdle);
            throw std::runtime_error("IDeckLinkInput::StartStreams failed");
        }
    }

protected:
    template <class... Args>
    CCaptureImpl(unsigned long videoTimeScale, Args &&...guardArgs)
        : m_Guard(std::forward<Args>(guardArgs)...), m_VideoTimeScale(static_cast<uint32_t>(videoTimeScale))
    {
    }
    ~CCaptureImpl() override
    {
        BASE_FATAL_CHECK(m_pObserver == s_pNullObserver);
        BASE_FATAL_CHECK(m_RefCount == 0);
    }

    virtual void OnFirstFrame(IDeckLinkVideoInputFrame *frame, IDeckLinkAudioInputPacket *packet) = 0;
    virtual void OnRunning(IDeckLinkVideoInputFrame *frame, IDeckLinkAudioInputPacket *packet) = 0;

    static bool HasSignal(IDeckLinkVideoInputFrame *frame) { return !(frame->GetFlags() & bmdFrameHasNoInputSource); }

    // Lost signal while running: idle, and the observer hears it once.
    void LoseSignal()
    {
        m_State.store(kIdle);
        m_pObserver.load()->OnStopped();
    }

    std::atomic<int> m_State{kIdle};                // the state handler in use
    std::atomic<TObserver *> m_pObserver{s_pNullObserver}; // s_pNullObserver while not capturing
    TGuard m_Guard;
    uint32_t m_VideoTimeScale;
    int64_t m_VideoStartTime = 0; // input thread only, after the start
};

// Takes over the initial reference of a new capture object, starts it and
// returns the caller's handle.
template <class TCapture, class TObserver>
ICapture *StartWithHolder(TCapture *capture, TObserver *observer)
{
    base::CSharedComObj<CCaptureBase> holder(capture);
    capture->Start(observer);
    capture->AddRef();
    return capture;
}

} // namespace capture
} // namespace decklink
