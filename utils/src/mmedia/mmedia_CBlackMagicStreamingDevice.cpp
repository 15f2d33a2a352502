/*
 * Output device for one DeckLink card. Construction probes each video output connector the card
 * reports. For each one it selects the connector, lists its video modes without 3D and looks for
 * one 48 kHz embedded audio format, dropping connectors with no mode. Callers choose an output, a
 * mode and whether audio is on by index, then read the resulting video and audio parameters.
 * Reference counting deletes the object on the last Release. Destruction stops any playback
 * without a report and releases the held frames.
 */
#include "mmedia/CBlackMagicStreamingDevice.h"

#include "decklink/DeckLink.h"

#include <stdexcept>

namespace mmedia {

namespace {

const char kOutputRange[] = "Media Output index out of range";
const char kStandardRange[] = "Media Standard index out of range";
const char kAudioRange[] = "Audio Target index out of range";

template <class TList>
void CheckIndex(int index, const TList &list, const char *text)
{
    if (index < 0 || static_cast<size_t>(index) >= list.size())
        throw std::out_of_range(text);
}

} // namespace

CBlackMagicStreamingDevice *CBlackMagicStreamingDevice::Create(base::CSharedComObj<IDeckLink> deckLink)
{
    return new CBlackMagicStreamingDevice(deckLink);
}

CBlackMagicStreamingDevice::CBlackMagicStreamingDevice(base::CSharedComObj<IDeckLink> deckLink)
    : m_DeckLink(deckLink),
      m_Configuration(static_cast<IDeckLinkConfiguration *>(decklink::QueryInterface(
          deckLink.Get(), IID_IDeckLinkConfiguration, "failed to query interface IDeckLinkConfiguration"))),
      m_Observer(this)
{
    // Space for 16 entries is reserved up front, so the first pending or scheduled frames need no
    // reallocation.
    m_PendingFrameSeq.reserve(16);
    m_ScheduledFrameMap.reserve(16);
    base::CSharedComObj<IDeckLinkAttributes> attributes(static_cast<IDeckLinkAttributes *>(decklink::QueryInterface(
        m_DeckLink.Get(), IID_IDeckLinkAttributes, "failed to query interface IDeckLinkAttributes")));
    base::CSharedComObj<IDeckLinkOutput> output(static_cast<IDeckLinkOutput *>(
        decklink::QueryInterface(m_DeckLink.Get(), IID_IDeckLinkOutput, "failed to query interface IDeckLinkOutput")));
    const long long connections = decklink::GetInt(attributes.Get(), BMDDeckLinkVideoOutputConnections,
                                                   "failed to query DeckLink video outputs");
    // Connectors are probed in kDeckLinkConnectors order, which fixes the output indices. A card
    // left with no usable output throws.
    for (const SConnector &c : kDeckLinkConnectors)
        if (connections & c.bit)
            AddOutput(output.Get(), c.bit, c.name);
    if (m_Outputs.empty())
        throw std::runtime_error("DeckLink device has no outputs");
}

// Switches the card's video output connection to this connector before listing modes. The last
// probed connector stays selected after construction.
void CBlackMagicStreamingDevice::AddOutput(IDeckLinkOutput *output, uint32_t connection, const char *name)
{
    decklink::SetInt(m_Configuration.Get(), bmdDeckLinkConfigVideoOutputConnection, connection,
                     "failed to set DeckLink Int parameter");
    SOutput out;
    out.name = name;
    out.connection = connection;
    out.mediaTypes = BuildMediaTypes(output, false);
    // Starts with an unnamed all-zero audio entry, which is kept if no format is accepted.
    out.audio = SAudioOutput{std::string(), 0, 0, SAudioParams{0, 0, 0}};
    // The first sample type and channel count pairing accepted at 48 kHz with timestamped streams
    // wins. It is disabled again at once, and later pairings are not tried.
    for (const auto &t : kDeckLinkAudioTries) {
        if (!DeckLinkSucceeded(output->EnableAudioOutput(bmdAudioSampleRate48kHz, t[0], t[1],
                                                         bmdAudioOutputStreamTimestamped)))
            continue;
        output->DisableAudioOutput();
        out.audio = SAudioOutput{"Embedded", t[0], bmdAudioSampleRate48kHz,
                                 SAudioParams{DeckLinkSampleFormat(t[0], t[1]), 48000, 1}};
        break;
    }
    if (!out.mediaTypes.empty())
        m_Outputs.push_back(std::move(out));
}

CBlackMagicStreamingDevice::~CBlackMagicStreamingDevice()
{
    if (m_pPlayback) {
        m_pPlayback->Stop(); // no report to the observer
        m_pPlayback = nullptr;
    }
    // Any reference to the observer still held at this point fails the fatal check.
    BASE_FATAL_CHECK(m_Observer.RefCount() == 0);
    ReleaseFrames();
}

IStreamingDevice *CBlackMagicStreamingDevice::Retain()
{
    ++m_RefCount;
    return this;
}

void CBlackMagicStreamingDevice::Release()
{
    if (--m_RefCount == 0)
        delete this;
}

int CBlackMagicStreamingDevice::GetOutputsCount() const
{
    return static_cast<int>(m_Outputs.size());
}

void CBlackMagicStreamingDevice::GetOutputInfo(int index, std::string &name) const
{
    CheckIndex(index, m_Outputs, kOutputRange);
    name = m_Outputs[static_cast<size_t>(index)].name;
}

int CBlackMagicStreamingDevice::GetOutput() const
{
    return m_CurrentOutput;
}

// Changing the output only moves the index, and each output keeps its own mode and audio choice.
void CBlackMagicStreamingDevice::SetOutput(int index)
{
    CheckIndex(index, m_Outputs, kOutputRange);
    m_CurrentOutput = index;
}

int CBlackMagicStreamingDevice::GetCurrentOutputMediaTypesCount() const
{
    return static_cast<int>(Current().mediaTypes.size());
}

void CBlackMagicStreamingDevice::GetCurrentOutputMediaTypeInfo(int index, std::string &name,
                                                              std::string &formatName) const
{
    CheckIndex(index, Current().mediaTypes, kStandardRange);
    const SVideoMode &m = Current().mediaTypes[static_cast<size_t>(index)];
    name = m.name;
    formatName = m.formatName;
}

int CBlackMagicStreamingDevice::GetCurrentOutputMediaType() const
{
    return Current().currentMediaType;
}

void CBlackMagicStreamingDevice::SetCurrentOutputMediaType(int index)
{
    CheckIndex(index, Current().mediaTypes, kStandardRange);
    m_Outputs[static_cast<size_t>(m_CurrentOutput)].currentMediaType = index;
}

// There is always one audio target: the output's single embedded entry.
int CBlackMagicStreamingDevice::GetCurrentOutputAudioTargetsCount() const
{
    return 1;
}

// Any index but 0 fails the fatal check.
void CBlackMagicStreamingDevice::GetCurrentOutputAudioTargetInfo(int index, std::string &name) const
{
    BASE_FATAL_CHECK(index == 0);
    name = Current().audio.name;
}

int CBlackMagicStreamingDevice::GetCurrentOutputAudioTarget() const
{
    return Current().CurrentAudio;
}

// Accepts 0 (audio on) or any negative value (audio off). Anything above 0 throws.
void CBlackMagicStreamingDevice::SetCurrentOutputAudioTarget(int index)
{
    if (index > 0)
        throw std::out_of_range(kAudioRange);
    m_Outputs[static_cast<size_t>(m_CurrentOutput)].CurrentAudio = index;
}

void CBlackMagicStreamingDevice::GetStreamingVideoParams(SVideoParams &params) const
{
    Current().mediaTypes[static_cast<size_t>(Current().currentMediaType)].ToParams(params);
}

// Audio off reports all-zero parameters. Audio on reports the probed entry, which is itself all
// zero if no format was accepted.
void CBlackMagicStreamingDevice::GetStreamingAudioParams(SAudioParams &params) const
{
    if (Current().CurrentAudio < 0)
        params = SAudioParams{0, 0, 0};
    else
        params = Current().audio.params;
}

} // namespace mmedia
