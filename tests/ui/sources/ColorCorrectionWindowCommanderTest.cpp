// The colour correction controller under a registered root that also holds
// the real colour correction node: what initialisation, broadcast starts and
// stops, the show command and the window's reports write to the settings
// and send, read as the node's effect on real pictures (BGRA and BGR), and
// once through the processing root's whole video road.

#include "ui/sources/ColorCorrectionWindowCommander.h"

#include "ColorCorrectionTestSupport.h"
#include "Commanders/PictureNodeSupport.h"
#include "Commanders/video/ColorCorrectionCommander.h"
#include "Commanders/video/ProcessorCommander.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/VideoCommands.h"
#include "Control/commands/WindowCommands.h"
#include "settings/GlobalSettings.h"
#include "settings/LevelSettings.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"
#include "support/PrivateSettings.h"
#include "support/WindowTestSupport.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/MessageWindow.h"
#include "toolkit/SkinShape.h"
#include "toolkit/Slider.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Xlib within: it comes last.
#include "support/XcbChild.h"

namespace {

const double kPi = 3.14159265358979323846;

struct Sent
{
    double luma, chroma, angle;
    int standard;
};

const Sent kNeutral{1.0, 1.0, 0.0, 0};

// Records every ColorCorrectionSettingsCmd that travels the tree.
class SettingsCatcher : public CommandTarget
{
public:
    SettingsCatcher() : CommandTarget(nullptr, "SettingsCatcher", false) {}
    void execCommand(Command *cmd) override
    {
        if (cmd->type() != cmd_id::ColorCorrectionSettingsCmd)
            return;
        const auto *c = static_cast<const ColorCorrectionSettingsCmd *>(cmd);
        sent.push_back({c->m_lumaGain, c->m_chromaGain, c->m_hueAngle, c->m_lumaStandard});
    }
    std::vector<Sent> sent;
};

// The controller's place in the tree; the controller under test is put in
// and replaced between cases, as nodes cannot be taken out of the tree.
class ControllerSlot : public CommandTarget
{
public:
    ControllerSlot() : CommandTarget(nullptr, "ControllerSlot", false) {}
    void execCommand(Command *cmd) override
    {
        if (controller)
            controller->execCommand(cmd);
    }
    std::shared_ptr<ColorCorrectionWindowCommander> controller;
};

// A pixel (B, G, R) after the correction, by the colour-difference model:
// Y = 0.299 R + 0.587 G + 0.114 B, (B - Y, R - Y) turned by the angle and
// scaled by the chroma gain, Y scaled by the luma gain.
std::vector<int> Corrected(const std::vector<int> &bgr, const Sent &s)
{
    const double b = bgr[0], g = bgr[1], r = bgr[2];
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    const double u = b - y, v = r - y;
    const double y2 = s.luma * y;
    const double u2 = s.chroma * (u * std::cos(s.angle) - v * std::sin(s.angle));
    const double v2 = s.chroma * (u * std::sin(s.angle) + v * std::cos(s.angle));
    const double b2 = y2 + u2, r2 = y2 + v2;
    const double g2 = (y2 - 0.114 * b2 - 0.299 * r2) / 0.587;
    auto clamp = [](double x) { return int(std::lround(std::clamp(x, 0.0, 255.0))); };
    return {clamp(b2), clamp(g2), clamp(r2)};
}

class ColorCorrectionControllerTest : public WindowFixture
{
protected:
    ColorCorrectionControllerTest() : WindowFixture("sources") {}

    void SetUp() override
    {
        RootFixture::SetUp(); // not the offscreen check: the X11 test runs this too
        if (HasFatalFailure())
            return;
        UseSettings({});
        node = std::make_shared<ColorCorrectionCommander>(nullptr, "ColorCorrectionCommander");
        node->ConnectTo(sink, 0, 0);
        PictureNodeTest::Start(*node);
        catcher = std::make_shared<SettingsCatcher>();
        slot = std::make_shared<ControllerSlot>();
        root->addCommandTarget(node);
        root->addCommandTarget(catcher);
        root->addCommandTarget(slot);
    }

    void TearDown() override
    {
        slot->controller.reset();
        WindowFixture::TearDown();
    }

    // Private settings with the keys left out; the values then stored as
    // the texts given.
    void UseSettings(const std::vector<std::string> &missing,
                     const std::vector<std::pair<const char *, const char *>> &stored = {})
    {
        m_private.reset();
        m_private.emplace();
        if (!missing.empty())
            m_private->RemoveGlobalKeys(missing);
        for (const auto &[key, text] : stored)
            store()->SetItemContent(key, text);
    }
    settings::SettingsHandler<settings::GlobalSettings> store() { return m_private->store().GetGlobal(); }
    std::optional<std::string> Stored(const char *key)
    {
        std::string text;
        if (!store()->GetItemContent(text, key))
            return std::nullopt;
        return text;
    }

    // A new controller in the tree, initialised as the root does it.
    ColorCorrectionWindowCommander &Make()
    {
        slot->controller.reset();
        slot->controller = std::make_shared<ColorCorrectionWindowCommander>(root, "ColorCorrectionWindowCommander");
        slot->controller->initialize();
        return *slot->controller;
    }

    // One picture of the colour through the node, in the format; the first
    // pixel back as (B, G, R).
    std::vector<int> Through(const std::vector<int> &bgr, int format)
    {
        const uint32_t bgra = 0xff000000u | uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | uint32_t(bgr[0]);
        VideoFrame *f = format == VideoFrame::RGB32
                            ? PictureNodeTest::Rgb32(16, 2, bgra)
                            : PictureNodeTest::Picture(VideoFrame::RGB24, 16, 2, 48, 96,
                                                       [&bgr](unsigned i) { return uint8_t(bgr[i % 3]); });
        node->ReceivePacket(f, 0);
        const uint8_t *p = PictureNodeTest::Pixel(sink.frame(sink.packets.size() - 1), 3, 1);
        return {p[0], p[1], p[2]};
    }

    // The node's effect on a grey and on a reddish colour matches the
    // values, in both formats; neutral values leave them bit-exact.
    void ExpectPicturesShow(const Sent &s)
    {
        const bool neutral = s.luma == 1.0 && s.chroma == 1.0 && s.angle == 0.0;
        for (int format : {int(VideoFrame::RGB32), int(VideoFrame::RGB24)}) {
            for (const std::vector<int> &bgr : {std::vector<int>{128, 128, 128}, std::vector<int>{128, 128, 160}}) {
                SCOPED_TRACE(testing::Message() << VideoFrame::FormatName(format) << " " << bgr[2] << "," << bgr[1]
                                                << "," << bgr[0]);
                const std::vector<int> got = Through(bgr, format);
                const std::vector<int> want = neutral ? bgr : Corrected(bgr, s);
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(want[i], got[i], neutral ? 0 : 2) << "component " << i;
            }
        }
    }

    static void ExpectSent(const Sent &want, const Sent &got)
    {
        EXPECT_DOUBLE_EQ(want.luma, got.luma);
        EXPECT_DOUBLE_EQ(want.chroma, got.chroma);
        EXPECT_NEAR(want.angle, got.angle, 1e-15);
        EXPECT_EQ(want.standard, got.standard);
    }

    // Live as the root goes live: the start request, then the posted
    // StartBroadcastFinishedCmd.
    void GoLive()
    {
        Exec(StartBroadcastRequestCmd());
        root->execCommandInQtThread(new StartBroadcastFinishedCmd);
        PostedCommandRunner::Drain();
        ASSERT_EQ(BS_LIVE, root->broadcast().state());
    }
    void Stop()
    {
        Exec(StopBroadcastRequestCmd());
        Exec(StopBroadcastFinishedCmd());
        ASSERT_EQ(BS_IDLE, root->broadcast().state());
    }

    std::optional<PrivateSettings> m_private;
    KeepingSink sink;
    std::shared_ptr<ColorCorrectionCommander> node;
    std::shared_ptr<SettingsCatcher> catcher;
    std::shared_ptr<ControllerSlot> slot;
};

const char *const kAllKeys[] = {"color_correction_enabled", "color_general_factor", "color_luma_factor",
                                "color_chroma_factor", "color_chroma_angle_shift", "show_color_correction_window"};

} // namespace

// Initialisation: the keys it writes (absent ones with their defaults,
// present ones left as they are, even unreadable) and the one command the
// node receives, read as pixels.
TEST_F(ColorCorrectionControllerTest, InitializeReadsTheKeysAndSendsOnce)
{
    using Keys = std::vector<std::pair<const char *, const char *>>;
    const Keys on = {{"color_correction_enabled", "true"}, {"show_color_correction_window", "true"}};
    const auto with = [&on](Keys more) {
        more.insert(more.begin(), on.begin(), on.end());
        return more;
    };
    struct Case
    {
        const char *name;
        std::vector<std::string> missing;
        Keys stored;
        std::map<std::string, std::optional<std::string>> after; // nullopt: still absent
        Sent sent;
        const char *logged;
    };
    const Case cases[] = {
        {"empty settings: every default written, neutral sent",
         {kAllKeys[0], kAllKeys[1], kAllKeys[2], kAllKeys[3], kAllKeys[4], kAllKeys[5]},
         {},
         {{"color_correction_enabled", "false"},
          {"color_general_factor", "1"},
          {"color_luma_factor", "1"},
          {"color_chroma_factor", "1"},
          {"color_chroma_angle_shift", "0"},
          {"show_color_correction_window", std::nullopt}},
         kNeutral,
         nullptr},
        {"enabled and shown: the products are sent",
         {},
         with({{"color_general_factor", "1.5"},
               {"color_luma_factor", "0.8"},
               {"color_chroma_factor", "1.2"},
               {"color_chroma_angle_shift", "0.1"}}),
         {{"color_general_factor", "1.5"}, {"color_luma_factor", "0.8"}},
         {1.5 * 0.8, 1.5 * 1.2, 0.1, 0},
         nullptr},
        {"chroma level 0 greys the picture", {}, with({{"color_chroma_factor", "0"}}), {}, {1.0, 0.0, 0.0, 0}, nullptr},
        {"a hue turn moves the colour", {}, with({{"color_chroma_angle_shift", "0.5"}}), {}, {1.0, 1.0, 0.5, 0},
         nullptr},
        {"luma level scales the greys", {}, with({{"color_luma_factor", "0.5"}}), {}, {0.5, 1.0, 0.0, 0}, nullptr},
        {"enabled but not shown: neutral",
         {},
         {{"color_correction_enabled", "true"}, {"show_color_correction_window", "false"}, {"color_chroma_factor", "0"}},
         {},
         kNeutral,
         nullptr},
        {"enabled, the show key absent: written false, neutral",
         {"show_color_correction_window"},
         {{"color_correction_enabled", "true"}, {"color_chroma_factor", "0"}},
         {{"show_color_correction_window", "false"}},
         kNeutral,
         nullptr},
        {"disabled but shown: neutral",
         {},
         {{"color_correction_enabled", "false"}, {"show_color_correction_window", "true"}, {"color_chroma_factor", "0"}},
         {},
         kNeutral,
         nullptr},
        {"an unreadable luma level reads as 0 and stays",
         {},
         with({{"color_luma_factor", "abc"}}),
         {{"color_luma_factor", "abc"}},
         {0.0, 1.0, 0.0, 0},
         nullptr},
        {"a huge video level is used as it is", {}, with({{"color_general_factor", "1e30"}}),
         {{"color_general_factor", "1e30"}}, {1e30, 1e30, 0.0, 0}, nullptr},
        // Past the range of a double the store reads infinity: the default
        // is used instead, and the text is left for the user to see.
        {"a video level past the range of a double",
         {},
         with({{"color_general_factor", "1e400"}, {"color_chroma_factor", "0.5"}}),
         {{"color_general_factor", "1e400"}},
         {1.0, 0.5, 0.0, 0},
         "\"color_general_factor\" is out of range, using 1"},
        {"a shift past the range of a double, negative",
         {},
         with({{"color_chroma_angle_shift", "-1e400"}, {"color_chroma_factor", "0"}}),
         {{"color_chroma_angle_shift", "-1e400"}},
         {1.0, 0.0, 0.0, 0},
         "\"color_chroma_angle_shift\" is out of range, using 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UseSettings(c.missing, c.stored);
        catcher->sent.clear();
        TestLogCapture log;
        ColorCorrectionWindowCommander &controller = Make();
        ASSERT_EQ(1u, catcher->sent.size());
        ExpectSent(c.sent, catcher->sent[0]);
        for (const auto &[key, text] : c.after)
            EXPECT_EQ(text, Stored(key.c_str())) << key;
        EXPECT_EQ(c.logged ? 1 : 0, log.count(QStringLiteral("out of range")));
        if (c.logged) {
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged)));
        }
        EXPECT_EQ(nullptr, controller.m_window) << "no window before it is shown";
        ExpectPicturesShow(catcher->sent[0]);
    }

    // Read back from disk: the defaults written are what a save keeps.
    UseSettings({kAllKeys[1], kAllKeys[4]});
    Make();
    ASSERT_TRUE(store()->Save());
    const QByteArray saved = m_private->savedGlobal();
    EXPECT_TRUE(saved.contains("<color_general_factor>1</color_general_factor>")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("<color_chroma_angle_shift>0</color_chroma_angle_shift>"));
}

// A broadcast start: with the show preference and the broadcast live, the
// values (neutral when disabled) and the window; otherwise neutral values
// and no window. A stop hides the window.
TEST_F(ColorCorrectionControllerTest, BroadcastStartSendsAndOpens)
{
    struct Case
    {
        const char *name;
        bool show, live, enabled;
        Sent sent;
        bool opens;
    };
    const Sent current{1.0, 0.0, 0.0, 0}; // chroma level at the bottom
    const Case cases[] = {
        {"shown, live, enabled", true, true, true, current, true},
        {"shown, live, disabled", true, true, false, kNeutral, true},
        {"not shown, live, enabled", false, true, true, kNeutral, false},
        {"shown, not live, enabled", true, false, true, kNeutral, false},
        {"nothing", false, false, false, kNeutral, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UseSettings({}, {{"color_correction_enabled", c.enabled ? "true" : "false"},
                         {"show_color_correction_window", c.show ? "true" : "false"},
                         {"color_chroma_factor", "0"}});
        ColorCorrectionWindowCommander &controller = Make();
        catcher->sent.clear();
        if (c.live) {
            GoLive();
        } else {
            root->execCommandInQtThread(new StartBroadcastFinishedCmd);
            PostedCommandRunner::Drain();
        }
        ASSERT_EQ(1u, catcher->sent.size());
        ExpectSent(c.sent, catcher->sent[0]);
        ExpectPicturesShow(catcher->sent[0]);
        EXPECT_EQ(c.opens, controller.m_window != nullptr);
        if (c.opens) {
            EXPECT_TRUE(controller.m_window->isVisible());
            EXPECT_EQ(c.enabled, controller.m_window->GetEnabled());
            EXPECT_EQ(0, controller.m_window->m_sliderChromaFactor->value());
        }
        if (c.live)
            Stop();
        if (c.opens) {
            EXPECT_FALSE(controller.m_window->isVisible()) << "a stop hides it";
        }
    }
}

// The window's life: opened live, changed, hidden by the stop, shown again
// by the show command and by the next live start - always the same window
// with its values - and deleted with the controller.
TEST_F(ColorCorrectionControllerTest, OneWindowShownAndHidden)
{
    UseSettings({}, {{"color_correction_enabled", "true"},
                     {"show_color_correction_window", "true"},
                     {"color_general_factor", "1.5"},
                     {"color_chroma_angle_shift", "0.5"}});
    ColorCorrectionWindowCommander &controller = Make();
    TestLogCapture log;
    GoLive();
    const QPointer<ColorCorrectionWindow> w = controller.m_window;
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(768, w->m_sliderGeneralFactor->value());
    EXPECT_EQ(28, w->m_sliderChromaAngleShift->value());
    EXPECT_EQ(1, log.count(QStringLiteral(
                     "execCommandInQtThread(StartBroadcastFinishedCmd) to \"ColorCorrectionWindowCommander\" enter")));

    catcher->sent.clear();
    colortest::DragHandle(w->m_sliderLumaFactor, 60);
    const int luma = w->m_sliderLumaFactor->value();
    ASSERT_LT(luma, 492);
    ASSERT_FALSE(catcher->sent.empty());
    ExpectSent({1.5 * luma / 512, 1.5, 28 * kPi / 180, 0}, catcher->sent.back());

    Stop();
    EXPECT_FALSE(w->isVisible());
    Exec(ShowColorCorrectionCmd());
    EXPECT_EQ(w.data(), controller.m_window) << "no second window";
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(luma, w->m_sliderLumaFactor->value());
    Exec(ShowColorCorrectionCmd());
    EXPECT_EQ(w.data(), controller.m_window);

    w->m_btnClose->click();
    EXPECT_FALSE(w->isVisible());
    catcher->sent.clear();
    GoLive();
    EXPECT_EQ(w.data(), controller.m_window);
    EXPECT_TRUE(w->isVisible());
    ASSERT_EQ(1u, catcher->sent.size());
    ExpectSent({1.5 * luma / 512, 1.5, 28 * kPi / 180, 0}, catcher->sent[0]);
    Stop();

    slot->controller.reset();
    EXPECT_TRUE(w.isNull()) << "deleted with the controller";
}

// The window's reports: one equal to the held value does nothing; the
// first window rewrites a stored value that lies off the slider's grid
// and, when enabled, sends it.
TEST_F(ColorCorrectionControllerTest, FirstWindowRewritesOffGridValues)
{
    struct Case
    {
        const char *name;
        const char *enabled;
        bool sends;
    };
    const double grid = 666 / 512.0; // 1.30078125
    const Case cases[] = {
        {"enabled: written and sent", "true", true},
        {"disabled: written only", "false", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UseSettings({}, {{"color_correction_enabled", c.enabled},
                         {"color_general_factor", "1.3"},
                         {"color_luma_factor", "1.30078125"},
                         {"color_chroma_factor", "1.2"}});
        ColorCorrectionWindowCommander &controller = Make();
        catcher->sent.clear();
        // Equal reports: nothing written, nothing sent.
        controller.OnLumaFactorChanged(grid);
        controller.OnEnabledChanged(controller.m_enabled);
        EXPECT_EQ("1.30078125", Stored("color_luma_factor"));
        EXPECT_TRUE(catcher->sent.empty());

        Exec(ShowColorCorrectionCmd());
        ASSERT_NE(nullptr, controller.m_window);
        EXPECT_EQ(grid, controller.m_generalFactor);
        EXPECT_EQ("1.30078", Stored("color_general_factor"));
        EXPECT_EQ("1.30078125", Stored("color_luma_factor")) << "on the grid: not rewritten";
        // 1.2 lies off the grid too: 614.4 rounds to 614.
        EXPECT_EQ("1.19922", Stored("color_chroma_factor"));
        // One command for each value rewritten, in the window's order.
        std::vector<Sent> want;
        if (c.sends)
            want = {{grid * grid, grid * 1.2, 0.0, 0}, {grid * grid, grid * 614 / 512, 0.0, 0}};
        ASSERT_EQ(want.size(), catcher->sent.size());
        for (size_t i = 0; i < want.size(); ++i)
            ExpectSent(want[i], catcher->sent[i]);
    }
}

// Disabled, a moved slider is stored but not sent; ticking the box sends
// the current values, clearing it the neutral ones - read as pixels.
TEST_F(ColorCorrectionControllerTest, TheBoxDecidesWhatIsSent)
{
    UseSettings({}, {{"color_correction_enabled", "false"}, {"show_color_correction_window", "false"}});
    ColorCorrectionWindowCommander &controller = Make();
    Exec(ShowColorCorrectionCmd());
    ColorCorrectionWindow *w = controller.m_window;
    ASSERT_NE(nullptr, w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    catcher->sent.clear();

    // The sliders are frozen while disabled: the user ticks the box first,
    // as the window only allows, then the cases run.
    struct Step
    {
        const char *name;
        std::function<void()> act;
        const char *enabledText;
        std::vector<Sent> sent;
    };
    const Sent grey{1.0, 0.0, 0.0, 0};
    const Step steps[] = {
        {"ticked: the current, neutral values", [&] { colortest::ClickBox(w->m_checkEnabled); }, "true", {kNeutral}},
        {"chroma level dragged to the bottom: sent at once",
         [&] { colortest::DragHandle(w->m_sliderChromaFactor, 400); }, "true", {grey}},
        {"cleared: neutral", [&] { colortest::ClickBox(w->m_checkEnabled); }, "false", {kNeutral}},
        {"a change by the program while disabled: stored, not sent",
         [&] { w->SetLumaFactor(0.5); }, "false", {}},
        {"ticked again: the current values", [&] { colortest::ClickBox(w->m_checkEnabled); }, "true",
         {{0.5, 0.0, 0.0, 0}}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        catcher->sent.clear();
        s.act();
        EXPECT_EQ(s.enabledText, Stored("color_correction_enabled"));
        ASSERT_EQ(s.sent.size(), catcher->sent.size());
        for (size_t i = 0; i < s.sent.size(); ++i)
            ExpectSent(s.sent[i], catcher->sent[i]);
        if (!s.sent.empty())
            ExpectPicturesShow(s.sent.back());
    }
    EXPECT_EQ("0", Stored("color_chroma_factor"));
    EXPECT_EQ("0.5", Stored("color_luma_factor"));
}

// Through the processing root's video road, as the program runs it: the
// window's box ticked and its chroma level dragged to the bottom turn the
// programme picture grey; the command finds the road's node through the
// tree.
TEST_F(ColorCorrectionControllerTest, ChromaAtTheBottomGreysTheProgramme)
{
    UseSettings({}, {{"color_correction_enabled", "false"}, {"show_color_correction_window", "true"}});
    settings::HarvolySettings &s = m_private->store();
    s.GetGlobal()->Set(settings::gkey::device_rate, false);
    s.GetGlobal()->Set(settings::gkey::effect_render_mothod, 2); // the software renderer
    s.GetGlobal()->Set(settings::gkey::parallel_stream, false);
    s.GetGeneralLevel(settings::SETTINGS_LEVEL_HIGH)->Widget_width(128);
    s.GetGeneralLevel(settings::SETTINGS_LEVEL_HIGH)->Widget_height(72);
    s.GetGeneralLevel(settings::SETTINGS_LEVEL_HIGH)->Frames_per_second(30.0);
    s.LoadMultiQualityLevels();
    s.SetCurrentSettingsLevelForRun(settings::SETTINGS_LEVEL_HIGH);

    // The chroma planes' mean distance from neutral grey, of the last
    // picture out.
    struct ChromaSink : CommandTarget
    {
        ChromaSink() : CommandTarget(nullptr, "ChromaSink", false) {}
        void ReceiveCommandPacket(Packet *p, int pin) override
        {
            if (CommandPacket::CodeOf(p) == CMD_STOP)
                stopped = true;
            CommandTarget::ReceiveCommandPacket(p, pin);
        }
        void ReceivePacket(Packet *p, int) override
        {
            if (p->GetType() == Packet::PAK_VIDEO) {
                const auto *f = static_cast<const VideoFrame *>(p);
                if (f->m_format == VideoFrame::YUV12) {
                    const int luma = f->m_width * f->m_height;
                    const int chroma = luma / 2;
                    double sum = 0;
                    for (int i = 0; i < chroma; ++i)
                        sum += std::abs(int(f->GetData()[luma + i]) - 128);
                    std::lock_guard<std::mutex> g(m);
                    last = sum / chroma;
                    ++count;
                }
            }
            delete p;
        }
        std::mutex m;
        double last = -1;
        int count = 0;
        std::atomic<bool> stopped{false};
    } out;

    auto processor = std::make_shared<ProcessorCommander>(nullptr, "ProcessorCommander");
    processor->ConnectTo(out, 1, 1);
    root->addCommandTarget(processor);
    processor->initialize();
    processor->ReceiveCommandPacketTarget(new CommandPacket(CMD_START), 0);
    ASSERT_TRUE(WaitFor([&] { return processor->m_effects->isStarted(); }, 5000));
    BroadcastingModeCmd screenOnly(0);
    processor->execCommand(&screenOnly);

    int tick = 0;
    // Reddish screen pictures at the programme size, with the clock's ticks.
    const auto feed = [&](int pictures) {
        const int wanted = [&] { std::lock_guard<std::mutex> g(out.m); return out.count; }() + pictures / 2;
        for (int n = 0; n < pictures; ++n, ++tick) {
            const double t = tick * 1000.0 / 30.0;
            VideoFrame *f = PictureNodeTest::Rgb32(128, 72, 0xffc85040);
            f->m_source_type = 1;
            f->SetCreationTime(std::max(0.0, t - 10.0));
            processor->ReceivePacket(f, 0);
            auto *sync = new Packet(0u, unsigned(tick), Packet::PAK_SYNC_SOURCE, true);
            sync->SetCreationTime(t);
            processor->ReceivePacket(sync, 0);
            QThread::msleep(2);
        }
        EXPECT_TRUE(WaitFor([&] { std::lock_guard<std::mutex> g(out.m); return out.count >= wanted; }, 10000));
        std::lock_guard<std::mutex> g(out.m);
        return out.last;
    };

    ColorCorrectionWindowCommander &controller = Make();
    EXPECT_GT(feed(20), 20.0) << "a coloured programme";
    Exec(ShowColorCorrectionCmd());
    ColorCorrectionWindow *w = controller.m_window;
    ASSERT_NE(nullptr, w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    colortest::ClickBox(w->m_checkEnabled);
    colortest::DragHandle(w->m_sliderChromaFactor, 400);
    ASSERT_EQ(0, w->m_sliderChromaFactor->value());
    feed(20); // pictures already past the node before the change drain out
    EXPECT_LT(feed(20), 1.0) << "a grey programme";
    Shot(w, QStringLiteral("color-correction-programme-grey"));

    processor->ReceiveCommandPacketTarget(new CommandPacket(CMD_STOP), 0);
    EXPECT_TRUE(WaitFor([&] { return out.stopped.load(); }, 10000));
    StopBroadcastFinishedCmd finished;
    processor->execCommand(&finished);
    processor->TerminateThread(true);
    s.EndRunSettingsLevel();
}

namespace {

// On a real X server (the test runs again in an xcb child), where the
// stacking of windows shows.
class ColorCorrectionX11Test : public ColorCorrectionControllerTest
{
};

// Regression: opened at a live start, the window ended up behind the main
// window. It is raised when it opens, and again when the UI root shows the
// main window over it (which a window manager brings to the front).
TEST_F(ColorCorrectionX11Test, OpenedAtALiveStartStaysAboveTheMainWindow)
{
    if (!IsXcbChild()) {
        RunInXcbChild("ColorCorrectionX11Test.*");
        return;
    }
    InstallSkinShapes(); // as the program does: the picture shows no black frame
    UseSettings({}, {{"show_color_correction_window", "true"}, {"NoAudioWarning", "true"}});
    ColorCorrectionWindowCommander &controller = Make();
    QObject thisTest; // its timer goes with it
    QTimer::singleShot(30000, &thisTest, [] { MessageWindow::CloseAll(); }); // no box may hold the test

    // The main window: magenta over the whole screen.
    const QColor magenta(255, 0, 255);
    QWidget main;
    main.setWindowFlags(Qt::FramelessWindowHint);
    main.setAutoFillBackground(true);
    QPalette pal = main.palette();
    pal.setColor(QPalette::Window, magenta);
    main.setPalette(pal);
    main.setGeometry(QGuiApplication::primaryScreen()->geometry());
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));

    QImage screen;
    const auto colourWindowOnTop = [&] {
        // The face: where the window has a shape, its clear edge shows what
        // lies beneath.
        const QWidget *w = controller.m_window;
        const QRect face = w->mask().isEmpty() ? w->geometry() : w->mask().boundingRect().translated(w->pos());
        const QRect inside = face.adjusted(20, 70, -20, -20);
        return QTest::qWaitFor(
            [&] {
                screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
                return screen.pixelColor(inside.center()) != magenta && screen.pixelColor(inside.topLeft()) != magenta &&
                       screen.pixelColor(inside.bottomRight()) != magenta;
            },
            3000);
    };

    // A first broadcast makes the window; in between the main window has
    // been in front, so the window opens below it unless it is raised.
    GoLive();
    ASSERT_NE(nullptr, controller.m_window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.m_window));
    Stop();
    main.raise();
    GoLive();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.m_window));
    EXPECT_TRUE(colourWindowOnTop()) << "opened under the main window";

    // The UI root shows the main window again after the start; a window
    // manager brings it to the front, then the command reaches us.
    main.raise();
    Exec(ShowWindowsCmd(MAIN_WINDOW | CONTROL_BAR_WINDOW));
    EXPECT_TRUE(colourWindowOnTop()) << "covered by the main window shown again";
    SaveScreenshot(QStringLiteral("color_correction_over_main_window"), screen, QStringLiteral("sources"));
    Stop();
}

} // namespace
