#pragma once
// Commands between the core and the windows: which windows show, the
// progress of start-up, start and stop, login and quit. The window
// controllers handle most of them; the core and the nodes send them.

#include "Control/Command.h"

#include <QList>
#include <QString>
#include <utility>
#include <vector>

class HotKeyControllerMac;
class QtExtObject;
class QWidget;
class WebChannel;
class WebEntryPoint;

// Sent when the program quits; the window controllers close their windows.
class QuitCmd : public Command { public: QUILLON_COMMAND_TYPE(QuitCmd) };

// The bits of a window mask: the top-level windows that ShowWindowsCmd
// shows (every window whose bit is clear is hidden) and GetVisibleWindowsCmd
// reports. The UI root alone acts on them; the root, the nodes and several
// window families send them, so they are named here once. 0x40 means
// nothing; UPDATE_WINDOW is reported only, a mask that shows it shows nothing.
enum WindowMask : int {
    WAITING_WINDOW = 0x01,     // start-up and progress window (main dialog controller's)
    LOGIN_WINDOW = 0x02,       // login controller's
    MAIN_WINDOW = 0x04,        // main dialog controller's
    CONTROL_BAR_WINDOW = 0x08, // the bar while live (control bar controller's)
    CORNER_WINDOWS = 0x10,     // the capture-area markers (control bar controller's)
    PREVIEW_WINDOW = 0x20,     // the separate preview (control bar controller's)
    UPDATE_WINDOW = 0x80,      // the update dialog (update controller's)
};

// Shows exactly the windows of the mask (WindowMask bits 0x01 to 0x20). Sent
// synchronously by the window controllers, which rely on the windows being
// switched on return, and posted by the root; both are handled alike.
class ShowWindowsCmd : public GuiCommand
{
public:
    explicit ShowWindowsCmd(int mask = 0) : m_mask(mask) {}
    QUILLON_COMMAND_TYPE(ShowWindowsCmd)
    int m_mask;
};

// Query: the UI root answers with the WindowMask of the windows now visible
// (waiting, login, main, control bar and update bits; never the preview or
// the corner windows).
class GetVisibleWindowsCmd : public GuiCommand
{
public:
    QUILLON_COMMAND_TYPE(GetVisibleWindowsCmd)
    int m_mask = 0;
};

class ShowProgressCmd : public GuiCommand
{
public:
    ShowProgressCmd(int percent = 0, QString text = QString()) : m_percent(percent), m_text(std::move(text)) {}
    QUILLON_COMMAND_TYPE(ShowProgressCmd)
    int m_percent;
    QString m_text;
};

class SetProgressMaxCmd : public GuiCommand
{
public:
    explicit SetProgressMaxCmd(int max = 0) : m_max(max) {}
    QUILLON_COMMAND_TYPE(SetProgressMaxCmd)
    int m_max;
};

class ShowInitializingProgressCmd : public GuiCommand
{
public:
    explicit ShowInitializingProgressCmd(QString text = QString()) : m_text(std::move(text)) {}
    QUILLON_COMMAND_TYPE(ShowInitializingProgressCmd)
    QString m_text;
};

// Handled by the main window controller: percent, -1.0 when a stop finished.
class ShowBackGroundProgressCmd : public GuiCommand
{
public:
    explicit ShowBackGroundProgressCmd(double percent = 0) : m_percent(percent) {}
    QUILLON_COMMAND_TYPE(ShowBackGroundProgressCmd)
    double m_percent;
};

class ShowStartingProgressCmd : public GuiCommand
{
public:
    explicit ShowStartingProgressCmd(QString text = QString()) : m_text(std::move(text)) {}
    QUILLON_COMMAND_TYPE(ShowStartingProgressCmd)
    QString m_text;
};

// Posted once a second by the measure node and the frame clock; handled by
// the control bar and the main window's controller. A negative value leaves
// that display unchanged.
class ControlBarSetInfoCmd : public GuiCommand
{
public:
    explicit ControlBarSetInfoCmd(double fps = -1.0, int bitrate = -1, int hours = -1, int minutes = -1,
                                  int seconds = -1, int cpu = -1)
        : m_fps(fps), m_bitrate(bitrate), m_hours(hours), m_minutes(minutes), m_seconds(seconds), m_cpu(cpu)
    {
    }
    QUILLON_COMMAND_TYPE(ControlBarSetInfoCmd)
    double m_fps;
    int m_bitrate; // kbit/s
    int m_hours;
    int m_minutes;
    int m_seconds;
    int m_cpu; // percent
};

class ShowStoppingProgressCmd : public GuiCommand
{
public:
    explicit ShowStoppingProgressCmd(QString text = QString()) : m_text(std::move(text)) {}
    QUILLON_COMMAND_TYPE(ShowStoppingProgressCmd)
    QString m_text;
};

class GetMainWindowCmd : public Command { public: QUILLON_COMMAND_TYPE(GetMainWindowCmd) void *m_mainWindow = nullptr; };

// Sent by main for a remembered user; the login controller presses Login.
class LoginCmd : public Command
{
public:
    LoginCmd(QString user = QString(), QString password = QString(), QString refreshToken = QString())
        : m_userName(std::move(user)), m_password(std::move(password)), m_refreshToken(std::move(refreshToken))
    {
    }
    QUILLON_COMMAND_TYPE(LoginCmd)
    QString m_userName;
    QString m_password;     // secret: never logged
    QString m_refreshToken; // secret: never logged
};

// After a login: the account's events for the main window's event list,
// read during the call (the list lives only until the call returns). Also
// sent by the event list's refresh.
class ChannelsInfoCmd : public Command
{
public:
    explicit ChannelsInfoCmd(const std::vector<WebChannel> *channels = nullptr) : m_channels(channels) {}
    QUILLON_COMMAND_TYPE(ChannelsInfoCmd)
    const std::vector<WebChannel> *m_channels; // not owned
};

// Shows (true) or removes (false) the tray icon; while it is shown, closing
// the last window no longer ends the program.
class ShowTrayIconCmd : public Command
{
public:
    explicit ShowTrayIconCmd(bool show = true) : m_show(show) {}
    QUILLON_COMMAND_TYPE(ShowTrayIconCmd)
    bool m_show;
};

// Sent last by a successful login: the main window loads its web view.
class LoadWebViewCmd : public Command { public: QUILLON_COMMAND_TYPE(LoadWebViewCmd) };

// Sent by the window controllers when they initialise; handled by the
// TestCommander node. kind: 1 main dialog, 2 preferences, 3 live control bar.
class TestCmd : public Command
{
public:
    TestCmd(void *controller = nullptr, int kind = 0) : m_controller(controller), m_kind(kind) {}
    QUILLON_COMMAND_TYPE(TestCmd)
    void *m_controller;
    int m_kind;
};

// The dialogs the main window opens, each sent synchronously from the main
// thread and answered by one window controller: the sender reads the answer
// after the call. Parents are not owned.

// Opens the about dialog over parent (the main window or the preferences).
class AboutCmd : public Command
{
public:
    explicit AboutCmd(QWidget *parent = nullptr) : m_parent(parent) {}
    QUILLON_COMMAND_TYPE(AboutCmd)
    QWidget *m_parent;
};

// Shows the production-switcher promotion over parent; returns when it
// closes, with m_result 1 after the product-page button and 0 after the
// dismiss button or Escape. Nothing in the program sends it.
class CorvelPromoCmd : public Command
{
public:
    explicit CorvelPromoCmd(QWidget *parent = nullptr) : m_parent(parent) {}
    QUILLON_COMMAND_TYPE(CorvelPromoCmd)
    QWidget *m_parent;
    int m_result = 0;
};

// Opens the preferences over parent (the main window); returns when closed.
class ShowSettingsCmd : public Command
{
public:
    explicit ShowSettingsCmd(QWidget *parent = nullptr) : m_parent(parent) {}
    QUILLON_COMMAND_TYPE(ShowSettingsCmd)
    QWidget *m_parent;
};

// Opens the cropping dialog over parent (the preferences window) with its
// crop shaped to the aspect widthTerm:heightTerm; returns when it closes.
class CroppingBoxCmd : public Command
{
public:
    CroppingBoxCmd(QWidget *parent = nullptr, int widthTerm = 0, int heightTerm = 0)
        : m_parent(parent), m_widthTerm(widthTerm), m_heightTerm(heightTerm)
    {
    }
    QUILLON_COMMAND_TYPE(CroppingBoxCmd)
    QWidget *m_parent;
    int m_widthTerm;
    int m_heightTerm;
};

// Opens the selected device's configuration over parent; m_changed is true
// when the dialog changed the configuration (which the handler then stores).
class ShowDeviceConfigCmd : public Command
{
public:
    explicit ShowDeviceConfigCmd(QWidget *parent = nullptr) : m_parent(parent) {}
    QUILLON_COMMAND_TYPE(ShowDeviceConfigCmd)
    QWidget *m_parent;
    bool m_changed = false;
};

// The stream settings before going live. m_result is 1 only when the dialog
// was closed with START; m_entryPoint is a new record owned by the sender
// afterwards (null when none was chosen).
class BeforeBroadcastWindowCmd : public Command
{
public:
    BeforeBroadcastWindowCmd(QWidget *parent = nullptr, const QList<WebEntryPoint> *entryPoints = nullptr,
                             bool notify = true)
        : m_parent(parent), m_notify(notify), m_entryPoints(entryPoints)
    {
    }
    QUILLON_COMMAND_TYPE(BeforeBroadcastWindowCmd)
    QWidget *m_parent;
    int m_result = 0;
    WebEntryPoint *m_entryPoint = nullptr;
    QString m_streamTitle;
    bool m_notify;
    const QList<WebEntryPoint> *m_entryPoints; // not owned

    virtual void execute() {}
};

// What to do with the recording after a stop: 0 delete it, 1 keep it as a
// draft, 2 publish it now (with m_notify). Sent as 1, so a question nobody
// answers never deletes a recording.
class PostToChannelWindowCmd : public Command
{
public:
    explicit PostToChannelWindowCmd(QWidget *parent = nullptr, bool notify = true) : m_parent(parent), m_notify(notify) {}
    QUILLON_COMMAND_TYPE(PostToChannelWindowCmd)
    QWidget *m_parent;
    int m_result = 1;
    bool m_notify;

    virtual void execute() {}
};

// Asks the user to name a recording to save it, or to delete it: m_result
// 0 save, 1 delete, -1 neither (the dialog was closed or the program quit).
// m_name is what the field held, whatever the result; it is the user's raw
// text, so a sender making a file name of it strips separators and "..".
class SaveRecordingWindowCmd : public Command
{
public:
    explicit SaveRecordingWindowCmd(QWidget *parent = nullptr) : m_parent(parent) {}
    QUILLON_COMMAND_TYPE(SaveRecordingWindowCmd)
    QWidget *m_parent;
    int m_result = -1;
    QString m_name;
};

// Carries no behaviour: the UI root logs it and changes nothing.
class StartRepaintTimerCmd : public Command { public: QUILLON_COMMAND_TYPE(StartRepaintTimerCmd) };

// The main window's own commands, sent synchronously from the main thread.

// Toggles the control bar between minimised and normal while live (the
// control bar acts on it); sent by the tray and the minimise hot key.
class MinimizeButtonPressedCmd : public Command { public: QUILLON_COMMAND_TYPE(MinimizeButtonPressedCmd) };

// Brings the program's windows back (tray "Show Quillon"); the main window's
// controller and the control bar act on it.
class MinimizeAllWindowsCmd : public Command { public: QUILLON_COMMAND_TYPE(MinimizeAllWindowsCmd) };

// Sent by the preferences after saving: the quality list is built again.
class UpdateQualityComboCmd : public Command { public: QUILLON_COMMAND_TYPE(UpdateQualityComboCmd) };

// Query: the program's one hot-key controller, which the main window's
// controller owns; null until that controller is initialised. The control
// bar registers its keys on it.
class GetHotKeysControllerCmd : public Command
{
public:
    QUILLON_COMMAND_TYPE(GetHotKeysControllerCmd)
    HotKeyControllerMac *m_controller = nullptr; // not owned
};

// Shows (true) or hides the debug statistics window.
class DisplayDebugStatsCmd : public Command
{
public:
    explicit DisplayDebugStatsCmd(bool show = false) : m_show(show) {}
    QUILLON_COMMAND_TYPE(DisplayDebugStatsCmd)
    bool m_show;
};

// Opens the colour-correction window (created on first use).
class ShowColorCorrectionCmd : public GuiCommand { public: QUILLON_COMMAND_TYPE(ShowColorCorrectionCmd) };

// Ids kept for commands that are sent but that no node acts on.
class NotLoggedInChatCmd : public Command { public: QUILLON_COMMAND_TYPE(NotLoggedInChatCmd) };
class DisableGameModeCmd : public Command { public: QUILLON_COMMAND_TYPE(DisableGameModeCmd) };

// Carries the main window's page bridge (null without a web view).
class AttachToWebviewCmd : public Command
{
public:
    explicit AttachToWebviewCmd(QtExtObject *bridge = nullptr) : m_bridge(bridge) {}
    QUILLON_COMMAND_TYPE(AttachToWebviewCmd)
    QtExtObject *m_bridge; // not owned
};

class SendChannelNameToGameCmd : public Command
{
public:
    explicit SendChannelNameToGameCmd(int value = 1) : m_value(value) {}
    QUILLON_COMMAND_TYPE(SendChannelNameToGameCmd)
    int m_value;
};

// Query: the name of the captured game's process; nobody answers, so it
// always comes back empty.
class GameHookedProcessCmd : public Command
{
public:
    QUILLON_COMMAND_TYPE(GameHookedProcessCmd)
    QString m_processName;
};

// The sum of the pipeline's queues, as the statistics last counted it.
class NotifyTotalQueueSizeCmd : public Command
{
public:
    explicit NotifyTotalQueueSizeCmd(int size = 0) : m_size(size) {}
    QUILLON_COMMAND_TYPE(NotifyTotalQueueSizeCmd)
    int m_size;
};
