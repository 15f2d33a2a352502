#pragma once
// The deterministic device source: lists exactly what it was given, in that
// order, and passes a notice to the listener on the poster's thread. Beside
// the Linux source so that tests and machines without devices run the whole
// device layer. Lists and listener are guarded by m_lock; a notice is
// delivered outside it.

#include "platform/CaptureDeviceSource.h"

#include <mutex>

class SyntheticCaptureDevices : public CaptureDeviceSource
{
public:
    // The synthetic back-end's own devices: one camera and one tone input.
    static std::shared_ptr<SyntheticCaptureDevices> WithDefaultDevices();

    void SetDevices(PlatformMediaType type, std::vector<PlatformCaptureDevice> devices);
    void SetDefaultSoundInputName(std::string name);
    // Delivers one notice to the listener, if any, on this thread.
    void PostNotice(bool connected);
    bool Listening() const;

    std::vector<PlatformCaptureDevice> Devices(PlatformMediaType type) override;
    std::string DefaultSoundInputName() override;
    std::string VideoNodeOf(const PlatformCaptureDevice &device) override;
    void StartNotices(NoticeFn fn) override;
    void StopNotices() override;

private:
    mutable std::mutex m_lock;
    std::vector<PlatformCaptureDevice> m_lists[3]; // guarded by m_lock
    std::string m_defaultSound;                    // guarded by m_lock
    NoticeFn m_listener;                           // guarded by m_lock
    // Held while a notice runs, so StopNotices can wait for it.
    std::mutex m_deliver;
};
