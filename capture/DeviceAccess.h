#pragma once
// The device access functions: how the rest of the program reaches the
// system capture back-end. They hide the back-end behind an untyped handle
// and a DeviceInterface, forward to the device lists and registry
// (capture/QTKitDevices.h) and the connection watcher (capture/MacDevices.h),
// and hold three pieces of their own: the sample format of a stream
// description, the list of system sound inputs, and the system output switch
// (which Linux never needs: desktop audio is read from a monitor source).
// No state, no lock; callable on any thread.

#include "capture/QTKitDevices.h"

#include "Control/AudioFrame.h"
#include "Control/commands/AudioCommands.h"

#include <string>
#include <vector>

// The capture interface serving a device; 2 is the only one served.
enum DeviceInterface : int32_t { DEVICE_INTERFACE_QTKIT = 2 };

// What an open function's untyped pointer points to.
struct DeviceHandle
{
    void *m_device = nullptr; // the device object, null when none opened
    DeviceType m_type = DEVICE_VIDEO;
    DeviceInterface m_interface = DEVICE_INTERFACE_QTKIT;
};

// A device-change callback: the video and the sound devices that came or went.
using DeviceChangeCallback = void (*)(const std::vector<DeviceNameInfo> &video,
                                      const std::vector<DeviceNameInfo> &audio);

std::vector<DeviceNameInfo> GetMediaDeviceList(DeviceType type, DeviceInterface iface);
// Always a new handle, to be given back to CloseDevice.
void *OpenVideoDevice(DeviceNameInfo device, void *userData, DeviceVideoCallback video, DeviceClockCallback clock,
                      DeviceErrorCallback error, DeviceInterface iface);
void *OpenAudioDevice(DeviceNameInfo device, void *userData, DeviceAudioCallback audio, DeviceClockCallback clock,
                      DeviceErrorCallback error, DeviceInterface iface);
void CloseDevice(void *handle);
void StartDeviceGrabbing(void *handle);
void StopDeviceGrabbing(void *handle);
bool IsDeviceValid(void *handle);
void GetDeviceError(void *handle, int &code, std::string &message);
// Handles the caller opened only (no null).
int GetSessionIDForDevice(void *handle);
bool IsMatroxDevice(void *handle);
bool IsMuxedDevice(void *handle);
DeviceInterface GetDeviceInterface(void *handle);
DeviceType GetDeviceType(void *handle);
// True when the device took a new setting in its settings dialog.
bool ShowConfigurationPanel(DeviceNameInfo device, DeviceType type);
void GetVideoChannelResolution(DeviceNameInfo device, long &width, long &height);
void GetAudioDeviceParams(DeviceNameInfo device, int &a, int &b, int &c);
void StartDeviceConnectionsControlling(DeviceChangeCallback connected, DeviceChangeCallback disconnected);
void StopDeviceConnectionsControlling();
bool InstallAudioOutputFilter();
bool UninstallAudioOutputFilter();

// The sample format of a stream description (format id, flags, bits).
SampleFormat GetAudioSampleFormat(unsigned long formatId, unsigned long formatFlags, int bitsPerChannel);
// Appends the system's sound inputs; desktop audio as "Speaker's audio".
void AppendSystemAudioDevices(std::vector<AudioDevice> &list);
