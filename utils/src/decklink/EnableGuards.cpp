/*
 * Guards that enable DeckLink video, and in the combined forms audio as well, on an input or
 * output in the constructor, and disable it in the destructor. The combined guards build their
 * video guard as a member first, so audio is enabled second and, because member destructors run
 * after the destructor body, disabled before video. A failed disable is logged at level 2 rather
 * than thrown, so teardown carries on.
 */
#include "decklink/CEnableInputVideoAudioGuard.h"
#include "decklink/CEnableInputVideoGuard.h"
#include "decklink/CEnableOutputVideoAudioGuard.h"
#include "decklink/CEnableOutputVideoGuard.h"

#include "utils/WLog.h"

namespace decklink {

namespace {

// A disable is expected to succeed; when it does not (the card was pulled
// out) teardown goes on and the failure goes to the log hooks.
void Disabled(HRESULT result, const char *text)
{
    // The text goes out unchanged through strlog at level 2.
    if (!DeckLinkSucceeded(result))
        strlog(2, text);
}

} // namespace

CEnableInputVideoGuard::CEnableInputVideoGuard(IDeckLinkInput *input, unsigned displayMode, unsigned pixelFormat,
                                               unsigned flags)
    : m_Input(input, true)
{
    // If enabling throws, this destructor never runs, so no disable is sent for a mode that was
    // never enabled.
    EnableVideoInput(input, displayMode, pixelFormat, flags);
}

CEnableInputVideoGuard::~CEnableInputVideoGuard()
{
    Disabled(m_Input->DisableVideoInput(), "IDeckLinkInput::DisableVideoInput failed");
}

CEnableInputVideoAudioGuard::CEnableInputVideoAudioGuard(IDeckLinkInput *input, unsigned displayMode,
                                                         unsigned pixelFormat, unsigned flags, unsigned sampleRate,
                                                         unsigned sampleType, unsigned channelCount)
    : m_Video(input, displayMode, pixelFormat, flags)
{
    // If audio fails, the already built video guard is destroyed and disables video again.
    EnableAudioInput(input, sampleRate, sampleType, channelCount);
}

CEnableInputVideoAudioGuard::~CEnableInputVideoAudioGuard()
{
    Disabled(Input()->DisableAudioInput(), "IDeckLinkInput::DisableAudioInput failed");
}

CEnableOutputVideoGuard::CEnableOutputVideoGuard(IDeckLinkOutput *output, unsigned displayMode, unsigned flags)
    : m_Output(output, true)
{
    EnableVideoOutput(output, displayMode, flags);
}

CEnableOutputVideoGuard::~CEnableOutputVideoGuard()
{
    Disabled(m_Output->DisableVideoOutput(), "IDeckLinkOutput::DisableVideoOutput failed");
}

CEnableOutputVideoAudioGuard::CEnableOutputVideoAudioGuard(IDeckLinkOutput *output, unsigned displayMode,
                                                           unsigned flags, unsigned sampleRate, unsigned sampleType,
                                                           unsigned channelCount, unsigned streamType)
    : m_Video(output, displayMode, flags)
{
    EnableAudioOutput(output, sampleRate, sampleType, channelCount, streamType);
}

CEnableOutputVideoAudioGuard::~CEnableOutputVideoAudioGuard()
{
    // Audio output is disabled here; video is disabled afterwards by m_Video's destructor.
    Disabled(Output()->DisableAudioOutput(), "IDeckLinkOutput::DisableAudioOutput failed");
}

} // namespace decklink
