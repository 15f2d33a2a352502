/*
 * Tests the effects node that composes screen and camera pictures on each sync tick, both through
 * its static queue rules and through a fixture that drives one node by hand. The fixture feeds
 * start and stop command packets, mode commands, pictures tagged with a source kind and sync ticks
 * with set creation times, and collects what comes out in a keeping sink. Start and stop source
 * commands the node sends through the root are recorded by SourceRoot, and posted notifications
 * are recorded in m_posted. Most tests call StartNode, then Mode, then a run of Step calls, and
 * end with StopNode, which is the order the node needs before it composes anything.
 */
#include "Commanders/video/EffectsCommander.h"

#include "Commanders/PictureNodeSupport.h"
#include "Commanders/video/RenderSimple.h"
#include "CompositeTestSupport.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/EffectsCommands.h"
#include "Control/commands/SourceCommands.h"
#include "Control/commands/VideoCommands.h"
#include "Control/commands/WindowCommands.h"
#include "GlTestSupport.h"
#include "settings/GlobalSettings.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace gkey = settings::gkey;

// Source commands executed through the root: "start 2", "stop 1", ...
class SourceRoot : public CommandTarget
{
public:
    SourceRoot() : CommandTarget(nullptr, "Root", false) {}
    // Only start and stop source commands are recorded, as "start <flags>" or "stop <flags>", and
    // every other command is ignored. The lock is there because the threaded tests can reach the
    // root from a thread other than the test's.
    void execCommand(Command *cmd) override
    {
        std::lock_guard<std::mutex> g(m);
        if (auto *s = dynamic_cast<StartSourceCmd *>(cmd))
            executed.push_back("start " + std::to_string(s->m_flags));
        else if (auto *s = dynamic_cast<StopSourceCmd *>(cmd))
            executed.push_back("stop " + std::to_string(s->m_flags));
    }
    // Copies the list and then empties it under the same lock, so each check sees only the
    // commands sent since the previous Take.
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> g(m);
        auto out = executed;
        executed.clear();
        return out;
    }
    std::mutex m;
    std::vector<std::string> executed;
};

// One posted command: for a frame-drop notice a and b are the drop count and its second field, for
// a queue-size notice they are the frame count and its second field, and text holds the message of
// a starting or stopping progress command.
struct Posted
{
    int type;
    int a, b;
    QString text;
};

// A simple renderer whose read-back fails on its first call, as the pack
// buffers do: every later call hands over the picture of the call before.
class LateReadRenderer : public RenderSimple
{
public:
    bool GetBuffer(void *target, bool &bottomUp) override
    {
        // The post-increment makes the first call return false without reading anything, and every
        // later call falls through to the simple renderer's read-back.
        return reads++ > 0 && RenderSimple::GetBuffer(target, bottomUp);
    }
    int reads = 0;
};

// The tests read the bytes of a pixel lowest first, so a corner showing kScreen is checked as
// 0xc0, 0x40, 0x20 and the camera inset as 0x20, 0x40, 0xc0.
constexpr uint32_t kScreen = 0xff2040c0u;
constexpr uint32_t kCamera = 0xffc04020u;
// Spacing of the sync ticks in creation-time units, used by T(n) below.
constexpr double kPeriod = 33.0;

class EffectsTest : public PictureNodeTest
{
protected:
    void SetUp() override
    {
        PictureNodeTest::SetUp();
        SetProgrammeSize(64, 36);
        // Kind 1 builds the simple renderer, as the renderer table in EachRendererComposesTheInset
        // shows.
        m_settings->GetGlobal()->Set(gkey::effect_render_mothod, 1);
        SetRootCommandTarget(&m_root);
        // The post function owns each command it receives: it copies out the fields the tests
        // check and then deletes the command.
        SetPostCommandFunction([this](Command *cmd) {
            Posted p{cmd->type(), 0, 0, {}};
            if (auto *d = dynamic_cast<NotifyEffectFrameDropCmd *>(cmd))
                p = {p.type, d->m_drops, d->m_second, {}};
            else if (auto *q = dynamic_cast<NotifyEffectQueueSizeCmd *>(cmd))
                p = {p.type, q->m_frames, q->m_second, {}};
            else if (auto *s = dynamic_cast<ShowStartingProgressCmd *>(cmd))
                p.text = s->m_text;
            else if (auto *s = dynamic_cast<ShowStoppingProgressCmd *>(cmd))
                p.text = s->m_text;
            // PostedOf takes the same lock, so reading the list never overlaps an append.
            std::lock_guard<std::mutex> g(m_postedLock);
            m_posted.push_back(p);
            delete cmd;
        });
        m_node.ConnectTo(m_sink, 0, 0);
    }
    void TearDown() override
    {
        // The root target is cleared before the base tear-down runs, so no later command reaches
        // m_root.
        SetRootCommandTarget(nullptr);
        PictureNodeTest::TearDown();
    }

    void StartNode() { m_node.ReceiveCommandPacketTarget(new CommandPacket(CMD_START), 1); }
    void StopNode() { m_node.ReceiveCommandPacketTarget(new CommandPacket(CMD_STOP), 1); }
    void Mode(int mode)
    {
        BroadcastingModeCmd cmd(mode);
        m_node.execCommand(&cmd);
    }
    // Tick times start at 1000 and go up by kPeriod, for example T(0) = 1000 and T(3) = 1099.
    static double T(int n) { return 1000.0 + kPeriod * n; }
    void Tick(unsigned n) { Tick(n, T(int(n))); }
    void Tick(unsigned n, double time)
    {
        // A sync packet whose frame number is the tick index. The composed picture later carries
        // this number and this creation time.
        auto *p = new Packet(0, n, Packet::PAK_SYNC_SOURCE, false);
        p->SetCreationTime(time);
        m_node.ReceivePacket(p, 1);
    }
    VideoFrame *Frame(int kind, int id, double time, uint32_t colour)
    {
        VideoFrame *f = Rgb32(64, 36, colour);
        // Kind 1 is a screen picture and kind 2 a camera picture. Kind 0 is left for composed
        // output, which is how Composed() tells the two apart.
        f->m_source_type = kind;
        f->m_source_id = id;
        f->SetCreationTime(time);
        return f;
    }
    void Screen(double time, uint32_t colour = kScreen) { m_node.ReceivePacket(Frame(1, 0, time, colour), 1); }
    void Camera(double time, int id = 0, uint32_t colour = kCamera)
    {
        m_node.ReceivePacket(Frame(2, id, time, colour), 1);
    }
    // A screen and a camera picture just before tick n, then the tick.
    void Step(unsigned n, bool screen = true, bool camera = true)
    {
        // The pictures are stamped 5 units before the tick, so both are strictly earlier than it
        // and can be chosen for it.
        if (screen)
            Screen(T(int(n)) - 5);
        if (camera)
            Camera(T(int(n)) - 5);
        Tick(n);
    }
    std::vector<Posted> PostedOf(int type)
    {
        std::lock_guard<std::mutex> g(m_postedLock);
        std::vector<Posted> out;
        for (const Posted &p : m_posted)
            if (p.type == type)
                out.push_back(p);
        return out;
    }
    // Composed pictures (source kind 0) and passed-through ones in order.
    std::vector<VideoFrame *> Composed()
    {
        std::vector<VideoFrame *> out;
        // Treats every packet in the sink as a video frame, because the node is the only thing
        // that writes to it.
        for (auto &p : m_sink.packets)
            if (static_cast<VideoFrame *>(p.second)->m_source_type == 0)
                out.push_back(static_cast<VideoFrame *>(p.second));
        return out;
    }
    size_t PassedThrough()
    {
        return m_sink.packets.size() - Composed().size();
    }

    SourceRoot m_root;
    std::mutex m_postedLock;
    std::vector<Posted> m_posted;
    KeepingSink m_sink;
    // Declared last, so it is destroyed first, while the sink it feeds and the root it sends
    // commands to still exist.
    EffectsCommander m_node{nullptr, "EffectsCommander"};
};

} // namespace

TEST(EffectsCommanderRules, SlotOfCameraId)
{
    // Camera ids 0, 1 and 2 map to slots 1, 2 and 3. Id -1 and any id from 3 up map to slot 0.
    const int ids[] = {-1, 0, 1, 2, 3, 7};
    const int slotOf[] = {0, 1, 2, 3, 0, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(EffectsCommander::CameraId2EffectId(ids[i]), slotOf[i]) << "id " << ids[i];
}

TEST(EffectsCommanderRules, QueueLimitFromOutputSize)
{
    struct Case
    {
        int w, h, limit;
    } cases[] = {{1280, 720, 28}, {1920, 1080, 12}, {640, 360, 113}, {320, 180, 150},
                 {4096, 4096, 10}, {0, 0, 150},     {-640, 360, 150},  {65536, 65536, 10}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        EXPECT_EQ(EffectsCommander::QueueLimit(c.w, c.h), c.limit);
    }
}

namespace {

// A queue of n packets whose frame numbers are their positions and whose
// times are 10 * (position + 1).
void Fill(EffectsCommander::Queue &q, int n)
{
    // Packets are made with NewLiveMedia so that LivePackets() can count them, and the tests check
    // that freeing each one is accounted for.
    for (int i = 0; i < n; ++i) {
        Packet *p = NewLiveMedia(Packet::PAK_VIDEO, unsigned(i));
        p->SetCreationTime(10.0 * (i + 1));
        q.push_back({p, {}, 0.0f});
    }
}

std::vector<int> Numbers(EffectsCommander::Queue &q)
{
    std::vector<int> out;
    for (size_t i = 0; i < q.size(); ++i)
        out.push_back(int(q[i].packet->FrameNumber()));
    return out;
}

} // namespace

TEST(EffectsCommanderRules, TrimmingPositions)
{
    struct Case
    {
        int n, limit;
        std::vector<int> lost;
    } cases[] = {
        {16, 10, {3, 6, 9, 12, 15}},
        {106, 100, {18, 36, 54, 72, 90}},
        {15, 10, {}},
        {40, 10, {}}, // filled below: three quarters go
    };
    // 40 entries over a limit of 10: step 0.75, every second entry from 2 on
    // with the accumulator reset.
    {
        // Each entry adds step to an accumulator. An entry that finds the accumulator at 1 or more
        // is dropped and the accumulator is reset. Here step is 0.75, so entries 2, 4, 6 and so on
        // up to 38 go, which is 19 entries. The same walk with step 6/16 gives 3, 6, 9, 12 and 15
        // for the first case.
        double a = 0, step = 30.0 / 40.0;
        for (int i = 0; i < 40; ++i) {
            if (a >= 1.0) {
                cases[3].lost.push_back(i);
                a = 0;
            }
            a += step;
        }
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " over " << c.limit);
        const int live = LivePackets();
        EffectsCommander::Queue q;
        Fill(q, c.n);
        // CheckQueue returns how many entries it removed.
        EXPECT_EQ(EffectsCommander::CheckQueue(q, c.limit), int(c.lost.size()));
        std::vector<int> expected;
        for (int i = 0; i < c.n; ++i)
            if (std::find(c.lost.begin(), c.lost.end(), i) == c.lost.end())
                expected.push_back(i);
        EXPECT_EQ(Numbers(q), expected);
        // Only the entries that remain are still alive, which proves that the removed packets were
        // freed. Clearing the queue then frees the rest.
        EXPECT_EQ(LivePackets(), live + int(expected.size()));
        q.Clear();
        EXPECT_EQ(LivePackets(), live);
    }
}

TEST(EffectsCommanderRules, FrameChoiceForATick)
{
    // Queue times 10, 20, 30.
    struct Case
    {
        double tick;
        int chosen; // frame number, -1 none
        std::vector<int> left;
    } cases[] = {
        {10, -1, {0, 1, 2}}, // equal time is not earlier
        {5, -1, {0, 1, 2}},  {15, 0, {1, 2}}, {20, 0, {1, 2}}, {30, 1, {2}}, {31, 2, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "tick " << c.tick);
        const int live = LivePackets();
        EffectsCommander::Queue q;
        Fill(q, 3);
        // Returns the newest packet whose time is strictly earlier than the tick and removes it
        // along with any older ones. For tick 30 it returns frame 1, frees frame 0 and leaves
        // frame 2. The caller owns the returned packet.
        Packet *p = EffectsCommander::GetFrameForTime(q, c.tick);
        EXPECT_EQ(p ? int(p->FrameNumber()) : -1, c.chosen);
        delete p;
        EXPECT_EQ(Numbers(q), c.left);
        EXPECT_EQ(LivePackets(), live + int(c.left.size()));
        q.Clear();
    }
}

TEST(EffectsCommanderRules, QueueRingKeepsOrderAcrossGrowth)
{
    EffectsCommander::Queue q;
    std::vector<int> expect;
    unsigned next = 0;
    // Three pushes and one removal per round leave 100 entries after 50 rounds, so the ring grows
    // several times while its front keeps moving.
    for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < 3; ++i) {
            q.push_back({NewLiveMedia(Packet::PAK_VIDEO, next), {}, 0.0f});
            expect.push_back(int(next++));
        }
        q.DeleteFront(1);
        expect.erase(expect.begin());
    }
    EXPECT_EQ(Numbers(q), expect);
    q.Clear();
}

TEST_F(EffectsTest, FirstModeStartsSourcesAndSettles)
{
    struct Case
    {
        int mode;
        std::vector<std::string> started; // on the command's thread
        bool screen, camera, composingAtOnce;
        std::vector<std::string> finished; // at the first tick
        bool composingAfter;
    } cases[] = {
        {0, {"start 2"}, true, false, false, {"start 2", "stop 1"}, false},
        {1, {"start 1"}, false, true, false, {"stop 2", "start 1"}, false},
        {2, {"start 3"}, true, true, true, {"start 3"}, true},
        {4, {"start 3"}, true, true, true, {"start 3"}, true},
        {3, {"start 3"}, true, true, true, {"start 3"}, true}, // unknown mode
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        // Each mode gets a new node of its own, so every case meets a node that has never had a
        // mode.
        EffectsCommander node(nullptr, "EffectsCommander");
        node.ConnectTo(m_sink, 0, 0);
        node.ReceiveCommandPacketTarget(new CommandPacket(CMD_START), 1);
        // Throws away whatever the start sent, so only the commands sent by the mode command are
        // compared.
        m_root.Take();
        BroadcastingModeCmd cmd(c.mode);
        node.execCommand(&cmd);
        EXPECT_EQ(m_root.Take(), c.started);
        EXPECT_EQ(node.CurrentMode(), c.mode);
        EXPECT_EQ(node.PreviousMode(), c.mode);
        EXPECT_TRUE(node.Transition());
        EXPECT_EQ(node.Active(0), c.screen);
        EXPECT_EQ(node.Active(1), c.camera);
        EXPECT_FALSE(node.Active(2));
        EXPECT_EQ(node.Composing(), c.composingAtOnce);

        // The first tick ends the change: Transition() goes false and the commands left from the
        // change are sent on this tick.
        auto *tick = new Packet(0, 1, Packet::PAK_SYNC_SOURCE, false);
        tick->SetCreationTime(T(1));
        node.ReceivePacket(tick, 1);
        EXPECT_EQ(m_root.Take(), c.finished);
        EXPECT_FALSE(node.Transition());
        EXPECT_EQ(node.Composing(), c.composingAfter);
        node.ReceiveCommandPacketTarget(new CommandPacket(CMD_STOP), 1);
        m_sink.packets.clear();
    }
}

TEST_F(EffectsTest, SingleSourceModesPassThroughOnceSettled)
{
    struct Case
    {
        int mode, cameras;
        bool screenPasses, cameraPasses;
    } cases[] = {
        {0, 1, true, false},
        {1, 1, false, true},
        {1, 2, false, false}, // more cameras: composed
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " cameras " << c.cameras);
        // Earlier cases left their frames in the sink. They are freed here so pointer checks below
        // cannot match old frames.
        for (auto &p : m_sink.packets)
            delete p.second;
        m_sink.packets.clear();
        StartNode();
        // The camera count is set before the mode is chosen, because with more than one camera
        // mode 1 composes instead of passing the picture through.
        m_node.SetCameraCount(c.cameras);
        Mode(c.mode);
        Tick(0); // builds the layout and finishes the change
        VideoFrame *screen = Frame(1, 0, T(1) - 5, kScreen);
        VideoFrame *camera = Frame(2, 0, T(1) - 5, kCamera);
        m_node.ReceivePacket(screen, 1);
        m_node.ReceivePacket(camera, 1);
        if (c.cameras > 1)
            Camera(T(1) - 5, 1);
        bool screenSeen = false, cameraSeen = false;
        for (auto &p : m_sink.packets) {
            // Checks pointer identity, so it only matches when the very frame that was sent comes
            // out unchanged.
            screenSeen |= p.second == screen;
            cameraSeen |= p.second == camera;
        }
        EXPECT_EQ(screenSeen, c.screenPasses);
        EXPECT_EQ(cameraSeen, c.cameraPasses);
        Tick(1);
        EXPECT_EQ(Composed().size(), c.cameras > 1 ? 1u : 0u);
        StopNode();
    }
}

TEST_F(EffectsTest, ChangeFromInsetToScreenOnly)
{
    StartNode();
    Mode(2);
    unsigned n = 0;
    Step(n++);
    // Clears the commands sent when the first mode was set up, so the list below holds only those
    // of the change to mode 0.
    m_root.Take();
    for (; n < 5; ++n)
        Step(n);
    const size_t composedBefore = Composed().size();
    EXPECT_EQ(composedBefore, 5u);
    Mode(0);
    std::vector<std::string> all;
    int passedAt = -1;
    // Steps until the first picture passes through, and stops trying after tick 59.
    for (; n < 60 && passedAt < 0; ++n) {
        Step(n);
        for (auto &s : m_root.Take())
            all.push_back(s);
        if (PassedThrough() > 0)
            passedAt = int(n);
    }
    // Both sources run through the slide; the camera stops only after the
    // final layout was drawn once.
    ASSERT_GE(passedAt, 0);
    EXPECT_EQ(all, (std::vector<std::string>{"start 3", "start 2", "stop 1"}));
    // The move takes one second of tick time.
    EXPECT_GE(passedAt, 5 + int(1000 / kPeriod));
    EXPECT_EQ(m_node.CurrentMode(), 0);
    EXPECT_EQ(m_node.PreviousMode(), 0);
    EXPECT_FALSE(m_node.Composing());
    EXPECT_FALSE(m_node.Active(1));
    // Once the node has settled into pass-through, no slot keeps queued pictures and no ticks are
    // waiting.
    for (int s = 0; s < EffectsCommander::SLOT_COUNT; ++s)
        EXPECT_EQ(m_node.QueuedFrames(s), 0u) << "slot " << s;
    EXPECT_EQ(m_node.QueuedTicks(), 0u);
    StopNode();
}

TEST_F(EffectsTest, ModeBetweenBroadcasts)
{
    // Before the first broadcast the mode's sources are started at once.
    Mode(1);
    EXPECT_EQ(m_root.Take(), std::vector<std::string>{"start 1"});
    StartNode();
    Mode(2);
    EXPECT_EQ(m_root.Take(), std::vector<std::string>{"start 3"});
    StopNode();
    // After a broadcast it only waits for the next start, which forgets it.
    Mode(0);
    EXPECT_TRUE(m_root.Take().empty());
    StartNode();
    Step(0);
    EXPECT_EQ(m_node.CurrentMode(), -1);
    EXPECT_TRUE(m_sink.packets.empty());
    EXPECT_EQ(m_node.QueuedFrames(0), 0u);
    StopNode();
}

TEST_F(EffectsTest, StartAndStopTextsAndLines)
{
    TestLogCapture log;
    StartNode();
    Screen(T(0));
    StopNode();
    // Sent after the stop, this picture makes the node log the invalid-call line checked below.
    Screen(T(1)); // not started
    for (const char *line : {"EffectsCommander::OnStartCommandPacket", "EffectsCommander:: queue size limit 150 frames",
                             "EffectsCommander::OnStopCommandPacket() enter", "EffectsCommander::StopBroadcast",
                             "EffectsCommander::OnStopCommandPacket() leave"})
        EXPECT_TRUE(log.contains(QString::fromLatin1(line))) << line;
    EXPECT_TRUE(log.contains(QStringLiteral("::ReceivePacket: INVALID call (Start - Stop - Processing ERROR)")));
    ASSERT_EQ(PostedOf(cmd_id::ShowStartingProgressCmd).size(), 1u);
    EXPECT_EQ(PostedOf(cmd_id::ShowStartingProgressCmd)[0].text, QStringLiteral("Starting 3D Effect"));
    ASSERT_EQ(PostedOf(cmd_id::ShowStoppingProgressCmd).size(), 1u);
    EXPECT_EQ(PostedOf(cmd_id::ShowStoppingProgressCmd)[0].text, QStringLiteral("Stopping 3D Effect"));
    EXPECT_TRUE(m_sink.packets.empty());
}

TEST_F(EffectsTest, ComposedPicturesCarryTheTick)
{
    StartNode();
    Mode(2);
    for (unsigned n = 0; n < 4; ++n)
        Step(n);
    const auto out = Composed();
    ASSERT_EQ(out.size(), 4u);
    for (unsigned n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(out[n]->FrameNumber(), n);
        // Each composed picture takes the frame number and time of its tick, not those of the
        // source pictures.
        EXPECT_EQ(out[n]->GetCreationTime(), T(int(n)));
        EXPECT_EQ(out[n]->m_width, 64);
        EXPECT_EQ(out[n]->m_height, 36);
        // 64 pixels of 4 bytes each gives 256 bytes per line.
        EXPECT_EQ(out[n]->m_bytes_per_line, 256);
        EXPECT_EQ(out[n]->m_format, VideoFrame::RGB32);
        EXPECT_EQ(out[n]->m_aspect, 2);
    }
    // The screen fills the picture; its middle shows the screen's colour
    // or the camera inset's, nothing else.
    const uint8_t *corner = Pixel(out[3], 2, out[3]->m_bottom_up ? 33 : 2);
    EXPECT_NEAR(corner[0], 0xc0, 8);
    EXPECT_NEAR(corner[1], 0x40, 8);
    EXPECT_NEAR(corner[2], 0x20, 8);
    StopNode();
}

// The textures draw from the newest picture of each source instead of a
// copy of it: that picture is kept until the next one replaces it, the
// composed picture shows it, and none outlives the stop.
TEST_F(EffectsTest, ShownPicturesAreKeptUntilReplacedAndFreedAtStop)
{
    for (int method : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "renderer " << method);
        m_settings->GetGlobal()->Set(gkey::effect_render_mothod, method);
        const int live = LivePackets();
        const size_t before = Composed().size();
        StartNode();
        Mode(2);
        const auto send = [&](int kind, double time, uint32_t colour) {
            VideoFrame *f = Frame(kind, 0, time, colour);
            // Sends a live copy so that LivePackets() counts it, and frees the original at once.
            m_node.ReceivePacket(new Live<VideoFrame>(*f), 1);
            delete f;
        };
        const uint32_t screens[3] = {0xff102030u, 0xff405060u, 0xff708090u};
        for (unsigned n = 0; n < 3; ++n) {
            send(1, T(int(n)) - 5, screens[n]);
            send(2, T(int(n)) - 5, kCamera);
            Tick(n);
            // Only two pictures are alive after each tick: the newest screen picture and the
            // newest camera picture, which the node holds.
            EXPECT_EQ(LivePackets(), live + 2) << "tick " << n;
            const auto out = Composed();
            ASSERT_EQ(out.size(), before + n + 1);
            const uint8_t *corner = Pixel(out.back(), 2, out.back()->m_bottom_up ? 33 : 2);
            // The corner follows the newest screen colour on each tick, which shows the held
            // picture is the one drawn.
            EXPECT_NEAR(corner[0], screens[n] & 0xff, 8);
            EXPECT_NEAR(corner[1], (screens[n] >> 8) & 0xff, 8);
            EXPECT_NEAR(corner[2], (screens[n] >> 16) & 0xff, 8);
        }
        StopNode();
        // Stopping frees the pictures that were held.
        EXPECT_EQ(LivePackets(), live);
    }
}

TEST_F(EffectsTest, FirstFrameRuleAndEqualTimes)
{
    StartNode();
    Mode(2);
    // Only pictures newer than the first tick: the first composed tick still
    // takes the oldest; later ticks do not.
    Screen(T(0) + 10);
    Camera(T(0) + 10);
    Tick(0);
    EXPECT_EQ(Composed().size(), 1u);
    EXPECT_EQ(m_node.QueuedFrames(0), 0u);
    // A picture at exactly the tick's time waits for the next tick.
    Screen(T(1));
    Camera(T(1));
    Tick(1);
    EXPECT_EQ(Composed().size(), 2u); // drawn with the pictures already held
    EXPECT_EQ(m_node.QueuedFrames(0), 1u);
    Tick(2);
    EXPECT_EQ(m_node.QueuedFrames(0), 0u);
    StopNode();
}

TEST_F(EffectsTest, ActiveSlotWithoutFramesHoldsTicks)
{
    StartNode();
    Mode(2);
    // The camera slot is active but gets no pictures, so every tick waits in the queue.
    for (unsigned n = 0; n < 25; ++n)
        Step(n, true, false); // no camera pictures
    EXPECT_TRUE(Composed().empty());
    EXPECT_EQ(m_node.QueuedTicks(), 25u);
    // One camera picture for each of ticks 0 to 25, each one earlier than its tick.
    for (int n = 0; n < 26; ++n)
        Camera(T(n) - 5);
    Tick(25);
    // 26 ticks are waiting, but only ten are composed on this tick and ten on the next.
    EXPECT_EQ(Composed().size(), 10u); // a backlog goes at most ten a tick
    Tick(26);
    EXPECT_EQ(Composed().size(), 20u);
    StopNode();
}

TEST_F(EffectsTest, FirstReadBackFails)
{
    // Only kind 1 gets a renderer here, and its first read-back fails.
    m_node.Renderers().SetFactory([](int kind) -> RenderBase * { return kind == 1 ? new LateReadRenderer : nullptr; });
    StartNode();
    Mode(2);
    for (unsigned n = 0; n < 4; ++n)
        Step(n);
    const auto out = Composed();
    // Four ticks give three pictures. The failed first read loses its picture, and the others are
    // numbered 1 to 3 with the times of ticks 1 to 3.
    ASSERT_EQ(out.size(), 3u);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i]->FrameNumber(), i + 1);
        EXPECT_EQ(out[i]->GetCreationTime(), T(int(i) + 1));
    }
    StopNode();
}

TEST_F(EffectsTest, NoRendererOrNoMemory)
{
    struct Case
    {
        const char *name;
        int w, h;
        uint64_t budget;
        const char *line;
        bool settles; // a refused buffer loses its tick before it counts
    } cases[] = {
        {"no output size", 0, 36, PacketData::kDefaultLimit, "EffectsCommander:: output size 0x36: no renderer", true},
        {"buffer refused", 64, 36, 16, "EffectsCommander:: *** NO Memory!!", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        SetProgrammeSize(c.w, c.h);
        StartNode();
        Mode(2);
        PacketData::SetBufferSizeLimit(c.budget);
        PacketData held(1024, true); // the budget is spent elsewhere
        for (unsigned n = 0; n < 40; ++n)
            Step(n);
        EXPECT_TRUE(Composed().empty());
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.line)));
        // Without a renderer ticks are still consumed and a single-source
        // mode still settles into pass-through; a refused buffer loses its
        // tick.
        EXPECT_EQ(m_node.QueuedTicks(), 0u);
        Mode(0);
        for (unsigned n = 40; n < 80; ++n)
            Step(n);
        // The default budget is restored before any assertion can end the case, so later cases and
        // tests can get buffers again.
        PacketData::SetBufferSizeLimit(PacketData::kDefaultLimit);
        EXPECT_EQ(PassedThrough() > 0, c.settles);
        StopNode();
        for (auto &p : m_sink.packets)
            delete p.second;
        m_sink.packets.clear();
    }
}

TEST_F(EffectsTest, StatisticsAndDropLine)
{
    TestLogCapture log;
    QElapsedTimer sinceStart;
    sinceStart.start();
    StartNode();
    Mode(2);
    Step(0);
    // A camera that floods: 200 pictures before each tick.
    for (unsigned n = 1; n <= 14; ++n) {
        for (int i = 0; i < 200; ++i)
            Camera(T(int(n)) - 5 + 0.01 * i);
        Step(n, true, false);
    }
    const auto drops = PostedOf(cmd_id::NotifyEffectFrameDropCmd);
    ASSERT_FALSE(drops.empty());
    // The latest drop notice carries the running total, and each notice's total is larger than the
    // one before it.
    EXPECT_EQ(drops.back().a, m_node.TotalDrops());
    EXPECT_EQ(drops.back().b, 0);
    for (size_t i = 1; i < drops.size(); ++i)
        EXPECT_GT(drops[i].a, drops[i - 1].a);
    const auto sizes = PostedOf(cmd_id::NotifyEffectQueueSizeCmd);
    ASSERT_EQ(sizes.size(), 3u); // ticks 0, 7 and 14
    EXPECT_EQ(sizes[0].b, 0);
    EXPECT_GT(sizes[1].a, 150);
    // The drop line waits a second after start, then its interval grows
    // by two seconds a line. (A machine that took longer than that second
    // for the flood, as under the thread sanitizer, has logged once by now:
    // the rounds below then add nothing, and the end is the same.)
    if (sinceStart.elapsed() < 1000) {
        EXPECT_EQ(log.count(QStringLiteral("EffectsCommander:: Drop ")), 0);
        EXPECT_EQ(m_node.DropLogInterval(), 1000.0);
    }
    for (int round = 0; round < 2; ++round) {
        // Waits past the due time so that the next flooded ticks can write a drop line.
        QThread::msleep(1100);
        for (unsigned n = 15u + unsigned(round) * 2u; n < 17u + unsigned(round) * 2u; ++n) {
            for (int i = 0; i < 200; ++i)
                Camera(T(int(n)) - 5 + 0.01 * i);
            Step(n, true, false);
        }
    }
    // One line is written, and after it the interval grows from 1000 to 3000.
    EXPECT_EQ(log.count(QStringLiteral("EffectsCommander:: Drop ")), 1); // 1.1 s is under the 3 s now due
    EXPECT_EQ(m_node.DropLogInterval(), 3000.0);
    StopNode();
}

TEST_F(EffectsTest, TickQueueIsBounded)
{
    TestLogCapture log;
    StartNode();
    Mode(2);
    // No camera pictures arrive, so all 400 ticks queue up and the oldest ticks are pushed out
    // past the limit.
    for (unsigned n = 0; n < 400; ++n)
        Step(n, true, false);
    EXPECT_EQ(m_node.QueuedTicks(), size_t(m_node.QueueLimit()));
    EXPECT_TRUE(log.contains(QStringLiteral("EffectsCommander:: Tick queue full")));
    // The oldest went: the first composed picture is of a recent tick.
    Camera(T(0));
    Tick(400);
    ASSERT_FALSE(Composed().empty());
    // At 64x36 the limit is 150. Tick 400 pushes out tick 250, which leaves ticks 251 to 400, so
    // the first picture composed is tick 251.
    EXPECT_EQ(Composed()[0]->FrameNumber(), 400u - unsigned(m_node.QueueLimit()) + 1);
    StopNode();
}

TEST_F(EffectsTest, SizeChangeWhileComposing)
{
    StartNode();
    Mode(2);
    unsigned n = 0;
    for (; n < 3; ++n)
        Step(n);
    // Going by the assertions below, the first argument is the height (72) and the second the
    // width (128).
    ApplyVideoSettingsCmd apply(72, 128, 30.0, false, 1000, 0, 60, false, false, false);
    // The thread is joined before tick 3, so the new size applies from frame 3 on.
    std::thread other([&] { m_node.execCommand(&apply); });
    other.join();
    for (; n < 6; ++n)
        Step(n);
    const auto out = Composed();
    ASSERT_EQ(out.size(), 6u);
    for (const VideoFrame *f : out) {
        SCOPED_TRACE(f->FrameNumber());
        const bool after = f->FrameNumber() >= 3;
        EXPECT_EQ(f->m_width, after ? 128 : 64);
        EXPECT_EQ(f->m_height, after ? 72 : 36);
        // For example 128 * 72 * 4 = 36864 bytes, which shows the buffer was made at the new size.
        EXPECT_EQ(f->GetSize(), unsigned(f->m_width * f->m_height * 4));
    }
    StopNode();
}

// Sizes keep changing on the settings' thread while the processing thread
// composes: every picture is whole at one of the sizes, read back into a
// buffer of its own size (the sanitizer builds run this one too).
TEST_F(EffectsTest, SizeChangesRacingTheTicks)
{
    StartNode();
    Mode(2);
    std::atomic<bool> stop{false};
    std::atomic<int> changes{0};
    std::thread settings([&] {
        // A seeded coin, not alternation: the two threads can fall into
        // step, and every tick would then meet the same size.
        std::mt19937 coin(7);
        while (!stop.load()) {
            const bool big = coin() % 2 == 0;
            ApplyVideoSettingsCmd apply(big ? 72 : 36, big ? 128 : 64, 30.0, false, 1000, 0, 60, false, false, false);
            m_node.execCommand(&apply);
            ++changes;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    unsigned n = 0;
    // Runs at least 60 ticks and keeps going until at least 20 size changes have been made.
    while (n < 60 || changes.load() < 20)
        Step(n++);
    stop = true;
    settings.join();
    const auto out = Composed();
    ASSERT_GE(out.size(), 50u);
    int sizes[2] = {};
    for (const VideoFrame *f : out) {
        SCOPED_TRACE(f->FrameNumber());
        const bool big = f->m_width == 128;
        EXPECT_TRUE(big || f->m_width == 64);
        EXPECT_EQ(f->m_height, big ? 72 : 36);
        EXPECT_EQ(f->m_bytes_per_line, f->m_width * 4);
        EXPECT_EQ(f->GetSize(), unsigned(f->m_width * f->m_height * 4));
        ++sizes[big];
    }
    EXPECT_GT(sizes[0], 0);
    EXPECT_GT(sizes[1], 0);
    StopNode();
}

TEST_F(EffectsTest, ModeFromAnotherThreadWhileTicking)
{
    StartNode();
    std::atomic<bool> done{false};
    std::thread main([&] {
        BroadcastingModeCmd first(2);
        m_node.execCommand(&first);
        for (int i = 0; i < 20; ++i) {
            // Even i gives mode 2 and odd i gives mode 0, so the first repeat sends the same mode
            // as the first command.
            BroadcastingModeCmd again(i % 2 ? 0 : 2);
            m_node.execCommand(&again);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        done = true;
    });
    unsigned n = 0;
    while (!done || n < 10)
        Step(n++);
    main.join();
    // The first mode came over whole: its start command went first.
    const auto cmds = m_root.Take();
    ASSERT_FALSE(cmds.empty());
    // The first recorded command belongs to the first mode, so none of the later modes got ahead
    // of it.
    EXPECT_EQ(cmds[0], "start 3");
    StopNode();
}

TEST_F(EffectsTest, ModeStripForAPerson)
{
    m_settings->GetGlobal()->Set(gkey::effect_render_mothod, 2);
    SetProgrammeSize(160, 90);
    StartNode();
    Mode(2);
    std::vector<::Picture> strip;
    auto keep = [&] {
        const auto out = Composed();
        if (out.empty())
            return;
        const VideoFrame *f = out.back();
        ::Picture p(f->m_width, f->m_height);
        for (int y = 0; y < f->m_height; ++y)
            std::memcpy(&p.px[size_t(y) * p.w], f->GetData() + size_t(f->m_bottom_up ? f->m_height - 1 - y : y) * f->m_bytes_per_line,
                        size_t(p.w) * 4);
        strip.push_back(p);
    };
    unsigned n = 0;
    auto run = [&](int ticks) {
        for (int i = 0; i < ticks; ++i, ++n) {
            m_node.ReceivePacket(Frame(1, 0, T(int(n)) - 5, kScreen), 1);
            // The camera picture is 160x90 while the screen picture is 64x36.
            VideoFrame *c = Rgb32(160, 90, kCamera);
            c->m_source_type = 2;
            c->SetCreationTime(T(int(n)) - 5);
            m_node.ReceivePacket(c, 1);
            Tick(n);
            // One picture is kept every eight ticks, which gives 10 pictures over the 80 ticks.
            if (i % 8 == 0)
                keep();
        }
    };
    // Frame() is 64x36: the screen texture is scaled up, as a rescaler
    // mismatch would show.
    run(16);
    Mode(4);
    run(40);
    Mode(1);
    run(24);
    ASSERT_GE(strip.size(), 6u);
    EXPECT_FALSE(WriteStrip(QStringLiteral("effects-node-modes.png"), strip).isEmpty());
    StopNode();
}

TEST_F(EffectsTest, EachRendererComposesTheInset)
{
    struct Case
    {
        int kind, type;
    } cases[] = {{1, RenderBase::TYPE_SIMPLE}, {2, RenderBase::TYPE_SOFTWARE}, {3, RenderBase::TYPE_GL_PLATFORM}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind);
        for (auto &p : m_sink.packets)
            delete p.second;
        m_sink.packets.clear();
        m_settings->GetGlobal()->Set(gkey::effect_render_mothod, c.kind);
        StartNode();
        RenderBase *renderer = m_node.Renderers().Renderer();
        ASSERT_NE(renderer, nullptr);
        // When the platform GL renderer cannot be built, another kind is given instead, and the
        // case is skipped.
        if (c.kind == 3 && renderer->Type() != c.type) {
            StopNode();
            SKIP_WITHOUT_GL();
        }
        EXPECT_EQ(renderer->Type(), c.type);
        Mode(2);
        for (unsigned n = 0; n < 6; ++n)
            Step(n);
        const auto out = Composed();
        // GL reads back through pack buffers one picture late.
        ASSERT_GE(out.size(), 5u);
        const VideoFrame *last = out.back();
        EXPECT_EQ(last->FrameNumber(), 5u);
        const uint8_t *corner = Pixel(last, 2, last->m_bottom_up ? 33 : 2);
        EXPECT_NEAR(corner[0], 0xc0, 8);
        EXPECT_NEAR(corner[1], 0x40, 8);
        EXPECT_NEAR(corner[2], 0x20, 8);
        // Somewhere the camera inset shows.
        bool inset = false;
        // Looks for any pixel within 8 of the camera colour, read lowest byte first.
        for (int y = 0; y < 36 && !inset; ++y)
            for (int x = 0; x < 64 && !inset; ++x) {
                const uint8_t *p = Pixel(last, x, y);
                inset = std::abs(p[0] - 0x20) <= 8 && std::abs(p[1] - 0x40) <= 8 && std::abs(p[2] - 0xc0) <= 8;
            }
        EXPECT_TRUE(inset);
        StopNode();
    }
}
