/*
 * Drives a DeckLink streaming recorder that encodes H.264 video and AAC audio on the card. The
 * code configures the card's encoder, starts capture, decodes the packets the recorder delivers
 * and hands the decoded frames to the video and audio handlers. Start runs CInputCallback::Start
 * first, which syncs the media type, initializes the decoders and starts the handlers, and only
 * then registers the callback and starts capture. Packets arrive on the recorder's thread and are
 * decoded under m_VideoLock or m_AudioLock; AddVideoFrame and AddAudioPacket pass frames on under
 * the device's m_video_mutex and m_audio_mutex. Stop lets the audio run up to the last picture,
 * detaches the callback, waits for DeviceModeChanged to report idle and only then tears down the
 * decoders and handlers.
 */
#include "CaptureBlackMagic/BlackMagicH264Device.h"

#include "Control/DebugLog.h"
#include "Control/RootTarget.h"
#include "Control/SystemTime.h"
#include "Control/commands/DeviceCommands.h"
#include "settings/GlobalSettings.h"
#include "settings/SettingsObject.h"

#include <QtGlobal>

#include <chrono>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>

namespace {

// Both handlers of a recorder register under this device number.
constexpr int kRecorderDeviceNumber = 2;
// The serialized configuration is just this fixed text, and UnserializeConfig accepts only an
// exact match of it.
const char kConfig[] = "BlackMagicStreaming";
const char kNativeProgressive[] = "Native (Progressive)";

// Turns a pointer into an integer for log lines only.
unsigned long Address(const void *p)
{
    return reinterpret_cast<unsigned long>(p);
}

// The offsets measured per frame rate, other connections then HDMI.
struct SCorrection
{
    // Holds up to five mode codes; unused slots are null, which is why AudioCorrection tests m
    // before packing it.
    const char *modes[5];
    double other;
    double hdmi;
};
const SCorrection kCorrections[] = {
    {{"23ps", "2k23", "nt23"}, -17, 0},
    {{"24ps", "2k24"}, 6, 0},
    {{"2k25", "Hi50", "Hp25", "pal ", "palp"}, -38, -54},
    {{"Hi59", "Hp29", "ntsc", "ntsp"}, -44, -64},
    {{"Hi60", "Hp30"}, 16, 6},
    {{"Hp50", "hp50"}, -25, -35},
    {{"Hp59", "hp59"}, -24, -35},
    {{"Hp60", "hp60"}, -28, -38},
};

// Packs four characters big-endian, first character in the top byte: "abcd" gives 0x61626364. All
// four bytes count, so the trailing space in "pal " is part of the code.
uint32_t FourCC(const char *s)
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

struct SInputName
{
    int64_t connection;
    const char *video;
    SVideoInputInfo::EType videoKind;
    const char *audio;
    SAudioInputInfo::EType audioKind;
};
// Maps a connection to the names it reports. The three analog connections share the audio name
// "Analog", and optical SDI reports its audio as SDI.
const SInputName kInputs[] = {
    {bmdVideoConnectionSDI, "SDI", SVideoInputInfo::SDI, "SDI", SAudioInputInfo::SDI},
    {bmdVideoConnectionHDMI, "HDMI", SVideoInputInfo::HDMI, "HDMI", SAudioInputInfo::HDMI},
    {bmdVideoConnectionOpticalSDI, "OpticalSDI", SVideoInputInfo::OPTICAL_SDI, "Optical SDI", SAudioInputInfo::SDI},
    {bmdVideoConnectionComponent, "Component", SVideoInputInfo::COMPONENT, "Analog", SAudioInputInfo::ANALOG},
    {bmdVideoConnectionComposite, "Composite", SVideoInputInfo::COMPOSITE, "Analog", SAudioInputInfo::ANALOG},
    {bmdVideoConnectionSVideo, "SVideo", SVideoInputInfo::SVIDEO, "Analog", SAudioInputInfo::ANALOG},
};

SInputName InputName(int64_t connection)
{
    for (const SInputName &i : kInputs)
        if (i.connection == connection)
            return i;
    // An unlisted connection keeps its own code and reports UNKNOWN names of kind OTHER.
    return {connection, "UNKNOWN", SVideoInputInfo::OTHER, "UNKNOWN", SAudioInputInfo::OTHER};
}

// The names of the connection the recorder reports; none without an answer.
std::optional<SInputName> CurrentInputName(IDeckLinkConfiguration *config)
{
    int64_t connection = 0;
    // A negative HRESULT is a failure, so a missing configuration or a failed query gives no names
    // at all.
    if (!config || config->GetInt(bmdDeckLinkConfigVideoInputConnection, &connection) < 0)
        return std::nullopt;
    return InputName(connection);
}

void PostStateChange(const std::string &id)
{
    // Both input-change notifications post this STATE_STOPPED event for the device id to the main
    // thread.
    PostCommandToMainThread(new DeviceStateEventCmd(id, DeviceStateEventCmd::STATE_STOPPED));
}

} // namespace

double BlackMagicH264MediaType::AudioCorrection(uint32_t displayMode, int64_t connection)
{
    // The first table row holding the mode code wins. The hdmi column is used only for an HDMI
    // connection, and a mode in no row gets a correction of 0.
    for (const SCorrection &c : kCorrections)
        for (const char *m : c.modes)
            if (m && FourCC(m) == displayMode)
                return connection == bmdVideoConnectionHDMI ? c.hdmi : c.other;
    return 0;
}

// ---- device ----

BlackMagicH264Device::BlackMagicH264Device(IDeckLink *device, CComPtr<IBMDStreamingDeviceInput> input,
                                           CComPtr<IDeckLinkConfiguration> configuration, std::string name,
                                           std::string id)
    : m_InputCallback(this), m_Id(std::move(id)), m_DeviceName(std::move(name)), m_DeckLink(device),
      m_Config(std::move(configuration)), m_Input(std::move(input))
{
    DebugLog("[DECKLINK_H264] BlackMagicH264Device::BlackMagicH264Device IBMDStreamingDeviceInput=0x%08lx",
             Address(m_Input.get()));
    // The idle event starts out signalled, so a Stop before any capture finds it set and does not
    // wait out kIdleWaitMs.
    m_IdleEvent.Notify();
}

BlackMagicH264Device::~BlackMagicH264Device()
{
    // Stopping first detaches the callback and ends capture before the recorder interfaces are
    // released below.
    Stop();
    DebugLog("[DECKLINK_H264] BlackMagicH264Device::~BlackMagicH264Device IBMDStreamingDeviceInput=0x%08lx",
             Address(m_Input.get()));
    m_Input.Release();
    m_Config.Release();
    // The callback's count never drops below the device's own single reference, so any count above
    // one here is a reference the recorder still holds.
    Q_ASSERT_X(m_InputCallback.m_RefCount.load() == 1, "BlackMagicH264Device",
               "the recorder kept a reference on the input callback");
}

std::string BlackMagicH264Device::GetName()
{
    return m_DeviceName;
}

std::string BlackMagicH264Device::GetId()
{
    return m_Id;
}

void BlackMagicH264Device::GetVideoInputs(std::vector<SVideoInputInfo> &inputs)
{
    // Reports one input with id 0, named after the connection the configuration reports, or none
    // when that query fails.
    if (const auto n = CurrentInputName(m_Config.get()))
        inputs.push_back({0, n->video, n->videoKind});
}

bool BlackMagicH264Device::ActivateVideoInput(long long id)
{
    return id == 0;
}

long long BlackMagicH264Device::GetActiveVideoInput()
{
    return 0;
}

void BlackMagicH264Device::GetAudioInputs(std::vector<SAudioInputInfo> &inputs)
{
    if (const auto n = CurrentInputName(m_Config.get()))
        inputs.push_back({0, n->audio, n->audioKind});
}

bool BlackMagicH264Device::ActivateAudioInput(long long id)
{
    return id == 0;
}

long long BlackMagicH264Device::GetActiveAudioInput()
{
    return 0;
}

void BlackMagicH264Device::GetVideoInputMediaTypes(long long, MediaTypeList &types)
{
    // The input id is ignored. Because SyncMediaType reprograms the card's encoder, every query
    // also reconfigures it, and the list stays empty when that fails.
    types.clear();
    if (SyncMediaType())
        types.push_back(std::make_shared<BlackMagicH264MediaType>(m_MediaType));
}

bool BlackMagicH264Device::SetMediaType(MediaTypePtr type)
{
    // Any type of this class is accepted without being applied, since the format follows the
    // detected input signal.
    return dynamic_cast<BlackMagicH264MediaType *>(type.get()) != nullptr;
}

MediaTypePtr BlackMagicH264Device::GetMediaType()
{
    if (!SyncMediaType())
        return {};
    return std::make_shared<BlackMagicH264MediaType>(m_MediaType);
}

std::string BlackMagicH264Device::SerializeConfig()
{
    return kConfig;
}

bool BlackMagicH264Device::UnserializeConfig(const char *text, unsigned long length)
{
    // Compares without the terminator: the 19 characters of kConfig, never its 20 bytes.
    return text && length == sizeof kConfig - 1 && std::memcmp(text, kConfig, length) == 0;
}

CComPtr<IBMDStreamingVideoEncodingMode>
BlackMagicH264Device::GetDefaultEncodingMode(CComPtr<IBMDStreamingDeviceInput> input, unsigned displayMode)
{
    CComPtr<IBMDStreamingVideoEncodingModePresetIterator> presets;
    // Searches the presets of the detected display mode for the one named "Native (Progressive)";
    // no input, no iterator, or no matching preset gives an empty holder.
    if (!input || input->GetVideoEncodingModePresetIterator(displayMode, &presets) < 0 || !presets)
        return {};
    for (;;) {
        CComPtr<IBMDStreamingVideoEncodingMode> mode;
        // Next returning anything but S_OK ends the search, so running past the last preset also
        // yields an empty holder.
        if (presets->Next(&mode) != S_OK || !mode)
            return {};
        CFStringRef name = nullptr;
        char text[256] = {0};
        if (mode->GetName(&name) >= 0 && name) {
            // A name that will not convert leaves the text empty, so it cannot match.
            if (!CFStringGetCString(name, text, sizeof text, kCFStringEncodingMacRoman))
                text[0] = 0;
            CFRelease(name);
        }
        if (std::strcmp(text, kNativeProgressive) == 0)
            return mode;
    }
}

bool BlackMagicH264Device::SyncMediaType()
{
    BMDDisplayMode detected = 0;
    // When detection fails, the type is reset to an unknown mode with size 0 and a fresh audio
    // correction, so stale values are not reported.
    if (!m_Input || m_Input->GetCurrentDetectedVideoInputMode(&detected) < 0) {
        DebugLog("BlackMagicH264Device: IBMDStreamingDeviceInput::GetCurrentDetectedVideoInputMode failed");
        m_MediaType.SetDisplayMode(bmdModeUnknown);
        m_MediaType.SyncAudioCorrection();
        m_MediaType.SetSize(0, 0);
        return false;
    }
    m_MediaType.SetDisplayMode(detected);
    m_MediaType.SyncAudioCorrection();
    // A time scale below 1 means the detected mode has no usable frame rate, and the encoder is
    // left untouched.
    if (m_MediaType.TimeScale() < 1)
        return false;
    CComPtr<IBMDStreamingVideoEncodingMode> preset = GetDefaultEncodingMode(m_Input, detected);
    if (!preset)
        return false;
    CComPtr<IBMDStreamingMutableVideoEncodingMode> mode;
    if (preset->CreateMutableVideoEncodingMode(&mode) < 0 || !mode)
        return false;
    // Fixes the encoder to High profile without B-frames and to 48 kHz stereo audio, the rate
    // H264AudioPacketArrived uses to read play times.
    mode->SetFlag(bmdStreamingEncodingPropertyH264HighProfile, true);
    mode->SetFlag(bmdStreamingEncodingPropertyH264HasBFrames, false);
    mode->SetInt(bmdStreamingEncodingPropertyAudioChannelCount, 2);
    mode->SetInt(bmdStreamingEncodingPropertyAudioSampleRate, 48000);
    // The settings override the bit rates only when they are positive, and the output size only
    // when both width and height are positive.
    if (settings::HarvolySettings *s = GetSettings()) {
        auto global = s->GetGlobal();
        const int videoRate = global->Get(settings::gkey::bmh264_video_bitrate);
        if (videoRate > 0)
            mode->SetInt(bmdStreamingEncodingPropertyVideoBitRateKbps, videoRate);
        const int audioRate = global->Get(settings::gkey::bmh264_audio_bitrate);
        if (audioRate > 0)
            mode->SetInt(bmdStreamingEncodingPropertyAudioBitRateKbps, audioRate);
        const int width = global->Get(settings::gkey::bmh264_width);
        if (width > 0) {
            const int height = global->Get(settings::gkey::bmh264_height);
            if (height > 0)
                mode->SetDestSize(uint32_t(width), uint32_t(height));
        }
    }
    if (m_Input->SetVideoEncodingMode(mode.get()) < 0) {
        DebugLog("BlackMagicH264Device: IBMDStreamingDeviceInput::SetVideoEncodingMode failed");
        return false;
    }
    // The size is read back from the mode after it has been applied, so it is the size the encoder
    // will actually produce.
    m_MediaType.SetSize(int32_t(mode->GetDestWidth()), int32_t(mode->GetDestHeight()));
    return true;
}

bool BlackMagicH264Device::Start()
{
    DebugLog("[DECKLINK_H264] BlackMagicH264Device::Start IBMDStreamingDeviceInput=0x%08lx", Address(m_Input.get()));
    // The callback must be fully started before it is registered, because packets can arrive as
    // soon as capture starts.
    if (!m_InputCallback.Start())
        return false;
    const char *failure = nullptr;
    if (m_Input->SetCallback(&m_InputCallback) < 0)
        failure = "BlackMagicH264Device::Start - IBMDStreamingDeviceInput::SetCallback failed";
    else if (m_Input->StartCapture() < 0)
        failure = "BlackMagicH264Device::Start - IBMDStreamingDeviceInput::StartCapture failed";
    if (!failure)
        return true;
    DebugLog("%s", failure);
    m_Input->SetCallback(nullptr); // the recorder must not keep calling a stopped callback
    m_InputCallback.Stop();
    return false;
}

void BlackMagicH264Device::Stop()
{
    DebugLog("[DECKLINK_H264] BlackMagicH264Device::Stop IBMDStreamingDeviceInput=0x%08lx", Address(m_Input.get()));
    // From here on, video packets are dropped while audio keeps decoding until
    // H264AudioPacketArrived clears m_Running at the last picture's time.
    m_InputCallback.m_VideoStopped = true;
    BMDDisplayMode detected = 0;
    // The wait runs only when a mode is detected, since without a signal no audio arrives to end
    // it.
    if (m_Input && m_Input->GetCurrentDetectedVideoInputMode(&detected) >= 0 && detected != bmdModeUnknown &&
        detected != 0) {
        // The audio catches up with the last picture, 3 s at most.
        for (int i = 0; i < 60 && m_InputCallback.m_Running.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Forced off in case the audio never caught up within the wait.
    m_InputCallback.m_Running = false;
    if (m_Input) {
        m_Input->SetCallback(nullptr);
        m_Input->StopCapture();
    }
    // The recorder reports idle through DeviceModeChanged; only after that, or after kIdleWaitMs,
    // are the decoders and handlers torn down.
    if (!m_IdleEvent.Wait(kIdleWaitMs))
        DebugLog("[DECKLINK_H264] BlackMagicH264Device::Stop IBMDStreamingDeviceInput=0x%08lx did not report idle "
                 "within %d ms",
                 Address(m_Input.get()), kIdleWaitMs);
    m_InputCallback.Stop();
}

bool BlackMagicH264Device::Started()
{
    // m_VideoTimescale is set last in CInputCallback::Start and cleared in its Stop, so this is
    // true only between the two.
    return m_InputCallback.m_VideoTimescale.load() > 0;
}

void BlackMagicH264Device::DeviceModeChanged(unsigned mode)
{
    m_Mode.store(mode);
    const char *word = "UNRECOGNIZED";
    bool idle = true;
    // Encoding and stopping clear the idle event; idle, unknown and any other mode set it, so
    // Stop's wait ends on anything but active work.
    switch (mode) {
    case bmdStreamingDeviceEncoding:
        word = "ENCODING";
        idle = false;
        break;
    case bmdStreamingDeviceStopping:
        word = "STOPPING";
        idle = false;
        break;
    case bmdStreamingDeviceIdle:
        word = "IDLE";
        break;
    case bmdStreamingDeviceUnknown:
        word = "UNKNOWN";
        break;
    default:
        break;
    }
    DebugLog("[DECKLINK_H264] IBMDStreamingDeviceInput=0x%08lx device mode changed to %s", Address(m_Input.get()),
             word);
    if (idle)
        m_IdleEvent.Notify();
    else
        m_IdleEvent.Reset();
}

// ---- input callback ----

HRESULT BlackMagicH264Device::CInputCallback::QueryInterface(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    // Both interface ids give the same pointer, and each successful query adds a reference, as COM
    // requires.
    if (iid == IID_IBMDStreamingH264InputCallback || iid == IID_IUnknown) {
        *out = static_cast<IBMDStreamingH264InputCallback *>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG BlackMagicH264Device::CInputCallback::AddRef()
{
    return static_cast<ULONG>(++m_RefCount);
}

ULONG BlackMagicH264Device::CInputCallback::Release()
{
    // The count is never used to delete: the callback is a member of the device and dies with it.
    const int32_t r = --m_RefCount;
    Q_ASSERT_X(r > 0, "CInputCallback", "released the owner's reference");
    return static_cast<ULONG>(r);
}

BlackMagicH264Device::CInputCallback::~CInputCallback() = default;

bool BlackMagicH264Device::CInputCallback::Start()
{
    BlackMagicH264Device &d = *m_Device;
    // Any failure before the handlers start returns early, leaving m_Running and m_VideoTimescale
    // at zero so no packet is processed.
    if (!d.SyncMediaType())
        return false;
    {
        std::lock_guard<std::mutex> lock(m_VideoLock);
        if (!m_VideoDecoder.Initialize()) {
            DebugLog("BlackMagicH264Device: H264 VSoft's decoder initialization failed");
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_AudioLock);
        if (!m_AudioDecoder.Initialize()) {
            DebugLog("BlackMagicH264Device: AAC VSoft's decoder initialization failed");
            return false;
        }
    }
    m_VideoFrameDuration = d.m_MediaType.FrameDuration();
    const int32_t timeScale = d.m_MediaType.TimeScale();
    int64_t connection = 0;
    // The connection is read again so that the correction uses the HDMI column when the input is
    // HDMI.
    if (d.m_Config && d.m_Config->GetInt(bmdDeckLinkConfigVideoInputConnection, &connection) >= 0) {
        d.m_MediaType.m_VideoConnection = connection;
        d.m_MediaType.SyncAudioCorrection();
    }
    m_AudioCorrection = d.m_MediaType.m_AudioCorrection;
    DebugLog("BlackMagicH264Device: frame rate (%d/%d), audio correction %.2fms", int(m_VideoFrameDuration.load()),
             int(timeScale), m_AudioCorrection);
    if (timeScale == 0) {
        DebugLog("BlackMagicH264Device::Start() m_VideoTimescale == 0 !!!!");
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_VideoLock);
        // Clearing the last video time makes Stop's catch-up check compare against this run's
        // pictures only.
        m_LastVideoTime = 0;
        m_VideoDecoder.m_VideoTimescale = timeScale;
    }
    m_VideoStopped = false;
    {
        std::lock_guard<std::mutex> lock(d.m_video_mutex);
        d.m_video_handler.Start(kRecorderDeviceNumber);
    }
    {
        std::lock_guard<std::mutex> lock(d.m_audio_mutex);
        d.m_audio_handler.Start(kRecorderDeviceNumber);
    }
    // Last: Started() and the packet paths see a complete start.
    m_VideoTimescale = timeScale;
    m_Running = true;
    return true;
}

void BlackMagicH264Device::CInputCallback::Stop()
{
    BlackMagicH264Device &d = *m_Device;
    m_VideoFrameDuration = 0;
    {
        std::lock_guard<std::mutex> lock(m_VideoLock);
        m_VideoDecoder.Destroy();
    }
    {
        std::lock_guard<std::mutex> lock(m_AudioLock);
        // Clearing the timescale makes Started false, and any video packet still arriving skips
        // decoding.
        m_VideoTimescale = 0;
        m_AudioDecoder.Destroy();
    }
    {
        std::lock_guard<std::mutex> lock(d.m_video_mutex);
        d.m_video_handler.Stop();
    }
    {
        std::lock_guard<std::mutex> lock(d.m_audio_mutex);
        d.m_audio_handler.Stop();
    }
}

HRESULT BlackMagicH264Device::CInputCallback::H264NALPacketArrived(IBMDStreamingH264NALPacket *packet)
{
    // The system time is taken first, before any locks, so it marks the packet's arrival.
    const double systemTime = GetSystemTimeMillisec();
    if (!packet || !m_Running.load() || m_VideoStopped.load())
        return S_OK;
    void *bytes = nullptr;
    if (packet->GetBytes(&bytes) < 0 || !bytes)
        return S_OK;
    const long size = packet->GetPayloadSize();
    // Exceptions are caught so that none escape onto the recorder's thread; every packet returns
    // S_OK.
    try {
        std::lock_guard<std::mutex> lock(m_VideoLock);
        const int32_t timeScale = m_VideoTimescale.load();
        uint64_t displayTime = 0;
        // The display time is asked for in units of the video timescale; a packet with no time is
        // not decoded.
        if (timeScale > 0 && packet->GetDisplayTime(uint64_t(timeScale), &displayTime) >= 0) {
            // Kept for Stop's check of when the audio has reached the last picture.
            m_LastVideoTime = displayTime;
            m_VideoDecoder.DecodeFrame(static_cast<unsigned char *>(bytes), int(size), (long long)displayTime,
                                       systemTime, this);
        }
    } catch (const std::exception &e) {
        DebugLog("BlackMagicH264Device: H.264 packet dropped: %s", e.what());
    } catch (...) {
        DebugLog("BlackMagicH264Device: H.264 packet dropped");
    }
    return S_OK;
}

HRESULT BlackMagicH264Device::CInputCallback::H264AudioPacketArrived(IBMDStreamingAudioPacket *packet)
{
    const double systemTime = GetSystemTimeMillisec();
    if (!packet || !m_Running.load())
        return S_OK;
    void *bytes = nullptr;
    if (packet->GetBytes(&bytes) < 0 || !bytes)
        return S_OK;
    const long size = packet->GetPayloadSize();
    uint64_t playTime = 0;
    // The play time is in 48 kHz ticks; if the query fails it stays 0.
    packet->GetPlayTime(48000, &playTime);
    try {
        std::lock_guard<std::mutex> lock(m_AudioLock);
        // Milliseconds plus the correction: a play time of 96000 with a correction of -54 gives
        // 1946 ms.
        const double start = 1000.0 * double(playTime) / 48000.0 + m_AudioCorrection;
        m_AudioDecoder.DecodeFrame(static_cast<unsigned char *>(bytes), int(size), start, systemTime, this);
        const int32_t timeScale = m_VideoTimescale.load();
        // After Stop sets m_VideoStopped, the first audio start at or past the last picture ends
        // the run. For example, a display time of 60060 at timescale 30000 is 2002 ms.
        if (m_VideoStopped.load() && timeScale > 0 &&
            start >= 1000.0 * double(m_LastVideoTime.load()) / double(timeScale))
            m_Running = false; // the audio has caught up with the last picture
    } catch (const std::exception &e) {
        DebugLog("BlackMagicH264Device: AAC packet dropped: %s", e.what());
    } catch (...) {
        DebugLog("BlackMagicH264Device: AAC packet dropped");
    }
    return S_OK;
}

HRESULT BlackMagicH264Device::CInputCallback::MPEG2TSPacketArrived(IBMDStreamingMPEG2TSPacket *)
{
    // Transport stream packets are not used.
    return S_OK;
}

HRESULT BlackMagicH264Device::CInputCallback::H264VideoInputConnectorScanningChanged()
{
    return S_OK;
}

HRESULT BlackMagicH264Device::CInputCallback::H264VideoInputConnectorChanged()
{
    // A connector change and a mode change both post the stopped state for this device.
    PostStateChange(m_Device->m_Id);
    return S_OK;
}

HRESULT BlackMagicH264Device::CInputCallback::H264VideoInputModeChanged()
{
    PostStateChange(m_Device->m_Id);
    return S_OK;
}

void BlackMagicH264Device::CInputCallback::AddAudioPacket(double deviceTimeMs, double systemTimeMs, int size,
                                                          unsigned char *data, int channels, SampleFormat format,
                                                          int sampleRate)
{
    // Empty decoder output is skipped before the mutex is taken.
    if (!data || size == 0)
        return;
    BlackMagicH264Device &d = *m_Device;
    std::lock_guard<std::mutex> lock(d.m_audio_mutex);
    // Decoding still runs while grabbing is off; only the hand-off is skipped.
    if (!d.m_audio_grabbing)
        return; // decoded and dropped
    d.m_audio_handler.ProcessAudioFrameCallback(deviceTimeMs, systemTimeMs, size, reinterpret_cast<char *>(data),
                                                channels, format, sampleRate);
}

void BlackMagicH264Device::CInputCallback::AddVideoFrame(double deviceTimeMs, double systemTimeMs, int size,
                                                         unsigned char *data, int width, int height,
                                                         VideoFrame::Format format, int bytesPerLine, bool bottomUp)
{
    BlackMagicH264Device &d = *m_Device;
    std::lock_guard<std::mutex> lock(d.m_video_mutex);
    // Frames go to the handler under m_video_mutex, the same lock Start and Stop hold while
    // starting and stopping that handler.
    d.m_video_handler.ProcessVideoFrameCallback(deviceTimeMs, systemTimeMs, size, reinterpret_cast<char *>(data),
                                                width, height, format, bytesPerLine, bottomUp, nullptr);
}
