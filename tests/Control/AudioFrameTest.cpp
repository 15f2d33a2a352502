/*
 * Checks the sample-format helpers for every format index, including out-of-range ones, and the
 * fields of AudioFrame. It covers a new frame's defaults, the copy constructor that takes another
 * packet and a new size, and what that copy keeps when the source is a video frame.
 */
#include "Control/AudioFrame.h"
#include "Control/VideoFrame.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

TEST(AudioFrame, FormatBitsAndNames)
{
    struct Case
    {
        int format;
        int bits;
        const char *name;
    };
    // Index 10 reports 32 bits but the name "Invalid (Max)", while 11 and -1 report 0 bits and
    // "Invalid".
    const Case cases[] = {{0, 8, "8bit Unsigned"},   {1, 8, "8bit Signed"},     {2, 16, "16bit Le"},
                          {3, 16, "16bit Be"},       {4, 24, "24bit Le"},       {5, 24, "24bit Be"},
                          {6, 32, "32bit Le"},       {7, 32, "32bit Be"},       {8, 32, "32bit Float Le"},
                          {9, 32, "32bit Float Be"}, {10, 32, "Invalid (Max)"}, {11, 0, "Invalid"},
                          {-1, 0, "Invalid"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(AudioFormatBits(static_cast<SampleFormat>(c.format)), c.bits);
        EXPECT_STREQ(AudioFormatString(static_cast<SampleFormat>(c.format)), c.name);
    }
    // Only 8, 16, 24 and 32 bits map to a format, the unsigned 8-bit one or a little-endian signed
    // one; 12 and 0 give SF_INVALID.
    const int bits[] = {8, 16, 24, 32, 12, 0};
    const SampleFormat formats[] = {SF_U8, SF_S16LE, SF_S24LE, SF_S32LE, SF_INVALID, SF_INVALID};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(AudioFormatByBitsGeneric(bits[i]), formats[i]) << bits[i];
}

TEST(AudioFrame, NewFrameValues)
{
    // The second argument is the frame number, as FrameNumber shows; every audio field starts at
    // zero, invalid or not set, except volume at 1.0.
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
    // 48000 x 3600 x 30 = 5,184,000,000, above 2^32 = 4,294,967,296, so a copy through 32 bits
    // would not compare equal.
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

    // The copy gets its own buffer of the new size, 32 bytes, not the source's data, but the
    // source's creation time.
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
    // Source kind is the one field not taken: it is back to SRC_NONE.
    EXPECT_EQ(out.m_source_kind, AudioFrame::SRC_NONE);
    EXPECT_TRUE(out.m_mute);
}

TEST(AudioFrame, CopyFromVideoKeepsNewFrameValuesAndLogs)
{
    TestLogCapture log;
    VideoFrame video(8, 3, true);
    // A non-audio source leaves every audio field at its new-frame value and writes one log line
    // naming the packet type.
    AudioFrame out(&video, 4);
    EXPECT_EQ(out.m_channels, 0);
    EXPECT_EQ(out.m_sample_rate, 0);
    EXPECT_EQ(out.m_sample_frames, 0);
    EXPECT_EQ(out.m_sample_position, 0);
    EXPECT_EQ(out.m_format, SF_INVALID);
    EXPECT_EQ(out.m_volume, 1.0);
    EXPECT_EQ(log.count(QStringLiteral("AudioFrame:: Copy from not Audio Frame (PAK_VIDEO)")), 1);
}
