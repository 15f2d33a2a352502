// The processing root on its real nodes and threads with the real preview
// node, in each mode: pictures and sound go in, evenly stamped pictures and
// the mixed sound come out of the processor, and the preview window is sent
// paced pictures. First with a tone and a player installed by the test
// (recording what it is given); then with the real audio grabber capturing
// the sine source of a private PulseAudio server, and the system's player,
// whose sound is heard back on the null sink's monitor.
#include "Commanders/audio/AudioGrabberCommander.h"
#include "Control/AppEvents.h"
#include "Control/AudioFrame.h"
#include "Control/CommandIds.h"
#include "Control/MsgHandler.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/SystemTime.h"
#include "Control/VideoFrame.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/PreviewCommands.h"
#include "Control/commands/VideoCommands.h"
#include "Commanders/video/ProcessorCommander.h"
#include "capture/AudioPlayBase.h"
#include "capture/AudioRecorderQuickTime.h"
#include "capture/QTKitDevices.h"
#include "platform/CaptureDeviceSource.h"
#include "platform/SoundInputDevice.h"
#include "settings/GlobalSettings.h"
#include "settings/LevelSettings.h"

#include "support/Ears.h"
#include "support/NodeTestSupport.h"
#include "support/PrivateSettings.h"
#include "support/PrivatePulseAudio.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using settings::SettingsLevelType;

constexpr double kPeriod = 1000.0 / 30.0;
constexpr int kRate = 44100;
constexpr int kChunk = 1470; // sample frames per period

// The preview window's side of the root: the pictures it is sent. With a
// grabber, synchronous commands also reach it (its inputs are made by
// commands through the root) and posted ones run on the main thread's event
// loop, as the program's root does.
class WindowRoot : public CommandTarget
{
public:
    explicit WindowRoot(CommandTarget *grabber = nullptr) : CommandTarget(nullptr, "Root", false), m_grabber(grabber)
    {
        SetRootCommandTarget(this);
        SetPostCommandFunction([this](Command *cmd) {
            if (!m_grabber) {
                delete cmd;
                return;
            }
            RunInMainLoop(nullptr, [this, cmd, alive = m_alive] {
                if (*alive) {
                    cmd->setPosted(1);
                    execCommand(cmd);
                }
                delete cmd;
            });
        });
    }
    ~WindowRoot() override
    {
        *m_alive = false;
        SetPostCommandFunction(nullptr);
        SetRootCommandTarget(nullptr);
        QCoreApplication::processEvents(); // what is still queued finds no root
    }
    void execCommand(Command *cmd) override
    {
        if (auto *p = dynamic_cast<PreviewCmd *>(cmd)) {
            std::lock_guard<std::mutex> g(lock);
            sizes.push_back({p->m_width, p->m_height, p->m_bits_per_pixel});
            return;
        }
        if (m_grabber)
            m_grabber->execCommand(cmd);
    }
    std::vector<std::vector<int>> Sizes()
    {
        std::lock_guard<std::mutex> g(lock);
        return sizes;
    }
    std::mutex lock;
    std::vector<std::vector<int>> sizes;

private:
    CommandTarget *m_grabber;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The processor's outputs: pictures (out 1) and the mix (out 4).
class OutputSink : public CommandTarget
{
public:
    struct Mix
    {
        double time;
        int sourceId;
        int64_t frames;
        int peak; // of the 16-bit samples
    };
    OutputSink() : CommandTarget(nullptr, "Sink", false) {}
    void ReceivePacket(Packet *p, int pin) override
    {
        std::lock_guard<std::mutex> g(lock);
        if (p->GetType() == Packet::PAK_VIDEO && pin == 1)
            pictures.push_back(p->GetCreationTime());
        else if (p->GetType() == Packet::PAK_AUDIO && pin == 4) {
            const auto *a = static_cast<const AudioFrame *>(p);
            int peak = 0;
            if (a->m_format == SF_S16LE)
                for (int64_t i = 0; i < a->m_sample_frames * a->m_channels; ++i)
                    peak = std::max(peak, std::abs(int(reinterpret_cast<const int16_t *>(a->GetData())[i])));
            mixes.push_back({a->GetCreationTime(), a->m_source_id, a->m_sample_frames, peak});
        }
        delete p;
    }
    std::mutex lock;
    std::vector<double> pictures;
    std::vector<Mix> mixes;
};

class RecordingPlayer : public AudioPlayBase
{
public:
    explicit RecordingPlayer(std::vector<double> &played, std::mutex &lock) : m_played(played), m_lock(lock) {}
    bool Create(int, int, int) override { return true; }
    void PlayAudio(char *, int size, double stamp) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_played.push_back(stamp);
        m_buffered += size / 4 * 1000.0 / kRate;
    }
    // Plays in real time from the first stamp it was given.
    double PlayingTimeStamp() override
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_played.empty() ? 0.0 : m_played.front() + m_clock.elapsed();
    }
    double BufferedDuration() override
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_clock.isValid() && !m_played.empty())
            m_clock.start();
        return std::max(0.0, m_buffered - double(m_clock.isValid() ? m_clock.elapsed() : 0));
    }

private:
    std::vector<double> &m_played;
    std::mutex &m_lock;
    double m_buffered = 0.0;
    QElapsedTimer m_clock;
};

AudioFrame *Tone(double time)
{
    auto *a = new AudioFrame(unsigned(kChunk * 4), 0, true);
    auto *s = reinterpret_cast<int16_t *>(a->GetData());
    for (int i = 0; i < kChunk; ++i)
        s[2 * i] = s[2 * i + 1] = int16_t(8000 * std::sin(2 * M_PI * 440.0 * i / kRate));
    a->m_channels = 2;
    a->m_sample_rate = kRate;
    a->m_sample_frames = kChunk;
    a->m_format = SF_S16LE;
    a->m_encoding = AudioFrame::ENC_PCM;
    a->m_source_id = 0;
    a->SetCreationTime(time);
    return a;
}

VideoFrame *Screen(double time)
{
    auto *f = new VideoFrame(128u * 72u * 4u, 0, true);
    std::memset(f->GetData(), 0x80, f->GetSize());
    f->m_format = VideoFrame::RGB32;
    f->m_source_type = 1;
    f->m_width = 128;
    f->m_height = 72;
    f->m_bytes_per_line = 128 * 4;
    f->SetCreationTime(time);
    return f;
}

Packet *Tick(int n, double time)
{
    auto *tick = new Packet(0u, unsigned(n), Packet::PAK_SYNC_SOURCE, true);
    tick->SetCreationTime(time);
    return tick;
}

struct Mode
{
    const char *name;
    SettingsLevelType level;
    bool parallel;
    size_t picturesPerPeriod;
};

const Mode kModes[] = {
    {"single level", settings::SETTINGS_LEVEL_HIGH, false, 1},
    {"multi-quality, one encoder for all", settings::SETTINGS_LEVEL_MEDIUM_MOBILE, true, 1},
    {"multi-quality, an encoder per profile", settings::SETTINGS_LEVEL_MEDIUM_MOBILE, false, 2},
};

// Small pictures at 30 per second, 44100 Hz stereo, audio preview on.
void Configure(settings::HarvolySettings &s, const Mode &m)
{
    s.GetGlobal()->Set(settings::gkey::device_rate, false);
    s.GetGlobal()->Set(settings::gkey::effect_render_mothod, 2);
    s.GetGlobal()->Set(settings::gkey::parallel_stream, m.parallel);
    s.GetGlobal()->Set(settings::gkey::preview_audio, true);
    for (SettingsLevelType level :
         {settings::SETTINGS_LEVEL_HIGH, settings::SETTINGS_LEVEL_MEDIUM, settings::SETTINGS_LEVEL_MOBILE}) {
        const bool small = level == settings::SETTINGS_LEVEL_MOBILE;
        s.GetGeneralLevel(level)->Widget_width(small ? 64 : 128);
        s.GetGeneralLevel(level)->Widget_height(small ? 36 : 72);
        s.GetGeneralLevel(level)->Frames_per_second(30.0);
        s.GetGeneralLevel(level)->SetItemContent("audio_samples_per_seconds", "44100");
        s.GetGeneralLevel(level)->SetItemContent("audio_num_channels", "2");
    }
    s.LoadMultiQualityLevels();
    s.SetCurrentSettingsLevelForRun(m.level);
}

// The processor started on both inputs, screen only, mixing source 0.
void StartProcessor(ProcessorCommander &processor, OutputSink &sink, bool audioStartToo)
{
    processor.ConnectTo(sink, 1, 1);
    processor.ConnectTo(sink, 4, 4);
    processor.initialize();
    processor.ReceiveCommandPacketTarget(new CommandPacket(CMD_START), 0);
    if (audioStartToo)
        processor.ReceiveCommandPacketTarget(new CommandPacket(CMD_START), 3);
    BroadcastingModeCmd screenOnly(0);
    processor.execCommand(&screenOnly);
    EnableAudioDeviceMixerCmd enable(0);
    processor.execCommand(&enable);
}

void StopProcessor(ProcessorCommander &processor)
{
    EXPECT_TRUE(WaitFor([&] { return !processor.m_preview->isStarted(); }, 5000));
    StopBroadcastFinishedCmd finished;
    processor.execCommand(&finished);
    processor.TerminateThread(true);
}

// Pictures evenly stamped, the period's set each time; the mix one chunk per
// tick, marked as the mix, stamps rising a chunk apart; the preview: the
// blank picture, then programme pictures.
void CheckChain(const Mode &m, OutputSink &sink, WindowRoot &root, size_t periods)
{
    std::lock_guard<std::mutex> g(sink.lock);
    ASSERT_GE(sink.pictures.size(), m.picturesPerPeriod * periods);
    for (size_t i = 0; i < sink.pictures.size(); ++i)
        EXPECT_NEAR(double(i / m.picturesPerPeriod) * kPeriod, sink.pictures[i], 1e-9) << "picture " << i;
    ASSERT_GE(sink.mixes.size(), periods);
    for (size_t i = 1; i < sink.mixes.size(); ++i) {
        EXPECT_EQ(sink.mixes[i].sourceId, AudioFrame::kMixedOutputSourceId);
        EXPECT_NEAR(sink.mixes[i].time - sink.mixes[i - 1].time, sink.mixes[i - 1].frames * 1000.0 / kRate, 1.0)
            << "chunk " << i;
    }
    const auto shown = root.Sizes();
    ASSERT_GE(shown.size(), 10u);
    EXPECT_EQ(shown[0], (std::vector<int>{320, 240, 24}));
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], (std::vector<int>{128, 72, 32})) << "preview " << i;
}

TEST(PreviewChain, EachModeGivesEvenPicturesTheMixAndAPacedPreviewWithSound)
{
    for (const Mode &m : kModes) {
        SCOPED_TRACE(m.name);
        PrivateSettings privateSettings;
        settings::HarvolySettings &s = privateSettings.store();
        Configure(s, m);

        std::mutex playedLock;
        std::vector<double> played;
        AudioPlayBase::SetAudioPlayMaker([&] { return new RecordingPlayer(played, playedLock); });
        WindowRoot root;
        OutputSink sink;
        {
            ProcessorCommander processor(nullptr, "ProcessorCommander");
            StartProcessor(processor, sink, true);
            ASSERT_TRUE(WaitFor([&] { return processor.m_preview->isStarted(); }, 5000));
            ASSERT_TRUE(WaitFor([&] { return processor.m_effects->isStarted(); }, 5000));

            // Real time, so the preview paces against the played sound.
            const int ticks = 45;
            QElapsedTimer clock;
            clock.start();
            for (int n = 0; n < ticks; ++n) {
                const double t = n * kPeriod;
                processor.ReceivePacket(Screen(std::max(0.0, t - 10.0)), 0);
                processor.ReceivePacket(Tone(t), 3);
                processor.ReceivePacket(Tick(n, t), 0);
                processor.ReceivePacket(Tick(n, t), 3);
                while (clock.elapsed() < qint64((n + 1) * kPeriod))
                    QThread::msleep(1);
            }
            EXPECT_TRUE(WaitFor([&] { return root.Sizes().size() >= 10; }, 5000));
            processor.ReceiveCommandPacketTarget(new CommandPacket(CMD_STOP), 0);
            processor.ReceiveCommandPacketTarget(new CommandPacket(CMD_STOP), 3);
            StopProcessor(processor);
        }
        AudioPlayBase::SetAudioPlayMaker(nullptr);
        s.EndRunSettingsLevel();

        CheckChain(m, sink, root, 30);
        // The mix reached the headphones in order.
        std::lock_guard<std::mutex> g(playedLock);
        ASSERT_GE(played.size(), 10u);
        for (size_t i = 1; i < played.size(); ++i)
            EXPECT_GT(played[i], played[i - 1]);
    }
}

// ---- with the real audio grabber and the system's player ------------------

// The grabber's out 1 into the processor's audio input, as the source node
// carries it: stamps rebased onto the start of the test's clock.
class AudioRelay : public CommandTarget
{
public:
    AudioRelay(ProcessorCommander &processor, double zero)
        : CommandTarget(nullptr, "Relay", false), m_processor(processor), m_zero(zero)
    {
    }
    void ReceivePacket(Packet *p, int) override
    {
        p->SetCreationTime(p->GetCreationTime() - m_zero);
        m_processor.ReceivePacket(p, 3);
    }
    void ReceiveCommandPacket(Packet *p, int) override { m_processor.ReceiveCommandPacketTarget(p, 3); }

private:
    ProcessorCommander &m_processor;
    double m_zero;
};

// Runs the main thread's event loop until done() or ms passed.
bool PumpUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

TEST(PreviewChain, TheGrabbedSineIsMixedPacedAndHeardOnTheMonitorInEachMode)
{
    PrivatePulseAudio pulse;
    if (!pulse.ready())
        GTEST_SKIP() << "no private PulseAudio server";
    // The fixture's sine source hands two seconds at a time, too coarse for a
    // live input: the sine is played into a second null sink instead and
    // its monitor remapped into an ordinary input, the only one left.
    const QStringList setup[] = {
        {"load-module", "module-null-sink", "sink_name=quillon_tone"},
        {"load-module", "module-sine", "sink=quillon_tone", "frequency=440"},
        {"load-module", "module-remap-source", "master=quillon_tone.monitor", "source_name=quillon_tone_in"},
        {"unload-module", "module-sine-source"},
        {"set-default-source", "quillon_tone_in"},
        {"set-default-sink", "quillon_sink"},
    };
    for (const QStringList &args : setup)
        ASSERT_EQ(pulse.pactl(args), 0) << args.join(' ').toStdString();
    SetMainThread();
    AudioPlayBase::SetAudioPlayMaker(nullptr); // the system's player
    SetSystemCaptureDevices(nullptr);
    qlobalDeviceController.Clear();
    InstallSystemSoundInputs();
    AudioGrabberRootAccess access;
    access.audioAvailable = [] { return true; };
    AudioGrabberCommander::SetRootAccess(access);
    std::string monitor;
    for (const auto &d : SystemCaptureDevices()->Devices(PlatformMediaType::Sound))
        if (d.uniqueId == "quillon_sink.monitor")
            monitor = d.modelId + "|" + d.displayName;
    ASSERT_FALSE(monitor.empty());

    for (const Mode &m : kModes) {
        SCOPED_TRACE(m.name);
        PrivateSettings privateSettings;
        settings::HarvolySettings &s = privateSettings.store();
        Configure(s, m);
        s.GetGlobal()->Set(settings::gkey::source_time_out, 10000);

        // Listen first: the recorder hands nothing on until its clock model
        // has settled.
        Ears ears;
        AudioRecorderQuickTime recorder;
        recorder.Setparent(&ears);
        recorder.SetDevice(monitor);
        ASSERT_TRUE(recorder.Init());
        ASSERT_TRUE(recorder.Start());
        ASSERT_TRUE(PumpUntil([&] { return ears.HeardAny(); }, 20000));

        AudioGrabberCommander grabber(nullptr, "AudioGrabberCommander");
        WindowRoot root(&grabber);
        grabber.initialize();
        OutputSink sink;
        {
            ProcessorCommander processor(nullptr, "ProcessorCommander");
            StartProcessor(processor, sink, false);
            const double zero = GetSystemTimeMillisec();
            AudioRelay relay(processor, zero);
            grabber.ConnectTo(relay, 1, 0);

            // The clock's thread: the grabber's start and stop wait for the
            // main thread, which runs its event loop meanwhile.
            const int ticks = 150; // 5 s: the sine's own clock model settles first
            std::atomic<bool> done{false};
            std::thread clockThread([&] {
                grabber.ReceivePacket(new CommandPacket(CMD_START), 0);
                const double begin = GetSystemTimeMillisec();
                for (int n = 0; n < ticks; ++n) {
                    const double t = GetSystemTimeMillisec() - zero;
                    processor.ReceivePacket(Screen(std::max(0.0, t - 10.0)), 0);
                    processor.ReceivePacket(Tick(n, n * kPeriod), 0);
                    grabber.ReceivePacket(new CommandPacket(CMD_TICK), 0);
                    processor.ReceivePacket(Tick(n, n * kPeriod), 3);
                    while (GetSystemTimeMillisec() - begin < (n + 1) * kPeriod)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                grabber.ReceivePacket(new CommandPacket(CMD_STOP), 0);
                done = true;
            });
            EXPECT_TRUE(PumpUntil([&] { return done.load(); }, 60000));
            clockThread.join();
            processor.ReceiveCommandPacketTarget(new CommandPacket(CMD_STOP), 0);
            StopProcessor(processor);
            PumpUntil([&] { return grabber.recorderSet() == nullptr; }, 5000);
            grabber.Disconnect(1);
        }
        recorder.Stop();
        s.EndRunSettingsLevel();

        CheckChain(m, sink, root, 100);
        // The sine reached the mix ...
        int loudMixes = 0;
        {
            std::lock_guard<std::mutex> g(sink.lock);
            for (const auto &mix : sink.mixes)
                loudMixes += mix.peak > 1000;
        }
        EXPECT_GE(loudMixes, 10);
        // ... and the preview's player, at the sine's 440 Hz.
        EXPECT_NEAR(ears.LoudFrequency(), 440.0, 40.0);
    }
    AudioGrabberCommander::SetRootAccess({});
    SetSystemCaptureDevices(nullptr);
    qlobalDeviceController.Clear();
}

} // namespace
