// The audio grabber's audio test end to end: the source node with its camera
// node (over the synthetic camera) and the grabber, whose test chain (a real
// frame clock, mixer, audio preview and sink) runs a tone on a
// private PulseAudio server. Posted commands run on the test's thread
// through the Qt loop, as they do on the program's main thread.
#include "Commanders/audio/AudioGrabberCommander.h"

#include "Commanders/audio/AudioDevicesBlob.h"
#include "Commanders/audio/MixerCommander.h"
#include "Commanders/audio/PreviewAudioCommander.h"
#include "Commanders/encoding/SinkCommander.h"
#include "Commanders/sources/CameraCommander.h"
#include "Commanders/sources/FrameGrabberCommander.h"
#include "Commanders/sources/SourceCommander.h"
#include "Control/CommandIds.h"
#include "Control/RootTarget.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/SourceCommands.h"
#include "capture/AudioPlayBase.h"
#include "capture/AudioRecorderQuickTime.h"
#include "capture/CaptureManager.h"
#include "capture/QTKitDevices.h"
#include "platform/CaptureDeviceObject.h"
#include "platform/SoundInputDevice.h"
#include "platform/SyntheticCaptureDevices.h"
#include "settings/BroadcastFrameRate.h"
#include "settings/HarvolySettings.h"
#include "settings/ScrambledValue.h"

#include "MixerSupport.h"
#include "support/CameraTestSupport.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"
#include "support/PrivateSettings.h"
#include "support/PrivatePulseAudio.h"

#include <QObject>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char *kCameraId = "MacDevice://synthetic:camera:Synthetic Camera";
constexpr int kStoredFrameRate = 30;
constexpr int kStoredFrameLimit = 20; // would end a clock that kept it after 20 ticks
constexpr double kStoredVolume = 0.5;

// What the audio preview was given to play, across players.
struct Playback
{
    std::mutex lock;
    std::vector<int> sizes;
    int rate = 0, channels = 0;
};

class RecordingPlayer : public AudioPlayBase
{
public:
    explicit RecordingPlayer(Playback &out) : m_out(out) {}
    bool Create(int rate, int channels, int) override
    {
        std::lock_guard<std::mutex> g(m_out.lock);
        m_out.rate = rate;
        m_out.channels = channels;
        return true;
    }
    void PlayAudio(char *, int size, double) override
    {
        std::lock_guard<std::mutex> g(m_out.lock);
        m_out.sizes.push_back(size);
    }

private:
    Playback &m_out;
};

// The far end of the source node during a broadcast: audio frames counted.
class AudioCounter : public CommandTarget
{
public:
    AudioCounter() : CommandTarget(nullptr, "Processor", false) {}
    void ReceivePacket(Packet *p, int) override
    {
        if (p->GetType() == Packet::PAK_AUDIO)
            ++audio;
        delete p;
    }
    void ReceiveCommandPacket(Packet *p, int) override { delete p; }
    std::atomic<int> audio{0};
};

class AudioTestChain : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!pulse.ready())
            GTEST_SKIP() << "no private PulseAudio server";
        // The input: a 440 Hz tone played into a sink of its own, taken from
        // that sink's monitor (the sine source hands over its sound in blocks
        // of two seconds). The preview plays to the default sink.
        // (Inputs are opened by their name, so the sink gets one of its own.)
        ASSERT_EQ(pulse.pactl({"load-module", "module-null-sink", "sink_name=quillon_tone",
                               "sink_properties=device.description=Tone"}),
                  0);
        ASSERT_EQ(pulse.pactl({"load-module", "module-sine", "sink=quillon_tone", "frequency=440"}), 0);
        ASSERT_EQ(pulse.pactl({"set-default-sink", "quillon_sink"}), 0);
        // The private server's inputs, listed beside the synthetic camera.
        SetSystemCaptureDevices(nullptr);
        const auto sounds = SystemCaptureDevices()->Devices(PlatformMediaType::Sound);
        for (const auto &d : sounds) {
            if (d.uniqueId == "quillon_tone.monitor")
                tone = d.modelId + "|" + d.displayName;
            if (d.uniqueId == "quillon_sink.monitor")
                monitor = d.modelId + "|" + d.displayName;
        }
        ASSERT_FALSE(tone.empty());
        ASSERT_FALSE(monitor.empty());
        devices = std::make_shared<SyntheticCaptureDevices>();
        devices->SetDevices(PlatformMediaType::Video, {{"synthetic:camera", "synthetic:camera", "Synthetic Camera"}});
        devices->SetDevices(PlatformMediaType::Sound, sounds);
        SetSystemCaptureDevices(devices);
        InstallSystemSoundInputs();
        qlobalDeviceController.Clear();

        auto global = store().GetGlobal();
        global->Set(settings::gkey::capture_device, QString::fromLatin1(kCameraId));
        global->Set(settings::gkey::source_time_out, 10000);
        global->Set(settings::gkey::AudioDeviceIDCam, QString::fromStdString(tone));
        // A monitor counts as desktop audio, which automatic mixing silences
        // while only the camera is shown.
        global->Set(settings::gkey::AudioAutoMix, false);
        StoreToneOnly();
        StoreTestValues();

        InstallRootAccess();
        MakeTree();
    }

    void TearDown() override
    {
        if (root) {
            if (grabber && grabber->audioTest())
                EndTest();
            DestroyTree();
        }
        AudioPlayBase::SetAudioPlayMaker(nullptr);
        AudioGrabberCommander::SetRootAccess({});
        FrameGrabberCommander::SetQueries({});
        CameraCommander::SetRootAccess({});
        SourceCommander::SetRootAccess({});
        manager.reset();
        qlobalDeviceController.Clear();
        SetCaptureDeviceObjectMaker(nullptr);
        SetSystemCaptureDevices(nullptr);
    }

    // Only the tone is stored, at half volume: the default sink's monitor,
    // where the preview plays, would feed the mix back into itself.
    void StoreToneOnly()
    {
        AudioDevicesBlobEntry entry;
        entry.deviceId = tone;
        entry.volume = kStoredVolume;
        std::string scrambled;
        Base64Encrypt(audio_blob::Write({entry}), scrambled);
        store().GetGlobal()->SetItemContent(settings::gkey::audio_devices.name, scrambled);
    }

    // The values the test replaces, as the user keeps them.
    void StoreTestValues()
    {
        auto global = store().GetGlobal();
        global->Set(settings::gkey::source_log, false);
        global->Set(settings::gkey::device_rate, true);
        global->Set(settings::gkey::encode_only_x_frames, kStoredFrameLimit);
        for (int type = 0; type < settings::LEVELS_COUNT; ++type)
            store().GetGeneralLevel(settings::SettingsLevelType(type))->Frames_per_second(double(kStoredFrameRate));
        ASSERT_TRUE(store().Save());
    }

    // What the program's root answers, reduced to what the nodes ask.
    void InstallRootAccess()
    {
        AudioGrabberRootAccess audio;
        audio.audioAvailable = [this] { return audioAvailable.load(); };
        audio.broadcastState = [this] { return state.load(); };
        audio.setBroadcastState = [this](int to) {
            int from = to == 5 ? 0 : 5;
            if (to == 0 || to == 5)
                state.compare_exchange_strong(from, to);
        };
        audio.prepareForStart = [this] { ++prepared; };
        audio.restoreAfterStop = [this] { ++restored; };
        audio.checkAudioRecordEnable = [this] {
            GetAudioDeviceListCmd camera(1), screen(2);
            ExecuteThroughRoot(&camera);
            ExecuteThroughRoot(&screen);
            audioAvailable = !camera.m_devices.empty() || !screen.m_devices.empty();
        };
        audio.checkCameraEnable = [this] { cameraEnabled = true; };
        AudioGrabberCommander::SetRootAccess(audio);

        FrameGrabberQueries clock;
        clock.broadcastFrameRate = GetSettingsBroadcastFrameRate;
        clock.deviceFps = [] { return 30.0; };
        clock.broadcastState = [this] { return state.load(); };
        FrameGrabberCommander::SetQueries(clock);

        manager = std::make_shared<CaptureManager>();
        CameraRootAccess camera;
        camera.captureManager = [this] { return manager; };
        camera.cameraEnabled = [this] { return cameraEnabled.load(); };
        CameraCommander::SetRootAccess(camera);
        SourceRootAccess sources;
        sources.cameraEnabled = [this] { return cameraEnabled.load(); };
        sources.audioEnabled = [this] { return audioAvailable.load(); };
        SourceCommander::SetRootAccess(sources);
    }

    // The root runs synchronous commands at once; posted ones wait for the
    // Qt loop of the test's thread, which plays the main thread.
    void MakeTree()
    {
        root = std::make_unique<CameraTestRoot>();
        SetRootCommandTarget(root.get());
        SetPostCommandFunction([this](Command *cmd) {
            root->Post(cmd);
            QMetaObject::invokeMethod(&m_mainLoop, [this] {
                if (root)
                    root->Pump();
            }, Qt::QueuedConnection);
        });
        root->observe = [this](Command *cmd) {
            std::lock_guard<std::mutex> g(m_seenLock);
            if (auto *r = dynamic_cast<AudioMixerUvMeterValueCmd *>(cmd))
                m_reports.push_back(*r);
            if (auto *e = dynamic_cast<BroadcastErrorNotifyCmd *>(cmd))
                m_errors.push_back(e->m_code);
        };
        source = std::make_shared<SourceCommander>(root.get(), "SourceCommander", [](CommandTarget *parent) {
            return std::make_shared<AudioGrabberCommander>(parent, "AudioGrabberCommander");
        });
        root->addCommandTarget(source);
        source->initialize();
        grabber = static_cast<AudioGrabberCommander *>(source->audioNode());
    }

    // As the program ends: every thread stopped, then the tree goes.
    void DestroyTree()
    {
        WaitFor([&] { return root->idle(); }, 5000);
        root->TerminateThread(true);
        grabber = nullptr;
        source.reset();
        SetPostCommandFunction({});
        SetRootCommandTarget(nullptr);
        root->Discard();
        root.reset();
    }

    size_t ReportCount()
    {
        std::lock_guard<std::mutex> g(m_seenLock);
        return m_reports.size();
    }
    std::vector<AudioMixerUvMeterValueCmd> Reports()
    {
        std::lock_guard<std::mutex> g(m_seenLock);
        return m_reports;
    }
    std::vector<int> Errors()
    {
        std::lock_guard<std::mutex> g(m_seenLock);
        return m_errors;
    }
    void ForgetSeen()
    {
        std::lock_guard<std::mutex> g(m_seenLock);
        m_reports.clear();
        m_errors.clear();
    }

    // The preferences' mixer button: only from idle, it marks the audio test
    // and starts it, then opens the mixer window.
    bool PressMixerButton()
    {
        if (state.load() != 0)
            return false;
        state = 5;
        AudioGrabberStartForSettingCmd start(false, true, true, false);
        root->execCommand(&start);
        ShowAudioMixerCmd show;
        root->execCommand(&show);
        return true;
    }
    // The mixer window closing after an audio test.
    void CloseMixer() { PostCommandToMainThread(new AudioGrabberStopForSettingCmd); }

    bool WaitForReports(size_t n) { return WaitFor([&] { return ReportCount() >= n; }, 20000); }
    void EndTest()
    {
        CloseMixer();
        EXPECT_TRUE(WaitFor([&] { return !grabber->audioTest() && root->idle(); }, 20000)) << "the test never ended";
    }

    settings::HarvolySettings &store() { return m_settings.store(); }
    // The sections as the files hold them now.
    std::unique_ptr<settings::HarvolySettings> OnDisk()
    {
        auto disk = std::make_unique<settings::HarvolySettings>(m_settings.folder() + QLatin1Char('/'));
        disk->Load();
        return disk;
    }

    PrivatePulseAudio pulse;
    PrivateSettings m_settings;
    std::shared_ptr<SyntheticCaptureDevices> devices;
    std::shared_ptr<CaptureManager> manager;
    std::string tone, monitor;
    std::atomic<int> state{0};
    std::atomic<bool> audioAvailable{false};
    std::atomic<bool> cameraEnabled{false};
    std::atomic<int> prepared{0}, restored{0};
    QObject m_mainLoop; // posted commands are pumped through its queued calls
    std::mutex m_seenLock;
    std::vector<AudioMixerUvMeterValueCmd> m_reports; // guarded by m_seenLock
    std::vector<int> m_errors;                        // guarded by m_seenLock
    std::unique_ptr<CameraTestRoot> root;
    std::shared_ptr<SourceCommander> source;
    AudioGrabberCommander *grabber = nullptr;
};

struct Wire
{
    const char *name;
    CommandTarget *from;
    int out;
    CommandTarget *to;
    int in;
};

void ExpectWired(const std::vector<Wire> &wires, bool wired)
{
    for (const Wire &w : wires) {
        SCOPED_TRACE(w.name);
        const PinConnection *c = w.from->outPin(w.out);
        if (!wired) {
            EXPECT_EQ(c, nullptr);
            continue;
        }
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->target, w.to);
        EXPECT_EQ(c->inPin, w.in);
    }
}

} // namespace

// The chain is wired while the test runs and nothing of it is left after:
// a broadcast afterwards wires its own pins and its audio reaches the
// processor's side of the source node.
TEST_F(AudioTestChain, ChainIsWiredForTheTestAndLeavesNothingABroadcastNeeds)
{
    CommandTarget *camera = source->cameraNode();
    const std::vector<Wire> chain = {
        {"grabber out 2 -> test clock in 0", grabber, 2, grabber->testClock(), 0},
        {"test clock out 0 -> camera in 2", grabber->testClock(), 0, camera, 2},
        {"camera out 3 -> grabber in 0", camera, 3, grabber, 0},
        {"camera out 1 -> grabber in 0", camera, 1, grabber, 0},
        {"grabber out 1 -> test mixer in 1", grabber, 1, grabber->testMixer(), 1},
        {"test mixer out 1 -> test preview in 0", grabber->testMixer(), 1, grabber->testPreview(), 0},
        {"test preview out 0 -> sink in 1", grabber->testPreview(), 0, grabber->sink(), 1},
    };
    ASSERT_TRUE(PressMixerButton());
    ExpectWired(chain, true);
    ASSERT_TRUE(WaitForReports(10)) << "no level reports from the test mixer";
    EXPECT_TRUE(grabber->audioTest());
    EXPECT_TRUE(grabber->started());
    EXPECT_EQ(prepared.load(), 1);
    EndTest();
    EXPECT_EQ(restored.load(), 1);
    ExpectWired(chain, false);
    EXPECT_EQ(grabber->recorderSet(), nullptr) << "the test's stop closed its inputs";
    EXPECT_TRUE(Errors().empty());

    // A broadcast: the clock's thread sends start and ticks into the source
    // node while this thread plays the main thread.
    SourceNode clock;
    AudioCounter processor;
    clock.ConnectTo(*source, 0, 9);
    for (int pin : {3, 4, 5})
        source->ConnectTo(processor, pin, pin);
    cameraEnabled = true;
    audioAvailable = true;
    state = 2;
    std::atomic<bool> stop{false}, done{false};
    std::thread clockThread([&] {
        clock.SendPacket(new CommandPacket(CMD_START), 0);
        while (!stop.load()) {
            auto *tick = new CommandPacket(CMD_TICK);
            tick->setTakeNewest(true);
            clock.SendPacket(tick, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        }
        StopBroadcastBreakSourceCmd breakSource;
        ExecuteThroughRoot(&breakSource);
        clock.SendPacket(new CommandPacket(CMD_STOP), 0);
        done = true;
    });
    EXPECT_TRUE(WaitFor([&] { return grabber->started(); }, 20000));
    // The root's start completion: the camera is on and the only awaited source.
    StartSourceCmd cameraOn(SOURCE_CAMERA);
    root->execCommand(&cameraOn);
    BroadcastingModeCmd cameraOnly(1);
    root->execCommand(&cameraOnly);
    EXPECT_TRUE(WaitFor([&] { return processor.audio.load() >= 5; }, 20000)) << "no audio reached the processor";
    const std::vector<Wire> broadcast = {
        {"grabber out 1 -> source in 2", grabber, 1, source.get(), 2},
        {"camera out 1 -> source in 1", camera, 1, source.get(), 1},
    };
    ExpectWired(broadcast, true);
    ExpectWired({{"grabber out 2", grabber, 2, nullptr, 0}, {"camera out 3", camera, 3, nullptr, 0}}, false);
    stop = true;
    EXPECT_TRUE(WaitFor([&] { return done.load() && root->idle(); }, 20000));
    clockThread.join();
    StopBroadcastFinishedCmd finished;
    root->execCommand(&finished);
    state = 0;
    EXPECT_FALSE(grabber->started());
    EXPECT_TRUE(Errors().empty());
}

// The button only acts from idle; the node itself starts no test while a
// broadcast starts, runs, stops or waits to reconnect, and keeps that
// broadcast's inputs and pins.
TEST_F(AudioTestChain, StateFiveDuringTheTestAndNoTestWhileABroadcastRuns)
{
    // Sent without the button: the node marks the test itself.
    AudioGrabberStartForSettingCmd start(false, true, true, false);
    root->execCommand(&start);
    EXPECT_EQ(state.load(), 5);
    ASSERT_TRUE(WaitForReports(5));
    EndTest();
    EXPECT_EQ(state.load(), 0);

    for (int live : {1, 2, 3, 4}) {
        SCOPED_TRACE(live);
        state = live;
        EXPECT_FALSE(PressMixerButton());
        AudioRecorderMix *before = grabber->recorderSet();
        TestLogCapture log;
        root->execCommand(&start);
        EXPECT_TRUE(log.contains("no audio test while a broadcast runs"));
        EXPECT_FALSE(grabber->audioTest());
        EXPECT_EQ(grabber->recorderSet(), before);
        EXPECT_EQ(grabber->outPin(2), nullptr);
        EXPECT_EQ(state.load(), live);
        // A stop without a test does nothing either.
        CloseMixer();
        EXPECT_TRUE(WaitFor([&] { return root->idle(); }, 5000));
        EXPECT_EQ(state.load(), live);
    }
    state = 0;
}

// The start's flags without the chain: which inputs the new recorder set
// gets (stored ones, the camera and the screen audio choices, the stored
// volumes), and that nothing else happens.
TEST_F(AudioTestChain, StartFlagsChooseTheInputs)
{
    // The choices: the first system input (the sine) and the first desktop
    // audio (the default sink's monitor); the tone is a monitor too.
    std::string sine;
    for (const auto &d : grabber->knownDevices())
        if (d.type == 101 && sine.empty())
            sine = d.id;
    ASSERT_FALSE(sine.empty());
    using Inputs = std::vector<std::pair<std::string, double>>; // (device id, volume) by source id
    struct Case {
        const char *name;
        bool volumesOnly, fallbackOnlyWhenEmpty;
        Inputs stored;
        Inputs expected;
    } cases[] = {
        {"the stored inputs; no choice while some are stored", false, true, {{tone, 0.5}}, {{tone, 0.5}}},
        {"the stored inputs and the choices", false, false, {{tone, 0.5}}, {{tone, 0.5}, {sine, 1.0}, {monitor, 1.0}}},
        {"a stored choice is not made twice", false, false, {{sine, 0.5}}, {{sine, 0.5}, {monitor, 1.0}}},
        {"only the choices, then the stored volumes", true, true, {{tone, 0.5}, {sine, 0.25}},
         {{sine, 0.25}, {monitor, 1.0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<AudioDevicesBlobEntry> record;
        for (const auto &[id, volume] : c.stored) {
            AudioDevicesBlobEntry entry;
            entry.deviceId = id;
            entry.volume = volume;
            entry.sourceId = int32_t(record.size());
            record.push_back(entry);
        }
        std::string scrambled;
        Base64Encrypt(audio_blob::Write(record), scrambled);
        store().GetGlobal()->SetItemContent(settings::gkey::audio_devices.name, scrambled);

        AudioGrabberStartForSettingCmd start(c.volumesOnly, c.fallbackOnlyWhenEmpty, false, false);
        root->execCommand(&start);
        ASSERT_NE(grabber->recorderSet(), nullptr);
        Inputs inputs;
        for (const AudioCurDevice &d : grabber->recorderSet()->CurrentDevices()) {
            EXPECT_EQ(d.sourceId, int(inputs.size()));
            inputs.emplace_back(d.deviceId, d.volume);
        }
        EXPECT_EQ(inputs, c.expected);
        EXPECT_FALSE(grabber->audioTest());
        EXPECT_EQ(grabber->outPin(2), nullptr);
        EXPECT_EQ(state.load(), 0);
        EXPECT_EQ(prepared.load(), 0);
    }
}

// The test clock ticks 15 times a second and the mixer makes one chunk per
// tick: every chunk the preview plays is a fifteenth of a second, and the
// level reports show the tone on its channel and in the mix.
TEST_F(AudioTestChain, LevelsAndChunksComeAtTheTestRate)
{
    Playback played;
    AudioPlayBase::SetAudioPlayMaker([&played] { return new RecordingPlayer(played); });
    ASSERT_TRUE(PressMixerButton());
    ASSERT_TRUE(WaitForReports(1));
    // The mixer window's preview switch.
    AudioPreviewSetCmd on(true);
    root->execCommand(&on);
    auto toneInReport = [](const AudioMixerUvMeterValueCmd &r) {
        bool sine = false, mix = false;
        for (const auto &c : r.m_channels) {
            sine = sine || (c.m_sourceId == 0 && c.m_level[0] > -60.0);
            mix = mix || (c.m_sourceId == 65536 && c.m_level[0] > -60.0);
        }
        return sine && mix;
    };
    EXPECT_TRUE(WaitFor([&] {
        for (const auto &r : Reports())
            if (toneInReport(r))
                return true;
        return false;
    }, 20000)) << "no level report showed the tone";
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> g(played.lock);
        return played.sizes.size() >= 10;
    }, 20000)) << "the preview played nothing";
    EXPECT_FLOAT_EQ(grabber->testClock()->fps(), 15.0f);
    {
        std::lock_guard<std::mutex> g(played.lock);
        ASSERT_GT(played.rate, 0);
        const int chunkBytes = played.rate / 15 * played.channels * 2;
        for (size_t i = 0; i < played.sizes.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(played.sizes[i], chunkBytes);
        }
    }
    EndTest();
    EXPECT_TRUE(Errors().empty()) << "no frame limit or time limit hit the test clock";
}

// With the audio preview on, the mix plays on the default sink: the null
// sink's monitor hears the tone.
TEST_F(AudioTestChain, TheMixIsHeardOnTheNullSinksMonitor)
{
    FrameKeeper heard;
    AudioRecorderQuickTime recorder;
    recorder.Setparent(&heard);
    recorder.SetDevice(monitor);
    ASSERT_TRUE(recorder.Init());
    ASSERT_TRUE(recorder.Start());
    ASSERT_TRUE(PressMixerButton());
    ASSERT_TRUE(WaitForReports(1));
    AudioPreviewSetCmd on(true);
    root->execCommand(&on);
    size_t loud = 0;
    double frequency = 0.0;
    WaitFor([&] {
        std::lock_guard<std::mutex> g(heard.lock);
        frequency = ToneFrequency(heard.frames, 0.05f, loud);
        return loud >= 20;
    }, 20000);
    recorder.Stop();
    EndTest();
    ASSERT_GE(loud, 20u) << "the monitor heard nothing";
    EXPECT_NEAR(frequency, 440.0, 40.0);
}

// The four temporary values reach every reader while the test runs, never a
// file; what the user saves meanwhile stays; the end drops them even when
// the current quality level changed meanwhile.
TEST_F(AudioTestChain, TemporaryValuesAroundASave)
{
    const auto multi = settings::SETTINGS_LEVEL_MEDIUM_MOBILE;
    struct Case {
        const char *name;
        settings::SettingsLevelType level;
        bool userSaves;
        bool levelChanges;
    } cases[] = {
        {"nothing saved meanwhile", settings::SETTINGS_LEVEL_NORMAL, false, false},
        {"the user saves a rate and a frame limit meanwhile", settings::SETTINGS_LEVEL_NORMAL, true, false},
        {"a multi-quality level, changed meanwhile", multi, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StoreTestValues();
        store().SetCurrentSettingsLevel(c.level);
        ASSERT_TRUE(store().Save());
        const auto rateLevel = settings::HarvolySettings::IsMultiQualityLevel(c.level)
                                   ? store().GetHighestProfileForMultiQualityLevel(c.level)
                                   : c.level;
        auto global = store().GetGlobal();
        auto rateSection = store().GetGeneralLevel(rateLevel);

        ASSERT_TRUE(PressMixerButton());
        ASSERT_TRUE(WaitForReports(5));
        EXPECT_FLOAT_EQ(grabber->testClock()->fps(), 15.0f);
        EXPECT_FALSE(global->Get(settings::gkey::source_log));
        EXPECT_FALSE(global->Get(settings::gkey::device_rate));
        EXPECT_EQ(global->Get(settings::gkey::encode_only_x_frames), 0);
        EXPECT_DOUBLE_EQ(store().GetGeneralLevel(c.level)->Frames_per_second(), 15.0);
        EXPECT_DOUBLE_EQ(rateSection->Frames_per_second(), 15.0);

        int savedRate = kStoredFrameRate, savedLimit = kStoredFrameLimit;
        if (c.userSaves) {
            savedRate = 25;
            savedLimit = 500;
            rateSection->Frames_per_second(double(savedRate));
            global->Set(settings::gkey::encode_only_x_frames, savedLimit);
        }
        if (c.levelChanges)
            store().SetCurrentSettingsLevel(settings::SETTINGS_LEVEL_NORMAL);
        ASSERT_TRUE(store().Save());
        {
            auto disk = OnDisk();
            EXPECT_TRUE(disk->GetGlobal()->Get(settings::gkey::device_rate));
            EXPECT_FALSE(disk->GetGlobal()->Get(settings::gkey::source_log));
            EXPECT_EQ(disk->GetGlobal()->Get(settings::gkey::encode_only_x_frames), savedLimit);
            EXPECT_DOUBLE_EQ(disk->GetGeneralLevel(rateLevel)->Frames_per_second(), double(savedRate));
        }
        // Readers still see the test's values.
        EXPECT_EQ(global->Get(settings::gkey::encode_only_x_frames), 0);
        EXPECT_DOUBLE_EQ(rateSection->Frames_per_second(), 15.0);

        EndTest();
        EXPECT_TRUE(global->Get(settings::gkey::device_rate));
        EXPECT_FALSE(global->Get(settings::gkey::source_log));
        EXPECT_EQ(global->Get(settings::gkey::encode_only_x_frames), savedLimit);
        EXPECT_DOUBLE_EQ(rateSection->Frames_per_second(), double(savedRate));
        EXPECT_DOUBLE_EQ(store().GetGeneralLevel(c.level)->Frames_per_second(),
                         c.level == rateLevel ? double(savedRate) : double(kStoredFrameRate));
        EXPECT_TRUE(Errors().empty());
        ForgetSeen();
    }
    store().SetCurrentSettingsLevel(settings::SETTINGS_LEVEL_NORMAL);
}

// The program ends while the test runs: threads stop, the tree goes with its
// recorder set capturing, and a save afterwards writes the user's values.
TEST_F(AudioTestChain, ExitMidTest)
{
    ASSERT_TRUE(PressMixerButton());
    ASSERT_TRUE(WaitForReports(5));
    ASSERT_TRUE(grabber->audioTest());
    DestroyTree();
    ASSERT_TRUE(store().Save());
    auto disk = OnDisk();
    EXPECT_TRUE(disk->GetGlobal()->Get(settings::gkey::device_rate));
    EXPECT_EQ(disk->GetGlobal()->Get(settings::gkey::encode_only_x_frames), kStoredFrameLimit);
    EXPECT_DOUBLE_EQ(disk->GetGeneralLevel()->Frames_per_second(), double(kStoredFrameRate));
}
