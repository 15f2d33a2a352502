// The preferences' mixer button on the real nodes: the program's root with
// every node (the UI root and this dialog's controller among them), started
// by its own start-up code, over a private PulseAudio whose default input
// plays a tone. The dialog is opened as the main window's action opens it.

#include "ui/preferences/SettingsCommander.h"

#include "Control/commands/AudioCommands.h"
#include "Control/commands/WindowCommands.h"
#include "capture/QTKitDevices.h"
#include "core/BroadcastStateMachine.h"
#include "platform/CaptureDeviceSource.h"
#include "platform/SoundInputDevice.h"
#include "support/CommandRecorder.h"
#include "support/NodeTestSupport.h"
#include "PreferencesTestSupport.h"
#include "support/PrivatePulseAudio.h"
#include "support/ProgramTree.h"
#include "support/WindowTestSupport.h"
#include "toolkit/Button.h"
#include "ui/UICommander.h"
#include "ui/preferences/SettingsWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

// The whole program is built here, its web view included: what fontconfig
// and the web engine keep for the life of the process is not ours to free.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libQt6WebEngineCore.so\n";
}

namespace {

// The UI root's mixer controller. The stand-in that holds its place until
// the real one is built is no QObject; the real controller is.
CommandTarget *MixerUnder(GlobalCommander *root)
{
    return UIChild(root, "AudioMixerCommander");
}

// The visible top-level or child widget of the mixer window class.
QWidget *MixerWindow()
{
    for (QWidget *w : QApplication::allWidgets())
        if (std::strcmp(w->metaObject()->className(), "AudioMixerWindow") == 0 && w->isVisible())
            return w;
    return nullptr;
}

// The settings files of a folder, one after the other in name order.
QByteArray SettingsFiles(const QString &folder)
{
    QByteArray all;
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name)) {
        QFile f(QDir(folder).filePath(name));
        if (f.open(QIODevice::ReadOnly))
            all += name.toUtf8() + '\n' + f.readAll();
    }
    return all;
}

int Count(const CommandRecorder &recorder, int type)
{
    int n = 0;
    for (int t : recorder.types())
        n += t == type;
    return n;
}

class SettingsLive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!pulse.ready())
            GTEST_SKIP() << "no private PulseAudio server";
        FreshSystemDevices();
        ASSERT_TRUE(m_dir.isValid());
        m_settings = LoadShippedSettings(m_dir.path());
        ASSERT_TRUE(m_settings);
        m_boxes.install();
        root = StartProgramTree();
        preferences = PreferencesUnder(root);
        ASSERT_NE(nullptr, preferences);
        recorder = std::make_shared<CommandRecorder>();
        root->addCommandTarget(recorder);
    }

    void TearDown() override { EndProgramTree(); }

    PrivatePulseAudio pulse;
    QTemporaryDir m_dir;
    std::unique_ptr<settings::HarvolySettings> m_settings;
    PostedCommandRunner m_posted;
    BoxRecorder m_boxes;
    GlobalCommander *root = nullptr;
    SettingsCommander *preferences = nullptr;
    std::shared_ptr<CommandRecorder> recorder;
};

} // namespace

// Tried as a new user would: over the main window, switch tabs, change the
// aspect and the channels, start the mixer's audio test, CANCEL: the
// settings are as they were.
TEST_F(SettingsLive, MixerButtonStartsTheAudioTestAndCancelChangesNothing)
{
    QWidget *parent = MainWindowOf(root);
    ASSERT_NE(nullptr, parent);
    parent->show();
    ASSERT_EQ(BS_IDLE, root->broadcast().state());
    WaitFor([] { return false; }, 300);
    ASSERT_EQ(0, Count(*recorder, cmd_id::AudioMixerUvMeterValueCmd)) << "no levels before the test";
    ASSERT_TRUE(m_settings->Save());
    const QByteArray before = SettingsFiles(m_dir.path());

    int stateWhileOpen = -1;
    bool levels = false;
    QTimer::singleShot(0, [&] {
        SettingsWindow *w = preferences->m_window;
        w->m_btnTabVideo->click();
        w->m_comboAspectRatio->setCurrentIndex(1);
        emit w->m_comboAspectRatio->activated(1);
        w->m_btnTabAudio->click();
        w->m_comboAudioChannels->setCurrentIndex(1);
        emit w->m_comboAudioChannels->activated(1);
        w->m_btnAudioMixerSpawner->click();
        stateWhileOpen = root->broadcast().state();
        // The mixing node reports the levels of the running test chain.
        levels = WaitFor([&] { return Count(*recorder, cmd_id::AudioMixerUvMeterValueCmd) > 3; }, 15000);
        w->m_btnAudioMixerSpawner->click(); // the test runs already: nothing
        w->m_btnCancel->click();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        ADD_FAILURE() << "the dialog did not close";
        preferences->m_window->done(0);
    });
    guard.start(30000);
    ShowSettingsCmd show(parent);
    root->execCommand(&show);

    EXPECT_EQ(BS_AUDIO_SETUP_TEST, stateWhileOpen);
    EXPECT_TRUE(levels) << "the audio grabber runs the inputs for the mixer";
    EXPECT_EQ(1, Count(*recorder, cmd_id::AudioGrabberStartForSettingCmd));
    EXPECT_EQ(1, Count(*recorder, cmd_id::ShowAudioMixerCmd));
    EXPECT_EQ(1, Count(*recorder, cmd_id::HideAudioMixerCmd));
    EXPECT_FALSE(preferences->m_window->isVisible());
    ASSERT_TRUE(m_settings->Save());
    EXPECT_EQ(before, SettingsFiles(m_dir.path()));
}

// The real mixer window opens modeless over the preferences, with live
// meters; CANCEL closes it, which ends the test and brings the root back
// to idle.
TEST_F(SettingsLive, MixerOpensOverTheDialogAndCancelEndsTheTest)
{
    if (!dynamic_cast<QObject *>(MixerUnder(root)))
        GTEST_SKIP() << "the mixer controller is a stand-in in this build";
    QWidget parent;
    parent.resize(640, 480);
    parent.show();

    QWidget *mixer = nullptr;
    bool overTheDialog = false, modeless = false, levels = false;
    QTimer::singleShot(0, [&] {
        SettingsWindow *w = preferences->m_window;
        w->m_btnTabAudio->click();
        w->m_btnAudioMixerSpawner->click();
        mixer = MixerWindow();
        if (mixer) {
            overTheDialog = mixer->window()->parentWidget() == w || mixer->window() == w;
            modeless = mixer->window()->windowModality() == Qt::NonModal;
        }
        levels = WaitFor([&] { return Count(*recorder, cmd_id::AudioMixerUvMeterValueCmd) > 3; }, 15000);
        WaitFor([] { return false; }, 300); // a few frames of the meters
        if (mixer)
            SaveScreenshot(QStringLiteral("mixer_over_dialog"), w->grab().toImage(), QStringLiteral("preferences"));
        if (mixer)
            SaveScreenshot(QStringLiteral("mixer_over_dialog_mixer"), mixer->window()->grab().toImage(),
                           QStringLiteral("preferences"));
        w->m_btnCancel->click();
    });
    ShowSettingsCmd show(&parent);
    root->execCommand(&show);

    ASSERT_NE(nullptr, mixer) << "the mixer window opened";
    EXPECT_TRUE(overTheDialog);
    EXPECT_TRUE(modeless);
    EXPECT_TRUE(levels);
    EXPECT_EQ(nullptr, MixerWindow()) << "CANCEL closed the mixer";
    EXPECT_TRUE(WaitFor([&] { return root->broadcast().state() == BS_IDLE; }, 10000))
        << "the test ended; state " << root->broadcast().state();
}
