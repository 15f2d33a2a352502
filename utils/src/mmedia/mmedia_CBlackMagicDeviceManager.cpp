/*
 * Tracks the DeckLink cards that are present and reports hot-plug changes to an observer.
 * RefreshFunc runs once from the constructor and then reschedules itself on the timer pool about a
 * second after each run. Each run calls Scan under the write lock, which enumerates the cards,
 * builds a path for each sub-device and compares it with the previous map. Unplugged paths are
 * then reported before plugged ones, outside the lock. The open calls take the read lock, look up
 * the path and create a capture or streaming device on that card.
 */
#include "mmedia/CBlackMagicDeviceManager.h"

#include "base/NumCoding.h"
#include "decklink/DeckLink.h"
#include "mmedia/CBlackMagicCaptureDevice.h"
#include "mmedia/CBlackMagicStreamingDevice.h"
#include "posix/Time.h"
#include "utils/WLog.h"

namespace mmedia {

namespace {

// The device name: the model and a suffix for the number of sub-devices. A
// count of 0 (a driver's odd answer) names the card as a single device.
std::string DeviceName(const std::string &model, long long subDevices)
{
    // For example, 8 sub-devices give the suffix " x8".
    switch (subDevices) {
    case 0:
    case 1:
        return model;
    case 2:
        return model + " Duo";
    case 4:
        return model + " Quad";
    default: {
        std::string name = model + " x";
        base::AppendDecimalUnsignedNum(name, subDevices);
        return name;
    }
    }
}

} // namespace

CBlackMagicDeviceManager::CBlackMagicDeviceManager(IDeviceManager::IObserver *observer, const char *prefix)
    : m_Prefix(prefix), m_pObserver(observer)
{
    RefreshFunc(this);
}

CBlackMagicDeviceManager::~CBlackMagicDeviceManager() = default;

ISharedDeviceManager *CBlackMagicDeviceManager::Retain()
{
    ++m_RefCount;
    return this;
}

void CBlackMagicDeviceManager::Release()
{
    if (--m_RefCount == 0)
        delete this;
}

// Callers hold m_Lock. An unknown path throws CDeviceNotExist.
base::CSharedComObj<IDeckLink> CBlackMagicDeviceManager::Find(const char *path) const
{
    auto it = m_Devices.find(path);
    if (it == m_Devices.end())
        throw CDeviceNotExist("no such multimedia device");
    return it->second;
}

ICaptureDevice *CBlackMagicDeviceManager::OpenCaptureDevice(const char *path)
{
    posix::CReadLocker lock(m_Lock);
    return CBlackMagicCaptureDevice::Create(Find(path));
}

IStreamingDevice *CBlackMagicDeviceManager::OpenStreamingDevice(const char *path)
{
    posix::CReadLocker lock(m_Lock);
    return CBlackMagicStreamingDevice::Create(Find(path));
}

// Starts from a copy of the known devices and erases each path seen now, so what remains in the
// copy was unplugged.
void CBlackMagicDeviceManager::Scan(std::vector<std::string> &unplugged, PluggedList &plugged)
{
    posix::CWriteLocker lock(m_Lock);
    DeviceMap notSeen = m_Devices;
    DeviceMap found;
    IDeckLinkIterator *rawIterator = CreateDeckLinkIteratorInstance();
    if (rawIterator) {
        base::CSharedComObj<IDeckLinkIterator> iterator(rawIterator);
        std::map<std::string, long long> nameMap; // cards seen per device name
        std::string prevName;
        long long prevIndex = -1;
        IDeckLink *raw = nullptr;
        while (iterator->Next(&raw) == S_OK) {
            base::CSharedComObj<IDeckLink> device(raw);
            std::string model;
            long long subDevices, index;
            {
                base::CSharedComObj<IDeckLinkAttributes> attributes(static_cast<IDeckLinkAttributes *>(
                    decklink::QueryInterface(device.Get(), IID_IDeckLinkAttributes,
                                             "failed to query interface IDeckLinkAttributes")));
                decklink::AppendModelName(model, device.Get());
                subDevices = decklink::GetInt(attributes.Get(), BMDDeckLinkNumberOfSubDevices,
                                              "getting BMDDeckLinkNumberOfSubDevices attribute failed");
                index = decklink::GetInt(attributes.Get(), BMDDeckLinkSubDeviceIndex,
                                         "getting BMDDeckLinkSubDeviceIndex attribute failed");
            }
            const std::string name = DeviceName(model, subDevices);
            // Sub-devices of one card follow each other with rising indices.
            long long &cards = nameMap[name];
            // A new card is counted unless this device has the same name as the previous one and a
            // higher sub-device index. Example: a Duo gives indices 0 then 1 under card 0, and a
            // second Duo right after it starts again at 0 and becomes card 1.
            if (!(name == prevName && index > prevIndex))
                ++cards;
            prevName = name;
            prevIndex = index;
            // Path form: prefix, {name}, [card number from 0], /, sub-device index, with a
            // negative index written as 0.
            std::string path = m_Prefix + "{" + name + "}[";
            base::AppendDecimalUnsignedNum(path, cards - 1);
            path += "]/";
            base::AppendDecimalUnsignedNum(path, index < 0 ? 0 : index);
            // Only paths not known from the previous scan are reported as plugged.
            if (notSeen.erase(path) == 0) {
                std::wstring display;
                base::AppendStringToWideString(display, name.data(), name.size());
                plugged.emplace_back(path, display);
            }
            found.emplace(path, device); // the newer reference replaces the stored one
        }
    }
    // Without an iterator (the driver stopped answering) every known device
    // is gone: reported once, then forgotten.
    for (const auto &gone : notSeen)
        unplugged.push_back(gone.first);
    // The map from this scan replaces the old one entirely.
    m_Devices.swap(found);
}

void CBlackMagicDeviceManager::RefreshFunc(void *p)
{
    CBlackMagicDeviceManager *self = static_cast<CBlackMagicDeviceManager *>(p);
    std::vector<std::string> unplugged;
    PluggedList plugged;
    try {
        self->Scan(unplugged, plugged);
    } catch (...) {
        // A failing card must not end hot-plug for the run: log, report
        // nothing, and scan again.
        unplugged.clear();
        plugged.clear();
        utils::LogCurrentException(2, "CBlackMagicDeviceManager::RefreshFunc: scan failed: %0%",
                                   L"CBlackMagicDeviceManager::RefreshFunc: scan failed: %0%",
                                   "CBlackMagicDeviceManager::RefreshFunc: scan failed: unhandled exception");
    }
    // Each notice swallows observer exceptions, so one failing notice stops neither the rest nor
    // the rescheduling.
    for (const std::string &path : unplugged) {
        try {
            self->m_pObserver->OnDeviceUnplugged(path.c_str());
        } catch (...) {
        }
    }
    for (const auto &dev : plugged) {
        try {
            self->m_pObserver->OnDevicePlugged(self, dev.first.c_str(), 3, dev.second.c_str());
        } catch (...) {
        }
    }
    // One second after the notices, in units of 100 ns.
    const timespec now = posix::GetCurrentTimespec();
    // Example: 5 s and 999999999 ns gives 59999999 ticks plus 10000000, which is 69999999. The
    // next run is then at 6 s and 999999900 ns, and anything below 100 ns is dropped.
    const long long ticks = static_cast<long long>(now.tv_sec) * 10000000LL + now.tv_nsec / 100 + 10000000LL;
    timespec when;
    when.tv_sec = static_cast<time_t>(ticks / 10000000LL);
    when.tv_nsec = static_cast<long>(ticks % 10000000LL) * 100;
    self->m_TimerPool.AddTask(when, &CBlackMagicDeviceManager::RefreshFunc, self);
}

} // namespace mmedia
