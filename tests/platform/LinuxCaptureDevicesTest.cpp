/*
 * Tests LinuxCaptureDevices with FakeV4L2 standing in for the /dev and sysfs trees and a private
 * PulseAudio server providing the sound sources. The source is built from the fake's two roots and
 * then asked for device lists, or started on a watcher thread that reports connections. Notices
 * gathers those reports under a lock and lets a test block until a flag shows up. The tests cover
 * listing devices, load and unload notices, silence after StopNotices, and repeated or unpaired
 * stops.
 */
#include "platform/LinuxCaptureDevices.h"

#include "support/FakeV4L2.h"
#include "support/PrivatePulseAudio.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// Notices as they arrive on the watcher thread.
struct Notices
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<bool> seen;

    // The callback captures this, so a Notices object must stay alive for as long as the source
    // can deliver notices.
    CaptureDeviceSource::NoticeFn fn()
    {
        return [this](bool connected) {
            std::lock_guard<std::mutex> g(lock);
            seen.push_back(connected);
            changed.notify_all();
        };
    }
    // True once a notice with that flag arrived, within 10 s.
    bool waitFor(bool connected)
    {
        std::unique_lock<std::mutex> g(lock);
        // The predicate looks for any notice with that flag ever recorded, not only new ones, and
        // it is rechecked on each notify and on spurious wakeups.
        return changed.wait_for(g, std::chrono::seconds(10), [&] {
            return std::find(seen.begin(), seen.end(), connected) != seen.end();
        });
    }
};

TEST(LinuxCaptureDevices, ListsCamerasAndPulseSources)
{
    PrivatePulseAudio pulse;
    ASSERT_TRUE(pulse.ready()) << pulse.log().toStdString();
    FakeV4L2 fake;
    FakeV4L2Camera cam;
    cam.card = "USB Camera";
    fake.AddNode("video0", cam, "046d", "0825");
    LinuxCaptureDevices source({fake.devRoot(), fake.sysRoot()});

    const auto video = source.Devices(PlatformMediaType::Video);
    ASSERT_EQ(video.size(), 1u);
    // The sysfs ids are hex and the model id shows them in decimal: 0x046d is 1133 and 0x0825 is
    // 2085.
    EXPECT_EQ(video[0].modelId, "VendorID_1133 ProductID_2085");
    EXPECT_EQ(source.VideoNodeOf(video[0]), fake.devRoot() + "/video0");
    EXPECT_TRUE(source.Devices(PlatformMediaType::Muxed).empty());
    EXPECT_EQ(source.Devices(PlatformMediaType::Sound).size(), 2u);
    EXPECT_EQ(source.DefaultSoundInputName(), "Sine source at 440 Hz");
}

TEST(LinuxCaptureDevices, PulseModuleLoadAndUnloadAreNotices)
{
    PrivatePulseAudio pulse;
    ASSERT_TRUE(pulse.ready()) << pulse.log().toStdString();
    FakeV4L2 fake;
    LinuxCaptureDevices source({fake.devRoot(), fake.sysRoot()});
    Notices notices;
    source.StartNotices(notices.fn());

    // The watcher subscribes once connected; keep loading until it hears.
    QString module;
    bool heard = false;
    // Each attempt uses a new sink name; an attempt that is not heard unloads its module, so only
    // one extra sink is loaded when the loop ends, and module holds the index pactl printed for
    // it.
    for (int attempt = 0; attempt < 5 && !heard; ++attempt) {
        ASSERT_EQ(pulse.pactl({"load-module", "module-null-sink", QString("sink_name=extra%1").arg(attempt)}, &module), 0);
        heard = notices.waitFor(true);
        if (!heard)
            pulse.pactl({"unload-module", module.trimmed()});
    }
    ASSERT_TRUE(heard) << "a new sink's monitor source is a connection notice";
    ASSERT_EQ(pulse.pactl({"unload-module", module.trimmed()}), 0);
    EXPECT_TRUE(notices.waitFor(false)) << "its removal is a disconnection notice";

    source.StopNotices();
    // The count is read under the lock, because the watcher thread may still be appending to the
    // list.
    const size_t after = [&] {
        std::lock_guard<std::mutex> g(notices.lock);
        return notices.seen.size();
    }();
    pulse.pactl({"load-module", "module-null-sink", "sink_name=late"});
    // Running a pactl command after the load means the server has handled the load before the
    // count is compared.
    pulse.pactl({"info"}); // a round trip after the load
    std::lock_guard<std::mutex> g(notices.lock);
    EXPECT_EQ(notices.seen.size(), after) << "no notice after StopNotices";
}

TEST(LinuxCaptureDevices, StopWithoutStartAndTwiceIsHarmless)
{
    FakeV4L2 fake;
    LinuxCaptureDevices source({fake.devRoot(), fake.sysRoot()});
    source.StopNotices();
    Notices notices;
    source.StartNotices(notices.fn());
    source.StopNotices();
    source.StopNotices();
}

} // namespace
