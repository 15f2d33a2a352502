/*
 * Creates the DeckLink entry objects and reads the driver's interface version and a card's model
 * name, adopting the references the driver returns.
 */
#include "CaptureBlackMagic/BlackMagicApi.h"

#include "Control/DebugLog.h"
#include "platform/DeckLinkLoader.h"

CComPtr<IDeckLinkIterator> GetBlackMagicMainObj()
{
    CComPtr<IDeckLinkIterator> iterator;
    iterator.Attach(CreateDeckLinkIteratorInstance());
    return iterator;
}

CComPtr<IBMDStreamingDiscovery> GetBlackMagicStreamingDiscoveryObj()
{
    CComPtr<IBMDStreamingDiscovery> discovery;
    discovery.Attach(CreateBMDStreamingDiscoveryInstance());
    return discovery;
}

unsigned long long GetBlackMagicApiVersion()
{
    CComPtr<IDeckLinkIterator> iterator;
    iterator.Attach(CreateDeckLinkIteratorInstance());
    // When the current iterator entry gives nothing, the two older entries are tried in turn, so
    // an older driver still reports its version.
    if (!iterator)
        iterator.Attach(CreateDeckLinkIteratorInstance_v8_0());
    if (!iterator)
        iterator.Attach(CreateDeckLinkIteratorInstance_v7_6());
    return GetBlackMagicApiVersion(std::move(iterator));
}

unsigned long long GetBlackMagicApiVersion(CComPtr<IDeckLinkIterator> iterator)
{
    if (!iterator)
        return 0;
    void *raw = nullptr;
    // QueryInterface hands back an added reference in raw, which the holder adopts below so that
    // it is released exactly once.
    if (!DeckLinkSucceeded(iterator->QueryInterface(IID_IDeckLinkAPIInformation, &raw)) || !raw) {
        DebugLog("failed to query IDeckLinkAPIInformation.");
        return 0;
    }
    CComPtr<IDeckLinkAPIInformation> information;
    information.Attach(static_cast<IDeckLinkAPIInformation *>(raw));
    int64_t version = 0;
    if (!DeckLinkSucceeded(information->GetInt(BMDDeckLinkAPIVersion, &version)))
        return 0;
    return static_cast<unsigned long long>(version);
}

std::string GetBlackMagicVersionString(unsigned long long version)
{
    // The lowest byte is dropped, so 0x0A0B0C00 gives "10.11.12".
    return std::to_string((version >> 24) & 0xFF) + "." + std::to_string((version >> 16) & 0xFF) + "." +
           std::to_string((version >> 8) & 0xFF);
}

std::string GetBlackMagicDeviceName(IDeckLink *device)
{
    CFStringRef name = nullptr;
    if (!DeckLinkSucceeded(device->GetModelName(&name)) || !name)
        return std::string();
    char buffer[256];
    const bool copied = DeckLinkStringCopyUtf8(name, buffer, sizeof buffer);
    // The driver's string is released whether or not the copy succeeded.
    CFRelease(name);
    return copied ? std::string(buffer) : std::string();
}
