/*
 * Checks VideoFrame's static format and aspect lookups and the ways a frame is built from another
 * packet. Table cases run under SCOPED_TRACE so a failure names its input.
 * PacketData::TotalBufferSize is a process-wide byte count, so the copy tests compare differences
 * from a starting value, which tells a shared buffer from a newly allocated one; the last test
 * captures the log to count warnings.
 */
#include "Control/VideoFrame.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

TEST(VideoFrame, FormatNamesAndBitsPerPixel)
{
    // Unnamed format numbers, negative ones included, expect "Unknown" and 0 bits.
    struct Case
    {
        int format;
        const char *name;
        int bits;
    };
    const Case cases[] = {
        {0, "None", 0},       {1, "RGB24", 24},    {2, "RGB32", 32},   {3, "ARGB32", 0},
        {4, "BGR32", 32},     {5, "YUV12", 12},    {6, "UYVY", 16},    {7, "Unknown", 0},
        {8, "HDYC", 16},      {9, "YUVS422", 16},  {10, "V210", 20},   {11, "Unknown", 0},
        {12, "H264VSOFTS", 0}, {13, "Unknown", 0}, {-1, "Unknown", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_STREQ(VideoFrame::FormatName(c.format), c.name);
        EXPECT_EQ(VideoFrame::BitsPerPixel(c.format), c.bits);
    }
    // Rows carry no padding: 1920 pixels of V210 are 4800 bytes, of YUV12 2880.
    EXPECT_EQ(VideoFrame::RowBytes(VideoFrame::V210, 1920), 4800);
    EXPECT_EQ(VideoFrame::RowBytes(VideoFrame::YUV12, 1920), 2880);
    // Five 24-bit pixels are 120 bits, so 15 bytes.
    EXPECT_EQ(VideoFrame::RowBytes(VideoFrame::RGB24, 5), 15);
}

TEST(VideoFrame, AspectCodeFromSize)
{
    struct Case
    {
        int w, h, code;
    };
    // The 16:9 sizes and 854x480 (ratio about 1.779) expect 2, the 4:3 sizes expect 1, and other
    // ratios and zero sizes expect 0.
    const Case cases[] = {
        {1920, 1080, 2}, {1280, 720, 2}, {640, 480, 1}, {720, 540, 1}, {1280, 1024, 0},
        {720, 576, 0},   {854, 480, 2},  {100, 0, 0},   {0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        EXPECT_EQ(VideoFrame::AspectCode(c.w, c.h), c.code);
    }
    // UpdateAspect derives m_aspect from the frame's own width and height and must agree with
    // AspectCode for the same size.
    VideoFrame f(0u, 0, true);
    f.m_width = 640;
    f.m_height = 480;
    f.UpdateAspect();
    EXPECT_EQ(f.m_aspect, 1);
}

TEST(VideoFrame, MemberwiseCopySharesPixelsCountedOnce)
{
    const uint64_t before = PacketData::TotalBufferSize();
    auto original = std::make_unique<VideoFrame>(64, 5, true);
    std::memset(original->GetData(), 0x5a, 64);
    original->m_format = VideoFrame::RGB32;
    original->m_width = 4;
    original->m_height = 4;
    original->m_aspect = 1;
    const uint64_t held = PacketData::TotalBufferSize() - before;

    // Copying shares the pixel buffer: the total does not grow and both frames see the same bytes.
    auto copy = std::make_unique<VideoFrame>(*original);
    EXPECT_EQ(PacketData::TotalBufferSize() - before, held);
    EXPECT_EQ(copy->GetData(), original->GetData());
    EXPECT_EQ(copy->m_format, VideoFrame::RGB32);
    EXPECT_EQ(copy->m_aspect, 1);
    EXPECT_EQ(copy->FrameNumber(), 5u);

    // Freeing one sharer keeps the buffer alive and counted; only the last reset returns the total
    // to its start.
    original.reset();
    EXPECT_EQ(copy->GetData()[63], 0x5a);
    EXPECT_EQ(PacketData::TotalBufferSize() - before, held);
    copy.reset();
    EXPECT_EQ(PacketData::TotalBufferSize(), before);
}

TEST(VideoFrame, CopyFormTakesHeaderAndFieldsWithNewBuffer)
{
    VideoFrame src(32, 9, true);
    src.m_format = VideoFrame::UYVY;
    src.m_source_type = 2;
    src.m_channels_packing = VideoFrame::TOP_BOTTOM_LEFT_FIRST;
    src.m_width = 8;
    src.m_height = 2;
    src.m_bytes_per_line = 16;
    src.m_bottom_up = true;
    src.m_deinterlaced = 2;
    src.m_source_id = 31;
    src.m_black_frame = true;
    src.m_aspect = 2;
    src.m_key_frame = true;
    src.SetCreationTime(1234.0);

    // Built from another frame, the result gets a new buffer of the requested size, with the
    // header and every video field set above carried over.
    VideoFrame out(&src, 100, true);
    EXPECT_NE(out.GetData(), src.GetData());
    EXPECT_EQ(out.GetSize(), 100u);
    EXPECT_EQ(out.FrameNumber(), 9u);
    EXPECT_EQ(out.GetCreationTime(), 1234.0);
    EXPECT_EQ(out.m_format, VideoFrame::UYVY);
    EXPECT_EQ(out.m_source_type, 2);
    EXPECT_EQ(out.m_channels_packing, VideoFrame::TOP_BOTTOM_LEFT_FIRST);
    EXPECT_EQ(out.m_width, 8);
    EXPECT_EQ(out.m_height, 2);
    EXPECT_EQ(out.m_bytes_per_line, 16);
    EXPECT_TRUE(out.m_bottom_up);
    EXPECT_EQ(out.m_deinterlaced, 2);
    EXPECT_EQ(out.m_source_id, 31);
    EXPECT_TRUE(out.m_black_frame);
    EXPECT_EQ(out.m_aspect, 2);
    EXPECT_TRUE(out.m_key_frame);
}

TEST(VideoFrame, CopyFromOtherKindKeepsHeaderAndLogsOnce)
{
    TestLogCapture log;
    CommandPacket cmd(2);
    cmd.SetCreationTime(77.0);
    // From a command packet only the header is taken; the video fields keep their defaults and one
    // warning is logged.
    VideoFrame out(&cmd, 8, true);
    EXPECT_EQ(out.GetType(), Packet::PAK_COMMAND); // the header is the source's
    EXPECT_EQ(out.GetCreationTime(), 77.0);
    EXPECT_EQ(out.m_format, VideoFrame::NONE);
    EXPECT_EQ(out.m_width, 0);
    EXPECT_EQ(log.count(QStringLiteral("VideoFrame:: Copy from not Video Frame (PAK_COMMAND)")), 1);

    // A null source is accepted and logs its own single message.
    VideoFrame none(nullptr, 8, true);
    EXPECT_EQ(log.count(QStringLiteral("VideoFrame:: copy from empty frame")), 1);
}
