#pragma once
// The system camera side of the capture manager knowing nothing, for tests
// that script only the calls they look at.

#include "capture/MacCaptureManager.h"

// The system camera side knowing nothing: no devices, nothing selected, no
// format (0 x 0 at 30 fps), never monitoring; keeps the few values it is given.
class NullCameraSide : public SystemCameraSide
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
    int m_first = 1;
    int m_second = 2;
    bool m_grabbing = false;
};

// The system camera side listing a table of devices the test sets (and may
// change while a dialog is open); nothing else.
class TableCameraSide : public NullCameraSide
{
public:
    void AppendDeviceList(std::vector<CaptureDeviceInfo> &devices) override
    {
        devices.insert(devices.end(), table.begin(), table.end());
    }
    bool SelectDevice(const std::string &id) override
    {
        for (const CaptureDeviceInfo &d : table)
            if (d.m_id == id)
                return true;
        return false;
    }

    // A web camera record with the given name, id and certified flag.
    static CaptureDeviceInfo Camera(const std::string &name, const std::string &id, bool certified = false,
                                    const char *kind = CaptureDeviceInfo::WEBCAM_TYPE)
    {
        CaptureDeviceInfo info;
        info.m_name = name;
        info.m_id = id;
        info.m_certified = certified;
        info.m_kind = kind;
        return info;
    }

    std::vector<CaptureDeviceInfo> table;
};
