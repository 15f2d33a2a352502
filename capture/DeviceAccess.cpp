/*
 * Maps the program's untyped device handles onto DeviceHandle records and forwards to the
 * QTKit-named back-end functions. Those functions are called only when the interface is
 * DEVICE_INTERFACE_QTKIT; otherwise lists are empty and the checked calls do nothing. An open
 * always allocates a handle, even when the back-end opened nothing or the interface is not served,
 * and CloseDevice frees it. This file also decodes a stream description into a SampleFormat and
 * builds the list of system sound inputs, marking desktop audio.
 */
#include "capture/DeviceAccess.h"

#include "capture/MacDevices.h"

#include "platform/CaptureDeviceSource.h"

#include "Control/DebugLog.h"

namespace {

// Unchecked cast: the pointer must have come from OpenDevice.
DeviceHandle *Handle(void *handle) { return static_cast<DeviceHandle *>(handle); }

void *OpenDevice(const DeviceNameInfo &device, DeviceType type, void *userData, DeviceVideoCallback video,
                 DeviceAudioCallback audio, DeviceClockCallback clock, DeviceErrorCallback error,
                 DeviceInterface iface)
{
    // The handle exists even when the back-end open fails and m_device stays null, so the caller
    // must still give it to CloseDevice.
    auto *handle = new DeviceHandle;
    handle->m_type = type;
    handle->m_interface = iface;
    if (iface == DEVICE_INTERFACE_QTKIT)
        handle->m_device = OpenQTKitDevice(device, type, userData, video, audio, clock, error);
    // Logs 1 or 0, for whether a device object was opened.
    DebugLog(type == DEVICE_VIDEO ? "OpenVideoDevice %x..... " : "OpenAudioDevice %x..... ", handle->m_device ? 1 : 0);
    return handle;
}

// A null handle or a handle of another interface turns the start, stop and error calls into no-ops
// and makes IsDeviceValid false.
bool QTKitHandle(void *handle) { return handle && Handle(handle)->m_interface == DEVICE_INTERFACE_QTKIT; }

// The model ids of the two desktop-audio drivers of another platform; kept
// so that records naming them still read as desktop audio.
const char *const kDesktopDriverClasses[] = {
    "com_TolvaneWrenmark_driver_AudioDevice:Tolvane Wrenmark Audio Redirector",
    "com_TolvaneCorvel_driver_AudioDevice:Tolvane Desktop Audio Capture",
};

} // namespace

std::vector<DeviceNameInfo> GetMediaDeviceList(DeviceType type, DeviceInterface iface)
{
    return iface == DEVICE_INTERFACE_QTKIT ? GetQTKitDeviceList(type) : std::vector<DeviceNameInfo>{};
}

void *OpenVideoDevice(DeviceNameInfo device, void *userData, DeviceVideoCallback video, DeviceClockCallback clock,
                      DeviceErrorCallback error, DeviceInterface iface)
{
    // Video opens pass a null audio callback; audio opens below pass a null video callback.
    return OpenDevice(device, DEVICE_VIDEO, userData, video, nullptr, clock, error, iface);
}

void *OpenAudioDevice(DeviceNameInfo device, void *userData, DeviceAudioCallback audio, DeviceClockCallback clock,
                      DeviceErrorCallback error, DeviceInterface iface)
{
    return OpenDevice(device, DEVICE_AUDIO, userData, nullptr, audio, clock, error, iface);
}

void CloseDevice(void *handle)
{
    if (!handle)
        return;
    DeviceHandle *h = Handle(handle);
    DebugLog("CloseDevice %x..... ", h->m_device ? 1 : 0);
    // The back-end close runs only for the served interface, but the handle is deleted either way.
    if (h->m_interface == DEVICE_INTERFACE_QTKIT)
        CloseQTKitDevice(h->m_device);
    delete h;
}

void StartDeviceGrabbing(void *handle)
{
    if (QTKitHandle(handle))
        StartQTKitDeviceGrabbing(Handle(handle)->m_device);
}

void StopDeviceGrabbing(void *handle)
{
    if (QTKitHandle(handle))
        StopQTKitDeviceGrabbing(Handle(handle)->m_device);
}

bool IsDeviceValid(void *handle)
{
    return QTKitHandle(handle) && IsQTKitDeviceValid(Handle(handle)->m_device, Handle(handle)->m_type);
}

void GetDeviceError(void *handle, int &code, std::string &message)
{
    if (QTKitHandle(handle))
        GetQTKitDeviceError(Handle(handle)->m_device, code, message);
}

int GetSessionIDForDevice(void *handle)
{
    return GetSessionIDForQTKitDevice(Handle(handle)->m_device, Handle(handle)->m_type);
}

bool IsMatroxDevice(void *handle)
{
    return handle && IsQTKitDeviceMatrox(Handle(handle)->m_device, Handle(handle)->m_type);
}

bool IsMuxedDevice(void *handle)
{
    return handle && IsQTKitDeviceMuxed(Handle(handle)->m_device, Handle(handle)->m_type);
}

DeviceInterface GetDeviceInterface(void *handle) { return Handle(handle)->m_interface; }

DeviceType GetDeviceType(void *handle) { return Handle(handle)->m_type; }

bool ShowConfigurationPanel(DeviceNameInfo device, DeviceType type) { return ShowConfigurationPanelQuickTime(device, type); }

// Does nothing: the outputs keep the caller's values.
void GetVideoChannelResolution(DeviceNameInfo, long &, long &) {}

void GetAudioDeviceParams(DeviceNameInfo, int &, int &, int &) {}

void StartDeviceConnectionsControlling(DeviceChangeCallback connected, DeviceChangeCallback disconnected)
{
    StartDeviceConnectionsControllingQTKit(connected, disconnected);
}

void StopDeviceConnectionsControlling() { StopDeviceConnectionsControllingQTKit(); }

bool InstallAudioOutputFilter() { return InstallAudioOutputFilterQTKit(); }

// Any nonzero result of the back-end counts as success.
bool UninstallAudioOutputFilter() { return UninstallAudioOutputFilterQTKit() != 0; }

SampleFormat GetAudioSampleFormat(unsigned long formatId, unsigned long formatFlags, int bitsPerChannel)
{
    constexpr unsigned long kLinearPCM = 0x6C70636D; // 'lpcm'
    constexpr unsigned long kFloat = 0x1, kBigEndian = 0x2, kSignedInteger = 0x4;
    // Only linear PCM is decoded. The float flag is tested before the signed one, so both set
    // means float. Examples: flags 0x4 with 16 bits give SF_S16LE; flags 0x3 with 32 bits give
    // SF_F32BE; float at 64 bits gives SF_INVALID.
    if (formatId != kLinearPCM)
        return SF_INVALID;
    const bool big = formatFlags & kBigEndian;
    if (formatFlags & kFloat)
        return bitsPerChannel == 32 ? (big ? SF_F32BE : SF_F32LE) : SF_INVALID;
    if (formatFlags & kSignedInteger) {
        switch (bitsPerChannel) {
        case 8:
            return SF_S8;
        case 16:
            return big ? SF_S16BE : SF_S16LE;
        case 24:
            return big ? SF_S24BE : SF_S24LE;
        case 32:
            return big ? SF_S32BE : SF_S32LE;
        default:
            return SF_INVALID;
        }
    }
    // With neither flag set, only 8-bit samples are accepted (as unsigned); 16-bit unsigned gives
    // SF_INVALID.
    return bitsPerChannel == 8 ? SF_U8 : SF_INVALID;
}

void AppendSystemAudioDevices(std::vector<AudioDevice> &list)
{
    // Only each record's active input is listed.
    for (const DeviceNameInfo &record : GetMediaDeviceList(DEVICE_AUDIO, DEVICE_INTERFACE_QTKIT)) {
        const auto &input = record.ActiveInput();
        // The sound of a DV camera or a Matrox box comes with its picture.
        if (input.m_devName == "DV Audio" || input.m_devName == "DV-VCR" || input.m_devName == "HDV-VCR"
            || input.m_devName.find("Matrox") != std::string::npos)
            continue;
        AudioDevice device;
        device.name = input.m_devName;
        device.type = 101;
        // Joining class and name keeps two inputs apart when they share a name but differ in
        // class.
        device.id = input.m_devClass + "|" + input.m_devName;
        device.deviceName = input.m_devName;
        // Desktop audio is a recognised model id or an exact match with either listed class. Such
        // inputs get type 103 and a fixed name; every other input keeps type 101.
        const bool desktop = IsDesktopAudioModelId(input.m_devClass) || input.m_devClass == kDesktopDriverClasses[0]
                             || input.m_devClass == kDesktopDriverClasses[1];
        if (desktop) {
            device.type = 103;
            device.name = "Speaker's audio";
        }
        list.push_back(device);
    }
}
