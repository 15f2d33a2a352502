/*
 * Presents one capture device of the device library as a CaptureDevBase. The constructor switches
 * the library device to each input in turn to record that input's audio sources and the formats
 * whose image code maps to a picture format, then goes back to input 0. After that, configuration
 * calls read and set the current input, format and audio source directly on the library device,
 * and SerializeConfig and UnserializeConfig save and restore those three indices. Start arms both
 * handlers, copies the capture parameters into the observer and starts the library; the observer
 * then feeds the handlers under their mutexes until StopCapture undoes this in reverse.
 */
#include "capture/MMediaDevice.h"

#include "Control/RootTarget.h"
#include "Control/SystemTime.h"
#include "Control/commands/DeviceCommands.h"
#include "base/Exceptions.h"
#include "base/NumCoding.h"
#include "capture/MMediaMediaType.h"
#include "settings/XmlChunk.h"

#include <exception>
#include <map>

namespace {

// Chunk and item names are written by SerializeConfig and required by UnserializeConfig, so
// renaming them makes stored configurations unreadable.
constexpr const char *kChunkName = "CaptureDeviceConfig";
constexpr const char *kInputItem = "MediaInputIndex";
constexpr const char *kFormatItem = "MediaStdIndex";
constexpr const char *kAudioItem = "AudioSrcIndex";

// The DeckLink devices share one time model in the device registry.
constexpr int kDeckLinkDeviceKey = 1;

bool Has(const std::string &text, const char *part)
{
    return text.find(part) != std::string::npos;
}

std::string Decimal(long long value)
{
    std::string text;
    base::AppendDecimalUnsignedNum(text, value);
    return text;
}

} // namespace

// ---- observer ----

SampleFormat MMediaDevice::CObserver::SampleFormatOf(uint32_t sampleFormatWord)
{
    // Only the top byte picks the format. For example, 0x02000002 gives SF_S16LE, and Start takes
    // the channel count, 2, from the low byte of the same word.
    switch (sampleFormatWord >> 24) {
    case 0x21: return SF_U8;
    case 0x02: return SF_S16LE;
    case 0x82: return SF_S16BE;
    case 0x03: return SF_S24LE;
    case 0x83: return SF_S24BE;
    case 0x04: return SF_S32LE;
    case 0x84: return SF_S32BE;
    case 0x44: return SF_F32LE;
    case 0xC4: return SF_F32BE;
    default: return SF_INVALID;
    }
}

// Runs before StartCapture, while no callback can arrive, so the capture thread can read these
// plain fields afterwards without a lock.
void MMediaDevice::CObserver::Start(const mmedia::SVideoParams &video, const mmedia::SAudioParams &audio)
{
    m_width = int32_t(video.width);
    m_height = int32_t(video.height);
    m_video_time_scale = video.timeScale;
    // This is the same test ListMediaTypes uses for has3D, and it makes OnVideoFrame read a second
    // scan.
    m_3d = (video.flags >> 24) == 0x81;
    m_bottom_up = (video.aspect & 0x8000) != 0;
    m_channels = int32_t(audio.sampleFormat & 0xFF);
    m_sample_format = SampleFormatOf(audio.sampleFormat);
    // A zero divisor gives rate 0 instead of a division by zero. A time scale of 48000 with
    // divisor 1 gives 48000.
    m_sample_rate = audio.divisor ? int32_t(audio.timeScale / audio.divisor) : 0;
    m_audio_time_scale = audio.timeScale;
    // m_format is written last because Capturing() and Started() read it, so they turn true only
    // after every other field is set.
    m_format = MMediaMediaType::GetFormat(video.imageFormat);
}

void MMediaDevice::CObserver::Stop()
{
    // NONE makes Capturing() false again, which lets Start run again. Zero channels make any late
    // audio block size come out as 0.
    m_format = VideoFrame::NONE;
    m_channels = 0;
}

void MMediaDevice::CObserver::OnVideoFrame(long long time, const mmedia::SImageScanRef *scans)
{
    const double systemTime = GetSystemTimeMillisec();
    // Device time in milliseconds: time 3003 at scale 30000 gives 100.1 ms. A zero scale gives 0.
    const double deviceTime = m_video_time_scale ? double(time) * 1000.0 / double(m_video_time_scale) : 0.0;
    // The size passed on is rowBytes times the height, taken from the first scan only; the second
    // picture is assumed to have the same layout.
    const int rowBytes = scans[0].rowBytes;
    // The handler copies the rows; it never writes to the card's buffers.
    char *first = static_cast<char *>(const_cast<void *>(scans[0].pixels));
    char *second = m_3d ? static_cast<char *>(const_cast<void *>(scans[1].pixels)) : nullptr;
    // This is the owner's video mutex, the same one Start and StopCapture hold around the
    // handler's Start and Stop, so a picture never meets a handler halfway through either.
    std::lock_guard<std::mutex> lock(m_owner->m_video_mutex);
    m_owner->m_video_handler.ProcessVideoFrameCallback(deviceTime, systemTime, rowBytes * m_height, first, m_width,
                                                       m_height, m_format.load(), rowBytes, m_bottom_up, second);
}

void MMediaDevice::CObserver::OnAudioSamples(long long time, const void *bytes, unsigned long sampleFrames)
{
    const double systemTime = GetSystemTimeMillisec();
    std::lock_guard<std::mutex> lock(m_owner->m_audio_mutex);
    // Samples are dropped while audio grabbing is off. The flag is read under the audio mutex that
    // guards the handler.
    if (!m_owner->m_audio_grabbing)
        return;
    const double deviceTime = m_audio_time_scale ? double(time) * 1000.0 / double(m_audio_time_scale) : 0.0;
    // Bytes equal frames × channels × bits / 8. For example, 1602 frames of 2 channels at 16 bits
    // give 6408 bytes.
    const int size = int(sampleFrames) * m_channels * AudioFormatBits(m_sample_format) / 8;
    m_owner->m_audio_handler.ProcessAudioFrameCallback(deviceTime, systemTime, size,
                                                       static_cast<char *>(const_cast<void *>(bytes)), m_channels,
                                                       m_sample_format, m_sample_rate);
}

void MMediaDevice::CObserver::OnFailed()
{
    // A failure reports the same stopped state as an unrequested stop.
    OnStopped();
}

void MMediaDevice::CObserver::OnStopped()
{
    // StopCapture sets m_stopping, so the library's notice about a stop this object asked for
    // posts nothing.
    if (m_owner->m_stopping.load())
        return;
    try {
        // Reaching here means capture ended without Stop or the destructor, and the main thread is
        // told so.
        PostCommandToMainThread(new DeviceStateEventCmd(m_owner->m_id, DeviceStateEventCmd::STATE_STOPPED));
    } catch (...) {
        // Nothing may escape into the library's thread.
    }
}

// ---- device ----

SVideoInputInfo::EType MMediaDevice::VideoInputKind(const std::string &name)
{
    // Case-sensitive substring tests run in a fixed order and the first match wins. "SDI Optical"
    // gives OPTICAL_SDI, and a name containing "DV" but not "1394" falls through to OTHER.
    if (Has(name, "SDI"))
        return Has(name, "Optical") ? SVideoInputInfo::OPTICAL_SDI : SVideoInputInfo::SDI;
    if (Has(name, "HDMI"))
        return SVideoInputInfo::HDMI;
    if (Has(name, "S-Video"))
        return SVideoInputInfo::SVIDEO;
    if (Has(name, "Component"))
        return SVideoInputInfo::COMPONENT;
    if (Has(name, "Composite"))
        return SVideoInputInfo::COMPOSITE;
    if (Has(name, "DVI"))
        return SVideoInputInfo::DVI;
    if (Has(name, "SDTI"))
        return SVideoInputInfo::SDTI;
    if (Has(name, "DV") && Has(name, "1394"))
        return SVideoInputInfo::DV;
    return SVideoInputInfo::OTHER;
}

SAudioInputInfo::EType MMediaDevice::AudioInputKind(const std::string &name)
{
    // "SDI" and "HDMI" are tested before "Embedded", so "SDI Embedded" gives SDI. "Analog XLR"
    // gives ANALOG_XLR, and plain "Analog" gives ANALOG.
    if (Has(name, "SDI"))
        return SAudioInputInfo::SDI;
    if (Has(name, "HDMI"))
        return SAudioInputInfo::HDMI;
    if (Has(name, "AES/EBU"))
        return SAudioInputInfo::AES_EBU;
    if (Has(name, "Analog"))
        return Has(name, "XLR") ? SAudioInputInfo::ANALOG_XLR
                                : Has(name, "RCA") ? SAudioInputInfo::ANALOG_RCA : SAudioInputInfo::ANALOG;
    if (Has(name, "S/PDIF"))
        return Has(name, "Optical") ? SAudioInputInfo::OPTICAL_SPDIF : SAudioInputInfo::SPDIF;
    if (Has(name, "DV") && Has(name, "1394"))
        return SAudioInputInfo::DV;
    if (Has(name, "Embedded"))
        return SAudioInputInfo::EMBEDDED;
    return SAudioInputInfo::OTHER;
}

MMediaDevice::MMediaDevice(mmedia::IDeviceManager *manager, const char *path, const wchar_t *name)
    : m_observer(this)
{
    // Opening comes before the try, so a failed open has nothing to release. A throw during
    // listing releases the device before rethrowing, because the destructor does not run for a
    // throwing constructor.
    m_device = manager->OpenCaptureDevice(path);
    try {
        m_id = path;
        m_name = name;
        const int n = m_device->GetInputsCount();
        // Both per-input lists are sized to the input count up front, because the listing helpers
        // index them by video input.
        m_audio_inputs.resize(size_t(n));
        m_media_types.resize(size_t(n));
        for (int i = 0; i < n; ++i) {
            SVideoInputInfo info;
            m_device->GetInputInfo(i, info.m_name);
            info.m_id = i;
            info.m_type = VideoInputKind(info.m_name);
            m_video_inputs.push_back(info);
            // The library reports audio sources and formats only for the current input, so each
            // input must be made current before its lists are read.
            m_device->SetInput(i);
            ListAudioSources(size_t(i));
            ListMediaTypes(size_t(i));
        }
        // Leaves the device on input 0 once the walk has moved it through every input.
        if (n > 0)
            m_device->SetInput(0);
    } catch (...) {
        m_device->Release();
        throw;
    }
}

void MMediaDevice::ListAudioSources(size_t input)
{
    // Reads the current input's sources and leaves source 0 selected when there is one.
    const int m = m_device->GetCurrentInputAudioSourcesCount();
    for (int j = 0; j < m; ++j) {
        SAudioInputInfo info;
        m_device->GetCurrentInputAudioSourceInfo(j, info.m_name);
        info.m_id = j;
        info.m_type = AudioInputKind(info.m_name);
        m_audio_inputs[input].push_back(info);
    }
    if (m > 0)
        m_device->SetCurrentInputAudioSource(0);
}

void MMediaDevice::ListMediaTypes(size_t input)
{
    const int k = m_device->GetCurrentInputMediaTypesCount();
    for (int a = 0; a < k; ++a) {
        std::string name, formatName;
        m_device->GetCurrentInputMediaTypeInfo(a, name, formatName);
        // A format has to be current before GetCaptureVideoParams reports its parameters.
        m_device->SetCurrentInputMediaType(a);
        mmedia::SVideoParams p{};
        m_device->GetCaptureVideoParams(p);
        const VideoFrame::Format format = MMediaMediaType::GetFormat(p.imageFormat);
        // Skipped formats make a list position differ from the library's index, which is why each
        // MMediaMediaType keeps a, and why GetMediaType and SetMediaType go by Index().
        if (format == VideoFrame::NONE)
            continue;
        // Frame duration and time scale become ticks per frame and per second. Any set bit in the
        // low four flag bits marks the format interlaced.
        m_media_types[input].push_back(std::make_shared<MMediaMediaType>(
            a, name, formatName, format, int32_t(p.width), int32_t(p.height), int32_t(p.frameDuration),
            int32_t(p.timeScale), (p.flags & 0xF) != 0, (p.flags >> 24) == 0x81));
    }
    // Restores format 0 once every format of this input has been made current in turn.
    if (k > 0)
        m_device->SetCurrentInputMediaType(0);
}

MMediaDevice::~MMediaDevice()
{
    // Stops capture first, so no callback touches the lists being cleared or the device about to
    // be released.
    StopCapture();
    m_video_inputs.clear();
    m_audio_inputs.clear();
    m_media_types.clear();
    m_device->Release();
}

std::string MMediaDevice::GetName()
{
    std::string name;
    // Converts the wide device name to UTF-8 on each call.
    base::AppendToUtf8(name, m_name.data(), static_cast<unsigned long>(m_name.size()));
    return name;
}

void MMediaDevice::GetVideoInputs(std::vector<SVideoInputInfo> &inputs)
{
    inputs = m_video_inputs;
}

bool MMediaDevice::ActivateVideoInput(long long id)
{
    try {
        m_device->SetInput(int(id));
        // When the new input has sources but none is selected (negative), the first is chosen so
        // that capture has an audio source.
        if (m_device->GetCurrentInputAudioSourcesCount() > 0 && m_device->GetCurrentInputAudioSource() < 0)
            m_device->SetCurrentInputAudioSource(0);
        return true;
    } catch (...) {
        // Any library exception, for example from an id the library rejects, becomes false.
        return false;
    }
}

long long MMediaDevice::GetActiveVideoInput()
{
    return m_device->GetInput();
}

void MMediaDevice::GetAudioInputs(std::vector<SAudioInputInfo> &inputs)
{
    // A negative input turns into a huge size_t and so takes the clearing branch.
    const size_t input = size_t(m_device->GetInput());
    if (input < m_audio_inputs.size())
        inputs = m_audio_inputs[input];
    else
        inputs.clear();
}

bool MMediaDevice::ActivateAudioInput(long long id)
{
    try {
        m_device->SetCurrentInputAudioSource(int(id));
        return true;
    } catch (...) {
        return false;
    }
}

long long MMediaDevice::GetActiveAudioInput()
{
    return m_device->GetCurrentInputAudioSource();
}

void MMediaDevice::GetVideoInputMediaTypes(long long id, MediaTypeList &types)
{
    if (id >= 0 && size_t(id) < m_media_types.size())
        types = m_media_types[size_t(id)];
    else
        types.clear();
}

bool MMediaDevice::SetMediaType(MediaTypePtr type)
{
    // Only formats listed by a device of this kind are accepted. A null or foreign type gives null
    // here and so false.
    const auto *mine = dynamic_cast<const MMediaMediaType *>(type.get());
    if (!mine)
        return false;
    try {
        m_device->SetCurrentInputMediaType(mine->Index());
        return true;
    } catch (...) {
        return false;
    }
}

MediaTypePtr MMediaDevice::GetMediaType()
{
    const size_t input = size_t(m_device->GetInput());
    if (input >= m_media_types.size())
        return MediaTypePtr();
    const int current = m_device->GetCurrentInputMediaType();
    // The static_cast holds because m_media_types holds only MMediaMediaType. When the current
    // index was skipped during listing, nothing matches and the result is empty.
    for (const MediaTypePtr &type : m_media_types[input])
        if (static_cast<const MMediaMediaType &>(*type).Index() == current)
            return type;
    return MediaTypePtr();
}

std::string MMediaDevice::SerializeConfig()
{
    std::string chunk;
    InitSerializeToXmlChunk(chunk, kChunkName);
    SerializeItemToXmlChunk(chunk, kInputItem, Decimal(m_device->GetInput()));
    SerializeItemToXmlChunk(chunk, kFormatItem, Decimal(m_device->GetCurrentInputMediaType()));
    const int audio = m_device->GetCurrentInputAudioSource();
    // When no audio source is selected (negative), the item is omitted, and UnserializeConfig then
    // uses -1.
    if (audio >= 0)
        SerializeItemToXmlChunk(chunk, kAudioItem, Decimal(audio));
    return chunk;
}

bool MMediaDevice::UnserializeConfig(const char *text, unsigned long length)
{
    std::string name;
    std::map<std::string, std::string> items;
    try {
        // A malformed chunk fails before anything on the device changes.
        UnserializeItemsFromXmlChunk(text, length, name, items);
    } catch (const CXmlChunkBadFormat &) {
        return false;
    }
    if (name != kChunkName)
        return false;
    int input = 0, format = 0, audio = -1;
    try {
        const std::string &in = items[kInputItem];
        base::ReadAsciiDecimalNumber(in.begin(), in.end(), input);
        const std::string &fm = items[kFormatItem];
        base::ReadAsciiDecimalNumber(fm.begin(), fm.end(), format);
        // A missing audio item leaves audio at -1, which is passed on to the library unchanged.
        if (const auto it = items.find(kAudioItem); it != items.end())
            base::ReadAsciiDecimalNumber(it->second.begin(), it->second.end(), audio);
    } catch (const base::CParseError &) {
        return false;
    }
    // The input is set first because format and audio source belong to the current input. If a
    // later step throws, the new input stays in place and the result is false.
    try {
        m_device->SetInput(input);
        m_device->SetCurrentInputMediaType(format);
        m_device->SetCurrentInputAudioSource(audio);
        return true;
    } catch (...) {
        return false;
    }
}

bool MMediaDevice::Start()
{
    if (m_observer.Capturing())
        return false; // the library runs one capture at a time
    try {
        {
            std::lock_guard<std::mutex> lock(m_video_mutex);
            // Both handlers start before capture begins, so the first picture or sample finds them
            // started. Both use the one device key shared by these devices.
            m_video_handler.Start(kDeckLinkDeviceKey);
        }
        {
            std::lock_guard<std::mutex> lock(m_audio_mutex);
            m_audio_handler.Start(kDeckLinkDeviceKey);
        }
        DeviceCallbackHandler::SetGlobalSynkDevice(kDeckLinkDeviceKey);
        mmedia::SVideoParams video{};
        mmedia::SAudioParams audio{};
        // The parameters are read once, here, so the observer describes the format that was
        // current at start.
        m_device->GetCaptureVideoParams(video);
        m_device->GetCaptureAudioParams(audio);
        // The observer is filled before StartCapture, so the first callback sees the parameters.
        m_observer.Start(video, audio);
        try {
            m_device->StartCapture(&m_observer);
        } catch (...) {
            m_observer.Stop(); // not capturing: Started() must not say so
            throw;
        }
        return true;
    } catch (...) {
        return false;
    }
}

void MMediaDevice::StopCapture()
{
    // Set before the library stops, so the OnStopped this causes posts nothing. It is cleared at
    // the end, so later unrequested stops post again.
    m_stopping = true;
    try {
        // Library errors are ignored, so the observer and handlers are still reset.
        m_device->StopCapture();
    } catch (...) {
    }
    // Reset only after the library has stopped, so no callback reads the cleared fields.
    m_observer.Stop();
    {
        std::lock_guard<std::mutex> lock(m_video_mutex);
        m_video_handler.Stop();
    }
    {
        std::lock_guard<std::mutex> lock(m_audio_mutex);
        m_audio_handler.Stop();
    }
    m_stopping = false;
}

void MMediaDevice::Stop()
{
    StopCapture();
}
