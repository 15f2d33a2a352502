#pragma once
// The process-wide state of the system device back-end: the watcher that
// turns device notices into the lists of devices that came or went, and the
// system output saved around desktop-audio capture (never switched on Linux:
// desktop audio is a monitor source, so install and uninstall only log).
//
// One GlobalDeviceControllerContainer, made by InitMacDevices and reached
// through g_pMacDevGlobal (main thread; CleanupMacDevices clears it, and
// every entry point checks it). Notices run on the device source's notice
// thread under the controller's lock, then the container's m_lock; the
// device-change callbacks run with both held and must not wait for a thread
// that could itself be in here.

#include "platform/CaptureDeviceSource.h"
#include "platform/DeviceNameInfo.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

using DeviceListChangeFn = void (*)(const std::vector<DeviceNameInfo> &video, const std::vector<DeviceNameInfo> &audio);

// The notice observer: keeps the platform's device lists, refreshed at each
// notice, and calls one of its two callbacks with its user data. Its m_lock
// guards callbacks, lists and the controlling flag; lock order: m_lock, then
// the container's m_lock.
class DeviceConnectionsController
{
public:
    using Callback = void (*)(void *);

    // Lists the devices and writes them to standard output.
    DeviceConnectionsController(std::shared_ptr<CaptureDeviceSource> source, void *userData);
    ~DeviceConnectionsController();

    void setConnectedCallback(Callback fn);
    void setDisconnectedCallback(Callback fn);
    void startControlling();
    // Returns once no notice runs any more.
    void stopControlling();
    void deviceConnected();
    void deviceDisconected();

    // The model id of the video device that belongs to the sound input with
    // that name (any case), or empty.
    std::string getAudioDeviceId(const std::string &displayName);
    // The model id of the first camera whose name occurs in text, or empty.
    std::string getVideoDeviceIdForAudioDevice(const std::string &text);
    // The model id of the first camera whose name, cut before "#", contains
    // the given name cut the same way, or empty.
    std::string getVideoDeviceId(const std::string &name);

private:
    // Called with m_lock held.
    void refresh();
    void Notice(bool connected);

    std::shared_ptr<CaptureDeviceSource> m_source;
    std::mutex m_lock;
    Callback m_connectedCallback = nullptr;          // guarded by m_lock
    Callback m_disconnectedCallback = nullptr;       // guarded by m_lock
    std::vector<PlatformCaptureDevice> m_videoDevices; // guarded by m_lock
    std::vector<PlatformCaptureDevice> m_audioDevices; // guarded by m_lock
    bool m_controlling = false;                      // guarded by m_lock
    void *m_data = nullptr;
};

class GlobalDeviceControllerContainer
{
public:
    GlobalDeviceControllerContainer();
    ~GlobalDeviceControllerContainer();

    void DeviceConnected();
    void DeviceDisconnected();
    void StartControlling(DeviceListChangeFn connected, DeviceListChangeFn disconnected);
    void StopControlling();
    void SetStandardOutputAudioDeviceID(int id);
    int GetStandardOutputAudioDeviceID();

    std::vector<DeviceNameInfo> _GetQuickTimeDeviceList(DeviceType type);
    std::vector<DeviceNameInfo> _GetQuickTimeVideoDeviceList();
    std::vector<DeviceNameInfo> _GetQuickTimeAudioDeviceList();

    // The kept lists (tests).
    std::vector<DeviceNameInfo> VideoList();
    std::vector<DeviceNameInfo> AudioList();

private:
    std::unique_ptr<DeviceConnectionsController> m_controller;
    std::vector<DeviceNameInfo> m_videoList;      // guarded by m_lock
    std::vector<DeviceNameInfo> m_audioList;      // guarded by m_lock
    std::mutex m_lock;                            // inner to the controller's lock
    DeviceListChangeFn m_onConnected = nullptr;   // guarded by m_lock
    DeviceListChangeFn m_onDisconnected = nullptr; // guarded by m_lock
    int m_standardOutputAudioDeviceID = -1;       // guarded by m_lock
};

// Main thread only; null before InitMacDevices and after CleanupMacDevices.
extern GlobalDeviceControllerContainer *g_pMacDevGlobal;

void InitMacDevices();
void CleanupMacDevices();
void StartDeviceConnectionsControllingQTKit(DeviceListChangeFn connected, DeviceListChangeFn disconnected);
void StopDeviceConnectionsControllingQTKit();
// -1: the system output is never switched here, so it has no saved id.
int GetStandardOutputAudioDeviceID();
// The position of the last sound input with exactly that name (input side),
// -1 when none; outputs are not listed, so the output side answers -1.
int GetAudioDeviceId(const std::string &name, bool input);
// Logs and changes nothing; false (no switch made).
bool InstallAudioOutputFilterQTKit();
// Logs and changes nothing; 0 (no fallback change).
unsigned char UninstallAudioOutputFilterQTKit();
void DeviceConnectedCallback(void *container);
void DeviceDisconnectedCallback(void *container);
