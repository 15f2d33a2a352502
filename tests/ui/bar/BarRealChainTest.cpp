// The control bar's controller beside the real processing root (its
// thread, compositor and preview node) under one root: a screen card and a
// camera card go in at the frame rate, and what the preview node sends is
// what the bar's preview and the separate preview window show, bars
// included; a click and the window's close request move it between them,
// and the CAMERA button switches the picture to the camera card.

#include "Commanders/video/ProcessorCommander.h"
#include "Control/Packet.h"
#include "Control/SystemTime.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/BroadcastCommands.h"
#include "settings/GlobalSettings.h"
#include "settings/LevelSettings.h"
#include "settings/SettingsObject.h"
#include "Control/commands/ScreenCommands.h"
#include "support/CommandRecorder.h"
#include "support/NodeTestSupport.h"
#include "support/WindowTestSupport.h"
#include "toolkit/Button.h"
#include "toolkit/PreviewWindow.h"
#include "ui/bar/BroadcastDialogCommander.h"
#include "ui/bar/BroadcastWindow.h"

#include "BarTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 320; // the programme picture
constexpr int kHeight = 180;
constexpr double kPeriod = 1000.0 / 30.0;

// 4:3 on a 16:9 programme: black bars left and right.
const Card kScreen{240, 180, {QColor(220, 40, 40), QColor(40, 220, 40), QColor(40, 40, 220), QColor(220, 220, 40)}};
const QRect kScreenPlace(40, 0, 240, 180);
// Wider than the programme: black bars above and below.
const Card kCamera{320, 120, {QColor(40, 220, 220), QColor(220, 40, 220), QColor(240, 240, 240), QColor(140, 70, 10)}};
const QRect kCameraPlace(0, 30, 320, 120);

class BarRealChainTest : public WindowFixture
{
protected:
    BarRealChainTest() : WindowFixture("bar") {}

    void SetUp() override
    {
        WindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        auto g = global();
        g->Set(settings::gkey::device_rate, false);
        g->Set(settings::gkey::effect_render_mothod, 2); // the software renderer
        g->Set(settings::gkey::preview_audio, false);
        g->Set(settings::gkey::camera_auto_crop, false);
        g->Set(settings::gkey::InputAspectRatio, 0);
        g->Set(settings::gkey::display_prewiev_result, true);
        g->Set(settings::gkey::display_prewiev_in_win_result, false);
        auto general = m_settings->GetGeneralLevel();
        general->Widget_width(kWidth);
        general->Widget_height(kHeight);
        general->Frames_per_second(30.0);
        windows->cameraMode = true;
        root->CheckCameraEnable();

        dialog = std::make_shared<MainDialogAnswers>();
        dialog->mainWindow.setGeometry(100, 100, 800, 600);
        bar = std::make_shared<BroadcastDialogCommander>(root, "ControlBarDialogCommander");
        processor = std::make_shared<ProcessorCommander>(root, "ProcessorCommander");
        root->addCommandTarget(bar);
        root->addCommandTarget(dialog);
        root->addCommandTarget(processor);
        bar->initialize();
        processor->initialize();
    }

    void TearDown() override
    {
        StopFeeding();
        if (processor) {
            processor->ReceiveCommandPacketTarget(new CommandPacket(CMD_STOP), 0);
            processor->ReceiveCommandPacketTarget(new CommandPacket(CMD_STOP), 3);
            WaitFor([&] { return !processor->m_preview->isStarted(); }, 5000);
            StopBroadcastFinishedCmd finished;
            processor->execCommand(&finished);
            processor->TerminateThread(true);
        }
        bar.reset();
        processor.reset();
        WindowFixture::TearDown();
    }

    // The start as the root runs it, then the chain started on screen only
    // and fed both cards and the clock's ticks at the frame rate.
    void GoLive()
    {
        Exec(StartBroadcastBeginCmd());
        bar->m_broadcastWindow->show();
        processor->ReceiveCommandPacketTarget(new CommandPacket(CMD_START), 0);
        processor->ReceiveCommandPacketTarget(new CommandPacket(CMD_START), 3);
        ASSERT_TRUE(WaitFor([&] { return processor->m_effects->isStarted(); }, 5000));
        Exec(BroadcastingModeCmd(0));
        m_feeder = std::thread([this] {
            const double zero = GetSystemTimeMillisec();
            for (int n = 0; !m_stop.load(); ++n) {
                const double t = n * kPeriod;
                processor->ReceivePacket(kScreen.Frame(1, std::max(0.0, t - 10.0)), 0);
                processor->ReceivePacket(kCamera.Frame(2, std::max(0.0, t - 10.0)), 0);
                auto *tick = new Packet(0u, unsigned(n), Packet::PAK_SYNC_SOURCE, true);
                tick->SetCreationTime(t);
                processor->ReceivePacket(tick, 0);
                while (!m_stop.load() && GetSystemTimeMillisec() - zero < (n + 1) * kPeriod)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }

    void StopFeeding()
    {
        m_stop = true;
        if (m_feeder.joinable())
            m_feeder.join();
    }

    // Waits, delivering the main thread's events, until widget shows card.
    void ExpectShows(QWidget *widget, const Card &card, const QRect &place, const char *what)
    {
        std::string last;
        const bool shown = WaitFor([&] { return (last = Mismatch(widget, card, place, QSize(kWidth, kHeight))).empty(); }, 8000);
        EXPECT_TRUE(shown) << what << ": " << last;
    }

    std::shared_ptr<BroadcastDialogCommander> bar;
    std::shared_ptr<MainDialogAnswers> dialog;
    std::shared_ptr<ProcessorCommander> processor;
    std::thread m_feeder;
    std::atomic<bool> m_stop{false};
};

TEST_F(BarRealChainTest, PreviewsShowTheProgrammeAndCameraSwitchesToTheCameraCard)
{
    GoLive();
    ASSERT_FALSE(HasFatalFailure());
    PreviewWindow *embedded = bar->m_broadcastWindow->m_preview;
    PreviewWindow *separate = bar->m_previewWindow;
    ASSERT_TRUE(bar->previewInBar());
    EXPECT_EQ(QRect(5, 18, 112, 63), embedded->geometry());
    ExpectShows(embedded, kScreen, kScreenPlace, "the bar's preview, screen only");
    Shot(bar->m_broadcastWindow, QStringLiteral("chain-bar-screen"));

    // A click on the bar's preview moves the programme to its own window.
    QTest::mouseClick(embedded, Qt::LeftButton);
    ASSERT_TRUE(bar->previewInWindow());
    EXPECT_EQ(QSize(kWidth, kHeight), separate->size());
    ExpectShows(separate, kScreen, kScreenPlace, "the separate window, screen only");

    // CAMERA as the user presses it: the compositor takes the new mode from
    // the command the press sends through the root.
    ASSERT_TRUE(bar->m_broadcastWindow->m_btnCamera->isVisible());
    QTest::mouseClick(bar->m_broadcastWindow->m_btnCamera, Qt::LeftButton);
    ExpectShows(separate, kCamera, kCameraPlace, "the separate window after CAMERA");
    Shot(separate, QStringLiteral("chain-window-camera"));

    // The window's close request brings it back into the bar, still the
    // camera; the window stays open for the next time.
    static_cast<QWidget *>(separate)->close();
    ASSERT_TRUE(bar->previewInBar());
    EXPECT_FALSE(separate->isVisible());
    ExpectShows(embedded, kCamera, kCameraPlace, "the bar's preview after CAMERA");

    // SCREEN brings the screen card back.
    QTest::mouseClick(bar->m_broadcastWindow->m_btnScreen, Qt::LeftButton);
    ExpectShows(embedded, kScreen, kScreenPlace, "the bar's preview after SCREEN");
}

// ZOOM IN held in the live bar: the bar's own 33 ms timer takes the zoom
// steps, each the start speed plus what the elapsed time adds, and each
// reaches the screen node as the new region; letting go ends them.
TEST_F(BarRealChainTest, HeldZoomShrinksTheRegionAtTheSpeedTheRealTicksGive)
{
    auto areas = std::make_shared<CommandRecorder>();
    areas->Watch<CaptureAreaCmd>([](const CaptureAreaCmd &c) {
        return CommandRecorder::Fields{c.m_width, c.m_height, (long long)(GetSystemTimeMillisec() * 1000.0)};
    });
    root->addCommandTarget(areas);
    Exec(StartBroadcastBeginCmd());
    bar->m_broadcastWindow->show();
    const QRect start = bar->m_cornerWindows.GetRegion();
    ASSERT_GE(start.width(), 640) << "a whole monitor";
    areas->clear();

    Button *zoomIn = bar->m_broadcastWindow->m_btnZoomIn;
    const double pressed = GetSystemTimeMillisec();
    QTest::mousePress(zoomIn, Qt::LeftButton);
    WaitFor([&] { return areas->fieldsOf<CaptureAreaCmd>().size() >= 15; }, 3000);
    QTest::mouseRelease(zoomIn, Qt::LeftButton);
    const size_t held = areas->fieldsOf<CaptureAreaCmd>().size();
    QTest::qWait(200);
    const std::vector<CommandRecorder::Fields> steps = areas->fieldsOf<CaptureAreaCmd>();
    ASSERT_GE(steps.size(), 15u);
    EXPECT_LE(steps.size(), held + 1) << "the zoom went on after the release";

    // Widths are whole pixels of a region kept in fractions: each step is
    // known to within 2 pixels.
    std::vector<long long> shrink;
    long long width = start.width();
    for (const auto &s : steps) {
        shrink.push_back(width - s[0]);
        width = s[0];
        EXPECT_NEAR(double(s[0]) * start.height() / start.width(), double(s[1]), 2.0) << "the aspect kept";
    }
    // The first step: the start speed and what the time since the tick
    // before the press adds (a tick apart, later on a busy machine).
    const double first = double(steps.front()[2]) / 1000.0 - pressed + 40.0;
    EXPECT_GE(shrink.front(), 4);
    EXPECT_LE(shrink.front(), 5 + 2.0 * first / 83.3 + 2) << "the first step is the start speed and one tick's gain";
    for (size_t i = 1; i < shrink.size(); ++i)
        EXPECT_GE(shrink[i], shrink[i - 1] - 2) << "step " << i << " slowed down";
    // The speed grows by 2 per 83.3 ms of real time between the ticks.
    const double ms = double(steps.back()[2] - steps.front()[2]) / 1000.0;
    EXPECT_NEAR(2.0 * ms / 83.3, double(shrink.back() - shrink.front()), 2.0 + 0.1 * 2.0 * ms / 83.3) << ms << " ms";
}

} // namespace
