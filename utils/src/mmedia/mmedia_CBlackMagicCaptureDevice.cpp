/*
 * Capture device for one DeckLink card. Construction probes each video input connector the card
 * reports. For each one it selects the connector, builds its video modes and tries three audio
 * connections, keeping only connectors that yield at least one mode. Callers then pick an input, a
 * mode and an audio source by index. StartCapture applies the chosen connections and starts a
 * video or video-and-audio capture that reports through the m_Observer adapter, and StopCapture
 * ends it. The object counts its own references and deletes itself on the last Release, stopping
 * any capture first.
 */
#include "mmedia/CBlackMagicCaptureDevice.h"

#include "decklink/DeckLink.h"

#include <stdexcept>

namespace mmedia {

namespace {

const char kInputRange[] = "Media Input index out of range";
const char kStandardRange[] = "Media Standard index out of range";
const char kAudioRange[] = "Audio Source index out of range";

// Throws std::out_of_range with the given text for a negative index or one at or past the end.
template <class TList>
void CheckIndex(int index, const TList &list, const char *text)
{
    if (index < 0 || static_cast<size_t>(index) >= list.size())
        throw std::out_of_range(text);
}

base::CSharedComObj<IDeckLinkConfiguration> QueryConfiguration(IDeckLink *deckLink)
{
    return base::CSharedComObj<IDeckLinkConfiguration>(static_cast<IDeckLinkConfiguration *>(decklink::QueryInterface(
        deckLink, IID_IDeckLinkConfiguration, "failed to query interface IDeckLinkConfiguration")));
}

base::CSharedComObj<IDeckLinkInput> QueryInput(IDeckLink *deckLink)
{
    return base::CSharedComObj<IDeckLinkInput>(static_cast<IDeckLinkInput *>(
        decklink::QueryInterface(deckLink, IID_IDeckLinkInput, "failed to query interface IDeckLinkInput")));
}

} // namespace

CBlackMagicCaptureDevice *CBlackMagicCaptureDevice::Create(base::CSharedComObj<IDeckLink> deckLink)
{
    return new CBlackMagicCaptureDevice(deckLink);
}

CBlackMagicCaptureDevice::CBlackMagicCaptureDevice(base::CSharedComObj<IDeckLink> deckLink)
    : m_DeckLink(deckLink), m_Configuration(QueryConfiguration(deckLink.Get()))
{
    base::CSharedComObj<IDeckLinkAttributes> attributes(static_cast<IDeckLinkAttributes *>(decklink::QueryInterface(
        m_DeckLink.Get(), IID_IDeckLinkAttributes, "failed to query interface IDeckLinkAttributes")));
    base::CSharedComObj<IDeckLinkInput> input = QueryInput(m_DeckLink.Get());
    const long long connections =
        decklink::GetInt(attributes.Get(), BMDDeckLinkVideoInputConnections, "failed to query DeckLink video inputs");
    // Connectors are probed in kDeckLinkConnectors order, which fixes the input indices.
    for (const SConnector &c : kDeckLinkConnectors)
        if (connections & c.bit)
            AddInput(input.Get(), c.bit, c.name);
    // Connectors with no supported mode were dropped, so a card can still end up with none and
    // fail here.
    if (m_Inputs.empty())
        throw std::runtime_error("DeckLink device has no inputs");
}

// Switches the card's video input connection to this connector before listing modes, so the
// listing is taken with it selected. After construction the last probed connector stays selected,
// and StartCapture sets the connection again.
void CBlackMagicCaptureDevice::AddInput(IDeckLinkInput *input, uint32_t connection, const char *name)
{
    decklink::SetInt(m_Configuration.Get(), bmdDeckLinkConfigVideoInputConnection, connection,
                     "failed to set DeckLink Int parameter");
    SInput in;
    in.name = name;
    in.connection = connection;
    in.mediaTypes = BuildMediaTypes(input, true);
    // Audio sources are listed in the fixed order Embedded, AES/EBU, Analog, each only if it
    // accepts a format.
    TryAudioSource(input, bmdAudioConnectionEmbedded, "Embedded", in.audioSources);
    TryAudioSource(input, bmdAudioConnectionAESEBU, "AES/EBU", in.audioSources);
    TryAudioSource(input, bmdAudioConnectionAnalog, "Analog", in.audioSources);
    if (!in.mediaTypes.empty())
        m_Inputs.push_back(std::move(in));
}

void CBlackMagicCaptureDevice::TryAudioSource(IDeckLinkInput *input, uint32_t connection, const char *name,
                                              std::vector<SAudioInput> &out)
{
    // A refused connection or format is not an error: the source is left out.
    if (!DeckLinkSucceeded(m_Configuration->SetInt(bmdDeckLinkConfigAudioInputConnection, connection)))
        return;
    // Tries each sample type and channel count pairing in table order at 48 kHz. The first one the
    // input accepts is disabled again at once and recorded, and the rest are not tried.
    for (const auto &t : kDeckLinkAudioTries) {
        if (!DeckLinkSucceeded(input->EnableAudioInput(bmdAudioSampleRate48kHz, t[0], t[1])))
            continue;
        input->DisableAudioInput();
        // StartCapture later takes the channel count from the low byte of this sample format.
        out.push_back({name, connection, t[0], bmdAudioSampleRate48kHz,
                       SAudioParams{DeckLinkSampleFormat(t[0], t[1]), 48000, 1}});
        return;
    }
}

// Stops any running capture before the members are destroyed.
CBlackMagicCaptureDevice::~CBlackMagicCaptureDevice()
{
    StopCapture();
}

ICaptureDevice *CBlackMagicCaptureDevice::Retain()
{
    ++m_RefCount;
    return this;
}

void CBlackMagicCaptureDevice::Release()
{
    if (--m_RefCount == 0)
        delete this;
}

int CBlackMagicCaptureDevice::GetInputsCount() const
{
    return static_cast<int>(m_Inputs.size());
}

void CBlackMagicCaptureDevice::GetInputInfo(int index, std::string &name) const
{
    CheckIndex(index, m_Inputs, kInputRange);
    name = m_Inputs[static_cast<size_t>(index)].name;
}

int CBlackMagicCaptureDevice::GetInput() const
{
    return m_CurrentInput;
}

// Only the index changes. The card itself is switched in StartCapture.
void CBlackMagicCaptureDevice::SetInput(int index)
{
    CheckIndex(index, m_Inputs, kInputRange);
    m_CurrentInput = index;
}

int CBlackMagicCaptureDevice::GetCurrentInputMediaTypesCount() const
{
    return static_cast<int>(Current().mediaTypes.size());
}

void CBlackMagicCaptureDevice::GetCurrentInputMediaTypeInfo(int index, std::string &name,
                                                            std::string &formatName) const
{
    CheckIndex(index, Current().mediaTypes, kStandardRange);
    const SVideoMode &m = Current().mediaTypes[static_cast<size_t>(index)];
    name = m.name;
    formatName = m.formatName;
}

int CBlackMagicCaptureDevice::GetCurrentInputMediaType() const
{
    return Current().currentMediaType;
}

// Each input keeps its own mode and audio choice, so switching to another input and back restores
// them.
void CBlackMagicCaptureDevice::SetCurrentInputMediaType(int index)
{
    CheckIndex(index, Current().mediaTypes, kStandardRange);
    m_Inputs[static_cast<size_t>(m_CurrentInput)].currentMediaType = index;
}

int CBlackMagicCaptureDevice::GetCurrentInputAudioSourcesCount() const
{
    return static_cast<int>(Current().audioSources.size());
}

void CBlackMagicCaptureDevice::GetCurrentInputAudioSourceInfo(int index, std::string &name) const
{
    CheckIndex(index, Current().audioSources, kAudioRange);
    name = Current().audioSources[static_cast<size_t>(index)].name;
}

int CBlackMagicCaptureDevice::GetCurrentInputAudioSource() const
{
    return Current().currentAudioSource;
}

void CBlackMagicCaptureDevice::SetCurrentInputAudioSource(int index)
{
    // Any negative index selects no audio.
    if (index >= 0 && static_cast<size_t>(index) >= Current().audioSources.size())
        throw std::out_of_range(kAudioRange);
    m_Inputs[static_cast<size_t>(m_CurrentInput)].currentAudioSource = index;
}

void CBlackMagicCaptureDevice::GetCaptureVideoParams(SVideoParams &params) const
{
    Current().mediaTypes[static_cast<size_t>(Current().currentMediaType)].ToParams(params);
}

// A negative audio selection reports all-zero parameters.
void CBlackMagicCaptureDevice::GetCaptureAudioParams(SAudioParams &params) const
{
    const SInput &in = Current();
    if (in.currentAudioSource < 0)
        params = SAudioParams{0, 0, 0};
    else
        params = in.audioSources[static_cast<size_t>(in.currentAudioSource)].params;
}

// Only one capture may run at a time, and a second start throws std::logic_error. The video
// connection is set again because probing may have left another connector selected.
void CBlackMagicCaptureDevice::StartCapture(IObserver *observer)
{
    if (m_pCapture)
        throw std::logic_error("DeckLink capture is already running");
    base::CSharedComObj<IDeckLinkInput> input = QueryInput(m_DeckLink.Get());
    const SInput &in = Current();
    decklink::SetInt(m_Configuration.Get(), bmdDeckLinkConfigVideoInputConnection, in.connection,
                     "failed to set DeckLink Int parameter");
    const SVideoMode &mode = in.mediaTypes[static_cast<size_t>(in.currentMediaType)];
    // The adapter receives the observer before the capture starts. Right-eye delivery is switched
    // on for dual-stream 3D modes.
    m_Observer.Set(observer, (mode.videoFlags & bmdVideoFlagDualStream3D) != 0);
    try {
        // A negative audio selection starts a video-only capture.
        if (in.currentAudioSource < 0) {
            m_pCapture = decklink::StartCapture(&m_Observer, input.Get(), mode.displayMode, mode.pixelFormat,
                                                mode.videoFlags, mode.timeScale);
        } else {
            const SAudioInput &audio = in.audioSources[static_cast<size_t>(in.currentAudioSource)];
            // Selects the chosen audio connection, since probing may have left another one set.
            decklink::SetInt(m_Configuration.Get(), bmdDeckLinkConfigAudioInputConnection, audio.connection,
                             "failed to set DeckLink Int parameter");
            m_pCapture = decklink::StartCapture(&m_Observer, input.Get(), mode.displayMode, mode.pixelFormat,
                                                mode.videoFlags, mode.timeScale, audio.sampleRate, audio.sampleType,
                                                audio.params.sampleFormat & 0xFF, audio.params.timeScale);
        }
    } catch (...) {
        // On any failure the adapter is cleared and the error rethrown. m_pCapture was never
        // assigned, so no capture remains.
        m_Observer.Set(nullptr, false);
        throw;
    }
}

void CBlackMagicCaptureDevice::StopCapture()
{
    if (!m_pCapture)
        return;
    // The member is cleared before stopping, so a later StopCapture, such as the one from the
    // destructor, does nothing.
    decklink::ICapture *capture = m_pCapture;
    m_pCapture = nullptr;
    // Reports OnStopped() through the adapter unless the capture went idle;
    // returns when no arrival runs any more.
    capture->Stop();
    // The adapter is cleared only after Stop returns, when no arrival can still use it.
    m_Observer.Set(nullptr, false);
}

} // namespace mmedia
