// The mixer window: its layout, the one slider scale and the dB text, the
// master highlight, mono and stereo, the row meters, the headphone
// monitor's command, keys, painting, the list's height and its teardown.

#include "MixerTestSupport.h"

#include "AudioProcessing/VolumeSliderScale.h"
#include "Commanders/audio/AudioRecorderMix.h"
#include "support/CommandRecorder.h"
#include "support/LogCapture.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/Label.h"
#include "toolkit/ScrollBar.h"
#include "toolkit/Slider.h"
#include "toolkit/UvMeter.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <limits>

namespace {

// Linear gain of +18 dB, about 7.943; the window's range test checks that the root's maximum
// volume equals it, and the dB test expects it to print as "+18.0".
const double kMax = std::pow(10.0, 18.0 / 20.0);

// Loads an image from the mixer's resource folder by file name, so rendered pixels can be compared
// against the bare skin they are drawn over.
QImage Skin(const char *name)
{
    return QImage(QStringLiteral(":/res/transp/AudioMixWnd/") + QLatin1String(name));
}

using MixerWindowTest = MixerFixture;

} // namespace

// Covers all 1025 positions, including 1024, which is one past the sliders' top of 1023. Each
// position must map to a gain and back to exactly the same integer, so the rounding in
// ConvertVolume2Pos has to undo ConvertPos2Volume at every step.
TEST(MixerScale, EveryPositionComesBackThroughItsGain)
{
    for (int p = 0; p <= 1024; ++p) {
        const double g = AudioMixerWindow::ConvertPos2Volume(p, 0.0, kMax);
        ASSERT_EQ(AudioMixerWindow::ConvertVolume2Pos(g, 0.0, kMax), p) << p;
    }
}

// The scale has two straight halves. From 0 to 1 the gain covers positions 0..512, so 0.5 gives
// 256. From 1 to kMax it covers 512 more steps. For 2.0, (2-1)/(kMax-1)*512 is 73.74; adding 512
// and 0.5 gives 586.24, which becomes 586.
TEST(MixerScale, GainsOutsideTheRangeAreNotClampedButStayIntegers)
{
    struct Case
    {
        const char *name;
        double volume;
        int position;
    };
    // A negative gain shows that the int conversion truncates toward zero: -0.5*512+0.5 is -255.5,
    // giving -255. NaN is expected to land on unity (512). For ±1e300 the table expects
    // ±1000000000.
    const Case cases[] = {
        {"unity", 1.0, 512},
        {"just below unity", 0.999, 511},
        {"just above unity", 1.001, 512},
        {"silence", 0.0, 0},
        {"half", 0.5, 256},
        {"double", 2.0, 586},
        {"the maximum, one past the sliders", kMax, 1024},
        {"past the maximum", 10.0, int((10.0 - 1) / (kMax - 1) * 512 + 0.5 + 512)},
        {"negative", -0.5, -255},
        {"not a number: unity", std::numeric_limits<double>::quiet_NaN(), 512},
        {"far past the maximum stays on its side", 1e300, 1000000000},
        {"far below stays on its side", -1e300, -1000000000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AudioMixerWindow::ConvertVolume2Pos(c.volume, 0.0, kMax), c.position);
    }
    // Another minimum moves the lower half only.
    EXPECT_EQ(AudioMixerWindow::ConvertVolume2Pos(0.5, 0.5, kMax), 0);
    EXPECT_DOUBLE_EQ(AudioMixerWindow::ConvertPos2Volume(256, 0.5, kMax), 0.75);
}

// The recorder's master gain must be the mixer position as a fraction of 1024. Unity is position
// 512, so it gives 0.5f, and kMax gives 1.0f.
TEST(MixerScale, TheRecordersShareTheScale)
{
    for (double v : {0.0, 0.3, 1.0, 1.7, 5.0, kMax}) {
        SCOPED_TRACE(v);
        EXPECT_FLOAT_EQ(AudioRecorderMix::MasterGainOf(v),
                        float(AudioMixerWindow::ConvertVolume2Pos(v, 0.0, volume_scale::MaxVolume())) / 1024.0f);
    }
}

// The text is the gain in dB with one decimal. A zero gain gives "-inf". One slider step above
// unity is 1+(kMax-1)/512 ≈ 1.01356, or 0.117 dB, which prints as "+0.1". The plus sign appears
// only above a threshold that lies between 0.000087 and 0.000091 dB.
TEST(MixerScale, GainTextInDecibels)
{
    struct Case
    {
        double volume;
        const char *text;
    };
    const Case cases[] = {
        {0.0, "-inf"},
        {1.0, "0.0"},
        {2.0, "+6.0"},
        {0.5, "-6.0"},
        {1.0 + (kMax - 1) / 512, "+0.1"}, // one slider step above unity
        {1.00001, "0.0"},                 // 0.000087 dB: too small for the sign
        {1.0000105, "+0.0"},              // 0.000091 dB
        {kMax, "+18.0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.volume);
        EXPECT_EQ(AudioMixerWindow::VolumeToDbText(c.volume).toStdString(), c.text);
    }
}

// The window's own converters use the root's maximum. Position 1023 gives 1+511/512*(kMax-1) ≈
// 7.9297, and only position 1024 reaches the maximum exactly.
TEST_F(MixerWindowTest, TheWindowsRangeIsTheRootsMaximum)
{
    AudioMixerWindow &w = Make();
    EXPECT_EQ(root->maxVolume(), volume_scale::MaxVolume());
    EXPECT_NEAR(root->maxVolume(), 7.943282347, 1e-9);
    EXPECT_EQ(w.PosToVolume(512), 1.0);
    EXPECT_EQ(w.PosToVolume(0), 0.0);
    EXPECT_EQ(w.PosToVolume(256), 0.5);
    EXPECT_NEAR(w.PosToVolume(1023), 7.9297, 1e-4);
    EXPECT_EQ(w.PosToVolume(1024), root->maxVolume());
    EXPECT_EQ(w.VolumeToPos(root->maxVolume()), 1024);
    EXPECT_EQ(w.VolumeToPos(2.0), 586);

    // The sliders hold a far-off position to their range when it is set.
    struct Case
    {
        double volume;
        int value;
    } cases[] = {{1e300, 1023}, {kMax, 1023}, {-5.0, 0}, {std::nan(""), 512}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.volume);
        w.m_sliderMasterVolume->setValue(w.VolumeToPos(c.volume));
        EXPECT_EQ(w.m_sliderMasterVolume->value(), c.value);
    }
}

// Fixes the window at 946x455 and fixes each control's geometry and visibility. In the default
// stereo state the mono combo exists but is hidden.
TEST_F(MixerWindowTest, ControlsTakeTheirPlaces)
{
    AudioMixerWindow &w = Make();
    EXPECT_EQ(w.size(), QSize(946, 455));
    EXPECT_EQ(w.sizeHint(), QSize(946, 455));
    EXPECT_EQ(w.captionRect(), QRect(25, 0, 896, 60));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tolvane Quillon - Audio Mixer"));
    EXPECT_EQ(w.windowFlags(), CustomDialog::WndFlags());
    EXPECT_TRUE(w.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(w.testAttribute(Qt::WA_MouseTracking));

    struct Case
    {
        const char *name;
        QWidget *widget;
        QRect place;
        bool visible;
    };
    // The master highlight is checked at the unity handle position, where it spans rows 226 to
    // 324.
    const Case cases[] = {
        {"close button", w.m_btnClose, {898, 30, 18, 19}, true},
        {"ADD SOURCE", w.m_btnNewSource, {40, 390, 118, 26}, true},
        {"auto-mix", w.m_checkAutoMix, {180, 390, 100, 26}, true},
        {"headphone monitor", w.m_checkHeadphoneMonitor, {300, 390, 160, 26}, true},
        {"master mute", w.m_checkMasterMute, {859, 325, 38, 24}, true},
        {"master slider", w.m_sliderMasterVolume, {857, 103, 42, 222}, true},
        {"master highlight at unity", w.m_labelMasterSliderHl, QRect(QPoint(857, 226), QPoint(898, 324)), true},
        {"left meter", w.m_uvMeterLeft, {728, 99, 10, 252}, true},
        {"right meter", w.m_uvMeterRight, {794, 99, 10, 252}, true},
        {"left meter background", w.m_labelUvBgLeft, {713, 69, 63, 296}, true},
        {"right meter background", w.m_labelUvBgRight, {773, 69, 63, 296}, true},
        {"master dB", w.m_labelMasterDb, {860, 89, 20, 11}, true},
        {"left lamp", w.m_btnOverloadLeft, {715, 70, 36, 27}, true},
        {"right lamp", w.m_btnOverloadRight, {781, 70, 36, 27}, true},
        {"mono combo, hidden in stereo", w.m_comboMonoMode, {710, 356, 100, 20}, false},
        {"list", w.m_scrollArea, {27, 75, 677, 304}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.widget->geometry(), c.place);
        EXPECT_EQ(c.widget->isVisibleTo(&w), c.visible);
    }
    EXPECT_EQ(w.m_scrollArea->objectName(), QStringLiteral("AudioScrollArea"));
    EXPECT_EQ(w.m_scrollContents->objectName(), QStringLiteral("AudioScrollAreaWidgetContents"));
    EXPECT_EQ(w.m_scrollArea->widget(), w.m_scrollContents);
    EXPECT_EQ(w.m_scrollArea->verticalScrollBar(), w.m_scrollBar);
    EXPECT_EQ(w.m_scrollArea->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(w.m_scrollArea->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The list contents start at the scroll area's full 677x304, matching the three-row minimum
    // checked by the list height test.
    EXPECT_EQ(w.m_scrollContents->geometry(), QRect(0, 0, 677, 304));
    EXPECT_EQ(w.m_sliderMasterVolume->minimum(), 0);
    EXPECT_EQ(w.m_sliderMasterVolume->maximum(), 1023);
    EXPECT_EQ(w.m_sliderMasterVolume->value(), 512);
    EXPECT_EQ(w.m_labelMasterDb->text(), QStringLiteral("0.0"));
    EXPECT_FALSE(w.m_btnOverloadLeft->isEnabled());
    EXPECT_FALSE(w.m_btnOverloadRight->isEnabled());
    // The combo's item order must follow MonoMode, because the mono test selects items by the
    // clamped mode's index.
    ASSERT_EQ(w.m_comboMonoMode->count(), 4);
    const char *items[] = {"Sum", "Average", "Left", "Right"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(w.m_comboMonoMode->itemText(i).toStdString(), items[i]);
    EXPECT_EQ(w.m_comboMonoMode->toolTip(), QStringLiteral("Mono mode"));
    EXPECT_FALSE(w.monoFlag());
    EXPECT_EQ(w.monoMode(), MONO_SUM_CLIP);
}

// The fake desktop has two screens given as rectangle pairs. The centring uses the second
// rectangle of each pair, 1080 rather than 1040 tall for the first screen, and the union of both
// screens, 3200 wide. That gives x=(3200-946)/2=1127 and y=(1080-455)/2=312.
TEST_F(MixerWindowTest, FirstPlacedInTheMiddleOfTheWholeDesktop)
{
    DesktopHandler::SetScreenSource([] {
        DesktopHandler::ScreenList list;
        list.screens.push_back({{0, 0, 1920, 1040}, {0, 0, 1920, 1080}});
        list.screens.push_back({{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}});
        return list;
    });
    AudioMixerWindow &w = Make();
    EXPECT_EQ(w.pos(), QPoint((3200 - 946) / 2, (1080 - 455) / 2));
}

TEST_F(MixerWindowTest, TheFaceCarriesItsCaptionsWithAShadowBelow)
{
    AudioMixerWindow &w = Make();
    // Renders the whole face with no flags so captions can be told apart from the bare background
    // skin.
    const QImage face = Painted(&w, QRegion(0, 0, 946, 455), {});
    const QImage bare = Skin("audioMixBox.png").convertToFormat(QImage::Format_ARGB32_Premultiplied);
    struct Case
    {
        const char *name;
        QRect box;
    };
    const Case cases[] = {
        {"MASTER", {840, 70, 76, 10}}, {"MUTE", {840, 358, 76, 10}}, {"dB", {880, 90, 14, 10}},
        {"-dB", {450, 59, 20, 10}},    {"+dB", {638, 59, 20, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Ink: brighter than the face; shadow: darker than it.
        int ink = 0, shadowUnderInk = 0, topInk = 1000, topShadow = 1000;
        // Ink must beat the skin's grey level by more than 20, so slight blending is not counted
        // as text. Any darkening counts as shadow.
        const auto brighter = [&](int x, int y) { return qGray(face.pixel(x, y)) > qGray(bare.pixel(x, y)) + 20; };
        const auto darker = [&](int x, int y) { return qGray(face.pixel(x, y)) < qGray(bare.pixel(x, y)); };
        // The scan runs one row past each box so that a shadow under the last row of letters is
        // still seen.
        for (int y = c.box.top(); y <= c.box.bottom() + 1; ++y) {
            for (int x = c.box.left(); x <= c.box.right(); ++x) {
                if (brighter(x, y)) {
                    ++ink;
                    topInk = std::min(topInk, y);
                    shadowUnderInk += darker(x, y + 1);
                } else if (darker(x, y)) {
                    // Only darker pixels that are not ink feed topShadow, so the test can check
                    // that the shadow starts below the first ink row.
                    topShadow = std::min(topShadow, y);
                }
            }
        }
        EXPECT_GT(ink, 3);
        EXPECT_GT(shadowUnderInk, 0);
        EXPECT_GT(topShadow, topInk) << "the shadow lies below the text";
    }
    // The title, right of the title band's corner.
    EXPECT_NE(face.copy(32, 32, 80, 14), bare.copy(32, 32, 80, 14));
}

// The highlight fills from the handle down to row 324. Position 512 starts it at 226, 1023 at 127
// and 100 at 305. Position 0 gives top 325, one past the bottom, so the rectangle is empty, while
// position 1 still keeps one row.
TEST_F(MixerWindowTest, MasterHighlightFollowsTheHandle)
{
    AudioMixerWindow &w = Make();
    struct Case
    {
        int position;
        int top; // to 324; above it, empty
    };
    const Case cases[] = {{1023, 127}, {512, 226}, {0, 325}, {1, 324}, {100, 305}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.position);
        // The highlight is refreshed explicitly after each position change, and only its geometry
        // is inspected.
        w.m_sliderMasterVolume->setSliderPosition(c.position);
        w.UpdateMasterSliderHl();
        const QRect hl = w.m_labelMasterSliderHl->geometry();
        EXPECT_EQ(hl.top(), c.top);
        EXPECT_EQ(hl.left(), 857);
        EXPECT_EQ(hl.width(), 42);
        if (c.top <= 324) {
            EXPECT_EQ(hl.bottom(), 324);
        } else {
            EXPECT_TRUE(hl.isEmpty());
        }
    }
}

TEST_F(MixerWindowTest, MonoModeClampsAndSwapsTheStereoControlsForTheCombo)
{
    AudioMixerWindow &w = Make();
    struct Case
    {
        bool mono;
        int mode;
        MonoMode stored;
        const char *item;
    };
    // Out-of-range modes are clamped into the combo's four items: 7 becomes MONO_RIGHT and -2
    // becomes MONO_SUM_CLIP. The mode is stored and shown even when mono is off.
    const Case cases[] = {
        {true, 7, MONO_RIGHT, "Right"}, {false, -2, MONO_SUM_CLIP, "Sum"}, {true, 1, MONO_AVERAGE, "Average"},
        {true, 2, MONO_LEFT, "Left"},   {false, 3, MONO_RIGHT, "Right"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mono) + " " + std::to_string(c.mode));
        w.SetMonoMode(c.mono, MonoMode(c.mode));
        EXPECT_EQ(w.monoFlag(), c.mono);
        EXPECT_EQ(w.monoMode(), c.stored);
        EXPECT_EQ(w.m_comboMonoMode->currentText().toStdString(), c.item);
        EXPECT_EQ(w.m_comboMonoMode->isVisibleTo(&w), c.mono);
        // Mono hides the right meter, its background and its lamp and shows the combo in their
        // place. The left set stays visible in both modes.
        for (QWidget *stereo : {static_cast<QWidget *>(w.m_uvMeterRight), static_cast<QWidget *>(w.m_labelUvBgRight),
                                static_cast<QWidget *>(w.m_btnOverloadRight)})
            EXPECT_EQ(stereo->isVisibleTo(&w), !c.mono);
        for (QWidget *always : {static_cast<QWidget *>(w.m_uvMeterLeft), static_cast<QWidget *>(w.m_labelUvBgLeft),
                                static_cast<QWidget *>(w.m_btnOverloadLeft)})
            EXPECT_TRUE(always->isVisibleTo(&w));
    }
}

// Escape is accepted but neither closes nor finishes the dialog, so result() stays 0. Any other
// key is left unaccepted, so it can reach other handlers.
TEST_F(MixerWindowTest, EscapeIsSwallowedOtherKeysGoOn)
{
    AudioMixerWindow &w = Make();
    w.show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.result(), 0);

    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&w, &other);
    EXPECT_FALSE(other.isAccepted()) << "the dialog passes a key it has no use for";
    EXPECT_TRUE(w.isVisible());
}

// A paint request of exactly 10x18 draws nothing, while one pixel more in either direction draws
// the face. Each round also checks that a row deletion requested through onbtnDeletePressed is not
// run during painting.
TEST_F(MixerWindowTest, PaintsItsFaceButNotTenByEighteenAndLeavesDeletionToTheEventLoop)
{
    RecordingMixerWindow &w = Make();
    const QWidget::RenderFlags own = {};
    const QImage face = Skin("audioMixBox.png").convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A strip with no caption, where painted pixels must equal the bare skin exactly.
    const QRect plain(400, 20, 60, 5); // no caption there
    struct Case
    {
        const char *name;
        QRect request;
        bool paints;
    };
    const Case cases[] = {
        {"exactly 10 x 18 is ignored", {400, 20, 10, 18}, false},
        {"one pixel wider paints", {400, 20, 11, 18}, true},
        {"one pixel taller paints", {400, 20, 10, 19}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        w.onbtnDeletePressed(2);
        const QImage img = Painted(&w, c.request, own);
        EXPECT_EQ(!AllTransparent(img), c.paints);
        if (c.paints) {
            // Only the overlap with the caption-free strip is compared; elsewhere captions change
            // the pixels.
            EXPECT_EQ(img.copy(c.request & plain), face.copy(c.request & plain));
        }
        EXPECT_TRUE(w.deletions.empty()) << "no widget is deleted while painting";
        // The deletion runs on the first event-loop pass after the request and is recorded once. A
        // second pass finds nothing left queued.
        QCoreApplication::processEvents();
        EXPECT_EQ(w.deletions, std::vector<int>{2}) << "the pending deletion runs once, queued";
        w.deletions.clear();
        QCoreApplication::processEvents();
        EXPECT_TRUE(w.deletions.empty());
    }
}

// The contents' height is max(304, 65*(rows+1)). Three rows give 260, so the height stays 304.
// Four give 325, five give 390 and 32 give 2145. Going back to two rows shrinks it to 304 again.
TEST_F(MixerWindowTest, ListContentsGrowPastThreeRows)
{
    AudioMixerWindow &w = Make();
    const QString path = QStringLiteral(":/res/transp/AudioMixWnd/scroll_area.png");
    struct Case
    {
        int rows;
        int height;
    };
    const Case cases[] = {{0, 304}, {1, 304}, {3, 304}, {4, 325}, {5, 390}, {32, 2145}, {2, 304}};
    // Moving the contents up by 20 stands for a scrolled list; resizing must keep that offset
    // rather than reset it to zero.
    w.m_scrollContents->move(0, -20); // scrolled: the place stays
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rows);
        w.m_scrollContents->setBackgroundImage(path, c.rows);
        EXPECT_EQ(w.m_scrollContents->geometry(), QRect(0, -20, 677, c.height));
    }
}

TEST_F(MixerWindowTest, LevelsReachTheRowOfTheirSourceOnly)
{
    AudioMixerWindow &w = Make();
    // Each added row moves the next row's y position down by 65, so two rows give 130.
    EXPECT_EQ(w.getLastYPos(), 0);
    AudioMixerLine *first = AddRow(4);
    AudioMixerLine *second = AddRow(9);
    EXPECT_EQ(w.getLastYPos(), 130);

    // One channel and a lit right lamp for source 9, loud on the left.
    w.UpdateUvmetr(9, 1, -18, -40, -6, -40, false, true, false);
    EXPECT_EQ(second->channels(), 1);
    EXPECT_EQ(first->channels(), 2);
    EXPECT_FALSE(second->m_btnOverloadLeft->isEnabled());
    EXPECT_TRUE(second->m_btnOverloadRight->isEnabled());
    // Scale -48..12 over 145 columns: -18 dB lights 72 columns.
    const QImage meter = Painted(second->m_uvMeterLeft);
    const QImage lit = Skin("uvmeter_h_color.png").convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage grey = Skin("uvmeter_h_gray.png").convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(meter.pixel(70, 5), lit.pixel(70, 5));
    EXPECT_EQ(meter.pixel(73, 5), grey.pixel(73, 5));
    EXPECT_EQ(Painted(first->m_uvMeterLeft).pixel(10, 5), grey.pixel(10, 5)) << "the other row stays silent";

    w.UpdateUvmetr(9, 2, -18, -18, -6, -6, true, false, false);
    EXPECT_TRUE(second->m_btnOverloadLeft->isEnabled());
    EXPECT_FALSE(second->m_btnOverloadRight->isEnabled());
    EXPECT_EQ(second->channels(), 2);

    // Muted: the dark image lights in place of the colour one.
    w.UpdateUvmetr(9, 2, -18, -18, -6, -6, false, false, true);
    const QImage dark = Skin("uvmeter_h_d_gray.png").convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // With the muted flag set, the lit columns take their pixels from the dark grey image instead
    // of the colour one.
    EXPECT_EQ(Painted(second->m_uvMeterLeft).pixel(70, 5), dark.pixel(70, 5));

    // No row has source 5: nothing changes and nothing is handed out.
    w.UpdateUvmetr(5, 1, 0, 0, 0, 0, true, true, false);
    EXPECT_EQ(first->channels(), 2);
    UvMeter *left = nullptr, *right = nullptr;
    Button *lampLeft = nullptr, *lampRight = nullptr;
    EXPECT_FALSE(w.GetUvMeterById(&left, &right, &lampLeft, &lampRight, 1, 5));
    EXPECT_TRUE(!left && !right && !lampLeft && !lampRight);
    EXPECT_TRUE(w.GetUvMeterById(&left, &right, &lampLeft, &lampRight, 2, 4));
    EXPECT_EQ(left, first->m_uvMeterLeft);
    EXPECT_EQ(lampRight, first->m_btnOverloadRight);

    // The two-argument form switches the row's active look.
    w.UpdateUvmetr(4, true);
    EXPECT_FALSE(first->m_checkMute->isEnabled());
    EXPECT_TRUE(second->m_checkMute->isEnabled());
    w.UpdateUvmetr(4, false);
    EXPECT_TRUE(first->m_checkMute->isEnabled());
    w.UpdateUvmetr(5, true);
    EXPECT_TRUE(first->m_checkMute->isEnabled() && second->m_checkMute->isEnabled());
}

TEST_F(MixerWindowTest, HeadphoneMonitorSendsItsStateOnEveryChange)
{
    // Records only the enabled field of each AudioPreviewSetCmd that reaches the root. That makes
    // the test check both the order and the count of the commands sent.
    auto recorder = std::make_shared<CommandRecorder>();
    recorder->Watch<AudioPreviewSetCmd>([](const AudioPreviewSetCmd &c) { return CommandRecorder::Fields{c.m_enabled}; });
    root->addCommandTarget(recorder);
    TestLogCapture log;
    AudioMixerWindow &w = Make();
    w.show();
    // Setting the box to checked sends 1. The click below then unchecks it and sends 0. The final
    // setChecked(false) finds the box already unchecked, so nothing more is sent and the handler's
    // log line appears twice.
    w.m_checkHeadphoneMonitor->setChecked(true); // as the controller does at show time
    // The cursor is placed over the box because it toggles only when the mouse is released under
    // the cursor.
    QCursor::setPos(w.m_checkHeadphoneMonitor->mapToGlobal(QPoint(80, 13))); // toggles when released under the cursor
    QTest::mouseClick(w.m_checkHeadphoneMonitor, Qt::LeftButton, {}, QPoint(80, 13));
    w.m_checkHeadphoneMonitor->setChecked(false); // no change: nothing sent
    EXPECT_EQ(recorder->fieldsOf<AudioPreviewSetCmd>(), (std::vector<CommandRecorder::Fields>{{1}, {0}}));
    EXPECT_EQ(log.messages().count(QStringLiteral("oncheckHeadphoneMonitorPressed")), 2);
}

TEST_F(MixerWindowTest, BroadcastingModeIsKept)
{
    AudioMixerWindow &w = Make();
    // The broadcasting mode starts at 0 and is stored as given.
    EXPECT_EQ(w.broadcastingMode(), 0);
    w.setBroadcastingMode(4);
    EXPECT_EQ(w.broadcastingMode(), 4);
}

TEST_F(MixerWindowTest, ClosingDeletesTheRowsAndEveryControl)
{
    AudioMixerWindow &w = Make();
    AudioMixerLine *row = AddRow(0);
    // QPointer drops to null when its widget is destroyed. Resetting the window must therefore
    // destroy each row, each row's slider, the list contents, the mono combo and the scroll bar.
    QPointer<QWidget> rowWidget(row), rowSlider(row->m_sliderVolume), contents(w.m_scrollContents),
        combo(w.m_comboMonoMode), bar(w.m_scrollBar);
    m_window.reset();
    EXPECT_TRUE(!rowWidget && !rowSlider && !contents && !combo && !bar);
}

TEST_F(MixerWindowTest, ScreenshotsInStereoAndMonoAndTheMasterSliderEnds)
{
    AudioMixerWindow &w = Make();
    AudioMixerLine *rows[] = {AddRow(0), AddRow(1), AddRow(2), AddRow(3)};
    // Each row names its device, as the device rows do.
    const char *const names[] = {"1. Built-in Audio Analog Stereo", "2. Speaker's audio",
                                 "3. USB Camera Microphone Digital Stereo (IEC958)", "4. Line In"};
    for (int i = 0; i < 4; ++i) {
        rows[i]->m_comboSource->addItem(QString::fromLatin1(names[i]));
        rows[i]->m_comboSource->setCurrentIndex(0);
    }
    // The four rows cover a stereo row, a one-channel row, a muted row with a lowered volume, and
    // a row near full scale with both lamps lit.
    w.UpdateUvmetr(0, 2, -12, -20, -4, -9, false, false, false);
    w.UpdateUvmetr(1, 1, -30, -99, -22, -99, false, false, false);
    w.UpdateUvmetr(2, 2, -6, -8, -1, -2, false, false, true);
    rows[2]->setVolume(300, true);
    w.UpdateUvmetr(3, 2, 11, 12, 12, 12, true, true, false);
    rows[3]->setVolume(1023, false);
    // The master meters and the left lamp are set by hand, so the screenshot shows them active
    // without any live audio.
    w.m_uvMeterLeft->SetVolume(-10);
    w.m_uvMeterLeft->SetVolumeMaxTick(-3);
    w.m_uvMeterRight->SetVolume(-16);
    w.m_uvMeterRight->SetVolumeMaxTick(-8);
    w.m_btnOverloadLeft->setEnabled(true);
    w.show();
    QCoreApplication::processEvents();
    Shot(&w, QStringLiteral("window_stereo"));
    // Regression: a long name ran on under the arrow. Every name's letters
    // end left of the 30 pixels the sheet keeps for the arrow.
    for (AudioMixerLine *row : rows) {
        QComboBox *combo = row->m_comboSource;
        SCOPED_TRACE(combo->currentText().toStdString());
        // Renders each combo with its name and then with an added empty item selected. The pixels
        // that differ are the letters, and the rightmost of them marks where the name ends.
        const QImage named = combo->grab().toImage();
        combo->addItem(QString());
        combo->setCurrentIndex(1);
        const QImage unnamed = combo->grab().toImage();
        // The temporary empty item is removed and the name reselected, so the later screenshots
        // still show the device names.
        combo->removeItem(1);
        combo->setCurrentIndex(0);
        int lettersEnd = -1;
        for (int y = 0; y < named.height(); ++y)
            for (int x = 0; x < named.width(); ++x)
                if (named.pixel(x, y) != unnamed.pixel(x, y))
                    lettersEnd = std::max(lettersEnd, x);
        EXPECT_GT(lettersEnd, 20) << "the name is shown";
        // The name must end more than 30 pixels before the combo's right edge, clear of the space
        // kept for the arrow.
        EXPECT_LT(lettersEnd, combo->width() - 30);
    }

    // Switches to mono with averaging and marks source 1 inactive before the mono screenshot.
    w.SetMonoMode(true, MONO_AVERAGE);
    w.UpdateUvmetr(1, true); // its channel switched off
    Shot(&w, QStringLiteral("window_mono"));

    // Shoots both ends of the master slider. At 0 the highlight is empty; at 1023 it reaches its
    // top row of 127.
    for (int end : {0, 1023}) {
        w.m_sliderMasterVolume->setValue(end);
        w.UpdateMasterSliderHl();
        Shot(&w, QStringLiteral("master_slider_%1").arg(end));
    }
}
