#pragma once
// UICommander: the node under which every window controller lives, the root
// node's second child, and the one place that decides which top-level
// windows are visible.
//
// - It creates the fifteen window controllers (the quality-advice node among
//   them) in one order and registers them in another; the registration
//   order is the child order in which every command and the initialisation
//   reach them, the control bar controller first and the login controller
//   last. At exit its own references go first (last declared first), then the
//   base releases the children, which deletes them in child order.
// - ShowWindowsCmd shows the windows of its WindowMask and hides every other
//   one; GetVisibleWindowsCmd reports which are visible. A window a
//   controller does not have (a stand-in's null member) is skipped. While
//   the program quits (a quit signal, a lost display) it only hides: no
//   window comes up again before the end.
// - ShowBroadcastingUiCmd switches the screen to the windows used while live.
// The handled commands are logged with the usual enter and leave lines and
// then, like every other command, handed to the children.
//
// The contract of every window controller under this node (written once,
// here, for the controllers that follow):
// - execCommand may run on any thread. Every command walks every child, so
//   the preview commands reach every controller on the preview node's
//   thread at frame rate, and queue-size and bitrate reports on the
//   pipeline threads that measured them.
// - Widgets are touched only while handling a window command on the main
//   thread (GuiCommand senders run there or post the command), or after a
//   queued hand-off to the main thread; a value a widget shows that arrives
//   on another thread is stored under the controller's own lock or as an
//   atomic and read on the main thread.
// - The frequent commands (PreviewCmd, ControlBarSetInfoCmd,
//   BroadcastStatusMessageCmd, the level values, the mixer's row volume) are
//   handled or ignored without the enter and leave log lines.
// - A controller reaches the pipeline and the other controllers only through
//   commands: getGlobalCommander()->execCommand for an immediate effect,
//   GlobalCommander::execCommandInQtThread for one that must not run inside
//   the current call. Only this node reaches into its children, for their
//   windows.
//
// Pins: none. Thread: none of its own; its handlers run on the main thread
// (the window commands are GuiCommands sent from there, ShowBroadcastingUiCmd
// is posted there); other commands pass through on their sender's thread.
// Locks: none; the children's windows are touched on the main thread only.

#include "Control/CommandTarget.h"

#include <memory>

class AboutDialogCommander;
class AudioMixerCommander;
class BeforeYouStartCommander;
class BroadcastDialogCommander;
class ColorCorrectionWindowCommander;
class CorvelPromoCommander;
class CroppingBoxCommander;
class DeviceConfigWndCommander;
class LoginCommander;
class MainDialogCommander;
class PostToChannelCommander;
class QualitySuggestionCommander;
class SaveRecordingWindowCommander;
class SettingsCommander;
class UpdateBoxCommander;

class UICommander : public CommandTarget
{
public:
    UICommander(CommandTarget *parent, const char *name);
    ~UICommander() override;

    // The factory the program installs with SetUICommanderFactory.
    static std::shared_ptr<CommandTarget> Create(CommandTarget *parent);

    // Initialises the children in child order; nothing else.
    void initialize() override;
    void execCommand(Command *cmd) override;
    void CreateChilds();

    // Main thread: repaints the capture-area markers while they are shown.
    // The control bar calls it; nothing here does.
    void onRepaintWindow();

protected:
    void onStartBroadcastBeginCmd(Command *cmd);
    void onShowBroadcastingUiCmd(Command *cmd);
    void onShowWindowsCmd(Command *cmd);
    void onStartRepaintTimerCmd(Command *cmd);
    void onGetVisibleWindowsCmd(Command *cmd);

private:
    struct Handler
    {
        int type;
        void (UICommander::*handle)(Command *);
    };
    static const Handler kHandlers[];

    // Shared with the child list; in this order, which is also the reverse
    // of the order in which they are released.
    std::shared_ptr<CroppingBoxCommander> m_croppingBoxCommander;
    std::shared_ptr<DeviceConfigWndCommander> m_deviceConfigWndCommander;
    std::shared_ptr<AudioMixerCommander> m_audioMixerCommander;
    std::shared_ptr<ColorCorrectionWindowCommander> m_colorCorrectionWindowCommander;
    std::shared_ptr<BroadcastDialogCommander> m_broadcastDialogCommander;
    std::shared_ptr<QualitySuggestionCommander> m_qualitySuggestionCommander;
    std::shared_ptr<CorvelPromoCommander> m_corvelPromoCommander;
    std::shared_ptr<AboutDialogCommander> m_aboutDialogCommander;
    std::shared_ptr<SaveRecordingWindowCommander> m_saveRecordingWindowCommander;
    std::shared_ptr<BeforeYouStartCommander> m_beforeYouStartCommander;
    std::shared_ptr<PostToChannelCommander> m_postToChannelCommander;
    std::shared_ptr<SettingsCommander> m_settingsCommander;
    std::shared_ptr<UpdateBoxCommander> m_updateBoxCommander;
    std::shared_ptr<LoginCommander> m_loginCommander;
    std::shared_ptr<MainDialogCommander> m_mainDialogCommander;
};
