// The preferences' video source buttons open their windows on the selected
// source: the real preferences controller with the real cropping and device
// configuration controllers under one root, the synthetic camera behind the
// root's capture manager.

#include "Control/commands/WindowCommands.h"
#include "capture/QTKitDevices.h"
#include "platform/SyntheticCamera.h"
#include "platform/SyntheticCaptureDevices.h"
#include "support/WindowTestSupport.h"
#include "toolkit/Button.h"
#include "ui/preferences/SettingsCommander.h"
#include "ui/preferences/SettingsWindow.h"
#include "ui/sources/CroppingBoxCommander.h"
#include "ui/sources/CroppingWinBox.h"
#include "ui/sources/DeviceConfigWndCommander.h"

#include <QComboBox>
#include <QLabel>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Sits after the device configuration controller: sees the answer it gave.
class DeviceConfigAnswer : public CommandTarget
{
public:
    DeviceConfigAnswer() : CommandTarget(nullptr, "DeviceConfigAnswer") {}
    void execCommand(Command *cmd) override
    {
        if (cmd->type() == cmd_id::ShowDeviceConfigCmd)
            answers.push_back(static_cast<ShowDeviceConfigCmd *>(cmd)->m_changed);
    }
    std::vector<bool> answers;
};

class CroppingFromPreferencesTest : public WindowFixture
{
protected:
    CroppingFromPreferencesTest() : WindowFixture("sources") {}

    void SetUp() override
    {
        SyntheticCameraSettings s;
        s.width = 320;
        s.height = 180;
        SetSyntheticCameraSettings(s);
        SetSystemCaptureDevices(SyntheticCaptureDevices::WithDefaultDevices());
        qlobalDeviceController.Clear();
        WindowFixture::SetUp();
        root->initialize(); // makes the capture manager
        {
            auto g = global();
            g->Set(settings::gkey::capture_device, QStringLiteral("MacDevice://synthetic:camera:Synthetic Camera"));
        }
        cropping = std::make_shared<CroppingBoxCommander>(root, "CroppingBoxCommander");
        root->addCommandTarget(cropping);
        preferences = std::make_shared<SettingsCommander>(root, "SettingsCommander");
        root->addCommandTarget(preferences);
        preferences->initialize();
    }
    void TearDown() override
    {
        preferences.reset();
        cropping.reset();
        WindowFixture::TearDown();
        qlobalDeviceController.Clear();
        SetSystemCaptureDevices(nullptr);
        SetSyntheticCameraSettings({});
    }

    // The camera chosen as the video source, as the source list offers it.
    void ChooseTheSyntheticCamera()
    {
        SettingsWindow *prefs = preferences->m_window;
        prefs->m_comboVideoSource->clear();
        prefs->m_comboVideoSource->addItem(QStringLiteral("Synthetic Camera"));
        prefs->m_comboVideoSource->addItem(QStringLiteral("No Camera"));
        preferences->m_noCameraIndex = 1;
        prefs->m_comboVideoSource->setCurrentIndex(0);
    }

    QWidget parent;
    std::shared_ptr<CroppingBoxCommander> cropping;
    std::shared_ptr<SettingsCommander> preferences;
};

} // namespace

TEST_F(CroppingFromPreferencesTest, TheCroppingButtonOpensTheWindowOnTheSelectedSource)
{
    SettingsWindow *prefs = preferences->m_window;
    ASSERT_NE(nullptr, prefs);
    bool opened = false;
    QWidget *croppingParent = nullptr;
    int shown = 0;
    // Inside the cropping window's own loop: its live picture, then CANCEL.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        CroppingWinBox *w = cropping->window();
        if (opened || !w || !w->isVisible())
            return;
        opened = true;
        croppingParent = w->parentWidget();
        QElapsedTimer t;
        t.start();
        while (cropping->picturesShown() == 0 && t.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        shown = cropping->picturesShown();
        w->button(CroppingWinBox::BtnCancel)->click();
    });
    poll.start(5);
    // Inside the preferences' loop: a camera chosen as the video source, as
    // the source list offers it, then Cropping, then the dialog closed.
    QTimer::singleShot(0, [&] {
        ChooseTheSyntheticCamera();
        prefs->m_btnVideoCropping->click(); // returns when the cropping window has closed
        prefs->done(2);
    });
    Exec(ShowSettingsCmd(&parent));
    EXPECT_TRUE(opened);
    EXPECT_EQ(prefs, croppingParent) << "the cropping window opens over the preferences";
    EXPECT_GT(shown, 0) << "with the selected camera's picture";
    EXPECT_EQ(nullptr, cropping->window());
    EXPECT_FALSE(root->captureManager()->Monitoring());
}

// VIDEO -> Settings with the synthetic camera (no formats, nothing to set)
// showed nothing and yet reported a change.
TEST_F(CroppingFromPreferencesTest, SettingsForTheSyntheticCameraSaysThereIsNothingToSet)
{
    auto config = std::make_shared<DeviceConfigWndCommander>(root, "DeviceConfigWndCommander");
    root->addCommandTarget(config);
    config->initialize();
    auto answer = std::make_shared<DeviceConfigAnswer>();
    root->addCommandTarget(answer);
    SettingsWindow *prefs = preferences->m_window;
    ASSERT_NE(nullptr, prefs);

    QString title, text;
    QWidget *over = nullptr;
    // Inside the settings dialog's loop: what it says, then closed.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || w == prefs || !w->isVisible() || !title.isEmpty())
            return;
        title = w->windowTitle();
        over = w->parentWidget();
        for (QLabel *label : w->findChildren<QLabel *>())
            text += label->text();
        w->close();
    });
    poll.start(5);
    QTimer guard; // a dialog nobody closes still ends the test
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QWidget *w = QApplication::activeModalWidget(); w && w != prefs)
            w->close();
    });
    QTimer::singleShot(0, [&] {
        ChooseTheSyntheticCamera();
        guard.start(15000);
        prefs->m_btnVideoSettings->click(); // returns when the dialog has closed
        prefs->done(2);
    });
    Exec(ShowSettingsCmd(&parent));
    EXPECT_EQ(QStringLiteral("Synthetic Camera"), title);
    EXPECT_EQ(QStringLiteral("This camera has no settings."), text);
    EXPECT_EQ(prefs, over) << "over the preferences";
    EXPECT_EQ(std::vector<bool>{false}, answer->answers) << "nothing changed, none reported";
    EXPECT_EQ(0, config->openDialog());
}
