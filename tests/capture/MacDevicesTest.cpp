/*
 * Tests the device watcher. InitMacDevices snapshots the fake video, muxed and sound lists into
 * g_pMacDevGlobal, and StartDeviceConnectionsControlling registers the connected and disconnected
 * callbacks. Each devices->PostNotice then diffs the new lists against that snapshot and updates
 * it. Calls records callback arguments from any thread under one lock and wakes waiters. The cases
 * cover diff results, log lines, a device lost before a connection notice lists, watchers that
 * were stopped or cleaned up, and a round trip through a private sound server. Each test ends with
 * CleanupMacDevices, which TearDown repeats.
 */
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

    // The callbacks are plain static functions, so they reach the record through this one
    // function-static instance, which outlives every fixture.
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
        // Empties the record under the lock and hands back what it held.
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
        // Drops calls left over from earlier tests, since the record is shared.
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
    // A disconnection notice names only what left and a connection notice only what arrived. A
    // muxed camera is counted among the audio names too. An order change, or a notice that changes
    // nothing, still calls back, but with empty lists. keptVideo is the watcher's video list
    // afterwards, in platform order.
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
        // Each case takes a fresh snapshot of its "before" lists, and the CleanupMacDevices at the
        // end of the loop lets the next case start from scratch.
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
    // The lists are logged before the gone device is named, and again afterwards, when the old
    // list already matches the new one.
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
        if (m.startsWith("--- ") || m.startsWith("GlobalDeviceControllerContainer"))
            watcher << m;
    EXPECT_EQ(watcher, expected);
}

// The sound server may send a change and then the removal of a source: the
// change's listing already misses it, and the removal's own notice would
// find nothing gone. The connection notice reports it instead.
TEST_F(DeviceWatcher, ADeviceGoneBeforeAConnectionNoticeListsIsReportedDisconnected)
{
    const PlatformCaptureDevice webcam{"/dev/video0", "VendorID_1 ProductID_2", "USB Camera"};
    const PlatformCaptureDevice other{"/dev/video1", "VendorID_3 ProductID_4", "Other Camera"};
    const PlatformCaptureDevice mic{"mic", "pulse:mic", "Mic"};
    Set(PlatformMediaType::Video, {webcam, other});
    Set(PlatformMediaType::Sound, {mic});
    InitMacDevices();
    StartDeviceConnectionsControlling(Calls::Connected, Calls::Disconnected);
    Set(PlatformMediaType::Video, {other});
    Set(PlatformMediaType::Sound, {});
    devices->PostNotice(true);

    const auto calls = Calls::Get().Take();
    // The connection notice makes two calls: one with nothing new, then a disconnection naming
    // what vanished from both lists.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].connected);
    EXPECT_TRUE(calls[0].video.empty() && calls[0].audio.empty()) << "nothing new";
    EXPECT_FALSE(calls[1].connected);
    EXPECT_EQ(calls[1].video, Names{"USB Camera"});
    EXPECT_EQ(calls[1].audio, Names{"Mic"});
    devices->PostNotice(false);
    EXPECT_TRUE(Calls::Get().Take().size() == 1u) << "the removal's own notice then finds nothing more";
    CleanupMacDevices();
}

TEST_F(DeviceWatcher, StoppedAndCleanedUpWatcherCallsNothing)
{
    Set(PlatformMediaType::Video, {{"a", "A", "Cam A"}});
    InitMacDevices();
    StartDeviceConnectionsControlling(Calls::Connected, Calls::Disconnected);
    EXPECT_TRUE(devices->Listening());
    // After stopping, notices still update the lists but call back nothing.
    StopDeviceConnectionsControlling();
    Set(PlatformMediaType::Video, {});
    devices->PostNotice(false);
    EXPECT_TRUE(Calls::Get().Take().empty());
    EXPECT_EQ(g_pMacDevGlobal->VideoList().size(), 0u) << "the lists are still kept";

    CleanupMacDevices();
    // Regression: the global pointer outlived its container.
    EXPECT_EQ(g_pMacDevGlobal, nullptr);
    EXPECT_FALSE(devices->Listening());
    // Starting again after cleanup has no container to watch, so the notice reaches no callback.
    StartDeviceConnectionsControlling(Calls::Connected, Calls::Disconnected);
    StopDeviceConnectionsControlling();
    devices->PostNotice(true);
    EXPECT_TRUE(Calls::Get().Take().empty());
    CleanupMacDevices(); // twice is harmless
}

TEST(DeviceWatcherPulse, ModuleLoadReachesTheConnectedCallback)
{
    // A private sound server, so loading and unloading modules touches nothing else.
    PrivatePulseAudio pulse;
    ASSERT_TRUE(pulse.ready()) << pulse.log().toStdString();
    // Video roots that do not exist leave no cameras, so only sound sources can change.
    SetSystemCaptureDevices(std::make_shared<LinuxCaptureDevices>(V4L2DeviceRoots{"/nonexistent", "/nonexistent"}));
    Calls::Get().Take();
    InitMacDevices();
    StartDeviceConnectionsControlling(Calls::Connected, Calls::Disconnected);

    // Wait for a call naming the new monitor: loaded at once, it reaches the
    // callback whether it arrives before the watcher's subscription (the
    // watcher lists again once subscribed) or after it.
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
    // A null sink whose description is "Extra" brings a monitor source named "Monitor of Extra".
    // The module id printed by the command is kept for unloading.
    ASSERT_EQ(pulse.pactl({"load-module", "module-null-sink", "sink_name=extra",
                           "sink_properties=device.description=Extra"},
                          &module),
              0);
    ASSERT_TRUE(waitFor(true, "Monitor of Extra")) << "a loaded sink's monitor reaches the connected callback";
    ASSERT_EQ(pulse.pactl({"unload-module", module.trimmed()}), 0);
    EXPECT_TRUE(waitFor(false, "Monitor of Extra")) << "and its unloading the disconnected one";
    CleanupMacDevices();
    SetSystemCaptureDevices(nullptr);
}

} // namespace
