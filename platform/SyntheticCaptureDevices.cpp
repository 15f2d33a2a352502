/*
 * Serves caller-set device lists and connection notices. The setters replace a list or the default
 * sound name under m_lock, and the getters return copies. A notice copies the listener under
 * m_lock and calls it while holding only m_deliver, so StopNotices can clear the listener and then
 * wait on m_deliver for a call already under way.
 */
#include "platform/SyntheticCaptureDevices.h"

std::shared_ptr<SyntheticCaptureDevices> SyntheticCaptureDevices::WithDefaultDevices()
{
    auto s = std::make_shared<SyntheticCaptureDevices>();
    s->SetDevices(PlatformMediaType::Video, {{"synthetic:camera", "synthetic:camera", "Synthetic Camera"}});
    s->SetDevices(PlatformMediaType::Sound, {{"synthetic:tone", "synthetic:tone", "Synthetic Tone"}});
    s->SetDefaultSoundInputName("Synthetic Tone");
    return s;
}

void SyntheticCaptureDevices::SetDevices(PlatformMediaType type, std::vector<PlatformCaptureDevice> devices)
{
    std::lock_guard<std::mutex> g(m_lock);
    // The type's integer value indexes the three lists directly. The whole list is replaced, never
    // merged.
    m_lists[int(type)] = std::move(devices);
}

void SyntheticCaptureDevices::SetDefaultSoundInputName(std::string name)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_defaultSound = std::move(name);
}

void SyntheticCaptureDevices::PostNotice(bool connected)
{
    std::lock_guard<std::mutex> d(m_deliver);
    NoticeFn fn;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Copied out so the listener runs without m_lock and can call Devices or Listening without
        // deadlocking.
        fn = m_listener;
    }
    if (fn)
        fn(connected);
}

bool SyntheticCaptureDevices::Listening() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return bool(m_listener);
}

std::vector<PlatformCaptureDevice> SyntheticCaptureDevices::Devices(PlatformMediaType type)
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_lists[int(type)];
}

std::string SyntheticCaptureDevices::DefaultSoundInputName()
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_defaultSound;
}

std::string SyntheticCaptureDevices::VideoNodeOf(const PlatformCaptureDevice &device)
{
    // An entry whose unique id is a path names a (fake) V4L2 node.
    return !device.uniqueId.empty() && device.uniqueId[0] == '/' ? device.uniqueId : std::string();
}

void SyntheticCaptureDevices::StartNotices(NoticeFn fn)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_listener = std::move(fn);
}

void SyntheticCaptureDevices::StopNotices()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_listener = nullptr;
    }
    // Wait for a notice in flight on another thread. A notice's own thread
    // stopping from inside it would deadlock here; no listener does that.
    std::lock_guard<std::mutex> d(m_deliver);
}
