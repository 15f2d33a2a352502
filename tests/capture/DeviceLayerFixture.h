/*
 * Each ScriptedDeviceObject keeps the name and session from either open call and counts as valid
 * only while that name is in the set it was built with; close just clears that flag. Openable
 * installs a maker that builds such objects for later opens, and Set replaces the synthetic device
 * list for one media type. Tests call these before exercising the device layer.
 */
#pragma once
// The device layer over a synthetic device source, with device objects that
// open when their name is on a list and remember the session they were given.
// Installed for one test and taken down after it, registry included.

#include "capture/QTKitDevices.h"

#include "platform/SyntheticCaptureDevices.h"

#include <gtest/gtest.h>
#include <set>

class ScriptedDeviceObject : public CaptureDeviceObject
{
public:
    ScriptedDeviceObject(DeviceType type, std::set<std::string> openable) : m_video(type == DEVICE_VIDEO), m_openable(std::move(openable)) {}

    bool openDeviceOfInfo(const DeviceNameInfo &info, DeviceVideoCallback, DeviceClockCallback, void *,
                          std::shared_ptr<CaptureSession> session) override
    {
        // Video opens are keyed by the active input's device name, so the openable set must list
        // input names for video devices.
        return Open(info.ActiveInput().m_devName, std::move(session));
    }
    bool openDeviceOfName(const std::string &name, const std::string &, DeviceAudioCallback, DeviceClockCallback,
                          void *, std::shared_ptr<CaptureSession> session) override
    {
        return Open(name, std::move(session));
    }
    void close() override { m_open = false; }
    int start() override { return 0; }
    void stop() override {}
    bool isValidDevice() override { return m_open; }
    bool isMatrox() override { return m_name.find("Matrox") != std::string::npos; }
    bool isMuxed() override { return m_name == "DV-VCR"; }
    // A device that has never been opened, or was opened with a null session, reports session 0.
    int getSessionID() override { return m_session ? m_session->id() : 0; }
    bool isVideo() override { return m_video; }
    std::string detDevId() override { return m_name; }

private:
    bool Open(const std::string &name, std::shared_ptr<CaptureSession> session)
    {
        m_name = name;
        m_session = std::move(session);
        // Name and session are stored before the check, so a failed open still reports that name
        // through detDevId, isMatrox and isMuxed.
        m_open = m_openable.count(name) > 0;
        return m_open;
    }

    bool m_video;
    std::set<std::string> m_openable;
    std::string m_name;
    std::shared_ptr<CaptureSession> m_session;
    bool m_open = false;
};

class DeviceLayerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        devices = std::make_shared<SyntheticCaptureDevices>();
        SetSystemCaptureDevices(devices);
        qlobalDeviceController.Clear();
    }
    void TearDown() override
    {
        // Teardown undoes SetUp's steps and also removes the maker, so no test inherits another's
        // openable names.
        SetCaptureDeviceObjectMaker(nullptr);
        qlobalDeviceController.Clear();
        SetSystemCaptureDevices(nullptr);
    }

    // Device objects open for exactly these names.
    void Openable(std::set<std::string> names)
    {
        // The set is captured by value, so each object made later gets its own copy.
        SetCaptureDeviceObjectMaker([names](DeviceType type) {
            return std::make_unique<ScriptedDeviceObject>(type, names);
        });
    }

    void Set(PlatformMediaType type, std::vector<PlatformCaptureDevice> list) { devices->SetDevices(type, std::move(list)); }

    std::shared_ptr<SyntheticCaptureDevices> devices;
};
