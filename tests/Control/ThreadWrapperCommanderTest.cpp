/*
 * Drives a ThreadWrapperCommander placed between a SourceNode and a RecordingSink stage, with a
 * RecordingRoot as command root that captures what the wrapper executes and posts. Each test
 * builds a Harness, which installs settings through the static settings reader, wires input pins 0
 * and 1 into the wrapper and both outputs to the stage. Packets queue through the source, and the
 * wrapper's thread takes them only after start(), so several tests inspect the queues before any
 * thread runs. The cases cover the merge order, which pins are served, start/stop hand-off,
 * time-outs, stuck detection, queue-size reports, memory-shortage drops, the muxer's network cut,
 * clean-up at stop and debug text. After most scopes LivePackets must be zero, so every counted
 * packet created has been freed.
 */
#include "Control/ThreadWrapperCommander.h"

#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/MemoryCommands.h"
#include "Control/commands/PreviewCommands.h"
#include "Control/Packet.h"
#include "Control/PacketQueue.h"
#include "Control/RootTarget.h"
#include "Control/SystemTime.h"
#include "Control/VideoFrame.h"

#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"

#include <gtest/gtest.h>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Counted media: audio, or an H.264 access unit (key frame or not).
Packet *NewMedia(Packet::PACKET_TYPE type, unsigned n, double t, bool key = false)
{
    Packet *p = nullptr;
    if (type == Packet::PAK_AUDIO) {
        p = NewLiveMedia(Packet::PAK_AUDIO, n);
    } else {
        auto *v = new Live<VideoFrame>(0u, n, false);
        v->m_format = VideoFrame::H264VSOFTS;
        v->m_key_frame = key;
        p = v;
    }
    // t becomes the creation time. The tests read it back as each item's time and expect the merge
    // to order by it.
    p->SetCreationTime(t);
    return p;
}

// Stands in for the root: records what the wrapper executes through it and
// what it posts to the main thread.
class RecordingRoot : public CommandTarget
{
public:
    // Registers itself as the global root target and as the post function. The destructor undoes
    // both, so a later test does not find a dead root.
    RecordingRoot() : CommandTarget(nullptr, "Root", false)
    {
        SetRootCommandTarget(this);
        // Posted commands are recorded under m and then deleted here, since nothing else receives
        // them.
        SetPostCommandFunction([this](Command *c) {
            {
                std::lock_guard<std::mutex> g(m);
                posted.push_back(c->type());
                if (c->type() == cmd_id::BroadcastErrorNotifyCmd)
                    errorCodes.push_back(static_cast<BroadcastErrorNotifyCmd *>(c)->m_code);
                if (c->type() == cmd_id::NotifyMuxerInternetDropCmd) {
                    auto *d = static_cast<NotifyMuxerInternetDropCmd *>(c);
                    drops.push_back({d->m_markedVideoTotal, d->m_markedAudioTotal, d->m_markedDurationMs});
                }
            }
            delete c;
        });
    }
    ~RecordingRoot() override
    {
        SetPostCommandFunction({});
        SetRootCommandTarget(nullptr);
    }

    void execCommand(Command *c) override
    {
        // The reset hook is copied under the lock and run after the lock is released. m is not
        // recursive, so a hook that leads back into execCommand on this thread would otherwise
        // deadlock.
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> g(m);
            executed.push_back(c->type());
            switch (c->type()) {
            case cmd_id::NotifyProcessorQueueSizeCmd:
                sizes.push_back(static_cast<NotifyProcessorQueueSizeCmd *>(c)->m_queueSize);
                break;
            case cmd_id::NotifyVideoEncoderQueueSizeCmd:
                sizes.push_back(static_cast<NotifyVideoEncoderQueueSizeCmd *>(c)->m_queueSize);
                break;
            case cmd_id::NotifyAudioEncoderQueueSizeCmd:
                sizes.push_back(static_cast<NotifyAudioEncoderQueueSizeCmd *>(c)->m_queueSize);
                break;
            case cmd_id::NotifyAudioVideoMuxerQueueSizeCmd: {
                auto *n = static_cast<NotifyAudioVideoMuxerQueueSizeCmd *>(c);
                sizes.push_back(n->m_videoQueueSize);
                audioSizes.push_back(n->m_audioQueueSize);
                profiles.push_back(n->m_profile);
                break;
            }
            case cmd_id::ForceResetCommanderOnStuckCmd:
                resetTimes.push_back(GetSystemTimeMillisec());
                hook = onForceReset;
                break;
            case cmd_id::DisplayTextCmd:
                texts.push_back(static_cast<DisplayTextCmd *>(c)->m_text);
                break;
            default:
                break;
            }
        }
        if (hook)
            hook();
        // Passes the command on to the base, so the wrapper, added as a child target, also
        // receives commands executed on the root, such as the memory alert.
        CommandTarget::execCommand(c);
    }

    int count(int type)
    {
        std::lock_guard<std::mutex> g(m);
        return int(std::count(executed.begin(), executed.end(), type));
    }
    template <class T>
    T copy(const T &v)
    {
        std::lock_guard<std::mutex> g(m);
        return v;
    }

    struct Drop
    {
        int video;
        int audio;
        double duration;
    };
    std::mutex m;
    std::vector<int> executed, posted, errorCodes, sizes, audioSizes, profiles;
    std::vector<double> resetTimes;
    std::vector<QString> texts;
    std::vector<Drop> drops;
    std::function<void()> onForceReset;
};

ThreadWrapperSettings Shrunk()
{
    ThreadWrapperSettings s;
    s.tcpTimeOutMs = 100000; // stuck detection out of the way unless a test wants it
    // Bounds how long a sender of start or stop waits for its packet to pass before a forced
    // reset. 5000 ms keeps this out of the way except in the time-out test.
    s.startStopTimeOutMs = 5000;
    return s;
}

// source -> wrapper (in 0 video, in 1 audio) -> stage; the root records.
struct Harness
{
    explicit Harness(int kind, bool wirePin0 = true, bool wirePin1 = true, ThreadWrapperSettings s = Shrunk())
    {
        // The reader is static, so every wrapper built while this Harness lives gets s. The
        // destructor clears it again.
        ThreadWrapperCommander::SetSettingsReader([s] { return s; });
        wrapper = std::make_shared<ThreadWrapperCommander>(nullptr, "W");
        wrapper->setKind(kind);
        wrapper->SetWrapperId(7);
        // Pins can be left unwired so a test can connect its own pin, as the pin test does with
        // pin 2.
        if (wirePin0)
            source.ConnectTo(*wrapper, 0, 0);
        if (wirePin1)
            source.ConnectTo(*wrapper, 1, 1);
        wrapper->ConnectTo(stage, 0, 0);
        wrapper->ConnectTo(stage, 1, 1);
        root.addCommandTarget(wrapper);
    }
    ~Harness()
    {
        // The stage is released first so that a thread blocked handing it a packet can return.
        // Only then is the thread terminated and the static reader cleared.
        stage.release();
        wrapper->TerminateThread(false);
        ThreadWrapperCommander::SetSettingsReader({});
    }
    void start() { wrapper->initialize(); }
    // Gives direct access to the wrapper's incoming queue for pin, so tests can read it or add to
    // it without going through the source.
    PacketQueue *queue(int pin) { return wrapper->findIncomingConnectionById(pin)->queue.get(); }
    // Applies the settings as the first start packet does, without a thread.
    void startBroadcastState(int profile = 10)
    {
        CommandPacket p(CMD_START);
        p.SetProfile(profile);
        wrapper->StartBroadcast(&p);
    }

    RecordingRoot root;
    SourceNode source;
    RecordingSink stage{"Stage"};
    std::shared_ptr<ThreadWrapperCommander> wrapper;
};

} // namespace

TEST(ThreadWrapperCommander, MergesOldestFirstWithVideoOnTies)
{
    {
        Harness h(node_kind::ThreadWrapperProcessor);
        // Queued before the thread runs, so the merge sees both queues full.
        const double video[] = {100, 300, 500};
        const double audio[] = {100, 200, 400, 600};
        for (double t : video)
            h.source.SendPacket(NewMedia(Packet::PAK_VIDEO, unsigned(t), t), 0);
        for (double t : audio)
            h.source.SendPacket(NewMedia(Packet::PAK_AUDIO, unsigned(t) + 1, t), 1);
        h.start();
        // Seven items: three video and four audio.
        ASSERT_TRUE(WaitFor([&] { return h.stage.size() == 7; }));
        const auto items = h.stage.snapshot();
        // At 100 both pins tie and video (pin 0) goes first. After that each item is the older of
        // the two queue heads: 200 audio, 300 video, 400 audio, 500 video, 600 audio.
        const int pins[] = {0, 1, 1, 0, 1, 0, 1};
        const double times[] = {100, 100, 200, 300, 400, 500, 600};
        for (size_t i = 0; i < 7; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(items[i].pin, pins[i]);
            EXPECT_EQ(items[i].time, times[i]);
            EXPECT_EQ(items[i].wrapperId, 7);
        }
        // Stamped with the size of its pin's queue as the merge counted it.
        // Stamped with the size of its pin's queue as the merge counted it,
        // pending packets not included.
        EXPECT_EQ(items[0].qsize, 3);
        EXPECT_EQ(items[1].qsize, 3);
    }
    // Checked after the scope, once the Harness with its queues, thread and stage is gone.
    EXPECT_EQ(LivePackets(), 0);
}

TEST(ThreadWrapperCommander, ServesOnlyInputPinsZeroAndOne)
{
    struct Case
    {
        const char *name;
        int inPin;
        size_t delivered;
        int outPin;
    };
    // Packets enter on the case's input pin and leave on the same output pin. Pin 2 is never taken
    // from, so all three packets stay queued there.
    const Case cases[] = {
        {"pin 1 alone goes out on pin 1", 1, 3, 1},
        {"pin 0 alone goes out on pin 0", 0, 3, 0},
        {"pin 2 is never served", 2, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Both default pins are left unwired, so only the case's pin carries packets.
            Harness h(node_kind::ThreadWrapperPlain, false, false);
            h.source.ConnectTo(*h.wrapper, 0, c.inPin);
            h.start();
            for (unsigned i = 0; i < 3; ++i)
                h.source.SendPacket(NewMedia(Packet::PAK_AUDIO, i, i), 0);
            if (c.delivered) {
                ASSERT_TRUE(WaitFor([&] { return h.stage.size() == c.delivered; }));
                for (const auto &it : h.stage.snapshot())
                    EXPECT_EQ(it.pin, c.outPin);
            } else {
                // There is nothing to wait for, so 50 ms is allowed for a wrong delivery to show
                // up.
                QThread::msleep(50);
                EXPECT_EQ(h.stage.size(), 0u);
                EXPECT_EQ(h.queue(c.inPin)->Size(), 3);
            }
        }
        EXPECT_EQ(LivePackets(), 0);
    }
}

TEST(ThreadWrapperCommander, StartAndStopPassInStepUnderLoad)
{
    {
        Harness h(node_kind::ThreadWrapperMuxer);
        h.start();
        std::atomic<bool> stop{false};
        std::vector<std::thread> senders;
        for (int pin : {0, 1}) {
            // Two senders flood pins 0 and 1 every 200 µs with current-time media, so each start
            // and stop travels amid traffic.
            senders.emplace_back([&, pin] {
                unsigned n = 0;
                while (!stop.load()) {
                    h.source.SendPacket(NewMedia(pin ? Packet::PAK_AUDIO : Packet::PAK_VIDEO, n++,
                                                 GetSystemTimeMillisec()),
                                        pin);
                    QThread::usleep(200);
                }
            });
        }
        for (unsigned round = 1; round <= 5; ++round) {
            QThread::msleep(10);
            h.source.SendPacket(NewLiveCommand(CMD_START, round), 0);
            // The sender goes on only after the stage has the start.
            EXPECT_TRUE(h.stage.has(CMD_START, round));
            // startCount reads 1 while a start has passed without its stop, and 0 again after the
            // stop.
            EXPECT_EQ(h.wrapper->startCount(), 1);
            QThread::msleep(10);
            h.source.SendPacket(NewLiveCommand(CMD_STOP, round), 0);
            EXPECT_TRUE(h.stage.has(CMD_STOP, round));
            EXPECT_EQ(h.wrapper->startCount(), 0);
        }
        stop = true;
        for (auto &t : senders)
            t.join();
    }
    EXPECT_EQ(LivePackets(), 0);
}

// Two starts sent at once used to share one in-flight flag: the second
// sender found it cleared by the first and went on before its own packet
// had passed.
TEST(ThreadWrapperCommander, ConcurrentStartSendersEachWaitForTheirOwnPacket)
{
    {
        Harness h(node_kind::ThreadWrapperMuxer);
        // Each command holds the stage for 20 ms, which widens the window in which two start
        // senders overlap.
        h.stage.slowCommandMs = 20;
        h.start();
        std::atomic<int> early{0};
        for (unsigned round = 0; round < 10; ++round) {
            // Odd and even tags tell the two starts apart. Round 3, for example, uses 7 and 8.
            const unsigned tag0 = round * 2 + 1, tag1 = round * 2 + 2;
            std::thread a([&] {
                h.source.SendPacket(NewLiveCommand(CMD_START, tag0), 0);
                // Checked right after SendPacket returns. A sender that went on before its own
                // start reached the stage counts as early.
                early += h.stage.has(CMD_START, tag0) ? 0 : 1;
            });
            std::thread b([&] {
                h.source.SendPacket(NewLiveCommand(CMD_START, tag1), 1);
                early += h.stage.has(CMD_START, tag1) ? 0 : 1;
            });
            a.join();
            b.join();
            // Two starts passed, so two stops are needed to bring startCount back to 0 before the
            // next round.
            h.source.SendPacket(NewLiveCommand(CMD_STOP), 0);
            h.source.SendPacket(NewLiveCommand(CMD_STOP), 1);
            EXPECT_EQ(h.wrapper->startCount(), 0);
        }
        EXPECT_EQ(early.load(), 0);
    }
    EXPECT_EQ(LivePackets(), 0);
}

TEST(ThreadWrapperCommander, StartStopTimeOutForcesResetThenBoundsTheSecondWait)
{
    struct Case
    {
        const char *name;
        int kind;
        bool resetFreesStage;
        int expectedCode; // 0: none posted
    };
    // With the stage stuck, the processor and the video encoder post their kind's stuck code after
    // the reset. In the muxer case the reset hook frees the stage, and nothing is posted.
    const Case cases[] = {
        {"reset frees the stage: sender goes on", node_kind::ThreadWrapperMuxer, true, 0},
        // Used to wait without limit after the reset.
        {"stage stays stuck: processor", node_kind::ThreadWrapperProcessor, false, BEC_STUCK_THREAD},
        {"stage stays stuck: video encoder", node_kind::ThreadWrapperVideoEncoder, false, BEC_STUCK_VIDEO_ENCODER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        {
            ThreadWrapperSettings s = Shrunk();
            // Sets a 100 ms bound on start/stop waits. startBroadcastState applies it to the
            // wrapper the way a start packet would.
            s.startStopTimeOutMs = 100;
            Harness h(c.kind, true, true, s);
            h.start();
            h.startBroadcastState(); // the time-out comes from the settings
            h.stage.close();
            // The stage is closed and holds commands, so the stop cannot pass until the stage is
            // released.
            h.stage.gateCommands = true;
            if (c.resetFreesStage)
                h.root.onForceReset = [&] { h.stage.release(); };
            const double begin = GetSystemTimeMillisec();
            // The sender blocks here. At 100 ms its wait times out, one forced reset is executed,
            // and a second, bounded wait follows. Either way waited must fall between 95 and 3000
            // ms.
            h.source.SendPacket(NewLiveCommand(CMD_STOP, 1), 0);
            const double waited = GetSystemTimeMillisec() - begin;
            EXPECT_GE(waited, 95.0);
            EXPECT_LT(waited, 3000.0);
            EXPECT_EQ(h.root.count(cmd_id::ForceResetCommanderOnStuckCmd), 1);
            EXPECT_TRUE(log.contains(QStringLiteral("*******Waiting thread time out (100ms). Force Reset Call")));
            const auto codes = h.root.copy(h.root.errorCodes);
            if (c.expectedCode) {
                ASSERT_EQ(codes.size(), 1u);
                EXPECT_EQ(codes[0], c.expectedCode);
                // When the sender gave up, the stage was still holding the stop, so the stop has
                // not arrived.
                EXPECT_FALSE(h.stage.has(CMD_STOP, 1));
            } else {
                EXPECT_TRUE(codes.empty());
                EXPECT_TRUE(h.stage.has(CMD_STOP, 1));
            }
            // Releasing at the end lets the held stop through, so the packet is freed before
            // LivePackets is checked.
            h.stage.release();
            ASSERT_TRUE(WaitFor([&] { return h.stage.has(CMD_STOP, 1); }));
        }
        EXPECT_EQ(LivePackets(), 0);
    }
}

TEST(ThreadWrapperCommander, QueueSizeReportsEveryFifthQueuedAndSeventhTaken)
{
    struct Case
    {
        const char *name;
        int kind;
        int pin;
        int reportType; // 0: none
    };
    const Case cases[] = {
        {"processor", node_kind::ThreadWrapperProcessor, 0, cmd_id::NotifyProcessorQueueSizeCmd},
        {"video encoder", node_kind::ThreadWrapperVideoEncoder, 0, cmd_id::NotifyVideoEncoderQueueSizeCmd},
        {"audio encoder on pin 1 alone", node_kind::ThreadWrapperAudioEncoder, 1,
         cmd_id::NotifyAudioEncoderQueueSizeCmd},
        {"muxer", node_kind::ThreadWrapperMuxer, 0, cmd_id::NotifyAudioVideoMuxerQueueSizeCmd},
        {"plain reports nothing", node_kind::ThreadWrapperPlain, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Only the case's pin is wired, so the audio encoder gets its packets on pin 1 alone.
            Harness h(c.kind, c.pin == 0, c.pin == 1);
            // Profile 4 set here comes back in each of the muxer's reports.
            h.startBroadcastState(4);
            // Eleven packets are queued before the thread starts, so the reports on the queuing
            // side see sizes 1 through 11.
            for (unsigned i = 0; i < 11; ++i)
                h.source.SendPacket(NewMedia(Packet::PAK_VIDEO, i, i), c.pin);
            if (!c.reportType) {
                h.start();
                ASSERT_TRUE(WaitFor([&] { return h.stage.size() == 11; }));
                EXPECT_TRUE(h.root.copy(h.root.sizes).empty());
                continue;
            }
            // Packets 1, 6 and 11, each counted with the packet being queued.
            EXPECT_EQ(h.root.copy(h.root.sizes), (std::vector<int>{1, 6, 11}));
            if (c.kind == node_kind::ThreadWrapperMuxer) {
                EXPECT_EQ(h.root.copy(h.root.audioSizes), (std::vector<int>{0, 0, 0}));
                EXPECT_EQ(h.root.copy(h.root.profiles), (std::vector<int>{4, 4, 4}));
            }
            // The thread reports at packets taken 1 and 8, with the queue as it found it.
            h.start();
            ASSERT_TRUE(WaitFor([&] { return h.stage.size() == 11; }));
            // The report at the first take sees all 11 queued. At the eighth take seven packets
            // have left, so it sees 11 − 7 = 4. Three reports while queuing plus two while taking
            // makes 5.
            EXPECT_EQ(h.root.copy(h.root.sizes), (std::vector<int>{1, 6, 11, 11, 4}));
            EXPECT_EQ(h.root.count(c.reportType), 5);

            // StartBroadcastBeginCmd starts the count of five again.
            StartBroadcastBeginCmd begin;
            // Executed on the root, which passes it on to the wrapper.
            h.root.execCommand(&begin);
            h.stage.close();
        }
        EXPECT_EQ(LivePackets(), 0);
    }
}

TEST(ThreadWrapperCommander, StuckStageIsReportedWithTheKindsCode)
{
    struct Case
    {
        const char *name;
        int kind;
        int pin;
        int code; // 0: none posted
    };
    const Case cases[] = {
        {"processor", node_kind::ThreadWrapperProcessor, 0, BEC_STUCK_THREAD},
        {"plain", node_kind::ThreadWrapperPlain, 0, BEC_STUCK_THREAD},
        {"video encoder", node_kind::ThreadWrapperVideoEncoder, 0, BEC_STUCK_VIDEO_ENCODER},
        {"audio encoder wired on pin 1", node_kind::ThreadWrapperAudioEncoder, 1, BEC_STUCK_AUDIO_ENCODER},
        {"muxer resets but posts nothing", node_kind::ThreadWrapperMuxer, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        {
            ThreadWrapperSettings s = Shrunk();
            s.tcpTimeOutMs = 10; // stuck after 100 ms without progress
            Harness h(c.kind, c.pin == 0, c.pin == 1, s);
            h.startBroadcastState();
            // No thread takes anything: the queue only grows.
            const double begin = GetSystemTimeMillisec();
            unsigned n = 0;
            // About one packet every 5 ms for 260 ms. Stuck is reported after 100 ms without
            // progress, so one or two resets fit in that time.
            while (GetSystemTimeMillisec() - begin < 260) {
                h.source.SendPacket(NewMedia(Packet::PAK_VIDEO, n, n), c.pin);
                ++n;
                QThread::msleep(5);
            }
            const auto resets = h.root.copy(h.root.resetTimes);
            ASSERT_GE(resets.size(), 1u);
            EXPECT_LE(resets.size(), 2u);
            // Recorded after the log line, so the first may be late by its write.
            for (size_t i = 1; i < resets.size(); ++i)
                EXPECT_GE(resets[i] - resets[i - 1], 75.0);
            // Each reset pairs with exactly one stuck line in the log.
            EXPECT_EQ(log.count(QStringLiteral("ThreadWrapperCommander(W): thread stuck")), int(resets.size()));
            const auto codes = h.root.copy(h.root.errorCodes);
            if (c.code) {
                // Each reset posts one error, always with the kind's code. The muxer resets
                // without posting anything.
                EXPECT_EQ(codes.size(), resets.size());
                for (int code : codes)
                    EXPECT_EQ(code, c.code);
            } else {
                EXPECT_TRUE(codes.empty());
            }
        }
        EXPECT_EQ(LivePackets(), 0);
    }
}

TEST(ThreadWrapperCommander, StageThatKeepsTakingIsNotStuck)
{
    ThreadWrapperSettings s = Shrunk();
    // The time-out is only 5 ms, yet each packet is taken before the next one is sent, so progress
    // never stalls long enough to count as stuck.
    s.tcpTimeOutMs = 5;
    Harness h(node_kind::ThreadWrapperProcessor, true, true, s);
    h.start();
    h.startBroadcastState();
    for (unsigned n = 0; n < 40; ++n) {
        h.source.SendPacket(NewMedia(Packet::PAK_VIDEO, n, n), 0);
        ASSERT_TRUE(WaitFor([&] { return h.stage.size() == n + 1; }));
        QThread::msleep(5);
    }
    EXPECT_EQ(h.root.count(cmd_id::ForceResetCommanderOnStuckCmd), 0);
}

TEST(ThreadWrapperCommander, MemoryShortageDropsQueuedVideoOnce)
{
    struct Case
    {
        const char *name;
        int kind;
        int level;
        int queued;
        int commands; // queued among the media, never dropped
        int dropped;  // -1: no drop line at all
    };
    // Expected drops: 25 queued at level 3 lose 7, 20 at level 2 lose 4, and 9 at level 1 lose
    // none. The muxer and the audio encoder keep everything and log no drop line.
    const Case cases[] = {
        {"processor level 3 of 25", node_kind::ThreadWrapperProcessor, 3, 25, 0, 7},
        {"processor level 1 of 9 drops none", node_kind::ThreadWrapperProcessor, 1, 9, 0, 0},
        {"video encoder level 2 of 20", node_kind::ThreadWrapperVideoEncoder, 2, 20, 0, 4},
        {"muxer only clears the level", node_kind::ThreadWrapperMuxer, 3, 25, 0, -1},
        {"audio encoder only clears the level", node_kind::ThreadWrapperAudioEncoder, 3, 25, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        {
            Harness h(c.kind);
            for (int i = 0; i < c.queued; ++i)
                h.source.SendPacket(NewMedia(Packet::PAK_VIDEO, unsigned(i), i), 0);
            for (int i = 0; i < c.commands; ++i)
                h.queue(0)->Add(NewLiveCommand(CMD_AUDIO_LAST)); // straight in: no sender waits
            MemoryShortageAlertCmd alert(c.level);
            h.root.execCommand(&alert);
            // The alert acts when this next packet arrives. For example, 25 queued minus 7 dropped
            // plus this packet leaves 19 in the queue.
            h.source.SendPacket(NewMedia(Packet::PAK_VIDEO, 999, 999), 0);
            const int dropped = c.dropped < 0 ? 0 : c.dropped;
            EXPECT_EQ(h.queue(0)->Size(), c.queued + c.commands - dropped + 1);
            if (c.dropped >= 0) {
                EXPECT_TRUE(log.contains(QStringLiteral("ThreadWrapperCommander(W): Drop %1 video 0 main frame")
                                             .arg(c.dropped)));
            } else {
                EXPECT_FALSE(log.contains(QStringLiteral("ThreadWrapperCommander(W): Drop")));
            }
            // The level was consumed: the next packet drops nothing.
            h.source.SendPacket(NewMedia(Packet::PAK_VIDEO, 1000, 1000), 0);
            EXPECT_EQ(h.queue(0)->Size(), c.queued + c.commands - dropped + 2);
            // There is at most one drop line, since the second packet after the alert drops
            // nothing.
            EXPECT_EQ(log.count(QStringLiteral("ThreadWrapperCommander(W): Drop")), c.dropped >= 0 ? 1 : 0);
        }
        EXPECT_EQ(LivePackets(), 0);
    }
}

TEST(ThreadWrapperCommander, MuxerMarksACutEndingBeforeAKeyFrame)
{
    // Names profile 4 so that the drop log reads Muxer[HD]. The name function is cleared again at
    // the end of the test.
    ThreadWrapperCommander::SetLevelNameFunction([](int level) { return level == 4 ? QStringLiteral("HD") : QString(); });
    struct Case
    {
        const char *name;
        int video;
        int audio;
        int keyEvery;
        int keysBelow; // key frames only among the first ones
        int markedVideo;
        int markedAudio;
    };
    // Limit 300, drop 60: the cut ends at the first key frame 60 or more
    // packets after the oldest unmarked one.
    const Case cases[] = {
        {"key frames every 50: cut of 100", 301, 302, 50, 1000, 100, 100},
        {"no key frame far enough: the last one found", 301, 302, 20, 50, 40, 40},
        {"audio at the limit: no cut", 301, 300, 50, 1000, 0, 0},
        {"video at the limit: no cut", 300, 302, 50, 1000, 0, 0},
        {"no key frame after the start: no cut", 301, 302, 1000, 1000, 0, 0},
    };
    // Keys every 50: the first key at or past 60 is 100, so 100 packets are marked. Keys every 20
    // only below 50 are 0, 20 and 40: none reaches 60, so the last one found, 40, ends the cut.
    // Exactly 300 on either pin is not past the limit. With only key 0 there is no key after the
    // start, so there is no cut.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        {
            Harness h(node_kind::ThreadWrapperMuxer);
            h.startBroadcastState(4);
            // Key frames from packet 0 on: 0, keyEvery, 2 keyEvery...
            for (int i = 0; i < c.video; ++i)
                h.source.SendPacket(NewMedia(Packet::PAK_VIDEO, unsigned(i), i * 10.0, i % c.keyEvery == 0 && i < c.keysBelow),
                                    0);
            for (int i = 0; i < c.audio; ++i)
                h.source.SendPacket(NewMedia(Packet::PAK_AUDIO, unsigned(i), i * 10.0), 1);
            // No thread runs, so the cut is made while packets are being sent. The totals count
            // the marked packets.
            EXPECT_EQ(h.wrapper->MarkedVideoTotal(), c.markedVideo);
            EXPECT_EQ(h.wrapper->MarkedAudioTotal(), c.markedAudio);
            int markedInQueue = 0;
            PacketQueue *vq = h.queue(0);
            // The queue stays locked while its list is read directly, so nothing changes under the
            // loop.
            vq->Lock();
            const auto &list = vq->GetPacketQueueUnsafe();
            for (size_t i = 0; i < list.size(); ++i) {
                if (list[i]->InternetWriteSkip()) {
                    ++markedInQueue;
                    EXPECT_LT(int(i), c.markedVideo); // only the oldest ones
                }
            }
            if (c.markedVideo) {
                // Network output resumes on a key frame.
                EXPECT_TRUE(static_cast<VideoFrame *>(list[size_t(c.markedVideo)])->m_key_frame);
            }
            vq->Unlock();
            EXPECT_EQ(markedInQueue, c.markedVideo);
            const auto drops = h.root.copy(h.root.drops);
            if (c.markedVideo) {
                ASSERT_EQ(drops.size(), 1u);
                EXPECT_EQ(drops[0].video, c.markedVideo);
                EXPECT_EQ(drops[0].audio, c.markedAudio);
                // Packets are 10 ms apart starting at 0, so n marked packets span (n − 1) × 10 ms.
                // With 100 marked that is 990 ms.
                EXPECT_EQ(drops[0].duration, (c.markedVideo - 1) * 10.0);
                EXPECT_TRUE(log.contains(QStringLiteral("ThreadWrapperCommander: Muxer[HD] drop %1 video and %2 audio "
                                                        "frames (V301 A301) TS(0.00 - %3.00)")
                                             .arg(c.markedVideo)
                                             .arg(c.markedAudio)
                                             .arg((c.markedVideo - 1) * 10)));
            } else {
                EXPECT_TRUE(drops.empty());
            }
            h.stage.close();
        }
        EXPECT_EQ(LivePackets(), 0);
    }
    ThreadWrapperCommander::SetLevelNameFunction({});
}

// Every video packet is already marked, so there is no unmarked packet for a cut to start from.
// The call only logs and marks nothing more.
TEST(ThreadWrapperCommander, CutOnFullyMarkedQueueOnlyLogs)
{
    TestLogCapture log;
    Harness h(node_kind::ThreadWrapperMuxer);
    for (unsigned i = 0; i < 3; ++i) {
        Packet *p = NewMedia(Packet::PAK_VIDEO, i, i, true);
        p->SetInternetWriteSkip(true);
        h.queue(0)->Add(p);
    }
    // Both queues are held locked for the call, audio first and then video, and they are released
    // in reverse order.
    h.queue(1)->Lock();
    h.queue(0)->Lock();
    h.wrapper->MuxerQueueDropFrames(h.queue(1), h.queue(0));
    h.queue(0)->Unlock();
    h.queue(1)->Unlock();
    EXPECT_TRUE(log.contains(QStringLiteral("ThreadWrapperCommander: Muxer drop fail: No keyframe found (It is strange)")));
    EXPECT_EQ(h.wrapper->MarkedVideoTotal(), 0);
}

// At the last stop the queued media used to be deleted together with the
// end-of-audio packet behind the stop, while the pending packets survived
// and reached the next broadcast. What is dropped is counted in the log.
TEST(ThreadWrapperCommander, FinalStopDropsMediaButDeliversCommandsBehindIt)
{
    {
        TestLogCapture log;
        Harness h(node_kind::ThreadWrapperMuxer);
        h.start();
        // The start goes first so that the later stop balances it and its clean-up runs.
        h.source.SendPacket(NewLiveCommand(CMD_START, 1), 0);
        h.stage.close();
        // The closed stage blocks on this packet, so the thread stalls while holding video 1.
        h.source.SendPacket(NewMedia(Packet::PAK_VIDEO, 1, GetSystemTimeMillisec()), 0);
        ASSERT_TRUE(WaitFor([&] { return h.stage.blocked.load(); })); // the thread holds video 1
        QThread::msleep(2);
        std::thread stopper([&] { h.source.SendPacket(NewLiveCommand(CMD_STOP, 2), 0); });
        // The stop now waits on pin 0 behind the stalled thread.
        ASSERT_TRUE(WaitFor([&] { return h.queue(0)->Size() == 1; }));
        QThread::msleep(2);
        // Straight into the queue: a sender would wait for the stop to pass.
        for (unsigned i = 10; i < 15; ++i)
            h.queue(1)->Add(NewMedia(Packet::PAK_AUDIO, i, GetSystemTimeMillisec()));
        h.queue(1)->Add(NewLiveCommand(CMD_AUDIO_LAST, 3));
        // Releasing the stage lets video 1 and the stop through. The five audio packets behind the
        // stop are dropped and logged, while the end-of-audio command is still delivered last.
        h.stage.release();
        stopper.join();
        ASSERT_TRUE(WaitFor([&] { return h.stage.has(CMD_AUDIO_LAST, 3); }));
        const auto items = h.stage.snapshot();
        ASSERT_GE(items.size(), 3u);
        EXPECT_EQ(items.back().code, CMD_AUDIO_LAST);
        EXPECT_EQ(items[items.size() - 2].code, CMD_STOP);
        for (const auto &it : items)
            EXPECT_TRUE(it.code != 0 || it.frame < 10) << "audio queued behind the stop was passed on";
        // Both queues end empty, so nothing is left over for a later broadcast.
        EXPECT_EQ(h.queue(0)->Size() + h.queue(1)->Size(), 0);
        EXPECT_TRUE(h.root.copy(h.root.errorCodes).empty());
        EXPECT_TRUE(log.contains(QStringLiteral(": 5 media packets behind the stop dropped")));
    }
    EXPECT_EQ(LivePackets(), 0);
}

TEST(ThreadWrapperCommander, DebugInfoShowsQueueSizeWhenItChanges)
{
    Harness h(node_kind::ThreadWrapperProcessor);
    DisplayDebugInfoCmd on(true);
    h.root.execCommand(&on);
    for (unsigned i = 0; i < 3; ++i) {
        Packet *p = NewMedia(Packet::PAK_VIDEO, i, i);
        h.source.SendPacket(p, 0);
    }
    // Two sync-source packets sit behind three video packets, and all five are queued before the
    // thread starts.
    h.source.SendPacket(NewLiveMedia(Packet::PAK_SYNC_SOURCE, 0), 0);
    h.source.SendPacket(NewLiveMedia(Packet::PAK_SYNC_SOURCE, 0), 0);
    h.start();
    ASSERT_TRUE(WaitFor([&] { return h.stage.size() == 5; }));
    // Only the sync-source packets show, and each size only once.
    const auto texts = h.root.copy(h.root.texts);
    // Video packets add no text. The two sync packets see different sizes, 2 and then 1.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], QStringLiteral("Processor queue: 2"));
    EXPECT_EQ(texts[1], QStringLiteral("Processor queue: 1"));
}

TEST(ThreadWrapperCommander, NullPacketIsLoggedAndNotQueued)
{
    TestLogCapture log;
    Harness h(node_kind::ThreadWrapperProcessor);
    // A null packet is only logged, with a fixed text, and the queue stays empty.
    h.source.SendPacket(nullptr, 0);
    EXPECT_EQ(h.queue(0)->Size(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("ThreadWrapperCommander::ReceivePacketNotification Bad situation. Empty packet")));
}
