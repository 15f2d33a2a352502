// The processing root's whole video road on its real nodes and thread:
// camera and screen pictures with irregular stamps go in, evenly stamped
// YUV 4:2:0 pictures come out, one sequence per quality profile.
#include "Control/CommandIds.h"
#include "Control/Packet.h"
#include "Control/VideoFrame.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/VideoCommands.h"
#include "Commanders/video/ProcessorCommander.h"
#include "settings/GlobalSettings.h"
#include "settings/LevelSettings.h"

#include "support/NodeTestSupport.h"
#include "support/PrivateSettings.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <random>
#include <vector>

namespace {

using settings::SettingsLevelType;

// What leaves the processor's video output, recorded and released.
class PictureSink : public CommandTarget
{
public:
    struct Item
    {
        int format, width, height, profile;
        bool main;
        double time;
    };
    PictureSink() : CommandTarget(nullptr, "Sink", false) {}
    void ReceivePacket(Packet *p, int) override
    {
        if (p->GetType() == Packet::PAK_VIDEO) {
            const auto *f = static_cast<const VideoFrame *>(p);
            std::lock_guard<std::mutex> g(m_mutex);
            m_items.push_back({f->m_format, f->m_width, f->m_height, f->GetProfile(), f->IsMainProfile(),
                               f->GetCreationTime()});
        }
        delete p;
    }
    void ReceiveCommandPacket(Packet *p, int pin) override
    {
        if (CommandPacket::CodeOf(p) == CMD_STOP)
            stopped = true;
        CommandTarget::ReceiveCommandPacket(p, pin);
    }
    std::vector<Item> items()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_items;
    }
    std::atomic<bool> stopped{false};

private:
    std::mutex m_mutex;
    std::vector<Item> m_items;
};

constexpr double kPeriod = 1000.0 / 30.0;

// A captured picture of the kind (1 screen, 2 camera), every byte from
// fill(offset).
template <class Fill>
VideoFrame *Captured(int format, int kind, int w, int h, int bytesPerPixel, double time, Fill fill)
{
    const int size = w * h * bytesPerPixel;
    auto *f = new VideoFrame(unsigned(size), 0, true);
    f->m_format = format;
    f->m_source_type = kind;
    f->m_width = w;
    f->m_height = h;
    f->m_bytes_per_line = w * bytesPerPixel;
    for (int i = 0; i < size; ++i)
        f->GetData()[i] = fill(i);
    f->SetCreationTime(time);
    return f;
}

// A 16:9 camera at twice the programme size: a luma ramp across.
VideoFrame *Camera(double time)
{
    return Captured(VideoFrame::UYVY, 2, 256, 144, 2, time,
                    [](int i) { return uint8_t(i % 2 ? 60 + (i / 2) % 256 * 150 / 256 : 128 + (i / 4) % 40); });
}

// The screen at the programme size: blue across, green down, red full.
VideoFrame *Screen(double time)
{
    return Captured(VideoFrame::RGB32, 1, 128, 72, 4, time, [](int i) {
        const int px = i / 4;
        const int c = i % 4;
        return uint8_t(c == 0 ? px % 128 * 2 : c == 1 ? px / 128 * 3 : c == 2 ? 200 : 255);
    });
}

struct Mode
{
    const char *name;
    SettingsLevelType level;
    bool parallel;
    // The sequences expected: size and profile tag of each, in the order
    // the pictures of one period leave.
    struct Out
    {
        int w, h, profile;
        bool main;
    };
    std::vector<Out> outs;
};

TEST(VideoRoad, IrregularCameraAndScreenGiveEvenlyStampedPicturesPerProfile)
{
    const Mode modes[] = {
        {"single level", settings::SETTINGS_LEVEL_HIGH, false, {{128, 72, Packet::kCustomProfile, true}}},
        {"multi-quality, one encoder for all", settings::SETTINGS_LEVEL_MEDIUM_MOBILE, true,
         {{128, 72, Packet::kCustomProfile, true}}},
        {"multi-quality, an encoder per profile", settings::SETTINGS_LEVEL_MEDIUM_MOBILE, false,
         {{64, 36, settings::SETTINGS_LEVEL_MOBILE, false}, {128, 72, settings::SETTINGS_LEVEL_MEDIUM, true}}},
    };
    for (const Mode &m : modes) {
        SCOPED_TRACE(m.name);
        PrivateSettings privateSettings;
        settings::HarvolySettings &s = privateSettings.store();
        s.GetGlobal()->Set(settings::gkey::device_rate, false);
        s.GetGlobal()->Set(settings::gkey::effect_render_mothod, 2); // the software renderer
        s.GetGlobal()->Set(settings::gkey::parallel_stream, m.parallel);
        for (SettingsLevelType level : {settings::SETTINGS_LEVEL_HIGH, settings::SETTINGS_LEVEL_MEDIUM}) {
            s.GetGeneralLevel(level)->Widget_width(128);
            s.GetGeneralLevel(level)->Widget_height(72);
            s.GetGeneralLevel(level)->Frames_per_second(30.0);
        }
        s.GetGeneralLevel(settings::SETTINGS_LEVEL_MOBILE)->Widget_width(64);
        s.GetGeneralLevel(settings::SETTINGS_LEVEL_MOBILE)->Widget_height(36);
        s.GetGeneralLevel(settings::SETTINGS_LEVEL_MOBILE)->Frames_per_second(30.0);
        s.LoadMultiQualityLevels(); // their merged values follow the members
        s.SetCurrentSettingsLevelForRun(m.level);

        PictureSink sink;
        {
            ProcessorCommander processor(nullptr, "ProcessorCommander");
            processor.ConnectTo(sink, 1, 1);
            processor.initialize();
            processor.ReceiveCommandPacketTarget(new CommandPacket(CMD_START), 0);
            ASSERT_TRUE(WaitFor([&] { return processor.m_effects->isStarted(); }, 5000));
            BroadcastingModeCmd inset(2); // screen with the camera inset: both are drawn
            processor.execCommand(&inset);

            // Pictures up to 15 ms early or late; ticks 12 to 15 never come
            // (a stalled clock) and tick 20 comes twice.
            std::mt19937 rng(40);
            std::uniform_real_distribution<double> jitter(-15.0, 15.0);
            const int ticks = 40;
            for (int n = 0; n < ticks; ++n) {
                const double t = n * kPeriod;
                processor.ReceivePacket(Camera(std::max(0.0, t - 16.0 + jitter(rng))), 0);
                processor.ReceivePacket(Screen(std::max(0.0, t - 16.0 + jitter(rng))), 0);
                if (n >= 12 && n <= 15)
                    continue;
                for (int twice = 0; twice < (n == 20 ? 2 : 1); ++twice) {
                    auto *tick = new Packet(0u, unsigned(n), Packet::PAK_SYNC_SOURCE, true);
                    tick->SetCreationTime(t + twice * 3.0);
                    processor.ReceivePacket(tick, 0);
                }
                // The clock's pace, so the wrapper's queue stays short.
                QThread::msleep(2);
            }
            processor.ReceiveCommandPacketTarget(new CommandPacket(CMD_STOP), 0);
            ASSERT_TRUE(WaitFor([&] { return sink.stopped.load(); }, 10000));
            StopBroadcastFinishedCmd finished;
            processor.execCommand(&finished);
            processor.TerminateThread(true);
        }
        s.EndRunSettingsLevel();

        const std::vector<PictureSink::Item> items = sink.items();
        const size_t kinds = m.outs.size();
        ASSERT_GE(items.size(), kinds * 20) << "most periods of 40 came out";
        ASSERT_EQ(0u, items.size() % kinds);
        for (size_t i = 0; i < items.size(); ++i) {
            const PictureSink::Item &it = items[i];
            const Mode::Out &o = m.outs[i % kinds];
            const size_t period = i / kinds;
            SCOPED_TRACE(testing::Message() << "picture " << i);
            EXPECT_EQ(VideoFrame::YUV12, it.format);
            EXPECT_EQ(o.w, it.width);
            EXPECT_EQ(o.h, it.height);
            EXPECT_EQ(o.profile, it.profile);
            EXPECT_EQ(o.main, it.main);
            EXPECT_NEAR(double(period) * kPeriod, it.time, 1e-9) << "one picture per period, no gap";
        }
        // The last period is the stall's end plus the periods after it.
        EXPECT_NEAR(39 * kPeriod, items.back().time, 2 * kPeriod);
    }
}

} // namespace
