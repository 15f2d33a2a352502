// The camera node over the system's own cameras, end to end: the settings
// choose a camera, the node's start configures it through the capture
// manager, the device's thread hands frames to the video handler, the time
// model stamps them and the node's ticks send them on. The cameras are the
// real V4L2 device over the user-space V4L2 fake, and the synthetic camera.

#include "Commanders/sources/CameraCommander.h"

#include "CameraNodeSupport.h"
#include "Control/PacketQueue.h"
#include "Control/RootTarget.h"
#include "Control/SystemTime.h"
#include "Control/commands/BroadcastCommands.h"
#include "capture/CaptureManager.h"
#include "capture/QTKitDevices.h"
#include "platform/SyntheticCamera.h"
#include "platform/SyntheticCaptureDevices.h"
#include "settings/HarvolySettings.h"
#include "support/CameraTestSupport.h"
#include "support/LogCapture.h"
#include "support/PrivateSettings.h"
#include "support/FakeV4L2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr int kWidth = 320, kHeight = 240;

// The camera sink, also keeping each picture's creation time.
class StampedSink : public CameraSink
{
public:
    StampedSink() { keepBytes = true; }
    void ReceivePacket(Packet *p, int pin) override
    {
        if (p->GetType() == Packet::PAK_VIDEO) {
            std::lock_guard<std::mutex> g(m_stampLock);
            m_stamps.push_back(p->GetCreationTime());
        }
        CameraSink::ReceivePacket(p, pin);
    }
    std::vector<double> stamps()
    {
        std::lock_guard<std::mutex> g(m_stampLock);
        return m_stamps;
    }
    void clearAll()
    {
        clear();
        std::lock_guard<std::mutex> g(m_stampLock);
        m_stamps.clear();
    }

private:
    std::mutex m_stampLock;
    std::vector<double> m_stamps; // guarded by m_stampLock
};

class SystemCameraNode : public ::testing::Test, protected CameraNodeRig
{
protected:
    void SetUp() override
    {
        devices = std::make_shared<SyntheticCaptureDevices>();
        SetSystemCaptureDevices(devices);
        qlobalDeviceController.Clear();
        global()->Set(settings::gkey::source_time_out, 10000);
        auto general = m_settings.store().GetGeneralLevel();
        general->SetItemContent("widget_width", std::to_string(kWidth));
        general->SetItemContent("widget_height", std::to_string(kHeight));
        general->Frames_per_second(30.0);
        MakeRoot();
    }

    void TearDown() override
    {
        ReleaseNode();
        root.reset();
        SetPostCommandFunction({});
        SetRootCommandTarget(nullptr);
        SetSyntheticCameraSettings({});
        SetSystemCaptureDevices(nullptr);
        EXPECT_EQ(0, LivePackets()) << "every command packet was deleted";
    }

    // A root that pumps posted commands on the test thread and records the
    // error codes.
    void MakeRoot()
    {
        CameraNodeRig::MakeRoot();
        root->observe = [this](Command *cmd) {
            if (cmd->type() == cmd_id::BroadcastErrorNotifyCmd) {
                std::lock_guard<std::mutex> g(errorLock);
                errors.push_back(static_cast<BroadcastErrorNotifyCmd *>(cmd)->m_code);
            }
        };
    }

    // Stops a started node and lets go of the node (with the root that holds
    // it), its capture manager and what reached the sink; the next case
    // starts afresh.
    void ReleaseNode()
    {
        if (node && node->startState() == 2)
            SendFromClockThread(CMD_STOP);
        root->Pump();
        if (node) {
            source.Disconnect(0);
            node->Disconnect(1);
            node.reset();
            root.reset();
            MakeRoot();
        }
        manager.reset();
        CameraCommander::SetRootAccess({});
        qlobalDeviceController.Clear();
        sink.clearAll();
        std::lock_guard<std::mutex> g(errorLock);
        errors.clear();
    }

    // The capture manager over the listed cameras (it lists them when made),
    // and the node, choosing the camera of the settings.
    void MakeNode(const std::string &deviceId)
    {
        global()->Set(settings::gkey::capture_device, QString::fromStdString(deviceId));
        WireNode(std::make_shared<CaptureManager>(), sink);
    }

    void Tick(bool takeNewest = false)
    {
        CommandPacket *t = NewLiveCommand(CMD_TICK);
        t->setTakeNewest(takeNewest);
        source.SendPacket(t, 0);
    }
    int Queued() { return node->camera(0) ? node->camera(0)->m_queue->Size() : -1; }
    // Ticks until the pictures queued so far are gone, then forgets what
    // reached the sink.
    void DrainQueue()
    {
        Tick(true);
        EXPECT_TRUE(WaitFor([&] {
            Tick(true);
            return Queued() == 0;
        }, 5000));
        sink.clearAll();
    }
    std::vector<int> Errors()
    {
        std::lock_guard<std::mutex> g(errorLock);
        return errors;
    }

    settings::SettingsHandler<settings::GlobalSettings> global() { return m_settings.store().GetGlobal(); }

    PrivateSettings m_settings;
    std::shared_ptr<SyntheticCaptureDevices> devices;
    StampedSink sink;
    std::mutex errorLock;
    std::vector<int> errors; // guarded by errorLock
};

// ---- the V4L2 camera

class V4L2CameraNode : public SystemCameraNode
{
protected:
    static constexpr const char *kDeviceId = "MacDevice://VendorID_1 ProductID_2:Fake Camera";

    // A fresh fake V4L2 with the one camera, listed; the previous fake goes.
    FakeV4L2 &ListCamera(const FakeV4L2Camera &camera)
    {
        fake.reset();
        fake = std::make_unique<FakeV4L2>();
        fake->AddNode("video0", camera);
        devices->SetDevices(PlatformMediaType::Video,
                            {{fake->devRoot() + "/video0", "VendorID_1 ProductID_2", "Fake Camera"}});
        return *fake;
    }
    // Frames until the device's dropped first frames and the time model's
    // start-up are behind and pictures reach the node's queue.
    bool WarmUp()
    {
        const std::vector<FakeV4L2Frame> batch(10, FakeV4L2Frame{-1, -1, 0, 0x01, 0});
        for (int i = 0; i < 100 && Queued() <= 0; ++i) {
            fake->PushFrames("video0", batch);
            WaitFor([&] { return fake->pendingFrames("video0") == 0; }, 2000);
            QThread::msleep(20);
        }
        return Queued() > 0;
    }

    std::unique_ptr<FakeV4L2> fake; // after the node in the fixture's teardown
};

TEST_F(V4L2CameraNode, FramesReachTheSinkInTheNegotiatedFormatAndFaultyBuffersDoNot)
{
    struct Case
    {
        const char *name;
        std::vector<uint32_t> offers; // the camera's own formats
        uint32_t aspectNumerator, aspectDenominator;
        uint32_t requested;    // what the device asks the camera for
        int format;            // what the pictures carry
        int bytesPerPixel;
        int height;            // of the pictures
    } cases[] = {
        {"a YUYV camera", {V4L2_PIX_FMT_YUYV}, 0, 0, V4L2_PIX_FMT_YUYV, VideoFrame::YUVS422, 2, kHeight},
        {"a camera of MJPEG only: decoded BGR", {V4L2_PIX_FMT_MJPEG}, 0, 0, V4L2_PIX_FMT_BGR24, VideoFrame::RGB24, 3,
         kHeight},
        {"pixels 9/8 as tall as wide: stretched", {V4L2_PIX_FMT_YUYV}, 9, 8, V4L2_PIX_FMT_YUYV, VideoFrame::YUVS422,
         2, kHeight * 9 / 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeV4L2Camera camera;
        camera.card = "Fake Camera";
        camera.formats = c.offers;
        camera.pixelformat = c.offers[0];
        camera.aspectNumerator = c.aspectNumerator;
        camera.aspectDenominator = c.aspectDenominator;
        FakeV4L2 &own = ListCamera(camera);
        MakeNode(kDeviceId);
        TestLogCapture log;
        SendFromClockThread(CMD_START);
        ASSERT_EQ(2, node->startState());
        EXPECT_TRUE(Errors().empty());
        const v4l2_pix_format asked = own.lastRequest("video0");
        EXPECT_EQ(asked.pixelformat, c.requested);
        EXPECT_EQ(int(asked.width), kWidth);
        EXPECT_EQ(int(asked.height), kHeight);

        // Frames before the first tick are not kept; the first tick opens
        // the queue.
        Tick();
        ASSERT_TRUE(WarmUp()) << "no picture passed the dropped first frames and the time model's start-up";
        DrainQueue();

        // Good frames between short, oversized and faulty ones; a tick
        // after each.
        const int64_t picture = int64_t(kWidth) * c.bytesPerPixel * kHeight;
        const std::vector<FakeV4L2Frame> script = {
            {-1, -1, 0, 0x21, 0},
            {picture - 1, -1, 0, 0x22, 0},
            {-1, -1, 0, 0x23, 0},
            {-1, -1, 0, 0x24, V4L2_BUF_FLAG_ERROR},
            {-1, -1, 0, 0x25, 0},
            {picture + 1, -1, 0, 0x26, 0},
            {-1, -1, 0, 0x27, 0},
        };
        const double startedAt = GetSystemTimeMillisec();
        for (const FakeV4L2Frame &f : script) {
            own.PushFrames("video0", {f});
            WaitFor([&] { return own.pendingFrames("video0") == 0; }, 2000);
            QThread::msleep(5);
            Tick();
        }
        EXPECT_TRUE(WaitFor([&] {
            Tick();
            return sink.pictures().size() >= 4;
        }, 5000));
        QThread::msleep(50);
        Tick();
        const double endedAt = GetSystemTimeMillisec();

        const auto pictures = sink.pictures();
        std::vector<int> fills;
        for (const auto &p : pictures) {
            EXPECT_FALSE(p.black);
            EXPECT_EQ(p.format, c.format);
            EXPECT_EQ(p.width, kWidth);
            EXPECT_EQ(p.height, c.height);
            EXPECT_EQ(p.bytesPerLine, kWidth * c.bytesPerPixel);
            ASSERT_EQ(p.bytes.size(), size_t(p.bytesPerLine) * size_t(c.height));
            fills.push_back(p.bytes.front());
            EXPECT_EQ(p.bytes.back(), p.bytes.front()) << "the whole picture came over";
        }
        EXPECT_EQ(fills, (std::vector<int>{0x21, 0x23, 0x25, 0x27}));
        EXPECT_EQ(log.count(QStringLiteral("QtVideo: frame of")), 1) << "one line per start about dropped buffers";
        // Stamped on the program clock, in order.
        const auto stamps = sink.stamps();
        for (size_t i = 0; i < stamps.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_GE(stamps[i], startedAt - 50.0);
            EXPECT_LE(stamps[i], endedAt + 50.0);
            if (i > 0) {
                EXPECT_GT(stamps[i], stamps[i - 1]);
            }
        }

        SendFromClockThread(CMD_STOP);
        EXPECT_EQ(0, node->startState());
        EXPECT_EQ(own.openDescriptors(), 0) << "the stop closed the camera";
        EXPECT_EQ(own.mappedBuffers(), 0);
        ReleaseNode();
    }
}

// A listed camera that will not open: code 2 reaches the main thread and the
// node still answers its ticks.
TEST_F(V4L2CameraNode, ACameraThatWillNotOpenPostsCode2)
{
    // Listed, but gone from /dev by the time it is opened.
    fake = std::make_unique<FakeV4L2>();
    devices->SetDevices(PlatformMediaType::Video,
                        {{fake->devRoot() + "/video0", "VendorID_1 ProductID_2", "Fake Camera"}});
    MakeNode(kDeviceId);
    TestLogCapture log;
    SendFromClockThread(CMD_START);
    root->Pump();
    ASSERT_EQ(2, node->startState());
    const auto codes = Errors();
    ASSERT_FALSE(codes.empty());
    for (int code : codes)
        EXPECT_EQ(code, BEC_CAMERA);
    EXPECT_TRUE(log.contains(QStringLiteral("StartMonitoring BroadcastErrorNotifyCmd 2")));
    EXPECT_FALSE(manager->Monitoring());
    Tick();
    Tick();
    EXPECT_EQ(sink.ticks(), 2);
    EXPECT_TRUE(sink.pictures().empty());
    EXPECT_EQ(fake->openDescriptors(), 0) << "the failed open left nothing open";
    SendFromClockThread(CMD_STOP);
}

// ---- the synthetic camera

class SyntheticCameraNode : public SystemCameraNode
{
protected:
    static constexpr const char *kDeviceId = "MacDevice://synthetic:camera:Synthetic Camera";
};

// Whatever the device clock does, the pictures leave stamped on the program
// clock: in order, and near the time they arrive.
TEST_F(SyntheticCameraNode, PicturesAreStampedOnTheProgramClock)
{
    struct Case
    {
        const char *name;
        double skewPpm, jitterMs;
        std::vector<std::pair<int, double>> jumps;
        std::vector<std::pair<int, int>> silences;
        double within; // ms between the newest stamp and the program clock
    } cases[] = {
        {"a device clock on time", 0, 0, {}, {}, 100},
        {"0.2 % fast, with jitter", 2000, 1.0, {}, {}, 100},
        {"0.5 % slow, jumping 2 s ahead and back", -5000, 0.5, {{70, 2000.0}, {110, -2000.0}}, {}, 100},
        {"falling silent for a while", 0, 0.5, {}, {{70, 90}}, 100},
        // The model takes the device's rate as 1 for its first 30 s; one that
        // strays 500 ms from the arrivals starts again.
        {"10 % fast", 100000, 1.0, {}, {}, 550},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticCameraSettings s;
        s.fps = 100;
        s.skewPpm = c.skewPpm;
        s.jitterMs = c.jitterMs;
        s.jumps = c.jumps;
        s.silences = c.silences;
        SetSyntheticCameraSettings(s);
        devices = SyntheticCaptureDevices::WithDefaultDevices();
        SetSystemCaptureDevices(devices);
        MakeNode(kDeviceId);
        SendFromClockThread(CMD_START);
        ASSERT_EQ(2, node->startState());
        EXPECT_TRUE(Errors().empty());
        Tick();
        ASSERT_TRUE(WaitFor([&] { return Queued() > 0; })) << "the time model never settled";

        // About 30 ticks a second for 1.5 s, past the jumps and the silence,
        // each taking the newest picture.
        std::vector<double> arrivals; // program time at each tick
        for (int i = 0; i < 45; ++i) {
            QThread::msleep(33);
            Tick(true);
            arrivals.push_back(GetSystemTimeMillisec());
        }
        SendFromClockThread(CMD_STOP);

        const auto pictures = sink.pictures();
        const auto stamps = sink.stamps();
        ASSERT_GE(pictures.size(), 20u);
        ASSERT_EQ(stamps.size(), pictures.size());
        uint32_t previous = 0;
        for (size_t i = 0; i < pictures.size(); ++i) {
            SCOPED_TRACE(i);
            const auto &p = pictures[i];
            EXPECT_EQ(p.format, VideoFrame::YUVS422);
            EXPECT_EQ(p.width, kWidth);
            EXPECT_EQ(p.height, kHeight);
            ASSERT_GE(p.bytes.size(), 4u);
            uint32_t counter = 0;
            std::memcpy(&counter, p.bytes.data(), 4);
            if (i > 0) {
                EXPECT_GT(counter, previous) << "the camera's own frame counter";
                EXPECT_GT(stamps[i], stamps[i - 1]);
            }
            previous = counter;
        }
        // The newest picture was stamped near the program clock, not near
        // the device's (which started at 0) nor 2 s away.
        EXPECT_NEAR(stamps.back(), arrivals.back(), c.within);
        EXPECT_GT(stamps.back(), arrivals.front());
        ReleaseNode();
    }
}

} // namespace
