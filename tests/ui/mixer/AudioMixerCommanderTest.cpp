// The mixer's controller: the picture mode at start-up, opening and its
// settings, the master gain, mute and mono mode, the level reports, closing
// by every path (with and without saving, for the preferences' audio test),
// the unity reset, the device reconciliation and the row state arriving
// from another thread.

#include "MixerTestSupport.h"

#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/WindowCommands.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/Label.h"
#include "toolkit/Slider.h"
#include "toolkit/UvMeter.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <thread>

namespace {

using Lines = std::vector<std::string>;
// Adds to the controller fixture a way to make global settings keys truly absent, so that tests
// can see how the controller handles a missing key and which default it writes back.
class MixerControllerTest : public ControllerFixture
{
protected:
    // Takes the keys out of the stored global settings and reloads them.
    void DropKeys(std::initializer_list<const char *> keys)
    {
        // Saves first so the file holds every value the test set in memory; editing an older file
        // and reloading it would silently undo those values.
        ASSERT_TRUE(m_settings->Save());
        QFile file(m_dir.filePath(QStringLiteral("quillon_global.xml")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(file.readAll());
        file.close();
        // Each pattern matches only an element with no child tags, e.g.
        // "<AudioMute>true</AudioMute>" for the key AudioMute; every occurrence is removed.
        for (const char *key : keys)
            text.remove(QRegularExpression(QStringLiteral("<%1>[^<]*</%1>").arg(QLatin1String(key))));
        // Truncate matters because the edited text is shorter than the file; without it the old
        // tail would stay behind and break the XML.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        file.close();
        // Reloads so the in-memory global settings lose the keys as well, not only the file.
        m_settings->ReLoad();
        // GetItemContent returning false is what the tests treat as "missing", so each dropped key
        // is checked to be really gone before a test relies on it.
        for (const char *key : keys) {
            std::string stored;
            ASSERT_FALSE(global()->GetItemContent(stored, key)) << key;
        }
    }
};

// A level report as the mixing node posts it.
AudioMixerUvMeterValueCmd *Report(std::initializer_list<AudioMixerUvMeterValueCmd::ChannelUv> records)
{
    // Built on the heap because the tests pass it straight to execCommandInQtThread, the same road
    // the mixing node's reports take.
    auto *cmd = new AudioMixerUvMeterValueCmd;
    for (const auto &r : records)
        cmd->m_channels.push_back(r);
    return cmd;
}

// Gives a stereo record with the same level on both channels and a peak 3 above it, e.g. Record(0,
// -6, true) gives level -6, peak -3 and an overload on the left only. Source 65536 is read as the
// mix (the master meters) and 0, 1 as the configured rows.
AudioMixerUvMeterValueCmd::ChannelUv Record(int sourceId, double level, bool overloadLeft = false)
{
    AudioMixerUvMeterValueCmd::ChannelUv r;
    r.m_sourceId = sourceId;
    r.m_channels = 2;
    r.m_level[0] = r.m_level[1] = level;
    r.m_peak[0] = r.m_peak[1] = level + 3;
    r.m_overload[0] = overloadLeft;
    return r;
}

// The id nothing sends: the device reconciliation.
class AudioMixUpdateCmd : public Command
{
public:
    // The reserved id is all the controller looks at; this stand-alone class lets the test trigger
    // the device reconciliation.
    int type() const override { return cmd_id::ReservedAudioMixUpdateCmd; }
    const char *typeStr() const override { return "AudioMixUpdateCmd"; }
};

} // namespace

TEST_F(MixerControllerTest, PictureModeFromTheStoredEffectMode)
{
    struct Case
    {
        const char *stored; // null: the key is missing
        int mode;
    };
    // Missing maps to 1 and writes "2", the same as a stored "2"; "3" gives 2, "4" gives 4, and
    // "1", "7" or a non-number all give 0.
    const Case cases[] = {{nullptr, 1}, {"2", 1}, {"3", 2}, {"4", 4}, {"1", 0}, {"7", 0}, {"x", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "missing");
        if (c.stored)
            global()->SetItemContent("effect_mode", c.stored);
        else
            DropKeys({"effect_mode"});
        // A fresh controller per case, so initialize reads the key as this case left it.
        AudioMixerCommander fresh(nullptr, "AudioMixerCommander");
        fresh.initialize();
        EXPECT_EQ(fresh.pictureMode(), c.mode);
        std::string stored;
        EXPECT_TRUE(global()->GetItemContent(stored, "effect_mode")) << "written when missing";
        if (!c.stored) {
            EXPECT_EQ(stored, "2");
        }
    }
}

TEST_F(MixerControllerTest, OpeningFillsTheMasterFromTheSettingsAndASecondOpeningOnlyRereads)
{
    // Volume 2.0 is shown as slider 586 and "+6.0", while the mixing node gets 2.004, the gain
    // read back from that slider position.
    global()->Audio_volume(2.0);
    global()->Set(settings::gkey::AudioMute, true);
    global()->Set(settings::gkey::AudioAutoMix, false);
    global()->Set(settings::gkey::preview_audio, true);
    // 9 lies outside the mono combo's items; the window is expected to hold it to MONO_RIGHT.
    global()->Set(settings::gkey::audio_mono_mode, 9);
    // One audio channel is what makes the mono controls active (see the mono test, which checks
    // the combo is visible).
    m_settings->GetGeneralLevel()->Audio_num_channels(1);
    Configure("m1|Mic", 0);
    AudioMixerWindow *w = Open();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->m_sliderMasterVolume->value(), 586);
    EXPECT_EQ(w->m_labelMasterDb->text(), QStringLiteral("+6.0"));
    EXPECT_TRUE(w->m_checkMasterMute->isChecked());
    EXPECT_FALSE(w->m_checkAutoMix->isChecked());
    EXPECT_TRUE(w->m_checkHeadphoneMonitor->isChecked());
    EXPECT_TRUE(w->monoFlag());
    EXPECT_EQ(w->monoMode(), MONO_RIGHT) << "held to the combo's items";
    EXPECT_EQ(w->m_audioLines.size(), 1u);
    EXPECT_EQ(grabber->linesOf("70"), Lines{"70"});
    EXPECT_EQ(grabber->linesOf("69"), Lines{"69 v2.004 m1"}) << "the mixing node matches the slider";
    EXPECT_EQ(grabber->linesOf("200"), Lines{"200 on1"}) << "the headphone monitor starts with its box";

    // Moves the slider away from the stored value, so a second opening that reread the master
    // would be visible.
    w->m_sliderMasterVolume->setValue(100);
    grabber->clear();
    Exec(ShowAudioMixerCmd(nullptr, true));
    EXPECT_EQ(grabber->lines(), Lines{"70"});
    EXPECT_EQ(mixer->window(), w);
    EXPECT_EQ(w->m_sliderMasterVolume->value(), 100) << "an open window stays as it is";
    // Code 166 is the audio test's end, sent on closing a window opened for the preferences; the
    // first opening here was not one, and the second opening's true flag must not make it one.
    Exec(HideAudioMixerCmd(false));
    EXPECT_TRUE(grabber->linesOf("166").empty()) << "the second opening's flag is not taken";
}

TEST_F(MixerControllerTest, MissingMixerKeysAreWrittenWithTheirDefaults)
{
    // With all four keys gone, opening must fall back to mono 0, unmuted, auto mix on and no
    // headphone monitor, and also write those defaults back.
    DropKeys({"audio_mono_mode", "AudioMute", "AudioAutoMix", "preview_audio"});
    AudioMixerWindow *w = Open();
    EXPECT_EQ(w->monoMode(), MONO_SUM_CLIP);
    EXPECT_FALSE(w->m_checkMasterMute->isChecked());
    EXPECT_TRUE(w->m_checkAutoMix->isChecked());
    EXPECT_FALSE(w->m_checkHeadphoneMonitor->isChecked());
    struct Case
    {
        const char *key;
        const char *value;
    };
    for (const Case &c : {Case{"audio_mono_mode", "0"}, Case{"AudioMute", "false"}, Case{"AudioAutoMix", "true"},
                          Case{"preview_audio", "false"}}) {
        SCOPED_TRACE(c.key);
        std::string stored;
        EXPECT_TRUE(global()->GetItemContent(stored, c.key));
        EXPECT_EQ(stored, c.value);
    }
}

TEST_F(MixerControllerTest, MasterSliderAndMuteShowTheGainAndReachTheMixingNode)
{
    global()->Audio_volume(1.0);
    AudioMixerWindow *w = Open();
    struct Case
    {
        int position;
        bool mute;
        const char *label;
        const char *sent;
    };
    // Worked pairs of position, label and gain: 0 is "-inf" and 0, 256 is "-6.0" and 0.5, 512 is
    // unity "0.0" and 1, 586 is "+6.0" and 2.004. Mute travels in the same 69 line as m0 or m1.
    const Case cases[] = {
        {0, false, "-inf", "69 v0 m0"},
        {256, false, "-6.0", "69 v0.5 m0"},
        {586, true, "+6.0", "69 v2.004 m1"},
        {512, true, "0.0", "69 v1 m1"},
        {512, false, "0.0", "69 v1 m0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.position);
        grabber->clear();
        w->m_sliderMasterVolume->setValue(c.position);
        // Both changes send a 69 line, so the last one must carry both the slider's gain and the
        // mute state.
        w->m_checkMasterMute->setChecked(c.mute);
        EXPECT_EQ(w->m_labelMasterDb->text(), QString::fromLatin1(c.label));
        ASSERT_FALSE(grabber->linesOf("69").empty());
        EXPECT_EQ(grabber->linesOf("69").back(), c.sent);
    }
}

TEST_F(MixerControllerTest, MonoModeGoesToTheMixingNodeAndIsStored)
{
    m_settings->GetGeneralLevel()->Audio_num_channels(1);
    AudioMixerWindow *w = Open();
    ASSERT_TRUE(w->m_comboMonoMode->isVisibleTo(w));
    grabber->clear();
    // setCurrentIndex does not emit activated in Qt, so the user's choice is imitated by emitting
    // it directly after moving the index.
    w->m_comboMonoMode->setCurrentIndex(2);
    emit w->m_comboMonoMode->activated(2);
    EXPECT_EQ(grabber->lines(), Lines{"71 mode2"});
    EXPECT_EQ(global()->Get(settings::gkey::audio_mono_mode), 2);
}

TEST_F(MixerControllerTest, LevelReportsReachTheMasterMetersAndTheRowsOnlyWhileOpen)
{
    // Reports and volume commands reaching a closed mixer must be dropped without touching a
    // window.
    Exec(HideAudioMixerCmd(false));
    // While closed: dropped (nothing to reach, nothing breaks).
    getGlobalCommander()->execCommandInQtThread(Report({Record(65536, -10), Record(0, -20)}));
    getGlobalCommander()->execCommandInQtThread(new AudioMixerSetVolumeCmd(2.0, 0, true));
    PostedCommandRunner::Drain();

    Configure("m1|Mic", 0);
    AudioMixerWindow *w = Open();
    AudioMixerLine *row = w->m_audioLines[0];
    const QImage rowBefore = Painted(row->m_uvMeterLeft);
    // Only the master's left overload is set, so the master's left button lights while its right
    // button stays off and the row's meter keeps its old paint.
    getGlobalCommander()->execCommandInQtThread(Report({Record(65536, -10, true)}));
    PostedCommandRunner::Drain();
    EXPECT_TRUE(w->m_btnOverloadLeft->isEnabled());
    EXPECT_FALSE(w->m_btnOverloadRight->isEnabled());
    EXPECT_EQ(Painted(row->m_uvMeterLeft), rowBefore) << "the mix's record drives only the master";
    const QImage master = Painted(w->m_uvMeterLeft);

    // Source 9 matches no row and must be ignored, while source 0 drives the first row.
    getGlobalCommander()->execCommandInQtThread(Report({Record(0, -6, true), Record(9, -6, true)}));
    PostedCommandRunner::Drain();
    EXPECT_NE(Painted(row->m_uvMeterLeft), rowBefore);
    EXPECT_TRUE(row->m_btnOverloadLeft->isEnabled());
    EXPECT_EQ(Painted(w->m_uvMeterLeft), master) << "a row's record leaves the master alone";

    // A low record with no overload turns the master's left overload button off again.
    getGlobalCommander()->execCommandInQtThread(Report({Record(65536, -99)}));
    PostedCommandRunner::Drain();
    EXPECT_FALSE(w->m_btnOverloadLeft->isEnabled());
}

TEST_F(MixerControllerTest, RowCommandsForUnknownSourcesChangeNothing)
{
    Configure("m1|Mic", 0);
    AudioMixerWindow *w = Open();
    AudioMixerLine *row = w->m_audioLines[0];
    // Sources 5 and 6 match no row, so the row must keep unity 512, stay unmuted and keep its mute
    // box enabled.
    getGlobalCommander()->execCommandInQtThread(new AudioMixerSetVolumeCmd(2.0, 5, true));
    Exec(DisableAudioDeviceMixerCmd(5));
    Exec(EnableAudioDeviceMixerCmd(6));
    EXPECT_EQ(row->m_sliderVolume->value(), 512);
    EXPECT_FALSE(row->m_checkMute->isChecked());
    EXPECT_TRUE(row->m_checkMute->isEnabled());

    // Source 0 is the row: gain 2.0 gives 586 and mute true checks the box, while disabling the
    // device greys the mute box until it is enabled again.
    getGlobalCommander()->execCommandInQtThread(new AudioMixerSetVolumeCmd(2.0, 0, true));
    Exec(DisableAudioDeviceMixerCmd(0));
    EXPECT_EQ(row->m_sliderVolume->value(), 586);
    EXPECT_TRUE(row->m_checkMute->isChecked());
    EXPECT_FALSE(row->m_checkMute->isEnabled());
    Exec(EnableAudioDeviceMixerCmd(0));
    EXPECT_TRUE(row->m_checkMute->isEnabled());
}

TEST_F(MixerControllerTest, ARowStateFromAnotherThreadIsAppliedOnTheMainThread)
{
    Configure("m1|Mic", 0);
    AudioMixerWindow *w = Open();
    AudioMixerLine *row = w->m_audioLines[0];
    ASSERT_TRUE(row->m_checkMute->isEnabled());
    // The command lives on the worker's stack and dies before join returns, so the change must
    // reach the main thread without depending on the command itself.
    std::thread worker([] {
        DisableAudioDeviceMixerCmd off(0);
        getGlobalCommander()->execCommand(&off);
    });
    worker.join();
    EXPECT_TRUE(row->m_checkMute->isEnabled()) << "no widget touched off the main thread";
    // Only the event loop applies the queued row change; before it runs the widget is untouched.
    QCoreApplication::processEvents();
    EXPECT_FALSE(row->m_checkMute->isEnabled());

    // One arriving after the window went is dropped.
    std::thread late([] {
        EnableAudioDeviceMixerCmd on(0);
        getGlobalCommander()->execCommand(&on);
    });
    late.join();
    Exec(HideAudioMixerCmd(false));
    QCoreApplication::processEvents();
    EXPECT_EQ(mixer->window(), nullptr);
}

TEST_F(MixerControllerTest, StartSendsTheStoredMasterWithoutAWindow)
{
    global()->Audio_volume(0.5);
    global()->Set(settings::gkey::AudioMute, true);
    // Starting the audio must send the stored master, 0.5 and muted, without opening a window.
    Exec(StartAudioPacketInMainThreadCmd());
    EXPECT_EQ(grabber->lines(), Lines{"69 v0.5 m1"});
    EXPECT_EQ(mixer->window(), nullptr);
}

TEST_F(MixerControllerTest, ClosingStoresTheMasterWhenAskedAndEndsTheAudioTestOnce)
{
    struct Case
    {
        const char *name;
        bool forSetting;
        std::function<void()> close;
        bool stores;
    };
    // forSetting opens the window for the preferences' audio test; stores says whether slider 256
    // (gain 0.5) and mute reach the settings. Cancel and quit discard them, while the close
    // button, save and the end of a broadcast keep them.
    const Case cases[] = {
        {"close button, preferences' test", true,
         [this] {
             mixer->window()->m_btnClose->click();
             PostedCommandRunner::Drain();
         },
         true},
        {"close button, from the bar", false,
         [this] {
             mixer->window()->m_btnClose->click();
             PostedCommandRunner::Drain();
         },
         true},
        {"preferences cancel", true, [this] { Exec(HideAudioMixerCmd(false)); }, false},
        {"preferences save", true, [this] { Exec(HideAudioMixerCmd(true)); }, true},
        {"end of broadcast", false, [this] { Exec(StopAudioPacketInMainThreadCmd()); }, true},
        {"quit", true, [this] { Exec(QuitCmd()); }, false},
        {"close button and a stop together", true,
         [this] {
             mixer->window()->m_btnClose->click();
             getGlobalCommander()->execCommandInQtThread(new StopAudioPacketInMainThreadCmd);
             PostedCommandRunner::Drain();
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        global()->Audio_volume(1.0);
        global()->Set(settings::gkey::AudioMute, false);
        AudioMixerWindow *w = Open(c.forSetting);
        // QPointer proves the window was destroyed, not only hidden.
        QPointer<QWidget> alive(w);
        w->m_sliderMasterVolume->setValue(256);
        w->m_checkMasterMute->setChecked(true);
        grabber->clear();
        c.close();
        PostedCommandRunner::Drain();
        EXPECT_EQ(mixer->window(), nullptr);
        EXPECT_TRUE(alive.isNull());
        EXPECT_EQ(global()->Audio_volume(), c.stores ? 0.5 : 1.0);
        EXPECT_EQ(global()->Get(settings::gkey::AudioMute), c.stores);
        // The audio test ends exactly once, even when the close button and a stop arrive together.
        EXPECT_EQ(grabber->linesOf("166").size(), c.forSetting ? 1u : 0u);
        // Closed: hiding again ends nothing more.
        Exec(HideAudioMixerCmd(true));
        EXPECT_EQ(grabber->linesOf("166").size(), c.forSetting ? 1u : 0u);
        EXPECT_EQ(global()->Audio_volume(), c.stores ? 0.5 : 1.0);
    }
}

TEST_F(MixerControllerTest, TheResetFlagReturnsEveryInputToUnity)
{
    // Row 0 starts at gain 2.0 and muted and row 1 at 0.5, so the reset has something to undo.
    Configure("m1|Mic", 0, 2.0, true);
    Configure("m2|Line in", 1, 0.5);
    AudioMixerWindow *w = Open();
    grabber->clear();
    // The second argument is the reset flag; without it no 67 line goes out and row 0 keeps its
    // 586.
    Exec(AudioMixSetCmd(true, false));
    EXPECT_TRUE(grabber->linesOf("67").empty()) << "without the flag the controller does nothing";
    EXPECT_EQ(w->m_audioLines[0]->m_sliderVolume->value(), 586);

    w->m_checkAutoMix->setChecked(false);
    grabber->clear();
    Exec(AudioMixSetCmd(true, true));
    ASSERT_FALSE(grabber->linesOf("67").empty());
    // With the flag, a single 67 line for every source (s-1) sets unity, unmuted and unsaved. The
    // rows go back to 512 and unmuted, and auto mix turns on again.
    EXPECT_EQ(grabber->linesOf("67").front(), "67 s-1 v1 m0 apply0 save0");
    for (AudioMixerLine *row : w->m_audioLines) {
        EXPECT_EQ(row->m_sliderVolume->value(), 512);
        EXPECT_FALSE(row->m_checkMute->isChecked());
    }
    EXPECT_TRUE(w->m_checkAutoMix->isChecked());
    EXPECT_EQ(w->GetAudioDeviceId(0), "m1|Mic") << "the combos are refilled with their devices";
    EXPECT_EQ(w->GetAudioDeviceId(1), "m2|Line in");
    EXPECT_EQ(w->m_audioLines[1]->m_comboSource->count(), 3);

    // Closed: only the grabber's command.
    Exec(HideAudioMixerCmd(false));
    grabber->clear();
    // With the window closed, only the grabber's 162 line and the 67 line are sent.
    Exec(AudioMixSetCmd(false, true));
    EXPECT_EQ(grabber->lines(), (Lines{"162 auto0 reset1", "67 s-1 v1 m0 apply0 save0"}));
}

TEST_F(MixerControllerTest, ReconciliationDropsInputsWhoseDeviceIsGone)
{
    Configure("m1|Mic", 0);
    Configure("m2|Line in", 1);
    AudioMixerWindow *w = Open();
    ASSERT_EQ(w->m_audioLines.size(), 2u);
    // The line input is unplugged.
    grabber->known.erase(grabber->known.begin() + 1);
    grabber->clear();
    Exec(AudioMixUpdateCmd());
    const Lines sent = grabber->lines();
    ASSERT_GE(sent.size(), 2u);
    // Reconciliation first removes the gone device's input (66) and ends with 161. The row
    // disappears and the remaining combo lists one device fewer.
    EXPECT_EQ(sent.front(), "66 s-1 'm2|Line in' save0");
    EXPECT_EQ(sent.back(), "161");
    ASSERT_EQ(w->m_audioLines.size(), 1u);
    EXPECT_EQ(w->GetAudioDeviceId(0), "m1|Mic");
    EXPECT_EQ(w->m_audioLines[0]->m_comboSource->count(), 2);

    grabber->clear();
    // With nothing gone, no 161 is sent and the rows stay.
    Exec(AudioMixUpdateCmd());
    EXPECT_TRUE(grabber->linesOf("161").empty()) << "nothing removed, nothing saved";
    EXPECT_EQ(w->m_audioLines.size(), 1u);
}

TEST_F(MixerControllerTest, ScreenshotsOfTheMixerWithRowsAndTheDuplicateWarning)
{
    Configure("desk|Speaker's audio", 0);
    Configure("m1|Mic", 1, 2.0);
    // Broadcasting mode 1 and the reports fill the meters, including an overload on row 1, before
    // the first screenshot.
    Exec(BroadcastingModeCmd(1));
    AudioMixerWindow *w = Open();
    getGlobalCommander()->execCommandInQtThread(
        Report({Record(65536, -12), Record(0, -18), Record(1, -8, true)}));
    PostedCommandRunner::Drain();
    Shot(w, QStringLiteral("automix_camera_desktop_row"));
    w->m_btnNewSource->click();
    // Picking a device for the new row that another row already uses must open exactly one warning
    // box, which is then captured.
    Pick(w, 2, 0);
    const QStringList boxes = OpenBoxes();
    ASSERT_EQ(boxes.size(), 1);
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<MessageWindow *>(top); box && box->isVisible())
            Shot(box, QStringLiteral("duplicate_device_warning"));
}

