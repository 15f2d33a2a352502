// The audio preview node between a source and a recording sink, with a
// player the test installs, and once with the system's player on a private
// PulseAudio server (the mix heard back on the null sink's monitor).
#include "Commanders/audio/PreviewAudioCommander.h"

#include "MixerSupport.h"
#include "capture/AudioPlayBase.h"
#include "capture/AudioRecorderQuickTime.h"
#include "capture/QTKitDevices.h"
#include "platform/AudioOutputQueue.h"
#include "platform/SoundInputDevice.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"
#include "support/PrivateSettings.h"
#include "support/PrivatePulseAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// What the installed players saw, across players.
struct PlayerLog
{
    // Guards every field below, since each player writes into this log from inside its own
    // methods.
    std::mutex lock;
    // made counts constructions and deleted counts destructor runs, so live is always made minus
    // deleted; created counts only successful Create calls and destroyed counts Destroy calls.
    int made = 0, created = 0, destroyed = 0, deleted = 0, live = 0;
    std::vector<std::vector<int>> createArgs;
    // One entry per PlayAudio call, holding the byte count and the time stamp the node passed on.
    std::vector<std::pair<int, double>> played; // size, stamp
    // When set, Create still records its arguments in createArgs but returns false and leaves
    // created unchanged, so a refused open remains visible.
    bool failCreate = false;
};

// Reports each step of its life to the shared PlayerLog. This lets the tests check when the node
// makes, opens, feeds, closes and deletes a player without any sound device.
class ScriptedPlayer : public AudioPlayBase
{
public:
    explicit ScriptedPlayer(PlayerLog &log) : m_log(log)
    {
        std::lock_guard<std::mutex> g(m_log.lock);
        ++m_log.made;
        ++m_log.live;
    }
    ~ScriptedPlayer() override
    {
        std::lock_guard<std::mutex> g(m_log.lock);
        ++m_log.deleted;
        --m_log.live;
    }
    bool Create(int rate, int channels, int bits) override
    {
        std::lock_guard<std::mutex> g(m_log.lock);
        m_log.createArgs.push_back({rate, channels, bits});
        if (m_log.failCreate)
            return false;
        ++m_log.created;
        return true;
    }
    void Destroy() override
    {
        std::lock_guard<std::mutex> g(m_log.lock);
        ++m_log.destroyed;
    }
    void PlayAudio(char *, int size, double stamp) override
    {
        std::lock_guard<std::mutex> g(m_log.lock);
        m_log.played.emplace_back(size, stamp);
    }

private:
    PlayerLog &m_log;
};

class PreviewAudioTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // From here on, each player the node asks for is a ScriptedPlayer writing into this
        // fixture's log; TearDown puts back the null maker, which selects the system's player.
        AudioPlayBase::SetAudioPlayMaker([this] { return new ScriptedPlayer(players); });
        // Source pin 0 feeds the preview, which feeds the recording sink, so the tests can check
        // both what was played and what was forwarded.
        source.ConnectTo(preview, 0, 0);
        preview.ConnectTo(sink, 0, 0);
    }
    void TearDown() override { AudioPlayBase::SetAudioPlayMaker(nullptr); }

    void Start() { source.SendPacket(new CommandPacket(CMD_START), 0); }
    void Stop() { source.SendPacket(new CommandPacket(CMD_STOP), 0); }
    // 441 stereo 16-bit frames at 44100 Hz from source 0, i.e. 10 ms and 441 × 2 × 2 = 1764 bytes.
    // This is the size the played entries are checked against.
    void Frame(double t) { source.SendPacket(Constant16(0, 44100, 2, 441, t, 100), 0); }
    int AudioArrivals()
    {
        int n = 0;
        for (const auto &i : sink.snapshot())
            n += i.type == int(Packet::PAK_AUDIO);
        return n;
    }
    // Reads the general level; ToInt(0) yields 0 when the key is absent. The tests compare the
    // player's Create arguments with this.
    int Rate() { return int(settings.store().GetGeneralLevel()->GetItemValue("audio_samples_per_seconds").ToInt(0)); }
    int Channels() { return int(settings.store().GetGeneralLevel()->GetItemValue("audio_num_channels").ToInt(0)); }

    // Declared before the node, so the settings exist when the preview is built and outlive it on
    // destruction.
    PrivateSettings settings{{"preview_audio"}};
    PlayerLog players;
    SourceNode source;
    PreviewAudioCommander preview{nullptr, "PreviewCommander"};
    RecordingSink sink;
};

// Covers the default-off key written at start, the lazy opening of a player on the first frame
// after switching on, and its deferred closing after switching off.
TEST_F(PreviewAudioTest, MissingKeyIsWrittenOffAndTheCommandSwitchesThePlayer)
{
    EXPECT_EQ(preview.kind(), node_kind::PreviewAudioCommander);
    ASSERT_FALSE(settings.savedGlobal().contains("preview_audio"));
    Start();
    // (An untyped read would make the key empty, so it comes after.)
    EXPECT_EQ(settings.store().GetGlobal()->GetItemValue("preview_audio").Text(), "false");
    EXPECT_FALSE(preview.Enabled());

    // Preview is off, so this frame goes to the sink without any player being made.
    Frame(10);
    EXPECT_EQ(players.made, 0); // nothing heard

    TestLogCapture log;
    AudioPreviewSetCmd on(true);
    preview.execCommand(&on);
    EXPECT_TRUE(log.contains("execCommand(AudioPreviewSetCmd) to \"PreviewCommander\" enter"));
    EXPECT_TRUE(log.contains("execCommand(AudioPreviewSetCmd) to \"PreviewCommander\" leave"));
    Frame(20);
    Frame(30);
    // Two frames but one player: the first frame after the command opens it and the second reuses
    // it.
    ASSERT_EQ(players.made, 1);
    EXPECT_EQ(players.createArgs[0], (std::vector<int>{Rate(), Channels(), 16}));
    ASSERT_EQ(players.played.size(), 2u);
    // 441 frames × 2 channels × 2 bytes = 1764, stamped with the frame's own time.
    EXPECT_EQ(players.played[0], (std::pair<int, double>{441 * 4, 20.0}));
    EXPECT_EQ(players.played[1].second, 30.0);

    AudioPreviewSetCmd off(false);
    preview.execCommand(&off);
    EXPECT_TRUE(preview.HasPlayer()); // closed at the next audio frame
    Frame(40);
    EXPECT_FALSE(preview.HasPlayer());
    EXPECT_EQ(players.destroyed, 1);
    EXPECT_EQ(players.live, 0);
    // Frame 40 both closes the player and goes unplayed, so the count stays at two.
    EXPECT_EQ(players.played.size(), 2u);

    // Every frame went on, played or not.
    EXPECT_EQ(AudioArrivals(), 4);
    Stop();
}

// Only audio frames reach the player; video and sync ticks pass straight through in order and open
// no player.
TEST_F(PreviewAudioTest, OtherPacketsPassUnplayed)
{
    Start();
    AudioPreviewSetCmd on(true);
    preview.execCommand(&on);
    auto *video = new Packet(16u, 7, Packet::PAK_VIDEO, true);
    source.SendPacket(video, 0);
    source.SendPacket(Tick(5.0), 0);
    EXPECT_EQ(players.made, 0);
    const auto items = sink.snapshot();
    // Item 0 is the start command, so the video is item 1 and the tick item 2.
    ASSERT_GE(items.size(), 3u); // start, video, tick
    EXPECT_EQ(items[1].type, int(Packet::PAK_VIDEO));
    EXPECT_EQ(items[1].frame, 7u);
    EXPECT_EQ(items[2].type, int(Packet::PAK_SYNC_SOURCE));
    Stop();
}

// A refused open deletes the player at once and is tried again on the next frame. The failure is
// logged once for each run of failures, and the success reports how many attempts failed.
TEST_F(PreviewAudioTest, AFailingOpenLeavesNoPlayerAndIsRetriedLoggedOnce)
{
    Start();
    AudioPreviewSetCmd on(true);
    preview.execCommand(&on);
    players.failCreate = true;
    TestLogCapture log;
    for (int i = 0; i < 5; ++i)
        Frame(10.0 * i);
    // Five frames, five players made and deleted (live is 0): each frame makes a fresh attempt
    // rather than reusing a failed player.
    EXPECT_EQ(players.made, 5); // one attempt per frame
    EXPECT_EQ(players.live, 0);
    EXPECT_FALSE(preview.HasPlayer());
    EXPECT_EQ(log.count("PreviewAudioCommander: the audio player did not open"), 1);
    EXPECT_EQ(AudioArrivals(), 5);

    players.failCreate = false;
    Frame(60);
    EXPECT_TRUE(preview.HasPlayer());
    EXPECT_TRUE(log.contains("PreviewAudioCommander: the audio player opened after 5 failed attempts"));
    // Refusing again before the stop means the run after the restart fails from its first frame.
    players.failCreate = true;
    Stop();
    EXPECT_FALSE(preview.HasPlayer());
    EXPECT_EQ(players.live, 0);

    // A new run of failures is logged again.
    Start();
    preview.execCommand(&on);
    Frame(70);
    Frame(80);
    // The restart begins a new run of failures, so the message appears a second time even though
    // the player opened in between.
    EXPECT_EQ(log.count("PreviewAudioCommander: the audio player did not open"), 2);
    Stop();
}

// Both a stop and the destruction of a node that still holds an open player call Destroy and
// delete the player.
TEST_F(PreviewAudioTest, StopAndDestructionCloseThePlayer)
{
    Start();
    AudioPreviewSetCmd on(true);
    preview.execCommand(&on);
    Frame(1);
    ASSERT_TRUE(preview.HasPlayer());
    TestLogCapture log;
    Stop();
    EXPECT_TRUE(log.contains("PreviewAudioCommander::StopBroadcast"));
    EXPECT_FALSE(preview.HasPlayer());
    EXPECT_EQ(players.destroyed, 1);
    {
        // This node has no sink connected; only its player matters, and leaving the scope must
        // close it.
        PreviewAudioCommander other(nullptr, "Other");
        SourceNode feed;
        feed.ConnectTo(other, 0, 0);
        feed.SendPacket(new CommandPacket(CMD_START), 0);
        other.execCommand(&on);
        feed.SendPacket(Constant16(0, 44100, 2, 441, 1.0, 1), 0);
        ASSERT_TRUE(other.HasPlayer());
    }
    EXPECT_EQ(players.live, 0);
    // One close from the stop above and one from destroying the other node.
    EXPECT_EQ(players.destroyed, 2);
}

// With no sound server the system's player cannot open: every frame still
// goes on and the failure is written once.
TEST_F(PreviewAudioTest, NoServerForwardsEverythingAndLogsOnce)
{
    // Back to the system's player, which NoPulseServer keeps from reaching any server.
    AudioPlayBase::SetAudioPlayMaker(nullptr);
    NoPulseServer noServer;
    Start();
    AudioPreviewSetCmd on(true);
    preview.execCommand(&on);
    TestLogCapture log;
    for (int i = 0; i < 4; ++i)
        Frame(10.0 * i);
    EXPECT_EQ(AudioArrivals(), 4);
    EXPECT_FALSE(preview.HasPlayer());
    EXPECT_EQ(log.count("PreviewAudioCommander: the audio player did not open"), 1);
    // The player's own error may appear once or not at all, but never once per frame.
    EXPECT_LE(log.count("AudioPlayMac: Error AudioQueueNewOutput"), 1);
    Stop();
}

TEST_F(PreviewAudioTest, TheMixIsHeardOnTheNullSinksMonitor)
{
    // Starts a private server with a null sink whose monitor can be recorded; without it the test
    // is skipped.
    PrivatePulseAudio pulse;
    if (!pulse.ready())
        GTEST_SKIP() << "no private PulseAudio server";
    AudioPlayBase::SetAudioPlayMaker(nullptr);
    SetSystemCaptureDevices(nullptr);
    // Clears the global device state and rebuilds the sound inputs so that the private server's
    // monitor appears among the capture devices.
    qlobalDeviceController.Clear();
    InstallSystemSoundInputs();
    std::string monitor;
    for (const auto &d : SystemCaptureDevices()->Devices(PlatformMediaType::Sound))
        if (d.uniqueId == "quillon_sink.monitor")
            monitor = d.modelId + "|" + d.displayName;
    ASSERT_FALSE(monitor.empty());
    FrameKeeper heard;
    {
        AudioRecorderQuickTime recorder;
        recorder.Setparent(&heard);
        recorder.SetDevice(monitor);
        ASSERT_TRUE(recorder.Init());
        ASSERT_TRUE(recorder.Start());
        // The recorder hands nothing on until its clock model has settled,
        // which takes seconds under load: a mix played before then went
        // unheard and the test failed now and then.
        ASSERT_TRUE(WaitFor([&] {
            std::lock_guard<std::mutex> g(heard.lock);
            return !heard.frames.empty();
        }, 20000)) << "the monitor's recorder handed nothing on";

        Start();
        AudioPreviewSetCmd on(true);
        preview.execCommand(&on);
        const int rate = Rate(), channels = Channels();
        ASSERT_GT(rate, 0);
        ASSERT_GT(channels, 0);
        // Two seconds of a 500 Hz mix in 20 ms frames, at the pace of a mixer.
        const int frames = rate / 50;
        for (int b = 0; b < 100; ++b) {
            // Source 65536 is the mix; time and sample position both advance by one packet per
            // step, and 12000 is the tone's amplitude.
            source.SendPacket(Tone16(65536, rate, channels, frames, 20.0 * b, int64_t(b) * frames, 500.0, 12000.0), 0);
            // Sending at real-time pace keeps the player's queue from overflowing or starving.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Lets the last packets play out and reach the monitor before the recorder stops.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        recorder.Stop();
        Stop();
    }
    EXPECT_EQ(AudioArrivals(), 100);
    std::lock_guard<std::mutex> g(heard.lock);
    size_t loud = 0;
    const double frequency = ToneFrequency(heard.frames, 0.2f, loud);
    // At least ten recorded frames must rise above the 0.2 level before the measured frequency
    // means anything.
    ASSERT_GE(loud, 10u);
    EXPECT_EQ(heard.frames.front()->m_source_kind, AudioFrame::SRC_DESKTOP_AUDIO);
    EXPECT_NEAR(frequency, 500.0, 40.0);
    // Resets the global device makers and controller so that later tests do not see this server's
    // devices.
    SetCaptureDeviceObjectMaker(nullptr);
    qlobalDeviceController.Clear();
}

} // namespace
