/*
 * Checks SourceCommander by wiring it between a clock target, which feeds command packets into the
 * node's pin 9, and a CollectSink on outs 3, 4 and 5, with a SourceRoot registered as root command
 * target to record what the node executes and posts. Each test builds a fresh node through
 * MakeNode, sends CMD_START, sets a broadcasting mode through execCommand, and then pushes frames
 * directly into pins 0 (screen), 1 (camera), 2 (audio) and 9 (sync). Results are read from the
 * sink's recorded pins and times, which are rebased to time zero, and from the root's recorded
 * calls. DropNode always disconnects the clock and destroys the node before the root.
 */
#include "Commanders/sources/SourceCommander.h"

#include "Commanders/sources/CameraCommander.h"
#include "Control/AudioFrame.h"
#include "Control/CommandIds.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/VideoFrame.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/ScreenCommands.h"
#include "Control/commands/SourceCommands.h"
#include "capture/DesktopGrabberBase.h"
#include "capture/DeviceCallbackHandler.h"
#include "platform/ScreenSource.h"
#include "settings/BroadcastFrameRate.h"
#include "settings/SettingsObject.h"
#include "support/LogCapture.h"
#include "support/PrivateSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Source id given to the screen frames; the id rows below show it passes unchanged, unlike 64 or
// -5, which are logged as invalid.
constexpr int kScreen = 31;
// 48 kHz stereo 16-bit: 192 bytes per millisecond.
constexpr unsigned kAudioBytesPerMs = 192;

// Builds a heap video frame stamped with the given time and source id; whoever receives it deletes
// it, and here that is the sink or the node.
VideoFrame *Video(double time, int id)
{
    auto *f = new VideoFrame(64, 0, true);
    f->m_source_id = id;
    f->SetCreationTime(time);
    return f;
}

// Buffer size is ms times 192 bytes, truncated to unsigned; for example, 40 ms gives 7680 bytes.
// The format fields match that rate, so the node can derive each frame's length, and with it its
// end time, from the size.
AudioFrame *Audio(double time, double ms, int id = 0)
{
    auto *f = new AudioFrame(unsigned(ms * kAudioBytesPerMs), 0, true);
    f->m_channels = 2;
    f->m_sample_rate = 48000;
    f->m_format = SF_S16LE;
    f->m_source_id = id;
    f->SetCreationTime(time);
    return f;
}

// A 16-byte sync packet carrying only a creation time; the tests deliver it on pin 9, as the clock
// would.
Packet *Sync(double time)
{
    auto *p = new Packet(16u, 0, Packet::PAK_SYNC_SOURCE, true);
    p->SetCreationTime(time);
    return p;
}

// The audio child: start and stop go back on out 1; each tick sends the
// frames the test queued, then the tick is dropped.
class TestAudioNode : public CommandTarget
{
public:
    // Marked with the audio grabber kind so it plays the audio child that the node's factory
    // expects.
    TestAudioNode(CommandTarget *parent, const char *name) : CommandTarget(parent, name, false)
    {
        setKind(node_kind::AudioGrabberCommander);
    }
    // Frames queued but never flushed by a tick are owned here and must be freed.
    ~TestAudioNode() override
    {
        for (Packet *p : pending)
            delete p;
    }
    // Any non-tick command goes to the base handler with pin 1, so start and stop are echoed back
    // to the node. A tick is counted, flushes the queue and is deleted here, because the receiver
    // owns it.
    void ReceiveCommandPacket(Packet *p, int) override
    {
        if (CommandPacket::CodeOf(p) != CMD_TICK) {
            CommandTarget::ReceiveCommandPacket(p, 1);
            return;
        }
        ticks.fetch_add(1);
        // The queue is swapped out under the lock and sent outside it, so a Queue call made while
        // frames go out lands in the next tick instead of blocking.
        std::vector<Packet *> out;
        {
            std::lock_guard<std::mutex> g(lock);
            out.swap(pending);
        }
        for (Packet *frame : out)
            SendPacket(frame, 1);
        delete p;
    }
    void Queue(Packet *p)
    {
        std::lock_guard<std::mutex> g(lock);
        pending.push_back(p);
    }
    // Atomic because the assertions read it with load() while ticks arrive through the packet
    // path.
    std::atomic<int> ticks{0};
    std::mutex lock;
    std::vector<Packet *> pending;
};

// One record per media packet reaching the sink.
struct Out
{
    int pin;
    int type;
    double time;
    int id;
    // Pointer to the packet's buffer, taken before the packet is deleted; it is only compared for
    // identity, such as the shared sync buffer on outs 3 and 5, and never read.
    const unsigned char *data;
};

// Collects what leaves the source node on out 3, 4 and 5 (connected to the
// same-numbered pins here).
class CollectSink : public CommandTarget
{
public:
    CollectSink() : CommandTarget(nullptr, "Processor", false) {}
    // Takes the source id from video or audio and uses -1 for other types such as sync, records
    // pin, type and creation time, then deletes the packet it now owns.
    void ReceivePacket(Packet *p, int pin) override
    {
        int id = -1;
        if (p->GetType() == Packet::PAK_VIDEO)
            id = static_cast<VideoFrame *>(p)->m_source_id;
        else if (p->GetType() == Packet::PAK_AUDIO)
            id = static_cast<AudioFrame *>(p)->m_source_id;
        {
            std::lock_guard<std::mutex> g(lock);
            media.push_back({pin, p->GetType(), p->GetCreationTime(), id, p->GetData()});
        }
        delete p;
    }
    // Commands are kept only as pin and code; Clear leaves this list alone.
    void ReceiveCommandPacket(Packet *p, int pin) override
    {
        {
            std::lock_guard<std::mutex> g(lock);
            commands.push_back({pin, CommandPacket::CodeOf(p)});
        }
        delete p;
    }
    // Returns a copy under the lock, so callers can iterate while delivery continues.
    std::vector<Out> Media()
    {
        std::lock_guard<std::mutex> g(lock);
        return media;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> g(lock);
        media.clear();
    }
    std::mutex lock;
    std::vector<Out> media;
    std::vector<std::pair<int, int>> commands;
};

// The registered root: records what the node executes and posts, answers the
// audio device query, runs the camera node's main-thread hand-over at once.
class SourceRoot : public CommandTarget
{
public:
    // Registers itself as root and installs the post hook. Camera main-thread start and stop are
    // run on the camera node at once rather than queued, every posted type is counted, and the
    // hook deletes each posted command.
    SourceRoot() : CommandTarget(nullptr, "Root", false)
    {
        SetRootCommandTarget(this);
        SetPostCommandFunction([this](Command *cmd) {
            if (cmd->type() == cmd_id::StartCameraPacketInMainThreadCmd ||
                cmd->type() == cmd_id::StopCameraPacketInMainThreadCmd) {
                if (camera)
                    camera->execCommand(cmd);
            }
            {
                std::lock_guard<std::mutex> g(lock);
                posted.push_back(cmd->type());
            }
            delete cmd;
        });
    }
    // The hook and the root registration are cleared first, so nothing can post into this object
    // while its members are destroyed.
    ~SourceRoot() override
    {
        SetPostCommandFunction({});
        SetRootCommandTarget(nullptr);
    }
    // Every branch runs under the lock. The audio device query gets a copy of devices plus
    // pointers into current, which stay valid only while current is not resized.
    void execCommand(Command *cmd) override
    {
        std::lock_guard<std::mutex> g(lock);
        switch (cmd->type()) {
        case cmd_id::GetAllAudioDevicesCmd: {
            auto *all = static_cast<GetAllAudioDevicesCmd *>(cmd);
            all->m_devices = devices;
            for (AudioCurDevice &c : current)
                all->m_current.push_back(&c);
            break;
        }
        case cmd_id::DeleteAudioDeviceCmd: {
            auto *d = static_cast<DeleteAudioDeviceCmd *>(cmd);
            // Recorded as "delete <source> <device> save|nosave"; for example, "delete -1 m|mic
            // nosave".
            calls.push_back("delete " + std::to_string(d->m_sourceId) + " " + d->m_deviceId + " " +
                            (d->m_save ? "save" : "nosave"));
            break;
        }
        case cmd_id::CreateAudioDeviceCmd: {
            auto *c = static_cast<CreateAudioDeviceCmd *>(cmd);
            // Formats as "create startNow source device volume mute mono" with a two-decimal
            // volume; for example, "create 1 0 m|mic 0.50 1 0". Text longer than 159 chars is
            // truncated by snprintf.
            char text[160];
            std::snprintf(text, sizeof text, "create %d %d %s %.2f %d %d", int(c->m_startNow), c->m_sourceId,
                          c->m_deviceId.c_str(), c->m_volume, int(c->m_mute), int(c->m_mono));
            calls.push_back(text);
            break;
        }
        case cmd_id::SetStopTimePointFromSourceCmd:
            stopPoints.push_back(static_cast<SetStopTimePointFromSourceCmd *>(cmd)->m_time);
            break;
        case cmd_id::DeviceSyncLostCmd: ++syncLost; break;
        default: break;
        }
    }
    // Counts how many commands of that type went through the post hook.
    int Posted(int type)
    {
        std::lock_guard<std::mutex> g(lock);
        int n = 0;
        for (int t : posted)
            n += t == type;
        return n;
    }

    // Set by MakeNode; while it is null, camera main-thread commands are recorded but not run.
    CommandTarget *camera = nullptr;
    std::mutex lock;
    std::vector<int> posted;
    std::vector<AudioDevice> devices;
    std::vector<AudioCurDevice> current;
    std::vector<std::string> calls;
    std::vector<double> stopPoints;
    int syncLost = 0;
};

class SourceNodeTest : public testing::Test
{
protected:
    // Installs a synthetic 640x480 screen, fresh private settings, a 400 ms source time-out and
    // BlackMagicSync off. The root-access lambdas read the atomics at each call, so a test can
    // flip cameraEnabled between starts.
    void SetUp() override
    {
        DesktopGrabberBase::SetScreenSourceMaker([](ScreenReadKind, std::string &) -> std::unique_ptr<ScreenSource> {
            return std::make_unique<SyntheticScreenSource>(std::vector<ScreenRect>{{0, 0, 640, 480}});
        });
        settings = std::make_unique<PrivateSettings>();
        SetGlobal(settings::gkey::source_time_out, 400);
        SetGlobal(settings::gkey::BlackMagicSync, false);
        SourceRootAccess access;
        access.cameraEnabled = [this] { return cameraEnabled.load(); };
        access.audioEnabled = [this] { return audioEnabled.load(); };
        SourceCommander::SetRootAccess(std::move(access));
    }
    // Undone in reverse order: node first, then the hooks it uses, and the settings last, so they
    // outlive the node.
    void TearDown() override
    {
        DropNode();
        SourceCommander::SetRootAccess({});
        DesktopGrabberBase::SetScreenSourceMaker({});
        settings.reset();
    }

    // The root is created before the node. The factory keeps only a raw pointer to the audio
    // child, while the node holds the shared one. All wiring (clock out 0 to node in 9, node outs
    // 3 to 5 to the sink's same pins) is done before initialize.
    void MakeNode()
    {
        DropNode();
        root = std::make_unique<SourceRoot>();
        node = std::make_unique<SourceCommander>(nullptr, "SourceCommander", [this](CommandTarget *parent) {
            auto made = std::make_shared<TestAudioNode>(parent, "AudioGrabberCommander");
            audio = made.get();
            return made;
        });
        root->camera = node->cameraNode();
        clock.ConnectTo(*node, 0, 9);
        node->ConnectTo(sink, 3, 3);
        node->ConnectTo(sink, 4, 4);
        node->ConnectTo(sink, 5, 5);
        node->initialize();
    }
    // The clock's out pin lets go of the node before it goes.
    void DropNode()
    {
        // Disconnecting only when a node exists keeps the clock from holding a pointer to a
        // destroyed node. The node goes before the root, so its teardown can still reach a
        // registered root.
        if (node)
            clock.Disconnect(0);
        node.reset();
        root.reset();
    }
    // The packet travels from the clock's out 0 to the node's pin 9.
    void Send(int code) { clock.SendPacket(new CommandPacket(code), 0); }
    void Start() { Send(CMD_START); }
    // The command is a temporary that dies at the end of the full expression, so execCommand must
    // finish with it before returning.
    void Exec(Command &&cmd) { node->execCommand(&cmd); }
    void Mode(int mode) { Exec(BroadcastingModeCmd(mode)); }
    // As the capture nodes deliver during a tick.
    void In(Packet *p, int pin) { node->ReceivePacket(p, pin); }
    // Writes straight into the private settings' global store that the node reads.
    template <class T, class V> void SetGlobal(const T &key, V value) { settings->store().GetGlobal()->Set(key, value); }

    std::unique_ptr<PrivateSettings> settings;
    std::atomic<bool> cameraEnabled{false};
    std::atomic<bool> audioEnabled{true};
    std::unique_ptr<SourceRoot> root;
    CommandTarget clock{nullptr, "FrameGrabberCommander", false};
    CollectSink sink;
    std::unique_ptr<SourceCommander> node;
    TestAudioNode *audio = nullptr; // owned by the node
};

struct Ev
{
    int pin; // 0 screen, 1 camera, 2 audio
    double time;
    int id;
    double ms = 0; // audio length
};

// Pin 2 makes audio with the row's length; pins 0 and 1 both make video.
Packet *Make(const Ev &e)
{
    return e.pin == 2 ? static_cast<Packet *>(Audio(e.time, e.ms, e.id)) : Video(e.time, e.id);
}

// Time zero is the first frame of the last source the mode awaits. Case one (mode 0, screen): zero
// is 170. Audio at 100 plus 40 ms ends at 140 and is dropped; audio at 150 leaves on 5 at -20; the
// camera frame is not forwarded; screen frames give 0 and 30. Case two: audio at 110 plus 10 ends
// exactly at 120, so it is kept at -10. Case four: screen at 120 arrives after the camera set zero
// at 130, but is earlier, so it is dropped.
TEST_F(SourceNodeTest, TimeZeroIsTheLastAwaitedFirstFrameAndReleasesWhatWasHeld)
{
    struct Case
    {
        const char *name;
        int mode;
        std::vector<Ev> events;
        double zero;
        std::vector<std::pair<int, double>> out; // pin, time
    };
    const Case cases[] = {
        {"screen only: earlier audio released, one ending before zero dropped",
         0,
         {{2, 100, 0, 40}, {2, 150, 0, 40}, {1, 160, 0}, {0, 170, kScreen}, {2, 180, 0, 20}, {0, 200, kScreen}},
         170,
         {{5, -20}, {3, 0}, {5, 10}, {3, 30}}},
        {"camera only: screen frames before the camera's first are dropped",
         1,
         {{0, 100, kScreen}, {2, 110, 0, 10}, {1, 120, 0}, {0, 130, kScreen}},
         120,
         {{5, -10}, {4, 0}, {3, 10}}},
        {"mix: camera first, screen is zero",
         2,
         {{1, 100, 0}, {0, 115, kScreen}, {1, 125, 0}},
         115,
         {{3, 0}, {4, 10}}},
        {"3D mix: screen first, camera is zero, a late screen frame is dropped",
         4,
         {{0, 100, kScreen}, {1, 130, 0}, {0, 120, kScreen}, {0, 140, kScreen}},
         130,
         {{4, 0}, {3, 10}}},
    };
    // Each case gets a fresh node with the camera enabled, so the camera can be awaited.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cameraEnabled = true;
        MakeNode();
        Start();
        Mode(c.mode);
        Mode(c.mode == 0 ? 1 : 0); // a second mode changes nothing
        for (const Ev &e : c.events)
            In(Make(e), e.pin);
        EXPECT_TRUE(node->timeZeroSet());
        EXPECT_DOUBLE_EQ(node->timeZero(), c.zero);
        // The broadcasting UI is posted exactly once, when time zero is set.
        EXPECT_EQ(root->Posted(cmd_id::ShowBroadcastingUiCmd), 1);
        std::vector<std::pair<int, double>> got;
        for (const Out &o : sink.Media())
            got.emplace_back(o.pin, o.time);
        EXPECT_EQ(got, c.out);
        DropNode();
        sink.Clear();
    }
}

// With no mode set, no source is awaited, so neither video nor audio sets zero and nothing is
// released.
TEST_F(SourceNodeTest, BeforeTheModeNothingIsAwaitedAndNoTimeZeroComesWithoutIt)
{
    MakeNode();
    Start();
    In(Video(100, kScreen), 0);
    In(Audio(90, 20), 2);
    EXPECT_FALSE(node->timeZeroSet());
    EXPECT_TRUE(sink.Media().empty());
}

// Each id keeps its last time, and a frame earlier than it is dropped, while an equal time passes.
// Out-of-range ids are logged and clamped: 64 is stored as 63, so 200 at 1015 falls behind 1020,
// and -5 becomes 0, so 1000.5 falls behind 1001. Audio ids 70 and -1 are clamped the same way
// without a log line.
TEST_F(SourceNodeTest, BackwardsFramesPerIdAreDroppedAndIdsClamped)
{
    struct Row
    {
        Ev ev;
        bool passes;
        const char *line; // expected log line, or null
    };
    const Row rows[] = {
        {{0, 1010, kScreen}, true, nullptr},
        {{0, 1010, kScreen}, true, nullptr}, // the same time passes
        {{0, 1005, kScreen}, false, "Negative frame timestamp flow detected Id(31) (5.00ms)<(10.00ms)"},
        {{1, 1020, 64}, true, "Frame with invalid ID detected (64)"},
        {{1, 1015, 200}, false, "Negative frame timestamp flow detected Id(63)"},
        {{1, 1001, -5}, true, "Frame with invalid ID detected (-5)"},
        {{1, 1000.5, 0}, false, "Negative frame timestamp flow detected Id(0)"},
        {{2, 1030, 70, 10}, true, nullptr},
        {{2, 1029, 63, 10}, false, nullptr}, // audio runs backwards silently
        {{2, 1029, -1, 10}, true, nullptr},
        {{2, 1029, 0, 10}, true, nullptr},   // same start passes
        {{0, 1050, 5}, true, nullptr},       // a screen-side frame with another id has its own table
    };
    MakeNode();
    Start();
    // Mode 0 awaits only the screen, so the frame at 1000 sets zero to 1000 and every row time
    // below is rebased by it.
    Mode(0);
    In(Video(1000, kScreen), 0);
    ASSERT_TRUE(node->timeZeroSet());
    sink.Clear();
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "pin " << r.ev.pin << " id " << r.ev.id << " at " << r.ev.time);
        TestLogCapture log;
        In(Make(r.ev), r.ev.pin);
        const auto out = sink.Media();
        ASSERT_EQ(out.size(), r.passes ? 1u : 0u);
        if (r.passes) {
            // Each input pin maps to out pin + 3, with the time minus zero; for example, a screen
            // frame at 1010 leaves on 3 at 10.
            EXPECT_EQ(out[0].pin, r.ev.pin + 3);
            EXPECT_DOUBLE_EQ(out[0].time, r.ev.time - 1000);
        }
        if (r.line)
            EXPECT_TRUE(log.contains(QString::fromUtf8(r.line))) << log.messages().join('\n').toStdString();
        else
            EXPECT_FALSE(log.contains(QStringLiteral("SourceCommander::"))) << log.messages().join('\n').toStdString();
        sink.Clear();
    }
}

// A sync before zero is dropped. After zero, a sync at 1040 leaves on 3 and on 5 at 40, both
// copies pointing at one buffer.
TEST_F(SourceNodeTest, SyncPacketsGoOutOnThreeWithASharedCopyOnFive)
{
    MakeNode();
    Start();
    Mode(0);
    In(Sync(900), 9); // before zero: dropped
    EXPECT_TRUE(sink.Media().empty());
    In(Video(1000, kScreen), 0);
    sink.Clear();
    In(Sync(1040), 9);
    const auto out = sink.Media();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].pin, 3);
    EXPECT_EQ(out[1].pin, 5);
    for (const Out &o : out) {
        EXPECT_EQ(o.type, Packet::PAK_SYNC_SOURCE);
        EXPECT_DOUBLE_EQ(o.time, 40);
    }
    EXPECT_EQ(out[0].data, out[1].data);
}

// The camera is awaited but never sends, so 101 audio frames of 20 ms (0 to 2000) are held.
// Holding is capped by the 400 ms source time-out.
TEST_F(SourceNodeTest, WhatIsHeldBeforeTimeZeroSpansAtMostTheSourceTimeOut)
{
    // Regression: with the camera awaited and never delivering, held audio
    // grew until the stop.
    cameraEnabled = true;
    MakeNode();
    Start();
    Mode(1);
    TestLogCapture log;
    for (int t = 0; t <= 2000; t += 20)
        In(Audio(t, 20), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("dropping the oldest held packets")));
    In(Video(2010, 0), 1);
    const auto out = sink.Media();
    ASSERT_FALSE(out.empty());
    for (const Out &o : out)
        if (o.pin == 5) {
            // Camera at 2010 sets zero. The newest audio, at 2000, maps to -10, so with the 400 ms
            // cap and one 20 ms frame of slack, no audio may start before -430.
            EXPECT_GE(o.time, -2010 + 2000 - 400 - 20);
        }
    // 400 ms of 20 ms frames, and the one that starts it.
    EXPECT_LE(out.size(), 400 / 20 + 2u);
    // The camera frame that set zero is released after the held audio.
    EXPECT_EQ(out.back().pin, 4);
}

// CaptureAreaCmd is sent before the start so the desktop node has an area to grab. Audio is ticked
// 3, then 3, then 1 times, for 7 in all, while the screen node produces frames only between
// StartSourceCmd and StopSourceCmd.
TEST_F(SourceNodeTest, TicksReachOnlyTheActiveNodes)
{
    cameraEnabled = true;
    MakeNode();
    Exec(CaptureAreaCmd(0, 0, 64, 48));
    Start();
    EXPECT_GT(node->desktopNode()->startCount(), 0);
    EXPECT_GT(node->cameraNode()->startCount(), 0); // wired: the start copy came
    EXPECT_GT(audio->startCount(), 0);
    Mode(0);
    for (int i = 0; i < 3; ++i)
        Send(CMD_TICK);
    EXPECT_EQ(audio->ticks.load(), 3); // audio is ticked whenever wired
    EXPECT_TRUE(sink.Media().empty()); // the screen node was not ticked

    Exec(StartSourceCmd(SOURCE_SCREEN));
    EXPECT_TRUE(node->desktopActive());
    EXPECT_FALSE(node->cameraActive());
    for (int i = 0; i < 3; ++i)
        Send(CMD_TICK);
    EXPECT_TRUE(node->timeZeroSet());
    int screenFrames = 0;
    for (const Out &o : sink.Media())
        screenFrames += o.pin == 3 && o.type == Packet::PAK_VIDEO;
    EXPECT_EQ(screenFrames, 3);

    Exec(StopSourceCmd(SOURCE_SCREEN));
    sink.Clear();
    Send(CMD_TICK);
    EXPECT_TRUE(sink.Media().empty());
    EXPECT_EQ(audio->ticks.load(), 7);

    // The stop comes back from every wired node before the node stops.
    Send(CMD_STOP);
    // Zero start count after the stop means every wired child echoed the stop back.
    EXPECT_EQ(node->startCount(), 0);
    EXPECT_FALSE(node->isStarted());
}

// Camera disabled at start: the camera node is not wired, and a camera request only turns on the
// screen.
TEST_F(SourceNodeTest, CameraFlagsFollowTheRootsCameraChoice)
{
    cameraEnabled = false;
    MakeNode();
    Start();
    EXPECT_EQ(node->cameraNode()->startCount(), 0); // not wired
    Exec(StartSourceCmd(SOURCE_CAMERA | SOURCE_SCREEN));
    EXPECT_FALSE(node->cameraActive());
    EXPECT_TRUE(node->desktopActive());
    // A new start clears both until the compositor asks again.
    Send(CMD_STOP);
    cameraEnabled = true;
    Start();
    EXPECT_FALSE(node->desktopActive());
    Exec(StartSourceCmd(SOURCE_CAMERA));
    EXPECT_TRUE(node->cameraActive());
    Exec(StopSourceCmd(SOURCE_CAMERA));
    EXPECT_FALSE(node->cameraActive());
}

// With performance_log on, each tick writes one row per ticked node (desktop, camera, audio),
// sharing one tick number: 2 ticks give 6 rows plus the header, 7 lines. The file must be
// unreadable by group and others.
TEST_F(SourceNodeTest, PerformanceLogWritesEachTickedNodeWithOneTickNumber)
{
    SetGlobal(settings::gkey::performance_log, true);
    cameraEnabled = true;
    MakeNode();
    Start();
    Exec(StartSourceCmd(SOURCE_CAMERA | SOURCE_SCREEN));
    Send(CMD_TICK);
    Send(CMD_TICK);
    Send(CMD_STOP);
    const QString path = QDir(settings->folder()).filePath(QStringLiteral("PerfomanceSource.csv"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], QStringLiteral("Source;Frame;TimeSt;Time"));
    const char *expected[] = {"desktop;0;", "camera;0;", "audio;0;", "desktop;1;", "camera;1;", "audio;1;"};
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(lines[i + 1].startsWith(QString::fromUtf8(expected[i]))) << lines[i + 1].toStdString();
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

// A restart while not running makes no calls. Once started, each current entry is deleted without
// saving and recreated with its own source, volume, mute and mono. m|card is left alone with a log
// line, and m|gone, which has no matching device, gets no call.
TEST_F(SourceNodeTest, AudioRestartRecreatesInputsExceptTheCaptureDevicesOwn)
{
    MakeNode();
    root->devices = {{"Card audio", 102, "m|card", "card"}, {"Mic", 101, "m|mic", "mic"}, {"Line", 103, "m|line", "line"}};
    root->current = {{"m|card", "Card audio", 102, 2, true, 1.0, false, false},
                     {"m|mic", "Mic", 101, 0, true, 0.5, true, false},
                     {"m|gone", "Gone", 101, 5, true, 1.0, false, false},
                     {"m|line", "Line", 103, 1, true, 1.5, false, true}};
    Exec(RestartAudioDevicesCmd()); // not running: nothing
    EXPECT_TRUE(root->calls.empty());

    Start();
    TestLogCapture log;
    Exec(RestartAudioDevicesCmd());
    EXPECT_TRUE(log.contains(QStringLiteral(" Don't restart device [Card audio] [m|card]")));
    const std::vector<std::string> expected = {
        "delete -1 m|mic nosave", "create 1 0 m|mic 0.50 1 0", "delete -1 m|line nosave", "create 1 1 m|line 1.50 0 1"};
    EXPECT_EQ(root->calls, expected);
}

// Zero is at 1000, so a stop point of 4000 is forwarded as 3000.
TEST_F(SourceNodeTest, StopTimePointIsRebasedAndTheCameraNodeIsFound)
{
    MakeNode();
    Start();
    Mode(0);
    In(Video(1000, kScreen), 0);
    Exec(SetStopTimePointCmd(4000));
    ASSERT_EQ(root->stopPoints.size(), 1u);
    EXPECT_DOUBLE_EQ(root->stopPoints[0], 3000);
    // The programme's pictures take whole periods from time zero: a point
    // goes to the nearest end of one, so the sound ends with them.
    ASSERT_NE(GetSettings(), nullptr);
    const double period = BroadcastFramePeriodMs(*GetSettings());
    ASSERT_GT(period, 0.0);
    // 4000 + 0.4 period rebases to 3000 + 0.4 period and rounds down to the nearest period end; +
    // 0.6 period rounds up one period.
    Exec(SetStopTimePointCmd(4000 + 0.4 * period));
    Exec(SetStopTimePointCmd(4000 + 0.6 * period));
    ASSERT_EQ(root->stopPoints.size(), 3u);
    EXPECT_NEAR(root->stopPoints[1], std::round(3000 / period) * period, 1e-6);
    EXPECT_NEAR(root->stopPoints[2], std::round(3000 / period + 1) * period, 1e-6);
    // The find command is answered with the node's own camera child, which is a CameraCommander.
    FindCameraSourceCommanderCmd find;
    node->execCommand(&find);
    EXPECT_EQ(find.m_cameraNode, node->cameraNode());
    EXPECT_NE(dynamic_cast<CameraCommander *>(find.m_cameraNode), nullptr);
}

// Frames of the registry device are collected and thrown away.
class DeviceTarget : public CommandTarget
{
public:
    DeviceTarget() : CommandTarget(nullptr, "Card", false) {}
    // The handler's frames are deleted on arrival so they never accumulate.
    void AddPacket(Packet *p) override { delete p; }
};

// Brings the device's model to valid with system time = device time + offset.
void WarmDevice(DeviceCallbackHandlerVideo &h, double offset)
{
    // 41 frames 40 ms apart, device times 100 to 1700, each a 4x2 RGB32 picture with stride 16 (32
    // bytes), and system time set to device time plus the offset.
    std::vector<char> picture(16 * 2);
    for (int i = 0; i < 41; ++i) {
        const double t = 100.0 + 40.0 * i;
        h.ProcessVideoFrameCallback(t, t + offset, int(picture.size()), picture.data(), 4, 2, VideoFrame::RGB32, 16,
                                    false, nullptr);
    }
}

// Run with sync on and off. The device is warmed with offset 500 before the node starts, lost
// through ResetDevice, then restarted with offset 800. When sync is on, the loss and the return
// each post DeviceSyncLostCmd, giving counts 1 and then 2. Either way, the output times plus zero
// must match the input times to 0.01 ms, so neither event shifts the time line.
TEST_F(SourceNodeTest, DeckLinkModelLocksKeepsTheOldModelWhenLostAndReturnsWithoutAJump)
{
    constexpr int kDevice = 57;
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "BlackMagicSync on" : "BlackMagicSync off");
        SetGlobal(settings::gkey::BlackMagicSync, on);
        DeviceTarget card;
        DeviceCallbackHandlerVideo handler;
        handler.SetAllocator(&card, 0);
        handler.Start(kDevice);
        DeviceCallbackHandler::SetGlobalSynkDevice(kDevice);
        WarmDevice(handler, 500.0);
        double rate = 0, offset = 0;
        ASSERT_EQ(DeviceCallbackHandler::GetGlobalSynkDevice(rate, offset), kDevice);

        MakeNode();
        Start();
        Mode(0);
        TestLogCapture log;
        In(Sync(10000), 9);
        // The first sync after zero is awaited locks to the device model only when BlackMagicSync
        // is on.
        EXPECT_EQ(node->syncLocked(), on);
        In(Video(10000, kScreen), 0); // zero at the mapped time
        const double zero = node->timeZero();
        In(Sync(10040), 9);

        handler.ResetDevice(); // the model is lost
        ASSERT_EQ(DeviceCallbackHandler::GetGlobalSynkDevice(rate, offset), -1);
        In(Sync(10080), 9);
        EXPECT_EQ(root->syncLost, on ? 1 : 0);

        handler.Start(kDevice); // back, with another offset
        DeviceCallbackHandler::SetGlobalSynkDevice(kDevice);
        WarmDevice(handler, 800.0);
        ASSERT_EQ(DeviceCallbackHandler::GetGlobalSynkDevice(rate, offset), kDevice);
        In(Sync(10120), 9);
        In(Video(10160, kScreen), 0);
        EXPECT_EQ(root->syncLost, on ? 2 : 0);

        std::vector<double> times;
        // Out 5 is skipped, since it repeats the sync packets already seen on out 3.
        for (const Out &o : sink.Media())
            if (o.pin != 5)
                times.push_back(o.time + zero);
        // The time line runs on through loss and return.
        const std::vector<double> expected = {10000, 10040, 10080, 10120, 10160};
        ASSERT_EQ(times.size(), expected.size());
        for (size_t i = 0; i < times.size(); ++i)
            EXPECT_NEAR(times[i], expected[i], 0.01) << i;
        EXPECT_EQ(log.contains(QStringLiteral("SourceCommander BlackMagicSynk Start Device Offset B 500.00")), on);
        EXPECT_EQ(log.contains(QStringLiteral("SourceCommander BlackMagicSynk Lost Device Synk")), on);
        EXPECT_EQ(log.contains(QStringLiteral("SourceCommander BlackMagicSynk Restart Device Offset B")), on);

        handler.Stop();
        DropNode();
        sink.Clear();
    }
}

} // namespace
