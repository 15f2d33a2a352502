// The device configuration controller under a registered test root, on the
// real capture manager: the simulated DeckLink card (free-running pictures
// and tone) for the capture window, a scripted system camera side for the
// camera branch. The tests answer as a user, through timers while the
// dialog's own loop runs: each way out with what is stored afterwards, the
// card's picture in the preview and its tone on the meters, the pacing, and
// the refusals.

#include "ui/sources/DeviceConfigWndCommander.h"

#include "Control/CommandIds.h"
#include "Control/PacketData.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/WindowCommands.h"
#include "SourcesTestSupport.h"
#include "capture/CaptureManager.h"
#include "core/BroadcastStateMachine.h"
#include "support/DeckLinkTestSupport.h"
#include "support/FakeV4L2.h"
#include "support/LogCapture.h"
#include "support/NullCameraSide.h"
#include "support/WindowTestSupport.h"
#include "support/XcbChild.h"
#include "platform/CaptureDeviceSource.h"
#include "platform/SyntheticCaptureDevices.h"
#include "toolkit/Button.h"
#include "toolkit/Label.h"
#include "toolkit/PreviewWindow.h"
#include "toolkit/UvMeter.h"
#include "ui/sources/CamPropertiesWindow.h"
#include "ui/sources/DeviceConfInputItemWidget.h"
#include "ui/sources/DeviceConfigWnd.h"

#include <QApplication>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace {

const std::string kCard = "decklink://{Simulated Card}[0]/0";

// Answers the selected-source query as the camera node would.
class SelectedSource : public CommandTarget
{
public:
    SelectedSource() : CommandTarget(nullptr, "SelectedSource") {}
    void execCommand(Command *cmd) override
    {
        if (cmd->type() == cmd_id::GetSettingDeviceInfoCmd)
            static_cast<GetSettingDeviceInfoCmd *>(cmd)->m_info = info;
    }
    CaptureDeviceInfo info;
};

// Runs act once ready() holds, checked every 10 ms by the running loop.
void When(std::function<bool()> ready, std::function<void()> act)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, ready, act] {
        if (!ready())
            return;
        timer->stop();
        timer->deleteLater();
        act();
    });
    timer->start();
}

class DeviceConfigWndCommanderTest : public WindowFixture
{
protected:
    DeviceConfigWndCommanderTest() : WindowFixture("sources") {}

public: // the cases' lambdas reach the fixture through a reference to it
    void SetUp() override
    {
        // The X11 run's child has no offscreen platform.
        if (IsXcbChild())
            RootFixture::SetUp();
        else
            WindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_sim.sim.SetCards({sourcestest::TwoInputCard(
            {{DeckLinkFourCC("t25p"), "Test 25p", 320, 180, 1000, 25000, 0, bmdDisplayModeColorspaceRec709},
             {DeckLinkFourCC("t60p"), "Test 60p", 320, 240, 1000, 60000, 0, bmdDisplayModeColorspaceRec601}})});
        m_sim.sim.SetFreeRun(true);
        UseManager(std::make_shared<CaptureManager>(std::make_shared<NullCameraSide>()));
        ASSERT_TRUE(manager->SelectDevice(kCard));
        manager->GetSelectedDevice(source->info);

        root->addCommandTarget(source);
        auto node = std::make_shared<DeviceConfigWndCommander>(root, "DeviceConfigWndCommander");
        controller = node.get();
        root->addCommandTarget(node);
        controller->initialize();
    }

    void TearDown() override
    {
        WindowFixture::TearDown(); // the root, and with it the controller
        manager.reset();
        m_sim.sim.SetFreeRun(false);
        m_sim.ExpectCleanCard();
    }

    void UseManager(std::shared_ptr<CaptureManager> m)
    {
        manager = std::move(m);
        root->setCaptureManager(manager);
    }

    // Sends the command through the root as the main window does; the guard
    // ends a dialog that nobody ends.
    bool Show(QWidget *parent = nullptr)
    {
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [this] {
            ADD_FAILURE() << "the dialog was still open";
            window()->done(99);
            controller->cameraDialog()->done(99);
        });
        guard.start(15000);
        ShowDeviceConfigCmd cmd(parent);
        root->execCommand(&cmd);
        return cmd.m_changed;
    }

    DeviceConfigWnd *window() const { return controller->captureWindow(); }
    GlobalCommander *theRoot() const { return root; }
    bool WindowUp() const { return window()->isVisible(); }

    std::string Stored(const std::string &id = kCard) { return global()->CaptureDeviceSettings(id); }

    bool ReceiversSet()
    {
        auto device = std::dynamic_pointer_cast<CaptureDevBase>(manager->GetDeviceConfigurator());
        if (!device)
            return false;
        std::lock_guard<std::mutex> v(device->m_video_mutex);
        std::lock_guard<std::mutex> a(device->m_audio_mutex);
        return device->m_video_handler.IsAllocatorValid() || device->m_audio_handler.IsAllocatorValid();
    }

    // The device back on its first input, with nothing stored for it.
    void Fresh()
    {
        ASSERT_TRUE(manager->SelectDevice(kCard));
        ASSERT_TRUE(manager->GetDeviceConfigurator()->ActivateVideoInput(0));
        global()->CaptureDeviceSettings(kCard, std::string());
    }

    sourcestest::SimulatedCard m_sim;
    std::shared_ptr<CaptureManager> manager;
    std::shared_ptr<SelectedSource> source = std::make_shared<SelectedSource>();
    DeviceConfigWndCommander *controller = nullptr;
};

// Each way out, after choosing the second input: only FINISH stores the
// choice; a first opening stores the device's own configuration whatever
// the ending; capture stops and the receivers are handed back.
TEST_F(DeviceConfigWndCommanderTest, EndingTable)
{
    struct Case
    {
        const char *name;
        std::function<void(DeviceConfigWndCommanderTest &)> end;
        bool result;
    } cases[] = {
        {"FINISH", [](auto &t) { QTest::mouseClick(t.window()->finishButton(), Qt::LeftButton); }, true},
        {"CANCEL", [](auto &t) { QTest::mouseClick(t.window()->cancelButton(), Qt::LeftButton); }, false},
        {"close cross", [](auto &t) { QTest::mouseClick(t.window()->closeButton(), Qt::LeftButton); }, false},
        {"Escape", [](auto &t) { QTest::keyClick(t.window(), Qt::Key_Escape); }, false},
        {"window manager's close", [](auto &t) { t.window()->close(); }, false},
        {"device changed (posted)",
         [](auto &t) { t.theRoot()->execCommandInQtThread(new SelectedDeviceChangedCmd); }, false},
        {"quit", [](auto &t) {
             QuitCmd quit;
             t.controller->execCommand(&quit);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        const std::string own = manager->SerializeDeviceConfig();
        std::string during, chosen;
        int left = -1, right = -1;
        When([&] { return WindowUp() && window()->videoRows().size() == 2; },
             [&] {
                 during = Stored();
                 manager->GetSDIChannels(left, right);
                 QTest::mouseClick(window()->videoRows()[1], Qt::LeftButton, {}, QPoint(20, 10));
                 chosen = manager->SerializeDeviceConfig();
                 c.end(*this);
             });
        EXPECT_EQ(c.result, Show());
        EXPECT_EQ(own, during) << "stored before the window was shown";
        EXPECT_EQ(1, left) << "a missing pair reaches the card as the default pair";
        EXPECT_EQ(2, right);
        EXPECT_NE(own, chosen) << "the second input changed the card";
        EXPECT_EQ(c.result ? chosen : own, Stored());
        int storedLeft = -1, storedRight = -1;
        global()->GetSDIChannels(kCard, storedLeft, storedRight);
        if (c.result) {
            EXPECT_EQ(1, storedLeft);
            EXPECT_EQ(2, storedRight);
        }
        EXPECT_FALSE(manager->Monitoring());
        EXPECT_FALSE(ReceiversSet());
        EXPECT_EQ(0, controller->openDialog());
        EXPECT_FALSE(WindowUp());
        EXPECT_EQ(nullptr, window()->parentWidget());
    }
}

// The stored configuration is applied before the window opens, and the
// stored pair reaches the card.
TEST_F(DeviceConfigWndCommanderTest, StoredConfigurationAndPairAreApplied)
{
    Fresh();
    ASSERT_TRUE(manager->GetDeviceConfigurator()->ActivateVideoInput(1));
    const std::string second = manager->SerializeDeviceConfig();
    ASSERT_TRUE(manager->GetDeviceConfigurator()->ActivateVideoInput(0));
    global()->CaptureDeviceSettings(kCard, second);
    global()->SetSDIChannels(kCard, 5, 6);
    long long input = -1;
    int left = 0, right = 0;
    When([&] { return WindowUp(); },
         [&] {
             input = manager->GetDeviceConfigurator()->GetActiveVideoInput();
             manager->GetSDIChannels(left, right);
             QTest::mouseClick(window()->cancelButton(), Qt::LeftButton);
         });
    QWidget parent;
    EXPECT_FALSE(Show(&parent));
    EXPECT_EQ(1, input);
    EXPECT_EQ(5, left);
    EXPECT_EQ(6, right);
    EXPECT_EQ(second, Stored()) << "CANCEL stores nothing";
}

// The card's pattern reaches the preview (the offline image goes with the
// first picture) and its tone moves both meters; the pictures shown keep
// to one per 40 ms at the card's 60 frames a second.
TEST_F(DeviceConfigWndCommanderTest, LivePreviewAndMeters)
{
    Fresh();
    // The card's highest rate: the 60 fps mode.
    MediaTypeList types;
    manager->GetMediaTypes(types);
    MediaTypePtr fastest;
    for (const MediaTypePtr &t : types)
        if (t->GetName().find("60") != std::string::npos)
            fastest = t;
    ASSERT_TRUE(fastest);
    ASSERT_TRUE(manager->SetMediaType(fastest));
    std::atomic<int> shown{0};
    const QMetaObject::Connection counting = QObject::connect(
        window()->preview(), &PreviewWindow::repaintedInternal, window()->preview(), [&shown] { ++shown; },
        Qt::DirectConnection);
    const QImage grey(QStringLiteral(":/res/transp/DeviceConfigWnd/uvmeter_v_gray.png"));
    auto lit = [&](UvMeter *meter) {
        const QImage painted = Painted(meter).copy(0, 0, grey.width(), grey.height());
        return painted != grey.convertToFormat(painted.format());
    };
    bool offline = true, metersMoved = false;
    auto started = std::chrono::steady_clock::now();
    double seconds = 0;
    When([&] { return WindowUp() && shown > 3 && lit(window()->leftMeter()) && lit(window()->rightMeter()); },
         [&] {
             offline = window()->preview()->IsOfflineMode();
             metersMoved = true;
             QTest::qWait(500);
             seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
             Shot(window(), QStringLiteral("device_config_live"));
             QTest::mouseClick(window()->cancelButton(), Qt::LeftButton);
         });
    EXPECT_FALSE(Show());
    QObject::disconnect(counting);
    EXPECT_FALSE(offline);
    EXPECT_TRUE(metersMoved);
    EXPECT_GT(shown.load(), 3);
    EXPECT_LE(shown.load(), int(seconds * 1000 / DeviceConfigWndCommander::kPreviewInterval) + 2)
        << "no more than one picture per 40 ms";

    // No level report reaches the meters once the window has ended.
    const QImage before = Painted(window()->leftMeter());
    auto *report = new AudioMixerUvMeterValueCmd;
    AudioMixerUvMeterValueCmd::ChannelUv loud;
    loud.m_level[0] = loud.m_level[1] = 6.0;
    report->m_channels.push_back(loud);
    root->execCommandInQtThread(report);
    PostedCommandRunner::Drain();
    EXPECT_EQ(before, Painted(window()->leftMeter()));
}

// With the packet budget spent, the converter refuses every picture: each
// is dropped and deleted once, the preview keeps what it had, and when the
// window has ended no packet bytes are left held.
TEST_F(DeviceConfigWndCommanderTest, RefusedConversionDropsThePicture)
{
    Fresh();
    const uint64_t heldBefore = PacketData::TotalBufferSize();
    std::atomic<int> shown{0};
    const QMetaObject::Connection counting = QObject::connect(
        window()->preview(), &PreviewWindow::repaintedInternal, window()->preview(), [&shown] { ++shown; },
        Qt::DirectConnection);
    int whileSpent = -1;
    When([&] { return WindowUp() && shown > 0; },
         [&] {
             PacketData::SetBufferSizeLimit(1);
             QTest::qWait(100); // a picture converted just before
             const int before = shown;
             QTest::qWait(400);
             whileSpent = shown - before;
             PacketData::SetBufferSizeLimit(PacketData::kDefaultLimit);
             QTest::mouseClick(window()->cancelButton(), Qt::LeftButton);
         });
    EXPECT_FALSE(Show());
    QObject::disconnect(counting);
    PacketData::SetBufferSizeLimit(PacketData::kDefaultLimit);
    EXPECT_EQ(0, whileSpent) << "no refused picture reached the preview";
    EXPECT_EQ(heldBefore, PacketData::TotalBufferSize());
}

TEST_F(DeviceConfigWndCommanderTest, PacingTable)
{
    // Pictures every 10 ms from t = 10, the last shown at 0: shown when
    // strictly more than 40 ms have passed.
    std::vector<int> shownAt;
    double last = 0;
    for (int t = 10; t <= 200; t += 10)
        if (DeviceConfigWndCommander::PreviewDue(t, last)) {
            shownAt.push_back(t);
            last = t;
        }
    EXPECT_EQ((std::vector<int>{50, 100, 150, 200}), shownAt);
    struct Case
    {
        double now, last;
        bool due;
    } cases[] = {{40, 0, false}, {40.001, 0, true}, {1000, 999, false}, {0, 100, false}};
    for (const Case &c : cases)
        EXPECT_EQ(c.due, DeviceConfigWndCommander::PreviewDue(c.now, c.last)) << c.now << " after " << c.last;
}

// A second command while the window runs, and a device that cannot be
// selected: false, nothing shown, nothing stored.
TEST_F(DeviceConfigWndCommanderTest, RefusedCommands)
{
    Fresh();
    bool second = true;
    When([&] { return WindowUp(); },
         [&] {
             second = Show();
             QTest::mouseClick(window()->finishButton(), Qt::LeftButton);
         });
    EXPECT_TRUE(Show());
    EXPECT_FALSE(second);

    source->info.m_id = "decklink://{Missing Card}[0]/0";
    global()->CaptureDeviceSettings(source->info.m_id, "kept");
    EXPECT_FALSE(Show());
    EXPECT_FALSE(WindowUp());
    EXPECT_EQ("kept", Stored(source->info.m_id));
    EXPECT_EQ(0, controller->openDialog());
}

// While a broadcast starts or runs, the window would take the camera node's
// pictures and stop its capture when it closes: refused with a log line.
TEST_F(DeviceConfigWndCommanderTest, RefusedWhileABroadcastRuns)
{
    Fresh();
    TestLogCapture log;
    const QString line = QStringLiteral("DeviceConfigWndCommander: no device configuration while a broadcast runs");
    Exec(StartBroadcastRequestCmd());
    ASSERT_EQ(BS_STARTING, root->broadcast().state());
    EXPECT_FALSE(Show());
    Exec(StartBroadcastFinishedCmd());
    ASSERT_EQ(BS_LIVE, root->broadcast().state());
    EXPECT_FALSE(Show());
    EXPECT_EQ(2, log.messages().count(line));
    EXPECT_FALSE(WindowUp());
    EXPECT_EQ("", Stored()) << "not even the first opening's store";
    EXPECT_FALSE(manager->Monitoring());
}

// A system camera side that lists the formats it is given.
class ScriptedCameras : public NullCameraSide
{
public:
    bool SelectDevice(const std::string &id) override { return id == "cam1"; }
    bool GetSelectedDevice(CaptureDeviceInfo &info) const override
    {
        info.m_id = "cam1";
        info.m_name = name;
        return true;
    }
    std::string SerializeDeviceConfig() override { return current ? "Cam:" + current->GetName() : "Cam:none"; }
    bool UnserializeDeviceConfig(const char *text, unsigned long length) override
    {
        applied = std::string(text, length);
        return true;
    }
    void GetMediaTypes(MediaTypeList &types) override { types = formats; }
    MediaTypePtr GetMediaType() override { return current; }
    bool SetMediaType(MediaTypePtr type) override
    {
        current = type;
        return true;
    }
    std::string name = "Desk Camera";
    MediaTypeList formats;
    MediaTypePtr current;
    std::string applied;
};

TEST_F(DeviceConfigWndCommanderTest, CameraBranch)
{
    const MediaTypeList formats = sourcestest::TwoColourSpaces();
    struct Case
    {
        const char *name;
        MediaTypeList formats;
        std::function<void(CamPropertiesWindow &)> act; // null: no dialog
        bool result;
        MediaTypePtr format; // the camera's afterwards
        std::string stored;
    } cases[] = {
        {"SAVE applies the chosen size", formats,
         [](CamPropertiesWindow &d) {
             sourcestest::Pick(d.sizeCombo(), 2);
             QTest::mouseClick(d.saveButton(), Qt::LeftButton);
         },
         true, formats[3], "Cam:1280x720p 50.00fps"},
        {"CANCEL leaves the camera as it was", formats,
         [](CamPropertiesWindow &d) {
             sourcestest::Pick(d.sizeCombo(), 2);
             QTest::mouseClick(d.cancelButton(), Qt::LeftButton);
         },
         false, formats[0], "Cam:stored"},
        {"the device changed meanwhile", formats,
         [this](CamPropertiesWindow &) { root->execCommandInQtThread(new SelectedDeviceChangedCmd); }, false,
         formats[0], "Cam:stored"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto cameras = std::make_shared<ScriptedCameras>();
        cameras->formats = c.formats;
        cameras->current = formats[0];
        UseManager(std::make_shared<CaptureManager>(cameras));
        source->info = {};
        source->info.m_id = "cam1";
        source->info.m_name = "Desk Camera";
        global()->CaptureDeviceSettings("cam1", "Cam:stored");
        bool dialogShown = false;
        if (c.act)
            When([&] { return controller->cameraDialog()->isVisible(); },
                 [&] {
                     dialogShown = true;
                     c.act(*controller->cameraDialog());
                 });
        EXPECT_EQ(c.result, Show());
        EXPECT_EQ(bool(c.act), dialogShown);
        EXPECT_EQ("Cam:stored", cameras->applied) << "the stored text is applied first";
        EXPECT_EQ(c.format, cameras->current);
        EXPECT_EQ(c.stored, Stored("cam1"));
        EXPECT_FALSE(controller->cameraDialog()->isVisible());
        EXPECT_EQ(0, controller->openDialog());
        UseManager(nullptr);
    }
    UseManager(std::make_shared<CaptureManager>(std::make_shared<NullCameraSide>()));
}

// A camera that lists no formats gets its own settings dialog. The synthetic
// camera's Settings did nothing at all and still reported a change, so the
// callers refreshed (the main window set "device rate") for nothing.
TEST_F(DeviceConfigWndCommanderTest, CameraWithoutFormatsGetsItsSettingsDialog)
{
    FakeV4L2 fake;
    FakeV4L2Camera usb;
    usb.controls = {{V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", 0, 255, 1, 128, 0, {}, 128}};
    fake.AddNode("video0", usb);
    auto devices = std::make_shared<SyntheticCaptureDevices>();
    devices->SetDevices(PlatformMediaType::Video, {{"synthetic:camera", "synthetic", "Synthetic Camera"},
                                                   {fake.devRoot() + "/video0", "VendorID_1 ProductID_2", "USB Camera"}});
    SetSystemCaptureDevices(devices);
    struct Case
    {
        const char *name;
        const char *camera;
        int brightness; // set in the dialog; -1: touch nothing
        const char *says; // the text the dialog shows, or empty
        bool result;
    } cases[] = {
        {"synthetic camera: nothing to set, and said so", "Synthetic Camera", -1, "This camera has no settings.", false},
        {"a camera's control changed", "USB Camera", 40, "", true},
        {"a camera's dialog closed untouched", "USB Camera", -1, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto cameras = std::make_shared<ScriptedCameras>();
        cameras->name = c.camera;
        UseManager(std::make_shared<CaptureManager>(cameras));
        source->info = {};
        source->info.m_id = "cam1";
        source->info.m_name = c.camera;
        global()->CaptureDeviceSettings("cam1", "Cam:stored");
        QString title, text;
        When([&] { return QApplication::activeModalWidget() != nullptr; },
             [&] {
                 QWidget *dialog = QApplication::activeModalWidget();
                 title = dialog->windowTitle();
                 for (QLabel *label : dialog->findChildren<QLabel *>())
                     text += label->text();
                 if (c.brightness >= 0)
                     if (auto *slider = dialog->findChild<QSlider *>("Brightness"))
                         slider->setValue(c.brightness);
                 dialog->close();
             });
        EXPECT_EQ(c.result, Show());
        EXPECT_EQ(QString::fromLatin1(c.camera), title) << "the selected camera's own dialog";
        if (*c.says) {
            EXPECT_EQ(QString::fromLatin1(c.says), text);
        }
        EXPECT_EQ("Cam:stored", Stored("cam1"));
        EXPECT_EQ(0, controller->openDialog());
        EXPECT_EQ(0, fake.openDescriptors());
        UseManager(nullptr);
    }
    UseManager(std::make_shared<CaptureManager>(std::make_shared<NullCameraSide>()));
    SetSystemCaptureDevices(nullptr);
}

// Tried as a new user would, on a real X server with xdotool: open, click
// the other input, see the picture change, click FINISH.
class DeviceConfigX11Test : public DeviceConfigWndCommanderTest
{
public:
    void SetUp() override
    {
        if (IsXcbChild())
            DeviceConfigWndCommanderTest::SetUp();
    }
    void TearDown() override
    {
        if (IsXcbChild())
            DeviceConfigWndCommanderTest::TearDown();
    }

    static bool ClickAt(QWidget *w, QPoint local)
    {
        const QPoint at = w->mapToGlobal(local);
        return Xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    }

    // The preview's first column, top to bottom.
    std::vector<QRgb> Column()
    {
        const QImage shown = window()->preview()->grab().toImage();
        std::vector<QRgb> column;
        for (int y = 0; y < shown.height(); ++y)
            column.push_back(shown.pixel(shown.width() / 2, y));
        return column;
    }
};

TEST_F(DeviceConfigX11Test, AnotherInputThenFinish)
{
    if (!IsXcbChild()) {
        // A screen the 720 x 624 window fits on.
        RunInXcbChild("DeviceConfigX11Test.AnotherInputThenFinish", {}, QStringLiteral("1280x720x24"));
        return;
    }
    Fresh();
    std::string chosen;
    bool pictureChanged = false, wentLive = false;
    When([&] { return WindowUp() && QTest::qWaitForWindowExposed(window()) && !window()->preview()->IsOfflineMode(); },
         [&] {
             wentLive = true;
             const std::vector<QRgb> before = Column();
             DeviceConfInputItemWidget *hdmi = window()->videoRows()[1];
             EXPECT_TRUE(ClickAt(hdmi, QPoint(20, 10)));
             EXPECT_TRUE(QTest::qWaitFor([&] { return hdmi->IsSelected(); }, 5000));
             pictureChanged = QTest::qWaitFor([&] { return Column() != before; }, 5000);
             chosen = manager->SerializeDeviceConfig();
             EXPECT_TRUE(ClickAt(window()->finishButton(), window()->finishButton()->rect().center()));
             if (!QTest::qWaitFor([&] { return !WindowUp(); }, 5000))
                 window()->done(99); // never hang the child
         });
    EXPECT_TRUE(Show());
    EXPECT_TRUE(wentLive);
    EXPECT_TRUE(pictureChanged);
    EXPECT_EQ(1, manager->GetDeviceConfigurator()->GetActiveVideoInput());
    EXPECT_EQ(chosen, Stored());
}

} // namespace
