/*
 * Drives the synthetic camera with different settings and checks the frames it delivers.
 * Recorder::Callback may run on another thread, hence its mutex. It reads the frame counter from
 * the first four bytes, turns the device time stamp into milliseconds and copies the middle row.
 * Run installs the settings, then opens and starts a camera feeding that callback. It waits in
 * Recorder::take for enough frames and closes the camera. The settings are process-wide, so
 * TearDown restores the defaults after every test.
 */
#include "platform/SyntheticCamera.h"

#include "platform/SystemCamera.h"
#include "support/NodeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace {

struct Frame
{
    uint32_t counter;
    double deviceMs;
    int width, height, bytesPerRow, size;
    unsigned long code;
    std::vector<uint8_t> row; // the middle row
};

struct Recorder
{
    std::mutex lock;
    std::vector<Frame> frames; // guarded by lock

    static void Callback(void *user, void *, void *data, int size, int bpr, int w, int h, DeviceFrameTimeInfo t,
                         unsigned long code)
    {
        auto *self = static_cast<Recorder *>(user);
        uint32_t counter;
        std::memcpy(&counter, data, sizeof counter);
        // The middle row starts h / 2 rows in: with 640 x 480 YUYV that is 240 * 1280 = 307200
        // bytes, and bpr bytes are copied from there.
        const auto *mid = static_cast<const uint8_t *>(data) + size_t(h / 2) * size_t(bpr);
        std::lock_guard<std::mutex> g(self->lock);
        // Device time in ms is time_value * 1000 / time_scale, e.g. 11000 at a scale of 1000000
        // gives 11 ms.
        self->frames.push_back({counter, double(t.time_value) * 1000.0 / double(t.time_scale), w, h, bpr, size, code,
                                std::vector<uint8_t>(mid, mid + bpr)});
    }
    // Waits until at least n frames are in, then returns a copy of all of them, which may be more
    // than n; a timeout is reported as a failure but the copy is still returned.
    std::vector<Frame> take(size_t n)
    {
        EXPECT_TRUE(WaitFor([&] {
            std::lock_guard<std::mutex> g(lock);
            return frames.size() >= n;
        }));
        std::lock_guard<std::mutex> g(lock);
        return frames;
    }
};

class SyntheticCameraTest : public ::testing::Test
{
protected:
    // Clears the shared settings so fps, skew, jumps or jitter from one test do not carry into the
    // next.
    void TearDown() override { SetSyntheticCameraSettings({}); }

    // Opens, runs until n frames arrived, closes.
    std::vector<Frame> Run(const SyntheticCameraSettings &settings, size_t n, DeviceNameInfo info = {"m", "Cam", ""})
    {
        SetSyntheticCameraSettings(settings);
        SyntheticCamera camera;
        EXPECT_TRUE(camera.openDeviceOfInfo(info, Recorder::Callback, nullptr, &recorder, nullptr));
        EXPECT_EQ(camera.start(), 0);
        auto frames = recorder.take(n);
        camera.close();
        return frames;
    }

    Recorder recorder;
};

TEST_F(SyntheticCameraTest, PaintsAMovingBarCarryingTheCounter)
{
    SyntheticCameraSettings s;
    s.fps = 200;
    const auto frames = Run(s, 3);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[i].counter, i);
        EXPECT_EQ(frames[i].width, 640);
        EXPECT_EQ(frames[i].height, 480);
        // YUYV carries 2 bytes per pixel: 640 * 2 = 1280 bytes a row, 1280 * 480 = 614400 bytes a
        // frame.
        EXPECT_EQ(frames[i].bytesPerRow, 1280);
        EXPECT_EQ(frames[i].size, 1280 * 480);
        EXPECT_EQ(frames[i].code, kCameraYUYV);
    }
    // The middle rows of consecutive frames differ only if the painted picture changes between
    // them.
    EXPECT_NE(frames[0].row, frames[1].row); // the bar moved
}

TEST_F(SyntheticCameraTest, TakesTheRequestedSizeAndFormat)
{
    struct Case
    {
        uint32_t code;
        int bpp;
    };
    for (const Case &c : {Case{kCameraUYVY, 2}, Case{kCameraBGR24, 3}, Case{kCameraBGR32, 4}}) {
        SCOPED_TRACE(c.code);
        // The fixture's recorder is shared by all cases; without the clear, frames[0] would be the
        // previous case's frame.
        recorder.frames.clear();
        DeviceNameInfo info("m", "Cam", "");
        info.m_inputs[0].m_pixelFormat = c.code;
        info.m_inputs[0].m_width = 320;
        info.m_inputs[0].m_height = 180;
        SyntheticCameraSettings s;
        s.fps = 200;
        const auto frames = Run(s, 1, info);
        EXPECT_EQ(frames[0].code, c.code);
        EXPECT_EQ(frames[0].width, 320);
        EXPECT_EQ(frames[0].height, 180);
        // For BGR24 that is 320 * 3 = 960 bytes a row.
        EXPECT_EQ(frames[0].bytesPerRow, 320 * c.bpp);
    }
    DeviceNameInfo odd("m", "Cam", "");
    odd.m_inputs[0].m_pixelFormat = CameraFourCC('v', '2', '1', '0');
    SyntheticCamera camera;
    // A pixel format outside the ones the camera paints makes the open fail.
    EXPECT_FALSE(camera.openDeviceOfInfo(odd, Recorder::Callback, nullptr, &recorder, nullptr));
}

// The device clock against the frame period: skew stretches it, a jump
// shifts everything after it, a silence leaves frames out.
TEST_F(SyntheticCameraTest, DeviceClockSkewsJumpsAndFallsSilent)
{
    SyntheticCameraSettings s;
    s.fps = 100;
    // At 100 fps the period is 10 ms; 10 % fast stretches it to 11 ms.
    s.skewPpm = 100000; // 10 % fast: easy to tell from scheduling noise
    s.jumps = {{6, 500.0}};
    s.silences = {{3, 4}};
    const auto frames = Run(s, 8);
    std::vector<uint32_t> counters;
    for (const auto &f : frames)
        counters.push_back(f.counter);
    // Counters 3 and 4 fall in the silence and never arrive, so the fourth frame received carries
    // counter 5.
    EXPECT_EQ(std::vector<uint32_t>(counters.begin(), counters.begin() + 8),
              (std::vector<uint32_t>{0, 1, 2, 5, 6, 7, 8, 9}));
    // Frame n sits n periods of 10 ms after frame 0, stretched by 10 %.
    EXPECT_NEAR(frames[2].deviceMs - frames[0].deviceMs, 22.0, 0.01);
    // frames[3] carries counter 5: 5 * 11 = 55 ms after frame 0.
    EXPECT_NEAR(frames[3].deviceMs - frames[0].deviceMs, 55.0, 0.01);
    // frames[4] carries counter 6, the first one after the jump, so it lands one 11 ms period plus
    // the 500 ms jump after counter 5; frames[5] shows the period is back to 11 ms afterwards.
    EXPECT_NEAR(frames[4].deviceMs - frames[3].deviceMs, 11.0 + 500.0, 0.01);
    EXPECT_NEAR(frames[5].deviceMs - frames[4].deviceMs, 11.0, 0.01);
}

TEST_F(SyntheticCameraTest, JitterIsSeededAndBounded)
{
    SyntheticCameraSettings s;
    s.fps = 200;
    s.jitterMs = 2.0;
    s.seed = 7;
    const auto a = Run(s, 6);
    recorder.frames.clear();
    const auto b = Run(s, 6);
    for (size_t i = 1; i < 6; ++i) {
        const double stepA = a[i].deviceMs - a[0].deviceMs, stepB = b[i].deviceMs - b[0].deviceMs;
        EXPECT_NEAR(stepA, stepB, 0.01) << i; // the same seed, the same wobble
        // At 200 fps frame i is due i * 5 ms after frame 0; frame 0 and frame i can each be off by
        // the 2 ms of jitter, so 4 ms either way is allowed.
        EXPECT_NEAR(stepA, 5.0 * double(i), 4.0 + 0.01) << i;
    }
}

} // namespace
