// A capture input row: its kind icons and layout, the format grouping and a
// choice kept per group, the channel combos of embedded audio, and when it
// tells its window (checked) - only for the user's acts on a selected row.

#include "ui/sources/DeviceConfInputItemWidget.h"

#include "SourcesTestSupport.h"
#include "capture/CaptureManager.h"
#include "support/DeckLinkTestSupport.h"
#include "support/NullCameraSide.h"
#include "toolkit/Label.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using sourcestest::Entries;
using sourcestest::Pick;
using sourcestest::TwoColourSpaces;

using RowSubject = sourcestest::Subject<DeviceConfInputItemWidget>;

RowSubject Subject(DeviceConfInputItemWidget &row)
{
    return {&row, &DeviceConfInputItemWidget::formatCombo, &DeviceConfInputItemWidget::mediaTypeCombo};
}

// Loads an expected icon from the resource directory. A missing resource gives a null image, so
// KindToIcon asserts the video image is not null before comparing; otherwise two null images would
// compare equal and the case would pass.
QImage Icon(const char *name)
{
    return QImage(QStringLiteral(":/res/transp/DeviceConfigWnd/") + QLatin1String(name));
}

// Casts the raw kind straight to the enum, so the tables below can pass out-of-range kinds such as
// -1, 42 or 77 and see how the widget treats them. The id defaults to 7 unless a test needs a
// distinct one.
SVideoInputInfo Video(const char *name, int kind, int64_t id = 7)
{
    return {id, name, SVideoInputInfo::EType(kind)};
}

// Builds the audio counterpart with the same unchecked cast. The id defaults to 3.
SAudioInputInfo Audio(const char *name, int kind, int64_t id = 3)
{
    return {id, name, SAudioInputInfo::EType(kind)};
}

// Each case gives the expected icon for a video kind and for an audio kind with the same number.
// For video, 2 and 3 show HDMI, 8 and 9 show S-Video, and everything else shows SDI. For audio, 1,
// 2 and 4 show SDI, 3 shows HDMI, and everything else shows analog. Kinds that are not listed,
// such as -1 and 42, fall back to SDI video and analog audio.
TEST(DeviceConfInputItemWidget, KindToIcon)
{
    struct Case
    {
        int kind;
        const char *video, *audio;
    } cases[] = {
        {0, "sdi_input.png", "analog_audio_input.png"},  {1, "sdi_input.png", "sdi_input.png"},
        {2, "hdmi_input.png", "sdi_input.png"},          {3, "hdmi_input.png", "hdmi_input.png"},
        {4, "sdi_input.png", "sdi_input.png"},           {5, "sdi_input.png", "analog_audio_input.png"},
        {6, "sdi_input.png", "analog_audio_input.png"},  {7, "sdi_input.png", "analog_audio_input.png"},
        {8, "svideo_input.png", "analog_audio_input.png"}, {9, "svideo_input.png", "analog_audio_input.png"},
        {10, "sdi_input.png", "analog_audio_input.png"}, {-1, "sdi_input.png", "analog_audio_input.png"},
        {42, "sdi_input.png", "analog_audio_input.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        const QImage video = Icon(c.video), audio = Icon(c.audio);
        ASSERT_FALSE(video.isNull());
        // GetInputImage is static, so the icon choice is checked without a row. The lines below
        // then check the same image through a row's icon label.
        EXPECT_EQ(video, DeviceConfInputItemWidget::GetInputImage(SVideoInputInfo::EType(c.kind)));
        EXPECT_EQ(audio, DeviceConfInputItemWidget::GetInputImage(SAudioInputInfo::EType(c.kind)));

        // The row centres the icon at x 10.
        DeviceConfInputItemWidget row(nullptr);
        row.SetInputInfo(Video("In", c.kind));
        // The icon sits 10 from the left and is centred vertically in the 83-high row with integer
        // division. For example, a 40-high icon gets y = (83 - 40) / 2 = 21.
        EXPECT_EQ(QRect(10, (83 - video.height()) / 2, video.width(), video.height()), row.iconLabel()->geometry());
        row.SetInputInfo(Audio("In", c.kind));
        EXPECT_EQ(QRect(10, (83 - audio.height()) / 2, audio.width(), audio.height()), row.iconLabel()->geometry());
    }
}

// The layout is fixed whatever input is set. Before any input, every combo and channel label is
// hidden, and no group is chosen.
TEST(DeviceConfInputItemWidget, LayoutAndWhichAudioKindsShowChannelCombos)
{
    DeviceConfInputItemWidget row(nullptr);
    row.move(4, 90);
    // After a move, the row keeps its fixed size of 313 by 83 and takes only the new position.
    EXPECT_EQ(QRect(4, 90, 313, 83), row.geometry());
    EXPECT_EQ(QRect(50, 20, 160, 40), row.nameLabel()->geometry());
    EXPECT_EQ(QRect(140, 5, 125, 20), row.mediaTypeCombo()->geometry());
    EXPECT_EQ(QRect(140, 30, 125, 20), row.formatCombo()->geometry());
    EXPECT_EQ(QRect(200, 5, 64, 20), row.leftCombo()->geometry());
    EXPECT_EQ(QRect(200, 30, 64, 20), row.rightCombo()->geometry());
    EXPECT_EQ(QRect(145, 10, 50, 26), row.leftLabel()->geometry());
    EXPECT_EQ(QRect(145, 35, 50, 26), row.rightLabel()->geometry());
    EXPECT_EQ(QStringLiteral("Left"), row.leftLabel()->text());
    EXPECT_EQ(16, row.formatCombo()->maxVisibleItems());
    // A group index of -1 means no colour-space group has been chosen yet, because no media types
    // have been given.
    EXPECT_EQ(-1, row.mediaTypeGroups().currentGroup());
    EXPECT_FALSE(row.IsSelected());
    for (QWidget *w : std::initializer_list<QWidget *>{row.mediaTypeCombo(), row.formatCombo(), row.leftCombo(),
                                                       row.rightCombo(), row.leftLabel(), row.rightLabel()})
        EXPECT_TRUE(w->isHidden());

    // Selecting swaps the image and keeps the row in place.
    row.SelectItem(true);
    // Selecting must not resize or shift the row; only its look changes.
    EXPECT_EQ(QRect(4, 90, 313, 83), row.geometry());
    EXPECT_TRUE(row.IsSelected());

    // Names from the capture layer are UTF-8.
    row.SetInputInfo(Video("Entr\xc3\xa9" "e SDI", 1, 12));
    // The two bytes after "Entr" must decode as one accented character, so the label has to read
    // the name as UTF-8 rather than Latin-1.
    EXPECT_EQ(QString::fromUtf8("Entrée SDI"), row.nameLabel()->text());
    // inputId reflects the id in the info just set, 12 here rather than the default, and a video
    // input shows both format combos.
    EXPECT_EQ(12, row.inputId());
    EXPECT_FALSE(row.formatCombo()->isHidden());
    EXPECT_FALSE(row.mediaTypeCombo()->isHidden());

    // Only audio kinds 1, 2 and 3 show the channel combos and labels. Every other kind hides them,
    // including the unknown 77, and GetAudioChannels then returns false. No audio kind shows the
    // two video combos, so switching from video to audio on the same row must hide them again.
    struct Case
    {
        int kind;
        bool channels;
    } cases[] = {{0, false}, {1, true}, {2, true}, {3, true}, {4, false}, {5, false}, {8, false}, {10, false},
                 {77, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        row.SetInputInfo(Audio("Audio", c.kind));
        // Sixteen channels with left 3 and right 4, both inside the range. Where the combos are
        // shown, the channels must read back unchanged.
        row.InitAudioSettings(16, 3, 4);
        EXPECT_TRUE(row.formatCombo()->isHidden());
        EXPECT_TRUE(row.mediaTypeCombo()->isHidden());
        for (QWidget *w : std::initializer_list<QWidget *>{row.leftCombo(), row.rightCombo(), row.leftLabel(),
                                                           row.rightLabel()})
            EXPECT_EQ(c.channels, !w->isHidden());
        int left = -1, right = -1;
        EXPECT_EQ(c.channels, row.GetAudioChannels(left, right));
        if (c.channels) {
            EXPECT_EQ(3, left);
            EXPECT_EQ(4, right);
        }
    }
}

// InitAudioSettings fills both combos with the channel numbers "1" to count. A requested channel
// outside 1..count falls back to 1 for left and 2 for right: 17 and 40 with 16 channels give 1 and
// 2, and so do 0 or negative numbers. With a single channel there is no entry 2, so an
// out-of-range right leaves the right combo empty and GetAudioChannels fails. With zero channels
// both combos are empty and it also fails.
TEST(DeviceConfInputItemWidget, AudioSettingsInsideAtZeroAndBeyondTheCount)
{
    DeviceConfInputItemWidget row(nullptr);
    row.SetInputInfo(Audio("Embedded", SAudioInputInfo::EMBEDDED));
    struct Case
    {
        const char *name;
        int count, left, right;
        bool ok;
        int gotLeft, gotRight;
    } cases[] = {
        {"a pair inside", 16, 5, 6, true, 5, 6},
        {"the last channels", 16, 16, 15, true, 16, 15},
        {"0 and 0: 1 and 2", 16, 0, 0, true, 1, 2},
        {"beyond the count: 1 and 2", 16, 17, 40, true, 1, 2},
        {"negative: 1 and 2", 8, -1, -3, true, 1, 2},
        {"one channel: no second entry", 1, 1, 1, true, 1, 1},
        {"one channel, right beyond: empty right", 1, 1, 2, false, 0, 0},
        {"no channels", 0, 1, 2, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One row is reused across all cases, so the count checks also prove that each call
        // replaces the earlier entries instead of appending to them.
        row.InitAudioSettings(c.count, c.left, c.right);
        EXPECT_EQ(c.count, row.leftCombo()->count());
        EXPECT_EQ(c.count, row.rightCombo()->count());
        if (c.count > 0) {
            EXPECT_EQ(QStringLiteral("1"), row.leftCombo()->itemText(0));
            EXPECT_EQ(QString::number(c.count), row.rightCombo()->itemText(c.count - 1));
        }
        int left = 0, right = 0;
        // The returned channels are 1-based, matching the item text. When the call fails, the
        // outputs are not checked.
        EXPECT_EQ(c.ok, row.GetAudioChannels(left, right));
        if (c.ok) {
            EXPECT_EQ(c.gotLeft, left);
            EXPECT_EQ(c.gotRight, right);
        }
    }
}

TEST(DeviceConfInputItemWidget, GroupingTable)
{
    DeviceConfInputItemWidget row(nullptr);
    row.SetInputInfo(Video("SDI", SVideoInputInfo::SDI));
    // The grouping table runs on a row set to an SDI video input, so the format combos are in use.
    sourcestest::RunGroupingTable(Subject(row));
}

TEST(DeviceConfInputItemWidget, ChoiceKeptPerGroup)
{
    DeviceConfInputItemWidget row(nullptr);
    row.SetInputInfo(Video("SDI", SVideoInputInfo::SDI));
    row.show();
    sourcestest::RunChoiceKeptPerGroup(Subject(row), TwoColourSpaces(), 2);
}

// Only the user's acts on a selected row are told; a choice on an unselected
// row is kept; nothing the program does is told.
TEST(DeviceConfInputItemWidget, WhenTheRowTellsItsWindow)
{
    // Each case builds a fresh SDI row with the two-colour-space list and no current type. It then
    // sets the starting selection, performs one act and counts the checked signals that follow.
    struct Case
    {
        const char *name;
        bool selected; // before the act
        std::function<void(DeviceConfInputItemWidget &)> act;
        // The number of checked emissions the act must cause. The next field is the selection
        // state expected afterwards.
        int emitted;
        bool selectedAfter;
    } cases[] = {
        {"left click on an unselected row", false,
         [](DeviceConfInputItemWidget &r) { QTest::mouseClick(&r, Qt::LeftButton, {}, QPoint(20, 10)); }, 1, true},
        {"left click on the selected row", true,
         [](DeviceConfInputItemWidget &r) { QTest::mouseClick(&r, Qt::LeftButton, {}, QPoint(20, 10)); }, 0, true},
        {"right click on an unselected row", false,
         [](DeviceConfInputItemWidget &r) { QTest::mouseClick(&r, Qt::RightButton, {}, QPoint(20, 10)); }, 0, false},
        {"colour space chosen on the selected row", true,
         [](DeviceConfInputItemWidget &r) { Pick(r.formatCombo(), 1); }, 1, true},
        {"colour space chosen on an unselected row", false,
         [](DeviceConfInputItemWidget &r) { Pick(r.formatCombo(), 1); }, 0, false},
        {"size chosen on the selected row", true, [](DeviceConfInputItemWidget &r) { Pick(r.mediaTypeCombo(), 2); },
         1, true},
        {"size chosen on an unselected row", false,
         [](DeviceConfInputItemWidget &r) { Pick(r.mediaTypeCombo(), 2); }, 0, false},
        {"fills and selection by the program", false,
         [](DeviceConfInputItemWidget &r) {
             // Refilling with entry 3 as current, refilling the size combo and setting channels
             // are program changes that must emit nothing. So must SelectItem(true) followed by
             // SelectItem(false), which leaves the row unselected.
             r.InitMediaTypes(TwoColourSpaces(), TwoColourSpaces()[3]);
             r.FillComboMediaType();
             r.InitAudioSettings(16, 2, 3);
             r.SelectItem(true);
             r.SelectItem(false);
         },
         0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceConfInputItemWidget row(nullptr);
        row.SetInputInfo(Video("SDI", SVideoInputInfo::SDI));
        row.InitMediaTypes(TwoColourSpaces(), nullptr);
        row.SelectItem(c.selected);
        row.show();
        QSignalSpy checked(&row, &DeviceConfInputItemWidget::checked);
        c.act(row);
        EXPECT_EQ(c.emitted, checked.count());
        if (checked.count() > 0) {
            // The signal carries the row itself, so a window holding many rows can tell which one
            // the user acted on.
            EXPECT_EQ(&row, checked.at(0).at(0).value<DeviceConfInputItemWidget *>());
        }
        EXPECT_EQ(c.selectedAfter, row.IsSelected());
    }

    // The choices made on an unselected row are kept for when it is selected.
    DeviceConfInputItemWidget row(nullptr);
    row.SetInputInfo(Video("SDI", SVideoInputInfo::SDI));
    row.InitMediaTypes(TwoColourSpaces(), nullptr);
    row.show();
    QSignalSpy checked(&row, &DeviceConfInputItemWidget::checked);
    Pick(row.mediaTypeCombo(), 2);
    EXPECT_EQ(TwoColourSpaces()[3], row.GetMediaType());
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(1, checked.count());
    EXPECT_EQ(TwoColourSpaces()[3], row.GetMediaType());
}

// Channel picks read back the same whether or not the row is selected, but only a selected row
// emits, once for each pick.
TEST(DeviceConfInputItemWidget, ChannelChoicesTellOnlyFromASelectedRow)
{
    for (bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "selected" : "not selected");
        DeviceConfInputItemWidget row(nullptr);
        row.SetInputInfo(Audio("Embedded", SAudioInputInfo::EMBEDDED));
        // Passing 0 and 0 falls back to channels 1 and 2. Indices 6 and 7 are therefore real
        // changes, and each pick counts.
        row.InitAudioSettings(16, 0, 0);
        row.SelectItem(selected);
        row.show();
        QSignalSpy checked(&row, &DeviceConfInputItemWidget::checked);
        Pick(row.leftCombo(), 6);
        Pick(row.rightCombo(), 7);
        // Combo indices 6 and 7 are channels 7 and 8, because the entries start at 1.
        EXPECT_EQ(selected ? 2 : 0, checked.count());
        int left = 0, right = 0;
        ASSERT_TRUE(row.GetAudioChannels(left, right));
        EXPECT_EQ(7, left);
        EXPECT_EQ(8, right);
    }
}

// Three video kinds and three audio kinds are laid out unselected in the left column and selected
// in the right, with two disabled rows at the bottom, on a dark background. The image is saved,
// and the only pixel check is that the selected and unselected top SDI rows differ.
TEST(DeviceConfInputItemWidget, Screenshots)
{
    QWidget list;
    // The width fits two 313-wide columns plus margins. The height fits seven 83-high rows: three
    // video, three audio and one disabled.
    list.resize(313 * 2 + 30, 83 * 7 + 20);
    QPalette dark = list.palette();
    dark.setColor(QPalette::Window, QColor(0x10, 0x10, 0x10));
    list.setPalette(dark);
    list.setAutoFillBackground(true);
    int y = 5;
    auto place = [&](DeviceConfInputItemWidget *row, bool selected, bool enabled, int column) {
        // Columns are 323 apart, the row width plus a 10-pixel gap. The final check crops the
        // second column at the same offset.
        row->move(10 + column * (313 + 10), y);
        row->SelectItem(selected);
        row->setEnabled(enabled);
    };
    const struct
    {
        const char *name;
        int kind;
    } video[] = {{"SDI", SVideoInputInfo::SDI}, {"HDMI", SVideoInputInfo::HDMI}, {"S-Video", SVideoInputInfo::SVIDEO}};
    for (const auto &v : video) {
        for (int column = 0; column < 2; ++column) {
            auto *row = new DeviceConfInputItemWidget(&list);
            row->SetInputInfo(Video(v.name, v.kind));
            row->InitMediaTypes(TwoColourSpaces(), nullptr);
            place(row, column == 1, true, column);
        }
        y += 83;
    }
    const struct
    {
        const char *name;
        int kind;
    } audio[] = {{"Embedded", SAudioInputInfo::EMBEDDED},
                 {"HDMI", SAudioInputInfo::HDMI},
                 {"Analog", SAudioInputInfo::ANALOG}};
    for (const auto &a : audio) {
        for (int column = 0; column < 2; ++column) {
            auto *row = new DeviceConfInputItemWidget(&list);
            row->SetInputInfo(Audio(a.name, a.kind));
            row->InitAudioSettings(16, 1, 2);
            place(row, column == 1, true, column);
        }
        y += 83;
    }
    auto *disabled = new DeviceConfInputItemWidget(&list);
    disabled->SetInputInfo(Video("SDI (disabled)", SVideoInputInfo::SDI));
    disabled->InitMediaTypes(TwoColourSpaces(), nullptr);
    place(disabled, false, false, 0);
    auto *disabledAudio = new DeviceConfInputItemWidget(&list);
    disabledAudio->SetInputInfo(Audio("Embedded (disabled)", SAudioInputInfo::EMBEDDED));
    disabledAudio->InitAudioSettings(16, 3, 4);
    place(disabledAudio, false, false, 1);
    list.show();
    const QImage shot = list.grab().toImage();
    SaveScreenshot(QStringLiteral("input_rows"), shot, QStringLiteral("sources"));
    // The selected row's image differs from the unselected one's.
    EXPECT_NE(shot.copy(10, 5, 313, 83), shot.copy(10 + 323, 5, 313, 83));
}

// The formats as the real capture manager lists them from a simulated card
// whose modes come in two pixel formats, so the colour spaces interleave.
class RowOnSimulatedCard : public decklinktest::SimulatedCardTest
{
};

// A simulated SDI card offers three modes. Its support callback accepts only 8-bit and 10-bit YUV
// with no flags, so each mode is listed in both pixel formats.
TEST_F(RowOnSimulatedCard, GroupsTheCardsFormatsAndKeepsAChoicePerGroup)
{
    simdecklink::SCardScript card;
    card.inputConnections = bmdVideoConnectionSDI;
    card.modes = {{bmdModePAL, "PAL", 720, 576, 1000, 25000, bmdUpperFieldFirst, bmdDisplayModeColorspaceRec601},
                  {DeckLinkFourCC("hp30"), "HD 1080p 30", 1920, 1080, 1000, 30000, 0, bmdDisplayModeColorspaceRec709},
                  {DeckLinkFourCC("hp50"), "HD 720p 50", 1280, 720, 1000, 50000, 0, bmdDisplayModeColorspaceRec709}};
    card.inputSupport = [](BMDVideoConnection, BMDDisplayMode, BMDPixelFormat format, uint32_t flags) {
        return (format == bmdFormat8BitYUV || format == bmdFormat10BitYUV) && !flags ? bmdDisplayModeSupported
                                                                                      : bmdDisplayModeNotSupported;
    };
    sim.SetCards({card});
    {
        CaptureManager manager(std::make_shared<NullCameraSide>());
        ASSERT_TRUE(manager.SelectDevice("decklink://{Simulated Card}[0]/0"));
        MediaTypeList types;
        // The manager fills the list from the selected device; the row never queries the card
        // itself.
        manager.GetMediaTypes(types);
        // Per mode both pixel formats (PAL in two aspects): 8, 8, 10, 10, 8, 10, 8, 10.
        ASSERT_EQ(8u, types.size());
        // These checks make sure the colour spaces really alternate within the list. Grouping must
        // then collect entries that are not adjacent.
        ASSERT_NE(types[1]->GetSrcFormatName(), types[2]->GetSrcFormatName()) << "the colour spaces interleave";
        ASSERT_NE(types[4]->GetSrcFormatName(), types[5]->GetSrcFormatName());

        DeviceConfInputItemWidget row(nullptr);
        row.SetInputInfo(Video("SDI", SVideoInputInfo::SDI));
        row.InitMediaTypes(types, manager.GetMediaType());
        // Eight types collapse to two colour-space entries and four size entries, one for each
        // mode and aspect, each listed once.
        EXPECT_EQ(QStringList({"YUV 4:2:2 8-bit", "YUV 4:2:2 10-bit"}), Entries(row.formatCombo()));
        EXPECT_EQ(QStringList({"PAL 4:3", "PAL 16:9", "HD 1080p 30", "HD 720p 50"}), Entries(row.mediaTypeCombo()));
        // The row starts on the manager's current type, which is passed to InitMediaTypes.
        EXPECT_EQ(manager.GetMediaType(), row.GetMediaType());
        row.show();
        sourcestest::RunChoiceKeptPerGroup(Subject(row), types, 2);
        // After choices are made and switched between groups, the type the row finally holds must
        // still be one the manager accepts.
        EXPECT_TRUE(manager.SetMediaType(row.GetMediaType()));
    }
}

} // namespace

namespace {

// The recorder's one format through the capture manager's card list.
TEST_F(RowOnSimulatedCard, ListsTheRecordersFormat)
{
    sourcestest::PluggedRecorder plugged(sim);
    {
        CaptureManager manager(std::make_shared<NullCameraSide>());
        ASSERT_TRUE(manager.SelectDevice(sourcestest::PluggedRecorder::kId));
        MediaTypeList types;
        manager.GetMediaTypes(types);
        // The recorder lists exactly one type. The row shows the single format "H.264", a single
        // size named by that type's own name, and selects that type.
        ASSERT_EQ(1u, types.size());

        DeviceConfInputItemWidget row(nullptr);
        row.SetInputInfo(Video("HDMI", SVideoInputInfo::HDMI));
        row.InitMediaTypes(types, manager.GetMediaType());
        EXPECT_EQ(QStringList({"H.264"}), Entries(row.formatCombo()));
        EXPECT_EQ(QStringList({QString::fromStdString(types[0]->GetName())}), Entries(row.mediaTypeCombo()));
        EXPECT_EQ(types[0], row.GetMediaType());
    }
}

} // namespace
