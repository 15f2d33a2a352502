#pragma once

#include "base/NoCopy.h"
#include "base/SharedObj.h"
#include "mmedia/DeviceManager.h"
#include "platform/DeckLinkAPI.h"
#include "posix/ThreadUtils.h"
#include "posix/TimerTaskPool.h"

#include <atomic>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace mmedia {

// The DeckLink devices: scanned when the manager is created and then once a
// second, each under a stable path "decklink://{name}[card]/sub-device";
// the differences between two scans go to the observer.
//
// Threads: the first scan runs on the creating thread, later ones on a
// library worker, one at a time. Scans take m_Lock for writing, opening
// takes it for reading; notices go out with no lock held.
class CBlackMagicDeviceManager final : public ISharedDeviceManager, private base::CNoCopy
{
public:
    CBlackMagicDeviceManager(IDeviceManager::IObserver *observer, const char *prefix);

    ISharedDeviceManager *Retain() override;
    void Release() override;
    ICaptureDevice *OpenCaptureDevice(const char *path) override;
    IStreamingDevice *OpenStreamingDevice(const char *path) override;

    // One scan with its notices, then the next scan one second later.
    static void RefreshFunc(void *manager);

private:
    typedef std::map<std::string, base::CSharedComObj<IDeckLink>> DeviceMap;
    typedef std::vector<std::pair<std::string, std::wstring>> PluggedList;

    ~CBlackMagicDeviceManager();
    // Walks the cards and replaces the device map; on failure the map stays
    // as it was and nothing is reported.
    void Scan(std::vector<std::string> &unplugged, PluggedList &plugged);
    base::CSharedComObj<IDeckLink> Find(const char *path) const; // with m_Lock held

    std::atomic<int> m_RefCount{1};
    const std::string m_Prefix;
    IDeviceManager::IObserver *const m_pObserver; // not owned; outlives the manager
    mutable posix::CRWLockGuard m_Lock;
    DeviceMap m_Devices; // guarded by m_Lock
    // Last, so it goes first: the pending scan is dropped, a running one
    // waited for.
    posix::CTimerTaskPool m_TimerPool;
};

} // namespace mmedia
