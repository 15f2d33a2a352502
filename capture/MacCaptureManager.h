#pragma once
// MacCaptureManager: the system camera side of the capture manager (web and
// DV cameras and the system's capture inputs), which keeps its own
// selection. The capture manager sends it every operation while no capture
// card is selected. An interface, so tests can script it; the system camera
// manager implements it, and until it exists NullMacCaptureManager lists and
// selects nothing. Called on the main thread, under the capture manager's
// lock; an implementation changes its handlers under its own handler locks.

#include "capture/CaptureDevBase.h"
#include "capture/CaptureDeviceInfo.h"

#include <memory>
#include <string>
#include <vector>

class CommandTarget;

class MacCaptureManager
{
public:
    virtual ~MacCaptureManager() = default;

    // Refreshes its list first, then appends its devices.
    virtual void AppendDeviceList(std::vector<CaptureDeviceInfo> &devices) = 0;
    // False when it does not know the id.
    virtual bool SelectDevice(const std::string &id) = 0;
    // False when nothing is selected.
    virtual bool GetSelectedDevice(CaptureDeviceInfo &info) const = 0;
    // Itself when its selected device is configurable, else empty.
    virtual std::shared_ptr<CaptureDevConfiguratorBase> GetDeviceConfigurator() = 0;
    virtual std::string SerializeDeviceConfig() = 0;
    virtual bool UnserializeDeviceConfig(const char *text, unsigned long length) = 0;
    virtual void GetMediaTypes(MediaTypeList &types) = 0;
    virtual MediaTypePtr GetMediaType() = 0;
    virtual bool SetMediaType(MediaTypePtr type) = 0;
    // Chooses its format nearest to the request.
    virtual void PickMediaType(long width, long height, double fps) = 0;
    virtual bool MediaPresent() = 0;
    virtual void GetResolution(long &width, long &height) = 0;
    virtual void GetFrameRate(long &ticksPerFrame, long &ticksPerSec) = 0;
    virtual bool IsMediaInterlaced() = 0;
    virtual bool AudioPresent() = 0;
    virtual void StartMonitoring() = 0;
    virtual void StopMonitoring() = 0;
    virtual bool Monitoring() = 0;
    virtual void ResetDevice() = 0;
    virtual void SetVideoAllocator(CommandTarget *target, int index) = 0;
    virtual void SetAudioAllocator(CommandTarget *target, int index) = 0;
    virtual void SetAudioVolume(int volume, bool mute) = 0;
    virtual void SetAudioMono(bool mono) = 0;
    // Keeps (first, second) as given.
    virtual void SetSDIChannels(int first, int second) = 0;
    virtual void GetSDIChannels(int &first, int &second) = 0;
    virtual void EnableAudioGrabbing() = 0;
    virtual void DisableAudioGrabbing() = 0;
    virtual bool IsAudioGrabbingEnabled() = 0;
};

// Until the system camera manager exists: no devices, nothing selected, no
// format (0 x 0 at 30 fps), never monitoring.
class NullMacCaptureManager : public MacCaptureManager
{
public:
    void AppendDeviceList(std::vector<CaptureDeviceInfo> &) override {}
    bool SelectDevice(const std::string &) override { return false; }
    bool GetSelectedDevice(CaptureDeviceInfo &) const override { return false; }
    std::shared_ptr<CaptureDevConfiguratorBase> GetDeviceConfigurator() override { return {}; }
    std::string SerializeDeviceConfig() override { return {}; }
    bool UnserializeDeviceConfig(const char *, unsigned long) override { return false; }
    void GetMediaTypes(MediaTypeList &types) override { types.clear(); }
    MediaTypePtr GetMediaType() override { return {}; }
    bool SetMediaType(MediaTypePtr) override { return false; }
    void PickMediaType(long, long, double) override {}
    bool MediaPresent() override { return false; }
    void GetResolution(long &width, long &height) override { width = height = 0; }
    void GetFrameRate(long &ticksPerFrame, long &ticksPerSec) override
    {
        ticksPerFrame = 1000;
        ticksPerSec = 30000;
    }
    bool IsMediaInterlaced() override { return false; }
    bool AudioPresent() override { return false; }
    void StartMonitoring() override {}
    void StopMonitoring() override {}
    bool Monitoring() override { return false; }
    void ResetDevice() override {}
    void SetVideoAllocator(CommandTarget *, int) override {}
    void SetAudioAllocator(CommandTarget *, int) override {}
    void SetAudioVolume(int, bool) override {}
    void SetAudioMono(bool) override {}
    void SetSDIChannels(int first, int second) override { m_first = first, m_second = second; }
    void GetSDIChannels(int &first, int &second) override { first = m_first, second = m_second; }
    void EnableAudioGrabbing() override { m_grabbing = true; }
    void DisableAudioGrabbing() override { m_grabbing = false; }
    bool IsAudioGrabbingEnabled() override { return m_grabbing; }

private:
    int m_first = 1;         // main thread only
    int m_second = 2;        // main thread only
    bool m_grabbing = false; // main thread only
};
