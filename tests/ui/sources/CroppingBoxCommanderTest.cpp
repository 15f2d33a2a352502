// The cropping window's controller under a registered root: the command sent
// through the root as the preferences send it, the synthetic camera through
// the real capture manager as the picture source, private settings read
// back from disk, and the real buttons clicked in the open window.

#include "ui/sources/CroppingBoxCommander.h"

#include "Commanders/PictureNodeSupport.h"
#include "Commanders/video/RescalerCommander.h"
#include "SourcesTestSupport.h"

#include "Control/PacketData.h"
#include "Control/VideoFrame.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/WindowCommands.h"
#include "capture/CaptureManager.h"
#include "capture/QTKitDevices.h"
#include "platform/SyntheticCamera.h"
#include "platform/SyntheticCaptureDevices.h"
#include "settings/LevelSettings.h"
#include "support/DeckLinkTestSupport.h"
#include "support/FakeV4L2.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"
#include "support/WindowTestSupport.h"
#include "toolkit/Button.h"
#include "toolkit/Edit.h"
#include "ui/sources/CroppingWinBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

// Xlib last: its macros clash with Qt and GoogleTest names.
#include "support/XcbChild.h"
#undef KeyPress
#undef KeyRelease
#undef CursorShape

namespace {

using sourcestest::Drag;

const char kCamera[] = "MacDevice://synthetic:camera:Synthetic Camera";

struct Stored
{
    int top, right, left, bottom;
    bool operator==(const Stored &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Stored &s)
{
    return os << s.top << "/" << s.right << "/" << s.left << "/" << s.bottom;
}

class CroppingBoxCommanderTest : public WindowFixture
{
protected:
    CroppingBoxCommanderTest() : WindowFixture("sources") {}

    void SetUp() override
    {
        SyntheticCameraSettings s;
        s.fps = cameraFps();
        s.width = 320;
        s.height = 180;
        s.fourcc = cameraFourcc();
        SetSyntheticCameraSettings(s);
        SetSystemCaptureDevices(systemDevices());
        qlobalDeviceController.Clear();
        RootFixture::SetUp(); // not the offscreen check: the X11 test runs this too
        root->initialize(); // makes the capture manager
        node = std::make_shared<CroppingBoxCommander>(root, "CroppingBoxCommander");
        root->addCommandTarget(node);
        {
            auto g = global();
            g->Set(settings::gkey::capture_device, QString::fromLatin1(kCamera));
        }
        m_settings->Save();
    }
    void TearDown() override
    {
        node.reset();
        WindowFixture::TearDown();
        qlobalDeviceController.Clear();
        SetSystemCaptureDevices(nullptr);
        SetSyntheticCameraSettings({});
    }
    virtual std::shared_ptr<SyntheticCaptureDevices> systemDevices() { return SyntheticCaptureDevices::WithDefaultDevices(); }
    virtual double cameraFps() const { return 30.0; }
    virtual uint32_t cameraFourcc() const { return 0x79757673; } // 'yuvs'

    void Store(const Stored &s)
    {
        {
            auto g = global();
            g->Set(settings::gkey::cropping_top, s.top);
            g->Set(settings::gkey::cropping_right, s.right);
            g->Set(settings::gkey::cropping_left, s.left);
            g->Set(settings::gkey::cropping_bottom, s.bottom);
        }
        m_settings->Save();
    }
    // The four keys as the file on disk holds them.
    Stored OnDisk()
    {
        settings::HarvolySettings fresh(m_dir.path() + QLatin1Char('/'));
        fresh.Load();
        auto g = fresh.GetGlobal();
        return {g->Get(settings::gkey::cropping_top), g->Get(settings::gkey::cropping_right),
                g->Get(settings::gkey::cropping_left), g->Get(settings::gkey::cropping_bottom)};
    }

    // Sends the command through the root, as the preferences do, and runs
    // act once inside the window's own loop. Returns when the command has.
    void OpenAndRun(const std::function<void(CroppingWinBox *)> &act, int aspectWidth = 16, int aspectHeight = 9)
    {
        QTimer poll;
        bool acted = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            CroppingWinBox *w = node->window();
            if (acted || !w || !w->isVisible())
                return;
            acted = true;
            act(w);
        });
        poll.start(5);
        CroppingBoxCmd cmd(&parentWindow, aspectWidth, aspectHeight);
        root->execCommand(&cmd);
        opened = acted;
    }
    bool WaitForPicture(int count = 1, int ms = 5000)
    {
        return QTest::qWaitFor([&] { return node->picturesShown() >= count; }, ms);
    }
    // Pictures shown in one second of the open window, from the first on.
    int ShownInASecond()
    {
        if (!WaitForPicture())
            return -1;
        const int first = node->picturesShown();
        QTest::qWait(1000);
        return node->picturesShown() - first;
    }
    static void Click(CroppingWinBox *w, int button) { QTest::mouseClick(w->button(button), Qt::LeftButton); }
    std::shared_ptr<CaptureManager> capture() const { return root->captureManager(); }

    QWidget parentWindow;
    std::shared_ptr<CroppingBoxCommander> node;
    bool opened = false;
};

} // namespace

// Every way the window ends: only SAVE stores, in the stored units; after
// each the device is stopped and handed back, no picture reaches the
// controller any more and every picture buffer has been released.
TEST_F(CroppingBoxCommanderTest, EveryEndingStopsTheDeviceAndOnlySaveStores)
{
    enum How { Save, Cancel, Cross, DeviceChange, Quit };
    struct Case
    {
        const char *name;
        How how;
    } cases[] = {
        {"SAVE", Save}, {"CANCEL", Cancel}, {"close cross", Cross}, {"device change", DeviceChange}, {"quit", Quit},
    };
    const Stored before{540, 960, 960, 540};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Store(before);
        const uint64_t buffersBefore = PacketData::TotalBufferSize();
        TestLogCapture log;
        Stored shown{};
        const int shownBefore = node->picturesShown();
        OpenAndRun([&](CroppingWinBox *w) {
            ASSERT_TRUE(WaitForPicture(shownBefore + 1));
            QApplication::processEvents();
            // The stored crop converted to the camera's pixels: 320 x 180.
            EXPECT_EQ(QStringLiteral("18"), w->edit(CroppingWinBox::EdTop)->text());
            EXPECT_EQ(QStringLiteral("32"), w->edit(CroppingWinBox::EdLeft)->text());
            // Two clicks on Top's raising arrow, one on Left's.
            Click(w, CroppingWinBox::BtnTopUp);
            Click(w, CroppingWinBox::BtnTopUp);
            Click(w, CroppingWinBox::BtnLeftUp);
            QRect unused;
            w->getPreview(shown.top, shown.right, shown.left, shown.bottom, unused);
            switch (c.how) {
            case Save: Click(w, CroppingWinBox::BtnSave); break;
            case Cancel: Click(w, CroppingWinBox::BtnCancel); break;
            case Cross: Click(w, CroppingWinBox::BtnClose); break;
            case DeviceChange: {
                SelectedDeviceChangedCmd changed;
                root->execCommand(&changed);
                break;
            }
            case Quit: {
                QuitCmd quit;
                node->execCommand(&quit);
                break;
            }
            }
        });
        ASSERT_TRUE(opened);
        EXPECT_NE(before, shown) << "the clicks changed the crop";
        EXPECT_EQ(c.how == Save ? shown : before, OnDisk());
        EXPECT_EQ(nullptr, node->window());
        EXPECT_FALSE(capture()->Monitoring());
        const int count = node->picturesShown();
        QTest::qWait(150);
        EXPECT_EQ(count, node->picturesShown()) << "a picture reached the controller after the window ended";
        EXPECT_TRUE(QTest::qWaitFor([&] { return PacketData::TotalBufferSize() <= buffersBefore; }, 2000))
            << PacketData::TotalBufferSize() << " bytes still held, " << buffersBefore << " before";
        const QStringList lines = log.messages();
        EXPECT_TRUE(lines.contains(QStringLiteral("CroppingBoxCommander::onStartBroadcastCmd - Start monitoring")));
        EXPECT_TRUE(lines.contains(QStringLiteral("CroppingBoxCommander:: Stop monitoring")));
        EXPECT_FALSE(lines.contains(QStringLiteral("CroppingBoxCommander::onStartBroadcastCmd - camera is locked")));
    }
}

// A second command while the window is open changes nothing; a device that
// cannot be selected opens no window, and the next command works.
TEST_F(CroppingBoxCommanderTest, SecondCommandAndUnknownDevice)
{
    OpenAndRun([&](CroppingWinBox *w) {
        ASSERT_TRUE(WaitForPicture());
        CroppingBoxCmd again(&parentWindow, 4, 3);
        root->execCommand(&again); // returns at once
        EXPECT_EQ(w, node->window());
        EXPECT_TRUE(capture()->Monitoring());
        Click(w, CroppingWinBox::BtnCancel);
    });
    EXPECT_TRUE(opened);

    {
        auto g = global();
        g->Set(settings::gkey::capture_device, QStringLiteral("MacDevice://no such camera"));
    }
    OpenAndRun([&](CroppingWinBox *w) { Click(w, CroppingWinBox::BtnCancel); });
    EXPECT_FALSE(opened);
    EXPECT_EQ(nullptr, node->window());

    {
        auto g = global();
        g->Set(settings::gkey::capture_device, QString::fromLatin1(kCamera));
    }
    OpenAndRun([&](CroppingWinBox *w) {
        EXPECT_TRUE(WaitForPicture(node->picturesShown() + 1));
        Click(w, CroppingWinBox::BtnClose);
    });
    EXPECT_TRUE(opened);
}

// Edits and arrows reach the window through the controller's handlers, and
// the aspect lock keeps the shape the command sent, not the camera's.
TEST_F(CroppingBoxCommanderTest, EditsArrowsAndTheCommandsAspect)
{
    struct Case
    {
        int aspectWidth, aspectHeight;
    } cases[] = {{4, 3}, {1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.aspectWidth << ":" << c.aspectHeight);
        Store({0, 0, 0, 0});
        CropSides source{};
        OpenAndRun(
            [&](CroppingWinBox *w) {
                ASSERT_TRUE(WaitForPicture(node->picturesShown() + 2));
                QApplication::processEvents();
                Edit *left = w->edit(CroppingWinBox::EdLeft);
                left->setFocus();
                left->selectAll();
                QTest::keyClicks(left, "40");
                QApplication::processEvents();
                // Waiting for more pictures shows the feed does not undo it.
                ASSERT_TRUE(WaitForPicture(node->picturesShown() + 3));
                source = w->cropState().sourceCrop();
                Click(w, CroppingWinBox::BtnCancel);
            },
            c.aspectWidth, c.aspectHeight);
        ASSERT_TRUE(opened);
        EXPECT_EQ(40, source.left);
        const int keptW = 320 - source.left - source.right;
        const int keptH = 180 - source.top - source.bottom;
        EXPECT_NEAR(double(c.aspectWidth) / c.aspectHeight, double(keptW) / keptH, 0.05)
            << keptW << " x " << keptH;
    }
}

// The held-arrow timer: ten quiet ticks, then one step per tick; releasing
// ends it. Driven tick by tick, then once as a real held press.
TEST_F(CroppingBoxCommanderTest, HeldArrowRepeats)
{
    Store({0, 0, 0, 0});
    OpenAndRun([&](CroppingWinBox *w) {
        ASSERT_TRUE(WaitForPicture());
        QApplication::processEvents();
        const int top0 = w->cropState().sourceCrop().top;
        node->btnCroppingLowPressed(11); // top's raising arrow
        ASSERT_NE(nullptr, g_cropBtnTimer);
        EXPECT_EQ(3, g_cropBtnTimer->m_stepId);
        struct Tick
        {
            int tick, steps;
        } ticks[] = {{1, 0}, {9, 0}, {10, 0}, {11, 1}, {12, 2}, {15, 5}};
        int done = 0;
        for (const Tick &t : ticks) {
            SCOPED_TRACE(t.tick);
            for (; done < t.tick; ++done) {
                QTimerEvent e(g_cropBtnTimer->m_timerId);
                g_cropBtnTimer->timerEvent(&e);
            }
            EXPECT_EQ(top0 + t.steps, w->cropState().sourceCrop().top);
        }
        node->btnCroppingLowReleased();
        EXPECT_EQ(nullptr, g_cropBtnTimer);

        // Held for a second: about ten repeated steps plus the click's.
        const int top1 = w->cropState().sourceCrop().top;
        Button *up = w->button(CroppingWinBox::BtnTopUp);
        QTest::mousePress(up, Qt::LeftButton);
        EXPECT_NE(nullptr, g_cropBtnTimer);
        QTest::qWait(1000);
        QTest::mouseRelease(up, Qt::LeftButton);
        EXPECT_EQ(nullptr, g_cropBtnTimer);
        const int steps = w->cropState().sourceCrop().top - top1;
        EXPECT_GE(steps, 6);
        EXPECT_LE(steps, 13);
        Click(w, CroppingWinBox::BtnCancel);
    });
    EXPECT_TRUE(opened);
}

// The pacing rule as arrival times after the last shown picture (or the
// command): strictly more than 50 ms.
TEST(CroppingBoxPacing, MoreThanFiftyMillisecondsApart)
{
    struct Case
    {
        double now, last;
        bool due;
    } cases[] = {
        {1000, 1000, false}, {1049, 1000, false}, {1050, 1000, false},
        {1051, 1000, true},  {1200, 1000, true},  {999, 1000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.now << " after " << c.last);
        EXPECT_EQ(c.due, CroppingBoxCommander::PreviewDue(c.now, c.last));
    }
    // A 60 and a 15 pictures-a-second source, arriving from the command on:
    // the first picture waits for the interval, then every fourth (60) or
    // every one (15) is shown.
    struct Source
    {
        double fps;
        int frames;
        std::vector<int> shown;
    } sources[] = {
        {60.0, 16, {4, 8, 12}},
        {15.0, 5, {1, 2, 3, 4}},
    };
    for (const Source &s : sources) {
        SCOPED_TRACE(s.fps);
        double last = 0.0; // the command
        std::vector<int> shown;
        for (int i = 0; i < s.frames; ++i) {
            const double now = std::floor(i * 1000.0 / s.fps);
            if (CroppingBoxCommander::PreviewDue(now, last)) {
                shown.push_back(i);
                last = now;
            }
        }
        EXPECT_EQ(s.shown, shown);
    }
}

class CroppingBoxFastCameraTest : public CroppingBoxCommanderTest
{
protected:
    double cameraFps() const override { return 60.0; }
};

class CroppingBoxSlowCameraTest : public CroppingBoxCommanderTest
{
protected:
    double cameraFps() const override { return 12.0; }
};

// Real time: a 60 pictures-a-second camera shows about one in four, a
// 12 a second one shows them all (wide bounds: the machine is shared).
TEST_F(CroppingBoxFastCameraTest, ShowsAboutFifteenASecond)
{
    int shown = 0;
    OpenAndRun([&](CroppingWinBox *w) {
        shown = ShownInASecond();
        Click(w, CroppingWinBox::BtnCancel);
    });
    EXPECT_GE(shown, 8);
    EXPECT_LE(shown, 20);
}

TEST_F(CroppingBoxSlowCameraTest, ShowsEveryPicture)
{
    int shown = 0;
    OpenAndRun([&](CroppingWinBox *w) {
        shown = ShownInASecond();
        Click(w, CroppingWinBox::BtnCancel);
    });
    EXPECT_GE(shown, 8);
    EXPECT_LE(shown, 13);
}

// The simulated DeckLink card through the device library, free-running at
// 60 pictures a second in 8-bit YUV, which the feed converts.
class CroppingBoxCardTest : public CroppingBoxCommanderTest
{
protected:
    void SetUp() override
    {
        card.sim.SetCards({sourcestest::TwoInputCard(
            {{DeckLinkFourCC("t60p"), "Test 60p", 640, 360, 1000, 60000, 0, bmdDisplayModeColorspaceRec709}})});
        card.sim.SetFreeRun(true);
        CroppingBoxCommanderTest::SetUp();
        {
            auto g = global();
            g->Set(settings::gkey::capture_device, QStringLiteral("decklink://{Simulated Card}[0]/0"));
        }
    }
    void TearDown() override
    {
        CroppingBoxCommanderTest::TearDown();
        card.sim.SetFreeRun(false);
        card.ExpectCleanCard();
    }

    sourcestest::SimulatedCard card;
};

TEST_F(CroppingBoxCardTest, ShowsAboutFifteenConvertedPicturesASecondAndHandsTheCardBack)
{
    Store({540, 960, 960, 540});
    int shown = 0;
    OpenAndRun([&](CroppingWinBox *w) {
        ASSERT_TRUE(WaitForPicture());
        EXPECT_TRUE(capture()->Monitoring());
        QApplication::processEvents();
        // The stored crop in the card's pixels: 640 x 360.
        EXPECT_EQ(QStringLiteral("36"), w->edit(CroppingWinBox::EdTop)->text());
        EXPECT_EQ(QStringLiteral("64"), w->edit(CroppingWinBox::EdLeft)->text());
        shown = ShownInASecond();
        Shot(w, QStringLiteral("cropping_controller_card"));
        Click(w, CroppingWinBox::BtnSave);
    });
    ASSERT_TRUE(opened);
    EXPECT_GE(shown, 8);
    EXPECT_LE(shown, 20);
    EXPECT_EQ((Stored{540, 960, 960, 540}), OnDisk());
    EXPECT_FALSE(capture()->Monitoring());
}

// A V4L2 camera through the user-space fake: YUYV pictures on the camera's
// streaming thread, converted and shown; SAVE stores in the stored units.
class CroppingBoxV4L2Test : public CroppingBoxCommanderTest
{
protected:
    std::shared_ptr<SyntheticCaptureDevices> systemDevices() override
    {
        FakeV4L2Camera camera;
        camera.card = "Fake Camera";
        fake.AddNode("video0", camera); // 640 x 480 YUYV
        auto devices = std::make_shared<SyntheticCaptureDevices>();
        devices->SetDevices(PlatformMediaType::Video,
                            {{fake.devRoot() + "/video0", "VendorID_1 ProductID_2", "Fake Camera"}});
        return devices;
    }
    void SetUp() override
    {
        CroppingBoxCommanderTest::SetUp();
        auto g = global();
        g->Set(settings::gkey::capture_device, QStringLiteral("MacDevice://VendorID_1 ProductID_2:Fake Camera"));
    }

    FakeV4L2 fake; // outlives the root, which the fixture's teardown deletes
};

TEST_F(CroppingBoxV4L2Test, CameraPicturesAreShownAndSaveStores)
{
    Store({540, 960, 960, 540});
    QTimer pump; // the camera's pictures, a batch at a time
    QObject::connect(&pump, &QTimer::timeout, [&] {
        if (fake.pendingFrames("video0") < 4)
            fake.PushFrames("video0", std::vector<FakeV4L2Frame>(4, FakeV4L2Frame{-1, -1, 0, 0x01, 0}));
    });
    pump.start(30);
    OpenAndRun([&](CroppingWinBox *w) {
        ASSERT_TRUE(WaitForPicture(3, 10000));
        QApplication::processEvents();
        // The stored crop in the camera's pixels: 640 x 480.
        EXPECT_EQ(QStringLiteral("48"), w->edit(CroppingWinBox::EdTop)->text());
        EXPECT_EQ(QStringLiteral("64"), w->edit(CroppingWinBox::EdLeft)->text());
        Click(w, CroppingWinBox::BtnLeftUp);
        Click(w, CroppingWinBox::BtnSave);
    });
    pump.stop();
    ASSERT_TRUE(opened);
    EXPECT_EQ(960 + 9600 / 640, OnDisk().left);
    EXPECT_FALSE(capture()->Monitoring());
}

// A device that does not start: the window opens without a picture, the
// log says so, and SAVE still stores the edits.
class CroppingBoxDeadCameraTest : public CroppingBoxCommanderTest
{
protected:
    uint32_t cameraFourcc() const override { return 0x30303030; } // a code the camera cannot paint
};

TEST_F(CroppingBoxDeadCameraTest, OpensWithoutAPictureAndSaveStores)
{
    Store({100, 200, 300, 400});
    TestLogCapture log;
    OpenAndRun([&](CroppingWinBox *w) {
        EXPECT_FALSE(capture()->Monitoring());
        QTest::qWait(100);
        EXPECT_EQ(0, node->picturesShown());
        EXPECT_EQ(QStringLiteral("300"), w->edit(CroppingWinBox::EdLeft)->text());
        Edit *top = w->edit(CroppingWinBox::EdTop);
        top->setFocus();
        top->selectAll();
        QTest::keyClicks(top, "250");
        QApplication::processEvents();
        Click(w, CroppingWinBox::BtnSave);
    });
    ASSERT_TRUE(opened);
    EXPECT_EQ((Stored{250, 200, 300, 400}), OnDisk());
    EXPECT_TRUE(log.messages().contains(QStringLiteral("CroppingBoxCommander::onStartBroadcastCmd - camera is locked")));
}

// Pictures handed to the controller directly, from a thread of their own as
// the camera's are (the camera detached): what the converter refuses, or
// cannot convert, is dropped with the log line and never read as 32-bit
// pictures; one too soon after the last is dropped quietly; RGB ones and
// converted ones are shown. Every picture is deleted, shown or not.
TEST_F(CroppingBoxCommanderTest, PicturesTheConverterRefusesAreDropped)
{
    struct Case
    {
        const char *name;
        int format;
        int waitMs; // since the case before
        bool starveBudget;
        bool shown, logged;
    } cases[] = {
        {"RGB24", VideoFrame::RGB24, 60, false, true, false},
        {"RGB32", VideoFrame::RGB32, 60, false, true, false},
        {"RGB32 too soon", VideoFrame::RGB32, 0, false, false, false},
        {"YUYV converted", VideoFrame::YUVS422, 60, false, true, false},
        {"YUYV, budget spent", VideoFrame::YUVS422, 60, true, false, true},
        {"YUVU, no conversion", VideoFrame::YUVU, 60, false, false, true},
    };
    OpenAndRun([&](CroppingWinBox *w) {
        capture()->SetVideoAllocator(nullptr, -1);
        const uint64_t limit = PacketData::BufferSizeLimit();
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            QTest::qWait(c.waitMs);
            const int width = 64, height = 36;
            // 16 bits a pixel for the two YUV formats (the frame rules size
            // no YUVU rows).
            const int rowBytes = c.format == VideoFrame::YUVU ? width * 2 : VideoFrame::RowBytes(c.format, width);
            // The frame's buffer holds exactly its rows: a 32-bit read of a
            // 16-bit picture runs past it (AddressSanitizer reports it).
            auto *f = new Live<VideoFrame>(unsigned(rowBytes * height), 0u, true);
            f->m_format = c.format;
            f->m_width = width;
            f->m_height = height;
            f->m_bytes_per_line = rowBytes;
            std::memset(f->GetData(), 0x80, size_t(rowBytes * height));
            if (c.starveBudget)
                PacketData::SetBufferSizeLimit(0); // our own frame's buffer is over it
            TestLogCapture log;
            const int before = node->picturesShown();
            std::thread([&] { node->AddPacket(f); }).join();
            PacketData::SetBufferSizeLimit(limit);
            EXPECT_EQ(before + (c.shown ? 1 : 0), node->picturesShown());
            EXPECT_EQ(c.logged, log.messages().contains(QStringLiteral("Wrong format cropping video frames!!!")));
            EXPECT_EQ(0, LivePackets());
        }
        node->AddPacket(nullptr);
        QApplication::processEvents();
        EXPECT_EQ(0, w->offThreadWidgetCalls());
        Click(w, CroppingWinBox::BtnClose);
    });
    EXPECT_TRUE(opened);
}

// While a broadcast starts or runs the command is refused with a log line.
class CroppingBoxDuringBroadcastTest : public WindowFixture
{
protected:
    CroppingBoxDuringBroadcastTest() : WindowFixture("sources") {}
};

TEST_F(CroppingBoxDuringBroadcastTest, RefusedWhileABroadcastStarts)
{
    auto node = std::make_shared<CroppingBoxCommander>(root, "CroppingBoxCommander");
    root->addCommandTarget(node);
    Exec(StartBroadcastRequestCmd());
    ASSERT_EQ(BS_STARTING, root->broadcast().state());
    TestLogCapture log;
    QWidget parent;
    CroppingBoxCmd cmd(&parent, 16, 9);
    root->execCommand(&cmd);
    EXPECT_EQ(nullptr, node->window());
    EXPECT_TRUE(log.messages().contains(QStringLiteral("CroppingBoxCommander::onCroppingBoxCmd - refused while a broadcast runs")));
}

namespace {

// A camera picture of the source's size times scale, 32 bits: the strips the
// crop cuts away red, the kept part white inside a magenta rim of scale
// pixels, so a cut one source pixel short leaves red and one too deep loses
// the rim.
VideoFrame *CropMarked(const CropSides &crop, int scale)
{
    const int w = 320 * scale, h = 180 * scale;
    const QRect kept(crop.left * scale, crop.top * scale, w - (crop.left + crop.right) * scale,
                     h - (crop.top + crop.bottom) * scale);
    const QRect inner = kept.adjusted(scale, scale, -scale, -scale);
    auto *f = new VideoFrame(unsigned(w * h * 4), 1, true);
    f->m_format = VideoFrame::RGB32;
    f->m_width = w;
    f->m_height = h;
    f->m_bytes_per_line = w * 4;
    f->m_source_type = 2; // a capture device
    auto *px = reinterpret_cast<uint32_t *>(f->GetData());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[y * w + x] = inner.contains(x, y) ? 0xffffffffu : kept.contains(x, y) ? 0xffff00ffu : 0xffff0000u;
    return f;
}

bool Reddish(const uint8_t *bgra) { return bgra[2] > 192 && bgra[1] < 64 && bgra[0] < 192; }
bool Magentaish(const uint8_t *bgra) { return bgra[2] > 128 && bgra[1] < 128 && bgra[0] > 128; }
bool BlackBar(const uint8_t *bgra) { return bgra[0] < 8 && bgra[1] < 8 && bgra[2] < 8; }

} // namespace

// SAVE after two drags, then a broadcast start of the real rescaler: its
// pictures lose exactly the strips the window showed, on the camera's size
// and on a source four times as large (the stored units do not depend on it).
TEST_F(CroppingBoxCommanderTest, TheRescalerCutsWhatTheWindowShowed)
{
    Store({0, 0, 0, 0});
    CropSides shown{};
    OpenAndRun([&](CroppingWinBox *w) {
        ASSERT_TRUE(WaitForPicture());
        QApplication::processEvents();
        const QRect r = w->cropState().previewRect();
        Drag(w, {r.left() + 1, r.center().y()}, {r.left() + 61, r.center().y()}, 6);
        Drag(w, {r.center().x(), r.bottom()}, {r.center().x(), r.bottom() - 40}, 4);
        ASSERT_TRUE(WaitForPicture(node->picturesShown() + 2));
        QApplication::processEvents();
        Shot(w, QStringLiteral("cropping_controller_camera"));
        shown = w->cropState().sourceCrop();
        Click(w, CroppingWinBox::BtnSave);
    });
    ASSERT_TRUE(opened);
    ASSERT_GT(shown.left, 0);
    ASSERT_GT(shown.bottom, 0);
    // 320 x 180: one pixel is 30 units either way.
    EXPECT_EQ((Stored{shown.top * 30, shown.right * 30, shown.left * 30, shown.bottom * 30}), OnDisk());

    {
        auto g = global();
        g->Set(settings::gkey::camera_auto_crop, false);
        g->Set(settings::gkey::InputAspectRatio, 0);
        auto general = m_settings->GetGeneralLevel();
        general->Widget_width(1280);
        general->Widget_height(720);
    }
    for (int scale : {1, 4}) {
        SCOPED_TRACE(testing::Message() << "source " << 320 * scale << " x " << 180 * scale);
        RescalerCommander rescaler(nullptr, "RescalerCommander");
        KeepingSink sink;
        rescaler.ConnectTo(sink, 0, 0);
        rescaler.ReceiveCommandPacketTarget(new CommandPacket(2), 0);
        rescaler.ReceivePacket(CropMarked(shown, scale), 0);
        ASSERT_EQ(1u, sink.packets.size());
        const VideoFrame *out = sink.frame(0);
        ASSERT_EQ(VideoFrame::RGB32, out->m_format);
        auto at = [&](int x, int y) { return out->GetData() + y * out->m_bytes_per_line + x * 4; };
        int red = 0;
        for (int y = 0; y < out->m_height; ++y)
            for (int x = 0; x < out->m_width; ++x)
                red += Reddish(at(x, y));
        EXPECT_EQ(0, red) << "pixels of the cut strips";
        // From each side inwards, past any bar: the first picture pixel is
        // the kept part's rim.
        const int midX = out->m_width / 2, midY = out->m_height / 2;
        struct Walk
        {
            const char *side;
            int x, y, dx, dy;
        } walks[] = {
            {"left", 0, midY, 1, 0},
            {"right", out->m_width - 1, midY, -1, 0},
            {"top", midX, 0, 0, 1},
            {"bottom", midX, out->m_height - 1, 0, -1},
        };
        for (const Walk &wk : walks) {
            SCOPED_TRACE(wk.side);
            int x = wk.x, y = wk.y;
            while (BlackBar(at(x, y)) && x != midX && y != midY) {
                x += wk.dx;
                y += wk.dy;
            }
            const uint8_t *p = at(x, y);
            EXPECT_TRUE(Magentaish(p)) << int(p[2]) << "," << int(p[1]) << "," << int(p[0]) << " at " << x << ","
                                       << y;
        }
    }
}

// Under X11, as a new user goes: open it on the synthetic camera, drag the
// left side in, hold the top's lowering arrow for a second, press SAVE.
class CroppingBoxX11Test : public CroppingBoxCommanderTest
{
};

TEST_F(CroppingBoxX11Test, DragHoldAndSave)
{
    if (!IsXcbChild()) {
        RunInXcbChild("CroppingBoxX11Test.*", {}, QStringLiteral("1024x768x24"));
        return;
    }
    Store({1800, 0, 0, 0}); // 60 of the camera's 180 rows
    parentWindow.show();
    CropSides saved{};
    OpenAndRun([&](CroppingWinBox *w) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        ASSERT_TRUE(WaitForPicture());
        QApplication::processEvents();
        auto at = [&](QPoint local) {
            const QPoint g = w->mapToGlobal(local);
            return QStringList{QString::number(g.x()), QString::number(g.y())};
        };
        const QRect r = w->cropState().previewRect();
        const QPoint from(r.left() + 1, r.center().y());
        ASSERT_TRUE(Xdotool(QStringList{"mousemove"} + at(from)) && Xdotool({"mousedown", "1"}) &&
                    Xdotool(QStringList{"mousemove"} + at(from + QPoint(30, 0))) &&
                    Xdotool(QStringList{"mousemove"} + at(from + QPoint(60, 0))) && Xdotool({"mouseup", "1"}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->cropState().sourceCrop().left > 20; }, 5000))
            << w->cropState().sourceCrop().left;

        const int top0 = w->cropState().sourceCrop().top;
        ASSERT_GT(top0, 20);
        Button *lower = w->button(CroppingWinBox::BtnTopDown);
        ASSERT_TRUE(Xdotool(QStringList{"mousemove"} + at(lower->geometry().center())));
        ASSERT_TRUE(Xdotool({"mousedown", "1"}));
        QTest::qWait(1000);
        ASSERT_TRUE(Xdotool({"mouseup", "1"}));
        const int steps = top0 - w->cropState().sourceCrop().top;
        // About ten repeated steps, the click's one, and xdotool's own time.
        EXPECT_GE(steps, 6);
        EXPECT_LE(steps, 17);
        EXPECT_EQ(nullptr, g_cropBtnTimer);

        saved = w->cropState().sourceCrop();
        Button *save = w->button(CroppingWinBox::BtnSave);
        ASSERT_TRUE(Xdotool(QStringList{"mousemove"} + at(save->geometry().center()) + QStringList{"click", "1"}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }, 5000));
    });
    ASSERT_TRUE(opened);
    EXPECT_EQ((Stored{saved.top * 30, saved.right * 30, saved.left * 30, saved.bottom * 30}), OnDisk());
    EXPECT_FALSE(capture()->Monitoring());
}
