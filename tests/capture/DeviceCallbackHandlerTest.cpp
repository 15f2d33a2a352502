#include "capture/DeviceCallbackHandler.h"

#include "Control/CommandTarget.h"
#include "support/LogCapture.h"
#include "capture/DiveCallbackSync.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// The handlers' target: keeps every packet handed to AddPacket.
class RecordingTarget : public CommandTarget
{
public:
    RecordingTarget() : CommandTarget(nullptr, "RecordingTarget") {}
    void AddPacket(Packet *packet) override { packets.emplace_back(packet); }

    VideoFrame *video(size_t i) const { return static_cast<VideoFrame *>(packets.at(i).get()); }
    AudioFrame *audio(size_t i) const { return static_cast<AudioFrame *>(packets.at(i).get()); }

    std::vector<std::unique_ptr<Packet>> packets;
};

// A picture of h rows of bpl bytes; byte (r, c) = r * 16 + c.
std::vector<char> Picture(int bpl, int h, int base = 0)
{
    std::vector<char> p(size_t(bpl) * h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < bpl; ++c)
            p[size_t(r) * bpl + c] = char(base + r * 16 + c);
    return p;
}

void Deliver(DeviceCallbackHandlerVideo &h, double device, double system, int w, int hgt,
             VideoFrame::Format format = VideoFrame::RGB32)
{
    std::vector<char> p = Picture(w * 4, hgt);
    h.ProcessVideoFrameCallback(device, system, int(p.size()), p.data(), w, hgt, format, w * 4, false, nullptr);
}

// Brings the time model of a started device to valid with device time equal
// to system time, through the given handler (its frames are delivered).
void WarmModel(DeviceCallbackHandlerVideo &h, double &t)
{
    for (int i = 0; i < 41; ++i, t += 40.0)
        Deliver(h, t, t, 2, 2);
}

} // namespace

TEST(DeviceCallbackHandlerVideo, DropsFirstPicturesThenNumbersFromZero)
{
    RecordingTarget target;
    DeviceCallbackHandlerVideo h;
    h.SetAllocator(&target, 3);
    h.m_frames_to_drop = 3;
    for (int i = 0; i < 5; ++i)
        Deliver(h, 100.0 * i, 1000.0 + i, 4, 2);
    ASSERT_EQ(target.packets.size(), 2u);
    EXPECT_EQ(target.video(0)->FrameNumber(), 0u);
    EXPECT_EQ(target.video(0)->GetCreationTime(), 1003.0); // no record: the arrival time
    EXPECT_EQ(target.video(1)->FrameNumber(), 1u);
    const VideoFrame &f = *target.video(0);
    EXPECT_EQ(f.m_source_id, 3);
    EXPECT_EQ(f.m_source_type, 2);
    EXPECT_EQ(f.m_format, VideoFrame::RGB32);
    EXPECT_FALSE(f.m_bottom_up);
    EXPECT_FALSE(f.m_black_frame);
    EXPECT_FALSE(f.m_key_frame);
    EXPECT_EQ(f.m_deinterlaced, 0);
}

TEST(DeviceCallbackHandlerVideo, RefusedPicturesAreDroppedSilently)
{
    TestLogCapture log;
    RecordingTarget target;
    DeviceCallbackHandlerVideo h;
    std::vector<char> p = Picture(16, 4);

    h.ProcessVideoFrameCallback(0, 0, 64, p.data(), 4, 4, VideoFrame::RGB32, 16, false, nullptr);
    EXPECT_FALSE(h.IsAllocatorValid());
    h.SetAllocator(&target, 0);
    struct Case
    {
        const char *name;
        int size;
        char *data;
        VideoFrame::Format format;
        int bpl;
        bool delivered;
    };
    const Case cases[] = {
        {"short data", 63, p.data(), VideoFrame::RGB32, 16, false},
        {"no data", 64, nullptr, VideoFrame::RGB32, 16, false},
        {"zero row length", 64, p.data(), VideoFrame::RGB32, 0, false},
        {"YUV12 takes its size", 24, p.data(), VideoFrame::YUV12, 4, true},
        {"whole picture", 64, p.data(), VideoFrame::RGB32, 16, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = target.packets.size();
        h.ProcessVideoFrameCallback(0, 0, c.size, c.data, 4, 4, c.format, c.bpl, false, nullptr);
        EXPECT_EQ(target.packets.size(), before + (c.delivered ? 1 : 0));
    }
    EXPECT_EQ(target.video(0)->GetSize(), 24u);
    EXPECT_EQ(std::memcmp(target.video(0)->GetData(), p.data(), 24), 0);
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST(DeviceCallbackHandlerVideo, AspectCodeOfDevicePictures)
{
    struct Case
    {
        int w, h;
        VideoFrame::Format format;
        int aspect;
    };
    const Case cases[] = {{1280, 720, VideoFrame::UYVY, 2},
                          {640, 480, VideoFrame::UYVY, 1},
                          {720, 576, VideoFrame::UYVY, 0},
                          {1280, 720, VideoFrame::YUV12, 0}};
    RecordingTarget target;
    DeviceCallbackHandlerVideo h;
    h.SetAllocator(&target, 0);
    std::vector<char> p(1280 * 2 * 720);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << VideoFrame::FormatName(c.format));
        const int bpl = c.w * 2;
        h.ProcessVideoFrameCallback(0, 0, bpl * c.h, p.data(), c.w, c.h, c.format, bpl, false, nullptr);
        ASSERT_FALSE(target.packets.empty());
        EXPECT_EQ(target.video(target.packets.size() - 1)->m_aspect, c.aspect);
    }
}

TEST(DeviceCallbackHandlerVideo, BottomUpPictureWithSecondImageArrivesStackedTopDown)
{
    RecordingTarget target;
    DeviceCallbackHandlerVideo h;
    h.SetAllocator(&target, 0);
    const int bpl = 8, rows = 3;
    std::vector<char> left = Picture(bpl, rows, 0);
    std::vector<char> right = Picture(bpl, rows, 100);
    h.ProcessVideoFrameCallback(0, 0, bpl * rows, left.data(), 2, rows, VideoFrame::RGB32, bpl, true, right.data());
    ASSERT_EQ(target.packets.size(), 1u);
    const VideoFrame &f = *target.video(0);
    EXPECT_EQ(f.m_height, 2 * rows);
    EXPECT_EQ(f.m_width, 2);
    EXPECT_EQ(f.m_bytes_per_line, bpl);
    EXPECT_EQ(f.m_channels_packing, VideoFrame::TOP_BOTTOM_LEFT_FIRST);
    EXPECT_FALSE(f.m_bottom_up);
    ASSERT_EQ(f.GetSize(), unsigned(2 * bpl * rows));
    for (int r = 0; r < rows; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(std::memcmp(f.GetData() + r * bpl, left.data() + (rows - 1 - r) * bpl, bpl), 0);
        EXPECT_EQ(std::memcmp(f.GetData() + (rows + r) * bpl, right.data() + (rows - 1 - r) * bpl, bpl), 0);
    }

    // A top-down picture is copied as it is, packing 0.
    h.ProcessVideoFrameCallback(0, 0, bpl * rows, left.data(), 2, rows, VideoFrame::RGB32, bpl, false, nullptr);
    const VideoFrame &g = *target.video(1);
    EXPECT_EQ(g.m_height, rows);
    EXPECT_EQ(g.m_channels_packing, VideoFrame::SINGLE);
    EXPECT_EQ(std::memcmp(g.GetData(), left.data(), bpl * rows), 0);
}

TEST(DeviceCallbackHandlerVideo, PictureWithoutFormatIsLoggedAndDelivered)
{
    TestLogCapture log;
    RecordingTarget target;
    DeviceCallbackHandlerVideo h;
    h.SetName("CamHandler");
    h.SetAllocator(&target, 0);
    Deliver(h, 0, 0, 2, 2, VideoFrame::NONE);
    ASSERT_EQ(target.packets.size(), 1u);
    EXPECT_EQ(target.video(0)->m_format, VideoFrame::NONE);
    EXPECT_TRUE(log.contains(QStringLiteral("CamHandler: Invalid frame color space")));
}

TEST(DeviceCallbackHandler, ModelStartUpDropsUntilSeenThenArrivalTimeAfterRestart)
{
    TestLogCapture log;
    RecordingTarget videoTarget, audioTarget;
    DeviceCallbackHandlerVideo video;
    video.SetAllocator(&videoTarget, 0);
    video.Start(41);

    double t = 1000.0;
    for (int i = 0; i < 40; ++i, t += 40.0)
        Deliver(video, t + 5000.0, t, 2, 2);
    EXPECT_TRUE(videoTarget.packets.empty()); // the model is starting
    Deliver(video, t + 5000.0, t, 2, 2);
    ASSERT_EQ(videoTarget.packets.size(), 1u);
    EXPECT_NEAR(videoTarget.video(0)->GetCreationTime(), t, 1e-6);
    t += 40.0;

    // A picture 600 ms late restarts the model; this handler had seen it
    // valid and goes on with arrival times.
    Deliver(video, t + 5000.0, t + 600.0, 2, 2);
    EXPECT_TRUE(log.contains(QStringLiteral("Restart timestamp model")));
    // The next one, arriving on time, would go back before it: it follows
    // that one by the device's interval instead; later ones go on with their
    // arrival times.
    t += 40.0;
    Deliver(video, t + 5000.0, t + 3.0, 2, 2);
    t += 600.0;
    Deliver(video, t + 5000.0, t + 3.0, 2, 2);
    ASSERT_EQ(videoTarget.packets.size(), 4u);
    EXPECT_EQ(videoTarget.video(1)->GetCreationTime(), t - 640.0 + 600.0);
    EXPECT_EQ(videoTarget.video(2)->GetCreationTime(), t - 640.0 + 640.0);
    EXPECT_EQ(videoTarget.video(3)->GetCreationTime(), t + 3.0);

    // An audio handler started after the restart has not seen the model:
    // nothing until it is valid again.
    DeviceCallbackHandlerAudio audio;
    audio.SetAllocator(&audioTarget, 1);
    audio.Start(41);
    std::vector<char> samples(64);
    audio.ProcessAudioFrameCallback(t + 5000.0, t, 64, samples.data(), 2, SF_S16LE, 48000);
    EXPECT_TRUE(audioTarget.packets.empty());

    video.Stop();
    audio.Stop();
    EXPECT_EQ(video.DeviceId(), -1);
}

// Pictures are never stamped at or before their predecessor, however late
// their capture thread hands them over. Regression: a camera whose clock
// runs fast has its model run ahead of the arrival times until the rate is
// fitted; a thread starved on a busy machine brought pictures half a second
// late, the model restarted and the next picture got its arrival time, far
// before the last stamp; and pictures handed over in one millisecond while
// the model restarted all got the same whole-millisecond arrival time.
TEST(DeviceCallbackHandlerVideo, StampsNeverRunBackwardsUnderLoad)
{
    struct Case
    {
        const char *name;
        double skew;     // of the device clock
        double stallAt;  // program ms after the first picture, when the thread stalls
        double stallMs;  // how long; the pictures due meanwhile come at once after it
        double jitterMs; // each picture up to this much late besides
    };
    const Case cases[] = {
        {"a clock 10 % fast, a stall of 700 ms", 0.1, 3000.0, 700.0, 1.0},
        {"a clock 10 % fast, stalls of 100 ms", 0.1, 2500.0, 100.0, 5.0},
        {"a true clock, a stall of 600 ms", 0.0, 4000.0, 600.0, 3.0},
    };
    int device = 300;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingTarget target;
        DeviceCallbackHandlerVideo h;
        h.SetAllocator(&target, 0);
        h.Start(++device);
        std::mt19937 random(11);
        std::uniform_real_distribution<double> jitter(0.0, c.jitterMs);
        const double t0 = 1000.0;
        for (int n = 0; n < 800; ++n) { // 100 pictures a second
            const double due = n * 10.0;
            double arrival = t0 + due + jitter(random);
            // The stall repeats every 2 s when it is short.
            const double period = c.stallMs < 500.0 ? 2000.0 : 1e9;
            const double phase = std::fmod(due - c.stallAt + period, period);
            if (due >= c.stallAt && phase < c.stallMs)
                arrival = t0 + due - phase + c.stallMs + jitter(random) * 0.01;
            Deliver(h, due * (1.0 + c.skew), std::floor(arrival), 2, 2);
        }
        h.Stop();
        ASSERT_GT(target.packets.size(), 300u);
        for (size_t i = 1; i < target.packets.size(); ++i)
            ASSERT_GT(target.video(i)->GetCreationTime(), target.video(i - 1)->GetCreationTime()) << "picture " << i;
    }
}

TEST(DeviceCallbackHandler, RegistryCountsSourcesPerDevice)
{
    TestLogCapture log;
    {
        DeviceCallbackHandlerVideo video;
        DeviceCallbackHandlerAudio audio;
        video.Start(51);
        audio.Start(51);
        {
            MutexLocker registry(g_global_starting_time_mutex);
            ASSERT_NE(DiveCallbackSync::FindDevice(51), nullptr);
            EXPECT_EQ(DiveCallbackSync::FindDevice(51)->m_source_count, 2);
        }
        audio.ResetDevice();
        EXPECT_EQ(audio.DeviceId(), 51); // kept; only the source went
        // Regression: a Stop after ResetDevice unregistered a second source,
        // taking the video handler's away.
        audio.Stop();
        {
            MutexLocker registry(g_global_starting_time_mutex);
            ASSERT_NE(DiveCallbackSync::FindDevice(51), nullptr);
        }
        video.Stop();
        MutexLocker registry(g_global_starting_time_mutex);
        EXPECT_EQ(DiveCallbackSync::FindDevice(51), nullptr);
        DiveCallbackSync::StopDeviceSource(52);
    }
    const QStringList expected = {
        "Device::(51) Start new",           "Device::(51) Start source count 1", "Device::(51) Start source count 2",
        "Device::(51) Stop source count 1", "Device::(51) Stop source count 0",  "Device::(51) Stop remove",
        "Device::(52) Stop Error no device",
    };
    QStringList seen;
    for (const QString &m : log.messages())
        if (m.startsWith(QStringLiteral("Device::(")))
            seen << m;
    EXPECT_EQ(seen, expected);
}

TEST(DeviceCallbackHandler, GlobalSyncDeviceAnswersOnlyWithAValidModel)
{
    TestLogCapture log;
    DeviceCallbackHandler::SetGlobalSynkDevice(61);
    EXPECT_TRUE(log.contains(QStringLiteral("DeviceCallbackHandler::SetGlobalSynkDevice ERROR no Device 61")));

    RecordingTarget target;
    DeviceCallbackHandlerVideo video;
    video.SetAllocator(&target, 0);
    video.Start(61);
    DeviceCallbackHandler::SetGlobalSynkDevice(61);
    double rate = -7.0, offset = -7.0;
    EXPECT_EQ(DeviceCallbackHandler::GetGlobalSynkDevice(rate, offset), -1);
    EXPECT_EQ(rate, -7.0);
    EXPECT_EQ(offset, -7.0);

    double t = 100.0;
    WarmModel(video, t);
    EXPECT_EQ(DeviceCallbackHandler::GetGlobalSynkDevice(rate, offset), 61);
    EXPECT_EQ(rate, 1.0);
    EXPECT_NEAR(offset, 0.0, 1e-9);
    video.Stop();
    EXPECT_EQ(DeviceCallbackHandler::GetGlobalSynkDevice(rate, offset), -1);
}

namespace {

// A 16-channel 32-bit block: sample (frame f, channel c) = f * 100 + c.
std::vector<char> SixteenChannels(int frames)
{
    std::vector<char> b(size_t(frames) * 16 * 4);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < 16; ++c) {
            const int32_t v = f * 100 + c;
            std::memcpy(b.data() + (size_t(f) * 16 + c) * 4, &v, 4);
        }
    return b;
}

int32_t SampleAt(const AudioFrame &f, int frame, int channel)
{
    int32_t v;
    std::memcpy(&v, f.GetData() + (size_t(frame) * f.m_channels + channel) * 4, 4);
    return v;
}

} // namespace

TEST(DeviceCallbackHandlerAudio, ChannelPairIsKeptOnlyWhenInRange)
{
    struct Case
    {
        const char *name;
        bool drop;
        int first, second;
        int channels;   // of the delivered frame
        int firstValue; // channel number of the frame's channel 0
        int secondValue;
    };
    const Case cases[] = {
        {"pair 3 and 4", true, 3, 4, 2, 2, 3},
        {"pair reversed", true, 16, 1, 2, 15, 0},
        {"channel 17 passes all", true, 17, 4, 16, 0, 1},
        {"no pair", true, 0, 0, 16, 0, 1},
        {"dropping off", false, 3, 4, 16, 0, 1},
    };
    const int frames = 24;
    std::vector<char> block = SixteenChannels(frames);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingTarget target;
        DeviceCallbackHandlerAudio h;
        h.SetAllocator(&target, 9);
        h.EnableChannelsDrop(c.drop);
        h.SetRequiredChannels(c.first, c.second);
        h.ProcessAudioFrameCallback(10.0, 10.0, int(block.size()), block.data(), 16, SF_S32LE, 48000);
        ASSERT_EQ(target.packets.size(), 1u);
        const AudioFrame &f = *target.audio(0);
        EXPECT_EQ(f.m_channels, c.channels);
        EXPECT_EQ(f.m_sample_frames, frames);
        EXPECT_EQ(f.GetSize(), unsigned(frames * c.channels * 4));
        for (int i = 0; i < frames; ++i) {
            ASSERT_EQ(SampleAt(f, i, 0), i * 100 + c.firstValue) << i;
            ASSERT_EQ(SampleAt(f, i, 1), i * 100 + c.secondValue) << i;
        }
    }
}

TEST(DeviceCallbackHandlerAudio, FrameFieldsFromHandlerSettings)
{
    struct Case
    {
        const char *name;
        int volume; // -1 leaves the default
        bool mute;
        AudioFrame::Source source; // SRC_NONE leaves the default
        double deviceTime;
        double volumeFactor;
        AudioFrame::Source kind;
        int64_t deviceMs;
    };
    const Case cases[] = {
        {"defaults", -1, false, AudioFrame::SRC_NONE, 1234.9, 1.0, AudioFrame::SRC_DEVICE_CALLBACK, 1234},
        {"half volume, muted", 500, true, AudioFrame::SRC_NONE, 10.5, 0.5, AudioFrame::SRC_DEVICE_CALLBACK, 10},
        {"desktop audio", 1000, false, AudioFrame::SRC_DESKTOP_AUDIO, -2.7, 1.0, AudioFrame::SRC_DESKTOP_AUDIO, -2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingTarget target;
        DeviceCallbackHandlerAudio h;
        h.SetAllocator(&target, 4);
        if (c.volume >= 0)
            h.SetAudioVolume(c.volume, c.mute);
        if (c.source != AudioFrame::SRC_NONE)
            h.SetAudioSource(c.source);
        h.SetAudioMono(true); // stored only
        std::vector<char> block(3 * 2 * 10); // 10 frames of 24-bit stereo
        h.ProcessAudioFrameCallback(c.deviceTime, 50.0, int(block.size()), block.data(), 2, SF_S24LE, 44100);
        h.ProcessAudioFrameCallback(c.deviceTime, 50.0, int(block.size()), block.data(), 2, SF_S24LE, 44100);
        ASSERT_EQ(target.packets.size(), 2u);
        const AudioFrame &f = *target.audio(1);
        EXPECT_EQ(f.FrameNumber(), 1u);
        EXPECT_EQ(f.m_sample_frames, 10);
        EXPECT_EQ(f.m_channels, 2);
        EXPECT_EQ(f.m_sample_rate, 44100);
        EXPECT_EQ(f.m_format, SF_S24LE);
        EXPECT_EQ(f.m_volume, c.volumeFactor);
        EXPECT_EQ(f.m_mute, c.mute);
        EXPECT_EQ(f.m_source_id, 4);
        EXPECT_EQ(f.m_encoding, AudioFrame::ENC_PCM);
        EXPECT_EQ(f.m_source_kind, c.kind);
        EXPECT_EQ(f.m_device_time, c.deviceMs);
        EXPECT_EQ(f.GetSize(), 60u);
        EXPECT_TRUE(h.GetAudioMono());
    }
}

TEST(DeviceCallbackHandlerAudio, BlocksThatCannotBeCountedAreDropped)
{
    // Regression: a format without a sample size or zero channels divided by
    // zero when the frame's sample count was computed.
    RecordingTarget target;
    DeviceCallbackHandlerAudio h;
    h.SetAllocator(&target, 0);
    std::vector<char> block(64);
    h.ProcessAudioFrameCallback(0, 0, 64, block.data(), 2, static_cast<SampleFormat>(11), 48000);
    h.ProcessAudioFrameCallback(0, 0, 64, block.data(), 0, SF_S16LE, 48000);
    h.ProcessAudioFrameCallback(0, 0, 64, nullptr, 2, SF_S16LE, 48000);
    EXPECT_TRUE(target.packets.empty());
    EXPECT_EQ(h.FrameCounter(), 0);
    h.ProcessAudioFrameCallback(0, 0, 64, block.data(), 2, SF_INVALID, 48000); // counts 32 bits
    EXPECT_EQ(target.packets.size(), 1u);
}

TEST(DeviceCallbackHandlerAudio, SamplesFeedTheModelWithoutATarget)
{
    DeviceCallbackHandlerAudio h;
    h.Start(71);
    std::vector<char> block(64);
    for (int i = 0; i < 41; ++i)
        h.ProcessAudioFrameCallback(20.0 * i, 20.0 * i + 3.0, 64, block.data(), 2, SF_S16LE, 48000);
    MutexLocker registry(g_global_starting_time_mutex);
    ASSERT_NE(DiveCallbackSync::FindDevice(71), nullptr);
    EXPECT_TRUE(DiveCallbackSync::FindDevice(71)->m_model.IsValid());
}

// Regression: a block was stamped as starting when it arrived, so a source
// that hands its sound in bursts had every piece of a burst on one time (and
// restarted the model at each burst); and the sound that came while the
// model started was lost.
TEST(DeviceCallbackHandlerAudio, BlocksEndWhereTheyArriveAndABurstKeepsItsPiecesInARow)
{
    RecordingTarget target;
    DeviceCallbackHandlerAudio h;
    h.SetAllocator(&target, 0);
    h.Start(91);
    auto block = [&](int frames, double device, double arrival) {
        std::vector<char> samples(size_t(frames) * 4); // 16-bit stereo
        h.ProcessAudioFrameCallback(device, arrival, int(samples.size()), samples.data(), 2, SF_S16LE, 48000);
    };
    // 20 ms blocks, each arriving 3 ms after its last sample was taken: the
    // first 40 are held while the model starts, then handed on in order.
    double device = 0.0;
    for (int i = 0; i < 40; ++i, device += 20.0)
        block(960, device, device + 20.0 + 3.0);
    EXPECT_TRUE(target.packets.empty());
    EXPECT_EQ(h.HeldCount(), 40);
    for (int i = 0; i < 20; ++i, device += 20.0)
        block(960, device, device + 20.0 + 3.0);
    ASSERT_EQ(target.packets.size(), 60u);
    EXPECT_EQ(h.HeldCount(), 0);
    EXPECT_NEAR(target.audio(0)->GetCreationTime(), 3.0, 1e-6);
    EXPECT_NEAR(target.audio(59)->GetCreationTime(), device - 20.0 + 3.0, 1e-6);

    // Two seconds at once, in 20 ms pieces.
    const double burstArrival = device + 2000.0 + 3.0;
    for (int i = 0; i < 100; ++i, device += 20.0)
        block(960, device, burstArrival);
    // Then half a second in one block.
    block(24000, device, device + 500.0 + 3.0);
    device += 500.0;

    ASSERT_EQ(target.packets.size(), 161u);
    for (size_t i = 1; i < 161; ++i) {
        EXPECT_EQ(target.audio(i)->FrameNumber(), unsigned(i));
        EXPECT_NEAR(target.audio(i)->GetCreationTime(), target.audio(i - 1)->GetCreationTime() + 20.0, 1e-6) << i;
    }
    EXPECT_NEAR(target.audio(159)->GetCreationTime() + 20.0, burstArrival, 1e-6) << "the burst ends on arrival";
    EXPECT_NEAR(target.audio(160)->GetCreationTime(), device - 500.0 + 3.0, 1e-6) << "a block spans its duration";
    h.Stop();
}

namespace {

// Keeps only the stamps and lengths of the frames handed to it.
class StampTarget : public CommandTarget
{
public:
    StampTarget() : CommandTarget(nullptr, "StampTarget") {}
    void AddPacket(Packet *packet) override
    {
        const auto *frame = static_cast<AudioFrame *>(packet);
        stamps.push_back(frame->GetCreationTime());
        lengths.push_back(double(frame->m_sample_frames) * 1000.0 / frame->m_sample_rate);
        devices.push_back(frame->m_device_time);
        delete packet;
    }
    std::vector<double> stamps, lengths;
    std::vector<int64_t> devices;
};

// A sound source as the program sees it: 20 ms blocks of 44.1 kHz stereo
// counted on the device's sample clock, which runs skew slower than the
// program's clock. They come in groups of burst blocks (1: one at a time),
// each group when its last sample is taken plus a delay drawn up to late ms,
// its blocks up to spread ms apart; arrival times are whole milliseconds, as
// the program's clock gives them. From block gapAt on, gapBlocks blocks are
// never delivered while the device's clock runs on.
struct SoundSource
{
    const char *name;
    int burst;
    double late;
    double spread;
    double skew;
    int gapAt = -1;
    int gapBlocks = 0;
};

constexpr int kBlockFrames = 882; // 20 ms
constexpr double kBlockMs = 20.0;

} // namespace

// The stamps of one stream of sound follow its sample count: each block
// starts where the previous one ended, but for a slew of at most 200 ppm
// toward the time model, and only a gap on the device's clock starts
// them anew. Regression: a bursting source had its model restarted at start-up
// (the burst's first block set it, the rest came "too early") and its blocks
// stamped with their common arrival time; from the thirtieth second the model,
// refitted at each burst, moved past the 30 ms within which blocks were still
// laid end to end, and every such move was a jump in the sound.
TEST(DeviceCallbackHandlerAudio, AStreamsStampsFollowItsSampleCountAndOnlySlewTowardTheModel)
{
    const SoundSource sources[] = {
        {"2 s bursts", 100, 2.0, 0.0, 0.0},
        {"2 s bursts under load", 100, 400.0, 3.0, 0.0},
        {"2 s bursts, each handed over in 2 ms", 100, 0.0, 0.02, 0.0},
        {"20 ms blocks under load", 1, 120.0, 0.0, 0.0},
        {"a device clock 150 ppm slow, in bursts", 100, 30.0, 1.0, 0.00015},
        {"a device clock 150 ppm fast, block by block", 1, 30.0, 0.0, -0.00015},
        {"a gap of half a second", 100, 30.0, 1.0, 0.0, 4050, 25},
    };
    int device = 200;
    for (const SoundSource &src : sources) {
        SCOPED_TRACE(src.name);
        TestLogCapture log;
        StampTarget target;
        DeviceCallbackHandlerAudio h;
        h.SetAllocator(&target, 0);
        h.Start(++device);
        std::mt19937 random(7);
        std::uniform_real_distribution<double> late(0.0, src.late), spread(0.0, src.spread);
        std::vector<char> block(size_t(kBlockFrames) * 4);
        const int blocks = 24000; // eight minutes
        const double t0 = 1000.0;
        // The program's time at which the device's clock reads ms.
        auto when = [&](double ms) { return t0 + ms * (1.0 + src.skew); };
        std::vector<double> truth; // the program's time of each handed block's first sample
        int delivered = 0;
        for (int g = 0; g < blocks; g += src.burst) {
            double arrival = when((g + src.burst) * kBlockMs) + late(random);
            for (int b = g; b < g + src.burst; ++b) {
                arrival += spread(random);
                if (b >= src.gapAt && b < src.gapAt + src.gapBlocks)
                    continue;
                const double deviceMs = double(b) * kBlockFrames * 1000.0 / 44100.0;
                h.ProcessAudioFrameCallback(deviceMs, std::floor(arrival), int(block.size()), block.data(), 2,
                                            SF_S16LE, 44100);
                truth.push_back(when(deviceMs));
                ++delivered;
            }
        }
        h.Stop();
        EXPECT_FALSE(log.contains(QStringLiteral("Restart timestamp model")));
        EXPECT_FALSE(log.contains(QStringLiteral("laid on it again")));
        ASSERT_EQ(int(target.stamps.size()), delivered) << "every block is handed on";

        const size_t n = target.stamps.size();
        double worstStep = 0.0, gapStep = 0.0;
        double lowest = 1e300, highest = -1e300; // of the stamps' distance to the truth after the first minute
        for (size_t i = 1; i < n; ++i) {
            if (!(target.stamps[i] > target.stamps[i - 1])) {
                ADD_FAILURE() << "block " << i << " at " << target.stamps[i] << " after " << target.stamps[i - 1];
                break;
            }
            const double step = target.stamps[i] - (target.stamps[i - 1] + target.lengths[i - 1]);
            if (src.gapBlocks && int(i) == src.gapAt)
                gapStep = step;
            else
                worstStep = std::max(worstStep, std::fabs(step) / target.lengths[i - 1]);
            if (truth[i] - t0 > 60000.0) {
                lowest = std::min(lowest, target.stamps[i] - truth[i]);
                highest = std::max(highest, target.stamps[i] - truth[i]);
            }
        }
        EXPECT_LE(worstStep, DeviceCallbackHandlerAudio::kSlewRate + 1e-9) << "a block stepped from the previous one";
        if (src.gapBlocks) {
            EXPECT_NEAR(gapStep, src.gapBlocks * kBlockMs, 2.0 * DeviceCallbackHandlerAudio::kSlewDeadbandMs)
                << "the gap is kept";
        }
        // Sound is stamped late by about what its arrival shows, and stays
        // there: a drifting device clock is followed.
        EXPECT_GE(lowest, -5.0);
        EXPECT_LE(highest, src.late + src.spread * src.burst + 2.0 * DeviceCallbackHandlerAudio::kSlewDeadbandMs);
        EXPECT_LE(highest - lowest, 2.0 * DeviceCallbackHandlerAudio::kSlewDeadbandMs + src.late / 2.0)
            << "the stamps wander";
    }
}

// What comes while the model starts is held within bounds: the oldest goes
// beyond five seconds of sound.
TEST(DeviceCallbackHandlerAudio, SoundHeldWhileTheModelStartsIsBounded)
{
    TestLogCapture log;
    RecordingTarget target;
    DeviceCallbackHandlerAudio h;
    h.SetAllocator(&target, 0);
    h.Start(92);
    std::vector<char> samples(960 * 4);
    // Forty blocks of 20 ms arriving all at once never settle the model
    // (their arrival is no sign of their time) until two seconds pass.
    for (int i = 0; i < 300; ++i)
        h.ProcessAudioFrameCallback(20.0 * i, 1000.0, int(samples.size()), samples.data(), 2, SF_S16LE, 48000);
    EXPECT_TRUE(target.packets.empty());
    EXPECT_EQ(h.HeldCount(), 250); // five seconds
    EXPECT_EQ(log.count(QStringLiteral("sound held while the time model starts, oldest dropped")), 1);
    h.Stop();
    h.Start(92); // a new start forgets them
    EXPECT_EQ(h.HeldCount(), 0);
    h.Stop();
}

namespace {

// A video and an audio handler of device 81 in paired-offset mode, the model
// already valid with device time = system time.
class PairedOffset : public testing::Test
{
protected:
    void SetUp() override
    {
        video.SetAllocator(&videoTarget, 0);
        audio.SetAllocator(&audioTarget, 1);
        video.Start(81);
        audio.Start(81);
        WarmModel(video, t);
        videoTarget.packets.clear();
        video.ApplyOspreySync();
        audio.ApplyOspreySync();
    }
    void Audio(double device, double system)
    {
        audio.ProcessAudioFrameCallback(device, system, int(block.size()), block.data(), 2, SF_S16LE, 48000);
    }

    RecordingTarget videoTarget, audioTarget;
    DeviceCallbackHandlerVideo video;
    DeviceCallbackHandlerAudio audio;
    std::vector<char> block = std::vector<char>(64);
    double t = 1000.0;
};

} // namespace

TEST_F(PairedOffset, HeldFramesLeaveShiftedWhenVideoPublishes)
{
    Audio(t, t); // held: no video offset published yet
    EXPECT_EQ(audio.PendingCount(), 1);
    Deliver(video, t, t + 10.0, 2, 2); // publishes system - device = 10
    Audio(t + 20.0, t + 20.0);         // measures 10 - 0, releases the first
    ASSERT_EQ(audioTarget.packets.size(), 1u);
    EXPECT_NEAR(audioTarget.audio(0)->GetCreationTime(), t + 10.0, 1e-6);
    EXPECT_EQ(audioTarget.audio(0)->FrameNumber(), 0u);
    EXPECT_EQ(audio.PendingCount(), 1);

    // The measured offset stays; the next publication releases the second.
    Deliver(video, t + 40.0, t + 40.0, 2, 2);
    Audio(t + 40.0, t + 40.0);
    ASSERT_EQ(audioTarget.packets.size(), 2u);
    EXPECT_NEAR(audioTarget.audio(1)->GetCreationTime(), t + 30.0, 1e-6);
}

TEST_F(PairedOffset, HeldFramesAreDeletedWithoutTarget)
{
    // Regression: held frames were handed to a null target.
    Audio(t, t);
    Audio(t + 20.0, t + 20.0);
    audio.SetAllocator(nullptr, 1);
    Deliver(video, t + 40.0, t + 40.0, 2, 2);
    const uint64_t held = PacketData::TotalBufferSize();
    Audio(t + 40.0, t + 40.0);
    EXPECT_TRUE(audioTarget.packets.empty());
    EXPECT_EQ(audio.PendingCount(), 1); // the new frame is still held
    EXPECT_LT(PacketData::TotalBufferSize(), held);
}

TEST_F(PairedOffset, HeldQueueIsBoundedOldestDropped)
{
    TestLogCapture log;
    for (int i = 0; i < DeviceCallbackHandlerAudio::kMaxPendingFrames + 6; ++i)
        Audio(t + 20.0 * i, t + 20.0 * i);
    EXPECT_EQ(audio.PendingCount(), DeviceCallbackHandlerAudio::kMaxPendingFrames);
    EXPECT_EQ(log.count(QStringLiteral("paired audio held too long")), 1);
    Deliver(video, t + 2000.0, t + 2000.0, 2, 2);
    Audio(t + 2000.0, t + 2000.0);
    ASSERT_EQ(audioTarget.packets.size(), size_t(DeviceCallbackHandlerAudio::kMaxPendingFrames));
    EXPECT_EQ(audioTarget.audio(0)->FrameNumber(), 6u); // the six oldest went

    // Start forgets everything held.
    Audio(t + 2020.0, t + 2020.0);
    audio.Start(81);
    EXPECT_EQ(audio.PendingCount(), 0);
}
