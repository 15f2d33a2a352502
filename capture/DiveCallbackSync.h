#pragma once
// The device registry: one record per capture device id with the device's
// time model, shared by the video and the audio handler of that device so
// that its pictures and samples stay in step.
//
// Threads: every function here, and every use of a record or its model, is
// called with g_global_starting_time_mutex held (capture threads, Start/Stop
// and the global sync queries). It is the innermost lock of the capture side:
// nothing takes a handler lock while holding it.

#include "Control/Sync.h"
#include "capture/TimeStampUnitManager.h"

#include <list>
#include <memory>

class DiveCallbackSync
{
public:
    struct DeviceSync
    {
        explicit DeviceSync(int id) : m_id(id) {}

        int m_id;
        int m_source_count = 0;
        TimeStampUnitManager m_model;
        bool m_sync = false; // the global sync device
    };

    // Caller holds g_global_starting_time_mutex. Registers one started
    // handler of device id, making its record on first use.
    static DeviceSync *StartDeviceSource(int id);
    // Caller holds g_global_starting_time_mutex. Unregisters one; the record
    // goes with its last source.
    static void StopDeviceSource(int id);
    // Caller holds g_global_starting_time_mutex. The first record of id, or null.
    static DeviceSync *FindDevice(int id);
    // Caller holds g_global_starting_time_mutex. The first record marked as
    // the global sync device, or null.
    static DeviceSync *FindSyncDevice();
};

// The registry, in creation order, and its lock.
extern std::list<std::unique_ptr<DiveCallbackSync::DeviceSync>> g_global_device_sync; // guarded by g_global_starting_time_mutex
extern Mutex g_global_starting_time_mutex;
