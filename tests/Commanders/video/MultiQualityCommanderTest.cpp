/*
 * These tests drive MultiQualityCommander through a fixture that supplies private settings, an
 * optional root holding the H.264 encoder commander, and a KeepingSink on the node's output 0.
 * Each test picks a settings level, starts the node with a CMD_START packet on pin 0, and feeds it
 * Programme pictures. It then checks, in the sink, the order, size, profile tag and pixels of each
 * copy and of the programme picture. Tests that count packets delete what the sink kept with
 * ClearSink and end the run level, so LivePackets can be checked against zero.
 */
#include "Commanders/video/MultiQualityCommander.h"

#include "Commanders/PictureNodeSupport.h"
#include "Commanders/encoding/H264vSoftsEncoderCommander.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "ImageProcessing/Resize.h"
#include "settings/GlobalSettings.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"
#include "support/PrivateSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using settings::SettingsLevelType;

// The root the node asks through: the real H.264 encoder node answers the
// video-settings request.
class EncoderRoot : public CommandTarget
{
public:
    EncoderRoot() : CommandTarget(nullptr, "Root", false)
    {
        // This root is installed only by PerProfileEncoders(true) and by the copy-scaling test.
        // Tests without it get no answer to the settings request and keep the level's own sizes.
        addCommandTarget(std::make_shared<H264vSoftsEncoderCommander>(this, "H264vSoftsEncoderCommander"));
    }
};

class MultiQualityTest : public ::testing::Test
{
protected:
    // An empty list leaves every setting present. The missing-parallel_stream case calls
    // UseSettings again with that name.
    void SetUp() override { UseSettings({}); }
    // The root and the post function are cleared here rather than in each test. The buffer limit
    // is restored here too, because an ASSERT failure in the refused-copy test returns before that
    // test restores it.
    void TearDown() override
    {
        SetRootCommandTarget(nullptr);
        SetPostCommandFunction(nullptr);
        PacketData::SetBufferSizeLimit(PacketData::kDefaultLimit);
        m_settings.reset();
    }
    void UseSettings(std::initializer_list<const char *> missing)
    {
        // The old store is destroyed before the new one is built.
        m_settings.reset();
        m_settings = std::make_unique<PrivateSettings>(missing);
        m_settings->store().GetGlobal()->Set(settings::gkey::device_rate, false);
        // The alert counter restarts with each store, so a test counts only its own
        // MemoryShortageAlertCmd posts.
        PictureNodeTest::alerts() = 0;
        // Every posted command ends here and is deleted. Only memory-shortage alerts are counted.
        SetPostCommandFunction([](Command *cmd) {
            if (cmd->type() == cmd_id::MemoryShortageAlertCmd)
                ++PictureNodeTest::alerts();
            delete cmd;
        });
    }
    settings::HarvolySettings &store() { return m_settings->store(); }
    void SetSize(SettingsLevelType level, int w, int h)
    {
        store().GetGeneralLevel(level)->Widget_width(w);
        store().GetGeneralLevel(level)->Widget_height(h);
    }
    // A picture for a person to recognise when scaled: a colour ramp across,
    // a bright frame one pixel wide round the edge.
    static VideoFrame *Programme(int w, int h, unsigned number = 1)
    {
        auto *f = new Live<VideoFrame>(unsigned(w * h * 4), number, true);
        f->m_format = VideoFrame::RGB32;
        f->m_width = w;
        f->m_height = h;
        // Rows are packed with no padding, which is what lets the loop below index y * w * 4.
        f->m_bytes_per_line = w * 4;
        f->UpdateAspect();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t *p = f->GetData() + y * w * 4 + x * 4;
                const bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
                // For a 1280x720 picture at x=640, y=360 this gives p[0]=127, p[1]=128+63=191 and
                // p[2]=128. Inside the frame p[1] is never below 128, which the no-bars row check
                // relies on.
                p[0] = edge ? 255 : uint8_t(255 * x / w);
                p[1] = edge ? 255 : uint8_t(128 + 127 * y / h);
                p[2] = edge ? 255 : uint8_t(255 - 255 * x / w);
                p[3] = 255;
            }
        return f;
    }
    // The medium-and-mobile level with an encoder per profile, the real
    // encoder node answering when asked; sizes given are the members'.
    void PerProfileEncoders(bool encoder = true)
    {
        if (encoder)
            SetRootCommandTarget(&m_root);
        // With parallel_stream off, the node makes a copy per member profile. The first test shows
        // that with it on or missing, no copies are made.
        store().GetGlobal()->Set(settings::gkey::parallel_stream, false);
        // The medium-and-mobile level has two members, medium then mobile, in that order in
        // profiles().
        store().SetCurrentSettingsLevelForRun(settings::SETTINGS_LEVEL_MEDIUM_MOBILE);
        m_node.ConnectTo(m_sink, 0, 0);
    }
    void SmallMembers()
    {
        SetSize(settings::SETTINGS_LEVEL_MEDIUM, 128, 72);
        SetSize(settings::SETTINGS_LEVEL_MOBILE, 64, 36);
    }
    // Start and stop arrive as command packets on pin 0. The stop ends only when Finish runs
    // StopBroadcastFinishedCmd, as the last test shows.
    void StartNode() { m_node.ReceiveCommandPacketTarget(new CommandPacket(CMD_START), 0); }
    void StopNode() { m_node.ReceiveCommandPacketTarget(new CommandPacket(CMD_STOP), 0); }
    void Finish()
    {
        StopBroadcastFinishedCmd finished;
        m_node.execCommand(&finished);
    }
    // Deletes what the sink kept.
    void ClearSink()
    {
        // The sink owns what it kept. Deleting it here is what lets LivePackets() reach zero.
        for (auto &p : m_sink.packets)
            delete p.second;
        m_sink.packets.clear();
    }

    std::unique_ptr<PrivateSettings> m_settings;
    EncoderRoot m_root;
    MultiQualityCommander m_node{nullptr, "MultiQualityCommander"};
    KeepingSink m_sink;
};

TEST_F(MultiQualityTest, WithoutPerProfileEncodersPicturesPassUnchanged)
{
    struct Case
    {
        const char *name;
        SettingsLevelType level;
        int parallel; // 1 on, 0 off, -1 missing
    } cases[] = {
        {"single level", settings::SETTINGS_LEVEL_HIGH, 0},
        {"multi-quality, parallel_stream on", settings::SETTINGS_LEVEL_MEDIUM_MOBILE, 1},
        {"multi-quality, parallel_stream missing", settings::SETTINGS_LEVEL_MEDIUM_MOBILE, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // UseSettings also re-creates the store, so later settings go to the store without
        // parallel_stream.
        if (c.parallel < 0)
            UseSettings({"parallel_stream"});
        else
            store().GetGlobal()->Set(settings::gkey::parallel_stream, c.parallel == 1);
        store().SetCurrentSettingsLevelForRun(c.level);
        // The connection is made again for each case.
        m_node.ConnectTo(m_sink, 0, 0);
        StartNode();
        EXPECT_FALSE(m_node.copiesOn());
        if (c.parallel < 0) {
            EXPECT_EQ("true", store().GetGlobal()->GetItemContent("parallel_stream")) << "the default is written";
        }

        VideoFrame *picture = Programme(64, 36);
        const unsigned char *pixels = picture->GetData();
        m_node.ReceivePacket(picture, 0);
        // The sync tick is consumed by the node; only the picture reaches the sink.
        m_node.ReceivePacket(NewLiveMedia(Packet::PAK_SYNC_SOURCE, 3), 0);
        ASSERT_EQ(1u, m_sink.packets.size()) << "ticks end here";
        VideoFrame *out = m_sink.frame(0);
        // The same data pointer shows the picture was passed on, not copied.
        EXPECT_EQ(pixels, out->GetData());
        EXPECT_EQ(Packet::kCustomProfile, out->GetProfile()) << "untagged";
        EXPECT_TRUE(out->IsMainProfile());

        StopNode();
        Finish();
        ClearSink();
        // The run level is ended each case so the next case can set its own.
        store().EndRunSettingsLevel();
        EXPECT_EQ(0, LivePackets());
    }
}

TEST_F(MultiQualityTest, PerProfileCopiesGoFirstAndTheProgrammeLast)
{
    struct Case
    {
        const char *name;
        int mobileW, mobileH;   // the smaller member (mobile)
        int expectW, expectH;   // its copy, as the encoder answers
        int aspect;             // of the copy
        bool bars;              // black rows above and below
    } cases[] = {
        {"half size", 640, 360, 640, 360, 2, false},
        {"another shape gets bars", 640, 480, 640, 480, 1, true},
        {"the encoder's answer sets the size", 426, 240, 428, 242, 2, false},
    };
    PerProfileEncoders();
    // The medium size equals the programme picture's, so the programme picture itself stands as
    // the medium member. Only mobile gets a copy.
    SetSize(settings::SETTINGS_LEVEL_MEDIUM, 1280, 720);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetSize(settings::SETTINGS_LEVEL_MOBILE, c.mobileW, c.mobileH);
        StartNode();
        ASSERT_TRUE(m_node.copiesOn());
        ASSERT_EQ(2u, m_node.profiles().size());
        EXPECT_EQ(settings::SETTINGS_LEVEL_MEDIUM, m_node.profiles()[0].level) << "member order";
        EXPECT_EQ(settings::SETTINGS_LEVEL_MOBILE, m_node.profiles()[1].level);

        VideoFrame *picture = Programme(1280, 720, 9);
        // The stamp 66.5 and frame number 9 are set so the copy can be checked for carrying both.
        picture->SetCreationTime(66.5);
        m_node.ReceivePacket(picture, 0);
        ASSERT_EQ(2u, m_sink.packets.size());
        VideoFrame *copy = m_sink.frame(0);
        VideoFrame *main = m_sink.frame(1);
        EXPECT_EQ(picture, main) << "the programme picture itself goes last";
        EXPECT_EQ(settings::SETTINGS_LEVEL_MEDIUM, main->GetProfile());
        EXPECT_TRUE(main->IsMainProfile());
        EXPECT_EQ(settings::SETTINGS_LEVEL_MOBILE, copy->GetProfile());
        EXPECT_FALSE(copy->IsMainProfile());
        EXPECT_EQ(c.expectW, copy->m_width);
        EXPECT_EQ(c.expectH, copy->m_height);
        EXPECT_EQ(c.expectW * 4, copy->m_bytes_per_line);
        EXPECT_EQ(c.aspect, copy->m_aspect);
        EXPECT_EQ(66.5, copy->GetCreationTime()) << "the copy keeps the picture's stamp";
        EXPECT_EQ(9u, copy->FrameNumber());
        EXPECT_NE(picture->GetData(), copy->GetData());

        // The middle of the copy shows the middle of the picture; with bars
        // the top and bottom rows are black.
        const uint8_t *mid = PictureNodeTest::Pixel(copy, c.expectW / 2, c.expectH / 2);
        // The picture's centre is compared with the copy's centre, allowing 4 per component for
        // scaling.
        const uint8_t *src = PictureNodeTest::Pixel(picture, 640, 360);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(src[k], mid[k], 4) << "component " << k;
        // Rows 2 and H-3 lie inside the one-pixel frame, so they show either bars or the ramp.
        for (int row : {2, c.expectH - 3}) {
            const uint8_t *p = PictureNodeTest::Pixel(copy, c.expectW / 2, row);
            if (c.bars)
                EXPECT_EQ(0, p[0] + p[1] + p[2]) << "row " << row;
            else
                EXPECT_GT(p[1], 100) << "row " << row;
        }
        const std::string png = std::string("multi_quality_") + std::to_string(c.expectW) + "x" +
                                std::to_string(c.expectH);
        // The pictures are saved for a person to look at; nothing is compared against them.
        PictureNodeTest::SavePng(copy, png.c_str());
        PictureNodeTest::SavePng(main, "multi_quality_programme");

        // Cases restart the node after StopNode without Finish, and the sizes are read again at
        // each start.
        StopNode();
        ClearSink();
    }
    store().EndRunSettingsLevel();
    EXPECT_EQ(0, LivePackets());
}

// HD, medium and mobile: the mobile copy is scaled from the medium copy,
// which holds fewer pixels than the programme picture and still covers it,
// unless the medium copy has bars (another shape): then from the programme.
TEST_F(MultiQualityTest, ASmallCopyIsScaledFromTheNextLargerCopyWithoutBars)
{
    struct Case
    {
        const char *name;
        int mediumW, mediumH;
        bool fromMedium;
    } cases[] = {
        {"same shape", 640, 360, true},
        {"the medium copy has bars", 640, 480, false},
    };
    SetRootCommandTarget(&m_root);
    store().GetGlobal()->Set(settings::gkey::parallel_stream, false);
    // Three members: HD, medium and mobile. HD matches the 1280x720 programme, so the sink gets
    // medium copy, mobile copy, then the programme.
    store().SetCurrentSettingsLevelForRun(settings::SETTINGS_LEVEL_HD_MEDIUM_MOBILE);
    m_node.ConnectTo(m_sink, 0, 0);
    SetSize(settings::SETTINGS_LEVEL_HD, 1280, 720);
    SetSize(settings::SETTINGS_LEVEL_MOBILE, 320, 180);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetSize(settings::SETTINGS_LEVEL_MEDIUM, c.mediumW, c.mediumH);
        StartNode();
        ASSERT_EQ(3u, m_node.profiles().size());

        VideoFrame *programme = Programme(1280, 720);
        m_node.ReceivePacket(programme, 0);
        ASSERT_EQ(3u, m_sink.packets.size());
        VideoFrame *medium = m_sink.frame(0);
        VideoFrame *mobile = m_sink.frame(1);
        ASSERT_EQ(settings::SETTINGS_LEVEL_MEDIUM, medium->GetProfile());
        ASSERT_EQ(settings::SETTINGS_LEVEL_MOBILE, mobile->GetProfile());
        ASSERT_EQ(320, mobile->m_width);
        ASSERT_EQ(180, mobile->m_height);
        const VideoFrame *from = c.fromMedium ? medium : programme;
        std::vector<uint8_t> expected(320 * 180 * 4);
        // a is 320/180, about 1.778, the same shape as the 1280x720 programme.
        const double a = 320.0 / 180.0;
        // The expected mobile picture is scaled here from the chosen source with the same call. An
        // exact memcmp match shows which picture the node scaled from.
        ImageResizeAspect(from->GetData(), from->m_width, from->m_height, from->m_bytes_per_line, 0, 0,
                          from->m_width, from->m_height, expected.data(), 320, 180, 320 * 4, 32, a, a, 3, 0, 0, 0);
        EXPECT_EQ(0, std::memcmp(expected.data(), mobile->GetData(), expected.size()));

        StopNode();
        ClearSink();
    }
    store().EndRunSettingsLevel();
    EXPECT_EQ(0, LivePackets());
}

TEST_F(MultiQualityTest, AProgrammeOfNoProfilesSizeKeepsItsTagsAndEveryMemberGetsACopy)
{
    // Shipped sizes: 854x480 and 426x240, which the encoder widens to
    // multiples of four, so neither matches the programme picture.
    PerProfileEncoders();
    StartNode();
    m_node.ReceivePacket(Programme(854, 480), 0);
    ASSERT_EQ(3u, m_sink.packets.size());
    // Each copy is tagged with its member's level. Frame 2, the programme picture, keeps its
    // custom tag and stays the main profile.
    const int expect[][3] = {{856, 482, settings::SETTINGS_LEVEL_MEDIUM}, {428, 242, settings::SETTINGS_LEVEL_MOBILE}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(expect[i][0], m_sink.frame(i)->m_width);
        EXPECT_EQ(expect[i][1], m_sink.frame(i)->m_height);
        EXPECT_EQ(expect[i][2], m_sink.frame(i)->GetProfile());
    }
    EXPECT_EQ(Packet::kCustomProfile, m_sink.frame(2)->GetProfile());
    EXPECT_TRUE(m_sink.frame(2)->IsMainProfile());
    StopNode();
}

TEST_F(MultiQualityTest, WithoutAnEncoderTheRequestStands)
{
    // No root: nobody answers, the level's own sizes are used.
    PerProfileEncoders(false);
    StartNode();
    ASSERT_EQ(2u, m_node.profiles().size());
    EXPECT_EQ(854, m_node.profiles()[0].width);
    EXPECT_EQ(480, m_node.profiles()[0].height);
    EXPECT_EQ(25.0, m_node.profiles()[0].frameRate);
    EXPECT_EQ(426, m_node.profiles()[1].width);
    EXPECT_EQ(240, m_node.profiles()[1].height);
    StopNode();
}

TEST_F(MultiQualityTest, ARefusedCopyIsReportedAndTheRestGoesOut)
{
    PerProfileEncoders();
    // Medium is 128x72, the programme size, so only the mobile copy has to be allocated.
    SmallMembers();
    StartNode();
    TestLogCapture log;
    VideoFrame *picture = Programme(128, 72);
    // With the limit at one, the mobile copy's allocation is refused, yet the programme picture
    // still goes out tagged medium.
    PacketData::SetBufferSizeLimit(1); // nothing more unless forced
    m_node.ReceivePacket(picture, 0);
    ASSERT_EQ(1u, m_sink.packets.size());
    EXPECT_EQ(picture, m_sink.frame(0));
    EXPECT_EQ(settings::SETTINGS_LEVEL_MEDIUM, picture->GetProfile());
    EXPECT_TRUE(log.contains(QStringLiteral("MultiQualityCommander:: *** NO Memory!!")));
    // The alert was counted by the post function installed in UseSettings.
    EXPECT_EQ(1, PictureNodeTest::alerts().load()) << "level-3 alert posted";
    PacketData::SetBufferSizeLimit(PacketData::kDefaultLimit);
    m_node.ReceivePacket(Programme(128, 72), 0);
    // One packet from before, plus this picture's mobile copy and the programme picture, makes
    // three.
    EXPECT_EQ(3u, m_sink.packets.size()) << "the next picture is tried normally";
    StopNode();
}

TEST_F(MultiQualityTest, RunsFromItsStartUntilTheStopHasFinished)
{
    PerProfileEncoders();
    SmallMembers();

    // Before the start, pictures are dropped.
    m_node.ReceivePacket(Programme(128, 72), 0);
    EXPECT_TRUE(m_sink.packets.empty()) << "before the start";
    StartNode();
    StopNode();
    m_node.ReceivePacket(Programme(128, 72), 0);
    // After the stop packet, the node still runs, giving a copy and the programme picture.
    EXPECT_EQ(2u, m_sink.packets.size()) << "between the stop packet and the end of the stop";

    TestLogCapture log;
    // Capture begins just before Finish, so only the stop's log lines are examined.
    Finish();
    EXPECT_FALSE(m_node.running());
    const QStringList lines = log.messages();
    EXPECT_TRUE(lines.contains(QStringLiteral("MultiQualityCommander::onStopBroadcastFinishedCmd")));
    bool enter = false, leave = false;
    for (const QString &l : lines) {
        // The enter and leave lines show execCommand logging around the StopBroadcastFinishedCmd
        // delivery.
        enter |= l.startsWith(QStringLiteral("execCommand(StopBroadcastFinishedCmd) to \"MultiQualityCommander\" enter"));
        leave |= l.startsWith(QStringLiteral("execCommand(StopBroadcastFinishedCmd) to \"MultiQualityCommander\" leave"));
    }
    EXPECT_TRUE(enter && leave);
    m_node.ReceivePacket(Programme(128, 72), 0);
    // Once the stop has finished, pictures are dropped again, so the count stays at two.
    EXPECT_EQ(2u, m_sink.packets.size()) << "after the stop finished";
}

} // namespace
