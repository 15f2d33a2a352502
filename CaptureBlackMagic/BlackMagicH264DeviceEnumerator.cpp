/*
 * Tracks H.264 recorders through the driver's streaming discovery. The constructor installs
 * m_Notify, whose three notices run on the driver's thread and forward to Arrived, Removed and
 * ModeChanged. Those methods keep m_Devices (keyed by the IDeckLink pointer) and m_Naming under
 * m_Lock. They post connect or disconnect commands only while m_Discovery is set, which is from
 * the end of construction to the start of destruction. Removed parks a device's id under its name,
 * and the next recorder arriving under that name takes the id back. CRecorders wraps one
 * enumerator as the RecorderList that MakeBlackMagicH264RecorderList returns.
 */
#include "CaptureBlackMagic/BlackMagicH264DeviceEnumerator.h"

#include "CaptureBlackMagic/BlackMagicApi.h"
#include "Control/DebugLog.h"
#include "Control/RootTarget.h"
#include "Control/commands/DeviceCommands.h"

#include <QtGlobal>

#include <chrono>
#include <thread>
#include <utility>

BlackMagicH264DeviceEnumerator::BlackMagicH264DeviceEnumerator()
{
    CComPtr<IBMDStreamingDiscovery> discovery = GetBlackMagicStreamingDiscoveryObj();
    if (!discovery)
        return; // no streaming library: no recorders this run, said nowhere
    // A negative HRESULT is a failure, and m_Discovery then stays empty for the whole run.
    const HRESULT r = discovery->InstallDeviceNotifications(&m_Notify);
    if (r < 0) {
        DebugLog("Failed to install Blackmagic streaming device notifications: %08x", static_cast<unsigned>(r));
        return;
    }
    // Recorders announced while installing join silently.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Setting m_Discovery under m_Lock makes it visible to the notice thread at once, so from here
    // on Arrived and Removed post commands.
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Discovery.Attach(discovery.Detach());
}

// m_Discovery is cleared before uninstalling, so notices that come during teardown update the maps
// but post nothing. The uninstall runs outside m_Lock, so a notice still waiting for that lock
// does not hold it up.
BlackMagicH264DeviceEnumerator::~BlackMagicH264DeviceEnumerator()
{
    CComPtr<IBMDStreamingDiscovery> discovery;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        discovery.Attach(m_Discovery.Detach()); // notices from here on post nothing
    }
    if (discovery) {
        discovery->UninstallDeviceNotifications();
        discovery.Release();
    }
    // The count is back at its starting 1 only if every AddRef the driver made was matched by a
    // Release.
    Q_ASSERT_X(m_Notify.m_RefCount.load() == 1, "BlackMagicH264DeviceEnumerator",
               "the driver kept a reference on the notification callback");
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Devices.clear(); // devices nobody else holds stop here
}

// Copies the shared pointers, so a caller keeps its devices alive even after a later Removed
// erases them from the map.
void BlackMagicH264DeviceEnumerator::AppendDevices(std::vector<std::shared_ptr<CaptureDevBase>> &devices)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    for (const auto &d : m_Devices)
        devices.push_back(d.second);
}

// A device is kept only if it exposes both the streaming input and the configuration interface. A
// second arrival of the same IDeckLink pointer is ignored.
void BlackMagicH264DeviceEnumerator::Arrived(IDeckLink *device)
{
    if (!device)
        return;
    CComPtr<IBMDStreamingDeviceInput> input;
    if (device->QueryInterface(IID_IBMDStreamingDeviceInput, reinterpret_cast<void **>(&input)) < 0 || !input)
        return; // not a recorder
    DebugLog("[DECKLINK_H264] IBMDStreamingDeviceNotificationCallback::StreamingDeviceArrived  IDeckLink=0x%08lx, "
             "IBMDStreamingDeviceInput=0x%08lx",
             reinterpret_cast<unsigned long>(device), reinterpret_cast<unsigned long>(input.get()));
    CComPtr<IDeckLinkConfiguration> configuration;
    if (device->QueryInterface(IID_IDeckLinkConfiguration, reinterpret_cast<void **>(&configuration)) < 0 ||
        !configuration)
        return;
    const std::string name = GetBlackMagicDeviceName(device);

    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Devices.count(device))
        return;
    // operator[] creates the entry on the first arrival of a name. Example: two units of one model
    // get ids ending " [0]" and " [1]". If [0] leaves and a unit of that model arrives, it gets
    // [0] back and m_Count stays 2.
    CDevNamingEntry &naming = m_Naming[name];
    std::string id;
    if (!naming.m_LastId.empty())
        id = std::exchange(naming.m_LastId, std::string());
    else
        id = "BMStreaming://" + name + " [" + std::to_string(naming.m_Count++) + "]";
    m_Devices[device] = std::make_shared<BlackMagicH264Device>(device, input, configuration, name, id);
    if (m_Discovery)
        PostCommandToMainThread(new DeviceStateEventCmd(id, DeviceStateEventCmd::STATE_CONNECTED));
}

void BlackMagicH264DeviceEnumerator::Removed(IDeckLink *device)
{
    DebugLog("[DECKLINK_H264] IBMDStreamingDeviceNotificationCallback::StreamingDeviceRemoved IDeckLink=0x%08lx",
             reinterpret_cast<unsigned long>(device));
    std::lock_guard<std::mutex> lock(m_Lock);
    auto it = m_Devices.find(device);
    if (it == m_Devices.end())
        return;
    const std::string id = it->second->GetId();
    // Only the latest removed id per name is parked. If two units of a name leave, the earlier id
    // is overwritten, and later arrivals count on from m_Count.
    m_Naming[it->second->GetName()].m_LastId = id;
    it->second->DeviceModeChanged(bmdStreamingDeviceUnknown); // frees a stop waiting for idle
    // Erasing drops the enumerator's reference. The device is destroyed here only if no caller of
    // AppendDevices still holds it.
    m_Devices.erase(it);
    if (m_Discovery)
        PostCommandToMainThread(new DeviceStateEventCmd(id, DeviceStateEventCmd::STATE_DISCONNECTED));
}

// Mode notices for devices not in m_Devices are dropped, including devices that failed the
// interface checks in Arrived.
void BlackMagicH264DeviceEnumerator::ModeChanged(IDeckLink *device, unsigned mode)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    auto it = m_Devices.find(device);
    if (it != m_Devices.end())
        it->second->DeviceModeChanged(mode);
}

// Hands out this object itself for the notification and IUnknown interfaces, and counts the new
// reference.
HRESULT BlackMagicH264DeviceEnumerator::CDevNotify::QueryInterface(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IBMDStreamingDeviceNotificationCallback || iid == IID_IUnknown) {
        *out = this;
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG BlackMagicH264DeviceEnumerator::CDevNotify::AddRef()
{
    return static_cast<ULONG>(++m_RefCount);
}

// Never deletes, because the object is a member of its enumerator. The count only serves the
// destructor's check that the driver gave back every reference.
ULONG BlackMagicH264DeviceEnumerator::CDevNotify::Release()
{
    const int32_t r = --m_RefCount;
    Q_ASSERT_X(r > 0, "CDevNotify", "released the owner's reference");
    return static_cast<ULONG>(r);
}

HRESULT BlackMagicH264DeviceEnumerator::CDevNotify::StreamingDeviceArrived(IDeckLink *device)
{
    m_Owner->Arrived(device);
    return S_OK;
}

HRESULT BlackMagicH264DeviceEnumerator::CDevNotify::StreamingDeviceRemoved(IDeckLink *device)
{
    m_Owner->Removed(device);
    return S_OK;
}

HRESULT BlackMagicH264DeviceEnumerator::CDevNotify::StreamingDeviceModeChanged(IDeckLink *device,
                                                                              BMDStreamingDeviceMode mode)
{
    m_Owner->ModeChanged(device, mode);
    return S_OK;
}

BlackMagicH264DeviceEnumerator::CDevNotify::~CDevNotify() = default;

namespace {
// Owns one enumerator, so discovery is installed when the list is made and removed when the list
// is destroyed.
class CRecorders : public RecorderList
{
public:
    void AppendRecorders(std::vector<std::shared_ptr<CaptureDevBase>> &devices) override
    {
        m_Enumerator.AppendDevices(devices);
    }

private:
    BlackMagicH264DeviceEnumerator m_Enumerator;
};
} // namespace

std::unique_ptr<RecorderList> MakeBlackMagicH264RecorderList()
{
    return std::make_unique<CRecorders>();
}
