#include "Control/AudioFrame.h"
#include "Control/VideoFrame.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

TEST(AudioFrame, FormatBits)
{
    struct Case
    {
        int format;
        int bits;
    };
    const Case cases[] = {{0, 8},  {1, 8},  {2, 16}, {3, 16}, {4, 24},  {5, 24}, {6, 32},
                          {7, 32}, {8, 32}, {9, 32}, {10, 32}, {11, 0}, {-1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(AudioFormatBits(static_cast<SampleFormat>(c.format)), c.bits);
    }
}

TEST(AudioFrame, NewFrameValues)
{
    AudioFrame f(16, 4, true);
    EXPECT_EQ(f.GetType(), Packet::PAK_AUDIO);
    EXPECT_EQ(f.FrameNumber(), 4u);
    EXPECT_NE(f.GetData(), nullptr);
    EXPECT_EQ(f.m_device_time, 0);
    EXPECT_EQ(f.m_sample_frames, 0);
    EXPECT_EQ(f.m_sample_position, 0);
    EXPECT_EQ(f.m_channels, 0);
    EXPECT_EQ(f.m_sample_rate, 0);
    EXPECT_EQ(f.m_format, SF_INVALID);
    EXPECT_EQ(f.m_volume, 1.0);
    EXPECT_EQ(f.m_source_id, 0);
    EXPECT_EQ(f.m_encoding, AudioFrame::ENC_NOT_SET);
    EXPECT_EQ(f.m_source_kind, AudioFrame::SRC_NONE);
    EXPECT_FALSE(f.m_mute);
}

TEST(AudioFrame, CopyTakesEveryFieldButSourceKind)
{
    AudioFrame src(64, 2, true);
    src.m_device_time = 123456789012LL;
    src.m_sample_frames = 16;
    src.m_sample_position = 48000LL * 3600 * 30; // beyond 32 bits
    src.m_channels = 2;
    src.m_sample_rate = 48000;
    src.m_format = SF_S16LE;
    src.m_volume = 0.5;
    src.m_source_id = 7;
    src.m_encoding = AudioFrame::ENC_PCM;
    src.m_source_kind = AudioFrame::SRC_DESKTOP_AUDIO;
    src.m_mute = true;
    src.SetCreationTime(99.0);

    AudioFrame out(&src, 32);
    EXPECT_NE(out.GetData(), src.GetData());
    EXPECT_EQ(out.GetSize(), 32u);
    EXPECT_EQ(out.GetCreationTime(), 99.0);
    EXPECT_EQ(out.m_device_time, 123456789012LL);
    EXPECT_EQ(out.m_sample_frames, 16);
    EXPECT_EQ(out.m_sample_position, 48000LL * 3600 * 30);
    EXPECT_EQ(out.m_channels, 2);
    EXPECT_EQ(out.m_sample_rate, 48000);
    EXPECT_EQ(out.m_format, SF_S16LE);
    EXPECT_EQ(out.m_volume, 0.5);
    EXPECT_EQ(out.m_source_id, 7);
    EXPECT_EQ(out.m_encoding, AudioFrame::ENC_PCM);
    EXPECT_EQ(out.m_source_kind, AudioFrame::SRC_NONE);
    EXPECT_TRUE(out.m_mute);
}

TEST(AudioFrame, CopyFromVideoKeepsNewFrameValuesAndLogs)
{
    TestLogCapture log;
    VideoFrame video(8, 3, true);
    AudioFrame out(&video, 4);
    EXPECT_EQ(out.m_channels, 0);
    EXPECT_EQ(out.m_sample_rate, 0);
    EXPECT_EQ(out.m_sample_frames, 0);
    EXPECT_EQ(out.m_sample_position, 0);
    EXPECT_EQ(out.m_format, SF_INVALID);
    EXPECT_EQ(out.m_volume, 1.0);
    EXPECT_EQ(log.count(QStringLiteral("AudioFrame:: Copy from not Audio Frame (PAK_VIDEO)")), 1);
}
