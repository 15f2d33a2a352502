/*
 * Keeps a shared list of opened devices in step with the device manager's plug and unplug notices.
 * The constructor creates the manager with m_notify off, so devices found during creation are
 * opened and listed without a posted event. Later plugs open a device and post STATE_CONNECTED,
 * and unplugs drop the entry with the same path and post STATE_DISCONNECTED.
 */
#include "capture/MMediaDeviceEnumerator.h"

#include "Control/RootTarget.h"
#include "Control/commands/DeviceCommands.h"
#include "capture/MMediaDevice.h"

#include <cstring>

MMediaDeviceEnumerator::MMediaDeviceEnumerator()
{
    m_observer.m_owner = this;
    m_observer.m_notify = false;
    m_device_manager = mmedia::CreateDeviceManager(&m_observer);
    m_observer.m_notify = true;
}

MMediaDeviceEnumerator::~MMediaDeviceEnumerator()
{
    m_device_manager->Release(); // no notice comes after this
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices.clear();
}

// The device manager's thread. An opening that throws passes back to it.
void MMediaDeviceEnumerator::CObserver::OnDevicePlugged(mmedia::IDeviceManager *manager, const char *path,
                                                       unsigned int, const wchar_t *name)
{
    std::lock_guard<std::mutex> lock(m_owner->m_mutex);
    // If opening throws, nothing is added or posted, and the lock is released as the exception
    // leaves.
    m_owner->m_devices.push_back(std::make_shared<MMediaDevice>(manager, path, name));
    if (m_notify.load())
        PostCommandToMainThread(new DeviceStateEventCmd(path, DeviceStateEventCmd::STATE_CONNECTED));
}

void MMediaDeviceEnumerator::CObserver::OnDeviceUnplugged(const char *path)
{
    std::lock_guard<std::mutex> lock(m_owner->m_mutex);
    auto &devices = m_owner->m_devices;
    for (auto it = devices.begin(); it != devices.end(); ++it) {
        if ((*it)->GetId() != path)
            continue;
        // Only the first entry with this path is removed.
        devices.erase(it); // stops and closes the device unless another owner holds it
        if (m_notify.load())
            PostCommandToMainThread(new DeviceStateEventCmd(path, DeviceStateEventCmd::STATE_DISCONNECTED));
        return;
    }
}
