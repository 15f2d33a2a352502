/*
 * Uses the platform's QTKit video and audio devices, through the MacDevices layer, as a capture
 * source. Connection notices raise a process-wide generation counter; SyncDeviceList rebuilds its
 * cached device list only when that counter has moved and keeps the selection by path.
 * SelectDevice picks an entry together with its paired audio device, StartMonitoring opens and
 * starts both, and the static callbacks pass each buffer to the matching handler under its mutex.
 * For cards that SelectedIsMatrox accepts, formats come from the card's input names through
 * MacMatroxMediaType, and this object also acts as their configurator and stores the chosen input.
 */
#include "capture/MacCaptureManager.h"

#include "AudioProcessing/AudioPlanar.h"
#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/RootTarget.h"
#include "Control/SystemTime.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/DeviceCommands.h"
#include "capture/CertifiedWebcams.h"
#include "capture/MacDevices.h"
#include "platform/SoundInputDevice.h"
#include "platform/SystemCamera.h"
#include "settings/XmlChunk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// Raised by every device notice that carries a camera; 1 at start so that
// the first re-listing always builds.
std::mutex s_device_list_mutex;
uint64_t s_device_list_generation = 1; // guarded by s_device_list_mutex

bool Contains(const std::string &text, const char *part)
{
    return text.find(part) != std::string::npos;
}

bool IsDvName(const std::string &name)
{
    // Only these exact whole names count as DV.
    return name == "DV Video" || name == "DV-VCR" || name == "HDV-VCR" || name == "AG-DVX100B";
}

bool IsMatroxRecord(const DeviceNameInfo &record)
{
    const std::string &name = record.ActiveInput().m_devName;
    // A DV name never counts here, whatever else it contains.
    return !IsDvName(name) && Contains(name, "Matrox");
}

int64_t ClockMs()
{
    // Given to the open calls as their clock, in whole milliseconds.
    return int64_t(GetSystemTimeMillisec());
}

void VideoErrorCallback(long code)
{
    DebugLog("QTKit video recording error: %d", code);
}

void AudioErrorCallback(long code)
{
    DebugLog("QTKit audio recording error: %d", code);
}

// A rate is ticksPerSec / ticksPerFrame; for example, 30000 / 1001 gives 29.97 frames per second.
struct MatroxMode
{
    const char *name;
    int32_t width, height, ticksPerFrame, ticksPerSec;
    bool interlaced;
};

// Sorted in byte order of the names: looked up by bisection.
constexpr MatroxMode kMatroxModes[] = {
    {"1080PsF 23.98", 1920, 1080, 1001, 24000, false}, {"1080PsF 24", 1920, 1080, 1000, 24000, false},
    {"1080PsF 25", 1920, 1080, 1000, 25000, false},    {"1080PsF 29.97", 1920, 1080, 1001, 30000, false},
    {"1080PsF 30", 1920, 1080, 1000, 30000, false},    {"1080i 50", 1920, 1080, 1000, 25000, true},
    {"1080i 59.94", 1920, 1080, 1001, 30000, true},    {"1080i 60", 1920, 1080, 1000, 30000, true},
    {"1080p 23.98", 1920, 1080, 1001, 24000, false},   {"1080p 24", 1920, 1080, 1000, 24000, false},
    {"1080p 25", 1920, 1080, 1000, 25000, false},      {"1080p 29.97", 1920, 1080, 1001, 30000, false},
    {"1080p 30", 1920, 1080, 1000, 30000, false},      {"1080p 50", 1920, 1080, 1000, 50000, false},
    {"1080p 59.94", 1920, 1080, 1001, 60000, false},   {"1080p 60", 1920, 1080, 1000, 60000, false},
    {"720p 23.98", 1280, 720, 1001, 24000, false},     {"720p 24", 1280, 720, 1000, 24000, false},
    {"720p 25", 1280, 720, 1000, 25000, false},        {"720p 29.97", 1280, 720, 1001, 30000, false},
    {"720p 30", 1280, 720, 1000, 30000, false},        {"720p 50", 1280, 720, 1000, 50000, false},
    {"720p 59.94", 1280, 720, 1001, 60000, false},     {"720p 60", 1280, 720, 1000, 60000, false},
    {"NTSC", 720, 486, 1001, 30000, true},             {"NTSC 16:9", 720, 486, 1001, 30000, true},
    {"NTSCp", 720, 486, 1001, 30000, false},           {"PAL", 720, 576, 1000, 25000, true},
    {"PAL 16:9", 720, 576, 1000, 25000, true},         {"PALp", 720, 576, 1000, 25000, false},
};

const MatroxMode *FindMatroxMode(const std::string &name)
{
    const auto end = std::end(kMatroxModes);
    // The bisection needs the table sorted by strcmp order: "1080PsF" sorts before "1080i" because
    // 'P' is below 'i' in bytes. Only an exact match is returned, so a trailing space fails.
    const auto it = std::lower_bound(std::begin(kMatroxModes), end, name,
                                     [](const MatroxMode &m, const std::string &n) { return std::strcmp(m.name, n.c_str()) < 0; });
    return it != end && name == it->name ? it : nullptr;
}

VideoFrame::Format FormatOfCode(unsigned long code)
{
    // Both bare bit depths (24, 32) and four-character codes are accepted. An unknown code is
    // printed on every frame and gives NONE.
    switch (code) {
    case 24:
    case 0x32344247: // '24BG'
        return VideoFrame::RGB24;
    case 32:
    case 0x41424752: // 'ABGR'
        return VideoFrame::ARGB32;
    case 0x42475241: // 'BGRA'
        return VideoFrame::RGB32;
    case 0x52474241: // 'RGBA'
        return VideoFrame::BGR32;
    case 0x32767579: // '2vuy'
        return VideoFrame::UYVY;
    case 0x79757673: // 'yuvs'
    case 0x59555932: // 'YUY2'
        return VideoFrame::YUVS422;
    case 0x76323130: // 'v210'
        return VideoFrame::V210;
    default:
        std::printf("MacCaptureManager::VideoCallback - unrecognized FOURCC=0x%08lx\n", code);
        std::fflush(stdout);
        return VideoFrame::NONE;
    }
}

} // namespace

// ---- MacMatroxMediaType ----

std::string MacMatroxMediaType::GetSrcFormatName() const
{
    // The positions stay negative until SetInputName succeeds, so an unset type reports empty
    // names.
    return m_format_pos < 0 ? std::string() : m_input_name.substr(size_t(m_format_pos));
}

std::string MacMatroxMediaType::GetName() const
{
    return m_mode_pos < 0 ? std::string() : m_input_name.substr(size_t(m_mode_pos), size_t(m_mode_len));
}

bool MacMatroxMediaType::SetInputName(const char *name)
{
    const std::string text = name ? name : "";
    // Example: "Card - 1080i 59.94 YUV 8-bit" gives mode "1080i 59.94" and source format "YUV
    // 8-bit", and the table supplies 1920x1080, 1001/30000 and interlaced.
    const size_t dash = text.find(" - ");
    if (dash == std::string::npos)
        return false;
    const size_t modePos = dash + 3;
    // The search starts after the dash, so a " YUV " before it is ignored.
    const size_t yuv = text.find(" YUV ", modePos);
    if (yuv == std::string::npos)
        return false;
    // The rest must be exactly "YUV 8-bit" to the end, so "YUV 10-bit" or any trailing text is
    // rejected.
    if (text.compare(yuv + 1, std::string::npos, "YUV 8-bit") != 0)
        return false;
    const MatroxMode *mode = FindMatroxMode(text.substr(modePos, yuv - modePos));
    if (!mode)
        return false;
    // Fields are assigned only after every check has passed, so a rejected name leaves the object
    // unchanged.
    m_input_name = text;
    m_mode_pos = int32_t(modePos);
    m_mode_len = int32_t(yuv - modePos);
    m_format_pos = int32_t(yuv + 1);
    m_format = VideoFrame::YUVS422;
    m_width = mode->width;
    m_height = mode->height;
    m_ticks_per_frame = mode->ticksPerFrame;
    m_ticks_per_sec = mode->ticksPerSec;
    m_interlaced = mode->interlaced;
    return true;
}

// ---- MacCaptureManager ----

MacCaptureManager::MacCaptureManager()
{
    m_video_handler.SetName("Mac video handler");
    m_audio_handler.SetName("Mac audio handler");
    InstallSystemCameras();
    InstallSystemSoundInputs();
    InitMacDevices();
    StartDeviceConnectionsControlling(DeviceConnectedNotification, DeviceDisconnectedNotification);
}

MacCaptureManager::~MacCaptureManager()
{
    // Capture stops before notices end and the device layer is cleaned up, so no callback reaches
    // a handler while the layer closes.
    StopMonitoring();
    StopDeviceConnectionsControlling();
    CleanupMacDevices();
}

bool MacCaptureManager::Present(const DeviceNameInfo &record)
{
    // Used to tell whether m_associated_audio holds a paired device after it has been reset to
    // DeviceNameInfo("", "", "").
    const auto &input = record.ActiveInput();
    return !input.m_devClass.empty() || !input.m_devName.empty();
}

const DeviceNameInfo *MacCaptureManager::SelectedRecord() const
{
    // m_selected indexes both m_qtkit_devices and m_device_list, which are built in step. Bounds
    // are checked against the first.
    return m_selected >= 0 && size_t(m_selected) < m_qtkit_devices.size() ? &m_qtkit_devices[size_t(m_selected)]
                                                                           : nullptr;
}

bool MacCaptureManager::SelectedIsMatrox() const
{
    const DeviceNameInfo *record = SelectedRecord();
    return record && Contains(record->ActiveInput().m_devName, "Matrox");
}

std::string MacCaptureManager::GetDevicePath(const DeviceNameInfo &record)
{
    const auto &input = record.ActiveInput();
    return "MacDevice://" + (input.m_devGroup.empty() ? input.m_devClass : input.m_devGroup) + ":" + input.m_devName;
}

void MacCaptureManager::SyncDeviceList()
{
    uint64_t generation;
    {
        std::lock_guard<std::mutex> g(s_device_list_mutex);
        generation = s_device_list_generation;
    }
    // The rebuild is skipped when no camera notice has arrived since the last sync.
    if (m_synced_generation >= generation)
        return;

    const DeviceNameInfo *selected = SelectedRecord();
    // The selected path is kept because after the rebuild the same device may sit at another
    // index, or be gone.
    const std::string remembered = selected ? m_device_list[size_t(m_selected)].m_id : std::string();
    m_selected = -1;
    m_associated_audio = DeviceNameInfo("", "", "");
    m_device_list.clear();
    // Entry i of m_device_list describes record i of m_qtkit_devices, so both are rebuilt
    // together.
    m_qtkit_devices = GetMediaDeviceList(DEVICE_VIDEO, DEVICE_INTERFACE_QTKIT);
    for (size_t i = 0; i < m_qtkit_devices.size(); ++i) {
        const DeviceNameInfo &record = m_qtkit_devices[i];
        const auto &input = record.ActiveInput();
        const bool dv = IsDvName(input.m_devName);
        const bool matrox = IsMatroxRecord(record);
        CaptureDeviceInfo entry;
        entry.m_name = record.DisplayName();
        entry.m_model_id = input.m_devClass;
        entry.m_id = GetDevicePath(record);
        entry.m_configurable = matrox;
        entry.m_kind = dv ? CaptureDeviceInfo::DVCAM_TYPE : CaptureDeviceInfo::WEBCAM_TYPE;
        // Certified entries are DV and configurable cards, webcams that IsWebcamCertified accepts,
        // and one class matched by substring.
        entry.m_certified = dv || matrox || IsWebcamCertified(input.m_devClass) != 0
                            || Contains(input.m_devClass, "VendorID_7899 ProductID_48613");
        m_device_list.push_back(entry);
        // The loop goes on: of two entries with one path the later one stays.
        if (!remembered.empty() && entry.m_id == remembered) {
            m_selected = int32_t(i);
            m_associated_audio = GetAssociatedAudioDev(record);
        }
    }
    if (m_selected < 0)
        StopMonitoring();
    m_synced_generation = generation;
}

void MacCaptureManager::AppendDeviceList(std::vector<CaptureDeviceInfo> &list)
{
    SyncDeviceList();
    list.insert(list.end(), m_device_list.begin(), m_device_list.end());
}

bool MacCaptureManager::SelectDevice(const std::string &path)
{
    SyncDeviceList();
    // Selecting the current path again keeps a running capture.
    if (m_selected >= 0 && m_device_list[size_t(m_selected)].m_id == path)
        return true;
    StopMonitoring();
    m_selected = -1;
    m_associated_audio = DeviceNameInfo("", "", "");
    for (size_t i = 0; i < m_device_list.size(); ++i) {
        if (m_device_list[i].m_id == path) {
            m_selected = int32_t(i);
            m_associated_audio = GetAssociatedAudioDev(m_qtkit_devices[i]);
            return true;
        }
    }
    // An unknown path leaves nothing selected and monitoring stopped.
    return false;
}

bool MacCaptureManager::GetSelectedDevice(CaptureDeviceInfo &info) const
{
    if (m_selected < 0)
        return false;
    info = m_device_list[size_t(m_selected)];
    return true;
}

void MacCaptureManager::ResetDevice()
{
    StopMonitoring();
    m_selected = -1;
    m_associated_audio = DeviceNameInfo("", "", "");
}

DeviceNameInfo MacCaptureManager::GetAssociatedAudioDev(const DeviceNameInfo &video)
{
    const std::string &name = video.ActiveInput().m_devName;
    const bool matrox = Contains(name, "Matrox");
    // Unlike IsDvName, this list leaves out "AG-DVX100B", so that camera gets no paired audio.
    const bool dv = name == "DV Video" || name == "DV-VCR" || name == "HDV-VCR";
    if (matrox || dv) {
        for (const DeviceNameInfo &audio : GetMediaDeviceList(DEVICE_AUDIO, DEVICE_INTERFACE_QTKIT)) {
            const std::string &a = audio.ActiveInput().m_devName;
            // The first audio device whose name matches wins. Cameras that are neither kind get no
            // audio.
            if (matrox ? Contains(a, "Matrox") : (a == "DV Audio" || a == "DV-VCR" || a == "HDV-VCR"))
                return audio;
        }
    }
    return DeviceNameInfo("", "", "");
}

void MacCaptureManager::StartMonitoring()
{
    const DeviceNameInfo *selected = SelectedRecord();
    if (!selected) {
        DebugLog("StartMonitoring current video source is not selected");
        return;
    }
    DebugLog("StartMonitoring start");
    // A second start closes the previous video device first. An earlier audio handle is not
    // touched here.
    if (m_video_handle) {
        StopDeviceGrabbing(m_video_handle);
        CloseDevice(m_video_handle);
        m_video_handle = nullptr;
    }
    m_video_handle = OpenVideoDevice(*selected, this, VideoCallback, ClockMs, VideoErrorCallback,
                                     DEVICE_INTERFACE_QTKIT);
    // On failure the error is logged, the handle (which may be null) is closed, the camera error
    // is broadcast, and the handler is never started.
    if (!m_video_handle || !IsDeviceValid(m_video_handle)) {
        DebugLog("StartMonitoring CloseDevice default");
        int code = 0;
        std::string message;
        GetDeviceError(m_video_handle, code, message);
        DebugLog("StartMonitoring OpenVideoDevice error: message=\"%s\" code=%d", message, code);
        CloseDevice(m_video_handle);
        m_video_handle = nullptr;
        DebugLog("StartMonitoring BroadcastErrorNotifyCmd");
        PostCommandToMainThread(new BroadcastErrorNotifyCmd(BEC_CAMERA));
        DebugLog("StartMonitoring BroadcastErrorNotifyCmd 2");
        return;
    }
    {
        MutexLocker g(m_video_mutex);
        // The handler starts before grabbing does, so the first frame finds it started.
        m_video_handler.Start(GetSessionIDForDevice(m_video_handle));
    }
    if (Present(m_associated_audio)) {
        m_audio_handle = OpenAudioDevice(m_associated_audio, this, AudioCallback, ClockMs, AudioErrorCallback,
                                         DEVICE_INTERFACE_QTKIT);
        // An audio failure is not fatal: video goes on without audio. An open that returns null
        // logs nothing.
        if (m_audio_handle && !IsDeviceValid(m_audio_handle)) {
            int code = 0;
            std::string message;
            GetDeviceError(m_audio_handle, code, message);
            DebugLog("StartMonitoring OpenAudioDevice error: message=\"%s\" code=%d", message, code);
            CloseDevice(m_audio_handle);
            m_audio_handle = nullptr;
        }
    }
    StartDeviceGrabbing(m_video_handle);
    if (m_audio_handle) {
        {
            MutexLocker g(m_audio_mutex);
            m_audio_handler.Start(GetSessionIDForDevice(m_audio_handle));
        }
        StartDeviceGrabbing(m_audio_handle);
    }
    DebugLog("StartMonitoring end");
}

void MacCaptureManager::StopMonitoring()
{
    // Each handler stops under its mutex before its device stops and closes. Handles are set to
    // null, so a second call does nothing.
    if (m_video_handle) {
        {
            MutexLocker g(m_video_mutex);
            m_video_handler.Stop();
        }
        StopDeviceGrabbing(m_video_handle);
        CloseDevice(m_video_handle);
        m_video_handle = nullptr;
    }
    if (m_audio_handle) {
        {
            MutexLocker g(m_audio_mutex);
            m_audio_handler.Stop();
        }
        StopDeviceGrabbing(m_audio_handle);
        CloseDevice(m_audio_handle);
        m_audio_handle = nullptr;
    }
}

void MacCaptureManager::VideoCallback(void *user, void *, void *data, int size, int bytesPerLine, int width,
                                      int height, DeviceFrameTimeInfo time, unsigned long code)
{
    auto *self = static_cast<MacCaptureManager *>(user);
    const double systemTime = GetSystemTimeMillisec();
    const VideoFrame::Format format = FormatOfCode(code);
    double deviceTime = -1.0;
    // Example: time 1500 at scale 600 gives 2500 ms. No data or a zero scale leave -1, and no data
    // also forces size 0.
    if (data && time.time_scale != 0)
        deviceTime = double(time.time_value) * 1000.0 / double(time.time_scale);
    else if (!data)
        size = 0;
    MutexLocker g(self->m_video_mutex);
    self->m_video_handler.ProcessVideoFrameCallback(deviceTime, systemTime, size, static_cast<char *>(data), width,
                                                    height, format, bytesPerLine, false, nullptr);
}

void MacCaptureManager::AudioCallback(void *user, void *, void *data, int size, int bits, int rate, int frames,
                                      int channels, double, DeviceFrameTimeInfo time, unsigned long formatId,
                                      unsigned long flags)
{
    auto *self = static_cast<MacCaptureManager *>(user);
    const double systemTime = GetSystemTimeMillisec();
    // The products are taken in 64 bits so they cannot overflow int. Example: 512 frames × 16 bits
    // × 2 channels / 8 needs at least 2048 bytes.
    if (int64_t(frames) * bits * channels / 8 > int64_t(size)) {
        DebugLog("MacCaptureManager: Invalid audio data size.");
        return;
    }
    const double deviceTime = time.time_scale ? double(time.time_value) * 1000.0 / double(time.time_scale) : -1.0;
    MutexLocker g(self->m_audio_mutex);
    char *samples = static_cast<char *>(data);
    if ((flags & 0x20) && data && size > 0) {
        // Non-interleaved: one plane per channel, packed here. The scratch
        // buffer grows to the largest block once and is then reused.
        if (self->m_audio_scratch.size() < size_t(size))
            self->m_audio_scratch.resize(size_t(size));
        // Each plane is frames × bits / 8 bytes, for example 1024 for 512 frames of 16 bits. The
        // scratch buffer is shared and relies on the audio mutex held here.
        AudioConvert_PlanarToPacket(samples, self->m_audio_scratch.data(), channels, frames, frames * bits / 8, bits);
        samples = self->m_audio_scratch.data();
    }
    const SampleFormat format = GetAudioSampleFormat(formatId, flags, bits);
    self->m_audio_handler.ProcessAudioFrameCallback(deviceTime, systemTime, size, samples, channels, format, rate);
}

void MacCaptureManager::Notice(const std::vector<DeviceNameInfo> &video, const std::vector<DeviceNameInfo> &audio,
                               bool connected)
{
    // Only notices that include a camera force a re-listing. Changes to audio devices alone leave
    // the cached list as it is.
    if (!video.empty()) {
        std::lock_guard<std::mutex> g(s_device_list_mutex);
        ++s_device_list_generation;
    }
    // One event is posted per camera, but any number of audio devices produce a single
    // AudioDevicesChangedCmd.
    for (const DeviceNameInfo &record : video)
        PostCommandToMainThread(new DeviceStateEventCmd(GetDevicePath(record), connected
                                                                               ? DeviceStateEventCmd::STATE_CONNECTED
                                                                               : DeviceStateEventCmd::STATE_DISCONNECTED));
    if (!audio.empty())
        PostCommandToMainThread(new AudioDevicesChangedCmd(connected, 0));
}

void MacCaptureManager::DeviceConnectedNotification(const std::vector<DeviceNameInfo> &video,
                                                    const std::vector<DeviceNameInfo> &audio)
{
    Notice(video, audio, true);
}

void MacCaptureManager::DeviceDisconnectedNotification(const std::vector<DeviceNameInfo> &video,
                                                       const std::vector<DeviceNameInfo> &audio)
{
    Notice(video, audio, false);
}

void MacCaptureManager::GetMediaTypes(MediaTypeList &types)
{
    types.clear();
    if (!SelectedIsMatrox())
        return;
    for (const auto &input : SelectedRecord()->m_inputs) {
        auto type = std::make_shared<MacMatroxMediaType>();
        // Inputs whose names SetInputName rejects give no type.
        if (type->SetInputName(input.m_devName.c_str()))
            types.push_back(type);
    }
    // Sorted widest first, then tallest, then by name in descending order. The sort is stable, so
    // equal entries keep input order.
    std::stable_sort(types.begin(), types.end(), [](const MediaTypePtr &a, const MediaTypePtr &b) {
        if (a->GetWidth() != b->GetWidth())
            return a->GetWidth() > b->GetWidth();
        if (a->GetHeight() != b->GetHeight())
            return a->GetHeight() > b->GetHeight();
        return a->GetName() > b->GetName();
    });
}

MediaTypePtr MacCaptureManager::GetMediaType()
{
    if (!SelectedIsMatrox())
        return {};
    DeviceNameInfo &record = m_qtkit_devices[size_t(m_selected)];
    auto type = std::make_shared<MacMatroxMediaType>();
    // When the active input's name does not parse, the first input that does parse becomes the
    // active one, changing the stored record.
    if (type->SetInputName(record.ActiveInput().m_devName.c_str()))
        return type;
    for (size_t i = 0; i < record.m_inputs.size(); ++i) {
        if (type->SetInputName(record.m_inputs[i].m_devName.c_str())) {
            record.m_activeInput = int32_t(i);
            return type;
        }
    }
    return {};
}

bool MacCaptureManager::SetMediaType(MediaTypePtr type)
{
    auto matrox = std::dynamic_pointer_cast<MacMatroxMediaType>(type);
    if (!matrox || m_selected < 0)
        return false;
    // The input is chosen by the type's full input name, not by its mode.
    return SetMatroxInputName(m_qtkit_devices[size_t(m_selected)], matrox->InputName().c_str());
}

bool MacCaptureManager::SetMatroxInputName(DeviceNameInfo &record, const char *name)
{
    // The first input whose whole name matches becomes active. Without a match the active input
    // stays as it was.
    if (!Contains(record.ActiveInput().m_devName, "Matrox"))
        return false;
    for (size_t i = 0; i < record.m_inputs.size(); ++i) {
        if (record.m_inputs[i].m_devName == name) {
            record.m_activeInput = int32_t(i);
            return true;
        }
    }
    return false;
}

void MacCaptureManager::PickMediaType(long width, long height, double)
{
    // Only for cameras whose display name lacks the tag; the frame rate argument is ignored.
    if (m_selected < 0 || Contains(m_device_list[size_t(m_selected)].m_name, "Matrox"))
        return;
    DeviceNameInfo &record = m_qtkit_devices[size_t(m_selected)];
    if (record.m_activeInput < 0 || size_t(record.m_activeInput) >= record.m_inputs.size())
        return;
    auto &input = record.m_inputs[size_t(record.m_activeInput)];
    // Writes YUYV and the requested size into the active input's record, which is what the next
    // OpenVideoDevice is given.
    input.m_pixelFormat = kCameraYUYV;
    input.m_width = uint32_t(width);
    input.m_height = uint32_t(height);
}

std::shared_ptr<CaptureDevConfiguratorBase> MacCaptureManager::GetDeviceConfigurator()
{
    if (m_selected < 0 || !IsMatroxRecord(m_qtkit_devices[size_t(m_selected)]))
        return {};
    // Not owned: the capture manager keeps this object.
    return std::shared_ptr<CaptureDevConfiguratorBase>(static_cast<CaptureDevConfiguratorBase *>(this),
                                                       [](CaptureDevConfiguratorBase *) {});
}

void MacCaptureManager::GetFrameRate(long &ticksPerFrame, long &ticksPerSec)
{
    // The default is 30000 / 1000, 30 frames per second. Only a parsed card format gives another
    // rate; the DV branch only logs.
    ticksPerFrame = 1000;
    ticksPerSec = 30000;
    if (m_selected < 0)
        return;
    if (MediaTypePtr type = GetMediaType()) {
        type->GetFrameRate(ticksPerFrame, ticksPerSec);
    } else if (m_device_list[size_t(m_selected)].m_kind == CaptureDeviceInfo::DVCAM_TYPE) {
        long width = 0, height = 0;
        GetVideoChannelResolution(m_qtkit_devices[size_t(m_selected)], width, height);
        DebugLog("MacCaptureManager::GetFrameRate - DVCam detected (%ldx%ld)", width, height);
        DebugLog("MacCaptureManager::GetFrameRate - unknown DVCam resolution");
    } else {
        DebugLog("MacCaptureManager::GetFrameRate - frame rate detection not implemented yet for devices other than "
                 "Matrox or DVCam");
    }
}

void MacCaptureManager::GetResolution(long &width, long &height)
{
    // Reports 0x0 while a video device is open, as well as when nothing is selected.
    if (m_selected < 0 || m_video_handle) {
        width = height = 0;
        return;
    }
    GetVideoChannelResolution(m_qtkit_devices[size_t(m_selected)], width, height);
}

std::string MacCaptureManager::SerializeDeviceConfig()
{
    // Stores the active input's full name, or returns an empty string when the selection is not a
    // configurable card.
    if (!SelectedIsMatrox())
        return {};
    std::string chunk;
    InitSerializeToXmlChunk(chunk, "MacMatroxDeviceConfig");
    SerializeItemToXmlChunk(chunk, "InputName", SelectedRecord()->ActiveInput().m_devName);
    return chunk;
}

bool MacCaptureManager::UnserializeDeviceConfig(const char *text, unsigned long length)
{
    if (m_selected < 0 || !Contains(m_device_list[size_t(m_selected)].m_name, "Matrox"))
        return false;
    std::string name;
    std::map<std::string, std::string> items;
    try {
        // A null text is parsed as empty input, which fails as malformed or misnamed.
        UnserializeItemsFromXmlChunk(text ? text : "", text ? length : 0, name, items);
    } catch (const CXmlChunkBadFormat &) {
        return false;
    }
    if (name != "MacMatroxDeviceConfig")
        return false;
    const auto it = items.find("InputName");
    // An absent InputName is looked up as an empty name.
    return SetMatroxInputName(m_qtkit_devices[size_t(m_selected)], it == items.end() ? "" : it->second.c_str());
}

std::string MacCaptureManager::GetName()
{
    return m_selected >= 0 ? m_device_list[size_t(m_selected)].m_name : std::string();
}

void MacCaptureManager::GetVideoInputs(std::vector<SVideoInputInfo> &inputs)
{
    inputs.clear();
    SVideoInputInfo input;
    // There is always exactly one input, "Default", with id 0.
    input.m_id = 0;
    input.m_name = "Default";
    inputs.push_back(input);
}

void MacCaptureManager::GetAudioInputs(std::vector<SAudioInputInfo> &inputs)
{
    // Appends without clearing, and appends nothing when there is no paired audio device.
    if (!Present(m_associated_audio))
        return;
    SAudioInputInfo input;
    input.m_id = 0;
    input.m_name = "Default";
    inputs.push_back(input);
}

void MacCaptureManager::SetVideoAllocator(CommandTarget *target, int index)
{
    // Taken under the mutex the video callback holds, so a frame never sees the allocator
    // half-changed.
    MutexLocker g(m_video_mutex);
    m_video_handler.SetAllocator(target, index);
}

void MacCaptureManager::SetAudioAllocator(CommandTarget *target, int index)
{
    MutexLocker g(m_audio_mutex);
    m_audio_handler.SetAllocator(target, index);
}

void MacCaptureManager::SetAudioVolume(int volume, bool mute)
{
    MutexLocker g(m_audio_mutex);
    m_audio_handler.SetAudioVolume(volume, mute);
}

void MacCaptureManager::SetAudioMono(bool mono)
{
    MutexLocker g(m_audio_mutex);
    m_audio_handler.SetAudioMono(mono);
}

void MacCaptureManager::SetSDIChannels(int first, int second)
{
    MutexLocker g(m_audio_mutex);
    m_audio_handler.SetRequiredChannels(first, second);
}

void MacCaptureManager::GetSDIChannels(int &first, int &second)
{
    MutexLocker g(m_audio_mutex);
    m_audio_handler.GetRequiredChannels(first, second);
}

void MacCaptureManager::EnableAudioGrabbing()
{
    MutexLocker g(m_audio_mutex);
    // Written under the audio mutex that the callback and handler calls also take.
    m_audio_grabbing = true;
}

void MacCaptureManager::DisableAudioGrabbing()
{
    MutexLocker g(m_audio_mutex);
    m_audio_grabbing = false;
}

bool MacCaptureManager::IsAudioGrabbingEnabled()
{
    MutexLocker g(m_audio_mutex);
    return m_audio_grabbing;
}
