/*
 * Checks the colour-correction node and its matrix helper. The fixture wires the node's pin 0 to a
 * keeping sink and starts it. Send applies a settings command, and Through pushes a one-colour
 * picture and reads one pixel back. The tests send their commands in sequence, so each expectation
 * depends on the matrix that the command before it left in the node.
 */
#include "Commanders/video/ColorCorrectionCommander.h"

#include "Control/commands/VideoCommands.h"
#include "Commanders/PictureNodeSupport.h"

#include <cmath>

namespace {

class ColorCorrectionTest : public PictureNodeTest
{
protected:
    void SetUp() override
    {
        PictureNodeTest::SetUp();
        m_node.ConnectTo(m_sink, 0, 0);
        Start(m_node);
    }
    // One picture of the colour through the node; the first pixel back.
    std::vector<int> Through(uint32_t bgra, int format = VideoFrame::RGB32)
    {
        // RGB24 is built as 32 pixels of 3 bytes per 96-byte row, 384 bytes for 4 rows, and each
        // byte takes blue, green and red from bgra in turn.
        VideoFrame *f = format == VideoFrame::RGB32
                            ? Rgb32(32, 4, bgra)
                            : Picture(format, 32, 4, 96, 384, [bgra](unsigned i) { return uint8_t(bgra >> (8 * (i % 3))); });
        m_node.ReceivePacket(f, 0);
        VideoFrame *out = m_sink.frame(m_sink.packets.size() - 1);
        const uint8_t *p = Pixel(out, 5, 1);
        return {p[0], p[1], p[2]};
    }
    void Send(double y, double c, double angle, int standard = 0)
    {
        ColorCorrectionSettingsCmd cmd(y, c, angle, standard);
        m_node.execCommand(&cmd);
    }
    ColorCorrectionCommander m_node{nullptr, "ColorCorrectionCommander"};
    KeepingSink m_sink;
};

} // namespace

TEST(CalcColorAdjustment, IdentityAndGrey)
{
    CMatrix3x3<double> m;
    // The weights are given in blue, green, red order; luma gain 1, chroma gain 1 and angle 0 must
    // give the identity.
    CalcColorAdjustment_BGR<double>(m, 0.114, 0.587, 0.299, 1.0, 1.0, 0.0);
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double *got = &m.x00;
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(got[i], id[i], 1e-12) << i;
    // Chroma gain 0: every output component is the luma.
    CalcColorAdjustment_BGR<double>(m, 0.114, 0.587, 0.299, 1.0, 0.0, 0.0);
    for (const double *row : {&m.x00, &m.x01, &m.x02}) {
        EXPECT_NEAR(row[0], 0.114, 1e-12);
        EXPECT_NEAR(row[1], 0.587, 1e-12);
        EXPECT_NEAR(row[2], 0.299, 1e-12);
    }
}

TEST_F(ColorCorrectionTest, Matrices)
{
    // Before any command the picture passes bit-exact.
    EXPECT_EQ(Through(0xff123456), (std::vector<int>{0x56, 0x34, 0x12}));

    Send(1.0, 0.0, 0.0);
    for (int format : {int(VideoFrame::RGB32), int(VideoFrame::RGB24)}) {
        SCOPED_TRACE(VideoFrame::FormatName(format));
        // Pure red has luma 0.299 × 255 ≈ 76.2, so with chroma gain 0 every component comes out
        // near 76.
        const auto grey = Through(0xffff0000, format); // pure red
        for (int v : grey)
            EXPECT_NEAR(v, 76, 1);
    }

    // Chroma turned half way: red goes towards cyan, luma stays.
    Send(1.0, 1.0, M_PI);
    const auto turned = Through(0xffa08080); // a reddish grey, so nothing clips
    EXPECT_LT(turned[2], turned[1]);
    EXPECT_NEAR(turned[0], turned[1], 2);
    // 0xa08080 is R 160, G 128, B 128, so 0.114×128 + 0.587×128 + 0.299×160 ≈ 137.6 is the luma
    // the half turn must keep.
    EXPECT_NEAR(0.114 * turned[0] + 0.587 * turned[1] + 0.299 * turned[2], 137.6, 2);

    // An unknown standard leaves the matrix in place.
    Send(1.0, 0.0, 0.0, 2);
    // Compares with the picture from the turned matrix, so standard 2 must leave chroma 1 and
    // angle π in force.
    EXPECT_EQ(Through(0xffa08080), turned);

    // Off again: bit-exact.
    Send(1.0, 1.0, 0.0);
    EXPECT_EQ(Through(0xff123456), (std::vector<int>{0x56, 0x34, 0x12}));
}

TEST_F(ColorCorrectionTest, OtherFormatsAndPacketsPass)
{
    Send(1.0, 0.0, 0.0);
    // An 8×4 YUV12 picture is 8×4×3/2 = 48 bytes, and the node must forward it with every byte
    // unchanged.
    VideoFrame *yuv = Picture(VideoFrame::YUV12, 8, 4, 8, 48, [](unsigned i) { return uint8_t(i); });
    m_node.ReceivePacket(yuv, 0);
    ASSERT_EQ(m_sink.packets.size(), 1u);
    for (unsigned i = 0; i < 48; ++i)
        ASSERT_EQ(yuv->GetData()[i], uint8_t(i));
    auto *sync = new Packet(0, 1, Packet::PAK_SYNC_SOURCE, false);
    m_node.ReceivePacket(sync, 0);
    EXPECT_EQ(m_sink.packets.back().second, sync);
}
