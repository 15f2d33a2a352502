#pragma once

#include "base/NoCopy.h"
#include "base/SharedObj.h"
#include "mmedia/DeviceManager.h"

#include <map>
#include <string>

namespace mmedia {

// Routes a path to the manager of its scheme. The scheme map is filled once
// and read without a lock afterwards.
class CDeviceManager final : public IDeviceManager, private base::CNoCopy
{
public:
    explicit CDeviceManager(IDeviceManager::IObserver *observer);

    void Release() override; // destroys at once: there is no count
    ICaptureDevice *OpenCaptureDevice(const char *path) override;
    IStreamingDevice *OpenStreamingDevice(const char *path) override;

private:
    ~CDeviceManager() = default;
    ISharedDeviceManager *Route(const char *path) const;

    std::map<std::string, base::CSharedObj<ISharedDeviceManager>> m_Managers;
};

} // namespace mmedia
