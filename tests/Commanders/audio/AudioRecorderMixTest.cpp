// The recorder set over tone recorders installed through its factory, a
// stand-in root that keeps the mixer commands, and the modal answerer.
#include "Commanders/audio/AudioRecorderMix.h"

#include "Control/ModalAnswerer.h"

#include "RecorderSupport.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>

namespace {

// The root as the set sees it: executed 75 and 33, posted 74.
class MixerCommandsRoot : public StandInRoot
{
public:
    // Executed commands arrive here in call order, so a stop or removal that switches several
    // channels off shows up as an ordered list of their source ids. Each settings notice only
    // bumps a counter, and every other command is ignored.
    void execCommand(Command *cmd) override
    {
        if (auto *d = dynamic_cast<DisableAudioDeviceMixerCmd *>(cmd))
            disabled.push_back(d->m_sourceId);
        else if (dynamic_cast<AudioMixerSettingsCmd *>(cmd))
            ++settingsNotices;
    }
    // Called between phases, after Init or Start, so the next assertions count only the commands
    // that follow.
    void clear()
    {
        enabled.clear();
        disabled.clear();
        settingsNotices = 0;
    }
    std::vector<int> enabled, disabled;
    int settingsNotices = 0;

protected:
    // Only the enable command is kept from posted commands. A channel switched on therefore shows
    // in `enabled`, and one switched off shows in `disabled`.
    void Posted(Command *cmd) override
    {
        if (auto *e = dynamic_cast<EnableAudioDeviceMixerCmd *>(cmd))
            enabled.push_back(e->m_sourceId);
    }
};

// What reached the grabber's callback, per source id, from any thread.
struct Received
{
    // Deliver runs on the recorders' threads while the test thread polls count, so both go through
    // this lock.
    std::mutex lock;
    std::map<int, int> frames;
    // `operator[]` inserts a zero entry for a source that has not delivered yet, so an unseen id
    // reads as 0 and is then listed in `frames`.
    int count(int source)
    {
        std::lock_guard<std::mutex> g(lock);
        return frames[source];
    }
};

// The callback owns each frame it is handed: it counts the frame under the lock, deletes it, and
// returns true.
bool Deliver(void *userData, AudioFrame *frame)
{
    auto *r = static_cast<Received *>(userData);
    {
        std::lock_guard<std::mutex> g(r->lock);
        ++r->frames[frame->m_source_id];
    }
    delete frame;
    return true;
}

// Builds a device record for the recorder factory. For example, `Input("mic")` gives id
// "model|mic", deviceName "mic", name "Input mic" and type 101.
AudioDevice Input(const std::string &id, int type = 101)
{
    AudioDevice d;
    d.name = "Input " + id;
    d.type = type;
    d.id = "model|" + id;
    d.deviceName = id;
    return d;
}

class RecorderMixTest : public ::testing::Test
{
protected:
    // Each test's recorders come from this factory, and the modal answerer records every question
    // and answers Ok, so no dialog blocks.
    void SetUp() override
    {
        // Inputs whose id says "init" fail Init, "start" fail Start.
        AudioRecorderMix::SetPlatformRecorderFactory([](const AudioDevice &d) {
            return new ToneRecorder(d.id.find("init") != std::string::npos,
                                    d.id.find("start") != std::string::npos);
        });
        SetModalAnswerer([this](const ModalQuestion &q) {
            questions.push_back(q);
            return int(modal::Ok);
        });
    }
    // Both hooks are global, so they are cleared here; otherwise the next test would still get
    // tone recorders and a recording answerer.
    void TearDown() override
    {
        SetModalAnswerer(nullptr);
        AudioRecorderMix::SetPlatformRecorderFactory(nullptr);
    }
    // Lets posted main-thread work run.
    void Settle() { QCoreApplication::processEvents(); }
    // Adds an input built by Input with the given source id and volume, leaving mute and mono off.
    AudioRecorderBase *Add(AudioRecorderMix &set, const std::string &id, int sourceId, double volume = 1.0)
    {
        const AudioDevice d = Input(id);
        return set.CreateAudioDevice(&d, sourceId, volume, false, false);
    }

    TestSettings m_settings;
    MixerCommandsRoot m_root;
    std::vector<ModalQuestion> questions;
};

} // namespace

TEST_F(RecorderMixTest, CreatingARecorderConfiguresAndRegistersIt)
{
    AudioRecorderMix set;
    SourceNode grabber("AudioGrabberCommander");
    set.Setparent(&grabber);
    set.SetVideoFPS(25.0);
    set.SetNeedLog(true);
    set.SetMasterVolumeFlag(true);
    // A null device returns null before anything is registered, which is why `enabled` later holds
    // only source 3.
    EXPECT_EQ(set.CreateAudioDevice(nullptr, 1, 1.0, false, false), nullptr);
    const AudioDevice d = Input("mic");
    TestLogCapture log;
    auto *r = static_cast<ToneRecorder *>(set.CreateAudioDevice(&d, 3, 0.5, true, true));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(log.count("AudioRecorderMix: Create device AudioRecorderQuickTime (source_id = 3)(id = model|mic)"
                        "(name = Input mic)"),
              1);
    EXPECT_EQ(r->SourceId(), 3);
    EXPECT_EQ(r->Parent(), &grabber);
    EXPECT_EQ(r->VideoFPS(), 25.0);
    EXPECT_EQ(r->DeviceId(), "model|mic");
    EXPECT_EQ(r->GetDeviceType(), 101);
    EXPECT_EQ(r->GetVolume(), 0.5);
    EXPECT_TRUE(r->GetMute() && r->GetMono() && r->NeedLog());
    // 0.25 is `MasterGainOf(0.5)`, that is 256/1024, as the next test's table gives it.
    EXPECT_FLOAT_EQ(float(r->gainGiven), 0.25f);
    EXPECT_EQ(m_root.enabled, std::vector<int>{3});
    const auto current = set.CurrentDevices();
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(current[0].sourceId, 3);
    EXPECT_TRUE(current[0].enabled && current[0].mute && current[0].mono);
    std::vector<AudioDeviceRec *> list;
    set.GetAudioDevicesList(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->deviceName, "mic");
    // isDeviceExists reports whether any recorder is present and writes the first recorder's
    // source id into its argument.
    int first = -1;
    EXPECT_TRUE(set.isDeviceExists(first));
    EXPECT_EQ(first, 3);
}

TEST_F(RecorderMixTest, MasterGainIsTheSliderPositionOverTheWholeScale)
{
    struct Case
    {
        double volume;
        float gain;
    } cases[] = {{1.0, 0.5f}, {0.5, 256.0f / 1024}, {0.0, 0.0f}, {std::pow(10.0, 18.0 / 20.0), 1.0f},
                 {2.0, float(int(1.0 / (std::pow(10.0, 0.9) - 1.0) * 512.0 + 0.5 + 512.0)) / 1024}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.volume);
        EXPECT_FLOAT_EQ(AudioRecorderMix::MasterGainOf(c.volume), c.gain);
    }
}

TEST_F(RecorderMixTest, StartFailuresDisableEachChannelOnceAndTheMessageComesOnce)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> ids;
        bool started;
        std::vector<int> disabled;
    } cases[] = {
        {"one of three fails", {"a", "start-b", "c"}, true, {1}},
        {"all fail", {"start-a", "start-b"}, false, {0, 1}},
        {"an empty set", {}, false, {}},
    };
    // Inputs are given source ids by position, so "start-b" in the first case is source 1. Only
    // the inputs marked "start" fail, and the empty set counts as not started.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        questions.clear();
        auto set = std::make_unique<AudioRecorderMix>();
        for (size_t i = 0; i < c.ids.size(); ++i)
            Add(*set, c.ids[i], int(i));
        set->Init();
        // Cleared after Init, so `enabled` and `disabled` hold only what Start itself sends.
        m_root.clear();
        TestLogCapture log;
        EXPECT_EQ(set->Start(), c.started);
        EXPECT_EQ(set->Started(), c.started);
        // Start sends one settings notice even when the set is empty.
        EXPECT_EQ(m_root.settingsNotices, 1);
        EXPECT_EQ(m_root.disabled, c.disabled);
        EXPECT_EQ(m_root.enabled.size(), c.ids.size()) << "each channel is switched on before its start";
        for (const AudioCurDevice &d : set->CurrentDevices())
            EXPECT_EQ(d.enabled, d.deviceId.find("start") == std::string::npos) << d.deviceId;
        if (c.ids.size() == 3) {
            EXPECT_EQ(log.count("AudioRecorderMix: AUDIO(1) NOT started. (source_id = 1)(dev_type = 101)"
                                "(dev_id = model|start-b)(name = Input start-b)"),
                      1);
        }
        EXPECT_TRUE(questions.empty()) << "not shown inside Start";
        // The no-channels message is posted to the main thread, so it appears only once events
        // run. It comes only when no recorder started.
        Settle();
        ASSERT_EQ(questions.size(), c.started ? 0u : 1u);
        if (!c.started) {
            EXPECT_EQ(questions[0].title, "Tolvane Quillon - Error Audio");
            EXPECT_TRUE(questions[0].text.startsWith("There are currently no audio channels selected"));
        }
        // Quiet keeps this case's Stop and the set's destruction at the end of the loop body from
        // switching channels off.
        set->SetQuiet(true);
        set->Stop();
    }
}

// Four recorders with source ids 0 to 3 are added. Removing 0 by source id and "model|in1" by
// device id must send no disable while the set is quiet.
TEST_F(RecorderMixTest, TheQuietFlagSilencesStopRemovalAndDestruction)
{
    auto set = std::make_unique<AudioRecorderMix>();
    for (int i = 0; i < 4; ++i)
        Add(*set, "in" + std::to_string(i), i);
    set->Init();
    set->Start();
    m_root.clear();
    set->SetQuiet(true);
    set->Stop();
    set->DeleteAudioDeviceBySourceId(0);
    set->DeleteAudioDevice(std::string("model|in1"));
    EXPECT_TRUE(m_root.disabled.empty());
    // Start resets the quiet flag, so it is set again before the set is destroyed.
    set->Start();
    EXPECT_FALSE(set->Quiet()) << "Start clears it";
    set->SetQuiet(true);
    set.reset();
    EXPECT_TRUE(m_root.disabled.empty());

    // Without it every stop and removal switches the channel off.
    auto loud = std::make_unique<AudioRecorderMix>();
    for (int i = 0; i < 3; ++i)
        Add(*loud, "in" + std::to_string(i), 10 + i);
    loud->Init();
    loud->Start();
    m_root.clear();
    loud->Stop();
    EXPECT_EQ(m_root.disabled, (std::vector<int>{10, 11, 12}));
    m_root.clear();
    loud.reset();
    EXPECT_EQ(m_root.disabled, (std::vector<int>{10, 11, 12}));
}

// The records in CurrentDevices keep creation order, so indices 0, 1 and 2 are a, b and c.
TEST_F(RecorderMixTest, LookupsTakeTheFirstMatchOrEveryRecorder)
{
    AudioRecorderMix set;
    AudioRecorderBase *a = Add(set, "a", 5);
    AudioRecorderBase *b = Add(set, "b", 5); // shares the source id
    AudioRecorderBase *c = Add(set, "c", 6);

    set.SetVolumeBySourceId(5, 0.3, true, true);
    EXPECT_EQ(a->GetVolume(), 0.3);
    EXPECT_TRUE(a->GetMute());
    EXPECT_EQ(b->GetVolume(), 1.0) << "first match only";
    set.SetVolumeBySourceId(-1, 0.8, false, true);
    EXPECT_EQ(b->GetVolume(), 0.8);
    EXPECT_EQ(c->GetVolume(), 0.8);
    EXPECT_FALSE(c->GetMute()) << "mute applied only when asked";
    EXPECT_TRUE(set.CurrentDevices()[2].mute) << "the record takes the mute anyway";

    set.SetMonoBySourceId(6, true);
    EXPECT_TRUE(c->GetMono());
    EXPECT_FALSE(a->GetMono());
    set.SetMonoBySourceId(-1, true);
    EXPECT_TRUE(a->GetMono() && b->GetMono());

    set.SetVolumeByDeviceId("model|b", 0.1, true, false);
    EXPECT_EQ(b->GetVolume(), 0.1);
    EXPECT_TRUE(b->GetMute());
    EXPECT_FALSE(b->GetMono());
    EXPECT_EQ(set.CurrentDevices()[1].volume, 0.1);

    // When a source id matches, GetVolumeBySourceId returns that recorder's volume.
    bool mute = false;
    EXPECT_EQ(set.GetVolumeBySourceId(6, mute), 0.8);
    mute = true;
    // With no match it returns 0.0 and leaves its mute argument as it was.
    EXPECT_EQ(set.GetVolumeBySourceId(9, mute), 0.0);
    EXPECT_TRUE(mute) << "untouched when nothing matches";

    m_root.clear();
    // One enable is posted for each recorder in order, so the shared id 5 appears twice.
    set.SetEnableAudio();
    EXPECT_EQ(m_root.enabled, (std::vector<int>{5, 5, 6}));

    AudioRecorderMix empty;
    int id = 77;
    EXPECT_FALSE(empty.isDeviceExists(id));
    EXPECT_EQ(id, 77);
}

// Source ids are 20 to 23. The int overload of DeleteAudioDevice takes a position: 0 removes in0
// (source 20), and -1 later removes every recorder.
TEST_F(RecorderMixTest, RemovalsTakeTheirRecordWithThem)
{
    AudioRecorderMix set;
    for (int i = 0; i < 4; ++i)
        Add(set, "in" + std::to_string(i), 20 + i);
    m_root.clear();
    set.DeleteAudioDeviceBySourceId(21);
    set.DeleteAudioDevice(std::string("model|in3"));
    set.DeleteAudioDevice(0);
    std::vector<AudioDeviceRec *> list;
    set.GetAudioDevicesList(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->deviceId, "model|in2");
    ASSERT_EQ(set.CurrentDevices().size(), 1u);
    // Disables follow removal order: 21 by source id, then 23 by device id, then 20 by position.
    EXPECT_EQ(m_root.disabled, (std::vector<int>{21, 23, 20}));
    Add(set, "in5", 25);
    set.DeleteAudioDevice(-1);
    set.GetAudioDevicesList(list);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(set.CurrentDevices().empty());
}

// Init removes the failing "init-b" and goes on with the recorder that moves into its slot, so "c"
// is still initialised.
TEST_F(RecorderMixTest, InitRemovesAFailingRecorderAndGoesOn)
{
    AudioRecorderMix set;
    AudioRecorderBase *first = Add(set, "a", 0);
    Add(set, "init-b", 1);
    AudioRecorderBase *last = Add(set, "c", 2);
    TestLogCapture log;
    EXPECT_TRUE(set.Init());
    EXPECT_EQ(log.count("AudioRecorderMix: audio_recorder error Init()"), 1);
    EXPECT_EQ(log.count("AudioRecorderMix: Destroy m_audio_recorder"), 1);
    EXPECT_TRUE(first->IsInitialised());
    EXPECT_TRUE(last->IsInitialised()) << "the one that took its place";
    std::vector<AudioDeviceRec *> list;
    set.GetAudioDevicesList(list);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(set.CurrentDevices().size(), 2u);
}

TEST_F(RecorderMixTest, RestartReopensEveryRecorderKeepingTheFailedOnesDisabled)
{
    AudioRecorderMix set;
    Received received;
    AudioRecorderBase *ok = Add(set, "a", 0);
    Add(set, "start-b", 1);
    set.Init();
    set.setCallback(&received, Deliver);
    set.Start();
    m_root.clear();
    TestLogCapture log;
    // The count includes the recorder whose start fails again.
    EXPECT_EQ(set.RestartDevices(), 2);
    EXPECT_EQ(log.count("AudioRecorderMix: --- RESTART AUDIO DEVISE: count(2)"), 1);
    EXPECT_EQ(m_root.disabled, std::vector<int>{1});
    EXPECT_TRUE(ok->IsStarted());
    EXPECT_EQ(ok->Callback(), &Deliver) << "the callback given again after Init cleared it";
    std::vector<AudioDeviceRec *> list;
    set.GetAudioDevicesList(list);
    EXPECT_EQ(list.size(), 2u) << "a failed restart stays in the lists";
    EXPECT_FALSE(set.CurrentDevices()[1].enabled);
    // Frames keep arriving from the restarted recorder through the callback that was given again.
    EXPECT_TRUE(WaitFor([&] { return received.count(0) > 3; }, 5000));
    set.SetQuiet(true);
    set.Stop();
}

// Source ids are 8 to 11. `received` is declared before the set, so it outlives every recorder
// thread.
TEST_F(RecorderMixTest, FramesFromRecorderThreadsReachTheCallbackWhileTheSetStopsRestartsAndGoes)
{
    Received received;
    auto set = std::make_unique<AudioRecorderMix>();
    for (int i = 0; i < 4; ++i)
        Add(*set, "in" + std::to_string(i), 8 + i);
    set->Init();
    set->SetFormat(48000, SF_S16LE, 2);
    set->setCallback(&received, Deliver);
    ASSERT_TRUE(set->Start());
    // True once every source has delivered at least `atLeast` frames. The rising thresholds 3, 10
    // and 16 show frames flowing again after the restart, after the stop and start, and after the
    // volume change.
    auto all = [&](int atLeast) {
        for (int i = 0; i < 4; ++i)
            if (received.count(8 + i) < atLeast)
                return false;
        return true;
    };
    EXPECT_TRUE(WaitFor([&] { return all(3); }, 5000));
    set->RestartDevices();
    EXPECT_TRUE(WaitFor([&] { return all(10); }, 5000));
    set->Stop();
    set->Start();
    set->SetVolumeBySourceId(-1, 0.5, true, true);
    EXPECT_TRUE(WaitFor([&] { return all(16); }, 5000));
    // After the reset no thread can touch `received`, so the lock below only orders the reads.
    // Only ids 8 to 11 can appear, because count adds exactly those keys.
    set.reset(); // stops every recorder thread before the set goes
    std::lock_guard<std::mutex> g(received.lock);
    for (const auto &[source, count] : received.frames)
        EXPECT_TRUE(source >= 8 && source <= 11) << source;
}
