/*
 * Drives a CameraCommander between a SourceNode playing the clock, which sends start, stop and
 * tick packets into pin 0, and a CameraSink on output pin 1 that records what leaves. A
 * CameraTestRoot plays the main thread: posted commands run only when a test pumps it, so start
 * and stop run as handshakes, with the clock's half on a thread of its own. The node reaches the
 * capture manager and the camera switch through the static root access set in SetUp, over a
 * simulated card or a scripted system camera. Tests push pictures straight in with AddPacket, and
 * teardown requires every packet deleted.
 */
#include "Commanders/sources/CameraCommander.h"

#include "Commanders/sources/FrameGrabberCommander.h"
#include "Commanders/video/FrameRateConvertor.h"
#include "Control/CommandIds.h"
#include "Control/PacketQueue.h"
#include "Control/RootTarget.h"
#include "Control/SystemTime.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/DeviceCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/PreviewCommands.h"
#include "Control/commands/SourceCommands.h"
#include "capture/CaptureManager.h"
#include "capture/GenericMediaType.h"
#include "settings/HarvolySettings.h"
#include "settings/SettingsObject.h"
#include "support/CameraTestSupport.h"
#include "support/LogCapture.h"
#include "support/PrivateSettings.h"
#include "support/SimulatedCaptureCard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <memory>
#include <thread>

namespace {

// Both the settings' capture device and the simulated card use this id; device events for an id
// that differs from it even by one character leave the camera alone.
constexpr const char *kCardId = "decklink://0/0";

class CameraNode : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The node chooses its device from this setting when it starts, which is why tests that
        // switch devices set it before StartCamera.
        global()->Set(settings::gkey::capture_device, QString::fromLatin1(kCardId));
        // LateStartPostsCode2AndLateStopOnlyLogs lowers this to 200 so that the handshake gives
        // up; here it is large, so pumped handshakes finish first.
        global()->Set(settings::gkey::source_time_out, 10000);

        // Commands posted from any thread go to this root and run when a test calls Pump on the
        // test thread, which plays the main thread.
        root = std::make_unique<CameraTestRoot>();
        SetRootCommandTarget(root.get());
        SetPostCommandFunction([this](Command *cmd) { root->Post(cmd); });

        manager = std::make_shared<CaptureManager>();
        // The card offers only the fixture's 8x4 UYVY format at 1000/25000, 25 fps, and has it
        // current, so a start configures that format unless a test replaces current.
        card = std::make_shared<SimulatedCaptureCard>(kCardId, "Card", MediaTypeList{format});
        card->current = format;
        manager->enumerator().AddDeckLinkDevice(card);
        // The lambdas read manager and cameraEnabled when the node calls them, so a test that
        // swaps manager (UseSystemCamera) or clears cameraEnabled after MakeNode still affects the
        // next start.
        CameraRootAccess access;
        access.captureManager = [this] { return manager; };
        access.cameraEnabled = [this] { return cameraEnabled.load(); };
        CameraCommander::SetRootAccess(access);
    }

    void TearDown() override
    {
        // A started node goes through the full stop handshake first, so no device keeps delivering
        // into a node that is about to be released.
        if (node && node->startState() == 2)
            StopCamera();
        // Runs the commands still posted, so their packets are deleted before the LivePackets
        // check below.
        root->Pump();
        if (node) {
            // The node's own root access is cleared before it is released, and the static one
            // further down, reversing the set-up.
            node->SetRootAccess({});
            node.reset();
        }
        manager.reset();
        card.reset();
        root.reset();
        CameraCommander::SetRootAccess({});
        SetPostCommandFunction({});
        SetRootCommandTarget(nullptr);
        SetSettingsObject(nullptr);
        // Each picture and command packet made by the test or the node must have been deleted by
        // now; a leak on any path shows up here.
        EXPECT_EQ(0, LivePackets()) << "every picture and command packet was deleted";
    }

    // Builds and initialises the node with the settings as they are now.
    void MakeNode()
    {
        // initialize reads the settings, so anything a case needs at construction is set before
        // MakeNode; pin 0 takes the source's packets and output pin 1 feeds the sink.
        node = std::make_shared<CameraCommander>(root.get(), "CameraCommander");
        root->addCommandTarget(node);
        source.ConnectTo(*node, 0, 0);
        node->ConnectTo(sink, 1, 0);
        node->initialize();
    }

    bool PumpUntil(const std::function<bool()> &done, int ms = 10000)
    {
        // Pumping inside the wait lets the main-thread half of a handshake, or a posted event, run
        // while the condition is polled; it gives up after ms, 10 s by default.
        return WaitFor([&] {
            root->Pump();
            return done();
        }, ms);
    }

    // The clock's side of a handshake runs on a thread of its own while the
    // test thread plays the main thread.
    void SendFromClockThread(int code, bool pump = true)
    {
        // The send blocks until the node's handshake ends, so it runs off the test thread while
        // this thread pumps the root; done tells the pump loop when to stop.
        std::atomic<bool> done{false};
        std::thread clock([&] {
            source.SendPacket(NewLiveCommand(code), 0);
            done = true;
        });
        // With pump false nothing runs the main half in time, so the send ends only when its wait
        // gives up, and the posted half stays queued for a later Pump;
        // LateStartPostsCode2AndLateStopOnlyLogs relies on this.
        if (pump) {
            EXPECT_TRUE(PumpUntil([&] { return done.load(); }, 30000));
        }
        clock.join();
    }
    void StartCamera() { SendFromClockThread(CMD_START); }
    void StopCamera() { SendFromClockThread(CMD_STOP); }

    void Tick(bool waitForCamera = false, bool takeNewest = false, double dropFactor = 0)
    {
        // waitForCamera makes the tick wait for a frame, takeNewest keeps only the newest queued
        // frame, and dropFactor adds a share of extra drops per tick;
        // TickFlagsChooseWhichQueuedFramesLeave traces the numbers.
        CommandPacket *t = NewLiveCommand(CMD_TICK);
        t->setWaitForCamera(waitForCamera);
        t->setTakeNewest(takeNewest);
        t->setCameraDropFactor(dropFactor);
        source.SendPacket(t, 0);
    }

    // The capture manager's system side becomes a scripted camera of the
    // kind, chosen in the settings.
    std::shared_ptr<ScriptedSystemCameras> UseSystemCamera(const char *kind, MediaTypeList formats)
    {
        // Replaces the capture manager with one over a scripted system camera and selects that
        // camera in the settings; through the root access lambda the node uses it from its next
        // start.
        auto cams = std::make_shared<ScriptedSystemCameras>("sys://camera0", kind, std::move(formats));
        manager = std::make_shared<CaptureManager>(cams);
        global()->Set(settings::gkey::capture_device, QStringLiteral("sys://camera0"));
        return cams;
    }
    // Every command of a type the root saw, through the observer.
    void Record()
    {
        // Replaces any observer: error codes and frame grabber sync flags are recorded under
        // recordLock, and the audio check is handed to answerAudioCheck when a case sets one, so
        // that the case can fill in the answer.
        root->observe = [this](Command *cmd) {
            std::lock_guard<std::mutex> g(recordLock);
            if (cmd->type() == cmd_id::BroadcastErrorNotifyCmd)
                errors.push_back(static_cast<BroadcastErrorNotifyCmd *>(cmd)->m_code);
            if (cmd->type() == cmd_id::SetFrameGrabberSync)
                syncs.push_back(static_cast<SetFrameGrabberSync *>(cmd)->m_keep_own_timer);
            if (cmd->type() == cmd_id::AudioRecordingCaptureManagerEnableCheckCmd && answerAudioCheck)
                answerAudioCheck(static_cast<AudioRecordingCaptureManagerEnableCheckCmd *>(cmd));
        };
    }
    void PostEvent(const std::string &id, int state)
    {
        // Posts the event as a device would, then pumps at once, so the node has handled it before
        // the test checks the state.
        PostCommandToMainThread(new DeviceStateEventCmd(id, state));
        root->Pump();
    }

    settings::SettingsHandler<settings::GlobalSettings> global() { return m_settings.store().GetGlobal(); }
    // -1 tells a node without camera 0 apart from one with an empty queue.
    int queued() { return node->camera(0) ? node->camera(0)->m_queue->Size() : -1; }

    PrivateSettings m_settings;
    std::unique_ptr<CameraTestRoot> root;
    // 8x4 UYVY at 1000/25000: 25 fps, 40 ms a frame, progressive.
    MediaTypePtr format = std::make_shared<GenericMediaType>(VideoFrame::UYVY, 8, 4, 1000, 25000, false);
    std::shared_ptr<CaptureManager> manager;
    std::shared_ptr<SimulatedCaptureCard> card;
    std::atomic<bool> cameraEnabled{true};
    SourceNode source;
    CameraSink sink;
    std::shared_ptr<CameraCommander> node;
    std::mutex recordLock;
    std::vector<int> errors;  // guarded by recordLock
    std::vector<bool> syncs;  // guarded by recordLock
    std::function<void(AudioRecordingCaptureManagerEnableCheckCmd *)> answerAudioCheck;
};

// A UYVY format of w by h at s/d frames a second, for example 1000 and 30000 for 30 fps.
MediaTypePtr Format(long w, long h, long d, long s, bool interlaced = false)
{
    return std::make_shared<GenericMediaType>(VideoFrame::UYVY, w, h, d, s, interlaced);
}

TEST_F(CameraNode, FramesBeforeTheFirstTickAreDeletedAndNotCounted)
{
    MakeNode();
    StartCamera();
    ASSERT_EQ(2, node->startState());
    ASSERT_EQ(1, node->cameraCount());

    // The queue stays closed until the first tick, so these three pictures are deleted on arrival
    // instead of being queued or counted as drops.
    for (unsigned n = 0; n < 3; ++n)
        node->AddPacket(NewCameraPicture(n));
    EXPECT_EQ(0, queued());
    EXPECT_EQ(0, LivePackets()) << "the early frames are gone";

    // The first tick opens the queue but finds it empty, so only the tick itself reaches the sink.
    Tick();
    EXPECT_TRUE(sink.pictures().empty()) << "nothing was queued";
    EXPECT_EQ(1, sink.ticks());
    node->AddPacket(NewCameraPicture(3));
    Tick();
    EXPECT_EQ(std::vector<unsigned>{3}, sink.numbers());
    // Picture 3 after the deleted 0 to 2 counts as no gap, since those pictures were never
    // counted.
    EXPECT_EQ(0, node->droppedFrames());
    EXPECT_EQ(0, node->gapFrames());

    // The tick leaves behind the frames it carries.
    const auto arrivals = sink.arrivals();
    ASSERT_EQ(4u, arrivals.size());
    EXPECT_EQ(CMD_START, arrivals[0].code);
    EXPECT_EQ(CMD_TICK, arrivals[1].code);
    // Code 0 is the picture: it reaches the sink ahead of the tick that carried it.
    EXPECT_EQ(0, arrivals[2].code);
    EXPECT_EQ(CMD_TICK, arrivals[3].code);
}

TEST_F(CameraNode, FullQueueErasesOneFramePerArrivalAndLogsOncePerFiveSeconds)
{
    TestLogCapture log;
    // With a limit of 3, the fourth arrival and each one after it erases one queued frame: 10
    // arrivals leave 3 queued and 7 dropped.
    global()->Set(settings::gkey::camera_queue_size_limit, 3);
    MakeNode();
    StartCamera();
    Tick();
    // The erase line waits for 5 s on the program's clock since the last one
    // (none yet: time 0).
    ASSERT_TRUE(WaitFor([] { return GetSystemTimeMillisec() > 5100; }, 8000));
    for (unsigned n = 0; n < 10; ++n) {
        node->AddPacket(NewCameraPicture(n));
        EXPECT_LE(queued(), 3);
    }
    EXPECT_EQ(3, queued());
    EXPECT_EQ(7, node->droppedFrames());
    // Only the first erase is logged, when the queue had been cut to 2 with one frame dropped; the
    // other six fall within the following 5 s.
    EXPECT_EQ(1, log.count("CameraCommander::AddPacket Erase Frame, Qsize 2, total Drop 1"));
    EXPECT_EQ(1, log.count("CameraCommander::AddPacket Erase Frame"));
}

TEST_F(CameraNode, TickFlagsChooseWhichQueuedFramesLeave)
{
    // Worked drop factors: 0.25 builds up to one extra drop on the fourth tick, so 3 goes and 4 is
    // delivered; 1.5 drops one before the first delivery, keeping 0.5, then two before the second,
    // delivering 1 and 4 with 3 dropped; a factor of 40 is cut to 29 drops.
    struct Case
    {
        const char *name;
        unsigned queued;
        int ticks;
        bool takeNewest;
        double dropFactor;
        std::vector<unsigned> delivered;
        int dropped;
    } cases[] = {
        {"plain: one frame per tick, oldest first", 5, 3, false, 0, {0, 1, 2}, 0},
        {"drop factor 0.25: one extra frame every fourth tick", 8, 4, false, 0.25, {0, 1, 2, 4}, 1},
        {"drop factor 1.5", 8, 2, false, 1.5, {1, 4}, 3},
        {"drop factor capped at 29", 40, 1, false, 40, {29}, 29},
        {"take newest", 5, 1, true, 0, {4}, 4},
        {"take newest with nothing else queued", 1, 1, true, 0, {0}, 0},
        {"drop factor with an empty queue keeps its share", 0, 3, false, 0.5, {}, 0},
    };
    // High enough that the queue limit erases nothing here, since the largest case queues 40.
    global()->Set(settings::gkey::camera_queue_size_limit, 100);
    MakeNode();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts the camera afresh and expects its dropped count from zero; sink.clear
        // forgets the start and the opening tick, so only this case's ticks and pictures are
        // compared.
        StartCamera();
        Tick();
        sink.clear();
        for (unsigned n = 0; n < c.queued; ++n)
            node->AddPacket(NewCameraPicture(n));
        for (int t = 0; t < c.ticks; ++t)
            Tick(false, c.takeNewest, c.dropFactor);
        EXPECT_EQ(c.delivered, sink.numbers());
        EXPECT_EQ(c.dropped, node->droppedFrames());
        EXPECT_EQ(c.ticks, sink.ticks());
        StopCamera();
        // Runs what the stop left posted before the next case starts.
        root->Pump();
    }
}

TEST_F(CameraNode, WaitForCameraWaitsForTheNextFrame)
{
    MakeNode();
    StartCamera();
    Tick();
    // Adds the frame 100 ms later from another thread, while the test thread's tick is waiting for
    // it.
    std::thread camera([&] {
        QThread::msleep(100);
        node->AddPacket(NewCameraPicture(42));
    });
    // Picture 42 reaches the sink only if this tick waits for it; without the flag the tick would
    // find the queue empty.
    Tick(true);
    camera.join();
    EXPECT_EQ(std::vector<unsigned>{42}, sink.numbers()) << "the tick waited for the camera's frame";
}

TEST_F(CameraNode, SilentCameraIsLostAfterTheShortTimeOutThenSendsPacedBlackFramesThenRecovers)
{
    TestLogCapture log;
    MakeNode();
    StartCamera();
    Tick();
    // More than ten frames end the long warm-up time-out.
    for (unsigned n = 0; n < 11; ++n) {
        node->AddPacket(NewCameraPicture(n));
        Tick();
    }
    ASSERT_EQ(11u, sink.numbers().size());
    Tick();
    EXPECT_EQ(CAMERA_OK, node->camera(0)->m_state.load()) << "not lost at once";
    // 550 ms of silence exceed the 500 ms short time-out that applies once warm-up is over.
    QThread::msleep(550);
    Tick();
    EXPECT_EQ(CAMERA_LOST, node->camera(0)->m_state.load());
    // The loss is logged once, by the tick that finds it.
    EXPECT_EQ(1, log.count("CameraCommander: ----- DEVICE[0] LOST ("));

    sink.clear();
    sink.keepBytes = true;
    QElapsedTimer paced;
    paced.start();
    // Five waiting ticks at 40 ms each must take at least 180 ms, which allows 10 % slack.
    const int kTicks = 5;
    for (int t = 0; t < kTicks; ++t)
        Tick(true);
    // Each lost tick with the wait flag sleeps one broadcast period (25 fps).
    EXPECT_GE(paced.elapsed(), qint64(kTicks * 40 * 9 / 10));
    const auto black = sink.pictures();
    ASSERT_EQ(size_t(kTicks), black.size());
    for (const auto &p : black) {
        EXPECT_TRUE(p.black);
        EXPECT_EQ(0, p.sourceId);
        EXPECT_EQ(VideoFrame::RGB24, p.format);
        // 320 by 240 RGB24 at 3 bytes a pixel gives 960 bytes a line and 230400 bytes in all.
        EXPECT_EQ(320, p.width);
        EXPECT_EQ(240, p.height);
        EXPECT_EQ(960, p.bytesPerLine);
        ASSERT_EQ(size_t(960 * 240), p.bytes.size());
        EXPECT_EQ(0, p.bytes.front()) << "black around the text";
        // Counts the bytes brighter than 128; more than 300 of them means text was drawn on the
        // black.
        size_t lit = 0;
        for (unsigned char b : p.bytes)
            lit += b > 128;
        EXPECT_GT(lit, 300u) << "the text is drawn";
    }

    sink.clear();
    // Two frames end the loss: the node logs OK with a count of 2, and a plain tick delivers the
    // older one, 99.
    node->AddPacket(NewCameraPicture(99));
    node->AddPacket(NewCameraPicture(100));
    Tick();
    EXPECT_EQ(1, log.count("CameraCommander: ++++++ DEVICE[0] OK (2 frames)"));
    EXPECT_EQ(CAMERA_OK, node->camera(0)->m_state.load());
    EXPECT_EQ(std::vector<unsigned>{99}, sink.numbers()) << "the same tick takes a real frame again";
}

TEST_F(CameraNode, SilentCameraGetsTheLongTimeOutWhileWarmingUp)
{
    TestLogCapture log;
    MakeNode();
    StartCamera();
    QElapsedTimer since;
    since.start();
    Tick();
    // Two frames do not end the warm-up.
    node->AddPacket(NewCameraPicture(0));
    Tick();
    node->AddPacket(NewCameraPicture(1));
    Tick();
    // After warm-up, 600 ms of silence would count as lost, but with only two frames the long
    // time-out still holds.
    QThread::msleep(600);
    Tick();
    EXPECT_EQ(CAMERA_OK, node->camera(0)->m_state.load()) << "500 ms are not enough during warm-up";
    // Ticks until the loss is found, which must take at least 9.9 s from the start.
    ASSERT_TRUE(WaitFor([&] {
        Tick();
        return node->camera(0)->m_state.load() == CAMERA_LOST;
    }, 15000));
    EXPECT_GE(since.elapsed(), qint64(9900));
    EXPECT_EQ(1, log.count("CameraCommander: ----- DEVICE[0] LOST ("));
}

TEST_F(CameraNode, GapsInFrameNumbersPostDropNotices)
{
    // In 5 9 10 12 the jumps of 3 and 1 post two notices, the last carrying the running total of
    // 4; a number below the last one posts a notice but adds nothing to the gap.
    struct Case
    {
        const char *name;
        std::vector<unsigned> numbers;
        int notices;
        int gapTotal;
    } cases[] = {
        {"7 8 10: one notice, gap 1", {7, 8, 10}, 1, 1},
        {"7 8 9: none", {7, 8, 9}, 0, 0},
        {"5 9 10 12: two notices, gap 4", {5, 9, 10, 12}, 2, 4},
        {"a counter that goes back is a notice without a gap", {4, 5, 2, 3}, 1, 0},
    };
    std::vector<int> gaps;
    // Set before MakeNode; notices are posted commands, so they reach this observer only at the
    // Pump below.
    root->observe = [&](Command *cmd) {
        if (cmd->type() == cmd_id::NotifyCameraDropFramesCmd)
            gaps.push_back(static_cast<NotifyCameraDropFramesCmd *>(cmd)->m_gap_frames);
    };
    MakeNode();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gaps.clear();
        StartCamera();
        Tick();
        for (unsigned n : c.numbers) {
            node->AddPacket(NewCameraPicture(n));
            Tick();
        }
        root->Pump();
        EXPECT_EQ(size_t(c.notices), gaps.size());
        if (!gaps.empty()) {
            EXPECT_EQ(c.gapTotal, gaps.back());
        }
        // The expected totals are per case, so gapFrames starts again with each case's start.
        EXPECT_EQ(c.gapTotal, node->gapFrames());
        StopCamera();
    }
}

TEST_F(CameraNode, EachDeinterlaceMethodRemovesTheCombing)
{
    // Rows alternate between dark (16) and bright (235) luma bytes.
    const auto combed = [](int row) { return static_cast<unsigned char>(row % 2 ? 235 : 16); };
    // Blend keeps UYVY and marks the picture deinterlaced with 2; discard keeps UYVY with 0; field
    // returns RGB32, and from 1920x1080 it gives 1280x720, the width capped and the height scaled
    // by the same 2/3.
    struct Case
    {
        const char *name;
        int method;
        int width, height;
        int format;
        int outWidth, outHeight;
        int deinterlaced;
    } cases[] = {
        {"blend", 0, 16, 8, VideoFrame::UYVY, 16, 8, 2},
        {"discard", 1, 16, 8, VideoFrame::UYVY, 16, 8, 0},
        {"field", 2, 16, 8, VideoFrame::RGB32, 16, 8, 0},
        {"field caps the width at 1280", 2, 1920, 1080, VideoFrame::RGB32, 1280, 720, 0},
    };
    MakeNode();
    sink.keepBytes = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        global()->Set(settings::gkey::deinterlace_method, c.method);
        // The card's current format is marked interlaced, and the camera picks this up at start as
        // m_interlaced.
        card->current = std::make_shared<GenericMediaType>(VideoFrame::UYVY, c.width, c.height, 1000, 25000, true);
        StartCamera();
        ASSERT_TRUE(node->camera(0)->m_interlaced.load());
        Tick();
        sink.clear();
        node->AddPacket(NewCameraPicture(1, 0, c.width, c.height, combed));
        Tick();
        const auto pics = sink.pictures();
        ASSERT_EQ(1u, pics.size());
        const auto &p = pics[0];
        EXPECT_EQ(c.format, p.format);
        EXPECT_EQ(c.outWidth, p.width);
        EXPECT_EQ(c.outHeight, p.height);
        EXPECT_EQ(c.deinterlaced, p.deinterlaced);
        // No two neighbouring inner rows differ by the combing any more.
        const int bpl = p.bytesPerLine;
        // Reads the byte at offset 1 of each inner row, a luma byte in UYVY; combed rows differ by
        // 235 − 16 = 219, so a difference below 40 shows the rows were merged.
        for (int r = 1; r + 2 < p.height; ++r) {
            const int a = p.bytes[size_t(r) * size_t(bpl) + 1];
            const int b = p.bytes[size_t(r + 1) * size_t(bpl) + 1];
            ASSERT_LT(std::abs(a - b), 40) << "rows " << r << " and " << r + 1;
        }
        StopCamera();
    }
}

TEST_F(CameraNode, PicturesTheKernelsCannotReadPassAsTheyCame)
{
    MakeNode();
    for (int method = 0; method <= 2; ++method) {
        SCOPED_TRACE(method);
        global()->Set(settings::gkey::deinterlace_method, method);
        // YUV12 at 16x8, interlaced, for each of the three methods in turn.
        card->current = std::make_shared<GenericMediaType>(VideoFrame::YUV12, 16, 8, 1000, 25000, true);
        StartCamera();
        Tick();
        sink.clear();
        sink.keepBytes = true;
        node->AddPacket(NewCameraPicture(1, 0, 16, 8, [](int r) { return static_cast<unsigned char>(r * 10); },
                                         VideoFrame::YUV12));
        Tick();
        const auto pics = sink.pictures();
        ASSERT_EQ(1u, pics.size());
        EXPECT_EQ(VideoFrame::YUV12, pics[0].format);
        EXPECT_EQ(0, pics[0].deinterlaced);
        // Row r holds r*10 and a luma line is 16 bytes, so byte 7*16 starts row 7 and must still
        // read 70.
        EXPECT_EQ(70, pics[0].bytes[7 * 16]) << "untouched";
        StopCamera();
    }
}

TEST_F(CameraNode, LateStartPostsCode2AndLateStopOnlyLogs)
{
    TestLogCapture log;
    // 200 makes the handshake's wait give up long before the test pumps.
    global()->Set(settings::gkey::source_time_out, 200);
    std::vector<int> errors;
    root->observe = [&](Command *cmd) {
        if (cmd->type() == cmd_id::BroadcastErrorNotifyCmd)
            errors.push_back(static_cast<BroadcastErrorNotifyCmd *>(cmd)->m_code);
    };
    MakeNode();

    SendFromClockThread(CMD_START, false); // nobody runs the main thread's half in time
    EXPECT_EQ(1, log.count("CameraCommander::OnStartCommandPacket - error while waiting for camera started event"));
    // Only now does the start's main-thread half run; it posts BEC_CAMERA, though startState still
    // reaches 2.
    root->Pump(); // now the late half runs, and the error arrives
    EXPECT_EQ(std::vector<int>{BEC_CAMERA}, errors);
    EXPECT_EQ(2, node->startState());

    errors.clear();
    // The stop gives up in the same way, but its late half posts no error and still removes the
    // cameras.
    SendFromClockThread(CMD_STOP, false);
    EXPECT_EQ(1, log.count("CameraCommander::OnStopCommandPacket - error while waiting for camera stopped event"));
    EXPECT_EQ(1, log.count("CameraCommander::OnStopCommandPacket() leave"));
    root->Pump();
    EXPECT_TRUE(errors.empty()) << "a late stop is only logged";
    EXPECT_EQ(0, node->startState());
    EXPECT_EQ(0, node->cameraCount());
}

TEST_F(CameraNode, StopHandshakeStopsTheDeviceAndRemovesTheCameras)
{
    TestLogCapture log;
    MakeNode();
    StartCamera();
    EXPECT_TRUE(card->started.load());
    // The start shows one starting progress notice, and the stop below shows one stopping notice.
    EXPECT_EQ(1, root->count("ShowStartingProgressCmd"));
    Tick();
    // Two pictures are still queued when the stop arrives; the last check expects the stop packet
    // after them at the sink.
    node->AddPacket(NewCameraPicture(1));
    node->AddPacket(NewCameraPicture(2));
    StopCamera();
    EXPECT_FALSE(card->started.load());
    EXPECT_EQ(0, node->cameraCount());
    EXPECT_EQ(0, node->startState());
    EXPECT_EQ(1, root->count("ShowStoppingProgressCmd"));
    EXPECT_EQ(1, log.count("CameraCommander::onStopBroadcastCmd - Stop monitoring"));
    EXPECT_EQ(1, log.count("CameraCommander::OnStopCommandPacket() enter"));
    // The stop follows the media out.
    EXPECT_EQ(CMD_STOP, sink.arrivals().back().code);
}

// Regression: a frame whose source id named no camera was indexed unchecked.
TEST_F(CameraNode, FrameOfAnUnknownCameraIsDeleted)
{
    MakeNode();
    StartCamera();
    Tick();
    // Only camera 0 exists, so each of these ids, negative or past the end, must be deleted
    // instead of queued.
    for (int id : {-1, 1, 5, 31})
        node->AddPacket(NewCameraPicture(7, id));
    EXPECT_EQ(0, queued());
    EXPECT_EQ(0, LivePackets());
    StopCamera();
    // After the stop there are no cameras, so even id 0 names none.
    node->AddPacket(NewCameraPicture(8, 0)); // no camera at all after the stop
    EXPECT_EQ(0, LivePackets());
}

// Regression: the camera list was read by capture and clock threads while the
// main thread and the audio commands' senders rebuilt it.
TEST_F(CameraNode, FramesArrivingDuringStartsStopsAndAudioRoutingAreSafe)
{
    // A limit of 5 keeps the queue short, so the erasing of frames also takes part in the race.
    global()->Set(settings::gkey::camera_queue_size_limit, 5);
    MakeNode();
    std::atomic<bool> running{true};
    // Feeds pictures for cameras 0 and 1 in turn as fast as it can, racing each start and stop
    // below.
    std::thread direct([&] {
        for (unsigned n = 0; running.load(); ++n)
            node->AddPacket(NewCameraPicture(n, int(n % 2)));
    });
    // Pumps card pictures about every 0.2 ms of real time, stamped 40 ms apart.
    std::thread device([&] {
        double t = 0;
        while (running.load()) {
            card->PumpPicture(t, t);
            t += 40;
            QThread::usleep(200);
        }
    });
    // Each round rebuilds the camera list by start and stop while audio enable and disable run
    // from other threads, both while started and while stopped.
    for (int round = 0; round < 20; ++round) {
        StartCamera();
        Tick();
        Tick(false, true);
        EnableCaptureDeviceAudioCmd enable(&sink, 3);
        std::thread sender([&] { node->execCommand(&enable); });
        sender.join();
        StopCamera();
        EnableCaptureDeviceAudioCmd idleEnable(&sink, 3);
        node->execCommand(&idleEnable);
        Tick();
        DisableCaptureDeviceAudioCmd disable;
        std::thread stopper([&] { node->execCommand(&disable); });
        stopper.join();
    }
    running = false;
    direct.join();
    device.join();
    manager->SetVideoAllocator(nullptr, -1);
    // Every round ended with a stop, so no camera is left.
    EXPECT_EQ(0, node->cameraCount());
}

TEST_F(CameraNode, TotalFramesAnswerIsTheCameraFrameInterval)
{
    MakeNode();
    GetTotalFramesCmd none;
    node->execCommand(&none);
    EXPECT_EQ(0.0, none.m_camera_frame_interval) << "no camera";

    StartCamera();
    Tick();
    // Four pictures at least 40 ms apart make the measured interval at least 40 ms; the upper
    // bound of 400 only allows for slow scheduling.
    for (unsigned n = 0; n < 3; ++n) {
        node->AddPacket(NewCameraPicture(n));
        QThread::msleep(40);
    }
    node->AddPacket(NewCameraPicture(3));
    GetTotalFramesCmd cmd;
    ExecuteThroughRoot(&cmd);
    EXPECT_GE(cmd.m_camera_frame_interval, 40.0);
    EXPECT_LT(cmd.m_camera_frame_interval, 400.0);
}

TEST_F(CameraNode, DtAverageTakesTheFirstValueThenSmooths)
{
    MakeNode();
    struct Step
    {
        int64_t dt, expected;
    } steps[] = {{100, 100}, {200, 105}, {0, 99}, {99, 99}};
    for (const Step &s : steps)
        EXPECT_EQ(s.expected, node->AddDtToAverage(s.dt)) << s.dt;
}

TEST_F(CameraNode, DebugInfoShowsTheQueueSizeWhenItChanges)
{
    std::vector<std::string> texts;
    root->observe = [&](Command *cmd) {
        if (cmd->type() == cmd_id::DisplayTextCmd)
            texts.push_back(static_cast<DisplayTextCmd *>(cmd)->m_text.toStdString());
    };
    MakeNode();
    StartCamera();
    Tick();
    // The queue holds 1 here, but debug info is off, so no text is posted.
    node->AddPacket(NewCameraPicture(0));
    EXPECT_TRUE(texts.empty()) << "off by the setting";
    DisplayDebugInfoCmd on(true);
    node->execCommand(&on);
    // Once it is on, adding picture 1 makes the queue 2, posted as one text; the tick takes 0 and
    // adding 2 makes the queue 2 again, the same as the last text, so nothing new is posted.
    node->AddPacket(NewCameraPicture(1));
    Tick(); // takes 0
    node->AddPacket(NewCameraPicture(2)); // still 2 queued: no new text
    EXPECT_EQ((std::vector<std::string>{"Camera queue: 2"}), texts);
}

// The picture path end to end: a simulated card through the real capture
// manager and its handlers, the real frame clock, a recording sink.
TEST_F(CameraNode, CardPicturesReachTheSinkBehindTheClockTicks)
{
    // The clock node's queries are fixed: a 1000/25000 broadcast, a 25 fps device and broadcast
    // state 1; they are static, so they are cleared at the end.
    FrameGrabberQueries q;
    q.broadcastFrameRate = [](long &scale, long &rate, auto, auto) {
        scale = 1000;
        rate = 25000;
    };
    q.deviceFps = [] { return 25.0; };
    q.broadcastState = [] { return 1; };
    FrameGrabberCommander::SetQueries(q);
    global()->Set(settings::gkey::drop_first_bm_frames, 0);

    auto clock = std::make_shared<FrameGrabberCommander>(root.get(), "FrameGrabberCommander");
    root->addCommandTarget(clock);
    node = std::make_shared<CameraCommander>(root.get(), "CameraCommander");
    root->addCommandTarget(node);
    // The clock node sits between the source and the camera node, so the start, stop and ticks the
    // camera node gets are the clock node's own.
    source.ConnectTo(*clock, 0, 0);
    clock->ConnectTo(*node, 0, 0);
    node->ConnectTo(sink, 1, 0);
    clock->initialize();
    node->initialize();

    source.SendPacket(NewLiveCommand(CMD_START), 0);
    ASSERT_TRUE(PumpUntil([&] { return node->startState() == 2 && sink.ticks() > 0; }));
    std::atomic<bool> running{true};
    std::thread device([&] {
        // Card time starts at 1000 and steps 40 ms a picture, 25 fps, while real time steps only 5
        // ms.
        double t = 1000;
        while (running.load()) {
            card->PumpPicture(t, t);
            t += 40;
            QThread::msleep(5);
        }
    });
    EXPECT_TRUE(PumpUntil([&] { return sink.numbers().size() >= 5; }));
    running = false;
    device.join();
    source.SendPacket(NewLiveCommand(CMD_STOP), 0);
    // The stop has finished once the root has seen StopBroadcastFinishedCmd; only then are the
    // start state and the card checked.
    EXPECT_TRUE(PumpUntil([&] { return root->count("StopBroadcastFinishedCmd") > 0; }));
    EXPECT_EQ(0, node->startState());
    EXPECT_FALSE(card->started.load());

    for (const auto &p : sink.pictures()) {
        EXPECT_EQ(VideoFrame::UYVY, p.format);
        EXPECT_EQ(8, p.width);
        EXPECT_FALSE(p.black);
    }
    clock->TerminateThread(false);
    FrameGrabberCommander::SetQueries({});
}


// ---- device set-up, events, queries and the device's audio

TEST_F(CameraNode, StartWithNoneCreatesNoCameraAndTicksComeBackAlone)
{
    // The 'none' setting selects no device: the start makes no camera, the state stays 0 and ticks
    // pass to the sink without pictures.
    global()->Set(settings::gkey::capture_device, QStringLiteral("none"));
    MakeNode();
    StartCamera();
    EXPECT_EQ(0, node->cameraCount());
    EXPECT_EQ(0, node->startState());
    EXPECT_FALSE(card->started.load());
    Tick();
    EXPECT_EQ(1, sink.ticks());
    EXPECT_TRUE(sink.pictures().empty());
}

TEST_F(CameraNode, StartWithTheCameraSwitchedOffDoesNothing)
{
    // Read by the root access's cameraEnabled lambda at start.
    cameraEnabled = false;
    MakeNode();
    StartCamera();
    EXPECT_EQ(0, node->cameraCount());
    EXPECT_FALSE(card->started.load());
}

TEST_F(CameraNode, StartChoosesAndConfiguresTheDeviceOrReportsCode2)
{
    // A saved configuration is used as saved, and one the device refuses still leaves it
    // monitoring but posts BEC_CAMERA once; with none saved, the format nearest the level's size
    // and rate is picked, 640x480 at 30 rather than at 15, or 1280x720 at 25.
    struct Case
    {
        const char *name;
        std::string savedConfig;
        bool deviceStarts;
        long wantW, wantH;
        double wantFps;
        long gotW;
        double gotFps;
        std::vector<int> errors;
    } cases[] = {
        {"a saved configuration", "Scripted:320x240p 15.00fps", true, 0, 0, 0, 320, 15, {}},
        {"a saved configuration the device refuses", "Scripted:999x1p", true, 0, 0, 0, 0, 0, {BEC_CAMERA}},
        {"none saved: nearest to the level's size and rate", "", true, 640, 480, 30, 640, 30, {}},
        {"none saved, another size", "", true, 1280, 720, 25, 1280, 25, {}},
        {"a device that does not monitor", "", false, 640, 480, 30, 640, 30, {BEC_CAMERA}},
    };
    Record();
    auto cams = UseSystemCamera(CaptureDeviceInfo::WEBCAM_TYPE,
                                {Format(320, 240, 1000, 15000), Format(640, 480, 1000, 30000),
                                 Format(640, 480, 1000, 15000), Format(1280, 720, 1000, 25000)});
    MakeNode();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The scripted camera's fields are read by the capture side too, so they are reset
            // under its lock: no current format, and whether the device will start.
            std::lock_guard<std::mutex> g(cams->m);
            cams->current = nullptr;
            cams->startResult = c.deviceStarts;
        }
        // The saved configuration is kept per device id; an empty one counts as none saved.
        global()->CaptureDeviceSettings("sys://camera0", c.savedConfig);
        auto general = m_settings.store().GetGeneralLevel();
        general->SetItemContent("widget_width", std::to_string(c.wantW));
        general->SetItemContent("widget_height", std::to_string(c.wantH));
        general->Frames_per_second(c.wantFps);
        {
            std::lock_guard<std::mutex> g(recordLock);
            errors.clear();
        }
        StartCamera();
        root->Pump();
        EXPECT_EQ(2, node->startState());
        long w = 0, h = 0;
        cams->GetResolution(w, h);
        EXPECT_EQ(c.gotW, w);
        // picked records the format chosen by size and rate, which only happens when no
        // configuration is saved.
        if (c.savedConfig.empty()) {
            std::lock_guard<std::mutex> g(cams->m);
            EXPECT_EQ(c.wantW, cams->picked.width);
            EXPECT_EQ(c.wantH, cams->picked.height);
        }
        {
            std::lock_guard<std::mutex> g(recordLock);
            EXPECT_EQ(c.errors, errors);
        }
        EXPECT_EQ(c.deviceStarts, cams->Monitoring()) << "a refused configuration still starts (code 2 once)";
        StopCamera();
    }
}

TEST_F(CameraNode, FastCamerasAreConvertedWhileDeviceRateIsOn)
{
    // A 60 fps camera at 1000/60000 keeps every second frame for 30 fps and is answered as
    // 2000/60000; 1001/60000 becomes 2002/60000, 29.97; 120 fps keeps every fourth frame; 30 and
    // 25 fps pass as they are; the answer halves even with device_rate off, and the 1/10 case is
    // answered as 1000/30000.
    struct Case
    {
        const char *name;
        long d, s;
        bool deviceRate;
        int framesIn;
        std::vector<unsigned> out; // frames that reach the queue
        long answerScale, answerRate;
    } cases[] = {
        {"60 fps gives 30", 1000, 60000, true, 6, {0, 2, 4}, 2000, 60000},
        {"59.94 fps gives 29.97", 1001, 60000, true, 4, {0, 2}, 2002, 60000},
        {"120 fps gives 30", 1000, 120000, true, 8, {0, 4}, 4000, 120000},
        {"50 fps gives 25", 1000, 50000, true, 4, {0, 2}, 2000, 50000},
        {"30 fps is not converted", 1000, 30000, true, 3, {0, 1, 2}, 1000, 30000},
        {"25 fps is not converted", 1000, 25000, true, 2, {0, 1}, 1000, 25000},
        {"device_rate off: 60 fps passes, the answer still halves", 1000, 60000, false, 3, {0, 1, 2}, 2000, 60000},
        {"no rate: 30 fps answered", 1, 10, true, 2, {0, 1}, 1000, 30000},
    };
    global()->Set(settings::gkey::camera_queue_size_limit, 100);
    MakeNode();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        global()->Set(settings::gkey::device_rate, c.deviceRate);
        card->current = Format(8, 4, c.d, c.s);
        // Asked before the start, the answer comes from the settings' device; the same question is
        // asked again while started.
        GetSettingDeviceFpsCmd idle;
        ExecuteThroughRoot(&idle);
        EXPECT_EQ(c.answerScale, idle.m_ticksPerFrame);
        EXPECT_EQ(c.answerRate, idle.m_ticksPerSecond);

        StartCamera();
        Tick();
        for (int n = 0; n < c.framesIn; ++n)
            node->AddPacket(NewCameraPicture(unsigned(n)));
        std::vector<unsigned> queuedNumbers;
        // Drains the queue directly and deletes each packet, to read what the conversion let
        // through without ticking.
        while (Packet *p = node->camera(0)->m_queue->FrontPop()) {
            queuedNumbers.push_back(p->FrameNumber());
            delete p;
        }
        EXPECT_EQ(c.out, queuedNumbers);
        GetSettingDeviceFpsCmd started;
        ExecuteThroughRoot(&started);
        EXPECT_EQ(c.answerScale, started.m_ticksPerFrame) << "the same answer while started";
        StopCamera();
    }
}

TEST_F(CameraNode, UnplugAndReplugMoveTheClockAndResetTheMeasurement)
{
    Record();
    MakeNode();
    StartCamera();
    Tick();
    // An id with one extra character and another input of the same card both leave the camera
    // alone.
    PostEvent(std::string(kCardId) + "x", DeviceStateEventCmd::STATE_DISCONNECTED);
    PostEvent("decklink://0/1", DeviceStateEventCmd::STATE_DISCONNECTED);
    EXPECT_EQ(CAMERA_OK, node->camera(0)->m_state.load()) << "ids that differ in one character are ignored";
    EXPECT_TRUE(card->started.load());

    // The matching id unplugs: the card stops, and a tick carries a black picture.
    PostEvent(kCardId, DeviceStateEventCmd::STATE_DISCONNECTED);
    EXPECT_EQ(CAMERA_UNPLUGGED, node->camera(0)->m_state.load());
    EXPECT_FALSE(card->started.load());
    sink.clear();
    Tick();
    ASSERT_EQ(1u, sink.pictures().size());
    EXPECT_TRUE(sink.pictures()[0].black);

    // Replugging starts the card again and posts one MeasureResetCmd, with no error code.
    PostEvent(kCardId, DeviceStateEventCmd::STATE_CONNECTED);
    EXPECT_EQ(CAMERA_OK, node->camera(0)->m_state.load());
    EXPECT_TRUE(card->started.load());
    EXPECT_EQ(1, root->count("MeasureResetCmd"));
    std::lock_guard<std::mutex> g(recordLock);
    EXPECT_EQ((std::vector<bool>{true, false}), syncs) << "own timer while unplugged, the camera's again after";
    EXPECT_TRUE(errors.empty());
}

TEST_F(CameraNode, FormatChangeRestartsTheDeviceAndLeavesTheClockOnItsTimer)
{
    TestLogCapture log;
    Record();
    MakeNode();
    StartCamera();
    const int starts = card->starts.load();
    // STATE_STOPPED is taken as a changed or lost format: the card is started once more and the
    // camera stays OK.
    PostEvent(kCardId, DeviceStateEventCmd::STATE_STOPPED);
    EXPECT_EQ(1, log.count("CameraCommander::onDeviceStateEventCmd - device media is changed or lost"));
    EXPECT_EQ(starts + 1, card->starts.load());
    EXPECT_EQ(CAMERA_OK, node->camera(0)->m_state.load());
    std::lock_guard<std::mutex> g(recordLock);
    EXPECT_EQ((std::vector<bool>{false, true}), syncs) << "the restart's false, then true last";
}

TEST_F(CameraNode, FailedRestartIsRetriedFromTheFramePathUntilItSucceeds)
{
    TestLogCapture log;
    Record();
    MakeNode();
    StartCamera();
    Tick();
    const MediaTypePtr format = card->current;
    // With no current format the restart cannot configure the card, so the camera ends in
    // CAMERA_RESTART_FAILED.
    card->current = nullptr; // the device offers no format for now
    PostEvent(kCardId, DeviceStateEventCmd::STATE_STOPPED);
    EXPECT_EQ(CAMERA_RESTART_FAILED, node->camera(0)->m_state.load());

    sink.clear();
    Tick();
    EXPECT_TRUE(sink.pictures()[0].black);
    // The test's own event is the only one the root has seen, so no retry was posted before 500 ms
    // had passed.
    EXPECT_EQ(0, root->count("DeviceStateEventCmd") - 1) << "no retry before 500 ms";
    QThread::msleep(550);
    // After 550 ms the tick gives rise to a retry, which the Pump below runs; it fails while the
    // card still has no format.
    Tick();
    root->Pump(); // the retry fails again
    EXPECT_EQ(CAMERA_RESTART_FAILED, node->camera(0)->m_state.load());
    EXPECT_EQ(1, log.count("CameraCommander::onDeviceStateEventCmd - device media is changed or lost"))
        << "a failed camera is not stopped again";

    // With the format back, the next retry after 500 ms succeeds.
    card->current = format;
    QThread::msleep(550);
    Tick();
    root->Pump();
    EXPECT_EQ(CAMERA_OK, node->camera(0)->m_state.load());
    EXPECT_TRUE(card->started.load());
    EXPECT_EQ(1, log.count("CameraCommander::DeviceStartAgain - camera is available again"));
}

TEST_F(CameraNode, DeviceEventsWhileIdleChangeNothing)
{
    Record();
    MakeNode();
    // States 0, 1 and 2 for the card while the node is idle: no start and no sync change.
    for (int state : {0, 1, 2})
        PostEvent(kCardId, state);
    EXPECT_EQ(0, node->startState());
    EXPECT_EQ(0, card->starts.load());
    std::lock_guard<std::mutex> g(recordLock);
    EXPECT_TRUE(syncs.empty());
}

// Regression: the restarted device counts its frames from 0 again, which
// was reported as a gap.
TEST_F(CameraNode, RestartedDeviceCountIsNoGap)
{
    Record();
    int notices = 0;
    // Chains onto Record's observer, so errors and syncs are still recorded while notices are
    // counted.
    auto observe = root->observe;
    root->observe = [&notices, observe](Command *cmd) {
        notices += cmd->type() == cmd_id::NotifyCameraDropFramesCmd;
        observe(cmd);
    };
    MakeNode();
    StartCamera();
    Tick();
    for (unsigned n : {50u, 51u}) {
        node->AddPacket(NewCameraPicture(n));
        Tick();
    }
    PostEvent(kCardId, DeviceStateEventCmd::STATE_DISCONNECTED);
    PostEvent(kCardId, DeviceStateEventCmd::STATE_CONNECTED);
    // After the replug the numbers start again from 0; unlike a counter going back during a run,
    // this must post no notice.
    for (unsigned n : {0u, 1u}) {
        node->AddPacket(NewCameraPicture(n));
        Tick();
    }
    root->Pump();
    EXPECT_EQ(0, notices);
    EXPECT_EQ(0, node->gapFrames());
    StopCamera();
    // notices is a local the observer captures, and TearDown still pumps the root, so the observer
    // is removed before the test returns.
    root->observe = nullptr;
}

TEST_F(CameraNode, DeviceAudioAloneIsMonitoredThroughEnableAndDisable)
{
    auto cams = UseSystemCamera(CaptureDeviceInfo::WEBCAM_TYPE, {Format(640, 480, 1000, 30000)});
    MakeNode();
    // Volume and mono are set before any device exists; the node keeps them and hands them to the
    // device when audio is enabled.
    SetCaptureDeviceAudioVolumeCmd volume(500, true);
    node->execCommand(&volume);
    SetCaptureDeviceAudioMonoCmd mono(true);
    node->execCommand(&mono);

    EnableCaptureDeviceAudioCmd enable(&sink, 3);
    node->execCommand(&enable);
    // Monitoring audio alone leaves the start state at 1.
    EXPECT_EQ(1, node->startState());
    {
        std::lock_guard<std::mutex> g(cams->m);
        EXPECT_TRUE(cams->monitoring);
        EXPECT_EQ(nullptr, cams->videoTarget) << "the pictures go nowhere";
        EXPECT_EQ(&sink, cams->audioTarget);
        EXPECT_EQ(3, cams->audioIndex);
        EXPECT_TRUE(cams->grabbing);
        EXPECT_EQ(500, cams->volume) << "the remembered volume reaches the device";
        EXPECT_TRUE(cams->mute);
        EXPECT_TRUE(cams->mono);
    }
    // Changes made while monitoring reach the device at once.
    SetCaptureDeviceAudioVolumeCmd louder(1500, false);
    node->execCommand(&louder);
    SetCaptureDeviceAudioMonoCmd stereo(false);
    node->execCommand(&stereo);
    {
        std::lock_guard<std::mutex> g(cams->m);
        EXPECT_EQ(1500, cams->volume);
        EXPECT_FALSE(cams->mute);
        EXPECT_FALSE(cams->mono);
    }

    DisableCaptureDeviceAudioCmd disable;
    node->execCommand(&disable);
    // Disabling returns the node to idle, with no camera and the device released.
    EXPECT_EQ(0, node->startState());
    EXPECT_EQ(0, node->cameraCount());
    std::lock_guard<std::mutex> g(cams->m);
    EXPECT_FALSE(cams->monitoring);
    EXPECT_EQ(nullptr, cams->audioTarget);
    EXPECT_FALSE(cams->grabbing);
}

TEST_F(CameraNode, AStartEndsAudioOnlyMonitoringAndTheCheckRoutesTheAudio)
{
    // The grabber's answer to the check decides where the device's audio goes on start: only an
    // answer with both a source id and a target routes it, while a source id alone, or no answer
    // (-1), leaves audioTarget empty.
    struct Case
    {
        const char *name;
        int sourceId;
        bool target;
        bool routed;
    } cases[] = {
        {"the grabber fills the source id only", 5, false, false},
        {"nobody answers", -1, false, false},
        {"a full answer routes the device's audio", 5, true, true},
    };
    Record();
    auto cams = UseSystemCamera(CaptureDeviceInfo::WEBCAM_TYPE, {Format(640, 480, 1000, 30000)});
    MakeNode();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Runs from Record's observer when the check reaches the root; c is captured by value, so
        // each case's values are the ones used.
        answerAudioCheck = [c, this](AudioRecordingCaptureManagerEnableCheckCmd *cmd) {
            cmd->m_source_id = c.sourceId;
            if (c.target)
                cmd->m_target = &sink;
        };
        EnableCaptureDeviceAudioCmd enable(&sink, 3);
        node->execCommand(&enable);
        ASSERT_EQ(1, node->startState());
        StartCamera();
        EXPECT_EQ(2, node->startState());
        {
            std::lock_guard<std::mutex> g(cams->m);
            EXPECT_EQ(nullptr, cams->videoTarget) << "the node is the video target again only after StartSourceCmd";
            EXPECT_EQ(c.routed ? &sink : nullptr, cams->audioTarget);
        }
        StopCamera();
        // Makes the node the video target again before the next case enables audio.
        StartSourceCmd camera(SOURCE_CAMERA);
        node->execCommand(&camera);
    }
}

TEST_F(CameraNode, RateLoweredOrTimeStampAlarmStopOnlyCaptureCards)
{
    // A card lowered by 2 fps posts both the CPU-slow and the drop-frames codes, and lowered by
    // 1.5 only drop-frames; a DV camera lowered by 5 posts only CPU-slow, and a web camera lowered
    // by 10 posts none.
    struct Case
    {
        const char *name;
        const char *kind; // null: the simulated capture card
        double requested, lowered;
        std::vector<int> errors;
    } cases[] = {
        {"a card lowered by 2", nullptr, 30, 28, {BEC_CAPTURE_CPU_SLOW, BEC_CAPTURE_DROP_FRAMES}},
        {"a card lowered by less", nullptr, 30, 28.5, {BEC_CAPTURE_DROP_FRAMES}},
        {"a DV camera lowered by 5", CaptureDeviceInfo::DVCAM_TYPE, 30, 25, {BEC_CAPTURE_CPU_SLOW}},
        {"a web camera lowered by 10", CaptureDeviceInfo::WEBCAM_TYPE, 30, 20, {}},
    };
    TestLogCapture log;
    Record();
    // UseSystemCamera replaces manager, so the card's manager is kept for switching back in the
    // card cases.
    const std::shared_ptr<CaptureManager> cardManager = manager;
    MakeNode();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.kind) {
            UseSystemCamera(c.kind, {Format(640, 480, 1000, 30000)});
        } else {
            manager = cardManager;
            global()->Set(settings::gkey::capture_device, QString::fromLatin1(kCardId));
        }
        StartCamera();
        root->Pump();
        {
            std::lock_guard<std::mutex> g(recordLock);
            errors.clear();
        }
        ChangeSourceFpsCmd fps(c.requested, c.lowered);
        ExecuteThroughRoot(&fps);
        DeviceAsyncDetectNotifyCmd alarm(12.5);
        ExecuteThroughRoot(&alarm);
        root->Pump();
        {
            std::lock_guard<std::mutex> g(recordLock);
            EXPECT_EQ(c.errors, errors);
        }
        StopCamera();
    }
    // The 12.5 ms alarm is logged for the two card cases only, not for the DV or the web camera.
    EXPECT_EQ(2, log.count("CameraCommander: Capture card timestamp problem detected async (12.50ms)"));
}

TEST_F(CameraNode, QueriesAnswerFromTheSettingsDeviceWhileIdleAndTheCameraWhileStarted)
{
    auto cams = UseSystemCamera(CaptureDeviceInfo::DVCAM_TYPE, {Format(720, 576, 1000, 25000, true)});
    // The idle queries answer from this saved interlaced 720x576, 25 fps configuration; the
    // started pass must give the same answers from the camera.
    global()->CaptureDeviceSettings("sys://camera0", "Scripted:720x576i 25.00fps");
    MakeNode();
    for (int started = 0; started < 2; ++started) {
        SCOPED_TRACE(started ? "started" : "idle");
        if (started)
            StartCamera();
        GetSettingDeviceInfoCmd info;
        ExecuteThroughRoot(&info);
        EXPECT_EQ("sys://camera0", info.m_info.m_id);
        EXPECT_EQ(CaptureDeviceInfo::DVCAM_TYPE, info.m_info.m_kind);
        SettingDeviceAudioPresentCmd audio;
        ExecuteThroughRoot(&audio);
        EXPECT_TRUE(audio.m_audioPresent);
        EXPECT_EQ("sys://camera0", audio.m_info.m_id);
        GetSettingDeviceFpsCmd fps;
        ExecuteThroughRoot(&fps);
        EXPECT_EQ(25.0, fps.fps());
        GetSettingDeviceResolutionCmd size;
        ExecuteThroughRoot(&size);
        EXPECT_EQ(720, size.m_width);
        EXPECT_EQ(576, size.m_height);
    }
}

// Regression: the idle frame-rate query configured the device through a
// record it then destroyed, leaving the device delivering to the node.
TEST_F(CameraNode, IdleRateQueryLeavesNoDeviceTargets)
{
    auto cams = UseSystemCamera(CaptureDeviceInfo::WEBCAM_TYPE, {Format(640, 480, 1000, 30000)});
    answerAudioCheck = [&](AudioRecordingCaptureManagerEnableCheckCmd *) {};
    MakeNode();
    // The idle query must find the rate without leaving the device delivering video or audio
    // anywhere and without creating a camera.
    GetSettingDeviceFpsCmd fps;
    ExecuteThroughRoot(&fps);
    EXPECT_EQ(30.0, fps.fps());
    std::lock_guard<std::mutex> g(cams->m);
    EXPECT_EQ(nullptr, cams->videoTarget);
    EXPECT_EQ(nullptr, cams->audioTarget);
    EXPECT_EQ(0, node->cameraCount());
}

TEST_F(CameraNode, StopAndStartSourceMoveTheVideoTarget)
{
    MakeNode();
    StartCamera();
    Tick();
    StopSourceCmd stop(SOURCE_CAMERA);
    // Stopping the camera source pauses camera 0 and leaves the card's video handler without a
    // valid allocator.
    node->execCommand(&stop);
    EXPECT_TRUE(node->camera(0)->m_paused.load());
    EXPECT_FALSE(card->m_video_handler.IsAllocatorValid());
    StartSourceCmd screenStart(SOURCE_SCREEN);
    node->execCommand(&screenStart);
    EXPECT_TRUE(node->camera(0)->m_paused.load()) << "the screen bit alone leaves the camera";
    // Starting the camera source unpauses the camera and gives the card a valid allocator again.
    StartSourceCmd start(SOURCE_CAMERA);
    node->execCommand(&start);
    EXPECT_FALSE(node->camera(0)->m_paused.load());
    EXPECT_TRUE(card->m_video_handler.IsAllocatorValid());
}

} // namespace
