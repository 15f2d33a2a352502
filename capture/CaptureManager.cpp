/*
 * Routes every capture operation either to the selected card or, when no card is selected, to the
 * system camera side. Each public method takes the recursive m_lock first. Because the lock is
 * recursive, SetBestMediaType can call GetMediaTypes and SetMediaType on the same thread without
 * deadlocking. Changes to a card's handlers then take that card's video or audio mutex as well, so
 * they never race the card's capture thread. The card path and the system path never mix in one
 * call: the m_selected_device test picks exactly one.
 */
#include "capture/CaptureManager.h"

#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/RootTarget.h"
#include "Control/commands/BroadcastCommands.h"

#include <cstdint>

namespace {

// Integer division decides the test. At 1000/30000 (30 fps), 30000 / 24 = 1250, which is at least
// 1000, so it is true. At 1001/24000 (23.976 fps), 24000 / 24 = 1000, which is less than 1001, so
// it is false.
bool AtLeast24Fps(const MediaTypeBase &type)
{
    long tpf = 0, tps = 0;
    type.GetFrameRate(tpf, tps);
    return tps / 24 >= tpf;
}

} // namespace

CaptureManager::CaptureManager(std::shared_ptr<SystemCameraSide> mac)
    : m_mac_manager(mac ? std::move(mac) : std::make_shared<MacCaptureManager>())
{
}

CaptureManager::~CaptureManager()
{
    // Holding the lock during teardown keeps a concurrent query from seeing a system side that has
    // been half released.
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_mac_manager->StopMonitoring();
    m_mac_manager.reset();
    m_selected_device.reset();
}

void CaptureManager::FillInfo(CaptureDevBase &device, CaptureDeviceInfo &info)
{
    info.m_name = device.GetName();
    info.m_device_name = info.m_name;
    // Cards carry no USB vendor or product ids. Clearing the field keeps a reused record from
    // keeping a camera's model id.
    info.m_model_id.clear();
    info.m_id = device.GetId();
    info.m_configurable = true;
    info.m_kind = CaptureDeviceInfo::CAPTURECARD_TYPE;
    info.m_certified = true;
}

void CaptureManager::GetDeviceList(std::vector<CaptureDeviceInfo> &list)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    CCaptureDevEnumerator::DeviceList devices;
    m_enumerator.AppendDevices(devices);
    // Resizing makes one record per card, in the enumerator's order. The system side then appends
    // its cameras after the cards.
    list.resize(devices.size());
    for (size_t i = 0; i < devices.size(); ++i)
        FillInfo(*devices[i], list[i]);
    m_mac_manager->AppendDeviceList(list);
}

bool CaptureManager::SelectDevice(const std::string &id)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    CCaptureDevEnumerator::DeviceList devices;
    m_enumerator.AppendDevices(devices);
    for (const auto &device : devices) {
        if (device->GetId() != id)
            continue;
        // Selecting the card that is already selected leaves it running. Only a different,
        // previously selected card is stopped.
        if (m_selected_device && m_selected_device != device)
            m_selected_device->Stop();
        m_selected_device = device;
        return true;
    }
    // No card has this id, so any selected card is stopped and dropped. The answer then comes
    // entirely from the system side.
    if (m_selected_device) {
        m_selected_device->Stop();
        m_selected_device.reset();
    }
    return m_mac_manager->SelectDevice(id);
}

bool CaptureManager::GetSelectedDevice(CaptureDeviceInfo &info) const
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (m_selected_device) {
        FillInfo(*m_selected_device, info);
        return true;
    }
    return m_mac_manager->GetSelectedDevice(info);
}

std::shared_ptr<CaptureDevConfiguratorBase> CaptureManager::GetDeviceConfigurator()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // The card itself is returned as its configurator interface, so the caller shares ownership
    // and may keep using it after a later deselection.
    if (m_selected_device)
        return m_selected_device;
    return m_mac_manager->GetDeviceConfigurator();
}

std::string CaptureManager::SerializeDeviceConfig()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_selected_device ? m_selected_device->SerializeConfig() : m_mac_manager->SerializeDeviceConfig();
}

bool CaptureManager::UnserializeDeviceConfig(const char *text, unsigned long length)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_selected_device ? m_selected_device->UnserializeConfig(text, length)
                             : m_mac_manager->UnserializeDeviceConfig(text, length);
}

void CaptureManager::GetMediaTypes(MediaTypeList &types)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (m_selected_device)
        m_selected_device->GetVideoInputMediaTypes(m_selected_device->GetActiveVideoInput(), types);
    else
        m_mac_manager->GetMediaTypes(types);
}

MediaTypePtr CaptureManager::GetMediaType()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_selected_device ? m_selected_device->GetMediaType() : m_mac_manager->GetMediaType();
}

bool CaptureManager::SetMediaType(MediaTypePtr type)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_selected_device ? m_selected_device->SetMediaType(std::move(type))
                             : m_mac_manager->SetMediaType(std::move(type));
}

void CaptureManager::PickMediaType(long width, long height, double fps)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // A card gets no format from this call. Only the system side picks by width, height and rate.
    if (!m_selected_device)
        m_mac_manager->PickMediaType(width, height, fps);
}

void CaptureManager::SetBestMediaType(int width, int height)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    MediaTypeList types;
    // Both calls re-enter m_lock on the same thread, which the recursive mutex allows.
    GetMediaTypes(types);
    if (types.empty())
        return;
    if (width == 0 || height == 0) {
        SetMediaType(types.front());
        return;
    }
    MediaTypePtr nearest, fast, aspect;
    // Squared distances use 64-bit values so that differences of large int sizes cannot overflow.
    int64_t dNearest = 0, dFast = 0, dAspect = 0;
    for (const MediaTypePtr &t : types) {
        if (!t)
            continue;
        const int64_t dx = int64_t(t->GetWidth()) - width;
        const int64_t dy = int64_t(t->GetHeight()) - height;
        const int64_t d = dx * dx + dy * dy;
        if (!nearest || d < dNearest)
            nearest = t, dNearest = d;
        // Formats below 24 fps can still become the nearest choice, but neither the fast choice
        // nor the aspect choice.
        if (!AtLeast24Fps(*t))
            continue;
        if (!fast || d < dFast)
            fast = t, dFast = d;
        // The aspect test compares cross products, so it needs no division. It is reached only by
        // formats that passed the rate test.
        if (int64_t(width) * t->GetHeight() == int64_t(height) * t->GetWidth() && (!aspect || d < dAspect))
            aspect = t, dAspect = d;
    }
    // An aspect match wins even when it is farther away. For a 1280x720 request, 1920x1080 at 30
    // fps (squared distance 539200, same aspect) beats 1280x800 at 60 fps (6400, different
    // aspect).
    SetMediaType(aspect ? aspect : fast ? fast : nearest);
}

bool CaptureManager::MediaPresent()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // For a card, media counts as present whenever a format has been set. No signal is checked.
    return m_selected_device ? m_selected_device->GetMediaType() != nullptr : m_mac_manager->MediaPresent();
}

void CaptureManager::GetResolution(long &width, long &height)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_selected_device) {
        m_mac_manager->GetResolution(width, height);
        return;
    }
    const MediaTypePtr t = m_selected_device->GetMediaType();
    width = t ? t->GetWidth() : 0;
    height = t ? t->GetHeight() : 0;
}

void CaptureManager::GetFrameRate(long &ticksPerFrame, long &ticksPerSec)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_selected_device) {
        m_mac_manager->GetFrameRate(ticksPerFrame, ticksPerSec);
        return;
    }
    if (const MediaTypePtr t = m_selected_device->GetMediaType()) {
        t->GetFrameRate(ticksPerFrame, ticksPerSec);
        return;
    }
    ticksPerFrame = 1000;
    ticksPerSec = 30000;
}

bool CaptureManager::IsMediaInterlaced()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_selected_device)
        return m_mac_manager->IsMediaInterlaced();
    const MediaTypePtr t = m_selected_device->GetMediaType();
    return t && t->IsInterlaced();
}

bool CaptureManager::AudioPresent()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // A card has audio whenever an audio input is active. A negative id means none is active.
    return m_selected_device ? m_selected_device->GetActiveAudioInput() >= 0 : m_mac_manager->AudioPresent();
}

void CaptureManager::DropFirstBMFrames(int count)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // The count is only stored here. It reaches a card's video handler at the next
    // StartMonitoring; the system side never receives it.
    m_drop_first_frames = count;
}

void CaptureManager::StartMonitoring()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_selected_device) {
        m_mac_manager->StartMonitoring();
        return;
    }
    {
        // The drop count is written under the video mutex before Start, so the capture thread sees
        // it with its first frame.
        std::lock_guard<std::mutex> v(m_selected_device->m_video_mutex);
        m_selected_device->m_video_handler.m_frames_to_drop = m_drop_first_frames;
    }
    if (!m_selected_device->Start()) {
        DebugLog("StartMonitoring BroadcastErrorNotifyCmd");
        // The failure is reported asynchronously on the main thread rather than returned.
        // StartMonitoring itself returns nothing.
        PostCommandToMainThread(new BroadcastErrorNotifyCmd(BEC_CAMERA));
        DebugLog("StartMonitoring BroadcastErrorNotifyCmd 2");
    }
}

void CaptureManager::StopMonitoring()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (m_selected_device)
        m_selected_device->Stop();
    else
        m_mac_manager->StopMonitoring();
}

bool CaptureManager::Monitoring()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_selected_device ? m_selected_device->Started() : m_mac_manager->Monitoring();
}

void CaptureManager::ResetDevice()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (m_selected_device) {
        m_selected_device->Stop();
        // A card is dropped from the selection here, and then the system side is reset as well.
        // Both paths run, unlike most methods, which run one.
        m_selected_device.reset();
    }
    m_mac_manager->ResetDevice();
}

void CaptureManager::SetVideoAllocator(CommandTarget *target, int index)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_selected_device) {
        m_mac_manager->SetVideoAllocator(target, index);
        return;
    }
    std::lock_guard<std::mutex> v(m_selected_device->m_video_mutex);
    m_selected_device->m_video_handler.SetAllocator(target, index);
}

void CaptureManager::SetAudioAllocator(CommandTarget *target, int index)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_selected_device) {
        m_mac_manager->SetAudioAllocator(target, index);
        return;
    }
    std::lock_guard<std::mutex> a(m_selected_device->m_audio_mutex);
    m_selected_device->m_audio_handler.SetAllocator(target, index);
}

void CaptureManager::SetAudioVolume(int volume, bool mute)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_selected_device) {
        m_mac_manager->SetAudioVolume(volume, mute);
        return;
    }
    std::lock_guard<std::mutex> a(m_selected_device->m_audio_mutex);
    m_selected_device->m_audio_handler.SetAudioVolume(volume, mute);
}

void CaptureManager::SetAudioMono(bool mono)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_selected_device) {
        m_mac_manager->SetAudioMono(mono);
        return;
    }
    std::lock_guard<std::mutex> a(m_selected_device->m_audio_mutex);
    m_selected_device->m_audio_handler.SetAudioMono(mono);
}

void CaptureManager::SetSDIChannels(int first, int second)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_selected_device) {
        m_mac_manager->SetSDIChannels(first, second);
        return;
    }
    std::lock_guard<std::mutex> a(m_selected_device->m_audio_mutex);
    // If either value is zero, the card falls back to the 1 and 2 pair that CaptureDevBase sets at
    // construction.
    if (first != 0 && second != 0)
        m_selected_device->m_audio_handler.SetRequiredChannels(first, second);
    else
        m_selected_device->m_audio_handler.SetRequiredChannels(1, 2);
}

void CaptureManager::GetSDIChannels(int &first, int &second)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_selected_device) {
        m_mac_manager->GetSDIChannels(first, second);
        return;
    }
    std::lock_guard<std::mutex> a(m_selected_device->m_audio_mutex);
    m_selected_device->m_audio_handler.GetRequiredChannels(first, second);
}

void CaptureManager::EnableAudioGrabbing()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_selected_device) {
        m_mac_manager->EnableAudioGrabbing();
        return;
    }
    std::lock_guard<std::mutex> a(m_selected_device->m_audio_mutex);
    // Changed under the audio mutex, so the capture thread sees the new flag at its next sample.
    m_selected_device->m_audio_grabbing = true;
}

void CaptureManager::DisableAudioGrabbing()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_selected_device) {
        m_mac_manager->DisableAudioGrabbing();
        return;
    }
    std::lock_guard<std::mutex> a(m_selected_device->m_audio_mutex);
    m_selected_device->m_audio_grabbing = false;
}

bool CaptureManager::IsAudioGrabbingEnabled()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_selected_device)
        return m_mac_manager->IsAudioGrabbingEnabled();
    std::lock_guard<std::mutex> a(m_selected_device->m_audio_mutex);
    return m_selected_device->m_audio_grabbing;
}

bool CaptureManager::GetDroppedInfo(long &dropped, long &total)
{
    // Takes no lock and returns the same values for cards and the system side alike.
    dropped = 0;
    total = 0;
    return false;
}
