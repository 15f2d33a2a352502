// The mixer's device rows: source ids, the row limit and the list's height,
// the rows built from the configured inputs, choosing a device (and a
// device another row has), deletion, and what the rows show and send under
// auto-mix. The controller opens the window; a fake grabber answers.

#include "MixerTestSupport.h"

#include "Control/commands/BroadcastCommands.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/Label.h"
#include "toolkit/Slider.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QScrollArea>
#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

// Each test opens the mixer through the controller and reads what the rows sent from the fake
// grabber's recorded lines, usually after clearing them so that only the action under test counts.
class MixerRowsTest : public ControllerFixture
{
protected:
    // Adds empty rows through "ADD SOURCE".
    void AddRows(AudioMixerWindow *w, int n)
    {
        for (int i = 0; i < n; ++i)
            w->m_btnNewSource->click();
    }

    // Source ids are returned in row order, so tests can check both deletions and reordering.
    static std::vector<int> SourceIds(AudioMixerWindow *w)
    {
        std::vector<int> out;
        for (AudioMixerLine *row : w->m_audioLines)
            out.push_back(row->sourceId());
        return out;
    }
};

} // namespace

TEST_F(MixerRowsTest, NewRowsTakeTheLowestFreeSourceId)
{
    struct Case
    {
        const char *name;
        std::vector<int> ids;
        int expected;
    };
    // The free id is the lowest unused one, not the next above the highest. With {4, 1}, id 0 is
    // free, so it is chosen.
    const Case cases[] = {
        {"no rows", {}, 0},
        {"a gap is filled", {0, 1, 3}, 2},
        {"a full set gets the next", {0, 1, 2, 3, 4}, 5},
        {"ids need not start at 0", {4, 1}, 0},
    };
    AudioMixerWindow *w = Open();
    ASSERT_NE(w, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows are cleared before each case; the ids are then forced with setSourceId onto
        // freshly added rows.
        w->AudioLinesClear();
        AddRows(w, int(c.ids.size()));
        for (size_t i = 0; i < c.ids.size(); ++i)
            w->m_audioLines[i]->setSourceId(c.ids[i]);
        EXPECT_EQ(w->getFreeSourceId(), c.expected);
        AddRows(w, 1);
        EXPECT_EQ(w->m_audioLines.back()->sourceId(), c.expected);
    }
}

TEST_F(MixerRowsTest, AddSourceMakesAnEmptyInactiveRowUpToThirtyTwo)
{
    AudioMixerWindow *w = Open();
    // Lines sent while opening are discarded, so the final check proves that adding rows creates,
    // drops and configures no input.
    grabber->clear();
    AddRows(w, 31);
    ASSERT_EQ(w->m_audioLines.size(), 31u);
    AudioMixerLine *row = w->m_audioLines.back();
    EXPECT_EQ(row->index(), 30);
    EXPECT_EQ(row->y(), 30 * 65);
    // A new row lists the three known devices with none selected.
    EXPECT_EQ(row->m_comboSource->count(), 3);
    EXPECT_EQ(row->m_comboSource->currentIndex(), -1);
    EXPECT_EQ(row->m_comboSource->toolTip(), QStringLiteral("Select audio sources"));
    EXPECT_FALSE(row->m_checkMute->isEnabled()) << "inactive until the grabber opens its input";
    AddRows(w, 1);
    EXPECT_EQ(w->m_audioLines.size(), 32u);
    AddRows(w, 1);
    // The 33rd click is ignored without opening a message box.
    EXPECT_EQ(w->m_audioLines.size(), 32u) << "the mixer has 32 channels";
    EXPECT_TRUE(OpenBoxes().isEmpty());
    EXPECT_TRUE(grabber->linesOf("65").empty() && grabber->linesOf("66").empty() && grabber->linesOf("67").empty());
}

TEST_F(MixerRowsTest, ListHeightAndScrollBarFollowTheRowCount)
{
    AudioMixerWindow *w = Open();
    struct Case
    {
        int rows;
        int height;
        Qt::ScrollBarPolicy bar;
    };
    // Up to three rows the list keeps 304 px with no scroll bar. From four rows the height is
    // (rows + 1) × 65, so 4 gives 325 and 5 gives 390, and the bar is always on.
    const Case cases[] = {
        {1, 304, Qt::ScrollBarAlwaysOff},
        {3, 304, Qt::ScrollBarAlwaysOff},
        {4, 325, Qt::ScrollBarAlwaysOn},
        {5, 390, Qt::ScrollBarAlwaysOn},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rows);
        AddRows(w, c.rows - int(w->m_audioLines.size()));
        EXPECT_EQ(w->m_scrollContents->height(), c.height);
        EXPECT_EQ(w->m_scrollArea->verticalScrollBarPolicy(), c.bar);
    }
    // Back down to three by deleting (the list has its own sizing there).
    w->DeleteAudioLine(4);
    w->DeleteAudioLine(0);
    EXPECT_EQ(w->m_audioLines.size(), 3u);
    EXPECT_EQ(w->m_scrollContents->height(), 304);
    EXPECT_EQ(w->m_scrollArea->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The master controls stay above the list.
    const QObjectList &kids = w->children();
    // The scroll area comes before the master slider among the window's children, which puts the
    // master controls above the list in stacking order.
    EXPECT_LT(kids.indexOf(w->m_scrollArea), kids.indexOf(w->m_sliderMasterVolume));
}

TEST_F(MixerRowsTest, RowsAreBuiltFromTheConfiguredInputsTheSystemStillKnows)
{
    Configure("m2|Line in", 3, 2.0, true);
    Configure("gone|Unplugged", 1);
    Configure("desk|Speaker's audio", 0, 0.5, false, false);
    AudioMixerWindow *w = Open();
    // A device the grabber no longer lists gets no row; the other rows keep their configured
    // order, giving ids 3 then 0.
    ASSERT_EQ(w->m_audioLines.size(), 2u) << "an input whose device is gone gets no row";
    EXPECT_EQ(SourceIds(w), (std::vector<int>{3, 0}));

    AudioMixerLine *line = w->m_audioLines[0];
    QComboBox *combo = line->m_comboSource;
    ASSERT_EQ(combo->count(), 3);
    const QStringList items = {combo->itemText(0), combo->itemText(1), combo->itemText(2)};
    // Items are numbered from 1 and carry the device id as their data. The tooltip shows the name
    // part only.
    EXPECT_EQ(items, QStringList({"1. Mic", "2. Line in", "3. Speaker's audio"}));
    EXPECT_EQ(combo->itemData(2).toString(), QStringLiteral("desk|Speaker's audio"));
    EXPECT_EQ(w->GetAudioDeviceId(0), "m2|Line in");
    EXPECT_EQ(combo->toolTip(), QStringLiteral("Line in"));
    // A stored gain of 2.0 places the slider at 586, which reads +6.0 dB in the row test; a gain
    // of 0.5 places it at 256, which reads -6.0.
    EXPECT_EQ(line->m_sliderVolume->value(), 586);
    EXPECT_TRUE(line->m_checkMute->isChecked());
    EXPECT_EQ(line->m_deviceType, 101);
    EXPECT_TRUE(line->m_checkMute->isEnabled());

    AudioMixerLine *desk = w->m_audioLines[1];
    EXPECT_EQ(desk->m_deviceType, 103);
    EXPECT_EQ(desk->m_sliderVolume->value(), 256);
    EXPECT_FALSE(desk->m_checkMute->isEnabled()) << "its input is not running";

    // What the rows told the grabber: their stored gain, mute and mono.
    // The first is the row's own report of its programmed mute, at the
    // slider's gain.
    const std::string sliderGain = QString::number(w->PosToVolume(586), 'g', 4).toStdString();
    EXPECT_EQ(grabber->linesOf("67"), (Lines{"67 s3 v" + sliderGain + " m1 apply1 save0", "67 s3 v2 m1 apply1 save0",
                                             "67 s0 v0.5 m0 apply1 save0"}));
    EXPECT_EQ(grabber->linesOf("68"), (Lines{"68 s3 mono0", "68 s0 mono0"}));
    // Opening the window neither creates nor drops any input.
    EXPECT_TRUE(grabber->linesOf("65").empty() && grabber->linesOf("66").empty());

    // Lookups.
    EXPECT_EQ(w->getSourceIdByDeviceId("desk|Speaker's audio"), 0);
    // Unknown devices give -1, unknown source ids give null, and rows out of range give an empty
    // id.
    EXPECT_EQ(w->getSourceIdByDeviceId("m1|Mic"), -1);
    EXPECT_EQ(w->getAudioLineBySourceId(3), line);
    EXPECT_EQ(w->getAudioLineBySourceId(7), nullptr);
    EXPECT_EQ(w->GetAudioDeviceId(5), "");
    EXPECT_EQ(w->getSourceId(-1), -1);
    // Passing row index 0 leaves that row out of the count and of the search: all rows give 2,
    // without row 0 gives 1, and the Line in held by row 0 is then not found.
    EXPECT_EQ(w->getCountActiveDevices(-1), 2);
    EXPECT_EQ(w->getCountActiveDevices(0), 1);
    EXPECT_TRUE(w->AudioDeviceIsSelected("m2|Line in", -1));
    EXPECT_FALSE(w->AudioDeviceIsSelected("m2|Line in", 0));
}

TEST_F(MixerRowsTest, ChoosingAFreeDeviceReplacesTheRowsInputAtUnity)
{
    Configure("m1|Mic", 0);
    AudioMixerWindow *w = Open();
    AddRows(w, 1);
    AudioMixerLine *row = w->m_audioLines[1];
    row->setVolume(700, false);
    // The slider is moved off unity before the pick, so the reset to 512 below can be seen.
    grabber->clear();

    Pick(w, 1, 1); // "2. Line in"
    // The grabber receives these in order: drop the row's source (saved), create it with the
    // device at gain 1, unmuted and stereo, store that gain, then mono.
    EXPECT_EQ(grabber->lines(), (Lines{"66 s1 '' save1", "65 s1 m2|Line in v1 m0 mono0 now1",
                                       "67 s1 v1 m0 apply0 save1", "68 s1 mono0"}));
    EXPECT_EQ(row->m_sliderVolume->value(), 512) << "the posted row volume ran";
    EXPECT_FALSE(row->m_checkMute->isChecked());
    EXPECT_EQ(row->m_comboSource->toolTip(), QStringLiteral("Line in"));
    EXPECT_EQ(row->channels(), 1) << "the meters start silent, one channel";
    EXPECT_TRUE(row->m_checkMute->isEnabled()) << "the grabber reported the input open";
    EXPECT_TRUE(OpenBoxes().isEmpty());
}

TEST_F(MixerRowsTest, ADeviceAnotherRowHasIsRefusedAndTheRowKeepsItsOwn)
{
    Configure("m1|Mic", 0);
    Configure("m2|Line in", 1);
    AudioMixerWindow *w = Open();
    AddRows(w, 1);
    grabber->clear();
    struct Case
    {
        const char *name;
        int row;
        std::string keeps;
        QString tip;
    };
    const Case cases[] = {
        {"a row with a device goes back to it", 1, "m2|Line in", QStringLiteral("Line in")},
        {"an empty row stays empty", 2, "", QStringLiteral("Select audio sources")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Boxes from the previous case are closed so that exactly one warning is expected per
        // pick.
        MessageWindow::CloseAll();
        Pick(w, c.row, 0); // "1. Mic", which row 0 has
        EXPECT_EQ(w->GetAudioDeviceId(c.row), c.keeps);
        EXPECT_EQ(w->m_audioLines[size_t(c.row)]->m_comboSource->toolTip(), c.tip);
        EXPECT_EQ(w->GetAudioDeviceId(0), "m1|Mic");
        EXPECT_EQ(OpenBoxes(), QStringList{QStringLiteral("Warning | This audio device already exists!")});
        // Refusing the device sends nothing, and both configured inputs stay in the grabber's set.
        EXPECT_TRUE(grabber->lines().empty()) << "nothing is dropped or created";
        EXPECT_EQ(grabber->current.size(), 2u);
    }
    // The empty row shows "None".
    QComboBox *combo = w->m_audioLines[2]->m_comboSource;
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(combo->placeholderText(), QStringLiteral("None"));
}

TEST_F(MixerRowsTest, DeletionRunsAfterThePressAndKeepsOneDevice)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> devices; // per row; "" an empty row
        int press;
        bool deleted;
    };
    // Deletion is refused when the remaining rows would hold no device, even if an empty row would
    // remain. Deleting an empty row beside a device is allowed.
    const Case cases[] = {
        {"the only row", {"m1|Mic"}, 0, false},
        {"the other row has no device", {"m1|Mic", ""}, 0, false},
        {"the empty row beside a device", {"m1|Mic", ""}, 1, true},
        {"a middle row of three", {"m1|Mic", "m2|Line in", "desk|Speaker's audio"}, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The grabber's inputs are reset before each case, so Open builds rows only from this
        // case's configuration.
        grabber->current.clear();
        for (size_t i = 0; i < c.devices.size(); ++i)
            if (!c.devices[i].empty())
                Configure(c.devices[i], int(i));
        AudioMixerWindow *w = Open();
        if (c.devices.back().empty())
            AddRows(w, 1);
        ASSERT_EQ(w->m_audioLines.size(), c.devices.size());
        const std::vector<int> before = SourceIds(w);
        grabber->clear();

        w->m_audioLines[size_t(c.press)]->m_btnDelete->click();
        EXPECT_EQ(w->m_audioLines.size(), c.devices.size()) << "not inside the press";
        QCoreApplication::processEvents();
        std::vector<int> after = before;
        if (c.deleted) {
            after.erase(after.begin() + c.press);
            // The dropped source is the deleted row's id, and the drop is saved.
            EXPECT_EQ(grabber->linesOf("66"), Lines{"66 s" + std::to_string(before[size_t(c.press)]) + " '' save1"});
            EXPECT_TRUE(OpenBoxes().isEmpty());
        } else {
            EXPECT_TRUE(grabber->linesOf("66").empty());
            EXPECT_EQ(OpenBoxes(), QStringList{QStringLiteral("Warning | You cannot delete all audio sources. If you "
                                                              "want no audio, you can use the master volume to mute it.")});
        }
        EXPECT_EQ(SourceIds(w), after);
        // After any outcome, the remaining rows are renumbered from 0 and restacked at 65 px
        // steps, and their labels match.
        for (size_t i = 0; i < w->m_audioLines.size(); ++i) {
            EXPECT_EQ(w->m_audioLines[i]->index(), int(i));
            EXPECT_EQ(w->m_audioLines[i]->y(), int(i) * 65);
            EXPECT_EQ(w->m_audioLines[i]->m_labelIndex->text(), QString::number(i));
        }
        MessageWindow::CloseAll();
        // The window is hidden so the next case's Open builds fresh rows.
        Exec(HideAudioMixerCmd(false));
    }
}

TEST_F(MixerRowsTest, ASecondPressBeforeTheDeletionRunsReplacesTheFirst)
{
    Configure("m1|Mic", 0);
    Configure("m2|Line in", 1);
    Configure("desk|Speaker's audio", 2);
    AudioMixerWindow *w = Open();
    w->m_audioLines[0]->m_btnDelete->click();
    w->m_audioLines[2]->m_btnDelete->click();
    QCoreApplication::processEvents();
    // Only source 2 is removed: the second press replaced the pending deletion of row 0. The
    // second round of events shows that no deletion was still waiting.
    EXPECT_EQ(SourceIds(w), (std::vector<int>{0, 1}));
    QCoreApplication::processEvents();
    EXPECT_EQ(w->m_audioLines.size(), 2u) << "one deletion for the two presses";
}

TEST_F(MixerRowsTest, RowGainAndMuteReachTheGrabber)
{
    Configure("m1|Mic", 4, 1.0);
    AudioMixerWindow *w = Open();
    AudioMixerLine *row = w->m_audioLines[0];
    grabber->clear();
    row->m_sliderVolume->setValue(256);
    row->m_checkMute->setChecked(true);
    // Position 256 gives gain 0.5. The mute toggle resends that gain with mute 1 and no save.
    EXPECT_EQ(grabber->linesOf("67"), (Lines{"67 s4 v0.5 m0 apply1 save1", "67 s4 v0.5 m1 apply1 save0"}))
        << "a gain is saved, a mute is not";
}

TEST_F(MixerRowsTest, RestartRecreatesTheDesktopAudioOrTheFirstRow)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> devices;
        Lines sent;
    };
    // A restart drops the chosen source without saving, then recreates it at gain 1. The desktop
    // audio row wins wherever it sits, otherwise row 0 is used, and with no rows nothing is sent.
    const Case cases[] = {
        {"the desktop audio first", {"m1|Mic", "desk|Speaker's audio"},
         {"66 s1 '' save0", "65 s1 desk|Speaker's audio v1 m0 mono0 now1", "67 s1 v1 m0 apply1 save0"}},
        {"else row 0", {"m2|Line in", "m1|Mic"},
         {"66 s0 '' save0", "65 s0 m2|Line in v1 m0 mono0 now1", "67 s0 v1 m0 apply1 save0"}},
        {"no rows: nothing", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        grabber->current.clear();
        for (size_t i = 0; i < c.devices.size(); ++i)
            Configure(c.devices[i], int(i));
        Exec(BroadcastingModeCmd(0)); // the rows show their own mute
        AudioMixerWindow *w = Open();
        grabber->clear();
        w->RestartAudioDevice();
        EXPECT_EQ(grabber->lines(), c.sent);
        Exec(HideAudioMixerCmd(false));
    }
}

// Auto-mix: the desktop audio is kept out in camera mode. Rows: the
// configured desktop audio (source 0), a configured microphone (1, muted),
// and a row where the user chose the desktop audio's kind later (2).
TEST_F(MixerRowsTest, AutoMixShowsAndSendsTheDesktopAudioRule)
{
    struct Case
    {
        const char *name;
        int pictureMode;
        bool autoMix;
        bool deskMuteShown;
        bool deskMuteSent; // on a slider move
    };
    // Only camera mode with auto-mix on shows the desktop row muted; the microphone always shows
    // its configured mute.
    const Case cases[] = {
        {"camera, auto-mix on", 1, true, true, false},
        {"camera, auto-mix off", 1, false, false, false},
        {"screen, auto-mix on", 0, true, false, false},
        {"2D mix, auto-mix on", 2, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        grabber->current.clear();
        Configure("desk|Speaker's audio", 0);
        Configure("m1|Mic", 1, 1.0, true);
        global()->Set(settings::gkey::AudioAutoMix, c.autoMix);
        Exec(BroadcastingModeCmd(c.pictureMode));
        AudioMixerWindow *w = Open();
        ASSERT_EQ(w->m_audioLines.size(), 2u);
        EXPECT_EQ(w->m_checkAutoMix->isChecked(), c.autoMix) << "opening does not switch auto-mix off";
        AudioMixerLine *desk = w->m_audioLines[0];
        AudioMixerLine *mic = w->m_audioLines[1];
        EXPECT_EQ(desk->m_checkMute->isChecked(), c.deskMuteShown);
        EXPECT_TRUE(mic->m_checkMute->isChecked()) << "only the desktop audio follows the rule";

        grabber->clear();
        desk->m_sliderVolume->setValue(600);
        mic->m_sliderVolume->setValue(600);
        const std::string gain = QString::number(w->PosToVolume(600), 'g', 4).toStdString();
        // In every case here the sent mute for the desktop row is 0, including camera mode with
        // auto-mix on where the box shows muted. The microphone sends its own mute.
        EXPECT_EQ(grabber->linesOf("67"), (Lines{"67 s0 v" + gain + " m" + std::to_string(int(c.deskMuteShown && !c.autoMix)) +
                                                     " apply1 save1",
                                                 "67 s1 v" + gain + " m1 apply1 save1"}));
        EXPECT_TRUE(grabber->linesOf("162").empty()) << "a slider leaves auto-mix alone";
        Exec(HideAudioMixerCmd(false));
    }
}

TEST_F(MixerRowsTest, AUserChoiceSwitchesAutoMixOffAndSwitchingItOnUnmutes)
{
    Configure("desk|Speaker's audio", 0);
    Configure("m1|Mic", 1, 0.5, true);
    Exec(BroadcastingModeCmd(1));
    AudioMixerWindow *w = Open();
    ASSERT_TRUE(w->m_checkAutoMix->isChecked());
    AudioMixerLine *desk = w->m_audioLines[0];
    AudioMixerLine *mic = w->m_audioLines[1];
    EXPECT_TRUE(desk->m_checkMute->isChecked());

    // The user unmutes the microphone: auto-mix goes off, the desktop audio
    // shows its own (unmuted) state again.
    grabber->clear();
    // Unchecking the box by code counts as the user's action here and sends auto-mix off ("162
    // auto0 reset0").
    mic->m_checkMute->setChecked(false);
    EXPECT_FALSE(w->m_checkAutoMix->isChecked());
    EXPECT_EQ(grabber->linesOf("162"), Lines{"162 auto0 reset0"});
    EXPECT_FALSE(desk->m_checkMute->isChecked());
    EXPECT_EQ(grabber->linesOf("67").back(), "67 s1 v0.5 m0 apply1 save0");

    // Muted again, then auto-mix on: every configured row is unmuted at its
    // stored gain, and the desktop audio shows the rule.
    mic->m_checkMute->setChecked(true);
    grabber->clear();
    // Switching auto-mix on unmutes each configured row at its stored gain. The desktop row is
    // sent unmuted while its box shows the camera rule. The microphone's line appears twice.
    w->m_checkAutoMix->setChecked(true);
    EXPECT_FALSE(mic->m_checkMute->isChecked());
    EXPECT_EQ(mic->m_sliderVolume->value(), 256) << "the gain stays";
    EXPECT_EQ(grabber->linesOf("67"), (Lines{"67 s0 v1 m0 apply1 save0", "67 s1 v0.5 m0 apply1 save0",
                                             "67 s1 v0.5 m0 apply1 save0"}));
    EXPECT_EQ(grabber->linesOf("162"), Lines{"162 auto1 reset0"});
    EXPECT_TRUE(desk->m_checkMute->isChecked());

    // Back to the screen: the controller re-applies the rule.
    Exec(BroadcastingModeCmd(0));
    EXPECT_FALSE(desk->m_checkMute->isChecked());
    EXPECT_TRUE(w->m_checkAutoMix->isChecked());

    // Each user action switches it off.
    struct Case
    {
        const char *name;
        std::function<void()> act;
    };
    const Case actions[] = {
        {"ADD SOURCE", [&] { w->m_btnNewSource->click(); }},
        {"a row's delete button", [&] { w->m_audioLines.back()->m_btnDelete->click(); }},
        {"choosing a device", [&] { Pick(w, 0, 0); }},
    };
    for (const Case &a : actions) {
        SCOPED_TRACE(a.name);
        // Auto-mix is switched back on before each action so that each one is seen turning it off.
        w->m_checkAutoMix->setChecked(true);
        a.act();
        EXPECT_FALSE(w->m_checkAutoMix->isChecked());
        // Pending events are run so a queued deletion completes, and any warning a pick raised is
        // closed before the next action.
        QCoreApplication::processEvents();
        MessageWindow::CloseAll();
    }
}

TEST_F(MixerRowsTest, DeviceNamesShowAsWrittenInTips)
{
    grabber->known.push_back({"<b>Odd</b> & co", 101, "odd|x", "x"});
    Configure("odd|x", 0);
    AudioMixerWindow *w = Open();
    const QString tip = w->m_audioLines[0]->m_comboSource->toolTip();
    // The device name's markup characters are escaped in the tooltip, so the name shows as written
    // rather than as formatting.
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;Odd&lt;/b&gt; &amp; co"))) << tip.toStdString();
}

TEST_F(MixerRowsTest, ADesktopAudioRowChosenByTheUserSendsTheMuteItShows)
{
    Configure("m1|Mic", 0);
    Exec(BroadcastingModeCmd(1));
    AudioMixerWindow *w = Open();
    w->m_btnNewSource->click();
    Pick(w, 1, 2); // "3. Speaker's audio"
    AudioMixerLine *desk = w->m_audioLines[1];
    // A row whose device the user chose has type 0, yet it still follows the camera rule by its
    // device.
    EXPECT_EQ(desk->m_deviceType, 0) << "only rows built from the mix know their type";
    w->m_checkAutoMix->setChecked(true); // the choice had switched it off
    EXPECT_TRUE(desk->m_checkMute->isChecked()) << "kept out in camera mode";
    grabber->clear();
    desk->m_sliderVolume->setValue(256);
    // Unlike the configured desktop row in AutoMixShowsAndSendsTheDesktopAudioRule, which sends
    // mute 0, this row sends the mute it shows (1) when its slider moves.
    EXPECT_EQ(grabber->linesOf("67"), Lines{"67 s1 v0.5 m1 apply1 save1"});
}
