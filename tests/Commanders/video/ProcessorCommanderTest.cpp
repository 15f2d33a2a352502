#include "Control/AudioFrame.h"
#include "Control/CommandIds.h"
#include "Control/Packet.h"
#include "Control/VideoFrame.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/VideoCommands.h"
#include "Commanders/video/ProcessorCommander.h"

#include "support/NodeTestSupport.h"

#include <gtest/gtest.h>

TEST(ProcessorCommander, RelaysEachInputThroughTheChainToTheMatchingOutput)
{
    ProcessorCommander processor(nullptr, "ProcessorCommander");
    RecordingSink sink;
    processor.ConnectTo(sink, 1, 1);
    processor.ConnectTo(sink, 4, 4);
    processor.initialize();

    processor.ReceiveCommandPacketTarget(new CommandPacket(CMD_START), 0);
    processor.ReceiveCommandPacketTarget(new CommandPacket(CMD_START), 3);
    // A screen picture of the programme size, which the chain makes YUV12.
    ApplyVideoSettingsCmd size(4, 8);
    processor.execCommand(&size);
    auto *picture = new VideoFrame(8 * 4 * 4, 1, true);
    picture->m_format = VideoFrame::RGB32;
    picture->m_source_type = 1;
    picture->m_width = 8;
    picture->m_height = 4;
    picture->m_bytes_per_line = 8 * 4;
    // Stamped at the broadcast's first period, as the sound and the tick
    // are: stamped when made, it would lie as many periods in as the test
    // took to get here, and the stop would repeat it for each.
    picture->SetCreationTime(0.0);
    // The compositor passes the screen through once screen-only is shown.
    ASSERT_TRUE(WaitFor([&] { return processor.m_effects->isStarted(); }, 5000));
    BroadcastingModeCmd screenOnly(0);
    processor.execCommand(&screenOnly);
    processor.ReceivePacket(picture, 0);
    // The mixer takes a channel's sound and sends a chunk on the next tick.
    ASSERT_TRUE(WaitFor([&] { return processor.m_mixer->isStarted(); }, 5000));
    EnableAudioDeviceMixerCmd channel(0);
    processor.execCommand(&channel);
    auto *sound = new AudioFrame(4410 * 4, 1, true);
    sound->m_channels = 2;
    sound->m_sample_rate = 44100;
    sound->m_format = SF_S16LE;
    sound->m_sample_frames = 4410;
    sound->SetCreationTime(0.0);
    processor.ReceivePacket(sound, 3);
    auto *tick = new Packet(0u, 1u, Packet::PAK_SYNC_SOURCE, true);
    tick->SetCreationTime(0.0);
    processor.ReceivePacket(tick, 3);
    processor.ReceivePacket(new VideoFrame(64, 2, true), 2); // output 2 is not connected: deleted

    // The constant-rate stage holds the picture until the next one or the
    // stop, which sends it ahead of the stop packet.
    ASSERT_TRUE(WaitFor([&] { return sink.size() >= 3; }, 5000));
    EXPECT_EQ(4, processor.startCount()) << "counted going in (0, 3) and coming back (1, 4)";
    int audioAtTick = 0;
    for (const RecordingSink::Item &it : sink.snapshot())
        audioAtTick += it.pin == 4 && it.type == Packet::PAK_AUDIO;
    EXPECT_EQ(1, audioAtTick) << "captured audio comes back mixed on output 4";
    processor.ReceiveCommandPacketTarget(new CommandPacket(CMD_STOP), 0);
    processor.ReceiveCommandPacketTarget(new CommandPacket(CMD_STOP), 3);
    const auto stops = [&] {
        int n = 0;
        for (const RecordingSink::Item &it : sink.snapshot())
            n += it.code == CMD_STOP;
        return n;
    };
    ASSERT_TRUE(WaitFor([&] { return stops() == 2; }, 5000));
    int video = 0, starts = 0, videoBeforeStop = 0;
    for (const RecordingSink::Item &it : sink.snapshot()) {
        video += it.pin == 1 && it.type == Packet::PAK_VIDEO;
        starts += it.code == CMD_START;
        if (it.pin == 1 && it.code == CMD_STOP)
            videoBeforeStop = video;
    }
    EXPECT_EQ(1, video) << "captured video comes back processed on output 1";
    EXPECT_EQ(1, videoBeforeStop) << "the held picture goes ahead of the stop";
    EXPECT_EQ(2, starts);
    EXPECT_FALSE(processor.isStarted()) << "the processing root's own start handler does nothing";

    processor.TerminateThread(true);
}

TEST(ProcessorCommander, ChildrenInCommandOrderAndTheMeterHasNoPins)
{
    ProcessorCommander processor(nullptr, "ProcessorCommander");
    std::vector<std::string> names;
    for (const auto &c : processor.children())
        names.push_back(c->name());
    EXPECT_EQ((std::vector<std::string>{"ProcessorThreadWrapperCommander", "ColorspaceConverterCommander",
                                        "ColorCorrectionCommander", "RescalerCommander", "ConstantFrameRateCommander",
                                        "EffectsCommander", "MixerCommander", "PreviewCommander", "UvMeter",
                                        "MultiQualityCommander"}),
              names);
    EXPECT_EQ(node_kind::ThreadWrapperProcessor, processor.m_threadWrapper->kind());
    EXPECT_EQ(node_kind::ProcessorCommander, processor.kind());
    EXPECT_EQ(0, processor.m_uvMeter->outPinCount());
}
