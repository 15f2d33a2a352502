// The mixer under the real UI root: the control bar's MIXER button opens it
// over the bar, and a mixer the bar opened ends no audio test when it
// closes.

#include "ui/UICommander.h"

#include "Control/commands/AudioCommands.h"
#include "support/CommandRecorder.h"
#include "support/WindowTestSupport.h"
#include "toolkit/Button.h"
#include "ui/bar/BroadcastDialogCommander.h"
#include "ui/bar/BroadcastWindow.h"
#include "ui/mixer/AudioMixerCommander.h"
#include "ui/mixer/AudioMixerWindow.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Fixture that drives the "ui" window setup; the test stores the UI root in node, and Child
// searches that root's direct children.
class MixerOverTheBar : public WindowFixture
{
protected:
    MixerOverTheBar() : WindowFixture("ui") {}

    // Returns the first direct child of node whose dynamic type is T, or nullptr if none matches.
    // Unlike the other UI test's helper, it records no failure of its own, so the caller checks
    // the result with ASSERT_TRUE. node must be set before this is called.
    template <class T>
    T *Child() const
    {
        for (const auto &c : node->children())
            if (auto *t = dynamic_cast<T *>(c.get()))
                return t;
        return nullptr;
    }

    std::shared_ptr<CommandTarget> node;
};

} // namespace

TEST_F(MixerOverTheBar, TheBarsMixerButtonOpensTheMixerOverTheBar)
{
    // Registered on the root next to the UI root, the recorder keeps the type of each command the
    // root dispatches; types() is read once the mixer has closed.
    auto recorder = std::make_shared<CommandRecorder>();
    node = UICommander::Create(root);
    root->addCommandTarget(node);
    root->addCommandTarget(recorder);
    // The bar and mixer controllers are looked up only after initialize, and the bar's window is
    // read from the bar controller.
    node->initialize();
    BroadcastDialogCommander *bar = Child<BroadcastDialogCommander>();
    AudioMixerCommander *mixer = Child<AudioMixerCommander>();
    ASSERT_TRUE(bar && mixer);
    BroadcastWindow *barWindow = bar->m_broadcastWindow;
    // The bar is shown so that the mixer it opens can appear as a visible child of it.
    barWindow->show();

    // The button acts when it goes down.
    const QPointF at(5, 5);
    // The press lands at (5, 5) in the button's own coordinates, with the global point taken from
    // mapToGlobal; the left button is both the cause and the only held button.
    QMouseEvent press(QEvent::MouseButtonPress, at, barWindow->m_btnAudio->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(barWindow->m_btnAudio, &press);
    // On release no button is held any more, so the buttons state is Qt::NoButton.
    QMouseEvent release(QEvent::MouseButtonRelease, at, barWindow->m_btnAudio->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(barWindow->m_btnAudio, &release);
    // Drain runs the commands posted to the main thread, so the mixer's opening is carried out
    // before its window is checked.
    PostedCommandRunner::Drain();
    AudioMixerWindow *w = mixer->window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget(), barWindow);
    EXPECT_TRUE(w->isVisible());

    // Closing through the mixer's own button; after the drain the controller holds no window any
    // more.
    w->m_btnClose->click();
    PostedCommandRunner::Drain();
    EXPECT_EQ(mixer->window(), nullptr);
    const std::vector<int> seen = recorder->types();
    // The count covers every command recorded during the whole test, from the button press to the
    // close.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), int(cmd_id::AudioGrabberStopForSettingCmd)), 0)
        << "the bar started nothing";
    EXPECT_EQ(std::count(seen.begin(), seen.end(), int(cmd_id::HideAudioMixerCmd)), 1);
    barWindow->hide();
    // Drops the test's hold on the UI root before the fixture's own teardown.
    node.reset();
}
