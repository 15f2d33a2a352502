#pragma once
// The lowest layer of the system capture back-end: device lists as
// DeviceNameInfo records, opening and closing the device objects, and the
// process-wide registry of open devices through which the picture half and
// the sound half of one physical device (a DV camera, a Matrox box) share one
// capture session. Device objects travel as untyped pointers to
// CaptureDeviceObject.
//
// Threads: lists and queries on any thread. OpenQTKitDevice and
// CloseQTKitDevice are the registry's only users; its map is guarded by the
// registry's own lock, which is never held while a device opens or closes.

#include "capture/CaptureDeviceInfo.h"

#include "platform/CaptureDeviceObject.h"
#include "platform/DeviceNameInfo.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The registry's record of one opened device.
struct QTKitDeviceGlobal2
{
    std::string m_linkedKey; // a camera's sound half: "Audio|" + its name; else empty
    std::string m_key;       // "Video|" or "Audio|" + the active input's name
    std::string m_group;     // the active input's group
    std::shared_ptr<CaptureSession> m_session;
};

class GlobalDeviceController
{
public:
    // A new record for a device about to be opened; not entered yet.
    std::unique_ptr<QTKitDeviceGlobal2> getGlobalDeviceForName_(const DeviceNameInfo &info, DeviceType type);
    // Enters the record under its own key.
    void addDev(std::unique_ptr<QTKitDeviceGlobal2> record);
    // Keeps an entry already under that key (the new record is dropped).
    void addMediaDevice(const std::string &key, std::unique_ptr<QTKitDeviceGlobal2> record);
    void delMediaDevice(const std::string &key);
    std::shared_ptr<CaptureSession> getSession(const std::string &key) const;

    // Keys in ascending order (tests and logs).
    std::vector<std::string> Keys() const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::map<std::string, std::unique_ptr<QTKitDeviceGlobal2>> m_devices; // guarded by m_lock
};

// The registry: empty at start, emptied at exit.
extern GlobalDeviceController qlobalDeviceController;

std::vector<DeviceNameInfo> GetQTKitDeviceList(DeviceType type);

// The opened device object, or null (the failed object is closed and freed).
void *OpenQTKitDevice(const DeviceNameInfo &info, DeviceType type, void *userData, DeviceVideoCallback video,
                      DeviceAudioCallback audio, DeviceClockCallback clock, DeviceErrorCallback error);
void CloseQTKitDevice(void *device);
int StartQTKitDeviceGrabbing(void *device);
void StopQTKitDeviceGrabbing(void *device);
bool IsQTKitDeviceValid(void *device, DeviceType type);
bool IsQTKitDeviceMatrox(void *device, DeviceType type);
bool IsQTKitDeviceMuxed(void *device, DeviceType type);
int GetSessionIDForQTKitDevice(void *device, DeviceType type);
// Reports nothing: both outputs keep the caller's values.
void GetQTKitDeviceError(void *device, int &code, std::string &message);
void GetAudioDeviceParamsQuickTime(const DeviceNameInfo &info, int &a, int &b, int &c);
// The display name of the default sound input, empty when there is none.
std::string GetDefaultAudioDevice();
// The camera's settings dialog, modal; returns when the user closes it. A
// camera with nothing to set gets a dialog that says so. True when the
// camera took a new setting.
bool ShowConfigurationPanelQuickTime(const DeviceNameInfo &info, DeviceType type);
// The registry key of the sound half of a camera, or empty.
std::string GetLinkedDeviceID(const DeviceNameInfo &info);
// The unique id of a device that delivers picture and sound and is named as
// the record, or empty.
std::string GetLinkedDeviceUID(const CaptureDeviceInfo &info);
