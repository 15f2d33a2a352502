#pragma once
// The H.264 recorders connected to the computer. Installs a notification
// callback with the driver's streaming discovery, makes a BlackMagicH264Device
// for each recorder that arrives, gives it an id that stays the same when the
// recorder is unplugged and plugged in again during the run, forwards mode
// notices, drops it when it leaves, and posts DeviceStateEventCmd (0 arrived,
// 1 removed) to the main thread, except while starting up or shutting down.
//
// Threads: built and destroyed on the main thread; the driver calls the
// notices on a thread of its own. m_Lock guards everything and is always
// taken before a device's locks.

#include "CaptureBlackMagic/BlackMagicH264Device.h"
#include "capture/RecorderList.h"
#include "platform/DeckLinkAPI.h"
#include "tools/CComPtr.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class BlackMagicH264DeviceEnumerator
{
public:
    BlackMagicH264DeviceEnumerator();
    ~BlackMagicH264DeviceEnumerator();
    BlackMagicH264DeviceEnumerator(const BlackMagicH264DeviceEnumerator &) = delete;
    BlackMagicH264DeviceEnumerator &operator=(const BlackMagicH264DeviceEnumerator &) = delete;

    // Appends the present recorders in map order. Any thread.
    void AppendDevices(std::vector<std::shared_ptr<CaptureDevBase>> &devices);

    class CDevNamingEntry
    {
    public:
        int32_t m_Count = 0;  // new ids issued for this model name
        std::string m_LastId; // id of the one removed last; empty when none waits
    };

    class CDevNotify : public IBMDStreamingDeviceNotificationCallback
    {
    public:
        explicit CDevNotify(BlackMagicH264DeviceEnumerator *owner) : m_Owner(owner) {}
        HRESULT QueryInterface(REFIID iid, void **out) override;
        ULONG AddRef() override;
        ULONG Release() override;
        HRESULT StreamingDeviceArrived(IDeckLink *device) override;
        HRESULT StreamingDeviceRemoved(IDeckLink *device) override;
        HRESULT StreamingDeviceModeChanged(IDeckLink *device, BMDStreamingDeviceMode mode) override;
        ~CDevNotify() override;

        std::atomic<int32_t> m_RefCount{1}; // the owner's reference is never given up
        BlackMagicH264DeviceEnumerator *m_Owner;
    };

private:
    void Arrived(IDeckLink *device);
    void Removed(IDeckLink *device);
    void ModeChanged(IDeckLink *device, unsigned mode);

    CComPtr<IBMDStreamingDiscovery> m_Discovery; // guarded by m_Lock; set: notices post
    std::mutex m_Lock;
    std::map<std::string, CDevNamingEntry> m_Naming;                      // guarded by m_Lock
    std::map<IDeckLink *, std::shared_ptr<BlackMagicH264Device>> m_Devices; // guarded by m_Lock
    CDevNotify m_Notify{this};
};

// The recorder list app/ installs for the capture-card list.
std::unique_ptr<RecorderList> MakeBlackMagicH264RecorderList();
