/*
 * Keeps the device registry: StartDeviceSource finds or appends the record of a device id and
 * counts its sources, StopDeviceSource counts one down and erases the record at zero, and the two
 * finders scan the list in creation order and return the first match. Every function here expects
 * g_global_starting_time_mutex to be held by its caller.
 */
#include "capture/DiveCallbackSync.h"

#include "Control/DebugLog.h"

std::list<std::unique_ptr<DiveCallbackSync::DeviceSync>> g_global_device_sync;
Mutex g_global_starting_time_mutex;

DiveCallbackSync::DeviceSync *DiveCallbackSync::StartDeviceSource(int id)
{
    DeviceSync *device = FindDevice(id);
    if (!device) {
        DebugLog("Device::(%d) Start new", id);
        device = g_global_device_sync.emplace_back(std::make_unique<DeviceSync>(id)).get();
    }
    // A second start of the same id adds to this count instead of making another record, so each
    // start needs its own stop before the record goes.
    ++device->m_source_count;
    DebugLog("Device::(%d) Start source count %d", id, device->m_source_count);
    return device;
}

void DiveCallbackSync::StopDeviceSource(int id)
{
    for (auto it = g_global_device_sync.begin(); it != g_global_device_sync.end(); ++it) {
        if ((*it)->m_id != id)
            continue;
        const int count = --(*it)->m_source_count;
        DebugLog("Device::(%d) Stop source count %d", id, count);
        if (count == 0) {
            DebugLog("Device::(%d) Stop remove", id);
            // The return right after the erase is needed because the erased iterator must not be
            // advanced.
            g_global_device_sync.erase(it);
        }
        return;
    }
    DebugLog("Device::(%d) Stop Error no device", id);
}

DiveCallbackSync::DeviceSync *DiveCallbackSync::FindDevice(int id)
{
    for (auto &device : g_global_device_sync)
        if (device->m_id == id)
            return device.get();
    return nullptr;
}

DiveCallbackSync::DeviceSync *DiveCallbackSync::FindSyncDevice()
{
    for (auto &device : g_global_device_sync)
        if (device->m_sync)
            return device.get();
    return nullptr;
}
