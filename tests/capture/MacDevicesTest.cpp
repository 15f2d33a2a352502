#include "capture/MacDevices.h"

#include "capture/DeviceAccess.h"

#include "platform/LinuxCaptureDevices.h"

#include "tests/capture/DeviceLayerFixture.h"
#include "support/PrivatePulseAudio.h"
#include "tests/support/LogCapture.h"

#include <condition_variable>

namespace {

// What the device-change callbacks were called with, by any thread.
struct Calls
{
    struct Call
    {
        bool connected;
        std::vector<std::string> video, audio; // display names
    };
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Call> calls;

    static Calls &Get()
    {
        static Calls c;
        return c;
    }
    static std::vector<std::string> Names(const std::vector<DeviceNameInfo> &list)
    {
        std::vector<std::string> out;
        for (const auto &r : list)
            out.push_back(r.DisplayName());
        return out;
    }
    static void Connected(const std::vector<DeviceNameInfo> &v, const std::vector<DeviceNameInfo> &a) { Get().Add(true, v, a); }
    static void Disconnected(const std::vector<DeviceNameInfo> &v, const std::vector<DeviceNameInfo> &a) { Get().Add(false, v, a); }
    void Add(bool connected, const std::vector<DeviceNameInfo> &v, const std::vector<DeviceNameInfo> &a)
    {
        std::lock_guard<std::mutex> g(lock);
        calls.push_back({connected, Names(v), Names(a)});
        changed.notify_all();
    }
    std::vector<Call> Take()
    {
        std::lock_guard<std::mutex> g(lock);
        return std::exchange(calls, {});
    }
};

using Names = std::vector<std::string>;

class DeviceWatcher : public DeviceLayerFixture
{
protected:
    void SetUp() override
    {
        DeviceLayerFixture::SetUp();
        Calls::Get().Take();
    }
    void TearDown() override
    {
        CleanupMacDevices();
        DeviceLayerFixture::TearDown();
    }
};

TEST_F(DeviceWatcher, DiffsFromListSnapshots)
{
    const PlatformCaptureDevice webcam{"/dev/video0", "VendorID_1 ProductID_2", "USB Camera"};
    const PlatformCaptureDevice other{"/dev/video1", "VendorID_3 ProductID_4", "Other Camera"};
    const PlatformCaptureDevice mic{"mic", "pulse:mic", "Mic"};
    const PlatformCaptureDevice dv{"dv", "AVC Camera", "DV-VCR"};
    const PlatformCaptureDevice hdv{"dv", "AVC Camera", "HDV-VCR"};
    using List = std::vector<PlatformCaptureDevice>;
    struct Snapshot { List video, muxed, sound; };
    struct Case
    {
        const char *name;
        Snapshot before, after;
        bool connected;
        Names video, audio, keptVideo;
    };
    const Case cases[] = {
        {"webcam unplugged", {{webcam, other}, {}, {mic}}, {{other}, {}, {mic}}, false, {"USB Camera"}, {}, {"Other Camera"}},
        {"webcam plugged in", {{other}, {}, {mic}}, {{webcam, other}, {}, {mic}}, true, {"USB Camera"}, {}, {"USB Camera", "Other Camera"}},
        {"DV camera unplugged", {{}, {dv}, {mic}}, {{}, {}, {mic}}, false, {"DV-VCR"}, {"DV-VCR"}, {}},
        {"DV camera becomes HDV", {{}, {dv}, {}}, {{}, {hdv}, {}}, false, {}, {"DV-VCR"}, {"HDV-VCR"}},
        {"HDV is new on a connection", {{}, {dv}, {}}, {{}, {hdv}, {}}, true, {"HDV-VCR"}, {"HDV-VCR"}, {"HDV-VCR"}},
        {"order changes only", {{webcam, other}, {}, {mic}}, {{other, webcam}, {}, {mic}}, false, {}, {}, {"Other Camera", "USB Camera"}},
        {"notice changing nothing", {{webcam}, {}, {mic}}, {{webcam}, {}, {mic}}, true, {}, {}, {"USB Camera"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Set(PlatformMediaType::Video, c.before.video);
        Set(PlatformMediaType::Muxed, c.before.muxed);
        Set(PlatformMediaType::Sound, c.before.sound);
        InitMacDevices();
        StartDeviceConnectionsControlling(Calls::Connected, Calls::Disconnected);
        Set(PlatformMediaType::Video, c.after.video);
        Set(PlatformMediaType::Muxed, c.after.muxed);
        Set(PlatformMediaType::Sound, c.after.sound);
        devices->PostNotice(c.connected);

        const auto calls = Calls::Get().Take();
        ASSERT_EQ(calls.size(), 1u) << "every notice calls back, even with nothing changed";
        EXPECT_EQ(calls[0].connected, c.connected);
        EXPECT_EQ(calls[0].video, c.video);
        EXPECT_EQ(calls[0].audio, c.audio);
        EXPECT_EQ(Calls::Names(g_pMacDevGlobal->VideoList()), c.keptVideo);
        CleanupMacDevices();
    }
}

TEST_F(DeviceWatcher, DisconnectionLogLines)
{
    Set(PlatformMediaType::Video, {{"a", "A", "Cam A"}, {"b", "B", "Cam B"}});
    InitMacDevices();
    TestLogCapture log;
    Set(PlatformMediaType::Video, {{"b", "B", "Cam B"}});
    devices->PostNotice(false);
    const QStringList expected = {
        "GlobalDeviceControllerContainer::DeviceDisconnected",
        "--- oldlist video device Cam A",
        "--- newlist video device Cam B",
        "--- disconnect video device Cam A",
        "--- oldlist video device Cam B",
        "--- newlist video device Cam B",
    };
    QStringList watcher;
    for (const QString &m : log.messages())
        if (m.startsWith("---") || m.startsWith("GlobalDeviceControllerContainer"))
            watcher << m;
    EXPECT_EQ(watcher, expected);
}

TEST_F(DeviceWatcher, StoppedAndCleanedUpWatcherCallsNothing)
{
    Set(PlatformMediaType::Video, {{"a", "A", "Cam A"}});
    InitMacDevices();
    StartDeviceConnectionsControlling(Calls::Connected, Calls::Disconnected);
    EXPECT_TRUE(devices->Listening());
    StopDeviceConnectionsControlling();
    Set(PlatformMediaType::Video, {});
    devices->PostNotice(false);
    EXPECT_TRUE(Calls::Get().Take().empty());
    EXPECT_EQ(g_pMacDevGlobal->VideoList().size(), 0u) << "the lists are still kept";

    CleanupMacDevices();
    // Regression: the global pointer outlived its container.
    EXPECT_EQ(g_pMacDevGlobal, nullptr);
    EXPECT_FALSE(devices->Listening());
    StartDeviceConnectionsControlling(Calls::Connected, Calls::Disconnected);
    StopDeviceConnectionsControlling();
    devices->PostNotice(true);
    EXPECT_TRUE(Calls::Get().Take().empty());
    CleanupMacDevices(); // twice is harmless
}

TEST(DeviceWatcherPulse, ModuleLoadReachesTheConnectedCallback)
{
    PrivatePulseAudio pulse;
    ASSERT_TRUE(pulse.ready()) << pulse.log().toStdString();
    SetSystemCaptureDevices(std::make_shared<LinuxCaptureDevices>(V4L2DeviceRoots{"/nonexistent", "/nonexistent"}));
    Calls::Get().Take();
    InitMacDevices();
    StartDeviceConnectionsControlling(Calls::Connected, Calls::Disconnected);

    // Wait for a call naming the new monitor, loading again until the
    // watcher's subscription is in place (it connects on its own thread).
    auto waitFor = [](bool connected, const std::string &name) {
        std::unique_lock<std::mutex> g(Calls::Get().lock);
        return Calls::Get().changed.wait_for(g, std::chrono::seconds(10), [&] {
            for (const auto &c : Calls::Get().calls)
                if (c.connected == connected && std::find(c.audio.begin(), c.audio.end(), name) != c.audio.end())
                    return true;
            return false;
        });
    };
    QString module;
    std::string monitor;
    for (int attempt = 0; attempt < 5 && monitor.empty(); ++attempt) {
        const QString n = QString::number(attempt);
        ASSERT_EQ(pulse.pactl({"load-module", "module-null-sink", "sink_name=extra" + n,
                               "sink_properties=device.description=Extra" + n},
                              &module),
                  0);
        if (waitFor(true, "Monitor of Extra" + n.toStdString()))
            monitor = "Monitor of Extra" + n.toStdString();
        else
            pulse.pactl({"unload-module", module.trimmed()});
    }
    ASSERT_FALSE(monitor.empty()) << "a loaded sink's monitor reaches the connected callback";
    ASSERT_EQ(pulse.pactl({"unload-module", module.trimmed()}), 0);
    EXPECT_TRUE(waitFor(false, monitor)) << "and its unloading the disconnected one";
    CleanupMacDevices();
    SetSystemCaptureDevices(nullptr);
}

} // namespace
