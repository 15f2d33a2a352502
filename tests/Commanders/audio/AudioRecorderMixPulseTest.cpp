// The audio side's view of the system's sound on a private PulseAudio
// server: the listed inputs and the default one, the recorder set making
// the system-input recorder for them, and the device notices.
#include "Commanders/audio/AudioRecorderMix.h"

#include "MixerSupport.h"
#include "capture/DeviceAccess.h"
#include "capture/MacCaptureManager.h"
#include "capture/QTKitDevices.h"
#include "platform/CaptureDeviceSource.h"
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
                if (i > 0)
                    EXPECT_EQ(frames[i]->FrameNumber(), frames[i - 1]->FrameNumber() + 1);
            }
        }
    }
    set.Destroy();
}

TEST_F(AudioRecorderMixPulseTest, ALoadedAndUnloadedSinkPostsTheNotice)
{
    auto manager = std::make_unique<MacCaptureManager>();
    const std::pair<bool, int> added{true, 0}, removed{false, 0};
    const auto firstFrom = [&](size_t from, std::pair<bool, int> notice) -> size_t {
        const auto all = root.notices();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i] == notice)
                return i;
        return size_t(-1);
    };
    // The watcher subscribes to the server's events on its own thread a
    // moment after the manager is made; a sink loaded before that is never
    // announced, so the sink is loaded again until the watcher hears it.
    QString index;
    size_t addedAt = size_t(-1);
    for (int attempt = 0; attempt < 10 && addedAt == size_t(-1); ++attempt) {
        if (!index.isEmpty())
            ASSERT_EQ(pulse.pactl({"unload-module", index.trimmed()}), 0);
        index.clear();
        ASSERT_EQ(pulse.pactl({"load-module", "module-null-sink", "sink_name=quillon_extra"}, &index), 0);
        WaitFor([&] { return (addedAt = firstFrom(0, added)) != size_t(-1); }, 2000);
    }
    ASSERT_NE(addedAt, size_t(-1)) << "no notice for the loaded sink";
    ASSERT_EQ(pulse.pactl({"unload-module", index.trimmed()}), 0);
    EXPECT_TRUE(WaitFor([&] { return firstFrom(addedAt + 1, removed) != size_t(-1); }, 10000))
        << "no notice for the unloaded sink";
    manager.reset();
}

} // namespace
