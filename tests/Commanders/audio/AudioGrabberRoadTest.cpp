// The audio grabber's capture path: frames handed in by recorders, queued,
// drained at the ticks and muted by picture mode; start and stop handed to
// the main thread (a real Qt event loop) and awaited, with the time-out and
// the failed start; the dispatch lines and the commands reaching the
// children; and the teardown with capture threads still running.
#include "Commanders/audio/AudioGrabberCommander.h"

#include "Commanders/audio/MixerCommander.h"
#include "Commanders/sources/CameraCommander.h"
#include "Commanders/sources/FrameGrabberCommander.h"
#include "Control/MsgHandler.h"
#include "Control/SystemTime.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/PreviewCommands.h"
#include "capture/QTKitDevices.h"
#include "platform/CaptureDeviceSource.h"
#include "platform/SoundInputDevice.h"
#include "platform/SyntheticCaptureDevices.h"

#include "MixerSupport.h"
#include "RecorderSupport.h"
#include "support/LogCapture.h"
#include "support/PrivatePulseAudio.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

class TestGrabber : public AudioGrabberCommander
{
public:
    // Constructed with no parent and under the name that the log lines checked below carry.
    TestGrabber() : AudioGrabberCommander(nullptr, "AudioGrabberCommander") {}
    using AudioGrabberCommander::DeleteRecorderSet;
    using AudioGrabberCommander::getFrame;
    using AudioGrabberCommander::m_audioTest;
    using AudioGrabberCommander::m_autoMix;
    using AudioGrabberCommander::m_broadcastingMode;
    using AudioGrabberCommander::m_debugInfo;
    using AudioGrabberCommander::m_mixerShown;
    using AudioGrabberCommander::m_started;
    using AudioGrabberCommander::m_timeBase;
    using AudioGrabberCommander::NewRecorderSet;
};

// Records every command that reaches it as a child of the grabber.
class ProbeChild : public CommandTarget
{
public:
    // Keeps the addresses of the commands it sees; the test only compares them, never reads
    // through them after the command is gone.
    ProbeChild() : CommandTarget(nullptr, "Probe", false) {}
    void execCommand(Command *cmd) override { seen.push_back(cmd); }
    std::vector<const Command *> seen;
};

// The post function below is a lambda without captures, so it reaches the root through this
// global; atomic, since posting happens from the clock's and the capture threads.
class HandOverRoot;
std::atomic<HandOverRoot *> g_liveRoot{nullptr};

// The root: synchronous commands go to the grabber (and so to its
// children); posted ones run later on the main thread through the Qt event
// loop, as the program's root posts them, unless a test holds some back.
class HandOverRoot : public CommandTarget
{
public:
    // Becomes the program's root and installs the post function; a command posted when no root is
    // live is deleted unrun.
    HandOverRoot() : CommandTarget(nullptr, "Root", false)
    {
        g_liveRoot = this;
        SetRootCommandTarget(this);
        SetPostCommandFunction([](Command *cmd) {
            HandOverRoot *root = g_liveRoot.load();
            if (!root) {
                delete cmd;
                return;
            }
            root->Post(cmd);
        });
    }
    // The post function and root are cleared first, so queued work run by processEvents finds
    // g_liveRoot no longer this root and only deletes its command.
    ~HandOverRoot() override
    {
        SetPostCommandFunction(nullptr);
        SetRootCommandTarget(nullptr);
        g_liveRoot = nullptr;
        // Whatever is still queued finds no root and is dropped.
        QCoreApplication::processEvents();
    }

    // Recording is under the mutex, since commands arrive on the clock's thread as well as the
    // main thread; forwarding happens outside it, as the grabber may send commands back through
    // the root.
    void execCommand(Command *cmd) override
    {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            if (auto *t = dynamic_cast<DisplayTextCmd *>(cmd))
                texts.push_back(t->m_text.toStdString());
            if (auto *d = dynamic_cast<DisableAudioDeviceMixerCmd *>(cmd))
                disabled.push_back(d->m_sourceId);
        }
        if (grabber)
            grabber->execCommand(cmd);
    }

    // Each posted command's type is recorded, with error codes and queue sizes; then it is queued
    // onto the main thread's event loop, where it runs marked as posted only while this root is
    // still live, and is deleted either way.
    void Post(Command *cmd)
    {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            posted.push_back(cmd->typeStr());
            if (auto *e = dynamic_cast<BroadcastErrorNotifyCmd *>(cmd))
                errors.push_back(e->m_code);
            if (auto *n = dynamic_cast<NotifyAudioGrabberQueueSizeCmd *>(cmd))
                queueSizes.push_back(n->m_queueSize);
            // Held start and stop commands are deleted unrun, so the grabber's wait for the main
            // thread runs into its time-out.
            if (holdMainThreadWork && (cmd->type() == cmd_id::StartAudioPacketInMainThreadCmd
                                       || cmd->type() == cmd_id::StopAudioPacketInMainThreadCmd)) {
                delete cmd;
                return;
            }
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, cmd] {
                if (g_liveRoot.load() == this) {
                    cmd->setPosted(1);
                    execCommand(cmd);
                }
                delete cmd;
            },
            Qt::QueuedConnection);
    }

    std::vector<int> errorCodes()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return errors;
    }
    int postedCount(const std::string &type)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        int n = 0;
        for (const std::string &p : posted)
            n += p == type;
        return n;
    }

    CommandTarget *grabber = nullptr;
    // Atomic, since it is read on whatever thread posts.
    std::atomic<bool> holdMainThreadWork{false};
    std::vector<std::string> texts;
    std::vector<int> disabled;
    std::vector<int> queueSizes;

private:
    std::mutex m_mutex;
    std::vector<std::string> posted;
    std::vector<int> errors;
};

// Runs the main thread's event loop until done() or ms passed; done().
bool PumpUntil(const std::function<bool()> &done, int ms = 15000)
{
    // done is checked before each round, so it returns true at once when done is already true;
    // otherwise events run up to 20 ms per round with a 1 ms sleep in between.
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs f on a thread of its own (the clock's part) while the main thread
// runs its event loop; false when f did not end within ms.
bool OnClockThread(const std::function<void()> &f, int ms = 15000)
{
    // f runs on a thread of its own while this thread pumps events, so main-thread work f waits
    // for can run; the join waits for f even after the time ran out.
    std::atomic<bool> done{false};
    std::thread clock([&] {
        f();
        done = true;
    });
    const bool ended = PumpUntil([&] { return done.load(); }, ms);
    clock.join();
    return ended;
}

// What the grabber sends while the clock's thread drives it, kept under a
// lock of its own.
class ClockOut : public CommandTarget
{
public:
    ClockOut() : CommandTarget(nullptr, "ClockOut", false) {}
    // Runs on the thread that drives the grabber; a frame counts as sounding when any 16-bit
    // sample is not zero, and every packet is deleted here.
    void ReceivePacket(Packet *p, int) override
    {
        if (p->GetType() == Packet::PAK_AUDIO && p->GetSize() > 0) {
            auto *f = static_cast<AudioFrame *>(p);
            const auto *s = reinterpret_cast<const int16_t *>(p->GetData());
            bool loud = false;
            for (unsigned i = 0; i < p->GetSize() / 2; ++i)
                loud = loud || s[i] != 0;
            std::lock_guard<std::mutex> g(m_lock);
            m_sources.push_back(f->m_source_id);
            if (loud)
                m_sounding.push_back(f->m_source_id);
        }
        delete p;
    }
    void ReceiveCommandPacket(Packet *p, int) override
    {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_codes.push_back(CommandPacket::CodeOf(p));
        }
        delete p;
    }
    std::vector<int> Codes()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_codes;
    }
    bool Sounding(int source)
    {
        std::lock_guard<std::mutex> g(m_lock);
        return std::find(m_sounding.begin(), m_sounding.end(), source) != m_sounding.end();
    }
    // False when no audio frame arrived at all, not only when one came from another source.
    bool OnlyFrom(const std::vector<int> &sources)
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (int s : m_sources)
            if (std::find(sources.begin(), sources.end(), s) == sources.end())
                return false;
        return !m_sources.empty();
    }

private:
    std::mutex m_lock;
    std::vector<int> m_codes, m_sources, m_sounding;
};

// A frame stamped timeMs; the kind decides whether picture mode may mute it.
AudioFrame *Frame(double timeMs, AudioFrame::Source kind = AudioFrame::SRC_OTHER_INPUT)
{
    AudioFrame *f = Constant16(0, 48000, 2, 480, timeMs, 100);
    f->m_source_kind = kind;
    return f;
}

PlatformCaptureDevice Sound(const std::string &source, const std::string &description)
{
    return {source, "pulse:" + source, description};
}

class GrabberRoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test's own thread becomes the main thread, on which posted start and stop run while
        // PumpUntil pumps.
        SetMainThread();
        devices = std::make_shared<SyntheticCaptureDevices>();
        devices->SetDevices(PlatformMediaType::Sound, {Sound("mic", "USB Mic"), Sound("out.monitor", "Monitor of Out")});
        SetSystemCaptureDevices(devices);
        // failStart is read as each recorder is made, so a test can set it any time before the
        // start.
        AudioRecorderMix::SetPlatformRecorderFactory(
            [this](const AudioDevice &) { return new ToneRecorder(false, failStart.load()); });
        qlobalDeviceController.Clear();
        root.grabber = &grabber;
        // The grabber's out 1 feeds the collector's in 0; Codes and out.frames read what arrives
        // there.
        grabber.ConnectTo(out, 1, 0);
        // The grabber waits up to 5000 ms for the main thread's start and stop.
        settings.global()->Set(settings::gkey::source_time_out, 5000);
    }
    void TearDown() override
    {
        grabber.DeleteRecorderSet();
        root.grabber = nullptr;
        // The root access is cleared so the next test starts without an audio-available answer.
        AudioGrabberCommander::SetRootAccess({});
        qlobalDeviceController.Clear();
        SetSystemCaptureDevices(nullptr);
        AudioRecorderMix::SetPlatformRecorderFactory(nullptr);
    }
    // Installs the answer the grabber asks for before opening inputs; false makes a start open
    // nothing.
    void AudioAvailable(bool on)
    {
        AudioGrabberRootAccess access;
        access.audioAvailable = [on] { return on; };
        AudioGrabberCommander::SetRootAccess(std::move(access));
    }
    // A tick on in 0 drains the frame queue; the tick itself is not passed on.
    void Tick() { grabber.ReceivePacket(new CommandPacket(CMD_TICK), 0); }
    // Codes of the command packets out 1 sent, in order.
    std::vector<int> Codes()
    {
        std::vector<int> codes;
        for (const auto &o : out.others)
            if (o.type == Packet::PAK_COMMAND)
                codes.push_back(o.code);
        return codes;
    }

    TestSettings settings;
    TestLogCapture log;
    std::shared_ptr<SyntheticCaptureDevices> devices;
    std::atomic<bool> failStart{false};
    // Declared before the grabber, and so destroyed after it.
    HandOverRoot root;
    Collector out;
    TestGrabber grabber;
};

} // namespace

// ---- the road of a frame -----------------------------------------------------

TEST_F(GrabberRoadTest, EmptyFramesAreRefusedAndFramesLeaveInArrivalOrder)
{
    // A null frame and a frame with no data are refused and nothing is queued.
    EXPECT_FALSE(AudioGrabberCommander::callbackSetData(&grabber, nullptr));
    EXPECT_FALSE(AudioGrabberCommander::callbackSetData(&grabber, new AudioFrame(0, 0, true)));
    EXPECT_EQ(grabber.queueSize(), 0);

    // Two recorders' capture threads deliver at once.
    std::vector<std::thread> recorders;
    // Two threads each deliver 100 frames stamped 0 to 99 under their own source id.
    for (int r = 0; r < 2; ++r)
        recorders.emplace_back([&, r] {
            for (int i = 0; i < 100; ++i) {
                AudioFrame *f = Frame(i);
                f->m_source_id = r;
                EXPECT_TRUE(AudioGrabberCommander::callbackSetData(&grabber, f));
            }
        });
    for (auto &t : recorders)
        t.join();
    ASSERT_EQ(grabber.queueSize(), 200);

    // One tick sends 150 of the 200 queued frames and warns once, naming the queue size; the next
    // tick sends the last 50 without a warning.
    Tick();
    EXPECT_EQ(out.frames.size(), 150u);
    EXPECT_EQ(log.count("AudioGrabberCommander:: To many audio frames in queue (200) !!"), 1);
    Tick();
    EXPECT_EQ(out.frames.size(), 200u);
    EXPECT_EQ(log.count("To many audio frames in queue"), 1) << "no warning for 50 frames";

    // Per recorder the order is kept.
    int next[2] = {0, 0};
    // The two threads may interleave, but each source's frames leave in their order, 0 to 99.
    for (const auto &f : out.frames) {
        EXPECT_EQ(f.time, next[f.sourceId]++);
    }
    EXPECT_EQ(next[0], 100);
    EXPECT_EQ(next[1], 100);
    EXPECT_TRUE(Codes().empty()) << "ticks are not forwarded";
}

TEST_F(GrabberRoadTest, EveryTenthTickReportsTheQueueSizeEvenWhenEmpty)
{
    // Nine ticks report nothing.
    for (int i = 0; i < 9; ++i)
        Tick();
    EXPECT_TRUE(root.queueSizes.empty());
    for (int i = 0; i < 3; ++i)
        grabber.AddPacket(Frame(i));
    // The tenth tick reports 3, the size before it drained; the twentieth reports 0 for an empty
    // queue.
    Tick();
    for (int i = 0; i < 10; ++i)
        Tick();
    PumpUntil([] { return true; });
    EXPECT_EQ(root.queueSizes, (std::vector<int>{3, 0}));
    EXPECT_EQ(out.frames.size(), 3u);
}

TEST_F(GrabberRoadTest, DesktopAudioIsMutedOnlyInCameraModeWithAutoMix)
{
    struct Case
    {
        bool autoMix;
        int mode;
        AudioFrame::Source kind;
        bool muted;
    };
    // Muting happens only with auto-mix on and mode 1, and then for desktop audio and for frames
    // of kind SRC_NONE; every other combination passes unmuted.
    const Case cases[] = {
        {true, 1, AudioFrame::SRC_DESKTOP_AUDIO, true},   {true, 1, AudioFrame::SRC_NONE, true},
        {true, 1, AudioFrame::SRC_OTHER_INPUT, false},    {true, 1, AudioFrame::SRC_DEVICE_CALLBACK, false},
        {false, 1, AudioFrame::SRC_DESKTOP_AUDIO, false}, {true, 0, AudioFrame::SRC_DESKTOP_AUDIO, false},
        {true, 2, AudioFrame::SRC_DESKTOP_AUDIO, false},  {true, 4, AudioFrame::SRC_DESKTOP_AUDIO, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "autoMix " << c.autoMix << " mode " << c.mode << " kind " << c.kind);
        // The command also writes the auto-mix setting as the text "true" or "false".
        AudioMixSetCmd mix(c.autoMix, false);
        grabber.execCommand(&mix);
        EXPECT_EQ(settings.global()->GetItemValue("AudioAutoMix").Text(), c.autoMix ? "true" : "false");
        BroadcastingModeCmd mode(c.mode);
        grabber.execCommand(&mode);
        // Cleared per case so only this case's frame is looked at.
        out.clear();
        grabber.AddPacket(Frame(0, c.kind));
        Tick();
        ASSERT_EQ(out.frames.size(), 1u);
        EXPECT_EQ(out.frames[0].mute, c.muted);
    }
}

TEST_F(GrabberRoadTest, FramesAfterTheStopDeadlineAreDropped)
{
    const double before = GetSystemTimeMillisec();
    StopBroadcastBreakSourceCmd brk;
    grabber.execCommand(&brk);
    const double after = GetSystemTimeMillisec();
    // The break sets a deadline between 1400 and 1600 ms after it: the earlier frame is queued,
    // the later one refused.
    grabber.AddPacket(Frame(before + 1400.0));
    grabber.AddPacket(Frame(after + 1600.0));
    EXPECT_EQ(grabber.queueSize(), 1);
    Tick();
    ASSERT_EQ(out.frames.size(), 1u);
    EXPECT_EQ(out.frames[0].time, before + 1400.0);
}

TEST_F(GrabberRoadTest, DuringTheAudioTestFramesAndSyncAreRetimedToItsStart)
{
    // The time base the audio test counts from.
    grabber.m_timeBase = 10000.0;
    grabber.AddPacket(Frame(10250.0));
    grabber.ReceivePacket(::Tick(10300.0), 0);
    // Outside the audio test the frame keeps its time, 10250.
    Tick();
    grabber.m_audioTest = true;
    grabber.AddPacket(Frame(10250.0));
    grabber.ReceivePacket(::Tick(10300.0), 0);
    // During the audio test the time base is taken off: 10250 - 10000 = 250.
    Tick();
    grabber.m_audioTest = false;

    ASSERT_EQ(out.frames.size(), 2u);
    EXPECT_EQ(out.frames[0].time, 10250.0) << "a broadcast's times are the source node's to rebase";
    EXPECT_EQ(out.frames[1].time, 250.0);
    // The sync packets went on as well, in between.
    int syncs = 0;
    for (const auto &o : out.others)
        syncs += o.type == Packet::PAK_SYNC_SOURCE;
    EXPECT_EQ(syncs, 2);
}

TEST_F(GrabberRoadTest, DebugDisplayShowsTheQueueSizeWhenItChanges)
{
    DisplayDebugInfoCmd on(true);
    grabber.execCommand(&on);
    // Two adds while the display is on show 1 and 2; the tick's draining shows no text, the next
    // add shows 1, and after the switch off nothing more appears.
    grabber.AddPacket(Frame(0));
    grabber.AddPacket(Frame(1));
    Tick();
    grabber.AddPacket(Frame(2));
    DisplayDebugInfoCmd off(false);
    grabber.execCommand(&off);
    // A second switch off in a row leaves the flag false.
    grabber.execCommand(&off);
    grabber.AddPacket(Frame(3));
    EXPECT_EQ(root.texts, (std::vector<std::string>{"Audio queue: 1", "Audio queue: 2", "Audio queue: 1"}));
    EXPECT_FALSE(grabber.m_debugInfo.load());
}

// ---- start and stop, handed to the main thread ---------------------------------

TEST_F(GrabberRoadTest, StartAndStopRunOnTheMainThreadInStepWithTheClock)
{
    AudioAvailable(true);
    grabber.initialize();
    // The start arrives on the clock's thread, which waits while the main thread opens the inputs.
    ASSERT_TRUE(OnClockThread([&] { grabber.ReceivePacket(new CommandPacket(CMD_START), 0); }));
    EXPECT_TRUE(grabber.m_started);
    ASSERT_NE(grabber.recorderSet(), nullptr);
    // The camera and screen choices were opened, in that order.
    const auto inputs = grabber.recorderSet()->CurrentDevices();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].sourceId, 0);
    EXPECT_EQ(inputs[1].sourceId, 1);
    EXPECT_TRUE(grabber.recorderSet()->Started());
    // The start ran as posted work on this thread, the thread number coming from
    // CurrentThreadNumber.
    const QString mainThreadLine =
        QString("execCommandInQtThread(StartAudioPacketInMainThreadCmd) to \"AudioGrabberCommander\" enter (thread: %1 1)")
            .arg(CurrentThreadNumber());
    EXPECT_EQ(log.count(mainThreadLine), 1);
    EXPECT_EQ(log.count("AudioGrabberCommander::StartBroadcast"), 1);
    // The start packet is passed on down out 1.
    EXPECT_EQ(Codes(), (std::vector<int>{CMD_START}));
    EXPECT_TRUE(root.errorCodes().empty());

    // The tone recorders deliver; the clock's ticks carry their frames on.
    ASSERT_TRUE(PumpUntil([&] {
        // Ticks on this thread carry the frames the recorders queued meanwhile.
        Tick();
        return out.frameCount() >= 20;
    }));

    ASSERT_TRUE(OnClockThread([&] { grabber.ReceivePacket(new CommandPacket(CMD_STOP), 0); }));
    EXPECT_FALSE(grabber.m_started);
    EXPECT_EQ(grabber.recorderSet(), nullptr);
    EXPECT_EQ(grabber.queueSize(), 0);
    // The end-of-audio packet goes out between the start and the stop.
    EXPECT_EQ(Codes(), (std::vector<int>{CMD_START, CMD_AUDIO_LAST, CMD_STOP}));
    // Nothing left after the end-of-audio packet but the stop.
    ASSERT_GE(out.others.size(), 2u);
    EXPECT_EQ(out.others[out.others.size() - 2].code, CMD_AUDIO_LAST);
    EXPECT_EQ(log.count("AudioGrabberCommander::StopBroadcast Leave"), 1);
    // The end-of-audio packet is sent before StopBroadcast is entered.
    EXPECT_TRUE(log.messages().indexOf("AudioGrabberCommander::Send CMD_AUDIO_LAST packet")
                < log.messages().indexOf("AudioGrabberCommander::StopBroadcast Enter"));
    std::string stored;
    settings.global()->GetItemContent(stored, "audio_devices");
    EXPECT_FALSE(stored.empty()) << "the inputs were stored at the stop";
    EXPECT_TRUE(root.errorCodes().empty());
}

TEST_F(GrabberRoadTest, AMainThreadThatDoesNotAnswerGivesCodeThree)
{
    // 200 ms, read by initialize into waitTime.
    settings.global()->Set(settings::gkey::source_time_out, 200);
    AudioAvailable(true);
    grabber.initialize();
    EXPECT_EQ(grabber.waitTime(), 200);
    // The main thread never gets the start and stop work, so both waits run out.
    root.holdMainThreadWork = true;
    ASSERT_TRUE(OnClockThread([&] { grabber.ReceivePacket(new CommandPacket(CMD_START), 0); }));
    PumpUntil([] { return true; });
    // After 200 ms the wait gives up, logs and posts error code 3, and the start packet still goes
    // on.
    EXPECT_EQ(log.count("AudioGrabberCommander::OnStartCommandPacket - error while waiting for audio started event "
                        "(200ms)"),
              1);
    EXPECT_EQ(root.errorCodes(), (std::vector<int>{3}));
    EXPECT_EQ(Codes(), (std::vector<int>{CMD_START})) << "the start goes on";

    ASSERT_TRUE(OnClockThread([&] { grabber.ReceivePacket(new CommandPacket(CMD_STOP), 0); }));
    // The stop's time-out is logged but posts no second error code, and the stop still sends its
    // packets.
    EXPECT_EQ(log.count("AudioGrabberCommander::OnStopCommandPacket - error while waiting for audio stopped event"), 1);
    EXPECT_EQ(root.errorCodes(), (std::vector<int>{3})) << "a late stop is only logged";
    EXPECT_EQ(Codes(), (std::vector<int>{CMD_START, CMD_AUDIO_LAST, CMD_STOP}));
}

TEST_F(GrabberRoadTest, AFailedStartGivesCodeThreeAndTheStopStillClosesTheSet)
{
    // Recorders made from now on fail to start.
    failStart = true;
    AudioAvailable(true);
    grabber.initialize();
    ASSERT_TRUE(OnClockThread([&] { grabber.ReceivePacket(new CommandPacket(CMD_START), 0); }));
    PumpUntil([] { return true; });
    EXPECT_EQ(log.count("AudioGrabberCommander: Starting audio error"), 1);
    // The failed start posts code 3, yet the grabber counts as started and keeps the set, which
    // only the stop deletes.
    EXPECT_EQ(root.errorCodes(), (std::vector<int>{3}));
    EXPECT_TRUE(grabber.m_started);
    ASSERT_NE(grabber.recorderSet(), nullptr);

    ASSERT_TRUE(OnClockThread([&] { grabber.ReceivePacket(new CommandPacket(CMD_STOP), 0); }));
    EXPECT_FALSE(grabber.m_started);
    EXPECT_EQ(grabber.recorderSet(), nullptr);
    EXPECT_EQ(log.count("AudioGrabberCommander::StopBroadcast Deleted Audio record"), 1);
}

TEST_F(GrabberRoadTest, WithoutAudioNothingOpensAndTheStopStillDrains)
{
    // With audio unavailable the start opens no set and sends no mixer settings, though the start
    // packet still goes out.
    AudioAvailable(false);
    ASSERT_TRUE(OnClockThread([&] { grabber.ReceivePacket(new CommandPacket(CMD_START), 0); }));
    EXPECT_FALSE(grabber.m_started);
    EXPECT_EQ(grabber.recorderSet(), nullptr);
    EXPECT_EQ(log.count("execCommand(AudioMixerSettingsCmd) to \"MixerCommander\" enter"), 0);

    // A queued frame is drained and sent at the stop, before the end-of-audio packet;
    // StopBroadcast is not entered, as no broadcast started.
    grabber.AddPacket(Frame(0));
    ASSERT_TRUE(OnClockThread([&] { grabber.ReceivePacket(new CommandPacket(CMD_STOP), 0); }));
    EXPECT_EQ(out.frames.size(), 1u);
    EXPECT_EQ(Codes(), (std::vector<int>{CMD_START, CMD_AUDIO_LAST, CMD_STOP}));
    EXPECT_EQ(log.count("AudioGrabberCommander::StopBroadcast Enter"), 0);
    EXPECT_TRUE(root.errorCodes().empty());
}

TEST_F(GrabberRoadTest, AStartReplacesALiveSetQuietly)
{
    AudioAvailable(true);
    grabber.initialize();
    grabber.loadSourceList();
    // A set still recording (as one left by the audio test).
    grabber.NewRecorderSet();
    // Channel 5, which no start choice takes, so the check below tells the old set from the new
    // one.
    CreateAudioDeviceCmd create(false, 5, grabber.knownDevices().front().id);
    root.execCommand(&create);
    ASSERT_TRUE(grabber.recorderSet()->Start());
    // Waits until the live set has delivered frames.
    ASSERT_TRUE(PumpUntil([&] { return grabber.queueSize() > 0; }));
    root.disabled.clear();

    ASSERT_TRUE(OnClockThread([&] { grabber.ReceivePacket(new CommandPacket(CMD_START), 0); }));
    ASSERT_NE(grabber.recorderSet(), nullptr);
    for (const auto &c : grabber.recorderSet()->CurrentDevices())
        EXPECT_NE(c.sourceId, 5) << "the old set is gone";
    ASSERT_TRUE(OnClockThread([&] { grabber.ReceivePacket(new CommandPacket(CMD_STOP), 0); }));
}

TEST_F(GrabberRoadTest, TheStopBreakBetweenClockAndCaptureThreads)
{
    // The break arrives on the clock thread while recorders deliver.
    AudioAvailable(true);
    grabber.initialize();
    ASSERT_TRUE(OnClockThread([&] { grabber.ReceivePacket(new CommandPacket(CMD_START), 0); }));
    ASSERT_TRUE(OnClockThread([&] {
        // Ticks on the clock's thread, 2 ms apart, while the capture threads deliver; then the
        // break through the root and the stop.
        for (int i = 0; i < 50; ++i) {
            grabber.ReceivePacket(new CommandPacket(CMD_TICK), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        StopBroadcastBreakSourceCmd brk;
        ExecuteThroughRoot(&brk);
        grabber.ReceivePacket(new CommandPacket(CMD_STOP), 0);
    }));
    EXPECT_EQ(Codes().back(), CMD_STOP);
    EXPECT_EQ(grabber.recorderSet(), nullptr);
}

// ---- the audio grabber on a real sound server ----------------------------------

TEST_F(GrabberRoadTest, RealInputsReachTheClockThroughTheQueue)
{
    PrivatePulseAudio pulse;
    if (!pulse.ready())
        GTEST_SKIP() << "no private PulseAudio server";
    // The synthetic source and the tone factory are removed, so the private server's real inputs
    // are opened.
    SetSystemCaptureDevices(nullptr);
    AudioRecorderMix::SetPlatformRecorderFactory(nullptr);
    InstallSystemSoundInputs();
    AudioAvailable(true);
    // 48000 Hz, 2 channels and 15.0 as the test format.
    settings.SetFormat(48000, 2, 15.0);
    grabber.initialize();

    // The program's own clock drives the grabber: out 2 to its in 0 and
    // back; the root's StartBroadcastFinishedCmd lets it tick.
    FrameGrabberCommander &clock = *grabber.testClock();
    grabber.ConnectTo(clock, 2, 0);
    clock.ConnectTo(grabber, 0, 0);
    // Out 1 is moved from the collector to clockOut.
    grabber.Disconnect(1);
    ClockOut clockOut;
    grabber.ConnectTo(clockOut, 1, 0);
    // The start leaves on out 2 for the clock, which passes it back to the grabber's in 0 as the
    // clock does in the program.
    grabber.SendPacket(new CommandPacket(CMD_START), 2);
    // Sound from the inputs the start opened: the sine source as the camera
    // choice on channel 0 (the null sink's monitor is the screen choice).
    ASSERT_TRUE(PumpUntil([&] { return clockOut.Sounding(0); }));
    EXPECT_TRUE(grabber.m_started);
    EXPECT_GE(root.postedCount("StartAudioPacketInMainThreadCmd"), 1);

    grabber.SendPacket(new CommandPacket(CMD_STOP), 2);
    ASSERT_TRUE(PumpUntil([&] {
        const auto codes = clockOut.Codes();
        return !codes.empty() && codes.back() == CMD_STOP;
    }));
    // The set's deletion can come after the stop packet, so it gets up to 2 s.
    PumpUntil([&] { return grabber.recorderSet() == nullptr; }, 2000);
    EXPECT_EQ(clockOut.Codes(), (std::vector<int>{CMD_START, CMD_AUDIO_LAST, CMD_STOP}));
    // Every frame came from channel 0 or 1, the two choices the start opened.
    EXPECT_TRUE(clockOut.OnlyFrom({0, 1}));
    EXPECT_FALSE(grabber.m_started);
    EXPECT_EQ(grabber.recorderSet(), nullptr);
    // All links are cut before the clock and grabber go.
    grabber.Disconnect(1);
    grabber.Disconnect(2);
    clock.Disconnect(0);
}

// ---- commands ----------------------------------------------------------------

TEST_F(GrabberRoadTest, HandledCommandsAreLoggedExceptTheFourSilentOnesAndAllReachTheChildren)
{
    auto probe = std::make_shared<ProbeChild>();
    // A child of the grabber; every command it is shown must also reach the probe.
    grabber.addCommandTarget(probe);

    struct Case
    {
        std::function<Command *()> make;
        bool logged;
    };
    // Four handled commands log no enter and leave lines: volume, mono, master volume and the
    // debug display; the last entry is handled by the mixer, not by this node.
    const Case cases[] = {
        {[] { return new StartBroadcastFinishedCmd; }, true},
        {[] { return new StopBroadcastFinishedCmd; }, true},
        {[] { return new StopBroadcastBreakSourceCmd; }, true},
        {[] { return new ShowAudioMixerCmd; }, true},
        {[] { return new HideAudioMixerCmd; }, true},
        {[] { return new CreateAudioDeviceCmd(false, 0, "nothing"); }, true},
        {[] { return new DeleteAudioDeviceCmd; }, true},
        {[] { return new SetVolAudioDeviceCmd; }, false},
        {[] { return new SetMonoAudioDeviceCmd(-1, true); }, false},
        {[] { return new UpdateMasterVolAudioCmd; }, false},
        {[] { return new GetAllAudioDevicesCmd; }, true},
        {[] { return new GetAllAudioDeviceCountCmd; }, true},
        {[] { return new GetAudioDeviceListCmd; }, true},
        {[] { return new GetAudioDeviceInfCmd; }, true},
        {[] { return new BroadcastingModeCmd(1); }, true},
        {[] { return new StartAudioPacketInMainThreadCmd; }, true},
        {[] { return new StopAudioPacketInMainThreadCmd; }, true},
        {[] { return new SaveAudioMixerDevicesCmd; }, true},
        {[] { return new AudioMixSetCmd(true); }, true},
        {[] { return new AudioRecordingCaptureManagerEnableCheckCmd; }, true},
        {[] { return new AudioGrabberStartForSettingCmd(false, true, false, false); }, true},
        {[] { return new AudioGrabberStopForSettingCmd; }, true},
        {[] { return new DisplayDebugInfoCmd(false); }, false},
        {[] { return new AudioDevicesChangedCmd(false, 0); }, true},
        {[] { return new SelectedDeviceChangedCmd; }, true},
        // Not handled here: no line from this node, and still passed on.
        {[] { return new AudioMixerSettingsCmd; }, false},
    };
    for (const Case &c : cases) {
        // Each command goes once directly and once marked as posted, whose lines start with
        // "execCommandInQtThread".
        for (int posted = 0; posted < 2; ++posted) {
            std::unique_ptr<Command> cmd(c.make());
            SCOPED_TRACE(testing::Message() << cmd->typeStr() << (posted ? " posted" : ""));
            cmd->setPosted(posted);
            const QString form = posted ? "execCommandInQtThread(%1) to \"AudioGrabberCommander\" %2 (thread: %3 1)"
                                        : "execCommand(%1) to \"AudioGrabberCommander\" %2 (thread: %3 1)";
            const QString enter = form.arg(cmd->typeStr(), "enter").arg(CurrentThreadNumber());
            const QString leave = form.arg(cmd->typeStr(), "leave").arg(CurrentThreadNumber());
            // Counts before the call, so lines from earlier cases are not counted.
            const int entersBefore = log.count(enter), leavesBefore = log.count(leave);
            probe->seen.clear();
            grabber.execCommand(cmd.get());
            // Last: what the handler sent through the root came before.
            ASSERT_FALSE(probe->seen.empty());
            EXPECT_EQ(probe->seen.back(), cmd.get()) << "every command reaches the children";
            EXPECT_EQ(log.count(enter) - entersBefore, c.logged ? 1 : 0);
            EXPECT_EQ(log.count(leave) - leavesBefore, c.logged ? 1 : 0);
        }
    }
    // The unhandled one was the test mixer's to handle.
    EXPECT_GE(log.count("execCommand(AudioMixerSettingsCmd) to \"MixerCommander\" enter"), 1);
}

TEST_F(GrabberRoadTest, SmallHandlersAnswerAndChangeNothingWithoutASet)
{
    // The 7 is overwritten with 0 before any list is read.
    GetAllAudioDeviceCountCmd count;
    count.m_count = 7;
    grabber.execCommand(&count);
    EXPECT_EQ(count.m_count, 0) << "before the device list was read";
    grabber.loadSourceList();
    grabber.execCommand(&count);
    EXPECT_EQ(count.m_count, int(grabber.knownDevices().size()));

    ShowAudioMixerCmd show;
    grabber.execCommand(&show);
    EXPECT_TRUE(grabber.m_mixerShown);
    // A hide clears the shown flag whatever its store argument.
    for (bool store : {true, false}) {
        grabber.m_mixerShown = true;
        HideAudioMixerCmd hide(store);
        grabber.execCommand(&hide);
        EXPECT_FALSE(grabber.m_mixerShown);
    }

    // No set: volume, mono and master volume leave no trace.
    settings.global()->SetItemContent("audio_devices", "");
    SetVolAudioDeviceCmd vol;
    vol.m_sourceId = -1;
    vol.m_save = true;
    grabber.execCommand(&vol);
    SetMonoAudioDeviceCmd mono(-1, true);
    grabber.execCommand(&mono);
    UpdateMasterVolAudioCmd master;
    grabber.execCommand(&master);
    std::string stored;
    settings.global()->GetItemContent(stored, "audio_devices");
    EXPECT_TRUE(stored.empty());

    // With a set: mono by source id and the master-volume flag from the text.
    grabber.NewRecorderSet();
    CreateAudioDeviceCmd create(false, 3, grabber.knownDevices().front().id);
    root.execCommand(&create);
    // The mono command with source id -1 reaches the input on channel 3.
    grabber.execCommand(&mono);
    ASSERT_EQ(grabber.recorderSet()->CurrentDevices().size(), 1u);
    EXPECT_TRUE(grabber.recorderSet()->CurrentDevices()[0].mono);
    // The text "true" sets the master-volume flag; "no" clears it.
    settings.global()->SetItemContent("AudioMasterVolume", "true");
    grabber.execCommand(&master);
    EXPECT_TRUE(grabber.recorderSet()->MasterVolumeFlag());
    settings.global()->SetItemContent("AudioMasterVolume", "no");
    grabber.execCommand(&master);
    EXPECT_FALSE(grabber.recorderSet()->MasterVolumeFlag());
}

TEST_F(GrabberRoadTest, StartSettingsModeAndAutoMixComeFromTheSettings)
{
    struct Case
    {
        int effectMode;
        int mode;
    };
    AudioAvailable(true);
    grabber.initialize();
    // Effect modes map to broadcasting modes: 3 to 2, 4 to 4, 2 to 1 and 1 to 0.
    for (const Case c : {Case{3, 2}, Case{4, 4}, Case{2, 1}, Case{1, 0}}) {
        SCOPED_TRACE(c.effectMode);
        settings.global()->Set(settings::gkey::effect_mode, c.effectMode);
        // The setting is set true again after AudioMixSetCmd(false), so m_autoMix being true after
        // the start shows the start reads the setting.
        settings.global()->Set(settings::gkey::AudioAutoMix, true);
        AudioMixSetCmd off(false);
        grabber.execCommand(&off);
        settings.global()->Set(settings::gkey::AudioAutoMix, true);
        ASSERT_TRUE(OnClockThread([&] { grabber.ReceivePacket(new CommandPacket(CMD_START), 0); }));
        EXPECT_TRUE(grabber.m_autoMix.load());
        EXPECT_EQ(grabber.m_broadcastingMode.load(), c.mode);
        ASSERT_TRUE(OnClockThread([&] { grabber.ReceivePacket(new CommandPacket(CMD_STOP), 0); }));
    }
}

TEST_F(GrabberRoadTest, DestroyedWhileInputsStillDeliver)
{
    // Capture threads running into a node that goes: the set must stop
    // first (a fault under the address and thread sanitizers otherwise).
    auto grabber2 = std::make_unique<TestGrabber>();
    root.grabber = grabber2.get();
    grabber2->initialize();
    grabber2->loadSourceList();
    grabber2->NewRecorderSet();
    for (int i = 0; i < 2; ++i) {
        // Two inputs on channels 0 and 1 from the first two known devices, started as they are
        // created.
        CreateAudioDeviceCmd create(true, i, grabber2->knownDevices()[size_t(i)].id);
        root.execCommand(&create);
    }
    // More than four frames queued shows the capture threads are running.
    ASSERT_TRUE(PumpUntil([&] { return grabber2->queueSize() > 4; }));
    grabber2.reset();
    // The fixture's grabber is put back for TearDown.
    root.grabber = &grabber;
    SUCCEED();
}
