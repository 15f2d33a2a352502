// The Preferences' video source list, the other pages' actions and the load
// of every control, against a real root over private settings read back
// from disk, a capture manager over a device table the test sets, and the
// real file dialogs driven by the test.

#include "ui/preferences/SettingsCommander.h"

#include "Control/ModalAnswerer.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/DeviceCommands.h"
#include "Control/commands/WindowCommands.h"
#include "core/SettingsQueries.h"
#include "support/FullDisk.h"
#include "support/NullCameraSide.h"
#include "PreferencesTestSupport.h"
#include "support/TempHome.h"
#include "support/WindowTestSupport.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/Edit.h"
#include "toolkit/EditHotKey.h"
#include "toolkit/Label.h"
#include "toolkit/Slider.h"
#include "settings/FrameRateStandart.h"
#include "ui/preferences/SettingsWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Cam = TableCameraSide;

// Stands for the camera node and the device and about dialogs: answers the
// device's rate and the configuration's result, and counts what it gets.
class DeviceSide : public CommandTarget
{
public:
    // Registered on the root before the commander in SetUp, so the device, configuration and about
    // commands the commander sends reach this object and get answered here.
    DeviceSide() : CommandTarget(nullptr, "DeviceSide", false) {}
    // Handles four command kinds and ignores every other one. Each answer comes from the public
    // fields below, which a test sets before it acts.
    void execCommand(Command *cmd) override
    {
        switch (cmd->type()) {
        case cmd_id::GetSettingDeviceFpsCmd: {
            auto *ask = static_cast<GetSettingDeviceFpsCmd *>(cmd);
            // Answers the rate as a ratio of ticks per second to ticks per frame. With fps 25 that
            // is 25000 over 1000, which reads back as 25.
            ask->m_ticksPerFrame = 1000;
            ask->m_ticksPerSecond = long(fps * 1000);
            break;
        }
        case cmd_id::ShowDeviceConfigCmd: {
            // Records the parent the configuration was opened over. It reports configChanges as
            // the result and moves the rate to fpsAfterConfig only when that flag is set. A dialog
            // reported as unchanged leaves fps alone.
            auto *show = static_cast<ShowDeviceConfigCmd *>(cmd);
            configParents.push_back(show->m_parent);
            show->m_changed = configChanges;
            if (configChanges)
                fps = fpsAfterConfig;
            break;
        }
        case cmd_id::AboutCmd: aboutParents.push_back(static_cast<AboutCmd *>(cmd)->m_parent); break;
        case cmd_id::SelectedDeviceChangedCmd: {
            // Reads the store at the moment the notice arrives, so a test can prove the new device
            // was written before the notice went out.
            std::string stored;
            GetSettings()->GetGlobal()->GetItemContent(stored, "capture_device");
            deviceChanges.push_back(stored);
            break;
        }
        default: break;
        }
    }
    // The rate the device reports, in frames per second; the commander asks for it through
    // GetSettingDeviceFpsCmd.
    double fps = 30;
    // Set by a test to make the next configuration dialog report a change and switch the rate to
    // fpsAfterConfig.
    bool configChanges = false;
    double fpsAfterConfig = 30;
    std::vector<QWidget *> configParents;
    std::vector<QWidget *> aboutParents;
    std::vector<std::string> deviceChanges; // the stored device at each notice
};

// Every item text of the combo, in list order, so one comparison checks both the entries and their
// numbering.
QStringList Items(const QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// Gives an empty array when the file cannot be opened, so an absent file compares like an empty
// one.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Answers the file dialogs that open, in order: each action gets the
// dialog and accepts or rejects it.
class FileDialogDriver
{
public:
    using Action = std::function<void(QFileDialog *)>;
    // A 10 ms timer scans the top-level widgets for a visible file dialog. It runs inside the
    // dialog's own modal loop, because that loop still fires timers. m_last keeps a dialog that is
    // still showing from getting a second action. One action is taken per tick, in the order Then
    // queued them. A dialog with no action queued fails the test and is rejected, so the test
    // cannot hang on it.
    FileDialogDriver()
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            bool open = false;
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<QFileDialog *>(top);
                if (!dialog || !dialog->isVisible())
                    continue;
                open = true;
                if (dialog == m_last)
                    continue;
                m_last = dialog;
                if (m_actions.empty()) {
                    ADD_FAILURE() << "an unexpected file dialog";
                    dialog->reject();
                    return;
                }
                Action action = std::move(m_actions.front());
                m_actions.pop_front();
                // Records the dialog's title and its folder before the action changes it. Tests
                // split the entry on " | " to check where each dialog opened.
                seen.push_back(dialog->windowTitle() + QStringLiteral(" | ") + dialog->directory().absolutePath());
                // The next dialog may be built at the same address.
                QObject::connect(dialog, &QDialog::finished, dialog, [this] { m_last = nullptr; });
                // Runs last, so the bookkeeping above is done before accept or reject ends the
                // dialog's modal loop.
                action(dialog);
                return;
            }
            (void)open;
        });
        m_poll.start(10);
    }
    void Then(Action action) { m_actions.push_back(std::move(action)); }
    // Moves the dialog to folder and accepts it. The tests use this for folder choices, where the
    // accepted directory is the answer.
    static Action Pick(const QString &folder)
    {
        return [folder](QFileDialog *d) {
            d->setDirectory(folder);
            static_cast<QDialog *>(d)->accept();
        };
    }
    // Points the dialog at the file's folder and selects the bare file name in it before
    // accepting. This picks that exact file.
    static Action PickFile(const QString &file)
    {
        return [file](QFileDialog *d) {
            d->setDirectory(QFileInfo(file).absolutePath());
            d->selectFile(QFileInfo(file).fileName());
            static_cast<QDialog *>(d)->accept();
        };
    }
    // Rejects the dialog, as the user's Cancel does.
    static Action Cancel()
    {
        return [](QFileDialog *d) { d->reject(); };
    }
    // True once every queued action has been used. Tests check it after the window closes to prove
    // each expected dialog opened.
    bool done() const { return m_actions.empty(); }
    QStringList seen; // title | start folder of each dialog

private:
    QTimer m_poll;
    std::deque<Action> m_actions;
    QFileDialog *m_last = nullptr;
};

// Each test gets a fresh root and settings from WindowFixture, a table-driven capture manager, the
// answering DeviceSide and a commander with its built window.
class SettingsSourcesTest : public WindowFixture
{
protected:
    SettingsSourcesTest() : WindowFixture("preferences") {}

    void SetUp() override
    {
        // The capture manager is installed before the commander exists, so the window's first
        // build already sees the test's device table.
        WindowFixture::SetUp();
        cameras = std::make_shared<Cam>();
        SetCaptureManager(std::make_shared<CaptureManager>(cameras));
        device = std::make_shared<DeviceSide>();
        // Added before the commander, so commands sent while initialize runs already have a
        // receiver.
        root->addCommandTarget(device);
        ctl = std::make_shared<SettingsCommander>(root, "SettingsCommander");
        root->addCommandTarget(ctl);
        ctl->initialize();
        w = ctl->m_window;
        ASSERT_NE(nullptr, w);
        // Drops any notices the initialisation sent, so each test counts only its own.
        device->deviceChanges.clear();
    }

    void TearDown() override
    {
        // Releases the commander before the capture manager it was built over, in the reverse of
        // the SetUp order.
        ctl.reset();
        SetCaptureManager(nullptr);
        WindowFixture::TearDown();
    }

    std::string stored(const char *key)
    {
        // Starts empty and holds whatever GetItemContent leaves in it, so tests compare against an
        // empty string when nothing was read.
        std::string text;
        global()->GetItemContent(text, key);
        return text;
    }

    void StoreDevice(const char *id) { global()->SetItemContent("capture_device", id); }

    void Load()
    {
        // Commands the load posts only run once the posted queue is drained, so notices and stores
        // are visible right after this returns.
        ctl->LoadControls();
        PostedCommandRunner::Drain();
    }

    // Opens the dialog over a plain parent window, as the main window's
    // action does, and runs inside in its modal loop.
    void Open(const std::function<void()> &inside)
    {
        // RunInDialog runs inside once the modal loop of w is running. The test body must end that
        // loop itself, usually by clicking CANCEL.
        RunInDialog(w, [&] { Exec(ShowSettingsCmd(&parent)); }, inside);
    }

    // Posts a notice as the device watcher does and lets it run.
    void Notice(const std::string &id, int state)
    {
        // Posted rather than executed directly, as the watcher's thread would. The five event
        // passes let the notice and any command it posts in turn run before the test checks.
        root->execCommandInQtThread(new DeviceStateEventCmd(id, state));
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }

    static void Choose(QComboBox *combo, int index)
    {
        // setCurrentIndex alone does not emit activated, which only a user's pick emits. The
        // signal is raised by hand so the commander reacts as it does to a real choice.
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    // A check box clicked as a user does (press, release inside).
    static void Click(CheckBox *box)
    {
        // A point 8 pixels in from the left edge at mid height, used for both the cursor and the
        // click.
        const QPoint spot(8, box->height() / 2);
        QCursor::setPos(box->mapToGlobal(spot)); // the box toggles on a release inside
        QTest::mouseClick(box, Qt::LeftButton, {}, spot);
    }

    static void Finish(QLineEdit *edit, const QString &text)
    {
        // setText does not emit editingFinished, so the signal is raised by hand, as leaving the
        // field or pressing Enter would.
        edit->setText(text);
        emit edit->editingFinished();
    }

    bool ButtonsEnabled(bool cropping, bool settings, bool inputs)
    {
        // True only when all three buttons match at once, so one expectation checks the enabled
        // state for a device kind.
        return w->m_btnVideoCropping->isEnabled() == cropping && w->m_btnVideoSettings->isEnabled() == settings &&
               w->m_btnVideoInputs->isEnabled() == inputs;
    }

    // A plain widget passed to ShowSettingsCmd as the dialog's parent, standing for the main
    // window.
    QWidget parent;
    std::shared_ptr<Cam> cameras;
    std::shared_ptr<DeviceSide> device;
    std::shared_ptr<SettingsCommander> ctl;
    SettingsWindow *w = nullptr;
};

// The order of the list, the item chosen for the stored device, the buttons
// per device kind, what is stored and how many notices go out.
TEST_F(SettingsSourcesTest, DeviceListOrderSelectionAndStore)
{
    // The third device is built with the extra flag set, and the expected list puts it first even
    // though its name sorts second.
    const std::vector<CaptureDeviceInfo> three = {Cam::Camera("c cam", "c"), Cam::Camera("A cam", "a"),
                                                  Cam::Camera("b cam", "b", true)};
    struct Case
    {
        const char *name;
        std::vector<CaptureDeviceInfo> table;
        const char *storedBefore;
        QStringList items;
        int index;
        const char *storedAfter;
        int notices;
        bool cropping, settings, inputs;
    };
    // Devices are numbered from 1 in list order, and the "No Camera" entry always comes last,
    // without a number.
    const QStringList threeItems = {"1. b cam", "2. A cam", "3. c cam", "No Camera"};
    // Each row names the stored device before the load, the list and index the load must show,
    // what is stored afterwards, how many change notices went out, and which of the cropping,
    // settings and inputs buttons are on. A stored device that is gone, or no stored value, is
    // replaced by the first listed device with one notice. With no devices at all, "none" is
    // stored.
    const Case cases[] = {
        {"stored device present", three, "a", threeItems, 1, "a", 0, true, true, false},
        {"stored none", three, "none", threeItems, 3, "none", 0, false, false, false},
        {"stored device gone", three, "gone", threeItems, 0, "b", 1, true, true, false},
        {"nothing stored", three, "", threeItems, 0, "b", 1, true, true, false},
        {"no devices", {}, "b", {"No Camera"}, 0, "none", 1, false, false, false},
        {"capture card", {Cam::Camera("Card", "card", false, CaptureDeviceInfo::CAPTURECARD_TYPE)}, "card",
         {"1. Card", "No Camera"}, 0, "card", 0, true, false, true},
        {"equal names up to the shorter", {Cam::Camera("cam two", "2"), Cam::Camera("CAM", "1")}, "1",
         {"1. cam two", "2. CAM", "No Camera"}, 1, "1", 0, true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Rows run on the same window one after another. Each one sets its own table and stored
        // device, so no state is carried across except the window itself.
        cameras->table = c.table;
        StoreDevice(c.storedBefore);
        device->deviceChanges.clear();
        Load();
        EXPECT_EQ(c.items, Items(w->m_comboVideoSource));
        EXPECT_EQ(c.index, w->m_comboVideoSource->currentIndex());
        EXPECT_EQ(c.storedAfter, stored("capture_device"));
        EXPECT_EQ(c.notices, int(device->deviceChanges.size()));
        EXPECT_TRUE(ButtonsEnabled(c.cropping, c.settings, c.inputs));
        // The tool tip repeats the chosen entry, so a long name cut short in the combo can still
        // be read in full.
        EXPECT_EQ(w->m_comboVideoSource->currentText(), w->m_comboVideoSource->toolTip());
        // The copy-source button goes off whenever the last entry, "No Camera", is the current
        // one.
        if (c.index == w->m_comboVideoSource->count() - 1) {
            EXPECT_FALSE(w->m_btnCopySource->isEnabled());
        }
    }
}

TEST_F(SettingsSourcesTest, PickingSendsOneNoticeOnlyForAnotherDeviceAndWarnsForHd)
{
    // Four devices in name order. The HD and DV kinds are added to check that only the HD kind
    // raises the warning.
    cameras->table = {Cam::Camera("a one", "1"), Cam::Camera("b two", "2"),
                      Cam::Camera("c hd", "hd", false, CaptureDeviceInfo::HDCAM_TYPE),
                      Cam::Camera("d dv", "dv", false, CaptureDeviceInfo::DVCAM_TYPE)};
    StoreDevice("1");
    Load();
    device->deviceChanges.clear();
    struct Case
    {
        int index;
        std::vector<std::string> notices; // the stored device seen by each
        int boxes;
    };
    // Rows run in sequence on one window, each starting from the choice the row before left.
    // Re-picking the current device sends no notice. A different one is stored before its notice.
    // The HD camera adds one warning box and still becomes the choice. The last index stores
    // "none".
    const Case cases[] = {
        {0, {}, 0},      // the stored one
        {1, {"2"}, 0},   // another: stored before the notice
        {1, {}, 0},      // again
        {2, {"hd"}, 1},  // the HD camera warns, and the choice stands
        {3, {"dv"}, 0},  // only the HD type warns
        {4, {"none"}, 0} // No Camera
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        device->deviceChanges.clear();
        const std::size_t before = boxes().size();
        Choose(w->m_comboVideoSource, c.index);
        EXPECT_EQ(c.notices, device->deviceChanges);
        // ASSERT, so the title and text checks below only read the last box when exactly the
        // expected number of boxes appeared.
        ASSERT_EQ(before + c.boxes, boxes().size());
        if (c.boxes) {
            EXPECT_EQ(QStringLiteral("Warning - HD/DV"), boxes().back().title);
            EXPECT_TRUE(boxes().back().text.startsWith(QStringLiteral("Quillon does not support HD mode")));
        }
    }
}

// A name with markup shows as written in the list and in the tool tip.
TEST_F(SettingsSourcesTest, DeviceNameWithMarkupShowsAsText)
{
    // The name ends in the UTF-8 bytes of é, and the expected entry shows it read back as one
    // character.
    cameras->table = {Cam::Camera("<b>Bold</b> cam \xc3\xa9", "x")};
    StoreDevice("x");
    Load();
    EXPECT_EQ(QStringLiteral("1. <b>Bold</b> cam \u00e9"), w->m_comboVideoSource->itemText(0));
    QTextDocument doc;
    // Were the tool tip taken as rich text, toPlainText would lose the tags. Getting them back
    // intact shows they were escaped before they reached the tool tip.
    doc.setHtml(w->m_comboVideoSource->toolTip());
    EXPECT_EQ(QStringLiteral("1. <b>Bold</b> cam \u00e9"), doc.toPlainText().trimmed());
}

// Opening while the stored camera is unplugged stores the first device; every
// cancel path puts the stored camera back, unless the user picked one.
TEST_F(SettingsSourcesTest, CancelPutsBackTheStoredDeviceTheOpeningReplaced)
{
    // With "gone" stored and absent, opening stores the first device "1" and sends its notice.
    // Every way of closing without saving must then store "gone" again and send a second notice.
    cameras->table = {Cam::Camera("one", "1"), Cam::Camera("two", "2")};
    struct Case
    {
        const char *name;
        std::function<void()> cancel;
        int pick; // -1: none
        std::vector<std::string> notices;
        const char *after;
    };
    // Five ways of closing without saving, plus two picks. Picking the second device keeps "2"
    // after CANCEL. Picking the first device, which the opening had already chosen, sends no new
    // notice, and "1" still stands after CANCEL.
    const Case cases[] = {
        {"CANCEL", [this] { w->m_btnCancel->click(); }, -1, {"1", "gone"}, "gone"},
        {"close button", [this] { w->m_btnClose->click(); }, -1, {"1", "gone"}, "gone"},
        {"Escape", [this] { QTest::keyClick(w, Qt::Key_Escape); }, -1, {"1", "gone"}, "gone"},
        {"window close", [this] { w->close(); }, -1, {"1", "gone"}, "gone"},
        {"quit", [this] { root->execCommandInQtThread(new QuitCmd); }, -1, {"1", "gone"}, "gone"},
        {"user pick stands", [this] { w->m_btnCancel->click(); }, 1, {"1", "2"}, "2"},
        {"user picks the first", [this] { w->m_btnCancel->click(); }, 0, {"1"}, "1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Re-stored for every row, because the row before left "1", "2" or "gone" behind.
        StoreDevice("gone");
        device->deviceChanges.clear();
        Open([&] {
            // The store already holds the replacement while the dialog is open, before any save.
            EXPECT_EQ("1", stored("capture_device"));
            if (c.pick >= 0)
                Choose(w->m_comboVideoSource, c.pick);
            c.cancel();
        });
        // The notice that puts the old device back may be posted while the dialog closes, so the
        // queue is drained before the checks.
        PostedCommandRunner::Drain();
        EXPECT_EQ(c.notices, device->deviceChanges);
        EXPECT_EQ(c.after, stored("capture_device"));
    }
}

TEST_F(SettingsSourcesTest, DeviceNoticesFollowedOnlyWhileOpen)
{
    cameras->table = {Cam::Camera("one", "1"), Cam::Camera("two", "2")};
    StoreDevice("2");
    // The load fills the list with the two devices and "No Camera".
    Load();
    device->deviceChanges.clear();

    // Closed: nothing changes, not even the list.
    cameras->table.push_back(Cam::Camera("zz new", "3"));
    // With the dialog closed, both notices are ignored: the list keeps three entries though the
    // table now holds three devices, and nothing is stored or announced.
    Notice("3", DeviceStateEventCmd::STATE_CONNECTED);
    Notice("2", DeviceStateEventCmd::STATE_DISCONNECTED);
    EXPECT_EQ(3, w->m_comboVideoSource->count());
    EXPECT_EQ("2", stored("capture_device"));
    EXPECT_TRUE(device->deviceChanges.empty());

    Open([&] {
        // Opening rebuilds the list from the table: three devices plus "No Camera".
        EXPECT_EQ(4, w->m_comboVideoSource->count()); // the opening rebuilt it
        Notice("3", DeviceStateEventCmd::STATE_CONNECTED);
        // A newly connected device becomes the choice at once and is stored.
        EXPECT_EQ(QStringLiteral("3. zz new"), w->m_comboVideoSource->currentText());
        EXPECT_EQ("3", stored("capture_device"));
        // Another one leaves: the choice is kept.
        cameras->table.erase(cameras->table.begin());
        Notice("1", DeviceStateEventCmd::STATE_DISCONNECTED);
        // The remaining entries are numbered again from 1, and the chosen device keeps its place
        // as the current entry.
        EXPECT_EQ((QStringList{"1. two", "2. zz new", "No Camera"}), Items(w->m_comboVideoSource));
        EXPECT_EQ(QStringLiteral("2. zz new"), w->m_comboVideoSource->currentText());
        // A stopped input changes nothing.
        Notice("3", DeviceStateEventCmd::STATE_STOPPED);
        EXPECT_EQ(QStringLiteral("2. zz new"), w->m_comboVideoSource->currentText());
        // The chosen one leaves: the first remaining is chosen and stored.
        cameras->table.pop_back();
        Notice("3", DeviceStateEventCmd::STATE_DISCONNECTED);
        // When the chosen device leaves, the first one left is chosen, stored and announced.
        EXPECT_EQ(QStringLiteral("1. two"), w->m_comboVideoSource->currentText());
        EXPECT_EQ("2", stored("capture_device"));
        w->m_btnCancel->click();
    });
    // Only the two changes the notices caused went out. Closing with CANCEL added none, because
    // the stored "2" matches what was stored when the dialog opened.
    EXPECT_EQ((std::vector<std::string>{"3", "2"}), device->deviceChanges);
}

TEST_F(SettingsSourcesTest, TypedFieldsAreClamped)
{
    struct Case
    {
        const char *name;
        // Each row reaches its field through a function and calls its slot by member pointer. The
        // slot is called directly, not through a signal.
        QLineEdit *(*edit)(SettingsWindow *);
        void (SettingsCommander::*slot)();
        QString typed;
        QString shown;
        bool selected;
    };
    auto rate = [](SettingsWindow *w) { return w->m_comboVideoTargetFrameRate->lineEdit(); };
    auto bitrate = [](SettingsWindow *w) { return w->m_editVideoTargetBitrate; };
    auto keyframes = [](SettingsWindow *w) { return w->m_editKeyframeInterval; };
    auto restart = [](SettingsWindow *w) -> QLineEdit * { return w->m_editRestartStreamInterval; };
    auto highlight = [](SettingsWindow *w) -> QLineEdit * { return w->m_editHighlightMouse; };
    auto calibration = [](SettingsWindow *w) -> QLineEdit * { return w->m_editMeterCalibration; };
    using S = SettingsCommander;
    // Ranges the rows prove: rate 2 to 60, bitrate 32 to 10000, keyframes 1 to 300, restart
    // interval 1 to 2400, highlight 1 to 100, calibration -12 to 12. A rate is trimmed to at most
    // two decimals, so 29.970 becomes 29.97 and 30.0004 becomes 30. Text that does not parse falls
    // to the minimum. The text is left selected when rate or bitrate is clamped at either end, and
    // for the other whole-number fields only when raised to the minimum. Calibration never
    // selects, and "-0" is shown as "-".
    const Case cases[] = {
        {"rate 1", rate, &S::oneditVideoTargetFrameRateEdited, "1", "2", true},
        {"rate 75", rate, &S::oneditVideoTargetFrameRateEdited, "75", "60", true},
        {"rate 29.970", rate, &S::oneditVideoTargetFrameRateEdited, "29.970", "29.97", false},
        {"rate 30.0004", rate, &S::oneditVideoTargetFrameRateEdited, "30.0004", "30", false},
        {"rate text", rate, &S::oneditVideoTargetFrameRateEdited, "abc", "2", true},
        {"bitrate 20", bitrate, &S::oneditVideoTargetBitrateEdited, "20", "32", true},
        {"bitrate 20000", bitrate, &S::oneditVideoTargetBitrateEdited, "20000", "10000", true},
        {"bitrate 800", bitrate, &S::oneditVideoTargetBitrateEdited, "800", "800", false},
        {"bitrate text", bitrate, &S::oneditVideoTargetBitrateEdited, "x", "32", true},
        {"keyframes 0", keyframes, &S::oneditKeyframeIntervalEdited, "0", "1", true},
        {"keyframes 500", keyframes, &S::oneditKeyframeIntervalEdited, "500", "300", false},
        {"keyframes 60", keyframes, &S::oneditKeyframeIntervalEdited, "60", "60", false},
        {"restart 0", restart, &S::oneditRestartStreamIntervalChanged, "0", "1", true},
        {"restart 5000", restart, &S::oneditRestartStreamIntervalChanged, "5000", "2400", false},
        {"restart 12", restart, &S::oneditRestartStreamIntervalChanged, "12", "12", false},
        {"highlight 0", highlight, &S::oneditHighlightMouseChanged, "0", "1", true},
        {"highlight 250", highlight, &S::oneditHighlightMouseChanged, "250", "100", false},
        {"calibration -0", calibration, &S::oneditUvCalibrationChanged, "-0", "-", false},
        {"calibration -", calibration, &S::oneditUvCalibrationChanged, "-", "-", false},
        {"calibration -20", calibration, &S::oneditUvCalibrationChanged, "-20", "-12", false},
        {"calibration 13", calibration, &S::oneditUvCalibrationChanged, "13", "12", false},
    };
    // With the device rate off, the rate field is editable and the rate rows reach its slot.
    global()->SetItemContent("device_rate", "false");
    Load();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QLineEdit *edit = c.edit(w);
        // Some fields are disabled by their check box after the load. They are enabled so every
        // row edits the same way.
        edit->setEnabled(true);
        edit->setText(c.typed);
        // Clears any earlier selection, so a selection seen after the slot can only come from the
        // slot.
        edit->deselect();
        (ctl.get()->*c.slot)();
        EXPECT_EQ(c.shown, edit->text());
        EXPECT_EQ(c.selected, edit->hasSelectedText());
    }
    // The edited rate is what the field shows.
    Finish(rate(w), QStringLiteral("12.5"));
    // 12.5 lies inside the range and has no more than two decimals, so it is kept unchanged as the
    // rate the commander holds.
    EXPECT_DOUBLE_EQ(12.5, ctl->m_editedFrameRate);

    // On a multi-quality level the bitrate slot leaves the field alone.
    m_settings->SetCurrentSettingsLevel(settings::SettingsLevelType(6));
    // On this level the load disables the bitrate field. The slot below then keeps "20", which on
    // a single level would be raised to 32.
    Load();
    ASSERT_FALSE(w->m_editVideoTargetBitrate->isEnabled());
    w->m_editVideoTargetBitrate->setText(QStringLiteral("20"));
    ctl->oneditVideoTargetBitrateEdited();
    EXPECT_EQ(QStringLiteral("20"), w->m_editVideoTargetBitrate->text());
}

TEST_F(SettingsSourcesTest, HighlightSizeScalesTheOverlay)
{
    // The overlay's source image from the program's resources. The expected sizes are derived from
    // its own size, so no pixel count is fixed here.
    const QPixmap image(QStringLiteral(":/res/transp/highlight_cursor.png"));
    ASSERT_FALSE(image.isNull());
    struct Case
    {
        const char *typed;
        QSize size;
    };
    // The size typed is clamped to 1 to 100 and taken as a percentage: each side is divided by 100
    // over the size and truncated. For a 64-pixel side, 33 gives 64 / 3.0303, so 21. 0 clamps to 1
    // and gives a hundredth. 250 clamps to 100 and gives the full size.
    const Case cases[] = {
        {"50", image.size() / 2},
        {"0", QSize(image.width() / 100, image.height() / 100)},
        {"250", image.size()},
        {"33", QSize(int(image.width() / (100.0 / 33)), int(image.height() / (100.0 / 33)))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        Finish(w->m_editHighlightMouse, QString::fromLatin1(c.typed));
        EXPECT_EQ(c.size, w->m_highlightOverlay.size());
    }
    // After switching to the desktop page, a screenshot records the highlight field at 75.
    w->m_btnTabDesktop->click();
    ASSERT_EQ(SettingsWindow::PAGE_DESKTOP, w->m_currentPage);
    EXPECT_TRUE(w->m_btnTabDesktop->isChecked());
    Finish(w->m_editHighlightMouse, QStringLiteral("75"));
    Shot(w, QStringLiteral("desktop_highlight_75"));
}

TEST_F(SettingsSourcesTest, DeviceRateShowsTheDevicesRateAndGivesTheTypedOneBack)
{
    cameras->table = {Cam::Camera("one", "1")};
    StoreDevice("1");
    // The device reports 25 frames per second while the typed rate stays separate, so the test can
    // tell the two apart.
    device->fps = 25;
    global()->SetItemContent("device_rate", "false");
    Load();
    QComboBox *rate = w->m_comboVideoTargetFrameRate;

    Open([&] {
        w->m_btnTabVideo->click();
        ASSERT_TRUE(rate->isEnabled());
        Finish(rate->lineEdit(), QStringLiteral("29.97"));
        // Checking the box replaces the shown rate with the device's 25 and locks the field.
        Click(w->m_checkDeviceRate);
        EXPECT_TRUE(w->m_checkDeviceRate->isChecked());
        EXPECT_EQ(QStringLiteral("25"), rate->lineEdit()->text());
        EXPECT_FALSE(rate->isEnabled());

        // The device's configuration changes its rate: shown after the dialog.
        device->configChanges = true;
        device->fpsAfterConfig = 15;
        // The configuration is reported as changed, so the device is asked again and its new rate
        // of 15 is shown right after the dialog.
        w->m_btnVideoSettings->click();
        EXPECT_EQ(QStringLiteral("15"), rate->lineEdit()->text());

        Click(w->m_checkDeviceRate);
        EXPECT_FALSE(w->m_checkDeviceRate->isChecked());
        EXPECT_TRUE(rate->isEnabled());
        // Unchecking brings back the rate typed before, 29.97, and the commander still holds it as
        // the edited rate.
        EXPECT_EQ(QStringLiteral("29.97"), rate->lineEdit()->text());
        EXPECT_DOUBLE_EQ(29.97, ctl->m_editedFrameRate);
        w->m_btnCancel->click();
    });
    // Only the settings button opened a configuration, and it was opened over the preferences
    // window.
    EXPECT_EQ(std::vector<QWidget *>{w}, device->configParents);
}

// Both configuration buttons send the command over the preferences; a
// cancelled configuration leaves the shown rate.
TEST_F(SettingsSourcesTest, DeviceConfigurationButtons)
{
    // The card sorts second, so index 1 chooses it and turns on the inputs button instead of the
    // settings button.
    cameras->table = {Cam::Camera("one", "1"), Cam::Camera("z Card", "card", false, CaptureDeviceInfo::CAPTURECARD_TYPE)};
    StoreDevice("1");
    global()->SetItemContent("device_rate", "true");
    device->fps = 25;
    Load();
    EXPECT_EQ(QStringLiteral("25"), w->m_comboVideoTargetFrameRate->lineEdit()->text());
    // The device's rate changes without a reported change. The shown rate stays at 25 after the
    // unchanged dialog, because the rate is only asked for again when the configuration reports a
    // change.
    device->fps = 50; // changed behind our back; a cancelled dialog shows nothing new
    w->m_btnVideoSettings->click();
    EXPECT_EQ(QStringLiteral("25"), w->m_comboVideoTargetFrameRate->lineEdit()->text());
    Choose(w->m_comboVideoSource, 1);
    ASSERT_TRUE(w->m_btnVideoInputs->isEnabled());
    device->configChanges = true;
    device->fpsAfterConfig = 59.94;
    w->m_btnVideoInputs->click();
    EXPECT_EQ(QStringLiteral("59.94"), w->m_comboVideoTargetFrameRate->lineEdit()->text());
    // The settings and inputs buttons each sent one configuration command over the preferences
    // window.
    EXPECT_EQ((std::vector<QWidget *>{w, w}), device->configParents);
}

// Each check box against the controls it enables, after a click and after
// a load of the stored state.
TEST_F(SettingsSourcesTest, CheckBoxesEnableTheirControls)
{
    struct Case
    {
        const char *key;
        // The box is reached by member pointer and its targets through a function. Both are read
        // from the live window, because the widgets only exist once it is built.
        CheckBox *SettingsWindow::*box;
        std::vector<QWidget *> (*targets)(SettingsWindow *);
        bool invert; // enabled when unchecked
        SettingsWindow::ControlPage page;
    };
    // Each key is the stored setting behind its box. invert marks the auto-mix box, whose volume
    // and mute controls are on only while it is unchecked.
    const Case cases[] = {
        {"savetofile", &SettingsWindow::m_checkSaveVideoToFile,
         [](SettingsWindow *w) { return std::vector<QWidget *>{w->m_btnChooseRecordingLocation, w->m_checkOnlyHighestQuality}; },
         false, SettingsWindow::PAGE_DESKTOP},
        {"language_selection", &SettingsWindow::m_checkLanguage,
         [](SettingsWindow *w) { return std::vector<QWidget *>{w->m_comboLanguage}; }, false, SettingsWindow::PAGE_DESKTOP},
        {"restart_stream", &SettingsWindow::m_checkRestartStream,
         [](SettingsWindow *w) { return std::vector<QWidget *>{w->m_editRestartStreamInterval}; }, false,
         SettingsWindow::PAGE_DESKTOP},
        {"g_highlightcursor", &SettingsWindow::m_checkHighlightMouse,
         [](SettingsWindow *w) { return std::vector<QWidget *>{w->m_editHighlightMouse}; }, false,
         SettingsWindow::PAGE_DESKTOP},
        {"display_prewiev_result", &SettingsWindow::m_checkShowPreview,
         [](SettingsWindow *w) { return std::vector<QWidget *>{w->m_checkSeparateWindow}; }, false,
         SettingsWindow::PAGE_DESKTOP},
        {"enable_3d_streaming", &SettingsWindow::m_checkEnable3D,
         [](SettingsWindow *w) { return std::vector<QWidget *>{w->m_combo3DLayout}; }, false,
         SettingsWindow::PAGE_3D_LIVE},
        {"AudioAutoMix", &SettingsWindow::m_checkAutoMix,
         [](SettingsWindow *w) {
             return std::vector<QWidget *>{w->m_sliderCameraAudio, w->m_sliderScreenAudio, w->m_checkMute, w->m_checkScreenAudio};
         },
         true, SettingsWindow::PAGE_NONE},
    };
    Open([&] {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.key);
            CheckBox *box = w->*c.box;
            // The page holding the box is shown so the click lands on a visible widget.
            if (c.page != SettingsWindow::PAGE_NONE) {
                w->switchToPage(c.page);
            } else {
                box->show(); // a hidden control: shown only so a click reaches it
            }
            // Two clicks per box: the first flips it and the second puts it back. The targets are
            // checked after each click, so both states are covered whatever the box started at.
            for (bool expectChecked : {!box->isChecked(), box->isChecked()}) {
                Click(box);
                ASSERT_EQ(expectChecked, box->isChecked());
                for (QWidget *target : c.targets(w))
                    EXPECT_EQ(expectChecked != c.invert, target->isEnabled()) << target->metaObject()->className();
            }
            // The auto-mix box is hidden again so the later rows see the window as it was.
            if (c.page == SettingsWindow::PAGE_NONE)
                box->hide();
        }
        w->m_btnCancel->click();
    });
    // After a load. The auto-mix targets follow the box only on a click.
    for (const Case &c : cases) {
        // The auto-mix targets are not set by the load, so that row is only checked after clicks.
        if (c.invert)
            continue;
        for (bool on : {false, true}) {
            SCOPED_TRACE(std::string(c.key) + (on ? " on" : " off"));
            // Stores the box's state and loads, as opening on saved settings would.
            global()->SetItemContent(c.key, on ? "true" : "false");
            Load();
            // The load leaves the targets of these two as they are.
            const std::string key = c.key;
            if (key == "savetofile" || key == "display_prewiev_result")
                continue;
            for (QWidget *target : c.targets(w))
                EXPECT_EQ(on, target->isEnabled());
        }
    }
}

TEST_F(SettingsSourcesTest, BackgroundLoadAndRemove)
{
    const QString image = m_dir.filePath(QStringLiteral("my back.png"));
    // A real 8 by 8 image on disk, with a space in its name, for the file dialog to pick.
    QImage(8, 8, QImage::Format_RGB32).save(image);
    // An empty stored path shows the label "default".
    global()->EffectBackGroundImagePath(QString());
    Load();
    EXPECT_EQ(QStringLiteral("default"), w->m_labelBackgroundFile->text());
    FileDialogDriver files;
    files.Then(FileDialogDriver::Cancel());
    // Queued after the cancel: the first click gets Cancel and the second gets this file.
    files.Then(FileDialogDriver::PickFile(image));
    Open([&] {
        w->m_btnTabDesktop->click();
        w->m_btnLoadBackground->click();
        // A cancelled dialog leaves both the label and the held path empty of any new file.
        EXPECT_EQ(QStringLiteral("default"), w->m_labelBackgroundFile->text());
        EXPECT_TRUE(ctl->m_backgroundImagePath.isEmpty());
        w->m_btnLoadBackground->click();
        // The label shows only the file name while the commander keeps the full path.
        EXPECT_EQ(QStringLiteral("my back.png"), w->m_labelBackgroundFile->text());
        EXPECT_EQ(image, ctl->m_backgroundImagePath);
        w->m_btnRemoveBackground->click();
        EXPECT_EQ(QStringLiteral("default"), w->m_labelBackgroundFile->text());
        EXPECT_TRUE(ctl->m_backgroundImagePath.isEmpty());
        w->m_btnCancel->click();
    });
    EXPECT_TRUE(files.done());
    ASSERT_EQ(2, files.seen.size());
    // The first dialog's recorded entry carries the title "Open Image". The rest of the entry is
    // the folder it opened on.
    EXPECT_TRUE(files.seen[0].startsWith(QStringLiteral("Open Image | ")));
}

// A read-only folder is refused and the dialog opens again on it; a writable
// one is stored at once; a file of the old probe's name survives.
TEST_F(SettingsSourcesTest, ChooseRecordingFolderChecksWriteAccess)
{
    const QString before = m_dir.filePath(QStringLiteral("videos before"));
    const QString writable = m_dir.filePath(QStringLiteral("videos"));
    QDir().mkpath(before);
    QDir().mkpath(writable);
    // A file named as the old write probe, with its own contents. After every row it must still
    // hold those contents and be the only file in the folder.
    QFile users(writable + QStringLiteral("/test_file.tmp"));
    ASSERT_TRUE(users.open(QIODevice::WriteOnly));
    users.write("the user's own file");
    users.close();
    global()->VideoSaveFolder(before);

    // A read-only mount inside the test folder. Where the system cannot make one, the test is
    // skipped instead of failing.
    FullDisk readOnly(DiskFault::ReadOnlyTmpfs, m_dir.filePath(QStringLiteral("read-only")));
    if (!readOnly.Usable())
        GTEST_SKIP() << readOnly.WhyNot().toStdString();

    struct Case
    {
        const char *name;
        std::vector<FileDialogDriver::Action> answers;
        QString stored;
        int refusals;
        QStringList starts;
    };
    // Each row queues the answers to the dialogs it expects. A read-only pick is refused with one
    // box and the dialog opens again on that folder. Cancel leaves the folder as it was, and a
    // writable pick is stored.
    const Case cases[] = {
        {"cancelled", {FileDialogDriver::Cancel()}, before, 0, {before}},
        {"read-only, then cancelled",
         {FileDialogDriver::Pick(readOnly.Folder()), FileDialogDriver::Cancel()},
         before,
         1,
         {before, readOnly.Folder()}},
        {"read-only, then writable",
         {FileDialogDriver::Pick(readOnly.Folder()), FileDialogDriver::Pick(writable)},
         writable,
         1,
         {before, readOnly.Folder()}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The row before may have stored the writable folder, so each row starts from "before"
        // again.
        global()->VideoSaveFolder(before);
        const std::size_t boxesBefore = boxes().size();
        FileDialogDriver files;
        for (const auto &answer : c.answers)
            files.Then(answer);
        Open([&] {
            w->m_btnTabDesktop->click();
            w->m_btnChooseRecordingLocation->click();
            // Stored at once, before SAVE or CANCEL.
            EXPECT_EQ(c.stored, global()->VideoSaveFolder());
            w->m_btnCancel->click();
        });
        EXPECT_TRUE(files.done());
        EXPECT_EQ(c.stored, global()->VideoSaveFolder());
        // One "No writing access" box per refused folder, and no box for anything else.
        ASSERT_EQ(boxesBefore + c.refusals, boxes().size());
        for (std::size_t i = boxesBefore; i < boxes().size(); ++i)
            EXPECT_EQ(QStringLiteral("Choose recording folder | No writing access"), boxes()[i].line());
        QStringList starts;
        for (const QString &seen : files.seen)
            starts << seen.section(QStringLiteral(" | "), 1);
        EXPECT_EQ(c.starts, starts);
    }
    EXPECT_EQ(QByteArray("the user's own file"), ReadFile(writable + QStringLiteral("/test_file.tmp")));
    // Hidden files are listed too, so no probe left behind under any name would pass unnoticed.
    EXPECT_EQ(QStringList{QStringLiteral("test_file.tmp")}, QDir(writable).entryList(QDir::Files | QDir::Hidden));
}

TEST_F(SettingsSourcesTest, SaveLogsPutsTheArchiveOnTheDesktop)
{
    // A temporary home folder, so the archive goes to a desktop under it and nothing is written to
    // the real one.
    TempHome home;
    ASSERT_TRUE(home.isValid());
    const QString archive = home.filePath(QStringLiteral("Desktop/QuillonLogs.zip"));
    w->m_btnSaveLogs->click();
    // The archive is written at once by the button, with no dialog asking where.
    ASSERT_TRUE(QFile::exists(archive));
    ASSERT_EQ(1u, boxes().size());
    EXPECT_EQ(QStringLiteral("Save Logs | Your logs has been saved to the desktop as \"QuillonLogs.zip\"."),
              boxes()[0].line());
    QProcess unzip;
    // The archive is listed with the unzip tool to check that the global settings file is inside.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-l"), archive});
    ASSERT_TRUE(unzip.waitForFinished(10000));
    EXPECT_TRUE(unzip.readAllStandardOutput().contains("quillon_global.xml"));

    // An archive that cannot be written shows nothing.
    QFile::remove(archive);
    // A folder in the archive's place, so writing the archive fails.
    QDir().mkpath(archive); // a folder where the file would go
    w->m_btnSaveLogs->click();
    // The failed save adds no box: the count stays at the one from the first save.
    EXPECT_EQ(1u, boxes().size());
}

TEST_F(SettingsSourcesTest, AboutOpensOverThePreferences)
{
    Open([&] {
        w->m_btnAbout->click();
        w->m_btnCancel->click();
    });
    // The about command was sent once, with the preferences window as parent.
    EXPECT_EQ(std::vector<QWidget *>{w}, device->aboutParents);
}

// Every row of the load on a store holding each key, then the controls.
TEST_F(SettingsSourcesTest, LoadShowsEveryStoredValue)
{
    cameras->table = {Cam::Camera("one", "1"), Cam::Camera("two", "2")};
    // Every key differs from the value a blank store would load, so each check shows the stored
    // value was read and not a default.
    const std::vector<std::pair<const char *, const char *>> keys = {
        {"antilag_use", "false"},          {"keep_ratio", "false"},       {"camera_auto_crop", "false"},
        {"device_rate", "false"},          {"InputAspectRatio", "1609"},  {"deinterlace", "true"},
        {"allow_skiping", "true"},         {"show_color_correction_window", "true"},
        {"publish_to_test_server", "true"}, {"capture_device", "2"},      {"AudioVolCam", "700"},
        {"AudioVolScreen", "300"},         {"AudioMuteCam", "true"},      {"AudioMuteScreen", "true"},
        {"AudioAutoMix", "false"},         {"g_recordcursor", "false"},   {"display_prewiev_result", "false"},
        {"display_prewiev_in_win_result", "true"}, {"g_highlightcursor", "false"}, {"g_highlightsize", "40"},
        {"minimizeOnStart", "true"},       {"alwaysOnTop", "true"},       {"savetofile", "false"},
        {"record_only_highest", "false"},  {"neverresolutionscreen", "true"}, {"start_capture_2nd_mon", "true"},
        {"restart_stream_interval", "48"}, {"restart_stream", "false"},   {"language_selection", "true"},
        {"language_id", "ger"},            {"opengl_crash_fail", "false"}, {"effect_render_mothod", "1"},
        {"enable_3d_streaming", "true"},   {"orientation_3d", "3"},
    };
    for (const auto &[key, text] : keys)
        global()->SetItemContent(key, text);
    global()->EffectBackGroundImagePath(QStringLiteral("/some/where/back.jpg"));
    // Level 1 is made current and given a rate, keyframes and bitrate of its own.
    // frames_per_second is kept in thousandths: 25000 shows as 25.
    auto level = m_settings->GetGeneralLevel(settings::SettingsLevelType(1));
    m_settings->SetCurrentSettingsLevel(settings::SettingsLevelType(1));
    level->SetItemContentNoCustomize("frames_per_second", "25000");
    level->SetItemContentNoCustomize("keyFramesEvery", "90");
    m_settings->GetH264Level(settings::SettingsLevelType(1))->SetItemContentNoCustomize("video_bitrate", "1234");
    std::vector<ShortCutParameters> shortcuts = global()->Shortcuts();
    ASSERT_GE(shortcuts.size(), 14u);
    // The shortcut records each of the ten hot-key rows shows: row 4 shows record 11, row 7 record
    // 8, and so on.
    const int records[] = {0, 1, 2, 3, 11, 10, 9, 8, 12, 13};
    // The store holds the program's own key codes (0 the A key, 122 F1),
    // never Qt's: each row's edit names its key.
    struct Key
    {
        int code;
        const char *shown;
    };
    const Key keys10[] = {{0, "Alt+A"},   {11, "Ctrl+B"},  {8, "Alt+C"},  {2, "Ctrl+D"},  {14, "Alt+E"},
                          {122, "Ctrl+F1"}, {5, "Alt+G"}, {4, "Ctrl+H"}, {34, "Alt+I"}, {38, "Ctrl+J"}};
    // Even rows get Alt and odd rows get Ctrl. This is what the Alt and Ctrl prefixes in keys10
    // expect.
    for (int row = 0; row < 10; ++row) {
        shortcuts[records[row]].keyCode = keys10[row].code;
        shortcuts[records[row]].keyModifiers = uint32_t(row % 2 ? Qt::ControlModifier : Qt::AltModifier);
    }
    global()->Shortcuts(shortcuts);
    Load();

    EXPECT_FALSE(w->m_checkRemoveDelay->isChecked());
    EXPECT_FALSE(w->m_checkLockRatio->isChecked());
    EXPECT_FALSE(w->m_checkCropToMatch->isChecked());
    EXPECT_FALSE(w->m_checkDeviceRate->isChecked());
    EXPECT_TRUE(w->m_comboVideoTargetFrameRate->isEnabled());
    EXPECT_EQ(QStringLiteral("25"), w->m_comboVideoTargetFrameRate->lineEdit()->text());
    // The stored aspect 1609 chooses the third entry. LoadRowRules checks the other values.
    EXPECT_EQ(2, w->m_comboInputAspect->currentIndex());
    EXPECT_EQ(1, w->m_comboDeinterlacing->currentIndex());
    EXPECT_EQ(true, w->m_comboDeinterlacing->currentData().toBool());
    EXPECT_TRUE(w->m_checkAllowSpiking->isChecked());
    EXPECT_TRUE(w->m_checkColorCorrection->isChecked());
    EXPECT_EQ(QStringLiteral("1234"), w->m_editVideoTargetBitrate->text());
    // On a single-quality level the bitrate field uses the window's own validator.
    EXPECT_EQ(w->m_bitrateValidator, w->m_editVideoTargetBitrate->validator());
    EXPECT_EQ(QStringLiteral("90"), w->m_editKeyframeInterval->text());
    EXPECT_TRUE(w->m_editKeyframeInterval->isEnabled());
    EXPECT_TRUE(w->m_checkUseLogServer->isChecked());
    EXPECT_EQ(QStringLiteral("2. two"), w->m_comboVideoSource->currentText());
    EXPECT_EQ(700, w->m_sliderCameraAudio->value());
    EXPECT_EQ(300, w->m_sliderScreenAudio->value());
    EXPECT_TRUE(w->m_checkMute->isChecked());
    EXPECT_TRUE(w->m_checkScreenAudio->isChecked());
    EXPECT_FALSE(w->m_checkAutoMix->isChecked());
    EXPECT_FALSE(w->m_checkShowMouse->isChecked());
    EXPECT_FALSE(w->m_checkShowPreview->isChecked());
    EXPECT_TRUE(w->m_checkSeparateWindow->isChecked());
    EXPECT_FALSE(w->m_checkHighlightMouse->isChecked());
    EXPECT_FALSE(w->m_editHighlightMouse->isEnabled());
    EXPECT_EQ(QStringLiteral("40"), w->m_editHighlightMouse->text());
    EXPECT_TRUE(w->m_checkMinimizeWindow->isChecked());
    EXPECT_TRUE(w->m_checkAlwaysOnTop->isChecked());
    EXPECT_FALSE(w->m_checkSaveVideoToFile->isChecked());
    EXPECT_FALSE(w->m_checkOnlyHighestQuality->isChecked());
    EXPECT_TRUE(w->m_checkNoQualitySuggestions->isChecked());
    EXPECT_TRUE(w->m_checkSecondMonitor->isChecked());
    // The second-monitor box is only enabled with at least two screens, so the expectation follows
    // the machine running the test.
    EXPECT_EQ(QGuiApplication::screens().size() >= 2, w->m_checkSecondMonitor->isEnabled());
    EXPECT_EQ(QStringLiteral("48"), w->m_editRestartStreamInterval->text());
    EXPECT_FALSE(w->m_checkRestartStream->isChecked());
    EXPECT_FALSE(w->m_editRestartStreamInterval->isEnabled());
    // The label shows only the file name of the stored background, while the commander holds the
    // full path.
    EXPECT_EQ(QStringLiteral("back.jpg"), w->m_labelBackgroundFile->text());
    EXPECT_EQ(QStringLiteral("/some/where/back.jpg"), ctl->m_backgroundImagePath);
    EXPECT_TRUE(w->m_checkLanguage->isChecked());
    EXPECT_TRUE(w->m_comboLanguage->isEnabled());
    EXPECT_EQ(LanguageNumberById(QStringLiteral("ger")), w->m_comboLanguage->currentIndex());
    // With no crash stored, all three render methods are offered, and the stored 1 is chosen by
    // item data, not by index.
    EXPECT_EQ((QStringList{"OpenGl", "Software", "Simple"}), Items(w->m_comboRenderMethod));
    EXPECT_EQ(1, w->m_comboRenderMethod->currentData().toInt());
    // Each row must show the stored key code and modifiers, and spell them as text.
    for (int row = 0; row < 10; ++row) {
        SCOPED_TRACE(row);
        const ShortCutParameters &want = shortcuts[records[row]];
        EXPECT_EQ(want.keyCode, w->m_editHotKey[row]->getHotKeyData()->getKeyCode());
        EXPECT_EQ(want.keyModifiers, uint32_t(w->m_editHotKey[row]->getHotKeyData()->getKeyModif()));
        EXPECT_EQ(QString::fromLatin1(keys10[row].shown), w->m_editHotKey[row]->text());
    }
    EXPECT_TRUE(w->m_checkEnable3D->isChecked());
    EXPECT_TRUE(w->m_combo3DLayout->isEnabled());
    EXPECT_EQ(3, w->m_combo3DLayout->currentData().toInt());

    // Switching pages both changes m_currentPage and checks that page's tab button, before a
    // screenshot of the hot-key page.
    w->m_btnTabHotkeys->click();
    ASSERT_EQ(SettingsWindow::PAGE_HOTKEYS, w->m_currentPage);
    EXPECT_TRUE(w->m_btnTabHotkeys->isChecked());
    Shot(w, QStringLiteral("hotkeys_loaded"));
    w->m_btnTabVideo->click();
    ASSERT_EQ(SettingsWindow::PAGE_VIDEO, w->m_currentPage);
    w->show();
    // The popup is opened on the shown window and events are processed, so it is drawn before the
    // screenshots.
    w->m_comboVideoSource->showPopup();
    QApplication::processEvents();
    Shot(w, QStringLiteral("video_device_list"));
    // The popup list lives in its own top-level window, so it is grabbed from there and saved as a
    // separate screenshot.
    const QImage popup = w->m_comboVideoSource->view()->window()->grab().toImage();
    SaveScreenshot(QStringLiteral("video_device_list_popup"), popup, m_family);
    // The popup and window are hidden again so later tests start with the window closed.
    w->m_comboVideoSource->hidePopup();
    w->hide();
}

// The rules of single rows: input aspect, render method, 3D layout, a
// language the table lacks, channels, unparsable texts.
TEST_F(SettingsSourcesTest, LoadRowRules)
{
    struct Case
    {
        const char *name;
        std::vector<std::pair<const char *, const char *>> keys;
        std::function<void(SettingsWindow *)> check;
    };
    // Rows share one store and nothing resets it between them, so keys a row writes stay stored
    // for the rows after it. Aspect 403 chooses index 1, and 0 and 5 choose index 0. A stored
    // OpenGl crash leaves two render methods and falls back to the first. An unknown render value
    // chooses index 0. An unknown 3D layout leaves no entry chosen, and an unknown language
    // chooses index 0.
    const Case cases[] = {
        {"aspect 403", {{"InputAspectRatio", "403"}}, [](SettingsWindow *w) { EXPECT_EQ(1, w->m_comboInputAspect->currentIndex()); }},
        {"aspect 0", {{"InputAspectRatio", "0"}}, [](SettingsWindow *w) { EXPECT_EQ(0, w->m_comboInputAspect->currentIndex()); }},
        {"aspect 5", {{"InputAspectRatio", "5"}}, [](SettingsWindow *w) { EXPECT_EQ(0, w->m_comboInputAspect->currentIndex()); }},
        {"render after a crash",
         {{"opengl_crash_fail", "true"}, {"effect_render_mothod", "3"}},
         [](SettingsWindow *w) {
             EXPECT_EQ((QStringList{"Software", "Simple"}), Items(w->m_comboRenderMethod));
             EXPECT_EQ(0, w->m_comboRenderMethod->currentIndex());
         }},
        {"render OpenGl", {{"opengl_crash_fail", "false"}, {"effect_render_mothod", "3"}},
         [](SettingsWindow *w) { EXPECT_EQ(3, w->m_comboRenderMethod->currentData().toInt()); }},
        {"render 2", {{"opengl_crash_fail", "false"}, {"effect_render_mothod", "2"}},
         [](SettingsWindow *w) { EXPECT_EQ(2, w->m_comboRenderMethod->currentData().toInt()); }},
        {"render 4", {{"opengl_crash_fail", "false"}, {"effect_render_mothod", "4"}},
         [](SettingsWindow *w) { EXPECT_EQ(0, w->m_comboRenderMethod->currentIndex()); }},
        {"3D layout unknown", {{"orientation_3d", "9"}}, [](SettingsWindow *w) { EXPECT_EQ(-1, w->m_combo3DLayout->currentIndex()); }},
        {"3D layout 2", {{"orientation_3d", "2"}}, [](SettingsWindow *w) { EXPECT_EQ(2, w->m_combo3DLayout->currentData().toInt()); }},
        {"language unknown", {{"language_id", "xx"}}, [](SettingsWindow *w) { EXPECT_EQ(0, w->m_comboLanguage->currentIndex()); }},
        {"unparsable texts",
         {{"antilag_use", "maybe"}, {"deinterlace", "maybe"}, {"g_highlightsize", "big"}, {"restart_stream_interval", "x"}},
         [](SettingsWindow *w) {
             EXPECT_FALSE(w->m_checkRemoveDelay->isChecked());
             EXPECT_EQ(0, w->m_comboDeinterlacing->currentIndex());
             EXPECT_EQ(QStringLiteral("0"), w->m_editHighlightMouse->text());
             EXPECT_EQ(QStringLiteral("0"), w->m_editRestartStreamInterval->text());
         }},
        {"device rate on", {{"device_rate", "true"}}, [](SettingsWindow *w) { EXPECT_FALSE(w->m_comboVideoTargetFrameRate->isEnabled()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto &[key, text] : c.keys)
            global()->SetItemContent(key, text);
        Load();
        c.check(w);
    }
}

TEST_F(SettingsSourcesTest, LoadOnAMultiQualityLevel)
{
    m_settings->SetCurrentSettingsLevel(settings::SettingsLevelType(6));
    Load();
    // On this level the bitrate field shows "--", is locked and has no validator. The keyframe
    // field is locked but still shows a number.
    EXPECT_EQ(QStringLiteral("--"), w->m_editVideoTargetBitrate->text());
    EXPECT_FALSE(w->m_editVideoTargetBitrate->isEnabled());
    EXPECT_EQ(nullptr, w->m_editVideoTargetBitrate->validator());
    EXPECT_FALSE(w->m_editKeyframeInterval->isEnabled());
    EXPECT_NE(QStringLiteral("--"), w->m_editKeyframeInterval->text());
    // Back on a single level the validator returns.
    m_settings->SetCurrentSettingsLevel(settings::SettingsLevelType(1));
    Load();
    // Going back to level 1 and loading again puts the window's validator back on the bitrate
    // field.
    EXPECT_EQ(w->m_bitrateValidator, w->m_editVideoTargetBitrate->validator());
}

// A store missing every key: the rows with a default write it, the others
// stay absent, read back from the saved files.
TEST_F(SettingsSourcesTest, LoadWritesDefaultsOnlyWhereTheyExist)
{
    // Keys the load writes a default for when they are not stored.
    const QStringList defaulted = {"antilag_use", "keep_ratio", "camera_auto_crop", "device_rate", "InputAspectRatio",
                                   "allow_skiping", "show_color_correction_window", "capture_device", "AudioVolCam",
                                   "AudioVolScreen", "AudioAutoMix", "g_recordcursor", "display_prewiev_result",
                                   "display_prewiev_in_win_result", "g_highlightcursor", "g_highlightsize",
                                   "minimizeOnStart", "alwaysOnTop", "savetofile", "record_only_highest",
                                   "neverresolutionscreen", "start_capture_2nd_mon", "restart_stream_interval",
                                   "restart_stream", "language_selection", "language_id", "opengl_crash_fail",
                                   "effect_render_mothod", "enable_3d_streaming", "orientation_3d"};
    // Global keys the load reads but never writes when they are absent.
    const QStringList absent = {"deinterlace", "AudioMuteCam", "AudioMuteScreen", "publish_to_test_server"};
    const QStringList levelAbsent = {"video_bitrate", "keyFramesEvery", "audio_samples_per_seconds"};

    // Removes each key's element from a saved settings file, both the <key>value</key> and the
    // empty <key/> forms. The leading whitespace goes with the element, so no blank lines remain.
    auto strip = [](const QString &file, const QStringList &keys) {
        QByteArray text = ReadFile(file);
        for (const QString &key : keys) {
            const QRegularExpression element(QStringLiteral("\\s*<%1>[^<]*</%1>|\\s*<%1/>").arg(key));
            text = QString::fromUtf8(text).remove(element).toUtf8();
        }
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
    };
    strip(m_dir.filePath(QStringLiteral("quillon_global.xml")), defaulted + absent);
    // The level files are stripped too, so the level rows also start with nothing stored.
    for (const QString &name : QDir(m_dir.path()).entryList({QStringLiteral("level_*.xml")}))
        strip(m_dir.filePath(name), levelAbsent);
    // The stripped files are read back in, and the loop below proves each global key is really
    // gone before the load.
    m_settings->ReLoad();
    for (const QString &key : defaulted + absent) {
        std::string text;
        ASSERT_FALSE(global()->GetItemContent(text, key.toStdString())) << key.toStdString();
    }

    Load();
    // With no bitrate or keyframes stored on the level, both fields show 0.
    EXPECT_EQ(QStringLiteral("0"), w->m_editVideoTargetBitrate->text());
    EXPECT_EQ(QStringLiteral("0"), w->m_editKeyframeInterval->text());
    EXPECT_EQ(0, w->m_comboRenderMethod->currentIndex());
    EXPECT_EQ(QStringLiteral("default"), w->m_labelBackgroundFile->text());
    // The rows without a default wrote nothing (read from the store after
    // the load).
    for (const QString &key : absent) {
        std::string text;
        global()->GetItemContent(text, key.toStdString());
        EXPECT_EQ("", text) << key.toStdString(); // no value written (the store's plain read may add an empty element)
    }
    // The level keys with no default stay empty after the load as well.
    auto level = m_settings->GetGeneralLevel(m_settings->GetCurrentSettingsLevel());
    for (const char *key : {"keyFramesEvery", "audio_samples_per_seconds"}) {
        std::string text;
        level->GetItemContent(text, key);
        EXPECT_EQ("", text) << key;
    }
    // Saving writes the store out, so the checks below read the defaults from the file on disk,
    // not from memory.
    ASSERT_TRUE(m_settings->Save());

    const QString saved = QString::fromUtf8(ReadFile(m_dir.filePath(QStringLiteral("quillon_global.xml"))));
    const std::map<QString, QString> values = {{"AudioVolCam", "1000"}, {"AudioVolScreen", "1000"},
                                               {"language_id", "eng"},  {"effect_render_mothod", "4"},
                                               {"g_highlightsize", "64"}, {"restart_stream_interval", "24"},
                                               {"orientation_3d", "1"}, {"device_rate", "true"}};
    for (const QString &key : defaulted) {
        SCOPED_TRACE(key.toStdString());
        // Either form of the element counts, because a default may be saved as an empty element.
        EXPECT_TRUE(saved.contains(QLatin1Char('<') + key + QLatin1Char('>')) || saved.contains(QLatin1Char('<') + key + QStringLiteral("/>")));
        const auto value = values.find(key);
        if (value != values.end()) {
            // For the keys with a known default, the saved element must hold exactly that value.
            EXPECT_TRUE(saved.contains(QStringLiteral("<%1>%2</%1>").arg(key, value->second)));
        }
    }
}

} // namespace
