// The preferences' Cropping button opens the cropping window on the selected
// source: the real preferences controller and the real cropping controller
// under one root, the synthetic camera behind the root's capture manager.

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

#include <QComboBox>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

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
        prefs->m_comboVideoSource->clear();
        prefs->m_comboVideoSource->addItem(QStringLiteral("Synthetic Camera"));
        prefs->m_comboVideoSource->addItem(QStringLiteral("No Camera"));
        preferences->m_noCameraIndex = 1;
        prefs->m_comboVideoSource->setCurrentIndex(0);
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
