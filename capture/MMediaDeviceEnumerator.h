#pragma once
// MMediaDeviceEnumerator: the DeckLink devices that are plugged in, kept up to
// date by the device library's plug and unplug notices, which also reach the
// main thread as posted DeviceStateEventCmd (0 arrived, 1 left). Devices
// present while the device manager is created join without a notice.
//
// Threads: notices come on the thread that creates the enumerator (the first
// scan) and then on the device manager's refresh thread; readers of the list
// run on any thread. m_mutex guards m_devices and is held for a whole notice,
// including opening or destroying a device (which takes the library's locks
// and the device registry's, never a handler lock).
//
// Ownership: the list shares its devices; an unplugged device lives on while
// another owner (the capture manager's selection, a caller's copy) holds it.
// The device manager is owned and released first in the destructor.

#include "capture/CaptureDevBase.h"
#include "mmedia/DeviceManager.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class MMediaDeviceEnumerator
{
public:
    class CObserver : public mmedia::IDeviceManager::IObserver
    {
    public:
        void OnDevicePlugged(mmedia::IDeviceManager *manager, const char *path, unsigned int flags,
                             const wchar_t *name) override;
        void OnDeviceUnplugged(const char *path) override;

        MMediaDeviceEnumerator *m_owner = nullptr;
        std::atomic<bool> m_notify{false}; // atomic: false while the device manager is being created
    };

    MMediaDeviceEnumerator();
    ~MMediaDeviceEnumerator();
    MMediaDeviceEnumerator(const MMediaDeviceEnumerator &) = delete;
    MMediaDeviceEnumerator &operator=(const MMediaDeviceEnumerator &) = delete;

protected:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<CaptureDevBase>> m_devices; // guarded by m_mutex, in the order reported
    CObserver m_observer;
    mmedia::IDeviceManager *m_device_manager = nullptr; // owned
};
