#include "ui/preferences/SettingsCommander.h"

#include "Control/commands/AudioCommands.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/DeviceCommands.h"
#include "Control/commands/WindowCommands.h"
#include "support/CommandRecorder.h"
#include "support/LogCapture.h"
#include "support/NullCameraSide.h"
#include "PreferencesTestSupport.h"
#include "core/SettingsQueries.h"
#include "support/WindowTestSupport.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/Edit.h"
#include "ui/preferences/SettingsWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using settings::SettingsLevelType;
using Fields = CommandRecorder::Fields;

// Stands for the camera node: answers the selected device's size.
class DeviceSide : public CommandTarget
{
public:
    DeviceSide() : CommandTarget(nullptr, "DeviceSide", false) {}
    // Answers only the resolution query and ignores every other command, so the controller reads
    // whatever width and height the test set last.
    void execCommand(Command *cmd) override
    {
        if (cmd->type() == cmd_id::GetSettingDeviceResolutionCmd) {
            auto *ask = static_cast<GetSettingDeviceResolutionCmd *>(cmd);
            ask->m_width = width;
            ask->m_height = height;
        }
    }
    // Zero is the default and stands for a size not known. With either side zero the copy button
    // stays disabled, and a forced click leaves the edits as they were and shows the locked-camera
    // box.
    long width = 0;
    long height = 0;
};

// Collects the texts in combo order, so a whole offered list can be compared in one expectation.
QStringList Items(const QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// Every file of a settings folder, by name.
std::map<QString, QByteArray> Files(const QString &folder)
{
    // Lists only the *.xml files directly in the folder. A file that fails to open is left out of
    // the map instead of being stored empty, and two maps compare with == byte for byte.
    std::map<QString, QByteArray> out;
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.xml")}, QDir::Files)) {
        QFile f(QDir(folder).filePath(name));
        if (f.open(QIODevice::ReadOnly))
            out[name] = f.readAll();
    }
    return out;
}

class SettingsCommanderTest : public WindowFixture
{
protected:
    SettingsCommanderTest() : WindowFixture("preferences") {}

    void SetUp() override
    {
        WindowFixture::SetUp();
        recorder = std::make_shared<CommandRecorder>();
        // Records 1 when the box is parented to the dialog's window, then the two terms the
        // controller sends. The cropping test expects {1, 4, 3} for 640 x 480.
        recorder->Watch<CroppingBoxCmd>([this](const CroppingBoxCmd &c) {
            return Fields{c.m_parent == ctl->m_window, c.m_widthTerm, c.m_heightTerm};
        });
        recorder->Watch<ShowAudioMixerCmd>(
            [this](const ShowAudioMixerCmd &c) { return Fields{c.m_parent == ctl->m_window, c.m_flag}; });
        recorder->Watch<HideAudioMixerCmd>([](const HideAudioMixerCmd &c) { return Fields{c.m_storeSettings}; });
        // The broadcast state is read when the command arrives, so the fields show whether the
        // audio-test state was already set before the capture for the mixer started.
        recorder->Watch<AudioGrabberStartForSettingCmd>([this](const AudioGrabberStartForSettingCmd &c) {
            return Fields{c.m_volumesOnly, c.m_fallbackOnlyWhenEmpty, c.m_runChain, c.m_startNow,
                          root->broadcast().state()};
        });
        // Records whether this controller sent the command, and its kind. Initialize is expected
        // to send exactly one, {1, 2}.
        recorder->Watch<TestCmd>([this](const TestCmd &c) { return Fields{c.m_controller == static_cast<CommandTarget *>(ctl.get()), c.m_kind}; });
        // Records whether the dialog's modal loop was running when the command executed, which
        // shows that posted commands are served from inside that loop.
        recorder->Watch<StopAudioPacketInMainThreadCmd>(
            [this](const StopAudioPacketInMainThreadCmd &) { return Fields{ctl->m_dialogRunning}; });
        // The recorder and the device node go under the root before the controller is made and
        // initialized, so the announcement and the first resolution query already reach them.
        device = std::make_shared<DeviceSide>();
        root->addCommandTarget(recorder);
        root->addCommandTarget(device);
        ctl = std::make_shared<SettingsCommander>(root, "SettingsCommander");
        root->addCommandTarget(ctl);
        ctl->initialize();
        w = ctl->m_window;
        // Every test reaches the widgets through w, so a controller whose initialize built no
        // window stops the test here.
        ASSERT_NE(nullptr, w);
    }

    void TearDown() override
    {
        ctl.reset();
        // Removes the capture manager that TwoSources may have installed, so the next test starts
        // without one.
        SetCaptureManager(nullptr);
        WindowFixture::TearDown();
    }

    // Gives the general settings of level n. Writes through it change the stored level directly,
    // outside the dialog's controls.
    settings::SettingsHandler<settings::GeneralSettings> level(int n)
    {
        return m_settings->GetGeneralLevel(SettingsLevelType(n));
    }

    // Makes n the current level with the given stored keys, and loads.
    void Load(int n, const std::map<std::string, std::string> &keys = {})
    {
        // The level is made current before LoadControls, so the controls are filled from level n.
        // The keys go in through the no-customize setter, and an empty map simply reloads.
        m_settings->SetCurrentSettingsLevel(SettingsLevelType(n));
        for (const auto &[key, text] : keys)
            level(n)->SetItemContentNoCustomize(key, text);
        ctl->LoadControls();
    }

    // Opens the dialog over a plain parent window, as the main window's
    // action does, and runs inside in its modal loop.
    void Open(const std::function<void()> &inside)
    {
        // The open step sends ShowSettingsCmd over the plain parent and returns only when the
        // modal loop ends. Inside runs from a zero-delay timer within that loop, and the default
        // ten-second guard fails and ends a dialog that stays open.
        RunInDialog(w, [&] { Exec(ShowSettingsCmd(&parent)); }, inside);
    }

    // Types text into an edit as a user would, replacing its text.
    static void Type(QLineEdit *edit, const QString &text)
    {
        // Selecting everything first makes the typed keys replace the text. For empty text one
        // Backspace deletes the selection, so the edit's change handlers run as they would for a
        // user.
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, text);
    }

    static void Choose(QComboBox *combo, int index)
    {
        // setCurrentIndex alone does not emit activated, which Qt sends only for user choices. The
        // explicit emit reaches the handlers connected to the user's choice.
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    // One camera in the device list; selected = 0 stores it as the chosen
    // device, 1 stores "none". The next load rebuilds the combo from that.
    void TwoSources(int selected)
    {
        // The one-camera table and its capture manager are built once per test, and later calls
        // only change the stored choice.
        if (!cameras) {
            cameras = std::make_shared<TableCameraSide>();
            cameras->table = {TableCameraSide::Camera("Camera", "cam")};
            SetCaptureManager(std::make_shared<CaptureManager>(cameras));
        }
        // The choice lives in the global settings, not in a level, and the combo is rebuilt from
        // it on the next Load.
        m_settings->GetGlobal()->SetItemContent("capture_device", selected == 0 ? "cam" : "none");
    }

    // Reads the level's stored count, not the combo, so the tests see what actually reached the
    // level.
    int channelsStored(int n) { return level(n)->Audio_num_channels(); }

    // The plain window the dialog is parented to while it is open. The opening test checks the
    // dialog's centre against this window's monitor.
    QWidget parent;
    std::shared_ptr<CommandRecorder> recorder;
    std::shared_ptr<DeviceSide> device;
    std::shared_ptr<TableCameraSide> cameras;
    std::shared_ptr<SettingsCommander> ctl;
    SettingsWindow *w = nullptr;
};

TEST_F(SettingsCommanderTest, InitializeBuildsTheHiddenWindowAndAnnouncesItself)
{
    EXPECT_EQ(node_kind::SettingsCommander, ctl->kind());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(nullptr, w->parentWidget());
    // Exactly one TestCmd, from this controller with kind 2. It is seen only because the recorder
    // went under the root before initialize.
    EXPECT_EQ((std::vector<Fields>{{1, 2}}), recorder->fieldsOf<TestCmd>());
    EXPECT_EQ((QStringList{QStringLiteral("stereo"), QStringLiteral("mono")}), Items(w->m_comboAudioChannels));
    EXPECT_EQ(SettingsWindow::PAGE_NONE, w->m_currentPage);
}

// The first opening shows the first page; a later one the page left last,
// every control reloaded; window-modal over the parent, centred on its
// monitor; parentless and hidden again once closed.
TEST_F(SettingsCommanderTest, OpeningShowsFirstPageThenTheLastOneReloaded)
{
    // A fixed, shown geometry gives GetNearestMonitor a definite monitor to centre the dialog on.
    parent.setGeometry(100, 100, 400, 300);
    parent.show();
    Load(1, {{"widget_width", "640"}, {"widget_height", "480"}});
    Open([&] {
        EXPECT_TRUE(ctl->m_dialogRunning);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(&parent, w->parentWidget());
        EXPECT_EQ(Qt::WindowModal, w->windowModality());
        EXPECT_EQ(SettingsWindow::PAGE_GENERAL, w->m_currentPage);
        DesktopHandler::MonitorInfo monitor;
        DesktopHandler::CreateInstance()->GetNearestMonitor(&parent, monitor);
        const QPoint centre = w->frameGeometry().center();
        // Allows two pixels of Manhattan distance for the rounding of an odd frame size when
        // centring.
        EXPECT_LE((centre - monitor.workRect.center()).manhattanLength(), 2);
        w->m_btnTabAudio->click();
        EXPECT_EQ(SettingsWindow::PAGE_AUDIO, w->m_currentPage);
        // The edit is changed and then cancelled. The second opening expects 1280 here, not 999.
        w->m_editOutputX->setText(QStringLiteral("999")); // never saved
        w->m_btnCancel->click();
    });
    EXPECT_FALSE(ctl->m_dialogRunning);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(nullptr, w->parentWidget());

    // The sizes are changed in the level between openings, so the second opening passes only if
    // every opening reloads the controls.
    level(1)->Widget_width(1280);
    level(1)->Widget_height(720);
    Open([&] {
        EXPECT_EQ(SettingsWindow::PAGE_AUDIO, w->m_currentPage);
        EXPECT_EQ(QStringLiteral("1280"), w->m_editOutputX->text());
        EXPECT_EQ(QStringLiteral("720"), w->m_editOutputY->text());
        // 1280 x 720 classifies as 16:9, which is combo index 1.
        EXPECT_EQ(1, w->m_comboAspectRatio->currentIndex());
        w->m_btnCancel->click();
    });
}

TEST_F(SettingsCommanderTest, TabsSwitchPagesAndLogTheirLines)
{
    struct Case
    {
        const char *line;
        EmbeddedButton *SettingsWindow::*tab;
        SettingsWindow::ControlPage page;
    };
    const Case cases[] = {
        {"TAB VIDEO", &SettingsWindow::m_btnTabVideo, SettingsWindow::PAGE_VIDEO},
        {"TAB DESKTOP", &SettingsWindow::m_btnTabDesktop,
         SettingsWindow::PAGE_DESKTOP},
        {"TAB HOTKEYS", &SettingsWindow::m_btnTabHotkeys,
         SettingsWindow::PAGE_HOTKEYS},
        {"TAB AUDIO", &SettingsWindow::m_btnTabAudio, SettingsWindow::PAGE_AUDIO},
        {"TAB GENERAL", &SettingsWindow::m_btnTabGeneral,
         SettingsWindow::PAGE_GENERAL},
    };
    Open([&] {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.line);
            // The capture is made fresh for each case, so the count covers this one click: exactly
            // one line per tab.
            TestLogCapture log;
            (w->*c.tab)->click();
            EXPECT_EQ(c.page, w->m_currentPage);
            EXPECT_EQ(1, log.messages().count(QString::fromLatin1(c.line)));
        }
        w->m_btnCancel->click();
    });
}

// The stored size classified on load.
TEST_F(SettingsCommanderTest, LoadClassifiesTheStoredSize)
{
    struct Case
    {
        const char *width;
        const char *height;
        int index;
        double ratio;
        const char *customText;
    };
    const Case cases[] = {
        {"848", "480", 1, 16.0 / 9.0, "Custom (1.00:1)"},
        {"640", "480", 0, 4.0 / 3.0, "Custom (1.00:1)"},
        {"1280", "720", 1, 16.0 / 9.0, "Custom (1.00:1)"},
        {"1000", "1000", 2, 1.0, "Custom (1.00:1)"},
        {"1500", "1000", 2, 1.5, "Custom (1.50:1)"},
        {"642", "480", 0, 4.0 / 3.0, "Custom (1.00:1)"}, // 1.3375: within 0.01
        {"0", "480", 2, 1.0, "Custom (1.00:1)"},
        {"640", "0", 2, 1.0, "Custom (1.00:1)"},
        {"640", "", 2, 1.0, "Custom (1.00:1)"},
    };
    // Index 0 is 4:3, 1 is 16:9 and 2 is custom, and a zero or empty side falls to custom at 1.0.
    // For example, 1500 / 1000 = 1.5 gives "Custom (1.50:1)". The next case, 642 x 480, shows
    // "Custom (1.00:1)" again, so each load resets the custom text.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.width) + "x" + c.height);
        Load(1, {{"widget_width", c.width}, {"widget_height", c.height}});
        EXPECT_EQ(c.index, w->m_comboAspectRatio->currentIndex());
        EXPECT_DOUBLE_EQ(c.ratio, ctl->m_currentAspectRatio);
        EXPECT_EQ((QStringList{QStringLiteral("4:3"), QStringLiteral("16:9"), QString::fromLatin1(c.customText)}),
                  Items(w->m_comboAspectRatio));
        EXPECT_TRUE(w->m_comboAspectRatio->isEnabled());
    }
}

// Typing in the size edits, with "Lock Ratio" on and off.
TEST_F(SettingsCommanderTest, TypedSizesFollowTheRatioAndTheLimits)
{
    struct Case
    {
        const char *name;
        const char *width;  // stored before
        const char *height; // stored before
        bool lock;
        int aspect; // chosen before typing; -1: as loaded
        bool typeWidth;
        const char *typed;
        const char *wantWidth;
        const char *wantHeight;
        int wantAspect;
        bool selected; // the typed edit's text is all selected
    };
    // The bounds are 1600 wide, 1200 high and 32 at least. At locked 16:9, a height of 1200 asks
    // for a width near 2133, which is held at 1600, and the height becomes 1600 x 9 / 16 = 900. At
    // custom 1.0, a width of 1600 would need a height of 1600, so both become 1200.
    const Case cases[] = {
        {"16:9 locked, width 848", "1280", "720", true, 1, true, "848", "848", "480", 1, false},
        {"16:9 locked, height 480", "1280", "720", true, 1, false, "480", "848", "480", 1, false},
        {"16:9 locked, width 1024", "1280", "720", true, 1, true, "1024", "1024", "576", 1, false},
        {"4:3 locked, height 600", "640", "480", true, 0, false, "600", "800", "600", 0, false},
        {"custom 1.0 locked, width 1600", "1000", "1000", true, 2, true, "1600", "1200", "1200", 2, false},
        {"custom 1.0 locked, height 1200", "1000", "1000", true, 2, false, "1200", "1200", "1200", 2, false},
        {"4:3 locked, height 1200 gives 1600", "640", "480", true, 0, false, "1200", "1600", "1200", 0, false},
        {"16:9 locked, height 1200 too wide", "1280", "720", true, 1, false, "1200", "1600", "900", 1, false},
        {"width above the limit", "1280", "720", true, 1, true, "2000", "1600", "900", 1, false},
        {"height above the limit, unlocked", "640", "480", false, -1, false, "1300", "640", "1200", 2, false},
        {"width cleared", "640", "480", false, -1, true, "", "32", "480", 2, true},
        {"height cleared, locked 4:3", "640", "480", true, 0, false, "", "43", "32", 0, true},
        {"unlocked: 1.34:1 becomes 4:3", "640", "360", false, -1, false, "478", "640", "478", 0, false},
        {"unlocked: a wide size is custom", "640", "480", false, -1, true, "1280", "1280", "480", 2, false},
        {"unlocked: 848 x 480 is 16:9", "640", "480", false, -1, true, "848", "848", "480", 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reloads, so the ratio, the lock box and the combo start from the stored size
        // and do not carry over from the previous case.
        Load(1, {{"widget_width", c.width}, {"widget_height", c.height}});
        w->m_checkLockRatio->setChecked(c.lock);
        if (c.aspect >= 0)
            Choose(w->m_comboAspectRatio, c.aspect);
        QLineEdit *edit = c.typeWidth ? w->m_editOutputX : w->m_editOutputY;
        Type(edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(QString::fromLatin1(c.wantWidth), w->m_editOutputX->text());
        EXPECT_EQ(QString::fromLatin1(c.wantHeight), w->m_editOutputY->text());
        EXPECT_EQ(c.wantAspect, w->m_comboAspectRatio->currentIndex());
        EXPECT_EQ(c.selected, edit->hasSelectedText() && edit->selectedText() == edit->text());
    }
    // Nothing typed reaches the level before SAVE.
    EXPECT_EQ(640, level(1)->Widget_width());
    EXPECT_EQ(480, level(1)->Widget_height());
}

TEST_F(SettingsCommanderTest, ChoosingAnAspectSetsTheHeight)
{
    // The height is the width divided by the chosen ratio: 1024 / (4 / 3) = 768, and 1500 / 1.5 =
    // 1000 with the custom ratio set just before.
    struct Case
    {
        const char *width;
        int aspect;
        double customRatio;
        const char *wantHeight;
        double wantRatio;
    };
    const Case cases[] = {
        {"1280", 1, 1.0, "720", 16.0 / 9.0},
        {"848", 1, 1.0, "480", 16.0 / 9.0},
        {"1024", 0, 1.0, "768", 4.0 / 3.0},
        {"1600", 2, 1.0, "1600", 1.0}, // no clamp here
        {"1500", 2, 1.5, "1000", 1.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.width) + " aspect " + std::to_string(c.aspect));
        Load(1, {{"widget_width", c.width}, {"widget_height", "100"}});
        // Sets the ratio that the custom item stands for, so choosing index 2 uses it instead of
        // the one derived on load.
        ctl->setCustomAspectRatioText(c.customRatio);
        Choose(w->m_comboAspectRatio, c.aspect);
        EXPECT_EQ(QString::fromLatin1(c.width), w->m_editOutputX->text());
        EXPECT_EQ(QString::fromLatin1(c.wantHeight), w->m_editOutputY->text());
        EXPECT_DOUBLE_EQ(c.wantRatio, ctl->m_currentAspectRatio);
    }
}

// A multi-quality level: the size edits read "--" and stay so; the audio
// combos offer "Auto".
TEST_F(SettingsCommanderTest, MultiQualityLevelShowsDashesAndAuto)
{
    device->width = 1280;
    device->height = 720;
    // The camera is chosen and its size is known, so only the multi-quality level can be what
    // keeps the copy button disabled below.
    TwoSources(0);
    Load(6);
    EXPECT_TRUE(ctl->m_multiQuality);
    for (QLineEdit *edit : {static_cast<QLineEdit *>(w->m_editOutputX), static_cast<QLineEdit *>(w->m_editOutputY)}) {
        EXPECT_EQ(QStringLiteral("--"), edit->text());
        EXPECT_FALSE(edit->isEnabled());
    }
    EXPECT_FALSE(w->m_checkLockRatio->isEnabled());
    EXPECT_FALSE(w->m_btnCopySource->isEnabled());
    EXPECT_EQ(QStringLiteral("Auto"), w->m_comboAudioSamplingRate->itemText(0));
    EXPECT_EQ(0, w->m_comboAudioSamplingRate->itemData(0).toInt());
    // "Auto" with data 0 is put in front of the three rates, which makes four items.
    EXPECT_EQ(4, w->m_comboAudioSamplingRate->count());
    EXPECT_EQ((QStringList{QStringLiteral("Auto")}), Items(w->m_comboAudioTargetBitrate));
    EXPECT_FALSE(w->m_comboAudioTargetBitrate->isEnabled());
    EXPECT_TRUE(w->m_comboAudioChannels->isEnabled());

    // Choosing an aspect still updates the ratio, but the height edit keeps its dashes.
    Choose(w->m_comboAspectRatio, 1);
    EXPECT_DOUBLE_EQ(16.0 / 9.0, ctl->m_currentAspectRatio);
    EXPECT_EQ(QStringLiteral("--"), w->m_editOutputY->text());
}

TEST_F(SettingsCommanderTest, CopySourceSizeIsOfferedByTheRule)
{
    struct Case
    {
        const char *name;
        int source; // 0 camera, 1 "No Camera"
        bool lock;
        long width, height;
        int level;
        bool comboEnabled;
        bool enabled;
    };
    // The button is enabled only when all of these hold: a camera is chosen, the ratio is
    // unlocked, both sides are known, the level is not multi-quality and the source combo is
    // enabled. Each row breaks exactly one of them.
    const Case cases[] = {
        {"camera, unlocked, size known", 0, false, 1280, 720, 1, true, true},
        {"No Camera", 1, false, 1280, 720, 1, true, false},
        {"locked", 0, true, 1280, 720, 1, true, false},
        {"no width", 0, false, 0, 720, 1, true, false},
        {"no height", 0, false, 1280, 0, 1, true, false},
        {"multi-quality level", 0, false, 1280, 720, 5, true, false},
        {"source combo disabled", 0, false, 1280, 720, 1, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TwoSources(c.source);
        // Set before Load, so the rule sees the disabled combo while the controls load.
        w->m_comboVideoSource->setEnabled(c.comboEnabled);
        device->width = c.width;
        device->height = c.height;
        // The lock is read from the global settings on load, not from the level.
        m_settings->GetGlobal()->SetItemContent("keep_ratio", c.lock ? "true" : "false");
        Load(c.level);
        EXPECT_EQ(c.enabled, w->m_btnCopySource->isEnabled());
    }
}

// A click on "Lock Ratio" re-applies the rule from the box's new state.
TEST_F(SettingsCommanderTest, LockRatioClickReappliesTheCopyRule)
{
    TwoSources(0);
    device->width = 1280;
    device->height = 720;
    m_settings->GetGlobal()->SetItemContent("keep_ratio", "true");
    // The pointer is the process's: left over the box, it would show later
    // windows' check boxes at that place in their hover look.
    struct PutPointerBack
    {
        // Taken when the guard is made and put back in its destructor when the test body ends.
        const QPoint at = QCursor::pos();
        ~PutPointerBack() { QCursor::setPos(at); }
    } putBack;
    Open([&] {
        w->m_btnTabVideo->click();
        EXPECT_FALSE(w->m_btnCopySource->isEnabled());
        const QPoint box(8, w->m_checkLockRatio->height() / 2);
        QCursor::setPos(w->m_checkLockRatio->mapToGlobal(box)); // the box toggles on a release inside
        QTest::mouseClick(w->m_checkLockRatio, Qt::LeftButton, {}, box);
        EXPECT_FALSE(w->m_checkLockRatio->isChecked());
        EXPECT_TRUE(w->m_btnCopySource->isEnabled());
        QTest::mouseClick(w->m_checkLockRatio, Qt::LeftButton, {}, box);
        EXPECT_TRUE(w->m_checkLockRatio->isChecked());
        EXPECT_FALSE(w->m_btnCopySource->isEnabled());
        w->m_btnCancel->click();
    });
}

TEST_F(SettingsCommanderTest, CopySourceSizeCopiesTheDeviceSizeOrSaysTheCameraIsLocked)
{
    struct Case
    {
        long width, height;
        const char *wantWidth;
        const char *wantHeight;
        int wantAspect;
        bool box;
    };
    // The copy is held to the bounds. 1920 x 1080 becomes 1600 x 1080, which is custom. 4000 x
    // 3000 becomes 1600 x 1200, which is exactly 4:3. Without a full size the edits keep 1000 x
    // 1000 and the critical box appears.
    const Case cases[] = {
        {640, 480, "640", "480", 0, false},
        {1280, 720, "1280", "720", 1, false},
        {1920, 1080, "1600", "1080", 2, false},
        {4000, 3000, "1600", "1200", 0, false},
        {0, 0, "1000", "1000", 2, true},
        {1280, 0, "1000", "1000", 2, true},
    };
    m_settings->GetGlobal()->SetItemContent("keep_ratio", "false");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Load(1, {{"widget_width", "1000"}, {"widget_height", "1000"}});
        device->width = c.width;
        device->height = c.height;
        // Emptied for each case, so only this click's box is counted.
        m_boxes.boxes.clear();
        // Forced on, because the zero-size cases would otherwise leave the button disabled and the
        // click would do nothing.
        w->m_btnCopySource->setEnabled(true);
        w->m_btnCopySource->click();
        EXPECT_EQ(QString::fromLatin1(c.wantWidth), w->m_editOutputX->text());
        EXPECT_EQ(QString::fromLatin1(c.wantHeight), w->m_editOutputY->text());
        EXPECT_EQ(c.wantAspect, w->m_comboAspectRatio->currentIndex());
        if (c.box) {
            ASSERT_EQ(1u, boxes().size());
            EXPECT_EQ(QStringLiteral("Error opening camera | Your camera might be locked by another program."),
                      boxes()[0].line());
            EXPECT_EQ(int(modal::Critical), boxes()[0].icon);
        } else {
            EXPECT_TRUE(boxes().empty());
        }
    }
}

TEST_F(SettingsCommanderTest, CroppingGetsTheAspectTermsAndNothingWithoutACamera)
{
    struct Case
    {
        int source;
        const char *width;
        const char *height;
        std::vector<Fields> sent;
    };
    // The two preset sizes send their ratio terms, 4, 3 and 16, 9. A size that matches no preset
    // sends its own width and height unreduced. With no camera chosen, nothing is sent.
    const Case cases[] = {
        {0, "640", "480", {{1, 4, 3}}},
        {0, "1280", "720", {{1, 16, 9}}},
        {0, "1000", "800", {{1, 1000, 800}}},
        {1, "1000", "800", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.width) + "x" + c.height + " source " + std::to_string(c.source));
        recorder->clear();
        TwoSources(c.source);
        Load(1, {{"widget_width", c.width}, {"widget_height", c.height}});
        w->m_btnVideoCropping->click();
        EXPECT_EQ(c.sent, recorder->fieldsOf<CroppingBoxCmd>());
    }
}

// ApplyAspect's spread, read back from the files after a save.
TEST_F(SettingsCommanderTest, ApplyAspectSpreadsTheRatioOverTheLevels)
{
    struct Case
    {
        const char *name;
        int current;
        int aspect; // chosen
        const char *width;
        const char *height; // in the edits
        std::map<int, std::pair<int, int>> want; // level: width, height
        std::map<int, int> wantAspect;
    };
    // Widths stored before: level L gets 640 + 100 L, level 2 gets 848 and
    // level 3 gets 854. The ratio's height (rounded up) then goes through
    // the encoder's rounding: 854 x 481 would be refused by the encoder and
    // becomes 856 x 484, an odd height is raised by one.
    const Case cases[] = {
        {"16:9 from level 1",
         1,
         1,
         "1280",
         "720",
         {{0, {640, 360}}, {1, {1280, 720}}, {2, {848, 480}}, {3, {856, 484}}, {4, {1040, 586}}, {9, {1540, 868}},
          {10, {1640, 1000}}},
         {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {9, 2}, {10, 0}}},
        {"4:3 from level 2",
         2,
         0,
         "800",
         "600",
         {{0, {640, 480}}, {1, {740, 556}}, {2, {800, 600}}, {3, {856, 644}}, {4, {1040, 780}}, {9, {1540, 1156}},
          {10, {1640, 1000}}},
         {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {9, 1}, {10, 0}}},
        {"custom on level 1",
         1,
         2,
         "1000",
         "700",
         {{0, {640, 1000}}, {1, {1000, 700}}, {2, {848, 1000}}, {10, {1640, 1000}}},
         {{0, 0}, {1, 3}, {2, 0}, {10, 0}}},
        {"16:9 on the custom level",
         10,
         1,
         "1280",
         "720",
         {{0, {640, 1000}}, {1, {740, 1000}}, {10, {1280, 720}}},
         {{0, 0}, {1, 0}, {10, 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int l : {0, 1, 2, 3, 4, 9, 10}) {
            // Gives level L a width of 640 + 100 L, except that level 2 gets 848 and level 3 gets
            // 854. Every level gets height 1000 and aspect 0, so any change seen afterwards comes
            // from ApplyAspect.
            const int width = l == 2 ? 848 : l == 3 ? 854 : 640 + 100 * l;
            level(l)->SetItemContentNoCustomize("widget_width", std::to_string(width));
            level(l)->SetItemContentNoCustomize("widget_height", "1000");
            level(l)->SetItemContentNoCustomize("aspect_ratio", "0");
        }
        Load(c.current);
        // Gives the custom item the ratio of the 1000 x 700 typed below.
        if (c.aspect == 2)
            ctl->setCustomAspectRatioText(1000.0 / 700.0);
        // setCurrentIndex emits no activated, so no handler recomputes the height, and the edits
        // keep exactly the texts set below.
        w->m_comboAspectRatio->setCurrentIndex(c.aspect);
        w->m_editOutputX->setText(QString::fromLatin1(c.width));
        w->m_editOutputY->setText(QString::fromLatin1(c.height));
        ctl->ApplyAspect();
        for (int l : {0, 1, 2, 3, 4, 9, 10})
            EXPECT_FALSE(level(l)->IsCustomized()) << "level " << l;
        // Saving and then reading a fresh settings object from the folder checks what reached the
        // files, not what sits in memory.
        ASSERT_TRUE(m_settings->Save());

        settings::HarvolySettings disk(m_dir.path() + QLatin1Char('/'));
        disk.Load();
        for (const auto &[l, size] : c.want) {
            SCOPED_TRACE(l);
            auto general = disk.GetGeneralLevel(SettingsLevelType(l));
            EXPECT_EQ(size.first, general->Widget_width());
            EXPECT_EQ(size.second, general->Widget_height());
            // The stored aspect is the combo index plus one: 16:9 gives 2, 4:3 gives 1 and custom
            // gives 3. Level 10 takes no spread from the others, and a choice made on level 10
            // leaves the other levels at 0.
            EXPECT_EQ(c.wantAspect.at(l), int(general->GetItemValue("aspect_ratio").ToInt(-1)));
        }
    }
}

// The bitrate lists the combo must offer for each rate band and channel count. The cases show
// 48000 using the 44100 lists.
const QStringList kMono44 = {"32", "48", "56", "64", "80", "96", "112", "128", "160"};
const QStringList kStereo44 = {"64", "80", "96", "112", "128", "160", "192", "224", "320"};
const QStringList kMono22 = {"12", "16", "24", "32", "40", "48", "56"};
const QStringList kStereo22 = {"24", "32", "40", "48", "56", "64", "128"};

// Rates and channel counts give the encoder's lists; the stored bitrate is
// clamped into the range and selected when it is on the list.
TEST_F(SettingsCommanderTest, AudioCombosFollowTheStoredFormat)
{
    struct Case
    {
        const char *name;
        std::map<std::string, std::string> stored;
        const char *rateShown;
        int channelsIndex;
        QStringList list;
        const char *selected;
    };
    // Mono reads audio_bitrate_mono and stereo reads audio_bitrate. A value off the list or
    // missing selects the first item, a value above the range selects the last, and three channels
    // show as mono.
    const Case cases[] = {
        {"44100 stereo 128", {{"audio_samples_per_seconds", "44100"}, {"audio_num_channels", "2"}, {"audio_bitrate", "128"}},
         "44100", 0, kStereo44, "128"},
        {"48000 mono 96", {{"audio_samples_per_seconds", "48000"}, {"audio_num_channels", "1"}, {"audio_bitrate_mono", "96"}},
         "48000", 1, kMono44, "96"},
        {"22050 stereo 64", {{"audio_samples_per_seconds", "22050"}, {"audio_num_channels", "2"}, {"audio_bitrate", "64"}},
         "22050", 0, kStereo22, "64"},
        {"22050 mono 16", {{"audio_samples_per_seconds", "22050"}, {"audio_num_channels", "1"}, {"audio_bitrate_mono", "16"}},
         "22050", 1, kMono22, "16"},
        {"inside the range, off the list", {{"audio_samples_per_seconds", "44100"}, {"audio_num_channels", "2"}, {"audio_bitrate", "100"}},
         "44100", 0, kStereo44, "64"},
        {"above the range", {{"audio_samples_per_seconds", "44100"}, {"audio_num_channels", "2"}, {"audio_bitrate", "500"}},
         "44100", 0, kStereo44, "320"},
        {"no bitrate", {{"audio_samples_per_seconds", "44100"}, {"audio_num_channels", "2"}, {"audio_bitrate", ""}},
         "44100", 0, kStereo44, "64"},
        {"three channels read as mono", {{"audio_samples_per_seconds", "44100"}, {"audio_num_channels", "3"}, {"audio_bitrate", "128"}},
         "44100", 1, kMono44, "128"},
        // Not offered: the first rate shows, and the list is built for it
        // rather than left empty.
        {"rate 32000", {{"audio_samples_per_seconds", "32000"}, {"audio_num_channels", "2"}, {"audio_bitrate", "64"}},
         "22050", 0, kStereo22, "64"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Load(1, c.stored);
        EXPECT_EQ((QStringList{"22050", "44100", "48000"}), Items(w->m_comboAudioSamplingRate));
        EXPECT_EQ(QString::fromLatin1(c.rateShown), w->m_comboAudioSamplingRate->currentText());
        EXPECT_EQ(c.channelsIndex, w->m_comboAudioChannels->currentIndex());
        EXPECT_EQ(c.list, Items(w->m_comboAudioTargetBitrate));
        EXPECT_EQ(QString::fromLatin1(c.selected), w->m_comboAudioTargetBitrate->currentText());
        EXPECT_TRUE(w->m_comboAudioTargetBitrate->isEnabled());
    }
}

TEST_F(SettingsCommanderTest, RateAndChannelChoicesRebuildTheBitrates)
{
    struct Case
    {
        const char *name;
        const char *storedChannels;
        const char *storedStereo;
        const char *storedMono;
        bool chooseRate; // else the channels
        int choice;
        QStringList list;
        const char *selected;
        int storedAfter; // audio_num_channels
    };
    // The current bitrate carries over to the new list. Stereo 128 stays 128 on the mono list, and
    // stereo 320 is held at mono's highest, 160. Mono 32 is raised to stereo's lowest, 64, and the
    // other stored key, 320, is not used.
    const Case cases[] = {
        {"stereo 128 to mono", "2", "128", "64", false, 1, kMono44, "128", 1},
        {"stereo 320 to mono", "2", "320", "64", false, 1, kMono44, "160", 1},
        {"mono 32 to stereo", "1", "320", "32", false, 0, kStereo44, "64", 2},
        {"rate 22050, stereo 128", "2", "128", "64", true, 0, kStereo22, "128", 2},
        {"rate 22050, stereo 320", "2", "320", "64", true, 0, kStereo22, "128", 2},
        {"rate 48000, mono 48", "1", "128", "48", true, 2, kMono44, "48", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Load(1, {{"audio_samples_per_seconds", "44100"},
                 {"audio_num_channels", c.storedChannels},
                 {"audio_bitrate", c.storedStereo},
                 {"audio_bitrate_mono", c.storedMono}});
        Choose(c.chooseRate ? w->m_comboAudioSamplingRate : w->m_comboAudioChannels, c.choice);
        EXPECT_EQ(c.list, Items(w->m_comboAudioTargetBitrate));
        EXPECT_EQ(QString::fromLatin1(c.selected), w->m_comboAudioTargetBitrate->currentText());
        EXPECT_EQ(c.storedAfter, channelsStored(1)) << "the channel count is written at once, the rate is not";
        EXPECT_EQ(QStringLiteral("44100"), QString::fromStdString(level(1)->GetItemContent("audio_samples_per_seconds")));
        EXPECT_FALSE(level(1)->IsCustomized());
    }
}

TEST_F(SettingsCommanderTest, ApplyAudioChannelsSpreadsTheCount)
{
    struct Case
    {
        int current;
        int chosen; // channels combo index
        std::map<int, int> want;
    };
    // Index 1 is one channel and index 0 is two. A choice on a standard level spreads over levels
    // 0 to 9 and leaves level 10 alone, while a choice on level 10 changes only level 10.
    const Case cases[] = {
        {3, 1, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {9, 1}, {10, 2}}},
        {0, 0, {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {9, 2}, {10, 1}}},
        {10, 1, {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {9, 2}, {10, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.current);
        // Every level is seeded with the count opposite to the choice, so each changed level
        // proves that it was written.
        for (int l : {0, 1, 2, 3, 4, 9})
            level(l)->Audio_num_channels(c.chosen == 1 ? 2 : 1);
        level(10)->Audio_num_channels(c.chosen == 1 ? 2 : 1);
        Load(c.current);
        // No activated is emitted, so nothing is written before ApplyAudioChannels runs.
        w->m_comboAudioChannels->setCurrentIndex(c.chosen);
        ctl->ApplyAudioChannels();
        for (const auto &[l, count] : c.want)
            EXPECT_EQ(count, channelsStored(l)) << "level " << l;
    }
}

// From idle: the audio-test state, then the capture for the mixer, then the
// mixer over the preferences; while the test runs or a broadcast is on,
// nothing.
TEST_F(SettingsCommanderTest, MixerButtonStartsTheAudioTestOnceFromIdle)
{
    Open([&] {
        w->m_btnTabAudio->click();
        w->m_btnAudioMixerSpawner->click();
        EXPECT_EQ(BS_AUDIO_SETUP_TEST, root->broadcast().state());
        // The second click, made while the audio test is running, must add no further capture or
        // mixer command.
        w->m_btnAudioMixerSpawner->click();
        w->m_btnCancel->click();
    });
    const std::vector<int> types = recorder->types();
    std::vector<int> order;
    for (int t : types)
        if (t == cmd_id::AudioGrabberStartForSettingCmd || t == cmd_id::ShowAudioMixerCmd)
            order.push_back(t);
    EXPECT_EQ((std::vector<int>{cmd_id::AudioGrabberStartForSettingCmd, cmd_id::ShowAudioMixerCmd}), order);
    // Only the second flag, fallbackOnlyWhenEmpty, is not set, and the state was already the audio
    // test when the capture started.
    EXPECT_EQ((std::vector<Fields>{{0, 1, 1, 0, BS_AUDIO_SETUP_TEST}}), recorder->fieldsOf<AudioGrabberStartForSettingCmd>());
    EXPECT_EQ((std::vector<Fields>{{1, 1}}), recorder->fieldsOf<ShowAudioMixerCmd>());

    // Live: nothing at all.
    root->SetAudioTestState(BS_IDLE);
    Exec(StartBroadcastRequestCmd());
    Exec(StartBroadcastFinishedCmd());
    ASSERT_EQ(BS_LIVE, root->broadcast().state());
    recorder->clear();
    // A click from outside the dialog while live must change neither the state nor the recorded
    // commands.
    w->m_btnAudioMixerSpawner->click();
    EXPECT_EQ(BS_LIVE, root->broadcast().state());
    EXPECT_TRUE(recorder->fieldsOf<AudioGrabberStartForSettingCmd>().empty());
    EXPECT_TRUE(recorder->fieldsOf<ShowAudioMixerCmd>().empty());
}

// Every way of leaving without SAVE: the channel count goes back without
// customising the level, the mixer closes without storing, and the files
// are byte for byte what they were before the opening.
TEST_F(SettingsCommanderTest, EveryCancelLeavesTheFilesAsTheyWere)
{
    struct Case
    {
        const char *name;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"CANCEL", [this] { w->m_btnCancel->click(); }},
        {"close button", [this] { w->m_btnClose->click(); }},
        {"Escape", [this] { QTest::keyClick(w, Qt::Key_Escape); }},
        {"Escape in an edit", [this] { QTest::keyClick(w->m_editOutputX, Qt::Key_Escape); }},
        {"window closed", [this] { w->close(); }},
        {"posted QuitCmd", [] { getGlobalCommander()->execCommandInQtThread(new QuitCmd); }},
    };
    Load(1, {{"audio_samples_per_seconds", "44100"}, {"audio_num_channels", "2"}, {"audio_bitrate", "128"}});
    // Saving first puts the loaded state on disk, so the snapshot below is what a cancelled
    // session must leave behind.
    ASSERT_TRUE(m_settings->Save());
    const auto before = Files(m_dir.path());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorder->clear();
        Open([&] {
            w->m_btnTabVideo->click();
            Type(w->m_editOutputX, QStringLiteral("1024"));
            Choose(w->m_comboAspectRatio, 0);
            Choose(w->m_comboAudioChannels, 1);
            // The channel choice is written to the level at once, before any leaving, so the
            // restore below has something to undo.
            EXPECT_EQ(1, channelsStored(1));
            c.leave();
        });
        EXPECT_FALSE(w->isVisible());
        EXPECT_FALSE(ctl->m_dialogRunning);
        EXPECT_EQ(2, channelsStored(1));
        EXPECT_FALSE(level(1)->IsCustomized());
        // The mixer is hidden once per leaving, with storeSettings at 0.
        EXPECT_EQ((std::vector<Fields>{{0}}), recorder->fieldsOf<HideAudioMixerCmd>());
        ASSERT_TRUE(m_settings->Save());
        // Saving again after a cancel must produce files identical to the snapshot.
        EXPECT_TRUE(before == Files(m_dir.path()));
    }
}

// The count goes back into the level it was loaded from, and a quit with
// the dialog closed writes nothing and closes nothing.
TEST_F(SettingsCommanderTest, QuitRestoresOnlyAnOpenDialog)
{
    Load(1, {{"audio_num_channels", "2"}});
    level(3)->Audio_num_channels(1);
    Open([&] {
        Choose(w->m_comboAudioChannels, 1);
        // Changing the current level while the dialog is open shows that the count goes back to
        // the level the dialog loaded, which is level 1, and not to level 3.
        m_settings->SetCurrentSettingsLevel(SettingsLevelType(3)); // changed meanwhile
        getGlobalCommander()->execCommandInQtThread(new QuitCmd);
    });
    EXPECT_EQ(2, channelsStored(1));
    EXPECT_EQ(1, channelsStored(3));

    m_settings->SetCurrentSettingsLevel(SettingsLevelType(1));
    ASSERT_TRUE(m_settings->Save());
    const auto before = Files(m_dir.path());
    recorder->clear();
    // With the dialog closed, a quit sends no hide and restores nothing, and the files stay byte
    // for byte the same.
    Exec(QuitCmd());
    EXPECT_TRUE(recorder->fieldsOf<HideAudioMixerCmd>().empty());
    EXPECT_EQ(2, channelsStored(1));
    EXPECT_EQ(1, channelsStored(3));
    ASSERT_TRUE(m_settings->Save());
    EXPECT_TRUE(before == Files(m_dir.path()));
}

// Posted commands keep running inside the modal loop.
TEST_F(SettingsCommanderTest, PostedCommandsRunWhileTheDialogIsOpen)
{
    Open([&] {
        getGlobalCommander()->execCommandInQtThread(new StopAudioPacketInMainThreadCmd);
        // The cancel waits 50 ms, so the loop serves the posted command first, and its recorded
        // field, 1, shows that the dialog was still running.
        QTimer::singleShot(50, [&] { w->m_btnCancel->click(); });
    });
    EXPECT_EQ((std::vector<Fields>{{1}}), recorder->fieldsOf<StopAudioPacketInMainThreadCmd>());
}

TEST_F(SettingsCommanderTest, Screenshots)
{
    struct Case
    {
        const char *name;
        int level;
        EmbeddedButton *SettingsWindow::*tab;
    };
    const Case cases[] = {
        {"video_single", 1, &SettingsWindow::m_btnTabVideo},
        {"audio_single", 1, &SettingsWindow::m_btnTabAudio},
        {"video_multi_quality", 6, &SettingsWindow::m_btnTabVideo},
        {"audio_multi_quality", 6, &SettingsWindow::m_btnTabAudio},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The level is set without Load, because the opening itself reloads the controls from the
        // current level.
        m_settings->SetCurrentSettingsLevel(SettingsLevelType(c.level));
        Open([&] {
            (w->*c.tab)->click();
            const QImage shot = Shot(w, QString::fromLatin1(c.name));
            // The dialog's size is the same on both levels and on both tabs.
            EXPECT_EQ(QSize(566, 447), shot.size());
            w->m_btnCancel->click();
        });
    }
}

} // namespace
