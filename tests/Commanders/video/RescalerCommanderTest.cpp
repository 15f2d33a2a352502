/*
 * Drives RescalerCommander with frames and checks what reaches a keeping sink at a 1280x720
 * programme size. Depending on the source type and crop settings, a frame is either passed on as
 * is or copied into a programme-size frame. The static CameraCrop and InputAspectFromSetting are
 * checked case by case on their own. Each case writes the crop settings, then builds, connects and
 * starts a fresh node. The remaining tests cover dropped formats, a spent memory budget, an
 * oversized target and a size change racing the frames.
 */
#include "Commanders/video/RescalerCommander.h"

#include "Control/commands/VideoCommands.h"
#include "Commanders/PictureNodeSupport.h"
#include "support/LogCapture.h"
#include "settings/GlobalSettings.h"

#include <cstring>
#include <thread>
#include <vector>

namespace {

class RescalerTest : public PictureNodeTest
{
protected:
    // Every test gets a 1280x720 programme and a fixture node already wired to its sink; it still
    // has to be started.
    void SetUp() override
    {
        PictureNodeTest::SetUp();
        SetProgrammeSize(1280, 720);
        m_node.ConnectTo(m_sink, 0, 0);
    }
    // Writes the four crop margins, the auto-crop flag and the input-aspect code into the global
    // settings that the nodes read.
    void Margins(int left, int top, int right, int bottom, bool autoCrop, int aspect = 0)
    {
        auto g = m_settings->GetGlobal();
        g->Set(settings::gkey::cropping_left, left);
        g->Set(settings::gkey::cropping_top, top);
        g->Set(settings::gkey::cropping_right, right);
        g->Set(settings::gkey::cropping_bottom, bottom);
        g->Set(settings::gkey::camera_auto_crop, autoCrop);
        g->Set(settings::gkey::InputAspectRatio, aspect);
    }
    static VideoFrame *Camera(int w, int h)
    {
        // A fully white RGB32 frame with source type 2, the type the bar and fit cases use.
        VideoFrame *f = Rgb32(w, h, 0xffffffff);
        f->m_source_type = 2;
        return f;
    }
    RescalerCommander m_node{nullptr, "RescalerCommander"};
    KeepingSink m_sink;
};

bool Black(const uint8_t *p)
{
    // Only the three colour bytes are tested, so a black pixel matches whatever its fourth byte
    // holds.
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
}

} // namespace

TEST_F(RescalerTest, PassThroughRules)
{
    struct Case
    {
        int sourceType;
        // The passes flag means the sink receives the very frame that was sent, not a copy.
        bool margins, autoCrop, passes;
    } cases[] = {
        {1, false, false, true}, {1, true, true, true},    {2, false, false, true},
        {2, true, false, false}, {2, true, true, false},   {4, true, true, false},
        // Auto crop with nothing to trim leaves every pixel in place.
        {2, false, true, true},  {4, false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "source " << c.sourceType << " margins " << c.margins << " auto "
                                        << c.autoCrop);
        Margins(c.margins ? 96 : 0, 0, 0, 0, c.autoCrop);
        RescalerCommander node(nullptr, "RescalerCommander");
        KeepingSink sink;
        node.ConnectTo(sink, 0, 0);
        Start(node);
        VideoFrame *f = Rgb32(1280, 720, 0xffffffff);
        f->m_source_type = c.sourceType;
        node.ReceivePacket(f, 0);
        ASSERT_EQ(sink.packets.size(), 1u);
        EXPECT_EQ(sink.frame(0) == f, c.passes);
        // Whether passed or copied, the frame keeps the 1280 programme width.
        EXPECT_EQ(sink.frame(0)->m_width, 1280);
    }
}

TEST_F(RescalerTest, CropRectangles)
{
    struct Case
    {
        const char *name;
        int w, h, l, t, r, b;
        bool autoCrop;
        double ia;
        bool black;
        int x, y, cw, ch;
    } cases[] = {
        {"margins", 1920, 1080, 960, 540, 960, 540, false, 0, false, 192, 108, 1536, 864},
        {"4:3 auto crop", 640, 480, 0, 0, 0, 0, true, 0, false, 0, 60, 640, 360},
        {"4:3 bars", 640, 480, 0, 0, 0, 0, false, 0, false, 0, 0, 640, 480},
        {"lost signal keeps all", 1920, 1080, 960, 540, 960, 540, true, 0, true, 0, 0, 1920, 1080},
        {"width negative", 1920, 1080, 6000, 0, 6000, 0, false, 0, false, 1200, 0, 720, 1080},
        {"left beyond the picture", 1920, 1080, 9700, 0, 0, 0, false, 0, false, 0, 0, 1920, 1080},
        // The mend: a rectangle over the right edge is cut at the edge.
        {"right edge", 1920, 1080, 9000, 0, 0, 0, false, 0, false, 1800, 0, 120, 1080},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto crop =
            RescalerCommander::CameraCrop(c.w, c.h, 1280, 720, c.l, c.t, c.r, c.b, c.autoCrop, c.ia, c.black);
        EXPECT_EQ(crop.x, c.x);
        EXPECT_EQ(crop.y, c.y);
        EXPECT_EQ(crop.w, c.cw);
        EXPECT_EQ(crop.h, c.ch);
        // In every case the rectangle must stay inside the source.
        EXPECT_LE(crop.x + crop.w, c.w);
        EXPECT_LE(crop.y + crop.h, c.h);
    }
}

TEST_F(RescalerTest, InputAspectSetting)
{
    // The code 1609 gives 16:9 and 403 gives 4:3. The other values shown, including the negated
    // 1609, give 0.
    EXPECT_DOUBLE_EQ(RescalerCommander::InputAspectFromSetting(1609), 16.0 / 9.0);
    EXPECT_DOUBLE_EQ(RescalerCommander::InputAspectFromSetting(403), 4.0 / 3.0);
    for (int v : {0, 1600, 9, -1609})
        EXPECT_EQ(RescalerCommander::InputAspectFromSetting(v), 0.0) << v;
}

TEST_F(RescalerTest, BarsAndFill)
{
    struct Case
    {
        const char *name;
        int w, h;
        bool autoCrop;
        int aspect;
        bool bars;
    } cases[] = {
        {"4:3 gets side bars", 640, 480, false, 0, true},
        {"4:3 auto crop fills", 640, 480, true, 0, false},
        {"anamorphic 16:9 fills", 720, 576, false, 1609, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Margins(0, 0, 0, 0, c.autoCrop, c.aspect);
        RescalerCommander node(nullptr, "RescalerCommander");
        KeepingSink sink;
        node.ConnectTo(sink, 0, 0);
        Start(node);
        node.ReceivePacket(Camera(c.w, c.h), 0);
        ASSERT_EQ(sink.packets.size(), 1u);
        VideoFrame *out = sink.frame(0);
        EXPECT_EQ(out->m_width, 1280);
        EXPECT_EQ(out->m_height, 720);
        // Every rescaled frame leaves with aspect 2, whatever it came in with.
        EXPECT_EQ(out->m_aspect, 2);
        EXPECT_EQ(Black(Pixel(out, 10, 360)), c.bars);
        EXPECT_EQ(Black(Pixel(out, 1270, 360)), c.bars);
        EXPECT_FALSE(Black(Pixel(out, 640, 360)));
        if (c.bars) {
            EXPECT_TRUE(Black(Pixel(out, 158, 360)));
            EXPECT_FALSE(Black(Pixel(out, 162, 360)));
        }
        SavePng(out, c.aspect ? "rescaler_anamorphic" : c.autoCrop ? "rescaler_autocrop" : "rescaler_bars");
    }
}

// A 4:3 camera picture of the programme height lands in its band unscaled.
TEST_F(RescalerTest, PictureOfTheProgrammeHeightIsCopiedIntoItsBand)
{
    Margins(0, 0, 0, 0, false);
    Start(m_node);
    VideoFrame *in = Picture(VideoFrame::RGB32, 960, 720, 960 * 4, 960 * 720 * 4,
                             [](unsigned i) { return uint8_t((i * 7) ^ (i >> 11)); });
    in->m_source_type = 2;
    std::vector<uint8_t> source(in->GetData(), in->GetData() + 960 * 720 * 4);
    m_node.ReceivePacket(in, 0);
    ASSERT_EQ(m_sink.packets.size(), 1u);
    VideoFrame *out = m_sink.frame(0);
    // Columns 0 to 159 and 1120 to 1279 are the bars on either side of the 960-wide band; they
    // must be black with an alpha of 255.
    for (int x : {0, 159, 1120, 1279}) {
        EXPECT_TRUE(Black(Pixel(out, x, 100))) << x;
        EXPECT_EQ(Pixel(out, x, 100)[3], 255) << x;
    }
    for (int y = 0; y < 720; y += 7)
        for (int x = 0; x < 960; x += 5)
            for (int b = 0; b < 3; ++b)
                ASSERT_EQ(Pixel(out, 160 + x, y)[b], source[size_t(y) * 3840 + x * 4 + b]) << x << "," << y;
}

// A camera picture of the programme size that auto crop leaves whole goes
// on as the same picture (no copy of its buffer), with the bytes and header
// the copy would have had; anything the crop or fit changes is still copied.
TEST_F(RescalerTest, FittingCameraPictureIsSentOnWithoutACopy)
{
    struct Case
    {
        const char *name;
        int rowPadding, left, aspect;
        // shared means the sink gets the same frame and buffer that was sent.
        bool shared;
    } cases[] = {
        {"fits", 0, 0, 0, true},
        {"padded rows are packed by a copy", 64, 0, 0, false},
        {"margin crops", 0, 96, 0, false},
        {"4:3 input aspect trims", 0, 0, 403, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Margins(c.left, 0, 0, 0, true, c.aspect);
        RescalerCommander node(nullptr, "RescalerCommander");
        KeepingSink sink;
        node.ConnectTo(sink, 0, 0);
        Start(node);
        const int row = 1280 * 4 + c.rowPadding;
        VideoFrame *in = Picture(VideoFrame::RGB32, 1280, 720, row, unsigned(row * 720),
                                 [](unsigned i) { return uint8_t((i * 13) ^ (i >> 9)); });
        in->m_source_type = 2;
        in->m_aspect = 0;
        std::vector<uint8_t> source(in->GetData(), in->GetData() + size_t(row) * 720);
        const uint8_t *const sourceBuffer = in->GetData();
        node.ReceivePacket(in, 0);
        ASSERT_EQ(sink.packets.size(), 1u);
        VideoFrame *out = sink.frame(0);
        EXPECT_EQ(out == in, c.shared);
        EXPECT_EQ(out->GetData() == sourceBuffer, c.shared);
        EXPECT_EQ(out->m_width, 1280);
        EXPECT_EQ(out->m_height, 720);
        EXPECT_EQ(out->m_bytes_per_line, 1280 * 4);
        EXPECT_EQ(out->m_aspect, 2);
        EXPECT_EQ(out->m_source_type, 2);
        // Cropped cases only check the header; the byte comparison is for uncropped cases.
        if (c.left != 0 || c.aspect != 0)
            continue;
        for (int y = 0; y < 720; ++y)
            ASSERT_EQ(std::memcmp(Pixel(out, 0, y), source.data() + size_t(y) * row, 1280 * 4), 0) << "row " << y;
    }
}

TEST_F(RescalerTest, UnsupportedFormatsAreDropped)
{
    Start(m_node);
    TestLogCapture log;
    for (int format : {int(VideoFrame::ARGB32), int(VideoFrame::UYVY)})
        m_node.ReceivePacket(Picture(format, 64, 32, 256, 64 * 32 * 4, [](unsigned) { return 0; }), 0);
    EXPECT_TRUE(m_sink.packets.empty());
    EXPECT_EQ(log.messages().filter("RescalerCommander::ReceivePacket Unsupported frame format").size(), 2);
}

TEST_F(RescalerTest, SpentBudgetDropsOnePictureAtATime)
{
    Start(m_node);
    TestLogCapture log;
    // A buffer limit of 1 byte makes every allocation fail, so each of the three pictures is
    // dropped with its own alert and log line.
    PacketData::SetBufferSizeLimit(1);
    for (int i = 0; i < 3; ++i)
        m_node.ReceivePacket(Rgb32(64, 32, 0), 0);
    EXPECT_TRUE(m_sink.packets.empty());
    EXPECT_EQ(alerts().load(), 3);
    EXPECT_EQ(log.messages().filter("RescalerCommander:: *** NO Memory!!").size(), 3);
}

TEST_F(RescalerTest, HugeTargetIsRefused)
{
    Start(m_node);
    // The arguments are height, then width, as the 36, 64 pair read back as 64x36 shows.
    // 60000x60000 is refused with no picture and no alert.
    ApplyVideoSettingsCmd apply(60000, 60000);
    m_node.execCommand(&apply);
    m_node.ReceivePacket(Rgb32(64, 32, 0), 0);
    EXPECT_TRUE(m_sink.packets.empty());
    EXPECT_EQ(alerts().load(), 0);
}

// The size changes from another thread while pictures flow; each picture is
// sized, stamped and scaled with one pair.
TEST_F(RescalerTest, ApplyVideoSettingsNeverMixesSizes)
{
    Start(m_node);
    // The first size is set before the pictures flow: the changer thread
    // may start late on a loaded machine.
    ApplyVideoSettingsCmd first(36, 64);
    // This first size is set before any frame is sent, so no frame sees the node's earlier size.
    m_node.execCommand(&first);
    std::atomic<int> pictures{0};
    // Alternates 64x36 and 32x18 every 200 µs until all 200 pictures are sent.
    std::thread changer([&] {
        for (int i = 0; pictures < 200; ++i) {
            ApplyVideoSettingsCmd apply(i % 2 ? 18 : 36, i % 2 ? 32 : 64);
            m_node.execCommand(&apply);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int i = 0; i < 200; ++i, ++pictures)
        m_node.ReceivePacket(Rgb32(320, 180, 0xffffffff), 0);
    changer.join();
    ASSERT_EQ(m_sink.packets.size(), 200u);
    for (size_t i = 0; i < m_sink.packets.size(); ++i) {
        VideoFrame *f = m_sink.frame(i);
        // A frame must carry one of the two pairs whole. Its stride must match its own width, and
        // its buffer must hold stride · height bytes.
        EXPECT_TRUE((f->m_width == 64 && f->m_height == 36) || (f->m_width == 32 && f->m_height == 18))
            << f->m_width << "x" << f->m_height;
        EXPECT_EQ(f->m_bytes_per_line, f->m_width * 4);
        EXPECT_GE(f->GetSize(), unsigned(f->m_bytes_per_line * f->m_height));
    }
}
