/*
 * Tests V4L2VideoDevice against a fake V4L2 node. It covers format negotiation, the frames dropped
 * after each start, time stamps, refusal of short or flagged buffers, vertical stretching for
 * non-square pixels, and finding a camera by its listed display name through the system
 * capture-device list. Frames are queued on the fake before start. The device hands them to
 * Recorder::Callback, which records size, geometry, first and last byte, time info and format of
 * each delivery. After close, the fake must report no open descriptors and no mapped buffers.
 */
#include "platform/V4L2VideoDevice.h"

#include "platform/SyntheticCaptureDevices.h"
#include "platform/SystemCamera.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"
#include "support/FakeV4L2.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

// What the video callback was handed, one entry per call.
struct Delivered
{
    int size, bytesPerRow, width, height;
    // The last byte shows whether the whole delivered frame was filled.
    uint8_t first, last;
    DeviceFrameTimeInfo time;
    unsigned long code;
};

struct Recorder
{
    std::mutex lock;
    std::vector<Delivered> frames; // guarded by lock

    static void Callback(void *user, void *user2, void *data, int size, int bpr, int w, int h, DeviceFrameTimeInfo t,
                         unsigned long code)
    {
        auto *self = static_cast<Recorder *>(user);
        // The two user pointers handed to the callback must be equal.
        EXPECT_EQ(user, user2);
        const auto *bytes = static_cast<const uint8_t *>(data);
        std::lock_guard<std::mutex> g(self->lock);
        // bytes[size - 1] is the final byte of the length the device reports.
        self->frames.push_back({size, bpr, w, h, bytes[0], bytes[size - 1], t, code});
    }
    size_t count()
    {
        std::lock_guard<std::mutex> g(lock);
        return frames.size();
    }
    Delivered at(size_t i)
    {
        std::lock_guard<std::mutex> g(lock);
        return frames.at(i);
    }
};

// A fixed clock, so clock_ms in each time stamp can be checked exactly against 4242.
int64_t Clock()
{
    return 4242;
}

// A code, width and height of 0 ask for nothing, leaving the choice to the device.
DeviceNameInfo Record(const std::string &name, uint32_t code = 0, uint32_t w = 0, uint32_t h = 0)
{
    DeviceNameInfo info("VendorID_1 ProductID_2", name, "");
    info.m_inputs[0].m_pixelFormat = code;
    info.m_inputs[0].m_width = w;
    info.m_inputs[0].m_height = h;
    return info;
}

// Frame i is stamped firstSec + i seconds and 500 * i microseconds, every byte set to fill; with
// firstSec 10 the stamps run 10 s, 11 s + 500 µs, 12 s + 1000 µs, and so on.
std::vector<FakeV4L2Frame> Frames(int count, int64_t firstSec = 10, uint8_t fill = 7)
{
    std::vector<FakeV4L2Frame> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back({-1, firstSec + i, 500 * i, fill, 0});
    return frames;
}

class V4L2VideoDeviceTest : public ::testing::Test
{
protected:
    // The first listed format is also the node's current one.
    FakeV4L2Camera Camera(std::vector<uint32_t> formats = {V4L2_PIX_FMT_YUYV})
    {
        FakeV4L2Camera c;
        c.card = "Cam";
        c.formats = formats;
        c.pixelformat = formats.front();
        return c;
    }
    std::string Node(const char *node) { return fake.devRoot() + "/" + node; }

    FakeV4L2 fake;
    Recorder recorder;
};

TEST_F(V4L2VideoDeviceTest, NegotiatesTheRequestedOrADecodableFormat)
{
    struct Case
    {
        const char *name;
        std::vector<uint32_t> offered;
        uint32_t requestCode, w, h;
        uint32_t expectCode, expectW, expectH;
        int attributeLines;
    };
    const uint32_t MJPG = V4L2_PIX_FMT_MJPEG;
    // A camera offering only MJPEG is delivered as BGR24 whether or not YUYV was asked; with
    // nothing asked the size is 640 x 480.
    const std::vector<Case> cases = {
        {"YUYV asked and offered", {MJPG, V4L2_PIX_FMT_YUYV}, kCameraYUYV, 1280, 720, kCameraYUYV, 1280, 720, 3},
        {"YUYV asked, camera only MJPEG", {MJPG}, kCameraYUYV, 640, 480, kCameraBGR24, 640, 480, 3},
        {"nothing asked: the camera's own", {V4L2_PIX_FMT_UYVY}, 0, 0, 0, kCameraUYVY, 640, 480, 0},
        {"nothing asked, own format MJPEG", {MJPG}, 0, 0, 0, kCameraBGR24, 640, 480, 0},
        {"BGR32 asked and offered", {V4L2_PIX_FMT_BGR32}, kCameraBGR32, 320, 240, kCameraBGR32, 320, 240, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Case names starting with "Y" use video0, the rest video1.
        fake.AddNode(c.name[0] == 'Y' ? "video0" : "video1", Camera(c.offered));
        TestLogCapture log;
        V4L2VideoDevice dev(Node(c.name[0] == 'Y' ? "video0" : "video1"));
        ASSERT_TRUE(dev.openDeviceOfInfo(Record("Cam", c.requestCode, c.w, c.h), Recorder::Callback, Clock,
                                         &recorder, nullptr));
        EXPECT_EQ(dev.actual().fourcc, c.expectCode);
        EXPECT_EQ(dev.actual().width, int(c.expectW));
        EXPECT_EQ(dev.actual().height, int(c.expectH));
        // Row length follows the delivered format: 640 * 3 = 1920 for BGR24 decoded from MJPEG.
        EXPECT_EQ(dev.actual().bytesPerRow, int(c.expectW) * CameraBytesPerPixel(c.expectCode));
        // Three attribute lines are logged when a format is asked for, none when the camera's own
        // is kept.
        EXPECT_EQ(log.count("QtVideo: set pixelBufferAttributes"), c.attributeLines);
        dev.close();
        EXPECT_EQ(fake.openDescriptors(), 0);
        EXPECT_EQ(fake.mappedBuffers(), 0);
    }
}

TEST_F(V4L2VideoDeviceTest, DropsTheFirstFramesOfEveryStartAndStampsTheRest)
{
    fake.AddNode("video0", Camera());
    V4L2VideoDevice dev(Node("video0"));
    ASSERT_TRUE(dev.openDeviceOfInfo(Record("Cam", kCameraYUYV, 64, 8), Recorder::Callback, Clock, &recorder, nullptr));
    // Each start discards its first kDroppedAtStart frames, so pushing that many plus three yields
    // exactly three deliveries.
    const int dropped = V4L2VideoDevice::kDroppedAtStart;
    fake.PushFrames("video0", Frames(dropped + 3));
    ASSERT_EQ(dev.start(), 0);
    ASSERT_TRUE(WaitFor([&] { return fake.pendingFrames("video0") == 0 && recorder.count() == 3; }));
    const Delivered d = recorder.at(0);
    // The first delivery is frame index dropped: (10 + dropped) s plus 500 * dropped µs, counted
    // in µs at a scale of 1000000; a drop count of 3 would give 13001500.
    EXPECT_EQ(d.time.time_value, (10 + dropped) * 1000000LL + 500 * dropped);
    EXPECT_EQ(d.time.time_scale, 1000000);
    EXPECT_EQ(d.time.clock_ms, 4242);
    EXPECT_EQ(d.code, kCameraYUYV);
    EXPECT_EQ(d.width, 64);
    EXPECT_EQ(d.height, 8);
    // 64 pixels * 2 bytes * 8 rows = 1024 bytes.
    EXPECT_EQ(d.size, 64 * 2 * 8);
    EXPECT_EQ(d.first, 7);
    dev.stop();

    // A new start drops its first frames again.
    fake.PushFrames("video0", Frames(dropped + 1, 100));
    ASSERT_EQ(dev.start(), 0);
    ASSERT_TRUE(WaitFor([&] { return fake.pendingFrames("video0") == 0 && recorder.count() == 4; }));
    // The fourth delivery is the one frame past the new start's drop, stamped from second 100 on.
    EXPECT_EQ(recorder.at(3).time.time_value, (100 + dropped) * 1000000LL + 500 * dropped);
    dev.close();
    EXPECT_EQ(fake.openDescriptors(), 0);
}

// A buffer is judged by its own filled length, never by an earlier frame's.
TEST_F(V4L2VideoDeviceTest, ShortOrFaultyBuffersAreDropped)
{
    fake.AddNode("video0", Camera());
    V4L2VideoDevice dev(Node("video0"));
    ASSERT_TRUE(dev.openDeviceOfInfo(Record("Cam", kCameraYUYV, 16, 4), Recorder::Callback, Clock, &recorder, nullptr));
    // 16 * 2 * 4 = 128 bytes; the 127-byte, empty and error-flagged buffers are refused, leaving
    // fills 1 and 5.
    const int picture = 16 * 2 * 4;
    // These fill the drop window, so the hand-made buffers below are the first to be judged.
    auto frames = Frames(V4L2VideoDevice::kDroppedAtStart);
    frames.push_back({picture, 50, 0, 1, 0});                     // whole: delivered
    frames.push_back({picture - 1, 51, 0, 2, 0});                 // one byte short
    frames.push_back({0, 52, 0, 3, 0});                           // empty
    frames.push_back({picture, 53, 0, 4, V4L2_BUF_FLAG_ERROR});    // marked faulty
    frames.push_back({picture, 54, 0, 5, 0});                     // whole: delivered
    fake.PushFrames("video0", frames);
    TestLogCapture log;
    ASSERT_EQ(dev.start(), 0);
    ASSERT_TRUE(WaitFor([&] { return fake.pendingFrames("video0") == 0; }));
    dev.stop();
    ASSERT_EQ(recorder.count(), 2u);
    EXPECT_EQ(recorder.at(0).first, 1);
    EXPECT_EQ(recorder.at(1).first, 5);
    // Only the one-byte-short buffer's log line is checked, giving its own length 127 against 128.
    EXPECT_EQ(log.count("QtVideo: frame of 127 bytes dropped, 128 expected"), 1);
}

TEST_F(V4L2VideoDeviceTest, NonSquarePixelsAreStretchedVertically)
{
    struct Case
    {
        uint32_t num, den;
        int rows;
    };
    // 720 x 480 with pixels 9/8 as tall as wide shows as 720 x 540.
    for (const Case &c : {Case{9, 8, 540}, Case{1, 1, 480}, Case{0, 0, 480}}) {
        SCOPED_TRACE(c.num);
        Recorder rec;
        FakeV4L2 own; // a fresh camera each time
        FakeV4L2Camera cam;
        cam.aspectNumerator = c.num;
        cam.aspectDenominator = c.den;
        own.AddNode("video0", cam);
        V4L2VideoDevice dev(own.devRoot() + "/video0");
        ASSERT_TRUE(dev.openDeviceOfInfo(Record("Cam", kCameraYUYV, 720, 480), Recorder::Callback, Clock, &rec,
                                         nullptr));
        own.PushFrames("video0", Frames(V4L2VideoDevice::kDroppedAtStart + 1, 1, 9));
        ASSERT_EQ(dev.start(), 0);
        ASSERT_TRUE(WaitFor([&] { return rec.count() == 1; }));
        dev.close();
        EXPECT_EQ(rec.at(0).height, c.rows);
        // Stretching adds rows only; each keeps 720 * 2 = 1440 bytes.
        EXPECT_EQ(rec.at(0).size, c.rows * 1440);
        EXPECT_EQ(rec.at(0).last, 9); // every row filled, the last included
    }
}

TEST(StretchCameraRows, KeepsEndsAndBlendsBetweenRows)
{
    const uint8_t src[] = {0, 100, 200};
    uint8_t dst[5] = {};
    // Three source values become five: output j samples position j * (3 - 1) / (5 - 1), so outputs
    // 1 and 3 fall halfway and blend to 50 and 150, while the ends stay 0 and 200.
    StretchCameraRows(src, 3, 1, dst, 5);
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 5), (std::vector<uint8_t>{0, 50, 100, 150, 200}));
}

// Cameras are found by display name, with or without the "#" tail, through
// the listed devices; a node that is listed but gone fails the open.
TEST_F(V4L2VideoDeviceTest, FindsListedCamerasByNameWithOrWithoutTail)
{
    // The listed devices become the system capture list and InstallSystemCameras is called, so
    // MakeCaptureDeviceObject below looks names up in that list.
    auto devices = std::make_shared<SyntheticCaptureDevices>();
    fake.AddNode("video0", Camera());
    fake.AddNode("video2", Camera({V4L2_PIX_FMT_UYVY}));
    devices->SetDevices(PlatformMediaType::Video, {{Node("video0"), "m", "USB Camera"},
                                                   {Node("video2"), "m", "USB Camera #2"},
                                                   {Node("video9"), "m", "Gone"},
                                                   {"synthetic:camera", "m", "Synthetic Camera"}});
    SetSystemCaptureDevices(devices);
    InstallSystemCameras();
    struct Case
    {
        const char *name, *suffix;
        bool opens;
        const char *selected; // the listed name chosen, or null
    };
    // "Gone" is listed, so it is selected, but its node video9 does not exist and the open fails;
    // "Missing" is not listed, so nothing is selected and an error line is logged instead.
    for (const Case &c : {Case{"USB Camera", "", true, "USB Camera"}, Case{"USB Camera", " #2", true, "USB Camera #2"},
                          Case{"Gone", "", false, "Gone"}, Case{"Missing", "", false, nullptr},
                          Case{"Synthetic Camera", "", true, "Synthetic Camera"}}) {
        SCOPED_TRACE(std::string(c.name) + c.suffix);
        DeviceNameInfo info = Record(c.name);
        info.m_nameSuffix = c.suffix;
        TestLogCapture log;
        auto dev = MakeCaptureDeviceObject(DEVICE_VIDEO);
        EXPECT_EQ(dev->openDeviceOfInfo(info, Recorder::Callback, Clock, &recorder, nullptr), c.opens);
        QStringList reportLines; // the choice report's lines after its first
        log.messages(nullptr, &reportLines);
        if (c.selected)
            EXPECT_TRUE(reportLines.contains(QString("Selected ") + c.selected));
        else
            EXPECT_TRUE(log.contains("QtVideo: **ERROR**: setDevice"));
        dev->close();
    }
    // The tail chose the second node, whose own format is UYVY.
    EXPECT_EQ(fake.lastRequest("video2").pixelformat, uint32_t(V4L2_PIX_FMT_UYVY));
    EXPECT_EQ(fake.openDescriptors(), 0);
    // Clears the global maker and device list so later tests start without them.
    SetCaptureDeviceObjectMaker(nullptr);
    SetSystemCaptureDevices(nullptr);
}

} // namespace
