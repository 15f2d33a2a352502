// The processing root on its real nodes and threads with the real preview
// node: pictures and one sound input go in, evenly stamped pictures and the
// mixed sound come out of the processor, the preview window is sent paced
// pictures, and the mix reaches the headphone player (one installed by the
// test, recording what it is given).
#include "Control/AudioFrame.h"
#include "Control/CommandIds.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/VideoFrame.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/PreviewCommands.h"
#include "Control/commands/VideoCommands.h"
#include "app/ProcessorCommander.h"
#include "capture/AudioPlayBase.h"
#include "settings/GlobalSettings.h"
#include "settings/LevelSettings.h"

#include "support/NodeTestSupport.h"
#include "support/PrivateSettings.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

using settings::SettingsLevelType;

// One picture period is 1000 / 30 = 33.33 ms. Tick n carries the stamp n * kPeriod, and the checks
// below expect the output pictures on the same grid.
constexpr double kPeriod = 1000.0 / 30.0;
constexpr int kRate = 44100;
// 44100 / 30 = 1470, so each Tone chunk lasts exactly one period. The mix check therefore expects
// neighbouring stamps 1470 * 1000 / 44100 = 33.33 ms apart.
constexpr int kChunk = 1470; // sample frames per period

// The preview window's side of the root: the pictures it is sent.
class WindowRoot : public CommandTarget
{
public:
    WindowRoot() : CommandTarget(nullptr, "Root", false)
    {
        // Becomes the root command target, and every command posted to the root is deleted by the
        // post function, so nothing posted during the run is leaked.
        SetRootCommandTarget(this);
        SetPostCommandFunction([](Command *cmd) { delete cmd; });
    }
    ~WindowRoot() override
    {
        // Both hooks are cleared on destruction so that nothing reaches this object once it is
        // gone.
        SetPostCommandFunction(nullptr);
        SetRootCommandTarget(nullptr);
    }
    void execCommand(Command *cmd) override
    {
        // Only preview commands are recorded, as {width, height, bits per pixel}. The lock is
        // needed because commands can arrive on other threads while the test reads through Sizes.
        if (auto *p = dynamic_cast<PreviewCmd *>(cmd)) {
            std::lock_guard<std::mutex> g(lock);
            sizes.push_back({p->m_width, p->m_height, p->m_bits_per_pixel});
        }
    }
    std::vector<std::vector<int>> Sizes()
    {
        std::lock_guard<std::mutex> g(lock);
        // Returns a copy taken under the lock, so the caller can inspect it without holding the
        // lock.
        return sizes;
    }
    std::mutex lock;
    std::vector<std::vector<int>> sizes;
};

// The processor's outputs: pictures (out 1) and the mix (out 4).
class OutputSink : public CommandTarget
{
public:
    OutputSink() : CommandTarget(nullptr, "Sink", false) {}
    void ReceivePacket(Packet *p, int pin) override
    {
        std::lock_guard<std::mutex> g(lock);
        // Pictures are kept only from out pin 1, and mixes only from out pin 4. Any other packet
        // is just deleted, because the sink owns everything it is given.
        if (p->GetType() == Packet::PAK_VIDEO && pin == 1)
            pictures.push_back(p->GetCreationTime());
        else if (p->GetType() == Packet::PAK_AUDIO && pin == 4) {
            const auto *a = static_cast<const AudioFrame *>(p);
            // The mix row is {stamp, source id, sample frames}, all stored as doubles so that one
            // vector holds them.
            mixes.push_back({a->GetCreationTime(), double(a->m_source_id), double(a->m_sample_frames)});
        }
        delete p;
    }
    std::mutex lock;
    std::vector<double> pictures;
    std::vector<std::vector<double>> mixes;
};

class RecordingPlayer : public AudioPlayBase
{
public:
    // Both references belong to the test, which reads the played stamps under the same lock after
    // the processor is gone.
    explicit RecordingPlayer(std::vector<double> &played, std::mutex &lock) : m_played(played), m_lock(lock) {}
    bool Create(int, int, int) override { return true; }
    void PlayAudio(char *, int size, double stamp) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_played.push_back(stamp);
        // A frame is taken to be 4 bytes (two 16-bit channels). A 5880-byte chunk is 1470 frames
        // and adds 33.33 ms to the buffered time.
        m_buffered += size / 4 * 1000.0 / kRate;
    }
    // Plays in real time from the first stamp it was given.
    double PlayingTimeStamp() override
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Reports 0 until the first chunk has been played.
        return m_played.empty() ? 0.0 : m_played.front() + m_clock.elapsed();
    }
    double BufferedDuration() override
    {
        std::lock_guard<std::mutex> g(m_lock);
        // The drain clock starts at the first query made after any audio has arrived. Buffered
        // time then falls in real time and is clamped at zero: 33.33 ms buffered with 50 ms
        // elapsed gives 0.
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
    // 1470 stereo 16-bit frames take 5880 bytes. Both channels get the same 440 Hz sample at
    // amplitude 8000, and the wave restarts at i = 0 in every chunk.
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
    // 128 x 72 x 4 = 36864 bytes filled with 0x80. This is the same size as the high and medium
    // levels set up below.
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

struct Mode
{
    const char *name;
    SettingsLevelType level;
    bool parallel;
    // The number of pictures the processor puts out for each tick. The picture check divides the
    // index by it, so two per period share one stamp.
    size_t picturesPerPeriod;
};

TEST(PreviewChain, EachModeGivesEvenPicturesTheMixAndAPacedPreviewWithSound)
{
    const Mode modes[] = {
        {"single level", settings::SETTINGS_LEVEL_HIGH, false, 1},
        {"multi-quality, one encoder for all", settings::SETTINGS_LEVEL_MEDIUM_MOBILE, true, 1},
        {"multi-quality, an encoder per profile", settings::SETTINGS_LEVEL_MEDIUM_MOBILE, false, 2},
    };
    for (const Mode &m : modes) {
        SCOPED_TRACE(m.name);
        PrivateSettings privateSettings;
        settings::HarvolySettings &s = privateSettings.store();
        s.GetGlobal()->Set(settings::gkey::device_rate, false);
        s.GetGlobal()->Set(settings::gkey::effect_render_mothod, 2);
        s.GetGlobal()->Set(settings::gkey::parallel_stream, m.parallel);
        s.GetGlobal()->Set(settings::gkey::preview_audio, true);
        for (SettingsLevelType level :
             {settings::SETTINGS_LEVEL_HIGH, settings::SETTINGS_LEVEL_MEDIUM, settings::SETTINGS_LEVEL_MOBILE}) {
            const bool small = level == settings::SETTINGS_LEVEL_MOBILE;
            // The mobile level is half size, 64 x 36, and the others are 128 x 72. Every level
            // runs at 30 per second with 44100 Hz stereo, matching Tone and Screen.
            s.GetGeneralLevel(level)->Widget_width(small ? 64 : 128);
            s.GetGeneralLevel(level)->Widget_height(small ? 36 : 72);
            s.GetGeneralLevel(level)->Frames_per_second(30.0);
            s.GetGeneralLevel(level)->SetItemContent("audio_samples_per_seconds", "44100");
            s.GetGeneralLevel(level)->SetItemContent("audio_num_channels", "2");
        }
        s.LoadMultiQualityLevels();
        // The multi-quality levels are loaded before the run level is chosen.
        s.SetCurrentSettingsLevelForRun(m.level);

        std::mutex playedLock;
        std::vector<double> played;
        // Every player the processor makes records into played. The maker is reset only after the
        // processor's scope has ended.
        AudioPlayBase::SetAudioPlayMaker([&] { return new RecordingPlayer(played, playedLock); });
        WindowRoot root;
        OutputSink sink;
        {
            // The inner scope ends the processor before the checks, so the sink's vectors are read
            // below without their lock.
            ProcessorCommander processor(nullptr, "ProcessorCommander");
            processor.ConnectTo(sink, 1, 1);
            processor.ConnectTo(sink, 4, 4);
            processor.initialize();
            // Starts on input 0 (pictures) and input 3 (sound). The waits then make sure preview
            // and effects are running before any packet is sent.
            processor.ReceiveCommandPacketTarget(new CommandPacket(CMD_START), 0);
            processor.ReceiveCommandPacketTarget(new CommandPacket(CMD_START), 3);
            ASSERT_TRUE(WaitFor([&] { return processor.m_preview->isStarted(); }, 5000));
            ASSERT_TRUE(WaitFor([&] { return processor.m_effects->isStarted(); }, 5000));
            BroadcastingModeCmd screenOnly(0);
            processor.execCommand(&screenOnly);
            EnableAudioDeviceMixerCmd enable(0);
            processor.execCommand(&enable);

            // Real time, so the preview paces against the played sound.
            const int ticks = 45;
            QElapsedTimer clock;
            clock.start();
            for (int n = 0; n < ticks; ++n) {
                const double t = n * kPeriod;
                // Picture stamps lag the tick by 10 ms, clamped at 0. The output stamps must still
                // land exactly on n * kPeriod.
                processor.ReceivePacket(Screen(std::max(0.0, t - 10.0)), 0);
                processor.ReceivePacket(Tone(t), 3);
                // Each input gets a sync tick with sequence n and stamp t after its data.
                auto *tick = new Packet(0u, unsigned(n), Packet::PAK_SYNC_SOURCE, true);
                tick->SetCreationTime(t);
                processor.ReceivePacket(tick, 0);
                auto *audioTick = new Packet(0u, unsigned(n), Packet::PAK_SYNC_SOURCE, true);
                audioTick->SetCreationTime(t);
                processor.ReceivePacket(audioTick, 3);
                // Sleeps until the wall clock reaches the next period: tick 0 ends at 33 ms, and
                // 45 ticks take about 1.5 s.
                while (clock.elapsed() < qint64((n + 1) * kPeriod))
                    QThread::msleep(1);
            }
            // At least 10 previews must arrive before the stop is sent.
            EXPECT_TRUE(WaitFor([&] { return root.Sizes().size() >= 10; }, 5000));
            processor.ReceiveCommandPacketTarget(new CommandPacket(CMD_STOP), 0);
            processor.ReceiveCommandPacketTarget(new CommandPacket(CMD_STOP), 3);
            EXPECT_TRUE(WaitFor([&] { return !processor.m_preview->isStarted(); }, 5000));
            StopBroadcastFinishedCmd finished;
            processor.execCommand(&finished);
            // TerminateThread(true) runs before the processor is destroyed at the end of the
            // scope.
            processor.TerminateThread(true);
        }
        AudioPlayBase::SetAudioPlayMaker(nullptr);
        s.EndRunSettingsLevel();

        // Pictures: evenly stamped, the period's set each time.
        const std::vector<double> pictures = sink.pictures;
        ASSERT_GE(pictures.size(), m.picturesPerPeriod * 30);
        for (size_t i = 0; i < pictures.size(); ++i)
            EXPECT_NEAR(double(i / m.picturesPerPeriod) * kPeriod, pictures[i], 1e-9) << "picture " << i;
        // The mix: one chunk per tick, marked as the mix, stamps rising a
        // chunk apart.
        const auto mixes = sink.mixes;
        ASSERT_GE(mixes.size(), 30u);
        // The loop starts at 1, so the first chunk's source id is never checked. Gaps may differ
        // from the chunk length by up to 1 ms.
        for (size_t i = 1; i < mixes.size(); ++i) {
            EXPECT_EQ(mixes[i][1], double(AudioFrame::kMixedOutputSourceId));
            EXPECT_NEAR(mixes[i][0] - mixes[i - 1][0], mixes[i - 1][2] * 1000.0 / kRate, 1.0) << "chunk " << i;
        }
        // The preview: the blank picture, then programme pictures.
        const auto shown = root.Sizes();
        ASSERT_GE(shown.size(), 10u);
        // The first preview is 320 x 240 at 24 bits; every later one must match the 128 x 72 RGB32
        // programme.
        EXPECT_EQ(shown[0], (std::vector<int>{320, 240, 24}));
        for (size_t i = 1; i < shown.size(); ++i)
            EXPECT_EQ(shown[i], (std::vector<int>{128, 72, 32})) << "preview " << i;
        // The mix reached the headphones in order.
        std::lock_guard<std::mutex> g(playedLock);
        ASSERT_GE(played.size(), 10u);
        for (size_t i = 1; i < played.size(); ++i)
            EXPECT_GT(played[i], played[i - 1]);
    }
}

} // namespace
