// A mixer row: its layout per channel count, the slider's lit part, the dB
// readout, the active look, and what it reports to its window (nothing
// without one), programmed changes told apart from the user's.

#include "MixerTestSupport.h"

#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/Label.h"
#include "toolkit/Slider.h"
#include "toolkit/UvMeter.h"

#include <QComboBox>
#include <QCursor>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Reports = std::vector<std::string>;

QRgb SkinPixel(const char *name, int x, int y)
{
    return QImage(QStringLiteral(":/res/transp/AudioMixWnd/") + QLatin1String(name))
        .convertToFormat(QImage::Format_ARGB32_Premultiplied)
        .pixel(x, y);
}

class MixerLineTest : public MixerFixture
{
protected:
    void SetUp() override
    {
        MixerFixture::SetUp();
        Make();
    }
    RecordingMixerWindow &window() { return *m_window; }
};

} // namespace

// Rows are stacked 65 px apart by their position, so the third row added starts at y 130 (2 × 65).
// Every control is then checked against the row's m_top for rows 0 and 2, across four channel
// counts.
TEST_F(MixerLineTest, LayoutPerChannelCount)
{
    AudioMixerLine *row = AddRow(0);
    AddRow(1);
    AudioMixerLine *third = AddRow(2);
    EXPECT_EQ(row->geometry(), QRect(0, 0, 646, 65));
    EXPECT_EQ(third->geometry(), QRect(0, 130, 646, 65));

    struct Place
    {
        const char *name;
        QWidget *widget;
        QRect at; // y from the row's top
        bool shown;
    };
    struct Case
    {
        int channels;
        int leftMeterY, rightMeterY, leftLampY;
        bool rightMeter, rightLamp;
    };
    // One channel centres the single meter at y 24 and its lamp at y 15. Channel counts 0, 2 and 3
    // all use the split positions, but only 2 shows both right-hand parts, 3 shows the right meter
    // without its lamp, and 0 shows neither.
    const Case cases[] = {
        {1, 24, 24, 15, false, false},
        {0, 18, 29, 9, false, false},
        {2, 18, 29, 9, true, true},
        {3, 18, 29, 9, true, false},
    };
    for (AudioMixerLine *r : {row, third}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::to_string(r->index()) + " with channels " + std::to_string(c.channels));
            r->CheckChannels(c.channels);
            // The mono box sits at x 648, past the row's 646 px width, and is expected hidden for
            // every channel count.
            const Place places[] = {
                {"index", r->m_labelIndex, {10, 19, 30, 24}, true},
                {"delete", r->m_btnDelete, {25, 16, 26, 26}, true},
                {"source", r->m_comboSource, {60, 19, 175, 20}, true},
                {"mute", r->m_checkMute, {243, 16, 26, 26}, true},
                {"slider", r->m_sliderVolume, {269, 15, 136, 28}, true},
                {"dB", r->m_btnDb, {405, 16, 46, 26}, true},
                {"left meter", r->m_uvMeterLeft, {457, c.leftMeterY, 145, 11}, true},
                {"right meter", r->m_uvMeterRight, {457, c.rightMeterY, 145, 11}, c.rightMeter},
                {"left lamp", r->m_btnOverloadLeft, {605, c.leftLampY, 36, 27}, true},
                {"right lamp", r->m_btnOverloadRight, {605, 20, 36, 27}, c.rightLamp},
                {"mono", r->m_checkMono, {648, 22, 26, 26}, false},
            };
            for (const Place &p : places) {
                SCOPED_TRACE(p.name);
                // Controls are children of the scroll contents, not of the row, so their expected
                // rectangles are shifted by the row's top. For the third row, the slider is
                // expected at (269, 145).
                EXPECT_EQ(p.widget->geometry(), p.at.translated(0, r->m_top));
                EXPECT_EQ(p.widget->isVisibleTo(r->m_parent), p.shown);
                EXPECT_EQ(p.widget->parentWidget(), window().m_scrollContents);
            }
        }
    }
}

TEST_F(MixerLineTest, SliderHighlightAndReadoutFollowThePosition)
{
    AudioMixerLine *row = AddRow(0);
    EXPECT_EQ(row->m_btnDb->text(), QStringLiteral("0.0"));
    struct Case
    {
        int position;
        int lit; // pixels from x 269
        const char *text;
    };
    // Positions run from 0 to 1023, with 512 as 0.0 dB. The expected lit widths match position ×
    // 111 / 1023 rounded, for example 586 → 63.6 → 64 and 256 → 27.8 → 28.
    const Case cases[] = {
        {1023, 111, "+18.0"}, {512, 56, "0.0"}, {0, 0, "-inf"}, {513, 56, "+0.1"}, {256, 28, "-6.0"}, {586, 64, "+6.0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.position);
        row->m_sliderVolume->setValue(c.position);
        const QRect hl = row->m_labelSliderHl->geometry();
        EXPECT_EQ(hl.left(), 269);
        EXPECT_EQ(hl.width(), c.lit);
        // At position 0 the highlight has no width, so its top and bottom are not checked.
        if (c.lit > 0) {
            EXPECT_EQ(hl.top(), 15);
            EXPECT_EQ(hl.bottom(), 42);
        }
        EXPECT_EQ(row->m_btnDb->text().toStdString(), c.text);
        EXPECT_DOUBLE_EQ(row->volume(), window().PosToVolume(c.position)) << "the user's gain is kept";
    }
    // Each user move reports once, in order, as "volume", then the row index, then the slider
    // position.
    EXPECT_EQ(window().reports, (Reports{"volume 0 1023", "volume 0 512", "volume 0 0", "volume 0 513", "volume 0 256",
                                         "volume 0 586"}));
}

TEST_F(MixerLineTest, ProgrammedVolumeRefreshesButIsNotTheUsers)
{
    // AddRow's argument becomes the source id, while the index is the row's place in the list.
    // This first row therefore reports as row 0.
    AudioMixerLine *row = AddRow(3);
    row->m_sliderVolume->setValue(700);
    const double usersGain = row->volume();
    window().reports.clear();

    // A programmed volume moves the slider, the readout, the highlight and the mute box. It leaves
    // the gain from the user's last move in place and clears m_updating afterwards.
    row->setVolume(512, true);
    EXPECT_EQ(row->m_sliderVolume->value(), 512);
    EXPECT_EQ(row->m_btnDb->text(), QStringLiteral("0.0"));
    EXPECT_EQ(row->m_labelSliderHl->width(), 56);
    EXPECT_TRUE(row->m_checkMute->isChecked());
    EXPECT_EQ(row->volume(), usersGain) << "no gain stored";
    EXPECT_EQ(window().reports, (Reports{"mute 0 1"})) << "only the mute change, and no auto-mix interruption";
    EXPECT_FALSE(row->m_updating);

    // The same values again: nothing changes, nothing is reported.
    window().reports.clear();
    row->setVolume(512, true);
    EXPECT_TRUE(window().reports.empty());
}

// Two rows are added so that this row has index 1, which is the number seen in its reports and in
// the deletion list below.
TEST_F(MixerLineTest, UserActionsInterruptAutoMixAndReportTheirIndex)
{
    AddRow(0);
    AudioMixerLine *row = AddRow(5);
    // The window is shown and pending events are run so the mouse clicks below reach a visible,
    // laid-out widget.
    window().show();
    QCoreApplication::processEvents();
    RecordingMixerWindow &w = window();

    // The mute box: the user's choice stands whatever the window did meanwhile.
    w.onMute = [row] { row->m_checkMute->setChecked(false); };
    QCursor::setPos(row->m_checkMute->mapToGlobal(QPoint(13, 13))); // the box toggles when released under the cursor
    QTest::mouseClick(row->m_checkMute, Qt::LeftButton, {}, QPoint(13, 13));
    EXPECT_TRUE(row->m_checkMute->isChecked());
    // The window's own change is heard too, as a mute change of its own;
    // the row's putting the user's choice back only touches auto-mix.
    EXPECT_EQ(w.reports, (Reports{"InterruptAutoMix", "mute 1 1", "InterruptAutoMix", "mute 1 0", "InterruptAutoMix"}));
    w.onMute = nullptr;
    w.reports.clear();

    // The source combo; quiet for auto-mix while the window sets it.
    row->m_comboSource->addItems({QStringLiteral("Mic"), QStringLiteral("Line")});
    // The number reported with "source" is the row index (1), not the chosen item. Setting
    // m_sourceBeingSet around the second activation keeps only InterruptAutoMix out of the
    // reports.
    emit row->m_comboSource->activated(1);
    row->m_sourceBeingSet = true;
    emit row->m_comboSource->activated(0);
    row->m_sourceBeingSet = false;
    EXPECT_EQ(w.reports, (Reports{"InterruptAutoMix", "source 1", "source 1"}));
    w.reports.clear();

    // Delete: reported now, carried out after the click's event.
    QTest::mouseClick(row->m_btnDelete, Qt::LeftButton, {}, QPoint(13, 13));
    EXPECT_EQ(w.reports, (Reports{"InterruptAutoMix"}));
    EXPECT_TRUE(w.deletions.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(w.deletions, std::vector<int>{1});

    // The hidden mono box reaches the window only through its hook.
    w.reports.clear();
    // setMono changes the box without reporting; only oncheckMonoChange sends "mono", then the row
    // index, then the state.
    row->setMono(true);
    EXPECT_TRUE(row->m_checkMono->isChecked());
    EXPECT_TRUE(w.reports.empty());
    row->oncheckMonoChange();
    EXPECT_EQ(w.reports, (Reports{"mono 1 1"}));
}

TEST_F(MixerLineTest, InactiveRowsDimAndKeepTheirHighlightHidden)
{
    AudioMixerLine *row = AddRow(0);
    // An inactive row disables its controls, hides the slider highlight and paints both meters
    // from the dimmed gray skin.
    row->setState(false);
    EXPECT_FALSE(row->m_checkMute->isEnabled());
    EXPECT_FALSE(row->m_btnDb->isEnabled());
    EXPECT_FALSE(row->m_labelSliderHl->isVisibleTo(row->m_parent));
    EXPECT_EQ(Painted(row->m_uvMeterLeft).pixel(20, 5), SkinPixel("uvmeter_h_d_gray.png", 20, 5));
    EXPECT_EQ(Painted(row->m_uvMeterRight).pixel(20, 5), SkinPixel("uvmeter_h_d_gray.png", 20, 5));
    // While inactive, the readout still follows the slider (900 gives +15.9), and a channel change
    // does not bring the highlight back.
    row->m_sliderVolume->setValue(900);
    row->CheckChannels(1);
    EXPECT_FALSE(row->m_labelSliderHl->isVisibleTo(row->m_parent));
    EXPECT_EQ(row->m_btnDb->text(), QStringLiteral("+15.9"));

    row->setState(true);
    EXPECT_TRUE(row->m_checkMute->isEnabled());
    EXPECT_TRUE(row->m_btnDb->isEnabled());
    EXPECT_TRUE(row->m_labelSliderHl->isVisibleTo(row->m_parent));
    EXPECT_EQ(Painted(row->m_uvMeterLeft).pixel(20, 5), SkinPixel("uvmeter_h_gray.png", 20, 5));
}

TEST_F(MixerLineTest, IndexLabelCountsFromZeroAndShowsTheSourceAsTip)
{
    AudioMixerLine *row = AddRow(17);
    EXPECT_EQ(row->m_labelIndex->text(), QStringLiteral("0"));
    EXPECT_EQ(row->m_labelIndex->toolTip(), QStringLiteral("17"));
    EXPECT_EQ(row->sourceId(), 17);
    EXPECT_EQ(row->m_comboSource->toolTip(), QStringLiteral("Select audio sources"));

    // setIndex takes the new top and the new index. The slider's y of 80 is the new top of 65 plus
    // its offset of 15.
    row->setIndex(65, 1);
    EXPECT_EQ(row->m_labelIndex->text(), QStringLiteral("1"));
    EXPECT_EQ(row->index(), 1);
    EXPECT_EQ(row->geometry(), QRect(0, 65, 646, 65));
    EXPECT_EQ(row->m_sliderVolume->geometry(), QRect(269, 80, 136, 28));
    EXPECT_EQ(row->m_labelSliderHl->geometry().top(), 80);
}

TEST_F(MixerLineTest, ARowWithoutAWindowReportsNothing)
{
    QWidget notAMixer;
    for (QWidget *w : {static_cast<QWidget *>(nullptr), &notAMixer}) {
        SCOPED_TRACE(w ? "another widget" : "no window");
        // With no window, or with a parent that is not a mixer window, m_window stays null.
        // Slider, mute, source, delete and mono then reach no window.
        auto row = std::make_unique<AudioMixerLine>(window().m_scrollContents, w, 0, 0);
        EXPECT_EQ(row->m_window, nullptr);
        row->m_sliderVolume->setValue(100);
        row->m_checkMute->setChecked(true);
        emit row->m_comboSource->activated(0);
        row->m_btnDelete->click();
        row->oncheckMonoChange();
        // The slider moved to 100, yet the readout and volume() keep their initial values, so both
        // depend on the window. The mute box still toggles locally.
        EXPECT_EQ(row->m_btnDb->text(), QStringLiteral("0.0")) << "no readout without a window";
        EXPECT_EQ(row->volume(), 1.0);
        EXPECT_TRUE(row->m_checkMute->isChecked());
        EXPECT_TRUE(window().reports.empty());
        window().repaint();
        EXPECT_TRUE(window().deletions.empty());
    }
}

TEST_F(MixerLineTest, DeletingARowDeletesItsControls)
{
    auto row = std::make_unique<AudioMixerLine>(window().m_scrollContents, &window(), 0, 0);
    const int before = int(window().m_scrollContents->children().size());
    // The twelve controls are the eleven placed in LayoutPerChannelCount plus the slider
    // highlight. Destroying the row removes every one of them from the scroll contents.
    EXPECT_EQ(before, 13) << "the row and its twelve controls";
    row.reset();
    EXPECT_TRUE(window().m_scrollContents->children().isEmpty());
}

TEST_F(MixerLineTest, ScreenshotsOfRowsInEachState)
{
    RecordingMixerWindow &w = window();
    struct State
    {
        const char *what;
        int channels;
        bool active, mute, overload;
        int position, level, peak;
    };
    // Each state is a row: its channel count, whether it is active, muted or overloaded, its
    // slider position, and its meter level and peak in the values passed to UpdateUvmetr.
    const State states[] = {
        {"active stereo at unity", 2, true, false, false, 512, -14, -6},
        {"one channel", 1, true, false, false, 700, -24, -12},
        {"muted", 2, true, true, false, 512, -10, -4},
        {"overloaded", 2, true, false, true, 1023, 12, 12},
        {"silent at the bottom", 2, true, false, false, 0, -99, -99},
        {"inactive", 2, false, false, false, 300, -99, -99},
        {"inactive, one channel", 1, false, false, false, 512, -99, -99},
    };
    for (int i = 0; i < int(std::size(states)); ++i) {
        const State &s = states[i];
        AudioMixerLine *row = AddRow(i);
        row->m_comboSource->addItem(QString::fromLatin1(s.what));
        row->setVolume(s.position, s.mute);
        // The right channel's level and peak are set 3 and 2 below the left's, so the two meter
        // bars differ in the screenshot. The second call applies the active state per row.
        w.UpdateUvmetr(i, s.channels, s.level, s.level - 3, s.peak, s.peak - 2, s.overload, s.overload, s.mute);
        w.UpdateUvmetr(i, !s.active);
    }
    w.show();
    QCoreApplication::processEvents();
    QWidget *contents = w.m_scrollContents;
    const QImage rows = contents->grab().toImage();
    // The image is saved for visual comparison. Only the contents' size is asserted.
    SaveScreenshot(QStringLiteral("rows"), rows, QStringLiteral("mixer"));
    EXPECT_EQ(rows.size(), QSize(677, 8 * 65));
}
