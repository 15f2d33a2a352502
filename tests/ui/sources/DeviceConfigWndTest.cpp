// The capture device configuration window: its face and layout, the two
// lists built from a card (positions, growth, names, the missing-audio
// marker), each choice applied to the card at once through the real capture
// manager, the preview's shape, the simulated DeckLink card's pictures
// arriving on its capture thread while the lists are rebuilt, and a card
// pulled while the window is open.

#include "ui/sources/DeviceConfigWnd.h"

#include "Commanders/video/ColorspaceConverterCommander.h"
#include "Control/CommandTarget.h"
#include "Control/VideoFrame.h"
#include "SourcesTestSupport.h"
#include "capture/CaptureManager.h"
#include "support/DeckLinkTestSupport.h"
#include "support/LogCapture.h"
#include "support/NullCameraSide.h"
#include "support/SimulatedCaptureCard.h"
#include "support/WindowTestSupport.h"
#include "toolkit/Button.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/Label.h"
#include "toolkit/PreviewWindow.h"
#include "toolkit/ScrollBar.h"
#include "toolkit/UvMeter.h"
#include "ui/sources/DeviceConfInputItemWidget.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// Reads the preview's private lock and buffer so a test can check the last picture handed to it
// without repainting or grabbing the screen.
struct PreviewWindowProbe
{
    // The preview's picture rows, as 32-bit pixels of the view's size.
    static std::vector<std::vector<uint32_t>> Rows(PreviewWindow &w)
    {
        // Holding the preview's own lock keeps a setImage call on the capture thread from
        // replacing or rewriting the buffer while the rows are copied.
        MutexLocker hold(w.m_lock);
        std::vector<std::vector<uint32_t>> rows;
        // With no picture yet, the result is empty, and the caller's row-count assertion then
        // fails.
        if (!w.m_buffer)
            return rows;
        // The buffer is read as packed 32-bit pixels of the view's size, with no row padding, so
        // both counts come from the view and not from the picture.
        const int width = w.ViewWidth(), height = w.ViewHeaight();
        const auto *pixels = reinterpret_cast<const uint32_t *>(w.m_buffer.get());
        for (int y = 0; y < height; ++y)
            rows.emplace_back(pixels + size_t(y) * size_t(width), pixels + size_t(y + 1) * size_t(width));
        return rows;
    }
};

namespace {

using sourcestest::Pick;

// The id of the scripted card that AddCard puts in the enumerator. The next constant is the path
// under which the library's simulated card is selected, and whose removal CardPulledWhileOpen
// waits for.
const std::string kCardId = "decklink://sim/0";
const std::string kDeckLinkPath = "decklink://{Simulated Card}[0]/0";

// Every test format is UYVY, so the format combos differ only in size and rate.
MediaTypePtr Format(long width, long height, long rate)
{
    return sourcestest::Format(VideoFrame::UYVY, width, height, rate);
}

// The kind defaults to SDI, so most cases give only an id and a name; the audio helper below
// defaults to embedded in the same way.
SVideoInputInfo Video(int64_t id, const char *name, SVideoInputInfo::EType kind = SVideoInputInfo::SDI)
{
    return {id, name, kind};
}

SAudioInputInfo Audio(int64_t id, const char *name, SAudioInputInfo::EType kind = SAudioInputInfo::EMBEDDED)
{
    return {id, name, kind};
}

// Each row's top within its list contents. ListBuilding compares these with multiples of the
// 81-pixel row pitch.
std::vector<int> RowTops(const std::vector<DeviceConfInputItemWidget *> &rows)
{
    std::vector<int> out;
    for (auto *row : rows)
        out.push_back(row->y());
    return out;
}

// The rows' selection flags, in list order, so one vector comparison checks which single row, if
// any, is selected.
std::vector<bool> Selected(const std::vector<DeviceConfInputItemWidget *> &rows)
{
    std::vector<bool> out;
    for (auto *row : rows)
        out.push_back(row->IsSelected());
    return out;
}

// Every row is clicked at the same local point, (20, 10), as a user would press it.
void Click(DeviceConfInputItemWidget *row)
{
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, 10));
}

// Polls done every 10 ms and spins the event loop in between, so queued signals and posted work
// run while waiting. The check comes before the deadline test, so a condition met at the last poll
// still returns true; otherwise the result is false after ms, 10 s by default.
bool WaitFor(const std::function<bool()> &done, int ms = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QTest::qWait(10);
    }
    return true;
}

class DeviceConfigWndTest : public WindowFixture
{
protected:
    DeviceConfigWndTest() : WindowFixture("sources") {}

    // Clears the screen source that CentredOnceOnThePrimaryScreen installs, before the base
    // teardown, so later tests see the real screens again.
    void TearDown() override
    {
        DesktopHandler::SetScreenSource({});
        WindowFixture::TearDown();
    }

    // A scripted card selected in a fresh capture manager.
    std::shared_ptr<SimulatedCaptureCard> AddCard(const std::string &name = "Studio Card")
    {
        // The card starts with one format. Tests then overwrite its inputs, formats and refusals
        // on this same object, and the manager sees those changes through the shared pointer it
        // was given.
        card = std::make_shared<SimulatedCaptureCard>(kCardId, name, MediaTypeList{Format(1280, 720, 50)});
        // A fresh manager on every call, so each case of a loop starts from a card that no earlier
        // case has touched.
        manager = std::make_shared<CaptureManager>(std::make_shared<NullCameraSide>());
        manager->enumerator().AddDeckLinkDevice(card);
        // EXPECT rather than ASSERT because this helper returns a value; a failed selection is
        // reported and the test goes on.
        EXPECT_TRUE(manager->SelectDevice(kCardId));
        return card;
    }

    std::shared_ptr<SimulatedCaptureCard> card;
    std::shared_ptr<CaptureManager> manager;
};

TEST_F(DeviceConfigWndTest, FaceAndLayout)
{
    // With no device set, the window shows its empty state: an empty video name and an offline
    // preview.
    DeviceConfigWnd w(nullptr);
    EXPECT_EQ(QSize(720, 624), w.size());
    EXPECT_EQ(QSize(720, 624), w.sizeHint());
    EXPECT_EQ(QStringLiteral("Tolvane Quillon - Device Configuration"), w.windowTitle());
    EXPECT_TRUE(w.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(w.testAttribute(Qt::WA_MouseTracking));
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(QRect(25, 0, 670, 60), w.captionRect());
    EXPECT_EQ(QPoint(670, 30), w.buttonClosePos());
    EXPECT_EQ(QRect(670, 30, 18, 19), w.closeButton()->geometry());
    EXPECT_EQ(QRect(450, 560, 100, 26), w.cancelButton()->geometry());
    EXPECT_EQ(QRect(570, 560, 100, 26), w.finishButton()->geometry());

    EXPECT_EQ(QStringLiteral("CAPTURE DEVICE CONFIGURATION"), w.heading()->text());
    EXPECT_EQ(QRect(40, 32, 400, 14), w.heading()->geometry());
    EXPECT_EQ(14, w.heading()->font().pixelSize());
    EXPECT_TRUE(w.heading()->font().bold());
    EXPECT_EQ(QRect(50, 94, 200, 14), w.videoInputName()->geometry());
    EXPECT_EQ(QRect(380, 94, 200, 14), w.audioInputName()->geometry());
    EXPECT_TRUE(w.videoInputName()->text().isEmpty());
    EXPECT_EQ(11, w.audioInputName()->font().pixelSize());
    EXPECT_EQ(QColor(Qt::white), w.heading()->palette().color(QPalette::Active, QPalette::WindowText));
    // Disabled text is drawn grey (128, 128, 128), while active text is white.
    EXPECT_EQ(QColor(128, 128, 128), w.heading()->palette().color(QPalette::Disabled, QPalette::WindowText));

    // The two lists differ only in x: video at 29 and audio at 360, each 330 x 366, which is the
    // size of the list background image checked in ListBackgroundStretchesOnlyWhenLower.
    struct List
    {
        QScrollArea *area;
        DeviceConfScrollWidgetContents *contents;
        QRect at;
    } lists[] = {{w.videoList(), w.videoContents(), QRect(29, 183, 330, 366)},
                 {w.audioList(), w.audioContents(), QRect(360, 183, 330, 366)}};
    for (const List &l : lists) {
        SCOPED_TRACE(l.at.x());
        EXPECT_EQ(QStringLiteral("ScrollArea"), l.area->objectName());
        EXPECT_EQ(l.at, l.area->geometry());
        EXPECT_EQ(Qt::ScrollBarAlwaysOn, l.area->verticalScrollBarPolicy());
        EXPECT_EQ(Qt::ScrollBarAlwaysOff, l.area->horizontalScrollBarPolicy());
        // Because widgetResizable is false, the contents keep their own height and can grow past
        // the 366-pixel view; ListBuilding relies on this to scroll a 405-pixel list.
        EXPECT_FALSE(l.area->widgetResizable());
        EXPECT_EQ(QFrame::NoFrame, l.area->frameShape());
        EXPECT_NE(nullptr, qobject_cast<ScrollBar *>(l.area->verticalScrollBar()));
        EXPECT_EQ(l.contents, l.area->widget());
        EXPECT_EQ(QRect(0, 0, 330, 366), l.contents->geometry());
    }

    EXPECT_EQ(QRect(622, 70, 22, 65), w.leftMeterFrame()->geometry());
    EXPECT_EQ(QRect(652, 70, 22, 65), w.rightMeterFrame()->geometry());
    EXPECT_EQ(QRect(625, 73, 22, 65), w.leftMeter()->geometry());
    EXPECT_EQ(QRect(655, 73, 22, 65), w.rightMeter()->geometry());
    EXPECT_EQ(QRect(255, 72, 84, 64), w.preview()->geometry());
    EXPECT_TRUE(w.preview()->IsOfflineMode());

    // The four captions are painted into the face: ink where each begins.
    const QImage face = w.background().toImage();
    // The bare background image: the face without its captions. Each caption area must differ from
    // it, which shows that text was painted there.
    const QImage bare(QStringLiteral(":/res/transp/DeviceConfigWnd/main_bg.png"));
    ASSERT_EQ(QSize(720, 624), bare.size());
    const QRect captions[] = {QRect(50, 72, 60, 10), QRect(382, 72, 60, 10), QRect(60, 160, 200, 12),
                              QRect(390, 160, 200, 12)};
    for (const QRect &r : captions) {
        SCOPED_TRACE(r.x());
        EXPECT_NE(bare.copy(r), face.copy(r).convertToFormat(bare.format()));
    }
}

// The expected top-left is each screen's half size minus the window's half size. For example,
// (1920-720)/2 = 600 and (1080-624)/2 = 228; for 1001 x 701, 140.5 and 38.5 are cut to 140 and 38.
// The 228 comes from the full 1080 height, not the 40-pixel-shorter rect, and the second screen is
// ignored.
TEST_F(DeviceConfigWndTest, CentredOnceOnThePrimaryScreen)
{
    struct Case
    {
        QRect primary;
        QPoint topLeft;
    } cases[] = {
        {QRect(0, 0, 1920, 1080), QPoint(600, 228)},
        {QRect(0, 0, 1001, 701), QPoint(140, 38)}, // integer halves
        {QRect(0, 0, 640, 480), QPoint(-40, -72)}, // a smaller screen: the same rule
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.primary.width());
        // The source captures the case by reference and is read while the window is built.
        // TearDown resets it before c goes out of scope.
        DesktopHandler::SetScreenSource([&] {
            DesktopHandler::ScreenList list;
            list.screens = {{QRect(c.primary.adjusted(0, 0, 0, -40)), c.primary},
                            {QRect(c.primary.width(), 0, 800, 600), QRect(c.primary.width(), 0, 800, 600)}};
            list.primary = 0;
            return list;
        });
        // Construction alone places the window; no show or move is needed for the centring.
        DeviceConfigWnd w(nullptr);
        EXPECT_EQ(QRect(c.topLeft, QSize(720, 624)), w.geometry());
    }
}

TEST_F(DeviceConfigWndTest, PaintSkipsTheTenByEighteenRequest)
{
    DeviceConfigWnd w(nullptr);
    // A paint request of exactly 10 x 18 leaves every pixel transparent, while one row more paints
    // the face.
    EXPECT_TRUE(AllTransparent(Painted(&w, QRegion(100, 100, 10, 18), {})));
    EXPECT_FALSE(AllTransparent(Painted(&w, QRegion(100, 100, 10, 19), {})));
}

// The buttons are the controller's to bind; the window's own ways out end
// it as CANCEL, never with 0, which reads as FINISH.
TEST_F(DeviceConfigWndTest, EscapeAndTheWindowManagersCloseCancel)
{
    struct Case
    {
        const char *name;
        std::function<void(DeviceConfigWnd &)> act;
    } cases[] = {
        {"Escape", [](DeviceConfigWnd &w) { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"window manager's close", [](DeviceConfigWnd &w) { w.close(); }},
    };
    // One window serves both cases, so the second exec also shows that the window opens again
    // after the first ending.
    DeviceConfigWnd w(nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A zero-delay single shot runs the action inside exec's own loop, after the dialog is
        // shown and modal.
        QTimer::singleShot(0, &w, [&] { c.act(w); });
        QTimer guard; // a hang would otherwise stop the whole run
        guard.setSingleShot(true);
        // If the action never ends the dialog, done(99) ends it; 99 then fails the RESULT_CANCEL
        // check instead of hanging the run.
        QObject::connect(&guard, &QTimer::timeout, &w, [&] { w.done(99); });
        guard.start(10000);
        EXPECT_EQ(DeviceConfigWnd::RESULT_CANCEL, w.exec());
        EXPECT_FALSE(w.isVisible());
    }
}

TEST_F(DeviceConfigWndTest, ListBackgroundStretchesOnlyWhenLower)
{
    const QImage source(QStringLiteral(":/res/transp/DeviceConfigWnd/scroll_area.png"));
    ASSERT_EQ(QSize(330, 366), source.size());
    DeviceConfScrollWidgetContents contents(nullptr);
    // The widget is moved first, so each case can show that setBackgroundImage changes only the
    // height and keeps the position (3, 7).
    contents.move(3, 7);
    EXPECT_EQ(QRect(3, 7, 330, 366), contents.geometry());
    struct Case
    {
        int height, expected;
    } cases[] = {{0, 366}, {81, 366}, {366, 366}, {405, 405}, {810, 810}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.height);
        contents.setBackgroundImage(QStringLiteral(":/res/transp/DeviceConfigWnd/scroll_area.png"), c.height);
        EXPECT_EQ(QRect(3, 7, 330, c.expected), contents.geometry()) << "keeps its place";
        const QImage shown = contents.background().toImage().convertToFormat(source.format());
        // Top and bottom stay the source's; the middle row is repeated.
        EXPECT_EQ(source.copy(0, 0, 330, 100), shown.copy(0, 0, 330, 100));
        // The source's last 100 rows, 266 to 365, must end the shown image. For 405 they land on
        // rows 305 to 404.
        EXPECT_EQ(source.copy(0, 266, 330, 100), shown.copy(0, c.expected - 100, 330, 100));
    }
}

TEST_F(DeviceConfigWndTest, PreviewAspect)
{
    DeviceConfigWnd w(nullptr);
    // The box is 84 x 64 at (255, 72), centred on its middle. 1920 x 1080 keeps width 84 and cuts
    // 84*1080/1920 = 47.25 to 47 rows, with top 104-23 = 81. 1080 x 1920 keeps height 64 and gets
    // width 64*1080/1920 = 36, with left 297-18 = 279. A 720 x 576 picture gets 67 rows, taller
    // than the box. Zero and square sizes keep the full box.
    struct Case
    {
        int width, height;
        QRect preview;
    } cases[] = {
        {1920, 1080, QRect(255, 81, 84, 47)}, {720, 576, QRect(255, 71, 84, 67)}, // 67 rows: the height is cut, not rounded
        {480, 640, QRect(273, 72, 48, 64)},   {1080, 1920, QRect(279, 72, 36, 64)},
        {0, 0, QRect(255, 72, 84, 64)},       {500, 500, QRect(255, 72, 84, 64)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        // The same preview is reshaped case after case, so the 0 x 0 case also shows that the full
        // box comes back after a narrow shape.
        w.SetPreviewAspect(c.width, c.height);
        EXPECT_EQ(c.preview, w.preview()->geometry());
    }
}

// The lists as the card reports them. Every case runs on one window, so
// each also shows that a new device leaves nothing of the one before.
TEST_F(DeviceConfigWndTest, ListBuilding)
{
    AddCard();
    // This pair should appear on every audio row that reports channels; the check is in the
    // per-row loop below.
    manager->SetSDIChannels(3, 4);
    ASSERT_TRUE(manager->SetMediaType(Format(1280, 720, 50)));
    DeviceConfigWnd w(nullptr);
    w.show();
    TestLogCapture log;
    // The line logged when the card's active audio id is missing from its list, or when there is
    // no audio at all; the audio name then reads "***".
    const char *kMissing = "DeviceConfigWnd::UpdateAudioInputList: *** GetActiveAudioInput is NUL ***";

    struct Case
    {
        const char *name;
        std::vector<SVideoInputInfo> video;
        long long activeVideo;
        std::vector<SAudioInputInfo> audio;
        long long activeAudio;
        std::vector<int> videoTops;
        std::vector<bool> videoSelected;
        int videoHeight;
        QString videoName;
        int64_t videoId;
        std::vector<int> audioTops;
        QString audioName;
        int64_t audioId;
        bool missingLogged;
    } cases[] = {
        {"two inputs, the second active", {Video(0, "SDI"), Video(1, "HDMI", SVideoInputInfo::HDMI)}, 1,
         {Audio(0, "Embedded"), Audio(1, "Analog", SAudioInputInfo::ANALOG)}, 1, {0, 81}, {false, true}, 366,
         "HDMI", 1, {0, 81}, "Analog", 1, false},
        {"five inputs: rows every 81 pixels, the list grows and scrolls",
         {Video(0, "SDI 1"), Video(1, "SDI 2"), Video(2, "SDI 3"), Video(3, "SDI 4"), Video(4, "HDMI")}, 0,
         {Audio(5, "Embedded")}, 5, {0, 81, 162, 243, 324}, {true, false, false, false, false}, 405, "SDI 1", 0, {0},
         "Embedded", 5, false},
        {"no active video input: an empty video list", {Video(0, "SDI"), Video(1, "HDMI")}, -1,
         {Audio(0, "Embedded")}, 0, {}, {}, 366, "", -1, {0}, "Embedded", 0, false},
        {"the active ids are not listed", {Video(0, "SDI"), Video(1, "HDMI")}, 9, {Audio(0, "Embedded")}, 7,
         {0, 81}, {false, false}, 366, "", -1, {0}, "***", 0, true},
        {"no audio input at all", {Video(0, "SDI")}, 0, {}, -1, {0}, {true}, 366, "SDI", 0, {}, "***", 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        card->videoInputs = c.video;
        card->activeVideo = c.activeVideo;
        card->audioInputs = c.audio;
        card->activeAudio = c.activeAudio;
        // An empty audio list also marks the card as having no audio.
        card->hasAudio = !c.audio.empty();
        // The missing-audio line is counted before each rebuild, so each case checks only the
        // lines it logged itself.
        const int logged = int(log.messages().count(QString::fromLatin1(kMissing)));
        // Called again for every case on the same window: both lists are rebuilt from the card's
        // current state.
        w.SetCaptureDevice(manager);

        EXPECT_EQ(QStringLiteral("Studio Card Configuration"), w.heading()->text());
        EXPECT_EQ(c.videoTops, RowTops(w.videoRows()));
        EXPECT_EQ(c.videoSelected, Selected(w.videoRows()));
        EXPECT_EQ(c.videoHeight, w.videoContents()->height());
        EXPECT_EQ(c.videoName, w.videoInputName()->text());
        EXPECT_EQ(c.videoId, w.activeVideoInputId());
        EXPECT_EQ(c.audioTops, RowTops(w.audioRows()));
        EXPECT_EQ(c.audioName, w.audioInputName()->text());
        EXPECT_EQ(c.audioId, w.activeAudioInputId());
        EXPECT_EQ(c.missingLogged ? 1 : 0, log.messages().count(QString::fromLatin1(kMissing)) - logged);
        // findChildren also finds hidden widgets, so an equal count shows the previous device's
        // rows are removed at once, before any event runs.
        EXPECT_EQ(int(c.videoTops.size()), w.videoContents()->findChildren<DeviceConfInputItemWidget *>().size())
            << "the rows of the device before are gone";
        // Lets the scroll area take the new contents height before the scroll bar's range is read.
        QApplication::processEvents();
        // The range is non-zero only when the contents exceed the 366-pixel view, as in the
        // five-row case: 405 > 366.
        EXPECT_EQ(c.videoHeight > 366, w.videoList()->verticalScrollBar()->maximum() > 0);
        for (size_t i = 0; i < w.videoRows().size(); ++i) {
            DeviceConfInputItemWidget *row = w.videoRows()[i];
            EXPECT_TRUE(row->isEnabled());
            EXPECT_EQ(c.video[i].m_id, row->inputId());
            // The selected row shows the manager's current format.
            if (row->IsSelected()) {
                ASSERT_TRUE(row->GetMediaType());
                EXPECT_EQ(manager->GetMediaType()->GetName(), row->GetMediaType()->GetName());
            }
        }
        for (DeviceConfInputItemWidget *row : w.audioRows()) {
            int left = 0, right = 0;
            // Rows that report no channel pair are skipped. Rows that do report one show the
            // manager's 3 and 4, with 16 choices per combo.
            if (row->GetAudioChannels(left, right)) {
                EXPECT_EQ(3, left);
                EXPECT_EQ(4, right);
                EXPECT_EQ(16, row->leftCombo()->count());
            }
        }
    }

    // A long list, scrolled to its end, for the eye.
    card->videoInputs.clear();
    // Seven rows, alternating SDI and HDMI, with the sixth active, for a screenshot scrolled to
    // the end.
    for (int i = 0; i < 7; ++i)
        card->videoInputs.push_back(Video(i, i % 2 ? "HDMI" : "SDI", i % 2 ? SVideoInputInfo::HDMI : SVideoInputInfo::SDI));
    card->activeVideo = 5;
    card->audioInputs = {Audio(0, "Embedded"), Audio(1, "Analog", SAudioInputInfo::ANALOG)};
    card->activeAudio = 0;
    w.SetCaptureDevice(manager);
    QApplication::processEvents();
    w.videoList()->verticalScrollBar()->setValue(w.videoList()->verticalScrollBar()->maximum());
    // Seven rows at the 81-pixel pitch: 567 pixels of contents.
    EXPECT_EQ(7 * 81, w.videoContents()->height());
    Shot(&w, QStringLiteral("device_config_long_list"));
}

TEST_F(DeviceConfigWndTest, RecorderRowsAreShownButLocked)
{
    AddCard("H.264 Pro Recorder");
    // With the card named as the recorder, every row of both lists is disabled, even with ordinary
    // input kinds.
    card->videoInputs = {Video(0, "HDMI", SVideoInputInfo::HDMI), Video(1, "SDI")};
    card->audioInputs = {Audio(0, "HDMI", SAudioInputInfo::HDMI), Audio(1, "Analog", SAudioInputInfo::ANALOG)};
    manager->SetMediaType(Format(1280, 720, 50));
    DeviceConfigWnd w(nullptr);
    w.SetCaptureDevice(manager);
    ASSERT_EQ(2u, w.videoRows().size());
    ASSERT_EQ(2u, w.audioRows().size());
    for (auto *row : w.videoRows())
        EXPECT_FALSE(row->isEnabled());
    for (auto *row : w.audioRows())
        EXPECT_FALSE(row->isEnabled());
    w.show();
    // A click on a locked row changes nothing on the card.
    Click(w.videoRows()[1]);
    // A click on a disabled row reaches no handler: the card keeps input 0 and no capture is
    // started.
    EXPECT_EQ(0, card->activeVideo);
    EXPECT_EQ(0, card->starts.load());
    Shot(&w, QStringLiteral("device_config_recorder"));
}

// Each choice, made as a user would, and what the card then holds.
TEST_F(DeviceConfigWndTest, ChoicesApplyToTheCardAtOnce)
{
    // The card's formats: input 0 lists hd and small, input 1 lists sd and small, and input 2
    // lists hd. Index 1 in a row's combo is therefore small. A channel combo's index i is channel
    // i+1, as the 5 and 7 results show.
    const MediaTypePtr hd = Format(1920, 1080, 30), sd = Format(720, 576, 25), small = Format(640, 360, 25);
    struct Case
    {
        const char *name;
        std::function<void(DeviceConfigWnd &)> act;
        int64_t activeVideo, activeAudio;
        int restarts; // captures started by the act
        bool capturing, grabbing;
        MediaTypePtr format;
        std::vector<bool> videoSelected, audioSelected;
        QString videoName, audioName;
        int left, right;
    } cases[] = {
        {"another video row: capture restarts on it in its format",
         [](DeviceConfigWnd &w) { Click(w.videoRows()[1]); }, 1, 0, 1, true, true, sd, {false, true, false},
         {true, false, false}, "HDMI", "Embedded", 3, 4},
        {"a refused video row: unselected, name emptied, capture stopped",
         [](DeviceConfigWnd &w) { Click(w.videoRows()[2]); }, 0, 0, 0, false, true, hd, {true, false, false},
         {true, false, false}, "", "Embedded", 3, 4},
        {"another size in the selected row: re-activated at once",
         [](DeviceConfigWnd &w) { Pick(w.videoRows()[0]->mediaTypeCombo(), 1); }, 0, 0, 1, true, true, small,
         {true, false, false}, {true, false, false}, "SDI", "Embedded", 3, 4},
        {"another size in an unselected row: only remembered",
         [](DeviceConfigWnd &w) { Pick(w.videoRows()[1]->mediaTypeCombo(), 1); }, 0, 0, 0, true, true, hd,
         {true, false, false}, {true, false, false}, "SDI", "Embedded", 3, 4},
        {"an SDI audio row with a channel chosen before: its pair set",
         [](DeviceConfigWnd &w) {
             Pick(w.audioRows()[1]->leftCombo(), 4);
             Click(w.audioRows()[1]);
         },
         0, 1, 1, true, true, hd, {true, false, false}, {false, true, false}, "SDI", "SDI Audio", 5, 4},
        {"a channel in the selected embedded row: the pair set at once",
         [](DeviceConfigWnd &w) { Pick(w.audioRows()[0]->leftCombo(), 6); }, 0, 0, 1, true, true, hd,
         {true, false, false}, {true, false, false}, "SDI", "Embedded", 7, 4},
        {"an analog row: no pair of its own, the default pair",
         [](DeviceConfigWnd &w) { Click(w.audioRows()[2]); }, 0, 3, 1, true, true, hd, {true, false, false},
         {false, false, true}, "SDI", "Analog", 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AddCard();
        card->videoInputs = {Video(0, "SDI"), Video(1, "HDMI", SVideoInputInfo::HDMI), Video(2, "Component")};
        // Ids the card refuses to activate. Video input 2 is refused; no listed input has id 12.
        card->refused = {2, 12};
        card->inputFormats = {{0, {hd, small}}, {1, {sd, small}}, {2, {hd}}};
        card->audioInputs = {Audio(0, "Embedded"), Audio(1, "SDI Audio", SAudioInputInfo::SDI),
                             Audio(3, "Analog", SAudioInputInfo::ANALOG)};
        card->activeVideo = 0;
        card->activeAudio = 0;
        // Set before the window is built, so the selected row shows hd and an untouched case still
        // reports hd afterwards.
        ASSERT_TRUE(manager->SetMediaType(hd));
        manager->SetSDIChannels(3, 4);
        DeviceConfigWnd w(nullptr);
        w.SetCaptureDevice(manager);
        w.show();
        // Grabbing and monitoring start after the window exists, so the start count taken next
        // measures only the restarts caused by the act.
        manager->EnableAudioGrabbing();
        manager->StartMonitoring();
        const int starts = card->starts;
        c.act(w);
        EXPECT_EQ(c.restarts, card->starts - starts);
        EXPECT_EQ(c.activeVideo, card->activeVideo);
        EXPECT_EQ(c.activeAudio, card->activeAudio);
        EXPECT_EQ(c.capturing, manager->Monitoring());
        EXPECT_EQ(c.grabbing, manager->IsAudioGrabbingEnabled());
        EXPECT_EQ(c.format, manager->GetMediaType());
        EXPECT_EQ(c.videoSelected, Selected(w.videoRows()));
        EXPECT_EQ(c.audioSelected, Selected(w.audioRows()));
        EXPECT_EQ(c.videoName, w.videoInputName()->text());
        EXPECT_EQ(c.audioName, w.audioInputName()->text());
        int left = 0, right = 0;
        manager->GetSDIChannels(left, right);
        EXPECT_EQ(c.left, left);
        EXPECT_EQ(c.right, right);
        // Stopped before the next case's AddCard replaces the card and the manager.
        manager->StopMonitoring();
    }
}

// A refused audio row: the capture goes on without the device's audio and
// the row chosen before stays selected; a remembered size is used when its
// row is chosen later.
TEST_F(DeviceConfigWndTest, RefusedAudioAndARememberedSize)
{
    const MediaTypePtr hd = Format(1920, 1080, 30), small = Format(640, 360, 25);
    AddCard();
    card->videoInputs = {Video(0, "SDI"), Video(1, "HDMI", SVideoInputInfo::HDMI)};
    card->inputFormats = {{0, {hd}}, {1, {hd, small}}};
    card->audioInputs = {Audio(0, "Embedded"), Audio(5, "AES/EBU", SAudioInputInfo::AES_EBU)};
    // Audio id 5, the AES/EBU row, is refused.
    card->refused = {5};
    ASSERT_TRUE(manager->SetMediaType(hd));
    DeviceConfigWnd w(nullptr);
    w.SetCaptureDevice(manager);
    w.show();
    manager->EnableAudioGrabbing();
    const int starts = card->starts;
    // Choosing the refused row restarts capture once without the device's audio: grabbing goes
    // off, the embedded row stays selected and the audio name empties.
    Click(w.audioRows()[1]);
    EXPECT_EQ(0, card->activeAudio);
    EXPECT_TRUE(manager->Monitoring());
    EXPECT_EQ(starts + 1, card->starts.load());
    EXPECT_FALSE(manager->IsAudioGrabbingEnabled());
    EXPECT_EQ((std::vector<bool>{true, false}), Selected(w.audioRows()));
    EXPECT_TRUE(w.audioInputName()->text().isEmpty());

    // A size picked in the unselected HDMI row leaves the running format hd. The later click on
    // that row then activates it in the remembered small size.
    Pick(w.videoRows()[1]->mediaTypeCombo(), 1);
    EXPECT_EQ(hd, manager->GetMediaType());
    Click(w.videoRows()[1]);
    EXPECT_EQ(small, manager->GetMediaType());
    EXPECT_EQ(1, card->activeVideo);
    EXPECT_TRUE(manager->Monitoring());
}

// The simulated DeckLink card through the device library: free-running
// pictures and tone on the simulator's input thread.
class DeviceConfigWndOnDeckLink : public DeviceConfigWndTest
{
protected:
    void SetUp() override
    {
        DeviceConfigWndTest::SetUp();
        // Two modes differing in size, rate and colour space give the second input's row two sizes
        // to choose from.
        m_sim.sim.SetCards({sourcestest::TwoInputCard(
            {{DeckLinkFourCC("t25p"), "Test 25p", 320, 180, 1000, 25000, 0, bmdDisplayModeColorspaceRec709},
             {DeckLinkFourCC("t30p"), "Test 30p", 320, 240, 1000, 30000, 0, bmdDisplayModeColorspaceRec601}})});
        // In free run, the simulator sends pictures and tone on its own input thread without any
        // test driving it.
        m_sim.sim.SetFreeRun(true);
        // Replaces the base fixture's manager with one that selects the simulated card by its
        // library path.
        manager = std::make_shared<CaptureManager>(std::make_shared<NullCameraSide>());
        ASSERT_TRUE(manager->SelectDevice(kDeckLinkPath));
    }

    void TearDown() override
    {
        if (manager) {
            // Capture stops and both allocators are detached before the manager goes, so no
            // capture-thread callback reaches a receiver that a test has already destroyed.
            manager->StopMonitoring();
            manager->SetVideoAllocator(nullptr, -1);
            manager->SetAudioAllocator(nullptr, -1);
        }
        manager.reset();
        m_sim.sim.SetFreeRun(false);
        // Checked only after the manager is gone and free run is off, so every reference the
        // capture held on the simulator has been released.
        m_sim.ExpectCleanCard();
        DeviceConfigWndTest::TearDown();
    }

    sourcestest::SimulatedCard m_sim;
};

// The recorder as the device library reports it, through the capture
// manager's recorder list: both lists filled, every row locked.
TEST_F(DeviceConfigWndTest, LibraryRecorderRowsAreLocked)
{
    sourcestest::SimulatedCard simulator;
    sourcestest::PluggedRecorder plugged(simulator.sim);
    {
        auto recorder = std::make_shared<CaptureManager>(std::make_shared<NullCameraSide>());
        ASSERT_TRUE(recorder->SelectDevice(sourcestest::PluggedRecorder::kId));
        ASSERT_EQ("H.264 Pro Recorder", recorder->GetDeviceConfigurator()->GetName());
        DeviceConfigWnd w(nullptr);
        w.SetCaptureDevice(recorder);
        EXPECT_EQ(QStringLiteral("H.264 Pro Recorder Configuration"), w.heading()->text());
        ASSERT_FALSE(w.videoRows().empty());
        ASSERT_FALSE(w.audioRows().empty());
        for (auto *row : w.videoRows())
            EXPECT_FALSE(row->isEnabled());
        for (auto *row : w.audioRows())
            EXPECT_FALSE(row->isEnabled());
        // The recorder's first video row lists H.264 as its first format.
        EXPECT_EQ(QStringLiteral("H.264"), w.videoRows()[0]->formatCombo()->itemText(0));
    }
}

// Converts each picture on the card's capture thread and hands it to the
// window, as the controller does.
class PictureReceiver : public CommandTarget
{
public:
    explicit PictureReceiver(DeviceConfigWnd *window) : CommandTarget(nullptr, "PictureReceiver"), m_window(window) {}
    void AddPacket(Packet *packet) override
    {
        // Takes ownership of every packet, audio included, so each is deleted exactly once whether
        // it is shown or not.
        std::unique_ptr<Packet> owned(packet);
        if (packet->GetType() != Packet::PAK_VIDEO)
            return;
        // The picture is converted to the preview's view size. A null result means the converter
        // refused it, and the picture is dropped.
        std::unique_ptr<VideoFrame> rgb(ColorspaceConverterCommander::ColorspaceConvertToRgb(
            static_cast<VideoFrame *>(packet), m_window->preview()->ViewWidth(), m_window->preview()->ViewHeaight()));
        if (!rgb)
            return;
        // Called on the card's capture thread, not the GUI thread, as the controller calls it.
        m_window->setImage(reinterpret_cast<char *>(rgb->GetData()), rgb->m_width, rgb->m_height, 32, rgb->m_bottom_up,
                           true, 3);
        // Atomic because the main thread reads this count while the capture thread raises it.
        ++pictures;
    }
    std::atomic<int> pictures{0};

private:
    DeviceConfigWnd *m_window;
};

TEST_F(DeviceConfigWndOnDeckLink, ListsTheCardAndAnotherInputRestartsCaptureOnIt)
{
    DeviceConfigWnd w(nullptr);
    w.SetCaptureDevice(manager);
    w.show();
    EXPECT_EQ(QStringLiteral("Simulated Card Configuration"), w.heading()->text());
    ASSERT_EQ(2u, w.videoRows().size());
    EXPECT_EQ((std::vector<bool>{true, false}), Selected(w.videoRows()));
    ASSERT_FALSE(w.audioRows().empty());
    EXPECT_FALSE(w.videoInputName()->text().isEmpty());

    // The second input, in its second size.
    DeviceConfInputItemWidget *other = w.videoRows()[1];
    // The second size is picked before the click, so the activation must use the size remembered
    // in that row.
    Pick(other->mediaTypeCombo(), 1);
    const MediaTypePtr chosen = other->GetMediaType();
    ASSERT_TRUE(chosen);
    Click(other);
    EXPECT_EQ(1, manager->GetDeviceConfigurator()->GetActiveVideoInput());
    EXPECT_EQ(chosen->GetName(), manager->GetMediaType()->GetName());
    EXPECT_TRUE(manager->Monitoring());
    EXPECT_EQ((std::vector<bool>{false, true}), Selected(w.videoRows()));
    EXPECT_EQ(other->nameLabel()->text(), w.videoInputName()->text());
    long width = 0, height = 0;
    // The card's resolution must match the chosen format, which shows the size reached the card
    // and not just the combo.
    manager->GetResolution(width, height);
    EXPECT_EQ(chosen->GetWidth(), width);
    EXPECT_EQ(chosen->GetHeight(), height);
}

// Pictures arrive on the card's thread while the main thread repaints and
// rebuilds the lists; the preview ends up holding the card's pattern: every
// row one colour, the rows differing.
TEST_F(DeviceConfigWndOnDeckLink, PicturesOnTheCaptureThreadWhileTheListsAreRebuilt)
{
    DeviceConfigWnd w(nullptr);
    w.SetCaptureDevice(manager);
    long width = 0, height = 0;
    manager->GetResolution(width, height);
    // Shapes the preview like the card's picture, so the probed buffer has the rows of a real
    // picture.
    w.SetPreviewAspect(int(width), int(height));
    w.show();
    PictureReceiver receiver(&w);
    // Both video and audio go to the receiver, which deletes the audio packets unused.
    manager->SetVideoAllocator(&receiver, 0);
    manager->SetAudioAllocator(&receiver, 0);
    manager->EnableAudioGrabbing();
    manager->StartMonitoring();
    ASSERT_TRUE(manager->Monitoring());
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    // Runs for at least 1.5 s and until ten pictures have come. Each pass rebuilds both lists and
    // repaints while pictures keep arriving.
    while (std::chrono::steady_clock::now() < end || receiver.pictures < 10) {
        w.SetCaptureDevice(manager);
        w.repaint();
        QTest::qWait(20);
        // If no pictures come, the test fails 10 s after the minimum run instead of looping
        // forever.
        ASSERT_LT(std::chrono::steady_clock::now(), end + std::chrono::seconds(10)) << "no pictures came";
    }
    manager->StopMonitoring();
    // Detached before the receiver goes out of scope at the end of the test; the buffer itself is
    // read under the preview's lock.
    manager->SetVideoAllocator(nullptr, -1);
    manager->SetAudioAllocator(nullptr, -1);

    const auto rows = PreviewWindowProbe::Rows(*w.preview());
    ASSERT_EQ(size_t(w.preview()->ViewHeaight()), rows.size());
    ASSERT_GT(rows.size(), 10u);
    int distinct = 0;
    for (size_t y = 0; y < rows.size(); ++y) {
        for (uint32_t pixel : rows[y])
            ASSERT_LE(std::abs(int(qGreen(pixel)) - int(qGreen(rows[y][0]))), 2) << "row " << y << " is one colour";
        if (y > 0 && rows[y][0] != rows[y - 1][0])
            ++distinct;
    }
    // More than half of the neighbouring row pairs must differ, matching the card's pattern.
    EXPECT_GT(distinct, int(rows.size()) / 2) << "the rows differ, as the card's pattern does";
    w.preview()->resetOfflineMode();
    w.repaint();
    Shot(&w, QStringLiteral("device_config_decklink"));
}

// The card pulled while the window is open: choosing a row crashes nothing
// and the window still closes.
TEST_F(DeviceConfigWndOnDeckLink, CardPulledWhileOpen)
{
    DeviceConfigWnd w(nullptr);
    w.SetCaptureDevice(manager);
    w.show();
    // An empty card list pulls the simulated card while the window is still open.
    m_sim.sim.SetCards({});
    // Waits until the manager's device list no longer shows the card, so the following clicks act
    // on a pulled device.
    ASSERT_TRUE(WaitFor([&] {
        std::vector<CaptureDeviceInfo> list;
        manager->GetDeviceList(list);
        for (const CaptureDeviceInfo &info : list)
            if (info.m_id == kDeckLinkPath)
                return false;
        return true;
    })) << "the library reports the card gone";
    // The lists built before the pull still show both inputs.
    ASSERT_EQ(2u, w.videoRows().size());
    Click(w.videoRows()[1]);
    // A channel is picked only on a selected audio row whose combo is visible.
    for (DeviceConfInputItemWidget *row : w.audioRows())
        if (row->IsSelected() && row->leftCombo()->isVisible())
            Pick(row->leftCombo(), 2);
    // Escape is posted into exec's loop, and the window must still end with RESULT_CANCEL.
    QTimer::singleShot(0, &w, [&] { QTest::keyClick(&w, Qt::Key_Escape); });
    EXPECT_EQ(DeviceConfigWnd::RESULT_CANCEL, w.exec());
    EXPECT_FALSE(w.isVisible());
}

} // namespace
