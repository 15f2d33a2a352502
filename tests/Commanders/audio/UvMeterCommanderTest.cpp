// The level-meter node between a test source and a collector; its reports
// are kept by a stand-in root.
#include "Commanders/audio/UvMeterCommander.h"

#include "Control/CommandIds.h"
#include "Control/VideoFrame.h"

#include "MixerSupport.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"

#include <gtest/gtest.h>

namespace {

// The meter's output pin 0 goes to the collector's pin 1, so every forwarded frame should arrive
// tagged with pin 1.
class UvMeterTest : public ::testing::Test
{
protected:
    UvMeterTest() { m_meter.ConnectTo(m_out, 0, 1); }

    // Collects the meter's level reports, which go to the root and not down the chain.
    ReportRoot m_root;
    TestSettings m_settings;
    UvMeterCommander m_meter{nullptr, "UvMeter"};
    Collector m_out;
};

// 30 full-scale samples per channel, the rest quiet.
AudioFrame *Clipped(int source, int rate, int channels, double t)
{
    // 4410 frames per channel: frames 0 to 29 are full scale (32767) and the rest sit at 300. This
    // gives a clear level and an overload that depends on the threshold.
    return Pcm16(source, rate, channels, 4410, t, [](int64_t i, int) { return int16_t(i < 30 ? 32767 : 300); });
}

} // namespace

// Only ids 0 to 31 get a report; every frame, metered or not, is forwarded unchanged.
TEST_F(UvMeterTest, SourcesAreMeteredOnceEachAndOthersPassUnmetered)
{
    struct Case
    {
        const char *name;
        int sourceId;
        bool metered;
    } cases[] = {
        {"source 0", 0, true},
        {"source 31", 31, true},
        {"32 is no source", 32, false},
        {"the mix", 65536, false},
        {"a negative id", -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_out.clear();
        m_root.clearReports();
        m_meter.ReceivePacket(Clipped(c.sourceId, 44100, 2, 250.0), 0);
        ASSERT_EQ(m_out.frames.size(), 1u) << "every frame is forwarded";
        EXPECT_EQ(m_out.frames[0].pin, 1);
        EXPECT_EQ(m_out.frames[0].sourceId, c.sourceId);
        const auto reports = m_root.reports();
        ASSERT_EQ(reports.size(), c.metered ? 1u : 0u);
        if (!c.metered)
            continue;
        // The report as a whole carries time 0 while the channel entry carries the frame's 250 ms.
        EXPECT_EQ(reports[0].m_time, 0.0);
        ASSERT_EQ(reports[0].m_channels.size(), 1);
        const auto &r = reports[0].m_channels[0];
        EXPECT_EQ(r.m_sourceId, c.sourceId);
        EXPECT_EQ(r.m_channels, 2);
        EXPECT_DOUBLE_EQ(r.m_time, 250.0);
        EXPECT_GT(r.m_level[0], -90.0);
        EXPECT_GT(r.m_peak[1], -90.0);
        // Before any start the threshold is 10 full-scale samples.
        EXPECT_TRUE(r.m_overload[0] && r.m_overload[1]);
    }
}

// Before any start the meter holds built-in values; a start with the four keys missing writes
// defaults back and loads them. Those defaults differ from the built-ins for calibration (18 vs 0)
// and threshold (50 vs 10).
TEST_F(UvMeterTest, StartReadsTheMeterSettingsWritingMissingOnesBack)
{
    EXPECT_EQ(m_meter.minimum(), -90.0);
    EXPECT_EQ(m_meter.fall(), 0.14);
    EXPECT_EQ(m_meter.calibration(), 0.0);
    EXPECT_EQ(m_meter.overloadThreshold(), 10);

    struct Key
    {
        const char *key;
        const char *written;
    } keys[] = {{"uvmeter_minimum", "-90"}, {"uvmeter_fall", "140"}, {"uvmeter_calibration", "18"},
                {"uvmeter_ovr_treshold", "50"}};
    std::vector<std::string> missing;
    for (const Key &k : keys)
        missing.push_back(k.key);
    m_settings.RemoveGlobalKeys(missing);
    TestLogCapture log;
    m_meter.ReceiveCommandPacketTarget(new CommandPacket(CMD_START), 0);
    for (const Key &k : keys) {
        SCOPED_TRACE(k.key);
        // The fall is stored as 140 and read as 0.14, so the stored value is in thousandths.
        EXPECT_EQ(m_settings.global()->GetItemContent(k.key), k.written);
    }
    EXPECT_EQ(m_meter.fall(), 0.14);
    EXPECT_EQ(m_meter.calibration(), 18.0);
    EXPECT_EQ(m_meter.overloadThreshold(), 50);
    EXPECT_EQ(log.count("UvMeterCommander::OnStartCommandPacket"), 1);
    // Start is handled by the meter's own hook and forwarded, but the base class never marks the
    // node started.
    EXPECT_FALSE(m_meter.isStarted()) << "the base's start bookkeeping is not run";
    ASSERT_EQ(m_out.others.size(), 1u);
    EXPECT_EQ(m_out.others[0].code, CMD_START);

    // 30 full-scale samples stay under the threshold of 50 now.
    m_meter.ReceivePacket(Clipped(4, 44100, 2, 0.0), 0);
    ASSERT_EQ(m_root.reports().size(), 1u);
    // 30 full-scale samples no longer reach the threshold of 50 loaded at start, though they
    // passed the pre-start threshold of 10.
    EXPECT_FALSE(m_root.reports()[0].m_channels[0].m_overload[0]);

    m_meter.ReceiveCommandPacketTarget(new CommandPacket(CMD_STOP), 0);
    EXPECT_EQ(log.count("UvMeterCommander::OnStopCommandPacket"), 1);
    EXPECT_EQ(m_out.others.back().code, CMD_STOP);
}

// A known source whose rate or channel count changes gets its meter rebuilt, logged once per
// change, with no second log while the new format holds.
TEST_F(UvMeterTest, ASourceChangingFormatGetsAFreshMeter)
{
    TestLogCapture log;
    m_meter.ReceivePacket(Constant16(3, 44100, 2, 441, 0.0, 1000), 0);
    m_meter.ReceivePacket(Constant16(3, 44100, 2, 441, 10.0, 1000), 0);
    m_meter.ReceivePacket(Constant16(3, 48000, 1, 480, 20.0, 1000), 0);
    m_meter.ReceivePacket(Constant16(3, 48000, 1, 480, 30.0, 1000), 0);
    EXPECT_EQ(log.count("UvMeterCommander: Changed Source (3) [44100 2] to [48000 1]"), 1);
    // Only the 44100/2 to 48000/1 switch logs; the fourth frame repeats the new format.
    EXPECT_EQ(log.count("Changed Source"), 1);
    ASSERT_EQ(m_out.frames.size(), 4u);
    EXPECT_EQ(m_out.frames[3].rate, 48000) << "the meter keeps the frame's own rate and channels";
    EXPECT_EQ(m_out.frames[3].channels, 1);
    EXPECT_EQ(m_root.reports().back().m_channels[0].m_channels, 1);
}

// A non-audio packet that is not a tick is logged and deleted. A tick passes without a report, and
// a muted frame is zeroed on the way out while its report keeps the levels measured before muting.
TEST_F(UvMeterTest, TicksPassOtherPacketsAreDroppedAndMuteIsReported)
{
    TestLogCapture log;
    const int live = LivePackets();
    m_meter.ReceivePacket(new Live<VideoFrame>(64u, 1u, true), 0);
    EXPECT_EQ(log.count("UvMeterCommander::ReceivePacket **Error** Not audio packet"), 1);
    // LivePackets counts packets not yet deleted, so an unchanged count shows the video frame was
    // freed here.
    EXPECT_EQ(LivePackets(), live) << "deleted, not forwarded";
    EXPECT_TRUE(m_out.others.empty());

    m_meter.ReceivePacket(Tick(40.0), 0);
    ASSERT_EQ(m_out.others.size(), 1u);
    EXPECT_EQ(m_out.others[0].type, Packet::PAK_SYNC_SOURCE);
    EXPECT_EQ(m_root.reportCount(), 0u);

    AudioFrame *muted = Constant16(2, 44100, 2, 441, 0.0, 8000);
    muted->m_mute = true;
    m_meter.ReceivePacket(muted, 0);
    ASSERT_EQ(m_out.frames.size(), 1u);
    const auto &s = m_out.frames[0].samples;
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](int16_t v) { return v == 0; }));
    const AudioMixerUvMeterValueCmd::ChannelUv r = m_root.reports().back().m_channels[0];
    EXPECT_TRUE(r.m_mute) << "the source's flag, though the forwarded frame is zeroed";
    EXPECT_GT(r.m_level[0], -90.0) << "levels of the samples before muting";
}

// The meter acts on no command: execCommand with a mixer settings command leaves no entry trace in
// the log.
TEST(UvMeterCommanderNode, HandlesNoCommandAndHasItsKind)
{
    UvMeterCommander meter(nullptr, "UvMeter");
    EXPECT_EQ(meter.kind(), node_kind::UvMeterCommander);
    TestLogCapture log;
    meter.initialize();
    AudioMixerSettingsCmd cmd;
    meter.execCommand(&cmd);
    EXPECT_EQ(log.count("UvMeterCommander::initialize ..."), 1);
    EXPECT_EQ(log.count("execCommand("), 0);
}
