#pragma once
// The Linux device source: V4L2 cameras, PulseAudio (or ALSA) sound inputs,
// and device notices from udev ("video4linux" and "sound") and from
// PulseAudio's source events, watched by one thread of its own.
//
// Thread: "device notices", started by StartNotices, stopped and joined by
// StopNotices or the destructor. It waits in poll() on the udev monitor and
// the PulseAudio socket; a lost PulseAudio connection is retried every two
// seconds. Notices run the listener on that thread; m_lock guards the
// listener, and a notice runs without it. The thread starts listening a
// moment after StartNotices returns, so once the server confirms the
// subscription (or is found missing) it sends a connection notice: the
// owner lists again and finds what arrived in between.

#include "platform/CaptureDeviceSource.h"
#include "platform/V4L2Devices.h"

#include <atomic>
#include <mutex>
#include <thread>

struct pa_mainloop;

class LinuxCaptureDevices : public CaptureDeviceSource
{
public:
    explicit LinuxCaptureDevices(V4L2DeviceRoots roots = {});
    ~LinuxCaptureDevices() override;

    std::vector<PlatformCaptureDevice> Devices(PlatformMediaType type) override;
    std::string DefaultSoundInputName() override;
    std::string VideoNodeOf(const PlatformCaptureDevice &device) override;
    void StartNotices(NoticeFn fn) override;
    void StopNotices() override;

    // Called by the watcher thread for each notice.
    void Notice(bool connected);

private:
    void Run();

    const V4L2DeviceRoots m_roots;
    std::mutex m_lock;
    NoticeFn m_listener;                      // guarded by m_lock
    std::thread m_thread;                     // started and joined under m_control
    std::mutex m_control;                     // serialises Start and Stop
    std::atomic<bool> m_stopping{false};      // atomic
    // The thread's loop while it runs. The thread clears it under the lock
    // before freeing the loop, so a wake-up made under the lock never meets
    // a freed loop.
    std::mutex m_loopLock;
    pa_mainloop *m_loop = nullptr; // guarded by m_loopLock
};
