/*
 * Exercises the colorspace converter node and its static helpers. The fixture wires pins 0 and 1
 * to the same pins of a keeping sink but does not start the node, so tests that feed packets call
 * Start first. ColorspaceConvertToRgb turns capture formats into RGB32 and halves some pictures
 * against the programme size. On pin 0 the node makes YUV12 from RGB32 and forwards YUV12 and HDYC
 * as they are. ConvertFrameToAnaglyph reshapes a stereo picture in place, and a spent packet
 * budget makes the node drop pictures, raising one alert each.
 */
#include "Commanders/video/ColorspaceConverterCommander.h"

#include "Commanders/PictureNodeSupport.h"
#include "support/LogCapture.h"

namespace {

class ColorspaceConverterTest : public PictureNodeTest
{
protected:
    void SetUp() override
    {
        PictureNodeTest::SetUp();
        m_node.ConnectTo(m_sink, 0, 0);
        m_node.ConnectTo(m_sink, 1, 1);
    }
    ColorspaceConverterCommander m_node{nullptr, "ColorspaceConverterCommander"};
    KeepingSink m_sink;
};

// UYVY packs two bytes per pixel, so a row is w*2 bytes and the picture is w*h*2 bytes.
VideoFrame *Uyvy(int w, int h)
{
    // Mid grey: U = V = 128, Y = 128.
    return PictureNodeTest::Picture(VideoFrame::UYVY, w, h, w * 2, unsigned(w * h * 2), [](unsigned) { return 128; });
}

} // namespace

TEST_F(ColorspaceConverterTest, PacketsBeforeStartAreRefused)
{
    TestLogCapture log;
    m_node.ReceivePacket(Rgb32(4, 4, 0), 1);
    EXPECT_TRUE(m_sink.packets.empty());
    // Without Start the node forwards nothing and logs the refusal exactly once.
    EXPECT_TRUE(log.messages().filter("::ReceivePacket: INVALID call (Start - Stop - Processing ERROR)").size() == 1);
}

TEST_F(ColorspaceConverterTest, HalvingOnPinOne)
{
    // A 640x360 programme halves 1920x1080 and 1922x1080 but not the odd width 1921; a 1280x720 or
    // zero programme keeps the full size.
    struct Case
    {
        int w, h, programmeW, programmeH, outW, outH;
    } cases[] = {
        {1920, 1080, 640, 360, 960, 540},
        {1920, 1080, 1280, 720, 1920, 1080},
        {1922, 1080, 640, 360, 961, 540},
        {1921, 1080, 640, 360, 1921, 1080},
        {1920, 1080, 0, 0, 1920, 1080},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " into " << c.programmeW << "x" << c.programmeH);
        VideoFrame *in = Uyvy(c.w, c.h);
        VideoFrame *out = ColorspaceConverterCommander::ColorspaceConvertToRgb(in, c.programmeW, c.programmeH);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->m_format, VideoFrame::RGB32);
        EXPECT_EQ(out->m_width, c.outW);
        EXPECT_EQ(out->m_height, c.outH);
        EXPECT_EQ(out->m_bytes_per_line, c.outW * 4);
        // Mid-grey UYVY must come out with green near 130 at the centre.
        EXPECT_NEAR(Pixel(out, c.outW / 2, c.outH / 2)[1], 130, 4);
        delete out;
        delete in;
    }
}

TEST_F(ColorspaceConverterTest, EveryCaptureFormatBecomesRgb32)
{
    struct Case
    {
        int format;
        int rowBytes;
        unsigned size;
    } cases[] = {
        {VideoFrame::RGB24, 8 * 3, 8 * 4 * 3},       {VideoFrame::RGB32, 8 * 4, 8 * 4 * 4},
        {VideoFrame::ARGB32, 8 * 4, 8 * 4 * 4},      {VideoFrame::BGR32, 8 * 4, 8 * 4 * 4},
        {VideoFrame::YUV12, 8, 8 * 4 * 3 / 2},       {VideoFrame::UYVY, 16, 8 * 4 * 2},
        {VideoFrame::HDYC, 16, 8 * 4 * 2},           {VideoFrame::YUVS422, 16, 8 * 4 * 2},
        {VideoFrame::V210, 128, 128 * 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(VideoFrame::FormatName(c.format));
        // Each case sizes an 8x4 picture for its format, for example YUV12 at 8 bytes a row and
        // 8*4*3/2 = 48 bytes; every result is 8 wide at 32 bytes a row.
        VideoFrame *in = Picture(c.format, 8, 4, c.rowBytes, c.size, [](unsigned) { return 128; });
        VideoFrame *out = ColorspaceConverterCommander::ColorspaceConvertToRgb(in, 0, 0);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->m_format, VideoFrame::RGB32);
        EXPECT_EQ(out->m_width, 8);
        EXPECT_EQ(out->m_bytes_per_line, 32);
        delete out;
        delete in;
    }
}

// A format without a conversion used to come back as a picture of unwritten
// memory.
TEST_F(ColorspaceConverterTest, FormatWithoutRoutineGivesNull)
{
    for (int format : {int(VideoFrame::NONE), int(VideoFrame::YUVU), 11, int(VideoFrame::H264VSOFTS)}) {
        VideoFrame *in = Picture(format, 8, 4, 32, 128, [](unsigned) { return 0; });
        EXPECT_EQ(ColorspaceConverterCommander::ColorspaceConvertToRgb(in, 0, 0), nullptr) << format;
        delete in;
    }
}

// A size whose buffer cannot be addressed is refused, not wrapped into a
// short buffer.
TEST_F(ColorspaceConverterTest, HugeTargetIsRefused)
{
    // As RGB32, 40000x40000 needs 40000*40000*4 = 6.4e9 bytes, which is past 2^32, while the input
    // buffer holds only 64 bytes.
    VideoFrame *in = Picture(VideoFrame::UYVY, 40000, 40000, 80000, 64, [](unsigned) { return 0; });
    EXPECT_EQ(ColorspaceConverterCommander::ColorspaceConvertToRgb(in, 0, 0), nullptr);
    delete in;
}

TEST_F(ColorspaceConverterTest, PinZeroByFormat)
{
    Start(m_node);
    m_node.ReceivePacket(Rgb32(1280, 720, 0xff0000ff), 0);
    VideoFrame *yuv12 = Picture(VideoFrame::YUV12, 8, 4, 8, 48, [](unsigned) { return 1; });
    m_node.ReceivePacket(yuv12, 0);
    VideoFrame *hdyc = Picture(VideoFrame::HDYC, 8, 4, 16, 64, [](unsigned) { return 1; });
    m_node.ReceivePacket(hdyc, 0);
    auto *bottomUp = Rgb32(4, 4, 0);
    bottomUp->m_bottom_up = true;
    m_node.ReceivePacket(bottomUp, 0);

    ASSERT_EQ(m_sink.packets.size(), 4u);
    VideoFrame *converted = m_sink.frame(0);
    EXPECT_EQ(converted->m_format, VideoFrame::YUV12);
    // A 1280x720 YUV12 picture is 1280*720*3/2 = 1382400 bytes, with a 1280-byte luma row.
    EXPECT_EQ(converted->GetSize(), 1382400u);
    EXPECT_EQ(converted->m_bytes_per_line, 1280);
    // YUV12 and HDYC leave as the same packets that came in.
    EXPECT_EQ(m_sink.frame(1), yuv12);
    EXPECT_EQ(m_sink.frame(2), hdyc);
    // The planes are written top-down whatever the source's order.
    EXPECT_FALSE(m_sink.frame(3)->m_bottom_up);
}

TEST_F(ColorspaceConverterTest, AnaglyphPackings)
{
    struct Case
    {
        // Packings 1 and 3 halve the width, 2 and 4 halve the height, and 0 and 5 change nothing.
        // An odd width under packing 1 or an odd height under packing 2 leaves the picture as it
        // was, and the packing value itself is always kept.
        int packing, w, h, outW, outH, outRow;
    } cases[] = {
        {0, 64, 32, 64, 32, 256},  {1, 64, 32, 32, 32, 128}, {2, 64, 32, 64, 16, 256},
        {3, 64, 32, 32, 32, 128},  {4, 64, 32, 64, 16, 256}, {5, 64, 32, 64, 32, 256},
        {1, 63, 32, 63, 32, 252},  {2, 64, 31, 64, 31, 256}, // broken conditions: unchanged
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "packing " << c.packing << " " << c.w << "x" << c.h);
        VideoFrame *f = Rgb32(c.w, c.h, 0xff808080);
        f->m_channels_packing = c.packing;
        ColorspaceConverterCommander::ConvertFrameToAnaglyph(f);
        EXPECT_EQ(f->m_width, c.outW);
        EXPECT_EQ(f->m_height, c.outH);
        EXPECT_EQ(f->m_bytes_per_line, c.outRow);
        EXPECT_EQ(f->m_channels_packing, c.packing);
        delete f;
    }
}

TEST_F(ColorspaceConverterTest, SideBySideStereoLeavesPinOneHalved)
{
    SetProgrammeSize(1280, 720);
    Start(m_node, 1);
    VideoFrame *f = Rgb32(3840, 1080, 0xff4080c0);
    f->m_channels_packing = VideoFrame::SIDE_BY_SIDE_LEFT_FIRST;
    m_node.ReceivePacket(f, 1);
    ASSERT_EQ(m_sink.packets.size(), 1u);
    EXPECT_EQ(m_sink.packets[0].first, 1);
    EXPECT_EQ(m_sink.frame(0), f); // RGB32 is not copied
    // The 3840-wide side-by-side pair becomes 1920 wide, at 1920*4 = 7680 bytes a row, in the same
    // frame.
    EXPECT_EQ(f->m_width, 1920);
    EXPECT_EQ(f->m_bytes_per_line, 7680);
    SavePng(f, "anaglyph_side_by_side");
}

TEST_F(ColorspaceConverterTest, SpentBudgetDropsOnePictureAtATime)
{
    Start(m_node);
    TestLogCapture log;
    // With a one-byte budget every picture is dropped: three UYVY on pin 1 and two RGB32 on pin 0
    // give five alerts and five log lines, one per picture.
    PacketData::SetBufferSizeLimit(1);
    for (int i = 0; i < 3; ++i)
        m_node.ReceivePacket(Uyvy(64, 32), 1);
    for (int i = 0; i < 2; ++i)
        m_node.ReceivePacket(Rgb32(64, 32, 0), 0);
    EXPECT_TRUE(m_sink.packets.empty());
    EXPECT_EQ(alerts().load(), 5);
    EXPECT_EQ(log.messages().filter("ColorspaceConverterCommander:: *** NO Memory!!").size(), 5);
    PacketData::SetBufferSizeLimit(PacketData::kDefaultLimit);
    // Once the default limit is restored, the next picture passes again.
    m_node.ReceivePacket(Uyvy(64, 32), 1);
    EXPECT_EQ(m_sink.packets.size(), 1u);
}

TEST_F(ColorspaceConverterTest, SyncAndOtherPacketsPass)
{
    Start(m_node);
    TestLogCapture log;
    m_node.ReceivePacket(new Packet(0, 1, Packet::PAK_SYNC_SOURCE, false), 1);
    m_node.ReceivePacket(new Packet(0, 2, Packet::PAK_AUDIO, false), 0);
    ASSERT_EQ(m_sink.packets.size(), 2u);
    EXPECT_EQ(m_sink.packets[0].first, 1);
    EXPECT_EQ(m_sink.packets[1].first, 0);
    // Both packets are forwarded on their own pins, and exactly one such line is logged for the
    // two.
    EXPECT_EQ(log.messages().filter("Cant process not video frame").size(), 1);
}
