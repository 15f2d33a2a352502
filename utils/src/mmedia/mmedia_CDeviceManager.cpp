/*
 * Chooses a device manager from the scheme of a device path. The text before the first "://" picks
 * an entry of m_Managers, which holds one "decklink" manager, and the whole path is passed on to
 * that manager.
 */
#include "mmedia/CDeviceManager.h"

#include "mmedia/CBlackMagicDeviceManager.h"

#include <cstring>

namespace mmedia {

IDeviceManager *CreateDeviceManager(IDeviceManager::IObserver *observer)
{
    return new CDeviceManager(observer);
}

CDeviceManager::CDeviceManager(IDeviceManager::IObserver *observer)
{
    m_Managers.emplace("decklink", base::CSharedObj<ISharedDeviceManager>(
                                       new CBlackMagicDeviceManager(observer, "decklink://")));
}

// Pairs with the new in CreateDeviceManager.
void CDeviceManager::Release()
{
    delete this;
}

ISharedDeviceManager *CDeviceManager::Route(const char *path) const
{
    const char *sep = std::strstr(path, "://");
    if (!sep)
        throw CDeviceNotExist("no such multimedia device");
    auto it = m_Managers.find(std::string(path, static_cast<size_t>(sep - path)));
    if (it == m_Managers.end())
        throw CDeviceNotExist("no such multimedia device");
    return it->second.Get();
}

ICaptureDevice *CDeviceManager::OpenCaptureDevice(const char *path)
{
    return Route(path)->OpenCaptureDevice(path);
}

IStreamingDevice *CDeviceManager::OpenStreamingDevice(const char *path)
{
    return Route(path)->OpenStreamingDevice(path);
}

} // namespace mmedia
