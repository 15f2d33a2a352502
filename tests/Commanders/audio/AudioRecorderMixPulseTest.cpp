// The audio side's view of the system's sound on a private PulseAudio
// server: the listed inputs and the default one, the recorder set making
// the system-input recorder for them, and the device notices.
#include "Commanders/audio/AudioRecorderMix.h"

#include "MixerSupport.h"
#include "Control/SystemTime.h"
#include "capture/DeviceAccess.h"
#include "capture/MacCaptureManager.h"
#include "capture/MacDevices.h"
#include "capture/QTKitDevices.h"
#include "platform/CaptureDeviceSource.h"
#include "platform/PulseLoop.h"
#include "platform/SoundInputDevice.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"
#include "support/PrivatePulseAudio.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Keeps the posted device notices; answers the set's commands with nothing.
class NoticeRoot : public StandInRoot
{
public:
    std::vector<std::pair<bool, int>> notices()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_notices;
    }

protected:
    void Posted(Command *cmd) override
    {
        if (auto *c = dynamic_cast<AudioDevicesChangedCmd *>(cmd)) {
            std::lock_guard<std::mutex> g(m_lock);
            m_notices.emplace_back(c->m_connected, c->m_attempt);
        }
    }

private:
    std::mutex m_lock;
    std::vector<std::pair<bool, int>> m_notices;
};

// The recorders' parent: keeps every frame by source id.
class Keeper : public CommandTarget
{
public:
    Keeper() : CommandTarget(nullptr, "AudioGrabberCommander", false) {}
    void AddPacket(Packet *p) override
    {
        std::lock_guard<std::mutex> g(lock);
        frames[static_cast<AudioFrame *>(p)->m_source_id].emplace_back(static_cast<AudioFrame *>(p));
    }
    size_t count(int source)
    {
        std::lock_guard<std::mutex> g(lock);
        return frames[source].size();
    }
    std::mutex lock;
    std::map<int, std::vector<std::unique_ptr<AudioFrame>>> frames;
};

class AudioRecorderMixPulseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!pulse.ready())
            GTEST_SKIP() << "no private PulseAudio server";
        SetSystemCaptureDevices(nullptr); // the Linux source, over the private server
        qlobalDeviceController.Clear();
        InstallSystemSoundInputs();
    }
    void TearDown() override
    {
        SetCaptureDeviceObjectMaker(nullptr);
        qlobalDeviceController.Clear();
        SetSystemCaptureDevices(nullptr);
    }
    std::vector<AudioDevice> Listed()
    {
        std::vector<AudioDevice> list;
        AppendSystemAudioDevices(list);
        return list;
    }
    const AudioDevice *Find(const std::vector<AudioDevice> &list, const std::string &prefix)
    {
        for (const auto &d : list)
            if (d.id.rfind(prefix, 0) == 0)
                return &d;
        return nullptr;
    }

    PrivatePulseAudio pulse;
    TestSettings settings;
    NoticeRoot root;
};

TEST_F(AudioRecorderMixPulseTest, SineIsAnInputAndTheMonitorIsDesktopAudio)
{
    const auto list = Listed();
    const AudioDevice *sine = Find(list, "pulse:quillon_sine|");
    const AudioDevice *monitor = Find(list, "pulse:quillon_sink.monitor|");
    ASSERT_NE(sine, nullptr);
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(sine->type, 101);
    EXPECT_EQ(sine->id, "pulse:quillon_sine|" + sine->deviceName);
    EXPECT_EQ(sine->name, sine->deviceName);
    EXPECT_EQ(monitor->type, 103);
    EXPECT_EQ(monitor->name, "Speaker's audio");
    EXPECT_EQ(monitor->id, "pulse:quillon_sink.monitor|" + monitor->deviceName);
    for (const auto &d : list)
        EXPECT_EQ(d.id.find('|'), d.id.rfind('|')) << d.id; // one bar: the first part holds none
    EXPECT_EQ(GetDefaultAudioDevice(), sine->deviceName);
}

TEST_F(AudioRecorderMixPulseTest, ASetOfBothRecordsStopsAndRestarts)
{
    const auto list = Listed();
    const AudioDevice *sine = Find(list, "pulse:quillon_sine|");
    const AudioDevice *monitor = Find(list, "pulse:quillon_sink.monitor|");
    ASSERT_TRUE(sine && monitor);
    Keeper grabber;
    AudioRecorderMix set;
    set.Setparent(&grabber);
    ASSERT_NE(set.CreateAudioDevice(sine, 1, 1.0, false, false), nullptr);
    ASSERT_NE(set.CreateAudioDevice(monitor, 2, 1.0, false, false), nullptr);
    ASSERT_TRUE(set.Init());
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        {
            std::lock_guard<std::mutex> g(grabber.lock);
            grabber.frames.clear();
        }
        ASSERT_TRUE(set.Start());
        // The sine source hands two seconds at a time; the monitor of a
        // silent sink flows steadily.
        ASSERT_TRUE(WaitFor([&] { return grabber.count(1) >= 20 && grabber.count(2) >= 20; }, 15000));
        set.Stop();
        std::lock_guard<std::mutex> g(grabber.lock);
        for (const auto &[source, frames] : grabber.frames) {
            SCOPED_TRACE(source);
            const auto kind = source == 1 ? AudioFrame::SRC_OTHER_INPUT : AudioFrame::SRC_DESKTOP_AUDIO;
            for (size_t i = 0; i < frames.size(); ++i) {
                EXPECT_EQ(frames[i]->m_source_kind, kind);
                EXPECT_EQ(frames[i]->m_source_id, source);
                EXPECT_GT(frames[i]->m_sample_rate, 0);
                EXPECT_EQ(frames[i]->GetSize(), unsigned(frames[i]->m_sample_frames * frames[i]->m_channels
                                                        * AudioFormatBits(frames[i]->m_format) / 8));
                // Order by number: a stamp follows the device's time model,
                // which starts again (logged) when a loaded machine delays a
                // delivery past 500 ms, and its stamp may then step back.
                if (i > 0) {
                    EXPECT_EQ(frames[i]->FrameNumber(), frames[i - 1]->FrameNumber() + 1);
                }
            }
        }
    }
    set.Destroy();
}

TEST_F(AudioRecorderMixPulseTest, ASinkLoadedRightAfterStartUpIsListedAndItsUnloadPosted)
{
    // A client of the test's own, connected beforehand, loads the sink at
    // once: within the moment in which the watcher is still subscribing on
    // its own thread.
    PulseLoop client;
    ASSERT_TRUE(client.Connect("quillon test", 5000));
    struct Load
    {
        std::mutex lock;
        bool done = false;
        uint32_t index = PA_INVALID_INDEX;
    } load;
    const auto hasMonitor = [] {
        if (!g_pMacDevGlobal)
            return false;
        for (const auto &d : g_pMacDevGlobal->AudioList())
            if (d.DisplayName() == "Monitor of QuillonExtra")
                return true;
        return false;
    };

    auto manager = std::make_unique<MacCaptureManager>();
    const double made = GetSystemTimeMillisec();
    ASSERT_FALSE(hasMonitor());
    client.Lock(); // the loop's lock orders the callback's writes before our reads
    pa_operation *op = pa_context_load_module(
        client.Context(), "module-null-sink",
        "sink_name=quillon_extra sink_properties=device.description=QuillonExtra",
        [](pa_context *, uint32_t index, void *user) {
            auto *l = static_cast<Load *>(user);
            std::lock_guard<std::mutex> g(l->lock);
            l->index = index;
            l->done = true;
        },
        &load);
    client.Unlock();
    ASSERT_NE(op, nullptr);
    ASSERT_TRUE(client.WaitFor([&] { std::lock_guard<std::mutex> g(load.lock); return load.done; },
                               [] { return false; }, 5000));
    client.Lock();
    pa_operation_unref(op);
    client.Unlock();
    ASSERT_NE(load.index, PA_INVALID_INDEX);
    RecordProperty("loaded_after_ms", int(GetSystemTimeMillisec() - made));

    EXPECT_TRUE(WaitFor(hasMonitor, 10000)) << "the monitor of the sink loaded at start-up is not listed";
    const std::pair<bool, int> added{true, 0}, removed{false, 0};
    EXPECT_TRUE(WaitFor([&] { return root.notices() == std::vector<std::pair<bool, int>>{added}; }, 10000));
    ASSERT_EQ(pulse.pactl({"unload-module", QString::number(load.index)}), 0);
    EXPECT_TRUE(WaitFor([&] { return root.notices().size() == 2 && root.notices().back() == removed; }, 10000))
        << "no notice for the unloaded sink";
    EXPECT_FALSE(hasMonitor());
    manager.reset();
}

} // namespace
